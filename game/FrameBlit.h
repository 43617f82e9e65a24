// The blit of a machine page into a locked surface: the page scaled by the
// largest whole factor that fits (at least 1), centred, with black around it.
// It writes rows of width x bytesPerPixel bytes, pitch bytes apart, and
// leaves every byte past a row's width alone; a page larger than the surface
// is cropped.
#pragma once

#include <windows.h>

struct SBlitLayout {
  int m_Scale;
  int m_Top;     // black rows above the picture
  int m_Left;    // black pixels left of the picture
  int m_Right;   // black pixels right of it (0 when the picture is wider than the surface)
  int m_Width;   // visible picture width
  int m_Height;  // visible picture rows
};

SBlitLayout BlitLayout(int pageWidth, int pageHeight, int width, int height);

// palette: 256 entries of bytesPerPixel bytes (4: X8R8G8B8 words, 2: the
// surface's 16-bit format).
void BlitPage(const BYTE* page, int pageWidth, int pageHeight, const void* palette, BYTE* bits, int pitch, int width,
              int height, int bytesPerPixel);
