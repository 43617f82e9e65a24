// Keyboard, mouse and joysticks through DirectInput 8. Read failures never
// leave garbage in the states: a lost device is acquired and read again, and a
// read that still fails leaves the turn's states as the edge clearing left them.
#include "KelInput.h"

#include <cstdio>
#include <cstring>

#include <d3dx8.h>

#include "KelPrint.h"
#include "KelTimer.h"

// Opens DirectInput, lists the attached devices and turns keyboard, mouse and joystick reads into
// state bytes holding a down bit and two one-turn edge bits. InitInput has to succeed before a
// device with a GUID can be created; the CDIDevice constructor then configures and acquires it,
// and the derived constructor hands over its state arrays and enters itself in a global table.
// Each turn, Update clears the old edges, reads the hardware through ReadWithRecovery and sets new
// edges by comparing with the down bits kept from the turn before. Start-up results are left in
// g_SystemStatus: 0 for success, 1 to 3 for the stage that failed.
LPDIRECTINPUT8 g_DirectInput = nullptr;
std::array<CKeyboard*, MAX_KEYBOARDS> g_Keyboards{};
std::array<CMouse*, MAX_MICE> g_Mice{};
std::array<CJoystick*, MAX_JOYSTICKS> g_Joysticks{};
std::array<DIDEVICEINSTANCEA, MAX_INPUT_DEVICES> g_InputDeviceList{};
int g_InputDeviceCount = 0;
// DirectInput counts a dead zone in ten-thousandths of the travel from the centre, so 1000 is 10
// percent. SetAxisProperty reads it while a joystick is being constructed; a later change reaches
// only joysticks created after it.
int g_JoyDeadZone = 1000;

namespace {

constexpr int ACQUIRE_TRIES = 5;
constexpr DWORD ACQUIRE_RETRY_MS = 50;
constexpr float REPEAT_FIRST_MS = 250.0f;
constexpr float REPEAT_NEXT_MS = 33.0f;
constexpr double DOUBLE_CLICK_MS = 250.0;

// A device takes the first free entry of its table; false when all are taken.
template <typename Device, size_t N>
bool Register(std::array<Device*, N>& table, Device* device) {
  // A full table leaves the device working: its constructor only prints a warning, and the object
  // is simply not reachable through the table.
  for (Device*& slot : table) {
    if (!slot) {
      slot = device;
      return true;
    }
  }
  return false;
}

// Empties the slot rather than closing the gap, so other devices keep their indexes and readers of
// the table must expect null entries. A device that was never registered matches nothing.
template <typename Device, size_t N>
void Unregister(std::array<Device*, N>& table, Device* device) {
  for (Device*& slot : table)
    if (slot == device) slot = nullptr;
}

BOOL EnumCallback(LPCDIDEVICEINSTANCEA instance, LPVOID) {
  // Guards the array write in case the callback is entered with a full list; the return below
  // normally stops the enumeration as soon as the last slot is taken.
  if (g_InputDeviceCount >= MAX_INPUT_DEVICES) return DIENUM_STOP;
  g_InputDeviceList[g_InputDeviceCount++] = *instance;
  KelPrint("\tDID - DevName: %s; ProdName: %s\n", instance->tszInstanceName, instance->tszProductName);
  return g_InputDeviceCount >= MAX_INPUT_DEVICES ? DIENUM_STOP : DIENUM_CONTINUE;
}

// The offset is the axis's byte position in DIJOYSTATE. The device must be unacquired here, since
// DirectInput refuses a range change on an acquired one. A range failure other than a missing axis
// is printed, and the dead zone is still tried.
void SetAxisProperty(LPDIRECTINPUTDEVICE8 device, int offset) {
  DIPROPRANGE range{};
  range.diph.dwSize = sizeof(range);
  range.diph.dwHeaderSize = sizeof(range.diph);
  range.diph.dwObj = static_cast<DWORD>(offset);
  range.diph.dwHow = DIPH_BYOFFSET;
  range.lMin = JOY_AXIS_MIN;
  range.lMax = JOY_AXIS_MAX;
  HRESULT hr = device->SetProperty(DIPROP_RANGE, &range.diph);
  if (hr == DIERR_NOTFOUND) return;  // the joystick has no such axis
  if (FAILED(hr)) std::printf("Warning: can't set Range for axe %d (Res = %s)\n", offset, DIResultName(hr));

  DIPROPDWORD dead{};
  dead.diph.dwSize = sizeof(dead);
  dead.diph.dwHeaderSize = sizeof(dead.diph);
  dead.diph.dwObj = static_cast<DWORD>(offset);
  dead.diph.dwHow = DIPH_BYOFFSET;
  dead.dwData = static_cast<DWORD>(g_JoyDeadZone);
  hr = device->SetProperty(DIPROP_DEADZONE, &dead.diph);
  if (FAILED(hr)) std::printf("Warning: can't set Deadzone for axe %d (Res = %s)\n", offset, DIResultName(hr));
}

// A button byte of a device read into a state byte.
void UpdateButton(BYTE& state, bool down) {
  // For devices that report a level, not events: an edge bit is set only when the level differs
  // from the stored down bit. A button held for three turns gives down and pressed on the first,
  // then down alone, provided ClearEdges ran before each read.
  if (down) {
    if (!(state & INPUT_DOWN)) state |= INPUT_DOWN | INPUT_PRESSED;
  } else if (state & INPUT_DOWN) {
    state = static_cast<BYTE>((state & ~INPUT_DOWN) | INPUT_RELEASED);
  }
}

}  // namespace

int InitInput() {
  const HRESULT hr = DirectInput8Create(g_hInstance, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                        reinterpret_cast<void**>(&g_DirectInput), nullptr);
  if (SUCCEEDED(hr)) {
    g_SystemStatus = 0;
    return 1;
  }
  g_DirectInput = nullptr;
  g_SystemStatus = 1;
  const char* reason = "Unknow Error";
  if (hr == DIERR_OUTOFMEMORY) reason = "OUTOFMEMORY";
  else if (hr == DIERR_INVALIDPARAM) reason = "INVALIDPARAM";
  else if (hr == DIERR_OLDDIRECTINPUTVERSION) reason = "OLDDIRECTINPUTVERSION";
  else if (hr == DIERR_BETADIRECTINPUTVERSION) reason = "BETADIRECTINPUTVERSION";
  KelPrint("IDI_Error: '%s' (InitInput)\n", reason);
  return 0;
}

// Refills the shared list from the start, so entries of an earlier enumeration are overwritten.
// Returns the number listed, where 0 means nothing matched, or -1 when DirectInput is absent or
// the enumeration fails.
int EnumInputDevices(DWORD devType, DWORD flags) {
  g_InputDeviceCount = 0;
  if (!g_DirectInput) return -1;
  if (FAILED(g_DirectInput->EnumDevices(devType, EnumCallback, nullptr, flags))) return -1;
  return g_InputDeviceCount;
}

// The result is either a literal or the thread's own buffer, which the next unlisted code on that
// thread overwrites; copy it to keep it. Shared values can surprise in a log: E_ACCESSDENIED
// equals DIERR_HANDLEEXISTS and prints under that name.
const char* DIResultName(HRESULT result) {
  // In this order: codes that share a value take the first name.
  static const struct {
    HRESULT m_Code;
    const char* m_Name;
  } NAMES[] = {
      {DI_OK, "DI_OK"},
      {DI_BUFFEROVERFLOW, "DI_BUFFEROVERFLOW"},
      {DI_POLLEDDEVICE, "DI_POLLEDDEVICE"},
      {DI_DOWNLOADSKIPPED, "DI_DOWNLOADSKIPPED"},
      {DI_EFFECTRESTARTED, "DI_EFFECTRESTARTED"},
      {DI_TRUNCATED, "DI_TRUNCATED"},
      {DI_SETTINGSNOTSAVED, "DI_SETTINGSNOTSAVED"},
      {DI_TRUNCATEDANDRESTARTED, "DI_TRUNCATEDANDRESTARTED"},
      {DI_WRITEPROTECT, "DI_WRITEPROTECT"},
      {E_PENDING, "E_PENDING"},
      {DIERR_UNSUPPORTED, "DIERR_UNSUPPORTED"},
      {DIERR_NOINTERFACE, "DIERR_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {DIERR_GENERIC, "DIERR_GENERIC"},
      {DIERR_NOAGGREGATION, "DIERR_NOAGGREGATION"},
      {DIERR_DEVICENOTREG, "DIERR_DEVICENOTREG"},
      {DIERR_DEVICEFULL, "DIERR_DEVICEFULL"},
      {DIERR_MOREDATA, "DIERR_MOREDATA"},
      {DIERR_NOTDOWNLOADED, "DIERR_NOTDOWNLOADED"},
      {DIERR_HASEFFECTS, "DIERR_HASEFFECTS"},
      {DIERR_NOTEXCLUSIVEACQUIRED, "DIERR_NOTEXCLUSIVEACQUIRED"},
      {DIERR_INCOMPLETEEFFECT, "DIERR_INCOMPLETEEFFECT"},
      {DIERR_NOTBUFFERED, "DIERR_NOTBUFFERED"},
      {DIERR_EFFECTPLAYING, "DIERR_EFFECTPLAYING"},
      {DIERR_UNPLUGGED, "DIERR_UNPLUGGED"},
      {DIERR_REPORTFULL, "DIERR_REPORTFULL"},
      {DIERR_MAPFILEFAIL, "DIERR_MAPFILEFAIL"},
      {DIERR_NOTFOUND, "DIERR_NOTFOUND"},
      {DIERR_HANDLEEXISTS, "DIERR_HANDLEEXISTS"},
      {E_HANDLE, "E_HANDLE"},
      {DIERR_NOTACQUIRED, "DIERR_NOTACQUIRED"},
      {DIERR_OUTOFMEMORY, "DIERR_OUTOFMEMORY"},
      {DIERR_NOTINITIALIZED, "DIERR_NOTINITIALIZED"},
      {DIERR_INPUTLOST, "DIERR_INPUTLOST"},
      {DIERR_INVALIDPARAM, "DIERR_INVALIDPARAM"},
      {DIERR_BADDRIVERVER, "DIERR_BADDRIVERVER"},
      {DIERR_ACQUIRED, "DIERR_ACQUIRED"},
      {DIERR_OLDDIRECTINPUTVERSION, "DIERR_OLDDIRECTINPUTVERSION"},
      {DIERR_BETADIRECTINPUTVERSION, "DIERR_BETADIRECTINPUTVERSION"},
      {DIERR_ALREADYINITIALIZED, "DIERR_ALREADYINITIALIZED"},
  };
  for (const auto& entry : NAMES)
    if (entry.m_Code == result) return entry.m_Name;
  // Any other code goes to the DirectX error-string facility; one buffer per
  // thread, as results are logged from several.
  thread_local char text[128];
  D3DXGetErrorStringA(result, text, sizeof(text));
  return text;
}

CDIDevice::CDIDevice(const char* name, const GUID* guid, LPCDIDATAFORMAT format, DWORD coopFlags, DWORD bufferSize)
    : CKelBaseDevice(name) {
  // Each construction resets the status, so a caller creating several devices has to check it
  // after each one. 2 means the device could not be created, 3 that it could not be configured.
  g_SystemStatus = 0;
  if (!guid) return;  // a placeholder: no hardware behind it
  HRESULT hr = g_DirectInput ? g_DirectInput->CreateDevice(*guid, &m_Device, nullptr) : DIERR_NOTINITIALIZED;
  if (FAILED(hr)) {
    m_Device = nullptr;
    std::printf("Failed: %s\n", DIResultName(hr));
    g_SystemStatus = 2;
    return;
  }
  // Format, cooperative level and buffer size all have to be set before Acquire, because
  // DirectInput rejects these changes on an acquired device. hr carries the first failure down to
  // the common exit below.
  hr = m_Device->SetDataFormat(format);
  if (FAILED(hr)) {
    std::printf("Failed: can't set data format for '%s'\n", m_Name);
  } else {
    hr = m_Device->SetCooperativeLevel(g_MainWindow, coopFlags);
    if (FAILED(hr)) {
      std::printf("Failed: can't set Coop level '%s'\n", m_Name);
    } else if (bufferSize != 0) {
      DIPROPDWORD size{};
      size.diph.dwSize = sizeof(size);
      size.diph.dwHeaderSize = sizeof(size.diph);
      size.diph.dwHow = DIPH_DEVICE;
      size.dwData = bufferSize;
      hr = m_Device->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
      if (FAILED(hr)) std::printf("Failed: can't set BufferSize for '%s'\n", m_Name);
    }
  }
  if (FAILED(hr)) {
    std::printf("Failed: %s\n", DIResultName(hr));
    g_SystemStatus = 3;
    ReleaseDevice();
    return;
  }
  // Five tries with four pauses block for about 200 ms at worst. Running out of tries keeps the
  // device and leaves the status at 0, since ReadWithRecovery acquires again when a later read
  // reports the device as not acquired.
  for (int attempt = 0; attempt < ACQUIRE_TRIES; ++attempt) {
    if (SUCCEEDED(m_Device->Acquire())) return;
    if (attempt + 1 < ACQUIRE_TRIES) Sleep(ACQUIRE_RETRY_MS);
  }
  std::printf("Failed: can't acquire device '%s' at startup\n", m_Name);
}

CDIDevice::~CDIDevice() { ReleaseDevice(); }

// Can be called repeatedly: the pointer is nulled, and that null is also what makes the Update and
// Activate methods skip the hardware.
void CDIDevice::ReleaseDevice() {
  if (!m_Device) return;
  m_Device->Unacquire();
  m_Device->Release();
  m_Device = nullptr;
}

int CDIDevice::Update() {
  ClearEdges();
  return 1;
}

void CDIDevice::ClearEdges() {
  // Keeps the down bit alone, so pressed and released last one turn. It must run before new input
  // is applied, or it would wipe the fresh edges.
  for (int i = 0; i < m_NumStates; ++i) m_States[i] &= INPUT_DOWN;
}

int CDIDevice::Activate() {
  if (!m_Device) return 1;
  const HRESULT hr = m_Device->Acquire();
  // E_ACCESSDENIED means another program holds the device with priority; it is passed over without
  // a warning and the method goes on to reset the states.
  if (FAILED(hr) && hr != E_ACCESSDENIED) {
    std::printf("Warning: can't re-acquire %s ! (%s)\n", m_Name, DIResultName(hr));
    return 0;
  }
  // Consume what was buffered while inactive, then start from nothing.
  Update();
  ClearEdges();
  // Down bits go too: a key released while the program was inactive may never report it and would
  // otherwise stay down.
  for (int i = 0; i < m_NumStates; ++i) m_States[i] = 0;
  return 1;
}

// The level can only change while unacquired. Acquire is attempted even if the change failed, so
// the device goes on under its former level; the returned code is that of the change, not of the
// acquisition.
HRESULT CDIDevice::SetCooperativeLevel(DWORD flags) {
  if (!m_Device) return DIERR_NOTINITIALIZED;
  m_Device->Unacquire();
  const HRESULT hr = m_Device->SetCooperativeLevel(g_MainWindow, flags);
  m_Device->Acquire();
  return hr;
}

float CDIDevice::GetButtonValue(DWORD code) const {
  if (code >= static_cast<DWORD>(m_NumStates)) return 0.0f;
  // By the bits down (1), pressed (2), released (4).
  static const float VALUES[8] = {0.0f, 1.0f, 0.0f, 0.5f, 0.25f, 0.0f, 1.0f, 0.75f};
  return VALUES[m_States[code] & 7];
}

// The read may run twice, so the callable must reset any in-out argument itself. Only one recovery
// is tried per call, and the caller must already have ruled out a null device.
template <typename Read>
bool CDIDevice::ReadWithRecovery(Read read) {
  HRESULT hr = read();
  if (hr == DIERR_NOTACQUIRED || hr == DIERR_INPUTLOST) {
    if (FAILED(m_Device->Acquire())) return false;
    hr = read();
  }
  // A failed read returns no data to go on with.
  return SUCCEEDED(hr);
}

// The keyboard is read through GetDeviceData, which DirectInput serves only for buffered devices,
// so a real keyboard needs a bufferSize above 0.
CKeyboard::CKeyboard(const char* name, const GUID* guid, DWORD coopFlags, DWORD bufferSize)
    : CDIDevice(name, guid, &c_dfDIKeyboard, coopFlags, bufferSize) {
  m_States = m_KeyStates.data();
  m_NumStates = NUM_KEY_STATES;
  if (!Register(g_Keyboards, this)) KelPrint("Too much keyboards !!!\n");
  m_RepeatTime = static_cast<double>(static_cast<long long>(g_FrameTime));
}

CKeyboard::~CKeyboard() { Unregister(g_Keyboards, this); }

// Taking the key clears it, so a press is handed out once and a second caller gets 0. Only the
// latest press is kept: A then B within one turn yields B.
int CKeyboard::GetLastKey() {
  const int key = m_LastKey;
  m_LastKey = 0;
  return key;
}

int CKeyboard::Update() {
  if (!m_Device) return 1;
  ClearEdges();
  DIDEVICEOBJECTDATA events[KEYBOARD_READ_EVENTS];
  DWORD count = 0;
  const bool read = ReadWithRecovery([&] {
    // GetDeviceData takes the array's capacity in count and overwrites it with the number of
    // events read, so it is set again for a retry.
    count = KEYBOARD_READ_EVENTS;
    return m_Device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0);
  });
  if (!read) return 1;
  if (count > KEYBOARD_READ_EVENTS) count = KEYBOARD_READ_EVENTS;
  for (DWORD i = 0; i < count; ++i) {
    // With the keyboard format, the event's offset is the key code itself, and the mask keeps it
    // within 256 values. The high bit of dwData tells a press from a release.
    const int code = static_cast<int>(events[i].dwOfs & 0xFF);
    BYTE& state = m_KeyStates[code];
    if (events[i].dwData & 0x80) {
      state |= INPUT_DOWN | INPUT_PRESSED;
      m_LastKey = m_RepeatKey = code;
      m_RepeatTime = g_FrameTime;
      m_RepeatDelay = REPEAT_FIRST_MS;
    } else {
      state = static_cast<BYTE>((state & ~INPUT_DOWN) | INPUT_RELEASED);
    }
  }
  // Code 0 stands for no repeating key. Only the latest pressed key repeats; releasing a different
  // key does not stop it, because its own down bit is what is tested.
  if (m_RepeatKey && g_FrameTime - m_RepeatTime >= m_RepeatDelay) {
    m_RepeatDelay = REPEAT_NEXT_MS;
    if (m_KeyStates[m_RepeatKey] & INPUT_DOWN) {
      m_LastKey = m_RepeatKey;
      m_RepeatTime += REPEAT_NEXT_MS;
    } else {
      m_RepeatKey = 0;
    }
  }
  return 1;
}

CMouse::CMouse(MouseCursor* cursor, const char* name, const GUID* guid, DWORD coopFlags, DWORD bufferSize)
    : CDIDevice(name, guid, &c_dfDIMouse2, coopFlags, bufferSize), m_Cursor(cursor) {
  m_States = m_ButtonStates.data();
  m_NumStates = NUM_MOUSE_BUTTONS;
  m_Axes = m_AxisValues.data();
  m_NumAxes = NUM_MOUSE_AXES;
  if (!Register(g_Mice, this)) KelPrint("Too much mouses !!!\n");
}

CMouse::~CMouse() { Unregister(g_Mice, this); }

// Spreads a movement over two turns (mode 1) or three (mode 2) without losing a count, as each
// remainder goes into the carry. In mode 2, a movement of 10 followed by rest gives 5, then 3,
// then 2; in mode 1, 5 gives 3, then 2. Other modes leave the value as read.
void CMouse::Smooth(int axis) {
  const LONG a = m_AxisValues[axis];
  LONG& c1 = m_Carry[axis][0];
  LONG& c2 = m_Carry[axis][1];
  if (m_Smoothing == 1) {
    m_AxisValues[axis] = c1 + a - a / 2;
    c1 = a / 2;
  } else if (m_Smoothing == 2) {
    m_AxisValues[axis] = c1 + a - a / 2;
    c1 = c2 + a / 2 - a / 4;
    c2 = a / 4;
  }
}

int CMouse::Update() {
  if (!m_Device) return 1;
  ClearEdges();
  // The result is ignored: many devices need no polling, and a lost device shows up in the state
  // read that follows.
  m_Device->Poll();
  DIMOUSESTATE2 state{};
  if (!ReadWithRecovery([&] { return m_Device->GetDeviceState(sizeof(state), &state); })) return 1;
  m_AxisValues = {state.lX, state.lY, state.lZ};
  for (int b = 0; b < NUM_MOUSE_BUTTONS; ++b) {
    BYTE& button = m_ButtonStates[b];
    if (state.rgbButtons[b] && !(button & INPUT_DOWN)) {
      button |= INPUT_DOWN | INPUT_PRESSED;
      // Both presses must be of the same button, less than 250 ms apart. Presses at 1000 and 1200
      // make a double click; forgetting the button then makes a third at 1300 start a new pair
      // instead of a second double click.
      if (m_LastClicked == b && g_FrameTime - m_LastClickTime < DOUBLE_CLICK_MS) {
        m_DoubleClicked = b;
        m_LastClicked = -1;
      } else {
        m_LastClicked = b;
        m_LastClickTime = static_cast<int>(g_FrameTime);
      }
    } else if (!state.rgbButtons[b] && (button & INPUT_DOWN)) {
      button = static_cast<BYTE>((button & ~INPUT_DOWN) | INPUT_RELEASED);
    }
  }
  // Runs on turns without movement too, since that is when the carried remainder is paid out. It
  // comes before the cursor step, so the cursor follows the smoothed values.
  for (int axis = 0; axis < NUM_MOUSE_AXES; ++axis) Smooth(axis);
  if (m_Cursor && (m_AxisValues[0] != 0 || m_AxisValues[1] != 0)) {
    // Holds the position from min up to max - 1. With limits 0 and 640, a cursor at 630 moved by
    // 20 reaches 650 and is set to 639.
    auto move = [](int& position, LONG delta, float min, float max) {
      position += delta;
      if (position < min) position = static_cast<int>(min);
      else if (position >= max) position = static_cast<int>(max - 1);
    };
    move(m_Cursor->m_X, m_AxisValues[0], m_Cursor->m_MinX, m_Cursor->m_MaxX);
    move(m_Cursor->m_Y, m_AxisValues[1], m_Cursor->m_MinY, m_Cursor->m_MaxY);
  }
  return 1;
}

CJoystick::CJoystick(const char* name, const GUID* guid, DWORD coopFlags, DWORD bufferSize)
    : CDIDevice(name, guid, &c_dfDIJoystick, coopFlags, bufferSize) {
  m_States = m_ButtonStates.data();
  m_NumStates = MAX_JOY_BUTTONS;
  m_Axes = m_AxisValues.data();
  m_NumAxes = MAX_JOY_AXES;
  m_Povs = m_PovValues.data();
  m_NumPovs = MAX_JOY_POVS;
  // -1 marks a centred hat; 0 would read as pushed forward.
  m_PovValues.fill(-1);
  if (m_Device) {
    DIDEVCAPS caps{};
    caps.dwSize = sizeof(caps);
    const bool known = SUCCEEDED(m_Device->GetCapabilities(&caps));
    if (known && caps.dwAxes == 0 && caps.dwButtons == 0 && caps.dwPOVs == 0) {
      // Nothing to read: the device goes, the joystick stays without one.
      m_Device->Unacquire();
      m_Device->Release();
      m_Device = nullptr;
      // Leaves before Register, so a joystick without controls takes no table slot, whereas one
      // built without a GUID does.
      return;
    }
    if (known) {
      KelPrint("\t%s: NbAxes = %d; NbButtons = %d; NbPovs = %d\n", m_Name, static_cast<int>(caps.dwAxes),
               static_cast<int>(caps.dwButtons), static_cast<int>(caps.dwPOVs));
      // Counts are cut to the array sizes because Update loops up to them. If the capabilities
      // could not be read, the maximum counts set above stay.
      m_NumStates = static_cast<int>(caps.dwButtons < MAX_JOY_BUTTONS ? caps.dwButtons : MAX_JOY_BUTTONS);
      m_NumPovs = static_cast<int>(caps.dwPOVs < MAX_JOY_POVS ? caps.dwPOVs : MAX_JOY_POVS);
      m_NumAxes = static_cast<int>(caps.dwAxes < MAX_JOY_AXES ? caps.dwAxes : MAX_JOY_AXES);
    }
  }
  if (m_Device) {
    // The base constructor has normally acquired the device, and the axis properties can only be
    // set once that is undone.
    const HRESULT unacquired = m_Device->Unacquire();
    if (FAILED(unacquired)) {
      std::printf("Error: Can't unacquire Joy !\n");
      g_SystemStatus = 3;
    }
    // DIJOYSTATE begins with its axes as consecutive 4-byte values, so index times 4 is the
    // offset: 0 is lX, 8 is lZ and 24 the first slider.
    for (int k = 0; k < MAX_JOY_AXES; ++k) SetAxisProperty(m_Device, 4 * k);
    if (FAILED(m_Device->Acquire())) std::printf("Warning: can't re-acquire Joystick during init\n");
  }
  if (!Register(g_Joysticks, this)) std::printf("Warning: Too much joysticks !!!\n");
}

CJoystick::~CJoystick() { Unregister(g_Joysticks, this); }

int CJoystick::Update() {
  if (!m_Device) return 1;
  ClearEdges();
  m_Device->Poll();
  DIJOYSTATE state{};
  if (!ReadWithRecovery([&] { return m_Device->GetDeviceState(sizeof(state), &state); })) return 1;
  m_AxisValues = {state.lX,  state.lY,  state.lZ,           state.lRx,
                  state.lRy, state.lRz, state.rglSlider[0], state.rglSlider[1]};
  for (int b = 0; b < m_NumStates; ++b) UpdateButton(m_ButtonStates[b], (state.rgbButtons[b] & 0x80) != 0);
  for (int h = 0; h < m_NumPovs; ++h)
    m_PovValues[h] = (state.rgdwPOV[h] & 0xFFFF) == 0xFFFF ? -1 : static_cast<LONG>(state.rgdwPOV[h]);
  return 1;
}
