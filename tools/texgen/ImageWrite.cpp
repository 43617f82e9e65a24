/*
 * Turns a finished canvas into the bytes of an image file and puts such bytes on disk. The three
 * encoders only read the canvas and return a fresh byte vector, so they can run in any order and
 * share no state. The BMP and TGA encoders append each header field and pixel by hand, low byte
 * first, while the JPEG encoder feeds libjpeg one row at a time. The writer knows nothing of
 * formats: it takes whatever bytes it is given and reports success only when they were all stored.
 */
#include "ImageWrite.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

constexpr int TGA_HEADER = 18;
constexpr std::uint8_t TGA_TRUE_COLOUR = 2;
// Descriptor: 8 alpha bits, and bit 5 for rows stored top first.
constexpr std::uint8_t TGA_ALPHA_TOP_FIRST = 0x28;

// Appends the low 16 bits, low byte first: 300 (0x012C) becomes 2C 01. Higher bits are dropped
// without notice, so a side above 65535 would come out wrong in a header.
void PutLe16(std::vector<std::uint8_t>* out, int value) {
  out->push_back(static_cast<std::uint8_t>(value & 0xFF));
  out->push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutLe32(std::vector<std::uint8_t>* out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

// The 14-byte file header and the 40-byte info header; the palette, if there is one, follows them
// directly.
constexpr int BMP_HEADERS = 14 + 40;
constexpr int BMP_PALETTE_ENTRIES = 256;

}  // namespace

std::vector<std::uint8_t> EncodeBmp(const CCanvas& canvas) {
  // The palette in order of first use, top row first.
  std::vector<std::uint32_t> palette;
  for (std::uint32_t argb : canvas.Pixels()) {
    // Alpha is masked off first, so pixels that differ only in alpha share one palette entry.
    const std::uint32_t rgb = argb & 0xFFFFFF;
    bool known = false;
    for (std::uint32_t c : palette) known = known || c == rgb;
    if (!known) palette.push_back(rgb);
    // The 257th colour settles the choice of 24 bits, so the scan stops there. The palette is then
    // incomplete and must not be used for lookups.
    if (palette.size() > BMP_PALETTE_ENTRIES) break;
  }
  const bool indexed = palette.size() <= BMP_PALETTE_ENTRIES;
  const int bits = indexed ? 8 : 24;
  // BMP rows are padded to a multiple of four bytes. A width of 5 at 24 bits gives 15 bytes, and
  // (15 + 3) & ~3 makes 16.
  const int rowBytes = (canvas.Width() * bits / 8 + 3) & ~3;
  const int paletteBytes = indexed ? BMP_PALETTE_ENTRIES * 4 : 0;
  const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes) * canvas.Height();
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutLe32(&out, BMP_HEADERS + paletteBytes + imageBytes);
  PutLe32(&out, 0);
  // Where the pixels start: 54 + 1024 = 1078 with a palette, 54 without. All 256 entries are
  // written even for a few colours, which keeps this offset fixed.
  PutLe32(&out, BMP_HEADERS + paletteBytes);
  PutLe32(&out, 40);
  PutLe32(&out, static_cast<std::uint32_t>(canvas.Width()));
  PutLe32(&out, static_cast<std::uint32_t>(canvas.Height()));  // rows bottom first
  PutLe16(&out, 1);
  PutLe16(&out, bits);
  PutLe32(&out, 0);  // no compression
  PutLe32(&out, imageBytes);
  PutLe32(&out, 2835);  // 72 dpi
  PutLe32(&out, 2835);
  PutLe32(&out, indexed ? BMP_PALETTE_ENTRIES : 0);
  PutLe32(&out, 0);
  if (indexed)
    for (int i = 0; i < BMP_PALETTE_ENTRIES; ++i) PutLe32(&out, i < static_cast<int>(palette.size()) ? palette[i] : 0);
  for (int y = canvas.Height() - 1; y >= 0; --y) {
    // Padding is counted from the row's own start, because the headers' 54 bytes leave the total
    // size off a four-byte boundary.
    const std::size_t start = out.size();
    for (int x = 0; x < canvas.Width(); ++x) {
      const std::uint32_t rgb = canvas.Pixel(x, y) & 0xFFFFFF;
      if (indexed) {
        // The search needs no end test: an indexed picture had its every pixel scanned above, so
        // the colour is there, at 255 or lower.
        int index = 0;
        while (palette[static_cast<std::size_t>(index)] != rgb) ++index;
        out.push_back(static_cast<std::uint8_t>(index));
      } else {
        out.push_back(static_cast<std::uint8_t>(rgb & 0xFF));
        out.push_back(static_cast<std::uint8_t>((rgb >> 8) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(rgb >> 16));
      }
    }
    while (out.size() - start < static_cast<std::size_t>(rowBytes)) out.push_back(0);
  }
  return out;
}

std::vector<std::uint8_t> EncodeTga32(const CCanvas& canvas) {
  std::vector<std::uint8_t> out;
  out.reserve(TGA_HEADER + canvas.Pixels().size() * 4);
  out.push_back(0);  // no image id
  out.push_back(0);  // no colour map
  out.push_back(TGA_TRUE_COLOUR);
  for (int i = 0; i < 5; ++i) out.push_back(0);  // no colour map: first entry, length, entry size
  PutLe16(&out, 0);                              // x origin
  PutLe16(&out, 0);                              // y origin
  PutLe16(&out, canvas.Width());
  PutLe16(&out, canvas.Height());
  out.push_back(32);
  out.push_back(TGA_ALPHA_TOP_FIRST);
  // Pixels go out in canvas order, which the top-first descriptor bit relies on. Each is stored
  // blue, green, red, alpha.
  for (std::uint32_t argb : canvas.Pixels()) {
    out.push_back(static_cast<std::uint8_t>(argb & 0xFF));
    out.push_back(static_cast<std::uint8_t>((argb >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((argb >> 16) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(argb >> 24));
  }
  return out;
}

std::vector<std::uint8_t> EncodeJpeg(const CCanvas& canvas, int quality) {
  // libjpeg ends the program on a fault of its own; the size and quality are
  // checked before, and a memory destination has nothing else to fail.
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // With a null buffer, libjpeg allocates the memory itself and enlarges it as the output grows.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(canvas.Width());
  cinfo.image_height = static_cast<JDIMENSION>(canvas.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set before; the quality, transform
  // and sampling settings come after, or this call would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;  // the integer transform: the same bytes on every machine
  // The default gives brightness (component 0) a factor of 2 each way against 1 for the colour
  // components. Lowering it to 1 makes all three equal.
  cinfo.comp_info[0].h_samp_factor = 1;
  cinfo.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(canvas.Width()) * 3);
  // libjpeg advances next_scanline itself with each row written, so the loop has no counter of its
  // own.
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < canvas.Width(); ++x) {
      const std::uint32_t argb = canvas.Pixel(x, y);
      row[x * 3] = static_cast<JSAMPLE>((argb >> 16) & 0xFF);
      row[x * 3 + 1] = static_cast<JSAMPLE>((argb >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<JSAMPLE>(argb & 0xFF);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The buffer and size are final only after jpeg_finish_compress. Destroying the compressor does
  // not release this memory, hence the separate free.
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here first. The
  // file is closed even after a short write, before it is removed.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  std::remove(path.c_str());
  return false;
}
