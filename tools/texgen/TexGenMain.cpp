// texgen: draws the game's bundled pictures at build time, one drawing a
// name, and writes each as a 32-bit TGA, a BMP or a baseline JPEG (by the
// output's extension). The same name, size and quality give the same bytes on every run.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "Canvas.h"
#include "ImageWrite.h"
#include "Pictures.h"

namespace {

// Largest side a picture may be asked for (the TGA header holds 65535; this
// keeps a mistyped size from asking for gigabytes).
constexpr int MAX_SIDE = 8192;
// Used when --quality is not given; only the JPEG encoder receives it.
constexpr int DEFAULT_QUALITY = 90;

// Prints the help to the given stream: stdout when it was asked for, stderr after a mistake. The
// limits are filled in from the constants that the option parsing checks against.
void Usage(FILE* out) {
  std::fprintf(
      out,
      "usage: texgen NAME OUT.tga|OUT.jpg|OUT.bmp [--size W H] [--quality Q] [--fonts DIR]\n"
      "       texgen --list | --help\n"
      "Draws the picture NAME (a path from the game folder, as --list shows them)\n"
      "into OUT: a .tga is 32-bit uncompressed with alpha, a .bmp (or an animation\n"
      "frame's .001 to .999) 8-bit palettised when it has at most 256 colours, else\n"
      "24-bit, a .jpg or .jpeg baseline JPEG of quality Q (%d to %d, default %d). --size draws at W x H (1 to %d)\n"
      "instead of the game's size; --fonts names the folder of the DejaVu fonts\n"
      "(default %s).\n",
      MIN_JPEG_QUALITY, MAX_JPEG_QUALITY, DEFAULT_QUALITY, MAX_SIDE, ORVALE_TEXGEN_FONTS);
}

// Reads a whole decimal number within low to high, both included. On failure *value keeps its old
// content.
bool ParseInt(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Rejects empty text and anything left after the digits, such as "64px". A number too big for
  // long is clamped by strtol to the largest long, which then fails the range test.
  if (!*text || *end || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

// The encoder to use; KIND_NONE marks an output name that main refuses.
enum EKind { KIND_NONE, KIND_TGA, KIND_JPEG, KIND_BMP };

// Chooses the format from the text after the last dot, without regard to case: "out/Flame.001" is
// a BMP, "out/Leaf.TGA" a TGA.
EKind KindOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a folder, as in "build.d/leaf", and the
  // file has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return KIND_NONE;
  const char* ext = path.c_str() + dot + 1;
  if (!strcasecmp(ext, "tga")) return KIND_TGA;
  if (!strcasecmp(ext, "jpg") || !strcasecmp(ext, "jpeg")) return KIND_JPEG;
  // Animation frames (".001" to ".999") are BMPs, which every loader knows by their first bytes.
  const bool frame = std::strlen(ext) == 3 && std::isdigit(static_cast<unsigned char>(ext[0])) &&
                     std::isdigit(static_cast<unsigned char>(ext[1])) &&
                     std::isdigit(static_cast<unsigned char>(ext[2]));
  if (!strcasecmp(ext, "bmp") || frame) return KIND_BMP;
  return KIND_NONE;
}

// Prints the table in its own order; these names are the ones the NAME argument is matched
// against.
void List() {
  for (int i = 0; i < PictureCount(); ++i) {
    const SPicture& picture = PictureAt(i);
    std::printf("%-30s %4d x %-4d %s\n", picture.m_Name, picture.m_Width, picture.m_Height, picture.m_What);
  }
}

}  // namespace

// Checks the whole command line before drawing, so a mistake there leaves no output behind.
// Returns 0 on success, 2 for a wrong command line, and 1 when drawing or writing fails.
int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--list")) {
    List();
    return 0;
  }
  // A leading '-' in either place means an option stands where NAME or OUT belongs.
  if (argc < 3 || argv[1][0] == '-' || argv[2][0] == '-') {
    Usage(stderr);
    return 2;
  }
  const SPicture* picture = FindPicture(argv[1]);
  if (!picture) {
    std::fprintf(stderr, "texgen: no picture named '%s' (texgen --list shows them)\n", argv[1]);
    return 2;
  }
  const std::string out = argv[2];
  const EKind kind = KindOf(out);
  if (kind == KIND_NONE) {
    std::fprintf(stderr, "texgen: '%s' is neither .tga nor .jpg\n", argv[2]);
    return 2;
  }
  // The picture's own size applies unless --size replaces it below.
  int width = picture->m_Width, height = picture->m_Height, quality = DEFAULT_QUALITY;
  std::string fonts = ORVALE_TEXGEN_FONTS;
  // Each branch tests that enough arguments remain before it reads them, then skips those it used.
  // A missing or out-of-range value falls through to the last branch, so "--size 64" alone is
  // reported as a bad option. When an option is repeated, the last one counts.
  for (int i = 3; i < argc; ++i) {
    const bool has1 = i + 1 < argc, has2 = i + 2 < argc;
    if (!std::strcmp(argv[i], "--size") && has2 && ParseInt(argv[i + 1], 1, MAX_SIDE, &width) &&
        ParseInt(argv[i + 2], 1, MAX_SIDE, &height)) {
      i += 2;
    } else if (!std::strcmp(argv[i], "--quality") && has1 &&
               ParseInt(argv[i + 1], MIN_JPEG_QUALITY, MAX_JPEG_QUALITY, &quality)) {
      i += 1;
    } else if (!std::strcmp(argv[i], "--fonts") && has1) {
      fonts = argv[++i];
    } else {
      std::fprintf(stderr, "texgen: bad option '%s'\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  CCanvas canvas(width, height, 0);
  std::string error;
  // Nothing has been written yet, so a font that can't be read leaves an existing output file
  // untouched.
  if (!picture->m_Draw(&canvas, fonts, &error)) {
    std::fprintf(stderr, "texgen: %s\n", error.c_str());
    return 1;
  }
  // KIND_NONE was refused above, so whatever is neither TGA nor BMP here is JPEG.
  const std::vector<std::uint8_t> bytes = kind == KIND_TGA   ? EncodeTga32(canvas)
                                          : kind == KIND_BMP ? EncodeBmp(canvas)
                                                             : EncodeJpeg(canvas, quality);
  if (!WriteWholeFile(out, bytes)) {
    std::fprintf(stderr, "texgen: can't write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
