// The device presenting into a real window: run under Xvfb (tools/check.sh),
// skipped where no X display is reachable.
#include "PlatformLocal.h"

#include <d3d8.h>
#include <d3d8testhooks.h>
#include <plattest.h>

#include <gtest/gtest.h>

#include "WindowPixels.h"
#include "Xvfb.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class CD3D8WindowTest : public ::testing::Test {
 protected:
  CXvfb m_X;  // before the window, so it outlives it
  void SetUp() override {
    if (!m_X.StartOrUseDisplay()) GTEST_SKIP() << "no X display";
    // Earlier tests of this process opened the video on the headless driver.
    if (const char* driver = std::getenv("SDL_VIDEODRIVER")) m_OldDriver = driver;
    PlatTestQuitVideo();
    m_ChangedVideo = true;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    MarkX11Used();
    ASSERT_TRUE(PlatInitSdl(SDL_INIT_VIDEO)) << SDL_GetError();
    m_Window = SDL_CreateWindow("display test", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
    ASSERT_NE(m_Window, nullptr) << SDL_GetError();
    m_Record.m_SdlWindow = m_Window;
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
  }
  void TearDown() override {
    if (m_Device) m_Device->Release();
    if (m_D3D) m_D3D->Release();
    if (m_Window) SDL_DestroyWindow(m_Window);
    // The video as the test found it: closed before the server stops, on the
    // driver named before.
    if (!m_ChangedVideo) return;
    PlatTestQuitVideo();
    if (m_OldDriver.empty()) unsetenv("SDL_VIDEODRIVER");
    else setenv("SDL_VIDEODRIVER", m_OldDriver.c_str(), 1);
  }
  // Presents until the window shows `color` at its centre (the window may
  // take a moment to be mapped), or gives up after about two seconds.
  bool PresentAndSee(D3DCOLOR color) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      SDL_PumpEvents();
      EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      std::uint32_t pixel = 0;
      if (ReadWindowPixel(m_Window, 320, 240, &pixel) && pixel == (color & 0xFFFFFF)) return true;
      SDL_Delay(20);
    }
    return false;
  }

  SDL_Window* m_Window = nullptr;
  std::string m_OldDriver;
  bool m_ChangedVideo = false;
  HWND__ m_Record;
  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
};

TEST_F(CD3D8WindowTest, ClearedColourReachesTheWindowAndSurvivesALoss) {
  D3DPRESENT_PARAMETERS p;
  std::memset(&p, 0, sizeof(p));
  p.Windowed = TRUE;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.hDeviceWindow = &m_Record;
  p.BackBufferFormat = D3DFMT_R5G6B5;
  D3DPRESENT_PARAMETERS asked = p;
  ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, &m_Record, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_Device),
            D3D_OK);
  EXPECT_EQ(p.BackBufferWidth, 640u);
  EXPECT_EQ(p.BackBufferHeight, 480u);
  ASSERT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  EXPECT_TRUE(PresentAndSee(0xFF0000));

  PlatD3DLoseDevice(m_Device);
  EXPECT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(m_Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  p = asked;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  ASSERT_EQ(m_Device->Reset(&p), D3D_OK);
  ASSERT_EQ(m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040, 1.0f, 0), D3D_OK);
  EXPECT_TRUE(PresentAndSee(0x20C040));
}

}  // namespace
