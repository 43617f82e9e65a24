/*
 * Takes runs of shaded pixels through specular, fog, the alpha, stencil and depth tests, blending
 * and the colour write. SoftReadPixelState runs once per draw and boils the render states down to
 * flags that are set only where a step can have an effect; SoftWritePixels then tests those flags
 * for each run. Colours are worked on as 8-bit channels in integers, and division by 255 rounds to
 * nearest. The SSE2 and scalar blends must agree bit for bit, since a run's path depends on the
 * build, the states and whether a pixel was dropped.
 */
#include "SoftPixelOut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Float render states travel as their bit pattern in a DWORD, so 0x3F800000 reads as 1.0f. Copying
// the bytes avoids the aliasing trouble of a pointer cast.
float StateFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// x / 255 to nearest, for 0 <= x.
inline std::uint32_t Div255(std::uint32_t x) { return (x + 127) / 255; }

// Channel 0 is blue and 3 is alpha: for 0x80402010, channel 2 is 0x40.
inline std::uint32_t Channel(D3DCOLOR c, int i) { return (c >> (8 * i)) & 0xFFu; }

// The incoming value goes in a and the stored or reference value in b; swapping them would reverse
// LESS and GREATER. D3DCMP_ALWAYS and unknown values pass.
inline bool Compare(DWORD func, std::uint32_t a, std::uint32_t b) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < b;
    case D3DCMP_EQUAL: return a == b;
    case D3DCMP_LESSEQUAL: return a <= b;
    case D3DCMP_GREATER: return a > b;
    case D3DCMP_NOTEQUAL: return a != b;
    case D3DCMP_GREATEREQUAL: return a >= b;
    default: return true;
  }
}

// The result stays within 0..255 as long as ref does, which SoftReadPixelState sees to. At the
// ends the plain forms wrap and the SAT forms hold: 255 goes to 0 with INCR but stays 255 with
// INCRSAT.
inline std::uint32_t StencilOp(DWORD op, std::uint32_t s, std::uint32_t ref) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return 0;
    case D3DSTENCILOP_REPLACE: return ref;
    case D3DSTENCILOP_INCRSAT: return s < 255 ? s + 1 : 255;
    case D3DSTENCILOP_DECRSAT: return s > 0 ? s - 1 : 0;
    case D3DSTENCILOP_INVERT: return ~s & 0xFFu;
    case D3DSTENCILOP_INCR: return (s + 1) & 0xFFu;
    case D3DSTENCILOP_DECR: return (s - 1) & 0xFFu;
    default: return s;
  }
}

// The blend factor of channel i (0 blue .. 3 alpha), 0..255.
inline std::uint32_t Factor(DWORD factor, D3DCOLOR s, D3DCOLOR d, int i) {
  switch (factor) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 255;
    case D3DBLEND_SRCCOLOR: return Channel(s, i);
    case D3DBLEND_INVSRCCOLOR: return 255 - Channel(s, i);
    case D3DBLEND_SRCALPHA: return s >> 24;
    case D3DBLEND_INVSRCALPHA: return 255 - (s >> 24);
    case D3DBLEND_DESTALPHA: return d >> 24;
    case D3DBLEND_INVDESTALPHA: return 255 - (d >> 24);
    case D3DBLEND_DESTCOLOR: return Channel(d, i);
    case D3DBLEND_INVDESTCOLOR: return 255 - Channel(d, i);
    // Colour channels take the smaller of source alpha and the room left in target alpha: alphas
    // of 200 and 100 give min(200, 155) = 155. The alpha channel itself is weighted by one.
    case D3DBLEND_SRCALPHASAT: return i == 3 ? 255 : std::min(s >> 24, 255 - (d >> 24));
    default: return 255;
  }
}

// Works on each channel alone. With source-alpha blending, source 200, alpha 128 and target 100
// give 200 * 128 + 100 * 127 = 38300, which Div255 turns into 150. MIN and MAX compare the raw
// channels and ignore the factors.
D3DCOLOR Blend(const SSoftPixelState& st, D3DCOLOR s, D3DCOLOR d) {
  D3DCOLOR out = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t sc = Channel(s, i), dc = Channel(d, i);
    std::uint32_t v;
    switch (st.m_BlendOp) {
      case D3DBLENDOP_MIN: v = std::min(sc, dc); break;
      case D3DBLENDOP_MAX: v = std::max(sc, dc); break;
      default: {
        // Each product is at most 65025, so the sum fits easily. ONE with ONE can pass 255, as 200
        // + 100 does, and is clipped so that it cannot spill into the next channel.
        const std::uint32_t a = sc * Factor(st.m_SrcBlend, s, d, i), b = dc * Factor(st.m_DestBlend, s, d, i);
        // The operands are compared before subtracting because they are unsigned: a negative
        // difference would wrap to a huge value instead of stopping at 0.
        if (st.m_BlendOp == D3DBLENDOP_SUBTRACT) v = a > b ? Div255(a - b) : 0;
        else if (st.m_BlendOp == D3DBLENDOP_REVSUBTRACT) v = b > a ? Div255(b - a) : 0;
        else v = std::min<std::uint32_t>(Div255(a + b), 255);
        break;
      }
    }
    out |= v << (8 * i);
  }
  return out;
}

// Adds blue, green and red with a clip at 255; the alpha of c is kept and that of s is ignored.
D3DCOLOR AddSpecular(D3DCOLOR c, D3DCOLOR s) {
  D3DCOLOR out = c & 0xFF000000u;
  for (int i = 0; i < 3; ++i) out |= std::min<std::uint32_t>(Channel(c, i) + Channel(s, i), 255) << (8 * i);
  return out;
}

// A factor of 1 keeps the colour and 0 gives pure fog; alpha is untouched. A factor of 0.5 becomes
// 128, so a channel of 200 over black fog ends as 25600 / 255, or 100. NaN fails the comparison
// and counts as full fog.
D3DCOLOR ApplyFog(D3DCOLOR c, D3DCOLOR fog, float factor) {
  const std::uint32_t f = factor > 0.0f ? static_cast<std::uint32_t>(std::min(factor, 1.0f) * 255.0f + 0.5f) : 0;
  D3DCOLOR out = c & 0xFF000000u;
  for (int i = 0; i < 3; ++i) out |= Div255(Channel(c, i) * f + Channel(fog, i) * (255 - f)) << (8 * i);
  return out;
}

bool HasAlpha(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8; }

// Source-alpha blending of four 32-bit pixels at once: each channel
// s * a + d * (255 - a) divided by 255 to nearest, exactly as Blend does.
#if defined(__SSE2__)
inline __m128i BlendSrcAlpha4(__m128i s, __m128i d) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), round = _mm_set1_epi16(128);
  auto half = [&](__m128i s16, __m128i d16) {
    // Copies word 3, the alpha, over all four words of each of the two pixels in this half.
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
    // The two weights add up to 255, so the sum is at most 65025 and fits an unsigned 16-bit lane.
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, _mm_sub_epi16(full, a)));
    t = _mm_add_epi16(t, round);
    // Divides by 255 without a division: with 128 added, (t + (t >> 8)) >> 8 gives the same
    // nearest value as Div255 over this range. For 38300, t is 38428, adding 150 gives 38578, and
    // the shift leaves 150.
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  const __m128i lo = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
  const __m128i hi = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
  return _mm_packus_epi16(lo, hi);
}
#endif

}  // namespace

// Starts from the defaults, so states behind a disabled feature mostly stay at them. Tests that
// cannot reject a pixel are left off, which lets SoftWritePixels take its short paths.
void SoftReadPixelState(const DWORD* rs, D3DFORMAT depthFormat, D3DFORMAT targetFormat, SSoftPixelState* st) {
  *st = SSoftPixelState();
  st->m_SpecularAdd = rs[D3DRS_SPECULARENABLE] != FALSE;
  st->m_FogMode = rs[D3DRS_FOGTABLEMODE];
  st->m_FogStart = StateFloat(rs[D3DRS_FOGSTART]);
  st->m_FogEnd = StateFloat(rs[D3DRS_FOGEND]);
  st->m_FogDensity = StateFloat(rs[D3DRS_FOGDENSITY]);
  st->m_FogColor = rs[D3DRS_FOGCOLOR];
  if (rs[D3DRS_FOGENABLE]) {
    // SoftFogFactor divides by end - start, so linear fog needs a range that is positive and
    // finite.
    if (st->m_FogMode == D3DFOG_LINEAR) st->m_Fog = st->m_FogEnd > st->m_FogStart && std::isfinite(st->m_FogEnd - st->m_FogStart);
    else if (st->m_FogMode == D3DFOG_EXP || st->m_FogMode == D3DFOG_EXP2) st->m_Fog = st->m_FogDensity > 0.0f;
  }
  st->m_AlphaFunc = rs[D3DRS_ALPHAFUNC];
  st->m_AlphaRef = rs[D3DRS_ALPHAREF] & 0xFFu;
  st->m_AlphaTest = rs[D3DRS_ALPHATESTENABLE] && st->m_AlphaFunc != D3DCMP_ALWAYS;
  const bool hasDepth = depthFormat == D3DFMT_D16 || depthFormat == D3DFMT_D24S8;
  // Depth writes depend on ZENABLE as well: with it off, nothing is written whatever ZWRITEENABLE
  // says. With ALWAYS the test is dropped but the write remains.
  if (hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE) {
    st->m_DepthFunc = rs[D3DRS_ZFUNC];
    st->m_DepthTest = st->m_DepthFunc != D3DCMP_ALWAYS;
    st->m_DepthWrite = rs[D3DRS_ZWRITEENABLE] != FALSE;
  }
  if (depthFormat == D3DFMT_D24S8 && rs[D3DRS_STENCILENABLE]) {
    st->m_Stencil = true;
    st->m_StencilFunc = rs[D3DRS_STENCILFUNC];
    st->m_StencilFail = rs[D3DRS_STENCILFAIL];
    st->m_StencilZFail = rs[D3DRS_STENCILZFAIL];
    st->m_StencilPass = rs[D3DRS_STENCILPASS];
    st->m_StencilRef = rs[D3DRS_STENCILREF] & 0xFFu;
    st->m_StencilMask = rs[D3DRS_STENCILMASK] & 0xFFu;
    st->m_StencilWriteMask = rs[D3DRS_STENCILWRITEMASK] & 0xFFu;
  }
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    DWORD src = rs[D3DRS_SRCBLEND], dest = rs[D3DRS_DESTBLEND];
    // The two "both" factors set the source and destination together.
    if (src == D3DBLEND_BOTHSRCALPHA) src = D3DBLEND_SRCALPHA, dest = D3DBLEND_INVSRCALPHA;
    else if (src == D3DBLEND_BOTHINVSRCALPHA) src = D3DBLEND_INVSRCALPHA, dest = D3DBLEND_SRCALPHA;
    else if (dest == D3DBLEND_BOTHSRCALPHA) dest = D3DBLEND_INVSRCALPHA;
    else if (dest == D3DBLEND_BOTHINVSRCALPHA) dest = D3DBLEND_SRCALPHA;
    // Factors out of range fall back to ONE and ZERO, which with an add is the plain source.
    if (src < D3DBLEND_ZERO || src > D3DBLEND_SRCALPHASAT) src = D3DBLEND_ONE;
    if (dest < D3DBLEND_ZERO || dest > D3DBLEND_SRCALPHASAT) dest = D3DBLEND_ZERO;
    DWORD op = rs[D3DRS_BLENDOP];
    if (op < D3DBLENDOP_ADD || op > D3DBLENDOP_MAX) op = D3DBLENDOP_ADD;
    st->m_SrcBlend = src;
    st->m_DestBlend = dest;
    st->m_BlendOp = op;
    // ONE, ZERO added is the source itself.
    st->m_Blend = !(op == D3DBLENDOP_ADD && src == D3DBLEND_ONE && dest == D3DBLEND_ZERO);
  }
  st->m_WriteMask = rs[D3DRS_COLORWRITEENABLE] & 0xFu;
  // Without stored alpha its write bit makes no difference; setting it turns a mask of 0x7 into
  // 0xF, so such targets still get the full-mask paths.
  if (!HasAlpha(targetFormat)) st->m_WriteMask |= D3DCOLORWRITEENABLE_ALPHA;
  // Must come last, as it reads the flags settled above.
  st->m_Plain = !st->m_SpecularAdd && !st->m_Fog && !st->m_AlphaTest && !st->m_DepthTest && !st->m_DepthWrite &&
                !st->m_Stencil && !st->m_Blend && st->m_WriteMask == 0xF;
}

float SoftFogFactor(const SSoftPixelState& st, float d) {
  float f = 1.0f;
  switch (st.m_FogMode) {
    case D3DFOG_LINEAR: f = (st.m_FogEnd - d) / (st.m_FogEnd - st.m_FogStart); break;
    case D3DFOG_EXP: f = std::exp(-st.m_FogDensity * d); break;
    case D3DFOG_EXP2: {
      const float x = st.m_FogDensity * d;
      f = std::exp(-x * x);
      break;
    }
    default: break;
  }
  // Clamps to 0..1. With linear fog from 10 to 20, depth 15 gives 0.5 and depth 25 gives -0.5,
  // held at 0. NaN fails both comparisons and ends as 1, no fog.
  return f >= 0.0f ? std::min(f, 1.0f) : (f < 0.0f ? 0.0f : 1.0f);
}

// The order of the steps matters: the alpha test sees the colour before blending, and depth and
// stencil settle which pixels reach the target. The count must not exceed SOFT_PIXEL_RUN_MAX, the
// size of the keep array.
void SoftWritePixels(const SSoftPixelState& st, const SRasterTarget& color, const SRasterTarget* depth,
                     const SSoftPixelRun& run) {
  const int n = run.m_Count;
  D3DCOLOR* c = run.m_Color;
  if (st.m_SpecularAdd && run.m_Specular)
    for (int i = 0; i < n; ++i) c[i] = AddSpecular(c[i], run.m_Specular[i]);
  if (st.m_Fog && run.m_Fog)
    for (int i = 0; i < n; ++i) c[i] = ApplyFog(c[i], st.m_FogColor, run.m_Fog[i]);

  // Which pixels survive; only filled when a test may drop one (kept < n then says it was).
  bool keep[SOFT_PIXEL_RUN_MAX];
  int kept = n;
  const bool depthBits = depth && depth->m_Bits;
  // When neither condition holds, keep stays uninitialised; kept then equals n, and the loops
  // below check that before reading it.
  if (st.m_AlphaTest || (depthBits && (st.m_DepthTest || st.m_DepthWrite || st.m_Stencil)))
    for (int i = 0; i < n; ++i) keep[i] = true;
  // Comes before depth and stencil so that a pixel dropped here leaves both buffers as they were.
  if (st.m_AlphaTest) {
    for (int i = 0; i < n; ++i)
      if (!Compare(st.m_AlphaFunc, c[i] >> 24, st.m_AlphaRef)) keep[i] = false, --kept;
  }
  if (depthBits && (st.m_DepthTest || st.m_DepthWrite || st.m_Stencil)) {
    std::uint8_t* row = depth->m_Bits + static_cast<std::ptrdiff_t>(run.m_Y) * depth->m_Pitch;
    if (depth->m_Format == D3DFMT_D16) {
      std::uint16_t* z = reinterpret_cast<std::uint16_t*>(row) + run.m_X;
      for (int i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        const std::uint32_t v = RasterDepthValue(D3DFMT_D16, run.m_Depth ? run.m_Depth[i] : 0.0f);
        if (st.m_DepthTest && !Compare(st.m_DepthFunc, v, z[i])) {
          keep[i] = false, --kept;
          continue;
        }
        if (st.m_DepthWrite) z[i] = static_cast<std::uint16_t>(v);
      }
    } else {
      // Depth sits in the upper 24 bits and stencil in the low byte, so depths are compared as
      // whole words with that byte cleared.
      std::uint32_t* z = reinterpret_cast<std::uint32_t*>(row) + run.m_X;
      for (int i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        const std::uint32_t stored = z[i], old = stored & 0xFFu;
        const std::uint32_t v = RasterDepthValue(D3DFMT_D24S8, run.m_Depth ? run.m_Depth[i] : 0.0f);
        std::uint32_t stencil = old;
        bool pass = true;
        DWORD op = D3DSTENCILOP_KEEP;
        // Stencil is judged first, then depth, and the outcome picks one of three operations. The
        // masked reference is the left operand, the masked stored value the right.
        if (st.m_Stencil && !Compare(st.m_StencilFunc, st.m_StencilRef & st.m_StencilMask, old & st.m_StencilMask)) {
          pass = false;
          op = st.m_StencilFail;
        } else if (st.m_DepthTest && !Compare(st.m_DepthFunc, v, stored & 0xFFFFFF00u)) {
          pass = false;
          op = st.m_StencilZFail;
        } else {
          op = st.m_StencilPass;
        }
        if (st.m_Stencil) {
          const std::uint32_t wm = st.m_StencilWriteMask;
          // Only bits in the write mask change: old 0xA5, result 0x3C and mask 0x0F give 0xA0 |
          // 0x0C = 0xAC.
          stencil = (old & ~wm) | (StencilOp(op, old, st.m_StencilRef) & wm);
        }
        // The word is stored even for a failing pixel, because the fail operations may change the
        // stencil; the depth part changes only on a pass.
        const std::uint32_t zBits = pass && st.m_DepthWrite ? v : (stored & 0xFFFFFF00u);
        z[i] = zBits | (stencil & 0xFFu);
        if (!pass) keep[i] = false, --kept;
      }
    }
  }
  if (kept == 0) return;

  std::uint8_t* row = color.m_Bits + static_cast<std::ptrdiff_t>(run.m_Y) * color.m_Pitch;
  const D3DFORMAT format = color.m_Format;
  if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8) {
    std::uint32_t* p = reinterpret_cast<std::uint32_t*>(row) + run.m_X;
    const std::uint32_t storeMask = format == D3DFMT_X8R8G8B8 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    // With every channel written and no pixel dropped, the loops inside need no per-pixel checks.
    if (st.m_WriteMask == 0xF && kept == n) {
      if (!st.m_Blend) {
        for (int i = 0; i < n; ++i) p[i] = c[i] & storeMask;
        return;
      }
      if (st.m_SrcBlend == D3DBLEND_SRCALPHA && st.m_DestBlend == D3DBLEND_INVSRCALPHA &&
          st.m_BlendOp == D3DBLENDOP_ADD) {
        int i = 0;
#if defined(__SSE2__)
        const __m128i mask = _mm_set1_epi32(static_cast<int>(storeMask));
        // Unaligned loads and stores, since a run may start at any pixel of the row.
        for (; i + 4 <= n; i += 4) {
          const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
          const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_and_si128(BlendSrcAlpha4(s, d), mask));
        }
        if (i < n) {
          // The last one to three pixels through the same arithmetic.
          std::uint32_t s4[4] = {}, d4[4] = {};
          // Goes through local arrays so that nothing beyond the run is read or written: with n =
          // 7, three pixels, 12 bytes, are copied in and out.
          std::memcpy(s4, c + i, static_cast<std::size_t>(n - i) * 4);
          std::memcpy(d4, p + i, static_cast<std::size_t>(n - i) * 4);
          const __m128i r = _mm_and_si128(BlendSrcAlpha4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s4)),
                                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(d4))),
                                          mask);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d4), r);
          std::memcpy(p + i, d4, static_cast<std::size_t>(n - i) * 4);
        }
#else
        for (; i < n; ++i) p[i] = Blend(st, c[i], RasterUnpackColor(format, p[i])) & storeMask;
#endif
        return;
      }
    }
    for (int i = 0; i < n; ++i) {
      if (kept != n && !keep[i]) continue;
      const D3DCOLOR d = RasterUnpackColor(format, p[i]);
      D3DCOLOR out = st.m_Blend ? Blend(st, c[i], d) : c[i];
      if (st.m_WriteMask != 0xF) {
        // Widens the four mask bits to whole bytes; channels left out of the mask keep the
        // target's value.
        D3DCOLOR m = 0;
        if (st.m_WriteMask & D3DCOLORWRITEENABLE_BLUE) m |= 0xFFu;
        if (st.m_WriteMask & D3DCOLORWRITEENABLE_GREEN) m |= 0xFF00u;
        if (st.m_WriteMask & D3DCOLORWRITEENABLE_RED) m |= 0xFF0000u;
        if (st.m_WriteMask & D3DCOLORWRITEENABLE_ALPHA) m |= 0xFF000000u;
        out = (out & m) | (d & ~m);
      }
      p[i] = out & storeMask;
    }
    return;
  }
  if (format != D3DFMT_R5G6B5 && format != D3DFMT_X1R5G5B5) return;
  std::uint16_t* p = reinterpret_cast<std::uint16_t*>(row) + run.m_X;
  D3DCOLOR m = 0xFFFFFFFFu;
  if (st.m_WriteMask != 0xF) {
    // The alpha byte is left in the mask, matching SoftReadPixelState, which treats these formats
    // as having no alpha to protect.
    m = 0xFF000000u;
    if (st.m_WriteMask & D3DCOLORWRITEENABLE_BLUE) m |= 0xFFu;
    if (st.m_WriteMask & D3DCOLORWRITEENABLE_GREEN) m |= 0xFF00u;
    if (st.m_WriteMask & D3DCOLORWRITEENABLE_RED) m |= 0xFF0000u;
  }
  for (int i = 0; i < n; ++i) {
    if (kept != n && !keep[i]) continue;
    // The target is read only when blending or a partial mask needs it. Otherwise d is 0, which
    // does no harm because ~m is 0 too.
    const bool needDest = st.m_Blend || m != 0xFFFFFFFFu;
    const D3DCOLOR d = needDest ? RasterUnpackColor(format, p[i]) : 0;
    D3DCOLOR out = st.m_Blend ? Blend(st, c[i], d) : c[i];
    out = (out & m) | (d & ~m);
    p[i] = static_cast<std::uint16_t>(RasterPackColor(format, out));
  }
}
