// The display in a real window under Xvfb (tools/check.sh), read back with
// xwd: what the X server shows, not what the device holds. Skipped without
// an X display or xwd.
#include "Dispx8.h"

#include <d3d8testhooks.h>
#include <plattest.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Xvfb.h"
#include "XwdPixel.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern HWND g_MainWindow;

namespace {

bool s_SpokeToX = false;

}  // namespace

// The leak checker crashes at exit in a process that spoke to the X server.
extern "C" int __lsan_is_turned_off() { return s_SpokeToX ? 1 : 0; }

namespace {

class CDispX8WindowTest : public ::testing::Test {
 protected:
  CX11Video m_Video;  // before the window, so it outlives it
  void SetUp() override {
    if (!m_Video.Start()) GTEST_SKIP() << "no X display or no xwd";
    s_SpokeToX = true;
    PlatD3DResetTestHooks();
    m_Title = "Orvale display test " + std::to_string(getpid());
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "DispX8WindowTest";
    RegisterClassA(&wc);
    m_Window = CreateWindowExA(0, "DispX8WindowTest", m_Title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(m_Window, nullptr);
    ShowWindow(m_Window, SW_SHOW);
    g_MainWindow = m_Window;
    m_Display = new CDispX8(0);
  }
  // Leaves the message queue and the video as the test found them: the
  // window's last messages taken, the X connection closed before the server
  // stops, the driver named as before.
  void TearDown() override {
    delete m_Display;
    g_MainWindow = nullptr;
    if (m_Window) DestroyWindow(m_Window);
    Pump();
    m_Video.Stop();
  }
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  // Presents until the screen shows the colour at the window's centre (it
  // may take a moment to be mapped), about three seconds at most.
  bool PresentAndSee(DWORD rgb) {
    DWORD seen = 0;
    for (int attempt = 0; attempt < 60; ++attempt) {
      Pump();
      EXPECT_EQ(m_Display->Present(), D3D_OK);
      if (XwdPixel(m_Title, 320, 240, &seen) && seen == rgb) return true;
      usleep(50000);
    }
    ADD_FAILURE() << "the screen shows " << std::hex << seen;
    return false;
  }

  std::string m_Title;
  HWND m_Window = nullptr;
  CDispX8* m_Display = nullptr;
};

TEST_F(CDispX8WindowTest, ShowsTheClearedColourAndRecoversFromALoss) {
  std::fflush(stdout);
  ASSERT_EQ(m_Display->CreateDevice(640, 480, 32, DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_LOCKABLE, 0, 0, -1),
            DISPSTATUS_OK);
  EXPECT_EQ(m_Display->m_Width, 640.0f);
  EXPECT_EQ(m_Display->m_Height, 480.0f);
  ASSERT_EQ(m_Display->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF3366CC, 1.0f, nullptr), D3D_OK);
  EXPECT_TRUE(PresentAndSee(0x3366CC));

  PlatD3DLoseDevice(m_Display->m_Device);
  EXPECT_EQ(m_Display->Present(), D3DERR_DEVICELOST);
  EXPECT_EQ(m_Display->m_Device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(m_Display->m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(m_Display->ResetDevice(0, 0, 0, -1, -1, 0, -1), D3D_OK);
  EXPECT_EQ(m_Display->m_Device->TestCooperativeLevel(), D3D_OK);
  ASSERT_EQ(m_Display->Clear(D3DCLEAR_TARGET, 0xFFCC9933, 1.0f, nullptr), D3D_OK);
  EXPECT_TRUE(PresentAndSee(0xCC9933));
}

}  // namespace
