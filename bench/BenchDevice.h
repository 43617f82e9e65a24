// The device the benches draw on: a windowed software-processing device of
// one back buffer, or null when none can be made.
#pragma once

#include <windows.h>
#include <d3d8.h>

inline IDirect3DDevice8* CreateBenchDevice(IDirect3D8* d3d, UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8,
                                           HWND window = nullptr) {
  if (!d3d) return nullptr;
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = format;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.hDeviceWindow = window;
  p.Windowed = TRUE;
  IDirect3DDevice8* device = nullptr;
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device)))
    return nullptr;
  return device;
}
