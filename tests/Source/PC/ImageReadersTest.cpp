/*
 * Feeds the PCX, RAW, BMP and GIF readers with files built in memory and compares the return
 * value, the printed message, the pixels and the palette with what the bytes call for. Most tests
 * go through Read, which wraps the bytes in a memory file, runs one reader with standard output
 * captured and hands back the result and the log. Damage is tested by changing one field of a good
 * file and by SweepPrefixes, which cuts a file at each shorter length. The PCX and RAW vector
 * paths are held against the plain ones through one global switch, which CPlainPaths turns off for
 * a scope. The last tests open files by name and from the middle of an open file, so they run in a
 * test directory.
 */
#include "ImageReaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GifWriter.h"
#include "ImageFiles.h"
#include "ImageReadersLocal.h"
#include "ImageX8.h"
#include "KelFile.h"
#include "KelPrint.h"
#include "PcxRawFiles.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The signature the four readers share, which lets the helpers take any of them. A null file makes
// the reader open the name itself. A non-null info asks for size and format only, with no pixels
// loaded.
typedef int (*Reader)(CKelBitmapX8*, const char*, CKelFile*, D3DXIMAGE_INFO*);

// A memory file holding exactly the bytes, so a read past them is caught.
CKelMemoryFile* MemoryFile(const std::string& bytes) {
  // The caller deletes the returned file. Empty input works as well: new char[0] gives a valid
  // pointer and nothing is copied, which the sweeps rely on for their prefix of length 0.
  CKelMemoryFile* file = new CKelMemoryFile;
  file->m_Ownership = KELFILE_OWNED_BY_CALLER;
  file->m_Buffer = new char[bytes.size()];
  std::memcpy(file->m_Buffer, bytes.data(), bytes.size());
  file->m_Size = static_cast<int>(bytes.size());
  return file;
}

// What one reader call gave: its return value, 1 for loaded and 0 for refused, and the text it
// printed. Tests compare the text exactly, so an extra or reworded message fails them.
struct SResult {
  int m_Result = 0;
  std::string m_Log;
};

// Runs a reader on the bytes with standard output captured, since that is where the readers report
// errors. The default name "pic" is the one in the expected messages. The file is deleted only
// after the reader has returned, so what the tests check in the bitmap afterwards can't depend on
// the file's buffer.
SResult Read(Reader reader, CKelBitmapX8* bitmap, const std::string& bytes, D3DXIMAGE_INFO* info = nullptr,
            const char* name = "pic") {
  CKelMemoryFile* file = MemoryFile(bytes);
  SResult r;
  CaptureStdout();
  r.m_Result = reader(bitmap, name, file, info);
  r.m_Log = GetCapturedStdout();
  delete file;
  return r;
}

std::string Pixels(const CKelBitmapX8& b) {
  const size_t n = static_cast<size_t>(b.m_ExtentU * b.m_ExtentV) * b.m_BytesPerPixel;
  return b.m_Pixels ? std::string(reinterpret_cast<const char*>(b.m_Pixels), n) : "<none>";
}

// Takes ints so that values such as 0xC5 can be listed without a narrowing error; the cast keeps
// the low 8 bits. Bytes are appended one at a time, so zeros are kept and do not end the string.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

// Nothing was made: no pixels, no palette.
void ExpectNothing(const CKelBitmapX8& b, const std::string& what) {
  EXPECT_EQ(b.m_Pixels, nullptr) << what;
  EXPECT_EQ(b.m_Palette, nullptr) << what;
  EXPECT_EQ(b.m_PaletteCount, 0) << what;
}

// The readers' vector paths switched off for one scope.
class CPlainPaths {
 public:
  // The switch is global and the destructor turns it on rather than back to its former state, so
  // these scopes must not be nested: the inner one would end the outer one's effect.
  CPlainPaths() { SetImageReadersVectors(false); }
  ~CPlainPaths() { SetImageReadersVectors(true); }
};

// A linear congruential generator that advances the caller's seed, so a fixed start value repeats
// the same test data. The low 8 bits are dropped because they repeat after very few steps; the
// lowest one merely alternates.
unsigned NextRandom(unsigned& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

// Random bytes in flat stretches (of up to 80) and noise, a quarter of it
// 0xC0 and above.
std::vector<std::uint8_t> RandomLine(unsigned& seed, size_t n) {
  std::vector<std::uint8_t> line;
  while (line.size() < n) {
    // Stretches can be longer than 63, the most one PCX run can count, so some flat ones must be
    // split over two runs. The loop below cuts the last stretch off at n bytes.
    const size_t length = 1 + NextRandom(seed) % (NextRandom(seed) & 1 ? 80 : 40);
    const bool flat = NextRandom(seed) & 1;
    const std::uint8_t value = static_cast<std::uint8_t>(NextRandom(seed));
    for (size_t i = 0; i < length && line.size() < n; ++i)
      line.push_back(flat ? value : static_cast<std::uint8_t>(NextRandom(seed)));
  }
  return line;
}

// ---------------------------------------------------------------------------
// PCX

using PcxRawFiles::MakePcx;
using PcxRawFiles::PcxLine;
using PcxRawFiles::SPcx;

// The tail of a 256-colour PCX file: the marker byte 12 and 256 triples of red, green and blue,
// 769 bytes in all. The three parts of an entry follow different formulas, so swapped channels
// show: entry 200 is 200, 55, 100.
std::string PcxPalette256() {
  std::string s(1, char(12));
  for (int i = 0; i < 256; ++i) s += Bytes({i, 255 - i, i / 2});
  return s;
}

TEST(PcxReader, DecodesIndexedAndTrueColourImages) {
  // 8-bit, version 5 with the 256-colour palette at the end; lines of 4 bytes
  // for a width of 3, so each line's last byte is dropped.
  SPcx indexed;
  // Both edges belong to the image, so the width is 12 - 10 + 1 = 3. A reader that took the right
  // edge for the width, or left out the left one, would fail here.
  indexed.m_XMin = 10;
  indexed.m_XMax = 12;
  indexed.m_YMax = 1;
  indexed.m_LineBytes = 4;
  // The pixel value 0xC5 can't stand bare in the data, where a byte with both top bits set is a
  // run count, here 5. It has to be written as a run of one and come back as a plain pixel.
  indexed.m_Data = PcxLine(Bytes({1, 1, 0xC5, 9})) + PcxLine(Bytes({7, 8, 9, 9}));
  indexed.m_Tail = PcxPalette256();
  CKelBitmapX8 a;
  SResult r = Read(PcxReader, &a, MakePcx(indexed));
  ASSERT_EQ(r.m_Result, 1) << r.m_Log;
  EXPECT_EQ(r.m_Log, "");
  EXPECT_EQ(a.m_ExtentU, 3.0f);
  EXPECT_EQ(a.m_ExtentV, 2.0f);
  EXPECT_EQ(a.m_BytesPerPixel, 1);
  EXPECT_EQ(Pixels(a), Bytes({1, 1, 0xC5, 7, 8, 9}));
  ASSERT_NE(a.m_Palette, nullptr);
  EXPECT_EQ(a.m_PaletteCount, 256);
  EXPECT_EQ(a.m_Palette[200].m_Red, 200);
  EXPECT_EQ(a.m_Palette[200].m_Green, 55);
  EXPECT_EQ(a.m_Palette[200].m_Blue, 100);
  // The file has three bytes per entry and none for this field, so the 255 is filled in by the
  // reader.
  EXPECT_EQ(a.m_Palette[200].m_Flags, 255);

  // 3 channels, width 5 with 6 bytes a line: the sixth byte of each channel
  // is dropped; red, green, blue lines become blue-first pixels.
  SPcx rgb;
  rgb.m_XMax = 4;
  rgb.m_Channels = 3;
  rgb.m_LineBytes = 6;
  // One row of three separate channel lines. Pixel 0 takes the first byte of each, red 10, green
  // 20 and blue 30, and is stored as 30, 20, 10. The 99s must not turn up in the result.
  rgb.m_Data = PcxLine(Bytes({10, 11, 12, 13, 14, 99})) + PcxLine(Bytes({20, 21, 22, 23, 24, 99})) +
               PcxLine(Bytes({30, 31, 32, 33, 34, 99}));
  CKelBitmapX8 b;
  r = Read(PcxReader, &b, MakePcx(rgb));
  ASSERT_EQ(r.m_Result, 1) << r.m_Log;
  EXPECT_EQ(b.m_BytesPerPixel, 3);
  EXPECT_EQ(b.m_ExtentU, 5.0f);
  EXPECT_EQ(Pixels(b), Bytes({30, 20, 10, 31, 21, 11, 32, 22, 12, 33, 23, 13, 34, 24, 14}));
  EXPECT_EQ(b.m_Palette, nullptr);
}

TEST(PcxReader, ARunEndsWithItsLine) {
  // A run of 10 in a line of 4: the rest is dropped and the next line starts afresh.
  SPcx p;
  p.m_XMax = 3;
  p.m_YMax = 1;
  p.m_LineBytes = 4;
  // 0xCA is a run of ten fives and 0xC4 one of four sixes. Four fives fill the first line and six
  // are dropped; carried over, they would fill the second line and the sixes would never appear.
  p.m_Data = Bytes({0xCA, 5, 0xC4, 6});
  CKelBitmapX8 b;
  SResult r = Read(PcxReader, &b, MakePcx(p));
  ASSERT_EQ(r.m_Result, 1) << r.m_Log;
  EXPECT_EQ(Pixels(b), Bytes({5, 5, 5, 5, 6, 6, 6, 6}));
}

TEST(PcxReader, PaletteByVersionAndMarker) {
  std::string header16;
  // Red is i * 16 here and i in the tail's palette, so entry 5 tells which of the two was used: 80
  // from the header, 5 from the tail.
  for (int i = 0; i < 16; ++i) header16 += Bytes({i * 16, i, 255});
  struct SCase {
    const char* m_What;
    int m_Version;
    std::string m_Tail;
    int m_Count;
    // -1 stands for no palette expected, and the test then wants a null pointer instead of looking
    // at an entry. The pixels must load in each case, since a missing palette is not damage.
    int m_Red5;  // red of entry 5
  } cases[] = {
      {"version 5, marker", 5, PcxPalette256(), 256, 5},
      {"version 5 without the marker byte: indices, no palette", 5, std::string(769, '\x01'), 0, -1},
      {"version 5, no tail", 5, "", 0, -1},
      {"version 2: the header's 16 colours", 2, "", 16, 80},
      {"version 2 ignores a tail", 2, PcxPalette256(), 16, 80},
      {"version 3: none", 3, PcxPalette256(), 0, -1},
  };
  for (const SCase& c : cases) {
    SPcx p;
    p.m_Version = c.m_Version;
    p.m_HeaderPalette = header16;
    p.m_Data = Bytes({4});
    p.m_Tail = c.m_Tail;
    CKelBitmapX8 b;
    SResult r = Read(PcxReader, &b, MakePcx(p));
    ASSERT_EQ(r.m_Result, 1) << c.m_What << r.m_Log;
    EXPECT_EQ(Pixels(b), Bytes({4})) << c.m_What;
    EXPECT_EQ(b.m_PaletteCount, c.m_Count) << c.m_What;
    if (c.m_Red5 >= 0) {
      ASSERT_NE(b.m_Palette, nullptr);
      EXPECT_EQ(b.m_Palette[5].m_Red, c.m_Red5) << c.m_What;
    } else {
      EXPECT_EQ(b.m_Palette, nullptr) << c.m_What;
    }
  }
}

TEST(PcxReader, SizeOnly) {
  SPcx p;
  // The width is 641 - 2 + 1 = 640. In this mode the size arrives in m_Width and m_Height, while a
  // full load is checked through m_ExtentU and m_ExtentV.
  p.m_XMin = 2;
  p.m_XMax = 641;
  p.m_YMax = 479;
  p.m_LineBytes = 640;
  for (int channels : {1, 3}) {
    p.m_Channels = channels;
    CKelBitmapX8 b;
    D3DXIMAGE_INFO info{};
    // No image data at all: the size needs none.
    SResult r = Read(PcxReader, &b, MakePcx(p), &info);
    ASSERT_EQ(r.m_Result, 1) << r.m_Log;
    EXPECT_EQ(b.m_Width, 640.0f);
    EXPECT_EQ(b.m_Height, 480.0f);
    EXPECT_EQ(info.Format, channels == 1 ? D3DFMT_P8 : D3DFMT_R8G8B8);
    EXPECT_EQ(b.m_Pixels, nullptr);
  }
}

TEST(PcxReader, DamagedFilesLoadNothing) {
  // Four pixels in one row, stored as a single run of four sevens. Each case below spoils this
  // file in one respect, so a refusal can be traced to that change.
  SPcx good;
  good.m_XMax = 3;
  good.m_LineBytes = 4;
  good.m_Data = Bytes({0xC4, 7});
  struct SCase {
    const char* m_What;
    SPcx m_Pcx;
  };
  std::vector<SCase> cases;
  // Works on a copy of the good file, which keeps the cases independent of each other and of their
  // order.
  auto add = [&](const char* what, auto change) {
    SPcx p = good;
    change(p);
    cases.push_back({what, p});
  };
  add("xmax below xmin", [](SPcx& p) { p.m_XMin = 5; });
  add("ymax below ymin", [](SPcx& p) { p.m_YMin = 1; });
  add("2 channels", [](SPcx& p) { p.m_Channels = 2; });
  add("4 channels", [](SPcx& p) { p.m_Channels = 4; });
  add("fewer bytes a line than the width", [](SPcx& p) { p.m_LineBytes = 3; });
  add("a run without its value", [](SPcx& p) { p.m_Data = Bytes({0xC4}); });
  // The run gives 3 of the line's 4 bytes and then the data ends.
  add("a line cut short", [](SPcx& p) { p.m_Data = Bytes({0xC3, 7}); });
  add("a huge image from a few bytes", [](SPcx& p) {
    // 65535 by 65535 is 4,294,836,225 pixels, more than a signed 32-bit int holds, against two
    // bytes of data. The reader must refuse it and leave no pixel block behind.
    p.m_XMax = p.m_YMax = 65534;
    p.m_LineBytes = 65535;
  });
  // The marker and 499 palette bytes. A missing tail only means no palette, but once the marker is
  // there a short palette counts as damage.
  add("a marker with a palette cut short", [](SPcx& p) { p.m_Tail = PcxPalette256().substr(0, 500); });
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    SResult r = Read(PcxReader, &b, MakePcx(c.m_Pcx));
    EXPECT_EQ(r.m_Result, 0) << c.m_What;
    EXPECT_EQ(r.m_Log, "Error - PcxReader: pic is damaged\n") << c.m_What;
    ExpectNothing(b, c.m_What);
  }
}

// Every prefix of a file is refused with the reader's message and makes
// nothing, except those a whole file also ends at (listed).
void SweepPrefixes(Reader reader, const std::string& file, const std::vector<std::string>& messages,
                   std::vector<size_t> whole = {}) {
  whole.push_back(file.size());
  // Starts with the empty file and stops one byte short of the full one. Since the memory file
  // holds just the prefix, a read beyond the cut leaves its buffer.
  for (size_t n = 0; n < file.size(); ++n) {
    CKelBitmapX8 b;
    SResult r = Read(reader, &b, file.substr(0, n));
    // A cut listed as whole must load, so a reader that grew too strict fails here too.
    if (std::find(whole.begin(), whole.end(), n) != whole.end()) {
      EXPECT_EQ(r.m_Result, 1) << n;
      continue;
    }
    EXPECT_EQ(r.m_Result, 0) << n << " of " << file.size();
    // Several messages can be allowed, because a cut inside a signature makes the file one of
    // another kind while a later cut makes it damaged.
    EXPECT_NE(std::find(messages.begin(), messages.end(), r.m_Log), messages.end()) << n << ": " << r.m_Log;
    ExpectNothing(b, std::to_string(n));
  }
}

TEST(PcxReader, EveryTruncationIsDamage) {
  SPcx indexed;
  indexed.m_XMax = 7;
  indexed.m_YMax = 3;
  indexed.m_LineBytes = 8;
  // Four lines of 8 bytes. The pixels of 0xC1 need run codes of their own, so cuts fall between a
  // count and its value as well as between plain bytes.
  for (int y = 0; y < 4; ++y) indexed.m_Data += PcxLine(Bytes({y, y, 0xC1, 0xC1, 0xC1, 2, 3, 4}));
  indexed.m_Tail = PcxPalette256();
  // Cut right after the image data, the file is a whole one without a palette.
  SweepPrefixes(PcxReader, MakePcx(indexed), {"Error - PcxReader: pic is damaged\n"},
                {128 + indexed.m_Data.size()});

  SPcx rgb;
  rgb.m_XMax = 2;
  rgb.m_YMax = 1;
  rgb.m_Channels = 3;
  rgb.m_LineBytes = 4;
  // Two rows of three channels make six lines. The width is 3, so the fourth byte of a line is
  // dropped, yet a file that lacks just that byte at its end must still be refused.
  for (int i = 0; i < 6; ++i) rgb.m_Data += PcxLine(Bytes({i, 0xE0, 0xE0, 1}));
  SweepPrefixes(PcxReader, MakePcx(rgb), {"Error - PcxReader: pic is damaged\n"});
}

// A line's run-length data with the turns a decoder must take besides
// PcxLine's: runs of no bytes here and there, and in every other line a last
// run that promises 63 bytes, all beyond the line dropped.
std::string RoughPcxLine(const std::vector<std::uint8_t>& line, unsigned& seed) {
  std::string out;
  // Drawn once per line, before any run is written, since it only affects how the last run is
  // coded.
  const bool overlong = NextRandom(seed) & 1;
  for (size_t i = 0; i < line.size();) {
    // Counts equal bytes from i on, up to 63, the most that fits in the 6 count bits. A longer
    // stretch simply goes on with another run in the next round.
    size_t run = 1;
    while (i + run < line.size() && line[i + run] == line[i] && run < 63) ++run;
    const bool last = i + run == line.size();
    // A count of zero followed by a value. The decoder must still consume the value byte, though
    // it adds no pixels; taken for data, it would shift the rest of the line.
    if (NextRandom(seed) % 16 == 0) out += Bytes({0xC0, static_cast<int>(NextRandom(seed) & 0xFF)});
    // 0xFF is a count of 63. If a line ends in 9, 9, this writes FF 09 instead of C2 09; the
    // reader keeps two bytes and drops 61, so the expected pixels stay the same.
    if (last && overlong) out += char(0xFF);
    else if (run > 1 || line[i] >= 0xC0) out += char(0xC0 | run);
    out += char(line[i]);
    i += run;
  }
  return out;
}

// A generated file together with its expected pixels. The two are built side by side from the same
// lines, so the expectation does not come from the reader under test.
struct SPcxPicture {
  std::string m_File;
  std::string m_Pixels;  // what the reader must make of it
};

// Random lines of lineBytes, each channel's line of a row after the other.
SPcxPicture RandomPcx(int width, int lineBytes, int height, int channels, unsigned seed) {
  SPcx p;
  p.m_XMax = width - 1;
  p.m_YMax = height - 1;
  p.m_Channels = channels;
  p.m_LineBytes = lineBytes;
  SPcxPicture picture;
  for (int y = 0; y < height; ++y) {
    std::vector<std::vector<std::uint8_t>> lines;
    // The channel lines go into the file red first. They are also kept unpacked, because a row's
    // pixels can be put together only when its last channel is known.
    for (int k = 0; k < channels; ++k) {
      lines.push_back(RandomLine(seed, static_cast<size_t>(lineBytes)));
      p.m_Data += RoughPcxLine(lines.back(), seed);
    }
    // Stops at the width, so bytes from there to lineBytes are in the file but not expected. The
    // inner loop runs from the last channel to the first, which gives blue, green, red; with one
    // channel it is just the index.
    for (int x = 0; x < width; ++x)
      for (int k = channels - 1; k >= 0; --k) picture.m_Pixels += char(lines[k][x]);
  }
  picture.m_File = MakePcx(p);
  return picture;
}

// Decodes each picture with vectors on and off and compares both with the expected pixels, not
// just with each other, so an error common to both paths shows as well. The sizes mix images
// narrower than a vector register, odd padding and runs crossing many blocks.
TEST(PcxReader, VectorAndPlainPathsMakeTheSamePixels) {
  struct SCase {
    int m_Width, m_LineBytes, m_Height, m_Channels;
  } cases[] = {
      {1, 1, 3, 1},     {5, 6, 4, 3},     {63, 64, 5, 1},   {200, 200, 6, 1}, {200, 203, 6, 1},
      {333, 334, 4, 3}, {1024, 1024, 3, 1}, {700, 701, 3, 3}, {17, 17, 40, 3},
  };
  unsigned seed = 1;
  for (const SCase& c : cases) {
    const SPcxPicture picture = RandomPcx(c.m_Width, c.m_LineBytes, c.m_Height, c.m_Channels, seed++);
    for (bool vectors : {true, false}) {
      const std::string what = std::to_string(c.m_Width) + " x " + std::to_string(c.m_Height) + " x " +
                               std::to_string(c.m_Channels) + (vectors ? " vectors" : " plain");
      // Holds the switch off until the end of this round, and only for the plain one. Its
      // destructor also runs when an ASSERT leaves the test early, so later tests get the vector
      // paths back.
      std::unique_ptr<CPlainPaths> plain(vectors ? nullptr : new CPlainPaths);
      CKelBitmapX8 b;
      SResult r = Read(PcxReader, &b, picture.m_File);
      ASSERT_EQ(r.m_Result, 1) << what << r.m_Log;
      EXPECT_EQ(Pixels(b), picture.m_Pixels) << what;
    }
  }
}

TEST(PcxReader, EveryTruncationOfALongFileIsDamage) {
  // Long enough for whole blocks of the vector path, which then meets the cut.
  for (int channels : {1, 3}) {
    const std::string file = RandomPcx(150, 151, 3, channels, 77).m_File;
    SweepPrefixes(PcxReader, file, {"Error - PcxReader: pic is damaged\n"});
    // Declared after the first sweep, which therefore runs with vectors, and destroyed at the end
    // of the round, so the sweep for 3 channels starts with vectors again.
    CPlainPaths plain;
    SweepPrefixes(PcxReader, file, {"Error - PcxReader: pic is damaged\n"});
  }
}

// ---------------------------------------------------------------------------
// RAW ("mhwanh")

using PcxRawFiles::MakeRaw;

// The three colour counts all mean pixels without a palette: it is 2 to 4096 that announces one.
// The file stores red first, so 1, 2, 3 must come out as 3, 2, 1.
TEST(RawReader, TrueColourIsTurnedBlueFirst) {
  for (int colours : {0, 1, 4097}) {
    CKelBitmapX8 b;
    SResult r = Read(RawReader, &b, MakeRaw(2, 1, colours, Bytes({1, 2, 3, 4, 5, 6})));
    ASSERT_EQ(r.m_Result, 1) << colours << r.m_Log;
    EXPECT_EQ(b.m_BytesPerPixel, 3);
    EXPECT_EQ(Pixels(b), Bytes({3, 2, 1, 6, 5, 4})) << colours;
    EXPECT_EQ(b.m_Palette, nullptr);
  }
}

TEST(RawReader, VectorAndPlainSwapsAgree) {
  // Pixel counts about the shuffles' groups of 4 and 16 and their 6-pixel margin.
  unsigned seed = 5;
  for (int pixels : {1, 2, 5, 6, 7, 15, 16, 17, 18, 19, 22, 33, 34, 64, 1001}) {
    // Random colours, so a pixel moved or swapped wrongly at the edge of a group almost surely
    // differs from its neighbour and shows in the comparison.
    std::string body, expected;
    for (int i = 0; i < pixels; ++i) {
      const int red = NextRandom(seed) & 0xFF, green = NextRandom(seed) & 0xFF, blue = NextRandom(seed) & 0xFF;
      body += Bytes({red, green, blue});
      expected += Bytes({blue, green, red});
    }
    for (bool vectors : {true, false}) {
      std::unique_ptr<CPlainPaths> plain(vectors ? nullptr : new CPlainPaths);
      CKelBitmapX8 b;
      SResult r = Read(RawReader, &b, MakeRaw(pixels, 1, 0, body));
      ASSERT_EQ(r.m_Result, 1) << pixels << r.m_Log;
      EXPECT_EQ(Pixels(b), expected) << pixels << (vectors ? " vectors" : " plain");
    }
  }
}

TEST(RawReader, APaletteOf300KeepsTheFirst256) {
  std::string body;
  // Red starts again at 0 with entry 256. A reader that skipped only the 768 bytes it keeps would
  // take entry 256, the bytes 0, 1, 2, for the pixels instead of 9, 255, 0.
  for (int i = 0; i < 300; ++i) body += Bytes({i & 0xff, 1, 2});
  body += Bytes({9, 255, 0});
  CKelBitmapX8 b;
  SResult r = Read(RawReader, &b, MakeRaw(3, 1, 300, body));
  ASSERT_EQ(r.m_Result, 1) << r.m_Log;
  EXPECT_EQ(b.m_PaletteCount, 256);
  EXPECT_EQ(b.m_Palette[255].m_Red, 255);
  EXPECT_EQ(b.m_Palette[255].m_Green, 1);
  EXPECT_EQ(b.m_Palette[255].m_Blue, 2);
  // The pixels come after all 300 x 3 palette bytes.
  EXPECT_EQ(Pixels(b), Bytes({9, 255, 0}));
}

TEST(RawReader, SizeOnlyFormats) {
  // The cases sit on both sides of the palette limits, 2 and 4096. The body is empty, so the
  // answer must come from the header alone, without looking for palette or pixels.
  struct SCase {
    int m_Colours;
    D3DFORMAT m_Format;
  } cases[] = {{0, D3DFMT_R8G8B8}, {1, D3DFMT_R8G8B8}, {2, D3DFMT_P8}, {4096, D3DFMT_P8}, {4097, D3DFMT_R8G8B8}};
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    D3DXIMAGE_INFO info{};
    SResult r = Read(RawReader, &b, MakeRaw(320, 200, c.m_Colours, ""), &info);
    ASSERT_EQ(r.m_Result, 1) << c.m_Colours;
    EXPECT_EQ(info.Format, c.m_Format) << c.m_Colours;
    EXPECT_EQ(b.m_Width, 320.0f);
    EXPECT_EQ(b.m_Height, 200.0f);
  }
}

TEST(RawReader, RefusesOthersAndDamage) {
  struct SCase {
    const char* m_What;
    std::string m_File;
    const char* m_Log;
  } cases[] = {
      {"not mhwanh", "mhwanX" + std::string(40, '\0'), "Error - RawReader: pic isn't a RAW file\n"},
      {"empty", "", "Error - RawReader: pic isn't a RAW file\n"},
      {"header cut", MakeRaw(1, 1, 0, "").substr(0, 20), "Error - RawReader: pic is damaged\n"},
      {"zero width", MakeRaw(0, 1, 0, "abc"), "Error - RawReader: pic is damaged\n"},
      {"pixels short", MakeRaw(2, 2, 0, std::string(11, 'x')), "Error - RawReader: pic is damaged\n"},
      {"palette short", MakeRaw(1, 1, 16, std::string(47, 'x')), "Error - RawReader: pic is damaged\n"},
  };
  // The signature is checked before anything else: a file without it, even an empty one, isn't
  // RAW, while one cut after it is damaged. The short bodies miss by one byte: 2 x 2 x 3 needs 12
  // and has 11, a palette of 16 needs 48 and has 47.
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    SResult r = Read(RawReader, &b, c.m_File);
    EXPECT_EQ(r.m_Result, 0) << c.m_What;
    EXPECT_EQ(r.m_Log, c.m_Log) << c.m_What;
    ExpectNothing(b, c.m_What);
  }
  // 4 x 3 palette bytes and 3 x 2 indices, so the cuts go through the header, the palette and the
  // pixels in turn. The sweep after it does the same without a palette, with 3 x 2 x 3 = 18 bytes.
  SweepPrefixes(RawReader, MakeRaw(3, 2, 4, std::string(12 + 6, '\x02')),
                {"Error - RawReader: pic is damaged\n", "Error - RawReader: pic isn't a RAW file\n"});
  SweepPrefixes(RawReader, MakeRaw(3, 2, 0, std::string(18, '\x02')),
                {"Error - RawReader: pic is damaged\n", "Error - RawReader: pic isn't a RAW file\n"});
}

// ---------------------------------------------------------------------------
// BMP

using ImageFiles::SBmpSpec;

TEST(BmpReader, RowsArePaddedAndBottomUp) {
  // 24 bits, 3 pixels wide: 9 bytes a row and 3 skipped.
  SBmpSpec rgb;
  rgb.m_Width = 3;
  rgb.m_Height = 2;
  // Listed from the top row down, the order in which the pixels must come out, although the file
  // keeps the bottom row first. 0x010203 is red 1, green 2, blue 3 and therefore loads as 3, 2, 1.
  rgb.m_Argb = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
  CKelBitmapX8 a;
  SResult r = Read(BmpReader, &a, ImageFiles::MakeBmp(rgb));
  ASSERT_EQ(r.m_Result, 1) << r.m_Log;
  EXPECT_EQ(a.m_BytesPerPixel, 3);
  EXPECT_EQ(Pixels(a), Bytes({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}));

  // 8 bits, 6 wide: 2 bytes skipped a row.
  SBmpSpec indexed;
  indexed.m_Width = 6;
  indexed.m_Height = 2;
  indexed.m_Bits = 8;
  // Twelve different values, so that a reader which forgot the row padding or left the rows in
  // file order would give another string.
  indexed.m_Indices = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  indexed.m_Palette.assign(256, 0);
  indexed.m_Palette[7] = 0x112233;
  CKelBitmapX8 b;
  r = Read(BmpReader, &b, ImageFiles::MakeBmp(indexed));
  ASSERT_EQ(r.m_Result, 1) << r.m_Log;
  EXPECT_EQ(Pixels(b), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(b.m_PaletteCount, 256);
  EXPECT_EQ(b.m_Palette[7].m_Red, 0x11);
  EXPECT_EQ(b.m_Palette[7].m_Green, 0x22);
  EXPECT_EQ(b.m_Palette[7].m_Blue, 0x33);

  // A negative height is read top-down.
  indexed.m_TopDown = true;
  CKelBitmapX8 c;
  r = Read(BmpReader, &c, ImageFiles::MakeBmp(indexed));
  ASSERT_EQ(r.m_Result, 1) << r.m_Log;
  // The extent must be 2, not the -2 of the header. The same picture stored the other way round
  // has to give the same rows as before.
  EXPECT_EQ(c.m_ExtentV, 2.0f);
  EXPECT_EQ(Pixels(c), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(BmpReader, FourBitsAndPaletteSizes) {
  SBmpSpec p;
  p.m_Width = 3;
  p.m_Height = 1;
  p.m_Bits = 4;
  // Two pixels share a byte in the file: A3, then F in the upper half of the next. The reader
  // spreads them to one byte per pixel, and the odd width leaves a half byte that must not become
  // a fourth pixel.
  p.m_Indices = {0xA, 0x3, 0xF};
  p.m_Palette.assign(16, 0x808080);
  CKelBitmapX8 b;
  SResult r = Read(BmpReader, &b, ImageFiles::MakeBmp(p));
  ASSERT_EQ(r.m_Result, 1) << r.m_Log;
  EXPECT_EQ(Pixels(b), Bytes({0xA, 0x3, 0xF}));  // high nibble first
  EXPECT_EQ(b.m_PaletteCount, 16);

  // A count in the header replaces the 16 entries that 4 bits would imply. The indices 10 and 15
  // now lie beyond the palette, and the file is still expected to load.
  p.m_ColorsUsed = 5;
  p.m_Palette.assign(5, 0x808080);
  CKelBitmapX8 c;
  r = Read(BmpReader, &c, ImageFiles::MakeBmp(p));
  ASSERT_EQ(r.m_Result, 1) << r.m_Log;
  EXPECT_EQ(c.m_PaletteCount, 5);
}

TEST(BmpReader, CoreHeaderPaletteIsBlueGreenRed) {
  SBmpSpec p;
  // This older header has palette entries of 3 bytes, where the later ones have 4. Entry 3
  // therefore starts at byte 9; steps of 4 would read from byte 12, which is the zeroed entry 4.
  p.m_Header = ImageFiles::BMP_CORE;
  p.m_Width = 1;
  p.m_Height = 1;
  p.m_Bits = 8;
  p.m_Indices = {3};
  p.m_Palette.assign(256, 0);
  p.m_Palette[3] = 0x1E140A;  // stored blue 10, green 20, red 30
  CKelBitmapX8 b;
  SResult r = Read(BmpReader, &b, ImageFiles::MakeBmp(p));
  ASSERT_EQ(r.m_Result, 1) << r.m_Log;
  EXPECT_EQ(b.m_Palette[3].m_Red, 30);
  EXPECT_EQ(b.m_Palette[3].m_Green, 20);
  EXPECT_EQ(b.m_Palette[3].m_Blue, 10);
  EXPECT_EQ(b.m_Palette[3].m_Flags, 255);
}

TEST(BmpReader, SizeOnly) {
  SBmpSpec p;
  // Width and height differ, so mixing them up would show.
  p.m_Width = 5;
  p.m_Height = 7;
  p.m_Argb.assign(35, 0);
  CKelBitmapX8 b;
  D3DXIMAGE_INFO info{};
  SResult r = Read(BmpReader, &b, ImageFiles::MakeBmp(p), &info);
  ASSERT_EQ(r.m_Result, 1);
  EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
  EXPECT_EQ(b.m_Width, 5.0f);
  EXPECT_EQ(b.m_Height, 7.0f);
  EXPECT_EQ(b.m_Pixels, nullptr);
}

TEST(BmpReader, RefusedAndDamaged) {
  SBmpSpec sixteen;
  sixteen.m_Bits = 16;
  sixteen.m_Argb = {0};
  SBmpSpec rle;
  rle.m_Bits = 8;
  rle.m_Compression = ImageFiles::BMP_RLE8;
  rle.m_Indices = {0};
  rle.m_Palette.assign(256, 0);
  SBmpSpec good;
  good.m_Width = 2;
  good.m_Height = 2;
  good.m_Argb = {1, 2, 3, 4};
  std::string badOffset = ImageFiles::MakeBmp(good);
  // Bytes 10 to 13 hold the offset of the pixels. 0xF0 moves it to at least 240, well beyond the
  // end of this small file.
  badOffset[10] = char(0xF0);
  std::string hugeWidth = ImageFiles::MakeBmp(good);
  // Byte 21 is the top byte of the width, which becomes 0x40000002. Three bytes a pixel make that
  // 3,221,225,478 a row, more than a signed 32-bit int holds, so the size check must not wrap
  // around.
  hugeWidth[21] = char(0x40);
  std::string zeroWidth = ImageFiles::MakeBmp(good);
  zeroWidth[18] = 0;
  struct SCase {
    const char* m_What;
    std::string m_File;
    const char* m_Log;
  } cases[] = {
      {"16 bits", ImageFiles::MakeBmp(sixteen), "Error - BmpReader: unsupported color format (16 bits)\n"},
      {"RLE", ImageFiles::MakeBmp(rle), "Error - BmpReader: unsupported compression (1)\n"},
      {"pixel offset past the end", badOffset, "Error - BmpReader: pic is damaged\n"},
      {"a width the data cannot hold", hugeWidth, "Error - BmpReader: pic is damaged\n"},
      {"zero width", zeroWidth, "Error - BmpReader: pic is damaged\n"},
      {"header cut", ImageFiles::MakeBmp(good).substr(0, 30), "Error - BmpReader: pic is damaged\n"},
  };
  // Formats the reader doesn't support are named in its message with the offending number;
  // inconsistent sizes and cuts share the damage message.
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    SResult r = Read(BmpReader, &b, c.m_File);
    EXPECT_EQ(r.m_Result, 0) << c.m_What;
    EXPECT_EQ(r.m_Log, c.m_Log) << c.m_What;
    ExpectNothing(b, c.m_What);
  }
  SBmpSpec indexed;
  indexed.m_Width = 3;
  indexed.m_Height = 2;
  indexed.m_Bits = 8;
  indexed.m_Indices = {1, 2, 3, 4, 5, 6};
  indexed.m_Palette.assign(256, 0x102030);
  // The indexed file adds cuts inside its palette of 256 entries, which the true colour one lacks.
  // Any shorter length counts as damage, even one that loses only row padding.
  for (const std::string& file : {ImageFiles::MakeBmp(indexed), ImageFiles::MakeBmp(good)})
    SweepPrefixes(BmpReader, file, {"Error - BmpReader: pic is damaged\n"});
}

// ---------------------------------------------------------------------------
// GIF

using GifWriter::SGifSpec;

// The top byte of the seed chooses between repeating and a new value: below 100 of 256, about 39
// in 100 pixels copy the one before. The first pixel has none before it, hence the test of i.
// Values stay below colours, so they fit the palette.
std::vector<std::uint8_t> Noise(size_t n, unsigned seed, int colours) {
  std::vector<std::uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Stretches of one colour between noise, so strings of every length occur.
    v[i] = (seed >> 24) < 100 && i ? v[i - 1] : static_cast<std::uint8_t>((seed >> 16) % colours);
  }
  return v;
}

// A GIF description with matching palette and pixels. With 9 root bits both stop at 256, since a
// pixel is one byte. Entry i is 0x010203 * i, and from 86 on the blue part spills into green, so
// the tests look at entry 1: red 1, green 2, blue 3.
SGifSpec Gif(int width, int height, int rootBits, unsigned seed) {
  SGifSpec g;
  g.m_Width = width;
  g.m_Height = height;
  g.m_RootBits = rootBits;
  for (int i = 0; i < (1 << rootBits) && i < 256; ++i) g.m_Palette.push_back(0x010203u * i);
  g.m_Indices = Noise(static_cast<size_t>(width) * height, seed, 1 << (rootBits > 8 ? 8 : rootBits));
  return g;
}

TEST(GifReader, DecodesWhatTheEncoderWrote) {
  struct SCase {
    const char* m_What;
    SGifSpec m_Gif;
  };
  std::vector<SCase> cases;
  cases.push_back({"2-bit codes, small", Gif(7, 5, 2, 1)});
  cases.push_back({"8-bit, up to 12-bit codes and a full table", Gif(300, 200, 8, 2)});
  SGifSpec clears = Gif(64, 64, 4, 3);
  clears.m_ClearEvery = 50;
  clears.m_LeadingClears = 3;  // several in a row are skipped
  cases.push_back({"clear codes often", clears});
  SGifSpec flat = Gif(100, 100, 3, 4);
  flat.m_Indices.assign(10000, 5);  // every new string is the one not yet in the table
  cases.push_back({"one colour", flat});
  SGifSpec blocks = Gif(40, 30, 5, 5);
  // Codes here start at 6 bits, so they cross byte borders, and with one byte per sub-block the
  // decoder must fetch the rest of a code from beyond the next length byte.
  blocks.m_SubBlock = 1;
  cases.push_back({"one-byte sub-blocks", blocks});
  cases.push_back({"9-bit roots", Gif(50, 50, 9, 6)});
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    SResult r = Read(GifReader, &b, GifWriter::MakeGif(c.m_Gif));
    ASSERT_EQ(r.m_Result, 1) << c.m_What << r.m_Log;
    EXPECT_EQ(r.m_Log, "") << c.m_What;
    EXPECT_EQ(b.m_BytesPerPixel, 1);
    EXPECT_EQ(b.m_ExtentU, static_cast<float>(c.m_Gif.m_Width)) << c.m_What;
    EXPECT_EQ(b.m_ExtentV, static_cast<float>(c.m_Gif.m_Height)) << c.m_What;
    EXPECT_EQ(Pixels(b), std::string(c.m_Gif.m_Indices.begin(), c.m_Gif.m_Indices.end())) << c.m_What;
    // Codes from 9-bit roots still index a palette of at most 256, so that case expects 256 and
    // not 512.
    const int colours = 1 << (c.m_Gif.m_RootBits > 8 ? 8 : c.m_Gif.m_RootBits);
    EXPECT_EQ(b.m_PaletteCount, colours < 2 ? 2 : colours) << c.m_What;
    EXPECT_EQ(b.m_Palette[1].m_Red, 1);
    EXPECT_EQ(b.m_Palette[1].m_Green, 2);
    EXPECT_EQ(b.m_Palette[1].m_Blue, 3);
  }
}

TEST(GifReader, HandMadeCodeStreams) {
  // Roots of 2 bits: clear 4, end 5, first free entry 6.
  struct SCase {
    const char* m_What;
    // Pairs of a code and its width in bits. The streams are so short that the width stays at 3,
    // enough for codes 0 to 7.
    std::vector<GifWriter::SCode> m_Codes;
    int m_Pixels;  // width of a 1-row image
    std::string m_Expected;  // "" = damaged
  } cases[] = {
      {"first code after a clear above the end code counts as 0", {{4, 3}, {7, 3}, {1, 3}, {5, 3}}, 2, Bytes({0, 1})},
      {"pixels beyond the image are dropped", {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 3}}, 2, Bytes({1, 2})},
      {"an early end code leaves the first colour", {{4, 3}, {3, 3}, {5, 3}}, 3, Bytes({3, 0, 0})},
      {"the string not yet in the table", {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, 3, Bytes({1, 1, 1})},
      {"a code beyond the table", {{4, 3}, {1, 3}, {7, 3}, {5, 3}}, 3, ""},
      {"no end code", {{4, 3}, {1, 3}, {2, 3}}, 2, ""},
  };
  for (const SCase& c : cases) {
    SGifSpec g;
    g.m_Width = c.m_Pixels;
    g.m_RootBits = 2;
    g.m_Palette = {0, 1, 2, 3};
    g.m_Codes = c.m_Codes;
    CKelBitmapX8 b;
    SResult r = Read(GifReader, &b, GifWriter::MakeGif(g));
    // Code 6 right after 1 is the entry about to be made, the previous string plus its own first
    // byte, so it reads 1, 1. Code 7 in that place is one too far and is damage. A stream without
    // its end code is damage too, even when the pixels are complete.
    if (c.m_Expected.empty()) {
      EXPECT_EQ(r.m_Result, 0) << c.m_What;
      EXPECT_EQ(r.m_Log, "Error - GifReader: pic is damaged\n") << c.m_What;
      ExpectNothing(b, c.m_What);
    } else {
      ASSERT_EQ(r.m_Result, 1) << c.m_What << r.m_Log;
      EXPECT_EQ(Pixels(b), c.m_Expected) << c.m_What;
    }
  }
}

// Roots of 2 bits (clear 4, end 5) cycling 0, 1, 2, 3 without a clear, each
// at the width a decoder reads it: code i (from 2 on) makes entry 6 + i - 2
// of the previous root and its own.
std::vector<GifWriter::SCode> CyclingRoots(int count, std::string* pixels) {
  std::vector<GifWriter::SCode> codes = {{4, 3}};
  int width = 3, next = 6;
  for (int i = 1; i <= count; ++i) {
    codes.push_back({(i - 1) % 4, width});
    *pixels += char((i - 1) % 4);
    // The first root after the clear makes no entry, hence i >= 2. Root 2 makes entry 6 and root 3
    // entry 7; next is then 8, which no longer fits in 3 bits, so root 4 is written with 4. Width
    // stops at 12 and the table at 4096 entries.
    if (i >= 2 && next < 4096 && ++next == (1 << width) && width < 12) ++width;
  }
  return codes;
}

TEST(GifReader, TheTablesLastEntries) {
  struct SCase {
    const char* m_What;
    int m_Roots;
    std::vector<GifWriter::SCode> m_Then;  // 12-bit codes before the end code
    std::string m_ThenPixels;
  } cases[] = {
      // Codes 4090 and 4091 (roots 1 and 2) make entry 4095; the ten roots
      // after them make nothing, and 4095 still reads 1, 2.
      {"a full table takes no more entries", 4100, {{4095, 12}}, Bytes({1, 2})},
      // After code 4090 (root 1) the next entry is 4095: named before it is
      // made, it is the previous string and its first byte, and then stays so.
      {"the last entry named before it is made", 4090, {{4095, 12}, {4095, 12}}, Bytes({1, 1, 1, 1})},
  };
  for (const SCase& c : cases) {
    std::string expected;
    SGifSpec g;
    g.m_Codes = CyclingRoots(c.m_Roots, &expected);
    // The codes added below are written 12 bits wide, so the roots must already have brought the
    // decoder to that width; otherwise the rest of the stream would be read out of step.
    ASSERT_EQ(g.m_Codes.back().second, 12) << c.m_What;
    for (const GifWriter::SCode& code : c.m_Then) g.m_Codes.push_back(code);
    g.m_Codes.push_back({5, 12});
    expected += c.m_ThenPixels;
    // One row as wide as the whole output, 4102 pixels in the first case and 4094 in the second,
    // so a missing or extra pixel can't be hidden by the image's edge.
    g.m_Width = static_cast<int>(expected.size());
    g.m_RootBits = 2;
    g.m_Palette = {0, 1, 2, 3};
    CKelBitmapX8 b;
    SResult r = Read(GifReader, &b, GifWriter::MakeGif(g));
    ASSERT_EQ(r.m_Result, 1) << c.m_What << r.m_Log;
    EXPECT_EQ(Pixels(b), expected) << c.m_What;
  }
}

TEST(GifReader, RefusedFiles) {
  SGifSpec extension = Gif(4, 4, 2, 7);
  extension.m_ControlExtension = true;
  SGifSpec noPalette = Gif(4, 4, 2, 7);
  noPalette.m_GlobalPalette = false;
  SGifSpec rootBits1 = Gif(4, 4, 2, 7);
  // Changes only the code size; the palette keeps its 4 entries. 1 and 10 lie just outside the
  // range the reader takes, as 2 and 9 are decoded in the tests above.
  rootBits1.m_RootBits = 1;
  SGifSpec rootBits10 = Gif(4, 4, 2, 7);
  rootBits10.m_RootBits = 10;
  SGifSpec zero = Gif(4, 4, 2, 7);
  zero.m_Width = 0;
  struct SCase {
    const char* m_What;
    std::string m_File;
    const char* m_Log;
  } cases[] = {
      {"a graphic control extension first: refused without a word", GifWriter::MakeGif(extension), ""},
      {"not a GIF", "GIX89a" + std::string(30, '\0'), "Error - GifReader: pic isn't a GIF file\n"},
      {"no global palette", GifWriter::MakeGif(noPalette), "Error - GifReader: pic hasn't a global palette\n"},
      {"minimum code size 1", GifWriter::MakeGif(rootBits1), "Error: GifReader => LZW code error\n"},
      {"minimum code size 10", GifWriter::MakeGif(rootBits10), "Error: GifReader => LZW code error\n"},
      {"zero width", GifWriter::MakeGif(zero), "Error - GifReader: pic is damaged\n"},
  };
  // The expected texts differ in form as well as wording, and the graphic control extension gives
  // none at all, so the return value is the one sign of failure common to these cases.
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    SResult r = Read(GifReader, &b, c.m_File);
    EXPECT_EQ(r.m_Result, 0) << c.m_What;
    EXPECT_EQ(r.m_Log, c.m_Log) << c.m_What;
    ExpectNothing(b, c.m_What);
  }
}

TEST(GifReader, EveryTruncationIsRefused) {
  SGifSpec g = Gif(20, 10, 3, 8);
  // Small sub-blocks spread length bytes through the image data, so the cuts fall before a length,
  // right after one and inside a block.
  g.m_SubBlock = 16;
  SweepPrefixes(GifReader, GifWriter::MakeGif(g),
                {"Error - GifReader: pic is damaged\n", "Error - GifReader: pic isn't a GIF file\n"});
}

TEST(GifReader, EachImageDecodesAfresh) {
  // The decoder's state belongs to one call: a damaged file in between, or a
  // file with other code sizes, changes nothing in the next one.
  const std::string first = GifWriter::MakeGif(Gif(33, 17, 8, 9));
  SGifSpec broken = Gif(9, 9, 5, 10);
  // With 5-bit roots clear is 32, end is 33 and the first free entry is 34. After the single root
  // 1, code 60 is far beyond it, so decoding fails with the state already in use.
  broken.m_Codes = {{32, 6}, {1, 6}, {60, 6}};
  const std::string other = GifWriter::MakeGif(Gif(13, 11, 2, 11));
  CKelBitmapX8 a, b, c, d;
  ASSERT_EQ(Read(GifReader, &a, first).m_Result, 1);
  EXPECT_EQ(Read(GifReader, &b, GifWriter::MakeGif(broken)).m_Result, 0);
  ASSERT_EQ(Read(GifReader, &c, other).m_Result, 1);
  ASSERT_EQ(Read(GifReader, &d, first).m_Result, 1);
  // The first file is decoded once before and once after the failure and the change from 8-bit to
  // 2-bit roots; any table entry or code width left over would make the two differ.
  EXPECT_EQ(Pixels(a), Pixels(d));
}

TEST(GifReader, SizeOnlyReadsNothing) {
  CKelBitmapX8 b;
  // Set beforehand to show that the reader writes 0 and doesn't merely leave the field alone. For
  // a GIF this mode reports the format but not the size: the named file doesn't exist, and the
  // call still succeeds.
  b.m_Width = 5.0f;
  D3DXIMAGE_INFO info{};
  CaptureStdout();
  EXPECT_EQ(GifReader(&b, "no such file.gif", nullptr, &info), 1);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(info.Format, D3DFMT_P8);
  EXPECT_EQ(b.m_Width, 0.0f);
  EXPECT_EQ(b.m_Height, 0.0f);
}

// ---------------------------------------------------------------------------
// Opening

class ImageReaderFiles : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    // Reset before and after each test, so that log settings taken from one test's kel.ini don't
    // carry over into another.
    KelPrintReset();
  }
  void TearDown() override {
    KelPrintReset();
    CTestDir::TearDown();
  }
};

TEST_F(ImageReaderFiles, ByNameOrFromAnOpenFilesPosition) {
  SBmpSpec bmp;
  bmp.m_Width = 2;
  bmp.m_Height = 1;
  bmp.m_Argb = {0x030201, 0x060504};
  const std::string file = ImageFiles::MakeBmp(bmp);
  WriteFile("Pics/a.bmp", file);
  // Four bytes in front of the image, so the file's start and the image's start differ. Offsets
  // stored in the BMP header must then be counted from where reading began.
  WriteFile("b.bin", "junk" + file);
  const std::string expected = Bytes({1, 2, 3, 4, 5, 6});

  CKelBitmapX8 byName;
  CaptureStdout();
  // No open file is passed, so the reader opens the name itself; a backslash must work as the
  // directory separator.
  EXPECT_EQ(BmpReader(&byName, "Pics\\a.bmp", nullptr, nullptr), 1);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(Pixels(byName), expected);

  // A disk file and a memory file, each read from after the junk and left open.
  CKelFile* disk = OpenDiskFile("b.bin", 0x8000, 1);
  ASSERT_NE(disk, nullptr);
  disk->Seek(4, 0);
  CKelBitmapX8 fromDisk;
  EXPECT_EQ(BmpReader(&fromDisk, "b.bin", disk, nullptr), 1);
  EXPECT_EQ(Pixels(fromDisk), expected);
  // The handle is still valid: a reader closes only what it opened, and a file handed in remains
  // the caller's to close.
  EXPECT_GE(disk->m_Handle, 0);
  disk->Close();

  CKelMemoryFile* memory = MemoryFile("junk" + file);
  memory->Seek(4, 0);
  CKelBitmapX8 fromMemory;
  EXPECT_EQ(BmpReader(&fromMemory, "b.bin", memory, nullptr), 1);
  EXPECT_EQ(Pixels(fromMemory), expected);
  delete memory;
}

TEST_F(ImageReaderFiles, MissingFiles) {
  // Needed for the GIF case, whose message goes through KelPrint and appears only with Verbose on.
  // The other three readers print theirs directly.
  WriteFile("kel.ini", "[KelPrint]\r\nVerbose=1\r\n");
  struct SCase {
    Reader m_Reader;
    const char* m_Log;
  } cases[] = {
      {PcxReader, "Error - PcxReader: can't open gone\n"},
      {RawReader, "Error - RawReader: can't open gone\n"},
      {BmpReader, "Error - BmpReader: can't open gone\n"},
      {GifReader, "GIFREADER Error: can't open gone\n"},  // through KelPrint
  };
  for (const SCase& c : cases) {
    CKelBitmapX8 b;
    CaptureStdout();
    EXPECT_EQ(c.m_Reader(&b, "gone", nullptr, nullptr), 0);
    EXPECT_EQ(GetCapturedStdout(), c.m_Log);
  }
  // Without the log's Verbose the GIF reader's line is not printed at all.
  KelPrintReset();
  WriteFile("kel.ini", "[KelPrint]\r\nVerbose=0\r\n");
  CKelBitmapX8 b;
  CaptureStdout();
  EXPECT_EQ(GifReader(&b, "gone", nullptr, nullptr), 0);
  EXPECT_EQ(GetCapturedStdout(), "");
}

}  // namespace
