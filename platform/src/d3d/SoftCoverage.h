// Which pixels a triangle, line or point covers. Positions arrive snapped to
// 1/16 pixel, so the noise of a transform never moves a pixel, and lie inside
// the guard band, so every edge product fits in 64 bits. Pixel centres are
// on integer coordinates.
#pragma once

#include <cstdint>
#include <vector>

constexpr int SOFT_SUBPIXEL = 16;              // positions are kept in 1/16 pixel
constexpr double SOFT_GUARD_BAND = 32768.0;    // primitives are clipped to +-this first

// The pixels a draw may touch: [x1, x2) x [y1, y2).
struct SSoftRect {
  int m_X1 = 0, m_Y1 = 0, m_X2 = 0, m_Y2 = 0;
};

// A coordinate inside the guard band in 1/16 pixel, to nearest.
std::int32_t SoftSnap(double v);

// A triangle's rows under the top-left rule: a pixel whose centre lies on an
// edge belongs to the triangle when that edge is a left edge or a flat top
// edge, so two triangles sharing an edge cover it once.
class CSoftTriangleCover {
 public:
  // False when the snapped triangle has no area or misses the clip rect.
  bool Setup(const std::int32_t x[3], const std::int32_t y[3], const SSoftRect& clip);
  int FirstRow() const { return m_FirstRow; }
  int EndRow() const { return m_EndRow; }
  // The covered columns [x1, x2) of row y, inside the clip rect; false when none.
  bool Row(int y, int* x1, int* x2) const;

 private:
  struct SEdge {
    std::int64_t m_A, m_B, m_Xa, m_Ya;
    int m_Bias;  // 0 on a top or left edge, 1 elsewhere
  };
  SEdge m_Edge[3];
  SSoftRect m_Clip;
  int m_FirstRow = 0, m_EndRow = 0;
};

// An axis-aligned rectangle between snapped corners, by the same rule as its
// two triangles: the pixels whose centres lie in [x1, x2) x [y1, y2), clipped.
bool SoftCoverRectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, const SSoftRect& clip,
                        SSoftRect* covered);

struct SSoftLinePixel {
  int m_X, m_Y;
};

// A line by the diamond-exit rule: a pixel is drawn when the line leaves the
// diamond around its centre, so the first pixel is drawn and the pixel where
// the line ends is not, unless lastPixel asks for it. Pixels outside the clip
// rect are left out. `xMajor` says which axis the line steps along.
void SoftCoverLine(const std::int32_t x[2], const std::int32_t y[2], bool lastPixel, const SSoftRect& clip,
                   std::vector<SSoftLinePixel>* pixels, bool* xMajor);

// A point of the given size in pixels: the square [x - size/2, x + size/2)
// on both axes, by the same rule as triangles, clipped. False when empty.
bool SoftCoverPoint(std::int32_t x, std::int32_t y, float size, const SSoftRect& clip, SSoftRect* square);
