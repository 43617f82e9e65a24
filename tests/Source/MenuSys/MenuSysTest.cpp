// The menu manager base: its limits, Init and Release, the lookups of menus
// and fonts, the internal values and the value kinds.
#include "MenuSys.h"

#include <gtest/gtest.h>

#include "MenuTestEnv.h"

namespace {

class CMenuSysTest : public CMenuTestEnv {};

TEST_F(CMenuSysTest, TheFixtureStartsTheEngineHeadless) {
  ASSERT_TRUE(StartEngine()) << m_EngineLog;
  EXPECT_NE(g_Display, nullptr);
}

}  // namespace
