// The engine's start-up and shut-down in the real Orvale on the built game
// folder, headless: the log lines of the display and engine start-up in their
// order, and a damaged TexWad archive that is reported while play goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestDir.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";
// What the bundled scripts (the engine's and the menus') hold: shaders, stages, tcMods, deformations, AnimMap frames.
const char* const k_ShadersLoaded = "\t14 Shaders loaded: 14 stages, 0 TcMod, 0 DeformVertex and 0 AnimMaps\n";

class CEngineStartUpProgramTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    fs::copy(ORVALE_GAME_DIR, m_WorkDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // Runs the game for a few turns without keys; the exit code.
  int Run(int maxTurns) {
    WriteFile("keys.txt", "");
    return Wait(
        Spawn({k_Orvale, "-Ini", "Orvale.Ini"}, "/dev/null",
              {"ORVALE_FIXED_STEP_MS=33", "ORVALE_INPUT_SCRIPT=keys.txt",
               "ORVALE_MAX_TURNS=" + std::to_string(maxTurns), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}),
        120);
  }

  // The log with its "\r\n" line ends made "\n".
  std::string Log() const {
    std::string log = ReadFile("System.Log");
    std::string out;
    for (char c : log)
      if (c != '\r') out += c;
    return out;
  }

  // Each text found after the one before it.
  static void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
      const size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << "'" << line << "' missing or out of order in\n" << log;
      at = found + line.size();
    }
  }
};

TEST_F(CEngineStartUpProgramTest, StartsAndShutsDownOnTheBundledDataLoggingInOrder) {
  // The engine's own log lines (texture formats, fog) go through KelPrint, on
  // with the developer's kel.ini.
  WriteFile("kel.ini", "[KelPrint]\nVerbose = 1\nFlush = 1\n");
  ASSERT_EQ(Run(10), 0) << Log();
  const std::string log = Log();
  ExpectInOrder(log, {
                         "\n=====> 3D engine init <=====\n",
                         "\t3dEngine Init; version: 2.00.90; date: Nov 14 2006; time: 16:44:28\n",
                         "\tDisplay Device: Orvale software renderer\n",
                         "\tMode set to 640x480x32",
                         "\tTexture:  A8R8G8B8 32 bits ALPHA RGB \n",
                         "\t==> Pal8 Tex:        P8 08 bits PAL \n",
                         "\t==> RgbX Tex:  X8R8G8B8 32 bits RGB \n",
                         "\t==> RgbA Tex:  A8R8G8B8 32 bits ALPHA RGB \n",
                         "\tLinear Fog On\n",
                         // The built-in meshes alone: the quad's 4 vertices and 6 indices,
                         // the print buffer's 720 and the rounded rectangle's 54.
                         "\tMeshes => NbVertex: 4; NbIndex: 780 (Old NbP:4; loss: 0%)\n",
                         "\tBack to rendering\n",
                         "\n=====> Menu init <=====\n",
                         "\n=====> Exit GameSys <=====\n",
                         // The packets of the loading screen's three draws: the Intro
                         // picture and the logo (4 vertices, 6 indices each), then the
                         // 10 glyphs of "Loading..." in one batch.
                         "Info: MaxV: 40; MaxI: 60; NbPrim: 3; AvgV: 16; AvgI: 24\n",
                     });
  // The start-up made the device once and kept it.
  EXPECT_EQ(log.find("Mode Reset"), std::string::npos) << log;
  EXPECT_EQ(log.find("Meshes =>", log.find("Meshes =>") + 1), std::string::npos) << log;
  // The default path made the reference vertex shader; no TexWad is bundled.
  EXPECT_EQ(log.find("VertexRef02"), std::string::npos) << log;
  EXPECT_EQ(log.find("TexWad"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
}

TEST_F(CEngineStartUpProgramTest, ADamagedTexWadIsReportedAndPlayGoesOn) {
  // The magic, then a directory whose entry count reaches far past the file.
  std::string wad("TEXWAD-KEL1\0", 12);
  wad += std::string("\x10\0\0\0", 4);
  wad += std::string("\xFF\xFF\xFF\x0F", 4) + std::string(16, '\0');
  WriteFile("TexWad.Wad", wad);
  ASSERT_EQ(Run(10), 0) << Log();
  ExpectInOrder(Log(), {
                           "\t3dEngine Init; version: 2.00.90",
                           "Error: TexWad.Wad isn't a TexWad !\n",
                           "\n=====> Menu init <=====\n",
                           "\n=====> Exit GameSys <=====\n",
                       });
}

TEST_F(CEngineStartUpProgramTest, WithoutTheReferenceVertexShaderTheStartUpFailsWithItsLine) {
  fs::remove("DxShaders/VertexRef02.vso");
  EXPECT_NE(Run(10), 0);
  const std::string log = Log();
  ExpectInOrder(log, {
                         "\t3dEngine Init; version: 2.00.90",
                         "Error: can't create the reference vertex shader 'DxShaders\\VertexRef02.vso'",
                     });
  EXPECT_EQ(log.find("=====> Menu init <====="), std::string::npos) << log;
}

// Each vertex path the settings choose starts the shader system on the
// bundled data: every validation set-up passes in one pass, the scripts load
// without a warning and no weak-card box comes up.
TEST_F(CEngineStartUpProgramTest, StartsTheShadersOnEveryVertexPath) {
  struct {
    const char* m_Name;
    const char* m_Display;
    const char* m_Engine;
  } const paths[] = {
      {"pretransformed", "", "T&L = 0\n"},
      {"fixed function with software vertex shaders", "", "T&L = 1\n"},
      {"pure fixed function", "", "T&L = 1\nHwSupport = 2\n"},
      {"generated vertex shaders", "NoHard = 1\n", "T&L = 2\n"},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.m_Name);
    WriteFile("kel.ini", "[KelPrint]\nVerbose = 1\nFlush = 1\n");
    WriteFile("Orvale.Ini", std::string("[Display]\nWidth = 640\nHeight = 480\nWindow = 1\nBits = 32\n") +
                                path.m_Display + "[3dEngine]\n1stTime = 0\n" + path.m_Engine +
                                "[Path]\nShader01 = Scripts\\Engine.Shader\n");
    ASSERT_EQ(Run(10), 0) << Log();
    const std::string log = Log();
    ExpectInOrder(log, {
                           "\n=====> Shaders init <=====\n",
                           "\tValidate 0: 1\n",
                           "\tValidate 1: 1\n",
                           "\tValidate 2: 1\n",
                           "\tValidate 3: 1\n",
                           "\tValidate 4: 1\n",
                           "\tValidate 6: 1\n",
                           "\tLoad shader file 'SpecialFx\\WaterMirror.Shader'\n",
                           "\tLoad shader file 'Scripts\\Engine.Shader'\n",
                           k_ShadersLoaded,
                           "\n=====> Menu init <=====\n",
                       });
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    EXPECT_EQ(log.find("Too low 3D Card"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  }
}

TEST_F(CEngineStartUpProgramTest, ADamagedReferenceVertexShaderFailsTheStartUpWithItsLine) {
  // A version token, then an instruction whose operands run past the end.
  WriteFile("DxShaders/VertexRef02.vso", std::string("\x01\x01\xFE\xFF\x01\x00\x00\x00\x00\x00", 10));
  EXPECT_EQ(Run(10), 1);
  const std::string log = Log();
  ExpectInOrder(log, {
                         "\n=====> Shaders init <=====\n",
                         "Error: can't create Vertex Shader 'DxShaders\\VertexRef02.vso' from assembled code (",
                     });
  EXPECT_EQ(log.find("=====> Menu init <====="), std::string::npos) << log;
}

}  // namespace
