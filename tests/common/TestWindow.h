// A window of its own for a test: its class registered once a process (a
// later registration finds it there), null when the window can't be made.
#pragma once

#include <windows.h>

inline HWND OpenTestWindow(const char* className, WNDPROC proc, DWORD style, int width, int height) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, className, style, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}
