// The matrix helpers against matrices and points worked out by hand.
#include <d3dx8.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

D3DXMATRIX Rows(const float (&v)[16]) {
  D3DXMATRIX m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = v[i];
  return m;
}

// (x, y, z, 1) x M, divided by w.
D3DXVECTOR3 Project(const D3DXMATRIX& m, const D3DXVECTOR3& p) {
  float out[4];
  for (int c = 0; c < 4; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
  return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

void ExpectMatrix(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(expected.m[r][c], actual.m[r][c], tolerance) << "[" << r << "][" << c << "]";
}

void ExpectPoint(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual) {
  EXPECT_NEAR(expected.x, actual.x, 1e-4f);
  EXPECT_NEAR(expected.y, actual.y, 1e-4f);
  EXPECT_NEAR(expected.z, actual.z, 1e-4f);
}

const D3DXMATRIX IDENTITY = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

TEST(D3DXMathTest, PerspectiveMapsNearAndFarToZeroAndOne) {
  // 90 degrees high at 4:3: the vertical scale is 1, the horizontal 0.75;
  // depths 1..101 give z = 1.01 - 1.01 / depth.
  D3DXMATRIX m;
  EXPECT_EQ(&m, D3DXMatrixPerspectiveFovLH(&m, 3.14159265f / 2, 4.0f / 3.0f, 1.0f, 101.0f));
  ExpectMatrix(Rows({0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}), m);
  struct SCase {
    D3DXVECTOR3 m_In, m_Out;
  };
  const SCase cases[] = {
      {{0, 0, 1}, {0, 0, 0}},
      {{0, 0, 101}, {0, 0, 1}},
      {{4, 0, 4}, {0.75f, 0, 0.7575f}},  // the right edge at 45 degrees x 4:3
      {{0, -10, 10}, {0, -1, 0.909f}},   // the bottom edge
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_In.z);
    ExpectPoint(c.m_Out, Project(m, c.m_In));
  }
}

TEST(D3DXMathTest, InverseUndoesTheMatrixAndGivesTheDeterminant) {
  // Scale 2 then move by (1, 2, 3): the inverse moves back and halves.
  const D3DXMATRIX scaleMove = Rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1});
  D3DXMATRIX inv;
  float det = 0;
  ASSERT_EQ(&inv, D3DXMatrixInverse(&inv, &det, &scaleMove));
  EXPECT_FLOAT_EQ(8.0f, det);
  ExpectMatrix(Rows({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -0.5f, -1, -1.5f, 1}), inv);

  // A turn about x, a shear and a perspective column: every cofactor counts.
  const D3DXMATRIX general = Rows({2, 0, 0, 0, 0, 0, 1, 0.5f, 0, -1, 0, 0, 3, 4, 5, 1});
  ASSERT_EQ(&inv, D3DXMatrixInverse(&inv, &det, &general));
  EXPECT_FLOAT_EQ(-3.0f, det);
  D3DXMATRIX product;
  ExpectMatrix(IDENTITY, *D3DXMatrixMultiply(&product, &general, &inv));
  ExpectMatrix(IDENTITY, *D3DXMatrixMultiply(&product, &inv, &general));

  // In place, without asking for the determinant.
  D3DXMATRIX m = scaleMove;
  ASSERT_EQ(&m, D3DXMatrixInverse(&m, nullptr, &m));
  EXPECT_FLOAT_EQ(-0.5f, m._41);
}

TEST(D3DXMathTest, SingularMatrixLeavesTheOutputAndGivesNull) {
  // The third row is the sum of the first two.
  const D3DXMATRIX singular = Rows({1, 2, 3, 0, 4, 5, 6, 0, 5, 7, 9, 0, 0, 0, 0, 1});
  D3DXMATRIX out = IDENTITY;
  float det = 7;
  EXPECT_EQ(nullptr, D3DXMatrixInverse(&out, &det, &singular));
  EXPECT_FLOAT_EQ(0.0f, det);
  ExpectMatrix(IDENTITY, out, 0.0f);
}

TEST(D3DXMathTest, MultiplyIsRowTimesColumnAndMayWriteAnInput) {
  const D3DXMATRIX a = Rows({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1});
  const D3DXMATRIX b = Rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
  // Row 0 of a x b: 1 x (0 1 0 0) + 2 x (-1 0 0 0) = (-2 1 0 0); row 3: 3 x (0 1 0 0) + (0 0 0 1).
  const D3DXMATRIX expected = Rows({-2, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 0, 3, 0, 1});
  D3DXMATRIX out;
  ExpectMatrix(expected, *D3DXMatrixMultiply(&out, &a, &b), 0.0f);
  D3DXMATRIX first = a;
  ExpectMatrix(expected, *D3DXMatrixMultiply(&first, &first, &b), 0.0f);
  D3DXMATRIX second = b;
  ExpectMatrix(expected, *D3DXMatrixMultiply(&second, &a, &second), 0.0f);
}

TEST(D3DXMathTest, LookAtPutsTheTargetAheadOfTheEye) {
  struct SCase {
    D3DXVECTOR3 m_Eye, m_At, m_Up;
    D3DXVECTOR3 m_Point, m_Viewed;
  };
  const SCase cases[] = {
      // Looking down +z from 10 back: the view only moves.
      {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 10}},
      {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}, {1, 2, 0}, {1, 2, 10}},
      // From +x looking back at the origin: world +z is the view's right.
      {{10, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 10}},
      {{10, 0, 0}, {0, 0, 0}, {0, 1, 0}, {10, 0, 0}, {0, 0, 0}},
      // A long up vector that is not square to the view still gives unit axes.
      {{0, 5, 0}, {0, 5, 4}, {0, 3, 3}, {0, 7, 4}, {0, 2, 4}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Point.x + 10 * c.m_Eye.x);
    D3DXMATRIX view;
    EXPECT_EQ(&view, D3DXMatrixLookAtLH(&view, &c.m_Eye, &c.m_At, &c.m_Up));
    ExpectPoint(c.m_Viewed, Project(view, c.m_Point));
    EXPECT_FLOAT_EQ(0.0f, view._14);
    EXPECT_FLOAT_EQ(1.0f, view._44);
  }
}

TEST(D3DXMathTest, ReflectionAcrossAPlaneFromPointAndNormal) {
  D3DXPLANE plane;
  const D3DXVECTOR3 onPlane = {7, 2, -1}, up = {0, 1, 0};
  EXPECT_EQ(&plane, D3DXPlaneFromPointNormal(&plane, &onPlane, &up));
  EXPECT_FLOAT_EQ(0.0f, plane.a);
  EXPECT_FLOAT_EQ(1.0f, plane.b);
  EXPECT_FLOAT_EQ(0.0f, plane.c);
  EXPECT_FLOAT_EQ(-2.0f, plane.d);

  const D3DXVECTOR3 point = {1, 5, 3};
  D3DXMATRIX m;
  EXPECT_EQ(&m, D3DXMatrixReflect(&m, &plane));
  ExpectPoint({1, -1, 3}, Project(m, point));
  // The same plane with its equation doubled reflects the same.
  const D3DXPLANE doubled = {0, 2, 0, -4};
  ExpectPoint({1, -1, 3}, Project(*D3DXMatrixReflect(&m, &doubled), point));
  // x + z = 0: (1, 5, 3) is 4 / sqrt 2 from it and lands at (-3, 5, -1).
  const D3DXPLANE diagonal = {1, 0, 1, 0};
  ExpectPoint({-3, 5, -1}, Project(*D3DXMatrixReflect(&m, &diagonal), point));
  // A reflection twice is the identity.
  D3DXMATRIX twice;
  ExpectMatrix(IDENTITY, *D3DXMatrixMultiply(&twice, &m, &m));

  const D3DXVECTOR3 at = {1, 2, 3}, slanted = {0, 3, 4};
  D3DXPlaneFromPointNormal(&plane, &at, &slanted);
  EXPECT_FLOAT_EQ(-18.0f, plane.d);  // the normal is taken as given
}

}  // namespace
