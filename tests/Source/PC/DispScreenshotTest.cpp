// Screenshots: the free-name search, the BMP layout, and colours equal to what
// Present shows, whether the back buffer is read directly, copied or read
// from the front buffer.
#include "Dispx8.h"

#include <d3d8testhooks.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BmpPixel.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Leaves out DISP_LOCKABLE, so a shot goes through the front buffer unless a test adds that flag
// to have the back buffer read directly.
const int FULLSCREEN = DISP_ONE_BACKBUFFER | DISP_AUTO_DEPTH;

std::uint32_t Le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // Bytes are taken from the highest down. The cast to unsigned char stops a byte above 127 from
  // being sign-extended into the higher bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

class CDispScreenshotTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    // The name search starts from this global counter, so it is cleared on both sides of a test to
    // keep one test's shots from shifting the next one's names.
    g_ScreenshotCounter = 0;
    m_Display = new CDispX8(0);
  }
  void TearDown() override {
    delete m_Display;
    PlatD3DResetTestHooks();
    g_ScreenshotCounter = 0;
    CTestDir::TearDown();
  }
  // A full screen of one mode of that size and format.
  void CreateFullscreen(std::vector<D3DDISPLAYMODE> modes, int flags) {
    // The first mode is the one the device is created with; any others are there for a later reset
    // to switch to.
    SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
    hooks.m_NumModes = static_cast<int>(modes.size());
    for (std::size_t i = 0; i < modes.size(); ++i) hooks.m_Modes[i] = modes[i];
    CaptureStdout();
    // Both 16-bit formats ask for a depth of 16, so which of them is used depends on the mode put
    // in the hooks.
    const int status = m_Display->CreateDevice(static_cast<int>(modes[0].Width), static_cast<int>(modes[0].Height),
                                               modes[0].Format == D3DFMT_X8R8G8B8 ? 32 : 16, flags, 0, 0, -1);
    GetCapturedStdout();
    ASSERT_EQ(status, DISPSTATUS_OK);
  }
  // Four bands of colour across the back buffer.
  void PaintBands(const std::vector<D3DCOLOR>& colors) {
    const float w = m_Display->m_Width, h = m_Display->m_Height;
    for (std::size_t i = 0; i < colors.size(); ++i) {
      // Left, top, right and bottom. Four colours on 32 rows give bands starting at rows 0, 8, 16
      // and 24.
      const float band[4] = {0.0f, h * i / colors.size(), w, h * (i + 1) / colors.size()};
      m_Display->Clear(D3DCLEAR_TARGET, colors[i], 1.0f, band);
    }
  }
  // The front buffer as Present shows it, 0xRRGGBB a pixel, top row first.
  std::vector<std::uint32_t> Shown() {
    IDirect3DSurface8* front = nullptr;
    const int w = static_cast<int>(m_Display->m_Width), h = static_cast<int>(m_Display->m_Height);
    std::vector<std::uint32_t> pixels;
    // The copy is 32-bit whatever the display's format, so the expected colours are already
    // widened as on screen. On a failure the list stays empty and the caller's comparison fails.
    if (FAILED(m_Display->m_Device->CreateImageSurface(w, h, D3DFMT_A8R8G8B8, &front))) return pixels;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(m_Display->m_Device->GetFrontBuffer(front)) &&
        SUCCEEDED(front->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          pixels.push_back(static_cast<const std::uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x] & 0xFFFFFF);
      front->UnlockRect();
    }
    front->Release();
    return pixels;
  }
  std::vector<std::uint32_t> BmpPixels(const std::string& bmp) {
    std::vector<std::uint32_t> pixels;
    const int w = static_cast<int>(m_Display->m_Width), h = static_cast<int>(m_Display->m_Height);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels.push_back(BmpPixel(bmp, x, y));
    return pixels;
  }

  CDispX8* m_Display = nullptr;
};

D3DDISPLAYMODE Mode(UINT w, UINT h, D3DFORMAT format) { return {w, h, 60, format}; }

TEST_F(CDispScreenshotTest, NamesTakeTheFirstFreeNumber) {
  CreateFullscreen({Mode(64, 48, D3DFMT_X8R8G8B8)}, FULLSCREEN | DISP_LOCKABLE);
  struct SCase {
    const char* m_What;
    const char* m_Prefix;
    int m_Digits;
    std::vector<std::string> m_Present;
    int m_Counter;
    const char* m_Saved;
    int m_CounterAfter;
  };
  // After a search the counter is left one below the number used: 4 after OV_005, -1 after OV_000.
  // Starting from 6 the shot takes 007 although 006 is free, while starting from 0 it takes 000.
  // Without digits there is no search, so the counter stays as it was and an existing file is
  // overwritten.
  const SCase cases[] = {
      {"000 to 004 present", "OV_", 3, {"OV_000", "OV_001", "OV_002", "OV_003", "OV_004"}, 0, "OV_005", 4},
      {"the zeros free", "OV_", 3, {"OV_001"}, 0, "OV_000", -1},
      {"the search starts at the counter", "OV_", 3, {"OV_000", "OV_001"}, 6, "OV_007", 6},
      {"no prefix", nullptr, 3, {}, 0, "ScrShot000", -1},
      {"no digits: always the one name", "Shot", 0, {"Shot"}, 3, "Shot", 3},
      {"the last digits of the number", "M", 1, {"M0", "M3", "M4"}, 2, "M5", 4},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_What);
    for (const std::string& name : c.m_Present) WriteFile(name + ".Bmp", "old");
    g_ScreenshotCounter = c.m_Counter;
    EXPECT_EQ(m_Display->SaveScreenshot(c.m_Prefix, c.m_Digits), 1);
    EXPECT_EQ(ReadFile(std::string(c.m_Saved) + ".Bmp").substr(0, 2), "BM");
    EXPECT_EQ(g_ScreenshotCounter, c.m_CounterAfter);
    for (const std::string& name : c.m_Present) {
      // With no digits the saved name is also one of those present, and its old content is rightly
      // gone.
      if (name == c.m_Saved) continue;
      EXPECT_EQ(ReadFile(name + ".Bmp"), "old") << name;
    }
    // Both the shot and the prepared files are removed, so that they don't occupy names in the
    // next case.
    std::remove((std::string(c.m_Saved) + ".Bmp").c_str());
    for (const std::string& name : c.m_Present) std::remove((name + ".Bmp").c_str());
  }
}

TEST_F(CDispScreenshotTest, WhenEveryNameExistsOneRoundEndsTheSearch) {
  CreateFullscreen({Mode(64, 48, D3DFMT_X8R8G8B8)}, FULLSCREEN | DISP_LOCKABLE);
  // Numbers would go on to 999999 opening the same hundred names: that name
  // (its last two digits, 99) is overwritten at once.
  for (int i = 0; i < 100; ++i) WriteFile("S" + std::string(1, char('0' + i / 10)) + char('0' + i % 10) + ".Bmp", "old");
  // Wherever the search starts it ends at number 999999, whose last two digits give S99, and the
  // counter again stays one below it.
  for (int counter : {0, 57, 999998}) {
    SCOPED_TRACE(counter);
    g_ScreenshotCounter = counter;
    EXPECT_EQ(m_Display->SaveScreenshot("S", 2), 1);
    EXPECT_EQ(ReadFile("S99.Bmp").substr(0, 2), "BM");
    EXPECT_EQ(ReadFile("S98.Bmp"), "old");
    EXPECT_EQ(g_ScreenshotCounter, 999998);
    WriteFile("S99.Bmp", "old");
  }
}

TEST_F(CDispScreenshotTest, RowsArePaddedToFourBytes) {
  CreateFullscreen({Mode(638, 20, D3DFMT_X8R8G8B8)}, FULLSCREEN | DISP_LOCKABLE);
  m_Display->Clear(D3DCLEAR_TARGET, 0xFF102030, 1.0f, nullptr);
  ASSERT_EQ(m_Display->SaveScreenshot("Wide", 0), 1);
  const std::string bmp = ReadFile("Wide.Bmp");
  const std::size_t rowSize = 1916;  // 638 x 3 = 1914, and 2 fill bytes
  ASSERT_EQ(bmp.size(), 54 + rowSize * 20);
  struct SField {
    std::size_t m_Offset;
    std::uint32_t m_Value;
  };
  // The pixels start at 54, after a 14-byte file header and a 40-byte info header, and the file is
  // 54 + 38320 = 38374 bytes long. The height is positive, which in a BMP means the bottom row is
  // stored first.
  const SField fields[] = {{2, 54 + 1916 * 20}, {6, 0},  {10, 54}, {14, 40},      {18, 638}, {22, 20},
                           {30, 0},             {34, 1916 * 20}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  for (const SField& f : fields) EXPECT_EQ(Le32(bmp, f.m_Offset), f.m_Value) << "offset " << f.m_Offset;
  // Two 16-bit fields are read at once: one plane in the low half, 24 bits a pixel in the high
  // half.
  EXPECT_EQ(Le32(bmp, 26) & 0xFFFF, 1u);
  EXPECT_EQ(Le32(bmp, 26) >> 16, 24u);
  for (int row = 0; row < 20; ++row) {
    // The offset just past the row's last pixel. The three bytes before it are blue, green and
    // red, so 0x102030 is stored as 30 20 10, and the two after it are the fill.
    const std::size_t end = 54 + rowSize * static_cast<std::size_t>(row) + 1914;
    EXPECT_EQ(bmp.substr(end - 3, 3), "\x30\x20\x10") << row;
    EXPECT_EQ(bmp.substr(end, 2), std::string(2, '\0')) << row;
  }
}

TEST_F(CDispScreenshotTest, SixteenBitShotsShowThePresentedColours) {
  // 0x123456 kept in 5, 6 and 5 bits is shown as 0x103452: each channel's
  // bits repeated into the low ones (red 00010 -> 00010000, green 001101 ->
  // 00110100, blue 01010 -> 01010010).
  const std::vector<D3DCOLOR> colors = {0xFF123456, 0xFFFFFFFF, 0xFF808080, 0xFF0000FF};
  struct SCase {
    D3DFORMAT m_Format;
    int m_Flags;
    std::uint32_t m_First;  // the first band as shown
  };
  // With only five bits green 0x34 is kept as 00110 and shown as 00110001, or 0x31, so the
  // X1R5G5B5 case expects 0x103152.
  const SCase cases[] = {
      {D3DFMT_R5G6B5, FULLSCREEN | DISP_LOCKABLE, 0x103452},  // the back buffer itself
      {D3DFMT_R5G6B5, FULLSCREEN, 0x103452},                  // through the front buffer
      {D3DFMT_X1R5G5B5, FULLSCREEN | DISP_LOCKABLE, 0x103152},
      {D3DFMT_X8R8G8B8, FULLSCREEN | DISP_LOCKABLE, 0x123456},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m_Format << " " << c.m_Flags);
    CreateFullscreen({Mode(40, 32, c.m_Format)}, c.m_Flags);
    PaintBands(colors);
    ASSERT_EQ(m_Display->SaveScreenshot("Shot", 0), 1);
    const std::string bmp = ReadFile("Shot.Bmp");
    // Rows 2 and 10 lie inside the first and second bands, which are eight rows high.
    EXPECT_EQ(BmpPixel(bmp, 3, 2), c.m_First);
    EXPECT_EQ(BmpPixel(bmp, 3, 10), 0xFFFFFFu);
    // Beyond the two probes, each pixel must equal what Present shows.
    EXPECT_EQ(BmpPixels(bmp), Shown());
  }
}

TEST_F(CDispScreenshotTest, TheLockSurfaceFollowsTheBackBuffer) {
  // Without a lockable back buffer the shot goes through a surface of its
  // own; after a reset to another size it is made again for the new one.
  CreateFullscreen({Mode(320, 240, D3DFMT_R5G6B5), Mode(400, 300, D3DFMT_R5G6B5)}, FULLSCREEN);
  m_Display->Clear(D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, nullptr);
  // This shot makes the 320 x 240 surface, so a stale one exists when the size changes.
  ASSERT_EQ(m_Display->SaveScreenshot("Small", 0), 1);
  CaptureStdout();
  ASSERT_EQ(m_Display->ResetDevice(400, 300, 16, -1, -1, 0, -1), D3D_OK);
  GetCapturedStdout();
  // Two bands of 150 rows. The probes at (399, 0) and (0, 299) lie outside the old 320 x 240 area,
  // so they fail if the old size is still in use.
  PaintBands({0xFFFF0000, 0xFF00FF00});
  ASSERT_EQ(m_Display->SaveScreenshot("Large", 0), 1);
  const std::string bmp = ReadFile("Large.Bmp");
  EXPECT_EQ(Le32(bmp, 18), 400u);
  EXPECT_EQ(Le32(bmp, 22), 300u);
  EXPECT_EQ(BmpPixel(bmp, 399, 0), 0xFF0000u);
  EXPECT_EQ(BmpPixel(bmp, 0, 299), 0x00FF00u);
  EXPECT_EQ(BmpPixels(bmp), Shown());
}

TEST_F(CDispScreenshotTest, AFailedFrontBufferReadSavesNothing) {
  CreateFullscreen({Mode(64, 48, D3DFMT_R5G6B5)}, FULLSCREEN);
  // The first shot creates m_LockSurface, which stays in place afterwards and can be locked by the
  // test.
  ASSERT_EQ(m_Display->SaveScreenshot("First", 0), 1);
  // The front buffer cannot be read into a surface that is locked.
  ASSERT_NE(m_Display->m_LockSurface, nullptr);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(m_Display->m_LockSurface->LockRect(&locked, nullptr, 0), D3D_OK);
  CaptureStdout();
  EXPECT_EQ(m_Display->SaveScreenshot("Second", 0), 0);
  EXPECT_EQ(GetCapturedStdout(), "Warning: LockSurface - can't get Front buffer (D3DERR_INVALIDCALL)\n");
  EXPECT_FALSE(Exists("Second.Bmp"));
  // The test's own lock is given back before the teardown deletes the display.
  m_Display->m_LockSurface->UnlockRect();
}

TEST_F(CDispScreenshotTest, AnUnwritableNameIsReported) {
  CreateFullscreen({Mode(64, 48, D3DFMT_X8R8G8B8)}, FULLSCREEN | DISP_LOCKABLE);
  CaptureStdout();
  // Opening a file for writing doesn't create its folder, and NoFolder is absent from the test's
  // directory.
  EXPECT_EQ(m_Display->SaveScreenshot("NoFolder/Shot", 0), 0);
  EXPECT_EQ(GetCapturedStdout(), "Warning: can't create file 'NoFolder/Shot.Bmp' to save bmp\n");
  // The back buffer was given back: the next shot locks it again.
  EXPECT_EQ(m_Display->SaveScreenshot("Shot", 0), 1);
}

}  // namespace
