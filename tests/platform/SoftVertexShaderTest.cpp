// The vs.1.1 interpreter on programs from our assembler: each instruction on
// edge inputs with values worked by hand, swizzles, masks, modifiers,
// relative addressing in and out of range, the outputs' defaults and
// saturation, and the token streams decoding refuses.
#include "ShaderTokens.h"
#include "SoftVertexShader.h"

#include <d3dx8.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
// NaN never compares equal to itself, so a wanted NAN_F is checked through the isnan branch of
// ExpectVec.
const float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Wraps the four floats in a struct because a bare array can't be passed by value or given as a
// braced argument, and the case tables and ExpectVec calls need both.
struct SVec {
  float m[4];
};

// One vertex through a program: v0, v1 and c0-c3 (and c93-c95) as given, the
// other inputs and constants 0.
struct SMachine {
  // The zeros cover w too, so an input the test leaves unset reads (0, 0, 0, 0) and not the (0, 0,
  // 0, 1) that an output gets by default.
  SSoftVsInput m_In{};
  float m_C[SOFT_VS_CONSTANT_COUNT][4] = {};
  SSoftVsOutput m_Out{};

  // Puts the version line in front, so the body holds instructions alone, then assembles, decodes
  // and runs a batch of one. When decoding refuses the tokens it returns false before the run and
  // m_Out stays as it was, which is why callers assert the result before they look at the outputs.
  bool Run(const std::string& body) {
    SSoftVsProgram program;
    const std::vector<DWORD> tokens = AssembleTokens("vs.1.1\n" + body);
    if (!SoftDecodeVertexShader(tokens.data(), tokens.size(), &program)) return false;
    SoftRunVertexShader(program, m_C, &m_In, 1, &m_Out);
    return true;
  }
  // The pointer must lead to at least four floats, such as one row of m_In.m_V or m_C.
  void Set(float* r, SVec v) {
    for (int k = 0; k < 4; ++k) r[k] = v.m[k];
  }
};

// Equal as the hardware's floats are: NaN matches NaN, infinities their sign.
void ExpectVec(const float* got, SVec want, const std::string& what) {
  // The order of the branches matters. A wanted NaN is taken out first because no comparison with
  // it can succeed. Infinity, zero and FLT_MAX are compared exactly: a tolerance scaled from
  // infinity is itself infinite and would accept a finite value. Exact equality still treats -0
  // and 0 as the same. Other values get a millionth of their size, so a wanted 70 allows about
  // 0.00007 either way.
  for (int k = 0; k < 4; ++k) {
    if (std::isnan(want.m[k])) {
      EXPECT_TRUE(std::isnan(got[k])) << what << " component " << k << " is " << got[k];
    } else if (std::isinf(want.m[k]) || want.m[k] == 0.0f || std::fabs(want.m[k]) == FLT_MAX) {
      EXPECT_EQ(got[k], want.m[k]) << what << " component " << k;
    } else {
      EXPECT_NEAR(got[k], want.m[k], std::fabs(want.m[k]) * 1e-6f) << what << " component " << k;
    }
  }
}

// The sources an instruction takes are v0, v1 and c0. The whole of oT0 is compared, so components
// a mask leaves out must be given with their default.
struct SInstructionCase {
  const char* m_Line;  // writes oT0, which leaves unsaturated
  SVec m_V0, m_V1, m_C0;
  SVec m_Want;
};

// Runs one line per case and compares all four components of oT0. For instance mad with (2, -3, 0,
// 0.5), (4, 3, INF, 6) and (1, 9, 1, -3) gives 8 + 1 = 9, -9 + 9 = 0, then NaN because 0 x INF is
// not taken as 0, and 3 - 3 = 0.
TEST(SoftVertexShaderTest, EachInstructionOnEdgeInputs) {
  // Fills the sources that a line doesn't read.
  const SVec z{{0, 0, 0, 0}};
  // A masked line shows the output defaults beside the result: mov oT0.xz leaves y at 0 and w at
  // 1. A short swizzle repeats its last letter, so v0.xz reads x, z, z, z. Negation follows the
  // swizzle: -v0.yxzw of (1, 2, 3, 4) is (-2, -1, -3, -4), and adding 1 - v1 = (0.75, -1, 2, 0)
  // gives (-1.25, -2, -1, -4). frc subtracts the floor, so -0.25 gives 0.75, and 1e9 gives 0 since
  // a float that large holds no fraction.
  const SInstructionCase cases[] = {
      {"mov oT0, v0", {{1, -2, 3.5f, -0.0f}}, z, z, {{1, -2, 3.5f, 0}}},
      {"add oT0, v0, v1", {{1, -2, INF, 0.25f}}, {{2, 2, 1, -0.25f}}, z, {{3, 0, INF, 0}}},
      {"add oT0, v0, v1", {{INF, 0, 0, 0}}, {{-INF, 0, 0, 0}}, z, {{NAN_F, 0, 0, 0}}},
      {"sub oT0, v0, v1", {{1, -2, 0, 8}}, {{2, -2, -5, 0.5f}}, z, {{-1, 0, 5, 7.5f}}},
      {"mad oT0, v0, v1, c0", {{2, -3, 0, 0.5f}}, {{4, 3, INF, 6}}, {{1, 9, 1, -3}}, {{9, 0, NAN_F, 0}}},
      {"mul oT0, v0, v1", {{2, -3, 0, 1e30f}}, {{4, 3, -7, 1e30f}}, z, {{8, -9, 0, INF}}},
      // rcp and the other scalar operations read w, or the one replicated component.
      {"rcp oT0, v0", {{9, 9, 9, 4}}, z, z, {{0.25f, 0.25f, 0.25f, 0.25f}}},
      {"rcp oT0, v0.x", {{-2, 9, 9, 9}}, z, z, {{-0.5f, -0.5f, -0.5f, -0.5f}}},
      {"rcp oT0, v0.y", {{9, 0, 9, 9}}, z, z, {{INF, INF, INF, INF}}},
      {"rcp oT0, v0.y", {{9, -0.0f, 9, 9}}, z, z, {{INF, INF, INF, INF}}},
      {"rcp oT0, v0.z", {{9, 9, -INF, 9}}, z, z, {{0, 0, 0, 0}}},
      {"rsq oT0, v0.x", {{4, 0, 0, 0}}, z, z, {{0.5f, 0.5f, 0.5f, 0.5f}}},
      {"rsq oT0, v0.x", {{-16, 0, 0, 0}}, z, z, {{0.25f, 0.25f, 0.25f, 0.25f}}},
      {"rsq oT0, v0.x", {{0, 0, 0, 0}}, z, z, {{INF, INF, INF, INF}}},
      {"rsq oT0, v0.w", {{0, 0, 0, INF}}, z, z, {{0, 0, 0, 0}}},
      {"dp3 oT0, v0, v1", {{1, 2, 3, 4}}, {{5, 6, 7, 8}}, z, {{38, 38, 38, 38}}},
      {"dp3 oT0, v0, v1", {{1, 0, -1, 100}}, {{-1, 5, -1, 100}}, z, {{0, 0, 0, 0}}},
      {"dp4 oT0, v0, v1", {{1, 2, 3, 4}}, {{5, 6, 7, 8}}, z, {{70, 70, 70, 70}}},
      {"min oT0, v0, v1", {{1, -2, 0, INF}}, {{2, -3, -0.0f, 5}}, z, {{1, -3, 0, 5}}},
      {"max oT0, v0, v1", {{1, -2, 0, -INF}}, {{2, -3, 0, -5}}, z, {{2, -2, 0, -5}}},
      // Equal compares: slt gives 0, sge 1; -0 equals 0.
      {"slt oT0, v0, v1", {{1, 2, -0.0f, -1}}, {{2, 2, 0, -2}}, z, {{1, 0, 0, 0}}},
      {"sge oT0, v0, v1", {{1, 2, -0.0f, -1}}, {{2, 2, 0, -2}}, z, {{0, 1, 1, 1}}},
      {"exp oT0, v0.x", {{3, 0, 0, 0}}, z, z, {{8, 8, 8, 8}}},
      {"exp oT0, v0", {{0, 0, 0, -1}}, z, z, {{0.5f, 0.5f, 0.5f, 0.5f}}},
      {"exp oT0, v0.x", {{-INF, 0, 0, 0}}, z, z, {{0, 0, 0, 0}}},
      {"log oT0, v0.x", {{8, 0, 0, 0}}, z, z, {{3, 3, 3, 3}}},
      {"log oT0, v0.x", {{-0.25f, 0, 0, 0}}, z, z, {{-2, -2, -2, -2}}},
      {"log oT0, v0.x", {{0, 0, 0, 0}}, z, z, {{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}}},
      // lit: (1, N.L, (N.H)^power, 1) with the terms cut where they face away.
      {"lit oT0, v0", {{0.5f, 0.25f, 0, 2}}, z, z, {{1, 0.5f, 0.0625f, 1}}},
      {"lit oT0, v0", {{0.5f, 0.25f, 0, 0}}, z, z, {{1, 0.5f, 1, 1}}},
      {"lit oT0, v0", {{0, 0.25f, 0, 2}}, z, z, {{1, 0, 0, 1}}},
      {"lit oT0, v0", {{-1, 0.25f, 0, 2}}, z, z, {{1, 0, 0, 1}}},
      {"lit oT0, v0", {{0.75f, 0, 0, 2}}, z, z, {{1, 0.75f, 0, 1}}},
      {"lit oT0, v0", {{0.75f, -0.5f, 0, 2}}, z, z, {{1, 0.75f, 0, 1}}},
      {"dst oT0, v0, v1", {{9, 2, 3, 9}}, {{9, 5, 9, 7}}, z, {{1, 10, 3, 7}}},
      {"frc oT0, v0", {{1.5f, -0.25f, -1, 0}}, z, z, {{0.5f, 0.75f, 0, 0}}},
      {"frc oT0, v0", {{1e9f, 2.75f, -3.5f, 0.125f}}, z, z, {{0, 0.75f, 0.5f, 0.125f}}},
      // expp: (2^floor(w), w - floor(w), 2^w, 1); logp: (exponent, mantissa, log2 |w|, 1).
      {"expp oT0, v0.x", {{2.5f, 0, 0, 0}}, z, z, {{4, 0.5f, 5.656854f, 1}}},
      {"expp oT0, v0.x", {{-1.5f, 0, 0, 0}}, z, z, {{0.25f, 0.5f, 0.3535534f, 1}}},
      {"logp oT0, v0.x", {{10, 0, 0, 0}}, z, z, {{3, 1.25f, 3.321928f, 1}}},
      {"logp oT0, v0.x", {{-0.5f, 0, 0, 0}}, z, z, {{-1, 1, -1, 1}}},
      {"logp oT0, v0.x", {{0, 0, 0, 0}}, z, z, {{-FLT_MAX, -FLT_MAX, -FLT_MAX, 1}}},
      // Swizzles, masks and source modifiers.
      {"mov oT0, v0.wzyx", {{1, 2, 3, 4}}, z, z, {{4, 3, 2, 1}}},
      {"mov oT0, v0.y", {{1, 2, 3, 4}}, z, z, {{2, 2, 2, 2}}},
      {"mov oT0, v0.xz", {{1, 2, 3, 4}}, z, z, {{1, 3, 3, 3}}},
      {"mov oT0.xz, v0", {{5, 6, 7, 8}}, z, z, {{5, 0, 7, 1}}},
      {"mov oT0.yw, v0.x", {{5, 6, 7, 8}}, z, z, {{0, 5, 0, 5}}},
      {"mov oT0, -v0", {{1, -2, 0, INF}}, z, z, {{-1, 2, 0, -INF}}},
      {"add oT0, -v0.yxzw, 1-v1", {{1, 2, 3, 4}}, {{0.25f, 2, -1, 1}}, z, {{-1.25f, -2, -1, -4}}},
      {"mul oT0.w, -v0.z, v1", {{1, 2, 3, 4}}, {{2, 2, 2, 2}}, z, {{0, 0, 0, -6}}},
  };
  for (const SInstructionCase& c : cases) {
    // A new machine for each case keeps inputs, constants and outputs of one line from reaching
    // the next.
    SMachine m;
    m.Set(m.m_In.m_V[0], c.m_V0);
    m.Set(m.m_In.m_V[1], c.m_V1);
    m.Set(m.m_C[0], c.m_C0);
    // A refused line ends the test here, as the outputs would hold nothing to compare. The message
    // names the line, because the loop sets no trace.
    ASSERT_TRUE(m.Run(std::string(c.m_Line) + "\n")) << c.m_Line;
    ExpectVec(m.m_Out.m_Tex[0], c.m_Want, c.m_Line);
  }
}

// lit takes its base from y and its power from w, and x = 1 keeps the specular term from being
// cut. The two sources reach the same result from opposite ends: 0.5 to the power 127.9961, and 2
// to the power -127.9961.
TEST(SoftVertexShaderTest, LitClampsThePowerTo127_9961) {
  // Unclamped, 0.5^200 and 2^-200 are 0 in a float; clamped, both are
  // 2^-127.9961, about 2.9467e-39.
  const SVec sources[] = {{{1, 0.5f, 0, 200}}, {{1, 2, 0, -200}}};
  for (const SVec& v : sources) {
    SMachine m;
    m.Set(m.m_In.m_V[0], v);
    ASSERT_TRUE(m.Run("lit oT0, v0\n"));
    // The result is below the smallest normal float, about 1.18e-38, where neighbouring values lie
    // so far apart that ExpectVec's relative tolerance would span about two of them. A bracket is
    // used instead, and its lower end also rules out a result flushed to zero.
    EXPECT_GT(m.m_Out.m_Tex[0][2], 2.94e-39f);
    EXPECT_LT(m.m_Out.m_Tex[0][2], 2.95e-39f);
  }
}

// The vector and the matrix are the same for each case, so a case needs just its line and result.
struct SMatrixCase {
  const char* m_Line;
  SVec m_Want;
};

// Each row of the macro gives one component. With v0, c0 gives 1 + 20 + 300 + 4000 = 4321 and c2
// gives -1 + 1000 = 999. The m3 forms leave w out of the sum, so the same rows give 321 and -1,
// and components with no row keep the output default. In the case that overwrites its own source,
// writing x = 4321 too early would turn the third row into -4321 + 1000 = -3321 instead of 999.
TEST(SoftVertexShaderTest, MatrixMacrosDotWithConsecutiveRows) {
  // Rows c0-c3: (1 2 3 4), (0 1 0 0), (-1 0 0 1), (0 0 0 2); v0 = (1, 10, 100, 1000).
  const SMatrixCase cases[] = {
      {"m4x4 oT0, v0, c0", {{4321, 10, 999, 2000}}},
      {"m4x3 oT0, v0, c0", {{4321, 10, 999, 1}}},
      {"m3x4 oT0, v0, c0", {{321, 10, -1, 0}}},
      {"m3x3 oT0, v0, c0", {{321, 10, -1, 1}}},
      {"m3x2 oT0, v0, c0", {{321, 10, 0, 1}}},
      {"m3x2 oT0.y, v0, c0", {{0, 10, 0, 1}}},
      {"m4x4 oT0, -v0, c0", {{-4321, -10, -999, -2000}}},
      {"m4x4 oT0, v0.x, c0", {{10, 1, 0, 2}}},
      // The source is read before any row is written, unlike dp4 lines would.
      {"mov r0, v0\nm4x4 r0, r0, c0\nmov oT0, r0", {{4321, 10, 999, 2000}}},
  };
  for (const SMatrixCase& c : cases) {
    SMachine m;
    m.Set(m.m_In.m_V[0], {{1, 10, 100, 1000}});
    // The line names c0 alone; the macro finds its other rows in the registers that follow, so the
    // rows must be set in this order.
    m.Set(m.m_C[0], {{1, 2, 3, 4}});
    m.Set(m.m_C[1], {{0, 1, 0, 0}});
    m.Set(m.m_C[2], {{-1, 0, 0, 1}});
    m.Set(m.m_C[3], {{0, 0, 0, 2}});
    ASSERT_TRUE(m.Run(std::string(c.m_Line) + "\n")) << c.m_Line;
    ExpectVec(m.m_Out.m_Tex[0], c.m_Want, c.m_Line);
  }
}

// The address goes in as a float because the rounding done on the move into a0.x is part of what
// is tested.
struct SRelativeCase {
  float m_Address;  // v1.x, moved into a0.x
  const char* m_Line;
  SVec m_Want;
};

// The floor comes first and the offset after it: 1.7 + 2 reads c3, and -0.5 becomes -1 and reads
// c1, where truncation would read c2. The sum decides the range, so an address of -1 with offset 1
// is a valid c0, while 94 + 2 = 96 is outside. Outside means 0 in all four components, w included.
// Swizzle and negation still apply to what was read: c15 gives (-1, -15.5, -15.25, -15).
TEST(SoftVertexShaderTest, RelativeAddressingFloorsAndReadsZeroOutOfRange) {
  // c_n holds (n, n + 0.25, n + 0.5, 1).
  const SRelativeCase cases[] = {
      {1.7f, "mov oT0, c[a0.x + 2]", {{3, 3.25f, 3.5f, 1}}},
      {-0.5f, "mov oT0, c[a0.x + 2]", {{1, 1.25f, 1.5f, 1}}},
      {-1.0f, "mov oT0, c[a0.x + 1]", {{0, 0.25f, 0.5f, 1}}},
      {95.0f, "mov oT0, c[a0.x]", {{95, 95.25f, 95.5f, 1}}},
      {94.0f, "mov oT0, c[a0.x + 2]", {{0, 0, 0, 0}}},
      {-3.0f, "mov oT0, c[a0.x + 2]", {{0, 0, 0, 0}}},
      {1e30f, "mov oT0, c[a0.x]", {{0, 0, 0, 0}}},
      {-INF, "mov oT0, c[a0.x + 95]", {{0, 0, 0, 0}}},
      {NAN_F, "mov oT0, c[a0.x]", {{0, 0, 0, 0}}},
      {10.0f, "mov oT0, -c[a0.x + 5].wzyx", {{-1, -15.5f, -15.25f, -15}}},
      // A macro's rows past c95 read 0 each.
      {93.0f, "m4x4 oT0, v0, c[a0.x]", {{93, 94, 95, 0}}},
  };
  for (const SRelativeCase& c : cases) {
    SMachine m;
    // Each register's contents name its index, so a read one register off fails, and the 1 in w
    // tells a real c0 from the zeros of an outside read.
    for (int n = 0; n < SOFT_VS_CONSTANT_COUNT; ++n) m.Set(m.m_C[n], {{float(n), n + 0.25f, n + 0.5f, 1}});
    // Serves the m4x4 case: a dot product with (1, 0, 0, 0) returns the row's x, which is its
    // register number. Starting at 93, the rows give 93, 94, 95 and then 0 for row 96.
    m.Set(m.m_In.m_V[0], {{1, 0, 0, 0}});
    m.m_In.m_V[1][0] = c.m_Address;
    // The move into a0.x has to come before the line under test, which uses the address.
    ASSERT_TRUE(m.Run(std::string("mov a0.x, v1.x\n") + c.m_Line + "\n")) << c.m_Line;
    ExpectVec(m.m_Out.m_Tex[0], c.m_Want, std::string(c.m_Line) + " at " + std::to_string(c.m_Address));
  }
}

// Two programs leave different outputs unwritten, so defaults and written values are seen side by
// side, with one machine for each.
TEST(SoftVertexShaderTest, UnwrittenOutputsReadZeroZeroZeroOneAndColoursSaturate) {
  SMachine m;
  m.Set(m.m_In.m_V[0], {{-1, 0.5f, 2, INF}});
  // NaN has no place in a 0 to 1 range; the wanted colour fixes it at 0, the same as -INF.
  m.Set(m.m_In.m_V[1], {{NAN_F, -INF, 1, 0.25f}});
  // The mask leaves oD1.w out, so w must come from the default 1 and not from the 0.25 in v1.
  ASSERT_TRUE(m.Run("mov oPos, v0\nmov oD0, v0\nmov oD1.xyz, v1\n"));
  ExpectVec(m.m_Out.m_Pos, {{-1, 0.5f, 2, INF}}, "oPos is not clamped");
  ExpectVec(m.m_Out.m_Diffuse, {{0, 0.5f, 1, 1}}, "oD0");
  ExpectVec(m.m_Out.m_Specular, {{0, 0, 1, 1}}, "oD1 with w unwritten");
  for (int t = 0; t < SOFT_VS_TEX_OUT; ++t) ExpectVec(m.m_Out.m_Tex[t], {{0, 0, 0, 1}}, "oT" + std::to_string(t));
  // Point size and fog are single floats whose default is 0, without the 1 that the four-component
  // outputs carry in w.
  EXPECT_EQ(m.m_Out.m_PointSize, 0.0f);
  EXPECT_EQ(m.m_Out.m_Fog, 0.0f);

  SMachine p;
  // 6.5 lies above 1 and its negative below 0, so these values show that point size and texture
  // coordinates leave without the clamp the colours get.
  p.Set(p.m_C[0], {{6.5f, 0.25f, 0, 0}});
  ASSERT_TRUE(p.Run("mov oPos, c0\nmov oPts, c0.x\nmov oFog, c0.y\nmov oT7, -c0\n"));
  EXPECT_EQ(p.m_Out.m_PointSize, 6.5f);
  EXPECT_EQ(p.m_Out.m_Fog, 0.25f);
  ExpectVec(p.m_Out.m_Tex[7], {{-6.5f, -0.25f, 0, 0}}, "oT7");
  ExpectVec(p.m_Out.m_Diffuse, {{0, 0, 0, 1}}, "oD0 unwritten");
}

// Checks the register masks that decoding fills in, then runs three vertices in one call. Vertex v
// reads c[v + 1] for its position and passes its own v3 through r0.
TEST(SoftVertexShaderTest, BatchRunsEachVertexAfreshAndRecordsItsRegisters) {
  // r0 is read before it is written: every vertex starts it at 0, so the sum
  // never carries over from the vertex before.
  const std::vector<DWORD> tokens =
      AssembleTokens("vs.1.1\nadd r0, r0, v3\nmov a0.x, v3.x\nmov oPos, c[a0.x + 1]\nmov oT2.xy, r0\nmov oD1, v7\n");
  SSoftVsProgram program;
  ASSERT_TRUE(SoftDecodeVertexShader(tokens.data(), tokens.size(), &program));
  // Bit n stands for input vn. v3 is read by two instructions and still sets one bit.
  EXPECT_EQ(program.m_InputsRead, (1u << 3) | (1u << 7));
  // Texture outputs take consecutive bits from SOFT_VS_OUT_TEX0 on, so oT2 is that bit shifted by
  // 2. Writes to r0 and a0 don't appear, as they are not outputs.
  EXPECT_EQ(program.m_OutputsWritten, SOFT_VS_OUT_POS | SOFT_VS_OUT_SPECULAR | (SOFT_VS_OUT_TEX0 << 2));

  float c[SOFT_VS_CONSTANT_COUNT][4] = {};
  // Fills the x of c0 to c3 with 0, 10, 20 and 30. With a0.x = 0, 1, 2 and an offset of 1, the
  // vertices read 10, 20 and 30.
  for (int n = 0; n < 4; ++n) c[n][0] = 10.0f * n;
  std::vector<SSoftVsInput> in(3);
  for (int v = 0; v < 3; ++v) {
    in[v] = {};
    in[v].m_V[3][0] = static_cast<float>(v);
    // The same 0.5 for each vertex would show a leaking r0 at once: y would grow to 1 and then 1.5
    // instead of staying 0.5.
    in[v].m_V[3][1] = 0.5f;
    in[v].m_V[7][2] = 0.5f * v;
  }
  std::vector<SSoftVsOutput> out(3);
  SoftRunVertexShader(program, c, in.data(), in.size(), out.data());
  const float blue[3] = {0, 0.5f, 1};  // 0.5 v, saturated
  for (int v = 0; v < 3; ++v) {
    const std::string what = "vertex " + std::to_string(v);
    ExpectVec(out[v].m_Pos, {{10.0f * (v + 1), 0, 0, 0}}, what);
    ExpectVec(out[v].m_Tex[2], {{float(v), 0.5f, 0, 1}}, what);
    // oD1 is written whole from v7, whose w is 0, so the wanted w is 0 and not the default 1.
    ExpectVec(out[v].m_Specular, {{0, 0, blue[v], 0}}, what);
  }
}

// The same program runs once over the whole batch and once per vertex, and the two must agree.
// Each vertex has a different address, so a block that shared one a0 among its vertices would read
// wrong constants.
TEST(SoftVertexShaderTest, BatchesOfAnyLengthGiveEachVertexAsItRunsAlone) {
  // The run goes by blocks of vertices: lengths around and past a block, each
  // vertex with its own a0 and inputs, must match the vertex run by itself.
  const std::vector<DWORD> tokens = AssembleTokens(
      "vs.1.1\nmov a0.x, v0.w\nmul r0, v0, c[a0.x]\nrsq r1, v0.y\nlit r2, v0\nadd oPos, r0, r1\nmov oT0, r2\n");
  SSoftVsProgram program;
  ASSERT_TRUE(SoftDecodeVertexShader(tokens.data(), tokens.size(), &program));
  float c[SOFT_VS_CONSTANT_COUNT][4] = {};
  for (int n = 0; n < SOFT_VS_CONSTANT_COUNT; ++n)
    for (int k = 0; k < 4; ++k) c[n][k] = static_cast<float>(n + k);
  // 15, 16 and 17 lie on both sides of sixteen, and 37 is two sixteens with five left over, so
  // full and partly filled blocks both occur.
  for (std::size_t count : {1u, 15u, 16u, 17u, 37u}) {
    std::vector<SSoftVsInput> in(count);
    for (std::size_t v = 0; v < count; ++v) {
      in[v] = {};
      // These inputs reach edge cases within a batch. Vertex 0 has y = 0, which makes rsq
      // infinite. The address is 7v modulo 100, so vertex 14 asks for c98 and vertex 28 for c96,
      // both outside the constants and read as 0 next to neighbours that are in range.
      const float x[4] = {0.5f + v, 0.25f * v, -1.0f, static_cast<float>(v * 7 % 100)};
      for (int k = 0; k < 4; ++k) in[v].m_V[0][k] = x[k];
    }
    std::vector<SSoftVsOutput> out(count);
    SoftRunVertexShader(program, c, in.data(), count, out.data());
    for (std::size_t v = 0; v < count; ++v) {
      SSoftVsOutput alone;
      // The lone run uses the same constants and the same input, so the place in the batch is the
      // one thing that differs.
      SoftRunVertexShader(program, c, &in[v], 1, &alone);
      const std::string what = "vertex " + std::to_string(v) + " of " + std::to_string(count);
      ExpectVec(out[v].m_Pos, {{alone.m_Pos[0], alone.m_Pos[1], alone.m_Pos[2], alone.m_Pos[3]}}, what);
      ExpectVec(out[v].m_Tex[0], {{alone.m_Tex[0][0], alone.m_Tex[0][1], alone.m_Tex[0][2], alone.m_Tex[0][3]}}, what);
    }
    // Vertex 1 of any batch, worked: v0 = (1.5, 0.25, -1, 7), c7 = (7, 8, 9, 10);
    // lit gives 0.25^7 = 1/16384.
    if (count > 1) {
      // Comparing batch with lone run can't show an error that both share, so one vertex is
      // checked against numbers. The product is (10.5, 2, -9, 70), and rsq of 0.25 adds 2 to each
      // component. A batch of one has no vertex 1, hence the condition.
      ExpectVec(out[1].m_Pos, {{12.5f, 4, -7, 72}}, "vertex 1");
      ExpectVec(out[1].m_Tex[0], {{1, 1.5f, 1.0f / 16384, 1}}, "vertex 1 lit");
    }
  }
}

// Takes a shader from its text file through assembler, decoder and run. The file is found from the
// source directory fixed at build time, so the test doesn't depend on the working directory.
TEST(SoftVertexShaderTest, RunsTheBundledReferenceShader) {
  std::ifstream file(ORVALE_SOURCE_DIR "/data/DxShaders/VertexRef02.vsh", std::ios::binary);
  ASSERT_TRUE(file);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::vector<DWORD> tokens = AssembleTokens(text);
  SSoftVsProgram program;
  ASSERT_TRUE(SoftDecodeVertexShader(tokens.data(), tokens.size(), &program));
  // Bits 0 to 2: the program reads v0, v1 and v2, the three inputs filled below.
  EXPECT_EQ(program.m_InputsRead, 0x7u);
  EXPECT_EQ(program.m_OutputsWritten, SOFT_VS_OUT_POS | SOFT_VS_OUT_DIFFUSE | SOFT_VS_OUT_TEX0);

  // c4-c7 scale x by 2 and move z by 1; the normal faces the light at 60
  // degrees (N.L = 0.5): oD0 = 0.5 * c9 + c10.
  float c[SOFT_VS_CONSTANT_COUNT][4] = {};
  // Each row is a register number followed by its four components. c4 to c7 are matrix rows: (1,
  // 2, 3, 1) gives x = 2 x 1, y = 2, z = 3 + 1 = 4 and w = 1. c8 is the light direction, of unit
  // length, and its z of 0.5 is its dot product with the normal (0, 0, 1).
  const float constants[][5] = {{0, 0, 0.5f, 1, 2},       {4, 2, 0, 0, 0},
                                {5, 0, 1, 0, 0},          {6, 0, 0, 1, 1},
                                {7, 0, 0, 0, 1},          {8, 0, 0.8660254f, 0.5f, 0},
                                {9, 0.8f, 0.4f, 1.2f, 0}, {10, 0.1f, 0.2f, 0.3f, 0.4f}};
  // The register number is stored as a float with the values, so it is cast back to an index.
  for (const auto& row : constants)
    for (int k = 0; k < 4; ++k) c[static_cast<int>(row[0])][k] = row[1 + k];
  SSoftVsInput in{};
  const float v0[4] = {1, 2, 3, 1}, v1[4] = {0, 0, 1, 0}, v2[4] = {0.25f, 0.75f, 0, 0};
  for (int k = 0; k < 4; ++k) in.m_V[0][k] = v0[k], in.m_V[1][k] = v1[k], in.m_V[2][k] = v2[k];
  SSoftVsOutput out;
  SoftRunVertexShader(program, c, &in, 1, &out);
  ExpectVec(out.m_Pos, {{2, 2, 4, 1}}, "oPos");
  // 0.5 x (0.8, 0.4, 1.2) + (0.1, 0.2, 0.3) = (0.5, 0.4, 0.9). The wanted alpha is 1, so the 0.4
  // in c10's w must not reach it.
  ExpectVec(out.m_Diffuse, {{0.5f, 0.4f, 0.9f, 1}}, "oD0");
  ExpectVec(out.m_Tex[0], {{0.25f, 0.75f, 0, 1}}, "oT0");
}

// The high half marks a vertex shader and the low bytes give version 1.1; the cases below change
// one or the other to make vs.1.0 and a pixel shader.
constexpr DWORD VS11 = 0xFFFE0101u;
constexpr DWORD END = 0x0000FFFFu;
// Parameter tokens: a register of a type, all components.
constexpr DWORD Dst(DWORD type, DWORD n) { return 0x80000000u | (type << 28) | 0x000F0000u | n; }
// Where a destination carries a write mask, a source carries a swizzle of two bits per component.
// 0xE4 is 11 10 01 00 in binary, which selects x, y, z, w in their own places.
constexpr DWORD Src(DWORD type, DWORD n) { return 0x80000000u | (type << 28) | 0x00E40000u | n; }

// Holds a whole stream, version and end tokens included, so that a case can leave out or damage
// either of them.
struct SStreamCase {
  const char* m_What;
  std::vector<DWORD> m_Tokens;
  bool m_Accepted;
};

// Builds token streams by hand, since many of them are forms a decoder must turn down. Limits come
// in pairs, the last register accepted and the next refused. Macros count by their last row: m4x4
// from c92 ends at c95 and passes, from c93 it ends at c96 and fails. A relative constant passes
// even with number 4000, because its range is settled when the program runs. The comment case
// hides a mov token in its payload, which must be skipped by length and not decoded.
TEST(SoftVertexShaderTest, DecodeRefusesWhatVs11LacksAndAcceptsTheRest) {
  const DWORD oPos = Dst(D3DSPR_RASTOUT, 0), r0 = Dst(D3DSPR_TEMP, 0);
  const DWORD v0 = Src(D3DSPR_INPUT, 0), c0 = Src(D3DSPR_CONST, 0);
  const SStreamCase cases[] = {
      {"a plain mov", {VS11, D3DSIO_MOV, oPos, v0, END}, true},
      {"vs.1.0", {0xFFFE0100u, D3DSIO_MOV, oPos, v0, END}, true},
      {"nop and a comment",
       {VS11, D3DSIO_NOP, D3DSHADER_COMMENT(2), 0xFFFFFFFFu, D3DSIO_MOV, D3DSIO_MOV, oPos, v0, END},
       true},
      {"no instruction", {VS11, END}, true},
      {"a pixel shader", {0xFFFF0101u, D3DSIO_MOV, Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEMP, 1), END}, false},
      {"no version", {D3DSIO_MOV, oPos, v0, END}, false},
      {"no end", {VS11, D3DSIO_MOV, oPos, v0}, false},
      {"operands past the end", {VS11, D3DSIO_MAD, oPos, v0}, false},
      {"a comment past the end", {VS11, D3DSHADER_COMMENT(5), END}, false},
      {"lrp, a pixel instruction", {VS11, D3DSIO_LRP, r0, v0, v0, v0, END}, false},
      {"texkill", {VS11, D3DSIO_TEXKILL, r0, END}, false},
      {"def", {VS11, D3DSIO_DEF, Dst(D3DSPR_CONST, 0), 0, 0, 0, 0, END}, false},
      {"co-issue", {VS11, D3DSIO_MOV | D3DSI_COISSUE, oPos, v0, END}, false},
      {"an operand without its top bit", {VS11, D3DSIO_MOV, oPos, v0 & 0x7FFFFFFFu, END}, false},
      {"a constant written", {VS11, D3DSIO_MOV, Dst(D3DSPR_CONST, 0), v0, END}, false},
      {"an input written", {VS11, D3DSIO_MOV, Dst(D3DSPR_INPUT, 0), v0, END}, false},
      {"an output read", {VS11, D3DSIO_MOV, oPos, Src(D3DSPR_ATTROUT, 0), END}, false},
      {"r11", {VS11, D3DSIO_MOV, Dst(D3DSPR_TEMP, 11), v0, END}, true},
      {"r12", {VS11, D3DSIO_MOV, Dst(D3DSPR_TEMP, 12), v0, END}, false},
      {"v15", {VS11, D3DSIO_MOV, oPos, Src(D3DSPR_INPUT, 15), END}, true},
      {"v16", {VS11, D3DSIO_MOV, oPos, Src(D3DSPR_INPUT, 16), END}, false},
      {"c95", {VS11, D3DSIO_MOV, oPos, Src(D3DSPR_CONST, 95), END}, true},
      {"c96", {VS11, D3DSIO_MOV, oPos, Src(D3DSPR_CONST, 96), END}, false},
      {"oT7", {VS11, D3DSIO_MOV, Dst(D3DSPR_TEXCRDOUT, 7), v0, END}, true},
      {"oT8", {VS11, D3DSIO_MOV, Dst(D3DSPR_TEXCRDOUT, 8), v0, END}, false},
      {"oD2", {VS11, D3DSIO_MOV, Dst(D3DSPR_ATTROUT, 2), v0, END}, false},
      {"the fourth rasterizer output", {VS11, D3DSIO_MOV, Dst(D3DSPR_RASTOUT, 3), v0, END}, false},
      {"a1", {VS11, D3DSIO_MOV, Dst(D3DSPR_ADDR, 1), v0, END}, false},
      {"m4x4 rows to c95", {VS11, D3DSIO_M4x4, oPos, v0, Src(D3DSPR_CONST, 92), END}, true},
      {"m4x4 rows past c95", {VS11, D3DSIO_M4x4, oPos, v0, Src(D3DSPR_CONST, 93), END}, false},
      {"m3x2 rows past r11", {VS11, D3DSIO_M3x2, oPos, v0, Src(D3DSPR_TEMP, 11), END}, false},
      {"m3x3 rows past v15", {VS11, D3DSIO_M3x3, oPos, v0, Src(D3DSPR_INPUT, 14), END}, false},
      {"a relative constant", {VS11, D3DSIO_MOV, oPos, c0 | D3DVS_ADDRMODE_RELATIVE | 4000, END}, true},
      {"a relative input", {VS11, D3DSIO_MOV, oPos, v0 | D3DVS_ADDRMODE_RELATIVE, END}, false},
      {"a relative destination", {VS11, D3DSIO_MOV, r0 | D3DVS_ADDRMODE_RELATIVE, v0, END}, false},
      {"a saturated destination", {VS11, D3DSIO_MOV, oPos | D3DSPDM_SATURATE, v0, END}, false},
      {"a shifted destination", {VS11, D3DSIO_MOV, oPos | (1u << D3DSP_DSTSHIFT_SHIFT), v0, END}, false},
      {"a negated source", {VS11, D3DSIO_MOV, oPos, v0 | D3DSPSM_NEG, END}, true},
      {"a biased source", {VS11, D3DSIO_MOV, oPos, v0 | D3DSPSM_BIAS, END}, false},
      {"a doubled source", {VS11, D3DSIO_MOV, oPos, v0 | D3DSPSM_X2, END}, false},
  };
  for (const SStreamCase& c : cases) {
    SSoftVsProgram program;
    // Starts from a value that no successful or refused decode should leave, so the check for 0
    // after a refusal proves that the field was cleared and not merely untouched.
    program.m_InputsRead = 0xDEAD;
    EXPECT_EQ(SoftDecodeVertexShader(c.m_Tokens.data(), c.m_Tokens.size(), &program), c.m_Accepted) << c.m_What;
    if (!c.m_Accepted) {
      // A refused stream must leave no instructions behind, even when some were valid before the
      // bad token.
      EXPECT_TRUE(program.m_Ops.empty()) << c.m_What;
      EXPECT_EQ(program.m_InputsRead, 0u) << c.m_What;
    }
  }
  // The stream's length bounds the decode: the end token one past it is not read.
  const DWORD tokens[] = {VS11, D3DSIO_MOV, oPos, v0, END};
  SSoftVsProgram program;
  // A length of 4 ends just before the end token, so the stream counts as unfinished although the
  // token is there in memory. With 5 the same array decodes.
  EXPECT_FALSE(SoftDecodeVertexShader(tokens, 4, &program));
  EXPECT_TRUE(SoftDecodeVertexShader(tokens, 5, &program));
  // A null stream is refused even when the length claims tokens.
  EXPECT_FALSE(SoftDecodeVertexShader(nullptr, 5, &program));
}

}  // namespace
