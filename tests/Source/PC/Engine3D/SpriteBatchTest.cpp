// The 2D batch: when it flushes, what it writes for quads and framed
// rectangles on either path, how template and centred shaders draw, a failed
// lock, and one fixed scene whose picture is its golden on all three paths.
#include <gtest/gtest.h>

#include <d3d8testhooks.h>

#include <filesystem>
#include <string>

#include "SpriteBatchFixture.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Golden = ORVALE_SOURCE_DIR "/tests/Source/PC/Engine3D/golden";
const char* const k_ShotFolder = ORVALE_BINARY_DIR "/test-output";

class CSpriteBatchTest : public CSpriteBatchFixture {};

// The two paths the batch writes differently: the software mesh and VertexPrint.
const SDrawPath* const k_WritePaths[] = {&k_DrawPaths[0], &k_DrawPaths[1]};

TEST_F(CSpriteBatchTest, TheHundredAndTwentyFirstQuadAndAColourChangeFlush) {
  for (const SDrawPath* path : k_WritePaths) {
    ASSERT_TRUE(Start(*path)) << path->m_Name << m_Log;
    float corners[4][3];
    for (int i = 0; i < MAX_BATCH_QUADS; ++i) {
      Corners(static_cast<float>(i), 10, static_cast<float>(i) + 4, 14, corners);
      ASSERT_EQ(AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFF00FF00), 1) << path->m_Name;
    }
    EXPECT_EQ(g_SpriteBatch.m_Count, MAX_BATCH_QUADS) << path->m_Name;
    Corners(300, 20, 310, 30, corners);
    ASSERT_EQ(AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFF00FF00), 1);
    // The first 120 went; the 121st opens the next batch.
    ASSERT_EQ(g_SpriteBatch.m_Count, 1) << path->m_Name;
    std::vector<SQuadVertex> queued = Queued();
    ASSERT_EQ(queued.size(), 4u) << path->m_Name;
    EXPECT_EQ(queued[0].x, 300.0f);
    EXPECT_EQ(queued[0].y, 20.0f);

    // The same state queues on; only the colour changed draws what was queued.
    Corners(320, 20, 330, 30, corners);
    AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFF00FF00);
    EXPECT_EQ(g_SpriteBatch.m_Count, 2) << path->m_Name;
    AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFFFF0000);
    EXPECT_EQ(g_SpriteBatch.m_Count, 1) << path->m_Name;
    EXPECT_EQ(g_SpriteBatch.m_Metrics.m_TextColor, 0xFFFF0000u);
    FlushSpriteBatch(g_Display);
    EXPECT_EQ(g_SpriteBatch.m_Count, 0);
    EXPECT_EQ(g_VertexPrintWrite, nullptr) << "the flush unlocks VertexPrint";
  }
}

TEST_F(CSpriteBatchTest, QuadsAreWrittenInCornerOrderWithTheirTextureCoordinates) {
  for (const SDrawPath* path : k_WritePaths) {
    ASSERT_TRUE(Start(*path)) << path->m_Name << m_Log;
    float corners[4][3];
    Corners(10, 20, 50, 60, corners);
    corners[0][2] = 7.0f;  // z is not taken
    AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFFFFFFFF);
    const float uv[4][2] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 1.0f}, {0.75f, 1.0f}};
    AddQuad2D(uv, corners, g_RectangleShader, 0.0f, 0xFFFFFFFF);
    const std::vector<SQuadVertex> q = Queued();
    ASSERT_EQ(q.size(), 8u) << path->m_Name;
    const float expected[8][4] = {{10, 20, 0, 0},        {50, 20, 1, 0},        {10, 60, 0, 1},
                                  {50, 60, 1, 1},        {10, 20, 0.25f, 0.5f}, {50, 20, 0.75f, 0.5f},
                                  {10, 60, 0.25f, 1.0f}, {50, 60, 0.75f, 1.0f}};
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(q[i].x, expected[i][0]) << path->m_Name << " vertex " << i;
      EXPECT_EQ(q[i].y, expected[i][1]) << path->m_Name << " vertex " << i;
      EXPECT_EQ(q[i].z, 0.0f) << path->m_Name << " vertex " << i;
      EXPECT_EQ(q[i].nz, -1.0f) << path->m_Name << " vertex " << i;
      EXPECT_EQ(q[i].u, expected[i][2]) << path->m_Name << " vertex " << i;
      EXPECT_EQ(q[i].v, expected[i][3]) << path->m_Name << " vertex " << i;
    }
    FlushSpriteBatch(g_Display);
  }
}

// Shader "Frame": RoundSize 8 2 on a 64 x 32 page, so fu = 8 / 64 and fv = 8 / 32.
struct SRoundedCase {
  float m_Scale;
  float m_Xs[4], m_Ys[4];
};

TEST_F(CSpriteBatchTest, ARoundedRectangleIsDrawnAloneWithBordersByItsScale) {
  const SRoundedCase cases[] = {
      // scale 1: bw = 8, bh = 8 / 0.125 x 0.25 = 16
      {1.0f, {100, 108, 292, 300}, {50, 66, 134, 150}},
      // scale -1: both borders 8 x the second RoundSize, 2
      {-1.0f, {100, 116, 284, 300}, {50, 66, 134, 150}},
      // scale 0.5: bw = 4, bh = 8
      {0.5f, {100, 104, 296, 300}, {50, 58, 142, 150}},
  };
  const float us[4] = {0.0f, 0.125f, 0.875f, 1.0f}, vs[4] = {0.0f, 0.25f, 0.75f, 1.0f};
  for (const SDrawPath* path : k_WritePaths) {
    ASSERT_TRUE(Start(*path)) << path->m_Name << m_Log;
    SShader* frame = GetShader("Frame", SHADER_USED_IN_2D, 1);
    for (const SRoundedCase& c : cases) {
      float corners[4][3];
      Corners(0, 0, 8, 8, corners);
      AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFFFFFFFF);
      ASSERT_EQ(AddRoundedRect2D(frame, 0.0f, 0xFFFFFFFF, c.m_Scale, 100, 50, 300, 150), 1);
      // The quad went before it; the rectangle is the batch's one item.
      ASSERT_EQ(g_SpriteBatch.m_Kind, BATCH_ROUNDED_RECTS);
      ASSERT_EQ(g_SpriteBatch.m_Count, 1);
      const std::vector<SQuadVertex> q = Queued();
      ASSERT_EQ(q.size(), 16u) << path->m_Name;
      for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
          const SQuadVertex& v = q[row * 4 + column];
          const std::string where = std::string(path->m_Name) + " scale " + std::to_string(c.m_Scale) + " row " +
                                    std::to_string(row) + " column " + std::to_string(column);
          EXPECT_FLOAT_EQ(v.x, c.m_Xs[column]) << where;
          EXPECT_FLOAT_EQ(v.y, c.m_Ys[row]) << where;
          EXPECT_FLOAT_EQ(v.u, us[column]) << where;
          EXPECT_FLOAT_EQ(v.v, vs[row]) << where;
        }
      // Anything after it is drawn apart from it too.
      AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFFFFFFFF);
      EXPECT_EQ(g_SpriteBatch.m_Kind, BATCH_QUADS);
      EXPECT_EQ(g_SpriteBatch.m_Count, 1);
      FlushSpriteBatch(g_Display);
    }
    ReleaseShader(frame);
  }
}

TEST_F(CSpriteBatchTest, ACentredShaderWritesAboutTheItemsCentreAndDrawsAtOnce) {
  ASSERT_TRUE(Start(k_DrawPaths[0])) << m_Log;
  SShader* pulse = GetShader("Pulse", SHADER_USED_IN_2D, 1);
  ASSERT_TRUE(pulse->m_Flags & SHADER_DEFORM_CHANGES_SIZE);
  float corners[4][3];
  Corners(100, 200, 140, 260, corners);
  ASSERT_EQ(AddQuad2D(nullptr, corners, pulse, 0.0f, 0xFFFFFFFF), 1);
  EXPECT_EQ(g_SpriteBatch.m_Count, 0) << "drawn at once";
  EXPECT_EQ(g_SpriteBatch.m_Centred, 0);
  // The mesh keeps what it drew: the corners about (120, 230).
  const CMesh* mesh = g_PrintBufferMesh;
  EXPECT_EQ(mesh->m_NumPoints, 0u) << "the fill counter starts again";
  const float expected[4][2] = {{-20, -30}, {20, -30}, {-20, 30}, {20, 30}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh->m_Points[i][0], expected[i][0]) << i;
    EXPECT_EQ(mesh->m_Points[i][1], expected[i][1]) << i;
  }
  ReleaseShader(pulse);
}

TEST_F(CSpriteBatchTest, ATemplateShaderLendsItsPageForOneDraw) {
  for (const SDrawPath* path : k_WritePaths) {
    ASSERT_TRUE(Start(*path)) << path->m_Name << m_Log;
    SShader* sun = GetShader("Pics/Sun", SHADER_USED_IN_2D, 1);
    SShader* pics = FindShader("Pics");
    ASSERT_TRUE(sun->m_Flags & SHADER_FROM_TEMPLATE);
    ASSERT_EQ(sun->m_Indirection, pics);
    float corners[4][3];
    Corners(10, 10, 50, 50, corners);
    ASSERT_EQ(AddQuad2D(nullptr, corners, sun, 0.0f, 0xFFFFFFFF), 1);
    // Drawn as the template, at once, and the template given its empty page back.
    EXPECT_EQ(g_SpriteBatch.m_Shader, pics);
    EXPECT_EQ(g_SpriteBatch.m_Count, 0);
    EXPECT_EQ(pics->m_Stages[0].m_Page, nullptr);
    DrawScreenRect(sun, 0.0f, 0xFFFFFFFF, 0, 0, 10, 10);
    EXPECT_EQ(pics->m_Stages[0].m_Page, nullptr);
    ReleaseShader(sun);
  }
}

TEST_F(CSpriteBatchTest, AFailedLockQueuesNothing) {
  ASSERT_TRUE(Start(k_DrawPaths[1])) << m_Log;
  MakeFont();
  float corners[4][3];
  Corners(10, 10, 50, 50, corners);
  SShader* frame = GetShader("Frame", SHADER_USED_IN_2D, 1);
  PlatD3DTestHooks().m_FailBufferLocks = 3;
  EXPECT_EQ(AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFFFFFFFF), 0);
  EXPECT_EQ(AddRoundedRect2D(frame, 0.0f, 0xFFFFFFFF, 1.0f, 0, 0, 100, 100), 0);
  EXPECT_EQ(PrintTextCallback("ABC"), 0);
  EXPECT_EQ(g_SpriteBatch.m_Count, 0);
  EXPECT_EQ(g_VertexPrintWrite, nullptr);
  // The next lock works again.
  EXPECT_EQ(AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFFFFFFFF), 1);
  EXPECT_EQ(g_SpriteBatch.m_Count, 1);
  FlushSpriteBatch(g_Display);
  ReleaseShader(frame);
}

void DrawBlendedQuad() {
  float corners[4][3];
  Corners(10, 20, 50, 60, corners);
  AddQuad2D(nullptr, corners, g_RectangleBlendShader, 0.0f, 0x80FFFFFF);
}

// A blended batch is drawn back to front: its mesh's sphere reaches its
// farthest vertex, here (50, 60), so the software pipeline sorts its faces
// without a fault (the sized mesh starts with radius 0).
TEST_F(CSpriteBatchTest, ABlendedBatchIsSortedWithinItsOwnSphere) {
  for (const SDrawPath* path : k_WritePaths) {
    ASSERT_TRUE(Start(*path)) << path->m_Name << m_Log;
    testing::internal::CaptureStdout();
    RenderWith(DrawBlendedQuad);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("Error"), std::string::npos) << path->m_Name << log;
    EXPECT_NEAR(g_PrintBufferMesh->m_Radius, 78.1025f, 1e-3) << path->m_Name;
  }
}

// The fixed scene: a full-screen backdrop, 121 quads then one of another
// colour, framed rectangles of border scale 1 and -1, a blended screen
// rectangle, text with tab, newline, alignment, shadow, background, the
// shrink band and an empty text, a template-served picture and a centred
// Scale-deforming quad.
CKelFontEx* s_SceneFont = nullptr;

void DrawFixedScene() {
  DrawScreenRect(g_RectangleShader, 0.0f, 0xFF203040, 0, 0, 640, 480);
  float corners[4][3];
  for (int i = 0; i <= MAX_BATCH_QUADS; ++i) {
    const float x = 20.0f + static_cast<float>(i % 11) * 10.0f, y = 20.0f + static_cast<float>(i / 11) * 10.0f;
    Corners(x, y, x + 8, y + 8, corners);
    AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFF40E040);
  }
  Corners(130, 130, 150, 150, corners);
  AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFFE04040);

  SShader* frame = FindShader("Frame");
  AddRoundedRect2D(frame, 0.0f, 0xFFFFFFFF, 1.0f, 180, 20, 380, 100);
  AddRoundedRect2D(frame, 0.0f, 0xFFFFFFFF, -1.0f, 400, 20, 620, 120);
  DrawScreenRect(g_RectangleBlendShader, 0.0f, 0x80FF8000, 300, 60, 460, 160);

  CDispX8& d = *g_Display;
  CKelFontEx& font = *s_SceneFont;
  d.m_CurrentFont = &font;
  font.m_Background = 0x80000080;
  font.m_Align = 1;
  font.m_Shadow = 0.1f;
  d.m_TextX = 40;
  d.m_TextY = 180;
  d.PrintText("AB\tC\naa");
  font.m_Background = 0;
  font.m_Align = 2;
  font.m_Shadow = 0.0f;
  font.m_TextColor = 0xFFFFE080;
  d.m_TextX = 300;
  d.m_TextY = 200;
  d.PrintText("ABCABC\nCa");
  d.PrintText("%s", "");
  font.m_Align = 0;
  const int shrink = g_AutoShrinkText;
  g_AutoShrinkText = 1;
  ShrinkBandLeft = 100;
  ShrinkBandRight = 300;
  d.m_TextX = 60;
  d.m_TextY = 300;
  d.PrintText("AAAAAAAAAA");
  g_AutoShrinkText = shrink;
  ShrinkBandLeft = 0;
  ShrinkBandRight = 640;

  SShader* sun = FindShader("Pics\\Sun");
  Corners(480, 300, 600, 420, corners);
  AddQuad2D(nullptr, corners, sun, 0.0f, 0xFFFFFFFF);
  SShader* pulse = FindShader("Pulse");
  Corners(360, 360, 420, 400, corners);
  AddQuad2D(nullptr, corners, pulse, 0.0f, 0xFFFFFFFF);
}

TEST_F(CSpriteBatchTest, AFixedSceneDrawsItsGoldenOnEveryPath) {
  std::string first;
  for (const SDrawPath& path : k_DrawPaths) {
    ASSERT_TRUE(Start(path)) << path.m_Name << m_Log;
    SShader* frame = GetShader("Frame", SHADER_USED_IN_2D, 1);
    SShader* sun = GetShader("Pics/Sun", SHADER_USED_IN_2D, 1);
    SShader* pulse = GetShader("Pulse", SHADER_USED_IN_2D, 1);
    s_SceneFont = MakeFont();
    const std::string picture = RenderPicture(DrawFixedScene);
    s_SceneFont = nullptr;
    ReleaseShader(frame);
    ReleaseShader(sun);
    ReleaseShader(pulse);
    ASSERT_FALSE(picture.empty()) << path.m_Name;
    const std::string name = std::string("batch_scene_tnl") + path.m_Lines[6];
    if (picture != ReadFile(std::string(k_Golden) + "/batch_scene.Bmp")) {
      fs::create_directories(k_ShotFolder);
      fs::copy_file(m_WorkDir + "/picture.Bmp", std::string(k_ShotFolder) + "/" + name + ".Bmp",
                    fs::copy_options::overwrite_existing);
      ADD_FAILURE() << path.m_Name << ": the picture differs from tests/Source/PC/Engine3D/golden/batch_scene.Bmp; see "
                    << k_ShotFolder << "/" << name << ".Bmp";
    }
    if (first.empty()) first = picture;
    EXPECT_TRUE(picture == first) << path.m_Name << " differs from " << k_DrawPaths[0].m_Name;
  }
}

}  // namespace
