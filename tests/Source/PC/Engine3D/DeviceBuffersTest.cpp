// The engine's device buffers on a real (software) device, path by path with
// the engine flags set by hand: the packet pair, VertexPrint, the static mesh
// buffers and their contents, the failures and the release warnings.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <NvTriStrip.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Dispx8.h"
#include "EngineFiles.h"
#include "EngineWindowTest.h"
#include "FailingLock.h"
#include "KelDevice.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The device itself is created for software vertex processing. The engine flags are set by hand
// afterwards, so the path a test takes depends on those flags and not on the device.
constexpr int WINDOWED = DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_LOCKABLE | DISP_SOFTWARE_VP;

// The engine flags of each vertex-processing path as the display set-up leaves them.
constexpr DWORD PATH_SOFTWARE = ENGINE_NO_VERTEX_SHADERS;                    // "T&L" 0
constexpr DWORD PATH_HW_SHADERS = ENGINE_HW_TNL | ENGINE_HW_VERTEX_SHADERS;  // "T&L" 2
// The two paths below add one bit to this one, so a check of ENGINE_FIXED_TNL alone matches all
// three. It takes the vertex-shader bits as well to tell them apart.
constexpr DWORD PATH_FIXED = ENGINE_HW_TNL | ENGINE_FIXED_TNL;               // "T&L" 1, shaders
constexpr DWORD PATH_SW_SHADERS = PATH_FIXED | ENGINE_SW_VERTEX_SHADERS;     // no shaders, not pure
// ENGINE_NO_VERTEX_SHADERS is set here and in PATH_SOFTWARE too. That bit alone does not mean the
// software path; what separates the two is ENGINE_HW_TNL with ENGINE_FIXED_TNL.
constexpr DWORD PATH_NO_SHADERS = PATH_FIXED | ENGINE_NO_VERTEX_SHADERS;     // no shaders, pure

// Short names for the usage bits. The tests compare a buffer's whole usage word with them for
// equality, so an extra bit fails a test just as a missing one does.
constexpr DWORD WO = D3DUSAGE_WRITEONLY;
constexpr DWORD DYN_WO = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
constexpr DWORD SWP = D3DUSAGE_SOFTWAREPROCESSING;

// One shape for both kinds of buffer, so vertex and index buffers can be checked in the same way.
// The two Desc overloads fill it by position, so the order of the fields must match their return
// lines.
struct SBufferDesc {
  UINT m_Size = 0;
  DWORD m_Usage = 0;
  DWORD m_Fvf = 0;                      // vertex buffers
  D3DFORMAT m_Format = D3DFMT_UNKNOWN;  // index buffers
  D3DPOOL m_Pool = D3DPOOL_SCRATCH;
};

SBufferDesc Desc(IDirect3DVertexBuffer8* buffer) {
  // Zeroed first because EXPECT_EQ lets the function go on after a failed GetDesc: the caller then
  // sees size 0 and no flags instead of stack garbage.
  D3DVERTEXBUFFER_DESC d{};
  EXPECT_EQ(buffer->GetDesc(&d), D3D_OK);
  return {d.Size, d.Usage, d.FVF, d.Format, d.Pool};
}
SBufferDesc Desc(IDirect3DIndexBuffer8* buffer) {
  D3DINDEXBUFFER_DESC d{};
  EXPECT_EQ(buffer->GetDesc(&d), D3D_OK);
  // An index buffer has no vertex format, so the third field is a fixed 0.
  return {d.Size, d.Usage, 0, d.Format, d.Pool};
}

// Copies a whole buffer out as elements of T: the size comes from Desc, and a lock of offset 0 and
// size 0 covers everything. 1560 bytes read as WORD give 780 elements; a remainder smaller than
// one T is dropped. The static buffers are write-only by usage, so this relies on the software
// device giving readable memory under the lock.
template <typename T, typename B>
std::vector<T> Contents(B* buffer) {
  const UINT size = Desc(buffer).m_Size;
  std::vector<T> out(size / sizeof(T));
  BYTE* data = nullptr;
  EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
  // After a failed lock the pointer stays null and the result stays all zeros, so the test reports
  // the failure and does not crash.
  if (data) std::memcpy(out.data(), data, out.size() * sizeof(T));
  buffer->Unlock();
  return out;
}

// The test meshes' point i: position (i + 1, 10 + i, -i), normal (0, 1, i / 2),
// texture coordinates (i / 8, 1 - i / 8).
SMeshVertex PointVertex(int i) {
  // Point 2, for example, is (3, 12, -2) with normal (0, 1, 1) and coordinates (0.25, 0.75). The
  // factors are powers of two, so the values used here are exact as floats and can be compared bit
  // by bit. x is at least 1, so no point can be mistaken for a vertex of zeros.
  const float f = static_cast<float>(i);
  return {f + 1.0f, 10.0f + f, -f, 0.0f, 1.0f, f * 0.5f, f * 0.125f, 1.0f - f * 0.125f};
}
// What the buffers must hold for a vertex number that no face uses. No generated point equals it.
const SMeshVertex ZERO_VERTEX{};

// Compares the bytes, not the values: 0 and -0 count as different. That matters for point 0, whose
// z is -0 because it is computed as -f; both the mesh and the expectation get it from PointVertex.
// The eight floats fill the 32 bytes without padding.
void ExpectVertex(const SMeshVertex& got, const SMeshVertex& want, const std::string& where) {
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
      << where << ": (" << got.x << ", " << got.y << ", " << got.z << " / " << got.nx << ", " << got.ny << ", "
      << got.nz << " / " << got.u << ", " << got.v << ") instead of (" << want.x << ", " << want.y << ", " << want.z
      << " / " << want.nx << ", " << want.ny << ", " << want.nz << " / " << want.u << ", " << want.v << ")";
}

using Face = std::array<WORD, 3>;

// A mesh's first index, first vertex and running vertex position in the static buffers.
void ExpectStarts(const CMesh* mesh, int index, int vertex, int third) {
  // The first number counts indices, the other two count vertices. They agree for an ordinary
  // mesh, but a dynamic one has vertex start 0 while the running position goes on, as in (6, 0, 4)
  // for the print batch. A mesh that was left out has -1 in all three.
  EXPECT_EQ(mesh->m_StaticIndexStart, index) << mesh->m_Name;
  EXPECT_EQ(mesh->m_StaticVertexStart, vertex) << mesh->m_Name;
  EXPECT_EQ(mesh->m_StaticThirdStart, third) << mesh->m_Name;
}

// Gives each test a real device, an initialised shader table and an empty mesh list, but no engine
// buffers. A test adds its meshes, picks a path through g_EngineFlags and then calls Create,
// because the buffers are sized from the list and the flags at that moment.
class CDeviceBuffersTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    // The buffers recompile the compiled shaders ("Default"), whose passes
    // take generated vertex shaders on the vertex-shader path.
    PlaceReferenceVertexShader();
    // Counted before the display exists, so TearDown demands that the device goes away as well as
    // every buffer made on it.
    m_LiveBefore = PlatD3DLiveObjects();
    g_Display = new CDispX8(0);
    CaptureStdout();
    // The status is kept and checked only after the capture is closed. An ASSERT that returned in
    // between would leave stdout captured, and Google Test allows only one capture at a time.
    const int status = g_Display->CreateDevice(320, 240, 32, WINDOWED, 0, 0, -1);
    GetCapturedStdout();
    ASSERT_EQ(status, DISPSTATUS_OK);
    g_EngineFlags = ENGINE_NO_VERTEX_SHADERS;  // the shader table alone, without the reference shader
    InitShaders();
    // The list needs a head before AddMesh can append to it. The head brings no vertices or
    // indices of its own, so the first mesh added starts at 0 in both buffers.
    g_MeshList = new CMesh(k_MeshListHeadName, nullptr);
    // Sizes the packet pair of the software path: 64 packets take 64 x 168 = 10752 bytes of
    // vertices and 64 x 6 = 384 bytes of indices.
    g_PacketSize = 64;
    // The starting path for a test that does not choose one. It has to come after InitShaders,
    // which runs under different flags.
    g_EngineFlags = PATH_HW_SHADERS;
  }
  // Runs from the dependent to the owner: buffers first, while their device still exists, then the
  // meshes, then the display, and only then the count of live objects. A test may have released
  // its buffers already; a second release finds null pointers and does nothing to them.
  void TearDown() override {
    CaptureStdout();
    ReleaseDeviceBuffers();
    GetCapturedStdout();
    while (g_MeshList && g_MeshList->next) delete g_MeshList->next;
    // The head goes last, since the loop above reaches the other meshes through it. That loop ends
    // only because deleting a mesh takes it off the list.
    delete g_MeshList;
    g_MeshList = nullptr;
    delete g_Display;
    delete g_MainIni;
    g_MainIni = nullptr;
    // These are globals, so what one test chose would otherwise carry over into the next one in
    // the same process.
    g_EngineFlags = 0;
    g_PacketSize = 0;
    EXPECT_EQ(PlatD3DLiveObjects(), m_LiveBefore) << "device objects left alive";
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }

  // A sized mesh with the fixture's points, appended to the list.
  static CMesh* AddMesh(const char* name, int points, const std::vector<Face>& faces) {
    // Builds a mesh without ghost vertices, so vertex numbers and point numbers are the same.
    // Tests that need ghosts, strips or a dynamic mesh change the returned mesh before Create. The
    // list keeps the mesh and TearDown deletes it; the caller must not.
    CMesh* mesh = new CMesh(name, points, static_cast<int>(faces.size()));
    for (int i = 0; i < points; ++i) {
      const SMeshVertex v = PointVertex(i);
      mesh->m_Points[i][0] = v.x;
      mesh->m_Points[i][1] = v.y;
      mesh->m_Points[i][2] = v.z;
      mesh->Normal(static_cast<DWORD>(i))[0] = v.nx;
      mesh->Normal(static_cast<DWORD>(i))[1] = v.ny;
      mesh->Normal(static_cast<DWORD>(i))[2] = v.nz;
      mesh->m_TexCoords[i][0] = v.u;
      mesh->m_TexCoords[i][1] = v.v;
    }
    for (std::size_t f = 0; f < faces.size(); ++f)
      for (int c = 0; c < 3; ++c) {
        mesh->m_Faces[f].m_Vertices[c] = faces[f][c];
        mesh->m_Faces[f].m_Points[c] = faces[f][c];
      }
    // The place in the list decides the place in the static buffers, so the order of the AddMesh
    // calls is part of what the start positions check.
    mesh->AppendTo(g_MeshList);
    return mesh;
  }
  // Faces (i, i + 1, i + 2): every vertex used, first uses in order.
  static std::vector<Face> Fan(int points) {
    // n points give n - 2 faces, so 5000 points give 4998 faces and 14994 indices; fewer than 3
    // points give none. Since first uses come in ascending order, welding leaves the numbering as
    // it was and vertex i of the mesh is still PointVertex(i) in the buffer.
    std::vector<Face> faces;
    for (int i = 0; i + 2 < points; ++i)
      faces.push_back({static_cast<WORD>(i), static_cast<WORD>(i + 1), static_cast<WORD>(i + 2)});
    return faces;
  }
  // The engine's three built-in meshes: a quad, and the 2D batch's two dynamic ones.
  static void AddBuiltInMeshes() {
    CMesh* quad = AddMesh("DefaultQuad", 4, {{0, 2, 1}, {1, 2, 3}});
    const float positions[4][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
      // AddMesh has filled in the generated points; the quad needs its real corners instead,
      // because the contents of its four vertices are checked one by one.
      std::memcpy(quad->m_Points[i], positions[i], sizeof positions[i]);
      std::memcpy(quad->m_TexCoords[i], uv[i], sizeof uv[i]);
      const float normal[3] = {0, 0, -1};
      std::memcpy(quad->Normal(static_cast<DWORD>(i)), normal, sizeof normal);
    }
    std::vector<Face> print;
    // 120 quads of 4 vertices and 2 faces: 480 vertices, 240 faces and 720 indices. The last quad
    // starts at 476, so its final face is (477, 478, 479), which is why 479 is the last index
    // expected of this batch.
    for (int q = 0; q < 120; ++q) {
      const WORD b = static_cast<WORD>(4 * q);
      print.push_back({b, static_cast<WORD>(b + 2), static_cast<WORD>(b + 1)});
      print.push_back({static_cast<WORD>(b + 1), static_cast<WORD>(b + 2), static_cast<WORD>(b + 3)});
    }
    AddMesh("PrintBuffer", 480, print)->m_Dynamic = 1;
    std::vector<Face> rounded;
    for (int k = 0; k < 9; ++k) {
      // Top left corner of cell k in a grid of 4 x 4 vertices with 3 x 3 cells. The row counts by
      // 4 and the column by 1, so k = 3 gives 4, not 3: the last vertex of a row starts no cell. k
      // = 8 gives 10 and the final face (11, 14, 15). In all 18 faces, 54 indices.
      const WORD b = static_cast<WORD>(k % 3 + 4 * (k / 3));
      rounded.push_back({b, static_cast<WORD>(b + 4), static_cast<WORD>(b + 1)});
      rounded.push_back({static_cast<WORD>(b + 1), static_cast<WORD>(b + 4), static_cast<WORD>(b + 5)});
    }
    AddMesh("RoundedRect", 16, rounded)->m_Dynamic = 1;
  }
  static bool Create(int withStatic, std::string* log) {
    // The log is handed back on failure as well as on success, since the failure tests read it.
    // Printing an assertion inside the capture would mix it into the log.
    CaptureStdout();
    const bool ok = CreateDeviceBuffers(withStatic);
    *log = GetCapturedStdout();
    return ok;
  }

  int m_LiveBefore = 0;
};

// A packet is one triangle of three separate vertices. Each vertex takes 16 bytes of position with
// rhw, 4 + 4 of colours and 4 x 8 of texture coordinates, 56 in all, so a packet needs 3 x 56 =
// 168 bytes and 3 x 2 = 6 bytes of indices. The largest case has 49152 vertices, still within
// 16-bit indices.
TEST_F(CDeviceBuffersTest, PacketBuffersFollowThePacketSizeAndDoNotClip) {
  struct SCase {
    int m_PacketSize;
    const char* m_Ini;
    DWORD m_FlagsBefore;
    UINT m_VertexBytes, m_IndexBytes;
    DWORD m_Usage;
    bool m_DoNotClip;
  } const cases[] = {
      {1, "", 0, 168, 6, DYN_WO, false},
      {64, "[3dEngine]\nDoNotClip = 1\n", 0, 10752, 384, DYN_WO | D3DUSAGE_DONOTCLIP, true},
      {16384, "[3dEngine]\nDoNotClip = 0\n", ENGINE_DO_NOT_CLIP, 2752512, 98304, DYN_WO, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "PacketSize " << c.m_PacketSize << ", ini \"" << c.m_Ini << "\"");
    WriteFile("Orvale.Ini", c.m_Ini);
    delete g_MainIni;
    g_MainIni = new CKelIni("Orvale.Ini");
    g_PacketSize = c.m_PacketSize;
    // The last case starts with the flag already set and an ini that says 0, which shows that the
    // setting clears the flag as well as sets it.
    g_EngineFlags = PATH_SOFTWARE | c.m_FlagsBefore;
    std::string log;
    ASSERT_TRUE(Create(1, &log)) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ((g_EngineFlags & ENGINE_DO_NOT_CLIP) != 0, c.m_DoNotClip);
    ASSERT_NE(g_PacketVertices, nullptr);
    ASSERT_NE(g_PacketIndices, nullptr);
    const SBufferDesc v = Desc(g_PacketVertices);
    EXPECT_EQ(v.m_Size, c.m_VertexBytes);
    EXPECT_EQ(v.m_Usage, c.m_Usage);
    EXPECT_EQ(v.m_Fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX4));
    EXPECT_EQ(v.m_Pool, D3DPOOL_DEFAULT);
    const SBufferDesc i = Desc(g_PacketIndices);
    EXPECT_EQ(i.m_Size, c.m_IndexBytes);
    EXPECT_EQ(i.m_Usage, c.m_Usage);
    EXPECT_EQ(i.m_Format, D3DFMT_INDEX16);
    EXPECT_EQ(i.m_Pool, D3DPOOL_DEFAULT);
    // The software path has neither the 2D batch's buffer nor static ones.
    EXPECT_EQ(g_VertexPrint, nullptr);
    EXPECT_EQ(g_Vertex3D, nullptr);
    EXPECT_EQ(g_DynamicVertex3D, nullptr);
    // On this path the call succeeds without making anything, so a caller can ask for static
    // buffers without knowing the path.
    EXPECT_TRUE(CreateStaticMeshBuffers());
    EXPECT_EQ(g_DynamicVertex3D, nullptr);
    EXPECT_EQ(ReleaseDeviceBuffers(), 1);
    EXPECT_EQ(g_PacketVertices, nullptr);
    EXPECT_EQ(g_PacketIndices, nullptr);
  }
}

// Follows one quad and two dynamic meshes through the whole layout: counts, buffer sizes, start
// positions, then the bytes. Dynamic meshes put their indices into the static index buffer but no
// vertices into the static vertex buffer.
TEST_F(CDeviceBuffersTest, TheBuiltInMeshesAloneFillTheStaticBuffers) {
  AddBuiltInMeshes();
  CMesh* quad = static_cast<CMesh*>(g_MeshList->next);
  CMesh* print = static_cast<CMesh*>(quad->next);
  CMesh* rounded = static_cast<CMesh*>(print->next);
  std::string log;
  ASSERT_TRUE(Create(1, &log)) << log;
  // The quad's 4 vertices; 6 + 720 + 54 indices; the dynamic meshes' points do not count.
  EXPECT_EQ(log, "\tMeshes => NbVertex: 4; NbIndex: 780 (Old NbP:4; loss: 0%)\n");
  ASSERT_NE(g_VertexPrint, nullptr);
  // Room for the 480 vertices of the print batch at 32 bytes each.
  EXPECT_EQ(Desc(g_VertexPrint).m_Size, 15360u);
  ASSERT_NE(g_Vertex3D, nullptr);
  ASSERT_NE(g_PplStream, nullptr);
  ASSERT_NE(g_Index3D, nullptr);
  EXPECT_EQ(Desc(g_Vertex3D).m_Size, 4u * 32);
  EXPECT_EQ(Desc(g_PplStream).m_Size, 4u * 36);
  EXPECT_EQ(Desc(g_Index3D).m_Size, 780u * 2);
  EXPECT_EQ(Desc(g_DynamicVertex3D).m_Size, 21312u);
  EXPECT_EQ(Desc(g_DynamicIndex3D).m_Size, 2000u);

  ExpectStarts(g_MeshList, 0, 0, 0);
  ExpectStarts(quad, 0, 0, 0);
  // The quad's 6 indices come before it, and its own 720 put the next mesh at 726. The running
  // position stays at 4 for both, since neither adds vertices.
  ExpectStarts(print, 6, 0, 4);  // a dynamic mesh's first vertex is 0
  ExpectStarts(rounded, 726, 0, 4);
  // Making the buffers sets the vertex count of a dynamic mesh to 0 but leaves its faces alone, so
  // its 240 faces can still be drawn from the index buffer.
  EXPECT_EQ(print->m_NumVertices, 0u);
  EXPECT_EQ(print->m_NumFaces, 240u);

  const std::vector<WORD> indices = Contents<WORD>(g_Index3D);
  ASSERT_EQ(indices.size(), 780u);
  // The quad's faces (0, 2, 1) (1, 2, 3) in first-use order: 0 1 2, 2 1 3.
  EXPECT_EQ(std::vector<WORD>(indices.begin(), indices.begin() + 6), (std::vector<WORD>{0, 1, 2, 2, 1, 3}));
  // The batch meshes keep their own numbers, for VertexPrint.
  EXPECT_EQ(std::vector<WORD>(indices.begin() + 6, indices.begin() + 12), (std::vector<WORD>{0, 2, 1, 1, 2, 3}));
  EXPECT_EQ(indices[6 + 719], 479);
  EXPECT_EQ(std::vector<WORD>(indices.begin() + 726, indices.begin() + 732), (std::vector<WORD>{0, 4, 1, 1, 4, 5}));
  EXPECT_EQ(indices[779], 15);
  // The vertices have to be moved by the same renumbering as the indices. Points 1 and 2 change
  // places here, so a buffer written in the mesh's own order would show at the second vertex.
  const std::vector<SMeshVertex> vertices = Contents<SMeshVertex>(g_Vertex3D);
  ASSERT_EQ(vertices.size(), 4u);
  ExpectVertex(vertices[0], {-1, 1, 0, 0, 0, -1, 0, 0}, "new 0 = point 0");
  ExpectVertex(vertices[1], {-1, -1, 0, 0, 0, -1, 0, 1}, "new 1 = point 2");
  ExpectVertex(vertices[2], {1, 1, 0, 0, 0, -1, 1, 0}, "new 2 = point 1");
  ExpectVertex(vertices[3], {1, -1, 0, 0, 0, -1, 1, 1}, "new 3 = point 3");
}

// The static buffers hang on the vertex count, not on the index count: in the second round 6
// indices are counted and logged, but with 0 vertices no index buffer is made either. That still
// counts as success, and VertexPrint and the dynamic pair exist all the same.
TEST_F(CDeviceBuffersTest, WithoutVerticesOnlyTheDynamicPairIsMade) {
  for (bool withBatchMesh : {false, true}) {
    SCOPED_TRACE(withBatchMesh ? "a dynamic mesh alone" : "the list head alone");
    if (withBatchMesh) AddMesh("PrintBuffer", 8, {{0, 2, 1}, {1, 2, 3}})->m_Dynamic = 1;
    std::string log;
    ASSERT_TRUE(Create(1, &log)) << log;
    EXPECT_EQ(log, withBatchMesh ? "\tMeshes => NbVertex: 0; NbIndex: 6 (Old NbP:0; loss: 0%)\n"
                                 : "\tMeshes => NbVertex: 0; NbIndex: 0 (Old NbP:0; loss: 0%)\n");
    EXPECT_EQ(g_Vertex3D, nullptr);
    EXPECT_EQ(g_PplStream, nullptr);
    EXPECT_EQ(g_Index3D, nullptr);
    EXPECT_EQ(g_SwVertex3D, nullptr);
    EXPECT_EQ(g_SwIndex3D, nullptr);
    ASSERT_NE(g_DynamicVertex3D, nullptr);
    ASSERT_NE(g_DynamicIndex3D, nullptr);
    ASSERT_NE(g_VertexPrint, nullptr);
    // The next round expects null pointers, so the buffers of this one must be gone before it
    // starts.
    ReleaseDeviceBuffers();
  }
}

// Strips, faces with ghost vertices, a point cloud and a mesh whose faces are
// switched off, one after another: each welded from its own first vertex,
// numbers no face uses written as zeros.
TEST_F(CDeviceBuffersTest, VerticesAreWeldedInTheOrderOfFirstUse) {
  // Three vertices in front, so that the meshes under test start at something other than 0 and a
  // forgotten offset shows.
  AddMesh("Lead", 3, {{0, 1, 2}});
  CMesh* strips = AddMesh("Strips", 5, {{0, 1, 2}});  // the strips replace the faces
  // Once there are groups, their 3 + 2 = 5 indices are written and the 3 of the face are not. The
  // numbering runs on from one group to the next: 3 becomes 0, 1 becomes 1, and 4 in the second
  // group becomes 2 while 1 keeps its number.
  strips->m_Groups = new PrimitiveGroup[2];
  strips->m_NumGroups = 2;
  strips->m_Groups[0].numIndices = 3;
  strips->m_Groups[0].indices = new unsigned short[3]{3, 1, 3};
  strips->m_Groups[1].numIndices = 2;
  strips->m_Groups[1].indices = new unsigned short[2]{4, 1};
  // Vertices 4 and 5 are ghosts of points 1 and 2 with texture coordinates of their own.
  CMesh* ghosted = AddMesh("Ghosted", 4, {{5, 0, 4}});
  // Texture coordinates are kept per vertex, so they need six entries; positions, normals and
  // tangent frames are kept per point and stay at four. The first four are copied over from the
  // old array before it is deleted.
  float(*uv)[2] = new float[6][2]{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0.4f, 0.5f}, {0.6f, 0.7f}};
  std::memcpy(uv, ghosted->m_TexCoords, 4 * sizeof uv[0]);
  delete[] ghosted->m_TexCoords;
  ghosted->m_TexCoords = uv;
  // Entry k belongs to vertex m_NumPoints + k: with 4 points, vertex 4 stands for point 1 and
  // vertex 5 for point 2.
  ghosted->m_GhostMap = new WORD[2]{1, 2};
  ghosted->m_NumGhosts = 2;
  // Both counts must include the ghosts. This mesh then takes six places in the vertex buffer,
  // although its one face uses only three of them.
  ghosted->m_NumVertices = ghosted->m_BufferVertices = 6;
  ghosted->m_Frames = new STangentFrame[4]();
  // The tangent carries the point's number, so the frame found in the stream tells which point it
  // was copied from.
  for (int p = 0; p < 4; ++p) ghosted->m_Frames[p].m_Tangent[0] = 100.0f + static_cast<float>(p);
  CMesh* cloud = AddMesh("Cloud", 3, {});
  CMesh* extra = AddMesh("Extra", 3, {{2, 1, 0}});
  // With this set the face counts for no index: the total stays 3 + 5 + 3 = 11. The vertices are
  // then written in their own order and not in the face's order 2, 1, 0.
  extra->m_Extra = 1;

  std::string log;
  ASSERT_TRUE(Create(1, &log)) << log;
  // 3 + 5 + 6 + 3 + 3 vertices over 3 + 5 + 4 + 3 + 3 points: 20 x 100 / 18 - 100 = 11.
  EXPECT_EQ(log, "\tMeshes => NbVertex: 20; NbIndex: 11 (Old NbP:18; loss: 11%)\n");
  ExpectStarts(strips, 3, 3, 3);
  ExpectStarts(ghosted, 8, 8, 8);
  ExpectStarts(cloud, 11, 14, 14);
  ExpectStarts(extra, 11, 17, 17);
  // The face is hidden through m_NumFaces, while m_BufferFaces still remembers how many there are.
  EXPECT_EQ(extra->m_NumFaces, 0u);
  EXPECT_EQ(extra->m_BufferFaces, 1u);

  const std::vector<WORD> indices = Contents<WORD>(g_Index3D);
  // Strips 3 1 3 | 4 1 -> 0 1 0 2 1 from 3; faces 5 0 4 -> 0 1 2 from 8.
  EXPECT_EQ(indices, (std::vector<WORD>{0, 1, 2, 3, 4, 3, 5, 4, 8, 9, 10}));
  const std::vector<SMeshVertex> v = Contents<SMeshVertex>(g_Vertex3D);
  ASSERT_EQ(v.size(), 20u);
  for (int i = 0; i < 3; ++i) ExpectVertex(v[i], PointVertex(i), "Lead " + std::to_string(i));
  ExpectVertex(v[3], PointVertex(3), "Strips new 0 = 3");
  ExpectVertex(v[4], PointVertex(1), "Strips new 1 = 1");
  ExpectVertex(v[5], PointVertex(4), "Strips new 2 = 4");
  ExpectVertex(v[6], ZERO_VERTEX, "Strips new 3, unused");
  ExpectVertex(v[7], ZERO_VERTEX, "Strips new 4, unused");
  // A ghost takes position and normal from its point and only the texture coordinates from its own
  // entry, so the expected vertex is built from both.
  SMeshVertex ghost5 = PointVertex(2);
  ghost5.u = 0.6f;
  ghost5.v = 0.7f;
  ExpectVertex(v[8], ghost5, "Ghosted new 0 = vertex 5, point 2");
  ExpectVertex(v[9], PointVertex(0), "Ghosted new 1 = vertex 0");
  SMeshVertex ghost4 = PointVertex(1);
  ghost4.u = 0.4f;
  ghost4.v = 0.5f;
  ExpectVertex(v[10], ghost4, "Ghosted new 2 = vertex 4, point 1");
  for (int k = 11; k < 14; ++k) ExpectVertex(v[k], ZERO_VERTEX, "Ghosted unused " + std::to_string(k));
  for (int i = 0; i < 3; ++i) ExpectVertex(v[14 + i], PointVertex(i), "Cloud " + std::to_string(i));
  for (int i = 0; i < 3; ++i) ExpectVertex(v[17 + i], PointVertex(i), "Extra " + std::to_string(i));

  const std::vector<STangentFrame> frames = Contents<STangentFrame>(g_PplStream);
  ASSERT_EQ(frames.size(), 20u);
  // The frames go through the same renumbering as the vertices and then through the ghost map: new
  // 0 is vertex 5, which is point 2, hence 102.
  EXPECT_EQ(frames[8].m_Tangent[0], 102.0f);   // point 2
  EXPECT_EQ(frames[9].m_Tangent[0], 100.0f);   // point 0
  EXPECT_EQ(frames[10].m_Tangent[0], 101.0f);  // point 1
  EXPECT_EQ(frames[11].m_Tangent[0], 0.0f);
  // The stream has an entry for each static vertex, so a mesh without frames fills its share with
  // zeros and the two buffers stay in step.
  EXPECT_EQ(frames[3].m_Tangent[0], 0.0f);  // a mesh without frames
}

// A mesh's children, and theirs, come right after it, before the next mesh of the list.
TEST_F(CDeviceBuffersTest, ChildrenArePlacedRightAfterTheirMesh) {
  // Each mesh has a different number of vertices, so the starts give the order away: 3 for the
  // parent, then 4, 6 and 5 put the following meshes at 3, 7, 13 and 18. A child's own children
  // come before its sibling.
  CMesh* parent = AddMesh("Body", 3, {{0, 1, 2}});
  CMesh* after = AddMesh("Tail", 3, {{2, 1, 0}});
  CMesh* child = new CMesh("Wheel", 4, 1);
  CMesh* sibling = new CMesh("Door", 5, 1);
  CMesh* grandChild = new CMesh("Nut", 6, 1);
  sibling->AppendTo(child);
  child->m_Children = grandChild;
  parent->m_Children = child;
  std::string log;
  ASSERT_TRUE(Create(1, &log)) << log;
  EXPECT_EQ(log, "\tMeshes => NbVertex: 21; NbIndex: 15 (Old NbP:21; loss: 0%)\n");
  ExpectStarts(parent, 0, 0, 0);
  ExpectStarts(child, 3, 3, 3);
  ExpectStarts(grandChild, 6, 7, 7);
  ExpectStarts(sibling, 9, 13, 13);
  ExpectStarts(after, 12, 18, 18);
}

// 13 meshes of 5000 vertices reach vertex 65,000; the next 5000 would pass
// 65,536 and are left out whole; 536 more still fit, up to index 65,535.
TEST_F(CDeviceBuffersTest, AMeshThat16BitIndicesCannotReachIsLeftOut) {
  for (int m = 0; m < 13; ++m) AddMesh("Rock", 5000, Fan(5000));
  // This one would take vertices 65000 to 69999. Leaving it out uses up no room, so the next mesh
  // starts at the same 65000 and 536 vertices end exactly at 65535, the highest 16-bit index.
  CMesh* far = AddMesh("Far", 5000, Fan(5000));
  CMesh* last = AddMesh("Last", 536, Fan(536));
  std::string log;
  ASSERT_TRUE(Create(1, &log)) << log;
  EXPECT_EQ(log,
            "Warning: mesh Far left out of the static buffers (vertices 65000 to 69999 pass 16-bit indices)\n"
            "\tMeshes => NbVertex: 65536; NbIndex: 196524 (Old NbP:65536; loss: 0%)\n");
  ExpectStarts(far, -1, -1, -1);
  // Only the start positions mark a mesh as left out; its counts stay. Code that draws from the
  // static buffers has to look at the starts.
  EXPECT_EQ(far->m_NumVertices, 5000u);
  ExpectStarts(last, 13 * 14994, 65000, 65000);
  EXPECT_EQ(Desc(g_Vertex3D).m_Size, 65536u * 32);
  const std::vector<WORD> indices = Contents<WORD>(g_Index3D);
  ASSERT_EQ(indices.size(), 196524u);
  // Indices are stored from the start of the whole buffer, not from the mesh's first vertex. This
  // is why the limit applies to the position in the buffer and not to the size of one mesh.
  EXPECT_EQ(indices[13 * 14994], 65000);
  EXPECT_EQ(indices.back(), 65535);
  const std::vector<SMeshVertex> v = Contents<SMeshVertex>(g_Vertex3D);
  ExpectVertex(v[65535], PointVertex(535), "the last vertex");
}

// Every creation in its order fails once: its line, false, and nothing left alive after the release.
TEST_F(CDeviceBuffersTest, ACreationThatFailsIsLoggedAndReturnsFalse) {
  // A mesh with vertices is needed, or the static buffers would not be created and the later cases
  // would have nothing to fail. The path with software shaders is used because it makes all eight
  // of its buffers: VertexPrint, the main vertices, the tangent stream, the main indices, the
  // software pair and the dynamic pair.
  AddMesh("Lead", 3, {{0, 1, 2}});
  struct SCase {
    DWORD m_Flags;
    int m_Pass;
    const char* m_Line;
  } const cases[] = {
      {PATH_SW_SHADERS, 0, "Error: Can't create VertexPrint (D3DERR_OUTOFVIDEOMEMORY)\n"},
      {PATH_SW_SHADERS, 1, "Error: can't create Vertex3D Buffer ! (D3DERR_OUTOFVIDEOMEMORY)\n"},
      {PATH_SW_SHADERS, 2, "Error: can't create PplStream Buffer ! (D3DERR_OUTOFVIDEOMEMORY)\n"},
      {PATH_SW_SHADERS, 3, "Error: can't create Index3D Buffer !\n"},
      {PATH_SW_SHADERS, 4, "Error: can't create Vertex3D Buffer ! (D3DERR_OUTOFVIDEOMEMORY)\n"},
      {PATH_SW_SHADERS, 5, "Error: can't create Index3D Buffer !\n"},
      {PATH_SW_SHADERS, 6, "Error: can't create Dynamic Vertex3D Buffer ! (D3DERR_OUTOFVIDEOMEMORY)\n"},
      {PATH_SW_SHADERS, 7, "Error: can't create Dynamic Index3D Buffer !\n"},
      {PATH_SOFTWARE, 0, "Error: can't create Vertex Buffer for 3dEngine ! (D3DERR_OUTOFVIDEOMEMORY)\n"},
      {PATH_SOFTWARE, 1, "Error: can't create Index Buffer for 3dEngine !\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.m_Flags << ", creation " << c.m_Pass);
    g_EngineFlags = c.m_Flags;
    PlatD3DTestHooks().m_FailBuffers = 1;
    // This many creations succeed before one fails. The main and the software vertex buffer print
    // the same line, so only this number tells cases 1 and 4 apart.
    PlatD3DTestHooks().m_PassBuffers = c.m_Pass;
    PlatD3DTestHooks().m_FailResult = D3DERR_OUTOFVIDEOMEMORY;
    std::string log;
    EXPECT_FALSE(Create(1, &log));
    // Must hold before the line below: with a shorter log the unsigned subtraction would wrap
    // round and substr would throw.
    ASSERT_GE(log.size(), std::strlen(c.m_Line)) << log;
    EXPECT_EQ(log.substr(log.size() - std::strlen(c.m_Line)), c.m_Line);
    // The hook has counted down, so the failure really took place and none is left over for the
    // next round.
    EXPECT_EQ(PlatD3DTestHooks().m_FailBuffers, 0);
    CaptureStdout();
    // What was made before the failure stays in the globals, so the caller has to release after a
    // false return. The release must cope with a half-made set and print no warning.
    ReleaseDeviceBuffers();
    EXPECT_EQ(GetCapturedStdout(), "");
    // Only the device and what it holds itself remain.
    EXPECT_EQ(g_PacketVertices, nullptr);
    EXPECT_EQ(g_VertexPrint, nullptr);
    EXPECT_EQ(g_SwVertex3D, nullptr);
  }
}

// A static buffer that cannot be locked ends the process at once with -1.
TEST_F(CDeviceBuffersTest, ALockThatFailsEndsTheProcess) {
  // The static buffers are locked in the order vertices, tangent stream, indices, and the loop
  // makes each of these locks fail in turn.
  AddMesh("Lead", 3, {{0, 1, 2}});
  const char* const lines[] = {"Error: can't lock Vertex Buffer !!! (D3DERR_INVALIDCALL)\n",
                               "Error: can't lock PplStream Buffer !!! (D3DERR_INVALIDCALL)\n",
                               "Error: can't lock Index Buffer !!! (D3DERR_INVALIDCALL)\n"};
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(lines[which]);
    const std::string logName = m_WorkDir + "/lock" + std::to_string(which) + ".log";
    // Runs in a process of its own, since the call does not return. An exit status keeps only the
    // low 8 bits, so -1 arrives as 255.
    const int code = RunWithFailingLock(logName, which, [] { CreateDeviceBuffers(1); });
    EXPECT_EQ(code, 255);
    const std::string log = ReadFile(logName);
    // The mesh line comes first because counting is done before a buffer is locked.
    EXPECT_EQ(log, std::string("\tMeshes => NbVertex: 3; NbIndex: 3 (Old NbP:3; loss: 0%)\n") + lines[which]);
  }
}

// A buffer whose release reports a fault, with the order releases come in.
template <typename Interface, typename DescType>
class CFaultyBuffer : public Interface {
 public:
  // Both pointers are borrowed. Several buffers write to the same list, so it must outlive them.
  CFaultyBuffer(std::vector<std::string>* order, const char* name) : m_Order(order), m_Name(name) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override {
    // Only records the call and deletes nothing, so the object can live on the stack.
    m_Order->push_back(m_Name);
    // Release normally returns the remaining count. An error code in its place is what the engine
    // recognises as a bad release and names in its warning.
    return static_cast<ULONG>(D3DERR_INVALIDCALL);
  }
  HRESULT GetDevice(IDirect3DDevice8**) override { return D3DERR_INVALIDCALL; }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT, UINT, BYTE**, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT Unlock() override {
    ++m_Unlocks;
    return D3D_OK;
  }
  HRESULT GetDesc(DescType*) override { return D3DERR_INVALIDCALL; }
  ~CFaultyBuffer() override = default;

  int m_Unlocks = 0;

 private:
  std::vector<std::string>* m_Order;
  const char* m_Name;
};
using CFaultyVertices = CFaultyBuffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>;
using CFaultyIndices = CFaultyBuffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>;

// SetUp makes no engine buffers, so the globals can be pointed at these objects without losing a
// real one. Despite ten faults the release goes through to the end and still returns 1.
TEST_F(CDeviceBuffersTest, BadReleasesAreWarnedInTheReleaseOrder) {
  std::vector<std::string> order;
  CFaultyVertices packetVertices(&order, "packet vertices"), print(&order, "VertexPrint"), ppl(&order, "PplStream"),
      vertex3D(&order, "Vertex3D"), swVertex3D(&order, "software Vertex3D"), dynVertex3D(&order, "dynamic Vertex3D");
  CFaultyIndices packetIndices(&order, "packet indices"), index3D(&order, "Index3D"),
      swIndex3D(&order, "software Index3D"), dynIndex3D(&order, "dynamic Index3D");
  g_PacketVertices = &packetVertices;
  g_PacketIndices = &packetIndices;
  g_VertexPrint = &print;
  BYTE locked = 0;
  // A non-null write pointer is the sign that VertexPrint is locked. The release must unlock it
  // once and clear the pointer, which would otherwise lead into a buffer that is gone.
  g_VertexPrintWrite = &locked;  // the 2D batch holds it locked
  g_PplStream = &ppl;
  g_Vertex3D = &vertex3D;
  g_Index3D = &index3D;
  g_SwVertex3D = &swVertex3D;
  g_SwIndex3D = &swIndex3D;
  g_DynamicVertex3D = &dynVertex3D;
  g_DynamicIndex3D = &dynIndex3D;
  CaptureStdout();
  EXPECT_EQ(ReleaseDeviceBuffers(), 1);
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(order, (std::vector<std::string>{"packet vertices", "packet indices", "VertexPrint", "PplStream",
                                             "Vertex3D", "Index3D", "software Vertex3D", "software Index3D",
                                             "dynamic Vertex3D", "dynamic Index3D"}));
  EXPECT_EQ(print.m_Unlocks, 1);
  EXPECT_EQ(g_VertexPrintWrite, nullptr);
  // The pointers must be cleared even when the release reports a fault. Here that is vital:
  // TearDown releases again, after these stack objects have ended.
  for (IUnknown* left :
       {static_cast<IUnknown*>(g_PacketVertices), static_cast<IUnknown*>(g_PacketIndices),
        static_cast<IUnknown*>(g_VertexPrint), static_cast<IUnknown*>(g_PplStream), static_cast<IUnknown*>(g_Vertex3D),
        static_cast<IUnknown*>(g_Index3D), static_cast<IUnknown*>(g_SwVertex3D), static_cast<IUnknown*>(g_SwIndex3D),
        static_cast<IUnknown*>(g_DynamicVertex3D), static_cast<IUnknown*>(g_DynamicIndex3D)})
    EXPECT_EQ(left, nullptr);
  // Ten warnings naming the fault and the engine's source, one line each.
  const std::string prefix = "Warning: bad release (D3DERR_INVALIDCALL, on file Mot3dInit, line ";
  std::size_t at = 0;
  int warnings = 0;
  while ((at = log.find(prefix, at)) != std::string::npos) {
    ++warnings;
    // Moves past the prefix to the line number that atoi reads next; without it the search would
    // find the same warning for ever.
    at += prefix.size();
    EXPECT_GT(std::atoi(log.c_str() + at), 0);
  }
  EXPECT_EQ(warnings, 10) << log;
}

// The state blocks belong to the shaders, yet releasing the static buffers deletes them too. No
// static buffer has been made here, so this shows that the deletion does not depend on one.
TEST_F(CDeviceBuffersTest, TheStaticReleaseDeletesEveryStageStateBlock) {
  IDirect3DDevice8* device = g_Display->m_Device;
  // Between begin and end the render state is recorded and not applied. The block gets one state
  // and the token that EndStateBlock returns names it.
  auto record = [&] {
    DWORD token = NO_STATE_BLOCK;
    device->BeginStateBlock();
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->EndStateBlock(&token);
    return token;
  };
  SShader* shader = &g_Shaders[7];
  InitShader(shader);
  // Borrows entries of the global stage table. Two stages show that the release walks through the
  // shader's stages and does not stop at the first.
  shader->m_Stages = &g_ShaderStages[20];
  shader->m_NumStages = 2;
  for (int s = 0; s < 2; ++s) InitShaderStage(&shader->m_Stages[s]);
  const DWORD first = record(), second = record();
  shader->m_Stages[0].m_StateBlock = first;
  shader->m_Stages[1].m_StateBlock = second;
  EXPECT_EQ(ReleaseStaticMeshBuffers(), 1);
  EXPECT_EQ(shader->m_Stages[0].m_StateBlock, NO_STATE_BLOCK);
  EXPECT_EQ(shader->m_Stages[1].m_StateBlock, NO_STATE_BLOCK);
  // Deleted on the device: applying them fails.
  EXPECT_EQ(device->ApplyStateBlock(first), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->ApplyStateBlock(second), D3DERR_INVALIDCALL);
  // Takes the borrowed stages away again before TearDown runs its own release over the shader
  // table.
  shader->m_Stages = nullptr;
  shader->m_NumStages = 0;
}

// A land piece keeps its shader's block under the depth-write variant it has
// and compiles the other; releasing deletes both.
TEST_F(CDeviceBuffersTest, LandPiecesKeepBothDepthWriteVariants) {
  IDirect3DDevice8* device = g_Display->m_Device;
  SShader* shader = &g_Shaders[9];
  InitShader(shader);
  shader->m_Stages = &g_ShaderStages[30];
  shader->m_NumStages = 1;
  InitShaderStage(shader->m_Stages);
  DWORD token = NO_STATE_BLOCK;
  // Nothing is recorded, as only the token's way from the shader to the piece is followed.
  device->BeginStateBlock();
  device->EndStateBlock(&token);
  shader->m_Stages[0].m_StateBlock = token;
  SLandPiece piece;
  piece.m_Shader = shader;
  g_LandList = &piece;
  // The piece takes over the block the shader already has and files it under slot 0. The shader is
  // then switched to the other depth-write variant, which leaves SHADER_NO_DEPTH_WRITE set on it.
  RebuildLandStateBlocks();
  EXPECT_EQ(piece.m_StateBlocks[0], token);
  EXPECT_NE(shader->m_Flags & SHADER_NO_DEPTH_WRITE, 0u);
  ReleaseLandStateBlocks();
  EXPECT_EQ(piece.m_StateBlocks[0], NO_STATE_BLOCK);
  EXPECT_EQ(piece.m_StateBlocks[1], NO_STATE_BLOCK);
  // The stage must let go of its token too, or a later release would delete a block that the
  // piece's release has already deleted.
  EXPECT_EQ(shader->m_Stages[0].m_StateBlock, NO_STATE_BLOCK);
  EXPECT_EQ(device->ApplyStateBlock(token), D3DERR_INVALIDCALL);
  // The piece lives on the stack, so the global list must not point to it once the test returns.
  g_LandList = nullptr;
  shader->m_Stages = nullptr;
  shader->m_NumStages = 0;
}

TEST_F(CDeviceBuffersTest, VertexShadersGetTheirConstantsUnlessThereAreNone) {
  AddMesh("Lead", 3, {{0, 1, 2}});
  const float before[4] = {9, 9, 9, 9};
  for (DWORD flags : {PATH_HW_SHADERS, PATH_FIXED, PATH_SW_SHADERS, PATH_NO_SHADERS}) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
    // Written anew in each round: constants stay on the device, so the values of an earlier round
    // would otherwise hide whether this one wrote anything. The 9s surviving is the proof for the
    // path without shaders.
    g_Display->m_Device->SetVertexShaderConstant(0, before, 1);
    g_EngineFlags = flags;
    std::string log;
    ASSERT_TRUE(Create(1, &log)) << log;
    float c[4] = {};
    ASSERT_EQ(g_Display->m_Device->GetVertexShaderConstant(0, c, 1), D3D_OK);
    const std::vector<float> want = (flags & ENGINE_NO_VERTEX_SHADERS) ? std::vector<float>{9, 9, 9, 9}
                                                                       : std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f};
    EXPECT_EQ(std::vector<float>(c, c + 4), want);
    ReleaseDeviceBuffers();
  }
}

// Each hardware path's buffers: which exist, with what usage and format; the
// main pair whenever there are static buffers at all, and the software pair
// holding the same bytes.
TEST_F(CDeviceBuffersTest, EachPathMakesItsBuffers) {
  // The built-in meshes give 4 vertices and 780 indices, the five-point mesh adds 5 and 3 x 3 = 9:
  // 9 vertices and 789 indices on each path. Only the usage, the format and the software pair
  // differ.
  AddBuiltInMeshes();
  AddMesh("Lead", 5, Fan(5));
  constexpr DWORD MESH = FVF_MESH_VERTEX;
  struct SCase {
    DWORD m_Flags;
    DWORD m_PrintFvf;
    DWORD m_MainUsage, m_MainFvf;
    DWORD m_PplUsage;
    bool m_SoftwarePair;
    DWORD m_SwUsage, m_SwFvf;
  } const cases[] = {
      {PATH_HW_SHADERS, 0, WO, 0, WO, false, 0, 0},
      {PATH_FIXED, MESH, WO, MESH, WO, true, WO, 0},
      {PATH_SW_SHADERS, MESH, WO, MESH, WO | SWP, true, WO | SWP, 0},
      {PATH_NO_SHADERS, MESH, WO, MESH, WO, false, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.m_Flags);
    g_EngineFlags = c.m_Flags;
    std::string log;
    ASSERT_TRUE(Create(1, &log)) << log;
    EXPECT_EQ(log, "\tMeshes => NbVertex: 9; NbIndex: 789 (Old NbP:9; loss: 0%)\n");
    const SBufferDesc print = Desc(g_VertexPrint);
    EXPECT_EQ(print.m_Usage, DYN_WO);
    EXPECT_EQ(print.m_Fvf, c.m_PrintFvf);
    EXPECT_EQ(print.m_Pool, D3DPOOL_DEFAULT);
    ASSERT_NE(g_Vertex3D, nullptr);
    ASSERT_NE(g_Index3D, nullptr);
    const SBufferDesc main = Desc(g_Vertex3D), mainIndices = Desc(g_Index3D), ppl = Desc(g_PplStream);
    EXPECT_EQ(main.m_Size, 9u * 32);
    EXPECT_EQ(main.m_Usage, c.m_MainUsage);
    EXPECT_EQ(main.m_Fvf, c.m_MainFvf);
    EXPECT_EQ(main.m_Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(mainIndices.m_Size, 789u * 2);
    EXPECT_EQ(mainIndices.m_Usage, c.m_MainUsage);
    EXPECT_EQ(mainIndices.m_Format, D3DFMT_INDEX16);
    EXPECT_EQ(mainIndices.m_Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(ppl.m_Size, 9u * 36);
    EXPECT_EQ(ppl.m_Usage, c.m_PplUsage);
    EXPECT_EQ(ppl.m_Fvf, 0u);
    EXPECT_EQ(ppl.m_Pool, D3DPOOL_DEFAULT);
    const SBufferDesc dyn = Desc(g_DynamicVertex3D), dynIndices = Desc(g_DynamicIndex3D);
    EXPECT_EQ(dyn.m_Usage, WO);
    // The dynamic vertices share the format of VertexPrint on each path, though not its dynamic
    // usage.
    EXPECT_EQ(dyn.m_Fvf, c.m_PrintFvf);
    EXPECT_EQ(dynIndices.m_Usage, WO);
    EXPECT_EQ(dynIndices.m_Format, D3DFMT_INDEX16);
    ASSERT_EQ(g_SwVertex3D != nullptr, c.m_SoftwarePair);
    ASSERT_EQ(g_SwIndex3D != nullptr, c.m_SoftwarePair);
    if (c.m_SoftwarePair) {
      const SBufferDesc sw = Desc(g_SwVertex3D), swIndices = Desc(g_SwIndex3D);
      EXPECT_EQ(sw.m_Size, main.m_Size);
      EXPECT_EQ(sw.m_Usage, c.m_SwUsage);
      EXPECT_EQ(sw.m_Fvf, c.m_SwFvf);
      EXPECT_EQ(sw.m_Pool, D3DPOOL_DEFAULT);
      EXPECT_EQ(swIndices.m_Usage, c.m_SwUsage);
      EXPECT_EQ(swIndices.m_Format, D3DFMT_INDEX16);
      // The start positions kept in a mesh serve both pairs, so the two must agree byte for byte.
      EXPECT_EQ(Contents<BYTE>(g_SwVertex3D), Contents<BYTE>(g_Vertex3D));
      EXPECT_EQ(Contents<BYTE>(g_SwIndex3D), Contents<BYTE>(g_Index3D));
    }
    ReleaseDeviceBuffers();
  }
}

// A display change releases everything and makes it again: the same bytes.
TEST_F(CDeviceBuffersTest, RemakingTheBuffersGivesTheSameContents) {
  // The first creation changes the meshes themselves, such as the vertex count of the dynamic
  // ones. Equal bytes the second time show that the layout does not build on what the first pass
  // left behind.
  AddBuiltInMeshes();
  AddMesh("Lead", 7, Fan(7));
  std::string log;
  ASSERT_TRUE(Create(1, &log)) << log;
  const std::vector<BYTE> vertices = Contents<BYTE>(g_Vertex3D), indices = Contents<BYTE>(g_Index3D);
  ReleaseDeviceBuffers();
  EXPECT_EQ(g_Vertex3D, nullptr);
  ASSERT_TRUE(Create(1, &log)) << log;
  EXPECT_EQ(Contents<BYTE>(g_Vertex3D), vertices);
  EXPECT_EQ(Contents<BYTE>(g_Index3D), indices);
  // Without the static part only VertexPrint is made.
  ReleaseDeviceBuffers();
  ASSERT_TRUE(Create(0, &log)) << log;
  // The mesh line belongs to the static part, so nothing is printed without it.
  EXPECT_EQ(log, "");
  EXPECT_NE(g_VertexPrint, nullptr);
  EXPECT_EQ(g_Vertex3D, nullptr);
  EXPECT_EQ(g_DynamicVertex3D, nullptr);
}

}  // namespace

// The real start-up, path by path: the engine flags it chooses and every
// buffer it makes, with the static ones the framework asks for next.
class CEngineBufferPathsTest : public CEngineWindowTest {
 protected:
};

// Each row is a full engine start from an ini file. The flags are the engine's own choice here, so
// this ties the settings to the paths that the tests above set by hand, and then checks the same
// buffers.
TEST_F(CEngineBufferPathsTest, EachPathOfTheSettingsMakesItsBuffers) {
  constexpr DWORD MESH = FVF_MESH_VERTEX;
  // Stands in the usage and format columns for a buffer that must not exist. It cannot be 0,
  // because 0 is a real expectation: the format of a buffer made for vertex shaders.
  constexpr DWORD NONE = 0xFFFFFFFFu;  // the buffer is not made
  struct SCase {
    const char* m_Name;
    const char* m_Display;  // [Display] lines
    const char* m_Engine;   // [3dEngine] lines
    bool m_RefShaders;      // the reference device reports vertex shaders 1.1
    DWORD m_Path;           // the vertex-processing bits
    DWORD m_PrintFvf;       // VertexPrint (NONE: the packet pair instead)
    DWORD m_MainUsage, m_MainFvf, m_PplUsage;
    DWORD m_SwUsage, m_SwFvf;  // the software-processing pair
  } const cases[] = {
      {"T&L 0", "", "T&L = 0\n", false, PATH_SOFTWARE, NONE, NONE, 0, 0, NONE, 0},
      {"T&L 1, software processing", "", "T&L = 1\nHwSupport = 0\n", false, PATH_SW_SHADERS, MESH, WO, MESH, WO | SWP,
       WO | SWP, 0},
      {"T&L 1, mixed processing", "", "T&L = 1\nHwSupport = 1\n", false, PATH_SW_SHADERS, MESH, WO, MESH, WO | SWP,
       WO | SWP, 0},
      {"T&L 1, pure device", "", "T&L = 1\nHwSupport = 2\n", false, PATH_NO_SHADERS, MESH, WO, MESH, WO, NONE, 0},
      {"T&L 1, reference device with shaders", "NoHard = 1\n", "T&L = 1\n", true, PATH_FIXED, MESH, WO, MESH, WO, WO,
       0},
      {"T&L 2, reference device with shaders", "NoHard = 1\n", "T&L = 2\n", true, PATH_HW_SHADERS, 0, WO, 0, WO, NONE,
       0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    // Taken anew for each row, since a row starts the engine and shuts it down again; a leak is
    // then reported under the settings that caused it.
    const int liveBefore = PlatD3DLiveObjects();
    PlatD3DResetTestHooks();
    // Has to be set before the engine starts, because the path is chosen from the capabilities the
    // device reports.
    if (c.m_RefShaders) PlatD3DTestHooks().Caps(D3DDEVTYPE_REF).m_VertexShaderVersion = D3DVS_VERSION(1, 1);
    WriteFile("Orvale.Ini", std::string("[Display]\nWidth = 320\nHeight = 240\nWindow = 1\n") + c.m_Display +
                                "[3dEngine]\n1stTime = 0\n" + c.m_Engine);
    g_MainIni = new CKelIni("Orvale.Ini");
    CaptureStdout();
    const bool started = EngineInit(nullptr, nullptr);
    // The static buffers need the device and the built-in meshes of the start-up, so they are
    // asked for only after it succeeded. On the software path the call also returns true, but
    // makes nothing.
    const bool staticMade = started && CreateStaticMeshBuffers();
    const std::string log = GetCapturedStdout();
    ASSERT_TRUE(staticMade) << log;
    // The engine sets other flags during start-up; the mask leaves only the bits that choose the
    // path.
    EXPECT_EQ(g_EngineFlags & ENGINE_VERTEX_PATH, c.m_Path) << std::hex << g_EngineFlags;

    if (c.m_PrintFvf == NONE) {
      EXPECT_EQ(g_VertexPrint, nullptr);
      EXPECT_EQ(g_Vertex3D, nullptr);
      EXPECT_EQ(g_PplStream, nullptr);
      EXPECT_EQ(g_DynamicVertex3D, nullptr);
      ASSERT_NE(g_PacketVertices, nullptr);
      ASSERT_NE(g_PacketIndices, nullptr);
      const SBufferDesc v = Desc(g_PacketVertices), i = Desc(g_PacketIndices);
      // The ini names no packet size, so this is the default of 64 packets at 168 bytes.
      EXPECT_EQ(v.m_Size, 64u * 168);
      EXPECT_EQ(v.m_Usage, DYN_WO);
      EXPECT_EQ(v.m_Fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX4));
      EXPECT_EQ(v.m_Pool, D3DPOOL_DEFAULT);
      EXPECT_EQ(i.m_Size, 64u * 6);
      EXPECT_EQ(i.m_Usage, DYN_WO);
      EXPECT_EQ(i.m_Format, D3DFMT_INDEX16);
      EXPECT_EQ(i.m_Pool, D3DPOOL_DEFAULT);
    } else {
      EXPECT_EQ(g_PacketVertices, nullptr);
      // The built-in meshes alone: the quad's 4 vertices, 6 + 720 + 54 indices.
      EXPECT_NE(log.find("\tMeshes => NbVertex: 4; NbIndex: 780 (Old NbP:4; loss: 0%)\n"), std::string::npos) << log;
      ASSERT_NE(g_VertexPrint, nullptr);
      const SBufferDesc print = Desc(g_VertexPrint);
      EXPECT_EQ(print.m_Size, 15360u);
      EXPECT_EQ(print.m_Usage, DYN_WO);
      EXPECT_EQ(print.m_Fvf, c.m_PrintFvf);
      EXPECT_EQ(print.m_Pool, D3DPOOL_DEFAULT);
      // The main pair whenever there are static buffers.
      ASSERT_NE(g_Vertex3D, nullptr);
      ASSERT_NE(g_Index3D, nullptr);
      ASSERT_NE(g_PplStream, nullptr);
      const SBufferDesc main = Desc(g_Vertex3D), indices = Desc(g_Index3D), ppl = Desc(g_PplStream);
      EXPECT_EQ(main.m_Size, 4u * 32);
      EXPECT_EQ(main.m_Usage, c.m_MainUsage);
      EXPECT_EQ(main.m_Fvf, c.m_MainFvf);
      EXPECT_EQ(main.m_Pool, D3DPOOL_DEFAULT);
      EXPECT_EQ(indices.m_Size, 780u * 2);
      EXPECT_EQ(indices.m_Usage, c.m_MainUsage);
      EXPECT_EQ(indices.m_Format, D3DFMT_INDEX16);
      EXPECT_EQ(indices.m_Pool, D3DPOOL_DEFAULT);
      EXPECT_EQ(ppl.m_Size, 4u * 36);
      EXPECT_EQ(ppl.m_Usage, c.m_PplUsage);
      EXPECT_EQ(ppl.m_Fvf, 0u);
      EXPECT_EQ(ppl.m_Pool, D3DPOOL_DEFAULT);
      // Both halves of the software pair must agree with the table, so a vertex buffer without its
      // indices fails here and is not described below.
      ASSERT_EQ(g_SwVertex3D != nullptr, c.m_SwUsage != NONE);
      ASSERT_EQ(g_SwIndex3D != nullptr, c.m_SwUsage != NONE);
      if (g_SwVertex3D) {
        const SBufferDesc sw = Desc(g_SwVertex3D), swIndices = Desc(g_SwIndex3D);
        EXPECT_EQ(sw.m_Size, 4u * 32);
        EXPECT_EQ(sw.m_Usage, c.m_SwUsage);
        EXPECT_EQ(sw.m_Fvf, c.m_SwFvf);
        EXPECT_EQ(sw.m_Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(swIndices.m_Size, 780u * 2);
        EXPECT_EQ(swIndices.m_Usage, c.m_SwUsage);
        EXPECT_EQ(swIndices.m_Format, D3DFMT_INDEX16);
        EXPECT_EQ(swIndices.m_Pool, D3DPOOL_DEFAULT);
      }
      const SBufferDesc dyn = Desc(g_DynamicVertex3D), dynIndices = Desc(g_DynamicIndex3D);
      EXPECT_EQ(dyn.m_Size, 21312u);
      EXPECT_EQ(dyn.m_Usage, WO);
      EXPECT_EQ(dyn.m_Fvf, c.m_PrintFvf);
      EXPECT_EQ(dyn.m_Pool, D3DPOOL_DEFAULT);
      EXPECT_EQ(dynIndices.m_Size, 2000u);
      EXPECT_EQ(dynIndices.m_Usage, WO);
      EXPECT_EQ(dynIndices.m_Format, D3DFMT_INDEX16);
      EXPECT_EQ(dynIndices.m_Pool, D3DPOOL_DEFAULT);
    }
    CaptureStdout();
    while (g_DeviceList) delete g_DeviceList;
    GetCapturedStdout();
    // Left as it was, the pointer would lead to freed memory. The next row creates a new object in
    // its place.
    g_MainIni = nullptr;  // deleted by the engine's shut-down
    // Counted after the whole shut-down, so the device and everything the start-up made on it must
    // be gone.
    EXPECT_EQ(PlatD3DLiveObjects(), liveBefore) << "device objects left alive";
  }
}
