// The input script's display lines: "resize W H" gives the window procedure
// what the user's drag of the frame gives, and "lose-device" loses every
// display device as a screen switch does.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <ostream>
#include <string>
#include <vector>

#include "D3D8TestParams.h"

#include <plattest.h>
#include <windows.h>

namespace {

struct SSeen {
  int m_Turn;
  UINT m_Message;
  WPARAM m_WParam;
  int m_Width, m_Height;  // WM_SIZE: its size; the others: the client area then
  bool operator==(const SSeen& o) const {
    return m_Turn == o.m_Turn && m_Message == o.m_Message && m_WParam == o.m_WParam && m_Width == o.m_Width &&
           m_Height == o.m_Height;
  }
};

std::ostream& operator<<(std::ostream& out, const SSeen& s) {
  return out << "{turn " << s.m_Turn << ", message " << s.m_Message << ", " << s.m_WParam << ", " << s.m_Width << " x "
             << s.m_Height << "}";
}

std::vector<SSeen> s_Seen;

LRESULT CALLBACK DragProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SIZE) {
    s_Seen.push_back({PlatTestTurn(), msg, wParam, LOWORD(lParam), HIWORD(lParam)});
  } else if (msg == WM_ENTERSIZEMOVE || msg == WM_EXITSIZEMOVE) {
    RECT client{};
    GetClientRect(hwnd, &client);
    s_Seen.push_back({PlatTestTurn(), msg, 0, static_cast<int>(client.right), static_cast<int>(client.bottom)});
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class CScriptDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatTestReloadScript();
    PlatD3DResetTestHooks();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DragProc;
    wc.lpszClassName = "Orvale Drag Test";
    RegisterClassA(&wc);  // once per process; later calls find it there
    m_Hwnd = CreateWindowExA(0, "Orvale Drag Test", "Orvale Drag Test", 0x10CF0000, 0, 0, 320, 200, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(m_Hwnd, nullptr);
    RECT client{};
    GetClientRect(m_Hwnd, &client);
    m_Width = client.right;
    m_Height = client.bottom;
  }
  void TearDown() override {
    if (IsWindow(m_Hwnd)) DestroyWindow(m_Hwnd);
    PlatTestReloadScript();
    PlatD3DResetTestHooks();
  }

  // The script from its first turn, then `turns` turns of the pump.
  void Play(const std::string& script, int turns) {
    PlatTestReloadScript();
    PlatTestLoadScriptText(script.data(), script.size());
    s_Seen.clear();
    for (int turn = 0; turn < turns; ++turn) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
  }

  HWND m_Hwnd = nullptr;
  int m_Width = 0, m_Height = 0;
};

TEST_F(CScriptDisplayTest, ResizeGivesTheMessagesOfADragOfTheFrame) {
  // The turn's messages, in a drag's order; the client area has its new size
  // while they arrive, and SDL's own later report of the change adds nothing.
  Play("2 resize 400 300\n", 6);
  const std::vector<SSeen> dragged = {
      {2, WM_ENTERSIZEMOVE, 0, 400, 300}, {2, WM_SIZE, SIZE_RESTORED, 400, 300}, {2, WM_EXITSIZEMOVE, 0, 400, 300}};
  EXPECT_EQ(s_Seen, dragged);
  RECT client{};
  ASSERT_TRUE(GetClientRect(m_Hwnd, &client));
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 300);

  // A drag that ends at the size it began with moves nothing: no WM_SIZE.
  Play("3 resize 400 300\n", 5);
  const std::vector<SSeen> still = {{3, WM_ENTERSIZEMOVE, 0, 400, 300}, {3, WM_EXITSIZEMOVE, 0, 400, 300}};
  EXPECT_EQ(s_Seen, still);

  // Two drags in two turns: each its own three messages.
  Play("2 resize 200 150\n4 resize 1000 700\n", 6);
  const std::vector<SSeen> twice = {{2, WM_ENTERSIZEMOVE, 0, 200, 150},     {2, WM_SIZE, SIZE_RESTORED, 200, 150},
                                    {2, WM_EXITSIZEMOVE, 0, 200, 150},      {4, WM_ENTERSIZEMOVE, 0, 1000, 700},
                                    {4, WM_SIZE, SIZE_RESTORED, 1000, 700}, {4, WM_EXITSIZEMOVE, 0, 1000, 700}};
  EXPECT_EQ(s_Seen, twice);
}

TEST_F(CScriptDisplayTest, LoseDeviceLosesEveryLiveDeviceUntilItsReset) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice8* devices[2] = {};
  D3DPRESENT_PARAMETERS params[2] = {TestPresentParams(64, 48, D3DFMT_X8R8G8B8),
                                     TestPresentParams(32, 24, D3DFMT_R5G6B5)};
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(d3d->CreateDevice(0, i ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL, m_Hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &params[i], &devices[i]),
              D3D_OK);
  // A device already gone is no longer among the live ones.
  IDirect3DDevice8* gone = nullptr;
  D3DPRESENT_PARAMETERS goneParams = TestPresentParams(16, 16, D3DFMT_X8R8G8B8);
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_Hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &goneParams, &gone),
            D3D_OK);
  EXPECT_EQ(gone->Release(), 0u);

  Play("1 down Right\n3 lose-device\n", 2);
  for (IDirect3DDevice8* device : devices) {
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK) << "nothing lost before its turn";
  }
  Play("3 lose-device\n", 3);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    IDirect3DDevice8* device = devices[i];
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&params[i]), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  for (IDirect3DDevice8* device : devices) EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  EXPECT_EQ(PlatD3DLiveObjects(), 0);
}

}  // namespace
