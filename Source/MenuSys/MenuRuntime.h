// The running side's module state: the open-menu stack's companions (the
// selection, the cursor, the repeat timer, the Apply snapshot), the
// executor's and the item drawing's. One instance, cleared by the manager's
// constructor; shared by the menu system's files and by nobody else.
#pragma once

#include "ImageX8.h"  // CKelFont
#include "MenuItem.h"
#include "MenuSysLocal.h"

class CKelFontEx;

const int MAX_APPLY_RECORDS = 32;
const int MAX_APPLY_TEXT = 24;

// One value as it was when the Apply snapshot was taken.
struct SApplyRecord {
  const char* m_SavedText = nullptr;  // the entry's text pointer then; null for a number
  CKelIni::SEntry* m_Entry = nullptr;
  CKelIni* m_Ini = nullptr;  // the main ini then, for an ini entry: gone with it
  char m_Copy[MAX_APPLY_TEXT] = {};
  double m_Number = 0.0;
};

// Controller inputs of every set, in the order the menus read them.
enum {
  MENU_INPUT_UP = 0,
  MENU_INPUT_DOWN,
  MENU_INPUT_LEFT,
  MENU_INPUT_RIGHT,
  MENU_INPUT_BUTTON1,
  MENU_INPUT_BUTTON2,
  MENU_INPUT_BUTTON3,
  MENU_INPUT_MENU,
};

// Sound families the menus play.
enum {
  MENU_SOUND_OPEN = 0,
  MENU_SOUND_MOVE = 1,
  MENU_SOUND_BACK = 2,
  MENU_SOUND_REFUSED = 3,
};

// Runtime menu flags (beside the script's, MenuScript.h).
enum {
  MENU_OVER_GAME = 0x2,
  MENU_ENTERING = 0x800,
};

struct SMenuRuntime {
  // The stack's top is g_MenuSys.m_OpenMenus; the current menu g_MenuSys.m_CurrentMenu.
  CMenu* m_SelectionMenu = nullptr;
  SMenuItem* m_SelectedItem = nullptr;
  int m_HitValue = 0;         // what a click passes: 0 nothing, -1 left half, +1 right half
  float m_HoverRect[4] = {};  // the item the mouse selected last
  int m_MouseMoved = 0;
  float m_ArrowSide = -1.0f;  // cursor's relative x over the selected item, -1 off it
  int m_CursorFrames = 0;
  SMenuItem* m_HelpBoxItem = nullptr;
  int m_CloseRequest = 0;
  int m_OpenSettle = 0;
  double m_RepeatTime = 0.0;  // ms of the frame clock
  int m_RepeatInput = -1;
  int m_MenuSuspend = 0;
  float m_SavedTimeScale = 1.0f;
  int m_RenderPass = 0;
  int m_DrawingTop = 0;
  int m_GoingBack = 0;
  int m_CursorHidden = 0;           // a command waiting for input hides the menu cursor
  double m_PausedEngineTime = 0.0;  // the game's, while a menu is over it
  SApplyRecord m_Apply[MAX_APPLY_RECORDS];
  int m_NumApply = 0;
  int m_ApplyFullWarned = 0;
  // The slider's drag state: the game step of the drag's first change, 0 none.
  int m_DragStep = 0;

  // The executor's.
  int m_CurrentVideoMode = 0;
  CMenu* m_SavedStack = nullptr;  // MenuSave's top menu
  char m_DemoFileName[64] = {};

  // The item drawing's.
  int m_HelpShown = 0;
  float m_ValueFraction = 0.0f;
  float m_LastHitRect[4] = {};
  int m_SymbolsQueued = 0;
  char m_QueuedSymbols[2][2] = {};
  float m_SymbolPos[2][2] = {};  // left then right, x y
  CKelFontEx* m_SymbolFont = nullptr;
  CKelFont m_SymbolMetrics;
};

extern SMenuRuntime g_MenuRun;

// Flag 2 of the built-in Apply item: a !Apply value differs from its snapshot.
inline bool ApplyPending() { return (g_ApplyItem.m_Flags & 0x2) != 0; }
void SetApplyPending(bool pending);

// Plays a menu sound family (restart 0, loop 0, centred, any instance).
void PlayMenuSound(int family);
