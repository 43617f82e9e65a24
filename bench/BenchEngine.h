// What the benches that start the whole engine share: one full-screen mode of
// the given size offered by the device, a popup main window of that size and
// a main ini ("Orvale.Ini" of the working folder) asking for that mode.
#pragma once

#include <windows.h>

#include <d3d8testhooks.h>

#include <cstdlib>

#include "Dispx8.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "Mot3dInit.h"

// The caller starts the engine (EngineInit) and deletes the devices and the window.
inline void PrepareFullScreenEngine(int width, int height) {
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  hooks.m_NumModes = 1;
  hooks.m_Modes[0] = {static_cast<UINT>(width), static_cast<UINT>(height), 60, D3DFMT_X8R8G8B8};
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Orvale Bench";
  RegisterClassA(&wc);
  g_MainWindow = CreateWindowExA(0, "Orvale Bench", "Orvale Bench", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                 nullptr, nullptr);
  g_MainIni = new CKelIni("Orvale.Ini");
  g_MainIni->Reserve(8, 64);
  g_MainIni->SetNumber("Display", "Window", 0);
  g_MainIni->SetNumber("Display", "Width", width);
  g_MainIni->SetNumber("Display", "Height", height);
  g_MainIni->SetNumber("Display", "Bits", 32);
}

// A windowed display of the given size (g_Display) with the engine's shaders
// started on the fixed-function path; false, with the display deleted, when
// no device is made.
inline bool StartBenchShaders(int width, int height) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  g_Display = new CDispX8(0);
  if (g_Display->CreateDevice(width, height, 32, DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_SOFTWARE_VP, 0, 0, -1) !=
      DISPSTATUS_OK) {
    delete g_Display;
    g_Display = nullptr;
    return false;
  }
  g_EngineFlags = ENGINE_NO_VERTEX_SHADERS;
  InitShaders();
  return true;
}
