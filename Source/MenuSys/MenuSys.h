// The menu manager, the one menu header the framework includes. An
// application owns its scripted menus through CMenuManagerSys: the object
// holds nothing but its virtual operations, which a game overrides to add
// internal values, action commands, item keywords or item behaviour; all menu
// state is module state of the menu system, reached through the one instance
// the constructor records.
#pragma once

#include "KelIni.h"
#include "MenuLanguage.h"  // the framework loads the language texts at start-up

struct CMenu;
struct SMenuItem;
struct SMenuAction;
struct SMenuVariable;
class CParam;
class CKelFontEx;

// -2 no menus by command line, -1 no menu opened yet, above 0 menus are open,
// 0 the last menu was closed.
extern int g_MenuState;
// The open menus cover the whole screen (the game's frame is not drawn).
extern int g_MenuCovers;
// 2 while a demo started by the menus runs.
extern int g_DemoMode;
// The last key code the menus were given.
extern int g_LastMenuKey;
// The last recorded demo's name (null when none) and number (-1 when there
// is nothing to rename), set by the game's demo recording.
extern const char* g_CurrentDemoName;
extern int g_CurrentDemoNumber;

// Internal value codes ('#' names).
enum {
  INTERNAL_MAX_ANISOTROPY = 0,
  INTERNAL_VERSION = 1,
  INTERNAL_FPS = 5,
  INTERNAL_DEMO_RENAME = 6,
  INTERNAL_TIME_BACK = 7,
};

class CMenuManagerSys {
 public:
  CMenuManagerSys();

  virtual int SwitchProfile(int argument);
  // The last open menu is being left; 0 when the menus ended.
  virtual int MenuBack(int revert);
  virtual float GetInternalNumber(int code, CParam* param);
  virtual const char* GetInternalString(int code, CParam* param);
  // Resolves a '#' name into param (code and type); 0 when unknown.
  virtual int FindInternalValue(const char* name, CParam* param);
  // Runs action index of item's actions; value is +1 or -1 for a value item.
  virtual void ExecuteAction(SMenuItem* item, int& index, int value, int& result, int& sound);
  // Asked each step by the running side; 0 closes every menu.
  virtual int KeepMenusOpen();
  // Called after each item of a script is parsed.
  virtual void OnItemParsed(CMenu* menu);
  // Called for each item when a menu is entered.
  virtual void OnItemReset(CMenu* menu, SMenuItem* item);
  // The value kind named by word into kind; 0 (kind unchanged) for none.
  virtual int ParseValueKind(float* kind, const char* word);
  // First chance at a variable definition; 0 = not handled.
  virtual int DefineVariable(CMenu* menu, const char* definition, SMenuVariable* variable);
  // First chance at every item keyword; 0 = not handled.
  virtual int ParseItemKeyword(SMenuItem* item, const char* keyword, const char*& cursor, CMenu* menu,
                               int& copiedAction, const char*& nextLine, int& layOut);
  // First chance at every action command word; non-zero = the record is filled.
  virtual int ParseActionCommand(SMenuItem* item, SMenuAction* action, const char* word, const char*& cursor,
                                 CMenu* menu);
  // Per-item hook before the standard update; 0 = go on with it.
  virtual int UpdateItem(SMenuItem* item, const float* position, int drawFlags, int selected, CMenu* menu);
  // Item value text hook; 0 = the default text for the value kind.
  virtual int FormatItemValue(SMenuItem* item, char* buffer, int size);
  virtual ~CMenuManagerSys();
  // Limits, pools, cursors, language, every menu script; 1 when a menu file
  // besides "Global.Def" was loaded.
  virtual int Init(const char* folder, const char* language);
  virtual void Release();

  // Once per game step while menus are open; 1 while they keep running.
  int Update(int key);
};

// The menu manager of the program (null until an application or the
// framework makes one).
extern CMenuManagerSys* g_MenuManager;

// The loaded menu named name (without case), else null.
CMenu* FindMenu(const char* name);
// The menu font drawing with shader name; made on first use.
CKelFontEx* FindFont(const char* name);
// The top of the open-menu stack, null when no menu is open.
CMenu* TopMenu();
// Pushes menu onto the open-menu stack (null closes them all); 1 when it is
// the top menu afterwards.
int OpenMenu(CMenu* menu, int flags);
// Draws the open menus and the cursor (the game's render callback, each frame).
void RenderMenus();

// The record of a framework action that takes it whole (the network's pings
// and host information): parameter count, parameter n as an integer (0 when
// absent) and as pooled text ("" when absent), whether it refers to a value,
// and a number set as CCfg::SetNumber does into the record's own value (n -1)
// or into the value parameter n refers to.
int ActionParamCount(const SMenuAction* action);
int ActionParamInteger(const SMenuAction* action, int n);
const char* ActionParamText(const SMenuAction* action, int n);
int ActionParamIsReference(const SMenuAction* action, int n);
void SetActionNumber(const SMenuAction* action, int n, float value);
// The same for a parameter met on its own: nothing unless it refers to a value.
void SetReferencedNumber(CParam* param, float value);
