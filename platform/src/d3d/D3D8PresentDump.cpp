// The test mode that keeps every presented frame: with ORVALE_PRESENT_DUMP=DIR
// each Present also writes the back buffer as DIR/frameNNNNN.bmp, a 24-bit
// bottom-up BMP of the back buffer's size. Frames count from 0 at the first
// present into a folder, so a run (or a test that names a new folder) starts
// at frame00000.bmp. A file that cannot be written is said once on stderr and
// the run goes on.
#include "D3D8Local.h"

#include <byteorder.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum { BMP_FILE_HEADER_SIZE = 14, BMP_INFO_HEADER_SIZE = 40, BMP_BITS = 24, BMP_PIXELS_PER_METRE = 2835 };

struct SDumpState {
  std::string m_Folder;  // the folder the frame numbers count in
  int m_NextFrame = 0;
  bool m_Warned = false;
};
SDumpState g_Dump;

bool WriteBmp(const char* path, const SRasterTarget& source) {
  const int width = source.m_Width, height = source.m_Height;
  std::vector<std::uint32_t> xrgb(static_cast<std::size_t>(width) * height);
  RasterConvertToXrgb(source, xrgb.data(), width * 4, width, height);
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
  std::vector<unsigned char> file(BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE + pixelBytes, 0);
  unsigned char* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  WriteLe32(h + 2, static_cast<std::uint32_t>(file.size()));
  WriteLe32(h + 10, BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE);
  unsigned char* info = h + BMP_FILE_HEADER_SIZE;
  WriteLe32(info + 0, BMP_INFO_HEADER_SIZE);
  WriteLe32(info + 4, static_cast<std::uint32_t>(width));
  WriteLe32(info + 8, static_cast<std::uint32_t>(height));  // positive: bottom row first
  WriteLe16(info + 12, 1);
  WriteLe16(info + 14, BMP_BITS);
  WriteLe32(info + 20, pixelBytes);
  WriteLe32(info + 24, BMP_PIXELS_PER_METRE);
  WriteLe32(info + 28, BMP_PIXELS_PER_METRE);
  unsigned char* out = info + BMP_INFO_HEADER_SIZE;
  for (int y = height - 1; y >= 0; --y, out += rowBytes) {
    const std::uint32_t* row = xrgb.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      out[3 * x + 0] = static_cast<unsigned char>(row[x]);
      out[3 * x + 1] = static_cast<unsigned char>(row[x] >> 8);
      out[3 * x + 2] = static_cast<unsigned char>(row[x] >> 16);
    }
  }
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

void SoftDumpPresentedFrame(const SRasterTarget& source) {
  const char* folder = std::getenv("ORVALE_PRESENT_DUMP");
  if (!folder || !*folder || !source.m_Bits || source.m_Width <= 0 || source.m_Height <= 0) return;
  if (g_Dump.m_Folder != folder) {
    g_Dump.m_Folder = folder;
    g_Dump.m_NextFrame = 0;
    g_Dump.m_Warned = false;
  }
  char name[32];
  std::snprintf(name, sizeof(name), "/frame%05d.bmp", g_Dump.m_NextFrame);
  const std::string path = g_Dump.m_Folder + name;
  ++g_Dump.m_NextFrame;
  if (!WriteBmp(path.c_str(), source) && !g_Dump.m_Warned) {
    g_Dump.m_Warned = true;
    std::fprintf(stderr, "ORVALE_PRESENT_DUMP: cannot write %s\n", path.c_str());
  }
}
