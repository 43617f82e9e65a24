// The menus' shut-down against the main ini: ini additions keep their callers'
// pointers, so the names and texts the menus gave the ini (from the string
// store and from a value's inline text) must still be whole when the ini is
// saved after the menus are gone. Under ASan a dangling pointer fails here.
#include <gtest/gtest.h>

#include <string>

#include "MenuTestEnv.h"
#include "MenuValues.h"

namespace {

class CMenuShutdownTest : public CMenuTestEnv {};

TEST_F(CMenuShutdownTest, TheMainIniKeepsTheMenusTextsAfterRelease) {
  CCfg* shortText = NewCfg(0);
  BindCfgToEntry(Menu(1), nullptr, shortText, "\\Added\\Short");
  shortText->SetString("abc", PARAM_ENTRY, 1);  // into the value's inline text
  CCfg* longText = NewCfg(0);
  BindCfgToEntry(Menu(1), nullptr, longText, "\\Added\\Long");
  longText->SetString("a text for the string store", PARAM_ENTRY, 1);
  ASSERT_STREQ(g_MainIni->GetStringPtr("Added", "Short", ""), "abc");

  CaptureLog([this] {
    delete m_Manager;  // frees the pools and the string store
    m_Manager = nullptr;
    FreePools();
  });

  EXPECT_STREQ(g_MainIni->GetStringPtr("Added", "Short", ""), "abc");
  EXPECT_STREQ(g_MainIni->GetStringPtr("Added", "Long", ""), "a text for the string store");
  ASSERT_EQ(g_MainIni->Save(), 1);
  const std::string saved = ReadFile("Orvale.Ini");
  EXPECT_NE(saved.find("[Added]"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Short\t\t=\tabc"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Long\t\t=\ta text for the string store"), std::string::npos) << saved;
}

}  // namespace
