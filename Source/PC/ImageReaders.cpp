// The own image readers. Each parses the whole rest of its file from memory:
// the loader's in-memory copy where it is handed one, else a copy read at
// once. Sizes are taken in 64 bits and held against the bytes there before
// any pixel memory is made; a file that ends early or promises more than it
// holds is damaged and leaves the bitmap as it found it.
//
// 24-bit pixels leave every reader blue first, the memory order of R8G8B8:
// BMP stores them so, PCX and RAW are turned round here.
#include "ImageReaders.h"

#include <byteorder.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ImageX8.h"
#include "KelFile.h"
#include "KelPak.h"
#include "KelPrint.h"

namespace {

// Pixel memory gets this much more than the image, so the GIF decoder may
// copy its strings eight bytes at a time up to the last pixel.
const size_t PIXEL_SLACK = 8;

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
  CReaderInput(const char* name, CKelFile* file) : m_File(file) {
    if (!m_File) {
      m_File = OpenFile(name);
      m_Opened = m_File != nullptr;
    }
    if (!m_File) return;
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

// Red-first pixel triples turned blue first.
void SwapRedBlue(BYTE* to, const BYTE* from, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, to += 3, from += 3) {
    const BYTE red = from[0];
    to[1] = from[1];
    to[0] = from[2];
    to[2] = red;
  }
}

// ---------------------------------------------------------------------------
// PCX

// One channel's line of run-length data: count bytes from *at on. A run
// stops at the line's end; the rest of it is dropped.
bool DecodePcxLine(const BYTE* data, size_t size, size_t* at, BYTE* line, size_t count) {
  size_t p = *at, o = 0;
  while (o < count) {
    if (p >= size) return false;
    const BYTE b = data[p++];
    if (b < 0xC0) {
      line[o++] = b;
      // Literal bytes come in stretches: take them without going round the run test.
      while (o < count && p < size && data[p] < 0xC0) line[o++] = data[p++];
      continue;
    }
    if (p >= size) return false;
    size_t run = b & 0x3F;
    if (run > count - o) run = count - o;
    std::memset(line + o, data[p++], run);
    o += run;
  }
  *at = p;
  return true;
}

}  // namespace

int PcxReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info) {
  CReaderInput in(name, file);
  if (!in.IsOpen()) {
    std::printf("Error - PcxReader: can't open %s\n", Shown(name));
    return 0;
  }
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
  std::vector<BYTE> lines(direct ? 0 : static_cast<size_t>(rowBytes));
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
      const BYTE* green = red + lineBytes;
      const BYTE* blue = green + lineBytes;
      for (int x = 0; x < width; ++x) {
        row[x * 3 + 0] = blue[x];
        row[x * 3 + 1] = green[x];
        row[x * 3 + 2] = red[x];
      }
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
// sub-blocks. A table entry is a string already written to the pixels: its
// start there and its length, so a code is one copy. All of it lives in this
// call's frame: nothing carries from one image to the next.
class CLzwDecoder {
 public:
  // False when a code names no entry or the codes end before the end code.
  bool Decode(const BYTE* codes, size_t codeBytes, int rootBits, BYTE* out, size_t total);

 private:
  DWORD m_Start[GIF_MAX_CODES];
  WORD m_Length[GIF_MAX_CODES];
};

bool CLzwDecoder::Decode(const BYTE* codes, size_t codeBytes, int rootBits, BYTE* out, size_t total) {
  const int clear = 1 << rootBits, end = clear + 1;
  int width = rootBits + 1, next = clear + 2;
  bool havePrevious = false;
  size_t previousStart = 0, previousLength = 0;
  const unsigned long long bitEnd = static_cast<unsigned long long>(codeBytes) * 8;
  unsigned long long bit = 0;
  size_t o = 0;
  for (;;) {
    if (bit + width > bitEnd) return false;
    unsigned long long word = 0;
    for (int i = 0; i < 8; ++i) word |= static_cast<unsigned long long>(codes[(bit >> 3) + i]) << (8 * i);
    int code = static_cast<int>((word >> (bit & 7)) & ((1u << width) - 1));
    bit += width;
    if (code == clear) {
      width = rootBits + 1;
      next = clear + 2;
      havePrevious = false;
      continue;
    }
    if (code == end) return true;
    if (!havePrevious) {
      if (code > end) code = 0;
      if (o < total) out[o] = static_cast<BYTE>(code);
      previousStart = o;
      previousLength = 1;
      if (o < total) ++o;
      havePrevious = true;
      continue;
    }
    if (code > next) return false;
    // The string to write, and its length.
    size_t length;
    const size_t start = o;
    if (o >= total) {
      // Every pixel is made: the codes are only followed to their end code.
      length = code < clear ? 1 : code < next ? m_Length[code] : previousLength + 1;
    } else if (code < clear) {
      length = 1;
      out[o++] = static_cast<BYTE>(code);
    } else if (code < next) {
      length = m_Length[code];
      const BYTE* from = out + m_Start[code];
      if (o + length <= total) {
        // The entry ends at or before o: eight bytes at a time never read what this copy writes.
        for (size_t i = 0; i < length; i += 8) std::memcpy(out + o + i, from + i, 8);
        o += length;
      } else {
        while (o < total) out[o++] = *from++;
      }
    } else {
      // The string not yet in the table: the previous one and its own first byte.
      length = previousLength + 1;
      const BYTE* from = out + previousStart;
      for (size_t i = 0; i < length && o < total; ++i) out[o++] = from[i];
    }
    if (next < GIF_MAX_CODES) {
      m_Start[next] = static_cast<DWORD>(previousStart);
      m_Length[next] = static_cast<WORD>(previousLength + 1);
      ++next;
      if (next == (1 << width) && width < GIF_MAX_CODE_WIDTH) ++width;
    }
    previousStart = start;
    previousLength = length;
  }
}

}  // namespace

int GifReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info) {
  if (info) return SizeOnly(bitmap, info, 0, 0, D3DFMT_P8);
  CReaderInput in(name, file);
  if (!in.IsOpen()) {
    KelPrint("GIFREADER Error: can't open %s\n", Shown(name));
    return 0;
  }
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
  codes.resize(codes.size() + 8, 0);  // the bit reader takes eight bytes at a time
  if (!out.AllocatePixels(pixels)) return 0;
  std::unique_ptr<CLzwDecoder> decoder(new CLzwDecoder);
  if (!decoder->Decode(codes.data(), codes.size() - 8, rootBits, out.m_Pixels, pixels)) return Damaged("GifReader", name);
  return out.HandTo(bitmap, width, height, 1);
}

// ---------------------------------------------------------------------------
// RAW ("mhwanh")

int RawReader(CKelBitmapX8* bitmap, const char* name, CKelFile* file, D3DXIMAGE_INFO* info) {
  CReaderInput in(name, file);
  if (!in.IsOpen()) {
    std::printf("Error - RawReader: can't open %s\n", Shown(name));
    return 0;
  }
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
  CReaderInput in(name, file);
  if (!in.IsOpen()) {
    std::printf("Error - BmpReader: can't open %s\n", Shown(name));
    return 0;
  }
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
