// The per-step side of the open menus: the selection and how it moves through
// items and embedded sub-menus, the repeat timer of held inputs, what Escape
// does, the mouse cursor, and the drawing pass of the open menus.
#pragma once

struct SMenuItem;

// Moves the selection by delta items (negative up); 0 finds the first
// selectable item from the present one, silently.
void MoveSelection(int delta);
// The repeat test of input (MENU_INPUT_*) of controller set; 1 when it fires.
int MenuInputFires(int input, int set);
// What Escape does; 0 when the menus ended.
int DoDefaultBack(int allowMainExit);
// 1 when the cursor lies in rect (x0 <= x < x1, y0 <= y < y1).
int IsMouseInRect(const float* rect);
// Puts item's help text into the help box item.
void ShowItemHelp(SMenuItem* item);
