// Engine fonts and the print hook: what a font takes from its shader, where
// the glyphs of a text go (tab, newline, alignment, the shrink band, empty
// text), long texts, a relock that fails in the middle, and the shadow pass.
#include <gtest/gtest.h>

#include <d3d8testhooks.h>

#include <string>

#include "SpriteBatchFixture.h"
#include "TexturePages.h"

namespace {

class CKelFontExTest : public CSpriteBatchFixture {
 protected:
  // The glyph quads' top-left corners of the open batch.
  static std::vector<std::pair<float, float>> GlyphCorners() {
    std::vector<std::pair<float, float>> out;
    const std::vector<SQuadVertex> q = Queued();
    for (size_t i = 0; i + 3 < q.size(); i += 4) out.emplace_back(q[i].x, q[i].y);
    return out;
  }
};

const SDrawPath* const k_WritePaths[] = {&k_DrawPaths[0], &k_DrawPaths[1]};

TEST_F(CKelFontExTest, AFontTakesItsShaderAndBuildsItsGlyphsFromTheFirstPage) {
  ASSERT_TRUE(Start(k_DrawPaths[0])) << m_Log;
  CKelFontEx* font = MakeFont("TestFont", 0x7F000000);
  ASSERT_NE(font->m_Shader, nullptr);
  EXPECT_STREQ(font->m_Shader->m_Name, "TestFont");
  const int references = font->m_Shader->m_RefCount;
  EXPECT_EQ(font->m_OwnsShader, 1);
  EXPECT_EQ(font->m_Kind, 3);
  EXPECT_EQ(font->m_Flags & FONT_WORD_WRAP, 0);
  EXPECT_EQ(font->m_BackgroundKind, 0);
  EXPECT_EQ(font->m_BackgroundShader, nullptr);
  EXPECT_EQ(font->m_TimeBase, 0.0f);
  EXPECT_EQ(font->m_Background, 0x7F000000u);
  EXPECT_EQ(font->m_TextColor, 0xFFFFFFFFu);
  ASSERT_NE(font->m_Shader->m_Stages[0].m_Page, nullptr);
  EXPECT_EQ(font->m_Texture, font->m_Shader->m_Stages[0].m_Page->m_Bitmap.m_Texture);
  // 'A' covers columns 3 to 12 of its 16, 'B' 4 to 7; the blank is as wide as '_' (2 to 9).
  EXPECT_EQ(font->m_Glyphs['A'].m_Width, 10.0f);
  EXPECT_EQ(font->m_Glyphs['B'].m_Width, 4.0f);
  EXPECT_EQ(font->m_Glyphs[' '].m_Width, 8.0f);
  SShader* shader = font->m_Shader;
  delete m_Font;
  m_Font = nullptr;
  g_Display->m_CurrentFont = nullptr;
  EXPECT_EQ(shader->m_RefCount, references - 1) << "the font gives its shader back";
}

TEST_F(CKelFontExTest, AFontShaderWithoutStagesDrawsNothingAndReadsNothingOutside) {
  ASSERT_TRUE(Start(k_DrawPaths[0])) << m_Log;
  CKelFontEx* font = MakeFont("Bare");
  ASSERT_EQ(font->m_Shader->m_NumStages, 0);
  EXPECT_EQ(font->m_Texture, nullptr);
  for (int c = 0; c < CKelFont2D::NUM_GLYPHS; ++c) EXPECT_EQ(font->m_Glyphs[c].m_Width, 0.0f) << c;
  g_Display->m_TextX = 10;
  g_Display->m_TextY = 20;
  EXPECT_EQ(g_Display->PrintText("ABC"), 4);
  // Each zero-wide glyph still advances by the spacing, 2 x 32 / 16.
  EXPECT_FLOAT_EQ(g_Display->m_TextX, 22.0f);
  FlushSpriteBatch(g_Display);
}

struct SLayoutCase {
  const char* m_Text;
  int m_Align;
  std::vector<std::pair<float, float>> m_Corners;  // each glyph's top-left
  float m_EndX, m_EndY;                           // the cursor after
};

TEST_F(CKelFontExTest, GlyphsFollowTabsNewlinesAndAlignment) {
  // From (10, 20), glyphs 32 wide advancing 36, lines 33.6 apart, a tab 96.
  const SLayoutCase cases[] = {
      {"AB", 0, {{10, 20}, {46, 20}}, 82, 20},
      {"A\tA", 0, {{10, 20}, {142, 20}}, 178, 20},
      {"A\nA", 0, {{10, 20}, {10, 53.6f}}, 46, 53.6f},
      {"", 0, {}, 10, 20},
      // Right: each line ends where the widest (108) does; centred: half of that.
      {"AAA\nA", 1, {{10, 20}, {46, 20}, {82, 20}, {82, 53.6f}}, 118, 53.6f},
      {"A\nAAA", 1, {{82, 20}, {10, 53.6f}, {46, 53.6f}, {82, 53.6f}}, 118, 53.6f},
      {"AAA\nA", 2, {{10, 20}, {46, 20}, {82, 20}, {46, 53.6f}}, 82, 53.6f},
      // One line is never moved.
      {"AA", 1, {{10, 20}, {46, 20}}, 82, 20},
  };
  for (const SDrawPath* path : k_WritePaths) {
    ASSERT_TRUE(Start(*path)) << path->m_Name << m_Log;
    MakeFont();
    WholeCellGlyphs();
    for (const SLayoutCase& c : cases) {
      m_Font->m_Align = c.m_Align;
      g_Display->m_TextX = 10;
      g_Display->m_TextY = 20;
      const std::string what = std::string(path->m_Name) + " '" + c.m_Text + "' align " + std::to_string(c.m_Align);
      EXPECT_EQ(PrintTextCallback(c.m_Text), static_cast<int>(std::string(c.m_Text).size()) + 1) << what;
      const std::vector<std::pair<float, float>> corners = GlyphCorners();
      ASSERT_EQ(corners.size(), c.m_Corners.size()) << what;
      for (size_t i = 0; i < corners.size(); ++i) {
        EXPECT_FLOAT_EQ(corners[i].first, c.m_Corners[i].first) << what << " glyph " << i;
        EXPECT_FLOAT_EQ(corners[i].second, c.m_Corners[i].second) << what << " glyph " << i;
      }
      EXPECT_FLOAT_EQ(g_Display->m_TextX, c.m_EndX) << what;
      EXPECT_FLOAT_EQ(g_Display->m_TextY, c.m_EndY) << what;
      FlushSpriteBatch(g_Display);
    }
  }
}

struct SShrinkCase {
  const char* m_Text;
  float m_X, m_Left, m_Right;
  float m_FirstX, m_Step, m_GlyphWidth;  // glyph i starts at first + i x step
  float m_TextLeft, m_TextRight;
};

TEST_F(CKelFontExTest, TheShrinkBandSqueezesATextBetweenItsEdges) {
  const SShrinkCase cases[] = {
      // 10 glyphs from 50: 360 wide, cut 50 left and 110 right: factor 200 / 360.
      {"AAAAAAAAAA", 50, 100, 300, 100, 20, 32.0f * 200 / 360, 100, 300},
      // Inside the band: untouched.
      {"AAA", 120, 100, 300, 120, 36, 32, 120, 228},
      // Only the right edge passed: 5 glyphs (180) from 200, cut 80: factor 100 / 180.
      {"AAAAA", 200, 100, 300, 200, 20, 32.0f * 100 / 180, 200, 300},
      // A band narrower than the cuts: a factor below 0 is 0, every glyph at the band's left.
      {"AAAAAAAAAA", 50, 300, 100, 300, 0, 0, 300, 300},
      // Nothing wide is never squeezed.
      {"\n", 50, 100, 300, 0, 0, 0, 50, 50},
  };
  for (const SDrawPath* path : k_WritePaths) {
    ASSERT_TRUE(Start(*path)) << path->m_Name << m_Log;
    MakeFont();
    WholeCellGlyphs();
    g_AutoShrinkText = 1;
    for (const SShrinkCase& c : cases) {
      ShrinkBandLeft = c.m_Left;
      ShrinkBandRight = c.m_Right;
      g_Display->m_TextX = c.m_X;
      g_Display->m_TextY = 20;
      const std::string what = std::string(path->m_Name) + " '" + c.m_Text + "' from " + std::to_string(c.m_X);
      PrintTextCallback(c.m_Text);
      const std::vector<SQuadVertex> q = Queued();
      for (size_t i = 0; i * 4 < q.size(); ++i) {
        EXPECT_NEAR(q[i * 4].x, c.m_FirstX + static_cast<float>(i) * c.m_Step, 1e-3) << what << " glyph " << i;
        EXPECT_NEAR(q[i * 4 + 1].x - q[i * 4].x, c.m_GlyphWidth, 1e-3) << what << " glyph " << i;
      }
      EXPECT_NEAR(LastTextLeft, c.m_TextLeft, 1e-3) << what;
      EXPECT_NEAR(LastTextRight, c.m_TextRight, 1e-3) << what;
      EXPECT_EQ(m_Font->m_CellWidth, 32.0f) << what << ": the cell width is put back";
      FlushSpriteBatch(g_Display);
    }
  }
}

TEST_F(CKelFontExTest, ALongTextIsDrawnInBatchesOf120) {
  for (const SDrawPath* path : k_WritePaths) {
    ASSERT_TRUE(Start(*path)) << path->m_Name << m_Log;
    MakeFont();
    WholeCellGlyphs();
    g_Display->m_TextX = 0;
    g_Display->m_TextY = 0;
    const std::string text(5000, 'A');
    EXPECT_EQ(PrintTextCallback(text.c_str()), 5001) << path->m_Name;
    // 41 batches of 120 went; the last 80 are queued.
    EXPECT_EQ(g_SpriteBatch.m_Count, 80) << path->m_Name;
    EXPECT_FLOAT_EQ(g_Display->m_TextX, 5000 * 36.0f) << path->m_Name;
    FlushSpriteBatch(g_Display);
  }
}

TEST_F(CKelFontExTest, AFailedRelockDropsTheRestButMovesTheCursor) {
  ASSERT_TRUE(Start(k_DrawPaths[1])) << m_Log;
  MakeFont();
  WholeCellGlyphs();
  g_Display->m_TextX = 0;
  g_Display->m_TextY = 0;
  PlatD3DTestHooks().m_PassBufferLocks = 1;
  PlatD3DTestHooks().m_FailBufferLocks = 1;
  const std::string text(200, 'A');
  EXPECT_EQ(PrintTextCallback(text.c_str()), 0);
  EXPECT_EQ(g_SpriteBatch.m_Count, 0);
  EXPECT_EQ(g_VertexPrintWrite, nullptr);
  EXPECT_FLOAT_EQ(g_Display->m_TextX, 200 * 36.0f);
  // The next text draws again.
  EXPECT_EQ(PrintTextCallback("AB"), 3);
  EXPECT_EQ(g_SpriteBatch.m_Count, 2);
  FlushSpriteBatch(g_Display);
}

void PrintAB() { PrintTextCallback("AB"); }

TEST_F(CKelFontExTest, AShadowDrawsADisplacedPassBeforeTheText) {
  for (const SDrawPath* path : k_WritePaths) {
    ASSERT_TRUE(Start(*path)) << path->m_Name << m_Log;
    MakeFont();
    UINT before = PlatD3DTestHooks().m_DrawCalls;
    RenderWith(PrintAB);
    const UINT plain = PlatD3DTestHooks().m_DrawCalls - before;
    EXPECT_GT(plain, 0u) << path->m_Name;
    m_Font->m_Shadow = 0.25f;
    before = PlatD3DTestHooks().m_DrawCalls;
    RenderWith(PrintAB);
    EXPECT_EQ(PlatD3DTestHooks().m_DrawCalls - before, 2 * plain) << path->m_Name;
    EXPECT_EQ(g_SingleTextureStage, 0) << "the single-stage switch is put back";
  }
}

}  // namespace
