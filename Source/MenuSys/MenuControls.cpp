// A binding swap keeps every input owned by one action: the action that held
// the input takes the assigned action's old one. The waits of KeyCfg and JoyCfg
// pump whole frames (devices, the game's update and the nested menu update
// that records the key), so they end on Escape, on the input, or as Escape when
// the pump took the quit or a device failed; nothing waits on input that can
// no longer come.
#include "MenuControls.h"

#include <direct.h>
#include <io.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <crtstring.h>

#include "Controls.h"
#include "Dispx8.h"
#include "GameSys.h"
#include "KelFile.h"
#include "KelInput.h"
#include "KelMath.h"
#include "KelString.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "MenuAction.h"
#include "MenuItem.h"
#include "MenuProfiles.h"
#include "MenuRuntime.h"
#include "MenuStack.h"
#include "MenuStrings.h"
#include "MenuSys.h"
#include "MenuValues.h"
#include "Mot3dInit.h"

namespace {

const int MAX_ROW_NAME = 31;  // a binding row's section name
const int MAX_INI_PATH = 256;
const int KEY_ESCAPE = 1;  // the DirectInput code g_LastMenuKey holds for Escape
const char* const k_NoDirection = "None";

struct SRowName {
  char m_Text[MAX_ROW_NAME + 1] = {};
};

SRowName RowOf(const CKelIni::SEntry* entry) {
  SRowName row;
  if (entry && entry->m_Section && entry->m_Section->m_Name)
    Strncpy(row.m_Text, entry->m_Section->m_Name, sizeof row.m_Text, 0);
  return row;
}

// An entry's text, a number printed with "%g" into buffer.
const char* EntryText(const CKelIni::SEntry* entry, char* buffer, int size) {
  if (entry->m_Value) return entry->m_Value;
  std::snprintf(buffer, static_cast<size_t>(size), "%g", entry->m_Number);
  return buffer;
}

// The entry's text becomes text (the caller's pointer), mirrored into the
// current menu when it is one of $1..$4.
void SetEntryText(CKelIni::SEntry* entry, const char* text) {
  if (!entry || entry == &g_DummyEntry) return;
  entry->m_Value = text;
  if (!entry->m_Section) SetMenuVariable(entry, text, static_cast<float>(IniStrtod(text ? text : "")));
}

void SetEntryNumber(CKelIni::SEntry* entry, double number) {
  if (!entry || entry == &g_DummyEntry) return;
  entry->m_Value = nullptr;
  entry->m_Number = number;
  if (!entry->m_Section) SetMenuVariable(entry, nullptr, static_cast<float>(number));
}

// The bindings act at once unless an Apply is pending; edges seen before do not act again.
bool RereadBindings(int reread) {
  if (ApplyPending() || !reread) return false;
  ReadBindings();
  PumpFrame(0, 1);
  MouseToDirection();
  return true;
}

// The old value of an entry that shows a prompt while its command waits.
struct SSavedValue {
  const char* m_Text;
  double m_Number;
};

SSavedValue ShowPrompt(SMenuAction* action, const char* defaultPrompt) {
  CCfg* cfg = action->m_Value;
  const SSavedValue saved = {cfg->m_Entry->m_Value, cfg->m_Entry->m_Number};
  const char* prompt = cfg->m_NumParams > 0 ? cfg->GetString(0, 1) : defaultPrompt;
  if (const char* pooled = InternString(prompt)) SetEntryText(cfg->m_Entry, pooled);
  g_MenuSys.m_InputCaptured = 1;
  g_MenuRun.m_CursorHidden = 1;
  return saved;
}

void PutBack(SMenuAction* action, const SSavedValue& saved) {
  CKelIni::SEntry* entry = action->m_Value->m_Entry;
  if (saved.m_Text) SetEntryText(entry, saved.m_Text);
  else SetEntryNumber(entry, saved.m_Number);
}

void EndWait() {
  MouseToDirection();
  g_MenuRun.m_CursorHidden = 0;
  g_MenuSys.m_InputCaptured = 0;
  // The key that ended the wait does not act in the menu.
  g_MenuRun.m_RepeatInput = -1;
  g_MenuRun.m_RepeatTime = g_FrameTime;
}

// One frame of a wait: the key the nested menu update recorded, 0 for none;
// Escape when the pump took the quit or a device failed.
int PumpForKey() {
  g_LastMenuKey = 0;
  int pumped = PumpFrame(0, 1);
  while (pumped == 1 && g_AppActive == 0 && !g_QuitReceived) pumped = PumpFrame(0, 1);
  if (pumped != 1 || g_QuitReceived) return KEY_ESCAPE;
  return g_LastMenuKey;
}

void DrawWaitFrame() {
  if (g_GameSys) g_GameSys->Frame(1);
}

// The direction of a hat angle (hundredths of a degree); null for a diagonal,
// which names no one direction.
const char* HatDirection(LONG angle) {
  const LONG offset = angle % 9000;
  if (offset >= 4499 && offset <= 4501) return nullptr;
  if (angle >= 4502 && angle < 13499) return "Right";
  if (angle >= 13502 && angle < 22499) return "Down";
  if (angle < 22502) return "Up";
  if (angle < 31499) return "Left";
  return "Up";
}

struct SJoyInput {
  const char* m_Kind = nullptr;
  int m_Number = 0;
  const char* m_Direction = nullptr;
};

// The first input the joystick shows: buttons pressed this turn, then axes
// off centre, then hats pointing one way.
bool ReadJoyInput(const CJoystick* joystick, SJoyInput* input) {
  if (!joystick) return false;
  for (int b = 0; b < joystick->GetStateCount(); ++b) {
    if (joystick->GetStateByte(b) & INPUT_PRESSED) {
      *input = {"Button", b, nullptr};
      return true;
    }
  }
  for (int a = 0; a < joystick->GetAxisCount(); ++a) {
    const LONG value = joystick->GetAxis(a);
    if (value != 0) {
      *input = {value > 0 ? "AnalogAxePos" : "AnalogAxeNeg", a, nullptr};
      return true;
    }
  }
  for (int h = 0; h < joystick->GetPovCount(); ++h) {
    const LONG angle = joystick->GetPov(h);
    if (angle == -1) continue;
    if (const char* direction = HatDirection(angle)) {
      *input = {"Hat", h, direction};
      return true;
    }
  }
  return false;
}

// The slider's drag state holds the step + 1, so that step 0 is a drag too.
void FollowDrag(int& sound) {
  const int now = SaturatedInt(g_StepCounter + 1.0);
  if (g_MenuRun.m_DragStep != 0 && g_MenuRun.m_DragStep != now) sound = 0;
  else g_MenuRun.m_DragStep = now;
}

// Each missing folder of path; a failure other than one that exists is told.
void MakeFolders(const char* path) {
  char folder[MAX_INI_PATH];
  Strncpy(folder, path, sizeof folder, 0);
  const int length = static_cast<int>(std::strlen(folder));
  for (int i = 1; i <= length; ++i) {
    if (folder[i] != '\\' && folder[i] != '/' && folder[i] != 0) continue;
    const char kept = folder[i];
    folder[i] = 0;
    if (_mkdir(folder) != 0 && errno != EEXIST) std::printf("Warning: can't create the folder '%s'\n", folder);
    folder[i] = kept;
  }
}

}  // namespace

int AssignKey(const char* name, CKelIni::SEntry* entry, int reread) {
  if (!name || !entry || entry == &g_DummyEntry) return 0;
  SRowName row = RowOf(entry);
  const char* action = FindKeyAction(row.m_Text, name);
  bool ownRow = true;
  if (!action && row.m_Text[0]) {
    // The other keyboard row: [Keys1] and [Keys2] hold no key twice between them.
    char& last = row.m_Text[std::strlen(row.m_Text) - 1];
    last = last + 1 > '2' ? '1' : static_cast<char>(last + 1);
    action = FindKeyAction(row.m_Text, name);
    ownRow = false;
  }
  int result = 0;
  if (action && (!ownRow || !entry->m_Key || _stricmp(action, entry->m_Key) != 0)) {
    char number[32];
    const char* section = InternString(row.m_Text);
    const char* key = InternString(action);
    const char* present = InternString(EntryText(entry, number, sizeof number));
    if (section && key && present && g_MainIni) result = g_MainIni->SetString(section, key, present);
  }
  SetEntryText(entry, name);
  if (RereadBindings(reread)) return 0;
  return result;
}

const char* AssignJoystick(CKelIni::SEntry* entry, const char* kind, int number, const char* direction, int reread) {
  const char* given = direction ? direction : k_NoDirection;
  if (!entry || entry == &g_DummyEntry || !kind) return given;
  const SRowName row = RowOf(entry);
  char action[CONTROLS_TEXT_SIZE] = {};
  if (entry->m_Key) {
    Strncpy(action, entry->m_Key, sizeof action, 0);
    const int length = static_cast<int>(std::strlen(action));
    if (length > 3) action[length - 4] = 0;  // without "Type"
  }
  const char* section = InternString(row.m_Text);
  if (!section) return given;
  auto entryOf = [section](const char* actionName, const char* suffix) -> CKelIni::SEntry* {
    char key[CONTROLS_TEXT_SIZE + 8];
    std::snprintf(key, sizeof key, "%s%s", actionName, suffix);
    const char* pooled = InternString(key);
    return pooled ? GetOrCreateIniEntry(pooled, section, 0.0) : nullptr;
  };

  CKelIni::SEntry* otherType = nullptr;
  CKelIni::SEntry* otherNum = nullptr;
  CKelIni::SEntry* otherValue = nullptr;
  const char* other = FindJoyAction(row.m_Text, kind, number, direction);
  if (other && _stricmp(other, action) != 0) {
    char otherName[CONTROLS_TEXT_SIZE];
    Strncpy(otherName, other, sizeof otherName, 0);
    otherType = entryOf(otherName, "Type");
    otherNum = entryOf(otherName, "Num");
    otherValue = entryOf(otherName, "Value");
  }

  // A text the full string store refuses leaves that entry as it was.
  char buffer[32];
  if (otherType)
    if (const char* pooled = InternString(EntryText(entry, buffer, sizeof buffer))) SetEntryText(otherType, pooled);
  SetEntryText(entry, kind);

  if (CKelIni::SEntry* num = entryOf(action, "Num")) {
    if (otherNum) SetEntryNumber(otherNum, num->GetDouble());
    SetEntryNumber(num, number);
  }
  if (CKelIni::SEntry* value = entryOf(action, "Value")) {
    if (otherValue)
      if (const char* pooled = InternString(EntryText(value, buffer, sizeof buffer))) SetEntryText(otherValue, pooled);
    SetEntryText(value, given);
  }
  if (RereadBindings(reread)) return nullptr;
  return given;
}

void WaitKeyCfg(SMenuItem*, SMenuAction* action, int& sound) {
  if (!action || !action->m_Value) return;
  const SSavedValue saved = ShowPrompt(action, "PressKey");
  for (;;) {
    if (PumpForKey()) break;
    DrawWaitFrame();
  }
  // Escape has no key name: it refuses like any key without one.
  const char* name = GetLastKeyName();
  PutBack(action, saved);
  if (name) AssignKey(name, action->m_Value->m_Entry, 1);
  else sound = -1;
  EndWait();
}

void WaitJoyCfg(SMenuItem*, SMenuAction* action, int& sound) {
  (void)sound;
  if (!action || !action->m_Value) return;
  CKelIni::SEntry* entry = action->m_Value->m_Entry;
  const SRowName row = RowOf(entry);
  const int length = static_cast<int>(std::strlen(row.m_Text));
  int index = length > 0 ? row.m_Text[length - 1] - '1' : 0;
  index = index < 0 ? 0 : (index > MAX_JOYSTICK_INDEX ? MAX_JOYSTICK_INDEX : index);
  CJoystick* joystick = GetJoystickDevice(index);
  if (joystick) joystick->ClearEdges();

  const SSavedValue saved = ShowPrompt(action, "PressButton");
  // A nested run of the item while frames are pumped must not wait again.
  const int code = action->m_Code;
  action->m_Code = 0;
  SJoyInput input;
  bool taken = false;
  for (;;) {
    if (PumpForKey() == KEY_ESCAPE) break;
    if ((taken = ReadJoyInput(joystick, &input))) break;
    DrawWaitFrame();
  }
  action->m_Code = code;
  PutBack(action, saved);
  if (taken) AssignJoystick(entry, input.m_Kind, input.m_Number, input.m_Direction, 1);
  EndWait();
}

void SetJoyCfg(SMenuAction* action, const char* text) {
  if (!action || !action->m_Value || !text) return;
  const char* kind = "Button";
  const char* digits = nullptr;
  const char* direction = nullptr;
  if (std::strncmp(text, "Axe<", 4) == 0) {
    kind = "AnalogAxeNeg";
    digits = text + 4;
  } else if (std::strncmp(text, "Axe>", 4) == 0) {
    kind = "AnalogAxePos";
    digits = text + 4;
  } else if (std::strncmp(text, "Button", 6) == 0) {
    digits = text + 6;
  } else if (std::strncmp(text, "Hat", 3) == 0) {
    kind = "Hat";
    digits = text + 3;
  } else {
    digits = std::strlen(text) > 6 ? text + 6 : "";
  }
  char* end = nullptr;
  const long number = std::strtol(digits, &end, 0);
  if (std::strcmp(kind, "Hat") == 0) direction = InternString(end);
  const int clamped =
      number > 0x7fffffffL ? 0x7fffffff : (number < -0x7fffffffL ? -0x7fffffff : static_cast<int>(number));
  AssignJoystick(action->m_Value->m_Entry, kind, clamped, direction, (action->m_Flags & ACTION_UPDATE) ? 128 : 0);
}

void SlideValue(int index, SMenuItem* item, int value, int& sound) {
  if (!item || !item->m_Actions || index < 0 || index >= item->m_ActionCount) return;
  SMenuAction& action = item->m_Actions[index];
  CCfg* cfg = action.m_Value;
  if (!cfg) return;
  const double minimum = cfg->GetNumber(0);
  const double maximum = cfg->GetNumber(1);
  const double third = cfg->GetNumber(2);
  const double current = cfg->m_Entry->GetDouble();
  const double range = maximum - minimum;
  const bool onBar = g_MenuRun.m_ArrowSide != -1.0f && (item->m_Flags & ITEM_HAS_GRAPHICS);
  const bool cycle = (item->m_Flags & ITEM_CYCLE) != 0;
  const bool noMod = (action.m_Flags & ACTION_NO_MOD) != 0;
  double v = 0.0;
  if (action.m_Flags & ACTION_ABS_DELTA) {
    // Steps of p2 from the minimum; the top is the highest whole step.
    const double step = third;
    const double remainder = step == 0.0 || noMod ? 0.0 : std::fmod(range, step);
    const double top = range - remainder;
    if (onBar) {
      v = step * 0.5 + top * g_MenuRun.m_ArrowSide;
      if (step != 0.0) v -= std::fmod(v, step);
      FollowDrag(sound);
    } else {
      const double relative = current - minimum;
      if (value >= 1 && cycle && relative + value * step > top) {
        v = noMod && relative != top ? top : 0.0;
      } else {
        v = relative + value * step;
        if (v < 0.0 && cycle && step != 0.0 && std::fmod(v, step) != 0.0) v = 0.0;
      }
    }
    if (!cycle) v = v < 0.0 ? 0.0 : (v > top ? top : v);
    else if (v < 0.0) v = top;
    else if (v > top) v = 0.0;
  } else {
    // p2 steps over the range (one a unit without p2).
    double fraction;
    int delta = value;
    if (onBar) {
      fraction = g_MenuRun.m_ArrowSide;
      delta = 0;
      FollowDrag(sound);
    } else {
      fraction = range != 0.0 ? (current - minimum) / range : current - minimum;
    }
    const int steps = SaturatedInt(third != 0.0 ? third : range);
    long long k = static_cast<long long>(SaturatedInt(steps * fraction + 0.5)) + delta;
    if (cycle) {
      const long long span = static_cast<long long>(steps) + 1;
      k = span <= 0 ? 0 : ((k % span) + span) % span;
    } else {
      if (k > steps || k < 0) sound = -1;
      k = k > steps ? steps : k;
      k = k < 0 ? 0 : k;
    }
    v = range * static_cast<double>(k);
    if (steps != 0) v /= steps;
  }
  SetEntryNumber(cfg->m_Entry, minimum + v);
}

int SaveLoadIniSection(const char* name, const char* section, int load, int* sound) {
  if (!IsSafeName(name, load ? "LoadIniSection" : "SaveIniSection")) {
    if (sound) *sound = 0;  // the refusal has sounded
    return -1;
  }
  if (!g_MainIni || !section) return 0;
  MakeFolders(g_ProfileFolder);
  char path[MAX_INI_PATH];
  // Room kept for the extension.
  std::snprintf(path, sizeof path - 4, "%s\\%s", g_ProfileFolder, name);
  ReplaceExtension(path, ".ini");
  if (!load && _unlink(path) != 0 && errno != ENOENT) std::printf("Warning: can't remove '%s'\n", path);

  CKelIni* file = new CKelIni(path);
  CKelIni* from = load ? file : g_MainIni;
  const char* fromName = load ? "Section" : section;
  CKelIni::SSection* source = from->FindSection(fromName);
  if (!source) {
    std::printf("Warning: can't find section '%s' in '%s'\n", fromName, from->m_Name);
    delete file;
    return 0;
  }
  const char* target = load ? InternString(section) : "Section";
  if (!load) file->Reserve(1, source->m_NumEntries);
  char number[32];
  for (CKelIni::SEntry* e = source->m_FirstEntry; e && e->m_Section == source;
       e = static_cast<CKelIni::SEntry*>(e->next)) {
    if (!e->m_Key) continue;
    if (load) {
      const char* key = InternString(e->m_Key);
      const char* text = InternString(EntryText(e, number, sizeof number));
      if (target && key && text) g_MainIni->SetString(target, key, text);
    } else if (e->m_Value) {
      file->SetString(target, e->m_Key, e->m_Value);
    } else {
      file->SetNumber(target, e->m_Key, e->m_Number);
    }
  }
  if (!load) file->Save();
  delete file;
  return 1;
}

void EmitVideoMode(const char* section) {
  if (!g_MainIni || !section) return;
  const int mode = g_MainIni->GetInt("VideoMode", "CurrentMode", 0);
  const int count = g_Display ? g_Display->m_NumModes : 0;
  if (mode < 0 || mode >= count || !g_Display->m_Modes) {
    std::printf("Warning: video mode %d is not one of the %d modes; '%s' not written\n", mode, count, section);
    return;
  }
  const char* name = InternString(section);
  if (!name) return;
  const DisplayMode& m = g_Display->m_Modes[mode];
  g_MainIni->SetNumber(name, "Width", m.m_Width);
  g_MainIni->SetNumber(name, "Height", m.m_Height);
  g_MainIni->SetNumber(name, "Bits", m.m_Bits);
  g_MainIni->SetNumber(name, "Hertz", m.m_Refresh);
  // The display reads the refresh from RefreshRate.
  g_MainIni->SetNumber(name, "RefreshRate", m.m_Refresh);
}

void EmitVideoDevice(SMenuAction* action) {
  if (!action || !action->m_Value || !g_MainIni) return;
  CCfg* cfg = action->m_Value;
  const int adapter = SaturatedInt(cfg->m_Entry->GetDouble());
  const char* section = cfg->m_NumParams > 0 ? cfg->GetString(0, 1) : "";
  if (adapter < 0 || adapter >= g_AdapterCount) {
    std::printf("Warning: adapter %d is not one of the %d adapters; '%s' not written\n", adapter, g_AdapterCount,
                section);
    return;
  }
  if (const char* name = InternString(section)) g_MainIni->SetString(name, "Device", g_Adapters[adapter].m_Description);
}

int FindBestMode() {
  if (!g_Display) return -1;
  const int mode = g_Display->FindMode(MainInt("Display", "Width", 640), MainInt("Display", "Height", 480),
                                       MainInt("Display", "Bits", 16), MainInt("Display", "RefreshRate", 0), 32);
  // No mode at all leaves the present one: an index outside the list would be followed.
  if (mode < 0) return mode;
  g_MenuRun.m_CurrentVideoMode = mode;
  if (g_MainIni) g_MainIni->SetNumber("VideoMode", "CurrentMode", mode);
  return mode;
}
