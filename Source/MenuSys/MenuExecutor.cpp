// Item activation and the action executor. An activation runs the records of
// one item in order; a command may move the record index (the conditional
// gate skips, StopAction and BreakAction end the run), end the menus through
// the result, and decide the sound of the whole activation through the sound
// request (0 none, -1 the refusal). Every text a command hands to the main
// ini is permanent (pooled or interned): the ini keeps its callers' pointers.
#include "MenuExecutor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Controls.h"
#include "DeviceBuffers.h"
#include "DisplaySetup.h"
#include "Dispx8.h"
#include "GameSys.h"
#include "KelIni.h"
#include "KelMath.h"
#include "KelString.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "MenuAction.h"
#include "MenuControls.h"
#include "MenuItem.h"
#include "MenuItemDraw.h"
#include "MenuLanguage.h"
#include "MenuNavigation.h"
#include "MenuProfiles.h"
#include "MenuRuntime.h"
#include "MenuScript.h"
#include "MenuStack.h"
#include "MenuStrings.h"
#include "MenuSys.h"
#include "MenuSysLocal.h"
#include "MenuTextEdit.h"
#include "MenuValues.h"
#include "MenuVariables.h"
#include "Mot3dInit.h"
#include "MusicChannel.h"
#include "NetPingChat.h"
#include "Network.h"
#include "SoundFamily.h"

// The PlayDemo command puts 2 here before it starts the game, so StartGame already finds the demo
// mode set.
int g_DemoMode = 0;
const char* g_CurrentDemoName = nullptr;
int g_CurrentDemoNumber = -1;

namespace {

// CatCfg's whole text: the value's text and the appended one.
const int CAT_BUFFER_SIZE = 256;
// ClearCfg writes keys ending in two digits: 00 to 99.
const int MAX_CLEAR_KEYS = 100;
// The key buffers of ClearCfg are sized from this: 255 characters, two digits and the end mark
// make 258 bytes, and the marker key needs one more for its "l".
const int MAX_CLEAR_KEY = 255;
const int MAX_CHAT_TEXT = CHAT_RECORD_SIZE - 2;  // after the record's marker
const int MAX_PORT = 65535;
const int MAX_PROVIDER_NAME = 256;
// Function items calling Function items: deeper than this is a loop.
const int MAX_FUNCTION_DEPTH = 16;
const int MAX_LANG_CODE = MAX_ITEM_NAME + 16;  // the name, "1_" and the digits of any int
const int MAX_START_TEXT = 256;

// RunFunction raises this just before the nested activation and lowers it just after, so between
// activations started from outside it stands at 0.
int s_FunctionDepth = 0;

// The four item tracks of a menu: selection, context, mouse-over, default-back.
SMenuItem* TrackItem(CMenu* menu, int track) {
  switch (track) {
    case 0: return menu->m_SelectedItem;
    case 1: return menu->m_ContextItem;
    case 2: return menu->m_MouseOverItem;
    case 3: return menu->m_DefaultBackItem;
    default: return nullptr;
  }
}

// Follows track from the top menu down the embedded sub-menus; the last menu
// reached becomes current. Returns the item at the end, null when none. The
// walk stops where drawing stops nesting, so a menu that embeds itself ends it.
SMenuItem* FollowTrack(int track) {
  CMenu* menu = TopMenu();
  SetCurrentMenu(menu);
  if (!menu) return nullptr;
  SMenuItem* item = TrackItem(menu, track);
  // Each round attaches the sub-menu of the item found and then reads the same track inside it.
  // When a sub-menu has no item on that track, the walk ends with a null item, yet that sub-menu
  // still becomes the current menu below.
  for (int depth = 0; item && item->m_Type == ITEM_SUB_MENU && depth < MAX_SUBMENU_DEPTH; ++depth) {
    AttachSubmenu(item, 0, menu);
    CMenu* submenu = item->m_Submenu;
    // A sub-menu item whose menu was not found acts as an ordinary item.
    if (!submenu || submenu == menu) break;
    menu = submenu;
    item = TrackItem(menu, track);
  }
  SetCurrentMenu(menu);
  return item;
}

const char* ItemName(const SMenuItem* item) { return item ? item->m_Graphics.m_Name : ""; }
// One-based for the warnings, so the first item reads as 1; 0 means that there is no current menu.
int SelectedNumber() { return g_MenuSys.m_CurrentMenu ? g_MenuSys.m_CurrentMenu->m_SelectedIndex + 1 : 0; }

// The value's text ("%g" for a number) copied aside: the shared number buffer
// and the rotating buffers are overwritten by the next reads.
const char* ValueText(CCfg* cfg, char* buffer, int size) {
  Strncpy(buffer, cfg ? cfg->GetString(PARAM_ENTRY, 0) : "", size, 0);
  return buffer;
}

// The run-time variable whose own entry is entry, else null.
SMenuVariable* VariableOfEntry(const CKelIni::SEntry* entry) {
  // The match is by address: a variable holds its entry as a member, so an entry that lives in an
  // ini section is not found here and gives null.
  for (int i = 0; i < MAX_RT_VARIABLES; ++i)
    if (&g_RtVariables[i].m_Entry == entry) return &g_RtVariables[i];
  return nullptr;
}

// A menu variable's value takes text (cut to its buffer) and mirrors it into
// the current menu's $1..$4.
void SetVariableValue(CKelIni::SEntry* entry, const char* text) {
  SMenuVariable* variable = VariableOfEntry(entry);
  if (!variable) return;
  Strncpy(variable->m_Text, text, MAX_VARIABLE_TEXT, 1);
  // The entry points at the variable's own buffer rather than at the text passed in, which may be
  // a rotating buffer or a local array of the caller.
  entry->m_Value = variable->m_Text;
  SetMenuVariable(entry, variable->m_Text, 0.0f);
}

// The position a stepping command moves to: from position by step, wrapped
// with cycle, else clamped (refused when that stays where it was).
int StepPosition(int position, int step, int count, int cycle, int& sound) {
  // The sum is made in 64 bits so that a large step cannot overflow. Count must be above 0,
  // because the cycle case divides by it; NumberCfg and StringCfg refuse an empty list before they
  // call.
  const long long wanted = static_cast<long long>(position) + step;
  if (cycle) return WrapInt(static_cast<int>(wanted % count), count);
  // With 5 positions, position 3 and step 4 give 7, which is cut to 4 and accepted. The same step
  // from position 4 is cut to 4 again, so nothing moved and the refusal is requested.
  const int clamped = wanted < 0 ? 0 : wanted > count - 1 ? count - 1 : static_cast<int>(wanted);
  if (clamped == position) sound = -1;
  return clamped;
}

// The text codes of StringCfg: the item's name + "1_" + two digits.
void StringCode(char* code, int size, const SMenuItem* item, int number) {
  // Item "Detail" with number 3 gives "Detail1_03". Numbers start at 1 while positions in
  // StringCfg start at 0, hence the + 1 at its calls.
  std::snprintf(code, static_cast<size_t>(size), "%s1_%02d", ItemName(item), number);
}

// The video-mode value kinds step the current video mode through the
// display's list, which is ordered by width, height and refresh.
void StepVideoMode(const SMenuItem* item, int value) {
  const int kind = SaturatedInt(item->m_ValueKind);
  // ActivateItem calls this for every item it runs, so items of other value kinds have to leave
  // here untouched.
  if (kind != KIND_VIDEO_SIZE && kind != KIND_VIDEO_BITS && kind != KIND_VIDEO_HERTZ) return;
  if (!g_Display || !g_Display->m_Modes) return;
  const int count = g_Display->m_NumModes;
  const int current = g_MenuRun.m_CurrentVideoMode;
  // The current mode may be an index outside the list, for instance -1; it is not used to read the
  // array then, and the step does nothing.
  if (current < 0 || current >= count) return;
  const DisplayMode* modes = g_Display->m_Modes;
  const DisplayMode& from = modes[current];
  int chosen = current;
  // The colour depth has only two choices, so value plays no part: 32 goes to 16 and anything else
  // goes to 32. If the display has no such mode at this size and refresh, the current mode stays.
  if (kind == KIND_VIDEO_BITS) {
    const int found = g_Display->FindMode(from.m_Width, from.m_Height, from.m_Bits == 32 ? 16 : 32, from.m_Refresh, 0);
    if (found >= 0 && found < count) chosen = found;
  } else {
    int index = current;
    // Any step length comes back or gives up within two rounds of the list.
    for (int steps = 0; steps < 2 * count + 2; ++steps) {
      // A step past either end lands on the opposite end and not a remainder further: in a list of
      // 10, index 8 with value 5 gives 13 and so 0. A value of 0 stays on the current mode and
      // leaves at once.
      index += value;
      if (index >= count) index = 0;
      if (index < 0) index = count - 1;
      if (index == current) break;
      const DisplayMode& mode = modes[index];
      const bool sameSize = mode.m_Width == from.m_Width && mode.m_Height == from.m_Height;
      // A size step looks for another width or height at the same depth, and so passes over modes
      // that differ only in refresh. A refresh step accepts only modes of the same size and depth.
      if (kind == KIND_VIDEO_SIZE ? mode.m_Bits == from.m_Bits && !sameSize : sameSize && mode.m_Bits == from.m_Bits) {
        chosen = index;
        break;
      }
    }
  }
  if (chosen == current) return;
  g_MenuRun.m_CurrentVideoMode = chosen;
  // The ini is written only when another mode was chosen; a search that found nothing has already
  // returned.
  if (g_MainIni) g_MainIni->SetNumber("VideoMode", "CurrentMode", chosen);
}

// Whether a !Apply value differs from its snapshot now.
bool SnapshotDiffers() {
  for (int i = 0; i < g_MenuRun.m_NumApply && i < MAX_APPLY_RECORDS; ++i) {
    const SApplyRecord& record = g_MenuRun.m_Apply[i];
    const CKelIni::SEntry* entry = record.m_Entry;
    if (!entry) continue;
    // A value saved as text may be held as a number by now. It is then written out with "%g" so
    // that both sides can be compared as text; the comparison ignores case.
    if (record.m_SavedText) {
      char number[NUMBER_BUFFER_SIZE];
      const char* text = entry->m_Value;
      if (!text) {
        std::snprintf(number, sizeof number, "%g", entry->m_Number);
        text = number;
      }
      // The copy holds at most its buffer less one: compared as far as it goes.
      if (StrNICmp(text, record.m_Copy, MAX_APPLY_TEXT - 1) != 0) return true;
    } else if (entry->GetDouble() != record.m_Number) {
      return true;
    }
  }
  return false;
}

// A reference parameter's entry when it has a section, else null.
CKelIni::SEntry* ReferencedEntry(CCfg* cfg, int n) {
  CParam* param = cfg ? cfg->GetParam(n) : nullptr;
  if (!param || (param->m_Type & PARAM_TYPE_MASK) != PARAM_REFERENCE || !param->m_Value.m_Cfg) return nullptr;
  // ActivateItem resolves only the action's own value, not the references among its parameters, so
  // the reference is resolved here before its entry is read.
  param->m_Value.m_Cfg->ResolveEntry();
  CKelIni::SEntry* entry = param->m_Value.m_Cfg->m_Entry;
  // An entry without a section, such as that of a menu variable, is turned down too, since the
  // callers write numbered keys beside the entry and need a section for them.
  return entry && entry != &g_DummyEntry && entry->m_Section ? entry : nullptr;
}

// The state one command works with: the record, its value and the place for
// the warnings.
struct SCommand {
  SMenuItem* m_Item;
  SMenuAction* m_Action;
  CCfg* m_Cfg;

  // The readers below also answer for a record without a value: no parameters, 0, an empty text or
  // the dummy entry, and the setters then do nothing. Only PooledText gives null, so its callers
  // have to test it.
  int NumParams() const { return m_Cfg ? m_Cfg->m_NumParams : 0; }
  float Number(int n) const { return m_Cfg ? m_Cfg->GetNumber(n) : 0.0f; }
  int Integer(int n) const {
    CParam* param = m_Cfg ? m_Cfg->GetParam(n) : nullptr;
    return param ? param->GetInt() : 0;
  }
  // Parameter n's text, valid until the next few reads.
  const char* Text(int n) const { return m_Cfg ? m_Cfg->GetString(n, 0) : ""; }
  const char* PooledText(int n) const { return m_Cfg ? m_Cfg->GetString(n, 1) : nullptr; }
  CKelIni::SEntry* Entry() const { return m_Cfg ? m_Cfg->m_Entry : &g_DummyEntry; }
  float Value() const { return m_Cfg ? m_Cfg->GetNumber(PARAM_ENTRY) : 0.0f; }
  void SetValue(float number) const {
    if (m_Cfg) m_Cfg->SetNumber(number, PARAM_ENTRY);
  }
  void SetValueText(const char* text) const {
    if (m_Cfg && text) m_Cfg->SetString(text, PARAM_ENTRY, 1);
  }
};

void OpenNamedMenu(const SCommand& c, int& result, int& sound) {
  char name[MAX_MENU_NAME];
  // The name is copied because Text returns a buffer that later reads reuse, and both the search
  // and the warning need it.
  Strncpy(name, c.Text(0), sizeof name, 0);
  CMenu* menu = FindMenu(name);
  if (!menu) {
    std::printf("Warning: Menu '%s' in Item '%s/%d/%s' doesn't exist\n", name, CurrentMenuName(), SelectedNumber(),
                ItemName(c.m_Item));
    return;
  }
  sound = 0;
  // All four variables are cleared first, so that numbers from an earlier opening do not remain
  // where this command gives fewer. Parameter 0 is the menu's name; parameters 1 to 4 become $1 to
  // $4.
  for (int i = 0; i < 4; ++i) menu->m_RuntimeVariables[i] = 0.0f;
  for (int i = 1; i <= 4 && i < c.NumParams(); ++i) menu->m_RuntimeVariables[i - 1] = c.Number(i);
  // A menu that is already on top is entered again in place instead of being put on the stack a
  // second time; result then keeps its value.
  if (menu == TopMenu()) EnterMenu(menu, 0);
  else result = OpenMenu(menu, OPEN_SOUND | OPEN_SNAPSHOT | OPEN_EXIT_PREVIOUS);
}

// OnActionIf and OnActionIfNot: skips the following records while the test holds.
void RunGate(const SCommand& c, int& index) {
  bool holds;
  int skip;
  // With two parameters they are the wanted value and the skip; with three they are the low bound,
  // the high bound and the skip. The test holds when the value does not fit: with bounds 1 and 4,
  // a value of 5 skips and 4 does not.
  if (c.NumParams() < 3) {
    // Text is compared only when the parameter is a string and the entry holds text at present.
    // Otherwise both sides are compared as numbers.
    if (c.m_Cfg && c.m_Cfg->IsString(0) && c.Entry()->m_Value) {
      char value[CAT_BUFFER_SIZE];
      ValueText(c.m_Cfg, value, sizeof value);
      holds = StrICmp(value, c.Text(0)) != 0;
    } else {
      holds = c.Value() != c.Number(0);
    }
    skip = c.Integer(1);
  } else {
    const float value = c.Value();
    holds = value < c.Number(0) || value > c.Number(1);
    skip = c.Integer(2);
  }
  if (c.m_Action->m_Flags & ACTION_IF_NOT) holds = !holds;
  if (!holds || skip <= 0) return;
  const int count = c.m_Item->m_ActionCount;
  // The loop in ActivateItem adds one more: at index 3 a skip of 2 sets 5, the loop goes on with
  // 6, and records 4 and 5 are passed over. Comparing skip with count - index avoids the overflow
  // that index + skip could give for a huge skip.
  index = skip >= count - index ? count : index + skip;
}

void SetCfg(const SCommand& c) {
  CKelIni::SEntry* entry = c.Entry();
  // A command without a value also yields the dummy entry, so after this test m_Cfg can be used
  // without a null check.
  if (entry == &g_DummyEntry) return;
  // An entry with a section belongs to an ini and takes a number or a pooled text. One without a
  // section is tried as a menu variable, which takes text only.
  if (entry->m_Section) {
    if (!c.m_Cfg->IsString(0)) c.SetValue(c.Number(0));
    else if (const char* text = c.PooledText(0)) c.m_Cfg->SetString(text, PARAM_ENTRY, 0);
    return;
  }
  SetVariableValue(entry, c.Text(0));
}

void CatCfg(const SCommand& c) {
  CKelIni::SEntry* entry = c.Entry();
  if (entry == &g_DummyEntry) return;
  char text[CAT_BUFFER_SIZE];
  Strncpy(text, c.m_Cfg->GetString(PARAM_ENTRY, 0), sizeof text, 1);
  const size_t length = std::strlen(text);
  // The appended text gets just the room that is left: after a value of 200 characters that is 56
  // of the 256 bytes, and the rest is cut.
  Strncpy(text + length, c.Text(0), static_cast<int>(sizeof text - length), 1);
  if (entry->m_Section) {
    // The joined text lives on the stack, so the ini is given an interned copy. When none can be
    // made, the entry keeps its old value.
    if (const char* permanent = InternString(text)) c.m_Cfg->SetString(permanent, PARAM_ENTRY, 0);
    return;
  }
  SetVariableValue(entry, text);
}

void NumberCfg(const SCommand& c, int value, int& sound) {
  int count = c.Integer(0);
  // Parameter 0 states the count and the values follow it. A count larger than the values present
  // is cut down, so that no missing parameter is read.
  if (count > c.NumParams() - 1) count = c.NumParams() - 1;
  if (count <= 0) {
    sound = -1;
    return;
  }
  const float current = c.Value();
  int found = count + 1;  // a value not in the list stands past its end
  for (int i = 1; i <= count; ++i)
    if (c.Number(i) == current) {
      found = i;
      break;
    }
  // With values 10, 20, 30 and a current 20, found is 2 and a step of 1 moves position 1 to 2,
  // which writes 30. A current 15 stands at position 3; the same step is clamped to 2, so it also
  // writes 30 and is not refused.
  const int position = StepPosition(found - 1, value, count, c.m_Item->m_Flags & ITEM_CYCLE, sound);
  c.SetValue(c.Number(position + 1));
}

void StringCfg(const SCommand& c, int value, int& sound) {
  // The codes have two digits, so at most 99 texts can be reached.
  const int count = c.Integer(0) > 99 ? 99 : c.Integer(0);
  if (count <= 0) {
    sound = -1;
    return;
  }
  char current[CAT_BUFFER_SIZE];
  ValueText(c.m_Cfg, current, sizeof current);
  char code[MAX_LANG_CODE];
  // Unlike NumberCfg, a text that matches none of the list counts as the first one, so a step of 1
  // from it selects the second.
  int found = 0;
  for (int i = 0; i < count; ++i) {
    StringCode(code, sizeof code, c.m_Item, i + 1);
    const char* text = GetText(code, 0);
    if (text && StrICmp(text, current) == 0) {
      found = i;
      break;
    }
  }
  const int position = StepPosition(found, value, count, c.m_Item->m_Flags & ITEM_CYCLE, sound);
  // Parameter 1 receives the position counted from 0, while the value itself receives the text. A
  // count above 0 can only come from an existing value, so m_Cfg is not null here.
  c.m_Cfg->SetNumber(static_cast<float>(position), 1);
  StringCode(code, sizeof code, c.m_Item, position + 1);
  c.SetValueText(GetText(code, 1));
}

void EditText(const SCommand& c, int& result, int& sound) {
  char menu[MAX_MENU_NAME];
  Strncpy(menu, c.NumParams() >= 2 ? c.Text(1) : "", sizeof menu, 0);
  if (!menu[0]) Strncpy(menu, "TextCfg", sizeof menu, 0);
  // Cleared before the edit so that a key left from earlier is not taken for the one that ended
  // it; the test after the edit then decides the refusal.
  g_LastMenuKey = 0;
  // The call stands on the left of && so that it runs even when an earlier record has already set
  // result to 0. RunFunction and the commands that go back use the same order.
  result = EditValueText(c.m_Action, menu) && result;
  if (g_LastMenuKey == 1) sound = -1;
}

void CycleFile(const SCommand& c, const char* pattern, const char* first, int value) {
  char current[CAT_BUFFER_SIZE];
  ValueText(c.m_Cfg, current, sizeof current);
  const char* next = CycleFileName(pattern, current, value, first);
  if (next) c.SetValueText(next);
}

void MulAddMul(const SCommand& c) {
  const double factor = c.NumParams() < 3 ? 1.0 : static_cast<double>(c.Number(2));
  // The value times the first parameter plus the second times the third, which counts as 1 when
  // absent. A value of 3 with 2 and 5 gives 11; with 2, 5 and 0.5 it gives 8.5.
  double result = static_cast<double>(c.Value()) * c.Number(0) + static_cast<double>(c.Number(1)) * factor;
  if (c.m_Action->m_Flags & ACTION_ABS_DELTA) result = SaturatedInt(result);  // !Integer
  c.SetValue(static_cast<float>(result));
}

// SelectNextVisible (first match) and Select (first match not hidden).
void SelectNamed(const SCommand& c, bool visibleOnly) {
  char name[MAX_ITEM_NAME + 1];
  Strncpy(name, c.Text(0), sizeof name, 0);
  CMenu* menu = g_MenuSys.m_CurrentMenu;
  for (int i = 0; menu && menu->m_Items && i < menu->m_NumItems; ++i) {
    SMenuItem* item = &menu->m_Items[i];
    if (StrICmp(item->m_Graphics.m_Name, name) != 0) continue;
    // The conditions are evaluated before the invisible flag is tested, so that the test sees the
    // item's present state and not that of an earlier evaluation.
    EvaluateItemConditions(item);
    if (visibleOnly && (item->m_Flags & ITEM_INVISIBLE)) continue;
    menu->m_SelectedItem = item;
    menu->m_SelectedIndex = i;
    // The new selection menu takes over the first parent of the old one. This has to come before
    // m_SelectionMenu is overwritten on the next line.
    menu->m_Parents[0] = g_MenuRun.m_SelectionMenu ? g_MenuRun.m_SelectionMenu->m_Parents[0] : nullptr;
    g_MenuRun.m_SelectionMenu = menu;
    g_MenuRun.m_SelectedItem = item;
    // SelectNextVisible accepts even an invisible match above, and leaves the final choice to
    // MoveSelection with a step of 0.
    if (!visibleOnly) MoveSelection(0);
    return;
  }
  std::printf("Warning: can't find item '%s' from Item '%s/%d/%s'\n", name, CurrentMenuName(), SelectedNumber(),
              ItemName(c.m_Item));
}

void MenuRestore() {
  CMenu* saved = g_MenuRun.m_SavedStack;
  if (!saved) return;
  // Cleared before anything is opened, so a second restore without a new save does nothing.
  g_MenuRun.m_SavedStack = nullptr;
  CMenu* former = TopMenu();
  if (former) {
    // What was opened meanwhile goes back on top of the saved stack.
    g_MenuSys.m_OpenMenus = saved;
    OpenMenu(former, OPEN_SOUND | OPEN_SNAPSHOT | OPEN_EXIT_PREVIOUS);
  } else {
    // Nothing open: the saved stack is opened afresh. Its top was left when it
    // was saved, so it is entered now, not left a second time.
    OpenMenu(saved, OPEN_SOUND | OPEN_SNAPSHOT | OPEN_RESTORE);
  }
  CMenu* bottom = TopMenu();
  // Walks down to the lowest open menu, whose flag alone decides InGame. The depth limit ends the
  // walk even if the chain of menus should loop.
  for (int depth = 0; bottom && MenuBelow(bottom) && depth <= MaxMenuChain(); ++depth) bottom = MenuBelow(bottom);
  if (g_MainIni) g_MainIni->SetNumber("Menu", "InGame", bottom && (bottom->m_Flags & MENU_OVER_GAME) ? 1.0 : 0.0);
}

void RunFunction(const SCommand& c, int& result) {
  char name[MAX_ITEM_NAME + 1];
  Strncpy(name, c.Text(0), sizeof name, 0);
  SMenuItem* target = FindItemByName(name);
  if (!target) {
    std::printf("Warning: Function item '%s' not found in Item '%s/%d/%s'\n", name, CurrentMenuName(), SelectedNumber(),
                ItemName(c.m_Item));
    return;
  }
  if (s_FunctionDepth >= MAX_FUNCTION_DEPTH) {
    std::printf("Warning: Function item '%s' calls itself too deep in Item '%s/%d/%s'\n", name, CurrentMenuName(),
                SelectedNumber(), ItemName(c.m_Item));
    return;
  }
  CMenu* menu = g_MenuSys.m_CurrentMenu;
  float saved[4] = {};
  // Parameter 0 is the function item's name, so only a second parameter brings values for $1 to
  // $4. Variables beyond those given keep the caller's numbers during the call.
  const bool setsVariables = menu && c.NumParams() >= 2;
  if (setsVariables) {
    std::memcpy(saved, menu->m_RuntimeVariables, sizeof saved);
    for (int i = 1; i <= 4 && i < c.NumParams(); ++i) menu->m_RuntimeVariables[i - 1] = c.Number(i);
    SetCurrentMenu(menu);
  }
  ++s_FunctionDepth;
  // With ACTIVATE_KEEP_MENU the function's records work on the caller's menu and not on the one
  // that holds the function item. The filter is also not 0, so the nested run starts without a
  // move sound, though a refusal in it can still be heard.
  result = ActivateItem(target, -1, 0, ACTIVATE_KEEP_MENU) && result;
  --s_FunctionDepth;
  if (setsVariables) {
    // The caller's variables are put back once the function has ended, so the records after this
    // one read the same $1 to $4 as before the call.
    std::memcpy(menu->m_RuntimeVariables, saved, sizeof saved);
    SetCurrentMenu(menu);
  }
}

void ResetTime() {
  const double elapsed = g_EngineClock;
  g_EngineClock = 0.0;
  // The clock restarts from the present moment. Without a performance counter the base is the
  // frame time, held at 0 or above because converting a negative double to an unsigned integer is
  // undefined.
  g_EngineClockBase =
      g_CounterFrequency ? g_FrameCounter : static_cast<ULONGLONG>(g_FrameTime < 0.0 ? 0.0 : g_FrameTime);
  // The opening time moves back by as much as the clock, so the menu's age stays the same: opened
  // at 10000 ms with the clock at 12 s, it becomes -2000 at clock 0, still 2000 ms ago.
  g_MenuOpenTime -= elapsed * 1000.0;
}

// Writes name into the entry's key numbered number, interned for the ini.
void NameEntry(CKelIni::SEntry* entry, int number, const char* name) {
  if (!entry || !name) return;
  if (const char* permanent = InternString(name)) WriteNumberedEntry(number, entry, permanent);
}

void ClearCfg(const SCommand& c) {
  if (!g_MainIni) return;
  CKelIni::SSection* section = g_MainIni->FindSection(c.Text(0));
  char key[MAX_CLEAR_KEY + 3];  // room for the "00" appended
  Strncpy(key, c.Text(1), MAX_CLEAR_KEY + 1, 1);
  // Two digits allow 100 keys, 00 to 99. A count of 0 or less writes nothing, as the loop below
  // does not start.
  const int count = c.Integer(2) < MAX_CLEAR_KEYS ? c.Integer(2) : MAX_CLEAR_KEYS;
  const char* text = c.PooledText(3);
  const int chat = c.Integer(4);
  if (!section || !text) return;
  size_t length = std::strlen(key);
  // A key that already ends in "00" has those digits replaced; any other gets them appended, so
  // "Line" and "Line00" both write Line00, Line01 and so on. The length test keeps the comparison
  // from starting before the buffer.
  if (length < 2 || std::strcmp(key + length - 2, "00") != 0) {
    std::memcpy(key + length, "00", 3);
    length += 2;
  }
  char markerKey[MAX_CLEAR_KEY + 4];
  for (int i = 0; i < count; ++i) {
    key[length - 2] = static_cast<char>('0' + i / 10);
    key[length - 1] = static_cast<char>('0' + i % 10);
    // The same buffer is rewritten for every number, so the ini needs an interned copy of each
    // key.
    const char* permanentKey = InternString(key);
    if (!permanentKey) return;
    // With the chat parameter set, the first MAX_CHAT_LINES keys point into the chat records, two
    // bytes past their start, and a second key ending in "l" points at the start. Keys beyond
    // those lines get the plain text.
    if (chat && i < MAX_CHAT_LINES) {
      char* record = g_ChatRecords[i];
      Strncpy(record + 2, text, MAX_CHAT_TEXT, 0);
      std::snprintf(markerKey, sizeof markerKey, "%sl", key);
      const char* permanentMarker = InternString(markerKey);
      // The chat's own records: the entries follow them as they change.
      section->SetString(permanentKey, record + 2, g_MainIni);
      if (permanentMarker) section->SetString(permanentMarker, record, g_MainIni);
    } else {
      section->SetString(permanentKey, text, g_MainIni);
    }
  }
}

// With no network provider every network command refuses.
void NetworkRefusal(int& sound) {
  if (g_NetProviderCount <= 0) sound = -1;
}

void NetworkCommand(const SCommand& c, int code, int& sound) {
  switch (code) {
    case ACT_GET_NB_NETWORK_PROVIDER: {
      // A negative count means that the providers have not been looked up yet, so the first use
      // starts the network.
      if (g_NetProviderCount < 0) NetworkInit();
      const int count = g_NetProviderCount > 0 ? g_NetProviderCount : 0;
      c.SetValue(static_cast<float>(count));
      CKelIni::SEntry* names = ReferencedEntry(c.m_Cfg, 0);
      for (int i = 0; names && i < count; ++i) {
        char name[MAX_PROVIDER_NAME];
        const WCHAR* wide = NetworkProviderName(i);
        if (wide) NameEntry(names, i, StrncpyFromW(name, wide, sizeof name));
      }
      if (count == 0) sound = -1;
      break;
    }
    case ACT_HOST_SESSION:
      c.SetValue(static_cast<float>(HostSession(c.Text(1), c.Integer(0), c.Integer(2), c.Integer(3), c.Integer(4))));
      ResetGameTimer();
      break;
    case ACT_CLOSE_SESSION: CloseSession(); break;
    case ACT_GET_SESSION_STATUS: c.SetValue(static_cast<float>(GetSessionStatus())); break;
    case ACT_GET_NB_HOSTED_GAME: {
      char host[CAT_BUFFER_SIZE];
      Strncpy(host, c.Text(1), sizeof host, 0);
      const int count = EnumSessions(host, c.Integer(0), -1);
      c.SetValue(static_cast<float>(count));
      // The reference that receives the session names is parameter 2 when there are more than two
      // parameters, else parameter 0.
      CKelIni::SEntry* names = ReferencedEntry(c.m_Cfg, c.NumParams() > 2 ? 2 : 0);
      for (int i = 0; names && i < count; ++i) NameEntry(names, i, SessionName(i));
      if (count <= 0) sound = -1;
      ResetGameTimer();
      break;
    }
    case ACT_SET_NETWORK_PORT: {
      const float wanted = c.Number(0);
      // The range is tested on the float, and only a number inside it is read as an integer. So
      // 70000 becomes 65535 and -5 becomes -1; the cut port is still set, but the refusal is
      // requested.
      const int port = wanted < -1.0f ? -1 : wanted > MAX_PORT ? MAX_PORT : c.Integer(0);
      if (wanted < -1.0f || wanted > MAX_PORT) sound = -1;
      g_NetworkPort = port;
      CParam* param = c.m_Cfg ? c.m_Cfg->GetParam(0) : nullptr;
      // When the port came from a referenced value, the number really used is written back to it,
      // so the menu shows the cut port and not the one typed.
      if (param && (param->m_Type & PARAM_TYPE_MASK) == PARAM_REFERENCE && param->m_Value.m_Cfg)
        param->m_Value.m_Cfg->SetNumber(static_cast<float>(port), PARAM_ENTRY);
      break;
    }
    case ACT_JOIN_SESSION: JoinSession(c.Integer(0)); break;
    case ACT_GET_PINGS: SendPing(c.m_Action); break;
    case ACT_SET_NETWORK_LAG: SendStartGame(c.Integer(0)); break;
    case ACT_GET_HOST_INFO: GetHostInfo(c.m_Action); break;
    case ACT_GET_SERVER_LIST: {
      const int count = ResetServerList(c.m_Cfg ? c.m_Cfg->m_FirstParam : nullptr, c.Integer(0));
      if (g_MainIni) g_MainIni->SetNumber("NW_Intern", "NbServerAll", count);
      if (count == 0) sound = -1;
      break;
    }
    case ACT_PING_SERVER_LIST:
      RefreshServerSlots(c.Integer(1), c.Integer(0), c.m_Cfg ? c.m_Cfg->m_FirstParam : nullptr);
      break;
    case ACT_GET_SERVER_INFO: GetServerInfo(c.PooledText(1), c.Integer(0), c.Integer(2)); break;
    case ACT_CONNECTION_TEST: {
      char text[CAT_BUFFER_SIZE];
      Strncpy(text, c.Text(1), sizeof text, 0);
      c.SetValue(static_cast<float>(ConnectionTest(text, c.Integer(0))));
      break;
    }
    case ACT_SET_MAX_CHAT_LINE: g_MaxChatLines = MinInt(c.Integer(0), MAX_CHAT_LINES); break;
    case ACT_ADD_CHAT_MESSAGE:
      if (g_MaxChatLines >= 1) AddChatLine(nullptr, 0, 1);
      break;
    // An unknown code returns before the provider test below, so it cannot cause a refusal. The
    // commands handled above do their work first and pass that test afterwards.
    default: return;
  }
  NetworkRefusal(sound);
}

}  // namespace

int ActionParamCount(const SMenuAction* action) { return action && action->m_Value ? action->m_Value->m_NumParams : 0; }

int ActionParamInteger(const SMenuAction* action, int n) {
  CParam* param = action && action->m_Value ? action->m_Value->GetParam(n) : nullptr;
  return param ? param->GetInt() : 0;
}

const char* ActionParamText(const SMenuAction* action, int n) {
  // Callers get an empty text and not null for a missing action, value or parameter.
  if (!action || !action->m_Value || n < 0 || n >= action->m_Value->m_NumParams) return "";
  const char* text = action->m_Value->GetString(n, 1);
  return text ? text : "";
}

int ActionParamIsReference(const SMenuAction* action, int n) {
  CParam* param = action && action->m_Value ? action->m_Value->GetParam(n) : nullptr;
  return param && (param->m_Type & PARAM_TYPE_MASK) == PARAM_REFERENCE && param->m_Value.m_Cfg;
}

void SetReferencedNumber(CParam* param, float value) {
  if (!param || (param->m_Type & PARAM_TYPE_MASK) != PARAM_REFERENCE || !param->m_Value.m_Cfg) return;
  // The reference is resolved before it is written, as a parameter's reference may not have been
  // resolved along with its action.
  param->m_Value.m_Cfg->ResolveEntry();
  param->m_Value.m_Cfg->SetNumber(value, PARAM_ENTRY);
}

void SetActionNumber(const SMenuAction* action, int n, float value) {
  if (!action || !action->m_Value) return;
  // PARAM_ENTRY addresses the action's own value. Any other n has to be a reference, and a plain
  // constant parameter is left as it is.
  if (n == PARAM_ENTRY) action->m_Value->SetNumber(value, PARAM_ENTRY);
  else SetReferencedNumber(action->m_Value->GetParam(n), value);
}

CMenu* MenuOfItem(const SMenuItem* item) {
  for (int i = 0; item && g_MenuSys.m_Menus && i < g_MenuSys.m_NumMenus; ++i) {
    CMenu* menu = &g_MenuSys.m_Menus[i];
    // The owner is found by address: the item lies inside the menu's item array. An item outside
    // all of them, such as the global apply item, falls back to the top menu.
    if (menu->m_Items && item >= menu->m_Items && item < menu->m_Items + menu->m_NumItems) return menu;
  }
  return TopMenu();
}

void StartGameFromMenus(const char* text) {
  char start[MAX_START_TEXT];
  // Copied first, because the text usually sits in a rotating buffer that the saving and the
  // sounds below may reuse before StartGame reads it.
  Strncpy(start, text, sizeof start, 0);
  if (g_MainIni) g_MainIni->Save();
  // The top menu is looked up while it is still open, since its silent flag decides the sound; the
  // menus are closed only after the game was started.
  CMenu* top = TopMenu();
  if (!top || !(top->m_Flags & MENU_SILENT)) PlayMenuSound(MENU_SOUND_OPEN);
  // The system cursor leaves the game's area: just below the window's top edge.
  if (g_MainWindow && g_Windowed) {
    RECT rect;
    if (GetWindowRect(g_MainWindow, &rect)) SetCursorPos((rect.left + rect.right) / 2, rect.top + 5);
  }
  if (g_MaxChatLines >= 1) AddChatLine("***", -1, 0);
  if (g_GameSys) g_GameSys->StartGame(start);
  CloseAllMenus();
  g_GamePaused = 0;
}

int ActivateItem(SMenuItem* item, int track, int value, int filter) {
  int result = 1;
  int pending = 0;
  // Only an unfiltered activation starts with a sound request of 1. Commands may replace it with 0
  // or -1.
  int sound = filter == 0 ? 1 : 0;
  if (!item) {
    if (track == -1) return 1;
    item = FollowTrack(track);
    if (!item) {
      // With no item under the mouse, the activation only marks a mouse movement and runs a frame.
      if (track == 2 && TopMenu()) {
        g_MenuRun.m_MouseMoved = 1;
        if (g_GameSys) g_GameSys->Frame(1);
      }
      return 1;
    }
  } else if (track != -1) {
    // Called for its effects and not its result: it attaches the sub-menus on the way and sets the
    // current menu, while the item passed in stays the one to run.
    FollowTrack(track);
    if (track == 0) {
      // The selectable flag depends on the conditions, so they are evaluated first. An item that
      // cannot be selected now plays the refusal and runs no record.
      EvaluateItemConditions(item);
      if (!(item->m_Flags & ITEM_SELECTABLE)) {
        PlayMenuSound(MENU_SOUND_REFUSED);
        return 1;
      }
    }
  }
  if (!(filter & ACTIVATE_KEEP_MENU)) SetCurrentMenu(MenuOfItem(item));

  StepVideoMode(item, value);

  // The keep-menu bit is not a record flag. Left in the mask, it would make an otherwise
  // unfiltered call skip records.
  const int mask = filter & ~ACTIVATE_KEEP_MENU;
  CMenu* remembered = g_MenuSys.m_CurrentMenu;
  for (int index = 0; item->m_Actions && index >= 0 && index < item->m_ActionCount; ++index) {
    const int flags = item->m_Actions[index].m_Flags;
    if (mask != 0 && !(flags & mask)) continue;
    // The on-render bit has to agree on both sides: such records run only in a render pass, and a
    // render pass runs no others, even if they share another bit of the mask.
    if ((flags ^ mask) & ACTION_ON_RENDER) continue;
    if (CCfg* cfg = item->m_Actions[index].m_Value) cfg->ResolveEntry();
    // The forced step also stays in value for the records that follow, until one of them forces
    // the other direction.
    if (flags & ACTION_POSITIVE) value = 1;
    if (flags & ACTION_NEGATIVE) value = -1;
    if (g_MenuManager) g_MenuManager->ExecuteAction(item, index, value, result, sound);
    if (flags & ACTION_APPLY) pending = 1;
    // A command may leave another menu current, for instance by opening one. The next record has
    // to work on the same menu as this one did.
    if (g_MenuSys.m_CurrentMenu != remembered) SetCurrentMenu(remembered);
    // StopAction sets -1. Without this break the loop's increment would make it 0 and run the item
    // again from its first record.
    if (index == -1) break;
  }

  if (pending) {
    // With records waiting in the apply item, the change is pending whatever the values are.
    // Otherwise the snapshot decides, so setting a value back to what it was clears the pending
    // state.
    if (g_ApplyItem.m_ActionCount > 0) {
      SetApplyPending(true);
    } else {
      SetApplyPending(false);
      if (SnapshotDiffers()) SetApplyPending(true);
    }
  }

  // Read again here, since the commands may have opened or closed menus and the flag of the menu
  // now on top counts.
  CMenu* top = TopMenu();
  if (!(mask & ACTION_ON_ENTER) && !(top && (top->m_Flags & MENU_SILENT))) {
    // The refusal is heard for filtered runs too, the move sound only for unfiltered ones. Runs on
    // entering a menu and silent menus play neither.
    if (sound == -1) PlayMenuSound(MENU_SOUND_REFUSED);
    else if (sound != 0 && mask == 0) PlayMenuSound(MENU_SOUND_MOVE);
  }
  return result;
}

void CMenuManagerSys::ExecuteAction(SMenuItem* item, int& index, int value, int& result, int& sound) {
  // The index belongs to the caller's loop and is passed by reference, so that a gate, StopAction
  // or BreakAction can move it.
  if (!item || !item->m_Actions || index < 0 || index >= item->m_ActionCount) return;
  SMenuAction* action = &item->m_Actions[index];
  const SCommand c = {item, action, action->m_Value};
  const int code = action->m_Code;
  switch (code) {
    case ACT_MENU: OpenNamedMenu(c, result, sound); break;
    case ACT_START_GAME:
      StartGameFromMenus(c.Text(0));
      sound = 0;
      result = 0;
      break;
    case ACT_RESTART_GAME:
      CloseAllMenus();
      if (g_MainIni) g_MainIni->Save();
      PlayMenuSound(MENU_SOUND_OPEN);
      sound = 0;
      if (g_GameSys) g_GameSys->RestartGame();
      g_GamePaused = 0;
      result = 0;
      break;
    case ACT_STOP_GAME:
      if (g_GameSys) g_GameSys->StopGame();
      break;
    case ACT_EXIT:
      std::printf("=== Exit from Menu Action ===\n");
      // Values changed but not applied are taken back before the program ends.
      RevertApplyValues();
      if (g_GameSys) g_GameSys->Exit(0, 0);
      // Without the framework (the tools) the program ends all the same.
      std::fflush(stdout);
      std::exit(0);
    case ACT_CONFIRM_BOX: break;
    case ACT_MENU_BACK:
      result = GoBack(1, 0) && result;
      sound = 0;
      break;
    case ACT_MENU_EXIT:
      // Each turn leaves one menu. The loop ends when none is left, when going back returns 0, or
      // when the top menu did not change, which would otherwise repeat for ever.
      while (result && TopMenu()) {
        CMenu* before = TopMenu();
        result = GoBack(1, 0) && result;
        if (TopMenu() == before) break;  // the last menu stayed: leaving it was refused
      }
      break;
    case ACT_PLAY_DEMO: {
      char name[CAT_BUFFER_SIZE];
      ValueText(c.m_Cfg, name, sizeof name);
      g_DemoMode = 2;
      // The name is cut so that the whole file name keeps its extension.
      const int room = static_cast<int>(sizeof g_MenuRun.m_DemoFileName) - 1 - 10;
      // The 10 taken off room are the six characters of "Demos\" and the four of ".dmo"; the 1 is
      // the end mark.
      std::snprintf(g_MenuRun.m_DemoFileName, sizeof g_MenuRun.m_DemoFileName, "Demos\\%.*s.dmo", room, name);
      StartGameFromMenus(c.Text(0));
      sound = 0;
      result = 0;
      break;
    }
    case ACT_APPLY:
      MoveSelection(-1);
      SetApplyPending(false);
      SnapshotApplyValues(TopMenu(), 1);
      g_ApplyItem.m_ActionCount = 0;
      ActivateItem(&g_ApplyItem, 0, 1, 0);
      break;
    case ACT_SAVE_CFG: SnapshotApplyValues(TopMenu(), 1); break;
    case ACT_RESTORE_CFG: RevertApplyValues(); break;
    case ACT_RESTART_SOUND: InitSound(); break;
    case ACT_UPDATE_FX_VOLUME: CallApplyFxVolume(); break;
    case ACT_UPDATE_MUSIC_VOLUME: SetMusicVolume(); break;
    case ACT_UPDATE_VIDEO:
      if (g_GameSys) g_GameSys->ApplyVideoSettings(1);
      // The mode is read back from the display, so the menus show the one really in use after the
      // change.
      if (g_Display) g_MenuRun.m_CurrentVideoMode = g_Display->m_CurrentMode;
      break;
    case ACT_UPDATE_RENDER_STATE:
      SetDefaultRenderStates();
      CreateStaticMeshBuffers();
      break;
    case ACT_UPDATE_CONTROLLERS:
      ReadBindings();
      PumpFrame(0, 1);
      MouseToDirection();
      break;
    case ACT_UPDATE_MOUSE: ReadMouseSettings(); break;
    case ACT_UPDATE_PROFILE: SwitchProfile(0); break;
    case ACT_FIND_BEST_MODE: FindBestMode(); break;
    case ACT_RESTART:
    case ACT_PREVIEW_DEMO:
    case ACT_GIVE_UP:
    case ACT_UPDATE_LAST_HISCORE:
    case ACT_BREAK: break;
    case ACT_GATE: RunGate(c, index); break;
    case ACT_SET_CFG: SetCfg(c); break;
    case ACT_CAT_CFG: CatCfg(c); break;
    // Only a value equal to the second parameter goes to the first; any other goes to the second.
    // With 0 and 1, a stray 7 therefore becomes 1.
    case ACT_TOGGLE_CFG: c.SetValue(c.Value() == c.Number(1) ? c.Number(0) : c.Number(1)); break;
    case ACT_SLIDE_CFG: SlideValue(index, item, value, sound); break;
    case ACT_NUMBER_CFG: NumberCfg(c, value, sound); break;
    case ACT_STRING_CFG: StringCfg(c, value, sound); break;
    case ACT_TEXT_CFG:
    case ACT_EDIT_CFG:
    case ACT_FILE_NAME_CFG: EditText(c, result, sound); break;
    case ACT_CYCLE_PROFILE: CycleFile(c, "Profiles\\*.ini", "Default", value); break;
    case ACT_CYCLE_DEMO: CycleFile(c, "Demos\\*.dmo", nullptr, value); break;
    case ACT_KEY_CFG: WaitKeyCfg(item, action, sound); break;
    case ACT_SET_KEY_CFG: {
      char name[MAX_TEXT_CODE + 1];
      Strncpy(name, c.Text(0), sizeof name, 0);
      AssignKey(name, c.Entry(), action->m_Flags & ACTION_UPDATE ? 128 : 0);
      break;
    }
    case ACT_JOY_CFG: WaitJoyCfg(item, action, sound); break;
    case ACT_SET_JOY_CFG: {
      char text[MAX_TEXT_CODE + 1];
      Strncpy(text, c.Text(0), sizeof text, 0);
      SetJoyCfg(action, text);
      break;
    }
    case ACT_MUL_ADD_MUL_CFG: MulAddMul(c); break;
    case ACT_SAVE_LAST_DEMO: SaveLastDemo(sound); break;
    case ACT_SELECT_NEXT: MoveSelection(1); break;
    case ACT_SELECT_NEXT_VISIBLE: SelectNamed(c, false); break;
    case ACT_SELECT: SelectNamed(c, true); break;
    case ACT_SAVE_INI:
      if (g_MainIni) g_MainIni->Save(nullptr);
      break;
    case ACT_RESTORE_INI:
      if (g_MainIni) RestoreIniValues(new CKelIni(g_MainIni->m_Name), g_MainIni, 0);
      break;
    case ACT_MENU_SAVE:
      // The stack is remembered before OpenMenu is called without a menu; MenuRestore later puts
      // it back from here.
      g_MenuRun.m_SavedStack = TopMenu();
      OpenMenu(nullptr, OPEN_SOUND | OPEN_SNAPSHOT | OPEN_EXIT_PREVIOUS);
      break;
    case ACT_MENU_RESTORE: MenuRestore(); break;
    case ACT_SAVE_INI_SECTION:
    case ACT_LOAD_INI_SECTION: {
      char name[CAT_BUFFER_SIZE], section[CAT_BUFFER_SIZE];
      Strncpy(name, c.Text(0), sizeof name, 0);
      ValueText(c.m_Cfg, section, sizeof section);
      // Only 0, the missing section, is reported here. A refused name returns -1 and has been
      // reported by then.
      if (SaveLoadIniSection(name, section, code == ACT_LOAD_INI_SECTION, &sound) == 0)
        std::printf("Warning: can't find section in Load/SaveIniSection in Item '%s/%d/%s'\n", CurrentMenuName(),
                    SelectedNumber(), ItemName(item));
      break;
    }
    case ACT_GET_INI_INFO: GetIniInfo(item, action); break;
    case ACT_EMIT_VIDEO_MODE: {
      char section[CAT_BUFFER_SIZE];
      Strncpy(section, c.Text(0), sizeof section, 0);
      EmitVideoMode(section);
      break;
    }
    case ACT_EMIT_VIDEO_DEVICE: EmitVideoDevice(action); break;
    case ACT_RESET_HELP_TEXT:
      if (g_MenuRun.m_HelpBoxItem) g_MenuRun.m_HelpBoxItem->m_Graphics.m_Text = nullptr;
      break;
    case ACT_RESET_SUB_MENUS: ResetSubMenus(TopMenu()); break;
    case ACT_FUNCTION: RunFunction(c, result); break;
    case ACT_DO_NOT_SAVE_SECTION:
      if (const char* name = c.PooledText(0))
        if (g_MainIni) g_MainIni->SetSectionNoSave(name, 1, 1);
      break;
    case ACT_RESET_TIME: ResetTime(); break;
    case ACT_SYS_OPEN: SysOpen(item, action, sound); break;
    case ACT_DELETE_PROFILE: {
      char name[CAT_BUFFER_SIZE];
      Strncpy(name, c.Text(0), sizeof name, 0);
      DeleteProfile(name, sound);
      break;
    }
    case ACT_RENDER:
      // No frame is started from inside another one, which could happen when the command runs
      // while the menus are being drawn.
      if (!g_InFrame && g_EngineState == 1 && g_GameSys) g_GameSys->Frame(0);
      break;
    case ACT_CHECK_NEW_BUILD: c.SetValue(static_cast<float>(CheckNewBuild(c.Integer(1)))); break;
    case ACT_STOP_ACTION: index = -1; break;
    case ACT_CLEAR_CFG: ClearCfg(c); break;
    case ACT_PAUSE: g_GamePaused = 1; break;
    case ACT_SET_COLOR:
      item->m_Graphics.m_Metrics.m_TextColor = static_cast<D3DCOLOR>(c.Integer(0));
      if (c.NumParams() >= 2) item->m_Graphics.m_Metrics.m_Background = static_cast<D3DCOLOR>(c.Integer(1));
      break;
    case ACT_GET_STRING_LANG: {
      char code[MAX_LANG_CODE];
      // The parameter counts from 0 and the codes from 1: item "Mode" with 0 gives "Mode01",
      // without the "1_" that StringCfg uses. The sum is 64 bits wide, so the largest int does not
      // overflow.
      std::snprintf(code, sizeof code, "%s%02lld", ItemName(item), static_cast<long long>(c.Integer(0)) + 1);
      c.SetValueText(GetText(code, 1));
      break;
    }
    // Setting the count ends the caller's loop by its own condition, with the records already run
    // keeping their effect.
    case ACT_BREAK_ACTION: index = item->m_ActionCount; break;
    default: NetworkCommand(c, code, sound); break;
  }
}
