// The fixed-function vertex pipeline on single vertices: positions through
// the three matrices, normals through the inverse transpose, lighting and
// texture coordinates, each against numbers worked by hand.
#include "SoftFixedFunction.h"
#include "SoftStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int RENDER_STATES = 256;
constexpr float PI = 3.14159265f;

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m = Identity();
  m._41 = x, m._42 = y, m._43 = z;
  return m;
}

D3DMATRIX Scaling(float x, float y, float z) {
  D3DMATRIX m = Identity();
  m._11 = x, m._22 = y, m._33 = z;
  return m;
}

D3DCOLORVALUE Colour(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }

void ExpectVec(const float* got, std::initializer_list<float> want, const char* what) {
  int i = 0;
  for (float w : want) {
    EXPECT_NEAR(got[i], w, 1e-4f) << what << " component " << i;
    ++i;
  }
}

class CSoftFixedFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Direct3D 8's defaults where the fixed function reads them.
    m_Rs[D3DRS_LIGHTING] = TRUE;
    m_Rs[D3DRS_COLORVERTEX] = TRUE;
    m_Rs[D3DRS_LOCALVIEWER] = TRUE;
    m_Rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    m_Rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    m_Rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    m_Rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    m_Rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    m_Rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
      m_Ts[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      m_Ts[s][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
      m_Texture[s] = Identity();
    }
    m_World = m_View = m_Projection = Identity();
    for (auto& reg : m_In.m_V) reg[0] = reg[1] = reg[2] = 0.0f, reg[3] = 1.0f;
  }

  void Position(float x, float y, float z) { Set(D3DVSDE_POSITION, {x, y, z, 1.0f}); }
  void Normal(float x, float y, float z) {
    m_Format.m_HasNormal = true;
    Set(D3DVSDE_NORMAL, {x, y, z, 1.0f});
  }
  // The input registers hold a colour as r g b a, as the fetch reads a D3DCOLOR.
  void VertexDiffuse(float r, float g, float b, float a) {
    m_Format.m_HasDiffuse = true;
    Set(D3DVSDE_DIFFUSE, {r, g, b, a});
  }
  void VertexSpecular(float r, float g, float b, float a) {
    m_Format.m_HasSpecular = true;
    Set(D3DVSDE_SPECULAR, {r, g, b, a});
  }
  void TexSet(int set, std::initializer_list<float> v) {
    m_Format.m_TexCount = std::max(m_Format.m_TexCount, set + 1);
    m_Format.m_TexComponents[set] = static_cast<int>(v.size());
    Set(D3DVSDE_TEXCOORD0 + set, v);
  }
  void Set(int reg, std::initializer_list<float> v) {
    int i = 0;
    for (float f : v) m_In.m_V[reg][i++] = f;
  }
  void AddLight(const D3DLIGHT8& light) { m_Lights.push_back(light); }
  // A directional light shining along +z: head on onto a vertex facing the camera.
  void AddHeadOnLight(D3DCOLORVALUE diffuse, D3DCOLORVALUE specular) {
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = diffuse;
    light.Specular = specular;
    light.Direction = {0, 0, 1};
    AddLight(light);
  }

  SSoftVsOutput Run(float viewportHeight = 0.0f) {
    SSoftVertexStates states;
    states.m_RenderStates = m_Rs;
    for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
      states.m_StageStates[s] = m_Ts[s];
      states.m_Texture[s] = &m_Texture[s];
    }
    states.m_World = &m_World;
    states.m_View = &m_View;
    states.m_Projection = &m_Projection;
    states.m_Material = &m_Material;
    for (std::size_t i = 0; i < m_Lights.size(); ++i) states.m_Lights[i] = &m_Lights[i];
    states.m_NumLights = static_cast<int>(m_Lights.size());
    SSoftFixedSetup setup;
    SoftPrepareFixedFunction(states, m_Format, viewportHeight, &setup);
    SSoftVsOutput out;
    std::memset(&out, 0x7F, sizeof(out));  // every field must be written
    SoftRunFixedFunction(setup, &m_In, 1, &out);
    return out;
  }

  DWORD m_Rs[RENDER_STATES] = {};
  DWORD m_Ts[SOFT_STAGE_COUNT][SOFT_STAGE_STATES] = {};
  D3DMATRIX m_World, m_View, m_Projection, m_Texture[SOFT_STAGE_COUNT];
  D3DMATERIAL8 m_Material{};
  std::vector<D3DLIGHT8> m_Lights;
  SSoftInputFormat m_Format;
  SSoftVsInput m_In;
};

// World scales by 2 and moves 1 along x, view moves 5 along z, and the
// projection is a 90-degree perspective with near 1 and far 11 (Q = 1.1).
TEST_F(CSoftFixedFunctionTest, PositionsGoThroughWorldViewAndProjection) {
  m_World = Scaling(2, 2, 2);
  m_World._41 = 1.0f;
  m_View = Translation(0, 0, 5);
  m_Projection = D3DMATRIX{};
  m_Projection._11 = m_Projection._22 = 1.0f;
  m_Projection._33 = 1.1f;
  m_Projection._34 = 1.0f;
  m_Projection._43 = -1.1f;
  struct SCase {
    float m_In[3];
    float m_Clip[4];
  };
  const SCase cases[] = {
      {{0, 0, 0}, {1, 0, 4.4f, 5}},    // camera (1, 0, 5)
      {{1, 1, 1}, {3, 2, 6.6f, 7}},    // camera (3, 2, 7)
      {{-1, 0, 3}, {-1, 0, 11, 11}},   // on the far plane: z = w
      {{0, 0, -2}, {1, 0, 0, 1}},      // on the near plane: z = 0
      {{0, 0, -3}, {1, 0, -2.2f, -1}},  // behind the eye (camera z -1): w < 0
  };
  for (const SCase& c : cases) {
    Position(c.m_In[0], c.m_In[1], c.m_In[2]);
    const SSoftVsOutput out = Run();
    ExpectVec(out.m_Pos, {c.m_Clip[0], c.m_Clip[1], c.m_Clip[2], c.m_Clip[3]}, "clip position");
  }
}

// Camera-space normals (seen through CAMERASPACENORMAL): a world scaling x
// by 2 halves a normal's x, as the inverse transpose keeps it perpendicular
// to the stretched surface; the view's rotation of 90 degrees about z turns
// it; NORMALIZENORMALS makes it unit.
TEST_F(CSoftFixedFunctionTest, NormalsGoThroughTheInverseTranspose) {
  m_Rs[D3DRS_LIGHTING] = FALSE;
  m_Ts[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACENORMAL;
  D3DMATRIX rotate{};
  rotate._12 = 1.0f, rotate._21 = -1.0f, rotate._33 = rotate._44 = 1.0f;  // x to y, y to -x
  struct SCase {
    D3DMATRIX m_World, m_View;
    bool m_Normalize;
    float m_Want[3];
  };
  const SCase cases[] = {
      {Identity(), Identity(), false, {1, 1, 0}},
      {Scaling(2, 1, 1), Identity(), false, {0.5f, 1, 0}},
      {Scaling(2, 1, 1), Identity(), true, {0.447214f, 0.894427f, 0}},
      {Scaling(2, 1, 1), rotate, false, {-1, 0.5f, 0}},
      {Scaling(2, 2, 2), Translation(7, 8, 9), false, {0.5f, 0.5f, 0}},  // moves never touch normals
      {Scaling(0, 1, 1), Identity(), false, {1, 0, 0}},  // singular: flattened onto x = 0, facing x
  };
  for (const SCase& c : cases) {
    m_World = c.m_World;
    m_View = c.m_View;
    m_Rs[D3DRS_NORMALIZENORMALS] = c.m_Normalize;
    Normal(1, 1, 0);
    const SSoftVsOutput out = Run();
    ExpectVec(out.m_Tex[0], {c.m_Want[0], c.m_Want[1], c.m_Want[2], 1.0f}, "camera-space normal");
  }
}

// One vertex at (0, 0, 10) facing the camera (normal (0, 0, -1)), lit by one
// light. Material: diffuse (0.5, 0.25, 0.125, 0.75), ambient (0.5, 0.5, 0),
// emissive (0.125, 0, 0), specular (1, 1, 1, 0.5), power 2; AMBIENT 0.2 grey.
// The light: diffuse white, ambient 0.1 grey, specular (0.5, 0.25, 0.75).
// diffuse = emissive + ambient x (0.2 + att 0.1) + diffuse x att N.L.
TEST_F(CSoftFixedFunctionTest, LightsOneVertexAsWorkedByHand) {
  m_Material.Diffuse = Colour(0.5f, 0.25f, 0.125f, 0.75f);
  m_Material.Ambient = Colour(0.5f, 0.5f, 0.0f);
  m_Material.Emissive = Colour(0.125f, 0.0f, 0.0f);
  m_Material.Specular = Colour(1.0f, 1.0f, 1.0f, 0.5f);
  m_Material.Power = 2.0f;
  m_Rs[D3DRS_AMBIENT] = 0x00333333;  // 51 / 255 = 0.2
  m_Rs[D3DRS_SPECULARENABLE] = TRUE;
  D3DLIGHT8 base{};
  base.Diffuse = Colour(1, 1, 1);
  base.Ambient = Colour(0.1f, 0.1f, 0.1f);
  base.Specular = Colour(0.5f, 0.25f, 0.75f);
  base.Range = 5.0f;
  struct SCase {
    const char* m_What;
    D3DLIGHTTYPE m_Type;
    float m_Pos[3], m_Dir[3];
    float m_Attenuation[3];
    float m_Range;
    bool m_LocalViewer;
    float m_Diffuse[4], m_Specular[4];
  };
  const SCase cases[] = {
      // N.L = 1; H = (0, 0, -1), N.H = 1.
      {"head-on directional", D3DLIGHT_DIRECTIONAL, {}, {0, 0, 1}, {}, 0, false,
       {0.775f, 0.4f, 0.125f, 0.75f}, {0.5f, 0.25f, 0.75f, 0.5f}},
      // 60 degrees off the normal: N.L = 0.5; H halfway, 30 degrees: N.H^2 = 0.75.
      {"directional at 60 degrees", D3DLIGHT_DIRECTIONAL, {}, {-0.866025f, 0, 0.5f}, {}, 0, false,
       {0.525f, 0.275f, 0.0625f, 0.75f}, {0.375f, 0.1875f, 0.5625f, 0.5f}},
      // From behind: only the ambient terms.
      {"directional from behind", D3DLIGHT_DIRECTIONAL, {}, {0, 0, -1}, {}, 0, false,
       {0.275f, 0.15f, 0.0f, 0.75f}, {0, 0, 0, 0.5f}},
      // 4 away: att = 1 / (1 + 0.0625 x 16) = 0.5, every term halved.
      {"point light within range", D3DLIGHT_POINT, {0, 0, 6}, {}, {1, 0, 0.0625f}, 5, true,
       {0.5f, 0.25f, 0.0625f, 0.75f}, {0.25f, 0.125f, 0.375f, 0.5f}},
      // att = 1 / (0 + 0.25 x 4) = 1 from the linear term alone.
      {"linear attenuation", D3DLIGHT_POINT, {0, 0, 6}, {}, {0, 0.25f, 0}, 5, true,
       {0.775f, 0.4f, 0.125f, 0.75f}, {0.5f, 0.25f, 0.75f, 0.5f}},
      // Out of range: not even its ambient.
      {"point light out of range", D3DLIGHT_POINT, {0, 0, 6}, {}, {1, 0, 0}, 3, true,
       {0.225f, 0.1f, 0.0f, 0.75f}, {0, 0, 0, 0.5f}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_What);
    m_Lights.clear();
    D3DLIGHT8 light = base;
    light.Type = c.m_Type;
    light.Position = {c.m_Pos[0], c.m_Pos[1], c.m_Pos[2]};
    light.Direction = {c.m_Dir[0], c.m_Dir[1], c.m_Dir[2]};
    light.Attenuation0 = c.m_Attenuation[0];
    light.Attenuation1 = c.m_Attenuation[1];
    light.Attenuation2 = c.m_Attenuation[2];
    light.Range = c.m_Range;
    AddLight(light);
    m_Rs[D3DRS_LOCALVIEWER] = c.m_LocalViewer;
    Position(0, 0, 10);
    Normal(0, 0, -1);
    const SSoftVsOutput out = Run();
    ExpectVec(out.m_Diffuse, {c.m_Diffuse[0], c.m_Diffuse[1], c.m_Diffuse[2], c.m_Diffuse[3]}, "diffuse");
    ExpectVec(out.m_Specular, {c.m_Specular[0], c.m_Specular[1], c.m_Specular[2], c.m_Specular[3]}, "specular");
  }
}

// The highlight's viewer: a vertex at (3, 0, 4) facing the camera, lit head
// on. A local viewer sees it from (-0.6, 0, -0.8): H = norm((0, 0, -1) +
// (-0.6, 0, -0.8)) = (-0.316228, 0, -0.948683), N.H^2 = 0.9; a distant one
// along (0, 0, -1), N.H = 1. SPECULARENABLE 0 lights no highlight at all.
TEST_F(CSoftFixedFunctionTest, HighlightsFollowTheViewer) {
  m_Material.Specular = Colour(1, 1, 1, 1);
  m_Material.Power = 2.0f;
  AddHeadOnLight(Colour(0, 0, 0), Colour(1, 1, 1));
  struct SCase {
    bool m_Enable, m_Local;
    float m_Want;
    float m_Alpha;
  };
  const SCase cases[] = {{true, true, 0.9f, 1.0f}, {true, false, 1.0f, 1.0f}, {false, true, 0.0f, 0.0f}};
  for (const SCase& c : cases) {
    m_Rs[D3DRS_SPECULARENABLE] = c.m_Enable;
    m_Rs[D3DRS_LOCALVIEWER] = c.m_Local;
    Position(3, 0, 4);
    Normal(0, 0, -1);
    const SSoftVsOutput out = Run();
    ExpectVec(out.m_Specular, {c.m_Want, c.m_Want, c.m_Want, c.m_Alpha}, "specular");
  }
}

// A spot light at the origin shining along +z, Theta 60 degrees (inner half
// angle 30), Phi 120 (outer half angle 60), onto vertices at z = 10 facing
// it; material diffuse 0.5. At angle a off the axis N.L = cos a and
// diffuse = 0.5 cos a x spot, spot 1 inside 30 degrees, 0 beyond 60, and
// ((cos a - cos 60) / (cos 30 - cos 60))^falloff between.
TEST_F(CSoftFixedFunctionTest, SpotLightsFadeBetweenTheirCones) {
  m_Material.Diffuse = Colour(0.5f, 0.5f, 0.5f, 1.0f);
  struct SCase {
    float m_Degrees;
    float m_Falloff;
    float m_Want;
  };
  const SCase cases[] = {
      {0, 1, 0.5f},          // on the axis
      {20, 1, 0.469846f},    // inner cone: 0.5 cos 20
      {45, 1, 0.200050f},    // 0.5 x 0.707107 x 0.565826
      {45, 2, 0.113193f},    // 0.5 x 0.707107 x 0.565826^2
      {70, 1, 0.0f},         // outside the outer cone
  };
  for (const SCase& c : cases) {
    m_Lights.clear();
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = Colour(1, 1, 1);
    light.Direction = {0, 0, 1};
    light.Range = 100.0f;
    light.Attenuation0 = 1.0f;
    light.Theta = PI / 3.0f;
    light.Phi = 2.0f * PI / 3.0f;
    light.Falloff = c.m_Falloff;
    AddLight(light);
    Position(10.0f * std::tan(c.m_Degrees * PI / 180.0f), 0, 10);
    Normal(0, 0, -1);
    const SSoftVsOutput out = Run();
    EXPECT_NEAR(out.m_Diffuse[0], c.m_Want, 1e-4f) << c.m_Degrees << " degrees, falloff " << c.m_Falloff;
  }
}

// The material's colours from the vertex. One head-on white light (N.L = 1),
// AMBIENT 0.2 grey, material diffuse 0.25 grey with alpha 0.5, ambient white;
// vertex diffuse (0.2, 0.4, 0.6, 0.8), vertex specular (1, 0.5, 0, 0.25).
// diffuse = emissive + ambient x 0.2 + diffuse.
TEST_F(CSoftFixedFunctionTest, MaterialSourcesTakeVertexColours) {
  m_Material.Diffuse = Colour(0.25f, 0.25f, 0.25f, 0.5f);
  m_Material.Ambient = Colour(1, 1, 1);
  m_Rs[D3DRS_AMBIENT] = 0x00333333;
  AddHeadOnLight(Colour(1, 1, 1), Colour(0, 0, 0));
  struct SCase {
    const char* m_What;
    bool m_ColourVertex, m_HasDiffuse;
    DWORD m_Diffuse, m_Ambient, m_Emissive;
    float m_Want[4];
  };
  const SCase cases[] = {
      {"diffuse from colour 1", true, true, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_MATERIAL, {0.4f, 0.6f, 0.8f, 0.8f}},
      {"COLORVERTEX off", false, true, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_MATERIAL, {0.45f, 0.45f, 0.45f, 0.5f}},
      {"no colour in the vertex", true, false, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_MATERIAL,
       {0.45f, 0.45f, 0.45f, 0.5f}},
      {"ambient from colour 2", true, true, D3DMCS_MATERIAL, D3DMCS_COLOR2, D3DMCS_MATERIAL,
       {0.45f, 0.35f, 0.25f, 0.5f}},
      {"emissive from colour 1, saturated", true, true, D3DMCS_MATERIAL, D3DMCS_MATERIAL, D3DMCS_COLOR1,
       {0.65f, 0.85f, 1.0f, 0.5f}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_What);
    m_Format = SSoftInputFormat();
    m_Rs[D3DRS_COLORVERTEX] = c.m_ColourVertex;
    m_Rs[D3DRS_DIFFUSEMATERIALSOURCE] = c.m_Diffuse;
    m_Rs[D3DRS_AMBIENTMATERIALSOURCE] = c.m_Ambient;
    m_Rs[D3DRS_EMISSIVEMATERIALSOURCE] = c.m_Emissive;
    Position(0, 0, 10);
    Normal(0, 0, -1);
    VertexSpecular(1, 0.5f, 0, 0.25f);
    if (c.m_HasDiffuse) VertexDiffuse(0.2f, 0.4f, 0.6f, 0.8f);
    const SSoftVsOutput out = Run();
    ExpectVec(out.m_Diffuse, {c.m_Want[0], c.m_Want[1], c.m_Want[2], c.m_Want[3]}, "diffuse");
  }

  // The highlight's colour from colour 2: (1, 0.5, 0) x a white light, N.H = 1.
  m_Lights[0].Specular = Colour(1, 1, 1);
  m_Rs[D3DRS_SPECULARENABLE] = TRUE;
  m_Rs[D3DRS_LOCALVIEWER] = FALSE;
  m_Rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  const SSoftVsOutput out = Run();
  ExpectVec(out.m_Specular, {1.0f, 0.5f, 0.0f, 0.25f}, "specular from colour 2");
}

// The engine's flat 2D on the transform path: lighting on with every light
// off, AMBIENT white, COLORVERTEX off and the material's diffuse and ambient
// the shader's colour: that colour exactly, whatever the vertex colour.
// Unlit, the vertex colours pass, white and 0 where there are none.
TEST_F(CSoftFixedFunctionTest, FlatColoursLitAndUnlit) {
  m_Rs[D3DRS_AMBIENT] = 0xFFFFFFFF;
  m_Rs[D3DRS_COLORVERTEX] = FALSE;
  m_Material.Diffuse = m_Material.Ambient = Colour(0.6f, 0.4f, 0.2f, 1.0f);
  Normal(0, 0, -1);
  VertexDiffuse(0.1f, 0.1f, 0.1f, 0.1f);
  SSoftVsOutput out = Run();
  ExpectVec(out.m_Diffuse, {0.6f, 0.4f, 0.2f, 1.0f}, "lit flat colour");

  m_Rs[D3DRS_LIGHTING] = FALSE;
  VertexDiffuse(0.2f, 0.4f, 0.6f, 0.8f);
  VertexSpecular(1, 0.5f, 0, 0.25f);
  out = Run();
  ExpectVec(out.m_Diffuse, {0.2f, 0.4f, 0.6f, 0.8f}, "vertex diffuse");
  ExpectVec(out.m_Specular, {1.0f, 0.5f, 0.0f, 0.25f}, "vertex specular");

  m_Format = SSoftInputFormat();
  out = Run();
  ExpectVec(out.m_Diffuse, {1, 1, 1, 1}, "no diffuse in the vertex");
  ExpectVec(out.m_Specular, {0, 0, 0, 0}, "no specular in the vertex");
}

// A world scaling by 2 shrinks the normals by 2 (N.L = 0.5) unless they are
// made unit again.
TEST_F(CSoftFixedFunctionTest, NormalizeNormalsUndoesAScalingWorld) {
  m_World = Scaling(2, 2, 2);
  m_Material.Diffuse = Colour(0.8f, 0.8f, 0.8f, 1.0f);
  AddHeadOnLight(Colour(1, 1, 1), Colour(0, 0, 0));
  Normal(0, 0, -1);
  EXPECT_NEAR(Run().m_Diffuse[0], 0.4f, 1e-5f);
  m_Rs[D3DRS_NORMALIZENORMALS] = TRUE;
  EXPECT_NEAR(Run().m_Diffuse[0], 0.8f, 1e-5f);
}

// Texture coordinates: the set each stage names, padded (u, v, 1, 0); the
// camera-space generations (x, y, z, 1); a COUNT2 scroll, whose 2D
// translation sits in the matrix's third row; a COUNT3 projection left for
// the per-pixel divide by its third component.
TEST_F(CSoftFixedFunctionTest, TextureCoordinatesChosenGeneratedAndTransformed) {
  m_Rs[D3DRS_LIGHTING] = FALSE;
  D3DMATRIX scroll = Identity();
  scroll._11 = 2.0f;
  scroll._31 = 0.5f, scroll._32 = -0.25f;
  D3DMATRIX project{};  // u = 0.5 x + 0.5 z, v = -0.5 y + 0.5 z, q = z
  project._11 = 0.5f, project._22 = -0.5f;
  project._31 = 0.5f, project._32 = 0.5f, project._33 = 1.0f;
  project._44 = 1.0f;
  struct SCase {
    const char* m_What;
    DWORD m_Index, m_Flags;
    D3DMATRIX m_Matrix;
    bool m_LocalViewer;
    float m_Want[4];
  };
  const SCase cases[] = {
      {"set 0, two components", 0, D3DTTFF_DISABLE, Identity(), true, {0.25f, 0.5f, 1, 0}},
      {"set 1, three components", 1, D3DTTFF_DISABLE, Identity(), true, {1, 2, 3, 1}},
      {"set 2, one component", 2, D3DTTFF_DISABLE, Identity(), true, {0.75f, 1, 0, 0}},
      {"set 3, four components", 3, D3DTTFF_DISABLE, Identity(), true, {5, 6, 7, 8}},
      {"a set the vertex lacks", 4, D3DTTFF_DISABLE, Identity(), true, {0, 0, 0, 1}},
      {"COUNT2 scroll", 0, D3DTTFF_COUNT2, scroll, true, {1.0f, 0.25f, 0, 0}},
      {"camera-space position", D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_DISABLE, Identity(), true, {2, 4, 8, 1}},
      {"COUNT3 projected position", D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, project, true,
       {5, 2, 8, 0}},
      // N = (0, 0.707107, -0.707107). Distant viewer E = (0, 0, -1): E.N =
      // 0.707107, R = 2 x 0.707107 N - E = (0, 1, 0).
      {"reflection, distant viewer", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_DISABLE, Identity(), false,
       {0, 1, 0, 1}},
      // Local viewer from (2, 4, 8) / 9.165151: E = (-0.218218, -0.436436,
      // -0.872872), E.N = 0.308607, R = 0.617213 N - E.
      {"reflection, local viewer", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_DISABLE, Identity(), true,
       {0.218218f, 0.872872f, 0.436436f, 1}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_What);
    m_Ts[0][D3DTSS_TEXCOORDINDEX] = c.m_Index;
    m_Ts[0][D3DTSS_TEXTURETRANSFORMFLAGS] = c.m_Flags;
    m_Texture[0] = c.m_Matrix;
    m_Rs[D3DRS_LOCALVIEWER] = c.m_LocalViewer;
    Position(2, 4, 8);
    Normal(0, 0.707107f, -0.707107f);
    TexSet(0, {0.25f, 0.5f});
    TexSet(1, {1, 2, 3});
    TexSet(2, {0.75f});
    TexSet(3, {5, 6, 7, 8});
    const SSoftVsOutput out = Run();
    ExpectVec(out.m_Tex[0], {c.m_Want[0], c.m_Want[1], c.m_Want[2], c.m_Want[3]}, "stage 0");
  }
}

// Each stage has its own set and transform, left in the stage's own slot,
// so two stages reading one set scroll apart; the stages end at the first
// COLOROP DISABLE, whose slots and the rest read 0. SoftFixedStageSets
// points the rasterizer's stages at those slots.
TEST_F(CSoftFixedFunctionTest, EachStageHasItsOwnSlot) {
  m_Rs[D3DRS_LIGHTING] = FALSE;
  TexSet(0, {0.25f, 0.5f});
  TexSet(1, {0.75f, 1.0f});
  m_Ts[1][D3DTSS_COLOROP] = D3DTOP_MODULATE;
  m_Ts[2][D3DTSS_COLOROP] = D3DTOP_MODULATE;
  m_Ts[0][D3DTSS_TEXCOORDINDEX] = 1;
  m_Ts[1][D3DTSS_TEXCOORDINDEX] = 1;
  m_Ts[2][D3DTSS_TEXCOORDINDEX] = 0;
  m_Ts[1][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
  m_Texture[1]._31 = 0.5f;  // scrolls u by a half
  SSoftVsOutput out = Run();
  ExpectVec(out.m_Tex[0], {0.75f, 1.0f, 1, 0}, "stage 0");
  ExpectVec(out.m_Tex[1], {1.25f, 1.0f, 0, 0}, "stage 1");
  ExpectVec(out.m_Tex[2], {0.25f, 0.5f, 1, 0}, "stage 2");
  for (int s = 3; s < SOFT_VS_TEX_OUT; ++s) ExpectVec(out.m_Tex[s], {0, 0, 0, 0}, "past the stages");

  m_Ts[1][D3DTSS_COLOROP] = D3DTOP_DISABLE;
  out = Run();
  ExpectVec(out.m_Tex[0], {0.75f, 1.0f, 1, 0}, "stage 0");
  for (int s = 1; s < SOFT_VS_TEX_OUT; ++s) ExpectVec(out.m_Tex[s], {0, 0, 0, 0}, "past a disabled stage");

  SSoftStageSetup stages;
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) stages.m_State[s][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACENORMAL | 3;
  SoftFixedStageSets(&stages);
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) EXPECT_EQ(stages.m_State[s][D3DTSS_TEXCOORDINDEX], static_cast<DWORD>(s));
}

// Point sizes: the vertex's PSIZE, or 0 for the POINTSIZE state; scaled, a
// viewport 100 high seeing a size-2 point 10 away with C = 1 draws it
// 100 x 2 x sqrt(1 / 100) = 20 pixels wide, with A = 1 alone 200.
TEST_F(CSoftFixedFunctionTest, PointSizesAndTheirScale) {
  m_Rs[D3DRS_LIGHTING] = FALSE;
  Position(0, 0, 10);
  EXPECT_EQ(Run(100).m_PointSize, 0.0f);
  m_Format.m_HasPointSize = true;
  Set(D3DVSDE_PSIZE, {3.0f});
  EXPECT_EQ(Run(100).m_PointSize, 3.0f);

  m_Rs[D3DRS_POINTSCALEENABLE] = TRUE;
  m_Rs[D3DRS_POINTSIZE] = FloatBits(2.0f);
  m_Rs[D3DRS_POINTSCALE_A] = FloatBits(0.0f);
  m_Rs[D3DRS_POINTSCALE_C] = FloatBits(1.0f);
  m_Format.m_HasPointSize = false;
  EXPECT_NEAR(Run(100).m_PointSize, 20.0f, 1e-4f);
  m_Rs[D3DRS_POINTSCALE_B] = FloatBits(0.1f);  // 1 / sqrt(1 + 100) x 200
  EXPECT_NEAR(Run(100).m_PointSize, 19.9007f, 1e-3f);
  m_Rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  m_Rs[D3DRS_POINTSCALE_B] = m_Rs[D3DRS_POINTSCALE_C] = 0;
  EXPECT_NEAR(Run(100).m_PointSize, 200.0f, 1e-4f);
  m_Format.m_HasPointSize = true;
  EXPECT_NEAR(Run(100).m_PointSize, 300.0f, 1e-4f);
}

// A batch runs each vertex as a single run does, with no state carried from
// one vertex to the next.
TEST_F(CSoftFixedFunctionTest, ABatchMatchesSingleRuns) {
  m_View = Translation(0, 0, 5);
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = Colour(1, 1, 1);
  light.Range = 100.0f;
  light.Attenuation0 = 1.0f;
  AddLight(light);
  m_Material.Diffuse = Colour(1, 1, 1);
  m_Ts[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEPOSITION;
  std::vector<SSoftVsInput> in;
  std::vector<SSoftVsOutput> single;
  for (int i = 0; i < 5; ++i) {
    Position(static_cast<float>(i), 1.0f, 2.0f);
    Normal(0, static_cast<float>(i % 2), -1);
    in.push_back(m_In);
    single.push_back(Run());
  }
  SSoftVertexStates states;
  states.m_RenderStates = m_Rs;
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) states.m_StageStates[s] = m_Ts[s];
  states.m_View = &m_View;
  states.m_Material = &m_Material;
  states.m_Lights[0] = &m_Lights[0];
  states.m_NumLights = 1;
  SSoftFixedSetup setup;
  SoftPrepareFixedFunction(states, m_Format, 0.0f, &setup);
  std::vector<SSoftVsOutput> batch(in.size());
  SoftRunFixedFunction(setup, in.data(), in.size(), batch.data());
  for (std::size_t i = 0; i < in.size(); ++i)
    EXPECT_EQ(std::memcmp(&batch[i], &single[i], sizeof(SSoftVsOutput)), 0) << "vertex " << i;
}

}  // namespace
