// Parsing action lines in a test: a main ini, the value and action pools,
// one menu of four items, and a text form of an action
// record (code, flags, target, parameters) to compare against.
#pragma once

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
#include "TestDir.h"

class CActionParseEnv : public CTestDir {
 protected:
  static const int k_NumItems = 4;

  void SetUp() override {
    CTestDir::SetUp();
    WriteFile("Orvale.Ini", "[Game]\nLanguage = French\n[Display]\nBits = 16\n");
    WriteFile("Menu/lang_English.txt", "PressKey Press a key\nPressButton Press a button\nUpT Up arrow\n");
    testing::internal::CaptureStdout();
    LoadLanguage("Menu", "English", 1);
    testing::internal::GetCapturedStdout();
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(16, 256);
    MakePools(256);
  }
  void TearDown() override {
    FreePools();
    delete g_MainIni;
    g_MainIni = nullptr;
    FreeLanguageTables();
    CTestDir::TearDown();
  }

  void MakePools(int maxAction) {
    CreateStringStore(256, 4096);
    CreateValuePools(256, 2048);
    CreateActionPool(maxAction);
    m_Menu.m_DefaultBackItem = nullptr;
    m_Menu.m_SelectedItem = nullptr;
    m_Menu.m_SelectedIndex = 0;
    std::strcpy(m_Menu.m_Name, "Options");
    m_Menu.m_Items = m_Items;
    m_Menu.m_NumItems = k_NumItems;
    g_MenuSys.m_CurrentMenu = &m_Menu;
    for (int i = 0; i < k_NumItems; ++i) std::snprintf(m_Items[i].m_Graphics.m_Name, MAX_ITEM_NAME, "Item%d", i + 1);
    m_Item = nullptr;
    StartItem(0);
  }
  void FreePools() {
    g_MenuSys.m_CurrentMenu = nullptr;
    FreeActionPool();
    FreeValuePools();
    FreeStringStore();
  }

  // Item index becomes the one parsed, its actions from the next free record
  // on (what finishing the previous item's block leaves).
  SMenuItem* StartItem(int index) {
    if (m_Item) g_NumActions += m_Item->m_ActionCount;
    m_Item = &m_Items[index];
    m_Item->m_ActionCount = 0;
    m_Item->m_Flags = 0;
    m_Item->m_Actions = g_ActionPool + g_NumActions;
    return m_Item;
  }

  // Parses line into the current item; the log it wrote.
  std::string Parse(const char* line) {
    testing::internal::CaptureStdout();
    ParseAction(m_Item, line, &m_Menu);
    return testing::internal::GetCapturedStdout();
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

  CMenu m_Menu;
  SMenuItem m_Items[k_NumItems];
  SMenuItem* m_Item = nullptr;
};
