// The input script's mouse lines: "mouse X Y" moves the cursor to a client
// point, which the window layer's cursor shows and the DirectInput mouse sees
// as relative motion; "press" and "release" reach the mouse's buttons, a
// click within one turn showing once.
#include <gtest/gtest.h>

#include <dinput.h>

#include <string>

#include "PlatInputLocal.h"
#include "PlatformLocal.h"
#include "TestDir.h"
#include "TestWindow.h"

#include <plattest.h>

namespace {

LRESULT CALLBACK QuietProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class CScriptMouseTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatTestReloadScript();
    PlatSetInputForeground(true);
    m_Hwnd = OpenTestWindow("Orvale Mouse Script Test", QuietProc, WS_OVERLAPPEDWINDOW, 320, 200);
    ASSERT_NE(m_Hwnd, nullptr);
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, reinterpret_cast<void**>(&m_Input),
                                 nullptr),
              DI_OK);
    ASSERT_EQ(m_Input->CreateDevice(GUID_SysMouse, &m_Mouse, nullptr), DI_OK);
    ASSERT_EQ(m_Mouse->SetDataFormat(&c_dfDIMouse2), DI_OK);
    ASSERT_EQ(m_Mouse->SetCooperativeLevel(m_Hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(m_Mouse->Acquire(), DI_OK);
  }
  void TearDown() override {
    if (m_Mouse) m_Mouse->Release();
    if (m_Input) m_Input->Release();
    if (IsWindow(m_Hwnd)) DestroyWindow(m_Hwnd);
    PlatTestReloadScript();
    CTestDir::TearDown();
  }

  // One turn of the pump, then what the mouse shows.
  DIMOUSESTATE2 Turn() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    DIMOUSESTATE2 state{};
    EXPECT_EQ(m_Mouse->GetDeviceState(sizeof state, &state), DI_OK);
    return state;
  }
  POINT ClientCursor() const {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(m_Hwnd, &p);
    return p;
  }

  HWND m_Hwnd = nullptr;
  IDirectInput8* m_Input = nullptr;
  IDirectInputDevice8* m_Mouse = nullptr;
};

TEST_F(CScriptMouseTest, TheCursorAndTheMouseDeviceFollowTheScript) {
  const std::string script =
      "2 mouse 100 50\n"
      "3 press left\n"
      "3 mouse 120 40\n"
      "4 release left\n"
      "5 press right\n"
      "5 release right\n"
      "6 mouse -5 300\n";
  ASSERT_EQ(PlatTestLoadScriptText(script.data(), script.size()), 7);
  DIMOUSESTATE2 state = Turn();
  ASSERT_EQ(PlatTestTurn(), 1);
  const POINT start = ClientCursor();

  const struct {
    int m_X, m_Y;     // the client cursor after the turn
    LONG m_Dx, m_Dy;  // the motion the mouse read
    BYTE m_Left, m_Right;
  } turns[] = {
      {100, 50, 100 - start.x, 50 - start.y, 0, 0},
      {120, 40, 20, -10, 0x80, 0},
      {120, 40, 0, 0, 0, 0},
      {120, 40, 0, 0, 0, 0x80},    // down and up within the turn: shown once
      {-5, 300, -125, 260, 0, 0},  // outside the client area, as a cursor may be
  };
  for (const auto& t : turns) {
    state = Turn();
    SCOPED_TRACE("turn " + std::to_string(PlatTestTurn()));
    const POINT at = ClientCursor();
    EXPECT_EQ(at.x, t.m_X);
    EXPECT_EQ(at.y, t.m_Y);
    EXPECT_EQ(state.lX, t.m_Dx);
    EXPECT_EQ(state.lY, t.m_Dy);
    EXPECT_EQ(state.rgbButtons[0], t.m_Left);
    EXPECT_EQ(state.rgbButtons[1], t.m_Right);
  }
}

TEST_F(CScriptMouseTest, MouseLinesOutsideTheirFormAreNotUnderstood) {
  const std::string script =
      "1 mouse 10 20\n"
      "1 press middle\n"
      "1 release right\n"
      "1 mouse 10\n"
      "1 mouse a b\n"
      "1 mouse 10 20 30\n"
      "1 mouse 99999999 0\n"
      "1 press top\n"
      "1 release\n";
  EXPECT_EQ(PlatTestLoadScriptText(script.data(), script.size()), 3);
}

}  // namespace
