// What the device can do with texture stages, tried once at start-up: the
// flags found steer the parser, the "_low" variants and the stage states.
#pragma once

#include <windows.h>

// Device-limitation flags.
enum : DWORD {
  LIMIT_ALPHA_SELECT_CONSTANT = 0x1,
  LIMIT_ALPHA_MODULATE_CONSTANT = 0x2,
  LIMIT_ALPHA_MULTIPLY_ADD = 0x4,
  LIMIT_TOO_WEAK_CARD = 0x8,
};
extern DWORD g_DeviceLimits;
// The "Too low 3D Card" question (MessageBoxA; tests answer it themselves).
extern int (*g_ValidationMessageBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Validates the stage set-ups (the "Too low 3D Card" question when the basic
// one fails), then creates the reference vertex shader unless the engine has
// none; 0 or a negative result (E_FAIL when the player stops).
int ValidateTextureStages();
