/*
 * Measures and draws text in one shared walk over its glyphs, so a measured width matches what is
 * drawn. Open comes first, then SetCapHeight, since opening a font resets the size; without a
 * font, measuring gives zero and drawing does nothing. Centring walks the text twice, once for its
 * ink and once to draw.
 */
#include "FontPen.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The size the capitals are first measured at, in pixels.
constexpr int PROBE_PIXELS = 200;

}  // namespace

struct CFontPen::SFreeType {
  FT_Library m_Library = nullptr;
  FT_Face m_Face = nullptr;
};

CFontPen::CFontPen() : m_FreeType(new SFreeType) {}

// The face goes before the library that owns it.
CFontPen::~CFontPen() {
  if (m_FreeType->m_Face) FT_Done_Face(m_FreeType->m_Face);
  if (m_FreeType->m_Library) FT_Done_FreeType(m_FreeType->m_Library);
  delete m_FreeType;
}

bool CFontPen::Open(const std::string& path) {
  if (!m_FreeType->m_Library && FT_Init_FreeType(&m_FreeType->m_Library) != 0) return false;
  // The old font closes before the new one is tried, so a failed Open leaves none; the library is
  // kept for the next call.
  if (m_FreeType->m_Face) FT_Done_Face(m_FreeType->m_Face);
  m_FreeType->m_Face = nullptr;
  if (FT_New_Face(m_FreeType->m_Library, path.c_str(), 0, &m_FreeType->m_Face) != 0) {
    m_FreeType->m_Face = nullptr;
    return false;
  }
  SetCapHeight(PROBE_PIXELS);
  return true;
}

void CFontPen::SetCapHeight(double capHeight) {
  FT_Face face = m_FreeType->m_Face;
  if (!face) return;
  // The capital H's outline height at the probe size gives the font's ratio.
  FT_Set_Pixel_Sizes(face, 0, PROBE_PIXELS);
  double ratio = 0.73;
  if (FT_Load_Char(face, 'H', FT_LOAD_NO_HINTING) == 0) {
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    // Outline units are 1/64 pixel. An H 140 pixels tall at the probe size gives 0.7, so capitals
    // of 35 need a size of 50 pixels, 3200 in those units.
    if (box.yMax > box.yMin) ratio = (box.yMax - box.yMin) / 64.0 / PROBE_PIXELS;
  }
  const long size = std::lround(capHeight / ratio * 64.0);
  // At 72 dots per inch a point is a pixel; the floor of 64 keeps the size at one pixel or more.
  FT_Set_Char_Size(face, 0, std::max(size, 64L), 72, 72);
}

int CFontPen::Walk(CCanvas* canvas, const std::string& text, int penX, int baseline, std::uint32_t argb, int* inkLeft) {
  FT_Face face = m_FreeType->m_Face;
  int left = INT_MAX, right = INT_MIN;
  if (face) {
    FT_UInt previous = 0;
    // The pen counts 1/64 pixels, so fractions of advances and kerning add up and only each
    // glyph's place is cut to whole pixels.
    long pen = static_cast<long>(penX) * 64;
    for (unsigned char c : text) {
      const FT_UInt index = FT_Get_Char_Index(face, c);
      if (previous && index && FT_HAS_KERNING(face)) {
        FT_Vector kerning;
        if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0) pen += kerning.x;
      }
      previous = index;
      // A glyph that fails to load is skipped without moving the pen.
      if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot glyph = face->glyph;
      const FT_Bitmap& bitmap = glyph->bitmap;
      const int x0 = static_cast<int>(pen >> 6) + glyph->bitmap_left, y0 = baseline - glyph->bitmap_top;
      // A space has no bitmap: it moves the pen but doesn't widen the ink.
      if (bitmap.width > 0) {
        left = std::min(left, x0);
        right = std::max(right, x0 + static_cast<int>(bitmap.width));
      }
      if (canvas && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        for (unsigned y = 0; y < bitmap.rows; ++y) {
          // The pitch can be negative, so the product must be signed.
          const unsigned char* row = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
          for (unsigned x = 0; x < bitmap.width; ++x)
            if (row[x]) canvas->Blend(x0 + static_cast<int>(x), y0 + static_cast<int>(y), argb, row[x] / 255.0);
        }
      }
      pen += glyph->advance.x;
    }
  }
  // No ink at all: width and offset both come out zero.
  if (left > right) left = right = penX;
  if (inkLeft) *inkLeft = left - penX;
  return right - left;
}

int CFontPen::InkWidth(const std::string& text, int* inkLeft) { return Walk(nullptr, text, 0, 0, 0, inkLeft); }

void CFontPen::DrawCentred(CCanvas* canvas, const std::string& text, double centreX, int baseline, std::uint32_t argb) {
  int inkLeft = 0;
  const int width = InkWidth(text, &inkLeft);
  // With ink 41 wide starting 2 right of the pen and centre 100, the ink starts at 80 and the pen
  // at 78.
  Draw(canvas, text, static_cast<int>(std::lround(centreX - width / 2.0)) - inkLeft, baseline, argb);
}

void CFontPen::Draw(CCanvas* canvas, const std::string& text, int penX, int baseline, std::uint32_t argb) {
  Walk(canvas, text, penX, baseline, argb, nullptr);
}
