// The test mode's input script and turn limit.
//
// ORVALE_INPUT_SCRIPT names a file of lines "<turn> <what>": "down <key>",
// "up <key>" (SDL scancode names), "text <utf-8 text>", "close" (the window's
// close button), "focus out", "focus in". At the start of that turn the pump
// pushes them as real SDL events, so listeners and window messages see them as
// they would see the user. ORVALE_MAX_TURNS=N closes the window, as the user
// would, at the start of turn N + 1.
#include "PlatformLocal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

enum class EAction { KeyDown, KeyUp, Text, Close, FocusOut, FocusIn };

struct SScriptLine {
  int m_Turn = 0;
  EAction m_Action = EAction::Close;
  SDL_Scancode m_Key = SDL_SCANCODE_UNKNOWN;
  std::string m_Text;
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
    line.m_Key = SDL_GetScancodeFromName(arg.c_str());
    return line.m_Key != SDL_SCANCODE_UNKNOWN;
  }
  if (word == "text") {
    line.m_Action = EAction::Text;
    // The text is what follows the one blank after the word, blanks kept.
    const size_t at = raw.find("text");
    line.m_Text = raw.substr(at + 4);
    if (!line.m_Text.empty() && (line.m_Text[0] == ' ' || line.m_Text[0] == '\t')) line.m_Text.erase(0, 1);
    while (!line.m_Text.empty() && (line.m_Text.back() == '\n' || line.m_Text.back() == '\r'))
      line.m_Text.pop_back();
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

}  // namespace

void PlatStartTurn(int turn) {
  Load();
  SScript& script = Script();
  if (script.m_Lines.empty() && script.m_MaxTurns <= 0) return;
  if (!SDL_WasInit(SDL_INIT_EVENTS) && !PlatInitSdl(SDL_INIT_EVENTS)) return;
  for (const SScriptLine& line : script.m_Lines) {
    if (line.m_Turn != turn) continue;
    switch (line.m_Action) {
      case EAction::KeyDown: PushKey(line.m_Key, true); break;
      case EAction::KeyUp: PushKey(line.m_Key, false); break;
      case EAction::Text: PushText(line.m_Text); break;
      case EAction::Close: PushWindowEvent(SDL_WINDOWEVENT_CLOSE); break;
      case EAction::FocusOut: PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST); break;
      case EAction::FocusIn: PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); break;
    }
  }
  if (script.m_MaxTurns > 0 && turn == script.m_MaxTurns + 1) PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
}

int PlatLoadScriptText(const char* text, size_t size) {
  Script() = SScript();
  Script().m_Loaded = true;
  ParseText(std::string(text, size), false);
  return static_cast<int>(Script().m_Lines.size());
}

void PlatReloadScript() {
  Script() = SScript();
  PlatResetTurns();
}

bool PlatUnattendedRun() {
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "ORVALE_", 7) == 0) return true;
  return false;
}
