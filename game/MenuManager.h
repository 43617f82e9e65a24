// The game's menu manager: the menu system's base with the game's own two
// commands (sliding the save slot shown, reloading every sound) and its
// version text for "#Version".
#pragma once

#include "MenuSys.h"

// The game's command codes, after the base table's.
enum {
  ACT_OV_SLIDE_GAME_SLOT = 88,
  ACT_RELOAD_ALL_SOUND = 89,
};

class CMenuManager : public CMenuManagerSys {
 public:
  ~CMenuManager() override;

  const char* GetInternalString(int code, CParam* param) override;
  void ExecuteAction(SMenuItem* item, int& index, int value, int& result, int& sound) override;
  int ParseActionCommand(SMenuItem* item, SMenuAction* action, const char* word, const char*& cursor,
                         CMenu* menu) override;
};
