// The matrix helpers: row vectors, v' = v x M, as the device transforms them.
// Each works on a copy of its inputs, so the output may alias any of them.
#include <d3dx8.h>

#include <cmath>

namespace {

D3DXVECTOR3 Subtract(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Operand order sets the direction: Cross(b, a) is the negative of Cross(a, b). With up (0,1,0)
// and forward (0,0,1) the result is (1,0,0), the rightward x axis D3DXMatrixLookAtLH needs.
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector stays zero rather than becoming NaN.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
  const float length = std::sqrt(Dot(v, v));
  if (length == 0.0f) return v;
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

// fovy is the full vertical angle in radians. zn and zf must differ and Aspect must not be zero,
// as both end up in divisions. After the divide by w, view depth zn lands on 0 and zf on 1: with
// zn 1 and zf 101, depth is 1.01, so z = 101 gives (102.01 - 1.01) / 101 = 1.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float Aspect, float zn, float zf) {
  const float yScale = 1.0f / std::tan(fovy * 0.5f);
  const float xScale = yScale / Aspect;
  const float depth = zf / (zf - zn);
  D3DXMATRIX m = {};
  m._11 = xScale;
  m._22 = yScale;
  m._33 = depth;
  // Copies view z into w, which makes the later divide shrink distant points; _44 has to stay 0
  // for that.
  m._34 = 1.0f;
  m._43 = -zn * depth;
  *pOut = m;
  return pOut;
}

// Returns null for a matrix without a usable inverse and then leaves pOut as it was, so callers
// must test the result. pDeterminant may be null; otherwise it is written even on that failure.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM) {
  // Cofactors from the 2 x 2 minors of the top and bottom row pairs, in double
  // so that a well-conditioned view matrix comes back exact to float.
  double a[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) a[r][c] = pM->m[r][c];
  const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  // Each minor of the top two rows is paired with the bottom one over the other two columns: s0
  // covers columns 0 and 1, c5 columns 2 and 3.
  const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (pDeterminant) *pDeterminant = static_cast<float>(det);
  // Only an exact zero, an infinity or a NaN is refused; a nearly singular matrix goes on with a
  // very large k.
  if (det == 0.0 || !std::isfinite(det)) return nullptr;
  const double k = 1.0 / det;
  // The transposed cofactors over the determinant: the first two columns draw on the bottom
  // minors, the last two on the top ones.
  const double inv[4][4] = {
      {(a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k, (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k,
       (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k, (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k},
      {(-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k, (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k,
       (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k, (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k},
      {(a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k, (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k,
       (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k, (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k},
      {(-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k, (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k,
       (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k, (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) pOut->m[r][c] = static_cast<float>(inv[r][c]);
  return pOut;
}

// With row vectors the product applies pM1 first and pM2 second, so swapping the arguments changes
// the transform.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
  D3DXMATRIX m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      m.m[r][c] = pM1->m[r][0] * pM2->m[0][c] + pM1->m[r][1] * pM2->m[1][c] + pM1->m[r][2] * pM2->m[2][c] +
                  pM1->m[r][3] * pM2->m[3][c];
  *pOut = m;
  return pOut;
}

// World to view space: the axes fill the columns. An eye at (0,0,-5) looking at the origin with up
// (0,1,0) gets _43 = 5, so the origin lands at depth 5.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp) {
  const D3DXVECTOR3 eye = *pEye;
  const D3DXVECTOR3 zAxis = Normalised(Subtract(*pAt, eye));
  // If up is parallel to the view direction the cross product vanishes, x and y axes become zero
  // and the matrix flattens everything onto z.
  const D3DXVECTOR3 xAxis = Normalised(Cross(*pUp, zAxis));
  // Needs no normalising, being the product of two perpendicular unit vectors.
  const D3DXVECTOR3 yAxis = Cross(zAxis, xAxis);
  D3DXMATRIX m = {};
  m._11 = xAxis.x, m._12 = yAxis.x, m._13 = zAxis.x;
  m._21 = xAxis.y, m._22 = yAxis.y, m._23 = zAxis.y;
  m._31 = xAxis.z, m._32 = yAxis.z, m._33 = zAxis.z;
  m._41 = -Dot(xAxis, eye), m._42 = -Dot(yAxis, eye), m._43 = -Dot(zAxis, eye);
  m._44 = 1.0f;
  *pOut = m;
  return pOut;
}

D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* pOut, const D3DXPLANE* pPlane) {
  D3DXPLANE p = *pPlane;
  const float length = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
  // d is scaled along with the normal so that the plane stays in place: (0,2,0,-4) becomes
  // (0,1,0,-2), still y = 2. A zero normal is left alone and yields the identity matrix below.
  if (length != 0.0f) p = {p.a / length, p.b / length, p.c / length, p.d / length};
  // A point x goes to x - 2 (n.x + d) n.
  const float n[4] = {p.a, p.b, p.c, p.d};
  D3DXMATRIX m = {};
  // Row 3 multiplies by d and so forms the translation. For the plane y = 2, _22 is -1 and _42 is
  // 4, which sends y = 5 to -1.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * n[r] * n[c];
  m._44 = 1.0f;
  *pOut = m;
  return pOut;
}

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint, const D3DXVECTOR3* pNormal) {
  const D3DXVECTOR3 normal = *pNormal;
  // Chosen so that the point itself gives zero in the plane equation. The normal keeps its length,
  // so the equation gives true distances only for a unit normal.
  const float d = -Dot(*pPoint, normal);
  *pOut = {normal.x, normal.y, normal.z, d};
  return pOut;
}
