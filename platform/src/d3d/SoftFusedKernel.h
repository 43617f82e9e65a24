// The fused span loop, written once over a few vector operations and
// included by SoftFusedSpan.cpp once per instruction set: inside a namespace
// that defines VI, VF, LANES and the operations below, with FUSED_TARGET the
// target attribute every function here carries. Nothing here is a template
// or calls an inline library function, so no code built for AVX2 can be
// shared with the rest of the program.
//
// The arithmetic is the general path's, step for step: coordinates clamped
// to +-2^24 (max first, so NaN reads the lower limit), texels x 256 by one
// multiply, clamped and rounded to nearest; wrap or clamp addresses;
// bilinear blends (a x (256 - w) + b x w + 128) >> 8 along u, then v; the
// product round(a x b / 255); source alpha (s x a + d x (255 - a)) / 255 to
// nearest.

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

FUSED_TARGET inline VI Blend16(VI a, VI b, VI w) {
  const VI inverse = ISub16(ISet16(256), w);
  const VI sum = IAdd16(IMullo16(a, inverse), IMullo16(b, w));
  return ISrli16(IAdd16(sum, ISet16(128)), 8);
}

FUSED_TARGET inline VI Modulate(VI t, VI d) {
  const VI zero = ISet1(0), half = ISet16(128), k257 = ISet16(257);
  const VI lo = IAdd16(IMullo16(IUnpackLo8(t, zero), IUnpackLo8(d, zero)), half);
  const VI hi = IAdd16(IMullo16(IUnpackHi8(t, zero), IUnpackHi8(d, zero)), half);
  return IPackUs16(IMulhi16(lo, k257), IMulhi16(hi, k257));
}

FUSED_TARGET inline VI BlendHalf(VI s16, VI d16) {
  const VI a = IAlpha16(s16);
  VI t = IAdd16(IMullo16(s16, a), IMullo16(d16, ISub16(ISet16(255), a)));
  t = IAdd16(t, ISet16(128));
  return ISrli16(IAdd16(t, ISrli16(t, 8)), 8);
}

FUSED_TARGET inline VI BlendSrcAlpha(VI s, VI d) {
  const VI zero = ISet1(0);
  return IPackUs16(BlendHalf(IUnpackLo8(s, zero), IUnpackLo8(d, zero)),
                   BlendHalf(IUnpackHi8(s, zero), IUnpackHi8(d, zero)));
}

FUSED_TARGET inline VI Offsets(VI x, VI y, VI stride) { return IMadd16(IOr(x, ISlli32(y, 16)), stride); }

// Bilinear samples of LANES pixels.
FUSED_TARGET inline VI Linear(const SSamplerSpanLevel& f, VF u, VF v, VI topU, VI topV, VI stride) {
  const VI half = ISet1(128), low = ISet1(255), one = ISet1(1), zero = ISet1(0);
  const VI su = ISub32(Fix(u, FSet1(f.m_ScaleU)), half), sv = ISub32(Fix(v, FSet1(f.m_ScaleV)), half);
  const VI x = ISrai32(su, 8), y = ISrai32(sv, 8);
  const VI x0 = Address(x, topU, f.m_WrapU), x1 = Address(IAdd32(x, one), topU, f.m_WrapU);
  const VI y0 = Address(y, topV, f.m_WrapV), y1 = Address(IAdd32(y, one), topV, f.m_WrapV);
  const VI a = IGather(f.m_Bits, Offsets(x0, y0, stride)), b = IGather(f.m_Bits, Offsets(x1, y0, stride));
  const VI c = IGather(f.m_Bits, Offsets(x0, y1, stride)), d = IGather(f.m_Bits, Offsets(x1, y1, stride));
  // Each pixel's weight in its four channel lanes, for the low and high pixels of each unpack.
  const VI wx = IAnd(su, low), wy = IAnd(sv, low);
  const VI wx2 = IOr(wx, ISlli32(wx, 16)), wy2 = IOr(wy, ISlli32(wy, 16));
  const VI wxLo = IUnpackLo32(wx2, wx2), wxHi = IUnpackHi32(wx2, wx2);
  const VI wyLo = IUnpackLo32(wy2, wy2), wyHi = IUnpackHi32(wy2, wy2);
  const VI topLo = Blend16(IUnpackLo8(a, zero), IUnpackLo8(b, zero), wxLo);
  const VI topHi = Blend16(IUnpackHi8(a, zero), IUnpackHi8(b, zero), wxHi);
  const VI botLo = Blend16(IUnpackLo8(c, zero), IUnpackLo8(d, zero), wxLo);
  const VI botHi = Blend16(IUnpackHi8(c, zero), IUnpackHi8(d, zero), wxHi);
  return IPackUs16(Blend16(topLo, botLo, wyLo), Blend16(topHi, botHi, wyHi));
}

// The span; level null reads opaque white.
FUSED_TARGET void FusedSpan(const SSoftFusedDraw& draw, const SSamplerSpanLevel* level, const SSoftFusedSpan& span,
                            std::uint32_t* dest) {
  const int count = span.m_Count;
  ESoftStageSource colour = draw.m_Form.m_Colour, alpha = draw.m_Form.m_Alpha;
  // A product with opaque white is the texture itself.
  if (!span.m_Diffuse && span.m_DiffuseColour == 0xFFFFFFFFu) {
    if (colour == SOFT_SOURCE_PRODUCT) colour = SOFT_SOURCE_TEXTURE;
    if (alpha == SOFT_SOURCE_PRODUCT) alpha = SOFT_SOURCE_TEXTURE;
  }
  const bool product = colour == SOFT_SOURCE_PRODUCT || alpha == SOFT_SOURCE_PRODUCT;
  const bool texture = level && (colour != SOFT_SOURCE_DIFFUSE || alpha != SOFT_SOURCE_DIFFUSE);
  const VF lo = FSet1(-16777216.0f), hi = FSet1(16777216.0f);
  const VF bu = FSet1(span.m_U), du = FSet1(span.m_Du), bv = FSet1(span.m_V), dv = FSet1(span.m_Dv);
  const VF step = FSet1(static_cast<float>(LANES));
  const VI topU = ISet1(level ? level->m_Width - 1 : 0), topV = ISet1(level ? level->m_Height - 1 : 0);
  const VI stride = ISet1(1 | ((level ? level->m_Stride : 0) << 16));
  const VI opaque = ISet1(level && level->m_Format == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
  const VI colourMask = ISet1(0x00FFFFFF), storeMask = ISet1(static_cast<int>(draw.m_StoreMask));
  const VI white = ISet1(-1), diffuseColour = ISet1(static_cast<int>(span.m_DiffuseColour));
  VF index = FIndex();
  for (int i = 0; i < count; i += LANES, index = FAdd(index, step)) {
    VI t = white;
    if (texture) {
      const VF u = FMin(FMax(FAdd(bu, FMul(du, index)), lo), hi);
      const VF v = FMin(FMax(FAdd(bv, FMul(dv, index)), lo), hi);
      if (level->m_Linear) {
        t = Linear(*level, u, v, topU, topV, stride);
      } else {
        const VI x = Address(ISrai32(Fix(u, FSet1(level->m_ScaleU)), 8), topU, level->m_WrapU);
        const VI y = Address(ISrai32(Fix(v, FSet1(level->m_ScaleV)), 8), topV, level->m_WrapV);
        t = IGather(level->m_Bits, Offsets(x, y, stride));
      }
      t = IOr(t, opaque);
    }
    const VI d = span.m_Diffuse ? ILoad(span.m_Diffuse + i) : diffuseColour;
    const VI p = product ? Modulate(t, d) : t;
    const VI c = colour == SOFT_SOURCE_TEXTURE ? t : colour == SOFT_SOURCE_DIFFUSE ? d : p;
    const VI a = alpha == SOFT_SOURCE_TEXTURE ? t : alpha == SOFT_SOURCE_DIFFUSE ? d : p;
    const VI s = colour == alpha ? c : IOr(IAnd(c, colourMask), IAndNot(colourMask, a));
    const int left = count - i;
    if (left >= LANES) {
      std::uint32_t* at = dest + i;
      IStore(at, IAnd(draw.m_Blend ? BlendSrcAlpha(s, ILoad(at)) : s, storeMask));
    } else {
      // The last pixels through the same arithmetic, the target read and
      // written only where the span lies.
      std::uint32_t row[LANES] = {};
      __builtin_memcpy(row, dest + i, static_cast<std::size_t>(left) * 4);
      IStore(row, IAnd(draw.m_Blend ? BlendSrcAlpha(s, ILoad(row)) : s, storeMask));
      __builtin_memcpy(dest + i, row, static_cast<std::size_t>(left) * 4);
    }
  }
}
