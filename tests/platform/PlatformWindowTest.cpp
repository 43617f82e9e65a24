/*
 * Checks the window layer that turns SDL events into Windows messages, along with its clocks,
 * input scripts, message boxes and clipboard. The window tests push SDL events, pump them with
 * Drain and read what the window procedure stored in s_Seen. Others look at the messages straight
 * from PeekMessageA, where order or removal matters. Keys, clock modes and environment settings
 * last longer than one test, so the tests put them back before they end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PlatformLocal.h"
#include "PumpTurns.h"
#include "ScriptLineCases.h"
#include "TestDir.h"

#include <plattest.h>

namespace {

struct SSeen {
  UINT m_Message;
  WPARAM m_WParam;
  LPARAM m_LParam;
};

// A window procedure is a plain function with no fixture to write to, so the record is global. It
// mixes the messages of all windows of the class, and tests clear it before a part they want to
// read alone.
std::vector<SSeen> s_Seen;

// Records first and then passes the message on, so the default handling still destroys on close
// and validates on paint.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  s_Seen.push_back({msg, wParam, lParam});
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class CWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_Seen.clear();
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "Orvale Test";
    RegisterClassA(&wc);  // once per process; later calls find it there
    m_Hwnd =
        CreateWindowExA(0, "Orvale Test", "Orvale Test", 0xCF0000, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m_Hwnd, nullptr);
    // Creation leaves messages of its own. They are pumped out and dropped so that a test sees
    // just what it caused.
    Drain();
    s_Seen.clear();
  }
  void TearDown() override { DestroyWindow(m_Hwnd); }

  // One pass of the pump, as the system layer runs it.
  std::vector<MSG> Drain() {
    std::vector<MSG> got;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      got.push_back(msg);
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      // A paint request that nobody validates is returned again and again, so the loop needs a
      // limit to end.
      if (got.size() > 1000) break;
    }
    return got;
  }

  // The event waits in SDL's queue and becomes a message when the pump next runs, so a Drain or a
  // peek has to follow. The window's SDL id ties it to m_Hwnd.
  void PushKey(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = m_Hwnd->m_SdlId;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
  }
  void PushWindow(Uint8 which) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = m_Hwnd->m_SdlId;
    e.window.event = which;
    SDL_PushEvent(&e);
  }
  std::vector<UINT> Messages() const {
    std::vector<UINT> out;
    for (const SSeen& s : s_Seen) out.push_back(s.m_Message);
    return out;
  }

  HWND m_Hwnd = nullptr;
};

TEST_F(CWindowTest, CloseButtonGivesCloseThenDestroyAndWindowIsGone) {
  PushWindow(SDL_WINDOWEVENT_CLOSE);
  Drain();
  // The close message reaches DefWindowProcA through RecordingProc, and its default handling
  // destroys the window, hence the second message.
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(IsWindow(m_Hwnd));
  EXPECT_FALSE(DestroyWindow(m_Hwnd));  // harmless when repeated
  EXPECT_FALSE(PostMessageA(m_Hwnd, WM_USER, 0, 0));
  EXPECT_NE(PlatSdlWindow(m_Hwnd), nullptr);  // devices may still let go of it
}

TEST_F(CWindowTest, FocusAndMinimiseBecomeOneActivationEach) {
  PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);  // a new window counts as active already
  PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
  PushWindow(SDL_WINDOWEVENT_MINIMIZED);
  PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);  // SDL's second word for the same change
  PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
  Drain();
  std::vector<WPARAM> activations;
  for (const SSeen& s : s_Seen)
    if (s.m_Message == WM_ACTIVATE) activations.push_back(s.m_WParam);
  // Six events give four activations: the first gain and the second loss change nothing. The high
  // word of 1 marks the loss that came from minimising.
  EXPECT_EQ(activations,
            (std::vector<WPARAM>{WA_INACTIVE, WA_ACTIVE, static_cast<WPARAM>(MAKELONG(WA_INACTIVE, 1)), WA_ACTIVE}));
}

TEST_F(CWindowTest, KeysBecomeVirtualKeysWithScanCodes) {
  struct SCase {
    SDL_Scancode m_Sc;
    WPARAM m_Vk;
    int m_Scan;
    bool m_Extended;
  };
  // Some rows differ in one field only: Return and keypad Enter share key and scan code, and the
  // extended flag alone tells them apart.
  const SCase cases[] = {
      {SDL_SCANCODE_A, 'A', 0x1E, false},
      {SDL_SCANCODE_0, '0', 0x0B, false},
      {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
      {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
      {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
      {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
      {SDL_SCANCODE_F11, VK_F11, 0x57, false},
      {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
      {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
      {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
      {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},
      {SDL_SCANCODE_KP_5, VK_NUMPAD5, 0x4C, false},
  };
  for (const SCase& c : cases) {
    s_Seen.clear();
    PushKey(c.m_Sc, true);
    // The key is let go within its own case, so it isn't held when the next one starts.
    PushKey(c.m_Sc, false);
    Drain();
    std::vector<SSeen> keys;
    // Return and Escape also give WM_CHAR through TranslateMessage, so other messages are left out
    // of the count.
    for (const SSeen& s : s_Seen)
      if (s.m_Message == WM_KEYDOWN || s.m_Message == WM_KEYUP) keys.push_back(s);
    ASSERT_EQ(keys.size(), 2u) << SDL_GetScancodeName(c.m_Sc);
    EXPECT_EQ(keys[0].m_Message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(keys[0].m_WParam, c.m_Vk) << SDL_GetScancodeName(c.m_Sc);
    // In lParam, bits 16 to 23 hold the scan code, bit 24 the extended flag, bit 30 whether the
    // key was already down and bit 31 whether it is being released.
    EXPECT_EQ((keys[0].m_LParam >> 16) & 0xFF, c.m_Scan) << SDL_GetScancodeName(c.m_Sc);
    EXPECT_EQ(((keys[0].m_LParam >> 24) & 1) != 0, c.m_Extended) << SDL_GetScancodeName(c.m_Sc);
    EXPECT_EQ((keys[0].m_LParam >> 30) & 1, 0);  // not down before
    EXPECT_EQ(keys[1].m_Message, static_cast<UINT>(WM_KEYUP));
    EXPECT_NE(static_cast<DWORD>(keys[1].m_LParam) & 0x80000000u, 0u);
  }
}

TEST_F(CWindowTest, AltMakesSystemKeys) {
  PushKey(SDL_SCANCODE_LALT, true);
  PushKey(SDL_SCANCODE_F4, true);
  PushKey(SDL_SCANCODE_F4, false);
  PushKey(SDL_SCANCODE_LALT, false);
  // F10 is a system key even with Alt up, which is why it's pressed after Alt is released.
  PushKey(SDL_SCANCODE_F10, true);
  Drain();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSKEYUP, WM_SYSKEYDOWN}));
  // Leaves no key held at the end of the test.
  PushKey(SDL_SCANCODE_F10, false);
  Drain();
}

TEST_F(CWindowTest, TranslateGivesControlCharactersAndTextGivesWindows1252) {
  PushKey(SDL_SCANCODE_BACKSPACE, true);
  PushKey(SDL_SCANCODE_TAB, true);
  PushKey(SDL_SCANCODE_RETURN, true);
  PushKey(SDL_SCANCODE_ESCAPE, true);
  PushKey(SDL_SCANCODE_LCTRL, true);
  PushKey(SDL_SCANCODE_V, true);
  PushKey(SDL_SCANCODE_V, false);
  PushKey(SDL_SCANCODE_LCTRL, false);
  PushKey(SDL_SCANCODE_B, true);  // a plain letter's character comes as text, not from the key
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = m_Hwnd->m_SdlId;
  std::snprintf(e.text.text, sizeof(e.text.text), "%s", "b\xC3\xA9\xE2\x82\xAC\xE4\xB8\x80");  // b, e acute, euro, CJK
  SDL_PushEvent(&e);
  Drain();
  std::vector<WPARAM> chars;
  for (const SSeen& s : s_Seen)
    if (s.m_Message == WM_CHAR) chars.push_back(s.m_WParam);
  // Control with V gives 22, the letter's place in the alphabet. The text bytes are UTF-8: C3 A9
  // becomes 0xE9, E2 82 AC becomes 0x80, and the last character has no place in Windows-1252, so
  // it becomes a question mark.
  EXPECT_EQ(chars, (std::vector<WPARAM>{8, 9, 13, 27, 22, 'b', 0xE9, 0x80, '?'}));
  // These keys were pressed above and not released.
  for (SDL_Scancode sc :
       {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_TAB, SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_B})
    PushKey(sc, false);
  Drain();
}

TEST_F(CWindowTest, PaintWaitsForAnEmptyQueueAndStaysUntilValidated) {
  InvalidateRect(nullptr, nullptr, FALSE);
  PostMessageA(m_Hwnd, WM_USER + 1, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  // The window was invalidated before the message was posted, yet the paint comes second. Taking
  // it off the queue doesn't settle it, so it's returned once more until dispatched.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));  // not validated yet
  DispatchMessageA(&msg);                               // DefWindowProc validates
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(CWindowTest, PostMessageFromOtherThreadsLosesNothing) {
  constexpr int THREADS = 4;
  constexpr int EACH = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([this, t] {
      // wParam carries the thread and lParam its running number, which is what the order check
      // below relies on.
      for (int i = 0; i < EACH; ++i) PostMessageA(m_Hwnd, 0x8001, static_cast<WPARAM>(t), i);
    });
  for (std::thread& t : threads) t.join();
  // The next number expected from each thread. Threads may interleave freely, but a gap or a swap
  // within one shows up at once.
  std::vector<int> next(THREADS, 0);
  MSG msg;
  int count = 0;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Messages of other kinds may be in the queue too and aren't counted.
    if (msg.message != 0x8001) continue;
    EXPECT_EQ(msg.lParam, next[msg.wParam]++);  // each thread's messages keep their order
    ++count;
  }
  EXPECT_EQ(count, THREADS * EACH);
}

TEST_F(CWindowTest, QuitIsQueuedInOrderWithoutWindow) {
  PostMessageA(m_Hwnd, WM_USER, 0, 0);
  PostQuitMessage(3);
  PostMessageA(m_Hwnd, WM_USER + 2, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // The quit message keeps its place between the two posted ones.
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(msg.hwnd, nullptr);
  // Takes out the message still waiting behind the quit.
  Drain();
}

HHOOK s_Hook = nullptr;
// lParam points at the message about to be returned, so changing it here changes what the pump
// gets. A nonzero wParam means the message is being removed, and a negative code must be passed on
// untouched.
LRESULT CALLBACK NullsCapsLock(int code, WPARAM wParam, LPARAM lParam) {
  MSG* msg = reinterpret_cast<MSG*>(lParam);
  if (code >= 0 && wParam && msg->message == WM_KEYDOWN && msg->wParam == VK_CAPITAL) msg->message = WM_NULL;
  return CallNextHookEx(s_Hook, code, wParam, lParam);
}

TEST_F(CWindowTest, MessageHookSeesAndChangesRemovedMessages) {
  s_Hook = SetWindowsHookExA(WH_GETMESSAGE, NullsCapsLock, nullptr, 0);
  ASSERT_NE(s_Hook, nullptr);
  PushKey(SDL_SCANCODE_CAPSLOCK, true);
  PushKey(SDL_SCANCODE_A, true);
  Drain();
  // The Caps Lock press reaches the window as WM_NULL, and the letter arrives unchanged.
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_NULL, WM_KEYDOWN}));
  EXPECT_TRUE(UnhookWindowsHookEx(s_Hook));
  EXPECT_FALSE(UnhookWindowsHookEx(s_Hook));
  // The releases come after the hook is gone and leave no key held.
  PushKey(SDL_SCANCODE_CAPSLOCK, false);
  PushKey(SDL_SCANCODE_A, false);
  Drain();
}

TEST_F(CWindowTest, RectanglesWorkAreaAndSizeMessages) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_GT(work.right - work.left, 0);
  EXPECT_GT(work.bottom - work.top, 0);
  ASSERT_TRUE(SetWindowPos(m_Hwnd, HWND_NOTOPMOST, 10, 20, 400, 300, SWP_SHOWWINDOW));
  RECT client{};
  ASSERT_TRUE(GetClientRect(m_Hwnd, &client));
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(m_Hwnd, &outer));
  EXPECT_EQ(outer.right - outer.left, 400);
  EXPECT_EQ(outer.bottom - outer.top, 300);
  EXPECT_LE(client.right, 400);
  // Sent inside the call, once, even though SDL reports the change again later.
  int sizes = 0;
  // Read before any pumping, so a match must have been sent from within SetWindowPos. The low word
  // of lParam is the client width.
  for (const SSeen& s : s_Seen)
    if (s.m_Message == WM_SIZE && s.m_WParam == SIZE_RESTORED && LOWORD(s.m_LParam) == client.right) ++sizes;
  EXPECT_EQ(sizes, 1);
  Drain();
  // The record wasn't cleared, so the one message counted above is in it again: 1 - 1 = 0. A
  // repeat during Drain would give -1.
  for (const SSeen& s : s_Seen)
    if (s.m_Message == WM_SIZE) --sizes;
  EXPECT_EQ(sizes, 0);
  EXPECT_EQ(GetWindowLongA(m_Hwnd, GWL_STYLE) & WS_VISIBLE, WS_VISIBLE);
}

// Windows and screen queries open the video again and again; past 255 of
// them the window made first keeps its size and its events.
TEST_F(CWindowTest, ManyWindowsLaterTheFirstIsStillWhole) {
  RECT before{};
  ASSERT_TRUE(GetClientRect(m_Hwnd, &before));
  ASSERT_GT(before.right, 0);
  // 300 rounds go well past 255, each with a window and a screen query.
  for (int i = 0; i < 300; ++i) {
    HWND other = CreateWindowExA(0, "Orvale Test", "Other", 0xCF0000, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr) << i;
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    DestroyWindow(other);
  }
  // Filled with -1 so that stale values can't pass for the answer.
  RECT client{-1, -1, -1, -1};
  ASSERT_TRUE(GetClientRect(m_Hwnd, &client));
  EXPECT_EQ(client.right, before.right);
  EXPECT_EQ(client.bottom, before.bottom);
  Drain();
  // The other windows share the procedure, so their messages are dropped before the key is tried.
  s_Seen.clear();
  PushKey(SDL_SCANCODE_A, true);
  Drain();
  ASSERT_FALSE(s_Seen.empty());
  EXPECT_EQ(s_Seen.front().m_Message, static_cast<UINT>(WM_KEYDOWN));
}

TEST(PlatformMessageBox, NeverBlocksInATestRunAndGivesTheDefaultButton) {
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO | MB_ICONWARNING), IDYES);
  // The default button follows the flags: without MB_DEFBUTTON2 it's the first, and with it the
  // second, which is No or Cancel here.
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
}

TEST(PlatformClock, FixedStepMovesByTurnsSleepsAndReads) {
  PlatTestSetFixedStep(40);
  PlatTestReloadScript();
  LARGE_INTEGER freq;
  ASSERT_TRUE(QueryPerformanceFrequency(&freq));
  // One count is one nanosecond, so the differences below read as nanoseconds.
  EXPECT_EQ(freq.QuadPart, 1000000000LL);
  MSG msg;
  // A peek that finds nothing ends the turn, so each such loop is one turn.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}  // turn 1 ends
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}  // turn 2: +40 ms
  QueryPerformanceCounter(&b);
  EXPECT_EQ(b.QuadPart - a.QuadPart, 40000000LL + 10000LL);  // the step and one read's quantum
  const DWORD t0 = timeGetTime();
  Sleep(250);
  const DWORD t1 = timeGetTime();
  EXPECT_EQ(t1 - t0, 250u);
  const ULONGLONG c0 = ReadTimeStampCounter();
  Sleep(1);
  const ULONGLONG c1 = ReadTimeStampCounter();
  // Sleeping 1 ms is 1000000 ns and a read adds 10000 ns. At two ticks per nanosecond that makes
  // 2020000.
  EXPECT_EQ(c1 - c0, 2u * (1000000u + 10000u));  // 2 GHz
  // A busy wait on any clock ends on its own.
  const DWORD start = timeGetTime();
  int spins = 0;
  while (timeGetTime() - start < 5) ++spins;
  // Each read moves the clock 10 microseconds, so 5 ms take up to 500 reads. The start may fall
  // late within its millisecond, which can save up to 100 of them.
  EXPECT_LE(spins, 500);
  EXPECT_GE(spins, 400);
  // Goes back to the real clock, which the next test measures.
  PlatTestSetFixedStep(0);
}

TEST(PlatformClock, RealClockMovesAndSleepSleeps) {
  LARGE_INTEGER a, b;
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  Sleep(20);
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  // One millisecond less than the sleep, to allow for rounding.
  EXPECT_GE(b.QuadPart - a.QuadPart, 19000000LL);
  PlatTestSetPerfCounterAvailable(FALSE);
  LARGE_INTEGER f;
  EXPECT_FALSE(QueryPerformanceFrequency(&f));
  // A failed query also sets the value to 0.
  EXPECT_EQ(f.QuadPart, 0);
  PlatTestSetPerfCounterAvailable(TRUE);
  PlatTestSetPerfCounterStalled(TRUE);
  QueryPerformanceCounter(&a);
  Sleep(5);
  QueryPerformanceCounter(&b);
  EXPECT_EQ(a.QuadPart, b.QuadPart);
  // Both switches act outside this test, so each is turned back once its part is done.
  PlatTestSetPerfCounterStalled(FALSE);
}

class CScriptTest : public CTestDir {};

TEST_F(CScriptTest, ScriptedEventsArriveAtTheirTurnAndMaxTurnsCloses) {
  // Each line starts with the turn it's meant for. The text line holds two characters and so gives
  // two WM_CHAR messages; the comment and the last line give nothing.
  WriteFile("input.txt",
            "# comment\n"
            "2 down Right\n"
            "2 text h\xC3\xA9\n"
            "3 up Right\n"
            "3 focus out\n"
            "4 focus in\n"
            "bogus line\n");
  setenv("ORVALE_INPUT_SCRIPT", (m_WorkDir + "/input.txt").c_str(), 1);
  setenv("ORVALE_MAX_TURNS", "5", 1);
  // The script and the turn limit are taken up here, so both variables must be set first.
  PlatTestReloadScript();
  s_Seen.clear();
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "Orvale Test";
  // This fixture doesn't derive from CWindowTest, so it registers the class itself in case no
  // window test ran before.
  RegisterClassA(&wc);
  HWND hwnd =
      CreateWindowExA(0, "Orvale Test", "Orvale Test", 0xCF0000, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  TTurnMessages seen;
  // Eight passes are more than the six needed, so the loop ends even if the window never closes.
  for (int pass = 0; pass < 8 && IsWindow(hwnd); ++pass) PumpTurn(&seen);
  // With a limit of 5 turns the close comes in turn 6, after the five have run in full.
  const std::vector<std::pair<int, UINT>> want = {{2, WM_KEYDOWN}, {2, WM_CHAR}, {2, WM_CHAR}, {3, WM_KEYUP},
                                                  {3, 1001u},      {4, 1000u},   {6, WM_CLOSE}};
  EXPECT_EQ(seen, want);
  EXPECT_FALSE(IsWindow(hwnd));
  unsetenv("ORVALE_INPUT_SCRIPT");
  unsetenv("ORVALE_MAX_TURNS");
  // Reloading with the variables gone drops the script and the limit, so they can't act on later
  // tests.
  PlatTestReloadScript();
}

}  // namespace

namespace {

TEST(PlatformScript, LinesParseOrAreSkipped) {
  // The number beside each text is how many events it must give. The rows test the edges: turn 0
  // is refused, sizes run from 1 to 16384, scan codes 0 and 512 fall outside, and signs, trailing
  // words or an oversized number void the line.
  const SScriptLineCase cases[] = {
      {"2 down Right", 1},
      {"2 up Left Shift", 1},
      {"x down Right", 0},
      {"0 close", 0},
      {"3 down NoSuchKey", 0},
      {"4 text ", 0},
      {"5 focus sideways", 0},
      {"6 close\n7 focus in\n# comment\n\n", 2},
      {"8 text  two  blanks", 1},
      {"9 close\r\n10 focus out\r\n", 2},
      {"11 down scancode 158", 1},
      {"11 up scancode 0", 0},
      {"11 down scancode 512", 0},
      {"11 down scancode 4x", 0},
      {"11 down scancode", 0},
      {"12 resize 640 480", 1},
      {"12 resize  640\t480 ", 1},
      {"12 resize 1 16384", 1},
      {"12 resize 640", 0},
      {"12 resize", 0},
      {"12 resize 0 480", 0},
      {"12 resize 640 16385", 0},
      {"12 resize -640 480", 0},
      {"12 resize 640x480", 0},
      {"12 resize 640 480 32", 0},
      {"12 resize +640 480", 0},
      {"12 resize 99999999999999999999 1", 0},
      {"13 lose-device", 1},
      {"13 lose-device\r\n", 1},
      {"13 lose-device now", 0},
      {"13 lose device", 0},
      {"0 lose-device", 0},
      {"14 resize 800 600\n15 lose-device\n", 2},
  };
  ExpectScriptLineEvents(cases);
}

}  // namespace

namespace {

TEST_F(CWindowTest, ClipboardTextRoundTripsAsWindows1252) {
  ASSERT_TRUE(OpenClipboard(m_Hwnd));
  EXPECT_FALSE(OpenClipboard(m_Hwnd));  // already open
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 8);
  // Six characters and the closing zero make 7 bytes, which fit in the block of 8. 0xE9 and 0x80
  // are above ASCII, so they show whether the code page survives.
  std::memcpy(GlobalLock(mem), "caf\xE9 \x80", 7);
  GlobalUnlock(mem);
  // Once this succeeds the clipboard owns the block, so the test doesn't free it.
  ASSERT_NE(SetClipboardData(CF_TEXT, mem), nullptr);
  EXPECT_TRUE(CloseClipboard());
  ASSERT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  // Closing and opening again makes the text pass through the clipboard before it's read back.
  ASSERT_TRUE(OpenClipboard(m_Hwnd));
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(data)), "caf\xE9 \x80");
  GlobalUnlock(data);
  EXPECT_EQ(GetClipboardData(7), nullptr);  // only text
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);  // closed
}

}  // namespace
