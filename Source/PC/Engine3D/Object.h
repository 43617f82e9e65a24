// The 3DS reader: a model file becomes a tree of C3dsObj, one per mesh object,
// with points, triangles, texture coordinates, per-face materials and local
// frame, arranged as the file's keyframer says. Materials go into the current
// CMatLib (Materials.h). The tree lives for one mesh load: read, converted,
// deleted.
//
// Every read stays inside its chunk and every chunk inside its parent and the
// file, so a damaged file gives its warning and what could be read.
#pragma once

#include <windows.h>

class CMatTex;
class CMatLib;
class C3dsObj;

constexpr int OBJ_NAME_SIZE = 32;
constexpr int OBJ_FILE_NAME_SIZE = 256;
// Keyframer node table size; node numbers past it are refused.
constexpr int NUM_NAMES = 2048;
// Chunks nested deeper than this are skipped.
constexpr int MAX_CHUNK_DEPTH = 32;
// The keyframer attaches no object deeper than this below its top object.
constexpr int MAX_TREE_DEPTH = 256;
// A point array above this count gives no points.
constexpr int MAX_3DS_POINTS = 32767;

// Warning bits of C3dsObj::m_Warnings.
enum : int { OBJ_WARN_MATERIAL = 0x1, OBJ_WARN_TEXCOORD_COUNT = 0x2 };

// Chunk identifiers the reader knows.
enum : WORD {
  CHUNK_COLOR_F = 0x0010,
  CHUNK_MAIN = 0x4D4D,
  CHUNK_EDITOR = 0x3D3D,
  CHUNK_NAMED_OBJECT = 0x4000,
  CHUNK_TRIANGLE_OBJECT = 0x4100,
  CHUNK_POINT_ARRAY = 0x4110,
  CHUNK_FACE_ARRAY = 0x4120,
  CHUNK_MATERIAL_GROUP = 0x4130,
  CHUNK_TEX_VERTS = 0x4140,
  CHUNK_SMOOTH_GROUP = 0x4150,
  CHUNK_LOCAL_AXES = 0x4160,
  CHUNK_MESH_COLOR = 0x4165,
  CHUNK_LIGHT = 0x4600,
  CHUNK_SPOTLIGHT = 0x4610,
  CHUNK_LIGHT_RANGE_START = 0x4659,
  CHUNK_LIGHT_RANGE_END = 0x465A,
  CHUNK_LIGHT_MULTIPLIER = 0x465B,
  CHUNK_MATERIAL = 0xAFFF,
  CHUNK_KEYFRAMER = 0xB000,
  CHUNK_KF_OBJECT_NODE = 0xB002,
  CHUNK_KF_SEGMENT = 0xB008,
  CHUNK_KF_NODE_HEADER = 0xB010,
  CHUNK_KF_PIVOT = 0xB013,
  CHUNK_KF_POSITION_TRACK = 0xB020,
  CHUNK_KF_ROTATION_TRACK = 0xB021,
  CHUNK_KF_SCALE_TRACK = 0xB022,
  CHUNK_KF_NODE_ID = 0xB030,
};

struct S3dsPoint {
  float m_X, m_Y, m_Z;  // file coordinates
  // Work fields of the conversion.
  int m_Link = -1;
  int m_TexOwner = 0;
};

struct S3dsFace {
  int m_Points[3];       // corner point indices, always below the object's point count
  float m_TexCoords[6];  // u0 v0 u1 v1 u2 v2, set by a material group (0 until then)
  CMatTex* m_Material;   // one use of it held, or null
};

// A 3DS file held whole in memory: the reader walks it without copies.
struct S3dsStream {
  const BYTE* m_Data = nullptr;
  long long m_Size = 0;
  long long m_Position = 0;
};

// A node of an intrusive tree of objects.
class CTree {
 public:
  CTree() = default;
  virtual ~CTree() = default;
  CTree(const CTree&) = delete;
  CTree& operator=(const CTree&) = delete;

  C3dsObj* m_Next = nullptr;
  C3dsObj* m_Previous = nullptr;
  C3dsObj* m_Parent = nullptr;
  C3dsObj* m_Child = nullptr;
};

class C3dsObj : public CTree {
 public:
  // An empty object (no points, no file).
  C3dsObj();
  // Reads the whole file (InitObject); a missing file leaves an empty object.
  explicit C3dsObj(const char* fileName);
  // Reads one chunk at the stream's position with the file-level table: the
  // second and later objects of a file, read while the top object reads.
  C3dsObj(S3dsStream* stream, long long end, int depth);
  // Deleting any object deletes the whole tree it belongs to.
  ~C3dsObj() override;

  // Reads fileName into this object; the warnings.
  int InitObject(const char* fileName);
  // Reads a whole 3DS image from memory (name is the file name kept); the
  // warnings.
  int InitFromMemory(const BYTE* data, size_t size, const char* name);

  int m_Warnings = 0;  // OBJ_WARN_*
  int m_Remapped = 0;  // face coordinates are page coordinates (RemapFaceTexCoords)
  char m_Name[OBJ_NAME_SIZE] = {};
  char m_FileName[OBJ_FILE_NAME_SIZE] = {};                // the top object only
  void* m_Keys = nullptr;                                  // keyframe records (none are kept)
  float m_Axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // the file's axis vectors are the columns
  float m_Origin[3] = {};
  float m_Pivot[3] = {};         // local coordinates
  float m_RotatedPivot[3] = {};  // axes x pivot
  S3dsPoint* m_Points = nullptr;
  S3dsFace* m_Faces = nullptr;
  float (*m_TexCoords)[2] = nullptr;  // one (u, v) per point, or null
  int m_NumPoints = 0;
  int m_NumFaces = 0;
  int m_NumObjects = 0;  // this object and those made while it read the file

  // Frees points, faces (giving back their materials), coordinates.
  void FreeGeometry();
};

// The first top-level object of obj's tree.
C3dsObj* FindTopObject(C3dsObj* obj);
// The first object of the whole tree (each before its children, siblings in
// order) whose name is name exactly; null when none is.
C3dsObj* FindObjectByName(C3dsObj* obj, const char* name);
// Marks the materials of obj's faces (with recursive, of its descendants too)
// and returns the number of distinct ones; with clearFirst every material of
// the current library is unmarked first.
int MarkUsedMaterials(C3dsObj* obj, int recursive, int clearFirst);
// Once per object: face coordinates into coordinates of their material's
// texture page; with clamp, kept inside the material's area less half a texel
// unless tiled in that direction.
void RemapFaceTexCoords(C3dsObj* obj, int clamp);

// A chunk's header as the walker took it: where it starts, its identifier,
// and its end, cut to its parent's end.
struct S3dsChunk {
  long long m_Start;
  WORD m_Id;
  long long m_End;
};
// Takes the header of the chunk at the stream's position. False, with a
// warning for a damaged size, when there is none: the parent's reading ends
// (the stream is then at the parent's end). A chunk past its parent is cut.
bool Begin3dsChunk(S3dsStream* stream, long long parentEnd, S3dsChunk* chunk);
// The warning of a chunk nested past MAX_CHUNK_DEPTH, which is skipped.
void Skip3dsChunkTooDeep(const S3dsChunk& chunk);

// Whether count bytes from the stream's position fit in the chunk; when not,
// the warning that its values are skipped.
bool Fits3dsChunk(S3dsStream* stream, const S3dsChunk& chunk, long long count);
// ReadString within the chunk; an unterminated name is cut with a warning.
bool Read3dsName(S3dsStream* stream, const S3dsChunk& chunk, char* text, int size);

// Readers of the chunk stream, little-endian, never past end (nor the data's
// size): false, value 0 and the position at end when the value does not fit.
bool ReadU16(S3dsStream* stream, long long end, WORD* value);
bool ReadU8(S3dsStream* stream, long long end, BYTE* value);
bool ReadU32(S3dsStream* stream, long long end, DWORD* value);
bool ReadFloat(S3dsStream* stream, long long end, float* value);
// A zero-terminated string cut to size - 1 characters; the stream is left
// after its terminator (at end when it has none: false).
bool ReadString(S3dsStream* stream, long long end, char* text, int size);
