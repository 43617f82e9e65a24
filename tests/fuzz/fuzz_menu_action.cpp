// Any bytes as action lines, parsed through the game's menu manager into a
// few items: the first byte picks the action limit (small, so a full pool and
// ConfirmBox chains at the limit come up), the rest is split into lines, and
// a line whose length divides by three ends the item as its block's end
// would. Every record stays inside the action pool. Nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "KelIni.h"
#include "MenuAction.h"
#include "MenuItem.h"
#include "MenuManager.h"
#include "MenuScript.h"
#include "MenuStrings.h"
#include "MenuSysLocal.h"
#include "MenuValues.h"
#include "Mot3dInit.h"

namespace {

const int k_NumItems = 4;

CMenuManager* s_Manager = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  s_Manager = new CMenuManager();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const int maxAction = data[0] % 24;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  CreateStringStore(32, 512);
  CreateValuePools(16, 64);
  CreateActionPool(maxAction);
  CreateItemPool(k_NumItems);
  g_MainIni = new CKelIni();
  g_MainIni->Reserve(4, 16);
  static CMenu s_Menu;
  s_Menu.m_Items = g_ItemPool;
  s_Menu.m_NumItems = k_NumItems;
  s_Menu.m_DefaultBackItem = s_Menu.m_SelectedItem = nullptr;
  g_MenuSys.m_CurrentMenu = g_MenuSys.m_OpenMenus = &s_Menu;

  int item = 0;
  int first = 0;  // the current item's first record
  g_ItemPool[0].m_Actions = g_ActionPool;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    SMenuItem* current = &g_ItemPool[item];
    ParseAction(current, line.c_str(), &s_Menu);
    if (current->m_ActionCount < 0 || first + current->m_ActionCount > maxAction) __builtin_trap();
    for (int i = 0; i < current->m_ActionCount; ++i) {
      const CCfg* value = current->m_Actions[i].m_Value;
      if (value && value->m_NumParams < 0) __builtin_trap();
    }
    // A line in three ends the item, as the end of its block would.
    if (line.size() % 3 == 0 && item + 1 < k_NumItems) {
      g_NumActions += current->m_ActionCount;
      first = g_NumActions;
      g_ItemPool[++item].m_Actions = g_ActionPool + g_NumActions;
    }
  }

  g_MenuSys.m_CurrentMenu = g_MenuSys.m_OpenMenus = nullptr;
  // The ini holds interned names: it goes before the string store.
  delete g_MainIni;
  g_MainIni = nullptr;
  FreeItemPool();
  FreeActionPool();
  FreeValuePools();
  FreeStringStore();
  return 0;
}
