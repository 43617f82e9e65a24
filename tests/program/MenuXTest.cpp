// The bundled menus tried in a real window, as a new user does: Orvale on an
// Xvfb of the test's own, on the real clock, with keys and clicks sent to its
// window by xdotool. The options change what they say, the game starts from
// the title menu and is played into the meadow, the menu over the game ends
// the program; the saved ini must hold what was chosen and reached.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestDir.h"
#include "Xvfb.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000))); }

class CMenuXTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    if (!OnPath("xdotool") || !OnPath("Xvfb")) GTEST_SKIP() << "xdotool or Xvfb is not installed";
    fs::copy(ORVALE_GAME_DIR, m_WorkDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // A 640 x 480 window: the menus' space one to one, so a click lands where
    // the script placed the item.
    WriteFile(
        "Orvale.Ini",
        "[Display]\nWidth = 640\nHeight = 480\nWindow = 1\nBits = 32\n[Path]\nShader01 = Scripts\\Engine.Shader\n");
    ASSERT_TRUE(m_X.Start()) << "Xvfb did not start";
    m_Display = "DISPLAY=" + m_X.Display();
  }

  void TearDown() override {
    if (m_Game > 0) Wait(m_Game, 0);
    m_X.Stop();
    CTestDir::TearDown();
  }

  bool Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return Wait(Spawn(args, m_WorkDir + "/xdotool.log", {m_Display}), 30) == 0;
  }

  std::string FindWindow() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Xdo({"search", "--onlyvisible", "--name", "^Orvale 1\\.1c$"})) {
        std::string id = ReadFile("xdotool.log");
        id = id.substr(0, id.find('\n'));
        if (!id.empty()) return id;
      }
      Pause(0.2);
    }
    return "";
  }

  // A key pressed and let go as a person does, then a moment to look.
  void Press(const std::string& key, int times = 1) {
    for (int i = 0; i < times; ++i) {
      EXPECT_TRUE(Xdo({"keydown", "--window", m_Window, key}));
      Pause(0.1);
      EXPECT_TRUE(Xdo({"keyup", "--window", m_Window, key}));
      Pause(0.4);
    }
  }

  void Hold(const std::string& key, double seconds) {
    EXPECT_TRUE(Xdo({"keydown", "--window", m_Window, key}));
    Pause(seconds);
    EXPECT_TRUE(Xdo({"keyup", "--window", m_Window, key}));
    Pause(0.3);
  }

  void ClickAt(int x, int y) {
    EXPECT_TRUE(Xdo({"mousemove", "--window", m_Window, std::to_string(x), std::to_string(y)}));
    Pause(0.4);
    EXPECT_TRUE(Xdo({"click", "--window", m_Window, "1"}));
    Pause(0.4);
  }

  std::string Value(const std::string& section, const std::string& key) const {
    std::istringstream in(ReadFile("Orvale.Ini"));
    std::string line, current;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 2 && line.front() == '[') {
        current = line.substr(1, line.find(']') - 1);
        continue;
      }
      const size_t equals = line.find('=');
      if (equals == std::string::npos || current != section) continue;
      std::string name = line.substr(0, equals), text = line.substr(equals + 1);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
      if (name == key) return text;
    }
    return "";
  }

  CXvfb m_X;
  pid_t m_Game = 0;
  std::string m_Display;
  std::string m_Window;
};

TEST_F(CMenuXTest, OptionsAndTheGameWorkWithRealKeysAndClicks) {
  m_Game = Spawn({k_Orvale}, m_WorkDir + "/game.log",
                 {m_Display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_GT(m_Game, 0);
  m_Window = FindWindow();
  ASSERT_FALSE(m_Window.empty()) << ReadFile("game.log");
  Xdo({"windowfocus", "--sync", m_Window});
  Pause(4.0);  // the loading screen's two seconds, then the title menu
  // Options, Sound: the effects one step down by key, the music by a click
  // in the middle of its bar (from x 320, 160 long, at y 230).
  Press("Down", 3);
  Press("Return");
  Press("Down");
  Press("Return");
  Press("Left");
  ClickAt(400, 230);
  Press("Escape");
  Press("Escape");
  // New game: the title part, Space to the meadow, a walk to the right past
  // the first post; Escape opens the menu over the game; Quit, Yes.
  Press("Up", 3);
  Press("Return");
  Pause(1.0);
  Press("space");
  Pause(1.5);
  Hold("Right", 3.0);
  Press("Escape");
  Press("Down", 4);
  Press("Return");
  Press("Up");
  Press("Return");
  EXPECT_EQ(Wait(m_Game, 30), 0) << ReadFile("game.log");
  m_Game = 0;
  EXPECT_EQ(Value("Sound", "FxVolume"), "0.9");
  EXPECT_EQ(Value("Sound", "MusicVolume"), "0.5");
  // The meadow's first post is checkpoint 3 (Game/GameSlot 4 or more).
  EXPECT_GE(std::atoi(Value("Game", "GameSlot").c_str()), 3) << ReadFile("Orvale.Ini");
}

}  // namespace
