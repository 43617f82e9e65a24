// A scratch folder of one fuzz run: in memory when the machine has /dev/shm
// (the readers under test sync their saves to disk), removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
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
