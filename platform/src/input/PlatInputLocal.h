// What the input layer shares with the rest of the platform and its own tests.
#pragma once

#include <SDL.h>

// DirectInput code (PC set 1, 0x80 added for extended keys) of an SDL scancode;
// 0 for a key that has none.
int PlatScancodeToDik(SDL_Scancode scancode);

// The input layer's view of the application: foreground devices acquire only
// while it is active. Window focus events move it; headless runs stay active.
bool PlatInputForeground();
void PlatSetInputForeground(bool active);

// 1 while an exclusive mouse holds the pointer (hidden, relative motion),
// 0 while the system cursor shows.
bool PlatMouseCaptured();
