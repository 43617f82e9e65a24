// Interim body: text editing (the helper "profiles" replaces this file).
#include "MenuTextEdit.h"

char g_EditBuffer[256];

int EditValueText(SMenuAction*, const char*) { return 1; }
int EditKeyStep(int&, char*, int, int state, int) { return state; }
void InsertEditChar(int, int, int&, char*, int, int) {}
