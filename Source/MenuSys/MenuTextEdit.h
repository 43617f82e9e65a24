// Text editing of a value (TextCfg, EditCfg, FileNameCfg): the keyboard loop
// with a blinking cursor, paste from the clipboard and the character rules.
#pragma once

struct SMenuAction;

// Edits the action's value in the editing menu named menuName ("None": in
// place); 1, or the result of leaving the editing menu.
int EditValueText(SMenuAction* action, const char* menuName);
// One frame of editing; the state, -1 when the editing ended.
int EditKeyStep(int& position, char* buffer, int maximum, int state, int code);
void InsertEditChar(int character, int code, int& position, char* buffer, int maximum, int state);
// The edit buffer (256 bytes, shared with the file-name cycling).
extern char g_EditBuffer[256];
