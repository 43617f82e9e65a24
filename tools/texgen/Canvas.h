// CCanvas: the ARGB picture texgen draws into, top row first. Shapes are
// filled with anti-aliased edges (their coverage of each pixel, measured on
// four sub-rows with exact spans along each), so straight and curved edges
// stay smooth once the picture is scaled or compressed.
#pragma once

#include <cstdint>
#include <vector>

struct SPoint {
  double m_X;
  double m_Y;
};

class CCanvas {
 public:
  // A picture of width x height, every pixel argb.
  CCanvas(int width, int height, std::uint32_t argb);

  int Width() const { return m_Width; }
  int Height() const { return m_Height; }
  std::uint32_t Pixel(int x, int y) const { return m_Pixels[static_cast<std::size_t>(y) * m_Width + x]; }
  const std::vector<std::uint32_t>& Pixels() const { return m_Pixels; }

  // Lays argb over the pixel (straight alpha) by coverage (0 to 1) times
  // argb's own alpha; pixels off the picture are left alone.
  void Blend(int x, int y, std::uint32_t argb, double coverage);
  // Replaces the pixel whole, alpha included (pictures that are data, not art).
  void Set(int x, int y, std::uint32_t argb);
  // The polygon (non-zero winding, any orientation) in argb; points in pixel
  // units, (0, 0) the top left corner of the top left pixel.
  void FillPolygon(const std::vector<SPoint>& points, std::uint32_t argb);
  void FillRect(double left, double top, double right, double bottom, std::uint32_t argb);
  void FillEllipse(double centreX, double centreY, double radiusX, double radiusY, std::uint32_t argb);
  // Rows top to bottom (top <= y < bottom) shading from argbTop to argbBottom.
  void FillVerticalGradient(int top, int bottom, std::uint32_t argbTop, std::uint32_t argbBottom);

 private:
  int m_Width;
  int m_Height;
  std::vector<std::uint32_t> m_Pixels;
};

// A 12-bit palette colour of the game's machine (0x0RGB) as opaque ARGB.
std::uint32_t ArgbFromRgb12(unsigned rgb12);
