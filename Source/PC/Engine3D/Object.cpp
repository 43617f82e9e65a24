// The 3DS reader. The file is held whole in memory and walked chunk by chunk:
// a u16 identifier, a u32 size covering the 6-byte header, a payload that may
// hold sub-chunks. The walker always goes on after a chunk's end, so unknown
// chunks are skipped; a chunk is cut to its parent (and so to the file), and a
// sub-chunk smaller than its header ends its parent's reading.
#include "Object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <vector>

#include "KelFile.h"
#include "KelPak.h"
#include "KelPrint.h"
#include "Materials.h"
#include "TexPacker.h"

namespace {

// The least a chunk's size may say, as the size counts the header itself. A chunk of size 6 is
// valid and has an empty payload.
constexpr int CHUNK_HEADER_SIZE = 6;
// Node names are cut to the same length as object names. An overlong name therefore loses the same
// tail in both tables, and the keyframer can still find its object by comparing them.
constexpr int KF_NAME_SIZE = OBJ_NAME_SIZE;
// Snapping of texture vertices onto whole numbers, and of face coordinates
// down onto them.
constexpr double k_VertexSnap = 0.001;
constexpr double k_FaceSnap = 0.02;
// Compared without regard to case, unlike the names of objects, which must match exactly.
inline constexpr char k_DummyName[] = "$$$DUMMY";

// The last NAMED_OBJECT name read.
char g_CurrentObjectName[OBJ_NAME_SIZE];
// Set while a tree is deleted: the objects deleted then only delete their children.
bool g_DeletingTree = false;

// snprintf cuts a name that is too long and still writes the closing zero, so the result is a
// valid string for any size above 0.
void CopyName(char* to, int size, const char* from) { std::snprintf(to, static_cast<size_t>(size), "%s", from); }

// The end that reading must respect: the given one or the end of the data, whichever comes first.
// With 100 bytes of data, an end of 120 gives 100.
long long Limit(const S3dsStream* s, long long end) { return end < s->m_Size ? end : s->m_Size; }

// The sum is made in long long, so a count of 65535 entries times their size can't overflow it. A
// count of 0 fits even at the very end.
bool Fits(const S3dsStream* s, long long end, long long count) {
  return s->m_Position >= 0 && count >= 0 && s->m_Position + count <= Limit(s, end);
}

}  // namespace

// On success the stream stands just behind the header and chunk->m_End is no further than the
// parent's end. On failure the stream is moved to the parent's end, which also ends the caller's
// loop over sub-chunks. Callers must set the position to m_End themselves when they are done with
// the chunk.
bool Begin3dsChunk(S3dsStream* s, long long parentEnd, S3dsChunk* chunk) {
  const long long limit = Limit(s, parentEnd);
  chunk->m_Start = s->m_Position;
  if (limit - s->m_Position < CHUNK_HEADER_SIZE) {
    // Ending exactly at the limit is the normal end of a parent and gives no message; 1 to 5 bytes
    // left over do.
    if (limit > s->m_Position)
      KelPrint("Warning: InterpretChunk -> %lld bytes at %lld too short for a chunk; skipped\n", limit - s->m_Position,
               s->m_Position);
    s->m_Position = limit;
    return false;
  }
  DWORD size = 0;
  ReadU16(s, limit, &chunk->m_Id);
  ReadU32(s, limit, &size);
  // A size below the header's would put the chunk's end inside or before its own header, and a
  // walker that goes on from there could read the same bytes without end.
  if (size < CHUNK_HEADER_SIZE) {
    KelPrint("Warning: InterpretChunk -> chunk 0x%04X at %lld has size %u; the rest of its parent is skipped\n",
             chunk->m_Id, chunk->m_Start, size);
    s->m_Position = limit;
    return false;
  }
  chunk->m_End = chunk->m_Start + static_cast<long long>(size);
  // A chunk at 90 of size 20 ends at 110. In a parent that ends at 100 it is cut to 100 and its
  // payload shrinks from 14 bytes to 4, so its readers must still check that their values fit.
  if (chunk->m_End > limit) {
    KelPrint("Warning: InterpretChunk -> chunk 0x%04X at %lld runs %lld bytes past its parent; cut\n", chunk->m_Id,
             chunk->m_Start, chunk->m_End - limit);
    chunk->m_End = limit;
  }
  return true;
}

// Checks from the current position, not from the chunk's start, so it can be asked again after
// part of the payload is read. It does not move the stream.
bool Fits3dsChunk(S3dsStream* s, const S3dsChunk& chunk, long long count) {
  if (Fits(s, chunk.m_End, count)) return true;
  KelPrint("Warning: InterpretChunk -> chunk 0x%04X at %lld too short for its values; skipped\n", chunk.m_Id,
           chunk.m_Start);
  return false;
}

// When no closing zero lies within the chunk, text still gets the part that fits and the stream
// stands at the chunk's end. Nothing can then be read after the name.
bool Read3dsName(S3dsStream* s, const S3dsChunk& chunk, char* text, int size) {
  if (ReadString(s, chunk.m_End, text, size)) return true;
  KelPrint("Warning: InterpretChunk -> chunk 0x%04X at %lld holds an unterminated name '%s'\n", chunk.m_Id,
           chunk.m_Start, text);
  return false;
}

// Only prints. The caller must still move past the chunk, so that its siblings go on being read;
// the depth limit is what bounds the recursion on nested files.
void Skip3dsChunkTooDeep(const S3dsChunk& chunk) {
  KelPrint("Warning: InterpretChunk -> chunk 0x%04X at %lld nested deeper than %d; skipped\n", chunk.m_Id,
           chunk.m_Start, MAX_CHUNK_DEPTH);
}

namespace {

void CountTooBig(const S3dsChunk& chunk, unsigned count) {
  KelPrint("Warning: InterpretChunk -> chunk 0x%04X at %lld too short for its count %u; skipped\n", chunk.m_Id,
           chunk.m_Start, count);
}

// The count of a counted array whose entries take entrySize bytes; false
// (with the message) when they do not fit in the chunk.
bool ReadCount(S3dsStream* s, const S3dsChunk& chunk, int entrySize, WORD* count) {
  // Two checks in one: the count itself must be there, and then count * entrySize bytes behind it.
  // Ten points of 12 bytes need 2 + 120 bytes of payload. On success the stream stands at the
  // first entry, and the callers may then read the array straight from memory without a check per
  // entry.
  if (!ReadU16(s, chunk.m_End, count) || !Fits(s, chunk.m_End, static_cast<long long>(*count) * entrySize)) {
    CountTooBig(chunk, *count);
    return false;
  }
  return true;
}

// A little-endian float of the data at p.
float FloatAt(const BYTE* p) {
  // The bits are put together byte by byte, so p needs no alignment, and memcpy turns them into a
  // float without breaking the aliasing rules.
  DWORD bits = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

WORD U16At(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// A face gives back its use of its material; the last use destroys the
// material and its animation frames.
void ReleaseMaterial(CMatTex* material) {
  // A count that is 0 or less already is left alone, so the material is not destroyed from here a
  // second time.
  if (!material || material->m_UseCount <= 0) return;
  if (--material->m_UseCount > 0) return;
  // m_Next is read anew after every delete, so the loop relies on a deleted frame taking itself
  // out of the list. The frames are the m_NumFrames entries right behind their material and must
  // go before it, while m_Next can still be reached.
  for (int i = 0; i < material->m_NumFrames && material->m_Next; ++i) delete material->m_Next;
  delete material;
}

// floor and trunc of finite values, without the library's calls: beyond
// 2^52 every double is whole already.
double Trunc(double value) {
  constexpr double k_Whole = 4503599627370496.0;
  // The range test keeps the cast to long long defined. A NaN fails both comparisons and comes
  // back unchanged.
  return value > -k_Whole && value < k_Whole ? static_cast<double>(static_cast<long long>(value)) : value;
}

double Floor(double value) {
  const double t = Trunc(value);
  // The cast cuts towards zero, so a negative fraction comes out one too high: -0.25 gives 0,
  // which is above the value, and becomes -1.
  return t > value ? t - 1.0 : t;
}

// A face coordinate less the largest whole part of its face's corners, when
// that is above 1; the subtraction in double.
inline float Shifted(float value, float whole) {
  // A largest whole part of 1 or less changes nothing. Corners at 2.25, 2.5 and 2.75 have 2 as
  // their largest and become 0.25, 0.5 and 0.75; corners at 0.5 and 1.0 stay.
  return whole > 1.0f ? static_cast<float>(static_cast<double>(value) - static_cast<double>(whole)) : value;
}

inline double SnapVertex(double value) {
  const double low = Floor(value);
  if (value - low < k_VertexSnap) return low;
  const double high = low == value ? low : low + 1.0;
  if (high - value < k_VertexSnap) return high;
  return value;
}

// Needs both the axes and the pivot, which come from different parts of the file. It is therefore
// run after either one is read, and the last run has the final values of both.
void RotatePivot(C3dsObj* obj) {
  for (int i = 0; i < 3; ++i)
    obj->m_RotatedPivot[i] =
        obj->m_Axes[i][0] * obj->m_Pivot[0] + obj->m_Axes[i][1] * obj->m_Pivot[1] + obj->m_Axes[i][2] * obj->m_Pivot[2];
}

// Takes obj out of its sibling list and its parent.
void Unlink(C3dsObj* obj) {
  // Only a first child is known to its parent, as m_Child. An object with a previous sibling needs
  // just the sibling links mended.
  if (obj->m_Previous) obj->m_Previous->m_Next = obj->m_Next;
  else if (obj->m_Parent && obj->m_Parent->m_Child == obj) obj->m_Parent->m_Child = obj->m_Next;
  if (obj->m_Next) obj->m_Next->m_Previous = obj->m_Previous;
  // obj keeps its own children, so a whole branch moves with it.
  obj->m_Next = obj->m_Previous = obj->m_Parent = nullptr;
}

// Whether obj is root or lies below it; *depth gets obj's depth.
bool IsInSubtree(const C3dsObj* obj, const C3dsObj* root, int* depth) {
  // Counts the steps up the parent links. When root is not met, *depth ends as the number of
  // objects from obj up to the top, obj included: 1 for a top-level object. That is also the depth
  // a new child of obj would get.
  for (*depth = 0; obj; ++*depth, obj = obj->m_Parent)
    if (obj == root) return true;
  return false;
}

// Looks through an object's whole branch before its next sibling. Of several objects with the same
// name, the first in that order is found.
C3dsObj* FindInSiblings(C3dsObj* first, const char* name) {
  for (C3dsObj* o = first; o; o = o->m_Next) {
    if (!std::strcmp(o->m_Name, name)) return o;
    if (C3dsObj* found = FindInSiblings(o->m_Child, name)) return found;
  }
  return nullptr;
}

// The reading of one file: the top object, and the interpreters of the tables.
class C3dsReader {
 public:
  C3dsReader(S3dsStream* stream, C3dsObj* top) : m_Stream(stream), m_Top(top) {}

  // The file-level table, for the chunk at the stream's position.
  bool ReadFileChunk(long long parentEnd, int depth);

 private:
  // Returns false only when no chunk could be begun, as ReadFileChunk and ReadLightChunk do. A
  // chunk that is unknown, too deep or badly filled still gives true, so its siblings are read.
  bool ReadObjectChunk(C3dsObj* obj, long long parentEnd, int depth);
  bool ReadLightChunk(long long parentEnd, int depth);
  void ReadTriangleObject(C3dsObj* obj, const S3dsChunk& chunk, int depth);
  void ReadPoints(C3dsObj* obj, const S3dsChunk& chunk);
  void ReadFaces(C3dsObj* obj, const S3dsChunk& chunk);
  void ReadTexVerts(C3dsObj* obj, const S3dsChunk& chunk);
  void ReadMaterialGroup(C3dsObj* obj, const S3dsChunk& chunk);
  void ReadKeyframer(const S3dsChunk& chunk);
  void ReadNode(const S3dsChunk& chunk, int order);
  void DropBadFaces(C3dsObj* obj);

  // A point's face coordinates before the shift: snapped down within
  // k_FaceSnap of a whole number, and their whole parts. A float's floor and
  // whole part are floats exactly, so floats hold them; the shift itself is
  // done in double.
  struct SSnapped {
    float m_Value[2];
    float m_Whole[2];
  };
  const SSnapped* SnappedCoordinates(C3dsObj* obj);

  // An entry not read yet has an empty name and the parent -1, which ends the search for a parent.
  struct SNodeName {
    char m_Name[KF_NAME_SIZE];
    int m_Parent;
  };

  S3dsStream* m_Stream;
  C3dsObj* m_Top;
  // Indexed by node number and always NUM_NAMES long while nodes are read, so a number checked
  // against NUM_NAMES is a valid index.
  std::vector<SNodeName> m_Nodes;
  // Made once for the texture coordinates of the object whose groups are read.
  std::unique_ptr<SSnapped[]> m_Snapped;
  int m_SnappedSize = 0;
  // The coordinate array m_Snapped was made from, kept only to be compared. It must be set to null
  // whenever that array may have been replaced, since a new array can get the address of the old
  // one.
  const void* m_SnappedFor = nullptr;
};

const C3dsReader::SSnapped* C3dsReader::SnappedCoordinates(C3dsObj* obj) {
  // An object usually has several material groups, and each needs the values of the same points.
  // The array is made by the first group and used again by the others.
  if (m_SnappedFor == obj->m_TexCoords && m_SnappedSize == obj->m_NumPoints) return m_Snapped.get();
  m_Snapped.reset(new SSnapped[static_cast<size_t>(obj->m_NumPoints)]);
  m_SnappedSize = obj->m_NumPoints;
  for (int i = 0; i < obj->m_NumPoints; ++i)
    for (int a = 0; a < 2; ++a) {
      double value = obj->m_TexCoords[i][a];
      const double low = Floor(value);
      // Snaps down only: 1.015 becomes 1, but 0.99 stays. The whole part is taken afterwards, from
      // the snapped value.
      if (value - low < k_FaceSnap) value = low;
      m_Snapped[static_cast<size_t>(i)].m_Value[a] = static_cast<float>(value);
      m_Snapped[static_cast<size_t>(i)].m_Whole[a] = static_cast<float>(Trunc(value));
    }
  m_SnappedFor = obj->m_TexCoords;
  return m_Snapped.get();
}

bool C3dsReader::ReadFileChunk(long long parentEnd, int depth) {
  S3dsStream* s = m_Stream;
  S3dsChunk chunk;
  if (!Begin3dsChunk(s, parentEnd, &chunk)) return false;
  // The header has been read by now, so a chunk that is too deep can be stepped over by its size.
  if (depth >= MAX_CHUNK_DEPTH) {
    Skip3dsChunkTooDeep(chunk);
  } else {
    switch (chunk.m_Id) {
      case CHUNK_MAIN:
      case CHUNK_EDITOR:
        while (s->m_Position < chunk.m_End && ReadFileChunk(chunk.m_End, depth + 1)) {}
        break;
      case CHUNK_NAMED_OBJECT:
        // g_CurrentObjectName is set before the sub-chunks are read, because the triangle object
        // among them takes its name from there. After an unterminated name the stream is at the
        // chunk's end and the loop below reads nothing.
        Read3dsName(s, chunk, g_CurrentObjectName, OBJ_NAME_SIZE);
        while (s->m_Position < chunk.m_End && ReadFileChunk(chunk.m_End, depth + 1)) {}
        break;
      case CHUNK_TRIANGLE_OBJECT:
        // The first mesh fills the top object itself. A top object left without points is filled
        // again by the next mesh and takes its name.
        if (m_Top->m_NumPoints == 0) {
          ++m_Top->m_NumObjects;
          CopyName(m_Top->m_Name, OBJ_NAME_SIZE, g_CurrentObjectName);
          ReadTriangleObject(m_Top, chunk, depth);
        } else {
          // Read as the stream constructor would, without taking the header again.
          C3dsObj* obj = new C3dsObj();
          ++obj->m_NumObjects;
          CopyName(obj->m_Name, OBJ_NAME_SIZE, g_CurrentObjectName);
          ReadTriangleObject(obj, chunk, depth);
          // Goes in directly behind the top object, so the meshes after the first end up in
          // reverse: A, B, C in the file give the list A, C, B.
          obj->m_Previous = m_Top;
          obj->m_Next = m_Top->m_Next;
          if (m_Top->m_Next) m_Top->m_Next->m_Previous = obj;
          m_Top->m_Next = obj;
          m_Top->m_NumObjects += obj->m_NumObjects;
        }
        break;
      case CHUNK_LIGHT: {
        float p[3] = {};
        if (!Fits3dsChunk(s, chunk, 12)) break;
        for (float& c : p) ReadFloat(s, chunk.m_End, &c);
        KelPrint("\tLight => x: %f; y: %f; z: %f\n", p[0], p[1], p[2]);
        while (s->m_Position < chunk.m_End && ReadLightChunk(chunk.m_End, depth + 1)) {}
        break;
      }
      case CHUNK_MATERIAL:
        if (g_MatLib) {
          // The header has already been taken here, so the stream goes back to it and ReadMaterial
          // starts at the chunk itself.
          s->m_Position = chunk.m_Start;
          ReadMaterial(s, chunk.m_End, depth);
        } else {
          m_Top->m_Warnings |= OBJ_WARN_MATERIAL;
          KelPrint("Warning: InterpretChunk -> gestion des matériaux impossible: pas de structure CMatLib dispo\n");
        }
        break;
      case CHUNK_KEYFRAMER: ReadKeyframer(chunk); break;
      default: break;
    }
  }
  // Whatever a reader left unread, or moved back to, reading goes on at the chunk's end.
  s->m_Position = chunk.m_End;
  return true;
}

bool C3dsReader::ReadLightChunk(long long parentEnd, int depth) {
  S3dsStream* s = m_Stream;
  S3dsChunk chunk;
  if (!Begin3dsChunk(s, parentEnd, &chunk)) return false;
  float v[5] = {};
  if (depth >= MAX_CHUNK_DEPTH) {
    Skip3dsChunkTooDeep(chunk);
  } else if (chunk.m_Id == CHUNK_COLOR_F) {
    if (!Fits3dsChunk(s, chunk, 12)) {
      // Too few bytes for the values costs only this chunk: the stream is moved on and true keeps
      // the light's other sub-chunks coming.
      s->m_Position = chunk.m_End;
      return true;
    }
    for (int i = 0; i < 3; ++i) ReadFloat(s, chunk.m_End, &v[i]);
    KelPrint("\tLight => R: %f; G: %f; B: %f\n", v[0], v[1], v[2]);
  } else if (chunk.m_Id == CHUNK_SPOTLIGHT) {
    if (!Fits3dsChunk(s, chunk, 20)) {
      s->m_Position = chunk.m_End;
      return true;
    }
    for (float& c : v) ReadFloat(s, chunk.m_End, &c);
    KelPrint("\tLight Target => x: %f; y: %f; z: %f\n", v[0], v[1], v[2]);
    KelPrint("\tLight HotSpot: %f; FallOff: %f\n", v[3], v[4]);
  } else if (chunk.m_Id == CHUNK_LIGHT_RANGE_START && Fits3dsChunk(s, chunk, 4)) {
    ReadFloat(s, chunk.m_End, &v[0]);
    KelPrint("\tLight RangeStart: %f\n", v[0]);
  } else if (chunk.m_Id == CHUNK_LIGHT_RANGE_END && Fits3dsChunk(s, chunk, 4)) {
    ReadFloat(s, chunk.m_End, &v[0]);
    KelPrint("\tLight RangeEnd: %f\n", v[0]);
  } else if (chunk.m_Id == CHUNK_LIGHT_MULTIPLIER && Fits3dsChunk(s, chunk, 4)) {
    ReadFloat(s, chunk.m_End, &v[0]);
    KelPrint("\tLight Multi: %f\n", v[0]);
  }
  s->m_Position = chunk.m_End;
  return true;
}

void C3dsReader::ReadTriangleObject(C3dsObj* obj, const S3dsChunk& chunk, int depth) {
  // The snapped values belong to the object read before.
  m_SnappedFor = nullptr;
  while (m_Stream->m_Position < chunk.m_End && ReadObjectChunk(obj, chunk.m_End, depth + 1)) {}
  // Faces are checked only after all sub-chunks, since the point array may come after the face
  // array or be replaced later. An object left without points loses all its faces here.
  DropBadFaces(obj);
  if (!obj->m_NumPoints) KelPrint("Warning: InterpretChunk -> object '%s' has no points\n", obj->m_Name);
}

bool C3dsReader::ReadObjectChunk(C3dsObj* obj, long long parentEnd, int depth) {
  S3dsStream* s = m_Stream;
  S3dsChunk chunk;
  if (!Begin3dsChunk(s, parentEnd, &chunk)) return false;
  if (depth >= MAX_CHUNK_DEPTH) {
    Skip3dsChunkTooDeep(chunk);
  } else {
    switch (chunk.m_Id) {
      case CHUNK_TRIANGLE_OBJECT:
        while (s->m_Position < chunk.m_End && ReadObjectChunk(obj, chunk.m_End, depth + 1)) {}
        break;
      case CHUNK_POINT_ARRAY: ReadPoints(obj, chunk); break;
      case CHUNK_FACE_ARRAY:
        ReadFaces(obj, chunk);
        // ReadFaces moves the stream back to the chunk's start when the face array can't be read.
        // Otherwise the stream stands behind the faces, where the sub-chunks begin, such as the
        // material groups.
        if (s->m_Position > chunk.m_Start) {
          while (s->m_Position < chunk.m_End && ReadObjectChunk(obj, chunk.m_End, depth + 1)) {}
        }
        break;
      case CHUNK_MATERIAL_GROUP: ReadMaterialGroup(obj, chunk); break;
      case CHUNK_TEX_VERTS: ReadTexVerts(obj, chunk); break;
      case CHUNK_LOCAL_AXES: {
        float v[12] = {};
        if (!Fits(s, chunk.m_End, 48)) {
          CountTooBig(chunk, 12);
          break;
        }
        for (float& c : v) ReadFloat(s, chunk.m_End, &c);
        for (int axis = 0; axis < 3; ++axis)
          for (int i = 0; i < 3; ++i) obj->m_Axes[i][axis] = v[axis * 3 + i];
        for (int i = 0; i < 3; ++i) obj->m_Origin[i] = v[9 + i];
        RotatePivot(obj);
        break;
      }
      default: break;
    }
  }
  s->m_Position = chunk.m_End;
  return true;
}

// Keeps the rule that m_TexCoords, if present, has exactly m_NumPoints entries. A chunk whose
// count does not fit leaves the old points in place.
void C3dsReader::ReadPoints(C3dsObj* obj, const S3dsChunk& chunk) {
  S3dsStream* s = m_Stream;
  m_SnappedFor = nullptr;
  WORD n = 0;
  if (!ReadCount(s, chunk, 12, &n)) return;
  // A second point array replaces the first; coordinates of another count no
  // longer belong to these points.
  delete[] obj->m_Points;
  obj->m_Points = nullptr;
  if (obj->m_TexCoords && obj->m_NumPoints != n) {
    delete[] obj->m_TexCoords;
    obj->m_TexCoords = nullptr;
  }
  obj->m_NumPoints = 0;
  // The old points are gone by now, so a count of 0 or above MAX_3DS_POINTS leaves the object
  // without any.
  if (n > MAX_3DS_POINTS || n == 0) return;
  const BYTE* p = s->m_Data + s->m_Position;
  S3dsPoint* points = new S3dsPoint[n];
  for (int i = 0; i < n; ++i, p += 12) {
    points[i].m_X = FloatAt(p);
    points[i].m_Y = FloatAt(p + 4);
    points[i].m_Z = FloatAt(p + 8);
    // One bad coordinate drops the whole array, together with the texture coordinates, which would
    // otherwise outlive the points they belong to. The new array is handed to obj only after every
    // point has passed.
    if (!std::isfinite(points[i].m_X) || !std::isfinite(points[i].m_Y) || !std::isfinite(points[i].m_Z)) {
      KelPrint("Warning: InterpretChunk -> non-finite coordinate of point %d in '%s'; the object has no points\n", i,
               obj->m_Name);
      delete[] points;
      delete[] obj->m_TexCoords;
      obj->m_TexCoords = nullptr;
      return;
    }
  }
  obj->m_Points = points;
  obj->m_NumPoints = n;
}

void C3dsReader::ReadFaces(C3dsObj* obj, const S3dsChunk& chunk) {
  S3dsStream* s = m_Stream;
  WORD m = 0;
  if (!ReadCount(s, chunk, 8, &m)) {
    // Nothing of the chunk is read, material groups included.
    s->m_Position = chunk.m_Start;
    return;
  }
  // A second face array replaces the first, whose faces must give back their materials before they
  // are deleted.
  for (int i = 0; i < obj->m_NumFaces; ++i) ReleaseMaterial(obj->m_Faces[i].m_Material);
  delete[] obj->m_Faces;
  obj->m_Faces = nullptr;
  obj->m_NumFaces = 0;
  if (m == 0) return;
  const BYTE* p = s->m_Data + s->m_Position;
  // The brackets zero the faces, so m_Material is null until a material group sets it. The code
  // that releases materials depends on that.
  obj->m_Faces = new S3dsFace[m]();
  for (int i = 0; i < m; ++i, p += 8)
    for (int c = 0; c < 3; ++c) obj->m_Faces[i].m_Points[c] = U16At(p + 2 * c);
  obj->m_NumFaces = m;
  s->m_Position += 8LL * m;
}

void C3dsReader::ReadTexVerts(C3dsObj* obj, const S3dsChunk& chunk) {
  S3dsStream* s = m_Stream;
  m_SnappedFor = nullptr;
  WORD n = 0;
  if (!ReadCount(s, chunk, 8, &n)) return;
  // The points must have been read before, or the counts differ and the chunk is ignored.
  // Coordinates read earlier stay in that case.
  if (n != obj->m_NumPoints) {
    obj->m_Warnings |= OBJ_WARN_TEXCOORD_COUNT;
    KelPrint("Warning: InterpretChunk -> nombre de coordonnées de mapping incorrect\n");
    return;
  }
  delete[] obj->m_TexCoords;
  obj->m_TexCoords = nullptr;
  if (n == 0) return;
  obj->m_TexCoords = new float[n][2];
  const BYTE* p = s->m_Data + s->m_Position;
  int nonFinite = 0;
  for (int i = 0; i < n; ++i, p += 8) {
    double u = FloatAt(p), v = FloatAt(p + 4);
    if (!std::isfinite(u) || !std::isfinite(v)) {
      ++nonFinite;
      u = v = 0.0;
    }
    obj->m_TexCoords[i][0] = static_cast<float>(SnapVertex(u));
    // The vertical coordinate is turned over after snapping, so whole numbers stay whole: 0.0004
    // snaps to 0 and is stored as 1.
    obj->m_TexCoords[i][1] = static_cast<float>(1.0 - SnapVertex(v));
  }
  if (nonFinite)
    KelPrint("Warning: InterpretChunk -> %d non-finite mapping coordinates in '%s'; taken as 0\n", nonFinite,
             obj->m_Name);
}

// Gives the listed faces their material and their own copy of the texture coordinates, and widens
// the material's bounds by them. It needs the faces and the texture coordinates to be read
// already.
void C3dsReader::ReadMaterialGroup(C3dsObj* obj, const S3dsChunk& chunk) {
  S3dsStream* s = m_Stream;
  if (!g_MatLib) {
    obj->m_Warnings |= OBJ_WARN_MATERIAL;
    KelPrint("Warning: InterpretChunk -> attribution matériau/face impossible: pas de structure CMatLib\n");
    return;
  }
  if (!obj->m_TexCoords) {
    obj->m_Warnings |= OBJ_WARN_MATERIAL;
    KelPrint("Warning: InterpretChunk -> allocation des matériaux inutile: coord de mapping manquantes\n");
    return;
  }
  char name[MAT_NAME_SIZE];
  if (!Read3dsName(s, chunk, name, MAT_NAME_SIZE)) return;
  WORD k = 0;
  if (!ReadCount(s, chunk, 2, &k)) return;
  CMatTex* material = FindMaterial(g_MatLib, name);
  if (!material) {
    obj->m_Warnings |= OBJ_WARN_MATERIAL;
    KelPrint("Warning: InterpretChunk -> mapping impossible: matériau manquant (%s)\n", name);
    return;
  }
  // An empty group marks nothing.
  if (k == 0) return;
  material->m_Used = 1;
  const BYTE* p = s->m_Data + s->m_Position;
  const SSnapped* snapped = SnappedCoordinates(obj);
  int pastCount = 0, taken = 0;
  // Starts from the material's present bounds, so they grow over all groups and objects that use
  // it.
  float uMin = material->m_UMin, uMax = material->m_UMax, vMin = material->m_VMin, vMax = material->m_VMax;
  // Kept in locals: the faces' stores could otherwise be any of these.
  const int numFaces = obj->m_NumFaces, numPoints = obj->m_NumPoints;
  S3dsFace* const faces = obj->m_Faces;
  for (int i = 0; i < k; ++i, p += 2) {
    const int index = U16At(p);
    if (index >= numFaces) {
      ++pastCount;
      continue;
    }
    S3dsFace& face = faces[index];
    // A face with a corner past the points is dropped at the object's end.
    if (face.m_Points[0] >= numPoints || face.m_Points[1] >= numPoints || face.m_Points[2] >= numPoints) continue;
    const SSnapped* corner[3] = {&snapped[face.m_Points[0]], &snapped[face.m_Points[1]], &snapped[face.m_Points[2]]};
    const float* a = corner[0]->m_Value;
    const float* b = corner[1]->m_Value;
    const float* c = corner[2]->m_Value;
    // One shift for the whole face and axis, taken from the corner with the largest whole part.
    // The differences between the corners, and with them the mapping's size on the face, stay the
    // same; corners at 2.5 and 3.25 become -0.5 and 0.25.
    const float uShift = std::max(corner[0]->m_Whole[0], std::max(corner[1]->m_Whole[0], corner[2]->m_Whole[0]));
    const float vShift = std::max(corner[0]->m_Whole[1], std::max(corner[1]->m_Whole[1], corner[2]->m_Whole[1]));
    // A face named twice in a group counts as one use. A face that moves over from another
    // material takes its use away there, but that material is not destroyed here even when its
    // count reaches 0.
    if (face.m_Material != material) {
      if (face.m_Material) --face.m_Material->m_UseCount;
      face.m_Material = material;
      ++taken;
    }
    const float u0 = Shifted(a[0], uShift), u1 = Shifted(b[0], uShift), u2 = Shifted(c[0], uShift);
    const float v0 = Shifted(a[1], vShift), v1 = Shifted(b[1], vShift), v2 = Shifted(c[1], vShift);
    float* out = face.m_TexCoords;
    out[0] = u0;
    out[1] = v0;
    out[2] = u1;
    out[3] = v1;
    out[4] = u2;
    out[5] = v2;
    uMin = std::min(uMin, std::min(u0, std::min(u1, u2)));
    vMin = std::min(vMin, std::min(v0, std::min(v1, v2)));
    uMax = std::max(uMax, std::max(u0, std::max(u1, u2)));
    vMax = std::max(vMax, std::max(v0, std::max(v1, v2)));
  }
  // m_UseCount is the number of faces that point to the material; ReleaseMaterial takes the uses
  // back one by one.
  material->m_UseCount += taken;
  // Minimum bounds never go below 0 (clamping once at the end gives what
  // clamping at every corner would).
  material->m_UMin = std::max(0.0f, uMin);
  material->m_UMax = uMax;
  material->m_VMin = std::max(0.0f, vMin);
  material->m_VMax = vMax;
  CMatTex* frame = material->m_Next;
  // The animation frames follow their material in the list and get the same bounds, so every frame
  // covers the same part of its bitmap.
  for (int i = 0; i < material->m_NumFrames && frame; ++i, frame = frame->m_Next) {
    frame->m_UMin = material->m_UMin;
    frame->m_UMax = material->m_UMax;
    frame->m_VMin = material->m_VMin;
    frame->m_VMax = material->m_VMax;
  }
  if (pastCount)
    KelPrint("Warning: InterpretChunk -> %d face numbers of group '%s' in '%s' past the face count (%d); ignored\n",
             pastCount, name, obj->m_Name, obj->m_NumFaces);
}

// Closes the gaps in place and keeps the order of the remaining faces. Their material pointers
// move along with them, so no use count changes for a kept face.
void C3dsReader::DropBadFaces(C3dsObj* obj) {
  const int n = obj->m_NumPoints;
  int kept = 0, dropped = 0;
  // Faces before the first bad one stay where they are.
  while (kept < obj->m_NumFaces && obj->m_Faces[kept].m_Points[0] < n && obj->m_Faces[kept].m_Points[1] < n &&
         obj->m_Faces[kept].m_Points[2] < n)
    ++kept;
  for (int i = kept; i < obj->m_NumFaces; ++i) {
    S3dsFace& face = obj->m_Faces[i];
    if (face.m_Points[0] < obj->m_NumPoints && face.m_Points[1] < obj->m_NumPoints &&
        face.m_Points[2] < obj->m_NumPoints) {
      obj->m_Faces[kept++] = face;
    } else {
      // The dropped face's use must be given back here, as FreeGeometry only goes through the
      // faces that are still counted.
      ReleaseMaterial(face.m_Material);
      ++dropped;
    }
  }
  obj->m_NumFaces = kept;
  if (dropped)
    KelPrint("Warning: InterpretChunk -> %d faces of '%s' with a corner past the point count (%d); dropped\n", dropped,
             obj->m_Name, obj->m_NumPoints);
}

void C3dsReader::ReadKeyframer(const S3dsChunk& keyframer) {
  S3dsStream* s = m_Stream;
  // The entries of an earlier keyframer chunk must not serve as parents in this one.
  m_Nodes.assign(NUM_NAMES, SNodeName{{}, -1});
  bool segment = false;
  int order = 0;
  S3dsChunk chunk;
  while (s->m_Position < keyframer.m_End && Begin3dsChunk(s, keyframer.m_End, &chunk)) {
    // Nodes count only after the segment chunk; those in front of it are stepped over and get no
    // order number.
    if (chunk.m_Id == CHUNK_KF_SEGMENT && !segment) {
      DWORD first = 0, last = 0;
      Fits3dsChunk(s, chunk, 8);
      ReadU32(s, chunk.m_End, &first);
      ReadU32(s, chunk.m_End, &last);
      segment = true;
    } else if (chunk.m_Id == CHUNK_KF_OBJECT_NODE && segment) {
      // The order goes up for every node, also for one that brings its own number or turns out to
      // be unusable.
      ReadNode(chunk, order++);
    }
    s->m_Position = chunk.m_End;
  }
  if (!segment) KelPrint("Warning: InterpretChunkKeyFramer -> no segment chunk: no node read\n");
}

// First gathers the values of all sub-chunks, which may come in any order, and only then enters
// the node in the table and links its object. A parent must stand earlier in the file than its
// children, because it is looked up in the table as filled so far.
void C3dsReader::ReadNode(const S3dsChunk& node, int order) {
  S3dsStream* s = m_Stream;
  // The place in the file serves as the number unless a node id chunk replaces it.
  int number = order;
  bool hasHeader = false, hasPivot = false;
  char name[KF_NAME_SIZE] = {};
  short parent = -1;
  float pivot[3] = {};
  S3dsChunk chunk;
  while (s->m_Position < node.m_End && Begin3dsChunk(s, node.m_End, &chunk)) {
    if (chunk.m_Id == CHUNK_KF_NODE_ID) {
      WORD id = 0;
      if (Fits3dsChunk(s, chunk, 2) && ReadU16(s, chunk.m_End, &id)) number = id;
    } else if (chunk.m_Id == CHUNK_KF_NODE_HEADER) {
      WORD flags = 0, parentBits = 0xFFFF;
      if (Read3dsName(s, chunk, name, KF_NAME_SIZE) && Fits3dsChunk(s, chunk, 6)) {
        // Two words lie between the name and the parent's number. Both are read only to step over
        // them, the second over the first.
        ReadU16(s, chunk.m_End, &flags);
        ReadU16(s, chunk.m_End, &flags);
        ReadU16(s, chunk.m_End, &parentBits);
        // 0xFFFF becomes -1, which means no parent.
        parent = static_cast<short>(parentBits);
        hasHeader = true;
      }
    } else if (chunk.m_Id == CHUNK_KF_PIVOT && Fits3dsChunk(s, chunk, 12)) {
      for (float& c : pivot) ReadFloat(s, chunk.m_End, &c);
      hasPivot = true;
    }
    s->m_Position = chunk.m_End;
  }
  if (number >= NUM_NAMES) {
    std::printf("Error: InterpretChunkKeyFramer -> Increase NUM_NAMES macro value\n");
    return;
  }
  if (!hasHeader) {
    KelPrint("Warning: InterpretChunkKeyFramer -> node %d without its header; skipped\n", number);
    return;
  }
  // Entered before the object is looked up, so that a dummy node, which has no object, can still
  // pass its own parent on to its children.
  CopyName(m_Nodes[number].m_Name, KF_NAME_SIZE, name);
  m_Nodes[number].m_Parent = parent;
  C3dsObj* obj = FindObjectByName(m_Top, name);
  if (!obj) {
    // A dummy node stands for no object: only its children's parent link needs it.
    if (strcasecmp(name, k_DummyName))
      std::printf("Warning: Can't find object '%s' (from KeyFramer) in object list!\n", name);
    return;
  }
  // The parent: the first entry up the chain that is not a dummy; numbers
  // outside the table are none, and a cyclic chain ends after NUM_NAMES steps.
  int p = parent;
  // If node 2 has parent 1, a dummy, whose parent is node 0 named 'Body', p goes from 1 to 0 and
  // stops there, and the object is hung below 'Body'.
  for (int steps = 0; p >= 0 && p < NUM_NAMES && steps < NUM_NAMES; ++steps) {
    if (strcasecmp(m_Nodes[p].m_Name, k_DummyName)) break;
    p = m_Nodes[p].m_Parent;
  }
  // Tested again because the loop can also end on a number outside the table or on a dummy after
  // its last step. An empty name is an entry that has not been read.
  if (p >= 0 && p < NUM_NAMES && m_Nodes[p].m_Name[0] && strcasecmp(m_Nodes[p].m_Name, k_DummyName)) {
    C3dsObj* parentObj = FindObjectByName(m_Top, m_Nodes[p].m_Name);
    if (!parentObj) {
      std::printf("Warning: Can't find parent object '%s' of '%s' (from KeyFramer) in object list!\n",
                  m_Nodes[p].m_Name, name);
    } else if (int depth = 0; IsInSubtree(parentObj, obj, &depth)) {
      KelPrint("Warning: InterpretChunkKeyFramer -> '%s' can't be a child of '%s', its own descendant\n", name,
               m_Nodes[p].m_Name);
    } else if (depth >= MAX_TREE_DEPTH) {
      KelPrint("Warning: InterpretChunkKeyFramer -> '%s' would lie deeper than %d below '%s'; left where it is\n", name,
               MAX_TREE_DEPTH, m_Nodes[p].m_Name);
    } else {
      // The links to the old parent and siblings must be undone before the new ones are set. The
      // object becomes the first child, so children end up in the reverse of the file's order.
      Unlink(obj);
      obj->m_Parent = parentObj;
      obj->m_Next = parentObj->m_Child;
      if (parentObj->m_Child) parentObj->m_Child->m_Previous = obj;
      parentObj->m_Child = obj;
    }
  }
  // Applies to a top-level object and to one whose parent was refused as well.
  if (hasPivot) {
    std::memcpy(obj->m_Pivot, pivot, sizeof pivot);
    RotatePivot(obj);
  }
}

// The file-level chunks of a whole file, one after the other.
void ReadWhole(C3dsObj* obj, const BYTE* data, size_t size) {
  if (!size) {
    KelPrint("Warning: InitObject -> '%s' holds no chunk\n", obj->m_FileName);
    return;
  }
  S3dsStream stream;
  stream.m_Data = data;
  stream.m_Size = static_cast<long long>(size);
  C3dsReader reader(&stream, obj);
  while (stream.m_Position < stream.m_Size && reader.ReadFileChunk(stream.m_Size, 0)) {}
}

}  // namespace

// Shares its rule with the other number readers: when the bytes don't fit, the value is 0 and the
// stream goes to the limit, so later reads of the same chunk fail too.
bool ReadU16(S3dsStream* s, long long end, WORD* value) {
  if (!Fits(s, end, 2)) {
    *value = 0;
    s->m_Position = Limit(s, end);
    return false;
  }
  *value = U16At(s->m_Data + s->m_Position);
  s->m_Position += 2;
  return true;
}

bool ReadU8(S3dsStream* s, long long end, BYTE* value) {
  if (!Fits(s, end, 1)) {
    *value = 0;
    s->m_Position = Limit(s, end);
    return false;
  }
  *value = s->m_Data[s->m_Position++];
  return true;
}

bool ReadU32(S3dsStream* s, long long end, DWORD* value) {
  if (!Fits(s, end, 4)) {
    *value = 0;
    s->m_Position = Limit(s, end);
    return false;
  }
  const BYTE* p = s->m_Data + s->m_Position;
  *value = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
  s->m_Position += 4;
  return true;
}

bool ReadFloat(S3dsStream* s, long long end, float* value) {
  DWORD bits = 0;
  const bool ok = ReadU32(s, end, &bits);
  // After a failed read the bits are 0, so the value is 0.0.
  std::memcpy(value, &bits, sizeof *value);
  return ok;
}

// size must be at least 1, as the closing zero is always written.
bool ReadString(S3dsStream* s, long long end, char* text, int size) {
  const long long limit = Limit(s, end);
  int length = 0;
  while (s->m_Position >= 0 && s->m_Position < limit) {
    const char c = static_cast<char>(s->m_Data[s->m_Position++]);
    if (!c) {
      text[length] = 0;
      return true;
    }
    // Characters that don't fit are dropped but still read, so the stream ends behind the closing
    // zero whatever the buffer's size. With size 4, 'Wheel' gives 'Whe'.
    if (length < size - 1) text[length++] = c;
  }
  text[length] = 0;
  s->m_Position = limit;
  return false;
}

C3dsObj::C3dsObj() {}

C3dsObj::C3dsObj(const char* fileName) { InitObject(fileName); }

// Reads a single chunk with its header and no siblings, and leaves the stream at that chunk's end.
C3dsObj::C3dsObj(S3dsStream* stream, long long end, int depth) {
  C3dsReader reader(stream, this);
  reader.ReadFileChunk(end, depth);
}

// Deleting any object deletes the whole tree it belongs to, its parents and siblings included, so
// no pointer into that tree may be used afterwards. The other objects are deleted with delete and
// must have come from new.
C3dsObj::~C3dsObj() {
  if (!g_DeletingTree) {
    g_DeletingTree = true;
    // Some neighbour is remembered before Unlink clears the links; it is the only way left to the
    // rest of the tree. Unlinking first keeps this object from being met and deleted again.
    C3dsObj* rest = m_Parent ? m_Parent : m_Previous ? m_Previous : m_Next;
    Unlink(this);
    if (rest) {
      C3dsObj* top = FindTopObject(rest);
      while (top) {
        // Read before the delete, since the object and its link are gone afterwards.
        C3dsObj* next = top->m_Next;
        delete top;
        top = next;
      }
    }
    while (m_Child) {
      C3dsObj* next = m_Child->m_Next;
      delete m_Child;
      m_Child = next;
    }
    g_DeletingTree = false;
  } else {
    while (m_Child) {
      C3dsObj* next = m_Child->m_Next;
      delete m_Child;
      m_Child = next;
    }
  }
  FreeGeometry();
}

void C3dsObj::FreeGeometry() {
  // Must come before the faces are deleted, as they hold the material pointers. The counts are set
  // to 0 at the end, so a second call finds nothing to release.
  for (int i = 0; i < m_NumFaces; ++i) ReleaseMaterial(m_Faces[i].m_Material);
  delete[] m_Faces;
  delete[] m_Points;
  delete[] m_TexCoords;
  m_Faces = nullptr;
  m_Points = nullptr;
  m_TexCoords = nullptr;
  m_NumFaces = m_NumPoints = 0;
}

// Returns the warning bits gathered so far. A missing file adds no bit, so the result alone does
// not tell it from a file read without warnings.
int C3dsObj::InitObject(const char* fileName) {
  KelPrint("\n  ================ 3DS Loader : %s ================\n", fileName);
  CopyName(m_FileName, OBJ_FILE_NAME_SIZE, fileName);
  CKelFile* file = OpenFile(fileName, 4);
  if (!file) {
    KelPrint("Error: InitObject -> can't find file '%s' !\n", fileName);
    return m_Warnings;
  }
  std::vector<BYTE> data;
  const __int64 length = file->GetLength();
  if (length > 0 && length <= 0x7FFFFFFF) {
    data.resize(static_cast<size_t>(length));
    size_t got = 0;
    // A read may bring fewer bytes than asked for, so it is repeated. If the file ends early, the
    // data is cut to what came and still read as far as it goes.
    while (got < data.size()) {
      const int n = file->Read(data.data() + got, static_cast<int>(data.size() - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    data.resize(got);
  }
  file->Close();
  // An empty file, or one whose length is out of range, arrives here with size 0 and only gives a
  // message.
  ReadWhole(this, data.data(), data.size());
  return m_Warnings;
}

int C3dsObj::InitFromMemory(const BYTE* data, size_t size, const char* name) {
  CopyName(m_FileName, OBJ_FILE_NAME_SIZE, name ? name : "");
  ReadWhole(this, data, size);
  return m_Warnings;
}

// Climbs to the top level first and then back to the first sibling there. From any object this
// gives the head of the list from which the whole tree can be reached.
C3dsObj* FindTopObject(C3dsObj* obj) {
  if (!obj) return nullptr;
  while (obj->m_Parent) obj = obj->m_Parent;
  while (obj->m_Previous) obj = obj->m_Previous;
  return obj;
}

// Starts at the top whichever object is given, so it also works after the keyframer has moved that
// object below another.
C3dsObj* FindObjectByName(C3dsObj* obj, const char* name) { return FindInSiblings(FindTopObject(obj), name); }

namespace {

int MarkFaces(C3dsObj* obj, int recursive) {
  int count = 0;
  for (int i = 0; i < obj->m_NumFaces; ++i) {
    CMatTex* material = obj->m_Faces[i].m_Material;
    // A material already marked is not counted, so one shared by a hundred faces adds 1 to the
    // result.
    if (!material || material->m_Used) continue;
    material->m_Used = 1;
    CMatTex* frame = material->m_Next;
    for (int f = 0; f < material->m_NumFrames && frame; ++f, frame = frame->m_Next) frame->m_Used = 1;
    ++count;
  }
  if (recursive)
    for (C3dsObj* child = obj->m_Child; child; child = child->m_Next) count += MarkFaces(child, recursive);
  return count;
}

float ClampToArea(float offset, int mapping, float pageSize) {
  // Half a texel is kept free at both edges, so that filtering does not blend in the neighbouring
  // bitmap on the page. A mapping 64 wide on a page 256 wide allows offsets from 0.5/256 to
  // 63.5/256.
  const float low = 0.5f / pageSize, high = (static_cast<float>(mapping) - 0.5f) / pageSize;
  if (offset < low) return low;
  // With a mapping below 1 texel, high would lie under low; low is taken then.
  if (offset > high) return high > low ? high : low;
  return offset;
}

}  // namespace

// Returns how many materials this call newly marked. Without clearFirst, those marked before, for
// instance while the file was read, are left out of the count.
int MarkUsedMaterials(C3dsObj* obj, int recursive, int clearFirst) {
  if (clearFirst && g_MatLib)
    for (CMatTex* m = g_MatLib->m_FirstMaterial; m; m = m->m_Next) m->m_Used = 0;
  return obj ? MarkFaces(obj, recursive) : 0;
}

void RemapFaceTexCoords(C3dsObj* obj, int clamp) {
  // The remapping works on its own results, so a second run would shift and scale the coordinates
  // again; the flag allows just one per object. Children and siblings are not followed.
  if (!obj || obj->m_Remapped) return;
  obj->m_Remapped = 1;
  for (int i = 0; i < obj->m_NumFaces; ++i) {
    S3dsFace& face = obj->m_Faces[i];
    const CMatTex* m = face.m_Material;
    if (!m) continue;
    // Without a page, or with one of no size, the divisor is 1 and the results are in texels
    // instead of parts of the page.
    const float pageWidth = m->m_Page && m->m_Page->m_Width > 0 ? m->m_Page->m_Width : 1.0f;
    const float pageHeight = m->m_Page && m->m_Page->m_Height > 0 ? m->m_Page->m_Height : 1.0f;
    for (int c = 0; c < 3; ++c) {
      float du = (face.m_TexCoords[2 * c] - m->m_UMin) * static_cast<float>(m->m_BitmapWidth) / pageWidth;
      float dv = (face.m_TexCoords[2 * c + 1] - m->m_VMin) * static_cast<float>(m->m_BitmapHeight) / pageHeight;
      // A tiled axis is left unclamped, because its coordinates run past the bitmap on purpose to
      // repeat it.
      if (clamp && !m->m_XTiled) du = ClampToArea(du, m->m_MappingWidth, pageWidth);
      if (clamp && !m->m_YTiled) dv = ClampToArea(dv, m->m_MappingHeight, pageHeight);
      // The place of the bitmap on the page plus the offset within it. With u 0.5, a minimum of 0,
      // a bitmap 128 wide at 64 on a page 256 wide, du is 0.25 and the result is 0.25 + 0.25 =
      // 0.5.
      face.m_TexCoords[2 * c] = static_cast<float>(m->m_PageX) / pageWidth + du;
      face.m_TexCoords[2 * c + 1] = static_cast<float>(m->m_PageY) / pageHeight + dv;
    }
  }
}
