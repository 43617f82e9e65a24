// The settings program builds this file a second time with
// KEL_SETTINGS_PROGRAM=1. Its token reader takes every "//" as a comment and
// stores every '/' as '\'; the game's keeps the "//" after a drive or scheme
// prefix ("c://...") and stores a doubled slash as it stands.
#include "KelToken.h"

#include "KelString.h"

#include <cstdio>
#include <cstring>

#ifndef KEL_SETTINGS_PROGRAM
#define KEL_SETTINGS_PROGRAM 0
#endif

namespace {

const bool EVERY_SLASH_PAIR_IS_COMMENT = KEL_SETTINGS_PROGRAM != 0;

// The shared reader of ReadToken and ReadLineText; a line is read as an
// unquoted token in which blanks and quotes are ordinary characters.
const char* ReadText(const char* src, char* dst, int size, int skipBlanks, bool wholeLine) {
  if (!src) {
    if (size > 0) dst[0] = 0;
    return src;
  }
  const char* pos = skipBlanks ? SkipBlanks(src) : src;
  bool quoted = false;
  if (!wholeLine && *pos == '"') {
    quoted = true;
    ++pos;
  }
  int stored = 0;
  bool cut = false;
  for (;; ++pos) {
    const char c = *pos;
    if (IsLineEnd(c)) break;
    if (quoted && c == '"') {
      ++pos;
      break;
    }
    if (!quoted && !wholeLine && (c == ' ' || c == '\t')) break;
    const bool slashPair = c == '/' && pos[1] == '/';
    // "c://x": the slashes after a drive or scheme prefix stay in the token.
    if (slashPair && (EVERY_SLASH_PAIR_IS_COMMENT || stored == 0 || pos[-1] != ':')) break;
    // Checked after the ends, so a token of exactly size - 1 characters is whole.
    if (stored >= size - 1) {
      cut = size > 0;
      break;
    }
    char out = c;
    if (c == '/') {
      const bool keepSlash = !EVERY_SLASH_PAIR_IS_COMMENT && (slashPair || (stored > 0 && pos[-1] == '/'));
      if (!keepSlash) out = '\\';
    }
    dst[stored++] = out;
  }
  if (size > 0) dst[stored] = 0;
  if (cut) printf("Warning: parsed string has been cut to '%s' (max size = %d)\n", dst, size - 1);
  return pos;
}

}  // namespace

char* StripBlockComments(char* text, int length) {
  if (!text) return text;
  // A length that does not end on the terminator is not trusted: measure.
  if (length <= 0 || text[length - 1] != 0) length = static_cast<int>(strlen(text)) + 1;
  char* end = text + length;  // one past the bytes that move
  char* scan = text;
  while (char* open = strstr(scan, "/*")) {
    char* close = strstr(open + 2, "*/");
    if (!close) {
      printf("Warning: found '/*' but no '*/' after\n");
      break;
    }
    char* rest = close + 2;
    memmove(open, rest, static_cast<size_t>(end - rest));
    end -= rest - open;
    // A comment right after the removed one goes as well.
    scan = open;
  }
  return scan + strlen(scan);
}

const char* FindKeyword(const char* text, const char* keyword, int after, int nullIfMissing) {
  if (!text) return text;
  const size_t len = keyword ? strlen(keyword) : 0;
  for (const char* pos = text; *pos; ++pos) {
    if (StrNICmp(pos, keyword, static_cast<int>(len)) == 0) return after ? pos + len : pos;
  }
  if (nullIfMissing) return nullptr;
  return text + strlen(text);
}

const char* NextLine(const char* pos) {
  if (!pos) return pos;
  while (*pos && *pos != '\n' && *pos != '\r') ++pos;
  if (!*pos) return pos;
  const char first = *pos++;
  if ((*pos == '\n' || *pos == '\r') && *pos != first) ++pos;
  return pos;
}

const char* SkipBlanks(const char* pos) {
  if (!pos) return pos;
  while (*pos == ' ' || *pos == '\t') ++pos;
  return pos;
}

const char* ReadToken(const char* src, char* dst, int size, int skipBlanks) {
  return ReadText(src, dst, size, skipBlanks, false);
}

const char* ReadLineText(const char* src, char* dst, int size, int skipBlanks) {
  return ReadText(src, dst, size, skipBlanks, true);
}

const char* FindOpenBrace(const char* pos) {
  if (!pos) return pos;
  for (;;) {
    pos = SkipBlanks(pos);
    if (*pos == '{') return pos;
    if (!*pos) return nullptr;
    pos = NextLine(pos);
  }
}
