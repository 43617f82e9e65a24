// 2D drawing in the virtual 640 x 480 space: lines, filled or outlined
// rectangles with optional blending, and printf-style bitmap text in the
// current CKelFont2D with tabs, newlines, word wrap, an optional background
// box and glyph quads batched MAX_TEXT_GLYPHS to a draw.
//
// Drawing is a bracket: BeginDraw2D pushes an anchor with the 2D states and
// EndDraw2D pops back to it; each drawing call opens and closes a bracket of
// its own only when none is open. Glyphs stay pending (VertexText locked)
// until the bracket ends, the font texture changes or the batch is full, so
// consecutive texts of one font share one draw.
#include "Dispx8.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "DispLocal.h"
#include "ImageX8.h"

namespace {

const char* const SOURCE_NAME = "Disp2D";

// The transformed vertex of both dynamic buffers.
struct SVertex2D {
  float m_X, m_Y, m_Z, m_Rhw;
  D3DCOLOR m_Color;
  float m_U, m_V;
};
static_assert(sizeof(SVertex2D) == 28, "XYZRHW | DIFFUSE | TEX1");
const DWORD FVF_2D = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const UINT STRIDE_2D = sizeof(SVertex2D);

const int RECT_VERTICES = 4;
const int TEXT_VERTICES = CDispX8::MAX_TEXT_GLYPHS * 4;
const int TEXT_INDICES = CDispX8::MAX_TEXT_GLYPHS * 6;
const DWORD DYNAMIC_USAGE = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
const float TAB_CELLS = 3.0f;

bool Opaque(D3DCOLOR color) { return (color >> 24) == 0xFF; }

void Put(BYTE* at, float x, float y, D3DCOLOR color, float u, float v) {
  const SVertex2D vertex = {x, y, 1.0f, 1.0f, color, u, v};
  std::memcpy(at, &vertex, sizeof vertex);
}

// What one glyph of a font takes on screen.
struct SGlyphSize {
  float m_Width;    // drawn width
  float m_Height;   // drawn height
  float m_Advance;  // how far the cursor moves
};

SGlyphSize GlyphSize(const CKelFont2D& font, unsigned char c) {
  const GlyphInfo& g = font.m_Glyphs[c];
  SGlyphSize s;
  s.m_Width = font.m_CellWidth * g.m_Width / 16.0f;
  s.m_Height = g.m_Height * font.m_CellHeight / 16.0f;
  if (font.m_Flags & FONT_FIXED_WIDTH) s.m_Advance = font.m_WidestGlyph * font.m_CellWidth - 1.0f - g.m_OffsetX;
  else s.m_Advance = font.m_Spacing * font.m_CellWidth / 16.0f + s.m_Width - g.m_OffsetX;
  return s;
}

// An anchor, then blending by the source alpha, the texture's alpha times
// the diffuse one; the caller pops back to the anchor.
void PushBlend(CDispX8& display) {
  display.PushAnchor();
  display.PushRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  display.PushRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  display.PushRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  display.PushTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  display.PushTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  display.PushTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
}

// Blanks before these bind the punctuation to the word before them.
bool BindsToTheWordBefore(char c) { return c == '!' || c == '?' || c == ':'; }

// Formats into the shared buffer, cut to what it holds. Through a copy, so an
// argument may be the shared buffer itself.
void FormatText(char* buffer, const char* format, va_list args) {
  char text[CDispX8::TEXT_BUFFER_SIZE];
  const int length = std::vsnprintf(text, sizeof text, format, args);
  if (length < 0) text[0] = '\0';
  std::memcpy(buffer, text, sizeof text);
}

}  // namespace

int CDispX8::CreateDynamicBuffers() {
  m_TextWrite = nullptr;
  m_PendingGlyphs = 0;
  if (!m_Device) return DISPSTATUS_NO_BUFFER;
  int status = DISPSTATUS_OK;
  HRESULT hr = m_Device->CreateVertexBuffer(RECT_VERTICES * STRIDE_2D, DYNAMIC_USAGE, FVF_2D, D3DPOOL_DEFAULT,
                                            &m_VertexTex2D);
  if (FAILED(hr)) {
    m_VertexTex2D = nullptr;
    std::printf("Error: Can't create Dispx8::VertexTex2D (%s)\n", D3dErrorName(hr));
    status = DISPSTATUS_NO_BUFFER;
  }
  hr = m_Device->CreateVertexBuffer(TEXT_VERTICES * STRIDE_2D, DYNAMIC_USAGE, FVF_2D, D3DPOOL_DEFAULT, &m_VertexText);
  if (FAILED(hr)) {
    m_VertexText = nullptr;
    std::printf("Error: Can't create Dispx8::VertexText (%s)\n", D3dErrorName(hr));
    status = DISPSTATUS_NO_BUFFER;
  }
  hr = m_Device->CreateIndexBuffer(TEXT_INDICES * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                   &m_TextIndices);
  if (FAILED(hr)) {
    m_TextIndices = nullptr;
    std::printf("Error: can't create DispX8::Index Buffer (%s)\n", D3dErrorName(hr));
    status = DISPSTATUS_NO_BUFFER;
  } else {
    BYTE* data = nullptr;
    if (SUCCEEDED(m_TextIndices->Lock(0, 0, &data, 0)) && data) {
      // Quad q: (4q, 4q+2, 4q+1) and (4q+1, 4q+2, 4q+3).
      static const int CORNERS[6] = {0, 2, 1, 1, 2, 3};
      for (int q = 0; q < MAX_TEXT_GLYPHS; ++q)
        for (int i = 0; i < 6; ++i) {
          const WORD index = static_cast<WORD>(4 * q + CORNERS[i]);
          std::memcpy(data + (q * 6 + i) * sizeof(WORD), &index, sizeof index);
        }
      m_TextIndices->Unlock();
    }
  }
  if (status != DISPSTATUS_OK) g_DisplayStatus = status;
  return status;
}

void CDispX8::ReleaseDynamicBuffers() {
  if (m_TextWrite && m_VertexText) m_VertexText->Unlock();
  m_TextWrite = nullptr;
  m_PendingGlyphs = 0;
  RELEASE(m_VertexTex2D);
  RELEASE(m_VertexText);
  RELEASE(m_TextIndices);
}

void CDispX8::BeginDraw2D() {
  if (m_In2D) return;
  PushAnchor();
  PushRenderState(D3DRS_LIGHTING, FALSE);
  PushRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  PushRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Plain sets, which EndDraw2D leaves as they are.
  SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  PushTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  PushTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  PushTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
  m_In2D = true;
}

void CDispX8::EndDraw2D() {
  if (!m_In2D) return;
  if (m_TextWrite) FlushText();
  PopToAnchor(-1);
  m_In2D = false;
}

void CDispX8::BeginAlpha2D(D3DCOLOR color) {
  if (!Opaque(color)) PushBlend(*this);
}

HRESULT CDispX8::DrawLine2D(float x0, float y0, float x1, float y1, D3DCOLOR color) {
  if (!m_VertexTex2D) return D3DERR_INVALIDCALL;
  BYTE* data = nullptr;
  HRESULT hr = m_VertexTex2D->Lock(0, 0, &data, D3DLOCK_DISCARD);
  if (FAILED(hr)) return hr;
  Put(data, x0 * m_ScaleX, y0 * m_ScaleY, color, 0.0f, 0.0f);
  Put(data + STRIDE_2D, x1 * m_ScaleX, y1 * m_ScaleY, color, 0.0f, 0.0f);
  m_VertexTex2D->Unlock();
  const bool began = !m_In2D;
  if (began) BeginDraw2D();
  SetTexture(0, nullptr);
  SetStreamSource(0, m_VertexTex2D, STRIDE_2D);
  SetVertexShader(FVF_2D);
  hr = m_Device->DrawPrimitive(D3DPT_LINELIST, 0, 1);
  if (began) EndDraw2D();
  return hr;
}

HRESULT CDispX8::DrawRect2D(const float* rect, int filled, D3DCOLOR color) {
  const bool began = !m_In2D;
  if (began) BeginDraw2D();
  BeginAlpha2D(color);
  const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
  HRESULT hr = D3D_OK;
  if (!filled) {
    const float corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 4; ++i) {
      const HRESULT line = DrawLine2D(corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1], color);
      if (SUCCEEDED(hr)) hr = line;  // the first failure is the one reported
    }
  } else if (!m_VertexTex2D) {
    hr = D3DERR_INVALIDCALL;
  } else {
    BYTE* data = nullptr;
    hr = m_VertexTex2D->Lock(0, 0, &data, D3DLOCK_DISCARD);
    if (SUCCEEDED(hr)) {
      Put(data, x0 * m_ScaleX, y0 * m_ScaleY, color, 0.0f, 0.0f);
      Put(data + STRIDE_2D, x1 * m_ScaleX, y0 * m_ScaleY, color, 0.0f, 0.0f);
      Put(data + 2 * STRIDE_2D, x0 * m_ScaleX, y1 * m_ScaleY, color, 0.0f, 0.0f);
      Put(data + 3 * STRIDE_2D, x1 * m_ScaleX, y1 * m_ScaleY, color, 0.0f, 0.0f);
      m_VertexTex2D->Unlock();
      SetTexture(0, nullptr);
      SetStreamSource(0, m_VertexTex2D, STRIDE_2D);
      SetVertexShader(FVF_2D);
      hr = m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
  }
  if (!Opaque(color)) PopToAnchor(-1);
  if (began) EndDraw2D();
  return hr;
}

void CDispX8::WordWrap(char* text, float wrapWidth) {
  if (!text || wrapWidth == 0.0f || !m_CurrentFont) return;
  const CKelFont2D& font = *m_CurrentFont;
  float run = 0.0f;
  int lineStart = 0;
  // A line without a blank that may end it is searched once: its start up to
  // noBreakTo holds no break, and noBreakWidth is what it draws.
  int noBreakTo = -1;
  float noBreakWidth = 0.0f;
  for (int i = 0; text[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      run = 0.0f;
      lineStart = i + 1;
      noBreakTo = -1;
      continue;
    }
    run += c == '\t' ? TAB_CELLS * font.m_CellWidth : GlyphSize(font, c).m_Advance;
    if (run <= wrapWidth) continue;
    // Back to the last blank of this line that may end it; what lies after
    // that blank starts the next line.
    float passed = 0.0f;
    int j = i;
    for (; j >= lineStart; --j) {
      if (j == noBreakTo) {
        passed += noBreakWidth;
        j = lineStart - 1;
        break;
      }
      if (text[j] == ' ' && !BindsToTheWordBefore(text[j + 1])) break;
      passed += GlyphSize(font, static_cast<unsigned char>(text[j])).m_Width;
    }
    run = passed;
    if (j >= lineStart) {
      text[j] = '\n';
      lineStart = j + 1;
      noBreakTo = -1;
    } else {
      noBreakTo = i;
      noBreakWidth = passed;
    }
  }
}

int CDispX8::MeasureText(float* width, float* height, int lineLimit, const char* text) {
  float w = 0.0f, h = 0.0f;
  int lines = 0;
  if (m_CurrentFont && text) {
    const CKelFont2D& font = *m_CurrentFont;
    h = font.m_CellHeight;
    lines = 1;
    float run = 0.0f;
    for (const char* p = text; *p; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '\t') {
        run += TAB_CELLS * font.m_CellWidth;
      } else if (c == '\n') {
        if (run > w) w = run;
        if (lines == lineLimit) break;
        run = 0.0f;
        ++lines;
        h += font.m_LineHeight;
      } else {
        const SGlyphSize g = GlyphSize(font, c);
        if ((font.m_Flags & FONT_WORD_WRAP) && m_TextX + run + g.m_Width > m_TextArea[2]) {
          if (run > w) w = run;
          run = 0.0f;
          h += font.m_LineHeight;
        }
        run += g.m_Advance;
      }
    }
    if (run > w) w = run;
  }
  if (width) *width = w;
  if (height) *height = h;
  return lines;
}

int CDispX8::GetTextExtent(float* width, float* height, int lineLimit, const char* format, ...) {
  if (!m_CurrentFont) {
    if (width) *width = 0.0f;
    if (height) *height = 0.0f;
    return 0;
  }
  va_list args;
  va_start(args, format);
  FormatText(m_TextBuffer, format, args);
  va_end(args);
  WordWrap(m_TextBuffer, m_CurrentFont->m_WrapWidth);
  if (m_MeasureHook) return m_MeasureHook(width, height, lineLimit, m_TextBuffer);
  return MeasureText(width, height, lineLimit, m_TextBuffer);
}

int CDispX8::PrintText(const char* format, ...) {
  float margin = static_cast<float>(static_cast<int>(m_TextX));
  va_list args;
  va_start(args, format);
  FormatText(m_TextBuffer, format, args);
  va_end(args);
  char* const text = m_TextBuffer;
  if (!m_CurrentFont) {
    const int result = std::printf("%s", text);
    std::fflush(stdout);
    return result;
  }
  const CKelFont2D& font = *m_CurrentFont;
  WordWrap(text, font.m_WrapWidth);
  if (m_PrintHook) return m_PrintHook(text);

  const bool began = !m_In2D;
  if (began) BeginDraw2D();
  if (font.m_Background >> 24) {
    float w = 0.0f, h = 0.0f;
    MeasureText(&w, &h, 0, text);
    const float box[4] = {m_TextX, m_TextY, m_TextX + w, m_TextY + h};
    DrawRect2D(box, 1, font.m_Background);
  }
  if (m_PendingGlyphs > 0 && m_TextTexture != font.m_Texture) FlushText();
  m_TextTexture = font.m_Texture;
  auto lockText = [this]() {
    if (m_TextWrite) return true;
    if (!m_VertexText || FAILED(m_VertexText->Lock(0, 0, &m_TextWrite, D3DLOCK_DISCARD))) m_TextWrite = nullptr;
    return m_TextWrite != nullptr;
  };
  bool locked = lockText();
  if (locked) {
    if (text[0] == '\n') margin = 0.0f;
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\t') {
        m_TextX += TAB_CELLS * font.m_CellWidth;
        continue;
      }
      if (c == '\n') {
        m_TextX = margin;
        m_TextY += font.m_LineHeight;
        continue;
      }
      if (m_PendingGlyphs >= MAX_TEXT_GLYPHS) {
        FlushText();
        locked = lockText();
        if (!locked) break;
      }
      const GlyphInfo& glyph = font.m_Glyphs[c];
      const SGlyphSize g = GlyphSize(font, c);
      if ((font.m_Flags & FONT_WORD_WRAP) && m_TextX + g.m_Width > m_TextArea[2]) {
        m_TextX = margin;
        m_TextY += font.m_LineHeight;
      }
      const float x = m_TextX + glyph.m_OffsetX, y = m_TextY + glyph.m_OffsetY + font.m_VerticalOffset;
      const float quad[4] = {x, y, x + g.m_Width, y + g.m_Height};
      AddGlyphQuad(glyph, quad, font.m_TextColor);
      m_TextX += g.m_Advance;
    }
  }
  if (began) EndDraw2D();
  // A failed lock ends the text there, as it ends any drawing call.
  return locked ? static_cast<int>(std::strlen(text)) + 1 : 0;
}

bool CDispX8::AddGlyphQuad(const GlyphInfo& glyph, const float* rect, D3DCOLOR color) {
  if (!m_TextWrite || m_PendingGlyphs >= MAX_TEXT_GLYPHS) return false;
  const float x0 = rect[0] * m_ScaleX, y0 = rect[1] * m_ScaleY, x1 = rect[2] * m_ScaleX, y1 = rect[3] * m_ScaleY;
  Put(m_TextWrite, x0, y0, color, glyph.m_U0, glyph.m_V0);
  Put(m_TextWrite + STRIDE_2D, x1, y0, color, glyph.m_U1, glyph.m_V0);
  Put(m_TextWrite + 2 * STRIDE_2D, x0, y1, color, glyph.m_U0, glyph.m_V1);
  Put(m_TextWrite + 3 * STRIDE_2D, x1, y1, color, glyph.m_U1, glyph.m_V1);
  m_TextWrite += 4 * STRIDE_2D;
  ++m_PendingGlyphs;
  return true;
}

HRESULT CDispX8::FlushText() {
  if (m_FlushHook) {
    m_FlushHook(this);
    return D3D_OK;
  }
  // A lock without glyphs (an empty text) is given back as well.
  if (m_TextWrite && m_VertexText) m_VertexText->Unlock();
  m_TextWrite = nullptr;
  if (m_PendingGlyphs <= 0 || !m_Device) return D3D_OK;
  const UINT count = static_cast<UINT>(m_PendingGlyphs);
  m_PendingGlyphs = 0;
  SetTexture(0, m_TextTexture);
  SetStreamSource(0, m_VertexText, STRIDE_2D);
  SetVertexShader(FVF_2D);
  SetIndices(m_TextIndices, 0);
  PushBlend(*this);
  const HRESULT hr = m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4 * count, 0, 2 * count);
  PopToAnchor(-1);
  return hr;
}
