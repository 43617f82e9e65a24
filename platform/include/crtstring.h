// The C runtime's case-blind comparisons, as in its "C" locale whatever the
// user's: only 'A' to 'Z' fold (to 'a' to 'z'), so Windows-1252 letters above
// 0x7F compare as they are. Bytes compare unsigned; the result is the
// difference of the first two folded bytes that differ, 0 when none do. Every
// name the program compares without case (files, Pak entries, keys, commands,
// ini names in the settings program) goes through these.
#pragma once

#include <cstddef>

inline char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// At most count characters are compared.
inline int _strnicmp(const char* a, const char* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const int ca = static_cast<unsigned char>(FoldCase(a[i]));
    const int cb = static_cast<unsigned char>(FoldCase(b[i]));
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

inline int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, static_cast<std::size_t>(-1)); }
