// Base types and math: rectangles, vectors, 3x3 matrices, rotations from
// 12-bit angles, Euler angles back from a matrix, and small arithmetic.
//
// Angles are integers, 4096 units to a turn; every lookup masks with 0xFFF, so
// any integer is an angle. The sine table is the 1024 floats directly before
// the 4096-float cosine table, in one array: the sine of a reads element
// (a & 0xFFF) from the sine table's start, which for a & 0xFFF >= 1024 lies in
// the cosine table and holds cos(a - 1024) = sin(a).
//
// Matrices are row-major (element (r, c) at 3r + c) and act on column vectors:
// the transform of v is M * v.
#pragma once

const int ANGLE_UNITS = 4096;
const int ANGLE_MASK = 0xFFF;
const int SIN_TABLE_SIZE = 1024;

// Filled once by InitAngleTables and only read afterwards.
extern float g_AngleTables[SIN_TABLE_SIZE + ANGLE_UNITS];
inline float* const g_SinTable = g_AngleTables;
inline float* const g_CosTable = g_AngleTables + SIN_TABLE_SIZE;

inline float AngleSin(int angle) { return g_SinTable[angle & ANGLE_MASK]; }
inline float AngleCos(int angle) { return g_CosTable[angle & ANGLE_MASK]; }

// Fills both tables (in double precision, stored as float); the 3D engine's
// start-up calls it before any rotation is built.
void InitAngleTables();

// A window or screen rectangle, in pixels or in the 640 x 480 virtual screen.
struct SFloatRect {
  SFloatRect() = default;
  SFloatRect(float x_, float y_, float width_, float height_) : x(x_), y(y_), width(width_), height(height_) {}

  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

class CVector3 {
 public:
  void Set(float x_, float y_, float z_) {
    x = x_;
    y = y_;
    z = z_;
  }
  void Copy(const CVector3& source) { *this = source; }
  void Add(const CVector3& v);
  void Subtract(const CVector3& v);
  // No guard for the zero vector: its components become non-finite.
  void Normalize();
  void Scale(const float* s);

  float x;
  float y;
  float z;
};

void AddVectors(CVector3& out, const CVector3& a, const CVector3& b);
CVector3& SubtractVectors(CVector3& out, const CVector3& a, const CVector3& b);

class CMatrix3 {
 public:
  void SetIdentity();
  // pair[1] = M * pair[0]: the record of a source vector followed directly by
  // its destination.
  void Transform(CVector3 pair[2]) const { Transform(pair[0], pair[1]); }
  void Transform(const CVector3& source, CVector3& dest) const;
  // this = this * b; b may be this matrix.
  void Multiply(const CMatrix3& b);
  // Ry(-q) * Rx(-r) * Rz(p): the orientation of scene objects, cameras and the
  // software mesh pipeline.
  void SetRotation(int p, int q, int r);
  // Rx(a) * Ry(b) * Rz(c).
  void SetRotationXYZ(int a, int b, int c);
  // Rz(c) * Ry(b) * Rx(a).
  void SetRotationZYX(int a, int b, int c);

  float m[9];
};

// m = R * m, R the rotation by angle about axis. The axis R turns about is the
// given one rounded to whole angle units; a zero axis turns about z.
void RotateAroundAxis(CMatrix3& m, const CVector3& axis, int angle);

// Euler angles in radians with m = Rx(x) * Ry(y) * Rz(z) (the composition of
// SetRotationXYZ); m is row-major. out = (x, y, z), or (0, 0, 0) when no
// candidate fits.
void MatrixToAngles(double out[3], const double m[9]);

// The 4x4 matrix of the row-vector convention: rows 0 to 2 the columns of m
// with a 0, row 3 the translation (x, y, z, 1).
void MakeMatrix4(float out[16], const CMatrix3& m, float x, float y, float z);

// low when x < low, else high when x > high, else x: low wins when low > high.
float ClampFloat(double x, float low, float high);
int ClampInt(int x, int low, int high);
int MinInt(int a, int b);
float MinFloat(float a, float b);
float AbsFloat(float x);
// x brought into [0, n); 0 when n <= 0.
int WrapInt(int x, int n);
// x truncated toward zero, saturating at the int range; NaN gives 0.
int SaturatedInt(double x);
// The floating remainder of a / b, with the sign of a.
float FmodFloat(float a, float b);
float SqrtFloat(float x);
