// Window classes, windows, the message queue and the pump.
//
// PeekMessage is the one pump on the main thread: at each call it takes every
// pending SDL event, hands it to the layer's listeners (the input devices see
// each event in the turn it arrives), then turns it into window messages in
// the order Windows gives them. A turn, for the test mode's clock and script,
// is one pass of the pump: it starts at the first PeekMessage after one that
// found the queue empty.
#include "PlatformLocal.h"
#include "PlatKeyTable.h"
#include "PlatNet.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <crtstring.h>

namespace {

struct SClass {
  std::string m_Name;
  WNDPROC m_WndProc = nullptr;
  UINT m_Style = 0;
};

std::vector<SClass> s_Classes;
// Never freed: a handle stays safe after DestroyWindow. The list itself lives
// to the very end too, so the records stay reachable for the leak checker.
std::vector<HWND>& s_Windows = *new std::vector<HWND>;
HWND s_Focus = nullptr;

std::mutex s_QueueLock;  // PostMessage comes from any thread
std::deque<MSG> s_Queue;

bool s_TurnEnded = true;
int s_Turn = 0;

std::vector<HOOKPROC> s_Hooks;  // index + 1 is the handle; null when unhooked

// Keys as of the message being handled (GetKeyState, TranslateMessage), and as
// of the last SDL event translated (the previous-state bit of new key messages).
BYTE s_KeyDown[256];
BYTE s_KeyPosted[256];
int s_CursorCount = 0;
POINT s_Cursor = {0, 0};

bool IsMainThread() { return syscall(SYS_gettid) == getpid(); }

bool Live(HWND hwnd) {
  return hwnd && !hwnd->m_Destroyed && std::find(s_Windows.begin(), s_Windows.end(), hwnd) != s_Windows.end();
}

const SClass* FindClass(LPCSTR name) {
  if (!name) return nullptr;
  for (const SClass& c : s_Classes)
    if (_stricmp(c.m_Name.c_str(), name) == 0) return &c;
  return nullptr;
}

// Queues a message; with onlyIfLive a message for a window already destroyed
// is refused (checked under the queue's lock, as the window may go meanwhile).
bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool onlyIfLive = false) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = SDL_GetTicks();
  if (IsMainThread()) msg.pt = s_Cursor;  // the cursor belongs to the main thread
  std::lock_guard<std::mutex> lock(s_QueueLock);
  if (onlyIfLive && hwnd && !Live(hwnd)) return false;
  s_Queue.push_back(msg);
  return true;
}

// WM_SIZE when the window's size or state differs from the last one told.
// SDL's own events post it; a size the program sets itself is sent at once,
// inside the call, as Windows does.
void SizeChanged(HWND hwnd, int kind, int w, int h, bool send) {
  if (kind == SIZE_MINIMIZED) w = h = 0;
  if (kind == hwnd->m_SizeKind && w == hwnd->m_SizeWidth && h == hwnd->m_SizeHeight) return;
  hwnd->m_SizeKind = kind;
  hwnd->m_SizeWidth = w;
  hwnd->m_SizeHeight = h;
  if (send) SendMessageA(hwnd, WM_SIZE, static_cast<WPARAM>(kind), MAKELONG(w, h));
  else Post(hwnd, WM_SIZE, static_cast<WPARAM>(kind), MAKELONG(w, h));
}

void SendSizeIfChanged(HWND hwnd, int kind) {
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(hwnd->m_SdlWindow, &w, &h);
  SizeChanged(hwnd, kind, w, h, false);
}

int CurrentSizeKind(HWND hwnd) {
  const Uint32 flags = SDL_GetWindowFlags(hwnd->m_SdlWindow);
  if (flags & SDL_WINDOW_MINIMIZED) return SIZE_MINIMIZED;
  if (flags & SDL_WINDOW_MAXIMIZED) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

void PostActivation(HWND hwnd, bool active, bool minimized) {
  if (hwnd->m_PostedActive == active) return;
  hwnd->m_PostedActive = active;
  Post(hwnd, WM_ACTIVATE, active ? WA_ACTIVE : MAKELONG(WA_INACTIVE, minimized ? 1 : 0), 0);
}

void TranslateWindowEvent(const SDL_WindowEvent& e) {
  HWND hwnd = PlatWindowFromSdlId(e.windowID);
  if (!Live(hwnd)) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: Post(hwnd, WM_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      s_Focus = hwnd;
      PostActivation(hwnd, true, false);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (s_Focus == hwnd) s_Focus = nullptr;
      PostActivation(hwnd, false, false);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      PostActivation(hwnd, false, true);
      SendSizeIfChanged(hwnd, SIZE_MINIMIZED);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED: SendSizeIfChanged(hwnd, SIZE_MAXIMIZED); break;
    case SDL_WINDOWEVENT_RESTORED: SendSizeIfChanged(hwnd, SIZE_RESTORED); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: SendSizeIfChanged(hwnd, CurrentSizeKind(hwnd)); break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN: hwnd->m_NeedsPaint = true; break;
    default: break;
  }
}

void TranslateKey(const SDL_KeyboardEvent& e) {
  HWND hwnd = PlatWindowFromSdlId(e.windowID);
  if (!Live(hwnd)) hwnd = s_Focus && Live(s_Focus) ? s_Focus : PlatMainWindow();
  if (!hwnd) return;
  const SPlatKey* key = PlatKeyOf(e.keysym.scancode);
  if (!key || key->m_Vk == 0) return;
  const BYTE vk = key->m_Vk;
  const bool down = e.type == SDL_KEYDOWN;
  const bool wasDown = s_KeyPosted[vk] != 0;
  s_KeyPosted[vk] = down ? 1 : 0;
  const bool alt = s_KeyPosted[VK_MENU] != 0 || vk == VK_MENU;
  LPARAM lParam = 1 | (static_cast<LPARAM>(key->m_Dik & 0x7F) << 16);
  if (key->m_Extended) lParam |= 1L << 24;
  if (alt && (down || vk != VK_MENU)) lParam |= 1L << 29;
  if (down ? (wasDown || e.repeat) : true) lParam |= 1L << 30;
  if (!down) lParam = static_cast<LPARAM>(static_cast<DWORD>(lParam) | 0x80000000u);
  const bool sys = alt || vk == VK_F10;
  UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  Post(hwnd, message, vk, static_cast<LPARAM>(static_cast<LONG>(lParam)));
}

void TranslateText(const SDL_TextInputEvent& e) {
  HWND hwnd = PlatWindowFromSdlId(e.windowID);
  if (!Live(hwnd)) hwnd = s_Focus && Live(s_Focus) ? s_Focus : PlatMainWindow();
  if (!hwnd) return;
  const std::string text = PlatUtf8ToCp1252(e.text);
  for (unsigned char c : text) Post(hwnd, WM_CHAR, c, 1);
}

void TranslateEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(e.key); break;
    case SDL_TEXTINPUT: TranslateText(e.text); break;
    case SDL_MOUSEMOTION: {
      HWND hwnd = PlatWindowFromSdlId(e.motion.windowID);
      int x = 0;
      int y = 0;
      if (hwnd && hwnd->m_SdlWindow) SDL_GetWindowPosition(hwnd->m_SdlWindow, &x, &y);
      s_Cursor.x = x + e.motion.x;
      s_Cursor.y = y + e.motion.y;
      break;
    }
    case SDL_QUIT: {
      // Only an interrupt from outside (Ctrl+C): a window's close button comes
      // as its own window event, since SDL is told not to quit on it.
      HWND main = PlatMainWindow();
      if (main) Post(main, WM_CLOSE, 0, 0);
      else PostQuitMessage(0);
      break;
    }
    default: break;
  }
}

// Whether SDL was asked since the last message was taken: a pass that finds
// the queue dry right after asking need not ask again.
bool s_FreshPoll = false;

void PollSdl() {
  s_FreshPoll = true;
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    // An event taken after the turn's queue ran dry is handled in the next turn.
    PlatRecordEvent(s_TurnEnded ? s_Turn + 1 : s_Turn, e);
    PlatDispatchEvent(e);
    TranslateEvent(e);
  }
}

bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

LRESULT RunHooks(size_t from, int code, WPARAM wParam, LPARAM lParam) {
  for (size_t i = from; i-- > 0;)
    if (s_Hooks[i]) return s_Hooks[i](code, wParam, lParam);
  return 0;
}

void ApplyBorders(HWND hwnd) {
  SDL_SetWindowBordered(hwnd->m_SdlWindow,
                        (hwnd->m_Style & WS_POPUP) && !(hwnd->m_Style & WS_CAPTION) ? SDL_FALSE : SDL_TRUE);
}

// The frame around the client area, when the desktop tells it.
void Borders(HWND hwnd, int* top, int* left, int* bottom, int* right) {
  *top = *left = *bottom = *right = 0;
  if (hwnd && hwnd->m_SdlWindow && SDL_GetWindowBordersSize(hwnd->m_SdlWindow, top, left, bottom, right) != 0)
    *top = *left = *bottom = *right = 0;
}

}  // namespace

HWND PlatWindowFromSdlId(Uint32 id) {
  for (HWND w : s_Windows)
    if (w->m_SdlWindow && w->m_SdlId == id) return w;
  return nullptr;
}

void PlatResetTurns() {
  s_Turn = 0;
  s_TurnEnded = true;
}

int PlatCurrentTurn() { return s_Turn; }

void PlatQuitVideo() {
  // Closing the video destroys the SDL windows that destroyed windows keep
  // (hidden, for devices that may still use them), and a new start numbers
  // its windows from the beginning again: the records forget theirs.
  for (HWND w : s_Windows) {
    w->m_SdlWindow = nullptr;
    w->m_SdlId = 0;
  }
  // Every window creation and screen query opens the subsystem once more.
  while (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

HWND PlatMainWindow() {
  for (HWND w : s_Windows)
    if (!w->m_Destroyed) return w;
  return nullptr;
}

void PlatDragResize(HWND hwnd, int width, int height) {
  if (!Live(hwnd) || !hwnd->m_SdlWindow || width < 1 || height < 1) return;
  // A drag's messages reach the window procedure in this order; in between the
  // program may present into the window already resized, as during a drag.
  Post(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  SDL_SetWindowSize(hwnd->m_SdlWindow, width, height);
  int w = width, h = height;
  SDL_GetWindowSize(hwnd->m_SdlWindow, &w, &h);  // what the window really became
  // Told now, SDL's own report of the change later gives no second WM_SIZE.
  SizeChanged(hwnd, SIZE_RESTORED, w, h, false);
  Post(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

ATOM RegisterClassA(const WNDCLASSA* wndClass) {
  if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc) return 0;
  if (FindClass(wndClass->lpszClassName)) return 0;  // already registered, as on Windows
  SClass c;
  c.m_Name = wndClass->lpszClassName;
  c.m_WndProc = wndClass->lpfnWndProc;
  c.m_Style = wndClass->style;
  s_Classes.push_back(c);
  return static_cast<ATOM>(s_Classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  for (size_t i = 0; i < s_Classes.size(); ++i) {
    if (_stricmp(s_Classes[i].m_Name.c_str(), className ? className : "") == 0) {
      s_Classes.erase(s_Classes.begin() + static_cast<long>(i));
      return TRUE;
    }
  }
  return FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID) {
  const SClass* c = FindClass(className);
  if (!c) return nullptr;
  // The close button must reach the program as WM_CLOSE, never as a quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (!PlatInitSdl(SDL_INIT_VIDEO)) {
    std::printf("Warning: no video (%s)\n", SDL_GetError());
    return nullptr;
  }
  const std::string title = PlatCp1252ToUtf8(windowName ? windowName : className);
  const int px = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
  const int py = y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
  const int w = width == CW_USEDEFAULT || width <= 0 ? 640 : width;
  const int h = height == CW_USEDEFAULT || height <= 0 ? 480 : height;
  SDL_Window* window = SDL_CreateWindow(title.c_str(), px, py, w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window) {
    std::printf("Warning: can't create the window (%s)\n", SDL_GetError());
    return nullptr;
  }
  HWND hwnd = new HWND__;
  hwnd->m_SdlWindow = window;
  hwnd->m_SdlId = SDL_GetWindowID(window);
  hwnd->m_WndProc = c->m_WndProc;
  hwnd->m_ClassName = c->m_Name;
  hwnd->m_Style = style;
  hwnd->m_ExStyle = exStyle;
  hwnd->m_NeedsPaint = true;
  {
    // PostMessage looks windows up from other threads under the queue's lock.
    std::lock_guard<std::mutex> lock(s_QueueLock);
    s_Windows.push_back(hwnd);
  }
  // The size it is created with is known to the program: only changes are told.
  hwnd->m_SizeKind = SIZE_RESTORED;
  SDL_GetWindowSize(window, &hwnd->m_SizeWidth, &hwnd->m_SizeHeight);
  ApplyBorders(hwnd);
  SendMessageA(hwnd, WM_CREATE, 0, 0);
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  if (!Live(hwnd) || hwnd->m_Destroying) return FALSE;
  hwnd->m_Destroying = true;
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  if (hwnd->m_SdlWindow) SDL_HideWindow(hwnd->m_SdlWindow);
  if (s_Focus == hwnd) s_Focus = nullptr;
  std::lock_guard<std::mutex> lock(s_QueueLock);
  hwnd->m_Destroyed = true;
  s_Queue.erase(std::remove_if(s_Queue.begin(), s_Queue.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                s_Queue.end());
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Live(hwnd) ? TRUE : FALSE; }

BOOL ShowWindow(HWND hwnd, int showCommand) {
  if (!Live(hwnd)) return FALSE;
  const BOOL wasVisible = (SDL_GetWindowFlags(hwnd->m_SdlWindow) & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
  switch (showCommand) {
    case SW_HIDE:
      SDL_HideWindow(hwnd->m_SdlWindow);
      hwnd->m_Style &= ~static_cast<DWORD>(WS_VISIBLE);
      return wasVisible;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      SDL_ShowWindow(hwnd->m_SdlWindow);
      SDL_MinimizeWindow(hwnd->m_SdlWindow);
      break;
    case SW_SHOWMAXIMIZED:
      SDL_ShowWindow(hwnd->m_SdlWindow);
      SDL_MaximizeWindow(hwnd->m_SdlWindow);
      break;
    case SW_RESTORE:
      SDL_ShowWindow(hwnd->m_SdlWindow);
      SDL_RestoreWindow(hwnd->m_SdlWindow);
      break;
    default: SDL_ShowWindow(hwnd->m_SdlWindow); break;
  }
  hwnd->m_Style |= WS_VISIBLE;
  hwnd->m_NeedsPaint = true;
  return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) {
  if (!Live(hwnd)) return FALSE;
  if (hwnd->m_NeedsPaint) SendMessageA(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HWND SetFocus(HWND hwnd) {
  HWND previous = s_Focus;
  if (Live(hwnd)) {
    s_Focus = hwnd;
    if (SDL_GetWindowFlags(hwnd->m_SdlWindow) & SDL_WINDOW_SHOWN) SDL_RaiseWindow(hwnd->m_SdlWindow);
  }
  return previous;
}

HWND GetFocus() { return Live(s_Focus) ? s_Focus : nullptr; }

HWND GetForegroundWindow() { return GetFocus(); }

BOOL SetForegroundWindow(HWND hwnd) {
  if (!Live(hwnd)) return FALSE;
  SetFocus(hwnd);
  return TRUE;
}

BOOL IsIconic(HWND hwnd) {
  return Live(hwnd) && (SDL_GetWindowFlags(hwnd->m_SdlWindow) & SDL_WINDOW_MINIMIZED) ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!Live(hwnd)) return FALSE;
  SDL_SetWindowTitle(hwnd->m_SdlWindow, PlatCp1252ToUtf8(text ? text : "").c_str());
  return TRUE;
}

LONG GetWindowLongA(HWND hwnd, int index) {
  if (!Live(hwnd)) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(hwnd->m_Style);
    case GWL_EXSTYLE: return static_cast<LONG>(hwnd->m_ExStyle);
    case GWL_USERDATA: return hwnd->m_UserData;
    default: return 0;
  }
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  if (!Live(hwnd)) return 0;
  LONG previous = 0;
  switch (index) {
    case GWL_STYLE:
      previous = static_cast<LONG>(hwnd->m_Style);
      hwnd->m_Style = static_cast<DWORD>(value);
      ApplyBorders(hwnd);
      if ((hwnd->m_Style & WS_VISIBLE) && !(SDL_GetWindowFlags(hwnd->m_SdlWindow) & SDL_WINDOW_SHOWN))
        ShowWindow(hwnd, SW_SHOW);
      break;
    case GWL_EXSTYLE:
      previous = static_cast<LONG>(hwnd->m_ExStyle);
      hwnd->m_ExStyle = static_cast<DWORD>(value);
      break;
    case GWL_USERDATA:
      previous = hwnd->m_UserData;
      hwnd->m_UserData = value;
      break;
    default: break;
  }
  return previous;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (!Live(hwnd)) return FALSE;
  int top, left, bottom, right;
  Borders(hwnd, &top, &left, &bottom, &right);
  int w = 0;
  int h = 0;
  if (!(flags & SWP_NOSIZE)) {
    w = std::max(1, cx - left - right);
    h = std::max(1, cy - top - bottom);
    SDL_SetWindowSize(hwnd->m_SdlWindow, w, h);
  }
  if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(hwnd->m_SdlWindow, x + left, y + top);
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if (!(flags & SWP_NOSIZE)) SizeChanged(hwnd, CurrentSizeKind(hwnd), w, h, true);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!Live(hwnd) || !rect) return FALSE;
  int x, y, w, h, top, left, bottom, right;
  SDL_GetWindowPosition(hwnd->m_SdlWindow, &x, &y);
  SDL_GetWindowSize(hwnd->m_SdlWindow, &w, &h);
  Borders(hwnd, &top, &left, &bottom, &right);
  rect->left = x - left;
  rect->top = y - top;
  rect->right = x + w + right;
  rect->bottom = y + h + bottom;
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!Live(hwnd) || !rect) return FALSE;
  int w, h;
  SDL_GetWindowSize(hwnd->m_SdlWindow, &w, &h);
  rect->left = 0;
  rect->top = 0;
  rect->right = w;
  rect->bottom = h;
  return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD) {
  if (!rect) return FALSE;
  if ((style & WS_POPUP) && !(style & WS_CAPTION)) return TRUE;
  int top, left, bottom, right;
  Borders(PlatMainWindow(), &top, &left, &bottom, &right);
  rect->left -= left;
  rect->top -= top;
  rect->right += right;
  rect->bottom += bottom;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  if (!Live(hwnd) || !point) return FALSE;
  int x, y;
  SDL_GetWindowPosition(hwnd->m_SdlWindow, &x, &y);
  point->x -= x;
  point->y -= y;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  if (!Live(hwnd) || !point) return FALSE;
  int x, y;
  SDL_GetWindowPosition(hwnd->m_SdlWindow, &x, &y);
  point->x += x;
  point->y += y;
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  if (!hwnd) {
    for (HWND w : s_Windows)
      if (!w->m_Destroyed) w->m_NeedsPaint = true;
    return TRUE;
  }
  if (!Live(hwnd)) return FALSE;
  hwnd->m_NeedsPaint = true;
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  if (!hwnd) {
    for (HWND w : s_Windows) w->m_NeedsPaint = false;
    return TRUE;
  }
  if (!Live(hwnd)) return FALSE;
  hwnd->m_NeedsPaint = false;
  return TRUE;
}

// Resources are not embedded in our programs; the handles only stand for them.
HICON LoadIconA(HINSTANCE, LPCSTR) { return reinterpret_cast<HICON>(static_cast<intptr_t>(1)); }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return reinterpret_cast<HCURSOR>(static_cast<intptr_t>(1)); }

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  const bool remove = (removeMsg & PM_REMOVE) != 0;
  if (remove && s_TurnEnded && IsMainThread()) {
    s_TurnEnded = false;
    ++s_Turn;
    if (s_Turn > 1) PlatAdvanceTurnClock();
    // The network first, so a script line waiting on it sees this turn's messages.
    PlatNetService();
    PlatStartTurn(s_Turn);
    PollSdl();
  }
  auto take = [&]() {
    std::lock_guard<std::mutex> lock(s_QueueLock);
    for (auto it = s_Queue.begin(); it != s_Queue.end(); ++it) {
      if (!Matches(*it, hwnd, filterMin, filterMax)) continue;
      if (msg) *msg = *it;
      if (remove) s_Queue.erase(it);
      s_FreshPoll = false;
      return true;
    }
    return false;
  };
  // SDL is asked again only when the queue runs dry: nothing is left pending
  // when the pump is told the queue is empty, and a long queue is not slowed.
  bool found = take();
  if (!found && !s_FreshPoll) {
    PollSdl();
    found = take();
  }
  if (!found) {
    // WM_PAINT comes only when nothing else is queued, and stays until validated.
    for (HWND w : s_Windows) {
      if (w->m_Destroyed || !w->m_NeedsPaint) continue;
      MSG paint{};
      paint.hwnd = w;
      paint.message = WM_PAINT;
      paint.time = SDL_GetTicks();
      paint.pt = s_Cursor;
      if (!Matches(paint, hwnd, filterMin, filterMax)) continue;
      if (msg) *msg = paint;
      found = true;
      break;
    }
  }
  if (!found) {
    if (remove) s_TurnEnded = true;
    return FALSE;
  }
  if (remove && msg) {
    const UINT m = msg->message;
    if ((m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP) && msg->wParam < 256)
      s_KeyDown[msg->wParam] = (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) ? 1 : 0;
  }
  if (remove && msg && !s_Hooks.empty()) RunHooks(s_Hooks.size(), HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(msg));
  return TRUE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  MSG local{};
  LPMSG out = msg ? msg : &local;
  while (!PeekMessageA(out, hwnd, filterMin, filterMax, PM_REMOVE)) {
    if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_WaitEventTimeout(nullptr, 10);
    else SDL_Delay(1);
  }
  return out->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const WPARAM vk = msg->wParam;
  int c = 0;
  if (vk == VK_BACK) c = 8;
  else if (vk == VK_TAB) c = 9;
  else if (vk == VK_RETURN) c = 13;
  else if (vk == VK_ESCAPE) c = 27;
  else if (vk >= 'A' && vk <= 'Z' && s_KeyDown[VK_CONTROL] && !s_KeyDown[VK_MENU]) c = static_cast<int>(vk - 'A' + 1);
  if (c == 0 || msg->message == WM_SYSKEYDOWN) return FALSE;
  // Straight after the key, ahead of anything queued later, as Windows does.
  MSG ch{};
  ch.hwnd = msg->hwnd;
  ch.message = WM_CHAR;
  ch.wParam = static_cast<WPARAM>(c);
  ch.lParam = msg->lParam;
  ch.time = msg->time;
  ch.pt = msg->pt;
  std::lock_guard<std::mutex> lock(s_QueueLock);
  s_Queue.push_front(ch);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !Live(msg->hwnd) || !msg->hwnd->m_WndProc) return 0;
  return msg->hwnd->m_WndProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return Post(hwnd, message, wParam, lParam, true) ? TRUE : FALSE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hwnd || hwnd->m_Destroyed || !hwnd->m_WndProc) return 0;
  return hwnd->m_WndProc(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) { Post(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
    case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
    case WM_POWERBROADCAST: return TRUE;
    default: return 0;
  }
}

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD) {
  if (idHook != WH_GETMESSAGE || !proc) return nullptr;
  s_Hooks.push_back(proc);
  return reinterpret_cast<HHOOK>(static_cast<intptr_t>(s_Hooks.size()));
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  const intptr_t index = reinterpret_cast<intptr_t>(hook) - 1;
  if (index < 0 || index >= static_cast<intptr_t>(s_Hooks.size()) || !s_Hooks[index]) return FALSE;
  s_Hooks[index] = nullptr;
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  const intptr_t index = reinterpret_cast<intptr_t>(hook) - 1;
  if (index <= 0 || index > static_cast<intptr_t>(s_Hooks.size())) return 0;
  return RunHooks(static_cast<size_t>(index), code, wParam, lParam);
}

void keybd_event(BYTE, BYTE, DWORD, ULONG_PTR) {}

SHORT GetKeyState(int vk) {
  SHORT state = 0;
  if (vk >= 0 && vk < 256 && s_KeyDown[vk]) state = static_cast<SHORT>(0x8000);
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    const SDL_Keymod mod = SDL_GetModState();
    if ((vk == VK_CAPITAL && (mod & KMOD_CAPS)) || (vk == VK_NUMLOCK && (mod & KMOD_NUM))) state |= 1;
  }
  return state;
}

SHORT GetAsyncKeyState(int vk) { return static_cast<SHORT>(GetKeyState(vk) & 0x8000); }

BOOL SystemParametersInfoA(UINT action, UINT, PVOID pvParam, UINT) {
  if (action != SPI_GETWORKAREA || !pvParam) return FALSE;
  if (!PlatInitSdl(SDL_INIT_VIDEO)) return FALSE;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return FALSE;
  RECT* out = static_cast<RECT*>(pvParam);
  out->left = r.x;
  out->top = r.y;
  out->right = r.x + r.w;
  out->bottom = r.y + r.h;
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (!PlatInitSdl(SDL_INIT_VIDEO)) return 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  if (index == SM_CXSCREEN) return mode.w;
  if (index == SM_CYSCREEN) return mode.h;
  return 0;
}

int ShowCursor(BOOL show) {
  s_CursorCount += show ? 1 : -1;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(s_CursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return s_CursorCount;
}

BOOL SetCursorPos(int x, int y) {
  s_Cursor.x = x;
  s_Cursor.y = y;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WarpMouseGlobal(x, y);
  return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  *point = s_Cursor;
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) { return cursor; }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const UINT buttons = type & 0xF;
  const bool second = (type & MB_DEFBUTTON2) != 0;
  int answer = IDOK;
  if (buttons == MB_OKCANCEL) answer = second ? IDCANCEL : IDOK;
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) answer = second ? IDNO : IDYES;
  const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (!driver) driver = SDL_getenv("SDL_VIDEODRIVER");
  if (PlatUnattendedRun() || (driver && _stricmp(driver, "dummy") == 0)) {
    std::printf("Info: message box '%s': %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stdout);
    return answer;
  }
  const std::string utfText = PlatCp1252ToUtf8(text ? text : "");
  const std::string utfCaption = PlatCp1252ToUtf8(caption ? caption : "");
  SDL_MessageBoxButtonData data[3];
  int count = 0;
  auto add = [&](int id, const char* label, bool isDefault) {
    data[count].flags = isDefault ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
    data[count].buttonid = id;
    data[count].text = label;
    ++count;
  };
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
    add(IDYES, "Yes", answer == IDYES);
    add(IDNO, "No", answer == IDNO);
    if (buttons == MB_YESNOCANCEL) add(IDCANCEL, "Cancel", false);
  } else {
    add(IDOK, "OK", answer == IDOK);
    if (buttons == MB_OKCANCEL) add(IDCANCEL, "Cancel", answer == IDCANCEL);
  }
  SDL_MessageBoxData box{};
  const UINT icon = type & 0xF0;
  box.flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
              : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                       : SDL_MESSAGEBOX_INFORMATION;
  box.window = Live(owner) ? owner->m_SdlWindow : nullptr;
  box.title = utfCaption.c_str();
  box.message = utfText.c_str();
  box.numbuttons = count;
  box.buttons = data;
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed < 0) {
    std::printf("Info: message box '%s': %s\n", caption ? caption : "", text ? text : "");
    return answer;
  }
  return pressed;
}
