// Builds WAVE files and sample blocks for the sound tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds a WAVE from the inside out as one string: the two Put functions append numbers low byte
// first, Chunk puts an id and a size before a body, and Riff wraps the finished chunks in an outer
// one.
inline void PutLe16(std::string& s, unsigned v) {
  s += char(v & 0xff);
  s += char((v >> 8) & 0xff);
}
inline void PutLe32(std::string& s, std::uint32_t v) {
  PutLe16(s, v & 0xffff);
  PutLe16(s, v >> 16);
}
inline std::string Chunk(const char* id, const std::string& body) {
  std::string s(id, 4);
  PutLe32(s, std::uint32_t(body.size()));
  s += body;
  // The pad byte keeps the next chunk on an even offset and isn't counted in the size: a body of 3
  // bytes takes 12 in all.
  if (body.size() & 1) s += '\0';
  return s;
}
inline std::string FmtBody(unsigned channels, unsigned rate, unsigned bits) {
  std::string f;
  const unsigned align = channels * bits / 8;
  PutLe16(f, 1);
  PutLe16(f, channels);
  PutLe32(f, rate);
  PutLe32(f, rate * align);
  PutLe16(f, align);
  PutLe16(f, bits);
  return f;
}
inline std::string Riff(const std::string& chunks, const char* form = "WAVE") {
  return Chunk("RIFF", std::string(form, 4) + chunks);
}
inline std::string Pcm16(const std::vector<int>& samples) {
  std::string s;
  for (int v : samples) PutLe16(s, unsigned(v) & 0xffff);
  return s;
}
inline std::string WaveFile16(unsigned channels, unsigned rate, const std::vector<int>& samples) {
  return Riff(Chunk("fmt ", FmtBody(channels, rate, 16)) + Chunk("data", Pcm16(samples)));
}
