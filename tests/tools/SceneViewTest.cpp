// sceneview as a new user meets it, and the golden pictures of scene objects
// rendered by the engine's camera render: the detail level chosen by
// distance (the bundled lantern, and a fixture of four levels), the lantern
// placed as its file lays it out against modelview's picture, grid lights on
// the software path, a negative scale, and the mirror floor by both
// techniques. Every run is on a copy of the built game folder with the scene
// fixtures added.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "SceneFixtures.h"
#include "ToolFolderTest.h"

namespace {

const char* const k_SceneView = ORVALE_BINARY_DIR "/tools/sceneview";
const char* const k_ModelView = ORVALE_BINARY_DIR "/tools/modelview";
const char* const k_Paths[] = {"tnl", "xyzrhw"};
// The camera of the distance pictures stands D units from the origin along
// modelview's view (30 degrees to the side, 20 above: the forward axis of the
// angles -228 341 0) and looks a little higher (-170 370 0), so an object at
// the origin scaled by D / 60 fills the middle of the picture at every distance D.
const float k_Forward[3] = {-0.4692f, -0.3426f, 0.8138f};
// The close view of the light pictures: 42 units from the lantern's middle.
const char* const k_LightCamera = " --camera 19.71 26.39 -34.18 -228 341 0";

class CSceneViewTest : public CToolFolderTest {
 protected:
  CSceneViewTest() : CToolFolderTest("sceneview") {}
  void SetUp() override {
    CToolFolderTest::SetUp();
    std::string error;
    ASSERT_TRUE(scenefixtures::AddSceneFixtures(m_Game, &error)) << error;
  }
  // sceneview on the game folder at the goldens' size; its log must be clean.
  void View(const std::string& arguments, const std::string& out) {
    std::string output;
    ASSERT_EQ(RunTool(k_SceneView, "--data " + m_Game + " --size 320 240 " + arguments + " --out " + out, &output), 0)
        << arguments << "\n"
        << output;
    EXPECT_EQ(output.find("Warning"), std::string::npos) << arguments << "\n" << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << arguments << "\n" << output;
  }
  // One object of MESH at the origin, D units from the camera, scaled to the
  // same picture size, on a path.
  void ViewAtDistance(const std::string& mesh, int distance, const char* path, const std::string& out) {
    char camera[128];
    std::snprintf(camera, sizeof camera, " --camera %.3f %.3f %.3f -170 370 0", -k_Forward[0] * distance,
                  -k_Forward[1] * distance, -k_Forward[2] * distance);
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.4f", distance / 60.0);
    View("--model " + mesh + " --scale " + scale + camera + " --path " + path, out);
  }
};

TEST_F(CSceneViewTest, HelpAndBadArguments) {
  std::string output;
  EXPECT_EQ(RunTool(k_SceneView, "--help", &output), 0);
  EXPECT_EQ(output.rfind("usage: sceneview --data DIR (--model NAME [--at X Y Z] [--angles A B C] [--scale S]", 0), 0u)
      << output;
  const struct {
    const char* m_Arguments;
    const char* m_Line;
  } cases[] = {
      {"", "sceneview: --data, --model or --scene, and --out are needed\n"},
      {"--data d --model m", "sceneview: --data, --model or --scene, and --out are needed\n"},
      {"--data d --at 1 2 3 --model m --out o.bmp", "sceneview: --at needs a --model before it\n"},
      {"--data d --model m --at 1 2 --out o.bmp", "sceneview: bad position '--out'\n"},
      {"--data d --model m --angles 0 90.5 0 --out o.bmp", "sceneview: bad angle '90.5'\n"},
      {"--data d --model m --scale 0 --out o.bmp", "sceneview: bad scale '0'\n"},
      {"--data d --model m --light lamp 1 2 3 4 --out o.bmp", "sceneview: unknown light 'lamp' (point or spot)\n"},
      {"--data d --model m --light point 1 2 3 -5 --out o.bmp", "sceneview: bad range '-5'\n"},
      {"--data d --model m --camera 0 0 0 1 2 x --out o.bmp", "sceneview: bad camera angle 'x'\n"},
      {"--data d --model m --path vs --out o.bmp", "sceneview: unknown path 'vs' (xyzrhw or tnl)\n"},
      {"--data d --model m --mirror glass --out o.bmp", "sceneview: unknown mirror 'glass' (stencil or texture)\n"},
      {"--data d --model m --size 8 8 --out o.bmp", "sceneview: bad size '8' (16 to 4096)\n"},
      {"--data d --model m --zoom 2 --out o.bmp", "sceneview: unknown argument '--zoom'\n"},
      {"--data d --model m --out", "sceneview: --out needs a value\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunTool(k_SceneView, c.m_Arguments, &output), 1) << c.m_Arguments;
    EXPECT_EQ(output.rfind(c.m_Line, 0), 0u) << c.m_Arguments << "\n" << output;
    EXPECT_NE(output.find("usage: sceneview"), std::string::npos) << c.m_Arguments;
  }
}

// What the scene cannot be made of ends with 2 and its line, writing nothing.
TEST_F(CSceneViewTest, ScenesThatCannotBeBuiltEndWithTheirReason) {
  WriteFile("damaged.scene", std::string("\x06\x00\xFF\xFF\xFF\x7F\x01\x00", 8));
  const struct {
    std::string m_Arguments;
    const char* m_Line;
  } cases[] = {
      {"--model Nothing", "sceneview: no mesh 'Nothing'\n"},
      {"--model Lantern --at 60000 0 0", "sceneview: an object stands outside the scene grid\n"},
      {"--model Lantern --light point 0 0 -90000 100", "sceneview: a light stands outside the scene grid\n"},
      {"--scene missing.scene", "sceneview: can't read '"},
      {"--scene damaged.scene", "sceneview: no object in '"},
  };
  for (const auto& c : cases) {
    std::string output;
    EXPECT_EQ(RunTool(k_SceneView, "--data " + m_Game + " " + c.m_Arguments + " --out o.bmp", &output), 2)
        << c.m_Arguments << "\n"
        << output;
    EXPECT_NE(output.find(c.m_Line), std::string::npos) << c.m_Arguments << "\n" << output;
    EXPECT_FALSE(Exists("o.bmp")) << c.m_Arguments;
  }
}

// The lantern has two mip levels: 700 draws the mesh itself (with its flame
// and the stand), 1000 and 2000 both its first level, never beyond mip count - 1.
TEST_F(CSceneViewTest, TheLanternsLevelByDistanceOnBothPaths) {
  for (const char* path : k_Paths)
    for (int distance : {700, 1000, 2000}) {
      SCOPED_TRACE(std::string(path) + " " + std::to_string(distance));
      const std::string shot = "Lantern_" + std::to_string(distance) + "_" + path + ".bmp";
      ViewAtDistance("Lantern", distance, path, shot);
      ExpectGolden(shot, shot);
    }
}

// Four levels, mip count 3: 700 level 0 (the box), 1000 level 1 (the
// cylinder), 2000 and 10000 level 2 (the slab); the pillar is never drawn.
TEST_F(CSceneViewTest, TheFourLevelFixtureByDistanceOnBothPaths) {
  for (const char* path : k_Paths)
    for (int distance : {700, 1000, 2000, 10000}) {
      SCOPED_TRACE(std::string(path) + " " + std::to_string(distance));
      const std::string shot = "Levels_" + std::to_string(distance) + "_" + path + ".bmp";
      ViewAtDistance("Levels", distance, path, shot);
      ExpectGolden(shot, shot);
    }
}

// The lantern as an object at its top mesh's pivot with zero angles puts every
// part and child where its file lays it out: modelview's picture, byte for byte.
TEST_F(CSceneViewTest, TheLanternAtItsPivotIsModelviewsPicture) {
  for (const char* path : k_Paths) {
    SCOPED_TRACE(path);
    std::string output;
    const std::string model = std::string("model_") + path + ".bmp", scene = std::string("scene_") + path + ".bmp";
    ASSERT_EQ(
        RunTool(k_ModelView, "--data " + m_Game + " --mesh Lantern --size 320 240 --path " + path + " --out " + model,
                &output),
        0)
        << output;
    View("--model Lantern --at 0 0 0 --angles 0 0 0 --path " + std::string(path), scene);
    const std::string a = ReadFile(model), b = ReadFile(scene);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "sceneview's " << scene << " differs from modelview's " << model;
  }
}

// The software pipeline lights points from the grid's light lists: a warm
// point light in front to the right, a cool spot from above aimed at the
// lantern; the sun is off, so what is not lit by them shows the ambient.
TEST_F(CSceneViewTest, APointAndASpotLightFromTheGridOnTheSoftwarePath) {
  const std::string lantern = std::string("--model Lantern --angles 0 512 0 --path xyzrhw") + k_LightCamera;
  View(lantern + " --light point 25 20 -25 50", "Light_point.bmp");
  ExpectGolden("Light_point.bmp", "Light_point.bmp");
  View(lantern + " --light spot 10 80 -30 150", "Light_spot.bmp");
  ExpectGolden("Light_spot.bmp", "Light_spot.bmp");
  // Out of reach, in another cell of the grid or in the same, a light adds
  // nothing: the ambient alone.
  View(lantern + " --light point 4000 0 0 50", "Light_far.bmp");
  View(lantern + " --light point -20000 0 0 50", "Light_farther.bmp");
  EXPECT_TRUE(ReadFile("Light_far.bmp") == ReadFile("Light_farther.bmp"));
  EXPECT_FALSE(ReadFile("Light_far.bmp") == ReadFile("Light_point.bmp"));
  EXPECT_FALSE(ReadFile("Light_far.bmp") == ReadFile("Light_spot.bmp"));
}

// Scale -1 turns the lantern through its origin: upside down, its stand on
// the other side, its faces still the outer ones.
TEST_F(CSceneViewTest, ANegativeScaleOnBothPaths) {
  for (const char* path : k_Paths) {
    SCOPED_TRACE(path);
    const std::string shot = std::string("Negative_") + path + ".bmp";
    View("--model Lantern --scale -1 --path " + std::string(path), shot);
    ExpectGolden(shot, shot);
  }
}

// The lantern on the mirror floor, on the transform path: reflected through
// the stencil buffer ([SpecialFx] Mirror 1 with the D24S8 buffer) and through
// the "#Mirror" target (-1), whose 128-texel target gives a softer reflection.
// The "#Mirror" floor still shows its texture unlit: the pass that merges the
// appended stage ends with that stage's colour source (none), so its first
// unit selects the texture alone.
TEST_F(CSceneViewTest, TheMirrorFloorByStencilAndByTexture) {
  for (const char* mirror : {"stencil", "texture"}) {
    SCOPED_TRACE(mirror);
    const std::string shot = std::string("Mirror_") + mirror + ".bmp";
    View("--model Floor --model Lantern --angles 0 -300 0 --camera 0 55 -75 -330 0 0 --mirror " + std::string(mirror),
         shot);
    ExpectGolden(shot, shot);
  }
}

// As a new user would: a scene saved with --save and viewed again with --scene
// gives the same picture, and written again gives the same bytes.
TEST_F(CSceneViewTest, ASavedSceneIsViewedAgainAsItWas) {
  View(
      "--model Lantern --at 10 0 20 --angles 0 512 0 --scale 1.5 --model Lantern --at -60 0 40 --light point -30 20 "
      "-30 80 --path xyzrhw --save first.scene",
      "first.bmp");
  View("--scene first.scene --path xyzrhw --save second.scene", "second.bmp");
  const std::string first = ReadFile("first.scene");
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(first == ReadFile("second.scene"));
  EXPECT_TRUE(ReadFile("first.bmp") == ReadFile("second.bmp"));
}

// A stored scene cut short anywhere is read as far as it is whole: the objects
// before the cut are drawn, a cut inside the first leaves nothing to draw.
TEST_F(CSceneViewTest, ACutSceneDrawsWhatIsWholeOrNothing) {
  View("--model Lantern --light point 25 20 -25 50 --model Lantern --at 40 0 40 --save whole.scene", "whole.bmp");
  const std::string whole = ReadFile("whole.scene");
  ASSERT_GT(whole.size(), 300u);
  // The first object's length, from its header's size field.
  const size_t first = 6 + (static_cast<unsigned char>(whole[2]) | static_cast<unsigned char>(whole[3]) << 8);
  ASSERT_LT(first, whole.size());
  for (size_t cut : {size_t(0), size_t(1), size_t(5), size_t(6), size_t(40), size_t(120), first - 1, first, first + 6,
                     whole.size() - 1}) {
    SCOPED_TRACE(cut);
    WriteFile("cut.scene", whole.substr(0, cut));
    std::string output;
    const int result =
        RunTool(k_SceneView, "--data " + m_Game + " --scene cut.scene --size 320 240 --out cut.bmp", &output);
    EXPECT_EQ(result, cut < first ? 2 : 0) << output;
    if (cut < first) EXPECT_NE(output.find("sceneview: no object in '"), std::string::npos) << output;
    else EXPECT_FALSE(ReadFile("cut.bmp").empty());
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
  }
}

}  // namespace
