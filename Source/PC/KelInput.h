// The DirectInput devices: keyboard, mouse and joysticks, each a device of the
// device list, read once a turn by its Update. Every key or button keeps a
// state byte (INPUT_DOWN now, INPUT_PRESSED / INPUT_RELEASED during this turn);
// axes and hats keep plain values.
#pragma once

#include <array>

#include <windows.h>
#include <dinput.h>

#include "KelDevice.h"
#include "KelSystem.h"

constexpr BYTE INPUT_DOWN = 1;
constexpr BYTE INPUT_PRESSED = 2;
constexpr BYTE INPUT_RELEASED = 4;

constexpr int MAX_KEYBOARDS = 4;
constexpr int MAX_MICE = 4;
constexpr int MAX_JOYSTICKS = 16;
constexpr int MAX_INPUT_DEVICES = 24;

constexpr int NUM_KEY_STATES = 256;
constexpr int NUM_MOUSE_BUTTONS = 8;
constexpr int NUM_MOUSE_AXES = 3;
constexpr int MAX_JOY_BUTTONS = 32;
constexpr int MAX_JOY_AXES = 8;
constexpr int MAX_JOY_POVS = 4;
constexpr int KEYBOARD_READ_EVENTS = 8;  // buffered events read per turn

// Axis range of every joystick axis.
constexpr LONG JOY_AXIS_MIN = -512;
constexpr LONG JOY_AXIS_MAX = 512;

// The cursor that a mouse moves; owned by its creator.
struct MouseCursor {
  int m_X = 0;
  int m_Y = 0;
  float m_MinX = 0;
  float m_MinY = 0;
  float m_MaxX = 0;
  float m_MaxY = 0;
};

class CDIDevice : public CKelBaseDevice {
 public:
  // A null GUID makes a device without hardware: it never shows input.
  CDIDevice(const char* name, const GUID* guid, LPCDIDATAFORMAT format, DWORD coopFlags, DWORD bufferSize);
  ~CDIDevice() override;

  int Update() override;
  int Activate() override;

  void ClearEdges();
  HRESULT SetCooperativeLevel(DWORD flags);
  // Analogue value of a state byte: how much of this turn the input was down.
  float GetButtonValue(DWORD code) const;

  LPDIRECTINPUTDEVICE8 GetDevice() const { return m_Device; }
  int GetStateCount() const { return m_NumStates; }
  int GetAxisCount() const { return m_NumAxes; }
  int GetPovCount() const { return m_NumPovs; }
  BYTE GetStateByte(int code) const { return code >= 0 && code < m_NumStates ? m_States[code] : 0; }
  LONG GetAxis(int index) const { return index >= 0 && index < m_NumAxes ? m_Axes[index] : 0; }
  LONG GetPov(int index) const { return index >= 0 && index < m_NumPovs ? m_Povs[index] : -1; }
  BYTE* GetStates() const { return m_States; }

 protected:
  // Read-error handling shared by the Updates: a lost device is acquired and
  // read again; returns false when this turn's reading is abandoned.
  template <typename Read>
  bool ReadWithRecovery(Read read);

  LPDIRECTINPUTDEVICE8 m_Device = nullptr;
  BYTE* m_States = nullptr;
  int m_NumStates = 0;
  LONG* m_Axes = nullptr;
  int m_NumAxes = 0;
  LONG* m_Povs = nullptr;
  int m_NumPovs = 0;

 private:
  void ReleaseDevice();
};

class CKeyboard : public CDIDevice {
 public:
  CKeyboard(const char* name, const GUID* guid, DWORD coopFlags, DWORD bufferSize);
  ~CKeyboard() override;

  int Update() override;
  // The last key (with its repeats) for menus and the game; cleared on reading.
  int GetLastKey();
  bool IsDown(int code) const { return (GetStateByte(code) & INPUT_DOWN) != 0; }

 private:
  std::array<BYTE, NUM_KEY_STATES> m_KeyStates{};
  int m_LastKey = 0;
  int m_RepeatKey = 0;
  double m_RepeatTime = 0;
  float m_RepeatDelay = 250.0f;
};

class CMouse : public CDIDevice {
 public:
  CMouse(MouseCursor* cursor, const char* name, const GUID* guid, DWORD coopFlags, DWORD bufferSize);
  ~CMouse() override;

  int Update() override;

  void SetSmoothing(int mode) { m_Smoothing = mode; }
  int GetSmoothing() const { return m_Smoothing; }
  void SetCursor(MouseCursor* cursor) { m_Cursor = cursor; }
  int GetDoubleClicked() const { return m_DoubleClicked; }
  void SetDoubleClicked(int button) { m_DoubleClicked = button; }

 private:
  void Smooth(int axis);

  std::array<BYTE, NUM_MOUSE_BUTTONS> m_ButtonStates{};
  std::array<LONG, NUM_MOUSE_AXES> m_AxisValues{};
  int m_Smoothing = 0;
  std::array<std::array<LONG, 2>, NUM_MOUSE_AXES> m_Carry{};
  MouseCursor* m_Cursor;
  int m_DoubleClicked = -1;
  int m_LastClicked = -1;
  int m_LastClickTime = 0;
};

class CJoystick : public CDIDevice {
 public:
  CJoystick(const char* name, const GUID* guid, DWORD coopFlags, DWORD bufferSize);
  ~CJoystick() override;

  int Update() override;
  // A placeholder shows no input at all.
  void ClearCounts() { m_NumStates = m_NumAxes = m_NumPovs = 0; }

 private:
  std::array<BYTE, MAX_JOY_BUTTONS> m_ButtonStates{};
  std::array<LONG, MAX_JOY_AXES> m_AxisValues{};
  std::array<LONG, MAX_JOY_POVS> m_PovValues{};
};

extern LPDIRECTINPUT8 g_DirectInput;
extern std::array<CKeyboard*, MAX_KEYBOARDS> g_Keyboards;
extern std::array<CMouse*, MAX_MICE> g_Mice;
extern std::array<CJoystick*, MAX_JOYSTICKS> g_Joysticks;
extern std::array<DIDEVICEINSTANCEA, MAX_INPUT_DEVICES> g_InputDeviceList;
extern int g_InputDeviceCount;
extern int g_JoyDeadZone;

int InitInput();
int EnumInputDevices(DWORD devType, DWORD flags);
const char* DIResultName(HRESULT result);
