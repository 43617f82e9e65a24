/*
 * Turns specs of pixels and header fields into complete image files held in strings. BMP and TGA
 * are written byte by byte, with small helpers that convert a 0xAARRGGBB colour to the stored
 * depth. For PNG the rows are packed here and libpng does the chunks and compression; JPEG rows go
 * to libjpeg one at a time. The last three functions write small fixed-content files from a size
 * alone. The makers share no state, and they index the pixel arrays without checking them, so a
 * spec must hold width times height pixels.
 */
#include "ImageFiles.h"

#include "WaveBuilder.h"

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ImageFiles {

namespace {

std::uint8_t Channel(std::uint32_t argb, int shift) { return static_cast<std::uint8_t>((argb >> shift) & 0xff); }

// An 8-bit value in a mask of any width, as a writer of that depth stores it.
std::uint32_t ToMask(std::uint32_t v8, std::uint32_t mask) {
  // Without this the search for the lowest set bit would run past the end of the mask.
  if (!mask) return 0;
  // In 64 bits the scan can step past bit 31: for 0xff000000 it ends at bit 32, a shift that a
  // 32-bit value does not allow.
  const std::uint64_t wide = mask;
  int shift = 0;
  while (!((wide >> shift) & 1)) ++shift;
  int bits = 0;
  while ((wide >> (shift + bits)) & 1) ++bits;
  // Narrow masks keep the high bits, wide ones get zeros below. For mask 0x07e0, shift is 5 and
  // bits is 6, so 0x80 becomes 0x20 and is stored as 0x0400.
  const std::uint32_t v = bits >= 8 ? v8 << (bits - 8) : v8 >> (8 - bits);
  return (v << shift) & mask;
}

// Each channel loses its low 3 bits, and alpha shrinks to its top bit, so 0x80 and above count as
// set. 0xffff8000 with alpha gives 0x8000 | 0x7c00 | 0x0200 = 0xfe00.
std::uint16_t To555(std::uint32_t argb, bool alpha) {
  const std::uint32_t a = alpha ? (argb >> 31) << 15 : 0;
  return static_cast<std::uint16_t>(a | (Channel(argb, 16) >> 3) << 10 | (Channel(argb, 8) >> 3) << 5 |
                                    Channel(argb, 0) >> 3);
}

void PutBgr(std::string& s, std::uint32_t argb) {
  s += char(Channel(argb, 0));
  s += char(Channel(argb, 8));
  s += char(Channel(argb, 16));
}

}  // namespace

std::string MakeBmp(const SBmpSpec& layout) {
  const bool core = layout.m_Header == BMP_CORE;
  const bool palettized = layout.m_Bits <= 8;
  const int entries = palettized ? (layout.m_ColorsUsed ? layout.m_ColorsUsed : 1 << layout.m_Bits) : 0;
  // Only the 40-byte header has its masks following it as 12 extra bytes; the V4 and V5 headers
  // hold them inside their own size.
  const bool masksAfterHeader = layout.m_Header == BMP_INFO && layout.m_Compression == BMP_BITFIELDS;
  const std::size_t paletteBytes = static_cast<std::size_t>(entries) * (core ? 3 : 4);
  // Must match what is written below, byte for byte. A 40-byte header with 8 bits and a full
  // palette gives 14 + 40 + 1024 = 1078.
  const std::size_t offset = 14 + layout.m_Header + (masksAfterHeader ? 12 : 0) + paletteBytes;
  // Rows are rounded up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, which take 12
  // bytes.
  const std::size_t rowBytes = ((static_cast<std::size_t>(layout.m_Width) * layout.m_Bits + 31) / 32) * 4;

  std::string pixels;
  for (int row = 0; row < layout.m_Height; ++row) {
    const int y = layout.m_TopDown ? row : layout.m_Height - 1 - row;
    std::string line;
    if (palettized) {
      std::uint32_t acc = 0;
      int used = 0;
      for (int x = 0; x < layout.m_Width; ++x) {
        // The leftmost pixel ends up in the highest bits. The index is not masked, so it must fit
        // in m_Bits or it spills into its neighbour.
        acc = (acc << layout.m_Bits) | layout.m_Indices[static_cast<std::size_t>(y) * layout.m_Width + x];
        used += layout.m_Bits;
        if (used == 8) {
          line += char(acc);
          acc = 0;
          used = 0;
        }
      }
      // A last partial byte is moved up to the high bits: indices 1, 0, 1 at 1 bit make 5, shifted
      // by 5 to 0xa0.
      if (used) line += char(acc << (8 - used));
    } else {
      for (int x = 0; x < layout.m_Width; ++x) {
        const std::uint32_t c = layout.m_Argb[static_cast<std::size_t>(y) * layout.m_Width + x];
        std::uint32_t v = 0;
        if (layout.m_Compression == BMP_BITFIELDS) {
          v = ToMask(Channel(c, 16), layout.m_RedMask) | ToMask(Channel(c, 8), layout.m_GreenMask) |
              ToMask(Channel(c, 0), layout.m_BlueMask) | ToMask(Channel(c, 24), layout.m_AlphaMask);
        } else if (layout.m_Bits == 16) {
          // Bit 15 stays zero here; a 16-bit file with alpha needs BITFIELDS and an alpha mask.
          v = To555(c, false);
        } else {
          v = c;
        }
        if (layout.m_Bits == 16) {
          PutLe16(line, v);
        } else if (layout.m_Bits == 24) {
          PutBgr(line, v);
        } else {
          PutLe32(line, v);
        }
      }
    }
    line.resize(rowBytes, '\0');
    pixels += line;
  }

  std::string s = "BM";
  PutLe32(s, static_cast<std::uint32_t>(offset + pixels.size()));
  PutLe32(s, 0);
  PutLe32(s, static_cast<std::uint32_t>(offset));
  PutLe32(s, layout.m_Header);
  if (core) {
    PutLe16(s, static_cast<unsigned>(layout.m_Width));
    PutLe16(s, static_cast<unsigned>(layout.m_Height));
    PutLe16(s, 1);
    PutLe16(s, static_cast<unsigned>(layout.m_Bits));
  } else {
    PutLe32(s, static_cast<std::uint32_t>(layout.m_Width));
    // The sign of the height carries the row order, and it has to agree with the order in which
    // the loop above stored the rows.
    PutLe32(s, static_cast<std::uint32_t>(layout.m_TopDown ? -layout.m_Height : layout.m_Height));
    PutLe16(s, 1);
    PutLe16(s, static_cast<unsigned>(layout.m_Bits));
    PutLe32(s, layout.m_Compression);
    PutLe32(s, static_cast<std::uint32_t>(pixels.size()));
    PutLe32(s, 2835);
    PutLe32(s, 2835);
    PutLe32(s, static_cast<std::uint32_t>(layout.m_ColorsUsed));
    PutLe32(s, 0);
    if (layout.m_Header != BMP_INFO || masksAfterHeader) {
      PutLe32(s, layout.m_RedMask);
      PutLe32(s, layout.m_GreenMask);
      PutLe32(s, layout.m_BlueMask);
    }
    if (layout.m_Header != BMP_INFO) {
      PutLe32(s, layout.m_AlphaMask);
      // Fills the rest of the V4 or V5 header with zeros, so that the palette or pixels start
      // where offset says.
      s.resize(14 + layout.m_Header, '\0');
    }
  }
  // The count comes from entries, not from the palette's size: missing colours become black and
  // surplus ones are left out. The core header's entries have no fourth byte.
  for (int i = 0; i < entries; ++i) {
    const std::uint32_t c = i < static_cast<int>(layout.m_Palette.size()) ? layout.m_Palette[i] : 0;
    PutBgr(s, c);
    if (!core) s += '\0';
  }
  return s + pixels;
}

std::size_t BmpPixelOffset(const std::string& bmp) {
  // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended and filling
  // the upper bits. The string must hold at least 14 bytes.
  auto byte = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(bmp[at])); };
  return byte(10) | byte(11) << 8 | byte(12) << 16 | byte(13) << 24;
}

namespace {

// One TGA pixel as the file stores it.
std::string TgaPixel(const STgaSpec& layout, std::size_t i) {
  std::string s;
  if (layout.m_Type == 1 || layout.m_Type == 9) {
    s += char(layout.m_Indices[i]);
  } else if (layout.m_Type == 3 || layout.m_Type == 11) {
    s += char(layout.m_Grey[i]);
    // Grey with alpha draws on two arrays, so m_Argb must be as long as m_Grey even though only
    // its top byte is used.
    if (layout.m_Bits == 16) s += char(Channel(layout.m_Argb[i], 24));
  } else {
    const std::uint32_t c = layout.m_Argb[i];
    if (layout.m_Bits <= 16) {
      PutLe16(s, To555(c, layout.m_AlphaBits > 0));
    } else {
      PutBgr(s, c);
      if (layout.m_Bits == 32) s += char(Channel(c, 24));
    }
  }
  return s;
}

}  // namespace

std::string MakeTga(const STgaSpec& layout) {
  const bool mapped = layout.m_Type == 1 || layout.m_Type == 9;
  std::string s;
  // The length is a single byte, so m_Id can be at most 255 characters long.
  s += char(layout.m_Id.size());
  s += char(mapped ? 1 : 0);
  s += char(layout.m_Type);
  PutLe16(s, mapped ? static_cast<unsigned>(layout.m_MapFirst) : 0);
  PutLe16(s, mapped ? static_cast<unsigned>(layout.m_ColorMap.size()) : 0);
  s += char(mapped ? layout.m_MapBits : 0);
  PutLe16(s, 0);
  PutLe16(s, 0);
  PutLe16(s, static_cast<unsigned>(layout.m_Width));
  PutLe16(s, static_cast<unsigned>(layout.m_Height));
  s += char(layout.m_Bits);
  // The low four bits hold the attribute count; the two flags tell the reader the same column and
  // row order that the pixel loop below follows.
  s += char((layout.m_AlphaBits & 15) | (layout.m_RightToLeft ? 0x10 : 0) | (layout.m_TopOrigin ? 0x20 : 0));
  s += layout.m_Id;
  if (mapped) {
    for (std::uint32_t c : layout.m_ColorMap) {
      if (layout.m_MapBits <= 16) {
        PutLe16(s, To555(c, layout.m_MapBits == 16));
      } else {
        PutBgr(s, c);
        if (layout.m_MapBits == 32) s += char(Channel(c, 24));
      }
    }
  }
  // The pixels in file order: rows from the origin, columns from its side.
  std::vector<std::string> order;
  for (int row = 0; row < layout.m_Height; ++row) {
    const int y = layout.m_TopOrigin ? row : layout.m_Height - 1 - row;
    for (int col = 0; col < layout.m_Width; ++col) {
      const int x = layout.m_RightToLeft ? layout.m_Width - 1 - col : col;
      order.push_back(TgaPixel(layout, static_cast<std::size_t>(y) * layout.m_Width + x));
    }
  }
  if (layout.m_Type < 9) {
    for (const std::string& p : order) s += p;
  } else {
    // Runs of equal pixels become run packets, the rest raw packets; at most
    // 128 pixels a packet, and within a row unless runs may cross rows.
    std::size_t i = 0;
    const std::size_t width = static_cast<std::size_t>(layout.m_Width);
    while (i < order.size()) {
      // The end of the row that pixel i is in: with width 4, pixel 5 gives 8. Since order is
      // already in file order, this holds for either origin.
      const std::size_t rowEnd = layout.m_RunsCrossRows ? order.size() : (i / width + 1) * width;
      std::size_t run = 1;
      while (i + run < rowEnd && run < 128 && order[i + run] == order[i]) ++run;
      if (run > 1) {
        // Packets store their count less one, so 128 pixels fit in the low 7 bits; the high bit
        // marks a run.
        s += char(0x80 | (run - 1));
        s += order[i];
        i += run;
        continue;
      }
      // A raw packet stops before a pixel that equals its successor, leaving that pair to a run
      // packet. A B B C becomes raw A, run of two B, raw C.
      std::size_t raw = 1;
      while (i + raw < rowEnd && raw < 128 && !(i + raw + 1 < rowEnd && order[i + raw + 1] == order[i + raw])) ++raw;
      s += char(raw - 1);
      for (std::size_t k = 0; k < raw; ++k) s += order[i + k];
      i += raw;
    }
  }
  if (layout.m_Footer) {
    // Two zero offsets say that no extension or developer area is present; with the 18 bytes of
    // signature and its ending the footer takes 26.
    PutLe32(s, 0);
    PutLe32(s, 0);
    s += "TRUEVISION-XFILE.";
    s += '\0';
  }
  return s;
}

namespace {

// The io pointer is the output string that WritePng registered, so the file grows there as libpng
// produces it.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Given explicitly because libpng would otherwise install its own flush, which treats the io
// pointer as a FILE.
void PngFlush(png_structp) {}
void PngWarning(png_structp, png_const_charp) {}

int PngChannels(EPngColor color) {
  switch (color) {
    case PNG_GREY:
    case PNG_PALETTE: return 1;
    case PNG_GREY_ALPHA: return 2;
    case PNG_RGB: return 3;
    case PNG_RGBA: return 4;
  }
  return 1;
}

// What the writer hands libpng, prepared before any libpng call.
struct SPngWrite {
  // The pointers borrow from MakePng's locals and are good only during the WritePng call. Alphas
  // serve palette images and the colour serves the others, so at most one of the two is set.
  const SPngSpec* m_Spec;
  std::string* m_Out;
  png_bytep* m_Rows;
  const png_color* m_Palette;
  int m_PaletteCount;
  const png_byte* m_Alphas;
  int m_AlphaCount;
  const png_color_16* m_Colour;
};

// libpng leaves by longjmp on an error, so this function holds no C++
// objects; false on a libpng error.
bool WritePng(const SPngWrite* w) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // An error in a later libpng call comes back to this point and is cleaned up here. The test of
  // info comes first, so a failed allocation takes the same way out without setjmp.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const SPngSpec* layout = w->m_Spec;
  png_set_write_fn(png, w->m_Out, PngWrite, PngFlush);
  // The EPngColor values are PNG's own colour type numbers, so m_Color passes through unconverted.
  png_set_IHDR(png, info, static_cast<png_uint_32>(layout->m_Width), static_cast<png_uint_32>(layout->m_Height),
               layout->m_BitDepth, layout->m_Color, layout->m_Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (w->m_PaletteCount) png_set_PLTE(png, info, w->m_Palette, w->m_PaletteCount);
  if (w->m_AlphaCount || w->m_Colour) png_set_tRNS(png, info, w->m_Alphas, w->m_AlphaCount, w->m_Colour);
  png_write_info(png, info);
  // png_write_image makes all the Adam7 passes itself, so the same full rows serve interlaced and
  // plain files.
  png_write_image(png, w->m_Rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// The rows are packed here by hand, so that the fixture, not libpng's
// transforms, says what each byte is.
std::string MakePng(const SPngSpec& layout) {
  const int channels = PngChannels(layout.m_Color);
  const std::size_t rowBytes = (static_cast<std::size_t>(layout.m_Width) * channels * layout.m_BitDepth + 7) / 8;
  // Starts as zeros, which the |= for small depths relies on. The row pointers point into this
  // vector, so it must not be resized once they are taken.
  std::vector<png_byte> bytes(rowBytes * static_cast<std::size_t>(layout.m_Height));
  std::vector<png_bytep> rows;
  for (int y = 0; y < layout.m_Height; ++y) {
    png_bytep row = bytes.data() + rowBytes * static_cast<std::size_t>(y);
    rows.push_back(row);
    std::size_t bit = 0;
    for (int i = 0; i < layout.m_Width * channels; ++i) {
      const unsigned v = layout.m_Samples[static_cast<std::size_t>(y) * layout.m_Width * channels + i];
      if (layout.m_BitDepth == 16) {
        // PNG stores 16-bit samples high byte first.
        row[bit / 8] = static_cast<png_byte>(v >> 8);
        row[bit / 8 + 1] = static_cast<png_byte>(v);
      } else if (layout.m_BitDepth == 8) {
        row[bit / 8] = static_cast<png_byte>(v);
      } else {
        // The first sample takes the highest bits: at depth 2 the third sample has bit = 4 and is
        // shifted by 2. A value too large for the depth would overwrite its neighbours.
        row[bit / 8] |= static_cast<png_byte>(v << (8 - layout.m_BitDepth - bit % 8));
      }
      bit += static_cast<std::size_t>(layout.m_BitDepth);
    }
  }
  std::vector<png_color> palette;
  for (std::uint32_t c : layout.m_Palette) palette.push_back({Channel(c, 16), Channel(c, 8), Channel(c, 0)});
  std::vector<png_byte> alphas;
  png_color_16 colour{};
  bool hasColour = false;
  // A grey image needs one value here, and any type other than grey or palette needs three,
  // because the entries are read without a size check.
  if (!layout.m_Transparency.empty()) {
    if (layout.m_Color == PNG_PALETTE) {
      for (std::uint16_t a : layout.m_Transparency) alphas.push_back(static_cast<png_byte>(a));
    } else if (layout.m_Color == PNG_GREY) {
      colour.gray = layout.m_Transparency[0];
      hasColour = true;
    } else {
      colour.red = layout.m_Transparency[0];
      colour.green = layout.m_Transparency[1];
      colour.blue = layout.m_Transparency[2];
      hasColour = true;
    }
  }
  std::string out;
  const SPngWrite w = {&layout,
                       &out,
                       rows.data(),
                       palette.data(),
                       static_cast<int>(palette.size()),
                       alphas.data(),
                       static_cast<int>(alphas.size()),
                       hasColour ? &colour : nullptr};
  // Thrown here rather than in WritePng, so that the longjmp never has to cross the strings and
  // vectors above.
  if (!WritePng(&w)) throw std::runtime_error("MakePng: libpng refused the image");
  return out;
}

std::string MakeJpeg(const SJpegSpec& layout) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error manager must be in place before jpeg_create_compress. The standard one ends the
  // process on a fatal error, which is why no failure is handled below.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory and enlarges it as needed; it stays the
  // caller's to free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(layout.m_Width);
  cinfo.image_height = static_cast<JDIMENSION>(layout.m_Height);
  cinfo.input_components = layout.m_Grey ? 1 : 3;
  cinfo.in_color_space = layout.m_Grey ? JCS_GRAYSCALE : JCS_RGB;
  // Picks the file's colour space from in_color_space, so that must be set first; quality,
  // sampling and progression come after because this call would reset them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, layout.m_Quality, TRUE);
  // Colour at full resolution, so that flat areas decode flat to their edges.
  cinfo.comp_info[0].h_samp_factor = 1;
  cinfo.comp_info[0].v_samp_factor = 1;
  if (layout.m_Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(layout.m_Width) * cinfo.input_components);
  // jpeg_write_scanlines advances next_scanline, so libjpeg's own count drives the loop and the
  // one row buffer can be reused.
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::size_t y = cinfo.next_scanline;
    for (int x = 0; x < layout.m_Width; ++x) {
      const std::size_t i = y * layout.m_Width + x;
      if (layout.m_Grey) {
        row[x] = layout.m_Grey8[i];
      } else {
        row[x * 3] = Channel(layout.m_Argb[i], 16);
        row[x * 3 + 1] = Channel(layout.m_Argb[i], 8);
        row[x * 3 + 2] = Channel(layout.m_Argb[i], 0);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // buffer and size are final only after jpeg_finish_compress. Destroying the compressor does not
  // release the buffer, so it is copied and then freed here.
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string MakeGifHeader(int width, int height) {
  std::string s = "GIF89a";
  PutLe16(s, static_cast<unsigned>(width));
  PutLe16(s, static_cast<unsigned>(height));
  s += char(0x80);  // a global table of 2 colours
  s += '\0';
  s += '\0';
  // The explicit length is needed because the text begins with zero bytes; the two colours are
  // black and white.
  s += std::string("\0\0\0\xff\xff\xff", 6);
  s += ',';
  PutLe16(s, 0);
  PutLe16(s, 0);
  PutLe16(s, static_cast<unsigned>(width));
  PutLe16(s, static_cast<unsigned>(height));
  s += '\0';
  s += char(2);                           // minimum code size
  // A block of 2 bytes, then the terminator. Codes 4, 0 and 5 at 3 bits each pack to 0x144, so
  // there is one pixel of data whatever the size given.
  s += std::string("\x02\x44\x01\0", 4);  // clear, 0, end
  s += ';';
  return s;
}

std::string MakePcxHeader(int width, int height) {
  std::string s(128, '\0');
  s[0] = 0x0a;
  s[1] = 5;
  s[2] = 1;
  s[3] = 8;
  // PCX stores the last column and row rather than the size, low byte first: width 300 is written
  // as 299, or 0x2b 0x01.
  s[8] = static_cast<char>((width - 1) & 0xff);
  s[9] = static_cast<char>((width - 1) >> 8);
  s[10] = static_cast<char>((height - 1) & 0xff);
  s[11] = static_cast<char>((height - 1) >> 8);
  s[65] = 1;
  s[66] = static_cast<char>(width & 0xff);
  s[67] = static_cast<char>(width >> 8);
  // Bytes below 0xc0 stand for themselves in PCX run-length data, so these rows need no run
  // packets.
  for (int y = 0; y < height; ++y) s += std::string(static_cast<std::size_t>(width), '\x01');
  // This byte announces the 256-colour palette of 768 bytes that follows.
  s += char(12);
  s += std::string(768, '\x80');
  return s;
}

std::string MakeRawHeader(int width, int height) {
  std::string s = "mhwanh";
  s.resize(32, '\0');
  // Width and height go high byte first here, unlike in the other formats above.
  s[8] = static_cast<char>(width >> 8);
  s[9] = static_cast<char>(width & 0xff);
  s[10] = static_cast<char>(height >> 8);
  s[11] = static_cast<char>(height & 0xff);
  s += std::string(static_cast<std::size_t>(width) * height * 3, '\x40');
  return s;
}

}  // namespace ImageFiles
