// Builds the PCX and "mhwanh" RAW files of the bitmap readers' tests in
// memory, field by field: a PCX header with its run-length lines, and a
// RAW header with its palette and pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PcxRawFiles {

struct SPcx {
  int m_Version = 5;
  int m_XMin = 0, m_YMin = 0, m_XMax = 0, m_YMax = 0;
  int m_Channels = 1;
  int m_LineBytes = 1;
  std::string m_HeaderPalette;  // up to 48 bytes at offset 16
  std::string m_Data;           // the run-length lines
  std::string m_Tail;           // after them, e.g. the 256-colour palette
};

inline std::string MakePcx(const SPcx& p) {
  std::string s(128, '\0');
  s[0] = 0x0a;
  s[1] = char(p.m_Version);
  s[2] = 1;
  s[3] = 8;
  auto le16 = [&](int at, int v) {
    s[at] = char(v & 0xff);
    s[at + 1] = char((v >> 8) & 0xff);
  };
  le16(4, p.m_XMin);
  le16(6, p.m_YMin);
  le16(8, p.m_XMax);
  le16(10, p.m_YMax);
  s.replace(16, p.m_HeaderPalette.size(), p.m_HeaderPalette);
  s[65] = char(p.m_Channels);
  le16(66, p.m_LineBytes);
  return s + p.m_Data + p.m_Tail;
}

// One line's run-length data as a plain encoder writes it: runs of equal
// bytes, and bytes of 0xC0 and above as runs of one.
inline std::string PcxLine(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    size_t run = 1;
    while (i + run < line.size() && line[i + run] == line[i] && run < 63) ++run;
    if (run > 1 || static_cast<unsigned char>(line[i]) >= 0xC0) out += char(0xC0 | run);
    out += line[i];
    i += run;
  }
  return out;
}

// The marker byte and 256 entries (0xRRGGBB; missing ones black).
inline std::string PcxPalette(const std::vector<std::uint32_t>& colours) {
  std::string s(1, char(12));
  for (size_t i = 0; i < 256; ++i) {
    const std::uint32_t c = i < colours.size() ? colours[i] : 0;
    s += char((c >> 16) & 0xff);
    s += char((c >> 8) & 0xff);
    s += char(c & 0xff);
  }
  return s;
}

// A version-5 image of 1 or 3 planes with lines as wide as the image;
// planes holds each row's lines one after the other.
inline std::string MakeSimplePcx(int width, int height, int channels, const std::string& planes,
                                 const std::vector<std::uint32_t>& palette = {}) {
  SPcx p;
  p.m_XMax = width - 1;
  p.m_YMax = height - 1;
  p.m_Channels = channels;
  p.m_LineBytes = width;
  for (size_t at = 0; at + width <= planes.size(); at += static_cast<size_t>(width))
    p.m_Data += PcxLine(planes.substr(at, static_cast<size_t>(width)));
  if (!palette.empty()) p.m_Tail = PcxPalette(palette);
  return MakePcx(p);
}

// A RAW file: big-endian width, height and colour count; body is the
// palette (3 bytes a colour) and the pixels.
inline std::string MakeRaw(int width, int height, int colours, const std::string& body) {
  std::string s = "mhwanh";
  s.resize(32, '\0');
  s[7] = 4;
  s[8] = char(width >> 8);
  s[9] = char(width & 0xff);
  s[10] = char(height >> 8);
  s[11] = char(height & 0xff);
  s[12] = char(colours >> 8);
  s[13] = char(colours & 0xff);
  return s + body;
}

}  // namespace PcxRawFiles
