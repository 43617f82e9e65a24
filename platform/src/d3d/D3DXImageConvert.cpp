// Pixel conversion between the image formats and the device's texture and
// target formats, with the scaling filters. Pixels meet as A8R8G8B8 (the
// device's own pack and unpack of each format); a scaled image is resampled
// from per-axis weight lists in integers, so every filter gives exact,
// repeatable results: POINT the pixel under each centre, LINEAR the two
// nearest centres in 1/256 steps, BOX the area average where it shrinks and
// the nearest pixel where it grows. Halving an A8R8G8B8 or X8R8G8B8 image by
// BOX (every mip level) has a direct path.
#include "D3DXImageLocal.h"

#include "SoftRaster.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

std::uint32_t FilterType(DWORD filter) { return filter == D3DX_DEFAULT ? D3DX_FILTER_BOX : filter & 0xff; }

// Surface memory holds pixels in the machine's order, as the rasterizer
// stores them.
std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
std::uint32_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Store16(std::uint8_t* p, std::uint32_t v) {
  const std::uint16_t w = static_cast<std::uint16_t>(v);
  std::memcpy(p, &w, 2);
}

std::uint32_t LoadPixel(const std::uint8_t* p, int bytes) {
  switch (bytes) {
    case 4: return Load32(p);
    case 3: return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16;
    case 2: return Load16(p);
    default: return p[0];
  }
}

void StorePixel(std::uint8_t* p, int bytes, std::uint32_t v) {
  switch (bytes) {
    case 4: Store32(p, v); break;
    case 3:
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
      break;
    case 2: Store16(p, v); break;
    default: p[0] = static_cast<std::uint8_t>(v); break;
  }
}

// count pixels of row y from column x as A8R8G8B8, the colour key made
// transparent black.
void ReadRow(const SD3DXPixels& s, std::uint32_t x, std::uint32_t y, std::uint32_t count, std::uint32_t* out,
             D3DCOLOR key) {
  const int bytes = RasterBytesPerPixel(s.m_Format);
  const std::uint8_t* p = s.m_Bits + static_cast<std::ptrdiff_t>(y) * s.m_Pitch + static_cast<std::ptrdiff_t>(x) * bytes;
  switch (s.m_Format) {
    case D3DFMT_P8:
      for (std::uint32_t i = 0; i < count; ++i) out[i] = D3DXPaletteColour(s.m_Palette[p[i]]);
      break;
    case D3DFMT_A8R8G8B8: std::memcpy(out, p, static_cast<std::size_t>(count) * 4); break;
    case D3DFMT_X8R8G8B8:
      for (std::uint32_t i = 0; i < count; ++i) out[i] = Load32(p + i * 4) | 0xff000000u;
      break;
    default:
      for (std::uint32_t i = 0; i < count; ++i) out[i] = RasterUnpackColor(s.m_Format, LoadPixel(p + i * bytes, bytes));
      break;
  }
  if (key)
    for (std::uint32_t i = 0; i < count; ++i)
      if (out[i] == key) out[i] = 0;
}

// The palette entry nearest a colour (alpha counting as a fourth channel).
std::uint8_t NearestEntry(const PALETTEENTRY* palette, std::uint32_t c) {
  int best = 0;
  std::uint32_t bestDistance = ~0u;
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t e = D3DXPaletteColour(palette[i]);
    std::uint32_t d = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int diff = static_cast<int>((c >> shift) & 0xff) - static_cast<int>((e >> shift) & 0xff);
      d += static_cast<std::uint32_t>(diff * diff);
    }
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return static_cast<std::uint8_t>(best);
}

void WriteRow(const SD3DXPixels& d, std::uint32_t x, std::uint32_t y, std::uint32_t count, const std::uint32_t* in) {
  const int bytes = RasterBytesPerPixel(d.m_Format);
  std::uint8_t* p = d.m_Bits + static_cast<std::ptrdiff_t>(y) * d.m_Pitch + static_cast<std::ptrdiff_t>(x) * bytes;
  if (d.m_Format == D3DFMT_A8R8G8B8 || d.m_Format == D3DFMT_X8R8G8B8) {
    const std::uint32_t keep = d.m_Format == D3DFMT_X8R8G8B8 ? 0x00ffffffu : 0xffffffffu;
    for (std::uint32_t i = 0; i < count; ++i) Store32(p + i * 4, in[i] & keep);
    return;
  }
  std::uint32_t lastColour = 0;
  std::uint8_t lastIndex = 0;
  bool haveLast = false;
  for (std::uint32_t i = 0; i < count; ++i, p += bytes) {
    if (d.m_Format == D3DFMT_P8) {
      if (!haveLast || in[i] != lastColour) {
        lastColour = in[i];
        lastIndex = NearestEntry(d.m_Palette, lastColour);
        haveLast = true;
      }
      *p = lastIndex;
    } else {
      StorePixel(p, bytes, RasterPackColor(d.m_Format, in[i]));
    }
  }
}

// Which source pixels make one destination pixel along one axis, with their
// weights (summing to m_Total for every destination pixel).
struct SAxis {
  std::uint32_t m_Total = 1;
  std::vector<std::uint32_t> m_Start;  // per destination pixel: first entry; one more at the end
  std::vector<std::uint32_t> m_Index;
  std::vector<std::uint32_t> m_Weight;

  void Add(std::uint64_t index, std::uint32_t weight) {
    m_Index.push_back(static_cast<std::uint32_t>(index));
    m_Weight.push_back(weight);
  }
};

SAxis BuildAxis(std::uint32_t type, std::uint64_t s, std::uint64_t d) {
  SAxis axis;
  for (std::uint64_t j = 0; j < d; ++j) {
    axis.m_Start.push_back(static_cast<std::uint32_t>(axis.m_Index.size()));
    if (type == D3DX_FILTER_LINEAR) {
      // The centre of destination pixel j in source pixels, in 1/256 steps.
      axis.m_Total = 256;
      std::int64_t pos = static_cast<std::int64_t>(((2 * j + 1) * s * 256) / (2 * d)) - 128;
      pos = std::clamp<std::int64_t>(pos, 0, static_cast<std::int64_t>((s - 1) * 256));
      const std::uint64_t i = static_cast<std::uint64_t>(pos) >> 8;
      const std::uint32_t f = static_cast<std::uint32_t>(pos & 255);
      axis.Add(i, 256 - f);
      if (f) axis.Add(i + 1, f);
    } else if (type == D3DX_FILTER_POINT || d >= s) {
      axis.Add(((2 * j + 1) * s) / (2 * d), 1);
    } else {
      // Box: destination pixel j spans [j*s, (j+1)*s) and source pixel i
      // spans [i*d, (i+1)*d) on a grid of s x d units.
      axis.m_Total = static_cast<std::uint32_t>(s);
      const std::uint64_t from = j * s, to = (j + 1) * s;
      for (std::uint64_t i = from / d; i * d < to; ++i)
        axis.Add(i, static_cast<std::uint32_t>(std::min(to, (i + 1) * d) - std::max(from, i * d)));
    }
  }
  axis.m_Start.push_back(static_cast<std::uint32_t>(axis.m_Index.size()));
  return axis;
}

void Resample(const std::vector<std::uint32_t>& src, std::uint32_t sw, const SAxis& ax, const SAxis& ay,
              std::uint32_t dw, std::uint32_t y, std::uint32_t* out) {
  const std::uint64_t total = static_cast<std::uint64_t>(ax.m_Total) * ay.m_Total;
  for (std::uint32_t x = 0; x < dw; ++x) {
    std::uint64_t acc[4] = {0, 0, 0, 0};
    for (std::uint32_t b = ay.m_Start[y]; b < ay.m_Start[y + 1]; ++b) {
      const std::uint32_t* row = src.data() + static_cast<std::size_t>(ay.m_Index[b]) * sw;
      for (std::uint32_t a = ax.m_Start[x]; a < ax.m_Start[x + 1]; ++a) {
        const std::uint64_t w = static_cast<std::uint64_t>(ax.m_Weight[a]) * ay.m_Weight[b];
        const std::uint32_t c = row[ax.m_Index[a]];
        for (int k = 0; k < 4; ++k) acc[k] += w * ((c >> (8 * k)) & 0xff);
      }
    }
    std::uint32_t c = 0;
    for (int k = 0; k < 4; ++k) c |= static_cast<std::uint32_t>((acc[k] + total / 2) / total) << (8 * k);
    out[x] = c;
  }
}

// A 2 x 2 average in bytes, (a + b + c + d + 2) / 4, from pavgb, which
// rounds up: averaging the two pairs' averages comes out one too high just
// where a pair's sum was odd and the sum of the two averages is odd.
#if defined(__SSE2__)
#define D3DX_QUAD_AVERAGE(avg, sub, xor_, or_, and_, ae, ao, be, bo, one)                           \
  sub(avg(avg(ae, ao), avg(be, bo)),                                                                  \
      and_(and_(or_(xor_(ae, ao), xor_(be, bo)), xor_(avg(ae, ao), avg(be, bo))), one))

// Destination pixels from x on, four at a time; returns where it stopped.
std::uint32_t HalveRowSse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::uint32_t x,
                           std::uint32_t width, std::uint32_t keep) {
  const __m128i one = _mm_set1_epi8(1), mask = _mm_set1_epi32(static_cast<int>(keep));
  for (; x + 4 <= width; x += 4) {
    // The even and odd pixels of eight in each row.
    const __m128 a0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x * 8)));
    const __m128 a1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x * 8 + 16)));
    const __m128 b0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x * 8)));
    const __m128 b1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x * 8 + 16)));
    const __m128i ae = _mm_castps_si128(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i ao = _mm_castps_si128(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i be = _mm_castps_si128(_mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i bo = _mm_castps_si128(_mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i average = D3DX_QUAD_AVERAGE(_mm_avg_epu8, _mm_sub_epi8, _mm_xor_si128, _mm_or_si128, _mm_and_si128,
                                              ae, ao, be, bo, one);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_and_si128(average, mask));
  }
  return x;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define D3DX_HAVE_AVX2_PATH 1
// The same, eight at a time, on processors that have AVX2 (the result is
// the same to the bit: only integers).
__attribute__((target("avx2"))) std::uint32_t HalveRowAvx2(const std::uint8_t* a, const std::uint8_t* b,
                                                             std::uint8_t* out, std::uint32_t width,
                                                             std::uint32_t keep) {
  const __m256i one = _mm256_set1_epi8(1), mask = _mm256_set1_epi32(static_cast<int>(keep));
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256 a0 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x * 8)));
    const __m256 a1 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x * 8 + 32)));
    const __m256 b0 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x * 8)));
    const __m256 b1 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x * 8 + 32)));
    // Within each 128-bit half: source pixels 0 2 8 10 | 4 6 12 14 (and the odd ones).
    const __m256i ae = _mm256_castps_si256(_mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i ao = _mm256_castps_si256(_mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i be = _mm256_castps_si256(_mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i bo = _mm256_castps_si256(_mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i average = D3DX_QUAD_AVERAGE(_mm256_avg_epu8, _mm256_sub_epi8, _mm256_xor_si256, _mm256_or_si256,
                                              _mm256_and_si256, ae, ao, be, bo, one);
    // Destination pixels 0 1 4 5 2 3 6 7 back in order.
    const __m256i ordered = _mm256_permute4x64_epi64(average, _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), _mm256_and_si256(ordered, mask));
  }
  return x;
}
#endif

// The exact 2 x 2 average of a 32-bit image into one half its size.
void HalveByBox(const SD3DXPixels& d, const SD3DXPixels& s) {
  const std::uint32_t keep = d.m_Format == D3DFMT_X8R8G8B8 ? 0x00ffffffu : 0xffffffffu;
#if defined(D3DX_HAVE_AVX2_PATH)
  static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  for (std::uint32_t y = 0; y < d.m_Height; ++y) {
    const std::uint8_t* a = s.m_Bits + static_cast<std::ptrdiff_t>(2 * y) * s.m_Pitch;
    const std::uint8_t* b = a + s.m_Pitch;
    std::uint8_t* out = d.m_Bits + static_cast<std::ptrdiff_t>(y) * d.m_Pitch;
    std::uint32_t x = 0;
#if defined(D3DX_HAVE_AVX2_PATH)
    if (avx2) x = HalveRowAvx2(a, b, out, d.m_Width, keep);
#endif
#if defined(__SSE2__)
    x = HalveRowSse2(a, b, out, x, d.m_Width, keep);
#endif
    for (; x < d.m_Width; ++x) {
      std::uint32_t c = 0;
      for (int k = 0; k < 32; k += 8) {
        const std::uint32_t sum = ((Load32(a + x * 8) >> k) & 0xff) + ((Load32(a + x * 8 + 4) >> k) & 0xff) +
                                  ((Load32(b + x * 8) >> k) & 0xff) + ((Load32(b + x * 8 + 4) >> k) & 0xff);
        c |= ((sum + 2) >> 2) << k;
      }
      Store32(out + x * 4, c & keep);
    }
  }
}

}  // namespace

D3DCOLOR D3DXPaletteColour(const PALETTEENTRY& e) {
  return static_cast<D3DCOLOR>(e.peFlags) << 24 | static_cast<D3DCOLOR>(e.peRed) << 16 |
         static_cast<D3DCOLOR>(e.peGreen) << 8 | e.peBlue;
}

bool D3DXIsConvertibleFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_P8: return true;
    default: return false;
  }
}

bool D3DXFormatHasAlpha(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4 || format == D3DFMT_A8;
}

bool D3DXPaletteHasAlpha(const PALETTEENTRY* palette) {
  if (!palette) return false;
  for (int i = 0; i < 256; ++i)
    if (palette[i].peFlags != 255) return true;
  return false;
}

namespace {

// Whether the filter resamples the source to the destination's size; else
// the overlap is copied.
bool Scales(std::uint32_t type, std::uint32_t width, std::uint32_t height, const SD3DXPixels& s) {
  return type != D3DX_FILTER_NONE && (s.m_Width != width || s.m_Height != height);
}

HRESULT ConvertPixels(const SD3DXPixels& d, const SD3DXPixels& s, DWORD filter, D3DCOLOR key) {
  const std::uint32_t type = FilterType(filter);
  if (type < D3DX_FILTER_NONE || type > D3DX_FILTER_BOX) return D3DERR_INVALIDCALL;
  if (!D3DXIsConvertibleFormat(d.m_Format) || !D3DXIsConvertibleFormat(s.m_Format)) return D3DERR_INVALIDCALL;
  if (!s.m_Bits || !d.m_Bits || !s.m_Width || !s.m_Height || !d.m_Width || !d.m_Height) return D3DERR_INVALIDCALL;
  const bool sourceIndexed = s.m_Format == D3DFMT_P8, destIndexed = d.m_Format == D3DFMT_P8;
  if (sourceIndexed && !destIndexed && !s.m_Palette) return D3DERR_INVALIDCALL;
  if (destIndexed && !sourceIndexed && !d.m_Palette) return D3DERR_INVALIDCALL;
  const bool scaled = Scales(type, d.m_Width, d.m_Height, s);

  if (sourceIndexed && destIndexed) {
    // Indices cannot be averaged: a scaled copy takes the nearest.
    const SAxis ax = BuildAxis(D3DX_FILTER_POINT, s.m_Width, scaled ? d.m_Width : s.m_Width);
    const SAxis ay = BuildAxis(D3DX_FILTER_POINT, s.m_Height, scaled ? d.m_Height : s.m_Height);
    const std::uint32_t w = scaled ? d.m_Width : std::min(s.m_Width, d.m_Width);
    const std::uint32_t h = scaled ? d.m_Height : std::min(s.m_Height, d.m_Height);
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint8_t* row = s.m_Bits + static_cast<std::ptrdiff_t>(ay.m_Index[y]) * s.m_Pitch;
      std::uint8_t* out = d.m_Bits + static_cast<std::ptrdiff_t>(y) * d.m_Pitch;
      for (std::uint32_t x = 0; x < w; ++x) out[x] = row[ax.m_Index[x]];
    }
    return D3D_OK;
  }

  if (!scaled) {
    const std::uint32_t w = std::min(s.m_Width, d.m_Width), h = std::min(s.m_Height, d.m_Height);
    if (s.m_Format == d.m_Format && !key && !destIndexed) {
      const std::size_t bytes = static_cast<std::size_t>(w) * RasterBytesPerPixel(s.m_Format);
      for (std::uint32_t y = 0; y < h; ++y)
        std::memmove(d.m_Bits + static_cast<std::ptrdiff_t>(y) * d.m_Pitch,
                     s.m_Bits + static_cast<std::ptrdiff_t>(y) * s.m_Pitch, bytes);
      return D3D_OK;
    }
    std::vector<std::uint32_t> row(w);
    for (std::uint32_t y = 0; y < h; ++y) {
      ReadRow(s, 0, y, w, row.data(), key);
      WriteRow(d, 0, y, w, row.data());
    }
    return D3D_OK;
  }

  const bool box = type == D3DX_FILTER_BOX || type == D3DX_FILTER_TRIANGLE;
  if (box && !key && s.m_Format == d.m_Format &&
      (s.m_Format == D3DFMT_A8R8G8B8 || s.m_Format == D3DFMT_X8R8G8B8) && s.m_Width == 2 * d.m_Width &&
      s.m_Height == 2 * d.m_Height) {
    HalveByBox(d, s);
    return D3D_OK;
  }
  std::vector<std::uint32_t> source(static_cast<std::size_t>(s.m_Width) * s.m_Height);
  for (std::uint32_t y = 0; y < s.m_Height; ++y)
    ReadRow(s, 0, y, s.m_Width, source.data() + static_cast<std::size_t>(y) * s.m_Width, key);
  const std::uint32_t axisType = box ? D3DX_FILTER_BOX : type;
  const SAxis ax = BuildAxis(axisType, s.m_Width, d.m_Width);
  const SAxis ay = BuildAxis(axisType, s.m_Height, d.m_Height);
  std::vector<std::uint32_t> row(d.m_Width);
  for (std::uint32_t y = 0; y < d.m_Height; ++y) {
    Resample(source, s.m_Width, ax, ay, d.m_Width, y, row.data());
    WriteRow(d, 0, y, d.m_Width, row.data());
  }
  return D3D_OK;
}

}  // namespace

// The weight lists and the resampler's copy of a large image may not fit.
HRESULT D3DXConvertPixels(const SD3DXPixels& d, const SD3DXPixels& s, DWORD filter, D3DCOLOR key) {
  try {
    return ConvertPixels(d, s, filter, key);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

bool D3DXConvertWritesAll(std::uint32_t width, std::uint32_t height, const SD3DXPixels& s, DWORD filter) {
  return Scales(FilterType(filter), width, height, s) || (s.m_Width >= width && s.m_Height >= height);
}
