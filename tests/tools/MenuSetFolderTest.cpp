// The bundled menu set as the build leaves it in the game folder: its scripts
// and shader script in the first Pak as they are in data/, its glyph page
// with the selection arrows in cells 12 and 13, and the two menu themes on
// disk, made to loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ChildProcess.h"
#include "TestDir.h"

namespace {

const std::string k_GameDir = std::string(ORVALE_BINARY_DIR) + "/game-data/";

class MenuSetFolder : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    ASSERT_EQ(RunCommand(std::string(ORVALE_BINARY_DIR) + "/tools/pak extract " + k_GameDir + "Data/Pak01.Pak out"), 0);
  }
};

TEST_F(MenuSetFolder, TheFirstPakCarriesTheScriptsAsWritten) {
  for (const char* name :
       {"Global.Def", "Fonts.Def", "Main.Menu", "InGame.Menu", "Checkpoint.Menu", "Profile.Menu", "Options.Menu",
        "Video.Menu", "Sound.Menu", "Controls.Menu", "Language.Menu", "TextCfg.Menu", "Quit.Menu"}) {
    const std::string shipped = ReadFile(std::string("out/Menu/") + name);
    EXPECT_FALSE(shipped.empty()) << name;
    EXPECT_EQ(shipped, ReadFile(std::string(ORVALE_SOURCE_DIR "/data/Menu/") + name)) << name;
  }
  EXPECT_EQ(ReadFile("out/Scripts/Menu.Shader"), ReadFile(ORVALE_SOURCE_DIR "/data/Scripts/Menu.Shader"));
  for (const char* picture : {"MenuFont.Tga", "MenuBack.jpg", "MenuPanel.Tga", "CheckOn.Tga", "CheckOff.Tga",
                              "SlideBar.Tga", "SlideKnob.Tga"})
    EXPECT_FALSE(ReadFile(std::string("out/Menu/Art/") + picture).empty()) << picture;
}

// 16 x 16 cells of 32 pixels from character 0: cell 12 holds an arrow that
// points left (its ink widest at the right), cell 13 one that points right.
TEST_F(MenuSetFolder, TheGlyphPageHoldsTheSelectionArrows) {
  const std::string page = ReadFile("out/Menu/Art/MenuFont.Tga");
  ASSERT_EQ(page.size(), 18u + 512u * 512u * 4u);
  // The ink of a column of a cell.
  auto column = [&](int code, int x) {
    int ink = 0;
    const int x0 = (code % 16) * 32, y0 = (code / 16) * 32;
    for (int y = y0; y < y0 + 32; ++y)
      if (page[18 + (static_cast<size_t>(y) * 512 + x0 + x) * 4 + 3] != 0) ++ink;
    return ink;
  };
  auto extent = [&](int code, int* first, int* last) {
    *first = -1;
    *last = -1;
    for (int x = 0; x < 32; ++x)
      if (column(code, x) > 0) {
        if (*first < 0) *first = x;
        *last = x;
      }
  };
  int first, last;
  extent(12, &first, &last);
  ASSERT_GE(first, 0) << "cell 12 is empty";
  EXPECT_LT(column(12, first), column(12, last)) << "the arrow of cell 12 points left";
  extent(13, &first, &last);
  ASSERT_GE(first, 0) << "cell 13 is empty";
  EXPECT_GT(column(13, first), column(13, last)) << "the arrow of cell 13 points right";
  // The text around them is the font's.
  extent('A', &first, &last);
  EXPECT_GE(first, 0);
}

// Both themes are 16-bit mono WAVE files whose last sample runs into the
// first without a jump, so the music channel's loop does not click.
TEST_F(MenuSetFolder, TheThemesLoopWithoutAJump) {
  for (const char* name : {"Music/Menu/Theme.wav", "Music/Menu_Ingame/Theme.wav"}) {
    SCOPED_TRACE(name);
    const std::string wave = ReadFile(k_GameDir + name);
    ASSERT_GT(wave.size(), 44u + 22050u * 2u) << "at least a second";
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(wave.substr(8, 4), "WAVE");
    const size_t data = wave.find("data");
    ASSERT_NE(data, std::string::npos);
    const size_t start = data + 8;
    auto sample = [&](size_t at) {
      return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint8_t>(wave[at]) |
                                                        (static_cast<std::uint8_t>(wave[at + 1]) << 8)));
    };
    const size_t end = wave.size() - ((wave.size() - start) % 2) - 2;
    EXPECT_LT(std::abs(sample(end) - sample(start)), 2000) << "the loop's seam";
    int loudest = 0;
    for (size_t at = start; at + 1 < wave.size(); at += 2) loudest = std::max(loudest, std::abs(sample(at)));
    EXPECT_GT(loudest, 3000) << "something is heard";
  }
}

}  // namespace
