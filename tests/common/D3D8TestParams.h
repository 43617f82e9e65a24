// The presentation parameters tests create devices with.
#pragma once

#include <d3d8.h>

// Windowed, one X8R8G8B8 back buffer of the size, discarded on present.
inline D3DPRESENT_PARAMETERS WindowedParams(UINT width, UINT height) {
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  return p;
}

// The device tests': windowed, one lockable back buffer of the format and a
// D24S8 depth buffer.
inline D3DPRESENT_PARAMETERS TestPresentParams(UINT width, UINT height, D3DFORMAT format) {
  D3DPRESENT_PARAMETERS p = WindowedParams(width, height);
  p.BackBufferFormat = format;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  return p;
}
