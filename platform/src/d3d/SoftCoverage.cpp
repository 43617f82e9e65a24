/*
 * Turns primitives given in 1/16-pixel integers into the pixels they cover within a half-open clip
 * rectangle. Triangles, rectangles and lines are decided in 64-bit integers, while a point's
 * square is worked out in doubles from its float size. A triangle takes two steps: Setup stores
 * the edges and the row range, then Row reads that state to answer for one row at a time. The fill
 * rules rest on which way each division rounds, so floor and ceiling are not interchangeable here.
 */
#include "SoftCoverage.h"

#include <algorithm>
#include <cmath>

namespace {

// Floor and ceiling of n / d for d > 0, rounding towards minus and plus infinity.
std::int64_t FloorDiv(std::int64_t n, std::int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
// Integer division truncates towards zero, hence the separate branch for negatives in both
// helpers: for -1 / 16 the floor is -1 and the ceiling 0.
std::int64_t CeilDiv(std::int64_t n, std::int64_t d) { return n >= 0 ? (n + d - 1) / d : -(-n / d); }

// Clamps while still in 64 bits, so the narrowing cast cannot lose anything.
int ClampToInt(std::int64_t v, int lo, int hi) { return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(v, lo), hi)); }

}  // namespace

std::int32_t SoftSnap(double v) {
  // Clamping first bounds the result to +-524288, which fits the 32-bit return type.
  v = std::min(std::max(v, -SOFT_GUARD_BAND), SOFT_GUARD_BAND);
  return static_cast<std::int32_t>(std::lrint(v * SOFT_SUBPIXEL));
}

// The edges and row range are valid only after a true return; a triangle without area leaves those
// of the previous call in place.
bool CSoftTriangleCover::Setup(const std::int32_t x[3], const std::int32_t y[3], const SSoftRect& clip) {
  int b = 1, c = 2;
  const std::int64_t area = (static_cast<std::int64_t>(x[1]) - x[0]) * (static_cast<std::int64_t>(y[2]) - y[0]) -
                            (static_cast<std::int64_t>(y[1]) - y[0]) * (static_cast<std::int64_t>(x[2]) - x[0]);
  // The sign of the area is the winding. Swapping two corners below lets both windings share one
  // set of edge rules.
  if (area == 0) return false;
  // Edges run so that the inside is where every edge function is positive.
  if (area < 0) std::swap(b, c);
  const int order[3] = {0, b, c};
  for (int i = 0; i < 3; ++i) {
    const int from = order[i], to = order[(i + 1) % 3];
    SEdge& e = m_Edge[i];
    e.m_A = static_cast<std::int64_t>(y[to]) - y[from];
    e.m_B = static_cast<std::int64_t>(x[to]) - x[from];
    e.m_Xa = x[from];
    e.m_Ya = y[from];
    // Inside lies to larger x (a left edge) or, for a flat edge, below (a top edge).
    e.m_Bias = (e.m_A < 0 || (e.m_A == 0 && e.m_B > 0)) ? 0 : 1;
  }
  m_Clip = clip;
  const std::int64_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
  // Rows whose centres lie between the extremes: y from 8 to 40 (0.5 to 2.5 pixels) gives rows 1
  // and 2. A row exactly on the lowest point is included here and turned down by Row.
  m_FirstRow = ClampToInt(CeilDiv(minY, SOFT_SUBPIXEL), clip.m_Y1, clip.m_Y2);
  m_EndRow = ClampToInt(FloorDiv(maxY, SOFT_SUBPIXEL) + 1, clip.m_Y1, clip.m_Y2);
  return m_FirstRow < m_EndRow && clip.m_X1 < clip.m_X2;
}

// Solves each edge for its limiting column instead of testing pixels, and narrows [lo, hi) with
// it. The outputs are written only on true.
bool CSoftTriangleCover::Row(int row, int* x1, int* x2) const {
  // Edge function at pixel px of this row: C - 16 A px, kept when >= bias.
  std::int64_t lo = m_Clip.m_X1, hi = m_Clip.m_X2;
  const std::int64_t py = static_cast<std::int64_t>(row) * SOFT_SUBPIXEL;
  for (const SEdge& e : m_Edge) {
    const std::int64_t c = e.m_B * (py - e.m_Ya) + e.m_A * e.m_Xa;
    if (e.m_A == 0) {
      // A flat edge has the same value along the whole row, so it accepts or rejects the row at
      // once.
      if (c < e.m_Bias) return false;
    } else if (e.m_A < 0) {
      lo = std::max(lo, CeilDiv(e.m_Bias - c, -SOFT_SUBPIXEL * e.m_A));
    } else {
      // The bias keeps a centre on a right edge out. For a vertical edge at x = 32 with A = 64, c
      // is 2048 and hi is 2047 / 1024 + 1 = 2, while a left edge there starts at column 2.
      hi = std::min(hi, FloorDiv(c - e.m_Bias, SOFT_SUBPIXEL * e.m_A) + 1);
    }
  }
  if (lo >= hi) return false;
  *x1 = static_cast<int>(lo);
  *x2 = static_cast<int>(hi);
  return true;
}

// Expects x1 <= x2 and y1 <= y2; reversed corners count as empty. Taking the ceiling at both ends
// makes the range half-open: 8 to 40 covers columns 1 and 2. The result is written even when
// empty.
bool SoftCoverRectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, const SSoftRect& clip,
                        SSoftRect* r) {
  r->m_X1 = ClampToInt(CeilDiv(x1, SOFT_SUBPIXEL), clip.m_X1, clip.m_X2);
  r->m_X2 = ClampToInt(CeilDiv(x2, SOFT_SUBPIXEL), clip.m_X1, clip.m_X2);
  r->m_Y1 = ClampToInt(CeilDiv(y1, SOFT_SUBPIXEL), clip.m_Y1, clip.m_Y2);
  r->m_Y2 = ClampToInt(CeilDiv(y2, SOFT_SUBPIXEL), clip.m_Y1, clip.m_Y2);
  return r->m_X1 < r->m_X2 && r->m_Y1 < r->m_Y2;
}

void SoftCoverLine(const std::int32_t x[2], const std::int32_t y[2], bool lastPixel, const SSoftRect& clip,
                   std::vector<SSoftLinePixel>* pixels, bool* xMajor) {
  pixels->clear();
  const std::int64_t dx = static_cast<std::int64_t>(x[1]) - x[0], dy = static_cast<std::int64_t>(y[1]) - y[0];
  *xMajor = std::llabs(dx) >= std::llabs(dy);
  // A line without length draws nothing, even when lastPixel is set.
  if (dx == 0 && dy == 0) return;
  // Walk the major axis; u is the major coordinate, v the minor one.
  const std::int64_t u0 = *xMajor ? x[0] : y[0], u1 = *xMajor ? x[1] : y[1];
  const std::int64_t v0 = *xMajor ? y[0] : x[0], v1 = *xMajor ? y[1] : x[1];
  const int uLo = *xMajor ? clip.m_X1 : clip.m_Y1, uHi = *xMajor ? clip.m_X2 : clip.m_Y2;
  const int vLo = *xMajor ? clip.m_Y1 : clip.m_X1, vHi = *xMajor ? clip.m_Y2 : clip.m_X2;
  const std::int64_t du = u1 - u0, dv = v1 - v0;
  const std::int64_t half = SOFT_SUBPIXEL / 2;
  // The pixel whose diamond holds the start is drawn, the one holding the end is not.
  std::int64_t first, end;
  const int step = du > 0 ? 1 : -1;
  if (du > 0) {
    // Halves round in the direction of travel: a start at 8 (half a pixel) begins at pixel 1 going
    // up and at pixel 0 going down.
    first = FloorDiv(u0 + half, SOFT_SUBPIXEL);
    end = FloorDiv(u1 + half, SOFT_SUBPIXEL);
  } else {
    first = CeilDiv(u0 - half, SOFT_SUBPIXEL);
    end = CeilDiv(u1 - half, SOFT_SUBPIXEL);
  }
  auto emit = [&](std::int64_t u, std::int64_t v) {
    if (u < uLo || u >= uHi || v < vLo || v >= vHi) return;
    pixels->push_back(*xMajor ? SSoftLinePixel{static_cast<int>(u), static_cast<int>(v)}
                              : SSoftLinePixel{static_cast<int>(v), static_cast<int>(u)});
  };
  // Only the columns inside the clip rect are walked.
  std::int64_t from = first, to = end;
  if (step > 0) {
    from = std::max<std::int64_t>(from, uLo);
    to = std::min<std::int64_t>(to, uHi);
  } else {
    // Walking down, the range is (to, from], so both limits sit one below those of the upward
    // case.
    from = std::min<std::int64_t>(from, uHi - 1);
    to = std::max<std::int64_t>(to, uLo - 1);
  }
  const std::int64_t adu = std::llabs(du);
  for (std::int64_t u = from; step > 0 ? u < to : u > to; u += step) {
    // Minor coordinate at this pixel's centre, rounded to the nearest row.
    const std::int64_t num = v0 * adu + (u * SOFT_SUBPIXEL - u0) * dv * step;
    // From (0,0) to (64,32), pixel u = 1 gives (512 + 512) / 1024 = 1: a tie goes to the larger
    // row.
    emit(u, FloorDiv(num + half * adu, SOFT_SUBPIXEL * adu));
  }
  // The loop stops short of end, so this adds no duplicate; emit still applies the clip test.
  if (lastPixel) emit(end, FloorDiv(v1 + half, SOFT_SUBPIXEL));
}

bool SoftCoverPoint(std::int32_t x, std::int32_t y, float size, const SSoftRect& clip, SSoftRect* square) {
  // Written as a negation so that a NaN size is refused too; square is then left untouched.
  if (!(size > 0.0f)) return false;
  const double half = static_cast<double>(size) * 0.5;
  const double cx = static_cast<double>(x) / SOFT_SUBPIXEL, cy = static_cast<double>(y) / SOFT_SUBPIXEL;
  // Ceilings at both ends keep the square half-open: size 1 centred on pixel 1 spans 0.5 to 1.5
  // and covers just column 1.
  square->m_X1 = std::max(clip.m_X1, static_cast<int>(std::ceil(cx - half)));
  square->m_X2 = std::min(clip.m_X2, static_cast<int>(std::ceil(cx + half)));
  square->m_Y1 = std::max(clip.m_Y1, static_cast<int>(std::ceil(cy - half)));
  square->m_Y2 = std::min(clip.m_Y2, static_cast<int>(std::ceil(cy + half)));
  return square->m_X1 < square->m_X2 && square->m_Y1 < square->m_Y2;
}
