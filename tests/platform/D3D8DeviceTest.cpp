/*
 * Checks a Direct3D 8 implementation through its public interface, from adapter and format queries
 * through device creation, default states, reset and loss to state blocks, shaders and copies. The
 * fixture resets the test hooks and makes the IDirect3D8 object before a test; a test that needs a
 * device gets it from Create, and TearDown releases both and expects no live objects. A test
 * therefore has to release its own resources and undo bindings before it expects a count of 0. The
 * hooks are state shared between tests, which is why they are reset on both sides of a test.
 */
#include <d3d8.h>
#include <d3d8testhooks.h>

#include "D3D8TestParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Render states travel as DWORDs, so a float state is passed as its bit pattern and not as a
// converted number: 1.0f becomes 0x3F800000, not 1. Copying the bytes avoids reading a float
// through a DWORD pointer.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Owns one reference to m_D3D and one to m_Device. A test that releases the device itself must set
// m_Device back to null, or TearDown releases it a second time.
class CD3D8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatD3DResetTestHooks();
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
  }
  // The device goes before the IDirect3D8 object, and the live count is read after both, since a
  // device may still hold resources that were bound to it. A device count other than 0 means that
  // something still refers to it.
  void TearDown() override {
    if (m_Device) { EXPECT_EQ(m_Device->Release(), 0u); }
    if (m_D3D) m_D3D->Release();
    // Whatever a test made is gone with it.
    EXPECT_EQ(PlatD3DLiveObjects(), 0);
    // Limits and forced failures set by this test must not reach the next one, which may belong to
    // another fixture.
    PlatD3DResetTestHooks();
  }
  static D3DPRESENT_PARAMETERS Params(UINT width = 64, UINT height = 48, D3DFORMAT format = D3DFMT_X8R8G8B8) {
    return TestPresentParams(width, height, format);
  }
  // CreateDevice gets the address of m_Params, not of the argument, so a test can read back the
  // values the device filled in. m_Device is overwritten on success, so a second call needs the
  // first device released before it.
  HRESULT Create(DWORD behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DPRESENT_PARAMETERS params = Params()) {
    m_Params = params;
    return m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, behavior, &m_Params, &m_Device);
  }
  // Works for 32-bit back buffers only, as a pixel is taken to be 4 bytes. With a pitch of 256,
  // pixel (8, 8) is at byte 8 * 256 + 8 * 4 = 2080. The buffer must be lockable and no scene may
  // be open; a refused lock yields 0, which looks the same as a black pixel.
  D3DCOLOR BackBufferPixel(int x, int y) {
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    DWORD pixel = 0;
    if (back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      std::memcpy(&pixel, static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
      back->UnlockRect();
    }
    back->Release();
    return pixel;
  }

  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
  D3DPRESENT_PARAMETERS m_Params{};
};

TEST_F(CD3D8Test, OneAdapterWithItsModes) {
  ASSERT_EQ(m_D3D->GetAdapterCount(), 1u);
  D3DADAPTER_IDENTIFIER8 id;
  ASSERT_EQ(m_D3D->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
  EXPECT_STRNE(id.Description, "");
  // With one adapter, index 1 is the first one out of range.
  EXPECT_EQ(m_D3D->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);

  D3DDISPLAYMODE desktop;
  ASSERT_EQ(m_D3D->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  const UINT count = m_D3D->GetAdapterModeCount(0);
  bool has16 = false, has32 = false, hasDesktop = false;
  // The three flags gather over the whole list, so the modes may come in any order. The desktop is
  // matched by size alone, while the two 640 x 480 modes must also have their exact format.
  for (UINT i = 0; i < count; ++i) {
    D3DDISPLAYMODE mode;
    ASSERT_EQ(m_D3D->EnumAdapterModes(0, i, &mode), D3D_OK);
    EXPECT_LE(mode.Width, desktop.Width);
    has16 |= mode.Format == D3DFMT_R5G6B5 && mode.Width == 640 && mode.Height == 480;
    has32 |= mode.Format == D3DFMT_X8R8G8B8 && mode.Width == 640 && mode.Height == 480;
    hasDesktop |= mode.Width == desktop.Width && mode.Height == desktop.Height;
  }
  EXPECT_TRUE(has16 && has32 && hasDesktop);
  D3DDISPLAYMODE mode;
  // Valid mode indices run from 0 to count - 1, so count itself must be refused.
  EXPECT_EQ(m_D3D->EnumAdapterModes(0, count, &mode), D3DERR_INVALIDCALL);
}

// The expected answers depend on usage as well as format: P8 is accepted as a plain texture and
// refused as a render target. No device is needed, since the IDirect3D8 object answers these
// questions.
TEST_F(CD3D8Test, FormatChecksAnswerWhatTheDeviceStores) {
  struct SCase {
    DWORD m_Usage;
    D3DRESOURCETYPE m_Type;
    D3DFORMAT m_Format;
    bool m_Ok;
  };
  const SCase cases[] = {
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, true},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, true},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, false},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, false},
      {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, true},
      {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, true},
      {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, true},
      {0, D3DRTYPE_TEXTURE, D3DFMT_P8, true},
      {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, false},
      {0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, false},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, true},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_P8, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Format);
    // Comparing with D3D_OK first turns the result into a bool, so a false row accepts any failure
    // code and does not pin down which one.
    EXPECT_EQ(m_D3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.m_Usage, c.m_Type, c.m_Format) == D3D_OK,
              c.m_Ok);
  }
  // A 16-bit target may be paired with a 32-bit depth format; the two sizes need not be equal.
  EXPECT_EQ(m_D3D->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D24S8), D3D_OK);
  EXPECT_EQ(m_D3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE), D3D_OK);
  EXPECT_EQ(m_D3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_2_SAMPLES),
            D3DERR_NOTAVAILABLE);
  D3DCAPS8 caps;
  ASSERT_EQ(m_D3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
}

// The table fixes three rules. Exactly one vertex processing flag must be given, so none and two
// are both refused. D3DCREATE_PUREDEVICE goes with hardware processing and not with software. When
// the hook refuses hardware processing, mixed fails as well, and software still succeeds.
TEST_F(CD3D8Test, CreationBehaviours) {
  struct SCase {
    DWORD m_Behavior;
    bool m_RefuseHardware;
    HRESULT m_Result;
  };
  const SCase cases[] = {
      {D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, D3D_OK},
      {D3DCREATE_MIXED_VERTEXPROCESSING, false, D3D_OK},
      {D3DCREATE_HARDWARE_VERTEXPROCESSING, false, D3D_OK},
      {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, false, D3D_OK},
      {D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, false, D3DERR_INVALIDCALL},
      {0, false, D3DERR_INVALIDCALL},
      {D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING, false, D3DERR_INVALIDCALL},
      {D3DCREATE_HARDWARE_VERTEXPROCESSING, true, D3DERR_INVALIDCALL},
      {D3DCREATE_MIXED_VERTEXPROCESSING, true, D3DERR_INVALIDCALL},
      {D3DCREATE_SOFTWARE_VERTEXPROCESSING, true, D3D_OK},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Behavior);
    PlatD3DTestHooks().m_RefuseHardwareVertexProcessing = c.m_RefuseHardware;
    EXPECT_EQ(Create(c.m_Behavior), c.m_Result);
    // Rows that succeed leave a device behind. It is released and nulled here so that the next
    // Create does not overwrite a live pointer and a refused row is seen to leave null.
    if (m_Device) {
      EXPECT_EQ(m_Device->Release(), 0u);
      m_Device = nullptr;
    }
  }
}

TEST_F(CD3D8Test, CreationFailuresFromTheHooks) {
  // Create asks for 64 x 48 = 3072 pixels by default and the limit is 3071, one too few. Raising
  // it to 3072 below makes the same request fit, so the limit is inclusive.
  PlatD3DTestHooks().m_MaxBackBufferPixels = 64 * 48 - 1;
  EXPECT_EQ(Create(), D3DERR_OUTOFVIDEOMEMORY);
  PlatD3DTestHooks().m_MaxBackBufferPixels = 64 * 48;
  // The limit has been lifted by now, so the next failure can come only from this hook. It covers
  // one creation: the first Create returns m_FailResult and the second succeeds.
  PlatD3DTestHooks().m_FailCreations = 1;
  PlatD3DTestHooks().m_FailResult = D3DERR_NOTAVAILABLE;
  EXPECT_EQ(Create(), D3DERR_NOTAVAILABLE);
  // A failed creation must leave the output pointer null, otherwise TearDown would release
  // something that was never made.
  EXPECT_EQ(m_Device, nullptr);
  EXPECT_EQ(Create(), D3D_OK);
}

TEST_F(CD3D8Test, WindowedWithoutSizeTakesTheClientArea) {
  // Zero width and height with an unknown format ask the device to choose. Its choices are written
  // back into m_Params, which Create passed by address.
  D3DPRESENT_PARAMETERS p = Params(0, 0, D3DFMT_UNKNOWN);
  ASSERT_EQ(Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING, p), D3D_OK);
  // No window to measure: 640 x 480.
  EXPECT_EQ(m_Params.BackBufferWidth, 640u);
  EXPECT_EQ(m_Params.BackBufferHeight, 480u);
  EXPECT_NE(m_Params.BackBufferFormat, D3DFMT_UNKNOWN);
  D3DVIEWPORT8 vp;
  // The starting viewport follows the size the device chose, not the zeros that were asked for.
  ASSERT_EQ(m_Device->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 640u);
  EXPECT_EQ(vp.MaxZ, 1.0f);
}

// The expected values are those of a device fresh from Create, before any state is set.
// D3DRS_SOFTWAREVERTEXPROCESSING is TRUE because Create asks for software processing by default,
// and the fog end is compared as float bits.
TEST_F(CD3D8Test, StartsWithTheDefaultStates) {
  ASSERT_EQ(Create(), D3D_OK);
  struct SCase {
    D3DRENDERSTATETYPE m_State;
    DWORD m_Value;
  };
  const SCase cases[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},
      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_LIGHTING, TRUE},
      {D3DRS_FOGENABLE, FALSE},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_FOGEND, FloatBits(1.0f)},
      {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
      {D3DRS_SOFTWAREVERTEXPROCESSING, TRUE},
  };
  for (const SCase& c : cases) {
    DWORD value = 0;
    ASSERT_EQ(m_Device->GetRenderState(c.m_State, &value), D3D_OK);
    EXPECT_EQ(value, c.m_Value) << c.m_State;
  }
  DWORD value = 0;
  // Stage 0 modulates and stage 1 is disabled, so texture blending ends after the first stage
  // until a caller enables more.
  m_Device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
  m_Device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
  m_Device->GetTextureStageState(2, D3DTSS_TEXCOORDINDEX, &value);
  // The default coordinate set is the stage's own number, so the value differs by stage and cannot
  // be a shared constant.
  EXPECT_EQ(value, 2u);
  m_Device->GetTextureStageState(3, D3DTSS_MAGFILTER, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
}

TEST_F(CD3D8Test, PureDeviceCannotBeReadBack) {
  ASSERT_EQ(Create(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE), D3D_OK);
  DWORD value = 0;
  // Setting a state still works on a pure device; it is the matching Get that is refused. Code
  // that saves and restores states by reading them cannot run on such a device.
  EXPECT_EQ(m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  EXPECT_EQ(m_Device->GetRenderState(D3DRS_CULLMODE, &value), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_Device->GetTextureStageState(0, D3DTSS_COLOROP, &value), D3DERR_INVALIDCALL);
}

TEST_F(CD3D8Test, BackBufferLocksOnlyWhenLockableAndOutsideAScene) {
  ASSERT_EQ(Create(), D3D_OK);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(back->LockRect(&locked, nullptr, 0), D3D_OK);
  // Rows are packed: 64 pixels of 4 bytes give 256.
  EXPECT_EQ(locked.Pitch, 64 * 4);
  // A surface holds one lock at a time, so a second one is refused until UnlockRect.
  EXPECT_EQ(back->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  back->UnlockRect();
  m_Device->BeginScene();
  // The surface is unlocked by now, so the open scene is the only reason left for this refusal.
  EXPECT_EQ(back->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  m_Device->EndScene();
  back->Release();

  m_Device->Release();
  m_Device = nullptr;
  D3DPRESENT_PARAMETERS p = Params(32, 16, D3DFMT_R5G6B5);
  // Without D3DPRESENTFLAG_LOCKABLE_BACKBUFFER the back buffer can still be fetched, but LockRect
  // fails even outside a scene.
  p.Flags = 0;
  ASSERT_EQ(Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING, p), D3D_OK);
  ASSERT_EQ(m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(back->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  back->Release();
}

TEST_F(CD3D8Test, ClearFollowsTheViewportAndPresentKeepsThePixels) {
  ASSERT_EQ(Create(), D3D_OK);
  ASSERT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.0f, 0),
            D3D_OK);
  // The viewport covers pixels 8 to 23 and the rectangle 0 to 11 on both axes, so the second Clear
  // may touch only their overlap, 8 to 11. The reads below take the first and last pixel of that
  // square and the neighbour just outside each corner.
  D3DVIEWPORT8 vp = {8, 8, 16, 16, 0.0f, 1.0f};
  ASSERT_EQ(m_Device->SetViewport(&vp), D3D_OK);
  const D3DRECT rect = {0, 0, 12, 12};
  ASSERT_EQ(m_Device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
  EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // The top byte of an X8R8G8B8 pixel carries no colour, so it is masked off before comparing.
  EXPECT_EQ(BackBufferPixel(7, 7) & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(BackBufferPixel(8, 8) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(BackBufferPixel(11, 11) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(BackBufferPixel(12, 12) & 0xFFFFFF, 0x102030u);
  // 60 + 16 = 76 goes past the 64-pixel width. The viewport is refused, not clipped.
  const D3DVIEWPORT8 outside = {60, 0, 16, 16, 0.0f, 1.0f};
  EXPECT_EQ(m_Device->SetViewport(&outside), D3DERR_INVALIDCALL);
}

// Objects of several kinds are made and bound so that one Reset shows all its effects: what blocks
// it, what it returns to default and what survives it.
TEST_F(CD3D8Test, ResetNeedsEveryDefaultPoolObjectReleased) {
  ASSERT_EQ(Create(), D3D_OK);
  IDirect3DTexture8* managed = nullptr;
  IDirect3DTexture8* target = nullptr;
  IDirect3DSurface8* image = nullptr;
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(m_Device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
  // Zero levels asks for the full chain: 16, 8, 4, 2 and 1, which makes five.
  EXPECT_EQ(managed->GetLevelCount(), 5u);
  ASSERT_EQ(m_Device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
            D3D_OK);
  ASSERT_EQ(m_Device->CreateImageSurface(10, 4, D3DFMT_R8G8B8, &image), D3D_OK);
  ASSERT_EQ(m_Device->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
  const DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  // One mov between the version and end tokens is enough code to get a real shader handle.
  const DWORD code[] = {D3DVS_VERSION(1, 1), D3DSIO_MOV, 0x800F0000u | (4u << 28), 0x80E40000u | (1u << 28),
                        D3DVS_END()};
  DWORD shader = 0;
  ASSERT_EQ(m_Device->CreateVertexShader(decl, code, &shader, D3DUSAGE_SOFTWAREPROCESSING), D3D_OK);

  // Texture, stream, shader and cull mode are moved away from their defaults here, so that the
  // checks after Reset can tell a restored default from a value that never changed.
  m_Device->SetTexture(0, managed);
  m_Device->SetStreamSource(0, vb, 32);
  m_Device->SetVertexShader(shader);
  m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

  D3DPRESENT_PARAMETERS p = Params(80, 60);
  // The render target texture is in the default pool and still held, so Reset fails. The failure
  // has a lasting effect: the device then reports that it needs a reset, and Present fails until a
  // later Reset succeeds.
  EXPECT_EQ(m_Device->Reset(&p), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // The target was never bound, so this is its last reference and the same Reset can now go
  // through.
  EXPECT_EQ(target->Release(), 0u);
  ASSERT_EQ(m_Device->Reset(&p), D3D_OK);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3D_OK);

  DWORD value = 0;
  // D3DCULL_CCW is the default, in place of the D3DCULL_NONE set before the reset. The texture and
  // vertex shader bindings are gone too, and the viewport has the new width of 80.
  m_Device->GetRenderState(D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
  IDirect3DBaseTexture8* bound = nullptr;
  m_Device->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  m_Device->GetVertexShader(&value);
  EXPECT_EQ(value, 0u);
  D3DVIEWPORT8 vp;
  m_Device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 80u);
  // Managed and system objects and shader handles live on.
  EXPECT_EQ(m_Device->SetVertexShader(shader), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(image->LockRect(&locked, nullptr, 0), D3D_OK);
  // 10 pixels of 3 bytes make 30; rows are not padded to a multiple of four.
  EXPECT_EQ(locked.Pitch, 30);
  image->UnlockRect();
  // Reaching 0 shows that Reset dropped the device's own references to the bound texture. The same
  // holds for the vertex buffer released below.
  EXPECT_EQ(managed->Release(), 0u);
  EXPECT_EQ(image->Release(), 0u);
  EXPECT_EQ(vb->Release(), 0u);
}

TEST_F(CD3D8Test, HeldBackBufferBlocksReset) {
  ASSERT_EQ(Create(), D3D_OK);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DPRESENT_PARAMETERS p = Params();
  // The parameters are unchanged, yet the held reference alone makes Reset fail. Once it is
  // released the same call succeeds.
  EXPECT_EQ(m_Device->Reset(&p), D3DERR_INVALIDCALL);
  back->Release();
  EXPECT_EQ(m_Device->Reset(&p), D3D_OK);
}

TEST_F(CD3D8Test, LossIsReportedUntilReset) {
  ASSERT_EQ(Create(), D3D_OK);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3D_OK);
  PlatD3DLoseDevice(m_Device);
  // Present reports the loss without using up the first answer of TestCooperativeLevel, which
  // still says lost on the next line.
  EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  // The first query after a loss answers D3DERR_DEVICELOST and the second D3DERR_DEVICENOTRESET,
  // so a caller that polls passes through both before it calls Reset.
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  D3DPRESENT_PARAMETERS p = Params();
  ASSERT_EQ(m_Device->Reset(&p), D3D_OK);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(CD3D8Test, StateBlocksRecordWithoutApplyingAndApplyExactlyThat) {
  ASSERT_EQ(Create(), D3D_OK);
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture), D3D_OK);
  ASSERT_EQ(m_Device->BeginStateBlock(), D3D_OK);
  // Between BeginStateBlock and EndStateBlock the Set calls go into the block and leave the device
  // alone. That is why blending still reads FALSE after the recording.
  m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  m_Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  m_Device->SetTexture(1, texture);
  DWORD block = 0;
  ASSERT_EQ(m_Device->EndStateBlock(&block), D3D_OK);
  // Neither 0 nor 0xFFFFFFFF may be a block's handle, so a caller can use either one to mean no
  // block.
  EXPECT_NE(block, 0u);
  EXPECT_NE(block, 0xFFFFFFFFu);
  DWORD value = 0;
  m_Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(FALSE));

  // This state was not recorded. It is changed before the block is applied and must still be
  // D3DZB_FALSE afterwards, which shows that applying leaves other states untouched.
  m_Device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  ASSERT_EQ(m_Device->ApplyStateBlock(block), D3D_OK);
  m_Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(TRUE));
  m_Device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_ADD));
  m_Device->GetRenderState(D3DRS_ZENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DZB_FALSE));
  IDirect3DBaseTexture8* bound = nullptr;
  m_Device->GetTexture(1, &bound);
  EXPECT_EQ(bound, texture);
  // GetTexture adds a reference for its caller. It has to be given back, or the count at the end
  // would not reach 0.
  bound->Release();
  // Both the device and the block can hold the texture. Unbinding it and deleting the block let go
  // of those references, so the last Release returns 0.
  m_Device->SetTexture(1, nullptr);
  EXPECT_EQ(m_Device->DeleteStateBlock(block), D3D_OK);
  EXPECT_EQ(m_Device->ApplyStateBlock(block), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(CD3D8Test, StateBlocksCarryBindingsTransformsLightsAndConstants) {
  ASSERT_EQ(Create(), D3D_OK);
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(m_Device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
  ASSERT_EQ(m_Device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  D3DMATRIX view;
  // A matrix that is zero but for one element is enough, because the check after applying compares
  // only _11.
  std::memset(&view, 0, sizeof(view));
  view._11 = 2.0f;
  D3DLIGHT8 light;
  std::memset(&light, 0, sizeof(light));
  light.Type = D3DLIGHT_POINT;
  light.Range = 10.0f;
  // Eight floats fill two constant registers, 4 and 5, matching the count of 2 passed below.
  const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  ASSERT_EQ(m_Device->BeginStateBlock(), D3D_OK);
  m_Device->SetStreamSource(1, vb, 36);
  m_Device->SetIndices(ib, 7);
  m_Device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  m_Device->SetTransform(D3DTS_VIEW, &view);
  m_Device->SetLight(1, &light);
  m_Device->LightEnable(1, TRUE);
  m_Device->SetVertexShaderConstant(4, constants, 2);
  DWORD block = 0;
  ASSERT_EQ(m_Device->EndStateBlock(&block), D3D_OK);
  // The references the block holds keep the buffers alive.
  EXPECT_EQ(vb->Release(), 1u);
  EXPECT_EQ(ib->Release(), 1u);

  ASSERT_EQ(m_Device->ApplyStateBlock(block), D3D_OK);
  IDirect3DVertexBuffer8* boundVb = nullptr;
  UINT stride = 0;
  m_Device->GetStreamSource(1, &boundVb, &stride);
  EXPECT_EQ(boundVb, vb);
  EXPECT_EQ(stride, 36u);
  // The getters for streams and indices add a reference too, so each returned buffer is released
  // after the comparison.
  boundVb->Release();
  IDirect3DIndexBuffer8* boundIb = nullptr;
  UINT base = 0;
  m_Device->GetIndices(&boundIb, &base);
  EXPECT_EQ(boundIb, ib);
  EXPECT_EQ(base, 7u);
  boundIb->Release();
  DWORD shader = 0;
  m_Device->GetVertexShader(&shader);
  EXPECT_EQ(shader, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
  D3DMATRIX got;
  m_Device->GetTransform(D3DTS_VIEW, &got);
  EXPECT_EQ(got._11, 2.0f);
  D3DLIGHT8 gotLight;
  ASSERT_EQ(m_Device->GetLight(1, &gotLight), D3D_OK);
  EXPECT_EQ(gotLight.Range, 10.0f);
  BOOL enabled = FALSE;
  m_Device->GetLightEnable(1, &enabled);
  EXPECT_TRUE(enabled);
  float gotConstants[8] = {};
  m_Device->GetVertexShaderConstant(4, gotConstants, 2);
  EXPECT_EQ(std::memcmp(gotConstants, constants, sizeof(constants)), 0);

  // Applying the block bound the buffers to the device as well. These two calls undo that, so that
  // deleting the block frees both; TearDown's live count would show a leftover.
  m_Device->SetStreamSource(1, nullptr, 0);
  m_Device->SetIndices(nullptr, 0);
  EXPECT_EQ(m_Device->DeleteStateBlock(block), D3D_OK);  // lets go of the last references
}

TEST_F(CD3D8Test, ShaderHandlesNeverLookLikeVertexFormats) {
  ASSERT_EQ(Create(), D3D_OK);
  const DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_STREAM(1),
                        D3DVSD_REG(1, D3DVSDT_FLOAT3), D3DVSD_END()};
  std::vector<DWORD> handles;
  for (int i = 0; i < 3; ++i) {
    DWORD handle = 0;
    // A null code pointer makes a shader from a declaration alone, which still gets its own
    // handle.
    ASSERT_EQ(m_Device->CreateVertexShader(decl, nullptr, &handle, 0), D3D_OK);
    // SetVertexShader takes either a shader handle or a vertex format in the same DWORD. Bit 0 is
    // reserved in vertex formats, so a handle with that bit set cannot be mistaken for one.
    EXPECT_EQ(handle & 1, 1u);
    handles.push_back(handle);
  }
  EXPECT_NE(handles[0], handles[1]);
  EXPECT_EQ(m_Device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
  EXPECT_EQ(m_Device->DeleteVertexShader(handles[1]), D3D_OK);
  // A deleted handle still has bit 0 set, so it is looked up as a shader and refused, not taken
  // for a format.
  EXPECT_EQ(m_Device->SetVertexShader(handles[1]), D3DERR_INVALIDCALL);
  const DWORD badDecl[] = {D3DVSD_STREAM(9), D3DVSD_END()};
  DWORD handle = 0;
  EXPECT_EQ(m_Device->CreateVertexShader(badDecl, nullptr, &handle, 0), D3DERR_INVALIDCALL);

  struct SCase {
    std::vector<DWORD> m_Code;
    bool m_Ok;
  };
  // Each row is a token stream led by its version. The refused rows show that the version decides
  // which instructions and registers are legal: the phase instruction passes under 1.4 and fails
  // under 1.1.
  const SCase pixel[] = {
      {{D3DPS_VERSION(1, 1), D3DSIO_TEX, 0x800F0000u | (3u << 28), D3DPS_END()}, true},
      {{D3DPS_VERSION(1, 4), D3DSIO_PHASE, D3DPS_END()}, true},
      {{D3DPS_VERSION(1, 1), D3DSIO_PHASE, D3DPS_END()}, false},                          // 1.4 only
      {{D3DVS_VERSION(1, 1), D3DPS_END()}, false},                                        // a vertex shader
      {{D3DPS_VERSION(2, 0), D3DPS_END()}, false},                                        // unknown version
      {{D3DPS_VERSION(1, 1), D3DSIO_MOV, 0x800F0005u, 0x80E40000u, D3DPS_END()}, false},  // r5 in 1.1
      {{D3DPS_VERSION(1, 1), D3DSIO_MOV, 0x000F0000u, 0x80E40000u, D3DPS_END()}, false},  // not a parameter
  };
  for (const SCase& c : pixel) {
    DWORD ps = 0;
    EXPECT_EQ(m_Device->CreatePixelShader(c.m_Code.data(), &ps) == D3D_OK, c.m_Ok) << c.m_Code[0];
    if (c.m_Ok) {
      // 0 must not be a handle, because SetPixelShader takes 0 to mean no pixel shader.
      EXPECT_NE(ps, 0u);
      EXPECT_EQ(m_Device->SetPixelShader(ps), D3D_OK);
    }
  }
}

TEST_F(CD3D8Test, RenderTargetsAndCopies) {
  ASSERT_EQ(Create(), D3D_OK);
  IDirect3DTexture8* texture = nullptr;
  IDirect3DSurface8* depth = nullptr;
  ASSERT_EQ(m_Device->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture),
            D3D_OK);
  ASSERT_EQ(m_Device->CreateDepthStencilSurface(16, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
  IDirect3DSurface8* level = nullptr;
  IDirect3DSurface8* oldTarget = nullptr;
  IDirect3DSurface8* oldDepth = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  // The old target and depth surface are fetched before the switch, as they are needed to switch
  // back. Each getter adds a reference, which is released once they are bound again.
  m_Device->GetRenderTarget(&oldTarget);
  m_Device->GetDepthStencilSurface(&oldDepth);
  ASSERT_EQ(m_Device->SetRenderTarget(level, depth), D3D_OK);
  D3DVIEWPORT8 vp;
  // SetRenderTarget also moves the viewport to the whole new target, 16 x 8, so the Clear below
  // covers the full texture.
  m_Device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 16u);
  EXPECT_EQ(vp.Height, 8u);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80112233, 1.0f, 0);
  // Switching back makes the device let go of level and depth. Without this the final Release
  // calls would not return 0.
  ASSERT_EQ(m_Device->SetRenderTarget(oldTarget, oldDepth), D3D_OK);
  oldTarget->Release();
  oldDepth->Release();

  IDirect3DSurface8* image = nullptr;
  ASSERT_EQ(m_Device->CreateImageSurface(16, 8, D3DFMT_A8R8G8B8, &image), D3D_OK);
  // The source is 4 pixels wide and 2 high. Placed at (10, 4) it fills columns 10 to 13 and rows 4
  // and 5 of the image.
  const RECT rect = {2, 2, 6, 4};
  const POINT to = {10, 4};
  ASSERT_EQ(m_Device->CopyRects(level, &rect, 1, image, &to), D3D_OK);
  // One pixel wider than the 16-pixel source. The copy is refused as a whole, not clipped.
  const RECT tooBig = {0, 0, 17, 8};
  EXPECT_EQ(m_Device->CopyRects(level, &tooBig, 1, image, nullptr), D3DERR_INVALIDCALL);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(image->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const DWORD* pixels = static_cast<const DWORD*>(locked.pBits);
  // Column 13 of row 5 is the last pixel copied, and column 14 is just outside and still 0. The
  // index takes a row to be 16 pixels, with no padding.
  EXPECT_EQ(pixels[5 * 16 + 13], 0x80112233u);
  EXPECT_EQ(pixels[5 * 16 + 14], 0u);
  image->UnlockRect();
  image->Release();
  level->Release();
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(depth->Release(), 0u);
}

}  // namespace
