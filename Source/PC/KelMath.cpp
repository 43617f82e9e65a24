/*
 * Vector and 3x3 matrix arithmetic, rotations built from integer angles, and small clamping and
 * wrapping helpers. Matrices are stored row by row and multiply column vectors, so in a product
 * the right-hand matrix acts first. The rotation builders take angles of 4096 units a turn, while
 * MatrixToAngles answers in radians. InitAngleTables has to fill the sine and cosine tables before
 * they are read.
 */
#include "KelMath.h"

#include <cmath>

float g_AngleTables[SIN_TABLE_SIZE + ANGLE_UNITS];

namespace {

const double PI = 3.141592653589793;

double At(const double m[9], int r, int c) { return m[3 * r + c]; }

// Truncated toward zero, as the 12-bit angle of a direction.
int RadiansToAngle(double radians) { return static_cast<int>(radians * 2048.0 / PI); }

}  // namespace

void InitAngleTables() {
  // The second factor is 1/4096, so the step is one angle unit: index 1024 is a quarter turn, with
  // sine 1.
  const double step = 6.283185307179586 * 0.000244140625;
  for (int i = 0; i < SIN_TABLE_SIZE; ++i) g_SinTable[i] = static_cast<float>(std::sin(i * step));
  for (int i = 0; i < ANGLE_UNITS; ++i) g_CosTable[i] = static_cast<float>(std::cos(i * step));
}

void CVector3::Add(const CVector3& v) {
  x += v.x;
  y += v.y;
  z += v.z;
}

void CVector3::Subtract(const CVector3& v) {
  x -= v.x;
  y -= v.y;
  z -= v.z;
}

void CVector3::Normalize() {
  const float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
  x *= inv;
  y *= inv;
  z *= inv;
}

void CVector3::Scale(const float* s) {
  x *= *s;
  y *= *s;
  z *= *s;
}

void AddVectors(CVector3& out, const CVector3& a, const CVector3& b) {
  out.x = a.x + b.x;
  out.y = a.y + b.y;
  out.z = a.z + b.z;
}

CVector3& SubtractVectors(CVector3& out, const CVector3& a, const CVector3& b) {
  out.x = a.x - b.x;
  out.y = a.y - b.y;
  out.z = a.z - b.z;
  return out;
}

void CMatrix3::SetIdentity() {
  for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

void CMatrix3::Transform(const CVector3& source, CVector3& dest) const {
  // Through a copy: source and dest may be the same vector.
  const CVector3 v = source;
  dest.x = m[0] * v.x + m[1] * v.y + m[2] * v.z;
  dest.y = m[3] * v.x + m[4] * v.y + m[5] * v.z;
  dest.z = m[6] * v.x + m[7] * v.y + m[8] * v.z;
}

void CMatrix3::Multiply(const CMatrix3& b) {
  // Built aside because each row of m is needed for three elements, and b may be this same matrix.
  // The result is this * b, so Transform then applies b first.
  float product[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      product[3 * r + c] = m[3 * r] * b.m[c] + m[3 * r + 1] * b.m[3 + c] + m[3 * r + 2] * b.m[6 + c];
  for (int i = 0; i < 9; ++i) m[i] = product[i];
}

// Equals Ry(-q) Rx(-r) Rz(p): a vector is turned about z first, then x, then y.
void CMatrix3::SetRotation(int p, int q, int r) {
  const float sp = AngleSin(p), cp = AngleCos(p);
  const float sq = AngleSin(q), cq = AngleCos(q);
  const float sr = AngleSin(r), cr = AngleCos(r);
  m[0] = cp * cq + sp * sq * sr;
  m[1] = cp * sq * sr - sp * cq;
  m[2] = -sq * cr;
  m[3] = sp * cr;
  m[4] = cp * cr;
  m[5] = sr;
  m[6] = cp * sq - sp * cq * sr;
  m[7] = -sp * sq - cp * cq * sr;
  m[8] = cr * cq;
}

// Equals Rx(a) Ry(b) Rz(c), the form that MatrixToAngles takes apart.
void CMatrix3::SetRotationXYZ(int a, int b, int c) {
  const float sa = AngleSin(a), ca = AngleCos(a);
  const float sb = AngleSin(b), cb = AngleCos(b);
  const float sc = AngleSin(c), cc = AngleCos(c);
  m[0] = cb * cc;
  m[1] = -cb * sc;
  m[2] = sb;
  m[3] = sa * sb * cc + ca * sc;
  m[4] = ca * cc - sa * sb * sc;
  m[5] = -sa * cb;
  m[6] = sa * sc - ca * sb * cc;
  m[7] = ca * sb * sc + sa * cc;
  m[8] = ca * cb;
}

// Equals Rz(c) Ry(b) Rx(a). With its angles negated it undoes SetRotationXYZ, which is how
// RotateAroundAxis gets its way back.
void CMatrix3::SetRotationZYX(int a, int b, int c) {
  const float sa = AngleSin(a), ca = AngleCos(a);
  const float sb = AngleSin(b), cb = AngleCos(b);
  const float sc = AngleSin(c), cc = AngleCos(c);
  m[0] = cc * cb;
  m[1] = cc * sb * sa - sc * ca;
  m[2] = cc * sb * ca + sc * sa;
  m[3] = sc * cb;
  m[4] = sc * sb * sa + cc * ca;
  m[5] = sc * sb * ca - cc * sa;
  m[6] = -sb;
  m[7] = cb * sa;
  m[8] = cb * ca;
}

void RotateAroundAxis(CMatrix3& m, const CVector3& axis, int angle) {
  // Turn the axis into the x-z plane about x (b), then onto z about y (l):
  // R = Rx(b) Ry(l) Rz(angle) Ry(-l) Rx(-b).
  int b = 0;
  // An axis along +x leaves b at 0, and the step below then gives l = 1024, a quarter turn. A zero
  // axis leaves both at 0 and so acts as z.
  if (axis.y != 0.0f || axis.z != 0.0f) {
    const double len = std::sqrt(static_cast<double>(axis.x) * axis.x + static_cast<double>(axis.y) * axis.y +
                                 static_cast<double>(axis.z) * axis.z);
    b = RadiansToAngle(std::atan2(-axis.y / len, axis.z / len));
  }
  CMatrix3 toPlane;
  toPlane.SetRotationZYX(-b, 0, 0);
  CVector3 v;
  toPlane.Transform(axis, v);
  int l = 0;
  if (v.x != 0.0f || v.z != 0.0f) {
    const double len =
        std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z);
    l = RadiansToAngle(std::atan2(v.x / len, v.z / len));
  }
  CMatrix3 r, turn, back;
  r.SetRotationXYZ(b, l, 0);
  turn.SetRotationXYZ(0, 0, angle);
  back.SetRotationZYX(-b, -l, 0);
  r.Multiply(turn);
  r.Multiply(back);
  // m goes on the right, so the new turn comes after the rotation m already holds, about an axis
  // given in outer coordinates.
  r.Multiply(m);
  m = r;
}

void MatrixToAngles(double out[3], const double m[9]) {
  // At gimbal lock only x + z (or x - z) is known: all of it goes into x.
  const int lock = static_cast<int>(At(m, 0, 2));
  // The cast truncates, so lock needs an element of full size: 0.9999 becomes 0 and takes the
  // general path.
  if (lock == 1 || lock == -1) {
    out[0] = std::atan2(At(m, 2, 1), At(m, 1, 1));
    out[1] = lock == 1 ? PI / 2 : 4.71238898038469;
    out[2] = 0.0;
    return;
  }
  const double y0 = std::asin(At(m, 0, 2));
  const double x0 = std::atan2(-At(m, 1, 2), At(m, 2, 2));
  const double z0 = std::atan2(-At(m, 0, 1), At(m, 0, 0));
  // Each of asin and atan2 has a second solution; take the first combination
  // whose signs agree with the matrix.
  const double candidates[8][3] = {
      {x0, y0, z0},      {x0, y0, z0 + PI},      {x0, PI - y0, z0},      {x0, PI - y0, z0 + PI},
      {x0 + PI, y0, z0}, {x0 + PI, y0, z0 + PI}, {x0 + PI, PI - y0, z0}, {x0 + PI, PI - y0, z0 + PI},
  };
  for (int i = 0; i < 8; ++i) {
    const double x = candidates[i][0], y = candidates[i][1], z = candidates[i][2];
    // Each product pairs an element as the candidate would rebuild it with the real one, so
    // matching signs give a value of 0 or more.
    const double products[4] = {
        std::cos(y) * std::cos(z) * At(m, 0, 0),
        -std::cos(y) * std::sin(z) * At(m, 0, 1),
        -std::cos(y) * std::sin(x) * At(m, 1, 2),
        std::cos(y) * std::cos(x) * At(m, 2, 2),
    };
    bool fits = true;
    for (double product : products) fits = fits && (i < 7 ? product >= 0.0 : product > 0.0);
    if (fits) {
      out[0] = x;
      out[1] = y;
      out[2] = z;
      return;
    }
  }
  out[0] = out[1] = out[2] = 0.0;
}

void MakeMatrix4(float out[16], const CMatrix3& m, float x, float y, float z) {
  for (int r = 0; r < 3; ++r) {
    // Transposed for row vectors: m[1] lands in out[4], and the translation goes in the last row.
    for (int c = 0; c < 3; ++c) out[4 * r + c] = m.m[3 * c + r];
    out[4 * r + 3] = 0.0f;
  }
  out[12] = x;
  out[13] = y;
  out[14] = z;
  out[15] = 1.0f;
}

float ClampFloat(double x, float low, float high) {
  // Compared as double before narrowing, so 1e300 is cut to high without being converted. NaN
  // fails both tests and passes through.
  if (x < low) return low;
  if (x > high) return high;
  return static_cast<float>(x);
}

int SaturatedInt(double x) {
  // NaN fails both range tests and would reach the cast, which is undefined for values an int
  // cannot hold.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(x);
}

int ClampInt(int x, int low, int high) {
  if (x < low) return low;
  if (x > high) return high;
  return x;
}

int MinInt(int a, int b) { return b < a ? b : a; }

float MinFloat(float a, float b) { return a <= b ? a : b; }

float AbsFloat(float x) { return std::fabs(x); }

int WrapInt(int x, int n) {
  if (n <= 0) return 0;
  const int r = x % n;
  // The remainder keeps the sign of x: for x = -1 and n = 8, r is -1 and the result 7.
  return r < 0 ? r + n : r;
}

float FmodFloat(float a, float b) { return std::fmod(a, b); }

float SqrtFloat(float x) { return std::sqrt(x); }
