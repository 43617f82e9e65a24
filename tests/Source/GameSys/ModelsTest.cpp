// The model table: meshes loaded by name from "Scripts\Models.ini", the
// shared "DefaultQuad" for a slot without one, and freeing that deletes each
// mesh once however the slots share it or its parts (clean under ASan).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameSys.h"
#include "KelDevice.h"
#include "KelString.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "TestDir.h"

namespace {

class CModelsTest : public CTestDir {
 protected:
  static constexpr int k_Slots = 6;

  void SetUp() override {
    CTestDir::SetUp();
    InitShaders();
    ResetMeshFolders();
    g_MeshList = new CMesh(nullptr, nullptr);
    g_DefaultQuadMesh = Listed("DefaultQuad");
    m_App = new CGameSys();
    m_SavedMaxMesh = g_MaxMesh;
    g_MaxMesh = k_Slots;
    delete[] g_Models;
    g_Models = new CMesh*[k_Slots]();
  }
  void TearDown() override {
    delete m_App;  // frees the models and the table
    while (g_DeviceList) delete g_DeviceList;
    g_MaxMesh = m_SavedMaxMesh;
    while (g_MeshList->next) delete static_cast<CMesh*>(g_MeshList->next);
    delete g_MeshList;
    g_MeshList = g_DefaultQuadMesh = nullptr;
    ResetMeshFolders();
    CTestDir::TearDown();
  }
  static CMesh* Listed(const char* name) {
    CMesh* mesh = new CMesh(name, 3, 1);
    if (g_MeshList->next) mesh->InsertBefore(g_MeshList->next);
    else mesh->AppendTo(g_MeshList);
    return mesh;
  }
  static std::vector<std::string> ListNames() {
    std::vector<std::string> names;
    for (CChainedList* m = g_MeshList->next; m; m = m->next) names.push_back(static_cast<CMesh*>(m)->m_Name);
    return names;
  }

  CGameSys* m_App = nullptr;
  int m_SavedMaxMesh = 0;
};

TEST_F(CModelsTest, FreeingDeletesEachMeshOnceWhateverShareIt) {
  struct SCase {
    const char* m_What;
    int m_Slots[k_Slots];  // 0 body, 1 wheel (body's next part), 2 seat (body's child), 3 rock, 4 the default, 5 none
  } const cases[] = {
      {"first part first", {0, 0, 1, 2, 3, 4}},
      {"part and child before their first part", {1, 2, 0, 4, 0, 3}},
      {"a shared rock", {3, 3, 4, 5, 3, 0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_What);
    CMesh* body = Listed("Body");
    CMesh* wheel = Listed("Wheel");
    CMesh* candidates[1] = {wheel};
    LinkMipMeshes(body, candidates, 1);
    ASSERT_EQ(body->m_NextPart, wheel);
    CMesh* seat = new CMesh("Seat", 3, 1);
    body->m_Children = seat;
    CMesh* rock = Listed("Rock");
    CMesh* const meshes[6] = {body, wheel, seat, rock, g_DefaultQuadMesh, nullptr};
    for (int i = 0; i < k_Slots; ++i) g_Models[i] = meshes[c.m_Slots[i]];
    m_App->FreeModels();
    for (int i = 0; i < k_Slots; ++i) EXPECT_EQ(g_Models[i], nullptr) << i;
    // What no slot held stays; the default is never deleted.
    std::vector<std::string> left = ListNames();
    bool heldBody = false, heldRock = false;
    for (int s : c.m_Slots) {
      heldBody = heldBody || s <= 2;
      heldRock = heldRock || s == 3;
    }
    std::vector<std::string> want;
    if (!heldRock) want.push_back("Rock");
    if (!heldBody) want.insert(want.end(), {"Wheel", "Body"});
    want.push_back("DefaultQuad");
    EXPECT_EQ(left, want);
    while (g_MeshList->next != g_DefaultQuadMesh) delete static_cast<CMesh*>(g_MeshList->next);
  }
}

TEST_F(CModelsTest, ModelsLoadByNameAndAMissingOneTakesTheDefaultQuad) {
  WriteFile("Scripts/Models.ini",
            "[Model00]\nMesh = Ghost\n"
            "[Model01]\nSkin = Skin02\n"
            "[Model02]\nMesh = Rock\n"
            "[Model03]\nMesh = Rock\nSkin = Other\n");
  CMesh* rock = Listed("Rock");
  Strncpy(rock->m_TexturePath, "Skin01", MESH_NAME_SIZE);
  // The models of a former load, one mesh in two slots: deleted once, before the new load.
  CMesh* old = Listed("Old");
  g_Models[0] = g_Models[4] = old;
  testing::internal::CaptureStdout();
  m_App->LoadModels();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: can't find mesh Ghost; in path: Meshes\\Ghost.3DS\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Warning: can't find mesh Rock; in path: Meshes\\Rock.3DS\n"), std::string::npos) << out;
  EXPECT_EQ(g_Models[0], g_DefaultQuadMesh);
  EXPECT_EQ(g_Models[1], g_DefaultQuadMesh);
  EXPECT_EQ(g_Models[2], rock);  // found with its skin as texture path
  EXPECT_EQ(g_Models[3], g_DefaultQuadMesh);  // another skin: searched, missing
  EXPECT_EQ(g_Models[4], g_DefaultQuadMesh);
  EXPECT_EQ(g_Models[5], g_DefaultQuadMesh);
  // The empty meshes of the missing files are given up again.
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Rock", "DefaultQuad"}));

  m_App->LoadModels();  // again: the rock is deleted and searched anew, the default stays
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"DefaultQuad"}));
  for (int i = 0; i < k_Slots; ++i) EXPECT_EQ(g_Models[i], g_DefaultQuadMesh) << i;
}

}  // namespace
