// The keyboard's keys, in DirectInput key-code order; the lookups by scancode
// and by key code are built from the rows at compile time.
#include "PlatKeyTable.h"

#include <dinput.h>

#include <array>

namespace {

// Each row ties an SDL scancode to a DirectInput key code, a virtual-key code (0 where the row
// gives none), a flag and a display name. A row with a null name is a second scancode for a key
// code that another row already names: the ISO hash key shares DIK_BACKSLASH, so both keys give
// the same code and the name comes from the backslash row. Rows with SDL_SCANCODE_UNKNOWN cannot
// be found by scancode and serve only the name lookup. To add a key, add a row; both lookup tables
// follow by themselves.
constexpr SPlatKey KEYS[] = {
    {SDL_SCANCODE_ESCAPE, DIK_ESCAPE, VK_ESCAPE, false, "Esc"},
    {SDL_SCANCODE_1, DIK_1, '1', false, "1"},
    {SDL_SCANCODE_2, DIK_2, '2', false, "2"},
    {SDL_SCANCODE_3, DIK_3, '3', false, "3"},
    {SDL_SCANCODE_4, DIK_4, '4', false, "4"},
    {SDL_SCANCODE_5, DIK_5, '5', false, "5"},
    {SDL_SCANCODE_6, DIK_6, '6', false, "6"},
    {SDL_SCANCODE_7, DIK_7, '7', false, "7"},
    {SDL_SCANCODE_8, DIK_8, '8', false, "8"},
    {SDL_SCANCODE_9, DIK_9, '9', false, "9"},
    {SDL_SCANCODE_0, DIK_0, '0', false, "0"},
    {SDL_SCANCODE_MINUS, DIK_MINUS, VK_OEM_MINUS, false, "-"},
    {SDL_SCANCODE_EQUALS, DIK_EQUALS, VK_OEM_PLUS, false, "="},
    {SDL_SCANCODE_BACKSPACE, DIK_BACK, VK_BACK, false, "Backspace"},
    {SDL_SCANCODE_TAB, DIK_TAB, VK_TAB, false, "Tab"},
    {SDL_SCANCODE_Q, DIK_Q, 'Q', false, "Q"},
    {SDL_SCANCODE_W, DIK_W, 'W', false, "W"},
    {SDL_SCANCODE_E, DIK_E, 'E', false, "E"},
    {SDL_SCANCODE_R, DIK_R, 'R', false, "R"},
    {SDL_SCANCODE_T, DIK_T, 'T', false, "T"},
    {SDL_SCANCODE_Y, DIK_Y, 'Y', false, "Y"},
    {SDL_SCANCODE_U, DIK_U, 'U', false, "U"},
    {SDL_SCANCODE_I, DIK_I, 'I', false, "I"},
    {SDL_SCANCODE_O, DIK_O, 'O', false, "O"},
    {SDL_SCANCODE_P, DIK_P, 'P', false, "P"},
    {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET, VK_OEM_4, false, "["},
    {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET, VK_OEM_6, false, "]"},
    {SDL_SCANCODE_RETURN, DIK_RETURN, VK_RETURN, false, "Enter"},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL, VK_CONTROL, false, "Ctrl"},
    {SDL_SCANCODE_A, DIK_A, 'A', false, "A"},
    {SDL_SCANCODE_S, DIK_S, 'S', false, "S"},
    {SDL_SCANCODE_D, DIK_D, 'D', false, "D"},
    {SDL_SCANCODE_F, DIK_F, 'F', false, "F"},
    {SDL_SCANCODE_G, DIK_G, 'G', false, "G"},
    {SDL_SCANCODE_H, DIK_H, 'H', false, "H"},
    {SDL_SCANCODE_J, DIK_J, 'J', false, "J"},
    {SDL_SCANCODE_K, DIK_K, 'K', false, "K"},
    {SDL_SCANCODE_L, DIK_L, 'L', false, "L"},
    {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON, VK_OEM_1, false, ";"},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE, VK_OEM_7, false, "'"},
    {SDL_SCANCODE_GRAVE, DIK_GRAVE, VK_OEM_3, false, "`"},
    {SDL_SCANCODE_LSHIFT, DIK_LSHIFT, VK_SHIFT, false, "Shift"},
    {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH, VK_OEM_5, false, "\\"},
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH, 0, false, nullptr},  // the same key position on ISO boards
    {SDL_SCANCODE_Z, DIK_Z, 'Z', false, "Z"},
    {SDL_SCANCODE_X, DIK_X, 'X', false, "X"},
    {SDL_SCANCODE_C, DIK_C, 'C', false, "C"},
    {SDL_SCANCODE_V, DIK_V, 'V', false, "V"},
    {SDL_SCANCODE_B, DIK_B, 'B', false, "B"},
    {SDL_SCANCODE_N, DIK_N, 'N', false, "N"},
    {SDL_SCANCODE_M, DIK_M, 'M', false, "M"},
    {SDL_SCANCODE_COMMA, DIK_COMMA, VK_OEM_COMMA, false, ","},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD, VK_OEM_PERIOD, false, "."},
    {SDL_SCANCODE_SLASH, DIK_SLASH, VK_OEM_2, false, "/"},
    {SDL_SCANCODE_RSHIFT, DIK_RSHIFT, VK_SHIFT, false, "Right Shift"},
    {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY, VK_MULTIPLY, false, "Num *"},
    {SDL_SCANCODE_LALT, DIK_LMENU, VK_MENU, false, "Alt"},
    {SDL_SCANCODE_SPACE, DIK_SPACE, VK_SPACE, false, "Space"},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL, VK_CAPITAL, false, "Caps Lock"},
    {SDL_SCANCODE_F1, DIK_F1, VK_F1, false, "F1"},
    {SDL_SCANCODE_F2, DIK_F2, VK_F2, false, "F2"},
    {SDL_SCANCODE_F3, DIK_F3, VK_F3, false, "F3"},
    {SDL_SCANCODE_F4, DIK_F4, VK_F4, false, "F4"},
    {SDL_SCANCODE_F5, DIK_F5, VK_F5, false, "F5"},
    {SDL_SCANCODE_F6, DIK_F6, VK_F6, false, "F6"},
    {SDL_SCANCODE_F7, DIK_F7, VK_F7, false, "F7"},
    {SDL_SCANCODE_F8, DIK_F8, VK_F8, false, "F8"},
    {SDL_SCANCODE_F9, DIK_F9, VK_F9, false, "F9"},
    {SDL_SCANCODE_F10, DIK_F10, VK_F10, false, "F10"},
    {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK, VK_NUMLOCK, true, "Num Lock"},
    {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL, VK_SCROLL, false, "Scroll Lock"},
    {SDL_SCANCODE_KP_7, DIK_NUMPAD7, VK_NUMPAD7, false, "Num 7"},
    {SDL_SCANCODE_KP_8, DIK_NUMPAD8, VK_NUMPAD8, false, "Num 8"},
    {SDL_SCANCODE_KP_9, DIK_NUMPAD9, VK_NUMPAD9, false, "Num 9"},
    {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT, VK_SUBTRACT, false, "Num -"},
    {SDL_SCANCODE_KP_4, DIK_NUMPAD4, VK_NUMPAD4, false, "Num 4"},
    {SDL_SCANCODE_KP_5, DIK_NUMPAD5, VK_NUMPAD5, false, "Num 5"},
    {SDL_SCANCODE_KP_6, DIK_NUMPAD6, VK_NUMPAD6, false, "Num 6"},
    {SDL_SCANCODE_KP_PLUS, DIK_ADD, VK_ADD, false, "Num +"},
    {SDL_SCANCODE_KP_1, DIK_NUMPAD1, VK_NUMPAD1, false, "Num 1"},
    {SDL_SCANCODE_KP_2, DIK_NUMPAD2, VK_NUMPAD2, false, "Num 2"},
    {SDL_SCANCODE_KP_3, DIK_NUMPAD3, VK_NUMPAD3, false, "Num 3"},
    {SDL_SCANCODE_KP_0, DIK_NUMPAD0, VK_NUMPAD0, false, "Num 0"},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL, VK_DECIMAL, false, "Num Del"},
    {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102, VK_OEM_102, false, "\\"},
    {SDL_SCANCODE_F11, DIK_F11, VK_F11, false, "F11"},
    {SDL_SCANCODE_F12, DIK_F12, VK_F12, false, "F12"},
    {SDL_SCANCODE_F13, DIK_F13, 0, false, "F13"},
    {SDL_SCANCODE_F14, DIK_F14, 0, false, "F14"},
    {SDL_SCANCODE_F15, DIK_F15, 0, false, "F15"},
    {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA, 0, false, "Kana"},
    {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1, 0, false, "Ro"},
    {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT, 0, false, "Convert"},
    {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT, 0, false, "No Convert"},
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN, 0, false, "Yen"},
    {SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS, 0, false, "Num ="},
    {SDL_SCANCODE_AUDIOPREV, DIK_PREVTRACK, 0, false, "Prev Track"},
    {SDL_SCANCODE_STOP, DIK_STOP, 0, false, "Stop"},
    {SDL_SCANCODE_AUDIONEXT, DIK_NEXTTRACK, 0, false, "Next Track"},
    {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER, VK_RETURN, true, "Num Enter"},
    {SDL_SCANCODE_RCTRL, DIK_RCONTROL, VK_CONTROL, true, "Right Ctrl"},
    {SDL_SCANCODE_AUDIOMUTE, DIK_MUTE, 0, false, "Mute"},
    {SDL_SCANCODE_MUTE, DIK_MUTE, 0, false, nullptr},
    {SDL_SCANCODE_CALCULATOR, DIK_CALCULATOR, 0, false, "Calculator"},
    {SDL_SCANCODE_AUDIOPLAY, DIK_PLAYPAUSE, 0, false, "Play/Pause"},
    {SDL_SCANCODE_AUDIOSTOP, DIK_MEDIASTOP, 0, false, "Media Stop"},
    {SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN, 0, false, "Volume Down"},
    {SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP, 0, false, "Volume Up"},
    {SDL_SCANCODE_AC_HOME, DIK_WEBHOME, 0, false, "Browser Home"},
    {SDL_SCANCODE_KP_COMMA, DIK_NUMPADCOMMA, 0, false, "Num ,"},
    {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE, VK_DIVIDE, true, "Num /"},
    {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ, VK_SNAPSHOT, true, "Prnt Scrn"},
    {SDL_SCANCODE_SYSREQ, DIK_SYSRQ, 0, false, nullptr},
    {SDL_SCANCODE_RALT, DIK_RMENU, VK_MENU, true, "Right Alt"},
    {SDL_SCANCODE_PAUSE, DIK_PAUSE, VK_PAUSE, false, "Pause"},
    {SDL_SCANCODE_HOME, DIK_HOME, VK_HOME, true, "Home"},
    {SDL_SCANCODE_UP, DIK_UP, VK_UP, true, "Up"},
    {SDL_SCANCODE_PAGEUP, DIK_PRIOR, VK_PRIOR, true, "Page Up"},
    {SDL_SCANCODE_LEFT, DIK_LEFT, VK_LEFT, true, "Left"},
    {SDL_SCANCODE_RIGHT, DIK_RIGHT, VK_RIGHT, true, "Right"},
    {SDL_SCANCODE_END, DIK_END, VK_END, true, "End"},
    {SDL_SCANCODE_DOWN, DIK_DOWN, VK_DOWN, true, "Down"},
    {SDL_SCANCODE_PAGEDOWN, DIK_NEXT, VK_NEXT, true, "Page Down"},
    {SDL_SCANCODE_INSERT, DIK_INSERT, VK_INSERT, true, "Insert"},
    {SDL_SCANCODE_DELETE, DIK_DELETE, VK_DELETE, true, "Delete"},
    {SDL_SCANCODE_LGUI, DIK_LWIN, VK_LWIN, true, "Left Windows"},
    {SDL_SCANCODE_RGUI, DIK_RWIN, VK_RWIN, true, "Right Windows"},
    {SDL_SCANCODE_APPLICATION, DIK_APPS, VK_APPS, true, "Application"},
    {SDL_SCANCODE_POWER, DIK_POWER, 0, false, "Power"},
    {SDL_SCANCODE_SLEEP, DIK_SLEEP, 0, false, "Sleep"},
    {SDL_SCANCODE_AC_SEARCH, DIK_WEBSEARCH, 0, false, "Browser Search"},
    {SDL_SCANCODE_AC_BOOKMARKS, DIK_WEBFAVORITES, 0, false, "Browser Favorites"},
    {SDL_SCANCODE_AC_REFRESH, DIK_WEBREFRESH, 0, false, "Browser Refresh"},
    {SDL_SCANCODE_AC_STOP, DIK_WEBSTOP, 0, false, "Browser Stop"},
    {SDL_SCANCODE_AC_FORWARD, DIK_WEBFORWARD, 0, false, "Browser Forward"},
    {SDL_SCANCODE_AC_BACK, DIK_WEBBACK, 0, false, "Browser Back"},
    {SDL_SCANCODE_COMPUTER, DIK_MYCOMPUTER, 0, false, "My Computer"},
    {SDL_SCANCODE_MAIL, DIK_MAIL, 0, false, "Mail"},
    {SDL_SCANCODE_MEDIASELECT, DIK_MEDIASELECT, 0, false, "Media Select"},
    // Key codes SDL has no scancode for, named all the same.
    {SDL_SCANCODE_UNKNOWN, 0x54, 0, false, "Sys Req"},
    {SDL_SCANCODE_UNKNOWN, 0x91, 0, false, "@"},
    {SDL_SCANCODE_UNKNOWN, 0x92, 0, false, ":"},
    {SDL_SCANCODE_UNKNOWN, 0x93, 0, false, "_"},
    {SDL_SCANCODE_UNKNOWN, 0x94, 0, false, "Kanji"},
    {SDL_SCANCODE_UNKNOWN, 0x96, 0, false, "AX"},
    {SDL_SCANCODE_UNKNOWN, 0x97, 0, false, "Unlabeled"},
    {SDL_SCANCODE_UNKNOWN, 0xE3, 0, false, "Wake"},
};

// This counts table rows, not key codes. It is larger than the number of distinct codes, because
// some codes have two rows, and it follows the table when rows are added or removed.
constexpr int NUM_KEYS = static_cast<int>(sizeof(KEYS) / sizeof(KEYS[0]));
// Key codes run from 0 to 255, so the name table has a slot for each one, and most of the checks
// on a code come down to this limit.
constexpr int NUM_CODES = 256;

// Row index + 1 by scancode (0: none); the first row of a scancode wins.
constexpr std::array<short, SDL_NUM_SCANCODES> BuildByScancode() {
  // The braces set all entries to zero, which is what marks a scancode without a row. That is why
  // the stored value is the row index plus one: Escape sits in row 0 and is stored as 1, so it
  // cannot be taken for a missing key.
  std::array<short, SDL_NUM_SCANCODES> table{};
  for (int i = 0; i < NUM_KEYS; ++i) {
    const int sc = KEYS[i].m_Scancode;
    // Rows for SDL_SCANCODE_UNKNOWN are passed over here; otherwise the first of them would claim
    // slot 0. Testing the slot for zero keeps an earlier row when a scancode is listed twice, so
    // the order of such rows decides the result.
    if (sc > SDL_SCANCODE_UNKNOWN && sc < SDL_NUM_SCANCODES && table[sc] == 0) table[sc] = static_cast<short>(i + 1);
  }
  return table;
}

// Builds the name for each key code from the rows. The first row that has a name wins, and rows
// with a null name are skipped, so an alias may stand before or after the named row without hiding
// its text. DIK_SYSRQ, for example, gets "Prnt Scrn" although the SDL_SCANCODE_SYSREQ row shares
// the code.
constexpr std::array<const char*, NUM_CODES> BuildNames() {
  std::array<const char*, NUM_CODES> table{};
  // The code is used as an index without a check. Since the table is built at compile time, a row
  // with a code beyond the last slot would stop the build instead of writing out of bounds.
  for (const SPlatKey& key : KEYS)
    if (key.m_Name && !table[key.m_Dik]) table[key.m_Dik] = key.m_Name;
  return table;
}

// Being constexpr, both tables are ready before any code runs, so lookups made while other static
// objects are being constructed already work.
constexpr std::array<short, SDL_NUM_SCANCODES> BY_SCANCODE = BuildByScancode();
// The entries point to string literals, which live as long as the program, so callers may keep the
// pointer but must not free it. Codes without a named row hold null.
constexpr std::array<const char*, NUM_CODES> NAME_BY_CODE = BuildNames();

}  // namespace

// Returns the table's own row, valid for the whole run and not to be freed, or null for a scancode
// that has none. PlatScancodeToDik turns that null into key code 0.
const SPlatKey* PlatKeyOf(SDL_Scancode scancode) {
  // The scancode arrives from outside and is about to be used as an index, so values below the
  // table and beyond its end are turned away first.
  if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return nullptr;
  const int row = BY_SCANCODE[scancode];
  // Takes back the one added by BuildByScancode: the key 1 is stored as 2 and so gives KEYS[1],
  // while 0 means there is no row.
  return row ? &KEYS[row - 1] : nullptr;
}

// Any int may be passed: codes outside 0 to 255 give null, just like codes without a name, so
// callers have one case to test. Code 0x2A gives "Shift" and 0x36 gives "Right Shift", which is
// why GetKeyNameTextA changes the second into the first when the message asks not to tell left
// from right.
const char* PlatKeyName(int dik) { return dik >= 0 && dik < NUM_CODES ? NAME_BY_CODE[dik] : nullptr; }
