// The render packets on a real (software) device: the lock and its fixed
// vertex, flushes that draw every pass of the shader applied, an
// intermediate flush that goes on under the packet's own pass, the indexed
// draw of the transform path, the smallest packet and the lock failure.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "FailingLock.h"
#include "MeshDraw.h"
#include "Mot3dInit.h"
#include "PacketClipper.h"
#include "PlainShader.h"
#include "RenderFrame.h"
#include "RenderPackets.h"
#include "Shader.h"
#include "ShaderPasses.h"
#include "TestDir.h"
#include "VertexPaths.h"
#include "VertexShaderCache.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr DWORD DYN_WO = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
constexpr int SHADER_SLOT = 300;
constexpr int FIRST_STAGE = 700;

class CRenderPacketsTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    g_Display = new CDispX8(0);
    CaptureStdout();
    const int status = g_Display->CreateDevice(320, 240, 32, WINDOWED, 0, 0, -1);
    GetCapturedStdout();
    ASSERT_EQ(status, DISPSTATUS_OK);
    m_SavedPacketSize = g_PacketSize;
    g_EngineFlags = ENGINE_NO_VERTEX_SHADERS;
    g_MultiPass = 1;
    MakePacketBuffers(64);
    g_PacketStats = SPacketStats{};
    g_FrameCounters = SFrameCounters{};
    g_Instance = SMeshInstance{};
    g_AppliedShader = nullptr;
    g_AppliedPass = g_NextPass = 0;
    ASSERT_EQ(g_Display->m_Device->BeginScene(), D3D_OK);
  }
  void TearDown() override {
    g_Display->m_Device->EndScene();
    ReleasePlainShader(m_Shader);
    g_Display->SetStreamSource(0, nullptr, 0);
    g_Display->SetStreamSource(1, nullptr, 0);
    g_Display->SetIndices(nullptr, 0);
    for (IDirect3DVertexBuffer8** b : {&g_PacketVertices, &g_PplStream, &g_Vertex3D, &m_CallerVertices})
      if (*b) (*b)->Release(), *b = nullptr;
    for (IDirect3DIndexBuffer8** b : {&g_PacketIndices, &g_Index3D})
      if (*b) (*b)->Release(), *b = nullptr;
    delete g_Display;
    g_Display = nullptr;
    g_Packet = SPacket{};
    g_PacketStats = SPacketStats{};
    g_FrameCounters = SFrameCounters{};
    g_AppliedShader = nullptr;
    g_PacketSize = m_SavedPacketSize;
    g_EngineFlags = 0;
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }
  // The packet pair as the device buffers make it.
  void MakePacketBuffers(int packetSize) {
    if (g_PacketVertices) g_PacketVertices->Release(), g_PacketVertices = nullptr;
    if (g_PacketIndices) g_PacketIndices->Release(), g_PacketIndices = nullptr;
    g_PacketSize = packetSize;
    IDirect3DDevice8* d = g_Display->m_Device;
    ASSERT_EQ(d->CreateVertexBuffer(packetSize * 168, DYN_WO, FVF_PACKET_VERTEX, D3DPOOL_DEFAULT, &g_PacketVertices),
              D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(packetSize * 6, DYN_WO, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &g_PacketIndices), D3D_OK);
  }
  // A compiled shader of plain stages, the later ones blending (each a pass of its own).
  SShader* Make(int stages, bool ownGeometry = false) {
    m_Shader = MakePlainShader(SHADER_SLOT, FIRST_STAGE, "Test/Packets", stages, true);
    if (ownGeometry) {
      m_Deform = {DEFORM_AUTOSPRITE, {}};
      m_Shader->m_Stages[1].m_NumDeforms = 1;
      m_Shader->m_Stages[1].m_Deforms = &m_Deform;
    }
    CompileShader(m_Shader);
    return m_Shader;
  }
  // The first pass applied as the pipeline applies it before it locks.
  void ApplyFirstPass(SShader* shader) {
    BeginShaderPass(shader, 0);
    g_Instance.m_PassIndex = ApplyShaderPass(shader, 0, 1);
  }
  // One triangle of three new vertices into the open packet.
  static void EmitTriangle() {
    for (int i = 0; i < 3; ++i) {
      SPacketVertex v{};
      v.x = 10.0f + 50.0f * static_cast<float>(i == 1);
      v.y = 10.0f + 50.0f * static_cast<float>(i == 2);
      v.z = 0.5f, v.rhw = 0.01f, v.m_Diffuse = 0xFFFFFFFF;
      *g_Packet.m_VertexWrite++ = v;
      *g_Packet.m_IndexWrite++ = static_cast<WORD>(g_Packet.m_NumVertices++);
    }
    g_Packet.m_NumIndices += 3;
  }
  static UINT Draws() { return PlatD3DTestHooks().m_DrawCalls; }
  // The packet buffers are what the device draws from.
  static void ExpectPacketBuffersBound() {
    EXPECT_EQ(g_Display->m_StreamBuffer[0], g_PacketVertices);
    EXPECT_EQ(g_Display->m_StreamStride[0], PACKET_VERTEX_SIZE);
    EXPECT_EQ(g_Display->m_VertexShader, FVF_PACKET_VERTEX);
    EXPECT_EQ(g_Display->m_IndexBuffer, g_PacketIndices);
  }

  SShader* m_Shader = nullptr;
  SDeform m_Deform{};
  IDirect3DVertexBuffer8* m_CallerVertices = nullptr;
  int m_SavedPacketSize = 0;
};

// A lock starts the packet with its fixed vertex; a flush without indices
// unlocks and counts the packet but draws nothing; a release counts nothing.
TEST_F(CRenderPacketsTest, AFlushWithoutIndicesCountsButDrawsNothing) {
  LockPacketBuffers();
  ASSERT_EQ(g_Packet.m_Open, 1);
  EXPECT_EQ(g_Packet.m_NumVertices, 1);
  EXPECT_EQ(g_Packet.m_NumIndices, 0);
  EXPECT_EQ(g_Packet.m_VertexWrite, g_Packet.m_Vertices + 1);
  EXPECT_EQ(g_Packet.m_IndexWrite, g_Packet.m_Indices);
  EXPECT_EQ(g_Packet.m_VertexCapacity, 192);
  EXPECT_EQ(g_Packet.m_IndexCapacity, 192);
  const SPacketVertex& fixed = g_Packet.m_Vertices[0];
  EXPECT_EQ(fixed.x, 0.5f);
  EXPECT_EQ(fixed.y, 0.5f);
  EXPECT_EQ(fixed.z, 0.5f);
  EXPECT_EQ(fixed.rhw, 0.5f);

  const UINT draws = Draws();
  FlushPacket(0);
  EXPECT_EQ(Draws(), draws);
  EXPECT_EQ(g_FrameCounters.m_Primitives, 0);
  EXPECT_EQ(g_Packet.m_Open, 0);
  EXPECT_EQ(g_Packet.m_VertexWrite, nullptr);
  EXPECT_EQ(g_Packet.m_IndexWrite, nullptr);
  EXPECT_EQ(g_PacketStats.m_Packets, 1);
  EXPECT_EQ(g_PacketStats.m_SumVertices, 1);
  EXPECT_EQ(g_PacketStats.m_SumIndices, 0);
  EXPECT_EQ(g_PacketStats.m_MaxVertices, 1);

  LockPacketBuffers();
  EmitTriangle();
  ReleasePacketBuffers();
  EXPECT_EQ(Draws(), draws);
  EXPECT_EQ(g_PacketStats.m_Packets, 1);
  EXPECT_EQ(g_Packet.m_NumVertices, 0);
  EXPECT_EQ(g_Packet.m_Open, 0);
}

// A flush draws the pass applied and every later pass on the same geometry,
// each from the packet buffers; a pass on geometry of its own is left for
// the caller's pass loop.
TEST_F(CRenderPacketsTest, AFlushDrawsEveryPassOnTheSameGeometry) {
  struct SCase {
    const char* m_Name;
    int m_Stages;
    bool m_OwnGeometry;
    UINT m_Draws;
    int m_PassLeft;
  };
  const SCase cases[] = {{"one pass", 1, false, 1, 0},
                         {"two passes", 2, false, 2, 0},
                         {"three passes", 3, false, 3, 0},
                         {"second pass on its own geometry", 2, true, 1, 1}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    g_FrameCounters = SFrameCounters{};
    SShader* shader = Make(c.m_Stages, c.m_OwnGeometry);
    ApplyFirstPass(shader);
    LockPacketBuffers();
    EmitTriangle();
    EmitTriangle();
    g_Display->SetStreamSource(0, nullptr, 0);
    const UINT draws = Draws();
    FlushPacket(0);
    EXPECT_EQ(Draws() - draws, c.m_Draws);
    EXPECT_EQ(g_FrameCounters.m_Primitives, 2 * static_cast<int>(c.m_Draws));
    EXPECT_EQ(g_Instance.m_PassIndex, c.m_PassLeft);
    ExpectPacketBuffersBound();
    EXPECT_EQ(g_PacketStats.m_SumIndices, 6);
    g_PacketStats = SPacketStats{};
  }
}

// An intermediate flush draws every pass and then applies the packet's own
// pass again: the faces after it are emitted under the first pass, and the
// final flush draws every pass once more.
TEST_F(CRenderPacketsTest, AnIntermediateFlushGoesOnUnderThePacketsPass) {
  SShader* shader = Make(2);
  ApplyFirstPass(shader);
  const DWORD firstPassFlags = g_PassFlags;
  LockPacketBuffers();
  EmitTriangle();
  const UINT draws = Draws();
  FlushPacket(1);
  EXPECT_EQ(Draws() - draws, 2u);
  EXPECT_EQ(g_AppliedShader, shader);
  EXPECT_EQ(g_AppliedPass, 0);
  EXPECT_EQ(g_Instance.m_PassIndex, 1);
  EXPECT_EQ(g_PassFlags, firstPassFlags);
  ASSERT_EQ(g_Packet.m_Open, 1);
  EXPECT_EQ(g_Packet.m_NumVertices, 1);
  EXPECT_EQ(g_Packet.m_NumIndices, 0);
  EmitTriangle();
  FlushPacket(0);
  EXPECT_EQ(Draws() - draws, 4u);
  EXPECT_EQ(g_Instance.m_PassIndex, 0);
  EXPECT_EQ(g_PacketStats.m_Packets, 2);
}

// The transform path's draw: a range of what the caller bound, once a pass,
// the caller's buffers bound again after each later pass's states; a
// point-sprite shader draws points, two primitives each.
TEST_F(CRenderPacketsTest, DrawPacketDrawsTheCallersBuffersEveryPass) {
  IDirect3DDevice8* d = g_Display->m_Device;
  g_EngineFlags = ENGINE_HW_TNL | ENGINE_FIXED_TNL | ENGINE_SW_VERTEX_SHADERS;
  // The later pass's states bind the static buffers of their own.
  ASSERT_EQ(d->CreateVertexBuffer(1024, 0, 0, D3DPOOL_DEFAULT, &g_PplStream), D3D_OK);
  ASSERT_EQ(d->CreateVertexBuffer(1024, 0, 0, D3DPOOL_DEFAULT, &g_Vertex3D), D3D_OK);
  ASSERT_EQ(d->CreateIndexBuffer(1024, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &g_Index3D), D3D_OK);
  ASSERT_EQ(d->CreateVertexBuffer(1024, 0, 0, D3DPOOL_DEFAULT, &m_CallerVertices), D3D_OK);
  SShader* shader = Make(2);
  ApplyFirstPass(shader);
  g_Display->SetStreamSource(0, m_CallerVertices, MESH_VERTEX_SIZE);
  g_Display->SetIndices(g_PacketIndices, 0);
  const UINT draws = Draws();
  DrawPacket(0, 3, 1, 0);
  EXPECT_EQ(Draws() - draws, 2u);
  EXPECT_EQ(g_FrameCounters.m_Primitives, 2);
  EXPECT_EQ(g_Display->m_StreamBuffer[0], m_CallerVertices);
  EXPECT_EQ(g_Display->m_IndexBuffer, g_PacketIndices);
  EXPECT_EQ(g_Instance.m_PassIndex, 0);
  EXPECT_EQ(g_PacketStats.m_Packets, 1);
  EXPECT_EQ(g_PacketStats.m_SumVertices, 3);
  EXPECT_EQ(g_PacketStats.m_SumIndices, 3);

  shader->m_Flags |= SHADER_POINT_SPRITE;
  ApplyFirstPass(shader);
  g_FrameCounters = SFrameCounters{};
  DrawPacket(0, 3, 1, 0);
  EXPECT_EQ(g_FrameCounters.m_Primitives, 2 * 2 * 3);
}

// PacketSize 1 keeps its 168 and 6 bytes: the fixed vertex leaves two
// vertices, and a cut that needs more is left out with its warning.
TEST_F(CRenderPacketsTest, TheSmallestPacketIsNeverWrittenPast) {
  MakePacketBuffers(1);
  D3DVERTEXBUFFER_DESC vertexDesc{};
  D3DINDEXBUFFER_DESC indexDesc{};
  g_PacketVertices->GetDesc(&vertexDesc);
  g_PacketIndices->GetDesc(&indexDesc);
  EXPECT_EQ(vertexDesc.Size, 168u);
  EXPECT_EQ(indexDesc.Size, 6u);
  LockPacketBuffers();
  EXPECT_EQ(g_Packet.m_VertexCapacity, 3);
  EXPECT_EQ(g_Packet.m_IndexCapacity, 3);
  EXPECT_TRUE(PacketHasRoom(2, 3));
  EXPECT_FALSE(PacketHasRoom(3, 0));
  EXPECT_FALSE(PacketHasRoom(0, 4));
  // Vertex 0 (camera depth 2) and two beyond the limit.
  for (int i = 0; i < 2; ++i) {
    SPacketVertex v{};
    v.x = 100.0f + 10.0f * static_cast<float>(i), v.y = 100.0f, v.rhw = 1.0f / 30.0f;
    *g_Packet.m_VertexWrite++ = v;
    ++g_Packet.m_NumVertices;
  }
  WORD* triangle = g_Packet.m_IndexWrite;
  triangle[0] = 1, triangle[1] = 2, triangle[2] = 0;
  g_Packet.m_IndexWrite += 3;
  g_Packet.m_NumIndices = 3;
  CaptureStdout();
  ClipByZ(triangle, &g_Packet.m_Vertices[1], &g_Packet.m_Vertices[2], &g_Packet.m_Vertices[0], 1);
  EXPECT_EQ(GetCapturedStdout(), "Warning: a face does not fit in a packet (PacketSize 1); it is not drawn\n");
  EXPECT_EQ(triangle[0] + triangle[1] + triangle[2], 0);
  EXPECT_EQ(g_Packet.m_NumVertices, 3);
  FlushPacket(0);
  EXPECT_EQ(g_PacketStats.m_MaxVertices, 3);
}

// A packet buffer that cannot be locked ends the process at once with -1.
TEST_F(CRenderPacketsTest, ALockThatFailsEndsTheProcess) {
  const char* const lines[] = {"Error: can't lock Vertex Buffer !!! (D3DERR_INVALIDCALL)\n",
                               "Error: can't lock Index Buffer !!! (D3DERR_INVALIDCALL)\n"};
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(lines[which]);
    const std::string logName = m_WorkDir + "/lock" + std::to_string(which) + ".log";
    const int code = RunWithFailingLock(logName, which, [] { LockPacketBuffers(); });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(ReadFile(logName), lines[which]);
  }
}

}  // namespace
