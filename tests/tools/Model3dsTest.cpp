// model3ds and its writer: the help, the chunk layout of each statement of
// the text form, the bytes of the fields, and errors named by file and line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "Model3dsWriter.h"
#include "TestDir.h"

namespace {

// The tests below check the same writer from two sides: through the built command, by Run, and
// directly through Parse3dsText and Write3dsModel, where the chunks can be looked at one by one.
class Model3ds : public CTestDir {
 protected:
  // The error stream is folded into the output, so a test sees messages whichever stream the tool
  // prints them on.
  int Run(const std::string& arguments, std::string* output) {
    return RunCommand(std::string(ORVALE_BINARY_DIR) + "/tools/model3ds " + arguments + " 2>&1", output);
  }
};

// Puts four bytes together lowest first, so the result does not depend on the machine's byte
// order: 06 00 00 00 is 6. Each byte is widened before its shift, which keeps the top one out of
// an int's sign bit. The caller must leave at least four bytes from the given place.
std::uint32_t U32At(const Bytes3ds& b, size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

float FloatAt(const Bytes3ds& b, size_t at) {
  // The bits are copied rather than read through a cast pointer, which would break the aliasing
  // rules and could be misaligned.
  const std::uint32_t bits = U32At(b, at);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The chunks as "id@depth" in writing order.
std::string Layout(const C3dsWriter& w) {
  std::string out;
  for (const S3dsChunkSpan& c : w.Chunks()) {
    int depth = 0;
    // Depth is the number of steps along the parent indices until a negative one, so the root
    // chunk, which has no parent, gets 0 and its direct children 1.
    for (int p = c.m_Parent; p >= 0; p = w.Chunks()[static_cast<size_t>(p)].m_Parent) ++depth;
    char text[32];
    // Every entry ends in a space, the last one too, so the expected layouts must also end in one.
    std::snprintf(text, sizeof text, "%04X@%d ", c.m_Id, depth);
    out += text;
  }
  return out;
}

TEST_F(Model3ds, TheHelpNamesTheCommandAndTheTextForm) {
  std::string output;
  EXPECT_EQ(Run("--help", &output), 0);
  EXPECT_EQ(output.rfind("usage: model3ds SOURCE.txt OUT.3DS\n", 0), 0u) << output;
  for (const char* word : {"material NAME", "object NAME", "group MATERIAL", "node ID NAME PARENT", "chunk ID"})
    EXPECT_NE(output.find(word), std::string::npos) << word;
  EXPECT_EQ(Run("", &output), 2);
}

// Each case isolates a few statements. An empty text still gives the root with two children. In
// the materials, "maskfirst" puts A210 ahead of A200, and "floatpercent" turns the 0030 under A050
// into 0031 but leaves those under the maps alone. A "node" brings B000 with B008, while
// "keyframer" with "nosegment" leaves B000 bare.
TEST_F(Model3ds, EachStatementWritesItsChunks) {
  struct SCase {
    const char* m_Text;
    const char* m_Layout;
  } const cases[] = {
      {"", "4D4D@0 0002@1 3D3D@1 "},
      {"material M\ntexture t.bmp\nmask m.bmp\ntwosided\ntransparency 40\nselfillum 10\n",
       "4D4D@0 0002@1 3D3D@1 AFFF@2 A000@3 A050@3 0030@4 A084@3 0030@4 A081@3 A200@3 0030@4 A300@4 A210@3 0030@4 "
       "A300@4 "},
      {"material M\ntexture t.bmp\nmask m.bmp\nmaskfirst\nfloatpercent\ntransparency 40\n",
       "4D4D@0 0002@1 3D3D@1 AFFF@2 A000@3 A050@3 0031@4 A210@3 0030@4 A300@4 A200@3 0030@4 A300@4 "},
      {"object O\npoint 0 0 0\npoint 1 0 0\npoint 0 1 0\nuv 0 0\nuv 1 0\nuv 0 1\nface 0 1 2\ngroup M 0\n"
       "smoothing 1\naxes 1 0 0 0 1 0 0 0 1 5 6 7\nchunk 4165 01 02\n",
       "4D4D@0 0002@1 3D3D@1 4000@2 4100@3 4110@4 4140@4 4160@4 4120@4 4130@5 4150@5 4165@4 "},
      {"light 1 2 3\ncolour 1 1 1\nspot 0 0 0 10 20\nrange 1 2\nmultiplier 3\n",
       "4D4D@0 0002@1 3D3D@1 4000@2 4600@3 0010@4 4610@4 4659@4 465A@4 465B@4 "},
      {"node 0 O -1\npivot 1 2 3\n",
       "4D4D@0 0002@1 3D3D@1 B000@1 B008@2 B002@2 B030@3 B010@3 B013@3 B020@3 B021@3 B022@3 "},
      {"keyframer\nnosegment\n", "4D4D@0 0002@1 3D3D@1 B000@1 "},
      {"chunk 1234 ff\n", "4D4D@0 0002@1 3D3D@1 1234@2 "},
  };
  for (const SCase& c : cases) {
    S3dsModelDesc model;
    std::string errors;
    ASSERT_TRUE(Parse3dsText(c.m_Text, "t.txt", &model, &errors)) << errors;
    C3dsWriter w;
    Write3dsModel(model, &w);
    EXPECT_EQ(Layout(w), c.m_Layout) << c.m_Text;
    // Every size covers its chunk exactly.
    for (const S3dsChunkSpan& span : w.Chunks()) EXPECT_EQ(U32At(w.Data(), span.m_Offset + 2), span.m_Size);
    // The root's size counts its own header and must equal the whole output, so nothing may be
    // written before or after it.
    EXPECT_EQ(w.Chunks()[0].m_Size, w.Data().size());
  }
}

TEST_F(Model3ds, FieldsAreLittleEndianAndShapesAreMapped) {
  S3dsModelDesc model;
  std::string errors;
  ASSERT_TRUE(Parse3dsText("object O\npoint 1.5 -2 3\nface 0 0 0 5\nnode 3 O -1\n", "t.txt", &model, &errors));
  C3dsWriter w;
  Write3dsModel(model, &w);
  const Bytes3ds& b = w.Data();
  const S3dsChunkSpan* points = nullptr;
  const S3dsChunkSpan* faces = nullptr;
  const S3dsChunkSpan* header = nullptr;
  for (const S3dsChunkSpan& c : w.Chunks()) {
    if (c.m_Id == 0x4110) points = &c;
    if (c.m_Id == 0x4120) faces = &c;
    if (c.m_Id == 0xB010) header = &c;
  }
  // Stops here if a chunk was not written, since the checks below go through these pointers.
  ASSERT_TRUE(points && faces && header);
  // A chunk starts with a two-byte id and a four-byte size, so its content begins at 6. Here that
  // is a 16-bit count, whose low byte is 1, and the first point's X, Y and Z follow at 8, 12 and
  // 16.
  EXPECT_EQ(b[points->m_Offset + 6], 1);
  EXPECT_FLOAT_EQ(FloatAt(b, points->m_Offset + 8), 1.5f);
  EXPECT_FLOAT_EQ(FloatAt(b, points->m_Offset + 12), -2.0f);
  EXPECT_EQ(b[faces->m_Offset + 8 + 6], 5);  // the flags after three corners
  // "O\0", two flag words, then the parent -1.
  EXPECT_EQ(b[header->m_Offset + 6 + 2 + 4], 0xFF);
  // The parent takes two bytes, and -1 sets both to FF.
  EXPECT_EQ(b[header->m_Offset + 6 + 2 + 5], 0xFF);

  S3dsModelDesc shapes;
  ASSERT_TRUE(Parse3dsText("object B\nbox 0 0 0 1 2 3\ncylinder 0 0 0 1 2 8\n", "t.txt", &shapes, &errors));
  const S3dsObjectDesc& o = shapes.m_Objects[0];
  // Both shapes go into one object: the box adds 24 points, four for each of six sides, and the
  // cylinder of 8 adds 18. The faces are 12 for the box and 16, two for each of the eight, for the
  // cylinder.
  EXPECT_EQ(o.m_Points.size(), 24u + 18u);
  EXPECT_EQ(o.m_Mapping.size(), o.m_Points.size());
  EXPECT_EQ(o.m_Faces.size(), 12u + 16u);
  // The first three entries of a face are its corners. They must index the object's joint point
  // list, also for the shape that was added second.
  for (const auto& f : o.m_Faces)
    for (int c = 0; c < 3; ++c) EXPECT_LT(f[static_cast<size_t>(c)], o.m_Points.size());
}

// One run reports all four bad lines, so parsing has to go on after an error. The word "texture"
// is known, but belongs to a material and is refused while an object is open; 70000 does not fit
// the 16 bits of a corner.
TEST_F(Model3ds, ErrorsNameTheFileAndLineAndWriteNothing) {
  WriteFile("bad.txt", "object O\npoint 1 2\nface 0 1 70000\ntexture t.bmp\nbogus\n");
  std::string output;
  EXPECT_EQ(Run("bad.txt out.3DS", &output), 1);
  EXPECT_EQ(output,
            "bad.txt:2: point needs X Y Z\n"
            "bad.txt:3: face corners and flags are 0 to 65535\n"
            "bad.txt:4: unknown statement 'texture' here\n"
            "bad.txt:5: unknown statement 'bogus' here\n");
  EXPECT_FALSE(Exists("out.3DS"));
  EXPECT_EQ(Run("missing.txt out.3DS", &output), 1);
  EXPECT_EQ(output, "model3ds: can't read 'missing.txt'\n");
}

// Ties the command to the library: the file on disk must be byte for byte what the direct calls
// give for the same text, so the layout checks above hold for the command's output too.
TEST_F(Model3ds, TheCommandWritesWhatTheLibraryWrites) {
  const std::string text = "material M\ntexture t.bmp\nobject O\nbox 0 0 0 1 1 1\ngroup M 0 1\n";
  WriteFile("good.txt", text);
  std::string output;
  ASSERT_EQ(Run("good.txt good.3DS", &output), 0) << output;
  S3dsModelDesc model;
  std::string errors;
  ASSERT_TRUE(Parse3dsText(text, "good.txt", &model, &errors));
  const Bytes3ds bytes = Write3dsModel(model);
  EXPECT_EQ(ReadFile("good.3DS"), std::string(bytes.begin(), bytes.end()));
}

}  // namespace
