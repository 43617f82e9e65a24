// Any bytes as an image file for the loader's own readers. The first byte
// chooses: bits 0-1 the reader (PCX, GIF, RAW, BMP), bit 2 the size-only
// mode. The file is a memory file holding exactly the rest, so a read past
// it is caught; a reader that succeeds must have made as many pixels as it
// says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ImageReaders.h"
#include "ImageX8.h"
#include "KelFile.h"

namespace {

typedef int (*Reader)(CKelBitmapX8*, const char*, CKelFile*, D3DXIMAGE_INFO*);
const Reader READERS[] = {PcxReader, GifReader, RawReader, BmpReader};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  if (size < 1) return 0;
  const int selector = data[0];
  CKelMemoryFile file;
  file.m_Ownership = KELFILE_OWNED_BY_CALLER;
  file.m_Buffer = new char[size - 1];
  std::memcpy(file.m_Buffer, data + 1, size - 1);
  file.m_Size = static_cast<int>(size - 1);
  CKelBitmapX8 bitmap;
  D3DXIMAGE_INFO info{};
  const bool sizeOnly = (selector & 4) != 0;
  const int result = READERS[selector & 3](&bitmap, "fuzz", &file, sizeOnly ? &info : nullptr);
  if (result && !sizeOnly) {
    const size_t bytes = static_cast<size_t>(bitmap.m_ExtentU) * static_cast<size_t>(bitmap.m_ExtentV) *
                         bitmap.m_BytesPerPixel;
    if (!bitmap.m_Pixels || bytes == 0 || bitmap.m_PaletteCount > CKelBitmapX8::PALETTE_SIZE) std::abort();
    // Every pixel is read once, so a pixel left unmade shows under the sanitizers' eyes.
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += bitmap.m_Pixels[i];
    if (sum == 0xFFFFFFFFu) std::abort();
  }
  if (!result && (bitmap.m_Pixels || bitmap.m_Palette)) std::abort();
  return 0;
}
