// Any bytes as an ini file: load and parse it, read every kind of value, add
// and change entries, mark a section do-not-save and write it back. A second
// ini built from the saved bytes must parse as well.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzFolder.h"
#include "KelIni.h"

namespace {
std::filesystem::path s_Folder;
std::string s_In, s_Out;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_Folder = MakeFuzzFolder("ini");
  s_In = (s_Folder / "in.ini").string();
  s_Out = (s_Folder / "out.ini").string();
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFuzzFile(s_In, data, size);
  CKelIni ini(s_In.c_str());
  char buffer[8];
  // Every section and key the file holds, read as each kind of value.
  for (CKelIni::SSection* s = ini.m_FirstSection; s; s = static_cast<CKelIni::SSection*>(s->next)) {
    for (CKelIni::SEntry* e = s->m_FirstEntry; e; e = static_cast<CKelIni::SEntry*>(e->next)) {
      ini.GetString(s->m_Name, e->m_Key, "", buffer, sizeof(buffer));
      ini.GetInt(s->m_Name, e->m_Key, 0);
      ini.GetDouble(s->m_Name, e->m_Key, 0.0);
      ini.GetStringPtr(s->m_Name, e->m_Key, "");
    }
  }
  ini.Reserve(2, 4);
  if (ini.m_FirstSection) {
    CKelIni::SSection* first = ini.m_FirstSection;
    if (first->m_FirstEntry) {
      ini.SetNumber(first->m_Name, first->m_FirstEntry->m_Key, 1234.5);
      first->SetString(first->m_FirstEntry->m_Key, "changed", &ini);
    }
    ini.SetString(first->m_Name, "Added", "value");
    if (first->next) ini.SetSectionNoSave(static_cast<CKelIni::SSection*>(first->next)->m_Name, 1);
  }
  ini.SetNumber("NewSection", "Number", -600000.0);
  ini.Save(s_Out.c_str());
  ini.DropAdditions(1);
  CKelIni again(s_Out.c_str());
  again.GetInt("NewSection", "Number", 0);
  return 0;
}
