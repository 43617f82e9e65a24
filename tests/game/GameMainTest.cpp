// The game's main function run whole in a child copy of this program, on a
// copy of the built game folder: what its shut-down leaves of the display
// device is counted once the process ends.
#include "Game.h"

#include <gtest/gtest.h>

#include <d3d8testhooks.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "TestDir.h"

namespace {

namespace fs = std::filesystem;

// The line the child writes on standard error as it ends.
const char* const k_LiveLine = "live display objects: ";

void ReportLiveObjects() {
  std::fprintf(stderr, "%s%d\n", k_LiveLine, PlatD3DLiveObjects());
  std::fflush(stderr);
}

// Runs the game until the script closes its window (DevMode 0: through the
// game's exit) or until the main loop ends (DevMode 1: the quit message).
TEST(SystemChild, RunTheGame) {
  if (!std::getenv("ORVALE_GAME_CHILD")) GTEST_SKIP() << "runs only as the child of a game test";
  std::atexit(ReportLiveObjects);
  const int result = GameMain(nullptr, nullptr, "", SW_SHOWNORMAL);
  std::exit(result == -666 ? 0 : 3);
}

class CGameMainTest : public CTestDir {};

TEST_F(CGameMainTest, TheShutDownLeavesNoDisplayObjectOnEveryPath) {
#if defined(ORVALE_SANITIZED)
  GTEST_SKIP() << "child processes of the sanitized build are not run";
#endif
  fs::copy(ORVALE_GAME_DIR, m_WorkDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  WriteFile("keys.txt", "");
  // Each vertex path: software, the device's fixed function, generated vertex shaders.
  const char* const k_Engines[] = {"T&L = 0\n", "T&L = 1\n", "T&L = 2\n"};
  for (const char* engine : k_Engines) {
    const std::string display = std::string(engine) == "T&L = 2\n" ? "NoHard = 1\n" : "";
    for (int devMode = 0; devMode < 2; ++devMode) {
      SCOPED_TRACE(testing::Message() << engine << "DevMode " << devMode);
      WriteFile("Orvale.Ini", "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\nBits = 32\n" + display +
                                  "[3dEngine]\n1stTime = 0\nDevMode = " + std::to_string(devMode) + "\n" + engine +
                                  "[Path]\nShader01 = Scripts\\Engine.Shader\n");
      fs::remove("System.Log");
      const SChildResult r = RunTestCopy(
          m_WorkDir, "SystemChild.RunTheGame",
          {"ORVALE_GAME_CHILD=1", "ORVALE_FIXED_STEP_MS=33", "ORVALE_MAX_TURNS=20",
           "ORVALE_INPUT_SCRIPT=" + m_WorkDir + "/keys.txt", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
      EXPECT_TRUE(r.m_Exited) << r.m_Output;
      EXPECT_EQ(r.m_ExitCode, 0) << r.m_Output;
      // Standard error may have followed standard output into the log.
      const std::string log = ReadFile("System.Log");
      const std::string said = r.m_Output + log;
      EXPECT_NE(said.find(std::string(k_LiveLine) + "0\n"), std::string::npos) << said;
      EXPECT_EQ(said.find(k_LiveLine), said.rfind(k_LiveLine)) << said;
      EXPECT_NE(log.find("Info: MaxV:"), std::string::npos) << log;
    }
  }
}

}  // namespace
