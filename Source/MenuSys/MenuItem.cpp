// Interim body: the items owner replaces this file.
#include "MenuItem.h"

SMenuItem* g_ItemPool = nullptr;
int g_NumItems = 0;
int g_MaxItem = 0;

SMenuItem::~SMenuItem() {}
void CreateItemPool(int) {}
void FreeItemPool() {}
void ResetItem(SMenuItem*) {}
const char* ParseItem(SMenuItem*, const char* cursor, CMenu*) { return cursor; }
void FinishItem(SMenuItem*, int) {}
const char* ParseOnActionBlock(CMenu*, const char* cursor, SMenuItem*) { return cursor; }
int ItemNumber(const CMenu*, const SMenuItem*) { return 0; }
