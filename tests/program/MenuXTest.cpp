// The bundled menus tried in a real window, as a new user does: Orvale on an
// Xvfb of the test's own, on the real clock, with keys and clicks sent to its
// window by xdotool. The options change what they say, the game starts from
// the title menu and is played into the meadow, the menu over the game ends
// the program; the saved ini must hold what was chosen and reached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "GameWindowTest.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";

// A 640 x 480 window: the menus' space one to one, so a click lands where
// the script placed the item.
const char* const k_Ini =
    "[Display]\nWidth = 640\nHeight = 480\nWindow = 1\nBits = 32\n[Path]\nShader01 = Scripts\\Engine.Shader\n";

class CMenuXTest : public CGameWindowTest {
 protected:
  CMenuXTest() : CGameWindowTest(k_Ini) {}

  void Press(const std::string& key, int times = 1) { CGameWindowTest::Press(m_Window, key, times); }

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
    return IniValue("Orvale.Ini", section, key);
  }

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
