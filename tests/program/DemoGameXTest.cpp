// The demo game played in a real window, as a newcomer does: Orvale on an
// Xvfb of the test's own, on the real clock, with keys sent to its window by
// xdotool and held as long as a player holds them. The saved ini must then
// hold the checkpoints passed, the screenshot must show the second scene, and
// the disk audio driver must have received sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Pictures.h"
#include "SoundCapture.h"
#include "GameWindowTest.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";

// A window of 352 x 240: the page at scale 1 at (16, 20).
const char* const k_Ini = "[Display]\nWidth = 352\nHeight = 240\nWindow = 1\nBits = 32\n";

class CDemoGameXTest : public CGameWindowTest {
 protected:
  CDemoGameXTest() : CGameWindowTest(k_Ini) {}

  void Hold(const std::string& window, const std::string& key, double seconds) {
    EXPECT_TRUE(Xdo({"keydown", "--window", window, key}));
    Pause(seconds);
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

  // The screenshots in the work folder, oldest number first.
  std::vector<std::string> Shots() const {
    std::vector<std::string> shots;
    for (const auto& entry : fs::directory_iterator(m_WorkDir)) {
      const std::string file = entry.path().filename().string();
      if (file.size() == 10 && file.compare(0, 3, "OV_") == 0 && file.compare(6, 4, ".Bmp") == 0) shots.push_back(file);
    }
    std::sort(shots.begin(), shots.end());
    return shots;
  }

  // F11 while the game runs: the screenshot it saves, once whole (`name` is
  // the one expected). Shots an earlier press left go first, and the newest
  // file is read, so a press the game happened to see twice cannot shift
  // the names of the shots after it.
  SPicture Screenshot(const std::string& window, const std::string& name) {
    for (const std::string& old : Shots()) fs::remove(m_WorkDir + "/" + old);
    Hold(window, "F11", 0.2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<std::string> shots = Shots();
      const SPicture shot = shots.empty() ? SPicture() : PictureFromBmp(ReadFile(shots.back()));
      if (!shot.Empty()) return shot;
      Pause(0.1);
    }
    ADD_FAILURE() << name << " was not written";
    return SPicture();
  }

  // What the X server shows of the window.
  SPicture Shown(const std::string& window) {
    EXPECT_EQ(
        Wait(Spawn({"xwd", "-silent", "-id", window, "-out", m_WorkDir + "/window.xwd"}, "/dev/null", {m_Display}), 30),
        0);
    return PictureFromXwd(ReadFile("window.xwd"));
  }

  // Whether the window came to show the title: its sky at page (5, 5), the
  // window's (21, 25). The log cannot tell: it is written in blocks.
  bool WaitForTitle(const std::string& window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const SPicture shown = Shown(window);
      if (shown.m_Width == 352 && shown.m_Height == 240 && shown.At(21, 25) == 0x000050) return true;
      Pause(0.2);
    }
    ADD_FAILURE() << "the title did not show";
    return false;
  }

  // What the window shows once it shows `expected`, or after ten seconds:
  // the game redraws in its own time after a change of size.
  SPicture ShownWhenSettled(const std::string& window, const SPicture& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    SPicture shown = Shown(window);
    while (!(shown == expected) && std::chrono::steady_clock::now() < deadline) {
      Pause(0.2);
      shown = Shown(window);
    }
    return shown;
  }

  // A picture that differs from the one expected is left in the build's
  // test-output folder, beside what was expected, for a look.
  void ExpectPicture(const SPicture& shown, const SPicture& expected, const std::string& name) {
    const std::string difference = PictureDifference(shown, expected);
    if (difference.empty()) return;
    const std::string folder = ORVALE_BINARY_DIR "/test-output";
    fs::create_directories(folder);
    WriteFile(folder + "/" + name + ".Bmp", PictureAsBmp(shown));
    WriteFile(folder + "/" + name + "_expected.Bmp", PictureAsBmp(expected));
    ADD_FAILURE() << name << ": " << difference << " (both are in " << folder << ")";
  }
};

TEST_F(CDemoGameXTest, ANewcomerPlaysFromTheTitleIntoTheRidge) {
  m_Game = Spawn({k_Orvale, "-Ini", "Orvale.Ini"}, m_WorkDir + "/game.log",
                 {m_Display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=audio.raw",
                  "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_GT(m_Game, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile("game.log");
  Xdo({"windowfocus", "--sync", window});
  // The start-up holds the loading screen for at least two seconds; the
  // title runs after that.
  ASSERT_TRUE(WaitForTitle(window));
  Pause(1.0);
  // Space leaves the title; Right, held for eight seconds, walks through the
  // meadow (about five) and on into the ridge.
  Hold(window, "space", 0.3);
  Pause(1.5);
  Hold(window, "Right", 8.0);
  Hold(window, "F11", 0.2);
  Pause(0.5);
  // Alt+F4 ends the game and saves the settings.
  EXPECT_TRUE(Xdo({"keydown", "--window", window, "alt", "F4"}));
  Pause(0.5);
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

// The player drags the window larger and smaller while the game is paused
// (F12 holds the picture still). The window always shows the 320 x 200 page
// scaled by the largest whole factor that fits, centred, black around it:
// with AllowResize 1 the back buffer takes the window's size and the game
// draws the page into it, so F11 saves that same picture; with AllowResize 0
// the back buffer stays 352 x 240 (F11 saves it unchanged) and the window
// shows it scaled to fit. The sizes for AllowResize 0 are ones where that fit
// is a whole factor too: 704 x 480 and 800 x 480 take it twice.
TEST_F(CDemoGameXTest, AResizedWindowShowsThePageScaledAndCentred) {
  struct SSize {
    int m_Width, m_Height;
  };
  struct SCase {
    int m_AllowResize;
    std::vector<SSize> m_Sizes;
  };
  const SCase cases[] = {
      {1, {{800, 480}, {1000, 700}, {704, 480}, {352, 240}}},
      {0, {{800, 480}, {704, 480}, {352, 240}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "AllowResize " << c.m_AllowResize);
    for (const char* old : {"OV_000.Bmp", "OV_001.Bmp", "OV_002.Bmp", "OV_003.Bmp", "OV_004.Bmp", "System.Log"})
      fs::remove(m_WorkDir + "/" + old);
    WriteFile("Orvale.Ini", "[Display]\nWidth = 352\nHeight = 240\nWindow = 1\nBits = 32\nAllowResize = " +
                                std::to_string(c.m_AllowResize) + "\n");
    m_Game = Spawn({k_Orvale, "-Ini", "Orvale.Ini"}, m_WorkDir + "/game.log",
                   {m_Display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(m_Game, 0);
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << ReadFile("game.log");
    Xdo({"windowfocus", "--sync", window});
    // Moved to the screen's corner first, so the largest size stays on it.
    ASSERT_TRUE(Xdo({"windowmove", "--sync", window, "0", "0"}));
    ASSERT_TRUE(WaitForTitle(window));
    Pause(1.0);
    Hold(window, "F12", 0.2);
    Pause(0.5);

    // The page, at scale 1 at (16, 20) of the window it was made for.
    const SPicture first = Screenshot(window, "OV_000.Bmp");
    const SPicture page = Crop(first, 16, 20, 320, 200);
    ASSERT_FALSE(page.Empty()) << "the first shot is not 352 x 240";
    ExpectPicture(first, ScaledAndCentred(page, 1, 352, 240), "resize_first");
    int colours = 0;
    for (std::uint32_t pixel : page.m_Pixels) colours += pixel != page.m_Pixels[0];
    EXPECT_GT(colours, 1000) << "the page is nearly one colour";
    ExpectPicture(ShownWhenSettled(window, first), first, "resize_first_window");

    int shot = 1;
    for (const SSize& size : c.m_Sizes) {
      SCOPED_TRACE(testing::Message() << size.m_Width << " x " << size.m_Height);
      ASSERT_TRUE(Xdo({"windowsize", "--sync", window, std::to_string(size.m_Width), std::to_string(size.m_Height)}));
      const int factor = std::min(size.m_Width / 320, size.m_Height / 200);
      const SPicture expected = ScaledAndCentred(page, factor, size.m_Width, size.m_Height);
      const std::string name = "resize" + std::to_string(c.m_AllowResize) + "_" + std::to_string(size.m_Width) + "x" +
                               std::to_string(size.m_Height);
      ExpectPicture(ShownWhenSettled(window, expected), expected, name + "_window");
      const SPicture saved = Screenshot(window, "OV_00" + std::to_string(shot++) + ".Bmp");
      ExpectPicture(saved, c.m_AllowResize ? expected : first, name + "_F11");
    }
    Hold(window, "F12", 0.2);
    EXPECT_TRUE(Xdo({"keydown", "--window", window, "alt", "F4"}));
    Pause(0.5);
    Xdo({"keyup", "--window", window, "alt", "F4"});
    EXPECT_EQ(Wait(m_Game, 30), 0) << ReadFile("game.log");
    m_Game = 0;
    // Only a window that may resize resets the device to its size.
    const std::string log = ReadFile("System.Log");
    EXPECT_EQ(log.find("Mode Reset to (800,480)") != std::string::npos, c.m_AllowResize == 1) << log;
  }
}

}  // namespace
