#include "FrameBlit.h"

#include <cstring>

namespace {

template <typename Pixel>
void BlitRows(const BYTE* page, int pageWidth, const Pixel* palette, BYTE* bits, int pitch, int width, int height,
              const SBlitLayout& layout) {
  const size_t rowBytes = static_cast<size_t>(width) * sizeof(Pixel);
  for (int y = 0; y < layout.m_Top; ++y) std::memset(bits + static_cast<ptrdiff_t>(y) * pitch, 0, rowBytes);
  for (int y = 0; y < layout.m_Height; ++y) {
    Pixel* out = reinterpret_cast<Pixel*>(bits + static_cast<ptrdiff_t>(layout.m_Top + y) * pitch);
    const BYTE* source = page + static_cast<ptrdiff_t>(y / layout.m_Scale) * pageWidth;
    for (int x = 0; x < layout.m_Left; ++x) *out++ = 0;
    if (layout.m_Scale == 1) {
      for (int x = 0; x < layout.m_Width; ++x) *out++ = palette[source[x]];
    } else {
      for (int x = 0; x < layout.m_Width; ++x) *out++ = palette[source[x / layout.m_Scale]];
    }
    for (int x = 0; x < layout.m_Right; ++x) *out++ = 0;
  }
  for (int y = layout.m_Top + layout.m_Height; y < height; ++y)
    std::memset(bits + static_cast<ptrdiff_t>(y) * pitch, 0, rowBytes);
}

}  // namespace

SBlitLayout BlitLayout(int pageWidth, int pageHeight, int width, int height) {
  SBlitLayout layout{};
  if (pageWidth < 1 || pageHeight < 1) return layout;
  const int sx = width > pageWidth ? width / pageWidth : 1;
  const int sy = height > pageHeight ? height / pageHeight : 1;
  layout.m_Scale = sx < sy ? sx : sy;
  const int outWidth = pageWidth * layout.m_Scale, outHeight = pageHeight * layout.m_Scale;
  layout.m_Top = height > outHeight ? static_cast<int>((height - outHeight) * 0.5) : 0;
  layout.m_Left = width > outWidth ? static_cast<int>((width - outWidth) * 0.5) : 0;
  layout.m_Right = width > outWidth ? width - outWidth - layout.m_Left : 0;
  layout.m_Width = outWidth < width ? outWidth : width;
  layout.m_Height = outHeight < height - layout.m_Top ? outHeight : height - layout.m_Top;
  return layout;
}

void BlitPage(const BYTE* page, int pageWidth, int pageHeight, const void* palette, BYTE* bits, int pitch,
              int width, int height, int bytesPerPixel) {
  const SBlitLayout layout = BlitLayout(pageWidth, pageHeight, width, height);
  if (layout.m_Scale < 1) return;
  if (bytesPerPixel == 4)
    BlitRows(page, pageWidth, static_cast<const DWORD*>(palette), bits, pitch, width, height, layout);
  else
    BlitRows(page, pageWidth, static_cast<const WORD*>(palette), bits, pitch, width, height, layout);
}
