// Builds the bytes of a Pak archive for tests: files one after the other, the
// directory of 64-byte entries at the end, offsets from the start of the file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CPakBuilder {
 public:
  CPakBuilder& Add(const std::string& name, const std::string& data) {
    m_Files.emplace_back(name, data);
    return *this;
  }

  std::string Bytes() const {
    std::string out = "PACK";
    std::string body, directory;
    for (const auto& file : m_Files) {
      std::string entry = file.first.substr(0, 56);
      entry.resize(56, '\0');
      PutLe32(entry, 12 + static_cast<std::uint32_t>(body.size()));
      PutLe32(entry, static_cast<std::uint32_t>(file.second.size()));
      directory += entry;
      body += file.second;
    }
    PutLe32(out, 12 + static_cast<std::uint32_t>(body.size()));
    PutLe32(out, static_cast<std::uint32_t>(directory.size()));
    return out + body + directory;
  }

  static void PutLe32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }

 private:
  std::vector<std::pair<std::string, std::string>> m_Files;
};
