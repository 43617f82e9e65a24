// Item activation and the action executor: which actions of an item run, in
// which menu, the video-mode value kinds, the changes-pending state of the
// Apply button and the confirmation sound; CMenuManagerSys::ExecuteAction is
// the switch over the action codes.
#pragma once

struct CMenu;
struct SMenuItem;

// ActivateItem filters.
enum {
  ACTIVATE_ON_ENTER = 0x8,
  ACTIVATE_KEEP_MENU = 0x40000,  // the item's own menu is not looked up
  ACTIVATE_ON_EXIT = 0x100000,
  ACTIVATE_ON_RENDER = 0x8000000,
};

// Runs item's actions (track -1), or the item found along track 0..3 of the
// open menus when item is null; 1, or 0 when an action ended the menus.
int ActivateItem(SMenuItem* item, int track, int value, int filter);
// The menu whose items hold item (the top menu when none does).
CMenu* MenuOfItem(const SMenuItem* item);
// Starts the game from the menus (StartGame, PlayDemo): saves the ini, plays
// the opening sound, closes the menus; text is the game's start text.
void StartGameFromMenus(const char* text);
