// The fixture of the tests that start the engine on a real window: the
// device's hooks reset, the reference vertex shader in place and a main
// window whose messages go to the engine's hook; at the end every device goes
// (the engine's shut-down with it) and what the start-up changed is put back.
#pragma once

#include <d3d8testhooks.h>

#include <string>

#include "EngineFiles.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "Mot3dInit.h"
#include "TestDir.h"

class CEngineWindowTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    PlaceReferenceVertexShader();
    WNDCLASSA wc{};
    wc.lpfnWndProc = EngineWindowHook;
    wc.lpszClassName = "Orvale Engine Window Test";
    RegisterClassA(&wc);
    g_MainWindow = CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(g_MainWindow, nullptr);
  }
  // The engine started on a main ini "Orvale.Ini" of these lines (null: no
  // main ini); the start-up's standard output into *log.
  bool StartEngine(const std::string* ini, std::string* log) {
    if (ini) {
      WriteFile("Orvale.Ini", *ini);
      g_MainIni = new CKelIni("Orvale.Ini");
      g_MainIni->Reserve(8, 64);
    }
    testing::internal::CaptureStdout();
    const bool started = EngineInit(nullptr, nullptr);
    *log = testing::internal::GetCapturedStdout();
    return started;
  }
  void TearDown() override {
    while (g_DeviceList) delete g_DeviceList;  // the engine deletes the main ini
    delete g_MainIni;                          // one no engine took
    g_MainIni = nullptr;
    DestroyWindow(g_MainWindow);
    g_MainWindow = nullptr;
    g_SmoothTime = 0;
    g_AllowSleep = 1;
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }
};
