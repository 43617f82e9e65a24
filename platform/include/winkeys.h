// The keyboard's key-name text: the system's English name of a key.
#pragma once

#include <windows.h>

// lParam as in a key message: scan code in bits 16..23, bit 24 set for an
// extended key, bit 25 set for "don't care" (a left/right pair shares a name).
// Copies the name, cut to size - 1 characters and terminated; returns the
// number of characters copied, 0 for a key without a name.
int GetKeyNameTextA(LONG lParam, LPSTR name, int size);
#define GetKeyNameText GetKeyNameTextA
