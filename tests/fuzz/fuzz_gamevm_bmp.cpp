// Arbitrary bytes as every bitmap the video reads: fonts, heads, stored
// palettes, backgrounds and enhanced backgrounds with their companions. The
// readers must refuse what does not fit and never read past the file.
//
// Two machines made once serve every input, the first byte choosing: a
// native one draws the texts with "Font_Original.bmp", a scaled one on a
// small page the texts with "Font.bmp", the head sprite and both backgrounds
// (the small page converts them as a large one would). Each input reads its
// bitmaps again and restarts the machine, so a run costs what the readers
// cost, not the making of a machine and its pages.
#include "MemoryVmHost.h"

#include "GameVM.h"
#include "GameVideo.h"

#include <cstdint>
#include <cstdio>

namespace {

std::string Bytes(const unsigned char* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Text at column 0, line 0 and at the bottom-right corner.
const unsigned char k_Texts[] = {18, 0, 1, 0, 0, 15, 18, 0, 1, 40, 196, 15};
// The shared group at (100, 50), background 67, enhanced background 3000.
const unsigned char k_Pictures[] = {0x6B, 0, 0, 100, 50, 25, 0, 67, 25, 0x0B, 0xB8};
// Show page 1, end.
const unsigned char k_End[] = {16, 1, 17};
// A group whose tagged child draws a head outside native pages.
const unsigned char k_Group[] = {2, 0, 0, 0, 0x80, 5, 0, 0, 0x87, 0x4F, 0xC5, 4, 4, 4, 4, 0, 4, 4, 0, 4, 0, 0};

CMemoryVmHost* Host(int native) {
  static CMemoryVmHost* hosts[2] = {nullptr, nullptr};
  if (!hosts[native]) hosts[native] = new CMemoryVmHost(native ? 320 : 32, native ? 200 : 20, 16000);
  return hosts[native];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  if (size < 1) return 0;
  const int native = data[0] & 1;
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  g_MemoryVmFiles.clear();
  // One text with the bytes that matter: high Windows-1252, a line end, a control.
  g_MemoryVmTexts[1] = "Az\xE9\xFF\n\x10~ \x80";
  for (const char* name : {"Font.bmp", "Font_Original.bmp", "Heads.bmp", "e3001.bmp", "p02.bmp", "file067.bmp",
                           "e3000.bmp", "t3000.bmp", "p3000.bmp"}) {
    g_MemoryVmFiles[name] = file;
  }
  g_MemoryVmFiles["FILE017.DAT"] = Bytes(k_Group, sizeof(k_Group));
  std::string code = Bytes(k_Texts, sizeof(k_Texts));
  if (!native) code += Bytes(k_Pictures, sizeof(k_Pictures));
  g_MemoryVmFiles["FILE021.DAT"] = code + Bytes(k_End, sizeof(k_End));
  CMemoryVmHost* host = Host(native);
  host->m_Machine->m_Video->LoadBitmaps();
  host->m_Machine->Restart(16000, 0);
  host->m_Machine->m_UseDeluxe = 1;
  host->RunFrame();
  return 0;
}
