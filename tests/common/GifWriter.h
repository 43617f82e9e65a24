// Builds GIF89a files in memory for the tests of the bitmap readers: a
// global colour table, optionally a graphic control extension, one image
// whose indices are LZW-coded with a growing code width and clear codes.
// For streams no encoder makes (bad codes, early ends), the codes can be
// given one by one and are packed as the encoder packs its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GifWriter {

// One LZW code and the width it is written at.
typedef std::pair<int, int> SCode;

struct SGifSpec {
  int m_Width = 1;
  int m_Height = 1;
  int m_RootBits = 8;                  // the LZW minimum code size written
  std::vector<std::uint32_t> m_Palette;  // 0xRRGGBB; written as 2 << n entries, filled with black
  bool m_GlobalPalette = true;
  bool m_ControlExtension = false;     // a graphic control extension before the image descriptor
  std::vector<std::uint8_t> m_Indices;
  int m_ClearEvery = 0;                // a clear code after so many codes (0: only when the table is full)
  int m_LeadingClears = 1;             // clear codes before the first pixel
  bool m_EndCode = true;
  int m_SubBlock = 255;                // bytes a data sub-block
  std::vector<SCode> m_Codes;          // when given: these codes instead of the coded indices
};

// The codes of the indices, each with its width, clear codes and end code included.
std::vector<SCode> EncodeLzw(const std::vector<std::uint8_t>& indices, int rootBits, int clearEvery = 0,
                             int leadingClears = 1, bool endCode = true);
// Codes packed least significant bit first.
std::string PackCodes(const std::vector<SCode>& codes);
std::string MakeGif(const SGifSpec& layout);

}  // namespace GifWriter
