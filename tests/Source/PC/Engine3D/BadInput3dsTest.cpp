// Damaged 3DS files: every truncation of each fixture and of the bundled
// lantern, and every chunk's size set to 0, 5, 6, one past its parent and
// 0xFFFFFFFF. Each read ends with a message (or, where the damage changes
// nothing that is read, the same tree), never a crash or a stray access (the
// sanitizer build runs the same sweep).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Model3dsFixture.h"

namespace {

class CBadInput3dsTest : public C3dsFixture {
 protected:
  // Materials with their fields, objects and the tree, as text.
  std::string Summary(C3dsObj* tree) {
    std::string out = Dump(tree);
    for (CMatTex* m = g_MatLib ? g_MatLib->m_FirstMaterial : nullptr; m; m = m->m_Next)
      out += std::to_string(m->m_Transparency) + " " + std::to_string(m->m_SelfIllumination) + " " +
             std::to_string(m->m_TwoSided) + " " + std::to_string(m->m_OpacityMap) + "\n";
    return out;
  }
  static bool HasMessage(const std::string& log) {
    return log.find("Warning") != std::string::npos || log.find("Error") != std::string::npos;
  }

  // Every truncation, then every chunk size damaged, of one file.
  void Sweep(const std::string& what, const C3dsWriter& writer) {
    const Bytes3ds& whole = writer.Data();
    const std::string intact = Summary(Read(whole));
    ASSERT_FALSE(HasMessage(m_Log)) << what << "\n" << m_Log;
    for (size_t length = 0; length < whole.size(); ++length) {
      Read(Bytes3ds(whole.begin(), whole.begin() + static_cast<long>(length)));
      EXPECT_TRUE(HasMessage(m_Log)) << what << " cut to " << length;
    }
    const auto& chunks = writer.Chunks();
    for (size_t i = 0; i < chunks.size(); ++i) {
      const S3dsChunkSpan& c = chunks[i];
      const size_t parentEnd = c.m_Parent < 0 ? whole.size() : chunks[c.m_Parent].m_Offset + chunks[c.m_Parent].m_Size;
      const std::uint32_t pastParent = static_cast<std::uint32_t>(parentEnd - c.m_Offset + 1);
      for (std::uint32_t size : {0u, 5u, 6u, pastParent, 0xFFFFFFFFu}) {
        Bytes3ds bytes = whole;
        for (int k = 0; k < 4; ++k) bytes[c.m_Offset + 2 + k] = static_cast<std::uint8_t>(size >> (8 * k));
        const std::string summary = Summary(Read(bytes));
        // Sub-chunks read as fields (a percentage's) are not walked: their
        // size changes nothing, and nothing needs saying.
        if (!HasMessage(m_Log)) {
          EXPECT_EQ(summary, intact) << what << ": chunk " << i << " (0x" << std::hex << c.m_Id << std::dec << ") at "
                                     << c.m_Offset << " size " << size << " changed the tree silently\n"
                                     << m_Log;
        }
      }
    }
  }
};

S3dsModelDesc RichModel() {
  S3dsModelDesc model;
  S3dsMaterialDesc glass;
  glass.m_Name = "Glass";
  glass.m_Texture = "glass.bmp";
  glass.m_Mask = "glassm.bmp";
  glass.m_Transparency = 40;
  glass.m_SelfIllum = 10;
  glass.m_FloatPercent = true;
  glass.m_TwoSided = true;
  S3dsMaterialDesc metal;
  metal.m_Name = "Metal";
  metal.m_Texture = "metal.bmp";
  metal.m_Mask = "metalm.bmp";
  metal.m_MaskFirst = true;
  metal.m_Transparency = 5;
  model.m_Materials = {glass, metal};
  for (const char* name : {"Body", "Lid"}) {
    S3dsObjectDesc o;
    o.m_Name = name;
    o.m_Points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    o.m_Mapping = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    o.m_Faces = {{0, 1, 2, 7}, {1, 3, 2, 7}};
    o.m_HasAxes = true;
    o.m_Groups = {{"Glass", {0}}, {"Metal", {1}}};
    o.m_Smoothing = {1, 1};
    o.m_ObjectExtra = {{0x4165, {3}}};
    model.m_Objects.push_back(o);
  }
  S3dsLightDesc light;
  light.m_Spot = light.m_HasRange = light.m_HasMultiplier = true;
  model.m_Lights.push_back(light);
  model.m_EditorExtra = {{0x0100, {0, 0, 0x80, 0x3F}}};
  model.m_Nodes = {{0, "Body", -1}, {1, "$$$DUMMY", 0}, {2, "Lid", 1}};
  model.m_Nodes[2].m_HasPivot = true;
  return model;
}

TEST_F(CBadInput3dsTest, EveryDamageOfTheFixturesGivesItsMessage) {
  {
    C3dsWriter writer;
    Write3dsModel(RichModel(), &writer);
    Sweep("the rich model", writer);
  }
  {
    S3dsModelDesc model;
    model.m_Objects.push_back(Triangle("T"));
    C3dsWriter writer;
    Write3dsModel(model, &writer);
    Sweep("one triangle", writer);
  }
}

TEST_F(CBadInput3dsTest, EveryDamageOfTheBundledLanternGivesItsMessage) {
  for (const char* name : {"Lantern", "LanternLow"}) {
    const std::string path = std::string(ORVALE_SOURCE_DIR) + "/data/Meshes/" + name + ".txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    S3dsModelDesc model;
    std::string errors;
    ASSERT_TRUE(Parse3dsText(text.str(), path, &model, &errors)) << errors;
    C3dsWriter writer;
    Write3dsModel(model, &writer);
    Sweep(name, writer);
  }
}

TEST_F(CBadInput3dsTest, AnEmptyFileIsReported) {
  Read(Bytes3ds());
  EXPECT_EQ(m_Log, "Warning: InitObject -> 'test.3DS' holds no chunk\n");
  EXPECT_EQ(m_Tree->m_NumPoints, 0);
}

}  // namespace
