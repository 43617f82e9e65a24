/*
 * Checks the table lookups, matrix builders, vector helpers and small arithmetic of KelMath.h
 * against results worked out here in double precision. Integer angles count 4096 steps to a turn.
 * Expected rotations come from Rx, Ry and Rz, joined by Mul and compared by ExpectNear; these read
 * the same sine and cosine lookups as the code under test, so a wrong table would go unseen there.
 * The first test closes that gap by holding the lookups against std::sin and std::cos. The tables
 * are global and must be filled before a lookup, which the fixture does once.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "KelMath.h"

namespace {

// MatrixToAngles is compared with PI / 2 for exact equality further down, so this literal must
// keep its digits.
const double PI = 3.141592653589793;

// The rotations written out in double precision from the same table values.
struct SMat {
  // Row by row: element (r, c) is m[3 * r + c], the order CMatrix3::m is compared in.
  double m[9];
};

// Gives a * b, so on a column vector b acts first. The sums add into out, which is why it has to
// start zeroed.
SMat Mul(const SMat& a, const SMat& b) {
  SMat out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) out.m[3 * r + c] += a.m[3 * r + k] * b.m[3 * k + c];
  return out;
}

// Turns column vectors: Rx(1024), a quarter turn, takes y to z. Ry takes z to x and Rz takes x to
// y in the same way.
SMat Rx(int t) {
  const double s = AngleSin(t), c = AngleCos(t);
  return {{1, 0, 0, 0, c, -s, 0, s, c}};
}
SMat Ry(int t) {
  const double s = AngleSin(t), c = AngleCos(t);
  return {{c, 0, s, 0, 1, 0, -s, 0, c}};
}
SMat Rz(int t) {
  const double s = AngleSin(t), c = AngleCos(t);
  return {{c, -s, 0, s, c, 0, 0, 0, 1}};
}

// The tolerance is absolute and applies to each element on its own, so a failure names the index
// that is off.
void ExpectNear(const CMatrix3& got, const SMat& want, double tolerance) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], tolerance) << "element " << i;
}

class KelMath : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The tests only read the tables, so they can run
  // in any order.
  static void SetUpTestSuite() { InitAngleTables(); }
};

// Angles of every kind: zero, the table seam, the quarter turns, negative and
// past a full turn.
const int ANGLE_TRIPLES[][3] = {
    {0, 0, 0},           {1, 2, 3},         {1023, 1024, 1025}, {2048, 3072, 4095},        {-1, -1024, -3000},
    {4096, 5000, -4097}, {300, 1700, 2900}, {3500, 700, 1500},  {INT_MIN, INT_MAX, 12345},
};

}  // namespace

TEST_F(KelMath, AngleLookupsCrossTheTableSeam) {
  // The two tables must lie back to back in memory, since a sine read that runs past its own table
  // continues into the cosine table.
  EXPECT_EQ(g_SinTable + SIN_TABLE_SIZE, g_CosTable);
  struct SCase {
    int angle;
    double turns;  // the angle as a fraction of a turn, within one turn
  };
  // Angles wrap to 0..4095 whatever their sign: -1 becomes 4095, INT_MIN is a multiple of 4096 and
  // becomes 0, and INT_MAX, one below such a multiple, becomes 4095.
  const SCase cases[] = {
      {0, 0.0},
      {1, 1 / 4096.0},
      {1023, 1023 / 4096.0},
      {1024, 0.25},
      {1025, 1025 / 4096.0},
      {2048, 0.5},
      {3072, 0.75},
      {4095, 4095 / 4096.0},
      {-1, 4095 / 4096.0},
      {4096, 0.0},
      {-4096, 0.0},
      {5120, 0.25},
      {INT_MIN, 0.0},
      {INT_MAX, 4095 / 4096.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_NEAR(AngleSin(c.angle), std::sin(c.turns * 2 * PI), 1e-6);
    EXPECT_NEAR(AngleCos(c.angle), std::cos(c.turns * 2 * PI), 1e-6);
  }
  // Past the sine table the reads come from the cosine table itself.
  EXPECT_EQ(AngleSin(1024), g_CosTable[0]);
  EXPECT_EQ(AngleSin(1024), 1.0f);
  // The sine of an angle is the cosine 1024 steps earlier: 3072 - 1024 = 2048, half a turn, where
  // the cosine is -1.
  EXPECT_EQ(AngleSin(3072), g_CosTable[2048]);
  EXPECT_EQ(AngleSin(3072), -1.0f);
  // Exact equality, because wrapping has to pick the very same table entry and not just a close
  // value.
  EXPECT_EQ(AngleSin(-1), AngleSin(4095));
  EXPECT_EQ(AngleCos(4096), AngleCos(0));
}

TEST_F(KelMath, RotationBuildersMatchTheirProducts) {
  for (const auto& t : ANGLE_TRIPLES) {
    SCOPED_TRACE(::testing::Message() << t[0] << ", " << t[1] << ", " << t[2]);
    // One matrix serves all three builders, so each must write all nine elements; a value left
    // from the builder before would show as a mismatch.
    CMatrix3 m;
    m.SetRotationXYZ(t[0], t[1], t[2]);
    ExpectNear(m, Mul(Mul(Rx(t[0]), Ry(t[1])), Rz(t[2])), 1e-6);
    m.SetRotationZYX(t[0], t[1], t[2]);
    // The arguments stay in x, y, z order; only the product is reversed, so here the x turn acts
    // first on a column vector.
    ExpectNear(m, Mul(Mul(Rz(t[2]), Ry(t[1])), Rx(t[0])), 1e-6);
    // The tables hold sin(-a) and -sin(a) a rounding apart.
    m.SetRotation(t[0], t[1], t[2]);
    // The arguments are not in axis order here: the first turns about z, the second about y and
    // the third about x, the last two with their sign flipped.
    ExpectNear(m, Mul(Mul(Ry(-t[1]), Rx(-t[2])), Rz(t[0])), 2e-6);
  }
}

TEST_F(KelMath, ZeroAnglesGiveTheIdentity) {
  CMatrix3 identity;
  identity.SetIdentity();
  CMatrix3 m;
  m.SetRotation(0, 0, 0);
  // Compared exactly, though a negative zero still passes because -0.0f == 0.0f.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], identity.m[i]);
  m.SetRotationXYZ(0, 4096, -4096);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], identity.m[i]);
  m.SetRotationZYX(0, 0, 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], identity.m[i]);
}

TEST_F(KelMath, MultiplyByItselfSquares) {
  CMatrix3 m;
  m.SetRotationXYZ(0, 0, 300);
  // The operand is also the destination, so elements must not be overwritten while they are still
  // needed. Two turns of 300 about z make one of 600.
  m.Multiply(m);
  ExpectNear(m, Rz(600), 1e-6);

  CMatrix3 a, b;
  a.SetRotationXYZ(100, 2000, 3100);
  b = a;
  // Worked out before the call, which replaces the contents of a.
  const SMat square = Mul(SMat{{a.m[0], a.m[1], a.m[2], a.m[3], a.m[4], a.m[5], a.m[6], a.m[7], a.m[8]}},
                          SMat{{b.m[0], b.m[1], b.m[2], b.m[3], b.m[4], b.m[5], b.m[6], b.m[7], b.m[8]}});
  a.Multiply(a);
  ExpectNear(a, square, 1e-6);
}

TEST_F(KelMath, TransformAndTheRowVectorMatrix) {
  // Rx(90) . Ry(90) . Rz(45), worked by hand with h = sqrt(2) / 2: rows
  // (0, 0, 1), (h, -h, 0), (h, h, 0). It takes (1, -2, 3) to (3, 3h, -h).
  const float h = 0.70710678f;
  CMatrix3 m;
  m.SetRotationXYZ(1024, 1024, 512);
  const float rows[9] = {0, 0, 1, h, -h, 0, h, h, 0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], rows[i], 1e-6) << "element " << i;
  // The one-argument Transform reads the vector it is given and writes the result to the one right
  // after it, so it needs an array of at least two.
  CVector3 pair[2];
  pair[0].Set(1.0f, -2.0f, 3.0f);
  m.Transform(pair);
  EXPECT_NEAR(pair[1].x, 3.0f, 1e-6);
  EXPECT_NEAR(pair[1].y, 2.12132034f, 1e-6);
  EXPECT_NEAR(pair[1].z, -0.70710678f, 1e-6);
  // Source and destination may be the same vector.
  CVector3 same = pair[0];
  m.Transform(same, same);
  EXPECT_FLOAT_EQ(same.x, pair[1].x);
  EXPECT_FLOAT_EQ(same.y, pair[1].y);
  EXPECT_FLOAT_EQ(same.z, pair[1].z);

  // The 4x4 matrix holds the transpose of M over the translation (10, 20, 30),
  // so the row vector (1, -2, 3, 1) times it gives (13, 20 + 3h, 30 - h, 1).
  float out[16];
  MakeMatrix4(out, m, 10.0f, 20.0f, 30.0f);
  const float layout[16] = {0, h, h, 0, 0, -h, h, 0, 1, 0, 0, 0, 10, 20, 30, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], layout[i], 1e-6) << "element " << i;
  const float v[4] = {1.0f, -2.0f, 3.0f, 1.0f};
  const float want[4] = {13.0f, 22.12132034f, 29.29289322f, 1.0f};
  for (int c = 0; c < 4; ++c) {
    float sum = 0.0f;
    // Each result sums down a column, and the translation enters through v[3] = 1. For c = 0 that
    // is 1 * 0 - 2 * 0 + 3 * 1 + 1 * 10 = 13.
    for (int k = 0; k < 4; ++k) sum += v[k] * out[4 * k + c];
    // Floats near 30 lie about 2e-6 apart, so a tolerance of 1e-6 would be too tight here.
    EXPECT_NEAR(sum, want[c], 1e-5) << c;
  }
}

TEST_F(KelMath, RotateAroundAxisTurnsAboutTheAxis) {
  struct SCase {
    float x, y, z;
    int angle;
  };
  // Axes that lie on the angle grid, so the turn is about exactly that axis.
  const SCase cases[] = {
      {0, 0, 1, 300}, {1, 0, 0, 1024}, {0, 1, 0, -700}, {0, 0, -2, 2048},
      {1, 1, 0, 512}, {0, 3, 3, 1500}, {5, 0, 5, 100},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.z << " by " << c.angle);
    CVector3 axis;
    axis.Set(c.x, c.y, c.z);
    CMatrix3 m;
    // RotateAroundAxis turns the matrix it is given, so it must hold the identity for the bare
    // rotation to come out.
    m.SetIdentity();
    RotateAroundAxis(m, axis, c.angle);
    // The axis rotation formula: cos t I + sin t [k]x + (1 - cos t) k k^T.
    const double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    // The axes need not have unit length, (0, 0, -2) for one, while the formula holds only for a
    // unit vector.
    const double k[3] = {c.x / len, c.y / len, c.z / len};
    const double t = c.angle * 2 * PI / 4096;
    const double ct = std::cos(t), st = std::sin(t);
    const SMat want{
        {ct + (1 - ct) * k[0] * k[0], (1 - ct) * k[0] * k[1] - st * k[2], (1 - ct) * k[0] * k[2] + st * k[1],
         (1 - ct) * k[1] * k[0] + st * k[2], ct + (1 - ct) * k[1] * k[1], (1 - ct) * k[1] * k[2] - st * k[0],
         (1 - ct) * k[2] * k[0] - st * k[1], (1 - ct) * k[2] * k[1] + st * k[0], ct + (1 - ct) * k[2] * k[2]}};
    ExpectNear(m, want, 1e-5);
  }
}

TEST_F(KelMath, RotateAroundAxisAppliesOnTheLeft) {
  CVector3 axis;
  axis.Set(0.3f, -0.5f, 0.8f);
  CMatrix3 r, m;
  r.SetIdentity();
  RotateAroundAxis(r, axis, 900);
  m.SetRotationXYZ(100, 200, 300);
  // A turn applied to the identity gives R itself. The expected result is R * m, with the new turn
  // acting after the rotation m already held.
  CMatrix3 want = r;
  want.Multiply(m);
  RotateAroundAxis(m, axis, 900);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], want.m[i], 1e-6);

  // A zero axis has no direction; the turn is then expected about z.
  CVector3 zero;
  zero.Set(0, 0, 0);
  m.SetIdentity();
  RotateAroundAxis(m, zero, 700);
  ExpectNear(m, Rz(700), 1e-6);
}

TEST_F(KelMath, MatrixToAnglesRoundTrips) {
  // Angles in radians; the last rows sit at gimbal lock, where only x +- z is known.
  const double cases[][3] = {
      {0, 0, 0},       {0.3, 0.2, 0.1},    {-1.0, 0.5, 2.0},   {2.5, -1.2, -2.9},
      {3.0, 1.4, 0.7}, {-2.0, -0.3, 1.7},  {1.0, 2.0, 3.0},    {PI / 2, 0, PI / 2},
      {0.0, PI, 0.0},  {0.4, PI / 2, 0.0}, {0.4, PI / 2, 0.3}, {-0.7, -PI / 2, 0.2},
  };
  for (const auto& a : cases) {
    SCOPED_TRACE(::testing::Message() << a[0] << ", " << a[1] << ", " << a[2]);
    // Builds Rx * Ry * Rz from radians, as the table-based helpers above take whole steps only.
    auto build = [](const double x, const double y, const double z) {
      const SMat rx{{1, 0, 0, 0, std::cos(x), -std::sin(x), 0, std::sin(x), std::cos(x)}};
      const SMat ry{{std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)}};
      const SMat rz{{std::cos(z), -std::sin(z), 0, std::sin(z), std::cos(z), 0, 0, 0, 1}};
      return Mul(Mul(rx, ry), rz);
    };
    const SMat m = build(a[0], a[1], a[2]);
    double out[3];
    MatrixToAngles(out, m.m);
    const SMat again = build(out[0], out[1], out[2]);
    // The matrices are compared, not the angles, because different triples can give the same
    // rotation: (0, PI, 0) and (PI, 0, PI) do.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(again.m[i], m.m[i], 1e-9) << "element " << i;
  }
}

TEST_F(KelMath, MatrixToAnglesSpecialCases) {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Starts from values that are not the answer, so an element that was never written would fail.
  double out[3] = {9, 9, 9};
  MatrixToAngles(out, identity);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);

  // Element 2 is the sine of y. At 1 the x and z turns share one axis, so z is set to 0 and x has
  // to carry both.
  const double up[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  MatrixToAngles(out, up);
  EXPECT_EQ(out[1], PI / 2);
  EXPECT_EQ(out[2], 0.0);
  const double down[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  MatrixToAngles(out, down);
  // Straight down is reported as 3 * PI / 2, not as -PI / 2, which callers comparing angles must
  // allow for.
  EXPECT_EQ(out[1], 4.71238898038469);
  EXPECT_EQ(out[2], 0.0);
}

TEST_F(KelMath, VectorOperations) {
  CVector3 a, b, out;
  a.Set(1, 2, 3);
  b.Set(4, -5, 6);
  AddVectors(out, a, b);
  EXPECT_EQ(out.x, 5);
  EXPECT_EQ(out.y, -3);
  // The result is returned by reference to out, so calls can be chained.
  EXPECT_EQ(&SubtractVectors(out, a, b), &out);
  EXPECT_EQ(out.z, -3);
  a.Subtract(b);
  a.Add(b);
  EXPECT_EQ(a.y, 2);
  const float two = 2.0f;
  // Scale takes the factor through a pointer.
  a.Scale(&two);
  EXPECT_EQ(a.z, 6);
  // Length 5, so the unit vector is (0.6, 0, 0.8).
  a.Set(3, 0, 4);
  a.Normalize();
  EXPECT_FLOAT_EQ(a.x, 0.6f);
  EXPECT_FLOAT_EQ(a.z, 0.8f);
  CVector3 zero;
  zero.Set(0, 0, 0);
  // The length is 0 here and the result is not finite, so a caller that may hold a zero vector has
  // to test for it first.
  zero.Normalize();
  EXPECT_FALSE(std::isfinite(zero.x));
}

TEST_F(KelMath, SmallArithmetic) {
  struct SWrap {
    int x, n, want;
  };
  // The result lies in 0..n-1 even for negative x: -1 with n = 5 gives 4, where the % operator
  // would give -1. An n of zero or less gives 0.
  const SWrap wraps[] = {{-1, 5, 4}, {7, 0, 0}, {7, -3, 0}, {12, 5, 2}, {-10, 5, 0}, {4, 5, 4}, {INT_MIN, 7, 5}};
  for (const SWrap& w : wraps) EXPECT_EQ(WrapInt(w.x, w.n), w.want) << w.x << " " << w.n;

  struct SClamp {
    int x, low, high, want;
  };
  // In the first case the limits are crossed, low 10 above high 0, and the low limit wins.
  const SClamp clamps[] = {{5, 10, 0, 10}, {-5, 0, 10, 0}, {15, 0, 10, 10}, {7, 0, 10, 7}};
  for (const SClamp& c : clamps) {
    EXPECT_EQ(ClampInt(c.x, c.low, c.high), c.want) << c.x;
    EXPECT_EQ(ClampFloat(c.x, static_cast<float>(c.low), static_cast<float>(c.high)), static_cast<float>(c.want))
        << c.x;
  }
  EXPECT_EQ(ClampFloat(0.25, 0.0f, 1.0f), 0.25f);
  EXPECT_EQ(MinInt(3, -2), -2);
  EXPECT_EQ(MinFloat(1.5f, 1.5f), 1.5f);
  EXPECT_EQ(AbsFloat(-2.5f), 2.5f);
  // The sign follows the dividend: -7 = -2 * 3 - 1, and 7.5 = -3 * -2 + 1.5.
  EXPECT_EQ(FmodFloat(-7.0f, 3.0f), -1.0f);
  EXPECT_EQ(FmodFloat(7.5f, -2.0f), 1.5f);
  EXPECT_EQ(SqrtFloat(2.25f), 1.5f);
}
