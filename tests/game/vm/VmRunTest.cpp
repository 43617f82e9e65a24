// The runner on the bundled demonstration part, as a data author uses it.
#include "TestDir.h"
#include "BmpPixel.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string k_VmRun = std::string(ORVALE_BINARY_DIR) + "/tools/vmrun";
const std::string k_GameDir = std::string(ORVALE_BINARY_DIR) + "/vmdemo-data";

class CVmRunTest : public CTestDir {
 protected:
  int Run(const std::string& arguments) {
    std::string command = "'" + k_VmRun + "' " + arguments + " > run.log 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The XRGB colour of a pixel of a 24-bit BMP written by the runner.
  static std::uint32_t Pixel(const std::string& bmp, int x, int y) { return BmpPixel(bmp, x, y); }
};

const std::uint32_t k_Sky = 0x001030, k_Dusk = 0x402050, k_Ship = 0xF0F080, k_Mark = 0xE05020;

TEST_F(CVmRunTest, ShipFollowsTheInputFile) {
  ASSERT_EQ(Run("--data '" + k_GameDir + "' --part 16001 --frames 30 --deluxe 0 --out still.bmp"), 0)
      << ReadFile("run.log");
  std::string still = ReadFile("still.bmp");
  ASSERT_EQ(still.size(), 54u + 320 * 3 * 200);
  // The ship (box 16 x 12 around (160, 150)) has its widest row at the bottom.
  EXPECT_EQ(Pixel(still, 160, 154), k_Ship);
  EXPECT_EQ(Pixel(still, 220, 154), k_Sky);

  // Right held from frame 0: two pixels a frame, 30 frames; the button from
  // frame 10 to 20 and again from 25 marks the ship with a doubled box.
  WriteFile("right.txt", "# frame action held\n0 1 1\n10 4 1\n20 4 0\n25 4 1\n");
  ASSERT_EQ(Run("--data '" + k_GameDir + "' --part 16001 --frames 30 --deluxe 0 --input right.txt --out moved.bmp"), 0);
  std::string moved = ReadFile("moved.bmp");
  EXPECT_NE(ReadFile("run.log").find("30 frames, 2 sounds played"), std::string::npos) << ReadFile("run.log");
  EXPECT_EQ(Pixel(moved, 160, 154), k_Sky);
  EXPECT_EQ(Pixel(moved, 220, 154), k_Ship);
  EXPECT_EQ(Pixel(moved, 209, 154), k_Mark);
}

TEST_F(CVmRunTest, CheckpointPresetsVariableZero) {
  ASSERT_EQ(Run("--data '" + k_GameDir + "' --part 16001 --checkpoint 1 --frames 2 --deluxe 0 --out dusk.bmp"), 0);
  EXPECT_EQ(Pixel(ReadFile("dusk.bmp"), 100, 100), k_Dusk);
}

TEST_F(CVmRunTest, EnhancedBackgroundShowsItsOwnColours) {
  ASSERT_EQ(Run("--data '" + k_GameDir + "' --part 16001 --frames 2 --out sky.bmp"), 0) << ReadFile("run.log");
  std::string sky = ReadFile("sky.bmp");
  // Row 5 of the sky's gradient is its colour 5 x 79 / 169 = 2 of the ramp
  // from 000820 to 402860: 0x010821.
  EXPECT_EQ(Pixel(sky, 5, 5), 0x010821u);
  EXPECT_EQ(Pixel(sky, 160, 154), k_Ship);
  EXPECT_EQ(ReadFile("run.log").find("Warning"), std::string::npos) << ReadFile("run.log");
}

TEST_F(CVmRunTest, LargerPageScalesThePicture) {
  ASSERT_EQ(Run("--data '" + k_GameDir + "' --part 16001 --frames 3 --size 640x480 --out big.bmp"), 0);
  std::string big = ReadFile("big.bmp");
  ASSERT_EQ(big.size(), 54u + 640 * 3 * 400);  // the page keeps 320:200
  EXPECT_EQ(Pixel(big, 320, 308), k_Ship);
}

TEST_F(CVmRunTest, MissingDataWarnsAndRunsOn) {
  ASSERT_EQ(Run("--data nowhere --part 16001 --frames 3 --out empty.bmp"), 0);
  EXPECT_NE(ReadFile("run.log").find("Warning: can't find file 'FILE024.DAT'"), std::string::npos);
  EXPECT_EQ(Pixel(ReadFile("empty.bmp"), 5, 5), 0u);
}

TEST_F(CVmRunTest, BadArgumentsPrintUsage) {
  const char* const cases[] = {
      "",
      "--data x --part 16001 --frames 3",
      "--data x --part 16001 --frames -1 --out a.bmp",
      "--data x --part 16001 --frames 3 --size 640 --out a.bmp",
      "--data x --part 16001 --frames 3 --out a.bmp --colour 5",
      "--data x --part 16001 --frames 3 --out a.bmp --input missing.txt",
  };
  for (const char* arguments : cases) {
    EXPECT_EQ(Run(arguments), 2) << arguments;
    EXPECT_FALSE(Exists("a.bmp")) << arguments;
  }
  WriteFile("bad.txt", "0 6 1\n");
  EXPECT_EQ(Run("--data x --part 16001 --frames 3 --input bad.txt --out a.bmp"), 2);
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(ReadFile("run.log").find("usage: vmrun"), std::string::npos);
}

}  // namespace
