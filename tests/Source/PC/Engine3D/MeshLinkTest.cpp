// How the top-level meshes of one file become mip levels and further parts,
// what deleting any of them leaves behind, and the engine's shut-down of a
// list holding such chains (clean under ASan).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelString.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderLibrary.h"

namespace {

class CMeshLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitShaders();
    g_MeshList = new CMesh(nullptr, nullptr);
  }
  void TearDown() override {
    if (g_MeshList) {
      while (g_MeshList->next) delete static_cast<CMesh*>(g_MeshList->next);
      delete g_MeshList;
      g_MeshList = nullptr;
    }
  }
  // A mesh in the list, as the conversion leaves a file's further objects.
  static CMesh* Listed(const char* name) {
    CMesh* mesh = new CMesh(name, 3, 1);
    mesh->InsertBefore(g_MeshList->next);
    if (!g_MeshList->next) mesh->AppendTo(g_MeshList);
    return mesh;
  }
  static CMesh* AddChild(CMesh* parent, const char* name) {
    CMesh* child = new CMesh(name, 3, 1);
    if (parent->m_Children) child->AppendTo(parent->m_Children);
    else parent->m_Children = child;
    return child;
  }
  static int ListLength() {
    int n = 0;
    for (CChainedList* m = g_MeshList->next; m; m = m->next) ++n;
    return n;
  }
};

TEST_F(CMeshLinkTest, NumberedObjectsBecomeMipLevelsAndTheirChildrenFollow) {
  CMesh* tree = Listed("1Tree");
  CMesh* branch = AddChild(tree, "1Branch");
  CMesh* leaf = AddChild(branch, "1Leaf");
  CMesh* trunk = AddChild(tree, "1Trunk");
  CMesh* tree2 = Listed("2tree");  // names are compared without case
  CMesh* branch2 = AddChild(tree2, "2Branch");
  CMesh* leaf2 = AddChild(branch2, "2Leaf");
  CMesh* tree3 = Listed("3Tree");
  CMesh* branch3 = AddChild(tree3, "3Branch");
  CMesh* candidates[3] = {tree2, nullptr, tree3};

  LinkMipMeshes(tree, candidates, 3);
  EXPECT_EQ(candidates[0], nullptr);
  EXPECT_EQ(candidates[2], nullptr);
  ASSERT_EQ(tree->m_NumMips, 2);
  EXPECT_EQ(tree->m_MipMeshes[0], tree2);
  EXPECT_EQ(tree->m_MipMeshes[1], tree3);
  EXPECT_EQ(tree2->m_OwnerSlot, &tree->m_MipMeshes[0]);
  EXPECT_EQ(tree3->m_OwnerSlot, &tree->m_MipMeshes[1]);
  EXPECT_EQ(tree->m_NextPart, nullptr);
  // Level k of a child: the child of level k's hierarchy named as it but for the first character.
  ASSERT_EQ(branch->m_NumMips, 2);
  EXPECT_EQ(branch->m_MipMeshes[0], branch2);
  EXPECT_EQ(branch->m_MipMeshes[1], branch3);
  EXPECT_EQ(branch2->m_OwnerSlot, &branch->m_MipMeshes[0]);
  ASSERT_EQ(leaf->m_NumMips, 2);
  EXPECT_EQ(leaf->m_MipMeshes[0], leaf2);
  EXPECT_EQ(leaf->m_MipMeshes[1], nullptr);  // 3Tree has no leaf
  ASSERT_EQ(trunk->m_NumMips, 2);
  EXPECT_EQ(trunk->m_MipMeshes[0], nullptr);
  EXPECT_EQ(trunk->m_MipMeshes[1], nullptr);
  EXPECT_EQ(FindMeshInHierarchy(tree2, "2LEAF"), leaf2);
  EXPECT_EQ(FindMeshInHierarchy(tree2, "3Leaf"), nullptr);

  // Deleting a level clears the entries that point at it and its children.
  delete tree2;
  EXPECT_EQ(tree->m_MipMeshes[0], nullptr);
  EXPECT_EQ(branch->m_MipMeshes[0], nullptr);
  EXPECT_EQ(leaf->m_MipMeshes[0], nullptr);
  EXPECT_EQ(branch->m_MipMeshes[1], branch3);
  // Deleting the mesh leaves its last level listed, without its back link.
  delete tree;
  EXPECT_EQ(tree3->m_OwnerSlot, nullptr);
  EXPECT_EQ(branch3->m_OwnerSlot, nullptr);
  EXPECT_EQ(g_MeshList->next, tree3);
}

TEST_F(CMeshLinkTest, OtherObjectsBecomeTheNextPartsEachWithAFileNameOfItsOwn) {
  CMesh* body = Listed("Body");
  Strncpy(body->m_FileName, "Tree", MESH_NAME_SIZE);
  CMesh* wheel = Listed("Wheel");
  CMesh* axle = Listed("Axle");
  CMesh* seat = Listed("2Seat");  // a digit makes no level of a mesh without one
  CMesh* candidates[3] = {wheel, axle, seat};
  LinkMipMeshes(body, candidates, 3);
  for (CMesh* taken : candidates) EXPECT_EQ(taken, nullptr);
  EXPECT_EQ(body->m_NumMips, 0);
  EXPECT_EQ(body->m_NextPart, wheel);
  EXPECT_EQ(wheel->m_NextPart, axle);
  EXPECT_EQ(axle->m_NextPart, seat);
  EXPECT_STREQ(wheel->m_FileName, "Tref");
  EXPECT_STREQ(axle->m_FileName, "Treg");
  EXPECT_STREQ(seat->m_FileName, "Treh");
  EXPECT_EQ(body->m_FollowingParts, 3);
  EXPECT_EQ(wheel->m_FollowingParts, 2);
  EXPECT_EQ(seat->m_FollowingParts, 0);

  // A part deleted on its own takes the rest of the chain and leaves the first parts without them.
  delete axle;
  EXPECT_EQ(wheel->m_NextPart, nullptr);
  EXPECT_EQ(wheel->m_FollowingParts, 0);
  EXPECT_EQ(body->m_FollowingParts, 1);
  EXPECT_EQ(ListLength(), 2);
  delete body;  // and the first part takes what is left
  EXPECT_EQ(ListLength(), 0);

  // A mesh without a file name names its part "#__NoFileName#".
  CMesh* nameless = Listed("Hull");
  nameless->m_FileName[0] = '\0';
  CMesh* mast = Listed("Mast");
  CMesh* only[1] = {mast};
  LinkMipMeshes(nameless, only, 1);
  EXPECT_STREQ(mast->m_FileName, "#__NoFileName#");
  EXPECT_EQ(nameless->m_FollowingParts, 1);
}

TEST_F(CMeshLinkTest, SeventeenMatchingObjectsGiveSixteenLevels) {
  CMesh* tree = Listed("0Pine");
  const std::string firsts = "123456789ABCDEFGH";
  std::vector<CMesh*> levels;
  for (char c : firsts) levels.push_back(Listed((std::string(1, c) + "pine").c_str()));
  std::vector<CMesh*> candidates = levels;
  testing::internal::CaptureStdout();
  LinkMipMeshes(tree, candidates.data(), static_cast<int>(candidates.size()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: too much MipMesh => 17 (Max = 16)\n");
  ASSERT_EQ(tree->m_NumMips, MAX_MIP_MESHES);
  for (int i = 0; i < MAX_MIP_MESHES; ++i) EXPECT_EQ(tree->m_MipMeshes[i], levels[i]) << i;
  // The 17th is neither a level nor a part: a mesh of its own, still listed.
  EXPECT_EQ(candidates[16], levels[16]);
  EXPECT_EQ(levels[16]->m_OwnerSlot, nullptr);
  EXPECT_EQ(tree->m_NextPart, nullptr);
  EXPECT_EQ(ListLength(), 18);
}

// The shut-down deletes every mesh after the head, re-reading the head each
// time: a first part takes its chain, a part goes from its chain, a level
// from its owner's array, in whatever order they stand.
TEST_F(CMeshLinkTest, TheShutDownDeletesChainsAndLevelsInAnyOrder) {
  const int defaultRefs = g_Shaders[0].m_RefCount;
  CMesh* car = Listed("1Car");
  CMesh* wheel = Listed("Wheel");
  CMesh* lowCar = Listed("2Car");
  CMesh* door = Listed("Door");
  AddChild(car, "1Seat");
  AddChild(lowCar, "2Seat");
  CMesh* candidates[3] = {lowCar, wheel, door};
  LinkMipMeshes(car, candidates, 3);
  ASSERT_EQ(car->m_NextPart, wheel);
  ASSERT_EQ(wheel->m_NextPart, door);
  ASSERT_EQ(car->m_MipMeshes[0], lowCar);
  // The list now runs door, 2Car, wheel, 1Car: parts before their first part.
  EXPECT_EQ(g_MeshList->next, door);
  EXPECT_GT(g_Shaders[0].m_RefCount, defaultRefs);
  EXPECT_EQ(EngineShutdown(), 1);
  EXPECT_EQ(g_MeshList, nullptr);
}

}  // namespace
