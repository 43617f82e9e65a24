// Test hooks of the software display device. It never fails or loses itself
// on its own; tests use these to reach the callers' recovery paths. Nothing
// outside tests sets them.
#pragma once

#include <d3d8.h>

struct SPlatD3DTestHooks {
  bool m_RefuseHardwareVertexProcessing = false;  // hardware, mixed and pure creations fail
  UINT m_MaxBackBufferPixels = 0;                 // larger back buffers: out of video memory (0 = no limit)
  int m_FailCreations = 0;                        // so many creations fail next with m_FailResult
  HRESULT m_FailResult = D3DERR_NOTAVAILABLE;
  bool m_NoWindowedRendering = false;             // caps without D3DCAPS2_CANRENDERWINDOWED
  bool m_NoDisplayMode = false;                   // GetAdapterDisplayMode fails
  UINT m_AdapterCount = 0;                        // reported adapters (0 = the one real adapter)
  // Replaces the adapter's mode list when m_NumModes > 0; reading mode
  // m_FailModeIndex then fails.
  static constexpr int MAX_MODES = 64;
  int m_NumModes = 0;
  D3DDISPLAYMODE m_Modes[MAX_MODES] = {};
  int m_FailModeIndex = -1;
};

SPlatD3DTestHooks& PlatD3DTestHooks();
void PlatD3DResetTestHooks();
// The device reports loss: Present gives D3DERR_DEVICELOST, TestCooperativeLevel
// gives D3DERR_DEVICELOST once, then D3DERR_DEVICENOTRESET until a Reset.
void PlatD3DLoseDevice(IDirect3DDevice8* device);
