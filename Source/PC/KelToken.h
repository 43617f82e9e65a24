// The text tokenizer of the engine's text formats: ini files, shader scripts,
// menu scripts, language files and the settings program's label files. Text is
// NUL-terminated 8-bit text worked on in place; blanks are space and tab; a
// line ends at "\n", "\r", "\r\n" or "\n\r". Sizes count the whole destination
// buffer, terminator included. Nothing here allocates or keeps state.
//
// Every position-taking function comes in a const and a non-const form, so a
// caller walking its own writable buffer keeps a writable position.
#pragma once

// Where a line of the tokenizer's text ends: NUL, "\n" or "\r".
inline bool IsLineEnd(char c) { return c == 0 || c == '\n' || c == '\r'; }

// Removes every "/*" ... "*/" in place (comments do not nest and ignore
// quotes). length is the text's size with its terminator, or -1 to measure it.
// An unterminated "/*" is logged and left in the text. Returns the text's
// terminating NUL.
char* StripBlockComments(char* text, int length = -1);

// Finds keyword anywhere in text, ignoring ASCII case. Found: the position
// after it (after set) or where it starts. Missing: null (nullIfMissing set)
// or the text's terminating NUL.
const char* FindKeyword(const char* text, const char* keyword, int after, int nullIfMissing);

// The first character of the next line, or the terminating NUL.
const char* NextLine(const char* pos);

// The first character that is neither a space nor a tab.
const char* SkipBlanks(const char* pos);

// Reads one token into dst: quoted ("..." with blanks inside, ended by the
// closing quote or the line end) or blank-delimited; "//" starts a comment.
// A token longer than size - 1 is cut and logged; one of exactly size - 1
// characters fits whole. With size <= 0 nothing is written and the result is
// where the first character would have been stored. Returns the position after
// what was read (after the closing quote of a quoted token).
const char* ReadToken(const char* src, char* dst, int size, int skipBlanks = 1);

// Reads the rest of the line into dst by the rules of an unquoted token, but
// blanks and quotes belong to the text. Returns where reading stopped.
const char* ReadLineText(const char* src, char* dst, int size, int skipBlanks = 1);

// The '{' that begins the next line starting with one (after blanks), from pos
// on; null when no line does.
const char* FindOpenBrace(const char* pos);

inline char* FindKeyword(char* text, const char* keyword, int after, int nullIfMissing) {
  return const_cast<char*>(FindKeyword(static_cast<const char*>(text), keyword, after, nullIfMissing));
}
inline char* NextLine(char* pos) { return const_cast<char*>(NextLine(static_cast<const char*>(pos))); }
inline char* SkipBlanks(char* pos) { return const_cast<char*>(SkipBlanks(static_cast<const char*>(pos))); }
inline char* ReadToken(char* src, char* dst, int size, int skipBlanks = 1) {
  return const_cast<char*>(ReadToken(static_cast<const char*>(src), dst, size, skipBlanks));
}
inline char* ReadLineText(char* src, char* dst, int size, int skipBlanks = 1) {
  return const_cast<char*>(ReadLineText(static_cast<const char*>(src), dst, size, skipBlanks));
}
inline char* FindOpenBrace(char* pos) { return const_cast<char*>(FindOpenBrace(static_cast<const char*>(pos))); }
