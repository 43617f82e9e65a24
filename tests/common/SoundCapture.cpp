/*
 * Turns raw bytes into float samples and measures how loud they are. Both decoders read their
 * numbers through Le16 and Le32, byte by byte, so the offsets need no alignment. DecodeWave walks
 * the chunks after the RIFF header and returns at the first data chunk. Rms and Peak give linear
 * levels, which Decibels takes to a logarithmic scale.
 */
#include "SoundCapture.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Going through unsigned char keeps a byte such as 0xff from being sign-extended over the higher
// bits. The caller must have checked that at + 1 lies inside b.
std::uint32_t Le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t Le32(const std::string& b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

}  // namespace

std::vector<float> DecodeCapture(const std::string& raw) {
  const std::size_t frameBytes = sizeof(float) * CAPTURE_CHANNELS;
  std::vector<float> samples(raw.size() / frameBytes * CAPTURE_CHANNELS);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint32_t bits = Le32(raw, i * sizeof(float));
    std::memcpy(&samples[i], &bits, sizeof bits);
  }
  return samples;
}

std::vector<float> HeardPart(const std::vector<float>& interleaved) {
  std::size_t first = 0, last = interleaved.size();
  while (first < last && interleaved[first] == 0.0f) ++first;
  while (last > first && interleaved[last - 1] == 0.0f) --last;
  // Both ends move out to a frame's edge so that left and right stay paired: a first of 5 becomes
  // 4, a last of 7 becomes 8. The input must hold whole frames.
  first -= first % CAPTURE_CHANNELS;
  last += (CAPTURE_CHANNELS - last % CAPTURE_CHANNELS) % CAPTURE_CHANNELS;
  return std::vector<float>(interleaved.begin() + static_cast<std::ptrdiff_t>(first),
                            interleaved.begin() + static_cast<std::ptrdiff_t>(last));
}

bool DecodeWave(const std::string& bytes, SWave* wave) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  unsigned bits = 0;
  wave->m_Channels = 0;
  wave->m_Samples.clear();
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = Le32(bytes, at + 4), body = at + 8;
    if (size > bytes.size() - body) return false;
    if (id == "fmt ") {
      if (size < 16 || Le16(bytes, body) != 1) return false;
      wave->m_Channels = static_cast<int>(Le16(bytes, body + 2));
      wave->m_Rate = static_cast<int>(Le32(bytes, body + 4));
      bits = Le16(bytes, body + 14);
      if ((wave->m_Channels != 1 && wave->m_Channels != 2) || (bits != 8 && bits != 16)) return false;
    } else if (id == "data") {
      // The sample size comes from the fmt chunk, so that one has to stand before the data.
      if (bits == 0) return false;
      const std::size_t count = size / (bits / 8);
      wave->m_Samples.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        wave->m_Samples[i] = bits == 8
                                 ? (static_cast<float>(static_cast<unsigned char>(bytes[body + i])) - 128.0f) / 128.0f
                                 : static_cast<float>(static_cast<std::int16_t>(Le16(bytes, body + i * 2))) / 32768.0f;
      }
      return true;
    }
    // An odd chunk is followed by a pad byte that its size leaves out: a body of 5 bytes at 20
    // puts the next header at 26.
    at = body + size + (size & 1);
  }
  return false;
}

double Rms(const float* samples, std::size_t count) {
  if (count == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(count));
}

double Peak(const float* samples, std::size_t count) {
  double peak = 0.0;
  for (std::size_t i = 0; i < count; ++i) peak = std::fmax(peak, std::fabs(static_cast<double>(samples[i])));
  return peak;
}

double Decibels(double level) { return level > 0.0 ? 20.0 * std::log10(level) : -400.0; }
