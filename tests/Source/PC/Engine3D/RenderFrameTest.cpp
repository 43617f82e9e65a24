// The render frame: the clock step with its cap and wrap, the rotation of
// three angles, the grid's cell rule, the overlay pass of a frame without
// cameras on a real (software) device, and the window hook's resize rule.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "EngineWindowTest.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"
#include "RenderQueue.h"
#include "SpriteBatch.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The clock's inputs and outputs, put back after each case.
class CRenderClockTest : public testing::Test {
 protected:
  void SetUp() override {
    m_Frequency = g_CounterFrequency;
    m_Counter = g_FrameCounter;
    m_Time = g_FrameTime;
    m_Base = g_EngineClockBase;
    m_Clock = g_EngineClock;
    m_State = g_EngineState;
    g_EngineState = 0;  // the clock alone: nothing is drawn
  }
  void TearDown() override {
    g_CounterFrequency = m_Frequency;
    g_FrameCounter = m_Counter;
    g_FrameTime = m_Time;
    g_EngineClockBase = m_Base;
    g_EngineClock = m_Clock;
    g_EngineState = m_State;
  }
  ULONGLONG m_Frequency = 0, m_Counter = 0, m_Base = 0;
  double m_Time = 0.0, m_Clock = 0.0;
  int m_State = 0;
};

TEST_F(CRenderClockTest, AFrameStepsTheClockByItsCappedTime) {
  struct SCase {
    const char* m_Name;
    ULONGLONG m_Frequency;  // 0: no performance counter, the frame time counts
    ULONGLONG m_Base, m_Counter;
    double m_FrameTime;
    double m_Speed, m_ClockBefore;
    float m_FrameMs;
    double m_ClockAfter;
    ULONGLONG m_BaseAfter;
  } const cases[] = {
      {"a 2 s stall is one frame of 500 ms", 1000000, 5000000, 7000000, 0.0, 1.0, 10.0, 500.0f, 10.5, 7000000},
      {"899.9 s plus 200 ms wraps to 0.1 s", 1000, 100, 300, 0.0, 1.0, 899.9, 200.0f, 0.1, 300},
      {"the speed scales the frame", 1000, 0, 100, 0.0, 0.5, 1.0, 50.0f, 1.05, 100},
      {"without a counter the frame time counts", 0, 1000, 0, 1234.75, 1.0, 0.0, 234.75f, 0.23475, 1234},
      {"a counter behind its base is no time", 1000, 500, 400, 0.0, 1.0, 3.0, 0.0f, 3.0, 400},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    g_CounterFrequency = c.m_Frequency;
    g_EngineClockBase = c.m_Base;
    g_FrameCounter = c.m_Counter;
    g_FrameTime = c.m_FrameTime;
    g_EngineClock = c.m_ClockBefore;
    EXPECT_EQ(RenderFrame(c.m_Speed, 1), 0);  // the engine is not ready
    EXPECT_FLOAT_EQ(g_FrameMs, c.m_FrameMs);
    EXPECT_NEAR(g_EngineClock, c.m_ClockAfter, 1e-6);
    EXPECT_EQ(g_EngineClockBase, c.m_BaseAfter);
  }
}

TEST(RotationFromAnglesTest, ZeroIsTheIdentityAndAQuarterTurnSwapsTheFirstAxes) {
  struct SCase {
    int m_Angles[3];
    float m_Rows[3][3];
  } const cases[] = {
      {{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {{0, 0, 1024}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
      {{1024, 0, 0}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      {{0, 2048, 0}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
  };
  for (const SCase& c : cases) {
    float m[3][3];
    RotationFromAngles(m, c.m_Angles[0], c.m_Angles[1], c.m_Angles[2]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(m[i][j], c.m_Rows[i][j], 1e-6) << c.m_Angles[0] << " " << c.m_Angles[1] << " " << c.m_Angles[2]
                                                   << " row " << i << " column " << j;
  }
}

TEST(SceneCellRangeTest, ASphereCoversTheCellsOfItsMarginClampedToTheGrid) {
  struct SCase {
    const char* m_Name;
    float m_Centre[3];
    float m_Radius;
    int m_X0, m_X1, m_Z0, m_Z1;
  } const cases[] = {
      // (0 - 0 + 52428.8 - 16384) / 26214.4 = 1.375, (52428.8 + 16384) / 26214.4 = 2.625.
      {"the centre point", {0, 0, 0}, 0.0f, 1, 2, 1, 2},
      {"a sphere over the whole grid", {0, 0, 0}, 60000.0f, 0, 3, 0, 3},
      // x: (-40000 - 1000 + 36044.8) / 26214.4 = -0.19 -> 0; (-40000 + 1000 + 68812.8) / 26214.4 = 1.14.
      // z: (50000 - 1000 + 36044.8) / 26214.4 = 3.24; (50000 + 1000 + 68812.8) / 26214.4 = 4.57 -> 3.
      {"near a corner", {-40000, 999, 50000}, 1000.0f, 0, 1, 3, 3},
      {"beyond the grid in x", {-200000, 0, 0}, 10.0f, 0, -5, 1, 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    int x0, x1, z0, z1;
    SceneCellRange(c.m_Centre, c.m_Radius, &x0, &x1, &z0, &z1);
    EXPECT_EQ(x0, c.m_X0);
    EXPECT_EQ(z0, c.m_Z0);
    EXPECT_EQ(z1, c.m_Z1);
    if (c.m_X1 >= 0) {
      EXPECT_EQ(x1, c.m_X1);
    } else {
      EXPECT_LT(x1, x0) << "no cell";
    }
  }
}

TEST(SameViewportTest, AnyDifferingComponentCounts) {
  const float a[4] = {0, 0, 640, 480};
  const float same[4] = {0, 0, 640, 480};
  const float b[4] = {0, 0, 640, 479};
  EXPECT_EQ(SameViewport(a, same), 0);
  EXPECT_EQ(SameViewport(a, b), 1);
}

// What the 2D hook saw of the frame it runs in.
struct SOverlaySeen {
  int m_Calls = 0;
  DWORD m_ZEnable = 0xFFFFFFFFu;
  CCam* m_Camera = nullptr;
  IDirect3DVertexBuffer8* m_Stream = nullptr;
  float m_Viewport[4] = {};
  UINT m_DrawsBeforeFlush = 0;
  int m_Queued = 0;
};
SOverlaySeen s_Seen;

void RecordingHook() {
  ++s_Seen.m_Calls;
  s_Seen.m_ZEnable = g_Display->m_RsValue[D3DRS_ZENABLE];
  s_Seen.m_Camera = g_CurrentCamera;
  s_Seen.m_Stream = g_Display->m_StreamBuffer[0];
  for (int i = 0; i < 4; ++i) s_Seen.m_Viewport[i] = g_Viewport[i];
  const float corners[4][3] = {{10, 10, 0}, {100, 10, 0}, {10, 50, 0}, {100, 50, 0}};
  s_Seen.m_Queued = AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFFFF0000u);
  s_Seen.m_DrawsBeforeFlush = PlatD3DTestHooks().m_DrawCalls;
}

class CRenderFrameTest : public CEngineWindowTest {
 protected:
  bool Start(const char* engineLines, std::string* log) {
    const std::string ini = std::string("[Display]\nWidth = 320\nHeight = 240\nWindow = 1\nAllowResize = 1\n") +
                            "[3dEngine]\n1stTime = 0\n" + engineLines;
    if (!StartEngine(&ini, log)) return false;
    g_DisplayReady = 1;
    return true;
  }
  void TearDown() override {
    Draw2DHook = nullptr;
    g_CameraList = nullptr;
    CEngineWindowTest::TearDown();
  }
};

TEST_F(CRenderFrameTest, WithoutCamerasAFrameSetsTheLightsAndRunsTheOverlayPass) {
  struct SCase {
    const char* m_Name;
    const char* m_Engine;
    bool m_Packets;  // the software path's stream
  } const cases[] = {
      {"T&L 0", "T&L = 0\n", true},
      {"T&L 1", "T&L = 1\n", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    std::string log;
    ASSERT_TRUE(Start(c.m_Engine, &log)) << log;
    s_Seen = SOverlaySeen{};
    Draw2DHook = RecordingHook;
    g_Display->m_Device->BeginScene();
    EXPECT_EQ(RenderFrame(1.0, 1), 1);
    g_Display->m_Device->EndScene();
    EXPECT_EQ(s_Seen.m_Calls, 1);
    EXPECT_EQ(s_Seen.m_Camera, &g_OverlayCamera);
    EXPECT_EQ(s_Seen.m_ZEnable, static_cast<DWORD>(D3DZB_FALSE)) << "no depth test in 2D";
    EXPECT_EQ(s_Seen.m_Stream, c.m_Packets ? g_PacketVertices : g_Vertex3D) << "the frame's lights set stream 0";
    EXPECT_FLOAT_EQ(s_Seen.m_Viewport[2], 320.0f);
    EXPECT_FLOAT_EQ(s_Seen.m_Viewport[3], 240.0f);
    EXPECT_FLOAT_EQ(g_ProjectionCenter.x, 160.0f);
    EXPECT_FLOAT_EQ(g_ProjectionCenter.y, 120.0f);
    EXPECT_EQ(g_Display->m_RsValue[D3DRS_ZENABLE], static_cast<DWORD>(D3DZB_TRUE)) << "depth test on again";
    if (s_Seen.m_Queued) {
      EXPECT_EQ(g_SpriteBatch.m_Count, 0) << "the batch was flushed";
      EXPECT_GT(PlatD3DTestHooks().m_DrawCalls, s_Seen.m_DrawsBeforeFlush) << "after the hook";
    }
    Draw2DHook = nullptr;
    while (g_DeviceList) delete g_DeviceList;
  }
}

TEST_F(CRenderFrameTest, TheOverlayViewPutsTheScreenCentreAtTheDepthPlane) {
  std::string log;
  ASSERT_TRUE(Start("T&L = 1\n", &log)) << log;
  RenderOverlayCamera(nullptr);
  // (320, 240, 0) in the 640 x 480 space: view (0, 0, 25.25); (640, 0, 0) at
  // the right edge of the clip space, (0, 480, 0) at its bottom.
  struct SCase {
    float m_Point[2];
    float m_ClipX, m_ClipY;
  } const cases[] = {{{320, 240}, 0, 0}, {{640, 0}, 1, 1}, {{0, 480}, -1, -1}, {{480, 360}, 0.5f, -0.5f}};
  const D3DMATRIX& v = g_ViewMatrix;
  const D3DMATRIX& vp = g_ViewProjectionMatrix;
  for (const auto& c : cases) {
    const float x = c.m_Point[0], y = c.m_Point[1];
    EXPECT_NEAR(x * v._13 + y * v._23 + v._43, 25.25f, 1e-4);
    const float cx = x * vp._11 + y * vp._21 + vp._41, cy = x * vp._12 + y * vp._22 + vp._42;
    const float w = x * vp._14 + y * vp._24 + vp._44;
    EXPECT_NEAR(cx / w, c.m_ClipX, 1e-4) << x << ", " << y;
    EXPECT_NEAR(cy / w, c.m_ClipY, 1e-4) << x << ", " << y;
  }
}

TEST_F(CRenderFrameTest, TheSoftwareOverlayCameraMapsTheSpaceOntoThePixels) {
  std::string log;
  ASSERT_TRUE(Start("T&L = 0\n", &log)) << log;
  RenderOverlayCamera(nullptr);
  const CCam& cam = *g_CurrentCamera;
  // The software pipeline's projection: centre + (X / Z, -Y / Z).
  struct SCase {
    float m_Point[2];
    float m_Pixel[2];
  } const cases[] = {{{320, 240}, {160, 120}}, {{0, 0}, {0, 0}}, {{640, 480}, {320, 240}}, {{100, 400}, {50, 200}}};
  for (const auto& c : cases) {
    const float p[3] = {c.m_Point[0], c.m_Point[1], 0.0f};
    float v[3];
    for (int i = 0; i < 3; ++i)
      v[i] = cam.m_Orientation[i][0] * p[0] + cam.m_Orientation[i][1] * p[1] + cam.m_Orientation[i][2] * p[2] -
             cam.m_ViewPosition[i];
    EXPECT_NEAR(g_ProjectionCenter.x + v[0] / v[2], c.m_Pixel[0], 1e-3);
    EXPECT_NEAR(g_ProjectionCenter.y - v[1] / v[2], c.m_Pixel[1], 1e-3);
  }
}

TEST_F(CRenderFrameTest, AResizeChangesTheModeOnlyInAWindow) {
  struct SCase {
    const char* m_Name;
    int m_Windowed;
    const char* m_Log;
    float m_Width;
  } const cases[] = {
      {"full screen only logs", 0, "WM_SIZE: 400 x 300\n", 320.0f},
      {"a window takes the new size", 1, "WM_SIZE: 400 x 300\nchange to: 400 x 300\n", 400.0f},
  };
  WriteFile("kel.ini", "[KelPrint]\nVerbose = 1\n");
  KelPrintReset();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    std::string log;
    ASSERT_TRUE(Start("T&L = 0\n", &log)) << log;
    const int windowed = g_Windowed;
    g_Windowed = c.m_Windowed;
    CaptureStdout();
    EngineWindowHook(g_MainWindow, WM_SIZE, SIZE_MAXIMIZED, static_cast<LPARAM>(400 | (300 << 16)));
    KelPrintFlush();
    log = GetCapturedStdout();
    EXPECT_EQ(log.substr(0, std::string(c.m_Log).size()), c.m_Log);
    if (!c.m_Windowed) {
      EXPECT_EQ(log, c.m_Log);
      EXPECT_FLOAT_EQ(g_Display->m_Width, c.m_Width) << "the mode is kept";
    }
    g_Windowed = windowed;
    while (g_DeviceList) delete g_DeviceList;
  }
  std::remove("kel.ini");
  KelPrintReset();
}

}  // namespace
