/*
 * Reads BMP and xwd bytes into rows of 0xRRGGBB pixels, cuts out and enlarges such pictures,
 * compares two of them and writes one back as a BMP. Both readers check the header and the extent
 * of the pixel data before they fill anything, and hand back an empty picture when a check fails.
 * The helpers at the top do the byte order and colour mask work. Nothing is kept between calls, so
 * a test can chain them: read a dump, crop it, then compare it with a scaled page.
 */
#include "Pictures.h"

#include <cstdio>

namespace {

// The cast to unsigned char keeps a byte such as 0xFF from being sign-extended over the higher
// bytes. The caller makes sure that at + 3 still lies inside the string.
std::uint32_t Le32(const std::string& s, size_t at) {
  auto b = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

std::uint32_t Be32(const std::string& s, size_t at) {
  auto b = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Bits of an X pixel under a colour mask, as 8 bits.
std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  // With a zero mask the search for the lowest set bit below would never end.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  int bits = 0;
  while ((mask >> (shift + bits)) & 1) ++bits;
  const std::uint32_t v = (pixel & mask) >> shift;
  if (bits >= 8) return v >> (bits - 8);
  // A narrower channel is widened by repeating its bits, as the screen does.
  std::uint32_t out = v << (8 - bits);
  // Each round fills the empty low bits from the high ones. The five bits 10000 start as 0x80 and
  // become 0x84; 11111 becomes 0xFF, so full intensity stays full.
  for (int have = bits; have < 8; have += bits) out |= out >> bits;
  return out & 0xFF;
}

void PutLe32(std::string* s, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

SPicture PictureFromBmp(const std::string& bmp) {
  SPicture p;
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M' || (Le32(bmp, 28) & 0xFFFF) != 24) return p;
  const int width = static_cast<int>(Le32(bmp, 18)), height = static_cast<int>(Le32(bmp, 22));
  // Rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and give a stride of 12.
  const size_t offset = Le32(bmp, 10), stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
  // A negative height, which marks a top-down BMP, is refused here too. The size limits are tested
  // first, so stride * height is only formed for small positive sizes.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || offset + stride * height > bmp.size()) return p;
  p.m_Width = width;
  p.m_Height = height;
  p.m_Pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The file's last row is the picture's row 0, hence the flipped row number.
      const size_t at = offset + (height - 1 - y) * stride + x * 3;
      const auto b = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bmp[at + i])); };
      p.m_Pixels[static_cast<size_t>(y) * width + x] = b(2) << 16 | b(1) << 8 | b(0);
    }
  return p;
}

SPicture PictureFromXwd(const std::string& xwd) {
  SPicture p;
  if (xwd.size() < 100) return p;
  // The header: 25 big-endian words, then the window's name, then the colours.
  const std::uint32_t headerSize = Be32(xwd, 0), format = Be32(xwd, 8), width = Be32(xwd, 16), height = Be32(xwd, 20),
                      byteOrder = Be32(xwd, 28), bitsPerPixel = Be32(xwd, 44), bytesPerLine = Be32(xwd, 48),
                      red = Be32(xwd, 56), green = Be32(xwd, 60), blue = Be32(xwd, 64), colours = Be32(xwd, 76);
  // The header size already includes the window's name; each colour entry after it takes 12 bytes.
  const size_t pixels = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
  if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 || width > 16384 ||
      height > 16384 || pixels + static_cast<size_t>(bytesPerLine) * height > xwd.size())
    return p;
  const size_t bytes = bitsPerPixel / 8;
  p.m_Width = static_cast<int>(width);
  p.m_Height = static_cast<int>(height);
  p.m_Pixels.resize(static_cast<size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const size_t at = pixels + static_cast<size_t>(y) * bytesPerLine + x * bytes;
      std::uint32_t v = 0;
      for (size_t i = 0; i < bytes; ++i) {
        const std::uint32_t byte = static_cast<unsigned char>(xwd[at + i]);
        // Order 0 has the least significant byte first: the bytes 11 22 33 00 (hex) give
        // 0x00332211, and 0x11223300 in the other order.
        v |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
      }
      p.m_Pixels[static_cast<size_t>(y) * width + x] =
          Channel(v, red) << 16 | Channel(v, green) << 8 | Channel(v, blue);
    }
  return p;
}

SPicture Crop(const SPicture& picture, int x, int y, int w, int h) {
  SPicture p;
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > picture.m_Width || y + h > picture.m_Height) return p;
  p.m_Width = w;
  p.m_Height = h;
  p.m_Pixels.reserve(static_cast<size_t>(w) * h);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) p.m_Pixels.push_back(picture.At(x + col, y + row));
  return p;
}

SPicture ScaledAndCentred(const SPicture& page, int factor, int w, int h) {
  SPicture p;
  p.m_Width = w;
  p.m_Height = h;
  p.m_Pixels.assign(static_cast<size_t>(w) * h, 0);
  // An odd leftover pixel goes to the right or bottom: 161 spare columns give a left of 80. A page
  // larger than the window gives a negative offset, and the test in the loop drops what falls
  // outside.
  const int left = (w - page.m_Width * factor) / 2, top = (h - page.m_Height * factor) / 2;
  for (int y = 0; y < page.m_Height * factor; ++y)
    for (int x = 0; x < page.m_Width * factor; ++x) {
      const int px = left + x, py = top + y;
      if (px >= 0 && py >= 0 && px < w && py < h)
        p.m_Pixels[static_cast<size_t>(py) * w + px] = page.At(x / factor, y / factor);
    }
  return p;
}

std::string PictureDifference(const SPicture& shown, const SPicture& expected) {
  char text[200];
  if (shown.m_Width != expected.m_Width || shown.m_Height != expected.m_Height) {
    std::snprintf(text, sizeof text, "%d x %d where %d x %d was expected", shown.m_Width, shown.m_Height,
                  expected.m_Width, expected.m_Height);
    return text;
  }
  size_t differing = 0, first = 0;
  // The count is raised only on a mismatch, so it is still 0 just once, at the first differing
  // pixel.
  for (size_t i = 0; i < shown.m_Pixels.size(); ++i)
    if (shown.m_Pixels[i] != expected.m_Pixels[i] && differing++ == 0) first = i;
  if (!differing) return "";
  std::snprintf(text, sizeof text, "%zu pixel(s) differ, the first at (%d, %d): 0x%06X where 0x%06X was expected",
                differing, static_cast<int>(first % shown.m_Width), static_cast<int>(first / shown.m_Width),
                shown.m_Pixels[first], expected.m_Pixels[first]);
  return text;
}

std::string PictureAsBmp(const SPicture& picture) {
  const size_t stride = (static_cast<size_t>(picture.m_Width) * 3 + 3) & ~size_t(3);
  std::string bmp(54 + stride * picture.m_Height, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  PutLe32(&bmp, 2, static_cast<std::uint32_t>(bmp.size()));
  PutLe32(&bmp, 10, 54);
  PutLe32(&bmp, 14, 40);
  PutLe32(&bmp, 18, static_cast<std::uint32_t>(picture.m_Width));
  PutLe32(&bmp, 22, static_cast<std::uint32_t>(picture.m_Height));
  // Two 16-bit fields in one word: 1 plane in the low half, 24 bits a pixel in the high half.
  PutLe32(&bmp, 26, 1 | 24 << 16);
  for (int y = 0; y < picture.m_Height; ++y)
    for (int x = 0; x < picture.m_Width; ++x) {
      const std::uint32_t v = picture.At(x, y);
      const size_t at = 54 + (picture.m_Height - 1 - y) * stride + x * 3;
      bmp[at] = static_cast<char>(v & 0xFF);
      bmp[at + 1] = static_cast<char>((v >> 8) & 0xFF);
      bmp[at + 2] = static_cast<char>((v >> 16) & 0xFF);
    }
  return bmp;
}
