// Golden pages of the machine's video, worked out by hand from the drawing
// rules: polygons, groups and tags, points, colour modes, zoom, clipping, text,
// page copies, palettes, fades and the bitmap loaders.
#include "RecordingHost.h"

#include "VmData.h"

#include <cstring>

namespace {

// Shapes used below; every polygon's points run down its right side and back
// up its left side.
const char k_Shapes[] =
    "polygon RECT 5 10 4  10 0 10 4 0 4 0 0\n"
    "polygon TRI 6 8 8  0 0 8 8 0 8 0 0\n"
    "polygon STEEP 6 16 8  0 0 16 8 0 8 0 0\n"
    "polygon HIGH 16 10 4  10 0 10 4 0 4 0 0\n"
    "polygon COPY 17 10 4  10 0 10 4 0 4 0 0\n"
    "polygon TALL 5 10 10  10 0 10 10 0 10 0 0\n"
    "polygon SLANT 6 31 16  0 0 31 16 0 16 0 0\n"
    "polygon SLANTL 6 31 16  31 0 31 16 0 16 31 0\n"
    "polygon FLAT 5 10 1  10 0 10 1 0 1 0 0\n"
    "point PT 4\n"
    "point HPT 16\n"
    "point CPT 17\n"
    "group G 5 5\n"
    "child RECT 5 5\n"
    "child RECT 25 5 7 0\n"
    "group HEADG 0 0\n"
    "child RECT 0 0 0x87 0x4F\n"
    "child RECT 20 0\n"
    "group SKIPG 0 0\n"
    "child RECT 0 0 0x87 0x50\n"
    "child RECT 20 0\n"
    "group SELF 0 0\n"
    "child SELF 0 0\n"
    "group FORK 0 0\n"
    "child FORK 0 0\n"
    "child FORK 0 0\n"
    "child FORK 0 0\n"
    "child RECT 0 0\n"
    "raw ODD 0xC5 10 4 3  10 0 10 4 0 4\n";

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct SRect {
  int m_X0, m_Y0, m_X1, m_Y1;  // inclusive
  int m_Colour;
};

// A page of background colour with the given rectangles painted in order.
std::vector<BYTE> Golden(int width, int height, int background, std::initializer_list<SRect> rects) {
  std::vector<BYTE> page((size_t)width * height, (BYTE)background);
  for (const SRect& r : rects) {
    for (int y = r.m_Y0; y <= r.m_Y1; ++y) {
      for (int x = r.m_X0; x <= r.m_X1; ++x) page[(size_t)y * width + x] = (BYTE)r.m_Colour;
    }
  }
  return page;
}

// Compares pages and names the first difference.
::testing::AssertionResult SamePage(const std::vector<BYTE>& expected, const BYTE* actual, int width) {
  int differences = 0;
  std::string first;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    if (differences++ == 0) {
      first = "first at (" + std::to_string(i % width) + ", " + std::to_string(i / width) + "): expected " +
              std::to_string(expected[i]) + ", got " + std::to_string(actual[i]);
    }
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << " pixels differ; " << first;
}

std::string Bmp(int width, int height, const std::vector<BYTE>& pixels, std::vector<std::uint32_t> palette = {},
                std::uint32_t countField = 256) {
  if (palette.empty()) palette.assign(countField == 0 ? 256 : countField, 0);
  ByteVector file = WriteBmp8(width, height, palette, countField, pixels);
  return std::string(file.begin(), file.end());
}

std::string NativeFont() {
  // 32 x 3 cells of 8 x 8; 'A' (cell 33: row 1, column 1) has one pixel at (1, 2).
  std::vector<BYTE> font(256 * 24, 0);
  font[(8 + 2) * 256 + 8 + 1] = 1;
  return Bmp(256, 24, font);
}

class CVideoFixture : public CVmFixture {
 protected:
  void SetUp() override {
    CVmFixture::SetUp();
    ByteVector polygons;
    std::string errors;
    ASSERT_TRUE(BuildPolygons(k_Shapes, "shapes", &polygons, &m_Symbols, &errors)) << errors;
    g_Host.m_Files["FILE022.DAT"] = std::string(polygons.begin(), polygons.end());
  }
  // Runs body in task 0 of the first frame, then shows page 1.
  const BYTE* Draw(const std::string& body, int width = 320, int height = 200) {
    Start(m_Symbols + body + "\n show 1\n end", width, height);
    Frame();
    return m_Host->m_FramePixels;
  }
  std::string m_Symbols;
};

struct SPageCase {
  const char* m_Name;
  const char* m_Body;
  int m_Width, m_Height;
  int m_Background;
  std::vector<SRect> m_Rects;
};

void PrintTo(const SPageCase& c, std::ostream* os) { *os << c.m_Name; }

class CPageTest : public CVideoFixture, public ::testing::WithParamInterface<SPageCase> {};

TEST_P(CPageTest, DrawsTheGoldenPage) {
  const SPageCase& c = GetParam();
  std::vector<BYTE> expected((size_t)c.m_Width * c.m_Height, (BYTE)c.m_Background);
  for (const SRect& r : c.m_Rects) {
    for (int y = r.m_Y0; y <= r.m_Y1; ++y) {
      for (int x = r.m_X0; x <= r.m_X1; ++x) expected[(size_t)y * c.m_Width + x] = (BYTE)r.m_Colour;
    }
  }
  const BYTE* page = Draw(c.m_Body, c.m_Width, c.m_Height);
  ASSERT_EQ(Video().m_Width, c.m_Width);
  ASSERT_EQ(Video().m_Height, c.m_Height);
  EXPECT_TRUE(SamePage(expected, page, c.m_Width));
}

std::vector<SRect> Staircase(int left, int top, int rows, int widthStep, int firstWidth, int colour) {
  std::vector<SRect> rects;
  for (int r = 0; r < rows; ++r)
    rects.push_back({left, top + r, left + firstWidth - 1 + r * widthStep, top + r, colour});
  return rects;
}

// Slope 31/16 = 0x1F000 from 0x8000 + 0x9000: the right edge is at 1, 3, then
// 2r (from 0x11000 + r x 0x1F000); mirrored, the left edge starts at
// 31 - 0x1001 / 65536 and falls by 1.9375 a row: 30, 28, then 31 - 2r.
std::vector<SRect> Slant(bool mirrored) {
  std::vector<SRect> rows;
  for (int r = 0; r < 16; ++r) {
    int edge = r == 0 ? 1 : r == 1 ? 3 : 2 * r;
    int mirror = r == 0 ? 30 : r == 1 ? 28 : 31 - 2 * r;
    rows.push_back(mirrored ? SRect{35 + mirror, 42 + r, 35 + 31, 42 + r, 6} : SRect{35, 42 + r, 35 + edge, 42 + r, 6});
  }
  return rows;
}

const SPageCase k_PageCases[] = {
    // A 10 x 4 box at (100, 50): left 95, top 48; spans run from 95 to 105.
    {"Rectangle", "poly RECT, 100, 50", 320, 200, 0, {{95, 48, 105, 51, 5}}},
    {"RectangleForm80", "poly80 RECT, 100, 50", 320, 200, 0, {{95, 48, 105, 51, 5}}},
    // y 230 draws at x + 31, y 199: rows 197 to 199.
    {"Form80BelowTheScreen", "poly80 RECT, 69, 230", 320, 200, 0, {{95, 197, 105, 199, 5}}},
    {"VariablePosition", "set v1, 100\n set v2, 50\n poly RECT, v1, v2", 320, 200, 0, {{95, 48, 105, 51, 5}}},
    // Slope exactly 1: row r spans r + 1 pixels.
    {"SlopeOne", "poly TRI, 50, 50", 320, 200, 0, Staircase(46, 46, 8, 1, 1, 6)},
    // Slope 2 starts 0x9000 further right: row r spans 2r + 2 pixels.
    {"SteepSlope", "poly STEEP, 50, 50", 320, 200, 0, Staircase(42, 46, 8, 2, 2, 6)},
    {"SlopeAboveOneStartsFurtherRight", "poly SLANT, 50, 50", 320, 200, 0, Slant(false)},
    {"SlopeBelowMinusOneStartsFurtherLeft", "poly SLANTL, 50, 50", 320, 200, 0, Slant(true)},
    {"Highlight", "fill 1, 3\n poly HIGH, 100, 50", 320, 200, 3, {{95, 48, 105, 51, 0x83}}},
    {"CopyFromPage0", "fill 0, 9\n fill 1, 2\n poly COPY, 100, 50", 320, 200, 2, {{95, 48, 105, 51, 9}}},
    {"Zoom128", "poly RECT, 100, 50, 128", 320, 200, 0, {{90, 46, 110, 53, 5}}},
    {"ZoomFromVariable", "set v4, 128\n poly RECT, 100, 50, v4", 320, 200, 0, {{90, 46, 110, 53, 5}}},
    {"ClippedAtTheTop", "poly TALL, 100, 0", 320, 200, 0, {{95, 0, 105, 4, 5}}},
    {"ClippedAtTheBottom", "poly TALL, 100, 198", 320, 200, 0, {{95, 193, 105, 199, 5}}},
    {"ClippedAtTheLeft", "poly RECT, 2, 50", 320, 200, 0, {{0, 48, 7, 51, 5}}},
    {"ClippedAtTheRight", "poly RECT, 318, 50", 320, 200, 0, {{313, 48, 319, 51, 5}}},
    {"WhollyOutside", "poly RECT, =-20, 50\n poly RECT, 100, =300", 320, 200, 0, {}},
    {"PointBottomRight", "poly PT, 319, 199", 320, 200, 0, {{319, 199, 319, 199, 4}}},
    {"PointsOutside", "poly PT, 320, 10\n poly PT, 10, 200\n poly PT, =-1, 0", 320, 200, 0, {}},
    // The group's origin (5, 5) is taken off; the flagged child takes colour 7.
    {"Group", "poly G, 100, 50", 320, 200, 0, {{95, 48, 105, 51, 5}, {115, 48, 125, 51, 7}}},
    // Native pages draw a head-tagged child as its polygon, colour byte & 0x7F.
    {"TaggedChildNative", "poly HEADG, 100, 50", 320, 200, 0, {{95, 48, 105, 51, 7}, {115, 48, 125, 51, 5}}},
    {"SkipTagNative", "poly SKIPG, 100, 50", 320, 200, 0, {{95, 48, 105, 51, 7}, {115, 48, 125, 51, 5}}},
    // 640 x 400: left 190, spans to trunc(210 + 0.5 + 1.999) = 212; 8 rows from 96.
    {"RectangleScaled", "poly RECT, 100, 50", 640, 400, 0, {{190, 96, 212, 103, 5}}},
    {"PointScaled", "poly PT, 319, 199", 640, 400, 0, {{638, 398, 639, 399, 4}}},
    {"GroupScaled", "poly G, 100, 50", 640, 400, 0, {{190, 96, 212, 103, 5}, {230, 96, 252, 103, 7}}},
    {"SkipTagScaled", "poly SKIPG, 100, 50", 640, 400, 0, {{230, 96, 252, 103, 5}}},
    {"HighlightScaled", "fill 1, 3\n poly HIGH, 100, 50", 640, 400, 3, {{190, 96, 212, 103, 0x83}}},
    {"CopyFromPage0Scaled", "fill 0, 9\n fill 1, 2\n poly COPY, 100, 50", 640, 400, 2, {{190, 96, 212, 103, 9}}},
    // A highlighted point writes 1; a copied one takes page 0's byte.
    {"PointModes",
     "fill 0, 9\n poly HPT, 10, 10\n poly CPT, 12, 10",
     320,
     200,
     0,
     {{10, 10, 10, 10, 1}, {12, 10, 12, 10, 9}}},
    {"PointModesScaled",
     "fill 0, 9\n poly HPT, 10, 10\n poly CPT, 12, 10",
     640,
     400,
     0,
     {{20, 20, 21, 21, 1}, {24, 20, 25, 21, 9}}},
    // 800 x 480: 2.5 x 2.4, so a point is a 3 x 3 block from (797, 477).
    {"PointAt800x480", "poly PT, 319, 199", 800, 480, 0, {{797, 477, 799, 479, 4}}},
    {"SelectedPage", "page 2\n poly RECT, 100, 50\n copy 2, 1", 320, 200, 0, {{95, 48, 105, 51, 5}}},
    {"WorkPageIndex", "page 0xFF\n poly RECT, 100, 50", 320, 200, 0, {{95, 48, 105, 51, 5}}},
    {"FillAndCopy", "fill 2, 7\n copy 2, 1", 320, 200, 7, {}},
};

INSTANTIATE_TEST_SUITE_P(Shapes, CPageTest, ::testing::ValuesIn(k_PageCases),
                         [](const auto& info) { return std::string(info.param.m_Name); });

using CVideoTest = CVideoFixture;

TEST_F(CVideoTest, CutPageEndsPolygonsAtItsLastRow) {
  // 161 x 101 keeps the aspect with pages of 161 x 100 (scale 0.503125). A box
  // from row 197 starts at page row 99 and ends there; a flat one on row 199
  // starts at page row 100, below the page.
  const BYTE* page = Draw("poly RECT, 100, 199\n poly FLAT, 20, 199", 161, 101);
  ASSERT_EQ(Video().m_Height, 100);
  EXPECT_TRUE(SamePage(Golden(161, 100, 0, {{47, 99, 52, 99, 5}}), page, 161));
}

TEST_F(CVideoTest, SharedPolygonsComeFromTheSharedFile) {
  ByteVector shared;
  std::string errors;
  ASSERT_TRUE(BuildPolygons("polygon WIDE 9 20 2  20 0 20 2 0 2 0 0\n", "shared", &shared, nullptr, &errors));
  g_Host.m_Files["FILE017.DAT"] = std::string(shared.begin(), shared.end());
  const BYTE* page = Draw("polys 0, 100, 50");
  EXPECT_TRUE(SamePage(Golden(320, 200, 0, {{90, 49, 110, 50, 9}}), page, 320));
}

TEST_F(CVideoTest, HeadSpriteStandsInForTheTaggedGroup) {
  // Heads.bmp 16 x 16: each quadrant 8 x 8; the right half of the top half for
  // tag 0x4F. Source 4 wide, 6 rows; output 2 x 2 at (2x - 6, 2y - 12), taking
  // source columns 0 and 2 of rows 0 and 3.
  std::vector<BYTE> heads(256);
  for (int i = 0; i < 256; ++i) heads[i] = (BYTE)(1 + i);
  g_Host.m_Files["Heads.bmp"] = Bmp(16, 16, heads);
  const BYTE* page = Draw("poly HEADG, 100, 50", 640, 400);
  EXPECT_TRUE(SamePage(Golden(640, 400, 0,
                              {{194, 88, 194, 88, 1 + 8},
                               {195, 88, 195, 88, 1 + 10},
                               {194, 89, 194, 89, 1 + 48 + 8},
                               {195, 89, 195, 89, 1 + 48 + 10}}),
                       page, 640));
}

TEST_F(CVideoTest, FaultyShapesAreRefused) {
  testing::internal::CaptureStdout();
  const BYTE* page = Draw("poly SELF, 100, 50\n poly ODD, 100, 50\n poly FORK, 100, 50");
  std::string out = testing::internal::GetCapturedStdout();
  // The forking group would draw 3^16 groups; the bound stops it early, and
  // its rectangles drawn before the bound all lie at (100, 50).
  EXPECT_TRUE(SamePage(Golden(320, 200, 0, {{95, 48, 105, 51, 5}}), page, 320));
  EXPECT_NE(out.find("nested too deep"), std::string::npos) << out;
  EXPECT_NE(out.find("groups too large"), std::string::npos) << out;
  EXPECT_NE(out.find("odd number of points"), std::string::npos) << out;
}

TEST_F(CVideoTest, HugeZoomNeitherOverflowsNorLeavesThePage) {
  // Zoom 65535 (v1 = -1). Natively both edges of each polygon fall 8191 rows
  // in a step, beyond the slope table: refused, the page stays blank.
  testing::internal::CaptureStdout();
  const BYTE* page = Draw("set v1, -1\n poly STEEP, 160, 100, v1\n poly TRI, 160, 100, v1");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("outside the slope table"), std::string::npos) << out;
  EXPECT_TRUE(SamePage(Golden(320, 200, 0, {}), page, 320));
  // Scaled, the 10 x 4 box grows to 10238 x 4094 around (160, 100): its
  // rows run from -3894 to 4298 and its spans from -9918 to 10561, so it
  // covers the whole 640 x 400 page and nothing else; the other pages stay
  // blank.
  Start(m_Symbols + "set v1, -1\n poly RECT, 160, 100, v1\n show 1\n end", 640, 400);
  Frame();
  EXPECT_TRUE(SamePage(Golden(640, 400, 5, {}), m_Host->m_FramePixels, 640));
  for (int other : {0, 2, 3}) EXPECT_TRUE(SamePage(Golden(640, 400, 0, {}), Video().m_Page[other], 640)) << other;
}

struct SBoundCase {
  const char* m_Name;
  const char* m_Loop;  // one drawing instruction, run until the task is ended
  int m_Width, m_Height;
};

void PrintTo(const SBoundCase& c, std::ostream* os) { *os << c.m_Name; }

class CDrawBoundTest : public CVideoFixture, public ::testing::WithParamInterface<SBoundCase> {};

TEST_P(CDrawBoundTest, RunawayDrawingStopsAtTheFrameBound) {
  const SBoundCase& c = GetParam();
  g_Host.m_Files["Font_Original.bmp"] = NativeFont();
  g_Host.m_Texts[300] = "AAAAAAAA";
  testing::internal::CaptureStdout();
  Start(m_Symbols + "set v1, -1\nloop: " + c.m_Loop + "\n jmp loop", c.m_Width, c.m_Height);
  Frame();
  std::string out = testing::internal::GetCapturedStdout();
  // The loop would draw 500000 times what it draws once; the frame stops at
  // its bound of 64 pages of work (at most one background load past it),
  // with one warning.
  const unsigned long long page = (unsigned long long)c.m_Width * c.m_Height;
  EXPECT_LE(Video().m_FilledBytes, 65 * page);
  EXPECT_EQ(CountOf(out, "drawing of one frame past its bound; refused (task 0, part 16000)"), 1) << out;
  EXPECT_EQ(CountOf(out, "task ran more than 1000000 instructions"), 1) << out;
  const long long bound = Video().FrameWorkBound();
  EXPECT_EQ(bound, 64 * (long long)page);
  EXPECT_LE(bound - Video().m_FrameWork, bound + 4 * (long long)page);
  // The next frame draws again, up to its own bound.
  Vm().m_Pc[0] = 0;
  Frame();
  EXPECT_LE(Video().m_FrameWork, 0);
}

const SBoundCase k_BoundCases[] = {
    {"PageFill", "fill 1, 3", 320, 200},
    {"PageCopy", "copy 2, 1", 320, 200},
    {"ScrolledCopy", "copy 0x82, 1", 320, 200},
    {"Polygon", "poly TALL, 100, 50", 320, 200},
    {"PolygonScaled", "poly TALL, 100, 50", 640, 400},
    {"HugePolygonScaled", "poly TALL, 100, =-32768, v1", 640, 400},
    {"Text", "text 300, 3, 20, 9", 320, 200},
    {"BackgroundLoad", "load 67", 320, 200},
    {"ForkingGroup", "poly FORK, 100, 50", 320, 200},
};

INSTANTIATE_TEST_SUITE_P(Loops, CDrawBoundTest, ::testing::ValuesIn(k_BoundCases),
                         [](const auto& info) { return std::string(info.param.m_Name); });

std::string ScaledFont() {
  // 16 x 16 cells of 8 x 8; 'A' (row 4, column 1) and 0xE9 (row 14, column 9)
  // each have one pixel at (1, 2).
  std::vector<BYTE> font(128 * 128, 0);
  font[(32 + 2) * 128 + 8 + 1] = 1;
  font[(112 + 2) * 128 + 72 + 1] = 1;
  return Bmp(128, 128, font);
}

TEST_F(CVideoTest, NativeTextWithNewLine) {
  g_Host.m_Files["Font_Original.bmp"] = NativeFont();
  g_Host.m_Texts[300] = "AA\nA";
  const BYTE* page = Draw("text 300, 3, 20, 9");
  // Column 3 starts at pixel 16; each character 8 further; the new line 8 lower.
  EXPECT_TRUE(
      SamePage(Golden(320, 200, 0, {{17, 22, 17, 22, 9}, {25, 22, 25, 22, 9}, {17, 30, 17, 30, 9}}), page, 320));
}

TEST_F(CVideoTest, ScaledTextIndexesGlyphsAsUnsignedBytes) {
  g_Host.m_Files["Font.bmp"] = ScaledFont();
  g_Host.m_Texts[300] = "A\xE9";
  const BYTE* page = Draw("text 300, 3, 20, 9", 640, 400);
  // 16 x 16 output cells at (2 * (8c - 8), 40); glyph pixel (1, 2) covers 2 x 2.
  EXPECT_TRUE(SamePage(Golden(640, 400, 0, {{34, 44, 35, 45, 9}, {50, 44, 51, 45, 9}}), page, 640));
}

TEST_F(CVideoTest, TextIsClippedToThePage) {
  std::vector<BYTE> full(128 * 128, 1);
  g_Host.m_Files["Font.bmp"] = Bmp(128, 128, full);
  g_Host.m_Texts[300] = "AB";
  g_Host.m_Texts[301] = "A";
  // Column 0 starts 16 pixels left of the page; column 40 + 1 at its right edge;
  // line 196 runs past the bottom.
  const BYTE* page = Draw("text 300, 0, 0, 9\n text 301, 40, 196, 9\n text 301, 41, 0, 9", 640, 400);
  EXPECT_TRUE(SamePage(Golden(640, 400, 0, {{0, 0, 15, 15, 9}, {624, 392, 639, 399, 9}}), page, 640));
}

TEST_F(CVideoTest, NativeGlyphBeyondTheFontRowsIsRefused) {
  std::vector<BYTE> full(256 * 24, 1);
  g_Host.m_Files["Font_Original.bmp"] = Bmp(256, 24, full);
  g_Host.m_Texts[300] = "\x10";
  g_Host.m_Texts[301] = "A";
  testing::internal::CaptureStdout();
  const BYTE* page = Draw("text 300, 3, 20, 9\n text 301, 1, 196, 9");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("beyond the font's rows"), std::string::npos) << out;
  // 'A' at column 1 starts at pixel 0 and runs past the bottom.
  EXPECT_TRUE(SamePage(Golden(320, 200, 0, {{0, 196, 7, 199, 9}}), page, 320));
}

TEST_F(CVideoTest, FontRowsOfZeroDrawNothing) {
  g_Host.m_Files["Font_Original.bmp"] = NativeFont();
  g_Host.m_Texts[300] = "A";
  testing::internal::CaptureStdout();
  Start("text 300, 3, 20, 9\n show 1\n end");
  Video().m_FontRows = 0;
  Frame();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(SamePage(Golden(320, 200, 0, {}), m_Host->m_FramePixels, 320));
  EXPECT_NE(out.find("font rows"), std::string::npos) << out;
}

TEST_F(CVideoTest, BitmapsAreReadAgainOnRequest) {
  Start("end");
  EXPECT_EQ(Video().m_Font.m_Width, 1);
  g_Host.m_Files["Font.bmp"] = ScaledFont();
  g_Host.m_Files["Heads.bmp"] = Bmp(16, 8, std::vector<BYTE>(128, 3));
  Video().LoadBitmaps();
  EXPECT_EQ(Video().m_Font.m_Width, 128);
  EXPECT_EQ(Video().m_Heads.m_Width, 16);
  EXPECT_EQ(Video().m_Heads.m_Height, 8);
  EXPECT_EQ(Video().m_FontOriginal.m_Width, 1);
}

TEST_F(CVideoTest, MissingFontsDrawNothing) {
  g_Host.m_Texts[300] = "AB";
  EXPECT_TRUE(SamePage(Golden(320, 200, 0, {}), Draw("text 300, 3, 20, 9"), 320));
  EXPECT_EQ(Video().m_Font.m_Width, 1);
  EXPECT_EQ(Video().m_Heads.m_Height, 1);
}

struct SScrollCase {
  const char* m_Name;
  int m_Width, m_Height;
  int m_Scroll;
  int m_Source, m_Destination;
  int m_FirstCopied;  // destination row that gets source row 0, or the source row that reaches row 0
  bool m_Copies;
};

class CScrollTest : public CVmFixture, public ::testing::WithParamInterface<SScrollCase> {};

TEST_P(CScrollTest, CopiesTheRowsAsScrolled) {
  const SScrollCase& c = GetParam();
  Start("set v0xF9, " + std::to_string(c.m_Scroll) + "\n end", c.m_Width, c.m_Height);
  Frame();
  CGameVideo& video = Video();
  BYTE* source = video.GetPage(c.m_Source & 3);
  BYTE* destination = video.GetPage(c.m_Destination);
  for (int y = 0; y < c.m_Height; ++y) memset(source + (size_t)y * c.m_Width, y & 0xFF, c.m_Width);
  memset(destination, 0xEE, (size_t)c.m_Width * c.m_Height);
  video.CopyPage(c.m_Source, c.m_Destination);
  int rows = c.m_Copies ? (int)(c.m_Scroll * video.m_ScaleY) : 0;
  for (int y = 0; y < c.m_Height; ++y) {
    int expected = 0xEE;
    if (c.m_Copies && rows < 0 && y < c.m_Height + rows) expected = (y - rows) & 0xFF;
    if (c.m_Copies && rows >= 0 && y >= rows) expected = (y - rows) & 0xFF;
    ASSERT_EQ(destination[(size_t)y * c.m_Width], expected) << "row " << y;
    ASSERT_EQ(destination[(size_t)y * c.m_Width + c.m_Width - 1], expected) << "row " << y;
  }
}

const SScrollCase k_ScrollCases[] = {
    // Page 1 from row 20 to page 2's top, 380 rows.
    {"UpAt640x400", 640, 400, -10, 0x81, 2, 20, true},
    {"DownAt320x200", 320, 200, 10, 0x81, 2, 10, true},
    {"NoScroll", 320, 200, 0, 0x83, 0, 0, true},
    {"Beyond199CopiesNothing", 640, 400, 200, 0x81, 2, 0, false},
    {"BelowMinus199CopiesNothing", 320, 200, -200, 0x81, 2, 0, false},
    {"OntoItselfCopiesNothing", 320, 200, 5, 0x82, 2, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Pages, CScrollTest, ::testing::ValuesIn(k_ScrollCases),
                         [](const auto& info) { return std::string(info.param.m_Name); });

TEST_F(CVideoTest, PageIndicesAndDisplayUpdates) {
  Start("end");
  CGameVideo& v = Video();
  EXPECT_EQ(v.GetPage(2), v.m_Page[2]);
  EXPECT_EQ(v.GetPage(4), v.m_Page[0]);
  EXPECT_EQ(v.GetPage(0x7F), v.m_Page[0]);
  EXPECT_EQ(v.GetPage(0xFF), v.m_Page[1]);
  EXPECT_EQ(v.GetPage(0xFE), v.m_Page[0]);
  v.UpdateDisplay(0xFF);
  EXPECT_EQ(m_Host->m_FramePixels, v.m_Page[1]);
  EXPECT_EQ(v.m_WorkPage, v.m_Page[0]);
  v.UpdateDisplay(0xFF);
  EXPECT_EQ(m_Host->m_FramePixels, v.m_Page[0]);
  // 0xFE keeps the page but applies a requested palette.
  v.m_PaletteData[3 * 32] = 0x0F;
  v.m_PaletteData[3 * 32 + 1] = 0xFF;
  v.m_RequestedPalette = 3;
  v.UpdateDisplay(0xFE);
  EXPECT_EQ(m_Host->m_FramePixels, v.m_Page[0]);
  EXPECT_EQ(v.m_LivePalette[0], 0xF0F0F0u);
  EXPECT_EQ(v.m_RequestedPalette, -1);
  // Without bit 7, sources 4 to 0x7F name page 0.
  memset(v.m_Page[0], 1, 64000);
  v.CopyPage(0x40, 2);
  EXPECT_EQ(v.m_Page[2][63999], 1);
}

TEST_F(CVideoTest, PaletteColoursAndTheirHighCopies) {
  std::string palettes(2048, '\0');
  const unsigned char colours[] = {0x0F, 0xFF, 0x0A, 0x53};
  memcpy(&palettes[5 * 32], colours, 2);              // colour 0 = 0xFFF
  memcpy(&palettes[5 * 32 + 2 * 9], colours + 2, 2);  // colour 9 = 0xA53
  g_Host.m_Files["FILE020.DAT"] = palettes;
  Start("palette 5\n show 1\n end");
  Frame();
  const DWORD* live = m_Host->m_FramePalette;
  EXPECT_EQ(live[0], 0xF0F0F0u);
  EXPECT_EQ(live[9], 0xA05030u);
  EXPECT_EQ(live[129], 0xA05030u);
  EXPECT_EQ(live[137], 0xA05030u);
  EXPECT_EQ(live[1], 0u);
}

TEST_F(CVideoTest, FadeInReachesFullBrightnessAtTheNinthUpdate) {
  Start("end");
  Frame();
  CGameVideo& v = Video();
  v.m_FadeState = 1;
  v.m_FadeLevel = 0;
  v.m_FadeBase[0] = 0x804020;
  v.m_FadeBase[112] = 0x00FF10;
  for (int update = 1; update <= 9; ++update) {
    v.UpdateDisplay(0xFE);
    int level = 4 * (update - 1);
    DWORD expected =
        (DWORD)(0x80 * level * 8 / 256) << 16 | (DWORD)(0x40 * level * 8 / 256) << 8 | (DWORD)(0x20 * level * 8 / 256);
    EXPECT_EQ(v.m_LivePalette[16], expected) << "update " << update;
    EXPECT_EQ(v.m_LivePalette[144], ((DWORD)(0xFF * level * 8 / 256) << 8) | (DWORD)(0x10 * level * 8 / 256));
  }
  EXPECT_EQ(v.m_LivePalette[16], 0x804020u);
  EXPECT_EQ(v.m_FadeState, 0);
  v.m_LivePalette[16] = 1;
  v.UpdateDisplay(0xFE);
  EXPECT_EQ(v.m_LivePalette[16], 1u);
}

TEST_F(CVideoTest, ResizeKeepsTheAspect) {
  struct SCase {
    int m_W, m_H, m_PageW, m_PageH;
    float m_ScaleX, m_ScaleY;
    int m_Native;
  };
  const SCase cases[] = {{320, 200, 320, 200, 1.0f, 1.0f, 1},
                         {640, 480, 640, 400, 2.0f, 2.0f, 0},
                         {800, 480, 800, 480, 2.5f, 2.4f, 0},
                         {640, 400, 640, 400, 2.0f, 2.0f, 0}};
  for (const SCase& c : cases) {
    Start("end", c.m_W, c.m_H);
    EXPECT_EQ(Video().m_Width, c.m_PageW);
    EXPECT_EQ(Video().m_Height, c.m_PageH);
    EXPECT_FLOAT_EQ(Video().m_ScaleX, c.m_ScaleX);
    EXPECT_FLOAT_EQ(Video().m_ScaleY, c.m_ScaleY);
    EXPECT_EQ(Video().m_Native, c.m_Native);
  }
}

TEST_F(CVideoTest, BandOffsetMapsIntoTheBackgroundBands) {
  Start("end");
  // A 5 x 1 file (rows padded to 8 bytes).
  const BYTE file[8] = {0, 111, 112, 223, 224, 0, 0, 0};
  BYTE out[5] = {};
  Video().ConvertBitmap(out, 5, 1, file, 5, 1, 256, 16);
  EXPECT_EQ(std::vector<BYTE>(out, out + 5), (std::vector<BYTE>{16, 127, 144, 255, 16}));
}

TEST_F(CVideoTest, ConvertBitmapScalesByTheSourceSteps) {
  Start("end");
  // 4 x 2 file, bottom row first: top row 1 2 3 4, bottom row 5 6 7 8.
  const BYTE file[8] = {5, 6, 7, 8, 1, 2, 3, 4};
  std::vector<BYTE> out(8 * 4, 0);
  Video().ConvertBitmap(out.data(), 8, 4, file, 4, 2, 256, 0);
  // Columns 0 0 1 1 2 2 3 3 of rows 0 0 1 1.
  EXPECT_EQ(out, (std::vector<BYTE>{1, 1, 2, 2, 3, 3, 4, 4, 1, 1, 2, 2, 3, 3, 4, 4,
                                    5, 5, 6, 6, 7, 7, 8, 8, 5, 5, 6, 6, 7, 7, 8, 8}));
  // Doubling 320 columns runs the source position past 320 before the last
  // column, which keeps what it had.
  std::vector<BYTE> wide(320, 9), row(640, 0xEE);
  Video().ConvertBitmap(row.data(), 640, 1, wide.data(), 320, 1, 256, 0);
  EXPECT_EQ(row[638], 9);
  EXPECT_EQ(row[639], 0xEE);
}

TEST_F(CVideoTest, BmpWithCountZeroHas256ColoursAndPixelsAt1078) {
  std::vector<std::uint32_t> palette(256, 0);
  palette[255] = 0x123456;
  std::string file = Bmp(2, 2, {1, 2, 3, 4}, palette, 0);
  ASSERT_EQ(file.size(), 1078u + 8);
  g_Host.m_Files["file500.bmp"] = file;
  g_Host.m_Files["p500.bmp"] = file;
  Start("end");
  int w = 0, h = 0;
  BYTE* pixels = Video().LoadBitmapFile(500, nullptr, &w, &h);
  ASSERT_EQ(w, 2);
  ASSERT_EQ(h, 2);
  EXPECT_EQ(std::vector<BYTE>(pixels, pixels + 4), (std::vector<BYTE>{1, 2, 3, 4}));
  delete[] pixels;
  DWORD read[256] = {};
  EXPECT_TRUE(Video().ReadBmpPalette("p500.bmp", read));
  EXPECT_EQ(read[255], 0x123456u);
}

TEST_F(CVideoTest, DamagedBmpsAreRefused) {
  std::string good = Bmp(4, 4, std::vector<BYTE>(16, 7), {}, 16);
  std::string wide = good;
  wide[18] = 100;  // width 100 needs more pixels than the file holds
  std::string negative = good;
  negative[25] = (char)0x80;  // height below 0
  const std::string cases[] = {good.substr(0, good.size() - 1), good.substr(0, 53), wide, negative};
  for (const std::string& file : cases) {
    g_Host.Reset();
    g_Host.m_Files["file067.bmp"] = file;
    testing::internal::CaptureStdout();
    Start("fill 0, 3\n load 67\n show 0\n end");
    Frame();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: damaged bitmap 'file067.bmp'"), std::string::npos) << out;
    EXPECT_TRUE(SamePage(Golden(320, 200, 3, {}), m_Host->m_FramePixels, 320));
  }
}

TEST_F(CVideoTest, BackgroundsLoadAtThePageSize) {
  // 2 x 2 picture stretched to 320 x 200 into page 0; 71 is not a background.
  g_Host.m_Files["file067.bmp"] = Bmp(2, 2, {1, 2, 3, 4}, {}, 16);
  g_Host.m_Files["file071.bmp"] = Bmp(2, 2, {9, 9, 9, 9}, {}, 16);
  Start("load 71\n show 0\n yield\n load 67\n show 0\n end");
  Frame();
  EXPECT_TRUE(SamePage(Golden(320, 200, 0, {}), m_Host->m_FramePixels, 320));
  Frame();
  // Rows 0-99 from the top row, 100-199 the bottom row: trunc(i x 1.999 / 199).
  // Columns step by 1.999 / 319 + 0.0001 = 0.0063665: column 158 is the first
  // past 1, and the position passes 2 at column 315, so 315-319 keep their 0.
  EXPECT_TRUE(SamePage(
      Golden(320, 200, 0, {{0, 0, 157, 99, 1}, {158, 0, 314, 99, 2}, {0, 100, 157, 199, 3}, {158, 100, 314, 199, 4}}),
      m_Host->m_FramePixels, 320));
}

TEST_F(CVideoTest, DeluxeBackgroundBringsItsPalettes) {
  std::vector<std::uint32_t> e(224), t(104);
  for (int i = 0; i < 224; ++i) e[i] = 0x010000u * (i + 1);
  for (int i = 0; i < 104; ++i) t[i] = 0x000100u * (i + 1);
  g_Host.m_Files["e3000.bmp"] = Bmp(2, 1, {5, 120}, e, 224);
  g_Host.m_Files["t3000.bmp"] = Bmp(1, 1, {0}, t, 104);
  Start("load 3000\n show 1\n end");
  Vm().m_UseDeluxe = 1;
  Frame();
  const DWORD* live = m_Host->m_FramePalette;
  EXPECT_EQ(live[16], 0x010000u);
  EXPECT_EQ(live[127], 0x010000u * 112);
  EXPECT_EQ(live[144], 0x000100u);
  EXPECT_EQ(live[247], 0x000100u * 104);
  EXPECT_EQ(Video().m_TLoaded, 1);
  EXPECT_EQ(Video().m_PLoaded, 0);
  // Pixel 5 lands in the low band (21), 120 in the high one (120 + 32 = 152).
  EXPECT_EQ(m_Host->m_FramePixels[0], 21);
  EXPECT_EQ(m_Host->m_FramePixels[314], 152);
}

TEST_F(CVideoTest, DeluxeIdsNeedTheSetting) {
  g_Host.m_Files["e3000.bmp"] = Bmp(1, 1, {5}, {}, 16);
  Start("load 3000\n show 1\n end");
  Frame();
  EXPECT_EQ(std::count(g_Host.m_Loaded.begin(), g_Host.m_Loaded.end(), "e3000.bmp"), 0);
}

}  // namespace

namespace {

std::string OneColourBmp(std::uint32_t colour) { return Bmp(1, 1, {0}, {colour}, 1); }

TEST_F(CVideoTest, IntroductionPalettesAlternate) {
  g_Host.m_Files["e3001.bmp"] = OneColourBmp(0x111111);
  g_Host.m_Files["p02.bmp"] = OneColourBmp(0x222222);
  g_Host.m_Files["t3001.bmp"] = OneColourBmp(0x333333);
  g_Host.m_Files["e3008.bmp"] = OneColourBmp(0x444444);
  g_Host.m_Files["t3009.bmp"] = OneColourBmp(0x555555);
  Start(
      "palette 2\n show 1\n yield\n show 1\n yield\n palette 2\n show 1\n yield\n"
      "palette 21\n show 1\n yield\n palette 25\n show 1\n yield\n load 67\n palette 2\n show 1\n end",
      320, 200, 16001);
  const DWORD* live = nullptr;
  struct SStep {
    DWORD m_Low, m_High;
  };
  const SStep steps[] = {
      {0x111111, 0},         // palette 2: alternation starts, e3001 shown
      {0x111111, 0},         // no palette asked: nothing changes
      {0x222222, 0},         // palette 2 again: p02
      {0x444444, 0x555555},  // palette 21: its two pictures, alternation off
      {0x111111, 0x333333},  // palette 25: t3001 above, alternation on again
      {0x111111, 0x333333},  // a background ends the alternation; 2 starts it anew
  };
  for (const SStep& step : steps) {
    Frame();
    live = m_Host->m_FramePalette;
    EXPECT_EQ(live[16], step.m_Low) << &step - steps;
    EXPECT_EQ(live[144], step.m_High) << &step - steps;
  }
}

TEST_F(CVideoTest, FadeOutOfPart16002TakesNineUpdates) {
  g_Host.m_Files["e3000.bmp"] = OneColourBmp(0x804020);
  Start(
      "load 3000\n set v0x67, 5\n palette 17\n show 1\n set v0x67, 0\n yield\n"
      "loop: show 1\n yield\n jmp loop",
      320, 200, 16002);
  Vm().m_UseDeluxe = 1;
  Frame();
  EXPECT_EQ(m_Host->m_FramePalette[16], 0x804020u);  // level 32
  Frame();
  EXPECT_EQ(m_Host->m_FramePalette[16], 0x70381Cu);  // level 28: 0x80 x 224 / 256 = 0x70 ...
  Frame(7);
  EXPECT_EQ(m_Host->m_FramePalette[16], 0u);  // level 0 at the ninth update
  EXPECT_EQ(Video().m_FadeState, 0);
}

TEST_F(CVideoTest, AlternatePictureOfPart16003) {
  g_Host.m_Files["e3000.bmp"] = OneColourBmp(0x010101);
  g_Host.m_Files["p3000.bmp"] = OneColourBmp(0x020202);
  Start("load 3000\n set v0x67, 1\n palette 14\n show 1\n yield\n palette 15\n show 1\n end", 320, 200, 16003);
  Vm().m_UseDeluxe = 1;
  Frame();
  EXPECT_EQ(m_Host->m_FramePalette[16], 0x010101u);
  Frame();
  EXPECT_EQ(m_Host->m_FramePalette[16], 0x020202u);
}

TEST_F(CVideoTest, PartSwitchEndsFadeAndAlternation) {
  Start("load 16003\n end");
  Frame();
  Video().m_FadeState = 1;
  Video().m_Alternation = 2;
  Frame();
  EXPECT_EQ(Vm().m_CurrentPart, 16003);
  EXPECT_EQ(Video().m_FadeState, 0);
  EXPECT_EQ(Video().m_Alternation, 0);
}

}  // namespace
