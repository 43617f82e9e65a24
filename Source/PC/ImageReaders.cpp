// The own image readers. Each parses the whole rest of its file from memory:
// the loader's in-memory copy where it is handed one, else a copy read at
// once. Sizes are taken in 64 bits and held against the bytes there before
// any pixel memory is made; a file that ends early or promises more than it
// holds is damaged and leaves the bitmap as it found it.
//
// 24-bit pixels leave every reader blue first, the memory order of R8G8B8:
// BMP stores them so, PCX and RAW are turned round here.
//
// PCX lines and the turning round of 24-bit pixels have vector paths (SSSE3,
// asked of the processor at run time) beside plain ones that make the same
// bytes; every check on the data is the same on both.
#include "ImageReaders.h"

#include <byteorder.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define IMAGE_READERS_SSE2 1
#endif

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "ImageReadersLocal.h"
#include "ImageX8.h"
#include "KelFile.h"
#include "KelPak.h"
#include "KelPrint.h"

namespace {

// Pixel memory gets this much more than the image, so the GIF decoder may
// copy its strings sixteen bytes at a time up to the last pixel, and the PCX
// decoder store 32 bytes at a time up to the end of a line.
const size_t PIXEL_SLACK = 32;
const size_t PCX_LINE_SLACK = 32;
static_assert(PIXEL_SLACK >= PCX_LINE_SLACK, "the last line is decoded in place");

const int PCX_HEADER_SIZE = 128;
const int PCX_PALETTE_TAIL = 769;  // the marker byte, then 256 x red, green, blue
const BYTE PCX_PALETTE_MARKER = 12;
const int PCX_MAX_RUN = 63;
const int PCX_HEADER_COLOURS = 16;

const int GIF_HEADER_SIZE = 13;  // signature, version, logical screen descriptor
const int GIF_DESCRIPTOR_SIZE = 9;
const int GIF_MAX_CODES = 4096;
const int GIF_MAX_CODE_WIDTH = 12;
const int GIF_MIN_ROOT_BITS = 2, GIF_MAX_ROOT_BITS = 9;

const int RAW_HEADER_SIZE = 32;
const int RAW_MAX_PALETTE = 4096;

const int BMP_FILE_HEADER_SIZE = 14;
const int BMP_CORE_HEADER_SIZE = 12;
const int BMP_INFO_HEADER_SIZE = 40;

// The rest of a reader's file: an in-memory file is parsed where it lies,
// any other is read whole first. Without a file the name is opened, and
// closed again when the reader is done.
class CReaderInput {
 public:
  // A name that does not open is reported with the reader's name; the GIF
  // reader's line goes to the log, in words of its own.
  CReaderInput(const char* name, CKelFile* file, const char* reader) : m_File(file) {
    if (!m_File) {
      m_File = OpenFile(name);
      m_Opened = m_File != nullptr;
    }
    if (!m_File) {
      if (std::strcmp(reader, "GifReader") == 0) KelPrint("GIFREADER Error: can't open %s\n", name ? name : "");
      else std::printf("Error - %s: can't open %s\n", reader, name ? name : "");
      return;
    }
    if (CKelMemoryFile* memory = dynamic_cast<CKelMemoryFile*>(m_File)) {
      __int64 at = memory->m_Position;
      if (at < 0) at = 0;
      if (at > memory->m_Size) at = memory->m_Size;
      m_Data = reinterpret_cast<const BYTE*>(memory->m_Buffer) + at;
      m_Size = static_cast<size_t>(memory->m_Size - at);
      return;
    }
    const __int64 rest = m_File->GetLength() - m_File->Tell();
    if (rest > 0) {
      m_Copy.resize(static_cast<size_t>(rest));
      size_t got = 0;
      while (got < m_Copy.size()) {
        const int n = m_File->Read(m_Copy.data() + got, static_cast<int>(m_Copy.size() - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      m_Copy.resize(got);
    }
    m_Data = m_Copy.data();
    m_Size = m_Copy.size();
  }
  ~CReaderInput() {
    if (m_Opened) m_File->Close();
  }
  CReaderInput(const CReaderInput&) = delete;
  CReaderInput& operator=(const CReaderInput&) = delete;

  bool IsOpen() const { return m_File != nullptr; }

  const BYTE* m_Data = nullptr;
  size_t m_Size = 0;

 private:
  CKelFile* m_File;
  bool m_Opened = false;
  std::vector<BYTE> m_Copy;
};

bool g_Vectors = true;  // SetImageReadersVectors

#if defined(IMAGE_READERS_SSE2)
// SSE2 is the baseline; byte shuffles need SSSE3, asked of the processor once.
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

const char* Shown(const char* name) { return name ? name : ""; }

int Damaged(const char* reader, const char* name) {
  std::printf("Error - %s: %s is damaged\n", reader, Shown(name));
  return 0;
}

// What a decoding reader makes, handed to the bitmap only when it succeeded.
class CDecoded {
 public:
  ~CDecoded() {
    delete[] m_Pixels;
    delete[] m_Palette;
  }
  bool AllocatePixels(size_t bytes) {
    m_Pixels = new (std::nothrow) BYTE[bytes + PIXEL_SLACK];
    return m_Pixels != nullptr;
  }
  // Entries beyond the file's colours are black.
  BitmapPalette* AllocatePalette(int count) {
    m_Palette = new BitmapPalette[CKelBitmapX8::PALETTE_SIZE];
    for (int i = 0; i < CKelBitmapX8::PALETTE_SIZE; ++i) m_Palette[i] = {0, 0, 0, 255};
    m_PaletteCount = count < CKelBitmapX8::PALETTE_SIZE ? count : CKelBitmapX8::PALETTE_SIZE;
    return m_Palette;
  }
  // Red, green, blue triples (or blue, green, red with bgr), stride bytes apart.
  void ReadPalette(const BYTE* p, int stride, bool bgr) {
    for (int i = 0; i < m_PaletteCount; ++i, p += stride) {
      m_Palette[i].m_Red = p[bgr ? 2 : 0];
      m_Palette[i].m_Green = p[1];
      m_Palette[i].m_Blue = p[bgr ? 0 : 2];
    }
  }
  int HandTo(CKelBitmapX8* bitmap, int width, int height, int bytesPerPixel) {
    delete[] bitmap->m_Pixels;
    delete[] bitmap->m_Palette;
    bitmap->m_Pixels = m_Pixels;
    bitmap->m_Palette = m_Palette;
    bitmap->m_PaletteCount = static_cast<WORD>(m_PaletteCount);
    bitmap->m_BytesPerPixel = static_cast<WORD>(bytesPerPixel);
    bitmap->m_ExtentU = static_cast<float>(width);
    bitmap->m_ExtentV = static_cast<float>(height);
    m_Pixels = nullptr;
    m_Palette = nullptr;
    return 1;
  }

  BYTE* m_Pixels = nullptr;
  BitmapPalette* m_Palette = nullptr;
  int m_PaletteCount = 0;
};

int SizeOnly(CKelBitmapX8* bitmap, D3DXIMAGE_INFO* info, int width, int height, D3DFORMAT format) {
  bitmap->m_Width = static_cast<float>(width);
  bitmap->m_Height = static_cast<float>(height);
  info->Width = static_cast<UINT>(width);
  info->Height = static_cast<UINT>(height);
  info->Format = format;
  return 1;
}

// Pixel words go to memory lowest byte first; on a little-endian machine that
// is one store.
inline void StoreLe32(BYTE* to, DWORD value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(to, &value, 4);
#else
  WriteLe32(to, value);
#endif
}

// A word with 0xFF in the listed bytes.
constexpr unsigned long long ByteMask(std::initializer_list<int> bytes) {
  unsigned long long mask = 0;
  for (int b : bytes) mask |= 0xFFull << (8 * b);
  return mask;
}

inline unsigned long long LoadLe64(const BYTE* from) {
  return ReadLe32(from) | static_cast<unsigned long long>(ReadLe32(from + 4)) << 32;
}

inline void StoreLe64(BYTE* to, unsigned long long value) {
  StoreLe32(to, static_cast<DWORD>(value));
  StoreLe32(to + 4, static_cast<DWORD>(value >> 32));
}

// Red-first pixel triples turned blue first; eight pixels at a time as three
// little-endian words, r0 g0 b0 r1 g1 b1 r2 g2 | b2 r3 g3 b3 r4 g4 b4 r5 |
// g5 b5 r6 g6 b6 r7 g7 b7: red and blue two bytes apart trade places within
// a word, pixels 2 and 5 across words.
void SwapRedBluePlain(BYTE* to, const BYTE* from, size_t pixels) {
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8, to += 24, from += 24) {
    const unsigned long long w0 = LoadLe64(from), w1 = LoadLe64(from + 8), w2 = LoadLe64(from + 16);
    StoreLe64(to, (w0 & ByteMask({1, 4, 7})) | (w0 & ByteMask({0, 3})) << 16 | (w0 & ByteMask({2, 5})) >> 16 |
                      (w1 & 0xFF) << 48);
    StoreLe64(to + 8, (w1 & ByteMask({2, 5})) | (w1 & ByteMask({1, 4})) << 16 | (w1 & ByteMask({3, 6})) >> 16 |
                          ((w0 >> 48) & 0xFF) | ((w2 >> 8) & 0xFF) << 56);
    StoreLe64(to + 16, (w2 & ByteMask({0, 3, 6})) | (w2 & ByteMask({2, 5})) << 16 | (w2 & ByteMask({4, 7})) >> 16 |
                           (w1 >> 56) << 8);
  }
  for (; i < pixels; ++i, to += 3, from += 3) {
    const BYTE red = from[0];
    to[1] = from[1];
    to[0] = from[2];
    to[2] = red;
  }
}

// Red, green and blue planes of one row into blue-first pixels, four at a time.
void InterleavePlanesPlain(BYTE* row, const BYTE* red, const BYTE* green, const BYTE* blue, size_t width) {
  size_t x = 0;
  for (; x + 4 <= width; x += 4, row += 12) {
    const DWORD r = ReadLe32(red + x), g = ReadLe32(green + x), b = ReadLe32(blue + x);
    StoreLe32(row, (b & 0xFF) | (g & 0xFF) << 8 | (r & 0xFF) << 16 | (b & 0xFF00) << 16);
    StoreLe32(row + 4, ((g >> 8) & 0xFF) | (r & 0xFF00) | (b & 0xFF0000) | (g & 0xFF0000) << 8);
    StoreLe32(row + 8, ((r >> 16) & 0xFF) | (b >> 24) << 8 | (g >> 24) << 16 | (r & 0xFF000000));
  }
  for (; x < width; ++x, row += 3) {
    row[0] = blue[x];
    row[1] = green[x];
    row[2] = red[x];
  }
}

#if defined(IMAGE_READERS_SSE2)
// Byte shuffle orders, worked out once: each entry names the source byte of
// its position, 0x80 none.
struct SShuffles {
  SShuffles() {
    // Four pixels of a 16-byte read trade red and blue; the last four bytes
    // stay (the next group's store writes them again).
    for (int q = 0; q < 16; ++q) m_Swap[q] = static_cast<BYTE>(q < 12 ? q / 3 * 3 + 2 - q % 3 : q);
    // Sixteen pixels of three planes make three 16-byte blocks; the byte
    // 16 * block + q is byte (16 * block + q) % 3 (blue, green, red) of
    // pixel (16 * block + q) / 3, taken from that channel's plane.
    for (int block = 0; block < 3; ++block)
      for (int channel = 0; channel < 3; ++channel)
        for (int q = 0; q < 16; ++q) {
          const int n = 16 * block + q;
          m_Planes[block][channel][q] = static_cast<BYTE>(n % 3 == channel ? n / 3 : 0x80);
        }
    // Eight bytes without those whose bits are set in the index, the rest to
    // the front; m_Kept counts them.
    for (int drop = 0; drop < 256; ++drop) {
      int kept = 0;
      for (int i = 0; i < 8; ++i)
        if (!(drop >> i & 1)) m_Keep[drop][kept++] = static_cast<BYTE>(i);
      m_Kept[drop] = static_cast<BYTE>(kept);
      for (int i = kept; i < 8; ++i) m_Keep[drop][i] = 0x80;
    }
  }
  BYTE m_Swap[16];
  BYTE m_Planes[3][3][16];  // [block][blue, green, red][position]
  BYTE m_Keep[256][8];
  BYTE m_Kept[256];
};
const SShuffles SHUFFLES;

inline __m128i Load16(const BYTE* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }
inline void Store16(BYTE* to, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value); }

__attribute__((target("ssse3"))) void SwapRedBlueSsse3(BYTE* to, const BYTE* from, size_t pixels) {
  const __m128i order = Load16(SHUFFLES.m_Swap);
  size_t i = 0;
  // Every read of 16 bytes from pixel i on lies within the pixels while six remain.
  for (; i + 18 <= pixels; i += 16, to += 48, from += 48) {
    const __m128i a = Load16(from), b = Load16(from + 12), c = Load16(from + 24), d = Load16(from + 36);
    Store16(to, _mm_shuffle_epi8(a, order));
    Store16(to + 12, _mm_shuffle_epi8(b, order));
    Store16(to + 24, _mm_shuffle_epi8(c, order));
    Store16(to + 36, _mm_shuffle_epi8(d, order));
  }
  for (; i + 6 <= pixels; i += 4, to += 12, from += 12) Store16(to, _mm_shuffle_epi8(Load16(from), order));
  SwapRedBluePlain(to, from, pixels - i);
}

__attribute__((target("ssse3"))) void InterleavePlanesSsse3(BYTE* row, const BYTE* red, const BYTE* green,
                                                          const BYTE* blue, size_t width) {
  __m128i order[3][3];
  for (int block = 0; block < 3; ++block)
    for (int channel = 0; channel < 3; ++channel) order[block][channel] = Load16(SHUFFLES.m_Planes[block][channel]);
  size_t x = 0;
  for (; x + 16 <= width; x += 16, row += 48) {
    const __m128i b = Load16(blue + x), g = Load16(green + x), r = Load16(red + x);
    for (int block = 0; block < 3; ++block)
      Store16(row + 16 * block, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, order[block][0]),
                                                          _mm_shuffle_epi8(g, order[block][1])),
                                             _mm_shuffle_epi8(r, order[block][2])));
  }
  InterleavePlanesPlain(row, red + x, green + x, blue + x, width - x);
}
#endif

void SwapRedBlue(BYTE* to, const BYTE* from, size_t pixels) {
#if defined(IMAGE_READERS_SSE2)
  if (g_Vectors && HasSsse3()) return SwapRedBlueSsse3(to, from, pixels);
#endif
  SwapRedBluePlain(to, from, pixels);
}

void InterleavePlanes(BYTE* row, const BYTE* red, const BYTE* green, const BYTE* blue, size_t width) {
#if defined(IMAGE_READERS_SSE2)
  if (g_Vectors && HasSsse3()) return InterleavePlanesSsse3(row, red, green, blue, width);
#endif
  InterleavePlanesPlain(row, red, green, blue, width);
}

// ---------------------------------------------------------------------------
// PCX

#if defined(IMAGE_READERS_SSE2)
const size_t PCX_BLOCK = 64;
// A block is scanned whole, and its literals copied 32 bytes at a time: the
// last copy reads up to 31 bytes beyond it.
const size_t PCX_BLOCK_READ = PCX_BLOCK + 32;

// Bit i set where byte i of the 64 equals value.
inline unsigned long long EqualBits(const BYTE* from, BYTE value) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
  unsigned long long bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<unsigned long long>(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(from + 16 * i), wanted))))
            << (16 * i);
  return bits;
}

// Bit i set where byte i of the 64 is a run's code. A byte of 0xC0 or above
// is a code unless it is the value of the code before it; the first byte is
// never a value (a block starts where an item of the line does), so in each
// unbroken stretch of such bytes the codes are its first byte and every
// second one after it. Adding a stretch's first bit to the high bits clears
// the whole stretch, which sorts stretches starting at even bits from those
// starting at odd ones.
inline unsigned long long PcxCodeBits(const BYTE* from) {
  const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
  unsigned long long high = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = Load16(from + 16 * i);
    high |= static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, top), v))))
            << (16 * i);
  }
  const unsigned long long EVEN = 0x5555555555555555ull;
  const unsigned long long starts = high & ~(high << 1);
  const unsigned long long fromEven = high & ~(high + (starts & EVEN));
  return (fromEven & EVEN) | (high & ~fromEven & ~EVEN);
}

// 32 bytes, and as many more as n needs.
inline void Copy32s(BYTE* to, const BYTE* from, size_t n) {
  Store16(to, Load16(from));
  Store16(to + 16, Load16(from + 16));
  for (size_t i = 32; i < n; i += 16) Store16(to + i, Load16(from + i));
}
inline void Fill32s(BYTE* to, __m128i value, size_t n) {
  Store16(to, value);
  Store16(to + 16, value);
  for (size_t i = 32; i < n; i += 16) Store16(to + i, value);
}

// The vector part of a line: 64 bytes of data scanned at once for codes, the
// literals before each code copied whole and its run stored 32 bytes at a
// time (at most PCX_LINE_SLACK bytes beyond the line, written again by what
// follows). Sixteen bytes whose codes all make runs of one byte (the escaped
// bytes of noise) are taken at once: without their codes they are the line.
// It stops where a literal stretch or a run would cross the line's
// end, or the data has no whole block left; the plain loop finishes there.
__attribute__((target("ssse3"))) void DecodePcxBlocks(const BYTE* data, size_t size, size_t* at, BYTE* line,
                                                     size_t count, size_t* made) {
  size_t p = *at, o = *made;
  while (o < count && size - p >= PCX_BLOCK_READ) {
    const BYTE* block = data + p;
    unsigned long long codes = PcxCodeBits(block);
    const unsigned long long longer = codes & ~EqualBits(block, 0xC1);  // codes of other runs than one byte
    if (!longer && count - o >= PCX_BLOCK) {
      // A block of noise whole, eight bytes at a time; a code in its last
      // byte stays for the next block.
      for (size_t i = 0; i < PCX_BLOCK; i += 8) {
        const unsigned drop = static_cast<unsigned>(codes >> i) & 0xFF;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + o),
                         _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + i)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(SHUFFLES.m_Keep[drop]))));
        o += SHUFFLES.m_Kept[drop];
      }
      p += PCX_BLOCK - (codes >> 63);
      continue;
    }
    size_t from = 0;  // the first byte of the block not yet taken
    for (;;) {
      // Runs after runs, as flat art has them.
      while (from < PCX_BLOCK - 1 && (codes >> from & 1)) {
        const size_t run = block[from] & 0x3F;
        if (run > count - o) break;
        Fill32s(line + o, _mm_set1_epi8(static_cast<char>(block[from + 1])), run);
        o += run;
        from += 2;
        codes &= codes - 1;
      }
      while (from + 16 <= PCX_BLOCK && count - o >= 16 && ((longer >> from) & 0xFFFF) == 0) {
        const unsigned drop = static_cast<unsigned>(codes >> from) & 0xFFFF;
        const __m128i bytes = Load16(block + from);
        const unsigned low = drop & 0xFF, high = drop >> 8;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + o),
                         _mm_shuffle_epi8(bytes, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(SHUFFLES.m_Keep[low]))));
        o += SHUFFLES.m_Kept[low];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + o),
                         _mm_shuffle_epi8(_mm_srli_si128(bytes, 8),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(SHUFFLES.m_Keep[high]))));
        o += SHUFFLES.m_Kept[high];
        // A code in the last byte has its value beyond: it stays for the next step.
        from += 16 - (drop >> 15);
        codes &= from < PCX_BLOCK ? ~0ull << from : 0;
      }
      // Noise goes on past the block: a new one starts here rather than
      // taking the last few bytes one by one.
      if (from + 16 > PCX_BLOCK && from < PCX_BLOCK && count - o >= 16 && (longer >> from) == 0) {
        p += from;
        break;
      }
      const size_t code = codes ? static_cast<size_t>(__builtin_ctzll(codes)) : PCX_BLOCK;
      const size_t literals = code - from;
      if (literals > count - o) {
        *at = p + from;
        *made = o;
        return;
      }
      if (literals) {  // runs of flat art follow each other without
        Copy32s(line + o, block + from, literals);
        o += literals;
      }
      // A code in the block's last byte has its value in the next block.
      if (code >= PCX_BLOCK - 1 || o == count) {
        p += code;
        break;
      }
      const size_t run = block[code] & 0x3F;
      if (run > count - o) {
        *at = p + code;
        *made = o;
        return;
      }
      const __m128i value = _mm_set1_epi8(static_cast<char>(block[code + 1]));
      Fill32s(line + o, value, run);
      o += run;
      from = code + 2;
      codes &= codes - 1;
    }
  }
  *at = p;
  *made = o;
}
#endif

// One channel's line of run-length data: count bytes from *at on. A run
// stops at the line's end; the rest of it is dropped. Stretches of literal
// bytes are taken eight at a time, and runs with stores of a fixed size,
// wherever the line has room for the whole store.
bool DecodePcxLine(const BYTE* data, size_t size, size_t* at, BYTE* line, size_t count) {
  const unsigned long long TOP_BITS = 0x8080808080808080ull;
  size_t p = *at, o = 0;
#if defined(IMAGE_READERS_SSE2)
  if (g_Vectors && HasSsse3()) DecodePcxBlocks(data, size, &p, line, count, &o);
#endif
  while (o < count) {
    while (p + 8 <= size && o + 8 <= count) {
      const unsigned long long word = ReadLe32(data + p) | static_cast<unsigned long long>(ReadLe32(data + p + 4)) << 32;
      // A byte of 0xC0 or above has both top bits: the first such byte ends the stretch.
      const unsigned long long runs = word & (word << 1) & TOP_BITS;
      std::memcpy(line + o, data + p, 8);
      const size_t literals = runs ? static_cast<size_t>(__builtin_ctzll(runs) >> 3) : 8;
      p += literals;
      o += literals;
      if (literals < 8) break;
    }
    if (o >= count) break;
    if (p >= size) return false;
    const BYTE b = data[p++];
    if (b < 0xC0) {
      line[o++] = b;
      continue;
    }
    if (p >= size) return false;
    size_t run = b & 0x3F;
    if (run > count - o) run = count - o;
    const BYTE value = data[p++];
    // Fixed-size stores where the line has room; what they write past the
    // run is written again by what follows.
    if (o + 64 <= count) {
      if (run <= 8) std::memset(line + o, value, 8);
      else if (run <= 32) std::memset(line + o, value, 32);
      else std::memset(line + o, value, 64);
    } else {
      std::memset(line + o, value, run);
    }
    o += run;
  }
  *at = p;
  return true;
}

}  // namespace

int PcxReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info) {
  CReaderInput in(name, file, "PcxReader");
  if (!in.IsOpen()) return 0;
  const BYTE* d = in.m_Data;
  const size_t size = in.m_Size;
  if (size < PCX_HEADER_SIZE) return Damaged("PcxReader", name);
  const int version = d[1];
  const int xmin = ReadLe16(d + 4), ymin = ReadLe16(d + 6), xmax = ReadLe16(d + 8), ymax = ReadLe16(d + 10);
  const int channels = d[65];
  const int lineBytes = ReadLe16(d + 66);
  if (xmax < xmin || ymax < ymin || (channels != 1 && channels != 3)) return Damaged("PcxReader", name);
  const int width = xmax - xmin + 1, height = ymax - ymin + 1;
  if (lineBytes < width) return Damaged("PcxReader", name);
  if (info) return SizeOnly(bitmap, info, width, height, channels == 1 ? D3DFMT_P8 : D3DFMT_R8G8B8);

  const BYTE* data = d + PCX_HEADER_SIZE;
  const size_t dataSize = size - PCX_HEADER_SIZE;
  const unsigned long long rowBytes = static_cast<unsigned long long>(channels) * lineBytes;
  // No byte makes more than one run's worth: a header promising more is found out before anything is made.
  if (rowBytes * height > static_cast<unsigned long long>(dataSize) * PCX_MAX_RUN) return Damaged("PcxReader", name);
  CDecoded out;
  const size_t pixelRow = static_cast<size_t>(width) * channels;
  if (!out.AllocatePixels(pixelRow * height)) return 0;
  const bool direct = channels == 1 && lineBytes == width;
  std::vector<BYTE> lines(direct ? 0 : static_cast<size_t>(rowBytes) + PCX_LINE_SLACK);
  size_t at = 0;
  for (int y = 0; y < height; ++y) {
    BYTE* row = out.m_Pixels + pixelRow * y;
    for (int k = 0; k < channels; ++k) {
      BYTE* line = direct ? row : lines.data() + static_cast<size_t>(k) * lineBytes;
      if (!DecodePcxLine(data, dataSize, &at, line, static_cast<size_t>(lineBytes))) return Damaged("PcxReader", name);
    }
    if (channels == 1 && !direct) {
      std::memcpy(row, lines.data(), static_cast<size_t>(width));
    } else if (channels == 3) {
      const BYTE* red = lines.data();
      InterleavePlanes(row, red, red + lineBytes, red + 2 * lineBytes, static_cast<size_t>(width));
    }
  }

  if (channels == 1) {
    // The 256-colour palette counts only where it lies after the image data;
    // a marker there with fewer bytes than a palette behind it is a cut file.
    const size_t end = PCX_HEADER_SIZE + at;
    if (version == 5 && size >= end + PCX_PALETTE_TAIL && d[size - PCX_PALETTE_TAIL] == PCX_PALETTE_MARKER) {
      out.AllocatePalette(CKelBitmapX8::PALETTE_SIZE);
      out.ReadPalette(d + size - PCX_PALETTE_TAIL + 1, 3, false);
    } else if (version == 5 && end < size && d[end] == PCX_PALETTE_MARKER && size - end < PCX_PALETTE_TAIL) {
      return Damaged("PcxReader", name);
    } else if (version == 2) {
      out.AllocatePalette(PCX_HEADER_COLOURS);
      out.ReadPalette(d + 16, 3, false);
    }
  }
  return out.HandTo(bitmap, width, height, channels);
}

// ---------------------------------------------------------------------------
// GIF

namespace {

// The LZW decoding of GIF89a over the image's code bytes gathered from their
// sub-blocks. A table entry is a string already written: where it starts
// (in the pixels, or in the table of single bytes for the roots) and its
// length, so every code is one copy. All of it lives in this call's frame:
// nothing carries from one image to the next.
class CLzwDecoder {
 public:
  // False when a code names no entry or the codes end before the end code.
  bool Decode(const BYTE* codes, size_t codeBytes, int rootBits, BYTE* out, size_t total);

 private:
  const BYTE* m_From[GIF_MAX_CODES];
  WORD m_Length[GIF_MAX_CODES];
};

// Each byte value at its own index, followed by enough for a 16-byte read.
struct SRootBytes {
  SRootBytes() {
    for (int i = 0; i < 256; ++i) m_Bytes[i] = static_cast<BYTE>(i);
  }
  BYTE m_Bytes[256 + PIXEL_SLACK] = {};
};
const SRootBytes ROOT_BYTES;

// Strings are copied eight bytes at a time, the first sixteen whatever the
// length: the source always ends at or before the destination, so what is
// read beyond its end is never needed, and what is written beyond the string
// is written again later (the pixel memory has PIXEL_SLACK bytes more).
inline void CopyString(BYTE* to, const BYTE* from, size_t length) {
  std::memcpy(to, from, 8);
  std::memcpy(to + 8, from + 8, 8);
  for (size_t i = 16; i < length; i += 8) std::memcpy(to + i, from + i, 8);
}

bool CLzwDecoder::Decode(const BYTE* codes, size_t codeBytes, int rootBits, BYTE* out, size_t total) {
  const int clear = 1 << rootBits, end = clear + 1;
  for (int c = 0; c < clear; ++c) {
    m_From[c] = ROOT_BYTES.m_Bytes + (c & 0xff);
    m_Length[c] = 1;
  }
  int width = rootBits + 1, next = clear + 2;
  bool havePrevious = false;
  const BYTE* previous = out;
  size_t previousLength = 0;
  const unsigned long long bitEnd = static_cast<unsigned long long>(codeBytes) * 8;
  unsigned long long bit = 0;
  size_t o = 0;
  for (;;) {
    if (bit + width > bitEnd) return false;
    // A code of at most 12 bits from any bit of a byte lies within four bytes.
    int code = static_cast<int>((ReadLe32(codes + (bit >> 3)) >> (bit & 7)) & ((1u << width) - 1));
    bit += width;
    BYTE* const at = out + o;
    size_t length;
    if (code < clear && havePrevious) {
      // A root, most codes of noisy art: one byte, no string to fetch.
      length = 1;
      if (o < total) out[o++] = static_cast<BYTE>(code);
    } else {
      if (code == clear) {
        width = rootBits + 1;
        next = clear + 2;
        havePrevious = false;
        continue;
      }
      if (code == end) {
        // An image that ends early has the first colour for the rest.
        if (o < total) std::memset(out + o, 0, total - o);
        return true;
      }
      if (!havePrevious) {
        if (code > end) code = 0;
        if (o < total) out[o++] = static_cast<BYTE>(code);
        previous = at;
        previousLength = 1;
        havePrevious = true;
        continue;
      }
      if (code > next) return false;
      if (code < next) {
        length = m_Length[code];
        const BYTE* from = m_From[code];
        if (o + length <= total) {
          CopyString(at, from, length);
          o += length;
        } else {
          while (o < total) out[o++] = *from++;
        }
      } else {
        // The string not yet in the table: the previous one and its own first byte.
        length = previousLength + 1;
        if (o + length <= total) {
          CopyString(at, previous, previousLength);
          at[previousLength] = previous[0];
          o += length;
        } else {
          for (size_t i = 0; o < total; ++i) out[o++] = i < previousLength ? previous[i] : previous[0];
        }
      }
    }
    // Every pixel made, the codes are only followed to their end code.
    if (next < GIF_MAX_CODES) {
      m_From[next] = previous;
      m_Length[next] = static_cast<WORD>(previousLength + 1);
      ++next;
      if (next == (1 << width) && width < GIF_MAX_CODE_WIDTH) ++width;
    }
    previous = at;
    previousLength = length;
  }
}

}  // namespace

int GifReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info) {
  if (info) return SizeOnly(bitmap, info, 0, 0, D3DFMT_P8);
  CReaderInput in(name, file, "GifReader");
  if (!in.IsOpen()) return 0;
  const BYTE* d = in.m_Data;
  const size_t size = in.m_Size;
  if (size < 3 || std::memcmp(d, "GIF", 3) != 0) {
    std::printf("Error - GifReader: %s isn't a GIF file\n", Shown(name));
    return 0;
  }
  if (size < GIF_HEADER_SIZE) return Damaged("GifReader", name);
  const BYTE screenFlags = d[10];
  if (!(screenFlags & 0x80)) {
    std::printf("Error - GifReader: %s hasn't a global palette\n", Shown(name));
    return 0;
  }
  CDecoded out;
  const int colours = 2 << (screenFlags & 7);
  size_t p = GIF_HEADER_SIZE;
  if (size - p < static_cast<size_t>(colours) * 3) return Damaged("GifReader", name);
  out.AllocatePalette(colours);
  out.ReadPalette(d + p, 3, false);
  p += static_cast<size_t>(colours) * 3;

  if (p >= size) return Damaged("GifReader", name);
  if (d[p] != ',') return 0;  // extensions and anything else are not read
  ++p;
  if (size - p < GIF_DESCRIPTOR_SIZE + 1) return Damaged("GifReader", name);
  const int width = ReadLe16(d + p + 4), height = ReadLe16(d + p + 6);
  p += GIF_DESCRIPTOR_SIZE;  // the descriptor's flags are not read: no local palette, no interlacing
  const int rootBits = d[p++];
  if (rootBits < GIF_MIN_ROOT_BITS || rootBits > GIF_MAX_ROOT_BITS) {
    std::printf("Error: GifReader => LZW code error\n");
    return 0;
  }
  if (width == 0 || height == 0) return Damaged("GifReader", name);

  std::vector<BYTE> codes;
  for (;;) {
    if (p >= size) return Damaged("GifReader", name);
    const size_t length = d[p++];
    if (length == 0) break;
    if (size - p < length) return Damaged("GifReader", name);
    codes.insert(codes.end(), d + p, d + p + length);
    p += length;
  }
  // The trailer, or the next block of a file of several images.
  if (p >= size) return Damaged("GifReader", name);
  const size_t pixels = static_cast<size_t>(width) * height;
  // No code makes more than a table entry's longest string.
  if (pixels / GIF_MAX_CODES > codes.size() * 8 / (rootBits + 1)) return Damaged("GifReader", name);
  codes.resize(codes.size() + 8, 0);  // the bit reader takes four bytes at a time
  if (!out.AllocatePixels(pixels)) return 0;
  std::unique_ptr<CLzwDecoder> decoder(new CLzwDecoder);
  if (!decoder->Decode(codes.data(), codes.size() - 8, rootBits, out.m_Pixels, pixels)) return Damaged("GifReader", name);
  return out.HandTo(bitmap, width, height, 1);
}

// ---------------------------------------------------------------------------
// RAW ("mhwanh")

int RawReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info) {
  CReaderInput in(name, file, "RawReader");
  if (!in.IsOpen()) return 0;
  const BYTE* d = in.m_Data;
  const size_t size = in.m_Size;
  if (size < 6 || std::memcmp(d, "mhwanh", 6) != 0) {
    std::printf("Error - RawReader: %s isn't a RAW file\n", Shown(name));
    return 0;
  }
  if (size < RAW_HEADER_SIZE) return Damaged("RawReader", name);
  const int width = ReadBe16(d + 8), height = ReadBe16(d + 10), colours = ReadBe16(d + 12);
  const bool trueColour = colours > RAW_MAX_PALETTE || colours < 2;
  if (width == 0 || height == 0) return Damaged("RawReader", name);
  if (info) return SizeOnly(bitmap, info, width, height, trueColour ? D3DFMT_R8G8B8 : D3DFMT_P8);

  const int bytesPerPixel = trueColour ? 3 : 1;
  const size_t paletteBytes = trueColour ? 0 : static_cast<size_t>(colours) * 3;
  const size_t pixelBytes = static_cast<size_t>(width) * height * bytesPerPixel;
  if (size - RAW_HEADER_SIZE < paletteBytes + pixelBytes) return Damaged("RawReader", name);
  CDecoded out;
  if (!out.AllocatePixels(pixelBytes)) return 0;
  const BYTE* p = d + RAW_HEADER_SIZE;
  if (trueColour) {
    SwapRedBlue(out.m_Pixels, p, pixelBytes / 3);
  } else {
    out.AllocatePalette(colours);
    out.ReadPalette(p, 3, false);
    std::memcpy(out.m_Pixels, p + paletteBytes, pixelBytes);
  }
  return out.HandTo(bitmap, width, height, bytesPerPixel);
}

// ---------------------------------------------------------------------------
// BMP

int BmpReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info) {
  CReaderInput in(name, file, "BmpReader");
  if (!in.IsOpen()) return 0;
  const BYTE* d = in.m_Data;
  const size_t size = in.m_Size;
  if (size < BMP_FILE_HEADER_SIZE + 4) return Damaged("BmpReader", name);
  const size_t offset = ReadLe32(d + 10);
  const size_t headerSize = ReadLe32(d + 14);
  long long width, height;
  int bits, colours, entrySize;
  if (headerSize == BMP_CORE_HEADER_SIZE) {
    if (size < BMP_FILE_HEADER_SIZE + BMP_CORE_HEADER_SIZE) return Damaged("BmpReader", name);
    width = ReadLe16(d + 18);
    height = ReadLe16(d + 20);
    bits = ReadLe16(d + 24);
    if (bits != 8 && bits != 24) {
      std::printf("Error - BmpReader: unsupported color format (%d bits)\n", bits);
      return 0;
    }
    colours = bits == 8 ? CKelBitmapX8::PALETTE_SIZE : 0;
    entrySize = 3;
  } else {
    if (headerSize < BMP_INFO_HEADER_SIZE || size < BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE)
      return Damaged("BmpReader", name);
    // Both sizes whole: a negative height is a top-down image.
    width = static_cast<int32_t>(ReadLe32(d + 18));
    height = static_cast<int32_t>(ReadLe32(d + 22));
    bits = ReadLe16(d + 28);
    const DWORD compression = ReadLe32(d + 30);
    const DWORD used = ReadLe32(d + 46);
    if (bits != 4 && bits != 8 && bits != 24) {
      std::printf("Error - BmpReader: unsupported color format (%d bits)\n", bits);
      return 0;
    }
    if (compression != 0) {
      std::printf("Error - BmpReader: unsupported compression (%u)\n", static_cast<unsigned>(compression));
      return 0;
    }
    const DWORD standard = bits == 4 ? 16 : bits == 8 ? CKelBitmapX8::PALETTE_SIZE : 0;
    colours = bits == 24 ? 0 : static_cast<int>(used && used < standard ? used : standard);
    entrySize = 4;
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height == 0) return Damaged("BmpReader", name);
  const size_t paletteAt = BMP_FILE_HEADER_SIZE + headerSize;
  if (paletteAt > size || size - paletteAt < static_cast<size_t>(colours) * entrySize) return Damaged("BmpReader", name);
  const unsigned long long rowBytes =
      bits == 4 ? (width + 1) / 2 : static_cast<unsigned long long>(width) * (bits / 8);
  const unsigned long long stride = (rowBytes + 3) & ~3ull;
  if (offset > size || (size - offset) / stride < static_cast<unsigned long long>(height))
    return Damaged("BmpReader", name);
  if (info) return SizeOnly(bitmap, info, static_cast<int>(width), static_cast<int>(height),
                            colours ? D3DFMT_P8 : D3DFMT_R8G8B8);

  const int bytesPerPixel = bits == 24 ? 3 : 1;
  const size_t pixelRow = static_cast<size_t>(width) * bytesPerPixel;
  CDecoded out;
  if (!out.AllocatePixels(pixelRow * static_cast<size_t>(height))) return 0;
  if (colours) {
    out.AllocatePalette(colours);
    out.ReadPalette(d + paletteAt, entrySize, true);
  }
  for (long long r = 0; r < height; ++r) {
    const BYTE* from = d + offset + stride * r;
    BYTE* row = out.m_Pixels + pixelRow * static_cast<size_t>(topDown ? r : height - 1 - r);
    if (bits == 4) {
      for (long long x = 0; x < width; ++x) row[x] = (x & 1) ? from[x / 2] & 0x0F : from[x / 2] >> 4;
    } else {
      std::memcpy(row, from, pixelRow);
    }
  }
  return out.HandTo(bitmap, static_cast<int>(width), static_cast<int>(height), bytesPerPixel);
}

void SetImageReadersVectors(bool on) { g_Vectors = on; }
