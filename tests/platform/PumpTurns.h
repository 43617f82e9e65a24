// One turn of the pump as the system layer runs it, noting the (turn, message)
// of the key, character, activation (1000 active, 1001 inactive) and close
// messages: what the input script and its recording are about.
#pragma once

#include <utility>
#include <vector>

#include <windows.h>

#include <plattest.h>

typedef std::vector<std::pair<int, UINT>> TTurnMessages;

// dispatchClose false keeps the window through a WM_CLOSE.
inline void PumpTurn(TTurnMessages* seen, bool dispatchClose = true) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    const UINT m = msg.message;
    if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR || m == WM_ACTIVATE || m == WM_CLOSE)
      seen->push_back({PlatTestTurn(), m == WM_ACTIVATE ? (msg.wParam ? 1000u : 1001u) : m});
    TranslateMessage(&msg);
    if (m != WM_CLOSE || dispatchClose) DispatchMessageA(&msg);
  }
}
