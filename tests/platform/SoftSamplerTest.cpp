#include "SoftSampler.h"

#include <gtest/gtest.h>

#include "SoftStageFixtures.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

// A sampler over a test texture with the device's default states, changed by
// the test before Prepare.
class CSamplerTest : public ::testing::Test {
 protected:
  CSamplerTest() { SetDefaultStageStates(&m_Setup); }
  DWORD& State(D3DTEXTURESTAGESTATETYPE state) { return m_Setup.m_State[0][state]; }
  const SSoftSampler& Prepare(const CTestTexture& texture) {
    EXPECT_TRUE(SamplerPrepare(*texture.Get(), m_Setup.m_State[0], &m_Sampler));
    return m_Sampler;
  }
  // One sample by the general code and by the span code, which must agree.
  D3DCOLOR Sample(float u, float v, int lod = 0) {
    D3DCOLOR span = 0;
    SamplerSampleSpan(m_Sampler, &u, &v, 1, lod, &span);
    const D3DCOLOR general = SamplerSample(m_Sampler, u, v, lod);
    EXPECT_EQ(span, general) << u << ", " << v;
    return general;
  }

  SSoftStageSetup m_Setup;
  SSoftSampler m_Sampler;
};

TEST_F(CSamplerTest, ReadsEachFormat) {
  struct SFormatCase {
    D3DFORMAT m_Format;
    std::uint32_t m_Texel;
    D3DCOLOR m_Expected;
  };
  // 16-bit channels widen by repeating their top bits, as Present shows them.
  const SFormatCase cases[] = {
      {D3DFMT_A8R8G8B8, 0x80C04020, 0x80C04020},
      {D3DFMT_X8R8G8B8, 0x12C04020, 0xFFC04020},
      {D3DFMT_R5G6B5, (31u << 11) | (32u << 5) | 8u, 0xFFFF8242},
      {D3DFMT_X1R5G5B5, 0x7E08, 0xFFFF8442},
      {D3DFMT_X1R5G5B5, 0xFE08, 0xFFFF8442},
      {D3DFMT_A1R5G5B5, 0x7E08, 0x00FF8442},
      {D3DFMT_A1R5G5B5, 0xFE08, 0xFFFF8442},
      {D3DFMT_A4R4G4B4, 0x7EDC, 0x77EEDDCC},
  };
  for (const SFormatCase& c : cases) {
    SCOPED_TRACE(c.m_Format);
    CTestTexture texture(c.m_Format, 1, 1);
    texture.Set(0, 0, 0, c.m_Texel);
    Prepare(texture);
    EXPECT_EQ(SamplerReadTexel(m_Sampler, 0, 0, 0), c.m_Expected);
    EXPECT_EQ(Sample(0.5f, 0.5f), c.m_Expected);
  }
}

TEST_F(CSamplerTest, PalettedTexelsReadThePaletteOrWhite) {
  PALETTEENTRY palette[256] = {};
  palette[3] = {0x10, 0x20, 0x30, 0x40};  // red, green, blue, flags as alpha
  CTestTexture texture(D3DFMT_P8, 2, 1);
  texture.Set(0, 1, 0, 3);
  texture.SetPalette(palette);
  Prepare(texture);
  EXPECT_EQ(Sample(0.75f, 0.5f), 0x40102030u);
  EXPECT_EQ(Sample(0.25f, 0.5f), 0x00000000u);
  texture.SetPalette(nullptr);
  Prepare(texture);
  EXPECT_EQ(Sample(0.75f, 0.5f), 0xFFFFFFFFu);
  EXPECT_EQ(Sample(0.25f, 0.5f), 0xFFFFFFFFu);
}

TEST_F(CSamplerTest, AddressModesOutsideTheTexture) {
  // Four texels A B C D in a row, sampled at the centres of texels -5 to 9.
  const D3DCOLOR A = 0xFF0000AA, B = 0xFF0000BB, C = 0xFF0000CC, D = 0xFF0000DD, BORDER = 0x12345678;
  const int at[] = {-5, -2, -1, 4, 5, 9};
  struct SModeCase {
    DWORD m_Mode;
    D3DCOLOR m_Expected[6];
  };
  const SModeCase cases[] = {
      {D3DTADDRESS_WRAP, {D, C, D, A, B, B}},
      {D3DTADDRESS_MIRROR, {D, B, A, D, C, B}},
      {D3DTADDRESS_CLAMP, {A, A, A, D, D, D}},
      {D3DTADDRESS_BORDER, {BORDER, BORDER, BORDER, BORDER, BORDER, BORDER}},
      {D3DTADDRESS_MIRRORONCE, {D, B, A, D, D, D}},
  };
  CTestTexture texture(D3DFMT_A8R8G8B8, 4, 1);
  const D3DCOLOR row[] = {A, B, C, D};
  for (int x = 0; x < 4; ++x) texture.Set(0, x, 0, row[x]);
  State(D3DTSS_BORDERCOLOR) = BORDER;
  for (const SModeCase& c : cases) {
    SCOPED_TRACE(c.m_Mode);
    State(D3DTSS_ADDRESSU) = c.m_Mode;
    State(D3DTSS_ADDRESSV) = D3DTADDRESS_CLAMP;
    Prepare(texture);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Sample((at[i] + 0.5f) / 4.0f, 0.5f), c.m_Expected[i]) << at[i];
    // The same along v, with u inside.
    CTestTexture column(D3DFMT_A8R8G8B8, 1, 4);
    for (int y = 0; y < 4; ++y) column.Set(0, 0, y, row[y]);
    State(D3DTSS_ADDRESSU) = D3DTADDRESS_CLAMP;
    State(D3DTSS_ADDRESSV) = c.m_Mode;
    Prepare(column);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Sample(0.5f, (at[i] + 0.5f) / 4.0f), c.m_Expected[i]) << at[i];
  }
}

TEST_F(CSamplerTest, AddressModesOfUAndVAreIndependent) {
  CTestTexture texture(D3DFMT_A8R8G8B8, 2, 2);
  texture.Set(0, 0, 0, 0xFF000001);
  texture.Set(0, 1, 0, 0xFF000002);
  texture.Set(0, 0, 1, 0xFF000003);
  texture.Set(0, 1, 1, 0xFF000004);
  State(D3DTSS_ADDRESSU) = D3DTADDRESS_WRAP;
  State(D3DTSS_ADDRESSV) = D3DTADDRESS_CLAMP;
  Prepare(texture);
  EXPECT_EQ(Sample(1.25f, 1.25f), 0xFF000003u);   // u wraps to texel 0, v clamps to row 1
  EXPECT_EQ(Sample(-0.25f, -3.0f), 0xFF000002u);  // u wraps to texel 1, v clamps to row 0
  State(D3DTSS_ADDRESSU) = D3DTADDRESS_BORDER;
  State(D3DTSS_ADDRESSV) = D3DTADDRESS_MIRROR;
  State(D3DTSS_BORDERCOLOR) = 0x00ABCDEF;
  Prepare(texture);
  EXPECT_EQ(Sample(0.25f, 1.25f), 0xFF000003u);  // v mirrors to row 1
  EXPECT_EQ(Sample(1.25f, 0.25f), 0x00ABCDEFu);
}

TEST_F(CSamplerTest, PointAndLinearAtKnownCoordinates) {
  // Red values 0, 200 on the first row, 100, 50 on the second.
  CTestTexture texture(D3DFMT_X8R8G8B8, 2, 2);
  texture.Set(0, 0, 0, 0 << 16);
  texture.Set(0, 1, 0, 200 << 16);
  texture.Set(0, 0, 1, 100 << 16);
  texture.Set(0, 1, 1, 50 << 16);
  State(D3DTSS_ADDRESSU) = State(D3DTSS_ADDRESSV) = D3DTADDRESS_CLAMP;
  Prepare(texture);
  EXPECT_EQ(Sample(0.375f, 0.625f), 0xFF000000u | (100u << 16));  // point: texel (0, 1)
  EXPECT_EQ(Sample(0.5f, 0.499f), 0xFF000000u | (200u << 16));    // the texel edge belongs to the right
  State(D3DTSS_MAGFILTER) = D3DTEXF_LINEAR;
  Prepare(texture);
  // u 0.375: a quarter from texel 0's centre to texel 1's; v 0.625: three quarters down.
  // Top 200 x 64 / 256 = 50, bottom (100 x 192 + 50 x 64) / 256 = 88, then (50 x 64 + 88 x 192) / 256 = 79.
  EXPECT_EQ(Sample(0.375f, 0.625f), 0xFF000000u | (79u << 16));
  // At texel centres linear reads the texel itself; beyond them clamp holds the edge.
  EXPECT_EQ(Sample(0.75f, 0.25f), 0xFF000000u | (200u << 16));
  EXPECT_EQ(Sample(0.0f, 0.25f), 0xFF000000u);
  EXPECT_EQ(Sample(0.5f, 0.25f), 0xFF000000u | (100u << 16));
  // ANISOTROPIC acts as LINEAR.
  State(D3DTSS_MAGFILTER) = D3DTEXF_ANISOTROPIC;
  State(D3DTSS_MAXANISOTROPY) = 8;
  Prepare(texture);
  EXPECT_EQ(Sample(0.375f, 0.625f), 0xFF000000u | (79u << 16));
}

// A 16 x 16 texture with its five levels in distinct colours.
class CMipTest : public CSamplerTest {
 protected:
  static constexpr D3DCOLOR LEVEL[5] = {0xFF000000, 0xFF0000FF, 0xFFFF0000, 0xFF00FF00, 0xFFFFFFFF};
  CMipTest() : m_Texture(D3DFMT_A8R8G8B8, 16, 16, 5) {
    for (int l = 0; l < 5; ++l) m_Texture.Fill(l, LEVEL[l]);
  }
  // A sample whose u moves by `texels` level-0 texels a pixel along x and v by `down` along y.
  D3DCOLOR At(float texels, float down = 0.0f) {
    Prepare(m_Texture);
    return Sample(0.5f, 0.5f, SamplerLevelOfDetail(m_Sampler, texels / 16.0f, 0.0f, 0.0f, down / 16.0f));
  }
  CTestTexture m_Texture;
};

TEST_F(CMipTest, LevelFromTheDerivatives) {
  State(D3DTSS_MIPFILTER) = D3DTEXF_POINT;
  EXPECT_EQ(At(0.5f), LEVEL[0]);  // magnified
  EXPECT_EQ(At(1.0f), LEVEL[0]);
  EXPECT_EQ(At(2.0f), LEVEL[1]);
  EXPECT_EQ(At(3.0f), LEVEL[2]);  // log2 3 = 1.58 rounds to level 2
  EXPECT_EQ(At(4.0f), LEVEL[2]);
  EXPECT_EQ(At(0.0f, 8.0f), LEVEL[3]);  // the longer of the two directions
  EXPECT_EQ(At(1000.0f), LEVEL[4]);     // beyond the chain: the last level
  State(D3DTSS_MIPFILTER) = D3DTEXF_NONE;
  EXPECT_EQ(At(4.0f), LEVEL[0]);
  // Linear between levels 1 and 2 at 1.5: each channel halfway.
  State(D3DTSS_MIPFILTER) = D3DTEXF_LINEAR;
  State(D3DTSS_MIPMAPLODBIAS) = FloatBits(0.5f);
  EXPECT_EQ(At(2.0f), 0xFF800080u);  // (0, 0, 255) and (255, 0, 0) at weight 128
}

TEST_F(CMipTest, BiasAndMaxMipLevel) {
  State(D3DTSS_MIPFILTER) = D3DTEXF_POINT;
  State(D3DTSS_MIPMAPLODBIAS) = FloatBits(-1.0f);
  EXPECT_EQ(At(4.0f), LEVEL[1]);
  EXPECT_EQ(At(2.0f), LEVEL[0]);
  State(D3DTSS_MIPMAPLODBIAS) = FloatBits(2.0f);
  EXPECT_EQ(At(2.0f), LEVEL[3]);
  EXPECT_EQ(At(0.5f), LEVEL[1]);  // the bias turns magnification into minification
  State(D3DTSS_MIPMAPLODBIAS) = FloatBits(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(At(2.0f), LEVEL[1]);  // a NaN bias counts as none
  // MAXMIPLEVEL names the most detailed level used.
  State(D3DTSS_MIPMAPLODBIAS) = 0;
  State(D3DTSS_MAXMIPLEVEL) = 3;
  EXPECT_EQ(At(1.0f), LEVEL[3]);
  EXPECT_EQ(At(2.0f), LEVEL[3]);
  EXPECT_EQ(At(16.0f), LEVEL[4]);
  State(D3DTSS_MAXMIPLEVEL) = 99;
  EXPECT_EQ(At(1.0f), LEVEL[4]);
}

TEST_F(CSamplerTest, MagnificationAndMinificationFilters) {
  CTestTexture texture(D3DFMT_A8R8G8B8, 2, 1);
  texture.Set(0, 0, 0, 0xFF000000);
  texture.Set(0, 1, 0, 0xFFFFFFFF);
  State(D3DTSS_ADDRESSU) = D3DTADDRESS_CLAMP;
  State(D3DTSS_MAGFILTER) = D3DTEXF_LINEAR;
  State(D3DTSS_MINFILTER) = D3DTEXF_POINT;
  Prepare(texture);
  const int magnified = SamplerLevelOfDetail(m_Sampler, 0.25f, 0, 0, 0);
  const int minified = SamplerLevelOfDetail(m_Sampler, 2.0f, 0, 0, 0);
  EXPECT_LE(magnified, 0);
  EXPECT_GT(minified, 0);
  EXPECT_EQ(Sample(0.375f, 0.5f, magnified), 0xFF404040u);  // 255 x 64 / 256
  EXPECT_EQ(Sample(0.375f, 0.5f, minified), 0xFF000000u);
}

TEST_F(CSamplerTest, AddressesSnapToOneTwoHundredFiftySixthOfATexel) {
  // Texels alternate black and white, so that every 1/256 step of a linear
  // sample changes its value.
  CTestTexture texture(D3DFMT_A8R8G8B8, 64, 1);
  for (int x = 0; x < 64; ++x) texture.Set(0, x, 0, x % 2 ? 0xFFFFFFFF : 0xFF000000);
  State(D3DTSS_MAGFILTER) = D3DTEXF_LINEAR;
  Prepare(texture);
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const int step = static_cast<int>(rng() % (64 * 256));
    const float u = (static_cast<float>(step) + 0.3f) / (64.0f * 256.0f);
    EXPECT_EQ(Sample(u + 1e-6f, 0.5f), Sample(u, 0.5f)) << step;
    EXPECT_EQ(Sample(u - 1e-6f, 0.5f), Sample(u, 0.5f)) << step;
    if (step % 256 != 0 && step % 256 != 255) {  // a whole step away the value moves (but at one weight)
      EXPECT_NE(Sample(u + 1.0f / (64.0f * 256.0f), 0.5f), Sample(u, 0.5f)) << step;
    }
  }
}

TEST_F(CSamplerTest, FarAndNonFiniteCoordinatesStayInside) {
  CTestTexture texture(D3DFMT_A8R8G8B8, 8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) texture.Set(0, x, y, 0xFF000000u | static_cast<DWORD>(y * 8 + x));
  const float far[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 1e9f, -1e9f, 3e38f};
  for (DWORD mode = D3DTADDRESS_WRAP; mode <= D3DTADDRESS_MIRRORONCE; ++mode) {
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
      State(D3DTSS_ADDRESSU) = State(D3DTSS_ADDRESSV) = mode;
      State(D3DTSS_MAGFILTER) = filter;
      Prepare(texture);
      for (float u : far)
        for (float v : far) Sample(u, v);
    }
  }
  State(D3DTSS_ADDRESSU) = State(D3DTSS_ADDRESSV) = D3DTADDRESS_CLAMP;
  State(D3DTSS_MAGFILTER) = D3DTEXF_POINT;
  Prepare(texture);
  EXPECT_EQ(Sample(1e9f, -1e9f), 0xFF000007u);  // clamp keeps the far side's edge
  EXPECT_EQ(Sample(std::numeric_limits<float>::quiet_NaN(), 0.5f), 0xFF000020u);
  // Derivatives that are not finite choose a level without failing.
  EXPECT_EQ(SamplerLevelOfDetail(m_Sampler, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0), -SAMPLER_LOD_LIMIT);
  EXPECT_EQ(SamplerLevelOfDetail(m_Sampler, std::numeric_limits<float>::infinity(), 0, 0, 0), SAMPLER_LOD_LIMIT);
}

TEST_F(CSamplerTest, RefusesWhatItCannotRead) {
  CTestTexture bump(D3DFMT_V8U8, 1, 1);
  EXPECT_FALSE(SamplerPrepare(*bump.Get(), m_Setup.m_State[0], &m_Sampler));
  CTestTexture texture(D3DFMT_A8R8G8B8, 4, 4);
  SSoftTexture noPixels = *texture.Get();
  noPixels.m_Level[0].m_Bits = nullptr;
  EXPECT_FALSE(SamplerPrepare(noPixels, m_Setup.m_State[0], &m_Sampler));
  SSoftTexture noLevels = *texture.Get();
  noLevels.m_Levels = 0;
  EXPECT_FALSE(SamplerPrepare(noLevels, m_Setup.m_State[0], &m_Sampler));
}

}  // namespace
