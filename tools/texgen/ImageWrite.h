// The file kinds texgen writes: 32-bit TGA (uncompressed, 8 alpha bits, top
// row first), BMP (8-bit palettised or 24-bit) and baseline JPEG through libjpeg. Both are made whole in
// memory, then written; a file that could not be written whole is removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Canvas.h"

// Lowest and highest JPEG quality libjpeg takes.
constexpr int MIN_JPEG_QUALITY = 1;
constexpr int MAX_JPEG_QUALITY = 100;
// The TGA header stores each side in 16 bits.
constexpr int MAX_TGA_SIDE = 65535;

std::vector<std::uint8_t> EncodeTga32(const CCanvas& canvas);
// Colour at full resolution (no chroma subsampling), so thin letters keep
// their colour; the alpha is dropped.
std::vector<std::uint8_t> EncodeJpeg(const CCanvas& canvas, int quality);
// A BMP without alpha: 8-bit with a palette when the picture has at most 256
// colours (in order of first use), else 24-bit.
std::vector<std::uint8_t> EncodeBmp(const CCanvas& canvas);
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
