/*
 * Checks how a page of palette indices is scaled by a whole factor, centred on a surface and
 * surrounded with black. Hand-worked cases test the layout first, then each surface pixel and the
 * bytes past each row. A second table compares whole surfaces byte by byte with a slow, plain blit
 * that follows the same rule. Both checks are templates, run once with DWORD pixels and once with
 * WORD pixels.
 */
#include "FrameBlit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const BYTE FILL = 0xAB;
const int PAD = 24;  // bytes past each row that the blit must leave alone

// The first four numbers are the input; m_Scale, m_Top and m_Left are the layout expected from it.
struct SBlitCase {
  const char* m_What;
  int m_PageWidth, m_PageHeight, m_Width, m_Height;
  int m_Scale, m_Top, m_Left;
};

// In the first case 1024 / 320 and 768 / 200 both give 3, so the picture is 960x600 and the
// margins are (1024 - 960) / 2 = 32 and (768 - 600) / 2 = 84.
const SBlitCase k_Cases[] = {
    {"320x200 on 1024x768: scale 3, bands all round", 320, 200, 1024, 768, 3, 84, 32},
    {"640x400 on 640x480: scale 1, rows above and below", 640, 400, 640, 480, 1, 40, 0},
    {"320x200 on 800x600: the smaller factor wins", 320, 200, 800, 600, 2, 100, 80},
    {"odd margins put the extra pixel right and below", 10, 10, 25, 23, 2, 1, 2},
    {"a page larger than the surface is cropped", 64, 48, 40, 30, 1, 0, 0},
};

// The page's pixel at a surface position, or -1 for black.
int Expected(const SBlitCase& c, int x, int y) {
  const int outWidth = c.m_PageWidth * c.m_Scale, outHeight = c.m_PageHeight * c.m_Scale;
  const int px = x - c.m_Left, py = y - c.m_Top;
  // This must come before the division: with scale 3, px = -1 would divide to 0 and pass for the
  // page's first column.
  if (px < 0 || py < 0 || px >= outWidth || py >= outHeight) return -1;
  return (py / c.m_Scale) * c.m_PageWidth + px / c.m_Scale;
}

// The surface is read back through the case's own numbers, not through the layout BlitLayout
// returned, so a wrong layout cannot hide a wrong picture.
template <typename Pixel>
void CheckBlit(const SBlitCase& c) {
  SCOPED_TRACE(c.m_What);
  std::vector<BYTE> page(static_cast<size_t>(c.m_PageWidth * c.m_PageHeight));
  // 7 is odd, so 256 pixels in a row take 256 different values and a shift by one column shows.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<BYTE>(i * 7 + 1);
  Pixel palette[256];
  // The low byte of an entry is 3, or 4 for entry 0, so no colour equals the black of the bands,
  // even when cut to 16 bits.
  for (int i = 0; i < 256; ++i) palette[i] = static_cast<Pixel>(0x01000100u * i + 0x10203u + (i == 0));
  const int rowBytes = c.m_Width * static_cast<int>(sizeof(Pixel));
  const int pitch = rowBytes + PAD;
  // Prefilled with FILL, so a band pixel the blit forgot reads as FILL and not as black.
  std::vector<BYTE> surface(static_cast<size_t>(pitch * c.m_Height), FILL);

  const SBlitLayout layout = BlitLayout(c.m_PageWidth, c.m_PageHeight, c.m_Width, c.m_Height);
  EXPECT_EQ(layout.m_Scale, c.m_Scale);
  EXPECT_EQ(layout.m_Top, c.m_Top);
  EXPECT_EQ(layout.m_Left, c.m_Left);
  BlitPage(page.data(), c.m_PageWidth, c.m_PageHeight, palette, surface.data(), pitch, c.m_Width, c.m_Height,
           static_cast<int>(sizeof(Pixel)));

  int wrong = 0, touched = 0;
  for (int y = 0; y < c.m_Height; ++y) {
    const BYTE* row = surface.data() + static_cast<size_t>(y * pitch);
    for (int x = 0; x < c.m_Width; ++x) {
      Pixel got;
      std::memcpy(&got, row + x * sizeof(Pixel), sizeof got);
      const int source = Expected(c, x, y);
      const Pixel want = source < 0 ? Pixel(0) : palette[page[static_cast<size_t>(source)]];
      // The count goes up only on a mismatch, and only the first five are reported one by one; the
      // total is checked after the loop.
      if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
    for (int i = rowBytes; i < pitch; ++i) touched += row[i] != FILL;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(touched, 0) << "bytes past the rows were written";
}

TEST(FrameBlit, ThirtyTwoBitSurfacesWithPaddedRows) {
  for (const SBlitCase& c : k_Cases) CheckBlit<DWORD>(c);
}

TEST(FrameBlit, SixteenBitSurfacesWithPaddedRows) {
  for (const SBlitCase& c : k_Cases) CheckBlit<WORD>(c);
}

// The blit as its rule reads, one surface pixel at a time: the page scaled by
// the largest whole factor that fits (at least 1), centred, black around it,
// nothing written past a row's width.
template <typename Pixel>
void ReferenceBlit(const std::vector<BYTE>& page, int pageWidth, int pageHeight, const Pixel* palette, BYTE* bits,
                   int pitch, int width, int height) {
  // A page larger than the surface would divide to 0, which later divides px and py, so the factor
  // starts at 1. For 320x200 on 1920x1080 the factors are 6 and 5, and 5 is taken.
  const int sx = width > pageWidth ? width / pageWidth : 1, sy = height > pageHeight ? height / pageHeight : 1;
  const int scale = sx < sy ? sx : sy;
  const int outWidth = pageWidth * scale, outHeight = pageHeight * scale;
  // A cropped page gets margin 0, so its top left corner is what shows.
  const int left = width > outWidth ? (width - outWidth) / 2 : 0,
            top = height > outHeight ? (height - outHeight) / 2 : 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int px = x - left, py = y - top;
      const bool inside = px >= 0 && py >= 0 && px < outWidth && py < outHeight;
      const Pixel value = inside ? palette[page[static_cast<size_t>((py / scale) * pageWidth + px / scale)]] : Pixel(0);
      std::memcpy(bits + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * sizeof(Pixel), &value, sizeof value);
    }
  }
}

struct SSizeCase {
  int m_PageWidth, m_PageHeight, m_Width, m_Height;  // scale, in a comment
};

const SSizeCase k_Sizes[] = {
    {320, 200, 1920, 1080},  // 5: the full-HD screen
    {320, 200, 1280, 1024},  // 4, tall bands
    {320, 200, 2560, 1440},  // 7
    {320, 200, 320, 200},    // 1, no bands
    {320, 200, 321, 203},    // 1, one column right, one row above and two below
    {7, 5, 50, 41},          // 7, odd margins
    {1, 1, 6, 3},            // 3: one page pixel
    {33, 17, 99, 52},        // 3, exact width, one row below
    {320, 200, 200, 320},    // 1, cropped right, bands above and below
    {100, 80, 640, 60},      // 1, cropped below, bands left and right
};

// Surface row gaps, in pixels: none, odd, wide.
const int k_PadPixels[] = {0, 1, 13};

// The page sizes and row gaps are combined, so each size is tried with each gap.
template <typename Pixel>
void CompareWithReference() {
  for (const SSizeCase& c : k_Sizes) {
    for (int pad : k_PadPixels) {
      SCOPED_TRACE(testing::Message() << c.m_PageWidth << "x" << c.m_PageHeight << " on " << c.m_Width << "x"
                                      << c.m_Height << ", " << pad << " pixels past each row");
      std::vector<BYTE> page(static_cast<size_t>(c.m_PageWidth * c.m_PageHeight));
      for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<BYTE>(i * 29 + i / 3);
      Pixel palette[256];
      for (int i = 0; i < 256; ++i) palette[i] = static_cast<Pixel>(0x9E3779B9u * (i + 1u));
      // With WORD pixels, a width of 320 and a gap of 1, the pitch is 642 bytes, so rows do not
      // all start on a multiple of four.
      const int pitch = (c.m_Width + pad) * static_cast<int>(sizeof(Pixel));
      // Both surfaces start with the same fill and the reference leaves the gaps alone, so a write
      // into a gap also counts as a difference.
      std::vector<BYTE> want(static_cast<size_t>(pitch) * c.m_Height, FILL), got(want);
      ReferenceBlit(page, c.m_PageWidth, c.m_PageHeight, palette, want.data(), pitch, c.m_Width, c.m_Height);
      BlitPage(page.data(), c.m_PageWidth, c.m_PageHeight, palette, got.data(), pitch, c.m_Width, c.m_Height,
               static_cast<int>(sizeof(Pixel)));
      size_t first = 0;
      while (first < got.size() && got[first] == want[first]) ++first;
      EXPECT_EQ(first, got.size()) << "first difference at row " << first / pitch << ", byte " << first % pitch;
    }
  }
}

TEST(FrameBlit, ThirtyTwoBitBlitEqualsThePixelByPixelRule) { CompareWithReference<DWORD>(); }

TEST(FrameBlit, SixteenBitBlitEqualsThePixelByPixelRule) { CompareWithReference<WORD>(); }

// A page without pixels must leave the surface untouched, not even blacked out. The null page
// pointer also shows that nothing is read from it.
TEST(FrameBlit, AnEmptyPageDrawsNothing) {
  BYTE surface[16];
  std::memset(surface, FILL, sizeof surface);
  const DWORD palette[256] = {};
  BlitPage(nullptr, 0, 0, palette, surface, 8, 2, 2, 4);
  for (BYTE b : surface) EXPECT_EQ(b, FILL);
}

}  // namespace
