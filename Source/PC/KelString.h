// Bounded copies: the one way text goes into a fixed buffer. They never write
// past the buffer, always terminate it (when it has room for a terminator) and
// can log a warning when the text had to be cut. Sizes count the whole
// destination buffer, terminator included.
#pragma once

#include <crtstring.h>
#include <windows.h>

#include <cstddef>

// Copies at most size - 1 characters, pads the rest of them with NULs and ends
// the buffer; nothing is written when size <= 0. With warn set, a source of
// size characters or more logs "Warning: Strncpy cut ...". A null source copies
// as the empty text. Returns dst.
char* Strncpy(char* dst, const char* src, int size, int warn = 1);

// 16-bit text to 8-bit: the low byte of each unit, up to the first unit whose
// low byte is 0, at most size - 1 of them. Returns dst.
char* StrncpyFromW(char* dst, const WCHAR* src, int size, int warn = 1);

// 8-bit text to 16-bit; size is in bytes, so at most size / 2 - 1 characters
// fit. Bytes are sign-extended, so StrncpyFromW gives back the same bytes.
// A buffer too small for one 16-bit terminator (size 1) gets nothing, and a
// text that does not fit logs its cut as usual.
WCHAR* StrncpyToW(WCHAR* dst, const char* src, int size, int warn = 1);

// 16-bit text made printable through %s (the C library's %S reads 32-bit
// wchar_t, never our 16-bit units): units 1 to 0xFF and sign-extended bytes
// give their byte, any other unit '?'. Stops at the first unit whose low byte
// is 0, as StrncpyFromW does, and cuts silently. Returns dst.
char* WideToLogText(char* dst, const WCHAR* src, int size);

// The engine's names for the runtime's comparisons without regard to case
// (crtstring.h, with FoldCase): StrNICmp looks at no more than n characters,
// a negative n being no limit.
inline int StrICmp(const char* a, const char* b) { return _stricmp(a, b); }
inline int StrNICmp(const char* a, const char* b, int n) {
  return _strnicmp(a, b, n < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(n));
}

// Replaces every occurrence of from by to, in place. Returns text.
char* ReplaceChar(char* text, char from, char to);
