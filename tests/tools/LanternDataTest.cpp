// The bundled lantern as the build leaves it in the first Pak: the models are
// what model3ds writes from their text forms, the textures what texgen draws
// (the frame and the flame's animation frames as 8-bit BMPs, which the
// loaders know by their first bytes whatever the extension), beside
// "Scripts\Models.ini".
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "KelIni.h"
#include "TestDir.h"

namespace {

const std::string k_Tools = std::string(ORVALE_BINARY_DIR) + "/tools/";

class CLanternData : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    std::string output;
    ASSERT_EQ(RunCommand(k_Tools + "pak extract " ORVALE_GAME_DIR "/Data/Pak01.Pak pak", &output), 0) << output;
  }
};

TEST_F(CLanternData, TheModelsAreWhatModel3dsWritesFromTheirTextForms) {
  for (const char* model : {"Lantern", "LanternLow"}) {
    const std::string fresh = std::string(model) + ".3DS";
    ASSERT_EQ(RunCommand(k_Tools + "model3ds " ORVALE_SOURCE_DIR "/data/Meshes/" + model + ".txt " + fresh), 0);
    const std::string built = ReadFile(std::string("pak/Meshes/") + model + ".3DS");
    EXPECT_FALSE(built.empty()) << model;
    EXPECT_EQ(built, ReadFile(fresh)) << model;
  }
  CKelIni models("pak/Scripts/Models.ini");
  char mesh[64];
  models.GetString("Model00", "Mesh", "", mesh, sizeof mesh);
  EXPECT_STREQ(mesh, "Lantern");
  models.GetString("Model00_l", "Mesh", "", mesh, sizeof mesh);
  EXPECT_STREQ(mesh, "LanternLow");
}

TEST_F(CLanternData, TheTexturesAreWhatTexgenDraws) {
  const struct {
    const char* m_Name;
    int m_Bits;  // 0: a TGA
  } cases[] = {
      {"Frame.bmp", 8}, {"Flame.001", 8}, {"Flame.002", 8}, {"Metal.tga", 0}, {"Glass.tga", 0},
      {"Halo.tga", 0},  {"Flame.tga", 0}, {"Leaf.tga", 0},  {"Strip.tga", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Name);
    const std::string built = ReadFile(std::string("pak/Meshes/Skin01/") + c.m_Name);
    ASSERT_GT(built.size(), 54u);
    const std::string fresh = std::string("fresh_") + c.m_Name;
    ASSERT_EQ(RunCommand(k_Tools + "texgen 'Meshes\\Skin01\\" + c.m_Name + "' " + fresh), 0);
    EXPECT_EQ(built, ReadFile(fresh));
    if (c.m_Bits) {
      EXPECT_EQ(built.substr(0, 2), "BM");
      EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(built[28])), c.m_Bits);
    } else {
      EXPECT_EQ(built[2], '\x02');  // an uncompressed true-colour TGA
    }
  }
}

}  // namespace
