// Body of Mot3dInit.h: the engine's start-up and shut-down, its cameras and mesh list.
//
// The start-up runs the shut-down first, so a second start-up begins from
// nothing; the shut-down tests every piece before releasing it, so it also
// serves a start-up that stopped half way.
#include "Mot3dInit.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include <byteorder.h>
#include <d3d8.h>

#include "Dispx8.h"
#include "KelBuiltInText.h"
#include "KelFile.h"
#include "KelIni.h"
#include "KelMath.h"
#include "KelPak.h"
#include "KelPrint.h"
#include "KelString.h"
#include "KelSystem.h"
#include "Mesh.h"
#include "MeshGeometry.h"
#include "SpecialFx.h"
#include "KelFontEx.h"
#include "RenderPackets.h"
#include "Shader.h"

// The constructor stores its object here and the destructor clears it only while it still points
// at that object. EngineInit creates one when this is null.
CMoteur3D* g_Moteur3D = nullptr;
CKelIni* g_MainIni = nullptr;
int g_EngineState = 0;
int g_DisplayReady = 0;
int g_SelfRender = 1;
int g_RenderPermission = 1;
double g_EngineClock = 0.0;
ULONGLONG g_EngineClockBase = 0;
int g_Windowed = 0;
int g_AutoShrinkText = 0;
int g_AllowResize = 0;
int g_EnlargeWindow = 0;
int g_CpuMhz = 0;
float g_MaxTextureWidth = 0.0f, g_MaxTextureHeight = 0.0f;
int g_Textures32 = 0;
char g_TexturesPath[TEXTURES_PATH_SIZE] = {};
int g_PacketSize = 0;
int g_MipLevels = 0;
DWORD g_EngineFlags = 0;
DWORD g_SpecialFxFlags = 0;
void (*Draw2DHook)() = nullptr;

SShader* g_Pic2DShader = nullptr;
SShader* g_RectangleShader = nullptr;
SShader* g_RectangleBlendShader = nullptr;
SShader* g_CircleShader = nullptr;
SShader* g_MirrorStencilShader = nullptr;

CMesh* g_MeshList = nullptr;
CMesh* g_DefaultQuadMesh = nullptr;
CMesh* g_PrintBufferMesh = nullptr;
CMesh* g_RoundedRectMesh = nullptr;
SBatchKind g_BatchKinds[2] = {};

CCam g_DefaultCamera;
CCam g_OverlayCamera;
CCam* g_CameraList = nullptr;

CChainedList** g_SceneCellLists = nullptr;
int g_SceneGridSize = 0;
float g_SceneHalfExtentX = 0.0f, g_SceneHalfExtentZ = 0.0f;
CChainedList* g_ObjectList = nullptr;
float g_IdentityMatrix[3][3] = {};

STexWad g_TexWad;

PerfCounter g_PerfCounters[NUM_PERF_COUNTERS];
// Indexed by EPerfCounter, so the order must follow the enum. The leading tabs only indent the
// nested counters in the printed report.
const char* const k_PerfCounterNames[NUM_PERF_COUNTERS] = {"Total",  "2D--Z",     "TestW",   "Flip-", "-3D--",
                                                            "\tLand-", "\t\tLight", "\t-Obj-", "Work-"};

double g_ProjectionScale[2] = {1.0, 1.0};

namespace {

constexpr char k_EngineVersion[] = "2.00.90";
constexpr char k_EngineDate[] = "Nov 14 2006";
constexpr char k_EngineTime[] = "16:44:28";
// The release warnings name the file and lines the engine's logs have always shown.
constexpr char k_SourceName[] = "Mot3dInit";
constexpr int k_ShaderReleaseLine = 1085;

// Must stay in upper case, because SameMagic raises the bytes of the file to upper case before
// comparing.
constexpr char k_TexWadMagic[] = "TEXWAD-KEL1";  // compared with its terminating zero
constexpr int TEXWAD_MAGIC_SIZE = 12;
constexpr int TEXWAD_DIRECTORY_SIZE = 20;  // N, A, B, L and a reserved word
constexpr int TEXWAD_SKIPPED_SIZE = 8;     // each of the A + B records
constexpr int TEXWAD_NAME_SIZE = 240;
constexpr int BASE_PAK_NAME_SIZE = 64;

constexpr int PRINT_QUADS = 120;
constexpr int ROUNDED_RECTS = 16;
constexpr int ROUNDED_RECT_GRID = 4;
// Works out at 52428.8 on either side of the centre; EngineInit gives the same value to X and Z.
constexpr float SCENE_HALF_EXTENT = 4 * 13107.2f;

// The overlay camera maps the 640 x 480 virtual screen: 0.0015625 = 1 / 640.
constexpr double OVERLAY_PIXEL = 0.0015625;
constexpr double OVERLAY_SCALE = 22.544643;
constexpr double OVERLAY_ORIENTATION = 1.12;
constexpr float OVERLAY_POSITION[3] = {320.0f, 240.0f, -25.25f};

// The virtual screen stands for the back buffer while there is no display.
float ScreenWidth() { return g_Display ? g_Display->m_Width : 640.0f; }
float ScreenHeight() { return g_Display ? g_Display->m_Height : 480.0f; }

void SetIdentity(float m[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

// A device already in the list (a second start-up) moves to the head.
void RegisterEngineDevice() {
  if (!g_Moteur3D) return;
  RemoveDevice(g_Moteur3D);
  AddDevice(g_Moteur3D);
}

// Puts the mesh second in the list, so the head stays where it is and the newest mesh comes first
// after it. After CreateBuiltInMeshes the order is head, RoundedRect, PrintBuffer, DefaultQuad.
// With an empty list the mesh itself becomes the head, which is why the named head has to be made
// first.
void LinkAfterHead(CMesh* mesh) {
  if (!g_MeshList) {
    g_MeshList = mesh;
    return;
  }
  if (g_MeshList->next) mesh->InsertBefore(g_MeshList->next);
  else mesh->AppendTo(g_MeshList);
}

bool SameText(const char* a, const char* b) { return StrICmp(a, b) == 0; }

// The name may match either the mesh's own name or its file name. A null texturePath accepts any
// texture, while a given one, even an empty one, has to match as well.
bool MeshMatches(CMesh* mesh, const char* name, const char* texturePath) {
  if (!SameText(mesh->m_Name, name) && !SameText(mesh->m_FileName, name)) return false;
  return !texturePath || SameText(mesh->m_TexturePath, texturePath);
}

// The children of a mesh, searched the same way, never creating.
CMesh* FindInChildren(CMesh* mesh, const char* name, const char* texturePath) {
  // Depth first: a child is tested before its own children, and a whole branch is searched before
  // the next sibling. The first match wins.
  for (CMesh* child = mesh->m_Children; child; child = static_cast<CMesh*>(child->next)) {
    if (MeshMatches(child, name, texturePath)) return child;
    if (child->m_Children)
      if (CMesh* hit = FindInChildren(child, name, texturePath)) return hit;
  }
  return nullptr;
}

// A short read counts as failure. A count of zero succeeds without touching the file or the
// buffer, so a table with no records may pass a null buffer.
bool ReadExactly(CKelFile* file, void* buffer, int count) { return count == 0 || file->Read(buffer, count) == count; }

// Compares all 12 bytes, ignoring the case of a to z. "texwad-kel1" followed by a zero passes,
// while "TEXWAD-KEL12" fails on its last byte, where the zero should be.
bool SameMagic(const BYTE* bytes) {
  for (int i = 0; i < TEXWAD_MAGIC_SIZE; ++i) {
    char c = static_cast<char>(bytes[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != k_TexWadMagic[i]) return false;
  }
  return true;
}

// The previous archive is closed first because ReadTexWad overwrites the table pointers without
// freeing them on success. If the tables are rejected, the file stays in m_File until CloseTexWad
// closes it.
void OpenTexWad() {
  char name[TEXWAD_NAME_SIZE];
  if (g_MainIni) g_MainIni->GetString("Path", "TexWad", "TexWad.Wad", name, sizeof name);
  else Strncpy(name, "TexWad.Wad", sizeof name);
  CloseTexWad(&g_TexWad);
  g_TexWad.m_File = OpenFile(name, 4);
  // A missing archive is no fault: nothing reads its tables.
  if (g_TexWad.m_File) ReadTexWad(g_TexWad.m_File, name, &g_TexWad);
}

// Page 0, or null while there is no page table; callers pass the result straight on to
// CreateShaderFromTexture.
STexPage* WhitePage() { return g_TexturePages ? &g_TexturePages[0] : nullptr; }

// Needs the shader library and the texture pages to exist already. The flags and the cull mode of
// the shaders made here are set before CompileShader runs on them.
void CreateBuiltInShaders() {
  g_Pic2DShader = CreateShaderFromTexture("#Pic2D", nullptr);
  if (g_Pic2DShader->m_Stages) g_Pic2DShader->m_Stages[0].m_Flags |= STAGE_NO_LOAD;
  MakeShaderUnlit(g_Pic2DShader);
  g_Pic2DShader->m_Flags |= SHADER_USED_IN_2D | SHADER_2D | SHADER_NO_DEPTH_WRITE;
  g_Pic2DShader->m_CullMode = D3DCULL_NONE;
  CompileShader(g_Pic2DShader);

  const DWORD usage2D = SHADER_USED_IN_2D | SHADER_LOW_VARIANT_OK;
  g_RectangleShader = GetShader("Rectangle", usage2D, 1);
  g_RectangleBlendShader = GetShader("RectangleBlend", usage2D, 1);
  g_CircleShader = GetShader("Circle", usage2D, 1);

  g_MirrorStencilShader = CreateShaderFromTexture("MirrorStencilMask", WhitePage());
  // A plain assignment, unlike the |= used for "#Pic2D": any flags the shader had from its
  // creation are dropped.
  g_MirrorStencilShader->m_Flags = SHADER_STENCIL_WRITER | SHADER_NO_DYNAMIC_LIGHT | SHADER_UNLIT;
  CompileShader(g_MirrorStencilShader);
}

// Gives each corner the same index as point and as vertex, which fits meshes with one vertex per
// point. The vertex index is a WORD, so indices must stay below 65536; the largest used here is
// 479, in the print buffer.
void SetFace(SMeshFace* face, int a, int b, int c) {
  face->m_Points[0] = a;
  face->m_Points[1] = b;
  face->m_Points[2] = c;
  face->m_Vertices[0] = static_cast<WORD>(a);
  face->m_Vertices[1] = static_cast<WORD>(b);
  face->m_Vertices[2] = static_cast<WORD>(c);
}

// The points run top left, top right, bottom left, bottom right, with v growing downwards. The two
// faces share the edge between points 1 and 2 and turn the same way, so culling treats them alike.
CMesh* CreateDefaultQuad() {
  static const float points[4][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  static const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  CMesh* mesh = new CMesh("DefaultQuad", 4, 2);
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) mesh->m_Points[i][k] = points[i][k];
    mesh->m_TexCoords[i][0] = uvs[i][0];
    mesh->m_TexCoords[i][1] = uvs[i][1];
  }
  SetFace(&mesh->m_Faces[0], 0, 2, 1);
  SetFace(&mesh->m_Faces[1], 1, 2, 3);
  SShader* shader = CreateShaderFromTexture("DefaultQuad", WhitePage());
  MakeShaderUnlit(shader);
  // The shader the mesh already holds is released before its pointer is overwritten, so that its
  // reference is not lost. Both shader fields then have to name the new one.
  ReleaseShader(mesh->m_Shader);
  mesh->m_Shader = mesh->m_ActiveShader = shader;
  // Normals and bounds are computed from the points and faces, so this comes after both are filled
  // in.
  ComputeMeshNormals(mesh);
  ComputeMeshBounds(mesh);
  return mesh;
}

// Only the faces are fixed here; no positions are written. The mesh has 480 points and 240 faces.
// Quad 1, for example, owns points 4 to 7 and faces 2 and 3, which are (4, 6, 5) and (5, 6, 7),
// the same pattern as the default quad.
CMesh* CreatePrintBuffer() {
  CMesh* mesh = new CMesh("PrintBuffer", 4 * PRINT_QUADS, 2 * PRINT_QUADS);
  mesh->m_Dynamic = 1;
  for (int q = 0; q < PRINT_QUADS; ++q) {
    SetFace(&mesh->m_Faces[2 * q], 4 * q, 4 * q + 2, 4 * q + 1);
    SetFace(&mesh->m_Faces[2 * q + 1], 4 * q + 1, 4 * q + 2, 4 * q + 3);
  }
  return mesh;
}

// A grid of 4 x 4 points makes 3 x 3 cells of two faces each: 16 points and 18 faces. As in the
// print buffer, only the faces are set.
CMesh* CreateRoundedRect() {
  constexpr int cells = ROUNDED_RECT_GRID - 1;
  CMesh* mesh = new CMesh("RoundedRect", ROUNDED_RECT_GRID * ROUNDED_RECT_GRID, 2 * cells * cells);
  mesh->m_Dynamic = 1;
  for (int k = 0; k < cells * cells; ++k) {
    // The first point of cell k, numbering points row by row. For k = 4 this is 1 + 4 * 1 = 5,
    // giving the faces (5, 9, 6) and (6, 9, 10).
    const int b = k % cells + ROUNDED_RECT_GRID * (k / cells);
    SetFace(&mesh->m_Faces[2 * k], b, b + ROUNDED_RECT_GRID, b + 1);
    SetFace(&mesh->m_Faces[2 * k + 1], b + 1, b + ROUNDED_RECT_GRID, b + ROUNDED_RECT_GRID + 1);
  }
  return mesh;
}

void CreateBuiltInMeshes() {
  g_MeshList = new CMesh(nullptr, nullptr);
  // Both names are set because MeshMatches tests both. A search that starts at the head passes
  // over it unless it asks for this very name.
  Strncpy(g_MeshList->m_Name, k_MeshListHeadName, MESH_NAME_SIZE);
  Strncpy(g_MeshList->m_FileName, k_MeshListHeadName, MESH_NAME_SIZE);
  g_DefaultQuadMesh = CreateDefaultQuad();
  LinkAfterHead(g_DefaultQuadMesh);
  g_PrintBufferMesh = CreatePrintBuffer();
  LinkAfterHead(g_PrintBufferMesh);
  g_RoundedRectMesh = CreateRoundedRect();
  LinkAfterHead(g_RoundedRectMesh);
  // Kind 0 has 2 faces and 4 points per element. Kind 1 has 18 faces and 16 points. These must
  // agree with the layouts built by CreatePrintBuffer and CreateRoundedRect.
  g_BatchKinds[0] = {g_PrintBufferMesh, 2, 4, PRINT_QUADS};
  g_BatchKinds[1] = {g_RoundedRectMesh, 2 * (ROUNDED_RECT_GRID - 1) * (ROUNDED_RECT_GRID - 1),
                     ROUNDED_RECT_GRID * ROUNDED_RECT_GRID, ROUNDED_RECTS};
}

// Direct3D refuses a clear that names a depth or stencil buffer the device does not have, so each
// flag is added only when the format has those bits. A depth format with stencil bits gives all
// three flags, one without them gives target and depth.
void ClearTarget() {
  if (!g_Display || !g_Display->m_Device) return;
  DWORD flags = D3DCLEAR_TARGET;
  if (g_Display->m_Params.EnableAutoDepthStencil) {
    if (g_Display->m_DepthFormat.m_StencilBits > 0) flags |= D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    else if (g_Display->m_DepthFormat.m_DepthBits > 0) flags |= D3DCLEAR_ZBUFFER;
  }
  g_Display->Clear(flags, 0, 0.5f, nullptr);
}

void ResetPerfCounters() {
  for (PerfCounter& counter : g_PerfCounters) {
    counter = PerfCounter{};
    // Starts at the largest double so that the first measurement becomes the minimum.
    counter.m_Min = DBL_MAX;
  }
}

// Prints nothing unless the total counter has run. A counter with more than one sample shows
// average, minimum and maximum; otherwise the maximum stands for the single measurement. It has to
// run before ResetPerfCounters, which wipes the figures.
void PrintPerfCounters() {
  if (g_PerfCounters[PERF_TOTAL].m_Count == 0) return;
  for (int i = 0; i < NUM_PERF_COUNTERS; ++i) {
    const PerfCounter& c = g_PerfCounters[i];
    if (c.m_Count > 1)
      KelPrint("%s:  Avr: %8.0f;  Min: %8.0f;  Max: %8.0f; (%d loops)\n", k_PerfCounterNames[i], c.m_Sum / c.m_Count,
               c.m_Min, c.m_Max, c.m_Count);
    else
      KelPrint("%s:  Cycles: %8.0f\n", k_PerfCounterNames[i], c.m_Max);
  }
}

// Prepares the counters while the program's globals are constructed, before any start-up. It must
// stay below g_PerfCounters, since globals of one source file are constructed in the order they
// are defined.
struct SPerfCountersInit {
  SPerfCountersInit() { ResetPerfCounters(); }
} s_PerfCountersInit;

// Accepts a pointer that is already null and leaves it null afterwards, so a repeated shut-down
// does not release twice. With warn set, a negative result is reported, with the same line number
// for every shader.
void ReleaseBuiltInShader(SShader** shader, bool warn) {
  if (!*shader) return;
  const int result = ReleaseShader(*shader);
  if (warn && result < 0)
    WarnBadRelease(result, k_SourceName, k_ShaderReleaseLine);
  *shader = nullptr;
}

// Takes the head by reference: Unlink supplies the next head before the node is deleted, and the
// caller's pointer ends up null.
void DeleteList(CChainedList*& head) {
  while (head) {
    CChainedList* node = head;
    head = node->Unlink();
    delete node;
  }
}

}  // namespace

CCam::CCam() = default;

// The non-zero inverse focal means SetupCameraProjection would not take [Camera] Focale for this
// camera. A newly constructed device replaces the one in g_Moteur3D.
CMoteur3D::CMoteur3D() : CKelBaseDevice("3D Engine") {
  g_OverlayCamera.m_InverseFocal = 1.0f;
  g_Moteur3D = this;
}

CMoteur3D::~CMoteur3D() {
  // At least 1, because the averages divide by it. With no packets drawn, the line therefore
  // reports NbPrim as 1.
  const int packets = g_PacketStats.m_Packets ? g_PacketStats.m_Packets : 1;
  std::printf("Info: MaxV: %d; MaxI: %d; NbPrim: %d; AvgV: %d; AvgI: %d\n", g_PacketStats.m_MaxVertices,
              g_PacketStats.m_MaxIndices, packets, static_cast<int>(g_PacketStats.m_SumVertices / packets),
              static_cast<int>(g_PacketStats.m_SumIndices / packets));
  EngineShutdown();
  // Another device may have taken the global since; in that case it is left alone.
  if (g_Moteur3D == this) g_Moteur3D = nullptr;
}

// The file holds a 12-byte magic, a 4-byte directory offset and, at that offset, a 20-byte
// directory, 18-byte entries, A + B skipped records of 8 bytes, then the names. With the directory
// at 16, 2 entries, A = B = 1 and 10 name bytes, the names start at 88 and the data ends at 98.
// The file must be at its start and the wad's tables null on entry, since the old pointers are not
// freed on success. On failure the wad is left without tables and with zero counts.
bool ReadTexWad(CKelFile* file, const char* name, STexWad* wad) {
  wad->m_NumEntries = wad->m_CountA = wad->m_CountB = wad->m_NameBytes = 0;
  BYTE header[TEXWAD_MAGIC_SIZE + 4];
  BYTE directory[TEXWAD_DIRECTORY_SIZE];
  const __int64 length = file ? file->GetLength() : -1;
  bool good = file && ReadExactly(file, header, TEXWAD_MAGIC_SIZE) && SameMagic(header) &&
              ReadExactly(file, header + TEXWAD_MAGIC_SIZE, 4);
  // The offset is read as signed, so a value with its top bit set turns negative and is rejected
  // by the next test.
  const __int64 directoryOffset = good ? static_cast<int32_t>(ReadLe32(header + TEXWAD_MAGIC_SIZE)) : -1;
  // The order of the tests matters: the range is checked before the seek, and the directory is
  // read only once the seek has landed where asked.
  good = good && directoryOffset >= 0 && directoryOffset + TEXWAD_DIRECTORY_SIZE <= length &&
         file->Seek(directoryOffset, 0) == directoryOffset && ReadExactly(file, directory, TEXWAD_DIRECTORY_SIZE);
  if (good) {
    const int32_t entries = static_cast<int32_t>(ReadLe32(directory));
    const int32_t countA = static_cast<int32_t>(ReadLe32(directory + 4));
    const int32_t countB = static_cast<int32_t>(ReadLe32(directory + 8));
    const int32_t nameBytes = static_cast<int32_t>(ReadLe32(directory + 12));
    // Every block must lie inside the file: the counts size allocations.
    const __int64 end = directoryOffset + TEXWAD_DIRECTORY_SIZE + __int64{TEXWAD_ENTRY_SIZE} * entries +
                        __int64{TEXWAD_SKIPPED_SIZE} * (__int64{countA} + countB) + nameBytes;
    // Each count is tested for its sign as well as the total, since a negative count could cancel
    // a large one in the sum. The sum itself is made in 64 bits and cannot overflow.
    good = entries >= 0 && countA >= 0 && countB >= 0 && nameBytes >= 0 && end <= length;
    if (good) {
      wad->m_NumEntries = entries;
      wad->m_CountA = countA;
      wad->m_CountB = countB;
      wad->m_NameBytes = nameBytes;
      // An empty table keeps its null pointer, which ReadExactly accepts for a count of zero.
      if (entries) wad->m_Entries = new BYTE[static_cast<size_t>(entries) * TEXWAD_ENTRY_SIZE];
      if (nameBytes) wad->m_Names = new BYTE[static_cast<size_t>(nameBytes)];
      const __int64 skip = __int64{TEXWAD_SKIPPED_SIZE} * (__int64{countA} + countB);
      const __int64 namesAt = directoryOffset + TEXWAD_DIRECTORY_SIZE + __int64{TEXWAD_ENTRY_SIZE} * entries + skip;
      // The skip is relative to the end of the entries, while namesAt is computed from the
      // directory offset. Their agreement confirms that the reading position is right before the
      // names are read.
      good = ReadExactly(file, wad->m_Entries, entries * TEXWAD_ENTRY_SIZE) && file->Seek(skip, 1) == namesAt &&
             ReadExactly(file, wad->m_Names, nameBytes);
    }
  }
  if (good) return true;
  std::printf("Error: %s isn't a TexWad !\n", name);
  delete[] wad->m_Entries;
  delete[] wad->m_Names;
  wad->m_Entries = wad->m_Names = nullptr;
  wad->m_NumEntries = wad->m_CountA = wad->m_CountB = wad->m_NameBytes = 0;
  return false;
}

// Leaves every field null or zero, so calling it again, or on an archive that was not opened, does
// nothing.
void CloseTexWad(STexWad* wad) {
  if (wad->m_File) wad->m_File->Close();
  wad->m_File = nullptr;
  delete[] wad->m_Entries;
  delete[] wad->m_Names;
  wad->m_Entries = wad->m_Names = nullptr;
  wad->m_NumEntries = wad->m_CountA = wad->m_CountB = wad->m_NameBytes = 0;
}

// The order below is binding: settings, window, display, texture pages, shaders, meshes, device
// buffers, scene lists. Later steps use what earlier ones made; the default quad, for instance,
// needs the shader library and the white page. A failure returns at once and keeps what was built,
// which EngineShutdown can then release.
bool EngineInit(const SAppInfo* app, SInitSystemParams* params) {
  // The framework makes the device first; a caller that did not gets one here.
  if (!g_Moteur3D) new CMoteur3D();
  // EngineShutdown deletes whatever g_MainIni points at, so the settings are held aside while it
  // runs. With none loaded, an ini named "None" takes their place, because the code below uses
  // g_MainIni without testing it.
  CKelIni* mainIni = g_MainIni;
  g_MainIni = nullptr;
  EngineShutdown();
  ShrinkBandLeft = 0.0f;
  ShrinkBandRight = 640.0f;
  g_MainIni = mainIni ? mainIni : new CKelIni("None");

  g_Windowed = MainInt("Display", "Window", 0);
  g_AutoShrinkText = MainInt("3dEngine", "AutoShrinkText", 0);
  g_AllowResize = MainInt("Display", "AllowResize", 0);
  g_EnlargeWindow = MainInt("Display", "EnlargeWindow", 0);

  // The description used when the caller gives none. Its width and height of -1 mean "not given".
  SInitSystemParams own("3dEngine 2.00.90", 10, "ENGICO", 0.0f, 0.0f, -1.0f, -1.0f, EngineWindowHook,
                        WS_OVERLAPPEDWINDOW, 0);
  SInitSystemParams* description = params ? params : &own;
  int widthGiven = 0;
  if (app && !g_MainWindow) {
    // Stays 0 when the window already exists or there is no app, whatever width the description
    // holds. Here, a width of 800 gives 1 and the -1 of the own description gives 0.
    widthGiven = description->m_Width != -1.0f;
    InitSystem(app, description);
    if (g_SystemStatus != 0) {
      std::printf("Error: can't create System => SysStatus %d\n", g_SystemStatus);
      ShutdownSystem(1);
      return false;
    }
  }

  g_ExtractFromPak = MainInt("Path", "Extract", 0);
  char baseQ2[BASE_PAK_NAME_SIZE];
  g_MainIni->GetString("Path", "BaseQ2", "", baseQ2, sizeof baseQ2);
  // An empty setting, which is also the default, means no pak is opened.
  if (baseQ2[0]) OpenPak(baseQ2, 0, 1);

  std::printf("\t3dEngine Init; version: %s; date: %s; time: %s\n", k_EngineVersion, k_EngineDate, k_EngineTime);
  InitAngleTables();

  const int width = static_cast<int>(description->m_Width), height = static_cast<int>(description->m_Height);
  // If the first attempt fails, plain settings are written into the main ini, where they remain,
  // and 640 x 480 is tried once. When that fails too, the user is told and the device is still
  // registered before the start-up gives up.
  if (!DisplayInit(width, height, widthGiven)) {
    g_MainIni->SetNumber("Display", "Width", 640);
    g_MainIni->SetNumber("Display", "Height", 480);
    g_MainIni->SetNumber("Display", "MultiSample", 0);
    g_MainIni->SetNumber("Display", "Auto2ndCard", 0);
    if (!DisplayInit(640, 480, widthGiven)) {
      MessageBoxA(g_MainWindow, g_NoDisplayText, g_NoDisplayCaption, MB_OK | MB_ICONERROR);
      RegisterEngineDevice();
      return false;
    }
  }
  RegisterEngineDevice();

  g_MainIni->GetString("Path", "Textures", "Textures", g_TexturesPath, TEXTURES_PATH_SIZE);
  const size_t pathLength = std::strlen(g_TexturesPath);
  // The backslash goes in only if it and the closing zero both fit in the 64 bytes. "Textures" has
  // 8 characters, so the backslash lands at index 8 and the zero at 9. An empty path stays empty.
  if (pathLength && g_TexturesPath[pathLength - 1] != '\\' && pathLength + 1 < TEXTURES_PATH_SIZE) {
    g_TexturesPath[pathLength] = '\\';
    g_TexturesPath[pathLength + 1] = '\0';
  }

  if (!g_TexturePages) {
    OpenTexWad();
    CreateTexturePages();
    LoadWhitePage();
  }
  SetIdentity(g_IdentityMatrix);
  // Set on every start-up, also when the pages already existed, so the white page starts with one
  // reference.
  if (g_TexturePages) g_TexturePages[0].m_RefCount = 1;

  // Each switch follows its setting, also over a previous start-up's.
  g_EngineFlags &= ~(ENGINE_DITHER | ENGINE_MIP_MESH | ENGINE_GOURAUD | ENGINE_DRAW_LIGHTS);
  // Only the value 1 turns one of these four switches on; any other number leaves it off.
  if (MainInt("Display", "Dither", 1) == 1) g_EngineFlags |= ENGINE_DITHER;
  if (MainInt("Land", "MipMesh", 1) == 1) g_EngineFlags |= ENGINE_MIP_MESH;
  if (MainInt("Display", "Shading", 1) == 1) g_EngineFlags |= ENGINE_GOURAUD;
  if (MainInt("3dEngine", "DrawLights", 0) == 1) g_EngineFlags |= ENGINE_DRAW_LIGHTS;
  g_MipLevels = std::clamp(MainInt("3dEngine", "NbMipMap", 3), -1, 7);

  SetDefaultRenderStates();
  // The library has to be ready before the built-in shaders and the default quad's shader are
  // created in it.
  if (InitShaders() < 0) return false;
  CreateBuiltInShaders();
  CreateBuiltInMeshes();
  ClearTarget();
  g_EngineClockBase = g_FrameCounter;

  g_PacketSize = std::clamp(MainInt("3dEngine", "PacketSize", 64), 1, MAX_PACKET_SIZE);
  if (!CreateDeviceBuffers(0)) return false;

  g_SceneGridSize = SCENE_GRID_SIZE;
  // The empty parentheses set all 50 heads to null, which DeleteList relies on when the lists are
  // released.
  g_SceneCellLists = new CChainedList*[NUM_SCENE_LISTS]();
  g_SceneHalfExtentX = SCENE_HALF_EXTENT;
  g_SceneHalfExtentZ = SCENE_HALF_EXTENT;

  g_DisplayReady = 0;
  return true;
}

// Takes the engine down so that users go before what they use: device bindings first, then shaders
// and meshes, then the texture pages. The result is 1 in every case.
int EngineShutdown() {
  g_CameraHook = nullptr;
  g_DisplayReady = 0;
  g_EngineState = 0;

  // A Direct3D 8 device holds references to the buffers and textures bound to it. Unbinding them
  // first lets the releases below really free them.
  if (g_Display && g_Display->m_Device) {
    g_Display->SetIndices(nullptr, 0);
    for (int i = 0; i < CDispX8::NUM_STAGES; ++i) g_Display->SetStreamSource(i, nullptr, 0);
    for (int i = 0; i < CDispX8::NUM_STAGES; ++i) g_Display->SetTexture(i, nullptr);
  }

  // These go before the sweep over g_Shaders further down, which would release the same shaders
  // but leave these globals pointing at them.
  ReleaseBuiltInShader(&g_Pic2DShader, false);
  ReleaseBuiltInShader(&g_RectangleShader, true);
  ReleaseBuiltInShader(&g_RectangleBlendShader, true);
  ReleaseBuiltInShader(&g_CircleShader, true);
  ReleaseBuiltInShader(&g_MirrorStencilShader, true);

  ReleaseStaticMeshBuffers();
  ReleaseMirrorTarget(1);
  DeleteWaterFx();
  ReleaseDeviceBuffers();

  if (g_SceneCellLists) {
    for (int i = 0; i < NUM_SCENE_LISTS; ++i) DeleteList(g_SceneCellLists[i]);
    delete[] g_SceneCellLists;
    g_SceneCellLists = nullptr;
  }

  // Each deletion may take further parts of its file along, so the head's
  // next is read again every time.
  if (g_MeshList) {
    while (g_MeshList->next) delete static_cast<CMesh*>(g_MeshList->next);
    // The head goes last, because the loop above reaches the other meshes through it.
    delete g_MeshList;
    g_MeshList = nullptr;
  }
  ResetMeshFolders();  // they came from the main ini, which goes next
  // These were only extra pointers to meshes in the list, already deleted by the loop above, so
  // they are cleared and not deleted.
  g_DefaultQuadMesh = g_PrintBufferMesh = g_RoundedRectMesh = nullptr;
  g_BatchKinds[0] = g_BatchKinds[1] = SBatchKind{};

  DeleteIni(g_MainIni);
  // From here on MainInt and MainDouble return their defaults.
  g_MainIni = nullptr;

  DeleteList(g_ObjectList);

  if (g_EngineFlags & ENGINE_HW_TNL) ReleaseVertexShaders();

  for (int i = 0; i < MAX_SHADERS; ++i)
    if (g_Shaders[i].m_RefCount) {
      // However many references are left, setting the count to 1 makes the single release that
      // follows the last one.
      g_Shaders[i].m_RefCount = 1;
      ReleaseShader(&g_Shaders[i]);
    }

  // Comes after the shaders, which may have been created on these pages, as the mirror stencil
  // shader is on page 0.
  DeleteTexturePages(1);
  CloseTexWad(&g_TexWad);

  PrintPerfCounters();
  ResetPerfCounters();
  return 1;
}

// Fits the 640 x 480 virtual screen to the back buffer. At 640 x 480 the two scales are about
// 22.54 and -22.54, and at 1280 x 960 both double; the minus sign turns the y axis over. The
// aspect used for the height is the one stored in the overlay camera, not the ini's. The default
// camera is then set up over the whole screen.
void SetDefaultCamera() {
  CCam& overlay = g_OverlayCamera;
  overlay.m_Scale[2] = 1.0f;
  for (int i = 0; i < 3; ++i) overlay.m_Position[i] = OVERLAY_POSITION[i];
  const double sx = ScreenWidth() * OVERLAY_PIXEL * OVERLAY_SCALE;
  const double sy = ScreenHeight() / (640.0 / overlay.m_Aspect) * -OVERLAY_SCALE;
  overlay.m_Scale[0] = static_cast<float>(sx);
  overlay.m_Scale[1] = static_cast<float>(sy);
  overlay.m_InverseScale[0] = static_cast<float>(1.0 / sx);
  overlay.m_InverseScale[1] = static_cast<float>(1.0 / sy);
  overlay.m_InverseScale[2] = 1.0f;
  SetIdentity(overlay.m_Orientation);
  // At 640 x 480 the first factor is 22.544643 * 1.12 = 25.25, the same size as the camera's
  // distance in OVERLAY_POSITION.
  const float rows[3] = {static_cast<float>(sx * OVERLAY_ORIENTATION), static_cast<float>(sy * OVERLAY_ORIENTATION),
                         overlay.m_Scale[2]};
  // Scales each row of the identity, so only the diagonal is non-zero.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) overlay.m_Orientation[i][j] *= rows[i];
  // Has to follow the scaling of the orientation. At 640 x 480 the result is about (8080, -6060,
  // -25.25).
  for (int i = 0; i < 3; ++i) {
    overlay.m_ViewPosition[i] = 0.0f;
    for (int j = 0; j < 3; ++j) overlay.m_ViewPosition[i] += overlay.m_Orientation[i][j] * overlay.m_Position[j];
  }
  static const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  SetupCameraProjection(&g_DefaultCamera, whole);
}

// Turns a viewport given as left, top, right, bottom fractions into pixel scales. For the whole of
// a 640 x 480 screen with focal 1 and aspect 1.333333, both scales are about 320; the left half of
// the screen gives 160 for x. The viewport must cover at least one pixel each way, because the
// inverses divide by the scales. Passing the camera's own m_Viewport works, as the copy then
// changes nothing.
int SetupCameraProjection(CCam* camera, const float* viewport) {
  const int w = static_cast<int>((viewport[2] - viewport[0]) * ScreenWidth());
  const int h = static_cast<int>((viewport[3] - viewport[1]) * ScreenHeight());
  // The ini's focal is limited to 0.1 to 10, but one stored in the camera is taken as it is. The
  // inverse is written back below, so after the first set-up later calls reuse it and do not read
  // Focale again. The aspect is read from the ini every time.
  const double focal = camera->m_InverseFocal == 0.0f ? std::clamp(MainDouble("Camera", "Focale", 1.0), 0.1, 10.0)
                                                      : 1.0 / camera->m_InverseFocal;
  camera->m_Aspect = static_cast<float>(std::clamp(MainDouble("Camera", "AspectRatio", 1.333333), 0.01, 100.0));
  g_ProjectionScale[0] = g_ProjectionScale[1] = 1.0;
  camera->m_Scale[0] = static_cast<float>(w * focal * 0.5);
  camera->m_Scale[1] = static_cast<float>(camera->m_Aspect * h * focal * 0.5);
  camera->m_Scale[2] = 1.0f;
  camera->m_InverseScale[0] = 1.0f / camera->m_Scale[0];
  camera->m_InverseScale[1] = 1.0f / camera->m_Scale[1];
  camera->m_InverseScale[2] = 1.0f;
  camera->m_InverseFocal = static_cast<float>(1.0 / focal);
  for (int i = 0; i < 4; ++i) camera->m_Viewport[i] = viewport[i];
  return 1;
}

// Finds a mesh by name and, if given, texture, or creates it when create is set. The search runs
// from start, or from the head when start is null, to the end of the list, and each mesh's
// children are tried before the next mesh. A new mesh goes right after the head, even when start
// was given. The result is null only when nothing was found and create is 0.
CMesh* FindOrCreateMesh(const char* name, const char* texturePath, int create, CMesh* start) {
  if (!name || !*name) {
    if (!create) return nullptr;
    // Without a name there is nothing to search for, so each such call makes a new unnamed mesh
    // that carries only the texture path.
    CMesh* mesh = new CMesh(nullptr, nullptr);
    Strncpy(mesh->m_TexturePath, texturePath, MESH_NAME_SIZE);
    LinkAfterHead(mesh);
    return mesh;
  }
  for (CMesh* mesh = start ? start : g_MeshList; mesh; mesh = static_cast<CMesh*>(mesh->next)) {
    if (MeshMatches(mesh, name, texturePath)) return mesh;
    if (mesh->m_Children)
      if (CMesh* hit = FindInChildren(mesh, name, texturePath)) return hit;
  }
  if (!create) return nullptr;
  CMesh* mesh = new CMesh(name, texturePath);
  LinkAfterHead(mesh);
  return mesh;
}

// Accepts null, as delete does; the shut-down relies on this when EngineInit has set the settings
// aside.
void DeleteIni(CKelIni* ini) { delete ini; }
