// What the running side of the menus (the menu stack, navigation, the action
// executor and the item drawing) will provide, standing in until it is built:
// no menu ever opens, so none of this has anything to act on.
#pragma once

#include "KelIni.h"

struct CMenu;
struct SMenuItem;

// Sets the current menu's runtime variable $1..$4 when entry is the own entry
// of that run-time variable.
void SetMenuVariable(CKelIni::SEntry* entry, const char* text, float number);
// Puts back what the pending Apply snapshot recorded; empties it.
void RevertApplyValues();
void ClearApplySnapshot();
// Engine time x 1000 when the top menu was opened (its timer counts from here).
extern double g_MenuOpenTime;
// The current demo's name (null when none) and number, for "#DemoRename".
extern const char* g_CurrentDemoName;
extern int g_CurrentDemoNumber;
// One item in a layout pass (draw 0) or a drawing pass.
int DrawItem(SMenuItem* item, CMenu* menu, int selected, const float* position, int draw);
