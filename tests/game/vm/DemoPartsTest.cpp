// The demo game's scenes under vmrun at both page sizes: the native 320 x 200
// video (integer fill, "Font_Original.bmp") and the scaled 640 x 400 one
// (floating-point fill, "Font.bmp") must show the same scene at the same
// places, the hero at the post of the checkpoint he starts from.
#include "TestDir.h"
#include "BmpPixel.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string k_VmRun = std::string(ORVALE_BINARY_DIR) + "/tools/vmrun";
const std::string k_GameDir = std::string(ORVALE_BINARY_DIR) + "/game-data";

class CDemoPartsTest : public CTestDir {
 protected:
  std::string Shot(const std::string& arguments) {
    const std::string command =
        "'" + k_VmRun + "' --data '" + k_GameDir + "' " + arguments + " --out shot.bmp > run.log 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile("run.log");
    return ReadFile("shot.bmp");
  }
  static std::uint32_t Pixel(const std::string& bmp, int x, int y) { return BmpPixel(bmp, x, y); }
  // Pixels of a colour in a band of rows.
  static int Count(const std::string& bmp, int top, int bottom, int width, std::uint32_t colour) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < width; ++x) n += Pixel(bmp, x, y) == colour;
    return n;
  }
};

TEST_F(CDemoPartsTest, TheSceneIsTheSameAtBothPageSizes) {
  const std::uint32_t k_Sky = 0x70B0E0, k_Shirt = 0xD03030, k_White = 0xF0F0F0;
  struct SCase {
    int m_Checkpoint;
    int m_HeroX;
  };
  const SCase cases[] = {{10, 20}, {12, 100}, {14, 210}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Checkpoint);
    const std::string part = "--part 16002 --checkpoint " + std::to_string(c.m_Checkpoint) + " --frames 30";
    const std::string native = Shot(part);
    const std::string scaled = Shot(part + " --size 640x480");
    ASSERT_EQ(native.size(), 54u + 320 * 200 * 3);
    ASSERT_EQ(scaled.size(), 54u + 640 * 400 * 3);
    EXPECT_EQ(Pixel(native, 5, 5), k_Sky);
    EXPECT_EQ(Pixel(scaled, 10, 10), k_Sky);
    EXPECT_EQ(Pixel(native, c.m_HeroX - 3, 160), k_Shirt);
    EXPECT_EQ(Pixel(scaled, 2 * (c.m_HeroX - 3), 320), k_Shirt);
    EXPECT_NE(Pixel(native, c.m_HeroX + 30, 160), k_Shirt);
    // The part's name on line 24: eight rows of the native font, sixteen of
    // the scaled one, about four times the lit pixels.
    const int small = Count(native, 24, 32, 320, k_White), large = Count(scaled, 48, 64, 640, k_White);
    EXPECT_GT(small, 60);
    EXPECT_GT(large, 3 * small);
    EXPECT_LT(large, 6 * small);
  }
}

}  // namespace
