// The software device: states, bindings, resources, scenes, clears, Reset
// and Present. Between BeginStateBlock and EndStateBlock the Set* calls are
// recorded, not applied, as Direct3D 8 does.
#include "D3D8Local.h"
#include "PlatformLocal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps the state of a software-rendered Direct3D 8 device and hands clears, copies and finished
// frames to the raster and window helpers. Init and Reset build the back buffer and the optional
// depth surface, then put the states back to their defaults. Many setters check their arguments
// and then offer the call to Recording: while a state block is open it is stored as an SStateOp,
// otherwise it changes the device, and ApplyStateBlock later replays the stored calls through the
// same setters. Once the device is marked lost, Present fails until a Reset succeeds.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// memset clears the twelve other cells, so only the diagonal needs writing.
D3DMATRIX Identity() {
  D3DMATRIX m;
  std::memset(&m, 0, sizeof(m));
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// A buffer creation the test hooks make fail.
bool BufferFault(HRESULT* hr) {
  // Nothing is counted unless a failure is pending. With m_PassBuffers 2 and m_FailBuffers 1, two
  // creations pass, the third fails and the fourth passes again. Vertex and index buffers draw on
  // the same two counters.
  SSoftFaults& faults = SoftFaults();
  if (faults.m_FailBuffers <= 0) return false;
  if (faults.m_PassBuffers > 0) {
    --faults.m_PassBuffers;
    return false;
  }
  --faults.m_FailBuffers;
  *hr = faults.m_FailResult;
  return true;
}

// Takes the device's reference on a bound target. The implicit back buffer and depth surface are
// left uncounted, because their references tell DefaultPoolObjects whether the caller still holds
// them. Null is allowed.
void Hold(CSoftSurface* s) {
  if (s && s->Kind() != CSoftSurface::IMPLICIT) s->AddRef();
}

// The counterpart of Hold, with the same exception for implicit surfaces; the two must agree or
// the counts drift. The slot is null afterwards, so dropping twice does no harm.
void Drop(CSoftSurface*& s) {
  if (s && s->Kind() != CSoftSurface::IMPLICIT) s->Release();
  s = nullptr;
}

// Takes the new reference before giving up the old one. If slot and object are the same and the
// slot holds the last reference, the other order would destroy the object before it is stored
// again. A null object just empties the slot.
template <typename T>
void Rebind(T*& slot, T* object) {
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

// The devices alive (main thread only), so that a screen switch loses them all.
std::set<CSoftDevice*>& LiveDevices() {
  // A local static is built on first use, so it exists whenever the first device registers,
  // whatever the order of start-up.
  static std::set<CSoftDevice*> s_Devices;
  return s_Devices;
}

}  // namespace

// Lose only sets a flag and leaves the set alone, so walking the live set here is sound. Each
// device finds out by itself at its next TestCooperativeLevel or Present.
void PlatLoseDisplayDevices() {
  for (CSoftDevice* device : LiveDevices()) device->Lose();
}

// Gives back the references that Recording took for textures and buffers. SStateOp is stored with
// a raw pointer, so this is the one place where a block's references are returned.
SStateBlock::~SStateBlock() {
  for (SStateOp& op : m_Ops)
    if (op.m_Object) op.m_Object->Release();
}

// Makes no surfaces yet: Init must succeed before the device can be drawn to. The reference on
// m_D3D keeps the parent alive as long as the device and is returned at the very end of the
// destructor.
CSoftDevice::CSoftDevice(CSoftD3D8* d3d, D3DDEVTYPE type, HWND window, DWORD behavior)
    : m_D3D(d3d),
      m_Type(type),
      m_Window(window),
      m_Behavior(behavior),
      m_Pure((behavior & D3DCREATE_PUREDEVICE) != 0),
      m_Transforms(SOFT_NUM_TRANSFORMS, Identity()) {
  m_D3D->AddRef();
  LiveDevices().insert(this);
}

CSoftDevice::~CSoftDevice() {
  // Leaves the live set first, so a screen switch no longer reaches this device. The device's own
  // references in bindings, state blocks and an open recording go next, while the device is still
  // whole. What is left in the two sets after that is detached, and the parent goes last.
  LiveDevices().erase(this);
  UnbindAll();
  m_StateBlocks.clear();
  m_Recording.reset();
  ReleaseSwapChain();
  for (CSoftResource* resource : m_Resources) resource->Detach();
  for (CSoftSurface* surface : m_Surfaces) surface->Detach();
  m_D3D->Release();
}

HRESULT CSoftDevice::Init(D3DPRESENT_PARAMETERS* params) {
  // The swap chain comes first because SetDefaultStates reads m_Params for the depth default and
  // sizes the viewport from the render target. A failure returns before any state is set.
  HRESULT hr = BuildSwapChain(params);
  if (FAILED(hr)) return hr;
  SetDefaultStates();
  ApplyPresentationMode();
  return D3D_OK;
}

void CSoftDevice::AddResource(CSoftResource* r) { m_Resources.insert(r); }
void CSoftDevice::RemoveResource(CSoftResource* r) { m_Resources.erase(r); }
void CSoftDevice::AddSurface(CSoftSurface* s) { m_Surfaces.insert(s); }
void CSoftDevice::RemoveSurface(CSoftSurface* s) { m_Surfaces.erase(s); }

// Touches neither surfaces nor states; the flag alone makes Present refuse.
void CSoftDevice::Lose() { m_Lost = LOST; }

// Counts what stands in the way of Reset: default-pool resources and surfaces, plus an implicit
// surface that someone outside still references. A caller who keeps the pointer from GetBackBuffer
// therefore blocks Reset by one.
int CSoftDevice::DefaultPoolObjects() const {
  int count = 0;
  for (const CSoftResource* r : m_Resources)
    if (r->Pool() == D3DPOOL_DEFAULT) ++count;
  for (const CSoftSurface* s : m_Surfaces)
    if (s->Pool() == D3DPOOL_DEFAULT) ++count;
  if (m_BackBuffer && m_BackBuffer->ExternalRefs()) ++count;
  if (m_AutoDepth && m_AutoDepth->ExternalRefs()) ++count;
  return count;
}

// Works on a copy of the parameters and checks everything before the old chain is touched, so a
// refused request leaves the old surfaces and the caller's struct as they were. On success the
// completed values are written back to the caller.
HRESULT CSoftDevice::BuildSwapChain(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  D3DPRESENT_PARAMETERS p = *params;
  // Only windowed mode fills in missing values. With a width and height of 0 and a client area of
  // 800 by 600 the back buffer becomes 800 by 600; a full-screen request with a zero size is
  // refused below.
  if (p.Windowed) {
    int w = 0, h = 0;
    // Without a client size to go by, 640 by 480 stands in.
    if (!SoftWindowClientSize(p.hDeviceWindow ? p.hDeviceWindow : m_Window, &w, &h)) {
      w = 640;
      h = 480;
    }
    // A minimised window may have an empty client area; at least one pixel keeps the size check
    // below from failing.
    if (p.BackBufferWidth == 0) p.BackBufferWidth = static_cast<UINT>(std::max(w, 1));
    if (p.BackBufferHeight == 0) p.BackBufferHeight = static_cast<UINT>(std::max(h, 1));
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) {
      D3DDISPLAYMODE desktop;
      p.BackBufferFormat = SoftDesktopMode(&desktop) ? desktop.Format : D3DFMT_X8R8G8B8;
    }
  }
  // Runs after the defaults are filled in, so it judges the final size in both modes.
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > 16384 || p.BackBufferHeight > 16384)
    return D3DERR_INVALIDCALL;
  if (p.BackBufferFormat != D3DFMT_X8R8G8B8 && p.BackBufferFormat != D3DFMT_R5G6B5 &&
      p.BackBufferFormat != D3DFMT_X1R5G5B5)
    return D3DERR_INVALIDCALL;
  if (p.BackBufferCount > 3) return D3DERR_INVALIDCALL;
  // A count of 0 means one back buffer. Counts up to 3 are accepted and remembered, but a single
  // surface stands for them all.
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC) return D3DERR_INVALIDCALL;
  if (p.EnableAutoDepthStencil && p.AutoDepthStencilFormat != D3DFMT_D16 && p.AutoDepthStencilFormat != D3DFMT_D24S8)
    return D3DERR_INVALIDCALL;
  const SSoftFaults& faults = SoftFaults();
  // A limit of 0 means no limit. The test hooks use this to make large modes fail as if video
  // memory had run out.
  if (faults.m_MaxBackBufferPixels &&
      static_cast<unsigned long long>(p.BackBufferWidth) * p.BackBufferHeight > faults.m_MaxBackBufferPixels)
    return D3DERR_OUTOFVIDEOMEMORY;

  // From here on nothing returns an error.
  ReleaseSwapChain();
  m_BackBuffer = new CSoftSurface(this, CSoftSurface::IMPLICIT, p.BackBufferWidth, p.BackBufferHeight,
                                  p.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, nullptr);
  // The back buffer gets a lock rule of its own, while the automatic depth surface cannot be
  // locked.
  m_BackBuffer->SetLockRule(CSoftSurface::LOCK_BACKBUFFER);
  if (p.EnableAutoDepthStencil) {
    m_AutoDepth = new CSoftSurface(this, CSoftSurface::IMPLICIT, p.BackBufferWidth, p.BackBufferHeight,
                                   p.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, nullptr);
    m_AutoDepth->SetLockRule(CSoftSurface::LOCK_NEVER);
  }
  // Bound without Hold, since both are implicit and Drop will not release them either. m_AutoDepth
  // is null when no automatic depth was asked for, because ReleaseSwapChain cleared it.
  m_RenderTarget = m_BackBuffer;
  m_DepthStencil = m_AutoDepth;
  m_Params = p;
  *params = p;
  return D3D_OK;
}

void CSoftDevice::ReleaseSwapChain() {
  // Drop asks a surface for its Kind, so the bindings must go before Orphan gives the implicit
  // surfaces up; otherwise a bound back buffer could be read after its end.
  Drop(m_RenderTarget);
  Drop(m_DepthStencil);
  if (m_BackBuffer) m_BackBuffer->Orphan();
  if (m_AutoDepth) m_AutoDepth->Orphan();
  m_BackBuffer = nullptr;
  m_AutoDepth = nullptr;
}

void CSoftDevice::ApplyPresentationMode() {
  // The device window in the parameters wins over the window given at creation; Present makes the
  // same choice.
  HWND window = m_Params.hDeviceWindow ? m_Params.hDeviceWindow : m_Window;
  SoftSetWindowFullscreen(window, !m_Params.Windowed);
}

// Init and Reset both end up here. It needs m_Params and m_RenderTarget in place. Shaders,
// palettes and finished state blocks are not cleared, so their handles and tokens outlive a Reset.
void CSoftDevice::SetDefaultStates() {
  const float one = 1.0f, zero = 0.0f;
  // Any state not named below stays 0.
  m_RenderStates.fill(0);
  // Writes the table directly instead of going through SetRenderState, so these values cannot land
  // in a recording.
  auto rs = [&](D3DRENDERSTATETYPE s, DWORD v) { m_RenderStates[s] = v; };
  // Depth testing starts switched on only when the device made a depth surface itself.
  rs(D3DRS_ZENABLE, m_Params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE);
  rs(D3DRS_FILLMODE, D3DFILL_SOLID);
  rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  rs(D3DRS_ZWRITEENABLE, TRUE);
  rs(D3DRS_LASTPIXEL, TRUE);
  rs(D3DRS_SRCBLEND, D3DBLEND_ONE);
  rs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  rs(D3DRS_CULLMODE, D3DCULL_CCW);
  rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  rs(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  // Float-valued states are stored as the raw bits of the float, because the table holds DWORDs:
  // 1.0f is kept as 0x3F800000, not as 1.
  rs(D3DRS_FOGSTART, FloatBits(zero));
  rs(D3DRS_FOGEND, FloatBits(one));
  rs(D3DRS_FOGDENSITY, FloatBits(one));
  rs(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  rs(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  rs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  rs(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  rs(D3DRS_STENCILMASK, 0xFFFFFFFF);
  rs(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
  rs(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  rs(D3DRS_CLIPPING, TRUE);
  rs(D3DRS_LIGHTING, TRUE);
  rs(D3DRS_COLORVERTEX, TRUE);
  rs(D3DRS_LOCALVIEWER, TRUE);
  rs(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  rs(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
  rs(D3DRS_SOFTWAREVERTEXPROCESSING, (m_Behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE);
  rs(D3DRS_POINTSIZE, FloatBits(one));
  rs(D3DRS_POINTSIZE_MIN, FloatBits(zero));
  rs(D3DRS_POINTSCALE_A, FloatBits(one));
  rs(D3DRS_POINTSCALE_B, FloatBits(zero));
  rs(D3DRS_POINTSCALE_C, FloatBits(zero));
  rs(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
  rs(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF);
  rs(D3DRS_PATCHSEGMENTS, FloatBits(one));
  rs(D3DRS_POINTSIZE_MAX, FloatBits(64.0f));
  // 0xF has the four channel bits set, so red, green, blue and alpha are written.
  rs(D3DRS_COLORWRITEENABLE, 0xF);
  rs(D3DRS_TWEENFACTOR, FloatBits(zero));
  rs(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  rs(D3DRS_POSITIONORDER, D3DORDER_CUBIC);
  rs(D3DRS_NORMALORDER, D3DORDER_LINEAR);

  // m_StageStates and SoftDefaultStageStates size their tables by different constants; if they
  // differed, the fill below could run past a row.
  static_assert(SOFT_NUM_STAGE_STATES == SOFT_STAGE_STATES, "one stage-state table");
  for (int stage = 0; stage < SOFT_MAX_STAGES; ++stage) SoftDefaultStageStates(stage, m_StageStates[stage].data());
  std::fill(m_Transforms.begin(), m_Transforms.end(), Identity());
  std::memset(&m_Material, 0, sizeof(m_Material));
  m_Lights.clear();
  for (auto& c : m_VsConstants) c.fill(0.0f);
  for (auto& c : m_PsConstants) c.fill(0.0f);
  // GetCurrentTexturePalette reports this value until a palette is chosen.
  m_CurrentPalette = 0xFFFF;
  UnbindAll();
  // Last, because it takes its size from the bound render target.
  ResetViewportToTarget();
}

// Releases the textures, vertex buffers and index buffer the device holds and goes back to shader
// handle 0. It leaves the render target and depth surface alone; callers deal with those
// themselves.
void CSoftDevice::UnbindAll() {
  // The type is spelled out because a bare nullptr gives the template nothing to deduce it from.
  for (IDirect3DBaseTexture8*& texture : m_Textures) Rebind<IDirect3DBaseTexture8>(texture, nullptr);
  for (SStream& stream : m_Streams) {
    Rebind<IDirect3DVertexBuffer8>(stream.m_Buffer, nullptr);
    stream.m_Stride = 0;
  }
  Rebind<IDirect3DIndexBuffer8>(m_Indices, nullptr);
  m_BaseVertexIndex = 0;
  m_VertexShader = 0;
  m_PixelShader = 0;
}

// Makes the viewport cover the whole target with the full depth range. Without a target it is
// empty, and a Clear then touches nothing.
void CSoftDevice::ResetViewportToTarget() {
  m_Viewport.X = 0;
  m_Viewport.Y = 0;
  m_Viewport.Width = m_RenderTarget ? m_RenderTarget->Width() : 0;
  m_Viewport.Height = m_RenderTarget ? m_RenderTarget->Height() : 0;
  m_Viewport.MinZ = 0.0f;
  m_Viewport.MaxZ = 1.0f;
}

// The first call after a loss answers DEVICELOST and moves on to NOT_RESET; later calls answer
// DEVICENOTRESET until a Reset succeeds. A program polling this sees both stages in order, so
// asking changes the answer.
HRESULT CSoftDevice::TestCooperativeLevel() {
  switch (m_Lost) {
    case LOST: m_Lost = NOT_RESET; return D3DERR_DEVICELOST;
    case NOT_RESET: return D3DERR_DEVICENOTRESET;
    default: return D3D_OK;
  }
}

// A constant: it does not shrink as textures are created.
UINT CSoftDevice::GetAvailableTextureMem() { return SOFT_TEXTURE_MEMORY; }

HRESULT CSoftDevice::GetDirect3D(IDirect3D8** ppD3D8) {
  if (!ppD3D8) return D3DERR_INVALIDCALL;
  // The caller gets a reference of its own and must release it.
  m_D3D->AddRef();
  *ppD3D8 = m_D3D;
  return D3D_OK;
}

HRESULT CSoftDevice::GetDeviceCaps(D3DCAPS8* pCaps) {
  if (!pCaps) return D3DERR_INVALIDCALL;
  SoftFillCaps(0, m_Type, pCaps);
  return D3D_OK;
}

HRESULT CSoftDevice::GetDisplayMode(D3DDISPLAYMODE* pMode) {
  if (!pMode) return D3DERR_INVALIDCALL;
  // In a window the mode is the desktop's. In full screen it is what the swap chain was built
  // with, including the refresh rate the caller asked for.
  if (m_Params.Windowed) return SoftDesktopMode(pMode) ? D3D_OK : D3DERR_NOTAVAILABLE;
  pMode->Width = m_Params.BackBufferWidth;
  pMode->Height = m_Params.BackBufferHeight;
  pMode->RefreshRate = m_Params.FullScreen_RefreshRateInHz;
  pMode->Format = m_Params.BackBufferFormat;
  return D3D_OK;
}

// Ends in one of two ways: a rebuilt chain with default states and NOT_LOST, or NOT_RESET with an
// error. Even a failed call has already dropped the bindings, the custom targets and any open
// recording; only null parameters leave the device untouched.
HRESULT CSoftDevice::Reset(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  // The device's own bindings never keep Reset from running; the caller's
  // default-pool objects do.
  UnbindAll();
  // A custom target bound here may be a default-pool surface that only the device still holds.
  // Dropping it before the count lets it go instead of blocking Reset.
  Drop(m_RenderTarget);
  Drop(m_DepthStencil);
  m_RenderTarget = m_BackBuffer;
  m_DepthStencil = m_AutoDepth;
  // Frees the references of an unfinished recording for the same reason. Finished state blocks
  // keep theirs.
  m_Recording.reset();
  if (DefaultPoolObjects() > 0) {
    // Present keeps failing from here on; the caller releases its default-pool objects and calls
    // Reset again.
    m_Lost = NOT_RESET;
    return D3DERR_INVALIDCALL;
  }
  const HRESULT hr = BuildSwapChain(params);
  if (FAILED(hr)) {
    m_Lost = NOT_RESET;
    return hr;
  }
  // A scene left open when the device was lost is forgotten, or the next BeginScene would be
  // refused.
  m_InScene = false;
  m_Lost = NOT_LOST;
  SetDefaultStates();
  ApplyPresentationMode();
  return D3D_OK;
}

// The source and destination rectangles and the dirty region are ignored: the whole back buffer is
// shown. The first failing test decides, so a lost device inside a scene reports the loss.
HRESULT CSoftDevice::Present(const RECT*, const RECT*, HWND destOverride, const void*) {
  if (m_Lost != NOT_LOST) return D3DERR_DEVICELOST;
  if (m_InScene) return D3DERR_INVALIDCALL;
  HWND window = destOverride ? destOverride : (m_Params.hDeviceWindow ? m_Params.hDeviceWindow : m_Window);
  // The dump hook gets the frame before the window does, from the same pixels.
  SoftDumpPresentedFrame(m_BackBuffer->Target());
  SoftPresentToWindow(window, m_BackBuffer->Target());
  return D3D_OK;
}

// Every index below BackBufferCount gives the same surface, as only one exists. With a count of 2,
// indices 0 and 1 succeed and 2 is refused. The caller must release the reference, or the next
// Reset fails.
HRESULT CSoftDevice::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** ppBackBuffer) {
  if (!ppBackBuffer) return D3DERR_INVALIDCALL;
  *ppBackBuffer = nullptr;
  if (type != D3DBACKBUFFER_TYPE_MONO || index >= m_Params.BackBufferCount || !m_BackBuffer) return D3DERR_INVALIDCALL;
  m_BackBuffer->AddRef();
  *ppBackBuffer = m_BackBuffer;
  return D3D_OK;
}

HRESULT CSoftDevice::GetFrontBuffer(IDirect3DSurface8* dest) {
  // Present leaves the back buffer as shown, so it is the front image.
  CSoftSurface* d = static_cast<CSoftSurface*>(dest);
  // Only a 32-bit ARGB surface will do, because the pixels are written as whole 32-bit words
  // below; a locked one is refused, as its owner may be using the bits.
  if (!d || d->Format() != D3DFMT_A8R8G8B8 || d->Locked()) return D3DERR_INVALIDCALL;
  SRasterTarget target = d->Target();
  RasterConvertToXrgb(m_BackBuffer->Target(), reinterpret_cast<std::uint32_t*>(target.m_Bits), target.m_Pitch,
                      target.m_Width, target.m_Height);
  for (int y = 0; y < target.m_Height; ++y) {
    // The row offset is computed in pointer width, so a tall surface cannot overflow an int.
    std::uint32_t* row =
        reinterpret_cast<std::uint32_t*>(target.m_Bits + static_cast<std::ptrdiff_t>(y) * target.m_Pitch);
    // Forces alpha to opaque: 0x00336699 becomes 0xFF336699.
    for (int x = 0; x < target.m_Width; ++x) row[x] |= 0xff000000u;
  }
  return D3D_OK;
}

// The output pointer is cleared before the checks, so after a refusal the caller holds null. The
// same order is used by the other Create calls.
HRESULT CSoftDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DTexture8** ppTexture) {
  if (!ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  if (width == 0 || height == 0 || width > SoftMaxTextureSize() || height > SoftMaxTextureSize())
    return D3DERR_INVALIDCALL;
  const UINT chain = CSoftTexture::FullChain(width, height);
  // 0 levels asks for the complete mip chain; asking for more than the chain has is an error.
  if (levels == 0) levels = chain;
  if (levels > chain) return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // Render-target textures must live in the default pool and have a format the rasteriser can draw
  // to; other textures only need a format that can be sampled. Usage flags besides render target
  // and dynamic are dropped when the texture is made.
  if (usage & D3DUSAGE_RENDERTARGET) {
    if (pool != D3DPOOL_DEFAULT || !RasterIsTargetFormat(format)) return D3DERR_INVALIDCALL;
  } else if (!CSoftD3D8::IsTextureFormat(format)) {
    return D3DERR_INVALIDCALL;
  }
  *ppTexture =
      new CSoftTexture(this, width, height, levels, usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC), format, pool);
  return D3D_OK;
}

HRESULT CSoftDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                        IDirect3DVertexBuffer8** ppVertexBuffer) {
  if (!ppVertexBuffer) return D3DERR_INVALIDCALL;
  *ppVertexBuffer = nullptr;
  // The scratch pool, which CreateTexture accepts, lies above system memory and is refused for
  // buffers.
  if (length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  HRESULT fault;
  // Asked after the argument checks, so a malformed call does not use up one of the planned passes
  // or failures.
  if (BufferFault(&fault)) return fault;
  *ppVertexBuffer = new CSoftVertexBuffer(this, length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT CSoftDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                       IDirect3DIndexBuffer8** ppIndexBuffer) {
  if (!ppIndexBuffer) return D3DERR_INVALIDCALL;
  *ppIndexBuffer = nullptr;
  // Indices come as 16 or 32 bits; no other format is accepted.
  if (length == 0 || pool > D3DPOOL_SYSTEMMEM || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  HRESULT fault;
  if (BufferFault(&fault)) return fault;
  *ppIndexBuffer = new CSoftIndexBuffer(this, length, usage, format, pool);
  return D3D_OK;
}

HRESULT CSoftDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                        BOOL lockable, IDirect3DSurface8** ppSurface) {
  if (!ppSurface) return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  // The size limit matches the one for back buffers. Multisampling is refused here as it is there.
  if (width == 0 || height == 0 || width > 16384 || height > 16384 || !RasterIsTargetFormat(format) ||
      samples != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  CSoftSurface* s = new CSoftSurface(this, CSoftSurface::PLAIN, width, height, format, D3DUSAGE_RENDERTARGET,
                                     D3DPOOL_DEFAULT, nullptr);
  // lockable decides this once and for all; the surface gets no other rule here.
  s->SetLockRule(lockable ? CSoftSurface::LOCK_ALWAYS : CSoftSurface::LOCK_NEVER);
  *ppSurface = s;
  return D3D_OK;
}

HRESULT CSoftDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                               IDirect3DSurface8** ppSurface) {
  if (!ppSurface) return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  // Accepts the same two depth formats as the automatic depth surface, so Clear can tell from the
  // format whether there is a stencil.
  if (width == 0 || height == 0 || width > 16384 || height > 16384 || samples != D3DMULTISAMPLE_NONE ||
      (format != D3DFMT_D16 && format != D3DFMT_D24S8))
    return D3DERR_INVALIDCALL;
  CSoftSurface* s = new CSoftSurface(this, CSoftSurface::PLAIN, width, height, format, D3DUSAGE_DEPTHSTENCIL,
                                     D3DPOOL_DEFAULT, nullptr);
  s->SetLockRule(CSoftSurface::LOCK_NEVER);
  *ppSurface = s;
  return D3D_OK;
}

HRESULT CSoftDevice::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** ppSurface) {
  if (!ppSurface) return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  // A format without a known pixel size gives 0 bytes and is refused; depth formats have their own
  // Create call. The surface lies in system memory and so does not block Reset.
  if (width == 0 || height == 0 || width > 16384 || height > 16384 || RasterBytesPerPixel(format) == 0 ||
      RasterIsDepthFormat(format))
    return D3DERR_INVALIDCALL;
  *ppSurface = new CSoftSurface(this, CSoftSurface::PLAIN, width, height, format, 0, D3DPOOL_SYSTEMMEM, nullptr);
  return D3D_OK;
}

HRESULT CSoftDevice::CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* dest,
                               const POINT* points) {
  CSoftSurface* s = static_cast<CSoftSurface*>(source);
  CSoftSurface* d = static_cast<CSoftSurface*>(dest);
  // No format conversion and no copying within one surface, so overlapping areas need no care.
  if (!s || !d || s == d || s->Format() != d->Format() || s->Locked() || d->Locked() ||
      RasterIsDepthFormat(s->Format()))
    return D3DERR_INVALIDCALL;
  const RECT whole = {0, 0, static_cast<LONG>(s->Width()), static_cast<LONG>(s->Height())};
  // Without rectangles the whole source is copied once, whatever count says; points, if given,
  // then supplies the one destination.
  if (!rects) count = 1;
  // Every rectangle is checked before any is copied.
  for (int pass = 0; pass < 2; ++pass) {
    for (UINT i = 0; i < count; ++i) {
      const RECT& r = rects ? rects[i] : whole;
      // Without points each rectangle keeps its own position. A rectangle from (10, 10) to (20,
      // 20) sent to point (5, 5) needs a destination at least 15 wide and 15 high.
      const LONG x = points ? points[i].x : r.left, y = points ? points[i].y : r.top;
      if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > whole.right ||
          r.bottom > whole.bottom || x < 0 || y < 0 || x + (r.right - r.left) > static_cast<LONG>(d->Width()) ||
          y + (r.bottom - r.top) > static_cast<LONG>(d->Height()))
        return D3DERR_INVALIDCALL;
      // The first pass only checks, so a bad rectangle at the end of the list leaves the
      // destination unchanged.
      if (pass == 1) RasterCopyRect(s->Target(), r, d->Target(), x, y);
    }
  }
  return D3D_OK;
}

HRESULT CSoftDevice::SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) {
  // A null target keeps the current one, while a null depth takes the depth surface away.
  CSoftSurface* t = target ? static_cast<CSoftSurface*>(target) : m_RenderTarget;
  CSoftSurface* z = static_cast<CSoftSurface*>(depth);
  if (!t || !(t->Usage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  // The depth surface may be larger than the target but not smaller in either direction, so each
  // pixel drawn has a depth cell.
  if (z && (!(z->Usage() & D3DUSAGE_DEPTHSTENCIL) || z->Width() < t->Width() || z->Height() < t->Height()))
    return D3DERR_INVALIDCALL;
  // Holds before dropping, because t or z may be the surface already bound, with the device as its
  // last owner.
  Hold(t);
  Hold(z);
  Drop(m_RenderTarget);
  Drop(m_DepthStencil);
  m_RenderTarget = t;
  m_DepthStencil = z;
  // A new target resets the viewport, so SetViewport must come after this call.
  ResetViewportToTarget();
  return D3D_OK;
}

// Hands out a counted reference; without a target the caller gets null and NOTFOUND.
HRESULT CSoftDevice::GetRenderTarget(IDirect3DSurface8** ppRenderTarget) {
  if (!ppRenderTarget) return D3DERR_INVALIDCALL;
  *ppRenderTarget = m_RenderTarget;
  if (!m_RenderTarget) return D3DERR_NOTFOUND;
  m_RenderTarget->AddRef();
  return D3D_OK;
}

HRESULT CSoftDevice::GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) {
  if (!ppZStencilSurface) return D3DERR_INVALIDCALL;
  *ppZStencilSurface = m_DepthStencil;
  // Having no depth surface is an ordinary state, reached with a null depth in SetRenderTarget.
  if (!m_DepthStencil) return D3DERR_NOTFOUND;
  m_DepthStencil->AddRef();
  return D3D_OK;
}

// Scenes do not nest, and Present is refused while one is open.
HRESULT CSoftDevice::BeginScene() {
  if (m_InScene) return D3DERR_INVALIDCALL;
  m_InScene = true;
  return D3D_OK;
}

HRESULT CSoftDevice::EndScene() {
  if (!m_InScene) return D3DERR_INVALIDCALL;
  m_InScene = false;
  return D3D_OK;
}

HRESULT CSoftDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (count > 0 && !rects) return D3DERR_INVALIDCALL;
  if (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;
  // Clearing depth or stencil needs a bound depth surface, and stencil also needs the one format
  // that has it. The checks come before any fill, so a refused Clear changes nothing.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_DepthStencil) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && m_DepthStencil->Format() != D3DFMT_D24S8) return D3DERR_INVALIDCALL;
  // z is checked even when the depth is not being cleared.
  if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;
  const int vx1 = static_cast<int>(m_Viewport.X), vy1 = static_cast<int>(m_Viewport.Y);
  const int vx2 = vx1 + static_cast<int>(m_Viewport.Width), vy2 = vy1 + static_cast<int>(m_Viewport.Height);
  // Cuts a rectangle to the viewport; x2 and y2 lie just outside. With the viewport at (100, 50),
  // 200 by 100, the rectangle (0, 0) to (150, 80) clears (100, 50) to (150, 80). One that misses
  // the viewport is skipped without an error.
  auto clearOne = [&](int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, vx1);
    y1 = std::max(y1, vy1);
    x2 = std::min(x2, vx2);
    y2 = std::min(y2, vy2);
    if (x1 >= x2 || y1 >= y2) return;
    if (flags & D3DCLEAR_TARGET)
      RasterFillRect(m_RenderTarget->Target(), x1, y1, x2, y2, RasterPackColor(m_RenderTarget->Format(), color));
    // Depth and stencil go in one call with a switch for each, since D24S8 packs both into one
    // cell and the part not asked for must survive.
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
      RasterFillDepth(m_DepthStencil->Target(), x1, y1, x2, y2, (flags & D3DCLEAR_ZBUFFER) != 0, z,
                      (flags & D3DCLEAR_STENCIL) != 0, stencil);
  };
  // No rectangles means the viewport, not the whole target.
  if (count == 0) {
    clearOne(vx1, vy1, vx2, vy2);
  } else {
    for (DWORD i = 0; i < count; ++i) clearOne(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  return D3D_OK;
}

// Stores a call in the open state block and returns true, in which case the setter must return
// without applying it. False means no block is open. Setters call this after their checks, so a
// bad argument is reported while recording and not first on replay.
bool CSoftDevice::Recording(SStateOp::EKind kind, DWORD a, DWORD b, IUnknown* object, const void* data,
                            std::size_t size) {
  if (!m_Recording) return false;
  SStateOp op;
  op.m_Kind = kind;
  op.m_A = a;
  op.m_B = b;
  op.m_Object = object;
  // The block keeps the object alive until ~SStateBlock, even if the caller releases it at once.
  if (object) object->AddRef();
  // The bytes are copied, so the caller's matrix or light may go out of scope after the call.
  if (data) op.m_Data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  m_Recording->m_Ops.push_back(std::move(op));
  return true;
}

HRESULT CSoftDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix || static_cast<DWORD>(state) >= SOFT_NUM_TRANSFORMS) return D3DERR_INVALIDCALL;
  if (Recording(SStateOp::TRANSFORM, state, 0, nullptr, matrix, sizeof(*matrix))) return D3D_OK;
  m_Transforms[state] = *matrix;
  return D3D_OK;
}

HRESULT CSoftDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  // A pure device refuses to report this state, as the other getters that test m_Pure do; the flag
  // is fixed when the device is created.
  if (!matrix || static_cast<DWORD>(state) >= SOFT_NUM_TRANSFORMS || m_Pure) return D3DERR_INVALIDCALL;
  *matrix = m_Transforms[state];
  return D3D_OK;
}

HRESULT CSoftDevice::SetViewport(const D3DVIEWPORT8* vp) {
  if (!vp || !m_RenderTarget) return D3DERR_INVALIDCALL;
  // The rectangle must lie wholly inside the bound target and must not be empty. MinZ may equal
  // MaxZ, which puts everything at one depth.
  if (vp->Width == 0 || vp->Height == 0 || vp->X + vp->Width > m_RenderTarget->Width() ||
      vp->Y + vp->Height > m_RenderTarget->Height() || vp->MinZ < 0.0f || vp->MaxZ > 1.0f || vp->MinZ > vp->MaxZ)
    return D3DERR_INVALIDCALL;
  m_Viewport = *vp;
  return D3D_OK;
}

HRESULT CSoftDevice::GetViewport(D3DVIEWPORT8* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = m_Viewport;
  return D3D_OK;
}

HRESULT CSoftDevice::SetMaterial(const D3DMATERIAL8* material) {
  if (!material) return D3DERR_INVALIDCALL;
  if (Recording(SStateOp::MATERIAL, 0, 0, nullptr, material, sizeof(*material))) return D3D_OK;
  m_Material = *material;
  return D3D_OK;
}

HRESULT CSoftDevice::GetMaterial(D3DMATERIAL8* material) {
  if (!material || m_Pure) return D3DERR_INVALIDCALL;
  *material = m_Material;
  return D3D_OK;
}

HRESULT CSoftDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
  // The index limit bounds the table, which grows to index + 1 entries.
  if (!light || index >= 4096 || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
    return D3DERR_INVALIDCALL;
  if (Recording(SStateOp::LIGHT, index, 0, nullptr, light, sizeof(*light))) return D3D_OK;
  // Setting light 5 first makes entries 0 to 4 as well; m_Set tells those gaps from lights that
  // were given, and GetLight refuses them.
  if (index >= m_Lights.size()) m_Lights.resize(index + 1);
  m_Lights[index].m_Light = *light;
  // m_Enabled is left alone, so replacing a light that is switched on keeps it on.
  m_Lights[index].m_Set = true;
  return D3D_OK;
}

HRESULT CSoftDevice::GetLight(DWORD index, D3DLIGHT8* light) {
  if (!light || m_Pure || index >= m_Lights.size() || !m_Lights[index].m_Set) return D3DERR_INVALIDCALL;
  *light = m_Lights[index].m_Light;
  return D3D_OK;
}

HRESULT CSoftDevice::LightEnable(DWORD index, BOOL enable) {
  if (index >= 4096) return D3DERR_INVALIDCALL;
  if (Recording(SStateOp::LIGHT_ENABLE, index, enable ? 1 : 0, nullptr, nullptr, 0)) return D3D_OK;
  if (index >= m_Lights.size()) m_Lights.resize(index + 1);
  SLight& l = m_Lights[index];
  // This also happens when the call switches the light off: the light then counts as set and
  // GetLight returns the default.
  if (!l.m_Set) {
    // Enabling a light never set gives the default white directional light.
    std::memset(&l.m_Light, 0, sizeof(l.m_Light));
    l.m_Light.Type = D3DLIGHT_DIRECTIONAL;
    l.m_Light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    l.m_Light.Direction = {0.0f, 0.0f, 1.0f};
    l.m_Set = true;
  }
  l.m_Enabled = enable != FALSE;
  return D3D_OK;
}

HRESULT CSoftDevice::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable || m_Pure || index >= m_Lights.size() || !m_Lights[index].m_Set) return D3DERR_INVALIDCALL;
  *enable = m_Lights[index].m_Enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT CSoftDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // Only the index is checked; the value is stored as it comes, so users of the table must cope
  // with odd values.
  if (static_cast<DWORD>(state) >= SOFT_NUM_RENDER_STATES) return D3DERR_INVALIDCALL;
  if (Recording(SStateOp::RENDER_STATE, state, value, nullptr, nullptr, 0)) return D3D_OK;
  m_RenderStates[state] = value;
  return D3D_OK;
}

HRESULT CSoftDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || static_cast<DWORD>(state) >= SOFT_NUM_RENDER_STATES || m_Pure) return D3DERR_INVALIDCALL;
  *value = m_RenderStates[state];
  return D3D_OK;
}

HRESULT CSoftDevice::BeginStateBlock() {
  // Recordings do not nest.
  if (m_Recording) return D3DERR_INVALIDCALL;
  m_Recording.reset(new SStateBlock());
  return D3D_OK;
}

HRESULT CSoftDevice::EndStateBlock(DWORD* token) {
  if (!token || !m_Recording) return D3DERR_INVALIDCALL;
  // Skips 0 and 0xFFFFFFFF as tokens: after 0xFFFFFFFE has been given out, the next token is 1.
  if (m_NextStateBlock == 0 || m_NextStateBlock == 0xFFFFFFFFu) m_NextStateBlock = 1;
  *token = m_NextStateBlock++;
  // The move leaves m_Recording null, which is what ends the recording; from the next call on the
  // setters apply again.
  m_StateBlocks[*token] = std::move(m_Recording);
  return D3D_OK;
}

HRESULT CSoftDevice::ApplyStateBlock(DWORD token) {
  auto it = m_StateBlocks.find(token);
  // Refused while recording, since the setters called below would add the old block's calls to the
  // new one instead of applying them.
  if (it == m_StateBlocks.end() || m_Recording) return D3DERR_INVALIDCALL;
  // Replays in the order recorded, which matters: setting a vertex shader loads its declaration's
  // constants, and constants recorded after it must win. Results are not looked at, so a shader
  // deleted since then is skipped and the rest still applies.
  for (const SStateOp& op : it->second->m_Ops) {
    const void* data = op.m_Data.data();
    switch (op.m_Kind) {
      case SStateOp::RENDER_STATE: SetRenderState(static_cast<D3DRENDERSTATETYPE>(op.m_A), op.m_B); break;
      case SStateOp::STAGE_STATE:
        // Undoes the packing from SetTextureStageState, stage in the low half and type in the high
        // half: 0x00060002 is type 6 of stage 2.
        SetTextureStageState(op.m_A & 0xFFFF, static_cast<D3DTEXTURESTAGESTATETYPE>(op.m_A >> 16), op.m_B);
        break;
      case SStateOp::TEXTURE: SetTexture(op.m_A, static_cast<IDirect3DBaseTexture8*>(op.m_Object)); break;
      case SStateOp::TRANSFORM:
        SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(op.m_A), static_cast<const D3DMATRIX*>(data));
        break;
      case SStateOp::MATERIAL: SetMaterial(static_cast<const D3DMATERIAL8*>(data)); break;
      case SStateOp::LIGHT: SetLight(op.m_A, static_cast<const D3DLIGHT8*>(data)); break;
      case SStateOp::LIGHT_ENABLE: LightEnable(op.m_A, op.m_B); break;
      case SStateOp::STREAM: SetStreamSource(op.m_A, static_cast<IDirect3DVertexBuffer8*>(op.m_Object), op.m_B); break;
      case SStateOp::INDICES: SetIndices(static_cast<IDirect3DIndexBuffer8*>(op.m_Object), op.m_B); break;
      case SStateOp::VERTEX_SHADER: SetVertexShader(op.m_A); break;
      case SStateOp::PIXEL_SHADER: SetPixelShader(op.m_A); break;
      case SStateOp::VS_CONSTANT:
        // One register is four floats, 16 bytes, so 64 recorded bytes are 4 registers.
        SetVertexShaderConstant(op.m_A, data, static_cast<DWORD>(op.m_Data.size() / 16));
        break;
      case SStateOp::PS_CONSTANT:
        SetPixelShaderConstant(op.m_A, data, static_cast<DWORD>(op.m_Data.size() / 16));
        break;
    }
  }
  return D3D_OK;
}

// Erasing destroys the block, which releases its objects. What it set on the device stays in
// force.
HRESULT CSoftDevice::DeleteStateBlock(DWORD token) { return m_StateBlocks.erase(token) ? D3D_OK : D3DERR_INVALIDCALL; }

HRESULT CSoftDevice::GetTexture(DWORD stage, IDirect3DBaseTexture8** ppTexture) {
  if (!ppTexture || stage >= SOFT_MAX_STAGES || m_Pure) return D3DERR_INVALIDCALL;
  *ppTexture = m_Textures[stage];
  // A returned texture carries a reference for the caller; an empty stage gives null and still
  // succeeds.
  if (*ppTexture) (*ppTexture)->AddRef();
  return D3D_OK;
}

HRESULT CSoftDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  if (stage >= SOFT_MAX_STAGES) return D3DERR_INVALIDCALL;
  if (Recording(SStateOp::TEXTURE, stage, 0, texture, nullptr, 0)) return D3D_OK;
  // The device holds the texture while it is bound; null empties the stage.
  Rebind(m_Textures[stage], texture);
  return D3D_OK;
}

HRESULT CSoftDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= SOFT_MAX_STAGES || static_cast<DWORD>(type) >= SOFT_NUM_STAGE_STATES || m_Pure)
    return D3DERR_INVALIDCALL;
  *value = m_StageStates[stage][type];
  return D3D_OK;
}

HRESULT CSoftDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= SOFT_MAX_STAGES || static_cast<DWORD>(type) >= SOFT_NUM_STAGE_STATES) return D3DERR_INVALIDCALL;
  // Two indices share one field, 16 bits each, because an op has only m_A and m_B and the second
  // is needed for the value.
  if (Recording(SStateOp::STAGE_STATE, stage | (static_cast<DWORD>(type) << 16), value, nullptr, nullptr, 0))
    return D3D_OK;
  m_StageStates[stage][type] = value;
  return D3D_OK;
}

HRESULT CSoftDevice::SetPaletteEntries(UINT number, const PALETTEENTRY* entries) {
  if (!entries || number >= SOFT_MAX_PALETTES) return D3DERR_INVALIDCALL;
  // Both tables grow together, so one size check covers them; numbers skipped over are marked as
  // not set.
  if (number >= m_Palettes.size()) {
    m_Palettes.resize(number + 1);
    m_PaletteSet.resize(number + 1, false);
  }
  // Reads 256 entries, so the caller's array must have that many.
  std::copy(entries, entries + 256, m_Palettes[number].begin());
  m_PaletteSet[number] = true;
  return D3D_OK;
}

HRESULT CSoftDevice::GetPaletteEntries(UINT number, PALETTEENTRY* entries) {
  if (!entries || number >= m_Palettes.size() || !m_PaletteSet[number]) return D3DERR_INVALIDCALL;
  std::copy(m_Palettes[number].begin(), m_Palettes[number].end(), entries);
  return D3D_OK;
}

HRESULT CSoftDevice::SetCurrentTexturePalette(UINT number) {
  // Only the range is checked; the palette itself may be given later.
  if (number >= SOFT_MAX_PALETTES) return D3DERR_INVALIDCALL;
  m_CurrentPalette = number;
  return D3D_OK;
}

HRESULT CSoftDevice::GetCurrentTexturePalette(UINT* number) {
  if (!number) return D3DERR_INVALIDCALL;
  *number = m_CurrentPalette;
  return D3D_OK;
}

HRESULT CSoftDevice::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) {
  if (!handle || !declaration) return D3DERR_INVALIDCALL;
  *handle = 0;
  if (usage & ~static_cast<DWORD>(D3DUSAGE_SOFTWAREPROCESSING)) return D3DERR_INVALIDCALL;
  // Owned by the pointer until the end, so each early return below frees the half-built shader.
  std::unique_ptr<SVertexShader> shader(new SVertexShader());
  if (!SoftCheckDeclaration(declaration, &shader->m_Declaration)) return D3DERR_INVALIDCALL;
  if (!SoftDeclarationLayout(shader->m_Declaration.data(), &shader->m_Layout)) return D3DERR_INVALIDCALL;
  // Without a function the shader is a declaration alone, and the program checks do not apply.
  if (function) {
    if (!SoftCheckVertexShader(function, &shader->m_Function)) return D3DERR_INVALIDCALL;
    // A program must place its vertex and read only what the declaration fetches.
    SSoftVsProgram& program = shader->m_Program;
    if (!SoftDecodeVertexShader(shader->m_Function.data(), shader->m_Function.size(), &program) ||
        !(program.m_OutputsWritten & SOFT_VS_OUT_POS) || (program.m_InputsRead & ~shader->m_Layout.m_Declared))
      return D3DERR_INVALIDCALL;
  }
  shader->m_Usage = usage;
  // Takes the first slot freed by DeleteVertexShader before growing the table, so a deleted
  // shader's handle may come back for a new one.
  std::size_t slot = 0;
  while (slot < m_VertexShaders.size() && m_VertexShaders[slot]) ++slot;
  if (slot == m_VertexShaders.size()) m_VertexShaders.emplace_back();
  m_VertexShaders[slot] = std::move(shader);
  *handle = static_cast<DWORD>(((slot + 1) << 1) | 1);
  return D3D_OK;
}

HRESULT CSoftDevice::SetVertexShader(DWORD handle) {
  // Handles have the lowest bit set, which sets them apart from vertex format codes: slot 0 is
  // handle 3, slot 1 is 5, slot 2 is 7. A value that is not a shader handle is taken as a format
  // code and stored unchecked.
  if (IsShaderHandle(handle)) {
    const std::size_t slot = (handle >> 1) - 1;
    // Handle 1 would give slot -1, wrapped round to a huge number, so handles below 3 are refused
    // outright.
    if (handle < 3 || slot >= m_VertexShaders.size() || !m_VertexShaders[slot]) return D3DERR_INVALIDCALL;
  }
  if (Recording(SStateOp::VERTEX_SHADER, handle, 0, nullptr, nullptr, 0)) return D3D_OK;
  m_VertexShader = handle;
  // A declaration's constants are loaded when its shader is set.
  if (const SVertexShader* shader = CurrentShader())
    SoftDeclarationConstants(shader->m_Declaration.data(), reinterpret_cast<float(*)[4]>(m_VsConstants.data()));
  return D3D_OK;
}

HRESULT CSoftDevice::GetVertexShader(DWORD* handle) {
  if (!handle || m_Pure) return D3DERR_INVALIDCALL;
  *handle = m_VertexShader;
  return D3D_OK;
}

HRESULT CSoftDevice::DeleteVertexShader(DWORD handle) {
  const std::size_t slot = (handle >> 1) - 1;
  if (!IsShaderHandle(handle) || handle < 3 || slot >= m_VertexShaders.size() || !m_VertexShaders[slot])
    return D3DERR_INVALIDCALL;
  // Empties the slot but keeps it in the table; removing it would shift the others and change what
  // their handles mean.
  m_VertexShaders[slot].reset();
  // A deleted shader must not stay current, or its handle would point at an empty slot or later at
  // a stranger.
  if (m_VertexShader == handle) m_VertexShader = 0;
  return D3D_OK;
}

HRESULT CSoftDevice::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
  // Compares count with the room left instead of adding, as reg + count could wrap round and pass.
  // Two registers below the limit, a count of 2 passes and 3 is refused.
  if (!data || reg >= SOFT_MAX_VS_CONSTANTS || count > SOFT_MAX_VS_CONSTANTS - reg) return D3DERR_INVALIDCALL;
  if (Recording(SStateOp::VS_CONSTANT, reg, 0, nullptr, data, count * 16u)) return D3D_OK;
  // Copies across several registers in one go, relying on them lying next to each other in memory.
  std::memcpy(m_VsConstants[reg].data(), data, count * 16u);
  return D3D_OK;
}

HRESULT CSoftDevice::GetVertexShaderConstant(DWORD reg, void* data, DWORD count) {
  if (!data || reg >= SOFT_MAX_VS_CONSTANTS || count > SOFT_MAX_VS_CONSTANTS - reg || m_Pure) return D3DERR_INVALIDCALL;
  std::memcpy(data, m_VsConstants[reg].data(), count * 16u);
  return D3D_OK;
}

HRESULT CSoftDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  // The stride is limited to 255 bytes. It is not compared with the buffer or the vertex format
  // here.
  if (stream >= SOFT_MAX_STREAMS || stride > 255) return D3DERR_INVALIDCALL;
  if (Recording(SStateOp::STREAM, stream, stride, buffer, nullptr, 0)) return D3D_OK;
  // Rebind keeps the buffer alive while bound; a null buffer clears the stream.
  Rebind(m_Streams[stream].m_Buffer, buffer);
  m_Streams[stream].m_Stride = stride;
  return D3D_OK;
}

HRESULT CSoftDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** buffer, UINT* stride) {
  if (!buffer || !stride || stream >= SOFT_MAX_STREAMS || m_Pure) return D3DERR_INVALIDCALL;
  *buffer = m_Streams[stream].m_Buffer;
  // The caller must release the buffer it gets; an empty stream gives null with D3D_OK.
  if (*buffer) (*buffer)->AddRef();
  *stride = m_Streams[stream].m_Stride;
  return D3D_OK;
}

// The base is set together with the buffer and recorded with it, so a replay cannot pair a buffer
// with another call's base.
HRESULT CSoftDevice::SetIndices(IDirect3DIndexBuffer8* indices, UINT base) {
  if (Recording(SStateOp::INDICES, 0, base, indices, nullptr, 0)) return D3D_OK;
  Rebind(m_Indices, indices);
  m_BaseVertexIndex = base;
  return D3D_OK;
}

HRESULT CSoftDevice::GetIndices(IDirect3DIndexBuffer8** indices, UINT* base) {
  if (!indices || !base || m_Pure) return D3DERR_INVALIDCALL;
  *indices = m_Indices;
  if (m_Indices) m_Indices->AddRef();
  *base = m_BaseVertexIndex;
  return D3D_OK;
}

HRESULT CSoftDevice::CreatePixelShader(const DWORD* function, DWORD* handle) {
  if (!handle || !function) return D3DERR_INVALIDCALL;
  *handle = 0;
  std::unique_ptr<std::vector<DWORD>> code(new std::vector<DWORD>());
  if (!SoftCheckPixelShader(function, code.get())) return D3DERR_INVALIDCALL;
  // Slots are reused as for vertex shaders, but the handle is simply slot + 1: there is no format
  // code to tell it from, and 0 means no pixel shader.
  std::size_t slot = 0;
  while (slot < m_PixelShaders.size() && m_PixelShaders[slot]) ++slot;
  if (slot == m_PixelShaders.size()) m_PixelShaders.emplace_back();
  m_PixelShaders[slot] = std::move(code);
  *handle = static_cast<DWORD>(slot + 1);
  return D3D_OK;
}

HRESULT CSoftDevice::SetPixelShader(DWORD handle) {
  // Handle 0 passes and switches pixel shaders off; the test for it comes first because handle - 1
  // would wrap.
  if (handle && (handle > m_PixelShaders.size() || !m_PixelShaders[handle - 1])) return D3DERR_INVALIDCALL;
  if (Recording(SStateOp::PIXEL_SHADER, handle, 0, nullptr, nullptr, 0)) return D3D_OK;
  m_PixelShader = handle;
  return D3D_OK;
}

HRESULT CSoftDevice::GetPixelShader(DWORD* handle) {
  if (!handle || m_Pure) return D3DERR_INVALIDCALL;
  *handle = m_PixelShader;
  return D3D_OK;
}

HRESULT CSoftDevice::DeletePixelShader(DWORD handle) {
  if (handle == 0 || handle > m_PixelShaders.size() || !m_PixelShaders[handle - 1]) return D3DERR_INVALIDCALL;
  // The slot stays, so other handles remain valid, and a deleted current shader falls back to 0.
  m_PixelShaders[handle - 1].reset();
  if (m_PixelShader == handle) m_PixelShader = 0;
  return D3D_OK;
}

HRESULT CSoftDevice::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) {
  // Same form of range check as for vertex constants, with the pixel shader's own limit.
  if (!data || reg >= SOFT_MAX_PS_CONSTANTS || count > SOFT_MAX_PS_CONSTANTS - reg) return D3DERR_INVALIDCALL;
  if (Recording(SStateOp::PS_CONSTANT, reg, 0, nullptr, data, count * 16u)) return D3D_OK;
  std::memcpy(m_PsConstants[reg].data(), data, count * 16u);
  return D3D_OK;
}

HRESULT CSoftDevice::GetPixelShaderConstant(DWORD reg, void* data, DWORD count) {
  if (!data || reg >= SOFT_MAX_PS_CONSTANTS || count > SOFT_MAX_PS_CONSTANTS - reg || m_Pure) return D3DERR_INVALIDCALL;
  std::memcpy(data, m_PsConstants[reg].data(), count * 16u);
  return D3D_OK;
}
