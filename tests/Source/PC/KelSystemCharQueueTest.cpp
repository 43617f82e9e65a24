// The queue of typed characters beside g_LastChar: what one turn types
// arrives whole and in order, a full queue drops the newest, and clearing it
// forgets what was typed before.
#include <gtest/gtest.h>

#include <string>

#include <plattest.h>

#include "KelSystem.h"
#include "TestDir.h"
#include "TestWindow.h"

namespace {

LRESULT CALLBACK CharQueueProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SystemWndProc(hwnd, msg, wParam, lParam);
}

class CCharQueueTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatTestReloadScript();
    g_MainWindow = OpenTestWindow("Orvale Char Queue", CharQueueProc, WS_OVERLAPPEDWINDOW, 200, 100);
    ASSERT_NE(g_MainWindow, nullptr);
    ClearQueuedChars();
    g_LastChar = 0;
  }
  void TearDown() override {
    DestroyWindow(g_MainWindow);
    // The window's end posts the quit: taken here, it ends no later pump.
    while (!PumpMessages()) {}
    g_MainWindow = nullptr;
    ClearQueuedChars();
    g_LastChar = 0;
    PlatTestReloadScript();
    CTestDir::TearDown();
  }
  static std::string PopAll() {
    std::string text;
    while (const int c = PopQueuedChar()) text += static_cast<char>(c);
    return text;
  }
};

TEST_F(CCharQueueTest, WhatOneTurnTypesArrivesWholeAndInOrder) {
  const std::string script = "2 text Anna\n3 text \xC3\xA9t\xC3\xA9\n";
  ASSERT_EQ(PlatTestLoadScriptText(script.data(), script.size()), 2);
  PumpMessages();
  EXPECT_EQ(PopQueuedChar(), 0);
  PumpMessages();
  ASSERT_EQ(PlatTestTurn(), 2);
  EXPECT_EQ(g_LastChar, 'a') << "the last character alone, as before";
  EXPECT_EQ(PopAll(), "Anna");
  EXPECT_EQ(PopQueuedChar(), 0);
  PumpMessages();
  EXPECT_EQ(PopAll(), "\xE9t\xE9") << "in the program's code page";
}

TEST_F(CCharQueueTest, AFullQueueKeepsTheOldestAndClearingEmptiesIt) {
  std::string typed;
  for (int i = 0; i < MAX_QUEUED_CHARS + 6; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    typed += c;
    SendMessageA(g_MainWindow, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 0);
  }
  SendMessageA(g_MainWindow, WM_CHAR, 0, 0);
  EXPECT_EQ(PopQueuedChar(), 'a');
  EXPECT_EQ(PopAll(), typed.substr(1, MAX_QUEUED_CHARS - 1));
  // After a pop there is room again, at the end.
  SendMessageA(g_MainWindow, WM_CHAR, 'x', 0);
  SendMessageA(g_MainWindow, WM_CHAR, 0xE9, 0);
  EXPECT_EQ(PopQueuedChar(), 'x');
  EXPECT_EQ(PopQueuedChar(), 0xE9) << "characters above 127 come back positive";
  SendMessageA(g_MainWindow, WM_CHAR, 'y', 0);
  ClearQueuedChars();
  EXPECT_EQ(PopQueuedChar(), 0);
}

}  // namespace
