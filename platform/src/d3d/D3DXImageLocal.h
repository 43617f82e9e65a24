// The image functions' parts: the decoders of image files held in memory
// and the pixel conversion with its filters, shared by the D3DX entry points
// (D3DXImage.cpp).
#pragma once

#include <d3dx8.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The largest image side a decoder accepts; sizes are computed in 64 bits.
constexpr std::uint32_t D3DX_MAX_IMAGE_SIZE = 8192;

// Pixels in memory are 32-bit words in the machine's order, as the device
// keeps them; the decoders (and libpng's BGRA output) write them as the
// bytes blue, green, red, alpha, which is that order here.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "A8R8G8B8 pixels are blue first in memory");

// Leaves new elements uninitialised, for decoders that write every pixel
// (the others fill theirs first).
template <typename T>
struct SNoFillAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = SNoFillAllocator<U>;
  };
  SNoFillAllocator() = default;
  template <typename U>
  SNoFillAllocator(const SNoFillAllocator<U>&) {}
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A decoded image. The pixels are P8 indices or A8R8G8B8 (opaque where the
// file has no alpha), rows top first, pitch = width x bytes per pixel. The
// info format is what the file reports: P8, R8G8B8 (24-bit BMP and TGA),
// X8R8G8B8 or A8R8G8B8.
struct SD3DXImage {
  std::uint32_t m_Width = 0;
  std::uint32_t m_Height = 0;
  D3DFORMAT m_InfoFormat = D3DFMT_UNKNOWN;
  D3DXIMAGE_FILEFORMAT m_FileFormat = D3DXIFF_BMP;
  D3DFORMAT m_PixelFormat = D3DFMT_A8R8G8B8;
  std::vector<std::uint8_t, SNoFillAllocator<std::uint8_t>> m_Pixels;
  std::array<PALETTEENTRY, 256> m_Palette{};  // P8: peFlags is the alpha
};

// Reads a BMP, TGA, PNG or JPEG file; with infoOnly the header alone (every
// field still checked against the data). False for anything else or any
// damage: the callers answer D3DXERR_INVALIDDATA.
bool D3DXDecodeImage(const std::uint8_t* data, std::size_t size, bool infoOnly, SD3DXImage* image);
// The library decoders (D3DXPngDecoder.cpp, D3DXJpegDecoder.cpp); the data
// begins with the format's signature.
bool D3DXDecodePng(const std::uint8_t* data, std::size_t size, bool infoOnly, SD3DXImage* image);
bool D3DXDecodeJpeg(const std::uint8_t* data, std::size_t size, bool infoOnly, SD3DXImage* image);

// A rectangle of pixels in memory: its first pixel, the pitch between rows,
// its format and size, and the palette of a P8 one.
struct SD3DXPixels {
  std::uint8_t* m_Bits = nullptr;
  std::ptrdiff_t m_Pitch = 0;
  D3DFORMAT m_Format = D3DFMT_UNKNOWN;
  std::uint32_t m_Width = 0;
  std::uint32_t m_Height = 0;
  const PALETTEENTRY* m_Palette = nullptr;
};

// The formats the conversion reads and writes.
bool D3DXIsConvertibleFormat(D3DFORMAT format);
bool D3DXFormatHasAlpha(D3DFORMAT format);
// A palette entry as A8R8G8B8, its flags being the alpha.
D3DCOLOR D3DXPaletteColour(const PALETTEENTRY& entry);
// Whether a palette gives any entry less than full alpha.
bool D3DXPaletteHasAlpha(const PALETTEENTRY* palette);

// Converts the source rectangle into the destination one. The filter's low
// bits choose: NONE copies the overlap (from the top left), POINT, LINEAR and
// BOX (also TRIANGLE and D3DX_DEFAULT) scale; BOX averages where it shrinks
// and takes the nearest pixel where it grows. P8 into P8 copies indices
// (sampling the nearest); P8 into another format goes through the source
// palette; another format into P8 takes the nearest entry of the
// destination's palette. A non-zero colour key turns source pixels of that
// A8R8G8B8 colour into transparent black (indices copied between two P8
// images stay as they are).
HRESULT D3DXConvertPixels(const SD3DXPixels& dest, const SD3DXPixels& source, DWORD filter, D3DCOLOR colorKey);
