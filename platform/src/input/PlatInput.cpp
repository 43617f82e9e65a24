// DirectInput 8 over SDL2. The keyboard and the mouse are fed by the SDL events
// that the main-thread pump hands to every listener, so a turn's events are in
// the devices before the engine reads them in that turn. Key state is kept here
// from those events (SDL's own key state ignores injected events). Joysticks
// are read from SDL's joystick state when the engine polls them.
//
// Keyboard buffer overflow: as in DirectInput the newest changes are lost and
// the next read says DI_BUFFEROVERFLOW; then, as soon as a read frees room, the
// buffer gets one record for every key whose state differs from what its
// records told, in key-code order, so no key stays down after its release and a
// key held through the overflow is still seen going down.
#include <dinput.h>
#include <byteorder.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "PlatInputLocal.h"
#include "PlatKeyTable.h"
#include "PlatUnknown.h"
#include "PlatformLocal.h"

// Both system ids are matched by value in CreateDevice and GetDeviceStatus, and FillSystemInstance
// reports each one as instance and product id alike, so an enumerated id can be passed straight
// back to CreateDevice.
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_Joystick = {0x6F1D2B70, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID IID_IDirectInputDevice8A = {0x54D41080, 0xDC15, 0x4833, {0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79}};

// Property identifiers: the property number in Data1, the rest a fixed tag.
#define ORV_DIPROP(n)                                     \
  {                                                       \
    n, 0x4449, 0x5052, { 'P', 'R', 'O', 'P', 0, 0, 0, 0 } \
  }
// GetProperty and SetProperty compare these by value; an id without a branch there, such as axis
// mode or granularity, ends in DIERR_UNSUPPORTED.
const GUID DIPROP_BUFFERSIZE = ORV_DIPROP(1);
const GUID DIPROP_AXISMODE = ORV_DIPROP(2);
const GUID DIPROP_GRANULARITY = ORV_DIPROP(3);
const GUID DIPROP_RANGE = ORV_DIPROP(4);
const GUID DIPROP_DEADZONE = ORV_DIPROP(5);
const GUID DIPROP_SATURATION = ORV_DIPROP(6);

// These formats list no objects. SetDataFormat recognises them by address, so a copy with equal
// contents is refused; after that dwDataSize is the exact size GetDeviceState demands.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 2, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 2, sizeof(DIMOUSESTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 2, sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 1, sizeof(DIJOYSTATE), 0, nullptr};

template <>
inline const GUID* const PlatInterfaceId<IDirectInput8A> = &IID_IDirectInput8A;
template <>
inline const GUID* const PlatInterfaceId<IDirectInputDevice8A> = &IID_IDirectInputDevice8A;

namespace {

constexpr int NUM_KEYS = 256;
constexpr int NUM_MOUSE_BUTTONS = 8;
constexpr int NUM_JOY_AXES = 8;
constexpr int NUM_JOY_HATS = 4;
constexpr int NUM_JOY_BUTTONS = 32;
constexpr LONG WHEEL_NOTCH = 120;
constexpr DWORD DI_RANGE_MAX = 10000;  // dead zone and saturation unit
constexpr DWORD MAX_BUFFER_SIZE = 4096;

// Instance GUIDs of joysticks carry SDL's instance id in Data1.
constexpr WORD JOY_TAG2 = 0x4A53;
constexpr WORD JOY_TAG3 = 0x0001;
constexpr BYTE JOY_TAG4[8] = {'S', 'D', 'L', 'J', 'O', 'Y', 0, 0};

enum EDeviceKind { KIND_KEYBOARD, KIND_MOUSE, KIND_JOYSTICK };

class CPlatInputDevice;

// One copy is shared by all interfaces and devices. While the listener is registered, key and
// button state is tracked here even if no device is acquired, so a device acquired later still
// sees a key that is already held. m_Devices does not own its pointers: each device adds itself in
// its constructor and removes itself in its destructor.
struct SInputState {
  std::array<bool, NUM_KEYS> m_KeyDown{};
  std::array<bool, NUM_MOUSE_BUTTONS> m_MouseDown{};
  std::vector<CPlatInputDevice*> m_Devices;
  int m_NumInterfaces = 0;
  bool m_Listening = false;
  bool m_Foreground = true;
  bool m_MouseCaptured = false;
};
SInputState s_Input;

void InputListener(const SDL_Event& event, void* context);

// Called from the constructors of interfaces and devices. If registering fails the flag stays
// false, so the next constructor tries again.
void StartListening() {
  if (!s_Input.m_Listening) s_Input.m_Listening = PlatAddEventListener(InputListener, nullptr);
}

// A device can outlive the interface that created it, so both counts must be empty before the
// listener goes. Callers must first take themselves out of the count or the list.
void StopListeningWhenUnused() {
  if (s_Input.m_Listening && s_Input.m_NumInterfaces == 0 && s_Input.m_Devices.empty()) {
    PlatRemoveEventListener(InputListener, nullptr);
    s_Input.m_Listening = false;
  }
}

// The flag changes even when SDL video is not up, so PlatMouseCaptured gives the same answer in a
// run without a window; only the SDL calls are skipped.
void SetMouseCapture(bool captured) {
  if (s_Input.m_MouseCaptured == captured) return;
  s_Input.m_MouseCaptured = captured;
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(captured ? SDL_DISABLE : SDL_ENABLE);
  }
}

// The id is kept as a DWORD and FindJoystick casts the same way before comparing, so the two casts
// must stay alike. SDL gives a reconnected joystick a new instance id, so a GUID from before the
// unplugging no longer finds it.
GUID JoystickInstanceGuid(SDL_JoystickID id) {
  GUID guid{};
  guid.Data1 = static_cast<DWORD>(id);
  guid.Data2 = JOY_TAG2;
  guid.Data3 = JOY_TAG3;
  std::memcpy(guid.Data4, JOY_TAG4, sizeof(guid.Data4));
  return guid;
}

bool IsJoystickGuid(REFGUID guid) {
  return guid.Data2 == JOY_TAG2 && guid.Data3 == JOY_TAG3 && std::memcmp(guid.Data4, JOY_TAG4, 8) == 0;
}

// The target must hold MAX_PATH characters. Longer names are cut and still terminated; a null
// name, which SDL may return, becomes an empty string.
void CopyName(CHAR* out, const char* name) { std::snprintf(out, MAX_PATH, "%s", name ? name : ""); }

// The index is SDL's current device index, good only until the joystick list changes, while the
// instance GUID written here stays tied to one connection.
void FillJoystickInstance(int index, DIDEVICEINSTANCEA* out) {
  std::memset(out, 0, sizeof(*out));
  out->dwSize = sizeof(*out);
  out->guidInstance = JoystickInstanceGuid(SDL_JoystickGetDeviceInstanceID(index));
  const SDL_JoystickGUID product = SDL_JoystickGetDeviceGUID(index);
  const Uint8* b = product.data;
  // SDL's 16 product bytes are read as little-endian fields so that the GUID has the same value on
  // any host: bytes 03 00 00 00 give Data1 = 3.
  out->guidProduct.Data1 = ReadLe32(b);
  out->guidProduct.Data2 = ReadLe16(b + 4);
  out->guidProduct.Data3 = ReadLe16(b + 6);
  std::memcpy(out->guidProduct.Data4, b + 8, 8);
  const SDL_JoystickType type = SDL_JoystickGetDeviceType(index);
  out->dwDevType = type == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
  CopyName(out->tszInstanceName, SDL_JoystickNameForIndex(index));
  CopyName(out->tszProductName, SDL_JoystickNameForIndex(index));
  out->wUsagePage = 1;
  out->wUsage = type == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? 5 : 4;
}

void FillSystemInstance(EDeviceKind kind, DIDEVICEINSTANCEA* out) {
  std::memset(out, 0, sizeof(*out));
  out->dwSize = sizeof(*out);
  const bool keyboard = kind == KIND_KEYBOARD;
  out->guidInstance = keyboard ? GUID_SysKeyboard : GUID_SysMouse;
  out->guidProduct = out->guidInstance;
  out->dwDevType = keyboard ? DI8DEVTYPE_KEYBOARD : DI8DEVTYPE_MOUSE;
  CopyName(out->tszInstanceName, keyboard ? "Keyboard" : "Mouse");
  CopyName(out->tszProductName, keyboard ? "Keyboard" : "Mouse");
  out->wUsagePage = 1;
  out->wUsage = keyboard ? 6 : 2;
}

// An SDL hat position in hundredths of a degree clockwise from up.
DWORD HatToDegrees(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFF;
  }
}

// The defaults pass the whole stick travel through: no dead zone, saturation only at the very end,
// and results from 0 to 65535.
struct SAxisSetup {
  LONG m_Min = 0;
  LONG m_Max = 65535;
  DWORD m_DeadZone = 0;
  DWORD m_Saturation = DI_RANGE_MAX;
};

// An SDL axis value (-32768..32767) in the axis's range: inside the dead zone
// it reads the centre, beyond the saturation the end; in between the rest of
// the range is spread evenly.
LONG ScaleAxis(Sint16 raw, const SAxisSetup& axis) {
  // The negative side has one step more than the positive, so each sign has its own divisor and
  // both ends reach exactly -1 and 1.
  double n = raw < 0 ? raw / 32768.0 : raw / 32767.0;
  const double dead = axis.m_DeadZone / double(DI_RANGE_MAX);
  // Dead zone and saturation are set separately and may cross. Raising saturation to at least the
  // dead zone means the last branch is reached only with sat above dead, so its divisor is never
  // zero.
  const double sat = std::max(axis.m_Saturation / double(DI_RANGE_MAX), dead);
  const double mag = std::fabs(n);
  if (mag <= dead) {
    n = 0;
  } else if (mag >= sat) {
    n = n < 0 ? -1.0 : 1.0;
  } else {
    // With a dead zone of 2000, a saturation of 8000 and a range of -1000 to 1000, raw -16384
    // gives a magnitude of 0.5, then (0.5 - 0.2) / 0.6 = 0.5, and finally -500.
    n = (mag - dead) / (sat - dead) * (n < 0 ? -1.0 : 1.0);
  }
  // The limits are widened to double before the arithmetic, since the span of a very wide range
  // would overflow a LONG.
  const double half = (double(axis.m_Max) - double(axis.m_Min)) / 2.0;
  const double centre = (double(axis.m_Max) + double(axis.m_Min)) / 2.0;
  return static_cast<LONG>(std::lround(centre + n * half));
}

// One class serves all three kinds, with m_Kind choosing the branch. The data format, cooperative
// level and buffer size are set first and are refused while acquired; Acquire then opens the way
// for reads. Keyboard and mouse input is pushed in by InputListener through the On methods, while
// joystick state is pulled from SDL inside GetDeviceState.
class CPlatInputDevice final : public CPlatUnknown<IDirectInputDevice8A> {
 public:
  // A joystick passed in becomes the device's own, together with one count of SDL's joystick
  // subsystem; the destructor gives both back.
  CPlatInputDevice(EDeviceKind kind, SDL_Joystick* joystick, const DIDEVICEINSTANCEA& info)
      : m_Kind(kind), m_Joystick(joystick), m_Info(info) {
    s_Input.m_Devices.push_back(this);
    StartListening();
  }

  HRESULT GetCapabilities(LPDIDEVCAPS caps) override {
    if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
    std::memset(caps, 0, sizeof(*caps));
    caps->dwSize = sizeof(DIDEVCAPS);
    caps->dwDevType = m_Info.dwDevType;
    caps->dwFlags = DIDC_ATTACHED;
    switch (m_Kind) {
      case KIND_KEYBOARD: caps->dwButtons = 128; break;
      case KIND_MOUSE:
        caps->dwAxes = 3;
        caps->dwButtons = NUM_MOUSE_BUTTONS;
        break;
      case KIND_JOYSTICK:
        // The attached flag has to be cleared before the polled flag is added, or this assignment
        // would wipe both.
        if (!SDL_JoystickGetAttached(m_Joystick)) caps->dwFlags = 0;
        caps->dwFlags |= DIDC_POLLEDDEVICE;
        // SDL reports a failed count as a negative number, which would turn into a huge value as a
        // DWORD; it is raised to zero first.
        caps->dwAxes = static_cast<DWORD>(std::max(0, SDL_JoystickNumAxes(m_Joystick)));
        caps->dwButtons = static_cast<DWORD>(std::max(0, SDL_JoystickNumButtons(m_Joystick)));
        caps->dwPOVs = static_cast<DWORD>(std::max(0, SDL_JoystickNumHats(m_Joystick)));
        break;
    }
    return DI_OK;
  }

  HRESULT GetProperty(REFGUID property, LPDIPROPHEADER header) override {
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (property == DIPROP_BUFFERSIZE) {
      if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
      reinterpret_cast<DIPROPDWORD*>(header)->dwData = m_BufferSize;
      return DI_OK;
    }
    if (property == DIPROP_RANGE || property == DIPROP_DEADZONE || property == DIPROP_SATURATION) {
      const bool range = property == DIPROP_RANGE;
      if (header->dwSize != (range ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD))) return DIERR_INVALIDPARAM;
      int axis = 0;
      const HRESULT found = FindAxis(*header, &axis);
      if (FAILED(found)) return found;
      if (axis < 0) return DIERR_INVALIDPARAM;  // a device-wide read names no one axis
      const SAxisSetup& setup = m_Axes[axis];
      if (range) {
        auto* out = reinterpret_cast<DIPROPRANGE*>(header);
        out->lMin = setup.m_Min;
        out->lMax = setup.m_Max;
      } else {
        reinterpret_cast<DIPROPDWORD*>(header)->dwData =
            property == DIPROP_DEADZONE ? setup.m_DeadZone : setup.m_Saturation;
      }
      return DI_OK;
    }
    return DIERR_UNSUPPORTED;
  }

  HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) override {
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (property == DIPROP_BUFFERSIZE) {
      if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
      if (m_Acquired) return DIERR_ACQUIRED;
      // Beyond the limit the buffer stays at the limit, as a device's driver caps it.
      m_BufferSize = std::min(reinterpret_cast<const DIPROPDWORD*>(header)->dwData, MAX_BUFFER_SIZE);
      // The ring's size always equals m_BufferSize, and records not yet read are dropped here.
      // Size 0 leaves an empty ring, so OnKey and GetDeviceData both test for it before any index
      // is taken modulo the ring size.
      m_Ring.assign(m_BufferSize, DIDEVICEOBJECTDATA{});
      m_Head = m_Count = 0;
      m_Overflow = m_Resync = false;
      return DI_OK;
    }
    if (property == DIPROP_RANGE || property == DIPROP_DEADZONE || property == DIPROP_SATURATION) {
      const bool range = property == DIPROP_RANGE;
      if (header->dwSize != (range ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD))) return DIERR_INVALIDPARAM;
      int axis = 0;
      const HRESULT found = FindAxis(*header, &axis);
      if (FAILED(found)) return found;
      // Axis settings, unlike the buffer size, may change while the device is acquired; the next
      // ReadJoystick uses them.
      SAxisSetup change;
      if (range) {
        const auto* in = reinterpret_cast<const DIPROPRANGE*>(header);
        if (in->lMin >= in->lMax) return DIERR_INVALIDPARAM;
        change.m_Min = in->lMin;
        change.m_Max = in->lMax;
      } else {
        const DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        if (value > DI_RANGE_MAX) return DIERR_INVALIDPARAM;
        change.m_DeadZone = change.m_Saturation = value;
      }
      // A device-wide header fills all eight slots, including those beyond the axes this joystick
      // has; an offset header touches just one.
      const int first = axis < 0 ? 0 : axis;
      const int last = axis < 0 ? NUM_JOY_AXES - 1 : axis;
      for (int k = first; k <= last; ++k) {
        SAxisSetup& setup = m_Axes[k];
        if (range) {
          setup.m_Min = change.m_Min;
          setup.m_Max = change.m_Max;
        } else if (property == DIPROP_DEADZONE) {
          setup.m_DeadZone = change.m_DeadZone;
        } else {
          setup.m_Saturation = change.m_Saturation;
        }
      }
      return DI_OK;
    }
    return DIERR_UNSUPPORTED;
  }

  // A foreground device is refused while the application is inactive, so after a focus loss the
  // caller has to keep trying until focus returns. A second call on an acquired device changes
  // nothing and returns DI_NOEFFECT, which is a success code.
  HRESULT Acquire() override {
    if (!m_Format) return DIERR_INVALIDPARAM;
    if (m_Acquired) return DI_NOEFFECT;
    if ((m_Coop & DISCL_FOREGROUND) && !s_Input.m_Foreground) return DIERR_OTHERAPPHASPRIO;
    if (m_Kind == KIND_JOYSTICK && !SDL_JoystickGetAttached(m_Joystick)) return DIERR_UNPLUGGED;
    m_Acquired = true;
    // An unread loss notice belongs to the earlier acquisition and must not show up after this one
    // ends.
    m_Lost = false;
    switch (m_Kind) {
      case KIND_KEYBOARD:
        // Keys already held become the starting point: they make no press record, but their later
        // release does. GetDeviceState still shows them as down.
        m_Reported = s_Input.m_KeyDown;
        m_Resync = false;
        break;
      case KIND_MOUSE:
        // Movement and clicks from before the acquisition must not appear in the first read.
        m_Dx = m_Dy = m_Dz = 0;
        m_Latched.fill(false);
        if (m_Coop & DISCL_EXCLUSIVE) SetMouseCapture(true);
        break;
      case KIND_JOYSTICK: break;
    }
    return DI_OK;
  }

  HRESULT Unacquire() override {
    if (!m_Acquired) return DI_NOEFFECT;
    m_Acquired = false;
    if (m_Kind == KIND_MOUSE && (m_Coop & DISCL_EXCLUSIVE)) SetMouseCapture(false);
    return DI_OK;
  }

  HRESULT GetDeviceState(DWORD size, LPVOID data) override {
    // The size must match the chosen format exactly, because the branches below write that whole
    // block.
    if (!data || !m_Format || size != m_Format->dwDataSize) return DIERR_INVALIDPARAM;
    const HRESULT ready = CheckAcquired();
    if (FAILED(ready)) return ready;
    switch (m_Kind) {
      case KIND_KEYBOARD: {
        auto* keys = static_cast<BYTE*>(data);
        for (int k = 0; k < NUM_KEYS; ++k) keys[k] = s_Input.m_KeyDown[k] ? 0x80 : 0;
        break;
      }
      case KIND_MOUSE: {
        // DIMOUSESTATE is the first part of DIMOUSESTATE2.
        DIMOUSESTATE2 state{};
        state.lX = m_Dx;
        state.lY = m_Dy;
        state.lZ = m_Dz;
        // Movement is relative, so reading consumes it: two reads in a row with no events between
        // them give zero the second time.
        m_Dx = m_Dy = m_Dz = 0;
        for (int b = 0; b < NUM_MOUSE_BUTTONS; ++b) {
          // A button shows as down if it is held now or was pressed since the last read. The latch
          // is cleared for all eight buttons, even when the shorter format carries fewer of them.
          state.rgbButtons[b] = (s_Input.m_MouseDown[b] || m_Latched[b]) ? 0x80 : 0;
          m_Latched[b] = false;
        }
        // With the shorter mouse format, size cuts the copy off after its smaller button array.
        std::memcpy(data, &state, size);
        break;
      }
      case KIND_JOYSTICK: return ReadJoystick(static_cast<DIJOYSTATE*>(data));
    }
    return DI_OK;
  }

  // Takes up to *inOut of the oldest records and writes back how many there were. A null data
  // pointer still counts and removes them, so it can be used to flush the buffer. With DIGDD_PEEK
  // the records, the overflow flag and any pending resync are left as they are.
  HRESULT GetDeviceData(DWORD objectSize, LPDIDEVICEOBJECTDATA data, LPDWORD inOut, DWORD flags) override {
    if (!inOut) return DIERR_INVALIDPARAM;
    const DWORD wanted = *inOut;
    *inOut = 0;  // a failed read returns nothing
    if (objectSize != sizeof(DIDEVICEOBJECTDATA) || !m_Format) return DIERR_INVALIDPARAM;
    const HRESULT ready = CheckAcquired();
    if (FAILED(ready)) return ready;
    if (m_BufferSize == 0) return DIERR_NOTBUFFERED;
    const bool peek = (flags & DIGDD_PEEK) != 0;
    const DWORD taken = std::min<DWORD>(wanted, static_cast<DWORD>(m_Count));
    for (DWORD i = 0; i < taken; ++i) {
      // With a ring of 8, a head of 6 and 3 records, the slots read are 6, 7 and 0, and the head
      // then moves to 1.
      const DIDEVICEOBJECTDATA& record = m_Ring[(m_Head + i) % m_Ring.size()];
      if (data) data[i] = record;
    }
    // The result is fixed before the flag is cleared below. DI_BUFFEROVERFLOW is a success code,
    // so the records handed out with it are valid.
    const HRESULT result = m_Overflow ? DI_BUFFEROVERFLOW : DI_OK;
    if (!peek) {
      if (taken > 0) {
        m_Head = (m_Head + taken) % m_Ring.size();
        m_Count -= taken;
      }
      m_Overflow = false;
      // This must follow the removal, which makes the room. The records it adds are not part of
      // this read; they wait for the next one.
      if (m_Resync) Resync();
    }
    *inOut = taken;
    return result;
  }

  HRESULT SetDataFormat(LPCDIDATAFORMAT format) override {
    if (m_Acquired) return DIERR_ACQUIRED;
    const bool fits = (m_Kind == KIND_KEYBOARD && format == &c_dfDIKeyboard) ||
                      (m_Kind == KIND_MOUSE && (format == &c_dfDIMouse || format == &c_dfDIMouse2)) ||
                      (m_Kind == KIND_JOYSTICK && format == &c_dfDIJoystick);
    if (!fits) return DIERR_INVALIDPARAM;
    m_Format = format;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    const DWORD share = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD place = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    // Exactly one of each pair has to be given: neither and both are refused, as is any bit above
    // the low five.
    if (share == 0 || share == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || place == 0 ||
        place == (DISCL_FOREGROUND | DISCL_BACKGROUND) || (flags & ~DWORD(0x1F)))
      return DIERR_INVALIDPARAM;
    if (m_Acquired) return DIERR_ACQUIRED;
    m_Coop = flags;
    return DI_OK;
  }

  HRESULT GetDeviceInfo(LPDIDEVICEINSTANCEA instance) override {
    if (!instance || instance->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
    *instance = m_Info;
    return DI_OK;
  }

  // SDL refreshes all open joysticks at once here. Keyboard and mouse are fed by events, so for
  // them there is nothing to do.
  HRESULT Poll() override {
    if (!m_Acquired) return DIERR_NOTACQUIRED;
    if (m_Kind != KIND_JOYSTICK) return DI_NOEFFECT;
    SDL_JoystickUpdate();
    return DI_OK;
  }

  // Event feeds from the listener.
  void OnKey(int code, bool down, Uint32 time) {
    // The listener offers every key change to every device; those of another kind, not acquired or
    // without a buffer drop it here.
    if (m_Kind != KIND_KEYBOARD || !m_Acquired || m_BufferSize == 0) return;
    if (m_Resync) {
      // Changes are already being lost: the key state itself carries this one.
      Resync();
      if (m_Resync) m_Overflow = true;
      return;
    }
    // With room for two records, A down and B down fill the ring and A up is lost here. The read
    // that takes both reports the overflow, and its Resync then queues the missing A up.
    if (m_Count == m_Ring.size()) {
      m_Overflow = true;
      m_Resync = true;
      return;
    }
    Push(code, down, time);
  }

  void OnMouseMotion(int dx, int dy) {
    if (m_Kind != KIND_MOUSE || !m_Acquired) return;
    m_Dx += dx;
    m_Dy += dy;
  }

  void OnMouseWheel(int dz) {
    if (m_Kind == KIND_MOUSE && m_Acquired) m_Dz += dz;
  }

  void OnMouseButton(int button) {
    // A click that starts and ends between two reads still shows once.
    if (m_Kind == KIND_MOUSE && m_Acquired) m_Latched[button] = true;
  }

  // Background devices keep their acquisition. For the others m_Lost makes the next read answer
  // DIERR_INPUTLOST, so the caller can tell a focus loss from a device it never acquired.
  void OnForegroundLost() {
    if (!m_Acquired || !(m_Coop & DISCL_FOREGROUND)) return;
    Unacquire();
    m_Lost = true;
  }

 private:
  ~CPlatInputDevice() override {
    // Releasing first matters for an exclusive mouse, which would otherwise leave the pointer
    // captured.
    if (m_Acquired) Unacquire();
    if (m_Joystick) {
      SDL_JoystickClose(m_Joystick);
      SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    auto& devices = s_Input.m_Devices;
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
    StopListeningWhenUnused();
  }

  // The loss is told once: the first read after it gets DIERR_INPUTLOST, later ones
  // DIERR_NOTACQUIRED until Acquire succeeds.
  HRESULT CheckAcquired() {
    if (m_Acquired) return DI_OK;
    if (m_Lost) {
      m_Lost = false;
      return DIERR_INPUTLOST;
    }
    return DIERR_NOTACQUIRED;
  }

  // The axis a range or dead-zone header names: -1 for the whole device.
  HRESULT FindAxis(const DIPROPHEADER& header, int* axis) const {
    if (m_Kind != KIND_JOYSTICK) return DIERR_UNSUPPORTED;
    if (header.dwHow == DIPH_DEVICE) {
      if (header.dwObj != 0) return DIERR_INVALIDPARAM;
      *axis = -1;
      return DI_OK;
    }
    if (header.dwHow != DIPH_BYOFFSET) return DIERR_UNSUPPORTED;
    // Axis offsets are four bytes apart in DIJOYSTATE, so offset 20 means axis 5, lRz. Offsets
    // between fields or beyond the joystick's real axes are not found.
    const int count = std::min(NUM_JOY_AXES, std::max(0, SDL_JoystickNumAxes(m_Joystick)));
    if (header.dwObj % 4 != 0 || header.dwObj / 4 >= static_cast<DWORD>(count)) return DIERR_NOTFOUND;
    *axis = static_cast<int>(header.dwObj / 4);
    return DI_OK;
  }

  HRESULT ReadJoystick(DIJOYSTATE* out) {
    if (!SDL_JoystickGetAttached(m_Joystick)) {
      // A pulled plug ends the acquisition directly, without m_Lost, so a second read returns
      // DIERR_NOTACQUIRED.
      m_Acquired = false;
      return DIERR_INPUTLOST;
    }
    // The state is built locally and copied out whole. Axes and buttons the joystick lacks stay
    // zero, and missing hats read as centred.
    DIJOYSTATE state{};
    // The order of this table ties SDL's axis number to the field, and it must agree with the
    // offsets FindAxis divides by four.
    LONG* axes[NUM_JOY_AXES] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                                &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
    const int numAxes = std::min(NUM_JOY_AXES, SDL_JoystickNumAxes(m_Joystick));
    for (int k = 0; k < numAxes; ++k) *axes[k] = ScaleAxis(SDL_JoystickGetAxis(m_Joystick, k), m_Axes[k]);
    const int numHats = SDL_JoystickNumHats(m_Joystick);
    for (int k = 0; k < NUM_JOY_HATS; ++k)
      state.rgdwPOV[k] = k < numHats ? HatToDegrees(SDL_JoystickGetHat(m_Joystick, k)) : 0xFFFFFFFF;
    const int numButtons = std::min(NUM_JOY_BUTTONS, SDL_JoystickNumButtons(m_Joystick));
    for (int k = 0; k < numButtons; ++k) state.rgbButtons[k] = SDL_JoystickGetButton(m_Joystick, k) ? 0x80 : 0;
    *out = state;
    return DI_OK;
  }

  // The caller must have checked that there is room; on a full ring this would overwrite the
  // oldest record. m_Reported is updated here alone during an acquisition, which keeps it equal to
  // what the queued and delivered records say.
  void Push(int code, bool down, Uint32 time) {
    DIDEVICEOBJECTDATA& record = m_Ring[(m_Head + m_Count) % m_Ring.size()];
    record = DIDEVICEOBJECTDATA{};
    record.dwOfs = static_cast<DWORD>(code);
    record.dwData = down ? 0x80 : 0;
    record.dwTimeStamp = time;
    record.dwSequence = ++m_Sequence;
    ++m_Count;
    m_Reported[code] = down;
  }

  // After an overflow: one record per key whose records no longer tell its
  // state, while there is room.
  void Resync() {
    const Uint32 now = SDL_GetTicks();
    for (int k = 0; k < NUM_KEYS; ++k) {
      if (m_Reported[k] == s_Input.m_KeyDown[k]) continue;
      // With no room left m_Resync stays set, and a later read or key change carries on. Keys
      // already pushed now match, so they are not told twice.
      if (m_Count == m_Ring.size()) return;
      Push(k, s_Input.m_KeyDown[k], now);
    }
    m_Resync = false;
  }

  EDeviceKind m_Kind;
  SDL_Joystick* m_Joystick;
  DIDEVICEINSTANCEA m_Info;
  const DIDATAFORMAT* m_Format = nullptr;
  DWORD m_Coop = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
  bool m_Acquired = false;
  bool m_Lost = false;

  DWORD m_BufferSize = 0;
  std::vector<DIDEVICEOBJECTDATA> m_Ring;
  size_t m_Head = 0;
  size_t m_Count = 0;
  bool m_Overflow = false;
  bool m_Resync = false;
  DWORD m_Sequence = 0;
  std::array<bool, NUM_KEYS> m_Reported{};

  LONG m_Dx = 0;
  LONG m_Dy = 0;
  LONG m_Dz = 0;
  std::array<bool, NUM_MOUSE_BUTTONS> m_Latched{};

  std::array<SAxisSetup, NUM_JOY_AXES> m_Axes{};
};

// DirectInput order of the mouse buttons: left, right, middle, then the extras.
int MouseButtonIndex(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return sdlButton >= SDL_BUTTON_X1 && sdlButton - 1 < NUM_MOUSE_BUTTONS ? sdlButton - 1 : -1;
  }
}

void InputListener(const SDL_Event& event, void*) {
  // Devices are walked by index: a feed never adds or removes one.
  auto& devices = s_Input.m_Devices;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = event.type == SDL_KEYDOWN;
      if (down && event.key.repeat) return;  // the engine repeats keys itself
      const int code = PlatScancodeToDik(event.key.keysym.scancode);
      // Keys without a code and events that change nothing stop here, so each record in a buffer
      // stands for a real change.
      if (code == 0 || s_Input.m_KeyDown[code] == down) return;
      // The shared state has to change before the feeds run, because OnKey may call Resync, which
      // compares against it.
      s_Input.m_KeyDown[code] = down;
      for (size_t i = 0; i < devices.size(); ++i) devices[i]->OnKey(code, down, event.key.timestamp);
      break;
    }
    case SDL_MOUSEMOTION:
      for (size_t i = 0; i < devices.size(); ++i) devices[i]->OnMouseMotion(event.motion.xrel, event.motion.yrel);
      break;
    case SDL_MOUSEWHEEL: {
      // A flipped wheel reports its sign reversed, so it is turned back: y = -1 from a flipped
      // wheel gives one notch, or 120.
      const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      for (size_t i = 0; i < devices.size(); ++i) devices[i]->OnMouseWheel(notches * WHEEL_NOTCH);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int button = MouseButtonIndex(event.button.button);
      if (button < 0) return;
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      s_Input.m_MouseDown[button] = down;
      if (down)
        for (size_t i = 0; i < devices.size(); ++i) devices[i]->OnMouseButton(button);
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST || event.window.event == SDL_WINDOWEVENT_MINIMIZED)
        PlatSetInputForeground(false);
      else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) PlatSetInputForeground(true);
      break;
    default: break;
  }
}

// Finds and creates devices but does not keep them, so they go on working after it is released.
class CPlatDirectInput final : public CPlatUnknown<IDirectInput8A> {
 public:
  CPlatDirectInput() {
    ++s_Input.m_NumInterfaces;
    StartListening();
  }

  HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN outer) override {
    if (!device) return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (outer) return DIERR_NOAGGREGATION;
    DIDEVICEINSTANCEA info;
    if (guid == GUID_SysKeyboard) {
      FillSystemInstance(KIND_KEYBOARD, &info);
      *device = new CPlatInputDevice(KIND_KEYBOARD, nullptr, info);
      return DI_OK;
    }
    if (guid == GUID_SysMouse) {
      FillSystemInstance(KIND_MOUSE, &info);
      *device = new CPlatInputDevice(KIND_MOUSE, nullptr, info);
      return DI_OK;
    }
    const int index = FindJoystick(guid);
    if (index < 0) return DIERR_DEVICENOTREG;
    // Each open joystick holds the subsystem, so it outlives this interface.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return DIERR_UNPLUGGED;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick) {
      SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
      return DIERR_UNPLUGGED;
    }
    FillJoystickInstance(index, &info);
    *device = new CPlatInputDevice(KIND_JOYSTICK, joystick, info);
    return DI_OK;
  }

  // The same info block is refilled for each device, so a callback that wants to keep an entry has
  // to copy it. DIENUM_STOP ends the listing early and still counts as success.
  HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, LPVOID context, DWORD) override {
    if (!callback || devType > DI8DEVCLASS_GAMECTRL) return DIERR_INVALIDPARAM;
    DIDEVICEINSTANCEA info;
    if (devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_POINTER) {
      FillSystemInstance(KIND_MOUSE, &info);
      if (callback(&info, context) == DIENUM_STOP) return DI_OK;
    }
    if (devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_KEYBOARD) {
      FillSystemInstance(KIND_KEYBOARD, &info);
      if (callback(&info, context) == DIENUM_STOP) return DI_OK;
    }
    if (devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_GAMECTRL) {
      if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return DI_OK;
      SDL_JoystickUpdate();  // picks up controllers plugged in since the last look
      const int count = SDL_NumJoysticks();
      for (int i = 0; i < count; ++i) {
        FillJoystickInstance(i, &info);
        if (callback(&info, context) == DIENUM_STOP) break;
      }
    }
    return DI_OK;
  }

  HRESULT GetDeviceStatus(REFGUID guid) override {
    if (guid == GUID_SysKeyboard || guid == GUID_SysMouse) return DI_OK;
    // DI_NOTATTACHED is itself a success code, so callers must compare with DI_OK rather than test
    // for failure.
    return FindJoystick(guid) >= 0 ? DI_OK : DI_NOTATTACHED;
  }

 private:
  ~CPlatDirectInput() override {
    --s_Input.m_NumInterfaces;
    StopListeningWhenUnused();
    if (m_Joysticks) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  static int FindJoystick(REFGUID guid) {
    // SDL's joystick calls need the subsystem running; without it no joystick is found.
    if (!IsJoystickGuid(guid) || !SDL_WasInit(SDL_INIT_JOYSTICK)) return -1;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
      if (static_cast<DWORD>(SDL_JoystickGetDeviceInstanceID(i)) == guid.Data1) return i;
    return -1;
  }

 public:
  // Set by DirectInput8Create after construction; true means this interface holds one count of the
  // joystick subsystem, which its destructor returns.
  bool m_Joysticks = false;
};

}  // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DIERR_NOAGGREGATION;
  if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
  if (!(iid == IID_IDirectInput8A)) return DIERR_NOINTERFACE;
  auto* input = new CPlatDirectInput();
  // Keyboard and mouse work without joysticks; enumeration then finds none.
  input->m_Joysticks = PlatInitSdl(SDL_INIT_JOYSTICK);
  *out = static_cast<IDirectInput8A*>(input);
  return DI_OK;
}

bool PlatInputForeground() { return s_Input.m_Foreground; }

// The flag is cleared before the devices are told, so Acquire is already refused for foreground
// devices. Regaining focus acquires nothing by itself; the owner of each device has to call
// Acquire again.
void PlatSetInputForeground(bool active) {
  if (s_Input.m_Foreground == active) return;
  s_Input.m_Foreground = active;
  if (active) return;
  auto& devices = s_Input.m_Devices;
  for (size_t i = 0; i < devices.size(); ++i) devices[i]->OnForegroundLost();
}

bool PlatMouseCaptured() { return s_Input.m_MouseCaptured; }

int PlatScancodeToDik(SDL_Scancode scancode) {
  const SPlatKey* key = PlatKeyOf(scancode);
  return key ? key->m_Dik : 0;
}
