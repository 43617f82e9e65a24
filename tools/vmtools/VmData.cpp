/*
 * Turns text descriptions of palettes, polygon shapes, bitmaps and sounds into binary data in
 * memory. Each builder runs the same path: ReadLines splits the text into numbered word lists, a
 * loop acts on the first word of each line, and Number checks the numeric arguments. Problems are
 * gathered in an SReport, so one run can list several, and a builder succeeds only when that
 * report stayed empty. Bitmaps and sounds are written to the output only on success, while
 * palettes and polygons are built directly in it and may be left partly filled after an error. No
 * state is kept between calls.
 */
#include "VmData.h"

#include "VmText.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <map>
#include <sstream>

namespace {

// One source line that still has text after its comment is stripped. The number is its 1-based
// position in the source, so messages stay right although blank lines are dropped.
struct SLine {
  int m_Number;
  std::vector<std::string> m_Words;
};

// Counts every raw line before deciding whether to skip it; moving the count below the skip would
// shift the line numbers in all later messages.
std::vector<SLine> ReadLines(const std::string& text) {
  std::vector<SLine> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::string line = Trim(StripComment(raw, ';'));
    if (line.empty()) continue;
    lines.push_back({number, SplitArgs(line, true)});
  }
  return lines;
}

struct SReport {
  std::string m_File;
  std::string m_Text;
  void Error(int line, const std::string& message) {
    m_Text += m_File + ":" + std::to_string(line) + ": " + message + "\n";
  }
};

// Evaluates a word with no names defined and accepts it only within low to high, both included.
// The evaluator writes straight to value, so after a false return it may hold a number outside the
// range; callers that carry on and store it have already reported an error.
bool Number(const std::string& word, long low, long high, long* value) {
  std::map<std::string, long> none;
  std::string unknown, problem;
  return EvalExpression(word, none, value, &unknown, &problem) && *value >= low && *value <= high;
}

// Least significant byte first, as BMP and WAVE files need: 0x11223344 becomes 44 33 22 11. The
// palette and polygon data are the other way round and must not go through these helpers.
void Put32(ByteVector* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back((std::uint8_t)(v >> (8 * i)));
}
void Put16(ByteVector* out, std::uint32_t v) {
  out->push_back((std::uint8_t)v);
  out->push_back((std::uint8_t)(v >> 8));
}

// Writes the 14-byte file header and the 40-byte information header, hence the 54 in the sizes.
// For a 10 x 2 image at 8 bits with 256 colours the palette takes 1024 bytes and the pixels 24, so
// the pixels start at 1078 and the file is 1102 bytes long. The height is written as a positive
// number, which in a BMP means that the bottom row comes first; both writers depend on that.
ByteVector BmpHeader(int width, int height, int bits, std::uint32_t paletteBytes, std::uint32_t pixelBytes,
                     std::uint32_t countField) {
  ByteVector out;
  out.push_back('B');
  out.push_back('M');
  Put32(&out, 54 + paletteBytes + pixelBytes);
  Put32(&out, 0);
  Put32(&out, 54 + paletteBytes);
  Put32(&out, 40);
  Put32(&out, (std::uint32_t)width);
  Put32(&out, (std::uint32_t)height);
  Put16(&out, 1);
  Put16(&out, (std::uint32_t)bits);
  Put32(&out, 0);
  Put32(&out, pixelBytes);
  Put32(&out, 2835);
  Put32(&out, 2835);
  Put32(&out, countField);
  Put32(&out, 0);
  return out;
}

// Each entry pairs a character with 15 digits, five rows of three from the top, left column first.
// Row 2, column 1 is therefore digit 2 * 3 + 1 = 7. A new entry needs all 15 digits, because
// BuiltinGlyph reads them without checking the length.
const char* const k_Glyphs[][2] = {
    {"0", "111101101101111"}, {"1", "010110010010111"}, {"2", "111001111100111"}, {"3", "111001111001111"},
    {"4", "101101111001001"}, {"5", "111100111001111"}, {"6", "111100111101111"}, {"7", "111001010010010"},
    {"8", "111101111101111"}, {"9", "111101111001111"}, {"A", "010101111101101"}, {"B", "110101110101110"},
    {"C", "011100100100011"}, {"D", "110101101101110"}, {"E", "111100110100111"}, {"F", "111100110100100"},
    {"G", "011100101101011"}, {"H", "101101111101101"}, {"I", "111010010010111"}, {"J", "001001001101010"},
    {"K", "101101110101101"}, {"L", "100100100100111"}, {"M", "101111111101101"}, {"N", "110101101101101"},
    {"O", "010101101101010"}, {"P", "110101110100100"}, {"Q", "010101101110011"}, {"R", "110101110101101"},
    {"S", "011100010001110"}, {"T", "111010010010010"}, {"U", "101101101101111"}, {"V", "101101101101010"},
    {"W", "101101111111101"}, {"X", "101101010101101"}, {"Y", "101101010010010"}, {"Z", "111001010100111"},
    {".", "000000000000010"}, {",", "000000000010100"}, {"!", "010010010000010"}, {"?", "110001010000010"},
    {":", "000010000010000"}, {"-", "000000111000000"}, {"'", "010010000000000"}, {"/", "001001010100100"},
    {"+", "000010111010000"}, {"=", "000111000111000"}, {"(", "001010010010001"}, {")", "100010010010100"},
};

}  // namespace

// Lower case letters share the upper case glyphs. A linear search finds the entry, and rows is
// left untouched when there is none, so callers must test the result before using it.
bool BuiltinGlyph(int character, int rows[5]) {
  int c = toupper(character & 0xFF);
  for (const auto& glyph : k_Glyphs) {
    if (glyph[0][0] != c) continue;
    for (int r = 0; r < 5; ++r) {
      rows[r] = 0;
      // Shifting left before adding each digit puts the left column in bit 2: the digits 011 give
      // 3.
      for (int b = 0; b < 3; ++b) rows[r] = (rows[r] << 1) | (glyph[1][r * 3 + b] == '1');
    }
    return true;
  }
  return false;
}

ByteVector WriteBmp8(int width, int height, const std::vector<std::uint32_t>& palette, std::uint32_t countField,
                     const std::vector<std::uint8_t>& pixels) {
  // BMP rows are padded to a multiple of four bytes: a width of 10 gives (10 + 3) & ~3 = 12.
  int stride = (width + 3) & ~3;
  ByteVector out =
      BmpHeader(width, height, 8, (std::uint32_t)palette.size() * 4, (std::uint32_t)(stride * height), countField);
  // A colour 0x00RRGGBB goes out lowest byte first, which gives the blue, green, red, zero order
  // of a BMP palette entry.
  for (std::uint32_t c : palette) {
    out.push_back((std::uint8_t)c);
    out.push_back((std::uint8_t)(c >> 8));
    out.push_back((std::uint8_t)(c >> 16));
    out.push_back(0);
  }
  for (int row = height - 1; row >= 0; --row) {
    for (int x = 0; x < stride; ++x) {
      size_t at = (size_t)row * width + x;
      // Zero stands both for the padding past the width and for pixels that a short vector does
      // not supply. The width test is needed because at would otherwise run on into the next row.
      out.push_back(x < width && at < pixels.size() ? pixels[at] : 0);
    }
  }
  return out;
}

// Looks up each pixel in the palette, so the palette must have an entry for every value that
// occurs and pixels must hold width * height bytes; neither can be checked through the bare
// pointers. A width of 5 makes 15 bytes a row, padded to 16.
ByteVector WriteBmp24(int width, int height, const std::uint8_t* pixels, const std::uint32_t* palette) {
  int stride = (width * 3 + 3) & ~3;
  ByteVector out = BmpHeader(width, height, 24, 0, (std::uint32_t)(stride * height), 0);
  for (int row = height - 1; row >= 0; --row) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t c = palette[pixels[(size_t)row * width + x]];
      out.push_back((std::uint8_t)c);
      out.push_back((std::uint8_t)(c >> 8));
      out.push_back((std::uint8_t)(c >> 16));
    }
    for (int pad = width * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

bool BuildPalettes(const std::string& text, const std::string& file, ByteVector* out, std::string* errors) {
  SReport report{file, ""};
  // 64 palettes of 16 two-byte colours. Starting from zeros means that palettes or colours not
  // named in the text come out as 0.
  out->assign(2048, 0);
  for (const SLine& line : ReadLines(text)) {
    const auto& w = line.m_Words;
    long index = 0;
    if (w[0] != "palette" || w.size() < 2 || !Number(w[1], 0, 63, &index)) {
      report.Error(line.m_Number, "expected 'palette N' with N from 0 to 63");
      continue;
    }
    if (w.size() > 18) report.Error(line.m_Number, "more than 16 colours");
    // Colours start at the third word, so c + 2 is the word and c the colour slot. Palette 3,
    // colour 5 lands at 3 * 32 + 5 * 2 = 106, and "F80" is stored there as 0F 80, high byte first.
    for (size_t c = 0; c + 2 < w.size() && c < 16; ++c) {
      const std::string& rgb = w[c + 2];
      char* end = nullptr;
      long v = strtol(rgb.c_str(), &end, 16);
      // strtol stops at the first character that is not a hex digit, so both tests are needed:
      // exactly three characters, and nothing left over.
      if (rgb.size() != 3 || *end) {
        report.Error(line.m_Number, "colour '" + rgb + "' is not three hex digits");
        continue;
      }
      (*out)[index * 32 + c * 2] = (std::uint8_t)(v >> 8);
      (*out)[index * 32 + c * 2 + 1] = (std::uint8_t)v;
    }
  }
  if (errors) *errors = report.m_Text;
  return report.m_Text.empty();
}

// Lays the shapes out in a single pass and leaves each child's offset as zero, because a group may
// name a shape that is defined further down. The offsets are filled in after the loop, once all
// names are known. Until then open and countAt say which shape is still taking points or children.
bool BuildPolygons(const std::string& text, const std::string& file, ByteVector* out, std::string* symbols,
                   std::string* errors) {
  SReport report{file, ""};
  // A child whose shape offset is still to be written. The place is kept as an index, since
  // growing the output can move its storage.
  struct SChildRef {
    size_t m_At;  // where the 16-bit offset goes
    std::string m_Name;
    bool m_Flagged;
    int m_Line;
  };
  std::map<std::string, long> offsets;
  std::vector<std::string> order;
  std::vector<SChildRef> refs;
  out->clear();
  std::vector<std::pair<size_t, int>> groups;  // count byte and line of each group
  size_t countAt = 0;                          // the point or child count byte of the open shape
  int open = 0;                                // 1 polygon, 2 group
  // Starts a shape at the current end of the output, so it must run before any byte of the shape
  // is pushed. The padding comes before the offset is recorded: child words hold half the offset,
  // which would lose the last bit of an odd one. This also evens things up after a raw shape of
  // odd length.
  auto define = [&](const SLine& line, const std::string& name) {
    if (out->size() & 1) out->push_back(0);
    if (!IsName(name) || offsets.count(name)) {
      report.Error(line.m_Number, "bad or repeated shape name '" + name + "'");
    }
    offsets[name] = (long)out->size();
    order.push_back(name);
  };
  // The machine draws polygons of an even number of points, at least 4; a
  // polygon is checked once its last line of points is read.
  std::string polygonName;
  // The line where the polygon began; its errors are found only after later lines were read, and
  // are reported here instead.
  int polygonLine = 0;
  auto closePolygon = [&]() {
    // Everything after the count byte is coordinates, one byte each, so 8 bytes are 4 points. This
    // holds only while nothing else has been pushed since the polygon opened, which is why it is
    // closed before another kind of line is handled.
    size_t bytes = out->size() - countAt - 1;
    if (bytes & 1) {
      report.Error(polygonLine, "polygon '" + polygonName + "' has an odd number of coordinates");
    } else if (bytes / 2 < 4 || (bytes / 2) % 2 != 0) {
      report.Error(polygonLine, "polygon '" + polygonName + "' has " + std::to_string(bytes / 2) +
                                    " points; the machine draws an even number, at least 4");
    }
    open = 0;
  };
  for (const SLine& line : ReadLines(text)) {
    const auto& w = line.m_Words;
    const std::string& kind = w[0];
    long v[6] = {0, 0, 0, 0, 0, 0};
    // A line that begins with a digit goes on with the open polygon; any other line ends it, and
    // must do so before its own bytes are added.
    if (open == 1 && !isdigit(static_cast<unsigned char>(kind[0]))) closePolygon();
    if (kind == ".at") {
      // No shape stays open across a gap, since points and children must follow their header
      // directly.
      open = 0;
      // The highest offset allowed is the last even one below the limit of 150000 bytes. Going
      // back is refused because it would cut off shapes already laid out; going forward fills the
      // gap with zeros.
      if (w.size() != 2 || !Number(w[1], 0, 149998, &v[0]) || (v[0] & 1) || (size_t)v[0] < out->size()) {
        report.Error(line.m_Number, "'.at' needs an even offset at or after the end");
        continue;
      }
      out->resize((size_t)v[0], 0);
    } else if (kind == "polygon") {
      if (w.size() < 5 || !Number(w[2], 0, 63, &v[0]) || !Number(w[3], 0, 255, &v[1]) || !Number(w[4], 0, 255, &v[2])) {
        report.Error(line.m_Number, "expected 'polygon NAME COLOUR W H x y ...'");
        open = 0;
        continue;
      }
      define(line, w[1]);
      polygonName = w[1];
      polygonLine = line.m_Number;
      // The colour fills the low six bits under 0xC0, so colour 5 gives 0xC5. A colour above 63
      // would spill into the upper bits.
      out->push_back((std::uint8_t)(0xC0 + v[0]));
      out->push_back((std::uint8_t)v[1]);
      out->push_back((std::uint8_t)v[2]);
      countAt = out->size();
      out->push_back(0);
      open = 1;
      for (size_t i = 5; i < w.size(); ++i) {
        long p = 0;
        // A bad value is reported but still takes its byte, so the coordinates after it keep their
        // places and the final count check does not add a misleading second message.
        if (!Number(w[i], 0, 255, &p)) report.Error(line.m_Number, "point value '" + w[i] + "' not 0 to 255");
        out->push_back((std::uint8_t)p);
      }
    } else if (isdigit((unsigned char)kind[0]) && open == 1) {
      for (const std::string& word : w) {
        long p = 0;
        if (!Number(word, 0, 255, &p)) report.Error(line.m_Number, "point value '" + word + "' not 0 to 255");
        out->push_back((std::uint8_t)p);
      }
    } else if (kind == "point") {
      open = 0;
      if (w.size() != 3 || !Number(w[2], 0, 63, &v[0])) {
        report.Error(line.m_Number, "expected 'point NAME COLOUR'");
        continue;
      }
      define(line, w[1]);
      // The whole record is these four bytes. Its count of 4 is fixed and no coordinates follow,
      // so open stays 0 and closePolygon never checks it.
      for (int b : {0xC0 + (int)v[0], 0, 1, 4}) out->push_back((std::uint8_t)b);
    } else if (kind == "group") {
      if (w.size() != 4 || !Number(w[2], 0, 255, &v[0]) || !Number(w[3], 0, 255, &v[1])) {
        report.Error(line.m_Number, "expected 'group NAME X Y'");
        open = 0;
        continue;
      }
      define(line, w[1]);
      out->push_back(2);
      out->push_back((std::uint8_t)v[0]);
      out->push_back((std::uint8_t)v[1]);
      // Remembered as an index for the child lines. The first child's bytes start right after it,
      // which the check for empty groups relies on.
      countAt = out->size();
      out->push_back(0xFF);  // children - 1, counted up below
      groups.push_back({countAt, line.m_Number});
      open = 2;
    } else if (kind == "child") {
      if (open != 2 || (w.size() != 4 && w.size() != 6) || !Number(w[2], 0, 255, &v[0]) ||
          !Number(w[3], 0, 255, &v[1]) ||
          (w.size() == 6 && (!Number(w[4], 0, 255, &v[2]) || !Number(w[5], 0, 255, &v[3])))) {
        report.Error(line.m_Number, "expected 'child SHAPE X Y [COLOUR TAG]' after a group");
        continue;
      }
      // 0xFF can mean no children yet or 256 of them, and the output size tells the two apart:
      // nothing follows the count byte before the first child. The first child sets it to 0, the
      // third makes it 2, the 256th makes it 255, and one more is refused.
      if ((*out)[countAt] == 0xFF && out->size() == countAt + 1) {
        (*out)[countAt] = 0;
      } else if ((*out)[countAt] == 0xFF) {
        report.Error(line.m_Number, "more than 256 children");
        continue;
      } else {
        (*out)[countAt]++;
      }
      // Recorded before the two placeholder bytes are pushed, so the size is their position. Six
      // words mean that colour and tag were given, which adds two bytes to the child and sets its
      // flag later.
      refs.push_back({out->size(), w[1], w.size() == 6, line.m_Number});
      out->push_back(0);
      out->push_back(0);
      out->push_back((std::uint8_t)v[0]);
      out->push_back((std::uint8_t)v[1]);
      if (w.size() == 6) {
        out->push_back((std::uint8_t)v[2]);
        out->push_back((std::uint8_t)v[3]);
      }
    } else if (kind == "raw") {
      open = 0;
      if (w.size() < 2) {
        report.Error(line.m_Number, "expected 'raw NAME bytes...'");
        continue;
      }
      define(line, w[1]);
      for (size_t i = 2; i < w.size(); ++i) {
        long b = 0;
        if (!Number(w[i], 0, 255, &b)) report.Error(line.m_Number, "byte '" + w[i] + "' not 0 to 255");
        out->push_back((std::uint8_t)b);
      }
    } else {
      report.Error(line.m_Number, "unknown line '" + kind + "'");
    }
    // The count is brought up to date after every line of points, not just at the end. With "10 20
    // 30" three bytes are in, so the count is left alone until the next line supplies the missing
    // half.
    if (open == 1) {
      size_t bytes = out->size() - countAt - 1;
      if (bytes & 1) continue;  // a point half given; the next line may finish it
      if (bytes / 2 > 255) report.Error(line.m_Number, "more than 255 points");
      (*out)[countAt] = (std::uint8_t)(bytes / 2);
    }
  }
  // The text may end while a polygon is open, and then no later line has closed it.
  if (open == 1) closePolygon();
  for (const auto& group : groups) {
    bool hasChild = false;
    // A group has a child exactly when some reference sits right behind its count byte. The count
    // itself cannot be tested, as 0xFF is also right for 256 children.
    for (const SChildRef& ref : refs) hasChild |= ref.m_At == group.first + 1;
    if (!hasChild) report.Error(group.second, "group without children");
  }
  for (const SChildRef& ref : refs) {
    auto it = offsets.find(ref.m_Name);
    if (it == offsets.end()) {
      report.Error(ref.m_Line, "unknown shape '" + ref.m_Name + "'");
      continue;
    }
    // Child words count in units of two bytes to leave the top bit free for the flag. A shape at
    // offset 0x0124 gives 0x0092, or 0x8092 when flagged, stored high byte first. The furthest
    // offset that fits is 0x7FFF * 2 = 65534, well short of the data limit.
    long half = it->second / 2;
    if (half > 0x7FFF) report.Error(ref.m_Line, "shape '" + ref.m_Name + "' lies past a child's reach");
    std::uint32_t word = (std::uint32_t)(half & 0x7FFF) | (ref.m_Flagged ? 0x8000u : 0);
    (*out)[ref.m_At] = (std::uint8_t)(word >> 8);
    (*out)[ref.m_At + 1] = (std::uint8_t)word;
  }
  if (out->size() > 150000) report.Error(0, "polygon data past 150000 bytes");
  if (symbols) {
    symbols->clear();
    // Follows the order of definition, not the sorted order of the map. The text is produced even
    // when errors were found, so callers should go by the return value.
    for (const std::string& name : order) *symbols += ".equ " + name + " " + std::to_string(offsets[name]) + "\n";
  }
  if (errors) *errors = report.m_Text;
  return report.m_Text.empty();
}

// Draws into an 8-bit page line by line, later lines painting over earlier ones, then hands page
// and palette to WriteBmp8. The palette always has 256 entries while reading and is cut to the
// wanted count at the end, so colour lines may come before or after the count is set.
bool BuildBmp(const std::string& text, const std::string& file, ByteVector* out, std::string* errors) {
  SReport report{file, ""};
  long width = 0, height = 0, countField = 256;
  std::vector<std::uint32_t> palette(256, 0);
  std::vector<std::uint8_t> pixels;
  for (const SLine& line : ReadLines(text)) {
    const auto& w = line.m_Words;
    const std::string& kind = w[0];
    long v[6] = {0, 0, 0, 0, 0, 0};
    // Fills v from exactly count arguments; low and high need at least that many entries. It stops
    // at the first bad one, so v may be partly filled after a false return.
    auto numbers = [&](size_t count, const long* low, const long* high) {
      if (w.size() != count + 1) return false;
      for (size_t i = 0; i < count; ++i) {
        if (!Number(w[i + 1], low[i], high[i], &v[i])) return false;
      }
      return true;
    };
    if (kind == "size") {
      const long lo[] = {1, 1}, hi[] = {16384, 16384};
      if (!numbers(2, lo, hi)) {
        report.Error(line.m_Number, "expected 'size W H'");
        continue;
      }
      width = v[0];
      height = v[1];
      // A repeated size line starts again with a blank page of colour 0.
      pixels.assign((size_t)(width * height), 0);
      continue;
    }
    if (kind == "colours") {
      const long lo[] = {0}, hi[] = {256};
      if (!numbers(1, lo, hi)) report.Error(line.m_Number, "expected 'colours N' with N from 0 to 256");
      countField = v[0];
      continue;
    }
    if (kind == "colour") {
      char* end = nullptr;
      // end stays null when the word count is wrong. The test below is safe from reading through
      // it only because the word count is checked first; keep that order.
      long rgb = w.size() == 3 ? strtol(w[2].c_str(), &end, 16) : 0;
      if (w.size() != 3 || !Number(w[1], 0, 255, &v[0]) || w[2].size() != 6 || *end) {
        report.Error(line.m_Number, "expected 'colour I RRGGBB'");
        continue;
      }
      palette[(size_t)v[0]] = (std::uint32_t)rgb;
      continue;
    }
    // An empty page means that no size was given yet. A ramp is let through because it touches
    // only the palette.
    if (pixels.empty() && kind != "ramp") {
      report.Error(line.m_Number, "'size' must come first");
      continue;
    }
    if (kind == "fill") {
      const long lo[] = {0}, hi[] = {255};
      if (!numbers(1, lo, hi)) report.Error(line.m_Number, "expected 'fill I'");
      else pixels.assign(pixels.size(), (std::uint8_t)v[0]);
    } else if (kind == "rect") {
      const long lo[] = {-16384, -16384, 0, 0, 0}, hi[] = {16384, 16384, 16384, 16384, 255};
      if (!numbers(5, lo, hi)) {
        report.Error(line.m_Number, "expected 'rect X Y W H I'");
        continue;
      }
      for (long y = v[1]; y < v[1] + v[3]; ++y) {
        for (long x = v[0]; x < v[0] + v[2]; ++x) {
          // Clipped pixel by pixel, so a rectangle may hang over any edge: X -2 with W 5 paints
          // columns 0 to 2.
          if (x >= 0 && y >= 0 && x < width && y < height) pixels[(size_t)(y * width + x)] = (std::uint8_t)v[4];
        }
      }
    } else if (kind == "gradient") {
      const long lo[] = {-16384, -16384, 0, 0, 0, 0}, hi[] = {16384, 16384, 16384, 16384, 255, 255};
      if (!numbers(6, lo, hi)) {
        report.Error(line.m_Number, "expected 'gradient X Y W H FIRST LAST'");
        continue;
      }
      // Rows run from colour FIRST at the top to LAST at the bottom.
      for (long y = v[1]; y < v[1] + v[3]; ++y) {
        // Divides by H - 1 so that the last row gets exactly LAST: 10 to 18 over five rows gives
        // 10, 12, 14, 16, 18. A single row would divide by zero and simply takes FIRST. Rows
        // clipped off the top still count towards the step.
        long step = v[3] > 1 ? (y - v[1]) * (v[5] - v[4]) / (v[3] - 1) : 0;
        for (long x = v[0]; x < v[0] + v[2]; ++x) {
          if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[(size_t)(y * width + x)] = (std::uint8_t)(v[4] + step);
        }
      }
    } else if (kind == "ramp") {
      // Palette entries FIRST to LAST running from one colour to another.
      char* end1 = nullptr;
      char* end2 = nullptr;
      long from = w.size() == 5 ? strtol(w[3].c_str(), &end1, 16) : 0;
      long to = w.size() == 5 ? strtol(w[4].c_str(), &end2, 16) : 0;
      if (w.size() != 5 || !Number(w[1], 0, 255, &v[0]) || !Number(w[2], v[0], 255, &v[1]) || w[3].size() != 6 ||
          w[4].size() != 6 || *end1 || *end2) {
        report.Error(line.m_Number, "expected 'ramp FIRST LAST RRGGBB RRGGBB'");
        continue;
      }
      for (long i = v[0]; i <= v[1]; ++i) {
        // A ramp of one entry would make the span 0; using 1 avoids the division by zero and
        // yields the first colour.
        long span = v[1] > v[0] ? v[1] - v[0] : 1;
        std::uint32_t c = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
          // Each channel is blended alone, in signed arithmetic so that it can fall as well as
          // rise. From 00 to FF over entries 0 to 4, entry 2 gets 255 * 2 / 4 = 127.
          long a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
          c |= (std::uint32_t)(a + (b - a) * (i - v[0]) / span) << shift;
        }
        palette[(size_t)i] = c;
      }
    } else if (kind == "row") {
      if (w.size() < 2 || !Number(w[1], 0, height - 1, &v[0])) {
        report.Error(line.m_Number, "expected 'row Y bytes...'");
        continue;
      }
      // Bytes past the width are ignored, and a short row leaves the rest of its pixels as they
      // were.
      for (size_t i = 2; i < w.size() && (long)(i - 2) < width; ++i) {
        long b = 0;
        if (!Number(w[i], 0, 255, &b)) report.Error(line.m_Number, "byte '" + w[i] + "' not 0 to 255");
        pixels[(size_t)(v[0] * width) + i - 2] = (std::uint8_t)b;
      }
    } else if (kind == "font") {
      const long lo[] = {1, 1, 1, 1, 0, 0}, hi[] = {256, 256, 256, 256, 255, 255};
      if (!numbers(6, lo, hi)) {
        report.Error(line.m_Number, "expected 'font COLUMNS ROWS CELLW CELLH FIRST I'");
        continue;
      }
      long columns = v[0], rows = v[1], cellW = v[2], cellH = v[3];
      // Dividing by 4 and 6 rather than 3 and 5 leaves room for a gap around the glyph. A cell of
      // 8 x 12 gives scale 2, a glyph of 6 x 10 and a margin of 1 on the left and at the top.
      long scale = std::min(cellW / 4, cellH / 6);
      if (scale < 1) scale = 1;
      for (long g = 0; g < columns * rows; ++g) {
        int glyph[5];
        // Codes wrap round after 255. A character without a glyph, such as a space, still takes up
        // its cell but paints nothing there.
        if (!BuiltinGlyph((int)((v[4] + g) & 0xFF), glyph)) continue;
        long left = (g % columns) * cellW + (cellW - 3 * scale) / 2,
             top = (g / columns) * cellH + (cellH - 5 * scale) / 2;
        for (int r = 0; r < 5 * scale; ++r) {
          for (int c = 0; c < 3 * scale; ++c) {
            // Dividing by the scale turns each glyph bit into a square of scale x scale pixels; 2
            // - c / scale picks bit 2 for the left column. Clear bits are skipped, so the
            // background shows through.
            if (!((glyph[r / scale] >> (2 - c / scale)) & 1)) continue;
            long x = left + c, y = top + r;
            if (x < width && y < height) pixels[(size_t)(y * width + x)] = (std::uint8_t)v[5];
          }
        }
      }
    } else {
      report.Error(line.m_Number, "unknown line '" + kind + "'");
    }
  }
  if (pixels.empty() && report.m_Text.empty()) report.Error(0, "no 'size' given");
  if (report.m_Text.empty()) {
    // A count field of 0 stands for the full 256 entries, so the palette is written in full while
    // the header keeps the 0.
    size_t entries = countField == 0 ? 256 : (size_t)countField;
    palette.resize(entries);
    *out = WriteBmp8((int)width, (int)height, palette, (std::uint32_t)countField, pixels);
  }
  if (errors) *errors = report.m_Text;
  return report.m_Text.empty();
}

// Appends the samples of each line in turn, then wraps them in a WAVE header. A rate line affects
// the sounds after it and the header holds the last rate, so it belongs before the first sound. A
// known word with a value out of range falls through to the same message as an unknown one.
bool BuildWav(const std::string& text, const std::string& file, ByteVector* out, std::string* errors) {
  SReport report{file, ""};
  long rate = 11025;
  ByteVector samples;
  std::uint32_t noise = 0x1234567;  // a fixed starting value, so builds repeat
  for (const SLine& line : ReadLines(text)) {
    const auto& w = line.m_Words;
    long v[3] = {0, 0, 0};
    if (w[0] == "rate" && w.size() == 2 && Number(w[1], 4000, 48000, &v[0])) {
      rate = v[0];
    } else if (w[0] == "tone" && w.size() == 4 && Number(w[1], 1, 20000, &v[0]) && Number(w[2], 0, 60000, &v[1]) &&
               Number(w[3], 0, 127, &v[2])) {
      long count = rate * v[1] / 1000;
      for (long i = 0; i < count; ++i) {
        double wave = std::sin(6.283185307179586 * (double)v[0] * (double)i / (double)rate);
        // Unsigned 8-bit samples rest at 128. The loudest volume, 127, swings from 1 to 255 and so
        // cannot wrap round.
        samples.push_back((std::uint8_t)(128 + (long)std::lround(wave * (double)v[2])));
      }
    } else if (w[0] == "noise" && w.size() == 3 && Number(w[1], 0, 60000, &v[0]) && Number(w[2], 0, 127, &v[1])) {
      long count = rate * v[0] / 1000;
      for (long i = 0; i < count; ++i) {
        // Relies on unsigned arithmetic wrapping at 32 bits. The state carries over from one noise
        // line to the next, so adding or changing one alters the samples of those that follow.
        noise = noise * 1103515245u + 12345u;
        long value = (long)((noise >> 16) & 0xFF) - 128;
        // Scales a value of -128 to 127 by volume / 128; at volume 127 the result runs from 1 to
        // 254, and at 0 it is plain silence.
        samples.push_back((std::uint8_t)(128 + value * v[1] / 128));
      }
    } else if (w[0] == "silence" && w.size() == 2 && Number(w[1], 0, 60000, &v[0])) {
      samples.insert(samples.end(), (size_t)(rate * v[0] / 1000), 128);
    } else {
      report.Error(line.m_Number, "expected 'rate HZ', 'tone FREQUENCY MS VOLUME', 'noise MS VOLUME' or 'silence MS'");
    }
  }
  if (samples.empty() && report.m_Text.empty()) report.Error(0, "no samples");
  if (report.m_Text.empty()) {
    out->clear();
    const char* riff = "RIFF";
    out->insert(out->end(), riff, riff + 4);
    // The 36 is the rest of the header after this field: 4 for "WAVE", 24 for the format chunk and
    // 8 for the data chunk's head. The pad byte counts here but not in the data size: 3 samples
    // give 40 here and 3 there.
    Put32(out, (std::uint32_t)(36 + samples.size() + (samples.size() & 1)));
    const char* wave = "WAVEfmt ";
    out->insert(out->end(), wave, wave + 8);
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, (std::uint32_t)rate);
    Put32(out, (std::uint32_t)rate);  // bytes a second
    Put16(out, 1);                    // block align
    Put16(out, 8);                    // bits
    const char* data = "data";
    out->insert(out->end(), data, data + 4);
    Put32(out, (std::uint32_t)samples.size());
    out->insert(out->end(), samples.begin(), samples.end());
    // RIFF chunks are aligned to two bytes, so an odd number of samples needs a filler byte after
    // it.
    if (samples.size() & 1) out->push_back(0);
  }
  if (errors) *errors = report.m_Text;
  return report.m_Text.empty();
}
