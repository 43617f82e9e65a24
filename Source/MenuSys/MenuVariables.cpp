// Interim body: the scripts owner replaces this file.
#include "MenuVariables.h"

SMenuVariable g_RtVariables[MAX_RT_VARIABLES];
int g_NumRtVariables = 0;
SMenuVariable g_InitVariables[MAX_INIT_VARIABLES];
int g_NumInitVariables = 0;

SMenuVariable::SMenuVariable() { Reset(); }
void SMenuVariable::Reset() {
  m_Name[0] = 0;
  m_Number = 0.0f;
  m_Text[0] = 0;
}
int IsRtVariableEntry(const CKelIni::SEntry*) { return 0; }
void ClearInitVariables() {}
void ClearRtVariables() {}
SMenuVariable* FindVariable(const char*) { return nullptr; }
float GetVariableValue(CMenu*, const char*) { return 0.0f; }
SMenuVariable* DefineVariable(const char*, CMenu*) { return nullptr; }
