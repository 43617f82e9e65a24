// Presentation of the software device: the one place where it meets SDL.
// The back buffer is converted into the window's surface; full screen is a
// desktop full-screen window with the image scaled to keep its aspect.
#include "D3D8Local.h"
#include "PlatformLocal.h"

#include <algorithm>
#include <vector>

namespace {

// Connects the software device to SDL: it reads the desktop mode, lists mode sizes, switches
// windows to full screen and copies a finished image into a window. The mode queries start SDL
// video on demand through VideoReady. The window functions instead look up the SDL window behind
// the HWND and give up when there is none. SoftListModeSizes builds on SoftDesktopMode, so it
// yields an empty list when the desktop cannot be read.
bool VideoReady() { return SDL_WasInit(SDL_INIT_VIDEO) || PlatInitSdl(SDL_INIT_VIDEO); }

}  // namespace

bool SoftDesktopMode(D3DDISPLAYMODE* mode) {
  if (!VideoReady()) return false;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return false;
  mode->Width = static_cast<UINT>(desktop.w);
  mode->Height = static_cast<UINT>(desktop.h);
  // SDL gives 0 when the rate is unknown, and 60 stands in so that callers do not see a zero rate.
  mode->RefreshRate = desktop.refresh_rate > 0 ? static_cast<UINT>(desktop.refresh_rate) : 60;
  mode->Format = SDL_BITSPERPIXEL(desktop.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
  return true;
}

void SoftListModeSizes(std::vector<D3DDISPLAYMODE>* sizes) {
  sizes->clear();
  D3DDISPLAYMODE desktop;
  if (!SoftDesktopMode(&desktop)) return;
  auto add = [&](UINT w, UINT h, UINT refresh) {
    // SDL lists modes that differ in pixel format alone, and these collapse into one entry here
    // because the format is not compared.
    for (const D3DDISPLAYMODE& m : *sizes)
      if (m.Width == w && m.Height == h && m.RefreshRate == refresh) return;
    sizes->push_back({w, h, refresh, D3DFMT_UNKNOWN});
  };
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0)
      add(static_cast<UINT>(m.w), static_cast<UINT>(m.h), m.refresh_rate > 0 ? static_cast<UINT>(m.refresh_rate) : 60);
  }
  // Full screen scales the back buffer, so the usual smaller sizes are offered
  // on every desktop too.
  static const UINT STANDARD_SIZES[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                                           {1280, 1024}, {1600, 900}, {1920, 1080}};
  for (const auto& size : STANDARD_SIZES)
    if (size[0] <= desktop.Width && size[1] <= desktop.Height) add(size[0], size[1], desktop.RefreshRate);
  // Does nothing if the desktop size is already listed, but guarantees it is there when SDL
  // reports no modes or an error count.
  add(desktop.Width, desktop.Height, desktop.RefreshRate);
}

bool SoftWindowClientSize(HWND window, int* width, int* height) {
  SDL_Window* sdl = PlatSdlWindow(window);
  if (!sdl) return false;
  SDL_GetWindowSize(sdl, width, height);
  return *width > 0 && *height > 0;
}

void SoftSetWindowFullscreen(HWND window, bool fullscreen) {
  SDL_Window* sdl = PlatSdlWindow(window);
  if (!sdl) return;
  const Uint32 flags = SDL_GetWindowFlags(sdl);
  // The desktop flag includes the bit of SDL_WINDOW_FULLSCREEN, so the whole mask is compared;
  // testing for any set bit would also match exclusive full screen.
  const bool now = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (now != fullscreen) SDL_SetWindowFullscreen(sdl, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool SoftPresentToWindow(HWND window, const SRasterTarget& source) {
  SDL_Window* sdl = PlatSdlWindow(window);
  if (!sdl) return false;
  // Fetched anew for each present, since SDL invalidates the surface when the window is resized.
  SDL_Surface* surface = SDL_GetWindowSurface(sdl);
  if (!surface) return false;
  const Uint32 format = surface->format->format;
  const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (direct) {
    RasterConvertToXrgb(source, static_cast<std::uint32_t*>(surface->pixels), surface->pitch, surface->w, surface->h);
  } else {
    // Any other window format goes through one X8R8G8B8 staging copy.
    std::vector<std::uint32_t> staging(static_cast<std::size_t>(surface->w) * surface->h);
    // The pitch is in bytes, so a 640 pixel wide surface has staging rows of 2560 bytes.
    RasterConvertToXrgb(source, staging.data(), surface->w * 4, surface->w, surface->h);
    SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB888, staging.data(), surface->w * 4, format,
                      surface->pixels, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return SDL_UpdateWindowSurface(sdl) == 0;
}
