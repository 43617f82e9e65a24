/*
 * Checks how image files and pixels in memory become textures or plain surfaces in CKelBitmapX8,
 * and how CKelFont2D measures the glyphs of a font page. Each test makes its input in code,
 * through the image generators or the PCX and RAW builders below, so the expected texels can be
 * worked out by hand. The fixture holds the display and the text of the latest captured load; a
 * test calls Display() first, because Load() passes that display on. Results are then read back
 * through Lock() as raw texels and compared along with format, size, palette and the exact log
 * text.
 */
#include "ImageX8.h"

#include <d3d8testhooks.h>
#include <d3dx8.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Dispx8.h"
#include "GifWriter.h"
#include "ImageFiles.h"
#include "KelPrint.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const int WINDOWED = DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_LOCKABLE | DISP_SOFTWARE_VP;

// Appends the values one at a time, so zero bytes are kept; a string built from a literal would
// end at the first of them. Each value is cut to its low 8 bits.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

// A version-5 PCX of 8 bits (with the 256-colour palette when given) or of
// 3 planes, written line by line without runs (bytes of 0xC0 and above as
// runs of one).
std::string MakePcx(int width, int height, int channels, const std::vector<std::uint8_t>& planes,
                    const std::vector<std::uint32_t>& palette = {}) {
  // The header is 128 bytes, and the fields not set below stay zero. Sizes go in as the last
  // column and row, low byte first: a width of 256 is stored as 255, 0. The plane count at 65 and
  // the bytes per line at 66 tell a reader how to split the data that follows.
  std::string s(128, '\0');
  s[0] = 10;
  s[1] = 5;
  s[2] = 1;
  s[3] = 8;
  s[8] = char((width - 1) & 0xff);
  s[9] = char((width - 1) >> 8);
  s[10] = char((height - 1) & 0xff);
  s[11] = char((height - 1) >> 8);
  s[65] = char(channels);
  s[66] = char(width & 0xff);
  s[67] = char(width >> 8);
  // planes: for each row, each channel's line
  for (std::uint8_t b : planes) {
    // In PCX data a byte with its two top bits set is a run count, so a pixel of that range needs
    // a count of one before it. 200 (0xC8) is written as C1 C8, while 7 is written as it is.
    if (b >= 0xC0) s += char(0xC1);
    s += char(b);
  }
  if (!palette.empty()) {
    // The marker byte 12 announces the palette, which has to be the last 768 bytes after it. It is
    // therefore filled up to 256 entries with black when fewer are given.
    s += char(12);
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t c = i < static_cast<int>(palette.size()) ? palette[i] : 0;
      s += Bytes({int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255});
    }
  }
  return s;
}

// Builds a 32-byte header followed by the pixels, three bytes each in the order red, green, blue.
// Only one byte of the width and one of the height is written, so both must stay below 256. The
// caller has to pass width * height * 3 bytes, as nothing here checks it.
std::string MakeRaw24(int width, int height, const std::string& rgb) {
  std::string s = "mhwanh";
  s.resize(32, '\0');
  s[9] = char(width);
  s[11] = char(height);
  return s + rgb;
}

// The name D3DX's refusal of data it cannot read is logged with.
std::string Refused() { return D3dErrorName(D3DXERR_INVALIDDATA); }

// Fixture for the bitmap and font tests. It owns the display; bitmaps and fonts are locals of the
// test bodies, so they are destroyed before TearDown() deletes the display they were made with.
class BitmapX8 : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    // Print state and D3D hooks are global to the process, so they are reset both before and after
    // a test; a texture limit or print setting must not leak into the next one.
    KelPrintReset();
    PlatD3DResetTestHooks();
  }
  void TearDown() override {
    delete m_Display;
    PlatD3DResetTestHooks();
    KelPrintReset();
    CTestDir::TearDown();
  }
  // A display with a device; the device's largest texture side when given.
  CDispX8* Display(UINT maxTexture = 0) {
    // The limit has to be in the hooks before CreateDevice() runs, so that the device is made with
    // it. Call this once in a test: a second call would overwrite m_Display, and TearDown()
    // deletes only the last one.
    PlatD3DTestHooks().m_MaxTextureSize = maxTexture;
    m_Display = new CDispX8(0);
    CaptureStdout();
    const int status = m_Display->CreateDevice(640, 480, 32, WINDOWED, 0, 0, -1);
    GetCapturedStdout();
    // An EXPECT and not an ASSERT, since gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one. A test therefore runs on after a failure here.
    EXPECT_EQ(status, DISPSTATUS_OK);
    return m_Display;
  }
  // Loads with the output captured into m_Log.
  int Load(CKelBitmapX8& b, const char* name, D3DFORMAT format = D3DFMT_UNKNOWN, int levels = BITMAP_ONE_LEVEL,
           const BitmapPalette* palette = nullptr, const SIZE* minimum = nullptr) {
    // gtest allows one stdout capture at a time, so this must not be called while a test has its
    // own capture open. m_Log is replaced by each call, not added to.
    CaptureStdout();
    const int result = b.Load(m_Display, name, format, levels, 0, palette, minimum);
    m_Log = GetCapturedStdout();
    return result;
  }
  // The pixel at (x, y) of a level, as many bytes as the format has.
  static DWORD Texel(CKelBitmapX8& b, int level, int x, int y) {
    // A failed lock gives a value that stands out in the failure message instead of reading
    // through a null pointer.
    if (FAILED(b.Lock(level))) return 0xDEADBEEF;
    DWORD v = 0;
    // Only the bytes of one pixel are copied over a zeroed DWORD, so for R8G8B8 the top byte is 0
    // and the result can be compared unmasked. For X8R8G8B8 the unused byte comes along, which is
    // why callers mask with 0xFFFFFF.
    std::memcpy(&v, b.m_Pixels + y * b.m_Pitch + x * b.m_BytesPerPixel, b.m_BytesPerPixel);
    b.Unlock();
    return v;
  }

  CDispX8* m_Display = nullptr;
  std::string m_Log;
};

TEST_F(BitmapX8, TextureSizeIsLimitedToTheDeviceAndRaisedToTheMinimum) {
  Display(1024);
  // 2048 x 2048, columns alternately black and white: shrunk with the box filter, grey.
  ImageFiles::SPngSpec big;
  big.m_Width = big.m_Height = 2048;
  big.m_Color = ImageFiles::PNG_GREY;
  big.m_Samples.resize(2048 * 2048);
  // The width is even, so the parity of the running index is the parity of the column, the same in
  // each row.
  for (size_t i = 0; i < big.m_Samples.size(); ++i) big.m_Samples[i] = (i & 1) ? 255 : 0;
  WriteFile("big.png", ImageFiles::MakePng(big));
  CKelBitmapX8 a;
  ASSERT_EQ(Load(a, "big.png"), 1) << m_Log;
  EXPECT_EQ(a.m_Width, 1024.0f);
  EXPECT_EQ(a.m_Height, 1024.0f);
  EXPECT_EQ(a.m_ExtentU, 1.0f);
  // Each texel averages two black and two white pixels: (0 + 255 + 0 + 255) / 4 = 127.5. Rounding
  // either way is accepted, hence the range 0x7F to 0x80.
  const DWORD grey = Texel(a, 0, 500, 500) & 0xFF;
  EXPECT_GE(grey, 0x7Fu);
  EXPECT_LE(grey, 0x80u);

  // 64 x 64, red at (0, 0) and blue elsewhere, raised to 256 x 256: each pixel becomes 4 x 4 texels.
  ImageFiles::STgaSpec small;
  small.m_Width = small.m_Height = 64;
  small.m_Argb.assign(64 * 64, 0xFF0000FF);
  small.m_Argb[0] = 0xFFFF0000;
  WriteFile("small.tga", ImageFiles::MakeTga(small));
  const SIZE minimum = {256, 256};
  CKelBitmapX8 b;
  ASSERT_EQ(Load(b, "small.tga", D3DFMT_X8R8G8B8, BITMAP_ONE_LEVEL, nullptr, &minimum), 1) << m_Log;
  EXPECT_EQ(b.m_Width, 256.0f);
  EXPECT_EQ(b.m_Height, 256.0f);
  EXPECT_EQ(b.m_ExtentU, 1.0f);
  EXPECT_EQ(b.m_ExtentV, 1.0f);
  // Texel (3, 3) comes from pixel (3 / 4, 3 / 4) = (0, 0), the red one, and is the last of its
  // block. Texel (4, 0) is the first that comes from pixel (1, 0), so the pair pins the edge
  // between two blocks.
  EXPECT_EQ(Texel(b, 0, 3, 3) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Texel(b, 0, 4, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Texel(b, 0, 255, 255) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(BitmapX8, OwnReadersAfterD3DX) {
  Display();
  GifWriter::SGifSpec gif;
  gif.m_Width = 2;
  gif.m_RootBits = 2;
  gif.m_Palette = {0x000000, 0x112233, 0x445566, 0x778899};
  gif.m_Indices = {3, 1};
  WriteFile("a.gif", GifWriter::MakeGif(gif));
  // Red, green, blue planes of one row of 2 pixels: red, then 0x102030.
  WriteFile("rgb.pcx", MakePcx(2, 1, 3, {255, 0x10, 0, 0x20, 0, 0x30}));
  WriteFile("indices.pcx", MakePcx(2, 1, 1, {7, 200}));
  WriteFile("rgb.raw", MakeRaw24(2, 1, Bytes({255, 0, 0, 0x10, 0x20, 0x30})));
  // What a load without a wanted format should give. Three-channel files end up as X8R8G8B8 and
  // indexed ones stay P8, with the texel being the index itself. The GIF case expects no refusal
  // line, unlike the PCX and RAW ones.
  struct SCase {
    const char* m_Name;
    D3DFORMAT m_Format;
    DWORD m_Texel0, m_Texel1;
    int m_PaletteCount;
    bool m_Announced;  // the "Info: " line of a D3DX refusal
  } cases[] = {
      {"a.gif", D3DFMT_P8, 3, 1, 4, false},
      {"rgb.pcx", D3DFMT_X8R8G8B8, 0xFF0000, 0x102030, 0, true},
      {"indices.pcx", D3DFMT_P8, 7, 200, 0, true},  // no palette: indices all the same
      {"rgb.raw", D3DFMT_X8R8G8B8, 0xFF0000, 0x102030, 0, true},
  };
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    ASSERT_EQ(Load(b, c.m_Name), 1) << c.m_Name << m_Log;
    const std::string info = std::string("Info: Can't load '") + c.m_Name + "' with D3DX ! (";
    EXPECT_EQ(m_Log.find(info) != std::string::npos, c.m_Announced) << c.m_Name << m_Log;
    // A refusal by D3DX is not an error as long as an own reader succeeds afterwards.
    EXPECT_EQ(m_Log.find("Error"), std::string::npos) << m_Log;
    EXPECT_EQ(b.m_Format, c.m_Format) << c.m_Name;
    EXPECT_NE(b.m_Texture, nullptr);
    EXPECT_EQ(b.m_Surface, nullptr);
    EXPECT_EQ(b.m_Pixels, nullptr);
    EXPECT_EQ(b.m_Width, 2.0f);
    EXPECT_EQ(b.m_ExtentU, 1.0f);
    EXPECT_EQ(b.m_PaletteCount, c.m_PaletteCount) << c.m_Name;
    // A P8 texel is one index byte; in X8R8G8B8 the top byte carries no colour and is left out of
    // the comparison.
    const DWORD mask = c.m_Format == D3DFMT_P8 ? 0xFF : 0xFFFFFF;
    EXPECT_EQ(Texel(b, 0, 0, 0) & mask, c.m_Texel0) << c.m_Name;
    EXPECT_EQ(Texel(b, 0, 1, 0) & mask, c.m_Texel1) << c.m_Name;
  }
}

TEST_F(BitmapX8, PaletteOverrideTakesEntriesMarked255) {
  Display();
  // Every entry of the file's palette has the same colour, so any entry that differs after the
  // load can only have come from the override.
  std::vector<std::uint32_t> palette(256, 0x101010);
  WriteFile("p.pcx", MakePcx(1, 1, 1, {1}, palette));
  BitmapPalette override[256] = {};
  // The fourth member decides: 255 replaces the image's entry. Entry 2 has a colour but 0 there,
  // which shows that a colour alone is not enough.
  override[1] = {200, 100, 50, 255};
  override[2] = {9, 9, 9, 0};
  CKelBitmapX8 b;
  ASSERT_EQ(Load(b, "p.pcx", D3DFMT_UNKNOWN, BITMAP_ONE_LEVEL, override), 1) << m_Log;
  ASSERT_NE(b.m_Palette, nullptr);
  EXPECT_EQ(b.m_PaletteCount, 256);
  EXPECT_EQ(b.m_Palette[1].m_Red, 200);
  EXPECT_EQ(b.m_Palette[1].m_Green, 100);
  EXPECT_EQ(b.m_Palette[1].m_Blue, 50);
  EXPECT_EQ(b.m_Palette[2].m_Red, 0x10);  // flags 0: the image's own
  EXPECT_EQ(b.m_Palette[0].m_Red, 0x10);
}

TEST_F(BitmapX8, PlainSurfaces) {
  Display();
  ImageFiles::STgaSpec rgb;
  rgb.m_Width = 2;
  rgb.m_Argb = {0xFF102030, 0xFF405060};
  WriteFile("rgb.tga", ImageFiles::MakeTga(rgb));
  ImageFiles::STgaSpec mapped;
  mapped.m_Type = 1;
  mapped.m_Width = 2;
  mapped.m_Bits = 8;
  mapped.m_ColorMap = {0xFF000000, 0xFFABCDEF};
  mapped.m_Indices = {1, 0};
  WriteFile("mapped.tga", ImageFiles::MakeTga(mapped));
  WriteFile("p.pcx", MakePcx(2, 1, 1, {3, 4}, std::vector<std::uint32_t>(256, 0x334455)));

  CKelBitmapX8 a;
  ASSERT_EQ(Load(a, "rgb.tga", D3DFMT_UNKNOWN, BITMAP_SURFACE), 1) << m_Log;
  // With BITMAP_SURFACE in place of a level count, the bitmap holds a surface and no texture. The
  // file's 24-bit format is kept here, where a texture load of 24-bit data gives X8R8G8B8.
  EXPECT_EQ(a.m_Texture, nullptr);
  EXPECT_NE(a.m_Surface, nullptr);
  EXPECT_EQ(a.m_Format, D3DFMT_R8G8B8);
  EXPECT_EQ(a.m_BytesPerPixel, 3);
  EXPECT_EQ(Texel(a, 0, 1, 0), 0x405060u);

  // A palettized TGA has no own reader: D3DX expands its palette.
  CKelBitmapX8 b;
  ASSERT_EQ(Load(b, "mapped.tga", D3DFMT_UNKNOWN, BITMAP_SURFACE), 1) << m_Log;
  EXPECT_EQ(b.m_Format, D3DFMT_X8R8G8B8);
  // Pixel 0 has index 1, and entry 1 of the colour map is 0xABCDEF, so the texel is the looked-up
  // colour and no palette remains.
  EXPECT_EQ(Texel(b, 0, 0, 0) & 0xFFFFFF, 0xABCDEFu);
  EXPECT_EQ(b.m_Palette, nullptr);

  // A PCX: D3DX cannot read it (no "Info: " line for a surface), the own reader keeps its indices.
  CKelBitmapX8 c;
  ASSERT_EQ(Load(c, "p.pcx", D3DFMT_UNKNOWN, BITMAP_SURFACE), 1) << m_Log;
  EXPECT_EQ(m_Log, std::string("Warning: BitmapX8, can't get info from file in memory (") + Refused() + ")\n");
  EXPECT_EQ(c.m_Format, D3DFMT_P8);
  EXPECT_EQ(c.m_PaletteCount, 256);
  EXPECT_EQ(Texel(c, 0, 1, 0), 4u);

  // Raised to a minimum, the surface is filled by the nearest pixel.
  const SIZE minimum = {4, 2};
  CKelBitmapX8 d;
  ASSERT_EQ(Load(d, "rgb.tga", D3DFMT_X8R8G8B8, BITMAP_SURFACE, nullptr, &minimum), 1) << m_Log;
  EXPECT_EQ(d.m_Width, 4.0f);
  EXPECT_EQ(d.m_Height, 2.0f);
  // From 2 x 1 to 4 x 2, columns 0 and 1 repeat pixel 0, columns 2 and 3 repeat pixel 1, and both
  // rows repeat the only row. Texels (1, 1) and (2, 0) lie on either side of the change.
  EXPECT_EQ(Texel(d, 0, 1, 1) & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(Texel(d, 0, 2, 0) & 0xFFFFFF, 0x405060u);
}

TEST_F(BitmapX8, MipLevels) {
  Display();
  ImageFiles::STgaSpec tga;
  tga.m_Width = tga.m_Height = 8;
  tga.m_Argb.assign(64, 0xFF808080);
  WriteFile("t.tga", ImageFiles::MakeTga(tga));
  // 2 x 2 PCX pixels: a box of the four is their mean.
  WriteFile("m.pcx", MakePcx(2, 2, 3, {0, 100, 0, 0, 0, 0, 200, 40, 0, 0, 0, 0}));
  struct SCase {
    const char* m_Name;
    int m_Levels;
    DWORD m_Count;
  } cases[] = {{"t.tga", BITMAP_FULL_CHAIN, 4}, {"t.tga", 3, 3}, {"t.tga", -5, 1}, {"m.pcx", BITMAP_FULL_CHAIN, 2}};
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    ASSERT_EQ(Load(b, c.m_Name, D3DFMT_X8R8G8B8, c.m_Levels), 1) << m_Log;
    EXPECT_EQ(b.m_Texture->GetLevelCount(), c.m_Count) << c.m_Name << " " << c.m_Levels;
  }
  CKelBitmapX8 pcx;
  ASSERT_EQ(Load(pcx, "m.pcx", D3DFMT_X8R8G8B8, BITMAP_FULL_CHAIN), 1);
  // Level 1 is a single texel over all four pixels: 340 / 4 = 85 = 0x55, with green and blue 0
  // throughout.
  EXPECT_EQ(Texel(pcx, 1, 0, 0) & 0xFFFFFF, 0x550000u);  // red (0 + 100 + 200 + 40) / 4
}

TEST_F(BitmapX8, GetImageInfoAndLoadWithTheKeptData) {
  Display();
  ImageFiles::SBmpSpec bmp;
  bmp.m_Width = 3;
  bmp.m_Height = 2;
  bmp.m_Argb.assign(6, 0x102030);
  ImageFiles::STgaSpec tga;
  tga.m_Width = 5;
  tga.m_Bits = 32;
  tga.m_AlphaBits = 8;
  tga.m_Argb.assign(5, 0x80102030);
  ImageFiles::SPngSpec png;
  png.m_Width = 4;
  png.m_Height = 4;
  png.m_Samples.assign(48, 9);
  ImageFiles::SJpegSpec jpeg;
  jpeg.m_Argb.assign(64, 0x808080);
  GifWriter::SGifSpec gif;
  gif.m_Width = 7;
  gif.m_RootBits = 2;
  gif.m_Palette = {0, 1, 2, 3};
  gif.m_Indices.assign(7, 1);
  // One small file for each kind that is told apart, plus one that no reader knows. The sizes
  // differ between most of them, so a size taken from the wrong file would show.
  const std::string files[][2] = {
      {"a.bmp", ImageFiles::MakeBmp(bmp)},
      {"a.tga", ImageFiles::MakeTga(tga)},
      {"a.png", ImageFiles::MakePng(png)},
      {"a.jpg", ImageFiles::MakeJpeg(jpeg)},
      {"a.pcx", MakePcx(6, 1, 1, {1, 2, 3, 4, 5, 6}, std::vector<std::uint32_t>(256, 0))},
      {"b.pcx", MakePcx(2, 1, 3, {1, 2, 3, 4, 5, 6})},
      {"a.gif", GifWriter::MakeGif(gif)},
      {"a.raw", MakeRaw24(3, 1, std::string(9, 'x'))},
      {"a.dat", "neither here nor there"},
  };
  for (const auto& f : files) WriteFile(f[0], f[1]);
  // The format here is the one of the file as GetImageInfo reports it, not that of a texture made
  // from it: a.bmp and b.pcx are R8G8B8, although a texture load turns such data into X8R8G8B8.
  struct SCase {
    const char* m_Name;
    D3DFORMAT m_Format;
    DWORD m_Kind;
    int m_Width, m_Height;
  } cases[] = {
      {"a.bmp", D3DFMT_R8G8B8, D3DXIFF_BMP, 3, 2},
      {"a.tga", D3DFMT_A8R8G8B8, D3DXIFF_TGA, 5, 1},
      {"a.png", D3DFMT_X8R8G8B8, D3DXIFF_PNG, 4, 4},
      {"a.jpg", D3DFMT_X8R8G8B8, D3DXIFF_JPG, 8, 8},
      {"a.pcx", D3DFMT_P8, BITMAP_KIND_PCX, 6, 1},
      {"b.pcx", D3DFMT_R8G8B8, BITMAP_KIND_PCX, 2, 1},
      {"a.gif", D3DFMT_P8, BITMAP_KIND_GIF, 0, 0},  // the GIF reader does not read a size
      {"a.raw", D3DFMT_R8G8B8, BITMAP_KIND_RAW, 3, 1},
      {"a.dat", D3DFMT_UNKNOWN, BITMAP_KIND_UNKNOWN, 0, 0},
      {"gone.png", D3DFMT_UNKNOWN, BITMAP_KIND_UNKNOWN, 0, 0},
  };
  WriteFile("kel.ini", "[KelPrint]\r\nVerbose=1\r\n");
  KelPrintReset();
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    CaptureStdout();
    EXPECT_EQ(b.GetImageInfo(m_Display, c.m_Name, 0), c.m_Format) << c.m_Name;
    m_Log = GetCapturedStdout();
    EXPECT_EQ(b.m_Format, c.m_Format) << c.m_Name;
    EXPECT_EQ(b.m_FileKind, c.m_Kind) << c.m_Name;
    EXPECT_EQ(b.m_IntWidth, c.m_Width) << c.m_Name;
    EXPECT_EQ(b.m_IntHeight, c.m_Height) << c.m_Name;
    EXPECT_EQ(b.m_Width, static_cast<float>(c.m_Width)) << c.m_Name;
    if (c.m_Format == D3DFMT_UNKNOWN) {
      EXPECT_EQ(b.m_Pixels, nullptr) << c.m_Name;
      // GetImageInfo warns about a file it cannot recognise but says nothing about one that does
      // not exist, while Load logs a missing file.
      const std::string expected =
          std::string(c.m_Name) == "a.dat" ? "Warning: 'a.dat' is an unsupported image format !\n" : "";
      EXPECT_EQ(m_Log, expected);
      continue;
    }
    EXPECT_EQ(m_Log, "") << c.m_Name;
    // The file data stays for a Load with reuse, which needs the file no more.
    ASSERT_NE(b.m_Pixels, nullptr) << c.m_Name;
    // Between GetImageInfo and Load, m_Pixels holds the bytes of the file and m_Pitch their
    // number, not a row length. Code that finds m_Pixels set must not take it for a locked level
    // in that state.
    EXPECT_EQ(b.m_Pitch, static_cast<int>(ReadFile(c.m_Name).size())) << c.m_Name;
    const std::string keep = ReadFile(c.m_Name);
    // With the file gone, the load can only succeed from the kept data. The content was saved
    // first, because the second bitmap below has to find the file again.
    std::remove(c.m_Name);
    CaptureStdout();
    // The last argument, 1, asks for the kept data to be used. The load also uses it up: m_Pixels
    // is null afterwards. The GIF loads as well, although its reported size was 0 x 0.
    EXPECT_EQ(b.Load(m_Display, c.m_Name, D3DFMT_UNKNOWN, BITMAP_ONE_LEVEL, 1), 1) << c.m_Name;
    m_Log = GetCapturedStdout();
    EXPECT_EQ(m_Log.find("File not found"), std::string::npos) << m_Log;
    EXPECT_NE(b.m_Texture, nullptr) << c.m_Name;
    EXPECT_EQ(b.m_Pixels, nullptr) << c.m_Name;
    WriteFile(c.m_Name, keep);

    // Asked to drop it, nothing stays.
    CKelBitmapX8 d;
    // The last argument says whether the file data is dropped; with 0, as above, it stays in the
    // bitmap.
    d.GetImageInfo(m_Display, c.m_Name, 1);
    EXPECT_EQ(d.m_Pixels, nullptr) << c.m_Name;
  }
}

TEST_F(BitmapX8, FailuresAreLoggedAndLeaveTheBitmapEmpty) {
  Display();
  WriteFile("kel.ini", "[KelPrint]\r\nVerbose=1\r\n");
  KelPrintReset();
  WriteFile("x.dat", "neither here nor there");
  // The header promises 4 x 4 pixels, but only 3 bytes of data follow, so the reader runs out in
  // the first row.
  WriteFile("bad.pcx", MakePcx(4, 4, 1, {1, 2, 3}));
  // The signature is right, which is enough to pick the GIF reader, but the data ends one byte
  // after it.
  WriteFile("bad.gif", "GIF89a\x01");
  // The expected text is compared whole, so the order of the messages counts too: for x.dat and
  // bad.pcx the D3DX refusal comes before the final verdict.
  struct SCase {
    const char* m_Name;
    std::string m_Log;
  } cases[] = {
      {"gone.png", "Warning: gone.png File not found !\n"},
      {"x.dat", "Info: Can't load 'x.dat' with D3DX ! (" + Refused() + ")\n'x.dat' is an unsupported image format !\n"},
      {"bad.pcx", "Info: Can't load 'bad.pcx' with D3DX ! (" + Refused() + ")\nError - PcxReader: bad.pcx is damaged\n"},
      {"bad.gif", "Error - GifReader: bad.gif is damaged\n"},
  };
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    EXPECT_EQ(Load(b, c.m_Name), 0) << c.m_Name;
    // The left side is the fixture's captured log, the right side the expected text of the case;
    // both are called m_Log.
    EXPECT_EQ(m_Log, c.m_Log);
    EXPECT_EQ(b.m_Texture, nullptr);
    EXPECT_EQ(b.m_Surface, nullptr);
    EXPECT_EQ(b.m_Pixels, nullptr);
    EXPECT_EQ(b.m_Palette, nullptr);
    EXPECT_EQ(b.m_Format, D3DFMT_UNKNOWN);
  }

  CKelBitmapX8 empty;
  CaptureStdout();
  EXPECT_EQ(empty.Lock(0), E_FAIL);
  EXPECT_EQ(GetCapturedStdout(), "Warning: BitmapX8, can't lock texture level 0\n");
  // -1 means that no level is locked. A failed lock must leave it so, as level 0 is a valid value.
  EXPECT_EQ(empty.m_LockedLevel, -1);
  const DWORD pixel = 0;
  CaptureStdout();
  CDispX8 noDevice(0);  // a display whose device is not made
  EXPECT_EQ(empty.CreateFromMemory(&noDevice, &pixel, BITMAP_ONE_LEVEL, 1, 1, nullptr, D3DFMT_X8R8G8B8,
                                   D3DFMT_UNKNOWN),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(GetCapturedStdout(), "Warning: BitmapX8, can't create texture (1x1)(D3DERR_INVALIDCALL)\n");
  EXPECT_EQ(empty.m_Texture, nullptr);
  // An empty source makes a texture of the default size, but nothing to load into it.
  CaptureStdout();
  // The return value must be a failure even though a texture was made, so success cannot be judged
  // from m_Texture alone. A surface of 0 x 0, further down, already fails when it is created.
  EXPECT_NE(empty.CreateFromMemory(m_Display, &pixel, BITMAP_ONE_LEVEL, 0, 0, nullptr, D3DFMT_X8R8G8B8,
                                   D3DFMT_UNKNOWN),
            D3D_OK);
  EXPECT_EQ(GetCapturedStdout(), "Warning: BitmapX8, can't load mem to surface !\n");
  CaptureStdout();
  EXPECT_EQ(empty.CreateFromMemory(m_Display, &pixel, BITMAP_SURFACE, 0, 0, nullptr, D3DFMT_X8R8G8B8,
                                   D3DFMT_UNKNOWN),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(GetCapturedStdout(), "Warning: BitmapX8, can't create Surface (0x0)(D3DERR_INVALIDCALL)\n");
}

TEST_F(BitmapX8, CreateFromMemoryStretchesAndOwnsThePalette) {
  // The device limit of 4 serves both halves: the 2 x 2 source is raised to exactly 4 x 4, and the
  // 8 x 8 source has to be halved.
  Display(4);
  // 2 x 2 raised to 4 x 4: nearest pixels.
  const DWORD pixels[4] = {0x00110000, 0x00220000, 0x00330000, 0x00440000};
  const SIZE minimum = {4, 4};
  CKelBitmapX8 a;
  CaptureStdout();
  // The two formats are that of the source pixels and the one wanted; D3DFMT_UNKNOWN as the second
  // keeps the source format, as the check of m_Format shows.
  ASSERT_EQ(a.CreateFromMemory(m_Display, pixels, BITMAP_ONE_LEVEL, 2, 2, nullptr, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN,
                               &minimum),
            D3D_OK);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(a.m_Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(a.m_Width, 4.0f);
  EXPECT_EQ(a.m_ExtentU, 1.0f);
  EXPECT_EQ(a.m_ExtentV, 1.0f);
  // Each pixel covers 2 x 2 texels: (1, 1) still belongs to pixel (0, 0), (2, 1) to pixel (1, 0)
  // and (3, 3) to pixel (1, 1).
  EXPECT_EQ(Texel(a, 0, 1, 1) & 0xFFFFFF, 0x110000u);
  EXPECT_EQ(Texel(a, 0, 2, 1) & 0xFFFFFF, 0x220000u);
  EXPECT_EQ(Texel(a, 0, 3, 3) & 0xFFFFFF, 0x440000u);

  // 8 x 8 above the device's 4: box-filtered down.
  std::vector<DWORD> big(64, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) big[y * 8 + x] = ((x + y) & 1) ? 0xC8 : 0x00;
  CKelBitmapX8 b;
  ASSERT_EQ(b.CreateFromMemory(m_Display, big.data(), 2, 8, 8, nullptr, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8), D3D_OK);
  EXPECT_EQ(b.m_Width, 4.0f);
  EXPECT_EQ(b.m_Texture->GetLevelCount(), 2u);
  // In a checkerboard each 2 x 2 box holds two pixels of 200 and two of 0, so the mean is 400 / 4
  // = 100 = 0x64. Level 1 averages equal values and stays at 0x64.
  EXPECT_EQ(Texel(b, 0, 2, 1) & 0xFF, 0x64u);
  EXPECT_EQ(Texel(b, 1, 1, 1) & 0xFF, 0x64u);
  EXPECT_EQ(b.m_Surface, nullptr);  // FillMipLevels let go of level 0

  // A P8 image with its palette: the bitmap keeps the palette.
  BitmapPalette* palette = new BitmapPalette[256]();
  palette[5] = {1, 2, 3, 255};
  const BYTE indices[4] = {5, 5, 5, 5};
  CKelBitmapX8 c;
  ASSERT_EQ(c.CreateFromMemory(m_Display, indices, BITMAP_ONE_LEVEL, 2, 2, palette, D3DFMT_P8, D3DFMT_UNKNOWN),
            D3D_OK);
  EXPECT_EQ(c.m_Format, D3DFMT_P8);
  EXPECT_EQ(c.m_Palette, palette);
  // Into X8R8G8B8 the palette is spent.
  BitmapPalette* spent = new BitmapPalette[256]();
  spent[5] = {1, 2, 3, 255};
  CKelBitmapX8 d;
  ASSERT_EQ(d.CreateFromMemory(m_Display, indices, BITMAP_ONE_LEVEL, 2, 2, spent, D3DFMT_P8, D3DFMT_X8R8G8B8),
            D3D_OK);
  EXPECT_EQ(d.m_Palette, nullptr);
  // Index 5 is looked up in the palette, whose entry is red 1, green 2, blue 3, which gives
  // 0x010203.
  EXPECT_EQ(Texel(d, 0, 0, 0) & 0xFFFFFF, 0x010203u);
}

TEST_F(BitmapX8, LockUnlockAndFree) {
  Display();
  const DWORD pixels[4] = {1, 2, 3, 4};
  CKelBitmapX8 b;
  ASSERT_EQ(b.CreateFromMemory(m_Display, pixels, BITMAP_ONE_LEVEL, 2, 2, nullptr, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN),
            D3D_OK);
  ASSERT_EQ(b.Lock(0), D3D_OK);
  EXPECT_EQ(b.m_LockedLevel, 0);
  EXPECT_NE(b.m_Pixels, nullptr);
  // Two pixels of 4 bytes need 8, but the pitch may be larger because of padding. Rows have to be
  // stepped by m_Pitch, not by width times pixel size.
  EXPECT_GE(b.m_Pitch, 8);
  EXPECT_EQ(b.Unlock(), D3D_OK);
  EXPECT_EQ(b.m_LockedLevel, -1);
  EXPECT_EQ(b.m_Pixels, nullptr);
  EXPECT_EQ(b.m_Pitch, 0);
  // Free while locked unlocks first.
  ASSERT_EQ(b.Lock(0), D3D_OK);
  // Besides letting go of the texture, this puts size, format and pixel size back to the empty
  // state that the failure tests expect as well.
  b.Free();
  EXPECT_EQ(b.m_Texture, nullptr);
  EXPECT_EQ(b.m_Pixels, nullptr);
  EXPECT_EQ(b.m_LockedLevel, -1);
  EXPECT_EQ(b.m_ExtentU, 0.0f);
  EXPECT_EQ(b.m_Format, D3DFMT_UNKNOWN);
  EXPECT_EQ(b.m_BytesPerPixel, 0);
}

// ---------------------------------------------------------------------------
// Fonts

// A font page of size x size, each glyph's drawn columns (within its cell)
// set in every row of the cell's middle, to the pixel given.
std::vector<std::uint32_t> FontPage(int size, const std::vector<std::pair<int, std::pair<int, int>>>& glyphs,
                                    std::uint32_t drawn) {
  // The page is a grid of 16 x 16 cells in character order: the low four bits of the code give the
  // column, the high four the row. 'A' is 0x41, so column 1, row 4; on a 512 page its cell starts
  // at x = 32, y = 128, and drawn columns 10 to 19 land on x = 42 to 51.
  const int cell = size / 16;
  std::vector<std::uint32_t> argb(static_cast<size_t>(size) * size, 0);
  for (const auto& g : glyphs) {
    const int left = (g.first & 15) * cell, top = (g.first >> 4) * cell;
    for (int y = top + cell / 4; y < top + cell / 2; ++y)
      for (int x = g.second.first; x <= g.second.second; ++x) argb[static_cast<size_t>(y) * size + left + x] = drawn;
  }
  return argb;
}

// Writes 32 bits a pixel with 8 of alpha, so the alpha byte of the page reaches the file. The top
// origin matches FontPage, which counts rows downwards.
std::string FontTga(int size, const std::vector<std::uint32_t>& argb) {
  ImageFiles::STgaSpec tga;
  tga.m_Width = tga.m_Height = size;
  tga.m_Bits = 32;
  tga.m_AlphaBits = 8;
  tga.m_TopOrigin = true;
  tga.m_Argb = argb;
  return ImageFiles::MakeTga(tga);
}

TEST_F(BitmapX8, FontGlyphsAreScannedForTheirWidths) {
  Display();
  // 512 x 512: 32-pixel cells, each column worth 0.5 of a glyph's 16.
  WriteFile("font.tga", FontTga(512, FontPage(512, {{'A', {10, 19}}, {'_', {2, 29}}, {'|', {0, 31}}}, 0xFFFFFFFF)));
  CaptureStdout();
  CKelFont2D font(m_Display, "font.tga", 0xFF00FF00, 0x80000000);
  m_Log = GetCapturedStdout();
  EXPECT_EQ(m_Log, "");
  ASSERT_EQ(font.m_Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(font.m_Kind, 1);
  EXPECT_EQ(font.m_CellWidth, 32.0f);
  EXPECT_EQ(font.m_CellHeight, 32.0f);
  EXPECT_FLOAT_EQ(font.m_LineHeight, 33.6f);
  EXPECT_EQ(font.m_Spacing, 2.0f);
  EXPECT_EQ(font.m_Flags, FONT_WORD_WRAP);
  EXPECT_EQ(font.m_VerticalAlign, 3);
  EXPECT_EQ(font.m_TextColor, 0xFF00FF00u);
  EXPECT_EQ(font.m_Background, 0x80000000u);
  EXPECT_EQ(font.m_WrapWidth, 0.0f);

  const GlyphInfo& a = font.m_Glyphs['A'];  // column 1, row 4
  // Columns 10 to 19 are 10 columns of 0.5 each, so 5. '_' covers 28 columns and gives 14, '|' all
  // 32 and gives the full 16.
  EXPECT_FLOAT_EQ(a.m_Width, 5.0f);
  EXPECT_EQ(a.m_Height, 16.0f);
  // The left edge is the cell's start, half a texel in, plus the 10 empty columns before the
  // glyph. The right edge is drawn in by the 12 empty columns 20 to 31. Top and bottom keep the
  // whole cell, since only the width is scanned.
  EXPECT_FLOAT_EQ(a.m_U0, 1.0f / 16 + 0.5f / 512 + 10.0f / 512);
  EXPECT_FLOAT_EQ(a.m_U1, 1.0f / 16 + 0.5f / 512 + 1.0f / 16 - 1.0f / 512 - 12.0f / 512);
  EXPECT_FLOAT_EQ(a.m_V0, 4.0f / 16 + 0.5f / 512);
  EXPECT_FLOAT_EQ(a.m_V1, 4.0f / 16 + 0.5f / 512 + 1.0f / 16 - 1.0f / 512);
  EXPECT_EQ(a.m_Texture, font.m_Texture);
  EXPECT_FLOAT_EQ(font.m_Glyphs['_'].m_Width, 14.0f);
  EXPECT_FLOAT_EQ(font.m_Glyphs[' '].m_Width, 14.0f);  // the width of '_'
  EXPECT_EQ(font.m_Glyphs['|'].m_Width, 16.0f);
  // An empty cell stays in its cell: 0 wide, its left edge moved across the whole cell.
  EXPECT_EQ(font.m_Glyphs['B'].m_Width, 0.0f);
  EXPECT_FLOAT_EQ(font.m_Glyphs['B'].m_U0, 2.0f / 16 + 0.5f / 512 + 32.0f / 512);
  EXPECT_FLOAT_EQ(font.m_WidestGlyph, 1.0f);
}

TEST_F(BitmapX8, GlyphScanReadsThePixelsAsTheyAre) {
  Display();
  // Drawn in the alpha byte only: a colour and alpha pixel of A8R8G8B8, an
  // unused byte of X8R8G8B8.
  WriteFile("alpha.tga", FontTga(256, FontPage(256, {{'A', {3, 12}}}, 0xFF000000)));
  WriteFile("white.tga", FontTga(256, FontPage(256, {{'A', {3, 12}}}, 0xFFFFFFFF)));
  struct SCase {
    const char* m_What;
    const char* m_File;
    D3DFORMAT m_Format;
    float m_Width;  // of 'A': 16 columns of 1 each, 10 drawn
  } cases[] = {
      {"alpha in A8R8G8B8", "alpha.tga", D3DFMT_A8R8G8B8, 10.0f},
      {"alpha byte of X8R8G8B8 is no colour", "alpha.tga", D3DFMT_X8R8G8B8, 0.0f},
      {"16 bits a pixel", "white.tga", D3DFMT_R5G6B5, 10.0f},
      {"32 bits", "white.tga", D3DFMT_X8R8G8B8, 10.0f},
  };
  for (const SCase& c : cases) {
    CKelBitmapX8 page;
    ASSERT_EQ(Load(page, c.m_File, c.m_Format), 1) << c.m_What << m_Log;
    ASSERT_EQ(page.m_Format, c.m_Format) << c.m_What;
    // Without a file the font has no page of its own, so the widths can only come from the page
    // passed to BuildGlyphTable.
    CKelFont2D font(m_Display, nullptr, 0, 0);
    font.BuildGlyphTable(&page);
    EXPECT_EQ(font.m_Glyphs['A'].m_Width, c.m_Width) << c.m_What;
    // 'C' is drawn in neither file; a width of 0 shows that the table was scanned and not left at
    // full cells.
    EXPECT_EQ(font.m_Glyphs['C'].m_Width, 0.0f) << c.m_What;
  }

  // An 8-bit page through the PCX reader: one byte a pixel.
  std::string planes(256 * 256, '\0');
  // Draws columns 5 to 7 of the cell of 'A' (column 1, row 4 of 16-pixel cells), so 3 columns. All
  // palette entries are the same white, index 0 included, so the glyph can only be told from its
  // background by the index.
  for (int y = 4 * 16 + 2; y < 4 * 16 + 10; ++y)
    for (int x = 16 + 5; x <= 16 + 7; ++x) planes[static_cast<size_t>(y) * 256 + x] = 9;
  WriteFile("page.pcx", MakePcx(256, 256, 1, std::vector<std::uint8_t>(planes.begin(), planes.end()),
                                std::vector<std::uint32_t>(256, 0xFFFFFF)));
  CKelBitmapX8 page;
  ASSERT_EQ(Load(page, "page.pcx"), 1) << m_Log;
  ASSERT_EQ(page.m_Format, D3DFMT_P8);
  CKelFont2D font(m_Display, nullptr, 0, 0);
  font.BuildGlyphTable(&page);
  EXPECT_EQ(font.m_Glyphs['A'].m_Width, 3.0f);
}

TEST_F(BitmapX8, AFontWithoutPixelsKeepsFullCells) {
  Display();
  CKelFont2D font(m_Display, nullptr, 0xFFFFFFFF, 0);
  EXPECT_EQ(font.m_Format, D3DFMT_UNKNOWN);
  // With nothing to scan, each glyph keeps the full width of 16, unlike an empty cell on a real
  // page, which becomes 0.
  for (int i = 0; i < CKelFont2D::NUM_GLYPHS; ++i) EXPECT_EQ(font.m_Glyphs[i].m_Width, 16.0f) << i;
  EXPECT_EQ(font.m_WidestGlyph, 1.0f);
  // No size: a page of 256 is taken for the texel offsets.
  EXPECT_FLOAT_EQ(font.m_Glyphs[17].m_U0, 1.0f / 16 + 0.5f / 256);
  EXPECT_FLOAT_EQ(font.m_Glyphs[17].m_V0, 1.0f / 16 + 0.5f / 256);
  // The bare metrics block: its own defaults.
  CKelFont metrics;
  // The kind and flags differ from those of a CKelFont2D, which has kind 1 and word wrap set; the
  // spacing of 2 is the same.
  EXPECT_EQ(metrics.m_Kind, 0);
  EXPECT_EQ(metrics.m_Spacing, 2.0f);
  EXPECT_EQ(metrics.m_WidestGlyph, 1.0f);
  EXPECT_EQ(metrics.m_Flags, 0);
}

}  // namespace
