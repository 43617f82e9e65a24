// Interim body: item runtime and drawing (the helper "drawing" replaces this
// file).
#include "MenuItemDraw.h"

int EvaluateItemConditions(SMenuItem*) { return 1; }
int AttachSubmenu(SMenuItem*, int, CMenu*) { return 0; }
int DrawItem(SMenuItem*, CMenu*, int, const float*, int) { return 0; }
int DrawItemGraphics(SMenuItemGraphics*, CMenu*, const float*, int) { return 0; }
int HitTestItem(const float*, SMenuItemGraphics*, int) { return 0; }
const char* FormatItemText(SMenuItem*, SMenuItemGraphics*, SMenuItemGraphics*) { return nullptr; }
const char* JoystickBindingText(CKelIni::SEntry*, char* buffer, int size) {
  if (size > 0) buffer[0] = 0;
  return buffer;
}
void PrintQueuedSymbols() {}
