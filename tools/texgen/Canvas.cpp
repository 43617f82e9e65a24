/*
 * Turns shapes into coverage per pixel and lays a colour over the picture by that coverage. The
 * rectangle and the ellipse only build a list of points; the polygon fill samples it, sums the
 * coverage of one pixel row at a time and hands each pixel to Blend, which clips and does the
 * alpha arithmetic. Set and the gradient skip blending and overwrite what was there. Later shapes
 * lie over earlier ones, so the order of calls shows.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>

namespace {

// Sub-rows a pixel row is sampled on; the spans along each are exact.
constexpr int SUB_ROWS = 4;
// Segments of an ellipse: enough that a 400-pixel circle shows no corners.
constexpr int ELLIPSE_SEGMENTS = 192;

// Where an edge meets a sample row: +1 if the edge runs down the picture, -1 if up. Summed from
// the left, a total other than zero means inside.
struct SCrossing {
  double m_X;
  int m_Winding;
};

std::uint32_t Channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Alpha is mixed like the colours. One side becomes a double before the subtraction, since a
// falling channel would wrap in unsigned arithmetic.
std::uint32_t Mix(std::uint32_t from, std::uint32_t to, double t) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double v = Channel(from, shift) + (static_cast<double>(Channel(to, shift)) - Channel(from, shift)) * t;
    out |= static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))) << shift;
  }
  return out;
}

}  // namespace

std::uint32_t ArgbFromRgb12(unsigned rgb12) {
  const std::uint32_t r = (rgb12 >> 8) & 15, g = (rgb12 >> 4) & 15, b = rgb12 & 15;
  // Times 17 repeats the hex digit, so 15 reaches 255: 0xF80 becomes 0xFFFF8800.
  return 0xFF000000u | (r * 17) << 16 | (g * 17) << 8 | b * 17;
}

CCanvas::CCanvas(int width, int height, std::uint32_t argb)
    : m_Width(width), m_Height(height), m_Pixels(static_cast<std::size_t>(width) * height, argb) {}

void CCanvas::Blend(int x, int y, std::uint32_t argb, double coverage) {
  if (x < 0 || y < 0 || x >= m_Width || y >= m_Height || coverage <= 0) return;
  const double alpha = std::min(coverage, 1.0) * Channel(argb, 24) / 255.0;
  std::uint32_t& pixel = m_Pixels[static_cast<std::size_t>(y) * m_Width + x];
  // Over, in straight alpha: on a transparent pixel the colour is the
  // shape's own (a glyph's edge stays white, only less opaque), on an opaque
  // one the two mix by the shape's alpha.
  const double below = Channel(pixel, 24) / 255.0;
  // Half-covered opaque white gives alpha 0.5: over opaque black out is 1 and each channel 128;
  // over a transparent pixel out is 0.5 and the channels stay 255.
  const double out = alpha + below * (1.0 - alpha);
  // Nothing over nothing: the pixel stays, and the division by out below is never by zero.
  if (out <= 0) return;
  std::uint32_t result = static_cast<std::uint32_t>(std::lround(out * 255.0)) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const double v = (Channel(argb, shift) * alpha + Channel(pixel, shift) * below * (1.0 - alpha)) / out;
    result |= static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))) << shift;
  }
  pixel = result;
}

void CCanvas::Set(int x, int y, std::uint32_t argb) {
  if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return;
  m_Pixels[static_cast<std::size_t>(y) * m_Width + x] = argb;
}

void CCanvas::FillPolygon(const std::vector<SPoint>& points, std::uint32_t argb) {
  if (points.size() < 3 || m_Width <= 0 || m_Height <= 0) return;
  double top = points[0].m_Y, bottom = points[0].m_Y;
  for (const SPoint& p : points) {
    top = std::min(top, p.m_Y);
    bottom = std::max(bottom, p.m_Y);
  }
  const int firstRow = std::max(0, static_cast<int>(std::floor(top)));
  const int lastRow = std::min(m_Height - 1, static_cast<int>(std::ceil(bottom)));
  std::vector<double> coverage(static_cast<std::size_t>(m_Width) + 1);
  std::vector<SCrossing> crossings;
  for (int row = firstRow; row <= lastRow; ++row) {
    std::fill(coverage.begin(), coverage.end(), 0.0);
    bool any = false;
    for (int sub = 0; sub < SUB_ROWS; ++sub) {
      // Samples sit mid-sub-row, at 0.125, 0.375, 0.625 and 0.875 of the pixel row.
      const double y = row + (sub + 0.5) / SUB_ROWS;
      crossings.clear();
      for (std::size_t i = 0; i < points.size(); ++i) {
        const SPoint& a = points[i];
        const SPoint& b = points[(i + 1) % points.size()];
        // A level edge bounds no span, and its zero height would be the divisor below.
        if (a.m_Y == b.m_Y) continue;
        // Half-open in y, so a vertex on the sample row counts once.
        const bool down = a.m_Y < b.m_Y;
        const double y0 = down ? a.m_Y : b.m_Y, y1 = down ? b.m_Y : a.m_Y;
        if (y < y0 || y >= y1) continue;
        const double x = a.m_X + (y - a.m_Y) * (b.m_X - a.m_X) / (b.m_Y - a.m_Y);
        crossings.push_back({x, down ? 1 : -1});
      }
      std::sort(crossings.begin(), crossings.end(),
                [](const SCrossing& l, const SCrossing& r) { return l.m_X < r.m_X; });
      int winding = 0;
      // The outline is closed, so the windings cancel at the last crossing and no span starts
      // there.
      for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
        winding += crossings[i].m_Winding;
        if (winding == 0) continue;
        const double x0 = std::clamp(crossings[i].m_X, 0.0, static_cast<double>(m_Width));
        const double x1 = std::clamp(crossings[i + 1].m_X, 0.0, static_cast<double>(m_Width));
        // Spans wholly off one side were clamped to zero width; dropping them also keeps p0 inside
        // the row.
        if (x1 <= x0) continue;
        // The span's share of each pixel it touches: whole inside, fractions at the ends.
        const int p0 = static_cast<int>(x0), p1 = std::min(static_cast<int>(x1), m_Width - 1);
        // A span from 2.25 to 5.5 adds 0.75, 1, 1 and 0.5 of a sub-row's quarter to pixels 2 to 5.
        if (p0 == p1) {
          coverage[p0] += (x1 - x0) / SUB_ROWS;
        } else {
          coverage[p0] += (p0 + 1 - x0) / SUB_ROWS;
          for (int p = p0 + 1; p < p1; ++p) coverage[p] += 1.0 / SUB_ROWS;
          coverage[p1] += (x1 - p1) / SUB_ROWS;
        }
        any = true;
      }
    }
    if (!any) continue;
    for (int x = 0; x < m_Width; ++x) Blend(x, row, argb, coverage[x]);
  }
}

void CCanvas::FillRect(double left, double top, double right, double bottom, std::uint32_t argb) {
  // Upright edges get exact fractions, level ones steps of a quarter: a top of 10.3 misses one
  // sample of row 10, which gets 0.75.
  FillPolygon({{left, top}, {right, top}, {right, bottom}, {left, bottom}}, argb);
}

void CCanvas::FillEllipse(double centreX, double centreY, double radiusX, double radiusY, std::uint32_t argb) {
  std::vector<SPoint> points;
  points.reserve(ELLIPSE_SEGMENTS);
  // The first point isn't repeated at the end, as FillPolygon joins the last to it.
  for (int i = 0; i < ELLIPSE_SEGMENTS; ++i) {
    const double angle = 2.0 * M_PI * i / ELLIPSE_SEGMENTS;
    points.push_back({centreX + radiusX * std::cos(angle), centreY + radiusY * std::sin(angle)});
  }
  FillPolygon(points, argb);
}

void CCanvas::FillVerticalGradient(int top, int bottom, std::uint32_t argbTop, std::uint32_t argbBottom) {
  const int first = std::max(top, 0), end = std::min(bottom, m_Height);
  for (int y = first; y < end; ++y) {
    // Measured from the unclipped top, so a band partly off the picture keeps its shades. The last
    // row gets argbBottom exactly: five rows take 0, 0.25, 0.5, 0.75 and 1; a single row takes
    // argbTop.
    const double t = bottom - top > 1 ? static_cast<double>(y - top) / (bottom - top - 1) : 0.0;
    const std::uint32_t argb = Mix(argbTop, argbBottom, t);
    std::fill_n(m_Pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_Width, m_Width, argb);
  }
}
