// The game's menu manager: its two commands parsed ahead of the base table,
// the slider command reading a SlideCfg's arguments, and the version text.
#include "MenuManager.h"

#include <gtest/gtest.h>

#include <string>

#include "../Source/MenuSys/ActionParseEnv.h"

namespace {

class CGameMenuManagerTest : public CActionParseEnv {
 protected:
  CMenuManagerSys* MakeManager() override { return new CMenuManager(); }
};

TEST_F(CGameMenuManagerTest, GameCommandsComeBeforeTheBaseTable) {
  const std::string notEnough =
      "warning: not enough parameters specified after 'OV_SlideGameSlot' in Item 'Test/1/Item1'\n";
  const SActionCase cases[] = {
      {"OV_SlideGameSlot /Game/Slot 0 5", ACT_OV_SLIDE_GAME_SLOT, ACTION_HAS_TARGET, ITEM_VALUE, "Game/Slot", "0 5 0",
       ""},
      {"ov_slidegameslot /Game/Slot 0 5 1 !Cycle !Apply", ACT_OV_SLIDE_GAME_SLOT, ACTION_HAS_TARGET | ACTION_APPLY,
       ITEM_VALUE | ITEM_CYCLE, "Game/Slot", "0 5 1", ""},
      {"OV_SlideGameSlot /Game/Slot 0 5 !Negative !OnEnter", ACT_OV_SLIDE_GAME_SLOT,
       ACTION_HAS_TARGET | ACTION_NEGATIVE | ACTION_ON_ENTER, ITEM_ON_ENTER, "Game/Slot", "0 5 0", ""},
      {"OV_SlideGameSlot /Game/Slot 0", ACT_OV_SLIDE_GAME_SLOT, ACTION_HAS_TARGET, ITEM_VALUE, "Game/Slot", "0",
       "warning: no 'Max' specified after 'OV_SlideGameSlot' in Item 'Test/1/Item1'\n" + notEnough},
      {"OV_SlideGameSlot", ACT_OV_SLIDE_GAME_SLOT, ACTION_HAS_TARGET, ITEM_VALUE, "-", "",
       "warning: no Section specified after Action in Item 'Test/1/Item1'\n"
       "warning: no 'Min' specified after 'OV_SlideGameSlot' in Item 'Test/1/Item1'\n" +
           notEnough},
      {"ReloadAllSound", ACT_RELOAD_ALL_SOUND, 0, 0, "-", "none", ""},
      {"reloadallsound !OnEnter", ACT_RELOAD_ALL_SOUND, ACTION_ON_ENTER, ITEM_ON_ENTER, "-", "none", ""},
      // The base commands are still there.
      {"SlideCfg /Sound/Fx 0 100", ACT_SLIDE_CFG, ACTION_HAS_TARGET, ITEM_VALUE, "Sound/Fx", "0 100 0", ""},
      {"Exit", ACT_EXIT, 0, 0, "-", "none", ""},
  };
  for (const auto& c : cases) ExpectParses(c);
}

TEST_F(CGameMenuManagerTest, UnknownWordsStillWarnOnce) {
  EXPECT_EQ(Parse("OV_Slide /Game/Slot"),
            "Warning: 'OV_Slide' is not a recognized Action command in Item 'Test/1/Item1'\n");
  EXPECT_EQ(m_Item->m_ActionCount, 0);
}

TEST_F(CGameMenuManagerTest, VersionIsTheGamesAndOtherCodesTheBases) {
  EXPECT_STREQ(g_MenuManager->GetInternalString(INTERNAL_VERSION, nullptr), "1.1c");
  EXPECT_STREQ(g_MenuManager->GetInternalString(INTERNAL_DEMO_RENAME, nullptr),
               g_MenuManager->CMenuManagerSys::GetInternalString(INTERNAL_DEMO_RENAME, nullptr));
  // "#Version" names code 1, which reads back as the game's version.
  CParam param;
  ASSERT_TRUE(g_MenuManager->FindInternalValue("Version", &param));
  EXPECT_EQ(param.m_Type & PARAM_TYPE_MASK, PARAM_INTERNAL_STRING);
  EXPECT_STREQ(param.GetString(0, nullptr), "1.1c");
  EXPECT_EQ(Parse("SysOpen #Version"), "");
  EXPECT_STREQ(Action(0).m_Value->GetString(0, 0), "1.1c");
}

}  // namespace
