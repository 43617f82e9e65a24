/*
 * Adds the game's own actions to the engine's menus. ParseActionCommand turns a script word into
 * an action code, and ExecuteAction later carries out that code through g_OvInterface; other codes
 * go on to CMenuManagerSys.
 */
#include "MenuManager.h"

#include <cstdio>

#include "Game.h"
#include "GameSys.h"
#include "KelString.h"
#include "MenuAction.h"
#include "MenuItem.h"
#include "MenuScript.h"
#include "MenuSysLocal.h"
#include "MenuValues.h"
#include "OvInterface.h"

namespace {

const char k_Version[] = "1.1c";

}  // namespace

CMenuManager::~CMenuManager() = default;

const char* CMenuManager::GetInternalString(int code, CParam* param) {
  if (code == INTERNAL_VERSION) return k_Version;
  return CMenuManagerSys::GetInternalString(code, param);
}

void CMenuManager::ExecuteAction(SMenuItem* item, int& index, int value, int& result, int& sound) {
  // A missing item, an empty action list or an index out of range gives code 0, which falls
  // through to the base class with the arguments unchanged.
  const int code =
      item && item->m_Actions && index >= 0 && index < item->m_ActionCount ? item->m_Actions[index].m_Code : 0;
  if (code == ACT_OV_SLIDE_GAME_SLOT) {
    if (g_OvInterface) g_OvInterface->SlideGameSlot(item, index, value);
  } else if (code == ACT_RELOAD_ALL_SOUND) {
    if (g_OvInterface) g_OvInterface->ReloadAllSounds();
    ResetGameTimer();
  } else {
    CMenuManagerSys::ExecuteAction(item, index, value, result, sound);
  }
}

int CMenuManager::ParseActionCommand(SMenuItem* item, SMenuAction* action, const char* word, const char*& cursor,
                                     CMenu* menu) {
  // Set before parsing and tested after it, so a 0 at the end means an argument was missing. That
  // only warns: the action is kept and the word still counts as recognised.
  g_ParamRead = 1;
  if (StrICmp(word, "OV_SlideGameSlot") == 0) {
    action->m_Code = ACT_OV_SLIDE_GAME_SLOT;
    // A slider over the save slots: SlideCfg's target, range and flags.
    cursor = ParseCfgArguments(item, action, word, cursor, menu, ACT_SLIDE_CFG, 0);
  } else if (StrICmp(word, "ReloadAllSound") == 0) {
    action->m_Code = ACT_RELOAD_ALL_SOUND;
  } else {
    // Tells the caller that the word is none of these; the cursor and the action are untouched.
    return 0;
  }
  if (!g_ParamRead)
    std::printf("warning: not enough parameters specified after '%s' in Item '%s/%d/%s'\n", word,
                menu ? menu->m_Name : CurrentMenuName(), ItemNumber(menu, item), item->m_Graphics.m_Name);
  return 1;
}
