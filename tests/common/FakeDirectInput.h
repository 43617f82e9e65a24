// A DirectInput stand-in for the devices' tests: each device created hands out
// what the test queued (keyboard records, a mouse or joystick state, read
// results) and records what the engine set on it.
#pragma once

#include <dinput.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "KelInput.h"

// Scripted from two sides: the test fills the public fields and queues, and the engine's calls
// consume them or leave their settings behind for checking. The two result queues give one entry a
// call, and an empty queue means success. One queued failure thus makes the next read fail and the
// one after it succeed.
class CFakeInputDevice : public IDirectInputDevice8A {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++m_Refs; }
  // Only counts, so the object can still be inspected after the engine's last Release, when m_Refs
  // is 0.
  ULONG Release() override { return --m_Refs; }  // the test owns the object

  HRESULT GetCapabilities(LPDIDEVCAPS caps) override {
    *caps = m_Caps;
    return DI_OK;
  }
  HRESULT GetProperty(REFGUID, LPDIPROPHEADER) override { return DIERR_UNSUPPORTED; }
  HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) override {
    if (property == DIPROP_BUFFERSIZE) {
      m_BufferSize = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
      return DI_OK;
    }
    if (property == DIPROP_RANGE) {
      // Axis offsets lie 4 bytes apart, so dividing gives the axis number. With two axes, offset 4
      // is axis 1 and accepted, while offset 8 is axis 2 and reported as not found.
      if (header->dwObj / 4 >= m_Caps.dwAxes) return DIERR_NOTFOUND;
      const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
      m_Ranges[header->dwObj] = {range->lMin, range->lMax};
      return DI_OK;
    }
    if (property == DIPROP_DEADZONE) {
      m_DeadZones[header->dwObj] = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
      return DI_OK;
    }
    return DIERR_UNSUPPORTED;
  }
  HRESULT Acquire() override {
    ++m_AcquireCalls;
    if (!m_AcquireResults.empty()) {
      const HRESULT hr = m_AcquireResults.front();
      m_AcquireResults.pop_front();
      // A queued failure leaves m_Acquired as it was.
      if (SUCCEEDED(hr)) m_Acquired = true;
      return hr;
    }
    m_Acquired = true;
    return DI_OK;
  }
  HRESULT Unacquire() override {
    m_Acquired = false;
    return DI_OK;
  }
  // The size asked for tells which state is meant; with any other size the buffer is left alone. A
  // failed read returns before the movement is cleared, so the next good read still delivers it.
  HRESULT GetDeviceState(DWORD size, LPVOID data) override {
    const HRESULT hr = NextReadResult();
    if (FAILED(hr)) return hr;
    if (size == sizeof(DIMOUSESTATE2)) std::memcpy(data, &m_Mouse, size);
    if (size == sizeof(DIJOYSTATE)) std::memcpy(data, &m_Joy, size);
    m_Mouse.lX = m_Mouse.lY = m_Mouse.lZ = 0;  // movement since the last read
    return hr;
  }
  // inOut carries the room in records on entry and the number delivered on return. Records leave
  // oldest first and the rest wait: three events read with room for two come as two, then one. A
  // failed read removes nothing and leaves the count unchanged.
  HRESULT GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA data, LPDWORD inOut, DWORD) override {
    const HRESULT hr = NextReadResult();
    if (FAILED(hr)) return hr;
    DWORD count = 0;
    while (count < *inOut && !m_Events.empty()) {
      data[count++] = m_Events.front();
      m_Events.pop_front();
    }
    *inOut = count;
    return hr;
  }
  HRESULT SetDataFormat(LPCDIDATAFORMAT format) override {
    // The format is noted even when the call is set to fail.
    m_Format = format;
    return m_FormatResult;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    m_Coop = flags;
    return DI_OK;
  }
  HRESULT GetDeviceInfo(LPDIDEVICEINSTANCEA) override { return DIERR_UNSUPPORTED; }
  // DI_NOEFFECT is a success code, so a caller testing with FAILED goes on to read.
  HRESULT Poll() override { return DI_NOEFFECT; }

  void Key(int code, bool down) {
    DIDEVICEOBJECTDATA record{};
    record.dwOfs = static_cast<DWORD>(code);
    // DirectInput marks a pressed key by the high bit of the low byte.
    record.dwData = down ? 0x80 : 0;
    m_Events.push_back(record);
  }

  // Shared by both kinds of read, so queued results are used up in call order, whichever is
  // called.
  HRESULT NextReadResult() {
    if (m_ReadResults.empty()) return DI_OK;
    const HRESULT hr = m_ReadResults.front();
    m_ReadResults.pop_front();
    return hr;
  }

  ULONG m_Refs = 1;
  GUID m_Guid{};
  DIDEVCAPS m_Caps{sizeof(DIDEVCAPS), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::deque<DIDEVICEOBJECTDATA> m_Events;
  DIMOUSESTATE2 m_Mouse{};
  DIJOYSTATE m_Joy{};
  std::deque<HRESULT> m_ReadResults;
  std::deque<HRESULT> m_AcquireResults;
  HRESULT m_FormatResult = DI_OK;
  int m_AcquireCalls = 0;
  bool m_Acquired = false;
  LPCDIDATAFORMAT m_Format = nullptr;
  DWORD m_Coop = 0;
  DWORD m_BufferSize = 0;
  // Keyed by the object offset, as is m_DeadZones, so the X axis is at 0 and the Y axis at 4.
  std::map<DWORD, std::pair<LONG, LONG>> m_Ranges;
  std::map<DWORD, DWORD> m_DeadZones;
};

class CFakeDirectInput : public IDirectInput8A {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // A constant count: releases by the engine never destroy this object, which belongs to the test.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN) override {
    // A failure set by the test creates no device and leaves the caller's pointer untouched.
    if (FAILED(m_CreateResult)) return m_CreateResult;
    m_Devices.push_back(std::make_unique<CFakeInputDevice>());
    CFakeInputDevice* fake = m_Devices.back().get();
    fake->m_Guid = guid;
    // The capabilities are copied at creation, so a test must set m_NextCaps before the engine
    // creates the device.
    fake->m_Caps = m_NextCaps;
    *device = fake;
    return DI_OK;
  }
  HRESULT EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKA callback, LPVOID context, DWORD) override {
    for (const DIDEVICEINSTANCEA& instance : m_Attached)
      if (callback(&instance, context) == DIENUM_STOP) break;
    return DI_OK;
  }
  HRESULT GetDeviceStatus(REFGUID) override { return DI_OK; }

  // A controller that the enumeration reports, with a distinct instance GUID.
  void AttachController(const char* name) {
    DIDEVICEINSTANCEA instance{};
    instance.dwSize = sizeof(instance);
    // The number of controllers already attached makes the identifiers differ: 0x1000, then
    // 0x1001.
    instance.guidInstance.Data1 = 0x1000 + static_cast<DWORD>(m_Attached.size());
    std::snprintf(instance.tszInstanceName, MAX_PATH, "%s", name);
    std::snprintf(instance.tszProductName, MAX_PATH, "%s", name);
    m_Attached.push_back(instance);
  }

  CFakeInputDevice* Last() { return m_Devices.empty() ? nullptr : m_Devices.back().get(); }

  HRESULT m_CreateResult = DI_OK;
  DIDEVCAPS m_NextCaps{sizeof(DIDEVCAPS), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Held by pointer, so the addresses given to the engine stay valid as the vector grows.
  std::vector<std::unique_ptr<CFakeInputDevice>> m_Devices;
  std::vector<DIDEVICEINSTANCEA> m_Attached;
};

// Puts a fake DirectInput in place for one test and takes it away again.
class CFakeInputScope {
 public:
  CFakeInputScope() : m_Saved(g_DirectInput) { g_DirectInput = &m_Input; }
  // Runs before m_Input is destroyed, so the global does not point at a dead object. The devices
  // die with m_Input, so the engine must have finished with them by then.
  ~CFakeInputScope() { g_DirectInput = m_Saved; }
  CFakeDirectInput m_Input;

 private:
  LPDIRECTINPUT8 m_Saved;
};
