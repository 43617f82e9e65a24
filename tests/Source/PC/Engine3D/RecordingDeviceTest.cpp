// The recording device of the test support: the caps it reports and puts
// back, the calls it writes down in order, and where it runs a pixel shader
// and where it must not.
#include <d3d8.h>
#include <d3d8testhooks.h>
#include <d3dx8.h>

#include "D3D8TestParams.h"
#include "Dispx8.h"
#include "EngineWindowTest.h"
#include "Mot3dInit.h"
#include "RecordingDevice.h"
#include "ShaderTokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

D3DPRESENT_PARAMETERS Params() { return WindowedParams(32, 16); }

// A pretransformed vertex with one texture coordinate.
struct SVertex {
  float m_X, m_Y, m_Z, m_Rhw;
  D3DCOLOR m_Diffuse;
  float m_U, m_V;
};
constexpr DWORD k_Fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class CRecordingDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatD3DResetTestHooks();
    m_Recording = std::make_unique<CRecordingDevice>(D3DPS_VERSION(1, 4));
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
    D3DPRESENT_PARAMETERS params = Params();
    ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &m_Device),
              D3D_OK);
  }
  void TearDown() override {
    for (IUnknown* object : m_Objects) object->Release();
    if (m_Device) { EXPECT_EQ(m_Device->Release(), 0u); }
    if (m_D3D) { EXPECT_EQ(m_D3D->Release(), 0u); }
    m_Recording.reset();
    EXPECT_EQ(PlatD3DLiveObjects(), 0);
    PlatD3DResetTestHooks();
  }

  IDirect3DTexture8* Target(int w, int h, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(m_Device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture), D3D_OK);
    if (texture) m_Objects.push_back(texture);
    return texture;
  }
  IDirect3DSurface8* Level(IDirect3DTexture8* texture) {
    IDirect3DSurface8* surface = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    if (surface) surface->Release();  // the texture keeps it
    return surface;
  }
  DWORD PixelShader(const char* text) {
    const std::vector<DWORD> tokens = AssembleTokens(text);
    DWORD handle = 0;
    EXPECT_EQ(m_Device->CreatePixelShader(tokens.data(), &handle), D3D_OK) << text;
    return handle;
  }
  // The rectangle [x1, x2) x [y1, y2) of pixels as two triangles, u and v
  // 0..1 across it.
  HRESULT DrawRect(float x1, float y1, float x2, float y2) {
    const SVertex quad[4] = {{x1, y1, 0, 1, 0xFFFFFFFFu, 0, 0},
                             {x2, y1, 0, 1, 0xFFFFFFFFu, 1, 0},
                             {x1, y2, 0, 1, 0xFFFFFFFFu, 0, 1},
                             {x2, y2, 0, 1, 0xFFFFFFFFu, 1, 1}};
    if (!m_Quad) {
      EXPECT_EQ(m_Device->CreateVertexBuffer(sizeof(quad), 0, k_Fvf, D3DPOOL_MANAGED, &m_Quad), D3D_OK);
      m_Objects.push_back(m_Quad);
    }
    BYTE* data = nullptr;
    EXPECT_EQ(m_Quad->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad, sizeof(quad));
    m_Quad->Unlock();
    m_Device->SetStreamSource(0, m_Quad, sizeof(SVertex));
    m_Device->SetVertexShader(k_Fvf);
    m_Device->BeginScene();
    const HRESULT hr = m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    m_Device->EndScene();
    return hr;
  }
  SRecordedCall LastDraw() const {
    const std::vector<SRecordedCall> draws = m_Recording->CallsOf(REC_DRAW);
    return draws.empty() ? SRecordedCall() : draws.back();
  }

  std::unique_ptr<CRecordingDevice> m_Recording;
  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
  IDirect3DVertexBuffer8* m_Quad = nullptr;
  std::vector<IUnknown*> m_Objects;
};

// Both device types report the pixel shader version asked for, vertex
// shaders 1.1 and hardware transform and lighting; the scope's end gives the
// factory its own caps and plain devices back.
TEST_F(CRecordingDeviceTest, ReportsItsCapsAndPutsThemBack) {
  EXPECT_EQ(m_Recording->Device(), m_Device);
  EXPECT_EQ(m_Recording->PixelShaderVersion(), D3DPS_VERSION(1, 4));
  for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
    D3DCAPS8 caps{};
    ASSERT_EQ(m_D3D->GetDeviceCaps(0, type, &caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 4));
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
    EXPECT_NE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);
  }
  D3DCAPS8 deviceCaps{};
  ASSERT_EQ(m_Device->GetDeviceCaps(&deviceCaps), D3D_OK);
  EXPECT_EQ(deviceCaps.PixelShaderVersion, D3DPS_VERSION(1, 4));

  // A test's own caps before the scope come back after it.
  m_Device->Release();
  m_Device = nullptr;
  m_Recording.reset();
  PlatD3DTestHooks().Caps(D3DDEVTYPE_REF).m_MaxAnisotropy = 8;
  { CRecordingDevice ps11(D3DPS_VERSION(1, 1)); }
  D3DCAPS8 hal{}, ref{};
  ASSERT_EQ(m_D3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &hal), D3D_OK);
  ASSERT_EQ(m_D3D->GetDeviceCaps(0, D3DDEVTYPE_REF, &ref), D3D_OK);
  EXPECT_EQ(hal.PixelShaderVersion, D3DPS_VERSION(0, 0));
  EXPECT_EQ(hal.VertexShaderVersion, D3DVS_VERSION(0, 0));
  EXPECT_EQ(ref.MaxAnisotropy, 8u);
  D3DPRESENT_PARAMETERS params = Params();
  ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &m_Device),
            D3D_OK);
  const DWORD handle = PixelShader("ps.1.1\nmov r0, c0");
  IDirect3DTexture8* target = Target(4, 4);
  m_Device->SetRenderTarget(Level(target), nullptr);
  m_Device->SetPixelShader(handle);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  m_Device->SetPixelShaderConstant(0, grey, 1);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11223344u, 1.0f, 0);
  EXPECT_EQ(DrawRect(0, 0, 4, 4), D3D_OK);
  // No recording device now: a plain one, which draws the vertex colour.
  IDirect3DSurface8* surface = Level(target);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  DWORD first = 0;
  std::memcpy(&first, locked.pBits, 4);
  surface->UnlockRect();
  EXPECT_EQ(first, 0xFFFFFFFFu);
}

// The calls a pass makes, in the order made, with what a test compares.
TEST_F(CRecordingDeviceTest, WritesDownTheCallsInOrder) {
  m_Recording->ClearCalls();
  IDirect3DTexture8* target = Target(8, 4);
  IDirect3DTexture8* source = Target(2, 2);
  const DWORD ps = PixelShader("ps.1.1\ntex t0\nmov r0, t0");
  const float vs[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  const float pc[1][4] = {{0.5f, 0.25f, 0, 1}};
  m_Device->SetRenderTarget(Level(target), nullptr);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x7F7F7F7Fu, 1.0f, 0);
  m_Device->SetTexture(0, source);
  m_Device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  m_Device->SetPixelShader(ps);
  m_Device->SetVertexShaderConstant(8, vs, 2);
  m_Device->SetPixelShaderConstant(0, pc, 1);
  EXPECT_EQ(DrawRect(0, 0, 8, 4), D3D_OK);

  const ERecordedCall order[] = {REC_CREATE_TEXTURE, REC_CREATE_TEXTURE,  REC_SET_RENDER_TARGET, REC_CLEAR,
                                 REC_SET_TEXTURE,    REC_SET_STAGE_STATE, REC_SET_RENDER_STATE,  REC_SET_PIXEL_SHADER,
                                 REC_VS_CONSTANT,    REC_PS_CONSTANT,     REC_SET_VERTEX_SHADER, REC_DRAW};
  const std::vector<SRecordedCall> calls = m_Recording->Calls();
  ASSERT_EQ(calls.size(), std::size(order));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].m_Kind, order[i]) << i;
    EXPECT_EQ(calls[i].m_Result, D3D_OK) << i;
  }
  EXPECT_EQ(calls[0].m_A, 8u);
  EXPECT_EQ(calls[0].m_B, 4u);
  EXPECT_EQ(calls[0].m_D, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(calls[0].m_E, static_cast<DWORD>(D3DFMT_A8R8G8B8));
  EXPECT_EQ(calls[0].m_F, static_cast<DWORD>(D3DPOOL_DEFAULT));
  EXPECT_EQ(calls[0].m_Object, target);
  EXPECT_EQ(calls[2].m_Object, CRecordingDevice::TopLevel(target));
  EXPECT_EQ(calls[3].m_C, 0x7F7F7F7Fu);
  EXPECT_EQ(calls[3].m_Object, CRecordingDevice::TopLevel(target));
  EXPECT_EQ(calls[4].m_Object, source);
  EXPECT_EQ(calls[5].m_B, static_cast<DWORD>(D3DTSS_ADDRESSU));
  EXPECT_EQ(calls[5].m_C, static_cast<DWORD>(D3DTADDRESS_CLAMP));
  EXPECT_EQ(calls[6].m_B, static_cast<DWORD>(D3DRS_CULLMODE));
  EXPECT_EQ(calls[7].m_C, ps);
  EXPECT_EQ(calls[8].m_A, 8u);
  EXPECT_EQ(calls[8].m_Floats, std::vector<float>({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(calls[9].m_Floats, std::vector<float>({0.5f, 0.25f, 0, 1}));
  EXPECT_EQ(calls[11].m_C, ps);
  EXPECT_EQ(calls[11].m_Object, CRecordingDevice::TopLevel(target));
  EXPECT_EQ(calls[11].m_Textures[0], source);
  EXPECT_TRUE(calls[11].m_Evaluated);

  // A failed call is written down with its result; a pause writes nothing.
  EXPECT_NE(m_Device->SetTexture(9, source), D3D_OK);
  EXPECT_NE(m_Recording->Calls().back().m_Result, D3D_OK);
  m_Recording->SetRecording(false);
  m_Device->SetPixelShader(0);
  EXPECT_EQ(m_Recording->Calls().size(), calls.size() + 1);  // the failed SetTexture only
  m_Recording->SetRecording(true);
  m_Recording->ClearCalls();
  EXPECT_TRUE(m_Recording->Calls().empty());
}

// The shader runs on the texels the triangles cover (pixel centres on whole
// coordinates, the top-left rule) and leaves the others as they were.
TEST_F(CRecordingDeviceTest, RunsThePixelShaderOnTheCoveredTexels) {
  IDirect3DTexture8* target = Target(8, 8);
  IDirect3DTexture8* source = Target(2, 1);
  STexels pattern;
  pattern.m_Width = 2;
  pattern.m_Height = 1;
  pattern.m_Pixels = {0xFF102030u, 0x80405060u};
  ASSERT_TRUE(m_Recording->WriteTexels(source, pattern));
  m_Device->SetRenderTarget(Level(target), nullptr);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x01020304u, 1.0f, 0);
  m_Device->SetTexture(1, source);
  // ps.1.4: unit 1 at oT0, point sampled: the left half of the rectangle
  // shows texel 0, the right half texel 1.
  m_Device->SetPixelShader(PixelShader("ps.1.4\ntexld r1, t0\nmov r0, r1"));
  EXPECT_EQ(DrawRect(2, 2, 6, 6), D3D_OK);
  EXPECT_TRUE(LastDraw().m_Evaluated);
  STexels texels;
  ASSERT_TRUE(m_Recording->ReadTexels(target, &texels));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      const std::uint32_t expected = !inside ? 0x01020304u : (x < 4 ? 0xFF102030u : 0x80405060u);
      EXPECT_EQ(texels.At(x, y), expected) << x << ", " << y;
    }
  }
}

// Where the evaluator must not write: no pixel shader, a target that is not
// A8R8G8B8, a shader it refuses, a shader bound only inside a state block
// being recorded (until the block is applied), and after a reset.
TEST_F(CRecordingDeviceTest, LeavesDrawsItCannotRunToTheDevice) {
  IDirect3DTexture8* target = Target(4, 4);
  const DWORD mov = PixelShader("ps.1.1\nmov r0, c0");
  const float white[4] = {1, 1, 1, 1};
  m_Device->SetPixelShaderConstant(0, white, 1);
  m_Device->SetRenderTarget(Level(target), nullptr);

  EXPECT_EQ(DrawRect(0, 0, 4, 4), D3D_OK);
  EXPECT_EQ(LastDraw().m_C, 0u);
  EXPECT_FALSE(LastDraw().m_Evaluated);

  m_Device->SetPixelShader(PixelShader("ps.1.1\ntexkill t0\nmov r0, c0"));
  EXPECT_EQ(DrawRect(0, 0, 4, 4), D3D_OK);
  EXPECT_FALSE(LastDraw().m_Evaluated);

  IDirect3DTexture8* rgb = Target(4, 4, D3DFMT_R5G6B5);
  m_Device->SetRenderTarget(Level(rgb), nullptr);
  m_Device->SetPixelShader(mov);
  EXPECT_EQ(DrawRect(0, 0, 4, 4), D3D_OK);
  EXPECT_FALSE(LastDraw().m_Evaluated);
  STexels texels;
  EXPECT_FALSE(m_Recording->ReadTexels(rgb, &texels));
  EXPECT_TRUE(texels.m_Pixels.empty());

  m_Device->SetRenderTarget(Level(target), nullptr);
  m_Device->SetPixelShader(0);
  DWORD block = 0;
  ASSERT_EQ(m_Device->BeginStateBlock(), D3D_OK);
  m_Device->SetPixelShader(mov);
  ASSERT_EQ(m_Device->EndStateBlock(&block), D3D_OK);
  EXPECT_TRUE(m_Recording->CallsOf(REC_SET_PIXEL_SHADER).back().m_InStateBlock);
  EXPECT_EQ(DrawRect(0, 0, 4, 4), D3D_OK);
  EXPECT_FALSE(LastDraw().m_Evaluated);
  ASSERT_EQ(m_Device->ApplyStateBlock(block), D3D_OK);
  EXPECT_EQ(DrawRect(0, 0, 4, 4), D3D_OK);
  EXPECT_TRUE(LastDraw().m_Evaluated);
  ASSERT_TRUE(m_Recording->ReadTexels(target, &texels));
  EXPECT_EQ(texels.At(3, 3), 0xFFFFFFFFu);
  m_Device->DeleteStateBlock(block);

  // A reset unbinds the shader and the targets (default-pool ones go first).
  for (IUnknown* object : m_Objects) object->Release();
  m_Objects.clear();
  m_Quad = nullptr;
  D3DPRESENT_PARAMETERS params = Params();
  ASSERT_EQ(m_Device->Reset(&params), D3D_OK);
  target = Target(4, 4);
  m_Device->SetRenderTarget(Level(target), nullptr);
  EXPECT_EQ(DrawRect(0, 0, 4, 4), D3D_OK);
  EXPECT_EQ(LastDraw().m_C, 0u);
  EXPECT_FALSE(LastDraw().m_Evaluated);
}

// A call made to fail fails after the ones let pass, as often as asked,
// without reaching the device: nothing is made, the target stays.
TEST_F(CRecordingDeviceTest, FailsTheCallsATestNames) {
  const int live = PlatD3DLiveObjects();
  m_Recording->FailCalls(FAULT_CREATE_TEXTURE, 1, 1);
  IDirect3DTexture8* first = Target(2, 2);
  IDirect3DTexture8* failed = reinterpret_cast<IDirect3DTexture8*>(1);
  EXPECT_EQ(m_Device->CreateTexture(2, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &failed),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(m_Recording->Calls().back().m_Result, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(PlatD3DLiveObjects(), live + 1);
  IDirect3DTexture8* second = Target(2, 2);
  ASSERT_NE(second, nullptr);

  m_Device->SetRenderTarget(Level(first), nullptr);
  m_Recording->FailCalls(FAULT_SET_RENDER_TARGET, 0, 1, D3DERR_INVALIDCALL);
  EXPECT_EQ(m_Device->SetRenderTarget(Level(second), nullptr), D3DERR_INVALIDCALL);
  IDirect3DSurface8* current = nullptr;
  ASSERT_EQ(m_Device->GetRenderTarget(&current), D3D_OK);
  EXPECT_EQ(current, Level(first));
  current->Release();
  EXPECT_EQ(m_Device->SetRenderTarget(Level(second), nullptr), D3D_OK);

  m_Recording->FailCalls(FAULT_CLEAR, 0, 1);
  EXPECT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);

  const std::vector<DWORD> ps = AssembleTokens("ps.1.1\nmov r0, c0");
  const std::vector<DWORD> vs = AssembleTokens("vs.1.1\nmov oPos, v0");
  const DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  m_Recording->FailCalls(FAULT_CREATE_PIXEL_SHADER, 0, 2);
  m_Recording->FailCalls(FAULT_CREATE_VERTEX_SHADER, 0, 1);
  DWORD handle = 0;
  EXPECT_EQ(m_Device->CreatePixelShader(ps.data(), &handle), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(m_Device->CreatePixelShader(ps.data(), &handle), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(m_Device->CreateVertexShader(declaration, vs.data(), &handle, 0), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(m_Device->CreatePixelShader(ps.data(), &handle), D3D_OK);
  EXPECT_NE(handle, 0u);
}

// Texels go in and out only as 32-bit colours of the right size.
TEST_F(CRecordingDeviceTest, ReadsAndWritesTexelsOfItsOwnSurfaces) {
  IDirect3DTexture8* target = Target(3, 2);
  STexels texels;
  texels.m_Width = 3;
  texels.m_Height = 2;
  texels.m_Pixels = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(m_Recording->WriteTexels(target, texels));
  STexels back;
  EXPECT_TRUE(m_Recording->ReadTexels(Level(target), &back));
  EXPECT_EQ(back.m_Pixels, texels.m_Pixels);
  EXPECT_EQ(back.At(2, 1), 6u);
  texels.m_Width = 2;
  EXPECT_FALSE(m_Recording->WriteTexels(target, texels));
  EXPECT_FALSE(m_Recording->ReadTexels(static_cast<IDirect3DBaseTexture8*>(nullptr), &back));
  // The back buffer has no alpha: it reads opaque.
  IDirect3DSurface8* backBuffer = nullptr;
  ASSERT_EQ(m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456u, 1.0f, 0);
  EXPECT_TRUE(m_Recording->ReadTexels(backBuffer, &back));
  EXPECT_EQ(back.m_Width, 32);
  EXPECT_EQ(back.At(0, 0), 0xFF123456u);
  backBuffer->Release();
}

// The engine started while the device records: its display is the recording
// device, reads the pixel shader version and so turns the water effect on,
// and what it sets up is written down.
class CEngineOnRecordingDeviceTest : public CEngineWindowTest {};

TEST_F(CEngineOnRecordingDeviceTest, EngineTakesThePixelShaderCaps) {
  for (DWORD version : {D3DPS_VERSION(1, 1), D3DPS_VERSION(1, 4)}) {
    SCOPED_TRACE(testing::Message() << std::hex << version);
    // After the fixture's reset of the hooks, which would drop it.
    CRecordingDevice recording(version);
    const std::string ini = "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\n[3dEngine]\n1stTime = 0\nT&L = 1\n";
    std::string log;
    ASSERT_TRUE(StartEngine(&ini, &log)) << log;
    ASSERT_NE(g_Display, nullptr);
    EXPECT_EQ(g_Display->m_Device, recording.Device());
    EXPECT_EQ(g_Display->m_Caps.PixelShaderVersion, version);
    EXPECT_NE(g_EngineFlags & ENGINE_PIXEL_SHADERS, 0u);
    EXPECT_NE(g_SpecialFxFlags & FX_WATER_EFFECT, 0u);
    EXPECT_FALSE(recording.CallsOf(REC_SET_RENDER_STATE).empty());
    while (g_DeviceList) delete g_DeviceList;
    g_MainIni = nullptr;
  }
}

}  // namespace
