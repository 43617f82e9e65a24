// The entries of the display's state stack (the cache itself is part of
// CDispX8, Dispx8.h).
#pragma once

#include <windows.h>

// One entry of the state stack: a render state (0..255) with its previous
// value, an anchor (STATE_KEY_ANCHOR, the value its number), or a
// texture-stage state (STATE_KEY_STAGE + state x 256 + stage, negative).
struct StateStackEntry {
  int m_Key;
  DWORD m_Value;
};
const int STATE_KEY_ANCHOR = 256;
const unsigned STATE_KEY_STAGE = 0x80000000u;
