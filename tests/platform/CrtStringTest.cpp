#include <gtest/gtest.h>

#include <crtstring.h>
#include <wildcard.h>

#include <string>

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(CrtString, ComparesFoldedBytesUnsigned) {
  struct SCase {
    const char* m_A;
    const char* m_B;
    int m_Sign;
  } cases[] = {
      {"Orvale.INI", "orvale.ini", 0},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"A", "_", 1},          // folded to lower case: 'a' (0x61) after '_' (0x5F)
      {"Z", "[", 1},          // 'z' (0x7A) after '[' (0x5B)
      {"\xE9t\xE9", "a", 1},  // bytes above 0x7F compare unsigned, after ASCII
      {"\xC9", "\xE9", -1},   // and do not fold
      {"", "", 0},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(Sign(_stricmp(c.m_A, c.m_B)), c.m_Sign) << c.m_A << " " << c.m_B;
    EXPECT_EQ(Sign(_stricmp(c.m_B, c.m_A)), -c.m_Sign) << c.m_B << " " << c.m_A;
  }
  EXPECT_EQ(_strnicmp("MENU/a", "menu/b", 5), 0);
  EXPECT_LT(_strnicmp("MENU/a", "menu/b", 6), 0);
  EXPECT_EQ(_strnicmp("x", "y", 0), 0);
  EXPECT_EQ(FoldCase('Q'), 'q');
  EXPECT_EQ(FoldCase('@'), '@');
  EXPECT_EQ(FoldCase('\xC9'), '\xC9');
}

TEST(Wildcard, PakAndFindFirstRules) {
  struct SCase {
    const char* m_Pattern;
    const char* m_Name;
    bool m_Plain;      // the Pak search
    bool m_FindFirst;  // the disk search
  } cases[] = {
      {"a.txt", "A.TXT", true, true},
      {"*", "anything.at.all", true, true},
      {"**", "abc", true, true},
      {"a*", "ba", false, false},
      {"*a*b", "xaxbxb", true, true},
      {"?", "a", true, true},
      {"a?", "ab", true, true},
      {"a?", "abc", false, false},
      {"a?", "a", false, true},  // '?' matches nothing at the end
      {"a??", "a", false, true},
      {"?.txt", ".txt", false, true},  // ... and at a '.'
      {"a?c", "a.c", true, false},     // which it never takes
      {"*.*", "name", false, true},    // a final '.' before a wildcard matches the end
      {"*.*", "a.b.c", true, true},
      {"name.*", "name", false, true},
      {"*.", "name", false, true},  // names without a dot
      {"*.", "a.b", false, false},
      {"*.", "a.", true, true},
      {"*.txt", "a.b.txt", true, true},
      {"*.ini", "x.ini.bak", false, false},
      {"*.menu*", "x.menu.bak", true, true},
      {"*.t*", "a.txt.bak", true, true},
      {"profiles/?ed.ini", "Profiles/Zed.ini", true, true},
      {"Profiles/*.ini", "Profiles/Sub/Deep.ini", true, true},  // '*' takes '/' too
      {"\xC9*", "\xE9t\xE9", false, false},                     // only ASCII letters fold
      {"", "a", false, false},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(MatchWildcard(c.m_Pattern, c.m_Name, WILDCARD_PLAIN), c.m_Plain) << c.m_Pattern << " ~ " << c.m_Name;
    EXPECT_EQ(MatchWildcard(c.m_Pattern, c.m_Name, WILDCARD_FIND_FIRST), c.m_FindFirst)
        << c.m_Pattern << " ~ " << c.m_Name;
  }
  // Stars take the time of a pass over the name, not of every way to split it.
  const std::string name(200, 'a');
  EXPECT_FALSE(MatchWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", name.c_str(), WILDCARD_PLAIN));
}

}  // namespace
