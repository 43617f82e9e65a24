// The fused span loop, written once over a few vector operations and
// included by SoftFusedSpan.cpp once per instruction set: inside a namespace
// that defines VI, VF, LANES and the operations below, with FUSED_TARGET the
// target attribute every function here carries. All of it has internal
// linkage (the namespaces sit in an anonymous one) and it calls no inline
// library function, so no code built for AVX2 is shared with the rest of the
// program.
//
// The arithmetic is the general path's, step for step: coordinates clamped
// to +-2^24 (max first, so NaN reads the lower limit), texels x 256 by one
// multiply, clamped and rounded to nearest; wrap or clamp addresses;
// bilinear blends (a x (256 - w) + b x w + 128) >> 8 along u, then v; the
// product round(a x b / 255); source alpha (s x a + d x (255 - a)) / 255 to
// nearest. A clamp is left out only where it would change nothing.

FUSED_TARGET inline VI Address(VI i, VI top, bool wrap) {
  if (wrap) return IAnd(i, top);
  i = IAndNot(ISrai31(i), i);
  const VI over = ICmpGt32(i, top);
  return IOr(IAndNot(over, i), IAnd(over, top));
}

FUSED_TARGET inline VI Fix(VF u, VF scale) {
  VF t = FMul(u, scale);
  t = FMax(t, FSet1(-static_cast<float>(SAMPLER_COORD_LIMIT)));
  t = FMin(t, FSet1(static_cast<float>(SAMPLER_COORD_LIMIT)));
  return FCvt(t);
}

// (a x (256 - w) + b x w + 128) >> 8 on 16-bit lanes, by the instruction set's IBlend16.
FUSED_TARGET inline VI Blend16(VI a, VI b, VI w) { return IBlend16(a, b, w); }

FUSED_TARGET inline VI Modulate(VI t, VI d) {
  const VI zero = ISet1(0), half = ISet16(128), k257 = ISet16(257);
  const VI lo = IAdd16(IMullo16(IUnpackLo8(t, zero), IUnpackLo8(d, zero)), half);
  const VI hi = IAdd16(IMullo16(IUnpackHi8(t, zero), IUnpackHi8(d, zero)), half);
  return IPackUs16(IMulhi16(lo, k257), IMulhi16(hi, k257));
}

// The texels at x (addressed) of rows at the offsets, or of one row (at
// offset row) for all pixels when oneRow.
FUSED_TARGET inline VI Texels(const SSamplerSpanLevel& f, VI x, VI rows, bool oneRow, int row, bool down) {
  return oneRow ? IReadRow(f.m_Bits, row, x, f.m_Width, down) : IGather(f.m_Bits, IAdd32(x, rows));
}

// Bilinear samples of LANES pixels at the rows y0, y1 (offsets) with the
// weight wy. NEAR: one row pair, and the run was found to need no
// addressing and to read within one window (see NearRun).
// CLEAR_IS_ZERO: the caller draws a source of alpha 0 as the target
// whatever its colour, so where all four texels of every pixel are clear
// (the bilinear alpha is then 0 exactly) the blends are skipped and 0 is
// returned: the space around a glyph costs its reads only.
template <bool NEAR>
FUSED_TARGET inline VI Linear(const SSamplerSpanLevel& f, VI su, VI row0, VI row1, VI wy, VI topU, bool oneRow,
                              bool down, bool clearIsZero) {
  const VI low = ISet1(255), one = ISet1(1), zero = ISet1(0);
  const VI x = ISrai32(su, 8);
  VI a, b, c, d;
  if (NEAR) {
    IReadNear(f.m_Bits, ILane0(row0), ILane0(row1), x, f.m_Width, &a, &b, &c, &d);
  } else if (const VI x0 = Address(x, topU, f.m_WrapU), x1 = Address(IAdd32(x, one), topU, f.m_WrapU);
             !oneRow || !IReadSquare(f.m_Bits, ILane0(row0), ILane0(row1), x0, x1, f.m_Width, down, &a, &b, &c, &d)) {
    a = IGather(f.m_Bits, IAdd32(x0, row0));
    b = IGather(f.m_Bits, IAdd32(x1, row0));
    c = IGather(f.m_Bits, IAdd32(x0, row1));
    d = IGather(f.m_Bits, IAdd32(x1, row1));
  }
  if (clearIsZero && IAlphaAll(IOr(IOr(a, b), IOr(c, d)), 0)) return zero;
  // Each pixel's weight in its four channel lanes, for the low and high pixels of each unpack.
  const VI wx = IAnd(su, low);
  const VI wx2 = IOr(wx, ISlli32(wx, 16)), wy2 = IOr(wy, ISlli32(wy, 16));
  const VI wxLo = IUnpackLo32(wx2, wx2), wxHi = IUnpackHi32(wx2, wx2);
  const VI wyLo = IUnpackLo32(wy2, wy2), wyHi = IUnpackHi32(wy2, wy2);
  const VI topLo = Blend16(IUnpackLo8(a, zero), IUnpackLo8(b, zero), wxLo);
  const VI topHi = Blend16(IUnpackHi8(a, zero), IUnpackHi8(b, zero), wxHi);
  const VI botLo = Blend16(IUnpackLo8(c, zero), IUnpackLo8(d, zero), wxLo);
  const VI botHi = Blend16(IUnpackHi8(c, zero), IUnpackHi8(d, zero), wxHi);
  return IPackUs16(Blend16(topLo, botLo, wyLo), Blend16(topHi, botHi, wyHi));
}

// The rows one coordinate of a span reads: for point sampling the row's
// offset, for bilinear the two rows' offsets and the weight between them.
// The offsets come from IMadd16: y and the stride sit in the low halves of
// their lanes, both below 32768.
struct SRows {
  VI m_Row0, m_Row1, m_Weight;
};

FUSED_TARGET inline SRows Rows(const SSamplerSpanLevel& f, VI fv, VI topV) {
  const VI stride = ISet1(f.m_Stride);
  if (!f.m_Linear) return {IMadd16(Address(ISrai32(fv, 8), topV, f.m_WrapV), stride), ISet1(0), ISet1(0)};
  const VI sv = ISub32(fv, ISet1(128)), y = ISrai32(sv, 8);
  return {IMadd16(Address(y, topV, f.m_WrapV), stride), IMadd16(Address(IAdd32(y, ISet1(1)), topV, f.m_WrapV), stride),
          IAnd(sv, ISet1(255))};
}

// Whether a clamp to [-limit, limit] leaves every value of a + d x i for i
// in 0..count-1 as it is, times scale: the values are monotonic in i, so the
// ends decide. NaN says no.
FUSED_TARGET inline bool InsideLimits(float a, float d, int count, float scale, float limit) {
  const float ends[2] = {a, a + d * static_cast<float>(count - 1)};
  bool inside = true;
  for (float e : ends)
    inside = inside && e > -16777216.0f && e < 16777216.0f && e * scale > -limit && e * scale < limit;
  return inside;
}

// Whether a run of count pixels (rounded up to whole LANES, as the loop
// computes them) from u stepping du >= 0 reads x and x + 1 inside the row
// for every pixel, so addressing changes nothing (a clamp, or a wrap, which
// the fused code takes on power-of-two sides only), and
// LANES pixels never spread over more than LANES - 1 texels, so one window
// of LANES texels from the first pixel's x holds every texel they read.
// x grows with the pixel (u, its product and the conversion are monotonic),
// so the ends decide; the spread is bounded from du with a margin far above
// the rounding of u, kept small by the magnitude limits. This lets a
// magnifying span (the 2D code's scaled pictures and panels) skip the
// address clamps and the window test of every LANES pixels.
FUSED_TARGET inline bool NearRun(const SSamplerSpanLevel& f, float u0, float du0, int count) {
  const float scale = f.m_ScaleU, small = 4194304.0f;  // 2^22 in 1/256 texel
  const int last = (count + LANES - 1) / LANES * LANES - 1;
  const float reach = du0 * scale * static_cast<float>(last);
  if (!(du0 >= 0.0f) || f.m_Width < LANES || !(u0 * scale > -small && u0 * scale < small) || !(reach < small) ||
      !(du0 * scale * static_cast<float>(LANES - 1) + 64.0f <= 1535.0f))
    return false;
  const VF scaleU = FSet1(scale), du = FSet1(du0), bu = FSet1(u0);
  const VF first = FIndex(), end = FAdd(first, FSet1(static_cast<float>(last + 1 - LANES)));
  alignas(32) int a[LANES], b[LANES];
  IStore(a, ISrai32(ISub32(FCvt(FMul(FAdd(bu, FMul(du, first)), scaleU)), ISet1(128)), 8));
  IStore(b, ISrai32(ISub32(FCvt(FMul(FAdd(bu, FMul(du, end)), scaleU)), ISet1(128)), 8));
  return a[0] >= 0 && b[LANES - 1] + 1 <= f.m_Width - 1;
}

// What the runs of a row share.
struct SRowSetup {
  const SSamplerSpanLevel* m_Level;  // null: m_Untextured for every texel
  D3DCOLOR m_Untextured;             // opaque white, or the texture factor standing in
  ESoftStageSource m_Colour, m_Alpha;
  bool m_Product, m_Texture;
  std::uint32_t m_StoreMask;
};

// One run of at most SOFT_SPAN_PIXELS from (u, v), stepping (du, dv); one
// texture row (or pair of rows) throughout when ONE_ROW (dv is 0).
template <bool LINEAR, bool BLEND, bool ONE_ROW>
FUSED_TARGET void FusedRun(const SRowSetup& r, float u0, float v0, float du0, float dv0, int count,
                           const D3DCOLOR* diffuse, D3DCOLOR diffuseColour, std::uint32_t* dest) {
  const SSamplerSpanLevel* level = r.m_Level;
  const ESoftStageSource colour = r.m_Colour, alpha = r.m_Alpha;
  const float limit = static_cast<float>(SAMPLER_COORD_LIMIT);
  const VF lo = FSet1(-16777216.0f), hi = FSet1(16777216.0f);
  const VF bu = FSet1(u0), du = FSet1(du0), bv = FSet1(v0), dv = FSet1(dv0);
  const VF scaleU = FSet1(level ? level->m_ScaleU : 0.0f), scaleV = FSet1(level ? level->m_ScaleV : 0.0f);
  const VF step = FSet1(static_cast<float>(LANES));
  const VI topU = ISet1(level ? level->m_Width - 1 : 0), topV = ISet1(level ? level->m_Height - 1 : 0);
  const VI opaque = ISet1(level && level->m_Format == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
  const VI colourMask = ISet1(0x00FFFFFF), storeMask = ISet1(static_cast<int>(r.m_StoreMask));
  const VI untextured = ISet1(static_cast<int>(r.m_Untextured)), diffuseAll = ISet1(static_cast<int>(diffuseColour));
  // Coordinates whose clamps change nothing skip them; a run of one v reads
  // the same texture rows throughout.
  const bool freeU = level && InsideLimits(u0, du0, count, level->m_ScaleU, limit);
  const bool freeV = level && InsideLimits(v0, dv0, count, level->m_ScaleV, limit);
  const bool oneRow = ONE_ROW, down = du0 < 0.0f;
  // A blended source takes its alpha from the texture (alone or times the
  // diffuse colour, round(0 x d / 255) = 0): alpha 0 draws the target, as
  // the blend below does for a clear source. An X8R8G8B8 texture is opaque.
  const bool clearIsZero =
      BLEND && level && r.m_Texture && alpha != SOFT_SOURCE_DIFFUSE && level->m_Format == D3DFMT_A8R8G8B8;
  const bool near = LINEAR && ONE_ROW && r.m_Texture && freeU && NearRun(*level, u0, du0, count);
  SRows rows = {ISet1(0), ISet1(0), ISet1(0)};
  if (r.m_Texture && oneRow) rows = Rows(*level, Fix(FMin(FMax(bv, lo), hi), scaleV), topV);
  VF index = FIndex();
  for (int i = 0; i < count; i += LANES, index = FAdd(index, step)) {
    VI t = untextured;
    if (r.m_Texture) {
      const VF u = FAdd(bu, FMul(du, index));
      const VI fu = freeU ? FCvt(FMul(u, scaleU)) : Fix(FMin(FMax(u, lo), hi), scaleU);
      if (!oneRow) {
        const VF v = FAdd(bv, FMul(dv, index));
        rows = Rows(*level, freeV ? FCvt(FMul(v, scaleV)) : Fix(FMin(FMax(v, lo), hi), scaleV), topV);
      }
      if (LINEAR && near)
        t = Linear<true>(*level, ISub32(fu, ISet1(128)), rows.m_Row0, rows.m_Row1, rows.m_Weight, topU, oneRow, down,
                         clearIsZero);
      else if (LINEAR)
        t = Linear<false>(*level, ISub32(fu, ISet1(128)), rows.m_Row0, rows.m_Row1, rows.m_Weight, topU, oneRow, down,
                          clearIsZero);
      else
        t = Texels(*level, Address(ISrai32(fu, 8), topU, level->m_WrapU), rows.m_Row0, oneRow, ILane0(rows.m_Row0),
                   down);
      t = IOr(t, opaque);
    }
    const VI d = diffuse ? ILoad(diffuse + i) : diffuseAll;
    const VI p = r.m_Product ? Modulate(t, d) : t;
    const VI c = colour == SOFT_SOURCE_TEXTURE ? t : colour == SOFT_SOURCE_DIFFUSE ? d : p;
    const VI a = alpha == SOFT_SOURCE_TEXTURE ? t : alpha == SOFT_SOURCE_DIFFUSE ? d : p;
    const VI s = colour == alpha ? c : IOr(IAnd(c, colourMask), IAndNot(colourMask, a));
    const int left = count - i;
    // The blend of an opaque source is the source, of a clear one the
    // target, exactly (255 x c / 255 rounds to c): opaque pixels need not
    // read the target, clear ones no arithmetic.
    const bool opaque = BLEND && IAlphaAll(s, static_cast<int>(0xFF000000u));
    const bool clear = BLEND && !opaque && IAlphaAll(s, 0);
    if (left >= LANES) {
      std::uint32_t* at = dest + i;
      IStore(at, IAnd(!BLEND || opaque ? s : clear ? ILoad(at) : IBlendSrcAlpha(s, ILoad(at)), storeMask));
    } else {
      // The last pixels through the same arithmetic, the target read and
      // written only where the span lies.
      std::uint32_t row[LANES] = {};
      __builtin_memcpy(row, dest + i, static_cast<std::size_t>(left) * 4);
      IStore(row, IAnd(!BLEND || opaque ? s : clear ? ILoad(row) : IBlendSrcAlpha(s, ILoad(row)), storeMask));
      __builtin_memcpy(dest + i, row, static_cast<std::size_t>(left) * 4);
    }
  }
}

// Rows ahead of the one drawn whose target pixels are asked for: small
// primitives far apart in a large target wait on memory row by row.
constexpr int FUSED_PREFETCH_ROWS = 16;

FUSED_TARGET inline void PrefetchRow(const SSoftFusedSpan& span, std::uint32_t* dest, int row) {
  const char* at = reinterpret_cast<const char*>(dest) + static_cast<std::ptrdiff_t>(row) * span.m_Pitch;
  const int bytes = span.m_Count * 4 < 256 ? span.m_Count * 4 : 256;
  for (int b = 0; b < bytes; b += 64) _mm_prefetch(at + b, _MM_HINT_T0);
}

// The rows in runs of SOFT_SPAN_PIXELS, each starting from its planes'
// values as the rasterizer computes them.
template <bool LINEAR, bool BLEND>
FUSED_TARGET void FusedRowsOf(const SRowSetup& r, const SSoftFusedSpan& span, std::uint32_t* dest) {
  const SSoftFusedPlane &pu = span.m_U, &pv = span.m_V;
  if (span.m_Rows > 1)
    for (int k = 1; k < FUSED_PREFETCH_ROWS && k < span.m_Rows; ++k) PrefetchRow(span, dest, k);
  for (int k = 0; k < span.m_Rows; ++k) {
    if (k + FUSED_PREFETCH_ROWS < span.m_Rows) PrefetchRow(span, dest, k + FUSED_PREFETCH_ROWS);
    std::uint32_t* row =
        reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(dest) + static_cast<std::ptrdiff_t>(k) * span.m_Pitch);
    const float y = span.m_Y + static_cast<float>(k);
    for (int at = 0; at < span.m_Count; at += SOFT_SPAN_PIXELS) {
      const int n = span.m_Count - at < SOFT_SPAN_PIXELS ? span.m_Count - at : SOFT_SPAN_PIXELS;
      const float fx = static_cast<float>(span.m_X + at);
      const float u = pu.m_C + pu.m_Dx * fx + pu.m_Dy * y, v = pv.m_C + pv.m_Dx * fx + pv.m_Dy * y;
      const D3DCOLOR* diffuse = span.m_Diffuse ? span.m_Diffuse + at : nullptr;
      if (pv.m_Dx == 0.0f)
        FusedRun<LINEAR, BLEND, true>(r, u, v, pu.m_Dx, pv.m_Dx, n, diffuse, span.m_DiffuseColour, row + at);
      else FusedRun<LINEAR, BLEND, false>(r, u, v, pu.m_Dx, pv.m_Dx, n, diffuse, span.m_DiffuseColour, row + at);
    }
  }
}

FUSED_TARGET void FusedRows(const SSoftFusedDraw& draw, const SSamplerSpanLevel* level, const SSoftFusedSpan& span,
                            std::uint32_t* dest) {
  ESoftStageSource colour = draw.m_Form.m_Colour, alpha = draw.m_Form.m_Alpha;
  // A product with opaque white is the texture input itself.
  if (!span.m_Diffuse && span.m_DiffuseColour == 0xFFFFFFFFu) {
    if (colour == SOFT_SOURCE_PRODUCT) colour = SOFT_SOURCE_TEXTURE;
    if (alpha == SOFT_SOURCE_PRODUCT) alpha = SOFT_SOURCE_TEXTURE;
  }
  const bool product = colour == SOFT_SOURCE_PRODUCT || alpha == SOFT_SOURCE_PRODUCT;
  const bool texture = level && (colour != SOFT_SOURCE_DIFFUSE || alpha != SOFT_SOURCE_DIFFUSE);
  const D3DCOLOR untextured = draw.m_Form.m_TextureIsFactor ? draw.m_Form.m_Factor : 0xFFFFFFFFu;
  const SRowSetup r = {level, untextured, colour, alpha, product, texture, draw.m_StoreMask};
  const bool linear = level && level->m_Linear;
  if (draw.m_Blend) {
    if (linear) FusedRowsOf<true, true>(r, span, dest);
    else FusedRowsOf<false, true>(r, span, dest);
  } else {
    if (linear) FusedRowsOf<true, false>(r, span, dest);
    else FusedRowsOf<false, false>(r, span, dest);
  }
}
