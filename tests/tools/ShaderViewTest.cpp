// shaderview as a new user meets it, and as the check that the three vertex
// paths draw 2D alike: the same frame pretransformed, through fixed-function
// transform and through generated vertex shaders gives the same pixels, in
// 32- and 16-bit targets and with the display's state cache off; each bundled
// shader drawn from the built game folder matches its golden picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "BmpPixel.h"
#include "ToolFolderTest.h"

namespace {

namespace fs = std::filesystem;

const char* const k_ShaderView = ORVALE_BINARY_DIR "/tools/shaderview";

// Scrolling stages: ViewScroll's second stage adds (merged into one pass),
// ViewTwoPasses' second adds by its alpha (no texture operation does that: a
// second pass), so the frames move with time.
const char* const k_TestScript =
    "ViewScroll\n"
    "{\n"
    "\tNoMipMap\n"
    "\t{\n"
    "\t\tMap Menu\\Art\\Intro\n"
    "\t\ttcMod Scroll 0.5 0\n"
    "\t}\n"
    "\t{\n"
    "\t\tMap Menu\\Art\\Disc\n"
    "\t\tblendFunc add\n"
    "\t\ttcMod Scroll 0 0.25\n"
    "\t}\n"
    "}\n"
    "ViewTwoPasses\n"
    "{\n"
    "\tNoMipMap\n"
    "\t{\n"
    "\t\tMap Menu\\Art\\Intro\n"
    "\t\ttcMod Scroll 0.25 0.125\n"
    "\t}\n"
    "\t{\n"
    "\t\tMap Menu\\Art\\Disc\n"
    "\t\tblendFunc SrcAlpha One\n"
    "\t\ttcMod Scale 2 2\n"
    "\t\ttcMod Scroll -0.5 0\n"
    "\t}\n"
    "}\n";

class CShaderViewTest : public CToolFolderTest {
 protected:
  CShaderViewTest() : CToolFolderTest("shaderview") {}

  // Its exit code, with what it printed.
  static int Run(const std::string& arguments, std::string* output = nullptr) {
    std::string ignored;
    return RunTool(k_ShaderView, arguments, output ? output : &ignored);
  }
  // One frame drawn into name; its file, empty when the tool failed.
  std::string Draw(const std::string& shader, const std::string& options, const std::string& name) {
    std::string output;
    const int code = Run("--data " + m_Game + " --shader '" + shader + "' " + options + " --out " + name, &output);
    EXPECT_EQ(code, 0) << shader << " " << options << "\n" << output;
    return ReadFile(name);
  }
  void AddTestScript() {
    WriteFile("game/Scripts/ViewTest.Shader", k_TestScript);
    std::string ini = ReadFile("game/Orvale.Ini");
    ini += "\n[Path]\nShader01 = Scripts\\Engine.Shader\nShader02 = Scripts\\ViewTest.Shader\n";
    WriteFile("game/Orvale.Ini", ini);
  }
  // The pixels of a 24-bit BMP (everything after the header).
  static std::string Pixels(const std::string& bmp) { return bmp.size() > 54 ? bmp.substr(54) : std::string(); }
  // How many pixels differ from the background.
  static int Covered(const std::string& bmp) {
    int covered = 0;
    for (int y = 0; y < 480; y += 2)
      for (int x = 0; x < 640; x += 2) covered += BmpPixel(bmp, x, y) != 0;
    return covered;
  }
};

TEST_F(CShaderViewTest, HelpAndBadArguments) {
  std::string output;
  EXPECT_EQ(Run("--help", &output), 0);
  EXPECT_EQ(output.rfind("usage: shaderview --data DIR --shader NAME [--time S] [--colour ARGB] "
                         "[--path xyzrhw|tnl|vs]",
                         0),
            0u)
      << output;
  const struct {
    const char* m_Arguments;
    const char* m_Line;
  } cases[] = {
      {"", "shaderview: --data, --shader and --out are needed\n"},
      {"--data d --shader s", "shaderview: --data, --shader and --out are needed\n"},
      {"--data d --shader s --out o.bmp --path gl", "shaderview: unknown path 'gl' (xyzrhw, tnl or vs)\n"},
      {"--data d --shader s --out o.bmp --colour red", "shaderview: bad colour 'red' (hexadecimal ARGB)\n"},
      {"--data d --shader s --out o.bmp --colour 123456789", "shaderview: bad colour '123456789' (hexadecimal ARGB)\n"},
      {"--data d --shader s --out o.bmp --colour -1", "shaderview: bad colour '-1' (hexadecimal ARGB)\n"},
      {"--data d --shader s --out o.bmp --time soon", "shaderview: bad time 'soon'\n"},
      {"--data d --shader s --out o.bmp --bits 24", "shaderview: bad bits '24' (16 or 32)\n"},
      {"--data d --shader s --out o.bmp --rect 0 0 10", "shaderview: --rect needs a value\n"},
      {"--data d --shader s --out o.bmp --zoom 3", "shaderview: unknown argument '--zoom'\n"},
      {"--data d --shader s --out o.bmp --size 8 8", "shaderview: bad size '8' (16 to 4096)\n"},
      {"--data d --shader s --out", "shaderview: --out needs a value\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.m_Arguments, &output), 1) << c.m_Arguments;
    EXPECT_EQ(output.rfind(c.m_Line, 0), 0u) << c.m_Arguments << "\n" << output;
    EXPECT_NE(output.find("usage: shaderview"), std::string::npos) << c.m_Arguments;
  }
  // A name nothing serves is drawn with the white page, as the library warns.
  EXPECT_EQ(Run("--data " + m_Game + " --shader Nothing --colour 0xFF102030 --out default.bmp", &output), 0);
  EXPECT_NE(output.find("Warning: can't find shader & texture 'Nothing'\n"), std::string::npos) << output;
  EXPECT_EQ(BmpPixel(ReadFile("default.bmp"), 320, 240), 0xFFFFFFu);
  EXPECT_EQ(Run("--data " + m_WorkDir + "/none --shader Rectangle --out o.bmp", &output), 2);
  EXPECT_NE(output.find("shaderview: can't enter the game folder"), std::string::npos) << output;
  EXPECT_FALSE(Exists("o.bmp"));
}

// Every bundled shader, drawn as a new user would from the built game folder.
TEST_F(CShaderViewTest, EachBundledShaderMatchesItsGolden) {
  const struct {
    const char* m_Shader;
    const char* m_Options;
    const char* m_Golden;
  } cases[] = {
      {"Rectangle", "--colour FF3080C0", "Rectangle.bmp"},
      {"RectangleBlend", "--colour 80FF8000", "RectangleBlend.bmp"},
      {"Circle", "--colour FFFFFF00", "Circle.bmp"},
      {"HugeChars", "", "HugeChars.bmp"},
      {"Menu/Intro", "", "MenuIntro.bmp"},
      {"Menu/Cursor", "--rect 288 208 352 272", "MenuCursor.bmp"},
      {"Menu/CursorLeft", "--rect 288 208 352 272", "MenuCursorLeft.bmp"},
      {"Menu/CursorRight", "--rect 288 208 352 272", "MenuCursorRight.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Shader);
    std::string output;
    // Half size: the overlay space fills the smaller picture.
    ASSERT_EQ(
        Run("--data " + m_Game + " --shader '" + c.m_Shader + "' --size 320 240 " + c.m_Options + " --out shot.bmp",
            &output),
        0)
        << output;
    EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
    EXPECT_EQ(output.find("shaderview:"), std::string::npos) << output;
    const std::string shot = ReadFile("shot.bmp");
    ASSERT_GT(shot.size(), 54u);
    EXPECT_EQ(BmpPixel(shot, 319, 239), 0u) << "the picture is not 320 x 240";
    EXPECT_EQ(BmpPixel(shot, 320, 0), 0xFFFFFFFFu) << "the picture is not 320 x 240";
    EXPECT_GT(Covered(shot), 0) << "nothing drawn";
    ExpectGolden("shot.bmp", c.m_Golden);
  }
}

// The 2D frames the engine draws, alike on the three vertex paths.
TEST_F(CShaderViewTest, TheThreeVertexPathsDrawTheSamePixels) {
  AddTestScript();
  const struct {
    const char* m_Shader;
    const char* m_Options;
  } frames[] = {
      {"Rectangle", "--colour FF3080C0"},
      {"RectangleBlend", "--colour 80FF8000"},
      {"Circle", "--colour FFFFFF00"},
      {"HugeChars", ""},
      {"ViewScroll", "--time 0"},
      {"ViewScroll", "--time 0.3"},
      {"ViewScroll", "--time 7.75"},
      {"ViewTwoPasses", "--time 1.5"},
      // Partly off screen: the left and top edges reach past the target.
      {"ViewScroll", "--time 0.3 --rect -100 -60 200 180"},
      {"Circle", "--colour FF00FF00 --rect 500 400 760 560"},
  };
  for (const auto& frame : frames) {
    for (const char* bits : {"32", "16"}) {
      SCOPED_TRACE(std::string(frame.m_Shader) + " " + frame.m_Options + " bits " + bits);
      const std::string common = std::string(frame.m_Options) + " --bits " + bits;
      const std::string pretransformed = Draw(frame.m_Shader, common + " --path xyzrhw", "xyzrhw.bmp");
      ASSERT_GT(pretransformed.size(), 54u);
      EXPECT_GT(Covered(pretransformed), 0) << "nothing drawn";
      for (const char* other :
           {"--path tnl", "--path vs", "--path xyzrhw --no-cache", "--path tnl --no-cache", "--path vs --no-cache"}) {
        const std::string shot = Draw(frame.m_Shader, common + " " + other, "other.bmp");
        EXPECT_TRUE(Pixels(shot) == Pixels(pretransformed)) << other;
        if (Pixels(shot) != Pixels(pretransformed)) {
          fs::create_directories(ShotFolder());
          fs::copy_file("xyzrhw.bmp", ShotFolder() + "/differs_xyzrhw.bmp", fs::copy_options::overwrite_existing);
          fs::copy_file("other.bmp", ShotFolder() + "/differs_other.bmp", fs::copy_options::overwrite_existing);
        }
      }
    }
  }
}

// A point of the 640 x 480 overlay space lands on its pixel: the quad from
// (100, 50) to (300, 250) covers pixels 100 to 299 and 50 to 249, on every path,
// and at half size pixels 50 to 149 and 25 to 124.
TEST_F(CShaderViewTest, TheQuadLandsOnItsPixels) {
  const struct {
    const char* m_Options;
    int m_Left, m_Top, m_Right, m_Bottom;  // the first and last pixels covered
  } cases[] = {
      {"--path xyzrhw", 100, 50, 299, 249},
      {"--path tnl", 100, 50, 299, 249},
      {"--path vs", 100, 50, 299, 249},
      {"--path vs --size 320 240", 50, 25, 149, 124},
  };
  const std::uint32_t colour = 0x3080C0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Options);
    const std::string shot =
        Draw("Rectangle", std::string("--colour FF3080C0 --rect 100 50 300 250 ") + c.m_Options, "quad.bmp");
    EXPECT_EQ(BmpPixel(shot, c.m_Left, c.m_Top), colour);
    EXPECT_EQ(BmpPixel(shot, c.m_Right, c.m_Bottom), colour);
    EXPECT_EQ(BmpPixel(shot, c.m_Left - 1, c.m_Top), 0u);
    EXPECT_EQ(BmpPixel(shot, c.m_Left, c.m_Top - 1), 0u);
    EXPECT_EQ(BmpPixel(shot, c.m_Right + 1, c.m_Bottom), 0u);
    EXPECT_EQ(BmpPixel(shot, c.m_Right, c.m_Bottom + 1), 0u);
  }
}

// Time moves a scrolling shader and nothing else.
TEST_F(CShaderViewTest, TimeMovesTheScrollAndTheSameTimeGivesTheSameFrame) {
  AddTestScript();
  const std::string at0 = Draw("ViewScroll", "--time 0", "a.bmp");
  const std::string again = Draw("ViewScroll", "--time 0", "b.bmp");
  const std::string later = Draw("ViewScroll", "--time 0.3", "c.bmp");
  // Scroll 0.5 a second: after 2 s the texture is back where it began (the disc's 0.25 too, after 4 s).
  const std::string cycle = Draw("ViewScroll", "--time 4", "d.bmp");
  EXPECT_TRUE(at0 == again);
  EXPECT_FALSE(Pixels(at0) == Pixels(later));
  EXPECT_TRUE(Pixels(at0) == Pixels(cycle));
  const std::string still = Draw("Rectangle", "--colour FF3080C0 --time 0", "e.bmp");
  const std::string stillLater = Draw("Rectangle", "--colour FF3080C0 --time 9", "f.bmp");
  EXPECT_TRUE(Pixels(still) == Pixels(stillLater));
}

}  // namespace
