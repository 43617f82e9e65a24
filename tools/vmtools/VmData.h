// The data builder's readers: palettes, polygon data and 8-bit BMP files from
// text descriptions, in exactly the layouts the machine's video reads.
//
// Palettes (the 2048-byte palette file, 64 palettes of 16 colours):
//   palette N  RGB RGB ...      up to 16 colours of three hex digits (0x0RGB)
//
// Polygons (shapes at even byte offsets, laid out in order from offset 0):
//   .at OFFSET                  the next shape starts here (even, never back)
//   polygon NAME COLOUR W H  x y x y ...   colour 0-63, box W x H, the points
//                               (lines that begin with a number add points)
//   point NAME COLOUR           a single point
//   group NAME X Y              the origin offset; then its children:
//   child SHAPE X Y [COLOUR TAG]   with COLOUR (the colour byte, bit 7 allowed)
//                               and TAG the child is flagged
//   raw NAME b b b ...          bytes as they stand
// The symbols text gives ".equ NAME offset" for the assembler.
//
// Bitmaps (8-bit BMP with a 40-byte information header):
//   size W H    colours N (the count field; 0 means 256)    colour I RRGGBB
//   ramp FIRST LAST RRGGBB RRGGBB   palette entries running between two colours
//   fill I      rect X Y W H I     row Y b b b ...
//   gradient X Y W H FIRST LAST     rows from colour FIRST down to LAST
//   font COLUMNS ROWS CELLW CELLH FIRST I   the built-in glyphs in a grid
//
// Sounds (8-bit mono PCM WAVE):
//   rate HZ      tone FREQUENCY MS VOLUME(0-127)      noise MS VOLUME      silence MS
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<std::uint8_t> ByteVector;

bool BuildPalettes(const std::string& text, const std::string& file, ByteVector* out, std::string* errors);
bool BuildPolygons(const std::string& text, const std::string& file, ByteVector* out, std::string* symbols,
                   std::string* errors);
bool BuildBmp(const std::string& text, const std::string& file, ByteVector* out, std::string* errors);
bool BuildWav(const std::string& text, const std::string& file, ByteVector* out, std::string* errors);

// An 8-bit BMP: palette of colourCount XRGB entries (the count field written
// as countField), pixels top row first.
ByteVector WriteBmp8(int width, int height, const std::vector<std::uint32_t>& palette, std::uint32_t countField,
                     const std::vector<std::uint8_t>& pixels);
// A 24-bit BMP of an 8-bit page shown through a palette of XRGB entries.
ByteVector WriteBmp24(int width, int height, const std::uint8_t* pixels, const std::uint32_t* palette);
// The built-in glyph of a character: 5 rows of 3 bits (bit 2 the left column);
// false when it has none.
bool BuiltinGlyph(int character, int rows[5]);
