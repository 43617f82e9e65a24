// glyphs: renders a font file through FreeType into the grid of glyph cells
// that the game's bitmap fonts are (an 8-bit BMP, 0 background, 1 glyph).
// Glyphs are rendered in monochrome with the font's hinting, so small cells
// stay crisp; each glyph is centred in its cell on a common baseline.
#include "ImageWrite.h"
#include "VmData.h"
#include "VmText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char k_Usage[] =
    "usage: glyphs FONT PIXELS CELLW CELLH COLUMNS ROWS FIRST OUT.bmp [--arrows]\n"
    "Renders the characters FIRST, FIRST + 1, ... (Windows-1252 codes) of the font\n"
    "file FONT at PIXELS pixels into a grid of COLUMNS x ROWS cells of CELLW x CELLH,\n"
    "row after row, and writes the grid as an 8-bit BMP (colour 1 the glyphs), or,\n"
    "when OUT ends in .tga, as a 32-bit TGA (glyphs 0xFFFFFFFF, the rest 0).\n"
    "--arrows draws the menus' selection arrows into the cells of codes 12 (pointing\n"
    "left, right of the selection) and 13 (pointing right, left of it).\n";

// The codes of the selection arrows: the menus print 13 left of the selected
// item and 12 right of it, each pointing at the item.
const int ARROW_POINTING_LEFT = 12;
const int ARROW_POINTING_RIGHT = 13;

// Windows-1252 code to Unicode; 0 for the codes that have no character.
unsigned long ToUnicode(int code) {
  static const unsigned short k_High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (code < 32) return 0;
  if (code >= 0x80 && code < 0xA0) return k_High[code - 0x80];
  return static_cast<unsigned long>(code);
}

bool EndsWithTga(const std::string& path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".tga") == 0;
}

bool ParseInt(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  long v = strtol(text, &end, 0);
  if (!*text || *end || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    fputs(k_Usage, stdout);
    return 0;
  }
  int pixels, cellW, cellH, columns, rows, first;
  const bool arrows = argc == 10 && std::string(argv[9]) == "--arrows";
  if ((argc != 9 && !arrows) || !ParseInt(argv[2], 4, 128, &pixels) || !ParseInt(argv[3], 1, 128, &cellW) ||
      !ParseInt(argv[4], 1, 128, &cellH) || !ParseInt(argv[5], 1, 64, &columns) || !ParseInt(argv[6], 1, 64, &rows) ||
      !ParseInt(argv[7], 0, 255, &first)) {
    fputs(k_Usage, stderr);
    return 2;
  }
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0) {
    fprintf(stderr, "glyphs: FreeType does not start\n");
    return 1;
  }
  if (FT_New_Face(library, argv[1], 0, &face) != 0) {
    fprintf(stderr, "glyphs: can't read the font '%s'\n", argv[1]);
    FT_Done_FreeType(library);
    return 1;
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  // A common baseline: the ascent as the size gives it, kept inside the cell.
  int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  int descent = static_cast<int>(-(face->size->metrics.descender >> 6));
  int baseline = (cellH - (ascent + descent)) / 2 + ascent;
  if (baseline >= cellH) baseline = cellH - 1;

  const int width = cellW * columns, height = cellH * rows;
  std::vector<std::uint8_t> image(static_cast<size_t>(width) * height, 0);
  for (int cell = 0; cell < columns * rows; ++cell) {
    const int code = first + cell;
    if (code > 255) break;
    const unsigned long unicode = ToUnicode(code);
    if (unicode == 0 || unicode == 0x20 || unicode == 0xA0) continue;
    const FT_UInt index = FT_Get_Char_Index(face, unicode);
    if (index == 0) continue;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) continue;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int cellX = (cell % columns) * cellW, cellY = (cell / columns) * cellH;
    const int left = (cellW - static_cast<int>(bitmap.width)) / 2;
    const int top = baseline - face->glyph->bitmap_top;
    for (unsigned y = 0; y < bitmap.rows; ++y) {
      for (unsigned x = 0; x < bitmap.width; ++x) {
        const unsigned char* row = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
        if (!(row[x >> 3] & (0x80 >> (x & 7)))) continue;
        const int px = left + static_cast<int>(x), py = top + static_cast<int>(y);
        if (px < 0 || px >= cellW || py < 0 || py >= cellH) continue;  // cut at the cell
        image[static_cast<size_t>(cellY + py) * width + cellX + px] = 1;
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (arrows) {
    // A solid triangle, as tall as the capitals, centred in its cell on the
    // text's middle; drawn here rather than taken from the font, so that any
    // font gets the same arrows.
    const int cap = ascent * 7 / 10;
    const int half = cap / 2 > 1 ? cap / 2 : 1;
    const int middle = baseline - cap / 2;
    for (int code : {ARROW_POINTING_LEFT, ARROW_POINTING_RIGHT}) {
      const int cell = code - first;
      if (cell < 0 || cell >= columns * rows) continue;
      const int cellX = (cell % columns) * cellW, cellY = (cell / columns) * cellH;
      const int left = (cellW - half) / 2;
      for (int dy = -half; dy <= half; ++dy) {
        const int run = half - (dy < 0 ? -dy : dy);  // the row's length from the point
        for (int dx = 0; dx <= run; ++dx) {
          const int px = code == ARROW_POINTING_LEFT ? left + (half - run) + dx : left + dx;
          const int py = middle + dy;
          if (px < 0 || px >= cellW || py < 0 || py >= cellH) continue;
          image[static_cast<size_t>(cellY + py) * width + cellX + px] = 1;
        }
      }
    }
  }
  bool written;
  if (EndsWithTga(argv[8])) {
    CCanvas page(width, height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (image[static_cast<size_t>(y) * width + x]) page.Blend(x, y, 0xFFFFFFFF, 1.0);
    written = WriteWholeFile(argv[8], EncodeTga32(page));
  } else {
    const ByteVector bmp = WriteBmp8(width, height, {0x000000, 0xFFFFFF}, 2, image);
    written = WriteWholeFile(argv[8], bmp.data(), bmp.size());
  }
  if (!written) {
    fprintf(stderr, "glyphs: can't write '%s'\n", argv[8]);
    return 1;
  }
  return 0;
}
