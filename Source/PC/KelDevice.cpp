/*
 * Threads the engine's devices through their own next and prev links into one list, which the add,
 * remove, find and broadcast functions share through g_DeviceList. A device's destructor also
 * calls RemoveDevice, so no deleted device stays linked.
 */
#include "KelDevice.h"

#include "KelString.h"
#include "KelTimer.h"

CKelBaseDevice* g_DeviceList = nullptr;

CKelBaseDevice::CKelBaseDevice(const char* name) { Strncpy(m_Name, name ? name : "No Name", NAME_SIZE); }

CKelBaseDevice::~CKelBaseDevice() { RemoveDevice(this); }

int CKelBaseDevice::Update() { return 1; }
int CKelBaseDevice::Activate() { return 1; }
int CKelBaseDevice::Deactivate() { return 1; }

int AddDevice(CKelBaseDevice* device) {
  if (!device) return 1;
  CKelBaseDevice* head = g_DeviceList;
  device->next = head;
  device->prev = nullptr;
  if (head) {
    device->prev = head->prev;
    if (head->prev) head->prev->next = device;
    head->prev = device;
  }
  g_DeviceList = device;
  return 1;
}

int RemoveDevice(CKelBaseDevice* device) {
  if (!device) return 1;
  // The new head is read from the device's next link, so this has to come before Unlink.
  if (g_DeviceList == device) g_DeviceList = device->NextDevice();
  device->Unlink();
  return 1;
}

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const char* a, const char* b) {
  // A shorter name differs at its NUL, which ends the comparison before either string is read past
  // its end.
  for (int i = 0; i < CKelBaseDevice::NAME_SIZE; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

}  // namespace

CKelBaseDevice* FindDevice(const char* name) {
  if (!name) return nullptr;
  for (CKelBaseDevice* d = g_DeviceList; d; d = d->NextDevice())
    if (SameName(d->m_Name, name)) return d;
  return nullptr;
}

int ActivateAllDevices() {
  ResetFrameTimer();
  TickFrameTimer();
  int result = 1;
  for (CKelBaseDevice* d = g_DeviceList; d;) {
    // Read before the call, so that a device may take itself out of the list while it is
    // activated.
    CKelBaseDevice* following = d->NextDevice();
    // Reduced to 1 or 0 first: a plain AND of 1 and 2 would give 0.
    result &= d->Activate() ? 1 : 0;
    d = following;
  }
  return result;
}

int DeactivateAllDevices() {
  int result = 1;
  for (CKelBaseDevice* d = g_DeviceList; d;) {
    CKelBaseDevice* following = d->NextDevice();
    result &= d->Deactivate() ? 1 : 0;
    d = following;
  }
  return result;
}
