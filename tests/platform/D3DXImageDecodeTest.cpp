// The image decoders through the D3DX entry points: each file kind's info
// and pixels, the data that is always refused, and damaged and truncated
// files (an error, nothing loaded).
#include "D3DXImageTestSupport.h"

#include <ImageFiles.h>

using namespace ImageFiles;

namespace {

// A 3 x 2 picture: red, green, blue / white, black, grey 0x84 (exact in 5 bits).
const std::vector<std::uint32_t> kPicture = {0xffff0000, 0xff00ff00, 0xff0000ff,
                                             0xffffffff, 0xff000000, 0xff848484};
// The same with alpha: 0x80 red, opaque green, clear blue, ...
const std::vector<std::uint32_t> kAlphaPicture = {0x80ff0000, 0xff00ff00, 0x000000ff,
                                                  0x40ffffff, 0xff000000, 0xc0848484};
// Index i names entry i, so an indexed file with kPicture as its palette must decode to the same
// six pixels as a true-colour one.
const std::vector<std::uint8_t> kIndices = {0, 1, 2, 3, 4, 5};

// Fills in the true-colour pixels as well as the palette and indices, so the same base serves the
// 1- to 32-bit cases. A test then changes just the fields it is about.
SBmpSpec Bmp(int bits) {
  SBmpSpec s;
  s.m_Width = 3;
  s.m_Height = 2;
  s.m_Bits = bits;
  s.m_Argb = kPicture;
  s.m_Palette = kPicture;
  s.m_Indices = kIndices;
  return s;
}

// Carries pixels, colour map, indices and grey levels together, so one base serves the mapped,
// true-colour and grey types. The grey levels are the ones that the "tga3" case expects back.
STgaSpec Tga(int type, int bits) {
  STgaSpec s;
  s.m_Type = type;
  s.m_Width = 3;
  s.m_Height = 2;
  s.m_Bits = bits;
  s.m_Argb = kPicture;
  s.m_ColorMap = kPicture;
  s.m_Indices = kIndices;
  s.m_Grey = {0x00, 0x40, 0x80, 0xc0, 0xff, 0x10};
  return s;
}

// Multiplying by 0x010101 copies a level into red, green and blue: 0x40 with alpha 0x80 becomes
// 0x80404040. An empty alpha list means opaque; otherwise it needs an entry for every grey level,
// as it is indexed alongside them.
std::vector<std::uint32_t> Greys(const std::vector<std::uint8_t>& g, const std::vector<std::uint8_t>& a = {}) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < g.size(); ++i)
    out.push_back((a.empty() ? 0xffu : a[i]) << 24 | g[i] * 0x010101u);
  return out;
}

SPngSpec Png(EPngColor color, int depth, std::vector<std::uint16_t> samples) {
  SPngSpec s;
  s.m_Width = 3;
  s.m_Height = 2;
  s.m_Color = color;
  s.m_BitDepth = depth;
  s.m_Samples = std::move(samples);
  return s;
}

// Splits pixels into samples in the order red, green, blue and, if asked, alpha. For 16-bit files
// the scale is 257, which repeats the byte: 0x84 * 257 = 0x8484 and 0xff * 257 = 0xffff. Keeping
// the high byte on decoding therefore gives back the 8-bit value exactly.
std::vector<std::uint16_t> RgbSamples(const std::vector<std::uint32_t>& argb, bool alpha, int scale = 1) {
  std::vector<std::uint16_t> out;
  for (std::uint32_t c : argb) {
    out.push_back(static_cast<std::uint16_t>(((c >> 16) & 0xff) * scale));
    out.push_back(static_cast<std::uint16_t>(((c >> 8) & 0xff) * scale));
    out.push_back(static_cast<std::uint16_t>((c & 0xff) * scale));
    if (alpha) out.push_back(static_cast<std::uint16_t>((c >> 24) * scale));
  }
  return out;
}

// One file with what must be reported about it and what must be loaded from it. The two differ on
// purpose: a palettized file reports D3DFMT_P8, yet its pixels are compared after expansion to
// A8R8G8B8.
struct SDecodeCase {
  const char* m_Name;
  std::string m_File;
  D3DFORMAT m_Format;
  D3DXIMAGE_FILEFORMAT m_Kind;
  std::vector<std::uint32_t> m_Expected;  // the 3 x 2 pixels in an A8R8G8B8 surface
  int m_Tolerance;
};

// Builds the whole table in memory, so no picture files are needed on disk. The small lambdas fix
// the file kind and tolerance per format; lossless kinds demand exact pixels, with a tolerance of
// 0.
std::vector<SDecodeCase> DecodeCases() {
  std::vector<SDecodeCase> c;
  auto bmp = [&](const char* name, SBmpSpec s, D3DFORMAT f, std::vector<std::uint32_t> e) {
    c.push_back({name, MakeBmp(s), f, D3DXIFF_BMP, std::move(e), 0});
  };
  bmp("bmp24", Bmp(24), D3DFMT_R8G8B8, kPicture);
  // The stored row order changes but the expected picture does not, so a decoder that ignores the
  // order would return the rows swapped.
  SBmpSpec topDown = Bmp(24);
  topDown.m_TopDown = true;
  bmp("bmp24 top-down", topDown, D3DFMT_R8G8B8, kPicture);
  bmp("bmp32", Bmp(32), D3DFMT_X8R8G8B8, kPicture);
  bmp("bmp16 555", Bmp(16), D3DFMT_X8R8G8B8, kPicture);
  SBmpSpec b565 = Bmp(16);
  b565.m_Compression = BMP_BITFIELDS;
  b565.m_RedMask = 0xf800;
  b565.m_GreenMask = 0x07e0;
  b565.m_BlueMask = 0x001f;
  // 0x84 in 6 bits is 33, which reads back as 33 * 255 / 63 = 134.
  bmp("bmp16 565 bitfields", b565, D3DFMT_X8R8G8B8,
      {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff, 0xff000000, 0xff848684});
  // With an alpha mask the reported format becomes A8R8G8B8, while the plain 32-bit case above
  // reports X8R8G8B8 and reads as opaque.
  SBmpSpec b32a = Bmp(32);
  b32a.m_Header = BMP_V5;
  b32a.m_Compression = BMP_BITFIELDS;
  b32a.m_AlphaMask = 0xff000000;
  b32a.m_Argb = kAlphaPicture;
  b32a.m_TopDown = true;
  bmp("bmp32 v5 alpha", b32a, D3DFMT_A8R8G8B8, kAlphaPicture);
  // Red and blue trade places in the file. A decoder that assumed the usual byte positions instead
  // of using the masks would show the red pixel as blue.
  SBmpSpec b32m = Bmp(32);
  b32m.m_Compression = BMP_BITFIELDS;
  b32m.m_RedMask = 0x000000ff;
  b32m.m_GreenMask = 0x0000ff00;
  b32m.m_BlueMask = 0x00ff0000;
  bmp("bmp32 bitfields swapped", b32m, D3DFMT_X8R8G8B8, kPicture);
  bmp("bmp8", Bmp(8), D3DFMT_P8, kPicture);
  // A palette of 6 entries instead of the full 256 moves the pixel data forward, so the colour
  // count has to enter into where the pixels are found.
  SBmpSpec b8used = Bmp(8);
  b8used.m_ColorsUsed = 6;
  bmp("bmp8 six colours", b8used, D3DFMT_P8, kPicture);
  bmp("bmp4", Bmp(4), D3DFMT_P8, kPicture);
  // One bit can name just two entries, so this case brings its own palette and indices. Rows are 3
  // pixels wide and use only part of a byte, and the second row must start on fresh data.
  SBmpSpec b1 = Bmp(1);
  b1.m_Palette = {0xff102030, 0xffa0b0c0};
  b1.m_Indices = {0, 1, 1, 1, 0, 1};
  bmp("bmp1", b1, D3DFMT_P8, {0xff102030, 0xffa0b0c0, 0xffa0b0c0, 0xffa0b0c0, 0xff102030, 0xffa0b0c0});
  SBmpSpec core = Bmp(24);
  core.m_Header = BMP_CORE;
  bmp("bmp core 24", core, D3DFMT_R8G8B8, kPicture);
  SBmpSpec core8 = Bmp(8);
  core8.m_Header = BMP_CORE;
  bmp("bmp core 8", core8, D3DFMT_P8, kPicture);

  auto tga = [&](const char* name, STgaSpec s, D3DFORMAT f, std::vector<std::uint32_t> e) {
    c.push_back({name, MakeTga(s), f, D3DXIFF_TGA, std::move(e), 0});
  };
  tga("tga2 24", Tga(2, 24), D3DFMT_R8G8B8, kPicture);
  // The id text lies between the TGA header and the pixels. If its length were not skipped, the
  // letters would be read as colours.
  STgaSpec top = Tga(2, 24);
  top.m_TopOrigin = true;
  top.m_Id = "made by a test";
  tga("tga2 24 top origin", top, D3DFMT_R8G8B8, kPicture);
  STgaSpec rtl = Tga(2, 24);
  rtl.m_RightToLeft = true;
  tga("tga2 24 right to left", rtl, D3DFMT_R8G8B8, kPicture);
  // Alpha counts here because the descriptor declares 8 alpha bits. The "no alpha bits" case has
  // the same depth without that count and must report X8R8G8B8.
  STgaSpec t32 = Tga(2, 32);
  t32.m_AlphaBits = 8;
  t32.m_Argb = kAlphaPicture;
  tga("tga2 32 alpha", t32, D3DFMT_A8R8G8B8, kAlphaPicture);
  STgaSpec t32top = t32;
  t32top.m_TopOrigin = true;  // its bytes are the pixels as they stand
  tga("tga2 32 alpha top origin", t32top, D3DFMT_A8R8G8B8, kAlphaPicture);
  tga("tga2 32 no alpha bits", Tga(2, 32), D3DFMT_X8R8G8B8, kPicture);
  tga("tga2 16", Tga(2, 16), D3DFMT_X8R8G8B8, kPicture);
  // One alpha bit keeps only the top bit of the 8: 0x80 and 0xc0 become 0xff, while 0x40 becomes
  // 0. The colour is kept under a clear alpha, so white at 0x40 is expected as 0x00ffffff.
  STgaSpec t16a = Tga(2, 16);
  t16a.m_AlphaBits = 1;
  t16a.m_Argb = kAlphaPicture;  // the top bit of the alpha
  tga("tga2 16 alpha", t16a, D3DFMT_A8R8G8B8,
      {0xffff0000, 0xff00ff00, 0x000000ff, 0x00ffffff, 0xff000000, 0xff848484});
  tga("tga1", Tga(1, 8), D3DFMT_P8, kPicture);
  // The map's first entry has number 4, so index 4 means the first stored colour and index 9 the
  // sixth. Without subtracting 4, the last indices would run past the six entries.
  STgaSpec t1first = Tga(1, 8);
  t1first.m_MapFirst = 4;
  t1first.m_MapBits = 32;
  t1first.m_ColorMap = kAlphaPicture;
  t1first.m_Indices = {4, 5, 6, 7, 8, 9};
  tga("tga1 map from entry 4", t1first, D3DFMT_P8, kAlphaPicture);
  // A 32-bit map whose alpha bytes are all 0 is opaque; a 16-bit map's
  // attribute bit is alpha only when the descriptor counts it.
  STgaSpec t1clear = Tga(1, 8);
  t1clear.m_MapBits = 32;
  for (std::uint32_t& c : t1clear.m_ColorMap) c &= 0x00ffffff;
  tga("tga1 32-bit map, alpha unused", t1clear, D3DFMT_P8, kPicture);
  STgaSpec t1map16 = Tga(1, 8);
  t1map16.m_MapBits = 16;
  t1map16.m_ColorMap = kAlphaPicture;
  tga("tga1 16-bit map", t1map16, D3DFMT_P8, kPicture);
  // The same file as the case before except for the alpha count, which shows that the count alone
  // decides whether the map's top bit is read as alpha.
  t1map16.m_AlphaBits = 1;
  tga("tga1 16-bit map, attribute bit", t1map16, D3DFMT_P8,
      {0xffff0000, 0xff00ff00, 0x000000ff, 0x00ffffff, 0xff000000, 0xff848484});
  tga("tga3", Tga(3, 8), D3DFMT_X8R8G8B8, Greys({0x00, 0x40, 0x80, 0xc0, 0xff, 0x10}));
  // Two bytes a pixel, grey and alpha. The expected greys come from m_Grey and the alphas from
  // kAlphaPicture, whose colours play no part in the result.
  STgaSpec t3a = Tga(3, 16);
  t3a.m_Argb = kAlphaPicture;
  tga("tga3 16 grey alpha", t3a, D3DFMT_A8R8G8B8,
      Greys({0x00, 0x40, 0x80, 0xc0, 0xff, 0x10}, {0x80, 0xff, 0x00, 0x40, 0xff, 0xc0}));
  STgaSpec t10 = Tga(10, 24);
  t10.m_Argb = {0xff112233, 0xff112233, 0xff112233, 0xff112233, 0xff445566, 0xff778899};
  tga("tga10 runs", t10, D3DFMT_R8G8B8, t10.m_Argb);
  // The top origin matters: stored top row first, the four equal pixels adjoin, three ending row 0
  // and one opening row 1, so a run can span the row end. Stored bottom row first, the file would
  // begin with 112233, 445566, 778899 and offer no such run.
  STgaSpec t10x = t10;
  t10x.m_RunsCrossRows = true;
  t10x.m_TopOrigin = true;
  tga("tga10 runs across rows", t10x, D3DFMT_R8G8B8, t10.m_Argb);
  STgaSpec t9 = Tga(9, 8);
  t9.m_Indices = {1, 1, 1, 2, 2, 0};
  tga("tga9", t9, D3DFMT_P8, {kPicture[1], kPicture[1], kPicture[1], kPicture[2], kPicture[2], kPicture[0]});
  STgaSpec t11 = Tga(11, 8);
  t11.m_Grey = {7, 7, 7, 7, 7, 9};
  tga("tga11", t11, D3DFMT_X8R8G8B8, Greys({7, 7, 7, 7, 7, 9}));

  auto png = [&](const char* name, SPngSpec s, D3DFORMAT f, std::vector<std::uint32_t> e) {
    c.push_back({name, MakePng(s), f, D3DXIFF_PNG, std::move(e), 0});
  };
  png("png rgb", Png(PNG_RGB, 8, RgbSamples(kPicture, false)), D3DFMT_X8R8G8B8, kPicture);
  SPngSpec interlaced = Png(PNG_RGB, 8, RgbSamples(kPicture, false));
  interlaced.m_Interlace = true;
  png("png rgb interlaced", interlaced, D3DFMT_X8R8G8B8, kPicture);
  png("png rgb 16", Png(PNG_RGB, 16, RgbSamples(kPicture, false, 257)), D3DFMT_X8R8G8B8, kPicture);
  png("png rgba", Png(PNG_RGBA, 8, RgbSamples(kAlphaPicture, true)), D3DFMT_A8R8G8B8, kAlphaPicture);
  png("png rgba 16", Png(PNG_RGBA, 16, RgbSamples(kAlphaPicture, true, 257)), D3DFMT_A8R8G8B8, kAlphaPicture);
  // The key colour is pure green. The matching pixel loses its alpha but keeps its colour, giving
  // 0x0000ff00, and the mere presence of a key changes the reported format to A8R8G8B8.
  SPngSpec rgbKey = Png(PNG_RGB, 8, RgbSamples(kPicture, false));
  rgbKey.m_Transparency = {0, 255, 0};
  png("png rgb trns", rgbKey, D3DFMT_A8R8G8B8,
      {0xffff0000, 0x0000ff00, 0xff0000ff, 0xffffffff, 0xff000000, 0xff848484});
  png("png grey", Png(PNG_GREY, 8, {0, 0x40, 0x80, 0xc0, 0xff, 0x10}), D3DFMT_X8R8G8B8,
      Greys({0, 0x40, 0x80, 0xc0, 0xff, 0x10}));
  png("png grey 1", Png(PNG_GREY, 1, {0, 1, 0, 1, 1, 0}), D3DFMT_X8R8G8B8, Greys({0, 255, 0, 255, 255, 0}));
  // Low depths are stretched to the full range by 255 / (2^bits - 1): a factor of 85 for two bits,
  // so 2 gives 170, and of 17 for four bits, so 8 gives 136.
  png("png grey 2", Png(PNG_GREY, 2, {0, 1, 2, 3, 3, 0}), D3DFMT_X8R8G8B8, Greys({0, 85, 170, 255, 255, 0}));
  png("png grey 4", Png(PNG_GREY, 4, {0, 1, 2, 15, 8, 3}), D3DFMT_X8R8G8B8,
      Greys({0, 17, 34, 255, 136, 51}));
  // Sixteen bits keep their high byte.
  png("png grey 16", Png(PNG_GREY, 16, {0x0000, 0x12ff, 0x8000, 0xc0c0, 0xffff, 0x1000}), D3DFMT_X8R8G8B8,
      Greys({0x00, 0x12, 0x80, 0xc0, 0xff, 0x10}));
  // The key 0x40 occurs twice, at the second and last pixel, and both must turn clear.
  SPngSpec greyKey = Png(PNG_GREY, 8, {0, 0x40, 0x80, 0xc0, 0xff, 0x40});
  greyKey.m_Transparency = {0x40};
  png("png grey trns", greyKey, D3DFMT_A8R8G8B8,
      Greys({0, 0x40, 0x80, 0xc0, 0xff, 0x40}, {255, 0, 255, 255, 255, 0}));
  // Samples alternate grey and alpha: 0x40, 0x80 is the second pixel and comes out as 0x80404040.
  png("png grey alpha", Png(PNG_GREY_ALPHA, 8, {0, 255, 0x40, 0x80, 0x80, 0, 0xc0, 1, 0xff, 255, 0x10, 7}),
      D3DFMT_A8R8G8B8, Greys({0, 0x40, 0x80, 0xc0, 0xff, 0x10}, {255, 0x80, 0, 1, 255, 7}));
  auto paletted = [&](int depth) {
    SPngSpec s = Png(PNG_PALETTE, depth, {0, 1, 2, 3, 4, 5});
    s.m_Palette = kPicture;
    return s;
  };
  png("png palette 8", paletted(8), D3DFMT_P8, kPicture);
  png("png palette 4", paletted(4), D3DFMT_P8, kPicture);
  // Two bits reach entries 0 to 3, so the palette is cut to 4 and the samples stay below that. The
  // one-bit case below does the same with 2 entries.
  SPngSpec p2 = paletted(2);
  p2.m_Samples = {0, 1, 2, 3, 3, 0};
  p2.m_Palette.resize(4);
  png("png palette 2", p2, D3DFMT_P8, {kPicture[0], kPicture[1], kPicture[2], kPicture[3], kPicture[3], kPicture[0]});
  SPngSpec p1 = paletted(1);
  p1.m_Samples = {0, 1, 1, 0, 1, 0};
  p1.m_Palette.resize(2);
  png("png palette 1", p1, D3DFMT_P8, {kPicture[0], kPicture[1], kPicture[1], kPicture[0], kPicture[1], kPicture[0]});
  // Only three alpha values are given for six entries; the entries after them stay opaque. The
  // format remains P8, since the alpha belongs to the palette, unlike the RGB key above.
  SPngSpec pt = paletted(8);
  pt.m_Transparency = {0x80, 0xff, 0x00};
  png("png palette trns", pt, D3DFMT_P8,
      {0x80ff0000, 0xff00ff00, 0x000000ff, 0xffffffff, 0xff000000, 0xff848484});
  SPngSpec pi = paletted(8);
  pi.m_Interlace = true;
  png("png palette interlaced", pi, D3DFMT_P8, kPicture);

  // JPEG is lossy: flat halves on the 16 x 16 blocks of its subsampled
  // colour come back within 2 at full quality.
  auto jpeg = [&](const char* name, bool grey, bool progressive) {
    // The colour edge at x = 16 falls on a block boundary, so neither flat half shares a block
    // with the other and no ringing blurs the result. The grey variant expects levels 0x30 and
    // 0xd0 instead of the two colours.
    SJpegSpec s;
    s.m_Width = 32;
    s.m_Height = 16;
    s.m_Grey = grey;
    s.m_Progressive = progressive;
    std::vector<std::uint32_t> e;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) {
        const std::uint32_t colour = x < 16 ? 0xffc04020 : 0xff2060a0;
        const std::uint8_t g = x < 16 ? 0x30 : 0xd0;
        s.m_Argb.push_back(colour);
        s.m_Grey8.push_back(g);
        e.push_back(grey ? 0xff000000u | g * 0x010101u : colour);
      }
    c.push_back({name, MakeJpeg(s), D3DFMT_X8R8G8B8, D3DXIFF_JPG, e, 2});
  };
  jpeg("jpeg baseline", false, false);
  jpeg("jpeg progressive", false, true);
  jpeg("jpeg grey", true, false);
  jpeg("jpeg grey progressive", true, true);
  return c;
}

// Compares the four bytes one by one, alpha included, so that a difference in one channel cannot
// carry into the next. The casts to int keep a negative difference negative: 0x10 against 0x12 is
// -2, which is within a tolerance of 2.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int k = 0; k < 32; k += 8) {
    const int d = static_cast<int>((a >> k) & 0xff) - static_cast<int>((b >> k) & 0xff);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

TEST_F(CD3DXImageTest, EachDecoderReportsItsFormatAndLoadsItsPixels) {
  for (const SDecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.m_Name);
    // The size is inferred from the pixel count: six pixels mean 3 x 2, anything else is taken as
    // the 32 x 16 JPEG picture. A case of another size needs a change here.
    const UINT width = c.m_Expected.size() == 6 ? 3 : 32;
    const UINT height = c.m_Expected.size() == 6 ? 2 : 16;
    D3DXIMAGE_INFO info;
    // The 0xee fill makes a field that the call leaves unwritten fail the checks below, rather
    // than pass by luck on a zero.
    std::memset(&info, 0xee, sizeof(info));
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.m_File.data(), static_cast<UINT>(c.m_File.size()), &info), D3D_OK);
    EXPECT_EQ(info.Width, width);
    EXPECT_EQ(info.Height, height);
    EXPECT_EQ(info.Depth, 1u);
    EXPECT_EQ(info.MipLevels, 1u);
    EXPECT_EQ(info.Format, c.m_Format);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    EXPECT_EQ(info.ImageFileFormat, c.m_Kind);

    IDirect3DSurface8* s = Surface(width, height, D3DFMT_A8R8G8B8);
    D3DXIMAGE_INFO loadInfo{};
    ASSERT_EQ(LoadFile(s, c.m_File, D3DX_FILTER_NONE, &loadInfo), D3D_OK);
    EXPECT_EQ(loadInfo.Format, c.m_Format);
    const std::vector<std::uint32_t> got = Pixels(s);
    // Must stop on a mismatch, as the loop indexes m_Expected by the positions in got.
    ASSERT_EQ(got.size(), c.m_Expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(Near(got[i], c.m_Expected[i], c.m_Tolerance))
          << "pixel " << i << ": " << std::hex << got[i] << " wanted " << c.m_Expected[i];
    s->Release();
  }
}

TEST_F(CD3DXImageTest, OtherDataIsRefusedAsInvalid) {
  SBmpSpec rle8 = Bmp(8);
  rle8.m_Compression = BMP_RLE8;
  SBmpSpec rle4 = Bmp(4);
  rle4.m_Compression = BMP_RLE4;
  SBmpSpec paletteBitfields = Bmp(8);
  paletteBitfields.m_Compression = BMP_BITFIELDS;
  SBmpSpec tooWide = Bmp(24);
  // 8193 is one more than the widest image accepted. A height of 1 keeps the file small, so only
  // the width can be the cause of the refusal.
  tooWide.m_Width = 8193;
  tooWide.m_Height = 1;
  tooWide.m_Argb.assign(8193, 0xff102030);
  std::string badType = MakeTga(Tga(2, 24));
  // Positions in the TGA header: byte 1 tells whether there is a colour map, byte 2 is the image
  // type and byte 16 the pixel depth. Each edit spoils one of them in an otherwise good file.
  badType[2] = 4;
  std::string badDepth = MakeTga(Tga(2, 24));
  badDepth[16] = 20;
  std::string mapWithoutMap = MakeTga(Tga(1, 8));
  mapWithoutMap[1] = 0;
  const std::string refused[] = {MakeGifHeader(3, 2),
                                 "GIF87a",
                                 MakePcxHeader(3, 2),
                                 MakeRawHeader(3, 2),
                                 "mhwanh",
                                 "plain text, not a picture at all",
                                 std::string(64, '\0'),
                                 MakeBmp(rle8),
                                 MakeBmp(rle4),
                                 MakeBmp(paletteBitfields),
                                 MakeBmp(tooWide),
                                 badType,
                                 badDepth,
                                 mapWithoutMap};
  for (const std::string& file : refused) {
    SCOPED_TRACE(file.substr(0, 8));
    D3DXIMAGE_INFO info;
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), static_cast<UINT>(file.size()), &info),
              D3DXERR_INVALIDDATA);
    // Starts as a non-null dummy so that the check for nullptr proves the failed call cleared it.
    // The dummy is never dereferenced.
    IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_EQ(TextureFromFile(file, &t), D3DXERR_INVALIDDATA);
    EXPECT_EQ(t, nullptr);
    IDirect3DSurface8* s = Surface(4, 4, D3DFMT_X8R8G8B8);
    EXPECT_EQ(LoadFile(s, file), D3DXERR_INVALIDDATA);
    // 0xcdcdcdcd is what the surface held before the load; all 16 pixels must still hold it.
    EXPECT_EQ(Pixels(s), std::vector<std::uint32_t>(16, 0xcdcdcdcd));
    s->Release();
  }
  // The widest image taken is 8192 pixels.
  tooWide.m_Width = 8192;
  tooWide.m_Argb.resize(8192);
  const std::string widest = MakeBmp(tooWide);
  D3DXIMAGE_INFO info;
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(widest.data(), static_cast<UINT>(widest.size()), &info), D3D_OK);
  EXPECT_EQ(info.Width, 8192u);
  D3DXIMAGE_INFO none;
  // A null pointer or a length of 0 is a wrong call, not a bad file, and therefore gives
  // D3DERR_INVALIDCALL instead of D3DXERR_INVALIDDATA.
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(nullptr, 10, &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(widest.data(), 0, &none), D3DERR_INVALIDCALL);
}

// One file of each decoder's kinds, for the damage sweeps.
std::vector<std::pair<const char*, std::string>> SweepFiles() {
  std::vector<std::pair<const char*, std::string>> files;
  files.emplace_back("bmp24", MakeBmp(Bmp(24)));
  files.emplace_back("bmp4", MakeBmp(Bmp(4)));
  SBmpSpec v5 = Bmp(32);
  v5.m_Header = BMP_V5;
  v5.m_Compression = BMP_BITFIELDS;
  v5.m_AlphaMask = 0xff000000;
  files.emplace_back("bmp32 v5", MakeBmp(v5));
  files.emplace_back("bmp core", [] {
    SBmpSpec s = Bmp(8);
    s.m_Header = BMP_CORE;
    return MakeBmp(s);
  }());
  files.emplace_back("tga2", MakeTga(Tga(2, 32)));
  files.emplace_back("tga1", MakeTga(Tga(1, 8)));
  STgaSpec t10 = Tga(10, 24);
  t10.m_Argb = {0xff112233, 0xff112233, 0xff112233, 0xff112233, 0xff445566, 0xff778899};
  files.emplace_back("tga10", MakeTga(t10));
  files.emplace_back("tga11", MakeTga(Tga(11, 8)));
  SPngSpec interlaced = Png(PNG_RGBA, 8, RgbSamples(kAlphaPicture, true));
  interlaced.m_Interlace = true;
  files.emplace_back("png rgba interlaced", MakePng(interlaced));
  SPngSpec palette = Png(PNG_PALETTE, 4, {0, 1, 2, 3, 4, 5});
  palette.m_Palette = kPicture;
  palette.m_Transparency = {0, 128};
  files.emplace_back("png palette", MakePng(palette));
  SJpegSpec jpeg;
  jpeg.m_Argb.assign(64, 0xff406080);
  files.emplace_back("jpeg", MakeJpeg(jpeg));
  // Continues from the colour layout: the grey values are added for this second file, and the
  // first was already built from the state before.
  jpeg.m_Progressive = true;
  jpeg.m_Grey = true;
  jpeg.m_Grey8.assign(64, 0x55);
  files.emplace_back("jpeg grey progressive", MakeJpeg(jpeg));
  return files;
}

TEST_F(CD3DXImageTest, EveryTruncationIsAnErrorAndLoadsNothing) {
  IDirect3DSurface8* s = Surface(3, 2, D3DFMT_A8R8G8B8);
  // Taken once from the fresh surface and compared after each file's sweep. That works because the
  // refill below writes the 0xcd bytes that a fresh surface holds.
  const std::vector<std::uint32_t> untouched = Pixels(s);
  for (const auto& [name, file] : SweepFiles()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(LoadFile(s, file), D3D_OK);  // whole, it loads
    D3DLOCKED_RECT locked;
    ASSERT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
    // The load of the whole file has just changed the surface, so both rows are filled again.
    // Pitch times 2 covers any padding at the row ends as well.
    std::memset(locked.pBits, 0xcd, static_cast<std::size_t>(locked.Pitch) * 2);
    s->UnlockRect();
    // Runs from no bytes at all up to one byte short of the file, so even the loss of the last
    // byte must be noticed.
    for (std::size_t length = 0; length < file.size(); ++length) {
      // A copy of exactly that length, so that reading past it is seen.
      const std::vector<char> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      // Passes null explicitly for the empty prefix; this is the one length for which
      // D3DERR_INVALIDCALL is expected. ASSERT ends the test at the first wrong length instead of
      // repeating the failure for all the rest.
      const char* data = prefix.empty() ? nullptr : prefix.data();
      const HRESULT expected = length == 0 ? D3DERR_INVALIDCALL : D3DXERR_INVALIDDATA;
      ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(s, nullptr, nullptr, data, static_cast<UINT>(length), nullptr,
                                                D3DX_FILTER_NONE, 0, nullptr),
                expected)
          << "length " << length;
      IDirect3DTexture8* t = nullptr;
      ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_Device, data, static_cast<UINT>(length), 0, 0, 0, 0,
                                                    D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                    nullptr, nullptr, &t),
                expected)
          << "length " << length;
      ASSERT_EQ(t, nullptr);
    }
    // One comparison after all lengths is enough to catch a write by any of them, since nothing
    // restores the surface in between.
    EXPECT_EQ(Pixels(s), untouched);
  }
  s->Release();
}

TEST_F(CD3DXImageTest, DamagedBytesNeverReadOutsideTheData) {
  // Each byte in turn inverted: the result may be an image or an error, but
  // nothing reads outside the data (ASan) and a failure loads nothing.
  IDirect3DSurface8* s = Surface(3, 2, D3DFMT_A8R8G8B8);
  for (const auto& [name, file] : SweepFiles()) {
    SCOPED_TRACE(name);
    for (std::size_t i = 0; i < file.size(); ++i) {
      // A new copy each time, so that exactly one byte differs from the good file. Its heap block
      // has the exact file size, which lets ASan see a read beyond the end.
      std::vector<char> damaged(file.begin(), file.end());
      damaged[i] = static_cast<char>(~damaged[i]);
      D3DLOCKED_RECT locked;
      ASSERT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
      // Needed in every round: a damaged file that still decoded has overwritten the surface, and
      // the check after a failure expects the fill.
      std::memset(locked.pBits, 0xcd, static_cast<std::size_t>(locked.Pitch) * 2);
      s->UnlockRect();
      D3DXIMAGE_INFO info;
      // A damaged header may give another image size. The box filter scales such an image to 3 x
      // 2, so the resampler is exercised with odd sizes too, which a plain copy would not do.
      const HRESULT hr = D3DXLoadSurfaceFromFileInMemory(s, nullptr, nullptr, damaged.data(),
                                                         static_cast<UINT>(damaged.size()), nullptr,
                                                         D3DX_FILTER_BOX, 0, &info);
      if (FAILED(hr)) {
        ASSERT_EQ(Pixels(s), std::vector<std::uint32_t>(6, 0xcdcdcdcd)) << "byte " << i;
      }
      D3DXIMAGE_INFO header;
      // The header may pass even where the pixels fail, so the size limit is checked on its own,
      // independent of hr.
      if (D3DXGetImageInfoFromFileInMemory(damaged.data(), static_cast<UINT>(damaged.size()), &header) == D3D_OK) {
        EXPECT_LE(header.Width, 8192u);
        EXPECT_LE(header.Height, 8192u);
      }
    }
  }
  s->Release();
}

TEST_F(CD3DXImageTest, StrayBytesBetweenJpegSegmentsStillLoad) {
  SJpegSpec layout;
  layout.m_Argb.assign(64, 0xff406080);
  std::string file = MakeJpeg(layout);
  // FF DA is the JPEG marker that starts the scan. The two bytes put before it contain no FF, so
  // they cannot be mistaken for a marker and the decoder has to skip them.
  const std::size_t scan = file.find("\xff\xda");
  ASSERT_NE(scan, std::string::npos);
  file.insert(scan, "\x12\x34");
  IDirect3DSurface8* s = Surface(8, 8, D3DFMT_A8R8G8B8);
  ASSERT_EQ(LoadFile(s, file), D3D_OK);
  for (std::uint32_t p : Pixels(s)) EXPECT_TRUE(Near(p, 0xff406080, 2)) << std::hex << p;
  s->Release();
}

TEST_F(CD3DXImageTest, DamagedHeadersAreRefused) {
  std::string shortPixels = MakeBmp(Bmp(24));
  // Drops just the last byte of the pixel data; the headers remain intact.
  shortPixels.resize(shortPixels.size() - 1);
  std::string farOffset = MakeBmp(Bmp(24));
  // Bytes 10 and 11 are the low part of the offset to the pixels. They become 0xfff0, or 65520,
  // far beyond the end of so small a file.
  farOffset[10] = static_cast<char>(0xf0);
  farOffset[11] = static_cast<char>(0xff);
  std::string hugeHeader = MakeBmp(Bmp(24));
  // Byte 17 is the top byte of the info header's size, so the header claims to be more than
  // 0x7f000000 bytes long.
  hugeHeader[17] = 0x7f;
  std::string tooManyColours = MakeBmp(Bmp(4));
  // The file header takes 14 bytes and the number of colours stands 32 bytes into the info header.
  // Four-bit pixels allow 16 entries, so 17 is one too many.
  tooManyColours[14 + 32] = 17;
  std::string zeroWidthTga = MakeTga(Tga(2, 24));
  // Byte 12 is the low byte of the width; 3 becomes 0. The edit after it claims an id of 255
  // bytes, more than the file has after its header.
  zeroWidthTga[12] = 0;
  std::string longId = MakeTga(Tga(2, 24));
  longId[0] = static_cast<char>(0xff);
  std::string pngCrc = MakePng(Png(PNG_RGB, 8, RgbSamples(kPicture, false)));
  // The file ends with a 12-byte IEND chunk, and the 4 bytes before it are the IDAT checksum.
  // Position 20 from the end is therefore among the last 4 bytes of the IDAT data.
  pngCrc[pngCrc.size() - 20] = static_cast<char>(pngCrc[pngCrc.size() - 20] ^ 0x55);  // inside IDAT
  for (const std::string& file : {shortPixels, farOffset, hugeHeader, tooManyColours, zeroWidthTga, longId, pngCrc}) {
    IDirect3DSurface8* s = Surface(3, 2, D3DFMT_A8R8G8B8);
    EXPECT_EQ(LoadFile(s, file), D3DXERR_INVALIDDATA);
    EXPECT_EQ(Pixels(s), std::vector<std::uint32_t>(6, 0xcdcdcdcd));
    s->Release();
  }
}

}  // namespace
