// The display's 2D drawing and bitmap text on the software device: the
// dynamic buffers, the state bracket, glyph batching, word wrap and measuring.
#include "Dispx8.h"

#include <d3d8testhooks.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ImageX8.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Shared by SetUp and the failed-buffer test, so the device is made again with the same settings.
const int WINDOWED = DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_LOCKABLE | DISP_SOFTWARE_VP;

// One vertex of the display's 2D buffers as the device reads it.
struct SVertex {
  // Four floats, a colour and two floats make 28 bytes. The order must match the buffers' XYZRHW,
  // DIFFUSE and TEX1 format, because Pending copies raw bytes into this struct.
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

// Each test starts with a 640 x 480 windowed display, at which one 2D unit is one pixel, a font of
// uniform glyphs and an open scene, so expected positions can be worked out from the 36-unit
// advance alone.
class CDisp2DTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    m_Display = new CDispX8(0);
    CaptureStdout();
    const int status = m_Display->CreateDevice(640, 480, 32, WINDOWED, 0, 0, -1);
    GetCapturedStdout();
    ASSERT_EQ(status, DISPSTATUS_OK);
    // A font without a page: every glyph a whole 32 x 32 cell, advancing
    // 32 + 2 x 32 / 16 = 36.
    m_Font = new CKelFont2D(m_Display, nullptr, 0xFFFFFFFF, 0);
    m_Display->m_CurrentFont = m_Font;
    m_Display->m_Device->BeginScene();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so there may be no device
    // here.
    if (m_Display->m_Device) m_Display->m_Device->EndScene();
    delete m_Font;
    delete m_Display;
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }
  DWORD DeviceState(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    m_Display->m_Device->GetRenderState(state, &value);
    return value;
  }
  DWORD DeviceStageState(int stage, D3DTEXTURESTAGESTATETYPE state) {
    DWORD value = 0;
    m_Display->m_Device->GetTextureStageState(static_cast<DWORD>(stage), state, &value);
    return value;
  }
  UINT Draws() const { return PlatD3DTestHooks().m_DrawCalls; }
  // The glyph quads pending in VertexText, four vertices each.
  std::vector<SVertex> Pending() const {
    // Must be called while the bracket is open, since EndDraw2D draws the glyphs and gives the
    // lock back.
    std::vector<SVertex> v(static_cast<std::size_t>(m_Display->m_PendingGlyphs) * 4);
    // m_TextWrite stands just past the last vertex written, so the batch is found by stepping back
    // from it: 4 glyphs are 16 vertices, or 448 bytes. With nothing pending the pointer may be
    // null, hence the check.
    if (!v.empty()) std::memcpy(v.data(), m_Display->m_TextWrite - v.size() * sizeof(SVertex), v.size() * sizeof(SVertex));
    return v;
  }

  CDispX8* m_Display = nullptr;
  CKelFont2D* m_Font = nullptr;
};

TEST_F(CDisp2DTest, TheBuffersAreMadeWithTheDeviceAndItsResets) {
  CDispX8& d = *m_Display;
  struct SBuffer {
    IDirect3DVertexBuffer8* m_Buffer;
    UINT m_Size;
  };
  // VertexTex2D holds one quad, 4 x 28 = 112 bytes; VertexText holds a batch of 80 quads, 80 x 4 x
  // 28 = 8960.
  for (const SBuffer& b : {SBuffer{d.m_VertexTex2D, 112}, SBuffer{d.m_VertexText, 8960}}) {
    ASSERT_NE(b.m_Buffer, nullptr);
    D3DVERTEXBUFFER_DESC desc{};
    b.m_Buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Size, b.m_Size);
    EXPECT_EQ(desc.FVF, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  }
  ASSERT_NE(d.m_TextIndices, nullptr);
  D3DINDEXBUFFER_DESC desc{};
  d.m_TextIndices->GetDesc(&desc);
  // Six 16-bit indices for each of 80 glyphs: 80 x 6 x 2 = 960 bytes.
  EXPECT_EQ(desc.Size, 960u);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
  BYTE* data = nullptr;
  ASSERT_EQ(d.m_TextIndices->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  std::vector<WORD> indices(480);
  std::memcpy(indices.data(), data, 960);
  d.m_TextIndices->Unlock();
  // A quad is two triangles, 0-2-1 and 1-2-3, over corners stored top left, top right, bottom
  // left, bottom right. Each further glyph adds 4 to the indices, so the last one, number 79,
  // starts at 79 x 4 = 316.
  EXPECT_EQ(std::vector<WORD>(indices.begin(), indices.begin() + 12), (std::vector<WORD>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}));
  EXPECT_EQ(std::vector<WORD>(indices.end() - 6, indices.end()), (std::vector<WORD>{316, 318, 317, 317, 318, 319}));

  // A reset drops the pending lock with the buffers and makes them again.
  d.BeginDraw2D();
  // Leaves two glyphs pending and VertexText locked, so that the reset has a lock to drop.
  d.PrintText("ab");
  ASSERT_NE(d.m_TextWrite, nullptr);
  CaptureStdout();
  ASSERT_EQ(d.ResetDevice(0, 0, 0, -1, -1, 0, -1), D3D_OK);
  GetCapturedStdout();
  EXPECT_EQ(d.m_TextWrite, nullptr);
  EXPECT_EQ(d.m_PendingGlyphs, 0);
  EXPECT_NE(d.m_VertexTex2D, nullptr);
  EXPECT_NE(d.m_VertexText, nullptr);
  EXPECT_NE(d.m_TextIndices, nullptr);
  d.EndDraw2D();
  d.ReleaseAll();
  EXPECT_EQ(d.m_VertexTex2D, nullptr);
  EXPECT_EQ(d.m_VertexText, nullptr);
  EXPECT_EQ(d.m_TextIndices, nullptr);
}

TEST_F(CDisp2DTest, AFailedBufferIsReportedAndDrawingGoesOnWithoutIt) {
  struct SCase {
    int m_Failures;
    const char* m_Log;
  };
  // m_FailBuffers is the number of buffer creations that fail, counted from the first, and the
  // buffers are made in the order of the messages. One failure therefore costs only VertexTex2D,
  // and three cost all the buffers.
  const SCase cases[] = {
      {1, "Error: Can't create Dispx8::VertexTex2D (D3DERR_OUTOFVIDEOMEMORY)\n"},
      {3,
       "Error: Can't create Dispx8::VertexTex2D (D3DERR_OUTOFVIDEOMEMORY)\n"
       "Error: Can't create Dispx8::VertexText (D3DERR_OUTOFVIDEOMEMORY)\n"
       "Error: can't create DispX8::Index Buffer (D3DERR_OUTOFVIDEOMEMORY)\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Failures);
    // The scene opened by SetUp or by the previous case is ended before the device is made again.
    // The BeginScene below opens a new one, which keeps TearDown's EndScene matched.
    m_Display->m_Device->EndScene();
    PlatD3DTestHooks().m_FailBuffers = c.m_Failures;
    PlatD3DTestHooks().m_FailResult = D3DERR_OUTOFVIDEOMEMORY;
    CaptureStdout();
    // A missing buffer is reported through the status, yet the device stays usable, as the drawing
    // calls below need it.
    EXPECT_EQ(m_Display->CreateDevice(640, 480, 32, WINDOWED, 0, 0, -1), DISPSTATUS_NO_BUFFER);
    const std::string log = GetCapturedStdout();
    EXPECT_NE(log.find(c.m_Log), std::string::npos) << log;
    EXPECT_EQ(g_DisplayStatus, DISPSTATUS_NO_BUFFER);
    EXPECT_EQ(m_Display->m_VertexTex2D, nullptr);
    EXPECT_EQ(m_Display->m_VertexText != nullptr, c.m_Failures < 2);
    m_Display->m_Device->BeginScene();
    const float rect[4] = {10, 10, 20, 20};
    // Rectangles and lines both depend on VertexTex2D, which is missing in both cases.
    EXPECT_EQ(m_Display->DrawRect2D(rect, 1, 0xFFFFFFFF), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_Display->DrawLine2D(0, 0, 5, 5, 0x80FFFFFF), D3DERR_INVALIDCALL);
    // Text needs only VertexText and its indices. With one failure those exist and PrintText
    // returns the length plus one, 2 + 1 = 3; with three it returns 0.
    EXPECT_EQ(m_Display->PrintText("ab"), c.m_Failures < 2 ? 3 : 0);
    // Calls that fail must still close their own bracket, or the states they pushed would stay on
    // the stack.
    EXPECT_EQ(m_Display->m_StackDepth, 0);
  }
}

TEST_F(CDisp2DTest, TheBracketSetsThe2DStatesAndPutsThePushedOnesBack) {
  CDispX8& d = *m_Display;
  // Each state gets a value that the 2D setup changes, so the end of the bracket shows which were
  // pushed. Lighting, depth test and the magnification filter come back; the cull mode and stage
  // 1's colour operation keep their 2D values.
  d.SetRenderState(D3DRS_LIGHTING, TRUE);
  d.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  d.SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  d.BeginDraw2D();
  const int depth = d.m_StackDepth;
  d.BeginDraw2D();  // an inner bracket does nothing
  EXPECT_EQ(d.m_StackDepth, depth);
  EXPECT_EQ(DeviceState(D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
  EXPECT_EQ(DeviceState(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_FALSE));
  EXPECT_EQ(DeviceState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(DeviceStageState(0, D3DTSS_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(DeviceStageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
  d.EndDraw2D();
  EXPECT_FALSE(d.m_In2D);
  EXPECT_EQ(d.m_StackDepth, 0);
  EXPECT_EQ(DeviceState(D3DRS_LIGHTING), static_cast<DWORD>(TRUE));
  EXPECT_EQ(DeviceState(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_TRUE));
  EXPECT_EQ(DeviceStageState(0, D3DTSS_MAGFILTER), static_cast<DWORD>(D3DTEXF_POINT));
  // The plain sets stay.
  EXPECT_EQ(DeviceState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(DeviceStageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
  CaptureStdout();
  d.EndDraw2D();  // outside a bracket: nothing
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(CDisp2DTest, OnlyATranslucentColourBlends) {
  CDispX8& d = *m_Display;
  // ONE and ZERO differ from the factors used for blending, so a missing restore would show in the
  // checks below.
  d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  d.BeginDraw2D();
  const int depth = d.m_StackDepth;
  d.BeginAlpha2D(0xFF102030);
  EXPECT_EQ(d.m_StackDepth, depth) << "opaque: no anchor, no push";
  d.BeginAlpha2D(0x80102030);
  // The anchor takes the slot at the old depth and six more entries follow it.
  ASSERT_EQ(d.m_StackDepth, depth + 7);
  EXPECT_EQ(d.m_Stack[depth].m_Key, STATE_KEY_ANCHOR);
  EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
  EXPECT_EQ(DeviceState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
  EXPECT_EQ(DeviceState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
  EXPECT_EQ(DeviceStageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_MODULATE));
  // The alpha states lie above those of the bracket, so they are popped down to their anchor
  // before EndDraw2D restores its own.
  d.PopToAnchor(-1);
  d.EndDraw2D();
  // Each rectangle, filled or outlined, opaque or not, leaves the states as
  // they were, and draws one strip or four lines.
  struct SCase {
    int m_Filled;
    D3DCOLOR m_Color;
    UINT m_Draws;
  };
  const SCase cases[] = {{1, 0xFF00FF00, 1}, {1, 0x8000FF00, 1}, {0, 0xFF00FF00, 4}, {0, 0x8000FF00, 4}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m_Filled << " " << std::hex << c.m_Color);
    const UINT before = Draws();
    const float rect[4] = {10, 10, 20, 20};
    // Called outside a bracket, DrawRect2D opens and closes one itself, which is why the depth is
    // back at 0 afterwards.
    EXPECT_EQ(d.DrawRect2D(rect, c.m_Filled, c.m_Color), D3D_OK);
    EXPECT_EQ(Draws() - before, c.m_Draws);
    EXPECT_EQ(d.m_StackDepth, 0);
    EXPECT_FALSE(d.m_In2D);
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(DeviceState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(DeviceState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ZERO));
  }
}

TEST_F(CDisp2DTest, GlyphsAreDrawnEightyToADraw) {
  CDispX8& d = *m_Display;
  struct SCase {
    const char* m_What;
    std::string m_Text;
    UINT m_DrawsInside;  // while the bracket stays open
    int m_Pending;
  };
  // A full batch is drawn only when another glyph arrives. Of 200 glyphs, the 81st and the 161st
  // each cause a draw and 40 stay pending; exactly 80 cause none until the bracket closes.
  const SCase cases[] = {
      {"200 glyphs: 80, 80 and 40", std::string(200, 'x'), 2, 40},
      {"80 glyphs fill one draw", std::string(80, 'x'), 0, 80},
      {"81 glyphs", std::string(81, 'x'), 1, 1},
      {"tabs and newlines make no glyphs", "a\tb\nc", 0, 3},
      {"an empty text", "", 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_What);
    d.m_TextX = d.m_TextY = 0;
    UINT before = Draws();
    d.BeginDraw2D();
    // The return value is the text's length plus one, counting tabs and newlines though they make
    // no quads.
    EXPECT_EQ(d.PrintText("%s", c.m_Text.c_str()), static_cast<int>(c.m_Text.size()) + 1);
    EXPECT_EQ(Draws() - before, c.m_DrawsInside);
    EXPECT_EQ(d.m_PendingGlyphs, c.m_Pending);
    d.EndDraw2D();
    // Closing the bracket draws what is left, and makes no draw call when nothing is pending.
    EXPECT_EQ(Draws() - before, c.m_DrawsInside + (c.m_Pending > 0 ? 1 : 0));
    EXPECT_EQ(d.m_TextWrite, nullptr) << "the lock is given back";
    // Printed alone, the text opens and closes its own bracket.
    before = Draws();
    d.PrintText("%s", c.m_Text.c_str());
    EXPECT_EQ(Draws() - before, c.m_DrawsInside + (c.m_Pending > 0 ? 1 : 0));
    EXPECT_EQ(d.m_StackDepth, 0);
  }
  // Texts of one font share the draw; a background box is one draw more.
  UINT before = Draws();
  d.BeginDraw2D();
  d.PrintText("ab");
  d.PrintText("cd");
  EXPECT_EQ(d.m_PendingGlyphs, 4);
  m_Font->m_Background = 0x80000000;
  d.PrintText("ef");
  m_Font->m_Background = 0;
  d.EndDraw2D();
  // One draw is the box behind "ef" and the other holds all six glyphs, so the box does not force
  // out the four already waiting.
  EXPECT_EQ(Draws() - before, 2u);
}

TEST_F(CDisp2DTest, GlyphQuadsAreScaledCornersWithTheGlyphsRectangle) {
  CDispX8& d = *m_Display;
  // Uneven scales make a mix-up of the axes visible: the corner (10, 20) becomes (20, 30), and
  // (30, 40) becomes (60, 60).
  d.m_ScaleX = 2.0f;
  d.m_ScaleY = 1.5f;
  GlyphInfo glyph{};
  glyph.m_U0 = 0.25f;
  glyph.m_V0 = 0.5f;
  glyph.m_U1 = 0.375f;
  glyph.m_V1 = 0.625f;
  EXPECT_FALSE(d.AddGlyphQuad(glyph, std::vector<float>{10, 20, 30, 40}.data(), 0x80FF0000)) << "not locked";
  d.BeginDraw2D();
  // An empty text takes the lock without adding a glyph, so the quad added next is the first of
  // the batch.
  d.PrintText("%s", "");  // locks VertexText
  ASSERT_NE(d.m_TextWrite, nullptr);
  const float rect[4] = {10, 20, 30, 40};
  EXPECT_TRUE(d.AddGlyphQuad(glyph, rect, 0x80FF0000));
  const std::vector<SVertex> v = Pending();
  ASSERT_EQ(v.size(), 4u);
  const SVertex expected[4] = {{20, 30, 1, 1, 0x80FF0000, 0.25f, 0.5f},
                               {60, 30, 1, 1, 0x80FF0000, 0.375f, 0.5f},
                               {20, 60, 1, 1, 0x80FF0000, 0.25f, 0.625f},
                               {60, 60, 1, 1, 0x80FF0000, 0.375f, 0.625f}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].x, expected[i].x);
    EXPECT_EQ(v[i].y, expected[i].y);
    EXPECT_EQ(v[i].z, 1.0f);
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].color, expected[i].color);
    EXPECT_EQ(v[i].u, expected[i].u);
    EXPECT_EQ(v[i].v, expected[i].v);
  }
  // The batch holds 80 and no more.
  while (d.m_PendingGlyphs < CDispX8::MAX_TEXT_GLYPHS) ASSERT_TRUE(d.AddGlyphQuad(glyph, rect, 0));
  EXPECT_FALSE(d.AddGlyphQuad(glyph, rect, 0));
  d.EndDraw2D();
}

TEST_F(CDisp2DTest, TextRunsFromTheCursorAndLinesStartAtItsColumn) {
  CDispX8& d = *m_Display;
  // Glyph 0xC9 (above 127) is narrower than the others: half a cell.
  m_Font->m_Glyphs[0xC9].m_Width = 8;
  // m_Width counts half units: 8 is drawn 16 wide and advances 16 + 4 = 20, against 32 and 36 for
  // a whole cell. On a page of 16 columns 0xC9 is in column 9, whose left edge is 9 / 16 = 0.5625.
  m_Font->m_Glyphs[0xC9].m_U0 = 0.5625f;
  struct SCase {
    const char* m_What;
    float m_X;
    const char* m_Text;
    std::vector<float> m_Left;  // each glyph's left edge
    std::vector<float> m_Top;
    float m_EndX, m_EndY;
  };
  // Later lines start at the cursor's column cut to a whole number, so C stands at 100, not 100.5.
  // A line step is 33.6, giving 50 + 33.6 = 83.6. A tab moves 3 x 32 = 96, without the gap a glyph
  // adds. "\xC9" "A" is written in two pieces because A is a hex digit and would be read as part
  // of the escape.
  const SCase cases[] = {
      {"lines start at the cursor's column", 100.5f, "AB\nC", {100.5f, 136.5f, 100}, {50, 50, 83.6f}, 136, 83.6f},
      {"a leading newline starts them at 0", 100.5f, "\nAB\nC", {0, 36, 0}, {83.6f, 83.6f, 117.2f}, 36, 117.2f},
      {"a tab is three cells", 0, "\tA", {96}, {50}, 132, 50},
      {"a glyph above 127", 0, "\xC9" "A", {0, 20}, {50, 50}, 56, 50},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_What);
    d.m_TextX = c.m_X;
    d.m_TextY = 50;
    d.BeginDraw2D();
    d.PrintText("%s", c.m_Text);
    // Read before EndDraw2D, which would leave nothing pending.
    const std::vector<SVertex> v = Pending();
    ASSERT_EQ(v.size(), c.m_Left.size() * 4);
    for (std::size_t i = 0; i < c.m_Left.size(); ++i) {
      // Vertex i * 4 is the top left corner of glyph i.
      EXPECT_FLOAT_EQ(v[i * 4].x, c.m_Left[i]) << i;
      EXPECT_FLOAT_EQ(v[i * 4].y, c.m_Top[i]) << i;
    }
    EXPECT_FLOAT_EQ(d.m_TextX, c.m_EndX);
    EXPECT_FLOAT_EQ(d.m_TextY, c.m_EndY);
    d.EndDraw2D();
  }
  // The glyph above 127 is drawn with its own width and texture rectangle.
  d.m_TextX = 0;
  d.BeginDraw2D();
  // A plain char may be negative for this code, so the glyph table has to be indexed with the
  // unsigned value.
  d.PrintText("\xC9");
  const std::vector<SVertex> v = Pending();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_FLOAT_EQ(v[1].x - v[0].x, 16.0f);
  EXPECT_FLOAT_EQ(v[0].u, 0.5625f);
  d.EndDraw2D();
}

TEST_F(CDisp2DTest, TextWrapsAtTheTextAreaWithTheWrapFlag) {
  CDispX8& d = *m_Display;
  // Element 2 is the right edge of the text area, the limit at which glyphs wrap when the font has
  // the flag.
  d.m_TextArea[2] = 100;
  for (int flags : {static_cast<int>(FONT_WORD_WRAP), 0}) {
    SCOPED_TRACE(flags);
    m_Font->m_Flags = flags;
    d.m_TextX = 0;
    d.m_TextY = 0;
    d.BeginDraw2D();
    d.PrintText("ABCD");
    const std::vector<SVertex> v = Pending();
    ASSERT_EQ(v.size(), 16u);
    // C would end at 104, beyond the edge at 100.
    const std::vector<float> left = flags ? std::vector<float>{0, 36, 0, 36} : std::vector<float>{0, 36, 72, 108};
    const std::vector<float> top = flags ? std::vector<float>{0, 0, 33.6f, 33.6f} : std::vector<float>{0, 0, 0, 0};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(v[i * 4].x, left[i]) << i;
      EXPECT_FLOAT_EQ(v[i * 4].y, top[i]) << i;
    }
    float w = 0, h = 0;
    // The print has moved the cursor, so it is put back to measure the same line from the same
    // start.
    d.m_TextX = 0;
    // The result stays 1 with or without the flag, because lines made by wrapping at the area's
    // edge are not counted. They do show in the size: AB over CD is 2 x 36 = 72 wide and 33.6 + 32
    // = 65.6 high, while the single line is 144 by 32.
    EXPECT_EQ(d.MeasureText(&w, &h, 0, "ABCD"), 1);
    EXPECT_FLOAT_EQ(w, flags ? 72 : 144);
    EXPECT_FLOAT_EQ(h, flags ? 65.6f : 32);
    d.EndDraw2D();
  }
}

TEST_F(CDisp2DTest, WordWrapBreaksAtABlankThatMayEndALine) {
  // Every glyph advances 36 and is 32 wide.
  struct SCase {
    const char* m_Text;
    float m_Wrap;
    const char* m_Expected;
  };
  // The widths are picked by glyph count: seven glyphs need 6 x 36 + 32 = 248 and overflow 240;
  // four need 140 and fit 150, but five do not; three need 104 and overflow 100. On an overflow
  // the break goes to the last usable blank of that line, and a blank before '!', '?' or ':' is
  // not usable.
  const SCase cases[] = {
      {"ab cd ef", 240, "ab cd\nef"},
      {"ab cd !", 240, "ab\ncd !"},  // the '!' stays with its word
      {"ab cd ?", 240, "ab\ncd ?"},
      {"ab cd :", 240, "ab\ncd :"},
      {"ab cd e", 0, "ab cd e"},       // no wrap width
      {"abcdefgh", 100, "abcdefgh"},   // no blank: the line stays long
      {"ab\ncd ef", 150, "ab\ncd\nef"},  // a newline starts the count again
      {"a b\ncdefgh", 150, "a b\ncdefgh"},  // the search stops at a newline
      {"ab cd ef gh", 150, "ab\ncd\nef\ngh"},
      {"abcdefgh ij", 100, "abcdefgh\nij"},  // long, then a blank
      {"abc d!ef gh", 100, "abc\nd!ef\ngh"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Text);
    // WordWrap works in place, turning blanks into newlines, so it needs a writable copy. The
    // length never changes, and the buffer only has to hold the input.
    char text[64];
    std::strcpy(text, c.m_Text);
    m_Display->WordWrap(text, c.m_Wrap);
    EXPECT_STREQ(text, c.m_Expected);
  }
}

TEST_F(CDisp2DTest, MeasureTextCountsLinesAndTheWidestLine) {
  CDispX8& d = *m_Display;
  struct SCase {
    const char* m_Text;
    int m_Limit;
    int m_Lines;
    float m_Width, m_Height;
  };
  const SCase cases[] = {
      {"AB", 0, 1, 72, 32},
      {"AB\nABC", 0, 2, 108, 65.6f},
      {"ABC\nA\nAB", 0, 3, 108, 99.2f},
      {"AB\nABC\nA", 1, 1, 72, 32},  // the line limit ends the count
      {"\tA", 0, 1, 132, 32},
      {"", 0, 1, 0, 32},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Text);
    // Starting from -1 shows that both results are written even where the expected width is 0.
    float w = -1, h = -1;
    EXPECT_EQ(d.MeasureText(&w, &h, c.m_Limit, c.m_Text), c.m_Lines);
    EXPECT_FLOAT_EQ(w, c.m_Width);
    EXPECT_FLOAT_EQ(h, c.m_Height);
  }
  // Formatted and wrapped first; the measure hook takes over.
  m_Font->m_WrapWidth = 100;
  float w = 0, h = 0;
  // "AB 7" breaks at its blank when wrapped to 100, giving two lines of which AB is the wider.
  EXPECT_EQ(d.GetTextExtent(&w, &h, 0, "%s %d", "AB", 7), 2);
  EXPECT_FLOAT_EQ(w, 72);
  // Static, so that the lambda below can reach it without a capture.
  static std::string s_Measured;
  d.m_MeasureHook = [](float* width, float* height, int, const char* text) {
    s_Measured = text;
    *width = *height = 1;
    return 9;
  };
  EXPECT_EQ(d.GetTextExtent(&w, &h, 0, "%s %d", "AB", 7), 9);
  EXPECT_EQ(s_Measured, "AB\n7");
  d.m_CurrentFont = nullptr;
  // The measure hook is still set, so a missing font is checked before the hook and ends the call
  // with zeros.
  EXPECT_EQ(d.GetTextExtent(&w, &h, 0, "AB"), 0);
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(d.MeasureText(&w, &h, 0, "AB"), 0);
}

TEST_F(CDisp2DTest, PrintTextWithoutAFontOrWithAHook) {
  CDispX8& d = *m_Display;
  static std::string s_Printed;
  d.m_PrintHook = [](const char* text) {
    s_Printed = text;
    return 42;
  };
  m_Font->m_WrapWidth = 100;
  const UINT before = Draws();
  // The hook's own return value is passed on, and no glyph is drawn.
  EXPECT_EQ(d.PrintText("%s %d", "AB", 7), 42);
  EXPECT_EQ(s_Printed, "AB\n7") << "the hook gets the wrapped text";
  EXPECT_EQ(Draws(), before);
  // Text beyond the shared buffer is cut at 4095 characters.
  const std::string longText(5000, 'x');
  d.PrintText("%s", longText.c_str());
  EXPECT_EQ(s_Printed, std::string(CDispX8::TEXT_BUFFER_SIZE - 1, 'x'));
  // Without a font the text goes to standard output unchanged: it is never a
  // format again.
  d.m_CurrentFont = nullptr;
  CaptureStdout();
  // The print hook is still set but is passed over when there is no font. The result is then the
  // plain length, 11 here, without the extra one that drawn text returns.
  EXPECT_EQ(d.PrintText("%s", "100%s done\n"), 11);
  EXPECT_EQ(d.PrintText("%s", longText.c_str()), CDispX8::TEXT_BUFFER_SIZE - 1);
  EXPECT_EQ(GetCapturedStdout(), "100%s done\n" + std::string(CDispX8::TEXT_BUFFER_SIZE - 1, 'x'));
  // The shared buffer may itself be an argument.
  std::strcpy(d.m_TextBuffer, "again");
  CaptureStdout();
  // Formatting straight into the shared buffer would overwrite the argument while it is being
  // read, so the result must be formed without disturbing it.
  d.PrintText("%s!", d.m_TextBuffer);
  EXPECT_EQ(GetCapturedStdout(), "again!");
}

TEST_F(CDisp2DTest, AFlushHookTakesOverTheGlyphs) {
  CDispX8& d = *m_Display;
  static int s_Flushes;
  // The static keeps its value if the test is repeated in one process, so it is zeroed on each
  // run.
  s_Flushes = 0;
  d.m_FlushHook = [](CDispX8*) { ++s_Flushes; };
  d.BeginDraw2D();
  d.PrintText("ab");
  const UINT before = Draws();
  // Closing the bracket calls the hook once in place of the draw for the two glyphs.
  d.EndDraw2D();
  EXPECT_EQ(s_Flushes, 1);
  EXPECT_EQ(Draws(), before);
  d.m_FlushHook = nullptr;
  // The hook only counted and did not touch the display, so FlushText is run without it before the
  // teardown.
  d.FlushText();
}

}  // namespace
