// The one table of the keyboard's keys: for each SDL scancode its DirectInput
// key code (the PC set 1 scan code, 0x80 added for the extended keys), the
// virtual key and extended flag of its window messages, and the English name
// the system gives the key code on a US board. The scan code in a key
// message's lParam is the key code's low 7 bits; its extended flag is the
// message's own (Pause is 0xC5 to DirectInput but not extended in a message,
// Num Lock the other way round).
#pragma once

#include <SDL.h>

#include <windows.h>

struct SPlatKey {
  SDL_Scancode m_Scancode;  // SDL_SCANCODE_UNKNOWN: a key code with a name only
  BYTE m_Dik;
  BYTE m_Vk;  // 0: the key sends no window message
  bool m_Extended;
  const char* m_Name;  // null where another row of the same key code names it
};

// The row of an SDL scancode; null for a key the layer does not know.
const SPlatKey* PlatKeyOf(SDL_Scancode scancode);
// The name of a DirectInput key code; null for a code without one.
const char* PlatKeyName(int dik);
