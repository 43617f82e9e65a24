// The recording of ORVALE_RECORD_INPUT writes the input script's own lines:
// each one played back as a script gives the event it was written from, and a
// session recorded through the pump replays turn for turn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "PlatformLocal.h"
#include "PumpTurns.h"
#include "TestDir.h"
#include "TestWindow.h"

#include <plattest.h>

namespace {

LRESULT CALLBACK QuietProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class CScriptRecordTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatTestReloadScript();
    m_Hwnd = OpenTestWindow("Orvale Record Test", QuietProc, WS_OVERLAPPEDWINDOW, 320, 200);
    ASSERT_NE(m_Hwnd, nullptr);
    DrainSdl();
  }
  void TearDown() override {
    PlatRecordInputTo(nullptr);
    if (IsWindow(m_Hwnd)) DestroyWindow(m_Hwnd);
    PlatTestReloadScript();
    CTestDir::TearDown();
  }

  static std::vector<SDL_Event> DrainSdl() {
    std::vector<SDL_Event> events;
    SDL_Event e;
    while (SDL_PollEvent(&e)) events.push_back(e);
    return events;
  }

  SDL_Event Key(SDL_Scancode sc, bool down, bool repeat = false) const {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = m_Hwnd->m_SdlId;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    return e;
  }
  SDL_Event Text(const char* text) const {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = m_Hwnd->m_SdlId;
    std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    return e;
  }
  SDL_Event Window(Uint8 which) const {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = m_Hwnd->m_SdlId;
    e.window.event = which;
    return e;
  }

  // What the script's events of one turn push, after a script of `text`.
  std::vector<SDL_Event> Replay(const std::string& text, int turn) {
    PlatTestLoadScriptText(text.data(), text.size());
    DrainSdl();
    PlatStartTurn(turn);
    return DrainSdl();
  }

  // (turn, message) of the key, character, activation and close messages of
  // `passes` pump turns, with the events of `session` pushed before each turn.
  // The window stays (WM_CLOSE is not dispatched) for the replay.
  TTurnMessages Pump(int passes, const std::vector<std::vector<SDL_Event>>& session) {
    TTurnMessages seen;
    for (int pass = 1; pass <= passes; ++pass) {
      if (pass < static_cast<int>(session.size()))
        for (SDL_Event e : session[pass]) SDL_PushEvent(&e);
      PumpTurn(&seen, false);
      if (pass == 4 && !session.empty()) {
        MSG msg;
        // Taken after the turn's queue ran dry, so handled in the next turn.
        SDL_Event late = Key(SDL_SCANCODE_SPACE, true);
        SDL_PushEvent(&late);
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
      }
    }
    return seen;
  }

  HWND m_Hwnd = nullptr;
};

TEST_F(CScriptRecordTest, EachLineIsTheScriptsOwnAndPlaysBackAsItsEvent) {
  struct SCase {
    SDL_Event m_Event;
    const char* m_Line;
  };
  const SCase cases[] = {
      {Key(SDL_SCANCODE_RIGHT, true), "7 down Right"},
      {Key(SDL_SCANCODE_LSHIFT, false), "7 up Left Shift"},
      {Key(SDL_SCANCODE_KP_1, true), "7 down Keypad 1"},
      {Text("h\xC3\xA9llo w\xC3\xB6rld"), "7 text h\xC3\xA9llo w\xC3\xB6rld"},
      {Text("  two blanks"), "7 text   two blanks"},
      {Window(SDL_WINDOWEVENT_CLOSE), "7 close"},
      {Window(SDL_WINDOWEVENT_FOCUS_LOST), "7 focus out"},
      {Window(SDL_WINDOWEVENT_FOCUS_GAINED), "7 focus in"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Line);
    std::string line;
    ASSERT_TRUE(PlatScriptLine(7, c.m_Event, &line));
    EXPECT_EQ(line, c.m_Line);
    const std::vector<SDL_Event> back = Replay(line + "\n", 7);
    ASSERT_EQ(back.size(), 1u);
    const SDL_Event& e = back[0];
    ASSERT_EQ(e.type, c.m_Event.type);
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      EXPECT_EQ(e.key.keysym.scancode, c.m_Event.key.keysym.scancode);
    }
    if (e.type == SDL_TEXTINPUT) { EXPECT_STREQ(e.text.text, c.m_Event.text.text); }
    if (e.type == SDL_WINDOWEVENT) {
      EXPECT_EQ(e.window.event, c.m_Event.window.event);
      EXPECT_EQ(e.window.windowID, m_Hwnd->m_SdlId);
    }
  }
}

TEST_F(CScriptRecordTest, EveryNamedKeyComesBackAsItself) {
  int named = 0;
  for (int sc = SDL_SCANCODE_UNKNOWN + 1; sc < SDL_NUM_SCANCODES; ++sc) {
    const SDL_Scancode scancode = static_cast<SDL_Scancode>(sc);
    std::string line;
    ASSERT_TRUE(PlatScriptLine(3, Key(scancode, true), &line));
    if (line.find(" scancode ") != std::string::npos) {
      // Without a name of its own (none, or one SDL gives two keys) it goes by number.
      EXPECT_EQ(line, "3 down scancode " + std::to_string(sc));
    } else {
      ++named;
    }
    const std::vector<SDL_Event> back = Replay(line, 3);
    ASSERT_EQ(back.size(), 1u) << line;
    EXPECT_EQ(back[0].key.keysym.scancode, scancode) << line;
  }
  EXPECT_GT(named, 200);  // letters, digits, the function keys, the keypad, the media keys...
  std::string line;
  ASSERT_TRUE(PlatScriptLine(3, Key(SDL_SCANCODE_RETURN2, true), &line));
  EXPECT_EQ(line, "3 down scancode 158") << "SDL names it \"Return\" too";
  ASSERT_TRUE(PlatScriptLine(3, Key(SDL_SCANCODE_RETURN, true), &line));
  EXPECT_EQ(line, "3 down Return");
}

TEST_F(CScriptRecordTest, WhatTheScriptCannotSayIsLeftOut) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  std::string line = "unchanged";
  EXPECT_FALSE(PlatScriptLine(1, Key(SDL_SCANCODE_A, true, true), &line)) << "a key repeat";
  EXPECT_FALSE(PlatScriptLine(1, motion, &line));
  EXPECT_FALSE(PlatScriptLine(1, Window(SDL_WINDOWEVENT_MINIMIZED), &line));
  EXPECT_FALSE(PlatScriptLine(1, Text("\n"), &line)) << "a line holds no line end";
  EXPECT_EQ(line, "unchanged");
}

TEST_F(CScriptRecordTest, ASessionRecordedThroughThePumpReplaysTurnForTurn) {
  const std::string path = m_WorkDir + "/recorded.txt";
  PlatRecordInputTo(path.c_str());
  PlatResetTurns();
  std::vector<std::vector<SDL_Event>> session(8);
  session[2] = {Key(SDL_SCANCODE_RIGHT, true), Key(SDL_SCANCODE_RIGHT, true, true), Text("ok")};
  session[3] = {Key(SDL_SCANCODE_RIGHT, false), Window(SDL_WINDOWEVENT_FOCUS_LOST)};
  session[6] = {Window(SDL_WINDOWEVENT_FOCUS_GAINED), Key(SDL_SCANCODE_SPACE, false)};
  session[7] = {Window(SDL_WINDOWEVENT_CLOSE)};
  const TTurnMessages played = Pump(8, session);
  PlatRecordInputTo(nullptr);
  const std::string recorded = ReadFile("recorded.txt");
  EXPECT_EQ(recorded,
            "# Recorded input: play it back with ORVALE_INPUT_SCRIPT\n"
            "2 down Right\n"
            "2 text ok\n"
            "3 up Right\n"
            "3 focus out\n"
            "5 down Space\n"
            "6 focus in\n"
            "6 up Space\n"
            "7 close\n");
  const TTurnMessages want = {{2, WM_KEYDOWN}, {2, WM_KEYDOWN}, {2, WM_CHAR}, {2, WM_CHAR},  {3, WM_KEYUP},
                              {3, 1001u},      {5, WM_KEYDOWN}, {6, 1000u},   {6, WM_KEYUP}, {7, WM_CLOSE}};
  EXPECT_EQ(played, want) << "the session itself, with the system's repeat";

  // Played back: the same turns, without the repeat the recording leaves out.
  PlatTestLoadScriptText(recorded.data(), recorded.size());
  PlatResetTurns();
  DrainSdl();
  TTurnMessages wantBack = want;
  wantBack.erase(wantBack.begin() + 1);
  EXPECT_EQ(Pump(8, {}), wantBack);
}

}  // namespace
