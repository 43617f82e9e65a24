// The string store: equal texts share one copy, and a store full of strings or
// of bytes refuses a new text (with its error line) while every string stored
// before stays as it was.
#include "MenuStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MenuTestEnv.h"

namespace {

class CStringStoreTest : public CMenuTestEnv {
 protected:
  void UseStore(int maxStrings, int textSize) {
    SMenuLimits limits;
    limits.m_MaxIniCode = maxStrings;
    limits.m_IniTextSize = textSize;
    MakePools(limits);
  }
};

TEST_F(CStringStoreTest, InterningTwiceGivesTheSameCopy) {
  char text[] = "Display";
  const char* first = InternString(text);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, text);
  std::strcpy(text, "Changed");  // the copy does not follow the caller's buffer
  EXPECT_STREQ(first, "Display");
  EXPECT_EQ(InternString("Display"), first);
  EXPECT_NE(InternString("display"), first);  // with case
  EXPECT_EQ(StoredStringCount(), 2);
  EXPECT_EQ(InternString(""), InternString(""));
  EXPECT_EQ(InternString(nullptr), nullptr);
}

TEST_F(CStringStoreTest, StringsFollowEachOtherInTheBuffer) {
  const char* a = InternString("ab");
  EXPECT_EQ(LastStringOffset(), 0);
  const char* b = InternString("cde");
  EXPECT_EQ(b, a + 3);
  EXPECT_EQ(LastStringOffset(), 3);
}

TEST_F(CStringStoreTest, TheStringPastTheLimitIsRefused) {
  std::vector<const char*> stored;  // the fixture's store has the default limits
  for (int i = 0; i < 256; ++i) {
    stored.push_back(InternString(("s" + std::to_string(i)).c_str()));
    ASSERT_NE(stored.back(), nullptr) << i;
  }
  std::string log = CaptureLog([] { EXPECT_EQ(InternString("s256"), nullptr); });
  EXPECT_EQ(log, "Error: Too much ini codes needed (Max = 256)\n");
  // Texts already stored are still found; nothing moved.
  EXPECT_EQ(InternString("s0"), stored[0]);
  EXPECT_EQ(InternString("s255"), stored[255]);
  EXPECT_STREQ(stored[17], "s17");
  EXPECT_EQ(StoredStringCount(), 256);
}

TEST_F(CStringStoreTest, AStringThatDoesNotFitTheBufferIsRefused) {
  UseStore(16, 10);
  const char* first = InternString("abcd");  // 5 bytes
  ASSERT_NE(first, nullptr);
  std::string log = CaptureLog([] { EXPECT_EQ(InternString("efghij"), nullptr); });
  EXPECT_EQ(log, "Error: Too much mem needed for ini codes (12 bytes wanted > Max = 10 bytes)\n");
  // Exactly the bytes left still fit.
  const char* last = InternString("efgh");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last, first + 5);
  EXPECT_STREQ(first, "abcd");
  EXPECT_EQ(CaptureLog([] { EXPECT_EQ(InternString("x"), nullptr); }),
            "Error: Too much mem needed for ini codes (12 bytes wanted > Max = 10 bytes)\n");
}

TEST_F(CStringStoreTest, NoStoreRefusesEverything) {
  FreePools();
  EXPECT_EQ(CaptureLog([] { EXPECT_EQ(InternString("a"), nullptr); }), "Error: Too much ini codes needed (Max = 0)\n");
  EXPECT_EQ(StoredStringCount(), 0);
}

}  // namespace
