// Opening by name: the case-blind path search, a lookup in a Pak of many
// entries, and loading and reading an ini of the size of the game's own.
#include <benchmark/benchmark.h>

#include <io.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "KelIni.h"
#include "KelPak.h"

namespace {

// Shared by the Pak builder and the lookup benchmark, which asks for entry NUM_ENTRIES - 1, the
// last one written.
constexpr int NUM_ENTRIES = 2000;

// A folder of its own with 200 files on disk, a Pak of NUM_ENTRIES entries and an ini.
struct SFixture {
  SFixture() {
    std::random_device random;
    m_Folder = std::filesystem::temp_directory_path() / ("orvale-bench-" + std::to_string(random()));
    std::filesystem::create_directories(m_Folder / "Menu");
    // The files below and the benchmarks use relative names, so the process must stand in the new
    // folder from here on.
    std::filesystem::current_path(m_Folder);
    for (int i = 0; i < 200; ++i) std::ofstream("Menu/Item" + std::to_string(i) + ".menu") << "x";

    std::string body, directory;
    for (int i = 0; i < NUM_ENTRIES; ++i) {
      std::string name = "Textures/Page" + std::to_string(i) + ".Tga";
      // An entry's name fills 56 bytes, padded with zeros; with the two 4-byte numbers after it an
      // entry takes 64.
      name.resize(56, '\0');
      directory += name;
      // Taken before the data is appended, so it is where this entry starts: 12 header bytes plus
      // 4 for each earlier entry, giving 12 for entry 0 and 16 for entry 1.
      PutLe32(directory, 12 + static_cast<unsigned>(body.size()));
      PutLe32(directory, 4);
      body += "data";
    }
    std::string pak = "PACK";
    // The directory follows the data: 12 + 2000 * 4 = 8012.
    PutLe32(pak, 12 + static_cast<unsigned>(body.size()));
    PutLe32(pak, static_cast<unsigned>(directory.size()));
    std::ofstream("Big.Pak", std::ios::binary) << pak << body << directory;

    std::ofstream ini("Orvale.ini", std::ios::binary);
    for (int s = 0; s < 20; ++s) {
      ini << "[Section" << s << "]\r\n";
      // The value names its place: Key4 of Section3 is 304.
      for (int k = 0; k < 15; ++k) ini << "Key" << k << " = " << (s * 100 + k) << " ; note\r\n";
    }
  }
  ~SFixture() {
    CloseAllPaks();
    // The error codes keep the destructor from throwing when the clean-up fails; the folder is
    // left before it is removed.
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(m_Folder, ignored);
  }
  static void PutLe32(std::string& out, unsigned value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  std::filesystem::path m_Folder;
};

// Built at the first call and destroyed at program exit, so the benchmarks share one folder.
SFixture& Fixture() {
  static SFixture fixture;
  return fixture;
}

void BM_OpenOnDiskWithoutCase(benchmark::State& state) {
  Fixture();
  for (auto _ : state) {
    CKelFile* file = OpenFile("MENU\\item199.MENU", 0);
    benchmark::DoNotOptimize(file);
    if (file) file->Close();
  }
}
BENCHMARK(BM_OpenOnDiskWithoutCase);

void BM_OpenLastEntryOfAPak(benchmark::State& state) {
  Fixture();
  // The library may call this function several times; the check keeps the Pak from being opened
  // again.
  if (!g_PakList) OpenPak("Big.Pak", 0, 0);
  const std::string name = "textures\\page" + std::to_string(NUM_ENTRIES - 1) + ".tga";
  for (auto _ : state) {
    CKelFile* file = OpenFile(name.c_str(), 3);
    benchmark::DoNotOptimize(file);
    if (file) file->Close();
  }
}
BENCHMARK(BM_OpenLastEntryOfAPak);

void BM_LoadIniAndReadEveryKey(benchmark::State& state) {
  Fixture();
  char section[16], key[16];
  for (auto _ : state) {
    // Constructed inside the loop, so each iteration pays for the load as well as the 300 reads.
    CKelIni ini("Orvale.ini");
    int sum = 0;
    for (int s = 0; s < 20; ++s) {
      std::snprintf(section, sizeof(section), "Section%d", s);
      for (int k = 0; k < 15; ++k) {
        std::snprintf(key, sizeof(key), "Key%d", k);
        sum += ini.GetInt(section, key, 0);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_LoadIniAndReadEveryKey);

}  // namespace
