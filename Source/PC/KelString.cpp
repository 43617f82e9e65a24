#include "KelString.h"

#include <cstdio>

namespace {

// The log line of a cut wide text is bounded; these texts are names and chat
// lines, far shorter.
const int WIDE_LOG_SIZE = 512;

}  // namespace

char* Strncpy(char* dst, const char* src, int size, int warn) {
  if (size <= 0) return dst;
  if (!src) src = "";
  // Measure only as far as the buffer reaches: the source may be longer than
  // anything the caller can hold. Copying forward keeps dst == src safe.
  int len = 0;
  while (len < size - 1 && src[len]) ++len;
  const bool cut = len == size - 1 && src[len] != 0;
  // Logged before the copy, which may overlap the source; the result is the
  // first len characters of the source.
  if (cut && warn) printf("Warning: Strncpy cut '%s' to '%.*s'\n", src, len, src);
  for (int i = 0; i < len; ++i) dst[i] = src[i];
  for (int i = len; i < size; ++i) dst[i] = 0;
  return dst;
}

char* StrncpyFromW(char* dst, const WCHAR* src, int size, int warn) {
  if (size <= 0) return dst;
  static const WCHAR empty[1] = {0};
  if (!src) src = empty;
  int i = 0;
  while (i < size - 1 && (src[i] & 0xFF) != 0) {
    dst[i] = static_cast<char>(src[i] & 0xFF);
    ++i;
  }
  dst[i] = 0;
  if (warn && (src[i] & 0xFF) != 0) {
    char source[WIDE_LOG_SIZE];
    printf("Warning: StrncpyFromW cut '%s' to '%s'\n", WideToLogText(source, src, WIDE_LOG_SIZE), dst);
  }
  return dst;
}

WCHAR* StrncpyToW(WCHAR* dst, const char* src, int size, int warn) {
  if (size <= 0) return dst;
  if (!src) src = "";
  const int units = size / 2;
  // One byte holds no 16-bit terminator: nothing is written, but the text is
  // cut all the same.
  if (units == 0) {
    if (warn && src[0]) printf("Warning: StrncpyToW cut '%s' to ''\n", src);
    return dst;
  }
  int i = 0;
  while (i < units - 1 && src[i]) {
    // Through signed char on purpose: a byte with its high bit set becomes
    // 0xFFxx, and StrncpyFromW's low byte brings the same byte back.
    dst[i] = static_cast<WCHAR>(static_cast<signed char>(src[i]));
    ++i;
  }
  dst[i] = 0;
  if (warn && src[i]) {
    char result[WIDE_LOG_SIZE];
    printf("Warning: StrncpyToW cut '%s' to '%s'\n", src, WideToLogText(result, dst, WIDE_LOG_SIZE));
  }
  return dst;
}

char* WideToLogText(char* dst, const WCHAR* src, int size) {
  if (size <= 0) return dst;
  int i = 0;
  if (src) {
    for (; i < size - 1 && (src[i] & 0xFF) != 0; ++i) {
      const WCHAR unit = src[i];
      dst[i] = (unit < 0x100 || unit >= 0xFF80) ? static_cast<char>(unit & 0xFF) : '?';
    }
  }
  dst[i] = 0;
  return dst;
}

char* ReplaceChar(char* text, char from, char to) {
  if (!text || from == 0) return text;
  for (char* p = text; *p; ++p)
    if (*p == from) *p = to;
  return text;
}
