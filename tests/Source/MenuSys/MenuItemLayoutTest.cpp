// Item layout: text formats printed with their parameters' types, the size of
// a text or an image, the shift of each alignment (the same after any number
// of layouts) and the position that follows its values.
#include "MenuItemLayout.h"

#include <gtest/gtest.h>

#include <string>

#include "MenuItem.h"
#include "MenuTestEnv.h"

namespace {

class CItemLayoutTest : public CMenuTestEnv {
 protected:
  static CParam* Number(float value) {
    CParam* param = AddParam(nullptr);
    param->m_Value.m_Number = value;
    return param;
  }
  static CParam* Text(const char* text) {
    CParam* param = AddParam(nullptr);
    param->m_Type = PARAM_TEXT;
    param->m_Value.m_Text = InternString(text);
    return param;
  }
  static std::string Format(const char* format, CParam* first, CParam* second, int size = 256) {
    char buffer[256];
    FormatScriptText(buffer, size, format, first, second);
    return buffer;
  }
};

TEST_F(CItemLayoutTest, EachConversionTakesTheTypeItAsksFor) {
  const struct {
    const char* m_Format;
    std::string m_Expected;
  } cases[] = {
      {"Volume:%g", "Volume:0.5"},
      {"%d%%", "0%"},  // 0.5 truncated
      {"%s and %s", "0.5 and Hi"},
      {"%5.1f|%-4d|", "  0.5|0   |"},
      {"%x %c", "0 \x01"},         // the text "Hi" reads as number 0; a missing one is 0
      {"%s %s %s", "0.5 Hi "},     // a third conversion has no parameter
      {"%ld %hhd %lld", "0 0 0"},  // length modifiers do not change the type
      {"%n%p|", "|"},              // conversions that are no text print nothing
      {"%*d|%.*f", "0|0"},
      {"%999999999d", std::string(126, ' ') + "0"},  // widths are clamped
      {"%.999999999f", "0.5" + std::string(126, '0')},
      {"100%", "100"},
      {"", ""},
  };
  for (const auto& c : cases) {
    CParam* half = Number(0.5f);
    CParam* hi = Text("Hi");
    if (std::string(c.m_Format) == "%x %c") {
      EXPECT_EQ(Format(c.m_Format, hi, Number(1.0f)), c.m_Expected) << c.m_Format;
      continue;
    }
    EXPECT_EQ(Format(c.m_Format, half, hi), c.m_Expected) << c.m_Format;
  }
}

TEST_F(CItemLayoutTest, TheTextIsCutToTheBuffer) {
  EXPECT_EQ(Format("%s and more", Text("abcdef"), nullptr, 5), "abcd");
  EXPECT_EQ(Format("%g", nullptr, nullptr), "0");
  EXPECT_EQ(Format(nullptr, nullptr, nullptr), "");
}

TEST_F(CItemLayoutTest, APositionFollowsTheChangeOfItsValues) {
  SMenuItemGraphics g;
  CParam* x = Number(100.0f);
  CParam* y = Number(50.0f);
  y->AppendTo(x);
  g.m_PosValues = x;
  g.m_Pos[0] = 10.0f;
  g.m_Pos[1] = 20.0f;
  g.m_ParsedPos[0] = 90.0f;  // as read from the script
  g.m_ParsedPos[1] = 50.0f;
  FollowPositionValues(&g);
  EXPECT_EQ(g.m_Pos[0], 20.0f);
  EXPECT_EQ(g.m_Pos[1], 20.0f);
  FollowPositionValues(&g);  // no change since: no move
  EXPECT_EQ(g.m_Pos[0], 20.0f);
  y->m_Value.m_Number = 45.0f;
  FollowPositionValues(&g);
  EXPECT_EQ(g.m_Pos[1], 15.0f);
  EXPECT_EQ(g.m_ParsedPos[1], 45.0f);
  // Without position values nothing moves.
  SMenuItemGraphics still;
  still.m_Pos[0] = 3.0f;
  FollowPositionValues(&still);
  EXPECT_EQ(still.m_Pos[0], 3.0f);
}

TEST_F(CItemLayoutTest, AnImageKeepsItsRectangleAndAligns) {
  SMenuItemGraphics g;
  g.m_ImageShader = reinterpret_cast<SShader*>(&g);  // only tested for null here
  g.m_Rect[2] = 64.0f;
  g.m_Rect[3] = 32.0f;
  g.m_Pos[0] = 100.0f;
  g.m_Pos[1] = 100.0f;
  const struct {
    int m_Align, m_VerticalAlign;
    float m_X, m_Y;
  } cases[] = {
      {0, 3, 100, 100}, {1, 4, 36, 68}, {2, 2, 68, 84}, {2, 3, 68, 100}, {0, 4, 100, 68},
  };
  for (const auto& c : cases) {
    g.m_Metrics.m_Align = c.m_Align;
    g.m_Metrics.m_VerticalAlign = c.m_VerticalAlign;
    for (int pass = 0; pass < 2; ++pass) {  // a second layout moves nothing further
      LayoutItemGraphics(&g);
      EXPECT_EQ(g.m_Pos[0], c.m_X) << c.m_Align << "/" << c.m_VerticalAlign;
      EXPECT_EQ(g.m_Pos[1], c.m_Y) << c.m_Align << "/" << c.m_VerticalAlign;
      EXPECT_EQ(g.m_Rect[2], 64.0f);
      EXPECT_EQ(g.m_Rect[3], 32.0f);
    }
  }
  g.m_ImageShader = nullptr;
}

TEST_F(CItemLayoutTest, AnAutoSizedItemWithoutTextHasNoSize) {
  SMenuItemGraphics g;
  g.m_AutoSize = 1;
  g.m_Rect[0] = 5.0f;
  g.m_Rect[2] = 64.0f;
  g.m_Rect[3] = 32.0f;
  LayoutItemGraphics(&g);
  EXPECT_EQ(g.m_Rect[2], 5.0f);
  EXPECT_EQ(g.m_Rect[3], 0.0f);
}

TEST_F(CItemLayoutTest, TextIsMeasuredWithTheDisplaysFont) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  ASSERT_NE(m_DisplayFont, nullptr);
  m_DisplayFont->m_CellWidth = 10.0f;
  m_DisplayFont->m_CellHeight = 16.0f;
  m_DisplayFont->m_Align = 1;
  m_DisplayFont->m_VerticalAlign = 2;
  float width = 0, height = 0;
  g_Display->GetTextExtent(&width, &height, 0, "%s", "Level 3");
  ASSERT_GT(width, 0.0f);

  SMenuItemGraphics g;
  g.m_Text = "Level %g";
  g.m_TextValue = Number(3.0f);
  g.m_Pos[0] = 300.0f;
  g.m_Pos[1] = 200.0f;
  for (int pass = 0; pass < 3; ++pass) {
    LayoutItemGraphics(&g);
    EXPECT_FLOAT_EQ(g.m_Rect[2], width);
    EXPECT_FLOAT_EQ(g.m_Rect[3], height);
    EXPECT_FLOAT_EQ(g.m_Pos[0], 300.0f - width);  // right-aligned
    EXPECT_FLOAT_EQ(g.m_Pos[1], 200.0f - height / 2);
  }
  // A width per line wraps while measuring, and is put back.
  g.m_MaxTextPixelPerLine = width / 2;
  LayoutItemGraphics(&g);
  EXPECT_GT(g.m_Rect[3], height);
  EXPECT_EQ(m_DisplayFont->m_WrapWidth, 0.0f);
}

TEST_F(CItemLayoutTest, FinishItemLaysOutWithTheItemsOwnFont) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  CKelFontEx* other = FindFont("Rectangle");
  ASSERT_NE(other, nullptr);
  SMenuItem& item = g_ItemPool[0];
  item.m_Graphics.m_Font = other;
  item.m_Graphics.m_Metrics = *m_DisplayFont;
  item.m_Graphics.m_Metrics.m_CellWidth = 20.0f;
  item.m_Graphics.m_Metrics.m_Align = 0;
  item.m_Graphics.m_Metrics.m_VerticalAlign = 3;
  item.m_Graphics.m_TextValue = Text("Hi");
  const CKelFont fontBefore = *other;
  FinishItem(&item, 1);
  EXPECT_STREQ(item.m_Graphics.m_Text, "%s");  // a value without text shows itself
  EXPECT_EQ(item.m_Graphics.m_Metrics.m_Kind, 3);
  // The font lent itself with the item's metrics for the layout only.
  EXPECT_EQ(other->m_CellWidth, fontBefore.m_CellWidth);
  EXPECT_EQ(other->m_Kind, fontBefore.m_Kind);
  EXPECT_EQ(g_Display->m_CurrentFont, m_DisplayFont);  // and the display's is back
  float width = 0;
  static_cast<CKelFont&>(*other) = item.m_Graphics.m_Metrics;
  g_Display->m_CurrentFont = other;
  g_Display->GetTextExtent(&width, nullptr, 0, "Hi");
  g_Display->m_CurrentFont = m_DisplayFont;
  static_cast<CKelFont&>(*other) = fontBefore;
  EXPECT_NE(width, 0.0f);
  EXPECT_FLOAT_EQ(item.m_Graphics.m_Rect[2], width);
  EXPECT_TRUE(item.m_Flags & ITEM_UNSELECTABLE);
}

}  // namespace
