#include "SoftSampler.h"

#include "SoftRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// log2(1 + m / 256) x 256 for the top 8 mantissa bits: the level of detail
// comes from a float's exponent and this table, exact at powers of two and
// free of libm, so a span's level is the same on every machine.
const std::array<int, 256> g_Log2 = [] {
  std::array<int, 256> t{};
  for (int m = 0; m < 256; ++m) t[m] = static_cast<int>(std::lround(std::log2(1.0 + m / 256.0) * 256.0));
  return t;
}();

DWORD FilterKind(DWORD filter) { return filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC ? D3DTEXF_LINEAR : D3DTEXF_POINT; }

float FloatOfBits(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Texels x 256 of a coordinate, as the SSE2 code computes it (mulps, maxps,
// minps, cvtps2dq): NaN and far coordinates end at the limits.
inline int FixCoord(float u, float scale) {
  float t = u * scale;
  const float lo = -static_cast<float>(SAMPLER_COORD_LIMIT), hi = static_cast<float>(SAMPLER_COORD_LIMIT);
  t = t > lo ? t : lo;
  t = t < hi ? t : hi;
  return static_cast<int>(std::lrintf(t));
}

// A texel index inside 0..size-1 by the address mode; -1 for the border.
int AddressTexel(int i, int size, DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_MIRROR: {
      const int period = 2 * size;
      int m = i % period;
      if (m < 0) m += period;
      return m < size ? m : period - 1 - m;
    }
    case D3DTADDRESS_CLAMP: return std::min(std::max(i, 0), size - 1);
    case D3DTADDRESS_BORDER: return i < 0 || i >= size ? -1 : i;
    case D3DTADDRESS_MIRRORONCE: return std::min(i < 0 ? -1 - i : i, size - 1);
    default: {
      int m = i % size;
      return m < 0 ? m + size : m;
    }
  }
}

inline D3DCOLOR Texel(const SSoftSampler& s, int level, int x, int y) {
  const SSoftTextureLevel& lv = s.m_Texture->m_Level[level];
  x = AddressTexel(x, lv.m_Width, s.m_AddressU);
  y = AddressTexel(y, lv.m_Height, s.m_AddressV);
  return x < 0 || y < 0 ? s.m_Border : SamplerReadTexel(s, level, x, y);
}

// The one blend rule of the filters, per channel of two A8R8G8B8 colours:
// two channels at a time in 16-bit fields of a 32-bit word (each sum stays
// below 65536, so no field carries into the next).
inline D3DCOLOR Blend(D3DCOLOR a, D3DCOLOR b, int w) {
  const std::uint32_t wa = static_cast<std::uint32_t>(256 - w), wb = static_cast<std::uint32_t>(w);
  const std::uint32_t even = (((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb + 0x00800080u) >> 8) & 0x00FF00FFu;
  const std::uint32_t odd = ((((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * wb + 0x00800080u) >> 8) & 0x00FF00FFu;
  return even | (odd << 8);
}

D3DCOLOR SampleLevel(const SSoftSampler& s, int level, DWORD filter, float u, float v) {
  const SSoftTextureLevel& lv = s.m_Texture->m_Level[level];
  const int fu = FixCoord(u, static_cast<float>(lv.m_Width * 256));
  const int fv = FixCoord(v, static_cast<float>(lv.m_Height * 256));
  if (filter != D3DTEXF_LINEAR) return Texel(s, level, fu >> 8, fv >> 8);
  const int su = fu - 128, sv = fv - 128;
  const int x = su >> 8, y = sv >> 8, wx = su & 255, wy = sv & 255;
  const D3DCOLOR top = Blend(Texel(s, level, x, y), Texel(s, level, x + 1, y), wx);
  const D3DCOLOR bottom = Blend(Texel(s, level, x, y + 1), Texel(s, level, x + 1, y + 1), wx);
  return Blend(top, bottom, wy);
}

// The levels a level of detail reads: level 0 alone, or blended with level 1
// by the weight.
struct SLevelChoice {
  DWORD m_Filter;
  int m_Level0;
  int m_Level1;
  int m_Weight;
};

SLevelChoice ChooseLevels(const SSoftSampler& s, int lod) {
  const int first = s.m_FirstLevel, last = s.m_Texture->m_Levels - 1;
  if (lod <= 0) return {s.m_MagFilter, first, first, 0};
  SLevelChoice c = {s.m_MinFilter, first, first, 0};
  if (s.m_MipFilter == D3DTEXF_POINT) {
    c.m_Level0 = c.m_Level1 = std::min(std::max((lod + 128) >> 8, first), last);
  } else if (s.m_MipFilter == D3DTEXF_LINEAR) {
    const int level = lod >> 8;
    if (level >= last) {
      c.m_Level0 = c.m_Level1 = last;
    } else if (level >= first) {
      c.m_Level0 = level;
      c.m_Level1 = level + 1;
      c.m_Weight = lod & 255;
    }
  }
  return c;
}

bool FastAddress(DWORD mode, int size) {
  return mode == D3DTADDRESS_CLAMP || (mode == D3DTADDRESS_WRAP && (size & (size - 1)) == 0);
}

// How one level is read: its sides, its stride in texels and its modes.
using SFastLevel = SSamplerSpanLevel;

// Whether the span code serves a level: the one place that says so, for the
// sampler's own span code and the fused span code alike.
bool FastLevel(const SSoftSampler& s, int level, DWORD filter, SFastLevel* f) {
  const SSoftTextureLevel& lv = s.m_Texture->m_Level[level];
  const D3DFORMAT format = s.m_Texture->m_Format;
  const int shift = format == D3DFMT_P8                                      ? 0
                    : format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? 2
                                                                             : 1;  // bytes per texel, as a shift
  const int stride = lv.m_Pitch >> shift;
  if (!FastAddress(s.m_AddressU, lv.m_Width) || !FastAddress(s.m_AddressV, lv.m_Height) ||
      stride << shift != lv.m_Pitch || stride >= 32768 || lv.m_Width >= 32768 || lv.m_Height >= 32768)
    return false;
  f->m_Bits = lv.m_Bits;
  f->m_Format = format;
  f->m_Width = lv.m_Width;
  f->m_Height = lv.m_Height;
  f->m_Stride = stride;
  f->m_WrapU = s.m_AddressU == D3DTADDRESS_WRAP;
  f->m_WrapV = s.m_AddressV == D3DTADDRESS_WRAP;
  f->m_Linear = filter == D3DTEXF_LINEAR;
  f->m_ScaleU = static_cast<float>(lv.m_Width * 256);
  f->m_ScaleV = static_cast<float>(lv.m_Height * 256);
  return true;
}

#if defined(__SSE2__)

// The span code: coordinates four at a time in SSE2 down to texel offsets
// (x + y x stride in one pmaddwd, as sides and strides stay below 32768),
// then the texel reads one by one (SSE2 has no gather), then bilinear blends
// two pixels to a register in 16-bit lanes. It serves every format with wrap
// (power-of-two sides) and clamp; the other address modes go through
// SampleLevel.

enum ETexelKind { TEXELS_ARGB, TEXELS_XRGB, TEXELS_P8, TEXELS_16 };

inline int AddressFast(int i, int size, bool wrap) { return wrap ? i & (size - 1) : std::min(std::max(i, 0), size - 1); }

inline __m128i AddressFast4(__m128i i, __m128i top, bool wrap) {
  if (wrap) return _mm_and_si128(i, top);
  i = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
  const __m128i over = _mm_cmpgt_epi32(i, top);
  return _mm_or_si128(_mm_andnot_si128(over, i), _mm_and_si128(over, top));
}

inline __m128i FixCoord4(const float* u, __m128 scale) {
  __m128 t = _mm_mul_ps(_mm_loadu_ps(u), scale);
  t = _mm_max_ps(t, _mm_set1_ps(-static_cast<float>(SAMPLER_COORD_LIMIT)));
  t = _mm_min_ps(t, _mm_set1_ps(static_cast<float>(SAMPLER_COORD_LIMIT)));
  return _mm_cvtps_epi32(t);
}


inline __m128i Offsets4(const SFastLevel& f, __m128i x, __m128i y) {
  return _mm_madd_epi16(_mm_or_si128(x, _mm_slli_epi32(y, 16)), _mm_set1_epi32(1 | (f.m_Stride << 16)));
}

// One texel by offset: 32-bit with or without alpha, a palette index, or a
// 16-bit texel widened as everywhere in the device.
template <ETexelKind KIND>
inline D3DCOLOR FetchTexel(const std::uint8_t* bits, const D3DCOLOR* palette, D3DFORMAT format, int offset) {
  if (KIND == TEXELS_P8) return palette[bits[offset]];
  if (KIND == TEXELS_16) {
    std::uint16_t p;
    std::memcpy(&p, bits + static_cast<std::ptrdiff_t>(offset) * 2, 2);
    return RasterUnpackColor(format, p);
  }
  D3DCOLOR c;
  std::memcpy(&c, bits + static_cast<std::ptrdiff_t>(offset) * 4, 4);
  return KIND == TEXELS_XRGB ? c | 0xFF000000u : c;
}

// The texel reads of a span by offset, with plain local pointers so that the
// loop keeps them in registers.
template <ETexelKind KIND>
inline void Gather(const SSoftSampler& s, const SFastLevel& f, const int* __restrict offset, int count,
                   D3DCOLOR* __restrict out) {
  const std::uint8_t* __restrict bits = f.m_Bits;
  const D3DCOLOR* __restrict palette = s.m_Palette;
  const D3DFORMAT format = s.m_Texture->m_Format;
  for (int i = 0; i < count; ++i) out[i] = FetchTexel<KIND>(bits, palette, format, offset[i]);
}

template <ETexelKind KIND>
void PointSpan(const SSoftSampler& s, const SFastLevel& f, const float* u, const float* v, int count, D3DCOLOR* out) {
  alignas(16) int offset[SOFT_SPAN_PIXELS];
  const __m128 scaleU = _mm_set1_ps(f.m_ScaleU), scaleV = _mm_set1_ps(f.m_ScaleV);
  const __m128i topU = _mm_set1_epi32(f.m_Width - 1), topV = _mm_set1_epi32(f.m_Height - 1);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i x = AddressFast4(_mm_srai_epi32(FixCoord4(u + i, scaleU), 8), topU, f.m_WrapU);
    const __m128i y = AddressFast4(_mm_srai_epi32(FixCoord4(v + i, scaleV), 8), topV, f.m_WrapV);
    _mm_store_si128(reinterpret_cast<__m128i*>(offset + i), Offsets4(f, x, y));
  }
  for (; i < count; ++i)
    offset[i] = AddressFast(FixCoord(u[i], f.m_ScaleU) >> 8, f.m_Width, f.m_WrapU) +
                AddressFast(FixCoord(v[i], f.m_ScaleV) >> 8, f.m_Height, f.m_WrapV) * f.m_Stride;
  Gather<KIND>(s, f, offset, count, out);
}

// (a x (256 - w) + b x w + 128) >> 8 on 16-bit lanes.
inline __m128i Blend16(__m128i a, __m128i b, __m128i w) {
  const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(256), w);
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, inverse), _mm_mullo_epi16(b, w));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}

// The four texels around four pixels, addressed, and the weights of the
// second column and row.
struct SLinear4 {
  __m128i m_X0, m_X1, m_Y0, m_Y1, m_Wx, m_Wy;
};

inline SLinear4 LinearTexels4(const SFastLevel& f, const float* u, const float* v) {
  const __m128i half = _mm_set1_epi32(128), low = _mm_set1_epi32(255), one = _mm_set1_epi32(1);
  const __m128i topU = _mm_set1_epi32(f.m_Width - 1), topV = _mm_set1_epi32(f.m_Height - 1);
  const __m128i su = _mm_sub_epi32(FixCoord4(u, _mm_set1_ps(f.m_ScaleU)), half);
  const __m128i sv = _mm_sub_epi32(FixCoord4(v, _mm_set1_ps(f.m_ScaleV)), half);
  const __m128i x = _mm_srai_epi32(su, 8), y = _mm_srai_epi32(sv, 8);
  return {AddressFast4(x, topU, f.m_WrapU),
          AddressFast4(_mm_add_epi32(x, one), topU, f.m_WrapU),
          AddressFast4(y, topV, f.m_WrapV),
          AddressFast4(_mm_add_epi32(y, one), topV, f.m_WrapV),
          _mm_and_si128(su, low),
          _mm_and_si128(sv, low)};
}

template <ETexelKind KIND>
void LinearSpan(const SSoftSampler& s, const SFastLevel& f, const float* u, const float* v, int count,
                D3DCOLOR* out) {
  alignas(16) int o00[SOFT_SPAN_PIXELS], o01[SOFT_SPAN_PIXELS], o10[SOFT_SPAN_PIXELS], o11[SOFT_SPAN_PIXELS];
  alignas(16) int wx[SOFT_SPAN_PIXELS], wy[SOFT_SPAN_PIXELS];
  alignas(16) D3DCOLOR t00[SOFT_SPAN_PIXELS], t01[SOFT_SPAN_PIXELS], t10[SOFT_SPAN_PIXELS], t11[SOFT_SPAN_PIXELS];
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const SLinear4 t = LinearTexels4(f, u + i, v + i);
    _mm_store_si128(reinterpret_cast<__m128i*>(o00 + i), Offsets4(f, t.m_X0, t.m_Y0));
    _mm_store_si128(reinterpret_cast<__m128i*>(o01 + i), Offsets4(f, t.m_X1, t.m_Y0));
    _mm_store_si128(reinterpret_cast<__m128i*>(o10 + i), Offsets4(f, t.m_X0, t.m_Y1));
    _mm_store_si128(reinterpret_cast<__m128i*>(o11 + i), Offsets4(f, t.m_X1, t.m_Y1));
    _mm_store_si128(reinterpret_cast<__m128i*>(wx + i), t.m_Wx);
    _mm_store_si128(reinterpret_cast<__m128i*>(wy + i), t.m_Wy);
  }
  for (; i < count; ++i) {
    const int su = FixCoord(u[i], f.m_ScaleU) - 128, sv = FixCoord(v[i], f.m_ScaleV) - 128;
    const int x0 = AddressFast(su >> 8, f.m_Width, f.m_WrapU), x1 = AddressFast((su >> 8) + 1, f.m_Width, f.m_WrapU);
    const int y0 = AddressFast(sv >> 8, f.m_Height, f.m_WrapV) * f.m_Stride;
    const int y1 = AddressFast((sv >> 8) + 1, f.m_Height, f.m_WrapV) * f.m_Stride;
    o00[i] = x0 + y0;
    o01[i] = x1 + y0;
    o10[i] = x0 + y1;
    o11[i] = x1 + y1;
    wx[i] = su & 255;
    wy[i] = sv & 255;
  }
  Gather<KIND>(s, f, o00, count, t00);
  Gather<KIND>(s, f, o01, count, t01);
  Gather<KIND>(s, f, o10, count, t10);
  Gather<KIND>(s, f, o11, count, t11);
  const __m128i zero = _mm_setzero_si128();
  for (i = 0; i + 4 <= count; i += 4) {
    // Weights of four pixels, each spread over its four channel lanes.
    const __m128i fx = _mm_load_si128(reinterpret_cast<const __m128i*>(wx + i));
    const __m128i fy = _mm_load_si128(reinterpret_cast<const __m128i*>(wy + i));
    const __m128i fx16 = _mm_unpacklo_epi16(_mm_packs_epi32(fx, fx), _mm_packs_epi32(fx, fx));
    const __m128i fy16 = _mm_unpacklo_epi16(_mm_packs_epi32(fy, fy), _mm_packs_epi32(fy, fy));
    const __m128i wxLo = _mm_unpacklo_epi32(fx16, fx16), wxHi = _mm_unpackhi_epi32(fx16, fx16);
    const __m128i wyLo = _mm_unpacklo_epi32(fy16, fy16), wyHi = _mm_unpackhi_epi32(fy16, fy16);
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(t00 + i));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(t01 + i));
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(t10 + i));
    const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(t11 + i));
    const __m128i topLo = Blend16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), wxLo);
    const __m128i topHi = Blend16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), wxHi);
    const __m128i botLo = Blend16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero), wxLo);
    const __m128i botHi = Blend16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero), wxHi);
    const __m128i lo = Blend16(topLo, botLo, wyLo), hi = Blend16(topHi, botHi, wyHi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) out[i] = Blend(Blend(t00[i], t01[i], wx[i]), Blend(t10[i], t11[i], wx[i]), wy[i]);
}

// Bilinear with the blends in registers: the two texels of a row side by side
// are one 64-bit read in 32-bit textures (two reads a pixel), read one by one
// in the others. Groups of four
// pixels where a pair would wrap or clamp at the texture's edge go through
// LinearSpan. The blends run in the same order: along u, then along v.
template <ETexelKind KIND>
void LinearPairSpan(const SSoftSampler& s, const SFastLevel& f, const float* u, const float* v, int count,
                    D3DCOLOR* out) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  const __m128i fill = _mm_set1_epi32(KIND == TEXELS_XRGB ? static_cast<int>(0xFF000000u) : 0);
  const std::uint8_t* bits = f.m_Bits;
  const D3DFORMAT format = s.m_Texture->m_Format;
  // The texel pairs of two pixels on one row: [t0 t1 | t0 t1] as bytes.
  auto pairs = [&](int first, int second) {
    if (KIND == TEXELS_ARGB || KIND == TEXELS_XRGB) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + static_cast<std::ptrdiff_t>(first) * 4));
      const double* b = reinterpret_cast<const double*>(bits + static_cast<std::ptrdiff_t>(second) * 4);
      return _mm_or_si128(fill, _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(a), b)));
    }
    auto at = [&](int offset) { return static_cast<int>(FetchTexel<KIND>(bits, s.m_Palette, format, offset)); };
    return _mm_set_epi32(at(second + 1), at(second), at(first + 1), at(first));
  };
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const SLinear4 t = LinearTexels4(f, u + i, v + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(t.m_X1, _mm_add_epi32(t.m_X0, one))) != 0xFFFF) {
      LinearSpan<KIND>(s, f, u + i, v + i, 4, out + i);
      continue;
    }
    alignas(16) int top[4], bottom[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(top), Offsets4(f, t.m_X0, t.m_Y0));
    _mm_store_si128(reinterpret_cast<__m128i*>(bottom), Offsets4(f, t.m_X0, t.m_Y1));
    const __m128i fx = t.m_Wx, fy = t.m_Wy;
    const __m128i fx16 = _mm_unpacklo_epi16(_mm_packs_epi32(fx, fx), _mm_packs_epi32(fx, fx));
    const __m128i fy16 = _mm_unpacklo_epi16(_mm_packs_epi32(fy, fy), _mm_packs_epi32(fy, fy));
    const __m128i wx01 = _mm_unpacklo_epi32(fx16, fx16), wx23 = _mm_unpackhi_epi32(fx16, fx16);
    const __m128i wy01 = _mm_unpacklo_epi32(fy16, fy16), wy23 = _mm_unpackhi_epi32(fy16, fy16);
    __m128i h[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i wx = k ? wx23 : wx01;
      const __m128i rowTop = pairs(top[2 * k], top[2 * k + 1]);
      const __m128i rowBottom = pairs(bottom[2 * k], bottom[2 * k + 1]);
      // Per pixel: [t00 t10] against [t01 t11] along u, the weight in all eight lanes.
      __m128i across[2];
      for (int p = 0; p < 2; ++p) {
        const __m128i t = p ? _mm_unpackhi_epi8(rowTop, zero) : _mm_unpacklo_epi8(rowTop, zero);
        const __m128i b = p ? _mm_unpackhi_epi8(rowBottom, zero) : _mm_unpacklo_epi8(rowBottom, zero);
        const __m128i w = p ? _mm_unpackhi_epi64(wx, wx) : _mm_unpacklo_epi64(wx, wx);
        across[p] = Blend16(_mm_unpacklo_epi64(t, b), _mm_unpackhi_epi64(t, b), w);
      }
      // Then [top0 top1] against [bottom0 bottom1] along v.
      h[k] = Blend16(_mm_unpacklo_epi64(across[0], across[1]), _mm_unpackhi_epi64(across[0], across[1]),
                     k ? wy23 : wy01);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(h[0], h[1]));
  }
  if (i < count) LinearSpan<KIND>(s, f, u + i, v + i, count - i, out + i);
}

template <ETexelKind KIND>
void FastLevelSpan(const SSoftSampler& s, const SFastLevel& f, DWORD filter, const float* u, const float* v,
                   int count, D3DCOLOR* out) {
  if (filter == D3DTEXF_LINEAR)
    LinearPairSpan<KIND>(s, f, u, v, count, out);
  else
    PointSpan<KIND>(s, f, u, v, count, out);
}

// One level's samples of a span, through the span code when it serves the set-up.
void LevelSpan(const SSoftSampler& s, int level, DWORD filter, const float* u, const float* v, int count,
               D3DCOLOR* out) {
  SFastLevel f;
  if (FastLevel(s, level, filter, &f)) {
    switch (f.m_Format) {
      case D3DFMT_A8R8G8B8: FastLevelSpan<TEXELS_ARGB>(s, f, filter, u, v, count, out); return;
      case D3DFMT_X8R8G8B8: FastLevelSpan<TEXELS_XRGB>(s, f, filter, u, v, count, out); return;
      case D3DFMT_P8: FastLevelSpan<TEXELS_P8>(s, f, filter, u, v, count, out); return;
      default: FastLevelSpan<TEXELS_16>(s, f, filter, u, v, count, out); return;
    }
  }
  for (int i = 0; i < count; ++i) out[i] = SampleLevel(s, level, filter, u[i], v[i]);
}

#else

void LevelSpan(const SSoftSampler& s, int level, DWORD filter, const float* u, const float* v, int count,
               D3DCOLOR* out) {
  for (int i = 0; i < count; ++i) out[i] = SampleLevel(s, level, filter, u[i], v[i]);
}

#endif

}  // namespace

bool SamplerFormatSupported(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_P8: return true;
    default: return false;
  }
}

bool SamplerStateSupported(D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  switch (state) {
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
    case D3DTSS_ADDRESSW: return value >= D3DTADDRESS_WRAP && value <= D3DTADDRESS_MIRRORONCE;
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER: return value <= D3DTEXF_ANISOTROPIC;
    case D3DTSS_MIPFILTER: return value <= D3DTEXF_LINEAR;
    default: return true;
  }
}

bool SamplerPrepare(const SSoftTexture& texture, const DWORD* states, SSoftSampler* s) {
  if (!SamplerFormatSupported(texture.m_Format) || texture.m_Levels < 1 || texture.m_Levels > SOFT_MAX_LEVELS)
    return false;
  for (int i = 0; i < texture.m_Levels; ++i) {
    const SSoftTextureLevel& lv = texture.m_Level[i];
    if (!lv.m_Bits || lv.m_Width < 1 || lv.m_Height < 1 || lv.m_Width > SAMPLER_COORD_LIMIT / 1024 ||
        lv.m_Height > SAMPLER_COORD_LIMIT / 1024)
      return false;
  }
  for (D3DTEXTURESTAGESTATETYPE state : {D3DTSS_MAGFILTER, D3DTSS_MINFILTER, D3DTSS_MIPFILTER, D3DTSS_ADDRESSU,
                                         D3DTSS_ADDRESSV})
    if (!SamplerStateSupported(state, states[state])) return false;
  s->m_Texture = &texture;
  s->m_AddressU = states[D3DTSS_ADDRESSU];
  s->m_AddressV = states[D3DTSS_ADDRESSV];
  s->m_Border = states[D3DTSS_BORDERCOLOR];
  s->m_MagFilter = FilterKind(states[D3DTSS_MAGFILTER]);
  s->m_MinFilter = FilterKind(states[D3DTSS_MINFILTER]);
  s->m_MipFilter = states[D3DTSS_MIPFILTER];
  const float bias = FloatOfBits(states[D3DTSS_MIPMAPLODBIAS]);
  s->m_LodBias = bias == bias ? static_cast<int>(std::lrintf(std::min(std::max(bias, -32.0f), 32.0f) * 256.0f)) : 0;
  s->m_FirstLevel = static_cast<int>(std::min<DWORD>(states[D3DTSS_MAXMIPLEVEL], texture.m_Levels - 1));
  s->m_UsesLod = texture.m_Levels > 1 || s->m_MagFilter != s->m_MinFilter;
  if (texture.m_Format == D3DFMT_P8) {
    for (int i = 0; i < 256; ++i) {
      const PALETTEENTRY* p = texture.m_Palette ? &texture.m_Palette[i] : nullptr;
      s->m_Palette[i] = p ? (static_cast<D3DCOLOR>(p->peFlags) << 24) | (p->peRed << 16) | (p->peGreen << 8) | p->peBlue
                          : 0xFFFFFFFFu;
    }
  }
  return true;
}

int SamplerLevelOfDetail(const SSoftSampler& s, float dudx, float dvdx, float dudy, float dvdy) {
  const SSoftTextureLevel& top = s.m_Texture->m_Level[0];
  const float w = static_cast<float>(top.m_Width), h = static_cast<float>(top.m_Height);
  const float ux = dudx * w, vx = dvdx * h, uy = dudy * w, vy = dvdy * h;
  const float rx = ux * ux + vx * vx, ry = uy * uy + vy * vy;
  const float r2 = rx > ry ? rx : ry;  // NaN in one direction leaves the other
  int lod;
  if (!(r2 >= 1e-30f)) {
    lod = -SAMPLER_LOD_LIMIT;
  } else if (!(r2 <= 1e30f)) {
    lod = SAMPLER_LOD_LIMIT;
  } else {
    // Half log2 of the squared footprint: the longer side's length in texels.
    std::uint32_t bits;
    std::memcpy(&bits, &r2, 4);
    const int exponent = static_cast<int>((bits >> 23) & 255) - 127;
    lod = (exponent * 256 + g_Log2[(bits >> 15) & 255]) >> 1;
  }
  return std::min(std::max(lod + s.m_LodBias, -SAMPLER_LOD_LIMIT), SAMPLER_LOD_LIMIT);
}

D3DCOLOR SamplerReadTexel(const SSoftSampler& s, int level, int x, int y) {
  const SSoftTextureLevel& lv = s.m_Texture->m_Level[level];
  const std::uint8_t* row = lv.m_Bits + static_cast<std::ptrdiff_t>(y) * lv.m_Pitch;
  const D3DFORMAT format = s.m_Texture->m_Format;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
      D3DCOLOR c;
      std::memcpy(&c, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
      return format == D3DFMT_X8R8G8B8 ? c | 0xFF000000u : c;
    }
    case D3DFMT_P8: return s.m_Palette[row[x]];
    default: {
      // The 16-bit formats widen by bit replication, as Present shows them.
      std::uint16_t p;
      std::memcpy(&p, row + static_cast<std::ptrdiff_t>(x) * 2, 2);
      return RasterUnpackColor(format, p);
    }
  }
}

D3DCOLOR SamplerSample(const SSoftSampler& s, float u, float v, int lod) {
  const SLevelChoice c = ChooseLevels(s, lod);
  const D3DCOLOR first = SampleLevel(s, c.m_Level0, c.m_Filter, u, v);
  return c.m_Weight ? Blend(first, SampleLevel(s, c.m_Level1, c.m_Filter, u, v), c.m_Weight) : first;
}

void SamplerSampleSpanGeneral(const SSoftSampler& s, const float* u, const float* v, int count, int lod,
                              D3DCOLOR* out) {
  for (int i = 0; i < count; ++i) out[i] = SamplerSample(s, u[i], v[i], lod);
}

void SamplerSampleSpan(const SSoftSampler& s, const float* u, const float* v, int count, int lod, D3DCOLOR* out) {
  count = std::min(std::max(count, 0), SOFT_SPAN_PIXELS);
  const SLevelChoice c = ChooseLevels(s, lod);
  LevelSpan(s, c.m_Level0, c.m_Filter, u, v, count, out);
  if (!c.m_Weight) return;
  D3DCOLOR second[SOFT_SPAN_PIXELS];
  LevelSpan(s, c.m_Level1, c.m_Filter, u, v, count, second);
  for (int i = 0; i < count; ++i) out[i] = Blend(out[i], second[i], c.m_Weight);
}

bool SamplerSpanLevel(const SSoftSampler& s, int lod, SSamplerSpanLevel* level) {
  const SLevelChoice c = ChooseLevels(s, lod);
  return c.m_Weight == 0 && FastLevel(s, c.m_Level0, c.m_Filter, level);
}
