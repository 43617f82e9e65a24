// The bundled menus played as a new user would: the real Orvale in a copy of
// the built game folder, headless, on the fixed-step clock, with scripted keys,
// typing and mouse. Each screen the player goes through is kept with F11 and
// compared with its golden picture; what the session leaves (the saved ini,
// the profile files, the captured sound) is checked too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SoundCapture.h"
#include "ChildProcess.h"
#include "InputScript.h"
#include "TestDir.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";
const char* const k_Golden = ORVALE_SOURCE_DIR "/tests/program/golden/menus";
const char* const k_ShotFolder = ORVALE_BINARY_DIR "/test-output/menus";

// A 320 x 240 window keeps the shots small; the menus' 640 x 480 space is
// drawn into it at half size. Player 1's third button is on J, so that giving
// J to the second button swaps the two.
const char* const k_Ini =
    "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\nBits = 32\n"
    "[Keys1]\nUp = Up\nDown = Down\nLeft = Left\nRight = Right\nButton1 = Space\nButton2 = x\nButton3 = j\n"
    "Menu = Tab\n[Path]\nShader01 = Scripts\\Engine.Shader\n";

class CMenuPlaythroughTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    fs::copy(ORVALE_GAME_DIR, m_WorkDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    WriteFile("Orvale.Ini", k_Ini);
  }

  // Runs the game as the player starts it (no command line: the menus come
  // up) for at most maxTurns turns; the exit code.
  int Run(const CInputScript& script, int maxTurns, const std::string& keptAs) {
    WriteFile("keys.txt", script.Text());
    fs::create_directories(k_ShotFolder);
    fs::copy_file("keys.txt", std::string(k_ShotFolder) + "/" + keptAs, fs::copy_options::overwrite_existing);
    return RunToEnd(
        {k_Orvale},
        {"ORVALE_FIXED_STEP_MS=33", "ORVALE_INPUT_SCRIPT=keys.txt", "ORVALE_MAX_TURNS=" + std::to_string(maxTurns),
         "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=audio.raw"},
        240);
  }

  // Screenshot n (OV_00n.Bmp) against the golden picture of that name; a
  // difference leaves the shot in the build's test-output folder.
  void ExpectShot(int n, const std::string& name) const {
    char shotName[32];
    std::snprintf(shotName, sizeof shotName, "OV_%03d.Bmp", n);
    const std::string shot = ReadFile(shotName);
    ASSERT_FALSE(shot.empty()) << shotName << " (" << name << ") was not written";
    const std::string golden = ReadFile(std::string(k_Golden) + "/" + name + ".Bmp");
    if (shot != golden) {
      fs::create_directories(k_ShotFolder);
      fs::copy_file(shotName, std::string(k_ShotFolder) + "/" + name + ".Bmp", fs::copy_options::overwrite_existing);
    }
    EXPECT_FALSE(golden.empty()) << "no golden " << name;
    EXPECT_TRUE(shot == golden) << "the picture differs from tests/program/golden/menus/" << name
                                << ".Bmp; the shot is in " << k_ShotFolder;
  }

  // The log, also kept beside the shots for a look.
  std::string Log(const std::string& keptAs = "System.Log") const {
    fs::create_directories(k_ShotFolder);
    fs::copy_file("System.Log", std::string(k_ShotFolder) + "/" + keptAs, fs::copy_options::overwrite_existing);
    return ReadFile("System.Log");
  }
};

TEST_F(CMenuPlaythroughTest, ANewUserGoesThroughTheMenusPlaysAndQuits) {
  CInputScript s;
  // A menu opens on the item it was left on (first on its first opening);
  // the question to quit on No, the menu over the game on Resume.
  // The title menu; Escape asks to quit, No stays.
  s.Shot().Key("Escape").Shot().Key("Return");
  // Options (below New game, Checkpoints and Profiles; Continue is hidden
  // while no checkpoint was reached), then Video: a change shows Apply,
  // Back puts it back, as Video shows when it opens again.
  s.Key("Down", 3).Key("Return").Shot().Key("Return").Shot().Key("Right").Shot().Key("Escape");
  s.Key("Return").Shot().Key("Escape");
  // Sound: the effects slider one step down by key, the music slider by a
  // click in the middle of its bar (the bar's 160 units from x 320 in the
  // 640 x 480 space: its middle at 400, 230, half of it in the window).
  s.Key("Down").Key("Return").Key("Left").Click(200, 115).Shot().Key("Escape");
  // Controls: the second button takes J, which the third had: the two swap.
  s.Key("Down").Key("Return").Key("Down", 5).Key("Return").Wait(4).Key("J").Shot().Key("Escape");
  // Back on the title: the profiles. "Anna" typed makes Profiles\Anna.ini;
  // Right goes to Default and back to Anna; Delete asks, Yes deletes.
  s.Key("Escape").Key("Up").Key("Return").Key("Down").Edit("Anna").Shot();
  s.Key("Up").Key("Right").Shot().Key("Right").Key("Down", 2).Key("Return").Shot().Key("Up").Key("Return").Shot();
  s.Key("Escape");
  // A new game: the title part, Escape skips to the meadow; Escape there
  // opens the menu over the game; the game restarts at the last checkpoint.
  s.Key("Up", 2).Key("Return").Wait(30).Key("Escape").Wait(60).Key("Escape").Shot();
  s.Key("Down").Key("Return").Wait(30).Shot();
  // French, for the next start: from the menu over the game to the
  // options, still on Controls, and their language menu.
  s.Key("Escape").Key("Down", 2).Key("Return").Key("Down").Key("Return").Key("Right").Shot();
  s.Key("Escape").Key("Escape");
  // Quit from the menu over the game: Yes ends the program, saving.
  s.Key("Down", 4).Key("Return").Shot().Key("Up").Key("Return");
  const int code = Run(s, s.Turn() + 200, "first.txt");
  const std::string log = Log("first.Log");
  ASSERT_EQ(code, 0) << log;
  EXPECT_NE(log.find("=== Exit from Menu Action ==="), std::string::npos) << log;
  EXPECT_NE(log.find("=====> Exit GameSys <====="), std::string::npos);

  int n = 0;
  for (const char* name :
       {"main", "main_quit", "options", "video", "video_apply", "video_back", "sound", "controls", "profile_anna",
        "profile_default", "profile_delete", "profile_deleted", "ingame", "restarted", "language_french"})
    ExpectShot(n++, name);
  ExpectShot(n++, "quit");

  // The saved settings: the sound, the swapped keys, the language.
  EXPECT_EQ(IniValue("Orvale.Ini", "Sound", "FxVolume"), "0.9");
  EXPECT_EQ(IniValue("Orvale.Ini", "Sound", "MusicVolume"), "0.5");
  EXPECT_EQ(IniValue("Orvale.Ini", "Keys1", "Button2"), "j");
  EXPECT_EQ(IniValue("Orvale.Ini", "Keys1", "Button3"), "x");
  EXPECT_EQ(IniValue("Orvale.Ini", "Game", "Language"), "French");
  EXPECT_EQ(IniValue("Orvale.Ini", "Game", "Profile"), "Default");
  // Video's change was put back (the shot "video_back" shows it too).
  EXPECT_EQ(IniValue("Orvale.Ini", "Display", "Width"), "320");
  // Anna was made (the shot after the typing shows her) and deleted.
  EXPECT_FALSE(Exists("Profiles/Anna.ini"));
  // The menu music and sounds reached the disk audio driver.
  const std::vector<float> captured = DecodeCapture(ReadFile("audio.raw"));
  bool heard = false;
  for (float sample : captured) heard = heard || sample != 0.0f;
  EXPECT_TRUE(heard);

  // The next start speaks French. The checkpoints reached are there to
  // choose: two steps back is checkpoint 0, the closing part, started from
  // the menu; Escape there opens the menu over the game, whose Quit ends.
  CInputScript again;
  again.Shot().Key("Down", 2).Key("Return").Key("Left", 2).Shot().Key("Down").Key("Return").Wait(20).Shot();
  again.Key("Escape").Key("Down", 4).Key("Return").Shot().Key("Up").Key("Return");
  for (int i = 0; i < n; ++i) {
    char shotName[32];
    std::snprintf(shotName, sizeof shotName, "OV_%03d.Bmp", i);
    fs::remove(shotName);
  }
  fs::remove("audio.raw");
  const int againCode = Run(again, again.Turn() + 200, "second.txt");
  ASSERT_EQ(againCode, 0) << Log("second.Log");
  ExpectShot(0, "main_french");
  ExpectShot(1, "checkpoint_french");
  ExpectShot(2, "ending");
  ExpectShot(3, "quit_french");
  // A session of menus alone: the menu music and sounds reached the driver.
  heard = false;
  for (float sample : DecodeCapture(ReadFile("audio.raw"))) heard = heard || sample != 0.0f;
  EXPECT_TRUE(heard);
}

}  // namespace
