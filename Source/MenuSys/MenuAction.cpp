// Interim body: the actions owner replaces this file.
#include "MenuAction.h"

SMenuAction* g_ActionPool = nullptr;
int g_NumActions = 0;
int g_MaxAction = 0;

const char* ActionWord(int) { return ""; }
const char* ParseAction(SMenuItem*, const char* line, CMenu*) { return line; }
const char* ParseCfgArguments(SMenuItem*, SMenuAction*, const char*, const char* cursor, CMenu*, int, int) {
  return cursor;
}
void CreateActionPool(int) {}
void FreeActionPool() {}
