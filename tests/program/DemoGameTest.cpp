// The bundled demo game as a newcomer plays it: the real Orvale in a copy of
// the built game folder, headless, on the fixed-step clock, with scripted keys
// (Space, the arrows, F11 for screenshots). What it leaves behind is checked:
// the screenshots against golden pictures, the saved progress in the ini, and
// the sound captured by the disk audio driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Pictures.h"
#include "SoundCapture.h"
#include "TestDir.h"
#include "BmpPixel.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";
const char* const k_Golden = ORVALE_SOURCE_DIR "/tests/program/golden";
const char* const k_ShotFolder = ORVALE_BINARY_DIR "/test-output";

// The player's own choice of a 352 x 240 window: the 320 x 200 page then sits
// at scale 1 at (16, 20), and the screenshots stay small.
const char* const k_Window = "[Display]\nWidth = 352\nHeight = 240\nWindow = 1\nBits = 32\n";
const int k_Left = 16, k_Top = 20;

class CDemoGameTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    fs::copy(ORVALE_GAME_DIR, m_WorkDir, fs::copy_options::recursive);
  }

  // Runs the game at once (a command line without "-Menu" leaves the menus
  // out) with the main ini given; returns the exit code.
  int Run(const std::string& ini, const std::string& script, int maxTurns) {
    WriteFile("Orvale.Ini", std::string(k_Window) + ini);
    WriteFile("keys.txt", script);
    return RunToEnd(
        {k_Orvale, "-Ini", "Orvale.Ini"},
        {"ORVALE_FIXED_STEP_MS=33", "ORVALE_INPUT_SCRIPT=keys.txt", "ORVALE_MAX_TURNS=" + std::to_string(maxTurns),
         "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=audio.raw"},
        180);
  }

  std::string IniValue(const std::string& key) const { return CTestDir::IniValue("Orvale.Ini", key); }

  // The colour 0xRRGGBB of a page pixel in a screenshot of the window.
  static std::uint32_t PagePixel(const std::string& bmp, int x, int y) { return BmpPixel(bmp, x + k_Left, y + k_Top); }

  // Compares a screenshot with its golden picture; a differing or missing
  // golden leaves the shot in the build's test-output folder for a look.
  void ExpectGolden(const std::string& shotName, const std::string& goldenName) const {
    const std::string shot = ReadFile(shotName);
    ASSERT_FALSE(shot.empty()) << shotName << " was not written";
    const std::string golden = ReadFile(std::string(k_Golden) + "/" + goldenName);
    if (shot != golden) {
      fs::create_directories(k_ShotFolder);
      fs::copy_file(shotName, std::string(k_ShotFolder) + "/" + goldenName, fs::copy_options::overwrite_existing);
    }
    EXPECT_FALSE(golden.empty()) << "no golden " << goldenName;
    EXPECT_TRUE(shot == golden) << "the picture differs from tests/program/golden/" << goldenName << "; the shot is in "
                                << k_ShotFolder;
  }

  // What the disk audio driver captured, as samples of -1 .. 1.
  std::vector<float> Captured() const { return DecodeCapture(ReadFile("audio.raw")); }

  SWave Wave(const std::string& path) const {
    SWave wave;
    EXPECT_TRUE(DecodeWave(ReadFile(path), &wave)) << path;
    return wave;
  }
};

// Palette colours of the parts: the meadow's day sky, the ridge's night, the
// title's sky, the hero's shirt.
const std::uint32_t k_MeadowSky = 0x70B0E0, k_RidgeSky = 0x101030, k_TitleSky = 0x000050, k_Shirt = 0xD03030;

TEST_F(CDemoGameTest, TitleAndMeadowMatchTheirGoldenScreenshots) {
  // The title once the name is in place; Space; the meadow with the hero
  // walking right from its first post.
  ASSERT_EQ(Run("",
                "92 down F11\n93 up F11\n110 down Space\n112 up Space\n"
                "190 down Right\n230 down F11\n231 up F11\n",
                240),
            0);
  ExpectGolden("OV_000.Bmp", "demo_title.Bmp");
  ExpectGolden("OV_001.Bmp", "demo_meadow.Bmp");
}

TEST_F(CDemoGameTest, TheTitleSpeaksThePlayersLanguageWithEnglishBehindIt) {
  const std::string shot = "92 down F11\n93 up F11\n";
  const std::string warning = "Warning: can't find language file 'Menu\\lang_German.txt' !!";
  // French from the game folder's language file.
  ASSERT_EQ(Run("[Game]\nLanguage = French\n", shot, 100), 0);
  ExpectGolden("OV_000.Bmp", "demo_title_French.Bmp");
  std::string log = ReadFile("System.Log");
  EXPECT_EQ(log.find("Warning: can't find language file"), std::string::npos) << log;
  EXPECT_EQ(log.find("Warning: unknown TextCode"), std::string::npos) << log;
  // A language without a file: the warning, then English.
  fs::remove("OV_000.Bmp");
  ASSERT_EQ(Run("[Game]\nLanguage = German\n", shot, 100), 0);
  ExpectGolden("OV_000.Bmp", "demo_title.Bmp");
  log = ReadFile("System.Log");
  EXPECT_NE(log.find(warning), std::string::npos) << log;
  // A text the French file lacks shows in English.
  std::string french = ReadFile("Menu/lang_French.txt");
  const size_t title = french.find("\n000 ");
  ASSERT_NE(title, std::string::npos);
  french.erase(title + 1, french.find('\n', title + 1) - title);
  WriteFile("Menu/lang_French.txt", french);
  fs::remove("OV_000.Bmp");
  ASSERT_EQ(Run("[Game]\nLanguage = French\n", shot, 100), 0);
  ExpectGolden("OV_000.Bmp", "demo_title_French_English_subtitle.Bmp");
}

TEST_F(CDemoGameTest, PlayingThroughTheMeadowSavesItsCheckpointsAndReachesTheRidge) {
  // Space leaves the title; Right held walks past both posts to the right edge.
  ASSERT_EQ(Run("", "40 down Space\n42 up Space\n80 down Right\n270 up Right\n320 down F11\n321 up F11\n", 330), 0);
  EXPECT_EQ(PagePixel(ReadFile("OV_000.Bmp"), 5, 5), k_RidgeSky);
  // Checkpoints 2, 3, 4 (the meadow at 10, 12, 14) and 5 (the ridge at 20),
  // with 0 and 1 always open; the last reached is 5.
  EXPECT_EQ(IniValue("SaveSlotA"), "63");
  EXPECT_EQ(IniValue("SaveSlotB"), "0");
  EXPECT_EQ(IniValue("GameSlot"), "6");
}

// A switch to another screen mode while the game is paused: the display
// device is lost and the game resets it. The paused picture comes back as it
// was, pixel for pixel; then play goes on: Right held as long in all as in
// the walk through the meadow reaches the ridge, and its checkpoints are saved.
TEST_F(CDemoGameTest, ADeviceLostWhilePausedComesBackAndPlayGoesOn) {
  ASSERT_EQ(Run("",
                "40 down Space\n42 up Space\n80 down Right\n120 up Right\n"
                "130 down F12\n131 up F12\n140 down F11\n141 up F11\n150 lose-device\n"
                "180 down F11\n181 up F11\n190 down F12\n191 up F12\n"
                "200 down Right\n350 up Right\n390 down F11\n391 up F11\n",
                400),
            0);
  const std::string before = ReadFile("OV_000.Bmp"), after = ReadFile("OV_001.Bmp");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(PagePixel(before, 5, 5), k_MeadowSky);
  EXPECT_TRUE(before == after) << "the picture after the reset differs from the one before";
  const std::string log = ReadFile("System.Log");
  EXPECT_NE(log.find("Mode Reset to (352,240)"), std::string::npos) << "the device was not reset:\n" << log;
  EXPECT_EQ(PagePixel(ReadFile("OV_002.Bmp"), 5, 5), k_RidgeSky);
  EXPECT_EQ(IniValue("SaveSlotA"), "63");
  EXPECT_EQ(IniValue("GameSlot"), "6");
}

// The script's drag of the window's frame to 800 x 480 while paused: with
// AllowResize 1 the back buffer takes the new size at the drag's end, and F11
// saves the page at twice its size, centred; with AllowResize 0 the back
// buffer, and so the shot, stays as it was.
TEST_F(CDemoGameTest, ADraggedFrameResizesTheBackBufferWhenAllowed) {
  for (int allowResize : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "AllowResize " << allowResize);
    fs::remove("OV_000.Bmp");
    fs::remove("OV_001.Bmp");
    ASSERT_EQ(Run("AllowResize = " + std::to_string(allowResize) + "\n",  // into the window's [Display]
                  "40 down Space\n42 up Space\n80 down Right\n120 up Right\n130 down F12\n131 up F12\n"
                  "140 down F11\n141 up F11\n150 resize 800 480\n180 down F11\n181 up F11\n",
                  190),
              0);
    const SPicture before = PictureFromBmp(ReadFile("OV_000.Bmp"));
    const SPicture page = Crop(before, k_Left, k_Top, 320, 200);
    ASSERT_FALSE(page.Empty());
    EXPECT_EQ(PictureDifference(before, ScaledAndCentred(page, 1, 352, 240)), "");
    const SPicture after = PictureFromBmp(ReadFile("OV_001.Bmp"));
    EXPECT_EQ(PictureDifference(after, allowResize ? ScaledAndCentred(page, 2, 800, 480) : before), "");
  }
}

TEST_F(CDemoGameTest, TheTitleGivesWayToTheMeadowByItself) {
  ASSERT_EQ(Run("", "300 down F11\n301 up F11\n470 down F11\n471 up F11\n", 480), 0);
  EXPECT_EQ(PagePixel(ReadFile("OV_000.Bmp"), 5, 5), k_TitleSky);
  EXPECT_EQ(PagePixel(ReadFile("OV_001.Bmp"), 5, 5), k_MeadowSky);
  EXPECT_EQ(IniValue("GameSlot"), "3") << "the meadow's first checkpoint";
}

TEST_F(CDemoGameTest, StartsAtTheCheckpointTheIniNames) {
  struct SCase {
    const char* m_Part;
    const char* m_SubPart;
    int m_HeroX;
    const char* m_GameSlot;
    std::uint32_t m_Sky;
  };
  const SCase cases[] = {
      {"16002", "12", 100, "4", k_MeadowSky},
      {"16002", "14", 210, "5", k_MeadowSky},
      {"16003", "24", 100, "7", k_RidgeSky},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.m_Part) + "/" + c.m_SubPart);
    fs::remove("OV_000.Bmp");
    ASSERT_EQ(Run(std::string("[Game]\nStartPart = ") + c.m_Part + "\nStartSubPart = " + c.m_SubPart + "\n",
                  "40 down F11\n41 up F11\n", 45),
              0);
    const std::string shot = ReadFile("OV_000.Bmp");
    EXPECT_EQ(PagePixel(shot, 5, 5), c.m_Sky);
    // The shirt spans 8 pixels around the hero's x, 8 to 16 above the feet.
    EXPECT_EQ(PagePixel(shot, c.m_HeroX - 3, 160), k_Shirt);
    EXPECT_NE(PagePixel(shot, c.m_HeroX - 30, 160), k_Shirt);
    EXPECT_EQ(IniValue("GameSlot"), c.m_GameSlot);
  }
}

// Levels the game sets, as the settings make them: the default MusicVolume 0.8
// plays music at -271 hundredths of a decibel; the steps (sound 4 at machine
// volume 40 of 63, full effects volume) play at -551.
const double k_MusicDb = -2.71, k_StepsDb = -5.51;

// Sets an environment variable for a scope; the game runs inherit it.
class CScopedEnv {
 public:
  CScopedEnv(const char* name, const char* value) : m_Name(name) {
    if (const char* old = std::getenv(name)) {
      m_Old = old;
      m_Had = true;
    }
    setenv(name, value, 1);
  }
  ~CScopedEnv() {
    if (m_Had) setenv(m_Name, m_Old.c_str(), 1);
    else unsetenv(m_Name);
  }

 private:
  const char* m_Name;
  std::string m_Old;
  bool m_Had = false;
};

TEST_F(CDemoGameTest, MusicAndEffectsReachTheSoundOutput) {
  // On the fixed-step clock the game runs far faster than the disk driver's
  // real-time pace (a device period every 21 ms) and would end within a period
  // or two; a period every millisecond gives a capture of some length.
  CScopedEnv fastCapture("SDL_DISKAUDIODELAY", "1");
  auto expectAllSoundsLoad = [&] {
    // Every family of the sound ini (in the first Pak) and every machine sound loads.
    const std::string log = ReadFile("System.Log");
    EXPECT_EQ(log.find("sounds were not loaded"), std::string::npos) << log;
    EXPECT_EQ(log.find("can't load sound"), std::string::npos) << log;
  };
  {
    SCOPED_TRACE("the title music alone (effects off)");
    fs::remove("audio.raw");
    ASSERT_EQ(Run("[Sound]\nSoundOn = 0\n", "", 400), 0);
    expectAllSoundsLoad();
    // The output is the music file from its start, at the music volume: its
    // level over the time heard is the file's over as long, 2.71 dB down.
    const std::vector<float> heard = HeardPart(Captured());
    const SWave music = Wave("Music/Ov/intro2004.wav");
    ASSERT_EQ(music.m_Channels, 1);
    ASSERT_GE(heard.size(), static_cast<size_t>(CAPTURE_RATE / 10 * CAPTURE_CHANNELS)) << "less than 0.1 s heard";
    const size_t played = std::min(music.m_Samples.size(),
                                   heard.size() / CAPTURE_CHANNELS * static_cast<size_t>(music.m_Rate) / CAPTURE_RATE);
    EXPECT_NEAR(Decibels(Rms(heard)), Decibels(Rms(music.m_Samples.data(), played)) + k_MusicDb, 1.0);
    EXPECT_LE(Peak(heard), 1.0);
  }
  {
    SCOPED_TRACE("the meadow's effects alone (music off): steps, jumps and landings");
    fs::remove("audio.raw");
    ASSERT_EQ(
        Run("[Sound]\nMusicOn = 0\n[Game]\nStartPart = 16002\n", "30 down Right\n40 down Space\n60 up Space\n", 150),
        0);
    expectAllSoundsLoad();
    // At this pace many effects sound at once; at the least the steps, the
    // quietest of them, are heard at their level.
    const SWave steps = Wave("dlx/file004.wav");
    EXPECT_GT(Decibels(Peak(Captured())), Decibels(Peak(steps.m_Samples)) + k_StepsDb - 3.0);
  }
  // With both off, nothing is heard.
  fs::remove("audio.raw");
  ASSERT_EQ(Run("[Sound]\nSoundOn = 0\nMusicOn = 0\n", "", 60), 0);
  EXPECT_EQ(Peak(Captured()), 0.0);
}

TEST_F(CDemoGameTest, WithoutMenusTheMenuInputOnTheTitleEndsTheMainLoopUnsaved) {
  // With the menus left out no menu ever opens: Escape and each player's Menu
  // input (player 1 Tab, player 2 the keypad's +) end the main loop, which
  // saves nothing; Enter, player 2's first button, does nothing on the title
  // and the game goes on to the window's close, which keeps the progress.
  struct SCase {
    const char* m_Key;
    bool m_Ends;
  };
  const SCase cases[] = {{"Escape", true}, {"Tab", true}, {"Keypad +", true}, {"Return", false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Key);
    fs::remove("OV_000.Bmp");
    fs::remove("System.Log");
    const std::string key = c.m_Key;
    EXPECT_EQ(Run("", "20 down " + key + "\n22 up " + key + "\n60 down F11\n61 up F11\n", 70),
              c.m_Ends ? (-666) & 0xFF : 0);
    const std::string log = ReadFile("System.Log");
    EXPECT_EQ(log.find("=====> Exit GameSys <=====") == std::string::npos, c.m_Ends) << log;
    EXPECT_EQ(log.find("=== Exit from Main! ===") != std::string::npos, c.m_Ends) << log;
    EXPECT_EQ(Exists("OV_000.Bmp"), !c.m_Ends) << "the shot after the key";
    // The title is checkpoint 1; 0 and 1 are always open.
    EXPECT_EQ(IniValue("SaveSlotA"), c.m_Ends ? "" : "3");
    EXPECT_EQ(IniValue("GameSlot"), c.m_Ends ? "" : "2");
  }
}

// The build places the shipped main ini with the script below; run again over
// a game folder that has one (saved by the game, or by the settings program in
// its own spelling), it keeps that file as it is.
TEST_F(CDemoGameTest, RebuildingKeepsTheMainIniOfTheGameFolder) {
  const std::string shipped = ReadFile(ORVALE_MAIN_INI_SOURCE);
  ASSERT_NE(shipped.find("Language = English"), std::string::npos);
  auto place = [&](const std::string& folder) {
    return Wait(Spawn({ORVALE_CMAKE_COMMAND, "-DSOURCE=" + std::string(ORVALE_MAIN_INI_SOURCE),
                       "-DTARGET=" + m_WorkDir + "/" + folder + "/Orvale.Ini", "-P", ORVALE_PLACE_IF_MISSING},
                      m_WorkDir + "/place.log"),
                60);
  };
  struct SCase {
    const char* m_Folder;
    const char* m_Name;  // the file the folder holds before, "" for none
    const char* m_Text;
  };
  const SCase cases[] = {
      {"fresh", "", ""},
      {"played", "Orvale.Ini", "[Game]\r\nSaveSlotA\t=\t63\r\nGameSlot\t=\t6\r\n"},
      {"configured", "Orvale.ini", "[Game]\r\nLanguage=French\r\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Folder);
    const std::string folder = c.m_Folder;
    fs::create_directories(m_WorkDir + "/" + folder);
    if (*c.m_Name) WriteFile(folder + "/" + c.m_Name, c.m_Text);
    for (int build = 0; build < 2; ++build) {
      ASSERT_EQ(place(folder), 0) << ReadFile("place.log");
      if (*c.m_Name) {
        EXPECT_EQ(ReadFile(folder + "/" + c.m_Name), c.m_Text);
        EXPECT_EQ(Exists(folder + "/Orvale.Ini"), std::string(c.m_Name) == "Orvale.Ini") << "a second main ini";
      } else {
        EXPECT_EQ(ReadFile(folder + "/Orvale.Ini"), shipped);
      }
    }
  }
  // The built game folder has one.
  EXPECT_TRUE(fs::exists(ORVALE_GAME_DIR "/Orvale.Ini") || fs::exists(ORVALE_GAME_DIR "/Orvale.ini"));
}

}  // namespace
