/*
 * Works on raw pixel rows, with the format's pixel size choosing the integer width of each read
 * and fill. A colour is first packed into the format's stored layout, and that stored value is
 * what the colour fill takes. Fills clip their rectangle before forming a row pointer, while the
 * copy and the single-pixel read trust their coordinates. Conversion for display takes a block
 * copy, a row-by-row pass or a nearest-pixel scaling with black bars, and its row converter falls
 * back to read-then-unpack for formats without a loop of their own. Nothing is kept between calls;
 * all state lives in the targets passed in.
 */
#include "SoftRaster.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The 0 for other formats matters to callers here: RasterReadPixel and RasterFillRect switch on it
// and then read or write nothing.
int RasterBytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_W11V11U10:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D32: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1: return 2;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4: return 1;
    default: return 0;
  }
}

bool RasterIsDepthFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D16: return true;
    default: return false;
  }
}

bool RasterIsTargetFormat(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

namespace {

// The top bits are repeated in the low ones so that both ends of the range are exact: 0 stays 0,
// 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
inline std::uint32_t Expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
inline std::uint32_t Expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }
inline std::uint32_t Expand4(std::uint32_t v) { return (v << 4) | v; }

}  // namespace

// Channels are cut to their top bits, not rounded. 0xFFFF8000 in R5G6B5 gives 31 << 11 | 32 << 5 =
// 0xFC00, which RasterUnpackColor turns into 0xFFFF8200, so a round trip may change the low bits.
std::uint32_t RasterPackColor(D3DFORMAT format, D3DCOLOR color) {
  const std::uint32_t a = color >> 24, r = (color >> 16) & 0xff, g = (color >> 8) & 0xff, b = color & 0xff;
  switch (format) {
    case D3DFMT_A8R8G8B8: return color;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8: return color & 0x00ffffff;
    case D3DFMT_R5G6B5: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case D3DFMT_X1R5G5B5: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    // One bit of alpha is left, so 128 and above count as opaque and 127 and below as transparent.
    case D3DFMT_A1R5G5B5: return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case D3DFMT_A4R4G4B4: return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    case D3DFMT_X4R4G4B4: return ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    case D3DFMT_A8: return a;
    default: return 0;
  }
}

D3DCOLOR RasterUnpackColor(D3DFORMAT format, std::uint32_t p) {
  switch (format) {
    case D3DFMT_A8R8G8B8: return p;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8: return 0xff000000u | (p & 0x00ffffff);
    case D3DFMT_R5G6B5:
      return 0xff000000u | (Expand5((p >> 11) & 31) << 16) | (Expand6((p >> 5) & 63) << 8) | Expand5(p & 31);
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      // The top bit means alpha only in A1R5G5B5; in X1R5G5B5 it is ignored whatever it holds.
      const std::uint32_t a = format == D3DFMT_X1R5G5B5 || (p & 0x8000) ? 0xff000000u : 0;
      return a | (Expand5((p >> 10) & 31) << 16) | (Expand5((p >> 5) & 31) << 8) | Expand5(p & 31);
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      const std::uint32_t a = format == D3DFMT_X4R4G4B4 ? 0xffu : Expand4((p >> 12) & 15);
      return (a << 24) | (Expand4((p >> 8) & 15) << 16) | (Expand4((p >> 4) & 15) << 8) | Expand4(p & 15);
    }
    case D3DFMT_A8: return p << 24;
    default: return 0;
  }
}

// No bounds or null check: x and y must lie inside the target. memcpy lets the multi-byte reads
// work at any alignment.
std::uint32_t RasterReadPixel(const SRasterTarget& t, int x, int y) {
  const std::uint8_t* p = t.m_Bits + static_cast<std::ptrdiff_t>(y) * t.m_Pitch;
  switch (RasterBytesPerPixel(t.m_Format)) {
    case 4: {
      std::uint32_t v;
      std::memcpy(&v, p + x * 4, 4);
      return v;
    }
    // Lowest byte first, the same order RasterFillRect writes: bytes 11 22 33 read as 0x332211.
    case 3: return p[x * 3] | (p[x * 3 + 1] << 8) | (p[x * 3 + 2] << 16);
    case 2: {
      std::uint16_t v;
      std::memcpy(&v, p + x * 2, 2);
      return v;
    }
    case 1: return p[x];
    default: return 0;
  }
}

namespace {

// Narrows the caller's coordinates in place and returns false when nothing is left to draw. On a
// target 100 wide, -5..20 becomes 0..20, while 120..130 becomes 120..100 and is refused, as are
// inverted rectangles and null bits.
bool ClipRect(const SRasterTarget& t, int& x1, int& y1, int& x2, int& y2) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, t.m_Width);
  y2 = std::min(y2, t.m_Height);
  return t.m_Bits && x1 < x2 && y1 < y2;
}

// 32-bit rows go through wmemset (wchar_t is 32 bits here), which the C
// library runs with the machine's widest stores, as it does memset.
static_assert(sizeof(wchar_t) == 4, "wide characters are 32-bit pixels");

// Bits set in keepMask survive from the old pixel and the others come from value. The rectangle
// must already be clipped and not empty, since x2 - x1 becomes an unsigned count.
template <typename T>
void FillRows(const SRasterTarget& t, int x1, int y1, int x2, int y2, T value, T keepMask) {
  for (int y = y1; y < y2; ++y) {
    T* row = reinterpret_cast<T*>(t.m_Bits + static_cast<std::ptrdiff_t>(y) * t.m_Pitch) + x1;
    // The size test keeps wmemset away from 8-bit and 16-bit pixels, where it would write four
    // bytes for each one.
    if (keepMask == 0 && sizeof(T) == 4) {
      std::wmemset(reinterpret_cast<wchar_t*>(row), static_cast<wchar_t>(value), static_cast<std::size_t>(x2 - x1));
    } else if (keepMask == 0) {
      std::fill(row, row + (x2 - x1), value);
    } else {
      for (int x = 0; x < x2 - x1; ++x) row[x] = static_cast<T>((row[x] & keepMask) | (value & ~keepMask));
    }
  }
}

}  // namespace

void RasterFillRect(const SRasterTarget& t, int x1, int y1, int x2, int y2, std::uint32_t pixel) {
  if (!ClipRect(t, x1, y1, x2, y2)) return;
  switch (RasterBytesPerPixel(t.m_Format)) {
    case 4: FillRows<std::uint32_t>(t, x1, y1, x2, y2, pixel, 0); break;
    case 2: FillRows<std::uint16_t>(t, x1, y1, x2, y2, static_cast<std::uint16_t>(pixel), 0); break;
    case 1: FillRows<std::uint8_t>(t, x1, y1, x2, y2, static_cast<std::uint8_t>(pixel), 0); break;
    // No integer type is three bytes wide, so FillRows cannot serve this size and the bytes are
    // stored singly.
    case 3:
      for (int y = y1; y < y2; ++y) {
        std::uint8_t* row = t.m_Bits + static_cast<std::ptrdiff_t>(y) * t.m_Pitch + x1 * 3;
        for (int x = 0; x < x2 - x1; ++x) {
          row[x * 3] = pixel & 0xff;
          row[x * 3 + 1] = (pixel >> 8) & 0xff;
          row[x * 3 + 2] = (pixel >> 16) & 0xff;
        }
      }
      break;
    default: break;
  }
}

std::uint32_t RasterDepthValue(D3DFORMAT format, float z) {
  z = z > 0.0f ? std::min(z, 1.0f) : 0.0f;  // NaN reads as 0
  if (format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE) return static_cast<std::uint32_t>(z * 65535.0f + 0.5f);
  // Done in double because a float has only 24 significant bits: for z = 1, 16777215 + 0.5 would
  // round up to 16777216, and the shift by 8 would push that out of 32 bits and leave 0. Here z =
  // 1 gives 0xFFFFFF00.
  return static_cast<std::uint32_t>(static_cast<double>(z) * 16777215.0 + 0.5) << 8;
}

void RasterFillDepth(const SRasterTarget& t, int x1, int y1, int x2, int y2, bool depth, float z, bool stencil,
                     std::uint32_t stencilValue) {
  if (!ClipRect(t, x1, y1, x2, y2)) return;
  if (t.m_Format == D3DFMT_D16 || t.m_Format == D3DFMT_D16_LOCKABLE) {
    if (!depth) return;
    FillRows<std::uint16_t>(t, x1, y1, x2, y2, static_cast<std::uint16_t>(RasterDepthValue(t.m_Format, z)), 0);
  } else if (t.m_Format == D3DFMT_D24S8 || t.m_Format == D3DFMT_D24X8) {
    const bool hasStencil = t.m_Format == D3DFMT_D24S8;
    // D24X8 has no stencil, so the request is dropped here and its low byte ends up in the keep
    // mask below.
    stencil = stencil && hasStencil;
    if (!depth && !stencil) return;
    const std::uint32_t value = RasterDepthValue(t.m_Format, z) | (stencilValue & 0xff);
    // Parts not being cleared are masked. A stencil-only clear to 0x80 keeps 0xFFFFFF00, so
    // 0x12345601 becomes 0x12345680. Only clearing both parts leaves the mask 0 and takes the fast
    // fill.
    std::uint32_t keep = 0;
    if (!depth) keep |= 0xffffff00u;
    if (!stencil) keep |= 0xffu;
    FillRows<std::uint32_t>(t, x1, y1, x2, y2, value, keep);
  }
}

void RasterCopyRect(const SRasterTarget& s, const RECT& rect, const SRasterTarget& d, int x, int y) {
  const int bpp = RasterBytesPerPixel(s.m_Format);
  const std::size_t rowBytes = static_cast<std::size_t>(rect.right - rect.left) * bpp;
  for (int row = 0; row < rect.bottom - rect.top; ++row) {
    const std::uint8_t* from = s.m_Bits + static_cast<std::ptrdiff_t>(rect.top + row) * s.m_Pitch + rect.left * bpp;
    std::uint8_t* to = d.m_Bits + static_cast<std::ptrdiff_t>(y + row) * d.m_Pitch + x * bpp;
    // memmove allows source and destination bytes of a row to overlap, as in a sideways shift
    // within one surface.
    std::memmove(to, from, rowBytes);
  }
}

namespace {

// Must give the same result as ConvertRun16, which converts the front of a row while this finishes
// it; otherwise the last pixels would differ in shade.
inline std::uint32_t Expand565(std::uint32_t p) {
  const std::uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  return 0xff000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// Bit 15 is ignored and the result is opaque, so A1R5G5B5 pixels with clear alpha still show their
// colour, unlike in RasterUnpackColor.
inline std::uint32_t Expand555(std::uint32_t p) {
  const std::uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  return 0xff000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

// Eight 16-bit pixels at a time where SSE2 is there (every x86-64): each
// channel widened to 8 bits in 16-bit lanes, then blue|green and red|alpha
// interleaved into 32-bit pixels. The rest, and other machines, one by one.
int ConvertRun16(const std::uint16_t* s, std::uint32_t* dst, int count, int redShift, int greenBits) {
  // Ends as the number of pixels done, a multiple of 8, or 0 without SSE2. For 21 pixels it
  // returns 16 and the caller converts the other 5.
  int i = 0;
#if defined(__SSE2__)
  const __m128i five = _mm_set1_epi16(0x1F);
  const __m128i green = _mm_set1_epi16(static_cast<short>((1 << greenBits) - 1));
  const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i redCount = _mm_cvtsi32_si128(redShift);
  // Shifts for bit replication of green: 6 bits go up 2 and down 4, 5 bits go up 3 and down 2.
  const __m128i greenUp = _mm_cvtsi32_si128(8 - greenBits), greenDown = _mm_cvtsi32_si128(2 * greenBits - 8);
  for (; i + 8 <= count; i += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i r = _mm_and_si128(_mm_srl_epi16(p, redCount), five);
    __m128i g = _mm_and_si128(_mm_srli_epi16(p, 5), green);
    __m128i b = _mm_and_si128(p, five);
    r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    g = _mm_or_si128(_mm_sll_epi16(g, greenUp), _mm_srl_epi16(g, greenDown));
    b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    // Blue|green is the low half of each pixel and red|alpha the high half, so interleaving them
    // yields 0xAARRGGBB.
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    const __m128i ra = _mm_or_si128(r, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), _mm_unpackhi_epi16(bg, ra));
  }
#else
  (void)s, (void)dst, (void)count, (void)redShift, (void)greenBits;
#endif
  return i;
}

template <typename F>
void ConvertRow16(const std::uint16_t* s, std::uint32_t* dst, int count, const int* columns, F expand, int redShift,
                  int greenBits) {
  // Picked columns are scattered, so the eight-at-a-time loads only serve consecutive pixels.
  if (columns) {
    for (int i = 0; i < count; ++i) dst[i] = expand(s[columns[i]]);
  } else {
    for (int i = ConvertRun16(s, dst, count, redShift, greenBits); i < count; ++i) dst[i] = expand(s[i]);
  }
}

// One row of the source format into X8R8G8B8, `count` pixels from the
// columns in `columns` (null: consecutive from 0).
void ConvertRow(D3DFORMAT format, const std::uint8_t* src, std::uint32_t* dst, int count, const int* columns) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: {
      const std::uint32_t* s = reinterpret_cast<const std::uint32_t*>(src);
      if (!columns) {
        // The top byte is copied as it is; X8R8G8B8 gives it no meaning.
        std::memcpy(dst, s, static_cast<std::size_t>(count) * 4);
      } else {
        for (int i = 0; i < count; ++i) dst[i] = s[columns[i]];
      }
      break;
    }
    case D3DFMT_R5G6B5:
      ConvertRow16(reinterpret_cast<const std::uint16_t*>(src), dst, count, columns, Expand565, 11, 6);
      break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      ConvertRow16(reinterpret_cast<const std::uint16_t*>(src), dst, count, columns, Expand555, 10, 5);
      break;
    default: {
      // A one-row view: y is 0, so the pitch can stay 0, and RasterReadPixel does not look at the
      // size.
      SRasterTarget one;
      one.m_Bits = const_cast<std::uint8_t*>(src);
      one.m_Format = format;
      for (int i = 0; i < count; ++i)
        dst[i] = RasterUnpackColor(format, RasterReadPixel(one, columns ? columns[i] : i, 0));
      break;
    }
  }
}

}  // namespace

void RasterConvertToXrgb(const SRasterTarget& s, std::uint32_t* dest, int destPitch, int dw, int dh) {
  if (!dest || dw <= 0 || dh <= 0) return;
  auto destRow = [&](int y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dest) +
                                            static_cast<std::ptrdiff_t>(y) * destPitch);
  };
  // Without a usable source the picture is black. This also keeps zero sizes out of the aspect
  // divisions below.
  if (!s.m_Bits || s.m_Width <= 0 || s.m_Height <= 0) {
    for (int y = 0; y < dh; ++y) std::fill(destRow(y), destRow(y) + dw, 0xff000000u);
    return;
  }
  if (s.m_Width == dw && s.m_Height == dh) {
    // One block copy when both sides are 32-bit rows without gaps.
    if ((s.m_Format == D3DFMT_X8R8G8B8 || s.m_Format == D3DFMT_A8R8G8B8) && s.m_Pitch == dw * 4 &&
        destPitch == dw * 4) {
      std::memcpy(dest, s.m_Bits, static_cast<std::size_t>(dw) * dh * 4);
      return;
    }
    for (int y = 0; y < dh; ++y)
      ConvertRow(s.m_Format, s.m_Bits + static_cast<std::ptrdiff_t>(y) * s.m_Pitch, destRow(y), dw, nullptr);
    return;
  }
  // The largest rectangle of the source's aspect inside the destination.
  int w = dw, h = static_cast<int>(static_cast<long long>(dw) * s.m_Height / s.m_Width);
  // Full width was tried first; if too tall, full height is used. 640x480 into 1920x1080 gives h =
  // 1440, so h becomes 1080 and w 1440, with 240 black columns on each side.
  if (h > dh) {
    h = dh;
    w = static_cast<int>(static_cast<long long>(dh) * s.m_Width / s.m_Height);
  }
  // A very flat or narrow source can round to 0; 1000x1 into 100x100 gives h = 0, and this keeps
  // one row visible.
  w = std::max(w, 1);
  h = std::max(h, 1);
  const int ox = (dw - w) / 2, oy = (dh - h) / 2;
  std::vector<int> columns(w);
  // Rounding down keeps each column inside the source: with w = 1440 and 640 source columns, x =
  // 1439 reads column 639. The table is built once and shared by all rows.
  for (int x = 0; x < w; ++x) columns[x] = static_cast<int>(static_cast<long long>(x) * s.m_Width / w);
  for (int y = 0; y < dh; ++y) {
    std::uint32_t* row = destRow(y);
    if (y < oy || y >= oy + h) {
      std::fill(row, row + dw, 0xff000000u);
      continue;
    }
    std::fill(row, row + ox, 0xff000000u);
    // When the spare width is odd, the extra black column falls on this side, because ox was
    // rounded down.
    std::fill(row + ox + w, row + dw, 0xff000000u);
    const int sy = static_cast<int>(static_cast<long long>(y - oy) * s.m_Height / h);
    ConvertRow(s.m_Format, s.m_Bits + static_cast<std::ptrdiff_t>(sy) * s.m_Pitch, row + ox, w, columns.data());
  }
}
