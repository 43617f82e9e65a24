// A scratch folder of one fuzz run: in memory when the machine has /dev/shm
// (the readers under test sync their saves to disk), removed at exit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

inline std::filesystem::path MakeFuzzFolder(const std::string& name) {
  static std::filesystem::path s_Folder;
  std::random_device random;
  std::error_code error;
  const auto base = std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                                     : std::filesystem::temp_directory_path();
  s_Folder = base / ("orvale-fuzz-" + name + "-" + std::to_string(random()));
  std::filesystem::create_directories(s_Folder);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(s_Folder, ignored);
  });
  return s_Folder;
}

// The fuzzer's bytes as the whole of the file at PATH, for readers that open files.
inline void WriteFuzzFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Names a broken invariant's line and, when the run works in a scratch folder,
// returns to START first: libFuzzer writes the failing input where it was
// started, and the scratch folder is removed.
inline void FuzzCheckAt(bool ok, int line, const std::filesystem::path& start = {}) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::error_code ignored;
  if (!start.empty()) std::filesystem::current_path(start, ignored);
  std::abort();
}
