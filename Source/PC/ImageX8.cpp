// Bitmaps and bitmap fonts. A file is read into memory once and parsed from
// there, by D3DX first and, when D3DX refuses it, by the own readers; the
// readers' pixels then go through CreateFromMemory like any decoded image.
// An image loaded at another size than its own is stretched (box filter
// down, nearest texel up), so the extents are 1.0 whatever the size.
#include "ImageX8.h"

#include <d3dx8.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "DispLocal.h"
#include "Dispx8.h"
#include "ImageReaders.h"
#include "KelFile.h"
#include "KelPak.h"
#include "KelPrint.h"
#include "KelString.h"

namespace {

// Prefixed with namespace scope like the other constants, so it is private to this translation
// unit.
const char* const SOURCE_NAME = "ImageX8";

// AsEntries reinterprets a BitmapPalette array as PALETTEENTRY without copying, so the two structs
// must stay equal in size and field order. The assertion covers only the size.
static_assert(sizeof(BitmapPalette) == sizeof(PALETTEENTRY), "a bitmap palette is handed to D3DX as it stands");

// Must stay a power of two, since BuildGlyphTable takes a glyph's column with a mask of GLYPH_GRID
// - 1. The row comes from a shift by 4, so another grid size needs that shift changed as well.
const int GLYPH_GRID = 16;          // cells a row and a column
const float GLYPH_FULL = 16.0f;     // a glyph's width in sixteenths of its cell
const float DEFAULT_FONT_PAGE = 256.0f;
const int SPACE_GLYPH = 32, UNDERSCORE_GLYPH = 95;

PALETTEENTRY* AsEntries(BitmapPalette* palette) { return reinterpret_cast<PALETTEENTRY*>(palette); }

// A null display means the engine's own. The result is still null when there is no display at all,
// which the CreateImageSurface calls below turn into D3DERR_INVALIDCALL.
IDirect3DDevice8* DeviceOf(CDispX8* display) {
  if (!display) display = g_Display;
  return display ? display->m_Device : nullptr;
}

const char* Shown(const char* name) { return name ? name : ""; }

bool HasExtension(const char* name, const char* extension) {
  return name && StrICmp(GetExtension(name), extension) == 0;
}

// The whole file by OpenFile, or null when it does not open.
std::unique_ptr<BYTE[]> ReadWholeFile(const char* name, size_t* size) {
  CKelFile* file = OpenFile(name);
  if (!file) return nullptr;
  // A negative length, or one that does not fit an int, gives null. An empty file still gets one
  // byte, so that a null result keeps meaning "could not be read" and not "empty".
  const __int64 length = file->GetLength();
  std::unique_ptr<BYTE[]> data(length >= 0 && length <= 0x7fffffff ? new (std::nothrow) BYTE[length ? length : 1]
                                                                   : nullptr);
  size_t got = 0;
  // A read may return less than was asked, so it is repeated until the length is reached. One that
  // returns nothing or fails ends the loop without an error: the caller gets the bytes that came,
  // and *size counts those and not the file's length.
  while (data && static_cast<__int64>(got) < length) {
    const int n = file->Read(data.get() + got, static_cast<int>(length - static_cast<__int64>(got)));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  file->Close();
  *size = got;
  return data;
}

// The data as an open file for the readers, which parse it where it lies:
// the buffer stays the caller's.
class CDataFile : public CKelMemoryFile {
 public:
  CDataFile(const BYTE* data, size_t size) {
    m_Ownership = KELFILE_OWNED_BY_CALLER;
    m_Buffer = reinterpret_cast<char*>(const_cast<BYTE*>(data));
    m_Size = static_cast<int>(size);
  }
  // Runs before the base's destructor, which therefore meets a null buffer and not the caller's
  // data.
  ~CDataFile() override { m_Buffer = nullptr; }
};

typedef int (*ImageReader)(CKelBitmapX8*, const char*, CKelFile*, D3DXIMAGE_INFO*);

// A reader with the file kind that GetImageInfo reports for it.
struct SOwnReader {
  ImageReader m_Read;
  DWORD m_Kind;
};

// The own reader for data D3DX refused: by its first bytes, else by the
// name's extension. Null when none reads it.
const SOwnReader* ChooseReader(const BYTE* data, size_t size, const char* name) {
  // Static, because the caller keeps a pointer to the chosen entry.
  static const SOwnReader GIF = {GifReader, BITMAP_KIND_GIF}, RAW = {RawReader, BITMAP_KIND_RAW},
                          BMP = {BmpReader, BITMAP_KIND_OWN_BMP}, PCX = {PcxReader, BITMAP_KIND_PCX};
  // Content goes before the name: GIF data in a file called x.pcx still goes to GifReader. The
  // size is tested ahead of each comparison, so short data is not read past its end. PCX is chosen
  // by extension alone.
  if (size >= 3 && std::memcmp(data, "GIF", 3) == 0) return &GIF;
  if (size >= 6 && std::memcmp(data, "mhwanh", 6) == 0) return &RAW;
  if (size >= 2 && std::memcmp(data, "BM", 2) == 0) return &BMP;
  if (HasExtension(name, ".PCX")) return &PCX;
  return nullptr;
}

// The filter that takes an image of one size to another.
DWORD StretchFilter(UINT fromWidth, UINT fromHeight, UINT toWidth, UINT toHeight) {
  if (fromWidth == toWidth && fromHeight == toHeight) return D3DX_FILTER_NONE;
  // Shrinking in either direction is enough for the box filter: 100x50 to 200x25 uses it, because
  // 25 is below 50, although the width grows.
  return toWidth < fromWidth || toHeight < fromHeight ? D3DX_FILTER_BOX : D3DX_FILTER_POINT;
}

// Only ever enlarges, each side by itself. A side of the minimum that is zero or negative asks for
// nothing: 64x64 with a minimum of {128, 0} becomes 128x64.
void RaiseTo(const SIZE* minimum, UINT* width, UINT* height) {
  if (!minimum) return;
  if (minimum->cx > 0 && static_cast<UINT>(minimum->cx) > *width) *width = static_cast<UINT>(minimum->cx);
  if (minimum->cy > 0 && static_cast<UINT>(minimum->cy) > *height) *height = static_cast<UINT>(minimum->cy);
}

// A limit below 1 counts as not known and leaves the size alone. The sides are cut separately,
// without keeping the proportions: 4096x1024 under limits of 2048 becomes 2048x1024, and the image
// is squeezed to fit.
void LimitToDevice(const CDispX8* display, UINT* width, UINT* height) {
  if (!display) return;
  if (display->m_MaxTextureWidth >= 1.0f && *width > display->m_MaxTextureWidth)
    *width = static_cast<UINT>(display->m_MaxTextureWidth);
  if (display->m_MaxTextureHeight >= 1.0f && *height > display->m_MaxTextureHeight)
    *height = static_cast<UINT>(display->m_MaxTextureHeight);
}

// Indices without a palette of their own are given as grey levels, so the
// loaders have a table to hand on; the bitmap still counts no colours.
BitmapPalette* GreyRamp() {
  // From new[], because CreateFromMemory takes the table over and releases it with delete[].
  BitmapPalette* ramp = new BitmapPalette[CKelBitmapX8::PALETTE_SIZE];
  for (int i = 0; i < CKelBitmapX8::PALETTE_SIZE; ++i) {
    const BYTE v = static_cast<BYTE>(i);
    ramp[i] = {v, v, v, 255};
  }
  return ramp;
}

// Size, format, pixel size and alpha of the bitmap from its surface.
void TakeSurfaceDescription(CKelBitmapX8* bitmap) {
  // Needs m_Surface set. A texture's level 0 surface is therefore fetched before this is called
  // and released after it.
  D3DSURFACE_DESC desc{};
  bitmap->m_Surface->GetDesc(&desc);
  PixelFormatInfo info;
  GetFormatInfo(desc.Format, &info);
  bitmap->m_Width = static_cast<float>(desc.Width);
  bitmap->m_Height = static_cast<float>(desc.Height);
  bitmap->m_Format = desc.Format;
  bitmap->m_BytesPerPixel = static_cast<WORD>(info.m_BytesPerPixel > 0 ? info.m_BytesPerPixel : 0);
  bitmap->m_HasAlpha = (info.m_Flags & PIXFMT_ALPHA) ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// CKelBitmapX8

CKelBitmapX8::CKelBitmapX8(CDispX8* display, const char* name, D3DFORMAT format, int levels) {
  // A failed load is not reported from here; it leaves a bitmap without texture or surface.
  // Without a name the members keep their defaults.
  if (name) Load(display, name, format, levels);
}

CKelBitmapX8::~CKelBitmapX8() { Free(); }

// Works in three steps: get the file's bytes, let D3DX make a surface or a texture from them, and,
// if that fails, decode with an own reader and pass the pixels to CreateFromMemory. The variable
// hr carries D3DX's verdict from one step to the next. Returns 1, or 0 on failure.
int CKelBitmapX8::Load(CDispX8* display, const char* name, D3DFORMAT format, int levels, int reuse,
                       const BitmapPalette* paletteOverride, const SIZE* minimum) {
  std::unique_ptr<BYTE[]> data;
  size_t size = 0;
  // Takes over the file data that GetImageInfo kept, whose size lies in m_Pitch, and saves a
  // second read. While a level is locked m_Pixels belongs to Direct3D and must not be adopted, so
  // the file is read again.
  if (reuse && m_Pixels && m_LockedLevel < 0) {
    data.reset(m_Pixels);
    size = static_cast<size_t>(m_Pitch);
    m_Pixels = nullptr;
    m_Pitch = 0;
  } else {
    Free();
    if (!name) return 0;
    data = ReadWholeFile(name, &size);
    if (!data) {
      std::printf("Warning: %s File not found !\n", name);
      return 0;
    }
  }
  m_Spare[0] = m_Spare[1] = 0.0f;
  if (!display) display = g_Display;
  IDirect3DDevice8* device = DeviceOf(display);
  const UINT dataSize = static_cast<UINT>(size);
  PALETTEENTRY palette[PALETTE_SIZE] = {};
  D3DXIMAGE_INFO info{};
  // A failure here is not final: it only means that D3DX does not know the format, and leads to
  // the own readers below.
  HRESULT hr = D3DXGetImageInfoFromFileInMemory(data.get(), dataSize, &info);
  const SOwnReader* own = ChooseReader(data.get(), size, name);

  if (levels == BITMAP_SURFACE) {
    if (FAILED(hr)) {
      std::printf("Warning: BitmapX8, can't get info from file in memory (%s)\n", D3dErrorName(hr));
    } else if (info.Format == D3DFMT_P8 && own) {
      // The failure code sends the file to the fallback below. An 8-bit BMP, which D3DX could
      // read, goes to BmpReader this way.
      hr = D3DXERR_INVALIDDATA;  // an own reader keeps its indices and palette
    } else {
      // A palettized file no own reader reads (TGA, PNG) becomes true colour.
      D3DFORMAT surfaceFormat = format != D3DFMT_UNKNOWN ? format : info.Format;
      // Also covers a caller that asks for P8 itself: this path makes no palettized surface.
      if (surfaceFormat == D3DFMT_P8) surfaceFormat = D3DFMT_X8R8G8B8;
      UINT width = info.Width, height = info.Height;
      RaiseTo(minimum, &width, &height);
      hr = device ? device->CreateImageSurface(width, height, surfaceFormat, &m_Surface) : D3DERR_INVALIDCALL;
      // Ends the load here, since an own reader could not help: the surface was refused, not the
      // file.
      if (FAILED(hr)) {
        m_Surface = nullptr;
        std::printf("Warning: BitmapX8, can't create Surface (%dx%d)(%s)\n", static_cast<int>(width),
                    static_cast<int>(height), D3dErrorName(hr));
        return 0;
      }
      hr = D3DXLoadSurfaceFromFileInMemory(m_Surface, nullptr, nullptr, data.get(), dataSize, nullptr,
                                           StretchFilter(info.Width, info.Height, width, height), 0, &info);
      // The surface must go before the fallback, which makes its own.
      if (FAILED(hr)) RELEASE(m_Surface);
    }
  } else if (SUCCEEDED(hr)) {
    // Raised first and limited after, so the device has the last word: a minimum of 4096 on a
    // device that takes 2048 gives 2048.
    UINT width = info.Width, height = info.Height;
    RaiseTo(minimum, &width, &height);
    LimitToDevice(display, &width, &height);
    // A negative count means one level, while 0 is passed on and asks D3DX for the whole chain. If
    // the texture is P8, its colours arrive in the local palette and are copied into the bitmap
    // further down.
    hr = D3DXCreateTextureFromFileInMemoryEx(device, data.get(), dataSize, width, height, levels < 0 ? 1 : levels, 0,
                                             format, D3DPOOL_MANAGED,
                                             StretchFilter(info.Width, info.Height, width, height), D3DX_DEFAULT,
                                             0, &info, palette, &m_Texture);
    if (FAILED(hr)) m_Texture = nullptr;
  }

  if (FAILED(hr)) {
    // A GIF gets no message, since D3DX does not read the format and the fallback is its normal
    // route.
    if (levels != BITMAP_SURFACE && !HasExtension(name, ".GIF"))
      std::printf("Info: Can't load '%s' with D3DX ! (%s)\n", Shown(name), D3dErrorName(hr));
    if (!own) {
      KelPrint("'%s' is an unsupported image format !\n", Shown(name));
      Free();
      return 0;
    }
    // Reads straight from data, which must outlive the reader's call.
    CDataFile file(data.get(), size);
    // The null record asks for the pixels and not just for the size.
    if (!own->m_Read(this, name, &file, nullptr)) {
      Free();
      return 0;
    }
    // The reader has copied what it needs into the bitmap, so the file's bytes can go before the
    // texture takes more memory.
    data.reset();
    // The reader left the image size in the extents. It has to be moved to the width and height
    // before the extents take their usual 1.0.
    m_Width = m_ExtentU;
    m_Height = m_ExtentV;
    m_ExtentU = m_ExtentV = 1.0f;
    // The readers give either one-byte indices or three bytes a pixel, so the pixel size alone
    // tells the format.
    const D3DFORMAT source = m_BytesPerPixel == 1 ? D3DFMT_P8 : D3DFMT_R8G8B8;
    // An override entry counts only when its m_Flags is 255; the others leave the file's colour as
    // it is.
    if (paletteOverride && m_Palette) {
      for (int i = 0; i < PALETTE_SIZE; ++i)
        if (paletteOverride[i].m_Flags == 255) m_Palette[i] = paletteOverride[i];
    }
    // Pixels and palette are taken out of the members first, so each has one owner: the pixels are
    // freed at the end of this block, the palette passes to CreateFromMemory. If they stayed in
    // the members, the Free on failure would release them a second time.
    std::unique_ptr<BYTE[]> pixels(m_Pixels);
    m_Pixels = nullptr;
    BitmapPalette* colours = m_Palette;
    m_Palette = nullptr;
    if (source == D3DFMT_P8 && !colours) colours = GreyRamp();
    if (FAILED(CreateFromMemory(display, pixels.get(), levels, static_cast<int>(m_Width), static_cast<int>(m_Height),
                                colours, source, format, minimum))) {
      Free();
      return 0;
    }
    return 1;
  }

  data.reset();
  // Only a texture lacks a surface here. Its level 0 is borrowed to read the format and size, and
  // released again at the end, so that a loaded texture holds no surface and Lock goes to the
  // texture.
  if (!m_Surface) {
    hr = m_Texture->GetSurfaceLevel(0, &m_Surface);
    if (FAILED(hr)) {
      m_Surface = nullptr;
      std::printf("Warning : can't Get Surface from Bitmap '%s'\n", Shown(name));
      Free();
      return 0;
    }
  }
  m_ExtentU = m_ExtentV = 1.0f;
  TakeSurfaceDescription(this);
  // Only a texture can be P8 at this point, because the surface path has replaced that format.
  // D3DX filled the local palette while it made the texture.
  if (m_Format == D3DFMT_P8) {
    delete[] m_Palette;
    m_Palette = new BitmapPalette[PALETTE_SIZE];
    std::memcpy(m_Palette, palette, sizeof palette);
    m_PaletteCount = PALETTE_SIZE;
  }
  if (m_Texture) RELEASE(m_Surface);
  return 1;
}

// Finds the size, format and kind of a file without making a texture. With dropData 0 the file's
// bytes stay in the bitmap, ready for a Load with reuse set. Returns D3DFMT_UNKNOWN if the file
// cannot be read or no reader takes it.
D3DFORMAT CKelBitmapX8::GetImageInfo(CDispX8* display, const char* name, int dropData) {
  (void)display;
  Free();
  // Free leaves the file kind, width and height alone, so they are reset here and nothing of an
  // earlier image shows through.
  m_FileKind = BITMAP_KIND_UNKNOWN;
  m_Width = m_Height = 0.0f;
  size_t size = 0;
  std::unique_ptr<BYTE[]> data = name ? ReadWholeFile(name, &size) : nullptr;
  if (!data) return D3DFMT_UNKNOWN;
  D3DFORMAT result = D3DFMT_UNKNOWN;
  D3DXIMAGE_INFO info{};
  if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data.get(), static_cast<UINT>(size), &info))) {
    m_Width = static_cast<float>(info.Width);
    m_Height = static_cast<float>(info.Height);
    m_FileKind = static_cast<DWORD>(info.ImageFileFormat);
    result = info.Format;
  } else if (const SOwnReader* own = ChooseReader(data.get(), size, name)) {
    CDataFile file(data.get(), size);
    // With a record given, the reader only reports the size and format.
    if (own->m_Read(this, name, &file, &info)) {
      result = info.Format;
      m_FileKind = own->m_Kind;
    }
  } else {
    KelPrint("Warning: '%s' is an unsupported image format !\n", name);
  }
  // Data that nothing could identify is not kept, even when the caller asked for it.
  if (result == D3DFMT_UNKNOWN) {
    Free();
    data.reset();
  }
  m_IntWidth = static_cast<int>(m_Width);
  m_IntHeight = static_cast<int>(m_Height);
  // Ownership moves to the bitmap, and m_Pitch holds the byte count until Load takes the data back
  // or Free drops it.
  if (!dropData && data) {
    m_Pitch = static_cast<int>(size);
    m_Pixels = data.release();
  }
  m_Format = result;
  return result;
}

// Takes the palette over whether it succeeds or not, so every early return deletes it and the
// caller must not touch it afterwards. The pixels stay the caller's.
HRESULT CKelBitmapX8::CreateFromMemory(CDispX8* display, const void* pixels, int levels, int width, int height,
                                       BitmapPalette* palette, D3DFORMAT sourceFormat, D3DFORMAT wantedFormat,
                                       const SIZE* minimum) {
  if (!display) display = g_Display;
  IDirect3DDevice8* device = DeviceOf(display);
  // With no format asked for, a palette decides: indices stay indices with one, and the result is
  // true colour without.
  if (wantedFormat == D3DFMT_UNKNOWN) wantedFormat = palette ? D3DFMT_P8 : D3DFMT_X8R8G8B8;
  RELEASE(m_Surface);
  RELEASE(m_Texture);
  UINT w = width > 0 ? static_cast<UINT>(width) : 0, h = height > 0 ? static_cast<UINT>(height) : 0;
  HRESULT hr;
  if (levels == BITMAP_SURFACE) {
    RaiseTo(minimum, &w, &h);
    hr = device ? device->CreateImageSurface(w, h, wantedFormat, &m_Surface) : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
      m_Surface = nullptr;
      delete[] palette;
      std::printf("Warning: BitmapX8, can't create Surface (%dx%d)(%s)\n", static_cast<int>(w), static_cast<int>(h),
                  D3dErrorName(hr));
      return hr;
    }
  } else {
    LimitToDevice(display, &w, &h);
    RaiseTo(minimum, &w, &h);
    hr = D3DXCreateTexture(device, w, h, levels < 0 ? 1 : static_cast<UINT>(levels), 0, wantedFormat, D3DPOOL_MANAGED,
                           &m_Texture);
    if (FAILED(hr)) {
      m_Texture = nullptr;
      delete[] palette;
      std::printf("Warning: BitmapX8, can't create texture (%dx%d)(%s)\n", static_cast<int>(w), static_cast<int>(h),
                  D3dErrorName(hr));
      return hr;
    }
    // D3DX loads pixels into a surface, so level 0 is filled first and the smaller levels are made
    // from it.
    hr = m_Texture->GetSurfaceLevel(0, &m_Surface);
    if (FAILED(hr)) {
      m_Surface = nullptr;
      delete[] palette;
      std::printf("Warning: BitmapX8, can't get surface from texture(%s)\n", D3dErrorName(hr));
      return hr;
    }
  }

  PixelFormatInfo source;
  GetFormatInfo(sourceFormat, &source);
  // The rows have no fill between them, so 100 pixels of R8G8B8 are 300 bytes. An unknown pixel
  // size counts as one byte.
  const UINT sourcePitch = static_cast<UINT>(source.m_BytesPerPixel > 0 ? source.m_BytesPerPixel : 1) *
                           static_cast<UINT>(width > 0 ? width : 0);
  const RECT from = {0, 0, width, height};
  // The size is read back because D3DX may have adjusted it: a width of 100 that became 128 has to
  // be stretched with the point filter, even though 100 was asked for.
  D3DSURFACE_DESC desc{};
  m_Surface->GetDesc(&desc);
  // The result is only kept here. The palette's ownership has to be settled first, whether the
  // load worked or not.
  const HRESULT loaded =
      D3DXLoadSurfaceFromMemory(m_Surface, AsEntries(palette), nullptr, pixels, sourceFormat, sourcePitch,
                                AsEntries(palette), &from,
                                StretchFilter(static_cast<UINT>(width), static_cast<UINT>(height), desc.Width,
                                              desc.Height),
                                0);
  TakeSurfaceDescription(this);
  m_ExtentU = m_ExtentV = 1.0f;  // whatever size was made, the image fills it
  // The caller may pass the bitmap's own palette, which must then survive this line.
  if (palette != m_Palette) delete[] m_Palette;
  m_Palette = nullptr;
  // For P8 the colour count is left as it was, which is why a grey ramp still counts as no
  // colours.
  if (m_Format == D3DFMT_P8) {
    m_Palette = palette;
  } else {
    delete[] palette;
    m_PaletteCount = 0;
  }
  if (FAILED(loaded)) {
    std::printf("Warning: BitmapX8, can't load mem to surface !\n");
    if (m_Texture) RELEASE(m_Surface);
    return loaded;
  }
  // The mip levels are best effort: their result is not looked at. This call also releases the
  // level 0 surface.
  if (m_Texture) FillMipLevels(display, static_cast<int>(m_Texture->GetLevelCount()));
  return D3D_OK;
}

// Makes each level from the one above it, not from level 0: in a 256-texel texture level 1 has 128
// texels, and level 2 is made from those 128. Needs a filled level 0.
HRESULT CKelBitmapX8::FillMipLevels(CDispX8* display, int levels) {
  (void)display;
  if (!m_Texture) return D3DERR_INVALIDCALL;
  IDirect3DSurface8* previous = nullptr;
  HRESULT hr = m_Texture->GetSurfaceLevel(0, &previous);
  if (FAILED(hr)) {
    std::printf("Warning : can't Get Surface from Texture\n");
    return hr;
  }
  for (int i = 1; i < levels; ++i) {
    IDirect3DSurface8* level = nullptr;
    hr = m_Texture->GetSurfaceLevel(static_cast<UINT>(i), &level);
    if (FAILED(hr)) {
      std::printf("Warning : can't Get Surface from Texture\n");
      // A level that cannot be had is skipped, and the next is made from the last one that could.
      continue;
    }
    hr = D3DXLoadSurfaceFromSurface(level, AsEntries(m_Palette), nullptr, previous, AsEntries(m_Palette), nullptr,
                                    D3DX_FILTER_BOX, 0);
    if (FAILED(hr)) std::printf("Warning: can't load MipMap level %d (%s)\n", i, D3dErrorName(hr));
    // The reference moves down the chain: the larger level is released and the new one kept as the
    // next source, so at most two are held.
    RELEASE(previous);
    previous = level;
  }
  RELEASE(previous);
  // Lock prefers m_Surface and ignores the level then, so the surface must be gone before other
  // levels of the texture can be locked.
  RELEASE(m_Surface);
  return D3D_OK;
}

// Makes m_Pixels and m_Pitch describe the level until Unlock. A plain surface has only one level,
// whatever number is passed, but the number still marks the bitmap as locked.
HRESULT CKelBitmapX8::Lock(int level) {
  // Without a lock m_Pixels is memory of our own, such as kept file data, and would leak when the
  // locked address replaces it. With a lock it is Direct3D's and must not be deleted.
  if (m_LockedLevel < 0) {
    delete[] m_Pixels;
    m_Pixels = nullptr;
  }
  m_LockedLevel = level;
  D3DLOCKED_RECT locked{};
  HRESULT hr = E_FAIL;
  if (m_Surface) hr = m_Surface->LockRect(&locked, nullptr, 0);
  else if (m_Texture) hr = m_Texture->LockRect(static_cast<UINT>(level), &locked, nullptr, 0);
  if (FAILED(hr)) {
    std::printf("Warning: BitmapX8, can't lock texture level %d\n", level);
    m_LockedLevel = -1;
    return hr;
  }
  m_Pixels = static_cast<BYTE*>(locked.pBits);
  m_Pitch = locked.Pitch;
  return hr;
}

// Call it only with a lock held: m_Pixels is dropped here and not freed.
HRESULT CKelBitmapX8::Unlock() {
  m_Pitch = 0;
  HRESULT hr = E_FAIL;
  if (m_Surface) hr = m_Surface->UnlockRect();
  else if (m_Texture) hr = m_Texture->UnlockRect(static_cast<UINT>(m_LockedLevel));
  if (FAILED(hr) && m_Pixels) std::printf("Warning: BitmapX8, can't unlock texture level %d\n", m_LockedLevel);
  m_LockedLevel = -1;
  m_Pixels = nullptr;
  return hr;
}

// Can be called repeatedly. The unlock must come first, because it clears m_Pixels; otherwise the
// delete[] after it would be given Direct3D's memory. Width, height and file kind keep their
// values.
void CKelBitmapX8::Free() {
  if (m_LockedLevel >= 0) Unlock();
  delete[] m_Pixels;
  m_Pixels = nullptr;
  m_Pitch = 0;
  RELEASE(m_Surface);
  RELEASE(m_Texture);
  delete[] m_Palette;
  m_Palette = nullptr;
  m_ExtentU = m_ExtentV = 0.0f;
  m_BytesPerPixel = 0;
  m_PaletteCount = 0;
  m_Format = D3DFMT_UNKNOWN;
  m_Spare[0] = m_Spare[1] = 0.0f;
  m_LockedLevel = -1;
}

// ---------------------------------------------------------------------------
// Fonts

CKelFont::CKelFont() {
  // Sets only part of the block. Cell size, line height, colours and alignment are left to whoever
  // fills it in, as CKelFont2D does.
  m_Kind = 0;
  m_VerticalOffset = 0.0f;
  m_Spacing = 2.0f;
  m_WidestGlyph = 1.0f;
  m_Flags = 0;
  m_Shadow = 0.0f;
}

// The bitmap base loads the page before this body runs, so the glyph table can be measured here.
// If the load failed, the glyphs keep whole-cell widths.
CKelFont2D::CKelFont2D(CDispX8* display, const char* name, D3DCOLOR textColor, D3DCOLOR background)
    : CKelBitmapX8(display, name, D3DFMT_A8R8G8B8, BITMAP_ONE_LEVEL) {
  m_Kind = 1;
  m_CellWidth = 32.0f;
  m_CellHeight = 32.0f;
  m_LineHeight = 33.6f;
  m_VerticalOffset = 0.0f;
  m_Spacing = 2.0f;
  m_WidestGlyph = 1.0f;
  m_Background = background;
  m_TextColor = textColor;
  m_Align = 0;
  m_VerticalAlign = 3;
  m_BackgroundKind = 0;
  m_Shadow = 0.0f;
  // Comes after the metrics because it replaces m_WidestGlyph with the measured value.
  BuildGlyphTable(this);
  m_Flags |= FONT_WORD_WRAP;
  m_WrapWidth = 0.0f;
}

namespace {

// The bits of a pixel that hold colour or alpha: the unused bits of the X
// formats never make a column count as drawn.
DWORD DrawnBits(D3DFORMAT format, int bytesPerPixel) {
  PixelFormatInfo info;
  GetFormatInfo(format, &info);
  const int bits = info.m_AlphaBits + info.m_ColorBits;
  const int all = bytesPerPixel * 8;
  // Every bit counts when the format tells nothing, fills the whole pixel or has its alpha above
  // the counted bits. Four bytes are treated apart because a shift by 32 is undefined. With 24
  // colour bits and no alpha in four bytes the mask is 0x00FFFFFF.
  if (bits == 0 || bits >= all || info.m_AlphaPos + info.m_AlphaBits > bits)
    return all >= 32 ? 0xFFFFFFFFu : (1u << all) - 1;
  return (1u << bits) - 1;
}

}  // namespace

// First gives every glyph its whole cell, then trims the empty columns on both sides by looking at
// the pixels. If the pixels cannot be read, the first step's result stands.
void CKelFont2D::BuildGlyphTable(CKelBitmapX8* bitmap) {
  if (!bitmap) return;
  float pageWidth = bitmap->m_Width, pageHeight = bitmap->m_Height;
  // Stops the divisions below from dividing by zero when no page was loaded.
  if (pageWidth == 0.0f || pageHeight == 0.0f) pageWidth = pageHeight = DEFAULT_FONT_PAGE;
  for (int i = 0; i < NUM_GLYPHS; ++i) {
    GlyphInfo& g = m_Glyphs[i];
    // Glyph 65 lies in column 1 of row 4.
    const int column = i & (GLYPH_GRID - 1), row = i >> 4;
    g = GlyphInfo{};
    g.m_Width = g.m_Height = GLYPH_FULL;
    // The edges lie half a texel inside the cell, so filtering does not pick up the neighbouring
    // glyph. On a 256-texel page column 1 runs from 16.5/256 to 31.5/256.
    g.m_U0 = static_cast<float>(column) / GLYPH_GRID + 0.5f / pageWidth;
    g.m_V0 = static_cast<float>(row) / GLYPH_GRID + 0.5f / pageHeight;
    g.m_U1 = g.m_U0 + 1.0f / GLYPH_GRID - 1.0f / pageWidth;
    g.m_V1 = g.m_V0 + 1.0f / GLYPH_GRID - 1.0f / pageHeight;
    g.m_Texture = m_Texture;
  }
  if (bitmap->m_Format == D3DFMT_UNKNOWN) return;
  bitmap->Lock(0);
  if (!bitmap->m_Pixels) return;
  const int bytesPerPixel = bitmap->m_BytesPerPixel;
  // Formats without a whole pixel size of 1 to 4 bytes are not measured and keep whole cells.
  if (bytesPerPixel >= 1 && bytesPerPixel <= 4) {
    m_WidestGlyph = 0.0f;
    const int cellWidth = static_cast<int>(pageWidth / GLYPH_GRID), cellHeight = static_cast<int>(pageHeight / GLYPH_GRID);
    const DWORD drawn = DrawnBits(bitmap->m_Format, bytesPerPixel);
    const BYTE* pixels = bitmap->m_Pixels;
    const int pitch = bitmap->m_Pitch;
    // Copies just the pixel's own bytes into a zeroed DWORD, so a three-byte pixel is not read
    // past its end and needs no alignment.
    auto columnEmpty = [&](int x, int top) {
      for (int y = top; y < top + cellHeight; ++y) {
        DWORD value = 0;
        std::memcpy(&value, pixels + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * bytesPerPixel,
                    static_cast<size_t>(bytesPerPixel));
        if (value & drawn) return false;
      }
      return true;
    };
    // One texel column in sixteenths of a cell: a 512-texel page has 32 texels a cell, so each
    // column is worth 0.5.
    const float columnWidth = 256.0f / pageWidth, texel = 1.0f / pageWidth;
    for (int i = 0; i < NUM_GLYPHS; ++i) {
      // The space has nothing drawn and would be trimmed to no width at all; it gets one after the
      // loop.
      if (i == SPACE_GLYPH) continue;
      GlyphInfo& g = m_Glyphs[i];
      const int left = (i & (GLYPH_GRID - 1)) * cellWidth, top = (i >> 4) * cellHeight;
      int first = 0;
      // On a 256-texel page a glyph drawn in columns 3 to 10 loses 3 columns here and 5 on the
      // right, which leaves a width of 8. An empty cell loses all its columns here.
      while (first < cellWidth && columnEmpty(left + first, top)) {
        g.m_Width -= columnWidth;
        g.m_U0 += texel;
        ++first;
      }
      // Stops at the first drawn column, so nothing is taken twice and an empty cell is not
      // trimmed again.
      for (int last = cellWidth - 1; last > first && columnEmpty(left + last, top); --last) {
        g.m_Width -= columnWidth;
        g.m_U1 -= texel;
      }
      if (g.m_Width > m_WidestGlyph) m_WidestGlyph = g.m_Width;
    }
    // Has to follow the loop, since the underscore's own width is only known once it is trimmed.
    m_Glyphs[SPACE_GLYPH].m_Width = m_Glyphs[UNDERSCORE_GLYPH].m_Width;
    // From sixteenths to cells: 12 becomes 0.75.
    m_WidestGlyph /= GLYPH_FULL;
  }
  bitmap->Unlock();
}
