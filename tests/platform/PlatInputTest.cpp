/*
 * Drives the platform layer's DirectInput 8 objects from the SDL side and checks what a caller
 * reads back. Keyboard, mouse and focus input is built as SDL events and pushed through
 * PlatDispatchEvent; controller input is set on a virtual SDL joystick and picked up by polling
 * the device. Key, button and foreground state is shared by the whole process, so the fixture
 * resets it before a test and releases its devices afterwards. A device is created, given a data
 * format and set up before it is acquired, since setup is refused once it is acquired. The X11
 * test at the end uses a real window to check the pointer itself.
 */
#include <gtest/gtest.h>

#include "Xvfb.h"

#include <dinput.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "PlatInputLocal.h"
#include "PlatformLocal.h"

namespace {

// Fills in the scancode and leaves the keycode at zero, so the layer has to work from the key's
// position. A repeat is a second key-down with the repeat flag set, as SDL sends it for a held
// key.
void SendKey(SDL_Scancode scancode, bool down, bool repeat = false) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.keysym.scancode = scancode;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  PlatDispatchEvent(event);
}

void SendWindowEvent(SDL_WindowEventID id) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = id;
  PlatDispatchEvent(event);
}

// The deltas are relative. The absolute position stays zero, so the layer must not derive movement
// from it.
void SendMotion(int dx, int dy) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.xrel = dx;
  event.motion.yrel = dy;
  PlatDispatchEvent(event);
}

// Positive notches turn the wheel away from the user. The direction is set to normal because SDL
// reports inverted values when it is flipped.
void SendWheel(int notches) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = notches;
  event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  PlatDispatchEvent(event);
}

// Takes SDL's button numbers, which start at 1 with left, middle, right. DirectInput's order is
// left, right, middle, counted from 0.
void SendButton(Uint8 button, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = button;
  PlatDispatchEvent(event);
}

// One buffered key change reduced to its code and direction. Time stamps and sequence numbers are
// left out, so expected lists can be written as plain literals.
struct SRecord {
  DWORD m_Code;
  bool m_Down;
  bool operator==(const SRecord& other) const { return m_Code == other.m_Code && m_Down == other.m_Down; }
};

// Lets gtest print a failed comparison in readable form. The stream is put back to decimal after
// the code so that later numbers in the same message are not printed in hex.
std::ostream& operator<<(std::ostream& out, const SRecord& record) {
  return out << "0x" << std::hex << record.m_Code << std::dec << (record.m_Down ? " down" : " up");
}

class CInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Foreground devices can be acquired only while the application counts as active, so this must
    // come before a test acquires one.
    PlatSetInputForeground(true);
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, reinterpret_cast<void**>(&m_Input),
                                 nullptr),
              DI_OK);
    // Every key starts up, whatever an earlier test in this process left.
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) SendKey(static_cast<SDL_Scancode>(sc), false);
    // The eight buttons match the eight entries of DIMOUSESTATE2. No device exists yet at this
    // point, so these releases leave no records in a buffer a test will read.
    for (Uint8 b = 1; b <= 8; ++b) SendButton(b, false);
  }
  void TearDown() override {
    // The devices are released before the interface that made them.
    for (IDirectInputDevice8* device : m_Devices) device->Release();
    m_Input->Release();
    // Tests that send a focus loss leave the process inactive, and this undoes it for whatever
    // runs next.
    PlatSetInputForeground(true);
  }

  // Returns an acquired keyboard owned by m_Devices, so a test must not release it. The buffer
  // size is the number of records kept between reads, and the overflow tests depend on the default
  // of 8.
  IDirectInputDevice8* Keyboard(DWORD coop = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DWORD bufferSize = 8) {
    IDirectInputDevice8* device = nullptr;
    EXPECT_EQ(m_Input->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
    m_Devices.push_back(device);
    EXPECT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, coop), DI_OK);
    // The header gives the full size, the header size, object 0 and DIPH_DEVICE, so the value
    // applies to the whole device and not to one key.
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, bufferSize};
    EXPECT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    // Acquire comes last because the format, cooperative level and buffer size are refused with
    // DIERR_ACQUIRED afterwards.
    EXPECT_EQ(device->Acquire(), DI_OK);
    return device;
  }

  // Sets no buffer size, so tests read this mouse through GetDeviceState and not through Read. The
  // device is owned by m_Devices and comes back acquired.
  IDirectInputDevice8* Mouse(DWORD coop) {
    IDirectInputDevice8* device = nullptr;
    EXPECT_EQ(m_Input->CreateDevice(GUID_SysMouse, &device, nullptr), DI_OK);
    m_Devices.push_back(device);
    EXPECT_EQ(device->SetDataFormat(&c_dfDIMouse2), DI_OK);
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, coop), DI_OK);
    EXPECT_EQ(device->Acquire(), DI_OK);
    return device;
  }

  // Reads up to max records; the result code goes to *result.
  static std::vector<SRecord> Read(IDirectInputDevice8* device, DWORD max = 8, HRESULT* result = nullptr) {
    // The local array bounds the read, so max must not exceed 32.
    DIDEVICEOBJECTDATA data[32];
    // GetDeviceData takes the room in the array through count and returns the number of records
    // written in it.
    DWORD count = max;
    // With flags 0 the records are removed as they are read; DIGDD_PEEK would leave them in the
    // buffer.
    const HRESULT hr = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0);
    if (result) *result = hr;
    std::vector<SRecord> records;
    // DI_BUFFEROVERFLOW is a success code, so the records read along with it are still returned.
    // After a failure count says nothing about the array, and the caller gets an empty list. A
    // test that must tell failure from an empty buffer has to pass result.
    if (FAILED(hr)) return records;
    // Bit 0x80 of the data is set for a press and clear for a release, while dwOfs holds the key
    // code.
    for (DWORD i = 0; i < count; ++i) records.push_back({data[i].dwOfs, (data[i].dwData & 0x80) != 0});
    return records;
  }

  IDirectInput8* m_Input = nullptr;
  // Holds one reference for each device the helpers hand out, which TearDown gives back.
  std::vector<IDirectInputDevice8*> m_Devices;
};

// The keypad and the separate keys differ by the extended bit 0x80: keypad 8 is 0x48 and the up
// arrow is 0x48 | 0x80 = 0xC8. Enter and keypad Enter follow the same pattern with 0x1C and 0x9C,
// and so do Num Lock and Pause with 0x45 and 0xC5. A scancode without a DirectInput code gives 0.
TEST(PlatInputKeys, ScancodesGivePositionalDirectInputCodes) {
  const struct {
    SDL_Scancode m_Scancode;
    int m_Code;
  } cases[] = {
      {SDL_SCANCODE_LSHIFT, 0x2A},
      {SDL_SCANCODE_RSHIFT, 0x36},
      {SDL_SCANCODE_Q, 0x10},
      {SDL_SCANCODE_A, 0x1E},
      {SDL_SCANCODE_M, 0x32},
      {SDL_SCANCODE_SEMICOLON, 0x27},
      {SDL_SCANCODE_UP, 0xC8},
      {SDL_SCANCODE_DOWN, 0xD0},
      {SDL_SCANCODE_LEFT, 0xCB},
      {SDL_SCANCODE_RIGHT, 0xCD},
      {SDL_SCANCODE_KP_8, 0x48},
      {SDL_SCANCODE_KP_5, 0x4C},
      {SDL_SCANCODE_KP_0, 0x52},
      {SDL_SCANCODE_KP_PERIOD, 0x53},
      {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_KP_DIVIDE, 0xB5},
      {SDL_SCANCODE_KP_MULTIPLY, 0x37},
      {SDL_SCANCODE_PAUSE, 0xC5},
      {SDL_SCANCODE_PRINTSCREEN, 0xB7},
      {SDL_SCANCODE_F11, 0x57},
      {SDL_SCANCODE_F12, 0x58},
      {SDL_SCANCODE_LGUI, 0xDB},
      {SDL_SCANCODE_RGUI, 0xDC},
      {SDL_SCANCODE_APPLICATION, 0xDD},
      {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
      {SDL_SCANCODE_RCTRL, 0x9D},
      {SDL_SCANCODE_RALT, 0xB8},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
      {SDL_SCANCODE_RETURN, 0x1C},
      {SDL_SCANCODE_ESCAPE, 0x01},
      {SDL_SCANCODE_UNKNOWN, 0},
      {SDL_SCANCODE_F20, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PlatScancodeToDik(c.m_Scancode), c.m_Code) << SDL_GetScancodeName(c.m_Scancode);
}

TEST(PlatInputKeys, NoTwoKeysShareACodeButTheSamePositions) {
  // Only keys that stand in the same place on some board share a code.
  const std::map<int, int> sharedCodes = {{0x2B, 2}, {0xA0, 2}, {0xB7, 2}};
  // Counts how many scancodes lead to a code, so that a duplicate made by a wrong table entry
  // shows up under the code itself.
  std::map<int, int> uses;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    const int code = PlatScancodeToDik(static_cast<SDL_Scancode>(sc));
    // A code indexes the 256-byte keyboard state, so a value outside 0..255 would reach past that
    // array.
    ASSERT_GE(code, 0);
    ASSERT_LT(code, 256);
    // Zero means the key has no code. Many scancodes share it, so it must not count as a
    // duplicate.
    if (code) ++uses[code];
  }
  for (const auto& [code, count] : uses) {
    const auto shared = sharedCodes.find(code);
    // The count is exact in both directions. A code listed above with 2 fails when a third key
    // takes it and also when one of its two keys loses it.
    EXPECT_EQ(count, shared == sharedCodes.end() ? 1 : shared->second) << std::hex << code;
  }
}

// The parameter is laid out like the lParam of a key message: the scan code in bits 16 to 23, the
// extended flag in bit 24, and in bit 25 the wish not to tell left from right. So 0x48 alone is
// keypad 8, and with bit 24 it is the up arrow.
TEST(PlatInputKeys, KeyNamesByCode) {
  const struct {
    LONG m_Param;
    const char* m_Name;
  } cases[] = {
      {0x2A << 16, "Shift"},
      {0x36 << 16, "Right Shift"},
      {(0x36 << 16) | (1 << 25), "Shift"},  // left and right not told apart
      {0x01 << 16, "Esc"},
      {0x1E << 16, "A"},
      {0x48 << 16, "Num 8"},
      {(0x48 << 16) | (1 << 24), "Up"},
      {0x45 << 16, "Num Lock"},
      {(0x45 << 16) | (1 << 24), "Pause"},
      {(0x1C << 16) | (1 << 24), "Num Enter"},
      {(0x5B << 16) | (1 << 24), "Left Windows"},
      {0x57 << 16, "F11"},
      {0x7F << 16, ""},
  };
  for (const auto& c : cases) {
    // The old contents show that a key without a name really clears the buffer: 0x7F must leave an
    // empty string and not "junk".
    char name[64] = "junk";
    const int length = GetKeyNameTextA(c.m_Param, name, sizeof(name));
    EXPECT_STREQ(name, c.m_Name);
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.m_Name)));
  }
  // Four bytes hold three characters and the terminator, so the name of Caps Lock is cut to "Cap".
  // The returned length is 3, without the terminator.
  char cut[4];
  EXPECT_EQ(GetKeyNameTextA(0x3A << 16, cut, sizeof(cut)), 3);
  EXPECT_STREQ(cut, "Cap");
}

TEST(PlatInputCreate, RefusesWrongVersionInterfaceAndAggregation) {
  // Shared by the refused calls, so a pointer written by one of them would also be noticed after
  // the next.
  IDirectInput8* input = nullptr;
  const struct {
    DWORD m_Version;
    const GUID* m_Iid;
    HRESULT m_Result;
  } cases[] = {
      {0x0700, &IID_IDirectInput8A, DIERR_OLDDIRECTINPUTVERSION},
      {0x0900, &IID_IDirectInput8A, DIERR_BETADIRECTINPUTVERSION},
      {0x0800, &IID_IUnknown, DIERR_NOINTERFACE},
  };
  // The version is compared with 0x0800: 0x0700 is too old and 0x0900 too new. The third case has
  // the right version, so its refusal comes from the interface id alone.
  for (const auto& c : cases) {
    EXPECT_EQ(DirectInput8Create(nullptr, c.m_Version, *c.m_Iid, reinterpret_cast<void**>(&input), nullptr),
              c.m_Result);
    EXPECT_EQ(input, nullptr);
  }
  ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(&input), nullptr), DI_OK);
  IDirectInputDevice8* device = nullptr;
  // A non-null outer object asks for aggregation. The interface itself serves as one here because
  // any non-null pointer will do.
  EXPECT_EQ(input->CreateDevice(GUID_SysKeyboard, &device, input), DIERR_NOAGGREGATION);
  EXPECT_EQ(input->CreateDevice(GUID_Joystick, &device, nullptr), DIERR_DEVICENOTREG);
  // Checked once after both refusals: neither may leave a pointer that a caller would later
  // release.
  EXPECT_EQ(device, nullptr);
  input->Release();
}

// Seven events give three records. Left Shift goes down (0x2A), its two repeats change nothing, A
// goes down (0x1E) and Shift comes up. The second release finds the key already up, and F20 has no
// code to record.
TEST_F(CInputTest, KeyboardRecordsOneChangePerEventAndIgnoresSystemRepeat) {
  IDirectInputDevice8* keyboard = Keyboard();
  SendKey(SDL_SCANCODE_LSHIFT, true);
  SendKey(SDL_SCANCODE_LSHIFT, true, true);  // the system's auto-repeat
  SendKey(SDL_SCANCODE_LSHIFT, true, true);
  SendKey(SDL_SCANCODE_A, true);
  SendKey(SDL_SCANCODE_LSHIFT, false);
  SendKey(SDL_SCANCODE_LSHIFT, false);  // no change: no record
  SendKey(SDL_SCANCODE_F20, true);      // no DirectInput code
  // Starts as a failure, so the DI_OK below must have come from the read.
  HRESULT result = E_FAIL;
  EXPECT_EQ(Read(keyboard, 8, &result), (std::vector<SRecord>{{0x2A, true}, {0x1E, true}, {0x2A, false}}));
  EXPECT_EQ(result, DI_OK);
  // The first read took the records out, so nothing is left for a second one.
  EXPECT_TRUE(Read(keyboard).empty());

  BYTE keys[256];
  // The state is kept apart from the buffer: A still reads as held although its record has been
  // consumed.
  ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
  EXPECT_EQ(keys[0x1E], 0x80);
  EXPECT_EQ(keys[0x2A], 0);
}

// The digit keys 1, 2 and 3 have the codes 0x02, 0x03 and 0x04. The peek reports three records,
// then two reads of at most two return 2 + 1, which shows that the peek removed none and that the
// rest waits in order.
TEST_F(CInputTest, ReadTakesAtMostWhatIsAskedAndPeekLeavesRecords) {
  IDirectInputDevice8* keyboard = Keyboard();
  SendKey(SDL_SCANCODE_1, true);
  SendKey(SDL_SCANCODE_2, true);
  SendKey(SDL_SCANCODE_3, true);
  DIDEVICEOBJECTDATA data[8];
  DWORD count = 8;
  ASSERT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, DIGDD_PEEK), DI_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(Read(keyboard, 2), (std::vector<SRecord>{{0x02, true}, {0x03, true}}));
  EXPECT_EQ(Read(keyboard, 2), (std::vector<SRecord>{{0x04, true}}));
}

// Buffer size 8 is filled by A to H, so the next four events find no room. The layer then compares
// the key states the reader knows with the real ones and reports the differences as new records. J
// went down and up unseen, so its state matches and it is left out.
TEST_F(CInputTest, OverflowDropsNewestThenTellsEveryKeyWhoseStateWasLost) {
  IDirectInputDevice8* keyboard = Keyboard();
  const SDL_Scancode keys[] = {SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D,
                               SDL_SCANCODE_E, SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H};
  for (SDL_Scancode key : keys) SendKey(key, true);
  SendKey(SDL_SCANCODE_A, false);  // lost: A must not stay down
  SendKey(SDL_SCANCODE_I, true);   // lost, still held: must still go down
  SendKey(SDL_SCANCODE_J, true);   // lost, released again: nothing to tell
  SendKey(SDL_SCANCODE_J, false);

  HRESULT result = E_FAIL;
  const std::vector<SRecord> first = Read(keyboard, 8, &result);
  // The overflow is told along with the eight records that did fit, from A (0x1E) to H (0x23).
  EXPECT_EQ(result, DI_BUFFEROVERFLOW);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first.front(), (SRecord{0x1E, true}));
  EXPECT_EQ(first.back(), (SRecord{0x23, true}));

  // The catch-up records come in order of key code, not of time: I (0x17) going down precedes A
  // (0x1E) coming up, although A was released first. The result is DI_OK again because the reader
  // has now been told everything.
  EXPECT_EQ(Read(keyboard, 8, &result), (std::vector<SRecord>{{0x17, true}, {0x1E, false}}));
  EXPECT_EQ(result, DI_OK);
  SendKey(SDL_SCANCODE_K, true);  // the buffer takes new events again
  EXPECT_EQ(Read(keyboard), (std::vector<SRecord>{{0x25, true}}));
}

// With room for two records, keys 1 and 2 are kept, while 3, 4, 5 and the release of 1 are lost.
// Key 6 joins the differences later, which makes five. They come out as 2 + 2 + 1 over three
// reads, since a catch-up read gives no more than the buffer size even when eight are asked for.
TEST_F(CInputTest, OverflowTooLargeForOneReadCatchesUpOverSeveral) {
  IDirectInputDevice8* keyboard = Keyboard(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 2);
  for (SDL_Scancode key : {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5})
    SendKey(key, true);
  SendKey(SDL_SCANCODE_1, false);
  HRESULT result = E_FAIL;
  EXPECT_EQ(Read(keyboard, 8, &result), (std::vector<SRecord>{{0x02, true}, {0x03, true}}));
  EXPECT_EQ(result, DI_BUFFEROVERFLOW);
  SendKey(SDL_SCANCODE_6, true);  // arrives while catching up: carried by the key state
  // Lowest code first: key 1 is up (0x02), then key 3 is down (0x04). Key 6 was pressed before
  // this read, but its code 0x07 puts it last.
  EXPECT_EQ(Read(keyboard), (std::vector<SRecord>{{0x02, false}, {0x04, true}}));
  EXPECT_EQ(Read(keyboard), (std::vector<SRecord>{{0x05, true}, {0x06, true}}));
  EXPECT_EQ(Read(keyboard), (std::vector<SRecord>{{0x07, true}}));
  EXPECT_TRUE(Read(keyboard).empty());
}

// Two keyboards see the same events and differ in cooperative level alone. The background one
// keeps recording while the application is inactive, and the foreground one loses its acquisition.
TEST_F(CInputTest, ForegroundDevicesFollowTheApplicationsActiveState) {
  IDirectInputDevice8* foreground = Keyboard();
  IDirectInputDevice8* background = Keyboard(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  SendWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  SendKey(SDL_SCANCODE_Z, true);
  HRESULT result = DI_OK;
  Read(foreground, 8, &result);
  // The loss is reported once as DIERR_INPUTLOST. From the next read on the device is plainly not
  // acquired, so a caller that waits for INPUTLOST must react the first time.
  EXPECT_EQ(result, DIERR_INPUTLOST);
  Read(foreground, 8, &result);
  EXPECT_EQ(result, DIERR_NOTACQUIRED);
  // Getting the device back fails until the application is active again, so callers have to keep
  // retrying.
  EXPECT_EQ(foreground->Acquire(), DIERR_OTHERAPPHASPRIO);
  EXPECT_EQ(Read(background), (std::vector<SRecord>{{0x2C, true}}));

  SendWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_EQ(foreground->Acquire(), DI_OK);
  // A second Acquire is harmless and says so with a success code other than DI_OK.
  EXPECT_EQ(foreground->Acquire(), DI_NOEFFECT);
  EXPECT_TRUE(Read(foreground).empty());  // what came while away is not replayed
  BYTE keys[256];
  // Z was pressed while this device was not acquired and has no record in it, yet it reads as
  // held, because the key states are followed for the process and not per device.
  ASSERT_EQ(foreground->GetDeviceState(sizeof(keys), keys), DI_OK);
  EXPECT_EQ(keys[0x2C], 0x80);
}

// Goes through the refusals in two stages: first those caused by being acquired, then, after
// Unacquire, those caused by the arguments themselves.
TEST_F(CInputTest, SetupIsRefusedWhileAcquiredAndWithBadArguments) {
  IDirectInputDevice8* keyboard = Keyboard();
  EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DIERR_ACQUIRED);
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
  DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 16};
  EXPECT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_ACQUIRED);
  ASSERT_EQ(keyboard->Unacquire(), DI_OK);
  size.dwData = 0xFFFFFFFF;  // held at the layer's limit
  EXPECT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
  // Reads back into the same structure, so the 0xFFFFFFFF written before must be replaced by the
  // size really in use, 4096.
  EXPECT_EQ(keyboard->GetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
  EXPECT_EQ(size.dwData, 4096u);
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIJoystick), DIERR_INVALIDPARAM);
  // Exclusive and nonexclusive contradict each other. The next call fails for the opposite reason,
  // as it names neither foreground nor background.
  EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
            DIERR_INVALIDPARAM);
  EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
  // The range is well formed, so the refusal is about the property: a keyboard has no axis to
  // apply it to.
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_BYOFFSET}, -512, 512};
  EXPECT_EQ(keyboard->SetProperty(DIPROP_RANGE, &range.diph), DIERR_UNSUPPORTED);
  BYTE keys[256];
  EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
  // The device is not acquired here either, yet the answer is about the size, so the size is
  // checked before the acquisition. It must match the 256 bytes of the keyboard format.
  EXPECT_EQ(keyboard->GetDeviceState(100, keys), DIERR_INVALIDPARAM);
}

// Movement adds up between reads: X is 3 + 4 = 7 and Y is -2 + 1 = -1. A wheel notch counts 120,
// so -2 notches give -240. SDL's right button lands in entry 1 and its middle button in entry 2.
TEST_F(CInputTest, MouseGivesMovementSinceLastReadWheelAndButtons) {
  IDirectInputDevice8* mouse = Mouse(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
  EXPECT_FALSE(PlatMouseCaptured());
  SendMotion(3, -2);
  SendMotion(4, 1);
  SendWheel(-2);
  SendButton(SDL_BUTTON_RIGHT, true);
  SendButton(SDL_BUTTON_MIDDLE, true);
  SendButton(SDL_BUTTON_MIDDLE, false);  // a click between two reads still shows once
  DIMOUSESTATE2 state{};
  ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.lX, 7);
  EXPECT_EQ(state.lY, -1);
  EXPECT_EQ(state.lZ, -240);
  EXPECT_EQ(state.rgbButtons[0], 0);
  EXPECT_EQ(state.rgbButtons[1], 0x80);
  EXPECT_EQ(state.rgbButtons[2], 0x80);
  // Reading resets the sums and the remembered click, but not a button that is still held, so
  // entry 1 stays at 0x80 and entry 2 falls to 0.
  ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.lX, 0);
  EXPECT_EQ(state.lY, 0);
  EXPECT_EQ(state.lZ, 0);
  EXPECT_EQ(state.rgbButtons[1], 0x80);
  EXPECT_EQ(state.rgbButtons[2], 0);
  SendButton(SDL_BUTTON_RIGHT, false);
}

// The capture follows two conditions together, an exclusive level and a live acquisition, so the
// test switches each of them in turn.
TEST_F(CInputTest, ExclusiveMouseHoldsThePointerWhileAcquired) {
  IDirectInputDevice8* mouse = Mouse(DISCL_EXCLUSIVE | DISCL_FOREGROUND);
  EXPECT_TRUE(PlatMouseCaptured());
  // The menus switch to the system cursor at run time.
  ASSERT_EQ(mouse->Unacquire(), DI_OK);
  EXPECT_FALSE(PlatMouseCaptured());
  // The level can be changed only between Unacquire and Acquire.
  ASSERT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  EXPECT_FALSE(PlatMouseCaptured());
  ASSERT_EQ(mouse->Unacquire(), DI_OK);
  ASSERT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  EXPECT_TRUE(PlatMouseCaptured());
  // No read or Unacquire follows; the focus event alone has to free the pointer.
  SendWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);  // losing the foreground gives the pointer back
  EXPECT_FALSE(PlatMouseCaptured());
}

// A virtual controller the test drives through its own handle.
class CJoystickTest : public CInputTest {
 protected:
  // The base comes first: it creates the interface, and the joystick subsystem has to be running
  // before a virtual pad can be attached.
  void SetUp() override {
    CInputTest::SetUp();
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_JOYSTICK));
    // Three axes, twelve buttons and two hats. The tests below count on these numbers, for example
    // when they use button 11 as the last one.
    m_Index = Attach("Test Pad", 3, 12, 2);
    ASSERT_GE(m_Index, 0);
    // Opened separately from the DirectInput device, because SDL sets virtual axes, hats and
    // buttons through a joystick handle.
    m_Handle = SDL_JoystickOpen(m_Index);
    ASSERT_NE(m_Handle, nullptr);
  }
  void TearDown() override {
    // The devices go first, while the pad is still attached. The list is then cleared so that the
    // base TearDown does not release them a second time.
    for (IDirectInputDevice8* device : m_Devices) device->Release();
    m_Devices.clear();
    // A test that unplugs the pad itself leaves null and -1 here, which makes these two steps drop
    // out.
    if (m_Handle) SDL_JoystickClose(m_Handle);
    if (m_Index >= 0) SDL_JoystickDetachVirtual(m_Index);
    CInputTest::TearDown();
  }

  // Returns SDL's device index, or a negative value on failure. The game controller type is what
  // makes the pad enumerate as a gamepad.
  static int Attach(const char* name, int axes, int buttons, int hats) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
  }

  std::vector<DIDEVICEINSTANCEA> Enumerate() {
    std::vector<DIDEVICEINSTANCEA> found;
    // The lambda captures nothing so that it can turn into the plain callback pointer; the vector
    // travels through the context argument. Instances are copied into it, so they stay usable
    // after the enumeration.
    auto collect = [](LPCDIDEVICEINSTANCEA instance, LPVOID context) -> BOOL {
      static_cast<std::vector<DIDEVICEINSTANCEA>*>(context)->push_back(*instance);
      return DIENUM_CONTINUE;
    };
    EXPECT_EQ(m_Input->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &found, DIEDFL_ATTACHEDONLY), DI_OK);
    return found;
  }

  // Leaves the device unacquired, unlike Keyboard and Mouse, so that a test can still set ranges
  // and dead zones. Returns null when creation fails, which callers check before going on.
  IDirectInputDevice8* Open(const DIDEVICEINSTANCEA& instance) {
    IDirectInputDevice8* device = nullptr;
    EXPECT_EQ(m_Input->CreateDevice(instance.guidInstance, &device, nullptr), DI_OK);
    if (!device) return nullptr;
    m_Devices.push_back(device);
    EXPECT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    return device;
  }

  // A range needs the structure with two limits, a and b. Other properties carry a single DWORD
  // taken from a, and b is ignored. The offset names the axis by its place in DIJOYSTATE.
  static HRESULT SetAxisProperty(IDirectInputDevice8* device, REFGUID property, DWORD offset, LONG a, LONG b = 0) {
    if (property == DIPROP_RANGE) {
      DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET}, a, b};
      return device->SetProperty(property, &range.diph);
    }
    DIPROPDWORD value{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET}, static_cast<DWORD>(a)};
    return device->SetProperty(property, &value.diph);
  }

  // Hides the base class's Read, so in these tests the name means a state snapshot and not
  // buffered records. Poll comes first because values set on a virtual joystick show up only after
  // SDL updates its joysticks.
  static DIJOYSTATE Read(IDirectInputDevice8* device) {
    DIJOYSTATE state{};
    EXPECT_EQ(device->Poll(), DI_OK);
    EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
    return state;
  }

  // A device index, not an instance id, so it would shift if a joystick with a lower index were
  // removed.
  int m_Index = -1;
  SDL_Joystick* m_Handle = nullptr;
};

TEST_F(CJoystickTest, EnumerationNamesControllersAndFindsNewOnes) {
  std::vector<DIDEVICEINSTANCEA> found = Enumerate();
  // Holds only where no other controller is attached to the machine.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].tszInstanceName, "Test Pad");
  // The low byte of dwDevType is the main type; the higher bits carry the subtype and flags.
  EXPECT_EQ(found[0].dwDevType & 0xFF, static_cast<DWORD>(DI8DEVTYPE_GAMEPAD));

  const int second = Attach("Second Pad", 2, 4, 0);
  ASSERT_GE(second, 0);
  found = Enumerate();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_STREQ(found[1].tszInstanceName, "Second Pad");
  EXPECT_NE(found[0].guidInstance, found[1].guidInstance);
  EXPECT_EQ(m_Input->GetDeviceStatus(found[1].guidInstance), DI_OK);
  SDL_JoystickDetachVirtual(second);
  // The saved GUID is still recognised after the pad has gone, so the answer is a status and not
  // an error.
  EXPECT_EQ(m_Input->GetDeviceStatus(found[1].guidInstance), DI_NOTATTACHED);
  EXPECT_EQ(Enumerate().size(), 1u);
}

TEST_F(CJoystickTest, CapabilitiesAndAxisRangeByOffset) {
  IDirectInputDevice8* pad = Open(Enumerate().at(0));
  ASSERT_NE(pad, nullptr);
  DIDEVCAPS caps{};
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwAxes, 3u);
  EXPECT_EQ(caps.dwButtons, 12u);
  EXPECT_EQ(caps.dwPOVs, 2u);

  for (DWORD offset : {DIJOFS_X, DIJOFS_Y, DIJOFS_Z})
    EXPECT_EQ(SetAxisProperty(pad, DIPROP_RANGE, offset, -512, 512), DI_OK) << offset;
  // The pad's three axes take X, Y and Z, so RX and the second slider have no object behind them.
  // Offset 2 fails too: it lies inside the four bytes of X and starts no object.
  EXPECT_EQ(SetAxisProperty(pad, DIPROP_RANGE, DIJOFS_RX, -512, 512), DIERR_NOTFOUND);
  EXPECT_EQ(SetAxisProperty(pad, DIPROP_RANGE, DIJOFS_SLIDER(1), -512, 512), DIERR_NOTFOUND);
  EXPECT_EQ(SetAxisProperty(pad, DIPROP_RANGE, 2, -512, 512), DIERR_NOTFOUND);
  // A range needs a minimum below its maximum. Dead zones are given in ten-thousandths of the
  // range, so 10001 is just past the largest one.
  EXPECT_EQ(SetAxisProperty(pad, DIPROP_RANGE, DIJOFS_X, 5, 5), DIERR_INVALIDPARAM);
  EXPECT_EQ(SetAxisProperty(pad, DIPROP_DEADZONE, DIJOFS_X, 10001), DIERR_INVALIDPARAM);

  // The limits start at 0 and 0, so -512 and 512 can only come from the range stored above.
  DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIJOFS_Y, DIPH_BYOFFSET}, 0, 0};
  ASSERT_EQ(pad->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  EXPECT_EQ(range.lMin, -512);
  EXPECT_EQ(range.lMax, 512);
}

// A dead zone of 1000 is 10 percent, about 3277 of 32767 raw steps, so 3276 still reads as the
// centre. Beyond it the value is stretched over the rest: (18022 - 3277) / (32767 - 3277) is about
// 0.5, which gives 256 of 512. The ends therefore stay reachable.
TEST_F(CJoystickTest, AxesReadInTheirRangeWithDeadZone) {
  IDirectInputDevice8* pad = Open(Enumerate().at(0));
  ASSERT_NE(pad, nullptr);
  for (DWORD offset : {DIJOFS_X, DIJOFS_Y}) {
    ASSERT_EQ(SetAxisProperty(pad, DIPROP_RANGE, offset, -512, 512), DI_OK);
    ASSERT_EQ(SetAxisProperty(pad, DIPROP_DEADZONE, offset, 1000), DI_OK);  // a tenth of the range
  }
  ASSERT_EQ(pad->Acquire(), DI_OK);
  const struct {
    Sint16 m_Raw;
    LONG m_Value;
  } cases[] = {
      {0, 0},       {3276, 0},      {-3276, 0},  // inside the dead zone: the centre
      {32767, 512}, {-32768, -512},              // the ends
      {18022, 256}, {-18022, -256},              // half way beyond the dead zone
  };
  for (const auto& c : cases) {
    SDL_JoystickSetVirtualAxis(m_Handle, 0, c.m_Raw);
    SDL_JoystickSetVirtualAxis(m_Handle, 1, c.m_Raw);
    const DIJOYSTATE state = Read(pad);
    EXPECT_EQ(state.lX, c.m_Value) << c.m_Raw;
    EXPECT_EQ(state.lY, c.m_Value) << c.m_Raw;
  }
  // An axis left at its default range reads 0..65535.
  SDL_JoystickSetVirtualAxis(m_Handle, 2, 32767);
  EXPECT_EQ(Read(pad).lZ, 65535);
}

// Angles run clockwise from up, with 9000 for right, and a centred hat reads 0xFFFFFFFF rather
// than 0, which would mean up. The second hat is moved while the first stays centred, so a mix-up
// of the two would show.
TEST_F(CJoystickTest, HatsInHundredthsOfADegreeAndButtons) {
  IDirectInputDevice8* pad = Open(Enumerate().at(0));
  ASSERT_NE(pad, nullptr);
  ASSERT_EQ(pad->Acquire(), DI_OK);
  const struct {
    Uint8 m_Hat;
    DWORD m_Value;
  } cases[] = {
      {SDL_HAT_CENTERED, 0xFFFFFFFF}, {SDL_HAT_UP, 0},       {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000},
      {SDL_HAT_RIGHTDOWN, 13500},     {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000},
      {SDL_HAT_LEFTUP, 31500},
  };
  for (const auto& c : cases) {
    SDL_JoystickSetVirtualHat(m_Handle, 1, c.m_Hat);
    const DIJOYSTATE state = Read(pad);
    EXPECT_EQ(state.rgdwPOV[1], c.m_Value) << int(c.m_Hat);
    EXPECT_EQ(state.rgdwPOV[0], 0xFFFFFFFF);
    EXPECT_EQ(state.rgdwPOV[2], 0xFFFFFFFF);  // no such hat
  }
  SDL_JoystickSetVirtualButton(m_Handle, 0, SDL_PRESSED);
  // Buttons 0 and 11 are the first and last of the twelve; entry 12 has no button and must stay 0.
  SDL_JoystickSetVirtualButton(m_Handle, 11, SDL_PRESSED);
  const DIJOYSTATE state = Read(pad);
  EXPECT_EQ(state.rgbButtons[0], 0x80);
  EXPECT_EQ(state.rgbButtons[1], 0);
  EXPECT_EQ(state.rgbButtons[11], 0x80);
  EXPECT_EQ(state.rgbButtons[12], 0);
}

// The device is made by a second interface from a GUID that the fixture's interface enumerated, so
// the GUID must mean the same pad to both.
TEST_F(CJoystickTest, ControllerOutlivesTheInterfaceThatMadeIt) {
  IDirectInput8* other = nullptr;
  ASSERT_EQ(
      DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, reinterpret_cast<void**>(&other), nullptr),
      DI_OK);
  IDirectInputDevice8* pad = nullptr;
  ASSERT_EQ(other->CreateDevice(Enumerate().at(0).guidInstance, &pad, nullptr), DI_OK);
  // Dropped before the device is set up or used, so the device must itself keep alive whatever it
  // needs. It is not in m_Devices, which is why the test releases it at the end.
  other->Release();
  ASSERT_EQ(pad->SetDataFormat(&c_dfDIJoystick), DI_OK);
  // No cooperative level was set, and Acquire still has to succeed.
  ASSERT_EQ(pad->Acquire(), DI_OK);
  SDL_JoystickSetVirtualButton(m_Handle, 2, SDL_PRESSED);
  DIJOYSTATE state{};
  EXPECT_EQ(pad->Poll(), DI_OK);
  EXPECT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.rgbButtons[2], 0x80);
  pad->Release();
}

TEST_F(CJoystickTest, UnpluggedControllerReportsLostInput) {
  // Kept as a copy because the pad is no longer listed once it is detached, and its GUID is needed
  // at the end.
  const DIDEVICEINSTANCEA instance = Enumerate().at(0);
  IDirectInputDevice8* pad = Open(instance);
  ASSERT_NE(pad, nullptr);
  ASSERT_EQ(pad->Acquire(), DI_OK);
  // Both fields are reset after use so that TearDown does not close or detach the pad again.
  SDL_JoystickClose(m_Handle);
  m_Handle = nullptr;
  SDL_JoystickDetachVirtual(m_Index);
  m_Index = -1;
  DIJOYSTATE state{};
  // Its result is left open; the test pins down what the state read reports.
  pad->Poll();
  EXPECT_EQ(pad->GetDeviceState(sizeof(state), &state), DIERR_INPUTLOST);
  // Acquire names the cause, so a caller can tell a missing controller from one held back by an
  // inactive application. Creating a new device for the same GUID fails as well.
  EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
  IDirectInputDevice8* again = nullptr;
  EXPECT_EQ(m_Input->CreateDevice(instance.guidInstance, &again, nullptr), DIERR_DEVICENOTREG);
}

}  // namespace

namespace {

// Under X (tools/check.sh runs the tests under Xvfb) the pointer itself follows
// the mouse's cooperative level; skipped where no X display is reachable.
TEST(PlatInputX11, ExclusiveMouseHidesTheCursorAndMovesRelatively) {
  static CXvfb x;  // lives to the end: the window layer may keep its connection
  if (!x.StartOrUseDisplay()) GTEST_SKIP() << "no X display";
  // SDL picks its video driver when the video subsystem starts, so this has to be set before
  // PlatInitSdl, replacing any value already there.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(PlatInitSdl(SDL_INIT_VIDEO));
  SDL_Window* window = SDL_CreateWindow("input test", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr);
  // Sets the active state directly, so Acquire does not depend on a focus event arriving from the
  // display.
  PlatSetInputForeground(true);
  IDirectInput8* input = nullptr;
  ASSERT_EQ(
      DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, reinterpret_cast<void**>(&input), nullptr),
      DI_OK);
  IDirectInputDevice8* mouse = nullptr;
  ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DI_OK);
  ASSERT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  // SDL_QUERY asks for the cursor state without changing it.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_TRUE);
  ASSERT_EQ(mouse->Unacquire(), DI_OK);
  // Repeats the checks at the nonexclusive level, because a pointer that stayed hidden would leave
  // menus without a cursor.
  ASSERT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
  // The device and interface are released before the window and the video subsystem go.
  mouse->Release();
  input->Release();
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
