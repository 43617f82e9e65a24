// Engine fonts and the display's print hook. Text is laid out here glyph by
// glyph into the 2D batch; the batch draws it with the font's shader. The
// display measures (MeasureText) with the same metrics, so the layout and the
// background box agree.
#include "KelFontEx.h"

#include <cstdio>
#include <cstring>

#include "Dispx8.h"
#include "Mot3dInit.h"
#include "ShaderLibrary.h"
#include "SpriteBatch.h"
#include "TexturePages.h"

float ShrinkBandLeft = 0.0f, ShrinkBandRight = 640.0f;
float LastTextLeft = 0.0f, LastTextRight = 0.0f;

namespace {

// The kind an engine font sets in its metrics: the print hook draws only such fonts itself.
constexpr int ENGINE_FONT_KIND = 3;
constexpr float TAB_CELLS = 3.0f;
// The release line names the file and line the engine's logs have always shown.
const char* const k_ReleaseSource = "..\\SOURCE\\PC\\Mot3dInit.cpp";
constexpr int k_ReleaseLine = 45;

bool CentredShader(const SShader* shader) { return shader && (shader->m_Flags & SHADER_DEFORM_CHANGES_SIZE); }

// The pen's start of a line of width lineWidth in a block of width W.
float AlignedStart(const CKelFont& font, float lineStart, float blockWidth, float lineWidth) {
  float shift = blockWidth - lineWidth;
  if (font.m_Align == 2) shift *= 0.5f;
  return lineStart + shift;
}

// The width of the line text begins.
float LineWidth(const char* text) {
  float width = 0.0f;
  g_Display->MeasureText(&width, nullptr, 1, text);
  return width;
}

// The display's own bitmap text for a font that is no engine font.
int PrintWithDisplay(const char* text) {
  char copy[CDispX8::TEXT_BUFFER_SIZE];
  std::snprintf(copy, sizeof copy, "%s", text);
  const CDispX8::PrintHook hook = g_Display->m_PrintHook;
  g_Display->m_PrintHook = nullptr;
  const int result = g_Display->PrintText("%s", copy);
  g_Display->m_PrintHook = hook;
  return result;
}

SShader* BackgroundShader(const CKelFontEx& font) {
  if (font.m_BackgroundKind == 2) return font.m_BackgroundShader;
  if (font.m_BackgroundKind == 1) return g_CircleShader;
  return (font.m_Background >> 24) == 0xFF ? g_RectangleShader : g_RectangleBlendShader;
}

}  // namespace

CKelFontEx::CKelFontEx(const char* shaderName, D3DCOLOR background)
    : CKelFont2D(g_Display, nullptr, 0xFFFFFFFF, background) {
  m_Flags &= ~FONT_WORD_WRAP;
  m_Kind = ENGINE_FONT_KIND;
  m_BackgroundKind = 0;
  if (!shaderName) return;
  m_Shader = GetShader(shaderName, SHADER_USED_IN_2D | SHADER_DYNAMIC, 1);
  m_OwnsShader = 1;
  STexPage* page = m_Shader->m_NumStages > 0 && m_Shader->m_Stages ? m_Shader->m_Stages[0].m_Page : nullptr;
  if (page) {
    m_Texture = page->m_Bitmap.m_Texture;
    m_Width = page->m_Bitmap.m_Width;
    m_Height = page->m_Bitmap.m_Height;
    BuildGlyphTable(&page->m_Bitmap);
  } else {
    // No glyph page: every glyph is zero-sized, so text advances by its spacing only.
    for (GlyphInfo& glyph : m_Glyphs) glyph = GlyphInfo{};
  }
}

CKelFontEx::~CKelFontEx() {
  // Queued glyphs of this font are drawn while it still exists.
  if (g_SpriteBatch.m_Font == this) {
    if (g_SpriteBatch.m_Count > 0 && g_Display) FlushSpriteBatch(g_Display);
    g_SpriteBatch.m_Font = nullptr;
  }
  m_Texture = nullptr;  // the page owns it
  if (m_OwnsShader && m_Shader) {
    const int result = ReleaseShader(m_Shader);
    if (result < 0) WarnBadRelease(result, k_ReleaseSource, k_ReleaseLine);
  }
  m_Shader = nullptr;
}

int PrintTextCallback(const char* text) {
  if (!g_Display || !g_Display->m_CurrentFont || !text) return 0;
  if (g_Display->m_CurrentFont->m_Kind != ENGINE_FONT_KIND) return PrintWithDisplay(text);
  CKelFontEx& font = *static_cast<CKelFontEx*>(g_Display->m_CurrentFont);
  CDispX8& display = *g_Display;

  const float cellWidth = font.m_CellWidth;
  SetSpriteBatchState(BATCH_QUADS, &font, font.m_Shader, font.m_TimeBase, font.m_TextColor);
  if (!LockSpriteBatch()) return 0;

  float width = 0.0f, height = 0.0f;
  const int lines = display.MeasureText(&width, &height, 0, text);
  float x = display.m_TextX, y = display.m_TextY;
  float lineStart = x, pen = x;

  // Squeezed into the band; a text of no width has nothing to squeeze.
  if (g_AutoShrinkText && width > 0.0f) {
    const float cutLeft = ShrinkBandLeft - x > 0.0f ? ShrinkBandLeft - x : 0.0f;
    const float cutRight = x + width - ShrinkBandRight > 0.0f ? x + width - ShrinkBandRight : 0.0f;
    if (cutLeft > 0.0f || cutRight > 0.0f) {
      float factor = (width - cutLeft - cutRight) / width;
      if (!(factor > 0.0f)) factor = 0.0f;  // a band narrower than nothing (or NaN) draws nothing wide
      font.m_CellWidth *= factor;
      width *= factor;
      if (x < ShrinkBandLeft) lineStart = pen = ShrinkBandLeft;
    }
  }
  LastTextLeft = lineStart;
  LastTextRight = lineStart + width;

  if (font.m_Background >> 24)
    DrawScreenRect(BackgroundShader(font), 1.0f, font.m_Background, pen, y, pen + width, y + height);

  const bool aligned = font.m_Align != 0 && lines > 1;
  if (aligned) pen = AlignedStart(font, lineStart, width, LineWidth(text));

  SSpriteBatch& batch = g_SpriteBatch;
  const bool centred = CentredShader(batch.m_Shader);
  float centreX = 0.0f, centreY = 0.0f;
  if (centred) {
    centreX = lineStart + width * 0.5f;
    centreY = y + height * 0.5f;
    batch.m_Centred = 1;
    batch.m_Centre[0] = centreX;
    batch.m_Centre[1] = centreY;
    lineStart -= centreX;
    pen -= centreX;
    y -= centreY;
  }

  const float right = display.m_TextArea[2] - centreX;
  bool drawing = true;  // a failed relock drops the rest, the pen still moving
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (; *p; ++p) {
    const unsigned char c = *p;
    const float cell = font.m_CellWidth;
    if (c == '\t') {
      pen += TAB_CELLS * cell;
      continue;
    }
    if (c == '\n') {
      y += font.m_LineHeight;
      pen = aligned ? AlignedStart(font, lineStart, width, LineWidth(reinterpret_cast<const char*>(p + 1))) : lineStart;
      continue;
    }
    if (drawing && batch.m_Count >= MAX_BATCH_QUADS) {
      FlushSpriteBatch(&display);
      drawing = LockSpriteBatch();
    }
    const GlyphInfo& glyph = font.m_Glyphs[c];
    const float glyphWidth = glyph.m_Width * cell / 16.0f;
    if ((font.m_Flags & FONT_WORD_WRAP) && pen + glyphWidth > right) {
      y += font.m_LineHeight;
      pen = lineStart;
    }
    float pad = 0.0f;
    if (font.m_Flags & FONT_FIXED_WIDTH) {
      pad = (15.0f - glyph.m_Width) * font.m_WidestGlyph * cell / 32.0f;
      pen += pad;
    }
    const float x0 = pen + glyph.m_OffsetX, y0 = y + glyph.m_OffsetY + font.m_VerticalOffset;
    const float rect[4] = {x0, y0, x0 + glyphWidth, y0 + glyph.m_Height * font.m_CellHeight / 16.0f};
    if (drawing) AddBatchGlyphQuad(rect, glyph);
    if (font.m_Flags & FONT_FIXED_WIDTH)
      pen += font.m_WidestGlyph * cell - 1.0f - pad - glyph.m_OffsetX;
    else
      pen += glyphWidth - glyph.m_OffsetX + font.m_Spacing * cell / 16.0f;
  }

  display.m_TextX = pen + centreX;
  display.m_TextY = y + centreY;
  font.m_CellWidth = cellWidth;
  if (centred) {
    FlushSpriteBatch(&display);
    batch.m_Centred = 0;
  }
  if (!drawing) return 0;
  return static_cast<int>(reinterpret_cast<const char*>(p) - text) + 1;
}
