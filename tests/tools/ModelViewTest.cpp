// modelview as a new user meets it, and as the golden check of the bundled
// lantern: its picture on both vertex paths, its texture pages and its dump,
// from the built game folder.
#include <gtest/gtest.h>

#include <string>

#include "ToolFolderTest.h"

namespace {

const char* const k_ModelView = ORVALE_BINARY_DIR "/tools/modelview";

class CModelViewTest : public CToolFolderTest {
 protected:
  CModelViewTest() : CToolFolderTest("modelview") {}
  static int Run(const std::string& arguments, std::string* output) { return RunTool(k_ModelView, arguments, output); }
};

// Two kinds of failure are told apart by exit code: 1 for a command line that cannot be used,
// which also prints the usage, and 2 for a mesh that cannot be found.
TEST_F(CModelViewTest, HelpAndBadArguments) {
  std::string output;
  EXPECT_EQ(Run("--help", &output), 0);
  EXPECT_EQ(output.rfind("usage: modelview --data DIR --mesh NAME [--skin S] [--path xyzrhw|tnl]", 0), 0u) << output;
  // Most cases give all three required arguments, so that the one fault left is what gets
  // reported. The folder "d" is only a placeholder, as the complaint expected is about the
  // arguments.
  const struct {
    const char* m_Arguments;
    const char* m_Line;
  } cases[] = {
      {"", "modelview: --data, --mesh and --out are needed\n"},
      {"--data d --mesh m", "modelview: --data, --mesh and --out are needed\n"},
      {"--data d --mesh m --out o.bmp --path vs", "modelview: unknown path 'vs' (xyzrhw or tnl)\n"},
      {"--data d --mesh m --out o.bmp --yaw east", "modelview: bad yaw 'east'\n"},
      {"--data d --mesh m --out o.bmp --distance -3", "modelview: bad distance '-3'\n"},
      {"--data d --mesh m --out o.bmp --size 8 8", "modelview: bad size '8' (16 to 4096)\n"},
      {"--data d --mesh m --out o.bmp --zoom 2", "modelview: unknown argument '--zoom'\n"},
      {"--data d --mesh m --out", "modelview: --out needs a value\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.m_Arguments, &output), 1) << c.m_Arguments;
    // Searching backwards from position 0 can match only at the very start, so the reason has to
    // be the first thing printed, ahead of the usage.
    EXPECT_EQ(output.rfind(c.m_Line, 0), 0u) << c.m_Arguments << "\n" << output;
    EXPECT_NE(output.find("usage: modelview"), std::string::npos) << c.m_Arguments;
  }
  // Here the arguments are fine and the game folder is real, so both the engine's warning with the
  // path it tried and the tool's own line are expected, and no picture may be left behind.
  EXPECT_EQ(Run("--data " + m_Game + " --mesh Nothing --out o.bmp", &output), 2);
  EXPECT_NE(output.find("Warning: can't find mesh Nothing; in path: Meshes\\Nothing.3DS\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("modelview: no mesh 'Nothing' in"), std::string::npos) << output;
  EXPECT_FALSE(Exists("o.bmp"));
}

// Each vertex path has a golden of its own, named like the picture: "tnl" is compared with
// Lantern_tnl.bmp. The two paths are not compared with each other.
TEST_F(CModelViewTest, TheLanternMatchesItsGoldensOnBothPaths) {
  for (const char* path : {"tnl", "xyzrhw"}) {
    SCOPED_TRACE(path);
    std::string output;
    const std::string shot = std::string("Lantern_") + path + ".bmp";
    ASSERT_EQ(Run("--data " + m_Game + " --mesh Lantern --size 320 240 --path " + path + " --out " + shot, &output), 0)
        << output;
    // The picture alone is not enough: the log must show that the mesh was converted from its 3DS
    // file, and a warning or error fails the test even when the pixels match.
    EXPECT_NE(output.find("\tConvert Mesh: Meshes\\Lantern.3DS\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;
    ExpectGolden(shot, shot);
  }
}

TEST_F(CModelViewTest, TheLanternsPagesAndDumpMatchTheirGoldens) {
  std::string output;
  ASSERT_EQ(Run("--data " + m_Game + " --mesh Lantern --dump --pages pages --out shot.bmp", &output), 0) << output;
  const size_t tree = output.find("tree:\n");
  // Without the marker the cut below would start at npos, and substr would throw instead of giving
  // a readable failure.
  ASSERT_NE(tree, std::string::npos) << output;
  std::string dump = output.substr(tree);
  // Keeps the text from "tree:" up to the shut-down line. If that line is missing, find gives npos
  // and the whole rest stays in, to be compared with the golden.
  dump = dump.substr(0, dump.find("Info: MaxV"));  // the engine's shut-down line
  // The dump goes to disk first because ExpectGolden takes the name of a file in the test folder,
  // as it does for pictures.
  WriteFile("dump.txt", dump);
  ExpectGolden("dump.txt", "Lantern_dump.txt");
  // The --pages folder gets one BMP for each texture page, and the goldens sit under the same
  // relative names.
  for (const char* page : {"1Lantern", "1Flame", "2Lantern", "2Flame", "3Lantern", "3Flame", "Stand"})
    ExpectGolden(std::string("pages/") + page + ".bmp", std::string("pages/") + page + ".bmp");
}

// The low lantern of the pretransformed path: one object with one texture's shader.
TEST_F(CModelViewTest, TheLowLanternIsOneMeshWithItsTexture) {
  std::string output;
  ASSERT_EQ(Run("--data " + m_Game + " --mesh LanternLow --path xyzrhw --dump --out low.bmp", &output), 0) << output;
  // The vertices are the points and the ghosts together, 8 + 12 = 20, so a change in how points
  // are split shows up here.
  EXPECT_NE(output.find("meshes:\n  LanternLow: file LanternLow, points 8, ghosts 12, vertices 20, faces 12"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("shader Meshes\\Skin01\\Metal, flags 0x4000, texture 'Metal.tga'"), std::string::npos)
      << output;
  EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
}

}  // namespace
