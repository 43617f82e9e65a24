// The input action map: a fixed number of actions, each a binding of a device
// (found by name), an input code on it and a kind that says how to read it.
// Evaluated once a game step; GetState then tells the edge history of the
// last two evaluations: 0 up, 1 just released, 2 just pressed, 3 held.
#pragma once

#include <windows.h>

class CKelBaseDevice;

// Binding kinds (low 4 bits of the flags).
enum EInputKind : DWORD {
  INPUT_KIND_BUTTON = 1,      // key or button
  INPUT_KIND_AXIS_NEG = 2,    // axis towards negative
  INPUT_KIND_AXIS_POS = 3,    // axis towards positive
  INPUT_KIND_ANALOG_NEG = 4,  // analogue axis, negative half
  INPUT_KIND_ANALOG_POS = 5,  // analogue axis, positive half
  INPUT_KIND_ANALOG_ABS = 6,  // absolute axis
  INPUT_KIND_HAT = 7,         // point-of-view hat direction
};
constexpr DWORD INPUT_KIND_MASK = 0x0F;
constexpr DWORD INPUT_FLAG_RAW = 0x10;
constexpr DWORD INPUT_FLAG_HAT_4499 = 0x20;
constexpr DWORD INPUT_FLAG_HAT_2249 = 0x40;

constexpr int INPUT_MAP_DEFAULT_KEYS = 14;

struct InputBinding {
  CKelBaseDevice* m_Device;  // null: binding not in use
  DWORD m_Code;              // state index, axis index or hat index
  DWORD m_Flags;
  int m_RawValue;   // last axis value read, or a hat's target angle
  float m_Value;    // analogue value of this evaluation
  int m_State;      // 1 active in this evaluation
  int m_PrevState;  // the state of the evaluation before
};

class InputMap {
 public:
  explicit InputMap(int count);
  ~InputMap();
  InputMap(const InputMap&) = delete;
  InputMap& operator=(const InputMap&) = delete;

  void Free();
  // Copies the record into the slot; with a name, binds the device found by it.
  // Returns the device found, 0 without a name; out-of-range or null changes nothing.
  CKelBaseDevice* SetBinding(int index, const InputBinding* binding, const char* deviceName);
  int Update();
  int GetState(int index) const;

  InputBinding* GetBinding(int index) { return index >= 0 && index < m_Count ? &m_Bindings[index] : nullptr; }
  int GetCount() const { return m_Count; }
  void SetDeadZone(float deadZone) { m_DeadZone = deadZone; }
  float GetDeadZone() const { return m_DeadZone; }

 private:
  InputBinding* m_Bindings = nullptr;
  int m_Count = 0;
  float m_DeadZone = 0.0f;
};

// a brought into [-b/2, b/2) by adding or subtracting b.
float WrapAngle(float a, float b);
