// Parsing action lines in a test: the menu fixture with a language file,
// a menu of four items, and a text form of an action
// record (code, flags, target, parameters) to compare against.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "GameSys.h"
#include "KelIni.h"
#include "MenuAction.h"
#include "MenuItem.h"
#include "MenuLanguage.h"
#include "MenuScript.h"
#include "MenuStrings.h"
#include "MenuSysLocal.h"
#include "MenuValues.h"
#include "Mot3dInit.h"
#include "MenuTestEnv.h"

// One action line and the record it must give.
struct SActionCase {
  const char* m_Line;
  int m_Code;  // 0: no record kept
  int m_Flags;
  int m_ItemFlags;
  const char* m_Target;
  const char* m_Params;  // "none": no value
  std::string m_Log;
};

class CActionParseEnv : public CMenuTestEnv {
 protected:
  static const int k_NumItems = 4;

  void SetUp() override {
    CMenuTestEnv::SetUp();
    WriteScript("lang_English.txt", "PressKey Press a key\nPressButton Press a button\nUpT Up arrow\n");
    CaptureLog([] { LoadLanguage("Menu", "English", 1); });
    UseActionLimit(SMenuLimits().m_MaxAction);
  }
  std::string IniLines() const override { return "[Game]\nLanguage = French\n[Display]\nBits = 16\n"; }

  // Fresh pools with maxAction action records; the current menu "Test" gets
  // the item pool's first four items, item 1 being parsed.
  void UseActionLimit(int maxAction) {
    SMenuLimits limits;
    limits.m_MaxAction = maxAction;
    MakePools(limits);
    m_Menu = Menu(1);
    m_Menu->m_Items = g_ItemPool;
    m_Menu->m_NumItems = k_NumItems;
    g_NumItems = k_NumItems;
    for (int i = 0; i < k_NumItems; ++i) std::snprintf(g_ItemPool[i].m_Graphics.m_Name, MAX_ITEM_NAME, "Item%d", i + 1);
    m_Item = nullptr;
    StartItem(0);
  }

  // Item index becomes the one parsed, its actions from the next free record
  // on (what finishing the previous item's block leaves).
  SMenuItem* StartItem(int index) {
    if (m_Item) g_NumActions += m_Item->m_ActionCount;
    m_Item = &g_ItemPool[index];
    m_Item->m_ActionCount = 0;
    m_Item->m_Flags = 0;
    m_Item->m_Actions = g_ActionPool + g_NumActions;
    return m_Item;
  }

  // Parses line into the current item; the log it wrote.
  std::string Parse(const char* line) {
    return CaptureLog([&] { ParseAction(m_Item, line, m_Menu); });
  }

  static std::string Entry(const CKelIni::SEntry* entry) {
    if (!entry || entry == &g_DummyEntry) return "-";
    return std::string(entry->m_Section && entry->m_Section->m_Name ? entry->m_Section->m_Name : "?") + "/" +
           (entry->m_Key ? entry->m_Key : "?");
  }
  // The parameters: numbers "%g", integers "#%d", texts quoted, references
  // "@Section/Key", internal values "%code"; offsets "%+g".
  static std::string Params(CCfg* cfg) {
    if (!cfg) return "none";
    std::string out;
    int n = 0;
    for (CParam* param = cfg->m_FirstParam; param && n < cfg->m_NumParams; param = param->Next(), ++n) {
      char buffer[160];
      switch (param->m_Type & PARAM_TYPE_MASK) {
        case PARAM_TEXT:
          std::snprintf(buffer, sizeof buffer, "\"%s\"", param->m_Value.m_Text ? param->m_Value.m_Text : "(null)");
          break;
        case PARAM_INTEGER: std::snprintf(buffer, sizeof buffer, "#%d", param->m_Value.m_Integer); break;
        case PARAM_REFERENCE:
          std::snprintf(buffer, sizeof buffer, "@%s",
                        Entry(param->m_Value.m_Cfg ? param->m_Value.m_Cfg->m_Entry : nullptr).c_str());
          break;
        case PARAM_INTERNAL_NUMBER:
        case PARAM_INTERNAL_STRING: std::snprintf(buffer, sizeof buffer, "%%%g", param->m_Value.m_Number); break;
        default: std::snprintf(buffer, sizeof buffer, "%g", param->m_Value.m_Number); break;
      }
      if (!out.empty()) out += ' ';
      out += buffer;
      if (param->m_Offset != 0.0f) {
        std::snprintf(buffer, sizeof buffer, "%+g", param->m_Offset);
        out += buffer;
      }
    }
    return out;
  }
  SMenuAction& Action(int n) { return m_Item->m_Actions[n]; }

  // Parses the case's line into a fresh item 1 and checks its log and record.
  void ExpectParses(const SActionCase& c) {
    SCOPED_TRACE(c.m_Line);
    StartItem(0);
    EXPECT_EQ(Parse(c.m_Line), c.m_Log);
    if (!c.m_Code) {
      EXPECT_EQ(m_Item->m_ActionCount, 0);
      return;
    }
    ASSERT_EQ(m_Item->m_ActionCount, 1);
    const SMenuAction& action = Action(0);
    EXPECT_EQ(action.m_Code, c.m_Code);
    EXPECT_EQ(action.m_Flags, c.m_Flags);
    EXPECT_EQ(m_Item->m_Flags, c.m_ItemFlags);
    EXPECT_EQ(Entry(action.m_Value ? action.m_Value->m_Entry : nullptr), c.m_Target);
    EXPECT_EQ(Params(action.m_Value), c.m_Params);
  }

  CMenu* m_Menu = nullptr;
  SMenuItem* m_Item = nullptr;
};
