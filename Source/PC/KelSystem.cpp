/*
 * Starts and stops the process-wide services (log, timers, random numbers, input, main window) and
 * pumps window messages once a frame. InitSystem must come first; PumpFrame then dispatches
 * messages to SystemWndProc, which switches the devices and g_AppActive as the window gains or
 * loses focus, and afterwards updates the devices. ShutdownSystem marks the end in both
 * g_AppActive and g_SystemStatus, which keeps late messages away from the devices and stops a
 * later quit message from shutting down again.
 */
#include "KelSystem.h"

#include <cstdio>
#include <cstdlib>

#include <crtstdio.h>

#include "KelCrash.h"
#include "KelInput.h"
#include "KelPrint.h"
#include "KelRandom.h"

// 0 after a good start, 1 when input failed, 5 when the window class or window could not be made,
// 6 after ShutdownSystem.
int g_SystemStatus = 0;
// 1 while active, 0 while inactive or being moved or sized, -1 once shut down. The window
// procedure does not leave -1 again; only InitSystem does.
int g_AppActive = 0;
HINSTANCE g_hInstance = nullptr;
HWND g_MainWindow = nullptr;
char g_LastChar = 0;
int g_QuitReceived = 0;
int g_InSizeMove = 0;
DWORD g_SystemStartTime = 0;

namespace {

bool s_StdoutRedirected = false;
bool s_InCrashReport = false;

// The WM_CHAR queue: a ring of MAX_QUEUED_CHARS characters.
unsigned char s_QueuedChars[MAX_QUEUED_CHARS];
// Index of the oldest character; the next free slot is head plus count, wrapped round the ring.
int s_QueueHead = 0;
int s_QueueCount = 0;

void QueueChar(unsigned char c) {
  // A zero is refused because PopQueuedChar returns 0 for "empty". When the ring is full the new
  // character is dropped and the older ones are kept.
  if (c == 0 || s_QueueCount == MAX_QUEUED_CHARS) return;
  s_QueuedChars[(s_QueueHead + s_QueueCount) % MAX_QUEUED_CHARS] = c;
  ++s_QueueCount;
}

// Standard output goes to the log file once a process; a failed attempt is
// tried again by the next start.
void RedirectStdout(const SInitSystemParams* params) {
  if (s_StdoutRedirected) return;
  if (_freopen_text("System.Log", stdout)) {
    s_StdoutRedirected = true;
    return;
  }
  const char* fallback = params && params->m_FallbackLog ? params->m_FallbackLog : "C:\\KelSystem.Log";
  if (_freopen_text(fallback, stdout)) s_StdoutRedirected = true;
}

}  // namespace

SInitSystemParams::SInitSystemParams(const char* className, int showCommand, const char* iconName, float x, float y,
                                     float width, float height, WNDPROC wndProc, DWORD style, DWORD exStyle)
    : m_ClassName(className),
      m_ShowCommand(showCommand),
      m_Style(style),
      m_ExStyle(exStyle),
      m_IconName(iconName),
      m_FallbackLog("C:\\KelSystem.Log"),
      m_X(x),
      m_Y(y),
      m_Width(width),
      m_Height(height),
      m_WndProc(wndProc) {}

// Returns 0 on success and 5 when the class or window fails. Null params start the services
// without a window; an m_X of -1 registers the class but creates no window.
int InitSystem(const SAppInfo* app, SInitSystemParams* params) {
  g_AppActive = 1;
  g_hInstance = app ? app->m_hInstance : nullptr;
  g_SystemStatus = 0;
  // A second start (one without a window, then the engine's) creates DirectInput
  // anew; the old object is let go rather than lost.
  if (g_DirectInput) g_DirectInput->Release();
  g_DirectInput = nullptr;
  RedirectStdout(params);

  LARGE_INTEGER frequency;
  // A frequency of 0 records that there is no performance counter.
  g_CounterFrequency = QueryPerformanceFrequency(&frequency) ? static_cast<ULONGLONG>(frequency.QuadPart) : 0;
  // Asks for 1 ms timer resolution before the first timeGetTime; ShutdownSystem gives it back with
  // the matching timeEndPeriod.
  timeBeginPeriod(1);
  g_SystemStartTime = timeGetTime();
  g_SystemRandom.Seed(g_SystemStartTime, 0x249248ED, 0x333332F9);
  InitInput();  // a failure leaves g_SystemStatus 1; start-up goes on

  ResetFrameTimer();
  TickFrameTimer();
  if (!params) return 0;

  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = params->m_WndProc;
  wc.hInstance = g_hInstance;
  wc.hIcon = LoadIconA(g_hInstance, params->m_IconName);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszMenuName = params->m_ClassName;
  wc.lpszClassName = params->m_ClassName;
  // Registration also fails when this module has already registered the same class name.
  if (!RegisterClassA(&wc)) {
    KelPrint("IS_Error: RegisterClass !\n");
    g_SystemStatus = 5;
    return 5;
  }
  if (params->m_X == -1.0f) return 0;

  if (params->m_Width == -1.0f || params->m_Height == -1.0f) {
    // These numbers stand if the work area query fails. A size of -1 means half the work area, so
    // 1920 by 1040 gives 960 by 520; the result is written back into the caller's params.
    RECT work{0, 0, 640, 480};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    if (params->m_Width == -1.0f) params->m_Width = static_cast<float>((work.right - work.left) / 2);
    if (params->m_Height == -1.0f) params->m_Height = static_cast<float>((work.bottom - work.top) / 2);
  }
  HWND hwnd =
      CreateWindowExA(params->m_ExStyle, params->m_ClassName, params->m_ClassName, params->m_Style,
                      static_cast<int>(params->m_X), static_cast<int>(params->m_Y), static_cast<int>(params->m_Width),
                      static_cast<int>(params->m_Height), nullptr, nullptr, g_hInstance, nullptr);
  if (!hwnd) {
    KelPrint("IS_Error: CreateWindowEx!\n");
    g_SystemStatus = 5;
    return 5;
  }
  // Set only after creation returns, so messages sent while the window is being created get
  // default handling in SystemWndProc. It must be set before ShowWindow, whose activation messages
  // are meant for the main window.
  g_MainWindow = hwnd;
  ShowWindow(hwnd, params->m_ShowCommand);
  UpdateWindow(hwnd);
  SetFocus(hwnd);
  return 0;
}

// The order matters: g_AppActive becomes -1 first, so messages caused by the teardown no longer
// switch devices, and devices go before the DirectInput object. Deleting a device must take it off
// g_DeviceList, or the loop would meet the same pointer again.
int ShutdownSystem(int destroyWindow) {
  g_AppActive = -1;
  timeEndPeriod(1);
  // Always the current head: a device's destructor may take others with it.
  while (g_DeviceList) delete g_DeviceList;
  g_DeviceList = nullptr;
  if (g_DirectInput) {
    g_DirectInput->Release();
    g_DirectInput = nullptr;
  }
  fflush(stdout);
  KelPrintFlush();
  // Set before DestroyWindow, because that leads to WM_DESTROY and a quit message; PumpFrame sees
  // the 6 and does not shut down a second time.
  g_SystemStatus = 6;
  if (destroyWindow) DestroyWindow(g_MainWindow);
  return 1;
}

LRESULT CALLBACK SystemWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd != g_MainWindow) return DefWindowProcA(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CLOSE:
    // WM_CLOSE still reaches DefWindowProcA below, which destroys the window, so the quit is
    // posted again from WM_DESTROY.
    case WM_DESTROY: PostQuitMessage(0); break;
    case WM_ACTIVATE:
      if (g_AppActive == -1) break;
      InvalidateRect(nullptr, nullptr, FALSE);
      // Tests for WA_ACTIVE alone; activation by a mouse click arrives as WA_CLICKACTIVE and is
      // covered by WM_MOUSEACTIVATE.
      if (g_AppActive == 0 && LOWORD(wParam) == WA_ACTIVE) {
        ActivateAllDevices();
        g_AppActive = 1;
      } else if (LOWORD(wParam) == WA_INACTIVE) {
        DeactivateAllDevices();
        g_AppActive = 0;
      }
      break;
    case WM_MOUSEACTIVATE:
      if (g_AppActive == -1) break;
      ActivateAllDevices();
      g_AppActive = 1;
      break;
    case WM_CHAR:
      g_LastChar = static_cast<char>(wParam & 0xFF);
      QueueChar(static_cast<unsigned char>(wParam & 0xFF));
      break;
    case WM_POWERBROADCAST:
      // Refuses a suspend request while the program is active; otherwise default handling answers.
      if (wParam == PBT_APMQUERYSUSPEND && g_AppActive == 1) return BROADCAST_QUERY_DENY;
      break;
    case WM_ENTERSIZEMOVE:
      g_InSizeMove = 1;
      // Windows runs its own message loop during a move or resize, so the frame loop stands still.
      // The flag drops to 0 before WM_PAINT is sent, so code run by that message sees the program
      // as inactive.
      if (g_AppActive == 1) {
        g_AppActive = 0;
        SendMessageA(hwnd, WM_PAINT, 0, 0);
      }
      break;
    case WM_EXITSIZEMOVE:
      g_InSizeMove = 0;
      // The test for 0 keeps a program that is already shut down at -1.
      if (g_AppActive == 0) {
        ActivateAllDevices();
        g_AppActive = 1;
      }
      break;
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Empties the queue and returns 1, or returns 0 at WM_QUIT and leaves later messages for the next
// call.
int PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    if (msg.message == WM_QUIT) return 0;
  }
  return 1;
}

// Returns -1 as soon as a device's Update fails, leaving the devices after it without an update,
// and 1 otherwise. A quit before shutdown ends the process here and does not return.
int PumpFrame(int waitWhileInactive, int updateDevices) {
  for (;;) {
    if (!PumpMessages()) {
      g_QuitReceived = 1;
      if (g_SystemStatus != 6) {
        KelPrint("WM_Quit; Exit\n");
        ShutdownSystem(1);
        std::exit(0);
      }
    }
    // Leaves the loop for -1 as well as 1, so a caller waiting for activation is not held after
    // shutdown. While inactive it pumps again every 100 ms.
    if (g_AppActive != 0 || !waitWhileInactive) break;
    Sleep(100);
    if (g_AppActive != 0) break;
  }
  TickFrameTimer();
  if (updateDevices) {
    for (CKelBaseDevice* d = g_DeviceList; d;) {
      // Fetched before Update, so a device may remove itself during its own update.
      CKelBaseDevice* following = d->NextDevice();
      if (!d->Update()) return -1;
      d = following;
    }
  }
  return 1;
}

void WaitForKey() {
  fflush(stdout);
  KelPrintFlush();
  // Forgets an earlier key, so only a character that arrives from now on ends the wait. That
  // character is also queued and can still come out of PopQueuedChar.
  g_LastChar = 0;
  while (!g_LastChar)
    if (PumpFrame(1, 0) == -1) break;
}

int PopQueuedChar() {
  if (s_QueueCount == 0) return 0;
  // Read from unsigned storage, so bytes above 127 come back positive and cannot be confused with
  // the 0 for an empty queue.
  const int c = s_QueuedChars[s_QueueHead];
  s_QueueHead = (s_QueueHead + 1) % MAX_QUEUED_CHARS;
  --s_QueueCount;
  return c;
}

void ClearQueuedChars() { s_QueueHead = s_QueueCount = 0; }

// Flushes both logs first, so that what was printed before the crash is on record ahead of the
// report. The flag stops recursion: a fault raised while the report is being written comes back
// here and returns at once. Returning 0 lets the search for another exception handler go on.
LONG CrashHook(EXCEPTION_POINTERS* info, const char* threadName) {
  if (s_InCrashReport) return 0;
  s_InCrashReport = true;
  PlatFlushStdout();
  KelPrintFlush();
  WriteCrashReport(info, threadName);
  s_InCrashReport = false;
  return 0;
}
