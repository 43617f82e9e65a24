// What shaders compute from time and the object drawn: the waves at the
// phases where they turn, the colour and alpha generators into the pass's
// sources and constant colour, the tcMod matrices and the deformations at
// fixed times. Every expected number is worked by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "KelMath.h"
#include "Shader.h"
#include "ShaderGenerators.h"

namespace {

// Allowance for matrix elements. It covers expected numbers rounded to six digits, such as
// 0.250061 for 1024 / 4095, and the float error of multiplied rotations; the waves are held to a
// tighter 2e-6.
constexpr float EPS = 1e-4f;

// The generators read a stage and a few globals and leave their results in globals, so the fixture
// holds the stage, the tcMod and deform arrays it points at, and the starting values. The
// generator, tcMod and deform tables call SetUp again for every row, which keeps one row's results
// out of the next.
class CShaderGeneratorsTest : public testing::Test {
 protected:
  // No engine is started here, so the angle tables are filled by hand, once for the suite and
  // before its first test.
  static void SetUpTestSuite() { InitAngleTables(); }
  void SetUp() override {
    // The reset must also bring m_NumTcMods and m_NumDeforms back to 0: the Add helpers append at
    // those counts, the arrays hold four entries, and the tables have more rows than that.
    InitShaderStage(&m_Stage);
    g_ShaderTime = 0.0f;
    // Four different bytes, alpha 0x80, red 0x40, green 0x20 and blue 0x10, so a generator that
    // reads the wrong channel gives a wrong number.
    g_EntityColour = 0x80402010;
    g_ColourSource = SOURCE_NONE;
    g_AlphaSource = SOURCE_NONE;
    // Black with an alpha that is neither clear nor opaque: the expected constants then show
    // whether a generator kept the alpha bits or wrote them.
    g_ConstantColour = 0x7F000000;
    m_Stage.m_TcMods = m_TcMods;
    m_Stage.m_Deforms = m_Deforms;
  }
  // Appends one tcMod at the stage's count, so the calls' order is the order of application. The
  // slot is cleared first, which makes values left out of the list 0 even if an earlier row used
  // the slot. Four tcMods at most fit a test.
  void AddTcMod(int kind, std::initializer_list<float> values) {
    STcMod& mod = m_TcMods[m_Stage.m_NumTcMods++];
    mod = STcMod{};
    mod.m_Kind = kind;
    int i = 0;
    for (float v : values) mod.m_Values[i++] = v;
  }
  // Works as AddTcMod does, with the same limit of four. The wave kinds take base, amplitude,
  // phase and frequency as their first four values; a direction or an axis follows them.
  void AddDeform(int kind, std::initializer_list<float> values) {
    SDeform& deform = m_Deforms[m_Stage.m_NumDeforms++];
    deform = SDeform{};
    deform.m_Kind = kind;
    int i = 0;
    for (float v : values) deform.m_Values[i++] = v;
  }
  // Compares all twelve elements of one unit's matrix. Columns 0 and 1 multiply u and v, and
  // column 3 is the offset added to them.
  void ExpectRows(const float expected[3][4], int unit = 0) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(g_TextureMatrices[unit].m_Rows[r][c], expected[r][c], EPS) << "row " << r << " column " << c;
  }
  static void ExpectMatrix(const float actual[3][3], const float expected[3][3], const char* what) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[r][c], expected[r][c], EPS) << what << " " << r << "," << c;
  }

  SShaderStage m_Stage;
  // Storage the stage only points at; SetUp connects it again after each reset.
  STcMod m_TcMods[4];
  SDeform m_Deforms[4];
};

// A phase counts 4096 steps to a cycle, so 1024 is a quarter. The expected value is the bare wave,
// taken with base 0 and amplitude 1.
struct SWaveCase {
  int m_Kind;
  int m_Phase;
  float m_Expected;
};

// Each shape is sampled on both sides of its turn and at 4096, where it must be back at its start.
// The divisors differ: Triangle rises over 2048 steps, while Sawtooth divides by 4095 and so
// reaches exactly 1 on the last step before it drops to 0.
TEST_F(CShaderGeneratorsTest, WavesAtTheirTurningPhases) {
  const SWaveCase cases[] = {
      {WAVE_SIN, 0, 0.5f},
      {WAVE_SIN, 1024, 1.0f},
      {WAVE_SIN, 2047, 0.500767f},  // (sin(2 pi / 4096) + 1) / 2
      {WAVE_SIN, 2048, 0.5f},
      {WAVE_SIN, 3072, 0.0f},
      {WAVE_SIN, 4096, 0.5f},
      {WAVE_TRIANGLE, 0, 0.0f},
      {WAVE_TRIANGLE, 1024, 0.5f},
      {WAVE_TRIANGLE, 2047, 0.999512f},  // 2047 / 2048
      {WAVE_TRIANGLE, 2048, 1.0f},
      {WAVE_TRIANGLE, 3072, 0.5f},
      {WAVE_TRIANGLE, 4096, 0.0f},
      {WAVE_SQUARE, 0, 0.0f},
      {WAVE_SQUARE, 2047, 0.0f},
      {WAVE_SQUARE, 2048, 1.0f},
      {WAVE_SQUARE, 4095, 1.0f},
      {WAVE_SQUARE, 4096, 0.0f},
      {WAVE_SAWTOOTH, 0, 0.0f},
      {WAVE_SAWTOOTH, 2047, 0.499878f},  // 2047 / 4095
      {WAVE_SAWTOOTH, 2048, 0.500122f},
      {WAVE_SAWTOOTH, 4095, 1.0f},
      {WAVE_SAWTOOTH, 4096, 0.0f},
      {WAVE_INVERSE_SAWTOOTH, 0, 1.0f},
      {WAVE_INVERSE_SAWTOOTH, 2047, 0.500122f},
      {WAVE_INVERSE_SAWTOOTH, 2048, 0.499878f},
      {WAVE_INVERSE_SAWTOOTH, 4096, 1.0f},
      {WAVE_SAWTOOTH, -1, 1.0f},  // only the low 12 bits count: 4095
      {WAVE_SQUARE, 4096 * 5 + 2048, 1.0f},
      {9, 1024, 1.0f},  // a kind no table names is Sin
      {-1, 3072, 0.0f},
  };
  // The allowance is far below one phase step, which is 1 / 4095 or about 0.000244 for Sawtooth,
  // so a phase that is off by one fails.
  for (const SWaveCase& c : cases)
    EXPECT_NEAR(EvalWave(c.m_Kind, 0.0f, 1.0f, c.m_Phase), c.m_Expected, 2e-6f)
        << "kind " << c.m_Kind << " phase " << c.m_Phase;
  // base + amplitude x wave
  EXPECT_FLOAT_EQ(EvalWave(WAVE_SQUARE, 0.25f, 2.0f, 2048), 2.25f);
  // A negative base is not limited at 0 here: -1 + 4 x 0.5 = 1. Limiting belongs to the colour
  // conversion, as the "Wave below 0" row further down shows.
  EXPECT_FLOAT_EQ(EvalWave(WAVE_TRIANGLE, -1.0f, 4.0f, 1024), 1.0f);
}

// WavePhase takes the start phase in cycles and the frequency in cycles a second, and gives
// 4096ths of a cycle.
TEST_F(CShaderGeneratorsTest, WavePhaseRunsWithTheShaderTime) {
  g_ShaderTime = 0.25f;
  EXPECT_EQ(WavePhase(0.125f, 2.0f), 2560);  // (2 x 0.25 + 0.125) x 4096
  EXPECT_EQ(WavePhase(0.0f, 0.0f), 0);
  // 100 cycles are 409600 steps. The mask keeps the low 12 bits, so the check holds whether or not
  // WavePhase wraps its result itself.
  g_ShaderTime = 100.0f;
  EXPECT_EQ(WavePhase(0.0f, 1.0f) & ANGLE_MASK, 0);  // whole cycles
  // Values no int holds still give an angle.
  g_ShaderTime = 1e30f;
  // The product of the two overflows to infinity, and converting that to int is undefined in C++,
  // so WavePhase has to catch it before the conversion. The check asks only for a usable wave
  // value; a NaN would fail the comparison too.
  const int huge = WavePhase(0.0f, 1e30f);
  EXPECT_GE(EvalWave(WAVE_SIN, 0, 1, huge), 0.0f);
  g_ShaderTime = 0.0f;
  // NaN passes no range comparison, so it needs its own way out; the agreed result is phase 0.
  EXPECT_EQ(WavePhase(__builtin_nanf(""), 1.0f), 0);
}

// One generator in slot `slot` with `flags`.
struct SGenCase {
  const char* m_Name;
  // Says which generators the stage has, and with that which slots are read.
  DWORD m_Flags;
  int m_Kinds[3];        // slots 0 to 2; -1 leaves the default
  float m_Params[3][4];  // per slot; a Fixed slot's colour in m_Fixed
  DWORD m_Fixed[3];
  // The source an earlier pass left, which Prev keeps and the lone channels ignore.
  int m_SourceBefore;
  int m_Source;
  // The whole constant colour expected afterwards, as alpha, red, green, blue, so an unwanted
  // change of alpha shows as well.
  DWORD m_Colour;
};

// Slots 0 to 2 are not tied to channels: the generators that the flags name take them in the order
// rgb, red, green, blue. With RED | BLUE, blue reads slot 1; with RGB | RED | GREEN, green reads
// slot 2. The alpha generator has slot 3 to itself.
TEST_F(CShaderGeneratorsTest, ColourGeneratorsGiveTheSourceAndTheConstant) {
  // Entity colour 0x80402010; the constant colour starts as 0x7F000000.
  const DWORD RGB = STAGE_COLOUR_GEN | STAGE_RGB_GEN;
  const DWORD RED = STAGE_COLOUR_GEN | STAGE_RED_GEN;
  const DWORD GREEN = STAGE_COLOUR_GEN | STAGE_GREEN_GEN;
  const DWORD BLUE = STAGE_COLOUR_GEN | STAGE_BLUE_GEN;
  // Identity asks for no source but still turns the constant white. Entity replaces the constant
  // with its alpha included, 0x80402010. OneMinusEntity gives 255 - 0x40 = 0xBF, 255 - 0x20 = 0xDF
  // and 255 - 0x10 = 0xEF. A single channel takes its own byte of a fixed colour, so blue from
  // 0x123456C3 is 0xC3, and the channels no generator names keep what the rgb generator gave.
  const SGenCase cases[] = {
      {"none", 0, {-1, -1, -1}, {}, {}, SOURCE_CONSTANT, SOURCE_NONE, 0x7F000000},
      {"Identity", RGB, {GEN_IDENTITY, -1, -1}, {}, {}, SOURCE_CONSTANT, SOURCE_NONE, 0x7FFFFFFF},
      {"Vertex", RGB, {GEN_VERTEX, -1, -1}, {}, {}, SOURCE_NONE, SOURCE_DIFFUSE, 0x7F000000},
      {"LightingSpecular", RGB, {GEN_LIGHTING_SPECULAR, -1, -1}, {}, {}, SOURCE_NONE, SOURCE_SPECULAR, 0x7F000000},
      {"Entity", RGB, {GEN_ENTITY, -1, -1}, {}, {}, SOURCE_NONE, SOURCE_CONSTANT, 0x80402010},
      {"OneMinusEntity", RGB, {GEN_ONE_MINUS_ENTITY, -1, -1}, {}, {}, SOURCE_NONE, SOURCE_CONSTANT, 0x7FBFDFEF},
      {"Prev keeps diffuse", RGB, {GEN_PREV, -1, -1}, {}, {}, SOURCE_DIFFUSE, SOURCE_DIFFUSE, 0x7F000000},
      {"Prev keeps the constant", RGB, {GEN_PREV, -1, -1}, {}, {}, SOURCE_CONSTANT, SOURCE_CONSTANT, 0x7F000000},
      // The fixed value with the previous alpha bits or-ed in.
      {"Fixed", RGB, {GEN_FIXED, -1, -1}, {}, {0x00336699}, SOURCE_NONE, SOURCE_CONSTANT, 0x7F336699},
      {"Fixed with alpha", RGB, {GEN_FIXED, -1, -1}, {}, {0x80336699}, SOURCE_NONE, SOURCE_CONSTANT, 0xFF336699},
      // Sin at phase 0 is 0.5: 0.5 x 255.9 = 127.95, nearest 128.
      {"Wave Sin", RGB, {GEN_WAVE_SIN, -1, -1}, {{0, 1, 0, 0}}, {}, SOURCE_NONE, SOURCE_CONSTANT, 0x7F808080},
      // Square at phase 0.5 is 1: 255.9 limited to 255.
      {"Wave Square", RGB, {GEN_WAVE_SQUARE, -1, -1}, {{0, 1, 0.5f, 0}}, {}, SOURCE_NONE, SOURCE_CONSTANT, 0x7FFFFFFF},
      // Triangle at 0.25 is 0.5, times 0.5 plus 0.1: 0.35 x 255.9 = 89.565, nearest 90.
      {"Wave Triangle", RGB, {GEN_WAVE_TRIANGLE, -1, -1}, {{0.1f, 0.5f, 0.25f, 0}}, {}, SOURCE_NONE,
       SOURCE_CONSTANT, 0x7F5A5A5A},
      {"Wave below 0", RGB, {GEN_WAVE_SAWTOOTH, -1, -1}, {{-1, 0, 0, 0}}, {}, SOURCE_NONE, SOURCE_CONSTANT,
       0x7F000000},
      // Channels alone start from black, whatever the source was: red from the entity, blue fixed.
      {"Red and Blue", RED | BLUE, {GEN_ENTITY, GEN_FIXED, -1}, {}, {0, 0x123456C3}, SOURCE_DIFFUSE,
       SOURCE_CONSTANT, 0x7F4000C3},
      {"Green Identity", GREEN, {GEN_IDENTITY, -1, -1}, {}, {}, SOURCE_NONE, SOURCE_CONSTANT, 0x7F00FF00},
      // After RgbGen Identity (white) the green channel is 255 - 0x20.
      {"Identity then Green", RGB | GREEN, {GEN_IDENTITY, GEN_ONE_MINUS_ENTITY, -1}, {}, {}, SOURCE_NONE,
       SOURCE_CONSTANT, 0x7FFFDFFF},
      {"Fixed then Red Wave", RGB | RED, {GEN_FIXED, GEN_WAVE_SQUARE, -1}, {{}, {0, 1, 0.5f, 0}}, {0x00102030},
       SOURCE_NONE, SOURCE_CONSTANT, 0x7FFF2030},
      {"Fixed then Red Prev and Green Entity", RGB | RED | GREEN, {GEN_FIXED, GEN_PREV, GEN_ENTITY}, {}, {0x00107730},
       SOURCE_NONE, SOURCE_CONSTANT, 0x7F102030},
      // A lit colour takes no channel.
      {"Vertex then Red", RGB | RED, {GEN_VERTEX, GEN_ENTITY, -1}, {}, {}, SOURCE_NONE, SOURCE_DIFFUSE, 0x7F000000},
      {"Prev of diffuse then Red", RGB | RED, {GEN_PREV, GEN_ENTITY, -1}, {}, {}, SOURCE_DIFFUSE, SOURCE_DIFFUSE,
       0x7F000000},
  };
  for (const SGenCase& c : cases) {
    // EvalColourSource writes the globals, so they and the stage go back to the start values for
    // every row.
    SetUp();
    m_Stage.m_Flags = c.m_Flags;
    for (int slot = 0; slot < 3; ++slot) {
      // The slot stays as InitShaderStage left it.
      if (c.m_Kinds[slot] < 0) continue;
      m_Stage.m_Gens[slot].m_Kind = c.m_Kinds[slot];
      // The size is that of one slot's four floats, since m_Params[slot] is itself an array.
      std::memcpy(m_Stage.m_Gens[slot].m_Params, c.m_Params[slot], sizeof(c.m_Params[slot]));
      if (c.m_Kinds[slot] == GEN_FIXED) m_Stage.m_Gens[slot].m_Colour = c.m_Fixed[slot];
    }
    // This has to follow SetUp, which puts the source back to SOURCE_NONE.
    g_ColourSource = c.m_SourceBefore;
    EvalColourSource(&m_Stage);
    EXPECT_EQ(g_ColourSource, c.m_Source) << c.m_Name;
    EXPECT_EQ(g_ConstantColour, c.m_Colour) << c.m_Name << std::hex << " got 0x" << g_ConstantColour;
  }
}

// There is one kind and one parameter set because alpha has a single generator, in slot 3.
struct SAlphaCase {
  const char* m_Name;
  int m_Kind;
  float m_Params[4];
  DWORD m_Fixed;
  int m_Source;
  DWORD m_Colour;
};

// Alpha generators change the top byte and leave the colour bits at 0. Triangle at a quarter cycle
// is 0.5, and 0.5 x 255.9 = 127.95 rounds to 128, 0x80. Sin at phase 0 with base 1 and amplitude 1
// is 1.5, which is limited to 255.
TEST_F(CShaderGeneratorsTest, AlphaGeneratorsGiveTheSourceAndTheConstantAlpha) {
  // Entity alpha 0x80; the constant colour starts as 0x7F000000, the source 2.
  const SAlphaCase cases[] = {
      {"Identity", GEN_IDENTITY, {}, 0, SOURCE_NONE, 0xFF000000},
      {"Vertex", GEN_VERTEX, {}, 0, SOURCE_DIFFUSE, 0x7F000000},
      {"LightingSpecular", GEN_LIGHTING_SPECULAR, {}, 0, SOURCE_SPECULAR, 0x7F000000},
      {"Entity", GEN_ENTITY, {}, 0, SOURCE_CONSTANT, 0x80000000},
      {"OneMinusEntity", GEN_ONE_MINUS_ENTITY, {}, 0, SOURCE_CONSTANT, 0x7F000000},
      {"Fixed takes the low byte", GEN_FIXED, {}, 0x12345678, SOURCE_CONSTANT, 0x78000000},
      {"Wave Triangle", GEN_WAVE_TRIANGLE, {0, 1, 0.25f, 0}, 0, SOURCE_CONSTANT, 0x80000000},
      {"Wave above 1", GEN_WAVE_SIN, {1, 1, 0, 0}, 0, SOURCE_CONSTANT, 0xFF000000},
      {"Prev", GEN_PREV, {}, 0, SOURCE_SPECULAR, 0x7F000000},
  };
  for (const SAlphaCase& c : cases) {
    SetUp();
    // Set after SetUp to a value other than its default, so that Identity is seen to write
    // SOURCE_NONE and Prev to write nothing.
    g_AlphaSource = SOURCE_SPECULAR;
    m_Stage.m_Flags = STAGE_ALPHA_GEN;
    m_Stage.m_Gens[3].m_Kind = c.m_Kind;
    std::memcpy(m_Stage.m_Gens[3].m_Params, c.m_Params, sizeof(c.m_Params));
    if (c.m_Kind == GEN_FIXED) m_Stage.m_Gens[3].m_Colour = c.m_Fixed;
    EvalAlphaSource(&m_Stage);
    EXPECT_EQ(g_AlphaSource, c.m_Source) << c.m_Name;
    EXPECT_EQ(g_ConstantColour, c.m_Colour) << c.m_Name << std::hex << " got 0x" << g_ConstantColour;
  }
}

// Colour and alpha share one DWORD, so each generator must leave the other's bits alone. The fixed
// colour first gives 0x7F336699 with the starting alpha, then the wave replaces 0x7F by 0x80.
TEST_F(CShaderGeneratorsTest, FixedColourAndWaveAlphaShareOneConstant) {
  m_Stage.m_Flags = STAGE_COLOUR_GEN | STAGE_RGB_GEN | STAGE_ALPHA_GEN;
  m_Stage.m_Gens[0].m_Kind = GEN_FIXED;
  m_Stage.m_Gens[0].m_Colour = 0x00336699;
  m_Stage.m_Gens[3].m_Kind = GEN_WAVE_SAWTOOTH;
  const float sawtooth[4] = {0, 1, 0, 0.5f};  // at 1 s: phase 2048, 2048 / 4095 x 255.9 = 127.98
  std::memcpy(m_Stage.m_Gens[3].m_Params, sawtooth, sizeof(sawtooth));
  g_ShaderTime = 1.0f;
  // Colour comes before alpha: an Entity colour writes the alpha byte too, and the alpha generator
  // must have the last word on it.
  EvalColourSource(&m_Stage);
  EvalAlphaSource(&m_Stage);
  EXPECT_EQ(g_ColourSource, SOURCE_CONSTANT);
  EXPECT_EQ(g_AlphaSource, SOURCE_CONSTANT);
  EXPECT_EQ(g_ConstantColour, 0x80336699u);
  // The default alpha generator (Identity) makes the alpha opaque and asks for no source.
  InitShaderStage(&m_Stage);
  // The alpha starts at 0 here, and the source is still SOURCE_CONSTANT from the call above, so
  // both writes of the default generator can be seen.
  g_ConstantColour = 0x00123456;
  EvalAlphaSource(&m_Stage);
  EXPECT_EQ(g_AlphaSource, SOURCE_NONE);
  EXPECT_EQ(g_ConstantColour, 0xFF123456u);
}

// One or two tcMods and the matrix expected from them. Values a kind does not use are 0.
struct STcModCase {
  const char* m_Name;
  float m_Time;
  int m_Kinds[2];  // -1: no second tcMod
  float m_Values[2][6];
  float m_Rows[2][4];  // rows 0 and 1; row 2 is always (0, 0, 1, 0)
};

// Rotate takes degrees a second and a start angle, Scroll an offset a second, Stretch a wave whose
// value scales both axes. Transform lists the four factors by rows and then the two offsets, so 5
// and 6 land in column 3. The rows with two tcMods fix the order: exchanging them changes the
// offset, 0.5 against 1 for Scale and Scroll.
TEST_F(CShaderGeneratorsTest, TcModMatricesAtFixedTimes) {
  const float H = 0.70710678f;
  const STcModCase cases[] = {
      // 90 degrees a second for 0.5 s: 45 degrees.
      {"Rotate", 0.5f, {TCMOD_ROTATE, -1}, {{90, 0}}, {{H, -H, 0, 0}, {H, H, 0, 0}}},
      {"Rotate with a start", 0.0f, {TCMOD_ROTATE, -1}, {{10, 90}}, {{0, -1, 0, 0}, {1, 0, 0, 0}}},
      {"Scale", 3.0f, {TCMOD_SCALE, -1}, {{2, 3}}, {{2, 0, 0, 0}, {0, 3, 0, 0}}},
      {"Scroll", 0.5f, {TCMOD_SCROLL, -1}, {{0.5f, -1}}, {{1, 0, 0, 0.25f}, {0, 1, 0, -0.5f}}},
      // The offset keeps growing: no wrapping.
      {"Scroll later", 10.0f, {TCMOD_SCROLL, -1}, {{0.5f, -1}}, {{1, 0, 0, 5}, {0, 1, 0, -10}}},
      // Square at phase 0.5: base 1 + amplitude 1.
      {"Stretch", 0.0f, {TCMOD_STRETCH + WAVE_SQUARE, -1}, {{1, 1, 0.5f, 0}}, {{2, 0, 0, 0}, {0, 2, 0, 0}}},
      // Sawtooth at 2 cycles a second for 0.125 s: phase 1024, 1024 / 4095.
      {"Stretch Sawtooth", 0.125f, {TCMOD_STRETCH + WAVE_SAWTOOTH, -1}, {{0, 1, 0, 2}},
       {{0.250061f, 0, 0, 0}, {0, 0.250061f, 0, 0}}},
      {"Transform", 7.0f, {TCMOD_TRANSFORM, -1}, {{1, 2, 3, 4, 5, 6}}, {{1, 2, 0, 5}, {3, 4, 0, 6}}},
      // Angle (0.5 x 0.5 + 0) turns: a quarter, sin 1, cos 0.
      {"Turb", 0.5f, {TCMOD_TURB, -1}, {{1, 0.5f, 0, 0.5f}}, {{1.5f, 0, 0, 0}, {0, 1, 0, 0.5f}}},
      {"None", 1.0f, {TCMOD_NONE, -1}, {{}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}},
      // The later tcMod applies to the result of the earlier: 2u, then + 0.5.
      {"Scale then Scroll", 1.0f, {TCMOD_SCALE, TCMOD_SCROLL}, {{2, 2}, {0.5f, 0}}, {{2, 0, 0, 0.5f}, {0, 2, 0, 0}}},
      // u + 0.5, then 2(u + 0.5).
      {"Scroll then Scale", 1.0f, {TCMOD_SCROLL, TCMOD_SCALE}, {{0.5f, 0}, {2, 2}}, {{2, 0, 0, 1}, {0, 2, 0, 0}}},
      // A quarter turn after a scroll by (1, 0): (u + 1, v) turned to (-v, u + 1).
      {"Scroll then Rotate", 1.0f, {TCMOD_SCROLL, TCMOD_ROTATE}, {{1, 0}, {90, 0}}, {{0, -1, 0, 0}, {1, 0, 0, 1}}},
  };
  for (const STcModCase& c : cases) {
    SetUp();
    g_ShaderTime = c.m_Time;
    for (int i = 0; i < 2; ++i)
      if (c.m_Kinds[i] >= 0)
        AddTcMod(c.m_Kinds[i], {c.m_Values[i][0], c.m_Values[i][1], c.m_Values[i][2], c.m_Values[i][3],
                                c.m_Values[i][4], c.m_Values[i][5]});
    // Unit 2 rather than the default 0 shows that the unit argument is obeyed. The unit still
    // holds the previous row's matrix, so every element has to be written again.
    SetTextureTransform(2, &m_Stage);
    SCOPED_TRACE(c.m_Name);
    const float expected[3][4] = {{c.m_Rows[0][0], c.m_Rows[0][1], c.m_Rows[0][2], c.m_Rows[0][3]},
                                  {c.m_Rows[1][0], c.m_Rows[1][1], c.m_Rows[1][2], c.m_Rows[1][3]},
                                  {0, 0, 1, 0}};
    ExpectRows(expected, 2);
  }
}

// Unit 1 gets a scale and unit 3 the identity; reading unit 1 afterwards shows that the later
// calls left it alone.
TEST_F(CShaderGeneratorsTest, TextureTransformWithoutTcModsIsTheIdentityAndOtherUnitsStay) {
  AddTcMod(TCMOD_SCALE, {4, 4});
  SetTextureTransform(1, &m_Stage);
  // Only the count is cleared. The Scale entry stays in the array and must not be applied.
  m_Stage.m_NumTcMods = 0;
  SetTextureTransform(3, &m_Stage);
  const float scaled[3][4] = {{4, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 0}};
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  ExpectRows(scaled, 1);
  ExpectRows(identity, 3);
  SetTextureTransform(4, &m_Stage);  // no such unit: nothing written
  SetTextureTransform(-1, &m_Stage);
  ExpectRows(scaled, 1);
}

// m_Matrix holds rotation and scale together, while m_Inverse undoes the rotation alone; the scale
// is reported apart in m_Scale.
struct SDeformCase {
  const char* m_Name;
  int m_Kinds[2];
  float m_Values[2][7];
  float m_Matrix[3][3];
  float m_Translation[3];
  float m_Inverse[3][3];
  float m_Scale;
};

// Wave and Normal kinds leave the transform at the identity. Scale then gives base 1 + 2 x 1 = 3
// in the two-step row, which turns the move (1, 2, 3) into (3, 6, 9). Axes of length 5 and 2 still
// give pure rotations, so the axis is normalised, and an axis of length 0 means no rotation.
TEST_F(CShaderGeneratorsTest, DeformationsAtFixedTimes) {
  // Shader time 0.5 s throughout; Square at phase 0.5 is 1.
  const float I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const SDeformCase cases[] = {
      {"Wave", {DEFORM_WAVE + WAVE_SIN, -1}, {{1, 1, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      {"Normal and None", {DEFORM_NORMAL + WAVE_SIN, DEFORM_NONE}, {{1, 1, 0, 1}},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      {"Scale", {DEFORM_SCALE + WAVE_SQUARE, -1}, {{1, 1, 0.5f, 0}}, {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {0, 0, 0},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2},
      {"Move", {DEFORM_MOVE + WAVE_SQUARE, -1}, {{0, 2, 0.5f, 0, 1, 2, 3}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {2, 4, 6}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      // The scale after the move scales the translation too.
      {"Move then Scale", {DEFORM_MOVE + WAVE_SQUARE, DEFORM_SCALE + WAVE_SQUARE},
       {{0, 1, 0.5f, 0, 1, 2, 3}, {1, 2, 0.5f, 0}}, {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}}, {3, 6, 9},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 3},
      // 180 degrees a second for 0.5 s about z.
      {"Rotate", {DEFORM_ROTATE, -1}, {{180, 0, 0, 5}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 0, 0},
       {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 1},
      // 90 degrees by the wave about x.
      {"RotateW", {DEFORM_ROTATEW + WAVE_SQUARE, -1}, {{0, 90, 0.5f, 0, 2, 0, 0}},
       {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {0, 0, 0}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, 1},
      // (1, 2, 3) turned a quarter about z: (-2, 1, 3).
      {"Move then Rotate", {DEFORM_MOVE + WAVE_SQUARE, DEFORM_ROTATE}, {{0, 1, 0.5f, 0, 1, 2, 3}, {180, 0, 0, 1}},
       {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {-2, 1, 3}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 1},
      {"Rotate about no axis", {DEFORM_ROTATE, -1}, {{180, 0, 0, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
  };
  for (const SDeformCase& c : cases) {
    SetUp();
    g_ShaderTime = 0.5f;
    // Deforms are added in table order, which matters as it does for tcMods: a later one also acts
    // on the translation so far.
    for (int i = 0; i < 2; ++i)
      if (c.m_Kinds[i] >= 0)
        AddDeform(c.m_Kinds[i], {c.m_Values[i][0], c.m_Values[i][1], c.m_Values[i][2], c.m_Values[i][3],
                                 c.m_Values[i][4], c.m_Values[i][5], c.m_Values[i][6]});
    EvalDeform(&m_Stage);
    SCOPED_TRACE(c.m_Name);
    ExpectMatrix(g_DeformTransform.m_Matrix, c.m_Matrix, "matrix");
    // The inverse of a rotation is its transpose, so the expected inverses are the rotation's rows
    // and columns exchanged, without any scale.
    ExpectMatrix(g_DeformTransform.m_InverseRotation, c.m_Inverse, "inverse");
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g_DeformTransform.m_Translation[i], c.m_Translation[i], EPS);
    EXPECT_NEAR(g_DeformTransform.m_Scale, c.m_Scale, EPS);
  }
  // A stage without deformations leaves the identity, whatever came before.
  m_Stage.m_NumDeforms = 0;
  EvalDeform(&m_Stage);
  ExpectMatrix(g_DeformTransform.m_Matrix, I, "cleared");
}

// The sprite takes the camera's rotation as its own matrix. The camera is a quarter turn about y,
// whose transpose differs from it, so matrix and inverse cannot be mistaken for each other.
TEST_F(CShaderGeneratorsTest, AutoSpriteTurnsWithTheCamera) {
  const float camera[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
  std::memcpy(g_CameraRotation, camera, sizeof(camera));
  AddDeform(DEFORM_AUTOSPRITE, {});
  EvalDeform(&m_Stage);
  const float inverse[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
  ExpectMatrix(g_DeformTransform.m_Matrix, camera, "matrix");
  ExpectMatrix(g_DeformTransform.m_InverseRotation, inverse, "inverse");
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // SetUp does not touch the camera's rotation, so the test puts the identity back for whatever
  // runs after it.
  std::memcpy(g_CameraRotation, identity, sizeof(identity));
}

}  // namespace
