// Arbitrary bytes as every bitmap the video reads: fonts, heads, stored
// palettes, backgrounds and enhanced backgrounds with their companions. The
// readers must refuse what does not fit and never read past the file.
#include "MemoryVmHost.h"

#include "GameVM.h"

#include "GameVideo.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  std::string file(reinterpret_cast<const char*>(data), size);
  g_MemoryVmFiles.clear();
  // One text with the bytes that matter: high Windows-1252, a line end, a control.
  g_MemoryVmTexts[1] = "Az\xE9\xFF\n\x10~ \x80";
  for (const char* name : {"Font.bmp", "Font_Original.bmp", "Heads.bmp", "e3001.bmp", "p02.bmp", "file067.bmp",
                           "e3000.bmp", "t3000.bmp", "p3000.bmp"}) {
    g_MemoryVmFiles[name] = file;
  }
  // Text, a tagged group that draws a head, the backgrounds, and the palettes.
  static const unsigned char kCode[] = {
      18, 0, 1, 0, 0, 15,            // text 1 at column 0, line 0
      18, 0, 1, 40, 196, 15,         // and at the bottom-right corner
      0x6B, 0, 0, 100, 50,           // the shared group at (100, 50)
      25, 0, 67,                     // background 67
      25, 0x0B, 0xB8,                // enhanced background 3000
      16, 1, 17};                    // show page 1, end
  static const unsigned char kGroup[] = {2, 0, 0, 0, 0x80, 5, 0, 0, 0x87, 0x4F, 0xC5, 4, 4, 4, 4, 0, 4, 4, 0, 4, 0, 0};
  g_MemoryVmFiles["FILE021.DAT"] = std::string(reinterpret_cast<const char*>(kCode), sizeof(kCode));
  g_MemoryVmFiles["FILE017.DAT"] = std::string(reinterpret_cast<const char*>(kGroup), sizeof(kGroup));
  for (int native = 0; native < 2; ++native) {
    CMemoryVmHost host(native ? 320 : 640, native ? 200 : 400, 16000);
    host.m_Machine->m_UseDeluxe = 1;
    host.RunFrame();
  }
  return 0;
}
