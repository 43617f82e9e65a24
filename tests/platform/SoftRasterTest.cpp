/*
 * Checks the software raster helpers on small images whose pixels can be worked out by hand.
 * Colours are packed and unpacked directly; fills go into a guarded target, where a test counts
 * changed bytes or reads pixels back. The conversion tests fill or number a source image, convert
 * it into a 32-bit buffer and compare the low 24 bits, leaving the top byte unchecked. Fill
 * rectangles are left, top, right, bottom, with right and bottom exclusive.
 */
#include "SoftRaster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// m_Back differs from m_Color where the format drops bits, since unpacking repeats a channel's top
// bits. Green 0x80 in R5G6B5 is stored as 32 and returns as (32 << 2) | (32 >> 4) = 0x82.
struct SColorCase {
  D3DFORMAT m_Format;
  D3DCOLOR m_Color;
  std::uint32_t m_Pixel;
  D3DCOLOR m_Back;  // what the pixel reads back as
};

TEST(SoftRasterTest, PacksAndUnpacksColours) {
  const SColorCase cases[] = {
      {D3DFMT_A8R8G8B8, 0x80FF8040, 0x80FF8040, 0x80FF8040},
      {D3DFMT_X8R8G8B8, 0x80FF8040, 0x00FF8040, 0xFFFF8040},
      {D3DFMT_R5G6B5, 0xFFFF8040, (31u << 11) | (32u << 5) | 8u, 0xFFFF8242},
      {D3DFMT_X1R5G5B5, 0xFFFF8040, (31u << 10) | (16u << 5) | 8u, 0xFFFF8442},
      {D3DFMT_A1R5G5B5, 0x7FFFFFFF, 0x7FFF, 0x00FFFFFF},
      {D3DFMT_A4R4G4B4, 0xF0E0D0C0, 0xFEDC, 0xFFEEDDCC},
  };
  for (const SColorCase& c : cases) {
    SCOPED_TRACE(c.m_Format);
    EXPECT_EQ(RasterPackColor(c.m_Format, c.m_Color), c.m_Pixel);
    // Unpacks the listed pixel, not the packed result, so a packing error can't hide an unpacking
    // one.
    EXPECT_EQ(RasterUnpackColor(c.m_Format, c.m_Pixel), c.m_Back);
  }
}

// A target inside a larger buffer: nothing outside its rows and columns may change.
class CGuardedTarget {
 public:
  CGuardedTarget(D3DFORMAT format, int width, int height) : m_Bpp(RasterBytesPerPixel(format)) {
    m_Pitch = (width + 4) * m_Bpp;
    m_Memory.assign(static_cast<std::size_t>(m_Pitch) * (height + 4), 0xAB);
    // Leaves two guard rows above and below and two guard pixels on either side. The pointer
    // refers into m_Memory, so a copied object would still draw into the original's buffer.
    m_Target.m_Bits = m_Memory.data() + 2 * m_Pitch + 2 * m_Bpp;
    m_Target.m_Pitch = m_Pitch;
    m_Target.m_Format = format;
    m_Target.m_Width = width;
    m_Target.m_Height = height;
  }
  // Counts bytes, not pixels, and can't see a write of 0xAB; fills checked this way need another
  // value.
  int Changed() const {
    int changed = 0;
    for (std::size_t i = 0; i < m_Memory.size(); ++i) changed += m_Memory[i] != 0xAB;
    return changed;
  }
  SRasterTarget m_Target;
  std::vector<std::uint8_t> m_Memory;
  int m_Bpp;
  int m_Pitch;
};

TEST(SoftRasterTest, FillNeverLeavesTheTarget) {
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_R8G8B8, D3DFMT_P8}) {
    SCOPED_TRACE(format);
    CGuardedTarget g(format, 8, 6);
    RasterFillRect(g.m_Target, -5, -5, 100, 100, 0);
    EXPECT_EQ(g.Changed(), 8 * 6 * g.m_Bpp);
    CGuardedTarget h(format, 8, 6);
    RasterFillRect(h.m_Target, 6, 4, 3, 2, 0);   // empty
    // Unclipped, columns 8 to 11 would land in the guard pixels and be counted.
    RasterFillRect(h.m_Target, 8, 0, 12, 6, 0);  // right of the target
    EXPECT_EQ(h.Changed(), 0);
  }
}

TEST(SoftRasterTest, DepthFillKeepsTheOtherPart) {
  CGuardedTarget g(D3DFMT_D24S8, 4, 4);
  RasterFillDepth(g.m_Target, 0, 0, 4, 4, true, 1.0f, true, 0x12);
  EXPECT_EQ(RasterReadPixel(g.m_Target, 3, 3), 0xFFFFFF12u);
  RasterFillDepth(g.m_Target, 0, 0, 2, 2, false, 0.0f, true, 0x34);
  EXPECT_EQ(RasterReadPixel(g.m_Target, 1, 1), 0xFFFFFF34u);
  RasterFillDepth(g.m_Target, 0, 0, 2, 2, true, 0.5f, false, 0);
  // Half of 0xFFFFFF rounds to 0x800000, above the stencil 0x34 left by the previous fill, so the
  // order of these fills matters.
  EXPECT_EQ(RasterReadPixel(g.m_Target, 0, 0), (0x800000u << 8) | 0x34u);
  EXPECT_EQ(RasterReadPixel(g.m_Target, 2, 2), 0xFFFFFF12u);
  CGuardedTarget d(D3DFMT_D16, 3, 3);
  // D16 has no stencil bits, so the stencil request must leave all 16 depth bits intact.
  RasterFillDepth(d.m_Target, 0, 0, 3, 3, true, 1.0f, true, 0xFF);
  EXPECT_EQ(RasterReadPixel(d.m_Target, 2, 2), 0xFFFFu);
}

TEST(SoftRasterTest, ConvertsEachBackBufferFormat) {
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}) {
    SCOPED_TRACE(format);
    CGuardedTarget g(format, 5, 3);
    RasterFillRect(g.m_Target, 0, 0, 5, 3, RasterPackColor(format, 0xFF0000FF));
    // Covers the single pixel (2, 1).
    RasterFillRect(g.m_Target, 2, 1, 3, 2, RasterPackColor(format, 0xFFFFFFFF));
    std::vector<std::uint32_t> out(5 * 3);
    RasterConvertToXrgb(g.m_Target, out.data(), 5 * 4, 5, 3);
    EXPECT_EQ(out[0] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(out[1 * 5 + 2] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(out[2 * 5 + 4] & 0xFFFFFF, 0x0000FFu);
  }
}

TEST(SoftRasterTest, WideRowsConvertEveryPixelValue) {
  // Rows wide enough for the eight-at-a-time path, with a tail; every 16-bit
  // value once, checked against the one-pixel conversion.
  for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}) {
    SCOPED_TRACE(format);
    // 37 is four groups of eight plus a tail of five. The height rounds up to 1772, giving 65564
    // pixels; the last 28 repeat values 0 to 27.
    const int width = 37, height = 65536 / width + 1;
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(i);
    const SRasterTarget source = {reinterpret_cast<std::uint8_t*>(pixels.data()), width * 2, format, width, height};
    std::vector<std::uint32_t> out(pixels.size());
    RasterConvertToXrgb(source, out.data(), width * 4, width, height);
    int wrong = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const std::uint32_t expected = RasterUnpackColor(format, pixels[i]) & 0xFFFFFF;
      wrong += (out[i] & 0xFFFFFF) != expected;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(SoftRasterTest, ScalingKeepsTheAspectWithBlackBorders) {
  // A 4x3 image into 10x3: 4x3 centred at x = 3, black on both sides.
  CGuardedTarget g(D3DFMT_X8R8G8B8, 4, 3);
  RasterFillRect(g.m_Target, 0, 0, 4, 3, 0xFFFFFF);
  // The nonzero prefill shows that the black borders are really written.
  std::vector<std::uint32_t> out(10 * 3, 0x12345678);
  RasterConvertToXrgb(g.m_Target, out.data(), 10 * 4, 10, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 10; ++x) {
      SCOPED_TRACE(x);
      const bool inside = x >= 3 && x < 7;
      EXPECT_EQ(out[y * 10 + x] & 0xFFFFFF, inside ? 0xFFFFFFu : 0u);
    }
  }
  // Doubling: every source pixel covers two by two.
  RasterFillRect(g.m_Target, 1, 1, 2, 2, 0x00FF00);
  std::vector<std::uint32_t> big(8 * 6);
  RasterConvertToXrgb(g.m_Target, big.data(), 8 * 4, 8, 6);
  // Source pixel (1, 1) covers columns and rows 2 to 3; (4, 4) comes from source (2, 2), still
  // white.
  EXPECT_EQ(big[2 * 8 + 2] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(big[3 * 8 + 3] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(big[4 * 8 + 4] & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
