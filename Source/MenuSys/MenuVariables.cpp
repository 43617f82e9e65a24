// Script variables. A run-time variable's own entry points at its name and its
// text, so a value bound to it reads the variable as an ini entry would; the
// values code may then point the entry's text elsewhere or make it a number,
// which is why a variable's number is always read through that entry.
#include "MenuVariables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KelString.h"
#include "KelToken.h"
#include "MenuScript.h"
#include "MenuSysLocal.h"
#include "MenuValues.h"

// Variables are records in two fixed tables filled from the front, and the counts mark the used
// part that lookups search. DefineVariable adds or redefines a record, FindVariable finds it, and
// the number functions choose by table: a run-time variable is read and written through its text
// and entry, an init variable through m_Number.
SMenuVariable g_RtVariables[MAX_RT_VARIABLES];
int g_NumRtVariables = 0;
SMenuVariable g_InitVariables[MAX_INIT_VARIABLES];
int g_NumInitVariables = 0;

namespace {

const char* MenuName(const CMenu* menu) { return menu ? menu->m_Name : CurrentMenuName(); }

// Compares names without case over the first count records, so records past the count are not
// matched.
SMenuVariable* FindIn(SMenuVariable* table, int count, const char* name) {
  for (int i = 0; i < count; ++i)
    if (StrICmp(table[i].m_Name, name) == 0) return &table[i];
  return nullptr;
}

// Decides by the record's address, not by its name, so a record must stay in its table to be
// treated as run-time.
bool IsRtVariable(const SMenuVariable* variable) {
  return variable >= g_RtVariables && variable < g_RtVariables + MAX_RT_VARIABLES;
}

}  // namespace

SMenuVariable::SMenuVariable() { Reset(); }

void SMenuVariable::Reset() {
  m_Name[0] = 0;
  m_Number = 0.0f;
  m_Text[0] = 0;
  m_Entry.m_Key = nullptr;
  m_Entry.m_Value = nullptr;
  m_Entry.m_LoadedValue = nullptr;
  m_Entry.m_Number = 0.0;
  m_Entry.m_Section = nullptr;
}

int IsRtVariableEntry(const CKelIni::SEntry* entry) {
  // Walks the whole table, not just the used part, so the answer for an entry does not change when
  // g_NumRtVariables goes back to 0.
  for (const SMenuVariable& variable : g_RtVariables)
    if (&variable.m_Entry == entry) return 1;
  return 0;
}

void ClearInitVariables() {
  for (SMenuVariable& variable : g_InitVariables) variable.Reset();
  g_NumInitVariables = 0;
}

void ClearRtVariables() {
  for (SMenuVariable& variable : g_RtVariables) variable.Reset();
  g_NumRtVariables = 0;
}

SMenuVariable* FindVariable(const char* name) {
  // An empty name ends here because records that were reset also have an empty name.
  if (!name || !name[0]) return nullptr;
  if (SMenuVariable* variable = FindIn(g_RtVariables, g_NumRtVariables, name)) return variable;
  return FindIn(g_InitVariables, g_NumInitVariables, name);
}

float GetVariableNumber(const SMenuVariable* variable) {
  if (!variable) return 0.0f;
  return IsRtVariable(variable) ? static_cast<float>(variable->m_Entry.GetDouble()) : variable->m_Number;
}

void SetVariableText(SMenuVariable* variable, const char* text) {
  Strncpy(variable->m_Text, text, sizeof variable->m_Text, 0);
  // The entry is pointed back at m_Text on each write, since the values code may have pointed it
  // at another text in the meantime.
  if (IsRtVariable(variable)) variable->m_Entry.m_Value = variable->m_Text;
}

void SetVariableNumber(SMenuVariable* variable, float number) {
  if (!IsRtVariable(variable)) {
    variable->m_Number = number;
    return;
  }
  // A run-time variable is its text: the number becomes that text.
  char text[NUMBER_BUFFER_SIZE];
  std::snprintf(text, sizeof text, "%g", number);
  SetVariableText(variable, text);
}

float GetVariableValue(CMenu* menu, const char* text) {
  if (!text || !text[0]) return 0.0f;
  char token[MAX_PARAM_TOKEN + 1];
  Strncpy(token, text, sizeof token, 0);
  int signPos = -1;
  // For "size+4" the offset is 4 and signPos is 4, so the cut leaves "size" to look up. A sign at
  // index 0 is not cut and stays as the minus of the name or number.
  const float offset = ParseParamOffset(token, menu, &signPos);
  // Cut at the offset's sign for the lookup only.
  if (signPos > 0 && signPos < static_cast<int>(sizeof token)) token[signPos] = 0;

  if (token[0] == '\\') {
    // A local cfg does the lookup, so evaluating a reference takes no record from the value pool.
    CCfg reference;
    BindCfgToEntry(menu, nullptr, &reference, token);
    return reference.GetNumber(PARAM_ENTRY) + offset;
  }
  // The minus is skipped for the lookup and applied to the variable before the offset is added:
  // with w = 10, "-w+4" gives -6.
  const bool negative = token[0] == '-';
  if (const SMenuVariable* variable = FindVariable(negative ? token + 1 : token))
    return (negative ? -GetVariableNumber(variable) : GetVariableNumber(variable)) + offset;

  const float number = std::strtof(token, nullptr);
  // strtof also gives 0 for text that is no number, so a zero not written with a leading '0' is
  // reported as an unknown name. The result is still used, as 0 plus the offset.
  if (number == 0.0f && token[0] != '0')
    std::printf("Warning: Variable '%s' is not defined in Menu '%s'\n", text, CurrentMenuName());
  return number + offset;
}

SMenuVariable* DefineVariable(const char* definition, CMenu* menu) {
  char name[MAX_VARIABLE_NAME];
  const char* cursor = ReadToken(definition ? definition : "", name, sizeof name);
  SMenuVariable* variable = nullptr;
  if (name[0] == '$') {
    variable = FindIn(g_RtVariables, g_NumRtVariables, name);
    if (!variable) {
      // The limit matters for new names alone: a name already in the table can be redefined when
      // the table is full.
      if (g_NumRtVariables >= MAX_RT_VARIABLES) {
        std::printf("Warning: too much VariableRT defined in menu '%s' (Max = %d)\n", MenuName(menu), MAX_RT_VARIABLES);
        return nullptr;
      }
      variable = &g_RtVariables[g_NumRtVariables++];
      variable->Reset();
      Strncpy(variable->m_Name, name, sizeof variable->m_Name, 0);
      variable->m_Entry.m_Key = variable->m_Name;
    }
    char text[MAX_VARIABLE_TEXT + 1];
    cursor = ReadToken(cursor, text, sizeof text);
    SetVariableText(variable, text);
  } else {
    if (!name[0]) {
      std::printf("Warning: no name specified after keyword 'def' in menu '%s'\n", MenuName(menu));
      return nullptr;
    }
    variable = FindIn(g_InitVariables, g_NumInitVariables, name);
    if (!variable) {
      if (g_NumInitVariables >= MAX_INIT_VARIABLES) {
        std::printf("Warning: too much InitVariables defined in menu '%s' (Max = %d)\n", MenuName(menu),
                    MAX_INIT_VARIABLES);
        return nullptr;
      }
      variable = &g_InitVariables[g_NumInitVariables++];
      variable->Reset();
      Strncpy(variable->m_Name, name, sizeof variable->m_Name, 0);
    }
    char value[MAX_PARAM_TOKEN + 1];
    cursor = ReadToken(cursor, value, sizeof value);
    // Assigned after the text is evaluated, so a redefinition may use its own old value: with w =
    // 10, "w w+4" sets w to 14.
    variable->m_Number = GetVariableValue(menu, value);
  }
  MultiplyByFactor(variable, cursor, menu);
  return variable;
}

const char* MultiplyByFactor(SMenuVariable* variable, const char* cursor, CMenu* menu) {
  char factor[MAX_PARAM_TOKEN + 1];
  cursor = ReadToken(cursor, factor, sizeof factor);
  // Without a factor token the variable keeps its value. With one, "$a 3 2" first stores the text
  // "3", then reads it as 3 and stores "6".
  if (factor[0]) SetVariableNumber(variable, GetVariableNumber(variable) * GetVariableValue(menu, factor));
  return cursor;
}
