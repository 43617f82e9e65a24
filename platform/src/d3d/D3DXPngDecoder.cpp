// PNG through libpng. libpng leaves an error by longjmp, so everything it
// touches lives in one C-style function (ReadPng) that holds no C++ objects:
// its state is a plain record, its pixels plain heap memory, and the C++
// side copies them out afterwards. Palettized images stay P8 (tRNS gives the
// entries' alpha); every other kind becomes A8R8G8B8, 16-bit samples cut to
// 8, grey spread to the three channels, interlaced ones put together.
#include "D3DXImageLocal.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

namespace {

struct SPngRead {
  const std::uint8_t* m_Data;
  std::size_t m_Size;
  std::size_t m_Pos;
  int m_InfoOnly;
  // Results.
  png_uint_32 m_Width;
  png_uint_32 m_Height;
  int m_Palettized;
  int m_Alpha;
  PALETTEENTRY m_Palette[256];
  std::uint8_t* m_Pixels;     // malloc'd: width x height x (1 or 4) bytes
  png_bytep* m_Rows;          // malloc'd row pointers into m_Pixels
};

void PngReadData(png_structp png, png_bytep out, png_size_t length) {
  SPngRead* r = static_cast<SPngRead*>(png_get_io_ptr(png));
  if (length > r->m_Size - r->m_Pos) png_error(png, "truncated");
  std::memcpy(out, r->m_Data + r->m_Pos, length);
  r->m_Pos += length;
}

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// 1 when the image was read, 0 on any fault. Frees what it allocated on a
// fault; on success the caller frees m_Pixels and m_Rows.
int ReadPng(SPngRead* r) {
  r->m_Pixels = nullptr;
  r->m_Rows = nullptr;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, PngError, PngWarning);
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return 0;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(r->m_Rows);
    std::free(r->m_Pixels);
    r->m_Rows = nullptr;
    r->m_Pixels = nullptr;
    return 0;
  }
  png_set_user_limits(png, D3DX_MAX_IMAGE_SIZE, D3DX_MAX_IMAGE_SIZE);
  png_set_read_fn(png, r, PngReadData);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (width == 0 || height == 0 || width > D3DX_MAX_IMAGE_SIZE || height > D3DX_MAX_IMAGE_SIZE) png_error(png, "size");
  r->m_Width = width;
  r->m_Height = height;
  r->m_Palettized = colour == PNG_COLOR_TYPE_PALETTE;
  const int trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  r->m_Alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || trns;
  if (r->m_Palettized) {
    png_colorp plte = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, info, &plte, &count)) png_error(png, "no palette");
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (trns) png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
    for (int i = 0; i < 256; ++i) {
      PALETTEENTRY e = {0, 0, 0, 255};
      if (i < count) e = {plte[i].red, plte[i].green, plte[i].blue, 255};
      if (i < alphaCount) e.peFlags = alphas[i];
      r->m_Palette[i] = e;
    }
    r->m_Alpha = 0;
    for (int i = 0; i < alphaCount && i < count; ++i) r->m_Alpha |= alphas[i] != 255;
  }
  if (r->m_InfoOnly) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
  }

  if (r->m_Palettized) {
    png_set_packing(png);
  } else {
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (trns) png_set_tRNS_to_alpha(png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!r->m_Alpha) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t bytes = r->m_Palettized ? 1 : 4;
  if (png_get_rowbytes(png, info) != bytes * width) png_error(png, "layout");
  r->m_Pixels = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(width) * height * bytes));
  r->m_Rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (!r->m_Pixels || !r->m_Rows) png_error(png, "memory");
  for (png_uint_32 y = 0; y < height; ++y) r->m_Rows[y] = r->m_Pixels + static_cast<std::size_t>(y) * width * bytes;
  png_read_image(png, r->m_Rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return 1;
}

}  // namespace

bool D3DXDecodePng(const std::uint8_t* data, std::size_t size, bool infoOnly, SD3DXImage* image) {
  SPngRead r;
  std::memset(&r, 0, sizeof(r));
  r.m_Data = data;
  r.m_Size = size;
  r.m_InfoOnly = infoOnly;
  if (!ReadPng(&r)) return false;
  image->m_Width = r.m_Width;
  image->m_Height = r.m_Height;
  image->m_FileFormat = D3DXIFF_PNG;
  image->m_PixelFormat = r.m_Palettized ? D3DFMT_P8 : D3DFMT_A8R8G8B8;
  image->m_InfoFormat = r.m_Palettized ? D3DFMT_P8 : r.m_Alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  if (r.m_Palettized) std::memcpy(image->m_Palette.data(), r.m_Palette, sizeof(r.m_Palette));
  if (r.m_Pixels) {
    const std::size_t bytes = static_cast<std::size_t>(r.m_Width) * r.m_Height * (r.m_Palettized ? 1 : 4);
    image->m_Pixels.assign(r.m_Pixels, r.m_Pixels + bytes);
  }
  std::free(r.m_Rows);
  std::free(r.m_Pixels);
  return true;
}
