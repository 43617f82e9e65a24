// The D3DX image functions: image files held in memory into textures and
// surfaces, and pixels between memory and surfaces. A texture never exceeds
// the device's maximum (a larger image is scaled to fit) and never has a
// format the device lacks (the nearest one it has, keeping alpha when the
// image has it). Data that no decoder reads is D3DXERR_INVALIDDATA.
#include "D3DXImageLocal.h"

#include "D3D8Local.h"
#include "SoftRaster.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The texture formats a file may become, in order of preference on a tie.
constexpr D3DFORMAT CANDIDATE_FORMATS[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8,   D3DFMT_R5G6B5,
                                           D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4};
constexpr UINT DEFAULT_TEXTURE_SIZE = 256;

int ColourBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R5G6B5: return 16;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return 15;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return 12;
    case D3DFMT_A8: return 0;
    default: return 24;
  }
}

bool SupportsTexture(IDirect3DDevice8* device, D3DFORMAT format, DWORD usage) {
  IDirect3D8* d3d = nullptr;
  if (FAILED(device->GetDirect3D(&d3d)) || !d3d) return false;
  D3DCAPS8 caps;
  D3DDISPLAYMODE mode;
  D3DFORMAT adapterFormat = D3DFMT_X8R8G8B8;
  if (SUCCEEDED(device->GetDisplayMode(&mode))) adapterFormat = mode.Format;
  bool ok = SUCCEEDED(device->GetDeviceCaps(&caps)) &&
            SUCCEEDED(d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, adapterFormat,
                                             usage & D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format));
  d3d->Release();
  return ok;
}

// The format itself when the device has it, else the nearest one it has:
// alpha kept when wanted, none added when not, then the closest colour depth.
D3DFORMAT NearestTextureFormat(IDirect3DDevice8* device, D3DFORMAT wanted, bool alpha, DWORD usage) {
  if (D3DXIsConvertibleFormat(wanted) && SupportsTexture(device, wanted, usage)) return wanted;
  D3DFORMAT best = D3DFMT_UNKNOWN;
  int bestScore = 0;
  for (D3DFORMAT candidate : CANDIDATE_FORMATS) {
    if (!SupportsTexture(device, candidate, usage)) continue;
    const bool hasAlpha = D3DXFormatHasAlpha(candidate);
    const int score = (alpha && !hasAlpha ? 1000 : 0) + (!alpha && hasAlpha ? 100 : 0) +
                      std::abs(ColourBits(candidate) - ColourBits(wanted));
    if (best == D3DFMT_UNKNOWN || score < bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

// Creates a texture within the device's maximum size, with the levels asked
// (0 or D3DX_DEFAULT: the whole chain) and the nearest format it has.
HRESULT CreateFittingTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                             D3DFORMAT format, bool alpha, D3DPOOL pool, IDirect3DTexture8** texture) {
  D3DCAPS8 caps;
  HRESULT hr = device->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  width = std::min(std::max(width, 1u), std::max(caps.MaxTextureWidth, 1u));
  height = std::min(std::max(height, 1u), std::max(caps.MaxTextureHeight, 1u));
  UINT chain = 1;
  for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) ++chain;
  if (levels == 0 || levels == D3DX_DEFAULT || levels > chain) levels = chain;
  const D3DFORMAT chosen = NearestTextureFormat(device, format, alpha, usage);
  if (chosen == D3DFMT_UNKNOWN) return D3DERR_NOTAVAILABLE;
  return device->CreateTexture(width, height, levels, usage, chosen, pool, texture);
}

bool RectInside(const RECT& r, UINT width, UINT height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= static_cast<LONG>(width) &&
         r.bottom <= static_cast<LONG>(height);
}

// The pixels of a surface's locked rectangle.
SD3DXPixels LockedPixels(const D3DLOCKED_RECT& locked, D3DFORMAT format, const RECT& rect,
                         const PALETTEENTRY* palette) {
  SD3DXPixels p;
  p.m_Bits = static_cast<std::uint8_t*>(locked.pBits);
  p.m_Pitch = locked.Pitch;
  p.m_Format = format;
  p.m_Width = static_cast<std::uint32_t>(rect.right - rect.left);
  p.m_Height = static_cast<std::uint32_t>(rect.bottom - rect.top);
  p.m_Palette = palette;
  return p;
}

// Converts source pixels into a rectangle of a surface (the whole one when
// none is given), locked for the time of the copy.
HRESULT LoadIntoSurface(IDirect3DSurface8* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                        const SD3DXPixels& source, DWORD filter, D3DCOLOR key) {
  if (!dest) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc;
  HRESULT hr = dest->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  const RECT whole = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  const RECT rect = destRect ? *destRect : whole;
  if (!RectInside(rect, desc.Width, desc.Height) || !D3DXIsConvertibleFormat(desc.Format)) return D3DERR_INVALIDCALL;
  // A conversion that writes the whole surface needs no clearing first; one
  // that fails then leaves it cleared, as it would have been.
  const bool overwrite = rect.left == 0 && rect.top == 0 && rect.right == whole.right && rect.bottom == whole.bottom &&
                         D3DXConvertWritesAll(desc.Width, desc.Height, source, filter);
  D3DLOCKED_RECT locked;
  hr = dest->LockRect(&locked, &rect, overwrite ? SOFT_LOCK_OVERWRITE : 0);
  if (FAILED(hr)) return hr;
  const SD3DXPixels target = LockedPixels(locked, desc.Format, rect, destPalette);
  hr = D3DXConvertPixels(target, source, filter, key);
  if (FAILED(hr) && overwrite)
    for (std::uint32_t y = 0; y < target.m_Height; ++y)
      std::memset(target.m_Bits + static_cast<std::ptrdiff_t>(y) * target.m_Pitch, 0,
                  static_cast<std::size_t>(target.m_Width) * RasterBytesPerPixel(desc.Format));
  dest->UnlockRect();
  return hr;
}

// The pixels of a decoded image within a rectangle (the whole image when
// none is given); false when the rectangle leaves it.
bool ImagePixels(SD3DXImage& image, const RECT* rect, SD3DXPixels* pixels) {
  const RECT whole = {0, 0, static_cast<LONG>(image.m_Width), static_cast<LONG>(image.m_Height)};
  const RECT r = rect ? *rect : whole;
  if (!RectInside(r, image.m_Width, image.m_Height)) return false;
  const std::ptrdiff_t bytes = image.m_PixelFormat == D3DFMT_P8 ? 1 : 4;
  pixels->m_Pitch = static_cast<std::ptrdiff_t>(image.m_Width) * bytes;
  // Read only, as every source of a conversion.
  pixels->m_Bits = const_cast<std::uint8_t*>(image.Pixels()) + r.top * pixels->m_Pitch + r.left * bytes;
  pixels->m_Format = image.m_PixelFormat;
  pixels->m_Width = static_cast<std::uint32_t>(r.right - r.left);
  pixels->m_Height = static_cast<std::uint32_t>(r.bottom - r.top);
  pixels->m_Palette = image.m_Palette.data();
  return true;
}

// The image may point into the data, which the caller holds throughout.
HRESULT DecodeFile(LPCVOID data, UINT size, bool infoOnly, SD3DXImage* image, D3DXIMAGE_INFO* info) {
  if (!data || size == 0) return D3DERR_INVALIDCALL;
  try {
    if (!D3DXDecodeImage(static_cast<const std::uint8_t*>(data), size, infoOnly, image, true))
      return D3DXERR_INVALIDDATA;
  } catch (const std::bad_alloc&) {
    // An image of up to 8192 x 8192 that does not fit in memory.
    *image = SD3DXImage();
    return E_OUTOFMEMORY;
  }
  if (info) {
    info->Width = image->m_Width;
    info->Height = image->m_Height;
    info->Depth = 1;
    info->MipLevels = 1;
    info->Format = image->m_InfoFormat;
    info->ResourceType = D3DRTYPE_TEXTURE;
    info->ImageFileFormat = image->m_FileFormat;
  }
  return D3D_OK;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo) {
  if (!pSrcInfo) return D3DERR_INVALIDCALL;
  SD3DXImage image;
  return DecodeFile(pSrcData, SrcDataSize, true, &image, pSrcInfo);
}

HRESULT D3DXCreateTexture(LPDIRECT3DDEVICE8 pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DTEXTURE8* ppTexture) {
  if (!ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  if (!pDevice) return D3DERR_INVALIDCALL;
  if (Width == 0 || Width == D3DX_DEFAULT) Width = DEFAULT_TEXTURE_SIZE;
  if (Height == 0 || Height == D3DX_DEFAULT) Height = DEFAULT_TEXTURE_SIZE;
  if (Format == D3DFMT_UNKNOWN) Format = D3DFMT_A8R8G8B8;
  return CreateFittingTexture(pDevice, Width, Height, MipLevels, Usage, Format, D3DXFormatHasAlpha(Format), Pool,
                              ppTexture);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE8 pDevice, LPCVOID pSrcData, UINT SrcDataSize, UINT Width,
                                            UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                            LPDIRECT3DTEXTURE8* ppTexture) {
  if (!ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  if (!pDevice) return D3DERR_INVALIDCALL;
  SD3DXImage image;
  HRESULT hr = DecodeFile(pSrcData, SrcDataSize, false, &image, pSrcInfo);
  if (FAILED(hr)) return hr;
  if (Width == 0 || Width == D3DX_DEFAULT) Width = image.m_Width;
  if (Height == 0 || Height == D3DX_DEFAULT) Height = image.m_Height;
  const bool indexed = image.m_PixelFormat == D3DFMT_P8;
  // The file's own format unless one is asked; an image without a palette
  // cannot become P8.
  bool alpha = D3DXFormatHasAlpha(Format);
  if (Format == D3DFMT_UNKNOWN || (Format == D3DFMT_P8 && !indexed)) {
    Format = image.m_InfoFormat;
    alpha = indexed ? D3DXPaletteHasAlpha(image.m_Palette.data()) : D3DXFormatHasAlpha(Format);
  }
  if (Format == D3DFMT_P8) alpha = D3DXPaletteHasAlpha(image.m_Palette.data());
  IDirect3DTexture8* texture = nullptr;
  hr = CreateFittingTexture(pDevice, Width, Height, MipLevels, Usage, Format, alpha, Pool, &texture);
  if (FAILED(hr)) return hr;

  // A palette's entries of the key colour become transparent black, so that
  // a P8 texture and the palette handed back show the key as true colour would.
  if (indexed && ColorKey)
    for (PALETTEENTRY& e : image.m_Palette)
      if (D3DXPaletteColour(e) == ColorKey) e = {0, 0, 0, 0};
  const PALETTEENTRY* palette = image.m_Palette.data();
  SD3DXPixels source;
  ImagePixels(image, nullptr, &source);
  IDirect3DSurface8* level = nullptr;
  hr = texture->GetSurfaceLevel(0, &level);
  if (SUCCEEDED(hr)) hr = LoadIntoSurface(level, palette, nullptr, source, Filter, ColorKey);
  // Each further level from the one above it; the key acted on level 0.
  for (DWORD i = 1; SUCCEEDED(hr) && i < texture->GetLevelCount(); ++i) {
    IDirect3DSurface8* next = nullptr;
    hr = texture->GetSurfaceLevel(i, &next);
    if (SUCCEEDED(hr)) hr = D3DXLoadSurfaceFromSurface(next, palette, nullptr, level, palette, nullptr, MipFilter, 0);
    level->Release();
    level = next;
  }
  if (level) level->Release();
  if (FAILED(hr)) {
    texture->Release();
    return hr;
  }
  if (pPalette && indexed) std::memcpy(pPalette, image.m_Palette.data(), sizeof(PALETTEENTRY) * 256);
  *ppTexture = texture;
  return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromFileInMemory(LPDIRECT3DSURFACE8 pDestSurface, const PALETTEENTRY* pDestPalette,
                                        const RECT* pDestRect, LPCVOID pSrcData, UINT SrcDataSize,
                                        const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey,
                                        D3DXIMAGE_INFO* pSrcInfo) {
  if (!pDestSurface) return D3DERR_INVALIDCALL;
  SD3DXImage image;
  HRESULT hr = DecodeFile(pSrcData, SrcDataSize, false, &image, pSrcInfo);
  if (FAILED(hr)) return hr;
  SD3DXPixels source;
  if (!ImagePixels(image, pSrcRect, &source)) return D3DERR_INVALIDCALL;
  return LoadIntoSurface(pDestSurface, pDestPalette, pDestRect, source, Filter, ColorKey);
}

HRESULT D3DXLoadSurfaceFromMemory(LPDIRECT3DSURFACE8 pDestSurface, const PALETTEENTRY* pDestPalette,
                                  const RECT* pDestRect, LPCVOID pSrcMemory, D3DFORMAT SrcFormat, UINT SrcPitch,
                                  const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                  D3DCOLOR ColorKey) {
  if (!pDestSurface || !pSrcMemory || !pSrcRect || !D3DXIsConvertibleFormat(SrcFormat)) return D3DERR_INVALIDCALL;
  const RECT& r = *pSrcRect;
  const std::int64_t bytes = RasterBytesPerPixel(SrcFormat);
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
      static_cast<std::int64_t>(SrcPitch) < r.right * bytes)
    return D3DERR_INVALIDCALL;
  SD3DXPixels source;
  source.m_Bits = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(pSrcMemory)) +
                  static_cast<std::ptrdiff_t>(r.top) * SrcPitch + r.left * bytes;
  source.m_Pitch = SrcPitch;
  source.m_Format = SrcFormat;
  source.m_Width = static_cast<std::uint32_t>(r.right - r.left);
  source.m_Height = static_cast<std::uint32_t>(r.bottom - r.top);
  source.m_Palette = pSrcPalette;
  return LoadIntoSurface(pDestSurface, pDestPalette, pDestRect, source, Filter, ColorKey);
}

HRESULT D3DXLoadSurfaceFromSurface(LPDIRECT3DSURFACE8 pDestSurface, const PALETTEENTRY* pDestPalette,
                                   const RECT* pDestRect, LPDIRECT3DSURFACE8 pSrcSurface,
                                   const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                   D3DCOLOR ColorKey) {
  if (!pDestSurface || !pSrcSurface || pDestSurface == pSrcSurface) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc;
  HRESULT hr = pSrcSurface->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  const RECT whole = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  const RECT rect = pSrcRect ? *pSrcRect : whole;
  if (!RectInside(rect, desc.Width, desc.Height) || !D3DXIsConvertibleFormat(desc.Format)) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT locked;
  hr = pSrcSurface->LockRect(&locked, &rect, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  hr = LoadIntoSurface(pDestSurface, pDestPalette, pDestRect, LockedPixels(locked, desc.Format, rect, pSrcPalette),
                       Filter, ColorKey);
  pSrcSurface->UnlockRect();
  return hr;
}
