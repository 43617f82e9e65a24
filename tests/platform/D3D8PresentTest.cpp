// Present into an SDL window on the dummy video driver: no pixels are shown,
// but the window's surface holds what would be.
#include "PlatformLocal.h"

#include <d3d8.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The tests create a device on a 200 x 100 SDL window, clear the back buffer to one colour,
// present it and read single pixels back from the window's surface. They cover a back buffer of
// the window's size, one of another shape, and the change to full screen and back. Each test
// creates its own device from Params, while SetUp makes only the window and the Direct3D object.
// TearDown releases whatever was reached, the device first and the window last.
class CD3D8PresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PlatInitSdl(SDL_INIT_VIDEO)) << SDL_GetError();
    m_Window = SDL_CreateWindow("present", 0, 0, 200, 100, 0);
    ASSERT_NE(m_Window, nullptr) << SDL_GetError();
    m_Record.m_SdlWindow = m_Window;
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
  }
  void TearDown() override {
    if (m_Device) m_Device->Release();
    if (m_D3D) m_D3D->Release();
    if (m_Window) SDL_DestroyWindow(m_Window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // A width and height of 0 ask for the window's client size. The back buffer is 16-bit, so the
  // tests clear with channels of 0 or 0xFF, which come back exact.
  D3DPRESENT_PARAMETERS Params(UINT width, UINT height, BOOL windowed) {
    D3DPRESENT_PARAMETERS p;
    std::memset(&p, 0, sizeof(p));
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = &m_Record;
    p.Windowed = windowed;
    return p;
  }
  // The surface is fetched anew on each call because SDL invalidates it when the window changes
  // size. The offset takes four bytes a pixel, and the mask drops the byte above red.
  Uint32 SurfacePixel(int x, int y) {
    SDL_Surface* s = SDL_GetWindowSurface(m_Window);
    Uint32 pixel = 0;
    if (!s) return pixel;
    std::memcpy(&pixel, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4, 4);
    return pixel & 0xFFFFFF;
  }

  SDL_Window* m_Window = nullptr;
  HWND__ m_Record;
  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
};

TEST_F(CD3D8PresentTest, WindowedBackBufferIsTheClientArea) {
  D3DPRESENT_PARAMETERS p = Params(0, 0, TRUE);
  ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, &m_Record, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_Device),
            D3D_OK);
  // CreateDevice writes the size it chose back into p.
  EXPECT_EQ(p.BackBufferWidth, 200u);
  EXPECT_EQ(p.BackBufferHeight, 100u);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(SurfacePixel(0, 0), 0x0000FFu);
  EXPECT_EQ(SurfacePixel(199, 99), 0x0000FFu);
  // The front buffer, opaque, as a screenshot reads it.
  IDirect3DSurface8* shot = nullptr;
  ASSERT_EQ(m_Device->CreateImageSurface(200, 100, D3DFMT_A8R8G8B8, &shot), D3D_OK);
  ASSERT_EQ(m_Device->GetFrontBuffer(shot), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(shot->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Index 150 is still in the first row of 200 pixels, so the pitch is not needed.
  EXPECT_EQ(static_cast<const DWORD*>(locked.pBits)[150], 0xFF0000FFu);
  shot->UnlockRect();
  IDirect3DSurface8* wrong = nullptr;
  ASSERT_EQ(m_Device->CreateImageSurface(200, 100, D3DFMT_R5G6B5, &wrong), D3D_OK);
  // The size is right here, so it is the 16-bit format that is refused.
  EXPECT_EQ(m_Device->GetFrontBuffer(wrong), D3DERR_INVALIDCALL);
  wrong->Release();
  shot->Release();
}

TEST_F(CD3D8PresentTest, ADifferentSizeIsScaledKeepingTheAspect) {
  // A square back buffer in a 200 x 100 window: 100 x 100 in the middle.
  D3DPRESENT_PARAMETERS p = Params(100, 100, TRUE);
  ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, &m_Record, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_Device),
            D3D_OK);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(SurfacePixel(100, 50), 0xFF0000u);
  // The scale is the smaller of 200 / 100 and 100 / 100, so 1, and the left edge is (200 - 100) /
  // 2 = 50. Columns 50 to 149 hold the picture, and 49 and 150 are the first black ones beside it.
  EXPECT_EQ(SurfacePixel(50, 50), 0xFF0000u);
  EXPECT_EQ(SurfacePixel(49, 50), 0u);
  EXPECT_EQ(SurfacePixel(150, 50), 0u);
}

TEST_F(CD3D8PresentTest, FullScreenFillsTheDesktopAndWindowedLeavesIt) {
  D3DDISPLAYMODE desktop;
  // Read before the device goes full screen, to have the desktop's own size to compare with.
  ASSERT_EQ(m_D3D->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  D3DPRESENT_PARAMETERS p = Params(640, 480, FALSE);
  ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, &m_Record, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_Device),
            D3D_OK);
  EXPECT_TRUE(SDL_GetWindowFlags(m_Window) & SDL_WINDOW_FULLSCREEN);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  ASSERT_EQ(m_Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  int w = 0, h = 0;
  SDL_GetWindowSize(m_Window, &w, &h);
  EXPECT_EQ(w, static_cast<int>(desktop.Width));
  // The centre is covered whatever bars the 4:3 picture leaves at the edges.
  EXPECT_EQ(SurfacePixel(w / 2, h / 2), 0x00FF00u);
  // The back buffer keeps the mode's size.
  IDirect3DSurface8* back = nullptr;
  D3DSURFACE_DESC desc;
  m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
  back->GetDesc(&desc);
  // GetBackBuffer added a reference, and Direct3D lets no Reset succeed while the back buffer is
  // still held.
  back->Release();
  EXPECT_EQ(desc.Width, 640u);

  p = Params(0, 0, TRUE);
  ASSERT_EQ(m_Device->Reset(&p), D3D_OK);
  EXPECT_FALSE(SDL_GetWindowFlags(m_Window) & SDL_WINDOW_FULLSCREEN);
}

}  // namespace
