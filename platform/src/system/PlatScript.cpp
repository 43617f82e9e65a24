// The test mode's input script, its recording and the turn limit.
//
// ORVALE_INPUT_SCRIPT names a file of lines "<turn> <what>": "down <key>",
// "up <key>" (SDL scancode names, or "scancode N"), "text <utf-8 text>",
// "close" (the window's close button), "focus out", "focus in", "mouse X Y"
// (the cursor moves to client point X, Y), "press <button>" and "release
// <button>" (left, right, middle, where the cursor is). At the start
// of that turn the pump pushes them as real SDL events, so listeners and
// window messages see them as they would see the user. Two lines do what no
// SDL event says: "resize W H" makes the main window's client area W x H as
// the user's drag of its frame does (the window procedure gets the drag's
// messages), and "lose-device" loses every display device as a switch to
// another screen mode does. "wait net players|hosts|received N" holds its turn,
// servicing the network, until the layer's count is reached (or 30 s of the
// real clock have passed), so that programs playing one session keep in step.
// ORVALE_MAX_TURNS=N closes the window, as the user would, at the start of
// turn N + 1.
//
// ORVALE_RECORD_INPUT names a file that gets, in the same lines, every event
// of those kinds that the pump takes, with the turn it is handled in; played
// back as a script, the session then runs again turn for turn. The system's
// key repeats are left out (the input devices drop them too), and so is what
// the script cannot say (mouse, minimising, resizing).
#include "PlatformLocal.h"
#include "PlatNet.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

enum class EAction {
  KeyDown,
  KeyUp,
  Text,
  Close,
  FocusOut,
  FocusIn,
  Resize,
  LoseDevice,
  MouseMove,
  Press,
  Release,
  WaitNet
};

// The largest client side a script may ask for: the display device's largest back buffer.
constexpr long MAX_SCRIPT_WINDOW_SIDE = 16384;
// How far outside the client area a scripted cursor may go, either way.
constexpr long MAX_SCRIPT_CURSOR = 2 * MAX_SCRIPT_WINDOW_SIDE;
// The most a "wait net" line may wait for (players, hosts or messages).
constexpr long MAX_WAIT_NET_COUNT = 1000000;
// How long a "wait net" line holds its turn at most, on the real clock; the
// pause between two looks.
constexpr LONGLONG WAIT_NET_LIMIT_NS = 30LL * 1000000000LL;
constexpr long WAIT_NET_PAUSE_NS = 1000000L;

struct SScriptLine {
  int m_Turn = 0;
  EAction m_Action = EAction::Close;
  SDL_Scancode m_Key = SDL_SCANCODE_UNKNOWN;
  std::string m_Text;
  int m_Width = 0;  // also the cursor's x and y of "mouse"
  int m_Height = 0;
  Uint8 m_Button = 0;
  EPlatNetCount m_NetCount = PLATNET_PLAYERS;  // "wait net": what is counted, m_Width how many
  int m_Number = 0;                            // the line's number in the script, for its warning
};

struct SScript {
  bool m_Loaded = false;
  std::vector<SScriptLine> m_Lines;
  int m_MaxTurns = 0;
};

SScript& Script() {
  static SScript s_Script;
  return s_Script;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// A key by its SDL name, or as "scancode N" for one whose name is missing or
// shared with another key (SDL calls two keys "Return").
constexpr char SCANCODE_WORD[] = "scancode ";

SDL_Scancode ScancodeOf(const std::string& arg) {
  const size_t word = sizeof(SCANCODE_WORD) - 1;
  if (arg.compare(0, word, SCANCODE_WORD) == 0) {
    const std::string number = Trim(arg.substr(word));
    char* end = nullptr;
    const long code = std::strtol(number.c_str(), &end, 10);
    const bool valid = !number.empty() && !*end && code > SDL_SCANCODE_UNKNOWN && code < SDL_NUM_SCANCODES;
    return valid ? static_cast<SDL_Scancode>(code) : SDL_SCANCODE_UNKNOWN;
  }
  return SDL_GetScancodeFromName(arg.c_str());
}

std::string ScancodeText(SDL_Scancode scancode) {
  const char* name = SDL_GetScancodeName(scancode);
  if (name && *name && SDL_GetScancodeFromName(name) == scancode) return name;
  return SCANCODE_WORD + std::to_string(scancode);
}

// "W H": two sides of 1 to MAX_SCRIPT_WINDOW_SIDE, nothing after them.
bool ParseSize(const std::string& arg, int* width, int* height) {
  const char* at = arg.c_str();
  long sides[2];
  for (long& side : sides) {
    char* end = nullptr;
    while (*at == ' ' || *at == '\t') ++at;
    if (*at < '0' || *at > '9') return false;
    side = std::strtol(at, &end, 10);
    if (side < 1 || side > MAX_SCRIPT_WINDOW_SIDE) return false;
    at = end;
  }
  if (*at) return false;
  *width = static_cast<int>(sides[0]);
  *height = static_cast<int>(sides[1]);
  return true;
}

// "X Y": two client coordinates within MAX_SCRIPT_CURSOR of the origin.
bool ParsePoint(const std::string& arg, int* x, int* y) {
  const char* at = arg.c_str();
  long coordinates[2];
  for (long& value : coordinates) {
    char* end = nullptr;
    while (*at == ' ' || *at == '\t') ++at;
    if (!((*at >= '0' && *at <= '9') || (*at == '-' && at[1] >= '0' && at[1] <= '9'))) return false;
    value = std::strtol(at, &end, 10);
    if (value < -MAX_SCRIPT_CURSOR || value > MAX_SCRIPT_CURSOR) return false;
    at = end;
  }
  if (*at) return false;
  *x = static_cast<int>(coordinates[0]);
  *y = static_cast<int>(coordinates[1]);
  return true;
}

Uint8 MouseButtonOf(const std::string& arg) {
  if (arg == "left") return SDL_BUTTON_LEFT;
  if (arg == "right") return SDL_BUTTON_RIGHT;
  if (arg == "middle") return SDL_BUTTON_MIDDLE;
  return 0;
}

// "net players|hosts|received N": N from 0 to MAX_WAIT_NET_COUNT, nothing after it.
bool ParseWaitNet(const std::string& arg, SScriptLine& line) {
  line.m_Action = EAction::WaitNet;
  static const struct {
    const char* m_Word;
    EPlatNetCount m_Count;
  } k_Counts[] = {{"players", PLATNET_PLAYERS}, {"hosts", PLATNET_HOSTS}, {"received", PLATNET_RECEIVED}};
  const size_t space = arg.find_first_of(" \t");
  if (arg.compare(0, space, "net") != 0 || space == std::string::npos) return false;
  const std::string rest = Trim(arg.substr(space));
  const size_t gap = rest.find_first_of(" \t");
  if (gap == std::string::npos) return false;
  const std::string what = rest.substr(0, gap);
  const std::string number = Trim(rest.substr(gap));
  bool known = false;
  for (const auto& c : k_Counts) {
    if (what != c.m_Word) continue;
    line.m_NetCount = c.m_Count;
    known = true;
  }
  if (!known || number.empty() || number[0] < '0' || number[0] > '9') return false;
  char* end = nullptr;
  const long count = std::strtol(number.c_str(), &end, 10);
  if (*end || count > MAX_WAIT_NET_COUNT) return false;
  line.m_Width = static_cast<int>(count);
  return true;
}

bool ParseLine(const std::string& raw, SScriptLine& line) {
  const std::string text = Trim(raw);
  if (text.empty() || text[0] == '#') return false;
  char* end = nullptr;
  const long turn = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || turn < 1) return false;
  std::string rest = Trim(end);
  const size_t space = rest.find_first_of(" \t");
  const std::string word = rest.substr(0, space);
  const std::string arg = space == std::string::npos ? "" : Trim(rest.substr(space));
  line.m_Turn = static_cast<int>(turn);
  if (word == "down" || word == "up") {
    line.m_Action = word == "down" ? EAction::KeyDown : EAction::KeyUp;
    line.m_Key = ScancodeOf(arg);
    return line.m_Key != SDL_SCANCODE_UNKNOWN;
  }
  if (word == "text") {
    line.m_Action = EAction::Text;
    // The text is what follows the one blank after the word, blanks kept.
    const size_t at = raw.find("text");
    line.m_Text = raw.substr(at + 4);
    if (!line.m_Text.empty() && (line.m_Text[0] == ' ' || line.m_Text[0] == '\t')) line.m_Text.erase(0, 1);
    while (!line.m_Text.empty() && (line.m_Text.back() == '\n' || line.m_Text.back() == '\r')) line.m_Text.pop_back();
    return !line.m_Text.empty();
  }
  if (word == "close") {
    line.m_Action = EAction::Close;
    return true;
  }
  if (word == "focus" && (arg == "out" || arg == "in")) {
    line.m_Action = arg == "out" ? EAction::FocusOut : EAction::FocusIn;
    return true;
  }
  if (word == "resize") {
    line.m_Action = EAction::Resize;
    return ParseSize(arg, &line.m_Width, &line.m_Height);
  }
  if (word == "lose-device" && arg.empty()) {
    line.m_Action = EAction::LoseDevice;
    return true;
  }
  if (word == "mouse") {
    line.m_Action = EAction::MouseMove;
    return ParsePoint(arg, &line.m_Width, &line.m_Height);
  }
  if (word == "wait") return ParseWaitNet(arg, line);
  if (word == "press" || word == "release") {
    line.m_Action = word == "press" ? EAction::Press : EAction::Release;
    line.m_Button = MouseButtonOf(arg);
    return line.m_Button != 0;
  }
  return false;
}

// Takes the lines of a script; the ones it does not understand are reported.
void ParseText(const std::string& text, bool report) {
  SScript& script = Script();
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string raw = text.substr(at, end - at);
    at = end + 1;
    ++number;
    SScriptLine line;
    line.m_Number = number;
    if (ParseLine(raw, line)) {
      script.m_Lines.push_back(line);
    } else if (report) {
      const std::string shown = Trim(raw);
      if (!shown.empty() && shown[0] != '#')
        std::printf("Warning: input script line %d not understood: %s\n", number, shown.c_str());
    }
  }
}

void Load() {
  SScript& script = Script();
  if (script.m_Loaded) return;
  script.m_Loaded = true;
  if (const char* turns = std::getenv("ORVALE_MAX_TURNS")) script.m_MaxTurns = std::atoi(turns);
  const char* path = std::getenv("ORVALE_INPUT_SCRIPT");
  if (!path || !*path) return;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::printf("Warning: can't open the input script '%s'\n", path);
    return;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  std::fclose(f);
  ParseText(text, true);
}

void PushWindowEvent(Uint8 which) {
  SDL_Event e{};
  HWND main = PlatMainWindow();
  if (!main) {
    if (which == SDL_WINDOWEVENT_CLOSE) {
      e.type = SDL_QUIT;
      SDL_PushEvent(&e);
    }
    return;
  }
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = main->m_SdlId;
  e.window.event = which;
  SDL_PushEvent(&e);
}

void PushKey(SDL_Scancode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  HWND main = PlatMainWindow();
  e.key.windowID = main ? main->m_SdlId : 0;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = key;
  e.key.keysym.sym = SDL_GetKeyFromScancode(key);
  SDL_PushEvent(&e);
}

void PushText(const std::string& text) {
  HWND main = PlatMainWindow();
  // SDL's text events hold up to 31 bytes; split between whole characters.
  size_t at = 0;
  while (at < text.size()) {
    size_t n = std::min<size_t>(text.size() - at, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
    while (n > 0 && at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) --n;
    if (n == 0) break;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = main ? main->m_SdlId : 0;
    std::memcpy(e.text.text, text.data() + at, n);
    e.text.text[n] = 0;
    SDL_PushEvent(&e);
    at += n;
  }
}

// The cursor in the main window's client area, as the window layer keeps it
// (the origin without a window).
SDL_Point ClientCursor(HWND main) {
  POINT p{0, 0};
  GetCursorPos(&p);
  if (main) ScreenToClient(main, &p);
  return {static_cast<int>(p.x), static_cast<int>(p.y)};
}

// Buttons the script holds down, as SDL's button mask.
Uint32 s_ScriptButtons = 0;

// One motion event from the cursor to (x, y): the window layer takes the
// position for the system cursor, the mouse device the relative motion, as
// from the user's hand. The events of a turn are pushed before any is taken,
// so the cursor is followed here through the turn.
void PushMouseMotion(int x, int y, SDL_Point& cursor) {
  HWND main = PlatMainWindow();
  const SDL_Point from = cursor;
  cursor = {x, y};
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = main ? main->m_SdlId : 0;
  e.motion.state = s_ScriptButtons;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = x - from.x;
  e.motion.yrel = y - from.y;
  SDL_PushEvent(&e);
}

void PushMouseButton(Uint8 button, bool down, const SDL_Point& at) {
  HWND main = PlatMainWindow();
  const Uint32 mask = SDL_BUTTON(button);
  s_ScriptButtons = down ? (s_ScriptButtons | mask) : (s_ScriptButtons & ~mask);
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = main ? main->m_SdlId : 0;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = at.x;
  e.button.y = at.y;
  SDL_PushEvent(&e);
}

LONGLONG RealNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Holds the turn, servicing the network, until the count is reached or the
// limit has passed on the real clock. The virtual clock stays where it is:
// the wait sleeps with nanosleep, not the layer's Sleep. A wait for hosts
// starts a search of the layer's own (which the layer repeats while it lasts).
void WaitNet(const SScriptLine& line, int turn) {
  static const char* const k_Words[] = {"players", "hosts", "received"};
  const LONGLONG start = RealNs();
  if (line.m_NetCount == PLATNET_HOSTS) PlatNetQueryHosts();
  for (;;) {
    const LONGLONG now = RealNs();
    PlatNetService();
    if (PlatNetCount(line.m_NetCount) >= line.m_Width) return;
    if (now - start >= WAIT_NET_LIMIT_NS) break;
    timespec pause{0, WAIT_NET_PAUSE_NS};
    nanosleep(&pause, nullptr);
  }
  std::printf("Warning: input script line %d: wait net %s %d gave up after 30 s at turn %d (%d)\n", line.m_Number,
              k_Words[line.m_NetCount], line.m_Width, turn, PlatNetCount(line.m_NetCount));
}

struct SRecorder {
  bool m_Started = false;
  FILE* m_File = nullptr;
};

SRecorder& Recorder() {
  static SRecorder s_Recorder;
  return s_Recorder;
}

void OpenRecording(const char* path) {
  SRecorder& recorder = Recorder();
  recorder.m_Started = true;
  if (recorder.m_File) std::fclose(recorder.m_File);
  recorder.m_File = nullptr;
  if (!path || !*path) return;
  recorder.m_File = std::fopen(path, "wb");
  if (!recorder.m_File) {
    std::printf("Warning: can't write the input recording '%s'\n", path);
    return;
  }
  std::fputs("# Recorded input: play it back with ORVALE_INPUT_SCRIPT\n", recorder.m_File);
  std::fflush(recorder.m_File);
}

}  // namespace

bool PlatScriptLine(int turn, const SDL_Event& event, std::string* line) {
  const std::string at = std::to_string(turn) + " ";
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (event.key.repeat) return false;
      const SDL_Scancode scancode = event.key.keysym.scancode;
      if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return false;
      *line = at + (event.type == SDL_KEYDOWN ? "down " : "up ") + ScancodeText(scancode);
      return true;
    }
    case SDL_TEXTINPUT: {
      std::string text;
      for (const char* c = event.text.text; *c; ++c)
        if (*c != '\n' && *c != '\r') text += *c;  // a line holds no line end
      if (text.empty()) return false;
      *line = at + "text " + text;
      return true;
    }
    case SDL_QUIT: *line = at + "close"; return true;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: *line = at + "close"; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: *line = at + "focus out"; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: *line = at + "focus in"; return true;
        default: return false;
      }
    default: return false;
  }
}

void PlatRecordEvent(int turn, const SDL_Event& event) {
  SRecorder& recorder = Recorder();
  if (!recorder.m_Started) OpenRecording(std::getenv("ORVALE_RECORD_INPUT"));
  if (!recorder.m_File) return;
  std::string line;
  if (!PlatScriptLine(turn, event, &line)) return;
  line += '\n';
  // Line by line, so a session that ends in a crash keeps what led to it.
  std::fwrite(line.data(), 1, line.size(), recorder.m_File);
  std::fflush(recorder.m_File);
}

void PlatRecordInputTo(const char* path) { OpenRecording(path); }

void PlatStartTurn(int turn) {
  Load();
  SScript& script = Script();
  if (script.m_Lines.empty() && script.m_MaxTurns <= 0) return;
  if (!SDL_WasInit(SDL_INIT_EVENTS) && !PlatInitSdl(SDL_INIT_EVENTS)) return;
  SDL_Point cursor = ClientCursor(PlatMainWindow());
  for (const SScriptLine& line : script.m_Lines) {
    if (line.m_Turn != turn) continue;
    switch (line.m_Action) {
      case EAction::KeyDown: PushKey(line.m_Key, true); break;
      case EAction::KeyUp: PushKey(line.m_Key, false); break;
      case EAction::Text: PushText(line.m_Text); break;
      case EAction::Close: PushWindowEvent(SDL_WINDOWEVENT_CLOSE); break;
      case EAction::FocusOut: PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST); break;
      case EAction::FocusIn: PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); break;
      case EAction::Resize:
        if (HWND main = PlatMainWindow()) PlatDragResize(main, line.m_Width, line.m_Height);
        break;
      case EAction::LoseDevice: PlatLoseDisplayDevices(); break;
      case EAction::MouseMove: PushMouseMotion(line.m_Width, line.m_Height, cursor); break;
      case EAction::Press: PushMouseButton(line.m_Button, true, cursor); break;
      case EAction::Release: PushMouseButton(line.m_Button, false, cursor); break;
      case EAction::WaitNet: WaitNet(line, turn); break;
    }
  }
  if (script.m_MaxTurns > 0 && turn == script.m_MaxTurns + 1) PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
}

int PlatLoadScriptText(const char* text, size_t size) {
  Script() = SScript();
  s_ScriptButtons = 0;
  Script().m_Loaded = true;
  ParseText(std::string(text, size), false);
  return static_cast<int>(Script().m_Lines.size());
}

void PlatReloadScript() {
  Script() = SScript();
  s_ScriptButtons = 0;
  PlatResetTurns();
}

bool PlatUnattendedRun() {
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "ORVALE_", 7) == 0) return true;
  return false;
}
