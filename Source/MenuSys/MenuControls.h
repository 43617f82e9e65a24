// The executor's commands that edit controls and values: key and joystick
// assignment with the swap against the action that had the input, the waits
// of KeyCfg and JoyCfg, the slider step with mouse dragging, one ini section
// to and from a profile file, and the video-mode entries.
#pragma once

#include "KelIni.h"

struct SMenuItem;
struct SMenuAction;

// Gives the key named name to the binding entry; 1 when another action gave
// up the key, 0 when none had it or the bindings were read again.
int AssignKey(const char* name, CKelIni::SEntry* entry, int reread);
// Gives the joystick input (kind "Button", "AnalogAxePos", "AnalogAxeNeg",
// "Hat"; number; direction or null) to the <Action>Type entry; the direction
// text given ("None" without), null when the bindings were read again.
const char* AssignJoystick(CKelIni::SEntry* entry, const char* kind, int number, const char* direction, int reread);
// KeyCfg and JoyCfg: wait for the input (frames pumped) and assign it.
void WaitKeyCfg(SMenuItem* item, SMenuAction* action, int& sound);
void WaitJoyCfg(SMenuItem* item, SMenuAction* action, int& sound);
// SetJoyCfg: the joystick input named by text ("Axe<3", "Button2", "Hat0Up").
void SetJoyCfg(SMenuAction* action, const char* text);
// SlideCfg on the action record at index of item.
void SlideValue(int index, SMenuItem* item, int value, int& sound);
// Copies one section between the main ini and the profile file name (".ini");
// 1, 0 when the section to copy does not exist, -1 when the name is refused
// (warned and sounded already; *sound, when given, becomes 0).
int SaveLoadIniSection(const char* name, const char* section, int load, int* sound = nullptr);
// Writes the current video mode's Width, Height, Bits, Hertz and RefreshRate
// into section; a mode index outside the list writes nothing and warns.
void EmitVideoMode(const char* section);
// Writes the description of the adapter the action's value names into
// p0/Device; an index outside the adapters writes nothing and warns.
void EmitVideoDevice(SMenuAction* action);
// The display's best mode for the Display settings, as the current video mode
// (kept when the display has no mode: the result is then -1).
int FindBestMode();
