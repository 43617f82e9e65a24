// One item in a layout or drawing pass: its show and select conditions, the
// attachment and drawing of an embedded sub-menu, its life, render actions,
// the text it shows for its value, the drawing of its graphics with the
// selection symbols, the mouse hit test and the help box.
#pragma once

#include "KelIni.h"

struct CMenu;
struct SMenuItem;
struct SMenuItemGraphics;

// DrawItemGraphics flags.
enum {
  DRAW_SELECTED = 0x1,
  DRAW_SELECTED_VALUE = 0x2,
  DRAW_LAY_OUT = 0x4,
  DRAW_SELECTABLE = 0x100,
};

// Sub-menus drawn inside one another at most this deep; a deeper (or a
// self-embedding) chain is left unattached.
const int MAX_SUBMENU_DEPTH = 8;
// Characters of an item's own text that start its value text, and of both.
const int MAX_ITEM_TEXT_START = 63;
const int MAX_ITEM_VALUE_TEXT = 87;

// Updates the item's hidden and selectable flags; 1 when it is visible.
int EvaluateItemConditions(SMenuItem* item);
// Resolves and enters the sub-menu of a sub-menu item; 0 when it did not need
// entering.
int AttachSubmenu(SMenuItem* item, int changed, CMenu* parent);
// One item in a layout pass (draw 0) or a drawing pass.
int DrawItem(SMenuItem* item, CMenu* menu, int selected, const float* position, int draw);
// Draws one item's graphics; the cursor's hit value (0, -1, 1, or -2 over it
// without movement).
int DrawItemGraphics(SMenuItemGraphics* graphics, CMenu* menu, const float* position, int flags);
// rect: x0 y0 x1 y1 in the 640 x 480 space.
int HitTestItem(const float* rect, SMenuItemGraphics* graphics, int flags);
// Puts source's help text into target (the help box); returns the text. item
// (may be null) is the source's item, for the #ImageGI choice.
const char* FormatItemText(SMenuItem* item, SMenuItemGraphics* target, SMenuItemGraphics* source);
// The shown name of a joystick binding's <Action>Type entry, into buffer.
const char* JoystickBindingText(CKelIni::SEntry* entry, char* buffer, int size);
// The value part an item without graph items shows (its value kind's text),
// into buffer, each '%' doubled for the formatter: what DrawItem appends to
// the item's text.
void ItemValueText(SMenuItem* item, char* buffer, int size);
// Prints the queued selection symbols (RenderMenus, after all menus) and
// clears the queue.
void PrintQueuedSymbols();
// Copies the graphics part of an item to and from a temporary record; the
// restore also puts back the text and the name.
void SaveItemGraphics(const SMenuItemGraphics* from, SMenuItemGraphics* saved);
void RestoreItemGraphics(SMenuItemGraphics* to, const SMenuItemGraphics* saved);
