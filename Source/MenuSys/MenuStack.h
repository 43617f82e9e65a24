// The open-menu stack: opening, leaving and closing menus, their entry and
// exit actions, the current menu whose $1..$4 are live, and the Apply
// snapshot that lets a menu undo the changes that were not applied.
//
// The stack is chained through CMenu's CChainedList links, the top being
// g_MenuSys.m_OpenMenus:
//   next = "below": the menu opened before this one; null on the bottom menu.
//   prev = "above": the menu opened over this one; null on the top menu.
// So walking next from the top reaches the bottom, a push is
// menu->InsertBefore(top), and a menu is in the stack at most once. A menu
// not in the stack has both links null (the menus live in a pool, not a list).
#pragma once

#include "KelIni.h"

struct CMenu;
struct SMenuItem;

// OpenMenu flags.
enum {
  OPEN_SOUND = 0x1,
  OPEN_SNAPSHOT = 0x2,
  OPEN_EXIT_PREVIOUS = 0x4,
  OPEN_NO_SOUND = 0x8,
  OPEN_OVER_GAME = 0x10,
  // With no menu open: menu comes back with the menus below it as the whole
  // stack (MenuRestore), not taken out of their links.
  OPEN_RESTORE = 0x20,
};

// Runs the exit actions of every open menu from the top down and closes them.
void CloseAllMenus();
// Leaves the top menu; 1, or MenuBack's result when it was the last one.
int GoBack(int revert, int force);
// A menu's entry work; 0 when an entry action returned 0.
int EnterMenu(CMenu* menu, int onlyAlways);
// Makes menu current (null: none); mirrors its $1..$4 into the first four
// menu variables when more than three exist.
void SetCurrentMenu(CMenu* menu);
// Sets the current menu's $1..$4 when entry is that run-time variable's own
// entry (no section, key "$1".."$4"): the text read as a number, else number.
void SetMenuVariable(CKelIni::SEntry* entry, const char* text, float number);
// Copies the top menu's context item into track, down the sub-menu chain,
// outside a drawing pass or while the top menu is drawn; 1 when it changed.
int TrackContextItem(int track);
// Shows or hides the system cursor when the wanted state differs.
void SetCursorVisible(int show);
// Takes the Apply snapshot of menu and its sub-menus (restart empties it first).
void SnapshotApplyValues(CMenu* menu, int restart);
// Puts back what the snapshot recorded and empties it.
void RevertApplyValues();
void ClearApplySnapshot();
// The menu below menu in the stack (null on the bottom one).
CMenu* MenuBelow(const CMenu* menu);
// The menu above menu in the stack (null on the top one).
CMenu* MenuAbove(const CMenu* menu);
// Takes menu out of the stack, wherever it is (the top moves down when it
// was the top).
void UnlinkMenu(CMenu* menu);

// Item tracks of a menu: each has its item and its parent link (the menu whose
// sub-menu item embeds this menu along that track).
enum {
  TRACK_SELECTION = 0,
  TRACK_CONTEXT = 1,
  TRACK_MOUSE_OVER = 2,
  TRACK_DEFAULT_BACK = 3,
  NUM_MENU_TRACKS = 4,
};
// The item slot of track (0..3) of menu; out-of-range tracks give the
// selection slot.
SMenuItem*& MenuTrackItem(CMenu* menu, int track);
// The attached sub-menu of a sub-menu item, else null.
CMenu* EmbeddedSubmenu(const SMenuItem* item);
// The loaded menu a sub-menu item names (its first parameter, the empty name
// without one); null for another item type, for no such menu, and for an
// item refused because its menu would embed itself (never attach those).
CMenu* NamedSubmenu(SMenuItem* item);
// m_RunState bit of a sub-menu item refused for embedding its own menu.
const int ITEM_RUN_SELF_EMBEDDING = 0x1;
// The entered mark of a sub-menu item (its fourth parameter) back to 0.
void ClearEnteredMark(SMenuItem* item);
// Engine time x 1000 when the top menu was opened (its timer counts from here).
extern double g_MenuOpenTime;
