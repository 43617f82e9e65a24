// The image functions' conversions, filters, textures and mip levels, with
// values worked out by hand.
#include "D3DXImageTestSupport.h"

#include <ImageFiles.h>

#include <random>

using namespace ImageFiles;

namespace {

// Grey levels as opaque A8R8G8B8 pixels.
std::vector<std::uint32_t> Grey(const std::vector<int>& v) {
  std::vector<std::uint32_t> out;
  // Multiplying by 0x010101 puts the level into all three colour channels: 20 becomes 0xff141414.
  // Levels must lie in 0 to 255, as a larger one would spill into the next channel.
  for (int g : v) out.push_back(0xff000000u | static_cast<std::uint32_t>(g) * 0x010101u);
  return out;
}

// The levels are given row by row from the top. No bit depth is set here, and the texture test
// below sees the result reported as D3DFMT_R8G8B8.
std::string GreyBmp(int width, int height, const std::vector<int>& greys) {
  SBmpSpec s;
  s.m_Width = width;
  s.m_Height = height;
  s.m_Argb = Grey(greys);
  return MakeBmp(s);
}

TEST_F(CD3DXImageTest, ConvertsIntoEachFormatWithWorkedValues) {
  // For R5G6B5 the channels shrink to 0xff >> 3 = 31, 0x80 >> 2 = 32 and 0x40 >> 3 = 8, and 31 <<
  // 11 | 32 << 5 | 8 = 0xfc08. The X formats store 0 in their unused bits; A1R5G5B5 keeps the top
  // bit of alpha 0x80, which turns 0x7e08 into 0xfe08.
  struct SCase {
    D3DFORMAT m_Format;
    std::uint32_t m_Stored;
  };
  // 0x80ff8040: alpha 0x80, red 0xff, green 0x80, blue 0x40; low bits cut.
  const SCase cases[] = {
      {D3DFMT_A8R8G8B8, 0x80ff8040}, {D3DFMT_X8R8G8B8, 0x00ff8040}, {D3DFMT_R8G8B8, 0xff8040},
      {D3DFMT_R5G6B5, 0xfc08},       {D3DFMT_X1R5G5B5, 0x7e08},     {D3DFMT_A1R5G5B5, 0xfe08},
      {D3DFMT_A4R4G4B4, 0x8f84},     {D3DFMT_X4R4G4B4, 0x0f84},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Format);
    IDirect3DSurface8* s = Surface(1, 1, c.m_Format);
    ASSERT_EQ(LoadArgb(s, {0x80ff8040}, 1, 1, D3DX_FILTER_NONE), D3D_OK);
    EXPECT_EQ(Pixels(s)[0], c.m_Stored);
    s->Release();
  }
  // R8G8B8 is blue first in memory, both ways.
  IDirect3DSurface8* s = Surface(2, 1, D3DFMT_A8R8G8B8);
  const std::uint8_t bgr[6] = {0x01, 0x02, 0x03, 0xa0, 0xb0, 0xc0};
  const RECT r = {0, 0, 2, 1};
  // The pitch is 6, two pixels of three bytes without padding. The source has no alpha, so the
  // pixels must arrive opaque.
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, bgr, D3DFMT_R8G8B8, 6, nullptr, &r, D3DX_FILTER_NONE, 0),
            D3D_OK);
  EXPECT_EQ(Pixels(s), (std::vector<std::uint32_t>{0xff030201, 0xffc0b0a0}));
  // 16-bit sources widen by repeating their top bits.
  const std::uint16_t rgb565[2] = {0xf81f, 0x0410};
  // In 0x0410 green is 32 of 6 bits and blue 16 of 5. Repeating the top bits gives 32 << 2 | 32 >>
  // 4 = 0x82 and 16 << 3 | 16 >> 2 = 0x84.
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, rgb565, D3DFMT_R5G6B5, 4, nullptr, &r, D3DX_FILTER_NONE, 0),
            D3D_OK);
  EXPECT_EQ(Pixels(s), (std::vector<std::uint32_t>{0xffff00ff, 0xff008284}));
  s->Release();
}

TEST_F(CD3DXImageTest, PalettesExpandAndIndicesFindTheNearestEntry) {
  PALETTEENTRY palette[256] = {};
  palette[0] = {0, 0, 0, 255};
  palette[1] = {255, 0, 0, 255};
  palette[2] = {0, 0, 255, 0x40};
  palette[3] = {200, 200, 200, 255};
  // Entries 4 to 255 are the same black as entry 0. They make the nearest-colour search below meet
  // a tie, which the lowest index must win.
  for (int i = 4; i < 256; ++i) palette[i] = {0, 0, 0, 255};
  const std::uint8_t indices[4] = {1, 2, 3, 0};
  const RECT r = {0, 0, 4, 1};
  // Into true colour through the palette, its flags being the alpha.
  IDirect3DSurface8* argb = Surface(4, 1, D3DFMT_A8R8G8B8);
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(argb, nullptr, nullptr, indices, D3DFMT_P8, 4, palette, &r, D3DX_FILTER_NONE, 0),
            D3D_OK);
  EXPECT_EQ(Pixels(argb), (std::vector<std::uint32_t>{0xffff0000, 0x400000ff, 0xffc8c8c8, 0xff000000}));
  // Without a palette there is nothing to expand.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(argb, nullptr, nullptr, indices, D3DFMT_P8, 4, nullptr, &r, D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  argb->Release();
  // P8 into P8 keeps the indices.
  IDirect3DSurface8* p8 = Surface(4, 1, D3DFMT_P8);
  // Source and destination use the same palette here, so each index still names the same colour
  // after the copy.
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(p8, palette, nullptr, indices, D3DFMT_P8, 4, palette, &r, D3DX_FILTER_NONE, 0),
            D3D_OK);
  EXPECT_EQ(Pixels(p8), (std::vector<std::uint32_t>{1, 2, 3, 0}));
  // True colour into P8 takes the nearest entry of the destination palette.
  const std::uint32_t colours[4] = {0xfff01010, 0x400000f0, 0xffc0d0c0, 0xff101010};
  // The colours are slightly off their entries: 0xfff01010 is closest to red, entry 1. For
  // 0xff101010 black is closest, and of the many equal blacks the expected answer is entry 0.
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(p8, palette, nullptr, colours, D3DFMT_A8R8G8B8, 16, nullptr, &r,
                                      D3DX_FILTER_NONE, 0),
            D3D_OK);
  EXPECT_EQ(Pixels(p8), (std::vector<std::uint32_t>{1, 2, 3, 0}));
  // True colour cannot become indices without a destination palette to search, so the call is
  // refused.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(p8, nullptr, nullptr, indices, D3DFMT_A8R8G8B8, 16, nullptr, &r,
                                      D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  p8->Release();
}

TEST_F(CD3DXImageTest, PalettizedFilesExpandIntoTrueColourSurfaces) {
  // What a plain-surface load of a palettized TGA or PNG gets.
  STgaSpec tga;
  // The TGA keeps alpha inside its 32-bit map, while the PNG below has it in a separate list that
  // covers only the first entry. Both describe the same two pixels, so one set of expected values
  // fits both files.
  tga.m_Type = 1;
  tga.m_Width = 2;
  tga.m_Height = 1;
  tga.m_Bits = 8;
  tga.m_MapBits = 32;
  tga.m_ColorMap = {0x80102030, 0xff405060};
  tga.m_Indices = {1, 0};
  SPngSpec png;
  png.m_Width = 2;
  png.m_Height = 1;
  png.m_Color = PNG_PALETTE;
  png.m_Palette = {0xff102030, 0xff405060};
  png.m_Transparency = {0x80};
  png.m_Samples = {1, 0};
  for (const std::string& file : {MakeTga(tga), MakePng(png)}) {
    IDirect3DSurface8* a = Surface(2, 1, D3DFMT_A8R8G8B8);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(LoadFile(a, file, D3DX_FILTER_NONE, &info), D3D_OK);
    // The info tells what the file holds, not what the surface got: P8, although the pixels arrive
    // as true colour.
    EXPECT_EQ(info.Format, D3DFMT_P8);
    EXPECT_EQ(Pixels(a), (std::vector<std::uint32_t>{0xff405060, 0x80102030}));
    a->Release();
    IDirect3DSurface8* x = Surface(2, 1, D3DFMT_X8R8G8B8);
    ASSERT_EQ(LoadFile(x, file), D3D_OK);
    // The X format stores 0 in the top byte, so the palette's alpha leaves no mark there.
    EXPECT_EQ(Pixels(x), (std::vector<std::uint32_t>{0x00405060, 0x00102030}));
    x->Release();
  }
}

// A row of grey levels, the filter to scale it with and the row wanted. Filters are shown in one
// direction to keep the arithmetic short enough to check by hand.
struct SFilterCase {
  const char* m_Name;
  DWORD m_Filter;
  UINT m_SourceWidth;
  std::vector<int> m_Source;
  UINT m_DestWidth;
  std::vector<int> m_Expected;
};

TEST_F(CD3DXImageTest, FiltersScaleARowExactly) {
  // Point takes the pixel under (i + 0.5) * source / dest: from 4 to 2 that is 1 and 3, giving 20
  // and 40. Linear shifts that position by -0.5 and blends: from 2 to 4, position 0.25 between 0
  // and 255 gives 63.75, rounded to 64. Box weighs pixels by coverage: from 3 to 2, each result
  // covers 1.5 pixels, so (0 + 90 / 2) / 1.5 = 30.
  const SFilterCase cases[] = {
      {"point down", D3DX_FILTER_POINT, 4, {10, 20, 30, 40}, 2, {20, 40}},
      {"point up", D3DX_FILTER_POINT, 2, {10, 20}, 4, {10, 10, 20, 20}},
      {"point 3 to 2", D3DX_FILTER_POINT, 3, {10, 20, 30}, 2, {10, 30}},
      {"linear up", D3DX_FILTER_LINEAR, 2, {0, 255}, 4, {0, 64, 191, 255}},
      {"linear down", D3DX_FILTER_LINEAR, 4, {10, 20, 30, 40}, 2, {15, 35}},
      {"box down by 2", D3DX_FILTER_BOX, 4, {10, 20, 31, 40}, 2, {15, 36}},
      {"box down 3 to 2", D3DX_FILTER_BOX, 3, {0, 90, 180}, 2, {30, 150}},
      {"box down 4 to 1", D3DX_FILTER_BOX, 4, {0, 10, 20, 30}, 1, {15}},
      {"box up is nearest", D3DX_FILTER_BOX, 2, {10, 20}, 4, {10, 10, 20, 20}},
      {"box up 2 to 3", D3DX_FILTER_BOX, 2, {10, 20}, 3, {10, 20, 20}},
      {"default is box", D3DX_DEFAULT, 3, {0, 90, 180}, 2, {30, 150}},
      {"triangle acts as box", D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, 4, {10, 20, 31, 40}, 2, {15, 36}},
  };
  for (const SFilterCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    // The same row goes in as three source formats and must give the same result, so the filters
    // may not depend on how the source is packed.
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8}) {
      IDirect3DSurface8* s = Surface(c.m_DestWidth, 1, D3DFMT_A8R8G8B8);
      std::vector<std::uint32_t> source = Grey(c.m_Source);
      // Pixels are taken apart from the lowest byte up, blue first as in memory. Stopping after 3
      // bytes drops the alpha for R8G8B8, and the pitch below uses the same 3 or 4 bytes.
      std::vector<std::uint8_t> packed;
      for (std::uint32_t v : source)
        for (int k = 0; k < (format == D3DFMT_R8G8B8 ? 3 : 4); ++k) packed.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
      const RECT r = {0, 0, static_cast<LONG>(c.m_SourceWidth), 1};
      ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, packed.data(), format,
                                          c.m_SourceWidth * (format == D3DFMT_R8G8B8 ? 3 : 4), nullptr, &r,
                                          c.m_Filter, 0),
                D3D_OK);
      EXPECT_EQ(Pixels(s), Grey(c.m_Expected));
      s->Release();
    }
  }
}

TEST_F(CD3DXImageTest, BoxAveragesBlocksAndPointTakesTheCentres) {
  // 4 x 4 into 2 x 2: each 2 x 2 block's mean, rounded; alpha averages too.
  const std::vector<std::uint32_t> source = {
      0xff000000, 0xff040404, 0x00ff0000, 0x00ff0000,  //
      0xff080808, 0xff0c0c0c, 0xffff0000, 0xffff0000,  //
      0xff102030, 0xff102030, 0x80000000, 0x80000001,  //
      0xff102030, 0xff102030, 0x80000002, 0x80000002,
  };
  IDirect3DSurface8* s = Surface(2, 2, D3DFMT_A8R8G8B8);
  // The first block gives (0 + 4 + 8 + 12) / 4 = 6. In the second, alphas 0, 0, 255 and 255
  // average 127.5, which rounds up to 0x80 while red stays 0xff: colour is not weighted by alpha.
  ASSERT_EQ(LoadArgb(s, source, 4, 4, D3DX_FILTER_BOX), D3D_OK);
  EXPECT_EQ(Pixels(s), (std::vector<std::uint32_t>{0xff060606, 0x80ff0000, 0xff102030, 0x80000001}));
  // The centre of a 2 x 2 block lies on the corner shared by its pixels, and the choice falls on
  // the lower right one, 0xff0c0c0c in the first block.
  ASSERT_EQ(LoadArgb(s, source, 4, 4, D3DX_FILTER_POINT), D3D_OK);
  EXPECT_EQ(Pixels(s), (std::vector<std::uint32_t>{0xff0c0c0c, 0xffff0000, 0xff102030, 0x80000002}));
  // Narrower and taller at once: averaged across, repeated down.
  IDirect3DSurface8* mixed = Surface(2, 2, D3DFMT_A8R8G8B8);
  // Across, 10 and 20 give 15, and 30 and 41 give 35.5, rounded to 36. The single source row then
  // serves both destination rows.
  ASSERT_EQ(LoadArgb(mixed, Grey({10, 20, 30, 41}), 4, 1, D3DX_FILTER_BOX), D3D_OK);
  EXPECT_EQ(Pixels(mixed), Grey({15, 36, 15, 36}));
  // Bilinear in both directions: the centre of a 2 x 2 between four values.
  IDirect3DSurface8* wide = Surface(3, 3, D3DFMT_A8R8G8B8);
  // The middle pixel mixes all four values equally: (0 + 100 + 200 + 40) / 4 = 85. The corners
  // keep their source values because positions outside the image are clamped.
  ASSERT_EQ(LoadArgb(wide, Grey({0, 100, 200, 40}), 2, 2, D3DX_FILTER_LINEAR), D3D_OK);
  // Positions -1/6, 1/2, 7/6 of a pixel: clamped, halfway, clamped.
  EXPECT_EQ(Pixels(wide), Grey({0, 50, 100, 100, 85, 70, 200, 120, 40}));
  mixed->Release();
  wide->Release();
  // NONE copies the overlap from the top left, and a smaller source leaves
  // the rest of the destination as it was.
  ASSERT_EQ(LoadArgb(s, source, 4, 4, D3DX_FILTER_NONE), D3D_OK);
  EXPECT_EQ(Pixels(s), (std::vector<std::uint32_t>{0xff000000, 0xff040404, 0xff080808, 0xff0c0c0c}));
  s->Release();
  // The 0x11 fill marks the pixels that the copy must not touch.
  IDirect3DSurface8* big = Surface(3, 3, D3DFMT_A8R8G8B8, 0x11);
  const RECT corner = {0, 0, 2, 2};
  // The pitch of 16 describes the full rows of 4 pixels although the rectangle takes only 2 of
  // them. The second copied row therefore starts at source[4], and lands at want[3] because the
  // destination is 3 wide.
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(big, nullptr, nullptr, source.data(), D3DFMT_A8R8G8B8, 16, nullptr, &corner,
                                      D3DX_FILTER_NONE, 0),
            D3D_OK);
  std::vector<std::uint32_t> want(9, 0x11111111);
  want[0] = source[0];
  want[1] = source[1];
  want[3] = source[4];
  want[4] = source[5];
  EXPECT_EQ(Pixels(big), want);
  big->Release();
}

TEST_F(CD3DXImageTest, RectanglesAndColourKey) {
  const std::vector<std::uint32_t> source = {0xff010101, 0xff020202, 0xff030303,  //
                                             0xff040404, 0xff00ff00, 0xff060606};
  IDirect3DSurface8* s = Surface(3, 3, D3DFMT_A8R8G8B8, 0x11);
  // Right and bottom are exclusive: from covers columns 1 and 2 of both rows, and to is the lower
  // right 2 x 2 corner. Equal sizes let D3DX_FILTER_NONE copy the whole block.
  const RECT from = {1, 0, 3, 2}, to = {1, 1, 3, 3};
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, &to, source.data(), D3DFMT_A8R8G8B8, 12, nullptr, &from,
                                      D3DX_FILTER_NONE, 0xff00ff00),
            D3D_OK);
  // The green pixel equals the key, alpha included, and becomes 0x00000000. The 0x11111111 pixels
  // lie outside the destination rectangle.
  EXPECT_EQ(Pixels(s), (std::vector<std::uint32_t>{0x11111111, 0x11111111, 0x11111111,  //
                                                   0x11111111, 0xff020202, 0xff030303,  //
                                                   0x11111111, 0x00000000, 0xff060606}));
  const RECT outside = {2, 2, 4, 3};
  // The right edge 4 lies beyond a surface 3 wide, so the call is refused instead of being
  // clipped.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, &outside, source.data(), D3DFMT_A8R8G8B8, 12, nullptr, &from,
                                      D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  // Memory carries no size of its own; without a source rectangle the extent of the image is
  // unknown. The next call is refused for its filter value of 0, which is not the same as
  // D3DX_FILTER_NONE.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, source.data(), D3DFMT_A8R8G8B8, 12, nullptr, nullptr,
                                      D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, source.data(), D3DFMT_A8R8G8B8, 12, nullptr, &from, 0, 0),
            D3DERR_INVALIDCALL);
  // A file's source rectangle, and one outside the image.
  const std::string bmp = GreyBmp(3, 1, {10, 20, 30});
  const RECT middle = {1, 0, 2, 1}, beyond = {0, 0, 4, 1};
  IDirect3DSurface8* one = Surface(1, 1, D3DFMT_A8R8G8B8);
  // The rectangle is one pixel, column 1, so the middle level 20 is the one to arrive.
  ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(one, nullptr, nullptr, bmp.data(), static_cast<UINT>(bmp.size()), &middle,
                                            D3DX_FILTER_NONE, 0, nullptr),
            D3D_OK);
  EXPECT_EQ(Pixels(one), Grey({20}));
  EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(one, nullptr, nullptr, bmp.data(), static_cast<UINT>(bmp.size()), &beyond,
                                            D3DX_FILTER_NONE, 0, nullptr),
            D3DERR_INVALIDCALL);
  one->Release();
  s->Release();
}

TEST_F(CD3DXImageTest, TexturesTakeTheFileSizeOrTheOneAsked) {
  const std::string bmp = GreyBmp(4, 2, {0, 40, 80, 120, 20, 60, 100, 140});
  IDirect3DTexture8* t = nullptr;
  D3DXIMAGE_INFO info;
  // A level count of 0 asks for the full chain down to 1 x 1.
  ASSERT_EQ(TextureFromFile(bmp, &t, 0, D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, &info), D3D_OK);
  EXPECT_EQ(info.Width, 4u);
  EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
  // The whole chain: 4 x 2, 2 x 1, 1 x 1; the device has no R8G8B8 textures.
  ASSERT_EQ(t->GetLevelCount(), 3u);
  D3DSURFACE_DESC desc;
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  // The levels as hexadecimal bytes, 40 being 0x28, with 0 in the unused top byte of X8R8G8B8.
  EXPECT_EQ(Level(t, 0), (std::vector<std::uint32_t>{0x000000, 0x282828, 0x505050, 0x787878,  //
                                                     0x141414, 0x3c3c3c, 0x646464, 0x8c8c8c}));
  // Each pixel is the mean of a 2 x 2 block: (0 + 40 + 20 + 60) / 4 = 30 = 0x1e and (80 + 120 +
  // 100 + 140) / 4 = 110 = 0x6e. The last level averages these two to 70 = 0x46.
  EXPECT_EQ(Level(t, 1), (std::vector<std::uint32_t>{0x1e1e1e, 0x6e6e6e}));
  EXPECT_EQ(Level(t, 2), (std::vector<std::uint32_t>{0x464646}));
  t->Release();
  // Another size: box down, nearest up.
  ASSERT_EQ(TextureFromFile(bmp, &t, 1, D3DFMT_A8R8G8B8, 2, 1, D3DX_FILTER_BOX), D3D_OK);
  EXPECT_EQ(Level(t, 0), (std::vector<std::uint32_t>{0xff1e1e1e, 0xff6e6e6e}));
  t->Release();
  // Only the width grows, so each column is doubled and the two rows stay apart.
  ASSERT_EQ(TextureFromFile(bmp, &t, 1, D3DFMT_A8R8G8B8, 8, 2, D3DX_FILTER_POINT), D3D_OK);
  EXPECT_EQ(Level(t, 0), Grey({0, 0, 40, 40, 80, 80, 120, 120, 20, 20, 60, 60, 100, 100, 140, 140}));
  t->Release();
  // Levels beyond the chain are the chain; D3DXCreateTexture makes empty ones.
  ASSERT_EQ(TextureFromFile(bmp, &t, 9), D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 3u);
  t->Release();
  // With no size given the width becomes 256, and halving 256 down to 1 makes nine levels. An
  // unknown format turns into A8R8G8B8.
  ASSERT_EQ(D3DXCreateTexture(m_Device, D3DX_DEFAULT, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &t), D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 9u);
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 256u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  t->Release();
  // Level 1 of 16 x 8 is 8 x 4. The format is replaced here just as it is when a file is loaded.
  ASSERT_EQ(D3DXCreateTexture(m_Device, 16, 8, 2, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  t->GetLevelDesc(1, &desc);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Height, 4u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  t->Release();
}

TEST_F(CD3DXImageTest, ImagesAboveTheDeviceMaximumAreScaledToFit) {
  // Lowered to 4 so that small pictures exceed the maximum and the results stay easy to list. It
  // is set before the first texture is made.
  PlatD3DTestHooks().m_MaxTextureSize = 4;
  // Columns alternate 0 and 200: the box gives 100, the point the odd ones.
  std::vector<int> stripes;
  // With rows of 8 pixels, an even number, the parity of i is also that of the column, so both
  // rows have the same stripes.
  for (int i = 0; i < 16; ++i) stripes.push_back(i % 2 ? 200 : 0);
  const std::string bmp = GreyBmp(8, 2, stripes);
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(TextureFromFile(bmp, &t, 1, D3DFMT_X8R8G8B8), D3D_OK);
  D3DSURFACE_DESC desc;
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 4u);
  // The height was within the limit and stays 2: the sides are limited separately, and the
  // picture's proportions are not kept.
  EXPECT_EQ(desc.Height, 2u);
  EXPECT_EQ(Level(t, 0), std::vector<std::uint32_t>(8, 0x646464));
  t->Release();
  // From 8 to 4 columns the centres fall on columns 1, 3, 5 and 7, all of them 200 = 0xc8.
  ASSERT_EQ(TextureFromFile(bmp, &t, 1, D3DFMT_X8R8G8B8, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FILTER_POINT), D3D_OK);
  EXPECT_EQ(Level(t, 0), std::vector<std::uint32_t>(8, 0xc8c8c8));
  t->Release();
  // An asked size above the maximum is cut to it too.
  ASSERT_EQ(TextureFromFile(bmp, &t, 0, D3DFMT_UNKNOWN, 16, 16), D3D_OK);
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 4u);
  // The chain is counted from the reduced size: 4, 2 and 1 make three levels, where the 16 asked
  // for would have made five.
  EXPECT_EQ(t->GetLevelCount(), 3u);
  t->Release();
  ASSERT_EQ(D3DXCreateTexture(m_Device, 2048, 2048, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 4u);
  t->Release();
}

TEST_F(CD3DXImageTest, FormatsTheDeviceLacksBecomeTheNearestItHas) {
  // The format asked for beside the one the texture must end up with. Formats the device has, such
  // as R5G6B5, come back unchanged; the replacements here have no alpha, as is true of R8G8B8 and
  // X4R4G4B4 themselves.
  struct SCase {
    D3DFORMAT m_Asked;
    D3DFORMAT m_Made;
  };
  const SCase cases[] = {
      {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8},   {D3DFMT_X4R4G4B4, D3DFMT_X1R5G5B5}, {D3DFMT_R5G6B5, D3DFMT_R5G6B5},
      {D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4}, {D3DFMT_DXT1, D3DFMT_X8R8G8B8},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Asked);
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(D3DXCreateTexture(m_Device, 8, 8, 1, 0, c.m_Asked, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, c.m_Made);
    t->Release();
  }
  // The file's format, alpha kept: an RGBA PNG is A8R8G8B8, a grey one X8R8G8B8.
  SPngSpec rgba;
  rgba.m_Width = 1;
  rgba.m_Color = PNG_RGBA;
  rgba.m_Samples = {1, 2, 3, 4};
  // Copied from the RGBA layout, so only the colour type and the samples differ and the change of
  // format can come from nothing else.
  SPngSpec grey = rgba;
  grey.m_Color = PNG_GREY;
  grey.m_Samples = {9};
  for (auto [file, made] : {std::make_pair(MakePng(rgba), D3DFMT_A8R8G8B8),
                            std::make_pair(MakePng(grey), D3DFMT_X8R8G8B8)}) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(TextureFromFile(file, &t), D3D_OK);
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, made);
    t->Release();
  }
  // P8 asked for a true-colour image gives the image's own kind.
  IDirect3DTexture8* t = nullptr;
  // The file has no palette for P8 to use, so the request is set aside and the PNG's alpha decides
  // the format. The samples 1, 2, 3, 4 are red, green, blue and alpha, hence 0x04010203.
  ASSERT_EQ(TextureFromFile(MakePng(rgba), &t, 1, D3DFMT_P8), D3D_OK);
  D3DSURFACE_DESC desc;
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(Level(t, 0), (std::vector<std::uint32_t>{0x04010203}));
  t->Release();
}

TEST_F(CD3DXImageTest, PalettizedTexturesGiveTheirPaletteAndPointSampleTheirMips) {
  SBmpSpec layout;
  layout.m_Width = 4;
  layout.m_Height = 4;
  layout.m_Bits = 8;
  // Entry i has red and blue at i * 16 and no green: entry 5 is 0xff500050. Pixel i has index i,
  // so an index also tells the position it came from.
  for (int i = 0; i < 16; ++i) layout.m_Palette.push_back(0xff000000u | static_cast<std::uint32_t>(i) * 0x100010u);
  for (int i = 0; i < 16; ++i) layout.m_Indices.push_back(static_cast<std::uint8_t>(i));
  const std::string bmp = MakeBmp(layout);
  IDirect3DTexture8* t = nullptr;
  PALETTEENTRY palette[256];
  // Fills the palette with a value that is not expected anywhere, so that entries the call leaves
  // unwritten are noticed, such as entry 200, which the file does not have.
  std::memset(palette, 0x77, sizeof(palette));
  D3DXIMAGE_INFO info;
  ASSERT_EQ(TextureFromFile(bmp, &t, 0, D3DFMT_UNKNOWN, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FILTER_POINT, &info, palette),
            D3D_OK);
  EXPECT_EQ(info.Format, D3DFMT_P8);
  D3DSURFACE_DESC desc;
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_P8);
  ASSERT_EQ(t->GetLevelCount(), 3u);
  EXPECT_EQ(palette[5].peRed, 0x50);
  EXPECT_EQ(palette[5].peGreen, 0x00);
  EXPECT_EQ(palette[5].peBlue, 0x50);
  EXPECT_EQ(palette[5].peFlags, 255);
  EXPECT_EQ(palette[200].peFlags, 255);  // entries the file lacks are opaque black
  EXPECT_EQ(palette[200].peRed, 0);
  std::vector<std::uint32_t> indices(16);
  for (int i = 0; i < 16; ++i) indices[i] = static_cast<std::uint32_t>(i);
  EXPECT_EQ(Level(t, 0), indices);
  // Default mip filter on P8: the pixel under each centre, not a mean.
  EXPECT_EQ(Level(t, 1), (std::vector<std::uint32_t>{5, 7, 13, 15}));
  EXPECT_EQ(Level(t, 2), (std::vector<std::uint32_t>{15}));
  t->Release();
  // Asked as X8R8G8B8, the palette expands.
  ASSERT_EQ(TextureFromFile(bmp, &t, 1, D3DFMT_X8R8G8B8), D3D_OK);
  // Pixel 5 has index 5 and shows that entry's colour, with 0 in the unused top byte.
  EXPECT_EQ(Level(t, 0)[5], 0x500050u);
  t->Release();
}

TEST_F(CD3DXImageTest, TheColourKeyActsOnLevelZeroAndOnPalettes) {
  // Magenta is the key: it becomes transparent black, and the level below
  // averages that in.
  SBmpSpec rgb;
  rgb.m_Width = 2;
  rgb.m_Height = 2;
  rgb.m_Argb = {0xffff00ff, 0xff404040, 0xff404040, 0xff404040};
  IDirect3DTexture8* t = nullptr;
  const std::string file = MakeBmp(rgb);
  // The size arguments of 0 take the file's 2 x 2, and 0 levels make the chain of two that the
  // checks read. D3DX_FILTER_NONE copies level 0, so the keyed pixel is not blended before it gets
  // there.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Device, file.data(), static_cast<UINT>(file.size()), 0, 0, 0, 0,
                                                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT,
                                                0xffff00ff, nullptr, nullptr, &t),
            D3D_OK);
  EXPECT_EQ(Level(t, 0), (std::vector<std::uint32_t>{0x00000000, 0xff404040, 0xff404040, 0xff404040}));
  // The cleared pixel counts as black in the colours too: (0 + 3 x 64 + 2) / 4 = 48 = 0x30.
  EXPECT_EQ(Level(t, 1), (std::vector<std::uint32_t>{0xbf303030}));  // (0 + 3 x 255 + 2) / 4 = 191
  t->Release();
  // A palettized texture hands back its palette with the key entry cleared.
  SBmpSpec indexed;
  indexed.m_Width = 2;
  indexed.m_Bits = 8;
  indexed.m_Palette = {0xffff00ff, 0xff102030};
  indexed.m_Indices = {0, 1};
  const std::string p8 = MakeBmp(indexed);
  PALETTEENTRY palette[256];
  // P8 is asked for by name and one level is made, so the texture holds the indices themselves and
  // the key can show only in the palette.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Device, p8.data(), static_cast<UINT>(p8.size()), 0, 0, 1, 0,
                                                D3DFMT_P8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT,
                                                0xffff00ff, nullptr, palette, &t),
            D3D_OK);
  // The indices stay as they were: pixel 0 still names entry 0, which has lost its colour and
  // alpha. Entry 1 does not match the key and is unchanged.
  EXPECT_EQ(Level(t, 0), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(palette[0].peFlags, 0);
  EXPECT_EQ(palette[0].peRed, 0);
  EXPECT_EQ(palette[1].peRed, 0x10);
  EXPECT_EQ(palette[1].peFlags, 255);
  t->Release();
}

TEST_F(CD3DXImageTest, MipLevelsAreBoxAveragesOfTheLevelAbove) {
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(D3DXCreateTexture(m_Device, 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  ASSERT_EQ(t->GetLevelCount(), 3u);
  IDirect3DSurface8* levels[3];
  // GetSurfaceLevel adds a reference to each surface, which is why the levels are released one by
  // one before the texture at the end.
  for (UINT i = 0; i < 3; ++i) ASSERT_EQ(t->GetSurfaceLevel(i, &levels[i]), D3D_OK);
  const std::vector<std::uint32_t> top = {
      0xff000000, 0xff000002, 0x10203040, 0x10203040,  //
      0xff000001, 0xff000003, 0x30405060, 0x30405060,  //
      0x00ffffff, 0x00ffffff, 0xff800000, 0xff000080,  //
      0xffffffff, 0xffffffff, 0xff008000, 0xff000000,
  };
  ASSERT_EQ(LoadArgb(levels[0], top, 4, 4, D3DX_FILTER_NONE), D3D_OK);
  // The order matters: level 2 is made from level 1, so level 1 must be filled first.
  for (int i = 1; i < 3; ++i)
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(levels[i], nullptr, nullptr, levels[i - 1], nullptr, nullptr, D3DX_DEFAULT, 0),
              D3D_OK);
  // Per channel (a + b + c + d + 2) / 4. Blue in the first block is (0 + 2 + 1 + 3 + 2) / 4 = 2;
  // alpha in the third is (0 + 0 + 255 + 255 + 2) / 4 = 128 = 0x80; in the fourth, each colour
  // occurs once at 0x80 and leaves 0x20.
  EXPECT_EQ(Pixels(levels[1]), (std::vector<std::uint32_t>{0xff000002, 0x20304050, 0x80ffffff, 0xff202020}));
  // (0xff + 0x20 + 0x80 + 0xff + 2) / 4 = 0xa8 alpha, and so on per channel.
  EXPECT_EQ(Pixels(levels[2]), (std::vector<std::uint32_t>{0xa854585c}));
  // A surface may not be its own source; the call is refused before anything is filtered.
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(levels[1], nullptr, nullptr, levels[1], nullptr, nullptr, D3DX_DEFAULT, 0),
            D3DERR_INVALIDCALL);
  for (IDirect3DSurface8* s : levels) s->Release();
  t->Release();
}

TEST_F(CD3DXImageTest, DirectHalvingEqualsTheGeneralBox) {
  // A key that matches nothing sends the same pixels through the general
  // resampler: both must agree on every byte, for odd widths too.
  std::mt19937 random(16);
  // 30, 158: rows of 8-, 4- and 1-pixel steps.
  for (UINT width : {2u, 6u, 8u, 18u, 30u, 64u, 158u}) {
    // Halving gives widths of 1, 3, 4, 9, 15, 32 and 79, so rows with and without a remainder
    // after the wide steps are both covered.
    SCOPED_TRACE(width);
    std::vector<std::uint32_t> source(static_cast<std::size_t>(width) * 4);
    // The generator has a fixed seed, so a failing width shows the same pixels on every run.
    // Random alpha bytes test that channel as hard as the colours.
    for (std::uint32_t& v : source) v = static_cast<std::uint32_t>(random());
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
      IDirect3DSurface8* big = Surface(width, 4, format);
      ASSERT_EQ(LoadArgb(big, source, width, 4, D3DX_FILTER_NONE), D3D_OK);
      IDirect3DSurface8* direct = Surface(width / 2, 2, format);
      IDirect3DSurface8* general = Surface(width / 2, 2, format);
      ASSERT_EQ(D3DXLoadSurfaceFromSurface(direct, nullptr, nullptr, big, nullptr, nullptr, D3DX_FILTER_BOX, 0),
                D3D_OK);
      // The same call as above but for the last argument, the colour key. Any difference between
      // the results therefore comes from the path taken and not from the input.
      ASSERT_EQ(D3DXLoadSurfaceFromSurface(general, nullptr, nullptr, big, nullptr, nullptr, D3DX_FILTER_BOX, 0x12345678),
                D3D_OK);
      EXPECT_EQ(Pixels(direct), Pixels(general));
      big->Release();
      direct->Release();
      general->Release();
    }
  }
}

TEST_F(CD3DXImageTest, HalvingRoundsEachChannelsFourSumToNearest) {
  // (a + b + c + d + 2) / 4 per channel, on the sums where halves round apart.
  struct SCase {
    // Corners in reading order: upper left, upper right, lower left, lower right. The position of
    // the odd value matters: for {0, 0, 0, 1}, rounding up by pairs gives 0 and 1 and then 1,
    // while the four-sum gives (1 + 2) / 4 = 0.
    std::uint8_t m_Corner[4];
    std::uint8_t m_Average;
  } cases[] = {
      {{0, 0, 0, 1}, 0},       {{0, 0, 1, 1}, 1},       {{0, 1, 1, 1}, 1},       {{1, 0, 0, 0}, 0},
      {{0, 1, 0, 2}, 1},       {{1, 2, 2, 0}, 1},       {{1, 1, 0, 0}, 1},       {{3, 0, 0, 0}, 1},
      {{0, 255, 0, 0}, 64},    {{255, 255, 255, 254}, 255}, {{255, 254, 254, 254}, 254}, {{255, 0, 255, 0}, 128},
      {{1, 2, 3, 4}, 3},       {{9, 0, 0, 0}, 2},       {{10, 0, 0, 0}, 3},      {{255, 255, 255, 255}, 255},
  };
  // Each case in every channel of its own 2 x 2 block, 16 blocks a row.
  const UINT count = sizeof cases / sizeof cases[0], width = 2 * count;
  std::vector<std::uint32_t> source(static_cast<std::size_t>(width) * 2);
  // Case i starts at column 2 * i; corner / 2 picks the row and corner % 2 the column in the
  // block. Corner 3 of case 1 is at 32 + 2 + 1 = 35. The factor 0x01010101 puts the value into all
  // four channels, alpha included.
  for (UINT i = 0; i < count; ++i)
    for (int corner = 0; corner < 4; ++corner)
      source[(corner / 2) * width + 2 * i + corner % 2] = 0x01010101u * cases[i].m_Corner[corner];
  IDirect3DSurface8* big = Surface(width, 2, D3DFMT_A8R8G8B8);
  IDirect3DSurface8* half = Surface(count, 1, D3DFMT_A8R8G8B8);
  ASSERT_EQ(LoadArgb(big, source, width, 2, D3DX_FILTER_NONE), D3D_OK);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(half, nullptr, nullptr, big, nullptr, nullptr, D3DX_FILTER_BOX, 0), D3D_OK);
  const std::vector<std::uint32_t> got = Pixels(half);
  // The index is printed with a failure because it leads straight to the row of the table.
  for (UINT i = 0; i < count; ++i) EXPECT_EQ(got[i], 0x01010101u * cases[i].m_Average) << i;
  big->Release();
  half->Release();
}

TEST_F(CD3DXImageTest, NewSurfacesReadAsZerosWhereNoLoadWrote) {
  // Each surface is made where a released one full of 0xcd lay.
  struct SCase {
    // The cases differ in how much of the new surface a load covers: nothing, everything, the left
    // half, or nothing because the load fails. What was not covered must read as 0.
    const char* m_Name;
    UINT m_SourceWidth;  // 0: nothing loaded
    D3DFORMAT m_SourceFormat;
    HRESULT m_Result;
    std::vector<std::uint32_t> m_Pixels;
  } cases[] = {
      {"untouched", 0, D3DFMT_A8R8G8B8, D3D_OK, std::vector<std::uint32_t>(8, 0)},
      {"covered", 4, D3DFMT_A8R8G8B8, D3D_OK, {0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24}},
      {"half copied", 2, D3DFMT_A8R8G8B8, D3D_OK, {0x11, 0x12, 0, 0, 0x21, 0x22, 0, 0}},
      {"failed whole load", 4, D3DFMT_P8, D3DERR_INVALIDCALL, std::vector<std::uint32_t>(8, 0)},
  };
  const std::vector<std::uint32_t> source = {0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    // The released surface has the same size and format as the next one, so its memory is likely
    // to be handed out again. Leftover 0xcd bytes would then show up in the comparison.
    Surface(4, 2, D3DFMT_A8R8G8B8, 0xcd)->Release();
    IDirect3DSurface8* s = nullptr;
    // Made directly by the device because the Surface helper fills what it creates, which would
    // hide the state under test.
    ASSERT_EQ(m_Device->CreateImageSurface(4, 2, D3DFMT_A8R8G8B8, &s), D3D_OK);
    if (c.m_SourceWidth) {
      // A P8 source without a palette cannot be converted.
      const RECT r = {0, 0, static_cast<LONG>(c.m_SourceWidth), 2};
      std::vector<std::uint32_t> rows;
      // Packs the wanted columns tightly: a width of 2 takes 0x11, 0x12, 0x21 and 0x22, and the
      // pitch passed below is the matching 8 bytes.
      for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < c.m_SourceWidth; ++x) rows.push_back(source[y * 4 + x]);
      EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, rows.data(), c.m_SourceFormat, c.m_SourceWidth * 4,
                                          nullptr, &r, D3DX_FILTER_NONE, 0),
                c.m_Result);
    }
    // After the failed load this expects zeros as well: the error must not expose what the memory
    // held before.
    EXPECT_EQ(Pixels(s), c.m_Pixels);
    s->Release();
  }
  // A texture's levels below a file smaller than the texture itself.
  IDirect3DTexture8* t = nullptr;
  // The 1 x 1 file covers only the upper left pixel of the 2 x 2 texture. Level 5 arrives as
  // opaque 0xff050505 and the other three stay 0.
  ASSERT_EQ(TextureFromFile(GreyBmp(1, 1, {5}), &t, 1, D3DFMT_A8R8G8B8, 2, 2, D3DX_FILTER_NONE), D3D_OK);
  EXPECT_EQ(Level(t, 0), (std::vector<std::uint32_t>{0xff050505, 0, 0, 0}));
  t->Release();
}

TEST_F(CD3DXImageTest, BadCallsAreRefused) {
  IDirect3DTexture8* t = nullptr;
  const std::string bmp = GreyBmp(1, 1, {5});
  // The file is a good one, so the missing device is the only thing wrong. The calls after it
  // likewise leave out one required pointer, the texture result and then the surface.
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(nullptr, bmp.data(), static_cast<UINT>(bmp.size()), 0, 0, 1, 0,
                                                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                nullptr, nullptr, &t),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateTexture(m_Device, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(nullptr, nullptr, nullptr, bmp.data(), static_cast<UINT>(bmp.size()),
                                            nullptr, D3DX_FILTER_NONE, 0, nullptr),
            D3DERR_INVALIDCALL);
  // A surface the conversion cannot write.
  IDirect3DSurface8* depth = nullptr;
  ASSERT_EQ(m_Device->CreateDepthStencilSurface(4, 4, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
  // The picture is valid and the surface is at fault, so the result is D3DERR_INVALIDCALL and not
  // D3DXERR_INVALIDDATA.
  EXPECT_EQ(LoadFile(depth, bmp), D3DERR_INVALIDCALL);
  depth->Release();
}

}  // namespace
