// The demo game played in a real window, as a newcomer does: Orvale on an
// Xvfb of the test's own, on the real clock, with keys sent to its window by
// xdotool and held as long as a player holds them. The saved ini must then
// hold the checkpoints passed, the screenshot must show the second scene, and
// the disk audio driver must have received sound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "SoundCapture.h"
#include "TestDir.h"
#include "Xvfb.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000))); }

class CDemoGameXTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    if (!OnPath("xdotool") || !OnPath("Xvfb")) GTEST_SKIP() << "xdotool or Xvfb is not installed";
    fs::copy(ORVALE_GAME_DIR, m_WorkDir, fs::copy_options::recursive);
    // A window of 352 x 240: the page at scale 1 at (16, 20).
    WriteFile("Orvale.Ini", "[Display]\nWidth = 352\nHeight = 240\nWindow = 1\nBits = 32\n");
    ASSERT_TRUE(m_X.Start()) << "Xvfb did not start";
    m_Display = "DISPLAY=" + m_X.Display();
  }

  void TearDown() override {
    if (m_Game > 0) Wait(m_Game, 0);
    m_X.Stop();
    CTestDir::TearDown();
  }

  // xdotool on the test's display; true when it ran well.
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
      Sleep(0.2);
    }
    return "";
  }

  void Hold(const std::string& window, const std::string& key, double seconds) {
    EXPECT_TRUE(Xdo({"keydown", "--window", window, key}));
    Sleep(seconds);
    EXPECT_TRUE(Xdo({"keyup", "--window", window, key}));
  }

  std::string IniValue(const std::string& key) const {
    const std::string text = ReadFile("Orvale.Ini");
    const size_t at = text.find("\n" + key);
    if (at == std::string::npos) return "";
    const size_t eq = text.find('=', at);
    const size_t end = text.find('\n', eq);
    std::string value = text.substr(eq + 1, end - eq - 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r") + 1);
    return value;
  }

  CXvfb m_X;
  pid_t m_Game = 0;
  std::string m_Display;
};

TEST_F(CDemoGameXTest, ANewcomerPlaysFromTheTitleIntoTheRidge) {
  m_Game = Spawn({k_Orvale}, m_WorkDir + "/game.log",
                 {m_Display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=audio.raw",
                  "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_GT(m_Game, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile("game.log");
  Xdo({"windowfocus", "--sync", window});
  // The start-up holds the loading screen for at least two seconds after its
  // report line; the title runs after that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadFile("System.Log").find("Total Init Time") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    Sleep(0.1);
  Sleep(3.0);
  // Space leaves the title; Right, held for eight seconds, walks through the
  // meadow (about five) and on into the ridge.
  Hold(window, "space", 0.3);
  Sleep(1.5);
  Hold(window, "Right", 8.0);
  Hold(window, "F11", 0.2);
  Sleep(0.5);
  // Alt+F4 ends the game and saves the settings.
  EXPECT_TRUE(Xdo({"keydown", "--window", window, "alt", "F4"}));
  Sleep(0.5);
  Xdo({"keyup", "--window", window, "alt", "F4"});
  EXPECT_EQ(Wait(m_Game, 30), 0) << ReadFile("game.log");
  m_Game = 0;

  // The meadow's three checkpoints and the ridge's first, with 0 and 1.
  const long mask = std::strtol(IniValue("SaveSlotA").c_str(), nullptr, 10);
  EXPECT_EQ(mask & 63, 63) << ReadFile("Orvale.Ini");
  const std::string shot = ReadFile("OV_000.Bmp");
  ASSERT_GT(shot.size(), 54u);
  // The ridge's night sky at page (5, 5), the window's (21, 25).
  const size_t stride = (352 * 3 + 3) & ~3;
  const size_t at = 54 + (240 - 1 - 25) * stride + 21 * 3;
  ASSERT_LT(at + 2, shot.size());
  const std::uint32_t sky = static_cast<unsigned char>(shot[at + 2]) << 16 |
                            static_cast<unsigned char>(shot[at + 1]) << 8 | static_cast<unsigned char>(shot[at]);
  EXPECT_EQ(sky, 0x101030u) << ReadFile("Orvale.Ini");
  // Sound reached the output at its levels. The title's music comes first: its
  // first half second is the music file's, 2.71 dB down (the default
  // MusicVolume 0.8 plays at -271 hundredths of a decibel). Right is held for
  // eight seconds up to about a second before the end: the last four seconds
  // heard hold the steps (sound 4 at machine volume 40 of 63: -5.51 dB) or
  // louder effects.
  const std::vector<float> heard = HeardPart(DecodeCapture(ReadFile("audio.raw")));
  SWave music, steps;
  ASSERT_TRUE(DecodeWave(ReadFile("Music/Ov/intro2004.wav"), &music));
  ASSERT_TRUE(DecodeWave(ReadFile("dlx/file004.wav"), &steps));
  const size_t second = static_cast<size_t>(CAPTURE_RATE) * CAPTURE_CHANNELS;
  ASSERT_GE(heard.size(), 6 * second) << "less than six seconds heard";
  ASSERT_GE(music.m_Samples.size(), static_cast<size_t>(music.m_Rate / 2));
  EXPECT_NEAR(Decibels(Rms(heard.data(), second / 2)),
              Decibels(Rms(music.m_Samples.data(), static_cast<size_t>(music.m_Rate / 2))) - 2.71, 1.0);
  EXPECT_GT(Decibels(Peak(heard.data() + heard.size() - 4 * second, 4 * second)),
            Decibels(Peak(steps.m_Samples)) - 5.51 - 3.0);
}

}  // namespace
