// The bytes of one fuzz input read as values, little-endian; past the end
// every read gives 0, so a short input is still a whole case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CFuzzReader {
 public:
  CFuzzReader(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}
  std::uint8_t Byte() { return m_At < m_Size ? m_Data[m_At++] : 0; }
  std::uint32_t Dword() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return v;
  }
  float Float() {
    const std::uint32_t bits = Dword();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  bool Left() const { return m_At < m_Size; }

 private:
  const std::uint8_t* m_Data;
  std::size_t m_Size;
  std::size_t m_At = 0;
};
