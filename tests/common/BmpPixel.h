// Reads back the screenshots the programs write: 24-bit bottom-up BMP files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The 0xRRGGBB colour at (x, y), counted from the top left; 0xFFFFFFFF when
// the file is too short or the point lies outside the picture.
inline std::uint32_t BmpPixel(const std::string& bmp, int x, int y) {
  if (bmp.size() < 54) return 0xFFFFFFFF;
  auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bmp[at])); };
  auto le32 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24; };
  const int width = static_cast<int>(le32(18)), height = static_cast<int>(le32(22));
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
  const std::size_t at = 54 + static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x) * 3;
  if (at + 3 > bmp.size()) return 0xFFFFFFFF;
  return byte(at + 2) << 16 | byte(at + 1) << 8 | byte(at);
}
