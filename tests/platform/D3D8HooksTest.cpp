// The display device's test hooks: caps a device type reports, the texture
// formats it offers, and the count of live objects that shows a leak.
#include <d3d8.h>
#include <d3d8testhooks.h>

#include "D3D8Local.h"
#include "D3D8TestParams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class CD3D8HooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatD3DResetTestHooks();
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
  }
  void TearDown() override {
    if (m_Device) { EXPECT_EQ(m_Device->Release(), 0u); }
    if (m_D3D) { EXPECT_EQ(m_D3D->Release(), 0u); }
    PlatD3DResetTestHooks();
  }
  void CreateDevice(D3DDEVTYPE type = D3DDEVTYPE_HAL) {
    D3DPRESENT_PARAMETERS params = TestPresentParams(64, 48, D3DFMT_X8R8G8B8);
    ASSERT_EQ(m_D3D->CreateDevice(0, type, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &m_Device), D3D_OK);
  }
  D3DCAPS8 FactoryCaps(D3DDEVTYPE type) {
    D3DCAPS8 caps{};
    EXPECT_EQ(m_D3D->GetDeviceCaps(0, type, &caps), D3D_OK);
    return caps;
  }
  bool TextureOffered(D3DDEVTYPE type, D3DFORMAT format) {
    return m_D3D->CheckDeviceFormat(0, type, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, format) == D3D_OK;
  }

  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
};

// What the device reports of itself: hardware transform and lighting (both
// types), vertex shaders only on REF (HAL runs them under software
// processing, so it reports none), no pixel shaders, anisotropy 1, no bump
// mapping (dot products it has); the hooks are measured against that.
TEST_F(CD3D8HooksTest, CapsOverridesReachOneDeviceTypeOnly) {
  const D3DCAPS8 own[2] = {FactoryCaps(D3DDEVTYPE_HAL), FactoryCaps(D3DDEVTYPE_REF)};
  for (const D3DCAPS8& caps : own) {
    ASSERT_EQ(caps.DevCaps & (D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE), D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    ASSERT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(0, 0));
    ASSERT_EQ(caps.MaxAnisotropy, 1u);
    ASSERT_EQ(caps.TextureOpCaps & (D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE), 0u);
    ASSERT_NE(caps.DevCaps & D3DDEVCAPS_DRAWPRIMTLVERTEX, 0u);
  }
  ASSERT_EQ(own[0].VertexShaderVersion, D3DVS_VERSION(0, 0));
  ASSERT_EQ(own[1].VertexShaderVersion, D3DVS_VERSION(1, 1));

  struct SCase {
    D3DDEVTYPE m_Type, m_Other;
    int m_Own, m_OtherOwn;
  };
  for (const SCase c : {SCase{D3DDEVTYPE_HAL, D3DDEVTYPE_REF, 0, 1}, SCase{D3DDEVTYPE_REF, D3DDEVTYPE_HAL, 1, 0}}) {
    SCOPED_TRACE(c.m_Type);
    PlatD3DResetTestHooks();
    SSoftCapsOverride& o = PlatD3DTestHooks().Caps(c.m_Type);
    o.m_AddDevCaps = D3DDEVCAPS_PUREDEVICE;
    o.m_RemoveDevCaps = D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    o.m_VertexShaderVersion = D3DVS_VERSION(1, 0);
    o.m_PixelShaderVersion = D3DPS_VERSION(1, 4);
    o.m_MaxAnisotropy = 8;
    o.m_AddTextureOpCaps = D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE;

    CreateDevice(c.m_Type);
    D3DCAPS8 fromDevice{};
    ASSERT_EQ(m_Device->GetDeviceCaps(&fromDevice), D3D_OK);
    const D3DCAPS8& mine = own[c.m_Own];
    for (const D3DCAPS8& caps : {FactoryCaps(c.m_Type), fromDevice}) {
      EXPECT_EQ(caps.DevCaps, (mine.DevCaps | D3DDEVCAPS_PUREDEVICE) &
                                  ~static_cast<DWORD>(D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_HWTRANSFORMANDLIGHT));
      EXPECT_EQ(caps.VertexShaderVersion, 0xFFFE0100u);
      EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0104u);
      EXPECT_EQ(caps.MaxAnisotropy, 8u);
      EXPECT_EQ(caps.TextureOpCaps, mine.TextureOpCaps | D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
      EXPECT_EQ(caps.DeviceType, c.m_Type);
    }
    const D3DCAPS8 other = FactoryCaps(c.m_Other);
    const D3DCAPS8& theirs = own[c.m_OtherOwn];
    EXPECT_EQ(other.DevCaps, theirs.DevCaps);
    EXPECT_EQ(other.VertexShaderVersion, theirs.VertexShaderVersion);
    EXPECT_EQ(other.PixelShaderVersion, theirs.PixelShaderVersion);
    EXPECT_EQ(other.MaxAnisotropy, theirs.MaxAnisotropy);
    EXPECT_EQ(other.TextureOpCaps, theirs.TextureOpCaps);
    EXPECT_EQ(m_Device->Release(), 0u);
    m_Device = nullptr;
  }

  PlatD3DResetTestHooks();
  const D3DCAPS8 cleared = FactoryCaps(D3DDEVTYPE_REF);
  EXPECT_EQ(cleared.DevCaps, own[1].DevCaps);
  EXPECT_EQ(cleared.VertexShaderVersion, own[1].VertexShaderVersion);
  EXPECT_EQ(cleared.MaxAnisotropy, own[1].MaxAnisotropy);
}

// The format choices a caller makes from the offered texture formats: a
// 16-bit-only card, one with a 24-bit format, one with bump maps.
TEST_F(CD3D8HooksTest, TextureFormatListReplacesWhatTexturesAccept) {
  const D3DFORMAT probed[] = {D3DFMT_R8G8B8,   D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,  D3DFMT_X1R5G5B5,
                              D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_P8,       D3DFMT_Q8W8V8U8};
  struct SCase {
    const char* m_Name;
    std::vector<D3DFORMAT> m_List;  // empty: the device's own
    std::string m_Offered;          // one letter a probed format: 1 offered, 0 not
  };
  const SCase cases[] = {
      {"own", {}, "011111110"},
      {"sixteen bits", {D3DFMT_R5G6B5, D3DFMT_A4R4G4B4}, "000100100"},
      {"24-bit true colour", {D3DFMT_R8G8B8, D3DFMT_A1R5G5B5}, "100001000"},
      {"bump", {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_Q8W8V8U8}, "011000001"},
      {"depth is never a texture", {D3DFMT_D24S8, D3DFMT_X1R5G5B5}, "000010000"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    PlatD3DResetTestHooks();
    SSoftFaults& hooks = PlatD3DTestHooks();
    hooks.m_NumTextureFormats = static_cast<int>(c.m_List.size());
    for (size_t i = 0; i < c.m_List.size(); ++i) hooks.m_TextureFormats[i] = c.m_List[i];
    if (!m_Device) CreateDevice();
    for (size_t i = 0; i < std::size(probed); ++i) {
      SCOPED_TRACE(probed[i]);
      const bool offered = c.m_Offered[i] == '1';
      EXPECT_EQ(TextureOffered(D3DDEVTYPE_HAL, probed[i]), offered);
      EXPECT_EQ(TextureOffered(D3DDEVTYPE_REF, probed[i]), offered);
      // What the check offers, CreateTexture makes, and nothing else.
      IDirect3DTexture8* texture = nullptr;
      EXPECT_EQ(m_Device->CreateTexture(8, 8, 1, 0, probed[i], D3DPOOL_MANAGED, &texture) == D3D_OK, offered);
      if (texture) {
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Format, probed[i]);
        texture->Release();
      }
    }
    // Render targets and depth buffers keep their own rules.
    EXPECT_EQ(m_D3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                       D3DFMT_A8R8G8B8),
              D3D_OK);
    EXPECT_EQ(m_D3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                       D3DFMT_D24S8),
              D3D_OK);
  }
}

// R8G8B8 is for image surfaces only: the device's textures never offer it,
// so a caller's true colour is X8R8G8B8; image surfaces load it.
TEST_F(CD3D8HooksTest, TwentyFourBitsMakeImageSurfacesNotTextures) {
  CreateDevice();
  EXPECT_EQ(m_D3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(m_D3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, 0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(m_D3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, D3DFMT_R8G8B8), D3D_OK);
  IDirect3DTexture8* texture = nullptr;
  EXPECT_EQ(m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &texture), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture, nullptr);

  IDirect3DSurface8* surface = nullptr;
  ASSERT_EQ(m_Device->CreateImageSurface(5, 3, D3DFMT_R8G8B8, &surface), D3D_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_R8G8B8);
  EXPECT_EQ(desc.Size, 5u * 3u * 3u);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(locked.Pitch, 15);
  surface->UnlockRect();
  surface->Release();
}

// Every kind of object counts while alive and no longer once released; the
// device's own back and depth buffers count with it, shader and state-block
// handles are no objects.
TEST_F(CD3D8HooksTest, LiveObjectsCountEveryKindUntilReleased) {
  EXPECT_EQ(PlatD3DLiveObjects(), 1);  // the fixture's factory
  CreateDevice();
  EXPECT_EQ(PlatD3DLiveObjects(), 4);  // + device, back buffer, depth buffer

  using FMake = std::function<IUnknown*(IDirect3DDevice8*)>;
  struct SKind {
    const char* m_Name;
    FMake m_Make;
  };
  const SKind kinds[] = {
      {"texture",
       [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DTexture8* t = nullptr;
         d->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
         return t;
       }},
      {"render-target texture",
       [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DTexture8* t = nullptr;
         d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t);
         return t;
       }},
      {"image surface",
       [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DSurface8* s = nullptr;
         d->CreateImageSurface(8, 8, D3DFMT_R8G8B8, &s);
         return s;
       }},
      {"render target",
       [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DSurface8* s = nullptr;
         d->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &s);
         return s;
       }},
      {"depth-stencil surface",
       [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DSurface8* s = nullptr;
         d->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, &s);
         return s;
       }},
      {"vertex buffer",
       [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DVertexBuffer8* b = nullptr;
         d->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &b);
         return b;
       }},
      {"index buffer",
       [](IDirect3DDevice8* d) -> IUnknown* {
         IDirect3DIndexBuffer8* b = nullptr;
         d->CreateIndexBuffer(96, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b);
         return b;
       }},
  };
  for (const SKind& kind : kinds) {
    SCOPED_TRACE(kind.m_Name);
    IUnknown* object = kind.m_Make(m_Device);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(PlatD3DLiveObjects(), 5);
    object->AddRef();
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(PlatD3DLiveObjects(), 5);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(PlatD3DLiveObjects(), 4);
  }

  // A texture's level lives as long as the texture.
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(m_Device->CreateTexture(16, 16, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture), D3D_OK);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(2, &level), D3D_OK);
  texture->Release();
  EXPECT_EQ(PlatD3DLiveObjects(), 5);
  level->Release();
  EXPECT_EQ(PlatD3DLiveObjects(), 4);

  // Handles: shaders and state blocks add nothing.
  const DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  DWORD shader = 0, block = 0;
  ASSERT_EQ(m_Device->CreateVertexShader(declaration, nullptr, &shader, 0), D3D_OK);
  ASSERT_EQ(m_Device->BeginStateBlock(), D3D_OK);
  ASSERT_EQ(m_Device->EndStateBlock(&block), D3D_OK);
  EXPECT_EQ(PlatD3DLiveObjects(), 4);
  EXPECT_EQ(m_Device->DeleteStateBlock(block), D3D_OK);
  EXPECT_EQ(m_Device->DeleteVertexShader(shader), D3D_OK);

  // A back buffer held past its device stays counted until let go.
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(m_Device->Release(), 0u);
  m_Device = nullptr;
  EXPECT_EQ(PlatD3DLiveObjects(), 2);
  back->Release();
  EXPECT_EQ(PlatD3DLiveObjects(), 1);
  EXPECT_EQ(m_D3D->Release(), 0u);
  m_D3D = nullptr;
  EXPECT_EQ(PlatD3DLiveObjects(), 0);
}

// An object that outlives its device still counts, so the leak shows.
TEST_F(CD3D8HooksTest, ResourceLeftAfterItsDeviceStaysCounted) {
  CreateDevice();
  IDirect3DVertexBuffer8* buffer = nullptr;
  ASSERT_EQ(m_Device->CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &buffer), D3D_OK);
  EXPECT_EQ(m_Device->Release(), 0u);
  m_Device = nullptr;
  EXPECT_EQ(PlatD3DLiveObjects(), 2);  // the factory and the buffer
  buffer->Release();
  EXPECT_EQ(PlatD3DLiveObjects(), 1);
}

// Buffers report back every usage, pool and vertex format they were made
// with: the engine's buffer paths read them again through GetDesc.
TEST_F(CD3D8HooksTest, BuffersKeepTheirUsagePoolAndFormat) {
  CreateDevice();
  const DWORD every = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_DONOTCLIP | D3DUSAGE_SOFTWAREPROCESSING;
  struct SCase {
    DWORD m_Usage;
    DWORD m_Fvf;
    D3DPOOL m_Pool;
    UINT m_Length;
  };
  const SCase cases[] = {
      {0, 0, D3DPOOL_DEFAULT, 4},
      {D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DPOOL_DEFAULT, 32 * 100},
      {D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DPOOL_DEFAULT, 28 * 4},
      {D3DUSAGE_DONOTCLIP, 0, D3DPOOL_MANAGED, 36 * 7},
      {D3DUSAGE_SOFTWAREPROCESSING, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX4, D3DPOOL_SYSTEMMEM,
       56},
      {every, 0, D3DPOOL_DEFAULT, 2},
      {every, D3DFVF_XYZ, D3DPOOL_MANAGED, 12},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "usage " << c.m_Usage << " fvf " << c.m_Fvf << " pool " << c.m_Pool);
    IDirect3DVertexBuffer8* vertices = nullptr;
    ASSERT_EQ(m_Device->CreateVertexBuffer(c.m_Length, c.m_Usage, c.m_Fvf, c.m_Pool, &vertices), D3D_OK);
    D3DVERTEXBUFFER_DESC vd{};
    ASSERT_EQ(vertices->GetDesc(&vd), D3D_OK);
    EXPECT_EQ(vd.Usage, c.m_Usage);
    EXPECT_EQ(vd.FVF, c.m_Fvf);
    EXPECT_EQ(vd.Pool, c.m_Pool);
    EXPECT_EQ(vd.Size, c.m_Length);
    EXPECT_EQ(vd.Type, D3DRTYPE_VERTEXBUFFER);
    EXPECT_EQ(vd.Format, D3DFMT_VERTEXDATA);
    vertices->Release();

    for (D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
      IDirect3DIndexBuffer8* indices = nullptr;
      ASSERT_EQ(m_Device->CreateIndexBuffer(c.m_Length * 4, c.m_Usage, format, c.m_Pool, &indices), D3D_OK);
      D3DINDEXBUFFER_DESC id{};
      ASSERT_EQ(indices->GetDesc(&id), D3D_OK);
      EXPECT_EQ(id.Usage, c.m_Usage);
      EXPECT_EQ(id.Format, format);
      EXPECT_EQ(id.Pool, c.m_Pool);
      EXPECT_EQ(id.Size, c.m_Length * 4);
      EXPECT_EQ(id.Type, D3DRTYPE_INDEXBUFFER);
      indices->Release();
    }
  }
  // A write-only dynamic buffer still locks whole and with DISCARD.
  IDirect3DVertexBuffer8* dynamic = nullptr;
  ASSERT_EQ(m_Device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &dynamic),
            D3D_OK);
  BYTE* bytes = nullptr;
  ASSERT_EQ(dynamic->Lock(0, 0, &bytes, D3DLOCK_DISCARD), D3D_OK);
  EXPECT_NE(bytes, nullptr);
  EXPECT_EQ(dynamic->Unlock(), D3D_OK);
  dynamic->Release();
}

// A device maker puts a test's subclass in place of the plain device for
// every creation while it is set; the subclass sees the calls the caller
// makes, the failures before it stay the factory's, and a reset of the hooks
// brings the plain device back.
class CCountingDevice : public CSoftDevice {
 public:
  using CSoftDevice::CSoftDevice;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override {
    ++s_Clears;
    return CSoftDevice::Clear(count, rects, flags, colour, z, stencil);
  }
  static int s_Clears;
  static int s_Made;
};
int CCountingDevice::s_Clears = 0;
int CCountingDevice::s_Made = 0;

CSoftDevice* MakeCountingDevice(CSoftD3D8* d3d, D3DDEVTYPE type, HWND window, DWORD behavior) {
  ++CCountingDevice::s_Made;
  return new CCountingDevice(d3d, type, window, behavior);
}

TEST_F(CD3D8HooksTest, DeviceMakerReplacesThePlainDevice) {
  CCountingDevice::s_Clears = CCountingDevice::s_Made = 0;
  PlatD3DTestHooks().m_MakeDevice = MakeCountingDevice;
  PlatD3DTestHooks().m_FailCreations = 1;
  D3DPRESENT_PARAMETERS params = TestPresentParams(64, 48, D3DFMT_X8R8G8B8);
  EXPECT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &m_Device),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(CCountingDevice::s_Made, 0);
  CreateDevice();
  EXPECT_EQ(CCountingDevice::s_Made, 1);
  EXPECT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  EXPECT_EQ(CCountingDevice::s_Clears, 1);
  EXPECT_EQ(m_Device->Release(), 0u);
  m_Device = nullptr;
  EXPECT_EQ(PlatD3DLiveObjects(), 1);  // the factory: the subclass died as a device does

  PlatD3DResetTestHooks();
  CreateDevice();
  EXPECT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  EXPECT_EQ(CCountingDevice::s_Made, 1);
  EXPECT_EQ(CCountingDevice::s_Clears, 1);
}

}  // namespace
