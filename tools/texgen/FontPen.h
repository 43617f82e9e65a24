// CFontPen: writes a line of text into a canvas through FreeType, at a size
// given by the height of the capitals (so a name fills the height the
// picture gives it, whatever the font's own proportions). Glyphs are rendered
// in 256 grey levels and laid over the canvas as coverage.
#pragma once

#include <string>

#include "Canvas.h"

class CFontPen {
 public:
  CFontPen();
  ~CFontPen();
  CFontPen(const CFontPen&) = delete;
  CFontPen& operator=(const CFontPen&) = delete;

  // The font file; false (with nothing open) when FreeType can't read it.
  bool Open(const std::string& path);
  // Capitals of capHeight pixels from here on.
  void SetCapHeight(double capHeight);
  // The width of the text's ink (left edge of its first glyph to right edge
  // of its last) at the current size, and where that ink starts from the pen.
  int InkWidth(const std::string& text, int* inkLeft = nullptr);
  // The text with its ink centred on centreX, its baseline at baseline.
  void DrawCentred(CCanvas* canvas, const std::string& text, double centreX, int baseline, std::uint32_t argb);
  // The text with the pen starting at penX.
  void Draw(CCanvas* canvas, const std::string& text, int penX, int baseline, std::uint32_t argb);

 private:
  // The walk both measuring and drawing take: each glyph's bitmap at its
  // place from the pen; canvas null only measures.
  int Walk(CCanvas* canvas, const std::string& text, int penX, int baseline, std::uint32_t argb, int* inkLeft);

  struct SFreeType;
  SFreeType* m_FreeType;
};
