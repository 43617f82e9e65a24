// Arbitrary bytecode and polygon data: the machine must neither hang nor read
// or write out of bounds, native or scaled. The first byte picks the page size
// and the input actions; the rest is both the code and the part's polygons.
#include "MemoryVmHost.h"

#include "GameVM.h"

#include "GameVideo.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  if (size < 1) return 0;
  // Small pages keep a run short; 161 x 101 and 333 x 207 scale by odd factors.
  static const int k_Sizes[4][2] = {{320, 200}, {161, 101}, {333, 207}, {480, 300}};
  int pick = data[0];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  g_MemoryVmFiles.clear();
  // One text with the bytes that matter: high Windows-1252, a line end, a control.
  g_MemoryVmTexts[1] = "Az\xE9\xFF\n\x10~ \x80";
  g_MemoryVmFiles["FILE021.DAT"] = body;
  g_MemoryVmFiles["FILE022.DAT"] = body;
  g_MemoryVmFiles["FILE017.DAT"] = body;
  g_MemoryVmFiles["FILE020.DAT"] = body;
  CMemoryVmHost host(k_Sizes[pick & 3][0], k_Sizes[pick & 3][1], 16000);
  host.m_Machine->m_UseDeluxe = (pick >> 2) & 1;
  for (int frame = 0; frame < 2; ++frame) {
    for (int k = 0; k < 6; ++k) host.m_InputAction[k] = (BYTE)((pick >> (k + 2)) & (frame + 1) & 1);
    host.RunFrame();
  }
  return 0;
}
