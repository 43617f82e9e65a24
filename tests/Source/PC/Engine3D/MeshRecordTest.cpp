// The mesh record's defaults, the sized constructor the built-in meshes use,
// and what a mesh takes with it when it is deleted.
#include <gtest/gtest.h>

#include <cstring>

#include "Mesh.h"
#include "ShaderLibrary.h"
#include "Shader.h"

namespace {

class CMeshRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { InitShaders(); }
  static int DefaultRefs() { return g_Shaders[0].m_RefCount; }
};

TEST_F(CMeshRecordTest, AnEmptyMeshHasEveryDefault) {
  const int refs = DefaultRefs();
  {
    CMesh mesh(nullptr, nullptr);
    EXPECT_STREQ(mesh.m_Name, "");
    EXPECT_STREQ(mesh.m_FileName, "");
    EXPECT_STREQ(mesh.m_TexturePath, "");
    EXPECT_STREQ(mesh.m_TextureName, "");
    EXPECT_EQ(mesh.m_NumPoints + mesh.m_NumFaces + mesh.m_NumVertices + mesh.m_NumGhosts, 0u);
    EXPECT_EQ(mesh.m_Points, nullptr);
    EXPECT_EQ(mesh.m_Faces, nullptr);
    EXPECT_EQ(mesh.m_Groups, nullptr);
    EXPECT_EQ(mesh.m_StaticIndexStart, -1);
    EXPECT_EQ(mesh.m_StaticVertexStart, -1);
    EXPECT_EQ(mesh.m_StaticThirdStart, -1);
    EXPECT_EQ(mesh.m_CullSign, 1.0f);
    EXPECT_EQ(mesh.m_FadeFactor, 0.0f);
    EXPECT_EQ(mesh.m_Dynamic, 0);
    EXPECT_EQ(mesh.m_Extra, 0);
    // One reference to "Default", which is also the shader of the draw in progress.
    ASSERT_EQ(mesh.m_Shader, &g_Shaders[0]);
    EXPECT_STREQ(mesh.m_Shader->m_Name, "Default");
    EXPECT_EQ(mesh.m_ActiveShader, mesh.m_Shader);
    EXPECT_EQ(DefaultRefs(), refs + 1);
    // The shared distance table: 750, doubling at every level.
    ASSERT_EQ(mesh.m_MipDistances, g_DefaultMipDistances);
    EXPECT_EQ(g_DefaultMipDistances[0], 750.0f);
    EXPECT_EQ(g_DefaultMipDistances[1], 1500.0f);
    EXPECT_EQ(g_DefaultMipDistances[2], 3000.0f);
    EXPECT_EQ(g_DefaultMipDistances[15], 24576000.0f);
  }
  EXPECT_EQ(DefaultRefs(), refs);
}

TEST_F(CMeshRecordTest, ANamedMeshStaysEmptyWithoutItsLoader) {
  CMesh mesh("Tree", "Bark");
  EXPECT_STREQ(mesh.m_Name, "Tree");
  EXPECT_STREQ(mesh.m_FileName, "Tree");
  EXPECT_EQ(mesh.m_NumPoints, 0u);
  EXPECT_EQ(mesh.m_NumFaces, 0u);
  EXPECT_EQ(mesh.m_Points, nullptr);
}

TEST_F(CMeshRecordTest, TheSizedConstructorGivesZeroedArraysForThePoints) {
  struct SCase {
    int m_Points, m_Faces;
    DWORD m_WantPoints, m_WantFaces;
  } const cases[] = {{4, 2, 4, 2}, {480, 240, 480, 240}, {0, 0, 0, 0}, {-3, -1, 0, 0}, {5, 0, 5, 0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_Points << " points, " << c.m_Faces << " faces");
    CMesh mesh("Quad", c.m_Points, c.m_Faces);
    EXPECT_STREQ(mesh.m_Name, "Quad");
    EXPECT_STREQ(mesh.m_FileName, "#__NOFILE#");
    EXPECT_EQ(mesh.m_NumPoints, c.m_WantPoints);
    EXPECT_EQ(mesh.m_NumVertices, c.m_WantPoints);
    EXPECT_EQ(mesh.m_NumGhosts, 0u);
    EXPECT_EQ(mesh.m_NumFaces, c.m_WantFaces);
    EXPECT_EQ(mesh.m_BufferVertices, c.m_WantPoints);
    EXPECT_EQ(mesh.m_BufferFaces, c.m_WantFaces);
    EXPECT_EQ(mesh.m_GhostMap, nullptr);
    EXPECT_EQ(mesh.m_Frames, nullptr);
    EXPECT_EQ(mesh.m_StaticIndexStart, -1);
    if (c.m_WantPoints == 0) {
      EXPECT_EQ(mesh.m_Points, nullptr);
      EXPECT_EQ(mesh.m_TexCoords, nullptr);
    }
    for (DWORD i = 0; i < c.m_WantPoints; ++i) {
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(mesh.m_Points[i][a], 0.0f);
        EXPECT_EQ(mesh.Normal(i)[a], 0.0f);
      }
      EXPECT_EQ(mesh.m_TexCoords[i][0], 0.0f);
      EXPECT_EQ(mesh.m_TexCoords[i][1], 0.0f);
    }
    const SMeshFace zero{};
    for (DWORD f = 0; f < c.m_WantFaces; ++f) EXPECT_EQ(std::memcmp(&mesh.m_Faces[f], &zero, sizeof zero), 0);
  }
}

// A deleted mesh takes its children and the rest of its file's parts with it,
// leaves its lower-detail versions (only their back links go), clears the
// slot of the mesh it is a version of, and leaves its list.
TEST_F(CMeshRecordTest, DeletionTakesChildrenAndPartsAndClearsBackLinks) {
  const int refs = DefaultRefs();
  CMesh head("^_^1st!_!", nullptr);
  CMesh* owner = new CMesh("1Tree", 3, 1);
  CMesh* mesh = new CMesh("2Tree", 3, 1);
  CMesh* mip = new CMesh("3Tree", 3, 1);
  CMesh* part = new CMesh("Wheel", 3, 1);
  CMesh* lastPart = new CMesh("Axle", 3, 1);
  for (CMesh* m : {owner, mesh, mip, part, lastPart}) m->AppendTo(&head);
  owner->m_NumMips = 1;
  owner->m_MipMeshes = new CMesh*[1];
  owner->m_MipMeshes[0] = mesh;
  mesh->m_OwnerSlot = &owner->m_MipMeshes[0];
  mesh->m_NumMips = 1;
  mesh->m_MipMeshes = new CMesh*[1];
  mesh->m_MipMeshes[0] = mip;
  mip->m_OwnerSlot = &mesh->m_MipMeshes[0];
  mesh->m_NextPart = part;
  part->m_NextPart = lastPart;
  mesh->m_MipDistances = new float[MAX_MIP_MESHES]();
  // Two children, linked through their own links.
  CMesh* child = new CMesh("2Branch", 3, 1);
  CMesh* secondChild = new CMesh("2Leaf", 3, 1);
  secondChild->AppendTo(child);
  mesh->m_Children = child;
  EXPECT_EQ(DefaultRefs(), refs + 8);

  delete mesh;
  EXPECT_EQ(owner->m_MipMeshes[0], nullptr);
  EXPECT_EQ(mip->m_OwnerSlot, nullptr);
  // Left in the list: the head, the owner and the lower-detail version.
  EXPECT_EQ(head.next, owner);
  EXPECT_EQ(owner->next, mip);
  EXPECT_EQ(mip->next, nullptr);
  EXPECT_EQ(DefaultRefs(), refs + 3);
  EXPECT_EQ(g_DefaultMipDistances[0], 750.0f);  // the shared table stays
  delete owner;
  delete mip;
  EXPECT_EQ(head.next, nullptr);
}

}  // namespace
