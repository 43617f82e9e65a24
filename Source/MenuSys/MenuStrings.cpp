// Interim body: the values owner replaces this file.
#include "MenuStrings.h"

const char* InternString(const char* text) { return text; }
void CreateStringStore(int, int) {}
void FreeStringStore() {}
int StoredStringCount() { return 0; }
int LastStringOffset() { return 0; }
