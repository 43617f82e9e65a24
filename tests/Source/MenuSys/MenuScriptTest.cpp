// Menu scripts: one file's global keywords against the menu, font table and
// variables they give, every warning of a bad line word for word, includes
// and their depth, the item lines, the lookups of items and the menu drawing.
#include "MenuScript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MenuLanguage.h"
#include "MenuTestEnv.h"
#include "Shader.h"
#include "ShaderValidation.h"
#include "SpriteBatch.h"

namespace {

// The fixture's shaders and those the scripts below name.
const std::string k_ScriptShaders = std::string(k_MenuTestShaders) +
                                    "Menu/Back\n{\n\tNoMipMap\n\t{\n\t\tMap #White\n\t}\n}\n"
                                    "Menu/Select\n{\n\tNoMipMap\n\t{\n\t\tMap #White\n\t}\n}\n"
                                    "Menu/Font\n{\n\tNoMipMap\n\t{\n\t\tMap Art\\Glyphs\n\t\tblendFunc blend\n\t}\n}\n";

// Two ways to run a script: Load goes through the whole file loader, which also names and resets
// the menu, while Parse calls only the keyword parser. Both return the captured log, so an empty
// string means that the script raised no warning.
class CMenuScriptTest : public CMenuTestEnv {
 protected:
  void SetUp() override {
    CMenuTestEnv::SetUp();
    // The scripts' shaders have to be known when the engine starts, so they go in here. A fatal
    // failure in SetUp keeps the test body from running, and the engine's log is then the message.
    ASSERT_TRUE(StartEngine(k_ScriptShaders)) << m_EngineLog;
  }
  // DefAndAddLines reads this value through /Game/Speed: 3, plus the 1 in its script, gives 4.
  std::string IniLines() const override { return "[Game]\nSpeed = 3\n"; }
  // Loads text as "Test.menu" into menu 1; the log of the load.
  std::string Load(const std::string& text) {
    WriteScript("Test.menu", text);
    return CaptureLog([] { ParseMenuFile("Test.menu", Menu(1)); });
  }
  // Parses text as "Test.menu" into menu 1 with a fresh font table and init
  // variables, which stay for the test to look at; the log of the parse.
  std::string Parse(const std::string& text) {
    WriteScript("Test.menu", text);
    // Cleared before the parse and not after it, so the results stay readable. Without this a
    // second Parse in one test would meet the first one's fonts and log "defined more than once",
    // as with the font Copy, which one test defines in two parses.
    ClearInitVariables();
    ResetMenuFonts();
    return CaptureLog([] { ParseGlobalKeywords(Menu(1), "Menu\\Test.menu", 0); });
  }
  static std::string ShaderName(const SShader* shader) { return shader ? shader->m_Name : "<none>"; }
};

// The whole flag word is compared, not one bit. As the cases share menu 1, this also shows that
// each load drops the flag of the case before it. The last case adds leading blanks, lower case
// and a trailing comment.
TEST_F(CMenuScriptTest, FlagKeywordsSetTheirBits) {
  const struct {
    const char* m_Line;
    int m_Flag;
  } cases[] = {
      {"BlockRant", MENU_BLOCK_RANT},       {"AllowPreview", MENU_ALLOW_PREVIEW},
      {"RantPrevious", MENU_RANT_PREVIOUS}, {"CamNoRotation", MENU_CAM_NO_ROTATION},
      {"RunGame", MENU_RUN_GAME},           {"OnlyInputFromMouse", MENU_ONLY_MOUSE},
      {"SilentMode", MENU_SILENT},          {"  silentmode  // keywords without case", MENU_SILENT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(std::string(c.m_Line) + "\n"), "") << c.m_Line;
    EXPECT_EQ(Menu(1)->m_Flags, c.m_Flag) << c.m_Line;
  }
}

TEST_F(CMenuScriptTest, TheMenuIsNamedAfterItsFileAndResetForIt) {
  CMenu* menu = Menu(1);
  // Values that no load would give, set beforehand so that the zeros expected below can only come
  // from the reset.
  menu->m_Flags = 0x8000;
  menu->m_Timer = 5.0f;
  menu->m_RuntimeVariables[2] = 1.0f;
  EXPECT_EQ(Load("SelectSymbolScale 1.5\nShrinkTo 100 500\n"), "");
  EXPECT_STREQ(menu->m_Name, "Test");
  EXPECT_EQ(menu->m_Flags, 0);
  EXPECT_EQ(menu->m_Timer, 0.0f);
  EXPECT_EQ(menu->m_RuntimeVariables[2], 0.0f);
  // Without a Background line a menu counts as covering the screen.
  EXPECT_EQ(menu->m_CoversScreen, 1);
  EXPECT_FLOAT_EQ(menu->m_SelectSymbolScale, 1.5f);
  // Both numbers of ShrinkTo are positions and are kept as written; the second is not a width
  // added to the first.
  EXPECT_FLOAT_EQ(menu->m_ShrinkLeft, 100.0f);
  EXPECT_FLOAT_EQ(menu->m_ShrinkRight, 500.0f);
  EXPECT_EQ(g_MenuSys.m_CurrentMenu, menu);
  EXPECT_EQ(g_MenuSys.m_OpenMenus, menu);

  // No file of this name is written, so two warnings are due: the length is reported but does not
  // stop the load, which then fails to open the file. Of the 65 letters the menu keeps 63.
  const std::string longName(65, 'L');
  const std::string log = CaptureLog([&] { ParseMenuFile((longName + ".menu").c_str(), menu); });
  EXPECT_EQ(log, "Warning: menu file '" + longName +
                     ".menu' has too long name ! (max = 64 characters)\n"
                     "Warning: can't open menu file 'Menu\\" +
                     longName + ".menu' ?!?\n");
  EXPECT_EQ(std::string(menu->m_Name), longName.substr(0, 63));
}

TEST_F(CMenuScriptTest, CommentsAreSkipped) {
  // Covers a comment at the line start, one after blanks, a block over two lines with a definition
  // behind its end, blank lines and a CR LF ending. The empty log shows that no word of a comment
  // was taken for a keyword.
  EXPECT_EQ(Load("// def A 1\n"
                 "   // def B 1\n"
                 "/* def C 1\n"
                 "def D 1 */ def E 1\n"
                 "\n\t\n"
                 "def F 1 // def G 1\r\n"
                 "BlockRant"),
            "");
  for (const char* name : {"A", "B", "C", "D", "G"}) EXPECT_EQ(FindVariable(name), nullptr) << name;
  EXPECT_EQ(Menu(1)->m_Flags, MENU_BLOCK_RANT);  // the last line needs no line end
}

TEST_F(CMenuScriptTest, DefAndAddLines) {
  // The line order matters. Numbers after a name are multiplied, so X is 5 x 2 = 10. A later def
  // replaces the value: Y is first 10, from X, and then 7 x 3 = 21, which the two Add lines build
  // on.
  EXPECT_EQ(Parse("def X 5 2\n"
                  "def $Name Hello\n"
                  "def $Name World\n"
                  "def Y X\n"
                  "def Y 7 3\n"
                  "Add Y 1\n"
                  "Add Y X 2\n"
                  "def $Count 1\n"
                  "Add $Count 2\n"
                  "def Z /Game/Speed+1\n"
                  "def $Copy Y\n"),
            "");
  EXPECT_FLOAT_EQ(FindVariable("X")->m_Number, 10.0f);
  EXPECT_FLOAT_EQ(FindVariable("Y")->m_Number, 42.0f);  // 21, plus 1, plus 10 x 2
  EXPECT_FLOAT_EQ(FindVariable("Z")->m_Number, 4.0f);
  EXPECT_STREQ(FindVariable("$Name")->m_Entry.m_Value, "World");
  // The value is stored as text but added as a number: "1" and 2 give "3", not "12".
  EXPECT_STREQ(FindVariable("$Count")->m_Entry.m_Value, "3");
  EXPECT_STREQ(FindVariable("$Copy")->m_Entry.m_Value, "Y");  // a run-time variable takes the token as text
}

// A manager that takes every definition and counts the items parsed.
class CHookManager : public CMenuManagerSys {
 public:
  // Returning 1 tells the parser that the definition is dealt with and that the record filled here
  // is to be stored, under the name written into it.
  int DefineVariable(CMenu*, const char* definition, SMenuVariable* variable) override {
    // The pointer leads into the script text just behind the keyword, and that text runs on past
    // the line, so the copy stops at the first line end.
    m_Seen.assign(definition, std::strcspn(definition, "\r\n"));
    std::snprintf(variable->m_Name, sizeof variable->m_Name, "Taken");
    variable->m_Number = 42.0f;
    return 1;
  }
  // Notes the menu's item count at the moment of the call. The tests expect "1 2 3 ", so the item
  // just parsed must already be counted when the hook runs.
  void OnItemParsed(CMenu* menu) override { m_Parsed += std::to_string(menu->m_NumItems) + " "; }
  std::string m_Seen;
  std::string m_Parsed;
};

class CMenuScriptHookTest : public CMenuScriptTest {
 protected:
  CMenuManagerSys* MakeManager() override { return new CHookManager(); }
  // The cast relies on MakeManager above, which makes the manager of this fixture a CHookManager.
  CHookManager& Hooks() { return *static_cast<CHookManager*>(m_Manager); }
};

TEST_F(CMenuScriptHookTest, TheManagerHasTheFirstChanceAtADefinition) {
  ASSERT_EQ(Parse("def Mine 1 2\n"), "");
  EXPECT_EQ(Hooks().m_Seen, "Mine 1 2");
  // The parser must not read the line as well once the manager has taken it, or a variable Mine of
  // 1 x 2 would appear beside Taken.
  EXPECT_EQ(FindVariable("Mine"), nullptr);
  ASSERT_NE(FindVariable("Taken"), nullptr);  // the record it filled is kept
  EXPECT_FLOAT_EQ(FindVariable("Taken")->m_Number, 42.0f);
}

TEST_F(CMenuScriptTest, IncludesReadFromTheIncludingFilesFolder) {
  // inc0 to inc11 each define their number and include the next: inc9 is
  // read at depth 10, where its Include is refused.
  for (int i = 0; i <= 11; ++i)
    WriteScript("Sub/inc" + std::to_string(i) + ".def", "def $Depth" + std::to_string(i) + " " + std::to_string(i) +
                                                            "\nInclude inc" + std::to_string(i + 1) + ".def\n");
  // The inner files name each other without a folder, yet they lie in Sub, so the chain only works
  // if the path follows the including file. The refused include ends the chain but not the load:
  // the two lines after it are still read and give their own warnings.
  const std::string log = Load("Include Sub/inc0.def\nInclude Sub/Missing.def\nInclude\n");
  EXPECT_EQ(log,
            "Warning: too much include file depth !! (Max = 10)\n"
            "Warning: can't open include file 'Menu\\Sub\\Missing.def' in menu 'Test' ?!?\n"
            "Warning: no file name specified after Include in menu 'Test' ?!?\n");
  for (int i = 0; i < 10; ++i) EXPECT_NE(FindVariable(("$Depth" + std::to_string(i)).c_str()), nullptr) << i;
  // inc9 is the last file read, so the definition in inc10 never takes effect although the file
  // exists.
  EXPECT_EQ(FindVariable("$Depth10"), nullptr);
}

TEST_F(CMenuScriptTest, TheDefaultFontIsTheDisplaysUntilAFileDefinesIt) {
  // This script has no Default line, so record 0 must be filled from the display's font. The Copy
  // line is there to show that defining another font leaves record 0 alone.
  ASSERT_EQ(Parse("Font Copy MenuFont 8 9 ff00ff00 0\n"), "");
  // A reference into the table, not a copy: after the second Parse below it shows the new contents
  // of record 0.
  const SMenuFontRecord& base = g_MenuFonts[0];
  EXPECT_STREQ(base.m_Name, "Default");
  EXPECT_EQ(base.m_Font, m_DisplayFont);
  EXPECT_EQ(base.m_Metrics.m_CellWidth, m_DisplayFont->m_CellWidth);
  EXPECT_EQ(base.m_Metrics.m_CellHeight, m_DisplayFont->m_CellHeight);
  EXPECT_EQ(base.m_Metrics.m_TextColor, m_DisplayFont->m_TextColor);
  EXPECT_FLOAT_EQ(base.m_Metrics.m_LineHeight, 1.15f);
  EXPECT_EQ(base.m_Metrics.m_BackgroundKind, 2);
  EXPECT_EQ(base.m_Metrics.m_Align, 2);
  EXPECT_EQ(base.m_Metrics.m_VerticalAlign, 3);
  EXPECT_FLOAT_EQ(base.m_Metrics.m_Spacing, 2.0f);
  EXPECT_STREQ(base.m_BackgroundShader, "RectangleBlend");

  ASSERT_EQ(Parse("Font Default MenuFont 10 12 ff0000ff 0 Left\n"
                  "Font Copy Menu/Font 8 9 ff00ff00 0\n"),
            "");
  // A Default line without a spacing option gives 3, where the record made from the display's font
  // had 2.
  EXPECT_FLOAT_EQ(base.m_Metrics.m_Spacing, 3.0f);
  EXPECT_EQ(base.m_Font, FindFont("MenuFont"));
  const SMenuFontRecord* copy = FindFontRecord("copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_Font, FindFont("Menu\\Font"));  // the tokenizer turns '/' into '\'
  // Copy names no alignment or spacing, so it takes 0 (Left) and 3 from the file's Default line.
  // Its size and colours come from its own line.
  EXPECT_EQ(copy->m_Metrics.m_Align, 0);            // from "Default"
  EXPECT_FLOAT_EQ(copy->m_Metrics.m_Spacing, 3.0f);
  EXPECT_EQ(copy->m_Metrics.m_CellWidth, 8.0f);
  EXPECT_EQ(copy->m_Metrics.m_TextColor, 0xff00ff00u);
  // The Default line fills record 0 again instead of taking a new one, so only Copy adds to the
  // count.
  EXPECT_EQ(g_NumMenuFonts, 2);

  // The framework's font serves as well when it is the display's.
  CKelFontEx* framework = new CKelFontEx("MenuFont", 0x7f000000);
  CKelFontEx* kept = g_HugeChars;
  g_HugeChars = framework;
  g_Display->m_CurrentFont = framework;
  ResetMenuFonts();
  EXPECT_EQ(g_MenuFonts[0].m_Font, framework);
  // Both globals go back before the delete, so neither the display nor g_HugeChars is left
  // pointing at a freed font.
  g_Display->m_CurrentFont = m_DisplayFont;
  g_HugeChars = kept;
  delete framework;
}

TEST_F(CMenuScriptTest, FontLinesAndTheirOptions) {
  // Width and height may be expressions with variables: W gives 20, and W+1 in the FontSize line
  // gives 21. FontSize changes only the size of a font already defined, here from 8 x 9 to 30 x
  // 21.
  ASSERT_EQ(Parse("def W 20\n"
                  "Font Big Menu/Font W 24 ffffffff 7f000000 Center Top Shadow2\n"
                  "Font Fixed MenuFont 8 9 ff00ff00 0 FixedWidth AS4 LH1.5 Left Bottom MyBack\n"
                  "Font Prop MenuFont 8 9 ff00ff00 0 FixedWidth PropWidth Shadow Right Center Left\n"
                  "FontSize Prop 30 W+1\n"),
            "");
  const SMenuFontRecord* big = FindFontRecord("Big");
  ASSERT_NE(big, nullptr);
  // Center is read by its place. As the first alignment word it is horizontal, as here (2); after
  // Right, as in the font Prop, it is vertical (also 2, but in m_VerticalAlign).
  EXPECT_EQ(big->m_Metrics.m_Align, 2);
  EXPECT_EQ(big->m_Metrics.m_VerticalAlign, 3);
  EXPECT_FLOAT_EQ(big->m_Metrics.m_Shadow, 0.17f);
  EXPECT_FLOAT_EQ(big->m_Metrics.m_CellWidth, 20.0f);
  EXPECT_FLOAT_EQ(big->m_Metrics.m_CellHeight, 24.0f);
  EXPECT_EQ(big->m_Metrics.m_TextColor, 0xffffffffu);
  EXPECT_EQ(big->m_Metrics.m_Background, 0x7f000000u);
  // The line names no background shader, so the default one stays.
  EXPECT_STREQ(big->m_BackgroundShader, "RectangleBlend");

  const SMenuFontRecord* fixed = FindFontRecord("Fixed");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->m_Metrics.m_Flags & FONT_FIXED_WIDTH, FONT_FIXED_WIDTH);
  EXPECT_FLOAT_EQ(fixed->m_Metrics.m_WidestGlyph, 0.75f);
  EXPECT_FLOAT_EQ(fixed->m_Metrics.m_Spacing, 4.0f);
  EXPECT_FLOAT_EQ(fixed->m_Metrics.m_LineHeight, 1.5f);
  EXPECT_EQ(fixed->m_Metrics.m_Align, 0);
  EXPECT_EQ(fixed->m_Metrics.m_VerticalAlign, 4);
  // A word that is none of the options is taken as the name of the background shader.
  EXPECT_STREQ(fixed->m_BackgroundShader, "MyBack");

  const SMenuFontRecord* prop = FindFontRecord("Prop");
  ASSERT_NE(prop, nullptr);
  // PropWidth undoes the FixedWidth before it, as the options are applied from left to right.
  EXPECT_EQ(prop->m_Metrics.m_Flags & FONT_FIXED_WIDTH, 0);
  // Plain Shadow is half of Shadow2: 0.085 against 0.17.
  EXPECT_FLOAT_EQ(prop->m_Metrics.m_Shadow, 0.085f);
  EXPECT_EQ(prop->m_Metrics.m_Align, 1);
  EXPECT_EQ(prop->m_Metrics.m_VerticalAlign, 2);
  EXPECT_STREQ(prop->m_BackgroundShader, "Left");  // no vertical word
  EXPECT_FLOAT_EQ(prop->m_Metrics.m_CellWidth, 30.0f);
  EXPECT_FLOAT_EQ(prop->m_Metrics.m_CellHeight, 21.0f);

  // A card too weak for the full shaders draws no shadows.
  const DWORD limits = g_DeviceLimits;
  g_DeviceLimits |= LIMIT_TOO_WEAK_CARD;
  const std::string log = Parse("Font Big MenuFont 8 8 ffffffff 0 Shadow2\n");
  // Put back before the check, because a failing ASSERT leaves the test at once and the changed
  // limits would stay for the tests after it.
  g_DeviceLimits = limits;
  ASSERT_EQ(log, "");
  EXPECT_EQ(FindFontRecord("Big")->m_Metrics.m_Shadow, 0.0f);
}

TEST_F(CMenuScriptTest, TheSeventeenthFontIsRefused) {
  std::string text;
  // F1 to F15 fill the table together with Default in record 0. Of the three lines added after
  // them, Default and F1 reuse their records, and only Extra needs a seventeenth.
  for (int i = 1; i < MAX_MENU_FONTS; ++i) text += "Font F" + std::to_string(i) + " MenuFont 8 8 ffffffff 0\n";
  text += "Font Default MenuFont 8 8 ffffffff 0\nFont F1 MenuFont 9 9 ffffffff 0\nFont Extra MenuFont 8 8 ffffffff 0\n";
  EXPECT_EQ(Parse(text),
            "Info: font 'F1' defined more than once in menu 'Test'\n"
            "Warning: too much fonts defined in menu 'Test' (Max = 16)\n");
  EXPECT_EQ(g_NumMenuFonts, MAX_MENU_FONTS);
  EXPECT_EQ(FindFontRecord("Extra"), nullptr);
  EXPECT_FLOAT_EQ(FindFontRecord("F1")->m_Metrics.m_CellWidth, 9.0f);  // redefined in place
}

TEST_F(CMenuScriptTest, ASelectedFontBecomesTheMenusSelectedItemFont) {
  CMenu* menu = Menu(1);
  // The same line twice, with an empty log expected: unlike other fonts, Selected may be repeated
  // without the "defined more than once" message.
  ASSERT_EQ(Load("Font Selected MenuFont 10 20 ffffff00 0 LH2 Menu/Select\nFont Selected MenuFont 10 20 ffffff00 0 "
                 "LH2 Menu/Select\n"),
            "");
  EXPECT_EQ(menu->m_SelectedFont, FindFont("MenuFont"));
  // For the selected font the line height is already multiplied out: LH2 times the height of 20
  // gives 40. In the font table m_LineHeight is still the bare factor.
  EXPECT_FLOAT_EQ(menu->m_SelectedMetrics.m_LineHeight, 40.0f);
  EXPECT_EQ(menu->m_SelectedMetrics.m_Kind, 3);
  EXPECT_EQ(menu->m_SelectedMetrics.m_TextColor, 0xffffff00u);
  EXPECT_EQ(ShaderName(menu->m_SelectedBackground), "Menu\\Select");

  // A file without a Selected font must not inherit the one from the menu's previous load.
  ASSERT_EQ(Load("BlockRant\n"), "");
  EXPECT_EQ(menu->m_SelectedFont, nullptr);
  EXPECT_EQ(menu->m_SelectedBackground, nullptr);
}

TEST_F(CMenuScriptTest, BackgroundLines) {
  // The script gives x, y, width and height, the menu keeps the edges: 10 + 100 = 110 and 20 + 50
  // = 70. Without a rectangle the image fills 640 x 480 and covers the screen; without a colour it
  // is white. The two-line cases show what a later line leaves in place: #None keeps the flags of
  // #Game, and #PreviousMenu drops the shader but keeps the rectangle.
  const struct {
    const char* m_Line;
    int m_Flags;
    int m_Covers;
    float m_Rect[4];
    D3DCOLOR m_Colour;
    const char* m_Shader;
  } cases[] = {
      {"Background Menu/Back 10 20 100 50 ff000000 Rounded",
       MENU_BACKGROUND_BELOW | MENU_ROUNDED,
       0,
       {10, 20, 110, 70},
       0xff000000,
       "Menu\\Back"},
      {"Background Menu/Back 10 20 100 50", MENU_BACKGROUND_BELOW, 0, {10, 20, 110, 70}, 0xffffffff, "Menu\\Back"},
      {"Background Menu/Back", 0, 1, {0, 0, 640, 480}, 0xffffffff, "Menu\\Back"},
      {"Background #PreviousMenu", MENU_BACKGROUND_BELOW, 0, {}, 0xffffffff, "<none>"},
      {"Background #Game", MENU_BACKGROUND_BELOW | MENU_BACKGROUND_GAME, 0, {}, 0xffffffff, "<none>"},
      {"Background #Game\nBackground #None", MENU_BACKGROUND_BELOW | MENU_BACKGROUND_GAME, 1, {}, 0xffffffff, "<none>"},
      {"Background Menu/Back\nBackground #PreviousMenu",
       MENU_BACKGROUND_BELOW,
       0,
       {0, 0, 640, 480},
       0xffffffff,
       "<none>"},
  };
  CMenu* menu = Menu(1);
  for (const auto& c : cases) {
    // Zeroed so that the cases with an empty rectangle prove that their line writes none;
    // otherwise the numbers of an earlier case could still be there.
    for (float& v : menu->m_BackgroundRect) v = 0.0f;
    EXPECT_EQ(Load(std::string(c.m_Line) + "\n"), "") << c.m_Line;
    EXPECT_EQ(menu->m_Flags, c.m_Flags) << c.m_Line;
    EXPECT_EQ(menu->m_CoversScreen, c.m_Covers) << c.m_Line;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(menu->m_BackgroundRect[i], c.m_Rect[i]) << c.m_Line << " " << i;
    EXPECT_EQ(menu->m_BackgroundColor, c.m_Colour) << c.m_Line;
    EXPECT_EQ(ShaderName(menu->m_BackgroundShader), c.m_Shader) << c.m_Line;
  }
}

TEST_F(CMenuScriptTest, ASecondImageSelectedReplacesTheFirstAndWarns) {
  EXPECT_EQ(Load("ImageSelected Menu/Back\n"), "");
  SShader* first = g_MenuSys.m_ImageSelected;
  ASSERT_EQ(ShaderName(first), "Menu\\Back");
  // Read while the image is in use, as the check below compares against it. The image belongs to
  // g_MenuSys and not to one menu, so it outlives this load and the next file meets it.
  const int references = first->m_RefCount;
  EXPECT_EQ(Load("ImageSelected Menu/Select\n"),
            "Warning: 'ImageSelected' globally specified more than 1 time (from menu 'Test')\n");
  EXPECT_EQ(ShaderName(g_MenuSys.m_ImageSelected), "Menu\\Select");
  EXPECT_EQ(first->m_RefCount, references - 1);  // the first was given back
}

TEST_F(CMenuScriptTest, EveryBadLineLogsItsWarning) {
  // The texts are compared to the letter, with their own spelling and punctuation, so a change to
  // a message in the parser needs the same change here. One case expects an empty log: a single
  // Default line and a repeated Selected are both allowed.
  const struct {
    const char* m_Lines;
    const char* m_Log;
  } cases[] = {
      {"Frobnicate 1", "Warning; Unknown global keyword 'Frobnicate' in menu 'Test'\n"},
      {"Include", "Warning: no file name specified after Include in menu 'Test' ?!?\n"},
      {"Include None.def", "Warning: can't open include file 'Menu\\None.def' in menu 'Test' ?!?\n"},
      {"def", "Warning: no name specified after keyword 'def' in menu 'Test'\n"},
      {"def X 1\ndef X", "Warning: no value specified after redefinition of 'X' in menu 'Test'\n"},
      {"def X Nope", "Warning: Variable 'Nope' is not defined in Menu 'Test'\n"},
      {"Add", "Warning: no Variable specified after 'Add' in Item 'Test/0/[Not in an Item]'\n"},
      {"Add Nope 1", "Warning: Variable 'Nope' is not defined (in 'Add' of 'Test/0/[Not in an Item]')\n"},
      {"def X 1\nAdd X", "Warning: no Variable/Value specified after 'Add X' in Item 'Test/0/[Not in an Item]'\n"},
      {"Background", "Warning: nothing specified after 'Background' in menu 'Test'\n"},
      {"Background Menu/Back 1 2 3 4 ff000000 Square",
       "Warning: unknow parameter 'Square' specified after 'Background' in menu 'Test'\n"},
      {"Background Menu/Back 1 2", "Warning: no 'width' specified for rectangle after 'Background' in 'Test'\n"},
      {"CursorZone 1 2 3", "Warning: no 'down y' specified for rectangle after 'CursorZone' in 'Test'\n"},
      {"CursorZone", "Warning: no 'left x' specified for rectangle after 'CursorZone' in 'Test'\n"},
      {"Font", "Warning: no name specified after keyword 'Font' in menu 'Test'\n"},
      {"Font A", "Warning: no shader specified for 'Font A' in menu 'Test'\n"},
      {"Font A MenuFont", "Warning: no width specified for 'Font A' in menu 'Test'\n"},
      {"Font A MenuFont 8", "Warning: no height specified for 'Font A' in menu 'Test'\n"},
      {"Font A MenuFont 8 8", "Warning: no color specified for 'Font A' in menu 'Test'\n"},
      {"Font A MenuFont 8 8 ffffffff", "Warning: no background color specified for 'Font A' in menu 'Test'\n"},
      {"Font A MenuFont 8 8 ffffffff 0\nFont A MenuFont 8 8 ffffffff 0",
       "Info: font 'A' defined more than once in menu 'Test'\n"},
      {"Font Default MenuFont 8 8 ffffffff 0\nFont Selected MenuFont 8 8 ffffffff 0\n"
       "Font Selected MenuFont 8 8 ffffffff 0",
       ""},
      {"FontSize", "Warning: no name specified after keyword 'FontSize' in menu 'Test'\n"},
      {"FontSize Nope 1 2", "Warning: Font 'Nope' specified after 'FontSize' doesn't exist in menu 'Test'\n"},
      {"FontSize Default", "Warning: no width specified for 'Font Default' in menu 'Test'\n"},
      {"FontSize Default 8", "Warning: no height specified for 'Font Default' in menu 'Test'\n"},
      {"ShrinkTo", "Warning: no LeftX specified after keyword 'ShrinkTo' in menu 'Test'\n"},
      {"ShrinkTo 10", "Warning: no RightX specified after keyword 'ShrinkTo' in menu 'Test'\n"},
      {"ImageSelected Menu/Back\nImageSelected Menu/Back",
       "Warning: 'ImageSelected' globally specified more than 1 time (from menu 'Test')\n"},
  };
  for (const auto& c : cases) {
    // Gives back an image left from earlier, so that the case with two ImageSelected lines warns
    // for its second line only.
    ReleaseMenuShader(g_MenuSys.m_ImageSelected, 0);
    // The extra line also guards the line end: a keyword without its argument, such as a bare "def
    // X", must warn and not take BlockRant from the next line as its value.
    EXPECT_EQ(Load(std::string(c.m_Lines) + "\nBlockRant\n"), c.m_Log) << c.m_Lines;
    EXPECT_EQ(Menu(1)->m_Flags & MENU_BLOCK_RANT, MENU_BLOCK_RANT) << c.m_Lines;  // the next line is read
  }
}

TEST_F(CMenuScriptTest, CursorZoneReadsFourValues) {
  // The four values are edges and are kept as written, unlike a Background rectangle, whose width
  // and height are added to its corner. A minus before a variable negates it, so -H gives -8.
  EXPECT_EQ(Load("def H 8\nCursorZone -4 -H 4 H\n"), "");
  const float expected[4] = {-4, -8, 4, 8};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(g_MenuSys.m_CursorZone[i], expected[i]) << i;
}

TEST_F(CMenuScriptHookTest, ItemLinesTakeTheNextPoolItemsWithTheDefaultFont) {
  CMenu* menu = Menu(1);
  const std::string log = Load(
      "Font Default MenuFont 10 12 ff0000ff 0 LH2\n"
      "item Title\n"
      "{\n"
      "}\n"
      "item Play\n"
      "{\n"
      "\tOnAction\n"
      "\t{\n"
      "\t\tMenuBack\n"
      "\t}\n"
      "}\n"
      "RunGame\n"
      "item Quit\n"
      "{\n"
      "\tOnAction\n"
      "\t{\n"
      "\t\tMenuBack\n"
      "\t}\n"
      "}\n");
  EXPECT_EQ(log, "");
  EXPECT_EQ(menu->m_Flags, MENU_RUN_GAME);  // the file goes on after a block
  ASSERT_EQ(menu->m_NumItems, 3);
  EXPECT_EQ(g_NumItems, 3);
  // A menu's items are a run inside the shared pool; the menu holds only the start and the count.
  EXPECT_EQ(menu->m_Items, &g_ItemPool[0]);
  EXPECT_STREQ(menu->m_Items[0].m_Graphics.m_Name, "Title");
  EXPECT_STREQ(menu->m_Items[2].m_Graphics.m_Name, "Quit");
  EXPECT_EQ(menu->m_SelectedItem, &menu->m_Items[1]);  // the first with an action
  EXPECT_EQ(menu->m_SelectedIndex, 1);
  // One call for each item, with or without an action.
  EXPECT_EQ(Hooks().m_Parsed, "1 2 3 ");
  const SMenuItemGraphics& title = menu->m_Items[0].m_Graphics;
  // Title has no font line of its own, so its font, colour and background shader come from the
  // file's Default font.
  EXPECT_EQ(title.m_Font, FindFont("MenuFont"));
  EXPECT_EQ(title.m_Metrics.m_TextColor, 0xff0000ffu);
  EXPECT_EQ(ShaderName(title.m_BackgroundShader), "RectangleBlend");

  // The next file's items follow in the pool.
  Load("item Next\n{\n}\n");
  // The pool is not rewound between files. Even though the same menu is loaded again, its new item
  // goes behind the three earlier ones, while the menu's own count starts over.
  EXPECT_EQ(menu->m_Items, &g_ItemPool[3]);
  EXPECT_EQ(menu->m_NumItems, 1);
}

TEST_F(CMenuScriptHookTest, AnItemPastTheLimitIsReadButNotKept) {
  SMenuLimits limits;
  limits.m_MaxItem = 2;
  // The limit takes effect through the pools, so they are made anew before the load.
  MakePools(limits);
  CMenu* menu = Menu(1);
  const std::string log = Load(
      "item A\n{\n}\n"
      "item B\n{\n}\n"
      "item C\n{\n\tSelected\n\tOnAction\n\t{\n\t\tMenuBack\n\t}\n}\n"
      "item D\n{\n}\n"
      "BlockRant\n");
  // One warning for each refused item, C and D.
  EXPECT_EQ(log,
            "Warning: too much items for all menus !! (Max = 2)\n"
            "Warning: too much items for all menus !! (Max = 2)\n");
  EXPECT_EQ(menu->m_NumItems, 2);
  EXPECT_EQ(g_NumItems, 2);
  // C asks to be selected and has an action, but it was not kept, so the menu must not point at
  // it. A and B have no action and are not chosen in its place.
  EXPECT_EQ(menu->m_SelectedItem, nullptr);
  // The blocks of the refused items are read through to their closing brace; if they were not,
  // their lines would be taken for global keywords and this last line might be missed.
  EXPECT_EQ(menu->m_Flags, MENU_BLOCK_RANT);
  EXPECT_EQ(Hooks().m_Parsed, "1 2 ");
  EXPECT_EQ(FindItemByName("C"), nullptr);
}

TEST_F(CMenuScriptTest, AMissingTextCodeNamesTheMenuWhoseFileIsRead) {
  WriteScript("lang_English.txt", "PlayT Play\n");
  // The language comes first, because the codes are looked up while the items are parsed: PlayT is
  // already "Play" when the load returns.
  CaptureLog([] { LoadLanguage("Menu", "English", 1); });
  EXPECT_EQ(Load("item A\n{\n\tText PlayT\n\tHelpText NoSuchT\n}\n"),
            "Warning: unknown TextCode 'NoSuchT' in menu 'Test'\n");
  EXPECT_STREQ(Menu(1)->m_Items[0].m_Graphics.m_Text, "Play");
  // Once the menus are loaded (Init clears the current menu) none is named.
  SetCurrentMenu(-1);
  EXPECT_EQ(CaptureLog([] { GetText("NoSuchT", 1); }), "Warning: unknown TextCode 'NoSuchT' in menu '<not in menu>'\n");
}

TEST_F(CMenuScriptTest, ItemsAreFoundByNameInTheMenuThenInGlobal) {
  WriteScript("Global.Def", "item Back\n{\n}\nitem Edit\n{\n}\n");
  // Read before the menu's file, so Global's items come first in the pool: Back, Edit, then the
  // menu's Play and edit.
  CaptureLog([] { ParseMenuFile("Global.Def", Menu(0)); });
  CMenu* global = Menu(0);
  CMenu* menu = Menu(1);
  ASSERT_EQ(global->m_NumItems, 2);
  EXPECT_STREQ(global->m_Name, "Global");
  EXPECT_EQ(Load("item Play\n{\n}\nitem edit\n{\n}\n"), "");
  SMenuItem* play = &menu->m_Items[0];
  SMenuItem* ownEdit = &menu->m_Items[1];
  SMenuItem* back = &global->m_Items[0];
  // The search goes through the given menu, then Global, and ignores case. With m_OrFirst set, a
  // name found in neither gives Global's first item, here Back. Without a menu only Global is
  // searched, and a search from Global does not reach other menus, so Play is not found there.
  const struct {
    CMenu* m_Menu;
    const char* m_Name;
    int m_OrFirst;
    SMenuItem* m_Found;
  } cases[] = {
      {menu, "EDIT", 0, ownEdit},
      {menu, "back", 0, back},
      {menu, "None", 1, back},
      {menu, "None", 0, nullptr},
      {nullptr, "Edit", 0, &global->m_Items[1]},
      {global, "Play", 0, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(FindItem(c.m_Menu, c.m_Name, c.m_OrFirst), c.m_Found) << c.m_Name;

  // This lookup returns the graphics part of the item, not the item itself.
  EXPECT_EQ(FindItemAnywhere(menu, "Edit"), &ownEdit->m_Graphics);
  EXPECT_EQ(FindItemAnywhere(global, "PLAY"), &play->m_Graphics);  // among all items when the menu lacks it
  EXPECT_EQ(FindItemAnywhere(nullptr, "Edit"), &global->m_Items[1].m_Graphics);
  EXPECT_EQ(FindItemAnywhere(menu, "None"), nullptr);
  // Searching by name alone takes no account of a menu: the result is Global's Edit, although menu
  // 1 has its own.
  EXPECT_EQ(FindItemByName("edit"), &global->m_Items[1]);
  EXPECT_EQ(FindItemByName("Play"), play);
}

TEST_F(CMenuScriptTest, OrFirstGivesNoneWhenGlobalHasNoItem) {
  EXPECT_EQ(Load("item Play\n{\n}\n"), "");
  // Global is not loaded in this test, so there is no first item to fall back on, and the answer
  // must be null and not an unused pool entry.
  EXPECT_EQ(FindItem(Menu(1), "None", 1), nullptr);
  // A real match goes before the fallback.
  EXPECT_EQ(FindItem(Menu(1), "play", 1), &Menu(1)->m_Items[0]);
}

TEST_F(CMenuScriptTest, DrawingWalksTheItemsAndPutsTheShrinkBandBack) {
  CMenu* menu = Menu(1);
  ASSERT_EQ(Load("ShrinkTo 100 300\nBackground Menu/Back 10 20 100 50 ff000000 Rounded\n"
                 "item A\n{\n}\nitem B\n{\n}\n"),
            "");
  // Set by hand together with the flag, so that the null expected after the draw shows that Draw
  // clears the menu's default back item.
  menu->m_DefaultBackItem = &menu->m_Items[1];
  menu->m_Flags |= MENU_SUBMENU_BACK;
  // Differs from the menu's own band of 100 to 300. If Draw left its band behind, the checks below
  // would find those numbers instead of 5 and 600.
  ShrinkBandLeft = 5.0f;
  ShrinkBandRight = 600.0f;
  const float position[3] = {40.0f, 0.0f, 0.0f};
  // Makes another menu current, so that the check below shows that Draw itself switches to the
  // menu it draws.
  SetCurrentMenu(0);
  CMenu::Draw(menu, 1, position, 1, 0);
  EXPECT_EQ(g_MenuSys.m_CurrentMenu, menu);
  EXPECT_EQ(menu->m_ContextItem, nullptr);
  EXPECT_EQ(menu->m_DefaultBackItem, nullptr);
  EXPECT_FLOAT_EQ(ShrinkBandLeft, 5.0f);
  EXPECT_FLOAT_EQ(ShrinkBandRight, 600.0f);
  CMenu::Draw(menu, 0, nullptr, 0, 1);  // a layout pass of a menu without a position
}

TEST_F(CMenuScriptTest, DrawingAddsTheBackgroundToThe2DBatch) {
  const struct {
    // Rounded decides the kind of batch. Nothing may be added when drawing is turned off, or when
    // the background has no shader, as with #PreviousMenu.
    const char* m_Line;
    int m_Draw;
    int m_Kind;  // -1: nothing added
  } cases[] = {
      {"Background Menu/Back 10 20 100 50 ff000000 Rounded", 1, BATCH_ROUNDED_RECTS},
      {"Background Menu/Back 10 20 100 50 ff000000", 1, BATCH_QUADS},
      {"Background Menu/Back", 1, BATCH_QUADS},
      {"Background Menu/Back", 0, -1},
      {"Background #PreviousMenu", 1, -1},
  };
  CMenu* menu = Menu(1);
  for (const auto& c : cases) {
    ASSERT_EQ(Load(std::string(c.m_Line) + "\n"), "") << c.m_Line;
    // Whatever is still waiting is drawn first, and then shader and kind are set to "nothing".
    // What the batch holds afterwards was put there by this one Draw.
    FlushSpriteBatch(g_Display);
    g_SpriteBatch.m_Shader = nullptr;
    g_SpriteBatch.m_Kind = -1;
    CMenu::Draw(menu, 1, nullptr, c.m_Draw, 1);
    EXPECT_EQ(g_SpriteBatch.m_Kind, c.m_Kind) << c.m_Line;
    EXPECT_EQ(g_SpriteBatch.m_Shader, c.m_Kind < 0 ? nullptr : menu->m_BackgroundShader) << c.m_Line;
    // Empties the batch again before the next case loads its own background into the same menu.
    FlushSpriteBatch(g_Display);
  }
}

}  // namespace
