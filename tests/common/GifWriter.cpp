/*
 * Turns colour indices into LZW codes, packs them into bytes and wraps the result in a GIF held in
 * a string. MakeGif writes the header and palette, then takes its codes from EncodeLzw, or from
 * the spec when that gives some; both kinds go through PackCodes. Each code carries its own width,
 * so the packer needs to know nothing of clears or table size.
 */
#include "GifWriter.h"

#include <algorithm>
#include <unordered_map>

namespace GifWriter {

namespace {

const int MAX_CODES = 4096;
const int MAX_WIDTH = 12;

void PutLe16(std::string& s, unsigned v) {
  s += char(v & 0xff);
  s += char((v >> 8) & 0xff);
}

}  // namespace

std::vector<SCode> EncodeLzw(const std::vector<std::uint8_t>& indices, int rootBits, int clearEvery, int leadingClears,
                             bool endCode) {
  const int clear = 1 << rootBits, end = clear + 1;
  std::vector<SCode> codes;
  int width = rootBits + 1, next = end + 1;
  std::unordered_map<std::uint32_t, int> table;
  auto emit = [&](int code) { codes.push_back({code, width}); };
  // Every code but the first after a clear makes an entry in the decoder,
  // one code later than here: it widens when its count reaches a power of two.
  auto addEntry = [&] {
    if (next >= MAX_CODES) return;
    ++next;
    // With rootBits 2, next starts at 6 and passes 8 on the third code after a clear, so the
    // fourth is written 4 bits wide instead of 3.
    if (next > (1 << width) && width < MAX_WIDTH) ++width;
  };
  auto reset = [&] {
    // The clear goes out at the old width, because the decoder narrows only after reading it.
    emit(clear);
    width = rootBits + 1;
    next = end + 1;
    table.clear();
  };
  for (int i = 0; i < leadingClears; ++i) reset();
  int since = 0;
  int prefix = -1;
  for (std::uint8_t c : indices) {
    if (prefix < 0) {
      prefix = c;
      continue;
    }
    const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | c;
    auto found = table.find(key);
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    emit(prefix);
    ++since;
    if (next < MAX_CODES) table[key] = next;
    addEntry();
    prefix = c;
    if ((clearEvery > 0 && since >= clearEvery) || next >= MAX_CODES) {
      // prefix is an index already taken from the input, so it must go out before the clear;
      // addEntry may still widen the clear that follows.
      emit(prefix);
      addEntry();
      prefix = -1;
      reset();
      since = 0;
    }
  }
  if (prefix >= 0) {
    emit(prefix);
    addEntry();
  }
  if (endCode) emit(end);
  return codes;
}

std::string PackCodes(const std::vector<SCode>& codes) {
  std::string bytes;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const SCode& code : codes) {
    // At most 7 bits wait here between codes. Codes 4, 0 and 5 at 3 bits each make 0x144, stored
    // as 0x44 0x01.
    acc |= static_cast<std::uint32_t>(code.first) << bits;
    bits += code.second;
    while (bits >= 8) {
      bytes += char(acc & 0xff);
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) bytes += char(acc & 0xff);
  return bytes;
}

std::string MakeGif(const SGifSpec& layout) {
  std::string s = "GIF89a";
  PutLe16(s, static_cast<unsigned>(layout.m_Width));
  PutLe16(s, static_cast<unsigned>(layout.m_Height));
  // The smallest n whose 2 << n entries hold the palette, up to 256: 5 colours give n = 2 and 8
  // entries.
  int sizeBits = 0;
  while ((2u << sizeBits) < layout.m_Palette.size() && sizeBits < 7) ++sizeBits;
  s += char((layout.m_GlobalPalette ? 0x80 : 0) | 0x70 | sizeBits);
  s += char(0);  // background colour index
  s += char(0);  // aspect ratio
  if (layout.m_GlobalPalette) {
    for (int i = 0; i < (2 << sizeBits); ++i) {
      const std::uint32_t c = i < static_cast<int>(layout.m_Palette.size()) ? layout.m_Palette[i] : 0;
      s += char((c >> 16) & 0xff);
      s += char((c >> 8) & 0xff);
      s += char(c & 0xff);
    }
  }
  if (layout.m_ControlExtension) s += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
  s += ',';
  PutLe16(s, 0);
  PutLe16(s, 0);
  PutLe16(s, static_cast<unsigned>(layout.m_Width));
  PutLe16(s, static_cast<unsigned>(layout.m_Height));
  s += char(0);
  s += char(layout.m_RootBits);
  const std::string data =
      PackCodes(layout.m_Codes.empty() ? EncodeLzw(layout.m_Indices, layout.m_RootBits, layout.m_ClearEvery,
                                                   layout.m_LeadingClears, layout.m_EndCode)
                                       : layout.m_Codes);
  // m_SubBlock must be 1 to 255: the length has to fit one byte, and a step of zero would never
  // end.
  for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(layout.m_SubBlock)) {
    const std::size_t n = std::min(data.size() - at, static_cast<std::size_t>(layout.m_SubBlock));
    s += char(n);
    s += data.substr(at, n);
  }
  s += char(0);  // block terminator
  s += ';';
  return s;
}

}  // namespace GifWriter
