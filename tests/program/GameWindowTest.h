// The base of the tests that play Orvale in a real window: an Xvfb of the
// test's own, a copy of the built game folder with the main ini given (none
// without one: such a test lays out game folders of its own), and xdotool to
// find the game's windows and act on them. Skipped where xdotool or Xvfb is
// not installed.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestDir.h"
#include "Xvfb.h"

class CGameWindowTest : public CTestDir {
 protected:
  explicit CGameWindowTest(const char* ini = nullptr) : m_Ini(ini) {}

  void SetUp() override {
    CTestDir::SetUp();
    if (!OnPath("xdotool") || !OnPath("Xvfb")) GTEST_SKIP() << "xdotool or Xvfb is not installed";
    if (m_Ini) {
      std::filesystem::copy(
          ORVALE_GAME_DIR, m_WorkDir,
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
      WriteFile("Orvale.Ini", m_Ini);
    }
    ASSERT_TRUE(m_X.Start()) << "Xvfb did not start";
    m_Display = "DISPLAY=" + m_X.Display();
  }

  void TearDown() override {
    if (m_Game > 0) Wait(m_Game, 0);
    m_X.Stop();
    CTestDir::TearDown();
  }

  static void Pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  }

  // xdotool on the test's display; true when it ran well.
  bool Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return Wait(Spawn(args, m_WorkDir + "/xdotool.log", {m_Display}), 30) == 0;
  }

  // The id of a visible game window not among known (a game started after
  // those), empty when none came within a minute.
  std::string FindWindow(const std::vector<std::string>& known = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Xdo({"search", "--onlyvisible", "--name", "^Orvale 1\\.1c$"})) {
        std::istringstream ids(ReadFile("xdotool.log"));
        for (std::string id; std::getline(ids, id);)
          if (!id.empty() && std::find(known.begin(), known.end(), id) == known.end()) return id;
      }
      Pause(0.2);
    }
    return "";
  }

  // A key pressed and let go in the window as a person does, then a moment
  // to look.
  void Press(const std::string& window, const std::string& key, int times = 1) {
    for (int i = 0; i < times; ++i) {
      EXPECT_TRUE(Xdo({"keydown", "--window", window, key}));
      Pause(0.1);
      EXPECT_TRUE(Xdo({"keyup", "--window", window, key}));
      Pause(0.4);
    }
  }

  CXvfb m_X;
  pid_t m_Game = 0;       // the game, when a test started it; ended at the tear-down
  std::string m_Display;  // "DISPLAY=" the server's, for Spawn

 private:
  const char* m_Ini;
};
