// The shader records: one-stage shaders and the stage table's limit, unlit
// shaders, specular groups, the binding of stage textures on a real device
// (the names "#NULL", "#None" and empty, load limits and mip levels, AnimMap
// frames, lent pages), release to zero and after it, and height maps made
// normal or bump maps, with texels worked out by hand.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "TexturePagesFixture.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Empties every table, as the shader start-up does.
void ResetShaderTables() {
  for (SShader& shader : g_Shaders) InitShader(&shader);
  for (SShaderStage& stage : g_ShaderStages) InitShaderStage(&stage);
  for (SAnimFrame& frame : g_AnimFrames) frame = SAnimFrame{};
  for (SVertexShaderEntry& entry : g_VertexShaders) entry = SVertexShaderEntry{};
  g_NumShaders = g_NumShaderStages = g_NumTcMods = g_NumDeforms = g_NumAnimFrames = 0;
  g_WaterBumpDivisor = 0.0f;
}

// A parsed shader of those stage textures in the next free slots.
SShader* ParsedShader(const char* name, const std::vector<const char*>& textures) {
  SShader* shader = &g_Shaders[g_NumShaders++];
  InitShader(shader);
  std::strcpy(shader->m_Name, name);
  shader->m_Stages = &g_ShaderStages[g_NumShaderStages];
  for (const char* texture : textures) {
    SShaderStage* stage = &g_ShaderStages[g_NumShaderStages++];
    InitShaderStage(stage);
    std::strcpy(stage->m_TextureName, texture);
  }
  shader->m_NumStages = static_cast<int>(textures.size());
  shader->m_State = SHADER_PARSED;
  return shader;
}

// A 32-bit TGA of those rows of ARGB texels (top row first).
std::string Tga32Rows(const std::vector<std::vector<std::uint32_t>>& rows) {
  ImageFiles::STgaSpec layout;
  layout.m_Width = static_cast<int>(rows[0].size());
  layout.m_Height = static_cast<int>(rows.size());
  layout.m_Bits = 32;
  layout.m_AlphaBits = 8;
  layout.m_TopOrigin = true;
  for (const auto& row : rows) layout.m_Argb.insert(layout.m_Argb.end(), row.begin(), row.end());
  return ImageFiles::MakeTga(layout);
}

class CShaderRecordTest : public CTexturePagesFixture {
 protected:
  void SetUp() override {
    CTexturePagesFixture::SetUp();
    ResetShaderTables();
  }
  void TearDown() override {
    ResetShaderTables();
    CTexturePagesFixture::TearDown();
  }

  // Binds a shader's stages as GetShader's first binding does; the log kept.
  void Prepare(SShader* shader) {
    CaptureStdout();
    PrepareShader(shader, 1);
    m_Log = GetCapturedStdout();
  }
  void Release(SShader* shader) {
    CaptureStdout();
    EXPECT_EQ(ReleaseShader(shader), 0);
    m_Log = GetCapturedStdout();
  }
  static DWORD Texel(const SShaderStage& stage, int x, int y) { return CTexturePagesFixture::Texel(stage.m_Page, x, y); }
};

// ---- Texels of normal and bump maps, worked out by hand ----

TEST(ShaderTexels, NormalAndBumpColoursPackAsWorkedOut) {
  struct SCase {
    float m_Normal[3];
    float m_Alpha;
    DWORD m_NormalTexel;  // alpha, 127 n + 128 for red, green, blue
    DWORD m_BumpTexel;    // alpha, then the low bytes of 179 n.z, n.y, n.x
  } cases[] = {
      {{0, 0, 1}, 0.0f, 0x008080FFu, 0x00B30000u},
      {{1, 0, 0}, 1.0f, 0xFFFF8080u, 0xFF0000B3u},
      // 127 x -1 + 128 = 1; 255 x 0.5 = 127.5 truncated; 179 x -1 = -179 -> 0x4D.
      {{-1, 0, 0}, 0.5f, 0x7F018080u, 0x7F00004Du},
      // 76.2 + 128 = 204.2, -101.6 + 128 = 26.4; 179 x 0.6 = 107.4, 179 x -0.8 = -143.2 -> -143 = 0x71.
      {{0.6f, -0.8f, 0}, 0.25f, 0x3FCC1A80u, 0x3F00716Bu},
      // A height over 1 (a bump scale above 1): the normal map saturates, the bump map keeps the low byte.
      {{0, 0, 1}, 2.0f, 0xFF8080FFu, 0xFEB30000u},
      {{0, 0, 1}, -0.5f, 0x008080FFu, 0x81B30000u},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_Normal[0] << " " << c.m_Normal[1] << " " << c.m_Normal[2] << " alpha "
                                    << c.m_Alpha);
    EXPECT_EQ(PackNormalColour(c.m_Normal, c.m_Alpha), c.m_NormalTexel);
    EXPECT_EQ(PackBumpColour(c.m_Normal, c.m_Alpha), c.m_BumpTexel);
  }
}

// ---- Records without a device ----

class CShaderTableTest : public testing::Test {
 protected:
  void SetUp() override { ResetShaderTables(); }
  void TearDown() override { ResetShaderTables(); }
};

TEST_F(CShaderTableTest, SpecularGroupsRunBackToThePreviousGroupsEnd) {
  constexpr DWORD S = STAGE_SPECULAR, N = STAGE_NO_SPECULAR;
  struct SCase {
    std::vector<DWORD> m_Flags;
    int m_First;
    std::vector<int> m_Marked;
  } cases[] = {
      {{0, 0, 0, 0}, 2, {0, 1, 2}},  // the whole shader before its last stage
      {{0, S, 0, 0}, 2, {2}},        // stage 1 ended the group before
      {{N, 0, 0}, 1, {1}},           // NoSpecular ends a group as well
      {{0, 0, S, 0, 0, 0}, 4, {3, 4}},
      {{S, 0}, 0, {0}},                // stage 0 is always reached when asked
      {{0, 0}, -1, {}},                // one stage: nothing before the last
      {{0, 0, 0}, 7, {0, 1, 2}},       // past the shader's stages: from its last
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.m_First << " of " << c.m_Flags.size());
    ResetShaderTables();
    SShader* shader = ParsedShader("Group", std::vector<const char*>(c.m_Flags.size(), "Rock"));
    for (size_t i = 0; i < c.m_Flags.size(); ++i) shader->m_Stages[i].m_Flags = c.m_Flags[i];
    MarkSpecularGroup(c.m_First, shader);
    std::vector<int> marked;
    for (int i = 0; i < shader->m_NumStages; ++i) {
      if (shader->m_Stages[i].m_Flags & STAGE_SPECULAR_GROUP) marked.push_back(i);
      EXPECT_EQ(shader->m_Stages[i].m_Flags & ~STAGE_SPECULAR_GROUP, c.m_Flags[i]);
    }
    EXPECT_EQ(marked, c.m_Marked);
    // The record after the shader is never touched.
    EXPECT_EQ(g_ShaderStages[g_NumShaderStages].m_Flags, 0u);
  }
}

TEST_F(CShaderTableTest, AShaderFromATextureTakesOneStageAndItsName) {
  STexPage page;
  std::strcpy(page.m_Name, "Sub\\Rock");
  g_NumShaderStages = 5;
  g_ShaderStages[6].m_Flags = 0xDEADu;  // the record the parser fills next
  CaptureStdout();
  SShader* shader = CreateShaderFromTexture("Sub\\Rock.Tga", &page);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(shader, &g_Shaders[0]);
  EXPECT_EQ(g_NumShaders, 1);
  EXPECT_STREQ(shader->m_Name, "Sub\\Rock");
  EXPECT_EQ(shader->m_Flags, static_cast<DWORD>(SHADER_FROM_TEXTURE));
  EXPECT_EQ(shader->m_RefCount, 1);
  EXPECT_EQ(shader->m_State, SHADER_COMPILED);
  EXPECT_EQ(shader->m_NumStages, 1);
  EXPECT_EQ(shader->m_Stages, &g_ShaderStages[5]);
  EXPECT_EQ(g_NumShaderStages, 6);
  EXPECT_EQ(g_ShaderStages[6].m_Flags, 0u);
  const SShaderStage& stage = g_ShaderStages[5];
  EXPECT_EQ(stage.m_Page, &page);
  EXPECT_STREQ(stage.m_TextureName, "Sub\\Rock");
  EXPECT_EQ(stage.m_Flags, static_cast<DWORD>(STAGE_SPECULAR));
  EXPECT_EQ(stage.m_StateBlock, NO_STATE_BLOCK);

  // No page: "#NULL"; the shader and stage defaults as for any shader.
  SShader* empty = CreateShaderFromTexture("#Pic2D", nullptr);
  EXPECT_EQ(empty, &g_Shaders[1]);
  EXPECT_STREQ(empty->m_Stages[0].m_TextureName, "#NULL");
  EXPECT_EQ(empty->m_Stages[0].m_Page, nullptr);
  EXPECT_EQ(empty->m_CullMode, static_cast<DWORD>(D3DCULL_CW));
  EXPECT_FLOAT_EQ(empty->m_SpecularPower, 16.0f);
  EXPECT_EQ(empty->m_Limits.m_Extra[0], -1);
  EXPECT_EQ(g_NumShaderStages, 7);
}

TEST_F(CShaderTableTest, AFullStageTableGivesTheWarningAndNoStage) {
  struct SCase {
    int m_Used;
    bool m_Stage;
  } cases[] = {{MAX_SHADER_STAGES - 1, true}, {MAX_SHADER_STAGES, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Used);
    ResetShaderTables();
    g_NumShaderStages = c.m_Used;
    CaptureStdout();
    SShader* shader = CreateShaderFromTexture("Rock", nullptr);
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(g_NumShaders, 1);
    EXPECT_EQ(shader->m_RefCount, 1);
    EXPECT_STREQ(shader->m_Name, "Rock");
    if (c.m_Stage) {
      EXPECT_EQ(log, "");
      EXPECT_EQ(shader->m_Stages, &g_ShaderStages[MAX_SHADER_STAGES - 1]);
      EXPECT_EQ(shader->m_NumStages, 1);
      EXPECT_EQ(g_NumShaderStages, MAX_SHADER_STAGES);
    } else {
      EXPECT_EQ(log, "Warning: too much Stages for all shaders !!! (Max = 1024)\n");
      EXPECT_EQ(shader->m_Stages, nullptr);
      EXPECT_EQ(shader->m_NumStages, 0);
      EXPECT_EQ(g_NumShaderStages, MAX_SHADER_STAGES);
    }
    // Without a stage the rest of the records work on nothing.
    MakeShaderUnlit(shader);
    MarkSpecularGroup(3, shader);
    EXPECT_EQ(ReleaseShader(shader), 0);
    EXPECT_EQ(shader->m_RefCount, 0);
  }
}

TEST_F(CShaderTableTest, AFullShaderTableGivesSlotZeroUntouched) {
  g_NumShaders = MAX_SHADERS;
  std::strcpy(g_Shaders[0].m_Name, "Default");
  SShader* shader = CreateShaderFromTexture("Rock", nullptr);
  EXPECT_EQ(shader, &g_Shaders[0]);
  EXPECT_STREQ(shader->m_Name, "Default");
  EXPECT_EQ(shader->m_RefCount, 0);
  EXPECT_EQ(g_NumShaders, MAX_SHADERS);
  EXPECT_EQ(g_NumShaderStages, 0);
}

TEST_F(CShaderTableTest, ALongNameIsCutToTheRecord) {
  const std::string name(70, 'a');
  CaptureStdout();
  SShader* shader = CreateShaderFromTexture((name + ".Tga").c_str(), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Warning: Strncpy cut '" + name + ".Tga' to '" + name.substr(0, 63) + "'\n");
  EXPECT_EQ(std::string(shader->m_Name), name.substr(0, 63));
}

TEST_F(CShaderTableTest, AnUnlitShaderTakesTheTextureColourWhereNoGeneratorWasGiven) {
  SShader* shader = ParsedShader("Unlit", {"Rock", "Sand"});
  SShaderStage* stages = shader->m_Stages;
  stages[0].m_Flags = STAGE_SPECULAR;
  stages[1].m_Flags = STAGE_COLOUR_GEN | STAGE_RGB_GEN | STAGE_BLEND_FUNC;
  stages[1].m_Gens[0].m_Kind = GEN_FIXED;
  stages[1].m_Gens[0].m_Colour = 0xFF204060u;
  MakeShaderUnlit(shader);
  EXPECT_EQ(shader->m_Flags, static_cast<DWORD>(SHADER_UNLIT));
  EXPECT_EQ(stages[0].m_Flags, static_cast<DWORD>(STAGE_NO_SPECULAR | STAGE_COLOUR_GEN | STAGE_RGB_GEN));
  EXPECT_EQ(stages[0].m_Gens[0].m_Kind, GEN_IDENTITY);
  EXPECT_EQ(stages[0].m_Gens[3].m_Kind, GEN_IDENTITY);
  EXPECT_EQ(stages[1].m_Flags,
            static_cast<DWORD>(STAGE_NO_SPECULAR | STAGE_COLOUR_GEN | STAGE_RGB_GEN | STAGE_BLEND_FUNC));
  EXPECT_EQ(stages[1].m_Gens[0].m_Kind, GEN_FIXED);
  EXPECT_EQ(stages[1].m_Gens[0].m_Colour, 0xFF204060u);
  // Twice is once.
  MakeShaderUnlit(shader);
  EXPECT_EQ(stages[0].m_Flags, static_cast<DWORD>(STAGE_NO_SPECULAR | STAGE_COLOUR_GEN | STAGE_RGB_GEN));
}

TEST_F(CShaderTableTest, ReleaseGoesThroughTheIndirectionFirstAndStopsAtZero) {
  SShader* base = ParsedShader("Base", {"#NULL"});
  SShader* shader = ParsedShader("Menu\\Intro", {"#NULL"});
  shader->m_Indirection = base;
  base->m_RefCount = 2;  // one of its own, one for the shader below
  shader->m_RefCount = 1;
  base->m_State = shader->m_State = SHADER_COMPILED;
  SVertexShaderEntry* parent = &g_VertexShaders[1];
  SVertexShaderEntry* entry = &g_VertexShaders[2];
  *parent = {0x0009u, 0, 1, nullptr};
  *entry = {0x2009u, 0, 1, parent};
  shader->m_Stages[0].m_VertexShader = entry;

  EXPECT_EQ(ReleaseShader(shader), 0);
  EXPECT_EQ(shader->m_RefCount, 0);
  EXPECT_EQ(shader->m_State, SHADER_PARSED);
  EXPECT_EQ(shader->m_Stages[0].m_VertexShader, nullptr);
  EXPECT_EQ(entry->m_RefCount, 0);
  EXPECT_EQ(entry->m_Parent, nullptr);
  EXPECT_EQ(parent->m_RefCount, 0);
  EXPECT_EQ(base->m_RefCount, 1);
  EXPECT_EQ(base->m_State, SHADER_COMPILED);

  // Released twice after one reference: nothing the second time, the
  // indirection's own reference kept.
  EXPECT_EQ(ReleaseShader(shader), 0);
  EXPECT_EQ(shader->m_RefCount, 0);
  EXPECT_EQ(base->m_RefCount, 1);
  EXPECT_EQ(ReleaseShader(nullptr), 0);

  // A shader that names itself is released once.
  base->m_Indirection = base;
  EXPECT_EQ(ReleaseShader(base), 0);
  EXPECT_EQ(base->m_RefCount, 0);
  EXPECT_EQ(base->m_State, SHADER_PARSED);
}

TEST_F(CShaderTableTest, OnlyWaterBumpStagesGetTheDivisorBack) {
  SShader* shader = ParsedShader("Lake", {"#waterfxbump", "#WaterFxNormal"});
  for (int i = 0; i < 2; ++i) shader->m_Stages[i].m_BumpScaleU = shader->m_Stages[i].m_BumpScaleV = 0.5f;
  RestoreWaterBumpScales(shader);  // no divisor yet
  EXPECT_FLOAT_EQ(shader->m_Stages[0].m_BumpScaleU, 0.5f);
  g_WaterBumpDivisor = 3.0f;
  RestoreWaterBumpScales(shader);
  EXPECT_FLOAT_EQ(shader->m_Stages[0].m_BumpScaleU, 1.5f);
  EXPECT_FLOAT_EQ(shader->m_Stages[0].m_BumpScaleV, 1.5f);
  EXPECT_FLOAT_EQ(shader->m_Stages[1].m_BumpScaleU, 0.5f);
  RestoreWaterBumpScales(nullptr);
}

// ---- Binding on a device ----

TEST_F(CShaderRecordTest, BuiltInNamesBindPageZeroOrNothing) {
  Start();
  struct SCase {
    const char* m_Name;
    bool m_PageZero;
    const char* m_NameAfter;
  } cases[] = {
      {"#NULL", false, "#NULL"}, {"#null", false, "#null"},  {"#None", true, "#None"},
      {"", true, "#white"},      {"#White", true, "#White"}, {"#NoSuchPage", true, "#NoSuchPage"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    SShader* shader = ParsedShader("Names", {c.m_Name});
    const int before = Page(0).m_RefCount;
    Prepare(shader);
    EXPECT_EQ(m_Log, "");
    EXPECT_EQ(shader->m_State, SHADER_COMPILED);
    const SShaderStage& stage = shader->m_Stages[0];
    EXPECT_STREQ(stage.m_TextureName, c.m_NameAfter);
    EXPECT_EQ(stage.m_Page, c.m_PageZero ? &Page(0) : nullptr);
    EXPECT_EQ(Page(0).m_RefCount, before + (c.m_PageZero ? 1 : 0));
    shader->m_RefCount = 1;
    Release(shader);
    EXPECT_EQ(stage.m_Page, nullptr);
    EXPECT_EQ(Page(0).m_RefCount, before);
  }
}

TEST_F(CShaderRecordTest, LoadsTakeTheShadersLimitsAndTheStagesMipLevels) {
  Start();
  g_MipLevels = 2;
  WriteFile("Textures/Rock.Tga", Tga32(64, 64, 0xFF336699u));
  WriteFile("Textures/Sand.Tga", Tga32(64, 64, 0xFF336699u));
  WriteFile("Textures/Dust.Tga", Tga32(64, 64, 0xFF336699u));
  WriteFile("Textures/Tiny.Tga", Tga32(8, 8, 0xFF336699u));
  SShader* shader = ParsedShader("Mips", {"Rock", "Sand", "Dust"});
  shader->m_Stages[0].m_Flags = STAGE_NO_MIP_MAP;
  shader->m_Stages[1].m_Flags = STAGE_LIMITED_MIP_MAP;
  Prepare(shader);
  const int levels[] = {0, 3, 2};  // NoMipMap, LimitedMipMap, all the loader makes
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    STexPage* page = shader->m_Stages[i].m_Page;
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page, &Page(0)) << m_Log;
    EXPECT_EQ(page->m_RefCount, 1);
    EXPECT_EQ(page->m_MipLevels, levels[i]);
    EXPECT_EQ(page->m_Bitmap.m_Texture->GetLevelCount(), static_cast<DWORD>(levels[i] + 1));
  }

  // LimitSize raises a small texture to the shader's size.
  SShader* limited = ParsedShader("Limited", {"Tiny"});
  limited->m_Limits.m_Width = 32;
  limited->m_Limits.m_Height = 16;
  Prepare(limited);
  ASSERT_NE(limited->m_Stages[0].m_Page, &Page(0)) << m_Log;
  EXPECT_EQ(Desc(limited->m_Stages[0].m_Page).Width, 32u);
  EXPECT_EQ(Desc(limited->m_Stages[0].m_Page).Height, 16u);

  // A missing file: the loader's warning and page 0; binding goes on.
  SShader* missing = ParsedShader("Missing", {"Nowhere"});
  const int before = Page(0).m_RefCount;
  Prepare(missing);
  EXPECT_EQ(m_Log, "Warning: can't find file 'Nowhere', with all kind of known extensions\n");
  EXPECT_EQ(missing->m_Stages[0].m_Page, &Page(0));
  EXPECT_EQ(Page(0).m_RefCount, before + 1);
}

TEST_F(CShaderRecordTest, ReleaseGivesBackPagesFramesAndStateBlocks) {
  Start();
  WriteFile("Textures/Rock.Tga", Tga32(8, 8, 0xFF336699u));
  WriteFile("Textures/Fire1.Tga", Tga32(8, 8, 0xFFFF0000u));
  WriteFile("Textures/Fire2.Tga", Tga32(8, 8, 0xFFFFFF00u));
  SShader* shader = ParsedShader("Fire", {"Rock", "", "Lent"});
  SShaderStage* stages = shader->m_Stages;
  std::strcpy(g_AnimFrames[0].m_Name, "Fire1");
  std::strcpy(g_AnimFrames[1].m_Name, "Fire2");
  g_NumAnimFrames = 2;
  stages[1].m_Anim = &g_AnimFrames[0];
  stages[1].m_AnimFrames = 2.0f;
  stages[1].m_AnimRate = 4.0f;
  // A NoLoad stage draws a page its code lends; binding neither loads nor counts it.
  STexPage* lent = Load("Rock");
  ASSERT_NE(lent, &Page(0));
  stages[2].m_Flags = STAGE_NO_LOAD;
  stages[2].m_Page = lent;

  Prepare(shader);
  shader->m_RefCount = 1;
  STexPage* rock = stages[0].m_Page;
  STexPage* fire1 = g_AnimFrames[0].m_Page;
  STexPage* fire2 = g_AnimFrames[1].m_Page;
  ASSERT_EQ(rock, lent);
  ASSERT_NE(fire1, nullptr);
  ASSERT_NE(fire2, nullptr);
  EXPECT_NE(fire1, &Page(0));
  EXPECT_STREQ(fire2->m_Name, "Fire2");
  EXPECT_EQ(stages[1].m_Page, nullptr);  // the frame is chosen each draw
  EXPECT_EQ(stages[2].m_Page, lent);
  EXPECT_EQ(rock->m_RefCount, 2);  // the code's load and stage 0
  EXPECT_EQ(fire1->m_RefCount, 1);

  // The pass blocks the stages keep go with the release (the block the
  // compilation recorded gives way to one of the test's own).
  if (stages[0].m_StateBlock != NO_STATE_BLOCK) m_Display->DeleteStateBlock(stages[0].m_StateBlock);
  ASSERT_EQ(m_Display->BeginStateBlock(), D3D_OK);
  m_Display->m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  DWORD block = NO_STATE_BLOCK;
  ASSERT_EQ(m_Display->EndStateBlock(&block), D3D_OK);
  stages[2].m_StateBlock = block;  // compilation gives stage 0 the first pass's

  Release(shader);
  EXPECT_EQ(m_Log, "");
  EXPECT_EQ(shader->m_State, SHADER_PARSED);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stages[i].m_StateBlock, NO_STATE_BLOCK);
  EXPECT_NE(m_Display->m_Device->ApplyStateBlock(block), D3D_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stages[i].m_Page, nullptr);
  EXPECT_EQ(g_AnimFrames[0].m_Page, nullptr);
  EXPECT_EQ(g_AnimFrames[1].m_Page, nullptr);
  EXPECT_EQ(rock->m_RefCount, 1);  // the lender's reference stays
  EXPECT_EQ(fire1->m_RefCount, 0);
  EXPECT_EQ(fire1->m_Name[0], '\0');
  EXPECT_EQ(fire2->m_Bitmap.m_Texture, nullptr);
  ReleaseTexturePage(lent);
  EXPECT_EQ(PlatD3DLiveObjects(), m_LivePages);

  // Released again: nothing changes. Bound again: the same names load again.
  Release(shader);
  EXPECT_EQ(shader->m_RefCount, 0);
  EXPECT_EQ(shader->m_State, SHADER_PARSED);
  stages[2].m_Page = nullptr;
  Prepare(shader);
  ASSERT_NE(stages[0].m_Page, nullptr);
  EXPECT_STREQ(stages[0].m_Page->m_Name, "Rock");
  EXPECT_EQ(stages[0].m_Page->m_RefCount, 1);
  ASSERT_NE(g_AnimFrames[1].m_Page, nullptr);
  EXPECT_STREQ(g_AnimFrames[1].m_Page->m_Name, "Fire2");
  shader->m_RefCount = 1;
  Release(shader);
  EXPECT_EQ(PlatD3DLiveObjects(), m_LivePages);
}

TEST_F(CShaderRecordTest, AShaderFromALoadedPageOwnsItsReference) {
  Start();
  WriteFile("Textures/Sub/Rock.Tga", Tga32(8, 8, 0xFF336699u));
  STexPage* page = Load("Sub/Rock.Tga");
  SShader* shader = CreateShaderFromTexture("Sub\\Rock.Tga", page);
  EXPECT_STREQ(shader->m_Stages[0].m_TextureName, "Sub\\Rock");
  EXPECT_EQ(page->m_RefCount, 1);
  Release(shader);
  EXPECT_EQ(page->m_RefCount, 0);
  EXPECT_EQ(PlatD3DLiveObjects(), m_LivePages);
  // GetShader's next binding finds the file again by the stage's name.
  shader->m_RefCount = 1;
  Prepare(shader);
  ASSERT_NE(shader->m_Stages[0].m_Page, &Page(0)) << m_Log;
  EXPECT_STREQ(shader->m_Stages[0].m_Page->m_Name, "Sub\\Rock");
}

TEST_F(CShaderRecordTest, PreparingDropsEffectsThatAreOff) {
  Start();
  struct SCase {
    DWORD m_Fx;
    DWORD m_Kept;
  } cases[] = {
      {0, 0},
      {FX_MIRRORS, SHADER_MIRROR},
      // Without the water effect object (none can start yet) its flag goes whatever the switches say.
      {FX_MIRRORS | FX_WATER | FX_WATER_EFFECT, SHADER_MIRROR},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Fx);
    g_SpecialFxFlags = c.m_Fx;
    SShader* shader = ParsedShader("Lake", {"#NULL"});
    shader->m_Flags = SHADER_MIRROR | SHADER_WATER_EFFECT | SHADER_WATER | SHADER_2D;
    Prepare(shader);
    EXPECT_EQ(shader->m_Flags, c.m_Kept | SHADER_WATER | SHADER_2D);
    EXPECT_EQ(shader->m_State, SHADER_COMPILED);
  }
  g_SpecialFxFlags = 0;
}

TEST_F(CShaderRecordTest, WaterBumpScalesAreMultipliedBackOnRelease) {
  Start();
  // Without the water effect binding divides nothing.
  SShader* shader = ParsedShader("Lake", {"#WaterFxBump"});
  shader->m_Stages[0].m_BumpScaleU = 0.5f;
  shader->m_Stages[0].m_BumpScaleV = 0.25f;
  g_SpecialFxFlags = FX_WATER | FX_WATER_EFFECT;
  Prepare(shader);
  EXPECT_EQ(shader->m_Stages[0].m_Page, &Page(0));
  EXPECT_FLOAT_EQ(shader->m_Stages[0].m_BumpScaleU, 0.5f);
  EXPECT_EQ(g_WaterBumpDivisor, 0.0f);
  // A divisor an earlier binding remembered is undone on the way out.
  g_WaterBumpDivisor = 4.0f;
  shader->m_RefCount = 1;
  Release(shader);
  EXPECT_FLOAT_EQ(shader->m_Stages[0].m_BumpScaleU, 2.0f);
  EXPECT_FLOAT_EQ(shader->m_Stages[0].m_BumpScaleV, 1.0f);
  g_SpecialFxFlags = 0;
}

// ---- Height maps ----

TEST_F(CShaderRecordTest, FlatAndSingleTexelHeightMapsPointStraightUp) {
  Start();
  struct SCase {
    int m_Width, m_Height;
    DWORD m_Blue;
    float m_Scale;
    DWORD m_Texel;  // alpha = blue x scale, saturated; the normal (0, 0, 1)
  } cases[] = {
      {1, 1, 0x40, 1.0f, 0x408080FFu},
      {4, 8, 100, 2.0f, 0xC88080FFu},
      {8, 4, 100, 3.0f, 0xFF8080FFu},
      {2, 2, 0, 1.0f, 0x008080FFu},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_Width << "x" << c.m_Height << " scale " << c.m_Scale);
    ResetShaderTables();
    const std::string file = "Height" + std::to_string(c.m_Width) + "x" + std::to_string(c.m_Height) +
                             std::to_string(static_cast<int>(c.m_Scale));
    // Only the low (blue) byte is the height.
    WriteFile("Textures/" + file + ".Tga", Tga32(c.m_Width, c.m_Height, 0x7F123400u | c.m_Blue));
    SShader* shader = ParsedShader("Height", {file.c_str()});
    shader->m_Stages[0].m_Flags = STAGE_HEIGHT_MAP | STAGE_DOT3_NORMAL_MAP;
    shader->m_Stages[0].m_BumpScaleU = c.m_Scale;
    Prepare(shader);
    const SShaderStage& stage = shader->m_Stages[0];
    ASSERT_NE(stage.m_Page, &Page(0)) << m_Log;
    EXPECT_EQ(Desc(stage.m_Page).Format, D3DFMT_X8R8G8B8);
    for (int y = 0; y < c.m_Height; ++y)
      for (int x = 0; x < c.m_Width; ++x) ASSERT_EQ(Texel(stage, x, y), c.m_Texel) << x << "," << y;
  }
}

TEST_F(CShaderRecordTest, HeightMapsWrapOntoTheirFirstRowAndColumn) {
  Start();
  // Heights 0 and 1 (blue 0 and 255, scale 1): a slope of 1 gives the
  // normal (-+1, 0, 1) / sqrt 2 = 0.7071, so 127 x 0.7071 + 128 = 217.8 and
  // 128 - 89.8 = 38.2: bytes 0xD9 and 0x26. The last texel's neighbour is the
  // first one as it was, not as converted.
  struct SCase {
    std::vector<std::vector<std::uint32_t>> m_Rows;
    std::vector<DWORD> m_Texels;  // row by row
  } cases[] = {
      {{{0xFF000000u, 0xFF0000FFu}}, {0x002680D9u, 0xFFD980D9u}},
      {{{0xFF000000u}, {0xFF0000FFu}}, {0x008026D9u, 0xFF80D9D9u}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ResetShaderTables();
    const std::string file = "Slope" + std::to_string(i);
    WriteFile("Textures/" + file + ".Tga", Tga32Rows(cases[i].m_Rows));
    SShader* shader = ParsedShader("Slope", {file.c_str()});
    shader->m_Stages[0].m_Flags = STAGE_HEIGHT_MAP | STAGE_DOT3_NORMAL_MAP;
    shader->m_Stages[0].m_BumpScaleU = 1.0f;
    Prepare(shader);
    const SShaderStage& stage = shader->m_Stages[0];
    ASSERT_NE(stage.m_Page, &Page(0)) << m_Log;
    const int width = static_cast<int>(cases[i].m_Rows[0].size());
    for (size_t t = 0; t < cases[i].m_Texels.size(); ++t)
      EXPECT_EQ(Texel(stage, static_cast<int>(t) % width, static_cast<int>(t) / width), cases[i].m_Texels[t]) << t;
  }
}

TEST_F(CShaderRecordTest, ASharedHeightMapIsConvertedOnce) {
  Start();
  WriteFile("Textures/Bumps.Tga", Tga32(4, 4, 0xFF000064u));
  SShader* shader = ParsedShader("Twice", {"Bumps", "Bumps"});
  for (int i = 0; i < 2; ++i) {
    shader->m_Stages[i].m_Flags = STAGE_HEIGHT_MAP | STAGE_DOT3_NORMAL_MAP;
    shader->m_Stages[i].m_BumpScaleU = 1.0f;
  }
  Prepare(shader);
  ASSERT_EQ(shader->m_Stages[0].m_Page, shader->m_Stages[1].m_Page);
  EXPECT_EQ(shader->m_Stages[0].m_Page->m_RefCount, 2);
  // Converted again the flat map would have height 0xFF.
  EXPECT_EQ(Texel(shader->m_Stages[1], 2, 1), 0x648080FFu);
}

TEST_F(CShaderRecordTest, BumpMapsCentreTheirHeightsOn127) {
  Start();
  WriteFile("Textures/Flat.Tga", Tga32(4, 2, 0xFF000000u));
  STexPage* page = Load("Flat", TEXPAGE_CONVERT);
  ASSERT_NE(page, &Page(0));
  ASSERT_EQ(Desc(page).Format, D3DFMT_X8R8G8B8);
  SShaderStage stage;
  InitShaderStage(&stage);
  stage.m_Flags = STAGE_BUMP_ENV_MAP | STAGE_HEIGHT_MAP;
  stage.m_BumpScaleU = 5.0f;  // bump maps scale by 1 whatever the stage says
  stage.m_Page = page;
  // Blue 0 is (0 + 127) / 255 high; the normal (0, 0, 1) gives 179 in byte 2.
  EXPECT_EQ(ConvertHeightMap(&page->m_Bitmap, &stage), 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Texel(stage, x, 1), 0x7FB30000u);
  // The same texels again: byte 0 is now 0, and (0 + 127) once more.
  EXPECT_EQ(ConvertHeightMap(&page->m_Bitmap, &stage), 1);
  EXPECT_EQ(Texel(stage, 3, 0), 0x7FB30000u);
}

TEST_F(CShaderRecordTest, OnlyLockable32BitMapsAreConverted) {
  Start();
  SShaderStage stage;
  InitShaderStage(&stage);
  stage.m_Flags = STAGE_HEIGHT_MAP;
  stage.m_BumpScaleU = 1.0f;
  CKelBitmapX8 empty;
  EXPECT_EQ(ConvertHeightMap(&empty, &stage), 0);
  EXPECT_EQ(ConvertHeightMap(nullptr, &stage), 0);

  const std::uint32_t pixels[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
  CKelBitmapX8 small;
  ASSERT_EQ(small.CreateFromMemory(m_Display, pixels, 1, 2, 2, nullptr, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5), D3D_OK);
  ASSERT_NE(small.m_Texture, nullptr);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(small.m_Texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const WORD before = *static_cast<const WORD*>(locked.pBits);
  small.m_Texture->UnlockRect(0);
  EXPECT_EQ(ConvertHeightMap(&small, &stage), 0);
  ASSERT_EQ(small.m_Texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(*static_cast<const WORD*>(locked.pBits), before);
  small.m_Texture->UnlockRect(0);
}

}  // namespace
