// The controls: the keyboard, the mouse and up to four joysticks as seven
// controller sets of eight inputs each (Up, Down, Left, Right, Button1,
// Button2, Button3, Menu). Set 0 is the mouse, sets 1 and 2 the keyboard rows
// [Keys1] and [Keys2], sets 3 to 6 the joystick rows [Joy1] to [Joy4]; each
// player plays with the set that [Controller] Player<n> names.
#pragma once

#include "KelInputMap.h"

class CJoystick;

constexpr int NUM_CONTROLLER_SETS = 7;
constexpr int NUM_CONTROLLER_INPUTS = 8;
constexpr int NUM_KEY_ROWS = 2;
constexpr int NUM_JOY_ROWS = 4;
constexpr int MAX_CONTROLLER_PLAYERS = 7;
constexpr int MAX_JOYSTICK_INDEX = 8;  // "Joy 1" to "Joy 9"
constexpr int CONTROLS_TEXT_SIZE = 32;

enum EControllerInput {
  CONTROL_UP,
  CONTROL_DOWN,
  CONTROL_LEFT,
  CONTROL_RIGHT,
  CONTROL_BUTTON1,
  CONTROL_BUTTON2,
  CONTROL_BUTTON3,
  CONTROL_MENU,
};

// The binding flags a joystick row entry may hold.
constexpr int JOY_TYPE_NONE = 0;
constexpr int JOY_TYPE_BUTTON = 1;
constexpr int JOY_TYPE_AXIS_NEG = 4;
constexpr int JOY_TYPE_AXIS_POS = 5;
constexpr int JOY_TYPE_HAT = 39;  // hat direction with the 4499 tolerance

struct SJoyEntry {
  int m_Number;  // button, axis or hat index
  int m_Type;    // JOY_TYPE_*
  int m_Value;   // hat direction in hundredths of a degree, -1 none
};

class ControllerSet : public InputMap {
 public:
  ControllerSet() : InputMap(NUM_CONTROLLER_INPUTS) {}
};

typedef BYTE SKeyRow[NUM_CONTROLLER_INPUTS];
typedef SJoyEntry SJoyRow[NUM_CONTROLLER_INPUTS];

extern SKeyRow* g_KeyRows;  // NUM_KEY_ROWS rows; 255 is no key
extern SJoyRow* g_JoyRows;  // NUM_JOY_ROWS rows
extern ControllerSet* g_ControllerSets[NUM_CONTROLLER_SETS];
extern ControllerSet** g_PlayerControllers;  // one a player
extern float g_MouseSpeed;

// The code of the first key-name pair with the name (case ignored), else of the
// default name; -1 when neither is a key name.
int KeyNameToCode(const char* name, const char* defaultName);
// The first name of a key code; null when the code has none.
const char* KeyCodeName(int code);
// The name of the menus' last key, or null.
const char* GetLastKeyName();
// The action of the section whose key is keyName, or null.
const char* FindKeyAction(const char* section, const char* keyName);
void ReadKeyBindings(const char* section, int row);
// The first action of the section bound to that joystick input, or null.
const char* FindJoyAction(const char* section, const char* typeText, int number, const char* valueText);
void ReadJoyBindings(const char* section, int row);
// The joystick device of an index 0 to 8, found or created.
CJoystick* GetJoystickDevice(int index);
void DefaultControllerInputs(ControllerSet* set, int setIndex);
void ReadBindings();
void ReadMouseSettings();
// Evaluates the seven sets once, in set order.
void MouseToDirection();
// The start-up of the controls: devices, sets and bindings; 0 when the
// keyboard or the mouse failed.
int InitControls();
// The mouse unacquired, given its cooperative level for the window's mode
// again and acquired, after the display changed.
void ReacquireMouse();
// Frees the sets, the rows and the per-player table (the devices belong to the device list).
void FreeControls();
// 1 when player 1 plays with the mouse, outside the demo mode.
int PlayerOneUsesMouse();

// The action names of the eight inputs, for the menus.
const char* ControllerActionName(int input);
