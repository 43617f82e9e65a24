// The presentation parameters the device tests create with: windowed, one
// lockable back buffer and a D24S8 depth buffer.
#pragma once

#include <d3d8.h>

#include <cstring>

inline D3DPRESENT_PARAMETERS TestPresentParams(UINT width, UINT height, D3DFORMAT format) {
  D3DPRESENT_PARAMETERS p;
  std::memset(&p, 0, sizeof(p));
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = format;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  return p;
}
