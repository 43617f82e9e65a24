// vmdata: builds the machine's palette and polygon files and 8-bit BMP files
// from text descriptions.
#include "VmData.h"
#include "VmText.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char k_Usage[] =
    "usage: vmdata palettes SOURCE.txt FILE.DAT\n"
    "       vmdata polygons SOURCE.txt FILE.DAT [--symbols SHAPES.inc]\n"
    "       vmdata bmp SOURCE.txt FILE.bmp\n"
    "       vmdata wav SOURCE.txt FILE.wav\n"
    "Palettes: 'palette N RGB RGB ...' (64 palettes of 16 colours, 2048 bytes).\n"
    "Polygons: '.at OFFSET', 'polygon NAME COLOUR W H x y ...', 'point NAME COLOUR',\n"
    "  'group NAME X Y' with 'child SHAPE X Y [COLOUR TAG]' lines, 'raw NAME bytes...';\n"
    "  --symbols writes '.equ NAME offset' lines for the assembler.\n"
    "Bitmaps: 'size W H', 'colours N', 'colour I RRGGBB', 'ramp FIRST LAST RRGGBB RRGGBB',\n"
    "  'fill I', 'rect X Y W H I', 'gradient X Y W H FIRST LAST', 'row Y bytes...',\n"
    "  'font COLUMNS ROWS CELLW CELLH FIRST I' (8-bit BMP).\n"
    "Sounds: 'rate HZ', 'tone FREQUENCY MS VOLUME', 'noise MS VOLUME', 'silence MS'\n"
    "  (8-bit mono PCM WAVE; volume 0 to 127).\n"
    "';' starts a comment.\n";

}  // namespace

int main(int argc, char** argv) {
  // This comes before the count test, since a lone --help gives argc 2 and would be refused there.
  if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    fputs(k_Usage, stdout);
    return 0;
  }
  if (argc < 4) {
    fputs(k_Usage, stderr);
    return 2;
  }
  std::string kind = argv[1], input = argv[2], output = argv[3], symbolsPath;
  for (int i = 4; i < argc; ++i) {
    // Only polygons yield symbols, so --symbols with another kind is a usage error, as is
    // --symbols without a path after it.
    if (!strcmp(argv[i], "--symbols") && i + 1 < argc && kind == "polygons") {
      symbolsPath = argv[++i];
    } else {
      fputs(k_Usage, stderr);
      return 2;
    }
  }
  std::string text;
  if (!ReadWholeFile(input, &text)) {
    fprintf(stderr, "vmdata: can't read '%s'\n", input.c_str());
    return 1;
  }
  ByteVector out;
  std::string errors, symbols;
  bool ok;
  // The kind is matched after the source has been read, so with both a bad kind and a missing
  // source the missing source is what gets reported.
  if (kind == "palettes") {
    ok = BuildPalettes(text, input, &out, &errors);
  } else if (kind == "polygons") {
    // The symbols are collected whether or not --symbols was given; without it they are dropped.
    ok = BuildPolygons(text, input, &out, &symbols, &errors);
  } else if (kind == "bmp") {
    ok = BuildBmp(text, input, &out, &errors);
  } else if (kind == "wav") {
    ok = BuildWav(text, input, &out, &errors);
  } else {
    fputs(k_Usage, stderr);
    return 2;
  }
  // Leaving here before any write keeps an older output file intact when the description has
  // errors.
  if (!ok) {
    fputs(errors.c_str(), stderr);
    return 1;
  }
  // The || order matters: the symbols file is written only once the data file has been, so a
  // failed first write does not leave new offsets beside old shapes.
  if (!WriteWholeFile(output, out.data(), out.size()) ||
      (!symbolsPath.empty() && !WriteWholeFile(symbolsPath, symbols.data(), symbols.size()))) {
    fprintf(stderr, "vmdata: can't write '%s'\n", output.c_str());
    return 1;
  }
  return 0;
}
