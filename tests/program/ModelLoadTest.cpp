// The game loads its model as a newcomer's run does: the real Orvale in a copy
// of the built game folder, headless, for a few turns. Its log shows the
// bundled lantern converted and not one warning, on the transform path and,
// with "T&L" 0 (the pretransformed path), the low lantern instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "TestDir.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";

class CModelLoadTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    fs::copy(ORVALE_GAME_DIR, m_WorkDir, fs::copy_options::recursive);
  }

  // The bundled main ini with these lines after it; the game's exit code.
  int Run(const std::string& extra) {
    WriteFile("Orvale.Ini", ReadFile("Orvale.Ini") + "\n" + extra);
    WriteFile("keys.txt", "");
    return RunToEnd({k_Orvale},
                    {"ORVALE_FIXED_STEP_MS=33", "ORVALE_INPUT_SCRIPT=keys.txt", "ORVALE_MAX_TURNS=20",
                     "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                    180);
  }
};

TEST_F(CModelLoadTest, TheLanternLoadsWithoutWarningOnEitherPath) {
  const struct {
    const char* m_Ini;
    const char* m_Loaded;
    const char* m_NotLoaded;
  } cases[] = {
      {"[3dEngine]\nT&L = 1\n", "\tConvert Mesh: Meshes\\Lantern.3DS\r\n", "LanternLow"},
      {"[3dEngine]\nT&L = 0\n", "\tConvert Mesh: Meshes\\LanternLow.3DS\r\n", "Meshes\\Lantern.3DS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Ini);
    fs::remove("System.Log");
    ASSERT_EQ(Run(c.m_Ini), 0);
    const std::string log = ReadFile("System.Log");
    EXPECT_NE(log.find(c.m_Loaded), std::string::npos) << log;
    EXPECT_EQ(log.find(c.m_NotLoaded), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  }
}

}  // namespace
