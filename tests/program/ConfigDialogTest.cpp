// The settings program as a user meets it: `config` opens its dialog on a game
// folder under an X server (an Xvfb of the test's own), xdotool
// types into it, and the ini must then hold exactly the expected bytes. A
// screenshot of the dialog is left in the build folder for review.
#include <ChildProcess.h>
#include <TestDir.h>
#include <Xvfb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const k_Config = ORVALE_BINARY_DIR "/config/config";
const char* const k_Shot = ORVALE_BINARY_DIR "/config/config_shot";
const char* const k_ShotFolder = ORVALE_BINARY_DIR "/test-output";
// GTK, GDK and fontconfig keep their caches until the process ends, by design.
const char* const k_NoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

// Runs a program to its end and returns what it printed, or "" on failure.
std::string Capture(const std::vector<std::string>& args, const std::string& scratch) {
  const pid_t pid = Spawn(args, scratch);
  if (Wait(pid, 30) != 0) return std::string();
  std::string text;
  if (FILE* f = std::fopen(scratch.c_str(), "rb")) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

class ConfigDialogTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    // Each test has an X server of its own: tests run in parallel, and keys go
    // to whichever window has the focus.
    if (!m_X.StartOrUseDisplay()) GTEST_SKIP() << "no display and no Xvfb";
    if (::testing::Test::IsSkipped() || HasFatalFailure()) return;
    WriteFile("Menu/lang_English.txt", "");
    WriteFile("Menu/lang_French.txt", "");
    for (const char* name : {"lang_English.cfg", "lang_French.cfg"})
      WriteFile(std::string("Menu/") + name, ReadFile(std::string(ORVALE_SOURCE_DIR) + "/data/Menu/" + name));
  }

  void TearDown() override {
    if (m_Config > 0) Wait(m_Config, 0);
    m_X.Stop();
    CTestDir::TearDown();
  }

  void StartConfig() {
    // On the test's X server, even on a desktop that also offers Wayland, and
    // without looking for an accessibility bus that a test machine lacks.
    m_Config = Spawn({k_Config}, m_WorkDir + "/config.log", {k_NoLeakCheck, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"});
    ASSERT_GT(m_Config, 0);
  }

  // The dialog's X window, once it is shown; "" when it never appears.
  std::string FindDialog() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string id =
          Capture({"xdotool", "search", "--onlyvisible", "--name", "^Orvale - Config 1\\.0$"}, m_Root + "/search.txt");
      const size_t end = id.find('\n');
      if (end != std::string::npos && end > 0) return id.substr(0, end);
      int status;
      if (waitpid(m_Config, &status, WNOHANG) == m_Config) {
        m_Config = 0;
        ADD_FAILURE() << "config ended before its dialog showed:\n" << ReadFile("config.log");
        return std::string();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the dialog did not show";
    return std::string();
  }

  // With no window manager, focus has to be given to the dialog directly.
  void Focus(const std::string& window) { ASSERT_EQ(Wait(Spawn({"xdotool", "windowfocus", "--sync", window}), 30), 0); }

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "40"};
    args.insert(args.end(), keys.begin(), keys.end());
    ASSERT_EQ(Wait(Spawn(args), 30), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  void Screenshot(const std::string& window, const std::string& name) {
    std::filesystem::create_directories(k_ShotFolder);
    const std::string path = std::string(k_ShotFolder) + "/" + name;
    ASSERT_EQ(Wait(Spawn({k_Shot, path, window}, "/dev/null", {k_NoLeakCheck}), 30), 0);
    std::printf("screenshot of the dialog: %s\n", path.c_str());
    RecordProperty("screenshot", path);
  }

  int EndConfig() {
    const int result = Wait(m_Config, 30);
    m_Config = 0;
    return result;
  }

  CXvfb m_X;
  pid_t m_Config = 0;
};

const char* const k_Ini =
    "[Display]\r\nWidth=800\r\nHeight=600\r\nWindow=1\r\nBits=32\r\n\r\n"
    "[Game]\r\nLanguage=English\r\nUseDeluxe=0\r\n\r\n"
    "[Controller]\r\nPlayer1=9\r\n";

TEST_F(ConfigDialogTest, OkWritesTheChoicesMade) {
  WriteFile("Orvale.ini", k_Ini);
  StartConfig();
  const std::string window = FindDialog();
  ASSERT_FALSE(window.empty());
  Focus(window);
  // The resolution list has the focus: one step down is 1024x768; four tabs
  // lead to "Enhanced Background", which the space bar ticks.
  Keys({"Down", "Tab", "Tab", "Tab", "Tab", "space"});
  Screenshot(window, "config-dialog.png");
  Keys({"Return"});
  ASSERT_EQ(EndConfig(), 0) << ReadFile("config.log");
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Display]\r\nOV_H\t\t=\t-1\r\nOV_W\t\t=\t-1\r\nWidth=1024\r\nHeight=768\r\nWindow=1\r\nBits=32\r\n\r\n"
            "[Game]\r\nProfile\t\t=\tDefault\r\nLanguage=English\r\nUseDeluxe=1\r\n\r\n"
            "[Controller]\r\nPlayer1=6\r\n"
            "\r\n\r\n[3dEngine]\r\n1stTime\t\t=\t0\r\n\r\n\r\n");
}

TEST_F(ConfigDialogTest, ChosenLanguageRelabelsTheDialogAndIsWritten) {
  WriteFile("Orvale.ini", k_Ini);
  StartConfig();
  const std::string window = FindDialog();
  ASSERT_FALSE(window.empty());
  Focus(window);
  // Five tabs lead to the language list (English, French): one step down.
  Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Down"});
  Screenshot(window, "config-dialog-french.png");
  Keys({"Return"});
  ASSERT_EQ(EndConfig(), 0) << ReadFile("config.log");
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Display]\r\nOV_H\t\t=\t-1\r\nOV_W\t\t=\t-1\r\nWidth=800\r\nHeight=600\r\nWindow=1\r\nBits=32\r\n\r\n"
            "[Game]\r\nProfile\t\t=\tDefault\r\nLanguage=French\r\nUseDeluxe=0\r\n\r\n"
            "[Controller]\r\nPlayer1=6\r\n"
            "\r\n\r\n[3dEngine]\r\n1stTime\t\t=\t0\r\n\r\n\r\n");
}

TEST_F(ConfigDialogTest, EscapeLeavesTheIniAlone) {
  WriteFile("Orvale.ini", k_Ini);
  StartConfig();
  const std::string window = FindDialog();
  ASSERT_FALSE(window.empty());
  Focus(window);
  Keys({"Down", "Tab", "space", "Escape"});
  ASSERT_EQ(EndConfig(), 0) << ReadFile("config.log");
  EXPECT_EQ(ReadFile("Orvale.ini"), k_Ini);
}

TEST_F(ConfigDialogTest, FocusedButtonTakesEnter) {
  WriteFile("Orvale.ini", k_Ini);
  StartConfig();
  const std::string window = FindDialog();
  ASSERT_FALSE(window.empty());
  Focus(window);
  // Ten tabs lead to "Safe Default", which Enter presses; eight more (round
  // through the first control) to OK, which Enter presses too.
  Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
  Screenshot(window, "config-dialog-safe-default.png");
  Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
  ASSERT_EQ(EndConfig(), 0) << ReadFile("config.log");
  EXPECT_EQ(ReadFile("Orvale.ini"),
            "[Display]\r\nOV_H\t\t=\t-1\r\nOV_W\t\t=\t-1\r\nRefreshRate\t=\t75\r\n"
            "Width=800\r\nHeight=600\r\nWindow=0\r\nBits=16\r\n\r\n"
            "[Game]\r\nProfile\t\t=\tDefault\r\nLanguage=English\r\nUseDeluxe=0\r\n\r\n"
            "[Controller]\r\nPlayer1=6\r\n"
            "\r\n\r\n[3dEngine]\r\n1stTime\t\t=\t0\r\n\r\n\r\n");
}

TEST_F(ConfigDialogTest, OkUnchangedOnTheShippedIniKeepsTheDemosChoices) {
  // The main ini a fresh game folder gets: what the game plays with (English,
  // a 640 x 480 window, its 320 x 200 picture scaled) is what the dialog shows.
  WriteFile("Orvale.Ini", ReadFile(ORVALE_MAIN_INI_SOURCE));
  StartConfig();
  const std::string window = FindDialog();
  ASSERT_FALSE(window.empty());
  Focus(window);
  Keys({"Return"});
  ASSERT_EQ(EndConfig(), 0) << ReadFile("config.log");
  const struct {
    const char* m_Key;
    const char* m_Value;
  } expected[] = {{"Width", "640"}, {"Height", "480"},      {"Window", "1"},         {"Bits", "32"},
                  {"OV_W", "320"},  {"OV_H", "200"},        {"Language", "English"}, {"UseDeluxe", "1"},
                  {"Player1", "1"}, {"Profile", "Default"}, {"1stTime", "0"}};
  for (const auto& e : expected)
    EXPECT_EQ(IniValue("Orvale.Ini", e.m_Key), e.m_Value) << e.m_Key << " in\n" << ReadFile("Orvale.Ini");
}

class ConfigWithoutDisplay : public CTestDir {};

TEST_F(ConfigWithoutDisplay, SaysSoAndEndsWithOne) {
  const pid_t pid = Spawn({k_Config}, m_WorkDir + "/config.log", {"DISPLAY=", "WAYLAND_DISPLAY=", k_NoLeakCheck});
  EXPECT_EQ(Wait(pid, 30), 1);
  const std::string text = ReadFile("config.log");
  EXPECT_NE(text.find("cannot open a display"), std::string::npos) << text;
}

}  // namespace
