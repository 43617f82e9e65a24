// sceneview's scene library on a started engine: objects and lights go into
// the grid cell that holds their position (the grid's cell rule, whose
// truncation toward zero lets the first cell reach one cell further below the
// grid), one outside the grid is refused with the grid left empty, lights go
// into the point or the spot list of their cell, and the scene's end leaves
// every list as it found it.
#include <gtest/gtest.h>

#include <string>

#include "EngineWindowTest.h"
#include "Entity.h"
#include "Mesh.h"
#include "Scene.h"

namespace {

const float k_Origin[3] = {};
const int k_NoAngles[3] = {};

class CSceneGridTest : public CEngineWindowTest {
 protected:
  void SetUp() override {
    CEngineWindowTest::SetUp();
    const std::string ini = "[Display]\nWidth = 160\nHeight = 120\nWindow = 1\n[3dEngine]\n1stTime = 0\nT&L = 0\n";
    std::string log;
    ASSERT_TRUE(StartEngine(&ini, &log)) << log;
    // A mesh of one point the scene finds by name, as a loaded model.
    CMesh* mesh = new CMesh("GridProbe", 1, 0);
    mesh->AppendTo(g_MeshList);
  }
  static bool GridEmpty() {
    for (int i = 0; i < NUM_SCENE_LISTS; ++i)
      if (g_SceneCellLists[i]) return false;
    return true;
  }
  CObject3D* Add(CScene* scene, float x, float z) {
    const float at[3] = {x, 0.0f, z};
    std::string error;
    CObject3D* object = scene->AddModel("GridProbe", nullptr, at, k_NoAngles, 1.0f, &error);
    EXPECT_NE(object, nullptr) << error;
    return object;
  }
};

TEST_F(CSceneGridTest, AnObjectGoesIntoTheCellThatHoldsItsPosition) {
  const float k_Below = -52428.8f - 10000.0f;  // trunc(-0.38) is 0: still the first cell
  const struct {
    float m_X, m_Z;
    int m_List;
  } cases[] = {
      {100.0f, 100.0f, 2 * 4 + 2},   {-52000.0f, -52000.0f, 0},    {k_Below, k_Below, 0},
      {52428.0f, 100.0f, 2 * 4 + 3}, {-1.0f, 30000.0f, 3 * 4 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_X << " " << c.m_Z);
    {
      CScene scene;
      CObject3D* object = Add(&scene, c.m_X, c.m_Z);
      std::string error;
      ASSERT_TRUE(scene.Link(&error)) << error;
      EXPECT_EQ(g_SceneCellLists[c.m_List], object);
    }
    EXPECT_TRUE(GridEmpty());
  }
}

TEST_F(CSceneGridTest, AnythingOutsideTheGridIsRefusedAndNothingStaysLinked) {
  const float far[3] = {0.0f, 0.0f, -90000.0f};
  {
    CScene scene;
    Add(&scene, 0.0f, 0.0f);
    Add(&scene, 60000.0f, 0.0f);
    std::string error;
    EXPECT_FALSE(scene.Link(&error));
    EXPECT_EQ(error, "an object stands outside the scene grid");
    EXPECT_TRUE(GridEmpty());
  }
  {
    CScene scene;
    Add(&scene, 0.0f, 0.0f);
    ASSERT_NE(scene.AddPointLight(far, 100.0f), nullptr);
    std::string error;
    EXPECT_FALSE(scene.Link(&error));
    EXPECT_EQ(error, "a light stands outside the scene grid");
    EXPECT_TRUE(GridEmpty());
  }
}

// Objects of one cell keep their order; each light goes into its cell's point
// or spot list, owned by the first object; the scene's end empties the grid.
TEST_F(CSceneGridTest, ObjectsKeepTheirOrderAndLightsTakeTheirKindsList) {
  {
    CScene scene;
    CObject3D* first = Add(&scene, 100.0f, 100.0f);
    CObject3D* second = Add(&scene, 200.0f, 200.0f);
    const float near[3] = {10.0f, 20.0f, 30.0f};
    const float beside[3] = {-30000.0f, 0.0f, 100.0f};
    CLight* point = scene.AddPointLight(near, 819.2f);
    CLight* spot = scene.AddSpotLight(beside, 1638.4f);
    ASSERT_NE(point, nullptr);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(first->m_Lights, point);
    EXPECT_EQ(point->m_NextLight, spot);
    EXPECT_EQ(point->m_Owner, first);
    EXPECT_FLOAT_EQ(point->m_Range, 1.0f);
    EXPECT_FLOAT_EQ(spot->m_Range, 2.0f);
    EXPECT_TRUE(scene.HasLights());
    std::string error;
    ASSERT_TRUE(scene.Link(&error)) << error;
    EXPECT_EQ(g_SceneCellLists[10], first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(g_SceneCellLists[17 + 10], point);
    EXPECT_EQ(g_SceneCellLists[33 + 2 * 4 + 0], spot);
    // The spot's cone axis (the third column of its rotation) points at the first object.
    float axes[3][3];
    RotationFromAngles(axes, spot->m_Angles[0], spot->m_Angles[1], spot->m_Angles[2]);
    EXPECT_NEAR(axes[0][2], 1.0f, 0.01f);
    EXPECT_NEAR(axes[1][2], 0.0f, 0.01f);
    EXPECT_NEAR(axes[2][2], 0.0f, 0.01f);
  }
  EXPECT_TRUE(GridEmpty());
}

// A light needs a 3D object to own it; a scene without one makes none.
TEST_F(CSceneGridTest, ALightWithoutAnObjectIsNotMade) {
  CScene scene;
  EXPECT_EQ(scene.AddPointLight(k_Origin, 100.0f), nullptr);
  EXPECT_EQ(scene.AddSpotLight(k_Origin, 100.0f), nullptr);
  EXPECT_FALSE(scene.HasLights());
}

}  // namespace
