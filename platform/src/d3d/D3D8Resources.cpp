// Surfaces, textures and buffers of the software device.
#include "D3D8Local.h"

#include <algorithm>
#include <cstring>

// Implements the storage behind surfaces, textures and buffers, and their reference and lock
// rules. Resources and plain surfaces enter themselves with the device when built and leave when
// destroyed. A texture owns its level surfaces, which pass AddRef and Release on to it, so a level
// and its texture share one count. Texture locks go to the level surface, which allows one lock at
// a time, whereas buffers count nested locks.
CSoftResource::CSoftResource(CSoftDevice* device, D3DPOOL pool) : m_Device(device), m_Pool(pool) {
  if (m_Device) m_Device->AddResource(this);
}

CSoftResource::~CSoftResource() {
  if (m_Device) m_Device->RemoveResource(this);
}

// An implicit surface starts with no references, the other kinds with one. The size is derived
// from the pitch and the allocation from the size, so the members must be declared in that order.
// At 4 bytes per pixel, 256x256 gives a pitch of 1024 and a size of 262144. The pixels are left
// uninitialised here.
CSoftSurface::CSoftSurface(CSoftDevice* device, EKind kind, UINT width, UINT height, D3DFORMAT format, DWORD usage,
                           D3DPOOL pool, CSoftTexture* container)
    : CPlatUnknown(kind == IMPLICIT ? 0 : 1),
      m_Live(kind != LEVEL),
      m_Device(device),
      m_Kind(kind),
      m_Container(container),
      m_Width(width),
      m_Height(height),
      m_Format(format),
      m_Usage(usage),
      m_Pool(pool),
      m_Pitch(static_cast<int>(width) * RasterBytesPerPixel(format)),
      m_Size(static_cast<std::size_t>(m_Pitch) * height),
      m_Pixels(new std::uint8_t[m_Size]) {
  if (m_Device && m_Kind == PLAIN) m_Device->AddSurface(this);
}

// Clears the pixels on first use, so the cost of zeroing is not paid at creation. Code that reads
// m_Pixels directly before this has run would see uninitialised memory.
std::uint8_t* CSoftSurface::Bits() {
  if (!m_Defined) {
    std::memset(m_Pixels.get(), 0, m_Size);
    m_Defined = true;
  }
  return m_Pixels.get();
}

CSoftSurface::~CSoftSurface() {
  if (m_Device && m_Kind == PLAIN) m_Device->RemoveSurface(this);
}

ULONG CSoftSurface::AddRef() {
  if (m_Kind == LEVEL) return m_Container->AddRef();
  return CPlatUnknown::AddRef();
}

ULONG CSoftSurface::Release() {
  if (m_Kind == LEVEL) return m_Container->Release();
  // An implicit surface can sit at zero references while still alive, so a surplus Release stops
  // here instead of reaching the base class.
  if (RefCount() == 0) return 0;
  return CPlatUnknown::Release();
}

// An implicit surface that has not been orphaned stays allocated at zero references, ready to be
// referenced again.
void CSoftSurface::LastReleased() {
  if (m_Kind == PLAIN || m_Orphan) delete this;
}

// Cuts the surface loose from its device. If references remain, it lives on until the last
// Release, with GetDevice failing; otherwise it is deleted at once, so the caller must not use the
// pointer afterwards.
void CSoftSurface::Orphan() {
  m_Orphan = true;
  m_Device = nullptr;
  if (RefCount() == 0) delete this;
}

HRESULT CSoftSurface::GetDevice(IDirect3DDevice8** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = m_Device;
  if (!m_Device) return D3DERR_INVALIDCALL;
  m_Device->AddRef();
  return D3D_OK;
}

HRESULT CSoftSurface::GetDesc(D3DSURFACE_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  pDesc->Format = m_Format;
  pDesc->Type = D3DRTYPE_SURFACE;
  pDesc->Usage = m_Usage;
  pDesc->Pool = m_Pool;
  pDesc->Size = static_cast<UINT>(m_Size);
  pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
  pDesc->Width = m_Width;
  pDesc->Height = m_Height;
  return D3D_OK;
}

HRESULT CSoftSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  if (!pLockedRect || m_Locked) return D3DERR_INVALIDCALL;
  if (m_LockRule == LOCK_NEVER) return D3DERR_INVALIDCALL;
  if (m_LockRule == LOCK_BACKBUFFER && !(m_Device && m_Device->CanLockBackBuffer())) return D3DERR_INVALIDCALL;
  const int bpp = RasterBytesPerPixel(m_Format);
  // Empty, inverted and out-of-bounds rectangles are refused; right and bottom are exclusive, so
  // they may equal the width and height.
  if (pRect && (pRect->left < 0 || pRect->top < 0 || pRect->right > static_cast<LONG>(m_Width) ||
                pRect->bottom > static_cast<LONG>(m_Height) || pRect->left >= pRect->right ||
                pRect->top >= pRect->bottom))
    return D3DERR_INVALIDCALL;
  const bool whole = !pRect || (pRect->left == 0 && pRect->top == 0 && pRect->right == static_cast<LONG>(m_Width) &&
                                pRect->bottom == static_cast<LONG>(m_Height));
  // A caller that promises to overwrite the whole surface spares Bits the clearing. With a partial
  // rectangle the promise does not cover the remaining pixels, so they still have to be zeroed.
  if ((Flags & SOFT_LOCK_OVERWRITE) && whole) m_Defined = true;
  std::uint8_t* bits = Bits();
  // With a pitch of 1024 and 4 bytes per pixel, a rectangle at left 8, top 2 starts at byte 2 *
  // 1024 + 8 * 4 = 2080.
  if (pRect) bits += static_cast<std::ptrdiff_t>(pRect->top) * m_Pitch + pRect->left * bpp;
  pLockedRect->pBits = bits;
  pLockedRect->Pitch = m_Pitch;
  m_Locked = true;
  return D3D_OK;
}

HRESULT CSoftSurface::UnlockRect() {
  if (!m_Locked) return D3DERR_INVALIDCALL;
  m_Locked = false;
  return D3D_OK;
}

// Counts the levels down to 1x1, holding the shorter side at 1 once it gets there: 256x64 passes
// through 4x1 and 2x1 and gives 9 levels.
UINT CSoftTexture::FullChain(UINT width, UINT height) {
  UINT levels = 1;
  while (width > 1 || height > 1) {
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
    ++levels;
  }
  return levels;
}

CSoftTexture::CSoftTexture(CSoftDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                           D3DPOOL pool)
    : CSoftResource(device, pool) {
  for (UINT i = 0; i < levels; ++i) {
    // A render-target texture's levels lock like any texture level.
    m_Levels.emplace_back(new CSoftSurface(device, CSoftSurface::LEVEL, width, height, format, usage, pool, this));
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
  }
}

CSoftTexture::~CSoftTexture() = default;

HRESULT CSoftTexture::GetDevice(IDirect3DDevice8** ppDevice) {
  if (!ppDevice || !m_Device) return D3DERR_INVALIDCALL;
  *ppDevice = m_Device;
  (*ppDevice)->AddRef();
  return D3D_OK;
}

HRESULT CSoftTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) {
  CSoftSurface* surface = Level(level);
  if (!surface) return D3DERR_INVALIDCALL;
  HRESULT hr = surface->GetDesc(pDesc);
  // The level describes itself as a plain surface, so the type is replaced after the call
  // succeeds.
  if (SUCCEEDED(hr)) pDesc->Type = D3DRTYPE_TEXTURE;
  return hr;
}

HRESULT CSoftTexture::GetSurfaceLevel(UINT level, IDirect3DSurface8** ppSurfaceLevel) {
  if (!ppSurfaceLevel) return D3DERR_INVALIDCALL;
  CSoftSurface* surface = Level(level);
  *ppSurfaceLevel = surface;
  if (!surface) return D3DERR_INVALIDCALL;
  // This reference on the texture is the one the caller gives back through the surface's Release,
  // which forwards to the texture.
  AddRef();
  return D3D_OK;
}

HRESULT CSoftTexture::LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags) {
  CSoftSurface* surface = Level(level);
  return surface ? surface->LockRect(pLockedRect, pRect, flags) : D3DERR_INVALIDCALL;
}

HRESULT CSoftTexture::UnlockRect(UINT level) {
  CSoftSurface* surface = Level(level);
  return surface ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

HRESULT CSoftBuffer::LockBytes(UINT offset, UINT size, BYTE** data, DWORD) {
  if (!data) return D3DERR_INVALIDCALL;
  SSoftFaults& faults = SoftFaults();
  // Simulated failures: while failures are pending, the pass count is used up first. With 2 passes
  // and 1 failure set, two calls go on to the normal checks and the third returns m_FailResult.
  if (faults.m_FailBufferLocks > 0) {
    if (faults.m_PassBufferLocks > 0) {
      --faults.m_PassBufferLocks;
    } else {
      --faults.m_FailBufferLocks;
      *data = nullptr;
      return faults.m_FailResult;
    }
  }
  // Zero for both means the whole buffer; a zero size at another offset stays an empty range.
  if (size == 0 && offset == 0) size = static_cast<UINT>(m_Data.size());
  // Subtracting keeps the test correct where offset + size would wrap in 32 bits. In a 100 byte
  // buffer, offset 90 with size 20 fails because 20 exceeds 10.
  if (offset > m_Data.size() || size > m_Data.size() - offset) return D3DERR_INVALIDCALL;
  *data = m_Data.data() + offset;
  ++m_LockCount;
  return D3D_OK;
}

HRESULT CSoftBuffer::UnlockBytes() {
  if (m_LockCount == 0) return D3DERR_INVALIDCALL;
  --m_LockCount;
  return D3D_OK;
}

HRESULT CSoftVertexBuffer::GetDevice(IDirect3DDevice8** ppDevice) {
  if (!ppDevice || !m_Device) return D3DERR_INVALIDCALL;
  *ppDevice = m_Device;
  (*ppDevice)->AddRef();
  return D3D_OK;
}

HRESULT CSoftVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  pDesc->Format = D3DFMT_VERTEXDATA;
  pDesc->Type = D3DRTYPE_VERTEXBUFFER;
  pDesc->Usage = m_Usage;
  pDesc->Pool = m_Pool;
  pDesc->Size = static_cast<UINT>(m_Data.size());
  pDesc->FVF = m_Fvf;
  return D3D_OK;
}

HRESULT CSoftIndexBuffer::GetDevice(IDirect3DDevice8** ppDevice) {
  if (!ppDevice || !m_Device) return D3DERR_INVALIDCALL;
  *ppDevice = m_Device;
  (*ppDevice)->AddRef();
  return D3D_OK;
}

HRESULT CSoftIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  pDesc->Format = m_Format;
  pDesc->Type = D3DRTYPE_INDEXBUFFER;
  pDesc->Usage = m_Usage;
  pDesc->Pool = m_Pool;
  pDesc->Size = static_cast<UINT>(m_Data.size());
  return D3D_OK;
}
