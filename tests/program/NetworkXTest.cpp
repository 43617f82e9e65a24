// A network game tried as two new users on one machine would: two Orvale
// windows on an Xvfb of the test's own, on the real clock, with real keys
// and typing sent by xdotool to the window that has the focus. One hosts,
// the other finds it over the whole network (a broadcast on loopback) and
// joins; each says a line, the host starts, and both games run: the host's
// window is closed, and the menu over the game, which only a started game
// has, ends the joiner. The lobby and the joiner's title are kept as
// screenshots for a look.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "GameWindowTest.h"
#include "NetworkGame.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";
const char* const k_ShotFolder = ORVALE_BINARY_DIR "/test-output/network-x";

class CNetworkXTest : public CGameWindowTest {
 protected:
  void SetUp() override {
    CGameWindowTest::SetUp();
    m_Port = NetRunPort(40000);
  }

  void TearDown() override {
    for (pid_t& pid : m_Games)
      if (pid > 0) Wait(pid, 0);
    CGameWindowTest::TearDown();
  }

  // A game in a folder of its own; its window's id, empty when none came.
  std::string Start(const std::string& name) {
    const std::string folder = m_WorkDir + "/" + name;
    MakeNetGameFolder(folder,
                      "[Display]\nWidth = 640\nHeight = 480\nWindow = 1\nBits = 32\n"
                      "[Path]\nShader01 = Scripts\\Engine.Shader\n",
                      m_Port, "Two Windows");
    if (chdir(folder.c_str()) != 0) return "";
    const pid_t pid = Spawn({k_Orvale}, folder + "/game.log",
                            {m_Display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    if (chdir(m_WorkDir.c_str()) != 0) return "";
    m_Games.push_back(pid);
    // The new window: the game's that is not yet known.
    const std::string id = FindWindow(m_Windows);
    if (!id.empty()) m_Windows.push_back(id);
    return id;
  }

  // The window gets the focus (the other loses it), as a click on it does.
  void Focus(const std::string& window) {
    EXPECT_TRUE(Xdo({"windowfocus", "--sync", window}));
    Pause(0.5);
  }

  // Enter on a line typed in place, the text typed key by key, Enter.
  void Say(const std::string& window, const std::string& text) {
    Press(window, "Return");
    EXPECT_TRUE(Xdo({"type", "--window", window, "--delay", "60", text}));
    Pause(0.3);
    Press(window, "Return");
  }

  // A screenshot (F11) of the game in folder, kept as name for a look.
  void Shot(const std::string& window, const std::string& folder, const std::string& name) {
    Press(window, "F11");
    Pause(0.5);
    fs::create_directories(k_ShotFolder);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_WorkDir + "/" + folder)) {
      const std::string file = entry.path().filename().string();
      if (file.compare(0, 3, "OV_") == 0)
        fs::copy_file(entry.path(), std::string(k_ShotFolder) + "/" + name + ".Bmp",
                      fs::copy_options::overwrite_existing, error);
      if (file.compare(0, 3, "OV_") == 0) fs::remove(entry.path(), error);
    }
  }

  // Escape skips the title to the meadow, Escape again opens the menu over
  // the game; its Quit, Yes, ends the program.
  void QuitFromTheGame(const std::string& window) {
    Press(window, "Escape");
    Pause(3.0);
    Press(window, "Escape");
    Pause(1.0);
    Press(window, "Down", 4);
    Press(window, "Return");
    Press(window, "Up");
    // Yes: the window is gone before the key comes up.
    EXPECT_TRUE(Xdo({"keydown", "--window", window, "Return"}));
    Pause(0.1);
    Xdo({"keyup", "--window", window, "Return"});
  }

  std::string Log(const std::string& folder) const { return ReadFile(m_WorkDir + "/" + folder + "/System.Log"); }

  int m_Port = 0;
  std::vector<pid_t> m_Games;
  std::vector<std::string> m_Windows;
};

TEST_F(CNetworkXTest, TwoWindowsHostJoinChatAndStart) {
  const std::string host = Start("host");
  ASSERT_FALSE(host.empty()) << ReadFile("host/game.log");
  Focus(host);
  Pause(4.0);  // the loading screen's two seconds, then the title menu
  // Network game, Host a game, Open the game: the lobby.
  Press(host, "Down", 4);
  Press(host, "Return");
  Press(host, "Return");
  Press(host, "Down", 2);
  Press(host, "Return");

  const std::string joiner = Start("joiner");
  ASSERT_FALSE(joiner.empty()) << ReadFile("joiner/game.log");
  Focus(joiner);
  Pause(4.0);
  // Network game, Join a game, Find the games (the address "0": the whole
  // network), the game found: the lobby.
  Press(joiner, "Down", 4);
  Press(joiner, "Return");
  Press(joiner, "Down");
  Press(joiner, "Return");
  Press(joiner, "Down");
  Press(joiner, "Return");
  Pause(2.0);  // the search waits for answers
  Press(joiner, "Down");
  Press(joiner, "Return");
  Pause(1.0);
  Say(joiner, "hello from the second window");
  Pause(1.0);

  Focus(host);
  Say(host, "welcome");
  Pause(1.0);
  Shot(host, "host", "lobby_host");
  // Start the game (below Say and the pings).
  Press(host, "Down", 2);
  Press(host, "Return");
  Pause(1.0);

  // The joiner, in the background meanwhile, starts as it gets the focus back.
  Focus(joiner);
  Pause(1.0);
  Shot(joiner, "joiner", "title_joiner");
  // The host's player closes the window (the session ends with it); the
  // joiner plays on alone and quits from the menu over its game.
  Focus(host);
  EXPECT_TRUE(Xdo({"keydown", "--window", host, "alt", "F4"}));
  Pause(0.1);
  Xdo({"keyup", "--window", host, "alt", "F4"});
  Pause(1.0);
  Focus(joiner);
  QuitFromTheGame(joiner);

  for (size_t i = 0; i < m_Games.size(); ++i) {
    const int code = Wait(m_Games[i], 30);
    m_Games[i] = 0;
    EXPECT_EQ(code, 0) << (i == 0 ? Log("host") : Log("joiner"));
  }
  const std::string hostLog = Log("host"), joinerLog = Log("joiner");
  EXPECT_NE(hostLog.find("\tHosting session started"), std::string::npos) << hostLog;
  EXPECT_NE(joinerLog.find(
                "\tHosted Session 0: 'Two Windows', at 'tcpip:hostname=127.0.0.1;port=" + std::to_string(m_Port) + "'"),
            std::string::npos)
      << joinerLog;
  EXPECT_NE(joinerLog.find("\tTrying to connect to host 'Two Windows'"), std::string::npos) << joinerLog;
  // The joiner quit from the menu over the game, which only a started game opens.
  EXPECT_NE(joinerLog.find("=== Exit from Menu Action ==="), std::string::npos) << joinerLog;
  for (const std::string* log : {&hostLog, &joinerLog}) EXPECT_EQ(log->find("Error"), std::string::npos) << *log;
}

}  // namespace
