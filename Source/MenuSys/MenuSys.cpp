// Interim body: the manager owner replaces this file.
#include "MenuSys.h"

#include "MenuSysLocal.h"
#include "MenuItem.h"

SMenuSystem g_MenuSys;
SMenuItem g_ApplyItem;
CMenuManagerSys* g_MenuManager = nullptr;

CMenuManagerSys::CMenuManagerSys() { g_MenuManager = this; }
CMenuManagerSys::~CMenuManagerSys() {
  Release();
  if (g_MenuManager == this) g_MenuManager = nullptr;
}
float CMenuManagerSys::GetInternalNumber(int, CParam*) { return 0.0f; }
const char* CMenuManagerSys::GetInternalString(int, CParam*) { return ""; }
int CMenuManagerSys::FindInternalValue(const char*, CParam*) { return 0; }
int CMenuManagerSys::KeepMenusOpen() { return 1; }
void CMenuManagerSys::OnItemParsed(CMenu*) {}
void CMenuManagerSys::OnItemReset(CMenu*, SMenuItem*) {}
int CMenuManagerSys::ParseValueKind(float*, const char*) { return 0; }
int CMenuManagerSys::DefineVariable(CMenu*, const char*, SMenuVariable*) { return 0; }
int CMenuManagerSys::ParseItemKeyword(SMenuItem*, const char*, const char*&, CMenu*, int&, const char*&, int&) {
  return 0;
}
int CMenuManagerSys::ParseActionCommand(SMenuItem*, SMenuAction*, const char*, const char*&, CMenu*) { return 0; }
int CMenuManagerSys::UpdateItem(SMenuItem*, const float*, int, int, CMenu*) { return 0; }
int CMenuManagerSys::FormatItemValue(SMenuItem*, char*, int) { return 0; }
int CMenuManagerSys::Init(const char*, const char*) { return 0; }
void CMenuManagerSys::Release() {}
CMenu* FindMenu(const char*) { return nullptr; }
CKelFontEx* FindFont(const char*) { return nullptr; }
const char* CurrentMenuName() { return "<not in menu>"; }
void ReleaseMenuShader(SShader*& shader, int) { shader = nullptr; }
