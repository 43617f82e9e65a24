// Script variables. Run-time variables ('$' names) live in one table for all
// menus for the whole run; their own entry (no section, the name as key, the
// text as its text) lets a value bound to one read and write the variable's
// text. Init variables (any other name) exist only while one menu file and its
// includes are parsed, and hold a number. The first four run-time variables
// mirror the current menu's $1 to $4.
#pragma once

#include "KelIni.h"

struct CMenu;

const int MAX_VARIABLE_NAME = 32;
const int MAX_VARIABLE_TEXT = 48;
const int MAX_RT_VARIABLES = 32;
const int MAX_INIT_VARIABLES = 128;

struct SMenuVariable {
  SMenuVariable();
  void Reset();

  char m_Name[MAX_VARIABLE_NAME];
  float m_Number;
  char m_Text[MAX_VARIABLE_TEXT + 1];
  CKelIni::SEntry m_Entry;  // no section; run-time variables only
};

extern SMenuVariable g_RtVariables[MAX_RT_VARIABLES];
extern int g_NumRtVariables;
extern SMenuVariable g_InitVariables[MAX_INIT_VARIABLES];
extern int g_NumInitVariables;

// 1 when entry is the own entry of a run-time variable.
int IsRtVariableEntry(const CKelIni::SEntry* entry);
// Empties the init-variable table (at the start and end of each menu file).
void ClearInitVariables();
// Forgets every run-time variable (CMenuManagerSys::Release).
void ClearRtVariables();

// The run-time variable named name, else the init variable, else null
// (names without case).
SMenuVariable* FindVariable(const char* name);
// The number of a value text: a number, a variable, a "\Section\Name"
// reference, each with an offset.
float GetVariableValue(CMenu* menu, const char* text);
// The standard definition ("name value [factor]", the text after "def") when
// CMenuManagerSys::DefineVariable returns 0; returns the variable or null.
SMenuVariable* DefineVariable(const char* definition, CMenu* menu);
// A variable's number: a run-time variable's own entry read as a number (its
// text when it has one), an init variable's number.
float GetVariableNumber(const SMenuVariable* variable);
// A run-time variable's text (at most MAX_VARIABLE_TEXT characters), which its
// own entry then shows.
void SetVariableText(SMenuVariable* variable, const char* text);
// A run-time variable takes the number as its text ("%g"), an init variable
// as its number.
void SetVariableNumber(SMenuVariable* variable, float number);
// Multiplies the variable by the optional factor token at cursor; returns the
// cursor after it.
const char* MultiplyByFactor(SMenuVariable* variable, const char* cursor, CMenu* menu);
