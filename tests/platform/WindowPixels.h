// Reads what an X11 window shows, for the tests that present into a real
// window. Kept apart because the X11 headers' macros clash with GoogleTest.
#pragma once

#include <cstdint>

struct SDL_Window;

// Call before the first X11 window: the process then skips the leak check
// at exit, which the X client libraries crash.
void MarkX11Used();

// The RGB colour at (x, y) of the window as the X server has it; false when
// it cannot be read.
bool ReadWindowPixel(SDL_Window* window, int x, int y, std::uint32_t* rgb);
