// JPEG through libjpeg: baseline, progressive and grey images as X8R8G8B8.
// libjpeg's errors would end the process; ours leave by longjmp from one
// C-style function (ReadJpeg) that holds no C++ objects. Its warnings (a
// truncated or corrupt stream, which libjpeg would fill with grey) count as
// errors too, but for stray bytes between segments: a damaged file loads
// nothing.
#include "D3DXImageLocal.h"

#include <byteorder.h>

#include <csetjmp>
#include <cstdio>  // jpeglib.h names FILE
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

struct SJpegError {
  jpeg_error_mgr m_Manager;
  std::jmp_buf m_Jump;
};

void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<SJpegError*>(cinfo->err)->m_Jump, 1); }
// Stray bytes between segments leave the picture whole; every other warning
// means lost or corrupt picture data.
void JpegEmit(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA)
    std::longjmp(reinterpret_cast<SJpegError*>(cinfo->err)->m_Jump, 1);
}
void JpegOutput(j_common_ptr) {}

// The decoder's whole state, outside ReadJpeg's frame so that nothing of it
// is a local changed between setjmp and longjmp.
struct SJpegRead {
  jpeg_decompress_struct m_Info;
  SJpegError m_Error;
  const std::uint8_t* m_Data;
  std::size_t m_Size;
  int m_InfoOnly;
  JDIMENSION m_Width;
  JDIMENSION m_Height;
  std::uint8_t* m_Pixels;  // malloc'd A8R8G8B8, width x height
  JSAMPLE* m_Row;          // malloc'd: one decoded row
};

int ReadJpeg(SJpegRead* r) {
  jpeg_decompress_struct& cinfo = r->m_Info;
  SJpegError& err = r->m_Error;
  r->m_Pixels = nullptr;
  r->m_Row = nullptr;
  cinfo.err = jpeg_std_error(&err.m_Manager);
  err.m_Manager.error_exit = JpegErrorExit;
  err.m_Manager.emit_message = JpegEmit;
  err.m_Manager.output_message = JpegOutput;
  if (setjmp(err.m_Jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(r->m_Row);
    std::free(r->m_Pixels);
    r->m_Row = nullptr;
    r->m_Pixels = nullptr;
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, r->m_Data, static_cast<unsigned long>(r->m_Size));
  jpeg_read_header(&cinfo, TRUE);
  // Colour and grey only; CMYK and YCCK are not images we read.
  if (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_YCbCr &&
      cinfo.jpeg_color_space != JCS_RGB)
    std::longjmp(err.m_Jump, 1);
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > D3DX_MAX_IMAGE_SIZE ||
      cinfo.image_height > D3DX_MAX_IMAGE_SIZE)
    std::longjmp(err.m_Jump, 1);
  r->m_Width = cinfo.image_width;
  r->m_Height = cinfo.image_height;
  if (r->m_InfoOnly) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  const int grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != r->m_Width || cinfo.output_height != r->m_Height ||
      cinfo.output_components != (grey ? 1 : 3))
    std::longjmp(err.m_Jump, 1);
  r->m_Pixels = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(r->m_Width) * r->m_Height * 4));
  r->m_Row = static_cast<JSAMPLE*>(std::malloc(static_cast<std::size_t>(r->m_Width) * 3));
  if (!r->m_Pixels || !r->m_Row) std::longjmp(err.m_Jump, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    std::uint8_t* out = r->m_Pixels + static_cast<std::size_t>(cinfo.output_scanline) * r->m_Width * 4;
    JSAMPROW rows[1] = {r->m_Row};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) std::longjmp(err.m_Jump, 1);
    for (JDIMENSION x = 0; x < r->m_Width; ++x) {
      const JSAMPLE* s = r->m_Row + (grey ? x : x * 3);
      const std::uint32_t red = s[0], green = s[grey ? 0 : 1], blue = s[grey ? 0 : 2];
      WriteLe32(out + x * 4, 0xff000000u | red << 16 | green << 8 | blue);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(r->m_Row);
  r->m_Row = nullptr;
  return 1;
}

}  // namespace

bool D3DXDecodeJpeg(const std::uint8_t* data, std::size_t size, bool infoOnly, SD3DXImage* image) {
  SJpegRead r;
  std::memset(&r, 0, sizeof(r));
  r.m_Data = data;
  r.m_Size = size;
  r.m_InfoOnly = infoOnly;
  if (!ReadJpeg(&r)) return false;
  image->m_Width = r.m_Width;
  image->m_Height = r.m_Height;
  image->m_FileFormat = D3DXIFF_JPG;
  image->m_PixelFormat = D3DFMT_A8R8G8B8;
  image->m_InfoFormat = D3DFMT_X8R8G8B8;
  if (r.m_Pixels) image->m_Pixels.assign(r.m_Pixels, r.m_Pixels + static_cast<std::size_t>(r.m_Width) * r.m_Height * 4);
  std::free(r.m_Pixels);
  return true;
}
