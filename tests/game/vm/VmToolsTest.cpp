// The assembler's encodings and messages, and the data builder's layouts.
#include "TestDir.h"
#include "VmAssembler.h"
#include "VmData.h"

#include <gtest/gtest.h>

namespace {

// Appends byte by byte, so zeros in the middle are kept, where a string built from a literal would
// end at the first. -1 and 0xFF give the same byte.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += (char)v;
  return s;
}

struct SEncodingCase {
  const char* m_Source;
  std::string m_Bytes;
};

class CEncodingTest : public ::testing::TestWithParam<SEncodingCase> {};

TEST_P(CEncodingTest, AssemblesToTheMachineEncoding) {
  std::vector<std::uint8_t> code;
  std::string errors;
  ASSERT_TRUE(AssembleVm(GetParam().m_Source, "t.asm", &code, &errors)) << errors;
  EXPECT_EQ(std::string(code.begin(), code.end()), GetParam().m_Bytes);
}

// Words are stored high byte first: text 300 gives 1, 44. In a comparison the second byte holds
// the condition, plus 0x80 for a variable operand or 0x40 for a two-byte constant: jle with 255 or
// less would fit one byte, but 256 gives 0x45, 1, 1, 0, and the .w suffix forces the long form
// even for 7. Shape offsets are halved: poly 0x20 stores 0x10, and poly80 0x0246 stores 0x0123
// with 0x80 set in its high byte, giving 0x81, 0x23. An x of 300 stores 44 and moves the other 256
// into the opcode, 0x78 instead of 0x68.
const SEncodingCase k_EncodingCases[] = {
    {"set v1, 0x1234", Bytes({0, 1, 0x12, 0x34})},
    {"set v255, -1", Bytes({0, 255, 0xFF, 0xFF})},
    {"mov v2, v3", Bytes({1, 2, 3})},
    {"add v2, v3", Bytes({2, 2, 3})},
    {"addi v2, 0x0102", Bytes({3, 2, 1, 2})},
    {".org 0x0300\nx: call x", std::string(0x300, '\0') + Bytes({4, 3, 0})},
    {"ret", Bytes({5})},
    {"yield", Bytes({6})},
    {"x: jmp x", Bytes({7, 0, 0})},
    {"start 63, 0xABCD", Bytes({8, 63, 0xAB, 0xCD})},
    {"djnz v4, 0x10", Bytes({9, 4, 0, 0x10})},
    {"jeq v1, 7, 2", Bytes({10, 0, 1, 7, 0, 2})},
    {"jne v1, v9, 2", Bytes({10, 0x81, 1, 9, 0, 2})},
    {"jgt v1, -1, 2", Bytes({10, 0x42, 1, 0xFF, 0xFF, 0, 2})},
    {"jge.w v1, 7, 2", Bytes({10, 0x43, 1, 0, 7, 0, 2})},
    {"jlt v1, 255, 2", Bytes({10, 4, 1, 255, 0, 2})},
    {"jle v1, 256, 2", Bytes({10, 0x45, 1, 1, 0, 0, 2})},
    {"jcc 0x86, v1, v2, 3", Bytes({10, 0x86, 1, 2, 0, 3})},
    {"jcc 7, v1, 9, 3", Bytes({10, 7, 1, 9, 0, 3})},
    {"palette 12", Bytes({11, 12, 0})},
    {"tasks 1, 0x7F, 0x80", Bytes({12, 1, 0x7F, 0x80})},
    {"page 0xFF", Bytes({13, 0xFF})},
    {"fill 2, 9", Bytes({14, 2, 9})},
    {"copy 0x81, 2", Bytes({15, 0x81, 2})},
    {"show 0xFE", Bytes({16, 0xFE})},
    {"end", Bytes({17})},
    {"text 300, 2, 8, 15", Bytes({18, 1, 44, 2, 8, 15})},
    {"sub v1, v2", Bytes({19, 1, 2})},
    {"andi v1, 0xFF00", Bytes({20, 1, 0xFF, 0})},
    {"ori v1, 1", Bytes({21, 1, 0, 1})},
    {"shl v1, 3", Bytes({22, 1, 0, 3})},
    {"shr v1, 3", Bytes({23, 1, 0, 3})},
    {"sound 12, 16, 63, 3", Bytes({24, 0, 12, 16, 63, 3})},
    {"load 16003", Bytes({25, 0x3E, 0x83})},
    {"music 7", Bytes({26, 0, 7, 0, 0, 0})},
    {"nop", Bytes({27})},
    {"poly80 0x0246, 10, 230", Bytes({0x81, 0x23, 10, 230})},
    {"poly 0x20, 10, 20", Bytes({0x68, 0, 0x10, 10, 20})},
    {"poly 0x20, 300, 20", Bytes({0x78, 0, 0x10, 44, 20})},
    {"poly 0x20, v3, v4", Bytes({0x54, 0, 0x10, 3, 4})},
    {"poly 0x20, =10, -1", Bytes({0x40, 0, 0x10, 0, 10, 0xFF, 0xFF})},
    {"poly 0x20, 1, 2, 128", Bytes({0x6A, 0, 0x10, 1, 2, 128})},
    {"poly 0x20, 1, 2, v5", Bytes({0x69, 0, 0x10, 1, 2, 5})},
    {"polys 0x20, 1, 2", Bytes({0x6B, 0, 0x10, 1, 2})},
    {".var x 7\n.equ here 0x20\nset x, here + 2 - 1", Bytes({0, 7, 0, 0x21})},
    {".byte 1, 'A', -1\n.word 0x1234, -2", Bytes({1, 65, 0xFF, 0x12, 0x34, 0xFF, 0xFE})},
    // A forward label in a comparison takes the two-byte form, laid out once.
    {"jeq v1, later, later\nlater: end", Bytes({10, 0x40, 1, 0, 7, 0, 7, 17})},
    {"lbl: ; a comment\n  yield ; another\n\n", Bytes({6})},
};

// Tests are numbered by their place in the table, from 0, so a case put in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Mnemonics, CEncodingTest, ::testing::ValuesIn(k_EncodingCases));

struct SErrorCase {
  const char* m_Source;
  const char* m_Message;
};

class CAssemblerErrorTest : public ::testing::TestWithParam<SErrorCase> {};

TEST_P(CAssemblerErrorTest, NamesTheLine) {
  std::vector<std::uint8_t> code;
  std::string errors;
  EXPECT_FALSE(AssembleVm(GetParam().m_Source, "t.asm", &code, &errors));
  // The expected message need only be a part of the errors, so a case may leave out the end of a
  // long one.
  EXPECT_NE(errors.find(GetParam().m_Message), std::string::npos) << errors;
}

// Lines count from 1, and the two-line cases put the fault on the second to show that the number
// follows it; a name defined twice is reported at its second definition. An odd shape offset is
// refused because only its half is encoded, so the lowest bit would be lost.
const SErrorCase k_ErrorCases[] = {
    {"yield\njump x", "t.asm:2: unknown mnemonic 'jump'"},
    {"jmp nowhere", "t.asm:1: unknown name 'nowhere'"},
    {"set v1, 70000", "t.asm:1: value out of range"},
    {"set v256, 1", "t.asm:1: variable number out of range"},
    {"fill 1", "t.asm:1: 'fill' needs 2 operands"},
    {"poly80 3, 1, 1", "t.asm:1: shape offset must be even"},
    {"poly 2, 1, 1, 300", "t.asm:1: value out of range"},
    {"poly 2, 1", "t.asm:1: 'poly' needs an offset, x and y"},
    {".include \"missing.inc\"", "t.asm:1: can't include"},
    {"yield\n.org 0", "t.asm:2: .org cannot go back"},
    {"x: yield\nx: end", "t.asm:2: 'x' defined twice"},
    {"jcc 300, v1, 1, 0", "t.asm:1: condition out of range"},
    {"9x: end", "t.asm:1: bad label"},
};

INSTANTIATE_TEST_SUITE_P(Faults, CAssemblerErrorTest, ::testing::ValuesIn(k_ErrorCases));

class CToolFilesTest : public CTestDir {};

TEST_F(CToolFilesTest, IncludesComeFromBesideThenTheIncludeFolders) {
  WriteFile("src/main.asm", ".include \"near.inc\"\n.include \"far.inc\"\nset v1, NEAR + FAR");
  WriteFile("src/near.inc", ".equ NEAR 1\n");
  WriteFile("gen/far.inc", ".equ FAR 0x100\n");
  std::vector<std::uint8_t> code;
  std::string errors;
  // The path given here decides what "beside" means: near.inc is found in src, and far.inc, which
  // is only in gen, through the folder list. The sum 1 + 0x100 is 0x0101, hence the last two bytes
  // 1, 1.
  ASSERT_TRUE(AssembleVm(ReadFile("src/main.asm"), "src/main.asm", &code, &errors, {"gen"})) << errors;
  EXPECT_EQ(std::string(code.begin(), code.end()), Bytes({0, 1, 1, 1}));
}

TEST(VmDataTest, PalettesLandAtTheirOffsets) {
  ByteVector out;
  std::string errors;
  ASSERT_TRUE(BuildPalettes("palette 0 FFF 123\npalette 63 000 000 A5C", "p", &out, &errors)) << errors;
  // All 64 palettes of 16 two-byte colours are written, 64 x 32 bytes, even though the text names
  // two. ASSERT stops the test here, before the indexes below could run past a shorter result.
  ASSERT_EQ(out.size(), 2048u);
  EXPECT_EQ(out[0], 0x0F);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0x01);
  EXPECT_EQ(out[3], 0x23);
  // Palette 63 starts at byte 2016, and A5C is its third colour, so it lies 4 bytes further on.
  EXPECT_EQ(out[63 * 32 + 4], 0x0A);
  EXPECT_EQ(out[63 * 32 + 5], 0x5C);
  EXPECT_FALSE(BuildPalettes("palette 64 000", "p", &out, &errors));
  EXPECT_NE(errors.find("p:1:"), std::string::npos);
  EXPECT_FALSE(BuildPalettes("palette 1 12G", "p", &out, &errors));
}

TEST(VmDataTest, PolygonsGroupsAndSymbols) {
  ByteVector out;
  std::string symbols, errors;
  ASSERT_TRUE(
      BuildPolygons("point P 3\n"
                    "polygon Q 5 10 4  10 0 10 4\n"
                    "  0 4 0 0\n"
                    ".at 0x40\n"
                    "group G 1 2\n"
                    "child Q 3 4\n"
                    "child P 5 6 0x87 0x4F\n",
                    "g", &out, &symbols, &errors))
      << errors;
  // The first byte is 0xC0 plus the colour, then come width, height and the number of points. Q
  // has its points on two source lines, but they are stored as one list.
  const ByteVector expected = {0xC3, 0,  1, 4,                             // P at 0
                               0xC5, 10, 4, 4, 10, 0, 10, 4, 0, 4, 0, 0};  // Q at 4
  ASSERT_EQ(out.size(), 0x40u + 4 + 4 + 6);
  EXPECT_EQ(ByteVector(out.begin(), out.begin() + 16), expected);
  // The group's header is 2, x, y and the number of children less one, so two children give 1. A
  // child starts with its shape's offset halved: Q at 4 gives 0x0002. P at 0 has two extra bytes,
  // which sets the top bit, 0x8000, and makes its entry 6 bytes long instead of 4.
  EXPECT_EQ(ByteVector(out.begin() + 0x40, out.end()),
            (ByteVector{2, 1, 2, 1, 0x00, 0x02, 3, 4, 0x80, 0x00, 5, 6, 0x87, 0x4F}));
  // Offsets are written in decimal, 0x40 as 64, as .equ lines that the assembler can include.
  EXPECT_EQ(symbols, ".equ P 0\n.equ Q 4\n.equ G 64\n");

  // Only the refusal is checked here, among others for a group without children, a child of an
  // unknown name and a child outside a group.
  const char* const faults[] = {"group G 0 0\n",
                                "group G 0 0\nchild NONE 0 0\n",
                                "child P 0 0\n",
                                "polygon A 64 1 1 0 0\n",
                                "point P 1\npoint P 2\n",
                                ".at 3\n",
                                "blob X\n"};
  for (const char* text : faults) EXPECT_FALSE(BuildPolygons(text, "g", &out, &symbols, &errors)) << text;
}

struct SPolygonFault {
  const char* m_Text;
  const char* m_Message;
};

class CPolygonFaultTest : public ::testing::TestWithParam<SPolygonFault> {};

// Polygons the machine would refuse to draw are refused when built, at the
// line of the polygon, even when its points run on over further lines.
TEST_P(CPolygonFaultTest, RefusesWhatTheMachineRefuses) {
  ByteVector out;
  std::string symbols, errors;
  EXPECT_FALSE(BuildPolygons(GetParam().m_Text, "shapes.txt", &out, &symbols, &errors));
  EXPECT_NE(errors.find(GetParam().m_Message), std::string::npos) << errors;
}

const SPolygonFault k_PolygonFaults[] = {
    {"point P 3\npolygon A 5 10 4  10 0 10 4 0 4 0", "shapes.txt:2: polygon 'A' has an odd number of coordinates"},
    {"polygon A 5 10 4  10 0 10 4\n  0 4 0\npoint P 3", "shapes.txt:1: polygon 'A' has an odd number of coordinates"},
    {"polygon A 5 10 4", "shapes.txt:1: polygon 'A' has 0 points"},
    {"polygon A 5 10 4  10 0 0 0\n.at 0x20", "shapes.txt:1: polygon 'A' has 2 points"},
    {"polygon A 5 10 4  10 0 10 4 5 4 0 4 0 0\ngroup G 0 0\nchild A 0 0", "shapes.txt:1: polygon 'A' has 5 points"},
};

INSTANTIATE_TEST_SUITE_P(Polygons, CPolygonFaultTest, ::testing::ValuesIn(k_PolygonFaults));

TEST(VmDataTest, BitmapHeaderAndPixels) {
  ByteVector out;
  std::string errors;
  ASSERT_TRUE(BuildBmp("size 3 2\ncolours 2\ncolour 1 102030\nfill 1\nrect 1 0 1 1 0\nrow 1 0 1 0", "b", &out, &errors))
      << errors;
  // The 54 header bytes are followed by 2 colours of 4 bytes and 2 rows of 3 pixels, each padded
  // to 4.
  ASSERT_EQ(out.size(), 54u + 8 + 8);
  EXPECT_EQ(out[0], 'B');
  // Header numbers are stored low byte first, so a value below 256 can be checked by its first
  // byte alone.
  EXPECT_EQ(out[18], 3);         // width
  EXPECT_EQ(out[22], 2);         // height
  EXPECT_EQ(out[28], 8);         // bits
  EXPECT_EQ(out[46], 2);         // colour count
  EXPECT_EQ(out[54 + 4], 0x30);  // colour 1: blue, green, red
  EXPECT_EQ(out[54 + 6], 0x10);
  // Bottom row first, padded to 4: row 1 then row 0.
  EXPECT_EQ(ByteVector(out.begin() + 62, out.end()), (ByteVector{0, 1, 0, 0, 1, 0, 1, 0}));
  EXPECT_FALSE(BuildBmp("fill 1", "b", &out, &errors));
  EXPECT_FALSE(BuildBmp("size 0 2", "b", &out, &errors));
}

TEST(VmDataTest, BuiltinFontDrawsItsGlyphsInTheCells) {
  ByteVector out;
  std::string errors;
  // One row of two 4 x 6 cells from 'A': each glyph 3 x 5 at (0, 0) of its cell.
  ASSERT_TRUE(BuildBmp("size 8 6\nfont 2 1 4 6 65 1", "f", &out, &errors)) << errors;
  int rows[5];
  // A lower-case letter has a glyph too; the rows themselves are not compared here.
  ASSERT_TRUE(BuiltinGlyph('b', rows));
  // Without a colours line the table has 256 entries of 4 bytes. Rows are stored bottom first,
  // hence 5 - y, and a width of 8 needs no padding: pixel (4, 0), the left column of the second
  // cell, is at 54 + 1024 + 40 + 4.
  auto pixel = [&](int x, int y) { return out[54 + 256 * 4 + (size_t)(5 - y) * 8 + x]; };
  EXPECT_EQ(pixel(4, 0), 1);  // 'B' 110 on top
  EXPECT_EQ(pixel(6, 0), 0);
  EXPECT_EQ(pixel(1, 0), 1);  // 'A' 010 on top
  EXPECT_EQ(pixel(0, 0), 0);
  EXPECT_FALSE(BuiltinGlyph(0xE9, rows));
}

}  // namespace

namespace {

TEST(VmDataTest, GradientAndRamp) {
  ByteVector out;
  std::string errors;
  // The ramp may come before the size and colours lines. With 3 colours the pixels start at 54 +
  // 12 = 66.
  ASSERT_TRUE(BuildBmp("ramp 0 2 000000 204060\nsize 1 3\ncolours 3\ngradient 0 0 1 3 0 2", "g", &out, &errors))
      << errors;
  // Entry 1 is half way: 10 20 30 (stored blue, green, red).
  EXPECT_EQ(ByteVector(out.begin() + 54 + 4, out.begin() + 54 + 8), (ByteVector{0x30, 0x20, 0x10, 0}));
  // Rows 0, 1, 2 take colours 0, 1, 2; stored bottom row first, padded to 4.
  EXPECT_EQ(ByteVector(out.begin() + 66, out.end()), (ByteVector{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(VmDataTest, WaveHeaderAndSamples) {
  ByteVector out;
  std::string errors;
  // Lengths are in milliseconds: 1 at 8000 samples a second makes 8. Samples are unsigned bytes
  // around 128, so a tone of strength 100 swings between 228 and 28, and at 2000 Hz it repeats
  // every 4 samples.
  ASSERT_TRUE(BuildWav("rate 8000\nsilence 1\ntone 2000 1 100", "w", &out, &errors)) << errors;
  // 8 samples of silence, then 8 of a tone at a quarter of the rate: 0, 1, 0, -1.
  ASSERT_EQ(out.size(), 44u + 16);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 60 - 8 = 52.
  EXPECT_EQ(out[4], 36 + 16);
  EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(out[20], 1);  // PCM
  EXPECT_EQ(out[22], 1);  // mono
  // 8000 is 0x1F40, too big for one byte, so the low byte 0x40 and the high byte 0x1F are joined.
  EXPECT_EQ(out[24] | out[25] << 8, 8000);
  EXPECT_EQ(out[34], 8);   // bits
  EXPECT_EQ(out[40], 16);  // data bytes
  EXPECT_EQ(ByteVector(out.begin() + 44, out.end()),
            (ByteVector{128, 128, 128, 128, 128, 128, 128, 128, 128, 228, 128, 28, 128, 228, 128, 28}));
  EXPECT_FALSE(BuildWav("tone 1 1", "w", &out, &errors));
  // An empty text is refused instead of giving a header with no samples.
  EXPECT_FALSE(BuildWav("", "w", &out, &errors));
}

}  // namespace
