/*
 * Turns the states that input devices already hold into an on/off state and an analogue value for
 * each action. Update hands each bound slot to Evaluate and shifts the old state back, so that
 * GetState can report the edge. Devices are not read here, so they must be updated first or the
 * actions lag behind.
 */
#include "KelInputMap.h"

#include <cmath>

#include "KelDevice.h"
#include "KelInput.h"

namespace {

constexpr float AXIS_SCALE = 512.0f;
constexpr float HAT_TURN = 36000.0f;

// Number pad 8, 5, 4, 6, then A S D F, Z X C V, Enter and Space.
constexpr DWORD DEFAULT_KEYS[INPUT_MAP_DEFAULT_KEYS] = {72, 76, 75, 77, 30, 31, 32, 33, 44, 45, 46, 47, 28, 57};

// Whether the binding's input is active, and its value.
bool Evaluate(InputBinding& binding, const CDIDevice& device, float deadZone) {
  const DWORD kind = binding.m_Flags & INPUT_KIND_MASK;
  const bool raw = (binding.m_Flags & INPUT_FLAG_RAW) != 0;
  const DWORD code = binding.m_Code;
  // Compared unsigned, so a huge code cannot become a negative index; a missing axis reads 0, as
  // if centred.
  const bool hasAxis = code < static_cast<DWORD>(device.GetAxisCount());
  const int v = hasAxis ? static_cast<int>(device.GetAxis(static_cast<int>(code))) : 0;
  const float n = v / AXIS_SCALE;
  switch (kind) {
    case INPUT_KIND_BUTTON:
      if (code >= static_cast<DWORD>(device.GetStateCount())) return false;
      binding.m_Value = device.GetButtonValue(code);
      return (device.GetStateByte(static_cast<int>(code)) & INPUT_DOWN) != 0;
    case INPUT_KIND_AXIS_NEG: binding.m_Value = 1.0f; return n < -deadZone;
    case INPUT_KIND_AXIS_POS: binding.m_Value = 1.0f; return n > deadZone;
    case INPUT_KIND_ANALOG_NEG:
      binding.m_RawValue = v;
      // Negated so that a push to the negative side gives a positive value: v = -256 gives 0.5, or
      // 256 with the raw flag. It is stored even inside the dead zone.
      binding.m_Value = raw ? static_cast<float>(-v) : -n;
      return n < -deadZone;
    case INPUT_KIND_ANALOG_POS:
      binding.m_RawValue = v;
      binding.m_Value = raw ? static_cast<float>(v) : n;
      return n > deadZone;
    case INPUT_KIND_ANALOG_ABS:
      binding.m_RawValue = v;
      binding.m_Value = raw ? static_cast<float>(v) : n;
      if (std::fabs(binding.m_Value) < deadZone) {
        binding.m_Value = 0.0f;
        binding.m_RawValue = 0;
      }
      // With a dead zone of 0 a centred axis is not caught above; its raw 0 is what makes it
      // inactive.
      return binding.m_RawValue != 0;
    case INPUT_KIND_HAT: {
      const float tolerance = (binding.m_Flags & INPUT_FLAG_HAT_2249)   ? 2249.0f
                              : (binding.m_Flags & INPUT_FLAG_HAT_4499) ? 4499.0f
                                                                        : 0.0f;
      if (code >= static_cast<DWORD>(device.GetPovCount())) return false;
      const LONG hat = device.GetPov(static_cast<int>(code));
      if (hat == -1) return false;
      // m_RawValue is the target here, not a reading. The wrap lets nearness work across 0: hat
      // 35000 and target 0 differ by 35000, which becomes -1000, within either flagged tolerance.
      const float diff = WrapAngle(static_cast<float>(hat - binding.m_RawValue), HAT_TURN);
      if (std::fabs(diff) > tolerance) return false;
      binding.m_Value = 1.0f;
      return true;
    }
    default: return false;
  }
}

}  // namespace

// b must be positive. The upper end is excluded: with b = 36000, 18000 becomes -18000.
float WrapAngle(float a, float b) {
  while (a >= b * 0.5f) a -= b;
  while (a < -b * 0.5f) a += b;
  return a;
}

InputMap::InputMap(int count) : m_Count(count > 0 ? count : 0) {
  // The () zeroes the records, so slots past the default keys have no device and Update skips
  // them.
  m_Bindings = new InputBinding[m_Count]();
  CKelBaseDevice* keyboard = FindDevice("System Keyboard");
  for (int i = 0; i < m_Count && i < INPUT_MAP_DEFAULT_KEYS; ++i) {
    m_Bindings[i].m_Device = keyboard;
    m_Bindings[i].m_Code = DEFAULT_KEYS[i];
    m_Bindings[i].m_Flags = INPUT_KIND_BUTTON;
  }
}

InputMap::~InputMap() { Free(); }

void InputMap::Free() {
  delete[] m_Bindings;
  m_Bindings = nullptr;
  m_Count = 0;
}

CKelBaseDevice* InputMap::SetBinding(int index, const InputBinding* binding, const char* deviceName) {
  if (index < 0 || index >= m_Count || !binding) return nullptr;
  m_Bindings[index] = *binding;
  if (!deviceName) return nullptr;
  m_Bindings[index].m_Device = FindDevice(deviceName);
  return m_Bindings[index].m_Device;
}

int InputMap::Update() {
  for (int i = 0; i < m_Count; ++i) {
    InputBinding& binding = m_Bindings[i];
    if (!binding.m_Device) continue;
    // Evaluate can return without writing a value, as for a centred hat, and the previous value
    // would remain.
    binding.m_Value = 0.0f;
    // Only input devices have states; any other device reads as inactive.
    const CDIDevice* device = dynamic_cast<const CDIDevice*>(binding.m_Device);
    const bool active = device && Evaluate(binding, *device, m_DeadZone);
    binding.m_PrevState = binding.m_State;
    binding.m_State = active ? 1 : 0;
  }
  return 1;
}

int InputMap::GetState(int index) const {
  if (index < 0 || index >= m_Count) return 0;
  return m_Bindings[index].m_State * 2 + m_Bindings[index].m_PrevState;
}
