// The demo game's folder as the build leaves it: the pictures texgen draws and
// the glyph page, loose where the game opens them, the reference vertex
// shader, the shader scripts in the first Pak, and the defaults the engine's
// start-up reads.
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "KelIni.h"
#include "TestDir.h"

namespace {

const std::string k_GameDir = std::string(ORVALE_BINARY_DIR) + "/game-data/";

class GameFolder : public CTestDir {
 protected:
  // The value of section/key, or "<missing>".
  static std::string Value(CKelIni& ini, const char* section, const char* key) {
    char buffer[128];
    return ini.GetString(section, key, "<missing>", buffer, sizeof(buffer)) ? buffer : "<missing>";
  }
};

// What the build placed in the game folder is what texgen draws now, at the
// game's sizes, loose where the game opens it.
TEST_F(GameFolder, HoldsThePicturesAndTheReferenceShader) {
  const std::string& game = k_GameDir;
  // The white texture: a 32-bit TGA header and 64 texels of 0xFFFFFFFF.
  const std::string white =
      std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x08\x00\x08\x00\x20\x28", 18) +
      std::string(256, '\xFF');
  EXPECT_EQ(ReadFile(game + "Scripts/White.Tga"), white);
  for (const char* name : {"Menu/Art/Intro.jpg", "Menu/Art/PublisherLogo.jpg", "Menu/Art/Disc.Tga",
                           "Menu/Art/Cursor.Tga", "Menu/Art/CursorLeft.Tga", "Menu/Art/CursorRight.Tga"}) {
    const std::string fresh =
        std::string("fresh") + (std::string(name).find(".jpg") != std::string::npos ? ".jpg" : ".tga");
    ASSERT_EQ(RunCommand(std::string(ORVALE_BINARY_DIR) + "/tools/texgen " + name + " " + fresh), 0) << name;
    const std::string built = ReadFile(game + name);
    EXPECT_FALSE(built.empty()) << name;
    EXPECT_EQ(built, ReadFile(fresh)) << name;
  }
  // The reference vertex shader, assembled: a vs.1.1 token stream.
  const std::string shader = ReadFile(game + "DxShaders/VertexRef02.vso");
  ASSERT_GE(shader.size(), 8u);
  EXPECT_EQ(shader.substr(0, 4), std::string("\x01\x01\xFE\xFF", 4));
  EXPECT_EQ(shader.substr(shader.size() - 4), std::string("\xFF\xFF\x00\x00", 4));
}

// The game's own loaders read each picture by the name the game asks for,
// from the game folder: the JPEGs as true colour, the white texture with its alpha.
TEST_F(GameFolder, TheGameLoadsEachPictureByItsName) {
  struct SCase {
    const char* m_Name;
    const char* m_Info;
    const char* m_Load;
  } cases[] = {
      {"Menu\\Art\\Intro.jpg", "info: X8R8G8B8, 1024 x 768, JPEG\n", "load: X8R8G8B8, 1024 x 768, "},
      {"Menu\\Art\\PublisherLogo.jpg", "info: X8R8G8B8, 256 x 170, JPEG\n", "load: X8R8G8B8, 256 x 170, "},
      {"Scripts\\White.Tga", "info: A8R8G8B8, 8 x 8, TGA\n", "load: A8R8G8B8, 8 x 8, "},
      {"Menu\\Art\\HugeChars.Tga", "info: A8R8G8B8, 256 x 256, TGA\n", "load: A8R8G8B8, 256 x 256, "},
      {"Menu\\Art\\Disc.Tga", "info: A8R8G8B8, 64 x 64, TGA\n", "load: A8R8G8B8, 64 x 64, "},
      {"Menu\\Art\\Cursor.Tga", "info: A8R8G8B8, 32 x 32, TGA\n", "load: A8R8G8B8, 32 x 32, "},
      {"Menu\\Art\\CursorLeft.Tga", "info: A8R8G8B8, 32 x 32, TGA\n", "load: A8R8G8B8, 32 x 32, "},
      {"Menu\\Art\\CursorRight.Tga", "info: A8R8G8B8, 32 x 32, TGA\n", "load: A8R8G8B8, 32 x 32, "},
  };
  for (const SCase& c : cases) {
    std::string output;
    const std::string command = "cd " + k_GameDir +
                                " && env -u DISPLAY -u SDL_VIDEODRIVER " ORVALE_BINARY_DIR "/tools/imginfo '" +
                                c.m_Name + "' 2>&1";
    EXPECT_EQ(RunCommand(command, &output), 0) << c.m_Name << "\n" << output;
    EXPECT_NE(output.find(c.m_Info), std::string::npos) << output;
    EXPECT_NE(output.find(c.m_Load), std::string::npos) << output;
    EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
  }
}

// The defaults ini (below the main one) gives the engine's default path
// written out, a resizable window whose client is the size asked for, and an
// empty texture path, present rather than missing (missing means "Textures").
TEST_F(GameFolder, TheDefaultsGiveTheDefaultPathAndAnEmptyTexturePath) {
  CKelIni defaults;
  ASSERT_EQ(defaults.Load((k_GameDir + "Scripts/GameSys.Ini").c_str()), 1);
  CKelIni main;
  ASSERT_EQ(main.Load(ORVALE_SOURCE_DIR "/data/Orvale.Ini"), 1);
  main.m_Parent = &defaults;
  struct SCase {
    const char* m_Section;
    const char* m_Key;
    const char* m_Value;
  } cases[] = {
      {"3dEngine", "T&L", "1"},        {"3dEngine", "HwSupport", "1"},
      {"Display", "AllowResize", "1"}, {"Display", "EnlargeWindow", "1"},
      {"Path", "Textures", ""},        {"Display", "Bits", "32"},
      {"Display", "Window", "1"},      {"Path", "Shader01", "Scripts\\Engine.Shader"},
  };
  for (const SCase& c : cases) EXPECT_EQ(Value(main, c.m_Section, c.m_Key), c.m_Value) << c.m_Section << "/" << c.m_Key;
  // Bits belongs to the main ini, which the settings program edits.
  EXPECT_EQ(Value(defaults, "Display", "Bits"), "<missing>");
}

// The glyph page of the engine font "HugeChars": 16 x 16 cells of 16 pixels
// from character 0, glyphs opaque white on transparent black (the font's
// proportional widths are read from the empty columns).
TEST_F(GameFolder, TheGlyphPageHoldsEachCharacterInItsCell) {
  const std::string page = ReadFile(k_GameDir + "Menu/Art/HugeChars.Tga");
  ASSERT_EQ(page.size(), 18u + 256u * 256u * 4u);
  EXPECT_EQ(page.substr(0, 18),
            std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01\x20\x28", 18));
  // The texels of one character's cell: opaque white ones and empty ones.
  auto cell = [&](int code, int* ink, int* other) {
    *ink = *other = 0;
    const int x0 = (code % 16) * 16, y0 = (code / 16) * 16;
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x0 + 16; ++x) {
        const std::string texel = page.substr(18 + (static_cast<size_t>(y) * 256 + x) * 4, 4);
        if (texel == std::string(4, '\xFF')) ++*ink;
        else if (texel != std::string(4, '\0')) ++*other;
      }
  };
  int ink = 0, other = 0;
  for (int code : {int{'A'}, int{'g'}, int{'0'}, int{'@'}, 0xE9}) {
    cell(code, &ink, &other);
    EXPECT_GT(ink, 12) << code;
    EXPECT_EQ(other, 0) << code;
  }
  for (int code : {0, 9, int{' '}, 0x81}) {
    cell(code, &ink, &other);
    EXPECT_EQ(ink + other, 0) << code;
  }
}

// The shader scripts ride in the first Pak under the names the engine opens.
TEST_F(GameFolder, TheFirstPakCarriesTheShaderScripts) {
  ASSERT_EQ(RunCommand(std::string(ORVALE_BINARY_DIR) + "/tools/pak extract " + k_GameDir + "Data/Pak01.Pak out"), 0);
  EXPECT_EQ(ReadFile("out/Scripts/Engine.Shader"), ReadFile(ORVALE_SOURCE_DIR "/data/Scripts/Engine.Shader"));
  EXPECT_EQ(ReadFile("out/SpecialFx/WaterMirror.Shader"),
            ReadFile(ORVALE_SOURCE_DIR "/data/SpecialFx/WaterMirror.Shader"));
  EXPECT_FALSE(ReadFile("out/Scripts/Engine.Shader").empty());
  EXPECT_FALSE(Exists(k_GameDir + "Scripts/Engine.Shader"));
}

}  // namespace
