// The own image readers decoding a 1024 x 768 picture from memory (flat
// bands, gradients and a noisy quarter, as game art has), each beside a
// memcpy of the pixel bytes it makes, timed in the same iterations. "ratio"
// is decode time / memcpy time; "limit" the ratio allowed (4 for PCX, BMP
// and RAW, 10 for GIF's LZW).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "GifWriter.h"
#include "ImageReaders.h"
#include "ImageX8.h"
#include "KelFile.h"

namespace {

// At this width the BMP rows need no padding: 1024 and 3072 bytes are both multiples of 4.
constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;

void PutLe16(std::string& s, unsigned v) {
  s += char(v & 0xff);
  s += char((v >> 8) & 0xff);
}
void PutLe32(std::string& s, unsigned v) {
  PutLe16(s, v & 0xffff);
  PutLe16(s, v >> 16);
}
// The RAW header stores its numbers high byte first, unlike PCX and BMP: 1024 becomes 04 00.
void PutBe16(std::string& s, unsigned v) {
  s += char((v >> 8) & 0xff);
  s += char(v & 0xff);
}

// One channel of the picture: bands across, a gradient down, noise in the
// bottom-right quarter.
std::vector<std::uint8_t> Picture(int channel) {
  std::vector<std::uint8_t> v(static_cast<size_t>(WIDTH) * HEIGHT);
  // A fixed seed gives the same noise on every run, and adding the channel makes the planes
  // differ.
  unsigned seed = 12345u + static_cast<unsigned>(channel);
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      // Whole-number division makes steps 24 pixels wide and 16 rows high. For x = 48, y = 32,
      // channel 1 the value is 2 * 37 + 2 * 11 + 50 = 146.
      std::uint8_t value = static_cast<std::uint8_t>(((x / 24) * 37 + (y / 16) * 11 + channel * 50) & 0xff);
      if (x >= WIDTH / 2 && y >= HEIGHT / 2) {
        seed = seed * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        value = static_cast<std::uint8_t>(seed >> 24);
      }
      v[static_cast<size_t>(y) * WIDTH + x] = value;
    }
  }
  return v;
}

// Packs one line of one plane. A run stops at 63 because the count shares its byte with the two
// marker bits of 0xC0.
std::string PcxLine(const std::uint8_t* line, int count) {
  std::string out;
  for (int i = 0; i < count;) {
    int run = 1;
    while (i + run < count && line[i + run] == line[i] && run < 63) ++run;
    // Five bytes of 0x10 become C5 10, and a lone 0x20 stays as it is. A lone 0xC8 must become C1
    // C8, since a bare byte from 0xC0 up would be read as a count.
    if (run > 1 || line[i] >= 0xC0) out += char(0xC0 | run);
    out += char(line[i]);
    i += run;
  }
  return out;
}

std::string MakePcx(int channels) {
  std::string s(128, '\0');
  s[0] = 10;
  s[1] = 5;
  s[2] = 1;
  s[3] = 8;
  // PCX stores the last column and row, not the size: a width of 1024 is written as 1023, bytes FF
  // 03.
  s[8] = char((WIDTH - 1) & 0xff);
  s[9] = char((WIDTH - 1) >> 8);
  s[10] = char((HEIGHT - 1) & 0xff);
  s[11] = char((HEIGHT - 1) >> 8);
  s[65] = char(channels);
  s[66] = char(WIDTH & 0xff);
  s[67] = char(WIDTH >> 8);
  std::vector<std::vector<std::uint8_t>> planes;
  for (int k = 0; k < channels; ++k) planes.push_back(Picture(k));
  // Each row holds its planes one after another, and each is packed by itself, so no run crosses
  // from one plane or row into the next.
  for (int y = 0; y < HEIGHT; ++y)
    for (int k = 0; k < channels; ++k) s += PcxLine(planes[k].data() + static_cast<size_t>(y) * WIDTH, WIDTH);
  // The 256-colour palette comes after the pixels, behind a marker byte of 12.
  if (channels == 1) {
    s += char(12);
    for (int i = 0; i < 768; ++i) s += char(i);
  }
  return s;
}

std::string MakeBmp(int bits) {
  const int bytes = bits / 8;
  // BMP rows are padded to a multiple of 4 bytes; adding 3 and clearing the low two bits rounds
  // up.
  const size_t stride = (static_cast<size_t>(WIDTH) * bytes + 3) & ~size_t(3);
  const size_t paletteBytes = bits == 8 ? 1024 : 0;
  std::string s = "BM";
  PutLe32(s, static_cast<unsigned>(54 + paletteBytes + stride * HEIGHT));
  PutLe32(s, 0);
  // Where the pixels start: 54 for 24 bits, 54 + 1024 = 1078 with the palette of 8 bits.
  PutLe32(s, static_cast<unsigned>(54 + paletteBytes));
  PutLe32(s, 40);
  PutLe32(s, WIDTH);
  PutLe32(s, HEIGHT);
  PutLe16(s, 1);
  PutLe16(s, static_cast<unsigned>(bits));
  // Six zero fields finish the 40-byte info header. A zero compression field means plain pixels,
  // and a zero colour count means the full palette for the bit depth.
  for (int i = 0; i < 6; ++i) PutLe32(s, 0);
  s += std::string(paletteBytes, '\x40');
  std::vector<std::vector<std::uint8_t>> planes;
  for (int k = 0; k < bytes; ++k) planes.push_back(Picture(k));
  for (int y = 0; y < HEIGHT; ++y) {
    std::string row;
    for (int x = 0; x < WIDTH; ++x)
      for (int k = 0; k < bytes; ++k) row += char(planes[k][static_cast<size_t>(y) * WIDTH + x]);
    row.resize(stride, '\0');
    s += row;
  }
  return s;
}

std::string MakeRaw(bool trueColour) {
  std::string s = "mhwanh";
  PutBe16(s, 4);
  PutBe16(s, WIDTH);
  PutBe16(s, HEIGHT);
  // The palette's size also tells the kind of picture: 0 for three bytes a pixel, 256 for indices.
  PutBe16(s, trueColour ? 0 : 256);
  s.resize(32, '\0');
  if (!trueColour) s += std::string(768, '\x20');
  std::vector<std::vector<std::uint8_t>> planes;
  for (int k = 0; k < (trueColour ? 3 : 1); ++k) planes.push_back(Picture(k));
  // The channels are interleaved pixel by pixel here, where PCX keeps them in separate planes.
  for (size_t i = 0; i < static_cast<size_t>(WIDTH) * HEIGHT; ++i)
    for (const auto& plane : planes) s += char(plane[i]);
  return s;
}

std::string MakeGif() {
  GifWriter::SGifSpec g;
  g.m_Width = WIDTH;
  g.m_Height = HEIGHT;
  g.m_RootBits = 8;
  g.m_Palette.assign(256, 0x404040);
  g.m_Indices = Picture(0);
  return GifWriter::MakeGif(g);
}

typedef int (*Reader)(CKelBitmapX8*, const char*, CKelFile*, D3DXIMAGE_INFO*);

// Builds the file once in memory, then decodes it again and again into the same bitmap, so making
// the picture stays out of the times.
void BM_Decode(benchmark::State& state, Reader reader, std::string (*make)(), double limit) {
  const std::string bytes = make();
  CKelMemoryFile file;
  file.m_Ownership = KELFILE_OWNED_BY_CALLER;
  file.m_Buffer = new char[bytes.size()];
  std::memcpy(file.m_Buffer, bytes.data(), bytes.size());
  file.m_Size = static_cast<int>(bytes.size());
  CKelBitmapX8 bitmap;
  // This untimed decode shows that the reader accepts the picture and gives the bitmap the size
  // read below; the timed calls do not look at the result.
  if (!reader(&bitmap, "bench", &file, nullptr)) {
    state.SkipWithError("the picture did not decode");
    return;
  }
  // Counted from the decoded bitmap, not from the file, so a well-packed picture is still compared
  // with a copy of all its pixels.
  const size_t made = static_cast<size_t>(bitmap.m_ExtentU * bitmap.m_ExtentV) * bitmap.m_BytesPerPixel;
  // The copy's target is made as the reader makes its pixels, fresh each
  // time and kept until the next one is made, so both write to memory of the
  // same age and neither meets the cache warmer than the other.
  std::vector<std::uint8_t> from(made, 1);
  std::unique_ptr<std::uint8_t[]> to(new std::uint8_t[made]);
  // Writing to the buffer makes the system supply its memory before the first iteration.
  std::memset(to.get(), 2, made);
  double decodeSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    // Every decode has to start at the file's first byte.
    file.m_Position = 0;
    auto start = std::chrono::steady_clock::now();
    reader(&bitmap, "bench", &file, nullptr);
    benchmark::ClobberMemory();
    const double decode = Seconds(start);
    start = std::chrono::steady_clock::now();
    std::unique_ptr<std::uint8_t[]> next(new std::uint8_t[made]);
    std::memcpy(next.get(), from.data(), made);
    benchmark::ClobberMemory();
    // The previous buffer is freed here, inside the copy's time.
    to = std::move(next);
    copySeconds += Seconds(start);
    decodeSeconds += decode;
    // Only the decode is handed to the library, which is why the registrations below ask for
    // manual time.
    state.SetIterationTime(decode);
  }
  benchmark::DoNotOptimize(to.get());
  ReportBaselineRatio(state, decodeSeconds, copySeconds, "memcpy_ms");
  // Reported beside the ratio for comparison; nothing here enforces it.
  state.counters["limit"] = limit;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(made));
}

// BM_Decode takes a maker without arguments, so these fix the channel count, bit depth or colour
// kind.
std::string Pcx8() { return MakePcx(1); }
std::string Pcx24() { return MakePcx(3); }
std::string Bmp8() { return MakeBmp(8); }
std::string Bmp24() { return MakeBmp(24); }
std::string Raw8() { return MakeRaw(false); }
std::string Raw24() { return MakeRaw(true); }

BENCHMARK_CAPTURE(BM_Decode, Pcx8, PcxReader, Pcx8, 4.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Pcx24, PcxReader, Pcx24, 4.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Bmp8, BmpReader, Bmp8, 4.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Bmp24, BmpReader, Bmp24, 4.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Raw8, RawReader, Raw8, 4.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Raw24, RawReader, Raw24, 4.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Gif8, GifReader, MakeGif, 10.0)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
