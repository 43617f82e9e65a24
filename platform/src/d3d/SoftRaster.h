// The software rasterizer's core: pixel formats and the operations on one
// target given as (pointer, pitch, format, size). It knows nothing of windows
// or devices, so every operation is tested on plain buffers.
#pragma once

#include <d3d8types.h>

#include <cstdint>

struct SRasterTarget {
  std::uint8_t* m_Bits = nullptr;
  int m_Pitch = 0;
  D3DFORMAT m_Format = D3DFMT_UNKNOWN;
  int m_Width = 0;
  int m_Height = 0;
};

// Bytes per pixel of a plain format the device stores; 0 for any other.
int RasterBytesPerPixel(D3DFORMAT format);
bool RasterIsDepthFormat(D3DFORMAT format);
// The colour formats a render target or back buffer may have.
bool RasterIsTargetFormat(D3DFORMAT format);

// An A8R8G8B8 colour in a colour format's layout, and back (formats without
// alpha read back as opaque; others as 0).
std::uint32_t RasterPackColor(D3DFORMAT format, D3DCOLOR color);
D3DCOLOR RasterUnpackColor(D3DFORMAT format, std::uint32_t pixel);
std::uint32_t RasterReadPixel(const SRasterTarget& target, int x, int y);

// Fills the rectangle [x1, x2) x [y1, y2), clipped to the target, with one
// stored pixel value (colour targets) or with depth and stencil (depth
// targets: z in 0..1; only the parts named by the flags change).
// The depth bits a depth format stores for z in 0..1 (clamped): D16 in 16
// bits, D24S8 and D24X8 in the high 24 bits above the stencil byte.
std::uint32_t RasterDepthValue(D3DFORMAT format, float z);

void RasterFillRect(const SRasterTarget& target, int x1, int y1, int x2, int y2, std::uint32_t pixel);
void RasterFillDepth(const SRasterTarget& target, int x1, int y1, int x2, int y2, bool depth, float z, bool stencil,
                     std::uint32_t stencilValue);

// Copies a source rectangle to a point of a same-format target; the caller
// has checked both lie inside.
void RasterCopyRect(const SRasterTarget& source, const RECT& rect, const SRasterTarget& dest, int x, int y);

// Converts a colour target into 32-bit X8R8G8B8 pixels of another size: the
// image is scaled to the largest rectangle of the destination that keeps its
// aspect, centred, the rest black. Equal sizes copy row by row.
void RasterConvertToXrgb(const SRasterTarget& source, std::uint32_t* dest, int destPitch, int destWidth,
                         int destHeight);
