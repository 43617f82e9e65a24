// Three players on one machine, as three real Orvale processes, headless on
// the fixed-step clock with scripted keys: one hosts, one finds the game over
// the whole network (a broadcast on loopback) and one at its address and port.
// Each says a line in the lobby, the host measures the pings and starts, and
// all three games begin at the title together. The scripts keep in step with
// "wait net" lines, each waiting before what it waits for is sent, so every
// chat line arrives at a known turn and its time prefix is the same each run.
// The lobbies and the three titles are compared with their golden pictures;
// the ping values, measured on the real clock, are left out of the lobby's.
// A joiner whose host leaves is told so.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "InputScript.h"
#include "NetworkGame.h"
#include "TestDir.h"

namespace {

namespace fs = std::filesystem;

const char* const k_Orvale = ORVALE_BINARY_DIR "/game/Orvale";
const char* const k_Golden = ORVALE_SOURCE_DIR "/tests/program/golden/network";
const char* const k_ShotFolder = ORVALE_BINARY_DIR "/test-output/network";

// The ping line of the lobby (y 330 to 350 of the menus' 640 x 480), in the
// 320 x 240 shot.
const int k_PingTop = 163;
const int k_PingBottom = 177;

struct SPlayer {
  std::string m_Name;
  std::string m_Folder;
  pid_t m_Pid = 0;
};

class CNetworkLobbyTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    m_Port = NetRunPort(30000);
  }

  void TearDown() override {
    for (SPlayer& p : m_Players)
      if (p.m_Pid > 0) Wait(p.m_Pid, 0);
    CTestDir::TearDown();
  }

  // A copy of the game folder for the player, with its main ini and script.
  void Prepare(const std::string& name, const CInputScript& script, int maxTurns) {
    SPlayer player;
    player.m_Name = name;
    player.m_Folder = m_WorkDir + "/" + name;
    MakeNetGameFolder(player.m_Folder,
                      "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\nBits = 32\n"
                      "[Path]\nShader01 = Scripts\\Engine.Shader\n",
                      m_Port, "Meadow Run");
    WriteFile(name + "/keys.txt", script.Text());
    m_MaxTurns.push_back(maxTurns);
    m_Players.push_back(player);
  }

  // Starts every player, each in its own folder, and waits for all.
  void RunAll(int seconds) {
    for (size_t i = 0; i < m_Players.size(); ++i) {
      SPlayer& p = m_Players[i];
      ASSERT_EQ(chdir(p.m_Folder.c_str()), 0);
      p.m_Pid = Spawn(
          {k_Orvale}, p.m_Folder + "/out.txt",
          {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ORVALE_FIXED_STEP_MS=33", "ORVALE_INPUT_SCRIPT=keys.txt",
           "ORVALE_NET_STATE=lan", "ORVALE_MAX_TURNS=" + std::to_string(m_MaxTurns[i])});
      ASSERT_EQ(chdir(m_WorkDir.c_str()), 0);
    }
    for (SPlayer& p : m_Players) {
      const int code = Wait(p.m_Pid, seconds);
      p.m_Pid = 0;
      EXPECT_EQ(code, 0) << p.m_Name << ":\n" << Log(p);
    }
  }

  // The player's log, also kept beside the shots for a look.
  std::string Log(const SPlayer& p) const {
    fs::create_directories(k_ShotFolder);
    fs::copy_file(p.m_Folder + "/System.Log", std::string(k_ShotFolder) + "/" + p.m_Name + ".Log",
                  fs::copy_options::overwrite_existing);
    return ReadFile(p.m_Folder + "/System.Log");
  }

  // Player p's screenshot n against the golden picture, the rows from top to
  // bottom (of the 240) left out of both when top < bottom.
  void ExpectShot(const SPlayer& p, int n, const std::string& golden, int top = 0, int bottom = 0) const {
    char shotName[32];
    std::snprintf(shotName, sizeof shotName, "/OV_%03d.Bmp", n);
    std::string shot = ReadFile(p.m_Folder + shotName);
    ASSERT_FALSE(shot.empty()) << p.m_Name << shotName << " (" << golden << ") was not written";
    fs::create_directories(k_ShotFolder);
    const std::string kept = std::string(k_ShotFolder) + "/" + golden + "_" + p.m_Name + ".Bmp";
    fs::copy_file(p.m_Folder + shotName, kept, fs::copy_options::overwrite_existing);
    std::string want = ReadFile(std::string(k_Golden) + "/" + golden + ".Bmp");
    ASSERT_FALSE(want.empty()) << "no golden " << golden;
    Blank(&shot, top, bottom);
    Blank(&want, top, bottom);
    EXPECT_TRUE(shot == want) << p.m_Name << "'s picture differs from tests/program/golden/network/" << golden
                              << ".Bmp; the shot is " << kept;
  }

  // Clears rows top to bottom - 1 (from the top) of a 24-bit bottom-up BMP.
  static void Blank(std::string* bmp, int top, int bottom) {
    if (top >= bottom || bmp->size() < 54) return;
    const auto u32 = [&](size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>((*bmp)[at])) |
             static_cast<unsigned>(static_cast<unsigned char>((*bmp)[at + 1])) << 8 |
             static_cast<unsigned>(static_cast<unsigned char>((*bmp)[at + 2])) << 16 |
             static_cast<unsigned>(static_cast<unsigned char>((*bmp)[at + 3])) << 24;
    };
    const unsigned offset = u32(10), width = u32(18), height = u32(22);
    const size_t stride = (width * 3 + 3) / 4 * 4;
    for (int y = top; y < bottom && y < static_cast<int>(height); ++y) {
      const size_t row = offset + (height - 1 - static_cast<unsigned>(y)) * stride;
      if (row + stride <= bmp->size()) bmp->replace(row, stride, stride, '\0');
    }
  }

  int m_Port = 0;
  std::vector<SPlayer> m_Players;
  std::vector<int> m_MaxTurns;
};

TEST_F(CNetworkLobbyTest, AHostAndTwoJoinersChatAndStartTogether) {
  // The title menu: New game, Checkpoints, Profiles, Options, Network game.
  CInputScript host, broadcast, address;
  for (CInputScript* s : {&host, &broadcast, &address}) s->Key("Down", 4).Key("Return");
  // The host: Host a game, Open the game (the name and port of the ini),
  // then the lobby waits for both players.
  host.Key("Return").Key("Down", 2).Key("Return").WaitNet("players", 3).MidSecond();
  // The joiners: Join a game; one searches "0" (the whole network), the
  // other the host's address and port, typed. A search that comes before
  // the host has opened finds nothing: a first search (which also tells the
  // layer what game its own search looks for), a wait for the host to
  // answer, a second search.
  broadcast.Key("Down").Key("Return").Key("Down").Key("Return").WaitNet("hosts", 1).Key("Return");
  address.Key("Down").Key("Return").Edit("127.0.0.1:" + std::to_string(m_Port)).Key("Down").Key("Return");
  address.WaitNet("hosts", 1).Key("Return");
  // The game found, then the lobby.
  for (CInputScript* s : {&broadcast, &address}) s->Key("Down").Key("Return").WaitNet("players", 3);

  // Each says a line once the one before it has arrived. A receiver waits
  // half a second past a whole one, before the line is sent (its sender
  // waits longer first), so the line's time prefix is that second even when
  // it arrives a few turns early.
  broadcast.MidSecond().WaitNet("received", 1);
  address.MidSecond().WaitNet("received", 1);
  host.Wait(60).Edit("Hello from the host").MidSecond().WaitNet("received", 2);
  broadcast.Wait(60).Edit("Broadcast found you").MidSecond().WaitNet("received", 2).Shot();
  address.MidSecond().WaitNet("received", 2).Wait(60).Edit("Address found you too").Shot();
  // The host measures the pings twice (the second shows what the first
  // gave), with the lobby's picture, then starts. Each joiner waits for both
  // pings and the start, which starts its game. The three titles are taken
  // 68 turns after each game started.
  host.Key("Down").Key("Return").Wait(30).Key("Return").Wait(30).Shot();
  host.Key("Down").Key("Return").Wait(60).Shot();
  for (CInputScript* s : {&broadcast, &address}) s->WaitNet("received", 5).Wait(67).Shot();

  Prepare("host", host, host.Turn() + 30);
  Prepare("broadcast", broadcast, broadcast.Turn() + 30);
  Prepare("address", address, address.Turn() + 30);
  RunAll(240);

  const SPlayer& h = m_Players[0];
  const SPlayer& b = m_Players[1];
  const SPlayer& a = m_Players[2];
  const std::string hostLog = Log(h), broadcastLog = Log(b), addressLog = Log(a);
  for (const std::string* log : {&hostLog, &broadcastLog, &addressLog}) {
    EXPECT_NE(log->find("=====> DirectPlay Network init <====="), std::string::npos) << *log;
    EXPECT_NE(log->find("\tFound 1 Service Provider(s)"), std::string::npos) << *log;
    EXPECT_EQ(log->find("gave up after 30 s"), std::string::npos) << *log;
    EXPECT_EQ(log->find("Error"), std::string::npos) << *log;
  }
  const std::string port = std::to_string(m_Port);
  EXPECT_NE(hostLog.find("\tAddress built: 'tcpip:port=" + port + "'"), std::string::npos) << hostLog;
  EXPECT_NE(hostLog.find("\tHosting session started"), std::string::npos) << hostLog;
  // Both joiners found the host at its address and port, one by broadcast,
  // one by asking there.
  for (const std::string* log : {&broadcastLog, &addressLog}) {
    EXPECT_NE(log->find("\tHosted Session 0: 'Meadow Run', at 'tcpip:hostname=127.0.0.1;port=" + port + "'"),
              std::string::npos)
        << *log;
    EXPECT_NE(log->find("\tTrying to connect to host 'Meadow Run'"), std::string::npos) << *log;
  }
  EXPECT_NE(addressLog.find("\tAddress built: 'tcpip:hostname=127.0.0.1;port=" + port + "'"), std::string::npos)
      << addressLog;
  for (const std::string* log : {&hostLog, &broadcastLog, &addressLog})
    EXPECT_NE(log->find("\tClose session"), std::string::npos) << *log;

  ExpectShot(b, 0, "lobby_broadcast");
  ExpectShot(h, 0, "lobby_host", k_PingTop, k_PingBottom);
  ExpectShot(a, 0, "lobby_address");
  for (const SPlayer* p : {&h, &b, &a}) ExpectShot(*p, 1, "title");
}

TEST_F(CNetworkLobbyTest, AJoinerIsToldWhenTheHostLeaves) {
  CInputScript host, joiner;
  for (CInputScript* s : {&host, &joiner}) s->Key("Down", 4).Key("Return");
  host.Key("Return").Key("Down", 2).Key("Return").WaitNet("players", 2);
  joiner.Key("Down").Key("Return").Key("Down").Key("Return").WaitNet("hosts", 1).Key("Return");
  joiner.Key("Down").Key("Return").WaitNet("players", 2).MidSecond().WaitNet("received", 1);
  // The host says goodbye and leaves (Escape is Leave); the joiner's lobby
  // then says the session was lost, and keeps the chat.
  host.Wait(60).Edit("Goodbye").Key("Escape").Wait(30);
  joiner.Wait(300).Shot();
  Prepare("host", host, host.Turn());
  Prepare("joiner", joiner, joiner.Turn() + 10);
  RunAll(120);
  const std::string hostLog = Log(m_Players[0]), joinerLog = Log(m_Players[1]);
  EXPECT_NE(hostLog.find("\tClose session"), std::string::npos) << hostLog;
  EXPECT_EQ(joinerLog.find("gave up after 30 s"), std::string::npos) << joinerLog;
  ExpectShot(m_Players[1], 0, "lobby_lost");
}

}  // namespace
