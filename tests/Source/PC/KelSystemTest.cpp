/*
 * Drives the system layer from start to shut-down in one process: opening the window, pumping
 * frames, activation, waiting for a key and flushing the log. Fake devices and the window
 * procedure append what reaches them to two shared records, which the tests compare with the calls
 * or messages they expect. The fixture resets those records and the layer's globals before a test,
 * then shuts down, empties the message queue and restores standard output after it. A quit ends
 * the whole process, so that path runs in a child copy of this program, and the parent judges it
 * by its exit code and System.Log.
 */
#include <gtest/gtest.h>

#include "Xvfb.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <plattest.h>

#include "ChildProcess.h"
#include "KelInput.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "TestDir.h"

namespace {

// One string keeps the order of calls across the devices: a bare name is an Update, "+" before a
// name an Activate, "-" a Deactivate and "~" a deletion. "-DD" is therefore D deactivated and then
// updated.
std::string s_Calls;

class CFakeDevice : public CKelBaseDevice {
 public:
  explicit CFakeDevice(const char* name) : CKelBaseDevice(name) {}
  ~CFakeDevice() override {
    // Standard output goes to System.Log once the system has started, and the child test looks for
    // this line there, since s_Calls is lost with the child.
    std::printf("deleted %s\n", m_Name);
    s_Calls += "~";
    s_Calls += m_Name;
  }
  int Update() override {
    s_Calls += m_Name;
    ++m_Updates;
    return m_UpdateResult;
  }
  int Activate() override {
    s_Calls += "+";
    s_Calls += m_Name;
    return 1;
  }
  int Deactivate() override {
    s_Calls += "-";
    s_Calls += m_Name;
    return 1;
  }
  int m_Updates = 0;
  // A test sets this to 0 to make the device refuse, which stops the pump before the older
  // devices.
  int m_UpdateResult = 1;
};

std::vector<UINT> s_Messages;

// Notes the message before handing it on, so it is on record whatever SystemWndProc does with it.
// The result must be passed back unchanged, because the suspend test reads it through
// SendMessageA.
LRESULT CALLBACK AppWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  s_Messages.push_back(msg);
  if (msg == WM_DESTROY) {
    std::printf("WM_DESTROY reached the application\n");
    std::fflush(stdout);
  }
  return SystemWndProc(hwnd, msg, wParam, lParam);
}

class CSystemTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    std::fflush(stdout);
    m_Stdout = stdout;
    // Keeps a second descriptor for the original standard output, because the start redirects
    // descriptor 1. The flush above comes first so that text already buffered still goes to the
    // original place.
    m_StdoutFd = dup(1);
    s_Calls.clear();
    s_Messages.clear();
    g_DeviceList = nullptr;
    g_MainWindow = nullptr;
    g_AppActive = 0;
    // A fixed step puts the platform on its virtual clock, so turns and sleeps come out the same
    // on each run.
    PlatTestSetFixedStep(10);
    PlatTestResetSleeps();
  }
  void TearDown() override {
    // A test that has shut down by itself leaves status 6 and an empty list, and needs no second
    // call. Devices added after a shut-down still get deleted, because the list is checked as
    // well.
    if (g_SystemStatus != 6 || g_DeviceList) ShutdownSystem(1);
    // Destroying the main window posts the quit: taken here, it cannot end
    // the next test's pump (and the whole program with it).
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}
    // The start sends standard output to the log once a process: the rest of
    // the program's report goes where it went before.
    std::fflush(stdout);
    if (m_StdoutFd >= 0) {
      dup2(m_StdoutFd, 1);
      close(m_StdoutFd);
    }
    stdout = m_Stdout;
    // The variables are removed before the reload, so that it finds no script and the next test
    // starts without this one's events.
    unsetenv("ORVALE_INPUT_SCRIPT");
    unsetenv("ORVALE_MAX_TURNS");
    PlatTestReloadScript();
    PlatTestSetFixedStep(0);
    g_MainWindow = nullptr;
    CTestDir::TearDown();
  }
  // Each test registers a class of its own: classes live as long as the process.
  int StartWithWindow(const char* className, float x = 0.0f, float width = -1.0f, float height = -1.0f) {
    m_Owned.reset(new SInitSystemParams(className, SW_SHOWNORMAL, "OV_ICO", x, 0.0f, width, height, AppWndProc,
                                        WS_OVERLAPPEDWINDOW, 0));
    m_Params = m_Owned.get();
    SAppInfo app;
    return InitSystem(&app, m_Params);
  }
  // Each line gives a turn and an event, such as "2 focus out" for turn 2. The tests call this
  // before the start, so that turn 1 already runs under the script.
  void Script(const std::string& lines) {
    WriteFile("input.txt", lines);
    setenv("ORVALE_INPUT_SCRIPT", (m_WorkDir + "/input.txt").c_str(), 1);
    PlatTestReloadScript();
  }
  std::unique_ptr<SInitSystemParams> m_Owned;
  SInitSystemParams* m_Params = nullptr;
  FILE* m_Stdout = nullptr;
  int m_StdoutFd = -1;
};

TEST_F(CSystemTest, WindowOpensAtHalfTheWorkAreaAndTheDescriptionLearnsIt) {
  ASSERT_EQ(StartWithWindow("Orvale Half"), 0);
  EXPECT_EQ(g_SystemStatus, 0);
  EXPECT_EQ(g_AppActive, 1);
  ASSERT_NE(g_MainWindow, nullptr);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  // The halving is done in whole pixels before the conversion: a work area 1281 wide must give
  // 640, not 640.5.
  EXPECT_EQ(m_Params->m_Width, static_cast<float>((work.right - work.left) / 2));
  EXPECT_EQ(m_Params->m_Height, static_cast<float>((work.bottom - work.top) / 2));
  RECT outer;
  ASSERT_TRUE(GetWindowRect(g_MainWindow, &outer));
  EXPECT_EQ(outer.right - outer.left, (work.right - work.left) / 2);
  EXPECT_EQ(outer.bottom - outer.top, (work.bottom - work.top) / 2);
  EXPECT_GT(g_CounterFrequency, 0u);
  EXPECT_TRUE(Exists("System.Log"));
  // Showing the window painted it through the procedures at once.
  EXPECT_NE(std::find(s_Messages.begin(), s_Messages.end(), static_cast<UINT>(WM_PAINT)), s_Messages.end());
}

TEST_F(CSystemTest, NoWindowWhenXIsMinusOneButTheClassIsThere) {
  ASSERT_EQ(StartWithWindow("Orvale NoWindow", -1.0f), 0);
  EXPECT_EQ(g_MainWindow, nullptr);
  // The size stays at the -1 passed in, as it is worked out only for a window.
  EXPECT_EQ(m_Params->m_Width, -1.0f);
  SAppInfo app;
  SInitSystemParams again("Orvale NoWindow", SW_SHOWNORMAL, "OV_ICO", 0, 0, 100, 100, AppWndProc, 0, 0);
  EXPECT_EQ(InitSystem(&app, &again), 5);  // the class exists already
  EXPECT_EQ(g_SystemStatus, 5);
  // Without parameters no class is registered, so the same process can start again and the status
  // goes from 5 back to 0.
  EXPECT_EQ(InitSystem(&app, nullptr), 0);
  EXPECT_EQ(g_SystemStatus, 0);
}

// Both the engine and the framework start the system layer: the second start
// makes DirectInput anew and lets the first object go instead of losing it.
TEST_F(CSystemTest, SecondStartReleasesTheFirstDirectInput) {
  SAppInfo app;
  ASSERT_EQ(InitSystem(&app, nullptr), 0);
  LPDIRECTINPUT8 first = g_DirectInput;
  ASSERT_NE(first, nullptr);
  // The extra reference keeps the first object alive across the second start. Without it, the
  // Release below would touch an object that may be gone. A result of 0 there shows that the
  // system layer gave up its own reference.
  first->AddRef();
  ASSERT_EQ(InitSystem(&app, nullptr), 0);
  ASSERT_NE(g_DirectInput, nullptr);
  EXPECT_EQ(first->Release(), 0u);  // ours was the last reference
}

// AddDevice puts the newest device at the head of the list, so A, B, C are updated as C, B, A. The
// second argument of PumpFrame switches the updates on or off.
TEST_F(CSystemTest, PumpUpdatesNewestFirstAndStopsAtTheFirstRefusal) {
  ASSERT_EQ(StartWithWindow("Orvale Order"), 0);
  AddDevice(new CFakeDevice("A"));
  AddDevice(new CFakeDevice("B"));
  AddDevice(new CFakeDevice("C"));
  EXPECT_EQ(PumpFrame(1, 1), 1);
  EXPECT_EQ(s_Calls, "CBA");
  s_Calls.clear();
  EXPECT_EQ(PumpFrame(1, 0), 1);
  EXPECT_EQ(s_Calls, "");
  // With B refusing, C and B are called, A is not reached and the pump returns -1. It deletes
  // nothing by itself: no "~" appears until ShutdownSystem.
  static_cast<CFakeDevice*>(FindDevice("B"))->m_UpdateResult = 0;
  EXPECT_EQ(PumpFrame(1, 1), -1);
  EXPECT_EQ(s_Calls, "CB");
  s_Calls.clear();
  ShutdownSystem(1);
  EXPECT_EQ(s_Calls, "~C~B~A");  // the list owns its devices
  EXPECT_EQ(g_DeviceList, nullptr);
  EXPECT_EQ(g_SystemStatus, 6);
  EXPECT_EQ(g_AppActive, -1);
  EXPECT_FALSE(IsWindow(g_MainWindow));
  EXPECT_TRUE(ShutdownSystem(1));  // harmless again
}

// The second PumpFrame spans four turns: it loses the focus in turn 2, sleeps through 2, 3 and 4,
// regains it in 5 and only then updates. The calls are D, then -D, +D, D, then D, which joined
// give "D-D+DDD".
TEST_F(CSystemTest, InactiveApplicationSleepsInTenthsWithoutUpdates) {
  Script("2 focus out\n5 focus in\n");
  ASSERT_EQ(StartWithWindow("Orvale Focus"), 0);
  CFakeDevice* device = new CFakeDevice("D");
  AddDevice(device);
  std::vector<int> turnsOfUpdates;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(PumpFrame(1, 1), 1);
    turnsOfUpdates.push_back(PlatTestTurn());
  }
  // Turn 2 lost the focus; turns 2, 3 and 4 slept; turn 5 gave it back.
  EXPECT_EQ(turnsOfUpdates, (std::vector<int>{1, 5, 6}));
  EXPECT_EQ(device->m_Updates, 3);
  EXPECT_EQ(s_Calls, "D-D+DDD");
  std::vector<DWORD> sleeps;
  for (int i = 0; i < PlatTestSleepCount(); ++i) sleeps.push_back(PlatTestSleepAt(i));
  EXPECT_EQ(sleeps, (std::vector<DWORD>{100, 100, 100}));
  EXPECT_EQ(g_AppActive, 1);
}

// A first argument of 0 tells the pump not to wait for activation. The "-D" comes from the message
// and the last "D" from an update made while inactive.
TEST_F(CSystemTest, PumpWithoutWaitingRunsWhileInactive) {
  ASSERT_EQ(StartWithWindow("Orvale NoWait"), 0);
  AddDevice(new CFakeDevice("D"));
  SendMessageA(g_MainWindow, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(g_AppActive, 0);
  EXPECT_EQ(PumpFrame(0, 1), 1);
  EXPECT_EQ(s_Calls, "-DD");
  EXPECT_EQ(PlatTestSleepCount(), 0);
}

TEST_F(CSystemTest, ActivationMessagesFollowTheirTable) {
  ASSERT_EQ(StartWithWindow("Orvale Activate"), 0);
  AddDevice(new CFakeDevice("D"));
  // One row: the state set by hand before the message, and the state, device calls and size-move
  // flag expected after it.
  struct SStep {
    UINT m_Message;
    WPARAM m_WParam;
    int m_Before;
    int m_After;
    const char* m_Calls;
    int m_InSizeMove;
  };
  // The low word of WPARAM decides, which is why MAKELONG(WA_ACTIVE, 0) activates. WA_CLICKACTIVE
  // leaves an inactive application as it is, and WM_MOUSEACTIVATE does the activating. The
  // size-move rows must stay in this order: g_InSizeMove is not reset between rows, so the exit
  // has to clear what the entry set.
  const SStep steps[] = {
      {WM_ACTIVATE, WA_ACTIVE, 1, 1, "", 0},       // already active
      {WM_ACTIVATE, WA_CLICKACTIVE, 1, 1, "", 0},  // changes nothing
      {WM_ACTIVATE, WA_INACTIVE, 1, 0, "-D", 0},
      {WM_ACTIVATE, WA_CLICKACTIVE, 0, 0, "", 0},
      {WM_ACTIVATE, MAKELONG(WA_ACTIVE, 0), 0, 1, "+D", 0},
      {WM_MOUSEACTIVATE, 0, 1, 1, "+D", 0},  // again
      {WM_ENTERSIZEMOVE, 0, 1, 0, "", 1},    // no Deactivate
      {WM_EXITSIZEMOVE, 0, 0, 1, "+D", 0},
      {WM_ACTIVATE, WA_INACTIVE, -1, -1, "", 0},  // ignored after shut-down
      {WM_MOUSEACTIVATE, 0, -1, -1, "", 0},
  };
  for (const SStep& step : steps) {
    g_AppActive = step.m_Before;
    s_Calls.clear();
    SendMessageA(g_MainWindow, step.m_Message, step.m_WParam, 0);
    EXPECT_EQ(g_AppActive, step.m_After) << std::hex << step.m_Message << " " << step.m_WParam;
    EXPECT_EQ(s_Calls, step.m_Calls) << std::hex << step.m_Message << " " << step.m_WParam;
    EXPECT_EQ(g_InSizeMove, step.m_InSizeMove) << std::hex << step.m_Message;
  }
  // The last rows leave -1, the mark of a shut-down application; TearDown should meet a running
  // one.
  g_AppActive = 1;
}

TEST_F(CSystemTest, SuspendIsRefusedOnlyWhileActive) {
  ASSERT_EQ(StartWithWindow("Orvale Suspend"), 0);
  EXPECT_EQ(SendMessageA(g_MainWindow, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), BROADCAST_QUERY_DENY);
  g_AppActive = 0;
  EXPECT_NE(SendMessageA(g_MainWindow, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), BROADCAST_QUERY_DENY);
  g_AppActive = 1;
  // Another power event is not refused, although the application is active again.
  EXPECT_NE(SendMessageA(g_MainWindow, WM_POWERBROADCAST, 7, 0), BROADCAST_QUERY_DENY);
}

// The character arrives in turn 4, so WaitForKey pumps four turns and returns in the last one. The
// device is there to show that none of them updates it.
TEST_F(CSystemTest, WaitForKeyPumpsUntilACharacterWithoutUpdates) {
  Script("4 text x\n");
  ASSERT_EQ(StartWithWindow("Orvale Wait"), 0);
  AddDevice(new CFakeDevice("D"));
  WaitForKey();
  EXPECT_EQ(g_LastChar, 'x');
  EXPECT_EQ(PlatTestTurn(), 4);
  EXPECT_EQ(s_Calls, "");
}

// While the system runs, a quit ends the process, so merely getting a return value of 1 here shows
// that it was dropped.
TEST_F(CSystemTest, QuitAfterShutDownIsIgnored) {
  ASSERT_EQ(StartWithWindow("Orvale Late"), 0);
  ShutdownSystem(1);
  PostQuitMessage(0);
  EXPECT_EQ(PumpFrame(1, 1), 1);
}

TEST_F(CSystemTest, ShutDownAndWaitForKeyFlushTheLogBuffer) {
  // Flush=0 leaves printed lines in the buffer, so the test can tell which call writes them out.
  // The settings are in place before the reset and the first print.
  WriteFile("kel.ini", "[KelPrint]\nVerbose=1\nFlush=0\nOutput=kel.log\n");
  KelPrintReset();
  Script("2 text k\n");
  ASSERT_EQ(StartWithWindow("Orvale Flush"), 0);
  KelPrint("waiting\n");
  EXPECT_EQ(ReadFile("kel.log"), "");  // still in the buffer
  WaitForKey();
  // The log holds "\r\n" where the program printed "\n", so the 8 characters of "waiting\n" become
  // 9 bytes.
  EXPECT_EQ(ReadFile("kel.log"), "waiting\r\n");
  KelPrint("leaving\n");
  ShutdownSystem(1);
  EXPECT_EQ(ReadFile("kel.log"), "waiting\r\nleaving\r\n");
  KelPrintReset();
}

// A child that runs the main loop until the scripted close ends it.
TEST(SystemChild, RunUntilClosed) {
  // Run directly with the other tests, this one would end the whole program, so it is skipped
  // unless the parent has set the variable.
  const char* mode = std::getenv("ORVALE_SYSTEM_CHILD");
  if (!mode) GTEST_SKIP() << "runs only as the child of a system test";
  // This has to come before InitSystem, since SDL picks its video driver when it starts. Other
  // modes keep the driver that the child inherited.
  if (std::string(mode) == "x11") setenv("SDL_VIDEODRIVER", "x11", 1);
  SInitSystemParams params("Orvale Child", SW_SHOWNORMAL, "OV_ICO", 0, 0, -1, -1, AppWndProc, WS_OVERLAPPEDWINDOW, 0);
  SAppInfo app;
  // The exit codes tell the failures apart: 3 for a failed start, 4 for a pump that returned -1
  // and 5 for no close within 1000 turns. The 0 that the parent expects comes from none of these
  // lines but from the pump, which ends the process on the quit.
  if (InitSystem(&app, &params) != 0) std::exit(3);
  RECT work;
  RECT outer;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(g_MainWindow, &outer);
  std::printf("window %d x %d, half the work area %d x %d\n", static_cast<int>(outer.right - outer.left),
              static_cast<int>(outer.bottom - outer.top), static_cast<int>((work.right - work.left) / 2),
              static_cast<int>((work.bottom - work.top) / 2));
  // Input is added before Game, so the shut-down deletes Game first, and the parent checks that
  // order.
  AddDevice(new CFakeDevice("Input"));
  AddDevice(new CFakeDevice("Game"));
  for (int turn = 0; turn < 1000; ++turn)
    if (PumpFrame(1, 1) == -1) std::exit(4);
  std::exit(5);  // the close never came
}

class CSystemChildTest : public CTestDir {
 protected:
  // Runs the child with a close scripted for turn 3, then reads the log from the shared working
  // folder. The positions of the lines in the log prove the order of events.
  void Run(const char* mode) {
    WriteFile("kel.ini", "[KelPrint]\nVerbose=1\n");
    WriteFile("input.txt", "3 close\n");
    const SChildResult r = RunTestCopy(m_WorkDir, "SystemChild.RunUntilClosed",
                                       {std::string("ORVALE_SYSTEM_CHILD=") + mode,
                                        "ORVALE_INPUT_SCRIPT=" + m_WorkDir + "/input.txt", "ORVALE_FIXED_STEP_MS=10"});
    EXPECT_TRUE(r.m_Exited) << r.m_Output;
    EXPECT_EQ(r.m_ExitCode, 0) << r.m_Output;
    const std::string log = ReadFile("System.Log");
    // The close went to WM_DESTROY, the pump saw the quit, then shut down.
    const size_t destroy = log.find("WM_DESTROY reached the application\r\n");
    const size_t quit = log.find("WM_Quit; Exit\r\n");
    const size_t deleted = log.find("deleted Game\r\n");
    EXPECT_NE(destroy, std::string::npos) << log;
    EXPECT_NE(quit, std::string::npos) << log;
    EXPECT_NE(deleted, std::string::npos) << log;
    EXPECT_LT(destroy, quit);
    EXPECT_LT(quit, deleted);
    // A doubled "\r" would mean that a line end was translated twice.
    EXPECT_EQ(log.find("\r\r"), std::string::npos);
    EXPECT_LT(deleted, log.find("deleted Input\r\n"));  // newest first
    const size_t size = log.find("window ");
    // Must stop the test here, because the position is added to the text pointer below.
    ASSERT_NE(size, std::string::npos) << log;
    int w = 0, h = 0, hw = 0, hh = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + size, "window %d x %d, half the work area %d x %d", &w, &h, &hw, &hh), 4);
    EXPECT_EQ(w, hw);
    EXPECT_EQ(h, hh);
  }
};

TEST_F(CSystemChildTest, ScriptedCloseEndsTheProcessWithZeroHeadless) {
#if defined(ORVALE_SANITIZED)
  GTEST_SKIP() << "child processes of the sanitized build are not run";
#endif
  Run("dummy");
}

TEST_F(CSystemChildTest, ScriptedCloseEndsTheProcessWithZeroOnX) {
#if defined(ORVALE_SANITIZED)
  GTEST_SKIP() << "child processes of the sanitized build are not run";
#endif
  // Stays in scope until Run returns, so the display outlasts the child that draws on it.
  CXvfb x;
  if (!x.StartOrUseDisplay()) GTEST_SKIP() << "needs an X display";
  Run("x11");
}

}  // namespace
