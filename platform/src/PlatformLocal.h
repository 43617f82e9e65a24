// What the platform layer's own services share with each other; never included
// outside platform/. Each service registers what it needs of the SDL event
// stream here, so the one pump on the main thread feeds them all in order.
#pragma once

#include <SDL.h>

#include <windows.h>

// The window behind an HWND. The window layer owns the full record; the display
// presents into m_SdlWindow and input reads its focus and size.
struct HWND__ {
  SDL_Window* m_SdlWindow = nullptr;
};

// The SDL window of a window handle, or null.
SDL_Window* PlatSdlWindow(HWND hwnd);

// Services that consume SDL events (input devices, the window layer, the audio
// device for its own housekeeping) register a listener; the pump hands each
// event to every listener in registration order.
typedef void (*PlatEventListener)(const SDL_Event& event, void* context);
bool PlatAddEventListener(PlatEventListener listener, void* context);
void PlatRemoveEventListener(PlatEventListener listener, void* context);
void PlatDispatchEvent(const SDL_Event& event);

// Initialise an SDL subsystem once (reference counted by SDL); chooses the
// dummy drivers when no display or sound card is reachable.
bool PlatInitSdl(Uint32 flags);
