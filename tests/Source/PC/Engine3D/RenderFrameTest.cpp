// The render frame: the clock step with its cap and wrap, the rotation of
// three angles, the grid's cell rule, the overlay pass of a frame without
// cameras on a real (software) device, and the window hook's resize rule.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "EngineWindowTest.h"
#include "Entity.h"
#include "KelMath.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"
#include "RenderQueue.h"
#include "ShaderLibrary.h"
#include "SpriteBatch.h"

namespace {

namespace fs = std::filesystem;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The clock's inputs and outputs, put back after each case.
class CRenderClockTest : public testing::Test {
 protected:
  // The six globals are copied before the engine state is cleared, so TearDown puts back what the
  // process had rather than the zero this fixture sets. With that zero RenderFrame returns 0 but
  // still steps the clock, which is what the cases measure.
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

// Each row sets every clock input before its call, so no row depends on the base or the clock its
// predecessor left behind and rows can be reordered or added freely.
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
    // Elapsed time is (counter - base) / frequency: 2000000 ticks at 1000000 Hz are 2000 ms, cut
    // to 500. In the wrap case 899.9 + 0.2 = 900.1 comes back as 0.1, so the clock's period is 900
    // s. With the counter behind its base, 400 - 500 would be a huge number in unsigned
    // arithmetic; the expected result is 0 ms.
    EXPECT_EQ(RenderFrame(c.m_Speed, 1), 0);  // the engine is not ready
    // g_FrameMs holds the time after the speed is applied: 100 ms at speed 0.5 gives 50.
    EXPECT_FLOAT_EQ(g_FrameMs, c.m_FrameMs);
    EXPECT_NEAR(g_EngineClock, c.m_ClockAfter, 1e-6);
    // The base moves up to the current counter even when the time was capped, so the rest of a
    // long stall is dropped and not paid back by later frames. Without a counter it takes the
    // whole part of the frame time, 1234 from 1234.75.
    EXPECT_EQ(g_EngineClockBase, c.m_BaseAfter);
  }
}

TEST(RotationFromAnglesTest, ZeroIsTheIdentityAndAQuarterTurnSwapsTheFirstAxes) {
  InitAngleTables();  // the engine's start-up fills them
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
    // The rows show 4096 steps to a full turn: 1024 is a quarter and 2048 a half. Read as rows
    // times a column vector, the third angle takes x to y, while the first takes y to -z, so the
    // two turn in opposite senses; a sign changed in one of them shows up here.
    RotationFromAngles(m, c.m_Angles[0], c.m_Angles[1], c.m_Angles[2]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(m[i][j], c.m_Rows[i][j], 1e-6) << c.m_Angles[0] << " " << c.m_Angles[1] << " " << c.m_Angles[2]
                                                   << " row " << i << " column " << j;
  }
}

// The grid has 4 cells of 26214.4 a side centred on the origin, hence the offset 52428.8, and the
// sphere is widened by 16384 each way. Quotients are cut to whole cells, so even a point covers
// two cells when it lies near a border: 1.375 gives 1 and 2.625 gives 2. The centre's height, 999
// in one case, has no part in it.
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
    // A negative m_X1 marks an empty range. The last cell is limited to 3 but not raised to 0:
    // (-200000 + 10 + 68812.8) / 26214.4 is about -5.004, while the first cell is raised to 0. The
    // test asks only that the last lies below the first, which is enough to stop a loop from one
    // to the other.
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
  // The result works like a comparison's: 0 when the four components agree, 1 when they differ. A
  // caller that reads it as a truth value for "same" gets it backwards.
  EXPECT_EQ(SameViewport(a, same), 0);
  EXPECT_EQ(SameViewport(a, b), 1);
}

// What the 2D hook saw of the frame it runs in.
struct SOverlaySeen {
  int m_Calls = 0;
  // The start value is no valid depth mode, so a hook that never ran cannot pass for one that saw
  // the depth test off, which is 0.
  DWORD m_ZEnable = 0xFFFFFFFFu;
  CCam* m_Camera = nullptr;
  IDirect3DVertexBuffer8* m_Stream = nullptr;
  float m_Viewport[4] = {};
  UINT m_DrawsBeforeFlush = 0;
  int m_Queued = 0;
};
// The hook takes no arguments and returns nothing, so its findings travel through this global. A
// test must reset it before each frame it wants to judge.
SOverlaySeen s_Seen;

void RecordingHook() {
  ++s_Seen.m_Calls;
  // This is the display's own table of render state values, not a query to the device.
  s_Seen.m_ZEnable = g_Display->m_RsValue[D3DRS_ZENABLE];
  s_Seen.m_Camera = g_CurrentCamera;
  s_Seen.m_Stream = g_Display->m_StreamBuffer[0];
  for (int i = 0; i < 4; ++i) s_Seen.m_Viewport[i] = g_Viewport[i];
  const float corners[4][3] = {{10, 10, 0}, {100, 10, 0}, {10, 50, 0}, {100, 50, 0}};
  s_Seen.m_Queued = AddQuad2D(nullptr, corners, g_RectangleShader, 0.0f, 0xFFFF0000u);
  // The count is taken after the quad is queued. Had AddQuad2D drawn at once, that draw would
  // already be included, so a higher count later can only come from a draw made after this point.
  s_Seen.m_DrawsBeforeFlush = PlatD3DTestHooks().m_DrawCalls;
}

class CRenderFrameTest : public CEngineWindowTest {
 protected:
  // The caller's lines are appended last so that they fall into the [3dEngine] section. The mesh
  // buffers are created only if the engine started, and the display is marked ready only once both
  // steps have succeeded.
  bool Start(const char* engineLines, std::string* log) {
    const std::string ini = std::string("[Display]\nWidth = 320\nHeight = 240\nWindow = 1\nAllowResize = 1\n") +
                            "[3dEngine]\n1stTime = 0\n" + engineLines;
    // The framework places the meshes (the batch's among them) before the first frame.
    if (!StartEngine(&ini, log) || !CreateStaticMeshBuffers()) return false;
    g_DisplayReady = 1;
    return true;
  }
  // These pointers may still refer to a test's own camera or hook. Test locals are already
  // destroyed when TearDown runs, so the pointers are cleared before the base class takes the
  // engine down.
  void TearDown() override {
    Draw2DHook = nullptr;
    g_CameraList = nullptr;
    g_CurrentCamera = nullptr;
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
    // The test opens the scene itself because Direct3D 8 accepts draws only between BeginScene and
    // EndScene, and here RenderFrame is called directly, not through Update.
    g_Display->m_Device->BeginScene();
    EXPECT_EQ(RenderFrame(1.0, 1), 1);
    g_Display->m_Device->EndScene();
    EXPECT_EQ(s_Seen.m_Calls, 1);
    EXPECT_EQ(s_Seen.m_Camera, &g_OverlayCamera);
    EXPECT_EQ(s_Seen.m_ZEnable, static_cast<DWORD>(D3DZB_FALSE)) << "no depth test in 2D";
    EXPECT_EQ(s_Seen.m_Stream, c.m_Packets ? g_PacketVertices : g_Vertex3D) << "the frame's lights set stream 0";
    EXPECT_FLOAT_EQ(s_Seen.m_Viewport[2], 320.0f);
    EXPECT_FLOAT_EQ(s_Seen.m_Viewport[3], 240.0f);
    // The projection centre is half the viewport: 320 / 2 = 160 and 240 / 2 = 120.
    EXPECT_FLOAT_EQ(g_ProjectionCenter.x, 160.0f);
    EXPECT_FLOAT_EQ(g_ProjectionCenter.y, 120.0f);
    EXPECT_EQ(g_Display->m_RsValue[D3DRS_ZENABLE], static_cast<DWORD>(D3DZB_TRUE)) << "depth test on again";
    // AddQuad2D may report that it queued nothing; the flush checks mean something only when there
    // was a quad to flush.
    if (s_Seen.m_Queued) {
      EXPECT_EQ(g_SpriteBatch.m_Count, 0) << "the batch was flushed";
      EXPECT_GT(PlatD3DTestHooks().m_DrawCalls, s_Seen.m_DrawsBeforeFlush) << "after the hook";
    }
    // The hook reads g_Display, so it is unset before the devices go. The deletion loop relies on
    // each device taking itself off the head of the list, and it leaves the next row a fresh
    // start.
    Draw2DHook = nullptr;
    while (g_DeviceList) delete g_DeviceList;
  }
}

// The hook's frames: how many, and whether each ran inside a scene (a
// second BeginScene is refused there).
int s_Frames = 0, s_FramesInScene = 0;
// A BeginScene that succeeds has to be undone at once. Left open, it would make the next probe
// fail and count a frame as inside a scene when the engine had opened none.
void SceneProbeHook() {
  ++s_Frames;
  if (g_Display->m_Device->BeginScene() == D3DERR_INVALIDCALL) ++s_FramesInScene;
  else g_Display->m_Device->EndScene();
}

TEST_F(CRenderFrameTest, TheEngineDrawsItsOwnFramesInASceneUntilTheFrameworkTakesOver) {
  std::string log;
  ASSERT_TRUE(Start("T&L = 0\n", &log)) << log;
  const int selfRender = g_SelfRender;
  s_Frames = s_FramesInScene = 0;
  Draw2DHook = SceneProbeHook;
  // The test never calls BeginScene, so a scene found by the hook must have been opened by Update.
  g_SelfRender = 1;
  EXPECT_EQ(g_Moteur3D->Update(), 1);
  EXPECT_EQ(s_Frames, 1);
  g_SelfRender = 0;
  // Update still reports success when it leaves the drawing to the framework; only the unchanged
  // frame count tells the two cases apart.
  EXPECT_EQ(g_Moteur3D->Update(), 1);
  EXPECT_EQ(s_Frames, 1) << "the framework draws";
  EXPECT_EQ(s_FramesInScene, 1);
  g_SelfRender = selfRender;
}

TEST_F(CRenderFrameTest, AnInactiveWindowsRepaintIsAWholeFrame) {
  std::string log;
  ASSERT_TRUE(Start("T&L = 0\n", &log)) << log;
  const int active = g_AppActive;
  s_Frames = s_FramesInScene = 0;
  Draw2DHook = SceneProbeHook;
  g_AppActive = 1;
  // The messages go straight to the hook function and the active flag is set by hand, so the
  // outcome does not depend on whether the system really gave the test window the focus.
  EngineWindowHook(g_MainWindow, WM_PAINT, 0, 0);
  EXPECT_EQ(s_Frames, 0) << "an active game draws its own frames";
  g_AppActive = 0;
  EngineWindowHook(g_MainWindow, WM_PAINT, 0, 0);
  EXPECT_EQ(s_Frames, 1);
  EXPECT_EQ(s_FramesInScene, 1);
  // A second BeginScene is refused while one is open, so success here proves that the repaint
  // closed its own. The test then closes the one it has just opened.
  EXPECT_EQ(g_Display->m_Device->BeginScene(), D3D_OK) << "the scene was ended";
  g_Display->m_Device->EndScene();
  g_AppActive = active;
}

TEST_F(CRenderFrameTest, AfterAnActivationTheFirstFrameIsShort) {
  std::string log;
  ASSERT_TRUE(Start("T&L = 0\n", &log)) << log;
  const ULONGLONG frequency = g_CounterFrequency, counter = g_FrameCounter;
  g_CounterFrequency = 1000;
  g_EngineClockBase = 0;
  g_FrameCounter = 60000;  // a minute away
  // Activate moves the clock base up to the counter. Without that the next frame would measure
  // 60020 ms and be capped at 500; with it the frame is 60020 - 60000 = 20 ms.
  EXPECT_EQ(g_Moteur3D->Activate(), 1);
  EXPECT_EQ(g_EngineClockBase, 60000u);
  g_FrameCounter = 60020;
  const int selfRender = g_SelfRender;
  g_SelfRender = 0;
  RenderFrame(1.0, 1);
  EXPECT_FLOAT_EQ(g_FrameMs, 20.0f);
  g_SelfRender = selfRender;
  g_CounterFrequency = frequency;
  g_FrameCounter = counter;
}

TEST_F(CRenderFrameTest, OnlyTheSoftwarePathAlternatesTheDepthRangeFromRenderToRender) {
  struct SCase {
    const char* m_Name;
    const char* m_Engine;
    float m_Signs[3];
    DWORD m_Funcs[3];
  } const cases[] = {
      {"T&L 0", "T&L = 0\n", {12.5f, -12.5f, 12.5f}, {D3DCMP_GREATEREQUAL, D3DCMP_LESSEQUAL, D3DCMP_GREATEREQUAL}},
      {"T&L 1", "T&L = 1\n", {-12.5f, -12.5f, -12.5f}, {D3DCMP_LESSEQUAL, D3DCMP_LESSEQUAL, D3DCMP_LESSEQUAL}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    std::string log;
    ASSERT_TRUE(Start(c.m_Engine, &log)) << log;
    CCam camera;
    camera.m_Position[2] = -500.0f;
    static const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SetupCameraProjection(&camera, whole);
    // The same camera is rendered three times because the alternation runs from render to render:
    // two would show a flip, the third shows that it flips back.
    for (int k = 0; k < 3; ++k) {
      RenderCamera(&camera, 0);
      EXPECT_FLOAT_EQ(g_DepthSign, c.m_Signs[k]) << "render " << k;
      // Sign and comparison must change together: a positive sign goes with GREATEREQUAL, a
      // negative one with LESSEQUAL. With only one of them flipped, the depth test would keep the
      // farther surfaces.
      EXPECT_EQ(g_Display->m_RsValue[D3DRS_ZFUNC], c.m_Funcs[k]) << "render " << k;
      // The near offset follows the sign: 0.5 + 12.5 * 0.04 = 1.0, and 0.5 - 12.5 * 0.04 = 0.0.
      // The near plane thus sits at one end of the depth range or the other.
      EXPECT_FLOAT_EQ(g_DepthOffsetNear, 0.5f + c.m_Signs[k] * 0.04f);
    }
    // The software pipeline's view: orientation rows scaled by 160 (320 x 0.5
    // at focal 1), so the view position is the scaled orientation x position.
    EXPECT_FLOAT_EQ(camera.m_Orientation[0][0], 160.0f);
    // The depth row is not scaled by 160, so this stays in world units: 1 x -500.
    EXPECT_FLOAT_EQ(camera.m_ViewPosition[2], -500.0f);
    EXPECT_FLOAT_EQ(g_ViewMatrix._43, 500.0f) << "the device's view is unscaled";
    EXPECT_FLOAT_EQ(g_FarZ, 9999999.0f);
    // The camera is a local of this loop body, so the global must let go of it before the
    // iteration ends.
    g_CurrentCamera = nullptr;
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
    // Direct3D matrices multiply row vectors, so view depth is x * _13 + y * _23 + z * _33 + _43,
    // and the third term drops out at z = 0. Every point tested must give 25.25, which holds only
    // if the overlay plane is parallel to the screen.
    EXPECT_NEAR(x * v._13 + y * v._23 + v._43, 25.25f, 1e-4);
    const float cx = x * vp._11 + y * vp._21 + vp._41, cy = x * vp._12 + y * vp._22 + vp._42;
    const float w = x * vp._14 + y * vp._24 + vp._44;
    // Clip x is (x - 320) / 320 and clip y is (240 - y) / 240 after the division by w, so (480,
    // 360) gives 0.5 and -0.5. The y sign turns because overlay rows count downwards while clip
    // space points up.
    EXPECT_NEAR(cx / w, c.m_ClipX, 1e-4) << x << ", " << y;
    EXPECT_NEAR(cy / w, c.m_ClipY, 1e-4) << x << ", " << y;
  }
}

TEST_F(CRenderFrameTest, TheSoftwareOverlayCameraMapsTheSpaceOntoThePixels) {
  std::string log;
  ASSERT_TRUE(Start("T&L = 0\n", &log)) << log;
  RenderOverlayCamera(nullptr);
  // RenderOverlayCamera leaves its camera in g_CurrentCamera, from where the test takes the
  // matrices.
  const CCam& cam = *g_CurrentCamera;
  // The software pipeline's projection: centre + (X / Z, -Y / Z).
  struct SCase {
    float m_Point[2];
    float m_Pixel[2];
  } const cases[] = {{{320, 240}, {160, 120}}, {{0, 0}, {0, 0}}, {{640, 480}, {320, 240}}, {{100, 400}, {50, 200}}};
  for (const auto& c : cases) {
    // The view position is already rotated and scaled, so the sum below subtracts it after the
    // orientation is applied; subtracting it from the point first would scale it twice.
    const float p[3] = {c.m_Point[0], c.m_Point[1], 0.0f};
    float v[3];
    for (int i = 0; i < 3; ++i)
      v[i] = cam.m_Orientation[i][0] * p[0] + cam.m_Orientation[i][1] * p[1] + cam.m_Orientation[i][2] * p[2] -
             cam.m_ViewPosition[i];
    EXPECT_NEAR(g_ProjectionCenter.x + v[0] / v[2], c.m_Pixel[0], 1e-3);
    // View y points up and pixel rows run down, hence the minus. For (100, 400) the pixel is (50,
    // 200), half of each coordinate, as 640 x 480 units are mapped onto 320 x 240 pixels.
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
    // The flag is changed after the start, so both rows run on the same kind of windowed device
    // and differ only in what the hook is told.
    g_Windowed = c.m_Windowed;
    CaptureStdout();
    // WM_SIZE packs the client width into the low word of the last argument and the height into
    // the high word.
    EngineWindowHook(g_MainWindow, WM_SIZE, SIZE_MAXIMIZED, static_cast<LPARAM>(400 | (300 << 16)));
    KelPrintFlush();
    log = GetCapturedStdout();
    // Only the beginning is compared, since a mode change may print further lines. The full-screen
    // row then compares the whole log, which proves that nothing followed the first line.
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

namespace {

// The reference pictures are read from the source tree, while a picture that differs is written to
// the build tree, so a failing run cannot overwrite its own reference.
const char* const k_FrameGolden = ORVALE_SOURCE_DIR "/tests/Source/PC/Engine3D/golden";
const char* const k_FrameShots = ORVALE_BINARY_DIR "/test-output";

// A lit cube and two glass panes in front of it, each queued by its owner.
constexpr char k_FrameShaders[] =
    "Cube\n{\n\tNoMipMap\n\tDiffuse 1 0.6 0.2\n\t{\n\t\tMap #White\n\t}\n}\n"
    "Glass\n{\n\tNoMipMap\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t\tRgbGen Entity\n\t\tAlphaGen "
    "Entity\n\t}\n}\n";

// The entity stands in for game objects in a cell list: its Update ignores the arguments it is
// given and queues one render node from its own fields. m_Inverse is not derived from m_Rotation,
// so whoever changes one must set the other.
class CQueueingEntity : public CEntity {
 public:
  int Update(const float (*)[3], const float (*)[3], float, int) override {
    QueueRenderNode(m_Shader, m_Mesh, this, m_Position, m_Scale, m_Rotation, m_Inverse);
    return 1;
  }
  float m_Rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float m_Inverse[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// A cube of side 100 round the origin: 4 points a side with the side's
// normal, counter-clockwise seen from outside as the shaders' default culling keeps.
CMesh* MakeCube() {
  // 24 points are 6 sides of 4, and 12 faces are 6 sides of 2. Corners are not shared between
  // sides because each needs its side's own normal for flat lighting.
  CMesh* mesh = new CMesh("TestFrameCube", 24, 12);
  const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int side = 0; side < 6; ++side) {
    const float* n = normals[side];
    // u across the side, v = u x n, so (u x v) = -n: the front winding.
    const float u[3] = {n[1] != 0 || n[2] != 0 ? 1.0f : 0.0f, n[0] != 0 ? 1.0f : 0.0f, 0.0f};
    const float v[3] = {u[1] * n[2] - u[2] * n[1], u[2] * n[0] - u[0] * n[2], u[0] * n[1] - u[1] * n[0]};
    const float st[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
      const int p = side * 4 + k;
      for (int i = 0; i < 3; ++i) {
        // The point is the side's centre plus or minus u and v, times 50. For the side facing +z,
        // u is (1, 0, 0) and v is (0, -1, 0), so its first point is (-50, 50, 50).
        mesh->m_Points[p][i] = 50.0f * (n[i] + st[k][0] * u[i] + st[k][1] * v[i]);
        mesh->Normal(p)[i] = n[i];
      }
      mesh->m_TexCoords[p][0] = st[k][0] > 0 ? 1.0f : 0.0f;
      mesh->m_TexCoords[p][1] = st[k][1] > 0 ? 1.0f : 0.0f;
    }
    // Both triangles share the edge from 1 to 2. The second is listed as 1, 3, 2 to keep the
    // winding of the first; 1, 2, 3 would turn it round and culling would remove half of the side.
    const int tris[2][3] = {{0, 1, 2}, {1, 3, 2}};
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 3; ++k) {
        SMeshFace& f = mesh->m_Faces[side * 2 + t];
        f.m_Points[k] = side * 4 + tris[t][k];
        f.m_Vertices[k] = static_cast<WORD>(side * 4 + tris[t][k]);
        f.m_Alpha = 255;
      }
  }
  // The corners lie 50 * sqrt(3) = 86.603 from the centre, rounded up so that the sphere encloses
  // them.
  mesh->m_Radius = 86.7f;
  mesh->m_CullSign = 1.0f;
  for (int i = 0; i < 3; ++i) {
    mesh->m_BoxMin[i] = -50.0f;
    mesh->m_BoxMax[i] = 50.0f;
  }
  return mesh;
}

// A pane of 120 x 120 facing -z (the camera).
CMesh* MakePane() {
  CMesh* mesh = new CMesh("TestFramePane", 4, 2);
  const float st[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (int k = 0; k < 4; ++k) {
    mesh->m_Points[k][0] = 60.0f * st[k][0];
    mesh->m_Points[k][1] = 60.0f * st[k][1];
    mesh->Normal(k)[2] = -1.0f;
    mesh->m_TexCoords[k][0] = st[k][0] > 0 ? 1.0f : 0.0f;
    // The texture's v runs downwards here: the upper corners get 0 and the lower ones 1.
    mesh->m_TexCoords[k][1] = st[k][1] > 0 ? 0.0f : 1.0f;
  }
  // Seen from -z: top-left, bottom-left, top-right, counter-clockwise on the
  // screen as the shaders' default culling (D3DCULL_CW) keeps.
  const int tris[2][3] = {{0, 2, 1}, {1, 2, 3}};
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) {
      mesh->m_Faces[t].m_Points[k] = tris[t][k];
      mesh->m_Faces[t].m_Vertices[k] = static_cast<WORD>(tris[t][k]);
      mesh->m_Faces[t].m_Alpha = 255;
    }
  // A corner is 60 * sqrt(2) = 84.853 from the centre, again rounded up.
  mesh->m_Radius = 84.9f;
  mesh->m_CullSign = 1.0f;
  const float box[2][3] = {{-60, -60, 0}, {60, 60, 0}};
  for (int i = 0; i < 3; ++i) {
    mesh->m_BoxMin[i] = box[0][i];
    mesh->m_BoxMax[i] = box[1][i];
  }
  return mesh;
}

class CRenderCameraGoldenTest : public CEngineWindowTest {
 protected:
  void SetUp() override {
    CEngineWindowTest::SetUp();
    WriteFile("Scripts/Frame.Shader", k_FrameShaders);
    // The scene environment is saved as a whole because the test overwrites its sun and ambient
    // values, which would otherwise carry over into later tests.
    m_Environment = g_SceneEnvironment;
  }
  void TearDown() override {
    g_CameraList = nullptr;
    g_CurrentCamera = nullptr;  // the test's camera goes with the test
    // The table may be absent if the engine failed to start, so it is checked first. The list it
    // held is made of entities on the test's stack, which are gone by now.
    if (g_SceneCellLists) g_SceneCellLists[0] = nullptr;
    g_SceneEnvironment = m_Environment;
    CEngineWindowTest::TearDown();
  }
  SSceneEnvironment m_Environment{};
};

TEST_F(CRenderCameraGoldenTest, ATestCameraDrawsALitCubeBehindTwoPanesOnEachPath) {
  struct SPath {
    const char* m_Name;
    const char* m_Lines;
    const char* m_Golden;
  } const paths[] = {
      {"T&L 0", "T&L = 0\n", "frame_cube_tnl0"},
      {"T&L 1", "T&L = 1\n", "frame_cube_tnl1"},
      {"T&L 2", "T&L = 2\n", "frame_cube_tnl2"},
  };
  for (const SPath& path : paths) {
    SCOPED_TRACE(path.m_Name);
    while (g_DeviceList) delete g_DeviceList;
    const std::string ini = std::string("[Display]\nWidth = 320\nHeight = 240\nWindow = 1\nNoHard = 1\n") +
                            "[3dEngine]\n1stTime = 0\n" + path.m_Lines +
                            "[Path]\nTextures =\nShader01 = Scripts\\Frame.Shader\n";
    std::string log;
    ASSERT_TRUE(StartEngine(&ini, &log)) << log;
    CMesh* cube = MakeCube();
    CMesh* pane = MakePane();
    // Both meshes must be on the list before the static buffers are created, as in the framework's
    // own order of start-up.
    cube->AppendTo(g_MeshList);
    pane->AppendTo(g_MeshList);
    CaptureStdout();
    const bool placed = CreateStaticMeshBuffers();
    log = GetCapturedStdout();
    ASSERT_TRUE(placed) << log;
    g_DisplayReady = 1;

    SSceneEnvironment& env = g_SceneEnvironment;
    const float sun[3] = {-0.5f, 0.7f, -0.5f};
    const float length = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (int i = 0; i < 3; ++i) {
      // The direction is brought to length 255, not 1: the vector's length is about 0.995, so -0.5
      // becomes about -128.1 and 0.7 about 179.4.
      env.m_SunDirection[i] = 255.0f * sun[i] / length;
      env.m_SunColour[i] = 1.0f;
      env.m_Ambient[i] = 40.0f;
    }

    CQueueingEntity box, red, blue;
    box.m_Mesh = cube;
    box.m_Shader = GetShader("Cube", 0, 1);
    box.m_Position[2] = 600.0f;
    RotationFromAngles(box.m_Rotation, 300, 500, 0);
    // A rotation's inverse is its transpose, so rows and columns are simply swapped.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) box.m_Inverse[i][j] = box.m_Rotation[j][i];
    SShader* glass = GetShader("Glass", 0, 1);
    const float panes[2][3] = {{-50, 30, 400}, {40, -30, 450}};
    CQueueingEntity* owners[2] = {&red, &blue};
    // The top byte is the alpha, 0x80 or about one half. The glass shader takes both colour and
    // alpha from the entity, so one shader serves two differently coloured panes.
    const DWORD colours[2] = {0x80FF2020u, 0x802040FFu};
    for (int k = 0; k < 2; ++k) {
      owners[k]->m_Mesh = pane;
      owners[k]->m_Shader = glass;
      owners[k]->m_Colour = colours[k];
      for (int i = 0; i < 3; ++i) owners[k]->m_Position[i] = panes[k][i];
    }
    // The cube first, then the farther pane: the depth buckets draw the panes far to near.
    red.InsertBefore(&blue);
    // The list runs cube, red pane at 400, blue pane at 450. The nearer pane comes before the
    // farther one, so the blend where they overlap is right only if the renderer sorts by depth
    // and does not follow the list.
    box.InsertBefore(&red);
    g_SceneCellLists[0] = &box;

    CCam camera;
    static const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SetupCameraProjection(&camera, whole);
    g_CameraList = &camera;

    g_Display->m_Device->BeginScene();
    EXPECT_EQ(RenderFrame(1.0, 1), 1);
    g_Display->m_Device->EndScene();
    g_CameraList = nullptr;
    g_SceneCellLists[0] = nullptr;
    // The entities are locals and must leave the linked list before they are destroyed at the end
    // of this iteration.
    box.Unlink();
    red.Unlink();
    blue.Unlink();
    // Whether an instance counts as clipped or unclipped is left open; only the sum is fixed, one
    // cube and two panes.
    EXPECT_EQ(g_FrameCounters.m_Unclipped + g_FrameCounters.m_Clipped, 3) << "three instances drawn";

    CaptureStdout();
    const int saved = g_Display->SaveScreenshot("picture", 0);
    GetCapturedStdout();
    ASSERT_EQ(saved, 1);
    const std::string picture = ReadFile("picture.Bmp");
    const std::string golden = ReadFile(std::string(k_FrameGolden) + "/" + path.m_Golden + ".Bmp");
    // The files are compared byte for byte, with no tolerance: a single changed pixel fails the
    // path.
    if (picture != golden) {
      fs::create_directories(k_FrameShots);
      std::ofstream(std::string(k_FrameShots) + "/" + path.m_Golden + ".Bmp", std::ios::binary) << picture;
      // This failure does not end the test, so the remaining paths still run and leave their
      // pictures too.
      ADD_FAILURE() << "the picture differs from tests/Source/PC/Engine3D/golden/" << path.m_Golden << ".Bmp; see "
                    << k_FrameShots;
    }
  }
}

}  // namespace
