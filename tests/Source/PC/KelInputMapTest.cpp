/*
 * Checks how a binding turns a button, axis or hat reading into a state, a value and a raw value.
 * Most tests bind slot 0 to a registered device without hardware, write its arrays directly, run
 * one Update and read the slot back. Binding looks the device up by name, so a device has to be
 * registered before it is bound, and the keyboard has to exist before a map is built if that map
 * is to receive its default keys. The remaining tests cover those defaults and the wrapping of
 * angles.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "KelDevice.h"
#include "KelInput.h"
#include "KelInputMap.h"

namespace {

// An input device without hardware whose states the test sets.
class CTestInputDevice : public CDIDevice {
 public:
  explicit CTestInputDevice(const char* name) : CDIDevice(name, nullptr, nullptr, 0, 0) {
    // The base class gets pointers to this object's own arrays, so what a test writes there is
    // what the next Update reads.
    m_States = m_StateBytes;
    m_NumStates = 16;
    m_Axes = m_AxisValues;
    m_NumAxes = 2;
    m_Povs = m_PovValues;
    m_NumPovs = 1;
    // -1 is a centred hat. The zero left by the initialiser would be a direction and would match a
    // target of 0.
    m_PovValues[0] = -1;
    AddDevice(this);
  }
  BYTE m_StateBytes[16] = {};
  LONG m_AxisValues[2] = {};
  LONG m_PovValues[1] = {};
};

class CInputMapTest : public ::testing::Test {
 protected:
  CInputMapTest() : m_Pad("Test Pad"), m_Map(1) {}

  // Binds slot 0 of the map and evaluates it once.
  void Bind(DWORD code, DWORD flags, int raw = 0) {
    InputBinding binding{};
    binding.m_Code = code;
    binding.m_Flags = flags;
    binding.m_RawValue = raw;
    // The name differs in case from the registered "Test Pad", so each use also checks that the
    // lookup ignores case.
    ASSERT_EQ(m_Map.SetBinding(0, &binding, "test pad"), &m_Pad);
  }
  const InputBinding& Evaluate() {
    m_Map.Update();
    return *m_Map.GetBinding(0);
  }

  // Declared before the map, so it is destroyed after it and the map's pointer to it stays valid
  // for the map's whole life.
  CTestInputDevice m_Pad;
  InputMap m_Map;
};

TEST_F(CInputMapTest, KeyBindingGoesPressedHeldReleasedUp) {
  Bind(3, INPUT_KIND_BUTTON);
  // State 2 is just pressed, 3 held, 1 just released and 0 up. The tap row has value 1.0 with
  // state 0, so neither result can be derived from the other.
  const struct {
    BYTE m_Byte;
    int m_State;
    float m_Value;
  } steps[] = {
      {INPUT_DOWN | INPUT_PRESSED, 2, 0.5f},     {INPUT_DOWN, 3, 1.0f}, {INPUT_RELEASED, 1, 0.25f}, {0, 0, 0.0f},
      {INPUT_PRESSED | INPUT_RELEASED, 0, 1.0f},  // a tap inside one turn is not down
  };
  for (const auto& s : steps) {
    m_Pad.m_StateBytes[3] = s.m_Byte;
    EXPECT_EQ(Evaluate().m_Value, s.m_Value) << int(s.m_Byte);
    EXPECT_EQ(m_Map.GetState(0), s.m_State) << int(s.m_Byte);
  }
  // The map has one slot, so 1 and -1 are both out of range and read as up.
  EXPECT_EQ(m_Map.GetState(1), 0);
  EXPECT_EQ(m_Map.GetState(-1), 0);
}

TEST_F(CInputMapTest, AxisKindsAgainstTheDeadZone) {
  m_Map.SetDeadZone(0.2f);
  // The dead zone is compared with the axis divided by 512. The digital axis kinds give 1.0 even
  // when inactive, so only the state tells them apart. ANALOG_NEG flips the sign of the value,
  // -256 giving 0.5 or, with the raw flag, 256, while the raw value keeps -256. ANALOG_ABS zeroes
  // both results inside the dead zone, but ANALOG_POS with the raw flag still passes 50 through.
  const struct {
    DWORD m_Flags;
    LONG m_Axis;
    int m_Active;
    float m_Value;
    int m_Raw;
  } cases[] = {
      {INPUT_KIND_AXIS_POS, 100, 0, 1.0f, 0},  // 0.195
      {INPUT_KIND_AXIS_POS, 103, 1, 1.0f, 0},  // 0.201
      {INPUT_KIND_AXIS_NEG, -103, 1, 1.0f, 0},
      {INPUT_KIND_AXIS_NEG, 103, 0, 1.0f, 0},
      {INPUT_KIND_ANALOG_NEG, -256, 1, 0.5f, -256},
      {INPUT_KIND_ANALOG_NEG | INPUT_FLAG_RAW, -256, 1, 256.0f, -256},
      {INPUT_KIND_ANALOG_NEG, 256, 0, -0.5f, 256},
      {INPUT_KIND_ANALOG_POS, 512, 1, 1.0f, 512},
      {INPUT_KIND_ANALOG_POS | INPUT_FLAG_RAW, 50, 0, 50.0f, 50},
      {INPUT_KIND_ANALOG_ABS, -50, 0, 0.0f, 0},
      {INPUT_KIND_ANALOG_ABS, -300, 1, -300 / 512.0f, -300},
      {INPUT_KIND_ANALOG_ABS | INPUT_FLAG_RAW, -300, 1, -300.0f, -300},
      {8, 512, 0, 0.0f, 0},  // no such kind
  };
  for (const auto& c : cases) {
    // Binding again from a zeroed structure keeps the previous row's results out of this one,
    // which the row with no such kind relies on.
    Bind(1, c.m_Flags);
    m_Pad.m_AxisValues[1] = c.m_Axis;
    const InputBinding& binding = Evaluate();
    EXPECT_EQ(binding.m_State, c.m_Active) << c.m_Flags << " at " << c.m_Axis;
    EXPECT_FLOAT_EQ(binding.m_Value, c.m_Value) << c.m_Flags << " at " << c.m_Axis;
    EXPECT_EQ(binding.m_RawValue, c.m_Raw) << c.m_Flags << " at " << c.m_Axis;
  }
  EXPECT_NEAR(-300 / 512.0f, -0.586f, 0.001f);
}

TEST_F(CInputMapTest, HatDirectionWithinItsTolerance) {
  // The difference is wrapped to half a turn either way before it is compared, and the limit
  // itself is included: 29249 - 27000 = 2249 is active, 29251 gives 2251 and is not.
  const struct {
    LONG m_Hat;
    int m_Target;
    DWORD m_Flags;
    int m_Active;
  } cases[] = {
      {31500, 0, INPUT_FLAG_HAT_4499, 0},  // difference -4500
      {32000, 0, INPUT_FLAG_HAT_4499, 1},  // difference -4000
      {4499, 0, INPUT_FLAG_HAT_4499, 1},
      {4500, 0, INPUT_FLAG_HAT_4499, 0},  // a diagonal activates neither neighbour
      {4500, 9000, INPUT_FLAG_HAT_4499, 0},
      {29251, 27000, INPUT_FLAG_HAT_2249, 0},
      {29249, 27000, INPUT_FLAG_HAT_2249, 1},
      {3000, 0, INPUT_FLAG_HAT_4499, 1},
      {3000, 0, INPUT_FLAG_HAT_2249 | INPUT_FLAG_HAT_4499, 0},  // 2249 wins
      {9000, 9000, 0, 1},
      {9001, 9000, 0, 0},               // without a tolerance the hat must equal the target
      {-1, 0, INPUT_FLAG_HAT_4499, 0},  // centred
  };
  for (const auto& c : cases) {
    // A hat binding takes its target angle from the raw value, so the target goes in through that
    // field.
    Bind(0, INPUT_KIND_HAT | c.m_Flags, c.m_Target);
    m_Pad.m_PovValues[0] = c.m_Hat;
    const InputBinding& binding = Evaluate();
    EXPECT_EQ(binding.m_State, c.m_Active) << c.m_Hat << " to " << c.m_Target;
    EXPECT_EQ(binding.m_Value, c.m_Active ? 1.0f : 0.0f);
  }
}

TEST_F(CInputMapTest, CodesBeyondTheDeviceAreInactive) {
  m_Pad.m_StateBytes[15] = INPUT_DOWN;
  m_Pad.m_PovValues[0] = 0;
  // The device has 16 states, two axes and one hat, so the rows try the last valid index or the
  // first one past it. The missing axis reads 0, which must not count as active although the dead
  // zone is 0 too.
  const struct {
    DWORD m_Code;
    DWORD m_Flags;
    int m_Active;
  } cases[] = {
      {15, INPUT_KIND_BUTTON, 1},
      {16, INPUT_KIND_BUTTON, 0},
      {2, INPUT_KIND_AXIS_NEG, 0},  // no such axis reads 0
      {0, INPUT_KIND_HAT | INPUT_FLAG_HAT_4499, 1},
      {1, INPUT_KIND_HAT | INPUT_FLAG_HAT_4499, 0},
  };
  for (const auto& c : cases) {
    Bind(c.m_Code, c.m_Flags);
    EXPECT_EQ(Evaluate().m_State, c.m_Active) << c.m_Code;
  }
}

TEST_F(CInputMapTest, BindingsOnNoDeviceOrAnotherKindOfDeviceStayInactive) {
  CKelBaseDevice display("Display");
  AddDevice(&display);
  InputBinding binding{};
  binding.m_Flags = INPUT_KIND_BUTTON;
  // Starts at 1 so that the 0 read after Update proves the slot was written.
  binding.m_State = 1;
  EXPECT_EQ(m_Map.SetBinding(0, &binding, "Display"), &display);
  EXPECT_EQ(Evaluate().m_State, 0);

  binding.m_State = 1;
  EXPECT_EQ(m_Map.SetBinding(0, &binding, "No Such Device"), nullptr);
  EXPECT_EQ(Evaluate().m_State, 1);  // not in use: left untouched
  EXPECT_EQ(m_Map.SetBinding(0, &binding, nullptr), nullptr);

  // The device is filled in here so that a rejected call that wrote to slot 0 anyway would show up
  // in the last check.
  binding.m_Device = &m_Pad;
  binding.m_Code = 5;
  EXPECT_EQ(m_Map.SetBinding(1, &binding, nullptr), nullptr);  // out of range
  EXPECT_EQ(m_Map.SetBinding(0, nullptr, "Test Pad"), nullptr);
  EXPECT_EQ(m_Map.GetBinding(0)->m_Device, nullptr);
}

TEST(InputMapDefaults, FirstFourteenBindingsGetTheDefaultKeys) {
  // Has to exist before the map, whose constructor already binds the default keys to it.
  CTestInputDevice keyboard("System Keyboard");
  InputMap map(20);
  const DWORD keys[] = {72, 76, 75, 77, 30, 31, 32, 33, 44, 45, 46, 47, 28, 57};
  for (int i = 0; i < 20; ++i) {
    const InputBinding& binding = *map.GetBinding(i);
    if (i < 14) {
      EXPECT_EQ(binding.m_Device, &keyboard) << i;
      EXPECT_EQ(binding.m_Code, keys[i]) << i;
      EXPECT_EQ(binding.m_Flags, static_cast<DWORD>(INPUT_KIND_BUTTON)) << i;
    } else {
      EXPECT_EQ(binding.m_Device, nullptr) << i;
      EXPECT_EQ(binding.m_Code, 0u) << i;
    }
  }
  EXPECT_EQ(map.GetDeadZone(), 0.0f);
  // A map shorter than the defaults takes just the first ones: slot 2 gets keys[2], which is 75.
  InputMap small(3);
  EXPECT_EQ(small.GetBinding(2)->m_Code, 75u);
  EXPECT_EQ(small.GetBinding(3), nullptr);
}

TEST(InputMapWrapAngle, BringsAnglesIntoHalfOpenRange) {
  // The range includes -18000 but not 18000. -54001 needs two full turns: -18001, then 17999.
  // These whole numbers are exact in a float, so plain equality works.
  const struct {
    float m_A, m_B, m_Result;
  } cases[] = {
      {27000, 36000, -9000}, {-18000, 36000, -18000}, {18000, 36000, -18000},
      {0, 36000, 0},         {72000, 36000, 0},       {-54001, 36000, 17999},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapAngle(c.m_A, c.m_B), c.m_Result) << c.m_A;
}

}  // namespace
