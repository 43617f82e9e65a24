// The game's menu manager: its two commands parsed ahead of the base table,
// the slider command reading a SlideCfg's arguments, and the version text.
#include "MenuManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../Source/MenuSys/ActionParseEnv.h"
#include "Game.h"
#include "MenuValues.h"
#include "OvInterface.h"

namespace {

// Runs the shared parsing checks on the game's own menu manager in place of the one the base
// environment would make, so both the game's commands and the inherited ones go through it.
class CGameMenuManagerTest : public CActionParseEnv {
 protected:
  CMenuManagerSys* MakeManager() override { return new CMenuManager(); }
};

// Each case gives the line, the action code, the action's flags, the item's flags, the target, the
// arguments read and the exact warnings. A step left out reads as 0, so "0 5" becomes "0 5 0".
// !Apply and !Negative mark the action, !Cycle marks the item, and !OnEnter marks both and takes
// the place of ITEM_VALUE.
TEST_F(CGameMenuManagerTest, GameCommandsComeBeforeTheBaseTable) {
  // Follows the warning that names the missing argument. The action is still recorded with what
  // was read up to there, such as "0" when the maximum is missing.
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

// The comparison is with the whole output, so a second warning would fail it, and the unknown word
// must add no action to the item.
TEST_F(CGameMenuManagerTest, UnknownWordsStillWarnOnce) {
  EXPECT_EQ(Parse("OV_Slide /Game/Slot"),
            "Warning: 'OV_Slide' is not a recognized Action command in Item 'Test/1/Item1'\n");
  EXPECT_EQ(m_Item->m_ActionCount, 0);
}

TEST_F(CGameMenuManagerTest, VersionIsTheGamesAndOtherCodesTheBases) {
  EXPECT_STREQ(g_MenuManager->GetInternalString(INTERNAL_VERSION, nullptr), "1.1c");
  // The qualified call goes past the game's override to the base class, so the two answers can be
  // compared without writing the text here.
  EXPECT_STREQ(g_MenuManager->GetInternalString(INTERNAL_DEMO_RENAME, nullptr),
               g_MenuManager->CMenuManagerSys::GetInternalString(INTERNAL_DEMO_RENAME, nullptr));
  // "#Version" names code 1, which reads back as the game's version.
  CParam param;
  ASSERT_TRUE(g_MenuManager->FindInternalValue("Version", &param));
  EXPECT_EQ(param.m_Type & PARAM_TYPE_MASK, PARAM_INTERNAL_STRING);
  EXPECT_STREQ(param.GetString(0, nullptr), "1.1c");
  // The same name also works as a command's argument: the parsed action's value reads back as the
  // version.
  EXPECT_EQ(Parse("SysOpen #Version"), "");
  EXPECT_STREQ(Action(0).m_Value->GetString(0, 0), "1.1c");
}

// The slider over the checkpoints run by the game's executor: the value is
// the minimum plus a checkpoint index and moves over the unlocked ones only
// (0, 1 and 4 here), by its own step when it has one, wrapping with !Cycle.
class CGameSlotSliderTest : public CGameMenuManagerTest {
 protected:
  void SetUp() override {
    CGameMenuManagerTest::SetUp();
    testing::internal::CaptureStdout();  // the empty data folder's warnings
    m_Interface = std::make_unique<COvInterfaceEx>(320, 200, 16001);
    testing::internal::GetCapturedStdout();
    // 0x13 is binary 10011, which opens checkpoints 0, 1 and 4. Set after the interface is built,
    // it replaces whatever masks the constructor left.
    m_Interface->m_UnlockMask[0] = 0x13;
    m_Interface->m_UnlockMask[1] = 0;
    g_OvInterface = m_Interface.get();
  }
  // The global pointer is cleared before the interface is destroyed, so it does not point at a
  // deleted object while the rest is taken down.
  void TearDown() override {
    g_OvInterface = nullptr;
    m_Interface.reset();
    CGameMenuManagerTest::TearDown();
  }

  std::unique_ptr<COvInterfaceEx> m_Interface;
};

// m_Start and m_Expected are values of the setting and m_Value is the direction of the move. With
// a minimum of 1, the value 2 means checkpoint 1; the next open one is 4, so the setting becomes
// 5. A step of 3 from checkpoint 0 tries 3, 6, 9 and so on, finds them all locked, and leaves the
// value at 1.
TEST_F(CGameSlotSliderTest, StepsOverLockedCheckpointsByItsOwnRule) {
  struct {
    const char* m_Line;
    float m_Start;
    int m_Value;
    float m_Expected;
    const char* m_What;
  } const cases[] = {
      {"OV_SlideGameSlot /Menu/Slot 1 36", 2, 1, 5, "from checkpoint 1 to the next unlocked one, 4"},
      {"OV_SlideGameSlot /Menu/Slot 1 36", 5, -1, 2, "and back"},
      {"OV_SlideGameSlot /Menu/Slot 1 36", 5, 1, 5, "past the last unlocked one without !Cycle: refused"},
      {"OV_SlideGameSlot /Menu/Slot 1 36 !Cycle", 5, 1, 1, "with !Cycle round to checkpoint 0"},
      {"OV_SlideGameSlot /Menu/Slot 1 36", 1, -1, 1, "below checkpoint 0 without !Cycle: refused"},
      {"OV_SlideGameSlot /Menu/Slot 1 36 !Cycle", 1, -1, 5, "with !Cycle round to the last unlocked one"},
      {"OV_SlideGameSlot /Menu/Slot 1 36 3", 1, 1, 1, "its own step of 3 finds no unlocked one: refused"},
      {"OV_SlideGameSlot /Menu/Slot 0 35 4", 0, 1, 4, "its own step of 4 from 0 lands on 4"},
      {"OV_SlideGameSlot /Menu/Slot 0 35", 4, 0, 4, "no step, no change"},
  };
  int next = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_What);
    // A new item for each case, so Action(0) below is the action just parsed and not one from an
    // earlier line.
    StartItem(next++);
    ASSERT_EQ(Parse(c.m_Line), "");
    // Checked apart, so that a flag lost in parsing is not mistaken for a fault in the wrapping.
    if (std::string(c.m_Line).find("!Cycle") != std::string::npos) {
      ASSERT_TRUE(m_Item->m_Flags & ITEM_CYCLE);
    }
    CCfg* value = Action(0).m_Value;
    value->SetNumber(c.m_Start, PARAM_ENTRY);
    int index = 0, result = 1, sound = 1;
    // A refused move reports the same as a successful one: result stays 1 and index stays 0, and
    // only the setting tells them apart.
    g_MenuManager->ExecuteAction(m_Item, index, c.m_Value, result, sound);
    EXPECT_EQ(value->GetNumber(PARAM_ENTRY), c.m_Expected);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(index, 0);
  }
}

}  // namespace
