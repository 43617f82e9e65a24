#include "SoftFusedSpan.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define SOFT_FUSED_AVX2 1
#endif

namespace {

#if defined(__SSE2__)

namespace sse2 {

#define FUSED_TARGET
using VI = __m128i;
using VF = __m128;
constexpr int LANES = 4;

inline VF FSet1(float f) { return _mm_set1_ps(f); }
inline VF FIndex() { return _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f); }
inline VF FAdd(VF a, VF b) { return _mm_add_ps(a, b); }
inline VF FMul(VF a, VF b) { return _mm_mul_ps(a, b); }
inline VF FMax(VF a, VF b) { return _mm_max_ps(a, b); }
inline VF FMin(VF a, VF b) { return _mm_min_ps(a, b); }
inline VI FCvt(VF a) { return _mm_cvtps_epi32(a); }
inline VI ISet1(int i) { return _mm_set1_epi32(i); }
inline VI ISet16(short i) { return _mm_set1_epi16(i); }
inline VI IAdd32(VI a, VI b) { return _mm_add_epi32(a, b); }
inline VI ISub32(VI a, VI b) { return _mm_sub_epi32(a, b); }
inline VI IAnd(VI a, VI b) { return _mm_and_si128(a, b); }
inline VI IAndNot(VI a, VI b) { return _mm_andnot_si128(a, b); }
inline VI IOr(VI a, VI b) { return _mm_or_si128(a, b); }
inline VI ICmpGt32(VI a, VI b) { return _mm_cmpgt_epi32(a, b); }
inline VI ISrai31(VI a) { return _mm_srai_epi32(a, 31); }
inline VI ISrai32(VI a, int n) { return _mm_srai_epi32(a, n); }
inline VI ISlli32(VI a, int n) { return _mm_slli_epi32(a, n); }
inline VI IMadd16(VI a, VI b) { return _mm_madd_epi16(a, b); }
inline VI IAdd16(VI a, VI b) { return _mm_add_epi16(a, b); }
inline VI ISub16(VI a, VI b) { return _mm_sub_epi16(a, b); }
inline VI IMullo16(VI a, VI b) { return _mm_mullo_epi16(a, b); }
inline VI IMulhi16(VI a, VI b) { return _mm_mulhi_epu16(a, b); }
inline VI ISrli16(VI a, int n) { return _mm_srli_epi16(a, n); }
inline VI IUnpackLo8(VI a, VI b) { return _mm_unpacklo_epi8(a, b); }
inline VI IUnpackHi8(VI a, VI b) { return _mm_unpackhi_epi8(a, b); }
inline VI IUnpackLo32(VI a, VI b) { return _mm_unpacklo_epi32(a, b); }
inline VI IUnpackHi32(VI a, VI b) { return _mm_unpackhi_epi32(a, b); }
inline VI IPackUs16(VI a, VI b) { return _mm_packus_epi16(a, b); }
inline VI IAlpha16(VI a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xFF), 0xFF); }
// Source alpha over the target: t = s x a + d x (255 - a) + 128 per
// channel, then (t x 257) >> 16, which is (t + (t >> 8)) >> 8 for every t
// up to 65025 + 128.
inline VI BlendHalf(VI s16, VI d16) {
  const VI a = IAlpha16(s16);
  const VI t = _mm_add_epi16(
      _mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, _mm_sub_epi16(ISet16(255), a))), ISet16(128));
  return _mm_mulhi_epu16(t, ISet16(257));
}
inline VI IBlendSrcAlpha(VI s, VI d) {
  const VI zero = _mm_setzero_si128();
  return _mm_packus_epi16(BlendHalf(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)),
                          BlendHalf(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero)));
}
inline VI IBlend16(VI a, VI b, VI w) {
  const VI inverse = ISub16(ISet16(256), w);
  const VI sum = IAdd16(IMullo16(a, inverse), IMullo16(b, w));
  return ISrli16(IAdd16(sum, ISet16(128)), 8);
}
inline VI ILoad(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void IStore(void* p, VI a) { _mm_storeu_si128(static_cast<__m128i*>(p), a); }
// SSE2 has no gather: four reads.
inline VI IGather(const std::uint8_t* bits, VI offsets) {
  alignas(16) int o[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(o), offsets);
  std::uint32_t t[4];
  for (int k = 0; k < 4; ++k) std::memcpy(&t[k], bits + static_cast<std::ptrdiff_t>(o[k]) * 4, 4);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
}

inline int ILane0(VI a) { return _mm_cvtsi128_si32(a); }
// Whether every pixel's alpha is 255 (mask 0xFF000000) or 0 (mask 0).
inline bool IAlphaAll(VI a, int value) {
  const VI m = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(a, m), _mm_set1_epi32(value))) == 0xFFFF;
}
inline VI IReadRow(const std::uint8_t* bits, int row, VI x, int width, bool down) {
  (void)width, (void)down;
  return IGather(bits, _mm_add_epi32(x, _mm_set1_epi32(row)));
}

inline bool IReadSquare(const std::uint8_t*, int, int, VI, VI, int, bool, VI*, VI*, VI*, VI*) { return false; }
// The four texels of pixels whose x0 and x0 + 1 need no addressing.
inline void IReadNear(const std::uint8_t* bits, int row0, int row1, VI x0, int width, VI* a, VI* b, VI* c, VI* d) {
  (void)width;
  const VI x1 = _mm_add_epi32(x0, _mm_set1_epi32(1));
  *a = IGather(bits, _mm_add_epi32(x0, _mm_set1_epi32(row0)));
  *b = IGather(bits, _mm_add_epi32(x1, _mm_set1_epi32(row0)));
  *c = IGather(bits, _mm_add_epi32(x0, _mm_set1_epi32(row1)));
  *d = IGather(bits, _mm_add_epi32(x1, _mm_set1_epi32(row1)));
}

#include "SoftFusedKernel.h"
#undef FUSED_TARGET

}  // namespace sse2

#endif

#if defined(SOFT_FUSED_AVX2)

// Built for AVX2 by function attributes only, and run only where the
// processor reports it.
namespace avx2 {

#define FUSED_TARGET __attribute__((target("avx2")))
using VI = __m256i;
using VF = __m256;
constexpr int LANES = 8;

FUSED_TARGET inline VF FSet1(float f) { return _mm256_set1_ps(f); }
FUSED_TARGET inline VF FIndex() { return _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f); }
FUSED_TARGET inline VF FAdd(VF a, VF b) { return _mm256_add_ps(a, b); }
FUSED_TARGET inline VF FMul(VF a, VF b) { return _mm256_mul_ps(a, b); }
FUSED_TARGET inline VF FMax(VF a, VF b) { return _mm256_max_ps(a, b); }
FUSED_TARGET inline VF FMin(VF a, VF b) { return _mm256_min_ps(a, b); }
FUSED_TARGET inline VI FCvt(VF a) { return _mm256_cvtps_epi32(a); }
FUSED_TARGET inline VI ISet1(int i) { return _mm256_set1_epi32(i); }
FUSED_TARGET inline VI ISet16(short i) { return _mm256_set1_epi16(i); }
FUSED_TARGET inline VI IAdd32(VI a, VI b) { return _mm256_add_epi32(a, b); }
FUSED_TARGET inline VI ISub32(VI a, VI b) { return _mm256_sub_epi32(a, b); }
FUSED_TARGET inline VI IAnd(VI a, VI b) { return _mm256_and_si256(a, b); }
FUSED_TARGET inline VI IAndNot(VI a, VI b) { return _mm256_andnot_si256(a, b); }
FUSED_TARGET inline VI IOr(VI a, VI b) { return _mm256_or_si256(a, b); }
FUSED_TARGET inline VI ICmpGt32(VI a, VI b) { return _mm256_cmpgt_epi32(a, b); }
FUSED_TARGET inline VI ISrai31(VI a) { return _mm256_srai_epi32(a, 31); }
FUSED_TARGET inline VI ISrai32(VI a, int n) { return _mm256_srai_epi32(a, n); }
FUSED_TARGET inline VI ISlli32(VI a, int n) { return _mm256_slli_epi32(a, n); }
FUSED_TARGET inline VI IMadd16(VI a, VI b) { return _mm256_madd_epi16(a, b); }
FUSED_TARGET inline VI IAdd16(VI a, VI b) { return _mm256_add_epi16(a, b); }
FUSED_TARGET inline VI IMullo16(VI a, VI b) { return _mm256_mullo_epi16(a, b); }
FUSED_TARGET inline VI IMulhi16(VI a, VI b) { return _mm256_mulhi_epu16(a, b); }
// The unpacks and the pack work within each 128-bit half, so a pack of the
// low and high unpacks puts every pixel back in its place.
FUSED_TARGET inline VI IUnpackLo8(VI a, VI b) { return _mm256_unpacklo_epi8(a, b); }
FUSED_TARGET inline VI IUnpackHi8(VI a, VI b) { return _mm256_unpackhi_epi8(a, b); }
FUSED_TARGET inline VI IUnpackLo32(VI a, VI b) { return _mm256_unpacklo_epi32(a, b); }
FUSED_TARGET inline VI IUnpackHi32(VI a, VI b) { return _mm256_unpackhi_epi32(a, b); }
FUSED_TARGET inline VI IPackUs16(VI a, VI b) { return _mm256_packus_epi16(a, b); }
// Source alpha over the target by pmaddubsw: each channel's source and
// target bytes side by side, less 128 to make them signed, against the
// weights a and 255 - a; adding 128 x 255 + 128 back gives t = s x a +
// d x (255 - a) + 128 in 16 bits (no sum saturates), then (t x 257) >> 16.
FUSED_TARGET inline VI IBlendSrcAlpha(VI s, VI d) {
  const VI bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const VI sb = _mm256_xor_si256(s, bias), db = _mm256_xor_si256(d, bias);
  const VI invert = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const VI alphaLo =
      _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7, 3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7);
  const VI alphaHi = _mm256_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15, 11, 11, 11, 11,
                                      11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15);
  const VI wLo = _mm256_xor_si256(_mm256_shuffle_epi8(s, alphaLo), invert);
  const VI wHi = _mm256_xor_si256(_mm256_shuffle_epi8(s, alphaHi), invert);
  const VI back = _mm256_set1_epi16(static_cast<short>(128 * 255 + 128)), k257 = _mm256_set1_epi16(257);
  const VI lo = _mm256_add_epi16(_mm256_maddubs_epi16(wLo, _mm256_unpacklo_epi8(sb, db)), back);
  const VI hi = _mm256_add_epi16(_mm256_maddubs_epi16(wHi, _mm256_unpackhi_epi8(sb, db)), back);
  return _mm256_packus_epi16(_mm256_mulhi_epu16(lo, k257), _mm256_mulhi_epu16(hi, k257));
}
// The filter blend as a + round((b - a) x w / 256): 256a leaves the
// rounding of (a x (256 - w) + b x w + 128) >> 8 to (b - a) x w + 128,
// which pmulhrsw gives as ((b - a) x (w << 7) + 2^14) >> 15.
FUSED_TARGET inline VI IBlend16(VI a, VI b, VI w) {
  return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), _mm256_slli_epi16(w, 7)));
}
FUSED_TARGET inline VI ILoad(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
FUSED_TARGET inline void IStore(void* p, VI a) { _mm256_storeu_si256(static_cast<__m256i*>(p), a); }
FUSED_TARGET inline VI IGather(const std::uint8_t* bits, VI offsets) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(bits), offsets, 4);
}

FUSED_TARGET inline int ILane0(VI a) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(a)); }
FUSED_TARGET inline bool IAlphaAll(VI a, int value) {
  const VI m = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(a, m), _mm256_set1_epi32(value))) == -1;
}
// Texels of one row. Where the eight lie within eight texels of the row (a
// span magnifying or mildly shrinking the texture), one load of those eight
// and a permute replace the gather. The window starts at the first pixel's
// texel (or ends there, for a span walking the texture leftwards) and stays
// inside the row.
FUSED_TARGET inline VI IReadRow(const std::uint8_t* bits, int row, VI x, int width, bool down) {
  if (width >= LANES) {
    int start = ILane0(x) - (down ? LANES - 1 : 0);
    start = start < 0 ? 0 : start > width - LANES ? width - LANES : start;
    const VI rel = _mm256_sub_epi32(x, _mm256_set1_epi32(start));
    const VI inside = _mm256_cmpeq_epi32(_mm256_min_epu32(rel, _mm256_set1_epi32(LANES - 1)), rel);
    if (_mm256_movemask_epi8(inside) == -1) {
      const VI window =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + static_cast<std::ptrdiff_t>(row + start) * 4));
      return _mm256_permutevar8x32_epi32(window, rel);
    }
  }
  return IGather(bits, _mm256_add_epi32(x, _mm256_set1_epi32(row)));
}

// Where the window of WINDOW texels a row that x0 and x1 read starts (at
// the first pixel's texel, or ending there for a span walking leftwards,
// inside the row), and their places in it: false where they do not all lie
// within it.
template <int WINDOW>
FUSED_TARGET inline bool SquareWindow(VI x0, VI x1, int width, bool down, int* start, VI* rel0, VI* rel1) {
  if (width < WINDOW) return false;
  int at = ILane0(x0) - (down ? WINDOW - 2 : 0);
  at = at < 0 ? 0 : at > width - WINDOW ? width - WINDOW : at;
  const VI first = _mm256_set1_epi32(at), last = _mm256_set1_epi32(WINDOW - 1);
  *rel0 = _mm256_sub_epi32(x0, first);
  *rel1 = _mm256_sub_epi32(x1, first);
  const VI inside = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(*rel0, last), *rel0),
                                     _mm256_cmpeq_epi32(_mm256_min_epu32(*rel1, last), *rel1));
  *start = at;
  return _mm256_movemask_epi8(inside) == -1;
}
FUSED_TARGET inline VI Pick16(VI low, VI high, VI rel) {
  return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, rel), _mm256_permutevar8x32_epi32(high, rel),
                            _mm256_cmpgt_epi32(rel, _mm256_set1_epi32(7)));
}
// The bilinear texels of two rows at x0 and x1 through one window of eight
// texels a row (a magnifying span, or any span on a texture eight texels
// wide), else of sixteen (a texel a pixel needs nine): false, reading
// nothing, where they do not all lie within either.
FUSED_TARGET inline bool IReadSquare(const std::uint8_t* bits, int row0, int row1, VI x0, VI x1, int width, bool down,
                                     VI* a, VI* b, VI* c, VI* d) {
  int start;
  VI rel0, rel1;
  if (SquareWindow<8>(x0, x1, width, down, &start, &rel0, &rel1)) {
    const VI top =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + static_cast<std::ptrdiff_t>(row0 + start) * 4));
    const VI bottom =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + static_cast<std::ptrdiff_t>(row1 + start) * 4));
    *a = _mm256_permutevar8x32_epi32(top, rel0);
    *b = _mm256_permutevar8x32_epi32(top, rel1);
    *c = _mm256_permutevar8x32_epi32(bottom, rel0);
    *d = _mm256_permutevar8x32_epi32(bottom, rel1);
    return true;
  }
  if (!SquareWindow<16>(x0, x1, width, down, &start, &rel0, &rel1)) return false;
  const __m256i* top = reinterpret_cast<const __m256i*>(bits + static_cast<std::ptrdiff_t>(row0 + start) * 4);
  const __m256i* bottom = reinterpret_cast<const __m256i*>(bits + static_cast<std::ptrdiff_t>(row1 + start) * 4);
  const VI top0 = _mm256_loadu_si256(top), top1 = _mm256_loadu_si256(top + 1);
  const VI bottom0 = _mm256_loadu_si256(bottom), bottom1 = _mm256_loadu_si256(bottom + 1);
  *a = Pick16(top0, top1, rel0);
  *b = Pick16(top0, top1, rel1);
  *c = Pick16(bottom0, bottom1, rel0);
  *d = Pick16(bottom0, bottom1, rel1);
  return true;
}

// The four texels of pixels whose x0 and x0 + 1 need no addressing and lie
// within eight texels from the first pixel's x0 (the run was checked for
// both): one window a row, no test.
FUSED_TARGET inline void IReadNear(const std::uint8_t* bits, int row0, int row1, VI x0, int width, VI* a, VI* b, VI* c,
                                   VI* d) {
  int start = ILane0(x0);
  start = start > width - LANES ? width - LANES : start;
  const VI rel0 = _mm256_sub_epi32(x0, _mm256_set1_epi32(start));
  const VI rel1 = _mm256_add_epi32(rel0, _mm256_set1_epi32(1));
  const VI top =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + static_cast<std::ptrdiff_t>(row0 + start) * 4));
  const VI bottom =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + static_cast<std::ptrdiff_t>(row1 + start) * 4));
  *a = _mm256_permutevar8x32_epi32(top, rel0);
  *b = _mm256_permutevar8x32_epi32(top, rel1);
  *c = _mm256_permutevar8x32_epi32(bottom, rel0);
  *d = _mm256_permutevar8x32_epi32(bottom, rel1);
}

#include "SoftFusedKernel.h"
#undef FUSED_TARGET

}  // namespace avx2

bool Avx2Supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool g_Avx2 = Avx2Supported();

#endif

}  // namespace

bool SoftFusedPrepare(const SSoftStageSetup& stages, const SSoftPixelState& pixel, D3DFORMAT targetFormat,
                      SSoftFusedDraw* draw) {
#if defined(__SSE2__)
  if (targetFormat != D3DFMT_X8R8G8B8 && targetFormat != D3DFMT_A8R8G8B8) return false;
  if (!SoftOneStageForm(stages, &draw->m_Form)) return false;
  if (pixel.m_SpecularAdd || pixel.m_Fog || pixel.m_AlphaTest || pixel.m_DepthTest || pixel.m_DepthWrite ||
      pixel.m_Stencil || pixel.m_WriteMask != 0xF)
    return false;
  draw->m_Blend = pixel.m_Blend;
  if (pixel.m_Blend && !(pixel.m_SrcBlend == D3DBLEND_SRCALPHA && pixel.m_DestBlend == D3DBLEND_INVSRCALPHA &&
                         pixel.m_BlendOp == D3DBLENDOP_ADD))
    return false;
  draw->m_StoreMask = targetFormat == D3DFMT_X8R8G8B8 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  return true;
#else
  (void)stages, (void)pixel, (void)targetFormat, (void)draw;
  return false;
#endif
}

bool SoftFusedRun(const SSoftFusedDraw& draw, const SSoftFusedSpan& given, std::uint32_t* dest) {
#if defined(__SSE2__)
  // A stage reading the texture factor where the form says diffuse reads
  // it for every pixel, whatever colours the vertices carry.
  SSoftFusedSpan factorSpan;
  if (draw.m_Form.m_DiffuseIsFactor) {
    factorSpan = given;
    factorSpan.m_Diffuse = nullptr;
    factorSpan.m_DiffuseColour = draw.m_Form.m_Factor;
  }
  const SSoftFusedSpan& span = draw.m_Form.m_DiffuseIsFactor ? factorSpan : given;
  if (span.m_Count < 1 || span.m_Rows < 1 || (span.m_Diffuse && (span.m_Count > SOFT_SPAN_PIXELS || span.m_Rows > 1)))
    return false;
  SSamplerSpanLevel level;
  const SSamplerSpanLevel* read = nullptr;
  if (const SSoftSampler* sampler = draw.m_Form.m_Sampler) {
    const int lod = sampler->m_UsesLod
                        ? SamplerLevelOfDetail(*sampler, span.m_U.m_Dx, span.m_V.m_Dx, span.m_U.m_Dy, span.m_V.m_Dy)
                        : 0;
    if (!SamplerSpanLevel(*sampler, lod, &level) ||
        (level.m_Format != D3DFMT_A8R8G8B8 && level.m_Format != D3DFMT_X8R8G8B8))
      return false;
    read = &level;
  }
#if defined(SOFT_FUSED_AVX2)
  if (g_Avx2) {
    avx2::FusedRows(draw, read, span, dest);
    return true;
  }
#endif
  sse2::FusedRows(draw, read, span, dest);
  return true;
#else
  (void)draw, (void)given, (void)dest;
  return false;
#endif
}

bool SoftSimdAvailable(ESoftSimd simd) {
#if defined(SOFT_FUSED_AVX2)
  if (simd == SOFT_SIMD_AVX2) return Avx2Supported();
#endif
  return simd == SOFT_SIMD_SSE2;
}

void SoftSetSimd(ESoftSimd simd) {
#if defined(SOFT_FUSED_AVX2)
  g_Avx2 = simd == SOFT_SIMD_AVX2 && Avx2Supported();
#else
  (void)simd;
#endif
}
