// Bindings are read from the main ini as key names and joystick input
// descriptions. The key names follow a French board: the letter names sit on
// the codes of the keys that bear those letters there.
#include "Controls.h"

#include <crtstring.h>

#include <cstdio>
#include <cstring>

#include "GameSys.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "KelDevice.h"
#include "KelIni.h"
#include "KelInput.h"
#include "KelString.h"

// Null outside the span from InitControls to FreeControls. ReadKeyBindings then returns at once,
// and DefaultControllerInputs uses 255 in place of a row's code.
SKeyRow* g_KeyRows = nullptr;
SJoyRow* g_JoyRows = nullptr;
// This table owns the sets. g_PlayerControllers only borrows them, so two players may point at the
// same set.
ControllerSet* g_ControllerSets[NUM_CONTROLLER_SETS] = {};
ControllerSet** g_PlayerControllers = nullptr;
// Written by ReadMouseSettings and again by ReadFrameTiming in GameSys.cpp; both clamp Game/Mouse
// to 0.01 to 10, so a change of the range belongs in both.
float g_MouseSpeed = 1.0f;

namespace {

// The codes are DirectInput scan codes. The table walks stop at the null name, not at the code -1,
// so an entry without a name would hide the ones after it.
struct SKeyName {
  int m_Code;
  const char* m_Name;
};

// In table order; ended by {-1, null}. "Pad5" stands twice and 0x56 has two
// names: the first pair of a code gives its name.
const SKeyName KEY_NAMES[] = {
    {0x1E, "q"},         {0x30, "b"},         {0x2E, "c"},        {0x20, "d"},          {0x12, "e"},
    {0x21, "f"},         {0x22, "g"},         {0x23, "h"},        {0x17, "i"},          {0x24, "j"},
    {0x25, "k"},         {0x26, "l"},         {0x32, ","},        {0x31, "n"},          {0x18, "o"},
    {0x19, "p"},         {0x10, "a"},         {0x13, "r"},        {0x1F, "s"},          {0x14, "t"},
    {0x16, "u"},         {0x2F, "v"},         {0x11, "z"},        {0x2D, "x"},          {0x15, "y"},
    {0x2C, "w"},         {0x0B, "0"},         {0x02, "1"},        {0x03, "2"},          {0x04, "3"},
    {0x05, "4"},         {0x06, "5"},         {0x07, "6"},        {0x08, "7"},          {0x09, "8"},
    {0x0A, "9"},         {0x4E, "Pad+"},      {0x33, ";"},        {0x34, ":"},          {0x39, "Space"},
    {0x4A, "Pad-"},      {0x0C, "-"},         {0x0D, "="},        {0x1A, "["},          {0x1B, "]"},
    {0x27, "m"},         {0x28, "%%"},        {0x29, "Tild"},     {0x2B, "*"},          {0x35, "!"},
    {0x37, "Pad*"},      {0xD2, "Insert"},    {0xCF, "End"},      {0xD0, "Down"},       {0xD1, "PageDown"},
    {0xCB, "Left"},      {0x4C, "Pad5"},      {0xCD, "Right"},    {0xC7, "Home"},       {0xC8, "Up"},
    {0xC9, "PageUp"},    {0x9D, "RControl"},  {0x1D, "LControl"}, {0x2A, "LShift"},     {0x36, "RShift"},
    {0xD3, "Del"},       {0x52, "Pad0"},      {0x4F, "Pad1"},     {0x50, "Pad2"},       {0x51, "Pad3"},
    {0x4B, "Pad4"},      {0x4C, "Pad5"},      {0x4D, "Pad6"},     {0x47, "Pad7"},       {0x48, "Pad8"},
    {0x49, "Pad9"},      {0x53, "Pad."},      {0x9C, "PadEnter"}, {0xB5, "Pad/"},       {0x3A, "CapsLock"},
    {0x0F, "Tab"},       {0xDB, "LeftWin"},   {0xDC, "RightWin"}, {0x38, "LeftAlt"},    {0xB8, "RightAlt"},
    {0x56, "<"},         {0x1C, "Enter"},     {0xDD, "AppMenu"},  {0x0E, "BackSpace"},  {0x70, "Kana"},
    {0x79, "Convert"},   {0x7B, "NoConvert"}, {0x7D, "Yen"},      {0x90, "Circumflex"}, {0x91, "At"},
    {0x92, "Colon"},     {0x93, "Underline"}, {0x94, "Kanji"},    {0x95, "Stop"},       {0x96, "Ax"},
    {0x97, "Unlabeled"}, {0xB3, "PadComma"},  {0xB7, "SysRq"},    {0x56, "Downer"},     {-1, nullptr},
};

// The order of the entries is the order of EControllerInput: ReadKeyBindings stores codes by
// position and ControllerActionName indexes the table by input.
struct SKeyAction {
  const char* m_Action;
  const char* m_DefaultKey;
};

// The KeyInistring: the eight actions with the key used when the ini has none.
const SKeyAction KEY_ACTIONS[] = {
    {"Up", "Pad8"},        {"Down", "Pad5"},        {"Left", "Pad7"},       {"Right", "Pad9"},
    {"Button1", "LShift"}, {"Button2", "LControl"}, {"Button3", "LeftAlt"}, {"Menu", "Enter"},
};

// Keeps the same order as KEY_ACTIONS, because both fill the same eight inputs. The number is text
// here and ReadJoyBindings parses it.
struct SJoyAction {
  const char* m_Action;
  const char* m_DefaultType;
  const char* m_DefaultNum;
};

// The JoyInistring: the eight actions with their default type and number.
const SJoyAction JOY_ACTIONS[] = {
    {"Up", "AnalogAxeNeg", "1"},    {"Down", "AnalogAxePos", "1"}, {"Left", "AnalogAxeNeg", "0"},
    {"Right", "AnalogAxePos", "0"}, {"Button1", "Button", "0"},    {"Button2", "Button", "1"},
    {"Button3", "Button", "2"},     {"Menu", "Button", "3"},
};

// Device names double as the lookup keys for FindDevice. CGameSys::Update spells out the
// keyboard's name itself, so a rename has to reach it too.
const char* SYSTEM_KEYBOARD = "System Keyboard";
const char* SYSTEM_MOUSE = "System Mouse";

// An ini read that also works before there is an ini (the defaults then).
void ReadText(const char* section, const char* key, const char* defaultText, char* buffer) {
  // The buffer must hold CONTROLS_TEXT_SIZE bytes, as neither branch is told its real size.
  if (g_MainIni) {
    g_MainIni->GetString(section, key, defaultText, buffer, CONTROLS_TEXT_SIZE);
  } else {
    Strncpy(buffer, defaultText, CONTROLS_TEXT_SIZE);
  }
}

template <typename T>
T Clamp(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

// Case is ignored. The results go unchanged into the binding flags in DefaultControllerInputs, so
// they are not free to be renumbered.
int JoyTypeOf(const char* text) {
  if (_stricmp(text, "Button") == 0) return JOY_TYPE_BUTTON;
  if (_stricmp(text, "AnalogAxeNeg") == 0) return JOY_TYPE_AXIS_NEG;
  if (_stricmp(text, "AnalogAxePos") == 0) return JOY_TYPE_AXIS_POS;
  if (_stricmp(text, "Hat") == 0) return JOY_TYPE_HAT;
  return -1;
}

// Directions run clockwise from up in hundredths of a degree, as DirectInput reports a hat: Right
// is 90 * 100 = 9000. Other text, "None" included, gives -1.
int HatValueOf(const char* text) {
  if (_stricmp(text, "Up") == 0) return 0;
  if (_stricmp(text, "Right") == 0) return 9000;
  if (_stricmp(text, "Down") == 0) return 18000;
  if (_stricmp(text, "Left") == 0) return 27000;
  return -1;
}

// Null when there is no such device or when it is not a CMouse, so callers test the result.
CMouse* SystemMouse() { return dynamic_cast<CMouse*>(FindDevice(SYSTEM_MOUSE)); }

// The system cursor stays in a window unless Game/GetMouse captures the mouse.
DWORD MouseCooperativeLevel() {
  // Window 1 with GetMouse 0 shares the mouse with the system; full screen, or a nonzero GetMouse,
  // takes it exclusively.
  const bool systemCursor = MainInt("Display", "Window", 1) != 0 && MainInt("Game", "GetMouse", 0) == 0;
  return (systemCursor ? DISCL_NONEXCLUSIVE : DISCL_EXCLUSIVE) | DISCL_FOREGROUND;
}

// At least 1 while g_MaxPlayers is still 0, and at most 7, the number of sets, which lets
// InitControls give player i the set i.
int NumPlayers() { return Clamp(g_MaxPlayers, 1, MAX_CONTROLLER_PLAYERS); }

}  // namespace

int KeyNameToCode(const char* name, const char* defaultName) {
  // The whole table is searched for the name before the default gets its turn: "Foo" with the
  // default "Pad8" finds nothing in the first pass and gives 0x48 in the second.
  for (const char* wanted : {name, defaultName}) {
    if (!wanted) continue;
    for (const SKeyName* key = KEY_NAMES; key->m_Name; ++key)
      if (_stricmp(key->m_Name, wanted) == 0) return key->m_Code;
  }
  return -1;
}

// The walk ends before the closing entry is compared, so asking for -1 gives null as well.
const char* KeyCodeName(int code) {
  for (const SKeyName* key = KEY_NAMES; key->m_Name; ++key)
    if (key->m_Code == code) return key->m_Name;
  return nullptr;
}

const char* GetLastKeyName() { return KeyCodeName(g_LastMenuKey); }

const char* ControllerActionName(int input) {
  // JOY_ACTIONS lists the same names in the same order, so the answer holds for the joystick sets
  // too.
  return input >= 0 && input < NUM_CONTROLLER_INPUTS ? KEY_ACTIONS[input].m_Action : nullptr;
}

const char* FindKeyAction(const char* section, const char* keyName) {
  if (!keyName) return nullptr;
  char text[CONTROLS_TEXT_SIZE];
  // Names are compared, not codes: an ini that says "<" is not found by asking for "Downer",
  // though both stand for 0x56. When two actions share a key, the earlier one in the table wins.
  for (const SKeyAction& action : KEY_ACTIONS) {
    ReadText(section, action.m_Action, action.m_DefaultKey, text);
    if (_stricmp(text, keyName) == 0) return action.m_Action;
  }
  return nullptr;
}

void ReadKeyBindings(const char* section, int row) {
  if (!g_KeyRows || row < 0 || row >= NUM_KEY_ROWS) return;
  int count = 0;
  char text[CONTROLS_TEXT_SIZE];
  for (const SKeyAction& action : KEY_ACTIONS) {
    // Keeps the writes inside the row if KEY_ACTIONS ever grows past eight entries. With exactly
    // eight, neither warning prints.
    if (count == NUM_CONTROLLER_INPUTS) {
      std::printf("Warning: too much KeyInistring for '%s' (Max = %d)\n", section, count);
      break;
    }
    ReadText(section, action.m_Action, action.m_DefaultKey, text);
    // The action's own default replaces a name the table lacks. A -1 would become 255 in the BYTE,
    // the value that means no key.
    g_KeyRows[row][count] = static_cast<BYTE>(KeyNameToCode(text, action.m_DefaultKey));
    ++count;
  }
  if (count < NUM_CONTROLLER_INPUTS)
    std::printf("Warning: not enough KeyInistring for '%s' (Current: %d; Wanted = %d)\n", section, count,
                NUM_CONTROLLER_INPUTS);
}

const char* FindJoyAction(const char* section, const char* typeText, int number, const char* valueText) {
  if (!typeText) return nullptr;
  char key[CONTROLS_TEXT_SIZE];
  char text[CONTROLS_TEXT_SIZE];
  for (const SJoyAction& action : JOY_ACTIONS) {
    std::snprintf(key, sizeof(key), "%sType", action.m_Action);
    // The default types of JOY_ACTIONS play no part here, unlike in ReadJoyBindings.
    ReadText(section, key, "", text);
    if (_stricmp(text, typeText) != 0) continue;
    std::snprintf(key, sizeof(key), "%sNum", action.m_Action);
    // A missing number reads as -number, which differs from number unless that is 0: asking for 2
    // compares -2 with 2 and goes on to the next action.
    if (MainInt(section, key, -number) != number) continue;
    // A null valueText leaves the hat direction out of the comparison, which suits buttons and
    // axes.
    if (valueText) {
      std::snprintf(key, sizeof(key), "%sValue", action.m_Action);
      ReadText(section, key, "", text);
      if (_stricmp(text, valueText) != 0) continue;
    }
    return action.m_Action;
  }
  return nullptr;
}

void ReadJoyBindings(const char* section, int row) {
  if (!g_JoyRows || row < 0 || row >= NUM_JOY_ROWS) return;
  int count = 0;
  char key[CONTROLS_TEXT_SIZE];
  char text[CONTROLS_TEXT_SIZE];
  for (const SJoyAction& action : JOY_ACTIONS) {
    if (count == NUM_CONTROLLER_INPUTS) {
      std::printf("Warning: too much JoyInistring for '%s' (Max = %d)\n", section, NUM_CONTROLLER_INPUTS);
      break;
    }
    SJoyEntry& entry = g_JoyRows[row][count];
    std::snprintf(key, sizeof(key), "%sNum", action.m_Action);
    int defaultNumber = 0;
    // Parsed first because MainInt takes its default as a number; the 0 above stands if the text
    // holds none.
    std::sscanf(action.m_DefaultNum, "%d", &defaultNumber);
    entry.m_Number = MainInt(section, key, defaultNumber);

    std::snprintf(key, sizeof(key), "%sType", action.m_Action);
    ReadText(section, key, action.m_DefaultType, text);
    entry.m_Type = JoyTypeOf(text);
    // The -1 must not stay in the entry: cast to DWORD for the binding flags it would set every
    // bit.
    if (entry.m_Type < 0) {
      std::printf("Warning: '%s' for '%s/%s' is not a Type of device\n", text, section, key);
      entry.m_Type = JOY_TYPE_NONE;
    }

    std::snprintf(key, sizeof(key), "%sValue", action.m_Action);
    ReadText(section, key, "None", text);
    // Up is a real direction with the value 0, so the absence of one needs -1.
    entry.m_Value = HatValueOf(text);
    ++count;
  }
  if (count < NUM_CONTROLLER_INPUTS)
    std::printf("Warning: not enough JoyInistring for '%s' (Current: %d; Wanted = %d)\n", section, count,
                NUM_CONTROLLER_INPUTS);
}

CJoystick* GetJoystickDevice(int index) {
  // The clamp keeps the suffix one character, '1' to '9', and the name well inside its 8 bytes.
  index = Clamp(index, 0, MAX_JOYSTICK_INDEX);
  char name[8];
  std::snprintf(name, sizeof(name), "Joy %c", '1' + index);
  // A device is made once per name; later calls for the same index share it.
  if (CKelBaseDevice* found = FindDevice(name)) return dynamic_cast<CJoystick*>(found);

  CJoystick* joystick = nullptr;
  // With two controllers attached, index 2 finds no "Joy 3" and gets "Joy 1". ReadBindings goes
  // through the sets in ascending order, so index 0 has been asked for before the higher ones.
  if (index >= g_InputDeviceCount) {
    // No controller for this row: share the first joystick, or a placeholder
    // that opens no hardware and never shows input.
    if (index != 0) {
      if (CKelBaseDevice* first = FindDevice("Joy 1")) return dynamic_cast<CJoystick*>(first);
    }
    joystick = new CJoystick(name, nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 0);
    joystick->ClearCounts();
  } else {
    joystick = new CJoystick(name, &g_InputDeviceList[index].guidInstance, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 0);
  }
  // The device list owns the joystick from here on; the returned pointer must not be deleted by
  // the caller.
  AddDevice(joystick);
  return joystick;
}

void DefaultControllerInputs(ControllerSet* set, int setIndex) {
  if (!set) return;
  // Zeroed first, so fields that a branch does not fill, such as the raw value of mouse and key
  // bindings, are 0.
  InputBinding bindings[NUM_CONTROLLER_INPUTS] = {};
  if (setIndex == 0) {
    CKelBaseDevice* mouse = FindDevice(SYSTEM_MOUSE);
    // Without a mouse the set keeps the bindings it had.
    if (!mouse) return;
    // Up, Down: y motion up and down; Left, Right: x motion; then buttons 0 to 3.
    const DWORD codes[4] = {1, 1, 0, 0};
    const DWORD flags[4] = {INPUT_FLAG_RAW | INPUT_KIND_ANALOG_NEG, INPUT_FLAG_RAW | INPUT_KIND_ANALOG_POS,
                            INPUT_FLAG_RAW | INPUT_KIND_ANALOG_NEG, INPUT_FLAG_RAW | INPUT_KIND_ANALOG_POS};
    for (int k = 0; k < NUM_CONTROLLER_INPUTS; ++k) {
      bindings[k].m_Device = mouse;
      // Inputs 4 to 7 map to mouse buttons 0 to 3, so Button3, input 6, is button 2.
      bindings[k].m_Code = k < 4 ? codes[k] : static_cast<DWORD>(k - 4);
      bindings[k].m_Flags = k < 4 ? flags[k] : INPUT_KIND_BUTTON;
    }
  } else if (setIndex == 1 || setIndex == 2) {
    CKelBaseDevice* keyboard = FindDevice(SYSTEM_KEYBOARD);
    for (int k = 0; k < NUM_CONTROLLER_INPUTS; ++k) {
      bindings[k].m_Device = keyboard;
      // Set 1 reads row 0 and set 2 reads row 1.
      bindings[k].m_Code = g_KeyRows ? g_KeyRows[setIndex - 1][k] : 255;
      bindings[k].m_Flags = INPUT_KIND_BUTTON;
    }
  } else if (setIndex >= 3 && setIndex < NUM_CONTROLLER_SETS) {
    CKelBaseDevice* joystick = GetJoystickDevice(setIndex - 3);
    // Without joystick rows the loop does nothing, and the set is given eight zeroed bindings.
    for (int k = 0; k < NUM_CONTROLLER_INPUTS && g_JoyRows; ++k) {
      const SJoyEntry& entry = g_JoyRows[setIndex - 3][k];
      bindings[k].m_Device = joystick;
      bindings[k].m_Code = static_cast<DWORD>(entry.m_Number);
      bindings[k].m_Flags = static_cast<DWORD>(entry.m_Type);
      bindings[k].m_RawValue = entry.m_Value;
    }
  } else {
    // An index outside 0 to 6 leaves the set untouched.
    return;
  }
  for (int k = 0; k < NUM_CONTROLLER_INPUTS; ++k) set->SetBinding(k, &bindings[k], nullptr);
}

void ReadBindings() {
  // The rows must be filled before the loop over the sets, because DefaultControllerInputs takes
  // codes and types from them. The player table comes after both and only selects among the sets.
  ReadKeyBindings("Keys1", 0);
  ReadKeyBindings("Keys2", 1);
  char section[] = "Joy1";
  for (int row = 0; row < NUM_JOY_ROWS; ++row) {
    // Overwrites the digit in place, giving "Joy1" to "Joy4".
    section[3] = static_cast<char>('1' + row);
    ReadJoyBindings(section, row);
  }
  for (int i = 0; i < NUM_CONTROLLER_SETS; ++i) DefaultControllerInputs(g_ControllerSets[i], i);
  if (g_PlayerControllers) {
    char key[24];  // "Player" and any int
    for (int n = 1; n <= NumPlayers(); ++n) {
      std::snprintf(key, sizeof(key), "Player%d", n);
      // Without an entry player n gets set n, so player 1 starts on the first keyboard row and not
      // on the mouse, set 0. An entry of 9 is clamped to set 6.
      g_PlayerControllers[n - 1] = g_ControllerSets[Clamp(MainInt("Controller", key, n), 0, NUM_CONTROLLER_SETS - 1)];
    }
  }
  const float deadZone = static_cast<float>(Clamp(MainDouble("Controller", "JoyDeadZone", 0.25), 0.0, 0.95));
  // Sets 0 to 2 are the mouse and the keyboard, which do not get the joystick dead zone.
  for (int i = 3; i < NUM_CONTROLLER_SETS; ++i)
    if (g_ControllerSets[i]) g_ControllerSets[i]->SetDeadZone(deadZone);
}

void ReadMouseSettings() {
  g_MouseSpeed = static_cast<float>(Clamp(MainDouble("Game", "Mouse", 1.0), 0.01, 10.0));
  if (CMouse* mouse = SystemMouse()) mouse->SetSmoothing(Clamp(MainInt("Game", "MouseFilter", 1), 0, 2));
}

void MouseToDirection() {
  // Sets are null before InitControls and after FreeControls, and are skipped then.
  for (ControllerSet* set : g_ControllerSets)
    if (set) set->Update();
}

int InitControls() {
  std::printf("\n=====> Devices init <=====\n");
  // The ini value is scaled by 100, so the default 10 is stored as 1000. This happens before
  // ReadBindings creates the first joystick.
  g_JoyDeadZone = MainInt("Controller", "DxJoyDeadZone", 10) * 100;

  // Releases the tables of an earlier start; on the first call there is nothing to delete.
  FreeControls();
  // The size is fixed here, while ReadBindings asks NumPlayers again on each call. g_MaxPlayers
  // must be settled before this and must not grow afterwards, or the table would be overrun.
  g_PlayerControllers = new ControllerSet*[NumPlayers()]();
  g_KeyRows = new SKeyRow[NUM_KEY_ROWS]();
  g_JoyRows = new SJoyRow[NUM_JOY_ROWS]();

  CKeyboard* keyboard =
      new CKeyboard(SYSTEM_KEYBOARD, &GUID_SysKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY, 8);
  AddDevice(keyboard);
  if (g_SystemStatus != 0) {
    std::printf("Err: KeyStatus %d\n", g_SystemStatus);
    return 0;
  }

  CMouse* mouse = new CMouse(nullptr, SYSTEM_MOUSE, &GUID_SysMouse, MouseCooperativeLevel(), 8);
  AddDevice(mouse);
  mouse->SetSmoothing(Clamp(MainInt("Game", "MouseFilter", 1), 0, 2));
  if (g_SystemStatus != 0) {
    std::printf("Err: MseStatus %d\n", g_SystemStatus);
    return 0;
  }

  // Must run before ReadBindings, since GetJoystickDevice picks its hardware from the list this
  // fills.
  EnumInputDevices(DI8DEVCLASS_GAMECTRL, DIEDFL_ATTACHEDONLY);
  for (ControllerSet*& set : g_ControllerSets) set = new ControllerSet();
  for (int i = 0; i < NumPlayers(); ++i) g_PlayerControllers[i] = g_ControllerSets[i];
  ReadBindings();
  return 1;
}

void ReacquireMouse() {
  if (CMouse* mouse = SystemMouse()) mouse->SetCooperativeLevel(MouseCooperativeLevel());
}

void FreeControls() {
  // Each pointer is nulled after its delete, so a second call, as from InitControls or the
  // CGameSys destructor, frees nothing twice.
  delete[] g_PlayerControllers;
  g_PlayerControllers = nullptr;
  for (ControllerSet*& set : g_ControllerSets) {
    delete set;
    set = nullptr;
  }
  delete[] g_KeyRows;
  g_KeyRows = nullptr;
  delete[] g_JoyRows;
  g_JoyRows = nullptr;
}

int PlayerOneUsesMouse() {
  if (g_DemoMode == 2 || !g_PlayerControllers) return 0;
  // The null test comes first: without it an empty player entry would equal an empty set 0 and
  // count as the mouse.
  return g_PlayerControllers[0] && g_PlayerControllers[0] == g_ControllerSets[0] ? 1 : 0;
}
