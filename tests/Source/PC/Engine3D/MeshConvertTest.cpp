// The conversion of 3DS objects made by hand, on a started engine: welding
// and ghost vertices, the vertex limit, transparency and blending from the
// materials, one texture or a packed page, strips; and the bundled lantern
// loaded whole, with its levels, parts and strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <NvTriStrip.h>

#include "DeviceBuffers.h"
#include "EngineWindowTest.h"
#include "KelPak.h"
#include "Materials.h"
#include "Mesh.h"
#include "MeshConvert.h"
#include "Object.h"
#include "Shader.h"

namespace {

namespace fs = std::filesystem;

struct SPoint {
  float m_X, m_Y, m_Z, m_U, m_V;
};
struct SFace {
  int m_A, m_B, m_C;
  CMatTex* m_Material;
};

class CMeshConvertTest : public CEngineWindowTest {
 protected:
  void SetUp() override {
    CEngineWindowTest::SetUp();
    // Texture names are paths from the game folder, as the game's defaults have them.
    const std::string ini =
        "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\n[3dEngine]\n1stTime = 0\nT&L = 1\n[Path]\nTextures =\n";
    std::string log;
    ASSERT_TRUE(StartEngine(&ini, &log)) << log;
    ResetMeshConvertSettings();
    m_Library = new CMatLib;
    m_Library->m_MaxPageWidth = m_Library->m_MaxPageHeight = 256;
    m_Library->m_LowColorPixelSize = 3;
    m_Library->m_HiColorPixelSize = 3;
  }
  void TearDown() override {
    delete m_Mesh;
    delete m_Object;
    delete m_Library;
    ResetMeshConvertSettings();
    ResetMeshFolders();
    CloseAllPaks();
    CEngineWindowTest::TearDown();
  }

  // A material of the library with a 16 x 16 true-colour image of one shade.
  CMatTex* Material(const char* name, const char* texture, int transparency = 0, BYTE shade = 0x80) {
    CMatTex* m = new CMatTex;
    std::strncpy(m->m_Name, name, MAT_NAME_SIZE - 1);
    std::strncpy(m->m_TextureFile, texture, MAT_NAME_SIZE - 1);
    m->m_Transparency = static_cast<WORD>(transparency);
    m->m_BitmapWidth = m->m_BitmapHeight = 16;
    m->m_PixelSize = 3;
    m->m_OwnedPixels = new BYTE[16 * 16 * 3];
    std::memset(m->m_OwnedPixels, shade, 16 * 16 * 3);
    m->m_Pixels = m->m_OwnedPixels;
    m_Library->Append(m);
    return m;
  }
  // The object of these points (positions and mapping) and faces; each face
  // takes its corners' mapping and holds a use of its material.
  C3dsObj* Object(const std::vector<SPoint>& points, const std::vector<SFace>& faces) {
    C3dsObj* obj = new C3dsObj;
    std::strcpy(obj->m_Name, "Test");
    obj->m_NumPoints = static_cast<int>(points.size());
    obj->m_Points = new S3dsPoint[points.size()];
    obj->m_TexCoords = new float[points.size()][2];
    for (size_t i = 0; i < points.size(); ++i) {
      obj->m_Points[i].m_X = points[i].m_X;
      obj->m_Points[i].m_Y = points[i].m_Y;
      obj->m_Points[i].m_Z = points[i].m_Z;
      obj->m_TexCoords[i][0] = points[i].m_U;
      obj->m_TexCoords[i][1] = points[i].m_V;
    }
    obj->m_NumFaces = static_cast<int>(faces.size());
    obj->m_Faces = new S3dsFace[faces.size()];
    for (size_t f = 0; f < faces.size(); ++f) {
      S3dsFace& face = obj->m_Faces[f];
      const int corners[3] = {faces[f].m_A, faces[f].m_B, faces[f].m_C};
      for (int c = 0; c < 3; ++c) {
        face.m_Points[c] = corners[c];
        face.m_TexCoords[2 * c] = obj->m_TexCoords[corners[c]][0];
        face.m_TexCoords[2 * c + 1] = obj->m_TexCoords[corners[c]][1];
      }
      face.m_Material = faces[f].m_Material;
      if (CMatTex* m = face.m_Material) {
        ++m->m_UseCount;
        m->m_Used = 1;
        for (int c = 0; c < 3; ++c) {
          m->m_UMin = std::min(m->m_UMin, face.m_TexCoords[2 * c]);
          m->m_UMax = std::max(m->m_UMax, face.m_TexCoords[2 * c]);
          m->m_VMin = std::min(m->m_VMin, face.m_TexCoords[2 * c + 1]);
          m->m_VMax = std::max(m->m_VMax, face.m_TexCoords[2 * c + 1]);
        }
      }
    }
    for (CMatTex* m = m_Library->m_FirstMaterial; m; m = m->m_Next) ComputeMappingSize(m);
    return obj;
  }
  // Converts obj into a fresh mesh; the standard output in m_Log.
  CMesh* Convert(C3dsObj* obj) {
    delete m_Mesh;
    m_Object = obj;
    m_Mesh = new CMesh(nullptr, nullptr);
    testing::internal::CaptureStdout();
    ConvertMesh(m_Mesh, obj, m_Library, 0);
    m_Log = testing::internal::GetCapturedStdout();
    return m_Mesh;
  }

  CMatLib* m_Library = nullptr;
  C3dsObj* m_Object = nullptr;
  CMesh* m_Mesh = nullptr;
  std::string m_Log;
};

// Two triangles with an edge in common, the second's own copies of its two
// shared corners moved and mapped as the case says.
TEST_F(CMeshConvertTest, WeldingSharesPointsAndSplitsDifferentMappingIntoGhosts) {
  const struct {
    const char* m_Case;
    float m_Offset[3];
    float m_UvShift;
    DWORD m_Points, m_Ghosts;
  } cases[] = {
      {"equal points and mapping", {0, 0, 0}, 0.0f, 4, 0},
      {"equal points, other mapping", {0, 0, 0}, 0.5f, 4, 2},
      {"0.4 apart on every axis", {0.4f, 0.4f, 0.4f}, 0.0f, 4, 0},
      {"0.41 apart on one axis", {0.41f, 0, 0}, 0.0f, 6, 0},
      {"mapping 0.001 apart", {0, 0, 0}, 0.001f, 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Case);
    delete m_Object;
    m_Object = nullptr;
    const float* o = c.m_Offset;
    CMesh* mesh = Convert(Object({{0, 0, 0, 1, 1},
                                  {10, 0, 0, 0, 0},
                                  {0, 10, 0, 0, 1},
                                  {10 + o[0], 0 + o[1], 0 + o[2], 0 + c.m_UvShift, 0},
                                  {10, 10, 0, 1, 0},
                                  {0 + o[0], 10 + o[1], 0 + o[2], 0 + c.m_UvShift, 1}},
                                 {{0, 1, 2, nullptr}, {3, 4, 5, nullptr}}));
    EXPECT_EQ(mesh->m_NumPoints, c.m_Points);
    EXPECT_EQ(mesh->m_NumGhosts, c.m_Ghosts);
    EXPECT_EQ(mesh->m_NumVertices, c.m_Points + c.m_Ghosts);
    EXPECT_EQ(mesh->m_BufferVertices, mesh->m_NumVertices);
    ASSERT_EQ(mesh->m_NumFaces, 2u);
    if (c.m_Points == 4) {
      // The second face's shared corners are the first face's points, a ghost
      // keeping its own coordinates.
      EXPECT_EQ(mesh->m_Faces[1].m_Points[0], mesh->m_Faces[0].m_Points[1]);
      EXPECT_EQ(mesh->m_Faces[1].m_Points[2], mesh->m_Faces[0].m_Points[2]);
      const WORD v = mesh->m_Faces[1].m_Vertices[0];
      EXPECT_EQ(v >= mesh->m_NumPoints, c.m_Ghosts > 0);
      EXPECT_FLOAT_EQ(mesh->m_TexCoords[v][0], c.m_UvShift);
      if (c.m_Ghosts) { EXPECT_EQ(mesh->m_GhostMap[v - mesh->m_NumPoints], mesh->m_Faces[0].m_Points[1]); }
    }
  }
}

// Alpha is (100 - t) x 2.55 as a single-precision 2.55, truncated; a name
// "!k" picks blending kind k (other characters 3), "!k!ab" a fade factor too;
// any other name adds.
TEST_F(CMeshConvertTest, TransparentMaterialsGiveAlphaAndBlending) {
  const struct {
    const char* m_Name;
    const char* m_Texture;
    int m_Transparency;
    BYTE m_Alpha;
    DWORD m_Source, m_Destination;
    float m_Fade;
  } cases[] = {
      {"Glass", "Glass40.tga", 40, 152, D3DBLEND_ONE, D3DBLEND_ONE, 0.0f},
      {"!4!11", "Halo.tga", 50, 127, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 26.666666f},
      {"!2", "Dark.tga", 10, 229, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0.0f},
      {"!x", "Tint.tga", 75, 63, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0.0f},
      {"!6", "Glow.tga", 99, 2, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Name);
    delete m_Object;
    m_Object = nullptr;
    CMatTex* m = Material(c.m_Name, c.m_Texture, c.m_Transparency);
    CMesh* mesh = Convert(Object({{0, 0, 0, 0, 0}, {10, 0, 0, 1, 0}, {0, 10, 0, 0, 1}}, {{0, 1, 2, m}}));
    ASSERT_EQ(mesh->m_NumFaces, 1u);
    EXPECT_EQ(mesh->m_Faces[0].m_Flags, FACE_ALWAYS | FACE_TRANSPARENT);
    EXPECT_EQ(mesh->m_Faces[0].m_Alpha, c.m_Alpha);
    EXPECT_STREQ(mesh->m_TextureName, c.m_Texture);  // one material: its texture's own shader
    const SShader* shader = mesh->m_Shader;
    ASSERT_GT(shader->m_NumStages, 0);
    EXPECT_TRUE(shader->m_Flags & SHADER_BLENDS_WITH_SCENE);
    EXPECT_TRUE(shader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC);
    EXPECT_EQ(shader->m_Stages[0].m_SrcBlend, c.m_Source);
    EXPECT_EQ(shader->m_Stages[0].m_DestBlend, c.m_Destination);
    EXPECT_NEAR(mesh->m_FadeFactor, c.m_Fade, 0.001f);
  }
}

// Two materials meeting at an edge are packed into one page; each face keeps
// its own page coordinates, so the second face's shared corners are ghosts.
TEST_F(CMeshConvertTest, TwoMaterialsMeetingAtAnEdgeEachKeepTheirTexture) {
  CMatTex* red = Material("!4", "Red.tga", 30, 0x20);
  CMatTex* blue = Material("Blue", "Blue.tga", 30, 0xE0);
  CMesh* mesh = Convert(Object({{0, 0, 0, 0, 0}, {10, 0, 0, 1, 0}, {0, 10, 0, 0, 1}, {10, 10, 0, 1, 1}},
                               {{0, 1, 2, red}, {1, 3, 2, blue}}));
  EXPECT_EQ(mesh->m_NumPoints, 4u);
  EXPECT_EQ(mesh->m_NumGhosts, 2u);
  ASSERT_EQ(mesh->m_NumFaces, 2u);
  const SMeshFace &first = mesh->m_Faces[0], &second = mesh->m_Faces[1];
  EXPECT_EQ(second.m_Points[0], first.m_Points[1]);
  EXPECT_EQ(second.m_Points[2], first.m_Points[2]);
  EXPECT_GE(second.m_Vertices[0], mesh->m_NumPoints);
  EXPECT_GE(second.m_Vertices[2], mesh->m_NumPoints);
  // Point 1 of the object: u 1 of each image, in two places of the page.
  EXPECT_NE(mesh->m_TexCoords[first.m_Vertices[1]][0], mesh->m_TexCoords[second.m_Vertices[0]][0]);
  EXPECT_STREQ(mesh->m_TextureName, "");
  EXPECT_TRUE(mesh->m_Shader->m_Flags & SHADER_FROM_TEXTURE);
  // The last transparent face wins: a plain name after "!4" gives kind 1, not 5.
  EXPECT_EQ(mesh->m_Shader->m_Stages[0].m_SrcBlend, static_cast<DWORD>(D3DBLEND_ONE));
  EXPECT_EQ(mesh->m_Shader->m_Stages[0].m_DestBlend, static_cast<DWORD>(D3DBLEND_ONE));
  EXPECT_EQ(m_Log.find("Error"), std::string::npos) << m_Log;
}

// 4999 points and one edge where two materials meet: the two ghosts pass the
// limit, and the mesh stays empty.
TEST_F(CMeshConvertTest, GhostsCountTowardsTheVertexLimit) {
  CMatTex* a = Material("A", "A.tga");
  CMatTex* b = Material("B", "B.tga");
  std::vector<SPoint> points;
  for (int i = 0; i < 4999; ++i)
    points.push_back({static_cast<float>(i), static_cast<float>(i % 7), 0, static_cast<float>(i % 2),
                      static_cast<float>(i / 2 % 2)});
  std::vector<SFace> faces = {{0, 1, 2, a}, {1, 3, 2, b}};
  for (int i = 4; i + 2 < 4999; i += 3) faces.push_back({i, i + 1, i + 2, a});
  CMesh* mesh = Convert(Object(points, faces));
  EXPECT_NE(m_Log.find("Error: Obj 'Test' has too much points (5001) !!! Max is: 5000\n"), std::string::npos) << m_Log;
  EXPECT_EQ(mesh->m_NumPoints, 0u);
  EXPECT_EQ(mesh->m_NumVertices, 0u);
  EXPECT_EQ(mesh->m_NumFaces, 0u);
  EXPECT_EQ(mesh->m_Faces, nullptr);
  EXPECT_EQ(mesh->m_Points, nullptr);
}

// The faces' vertex triples, each winding started at its smallest index.
std::map<std::array<int, 3>, int> FaceTriangles(const CMesh* mesh) {
  std::map<std::array<int, 3>, int> count;
  for (DWORD f = 0; f < mesh->m_NumFaces; ++f) {
    std::array<int, 3> t = {mesh->m_Faces[f].m_Vertices[0], mesh->m_Faces[f].m_Vertices[1],
                            mesh->m_Faces[f].m_Vertices[2]};
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) ++count[t];
  }
  return count;
}

// The groups read by Direct3D's rule.
std::map<std::array<int, 3>, int> GroupTriangles(const CMesh* mesh) {
  std::map<std::array<int, 3>, int> count;
  for (int g = 0; g < mesh->m_NumGroups; ++g) {
    const PrimitiveGroup& group = mesh->m_Groups[g];
    const bool list = group.type == PT_LIST;
    for (unsigned i = 2; i < group.numIndices; i += list ? 3 : 1) {
      std::array<int, 3> t = {group.indices[i - 2], group.indices[i - 1], group.indices[i]};
      if (!list && ((i - 2) & 1)) std::swap(t[0], t[1]);
      if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
      std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
      ++count[t];
    }
  }
  return count;
}

void ExpectStripsDecodeToFaces(CMesh* mesh, bool listsOnly, bool stitched) {
  for (; mesh; mesh = mesh->m_NextPart) {
    for (CMesh* m = mesh; m;) {
      SCOPED_TRACE(m->m_Name);
      // Groups that start with a list are discarded: the faces draw as a list.
      if (listsOnly) {
        EXPECT_EQ(m->m_NumGroups, 0);
      } else if (stitched && m->m_NumFaces) {
        EXPECT_GT(m->m_NumGroups, 0);
      }
      if (m->m_NumGroups) {
        EXPECT_EQ(m->m_Groups[0].type, PT_STRIP);
        EXPECT_EQ(GroupTriangles(m), FaceTriangles(m));
      }
      m = m == mesh ? mesh->m_Children : static_cast<CMesh*>(m->next);
    }
    for (int k = 0; k < mesh->m_NumMips; ++k)
      if (mesh->m_MipMeshes[k]) ExpectStripsDecodeToFaces(mesh->m_MipMeshes[k], listsOnly, stitched);
  }
}

// The bundled lantern from the game's Pak, under every strip setting.
TEST_F(CMeshConvertTest, TheBundledLanternLoadsWithItsLevelsPartsAndStrips) {
  delete m_Library;  // the loading makes its own
  m_Library = nullptr;
  fs::create_directories("Data");
  fs::copy_file(ORVALE_GAME_DIR "/Data/Pak01.Pak", "Data/Pak01.Pak");
  ASSERT_NE(OpenPak("Data\\Pak01.Pak", 0, 1), nullptr);
  const struct {
    const char* m_Settings;
    bool m_ListsOnly;
  } cases[] = {
      {"OptimList 1", false},       {"StitchTrip 0", false}, {"StitchTrip 0 MinStripSize 4", false},
      {"VertexCacheSize 3", false}, {"ListsOnly 1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Settings);
    g_MainIni->SetNumber("3dEngine", "OptimList", 1);
    g_MainIni->SetNumber("3dEngine", "StitchTrip", std::strstr(c.m_Settings, "StitchTrip 0") ? 0 : 1);
    g_MainIni->SetNumber("3dEngine", "MinStripSize", std::strstr(c.m_Settings, "MinStripSize 4") ? 4 : 0);
    g_MainIni->SetNumber("3dEngine", "VertexCacheSize", std::strstr(c.m_Settings, "VertexCacheSize 3") ? 3 : 12);
    g_MainIni->SetNumber("3dEngine", "ListsOnly", c.m_ListsOnly ? 1 : 0);
    testing::internal::CaptureStdout();
    CMesh* mesh = new CMesh("Lantern", "Skin01");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("\tConvert Mesh: Meshes\\Lantern.3DS\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    EXPECT_STREQ(mesh->m_Name, "1Lantern");
    EXPECT_STREQ(mesh->m_TexturePath, "Skin01");
    ASSERT_EQ(mesh->m_NumMips, 2);
    EXPECT_STREQ(mesh->m_MipMeshes[0]->m_Name, "2Lantern");
    EXPECT_STREQ(mesh->m_MipMeshes[1]->m_Name, "3Lantern");
    ASSERT_NE(mesh->m_NextPart, nullptr);
    EXPECT_STREQ(mesh->m_NextPart->m_Name, "Stand");
    EXPECT_EQ(mesh->m_FollowingParts, 1);
    ASSERT_NE(mesh->m_Children, nullptr);
    CMesh* flame = mesh->m_Children;
    EXPECT_STREQ(flame->m_Name, "1Flame");
    ASSERT_EQ(flame->m_NumMips, 2);
    ASSERT_NE(flame->m_MipMeshes[1], nullptr);
    EXPECT_STREQ(flame->m_MipMeshes[1]->m_Name, "3Flame");  // through the dummy node
    // The child object stands at the first level's pivot at every level, so
    // each level's points must be relative to the same origin, or the flame
    // moves when the level changes.
    for (int k = 0; k < flame->m_NumMips; ++k) {
      SCOPED_TRACE(flame->m_MipMeshes[k]->m_Name);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(flame->m_MipMeshes[k]->m_Origin[i], flame->m_Origin[i]) << i;
    }
    // Glass at 40 %: alpha 152.
    bool glass = false;
    for (DWORD f = 0; f < mesh->m_NumFaces; ++f) glass = glass || mesh->m_Faces[f].m_Alpha == 152;
    EXPECT_TRUE(glass);
    ExpectStripsDecodeToFaces(mesh, c.m_ListsOnly, !std::strstr(c.m_Settings, "StitchTrip 0"));
    CMesh* levels[2] = {mesh->m_MipMeshes[0], mesh->m_MipMeshes[1]};
    delete mesh;
    for (CMesh* level : levels) delete level;
  }
}

}  // namespace
