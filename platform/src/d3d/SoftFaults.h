// The faults the software device can be told to show. It never fails or loses
// itself on its own; the test-support library sets these so that tests reach
// the callers' recovery paths. Nothing in the programs sets them.
#pragma once

#include <d3d8.h>

struct SSoftFaults {
  bool m_RefuseHardwareVertexProcessing = false;  // hardware, mixed and pure creations fail
  UINT m_MaxBackBufferPixels = 0;                 // larger back buffers: out of video memory (0 = no limit)
  int m_FailCreations = 0;                        // so many creations fail next with m_FailResult
  HRESULT m_FailResult = D3DERR_NOTAVAILABLE;
  int m_FailBuffers = 0;  // so many vertex and index buffer creations fail next with m_FailResult
  bool m_NoWindowedRendering = false;  // caps without D3DCAPS2_CANRENDERWINDOWED
  bool m_NoDisplayMode = false;        // GetAdapterDisplayMode fails
  UINT m_AdapterCount = 0;             // reported adapters (0 = the one real adapter)
  UINT m_DrawCalls = 0;                // draws the device accepted (a count for tests, never a fault)
  UINT m_MaxTextureSize = 0;           // the caps' and CreateTexture's largest side (0 = the device's own)
  // Replaces the adapter's mode list when m_NumModes > 0; reading mode
  // m_FailModeIndex then fails.
  static constexpr int MAX_MODES = 64;
  int m_NumModes = 0;
  D3DDISPLAYMODE m_Modes[MAX_MODES] = {};
  int m_FailModeIndex = -1;
};

// The one record the device reads (D3D8Factory.cpp).
SSoftFaults& SoftFaults();
// Puts the device into its lost state, as a real device after a mode change
// elsewhere: Present gives D3DERR_DEVICELOST, TestCooperativeLevel gives
// D3DERR_DEVICELOST once, then D3DERR_DEVICENOTRESET until a Reset.
void SoftLoseDevice(IDirect3DDevice8* device);
