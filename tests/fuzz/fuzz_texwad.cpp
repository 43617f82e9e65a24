// Any bytes as a TexWad archive, read from memory by the engine's start-up
// reader: magic, directory offset, counts and tables, each count checked
// against the file before anything is allocated or read.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "KelFile.h"
#include "Mot3dInit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's error line would only slow the runs down.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  CKelMemoryFile file;
  file.m_Buffer = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
  file.m_Size = static_cast<int>(size);
  file.m_Ownership = 0;
  STexWad wad;
  if (ReadTexWad(&file, "Fuzz.Wad", &wad)) {
    // What was kept is read whole, as a later user of the tables would.
    unsigned sum = 0;
    for (int i = 0; i < wad.m_NumEntries * TEXWAD_ENTRY_SIZE; ++i) sum += wad.m_Entries[i];
    for (int i = 0; i < wad.m_NameBytes; ++i) sum += wad.m_Names[i];
    if (sum == 0xFFFFFFFFu) std::printf("%u\n", sum);
  } else if (wad.m_Entries || wad.m_Names || wad.m_NumEntries) {
    __builtin_trap();  // a refused archive keeps no tables
  }
  CloseTexWad(&wad);
  file.m_Buffer = nullptr;
  return 0;
}
