#include "PlatformLocal.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

struct SListener {
  PlatEventListener m_Fn = nullptr;
  void* m_Context = nullptr;
};

constexpr int MAX_LISTENERS = 16;
std::array<SListener, MAX_LISTENERS> s_Listeners;
int s_NumListeners = 0;

}  // namespace

SDL_Window* PlatSdlWindow(HWND hwnd) { return hwnd ? hwnd->m_SdlWindow : nullptr; }

bool PlatAddEventListener(PlatEventListener listener, void* context) {
  for (int i = 0; i < s_NumListeners; ++i)
    if (s_Listeners[i].m_Fn == listener && s_Listeners[i].m_Context == context) return true;
  if (s_NumListeners >= MAX_LISTENERS) return false;
  s_Listeners[s_NumListeners++] = {listener, context};
  return true;
}

void PlatRemoveEventListener(PlatEventListener listener, void* context) {
  for (int i = 0; i < s_NumListeners; ++i) {
    if (s_Listeners[i].m_Fn == listener && s_Listeners[i].m_Context == context) {
      for (int j = i + 1; j < s_NumListeners; ++j) s_Listeners[j - 1] = s_Listeners[j];
      --s_NumListeners;
      return;
    }
  }
}

void PlatDispatchEvent(const SDL_Event& event) {
  // A listener may remove itself while it runs; walk a snapshot.
  std::array<SListener, MAX_LISTENERS> snapshot = s_Listeners;
  const int count = s_NumListeners;
  for (int i = 0; i < count; ++i) snapshot[i].m_Fn(event, snapshot[i].m_Context);
}

bool PlatInitSdl(Uint32 flags) {
  if ((flags & SDL_INIT_VIDEO) && !std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") &&
      !std::getenv("WAYLAND_DISPLAY")) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::printf("Info: no display found, running without one\n");
  }
  // Our frames are drawn in software: the window surface goes straight to the
  // window system, with no GL context behind it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The video is opened once and closed only whole (PlatQuitVideo): SDL
  // counts openings in a byte, and a 256th would start the video anew,
  // destroying every window the program holds.
  if ((flags & SDL_INIT_VIDEO) && SDL_WasInit(SDL_INIT_VIDEO)) flags &= ~static_cast<Uint32>(SDL_INIT_VIDEO);
  if (!flags) return true;
  return SDL_InitSubSystem(flags) == 0;
}
