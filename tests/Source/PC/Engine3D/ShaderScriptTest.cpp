// The shader script language: snippets of script into the shader and stage
// records, with the exact warning lines each fault prints, on devices that can
// and cannot do the optional operations; every pool at its limit; the blend
// merge on caps variants.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Dispx8.h"
#include "KelString.h"
#include "KelToken.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "ShaderScript.h"
#include "ShaderValidation.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The low 26 bits are set, one for each Direct3D 8 texture operation: operation n has bit n - 1,
// so the dot product, operation 24, is bit 23, and linear interpolation, operation 26, is bit 25.
// Tests clear single bits of it to get a device that can do all but the named operation.
constexpr DWORD ALL_TEXTURE_OPS = 0x3FFFFFF;
// Six bits: wrap, mirror, clamp, border, independent U and V, and mirror-once. The independent bit
// is a permission, not a mode; without it a stage has to use one mode for both axes.
constexpr DWORD ALL_ADDRESS_MODES = 0x3F;

// A stage snippet, the log it gives and what it leaves in the stage.
struct SStageCase {
  // The body of one stage, its lines separated by newlines. RunStageCases turns it into a
  // std::string, so it must not be null there; the map name test runs its own loop because one of
  // its cases is null and is built at run time.
  const char* m_Lines;
  // Compared with the whole captured output, so an empty string claims that the snippet prints
  // nothing at all.
  std::string m_Log;
  // Called after the stage count has been asserted to be 1. An ASSERT inside it returns from the
  // lambda alone, so the cases after it still run.
  std::function<void(const SShaderStage&)> m_Check;
};

// The parser works on global tables, counters and flag words, so each test gets a new device and
// cleared tables, and the three flag words a test may change are put back afterwards. Helpers
// parse text into those tables, and tests read the results both from the returned shader and from
// the global counters.
class CShaderScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    // The device must exist before SetCaps, which writes through m_Display. The global points at
    // this same object, which is how a change of caps reaches the next parse.
    m_Display = new CDispX8(0);
    g_Display = m_Display;
    SetCaps(ALL_TEXTURE_OPS, ALL_ADDRESS_MODES, 4);
    ClearShaderTables();
    m_SavedEngineFlags = g_EngineFlags;
    m_SavedLimits = g_DeviceLimits;
    m_SavedFx = g_SpecialFxFlags;
    // Only this flag word is zeroed; the other two keep the value they had and are just saved. A
    // test that needs a limit or an engine flag sets it itself and leaves the undoing to TearDown.
    g_SpecialFxFlags = 0;
  }
  void TearDown() override {
    g_EngineFlags = m_SavedEngineFlags;
    g_DeviceLimits = m_SavedLimits;
    g_SpecialFxFlags = m_SavedFx;
    delete m_Display;
    g_Display = nullptr;
    // Clearing on both sides keeps tests independent of their order: a test which fills a pool or
    // moves a counter to its limit leaves nothing behind for the next one.
    ClearShaderTables();
  }
  // Can be called again in the middle of a test. The caps matter while a shader is being parsed,
  // so a new set shows in the shaders parsed after the call and calls for a fresh parse.
  void SetCaps(DWORD textureOps, DWORD addressModes, DWORD units) {
    m_Display->m_Caps.TextureOpCaps = textureOps;
    m_Display->m_Caps.TextureAddressCaps = addressModes;
    m_Display->m_Caps.MaxSimultaneousTextures = units;
  }
  // Parses one shader into the next slot and counts it as the library does
  // (two slots for a Mirror or Water shader); its log in m_Log.
  SShader* Parse(const std::string& text) {
    // The first uncounted slot. ParseShader fills the slot it is handed, and counting is left to
    // the caller, so a test that places g_NumShaders by hand chooses the slot too and must leave
    // one free.
    SShader* shader = &g_Shaders[g_NumShaders];
    m_Text = text;  // m_End points into it until the next parse
    // The capture is opened and closed around this one call, so m_Log holds the output of the
    // latest parse only. A test with several parses must check or collect the log between them.
    CaptureStdout();
    m_End = ParseShader(shader, m_Text.c_str());
    m_Log = GetCapturedStdout();
    // A nameless result is not counted, so its slot is used again by the next parse. The
    // five-character prefix marks a parse that was set aside beside the shader built from it in
    // the next slot: with the parse in slot 1 and the built one in slot 2, the counter must go
    // from 1 to 3.
    if (shader->m_Name[0]) g_NumShaders += StrNICmp(shader->m_Name, "#Bak.", 5) == 0 ? 2 : 1;
    return shader;
  }
  // One shader "S" of one stage holding the given lines.
  SShader* ParseStage(const std::string& lines) { return Parse("S\n{\n{\n" + lines + "\n}\n}\n"); }
  const SShaderStage& Stage(const SShader* shader, int i = 0) { return shader->m_Stages[i]; }
  // Each snippet as the one stage of a shader: its log and its stage.
  template <size_t N>
  void RunStageCases(const SStageCase (&cases)[N]) {
    // The tables are not cleared between cases, so shaders, stages and pool records pile up over
    // the array. The checks therefore have to look through the stage's own pointers and counts,
    // not at fixed positions in the pools.
    for (const SStageCase& c : cases) {
      SCOPED_TRACE(c.m_Lines);
      const SShader* shader = ParseStage(c.m_Lines);
      EXPECT_EQ(m_Log, c.m_Log);
      // The check reads m_Stages[0], which is there only if a stage was kept. A failure here
      // returns from this helper and skips the remaining cases, but not the rest of the calling
      // test.
      ASSERT_EQ(shader->m_NumStages, 1);
      c.m_Check(shader->m_Stages[0]);
    }
  }

  CDispX8* m_Display = nullptr;
  DWORD m_SavedEngineFlags = 0, m_SavedLimits = 0, m_SavedFx = 0;
  std::string m_Log, m_Text;
  const char* m_End = nullptr;
};

// Builds one complete warning line, prefix and newline included, so that two expected warnings can
// be joined with + in the order they are printed. Lines with another prefix, such as the Info line
// for a second texture, are written out in full.
std::string W(const char* text) { return std::string("Warning: ") + text + "\n"; }

// The factors are checked as Direct3D blend numbers: 1 zero, 2 one, 3 source colour, 4 its
// inverse, 5 source alpha, 6 its inverse, 9 destination colour, 10 its inverse. The shorthand
// words add, filter and blend each set a pair, and two explicit names set source and destination
// separately.
TEST_F(CShaderScriptTest, BlendFuncForms) {
  const SStageCase cases[] = {
      {"blendFunc add", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_SrcBlend, 2u);
         EXPECT_EQ(s.m_DestBlend, 2u);
         EXPECT_TRUE(s.m_Flags & STAGE_BLEND_FUNC);
       }},
      {"BLENDFUNC Filter", "",
       [](const SShaderStage& s) {
         // Filter gives zero for the source and source colour for the destination: 0 * source +
         // destination * source, which multiplies what is there by the texture. The upper-case
         // command also shows that letter case is ignored.
         EXPECT_EQ(s.m_SrcBlend, 1u);
         EXPECT_EQ(s.m_DestBlend, 3u);
       }},
      {"blendFunc blend AlphaAdd", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_SrcBlend, 5u);
         EXPECT_EQ(s.m_DestBlend, 6u);
         EXPECT_TRUE(s.m_Flags & STAGE_ALPHA_ADD);
       }},
      {"blendFunc DestColor InvDestColor", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_SrcBlend, 9u);
         EXPECT_EQ(s.m_DestBlend, 10u);
       }},
      {"blendFunc SrcAlpha", W("no enough function specified after BlendFunc (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // With one factor the source is still taken and the destination stays at its default of
         // one, so the command has an effect in spite of the warning.
         EXPECT_EQ(s.m_SrcBlend, 5u);
         EXPECT_EQ(s.m_DestBlend, 2u);
       }},
      {"blendFunc", W("no function specified after BlendFunc (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // The flag is set even when no function follows, which leaves the stage blending with the
         // default factors.
         EXPECT_TRUE(s.m_Flags & STAGE_BLEND_FUNC);
         EXPECT_EQ(s.m_SrcBlend, 2u);
       }},
      {"blendFunc Half BothInvSrcAlpha", W("'Half' is not a recognized Blend Mode (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // An unknown first name leaves the source at its default, and the second word is still
         // read: the destination becomes 13 although the line drew a warning.
         EXPECT_EQ(s.m_SrcBlend, 2u);
         EXPECT_EQ(s.m_DestBlend, 13u);
       }},
      {"blendFunc add Twice", W("'Twice' is not a recognized Blend Mode Option (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_FALSE(s.m_Flags & STAGE_ALPHA_ADD); }},
  };
  RunStageCases(cases);
}

TEST_F(CShaderScriptTest, TcModFunctions) {
  const SStageCase cases[] = {
      {"tcMod Rotate 30", "",
       [](const SShaderStage& s) {
         ASSERT_EQ(s.m_NumTcMods, 1);
         EXPECT_EQ(s.m_TcMods[0].m_Kind, TCMOD_ROTATE);
         // Rotate is complete with one number, while Scale in the next case warns when it gets
         // one. The number of values needed belongs to each function.
         EXPECT_FLOAT_EQ(s.m_TcMods[0].m_Values[0], 30.0f);
         EXPECT_FLOAT_EQ(s.m_TcMods[0].m_Values[1], 0.0f);
       }},
      {"tcMod Scale 2", W("not enough parameters specified for TcMod func (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // Too few numbers draw a warning but do not throw the function away: the record is kept
         // with the values found and zero for the rest, here 2 and 0.
         ASSERT_EQ(s.m_NumTcMods, 1);
         EXPECT_FLOAT_EQ(s.m_TcMods[0].m_Values[0], 2.0f);
         EXPECT_FLOAT_EQ(s.m_TcMods[0].m_Values[1], 0.0f);
       }},
      {"tcMod None", "",
       [](const SShaderStage& s) {
         ASSERT_EQ(s.m_NumTcMods, 1);
         EXPECT_EQ(s.m_TcMods[0].m_Kind, TCMOD_NONE);
       }},
      {"tcMod Scroll 0.5 -1\ntcMod None", W("'None' TcMod func must be used alone (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // None is accepted only as the first function. After Scroll it is refused with a warning,
         // and the record already there is left as it was.
         ASSERT_EQ(s.m_NumTcMods, 1);
         EXPECT_EQ(s.m_TcMods[0].m_Kind, TCMOD_SCROLL);
         EXPECT_FLOAT_EQ(s.m_TcMods[0].m_Values[1], -1.0f);
       }},
      {"tcMod Stretch Square 1 0.5 0.25 2", "",
       [](const SShaderStage& s) {
         ASSERT_EQ(s.m_NumTcMods, 1);
         // The wave is folded into the kind: the stored number is TCMOD_STRETCH plus the wave's
         // own number. The kinds after TCMOD_STRETCH must stay free for the other waves, or a
         // stretch would read as another function.
         EXPECT_EQ(s.m_TcMods[0].m_Kind, TCMOD_STRETCH + WAVE_SQUARE);
         EXPECT_FLOAT_EQ(s.m_TcMods[0].m_Values[3], 2.0f);
       }},
      {"tcMod Transform 1 2 3 4 5 6\ntcMod Turb 0 1 0 1", "",
       [](const SShaderStage& s) {
         ASSERT_EQ(s.m_NumTcMods, 2);
         EXPECT_EQ(s.m_TcMods[0].m_Kind, TCMOD_TRANSFORM);
         EXPECT_FLOAT_EQ(s.m_TcMods[0].m_Values[5], 6.0f);
         EXPECT_EQ(s.m_TcMods[1].m_Kind, TCMOD_TURB);
         // A stage holds a pointer to its first record and a count, so its records must lie next
         // to each other in the shared pool. This checks that the second function landed directly
         // behind the first.
         EXPECT_EQ(&s.m_TcMods[1], &s.m_TcMods[0] + 1);
       }},
      {"tcMod Stretch", W("no Wave func specified after 'Stretch' (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_NumTcMods, 0); }},
      {"tcMod Stretch Wobble 1 2 3 4",
       W("'Wobble' is not a recognized Wave func (for 'Stretch' func in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_NumTcMods, 0); }},
      {"tcMod", W("no func specified after TcMod (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_NumTcMods, 0); }},
      {"tcMod Spin 1", W("'Spin' is not a recognized TcMod func (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_NumTcMods, 0); }},
  };
  RunStageCases(cases);
}

// The modes are checked as Direct3D address numbers: 1 wrap, 2 mirror, 3 clamp, 4 border, 5 mirror
// once. Wrap is also what a stage keeps when the command has no parameter or an unknown one.
TEST_F(CShaderScriptTest, AddressModesOnAFullDevice) {
  const SStageCase cases[] = {
      {"AddressMode Clamp", "",
       [](const SShaderStage& s) {
         // A single mode sets both axes; a second word, as in the Mirror Wrap case, gives V a mode
         // of its own.
         EXPECT_EQ(s.m_AddressU, 3u);
         EXPECT_EQ(s.m_AddressV, 3u);
       }},
      {"AddressMode Mirror Wrap", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_AddressU, 2u);
         EXPECT_EQ(s.m_AddressV, 1u);
       }},
      {"AddressMode Border 0xFF00FF00", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_AddressU, 4u);
         EXPECT_EQ(s.m_AddressV, 4u);
         EXPECT_EQ(s.m_BorderColour, 0xFF00FF00u);
         EXPECT_TRUE(s.m_Flags & STAGE_BORDER_COLOUR);
       }},
      {"AddressMode MirrorOnce", "",
       [](const SShaderStage& s) { EXPECT_EQ(s.m_AddressV, 5u); }},
      {"AddressMode", W("no parameter specified after AddressMode (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_AddressU, 1u); }},
      {"AddressMode Repeat", W("'Repeat' is not a recognized AddressMode (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_AddressU, 1u);
         EXPECT_EQ(s.m_AddressV, 1u);
       }},
      {"AddressMode Clamp 0FF", W("'0FF' is not a recognized AddressMode (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // The second word is tried as a mode name here, not as a colour, and it fails. V then
         // keeps the default wrap and does not follow U, as it would if Clamp stood alone.
         EXPECT_EQ(s.m_AddressV, 1u);
         EXPECT_EQ(s.m_BorderColour, 0u);
       }},
  };
  RunStageCases(cases);
}

TEST_F(CShaderScriptTest, AddressModesFallBackOnAWeakDevice) {
  // Wrap, mirror and clamp only, U and V together.
  SetCaps(ALL_TEXTURE_OPS, D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP, 4);
  const SStageCase cases[] = {
      {"AddressMode Border 0xFF00FF00", "",
       [](const SShaderStage& s) {
         // Without the border cap the mode falls back to clamp. The colour flag must stay clear
         // too, since a border colour means nothing to a clamped stage.
         EXPECT_EQ(s.m_AddressU, 3u);
         EXPECT_EQ(s.m_AddressV, 3u);
         EXPECT_FALSE(s.m_Flags & STAGE_BORDER_COLOUR);
       }},
      {"AddressMode MirrorOnce", "",
       [](const SShaderStage& s) { EXPECT_EQ(s.m_AddressU, 3u); }},
      {"AddressMode Mirror Clamp", "",
       [](const SShaderStage& s) {
         // The caps lack the independent bit, so V gives way and takes U's mode although clamp
         // itself is supported: Mirror Clamp becomes 2 and 2.
         EXPECT_EQ(s.m_AddressU, 2u);
         EXPECT_EQ(s.m_AddressV, 2u);
       }},
  };
  RunStageCases(cases);
  // A device with nothing but wrap takes wrap for every mode.
  SetCaps(ALL_TEXTURE_OPS, 0, 4);
  // With no address bits at all the fallback cannot stop at clamp and goes on to wrap, on both
  // axes.
  const SShader* shader = ParseStage("AddressMode MirrorOnce Clamp");
  EXPECT_EQ(Stage(shader).m_AddressU, 1u);
  EXPECT_EQ(Stage(shader).m_AddressV, 1u);
}

// The numbers are Direct3D texture operations: 4 modulate, 7 add, 10 subtract, 24 dot product, 26
// linear interpolation. Modulate is the default, so it is also the result of a missing or unknown
// name and of an operation the device cannot do.
TEST_F(CShaderScriptTest, ColorOpFollowsTheDevice) {
  const SStageCase cases[] = {
      {"ColorOp DotProduct3", "", [](const SShaderStage& s) { EXPECT_EQ(s.m_ColourOp, 24u); }},
      {"ColorOp add InvArg", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_ColourOp, 7u);
         EXPECT_TRUE(s.m_Flags & STAGE_INV_ARG);
       }},
      {"ColorOp Lerp", "", [](const SShaderStage& s) { EXPECT_EQ(s.m_ColourOp, 26u); }},
      {"ColorOp", W("no func specified after ColorOp (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_ColourOp, 4u); }},
      {"ColorOp Screen", W("'Screen' is not a recognized ColorOp (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_ColourOp, 4u); }},
  };
  RunStageCases(cases);
  // One bit is taken away, so only the dot product has to fall back to modulate; Subtract, whose
  // bit is still set, proves that the test of the caps is made for each operation. The fallback is
  // checked by its result here, not by a log.
  SetCaps(ALL_TEXTURE_OPS & ~D3DTEXOPCAPS_DOTPRODUCT3, ALL_ADDRESS_MODES, 4);
  EXPECT_EQ(Stage(ParseStage("ColorOp DotProduct3")).m_ColourOp, 4u);
  EXPECT_EQ(Stage(ParseStage("ColorOp Subtract")).m_ColourOp, 10u);
}

TEST_F(CShaderScriptTest, TcGenFunctions) {
  const SStageCase cases[] = {
      {"tcGen Environment", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_TcGen, TCGEN_ENVIRONMENT);
         EXPECT_TRUE(s.m_Flags & STAGE_TC_GEN);
         // Read as two rows of four, each row halves one component and adds a half. That brings a
         // direction's -1 to 1 into the 0 to 1 of a texture: -1 gives 0, 0 gives 0.5 and 1 gives
         // 1.
         const float rows[8] = {0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f};
         for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(s.m_TcGenMatrix[i], rows[i]) << i;
       }},
      {"tcGen Environment 2", "",
       [](const SShaderStage& s) {
         // One number replaces only the first element of the default matrix; the others, such as
         // element 5, keep their 0.5.
         EXPECT_FLOAT_EQ(s.m_TcGenMatrix[0], 2.0f);
         EXPECT_FLOAT_EQ(s.m_TcGenMatrix[5], 0.5f);
       }},
      {"tcGen Vector 1 2 3", W("not enough parameters specified for TcGen Vector (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // Vector is stored under the world space position kind, so nothing in the record tells
         // the two names apart. Three of the four numbers were given, and the missing one is zero.
         EXPECT_EQ(s.m_TcGen, TCGEN_WORLDSPACE_POSITION);
         EXPECT_FLOAT_EQ(s.m_TcGenMatrix[2], 3.0f);
         EXPECT_FLOAT_EQ(s.m_TcGenMatrix[3], 0.0f);
       }},
      {"tcGen CamSpacePosition Projection 1 2 3 4 5 6 7 8 9 10 11 12", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_TcGen, TCGEN_CAMSPACE_POSITION);
         // The word Projection makes the generator take a third row, twelve numbers instead of
         // eight, and sets the flag that tells the two forms apart.
         EXPECT_TRUE(s.m_Flags & STAGE_PROJECTED);
         EXPECT_FLOAT_EQ(s.m_TcGenMatrix[11], 12.0f);
       }},
      {"tcGen ObjectSpaceNormal 1 0 0 0 0 1 0 0", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_TcGen, TCGEN_OBJECTSPACE_NORMAL);
         EXPECT_FALSE(s.m_Flags & STAGE_PROJECTED);
         EXPECT_FLOAT_EQ(s.m_TcGenMatrix[5], 1.0f);
       }},
      {"tcGen Arena", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_TcGen, TCGEN_ARENA);
         EXPECT_TRUE(s.m_Flags & STAGE_TC_GEN);
       }},
      {"tcGen Base", "",
       [](const SShaderStage& s) {
         // Base is recorded as a kind but does not set the generator flag, because the texture's
         // own coordinates need no generation. Code that asks whether coordinates are generated
         // must look at the flag, not at whether the command was given.
         EXPECT_EQ(s.m_TcGen, TCGEN_BASE);
         EXPECT_FALSE(s.m_Flags & STAGE_TC_GEN);
       }},
      {"tcGen Sphere", W("'Sphere' is not a recognized TcGen function (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_FALSE(s.m_Flags & STAGE_TC_GEN); }},
  };
  RunStageCases(cases);
  // The environment generator marks the whole shader as well as its stage; Arena, which sets the
  // stage flag just the same, must not.
  EXPECT_TRUE(ParseStage("tcGen Environment")->m_Flags & SHADER_ENVIRONMENT);
  EXPECT_FALSE(ParseStage("tcGen Arena")->m_Flags & SHADER_ENVIRONMENT);
}

TEST_F(CShaderScriptTest, DeformVertexesFunctions) {
  const SStageCase cases[] = {
      {"DeformVertexes Wave Sin 1 2 3 4", "",
       [](const SShaderStage& s) {
         ASSERT_EQ(s.m_NumDeforms, 1);
         // A sine wave gives the bare DEFORM_WAVE kind, as the sine's offset is zero; the other
         // waves are added to the base kind.
         EXPECT_EQ(s.m_Deforms[0].m_Kind, DEFORM_WAVE);
         EXPECT_FLOAT_EQ(s.m_Deforms[0].m_Values[3], 4.0f);
       }},
      {"DeformVertexes Move InverseSawtooth 1 2 3",
       W("not enough parameters specified for DeformVertex func (in Stage 1 of Shader 'S') (found: 3; needed: 7)"),
       [](const SShaderStage& s) {
         // Move needs four wave numbers and three for the direction, seven in all. With three
         // found, the warning names both counts, and the record is kept with the last four values
         // at zero.
         ASSERT_EQ(s.m_NumDeforms, 1);
         EXPECT_EQ(s.m_Deforms[0].m_Kind, DEFORM_MOVE + WAVE_INVERSE_SAWTOOTH);
         EXPECT_FLOAT_EQ(s.m_Deforms[0].m_Values[6], 0.0f);
       }},
      {"DeformVertexes Wave Sin 1 2 3 4\nDeformVertexes Normal Sin 1 2 3 4",
       W("'Normal' DeformVertex func must be used alone (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_NumDeforms, 1); }},
      {"DeformVertexes Wave Sin 1 2 3 4\nDeformVertexes Normal Triangle 1 2 3 4", "",
       [](const SShaderStage& s) {
         ASSERT_EQ(s.m_NumDeforms, 2);
         // Here Normal is accepted as a second deformation, unlike with the sine in the case
         // before. Its kind is DEFORM_NORMAL plus the triangle's offset, while the sine leaves the
         // bare kind.
         EXPECT_EQ(s.m_Deforms[1].m_Kind, DEFORM_NORMAL + WAVE_TRIANGLE);
       }},
      {"DeformVertexes AutoSprite\nDeformVertexes Prev",
       W("'Prev' DeformVertex func must be used alone (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // Prev means the geometry of the stage before, which cannot be combined with a
         // deformation of the stage's own. The first function wins and the later Prev is refused.
         ASSERT_EQ(s.m_NumDeforms, 1);
         EXPECT_EQ(s.m_Deforms[0].m_Kind, DEFORM_AUTOSPRITE);
       }},
      {"DeformVertexes None", "", [](const SShaderStage& s) { EXPECT_EQ(s.m_NumDeforms, 0); }},
      {"DeformVertexes", W("no func specified after DeformVertex (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_NumDeforms, 0); }},
      {"DeformVertexes Bend 1", W("'Bend' is not a recognized DeformVertex func (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_NumDeforms, 0); }},
      {"DeformVertexes Scale", W("no Wave func specified after 'Scale' (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_NumDeforms, 0); }},
  };
  RunStageCases(cases);
  // The size-changing ones mark the shader.
  const struct {
    const char* m_Line;
    // Scale, Rotate and RotateW are expected to set the shader's flag, Move and Wave are not. A
    // new deformation that can enlarge the object belongs in this table with true.
    bool m_ChangesSize;
  } sizes[] = {{"DeformVertexes Scale Sin 1 0 0 1", true},
               {"DeformVertexes RotateW Sin 1 0 0 1 0 0 1", true},
               {"DeformVertexes Rotate 90 0 0 1", true},
               {"DeformVertexes Move Sin 1 0 0 1 1 0 0", false},
               {"DeformVertexes Wave Sin 1 0 0 1", false}};
  for (const auto& c : sizes)
    EXPECT_EQ((ParseStage(c.m_Line)->m_Flags & SHADER_DEFORM_CHANGES_SIZE) != 0, c.m_ChangesSize) << c.m_Line;
}

TEST_F(CShaderScriptTest, ColourGenerators) {
  const SStageCase cases[] = {
      {"RgbGen Fixed FF8040", "",
       [](const SShaderStage& s) {
         // The first three generator slots are for colour and are filled in the order the
         // generators are written; slot 3 is kept for alpha. RgbGen must be the first, so it is
         // found in slot 0.
         EXPECT_EQ(s.m_Gens[0].m_Kind, GEN_FIXED);
         // Fixed colours are read as hexadecimal with or without the 0x in front: FF8040 here,
         // 0x80 for the alpha generator below.
         EXPECT_EQ(s.m_Gens[0].m_Colour, 0xFF8040u);
         EXPECT_EQ(s.m_Flags & (STAGE_RGB_GEN | STAGE_COLOUR_GEN), STAGE_RGB_GEN | STAGE_COLOUR_GEN);
       }},
      {"RgbGen Wave Triangle 0.25 0.5 0 2", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_Gens[0].m_Kind, GEN_WAVE_TRIANGLE);
         EXPECT_FLOAT_EQ(s.m_Gens[0].m_Params[1], 0.5f);
         EXPECT_FLOAT_EQ(s.m_Gens[0].m_Params[3], 2.0f);
       }},
      {"AlphaGen Fixed 0x80", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_Gens[3].m_Kind, GEN_FIXED);
         EXPECT_EQ(s.m_Gens[3].m_Colour, 0x80u);
         // An alpha generator sets its own flag but not STAGE_COLOUR_GEN, which stands for the
         // colour generators alone.
         EXPECT_EQ(s.m_Flags & (STAGE_ALPHA_GEN | STAGE_COLOUR_GEN), STAGE_ALPHA_GEN);
       }},
      {"RedGen Entity\nBlueGen Fixed 40", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_Gens[0].m_Kind, GEN_ENTITY);
         // Blue is in slot 1, not in a slot fixed for blue, because green was not given and the
         // slots are packed. The flags have to be read to know which channel a slot belongs to.
         EXPECT_EQ(s.m_Gens[1].m_Kind, GEN_FIXED);
         EXPECT_EQ(s.m_Flags & (STAGE_RED_GEN | STAGE_BLUE_GEN | STAGE_RGB_GEN), STAGE_RED_GEN | STAGE_BLUE_GEN);
       }},
      {"RgbGen Identity\nGreenGen OneMinusEntity", "",
       [](const SShaderStage& s) { EXPECT_EQ(s.m_Gens[1].m_Kind, GEN_ONE_MINUS_ENTITY); }},
      {"RedGen Identity\nRgbGen Entity",
       W("RgbGen should be specified before [Red][Green][Blue]Gen funcs (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // Because of the fixed order a late RgbGen replaces what was there: it takes slot 0, and
         // the red flag is cleared so that nobody looks for a second record. The two cases after
         // it do the same for RedGen and GreenGen.
         EXPECT_EQ(s.m_Gens[0].m_Kind, GEN_ENTITY);
         EXPECT_EQ(s.m_Flags & (STAGE_RED_GEN | STAGE_RGB_GEN), STAGE_RGB_GEN);
       }},
      {"BlueGen Identity\nRedGen Entity",
       W("RedGen should be specified before [Green][Blue]Gen funcs (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_Gens[0].m_Kind, GEN_ENTITY);
         EXPECT_EQ(s.m_Flags & (STAGE_RED_GEN | STAGE_BLUE_GEN), STAGE_RED_GEN);
       }},
      {"BlueGen Identity\nGreenGen Entity",
       W("GreenGen should be specified before BlueGen funcs (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_Flags & (STAGE_GREEN_GEN | STAGE_BLUE_GEN), STAGE_GREEN_GEN); }},
      {"RgbGen Identity\nRedGen Entity\nGreenGen Fixed 80\nBlueGen OneMinusEntity",
       W("all RgbGen func should not be specified at the same time !! (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // Four colour generators would need four slots, and slot 3 belongs to alpha. Once red,
         // green and blue are all given the general one has no channel left, so its flag is
         // dropped and the three move down: red to 0, green to 1, blue to 2.
         EXPECT_EQ(s.m_Flags & (STAGE_RGB_GEN | STAGE_RED_GEN | STAGE_GREEN_GEN | STAGE_BLUE_GEN),
                   STAGE_RED_GEN | STAGE_GREEN_GEN | STAGE_BLUE_GEN);
         EXPECT_EQ(s.m_Gens[0].m_Kind, GEN_ENTITY);
         EXPECT_EQ(s.m_Gens[1].m_Kind, GEN_FIXED);
         EXPECT_EQ(s.m_Gens[2].m_Kind, GEN_ONE_MINUS_ENTITY);
       }},
      {"RgbGen LightingSpecular\nRedGen Identity",
       W("can't use RedGen after RgbGen Lighting[Diffuse][Specular] (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // The lighting generators exclude single channel ones, so the later RedGen is the one
         // ignored and slot 0 is left alone.
         EXPECT_EQ(s.m_Gens[0].m_Kind, GEN_LIGHTING_SPECULAR);
         EXPECT_FALSE(s.m_Flags & STAGE_RED_GEN);
       }},
      {"AlphaGen Prev", W("'Prev' func can't be used with AlphaGen (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // The warning does not undo the command here: the kind is stored and the alpha flag stays
         // set. Elsewhere in this table, as with RedGen Vertex, a refused function sets no flag.
         EXPECT_EQ(s.m_Gens[3].m_Kind, GEN_PREV);
         EXPECT_TRUE(s.m_Flags & STAGE_ALPHA_GEN);
       }},
      {"RedGen Vertex", W("'Vertex' is not a recognized RedGen func (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_FALSE(s.m_Flags & STAGE_COLOUR_GEN); }},
      {"GreenGen", W("no func specified after GreenGen (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_FALSE(s.m_Flags & STAGE_COLOUR_GEN); }},
      {"RgbGen Wave Sin 0.5 0.5",
       W("not enough parameters specified for RgbGen func (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) {
         // Two of the four wave numbers are missing; the generator is kept and they count as zero.
         EXPECT_EQ(s.m_Gens[0].m_Kind, GEN_WAVE_SIN);
         EXPECT_FLOAT_EQ(s.m_Gens[0].m_Params[2], 0.0f);
       }},
      {"AlphaGen Fixed", W("not enough parameters specified for AlphaGen func (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_Gens[3].m_Colour, 0u); }},
      {"RgbGen Wave", W("no Wave func specified after 'Wave' (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_FALSE(s.m_Flags & STAGE_RGB_GEN); }},
  };
  RunStageCases(cases);
}

TEST_F(CShaderScriptTest, TooWeakCardIgnoresConstantGeneratorsSilently) {
  g_DeviceLimits = LIMIT_TOO_WEAK_CARD;
  // Each of these takes its colour or alpha from the entity or from a wave over time. On such a
  // card the commands are skipped without a warning, so a script written for better cards stays
  // quiet.
  const char* ignored[] = {"RgbGen Entity", "RgbGen OneMinusEntity", "AlphaGen Wave Sin 0 1 0 1",
                           "RedGen Wave Square 0 1 0 1"};
  for (const char* line : ignored) {
    const SShader* shader = ParseStage(line);
    EXPECT_EQ(m_Log, "") << line;
    EXPECT_FALSE(Stage(shader).m_Flags & (STAGE_COLOUR_GEN | STAGE_ALPHA_GEN)) << line;
  }
  // A fixed colour is not among the ignored generators and must still set its flag under the same
  // limit.
  EXPECT_TRUE(Stage(ParseStage("RgbGen Fixed 102030")).m_Flags & STAGE_RGB_GEN);
}

TEST_F(CShaderScriptTest, MapAndTextureNames) {
  const std::string longName(70, 'x');
  const SStageCase cases[] = {
      {"Map \"Menu/Art/Disc.tga\" NoLoad", "",
       [](const SShaderStage& s) {
         // The quotes are taken off and every forward slash becomes a backslash, so names compare
         // equal whichever way a script writes them.
         EXPECT_STREQ(s.m_TextureName, "Menu\\Art\\Disc.tga");
         EXPECT_TRUE(s.m_Flags & STAGE_NO_LOAD);
       }},
      {"Map a.tga\nmap b.tga", "Info: more than 1 Texture for Stage 1 of Shader 'S'\n",
       [](const SShaderStage& s) { EXPECT_STREQ(s.m_TextureName, "b.tga"); }},
      {"Map", W("no file entered after Map command for Stage 1 of Shader 'S'"),
       [](const SShaderStage& s) { EXPECT_STREQ(s.m_TextureName, ""); }},
      {"Map a.tga Clamp", W("unknow parameter 'Clamp' after Map command for Stage 1 of Shader 'S'"),
       [](const SShaderStage& s) { EXPECT_FALSE(s.m_Flags & STAGE_NO_LOAD); }},
      {nullptr, W(("Texture for Stage 1 of Shader 'S' has too long name (" + longName + ")").c_str()),
       [longName](const SShaderStage& s) { EXPECT_EQ(std::string(s.m_TextureName), longName.substr(0, 63)); }},
  };
  // The loop is written out here because RunStageCases cannot take the null entry, whose line is
  // put together from longName. That name has 70 characters, of which 63 are kept, leaving room
  // for the terminator.
  for (const SStageCase& c : cases) {
    const std::string lines = c.m_Lines ? c.m_Lines : "Map " + longName;
    SCOPED_TRACE(lines);
    const SShader* shader = ParseStage(lines);
    EXPECT_EQ(m_Log, c.m_Log);
    ASSERT_EQ(shader->m_NumStages, 1);
    c.m_Check(Stage(shader));
  }
}

TEST_F(CShaderScriptTest, AnimMapFramesAndRate) {
  const SShader* shader = ParseStage("AnimMap 2 f0.tga f1.tga f2.tga f3.tga");
  EXPECT_EQ(m_Log, "");
  const SShaderStage& stage = Stage(shader);
  // The frame count is stored as a float beside the rate. The number in the script is cycles per
  // second, so it is multiplied by the count: 2 * 4 frames gives 8 frames a second.
  EXPECT_FLOAT_EQ(stage.m_AnimFrames, 4.0f);
  EXPECT_FLOAT_EQ(stage.m_AnimRate, 8.0f);  // four frames, twice a second
  // The tables were just cleared, so the first frame must be record 0 of the shared pool; the
  // stage points into it and does not own its frames.
  ASSERT_EQ(stage.m_Anim, &g_AnimFrames[0]);
  EXPECT_STREQ(stage.m_Anim[3].m_Name, "f3.tga");
  EXPECT_EQ(g_NumAnimFrames, 4);

  // Both missing parts are reported, first the rate and then the textures, in that order in the
  // log.
  ParseStage("AnimMap");
  EXPECT_EQ(m_Log, W("no parameter after 'AnimMap' (in Stage 1 of Shader 'S')") +
                       W("no Texture specified after AnimMap (in Stage 1 of Shader 'S')"));
  // Exactly 64 characters, one too many: the limit in the warning includes the terminator, so 63
  // are kept.
  const std::string longName(64, 'y');
  shader = ParseStage("AnimMap 1 " + longName);
  EXPECT_EQ(m_Log, W(("Texture '" + longName + "' for AnimMap has too long name (in Stage 1 of Shader 'S') (max = 64)")
                         .c_str()));
  EXPECT_EQ(std::string(Stage(shader).m_Anim[0].m_Name), longName.substr(0, 63));
}

TEST_F(CShaderScriptTest, AnimMapPoolAtItsLimit) {
  std::string names;
  // Two names more than the pool holds. The surplus ends the command with one warning, not one for
  // each name, and the 128 frames already read are kept, f127 being the last.
  for (int i = 0; i < 130; ++i) names += " f" + std::to_string(i);
  const SShader* shader = ParseStage("AnimMap 1" + names);
  EXPECT_EQ(m_Log, W("too much Anim Maps! (from Stage 1 of Shader 'S') (Max = 128)"));
  EXPECT_FLOAT_EQ(Stage(shader).m_AnimFrames, 128.0f);
  EXPECT_EQ(g_NumAnimFrames, MAX_ANIM_FRAMES);
  EXPECT_STREQ(g_AnimFrames[127].m_Name, "f127");
  // With the pool already full the same warning comes again, and the stage ends up with zero
  // frames instead of pointing past the end.
  shader = ParseStage("AnimMap 1 g0");
  EXPECT_EQ(m_Log, W("too much Anim Maps! (from Stage 1 of Shader 'S') (Max = 128)"));
  EXPECT_FLOAT_EQ(Stage(shader).m_AnimFrames, 0.0f);
}

TEST_F(CShaderScriptTest, NormalMapsOnDevicesWithAndWithout) {
  const SStageCase cases[] = {
      {"BumpMap water.tga 0.5 0.25 Rotate", "",
       [](const SShaderStage& s) {
         // BumpMap sets several things at once: the environment bump flag, the height map flag,
         // operation 22, which is Direct3D's bump environment map, and a vertex colour generator
         // the script never asked for. Rotate is an optional word after the two scales.
         EXPECT_EQ(s.m_Flags & (STAGE_BUMP_ENV_MAP | STAGE_HEIGHT_MAP | STAGE_BUMP_ROTATE | STAGE_RGB_GEN),
                   STAGE_BUMP_ENV_MAP | STAGE_HEIGHT_MAP | STAGE_BUMP_ROTATE | STAGE_RGB_GEN);
         EXPECT_EQ(s.m_ColourOp, 22u);
         EXPECT_FLOAT_EQ(s.m_BumpScaleU, 0.5f);
         EXPECT_FLOAT_EQ(s.m_BumpScaleV, 0.25f);
         EXPECT_EQ(s.m_Gens[0].m_Kind, GEN_VERTEX);
       }},
      {"NormalMap n.tga", "",
       [](const SShaderStage& s) {
         // NormalMap and HeightMap share the dot product path and operation 24; the height map
         // flag is the only thing that tells a picture of heights from one of normals. Scales that
         // are not given are 1.
         EXPECT_EQ(s.m_Flags & (STAGE_DOT3_NORMAL_MAP | STAGE_HEIGHT_MAP), STAGE_DOT3_NORMAL_MAP);
         EXPECT_EQ(s.m_ColourOp, 24u);
         EXPECT_FLOAT_EQ(s.m_BumpScaleU, 1.0f);
         EXPECT_FLOAT_EQ(s.m_BumpScaleV, 1.0f);
       }},
      {"HeightMap h.tga 0 2", "",
       [](const SShaderStage& s) {
         EXPECT_EQ(s.m_Flags & (STAGE_DOT3_NORMAL_MAP | STAGE_HEIGHT_MAP), STAGE_DOT3_NORMAL_MAP | STAGE_HEIGHT_MAP);
         EXPECT_FLOAT_EQ(s.m_BumpScaleU, 0.0f);  // written as a zero
         EXPECT_FLOAT_EQ(s.m_BumpScaleV, 2.0f);
       }},
      {"HeightMap h.tga x", "", [](const SShaderStage& s) { EXPECT_FLOAT_EQ(s.m_BumpScaleU, 1.0f); }},
      {"HeightMap", W("no file entered after HeightMap command for Stage 1 of Shader 'S'"),
       [](const SShaderStage& s) { EXPECT_STREQ(s.m_TextureName, ""); }},
  };
  RunStageCases(cases);
  EXPECT_TRUE(ParseStage("NormalMap n.tga")->m_Flags & SHADER_PER_PIXEL_NORMAL);
  const std::string longName(64, 'n');
  ParseStage("NormalMap " + longName);
  EXPECT_EQ(m_Log, W(("NormalMap for Stage 1 of Shader 'S' has too long name (" + longName + ")").c_str()));

  // Without bump mapping or dot products.
  SetCaps(ALL_TEXTURE_OPS & ~(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_DOTPRODUCT3), ALL_ADDRESS_MODES, 4);
  SShader* shader = ParseStage("BumpMap water.tga");
  // A bump environment stage has no simpler form, so without the operation it is left out and the
  // shader keeps no stage. A normal map, in the next parse, stays as a plain stage.
  EXPECT_EQ(shader->m_NumStages, 0);  // dropped
  shader = Parse("S\n{\n{\nNormalMap n.tga\n}\n{\nMap b.tga\n}\n}\n");
  ASSERT_EQ(shader->m_NumStages, 2);
  EXPECT_FALSE(shader->m_Flags & SHADER_PER_PIXEL_NORMAL);
  // The stage falls back to modulate and loses its dot product flag. The shader flag checked above
  // must go as well, or the shader would be treated as lit for each pixel.
  EXPECT_EQ(Stage(shader, 0).m_ColourOp, 4u);
  EXPECT_EQ(Stage(shader, 0).m_Flags & (STAGE_NO_SPECULAR | STAGE_DOT3_NORMAL_MAP), STAGE_NO_SPECULAR);
  // The option NoSpecular it switched on holds for the later stage: no default specular either.
  EXPECT_EQ(Stage(shader, 1).m_Flags & (STAGE_NO_SPECULAR | STAGE_SPECULAR), STAGE_NO_SPECULAR);
}

TEST_F(CShaderScriptTest, StageFlagsAndUnknownCommands) {
  const SStageCase cases[] = {
      {"NoPicMip\nNoMipMap\nLimitedMipMap\nSpecular", "",
       [](const SShaderStage& s) {
         // The default specular would set one of these flags anyway in a shader of one stage, but
         // the other three can come only from the commands.
         const DWORD flags = STAGE_NO_PIC_MIP | STAGE_NO_MIP_MAP | STAGE_LIMITED_MIP_MAP | STAGE_SPECULAR;
         EXPECT_EQ(s.m_Flags & flags, flags);
       }},
      {"NoSpecular", "", [](const SShaderStage& s) { EXPECT_FALSE(s.m_Flags & STAGE_SPECULAR); }},
      {"// a comment\n\n   \nShine 1", W("'Shine' is not a recognized shader stage command (in Stage 1 of Shader 'S')"),
       [](const SShaderStage& s) { EXPECT_EQ(s.m_Flags, STAGE_SPECULAR); }},
  };
  RunStageCases(cases);
}

// ---- Shaders and their global commands ----

struct SShaderCase {
  // A complete script. The loop below expects the shader in it to be called S, so each case must
  // use that name.
  const char* m_Script;
  std::string m_Log;
  std::function<void(const SShader&)> m_Check;
};

TEST_F(CShaderScriptTest, GlobalCommands) {
  // Culling uses Direct3D's numbers: 1 none, 2 clockwise, which is the default, and 3
  // counter-clockwise. An unknown word such as Sideways prints nothing and leaves the last valid
  // mode, a later valid one replaces it, and the specular power is held between -128 and 128.
  const SShaderCase cases[] = {
      {"S\n{\nSpecular 0.5\n}\n", "",
       [](const SShader& s) {
         // A single number is spread over all the components. Without a number they are all zero
         // and a warning is printed.
         for (float c : s.m_Specular) EXPECT_FLOAT_EQ(c, 0.5f);
       }},
      {"S\n{\nSpecular\n}\n", W("not enough parameters specified after Specular (in Shader 'S')"),
       [](const SShader& s) {
         for (float c : s.m_Specular) EXPECT_FLOAT_EQ(c, 0.0f);
       }},
      {"S\n{\nDiffuse 1 0.5\n}\n", W("not enough parameters specified after Diffuse (in Shader 'S')"),
       [](const SShader& s) {
         // Diffuse does not spread its numbers as Specular does with one: what was found is kept,
         // and the missing component is zero.
         EXPECT_FLOAT_EQ(s.m_Diffuse[1], 0.5f);
         EXPECT_FLOAT_EQ(s.m_Diffuse[2], 0.0f);
       }},
      {"S\n{\nDiffuse 0.25 0.5 0.75\n}\n", "", [](const SShader& s) { EXPECT_FLOAT_EQ(s.m_Diffuse[2], 0.75f); }},
      {"S\n{\nPointSprite 4\n}\n", "",
       [](const SShader& s) {
         EXPECT_FLOAT_EQ(s.m_PointSpriteSize, 0.25f);
         EXPECT_TRUE(s.m_Flags & SHADER_POINT_SPRITE);
       }},
      {"S\n{\nPointSprite\n}\n", "", [](const SShader& s) { EXPECT_FLOAT_EQ(s.m_PointSpriteSize, 0.01f); }},
      {"S\n{\nLimitSize 256\n}\n", W("not enough parameters for 'LimiteSize' (in Shader 'S')"),
       [](const SShader& s) {
         // The width is kept when the height is missing. The extra limits are then -1, which sets
         // them apart from the zero of the missing height.
         EXPECT_EQ(s.m_Limits.m_Width, 256);
         EXPECT_EQ(s.m_Limits.m_Height, 0);
         EXPECT_EQ(s.m_Limits.m_Extra[0], -1);
       }},
      {"S\n{\nLimitSize 0x100 0200\n}\n", "",
       [](const SShader& s) {
         // Numbers follow the C prefixes: 0x100 is hexadecimal and gives 256, and 0200 with its
         // leading zero is octal and gives 2 * 64 = 128.
         EXPECT_EQ(s.m_Limits.m_Width, 256);
         EXPECT_EQ(s.m_Limits.m_Height, 128);
       }},
      {"S\n{\nCull None\n}\n", "", [](const SShader& s) { EXPECT_EQ(s.m_CullMode, 1u); }},
      {"S\n{\nCull disable\n}\n", "", [](const SShader& s) { EXPECT_EQ(s.m_CullMode, 1u); }},
      {"S\n{\nCull Front\n}\n", "", [](const SShader& s) { EXPECT_EQ(s.m_CullMode, 3u); }},
      {"S\n{\nCull Front\nCull Sideways\n}\n", "", [](const SShader& s) { EXPECT_EQ(s.m_CullMode, 3u); }},
      {"S\n{\nCull Front\nCull Back\n}\n", "", [](const SShader& s) { EXPECT_EQ(s.m_CullMode, 2u); }},
      {"S\n{\nSpecPower 500\n}\n", "", [](const SShader& s) { EXPECT_FLOAT_EQ(s.m_SpecularPower, 128.0f); }},
      {"S\n{\nSpecPower -200\n}\n", "", [](const SShader& s) { EXPECT_FLOAT_EQ(s.m_SpecularPower, -128.0f); }},
      {"S\n{\nSpecPower\n}\n", W("not parameter specified after SpecPower (in Shader 'S')"),
       [](const SShader& s) { EXPECT_FLOAT_EQ(s.m_SpecularPower, 16.0f); }},
      {"S\n{\nRoundSize 8\n}\n", "",
       [](const SShader& s) {
         EXPECT_FLOAT_EQ(s.m_RoundSize[0], 8.0f);
         EXPECT_FLOAT_EQ(s.m_RoundSize[1], 1.0f);
       }},
      {"S\n{\nRoundSize 8 2\n}\n", "", [](const SShader& s) { EXPECT_FLOAT_EQ(s.m_RoundSize[1], 2.0f); }},
      {"S\n{\nRoundSize\n}\n", "Warning: no value specified after 'RoundSize' in shader 'S'\n",
       [](const SShader& s) { EXPECT_FLOAT_EQ(s.m_RoundSize[0], 16.0f); }},
      {"S\n{\nAutoLighted\nNoDynamicLight\n}\n", "",
       [](const SShader& s) {
         // AutoLighted is the script's word for the SHADER_UNLIT flag.
         EXPECT_EQ(s.m_Flags & (SHADER_UNLIT | SHADER_NO_DYNAMIC_LIGHT), SHADER_UNLIT | SHADER_NO_DYNAMIC_LIGHT);
       }},
      {"S\n{\nGlow 1\n}\n", W("'Glow' is not a recognized shader global command (in Shader 'S')"),
       [](const SShader& s) { EXPECT_EQ(s.m_State, SHADER_PARSED); }},
      {"S\n{\nShader Nowhere\n}\n", W("can't find shader indirection 'Nowhere' for shader 'S'"),
       [](const SShader& s) { EXPECT_EQ(s.m_Indirection, nullptr); }},
      {"\n\n  S  \nMap ignored.tga\n\n{\n}\n", "",
       [](const SShader& s) {
         // Blank lines and the spaces around the name are dropped, and a line between the name and
         // the opening bracket is skipped without a warning. With no commands at all the cull mode
         // keeps its default.
         EXPECT_STREQ(s.m_Name, "S");
         EXPECT_EQ(s.m_NumStages, 0);
         EXPECT_EQ(s.m_CullMode, 2u);
       }},
  };
  for (const SShaderCase& c : cases) {
    SCOPED_TRACE(c.m_Script);
    // Each case calls its shader S, so the tables are cleared for each one; otherwise shaders of
    // the same name would collect and a lookup by name could find an earlier case.
    ClearShaderTables();
    const SShader* shader = Parse(c.m_Script);
    EXPECT_EQ(m_Log, c.m_Log);
    EXPECT_STREQ(shader->m_Name, "S");
    c.m_Check(*shader);
  }
}

TEST_F(CShaderScriptTest, PointSpriteOnTheVertexShaderPath) {
  g_EngineFlags |= ENGINE_HW_VERTEX_SHADERS;
  // The same 4 is stored unchanged on this path but as 0.25 on the other, and the default is 20
  // instead of 0.01. The engine flag must therefore be set before the script is parsed.
  EXPECT_FLOAT_EQ(Parse("S\n{\nPointSprite 4\n}\n")->m_PointSpriteSize, 4.0f);
  EXPECT_FLOAT_EQ(Parse("S\n{\nPointSprite\n}\n")->m_PointSpriteSize, 20.0f);
}

TEST_F(CShaderScriptTest, ShaderIndirectionToAnEarlierShader) {
  SShader* first = Parse("Base\n{\n{\nMap a.tga\n}\n}\n");
  SShader* second = Parse("Alias\n{\nShader base\n}\n");
  EXPECT_EQ(m_Log, "");
  // The lookup ignores case: base finds Base. The pointer leads to the record in g_Shaders itself,
  // so it holds only until the tables are cleared, and the target has to be parsed before the
  // shader that names it.
  EXPECT_EQ(second->m_Indirection, first);
  EXPECT_TRUE(second->m_Flags & SHADER_INDIRECTION);
}

TEST_F(CShaderScriptTest, ScriptShapesAndTheirEnds) {
  // Two shaders in one text: the position returned is the second's start.
  const std::string text = "A\n{\n{\nMap a.tga\n}\n}\nB\n{\n}\n";
  SShader* a = Parse(text);
  EXPECT_STREQ(a->m_Name, "A");
  ASSERT_NE(m_End, nullptr);
  EXPECT_EQ(std::string(m_End), "B\n{\n}\n");
  // m_End points into m_Text, which this call overwrites. It works because the argument becomes a
  // std::string of its own before Parse assigns m_Text.
  SShader* b = Parse(m_End);
  EXPECT_STREQ(b->m_Name, "B");
  EXPECT_EQ(*m_End, '\0');

  // No name at all: the slot keeps an empty name and the text is used up.
  SShader* none = &g_Shaders[g_NumShaders];
  CaptureStdout();
  // Called directly, not through Parse, so that the slot can be examined without being counted.
  // The state stays SHADER_EMPTY, which together with the empty name tells a caller to stop
  // reading.
  const char* end = ParseShader(none, "\n  \n// only a comment\n");
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_STREQ(none->m_Name, "");
  EXPECT_EQ(none->m_State, SHADER_EMPTY);
  EXPECT_EQ(*end, '\0');

  // The Map line is passed over in the search for a bracket, as in the ignored line case, and the
  // text runs out. The shader still counts as parsed, so its name is known although it has no
  // stages.
  SShader* open = Parse("Lost\nMap a.tga\n");
  EXPECT_EQ(m_Log, W("error in Shader 'Lost' => no opening bracket"));
  EXPECT_EQ(open->m_State, SHADER_PARSED);
  EXPECT_EQ(*m_End, '\0');

  // The stage is closed properly, and only the shader's own bracket is missing. What was read up
  // to there is kept: the stage and the cull mode after it.
  SShader* cut = Parse("Cut\n{\n{\nMap a.tga\n}\nCull None\n");
  EXPECT_EQ(m_Log, W("End of file before end of shader 'Cut' !"));
  EXPECT_EQ(cut->m_NumStages, 1);
  EXPECT_EQ(cut->m_CullMode, 1u);

  // Lines ended the other ways read the same.
  SShader* crlf = Parse("Crlf\r\n{\r\n\t{\r\n\t\tMap a.tga\r\n\t\tblendFunc add\r\n\t}\r\n}\r\nNext\n");
  EXPECT_EQ(m_Log, "");
  ASSERT_EQ(crlf->m_NumStages, 1);
  EXPECT_STREQ(Stage(crlf).m_TextureName, "a.tga");
  EXPECT_EQ(Stage(crlf).m_SrcBlend, 2u);
  EXPECT_EQ(std::string(m_End), "Next\n");
  // A lone carriage return ends a line as well. If it did not, the whole script would be a single
  // line and no bracket would be found.
  SShader* cr = Parse("Cr\r{\r{\rMap b.tga\r}\r}\r");
  EXPECT_EQ(m_Log, "");
  ASSERT_EQ(cr->m_NumStages, 1);
  EXPECT_STREQ(Stage(cr).m_TextureName, "b.tga");

  SShader* cutStage = Parse("CutStage\n{\n{\nMap a.tga\n{\n");
  EXPECT_EQ(m_Log, W("'{' is not a recognized shader stage command (in Stage 1 of Shader 'CutStage')") +
                       W("End of file before end of stage 1 of shader 'CutStage' !"));
  // Unlike the cut shader above, this one ends inside a stage. The unfinished stage is not
  // counted, even though its Map line had been read.
  EXPECT_EQ(cutStage->m_NumStages, 0);
  EXPECT_EQ(cutStage->m_State, SHADER_PARSED);
}

TEST_F(CShaderScriptTest, DefaultSpecularMarksTheLastGroup) {
  const SShader* shader =
      Parse("S\n{\n{\nMap a.tga\n}\n{\nMap b.tga\nblendFunc filter\n}\n{\nMap c.tga\nblendFunc add\n}\n}\n");
  ASSERT_EQ(shader->m_NumStages, 3);
  // Nothing in the script asks for specular. It goes to the last stage of those sharing their
  // geometry, and the ones before it get the group flag, so the highlight is added once, on top of
  // the finished surface.
  EXPECT_TRUE(Stage(shader, 2).m_Flags & STAGE_SPECULAR);
  EXPECT_FALSE(Stage(shader, 1).m_Flags & STAGE_SPECULAR);
  EXPECT_TRUE(Stage(shader, 1).m_Flags & STAGE_SPECULAR_GROUP);
  EXPECT_TRUE(Stage(shader, 0).m_Flags & STAGE_SPECULAR_GROUP);

  // NoSpecular as a global command: no stage gets Specular and every one NoSpecular.
  shader = Parse("S\n{\nNoSpecular\n{\nMap a.tga\n}\n{\nMap b.tga\n}\n}\n");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Stage(shader, i).m_Flags & (STAGE_SPECULAR | STAGE_NO_SPECULAR), STAGE_NO_SPECULAR) << i;
}

TEST_F(CShaderScriptTest, GlobalOptionsReachEveryStage) {
  const SShader* shader = Parse(
      "S\n{\nNoMipMap\ntcMod Scroll 1 0\nDeformVertexes Wave Sin 0 1 0 1\n{\nMap a.tga\n}\n{\nMap b.tga\nblendFunc "
      "add\n}\n}\n");
  EXPECT_EQ(m_Log, "");
  ASSERT_EQ(shader->m_NumStages, 2);
  for (int i = 0; i < 2; ++i) {
    const SShaderStage& stage = Stage(shader, i);
    EXPECT_TRUE(stage.m_Flags & STAGE_NO_MIP_MAP) << i;
    // The global function is copied into every stage with a record of its own, so one line in the
    // script uses two records of the pool here.
    ASSERT_EQ(stage.m_NumTcMods, 1) << i;
    EXPECT_EQ(stage.m_TcMods[0].m_Kind, TCMOD_SCROLL) << i;
    EXPECT_FLOAT_EQ(stage.m_TcMods[0].m_Values[0], 1.0f) << i;
    ASSERT_EQ(stage.m_NumDeforms, 1) << i;
  }
  EXPECT_EQ(Stage(shader, 0).m_Deforms[0].m_Kind, DEFORM_WAVE);
  // A global deformation is not repeated: the first stage gets the wave, and the later one gets a
  // Prev record that stands for the same geometry. Without it the second stage would count as
  // undeformed and could not join the first one's pass.
  EXPECT_EQ(Stage(shader, 1).m_Deforms[0].m_Kind, DEFORM_PREV);
  EXPECT_NE(Stage(shader, 1).m_TcMods, Stage(shader, 0).m_TcMods);  // a copy of its own
  EXPECT_EQ(g_NumTcMods, 2);
  EXPECT_EQ(g_NumDeforms, 2);
  // The second stage shares the first one's geometry, so its add merges into the pass.
  EXPECT_EQ(Stage(shader, 1).m_ColourOp, 7u);
  EXPECT_FALSE(Stage(shader, 1).m_Flags & STAGE_BLEND_FUNC);
}

// Writes a shader S with the same stage body repeated. The body must be whole lines without a
// final newline, which is added here together with the brackets.
std::string Stages(int count, const char* perStage = "Map t.tga\nblendFunc filter") {
  std::string text = "S\n{\n";
  for (int i = 0; i < count; ++i) text += std::string("{\n") + perStage + "\n}\n";
  return text + "}\n";
}

TEST_F(CShaderScriptTest, GeometryGroupsHoldFourStages) {
  // One stage too many for a single group. The first four are kept, and the fifth is left out with
  // a warning that does not spoil the shader.
  SShader* shader = Parse(Stages(5));
  EXPECT_EQ(m_Log, W("Too much stages in shader 'S' ! (Max = 4)"));
  EXPECT_EQ(shader->m_NumStages, 4);
  EXPECT_EQ(g_NumShaderStages, 4);

  // Six stages: the fourth deforms and starts its own group, so all are kept.
  ClearShaderTables();
  std::string text = "S\n{\n";
  // The stage at index 3 deforms, so the stages divide into groups of three and three. Neither
  // reaches the limit of four, which shows that the limit holds for a group and not for the
  // shader.
  for (int i = 0; i < 6; ++i)
    text += i == 3 ? "{\nMap d.tga\nDeformVertexes Wave Sin 0 1 0 1\nblendFunc add\n}\n"
                   : "{\nMap t.tga\nblendFunc filter\n}\n";
  shader = Parse(text + "}\n");
  EXPECT_EQ(m_Log, "");
  EXPECT_EQ(shader->m_NumStages, 6);
  // The group before the deformed stage ends with a specular stage.
  EXPECT_TRUE(Stage(shader, 2).m_Flags & STAGE_SPECULAR);
  EXPECT_TRUE(Stage(shader, 1).m_Flags & STAGE_SPECULAR_GROUP);
  // A blending stage starting its own geometry blends with the scene; it is not merged.
  EXPECT_TRUE(shader->m_Flags & SHADER_BLENDS_WITH_SCENE);
  EXPECT_TRUE(Stage(shader, 3).m_Flags & STAGE_BLEND_FUNC);
  // The filter of stage 1 was turned into a texture operation inside the first pass, so its blend
  // flag is gone, while the blend of stage 3 has to stay because that stage begins new geometry.
  EXPECT_FALSE(Stage(shader, 1).m_Flags & STAGE_BLEND_FUNC);
}

TEST_F(CShaderScriptTest, TheRecordAfterTheLastStageStaysFresh) {
  // A dropped fifth stage leaves nothing of itself in the next free record.
  Parse(Stages(5, "Map t.tga\nblendFunc filter\ntcMod Scroll 1 1"));
  EXPECT_EQ(g_NumShaderStages, 4);
  // The record the next shader will start with. Its fresh values are not all zero, as the state
  // block and the generator kinds below show, so leaving out a stage means setting the record up
  // again and not just lowering the count.
  const SShaderStage& next = g_ShaderStages[g_NumShaderStages];
  EXPECT_STREQ(next.m_TextureName, "");
  EXPECT_EQ(next.m_NumTcMods, 0);
  EXPECT_EQ(next.m_Flags, 0u);
  EXPECT_EQ(next.m_StateBlock, NO_STATE_BLOCK);
  EXPECT_EQ(next.m_Gens[0].m_Kind, GEN_PREV);
  EXPECT_EQ(g_NumTcMods, 5);  // its tcMod stays used
}

TEST_F(CShaderScriptTest, BlendingWithTheScene) {
  // True when a blending stage starts geometry of its own, the first stage included. In the fourth
  // script only the first stage deforms, so the second is separate and blends with the scene; in
  // the last one Prev makes them share, and the result is false.
  const struct {
    const char* m_Script;
    bool m_WithScene;
  } cases[] = {
      {"S\n{\n{\nMap a.tga\nblendFunc add\n}\n}\n", true},
      {"S\n{\n{\nMap a.tga\n}\n{\nMap b.tga\nblendFunc add\n}\n}\n", false},
      // A blending stage with geometry of its own blends with what was drawn before the object.
      {"S\n{\n{\nMap a.tga\n}\n{\nMap b.tga\nDeformVertexes AutoSprite\nblendFunc add\n}\n}\n", true},
      {"S\n{\n{\nMap a.tga\nDeformVertexes AutoSprite\n}\n{\nMap b.tga\nblendFunc add\n}\n}\n", true},
      {"S\n{\n{\nMap a.tga\nDeformVertexes AutoSprite\n}\n{\nMap b.tga\nDeformVertexes Prev\nblendFunc "
       "add\n}\n}\n",
       false},
  };
  for (const auto& c : cases) {
    ClearShaderTables();
    EXPECT_EQ((Parse(c.m_Script)->m_Flags & SHADER_BLENDS_WITH_SCENE) != 0, c.m_WithScene) << c.m_Script;
    EXPECT_EQ(m_Log, "");
  }
}

TEST_F(CShaderScriptTest, StageTableAtItsLimit) {
  // Moving the counter leaves exactly one free record without having to parse a thousand stages.
  // The pool tests below prepare their limits the same way.
  g_NumShaderStages = MAX_SHADER_STAGES - 1;
  SShader* shader = Parse(Stages(2, "Map t.tga\ntcMod Scroll 1 1"));
  EXPECT_EQ(m_Log, W("too much Stages for all shaders !!! (Max = 1024)"));
  EXPECT_EQ(shader->m_NumStages, 1);
  EXPECT_EQ(shader->m_Stages, &g_ShaderStages[MAX_SHADER_STAGES - 1]);
  EXPECT_EQ(g_NumShaderStages, MAX_SHADER_STAGES);
  EXPECT_EQ(g_NumTcMods, 2);  // the dropped stage's record stays used
  shader = Parse(Stages(1));
  EXPECT_EQ(m_Log, W("too much Stages for all shaders !!! (Max = 1024)"));
  EXPECT_EQ(shader->m_NumStages, 0);
  // A shader without any stage has a null pointer, not one to the end of the table. Code must look
  // at the count before it reads m_Stages.
  EXPECT_EQ(shader->m_Stages, nullptr);
}

TEST_F(CShaderScriptTest, TcModAndDeformPoolsAtTheirLimits) {
  g_NumTcMods = MAX_TCMODS - 1;
  SShader* shader = ParseStage("tcMod Scroll 1 1\ntcMod Scale 2 2");
  EXPECT_EQ(m_Log, W("too much TcMod for all shaders !!! (Max = 1024)"));
  EXPECT_EQ(Stage(shader).m_NumTcMods, 1);
  // The first function took the last free record, and the second was refused without disturbing
  // it; the counter stops exactly at the maximum.
  EXPECT_EQ(Stage(shader).m_TcMods, &g_TcMods[MAX_TCMODS - 1]);
  EXPECT_EQ(g_NumTcMods, MAX_TCMODS);

  g_NumDeforms = MAX_DEFORMS - 1;
  shader = ParseStage("DeformVertexes AutoSprite\nDeformVertexes Move Sin 0 1 0 1 0 1 0");
  EXPECT_EQ(m_Log, W("too much DeformVertex for all shaders !!! (Max = 256)"));
  EXPECT_EQ(Stage(shader).m_NumDeforms, 1);
  EXPECT_EQ(g_NumDeforms, MAX_DEFORMS);

  // A full deformation pool gives the later stages of a global deformation nothing.
  g_NumDeforms = MAX_DEFORMS - 1;
  shader = Parse("S\n{\nDeformVertexes Wave Sin 0 1 0 1\n{\nMap a.tga\n}\n{\nMap b.tga\n}\n}\n");
  EXPECT_EQ(m_Log, "");
  EXPECT_EQ(Stage(shader, 0).m_NumDeforms, 1);
  // The Prev record that this stage would have got needs a record too, and there is none. Unlike a
  // deformation written in a stage, this one is left out without a warning.
  EXPECT_EQ(Stage(shader, 1).m_NumDeforms, 0);
}

// ---- The blend merge ----

struct SMergeCase {
  const char* m_Second;  // the second stage's lines, after a plain first stage
  // The Direct3D texture operation expected after the merge. It stays 4, modulate, both when the
  // blend could not be merged and when it was a filter, so m_StillBlends is needed to tell the two
  // apart.
  DWORD m_ColourOp;
  bool m_StillBlends;
  DWORD m_Flags;  // of STAGE_INV_ARG | STAGE_THIRD_ARG
  // D3DTA_CURRENT is the untouched default. It is also right for a merged add with a colour, so
  // only the flag tells whether the third argument is in use.
  DWORD m_ThirdArg;
};

TEST_F(CShaderScriptTest, BlendsMergeIntoThePass) {
  // A merge does the frame buffer's arithmetic in the texture units. Filter is current * texture,
  // so modulate (4); add is current + texture (7). Add with a colour is current + texture *
  // colour, which needs multiply-add (25). Blend mixes by an alpha, and the operation depends on
  // its source: 13 the texture's, 12 the vertex's, 14 the constant's, 16 the current one. What
  // fits no operation keeps its blend.
  const SMergeCase cases[] = {
      {"blendFunc filter", 4, false, 0, D3DTA_CURRENT},
      {"blendFunc DestColor Zero", 4, false, 0, D3DTA_CURRENT},
      {"blendFunc filter\nRgbGen Vertex", 4, true, 0, D3DTA_CURRENT},
      {"blendFunc add", 7, false, 0, D3DTA_CURRENT},
      {"blendFunc add\nRgbGen Fixed 808080", 25, false, STAGE_THIRD_ARG, D3DTA_CURRENT},
      {"blendFunc blend", 13, false, 0, D3DTA_CURRENT},
      {"blendFunc InvSrcAlpha SrcAlpha", 13, false, STAGE_INV_ARG, D3DTA_CURRENT},
      {"blendFunc blend\nAlphaGen Vertex", 12, false, 0, D3DTA_CURRENT},
      {"blendFunc blend\nAlphaGen Fixed 80", 14, false, 0, D3DTA_CURRENT},
      {"blendFunc blend\nRgbGen Entity", 4, true, 0, D3DTA_CURRENT},
      {"blendFunc DestAlpha InvDestAlpha", 16, false, 0, D3DTA_CURRENT},
      {"blendFunc InvDestAlpha DestAlpha\nAlphaGen Vertex", 12, false, STAGE_INV_ARG, D3DTA_CURRENT},
      {"blendFunc One SrcColor", 25, false, STAGE_INV_ARG | STAGE_THIRD_ARG, D3DTA_TEXTURE},
      {"blendFunc One InvSrcColor", 25, false, STAGE_INV_ARG | STAGE_THIRD_ARG, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
      {"blendFunc SrcColor One", 25, false, STAGE_THIRD_ARG, D3DTA_TEXTURE},
      {"blendFunc DestColor One", 25, false, STAGE_INV_ARG | STAGE_THIRD_ARG, D3DTA_TEXTURE},
      {"blendFunc InvDestColor One", 25, false, STAGE_INV_ARG | STAGE_THIRD_ARG, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
      {"blendFunc One InvDestColor", 25, false, STAGE_THIRD_ARG, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
      {"blendFunc One SrcColor\nRgbGen Vertex", 4, true, 0, D3DTA_CURRENT},
      {"blendFunc SrcAlphaSat One", 4, true, 0, D3DTA_CURRENT},
      {"ColorOp Add", 7, false, 0, D3DTA_CURRENT},  // no blend: nothing to merge
  };
  for (const SMergeCase& c : cases) {
    SCOPED_TRACE(c.m_Second);
    ClearShaderTables();
    const SShader* shader = Parse(std::string("S\n{\n{\nMap a.tga\n}\n{\nMap b.tga\n") + c.m_Second + "\n}\n}\n");
    // The merge is examined on the second stage, so both stages must have been kept before that
    // one is read.
    ASSERT_EQ(shader->m_NumStages, 2);
    const SShaderStage& stage = Stage(shader, 1);
    EXPECT_EQ(stage.m_ColourOp, c.m_ColourOp);
    EXPECT_EQ((stage.m_Flags & STAGE_BLEND_FUNC) != 0, c.m_StillBlends);
    EXPECT_EQ(stage.m_Flags & (STAGE_INV_ARG | STAGE_THIRD_ARG), c.m_Flags);
    EXPECT_EQ(stage.m_ThirdArg, c.m_ThirdArg);
  }
}

TEST_F(CShaderScriptTest, BlendMergeOnCapsVariants) {
  // One, SrcColor is texture + current * texture, which only multiply-add can do in one step.
  const std::string twoStages = "S\n{\n{\nMap a.tga\n}\n{\nMap b.tga\nblendFunc One SrcColor\n}\n}\n";
  // Without multiply-add the colour blends stay blends; add still merges.
  SetCaps(ALL_TEXTURE_OPS & ~D3DTEXOPCAPS_MULTIPLYADD, ALL_ADDRESS_MODES, 4);
  EXPECT_TRUE(Stage(Parse(twoStages), 1).m_Flags & STAGE_BLEND_FUNC);
  SShader* shader = Parse("S\n{\n{\nMap a.tga\n}\n{\nMap b.tga\nblendFunc add\nRgbGen Fixed 808080\n}\n}\n");
  // An add with a colour of its own also needs multiply-add. Without it the stage must go on
  // blending, since a plain add would lose the colour.
  EXPECT_TRUE(Stage(shader, 1).m_Flags & STAGE_BLEND_FUNC);

  // One texture unit: the second stage starts the next pass and keeps its blend.
  SetCaps(ALL_TEXTURE_OPS, ALL_ADDRESS_MODES, 1);
  shader = Parse("S\n{\n{\nMap a.tga\n}\n{\nMap b.tga\nblendFunc add\n}\n}\n");
  EXPECT_TRUE(Stage(shader, 1).m_Flags & STAGE_BLEND_FUNC);
  // Two units: the third stage is at a multiple and keeps it, the second merges.
  SetCaps(ALL_TEXTURE_OPS, ALL_ADDRESS_MODES, 2);
  shader = Parse(Stages(3, "Map t.tga\nblendFunc add"));
  // With two units the passes are stages 0 and 1, then stage 2. A stage that opens a pass has
  // nothing in that pass to merge with, so 0 and 2 keep their blends and only 1 gives its up.
  EXPECT_TRUE(Stage(shader, 0).m_Flags & STAGE_BLEND_FUNC);
  EXPECT_FALSE(Stage(shader, 1).m_Flags & STAGE_BLEND_FUNC);
  EXPECT_TRUE(Stage(shader, 2).m_Flags & STAGE_BLEND_FUNC);

  // The add after a constant colour keeps its blend (one constant a pass).
  SetCaps(ALL_TEXTURE_OPS, ALL_ADDRESS_MODES, 4);
  shader = Parse("S\n{\n{\nMap a.tga\nRgbGen Fixed 102030\n}\n{\nMap b.tga\nblendFunc add\nRgbGen Entity\n}\n}\n");
  EXPECT_TRUE(Stage(shader, 1).m_Flags & STAGE_BLEND_FUNC);
  // ... unless it takes the previous colour.
  shader = Parse("S\n{\n{\nMap a.tga\nRgbGen Fixed 102030\n}\n{\nMap b.tga\nblendFunc add\nRgbGen Prev\n}\n}\n");
  // Taking the previous colour needs no second constant, so this add can merge, as a multiply-add
  // with the colour already in use.
  EXPECT_EQ(Stage(shader, 1).m_ColourOp, 25u);

  // A shader that blends with the scene keeps an alpha-sourced blend.
  shader = Parse("S\n{\n{\nMap a.tga\nblendFunc blend\n}\n{\nMap b.tga\nblendFunc blend\nAlphaGen Vertex\n}\n}\n");
  EXPECT_TRUE(shader->m_Flags & SHADER_BLENDS_WITH_SCENE);
  // The first stage blends with the scene, so the pass still needs an alpha of its own for that.
  // Merging the second stage by vertex alpha is held back here, and the AlphaAdd option in the
  // next script lets it through as operation 12.
  EXPECT_TRUE(Stage(shader, 1).m_Flags & STAGE_BLEND_FUNC);
  shader = Parse(
      "S\n{\n{\nMap a.tga\nblendFunc blend\n}\n{\nMap b.tga\nblendFunc blend AlphaAdd\nAlphaGen Vertex\n}\n}\n");
  EXPECT_EQ(Stage(shader, 1).m_ColourOp, 12u);
}

// ---- Mirror and Water ----

TEST_F(CShaderScriptTest, MirrorShaderKeepsItsParseBesideTheBuiltOne) {
  // Only the counters are moved; slot 0 and stage 0 are not filled. It puts the shader at slot 1,
  // where a first script shader stands in the real library.
  g_NumShaders = 1;  // slot 0 as the library keeps "Default"
  g_NumShaderStages = 1;
  SShader* parse = Parse("Glass\n{\nMirror DestColor Zero\n{\nMap glass.tga\n}\n}\n");
  EXPECT_EQ(m_Log, "");
  EXPECT_EQ(parse, &g_Shaders[1]);
  // The slot handed to ParseShader keeps the parse under the prefixed name, and the shader built
  // from it takes the next slot under the plain name. A lookup of Glass therefore finds the built
  // one.
  EXPECT_STREQ(parse->m_Name, "#Bak.Glass");
  EXPECT_STREQ(g_Shaders[2].m_Name, "Glass");
  EXPECT_EQ(g_NumShaders, 3);
  // Its stage, the mirror blend record, the copy's stage and one more.
  EXPECT_EQ(g_NumShaderStages, 1 + 1 + 1 + 2);
  // Stage 0 is reserved, 1 is the parsed stage, 2 holds the mirror's blend factors, and the built
  // shader's stages start at 3. The blend record is used only for its two factors here: DestColor,
  // 9, and Zero, 1.
  const SShaderStage& blend = g_ShaderStages[2];
  EXPECT_EQ(blend.m_SrcBlend, 9u);
  EXPECT_EQ(blend.m_DestBlend, 1u);
  EXPECT_EQ(g_Shaders[2].m_Stages, &g_ShaderStages[3]);
  EXPECT_STREQ(g_Shaders[2].m_Stages[0].m_TextureName, "glass.tga");

  // The mirror blend defaults to One, InvSrcColor; Water needs one record more.
  SShader* water = Parse("Lake\n{\nWater 2\nMirror\n{\nMap lake.tga\n}\n}\n");
  EXPECT_STREQ(water->m_Name, "#Bak.Lake");
  EXPECT_EQ(water->m_Water, 2);
  // Five records were in use, so the parsed stage is number 5 and the blend record number 6.
  // Without parameters it holds one, 2, and inverse source colour, 4.
  EXPECT_EQ(g_ShaderStages[6].m_SrcBlend, 2u);
  EXPECT_EQ(g_ShaderStages[6].m_DestBlend, 4u);
  EXPECT_EQ(g_NumShaderStages, 5 + 1 + 1 + 3);
}

TEST_F(CShaderScriptTest, MirrorNamesAreCutToFitThePrefix) {
  const std::string name(63, 'm');
  SShader* parse = Parse(name + "\n{\nMirror\n}\n");
  // The prefix takes five of the 63 characters a name can hold, so 58 of the original are left.
  // The built shader keeps the full name; looking up a parse by its prefixed name has to allow for
  // the cut.
  EXPECT_EQ(std::string(parse->m_Name), "#Bak." + name.substr(0, 58));
  EXPECT_EQ(std::string(g_Shaders[1].m_Name), name);
}

TEST_F(CShaderScriptTest, MirrorInTheLastSlotOrWithoutStagesDropsItsFlags) {
  // One slot is free, enough for the parse but not for the built shader next to it. The shader
  // must then stay a plain one under its own name, without the prefix.
  g_NumShaders = MAX_SHADERS - 1;
  SShader* shader = Parse("Glass\n{\nMirror\nWater\n{\nMap glass.tga\n}\n}\n");
  EXPECT_EQ(m_Log, W("too much shaders for the Mirror or Water shader 'Glass' (Max = 512)"));
  EXPECT_EQ(shader, &g_Shaders[MAX_SHADERS - 1]);
  EXPECT_STREQ(shader->m_Name, "Glass");
  EXPECT_FALSE(shader->m_Flags & (SHADER_MIRROR | SHADER_WATER));
  // The name has no prefix, so Parse counted one slot and the counter stops exactly at the limit.
  EXPECT_EQ(g_NumShaders, MAX_SHADERS);
  EXPECT_EQ(g_NumShaderStages, 1);

  // Room for its own stage but not for the two more a mirror needs.
  ClearShaderTables();
  // Two records are free: the shader's own stage takes one, and the last is too few for the
  // mirror. The flag is dropped as before, but no warning is printed this time.
  g_NumShaderStages = MAX_SHADER_STAGES - 2;
  shader = Parse("Glass\n{\nMirror\n{\nMap glass.tga\n}\n}\n");
  EXPECT_EQ(m_Log, "");
  EXPECT_STREQ(shader->m_Name, "Glass");
  EXPECT_FALSE(shader->m_Flags & SHADER_MIRROR);
  // The last record was not touched: the room is checked before any of the mirror's records is
  // taken.
  EXPECT_EQ(g_NumShaderStages, MAX_SHADER_STAGES - 1);
  EXPECT_EQ(g_NumShaders, 1);
}

// ---- The bundled scripts ----

TEST_F(CShaderScriptTest, BundledScriptsParseWithoutAWarning) {
  const struct {
    const char* m_File;
    // Names in the order they stand in the file; m_Stages runs parallel to it, with the stage
    // count of the shader at the same index.
    std::vector<std::string> m_Names;
    std::vector<int> m_Stages;
    bool m_2D;
  } scripts[] = {
      {"data/Scripts/Engine.Shader",
       {"Rectangle", "RectangleBlend", "Circle", "HugeChars", "Menu"},
       {1, 1, 1, 1, 1},
       true},
      {"data/SpecialFx/WaterMirror.Shader", {"#WaterMirror", "#WaterBumpMirror"}, {2, 2}, false},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.m_File);
    ClearShaderTables();
    // Read in binary so that the parser sees the line endings exactly as they are in the file.
    std::ifstream file(std::string(ORVALE_SOURCE_DIR) + "/" + script.m_File, std::ios::binary);
    ASSERT_TRUE(file.good());
    std::stringstream contents;
    contents << file.rdbuf();
    std::string text = contents.str();
    // Works on the buffer in place, and the size given includes the terminator. The text may be
    // shorter afterwards, so the string is cut to its new length on the next line; otherwise the
    // loop would go on into what is left behind the end.
    StripBlockComments(&text[0], static_cast<int>(text.size()) + 1);
    text.resize(std::strlen(text.c_str()));
    std::string log;
    std::vector<std::string> names;
    const char* end = nullptr;
    for (std::string rest = text; !rest.empty(); rest = end) {
      SShader* shader = Parse(rest);
      // Parse replaces m_Log each time, so the logs are collected to be checked once for the whole
      // file.
      log += m_Log;
      end = m_End;
      // Blank lines or comments after the last shader give a parse without a name. That is the
      // normal end of a file, not a failure.
      if (!shader->m_Name[0]) break;
      names.push_back(shader->m_Name);
      EXPECT_EQ(shader->m_NumStages, script.m_Stages[names.size() - 1]) << shader->m_Name;
      // Drawn in 2D, where the paths' vertex colours differ: no stage takes its colour from them.
      for (int i = 0; script.m_2D && i < shader->m_NumStages; ++i) {
        const SShaderStage& stage = shader->m_Stages[i];
        const int kind = stage.m_Gens[0].m_Kind;
        // Slot 0 holds the RgbGen whenever its flag is set, so this one slot is enough to tell
        // where the colour comes from.
        EXPECT_FALSE((stage.m_Flags & STAGE_RGB_GEN) && (kind == GEN_VERTEX || kind == GEN_LIGHTING_SPECULAR))
            << shader->m_Name;
      }
    }
    EXPECT_EQ(log, "");
    EXPECT_EQ(names, script.m_Names);
  }
}

}  // namespace
