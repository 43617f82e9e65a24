// Any bytes as a Pak archive: open it with the engine's reader (header and
// directory checks), then look names up, search with wildcards and read every
// entry through CPakFile, as OpenFile's callers do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzFolder.h"
#include "KelPak.h"

namespace {
std::filesystem::path s_Folder;
std::string s_Path;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_Folder = MakeFuzzFolder("pak");
  s_Path = (s_Folder / "Fuzz.Pak").string();
  // The reader's warnings would only slow the runs down.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFuzzFile(s_Path, data, size);
  g_SearchMode = 3;  // the archive only: the disk plays no part
  CPak* pak = OpenPak(s_Path.c_str(), 0, 0);
  if (pak) {
    char buffer[257];
    for (int i = 0; i < pak->m_NumEntries; ++i) {
      CKelFile* file = OpenFile(pak->m_Entries[i].m_Name, 3);
      if (!file) continue;
      file->Seek(file->GetLength() / 2, 0);
      while (file->Read(buffer, sizeof(buffer)) > 0) {}
      file->Close();
    }
    FindPakEntry("a/b.txt");
    _finddata64i32_t record;
    for (int cursor = FindInPaks("*", &record, 0); cursor; cursor = FindInPaks("*", &record, cursor)) {}
    FindInPaks("*/?.*", &record, 0);
  }
  CloseAllPaks();
  g_PakFolder[0] = 0;
  g_SearchMode = 1;
  return 0;
}
