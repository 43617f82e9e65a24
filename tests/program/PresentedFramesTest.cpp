// The frames the real Orvale presents, headless on the bundled game folder:
// the loading screen as the first present (kept by ORVALE_PRESENT_DUMP) on
// every vertex path, the developer line of DevMode on its dark box, and a
// device lost and reset in the middle of a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Pictures.h"
#include "TestDir.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";
const char* const k_Golden = ORVALE_SOURCE_DIR "/tests/program/golden";
const char* const k_ShotFolder = ORVALE_BINARY_DIR "/test-output";

// The three ways the engine transforms: software (pretransformed packets),
// the device's fixed function, and generated vertex shaders.
struct SPath {
  const char* m_Name;
  const char* m_Display;
  const char* m_Engine;
};
const SPath k_Paths[] = {
    {"T&L 0", "", "T&L = 0\n"},
    {"T&L 1", "", "T&L = 1\n"},
    {"T&L 2", "NoHard = 1\n", "T&L = 2\n"},
};

class CPresentedFramesTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    fs::copy(ORVALE_GAME_DIR, m_WorkDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(m_WorkDir + "/dump");
  }

  // The main ini of a run: a window of width x height, the engine's shaders,
  // and the sections' extra lines.
  void WriteIni(int width, int height, const std::string& display, const std::string& engine,
                const std::string& more) const {
    WriteFile("Orvale.Ini", "[Display]\nWidth = " + std::to_string(width) + "\nHeight = " + std::to_string(height) +
                                "\nWindow = 1\nBits = 32\n" + display + "[3dEngine]\n1stTime = 0\n" + engine +
                                "[Game]\nLanguage = English\n[Path]\nShader01 = Scripts\\Engine.Shader\n" + more);
  }

  // Runs the game with the key script for maxTurns turns, every present kept
  // in dump/; the exit code.
  int Run(const std::string& script, int maxTurns) {
    WriteFile("keys.txt", script);
    for (const auto& frame : fs::directory_iterator(m_WorkDir + "/dump")) fs::remove(frame.path());
    fs::remove(m_WorkDir + "/OV_000.Bmp");
    return Wait(Spawn({k_Orvale, "-Ini", "Orvale.Ini"}, "/dev/null",
                      {"ORVALE_FIXED_STEP_MS=33", "ORVALE_INPUT_SCRIPT=keys.txt",
                       "ORVALE_MAX_TURNS=" + std::to_string(maxTurns), "ORVALE_PRESENT_DUMP=dump",
                       "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}),
                180);
  }

  std::string Log() const {
    std::string out;
    for (char c : ReadFile("System.Log"))
      if (c != '\r') out += c;
    return out;
  }

  // Compares a picture with its golden; a differing or missing golden leaves
  // the picture in the build's test-output folder for a look.
  void ExpectGolden(const SPicture& shown, const std::string& goldenName) const {
    ASSERT_FALSE(shown.Empty()) << "no picture for " << goldenName;
    const SPicture golden = PictureFromBmp(ReadFile(std::string(k_Golden) + "/" + goldenName));
    const std::string difference = PictureDifference(shown, golden);
    if (!difference.empty()) {
      fs::create_directories(k_ShotFolder);
      WriteFile(std::string(k_ShotFolder) + "/" + goldenName, PictureAsBmp(shown));
    }
    EXPECT_FALSE(golden.Empty()) << "no golden " << goldenName;
    EXPECT_EQ(difference, "") << "the picture differs from tests/program/golden/" << goldenName << "; it is in "
                              << k_ShotFolder;
  }
};

TEST_F(CPresentedFramesTest, TheFirstPresentIsTheLoadingScreenOnEveryPath) {
  // Menu/LoadJustH places "Loading..." at y 20: 20 from the left, 20 from the
  // right, or centred, over the Intro art on the whole screen (with the
  // publisher's logo), the same on every vertex path.
  const char* const k_Goldens[] = {"loading_left.Bmp", "loading_right.Bmp", "loading_centred.Bmp"};
  SPicture shown[3];
  for (int align = 0; align < 3; ++align) {
    for (const SPath& path : k_Paths) {
      SCOPED_TRACE(testing::Message() << "LoadJustH " << align << ", " << path.m_Name);
      WriteIni(320, 240, path.m_Display, path.m_Engine, "[Menu]\nLoadJustH = " + std::to_string(align) + "\n");
      ASSERT_EQ(Run("", 3), 0) << Log();
      const SPicture frame = PictureFromBmp(ReadFile("dump/frame00000.bmp"));
      if (&path == k_Paths) {
        shown[align] = frame;
        ExpectGolden(frame, k_Goldens[align]);
      } else {
        EXPECT_EQ(PictureDifference(frame, shown[align]), "") << "differs from " << k_Paths[0].m_Name;
      }
      const std::string log = Log();
      EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
      EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    }
  }
  // The text alone moves: at half scale its band is rows 10 to 22, and it
  // keeps 10 pixels from either side.
  ASSERT_FALSE(shown[0].Empty() || shown[1].Empty() || shown[2].Empty());
  for (int align = 1; align < 3; ++align) {
    SCOPED_TRACE(k_Goldens[align]);
    EXPECT_EQ(PictureDifference(Crop(shown[align], 0, 0, 320, 10), Crop(shown[0], 0, 0, 320, 10)), "");
    EXPECT_EQ(PictureDifference(Crop(shown[align], 0, 23, 320, 217), Crop(shown[0], 0, 23, 320, 217)), "");
    EXPECT_EQ(PictureDifference(Crop(shown[align], 0, 0, 10, 240), Crop(shown[0], 0, 0, 10, 240)), "");
    EXPECT_EQ(PictureDifference(Crop(shown[align], 310, 0, 10, 240), Crop(shown[0], 310, 0, 10, 240)), "");
    EXPECT_NE(PictureDifference(shown[align], shown[0]), "");
  }
}

TEST_F(CPresentedFramesTest, WithoutThePublishersLogoFileTheIntroShowsInItsPlace) {
  fs::remove(m_WorkDir + "/Menu/Art/PublisherLogo.jpg");
  WriteIni(320, 240, "", "", "");
  ASSERT_EQ(Run("", 3), 0) << Log();
  const SPicture frame = PictureFromBmp(ReadFile("dump/frame00000.bmp"));
  const SPicture golden = PictureFromBmp(ReadFile(std::string(k_Golden) + "/loading_left.Bmp"));
  ASSERT_FALSE(frame.Empty() || golden.Empty());
  // The logo's place, (455.8, 356) - (635, 475) of the 640 x 480 space, is
  // pixels 227 to 318 and 178 to 238 at half scale; the rest is as with it.
  const int x0 = 227, y0 = 178, x1 = 318, y1 = 238;
  EXPECT_NE(PictureDifference(Crop(frame, x0, y0, x1 - x0, y1 - y0), Crop(golden, x0, y0, x1 - x0, y1 - y0)), "");
  EXPECT_EQ(PictureDifference(Crop(frame, 0, 0, 320, y0), Crop(golden, 0, 0, 320, y0)), "");
  EXPECT_EQ(PictureDifference(Crop(frame, 0, 0, x0, 240), Crop(golden, 0, 0, x0, 240)), "");
  const std::string log = Log();
  EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
}

TEST_F(CPresentedFramesTest, DevModeShowsTheDeveloperLineOnItsDarkBox) {
  // On the title, once its name is in place, in a 640 x 400 window that the
  // page fills at twice its size: the line at the top left on its box, which
  // darkens the page; everything below the box is the picture a run without
  // DevMode shows.
  const std::string shot = "92 down F11\n93 up F11\n";
  WriteIni(640, 400, "", "", "");
  ASSERT_EQ(Run(shot, 100), 0) << Log();
  const SPicture plain = PictureFromBmp(ReadFile("OV_000.Bmp"));
  WriteIni(640, 400, "", "DevMode = 1\n", "");
  ASSERT_EQ(Run(shot, 100), 0) << Log();
  const SPicture developer = PictureFromBmp(ReadFile("OV_000.Bmp"));
  ASSERT_FALSE(plain.Empty());
  ASSERT_EQ(developer.m_Height, 400);
  // The line's cells are 8 of the 480 units high: the box covers the top 7 rows.
  const int box = 7, below = 400 - box;
  ExpectGolden(Crop(developer, 0, 0, 640, 16), "devmode_line.Bmp");
  EXPECT_EQ(PictureDifference(Crop(developer, 0, box, 640, below), Crop(plain, 0, box, 640, below)), "");
  EXPECT_NE(PictureDifference(Crop(developer, 0, 0, 640, box), Crop(plain, 0, 0, 640, box)), "");
  // The box lays black at alpha 0x7F over the page: where no glyph is, the
  // page's colours at half their strength, along the first 200 columns of the
  // line (its glyphs cover much of the rest); past the line's end the page is
  // as it was.
  int darkened = 0, total = 0;
  for (int y = 1; y < box - 1; ++y)
    for (int x = 0; x < 200; ++x, ++total) {
      const std::uint32_t p = plain.At(x, y), d = developer.At(x, y);
      bool half = true;
      for (int shift : {0, 8, 16}) {
        const int pc = static_cast<int>(p >> shift & 0xFF), dc = static_cast<int>(d >> shift & 0xFF);
        half = half && std::abs(dc - pc * 128 / 255) <= 2;
      }
      darkened += half;
    }
  EXPECT_GT(darkened, total * 2 / 5) << darkened << " of " << total << " pixels darkened";
  EXPECT_EQ(PictureDifference(Crop(developer, 600, 0, 40, box), Crop(plain, 600, 0, 40, box)), "");
}

TEST_F(CPresentedFramesTest, ALostDeviceIsResetAndTheFrameComesBackAsWithoutTheLoss) {
  // Paused at turn 30, so both runs show the same frame; the loss at turn 40
  // is reset and rendering goes on; the shot at turn 80.
  const std::string keys = "30 down F12\n31 up F12\n80 down F11\n81 up F11\n";
  for (const SPath& path : k_Paths) {
    SCOPED_TRACE(path.m_Name);
    WriteIni(352, 240, path.m_Display, path.m_Engine, "");
    ASSERT_EQ(Run(keys, 90), 0) << Log();
    const std::string without = ReadFile("OV_000.Bmp");
    ASSERT_FALSE(without.empty());
    ASSERT_EQ(Run(keys + "40 lose-device\n", 90), 0) << Log();
    const std::string log = Log();
    const size_t lost = log.find("\tInfo: DeviceLost\n");
    ASSERT_NE(lost, std::string::npos) << log;
    const size_t notReset = log.find("\tInfo: DeviceNotReset\n", lost);
    ASSERT_NE(notReset, std::string::npos) << log;
    EXPECT_NE(log.find("\tBack to rendering\n", notReset), std::string::npos) << log;
    EXPECT_TRUE(ReadFile("OV_000.Bmp") == without) << "the frame after the reset differs from a run without the loss";
    // The engine's shut-down reports its packets.
    EXPECT_NE(log.find("Info: MaxV:"), std::string::npos) << log;
  }
}

}  // namespace
