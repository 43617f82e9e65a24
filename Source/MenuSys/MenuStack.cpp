// The open-menu stack. Opening a menu suspends the game (or, over the running
// game, only pauses its clock), starts the menu music, takes the Apply
// snapshot, runs the entry actions and lays the menu out once; leaving it runs
// its exit actions and reopens the menu below. Commands run from entry and
// exit actions may themselves open or close menus, so every step that runs
// actions looks at the top again afterwards instead of trusting what it held.
#include "MenuStack.h"

#include <cstdio>
#include <cstdlib>

#include "Controls.h"
#include "Dispx8.h"
#include "GameSys.h"
#include "KelDevice.h"
#include "KelInput.h"
#include "KelString.h"
#include "KelTimer.h"
#include "MenuAction.h"
#include "MenuExecutor.h"
#include "MenuItemDraw.h"
#include "MenuNavigation.h"
#include "MenuRuntime.h"
#include "MenuScript.h"
#include "MenuSys.h"
#include "MenuValues.h"
#include "MenuVariables.h"
#include "Mot3dInit.h"
#include "MusicChannel.h"
#include "Shader.h"
#include "SoundFamily.h"

int g_MenuState = -1;
int g_MenuCovers = 0;
double g_MenuOpenTime = 0.0;
SMenuRuntime g_MenuRun;

namespace {

// Music channels of the menus: over a suspended game, and over the running one.
const int k_MenuMusic = 3;
const int k_InGameMusic = 4;
const int k_GameMusic = 0;
// Cooperative levels of the mouse: the system cursor serves the menus in a
// window; the game takes the mouse for itself.
const DWORD k_SharedMouse = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
const DWORD k_OwnMouse = DISCL_EXCLUSIVE | DISCL_FOREGROUND;
const int k_EnteredMarkParam = 3;
const int k_SilentOrEntering = MENU_ENTERING | MENU_SILENT;
const float k_Origin[3] = {};

void SetMouseLevel(DWORD level) {
  if (CDIDevice* mouse = dynamic_cast<CDIDevice*>(FindDevice("System Mouse"))) mouse->SetCooperativeLevel(level);
}

// The engine clock restarts its measuring from the frame clock's present.
void RebaseEngineClock(double seconds) {
  g_EngineClock = seconds;
  g_EngineClockBase = g_CounterFrequency ? g_FrameCounter : static_cast<ULONGLONG>(g_FrameTime < 0 ? 0 : g_FrameTime);
}

bool IsMainMenu(const CMenu* menu) { return menu && StrICmp(menu->m_Name, "Main") == 0; }

// 1 when menu lies on the context-track parent chain starting at from.
bool OnContextChain(const CMenu* from, const CMenu* menu) {
  int steps = 0;
  for (const CMenu* m = from; m && steps <= MaxMenuChain(); m = m->m_Parents[TRACK_CONTEXT], ++steps)
    if (m == menu) return true;
  return false;
}

void RecordApplyValue(CCfg* value) {
  SMenuRuntime& r = g_MenuRun;
  if (r.m_NumApply >= MAX_APPLY_RECORDS) {
    if (!r.m_ApplyFullWarned)
      std::printf("Warning: more than %d !Apply values in the open menus; the others are not put back\n",
                  MAX_APPLY_RECORDS);
    r.m_ApplyFullWarned = 1;
    return;
  }
  value->ResolveEntry();
  CKelIni::SEntry* entry = value->m_Entry;
  if (!entry || entry == &g_DummyEntry) return;
  SApplyRecord& record = r.m_Apply[r.m_NumApply++];
  record = SApplyRecord();
  record.m_Entry = entry;
  record.m_Ini = entry->m_Section ? g_MainIni : nullptr;
  record.m_SavedText = entry->m_Value;
  if (entry->m_Value) Strncpy(record.m_Copy, entry->m_Value, MAX_APPLY_TEXT);
  else record.m_Number = entry->m_Number;
}

}  // namespace

void SetApplyPending(bool pending) {
  if (pending) g_ApplyItem.m_Flags |= 0x2;
  else g_ApplyItem.m_Flags &= ~0x2;
}

void PlayMenuSound(int family) { PlayFamilySound(family, 0, 0, 0x7fffffff, -1, 0, -1.0f); }

CMenu* MenuBelow(const CMenu* menu) { return menu ? static_cast<CMenu*>(menu->next) : nullptr; }
CMenu* MenuAbove(const CMenu* menu) { return menu ? static_cast<CMenu*>(menu->prev) : nullptr; }

void UnlinkMenu(CMenu* menu) {
  if (!menu) return;
  if (g_MenuSys.m_OpenMenus == menu) g_MenuSys.m_OpenMenus = MenuBelow(menu);
  menu->Unlink();
}

SMenuItem*& MenuTrackItem(CMenu* menu, int track) {
  switch (track) {
    case TRACK_CONTEXT: return menu->m_ContextItem;
    case TRACK_MOUSE_OVER: return menu->m_MouseOverItem;
    case TRACK_DEFAULT_BACK: return menu->m_DefaultBackItem;
    default: return menu->m_SelectedItem;
  }
}

CMenu* EmbeddedSubmenu(const SMenuItem* item) {
  return item && item->m_Type == ITEM_SUB_MENU ? item->m_Submenu : nullptr;
}

CMenu* NamedSubmenu(SMenuItem* item) {
  if (!item || item->m_Type != ITEM_SUB_MENU || (item->m_RunState & ITEM_RUN_SELF_EMBEDDING)) return nullptr;
  CCfg* value = item->m_Values;
  return FindMenu(value && value->m_NumParams > 0 ? value->GetString(0, 0) : "");
}

void ClearEnteredMark(SMenuItem* item) {
  if (!item || !item->m_Values) return;
  if (CParam* mark = item->m_Values->GetParam(k_EnteredMarkParam)) mark->Reset();
}

void SetCurrentMenu(CMenu* menu) {
  g_MenuSys.m_CurrentMenu = menu;
  if (g_NumRtVariables <= 3) return;
  for (int i = 0; i < 4; ++i) {
    const float number = menu ? menu->m_RuntimeVariables[i] : 0.0f;
    g_RtVariables[i].m_Number = number;
    g_RtVariables[i].m_Entry.m_Value = nullptr;
    g_RtVariables[i].m_Entry.m_Number = number;
  }
}

void SetMenuVariable(CKelIni::SEntry* entry, const char* text, float number) {
  CMenu* menu = g_MenuSys.m_CurrentMenu;
  if (!entry || entry->m_Section || !entry->m_Key || !menu) return;
  const char* key = entry->m_Key;
  if (key[0] != '$' || key[1] < '1' || key[1] > '4' || key[2]) return;
  menu->m_RuntimeVariables[key[1] - '1'] = text ? static_cast<float>(IniStrtod(text)) : number;
}

void SetCursorVisible(int show) {
  show = show ? 1 : 0;
  if (show == g_MenuSys.m_CursorShown) return;
  ShowCursor(show ? TRUE : FALSE);
  g_MenuSys.m_CursorShown = show;
}

int OpenMenu(CMenu* menu, int flags) {
  SMenuSystem& s = g_MenuSys;
  SMenuRuntime& r = g_MenuRun;
  if (r.m_HelpBoxItem) {
    r.m_HelpBoxItem->m_Graphics.m_Text = nullptr;
    r.m_HelpBoxItem = nullptr;
  }
  CMenu* const previous = s.m_OpenMenus;
  const bool wasEmpty = previous == nullptr;
  if (menu && menu != previous) {
    if (!(wasEmpty && (flags & OPEN_RESTORE))) UnlinkMenu(menu);
    if (s.m_OpenMenus) {
      menu->InsertBefore(s.m_OpenMenus);
      if (menu->m_Flags & MENU_RANT_PREVIOUS)
        menu->m_Flags = (menu->m_Flags & ~MENU_BLOCK_RANT) | (s.m_OpenMenus->m_Flags & MENU_BLOCK_RANT);
    } else {
      if (g_Windowed && g_MainIni && g_MainIni->GetInt("Game", "GetMouse", 0) == 0) SetMouseLevel(k_SharedMouse);
      if (menu->m_Flags & MENU_OVER_GAME) {
        PickMusic(k_InGameMusic, nullptr);
        PlayMusic(k_InGameMusic, 1, MUSIC_OFF, 1);
      }
    }
  }
  if (!menu && g_Windowed) {
    SetCursorVisible(1);
    if (g_GameSys && g_GameSys->UsesMouse()) SetMouseLevel(k_OwnMouse);
  }

  bool firstMenu = true;
  if (s.m_OpenMenus) {
    if (flags & OPEN_EXIT_PREVIOUS) s.m_OpenMenus->RunExitActions(0);
    firstMenu = s.m_OpenMenus == nullptr;
  }
  if (firstMenu) {
    if (g_MainIni) g_MainIni->SetNumber("Menu", "InGame", !menu || (menu->m_Flags & MENU_OVER_GAME) ? 1.0 : 0.0);
    r.m_RepeatTime = g_FrameTime + 500.0;
    r.m_CloseRequest = 0;
    if (menu) g_MenuState = 1;
    MouseToDirection();
  }

  const int quiet = (previous ? previous->m_Flags & k_SilentOrEntering : 0) | (flags & OPEN_NO_SOUND);
  s.m_OpenMenus = menu;
  SetCurrentMenu(menu);
  SetApplyPending(false);
  r.m_RepeatInput = -1;
  r.m_HitValue = 0;
  r.m_OpenSettle = 2;
  if ((flags & OPEN_SOUND) && !quiet) PlayMenuSound(MENU_SOUND_OPEN);

  if (!menu) {
    r.m_MenuSuspend = 0;
    g_TimeScale = r.m_SavedTimeScale;
    return 0;
  }

  if (flags & OPEN_OVER_GAME) menu->m_Flags |= MENU_OVER_GAME;
  bool overGame = false;
  int steps = 0;
  for (const CMenu* m = menu; m && steps <= MaxMenuChain(); m = MenuBelow(m), ++steps)
    if (m->m_Flags & MENU_OVER_GAME) overGame = true;
  if (overGame || r.m_MenuSuspend) {
    TickFrameTimer();
  } else {
    if (g_GameSys) g_GameSys->SuspendGame();
    r.m_MenuSuspend = 1;
    PickMusic(k_MenuMusic, nullptr);
    PlayMusic(k_MenuMusic, 1, MUSIC_OFF, 1);
    ResetFrameTimer();
    TickFrameTimer();
    RebaseEngineClock(0.0);
  }

  // The first menu's half second without repeats stands.
  if (!firstMenu) r.m_RepeatTime = g_FrameTime;
  if (g_Display) r.m_CurrentVideoMode = g_Display->m_CurrentMode;
  r.m_SelectionMenu = menu;
  g_MenuOpenTime = g_EngineClock * 1000.0;
  // Only the first menu keeps the game's time scale: the later ones see 1.0.
  if (wasEmpty) r.m_SavedTimeScale = static_cast<float>(g_TimeScale);
  g_TimeScale = 1.0;

  menu->m_Parents[TRACK_SELECTION] = nullptr;
  CMenu* chain = menu;
  steps = 0;
  while (CMenu* sub = EmbeddedSubmenu(chain->m_SelectedItem)) {
    if (++steps > MaxMenuChain()) break;
    sub->m_Parents[TRACK_SELECTION] = chain;
    chain->m_SelectedItem->m_Submenu = nullptr;
    chain = sub;
  }
  r.m_SelectionMenu = chain;
  r.m_SelectedItem = chain->m_SelectedItem;

  if (flags & OPEN_SNAPSHOT) {
    menu->m_ContextItem = nullptr;
    menu->m_Parents[TRACK_CONTEXT] = nullptr;
    SnapshotApplyValues(menu, 1);
  }

  EnterMenu(menu, 0);
  if (s.m_OpenMenus != menu) return s.m_OpenMenus != nullptr;

  const int renderPass = r.m_RenderPass;
  r.m_RenderPass = 1;
  CMenu::Draw(menu, 1, k_Origin, 0, 0);
  r.m_RenderPass = renderPass;
  if (s.m_OpenMenus != menu) return s.m_OpenMenus != nullptr;

  MoveSelection(0);
  if (menu->m_Flags & MENU_OVER_GAME) r.m_PausedEngineTime = g_EngineClock;
  return 1;
}

void CloseAllMenus() {
  SMenuSystem& s = g_MenuSys;
  g_MenuCovers = 0;
  if (!s.m_OpenMenus) return;
  int flags = OPEN_SNAPSHOT | OPEN_EXIT_PREVIOUS;
  int steps = 0;
  while (s.m_OpenMenus && MenuBelow(s.m_OpenMenus) && steps++ <= MaxMenuChain()) {
    CMenu* top = s.m_OpenMenus;
    if (top->m_Flags & MENU_SILENT) flags |= OPEN_NO_SOUND;
    top->RunExitActions(0);
    // An exit action may have changed the stack: pop what is on top now.
    UnlinkMenu(s.m_OpenMenus);
  }
  if (s.m_OpenMenus) s.m_OpenMenus->Unlink();
  OpenMenu(nullptr, flags);
}

int GoBack(int revert, int force) {
  SMenuSystem& s = g_MenuSys;
  SMenuRuntime& r = g_MenuRun;
  CMenu* top = s.m_OpenMenus;
  if (!top) return 1;
  if (force && revert) RevertApplyValues();
  if (!(top->m_Flags & k_SilentOrEntering)) PlayMenuSound(MENU_SOUND_BACK);
  CMenu* below = MenuBelow(top);
  if (!below) return g_MenuManager ? g_MenuManager->MenuBack(revert) : 0;
  r.m_GoingBack = 1;
  top->Unlink();
  top->RunExitActions(1);
  s.m_OpenMenus = below;
  OpenMenu(below, revert ? OPEN_SNAPSHOT : 0);
  r.m_GoingBack = 0;
  return 1;
}

int CMenuManagerSys::MenuBack(int revert) {
  SMenuSystem& s = g_MenuSys;
  SMenuRuntime& r = g_MenuRun;
  g_MenuCovers = 0;
  CMenu* top = s.m_OpenMenus;
  if (!top) return 1;
  if (top->m_Flags & MENU_OVER_GAME) {
    g_StepClockBase = g_FrameTime;
    g_StepCounter = 0.0;
    RebaseEngineClock(r.m_PausedEngineTime);
    MouseToDirection();
    OpenMenu(MenuBelow(top), revert ? OPEN_SNAPSHOT : 0);
    g_GamePaused = 0;
    PlayMusic(k_GameMusic, 1, MUSIC_OFF, 1);
    return 0;
  }
  if (IsMainMenu(top)) {
    std::printf("=== Exit from MenuBack() ===\n");
    RevertApplyValues();
    if (g_GameSys) g_GameSys->Exit(0, 0);
    std::fflush(stdout);
    std::exit(0);
  }
  s.m_OpenMenus = nullptr;
  return 1;
}

int EnterMenu(CMenu* menu, int onlyAlways) {
  SMenuSystem& s = g_MenuSys;
  SMenuRuntime& r = g_MenuRun;
  if (!menu || (menu->m_Flags & MENU_ENTERING)) return 1;
  menu->m_Flags |= MENU_ENTERING;
  const int guard = s.m_UpdateGuard;
  s.m_UpdateGuard = 1;
  SetCurrentMenu(menu);

  if (menu->m_SelectedOnEnter) menu->m_ContextItem = menu->m_SelectedOnEnter;
  CMenu* top = s.m_OpenMenus;
  if ((!r.m_RenderPass || r.m_DrawingTop) && top && top->m_Items && top->m_NumItems > 0) {
    // Without a context item the selection the menu already has stands (the
    // script's Selected item, or where the player left it before going on to
    // another menu); only a menu without one starts at its first item.
    SMenuItem* item = top->m_ContextItem    ? top->m_ContextItem
                      : top->m_SelectedItem ? top->m_SelectedItem
                                            : top->m_Items;
    const int index = static_cast<int>(item - top->m_Items);
    if (index >= 0 && index < top->m_NumItems) {
      top->m_SelectedItem = item;
      top->m_SelectedIndex = index;
      top->m_Parents[TRACK_SELECTION] = nullptr;
      CMenu* sub = EmbeddedSubmenu(item);
      if (sub && sub != top) {
        sub->TrackContextItem(TRACK_SELECTION, top);
      } else {
        r.m_SelectionMenu = top;
        r.m_SelectedItem = item;
      }
    }
  }
  if (menu->m_SelectedOnEnter && menu->m_Items) {
    const int index = static_cast<int>(menu->m_SelectedOnEnter - menu->m_Items);
    if (index >= 0 && index < menu->m_NumItems) menu->m_SelectedIndex = index;
  }

  int result = 1;
  for (int i = 0; menu->m_Items && i < menu->m_NumItems; ++i) {
    SMenuItem* item = &menu->m_Items[i];
    menu->m_ContextItem = item;
    if ((item->m_Flags & ITEM_ON_ENTER_REAL) && r.m_GoingBack && menu == s.m_OpenMenus) continue;
    if (onlyAlways && !(item->m_Flags & ITEM_ON_ENTER_ALWAYS)) continue;
    if (g_MenuManager) g_MenuManager->OnItemReset(menu, item);
    if (item->m_Flags & ITEM_ON_ENTER) result &= ActivateItem(item, -1, 0, ACTIVATE_ON_ENTER | ACTIVATE_KEEP_MENU);
    if (item->m_Type == ITEM_SUB_MENU) ClearEnteredMark(item);
    EvaluateItemConditions(item);
  }
  menu->m_Flags &= ~MENU_ENTERING;
  menu->m_ContextItem = nullptr;
  s.m_UpdateGuard = guard;
  return result;
}

void CMenu::RunExitActions(int force) {
  // A chain of embedded sub-menus deeper than the loaded menus has met a loop.
  static int s_Depth = 0;
  if (s_Depth > MaxMenuChain()) return;
  ++s_Depth;
  SetCurrentMenu(this);
  const int guard = g_MenuSys.m_UpdateGuard;
  g_MenuSys.m_UpdateGuard = 1;
  for (int i = 0; m_Items && i < m_NumItems; ++i) {
    SMenuItem* item = &m_Items[i];
    m_ContextItem = item;
    if (item->m_Flags & ITEM_LIFE) item->m_Flags |= ITEM_INVISIBLE;
    if ((item->m_Flags & ITEM_ON_EXIT_REAL & ~ITEM_ON_EXIT) && !force) continue;
    if (item->m_Flags & ITEM_ON_EXIT) ActivateItem(item, -1, 0, ACTIVATE_ON_EXIT | ACTIVATE_KEEP_MENU);
    if (CMenu* sub = EmbeddedSubmenu(item)) {
      if (sub != this) sub->RunExitActions(force);
      SetCurrentMenu(this);
    }
  }
  m_ContextItem = nullptr;
  g_MenuSys.m_UpdateGuard = guard;
  --s_Depth;
}

int CMenu::TrackContextItem(int track, CMenu* parent) {
  static int s_Depth = 0;
  if (track < 0 || track >= NUM_MENU_TRACKS) return 0;
  if (!m_ContextItem) {
    if (!m_Items || m_NumItems <= 0) return 0;
    m_ContextItem = m_Items;
  }
  SMenuItem*& slot = MenuTrackItem(this, track);
  int changed = 0;
  if (slot != m_ContextItem) {
    slot = m_ContextItem;
    if (track == TRACK_SELECTION && m_Items) {
      const int index = static_cast<int>(slot - m_Items);
      if (index >= 0 && index < m_NumItems) m_SelectedIndex = index;
    }
    changed = 1;
  }
  m_Parents[track] = parent;
  CMenu* sub = EmbeddedSubmenu(slot);
  if (sub && sub != this && s_Depth <= MaxMenuChain()) {
    ++s_Depth;
    changed |= sub->TrackContextItem(track, this);
    --s_Depth;
  } else if (track == TRACK_SELECTION) {
    g_MenuRun.m_SelectedItem = slot;
    g_MenuRun.m_SelectionMenu = this;
  }
  return changed;
}

int TrackContextItem(int track) {
  if (g_MenuRun.m_RenderPass && !g_MenuRun.m_DrawingTop) return 0;
  CMenu* top = g_MenuSys.m_OpenMenus;
  return top ? top->TrackContextItem(track, nullptr) : 0;
}

void SnapshotApplyValues(CMenu* menu, int restart) {
  SMenuRuntime& r = g_MenuRun;
  if (restart) {
    r.m_NumApply = 0;
    // The walk below starts here: links left from another opening must not count.
    if (menu) menu->m_Parents[TRACK_CONTEXT] = nullptr;
  }
  if (!menu || !menu->m_Items) return;
  for (int i = 0; i < menu->m_NumItems; ++i) {
    SMenuItem* item = &menu->m_Items[i];
    for (int a = 0; item->m_Actions && a < item->m_ActionCount; ++a) {
      SMenuAction& action = item->m_Actions[a];
      if ((action.m_Flags & 0x2) && (action.m_Flags & 0x40) && action.m_Value) RecordApplyValue(action.m_Value);
    }
    if (item->m_Type != ITEM_SUB_MENU) continue;
    item->m_Submenu = NamedSubmenu(item);
    CMenu* sub = item->m_Submenu;
    if (!sub) continue;
    if (OnContextChain(menu, sub)) {
      std::printf("Error: recursivity detected in Menus !!! (submenu: '%s', in menu: '%s')\n", sub->m_Name,
                  menu->m_Name);
      // The item stays an ordinary one for good: attaching it would draw and
      // enter the menu inside itself without end.
      item->m_Submenu = nullptr;
      item->m_RunState |= ITEM_RUN_SELF_EMBEDDING;
      continue;
    }
    sub->m_Parents[TRACK_CONTEXT] = menu;
    SMenuItem* context = menu->m_ContextItem;
    menu->m_ContextItem = item;
    SnapshotApplyValues(sub, 0);
    // The context item is the loop's: the entry work that follows must not
    // take this sub-menu item for the one to select.
    menu->m_ContextItem = context;
  }
}

void RevertApplyValues() {
  SMenuRuntime& r = g_MenuRun;
  for (int i = 0; i < r.m_NumApply && i < MAX_APPLY_RECORDS; ++i) {
    const SApplyRecord& record = r.m_Apply[i];
    CKelIni::SEntry* entry = record.m_Entry;
    // An entry of a main ini that has since been replaced is gone.
    if (!entry || (record.m_Ini && record.m_Ini != g_MainIni)) continue;
    if (record.m_SavedText) {
      entry->m_Value = record.m_SavedText;
    } else {
      entry->m_Number = record.m_Number;
      entry->m_Value = nullptr;
    }
  }
  r.m_NumApply = 0;
}

void ClearApplySnapshot() { g_MenuRun.m_NumApply = 0; }
