// The shader library on a started engine: the start-up's log and counts, the
// scripts of the main ini, lookups by name and by folder template, what
// GetShader makes of usages and of names no script defines, the "_low"
// variants, full tables, and the drawable Mirror and Water shaders built from
// their parse.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "Dispx8.h"
#include "EngineWindowTest.h"
#include "ImageFiles.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelString.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "ShaderValidation.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// What the stage validation logs first on the software device: one pass each.
#define VALIDATION_LINES \
  "\tValidate 0: 1\n\tValidate 1: 1\n\tValidate 2: 1\n\tValidate 3: 1\n\tValidate 4: 1\n\tValidate 6: 1\n"

// An image of one colour with a full alpha byte for every pixel. Tests choose different sizes to
// tell which file a page came from.
std::string Tga32(int width, int height, std::uint32_t argb) {
  ImageFiles::STgaSpec layout;
  layout.m_Width = width;
  layout.m_Height = height;
  layout.m_Bits = 32;
  layout.m_AlphaBits = 8;
  layout.m_Argb.assign(static_cast<size_t>(width * height), argb);
  return ImageFiles::MakeTga(layout);
}

// n shaders "Name0" ... of one stage each, every one on the texture "Art\Wall".
std::string ManyShaders(const char* name, int n) {
  // Every shader costs one table slot and one stage, so n alone decides which table fills up.
  std::string text;
  for (int i = 0; i < n; ++i) text += std::string(name) + std::to_string(i) + "\n{\n\t{\n\t\tMap Art\\Wall\n\t}\n}\n";
  return text;
}

// A test writes its scripts and textures first and then calls Start, because the start-up reads
// the scripts. After that, Get asks for shaders and hands back what was logged on the way. Tables
// and settings are globals, so tests compare slots, reference counts and pointers directly.
class CShaderLibraryTest : public CEngineWindowTest {
 protected:
  void SetUp() override {
    CEngineWindowTest::SetUp();
    WriteFile("Scripts/White.Tga", Tga32(8, 8, 0xFFFFFFFFu));
    // Many of the scripts below name this texture; with the file in place their requests log no
    // warning about it.
    WriteFile("Art/Wall.Tga", Tga32(4, 4, 0xFF806040u));
    // Kept for TearDown, since the mirror and water tests overwrite the flags with every build.
    m_FxFlags = g_SpecialFxFlags;
  }
  // This runs after a failed ASSERT as well, so the flags and limits a test set do not reach the
  // next test. Both go back before the base class shuts down.
  void TearDown() override {
    g_SpecialFxFlags = m_FxFlags;
    g_DeviceLimits = 0;
    CEngineWindowTest::TearDown();
  }

  // The engine started on a main ini whose [Path] holds these lines (texture
  // names are paths from the working folder); the start-up's log in m_Log.
  bool Start(const std::string& pathLines) {
    // [Path] comes last in the text, so the caller's ShaderNN lines, appended at the end, fall
    // into that section.
    WriteFile(
        "Orvale.Ini",
        "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\n[3dEngine]\n1stTime = 0\n[Path]\nTextures =\n" + pathLines);
    // The global must be set before EngineInit, which gets no ini as an argument.
    g_MainIni = new CKelIni("Orvale.Ini");
    CaptureStdout();
    const bool started = EngineInit(nullptr, nullptr);
    // Fetching the text also ends the capture, so it happens before the result is returned, even
    // when the start failed.
    m_Log = GetCapturedStdout();
    return started;
  }

  // Captures just the output of this one request. The log is replaced by each call, so a test
  // checks it before asking again.
  SShader* Get(const char* name, DWORD usage, int withTexture, std::string* log) {
    CaptureStdout();
    SShader* shader = GetShader(name, usage, withTexture);
    *log = GetCapturedStdout();
    return shader;
  }

  // Valid only for a pointer into g_Shaders, as the difference is counted in elements of that
  // array.
  static int SlotOf(const SShader* shader) { return static_cast<int>(shader - g_Shaders); }

  std::string m_Log;
  DWORD m_FxFlags = 0;
};

// The count leaves out "Default": three water-mirror shaders, Wall and Floor twice make 6, with 1
// + 1 + 2 + 2 + 1 + 1 = 8 stages. A missing script costs a warning, an empty entry nothing, and a
// script listed twice is loaded twice.
TEST_F(CShaderLibraryTest, TheStartUpLoadsTheScriptsOfTheMainIniAndCountsThem) {
  // The start-up loads this file by itself and ahead of the numbered scripts, so its shaders take
  // slots 1 to 3.
  WriteFile("SpecialFx/WaterMirror.Shader",
            "#WaterMirror\n{\n\t{\n\t\tMap #Mirror\n\t}\n}\n"
            "#WaterMirror3\n{\n\t{\n\t\tMap #Mirror\n\t}\n}\n"
            "#WaterBumpMirror\n{\n\t{\n\t\tMap #Mirror\n\t}\n\t{\n\t\tMap #Mirror\n\t}\n}\n");
  WriteFile("Scripts/First.Shader", "Wall\n{\n\t{\n\t\tMap Art\\Wall\n\t}\n\t{\n\t\tMap Art\\Moss\n\t}\n}\n");
  WriteFile("Scripts/Third.Shader", "Floor\n{\n\t{\n\t\tMap Art\\Floor\n\t}\n}\n");
  // Shader02 is missing, Shader04 names no file, Shader98 is the last read.
  ASSERT_TRUE(
      Start("Shader01 = Scripts\\First.Shader\nShader02 = Scripts\\Missing.Shader\n"
            "Shader03 = Scripts\\Third.Shader\nShader04 =\nShader98 = Scripts\\Third.Shader\n"
            "Shader99 = Scripts\\First.Shader\n"))
      << m_Log;
  const char* expected = "=====> Shaders init <=====\n" VALIDATION_LINES
                         "\tLoad shader file 'SpecialFx\\WaterMirror.Shader'\n"
                         "\tLoad shader file 'Scripts\\First.Shader'\n"
                         "Warning: can't find shader file 'Scripts\\Missing.Shader'\n"
                         "\tLoad shader file 'Scripts\\Third.Shader'\n"
                         "\tLoad shader file 'Scripts\\Third.Shader'\n"
                         "\t6 Shaders loaded: 8 stages, 0 TcMod, 0 DeformVertex and 0 AnimMaps\n";
  // Looking for the block inside the log allows other start-up output around it, while the order
  // of the lines within it is fixed.
  EXPECT_NE(m_Log.find(expected), std::string::npos) << m_Log;
  // Slot 0 is "Default", the water-mirror shaders follow, then the scripts.
  EXPECT_STREQ(g_Shaders[0].m_Name, "Default");
  EXPECT_EQ(g_Shaders[0].m_NumStages, 1);
  EXPECT_EQ(g_Shaders[0].m_Stages, &g_ShaderStages[0]);
  EXPECT_STREQ(g_Shaders[0].m_Stages[0].m_TextureName, "#White");
  EXPECT_STREQ(g_Shaders[1].m_Name, "#WaterMirror");
  EXPECT_STREQ(g_Shaders[4].m_Name, "Wall");
  EXPECT_STREQ(g_Shaders[5].m_Name, "Floor");
  EXPECT_STREQ(g_Shaders[6].m_Name, "Floor");
  // Stages of all shaders lie in one pool in loading order: one of "Default" and 1 + 1 + 2 of the
  // water mirrors come first, so Wall starts at index 5.
  EXPECT_EQ(g_Shaders[4].m_Stages, &g_ShaderStages[5]);
  // The water effect's flag goes to "#WaterMirror" and its numbered kin only.
  EXPECT_TRUE(g_Shaders[1].m_Flags & SHADER_WATER_EFFECT);
  EXPECT_TRUE(g_Shaders[2].m_Flags & SHADER_WATER_EFFECT);
  // "#WaterBumpMirror" does not begin with "#WaterMirror", and so goes without the flag.
  EXPECT_FALSE(g_Shaders[3].m_Flags & SHADER_WATER_EFFECT);
  EXPECT_FALSE(g_Shaders[4].m_Flags & SHADER_WATER_EFFECT);
  // The material's defaults and the specular switch.
  EXPECT_FLOAT_EQ(g_ShaderMaterial.Specular.a, 1.0f);
  EXPECT_FLOAT_EQ(g_ShaderMaterial.Power, 16.0f);
  EXPECT_EQ(g_ShaderMaterial.Emissive.r, 0.0f);
  EXPECT_EQ(g_SpecularOn, 1);
}

// Without its water-mirror file the engine still starts, with one warning. The summary says 0
// because "Default" is built in and not counted.
TEST_F(CShaderLibraryTest, WithoutScriptsOnlyDefaultIsLoaded) {
  ASSERT_TRUE(Start("")) << m_Log;
  EXPECT_NE(m_Log.find("=====> Shaders init <=====\n" VALIDATION_LINES
                       "Warning: can't find shader file 'SpecialFx\\WaterMirror.Shader'\n"
                       "\t0 Shaders loaded: 0 stages, 0 TcMod, 0 DeformVertex and 0 AnimMaps\n"),
            std::string::npos)
      << m_Log;
}

TEST_F(CShaderLibraryTest, ADamagedScriptIsReportedAndTheStartUpGoesOn) {
  // An unknown command, a stage left open by the end of the file: the
  // shaders before the fault and the damaged one still count, the open stage
  // does not; a file of bytes holds no shader.
  WriteFile("Broken.Shader",
            "Good\n{\n\t{\n\t\tMap Art\\Wall\n\t}\n}\n"
            "Broken\n{\n\tBogus 1 2\n\t{\n\t\tMap Art\\Wall\n");
  // The length is given because the bytes contain zeros; without it the string would end at the
  // first one and the file would be empty.
  WriteFile("Binary.Shader", std::string("\0\xFF\x01{}\n\0\0", 8));
  ASSERT_TRUE(Start("Shader01 = Broken.Shader\nShader02 = Binary.Shader\n")) << m_Log;
  // Good and Broken make 2 shaders, but only Good's stage was closed, so 1 stage is counted. The
  // unknown command is skipped with a warning and parsing goes on to the stage after it.
  EXPECT_NE(m_Log.find("\tLoad shader file 'Broken.Shader'\n"
                       "Warning: 'Bogus' is not a recognized shader global command (in Shader 'Broken')\n"
                       "Warning: End of file before end of stage 1 of shader 'Broken' !\n"
                       "\tLoad shader file 'Binary.Shader'\n"
                       "\t2 Shaders loaded: 1 stages, 0 TcMod, 0 DeformVertex and 0 AnimMaps\n"),
            std::string::npos)
      << m_Log;
  ASSERT_NE(FindShader("Broken"), nullptr);
  EXPECT_NE(FindShader("Good"), nullptr);
  std::string log;
  // Damage further down the script does not harm a shader parsed before it: it is served under its
  // own name, without a warning.
  EXPECT_STREQ(Get("Good", 0, 1, &log)->m_Name, "Good");
  EXPECT_EQ(log, "");
}

// The game folder's data as the game ships it: the scripts in the first Pak,
// the textures loose beside them.
TEST_F(CShaderLibraryTest, TheBundledShadersServeTheEngineAndTheMenusWithoutAWarning) {
  namespace fs = std::filesystem;
  // The folder comes from the build. What the test needs is copied into its working folder, where
  // the names in the scripts are looked up.
  const fs::path game = ORVALE_GAME_DIR;
  fs::create_directories("Data");
  fs::copy_file(game / "Data" / "Pak01.Pak", "Data/Pak01.Pak");
  fs::create_directories("Menu");
  fs::copy(game / "Menu" / "Art", "Menu/Art", fs::copy_options::recursive);
  // The Pak has to be open before the start, which reads both scripts out of it.
  ASSERT_NE(OpenPak("Data\\Pak01.Pak", 0, 0), nullptr);
  ASSERT_TRUE(Start("Shader01 = Scripts\\Engine.Shader\n")) << m_Log;
  EXPECT_EQ(m_Log.find("Warning"), std::string::npos) << m_Log;
  EXPECT_NE(m_Log.find("\tLoad shader file 'SpecialFx\\WaterMirror.Shader'\n"
                       "\tLoad shader file 'Scripts\\Engine.Shader'\n"),
            std::string::npos)
      << m_Log;
  EXPECT_NE(FindShader("#WaterMirror"), nullptr);
  EXPECT_NE(FindShader("#WaterBumpMirror"), nullptr);

  // The engine's rectangles: the colour drawn with, never the vertices'.
  for (SShader* shader : {g_RectangleShader, g_RectangleBlendShader, g_CircleShader}) {
    // Slot 0 would mean that the shader was not found and "Default" was served in its place.
    ASSERT_NE(shader, &g_Shaders[0]);
    SCOPED_TRACE(shader->m_Name);
    EXPECT_TRUE(shader->m_Flags & SHADER_USED_IN_2D);
    ASSERT_EQ(shader->m_NumStages, 1);
    // Slot 0 holds the colour generator and slot 3 the alpha generator; both must take the
    // entity's colour.
    EXPECT_EQ(shader->m_Stages[0].m_Gens[0].m_Kind, GEN_ENTITY);
    EXPECT_EQ(shader->m_Stages[0].m_Gens[3].m_Kind, GEN_ENTITY);
    EXPECT_EQ(shader->m_State, SHADER_COMPILED);
  }
  EXPECT_FALSE(g_RectangleShader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC);
  EXPECT_TRUE(g_RectangleBlendShader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC);
  // A plain rectangle draws with page 0, while the circle needs a texture of its own.
  EXPECT_EQ(g_RectangleShader->m_Stages[0].m_Page, &g_TexturePages[0]);
  ASSERT_NE(g_CircleShader->m_Stages[0].m_Page, nullptr);
  EXPECT_STREQ(g_CircleShader->m_Stages[0].m_Page->m_Name, "Menu\\Art\\Disc");

  // Request, usage, and the page expected with its size. m_FromTemplate tells shaders made through
  // the "Menu" template from the one the script defines itself.
  struct SCase {
    const char* m_Request;
    DWORD m_Usage;
    const char* m_Page;
    int m_Width, m_Height;
    bool m_FromTemplate;
  } cases[] = {
      {"HugeChars", SHADER_USED_IN_2D | SHADER_DYNAMIC, "Menu\\Art\\HugeChars", 256, 256, false},
      {"Menu/Intro", SHADER_USED_IN_2D, "Menu\\Art\\Intro", 1024, 768, true},
      {"Menu/PublisherLogo", SHADER_USED_IN_2D, "Menu\\Art\\PublisherLogo", 256, 170, true},
      {"Menu/Cursor", SHADER_USED_IN_2D, "Menu\\Art\\Cursor", 32, 32, true},
      {"Menu/CursorLeft", SHADER_USED_IN_2D, "Menu\\Art\\CursorLeft", 32, 32, true},
      {"Menu/CursorRight", SHADER_USED_IN_2D, "Menu\\Art\\CursorRight", 32, 32, true},
  };
  SShader* menu = FindShader("Menu");
  ASSERT_NE(menu, nullptr);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Request);
    std::string log;
    SShader* shader = Get(c.m_Request, c.m_Usage, 1, &log);
    EXPECT_EQ(log, "");
    ASSERT_NE(shader, &g_Shaders[0]);
    EXPECT_EQ(shader->m_Flags & c.m_Usage, c.m_Usage);
    ASSERT_NE(shader->m_Stages[0].m_Page, nullptr);
    // The template's stage supplies the folder and the request the file, so "Menu/Cursor" becomes
    // the page "Menu\Art\Cursor".
    EXPECT_STREQ(shader->m_Stages[0].m_Page->m_Name, c.m_Page);
    EXPECT_EQ(shader->m_Stages[0].m_Page->m_Bitmap.m_Width, c.m_Width);
    EXPECT_EQ(shader->m_Stages[0].m_Page->m_Bitmap.m_Height, c.m_Height);
    // A shader made from a template keeps a pointer to it; one with its own definition has none.
    EXPECT_EQ(shader->m_Indirection, c.m_FromTemplate ? menu : nullptr);
  }
  // The template lends its stage a page to draw: it loads none of its own.
  EXPECT_TRUE(menu->m_Stages[0].m_Flags & STAGE_NO_LOAD);
  // Still null after five requests were served through the template.
  EXPECT_EQ(menu->m_Stages[0].m_Page, nullptr);
  EXPECT_TRUE(menu->m_Stages[0].m_Flags & STAGE_BLEND_FUNC);
  while (g_DeviceList) delete g_DeviceList;
  // The Paks are closed after the device objects are gone, so that later tests do not find files
  // in them.
  CloseAllPaks();
}

// Both scripts' shaders stay in the table, and the lookup prefers the one loaded last. Names are
// compared without regard to case, after the extension is dropped and '/' is turned into '\'.
TEST_F(CShaderLibraryTest, ALaterDefinitionHidesAnEarlierOneOfTheSameName) {
  WriteFile("A.Shader", "Wall\n{\n\t{\n\t\tMap Art\\Old\n\t}\n}\n");
  WriteFile("B.Shader",
            "wall\n{\n\t{\n\t\tMap Art\\New\n\t}\n}\nDoor/Frame\n{\n\t{\n\t\tMap Art\\Frame\n\t}\n}\n"
            "Door\\Knob\n{\n\t{\n\t\tMap Art\\Knob\n\t}\n}\n");
  ASSERT_TRUE(Start("Shader01 = A.Shader\nShader02 = B.Shader\n")) << m_Log;
  // The texture name tells which definition was found, since both shaders answer to "Wall".
  struct SCase {
    const char* m_Request;
    const char* m_Texture;  // of the shader found, null: none found
  } cases[] = {
      {"Wall", "Art\\New"},
      {"WALL", "Art\\New"},
      {"Wall.tga", "Art\\New"},
      {"Door\\Knob", "Art\\Knob"},
      {"Door/Knob.jpg", "Art\\Knob"},
      // The script's tokens turn '/' into '\' as the lookups do.
      {"Door/Frame", "Art\\Frame"},
      {"Door\\Frame", "Art\\Frame"},
      {"Window", nullptr},
      {"", nullptr},
  };
  for (const SCase& c : cases) {
    const SShader* shader = FindShader(c.m_Request);
    if (!c.m_Texture) {
      EXPECT_EQ(shader, nullptr) << c.m_Request;
      // Nothing was expected, so there is no stage to read.
      continue;
    }
    ASSERT_NE(shader, nullptr) << c.m_Request;
    EXPECT_STREQ(shader->m_Stages[0].m_TextureName, c.m_Texture) << c.m_Request;
  }
}

// Builds a pair of table entries by hand, in the two slots after the loaded shaders, instead of
// going through a script.
TEST_F(CShaderLibraryTest, AnIndirectionIsWhatLookupsReturn) {
  ASSERT_TRUE(Start("")) << m_Log;
  SShader* target = &g_Shaders[g_NumShaders];
  SShader* alias = target + 1;
  InitShader(target);
  InitShader(alias);
  Strncpy(target->m_Name, "Stone", SHADER_NAME_SIZE);
  Strncpy(alias->m_Name, "Pebble", SHADER_NAME_SIZE);
  target->m_State = alias->m_State = SHADER_PARSED;
  alias->m_Flags |= SHADER_INDIRECTION;
  alias->m_Indirection = target;
  // The two are counted in only when they are complete, with name, state and indirection set.
  g_NumShaders += 2;
  EXPECT_EQ(FindShader("Pebble"), target);
  EXPECT_EQ(FindShader("Stone"), target);
  // Without the flag, the indirection is the shader's own business.
  alias->m_Flags &= ~SHADER_INDIRECTION;
  // The pointer is still set, so it is the flag that decides. Shaders made from a template use the
  // same pointer for their template and must be found as themselves.
  EXPECT_EQ(FindShader("Pebble"), alias);
}

// A request below "Menu\" finds the shader named "Menu" as its template, takes the folder of that
// shader's texture, "Art\", and puts its own file name behind it. The result is a shader with a
// slot and a name of its own.
TEST_F(CShaderLibraryTest, AFolderTemplateServesEveryFileOfItsFolder) {
  WriteFile("Menu.Shader", "Menu\n{\n\t{\n\t\tMap Art\\Frame\n\t}\n}\nMenuBar\n{\n\t{\n\t\tMap Art\\Bar\n\t}\n}\n");
  // The logo is 8 wide and the template's own texture 4, so the width checked below proves which
  // file was loaded.
  WriteFile("Art/Logo.Tga", Tga32(8, 4, 0xFF2040A0u));
  WriteFile("Art/Frame.Tga", Tga32(4, 4, 0xFFFFFFFFu));
  ASSERT_TRUE(Start("Shader01 = Menu.Shader\n")) << m_Log;
  SShader* menu = FindShader("Menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(FindShaderTemplate("Menu/Logo"), menu);
  EXPECT_EQ(FindShaderTemplate("menu\\Logo.tga"), menu);
  // A leading part of the name is no template: the '\' must follow it.
  EXPECT_EQ(FindShaderTemplate("MenuBar"), nullptr);
  // A folder that is only the beginning of a template's name does not match either.
  EXPECT_EQ(FindShaderTemplate("Men\\Logo"), nullptr);
  EXPECT_EQ(FindShaderTemplate("Menu"), nullptr);

  const int slots = g_NumShaders;
  std::string log;
  SShader* logo = Get("Menu/Logo", 0, 1, &log);
  EXPECT_EQ(log, "");
  // The new shader takes the first free slot.
  ASSERT_EQ(SlotOf(logo), slots);
  EXPECT_STREQ(logo->m_Name, "Menu\\Logo");
  EXPECT_EQ(logo->m_Flags & (SHADER_FROM_TEMPLATE | SHADER_FROM_TEXTURE), SHADER_FROM_TEMPLATE | SHADER_FROM_TEXTURE);
  EXPECT_EQ(logo->m_Indirection, menu);
  EXPECT_EQ(logo->m_RefCount, 1);
  // The request counts on both: the new shader and the template it depends on.
  EXPECT_EQ(menu->m_RefCount, 1);
  ASSERT_EQ(logo->m_NumStages, 1);
  ASSERT_NE(logo->m_Stages[0].m_Page, nullptr);
  EXPECT_STREQ(logo->m_Stages[0].m_Page->m_Name, "Art\\Logo");
  EXPECT_EQ(logo->m_Stages[0].m_Page->m_Bitmap.m_Width, 8);
  // The next request finds it, and its template gains one more reference.
  EXPECT_EQ(Get("Menu\\Logo", 0, 1, &log), logo);
  EXPECT_EQ(log, "");
  // Two requests in different spelling, one slot: the shader made first is found by its name.
  EXPECT_EQ(g_NumShaders, slots + 1);
  EXPECT_EQ(logo->m_RefCount, 2);
  EXPECT_EQ(menu->m_RefCount, 2);

  // A file the folder lacks: page 0 and the warning, with or without texture.
  SShader* missing = Get("Menu/Nothing", 0, 0, &log);
  // The file is looked for although the request was made without texture, since the template calls
  // for one. The second warning reads "shader" here and "shader & texture" when a texture was
  // asked for.
  EXPECT_EQ(log,
            "Warning: can't find file 'Art\\Nothing', with all kind of known extensions\n"
            "Warning: can't find shader 'Menu\\Nothing'\n");
  // Page 0 stands in for the file, and the shader still gets its own entry with its template.
  EXPECT_EQ(missing->m_Stages[0].m_Page, &g_TexturePages[0]);
  EXPECT_EQ(missing->m_Indirection, menu);
  Get("Menu/Gone", 0, 1, &log);
  EXPECT_NE(log.find("Warning: can't find shader & texture 'Menu\\Gone'\n"), std::string::npos) << log;
}

// A template named through an indirection: the folder is the name found, the
// template and its texture path are the indirection's.
TEST_F(CShaderLibraryTest, ATemplateWithAnIndirectionServesItsOwnFolderName) {
  // "Shader Menu" makes HudPanels an indirection to Menu, and NoLoad keeps Menu from loading
  // Art\Frame, a file this test does not write.
  WriteFile("Menu.Shader", "Menu\n{\n\t{\n\t\tMap Art\\Frame NoLoad\n\t}\n}\nHudPanels\n{\n\tShader Menu\n}\n");
  WriteFile("Art/Logo.Tga", Tga32(8, 4, 0xFF2040A0u));
  ASSERT_TRUE(Start("Shader01 = Menu.Shader\n")) << m_Log;
  EXPECT_EQ(m_Log.find("indirection"), std::string::npos) << m_Log;
  SShader* menu = FindShader("Menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(FindShader("HudPanels"), menu);
  // The folder is matched against "HudPanels", but what comes back is the shader it points to.
  EXPECT_EQ(FindShaderTemplate("HudPanels\\Logo"), menu);
  std::string log;
  SShader* logo = Get("HudPanels/Logo", SHADER_USED_IN_2D, 1, &log);
  EXPECT_EQ(log, "");
  // The shader is named after the folder that was asked for, while its page comes from the
  // target's "Art\" path.
  EXPECT_STREQ(logo->m_Name, "HudPanels\\Logo");
  EXPECT_EQ(logo->m_Indirection, menu);
  ASSERT_NE(logo->m_Stages[0].m_Page, nullptr);
  EXPECT_STREQ(logo->m_Stages[0].m_Page->m_Name, "Art\\Logo");
  // The template's NoLoad stage loads nothing of its own.
  EXPECT_EQ(menu->m_Stages[0].m_Page, nullptr);
  // Loading nothing does not stop the template from being compiled along with the shader made from
  // it.
  EXPECT_EQ(menu->m_State, SHADER_COMPILED);
}

// With a texture asked for and no script or template that fits, the name itself is taken as a
// texture path and a shader is made around it. It is kept in the table, so later requests share
// it.
TEST_F(CShaderLibraryTest, ANameNoScriptDefinesIsTheTextureOfThatName) {
  WriteFile("Art/Rock.Tga", Tga32(4, 4, 0xFF304050u));
  ASSERT_TRUE(Start("")) << m_Log;
  const int slots = g_NumShaders;
  std::string log;
  SShader* rock = Get("Art/Rock.Tga", 0, 1, &log);
  EXPECT_EQ(log, "");
  EXPECT_EQ(SlotOf(rock), slots);
  EXPECT_STREQ(rock->m_Name, "Art\\Rock");
  EXPECT_TRUE(rock->m_Flags & SHADER_FROM_TEXTURE);
  EXPECT_EQ(rock->m_RefCount, 1);
  ASSERT_NE(rock->m_Stages[0].m_Page, nullptr);
  EXPECT_STREQ(rock->m_Stages[0].m_Page->m_Name, "Art\\Rock");
  // A different spelling without the extension gives the same shader, so the texture is not loaded
  // a second time.
  EXPECT_EQ(Get("art\\rock", 0, 1, &log), rock);
  EXPECT_EQ(rock->m_RefCount, 2);

  // A missing texture: one shader of page 0, warned once.
  const int pageZero = g_TexturePages[0].m_RefCount;
  SShader* ghost = Get("Ghost", 0, 1, &log);
  EXPECT_EQ(log,
            "Warning: can't find file 'Ghost', with all kind of known extensions\n"
            "Warning: can't find shader & texture 'Ghost'\n");
  EXPECT_STREQ(ghost->m_Name, "Ghost");
  EXPECT_EQ(ghost->m_Stages[0].m_Page, &g_TexturePages[0]);
  EXPECT_EQ(g_TexturePages[0].m_RefCount, pageZero + 1);
  // The failed name keeps its shader, and so the second request finds it without searching for the
  // file or warning again.
  EXPECT_EQ(Get("Ghost", 0, 1, &log), ghost);
  EXPECT_EQ(log, "");
}

// Without a texture to fall back on, an unknown name gets "Default" and no warning. Usages
// normally change a shader's flags and cull mode, but "Default" is shared by all failed requests,
// so here they must not.
TEST_F(CShaderLibraryTest, DefaultServesWhatCannotBeServedAndStaysAsItIs) {
  ASSERT_TRUE(Start("")) << m_Log;
  SShader* fallback = &g_Shaders[0];
  const DWORD flags = fallback->m_Flags;
  const DWORD cull = fallback->m_CullMode;
  const int references = fallback->m_RefCount;
  const int slots = g_NumShaders;
  std::string log;
  // These are the usages that alter an ordinary shader, singly and together.
  const DWORD usages[] = {0, SHADER_USED_IN_2D, SHADER_DYNAMIC, SHADER_USED_IN_2D | SHADER_DYNAMIC};
  for (DWORD usage : usages) {
    EXPECT_EQ(Get("Nothing", usage, 0, &log), fallback) << usage;
    EXPECT_EQ(log, "") << usage;
  }
  // One reference for each of the four requests; serving "Default" takes no slot.
  EXPECT_EQ(fallback->m_RefCount, references + 4);
  EXPECT_EQ(fallback->m_Flags, flags);
  EXPECT_EQ(fallback->m_CullMode, cull);
  EXPECT_EQ(g_NumShaders, slots);
}

// A shader has one set of flags, so a later usage changes it for everyone who holds it. That is
// why a second usage of another kind logs a warning, while the first request of "Panel" changes it
// silently.
TEST_F(CShaderLibraryTest, ASecondUsageTurnsTheSharedShaderForEveryHolder) {
  WriteFile("S.Shader", "Wall\n{\n\t{\n\t\tMap Art\\Wall\n\t}\n}\nPanel\n{\n\t{\n\t\tMap Art\\Wall\n\t}\n}\n");
  ASSERT_TRUE(Start("Shader01 = S.Shader\n")) << m_Log;
  std::string log;
  // The first holder asks for 2D: no warning, the shader is made 2D.
  SShader* panel = Get("Panel", SHADER_USED_IN_2D, 1, &log);
  EXPECT_EQ(log, "");
  // Comparing the masked flags with the whole mask demands all four bits, not just one of them.
  const DWORD flags2D = SHADER_2D | SHADER_USED_IN_2D | SHADER_NO_DEPTH_WRITE | SHADER_UNLIT;
  EXPECT_EQ(panel->m_Flags & flags2D, flags2D);
  EXPECT_EQ(panel->m_CullMode, static_cast<DWORD>(D3DCULL_NONE));

  SShader* wall = Get("Wall", 0, 1, &log);
  EXPECT_EQ(log, "");
  EXPECT_EQ(wall->m_Flags & flags2D, 0u);
  // The 3D defaults that the 2D request below replaces.
  EXPECT_EQ(wall->m_CullMode, static_cast<DWORD>(D3DCULL_CW));
  EXPECT_EQ(Get("Wall", SHADER_USED_IN_2D, 1, &log), wall);
  // The pointer stays the same, so the first holder's shader is the one that turned 2D.
  EXPECT_EQ(log, "Warning: shader 'Wall' is needed for 2D and for 3D\n");
  EXPECT_EQ(wall->m_Flags & flags2D, flags2D);
  EXPECT_EQ(wall->m_CullMode, static_cast<DWORD>(D3DCULL_NONE));
  // The change reaches the stages too, not just the shader's own flags.
  EXPECT_TRUE(wall->m_Stages[0].m_Flags & STAGE_NO_SPECULAR);
  // Asked again: it serves 2D already.
  Get("Wall", SHADER_USED_IN_2D, 1, &log);
  EXPECT_EQ(log, "");
  EXPECT_EQ(Get("Wall", SHADER_DYNAMIC, 1, &log), wall);
  EXPECT_EQ(log, "Warning: shader 'Wall' is needed for static and dynamic usage\n");
  EXPECT_TRUE(wall->m_Flags & SHADER_DYNAMIC);
  // Four requests went to Wall: 3D, 2D, 2D again and dynamic. Each added a reference, whether or
  // not it changed anything.
  EXPECT_EQ(wall->m_RefCount, 4);
  EXPECT_EQ(wall->m_State, SHADER_COMPILED);
}

// It takes both the card's limit and the caller's consent to get the variant, so the first two
// rows, with one of them each, stay with the full version. Scripts and plain textures are both
// tried.
TEST_F(CShaderLibraryTest, ATooWeakCardTakesTheLowVariantWhereTheUsageAllows) {
  WriteFile("S.Shader", "Rock\n{\n\t{\n\t\tMap Art\\Rock\n\t}\n}\nRock_low\n{\n\t{\n\t\tMap Art\\Flat\n\t}\n}\n");
  WriteFile("Art/Stone.Tga", Tga32(4, 4, 0xFF101010u));
  WriteFile("Art/Stone_low.Tga", Tga32(2, 2, 0xFF202020u));
  struct SCase {
    DWORD m_Limits;
    DWORD m_Usage;
    const char* m_Shader;
    const char* m_Page;  // of "Art\Stone"
  } cases[] = {
      {0, SHADER_LOW_VARIANT_OK, "Rock", "Art\\Stone"},
      {LIMIT_TOO_WEAK_CARD, 0, "Rock", "Art\\Stone"},
      {LIMIT_TOO_WEAK_CARD, SHADER_LOW_VARIANT_OK, "Rock_low", "Art\\Stone_low"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Shader);
    // Each row from the tables the start-up left: a fresh engine.
    ASSERT_TRUE(Start("Shader01 = S.Shader\n")) << m_Log;
    // Set after the start, so that the start-up itself runs without this limit.
    g_DeviceLimits = c.m_Limits;
    std::string log;
    // A script's variant is a shader of its own and is returned under its own name, "Rock_low".
    EXPECT_STREQ(Get("Rock", c.m_Usage, 1, &log)->m_Name, c.m_Shader);
    const SShader* stone = Get("Art/Stone", c.m_Usage, 1, &log);
    // By now the log holds the output of the second request alone.
    EXPECT_EQ(log, "");
    // For a texture the shader keeps the name asked for, and just its page comes from the "_low"
    // file.
    EXPECT_STREQ(stone->m_Name, "Art\\Stone");
    ASSERT_NE(stone->m_Stages[0].m_Page, nullptr);
    EXPECT_STREQ(stone->m_Stages[0].m_Page->m_Name, c.m_Page);
    g_DeviceLimits = 0;
    while (g_DeviceList) delete g_DeviceList;
  }
}

// The table has 512 slots. With "Default" in slot 0 there is room for Tile0 to Tile510, so of 515
// shaders the last four are not loaded.
TEST_F(CShaderLibraryTest, AFullTableStopsTheScriptsAndServesDefault) {
  // "Default" and 511 shaders fill the table; the second script is not read.
  WriteFile("Many.Shader", ManyShaders("Tile", 515));
  WriteFile("More.Shader", ManyShaders("Extra", 1));
  ASSERT_TRUE(Start("Shader01 = Many.Shader\nShader02 = More.Shader\n")) << m_Log;
  // The line break stands before the closing bracket in the warning, so the summary follows it
  // directly.
  EXPECT_NE(m_Log.find("\tLoad shader file 'Many.Shader'\n"
                       "Warning: too much shaders ! (max = 512\n)"
                       "\t511 Shaders loaded: 511 stages, 0 TcMod, 0 DeformVertex and 0 AnimMaps\n"),
            std::string::npos)
      << m_Log;
  EXPECT_EQ(m_Log.find("More.Shader"), std::string::npos);
  EXPECT_EQ(g_NumShaders, MAX_SHADERS);
  // Slot 511 holds Tile510, because "Default" moves every shader on by one.
  EXPECT_STREQ(g_Shaders[MAX_SHADERS - 1].m_Name, "Tile510");
  EXPECT_EQ(FindShader("Tile511"), nullptr);
  // The built-in shaders the start-up asks for after it found no room.
  EXPECT_EQ(g_RectangleShader, &g_Shaders[0]);

  std::string log;
  const int references = g_Shaders[0].m_RefCount;
  // The texture exists, but a shader made from it would need a free slot, so "Default" is served
  // and gains the reference.
  EXPECT_EQ(Get("Art/Wall", 0, 1, &log), &g_Shaders[0]);
  EXPECT_EQ(log, "Warning: too much shaders used !! (Max = 512)\n");
  EXPECT_EQ(g_Shaders[0].m_RefCount, references + 1);
  // What is in the table is still served.
  EXPECT_STREQ(Get("Tile7", 0, 1, &log)->m_Name, "Tile7");
  EXPECT_EQ(log, "");
}

// Source and destination factors trade places, and factors without a counterpart stay as they are.
// The last three rows, 0, 14 and 0xFFFFFFFF, are no blend factors and give Zero.
TEST_F(CShaderLibraryTest, SwapBlendFactorTurnsSourceAndDestinationRound) {
  const DWORD pairs[][2] = {
      {D3DBLEND_SRCCOLOR, D3DBLEND_DESTCOLOR},
      {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
      {D3DBLEND_INVSRCCOLOR, D3DBLEND_INVDESTCOLOR},
      {D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR},
      {D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA},
      {D3DBLEND_DESTALPHA, D3DBLEND_SRCALPHA},
      {D3DBLEND_INVSRCALPHA, D3DBLEND_INVDESTALPHA},
      {D3DBLEND_INVDESTALPHA, D3DBLEND_INVSRCALPHA},
      {D3DBLEND_ZERO, D3DBLEND_ZERO},
      {D3DBLEND_ONE, D3DBLEND_ONE},
      {D3DBLEND_SRCALPHASAT, D3DBLEND_SRCALPHASAT},
      {D3DBLEND_BOTHSRCALPHA, D3DBLEND_BOTHSRCALPHA},
      {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_BOTHINVSRCALPHA},
      {0, D3DBLEND_ZERO},
      {14, D3DBLEND_ZERO},
      {0xFFFFFFFF, D3DBLEND_ZERO},
  };
  for (const auto& pair : pairs) EXPECT_EQ(SwapBlendFactor(pair[0]), pair[1]) << pair[0];
}

// The drawable Mirror and Water shaders, from a "#Bak." parse laid out as the
// parser leaves it: the parse's stages, the mirror blend record, then the
// built shader's stages with room for the stages a build adds.
class CMirrorWaterTest : public CShaderLibraryTest {
 protected:
  // The water-mirror file must exist before Start, which loads it. "#WaterMirror" has two stages
  // with different textures, so tests can tell its first, Ripple, from its last, Shine. A failed
  // start here keeps the test body from running.
  void SetUp() override {
    CShaderLibraryTest::SetUp();
    WriteFile("SpecialFx/WaterMirror.Shader",
              "#WaterMirror\n{\n\t{\n\t\tMap Art\\Ripple\n\t}\n\t{\n\t\tMap Art\\Shine\n\t}\n}\n"
              "#WaterMirror3\n{\n\t{\n\t\tMap Art\\Ripple3\n\t}\n}\n"
              "#WaterBumpMirror\n{\n\t{\n\t\tMap Art\\Bump\n\t}\n}\n");
    ASSERT_TRUE(Start("")) << m_Log;
  }

  // A pair named name with the parse's flags and n stages (the first blending
  // when firstBlends), mirror blend One, InvSrcColor; the built shader.
  SShader* Pair(const char* name, DWORD flags, int n, bool firstBlends, int water = 0) {
    // The parse and the built shader take neighbouring slots, parse first, so the parse can be
    // reached as shader - 1.
    SShader* backup = &g_Shaders[g_NumShaders];
    SShader* built = backup + 1;
    InitShader(backup);
    std::snprintf(backup->m_Name, SHADER_NAME_SIZE, "#Bak.%s", name);
    backup->m_Flags = flags;
    backup->m_Water = water;
    backup->m_State = SHADER_PARSED;
    backup->m_Stages = &g_ShaderStages[g_NumShaderStages];
    backup->m_NumStages = n;
    // A marker that tests look for to see the parse's colours in the built shader.
    backup->m_Diffuse[1] = 0.25f;
    // Runs to n inclusive: the entry after the last stage is the mirror blend record and needs its
    // defaults too.
    for (int i = 0; i <= n; ++i) InitShaderStage(&backup->m_Stages[i]);
    for (int i = 0; i < n; ++i) std::snprintf(backup->m_Stages[i].m_TextureName, SHADER_NAME_SIZE, "Art\\Layer%d", i);
    if (firstBlends && n > 0) {
      backup->m_Stages[0].m_Flags |= STAGE_BLEND_FUNC;
      backup->m_Stages[0].m_SrcBlend = D3DBLEND_SRCALPHA;
      backup->m_Stages[0].m_DestBlend = D3DBLEND_INVSRCALPHA;
    }
    // Tests check whether this mark follows the last stage when a build appends another or draws a
    // second shader on top.
    if (n > 0) backup->m_Stages[n - 1].m_Flags |= STAGE_NO_SPECULAR;
    // Not a stage that is drawn: only its two blend factors matter.
    SShaderStage& blend = backup->m_Stages[n];
    blend.m_SrcBlend = D3DBLEND_ONE;
    blend.m_DestBlend = D3DBLEND_INVSRCCOLOR;
    *built = *backup;
    Strncpy(built->m_Name, name, SHADER_NAME_SIZE);
    // The built shader's stages begin behind the record. They are not filled here; a build copies
    // them from the parse.
    built->m_Stages = backup->m_Stages + n + 1;
    // The parse takes n + 1 entries with its record, the built shader n + 2, as a build can add a
    // stage in front and one behind. For n = 1 that is 2 + 3 = 5. Reserving fewer would let the
    // next pair overwrite this one's stages.
    g_NumShaderStages += n + 1 + n + 2;
    g_NumShaders += 2;
    return built;
  }

  // Sets the effects first, since the build reads them from the global. The result is the shader
  // to draw over the built one, or null if there is none.
  SShader* Build(SShader* shader, DWORD fx, std::string* log) {
    g_SpecialFxFlags = fx;
    CaptureStdout();
    SShader* indirection = BuildMirrorWaterShader(shader);
    *log = GetCapturedStdout();
    return indirection;
  }
};

// Without FX_MIRROR_TEXTURE no stage is added. The first stage has to blend with the reflection
// already drawn, and the recorded mirror blend serves only if it has no blend of its own.
TEST_F(CMirrorWaterTest, AStencilMirrorBlendsItsFirstStageWithTheMirrorBlend) {
  struct SCase {
    bool m_FirstBlends;
    DWORD m_Source, m_Destination;
  } cases[] = {{false, D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR}, {true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}};
  for (const SCase& c : cases) {
    SShader* shader = Pair("Glass", SHADER_MIRROR, 2, c.m_FirstBlends);
    std::string log;
    EXPECT_EQ(Build(shader, FX_MIRRORS, &log), nullptr);
    EXPECT_EQ(log, "");
    EXPECT_EQ(shader->m_NumStages, 2);
    // An exact comparison: the build adds SHADER_BLENDS_WITH_SCENE and nothing else.
    EXPECT_EQ(shader->m_Flags, static_cast<DWORD>(SHADER_MIRROR | SHADER_BLENDS_WITH_SCENE));
    EXPECT_TRUE(shader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC);
    EXPECT_EQ(shader->m_Stages[0].m_SrcBlend, c.m_Source);
    EXPECT_EQ(shader->m_Stages[0].m_DestBlend, c.m_Destination);
    EXPECT_FLOAT_EQ(shader->m_Diffuse[1], 0.25f);
    // The last stage keeps its NoSpecular, so it gets no Specular.
    EXPECT_FALSE(shader->m_Stages[1].m_Flags & STAGE_SPECULAR);
  }
}

// Here the reflection is a texture drawn last. The shader's own first stage therefore loses its
// blend and becomes the ground, and the mirror stage blends onto it.
TEST_F(CMirrorWaterTest, ATextureMirrorAppendsTheMirrorStage) {
  SShader* shader = Pair("Glass", SHADER_MIRROR, 2, true);
  std::string log;
  EXPECT_EQ(Build(shader, FX_MIRRORS | FX_MIRROR_TEXTURE, &log), nullptr);
  EXPECT_EQ(log, "");
  // Ends the test unless the third stage exists, as it is read below.
  ASSERT_EQ(shader->m_NumStages, 3);
  EXPECT_TRUE(shader->m_Flags & SHADER_MIRROR_STAGE_ADDED);
  EXPECT_FALSE(shader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC);
  const SShaderStage& mirror = shader->m_Stages[2];
  EXPECT_STREQ(mirror.m_TextureName, "#Mirror");
  EXPECT_EQ(mirror.m_AddressU, static_cast<DWORD>(D3DTADDRESS_CLAMP));
  EXPECT_EQ(mirror.m_AddressV, static_cast<DWORD>(D3DTADDRESS_CLAMP));
  EXPECT_EQ(mirror.m_TcGen, 7);
  EXPECT_TRUE(mirror.m_Flags & STAGE_TC_GEN);
  // The mirror blend turned round: InvSrcColor, One becomes InvDestColor... as source.
  EXPECT_EQ(mirror.m_SrcBlend, static_cast<DWORD>(D3DBLEND_INVDESTCOLOR));
  EXPECT_EQ(mirror.m_DestBlend, static_cast<DWORD>(D3DBLEND_ONE));
  // It takes the stage before it's NoSpecular, and so stays without Specular.
  EXPECT_TRUE(mirror.m_Flags & STAGE_NO_SPECULAR);
  EXPECT_FALSE(mirror.m_Flags & STAGE_SPECULAR);
}

// SHADER_MIRROR survives although mirrors are off, and the first stage does not get the recorded
// blend.
TEST_F(CMirrorWaterTest, MirrorsOffLeaveTheParseAsItIs) {
  SShader* shader = Pair("Glass", SHADER_MIRROR, 1, false);
  std::string log;
  EXPECT_EQ(Build(shader, 0, &log), nullptr);
  EXPECT_EQ(log, "");
  EXPECT_EQ(shader->m_NumStages, 1);
  EXPECT_FALSE(shader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC);
  EXPECT_EQ(shader->m_Flags, static_cast<DWORD>(SHADER_MIRROR));
}

// The water mirror's first stage is put in front and the shader's own stages move up by one.
// Shine, its last stage, is left out as long as FX_WATER_EFFECT is off.
TEST_F(CMirrorWaterTest, WaterAloneGetsTheWaterMirrorsFirstStageUnderItsOwn) {
  SShader* shader = Pair("Pond", SHADER_WATER, 1, true);
  SShader* water = FindShader("#WaterMirror");
  ASSERT_NE(water, nullptr);
  std::string log;
  EXPECT_EQ(Build(shader, FX_WATER, &log), nullptr);
  EXPECT_EQ(log, "");
  ASSERT_EQ(shader->m_NumStages, 2);
  EXPECT_STREQ(shader->m_Stages[0].m_TextureName, "Art\\Ripple");
  EXPECT_STREQ(shader->m_Stages[1].m_TextureName, "Art\\Layer0");
  // The blend moves to the stage put first.
  EXPECT_TRUE(shader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC);
  EXPECT_EQ(shader->m_Stages[0].m_SrcBlend, static_cast<DWORD>(D3DBLEND_SRCALPHA));
  EXPECT_EQ(shader->m_Stages[0].m_DestBlend, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
  // Now second, the shader's own stage is drawn onto the water and no longer meets the scene
  // itself.
  EXPECT_FALSE(shader->m_Stages[1].m_Flags & STAGE_BLEND_FUNC);
  // The stage was copied from another shader, and it must not go on using a state block recorded
  // for that one.
  EXPECT_EQ(shader->m_Stages[0].m_StateBlock, NO_STATE_BLOCK);
  // It takes the water-mirror shader's flags.
  EXPECT_TRUE(shader->m_Flags & SHADER_WATER);
  EXPECT_TRUE(shader->m_Flags & SHADER_WATER_EFFECT);

  // With the water effect its last stage follows, with its colours.
  water->m_Diffuse[0] = 0.5f;
  SShader* effect = Pair("Lake", SHADER_WATER, 1, false);
  EXPECT_EQ(Build(effect, FX_WATER | FX_WATER_EFFECT, &log), nullptr);
  // Water in front, own stage, effect behind: 1 + 1 + 1 stages, which uses up the n + 2 that Pair
  // reserved.
  ASSERT_EQ(effect->m_NumStages, 3);
  EXPECT_STREQ(effect->m_Stages[0].m_TextureName, "Art\\Ripple");
  EXPECT_STREQ(effect->m_Stages[1].m_TextureName, "Art\\Layer0");
  EXPECT_STREQ(effect->m_Stages[2].m_TextureName, "Art\\Shine");
  // The colour set on the water mirror above arrives in the built shader.
  EXPECT_FLOAT_EQ(effect->m_Diffuse[0], 0.5f);
  EXPECT_TRUE(effect->m_Flags & SHADER_WATER_EFFECT);
}

// The name is put together from the settings: "#WaterBumpMirror" with bump mapping, else
// "#WaterMirror", followed by the water number unless it is 0. There is no falling back, so number
// 3 with bump mapping fails even though both simpler names exist.
TEST_F(CMirrorWaterTest, TheWaterNumberAndBumpMappingPickTheWaterMirror) {
  struct SCase {
    int m_Water;
    DWORD m_Fx;
    const char* m_FirstTexture;  // null: not found
    const char* m_Name;
  } cases[] = {
      {3, FX_WATER, "Art\\Ripple3", "#WaterMirror3"},
      {0, FX_WATER | FX_WATER_BUMP, "Art\\Bump", "#WaterBumpMirror"},
      {3, FX_WATER | FX_WATER_BUMP, nullptr, "#WaterBumpMirror3"},
      {5, FX_WATER, nullptr, "#WaterMirror5"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    SShader* shader = Pair("Pond", SHADER_WATER, 1, false, c.m_Water);
    std::string log;
    Build(shader, c.m_Fx, &log);
    if (c.m_FirstTexture) {
      EXPECT_EQ(log, "");
      EXPECT_STREQ(shader->m_Stages[0].m_TextureName, c.m_FirstTexture);
      continue;
    }
    EXPECT_EQ(log, std::string("Warning: can't find '") + c.m_Name +
                       "' WaterMirror shader (it should be in SpecialFx\\WaterMirror.Shader)\n");
    // The shader gives up being water and keeps its own single stage, so it can still be drawn.
    EXPECT_FALSE(shader->m_Flags & SHADER_WATER);
    EXPECT_EQ(shader->m_NumStages, 1);
  }
}

// Water that also mirrors is not merged into one shader. It keeps its own stages, blended with the
// mirror's factors, and the water mirror comes back as a second shader to draw on top.
TEST_F(CMirrorWaterTest, WaterThatMirrorsDrawsTheWaterMirrorOverIt) {
  SShader* shader = Pair("Sea", SHADER_WATER | SHADER_MIRROR, 1, false);
  SShader* water = FindShader("#WaterMirror");
  std::string log;
  EXPECT_EQ(Build(shader, FX_WATER | FX_MIRRORS, &log), water);
  EXPECT_EQ(log, "");
  // The same shader is stored as the one returned, so a later build can tell which one it
  // replaces.
  EXPECT_EQ(shader->m_Indirection, water);
  EXPECT_EQ(shader->m_NumStages, 1);
  EXPECT_TRUE(shader->m_Flags & SHADER_MIRROR_STAGE_ADDED);
  EXPECT_TRUE(shader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC);
  EXPECT_EQ(shader->m_Stages[0].m_SrcBlend, static_cast<DWORD>(D3DBLEND_ONE));
  EXPECT_EQ(shader->m_Stages[0].m_DestBlend, static_cast<DWORD>(D3DBLEND_INVSRCCOLOR));
  // With bump mapping the water mirror's last stage takes the shader's choice.
  SShader* bump = FindShader("#WaterBumpMirror");
  SShader* bay = Pair("Bay", SHADER_WATER | SHADER_MIRROR, 1, false);
  EXPECT_EQ(Build(bay, FX_WATER | FX_WATER_BUMP | FX_MIRRORS, &log), bump);
  // Bay's last stage is NoSpecular, so the water mirror's last stage becomes so too. This writes
  // to the library's own "#WaterBumpMirror", not to a copy.
  EXPECT_TRUE(bump->m_Stages[0].m_Flags & STAGE_NO_SPECULAR);
  EXPECT_FALSE(bump->m_Stages[0].m_Flags & STAGE_SPECULAR);

  // Not found: both flags go.
  SShader* lost = Pair("Lost", SHADER_WATER | SHADER_MIRROR, 1, false, 7);
  // Without its water mirror the shader gives up the mirror as well, unlike plain water, which
  // only loses its water flag.
  EXPECT_EQ(Build(lost, FX_WATER | FX_MIRRORS, &log), nullptr);
  EXPECT_EQ(log,
            "Warning: can't find '#WaterMirror7' WaterMirror shader (it should be in file "
            "'SpecialFx\\WaterMirror.Shader')\n");
  EXPECT_EQ(lost->m_Flags & (SHADER_WATER | SHADER_MIRROR), 0u);
}

// With FX_WATER off the water flag goes first, and what remains is built as a plain stencil
// mirror, with the recorded blend on its first stage.
TEST_F(CMirrorWaterTest, WaterOffDropsTheWaterAndLeavesTheMirror) {
  SShader* shader = Pair("Sea", SHADER_WATER | SHADER_MIRROR, 1, false);
  std::string log;
  EXPECT_EQ(Build(shader, FX_MIRRORS, &log), nullptr);
  EXPECT_EQ(log, "");
  EXPECT_EQ(shader->m_Flags, static_cast<DWORD>(SHADER_MIRROR | SHADER_BLENDS_WITH_SCENE));
  EXPECT_TRUE(shader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC);
}

// Every holder of the shader also counts on its indirection. When another setting picks a
// different water mirror, as many references as the shader has must leave the old one and join the
// new one.
TEST_F(CMirrorWaterTest, ARebuildMovesTheReferencesToTheNewIndirection) {
  SShader* shader = Pair("Sea", SHADER_WATER | SHADER_MIRROR, 1, false);
  SShader* water = FindShader("#WaterMirror");
  SShader* bump = FindShader("#WaterBumpMirror");
  std::string log;
  Build(shader, FX_WATER | FX_MIRRORS, &log);
  // The counts are set by hand, as if two holders had asked for the shader and through it for its
  // water mirror.
  shader->m_RefCount = 2;
  water->m_RefCount = 2;
  water->m_State = SHADER_COMPILED;
  // Either of the pair names it; the parse's slot is how a display change asks.
  EXPECT_EQ(Build(shader - 1, FX_WATER | FX_WATER_BUMP | FX_MIRRORS, &log), bump);
  EXPECT_EQ(water->m_RefCount, 0);
  // With its last reference gone the old water mirror falls back from compiled to parsed, while
  // the new one is compiled with the two references it takes over.
  EXPECT_EQ(water->m_State, SHADER_PARSED);
  EXPECT_EQ(bump->m_RefCount, 2);
  EXPECT_EQ(bump->m_State, SHADER_COMPILED);
  // A shader that is no pair is not built.
  EXPECT_EQ(BuildMirrorWaterShader(water), nullptr);
  // Null is accepted and gives null, like a shader that has no parse beside it.
  EXPECT_EQ(BuildMirrorWaterShader(nullptr), nullptr);
}

}  // namespace
