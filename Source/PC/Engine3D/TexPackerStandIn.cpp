// Interim body: TexPacker.cpp replaces this file (it defines the page and how
// a page is destroyed); until then no page is ever made.
#include "Materials.h"

void DeleteTexturePage(TPage*) {}
