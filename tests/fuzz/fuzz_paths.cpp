// Any bytes as a path in the program's form, as data files hand them to the
// file layer: resolve it for an existence test, an open and a search, inside a
// small folder tree of mixed-case names. Nothing is created or removed. The
// same bytes, split at their first NUL, are a pattern and a name (as a Pak's
// directory gives them) for both sets of wildcard rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fileapi.h>
#include <io.h>
#include <wildcard.h>

#include "FuzzFolder.h"

namespace {
std::filesystem::path s_Folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_Folder = MakeFuzzFolder("paths");
  std::filesystem::create_directories(s_Folder / "Data" / "Menu");
  std::filesystem::create_directories(s_Folder / "data");
  std::ofstream(s_Folder / "Data" / "Pak01.Pak") << "p";
  std::ofstream(s_Folder / "Data" / "Menu" / "Main.menu") << "m";
  std::ofstream(s_Folder / "Orvale.Ini") << "i";
  std::ofstream(s_Folder / "orvale.ini") << "i";
  // "C:\" stays inside the tree as well.
  setenv("XDG_DATA_HOME", (s_Folder / "home").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const size_t split = path.find('\0');
  if (split != std::string::npos) {
    const std::string name = path.substr(split + 1);
    MatchWildcard(path.c_str(), name.c_str(), WILDCARD_PLAIN);
    MatchWildcard(path.c_str(), name.c_str(), WILDCARD_FIND_FIRST);
  }
  // Inside the tree for the run only: the fuzzer's own folders are relative to where it started.
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(s_Folder);
  _access(path.c_str(), 0);
  GetFileAttributesA(path.c_str());
  // Absolute paths and ".." reach the whole machine, where an open may wait (a pipe, a terminal).
  if (path.find("..") == std::string::npos && (path.empty() || (path[0] != '/' && path[0] != '\\'))) {
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd >= 0) _close(fd);
  }
  _finddata64i32_t record;
  const intptr_t handle = _findfirst64i32(path.c_str(), &record);
  if (handle != -1) {
    while (_findnext64i32(handle, &record) == 0) {}
    _findclose(handle);
  }
  std::filesystem::current_path(start);
  return 0;
}
