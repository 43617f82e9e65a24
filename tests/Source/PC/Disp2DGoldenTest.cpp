// What 2D drawing puts into the device's back buffer: pixels worked out by
// hand where the rules give them exactly (the fill rule, the blend), and
// golden pictures of rectangles, lines and text in a font whose glyph page
// the test paints itself. A picture that differs from its golden is left in
// the build's test-output folder for a look.
#include "Dispx8.h"

#include <d3d8testhooks.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BmpPixel.h"
#include "ImageX8.h"
#include "TestDir.h"

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const char* const k_Golden = ORVALE_SOURCE_DIR "/tests/Source/PC/golden";
const char* const k_ShotFolder = ORVALE_BINARY_DIR "/test-output";
const D3DCOLOR k_Clear = 0xFF000040;

class CDisp2DGoldenTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    m_Display = new CDispX8(0);
  }
  void TearDown() override {
    delete m_Font;
    delete m_Display;
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }
  // A full screen of that size, lockable, cleared; the scene begun.
  void Create(UINT width, UINT height) {
    SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
    hooks.m_NumModes = 1;
    hooks.m_Modes[0] = {width, height, 60, D3DFMT_X8R8G8B8};
    CaptureStdout();
    const int status = m_Display->CreateDevice(static_cast<int>(width), static_cast<int>(height), 32,
                                               DISP_ONE_BACKBUFFER | DISP_LOCKABLE, 0, 0, -1);
    GetCapturedStdout();
    ASSERT_EQ(status, DISPSTATUS_OK);
    m_Display->Clear(D3DCLEAR_TARGET, k_Clear, 1.0f, nullptr);
    m_Display->m_Device->BeginScene();
  }
  // The back buffer as a BMP, the scene ended.
  std::string Picture() {
    m_Display->m_Device->EndScene();
    EXPECT_EQ(m_Display->SaveScreenshot("picture", 0), 1);
    m_Display->m_Device->BeginScene();
    return ReadFile("picture.Bmp");
  }
  void ExpectGolden(const std::string& name) {
    const std::string picture = Picture();
    const std::string golden = ReadFile(std::string(k_Golden) + "/" + name + ".Bmp");
    if (picture != golden) {
      fs::create_directories(k_ShotFolder);
      fs::copy_file(m_WorkDir + "/picture.Bmp", std::string(k_ShotFolder) + "/" + name + ".Bmp",
                    fs::copy_options::overwrite_existing);
    }
    EXPECT_FALSE(golden.empty()) << "no golden " << name;
    EXPECT_TRUE(picture == golden) << "the picture differs from tests/Source/PC/golden/" << name << ".Bmp; see "
                                   << k_ShotFolder;
  }
  // A 512 x 512 glyph page (32-pixel cells) painted by `paint` (x, y within
  // the page) -> A8R8G8B8, then scanned for the glyphs' widths.
  void MakeFont(D3DCOLOR text, D3DCOLOR background, const std::function<D3DCOLOR(int, int)>& paint) {
    m_Font = new CKelFont2D(m_Display, nullptr, text, background);
    IDirect3DTexture8* page = nullptr;
    ASSERT_EQ(m_Display->m_Device->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &page), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(page->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x)
        static_cast<D3DCOLOR*>(locked.pBits)[y * (locked.Pitch / 4) + x] = paint(x, y);
    page->UnlockRect(0);
    m_Font->m_Texture = page;
    m_Font->m_Width = m_Font->m_Height = 512.0f;
    m_Font->m_Format = D3DFMT_A8R8G8B8;
    m_Font->m_BytesPerPixel = 4;
    m_Font->BuildGlyphTable(m_Font);
    m_Display->m_CurrentFont = m_Font;
  }

  CDispX8* m_Display = nullptr;
  CKelFont2D* m_Font = nullptr;
};

// Glyph cells of the page: 'A' a solid block with a hole, 'B' a bar of half
// alpha, 'C' a diagonal; everything else empty.
D3DCOLOR Glyphs(int x, int y) {
  const int glyph = (y / 32) * 16 + x / 32, cx = x % 32, cy = y % 32;
  switch (glyph) {
    case 'A':
      return cx >= 8 && cx < 24 && cy >= 4 && cy < 28 && !(cx >= 12 && cx < 20 && cy >= 12 && cy < 20) ? 0xFFFFFFFF : 0;
    case 'B': return cx >= 4 && cx < 12 && cy >= 2 && cy < 30 ? 0x80FFFFFF : 0;
    case 'C': return cx >= 2 && cx < 30 && (cx - cy <= 2 && cy - cx <= 2) ? 0xFFFFFFFF : 0;
    default: return 0;
  }
}

TEST_F(CDisp2DGoldenTest, ARectangleCoversTheTopLeftOfItsEdges) {
  // 1280 x 960 doubles the 640 x 480 units: (10, 10)-(20, 20) is (20, 20)-(40,
  // 40) in pixels, whose centres from 20 to 39 lie inside or on a top or
  // left edge.
  Create(1280, 960);
  const float rect[4] = {10, 10, 20, 20};
  ASSERT_EQ(m_Display->DrawRect2D(rect, 1, 0xFFFFFFFF), D3D_OK);
  const std::string picture = Picture();
  struct SProbe {
    int m_X, m_Y;
    bool m_Covered;
  };
  const SProbe probes[] = {{20, 20, true},  {39, 20, true},  {20, 39, true},  {39, 39, true}, {30, 30, true},
                           {19, 20, false}, {40, 20, false}, {20, 19, false}, {20, 40, false}, {40, 40, false}};
  for (const SProbe& p : probes)
    EXPECT_EQ(BmpPixel(picture, p.m_X, p.m_Y), p.m_Covered ? 0xFFFFFFu : k_Clear & 0xFFFFFF) << p.m_X << ", " << p.m_Y;
  int covered = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) covered += BmpPixel(picture, x, y) == 0xFFFFFFu;
  EXPECT_EQ(covered, 20 * 20);
}

TEST_F(CDisp2DGoldenTest, TranslucentColoursBlendByTheirAlpha) {
  Create(320, 240);
  // Red of alpha 0x80 over the clear colour (0, 0, 0x40): red 255 x 128/255
  // = 128, blue 0x40 x 127/255 = 31.9.
  const float rect[4] = {0, 0, 640, 480};
  ASSERT_EQ(m_Display->DrawRect2D(rect, 1, 0x80FF0000), D3D_OK);
  const std::uint32_t blended = BmpPixel(Picture(), 100, 100);
  EXPECT_NEAR(static_cast<int>(blended >> 16), 128, 1);
  EXPECT_EQ((blended >> 8) & 0xFF, 0u);
  EXPECT_NEAR(static_cast<int>(blended & 0xFF), 32, 1);
}

TEST_F(CDisp2DGoldenTest, RectanglesLinesAndTextMatchTheirGoldenPictures) {
  struct SCase {
    const char* m_Name;
    std::function<void(CDispX8&)> m_Draw;
  };
  const SCase cases[] = {
      {"disp2d_rect_filled",
       [](CDispX8& d) {
         const float a[4] = {20, 20, 200, 120}, b[4] = {150.5f, 90.25f, 400.75f, 300.5f}, c[4] = {600, 400, 660, 500};
         d.DrawRect2D(a, 1, 0xFF20C040);
         d.DrawRect2D(b, 1, 0xFFFFFFFF);
         d.DrawRect2D(c, 1, 0xFFE0E000);  // past the screen's corner
       }},
      {"disp2d_rect_outlined",
       [](CDispX8& d) {
         const float a[4] = {20, 20, 200, 120}, b[4] = {150.5f, 90.25f, 400.75f, 300.5f}, c[4] = {300, 200, 302, 202};
         d.DrawRect2D(a, 0, 0xFF20C040);
         d.DrawRect2D(b, 0, 0xFFFFFFFF);
         d.DrawRect2D(c, 0, 0xFFFF8000);
       }},
      {"disp2d_rect_blended",
       [](CDispX8& d) {
         const float a[4] = {40, 40, 400, 300}, b[4] = {200, 150, 600, 440}, c[4] = {100, 250, 500, 350};
         d.DrawRect2D(a, 1, 0xFFFFFFFF);
         d.DrawRect2D(b, 1, 0x80FF0000);
         d.DrawRect2D(c, 1, 0x4000FF00);
         d.DrawRect2D(a, 0, 0x80000000);
       }},
      {"disp2d_lines",
       [](CDispX8& d) {
         d.BeginDraw2D();
         d.DrawLine2D(10, 10, 630, 10, 0xFFFFFFFF);    // along a row
         d.DrawLine2D(10, 20, 10, 470, 0xFFFF0000);    // along a column
         d.DrawLine2D(20, 20, 470, 470, 0xFF00FF00);   // diagonal
         d.DrawLine2D(20, 470, 630, 30, 0xFF8080FF);   // shallow, upwards
         d.DrawLine2D(300, 40, 340, 460, 0xFFFFFF00);  // steep
         d.DrawLine2D(100, 300, 100.4f, 300, 0xFFFFFFFF);  // shorter than a pixel
         d.DrawLine2D(500, 200, 600, 260, 0x80FFFFFF);  // translucent: a line alone never blends
         d.EndDraw2D();
       }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Create(320, 240);
    c.m_Draw(*m_Display);
    ExpectGolden(c.m_Name);
  }
}

TEST_F(CDisp2DGoldenTest, TextInABitmapFontMatchesItsGoldenPicture) {
  Create(320, 240);
  MakeFont(0xFFFF4020, 0, Glyphs);
  // 'A' keeps columns 8 to 23 of its cell: half a cell wide.
  EXPECT_FLOAT_EQ(m_Font->m_Glyphs['A'].m_Width, 8.0f);
  CDispX8& d = *m_Display;
  d.m_TextX = 20;
  d.m_TextY = 20;
  d.PrintText("ABC\tA\nCBA %d", 7);
  m_Font->m_TextColor = 0xFF40FF40;
  m_Font->m_Background = 0x80FFFFFF;
  d.m_TextX = 300;
  d.m_TextY = 200;
  d.PrintText("AC\nBA");
  m_Font->m_Background = 0;
  m_Font->m_TextColor = 0x80FFFFFF;
  d.m_TextX = 40;
  d.m_TextY = 380;
  d.PrintText("%s", std::string(40, 'A').c_str());  // wraps at the text area's right edge
  ExpectGolden("disp2d_text");
}

}  // namespace
