// The passes of a shader on a real (software) device: what CompileShader puts
// into each pass's state block on each vertex path and texture-unit count,
// where passes end, and what ApplyShaderPass sets per frame at fixed times.
// A block's contents are read back by applying it over poisoned device
// states: whatever the block does not set keeps the poison.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "EngineFiles.h"
#include "KelMath.h"
#include "Mot3dInit.h"
#include "PlainShader.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderPasses.h"
#include "ShaderValidation.h"
#include "TestDir.h"
#include "TexturePages.h"
#include "VertexPaths.h"
#include "VertexShaderCache.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr DWORD POISON = 0xDEADBEEFu;
constexpr float POISON_FLOAT = -7.0f;
constexpr DWORD POISON_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr int SHADER_SLOT = 300;
constexpr int FIRST_STAGE = 700;
constexpr int NUM_STATE_KINDS = 29;

// What one state block sets.
struct SBlock {
  std::map<int, DWORD> m_Rs;
  std::map<std::pair<int, int>, DWORD> m_Tss;  // (unit, state)
  std::map<int, BOOL> m_Lights;                // lights 0 and 1
  DWORD m_VertexShader = POISON_FVF;           // POISON_FVF: not set
  IDirect3DVertexBuffer8* m_Streams[2] = {};
  UINT m_Strides[2] = {};
  IDirect3DIndexBuffer8* m_Indices = nullptr;
  D3DMATERIAL8 m_Material{};
  bool m_HasMaterial = false;
  std::map<int, std::vector<float>> m_VsConstants;  // c0-c40 that changed

  bool HasRs(D3DRENDERSTATETYPE s) const { return m_Rs.count(s) != 0; }
  DWORD Rs(D3DRENDERSTATETYPE s) const {
    auto it = m_Rs.find(s);
    return it == m_Rs.end() ? POISON : it->second;
  }
  bool HasTss(int unit, D3DTEXTURESTAGESTATETYPE s) const { return m_Tss.count({unit, s}) != 0; }
  DWORD Tss(int unit, D3DTEXTURESTAGESTATETYPE s) const {
    auto it = m_Tss.find({unit, s});
    return it == m_Tss.end() ? POISON : it->second;
  }
};

void Poison(IDirect3DDevice8* d, BOOL lights) {
  for (int s = 0; s < CDispX8::NUM_RENDER_STATES; ++s) d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), POISON);
  for (int u = 0; u < 4; ++u)
    for (int s = 0; s < NUM_STATE_KINDS; ++s)
      d->SetTextureStageState(u, static_cast<D3DTEXTURESTAGESTATETYPE>(s), POISON);
  d->LightEnable(0, lights);
  d->LightEnable(1, lights);
  d->SetVertexShader(POISON_FVF);
  d->SetStreamSource(0, nullptr, 0);
  d->SetStreamSource(1, nullptr, 0);
  d->SetIndices(nullptr, 0);
  D3DMATERIAL8 m;
  float* f = reinterpret_cast<float*>(&m);
  for (std::size_t i = 0; i < sizeof m / 4; ++i) f[i] = POISON_FLOAT;
  d->SetMaterial(&m);
  std::vector<float> c(4 * 41, POISON_FLOAT);
  d->SetVertexShaderConstant(0, c.data(), 41);
}

SBlock ReadBlock(DWORD block) {
  SBlock out;
  IDirect3DDevice8* d = g_Display->m_Device;
  EXPECT_NE(block, NO_STATE_BLOCK);
  BOOL enabled[2][2] = {};
  for (int pass = 0; pass < 2; ++pass) {
    Poison(d, pass);
    EXPECT_EQ(d->ApplyStateBlock(block), D3D_OK);
    for (int l = 0; l < 2; ++l) d->GetLightEnable(l, &enabled[pass][l]);
  }
  for (int l = 0; l < 2; ++l)
    if ((enabled[0][l] != 0) == (enabled[1][l] != 0)) out.m_Lights[l] = enabled[0][l] ? TRUE : FALSE;
  for (int s = 0; s < CDispX8::NUM_RENDER_STATES; ++s) {
    DWORD v = POISON;
    if (SUCCEEDED(d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &v)) && v != POISON) out.m_Rs[s] = v;
  }
  for (int u = 0; u < 4; ++u)
    for (int s = 0; s < NUM_STATE_KINDS; ++s) {
      DWORD v = POISON;
      if (SUCCEEDED(d->GetTextureStageState(u, static_cast<D3DTEXTURESTAGESTATETYPE>(s), &v)) && v != POISON)
        out.m_Tss[{u, s}] = v;
    }
  d->GetVertexShader(&out.m_VertexShader);
  for (int i = 0; i < 2; ++i) {
    d->GetStreamSource(i, &out.m_Streams[i], &out.m_Strides[i]);
    if (out.m_Streams[i]) out.m_Streams[i]->Release();
  }
  UINT base = 0;
  d->GetIndices(&out.m_Indices, &base);
  if (out.m_Indices) out.m_Indices->Release();
  d->GetMaterial(&out.m_Material);
  out.m_HasMaterial = out.m_Material.Diffuse.r != POISON_FLOAT;
  std::vector<float> c(4 * 41);
  d->GetVertexShaderConstant(0, c.data(), 41);
  for (int r = 0; r < 41; ++r)
    if (c[4 * r] != POISON_FLOAT || c[4 * r + 3] != POISON_FLOAT)
      out.m_VsConstants[r] = {c[4 * r], c[4 * r + 1], c[4 * r + 2], c[4 * r + 3]};
  return out;
}

float BitsToFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

std::vector<float> VsConstant(int reg) {
  std::vector<float> v(4);
  g_Display->m_Device->GetVertexShaderConstant(reg, v.data(), 1);
  return v;
}

class CShaderPassesTest : public CTestDir {
 public:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    PlaceReferenceVertexShader();  // the fragments of the generated vertex shaders
    InitAngleTables();
    g_Display = new CDispX8(0);
    CaptureStdout();
    const int status = g_Display->CreateDevice(320, 240, 32, WINDOWED, 0, 0, -1);
    GetCapturedStdout();
    ASSERT_EQ(status, DISPSTATUS_OK);
    IDirect3DDevice8* d = g_Display->m_Device;
    ASSERT_EQ(d->CreateVertexBuffer(1024, 0, 0, D3DPOOL_DEFAULT, &g_PplStream), D3D_OK);
    ASSERT_EQ(d->CreateVertexBuffer(1024, 0, 0, D3DPOOL_DEFAULT, &g_Vertex3D), D3D_OK);
    ASSERT_EQ(d->CreateVertexBuffer(1024, 0, 0, D3DPOOL_DEFAULT, &g_SwVertex3D), D3D_OK);
    ASSERT_EQ(d->CreateVertexBuffer(1024, 0, 0, D3DPOOL_DEFAULT, &g_VertexPrint), D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(1024, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &g_Index3D), D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(1024, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &g_SwIndex3D), D3D_OK);
    m_Pages.reset(new STexPage[6]);
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_Pages[i].m_Bitmap.m_Texture), D3D_OK);
      m_Pages[i].m_Bitmap.m_Format = D3DFMT_A8R8G8B8;
    }
    g_Display->m_Caps.MaxSimultaneousTextures = 4;
    g_EngineFlags = PATH_FIXED;
    g_SpecialFxFlags = 0;
    g_SpecularOn = 1;
    g_MultiPass = 1;
    // An engine started by an earlier test left the start-up's material.
    g_ShaderMaterial = D3DMATERIAL8{};
    g_DeviceLimits = 0;
    g_ShaderTime = 0.0f;
    g_EntityColour = 0xFFFFFFFFu;
    g_TexturesOff = 0;
    g_SingleTextureStage = 0;
    g_ShaderScene = SShaderScene();
    m_Deforms.clear();
    m_Deforms.reserve(16);
    m_TcMods.clear();
    m_TcMods.reserve(16);
  }
  void TearDown() override {
    ReleasePlainShader(m_Shader);
    m_Pages.reset();
    for (IDirect3DVertexBuffer8** b : {&g_PplStream, &g_Vertex3D, &g_SwVertex3D, &g_VertexPrint})
      if (*b) (*b)->Release(), *b = nullptr;
    for (IDirect3DIndexBuffer8** b : {&g_Index3D, &g_SwIndex3D})
      if (*b) (*b)->Release(), *b = nullptr;
    delete g_Display;
    g_Display = nullptr;
    g_EngineFlags = 0;
    g_SpecularOn = 1;
    g_MultiPass = 1;
    g_DeviceLimits = 0;
    g_TexturesOff = 0;
    g_SingleTextureStage = 0;
    g_ShaderScene = SShaderScene();
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }

  // A compiled-state shader of plain stages, each with its own page.
  SShader* Make(int stages) {
    m_Shader = MakePlainShader(SHADER_SLOT, FIRST_STAGE, "Test/Passes", stages, false);
    for (int s = 0; s < stages; ++s) m_Shader->m_Stages[s].m_Page = &m_Pages[s];
    return m_Shader;
  }
  SShaderStage& Stage(int s) { return m_Shader->m_Stages[s]; }
  static void Blend(SShaderStage& s, DWORD src, DWORD dest) {
    s.m_Flags |= STAGE_BLEND_FUNC;
    s.m_SrcBlend = src;
    s.m_DestBlend = dest;
  }
  static void Fixed(SShaderStage& s, DWORD colour) {
    s.m_Flags |= STAGE_COLOUR_GEN | STAGE_RGB_GEN;
    s.m_Gens[0].m_Kind = GEN_FIXED;
    s.m_Gens[0].m_Colour = colour;
  }
  void Deform(SShaderStage& s, int kind) {
    m_Deforms.push_back({kind, {}});
    s.m_NumDeforms = 1;
    s.m_Deforms = &m_Deforms.back();
  }
  void Scroll(SShaderStage& s, float su, float sv) {
    m_TcMods.push_back({TCMOD_SCROLL, {su, sv, 0, 0, 0, 0}});
    s.m_NumTcMods = 1;
    s.m_TcMods = &m_TcMods.back();
  }
  // The stages that carry a state block: the passes' first stages.
  std::vector<int> Passes() const {
    std::vector<int> out;
    for (int s = 0; s < m_Shader->m_NumStages; ++s)
      if (m_Shader->m_Stages[s].m_StateBlock != NO_STATE_BLOCK) out.push_back(s);
    return out;
  }
  SBlock Block(int stage) { return ReadBlock(m_Shader->m_Stages[stage].m_StateBlock); }
  // The passes as drawing walks them (BeginShaderPass, ApplyShaderPass).
  std::vector<int> DrawnPasses(int full) {
    std::vector<int> out;
    int a = 0;
    do {
      out.push_back(a);
      BeginShaderPass(m_Shader, a);
      a = ApplyShaderPass(m_Shader, a, full);
    } while (a && out.size() < 8);
    return out;
  }

  SShader* m_Shader = nullptr;
  std::unique_ptr<STexPage[]> m_Pages;
  // Reserved in SetUp: the stages point into them.
  std::vector<SDeform> m_Deforms;
  std::vector<STcMod> m_TcMods;
};

// Three stages: the second merged (no blend), the third blending. The unit
// count decides what fits; a stage that neither fits nor blends is not drawn.
TEST_F(CShaderPassesTest, PassesFollowTheTextureUnits) {
  struct SCase {
    DWORD m_Units;
    std::vector<int> m_Passes;
    int m_FirstPassUnits;
  };
  const SCase cases[] = {{4, {0, 2}, 2}, {2, {0, 2}, 2}, {1, {0}, 1}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_Units << " units");
    Make(3);
    Stage(1).m_ColourOp = D3DTOP_ADD;
    Blend(Stage(2), D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    g_Display->m_Caps.MaxSimultaneousTextures = c.m_Units;
    CompileShader(m_Shader);
    EXPECT_EQ(Passes(), c.m_Passes);
    EXPECT_EQ(DrawnPasses(1), c.m_Passes);
    const SBlock first = Block(0);
    // The unit after the last one taken is switched off.
    EXPECT_EQ(first.Tss(c.m_FirstPassUnits, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(first.Tss(c.m_FirstPassUnits, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_DISABLE));
    if (c.m_FirstPassUnits == 2) {
      EXPECT_EQ(first.Tss(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_ADD));
      EXPECT_EQ(first.Tss(1, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TEXTURE));
      EXPECT_EQ(first.Tss(1, D3DTSS_COLORARG2), static_cast<DWORD>(D3DTA_CURRENT));
      EXPECT_EQ(first.Tss(1, D3DTSS_ALPHAARG2), static_cast<DWORD>(D3DTA_CURRENT));
      EXPECT_EQ(first.Tss(1, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG2));
    }
    if (c.m_Passes.size() == 2) {
      const SBlock second = Block(2);
      EXPECT_EQ(second.Rs(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
      EXPECT_EQ(second.Rs(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
      EXPECT_EQ(second.Rs(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
      EXPECT_EQ(second.Rs(D3DRS_ZWRITEENABLE), static_cast<DWORD>(FALSE));
      EXPECT_EQ(second.Tss(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    }
    TearDown();
    SetUp();
  }
}

// A blend the parser merged with the device's multiply-add (third argument)
// draws in one pass; without the operation the stage keeps its blend and
// draws a second pass.
TEST_F(CShaderPassesTest, AMultiplyAddMergeDrawsOnePass) {
  struct SCase {
    bool m_MultiplyAdd;
    bool m_Inverted;
    bool m_Constant;  // the stage's own constant colour
    std::vector<int> m_Passes;
    DWORD m_Arg0, m_Arg1, m_Arg2;
  };
  const DWORD complement = D3DTA_TEXTURE | D3DTA_COMPLEMENT;
  const SCase cases[] = {{true, false, false, {0}, D3DTA_CURRENT, D3DTA_TEXTURE, complement},
                         {true, true, false, {0}, D3DTA_TEXTURE, D3DTA_CURRENT, complement},
                         // An add of a coloured texture: current + texture x the constant.
                         {true, false, true, {0}, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR},
                         {false, false, false, {0, 1}, POISON, D3DTA_TEXTURE, POISON}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "multiply-add " << c.m_MultiplyAdd << " inverted " << c.m_Inverted
                                    << " constant " << c.m_Constant);
    Make(2);
    if (c.m_MultiplyAdd) {
      Stage(1).m_Flags |= STAGE_THIRD_ARG;
      Stage(1).m_ColourOp = D3DTOP_MULTIPLYADD;
      if (!c.m_Constant) Stage(1).m_ThirdArg = complement;
      if (c.m_Constant) Fixed(Stage(1), 0x00204080u);
    } else {
      Blend(Stage(1), D3DBLEND_ONE, D3DBLEND_SRCCOLOR);
    }
    if (c.m_Inverted) Stage(1).m_Flags |= STAGE_INV_ARG;
    CompileShader(m_Shader);
    EXPECT_EQ(Passes(), c.m_Passes);
    const SBlock b = Block(c.m_Passes.back());
    const int unit = c.m_MultiplyAdd ? 1 : 0;
    if (c.m_MultiplyAdd) {
      EXPECT_EQ(b.Tss(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MULTIPLYADD));
      EXPECT_EQ(b.Tss(1, D3DTSS_COLORARG0), c.m_Arg0);
      EXPECT_EQ(b.Tss(1, D3DTSS_COLORARG1), c.m_Arg1);
      EXPECT_EQ(b.Tss(1, D3DTSS_COLORARG2), c.m_Arg2);
    } else {
      // The second pass's stage is its unit 0: it selects its texture (no colour source).
      EXPECT_EQ(b.Tss(unit, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
      EXPECT_EQ(b.Tss(unit, D3DTSS_COLORARG1), c.m_Arg1);
      EXPECT_EQ(b.Rs(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
      EXPECT_EQ(b.Rs(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_SRCCOLOR));
    }
    TearDown();
    SetUp();
  }
}

// Where a pass ends: a deformed stage starts one (drawn only when it
// blends), a second constant colour or constant alpha ends one.
TEST_F(CShaderPassesTest, PassesEndWhereGeometryOrConstantsChange) {
  struct SCase {
    const char* m_Name;
    void (*m_Setup)(CShaderPassesTest& t);
    std::vector<int> m_Passes;
    DWORD m_EndFlag;  // pass flag the first pass's walk sets
  };
  const SCase cases[] = {
      {"deformed stage that blends",
       [](CShaderPassesTest& t) {
         t.Deform(t.Stage(1), DEFORM_AUTOSPRITE);
         Blend(t.Stage(1), D3DBLEND_ONE, D3DBLEND_ONE);
       },
       {0, 1},
       PASS_GEOMETRY_CHANGES},
      {"deformed stage without blend",
       [](CShaderPassesTest& t) { t.Deform(t.Stage(1), DEFORM_AUTOSPRITE); },
       {0},
       PASS_GEOMETRY_CHANGES},
      {"undeformed stage after a deformed one",
       [](CShaderPassesTest& t) {
         t.Deform(t.Stage(0), DEFORM_AUTOSPRITE);
         Blend(t.Stage(1), D3DBLEND_ONE, D3DBLEND_ONE);
       },
       {0, 1},
       PASS_GEOMETRY_CHANGES},
      {"Prev shares the geometry",
       [](CShaderPassesTest& t) {
         t.Deform(t.Stage(0), DEFORM_AUTOSPRITE);
         t.Deform(t.Stage(1), DEFORM_PREV);
       },
       {0},
       0},
      {"two constant colours",
       [](CShaderPassesTest& t) {
         Fixed(t.Stage(0), 0x00112233u);
         Fixed(t.Stage(1), 0x00445566u);
       },
       {0},
       PASS_SECOND_CONSTANT},
      {"RgbGen Prev keeps the constant",
       [](CShaderPassesTest& t) {
         Fixed(t.Stage(0), 0x00112233u);
         t.Stage(1).m_Flags |= STAGE_COLOUR_GEN | STAGE_RGB_GEN;
         t.Stage(1).m_Gens[0].m_Kind = GEN_PREV;
       },
       {0},
       0},
      {"a second constant alpha",
       [](CShaderPassesTest& t) {
         t.Stage(0).m_Flags |= STAGE_ALPHA_GEN;
         t.Stage(0).m_Gens[3].m_Kind = GEN_FIXED;
         t.Stage(0).m_Gens[3].m_Colour = 0x80;
         t.Stage(1).m_Flags |= STAGE_ALPHA_GEN;
         t.Stage(1).m_Gens[3].m_Kind = GEN_ENTITY;
         Blend(t.Stage(1), D3DBLEND_ONE, D3DBLEND_ONE);
       },
       {0, 1},
       PASS_ALPHA_CONSTANT},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Make(2);
    c.m_Setup(*this);
    CaptureStdout();
    CompileShader(m_Shader);
    GetCapturedStdout();
    EXPECT_EQ(Passes(), c.m_Passes);
    BeginShaderPass(m_Shader, 0);
    ApplyShaderPass(m_Shader, 0, 0);
    EXPECT_EQ(g_PassFlags & (PASS_GEOMETRY_CHANGES | PASS_SECOND_CONSTANT | PASS_ALPHA_CONSTANT), c.m_EndFlag);
    const bool merged = c.m_Passes.size() == 1 && c.m_EndFlag == 0;
    EXPECT_EQ(Block(0).Tss(1, D3DTSS_COLOROP), static_cast<DWORD>(merged ? D3DTOP_MODULATE : D3DTOP_DISABLE));
    TearDown();
    SetUp();
  }
}

// Unit 0's frame-buffer states by the kind of shader and stage.
TEST_F(CShaderPassesTest, TheFirstUnitSetsTheFrameBufferStates) {
  struct SCase {
    const char* m_Name;
    DWORD m_ShaderFlags;
    bool m_Blends;
    DWORD m_Fx;
    int m_Pass;  // the pass read: 0, or 1 for a second blending stage
    std::map<int, DWORD> m_Rs;
    std::vector<int> m_Absent;
  };
  const SCase cases[] = {
      {"opaque", 0, false, 0, 0, {{D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_ZWRITEENABLE, TRUE}}, {D3DRS_SRCBLEND}},
      {"opaque 2D",
       SHADER_NO_DEPTH_WRITE,
       false,
       0,
       0,
       {{D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_ZWRITEENABLE, FALSE}},
       {D3DRS_SRCBLEND}},
      {"blending",
       0,
       true,
       0,
       0,
       {{D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_ZWRITEENABLE, FALSE}},
       {D3DRS_STENCILENABLE}},
      {"stencil writer",
       SHADER_STENCIL_WRITER | SHADER_UNLIT,
       false,
       0,
       0,
       {{D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
        {D3DRS_STENCILREF, 1},
        {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ZERO},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO}},
       {}},
      {"stencil mirror, first stage",
       SHADER_MIRROR,
       true,
       FX_MIRRORS,
       0,
       {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_ZWRITEENABLE, TRUE}},
       {D3DRS_STENCILENABLE}},
      {"stencil mirror, later stage",
       SHADER_MIRROR,
       true,
       FX_MIRRORS,
       1,
       {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_ZWRITEENABLE, FALSE}, {D3DRS_STENCILENABLE, FALSE}},
       {}},
      {"texture mirror, later stage",
       SHADER_MIRROR,
       true,
       FX_MIRRORS | FX_MIRROR_TEXTURE,
       1,
       {{D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_ZWRITEENABLE, FALSE}},
       {D3DRS_STENCILENABLE}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Make(2);
    m_Shader->m_Flags = c.m_ShaderFlags;
    g_SpecialFxFlags = c.m_Fx;
    if (c.m_Blends) Blend(Stage(0), D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
    if (c.m_Pass == 1) Blend(Stage(1), D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
    CompileShader(m_Shader);
    const SBlock b = Block(c.m_Pass);
    for (const auto& [state, value] : c.m_Rs)
      EXPECT_EQ(b.Rs(static_cast<D3DRENDERSTATETYPE>(state)), value) << "render state " << state;
    for (int state : c.m_Absent) EXPECT_FALSE(b.HasRs(static_cast<D3DRENDERSTATETYPE>(state))) << state;
    TearDown();
    SetUp();
  }
}

// One lit stage with a scroll on each vertex path: the coordinates, the
// vertex format or shader key, the lights, the buffers.
TEST_F(CShaderPassesTest, EachVertexPathRecordsItsOwnVertexStates) {
  struct SCase {
    const char* m_Name;
    DWORD m_Flags;
    DWORD m_Index, m_TransformFlags;
    DWORD m_VertexShader;  // POISON_FVF: the block sets none
    DWORD m_SoftwareProcessing;
    bool m_Light0;
    bool m_SoftwarePair;  // stream 0 and the indices: the software-processing pair
    DWORD m_Key;
  };
  const DWORD lit = static_cast<DWORD>(VSLIGHT_LIT) << VSKEY_LIGHTING_SHIFT;
  const SCase cases[] = {
      {"pretransformed", PATH_PRETRANSFORMED, 0, D3DTTFF_DISABLE, POISON_FVF, POISON, false, false, 0},
      {"fixed function", PATH_FIXED, 0, D3DTTFF_COUNT2, FVF_MESH_VERTEX, FALSE, true, true, 0},
      {"pure", PATH_PURE, 0, D3DTTFF_COUNT2, FVF_MESH_VERTEX, POISON, true, true, 0},
      {"vertex shaders", PATH_SHADERS, 0, D3DTTFF_DISABLE, POISON_FVF, POISON, false, true,
       VSTEMPLATE_TRANSFORMED | lit},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Make(1);
    Scroll(Stage(0), 0.5f, 0.25f);
    g_EngineFlags = c.m_Flags;
    CaptureStdout();
    CompileShader(m_Shader);
    GetCapturedStdout();
    EXPECT_EQ(g_VertexShaderKey, c.m_Key);
    SBlock b = Block(0);
    EXPECT_EQ(b.Tss(0, D3DTSS_TEXCOORDINDEX), c.m_Index);
    EXPECT_EQ(b.Tss(0, D3DTSS_TEXTURETRANSFORMFLAGS), c.m_TransformFlags);
    const SVertexShaderEntry* entry = Stage(0).m_VertexShader;
    EXPECT_EQ(b.m_VertexShader, entry ? entry->m_Handle : c.m_VertexShader);
    EXPECT_EQ(b.Rs(D3DRS_SOFTWAREVERTEXPROCESSING), c.m_SoftwareProcessing);
    if (c.m_Flags & ENGINE_HW_TNL) {
      EXPECT_EQ(b.m_Streams[0], g_SwVertex3D);
      EXPECT_EQ(b.m_Strides[0], MESH_VERTEX_SIZE);
      EXPECT_EQ(b.m_Indices, g_SwIndex3D);
      EXPECT_EQ(b.m_Streams[1], nullptr);
    }
    if (c.m_Light0) EXPECT_EQ(b.m_Lights.count(0) ? b.m_Lights[0] : -1, TRUE);
    else EXPECT_EQ(b.m_Lights.count(0), 0u);
    // The material is the shader's Diffuse; a stage without Specular has none.
    ASSERT_TRUE(b.m_HasMaterial);
    EXPECT_FLOAT_EQ(b.m_Material.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(b.m_Material.Ambient.g, 1.0f);
    EXPECT_EQ(b.Rs(D3DRS_SPECULARENABLE), static_cast<DWORD>(FALSE));
    TearDown();
    SetUp();
  }
}

// Specular lighting needs the stage's Specular, a lit shader and the switch.
TEST_F(CShaderPassesTest, SpecularNeedsTheStageTheShaderAndTheSwitch) {
  struct SCase {
    DWORD m_Path;
    bool m_Specular, m_Unlit;
    int m_Switch;
    DWORD m_Enable;
    float m_Power;
    DWORD m_Lighting;
  };
  const SCase cases[] = {
      {PATH_FIXED, true, false, 1, TRUE, 16.0f, 0},
      {PATH_FIXED, true, false, 0, FALSE, 0.0f, 0},
      {PATH_FIXED, true, true, 1, FALSE, 0.0f, 0},
      {PATH_FIXED, false, false, 1, FALSE, 0.0f, 0},
      // Vertex shaders light by their constants: the material keeps the defaults' power.
      {PATH_SHADERS, true, false, 1, TRUE, 0.0f, VSLIGHT_SPECULAR},
      {PATH_SHADERS, false, false, 1, FALSE, 0.0f, VSLIGHT_LIT},
      {PATH_SHADERS, true, true, 1, FALSE, 0.0f, VSLIGHT_UNLIT},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "path " << c.m_Path << " specular " << c.m_Specular << " unlit " << c.m_Unlit
                                    << " switch " << c.m_Switch);
    Make(1);
    g_EngineFlags = c.m_Path;
    g_SpecularOn = c.m_Switch;
    m_Shader->m_Specular[0] = 0.5f;
    m_Shader->m_Diffuse[2] = 0.25f;
    if (c.m_Specular) Stage(0).m_Flags |= STAGE_SPECULAR;
    if (c.m_Unlit) MakeShaderUnlit(m_Shader);
    CaptureStdout();
    CompileShader(m_Shader);
    GetCapturedStdout();
    const SBlock b = Block(0);
    EXPECT_EQ(b.Rs(D3DRS_SPECULARENABLE), c.m_Enable);
    EXPECT_FLOAT_EQ(b.m_Material.Power, c.m_Power);
    EXPECT_FLOAT_EQ(b.m_Material.Diffuse.b, 0.25f);
    if (c.m_Path == PATH_FIXED) {
      EXPECT_FLOAT_EQ(b.m_Material.Specular.r, c.m_Enable ? 0.5f : 0.0f);
      // Unlit: no light, white ambient, so the lit colour is the Diffuse colour.
      EXPECT_EQ(b.m_Lights.at(0), c.m_Unlit ? FALSE : TRUE);
      if (c.m_Unlit) { EXPECT_EQ(b.Rs(D3DRS_AMBIENT), 0xFFFFFFFFu); }
    } else {
      EXPECT_EQ((g_VertexShaderKey & VSKEY_LIGHTING_MASK) >> VSKEY_LIGHTING_SHIFT, c.m_Lighting);
      if (c.m_Unlit) {
        ASSERT_EQ(b.m_VsConstants.count(10), 1u);
        EXPECT_EQ(b.m_VsConstants.at(10), (std::vector<float>{1.0f, 1.0f, 0.25f, 1.0f}));
      }
    }
    TearDown();
    SetUp();
  }
}

// The recorded calls stay out of the display's state cache: after
// compilation, and after a pass is applied, the cache equals the device.
TEST_F(CShaderPassesTest, TheCacheEqualsTheDeviceAfterCompilationAndApplication) {
  Make(3);
  Scroll(Stage(0), 0.5f, 0.25f);
  Stage(0).m_Flags |= STAGE_SPECULAR;
  Fixed(Stage(1), 0x00102030u);
  Blend(Stage(2), D3DBLEND_SRCALPHA, D3DBLEND_ONE);
  auto expectCacheEqualsDevice = [](const char* when) {
    SCOPED_TRACE(when);
    IDirect3DDevice8* d = g_Display->m_Device;
    for (int s = 0; s < CDispX8::NUM_RENDER_STATES; ++s) {
      DWORD v = 0;
      if (!g_Display->m_RsSet[s] || FAILED(d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &v))) continue;
      EXPECT_EQ(g_Display->m_RsValue[s], v) << "render state " << s;
    }
    for (int u = 0; u < CDispX8::NUM_STAGES; ++u)
      for (int s = 0; s < NUM_STATE_KINDS; ++s) {
        const int i = u * CDispX8::NUM_STAGE_STATES + s;
        DWORD v = 0;
        if (!g_Display->m_TssSet[i] || FAILED(d->GetTextureStageState(u, static_cast<D3DTEXTURESTAGESTATETYPE>(s), &v)))
          continue;
        EXPECT_EQ(g_Display->m_TssValue[i], v) << "unit " << u << " state " << s;
      }
    DWORD shader = 0;
    d->GetVertexShader(&shader);
    EXPECT_EQ(g_Display->m_VertexShader, shader);
    for (int l = 0; l < 2; ++l) {
      BOOL on = FALSE;
      d->GetLightEnable(l, &on);
      EXPECT_EQ((g_Display->m_LightMask >> l) & 1u, on ? 1u : 0u) << "light " << l;
    }
    for (int u = 0; u < CDispX8::NUM_STAGES; ++u) {
      IDirect3DBaseTexture8* t = nullptr;
      d->GetTexture(u, &t);
      EXPECT_EQ(g_Display->m_Textures[u], t) << "texture " << u;
      if (t) t->Release();
    }
  };
  // States the device holds before: the blocks must not leak into the cache.
  g_Display->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  g_Display->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  g_Display->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  CompileShader(m_Shader);
  ASSERT_EQ(Passes(), (std::vector<int>{0, 2}));
  expectCacheEqualsDevice("after CompileShader");
  EXPECT_EQ(g_Display->m_RsValue[D3DRS_ZWRITEENABLE], static_cast<DWORD>(FALSE));
  g_ShaderTime = 1.5f;
  EXPECT_EQ(DrawnPasses(1), (std::vector<int>{0, 2}));
  expectCacheEqualsDevice("after ApplyShaderPass");
  EXPECT_EQ(g_Display->m_RsValue[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_SRCALPHA));
}

// tcMod Scroll (0.5, 0.25) at fixed times: the offsets grow without wrapping,
// as the unit's texture transform (fixed pipeline) or c15, c16 (vertex shaders).
TEST_F(CShaderPassesTest, AScrollMovesTheTextureMatrixWithTime) {
  struct SCase {
    DWORD m_Path;
    float m_Time;
    float m_U, m_V;
  };
  const SCase cases[] = {{PATH_FIXED, 0.0f, 0.0f, 0.0f},
                         {PATH_FIXED, 2.0f, 1.0f, 0.5f},
                         {PATH_FIXED, 7.0f, 3.5f, 1.75f},
                         {PATH_SHADERS, 2.0f, 1.0f, 0.5f},
                         {PATH_SHADERS, 7.0f, 3.5f, 1.75f}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "path " << c.m_Path << " at " << c.m_Time);
    Make(1);
    Scroll(Stage(0), 0.5f, 0.25f);
    g_EngineFlags = c.m_Path;
    CaptureStdout();
    CompileShader(m_Shader);
    GetCapturedStdout();
    g_ShaderTime = c.m_Time;
    EXPECT_EQ(DrawnPasses(1), std::vector<int>{0});
    if (c.m_Path == PATH_FIXED) {
      D3DMATRIX m{};
      g_Display->m_Device->GetTransform(D3DTS_TEXTURE0, &m);
      // Row vectors (u, v, 1, 0): the offsets sit in the third row.
      EXPECT_FLOAT_EQ(m._11, 1.0f);
      EXPECT_FLOAT_EQ(m._22, 1.0f);
      EXPECT_FLOAT_EQ(m._12, 0.0f);
      EXPECT_FLOAT_EQ(m._31, c.m_U);
      EXPECT_FLOAT_EQ(m._32, c.m_V);
    } else {
      EXPECT_EQ(VsConstant(15), (std::vector<float>{1.0f, 0.0f, 0.0f, c.m_U}));
      EXPECT_EQ(VsConstant(16), (std::vector<float>{0.0f, 1.0f, 0.0f, c.m_V}));
    }
    TearDown();
    SetUp();
  }
}

// RgbGen Fixed and AlphaGen Square on one stage make one constant colour,
// handed to the device as the texture factor at each time.
TEST_F(CShaderPassesTest, TheConstantColourFollowsTheWaveAtFixedTimes) {
  Make(1);
  Fixed(Stage(0), 0x00336699u);
  Stage(0).m_Flags |= STAGE_ALPHA_GEN;
  Stage(0).m_Gens[3].m_Kind = GEN_WAVE_SQUARE;
  const float square[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // base, amplitude, phase, frequency
  std::memcpy(Stage(0).m_Gens[3].m_Params, square, sizeof square);
  CompileShader(m_Shader);
  const SBlock b = Block(0);
  EXPECT_EQ(b.Tss(0, D3DTSS_COLORARG2), static_cast<DWORD>(D3DTA_TFACTOR));
  EXPECT_EQ(b.Tss(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_MODULATE));
  EXPECT_EQ(b.Tss(0, D3DTSS_ALPHAARG2), static_cast<DWORD>(D3DTA_TFACTOR));
  const std::pair<float, DWORD> times[] = {
      {0.25f, 0x00336699u}, {0.75f, 0xFF336699u}, {1.25f, 0x00336699u}, {1.5f, 0xFF336699u}};
  for (const auto& [time, factor] : times) {
    g_ShaderTime = time;
    BeginShaderPass(m_Shader, 0);
    EXPECT_EQ(ApplyShaderPass(m_Shader, 0, 1), 0);
    DWORD v = 0;
    g_Display->m_Device->GetRenderState(D3DRS_TEXTUREFACTOR, &v);
    EXPECT_EQ(v, factor) << "at " << time;
  }
}

// An AnimMap of 4 frames at frequency 2 (rate 8) shows each frame for 1/8 s
// and cycles twice a second; textures off leaves the unit empty.
TEST_F(CShaderPassesTest, AnAnimMapShowsTheFrameOfTheTime) {
  Make(1);
  SAnimFrame frames[4] = {};
  for (int f = 0; f < 4; ++f) frames[f].m_Page = &m_Pages[f + 1];
  Stage(0).m_Page = nullptr;
  Stage(0).m_Anim = frames;
  Stage(0).m_AnimFrames = 4.0f;
  Stage(0).m_AnimRate = 8.0f;
  CompileShader(m_Shader);
  const std::pair<float, int> times[] = {{0.0625f, 0}, {0.1875f, 1}, {0.3125f, 2},
                                         {0.4375f, 3}, {0.5625f, 0}, {1.3125f, 2}};
  for (const auto& [time, frame] : times) {
    g_ShaderTime = time;
    BeginShaderPass(m_Shader, 0);
    ApplyShaderPass(m_Shader, 0, 1);
    IDirect3DBaseTexture8* t = nullptr;
    g_Display->m_Device->GetTexture(0, &t);
    EXPECT_EQ(t, m_Pages[frame + 1].m_Bitmap.m_Texture) << "at " << time;
    if (t) t->Release();
  }
  g_TexturesOff = 1;
  ApplyShaderPass(m_Shader, 0, 1);
  EXPECT_EQ(g_Display->m_Textures[0], nullptr);
}

// The lighting constants of a lit shader on generated vertex shaders, worked
// by hand: Diffuse (0.5, 1, 0.25), Specular (1, 0.5, 1), power 8, ambient
// 0xFF804020, light (2, 0.5, 1); a dynamic light clears the lighting kind
// when the object lies within its range plus the object's radius.
TEST_F(CShaderPassesTest, LitPassesSetTheLightingConstants) {
  struct SCase {
    float m_Distance;  // of the object's centre from the dynamic light
    bool m_Reached;
  };
  const SCase cases[] = {{5.0f, true}, {10.9f, true}, {11.1f, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "distance " << c.m_Distance);
    Make(1);
    g_EngineFlags = PATH_SHADERS;
    Stage(0).m_Flags |= STAGE_SPECULAR;
    const float diffuse[3] = {0.5f, 1.0f, 0.25f}, specular[3] = {1.0f, 0.5f, 1.0f};
    std::memcpy(m_Shader->m_Diffuse, diffuse, sizeof diffuse);
    std::memcpy(m_Shader->m_Specular, specular, sizeof specular);
    m_Shader->m_SpecularPower = 8.0f;
    CaptureStdout();
    CompileShader(m_Shader);
    GetCapturedStdout();
    SShaderScene& scene = g_ShaderScene;
    scene.m_Ambient = 0xFF804020u;
    const float light[3] = {2.0f, 0.5f, 1.0f};
    std::memcpy(scene.m_LightColour, light, sizeof light);
    scene.m_DynamicLight = 1;
    scene.m_DynamicRange = 10.0f;
    scene.m_ObjectRadius = 1.0f;
    scene.m_ObjectCentre[0] = c.m_Distance;
    const float dynamic[3] = {0.5f, 0.5f, 1.0f}, dynamicSpecular[3] = {1.0f, 1.0f, 0.5f};
    std::memcpy(scene.m_DynamicColour, dynamic, sizeof dynamic);
    std::memcpy(scene.m_DynamicSpecular, dynamicSpecular, sizeof dynamicSpecular);
    const float eye[3] = {1.0f, 2.0f, 3.0f};
    std::memcpy(scene.m_EyePosition, eye, sizeof eye);
    BeginShaderPass(m_Shader, 0);
    ASSERT_NE(g_PassFlags & PASS_SPECULAR, 0u);
    ApplyShaderPass(m_Shader, 0, 1);
    const std::vector<float> c10 = VsConstant(10);
    EXPECT_FLOAT_EQ(c10[0], 0.5f * 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c10[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(c10[2], 0.25f * 32.0f / 255.0f);
    EXPECT_EQ(VsConstant(9), (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}));  // 0.5 x 2 limited to 1
    EXPECT_EQ(VsConstant(12), (std::vector<float>{1.0f, 0.25f, 1.0f, 1.0f}));
    EXPECT_EQ(VsConstant(13), (std::vector<float>{8.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(VsConstant(14), (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f}));
    const DWORD lighting = (g_VertexShaderKey & VSKEY_LIGHTING_MASK) >> VSKEY_LIGHTING_SHIFT;
    // The specular shader, or its parent of lighting kind 0 for the dynamic light.
    const SVertexShaderEntry* entry = Stage(0).m_VertexShader;
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->m_Parent, nullptr);
    EXPECT_EQ(entry->m_Key, static_cast<DWORD>(VSTEMPLATE_COPY | VSLIGHT_SPECULAR << VSKEY_LIGHTING_SHIFT));
    DWORD bound = 0;
    g_Display->m_Device->GetVertexShader(&bound);
    EXPECT_EQ(bound, c.m_Reached ? entry->m_Parent->m_Handle : entry->m_Handle);
    EXPECT_EQ(g_Display->m_VertexShader, bound);
    if (c.m_Reached) {
      EXPECT_EQ(lighting, static_cast<DWORD>(VSLIGHT_DYNAMIC));
      EXPECT_EQ(VsConstant(33), (std::vector<float>{0.25f, 0.5f, 0.25f, 1.0f}));
      EXPECT_EQ(VsConstant(34), (std::vector<float>{1.0f, 0.5f, 0.5f, 1.0f}));
    } else {
      EXPECT_EQ(lighting, static_cast<DWORD>(VSLIGHT_SPECULAR));
    }
    TearDown();
    SetUp();
  }
}

// On the fixed pipeline a lit shader switches the dynamic light by range and
// takes the scene's ambient colour; an unlit one keeps the dynamic light off.
TEST_F(CShaderPassesTest, FixedFunctionPassesSwitchTheDynamicLight) {
  struct SCase {
    bool m_Unlit;
    int m_Exists;
    float m_Distance;
    BOOL m_Light1;
    DWORD m_Ambient;
  };
  const SCase cases[] = {{false, 1, 3.0f, TRUE, 0xFF102030u},
                         {false, 1, 30.0f, FALSE, 0xFF102030u},
                         {false, 0, 0.0f, FALSE, 0xFF102030u},
                         {true, 1, 3.0f, FALSE, 0xFFFFFFFFu}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "unlit " << c.m_Unlit << " exists " << c.m_Exists << " at " << c.m_Distance);
    Make(1);
    if (c.m_Unlit) MakeShaderUnlit(m_Shader);
    CompileShader(m_Shader);
    g_ShaderScene.m_Ambient = 0x00102030u;
    g_ShaderScene.m_DynamicLight = c.m_Exists;
    g_ShaderScene.m_DynamicRange = 5.0f;
    g_ShaderScene.m_ObjectCentre[1] = c.m_Distance;
    BeginShaderPass(m_Shader, 0);
    ApplyShaderPass(m_Shader, 0, 1);
    BOOL on = -1;
    g_Display->m_Device->GetLightEnable(1, &on);
    EXPECT_EQ(on, c.m_Light1);
    DWORD ambient = 0;
    g_Display->m_Device->GetRenderState(D3DRS_AMBIENT, &ambient);
    EXPECT_EQ(ambient, c.m_Ambient);
    TearDown();
    SetUp();
  }
}

// With MultiPass 0 a second stage that kept its blend on the same geometry is
// not drawn; one on its own geometry still is. The single-texture-stage
// switch draws one unit and no further pass.
TEST_F(CShaderPassesTest, MultiPassAndTheSingleStageSwitchCutTheDrawnPasses) {
  struct SCase {
    const char* m_Name;
    int m_MultiPass, m_Single;
    bool m_OwnGeometry;
    std::vector<int> m_Drawn;
  };
  const SCase cases[] = {{"multi-pass", 1, 0, false, {0, 1}},
                         {"single pass", 0, 0, false, {0}},
                         {"single pass, own geometry", 0, 0, true, {0, 1}},
                         {"single stage", 1, 1, false, {0}}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Make(3);
    Blend(Stage(1), D3DBLEND_ONE, D3DBLEND_ONE);
    if (c.m_OwnGeometry) Deform(Stage(1), DEFORM_AUTOSPRITE);
    Deform(Stage(2), DEFORM_PREV);
    CompileShader(m_Shader);
    EXPECT_EQ(Passes(), (std::vector<int>{0, 1}));
    g_MultiPass = c.m_MultiPass;
    g_SingleTextureStage = c.m_Single;
    EXPECT_EQ(DrawnPasses(1), c.m_Drawn);
    if (c.m_Single) {
      EXPECT_EQ(g_Display->m_TssValue[1 * CDispX8::NUM_STAGE_STATES + D3DTSS_COLOROP],
                static_cast<DWORD>(D3DTOP_DISABLE));
    }
    TearDown();
    SetUp();
  }
}

// Nothing is recorded before the per-pixel stream exists on the transform
// path, for a parsed shader, or for one without stages.
TEST_F(CShaderPassesTest, CompilationWaitsForTheBuffersAndTheBinding) {
  Make(1);
  m_Shader->m_State = SHADER_PARSED;
  CompileShader(m_Shader);
  EXPECT_EQ(Stage(0).m_StateBlock, NO_STATE_BLOCK);
  m_Shader->m_State = SHADER_COMPILED;
  IDirect3DVertexBuffer8* stream = g_PplStream;
  g_PplStream = nullptr;
  CompileShader(m_Shader);
  EXPECT_EQ(Stage(0).m_StateBlock, NO_STATE_BLOCK);
  g_EngineFlags = PATH_PRETRANSFORMED;
  CompileShader(m_Shader);
  EXPECT_NE(Stage(0).m_StateBlock, NO_STATE_BLOCK);
  g_PplStream = stream;
  // Compiling again replaces the block: the old one is deleted on the device.
  const DWORD old = Stage(0).m_StateBlock;
  CompileShader(m_Shader);
  EXPECT_NE(Stage(0).m_StateBlock, NO_STATE_BLOCK);
  EXPECT_EQ(g_Display->m_Device->ApplyStateBlock(old), old == Stage(0).m_StateBlock ? D3D_OK : D3DERR_INVALIDCALL);
  m_Shader->m_NumStages = 0;
  CompileShader(m_Shader);
  m_Shader->m_NumStages = 1;
}

// A stage without colour generator on the shader's first stage takes the
// vertex colour; the unlit marker makes a shader without lit colour unlit.
TEST_F(CShaderPassesTest, AShaderWithoutLitColourBecomesUnlit) {
  struct SCase {
    void (*m_Setup)(SShaderStage& s);
    bool m_Unlit;
    DWORD m_Op, m_Arg2;
  };
  const SCase cases[] = {
      {[](SShaderStage&) {}, false, D3DTOP_MODULATE, D3DTA_DIFFUSE},
      {[](SShaderStage& s) { Fixed(s, 0x00FF0000u); }, true, D3DTOP_MODULATE, D3DTA_TFACTOR},
      {[](SShaderStage& s) {
         s.m_Flags |= STAGE_COLOUR_GEN | STAGE_RGB_GEN;
         s.m_Gens[0].m_Kind = GEN_IDENTITY;
       },
       true, D3DTOP_SELECTARG1, D3DTA_CURRENT},
  };
  for (const SCase& c : cases) {
    Make(1);
    c.m_Setup(Stage(0));
    CompileShader(m_Shader);
    EXPECT_EQ((m_Shader->m_Flags & SHADER_UNLIT) != 0, c.m_Unlit);
    const SBlock b = Block(0);
    EXPECT_EQ(b.Tss(0, D3DTSS_COLOROP), c.m_Op);
    EXPECT_EQ(b.Tss(0, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TEXTURE));
    EXPECT_EQ(b.Tss(0, D3DTSS_COLORARG2), c.m_Arg2);
    IDirect3DBaseTexture8* t = nullptr;
    g_Display->m_Device->GetTexture(0, &t);
    EXPECT_EQ(t, m_Pages[0].m_Bitmap.m_Texture);
    if (t) t->Release();
    TearDown();
    SetUp();
  }
}

// Each unit of a pass keeps the sources of its own stage: a merged stage
// without colour generator (as the mirror texture stage is) must not leave
// the first unit selecting its texture unlit.
TEST_F(CShaderPassesTest, EachUnitKeepsItsOwnStagesSources) {
  struct SCase {
    const char* m_Name;
    void (*m_Setup)(SShaderStage& first, SShaderStage& second);
    bool m_Unlit;
    DWORD m_Arg2[2];  // colour argument 2 of units 0 and 1
    DWORD m_AlphaOp0, m_AlphaArg2;
  };
  const DWORD modulate = D3DTOP_MODULATE, select = D3DTOP_SELECTARG1;
  const SCase cases[] = {
      {"lit, then plain", [](SShaderStage&, SShaderStage&) {}, false, {D3DTA_DIFFUSE, D3DTA_CURRENT}, select, POISON},
      {"constant, then plain",
       [](SShaderStage& a, SShaderStage&) { Fixed(a, 0x00FF0000u); },
       true,
       {D3DTA_TFACTOR, D3DTA_CURRENT},
       select,
       POISON},
      {"lit, then constant",
       [](SShaderStage&, SShaderStage& b) { Fixed(b, 0x00FF0000u); },
       false,
       {D3DTA_DIFFUSE, D3DTA_TFACTOR},
       select,
       POISON},
      {"vertex alpha, then plain",
       [](SShaderStage& a, SShaderStage&) {
         a.m_Flags |= STAGE_ALPHA_GEN;
         a.m_Gens[3].m_Kind = GEN_VERTEX;
       },
       false,
       {D3DTA_DIFFUSE, D3DTA_CURRENT},
       modulate,
       D3DTA_DIFFUSE},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Make(2);
    Stage(1).m_ColourOp = D3DTOP_MODULATE;
    c.m_Setup(Stage(0), Stage(1));
    CompileShader(m_Shader);
    EXPECT_EQ(Passes(), std::vector<int>{0});
    EXPECT_EQ((m_Shader->m_Flags & SHADER_UNLIT) != 0, c.m_Unlit);
    const SBlock b = Block(0);
    for (int unit = 0; unit < 2; ++unit) {
      SCOPED_TRACE(testing::Message() << "unit " << unit);
      EXPECT_EQ(b.Tss(unit, D3DTSS_COLOROP), modulate);
      EXPECT_EQ(b.Tss(unit, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TEXTURE));
      EXPECT_EQ(b.Tss(unit, D3DTSS_COLORARG2), c.m_Arg2[unit]);
    }
    EXPECT_EQ(b.Tss(0, D3DTSS_ALPHAOP), c.m_AlphaOp0);
    EXPECT_EQ(b.Tss(0, D3DTSS_ALPHAARG2), c.m_AlphaArg2);
    EXPECT_EQ(b.Tss(1, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG2));
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

// D3DMATRIX helpers for the camera and the object.
D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

// tcGen rows worked by hand into camera space for the fixed pipeline. The
// camera moves scene points by (3, 0, 0), the object sits at (0, 2, 0), the
// geometry scale is 2. The matrix arrives as Direct3D's row-vector form.
TEST_F(CShaderPassesTest, TcGenRowsAreBroughtIntoCameraSpace) {
  struct SCase {
    const char* m_Name;
    int m_Kind;
    float m_Rows[2][4];
    DWORD m_Index;
    float m_U[4], m_V[4];   // the resulting rows: x, y, z, constant
    bool m_Scaled;          // a tcMod Scale (2, 2) applied after
    bool m_Turned = false;  // the camera turned a quarter about z: scene x is camera y, scene y camera -x
  };
  const SCase cases[] = {
      {"camera position",
       TCGEN_CAMSPACE_POSITION,
       {{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}},
       D3DTSS_TCI_CAMERASPACEPOSITION,
       {0.5f, 0, 0, 0.5f},
       {0, 0.5f, 0, 0.5f},
       false},
      {"camera position, scaled after",
       TCGEN_CAMSPACE_POSITION,
       {{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}},
       D3DTSS_TCI_CAMERASPACEPOSITION,
       {1, 0, 0, 1},
       {0, 1, 0, 1},
       true},
      {"world position",
       TCGEN_WORLDSPACE_POSITION,
       {{1, 0, 0, 0}, {0, 1, 0, 0}},
       D3DTSS_TCI_CAMERASPACEPOSITION,
       {1, 0, 0, -3},
       {0, 1, 0, 0},
       false},
      {"object position",
       TCGEN_OBJECTSPACE_POSITION,
       {{1, 0, 0, 0}, {0, 1, 0, 0}},
       D3DTSS_TCI_CAMERASPACEPOSITION,
       {1, 0, 0, -3},
       {0, 1, 0, -2},
       false},
      {"world normal",
       TCGEN_WORLDSPACE_NORMAL,
       {{1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}},
       D3DTSS_TCI_CAMERASPACENORMAL,
       {0.5f, 0, 0, 0},
       {0, 0.5f, 0, 0},
       false},
      {"world normal, camera turned",
       TCGEN_WORLDSPACE_NORMAL,
       {{1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}},
       D3DTSS_TCI_CAMERASPACENORMAL,
       {0, 0.5f, 0, 0},
       {-0.5f, 0, 0, 0},
       false,
       true},
      {"environment",
       TCGEN_ENVIRONMENT,
       {{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}},
       D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR,
       {0.5f, 0, 0, 0},
       {0, 0.5f, 0, 0},
       false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Make(1);
    Stage(0).m_Flags |= STAGE_TC_GEN;
    Stage(0).m_TcGen = c.m_Kind;
    std::memcpy(Stage(0).m_TcGenMatrix, c.m_Rows, sizeof c.m_Rows);
    if (c.m_Scaled) {
      m_TcMods.push_back({TCMOD_SCALE, {2, 2, 0, 0, 0, 0}});
      Stage(0).m_NumTcMods = 1;
      Stage(0).m_TcMods = &m_TcMods.back();
    }
    CompileShader(m_Shader);
    const SBlock b = Block(0);
    EXPECT_EQ(b.Tss(0, D3DTSS_TEXCOORDINDEX), c.m_Index);
    EXPECT_EQ(b.Tss(0, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_COUNT2));
    g_ShaderScene.m_View = Translation(3, 0, 0);
    if (c.m_Turned) {
      g_ShaderScene.m_View._11 = g_ShaderScene.m_View._22 = 0.0f;
      g_ShaderScene.m_View._12 = 1.0f;
      g_ShaderScene.m_View._21 = -1.0f;
    }
    g_ShaderScene.m_ObjectMatrix = Translation(0, 2, 0);
    g_ShaderScene.m_GeometryScale = 2.0f;
    BeginShaderPass(m_Shader, 0);
    ApplyShaderPass(m_Shader, 0, 1);
    D3DMATRIX m{};
    g_Display->m_Device->GetTransform(D3DTS_TEXTURE0, &m);
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(m.m[j][0], c.m_U[j], 1e-6) << "u row " << j;
      EXPECT_NEAR(m.m[j][1], c.m_V[j], 1e-6) << "v row " << j;
    }
    TearDown();
    SetUp();
  }
}

// On generated vertex shaders the rows read the object's own v0: camera rows
// (0.5, 0, 0, 0.5) with the object 3 along x and 2 along y of the camera give
// u = 0.5 x + 2 and v = 0.5 y + 1.5. Projection keeps the third row.
TEST_F(CShaderPassesTest, VertexShaderTcGenRowsReadObjectPositions) {
  struct SCase {
    bool m_Projected;
    DWORD m_Template;
  };
  for (const SCase& c : {SCase{false, VSTEMPLATE_POSITION}, SCase{true, VSTEMPLATE_PROJECTED_POSITION}}) {
    SCOPED_TRACE(testing::Message() << "projected " << c.m_Projected);
    Make(1);
    g_EngineFlags = PATH_SHADERS;
    Stage(0).m_Flags |= STAGE_TC_GEN;
    if (c.m_Projected) Stage(0).m_Flags |= STAGE_PROJECTED;
    Stage(0).m_TcGen = TCGEN_CAMSPACE_POSITION;
    const float rows[12] = {0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0, 1, 0};
    std::memcpy(Stage(0).m_TcGenMatrix, rows, sizeof rows);
    CaptureStdout();
    CompileShader(m_Shader);
    GetCapturedStdout();
    EXPECT_EQ(g_VertexShaderKey & 0xFFFu, c.m_Template);
    EXPECT_EQ(g_TexGenMask, TEXGEN_POSITION);
    g_ShaderScene.m_View = Translation(3, 0, 0);
    g_ShaderScene.m_ObjectMatrix = Translation(0, 2, 0);
    BeginShaderPass(m_Shader, 0);
    ApplyShaderPass(m_Shader, 0, 1);
    EXPECT_EQ(VsConstant(15), (std::vector<float>{0.5f, 0, 0, 2.0f}));
    EXPECT_EQ(VsConstant(16), (std::vector<float>{0, 0.5f, 0, 1.5f}));
    EXPECT_EQ(VsConstant(17), c.m_Projected ? (std::vector<float>{0, 0, 1, 0}) : (std::vector<float>{0, 0, 0, 0}));
    TearDown();
    SetUp();
  }
}

// Bump matrices: the stage's own from its scales, the unit after a water
// bump pixel shader's (halved for "#WaterFxBump" on ps 1.2 and higher), and a
// rotating one per frame: (su + s cos 600t, -s sin 600t, s sin 500t, sv + s cos 500t),
// s = 0.4 x the smaller scale, angles in 4096ths of a turn.
TEST_F(CShaderPassesTest, BumpMatricesComeFromTheScales) {
  Make(1);
  g_EngineFlags = PATH_PRETRANSFORMED;
  Stage(0).m_Flags |= STAGE_BUMP_ENV_MAP;
  Stage(0).m_BumpScaleU = 0.5f;
  Stage(0).m_BumpScaleV = 0.25f;
  CompileShader(m_Shader);
  SBlock b = Block(0);
  EXPECT_FLOAT_EQ(BitsToFloat(b.Tss(0, D3DTSS_BUMPENVMAT00)), 0.5f);
  EXPECT_EQ(b.Tss(0, D3DTSS_BUMPENVMAT01), 0u);
  EXPECT_EQ(b.Tss(0, D3DTSS_BUMPENVMAT10), 0u);
  EXPECT_FLOAT_EQ(BitsToFloat(b.Tss(0, D3DTSS_BUMPENVMAT11)), 0.25f);

  // A water bump stage behind the pass's pixel shader: unit 1's matrix, halved.
  std::strcpy(Stage(0).m_TextureName, "#WaterFxBump");
  Stage(0).m_PixelShader = 3;
  g_Display->m_Caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
  CompileShader(m_Shader);
  b = Block(0);
  EXPECT_FALSE(b.HasTss(0, D3DTSS_BUMPENVMAT00));
  EXPECT_FLOAT_EQ(BitsToFloat(b.Tss(1, D3DTSS_BUMPENVMAT00)), 0.25f);
  EXPECT_FLOAT_EQ(BitsToFloat(b.Tss(1, D3DTSS_BUMPENVMAT11)), 0.125f);
  Stage(0).m_PixelShader = 0;

  Stage(0).m_Flags |= STAGE_BUMP_ROTATE;
  CompileShader(m_Shader);
  EXPECT_FALSE(Block(0).HasTss(0, D3DTSS_BUMPENVMAT00));
  struct STime {
    float m_Time;
    float m_Matrix[4];
  };
  // t 0.5: angles 300 and 250, cos 0.895966 and 0.927363, sin 0.444122 and 0.374164.
  const STime times[] = {{0.0f, {0.6f, 0.0f, 0.0f, 0.35f}},
                         {0.5f, {0.5f + 0.0895966f, -0.0444122f, 0.0374164f, 0.25f + 0.0927363f}}};
  for (const STime& t : times) {
    g_ShaderTime = t.m_Time;
    BeginShaderPass(m_Shader, 0);
    ApplyShaderPass(m_Shader, 0, 1);
    const D3DTEXTURESTAGESTATETYPE states[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                D3DTSS_BUMPENVMAT11};
    for (int i = 0; i < 4; ++i) {
      DWORD v = 0;
      g_Display->m_Device->GetTextureStageState(0, states[i], &v);
      EXPECT_NEAR(BitsToFloat(v), t.m_Matrix[i], 1e-5) << "at " << t.m_Time << " element " << i;
    }
  }
}

// Point sprites: scaled by the device on the fixed pipeline (C = factor /
// geometry scale), sized by the vertex shader otherwise, so that c3.x over the
// distance equals the fixed pipeline's Hv x size x sqrt(1 / (C d^2)): with
// factor 0.1, scale 2, size 2 and Hv 480, a sprite 10 away is 429.325 pixels.
TEST_F(CShaderPassesTest, PointSpritesAreTheSameSizeOnBothPaths) {
  for (DWORD path : {PATH_FIXED, PATH_SHADERS, PATH_PRETRANSFORMED}) {
    SCOPED_TRACE(testing::Message() << "path " << path);
    Make(1);
    g_EngineFlags = path;
    m_Shader->m_Flags |= SHADER_POINT_SPRITE;
    CaptureStdout();
    CompileShader(m_Shader);
    GetCapturedStdout();
    const SBlock b = Block(0);
    EXPECT_EQ(b.Rs(D3DRS_POINTSPRITEENABLE), static_cast<DWORD>(TRUE));
    const bool shaders = path == PATH_SHADERS;
    EXPECT_EQ(b.Rs(D3DRS_POINTSCALEENABLE), shaders ? POISON : static_cast<DWORD>(TRUE));
    EXPECT_EQ((g_VertexShaderKey & VSKEY_POINT_SIZE) != 0, shaders);
    g_ShaderScene.m_GeometryScale = 2.0f;
    g_ShaderScene.m_DisplayDimension = 480.0f;
    float two = 2.0f;
    DWORD size;
    std::memcpy(&size, &two, 4);
    g_Display->SetRenderState(D3DRS_POINTSIZE, size);
    BeginShaderPass(m_Shader, 0);
    ApplyShaderPass(m_Shader, 0, 1);
    if (shaders) {
      EXPECT_NEAR(VsConstant(3)[0] / 10.0f, 429.325f, 1e-2);
    } else {
      DWORD c = 0;
      g_Display->m_Device->GetRenderState(D3DRS_POINTSCALE_C, &c);
      EXPECT_FLOAT_EQ(BitsToFloat(c), 0.05f);
    }
    TearDown();
    SetUp();
  }
  Make(1);
  CompileShader(m_Shader);
  const SBlock b = Block(0);
  EXPECT_EQ(b.Rs(D3DRS_POINTSPRITEENABLE), static_cast<DWORD>(FALSE));
  EXPECT_EQ(b.Rs(D3DRS_POINTSCALEENABLE), static_cast<DWORD>(FALSE));
}

// Where a pass's vertices come from on the transform path.
TEST_F(CShaderPassesTest, EachPassBindsItsVertexSource) {
  enum { NONE, PRINT, MAIN, MAIN_PAIR, SOFTWARE_PAIR };
  struct SCase {
    const char* m_Name;
    DWORD m_Path, m_ShaderFlags;
    int m_Pass;
    int m_Source;
  };
  const SCase cases[] = {
      {"dynamic", PATH_FIXED, SHADER_DYNAMIC, 0, PRINT}, {"2D", PATH_FIXED, SHADER_2D, 0, MAIN},
      {"first pass", PATH_FIXED, 0, 0, SOFTWARE_PAIR},   {"later pass", PATH_FIXED, 0, 1, MAIN_PAIR},
      {"later pass, pure", PATH_PURE, 0, 1, NONE},       {"later pass, vertex shaders", PATH_SHADERS, 0, 1, NONE},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    Make(2);
    g_EngineFlags = c.m_Path;
    m_Shader->m_Flags |= c.m_ShaderFlags;
    Blend(Stage(1), D3DBLEND_ONE, D3DBLEND_ONE);
    CaptureStdout();
    CompileShader(m_Shader);
    GetCapturedStdout();
    const SBlock b = Block(c.m_Pass);
    IDirect3DVertexBuffer8* vertices[] = {nullptr, g_VertexPrint, g_Vertex3D, g_Vertex3D, g_SwVertex3D};
    IDirect3DIndexBuffer8* indices[] = {nullptr, nullptr, nullptr, g_Index3D, g_SwIndex3D};
    EXPECT_EQ(b.m_Streams[0], vertices[c.m_Source]);
    EXPECT_EQ(b.m_Indices, indices[c.m_Source]);
    if (c.m_Source != NONE) { EXPECT_EQ(b.m_Strides[0], MESH_VERTEX_SIZE); }
    TearDown();
    SetUp();
  }
}

// A dot-product normal map makes a per-pixel pass with a generated vertex
// shader through software vertex processing, reading the per-pixel stream.
TEST_F(CShaderPassesTest, APerPixelPassReadsThePerPixelStream) {
  for (DWORD shaderFlags : {0u, static_cast<DWORD>(SHADER_WATER_EFFECT)}) {
    SCOPED_TRACE(testing::Message() << "flags " << shaderFlags);
    Make(1);
    m_Shader->m_Flags |= shaderFlags;
    Stage(0).m_Flags |= STAGE_DOT3_NORMAL_MAP;
    CaptureStdout();
    CompileShader(m_Shader);
    GetCapturedStdout();
    EXPECT_EQ(g_PassFlags & (PASS_PER_PIXEL | PASS_VERTEX_SHADER), PASS_PER_PIXEL | PASS_VERTEX_SHADER);
    const DWORD kind = shaderFlags ? VSLIGHT_WATER : VSLIGHT_PER_PIXEL;
    EXPECT_EQ(g_VertexShaderKey, VSTEMPLATE_COPY | kind << VSKEY_LIGHTING_SHIFT);
    const SBlock b = Block(0);
    ASSERT_NE(Stage(0).m_VertexShader, nullptr);
    EXPECT_EQ(b.m_VertexShader, Stage(0).m_VertexShader->m_Handle);
    EXPECT_EQ(b.m_Streams[1], g_PplStream);
    EXPECT_EQ(b.m_Strides[1], PPL_VERTEX_SIZE);
    EXPECT_EQ(b.Rs(D3DRS_SOFTWAREVERTEXPROCESSING), static_cast<DWORD>(TRUE));
    EXPECT_EQ(b.m_Lights.count(0), 0u);  // lit by the shader, not the lights
    TearDown();
    SetUp();
  }
}

// A pass keeps one reference to its generated vertex shader: compiling again
// with the same key keeps the entry, a new key releases the old one.
TEST_F(CShaderPassesTest, RecompilingKeepsOneVertexShaderReference) {
  Make(1);
  g_EngineFlags = PATH_SHADERS;
  CompileShader(m_Shader);
  SVertexShaderEntry* entry = Stage(0).m_VertexShader;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->m_Key, static_cast<DWORD>(VSTEMPLATE_COPY | VSLIGHT_LIT << VSKEY_LIGHTING_SHIFT));
  EXPECT_EQ(Block(0).m_VertexShader, entry->m_Handle);
  EXPECT_EQ(entry->m_RefCount, 1);
  CompileShader(m_Shader);
  EXPECT_EQ(Stage(0).m_VertexShader, entry);
  EXPECT_EQ(entry->m_RefCount, 1);
  Scroll(Stage(0), 1.0f, 0.0f);
  CompileShader(m_Shader);
  ASSERT_NE(Stage(0).m_VertexShader, nullptr);
  EXPECT_EQ(Stage(0).m_VertexShader->m_Key,
            static_cast<DWORD>(VSTEMPLATE_TRANSFORMED | VSLIGHT_LIT << VSKEY_LIGHTING_SHIFT));
  EXPECT_EQ(entry->m_RefCount, 0);
  EXPECT_EQ(entry->m_Handle, 0u);
}

// A projected Environment would need template 8: on generated vertex shaders
// it draws with the reflection template, warned once.
TEST_F(CShaderPassesTest, AProjectedEnvironmentUsesTheReflectionTemplate) {
  Make(1);
  g_EngineFlags = PATH_SHADERS;
  Stage(0).m_Flags |= STAGE_TC_GEN | STAGE_PROJECTED;
  Stage(0).m_TcGen = TCGEN_ENVIRONMENT;
  g_ProjectedEnvironmentWarned = 0;
  CaptureStdout();
  CompileShader(m_Shader);
  CompileShader(m_Shader);
  EXPECT_EQ(GetCapturedStdout(), "Warning: projected Environment has no vertex shader template (drawn unprojected)\n");
  EXPECT_EQ(g_VertexShaderKey & 0xFFFu, static_cast<DWORD>(VSTEMPLATE_REFLECTION));
  EXPECT_EQ(g_TexGenMask, TEXGEN_NORMAL);
  ASSERT_NE(Stage(0).m_VertexShader, nullptr);
  // On the fixed pipeline the device projects it: no warning there.
  g_EngineFlags = PATH_FIXED;
  g_ProjectedEnvironmentWarned = 0;
  CaptureStdout();
  CompileShader(m_Shader);
  EXPECT_EQ(GetCapturedStdout(), "");
  const SBlock b = Block(0);
  EXPECT_EQ(b.Tss(0, D3DTSS_TEXCOORDINDEX), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
  EXPECT_EQ(b.Tss(0, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<DWORD>(D3DTTFF_COUNT3 | D3DTTFF_PROJECTED));
}

// Without full, applying only works out the pass and its constant colour:
// the device is left alone. A NoLoad stage binds the page code gave it at
// each draw (the 2D batch changes it between draws).
TEST_F(CShaderPassesTest, OnlyAFullApplicationTouchesTheDevice) {
  Make(1);
  Stage(0).m_Flags |= STAGE_NO_LOAD;
  Stage(0).m_Flags |= STAGE_COLOUR_GEN | STAGE_RGB_GEN;
  Stage(0).m_Gens[0].m_Kind = GEN_ENTITY;
  CompileShader(m_Shader);
  g_Display->SetRenderState(D3DRS_TEXTUREFACTOR, 0x01020304u);
  g_Display->SetTexture(0, nullptr);
  g_EntityColour = 0x80FF8040u;
  Stage(0).m_Page = &m_Pages[3];
  BeginShaderPass(m_Shader, 0);
  EXPECT_EQ(ApplyShaderPass(m_Shader, 0, 0), 0);
  EXPECT_EQ(g_ColourSource, SOURCE_CONSTANT);
  EXPECT_EQ(g_ConstantColour, 0xFFFF8040u);  // the entity's colour, Identity's opaque alpha
  DWORD factor = 0;
  g_Display->m_Device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
  EXPECT_EQ(factor, 0x01020304u);
  EXPECT_EQ(g_Display->m_Textures[0], nullptr);
  ApplyShaderPass(m_Shader, 0, 1);
  g_Display->m_Device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
  EXPECT_EQ(factor, 0xFFFF8040u);
  IDirect3DBaseTexture8* t = nullptr;
  g_Display->m_Device->GetTexture(0, &t);
  EXPECT_EQ(t, m_Pages[3].m_Bitmap.m_Texture);
  if (t) t->Release();
}

// BeginShaderPass: -1 without deformation (None and a first stage's Prev
// alike), 0 for Prev on a later pass, 1 when the transform was evaluated;
// Move (Sin wave 0 + 1 x sin, phase 0.25: 1) by (1, 2, 3) translates by (1, 2, 3).
TEST_F(CShaderPassesTest, BeginningAPassEvaluatesItsDeformation) {
  Make(3);
  Deform(Stage(0), DEFORM_NONE);
  EXPECT_EQ(BeginShaderPass(m_Shader, 0), -1);
  EXPECT_EQ(g_PassFlags & PASS_DEFORMED, 0u);
  Deform(Stage(0), DEFORM_PREV);
  EXPECT_EQ(BeginShaderPass(m_Shader, 0), -1);
  Deform(Stage(1), DEFORM_PREV);
  EXPECT_EQ(BeginShaderPass(m_Shader, 1), 0);
  EXPECT_NE(g_PassFlags & PASS_DEFORMED, 0u);
  m_Deforms.push_back({DEFORM_MOVE + WAVE_SIN, {0.0f, 1.0f, 0.25f, 0.0f, 1.0f, 2.0f, 3.0f}});
  Stage(2).m_NumDeforms = 1;
  Stage(2).m_Deforms = &m_Deforms.back();
  EXPECT_EQ(BeginShaderPass(m_Shader, 2), 1);
  EXPECT_NE(g_PassFlags & PASS_DEFORMED, 0u);
  EXPECT_NEAR(g_DeformTransform.m_Translation[0], 1.0f, 1e-5);
  EXPECT_NEAR(g_DeformTransform.m_Translation[1], 2.0f, 1e-5);
  EXPECT_NEAR(g_DeformTransform.m_Translation[2], 3.0f, 1e-5);
}

}  // namespace
