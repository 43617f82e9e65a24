/*
 * Drives the keyboard, mouse and joystick classes with scripted DirectInput devices and compares
 * what they report turn by turn. A device class creates its DirectInput device in its constructor,
 * so capabilities and creation failures are set up beforehand and the fake device is fetched with
 * Last() afterwards. A test then queues events or fills in a state, calls Update and reads the
 * result. Time comes from the global g_FrameTime, which the tests set or tick themselves. Two
 * tests replace the global g_DirectInput for a while and have to put it back, and the final test
 * starts the real layer without the fake.
 */
#include <gtest/gtest.h>

#include <plattest.h>

#include <string>
#include <vector>

#include "FakeDirectInput.h"
#include "KelInput.h"
#include "KelTimer.h"

namespace {

// With foreground access DirectInput takes the device away when the window loses focus, which is
// why the classes must be able to acquire it again.
constexpr DWORD KEYBOARD_COOP = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY;

class CInputDeviceTest : public ::testing::Test {
 protected:
  // These globals outlive a test, so each test starts from the same clock and dead zone whatever
  // the one before left behind.
  void SetUp() override {
    g_FrameTime = 1000.0;
    g_JoyDeadZone = 1000;
  }
  // Also covers a test that a failed ASSERT ends early, which would otherwise leave the fixed step
  // on for the tests that follow.
  void TearDown() override { g_FixedFrameStep = 0.0f; }
  CFakeInputScope m_Fake;
};

TEST_F(CInputDeviceTest, KeyStateBytesTellDownPressedAndReleasedForOneTurn) {
  // Each turn's events for key A, then its state byte after the turn.
  const struct {
    std::vector<bool> m_Events;
    BYTE m_State;
  } turns[] = {
      {{true}, INPUT_DOWN | INPUT_PRESSED},
      {{}, INPUT_DOWN},
      {{false}, INPUT_RELEASED},
      {{}, 0},
      {{true, false}, INPUT_PRESSED | INPUT_RELEASED},  // down bit clear
      {{}, 0},
      {{true}, INPUT_DOWN | INPUT_PRESSED},
      {{false, true}, INPUT_DOWN | INPUT_PRESSED | INPUT_RELEASED},
      {{}, INPUT_DOWN},
  };
  CKeyboard keyboard("System Keyboard", &GUID_SysKeyboard, KEYBOARD_COOP, 8);
  // Last() is the device created most recently, so this has to follow the keyboard's constructor.
  CFakeInputDevice* device = m_Fake.m_Input.Last();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->m_BufferSize, 8u);
  EXPECT_EQ(device->m_Coop, KEYBOARD_COOP);
  EXPECT_EQ(device->m_Format, &c_dfDIKeyboard);
  int turn = 0;
  for (const auto& t : turns) {
    for (bool down : t.m_Events) device->Key(DIK_A, down);
    EXPECT_EQ(keyboard.Update(), 1);
    EXPECT_EQ(keyboard.GetStateByte(DIK_A), t.m_State) << "turn " << turn;
    ++turn;
  }
}

TEST_F(CInputDeviceTest, KeyboardReadsAtMostEightEventsATurn) {
  CKeyboard keyboard("System Keyboard", &GUID_SysKeyboard, KEYBOARD_COOP, 8);
  CFakeInputDevice* device = m_Fake.m_Input.Last();
  // The codes from DIK_1 to DIK_0 are consecutive, with DIK_0 after DIK_9. The first Update takes
  // the keys 1 to 8 and leaves 9 and 0 queued for the second.
  for (int code = DIK_1; code <= DIK_0; ++code) device->Key(code, true);  // ten keys
  keyboard.Update();
  EXPECT_TRUE(keyboard.IsDown(DIK_8));
  EXPECT_FALSE(keyboard.IsDown(DIK_9));
  keyboard.Update();
  EXPECT_TRUE(keyboard.IsDown(DIK_0));
  // Reading the last key also clears it, so one press is handed out once.
  EXPECT_EQ(keyboard.GetLastKey(), DIK_0);
  EXPECT_EQ(keyboard.GetLastKey(), 0);  // taken
}

TEST_F(CInputDeviceTest, HeldKeyRepeatsAfter250MsThenEvery33MsOfRepeatTime) {
  CKeyboard keyboard("System Keyboard", &GUID_SysKeyboard, KEYBOARD_COOP, 8);
  CFakeInputDevice* device = m_Fake.m_Input.Last();
  device->Key(DIK_RIGHT, true);
  // An update every 10 ms on the fixed-step clock.
  g_FixedFrameStep = 10.0f;
  std::vector<int> keyTimes;
  // SetUp has already put the clock at 1000, so the first round does not tick. From then on the
  // fixed step moves it by exactly 10, which allows the comparison with a whole number.
  for (int t = 1000; t <= 1480; t += 10) {
    if (t > 1000) TickFrameTimer();
    ASSERT_EQ(g_FrameTime, t);
    keyboard.Update();
    if (keyboard.GetLastKey() == DIK_RIGHT) keyTimes.push_back(t);
  }
  g_FixedFrameStep = 0.0f;
  // The times fit a repeat time that starts at the press and gains 33 ms with each repeat. At 1250
  // it is far behind and becomes 1033, so every update repeats until 1340 takes it to 1330. After
  // that an update has to reach 1363, 1396, 1429 and 1462, which on a 10 ms grid means 1370, 1400,
  // 1430 and 1470.
  const std::vector<int> expected = {1000, 1250, 1260, 1270, 1280, 1290, 1300, 1310,
                                     1320, 1330, 1340, 1370, 1400, 1430, 1470};
  EXPECT_EQ(keyTimes, expected);

  device->Key(DIK_RIGHT, false);
  // Runs for longer than the 250 ms delay, so a repeat still pending after the release would be
  // noticed.
  for (int t = 1490; t <= 1800; t += 10) {
    g_FrameTime = t;
    keyboard.Update();
    EXPECT_EQ(keyboard.GetLastKey(), 0) << t;
  }
}

TEST_F(CInputDeviceTest, LostDeviceIsAcquiredAndReadAgainOtherwiseTheTurnIsAbandoned) {
  // Only a lost or unacquired device leads to an acquire and a second read. An overflow is a
  // success code in DirectInput, so its events are used, while other failures end the turn without
  // data.
  const struct {
    const char* m_Name;
    HRESULT m_Read;
    HRESULT m_Acquire;
    bool m_Seen;
  } cases[] = {
      {"input lost, acquired", DIERR_INPUTLOST, DI_OK, true},
      {"not acquired, acquired", DIERR_NOTACQUIRED, DI_OK, true},
      {"input lost, acquire refused", DIERR_INPUTLOST, E_ACCESSDENIED, false},
      {"invalid parameter", DIERR_INVALIDPARAM, DI_OK, false},
      {"overflow still carries data", DI_BUFFEROVERFLOW, DI_OK, true},
      {"other failure gives no data", DIERR_GENERIC, DI_OK, false},
  };
  for (const auto& c : cases) {
    CKeyboard keyboard("System Keyboard", &GUID_SysKeyboard, KEYBOARD_COOP, 8);
    CFakeInputDevice* device = m_Fake.m_Input.Last();
    // A normal turn first, so that SPACE is down with a press edge when the scripted failure
    // arrives.
    device->Key(DIK_SPACE, true);
    keyboard.Update();
    ASSERT_EQ(keyboard.GetStateByte(DIK_SPACE), INPUT_DOWN | INPUT_PRESSED);
    device->Key(DIK_Z, true);
    // Scripted after the constructor, which acquires the device itself and would use up the
    // acquire result. There is a single read failure, so the second read succeeds and can deliver
    // Z.
    device->m_ReadResults = {c.m_Read};
    device->m_AcquireResults = {c.m_Acquire};
    keyboard.Update();
    EXPECT_EQ(keyboard.GetStateByte(DIK_SPACE), INPUT_DOWN) << c.m_Name;  // edges cleared either way
    EXPECT_EQ(keyboard.IsDown(DIK_Z), c.m_Seen) << c.m_Name;
  }
}

TEST_F(CInputDeviceTest, ActivateConsumesWhatCameWhileAwayAndStartsFromNothing) {
  CKeyboard keyboard("System Keyboard", &GUID_SysKeyboard, KEYBOARD_COOP, 8);
  CFakeInputDevice* device = m_Fake.m_Input.Last();
  device->Key(DIK_Q, true);
  // A refused acquire still counts as success for Activate, unlike the unplugged device below,
  // which returns 0 and prints a warning.
  device->m_AcquireResults = {E_ACCESSDENIED};
  EXPECT_EQ(keyboard.Activate(), 1);
  EXPECT_EQ(keyboard.GetStateByte(DIK_Q), 0);
  // The press of Q was taken from the queue without reaching the key states, so it cannot turn up
  // in a later Update.
  EXPECT_TRUE(device->m_Events.empty());

  device->m_AcquireResults = {DIERR_UNPLUGGED};
  testing::internal::CaptureStdout();
  EXPECT_EQ(keyboard.Activate(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: can't re-acquire System Keyboard ! (DIERR_UNPLUGGED)\n");
}

TEST_F(CInputDeviceTest, CreationFailuresLeaveADeviceThatReadsNothing) {
  testing::internal::CaptureStdout();
  m_Fake.m_Input.m_CreateResult = DIERR_DEVICENOTREG;
  {
    CKeyboard keyboard("System Keyboard", &GUID_SysKeyboard, KEYBOARD_COOP, 8);
    // The status tells the failures apart: 2 when the device can't be created, 3 when its data
    // format is refused, and 0 when there is no GUID and so nothing to create.
    EXPECT_EQ(g_SystemStatus, 2);
    EXPECT_EQ(keyboard.GetDevice(), nullptr);
    // Without a device both calls still report success, so callers need no special case for it.
    EXPECT_EQ(keyboard.Update(), 1);
    EXPECT_EQ(keyboard.Activate(), 1);
  }
  m_Fake.m_Input.m_CreateResult = DI_OK;
  m_Fake.m_Input.m_NextCaps.dwButtons = 1;
  m_Fake.m_Input.m_Devices.clear();
  {
    // The fake's next device refuses its data format.
    struct CRefusingInput : CFakeDirectInput {
      // The failure has to be planted here, since the mouse's constructor sets the data format
      // before the test gets control back.
      HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN outer) override {
        const HRESULT hr = CFakeDirectInput::CreateDevice(guid, device, outer);
        Last()->m_FormatResult = DIERR_INVALIDPARAM;
        return hr;
      }
    } refusing;
    LPDIRECTINPUT8 saved = g_DirectInput;
    g_DirectInput = &refusing;
    CMouse mouse(nullptr, "System Mouse", &GUID_SysMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND, 8);
    // Put back at once because the replacement lives only in this block. It is declared before the
    // mouse and so outlives it.
    g_DirectInput = saved;
    EXPECT_EQ(g_SystemStatus, 3);
    EXPECT_EQ(mouse.GetDevice(), nullptr);
    EXPECT_EQ(refusing.Last()->m_Refs, 0u);  // released
  }
  {
    // A null GUID is no error: it resets the status from 3 to 0 and adds no line to the captured
    // output.
    CKeyboard placeholder("Nothing", nullptr, KEYBOARD_COOP, 8);
    EXPECT_EQ(g_SystemStatus, 0);
    EXPECT_EQ(placeholder.GetDevice(), nullptr);
  }
  // The refused format prints two lines, first the step with the device name and then the result,
  // while the failed creation prints the result alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Failed: DIERR_DEVICENOTREG\n"
            "Failed: can't set data format for 'System Mouse'\n"
            "Failed: DIERR_INVALIDPARAM\n");
}

TEST_F(CInputDeviceTest, StartupAcquireIsTriedFiveTimes50MsApart) {
  testing::internal::CaptureStdout();
  PlatTestResetSleeps();
  struct CNoAcquireInput : CFakeDirectInput {
    HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN outer) override {
      const HRESULT hr = CFakeDirectInput::CreateDevice(guid, device, outer);
      // The constructor does all its tries before it returns, so the five refusals must be in
      // place as soon as the device exists.
      Last()->m_AcquireResults.assign(5, DIERR_OTHERAPPHASPRIO);
      return hr;
    }
  } input;
  LPDIRECTINPUT8 saved = g_DirectInput;
  g_DirectInput = &input;
  {
    CKeyboard keyboard("System Keyboard", &GUID_SysKeyboard, KEYBOARD_COOP, 8);
    EXPECT_EQ(input.Last()->m_AcquireCalls, 5);
    EXPECT_NE(keyboard.GetDevice(), nullptr);  // still in use: acquired again on activation
  }
  g_DirectInput = saved;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed: can't acquire device 'System Keyboard' at startup\n");
  // Five tries have four waits between them, with none after the last.
  ASSERT_EQ(PlatTestSleepCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PlatTestSleepAt(i), 50u);
}

TEST_F(CInputDeviceTest, DevicesTakeTheFirstFreeEntryOfTheirTable) {
  std::vector<std::unique_ptr<CKeyboard>> keyboards;
  // One keyboard more than the table holds: the extra one is built without an entry, and the
  // others keep theirs.
  for (int i = 0; i < MAX_KEYBOARDS + 1; ++i)
    keyboards.push_back(std::make_unique<CKeyboard>("Keys", &GUID_SysKeyboard, KEYBOARD_COOP, 8));
  for (int i = 0; i < MAX_KEYBOARDS; ++i) EXPECT_EQ(g_Keyboards[i], keyboards[i].get());
  // Destroying a keyboard frees its entry, and the next one built takes that gap.
  keyboards[1].reset();
  EXPECT_EQ(g_Keyboards[1], nullptr);
  CKeyboard again("Keys", &GUID_SysKeyboard, KEYBOARD_COOP, 8);
  EXPECT_EQ(g_Keyboards[1], &again);
  // Destroys the surplus keyboard as well. A destructor may clear only its own entry, or the newer
  // keyboard in entry 1 would vanish from the table.
  keyboards.clear();
  EXPECT_EQ(g_Keyboards[1], &again);
  EXPECT_EQ(g_Keyboards[0], nullptr);
}

TEST_F(CInputDeviceTest, ButtonValueTellsHowMuchOfTheTurnTheInputWasDown) {
  // A press in this turn counts half, a release a quarter, and both edges with the key down three
  // quarters. A lone press edge and down with only a release edge contradict themselves, and both
  // give 0.
  const struct {
    BYTE m_State;
    float m_Value;
  } cases[] = {
      {0, 0.0f},
      {INPUT_DOWN, 1.0f},
      {INPUT_DOWN | INPUT_PRESSED, 0.5f},
      {INPUT_PRESSED, 0.0f},
      {INPUT_RELEASED, 0.25f},
      {INPUT_DOWN | INPUT_RELEASED, 0.0f},
      {INPUT_PRESSED | INPUT_RELEASED, 1.0f},
      {INPUT_DOWN | INPUT_PRESSED | INPUT_RELEASED, 0.75f},
  };
  CKeyboard keyboard("System Keyboard", &GUID_SysKeyboard, KEYBOARD_COOP, 8);
  for (const auto& c : cases) {
    // Writes the state byte directly and calls no Update, which also allows combinations that key
    // events would not produce.
    keyboard.GetStates()[DIK_X] = c.m_State;
    EXPECT_EQ(keyboard.GetButtonValue(DIK_X), c.m_Value) << int(c.m_State);
  }
  // The keyboard has 256 states, so this is the first index past the end and reads as 0.
  EXPECT_EQ(keyboard.GetButtonValue(256), 0.0f);
}

TEST_F(CInputDeviceTest, MouseSmoothingSpreadsMovementOverTurns) {
  // Mode 1 spreads a movement over two turns, with the larger half first: 5 becomes 3 and 2, and
  // -5 becomes -3 and -2. Mode 2 gives half at once and a quarter in each of the next two turns,
  // so 8 then 8 yields 4, 2 + 4, 2 + 2 and 2. In each row the outputs add up to the inputs, so no
  // movement is lost.
  const struct {
    int m_Mode;
    std::vector<LONG> m_In;
    std::vector<LONG> m_Out;
  } cases[] = {
      {0, {5, 0}, {5, 0}},
      {1, {5, 0, 0}, {3, 2, 0}},
      {1, {-5, 0}, {-3, -2}},
      {2, {8, 0, 0, 0}, {4, 2, 2, 0}},
      {2, {8, 8, 0, 0}, {4, 6, 4, 2}},
  };
  for (const auto& c : cases) {
    // A new mouse for each row, since movement still being spread would otherwise run into the
    // next one.
    CMouse mouse(nullptr, "System Mouse", &GUID_SysMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND, 8);
    mouse.SetSmoothing(c.m_Mode);
    CFakeInputDevice* device = m_Fake.m_Input.Last();
    std::vector<LONG> outX, outZ;
    for (LONG in : c.m_In) {
      device->m_Mouse.lX = in;
      device->m_Mouse.lZ = in;
      mouse.Update();
      outX.push_back(mouse.GetAxis(0));
      outZ.push_back(mouse.GetAxis(2));
    }
    EXPECT_EQ(outX, c.m_Out) << "mode " << c.m_Mode;
    EXPECT_EQ(outZ, c.m_Out) << "mode " << c.m_Mode;
  }
}

TEST_F(CInputDeviceTest, SecondClickWithin250MsIsADoubleClick) {
  CMouse mouse(nullptr, "System Mouse", &GUID_SysMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND, 8);
  CFakeInputDevice* device = m_Fake.m_Input.Last();
  // A click takes two updates, with the press at the given time and the release 20 ms later, so
  // the state byte ends with the release edge.
  auto click = [&](double at, int button) {
    g_FrameTime = at;
    device->m_Mouse.rgbButtons[button] = 0x80;
    mouse.Update();
    g_FrameTime = at + 20;
    device->m_Mouse.rgbButtons[button] = 0;
    mouse.Update();
  };
  click(1000, 0);
  EXPECT_EQ(mouse.GetStateByte(0), INPUT_RELEASED);
  EXPECT_EQ(mouse.GetDoubleClicked(), -1);
  click(1200, 0);
  EXPECT_EQ(mouse.GetDoubleClicked(), 0);
  // Clears the result so that the next check can only see a double click made after this point.
  mouse.SetDoubleClicked(-1);
  click(1300, 0);  // starts a new pair
  EXPECT_EQ(mouse.GetDoubleClicked(), -1);
  // The clicks of button 0 at 1300 and 1450 are only 150 ms apart, so it is the click between them
  // that keeps them from pairing.
  click(1400, 1);  // another button breaks the pair
  click(1450, 0);
  EXPECT_EQ(mouse.GetDoubleClicked(), -1);
  // 1700 - 1450 is exactly 250, so the limit is exclusive. Time runs from click to click: counted
  // from the release at 1470 it would be 230 and still pass.
  click(1700, 0);
  EXPECT_EQ(mouse.GetDoubleClicked(), -1);  // 250 ms is too late
}

TEST_F(CInputDeviceTest, MouseMovesItsCursorWithinLimits) {
  MouseCursor cursor;
  cursor.m_X = 630;
  cursor.m_Y = 5;
  cursor.m_MinX = 0;
  cursor.m_MinY = 2.5f;
  cursor.m_MaxX = 640;
  cursor.m_MaxY = 480;
  CMouse mouse(&cursor, "System Mouse", &GUID_SysMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND, 8);
  CFakeInputDevice* device = m_Fake.m_Input.Last();
  device->m_Mouse.lX = 9;
  device->m_Mouse.lY = -1;
  mouse.Update();
  EXPECT_EQ(cursor.m_X, 639);
  EXPECT_EQ(cursor.m_Y, 4);
  device->m_Mouse.lX = 1;
  device->m_Mouse.lY = -10;
  mouse.Update();
  EXPECT_EQ(cursor.m_X, 639);  // never beyond maximum - 1
  // 4 - 10 falls below the minimum of 2.5, and the cursor ends at 2, without the fraction.
  EXPECT_EQ(cursor.m_Y, 2);
  device->m_Mouse.lX = -700;
  mouse.Update();
  EXPECT_EQ(cursor.m_X, 0);
}

TEST_F(CInputDeviceTest, JoystickTakesItsCountsFromTheCapabilitiesWithinLimits) {
  // The limits are 8 axes, 32 buttons and 4 hats, the sizes in DirectInput's joystick state.
  // Capabilities of all zeros leave the counts at these limits, so a caller must check the device
  // and not the counts.
  const struct {
    DWORD m_Axes, m_Buttons, m_Povs;
    int m_NumAxes, m_NumButtons, m_NumPovs;
    bool m_HasDevice;
  } cases[] = {
      {2, 10, 1, 2, 10, 1, true},
      {10, 40, 6, 8, 32, 4, true},
      {0, 0, 0, 8, 32, 4, false},  // nothing to read: the device goes
  };
  for (const auto& c : cases) {
    m_Fake.m_Input.m_NextCaps.dwAxes = c.m_Axes;
    m_Fake.m_Input.m_NextCaps.dwButtons = c.m_Buttons;
    m_Fake.m_Input.m_NextCaps.dwPOVs = c.m_Povs;
    CJoystick joystick("Joy 1", &GUID_Joystick, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 0);
    EXPECT_EQ(joystick.GetAxisCount(), c.m_NumAxes);
    EXPECT_EQ(joystick.GetStateCount(), c.m_NumButtons);
    EXPECT_EQ(joystick.GetPovCount(), c.m_NumPovs);
    EXPECT_EQ(joystick.GetDevice() != nullptr, c.m_HasDevice);
  }
}

TEST_F(CInputDeviceTest, JoystickAxesGetTheRangeAndDeadZoneHatsAndButtonsAreRead) {
  m_Fake.m_Input.m_NextCaps.dwAxes = 3;
  m_Fake.m_Input.m_NextCaps.dwButtons = 4;
  m_Fake.m_Input.m_NextCaps.dwPOVs = 2;
  // Set before the constructor, which passes it on to each axis it finds.
  g_JoyDeadZone = 2500;
  CJoystick joystick("Joy 1", &GUID_Joystick, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 0);
  CFakeInputDevice* device = m_Fake.m_Input.Last();
  const std::map<DWORD, std::pair<LONG, LONG>> ranges = {
      {DIJOFS_X, {-512, 512}}, {DIJOFS_Y, {-512, 512}}, {DIJOFS_Z, {-512, 512}}};
  EXPECT_EQ(device->m_Ranges, ranges);  // the missing axes are skipped silently
  // The keys are byte offsets in the joystick state: X, Y and Z are four bytes apart, giving 0, 4
  // and 8.
  EXPECT_EQ(device->m_DeadZones, (std::map<DWORD, DWORD>{{0, 2500}, {4, 2500}, {8, 2500}}));
  EXPECT_TRUE(device->m_Acquired);

  const struct {
    DWORD m_Raw;
    LONG m_Pov;
  } hats[] = {{0xFFFFFFFF, -1}, {9000, 9000}, {0, 0}, {0x0001FFFF, -1}, {31500, 31500}};
  for (const auto& h : hats) {
    device->m_Joy.rgdwPOV[0] = h.m_Raw;
    device->m_Joy.lY = -300;
    joystick.Update();
    EXPECT_EQ(joystick.GetPov(0), h.m_Pov) << h.m_Raw;
    EXPECT_EQ(joystick.GetAxis(1), -300);
  }
  device->m_Joy.rgbButtons[3] = 0x80;
  device->m_Joy.rgbButtons[2] = 0x7F;  // only bit 7 counts
  joystick.Update();
  EXPECT_EQ(joystick.GetStateByte(3), INPUT_DOWN | INPUT_PRESSED);
  EXPECT_EQ(joystick.GetStateByte(2), 0);
  device->m_Joy.rgbButtons[3] = 0;
  joystick.Update();
  EXPECT_EQ(joystick.GetStateByte(3), INPUT_RELEASED);
}

TEST_F(CInputDeviceTest, EnumerationKeepsAtMost24Devices) {
  for (int i = 0; i < 30; ++i) m_Fake.m_Input.AttachController(("Pad " + std::to_string(i)).c_str());
  EXPECT_EQ(EnumInputDevices(DI8DEVCLASS_GAMECTRL, DIEDFL_ATTACHEDONLY), 24);
  // The list stops at 24 although 30 are attached, so the last entry, index 23, is "Pad 23".
  EXPECT_EQ(g_InputDeviceCount, 24);
  EXPECT_STREQ(g_InputDeviceList[23].tszInstanceName, "Pad 23");
  // Enumerating again starts the count from zero and does not add to the 24 found before.
  m_Fake.m_Input.m_Attached.resize(2);
  EXPECT_EQ(EnumInputDevices(DI8DEVCLASS_GAMECTRL, DIEDFL_ATTACHEDONLY), 2);
}

TEST(InputResultName, NamesTheDirectInputResults) {
  // Several DirectInput results share one value, so a single name stands for them: S_FALSE is also
  // DI_BUFFEROVERFLOW, and E_ACCESSDENIED is named DIERR_HANDLEEXISTS though a refused acquire
  // returns the same value. An unknown result is printed in hexadecimal.
  const struct {
    HRESULT m_Result;
    const char* m_Name;
  } cases[] = {
      {DI_OK, "DI_OK"},
      {S_FALSE, "DI_BUFFEROVERFLOW"},
      {DI_POLLEDDEVICE, "DI_POLLEDDEVICE"},
      {DIERR_NOTFOUND, "DIERR_NOTFOUND"},
      {DIERR_INPUTLOST, "DIERR_INPUTLOST"},
      {DIERR_NOTACQUIRED, "DIERR_NOTACQUIRED"},
      {DIERR_INVALIDPARAM, "DIERR_INVALIDPARAM"},
      {E_ACCESSDENIED, "DIERR_HANDLEEXISTS"},
      {DIERR_OLDDIRECTINPUTVERSION, "DIERR_OLDDIRECTINPUTVERSION"},
      {DIERR_ALREADYINITIALIZED, "DIERR_ALREADYINITIALIZED"},
      {static_cast<HRESULT>(0x80001234), "Unknown error 0x80001234"},
  };
  for (const auto& c : cases) EXPECT_STREQ(DIResultName(c.m_Result), c.m_Name);
}

// Uses no fixture, so no fake is installed and InitInput has to fill g_DirectInput itself.
TEST(InputStartup, InitInputCreatesDirectInput) {
  ASSERT_EQ(InitInput(), 1);
  EXPECT_EQ(g_SystemStatus, 0);
  ASSERT_NE(g_DirectInput, nullptr);
  // The real layer gives the system keyboard.
  {
    CKeyboard keyboard("System Keyboard", &GUID_SysKeyboard, KEYBOARD_COOP, 8);
    EXPECT_NE(keyboard.GetDevice(), nullptr);
    EXPECT_EQ(g_SystemStatus, 0);
  }
  // Released only after the keyboard's block has ended. The pointer is then cleared so that later
  // code does not find a released object.
  g_DirectInput->Release();
  g_DirectInput = nullptr;
}

}  // namespace
