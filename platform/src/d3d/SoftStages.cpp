// The texture-stage cascade on spans of pixels.
//
// Colour arithmetic is on 8-bit channels, 255 standing for 1.0:
// - a product a x b rounds to nearest, (t + 128 + ((t + 128) >> 8)) >> 8 with
//   t = a x b, which is round(a x b / 255) for every pair; a blend
//   a x s + b x (255 - s) rounds the same way;
// - sums, differences and the 2X / 4X scales saturate to 0..255 after the
//   rounded product (MODULATE2X is min(255, 2 x round(a x b / 255)));
// - the signed ops take 128 as 0.5: ADDSIGNED is a + b - 128, so a 0x80
//   texel leaves the other argument as it is;
// - DOTPRODUCT3 reads each channel as (2c - 255) / 255, so 0xFF is exactly
//   1.0 and 0x80 is +1/255; the dot product x 255, rounded and saturated,
//   goes into every channel, alpha included (as an ALPHAOP, the product of
//   the two alphas read that way).
// PREMODULATE leaves its stage's result register as it is and multiplies the
// next stage's texture by its first argument (colour and alpha separately).
// A stage without texture reads opaque white; TEMP starts at 0; ALPHAOP
// DISABLE under an enabled COLOROP passes the current alpha on.
#include "SoftStages.h"

#include "SoftSampler.h"

#include <algorithm>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr DWORD ARG_MODIFIERS = D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE;

// The channels in memory order of A8R8G8B8: blue, green, red, alpha.
struct SColour {
  int m_C[4];
};

inline SColour Unpack(D3DCOLOR c) {
  return {{static_cast<int>(c & 255), static_cast<int>((c >> 8) & 255), static_cast<int>((c >> 16) & 255),
           static_cast<int>(c >> 24)}};
}

inline D3DCOLOR Pack(const SColour& c) {
  return static_cast<D3DCOLOR>(c.m_C[0]) | (static_cast<D3DCOLOR>(c.m_C[1]) << 8) |
         (static_cast<D3DCOLOR>(c.m_C[2]) << 16) | (static_cast<D3DCOLOR>(c.m_C[3]) << 24);
}

inline int Div255(int t) {
  t += 128;
  return (t + (t >> 8)) >> 8;
}
inline int Mul255(int a, int b) { return Div255(a * b); }
inline int Sat(int x) { return std::min(std::max(x, 0), 255); }

int Dot(const SColour& a, const SColour& b, int first, int last) {
  int sum = 0;
  for (int ch = first; ch <= last; ++ch) sum += (2 * a.m_C[ch] - 255) * (2 * b.m_C[ch] - 255);
  return sum <= 0 ? 0 : std::min(255, (sum + 127) / 255);
}

struct SStage {
  DWORD m_ColourOp = D3DTOP_DISABLE;
  DWORD m_AlphaOp = D3DTOP_DISABLE;
  DWORD m_ColourArg[3] = {};  // ARG0, ARG1, ARG2
  DWORD m_AlphaArg[3] = {};
  bool m_ToTemp = false;
  bool m_Sampled = false;  // a texture is bound and read; else TEXTURE is white
  SSoftSampler m_Sampler;
};

// Single-stage set-ups the span code serves: colour and alpha are each the
// texture input, the diffuse input or their product. Either input may be
// the texture factor instead (see SSoftOneStage).
enum EFastSource { FAST_TEXTURE, FAST_DIFFUSE, FAST_PRODUCT, FAST_NONE };

// Built in its set-up's own store: a copy of that set-up (the device
// validates on copies) prepares into its own and leaves the original's be.
struct SPrepared {
  int m_Count = 0;
  SStage m_Stage[SOFT_STAGE_COUNT];
  EFastSource m_FastColour = FAST_NONE;
  EFastSource m_FastAlpha = FAST_NONE;
  bool m_TextureIsFactor = false;
  bool m_DiffuseIsFactor = false;
};
static_assert(sizeof(SPrepared) <= SSoftStageSetup::PREPARED_BYTES, "the prepared form fits its set-up");
static_assert(alignof(SPrepared) <= 16, "the prepared form's store is 16-byte aligned");

// Which of ARG0, ARG1, ARG2 an operation reads (bit n for ARGn).
int OpArguments(DWORD op) {
  switch (op) {
    case D3DTOP_DISABLE: return 0;
    case D3DTOP_SELECTARG1:
    case D3DTOP_PREMODULATE: return 2;
    case D3DTOP_SELECTARG2: return 4;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: return 7;
    default: return 6;
  }
}

bool SupportedOp(DWORD op) { return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP && op != D3DTOP_BUMPENVMAP && op != D3DTOP_BUMPENVMAPLUMINANCE; }

bool SupportedArg(DWORD arg) { return (arg & ~(D3DTA_SELECTMASK | ARG_MODIFIERS)) == 0 && (arg & D3DTA_SELECTMASK) <= D3DTA_TEMP; }

// The register sources one operation reads, its arguments and the alphas its
// blend takes, as a mask of 1 << D3DTA_*.
int OpSources(DWORD op, const DWORD* args) {
  int sources = 0;
  const int used = OpArguments(op);
  for (int i = 0; i < 3; ++i)
    if (used & (1 << i)) sources |= 1 << (args[i] & D3DTA_SELECTMASK);
  switch (op) {
    case D3DTOP_BLENDDIFFUSEALPHA: sources |= 1 << D3DTA_DIFFUSE; break;
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM: sources |= 1 << D3DTA_TEXTURE; break;
    case D3DTOP_BLENDCURRENTALPHA:
    case D3DTOP_DISABLE: sources |= 1 << D3DTA_CURRENT; break;  // DISABLE as ALPHAOP passes current alpha
    default: break;
  }
  return sources;
}

// The registers a one-stage operation of the span code's form reads, as a
// mask of these: one register, or the product of two different ones; 0 for
// any other operation.
constexpr int FAST_READS_TEXTURE = 1, FAST_READS_DIFFUSE = 2, FAST_READS_FACTOR = 4;

int FastArg(DWORD arg) {
  if (arg == D3DTA_TEXTURE) return FAST_READS_TEXTURE;
  if (arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT) return FAST_READS_DIFFUSE;  // stage 0: current is diffuse
  if (arg == D3DTA_TFACTOR) return FAST_READS_FACTOR;
  return 0;
}

int FastReads(DWORD op, const DWORD* args) {
  switch (op) {
    case D3DTOP_DISABLE: return FAST_READS_DIFFUSE;
    case D3DTOP_SELECTARG1: return FastArg(args[1]);
    case D3DTOP_SELECTARG2: return FastArg(args[2]);
    case D3DTOP_MODULATE: {
      const int a = FastArg(args[1]), b = FastArg(args[2]);
      return a != b && a && b ? a | b : 0;
    }
    default: return 0;
  }
}

// Puts a one-stage set-up in the span code's form: the two registers read
// (of texture, diffuse and factor) become its texture and diffuse inputs,
// the texture first, else the factor; false when it reads all three or an
// operation of another form.
bool FastForm(const SStage& st, SPrepared* p) {
  const int colour = FastReads(st.m_ColourOp, st.m_ColourArg), alpha = FastReads(st.m_AlphaOp, st.m_AlphaArg);
  const int all = colour | alpha;
  if (!colour || !alpha || all == (FAST_READS_TEXTURE | FAST_READS_DIFFUSE | FAST_READS_FACTOR)) return false;
  int textureInput = FAST_READS_TEXTURE, diffuseInput = FAST_READS_DIFFUSE;
  if (all == (FAST_READS_DIFFUSE | FAST_READS_FACTOR))
    textureInput = FAST_READS_FACTOR;
  else if (all & FAST_READS_FACTOR)
    diffuseInput = FAST_READS_FACTOR;
  auto source = [&](int reads) {
    return reads == textureInput ? FAST_TEXTURE : reads == diffuseInput ? FAST_DIFFUSE : FAST_PRODUCT;
  };
  p->m_FastColour = source(colour);
  p->m_FastAlpha = source(alpha);
  p->m_TextureIsFactor = textureInput == FAST_READS_FACTOR;
  p->m_DiffuseIsFactor = diffuseInput == FAST_READS_FACTOR;
  return true;
}

// One channel of a two- or three-argument operation; blend alphas in f
// (diffuse, texture, factor, current).
int Combine(DWORD op, const SColour& x0, const SColour& x1, const SColour& x2, int ch, const int* f) {
  const int a = x1.m_C[ch], b = x2.m_C[ch], alpha1 = x1.m_C[3];
  switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE: return Mul255(a, b);
    case D3DTOP_MODULATE2X: return std::min(255, 2 * Mul255(a, b));
    case D3DTOP_MODULATE4X: return std::min(255, 4 * Mul255(a, b));
    case D3DTOP_ADD: return Sat(a + b);
    case D3DTOP_ADDSIGNED: return Sat(a + b - 128);
    case D3DTOP_ADDSIGNED2X: return Sat(2 * (a + b - 128));
    case D3DTOP_SUBTRACT: return Sat(a - b);
    case D3DTOP_ADDSMOOTH: return Sat(a + b - Mul255(a, b));
    case D3DTOP_BLENDDIFFUSEALPHA: return Div255(a * f[0] + b * (255 - f[0]));
    case D3DTOP_BLENDTEXTUREALPHA: return Div255(a * f[1] + b * (255 - f[1]));
    case D3DTOP_BLENDFACTORALPHA: return Div255(a * f[2] + b * (255 - f[2]));
    case D3DTOP_BLENDCURRENTALPHA: return Div255(a * f[3] + b * (255 - f[3]));
    case D3DTOP_BLENDTEXTUREALPHAPM: return Sat(a + Mul255(b, 255 - f[1]));
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return Sat(a + Mul255(alpha1, b));
    case D3DTOP_MODULATECOLOR_ADDALPHA: return Sat(Mul255(a, b) + alpha1);
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return Sat(a + Mul255(255 - alpha1, b));
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return Sat(Mul255(255 - a, b) + alpha1);
    case D3DTOP_MULTIPLYADD: return Sat(x0.m_C[ch] + Mul255(a, b));
    case D3DTOP_LERP: return Div255(x0.m_C[ch] * a + (255 - x0.m_C[ch]) * b);
    default: return a;
  }
}

struct SInputs {
  SColour m_Reg[D3DTA_TEMP + 1];  // indexed by D3DTA_*: diffuse, current, texture, factor, specular, temp
};

SColour Argument(const SInputs& in, DWORD arg) {
  SColour c = in.m_Reg[arg & D3DTA_SELECTMASK];
  if (arg & D3DTA_ALPHAREPLICATE) c.m_C[0] = c.m_C[1] = c.m_C[2] = c.m_C[3];
  if (arg & D3DTA_COMPLEMENT)
    for (int& v : c.m_C) v = 255 - v;
  return c;
}

// The whole cascade on one pixel; texels[s] is stage s's sample.
D3DCOLOR ShadePixel(const SPrepared& p, D3DCOLOR diffuse, D3DCOLOR specular, DWORD factor, const D3DCOLOR* texels) {
  SInputs in;
  in.m_Reg[D3DTA_DIFFUSE] = in.m_Reg[D3DTA_CURRENT] = Unpack(diffuse);
  in.m_Reg[D3DTA_SPECULAR] = Unpack(specular);
  in.m_Reg[D3DTA_TFACTOR] = Unpack(factor);
  in.m_Reg[D3DTA_TEMP] = SColour{{0, 0, 0, 0}};
  SColour premodulate = {{255, 255, 255, 255}};
  for (int s = 0; s < p.m_Count; ++s) {
    const SStage& st = p.m_Stage[s];
    SColour& texture = in.m_Reg[D3DTA_TEXTURE];
    texture = Unpack(st.m_Sampled ? texels[s] : 0xFFFFFFFFu);
    for (int ch = 0; ch < 4; ++ch) texture.m_C[ch] = Mul255(texture.m_C[ch], premodulate.m_C[ch]);
    premodulate = SColour{{255, 255, 255, 255}};
    const SColour& current = in.m_Reg[D3DTA_CURRENT];
    const int f[4] = {in.m_Reg[D3DTA_DIFFUSE].m_C[3], texture.m_C[3], in.m_Reg[D3DTA_TFACTOR].m_C[3],
                      current.m_C[3]};
    SColour result = in.m_Reg[st.m_ToTemp ? D3DTA_TEMP : D3DTA_CURRENT];

    const SColour x0 = Argument(in, st.m_ColourArg[0]), x1 = Argument(in, st.m_ColourArg[1]),
                  x2 = Argument(in, st.m_ColourArg[2]);
    bool alphaDone = false;
    if (st.m_ColourOp == D3DTOP_PREMODULATE) {
      for (int ch = 0; ch < 3; ++ch) premodulate.m_C[ch] = x1.m_C[ch];
    } else if (st.m_ColourOp == D3DTOP_DOTPRODUCT3) {
      const int d = Dot(x1, x2, 0, 2);
      for (int& v : result.m_C) v = d;
      alphaDone = true;
    } else {
      for (int ch = 0; ch < 3; ++ch) result.m_C[ch] = Combine(st.m_ColourOp, x0, x1, x2, ch, f);
    }
    if (!alphaDone) {
      const SColour y0 = Argument(in, st.m_AlphaArg[0]), y1 = Argument(in, st.m_AlphaArg[1]),
                    y2 = Argument(in, st.m_AlphaArg[2]);
      switch (st.m_AlphaOp) {
        case D3DTOP_DISABLE: result.m_C[3] = current.m_C[3]; break;
        case D3DTOP_PREMODULATE: premodulate.m_C[3] = y1.m_C[3]; break;
        case D3DTOP_DOTPRODUCT3: result.m_C[3] = Dot(y1, y2, 3, 3); break;
        default: result.m_C[3] = Combine(st.m_AlphaOp, y0, y1, y2, 3, f); break;
      }
    }
    in.m_Reg[st.m_ToTemp ? D3DTA_TEMP : D3DTA_CURRENT] = result;
  }
  return Pack(in.m_Reg[D3DTA_CURRENT]);
}

const D3DCOLOR g_White[SOFT_SPAN_PIXELS] = {
#define SOFT_WHITE8 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu
    SOFT_WHITE8, SOFT_WHITE8, SOFT_WHITE8, SOFT_WHITE8, SOFT_WHITE8, SOFT_WHITE8, SOFT_WHITE8, SOFT_WHITE8
#undef SOFT_WHITE8
};
static_assert(SOFT_SPAN_PIXELS == 64, "g_White holds one span");
const D3DCOLOR g_Black[SOFT_SPAN_PIXELS] = {};
const float g_Zero[SOFT_SPAN_PIXELS] = {};

// Each sampled stage's texels for the span, through the span code or the
// general sampler.
void SampleStages(const SPrepared& p, const SSoftSpan& span, int count, bool general,
                  D3DCOLOR (*texels)[SOFT_SPAN_PIXELS]) {
  for (int s = 0; s < p.m_Count; ++s) {
    const SStage& st = p.m_Stage[s];
    if (!st.m_Sampled) continue;
    const float* u = span.m_U[s] ? span.m_U[s] : g_Zero;
    const float* v = span.m_V[s] ? span.m_V[s] : g_Zero;
    const int lod = st.m_Sampler.m_UsesLod ? SamplerLevelOfDetail(st.m_Sampler, span.m_DuDx[s], span.m_DvDx[s],
                                                                   span.m_DuDy[s], span.m_DvDy[s])
                                           : 0;
    if (general)
      SamplerSampleSpanGeneral(st.m_Sampler, u, v, count, lod, texels[s]);
    else
      SamplerSampleSpan(st.m_Sampler, u, v, count, lod, texels[s]);
  }
}

void ShadeGeneral(const SPrepared& p, const SSoftSpan& span, DWORD factor, int count, bool generalSampler,
                  D3DCOLOR* out) {
  D3DCOLOR texels[SOFT_STAGE_COUNT][SOFT_SPAN_PIXELS];
  SampleStages(p, span, count, generalSampler, texels);
  const D3DCOLOR* diffuse = span.m_Diffuse ? span.m_Diffuse : g_White;
  const D3DCOLOR* specular = span.m_Specular ? span.m_Specular : g_Black;
  for (int i = 0; i < count; ++i) {
    const D3DCOLOR pixel[SOFT_STAGE_COUNT] = {texels[0][i], texels[1][i], texels[2][i], texels[3][i]};
    out[i] = ShadePixel(p, diffuse[i], specular[i], factor, pixel);
  }
}

#if defined(__SSE2__)

// The rounded product of four pixels' channels, as Mul255 does it: for t up
// to 65025 + 128, (t x 257) >> 16 equals (t + (t >> 8)) >> 8 (the tests
// hold the span code to round(a x b / 255) for every pair).
inline __m128i Modulate4(__m128i t, __m128i d) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), k257 = _mm_set1_epi16(257);
  const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(d, zero)), half);
  const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(d, zero)), half);
  return _mm_packus_epi16(_mm_mulhi_epu16(lo, k257), _mm_mulhi_epu16(hi, k257));
}

template <EFastSource SOURCE>
inline __m128i Pick4(__m128i t, __m128i d, __m128i product) {
  return SOURCE == FAST_TEXTURE ? t : SOURCE == FAST_DIFFUSE ? d : product;
}

template <EFastSource COLOUR, EFastSource ALPHA>
void FastCombine(const D3DCOLOR* tex, const D3DCOLOR* dif, int count, D3DCOLOR* out) {
  const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dif + i));
    const __m128i product = COLOUR == FAST_PRODUCT || ALPHA == FAST_PRODUCT ? Modulate4(t, d) : t;
    const __m128i c = Pick4<COLOUR>(t, d, product), a = Pick4<ALPHA>(t, d, product);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     COLOUR == ALPHA ? c : _mm_or_si128(_mm_and_si128(c, colourMask), _mm_andnot_si128(colourMask, a)));
  }
  for (; i < count; ++i) {
    const SColour t = Unpack(tex[i]), d = Unpack(dif[i]);
    SColour r;
    for (int ch = 0; ch < 4; ++ch) {
      const EFastSource source = ch == 3 ? ALPHA : COLOUR;
      r.m_C[ch] = source == FAST_TEXTURE ? t.m_C[ch] : source == FAST_DIFFUSE ? d.m_C[ch] : Mul255(t.m_C[ch], d.m_C[ch]);
    }
    out[i] = Pack(r);
  }
}

using FFastCombine = void (*)(const D3DCOLOR*, const D3DCOLOR*, int, D3DCOLOR*);

template <EFastSource COLOUR>
FFastCombine FastCombineFor(EFastSource alpha) {
  switch (alpha) {
    case FAST_TEXTURE: return FastCombine<COLOUR, FAST_TEXTURE>;
    case FAST_DIFFUSE: return FastCombine<COLOUR, FAST_DIFFUSE>;
    default: return FastCombine<COLOUR, FAST_PRODUCT>;
  }
}

FFastCombine FastCombineFor(EFastSource colour, EFastSource alpha) {
  switch (colour) {
    case FAST_TEXTURE: return FastCombineFor<FAST_TEXTURE>(alpha);
    case FAST_DIFFUSE: return FastCombineFor<FAST_DIFFUSE>(alpha);
    default: return FastCombineFor<FAST_PRODUCT>(alpha);
  }
}

#endif

}  // namespace

bool SoftPrepareStages(SSoftStageSetup* setup) {
  SoftReleaseStages(setup);
  setup->m_ActiveStages = 0;
  setup->m_NeedDiffuse = false;
  setup->m_NeedSpecular = false;
  for (bool& need : setup->m_NeedCoords) need = false;

  SPrepared* p = new (setup->m_PreparedStore) SPrepared;
  bool diffuseInCurrent = true;  // some channel of current still holds the diffuse colour
  int sources = 0;
  bool ok = true;
  for (int s = 0; s < SOFT_STAGE_COUNT && ok; ++s) {
    const DWORD* state = setup->m_State[s];
    const DWORD colourOp = state[D3DTSS_COLOROP];
    if (colourOp == D3DTOP_DISABLE) break;
    SStage& st = p->m_Stage[s];
    st.m_ColourOp = colourOp;
    st.m_AlphaOp = state[D3DTSS_ALPHAOP];
    const D3DTEXTURESTAGESTATETYPE colourArgs[3] = {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2};
    const D3DTEXTURESTAGESTATETYPE alphaArgs[3] = {D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    for (int i = 0; i < 3; ++i) {
      st.m_ColourArg[i] = state[colourArgs[i]];
      st.m_AlphaArg[i] = state[alphaArgs[i]];
    }
    ok = SoftStageStateSupported(D3DTSS_COLOROP, colourOp) && SoftStageStateSupported(D3DTSS_ALPHAOP, st.m_AlphaOp) &&
         SoftStageStateSupported(D3DTSS_RESULTARG, state[D3DTSS_RESULTARG]);
    const bool alphaRead = colourOp != D3DTOP_DOTPRODUCT3;  // DOTPRODUCT3 fills alpha too
    for (int i = 0; i < 3 && ok; ++i) {
      if (OpArguments(colourOp) & (1 << i)) ok = SoftStageStateSupported(colourArgs[i], st.m_ColourArg[i]);
      if (ok && alphaRead && (OpArguments(st.m_AlphaOp) & (1 << i)))
        ok = SoftStageStateSupported(alphaArgs[i], st.m_AlphaArg[i]);
    }
    if (!ok) break;
    // The pixel code fetches all three arguments; one the operation ignores
    // was never checked, so it reads current instead of past the registers.
    for (int i = 0; i < 3; ++i) {
      if (!(OpArguments(colourOp) & (1 << i))) st.m_ColourArg[i] = D3DTA_CURRENT;
      if (!alphaRead || !(OpArguments(st.m_AlphaOp) & (1 << i))) st.m_AlphaArg[i] = D3DTA_CURRENT;
    }
    st.m_ToTemp = state[D3DTSS_RESULTARG] == D3DTA_TEMP;

    int reads = OpSources(colourOp, st.m_ColourArg);
    if (alphaRead) reads |= OpSources(st.m_AlphaOp, st.m_AlphaArg);
    sources |= reads;
    if ((reads & (1 << D3DTA_CURRENT)) && diffuseInCurrent) setup->m_NeedDiffuse = true;
    const SSoftTexture* texture = setup->m_Texture[s];
    if (texture && (reads & (1 << D3DTA_TEXTURE))) {
      ok = SamplerPrepare(*texture, state, &st.m_Sampler);
      st.m_Sampled = setup->m_NeedCoords[s] = ok;
    }
    const bool keepsAlpha = alphaRead && (st.m_AlphaOp == D3DTOP_DISABLE || st.m_AlphaOp == D3DTOP_PREMODULATE);
    if (!st.m_ToTemp && colourOp != D3DTOP_PREMODULATE && !keepsAlpha) diffuseInCurrent = false;
    p->m_Count = s + 1;
  }
  if (!ok) return false;
  setup->m_ActiveStages = p->m_Count;
  setup->m_NeedDiffuse = setup->m_NeedDiffuse || diffuseInCurrent || (sources & (1 << D3DTA_DIFFUSE));
  setup->m_NeedSpecular = (sources & (1 << D3DTA_SPECULAR)) != 0;
  if (p->m_Count == 1 && !p->m_Stage[0].m_ToTemp) FastForm(p->m_Stage[0], p);
  setup->m_Prepared = p;
  return true;
}

void SoftReleaseStages(SSoftStageSetup* setup) {
  // The form lives in its set-up's store and holds nothing to free; a
  // copy's pointer into the original's store is only dropped.
  static_assert(std::is_trivially_destructible<SPrepared>::value, "releasing frees nothing");
  setup->m_Prepared = nullptr;
}

void SoftShadeSpan(const SSoftStageSetup& setup, const SSoftSpan& span, D3DCOLOR* out) {
  const SPrepared* p = static_cast<const SPrepared*>(setup.m_Prepared);
  const int count = std::min(std::max(span.m_Count, 0), SOFT_SPAN_PIXELS);
  const D3DCOLOR* diffuse = span.m_Diffuse ? span.m_Diffuse : g_White;
  if (!p || p->m_Count == 0) {
    std::copy(diffuse, diffuse + count, out);
    return;
  }
#if defined(__SSE2__)
  if (p->m_FastColour != FAST_NONE) {
    alignas(16) D3DCOLOR texels[1][SOFT_SPAN_PIXELS];
    alignas(16) D3DCOLOR factor[SOFT_SPAN_PIXELS];
    const D3DCOLOR* tex = g_White;
    if (p->m_TextureIsFactor || p->m_DiffuseIsFactor) std::fill_n(factor, count, setup.m_TextureFactor);
    if (p->m_TextureIsFactor) {
      tex = factor;
    } else if (p->m_Stage[0].m_Sampled) {
      SampleStages(*p, span, count, false, texels);
      tex = texels[0];
    }
    if (p->m_DiffuseIsFactor) diffuse = factor;
    FastCombineFor(p->m_FastColour, p->m_FastAlpha)(tex, diffuse, count, out);
    return;
  }
#endif
  ShadeGeneral(*p, span, setup.m_TextureFactor, count, false, out);
}

void SoftShadeSpanGeneral(const SSoftStageSetup& setup, const SSoftSpan& span, D3DCOLOR* out) {
  const SPrepared* p = static_cast<const SPrepared*>(setup.m_Prepared);
  const int count = std::min(std::max(span.m_Count, 0), SOFT_SPAN_PIXELS);
  if (!p || p->m_Count == 0) {
    for (int i = 0; i < count; ++i) out[i] = span.m_Diffuse ? span.m_Diffuse[i] : 0xFFFFFFFFu;
    return;
  }
  ShadeGeneral(*p, span, setup.m_TextureFactor, count, true, out);
}

bool SoftOneStageForm(const SSoftStageSetup& setup, SSoftOneStage* form) {
  const SPrepared* p = static_cast<const SPrepared*>(setup.m_Prepared);
  if (!p || p->m_Count != 1 || p->m_FastColour == FAST_NONE) return false;
  auto source = [](EFastSource s) {
    return s == FAST_TEXTURE ? SOFT_SOURCE_TEXTURE : s == FAST_DIFFUSE ? SOFT_SOURCE_DIFFUSE : SOFT_SOURCE_PRODUCT;
  };
  form->m_Colour = source(p->m_FastColour);
  form->m_Alpha = source(p->m_FastAlpha);
  form->m_Sampler = p->m_Stage[0].m_Sampled && !p->m_TextureIsFactor ? &p->m_Stage[0].m_Sampler : nullptr;
  form->m_TextureIsFactor = p->m_TextureIsFactor;
  form->m_DiffuseIsFactor = p->m_DiffuseIsFactor;
  form->m_Factor = setup.m_TextureFactor;
  return true;
}

bool SoftStageStateSupported(D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  switch (state) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP: return SupportedOp(value);
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2: return SupportedArg(value);
    case D3DTSS_RESULTARG: return value == D3DTA_CURRENT || value == D3DTA_TEMP;
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
    case D3DTSS_ADDRESSW:
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER:
    case D3DTSS_MIPFILTER: return SamplerStateSupported(state, value);
    // Any border colour, bias, top level and anisotropy is drawn; the
    // coordinate index, transform flags and bump states are not read here.
    default: return true;
  }
}

void SoftDefaultStageStates(int stage, DWORD states[SOFT_STAGE_STATES]) {
  for (int i = 0; i < SOFT_STAGE_STATES; ++i) states[i] = 0;
  states[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
  states[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
  states[D3DTSS_COLORARG2] = D3DTA_CURRENT;
  states[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
  states[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
  states[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
  states[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
  states[D3DTSS_ADDRESSU] = states[D3DTSS_ADDRESSV] = states[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
  states[D3DTSS_MAGFILTER] = states[D3DTSS_MINFILTER] = D3DTEXF_POINT;
  states[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
  states[D3DTSS_MAXANISOTROPY] = 1;
  states[D3DTSS_COLORARG0] = states[D3DTSS_ALPHAARG0] = states[D3DTSS_RESULTARG] = D3DTA_CURRENT;
}
