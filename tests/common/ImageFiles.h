// Builds image files in memory, field by field, for the tests of the image
// functions and the bitmap readers: BMP (every depth, BITFIELDS, either row
// order, the OS/2 core header), TGA (types 1-3 and 9-11, either origin), PNG
// through libpng and JPEG through libjpeg. Pixels are given top row first;
// each writer stores them in its file's own order. Colours are 0xAARRGGBB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ImageFiles {

// BMP. Palettized depths (1, 4, 8) take m_Indices and m_Palette; 16, 24 and
// 32 bits take m_Argb. BI_RGB 16 bits is X1R5G5B5, 32 bits blue first with
// the fourth byte given by the pixel's alpha. BITFIELDS stores each channel
// in its mask, scaled from 8 bits to the mask's width.
enum EBmpHeader { BMP_CORE = 12, BMP_INFO = 40, BMP_V4 = 108, BMP_V5 = 124 };
enum EBmpCompression { BMP_RGB = 0, BMP_RLE8 = 1, BMP_RLE4 = 2, BMP_BITFIELDS = 3 };
struct SBmpSpec {
  int m_Width = 1;
  int m_Height = 1;
  int m_Bits = 24;
  bool m_TopDown = false;  // a negative height (not with the core header)
  EBmpHeader m_Header = BMP_INFO;
  EBmpCompression m_Compression = BMP_RGB;
  std::uint32_t m_RedMask = 0x00ff0000, m_GreenMask = 0x0000ff00, m_BlueMask = 0x000000ff;
  std::uint32_t m_AlphaMask = 0;  // written with the V4 and V5 headers only
  std::vector<std::uint32_t> m_Palette;
  int m_ColorsUsed = 0;  // the header's count; 0 = the full table of the depth
  std::vector<std::uint8_t> m_Indices;
  std::vector<std::uint32_t> m_Argb;
};
std::string MakeBmp(const SBmpSpec& layout);
// The byte offset of the pixel data in a file MakeBmp wrote.
std::size_t BmpPixelOffset(const std::string& bmp);

// TGA. Type 1/9 take m_Indices with m_ColorMap (entries of m_MapBits: 15, 16,
// 24 or 32), types 2/10 m_Argb at m_Bits (15, 16, 24, 32), types 3/11 m_Grey
// at 8 bits (16 bits: grey then the alpha from m_Argb's top byte). The RLE
// types pack runs of equal pixels, and with m_RunsCrossRows a run may go on
// into the next row.
struct STgaSpec {
  int m_Type = 2;
  int m_Width = 1;
  int m_Height = 1;
  int m_Bits = 24;
  int m_AlphaBits = 0;     // the descriptor's count of attribute bits
  bool m_TopOrigin = false;
  bool m_RightToLeft = false;
  std::string m_Id;        // the image identification field
  int m_MapFirst = 0;      // the index of the colour map's first entry
  int m_MapBits = 24;
  std::vector<std::uint32_t> m_ColorMap;
  bool m_RunsCrossRows = false;
  std::vector<std::uint8_t> m_Indices;
  std::vector<std::uint8_t> m_Grey;
  std::vector<std::uint32_t> m_Argb;
  bool m_Footer = false;   // the "TRUEVISION-XFILE" footer
};
std::string MakeTga(const STgaSpec& layout);

// PNG through libpng. m_Samples holds the channels of each pixel in the
// colour type's order (grey; grey, alpha; red, green, blue; r, g, b, alpha;
// or one palette index), each at m_BitDepth bits.
enum EPngColor { PNG_GREY = 0, PNG_RGB = 2, PNG_PALETTE = 3, PNG_GREY_ALPHA = 4, PNG_RGBA = 6 };
struct SPngSpec {
  int m_Width = 1;
  int m_Height = 1;
  EPngColor m_Color = PNG_RGB;
  int m_BitDepth = 8;
  bool m_Interlace = false;
  std::vector<std::uint32_t> m_Palette;  // PNG_PALETTE: the entries' colours (alpha ignored)
  // tRNS: for a palette the entries' alpha values; for grey one value, for
  // RGB three (the transparent colour, at the bit depth).
  std::vector<std::uint16_t> m_Transparency;
  std::vector<std::uint16_t> m_Samples;
};
std::string MakePng(const SPngSpec& layout);

// JPEG through libjpeg: 3 components from m_Argb (colour not subsampled),
// or one from m_Grey8.
struct SJpegSpec {
  int m_Width = 8;
  int m_Height = 8;
  bool m_Grey = false;
  bool m_Progressive = false;
  int m_Quality = 100;
  std::vector<std::uint32_t> m_Argb;
  std::vector<std::uint8_t> m_Grey8;
};
std::string MakeJpeg(const SJpegSpec& layout);

// Data the image functions must refuse: the headers of a GIF, a PCX (version
// 5, 8 bits, RLE) and a "mhwanh" RAW file, each with a few pixels.
std::string MakeGifHeader(int width, int height);
std::string MakePcxHeader(int width, int height);
std::string MakeRawHeader(int width, int height);

}  // namespace ImageFiles
