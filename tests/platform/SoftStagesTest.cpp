/*
 * Checks the texture-stage shader by running the same spans through SoftShadeSpan and
 * SoftShadeSpanGeneral and requiring equal colours. A test fills an SSoftStageSetup with states,
 * textures and a factor, has SoftPrepareStages turn it into a prepared form, shades, and releases
 * the form at the end. States changed after a preparation need a new one, which Shade does at each
 * call for the one-pixel cases. Those cases also compare with colours worked out by hand, while
 * the span cases use random data from fixed seeds. The rest cover which inputs a set-up needs,
 * which states are refused, and who owns the prepared form.
 */
#include "SoftStages.h"

#include <gtest/gtest.h>

#include "SoftStageFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

// The inputs of every one-pixel case: texture T, diffuse D, factor F, specular S.
constexpr D3DCOLOR TEX = 0x80C04020;   // a 128, r 192, g 64, b 32
constexpr D3DCOLOR DIF = 0x40FF8000;   // a 64, r 255, g 128, b 0
constexpr D3DCOLOR FAC = 0xC0102030;   // a 192, r 16, g 32, b 48
constexpr D3DCOLOR SPECULAR = 0x00080808;

// One pixel through the stages, by both the span code and the general code,
// which must agree.
class CStagePixel : public ::testing::Test {
 protected:
  // Fills all the textures with TEX but binds none, so a stage reads its texture only after Bind;
  // without it the stage sees opaque white.
  CStagePixel() {
    SetDefaultStageStates(&m_Setup);
    m_Setup.m_TextureFactor = FAC;
    for (CTestTexture& t : m_Textures) t.Fill(0, TEX);
  }
  // The body runs before the members are destroyed, so the prepared form goes while the textures
  // it was made from still exist.
  ~CStagePixel() override { SoftReleaseStages(&m_Setup); }

  // Sets these six states and leaves the others alone. The ARG0 arguments, RESULTARG, filters and
  // address modes keep what the defaults or an earlier step of the same test put there, so a test
  // that needs other values writes them into m_State itself.
  void Stage(int s, DWORD colourOp, DWORD arg1, DWORD arg2, DWORD alphaOp, DWORD alpha1, DWORD alpha2) {
    DWORD* t = m_Setup.m_State[s];
    t[D3DTSS_COLOROP] = colourOp;
    t[D3DTSS_COLORARG1] = arg1;
    t[D3DTSS_COLORARG2] = arg2;
    t[D3DTSS_ALPHAOP] = alphaOp;
    t[D3DTSS_ALPHAARG1] = alpha1;
    t[D3DTSS_ALPHAARG2] = alpha2;
  }
  void Bind(int s) { m_Setup.m_Texture[s] = m_Textures[s].Get(); }

  // Prepares m_Setup afresh, so a test may change states or textures between calls, and the m_Need
  // flags and m_ActiveStages it checks afterwards belong to the latest states. The colour returned
  // is the general code's; a differing span code fails here and not in the caller's comparison.
  D3DCOLOR Shade() {
    EXPECT_TRUE(SoftPrepareStages(&m_Setup));
    const D3DCOLOR diffuse = DIF, specular = SPECULAR;
    // The centre of the single texel of a 1 x 1 texture, shared by all stages.
    const float u = 0.5f, v = 0.5f;
    SSoftSpan span;
    span.m_Count = 1;
    span.m_Diffuse = &diffuse;
    span.m_Specular = &specular;
    for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
      span.m_U[s] = &u;
      span.m_V[s] = &v;
    }
    D3DCOLOR fast = 0, general = 0;
    SoftShadeSpan(m_Setup, span, &fast);
    SoftShadeSpanGeneral(m_Setup, span, &general);
    EXPECT_EQ(fast, general);
    return general;
  }

  // Holds pointers into m_Textures after Bind, so the textures must stay where they are for the
  // life of the fixture.
  SSoftStageSetup m_Setup;
  CTestTexture m_Textures[SOFT_STAGE_COUNT] = {{D3DFMT_A8R8G8B8, 1, 1},
                                               {D3DFMT_A8R8G8B8, 1, 1},
                                               {D3DFMT_A8R8G8B8, 1, 1},
                                               {D3DFMT_A8R8G8B8, 1, 1}};
};

// One operation on stage 0 with its three arguments, which the colour and alpha sides share. Zero
// can mark "same as colour" in m_AlphaOp because it is no valid operation: SoftStageStateSupported
// refuses it.
struct SOpCase {
  DWORD m_Op;
  DWORD m_Arg1, m_Arg2, m_Arg0;
  DWORD m_AlphaOp;  // 0: the colour operation, on the same arguments
  D3DCOLOR m_Expected;
};

// Each value worked out by hand from T, D, F, S above (products rounded to
// nearest, 128 as one half for the signed sums).
TEST_F(CStagePixel, EachOperationOnOnePixel) {
  const DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, F = D3DTA_TFACTOR, S = D3DTA_SPECULAR, C = D3DTA_CURRENT;
  // MODULATE, for instance: alpha 128 x 64 / 255 = 32.1 (0x20), red 192 x 255 / 255 = 192 (0xC0),
  // green 64 x 128 / 255 = 32.1 (0x20), blue 0. LERP weighs by the third argument, here F: alpha
  // (192 x 128 + 63 x 64) / 255 = 112.2, which is 0x70. MULTIPLYADD adds the product to that
  // argument: alpha 192 + 32 = 224, which is 0xE0.
  const SOpCase cases[] = {
      {D3DTOP_SELECTARG1, T, D, C, 0, 0x80C04020},
      {D3DTOP_SELECTARG2, T, D, C, 0, 0x40FF8000},
      {D3DTOP_MODULATE, T, D, C, 0, 0x20C02000},
      {D3DTOP_MODULATE2X, T, D, C, 0, 0x40FF4000},
      {D3DTOP_MODULATE4X, T, D, C, 0, 0x80FF8000},
      {D3DTOP_ADD, T, D, C, 0, 0xC0FFC020},
      {D3DTOP_ADDSIGNED, T, D, C, 0, 0x40FF4000},
      {D3DTOP_ADDSIGNED2X, T, D, C, 0, 0x80FF8000},
      {D3DTOP_SUBTRACT, T, D, C, 0, 0x40000020},
      {D3DTOP_ADDSMOOTH, T, D, C, 0, 0xA0FFA020},
      {D3DTOP_BLENDDIFFUSEALPHA, T, D, C, 0, 0x50EF7008},
      {D3DTOP_BLENDTEXTUREALPHA, T, D, C, 0, 0x60DF6010},
      {D3DTOP_BLENDFACTORALPHA, T, D, C, 0, 0x70D05018},
      {D3DTOP_BLENDTEXTUREALPHAPM, T, D, C, 0, 0xA0FF8020},
      {D3DTOP_BLENDCURRENTALPHA, T, D, C, 0, 0x50EF7008},  // current is diffuse on stage 0
      {D3DTOP_PREMODULATE, T, D, C, 0, 0x40FF8000},        // alone it leaves current (diffuse)
      {D3DTOP_MODULATEALPHA_ADDCOLOR, T, D, C, 0, 0xA0FF8020},
      {D3DTOP_MODULATECOLOR_ADDALPHA, T, D, C, 0, 0xA0FFA080},
      {D3DTOP_MODULATEINVALPHA_ADDCOLOR, T, D, C, 0, 0xA0FF8020},
      {D3DTOP_MODULATEINVCOLOR_ADDALPHA, T, D, C, 0, 0xA0BFE080},
      // T and F as signed vectors: (129, -127, -191) . (-223, -191, -159) / 255 = 101.4,
      // in every channel whatever the alpha operation says.
      {D3DTOP_DOTPRODUCT3, T, F, C, D3DTOP_SELECTARG1, 0x65656565},
      {D3DTOP_MULTIPLYADD, T, D, F, 0, 0xE0D04030},
      {D3DTOP_LERP, T, D, F, 0, 0x70FB7806},
      // Modifiers.
      {D3DTOP_SELECTARG1, T | D3DTA_COMPLEMENT, D, C, 0, 0x7F3FBFDF},
      {D3DTOP_SELECTARG1, T | D3DTA_ALPHAREPLICATE, D, C, 0, 0x80808080},
      {D3DTOP_SELECTARG1, T | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT, D, C, 0, 0x7F7F7F7F},
      {D3DTOP_SELECTARG2, T, D3DTA_CURRENT | D3DTA_COMPLEMENT, C, 0, 0xBF007FFF},
      {D3DTOP_SELECTARG1, S, D, C, 0, 0x00080808},
      {D3DTOP_SELECTARG1, F, D, C, 0, 0xC0102030},
      {D3DTOP_SELECTARG1, D3DTA_TEMP, D, C, 0, 0x00000000},  // TEMP starts at 0
      // ALPHAOP DISABLE under an enabled colour operation keeps the current (diffuse) alpha.
      {D3DTOP_MODULATE, T, D, C, D3DTOP_DISABLE, 0x40C02000},
      {D3DTOP_MODULATE, T, D, C, D3DTOP_SELECTARG1, 0x80C02000},
      {D3DTOP_SELECTARG1, T, D, C, D3DTOP_SELECTARG2, 0x40C04020},
  };
  Bind(0);
  for (const SOpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.m_Op << " args " << c.m_Arg1 << ", " << c.m_Arg2 << ", "
                                    << c.m_Arg0);
    Stage(0, c.m_Op, c.m_Arg1, c.m_Arg2, c.m_AlphaOp ? c.m_AlphaOp : c.m_Op, c.m_Arg1, c.m_Arg2);
    // Stage does not write the third arguments, so they are set here for each case; otherwise
    // MULTIPLYADD and LERP would work on a value left from the case before.
    m_Setup.m_State[0][D3DTSS_COLORARG0] = m_Setup.m_State[0][D3DTSS_ALPHAARG0] = c.m_Arg0;
    EXPECT_EQ(Shade(), c.m_Expected);
  }
}

// A stage 0 set-up with separate colour and alpha operations, the answer SoftOneStageForm must
// give for it, and the colour it makes of T, D and F.
struct SFactorCase {
  DWORD m_ColourOp, m_Colour1, m_Colour2;
  DWORD m_AlphaOp, m_Alpha1, m_Alpha2;
  bool m_SpanForm;  // served by the one-stage span code
  D3DCOLOR m_Expected;
};

// The stages the engine's constant colours make, the texture factor as a
// colour or alpha argument: the span code takes those reading at most two
// of texture, diffuse and factor, and gives what the general code gives,
// on one pixel (worked from T, D, F above) and on a long span of varied
// texels and diffuse colours.
TEST_F(CStagePixel, TextureFactorStagesOnTheSpanCode) {
  const DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, F = D3DTA_TFACTOR, C = D3DTA_CURRENT;
  const DWORD MOD = D3DTOP_MODULATE, SEL1 = D3DTOP_SELECTARG1, SEL2 = D3DTOP_SELECTARG2;
  const SFactorCase cases[] = {
      {MOD, T, F, MOD, T, F, true, 0x600C0806},  // 128 x 192 / 255 = 96.4, 192 x 16 / 255 = 12.0, ...
      {MOD, F, T, SEL1, T, F, true, 0x800C0806},
      {SEL1, F, T, SEL1, T, F, true, 0x80102030},
      {SEL2, T, F, MOD, F, T, true, 0x60102030},
      {MOD, F, D, SEL1, D, F, true, 0x40101000},   // no texture read: 32 x 128 / 255 = 16.1
      {MOD, D, F, MOD, D, F, true, 0x30101000},    // 64 x 192 / 255 = 48.2
      {SEL1, C, F, SEL2, D, F, true, 0xC0FF8000},
      {SEL1, F, T, D3DTOP_DISABLE, T, F, true, 0x40102030},  // alpha stays the diffuse one
      {MOD, T, C, SEL1, F, T, false, 0xC0C02000},  // texture, diffuse and factor: the general code
      {MOD, F, F, SEL1, T, F, false, 0x80010409},  // the factor squared: 48 x 48 / 255 = 9.0
      {D3DTOP_ADD, T, F, SEL1, T, F, false, 0x80D06050},
  };
  Bind(0);
  CTestTexture wide(D3DFMT_A8R8G8B8, SOFT_SPAN_PIXELS, 1);
  // A fixed seed gives the same texels and diffuse colours on each run, so a failure can be
  // repeated.
  std::mt19937 rng(8);
  std::vector<D3DCOLOR> diffuse(SOFT_SPAN_PIXELS);
  std::vector<float> u(SOFT_SPAN_PIXELS), v(SOFT_SPAN_PIXELS, 0.5f);
  for (int i = 0; i < SOFT_SPAN_PIXELS; ++i) {
    wide.Set(0, i, 0, rng());
    diffuse[i] = rng();
    // Pixel i samples the centre of texel i, since the texture is exactly one span wide. The step
    // of 1 / SOFT_SPAN_PIXELS set as m_DuDx below is therefore one texel per pixel.
    u[i] = (static_cast<float>(i) + 0.5f) / SOFT_SPAN_PIXELS;
  }
  for (const SFactorCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour " << c.m_ColourOp << " " << c.m_Colour1 << " " << c.m_Colour2
                                    << " alpha " << c.m_AlphaOp << " " << c.m_Alpha1 << " " << c.m_Alpha2);
    // The case before left the wide texture bound; the expected colour holds only for the 1 x 1
    // texture filled with TEX.
    m_Setup.m_Texture[0] = m_Textures[0].Get();
    Stage(0, c.m_ColourOp, c.m_Colour1, c.m_Colour2, c.m_AlphaOp, c.m_Alpha1, c.m_Alpha2);
    EXPECT_EQ(Shade(), c.m_Expected);
    SSoftOneStage form;
    EXPECT_EQ(SoftOneStageForm(m_Setup, &form), c.m_SpanForm);

    // The long span reuses the states of this case with another texture, which takes a new
    // preparation before shading.
    m_Setup.m_Texture[0] = wide.Get();
    ASSERT_TRUE(SoftPrepareStages(&m_Setup));
    // With 7 pixels the rest of both result vectors stays 0. They are compared whole, so a write
    // past the span's end by one of the two paths shows as a difference.
    for (int count : {SOFT_SPAN_PIXELS, 7}) {
      SSoftSpan span;
      span.m_Count = count;
      span.m_Diffuse = diffuse.data();
      span.m_U[0] = u.data();
      span.m_V[0] = v.data();
      span.m_DuDx[0] = 1.0f / SOFT_SPAN_PIXELS;
      std::vector<D3DCOLOR> fast(SOFT_SPAN_PIXELS), general(SOFT_SPAN_PIXELS);
      SoftShadeSpan(m_Setup, span, fast.data());
      SoftShadeSpanGeneral(m_Setup, span, general.data());
      EXPECT_EQ(fast, general) << count << " pixels";
    }
  }
}

// Goes through all 256 x 256 pairs of channel values and compares both paths with the rounded
// quotient. The set-up is prepared once, since between spans only the contents of the coordinate
// and diffuse arrays change.
TEST(SoftStagesTest, ModulateRoundsEveryProductToNearest) {
  // Texel x holds x in every channel; each span pairs 64 texels with one diffuse value.
  CTestTexture texture(D3DFMT_A8R8G8B8, 256, 1);
  // The multiplication copies x into all four bytes; x stays below 256, so no byte carries into
  // the next. For x = 18 (0x12) the texel is 0x12121212.
  for (int x = 0; x < 256; ++x) texture.Set(0, x, 0, 0x01010101u * static_cast<DWORD>(x));
  SSoftStageSetup setup;
  SetDefaultStageStates(&setup);
  setup.m_Texture[0] = texture.Get();
  // The colour side already multiplies by default. Pointing both second arguments at the diffuse
  // colour and making alpha multiply too gives all four channels the same product, so one expected
  // byte serves for the whole pixel.
  setup.m_State[0][D3DTSS_COLORARG2] = setup.m_State[0][D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
  setup.m_State[0][D3DTSS_ALPHAOP] = D3DTOP_MODULATE;
  ASSERT_TRUE(SoftPrepareStages(&setup));
  float u[SOFT_SPAN_PIXELS], v[SOFT_SPAN_PIXELS];
  D3DCOLOR diffuse[SOFT_SPAN_PIXELS], fast[SOFT_SPAN_PIXELS], general[SOFT_SPAN_PIXELS];
  SSoftSpan span;
  span.m_Count = SOFT_SPAN_PIXELS;
  span.m_Diffuse = diffuse;
  span.m_U[0] = u;
  span.m_V[0] = v;
  int wrong = 0;
  for (int b = 0; b < 256; ++b) {
    // SOFT_SPAN_PIXELS must divide 256, or the last span would run past texel 255 and the expected
    // product past one byte.
    for (int first = 0; first < 256; first += SOFT_SPAN_PIXELS) {
      for (int i = 0; i < SOFT_SPAN_PIXELS; ++i) {
        u[i] = (static_cast<float>(first + i) + 0.5f) / 256.0f;
        v[i] = 0.5f;
        diffuse[i] = 0x01010101u * static_cast<DWORD>(b);
      }
      SoftShadeSpan(setup, span, fast);
      SoftShadeSpanGeneral(setup, span, general);
      for (int i = 0; i < SOFT_SPAN_PIXELS; ++i) {
        // 1 x 127 / 255 = 0.498 gives 0 and 1 x 128 / 255 = 0.502 gives 1. An exact half cannot
        // occur: twice the product is even, while an odd multiple of 255 is odd. The way lround
        // breaks ties therefore plays no part.
        const DWORD expected = static_cast<DWORD>(std::lround((first + i) * b / 255.0));
        // Adds 1 for each bad pixel, so an error in the rounding gives one failure with a count
        // instead of thousands of messages.
        wrong += fast[i] != 0x01010101u * expected || general[i] != fast[i];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  SoftReleaseStages(&setup);
}

// Each channel c stands for 2c - 255, so 0x00FF8080 is (255, 1, 1). Its product with itself is
// 65027, and 65027 / 255 = 255.008 gives 255. That goes into alpha as well, although the texel's
// alpha is 0 and the alpha operation selects it.
TEST_F(CStagePixel, DotProductOfEqualNormalsIsOne) {
  m_Textures[0].Fill(0, 0x00FF8080);  // (1, 0, 0) as a normal map stores it
  Bind(0);
  m_Setup.m_TextureFactor = 0x00FF8080;
  Stage(0, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  EXPECT_EQ(Shade(), 0xFFFFFFFFu);
  // Opposite normals: the negative sum saturates at 0.
  m_Setup.m_TextureFactor = 0x00000080;
  // The factor is now (-255, -255, 1), so the sum is -65025 - 255 + 1 = -65279 and is clamped to
  // 0.
  EXPECT_EQ(Shade(), 0x00000000u);
}

TEST_F(CStagePixel, AStageWithoutTextureReadsOpaqueWhite) {
  Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  EXPECT_EQ(Shade(), DIF);
  // The stage names the texture as an argument, but with none bound there is nothing to sample and
  // its coordinates are not asked for.
  EXPECT_FALSE(m_Setup.m_NeedCoords[0]);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  EXPECT_EQ(Shade(), 0xFFFFFFFFu);
  EXPECT_FALSE(m_Setup.m_NeedDiffuse);
}

TEST_F(CStagePixel, CascadeEndsAtTheFirstDisabledStage) {
  Bind(0);
  Bind(2);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  // COLOROP alone ends the cascade: the alpha operation here is enabled and still has no effect.
  // Had stage 2 run, the result would be the factor and not TEX.
  Stage(1, D3DTOP_DISABLE, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
  Stage(2, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
  EXPECT_EQ(Shade(), TEX);
  EXPECT_EQ(m_Setup.m_ActiveStages, 1);
  EXPECT_TRUE(m_Setup.m_NeedCoords[0]);
  EXPECT_FALSE(m_Setup.m_NeedCoords[2]);

  // With the first stage disabled the diffuse colour comes out as it is.
  m_Setup.m_State[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
  EXPECT_EQ(Shade(), DIF);
  EXPECT_EQ(m_Setup.m_ActiveStages, 0);
  EXPECT_TRUE(m_Setup.m_NeedDiffuse);
}

TEST_F(CStagePixel, LaterStagesReadTheCurrentColour) {
  Bind(0);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  Stage(1, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR);
  EXPECT_EQ(Shade(), 0xFFD06050u);  // T + F, alpha 128 + 192 saturated
  EXPECT_FALSE(m_Setup.m_NeedDiffuse);
  // ALPHAOP DISABLE on the second stage passes the first stage's alpha on.
  Stage(1, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TFACTOR, D3DTA_DIFFUSE);
  // The colour is the factor's, while alpha is the 128 that stage 0 took from the texture, not the
  // factor's 192.
  EXPECT_EQ(Shade(), 0x80102030u);
  // BLENDCURRENTALPHA there takes that alpha (128) too: F x 128 + T x 127.
  Stage(1, D3DTOP_BLENDCURRENTALPHA, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TFACTOR, D3DTA_DIFFUSE);
  // Red, for instance, is (16 x 128 + 192 x 127) / 255 = 103.7, which gives 0x68.
  EXPECT_EQ(Shade(), 0x80683028u);
}

// Arguments an operation does not read are never checked; whatever they hold
// (here a selector past the six registers) changes nothing.
TEST_F(CStagePixel, ArgumentsAnOperationIgnoresAreNeverRead) {
  Bind(0);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0x0F, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0x0E);
  m_Setup.m_State[0][D3DTSS_COLORARG0] = m_Setup.m_State[0][D3DTSS_ALPHAARG0] = 0x0D;
  EXPECT_EQ(Shade(), TEX);
  // The dot product fills alpha too, so the alpha operation is not carried out and its bad
  // selector 0x0F is not looked at, though SELECTARG1 would otherwise read it.
  Stage(0, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, 0x0F, 0x0F);
  EXPECT_EQ(Shade(), 0x65656565u);
}

TEST_F(CStagePixel, ResultIntoTempLeavesCurrent) {
  Bind(0);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  // Stage leaves RESULTARG alone, so stage 0 goes on writing TEMP for the rest of this test. In
  // the last check both stages write TEMP and the current colour is still the diffuse one.
  m_Setup.m_State[0][D3DTSS_RESULTARG] = D3DTA_TEMP;
  Stage(1, D3DTOP_MODULATE, D3DTA_TEMP, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEMP, D3DTA_CURRENT);
  EXPECT_EQ(Shade(), 0x20C02000u);  // T x D: current was still the diffuse colour
  EXPECT_TRUE(m_Setup.m_NeedDiffuse);
  // A last stage writing TEMP leaves the current colour as the output.
  m_Setup.m_State[1][D3DTSS_RESULTARG] = D3DTA_TEMP;
  EXPECT_EQ(Shade(), DIF);
}

TEST_F(CStagePixel, PremodulateScalesTheNextStagesTexture) {
  Bind(1);
  // PREMODULATE keeps its first argument, here the factor, for the texture of the next stage.
  // Stage 0 has no texture bound and needs none.
  Stage(0, D3DTOP_PREMODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_PREMODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE);
  Stage(1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  EXPECT_EQ(Shade(), 0x600C0806u);  // T x F
  // The stage itself left current alone: the diffuse colour is still there.
  Stage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
  // Red 12 x 255 / 255 = 12, green 8 x 128 / 255 = 4.0 and blue 0; SELECTARG2 takes alpha 0x40
  // from the current colour.
  EXPECT_EQ(Shade(), 0x400C0400u);  // (T x F) x D, alpha D
}

TEST_F(CStagePixel, NeedsOnlyWhatTheStagesRead) {
  Bind(0);
  Bind(1);
  Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  ASSERT_TRUE(SoftPrepareStages(&m_Setup));
  EXPECT_FALSE(m_Setup.m_NeedDiffuse);
  EXPECT_FALSE(m_Setup.m_NeedSpecular);
  EXPECT_TRUE(m_Setup.m_NeedCoords[0]);
  EXPECT_FALSE(m_Setup.m_NeedCoords[1]);
  // The alpha arguments name texture and diffuse, but under DISABLE they are not read and must not
  // raise a need. The specular colour comes in only through the third argument of MULTIPLYADD.
  Stage(1, D3DTOP_MULTIPLYADD, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  m_Setup.m_State[1][D3DTSS_COLORARG0] = D3DTA_SPECULAR;
  ASSERT_TRUE(SoftPrepareStages(&m_Setup));
  EXPECT_EQ(m_Setup.m_ActiveStages, 2);
  EXPECT_FALSE(m_Setup.m_NeedDiffuse);
  EXPECT_TRUE(m_Setup.m_NeedSpecular);
  EXPECT_FALSE(m_Setup.m_NeedCoords[1]);  // bound but not read
  // No argument names the diffuse colour here; the operation itself takes its blend weight from
  // the diffuse alpha, so the need must follow from the operation too.
  Stage(1, D3DTOP_BLENDDIFFUSEALPHA, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  ASSERT_TRUE(SoftPrepareStages(&m_Setup));
  EXPECT_TRUE(m_Setup.m_NeedDiffuse);
  EXPECT_TRUE(m_Setup.m_NeedCoords[1]);
}

TEST_F(CStagePixel, RefusesWhatItCannotDraw) {
  struct SRefusal {
    D3DTEXTURESTAGESTATETYPE m_State;
    DWORD m_Value;
  };
  // Several values lie just outside a valid range: 27 follows the last operation, 6 the last
  // argument selector, and 0 and 6 enclose the address modes 1 to 5. In 0x40 the selector is valid
  // and only the unknown modifier bit is at fault.
  const SRefusal refusals[] = {
      {D3DTSS_COLOROP, D3DTOP_BUMPENVMAP}, {D3DTSS_ALPHAOP, D3DTOP_BUMPENVMAPLUMINANCE},
      {D3DTSS_COLOROP, 27},                {D3DTSS_COLORARG1, 6},
      {D3DTSS_ALPHAARG2, 0x40},            {D3DTSS_RESULTARG, D3DTA_DIFFUSE},
      {D3DTSS_MAGFILTER, D3DTEXF_FLATCUBIC}, {D3DTSS_MINFILTER, D3DTEXF_GAUSSIANCUBIC},
      {D3DTSS_MIPFILTER, D3DTEXF_ANISOTROPIC}, {D3DTSS_ADDRESSU, 0},
      {D3DTSS_ADDRESSV, 6},
  };
  Bind(0);
  // MODULATE reads both arguments on the colour and alpha sides. With an operation that ignores
  // one of them, a bad value there would not be refused.
  Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  for (const SRefusal& r : refusals) {
    SCOPED_TRACE(testing::Message() << "state " << r.m_State << " value " << r.m_Value);
    const DWORD old = m_Setup.m_State[0][r.m_State];
    m_Setup.m_State[0][r.m_State] = r.m_Value;
    EXPECT_FALSE(SoftStageStateSupported(r.m_State, r.m_Value));
    EXPECT_FALSE(SoftPrepareStages(&m_Setup));
    // A failed preparation leaves no form behind. The old value is put back afterwards, so the
    // next refusal is down to its own state alone.
    EXPECT_EQ(m_Setup.m_Prepared, nullptr);
    m_Setup.m_State[0][r.m_State] = old;
  }
  // The same values on a disabled stage, or in an argument no operation reads, are no obstacle.
  m_Setup.m_State[1][D3DTSS_ALPHAOP] = D3DTOP_BUMPENVMAP;
  m_Setup.m_State[0][D3DTSS_COLORARG0] = 6;
  EXPECT_TRUE(SoftPrepareStages(&m_Setup));
}

TEST_F(CStagePixel, ACopyPreparesAndReleasesOnItsOwn) {
  Bind(0);
  Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  ASSERT_TRUE(SoftPrepareStages(&m_Setup));
  ASSERT_TRUE(SoftPrepareStages(&m_Setup));  // again: the first form is freed, not leaked
  const void* prepared = m_Setup.m_Prepared;
  // As the device validates: a copy prepared, then released, and one released unprepared.
  SSoftStageSetup copy = m_Setup;
  ASSERT_TRUE(SoftPrepareStages(&copy));
  // Both forms exist at this moment, so different addresses prove that the copy made its own.
  EXPECT_NE(copy.m_Prepared, prepared);
  SoftReleaseStages(&copy);
  SSoftStageSetup unprepared = m_Setup;
  SoftReleaseStages(&unprepared);
  EXPECT_EQ(m_Setup.m_Prepared, prepared);
  // Shade prepares m_Setup again and so frees the form held until now, which would be a second
  // free if releasing either copy had already freed it.
  EXPECT_EQ(Shade(), 0x20C02000u);
}

TEST(SoftStagesTest, AnswersForEveryStateValue) {
  for (DWORD op = D3DTOP_DISABLE; op <= D3DTOP_LERP; ++op) {
    const bool bump = op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE;
    EXPECT_EQ(SoftStageStateSupported(D3DTSS_COLOROP, op), !bump) << op;
    EXPECT_EQ(SoftStageStateSupported(D3DTSS_ALPHAOP, op), !bump) << op;
  }
  EXPECT_FALSE(SoftStageStateSupported(D3DTSS_COLOROP, 0));
  // Covers the selectors 0 to 15 under all four combinations of the complement and alpha-replicate
  // bits. Six selectors are known, so 24 of the 64 values must be accepted.
  for (DWORD arg = 0; arg <= 0x3F; ++arg) {
    const bool known = (arg & 15) <= D3DTA_TEMP && (arg & ~0x3Fu) == 0;
    for (D3DTEXTURESTAGESTATETYPE state : {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG0,
                                           D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
      EXPECT_EQ(SoftStageStateSupported(state, arg), known) << state << " " << arg;
  }
  for (DWORD mode = 0; mode <= 6; ++mode)
    for (D3DTEXTURESTAGESTATETYPE state : {D3DTSS_ADDRESSU, D3DTSS_ADDRESSV, D3DTSS_ADDRESSW})
      EXPECT_EQ(SoftStageStateSupported(state, mode), mode >= 1 && mode <= 5);
  // The mip filter stops at LINEAR, while the other two also take ANISOTROPIC.
  for (DWORD filter = 0; filter <= 5; ++filter) {
    EXPECT_EQ(SoftStageStateSupported(D3DTSS_MAGFILTER, filter), filter <= D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(SoftStageStateSupported(D3DTSS_MINFILTER, filter), filter <= D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(SoftStageStateSupported(D3DTSS_MIPFILTER, filter), filter <= D3DTEXF_LINEAR);
  }
  EXPECT_TRUE(SoftStageStateSupported(D3DTSS_MAXANISOTROPY, 16));
  EXPECT_TRUE(SoftStageStateSupported(D3DTSS_MIPMAPLODBIAS, FloatBits(-1.5f)));
  EXPECT_TRUE(SoftStageStateSupported(D3DTSS_RESULTARG, D3DTA_TEMP));
}

// Random set-ups, spans and coordinates: the span code gives what the
// general code gives, pixel for pixel.
TEST(SoftStagesTest, FastPathsEqualTheGeneralPath) {
  // With a fixed seed, a build repeats the same rounds, and the traced round number is enough to
  // find a failing one. All choices draw on this one generator, so an added or removed draw
  // changes everything after it.
  std::mt19937 rng(16);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_P8,      D3DFMT_R5G6B5,
                               D3DFMT_A4R4G4B4, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};
  const int sides[] = {1, 2, 8, 16, 64, 5, 13};
  PALETTEENTRY palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), static_cast<BYTE>(rng())};
  const DWORD fastOps[] = {D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2};
  const DWORD fastArgs[] = {D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TFACTOR};
  int fastSpans = 0;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const bool fastShape = pick(3) != 0;  // mostly the one-stage forms the span code serves
    // The one-stage shape takes only the first three formats of the list, so their order matters.
    const D3DFORMAT format = formats[pick(fastShape ? 3 : 7)];
    const int w = sides[pick(7)], h = sides[pick(7)];
    // Counts the full chain down to 1 x 1, then keeps a random part of it from the top. An 8 x 2
    // texture has the levels 8 x 2, 4 x 1, 2 x 1 and 1 x 1, so it gets 1 to 4 of them. The largest
    // side, 64, makes 7.
    int levels = 1;
    while ((w >> levels) > 0 || (h >> levels) > 0) ++levels;
    levels = 1 + pick(levels);
    CTestTexture textures[2] = {{format, w, h, levels}, {D3DFMT_A8R8G8B8, 4, 4}};
    for (int l = 0; l < levels; ++l)
      for (int y = 0; y < std::max(h >> l, 1); ++y)
        for (int x = 0; x < std::max(w >> l, 1); ++x) {
          textures[0].Set(l, x, y, rng());
          // The second texture is filled only where it overlaps the first one's top level; its
          // other texels stay 0.
          if (l == 0 && x < 4 && y < 4) textures[1].Set(0, x, y, rng());
        }
    // One round in four goes without a palette, so a P8 texture lacking one must also prepare and
    // shade alike on both paths.
    if (pick(4)) textures[0].SetPalette(palette);

    SSoftStageSetup setup;
    SetDefaultStageStates(&setup);
    setup.m_TextureFactor = rng();
    const int stages = fastShape ? 1 : 1 + pick(SOFT_STAGE_COUNT);
    for (int s = 0; s < stages; ++s) {
      DWORD* t = setup.m_State[s];
      if (fastShape) {
        t[D3DTSS_COLOROP] = fastOps[pick(3)];
        t[D3DTSS_ALPHAOP] = pick(4) ? fastOps[pick(3)] : static_cast<DWORD>(D3DTOP_DISABLE);
        for (D3DTEXTURESTAGESTATETYPE a : {D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
          t[a] = fastArgs[pick(4)];
      } else {
        // Draws from 2 to 26, leaving out DISABLE so that the chosen stages all take part, and
        // draws again on the two bump operations, which SoftPrepareStages would refuse. The alpha
        // draw below starts at 1, since DISABLE is allowed there.
        do t[D3DTSS_COLOROP] = 2 + pick(25);
        while (!SoftStageStateSupported(D3DTSS_COLOROP, t[D3DTSS_COLOROP]));
        do t[D3DTSS_ALPHAOP] = 1 + pick(26);
        while (!SoftStageStateSupported(D3DTSS_ALPHAOP, t[D3DTSS_ALPHAOP]));
        for (D3DTEXTURESTAGESTATETYPE a : {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG0,
                                           D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
          t[a] = static_cast<DWORD>(pick(6)) | (pick(3) ? 0 : D3DTA_COMPLEMENT) | (pick(3) ? 0 : D3DTA_ALPHAREPLICATE);
        t[D3DTSS_RESULTARG] = pick(4) ? D3DTA_CURRENT : D3DTA_TEMP;
      }
      // Half of the one-stage draws are held to WRAP (1) or CLAMP (3); the others may take any of
      // the five modes.
      t[D3DTSS_ADDRESSU] = fastShape && pick(2) ? D3DTADDRESS_WRAP + 2 * pick(2) : 1 + pick(5);
      t[D3DTSS_ADDRESSV] = fastShape && pick(2) ? D3DTADDRESS_WRAP + 2 * pick(2) : 1 + pick(5);
      t[D3DTSS_BORDERCOLOR] = rng();
      t[D3DTSS_MAGFILTER] = pick(4);
      t[D3DTSS_MINFILTER] = pick(4);
      t[D3DTSS_MIPFILTER] = pick(3);
      t[D3DTSS_MIPMAPLODBIAS] = FloatBits(pick(2) ? 0.0f : (pick(200) - 100) / 37.0f);
      t[D3DTSS_MAXMIPLEVEL] = pick(3) ? 0 : pick(5);
      // One stage in five stays without a texture and reads opaque white. Stage 0 otherwise uses
      // the texture of random format, the later stages either of the two.
      if (pick(5)) setup.m_Texture[s] = textures[s == 0 ? 0 : pick(2)].Get();
    }
    ASSERT_TRUE(SoftPrepareStages(&setup));

    const int count = 1 + pick(SOFT_SPAN_PIXELS);
    std::vector<D3DCOLOR> diffuse(count), specular(count), fast(count), general(count);
    std::vector<float> u[SOFT_STAGE_COUNT], v[SOFT_STAGE_COUNT];
    SSoftSpan span;
    span.m_Count = count;
    span.m_Diffuse = diffuse.data();
    span.m_Specular = specular.data();
    for (int i = 0; i < count; ++i) diffuse[i] = rng(), specular[i] = rng();
    // Start coordinates lie within 3 texture widths or heights of 0, or in one round of four
    // within 3000, where repeated addressing has to fold large values.
    const float scale = pick(4) ? 3.0f : 3000.0f;
    for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
      u[s].resize(count);
      v[s].resize(count);
      const float u0 = (static_cast<float>(rng() % 20001) / 10000.0f - 1.0f) * scale;
      const float v0 = (static_cast<float>(rng() % 20001) / 10000.0f - 1.0f) * scale;
      // At most four texels per pixel either way on a texture w wide: for w = 64 the step lies
      // between -0.0625 and 0.0625. Small steps magnify and large ones minify, so both filters
      // come into use.
      const float du = (static_cast<float>(rng() % 2001) / 1000.0f - 1.0f) / static_cast<float>(w) * 4.0f;
      const float dv = (static_cast<float>(rng() % 2001) / 1000.0f - 1.0f) / static_cast<float>(h) * 4.0f;
      for (int i = 0; i < count; ++i) {
        u[s][i] = u0 + du * static_cast<float>(i);
        v[s][i] = v0 + dv * static_cast<float>(i);
      }
      // Now and then a coordinate is no number, or lies far beyond what an integer can hold. No
      // particular colour is expected for it, only the same one from both paths.
      if (pick(20) == 0) u[s][pick(count)] = std::numeric_limits<float>::quiet_NaN();
      if (pick(20) == 0) v[s][pick(count)] = pick(2) ? 1e30f : -1e30f;
      span.m_U[s] = u[s].data();
      span.m_V[s] = v[s].data();
      span.m_DuDx[s] = du;
      span.m_DvDx[s] = dv;
      span.m_DuDy[s] = dv * static_cast<float>(pick(3));
      span.m_DvDy[s] = du;
    }
    SoftShadeSpan(setup, span, fast.data());
    SoftShadeSpanGeneral(setup, span, general.data());
    for (int i = 0; i < count; ++i) ASSERT_EQ(fast[i], general[i]) << "pixel " << i;
    // Counts the rounds of the one-stage shape, whichever code SoftShadeSpan chose for them; some
    // read texture, diffuse and factor together. About 2000 of the 3000 rounds have this shape, so
    // the bound of 1000 below fails only if the mix of rounds is changed a good deal.
    fastSpans += fastShape;
    SoftReleaseStages(&setup);
  }
  EXPECT_GT(fastSpans, 1000);
}

}  // namespace
