// The offset of an item's graphics is the alignment shift its last layout
// took off the position: each layout first puts it back, so laying an item
// out again (each drawing pass may) never moves it further.
//
// Item texts are script formats: each conversion is printed with the type it
// asks for (a number for "%g", a text for "%s"), never trusting the format to
// match what the item holds. A '%' before a letter that is no conversion
// prints the letter, so a "#%" text may begin with a word.
#include "MenuItemLayout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Dispx8.h"
#include "KelMath.h"
#include "MenuItem.h"
#include "MenuValues.h"

namespace {

const int TEXT_SIZE = 512;
const int CONVERSION_SIZE = 24;
const int MAX_FIELD_DIGITS = 127;  // width and precision: more only pads

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal field of a conversion, clamped, appending it to conversionText.
const char* CopyField(const char* f, char* conversionText, int& n) {
  int value = 0;
  bool any = false;
  while (IsDigit(*f)) {
    if (value <= MAX_FIELD_DIGITS) value = value * 10 + (*f - '0');
    any = true;
    ++f;
  }
  if (any) {
    if (value > MAX_FIELD_DIGITS) value = MAX_FIELD_DIGITS;
    n += std::snprintf(conversionText + n, static_cast<size_t>(CONVERSION_SIZE - n), "%d", value);
  }
  return f;
}

}  // namespace

int FormatScriptText(char* buffer, int size, const char* format, CParam* first, CParam* second) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!format) return 0;
  CParam* args[2] = {first, second};
  int next = 0;
  int used = 0;
  auto append = [&](const char* text) {
    while (*text && used < size - 1) buffer[used++] = *text++;
  };
  const char* f = format;
  while (*f && used < size - 1) {
    if (*f != '%') {
      buffer[used++] = *f++;
      continue;
    }
    ++f;
    if (*f == '%') {
      buffer[used++] = '%';
      ++f;
      continue;
    }
    char conversionText[CONVERSION_SIZE + 8];
    int n = 0;
    conversionText[n++] = '%';
    while (*f && std::strchr("-+ #0", *f)) {
      if (n < 8) conversionText[n++] = *f;
      ++f;
    }
    if (*f == '*') ++f;
    f = CopyField(f, conversionText, n);
    if (*f == '.') {
      conversionText[n++] = '.';
      ++f;
      if (*f == '*') ++f;
      f = CopyField(f, conversionText, n);
    }
    while (*f && std::strchr("hlLqjzt", *f)) ++f;
    const char conversion = *f;
    if (!conversion) break;
    ++f;
    if (!std::strchr("diouxXceEfFgGaAs", conversion)) {
      // Not a conversion: the letter is printed ("#%Volume:%g" shows "Volume:").
      if (conversion != 'n' && conversion != 'p') buffer[used++] = conversion;
      continue;
    }
    CParam* arg = next < 2 ? args[next] : nullptr;
    ++next;
    conversionText[n++] = conversion;
    conversionText[n] = 0;
    char piece[TEXT_SIZE];
    piece[0] = 0;
    if (std::strchr("di", conversion)) {
      std::snprintf(piece, sizeof(piece), conversionText, arg ? SaturatedInt(arg->GetNumber()) : 0);
    } else if (std::strchr("ouxXc", conversion)) {
      std::snprintf(piece, sizeof(piece), conversionText,
                    static_cast<unsigned>(arg ? SaturatedInt(arg->GetNumber()) : 0));
    } else if (std::strchr("eEfFgGaA", conversion)) {
      std::snprintf(piece, sizeof(piece), conversionText, arg ? static_cast<double>(arg->GetNumber()) : 0.0);
    } else if (conversion == 's') {
      const char* text = arg ? arg->GetString(0, nullptr) : "";
      std::snprintf(piece, sizeof(piece), conversionText, text ? text : "");
    }
    append(piece);
  }
  buffer[used] = 0;
  return used;
}

void FollowPositionValues(SMenuItemGraphics* graphics) {
  if (!graphics || !graphics->m_PosValues) return;
  CParam* px = graphics->m_PosValues;
  CParam* py = px->Next();
  if (!py) return;
  const float x = px->GetNumber(), y = py->GetNumber();
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  graphics->m_Pos[0] += x - graphics->m_ParsedPos[0];
  graphics->m_Pos[1] += y - graphics->m_ParsedPos[1];
  graphics->m_ParsedPos[0] = x;
  graphics->m_ParsedPos[1] = y;
}

void LayoutItemGraphics(SMenuItemGraphics* graphics) {
  if (!graphics) return;
  SMenuItemGraphics& g = *graphics;
  FollowPositionValues(&g);
  g.m_Pos[0] += g.m_Offset[0];
  g.m_Pos[1] += g.m_Offset[1];
  g.m_Offset[0] = g.m_Offset[1] = 0.0f;

  float width = g.m_Rect[2] - g.m_Rect[0], height = g.m_Rect[3] - g.m_Rect[1];
  CKelFont2D* const font = g_Display ? g_Display->m_CurrentFont : nullptr;
  if (g.m_ImageShader && !g.m_AutoSize) {
    // The image's own rectangle.
  } else if (g.m_Text) {
    char text[TEXT_SIZE];
    FormatScriptText(text, TEXT_SIZE, g.m_Text, g.m_TextValue, g.m_TextValue ? g.m_TextValue->Next() : nullptr);
    width = height = 0.0f;
    if (font) {
      font->m_WrapWidth = g.m_MaxTextPixelPerLine;
      g_Display->GetTextExtent(&width, &height, 0, "%s", text);
      font->m_WrapWidth = 0.0f;
    }
  } else if (g.m_AutoSize) {
    width = height = 0.0f;
  }

  const CKelFont& metrics = font ? static_cast<const CKelFont&>(*font) : g.m_Metrics;
  float dx = 0.0f, dy = 0.0f;
  if (metrics.m_Align == 1) dx = width;
  if (metrics.m_Align == 2) dx = width * 0.5f;
  if (metrics.m_VerticalAlign == 2) dy = height * 0.5f;
  else if (metrics.m_VerticalAlign != 3) dy = height;
  g.m_Offset[0] = dx;
  g.m_Offset[1] = dy;
  g.m_Pos[0] -= dx;
  g.m_Pos[1] -= dy;
  g.m_Rect[2] = g.m_Rect[0] + width;
  g.m_Rect[3] = g.m_Rect[1] + height;
}
