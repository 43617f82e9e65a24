// The device list: every engine device (input devices, the display, the 3D
// engine, the application) is linked into one list that the pump updates once
// a turn. Devices are added at the head, so a walk from the head visits the
// newest first. The list owns its devices: the system's shut-down deletes them.
#pragma once

#include <windows.h>

#include "ChainedList.h"

class CKelBaseDevice : public CChainedList {
 public:
  // The name is cut to 15 characters (with the bounded copy's warning);
  // "No Name" without one. The device is not added to the list here.
  explicit CKelBaseDevice(const char* name = nullptr);
  // Takes the device out of the list first.
  ~CKelBaseDevice() override;

  // The device's work for one turn; 0 ends the main loop.
  virtual int Update();
  virtual int Activate();
  virtual int Deactivate();

  CKelBaseDevice* NextDevice() const { return static_cast<CKelBaseDevice*>(next); }

  static const int NAME_SIZE = 16;
  char m_Name[NAME_SIZE];
};

// The head of the list (the newest device), null when empty.
extern CKelBaseDevice* g_DeviceList;

// Makes the device the head; returns 1.
int AddDevice(CKelBaseDevice* device);
// Takes the device out of the list (moving the head when it was the head); returns 1.
int RemoveDevice(CKelBaseDevice* device);
// The first device from the head whose name matches over 16 characters without
// regard to case; null for a null name or when none does.
CKelBaseDevice* FindDevice(const char* name);
// Restarts and ticks the frame clock, then calls every device's Activate from
// the head; the AND of the results (every device is called).
int ActivateAllDevices();
// Every device's Deactivate from the head; the AND of the results.
int DeactivateAllDevices();
