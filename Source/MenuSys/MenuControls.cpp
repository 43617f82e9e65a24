// Interim body: the control and value commands (the helper "controls"
// replaces this file).
#include "MenuControls.h"

int AssignKey(const char*, CKelIni::SEntry*, int) { return 0; }
const char* AssignJoystick(CKelIni::SEntry*, const char*, int, const char* direction, int) {
  return direction ? direction : "None";
}
void WaitKeyCfg(SMenuItem*, SMenuAction*, int&) {}
void WaitJoyCfg(SMenuItem*, SMenuAction*, int&) {}
void SetJoyCfg(SMenuAction*, const char*) {}
void SlideValue(int, SMenuItem*, int, int&) {}
int SaveLoadIniSection(const char*, const char*, int) { return 0; }
void EmitVideoMode(const char*) {}
void EmitVideoDevice(SMenuAction*) {}
int FindBestMode() { return 0; }
