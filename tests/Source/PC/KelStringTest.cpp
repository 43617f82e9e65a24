/*
 * Checks the bounded string copies, narrow and between 8-bit and 16-bit text, along with character
 * replacement and case-blind comparison. Most tests walk a table of cases. The copy tests fill the
 * target with a marker value, capture standard output around the call, and then check the returned
 * pointer, the warning, the text and the cells that must still hold the marker.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KelString.h"

namespace {

// Output buffers are filled with this byte first, so a write past what the
// size allows shows.
const char GUARD = 'x';

// Ends the running capture and returns its text. Each CaptureStdout needs this call before the
// next one, since only one capture can be active.
std::string Captured() { return ::testing::internal::GetCapturedStdout(); }

// Adds no terminator: a list that stands for a text must end with its own 0.
std::vector<WCHAR> Wide(std::initializer_list<unsigned> units) {
  std::vector<WCHAR> out;
  for (unsigned u : units) out.push_back(static_cast<WCHAR>(u));
  return out;
}

}  // namespace

TEST(Strncpy, CopiesCutsAndWarns) {
  // The size counts the terminator, so ten characters fit in 11 but are cut to nine in 10. A null
  // source acts as an empty text, and a size of zero or less writes nothing and gives no warning.
  struct SCase {
    const char* src;
    int size;
    const char* expected;  // null: nothing written
    const char* warning;
  };
  const SCase cases[] = {
      {"hello", 10, "hello", ""},
      {"0123456789", 11, "0123456789", ""},
      {"0123456789", 10, "012345678", "Warning: Strncpy cut '0123456789' to '012345678'\n"},
      {"hello", 1, "", "Warning: Strncpy cut 'hello' to ''\n"},
      {"", 1, "", ""},
      {nullptr, 4, "", ""},
      {"hello", 0, nullptr, ""},
      {"hello", -3, nullptr, ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.src ? c.src : "(null)") + " size " + std::to_string(c.size));
    char dst[16];
    memset(dst, GUARD, sizeof(dst));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Strncpy(dst, c.src, c.size), dst);
    EXPECT_EQ(Captured(), c.warning);
    if (!c.expected) {
      for (char b : dst) EXPECT_EQ(b, GUARD);
      continue;
    }
    EXPECT_STREQ(dst, c.expected);
    // The bytes after the text up to the end of the buffer are NULs, and
    // nothing beyond the buffer is touched.
    for (int i = static_cast<int>(strlen(c.expected)); i < c.size; ++i) EXPECT_EQ(dst[i], 0) << i;
    for (int i = c.size; i < static_cast<int>(sizeof(dst)); ++i) EXPECT_EQ(dst[i], GUARD) << i;
  }
}

TEST(Strncpy, QuietWhenAskedAndSafeInPlace) {
  // Room for three characters and the terminator. The fourth argument, 0, turns the warning off
  // but not the cut.
  char dst[4];
  ::testing::internal::CaptureStdout();
  Strncpy(dst, "abcdef", sizeof(dst), 0);
  EXPECT_EQ(Captured(), "");
  EXPECT_STREQ(dst, "abc");

  char text[8] = "abcdefg";
  ::testing::internal::CaptureStdout();
  // Source and target are the same array, so the cut puts a NUL over index 4 of the source; the
  // warning must still show the whole text from before.
  Strncpy(text, text, 5);
  EXPECT_EQ(Captured(), "Warning: Strncpy cut 'abcdefg' to 'abcd'\n");
  EXPECT_STREQ(text, "abcd");
}

TEST(StrncpyFromW, TakesLowBytesUpToTheEnd) {
  struct SCase {
    std::vector<WCHAR> src;
    int size;
    const char* expected;  // null: nothing written
    const char* warning;
  };
  // Each unit gives its low byte: 0x0141 becomes 0x41, 'A', and 0xFFE9 becomes 0xE9. The warning
  // shows units such as 0x4242 as '?', although the copy takes their low byte. The expected "\xE9"
  // and "A" are separate literals because a following A would be read as another hex digit.
  const SCase cases[] = {
      {Wide({'a', 'b', 'c', 0}), 8, "abc", ""},
      {Wide({'a', 'b', 'c', 0}), 4, "abc", ""},
      {Wide({'a', 'b', 'c', 0}), 3, "ab", "Warning: StrncpyFromW cut 'abc' to 'ab'\n"},
      // A unit whose low byte is 0 ends the text, even when it is not 0.
      {Wide({'a', 0x0100, 'b', 0}), 8, "a", ""},
      // Units from sign-extended bytes give the byte back; other units their low byte.
      {Wide({0xFFE9, 0x0141, 0}), 8,
       "\xE9"
       "A",
       ""},
      {Wide({0x0141, 0x4242, 'c', 0}), 3, "AB", "Warning: StrncpyFromW cut '??c' to 'AB'\n"},
      {Wide({'a', 0}), 0, nullptr, ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " expected " + (c.expected ? c.expected : "(nothing)"));
    char dst[16];
    memset(dst, GUARD, sizeof(dst));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(StrncpyFromW(dst, c.src.data(), c.size), dst);
    EXPECT_EQ(Captured(), c.warning);
    // Only the text and the cells beyond the size are checked; what lies between the terminator
    // and the size is left open.
    if (c.expected) {
      EXPECT_STREQ(dst, c.expected);
      for (int i = c.size; i < static_cast<int>(sizeof(dst)); ++i) EXPECT_EQ(dst[i], GUARD) << i;
    } else {
      for (char b : dst) EXPECT_EQ(b, GUARD);
    }
  }
}

TEST(StrncpyToW, SizeInBytesAndSignExtension) {
  struct SCase {
    const char* src;
    int size;                     // bytes
    std::vector<WCHAR> expected;  // empty: nothing written
    const char* warning;
  };
  // Bytes are halved to whole units: 8 gives four units, three characters and the terminator, and
  // 9 gives no more. With 1 not even the terminator fits, so the target stays unwritten, yet a
  // non-empty source still warns.
  const SCase cases[] = {
      {"abcdef", 8, Wide({'a', 'b', 'c', 0}), "Warning: StrncpyToW cut 'abcdef' to 'abc'\n"},
      {"abcdef", 9, Wide({'a', 'b', 'c', 0}), "Warning: StrncpyToW cut 'abcdef' to 'abc'\n"},
      {"abc", 8, Wide({'a', 'b', 'c', 0}), ""},
      {"\xE9t\xE9", 16, Wide({0xFFE9, 't', 0xFFE9, 0}), ""},
      {"a", 2, Wide({0}), "Warning: StrncpyToW cut 'a' to ''\n"},
      {"a", 1, {}, "Warning: StrncpyToW cut 'a' to ''\n"},  // no room for a 16-bit terminator
      {"", 1, {}, ""},
      {"a", 0, {}, ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " size " + std::to_string(c.size));
    WCHAR dst[8];
    for (WCHAR& u : dst) u = 0x7777;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(StrncpyToW(dst, c.src, c.size), dst);
    EXPECT_EQ(Captured(), c.warning);
    for (size_t i = 0; i < 8; ++i) {
      // The expected list includes its terminator, so each unit after it must keep the marker.
      // Unlike Strncpy, this copy doesn't fill the rest with zeros: the size 16 case writes four
      // of the eight units.
      const WCHAR want = i < c.expected.size() ? c.expected[i] : 0x7777;
      EXPECT_EQ(dst[i], want) << i;
    }
  }
}

TEST(StrncpyToW, EveryByteSurvivesTheRoundTrip) {
  char bytes[256];
  for (int i = 1; i < 256; ++i) bytes[i - 1] = static_cast<char>(i);
  bytes[255] = 0;
  WCHAR wide[256];
  char back[256];
  // sizeof gives 512 bytes, which is 256 units: 255 characters and the terminator. A byte such as
  // 0x80 widens to 0xFF80 and comes back through its low byte.
  StrncpyToW(wide, bytes, sizeof(wide));
  StrncpyFromW(back, wide, sizeof(back));
  EXPECT_EQ(memcmp(back, bytes, sizeof(bytes)), 0);
}

TEST(ReplaceChar, ReplacesEveryOccurrence) {
  char text[] = "Data/Menu/x.ini";
  // Works in place and returns the pointer it was given.
  EXPECT_EQ(ReplaceChar(text, '/', '\\'), text);
  EXPECT_STREQ(text, "Data\\Menu\\x.ini");
}

TEST(StrICmp, FoldsOnlyAsciiLetters) {
  struct SCase {
    const char* a;
    const char* b;
    int n;  // -1: the whole texts (StrICmp)
    int sign;
  };
  // With a limit of 5 both texts read "menu_" and are equal; the sixth character sets 'i' against
  // 'x'. A limit beyond the end stops at the terminator, and a limit of 0 finds any texts equal.
  const SCase cases[] = {
      {"HugeChars", "hugechars", -1, 0},
      {"Data\\PAK01.pak", "data\\pak01.PAK", -1, 0},
      {"abc", "abd", -1, -1},
      {"abc", "ab", -1, 1},
      {"", "", -1, 0},
      // Windows-1252 letters stay apart, and bytes above 0x7F sort after ASCII.
      {"\xC9t\xE9", "\xE9t\xE9", -1, -1},
      {"\xE9", "z", -1, 1},
      // '[' lies between the cases: folding to lower puts 'Z' after it.
      {"Z", "[", -1, 1},
      {"Menu_Ingame", "MENU_X", 5, 0},
      {"Menu_Ingame", "MENU_X", 6, -1},
      {"ab", "AB", 10, 0},
      {"x", "y", 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " n " + std::to_string(c.n));
    const int got = c.n < 0 ? StrICmp(c.a, c.b) : StrNICmp(c.a, c.b, c.n);
    // Reduces the result to -1, 0 or 1, because only its sign is part of the contract.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << got;
  }
}
