#include "FrameBlit.h"

#include <cstring>

// Each page row is converted once into the first of its output rows (one
// palette look-up per page pixel, the result repeated scale times), and that
// row is copied into the other scale - 1; the black around the picture is
// set with memset. So the blit writes each surface byte once, at about the
// speed of a copy.
namespace {

// `count` page pixels, each written `Scale` times (0: `scale` times). A factor
// known to the compiler makes the repeat a few stores; this conversion is a
// fifth of a 16-bit blit at scale 5 otherwise.
template <int Scale, typename Pixel>
Pixel* ExpandRow(const BYTE* source, int count, const Pixel* palette, Pixel* out, int scale) {
  const int factor = Scale > 0 ? Scale : scale;
  for (int x = 0; x < count; ++x) {
    const Pixel value = palette[source[x]];
    for (int k = 0; k < factor; ++k) out[k] = value;
    out += factor;
  }
  return out;
}

template <typename Pixel>
Pixel* ExpandRowBy(int scale, const BYTE* source, int count, const Pixel* palette, Pixel* out) {
  switch (scale) {
    case 1: return ExpandRow<1>(source, count, palette, out, scale);
    case 2: return ExpandRow<2>(source, count, palette, out, scale);
    case 3: return ExpandRow<3>(source, count, palette, out, scale);
    case 4: return ExpandRow<4>(source, count, palette, out, scale);
    case 5: return ExpandRow<5>(source, count, palette, out, scale);
    case 6: return ExpandRow<6>(source, count, palette, out, scale);
    default: return ExpandRow<0>(source, count, palette, out, scale);
  }
}

template <typename Pixel>
void BlitRows(const BYTE* page, int pageWidth, const Pixel* palette, BYTE* bits, int pitch, int width, int height,
              const SBlitLayout& layout) {
  const size_t rowBytes = static_cast<size_t>(width) * sizeof(Pixel);
  auto row = [&](int y) { return bits + static_cast<ptrdiff_t>(y) * pitch; };
  for (int y = 0; y < layout.m_Top; ++y) std::memset(row(y), 0, rowBytes);
  const int scale = layout.m_Scale;
  // Only a page at scale 1 is cropped, so the visible width is whole page pixels.
  const int count = layout.m_Width / scale;
  for (int py = 0; py * scale < layout.m_Height; ++py) {
    BYTE* first = row(layout.m_Top + py * scale);
    const BYTE* source = page + static_cast<ptrdiff_t>(py) * pageWidth;
    std::memset(first, 0, static_cast<size_t>(layout.m_Left) * sizeof(Pixel));
    Pixel* out = ExpandRowBy(scale, source, count, palette, reinterpret_cast<Pixel*>(first) + layout.m_Left);
    std::memset(out, 0, static_cast<size_t>(layout.m_Right) * sizeof(Pixel));
    const int rows = layout.m_Height - py * scale < scale ? layout.m_Height - py * scale : scale;
    for (int k = 1; k < rows; ++k) std::memcpy(row(layout.m_Top + py * scale + k), first, rowBytes);
  }
  for (int y = layout.m_Top + layout.m_Height; y < height; ++y) std::memset(row(y), 0, rowBytes);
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

void BlitPage(const BYTE* page, int pageWidth, int pageHeight, const void* palette, BYTE* bits, int pitch, int width,
              int height, int bytesPerPixel) {
  const SBlitLayout layout = BlitLayout(pageWidth, pageHeight, width, height);
  if (layout.m_Scale < 1) return;
  if (bytesPerPixel == 4)
    BlitRows(page, pageWidth, static_cast<const DWORD*>(palette), bits, pitch, width, height, layout);
  else BlitRows(page, pageWidth, static_cast<const WORD*>(palette), bits, pitch, width, height, layout);
}
