// Key-name text: the names of the key table, by the key code of a message's lParam.
#include <winkeys.h>

#include <cstring>

#include "PlatKeyTable.h"

int GetKeyNameTextA(LONG lParam, LPSTR name, int size) {
  if (!name || size <= 0) return 0;
  name[0] = 0;
  const DWORD bits = static_cast<DWORD>(lParam);
  int code = static_cast<int>((bits >> 16) & 0x7F) | ((bits & (1u << 24)) ? 0x80 : 0);
  if (bits & (1u << 25)) {
    if (code == 0x36) code = 0x2A;
    if (code == 0x9D) code = 0x1D;
    if (code == 0xB8) code = 0x38;
  }
  const char* text = PlatKeyName(code);
  if (!text) return 0;
  const int length = static_cast<int>(std::strlen(text));
  const int copied = length < size - 1 ? length : size - 1;
  std::memcpy(name, text, copied);
  name[copied] = 0;
  return copied;
}
