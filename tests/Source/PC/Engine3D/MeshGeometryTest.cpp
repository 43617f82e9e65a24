// The post-passes on meshes built in the test: point normals, tangent frames
// and bounds, with worked values, and no NaN where a vector has no length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Mesh.h"
#include "MeshGeometry.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderLibrary.h"

namespace {

struct SVec3 {
  float x, y, z;
};

class CMeshGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override { InitShaders(); }

  static void SetPoint(CMesh* mesh, int i, SVec3 p) {
    mesh->m_Points[i][0] = p.x;
    mesh->m_Points[i][1] = p.y;
    mesh->m_Points[i][2] = p.z;
  }
  static void SetFace(CMesh* mesh, int f, int a, int b, int c) {
    SMeshFace& face = mesh->m_Faces[f];
    const int corners[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
      face.m_Points[i] = corners[i];
      face.m_Vertices[i] = static_cast<WORD>(corners[i]);
    }
    face.m_Flags = FACE_ALWAYS;
    face.m_Alpha = 255;
  }
  static void ExpectVec(const float* v, SVec3 want, const char* what) {
    EXPECT_NEAR(v[0], want.x, 1e-5f) << what;
    EXPECT_NEAR(v[1], want.y, 1e-5f) << what;
    EXPECT_NEAR(v[2], want.z, 1e-5f) << what;
  }
  // A unit square in the z = 0 plane, two faces, mapped (u, v) = (scale x, scale y).
  static CMesh* Square(float scale) {
    CMesh* mesh = new CMesh("Square", 4, 2);
    const SVec3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
      SetPoint(mesh, i, corners[i]);
      mesh->m_TexCoords[i][0] = scale * corners[i].x;
      mesh->m_TexCoords[i][1] = scale * corners[i].y;
    }
    SetFace(mesh, 0, 0, 1, 2);
    SetFace(mesh, 1, 0, 2, 3);
    return mesh;
  }
};

constexpr float k_R2 = 0.70710678f;

TEST_F(CMeshGeometryTest, APointCloudsNormalsPointAwayFromItsOrigin) {
  CMesh mesh("Cloud", 4, 0);
  SetPoint(&mesh, 0, {2, 0, 0});
  SetPoint(&mesh, 1, {0, -3, 0});
  SetPoint(&mesh, 2, {0, 0, 0});
  SetPoint(&mesh, 3, {1, 1, 0});
  ComputeMeshNormals(&mesh);
  ExpectVec(mesh.Normal(0), {1, 0, 0}, "on x");
  ExpectVec(mesh.Normal(1), {0, -1, 0}, "on -y");
  ExpectVec(mesh.Normal(2), {0, 0, 0}, "at the origin: no direction");
  ExpectVec(mesh.Normal(3), {k_R2, k_R2, 0}, "diagonal");
}

// Face normals are -(e1 x e2), every face weighing the same.
TEST_F(CMeshGeometryTest, PointNormalsAverageTheirFacesAndZeroAreaGivesZero) {
  CMesh mesh("Corner", 6, 4);
  SetPoint(&mesh, 0, {0, 0, 0});
  SetPoint(&mesh, 1, {1, 0, 0});
  SetPoint(&mesh, 2, {0, 1, 0});
  SetPoint(&mesh, 3, {0, 0, 5});  // a larger face, no more weight
  SetPoint(&mesh, 4, {3, 3, 3});  // used by no face
  SetPoint(&mesh, 5, {2, 0, 0});
  SetFace(&mesh, 0, 0, 1, 2);  // normal (0, 0, -1)
  SetFace(&mesh, 1, 0, 2, 3);  // normal (-1, 0, 0)
  SetFace(&mesh, 2, 0, 1, 5);  // collinear: no normal
  SetFace(&mesh, 3, 5, 5, 1);  // two corners on one point, zero area
  ComputeMeshNormals(&mesh);
  ExpectVec(mesh.Normal(0), {-k_R2, 0, -k_R2}, "two faces");
  ExpectVec(mesh.Normal(1), {0, 0, -1}, "one face and two without area");
  ExpectVec(mesh.Normal(2), {-k_R2, 0, -k_R2}, "two faces");
  ExpectVec(mesh.Normal(3), {-1, 0, 0}, "one face");
  ExpectVec(mesh.Normal(4), {0, 0, 0}, "no face");
  ExpectVec(mesh.Normal(5), {0, 0, 0}, "only faces without area");

  // Two faces over the same points, wound both ways: their normals cancel.
  CMesh twoSided("TwoSided", 3, 2);
  SetPoint(&twoSided, 0, {0, 0, 0});
  SetPoint(&twoSided, 1, {1, 0, 0});
  SetPoint(&twoSided, 2, {0, 1, 0});
  SetFace(&twoSided, 0, 0, 1, 2);
  SetFace(&twoSided, 1, 0, 2, 1);
  ComputeMeshNormals(&twoSided);
  for (int i = 0; i < 3; ++i) ExpectVec(twoSided.Normal(i), {0, 0, 0}, "cancelled");
}

TEST_F(CMeshGeometryTest, TangentFramesFollowTheMappingOrAreCompletedFromTheNormal) {
  struct SCase {
    const char* m_Name;
    float m_Scale;  // 0: every corner at the same (u, v)
    SVec3 m_Tangent, m_Binormal, m_Normal;
  } const cases[] = {
      // u along x and v along y; the faces' normal is (0, 0, -1), so the frame's turns to it.
      {"1 x 1 map", 1.0f, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {"4 x 4 map", 4.0f, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      // No direction from the mapping: a tangent across the normal, the binormal to match.
      {"flat map", 0.0f, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    CMesh* mesh = Square(c.m_Scale);
    ComputeMeshNormals(mesh);
    ComputeTangentFrames(mesh);
    ASSERT_NE(mesh->m_Frames, nullptr);
    for (int i = 0; i < 4; ++i) {
      ExpectVec(mesh->m_Frames[i].m_Tangent, c.m_Tangent, "tangent");
      ExpectVec(mesh->m_Frames[i].m_Binormal, c.m_Binormal, "binormal");
      ExpectVec(mesh->m_Frames[i].m_Normal, c.m_Normal, "normal");
    }
    // Run again: the old frames are replaced, not added to.
    ComputeTangentFrames(mesh);
    ExpectVec(mesh->m_Frames[2].m_Tangent, c.m_Tangent, "second run");
    delete mesh;
  }

  // A point with neither a normal nor a mapped face still gets a unit frame.
  CMesh lone("Lone", 1, 0);
  ComputeMeshNormals(&lone);
  ComputeTangentFrames(&lone);
  ExpectVec(lone.m_Frames[0].m_Tangent, {1, 0, 0}, "lone tangent");
  ExpectVec(lone.m_Frames[0].m_Binormal, {0, 0, -1}, "lone binormal");
  ExpectVec(lone.m_Frames[0].m_Normal, {0, 1, 0}, "lone normal");
}

// A water shader (its "#Bak" copy just before it in the table) takes its
// mapping from the water effect; with none running the mesh's own serves.
TEST_F(CMeshGeometryTest, WithoutAWaterEffectAWaterShaderUsesTheMeshsCoordinates) {
  SShader& backup = g_Shaders[MAX_SHADERS - 2];
  SShader& water = g_Shaders[MAX_SHADERS - 1];
  const SShader savedBackup = backup, savedWater = water;
  std::strcpy(backup.m_Name, "#bakLake");
  backup.m_Flags = SHADER_WATER;
  std::strcpy(water.m_Name, "Lake");
  CMesh* mesh = Square(2.0f);
  SShader* own = mesh->m_Shader;
  mesh->m_Shader = &water;
  ComputeMeshNormals(mesh);
  ComputeTangentFrames(mesh);
  ExpectVec(mesh->m_Frames[0].m_Tangent, {1, 0, 0}, "tangent");
  ExpectVec(mesh->m_Frames[0].m_Binormal, {0, 1, 0}, "binormal");
  mesh->m_Shader = own;
  delete mesh;
  backup = savedBackup;
  water = savedWater;
}

// A normal-map stage with a tcGen maps the positions through the matrix the
// pass computes: here u = y and v = x in object space, whatever the mesh's
// own (flat) mapping, so the tangent runs along y and the binormal along x.
TEST_F(CMeshGeometryTest, ANormalMapStagesTcGenGivesTheMapping) {
  SShader& shader = g_Shaders[MAX_SHADERS - 1];
  SShaderStage& stage = g_ShaderStages[MAX_SHADER_STAGES - 1];
  const SShader savedShader = shader;
  const SShaderStage savedStage = stage;
  const DWORD engineFlags = g_EngineFlags;
  InitShader(&shader);
  std::strcpy(shader.m_Name, "Bumpy");
  InitShaderStage(&stage);
  stage.m_Flags |= STAGE_DOT3_NORMAL_MAP | STAGE_TC_GEN;
  stage.m_TcGen = TCGEN_OBJECTSPACE_POSITION;
  const float rows[12] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(stage.m_TcGenMatrix, rows, sizeof rows);
  shader.m_Stages = &stage;
  shader.m_NumStages = 1;
  CMesh* mesh = Square(0.0f);
  SShader* own = mesh->m_Shader;
  mesh->m_Shader = &shader;
  ComputeMeshNormals(mesh);
  ComputeTangentFrames(mesh);
  for (int i = 0; i < 4; ++i) {
    ExpectVec(mesh->m_Frames[i].m_Tangent, {0, 1, 0}, "tangent");
    ExpectVec(mesh->m_Frames[i].m_Binormal, {1, 0, 0}, "binormal");
    ExpectVec(mesh->m_Frames[i].m_Normal, {0, 0, -1}, "normal");
  }
  EXPECT_EQ(g_EngineFlags, engineFlags);  // the forced path is undone
  mesh->m_Shader = own;
  delete mesh;
  shader = savedShader;
  stage = savedStage;
}

TEST_F(CMeshGeometryTest, BoundsGiveRadiusBoxAndTheAxesOfTheLargestFace) {
  struct SCase {
    SVec3 m_Far;  // the second point; the first is the origin
    SVec3 m_FirstNormal;
    SVec3 m_Main, m_Second;
  } const cases[] = {
      // Extents 4, 2, 1: y is dropped, main (4, 0, 1) / sqrt 17; E x main = (2, 0, -8).
      {{4, 2, 1}, {0, 0, 0}, {0.9701425f, 0, 0.2425356f}, {0, 1, 0}},
      // The same against a first normal (0, 0, 1): E x main turns, and the second axis with it.
      {{4, 2, 1}, {0, 0, 1}, {0.9701425f, 0, 0.2425356f}, {0, -1, 0}},
      // 1, 2, 4: z dropped; 2, 4, 1: x dropped; 4, 1, 2: x dropped.
      {{1, 2, 4}, {0, 0, 0}, {0.4472136f, 0.8944272f, 0}, {0, 0, 1}},
      {{2, 4, 1}, {0, 0, 0}, {0, 0.9701425f, 0.2425356f}, {1, 0, 0}},
      {{4, 1, 2}, {0, 0, 0}, {0, 0.4472136f, 0.8944272f}, {1, 0, 0}},
      // No extent at all: no axis, and no NaN.
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_Far.x << " " << c.m_Far.y << " " << c.m_Far.z);
    CMesh mesh("Box", 2, 0);
    SetPoint(&mesh, 1, c.m_Far);
    mesh.Normal(0)[0] = c.m_FirstNormal.x;
    mesh.Normal(0)[1] = c.m_FirstNormal.y;
    mesh.Normal(0)[2] = c.m_FirstNormal.z;
    ComputeMeshBounds(&mesh);
    const SVec3& f = c.m_Far;
    EXPECT_FLOAT_EQ(mesh.m_Radius, std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z));
    ExpectVec(mesh.m_BoxMin, {0, 0, 0}, "minimum");
    ExpectVec(mesh.m_BoxMax, f, "maximum");
    ExpectVec(mesh.m_BoxCentre, {f.x / 2, f.y / 2, f.z / 2}, "centre");
    ExpectVec(mesh.m_MainAxis, c.m_Main, "main axis");
    ExpectVec(mesh.m_SecondAxis, c.m_Second, "second axis");
  }

  // Negative coordinates: the box starts from point 0, not from zero.
  CMesh shifted("Shifted", 2, 0);
  SetPoint(&shifted, 0, {-3, -1, -2});
  SetPoint(&shifted, 1, {-1, -4, 0});
  ComputeMeshBounds(&shifted);
  EXPECT_FLOAT_EQ(shifted.m_Radius, std::sqrt(17.0f));
  ExpectVec(shifted.m_BoxMin, {-3, -4, -2}, "minimum");
  ExpectVec(shifted.m_BoxMax, {-1, -1, 0}, "maximum");
  ExpectVec(shifted.m_BoxCentre, {-2, -2.5f, -1}, "centre");

  CMesh empty(nullptr, nullptr);
  ComputeMeshBounds(&empty);
  EXPECT_EQ(empty.m_Radius, 0.0f);
  ExpectVec(empty.m_BoxMax, {0, 0, 0}, "empty");
}

}  // namespace
