// The game program as a player runs it: the real Orvale in a copy of a small
// game folder, headless, on the fixed-step clock, with scripted keys; the
// screenshots, the log and the saved ini are what it leaves behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BmpPixel.h"
#include "ChildProcess.h"
#include "TestDir.h"
#include "Xvfb.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";
const char* const k_Golden = ORVALE_SOURCE_DIR "/tests/program/golden";

// The defaults every run starts from: a 352 x 240 window, so the 320 x 200
// page sits at scale 1 with 16 columns and 20 rows of black around it.
const char* const k_Defaults =
    "[Display]\nWidth = 352\nHeight = 240\nWindow = 1\nBits = 32\n"
    "[3dEngine]\n1stTime = 0\nBackBufLockable = 1\n"
    "[Sound]\nSoundOn = 0\n"
    "[Game]\nStartPart = 16003\nStartSubPart = 24\n"
    "[Keys1]\nUp = Up\nDown = Down\nLeft = Left\nRight = Right\n";

// The address space of a bounded run: a few times what the game uses.
const rlim_t k_MemoryBound = rlim_t(4) << 30;

struct SRun {
  int m_ExitCode = -1000;  // the low 8 bits, as the system keeps them
  std::string m_Log;
};

class CGameProgramTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    fs::copy(ORVALE_PROGRAM_GAME, m_WorkDir, fs::copy_options::recursive);
    WriteFile("Scripts/GameSys.Ini", k_Defaults);
  }

  // A real window on the X server: real time, so the window stays long enough
  // to be looked at; the frame is read back from the server while it runs.
  SRun RunInWindow(int maxTurns, std::string* captured) {
    m_RealWindow = true;
    m_Capture = captured;
    return Run("", maxTurns);
  }

  SRun Run(const std::string& script, int maxTurns, const std::vector<std::string>& arguments = {}) {
    WriteFile("keys.txt", script);
    const pid_t pid = fork();
    if (pid == 0) {
      if (m_BoundMemory) {
        // A run that asks for far more memory than a game needs ends at once
        // instead of exhausting the machine.
#if ORVALE_SANITIZED
        const char* options = std::getenv("ASAN_OPTIONS");
        const std::string bounded = std::string(options ? options : "") + ":max_allocation_size_mb=1024";
        setenv("ASAN_OPTIONS", bounded.c_str(), 1);
#else
        const rlimit limit{k_MemoryBound, k_MemoryBound};
        setrlimit(RLIMIT_AS, &limit);
#endif
      }
      if (m_RealWindow) setenv("SDL_VIDEODRIVER", "x11", 1);
      else setenv("ORVALE_FIXED_STEP_MS", "33", 1);
      setenv("ORVALE_INPUT_SCRIPT", "keys.txt", 1);
      setenv("ORVALE_MAX_TURNS", std::to_string(maxTurns).c_str(), 1);
      for (const std::string& variable : m_Environment) putenv(const_cast<char*>(variable.c_str()));
      std::vector<char*> argv{const_cast<char*>(k_Orvale)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(k_Orvale, argv.data());
      _exit(127);
    }
    SRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      // The last good read before the window closes has the steady frame (the
      // first seconds are the start-up's minimum loading time).
      if (m_Capture && std::system("xwd -silent -name 'Orvale 1.1c' -out window.xwd 2>/dev/null") == 0) {
        *m_Capture = ReadFile("window.xwd");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the game did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) run.m_ExitCode = WEXITSTATUS(status);
    // The log is a text file in the system's own line ends.
    for (char c : ReadFile("System.Log"))
      if (c != '\r') run.m_Log += c;
    return run;
  }

  // The pixel rows of a 24-bit BMP, without its header.
  static std::string Pixels(const std::string& bmp) { return bmp.size() > 54 ? bmp.substr(54) : std::string(); }

  // The window's pixels as 24-bit BMP rows (bottom-up, padded), from an X
  // window dump of 32-bit pixels; empty when the dump is not of that kind.
  static std::string XwdAsBmpRows(const std::string& xwd) {
    auto word = [&](size_t i) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(xwd.data()) + i * 4;
      return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3];
    };
    if (xwd.size() < 100) return "";
    const unsigned headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7);
    const unsigned bitsPerPixel = word(11), bytesPerLine = word(12), colours = word(19);
    if (bitsPerPixel != 32) return "";
    const size_t pixels = headerSize + colours * 12;
    if (xwd.size() < pixels + size_t(bytesPerLine) * height) return "";
    const unsigned rowSize = (width * 3 + 3) & ~3u;
    std::string rows(size_t(rowSize) * height, '\0');
    for (unsigned y = 0; y < height; ++y) {
      for (unsigned x = 0; x < width; ++x) {
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(xwd.data()) + pixels + size_t(y) * bytesPerLine + x * 4;
        const unsigned v = byteOrder == 0 ? (p[0] | (p[1] << 8) | (p[2] << 16)) : ((p[1] << 16) | (p[2] << 8) | p[3]);
        char* out = &rows[size_t(height - 1 - y) * rowSize + x * 3];
        out[0] = char(v & 0xFF);
        out[1] = char((v >> 8) & 0xFF);
        out[2] = char((v >> 16) & 0xFF);
      }
    }
    return rows;
  }

  bool m_RealWindow = false;
  bool m_BoundMemory = false;
  std::string* m_Capture = nullptr;
  std::vector<std::string> m_Environment;  // "NAME=value" set for the runs on top
};

TEST_F(CGameProgramTest, StartsLogsItsStartUpInOrderAndSavesTheCheckpointOnClose) {
  const SRun run = Run("", 30);
  EXPECT_EQ(run.m_ExitCode, 0);
  const char* const banners[] = {
      "===> GameSys Init <=== (version: 1.0.95; date: Jan  4 2007; time: 13:56:57)",
      "onnected to Internet",  // "\tConnected to Internet :" or "\tNot Connected to Internet:"
      "\tDirectX version: ",
      "=====> Devices init <=====",
      "=====> 3D engine init <=====",
      "=====> Sound init <=====",
      "===> Orvale Init <=== (version: 1.1c; date: Jan  4 2007; time: 11:19:43)",
      "=====> Menu init <=====",
      "\t===> Total Init Time = ",
      "=====> Exit GameSys <=====",
  };
  size_t at = 0;
  for (const char* banner : banners) {
    const size_t found = run.m_Log.find(banner, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << banner << "\n" << run.m_Log;
    if (found != std::string::npos) at = found;
  }
  // Part 16003 at 24 is checkpoint 6: with 0 and 1 always open, the mask is 0x43.
  EXPECT_EQ(IniValue("Orvale.Ini", "SaveSlotA"), "67");
  EXPECT_EQ(IniValue("Orvale.Ini", "SaveSlotB"), "0");
  EXPECT_EQ(IniValue("Orvale.Ini", "GameSlot"), "7");
}

// The menu start-up logs its record sizes and what it loaded; the game folder
// has no menu file, so nothing is loaded and the game starts at once.
TEST_F(CGameProgramTest, TheMenuInitLogsWhatItLoaded) {
  const SRun run = Run("", 10);
  EXPECT_EQ(run.m_ExitCode, 0);
  const size_t init = run.m_Log.find("=====> Menu init <=====\n");
  ASSERT_NE(init, std::string::npos) << run.m_Log;
  const std::string menuInit = run.m_Log.substr(init);
  size_t at = 0;
  for (const char* line :
       {"\tsizeof => item: ", "\t0 Menus loaded in ", " ms; 0 Items; 0 Actions; 0 VarRT; 0 Cfg; 0 Param\n",
        "\t==> Memory needed for menu structures : 0 KB\n"}) {
    const size_t found = menuInit.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << menuInit;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(run.m_Log.find("NbIniCode"), std::string::npos) << "no menus, no string store report";

  // With a menu folder the menus load, and the exit reports the string store.
  WriteFile("Menu/Global.Def", "def $Speed 2\n");
  WriteFile("Menu/Main.menu", "item Title\n  text \"Hello\"\n");
  const SRun withMenus = Run("", 10);
  EXPECT_EQ(withMenus.m_ExitCode, 0) << withMenus.m_Log;
  EXPECT_NE(withMenus.m_Log.find("\t2 Menus loaded in "), std::string::npos) << withMenus.m_Log;
  EXPECT_NE(withMenus.m_Log.find("\tNbIniCode = "), std::string::npos) << withMenus.m_Log;
}

TEST_F(CGameProgramTest, InDevModeClosingTheWindowSavesNothing) {
  WriteFile("Orvale.Ini", "[3dEngine]\nDevMode = 1\n");
  const SRun run = Run("", 30);
  EXPECT_EQ(run.m_ExitCode, 0);
  EXPECT_EQ(run.m_Log.find("Exit GameSys"), std::string::npos);
  EXPECT_EQ(ReadFile("Orvale.Ini"), "[3dEngine]\nDevMode = 1\n");
}

// Alt+F4, and Escape while the menus are missing (in place of their Exit),
// end the game as closing the window does.
TEST_F(CGameProgramTest, AltF4ExitsAndSavesUnlessInDevModeAndEscapeWithoutAMenuEndsTheMainLoop) {
  // This game folder has no menu: Escape, which no menu takes, ends the main
  // loop without saving whatever the developer mode.
  struct {
    const char* m_Keys;
    int m_DevMode;
    bool m_Saved;
    bool m_MainLoopEnds;
  } const cases[] = {
      {"10 down Left Alt\n11 down F4\n", 0, true, false},
      {"10 down Left Alt\n11 down F4\n", 1, false, false},
      {"10 down Escape\n11 up Escape\n", 0, false, true},
      {"10 down Escape\n11 up Escape\n", 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.m_Keys) + "DevMode " + std::to_string(c.m_DevMode));
    const std::string ini = "[3dEngine]\nDevMode = " + std::to_string(c.m_DevMode) + "\n";
    WriteFile("Orvale.Ini", ini);
    const SRun run = Run(std::string(c.m_Keys) + "100 down F11\n", 300);
    EXPECT_EQ(run.m_ExitCode, c.m_MainLoopEnds ? (-666) & 0xFF : 0);
    EXPECT_EQ(run.m_Log.find("=== Exit from Main! ===") != std::string::npos, c.m_MainLoopEnds) << run.m_Log;
    EXPECT_EQ(run.m_Log.find("Exit GameSys") != std::string::npos, c.m_Saved) << run.m_Log;
    EXPECT_EQ(IniValue("Orvale.Ini", "GameSlot") == "7", c.m_Saved);
    EXPECT_FALSE(Exists("OV_000.Bmp")) << "ended by the keys, before the shot at turn 100";
  }
}

TEST_F(CGameProgramTest, AProfileWithItsOwnIniBecomesTheMainIni) {
  WriteFile("Orvale.Ini", "[Game]\nProfile = Alice\nProfileStartUp = 1\n");
  WriteFile("Profiles/Alice.ini", "[Game]\nStartSubPart = 0\n");
  const SRun run = Run("", 20);
  EXPECT_EQ(run.m_ExitCode, 0);
  EXPECT_EQ(IniValue("Profiles/Alice.ini", "GameSlot"), "6");
  EXPECT_EQ(IniValue("Profiles/Alice.ini", "Profile"), "Alice");
  EXPECT_EQ(IniValue("Orvale.Ini", "GameSlot"), "");
  EXPECT_EQ(IniValue("Orvale.Ini", "ProfileStartUp"), "1");
}

TEST_F(CGameProgramTest, AMissingProfileFallsBackToTheMainIni) {
  WriteFile("Orvale.Ini", "[Game]\nProfile = Bob\n");
  const SRun run = Run("", 20);
  EXPECT_EQ(run.m_ExitCode, 0);
  EXPECT_EQ(IniValue("Orvale.Ini", "Profile"), "Default");
  EXPECT_EQ(IniValue("Orvale.Ini", "GameSlot"), "7");
}

TEST_F(CGameProgramTest, TheFirstRunChoosesTheDisplayFromTheProcessorAndKeepsIt) {
  WriteFile("Orvale.Ini", "[3dEngine]\n1stTime = 1\n");
  const SRun run = Run("", 20);
  EXPECT_EQ(run.m_ExitCode, 0);
  // The fixed-step clock runs the time-stamp counter at 2 GHz: the third row,
  // raised to the fourth by the device's transform and lighting.
  EXPECT_NE(run.m_Log.find("Mode set to 1024x768"), std::string::npos) << run.m_Log;
  EXPECT_EQ(IniValue("Orvale.Ini", "1stTime"), "0");
  EXPECT_EQ(IniValue("Orvale.Ini", "Width"), "1024");
  EXPECT_EQ(IniValue("Orvale.Ini", "Height"), "768");
  EXPECT_EQ(IniValue("Orvale.Ini", "Bits"), "32");
}

TEST_F(CGameProgramTest, F11WritesTheScreenshotOfTheScaledCentredFrame) {
  const SRun run = Run("10 down F11\n11 up F11\n", 20);
  EXPECT_EQ(run.m_ExitCode, 0);
  ASSERT_TRUE(Exists("OV_000.Bmp")) << run.m_Log;
  const std::string shot = ReadFile("OV_000.Bmp");
  const std::string golden = ReadFile(std::string(k_Golden) + "/OV_start.Bmp");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(shot.substr(0, 54), golden.substr(0, 54)) << "header";
  EXPECT_TRUE(Pixels(shot) == Pixels(golden)) << "the picture differs from tests/program/golden/OV_start.Bmp";
  EXPECT_FALSE(Exists("OV_001.Bmp"));
}

TEST_F(CGameProgramTest, F12PausesAndResumesTheGame) {
  // Right held from turn 5; paused at 15; two shots while paused; resumed at
  // 30; one more shot after that.
  const SRun run =
      Run("5 down Right\n"
          "15 down F12\n16 up F12\n"
          "20 down F11\n21 up F11\n"
          "25 down F11\n26 up F11\n"
          "30 down F12\n31 up F12\n"
          "40 down F11\n41 up F11\n",
          45);
  EXPECT_EQ(run.m_ExitCode, 0);
  const std::string first = Pixels(ReadFile("OV_000.Bmp"));
  const std::string second = Pixels(ReadFile("OV_001.Bmp"));
  const std::string third = Pixels(ReadFile("OV_002.Bmp"));
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(third.empty());
  EXPECT_TRUE(first == second) << "the box moved while paused";
  EXPECT_FALSE(second == third) << "the box did not move after resuming";
}

// The left edge of the box (the page's colour 12) in a 24-bit shot, -1 when absent.
int BoxLeft(const std::string& bmp) {
  if (bmp.size() < 54) return -1;
  const int width = 352, rowSize = (width * 3 + 3) & ~3, height = 240;
  const int row = height - 1 - 120;  // a row through the box, bottom-up
  for (int x = 0; x < width; ++x) {
    const size_t at = 54 + size_t(row) * rowSize + size_t(x) * 3;
    if (at + 2 < bmp.size() && (unsigned char)bmp[at + 2] == 0xE0 && (unsigned char)bmp[at + 1] == 0x50) return x;
  }
  return -1;
}

TEST_F(CGameProgramTest, TheGameStandsStillWhileTheWindowIsInactive) {
  // Keys held when the window loses the focus count as let go: Right is
  // pressed again once it is back.
  const SRun run =
      Run("5 down Right\n"
          "9 down F11\n10 up F11\n"
          "12 focus out\n40 focus in\n"
          "41 up Right\n42 down Right\n"
          "43 down F11\n44 up F11\n"
          "60 down F11\n61 up F11\n",
          70);
  EXPECT_EQ(run.m_ExitCode, 0);
  const int before = BoxLeft(ReadFile("OV_000.Bmp"));
  const int after = BoxLeft(ReadFile("OV_001.Bmp"));
  const int later = BoxLeft(ReadFile("OV_002.Bmp"));
  ASSERT_GT(before, 0);
  ASSERT_GT(after, 0);
  EXPECT_LT(after - before, 20) << "the inactive turns were made up";
  EXPECT_GT(later - after, 20) << "the game did not go on after the window came back";
}

// A session recorded with ORVALE_RECORD_INPUT, played back as the input
// script, runs again turn for turn: the same screenshot, and the same
// recording again. The first session is scripted here; the next test plays
// one by hand.
TEST_F(CGameProgramTest, ARecordedSessionPlaysBackToTheSameScreenshot) {
  m_Environment = {"ORVALE_RECORD_INPUT=recorded.txt"};
  const SRun original =
      Run("5 down Right\n"
          "12 focus out\n20 focus in\n"
          "21 up Right\n22 down Right\n"
          "22 down Left Shift\n23 text Hi\n24 up Left Shift\n"
          "40 down F11\n41 up F11\n",
          50);
  EXPECT_EQ(original.m_ExitCode, 0);
  const std::string shot = ReadFile("OV_000.Bmp");
  ASSERT_GT(shot.size(), 54u) << original.m_Log;
  EXPECT_GT(BoxLeft(shot), 120) << "the box walked right from 106";
  const std::string recorded = ReadFile("recorded.txt");
  EXPECT_EQ(recorded,
            "# Recorded input: play it back with ORVALE_INPUT_SCRIPT\n"
            "5 down Right\n"
            "12 focus out\n"
            "20 focus in\n"
            "21 up Right\n"
            "22 down Right\n"
            "22 down Left Shift\n"
            "23 text Hi\n"
            "24 up Left Shift\n"
            "40 down F11\n"
            "41 up F11\n"
            "51 close\n");
  // The second run starts where the first did.
  fs::remove(m_WorkDir + "/OV_000.Bmp");
  fs::remove(m_WorkDir + "/Orvale.Ini");

  // The recording alone, with no turn limit: its own close ends the run.
  m_Environment = {"ORVALE_RECORD_INPUT=again.txt"};
  const SRun replay = Run(recorded, 0);
  EXPECT_EQ(replay.m_ExitCode, 0);
  EXPECT_TRUE(Pixels(ReadFile("OV_000.Bmp")) == Pixels(shot)) << "the replay shows another picture";
  EXPECT_FALSE(Exists("OV_001.Bmp"));
  EXPECT_EQ(ReadFile("again.txt"), recorded);
}

// Played by hand: real keys from xdotool reach the game's real window on an
// X server of the test's own. The recorded run keeps its fixed-step turns to
// real time, as a player needs; the recording then plays back headless, at
// full speed, to the same screenshot.
TEST_F(CGameProgramTest, ASessionPlayedByHandUnderXPlaysBackHeadless) {
  if (!OnPath("xdotool") || !OnPath("Xvfb")) GTEST_SKIP() << "xdotool or Xvfb is not installed";
  CXvfb x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  const std::string display = "DISPLAY=" + x.Display();
  auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return Wait(Spawn(args, m_WorkDir + "/xdotool.log", {display}), 30) == 0;
  };
  auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  const pid_t game = Spawn({k_Orvale}, m_WorkDir + "/game.log",
                           {display, "SDL_VIDEODRIVER=x11", "ORVALE_FIXED_STEP_MS=33", "ORVALE_RECORD_INPUT=hand.txt",
                            "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_GT(game, 0);
  std::string window;
  for (int tries = 0; tries < 300 && window.empty(); ++tries) {
    if (xdo({"search", "--onlyvisible", "--name", "^Orvale 1\\.1c$"})) {
      window = ReadFile("xdotool.log");
      window = window.substr(0, window.find('\n'));
    }
    if (window.empty()) pause(200);
  }
  if (window.empty()) {
    kill(game, SIGKILL);
    Wait(game, 30);
    FAIL() << "no window: " << ReadFile("game.log");
  }
  xdo({"windowfocus", "--sync", window});
  pause(3000);  // past the start-up's loading time (two seconds)
  auto hold = [&](const std::string& key, int ms) {
    EXPECT_TRUE(xdo({"keydown", "--window", window, key}));
    pause(ms);
    EXPECT_TRUE(xdo({"keyup", "--window", window, key}));
  };
  hold("Right", 1500);
  pause(300);
  hold("F11", 100);
  pause(300);
  // Escape ends the game at once (no menus yet); the replay must end alike.
  EXPECT_TRUE(xdo({"key", "--window", window, "Escape"}));
  const int exitCode = Wait(game, 60);
  EXPECT_TRUE(exitCode >= 0 && exitCode < 128) << exitCode << ": " << ReadFile("game.log");
  if (exitCode < 0) {
    kill(game, SIGKILL);
    Wait(game, 30);
  }
  const std::string shot = ReadFile("OV_000.Bmp");
  ASSERT_GT(shot.size(), 54u) << ReadFile("System.Log");
  EXPECT_GT(BoxLeft(shot), 120) << "the box walked right from 106";
  const std::string recorded = ReadFile("hand.txt");
  for (const char* want : {" down Right\n", " up Right\n", " down F11\n", " up F11\n", " down Escape\n"})
    EXPECT_NE(recorded.find(want), std::string::npos) << want << " in\n" << recorded;
  x.Stop();

  fs::remove(m_WorkDir + "/OV_000.Bmp");
  fs::remove(m_WorkDir + "/Orvale.Ini");
  const SRun replay = Run(recorded, 0);
  EXPECT_EQ(replay.m_ExitCode, exitCode);
  const std::string again = ReadFile("OV_000.Bmp");
  EXPECT_TRUE(Pixels(again) == Pixels(shot)) << "the replay shows another picture; the recording:\n" << recorded;
  EXPECT_FALSE(Exists("OV_001.Bmp"));
}

TEST_F(CGameProgramTest, EscapeWithoutMenusEndsTheMainLoopWithoutSaving) {
  // A command line without the option "Menu" leaves the menus out.
  const SRun run = Run("10 down Escape\n11 up Escape\n", 200, {"-Ini", "Orvale.Ini"});
  EXPECT_EQ(run.m_ExitCode, (-666) & 0xFF);
  EXPECT_NE(run.m_Log.find("\n\t=== Exit from Main! ===\n"), std::string::npos) << run.m_Log;
  EXPECT_EQ(run.m_Log.find("Exit GameSys"), std::string::npos);
  EXPECT_FALSE(Exists("Orvale.Ini"));
}

TEST_F(CGameProgramTest, APageLargerThanTheDisplayCanShowIsCutWithAWarning) {
  WriteFile("Orvale.Ini", "[Display]\nOV_W = 100000\nOV_H = 100000\n");
  m_BoundMemory = true;
  const SRun run = Run("10 down F11\n11 up F11\n", 20);
  EXPECT_EQ(run.m_ExitCode, 0) << run.m_Log;
  EXPECT_NE(run.m_Log.find("Warning: Display/OV_W 100000 is more than the display can show; "), std::string::npos)
      << run.m_Log;
  EXPECT_NE(run.m_Log.find("Warning: Display/OV_H 100000 is more than the display can show; "), std::string::npos)
      << run.m_Log;
  EXPECT_TRUE(Exists("OV_000.Bmp")) << "the game ran on";
  EXPECT_EQ(IniValue("Orvale.Ini", "OV_W"), "100000") << "the setting itself is kept";
}

TEST_F(CGameProgramTest, IniOptionNamesTheMainIniAndUnknownOptionsAreReported) {
  WriteFile("My Settings.Ini", "[Game]\nStartSubPart = 0\n");
  const SRun run = Run("", 20, {"-Ini", "My Settings.Ini", "-Bogus"});
  EXPECT_EQ(run.m_ExitCode, 0);
  EXPECT_NE(run.m_Log.find("Warning: unknown command line '-Bogus'\n"), std::string::npos) << run.m_Log;
  // 16003 at 0 is the part's first checkpoint, 5.
  EXPECT_EQ(IniValue("My Settings.Ini", "GameSlot"), "6");
  // The program's own ini receives the profile start-up flag only.
  EXPECT_EQ(IniValue("Orvale.Ini", "ProfileStartUp"), "0");
  EXPECT_EQ(IniValue("Orvale.Ini", "GameSlot"), "");
}

TEST_F(CGameProgramTest, AMovieCaptureSavesItsFramesAndEndsTheProgram) {
  WriteFile("Orvale.Ini", "[Game]\nMovieFps = 25\nMovieSeconds = 2\n");
  const SRun run = Run("", 500);
  EXPECT_EQ(run.m_ExitCode, 0);
  EXPECT_NE(run.m_Log.find("Exit: Movie finished\n"), std::string::npos) << run.m_Log;
  int frames = 0;
  for (int i = 0; i < 60; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Orvale_m%07d.Bmp", i);
    frames += Exists(name);
  }
  EXPECT_EQ(frames, 50);
  EXPECT_TRUE(Exists("Orvale_m0000049.Bmp"));
  EXPECT_EQ(ReadFile("Orvale.Ini"), "[Game]\nMovieFps = 25\nMovieSeconds = 2\n") << "ended without saving";
}

TEST_F(CGameProgramTest, TheRealWindowShowsTheFrame) {
  CXvfb x;
  if (!x.StartOrUseDisplay()) GTEST_SKIP() << "no X server";
  std::string window;
  const SRun run = RunInWindow(150, &window);
  EXPECT_EQ(run.m_ExitCode, 0);
  ASSERT_FALSE(window.empty()) << "no window named 'Orvale 1.1c' could be read";
  const std::string golden = ReadFile(std::string(k_Golden) + "/OV_start.Bmp");
  const std::string shown = XwdAsBmpRows(window);
  ASSERT_EQ(shown.size(), Pixels(golden).size()) << "the window is not 352 x 240";
  if (shown != Pixels(golden)) {
    WriteFile("window.Bmp", golden.substr(0, 54) + shown);
    ADD_FAILURE() << "the window differs from tests/program/golden/OV_start.Bmp: see " << m_WorkDir << "/window.Bmp";
  }
}

// A 16-bit full screen: the shot holds the colours the screen shows, each
// channel of 5 or 6 bits widened as the screen widens it (31 of 31 is 255,
// not 248). Full screen presents the 640 x 480 back buffer scaled into the
// largest 4:3 rectangle of the X screen; with no window manager to resize the
// window, what shows of it is its top left part.
TEST_F(CGameProgramTest, F11OnA16BitFullScreenSavesTheScreensColours) {
  CXvfb x;
  if (!x.StartOrUseDisplay()) GTEST_SKIP() << "no X server";
  WriteFile("Orvale.Ini", "[Display]\nWidth = 640\nHeight = 480\nWindow = 0\nBits = 16\n");
  std::string window;
  m_RealWindow = true;
  m_Capture = &window;
  const SRun run = Run("100 down F11\n101 up F11\n", 150);
  EXPECT_EQ(run.m_ExitCode, 0);
  EXPECT_NE(run.m_Log.find("Mode set to 640x480x16 "), std::string::npos) << run.m_Log;
  EXPECT_NE(run.m_Log.find("Fullscreen)"), std::string::npos) << run.m_Log;
  const std::string shot = ReadFile("OV_000.Bmp");
  ASSERT_EQ(shot.size(), 54u + 640 * 3 * 480) << run.m_Log;
  ASSERT_EQ(std::system("xwd -silent -root -out root.xwd 2>/dev/null"), 0);
  const std::string root = ReadFile("root.xwd");
  const std::string rows = XwdAsBmpRows(window);
  ASSERT_FALSE(rows.empty() || root.size() < 100) << "no picture of the screen could be read";
  auto word = [](const std::string& xwd, size_t i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(xwd.data()) + i * 4;
    return int((unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3]);
  };
  const int screenWidth = word(root, 4), screenHeight = word(root, 5);
  const int shownWidth = word(window, 4), shownHeight = word(window, 5), rowSize = (shownWidth * 3 + 3) & ~3;
  int w = screenWidth, h = screenWidth * 3 / 4;
  if (h > screenHeight) {
    h = screenHeight;
    w = screenHeight * 4 / 3;
  }
  const int left = (screenWidth - w) / 2, top = (screenHeight - h) / 2;
  auto shown = [&](int sx, int sy) {
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(rows.data()) + size_t(shownHeight - 1 - sy) * rowSize + size_t(sx) * 3;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
  };
  int compared = 0, differing = 0, coloured = 0;
  std::uint32_t firstSaved = 0, firstShown = 0;
  for (int sy = top; sy < std::min(top + h, shownHeight); ++sy)
    for (int sx = left; sx < std::min(left + w, shownWidth); ++sx) {
      const std::uint32_t saved = BmpPixel(shot, (sx - left) * 640 / w, (sy - top) * 480 / h);
      ++compared;
      coloured += saved != 0;
      if (saved != shown(sx, sy) && differing++ == 0) {
        firstSaved = saved;
        firstShown = shown(sx, sy);
      }
    }
  EXPECT_GT(compared, 10000);
  EXPECT_GT(coloured, 0) << "the shot is black";
  EXPECT_EQ(differing, 0) << std::hex << "e.g. saved 0x" << firstSaved << ", shown 0x" << firstShown;
}

}  // namespace
