// Which decoder reads an image file, and the BMP and TGA decoders. Every
// header field is checked against the data before it is used; the pixel
// data must be whole. GIF, PCX and "mhwanh" RAW data are refused by name,
// because callers fall back to their own readers for them and TGA, having no
// signature, must never claim them.
#include "D3DXImageLocal.h"

#include <byteorder.h>

#include <cstring>

namespace {

// The length test comes first, so memcmp stays within short data. The text is measured by strlen,
// so a signature holding a zero byte would be cut short there.
bool StartsWith(const std::uint8_t* data, std::size_t size, const char* text) {
  const std::size_t n = std::strlen(text);
  return size >= n && std::memcmp(data, text, n) == 0;
}

// Takes 64-bit values so that a caller's size is judged before it is narrowed to the image's
// 32-bit fields.
bool ValidSize(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= D3DX_MAX_IMAGE_SIZE && height <= D3DX_MAX_IMAGE_SIZE;
}

// Zeroed unless the decoder writes every pixel itself.
void AllocatePixels(SD3DXImage* image, bool writesEvery = false) {
  // The size comes from m_PixelFormat, m_Width and m_Height, so a decoder must set all three
  // before it allocates: one byte a pixel for P8 indices, four for colours.
  const std::size_t bytes = image->m_PixelFormat == D3DFMT_P8 ? 1 : 4;
  const std::size_t size = static_cast<std::size_t>(image->m_Width) * image->m_Height * bytes;
  if (writesEvery) image->m_Pixels.resize(size);
  else image->m_Pixels.assign(size, 0);
}

// The index counts pixels, not bytes, and the image must hold 32-bit pixels. Bytes land as blue,
// green, red, alpha, the order the bulk row loops write directly.
void StoreArgb(SD3DXImage* image, std::size_t index, std::uint32_t argb) {
  WriteLe32(image->m_Pixels.data() + index * 4, argb);
}

// Palette entries not in the file are opaque black.
void ClearPalette(SD3DXImage* image) {
  // peFlags carries the alpha here, and D3DXPaletteHasAlpha takes any value but 255 as
  // transparency, so the filler entries must hold 255.
  for (PALETTEENTRY& e : image->m_Palette) e = {0, 0, 0, 255};
}

// ---- BMP ----

enum { BMP_FILE_HEADER = 14, BMP_RGB = 0, BMP_BITFIELDS = 3, BMP_ALPHABITFIELDS = 6 };

// One channel of a BITFIELDS pixel, scaled to 8 bits.
struct SMaskChannel {
  std::uint32_t m_Mask = 0;
  int m_Shift = 0;
  std::uint32_t m_Max = 0;

  explicit SMaskChannel(std::uint32_t mask) : m_Mask(mask) {
    // A zero mask has no set bit to stop the shift loop below. Leaving m_Max at 0 also marks the
    // channel as absent for Read.
    if (!mask) return;
    while (!((mask >> m_Shift) & 1)) ++m_Shift;
    m_Max = mask >> m_Shift;
  }
  std::uint32_t Read(std::uint32_t pixel, std::uint32_t none) const {
    // An absent channel yields the caller's default: DecodeBmp passes 255 for alpha and 0 for the
    // colours.
    if (!m_Max) return none;
    const std::uint64_t v = (pixel & m_Mask) >> m_Shift;
    // Rounds to nearest. With the green mask 0x07e0 the shift is 5 and m_Max 63, so a field of 32
    // gives (32 * 255 + 31) / 63 = 130, and 63 gives 255. The 64-bit v keeps the product from
    // overflowing when a mask is wide.
    return static_cast<std::uint32_t>((v * 255 + m_Max / 2) / m_Max);
  }
};

// Fills the image's description and palette first and its pixels last. A false return can come
// after some fields are set, so the image is meaningful only on true.
bool DecodeBmp(const std::uint8_t* data, std::size_t size, bool infoOnly, SD3DXImage* image) {
  // Eighteen bytes reach just past the header size field at offset 14, the last thing read before
  // the whole header is checked.
  if (size < BMP_FILE_HEADER + 4) return false;
  const std::uint32_t pixelOffset = ReadLe32(data + 10);
  const std::uint32_t headerSize = ReadLe32(data + 14);
  // The 12-byte header has 16-bit unsigned sizes and 3-byte palette entries, and no compression or
  // colour count, so those keep their defaults of BMP_RGB and 0.
  const bool core = headerSize == 12;
  if (!core && headerSize < 40) return false;
  if (BMP_FILE_HEADER + static_cast<std::uint64_t>(headerSize) > size) return false;
  const std::uint8_t* h = data + BMP_FILE_HEADER;
  std::int64_t width, height;
  int bits;
  std::uint32_t compression = BMP_RGB, colorsUsed = 0;
  if (core) {
    width = ReadLe16(h + 4);
    height = ReadLe16(h + 6);
    bits = ReadLe16(h + 10);
  } else {
    width = static_cast<std::int32_t>(ReadLe32(h + 4));
    height = static_cast<std::int32_t>(ReadLe32(h + 8));
    bits = ReadLe16(h + 14);
    compression = ReadLe32(h + 16);
    colorsUsed = ReadLe32(h + 32);
  }
  // A negative height marks rows stored from the top down. It is negated as a 64-bit value, so
  // even the lowest 32-bit height has a positive counterpart for ValidSize to refuse.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (!ValidSize(static_cast<std::uint64_t>(width < 0 ? 0 : width), static_cast<std::uint64_t>(height))) return false;
  // RLE and the embedded JPEG and PNG kinds are refused.
  if (compression != BMP_RGB && compression != BMP_BITFIELDS && compression != BMP_ALPHABITFIELDS) return false;
  const bool masked = compression != BMP_RGB;
  if (masked && bits != 16 && bits != 32) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (core && bits > 24) return false;

  // The masks follow a 40-byte header, or lie inside a larger one.
  std::uint32_t masks[4] = {0x7c00, 0x03e0, 0x001f, 0};
  // Without masks in the file, 16-bit pixels are read as 5-5-5 and 32-bit ones as 8-8-8. The alpha
  // mask stays 0, so the spare bits are ignored and the pixel is opaque.
  if (bits == 32) {
    masks[0] = 0x00ff0000;
    masks[1] = 0x0000ff00;
    masks[2] = 0x000000ff;
  }
  std::uint64_t tableAt = BMP_FILE_HEADER + static_cast<std::uint64_t>(headerSize);
  if (masked) {
    // A fourth, alpha mask is read only when the compression asks for it or the header is long
    // enough to contain it: 40 bytes plus four masks of 4.
    const int count = compression == BMP_ALPHABITFIELDS || headerSize >= 56 ? 4 : 3;
    const std::uint64_t at = headerSize == 40 ? tableAt : BMP_FILE_HEADER + 40;
    if (at + 4u * count > size) return false;
    for (int i = 0; i < count; ++i) masks[i] = ReadLe32(data + at + 4 * i);
    // Masks after a 40-byte header push the following data along; masks inside a larger header are
    // already counted in headerSize.
    if (headerSize == 40) tableAt += 4u * count;
    if (!masks[0] && !masks[1] && !masks[2]) return false;
  }

  image->m_Width = static_cast<std::uint32_t>(width);
  image->m_Height = static_cast<std::uint32_t>(height);
  image->m_FileFormat = D3DXIFF_BMP;
  const bool palettized = bits <= 8;
  const bool alpha = masked && masks[3] != 0;
  image->m_PixelFormat = palettized ? D3DFMT_P8 : D3DFMT_A8R8G8B8;
  // m_InfoFormat reports what the file held, while m_PixelFormat is what the decoder stores: a
  // 24-bit file is reported as R8G8B8 but unpacked to A8R8G8B8.
  image->m_InfoFormat = palettized ? D3DFMT_P8 : bits == 24 ? D3DFMT_R8G8B8 : alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;

  std::uint32_t entries = 0;
  if (palettized) {
    const std::uint32_t full = 1u << bits;
    // A count of 0 means a full table, 16 entries at 4 bits. A shorter table is accepted, and
    // indices past its end show the opaque black set by ClearPalette.
    entries = colorsUsed && colorsUsed < full ? colorsUsed : full;
    if (colorsUsed > full) return false;
    const std::uint32_t entrySize = core ? 3 : 4;
    if (tableAt + static_cast<std::uint64_t>(entries) * entrySize > size) return false;
    ClearPalette(image);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = data + tableAt + i * entrySize;
      // File entries run blue, green, red, so they are swapped here. The fourth byte of a 4-byte
      // entry is ignored.
      image->m_Palette[i] = {e[2], e[1], e[0], 255};
    }
  }

  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  // The offset is tested first so that size - pixelOffset cannot wrap below zero. This runs before
  // the infoOnly return, so a truncated file fails that query too.
  if (pixelOffset > size || rowBytes * static_cast<std::uint64_t>(height) > size - pixelOffset) return false;
  if (infoOnly) return true;

  AllocatePixels(image);
  const SMaskChannel channels[4] = {SMaskChannel(masks[0]), SMaskChannel(masks[1]), SMaskChannel(masks[2]),
                                    SMaskChannel(masks[3])};
  for (std::uint32_t row = 0; row < image->m_Height; ++row) {
    const std::uint8_t* src = data + pixelOffset + rowBytes * row;
    // Rows are stored bottom-up unless the height was negative, so file row 0 becomes the image's
    // last line.
    const std::uint32_t y = topDown ? row : image->m_Height - 1 - row;
    const std::size_t line = static_cast<std::size_t>(y) * image->m_Width;
    if (bits == 24) {
      std::uint8_t* out = image->m_Pixels.data() + line * 4;
      for (std::uint32_t x = 0; x < image->m_Width; ++x, src += 3, out += 4) {
        out[0] = src[0];
        out[1] = src[1];
        out[2] = src[2];
        out[3] = 0xff;
      }
      continue;
    }
    for (std::uint32_t x = 0; x < image->m_Width; ++x) {
      if (palettized) {
        const std::uint32_t bit = x * static_cast<std::uint32_t>(bits);
        // The leftmost pixel sits in a byte's highest bits. At 4 bits, x = 3 starts at bit 12:
        // byte 1, shift 8 - 4 - 4 = 0, the low half.
        const std::uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        image->m_Pixels[line + x] = static_cast<std::uint8_t>(index);
        continue;
      }
      const std::uint32_t v = bits == 16 ? ReadLe16(src + x * 2) : ReadLe32(src + x * 4);
      StoreArgb(image, line + x,
                channels[3].Read(v, 255) << 24 | channels[0].Read(v, 0) << 16 | channels[1].Read(v, 0) << 8 |
                    channels[2].Read(v, 0));
    }
  }
  return true;
}

// ---- TGA ----

enum { TGA_HEADER = 18 };

// A TGA colour of 15, 16, 24 or 32 bits as A8R8G8B8; attribute bits give
// the alpha only when the descriptor counts them.
std::uint32_t TgaColour(const std::uint8_t* p, int bits, bool alpha) {
  if (bits <= 16) {
    const std::uint32_t v = ReadLe16(p);
    // Repeats the top bits in the low ones so that the range is filled: 31 gives 255, 16 gives 132
    // and 0 stays 0.
    auto five = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
    const std::uint32_t a = !alpha || (v & 0x8000) ? 0xff000000u : 0;
    return a | five((v >> 10) & 31) << 16 | five((v >> 5) & 31) << 8 | five(v & 31);
  }
  const std::uint32_t a = bits == 32 && alpha ? static_cast<std::uint32_t>(p[3]) << 24 : 0xff000000u;
  return a | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// With no signature to test, the header checks alone decide whether the data is a TGA, so
// loosening one lets more foreign files through.
bool DecodeTga(const std::uint8_t* data, std::size_t size, bool infoOnly, SD3DXImage* image) {
  if (size < TGA_HEADER) return false;
  const int idLength = data[0], mapType = data[1], type = data[2];
  const int mapFirst = ReadLe16(data + 3), mapLength = ReadLe16(data + 5), mapBits = data[7];
  const std::uint32_t width = ReadLe16(data + 12), height = ReadLe16(data + 14);
  const int bits = data[16], descriptor = data[17];
  const int kind = type & 7;
  const bool rle = (type & 8) != 0;
  // The mask 11 leaves only bits 0, 1 and 3, so the accepted types are 1, 2 and 3 and their
  // run-length forms 9, 10 and 11.
  if ((type & ~11) != 0 || kind < 1 || kind > 3 || mapType > 1) return false;
  if (!ValidSize(width, height)) return false;
  if ((descriptor & 0xc0) != 0) return false;  // interleaving is not a thing we read
  const int alphaBits = descriptor & 15;
  switch (kind) {
    case 1:
      if (mapType != 1 || bits != 8 || mapLength == 0) return false;
      if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
      break;
    case 2:
      if (bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
      break;
    default:
      if (bits != 8 && bits != 16) return false;
      break;
  }
  // A colour map may accompany kinds 2 and 3 as well. It is not used there, but its bytes must be
  // skipped to reach the pixels.
  const std::uint64_t mapBytes = mapType ? static_cast<std::uint64_t>(mapLength) * ((mapBits + 7) / 8) : 0;
  std::uint64_t at = TGA_HEADER + static_cast<std::uint64_t>(idLength);
  if (at + mapBytes > size) return false;
  const std::uint8_t* map = data + at;
  at += mapBytes;
  const int pixelBytes = (bits + 7) / 8;
  const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
  // The check above keeps at within size, so the subtraction cannot wrap. Both size tests come
  // before allocation, so a tiny file cannot demand a huge image.
  if (!rle && count * pixelBytes > size - at) return false;
  // A packet of at most 128 pixels takes a byte and at least one pixel.
  if (rle && (count + 127) / 128 * (1u + pixelBytes) > size - at) return false;

  image->m_Width = width;
  image->m_Height = height;
  image->m_FileFormat = D3DXIFF_TGA;
  // Attribute bits matter only for 16- and 32-bit colour. A 16-bit grey pixel is a grey byte and
  // an alpha byte whatever the descriptor counts.
  const bool alpha = (kind == 2 && alphaBits > 0 && (bits == 32 || bits == 16)) || (kind == 3 && bits == 16);
  image->m_PixelFormat = kind == 1 ? D3DFMT_P8 : D3DFMT_A8R8G8B8;
  image->m_InfoFormat = kind == 1                 ? D3DFMT_P8
                        : kind == 2 && bits == 24 ? D3DFMT_R8G8B8
                        : alpha                   ? D3DFMT_A8R8G8B8
                                                  : D3DFMT_X8R8G8B8;
  if (kind == 1) {
    // Index i names map entry i - first. A 32-bit map carries alpha unless
    // every entry's is 0 (writers that leave the byte unused); a 16-bit map
    // only when the descriptor counts an attribute bit.
    ClearPalette(image);
    const int entryBytes = (mapBits + 7) / 8;
    bool mapAlpha = mapBits == 16 && alphaBits > 0;
    if (mapBits == 32)
      for (int e = 0; e < mapLength && !mapAlpha; ++e) mapAlpha = map[e * entryBytes + 3] != 0;
    for (int i = 0; i < 256; ++i) {
      // With mapFirst 16, index 16 takes entry 0. Indices outside the map keep the opaque black,
      // and entries that would fall past index 255 are dropped.
      const int e = i - mapFirst;
      if (e < 0 || e >= mapLength) continue;
      const std::uint32_t c = TgaColour(map + e * entryBytes, mapBits, mapAlpha);
      image->m_Palette[i] = {static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c),
                             static_cast<BYTE>(c >> 24)};
    }
  }
  // For run-length data only the minimum size has been checked by now, so a file that passes an
  // infoOnly call can still fail a full decode.
  if (infoOnly) return true;

  AllocatePixels(image, true);  // a short file fails rather than leave pixels unwritten
  const bool topOrigin = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
  const std::uint8_t* p = data + at;
  const std::uint8_t* end = data + size;
  // One pixel of the file at p into pixel index of the image.
  const auto store = [&](std::size_t index, const std::uint8_t* from) {
    if (kind == 1) {
      image->m_Pixels[index] = *from;
    } else if (kind == 2) {
      StoreArgb(image, index, TgaColour(from, bits, alpha));
    } else {
      // Multiplying by 0x010101 copies the grey byte into red, green and blue: 0x80 becomes
      // 0x808080.
      const std::uint32_t a = bits == 16 ? static_cast<std::uint32_t>(from[1]) << 24 : 0xff000000u;
      StoreArgb(image, index, a | from[0] * 0x010101u);
    }
  };
  if (!rle) {
    // Uncompressed: row by row, the usual layouts converted in bulk (32-bit
    // with alpha is already the image's byte order).
    for (std::uint32_t row = 0; row < height; ++row, p += static_cast<std::size_t>(width) * pixelBytes) {
      const std::uint32_t y = topOrigin ? row : height - 1 - row;
      const std::size_t line = static_cast<std::size_t>(y) * width;
      // Mirrored rows, indices, greys and 15- or 16-bit colours go pixel by pixel; the bulk code
      // below handles only 24- and 32-bit colour running left to right.
      if (rightToLeft || kind != 2 || bits < 24) {
        for (std::uint32_t col = 0; col < width; ++col)
          store(line + (rightToLeft ? width - 1 - col : col), p + static_cast<std::size_t>(col) * pixelBytes);
        continue;
      }
      std::uint8_t* out = image->m_Pixels.data() + line * 4;
      if (bits == 32 && alpha) {
        std::memcpy(out, p, static_cast<std::size_t>(width) * 4);
      } else {
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::uint8_t* from = p + static_cast<std::size_t>(x) * pixelBytes;
          out[4 * x] = from[0];
          out[4 * x + 1] = from[1];
          out[4 * x + 2] = from[2];
          out[4 * x + 3] = 0xff;
        }
      }
    }
    return true;
  }
  // Runs are counted over the whole image, not per row, so a packet may continue onto the next
  // row. A packet longer than the pixels left is accepted and its surplus ignored.
  std::uint64_t done = 0;
  std::uint32_t runLeft = 0;
  bool runRepeats = false;
  while (done < count) {
    if (runLeft == 0) {
      if (p >= end) return false;
      runRepeats = (*p & 0x80) != 0;
      // The low seven bits hold the length less one: 0x83 is one pixel repeated 4 times, 0x03 is 4
      // separate pixels.
      runLeft = (*p & 0x7f) + 1u;
      ++p;
      // A repeated pixel is read from the same place throughout its run, so one check here covers
      // it. Separate pixels are checked one by one below.
      if (runRepeats && end - p < pixelBytes) return false;
    }
    if (!runRepeats && end - p < pixelBytes) return false;
    const std::uint32_t row = static_cast<std::uint32_t>(done / width), col = static_cast<std::uint32_t>(done % width);
    const std::uint32_t y = topOrigin ? row : height - 1 - row;
    const std::uint32_t x = rightToLeft ? width - 1 - col : col;
    store(static_cast<std::size_t>(y) * width + x, p);
    ++done;
    --runLeft;
    // A repeat packet steps over its single pixel only when the run ends; stepping earlier would
    // read the next packet's bytes as colour.
    if (!runRepeats || runLeft == 0) p += pixelBytes;
  }
  return true;
}

// PCX has no signature either: a manufacturer byte 10, a known version and
// the RLE encoding byte.
bool LooksLikePcx(const std::uint8_t* data, std::size_t size) {
  // Second byte 1 is left out, so a palettized TGA with a 10-byte id, which begins 0a 01 01, is
  // not mistaken for PCX.
  return size >= 3 && data[0] == 0x0a && (data[1] == 0 || (data[1] >= 2 && data[1] <= 5)) && data[2] == 1;
}

}  // namespace

// Picks a decoder by the leading bytes, after resetting the image so that nothing from an earlier
// decode remains. A matched signature is final: a damaged BMP, PNG or JPEG fails rather than being
// tried as TGA.
bool D3DXDecodeImage(const std::uint8_t* data, std::size_t size, bool infoOnly, SD3DXImage* image) {
  if (!data || !image) return false;
  *image = SD3DXImage();
  if (StartsWith(data, size, "GIF") || StartsWith(data, size, "mhwanh") || LooksLikePcx(data, size)) return false;
  if (StartsWith(data, size, "BM")) return DecodeBmp(data, size, infoOnly, image);
  if (StartsWith(data, size, "\x89PNG\r\n\x1a\n")) return D3DXDecodePng(data, size, infoOnly, image);
  if (StartsWith(data, size, "\xff\xd8\xff")) return D3DXDecodeJpeg(data, size, infoOnly, image);
  // Must stay last, since DecodeTga would otherwise be offered data whose signature names another
  // format.
  return DecodeTga(data, size, infoOnly, image);
}
