// Interim body: the scripts owner replaces this file.
#include "MenuScript.h"

SMenuFontRecord g_MenuFonts[MAX_MENU_FONTS];
int g_NumMenuFonts = 0;

int CMenu::Draw(CMenu*, int, const float*, int, int) { return 0; }
void ParseMenuFile(const char*, CMenu*) {}
int ParseGlobalKeywords(CMenu*, const char*, int) { return 0; }
void ResetMenuFonts() {}
SMenuFontRecord* FindFontRecord(const char*) { return nullptr; }
const char* ReadRect(const char* cursor, float*, CMenu*, const char*, int) { return cursor; }
SMenuItem* FindItem(CMenu*, const char*, int) { return nullptr; }
SMenuItemGraphics* FindItemAnywhere(CMenu*, const char*) { return nullptr; }
SMenuItem* FindItemByName(const char*) { return nullptr; }
