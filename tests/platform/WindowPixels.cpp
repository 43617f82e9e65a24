#include "WindowPixels.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
bool s_UsedX11 = false;
}  // namespace

// The leak checker crashes at exit in a process that spoke to the X server
// (the client libraries' threads); such a process goes without it.
extern "C" int __lsan_is_turned_off() { return s_UsedX11 ? 1 : 0; }

void MarkX11Used() { s_UsedX11 = true; }

bool ReadWindowPixel(SDL_Window* window, int x, int y, std::uint32_t* rgb) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XSync(info.info.x11.display, False);
  XImage* image = XGetImage(display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  bool ok = false;
  if (image) {
    *rgb = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    ok = true;
  }
  XCloseDisplay(display);
  return ok;
}
