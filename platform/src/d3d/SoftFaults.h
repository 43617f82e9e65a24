// The faults the software device can be told to show. It never fails or loses
// itself on its own; the test-support library sets these so that tests reach
// the callers' recovery paths. Nothing in the programs sets them.
#pragma once

#include <d3d8.h>

class CSoftD3D8;
class CSoftDevice;

// What a test makes one device type (HAL or REF) report on top of its own
// caps, so that callers choose their paths as on other hardware. The device
// itself draws as before: these change what it says, not what it does.
struct SSoftCapsOverride {
  DWORD m_AddDevCaps = 0;     // DevCaps bits added (D3DDEVCAPS_PUREDEVICE)
  DWORD m_RemoveDevCaps = 0;  // DevCaps bits taken away (D3DDEVCAPS_HWTRANSFORMANDLIGHT: a card without it)
  // D3DVS_VERSION reported: 0 = the device's own (HAL none, REF 1.1);
  // D3DVS_VERSION(0, 0) reports none.
  DWORD m_VertexShaderVersion = 0;
  DWORD m_PixelShaderVersion = 0;  // D3DPS_VERSION reported (0 = the device's own)
  DWORD m_MaxAnisotropy = 0;       // 0 = the device's own
  DWORD m_AddTextureOpCaps = 0;    // D3DTEXOPCAPS bits added (BUMPENVMAP, DOTPRODUCT3)
};

struct SSoftFaults {
  bool m_RefuseHardwareVertexProcessing = false;  // hardware, mixed and pure creations fail
  UINT m_MaxBackBufferPixels = 0;                 // larger back buffers: out of video memory (0 = no limit)
  int m_FailCreations = 0;                        // so many creations fail next with m_FailResult
  HRESULT m_FailResult = D3DERR_NOTAVAILABLE;
  int m_FailBuffers = 0;               // so many vertex and index buffer creations fail next with m_FailResult
  int m_PassBuffers = 0;               // so many buffer creations succeed before m_FailBuffers apply
  int m_FailBufferLocks = 0;           // so many vertex and index buffer locks fail next with m_FailResult
  int m_PassBufferLocks = 0;           // so many buffer locks succeed before m_FailBufferLocks apply
  bool m_NoWindowedRendering = false;  // caps without D3DCAPS2_CANRENDERWINDOWED
  bool m_NoDisplayMode = false;        // GetAdapterDisplayMode fails
  bool m_NoDirect3D = false;           // Direct3DCreate8 gives null, as without a driver
  UINT m_AdapterCount = 0;             // reported adapters (0 = the one real adapter)
  UINT m_DrawCalls = 0;                // draws the device accepted (a count for tests, never a fault)
  UINT m_MaxTextureSize = 0;           // the caps' and CreateTexture's largest side (0 = the device's own)
  // ValidateDevice refuses a set-up whose running stages use one of these
  // colour or alpha operations (bit 1 << D3DTOP value), as a card without
  // them would; drawing is unchanged.
  DWORD m_RefuseColorOps = 0;
  DWORD m_RefuseAlphaOps = 0;
  // Replaces the adapter's mode list when m_NumModes > 0; reading mode
  // m_FailModeIndex then fails.
  static constexpr int MAX_MODES = 64;
  int m_NumModes = 0;
  D3DDISPLAYMODE m_Modes[MAX_MODES] = {};
  int m_FailModeIndex = -1;
  // Caps by device type: [SOFT_CAPS_HAL] and [SOFT_CAPS_REF] (see Caps).
  static constexpr int SOFT_CAPS_HAL = 0, SOFT_CAPS_REF = 1, NUM_DEVICE_TYPES = 2;
  SSoftCapsOverride m_Caps[NUM_DEVICE_TYPES] = {};
  SSoftCapsOverride& Caps(D3DDEVTYPE type) { return m_Caps[type == D3DDEVTYPE_REF ? SOFT_CAPS_REF : SOFT_CAPS_HAL]; }
  // Replaces, when m_NumTextureFormats > 0, the formats that CheckDeviceFormat
  // accepts for textures and that CreateTexture makes (both device types);
  // a format the sampler cannot read still makes a texture, which draws nothing.
  static constexpr int MAX_TEXTURE_FORMATS = 16;
  int m_NumTextureFormats = 0;
  D3DFORMAT m_TextureFormats[MAX_TEXTURE_FORMATS] = {};
  // Makes the device CreateDevice returns in place of the plain one: a test's
  // subclass that watches what it is asked (null: the plain device).
  using DeviceMaker = CSoftDevice* (*)(CSoftD3D8* d3d, D3DDEVTYPE type, HWND window, DWORD behavior);
  DeviceMaker m_MakeDevice = nullptr;
};

// The one record the device reads (D3D8Factory.cpp).
SSoftFaults& SoftFaults();
// Puts the device into its lost state, as a real device after a mode change
// elsewhere: Present gives D3DERR_DEVICELOST, TestCooperativeLevel gives
// D3DERR_DEVICELOST once, then D3DERR_DEVICENOTRESET until a Reset.
void SoftLoseDevice(IDirect3DDevice8* device);
// The device objects alive now: the factories, the devices and what they made
// (surfaces, their own back and depth buffers among them, textures, vertex
// and index buffers). A texture's levels count with it. Never reset: a test
// compares it with 0 or with its value before.
int SoftLiveObjects();
