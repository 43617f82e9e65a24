// Item drawing: show and select conditions, life, check buttons and sliders
// with graph items, the value text of every value kind, joystick binding
// names, the mouse's half of an item, embedded sub-menus (entered again when
// their values change, never drawn inside themselves), the help box, and the
// pixels of a percent-sized image and of the selection symbols.
#include "MenuItemDraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BmpPixel.h"
#include "Controls.h"
#include "DeviceBuffers.h"
#include "MenuExecutor.h"
#include "MenuItemLayout.h"
#include "MenuNavigation.h"
#include "MenuRuntime.h"
#include "MenuStack.h"
#include "MenuTestEnv.h"
#include "SpriteBatch.h"

namespace {

// Fixture that runs item drawing against real parsed scripts. Each test writes a menu script
// through Load, may change the ini or the mouse globals, then draws or lays out an item and reads
// the result back from the item, from g_MenuRun, from the last printed text's edges or from a
// screenshot. The menus, the ini, the clock and the drawing state are globals, so a test has to
// reset what it changes beyond what TearDown covers.
class CItemDrawTest : public CMenuTestEnv {
 protected:
  // The values are chosen to be told apart: Volume is 0.5 for ranges of 0 to 1, Fx is 25 for
  // ranges of 0 to 100, and Name2 holds a raw %s so that a value treated as a format string would
  // show at once.
  std::string IniLines() const override {
    return "[Sound]\nVolume = 0.5\nFx = 25\n[Game]\nLevel = 1\nFlag = 0\nSlot = 1\n"
           "[Names]\nName1 = Anna\nName2 = Bob%s\n";
  }
  // The order matters: the base set-up comes first, then the menu pools, and the language file has
  // to be written before LoadLanguage reads it.
  void SetUp() override {
    CMenuTestEnv::SetUp();
    SMenuLimits limits;
    // The tests use menu indices 1 and 2, so the pool needs at least three places.
    limits.m_NumMenus = 3;
    MakePools(limits);
    // Scripts embed the second menu by this name, as in "SubMenu Inner".
    std::snprintf(Menu(2)->m_Name, MAX_MENU_NAME, "Inner");
    g_MenuRun = SMenuRuntime();
    g_MenuOpenTime = 0.0;
    // Each line is a key followed by its text. Numbered keys start at 01, so the value 0 of an
    // item called Mode finds Mode01. Some keys the tests ask for, such as Gone01, HatLeft and
    // Slider, have no line here, because their fallback texts are tested too.
    WriteScript("lang_English.txt",
                "Hi Hi\nA A\nAA AA\nAAAA AAAA\nVolLabel Vol:\nNameLabel Name:\nTuneFormat Music:%s!\nPlain Plain\n"
                "Nothing Nothing\nShown Shown 100%%\nMode01 Quiet\nMode02 Loud\nTune01 Waltz\nPick01 %s and %s\nButton "
                "Bouton\nHat Chapeau\nHatUp haut\n"
                "Axe2> Axis two right\n");
    CaptureLog([] { LoadLanguage("Menu", "English", 1); });
  }
  // These globals outlive the fixture object, so a clock or a help box pointer left behind would
  // reach the next test.
  void TearDown() override {
    g_MenuRun = SMenuRuntime();
    g_EngineClock = 0.0;
    g_MenuOpenTime = 0.0;
    CMenuTestEnv::TearDown();
  }

  // Loads script as menu index (1 "Test", 2 "Inner").
  void Load(const std::string& script, int index = 1) {
    const std::string name = index == 1 ? "Test.menu" : "Inner.menu";
    WriteScript(name, script);
    // The log of this parse replaces the former one, so after loading two menus ScriptWarnings
    // covers just the second.
    m_Log = CaptureLog([&] { ParseMenuFile(name.c_str(), Menu(index)); });
    // Menu 1 becomes current even after menu 2 was loaded, since the drawing helpers work on menu
    // 1.
    SetCurrentMenu(1);
  }
  static SMenuItem* Item(int n, int menu = 1) { return &Menu(menu)->m_Items[n]; }
  // One drawing pass (or layout pass) of one item of menu 1.
  static void Draw(SMenuItem* item, int selected = 0, int draw = 1) {
    // With the origin at zero, the positions in a script can be compared directly with the drawn
    // ones.
    static const float k_Origin[3] = {};
    // DrawItem is called here without CMenu::Draw around it, so the helper sets the menu's context
    // item itself.
    Menu(1)->m_ContextItem = item;
    DrawItem(item, Menu(1), selected, k_Origin, draw);
  }
  // The value text as the item shows it (the formatter's escapes undone).
  static std::string Shown(SMenuItem* item) {
    // ItemValueText doubles percent signs so that its result can go through the formatter later.
    // One formatting pass turns "50%%" into "50%" and "Bob%%s" into "Bob%s".
    char escaped[256], shown[256];
    ItemValueText(item, escaped, sizeof escaped);
    FormatScriptText(shown, sizeof shown, escaped, nullptr, nullptr);
    return shown;
  }
  // Tests that measure text or read pixels must call this first and stop when it returns false.
  // The Block shader is plain white and takes colour and alpha from the entity, so a script's
  // Color line decides the pixels an image leaves.
  bool StartDrawing() {
    if (!StartEngine(std::string(k_MenuTestShaders) +
                     "Block\n{\n\tNoMipMap\n\t{\n\t\tMap #White\n\t\tRgbGen Entity\n\t\tAlphaGen Entity\n\t}\n}\n"))
      return false;
    // With hardware vertex processing the static mesh buffers have to exist before a frame is
    // drawn; if they can't be made, the whole start counts as failed.
    if (g_EngineFlags & ENGINE_HW_TNL) {
      testing::internal::CaptureStdout();
      const bool placed = CreateStaticMeshBuffers();
      testing::internal::GetCapturedStdout();
      if (!placed) return false;
    }
    return true;
  }
  // One frame whose 2D pass draws the items of menu 1 as a drawing pass of
  // the top menu does, then the queued symbols; the back buffer's BMP.
  std::string RenderMenu() {
    // The drawing runs from inside RenderFrame through the 2D hook. Symbols are queued while the
    // items are drawn, so PrintQueuedSymbols has to follow CMenu::Draw or the picture would lack
    // them.
    Draw2DHook = [] {
      g_MenuRun.m_DrawingTop = 1;
      static const float k_Origin[3] = {};
      CMenu::Draw(Menu(1), 1, k_Origin, 1, 1);
      PrintQueuedSymbols();
    };
    // Cleared to black, so a pixel that reads 0x000000 means nothing visible was drawn there.
    g_Display->Clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, nullptr);
    g_Display->m_Device->BeginScene();
    RenderFrame(1.0, 1);
    g_Display->m_Device->EndScene();
    // The hook is global; left set, it would draw menu 1 again in later frames.
    Draw2DHook = nullptr;
    testing::internal::CaptureStdout();
    const int saved = g_Display->SaveScreenshot("picture", 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(saved, 1);
    return ReadFile("picture.Bmp");
  }

  // The warnings of the script itself (the engine's start-up may have its own).
  std::string ScriptWarnings() const {
    // Goes through m_Log line by line and keeps the lines that mention an item, a text code or a
    // shader. A last line without a line break is taken up to the end of the log, and start then
    // passes the end and stops the loop.
    std::string out;
    size_t start = 0;
    while (start < m_Log.size()) {
      size_t end = m_Log.find('\n', start);
      if (end == std::string::npos) end = m_Log.size();
      const std::string line = m_Log.substr(start, end - start);
      if (line.find("Item") != std::string::npos || line.find("TextCode") != std::string::npos ||
          line.find("shader '") != std::string::npos)
        out += line + "\n";
      start = end + 1;
    }
    return out;
  }

  // Log text of the latest capture, replaced by each Load and by tests that capture a drawing
  // call. ScriptWarnings filters this text, so it has to be filled before that call.
  std::string m_Log;
};

// Gives an item an action that needs no ini value. An item without any action can't be selected,
// so tests of selection add this block.
const char k_Act[] = "OnAction\n{\nMenuBack\n}\n";

TEST_F(CItemDrawTest, ConditionsShowAndSelectAnItem) {
  // A condition holds when the ini value lies in the given range, ends included. Conditions on
  // following lines must all hold unless the later one carries !Or. With Level 1 and Flag 0,
  // "Level 2 3" fails but "Flag 0 0 !Or" rescues it, while "Level 1 1" followed by a plain "Flag 5
  // 5" hides the item. Name1 is Anna, which reads as the number 0.
  const struct {
    const char* m_Lines;
    bool m_Visible, m_Selectable;
  } cases[] = {
      {"ShowIf /Game/Level 1 1", true, true},
      {"ShowIf /Game/Level 1 1\nShowIf /Game/Flag 5 5 !Or", true, true},
      {"ShowIf /Game/Level 1 1\nShowIf /Game/Flag 5 5", false, false},
      {"ShowIf /Game/Level 2 3\nShowIf /Game/Flag 0 0 !Or", true, true},
      {"ShowIfNot /Game/Level 1 1", false, false},
      {"ShowIfNot /Game/Level 2 9", true, true},
      {"SelectableIf /Game/Flag 1 1", true, false},
      {"SelectableIfNot /Game/Flag 1 1", true, true},
      // A hidden item is never selectable, whatever its select condition.
      {"ShowIf /Game/Flag 1 1\nSelectableIf /Game/Level 1 1", false, false},
      // Texts are read as numbers.
      {"ShowIf /Names/Name1 0 0", true, true},
  };
  for (const auto& c : cases) {
    Load(std::string("item A\n{\nText Hi\n") + c.m_Lines + "\n" + k_Act + "}\n");
    // Without this check a condition line the parser rejected would leave the item unconditional,
    // and the cases that expect a shown item would pass for the wrong reason.
    ASSERT_EQ(ScriptWarnings(), "") << c.m_Lines;
    SMenuItem* item = Item(0);
    EXPECT_EQ(EvaluateItemConditions(item), c.m_Visible ? 1 : 0) << c.m_Lines;
    // The result is both returned and stored in the item's flags, and the two have to agree
    // because drawing and navigation read the flags.
    EXPECT_EQ((item->m_Flags & ITEM_INVISIBLE) == 0, c.m_Visible) << c.m_Lines;
    EXPECT_EQ((item->m_Flags & ITEM_SELECTABLE) != 0, c.m_Selectable) << c.m_Lines;
  }
  // A shown item without actions never becomes selectable.
  Load("item A\n{\nText Hi\nShowIf /Game/Level 1 1\n}\n");
  EXPECT_EQ(EvaluateItemConditions(Item(0)), 1);
  EXPECT_FALSE(Item(0)->m_Flags & ITEM_SELECTABLE);
}

// The Apply action marks its item while the script is parsed. From then on the item's visibility
// follows the global pending state, without any ShowIf line in the script.
TEST_F(CItemDrawTest, AnApplyItemShowsOnlyWhileAChangeIsPending) {
  Load("item Apply\n{\nText Apply\nOnAction\n{\nApply\n}\n}\n");
  SMenuItem* item = Item(0);
  ASSERT_TRUE(item->m_Flags & ITEM_HAS_APPLY);
  SetApplyPending(false);
  EXPECT_EQ(EvaluateItemConditions(item), 0);
  EXPECT_FALSE(item->m_Flags & ITEM_SELECTABLE);
  SetApplyPending(true);
  EXPECT_EQ(EvaluateItemConditions(item), 1);
  EXPECT_TRUE(item->m_Flags & ITEM_SELECTABLE);
  // The pending state is global and TearDown doesn't touch it, so it is put back here.
  SetApplyPending(false);
}

TEST_F(CItemDrawTest, AnItemWithALifeIsHiddenOnceItHasPassedAndStaysHidden) {
  Load(std::string("item A\n{\nText Hi\nLife 2\n") + k_Act + "}\n");
  SMenuItem* item = Item(0);
  // The opening time is in milliseconds while the engine clock is in seconds. Opened at 1000 ms
  // with a life of 2, the item lasts until the clock reads 3.0, so 2.9 still shows it and 3.1
  // hides it.
  g_MenuOpenTime = 1000.0;
  g_EngineClock = 2.9;  // 1.9 s after the menu opened
  Draw(item);
  EXPECT_FALSE(item->m_Flags & ITEM_INVISIBLE);
  g_EngineClock = 3.1;
  Draw(item);
  EXPECT_TRUE(item->m_Flags & ITEM_INVISIBLE);
  EXPECT_FALSE(item->m_Flags & ITEM_SELECTABLE);
  // Turning the clock back makes the menu's age 1 s, which is within the life again. The item
  // stays hidden, so the expiry is kept in its flag and not worked out anew at each drawing.
  g_EngineClock = 2.0;
  Draw(item);
  EXPECT_TRUE(item->m_Flags & ITEM_INVISIBLE);
}

// The action "ToggleCfg /Game/Flag 2 1" has 2 as its off value and 1 as its on value. The two
// graph items have texts of different widths, so the printed width tells which of them was drawn;
// 0 and 1.5, which are neither value, must show the second one.
TEST_F(CItemDrawTest, ACheckButtonShowsItsFirstGraphItemExactlyOnItsOnValue) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  Load(
      "item On\n{\nText AAAA\nPos 0 0\n}\n"
      "item Off\n{\nText A\nPos 0 0\n}\n"
      "item Check\n{\nPos 100 100 Left Top\nCheckButton On Off\nOnAction\n{\nToggleCfg /Game/Flag 2 1\n}\n}\n");
  ASSERT_EQ(ScriptWarnings(), "");
  SMenuItem* check = Item(2);
  // The button points at the graphics of the named item itself and holds no copy, so drawing the
  // button works on that item's own data.
  ASSERT_EQ(check->m_GraphItems[0], &Item(0)->m_Graphics);
  const float wide = Item(0)->m_Graphics.m_Rect[2] - Item(0)->m_Graphics.m_Rect[0];
  const float narrow = Item(1)->m_Graphics.m_Rect[2] - Item(1)->m_Graphics.m_Rect[0];
  ASSERT_GT(wide, narrow);
  for (const float value : {1.0f, 2.0f, 0.0f, 1.5f}) {
    g_MainIni->SetNumber("Game", "Flag", value);
    // Reset before each drawing, so that edges left by the previous value can't satisfy the
    // checks.
    LastTextLeft = LastTextRight = -1.0f;
    Draw(check);
    FlushSpriteBatch(g_Display);
    const float printed = LastTextRight - LastTextLeft;
    EXPECT_FLOAT_EQ(printed, value == 1.0f ? wide : narrow) << value;
    EXPECT_FLOAT_EQ(LastTextLeft, 100.0f) << "drawn in the button's place, " << value;
  }
}

// The knob travels over the bar's width less its own: 200 - 20 = 180 pixels. At 25 of 100 it
// stands 0.25 * 180 = 45 pixels from the bar's left edge, and at 100 it stands at 180, where its
// right edge meets the bar's.
TEST_F(CItemDrawTest, ASliderPlacesItsKnobByTheValuesFraction) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  Load(
      "item Bar\n{\nImage Block 200 10\n}\n"
      "item Knob\n{\nImage Block 20 10\n}\n"
      "item Volume\n{\nPos 50 60 Left Top\nSlideButton Bar Knob\nOnAction\n{\nSlideCfg /Sound/Fx 0 100\n}\n}\n");
  ASSERT_EQ(ScriptWarnings(), "");
  SMenuItem* slider = Item(2);
  const SMenuItemGraphics& bar = Item(0)->m_Graphics;
  const SMenuItemGraphics& knob = Item(1)->m_Graphics;
  const struct { float m_Value, m_Right; } cases[] = {{25, 45}, {0, 0}, {100, 180}, {50, 90}};
  for (const auto& c : cases) {
    g_MainIni->SetNumber("Sound", "Fx", c.m_Value);
    Draw(slider);
    FlushSpriteBatch(g_Display);
    EXPECT_FLOAT_EQ(bar.m_Pos[0], 50.0f) << c.m_Value;
    EXPECT_FLOAT_EQ(knob.m_Pos[0] - bar.m_Pos[0], c.m_Right) << c.m_Value;
    // The drawn slider also leaves its fraction in the runtime, where percent-sized images pick it
    // up.
    EXPECT_FLOAT_EQ(g_MenuRun.m_ValueFraction, c.m_Value / 100.0f) << c.m_Value;
  }
  // Selected, the cursor's side is taken over the bar, wherever the knob is.
  g_MainIni->SetNumber("Sound", "Fx", 25);
  g_MenuRun.m_DrawingTop = 1;
  g_MenuRun.m_MouseMoved = 1;
  // The side is measured over the bar from x 50 with a width of 200, so 200 gives 0.75, 100 gives
  // 0.25 and 60 gives 0.05. At the value 25 the knob covers 95 to 115, so x 100 lies on the knob,
  // and the bar must still be the measure.
  for (const float x : {200.0f, 100.0f, 60.0f}) {
    g_MenuSys.m_MouseX = x;
    g_MenuSys.m_MouseY = 65;
    // No place over the bar gives -1, so a side that wasn't computed for this x shows up as a
    // failure.
    g_MenuRun.m_ArrowSide = -1;
    Draw(slider, 1);
    FlushSpriteBatch(g_Display);
    EXPECT_FLOAT_EQ(g_MenuRun.m_ArrowSide, (x - 50) / 200) << x;
  }
}

// In item A both ends of the range are 1, so the fraction would divide by zero and has to be 0
// instead. Item B has a range so small that a large value gives a percentage far beyond an int.
TEST_F(CItemDrawTest, AnEmptyRangeGivesFractionZeroAndNoNumberOutOfRange) {
  Load(
      "item A\n{\nSlideButton #%\nOnAction\n{\nSlideCfg /Sound/Volume 1 1\n}\n}\n"
      "item B\n{\nSlideButton #%\nOnAction\n{\nSlideCfg /Sound/Volume 0 0.000000000000000000000000000001\n}\n}\n");
  EXPECT_EQ(Shown(Item(0)), "0%");
  g_MainIni->SetNumber("Sound", "Volume", 1e30);
  EXPECT_EQ(Shown(Item(1)), "2147483647%");  // saturated, not undefined
  // A value that isn't a number has no defined conversion to an int in C++, so it has to end as 0
  // and not reach the cast.
  g_MainIni->SetString("Sound", "Volume", "nan");
  EXPECT_EQ(Shown(Item(1)), "0%");
}

// First the value texts are checked alone, which needs no engine, then whole drawn items are
// compared with reference items. The text kinds look up the item's name with the value plus one:
// Flag 0 gives Mode01, "Quiet", and Flag 1 gives Mode02, "Loud".
TEST_F(CItemDrawTest, EachValueKindShowsItsText) {
  Load(
      "item Pct\n{\nText VolLabel\nSlideButton #%\nOnAction\n{\nSlideCfg /Sound/Volume 0 1\n}\n}\n"
      "item Num\n{\nSlideButton #Num\nOnAction\n{\nSlideCfg /Sound/Fx 0 100\n}\n}\n"
      "item Mode\n{\nCycleButton #Text\nOnAction\n{\nSetCfg /Game/Flag 1\n}\n}\n"
      "item Tune\n{\nText TuneFormat\nCycleButton #Text\nOnAction\n{\nNumberCfg /Game/Level 1 2\n}\n}\n"
      "item Gone\n{\nCycleButton #Text\nOnAction\n{\nSetCfg /Game/Flag 1\n}\n}\n"
      "item Who\n{\nCycleButton #Entry /Names/Name1\nOnAction\n{\nSlideCfg /Game/Slot 0 1\n}\n}\n"
      "item None\n{\nText Nothing\nCycleButton #None\nOnAction\n{\nSlideCfg /Game/Slot 0 1\n}\n}\n"
      "item Pic\n{\nCycleButton #Image\nOnAction\n{\nSlideCfg /Game/Slot 0 1\n}\n}\n");
  ASSERT_EQ(ScriptWarnings(), "");
  const struct {
    int m_Item;
    float m_Kind;
    std::string m_Expected;
  } cases[] = {
      {0, KIND_PERCENT, "50%"}, {1, KIND_NUM, "25"}, {2, KIND_TEXT, "Quiet"},  // SetCfg: the value 0 is the first text
      {4, KIND_TEXT, "0"},                                                     // no text for "Gone01": the value
      {5, KIND_ENTRY, "Bob%s"},                                                // Name1 and one on, shown as it stands
      {6, KIND_NONE, ""},       {7, KIND_IMAGE, ""},
  };
  for (const auto& c : cases) {
    SMenuItem* item = Item(c.m_Item);
    EXPECT_EQ(item->m_ValueKind, c.m_Kind) << item->m_Graphics.m_Name;
    EXPECT_EQ(Shown(item), c.m_Expected) << item->m_Graphics.m_Name;
  }
  g_MainIni->SetNumber("Game", "Flag", 1);
  EXPECT_EQ(Shown(Item(2)), "Loud");
  g_MainIni->SetNumber("Game", "Slot", 0);
  EXPECT_EQ(Shown(Item(5)), "Anna");
  // The reference item Ref2 below spells out Bob, so the slot has to point at Name2 again before
  // the drawing part.
  g_MainIni->SetNumber("Game", "Slot", 1);

  // The whole text of a drawn item: its own text, then the value (a '%' from
  // the ini shows as it stands).
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  // Items 3 to 5 hold as fixed text what items 0 to 2 should build from label and value:
  // "Vol:50%", "Name:Bob%s" and "Music:Waltz!". A doubled percent sign in a script text prints as
  // one.
  Load(
      "item Pct\n{\nText VolLabel\nSlideButton #%\nOnAction\n{\nSlideCfg /Sound/Volume 0 1\n}\n}\n"
      "item Who\n{\nText NameLabel\nCycleButton #Entry /Names/Name1\nOnAction\n{\nSlideCfg /Game/Slot 0 1\n}\n}\n"
      "item Tune\n{\nText TuneFormat\nCycleButton #Text\nOnAction\n{\nNumberCfg /Game/Level 1 2\n}\n}\n"
      "item Ref\n{\nText #%Vol:50%%\n}\n"
      "item Ref2\n{\nText #%Name:Bob%%s\n}\n"
      "item Ref3\n{\nText #%Music:Waltz!\n}\n");
  // The label of this item contains %s, so the value goes inside it, before the exclamation mark,
  // and isn't appended. The parser gives it a kind of its own for that.
  EXPECT_EQ(Item(2)->m_ValueKind, KIND_TEXT_FORMAT);
  for (int i = 0; i < 3; ++i) {
    Draw(Item(i));
    // Taken before the reference item is drawn, because that drawing overwrites both edges.
    const float drawn = LastTextRight - LastTextLeft;
    Draw(Item(i + 3));
    FlushSpriteBatch(g_Display);
    EXPECT_FLOAT_EQ(drawn, LastTextRight - LastTextLeft) << Item(i)->m_Graphics.m_Name;
    EXPECT_GT(drawn, 0.0f);
  }
}

TEST_F(CItemDrawTest, TheVideoKindsShowTheMenusVideoModeAndAdapter) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  Load(
      "item Size\n{\nCycleButton #VideoSize\n}\n"
      "item Bits\n{\nCycleButton #VideoBits\n}\n"
      "item Hertz\n{\nCycleButton #VideoHertz\n}\n"
      "item Device\n{\nCycleButton #VideoDevice\n}\n");
  ASSERT_GT(g_Display->m_NumModes, 0);
  // A reference into the live mode list: the test writes known numbers into the last entry and
  // puts the saved copy back afterwards, so the rest of the program doesn't keep an invented mode.
  DisplayMode& mode = g_Display->m_Modes[g_Display->m_NumModes - 1];
  const DisplayMode saved = mode;
  mode.m_Width = 800;
  mode.m_Height = 600;
  mode.m_Bits = 32;
  mode.m_Refresh = 75;
  g_MenuRun.m_CurrentVideoMode = g_Display->m_NumModes - 1;
  EXPECT_EQ(Shown(Item(0)), "800x600");
  EXPECT_EQ(Shown(Item(1)), "32");
  EXPECT_EQ(Shown(Item(2)), "75hz");
  // A refresh rate of 0 stands for the default rate and must not be shown as "0hz".
  mode.m_Refresh = 0;
  EXPECT_EQ(Shown(Item(2)), "Default");
  mode = saved;
  ASSERT_GT(g_AdapterCount, 0);
  EXPECT_EQ(Shown(Item(3)), g_Adapters[0].m_Description);
  // A mode index outside the list shows nothing.
  for (const int index : {-1, g_Display->m_NumModes}) {
    g_MenuRun.m_CurrentVideoMode = index;
    EXPECT_EQ(Shown(Item(0)), "") << index;
    EXPECT_EQ(Shown(Item(2)), "") << index;
  }
}

TEST_F(CItemDrawTest, KeyAndJoystickValuesShowTheirNames) {
  g_MainIni->SetString("Keys1", "Fire", "J");
  g_MainIni->SetString("Keys1", "Jump", "Nope");
  Load(
      "item Fire\n{\nCycleButton #Num\nOnAction\n{\nKeyCfg /Keys1/Fire\n}\n}\n"
      "item Jump\n{\nCycleButton #Num\nOnAction\n{\nKeyCfg /Keys1/Jump\n}\n}\n");
  const int code = KeyNameToCode("J", nullptr);
  ASSERT_GE(code, 0);
  const char* before = g_KeyNames[code];
  // Renaming the key in the table shows that the displayed text comes from the key's table entry.
  // Were the ini text copied, the result would still be "J".
  g_KeyNames[code] = "Jay";
  EXPECT_EQ(Shown(Item(0)), "Jay");
  EXPECT_EQ(Shown(Item(1)), "Nope");  // not a key: the value's text
  // The table is global, so the original name goes back before other code looks up key names.
  g_KeyNames[code] = before;

  // Buttons, sliders and hats are counted from 0 in the ini and from 1 on screen, so button 2
  // reads "Bouton 3". Axes keep their number and end in > or < for the direction. A language entry
  // for the whole axis, such as Axe2>, replaces the composed text. The kind is matched without
  // regard to case.
  const struct {
    const char *m_Type, *m_Num, *m_Value, *m_Expected;
  } cases[] = {
      {"Button", "2", nullptr, "Bouton 3"},
      {"Slider", "0", nullptr, "Slider 1"},  // no language text: the kind
      {"Hat", "0", "Up", "Chapeau 1 haut"},
      {"Hat", "1", "Left", "Chapeau 2 HatLeft"},
      {"AnalogAxePos", "2", nullptr, "Axis two right"},
      {"AnalogAxeNeg", "3", nullptr, "Axe 3 <"},
      {"analogaxepos", "0", nullptr, "Axe 0 >"},
  };
  for (const auto& c : cases) {
    g_MainIni->SetString("Joy1", "FireType", c.m_Type);
    g_MainIni->SetString("Joy1", "FireNum", c.m_Num);
    // A case without a value leaves the previous one in the ini. The axis cases therefore run
    // while "Left" from the second hat case is still there, and their names must not pick it up.
    if (c.m_Value) g_MainIni->SetString("Joy1", "FireValue", c.m_Value);
    char buffer[64];
    // The function gets the entry that holds the kind and finds the number and the direction in
    // the entries beside it, FireNum and FireValue.
    EXPECT_STREQ(JoystickBindingText(g_MainIni->FindEntry("Joy1", "FireType"), buffer, sizeof buffer), c.m_Expected)
        << c.m_Type;
  }
  // Five bytes hold four characters and the terminator, so "Axe 0 >" is cut to "Axe ". A null
  // entry gives an empty text.
  char tiny[5];
  EXPECT_STREQ(JoystickBindingText(g_MainIni->FindEntry("Joy1", "FireType"), tiny, sizeof tiny), "Axe ");
  EXPECT_STREQ(JoystickBindingText(nullptr, tiny, sizeof tiny), "");

  Load("item Joy\n{\nCycleButton #Num\nOnAction\n{\nJoyCfg /Joy1/FireType\n}\n}\n");
  g_MainIni->SetString("Joy1", "FireType", "Button");
  g_MainIni->SetString("Joy1", "FireNum", "0");
  EXPECT_EQ(Shown(Item(0)), "Bouton 1");
}

TEST_F(CItemDrawTest, TheMouseOverAnItemGivesTheHalfItIsOn) {
  Load(std::string("item Volume\n{\nSlideButton #%\n") + "OnAction\n{\nSlideCfg /Sound/Fx 0 100 10\n}\n}\n");
  SMenuItem* item = Item(0);
  // The engine isn't started in this test, so the item's box is written by hand: a 100 by 20
  // rectangle relative to the position, which covers 200 to 300 and 100 to 120 on screen.
  item->m_Graphics.m_Rect[0] = 0;
  item->m_Graphics.m_Rect[1] = 0;
  item->m_Graphics.m_Rect[2] = 100;
  item->m_Graphics.m_Rect[3] = 20;
  item->m_Graphics.m_Pos[0] = 200;
  item->m_Graphics.m_Pos[1] = 100;
  // The middle is x 250: 249 gives the left half, -1, and 250 already the right half, 1. In this
  // table 0 stands for a miss and -2 for a mouse that is over the item but didn't move; both leave
  // the stored hit value as it was.
  const struct {
    float m_X, m_Y;
    int m_Moved, m_DrawingTop;
    int m_Hit;
  } cases[] = {
      {210, 110, 1, 1, -1}, {249, 110, 1, 1, -1}, {250, 110, 1, 1, 1},
      {299, 119, 1, 1, 1},  {300, 110, 1, 1, 0},  // the far edge is outside
      {210, 99, 1, 1, 0},   {210, 110, 1, 0, 0},  // only the top menu takes the mouse
      {210, 110, 0, 1, -2},                       // over it without moving
  };
  for (const auto& c : cases) {
    g_MenuSys.m_MouseX = c.m_X;
    g_MenuSys.m_MouseY = c.m_Y;
    g_MenuRun.m_MouseMoved = c.m_Moved;
    g_MenuRun.m_DrawingTop = c.m_DrawingTop;
    // A 7 is no possible half, so it shows whether the drawing wrote the hit value at all.
    g_MenuRun.m_HitValue = 7;
    Draw(item, 1);
    const int expected = c.m_Hit == 0 || c.m_Hit == -2 ? 7 : c.m_Hit;  // -2 leaves the hit value alone
    EXPECT_EQ(g_MenuRun.m_HitValue, expected) << c.m_X << "," << c.m_Y;
    if (c.m_Hit == -1 || c.m_Hit == 1) {
      // A hit uses up the mouse movement, so it isn't counted again until the mouse moves once
      // more.
      EXPECT_EQ(g_MenuRun.m_MouseMoved, 0);
      EXPECT_FLOAT_EQ(g_MenuRun.m_LastHitRect[0], 200.0f);
      EXPECT_FLOAT_EQ(g_MenuRun.m_LastHitRect[2], 300.0f);
    }
    if (c.m_DrawingTop && c.m_Y >= 100) {
      // The arrow side is the mouse's fraction across the item: x 249 gives 49 / 100 = 0.49. It is
      // also kept up to date while the mouse rests, and at x 300 it is 1, although that point no
      // longer counts as a hit.
      EXPECT_FLOAT_EQ(g_MenuRun.m_ArrowSide, (c.m_X - 200) / 100 <= 1 ? (c.m_X - 200) / 100 : -1) << c.m_X;
    }
  }
}

TEST_F(CItemDrawTest, HelpGoesIntoTheHelpBoxFromTheItemUnderTheMouse) {
  Load(
      "item Box\n{\nHelpBox\n}\n"
      "item A\n{\nText Hi\nHelpText \"#%Volume at %g\" /Sound/Fx\n" +
      std::string(k_Act) +
      "}\n"
      "item B\n{\nText Hi\n" +
      k_Act +
      "}\n"
      "item C\n{\nText Hi\nHelpText Plain\n}\n"
      "item D\n{\nText Hi\nHelpText Shown !ShowIfUnselectable\n}\n");
  ASSERT_EQ(ScriptWarnings(), "");
  const float rect[4] = {0, 0, 10, 10};
  SMenuItem* box = Item(0);
  // Drawing the box registers it in the runtime. Until then the hit test has no place to put a
  // help text.
  Draw(box);
  ASSERT_EQ(g_MenuRun.m_HelpBoxItem, box);
  g_MenuRun.m_DrawingTop = 1;
  // The mouse at 4, 4 lies in the left half of the 10 by 10 rectangle, so a hit returns -1.
  g_MenuSys.m_MouseX = g_MenuSys.m_MouseY = 4;
  g_MenuRun.m_MouseMoved = 1;
  // Reads the box as it would appear on screen, with format escapes resolved, and gives "(none)"
  // when the box holds no text.
  auto help = [&] {
    char shown[128];
    FormatScriptText(shown, sizeof shown, box->m_Graphics.m_Text, nullptr, nullptr);
    return box->m_Graphics.m_Text ? std::string(shown) : std::string("(none)");
  };
  EXPECT_EQ(HitTestItem(rect, &Item(1)->m_Graphics, DRAW_SELECTABLE), -1);
  EXPECT_EQ(help(), "Volume at 25");
  EXPECT_EQ(g_MenuRun.m_HelpShown, 1);
  // Help shown in this pass stays; in the next pass a selectable item without help clears it.
  HitTestItem(rect, &Item(2)->m_Graphics, DRAW_SELECTABLE);
  EXPECT_EQ(help(), "Volume at 25");
  // Clearing the mark stands for the start of a new drawing pass. While it is set, help found
  // earlier in the same pass has priority over an item without help.
  g_MenuRun.m_HelpShown = 0;
  HitTestItem(rect, &Item(2)->m_Graphics, DRAW_SELECTABLE);
  EXPECT_EQ(help(), "(none)");
  // An unselectable item shows its help only with !ShowIfUnselectable.
  HitTestItem(rect, &Item(3)->m_Graphics, 0);
  EXPECT_EQ(help(), "(none)");
  HitTestItem(rect, &Item(4)->m_Graphics, 0);
  EXPECT_EQ(help(), "Shown 100%");
  g_MenuRun.m_HelpShown = 0;
  g_MenuRun.m_MouseMoved = 0;
  // The box is emptied by hand, so the text found below must come from this call. A resting mouse
  // returns -2 and so changes no hit value, yet it still brings up the help.
  box->m_Graphics.m_Text = nullptr;
  EXPECT_EQ(HitTestItem(rect, &Item(4)->m_Graphics, 0), -2);
  EXPECT_EQ(help(), "Shown 100%");
}

// AttachSubmenu returns 1 when the sub-menu is entered and 0 when it was still in place. The
// item's value number 3 is the mark that it has been entered; a change of the ini value among its
// arguments makes it enter again.
TEST_F(CItemDrawTest, ASubmenuIsEnteredAgainOnlyWhenItsValuesChange) {
  Load("item Inside\n{\nText Hi\n}\n", 2);
  Load("item Holder\n{\nSubMenu Inner /Game/Level 7\n}\n");
  ASSERT_EQ(ScriptWarnings(), "");
  SMenuItem* holder = Item(0);
  CMenu* inner = Menu(2);
  // First attachment: entered, $1 and $2 taken.
  EXPECT_EQ(AttachSubmenu(holder, 0, Menu(1)), 1);
  EXPECT_EQ(holder->m_Submenu, inner);
  EXPECT_EQ(inner->m_RuntimeVariables[0], 1.0f);
  EXPECT_EQ(inner->m_RuntimeVariables[1], 7.0f);
  Draw(holder, 0, 0);  // a layout pass: the entered mark is set
  EXPECT_EQ(holder->m_Values->GetNumber(3), 1.0f);
  EXPECT_EQ(AttachSubmenu(holder, 0, Menu(1)), 0);
  // The attached sub-menu is also made the current one, even when it isn't entered again.
  EXPECT_EQ(g_MenuSys.m_CurrentMenu, inner);
  g_MainIni->SetNumber("Game", "Level", 4);
  // Level went from 1 to 4, so the first attachment enters the sub-menu with the new $1, and the
  // next one finds the value unchanged.
  EXPECT_EQ(AttachSubmenu(holder, 0, Menu(1)), 1);
  EXPECT_EQ(inner->m_RuntimeVariables[0], 4.0f);
  EXPECT_EQ(AttachSubmenu(holder, 0, Menu(1)), 0);
  // OnEnter !Always actions run each time.
  inner->m_Flags |= MENU_ON_ENTER_ALWAYS;
  EXPECT_EQ(AttachSubmenu(holder, 0, Menu(1)), 1);
  inner->m_Flags &= ~MENU_ON_ENTER_ALWAYS;
  // Hidden, the sub-menu forgets it was entered.
  g_MainIni->SetNumber("Game", "Flag", 0);
  holder->m_Flags |= ITEM_INVISIBLE;
  // Drawing the hidden holder clears the mark, so the sub-menu's enter step runs again once the
  // item is attached anew.
  Draw(holder);
  EXPECT_EQ(holder->m_Values->GetNumber(3), 0.0f);
  EXPECT_EQ(AttachSubmenu(holder, 0, Menu(1)), 1);
}

// The holder's position is the origin of the sub-menu's items, so the inner text starts at 100
// plus its own offset. The outer menu takes the holder as its default back item, because the inner
// menu has one that lies behind it.
TEST_F(CItemDrawTest, ASubmenuDrawsAtItsItemAndLendsItsDefaultBack) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  Load("item Inside\n{\nText A\nPos 10 20\nDefaultBack\n" + std::string(k_Act) + "}\n", 2);
  Load(
      "item Holder\n{\nSubMenu Inner\nPos 100 200\n}\n"
      "item Missing\n{\nSubMenu Nowhere\n}\n");
  SMenuItem* holder = Item(0);
  ASSERT_EQ(Menu(2)->m_DefaultBackItem, Item(0, 2));
  LastTextLeft = -1;
  static const float k_Origin[3] = {};
  m_Log = CaptureLog([] { CMenu::Draw(Menu(1), 1, k_Origin, 1, 1); });
  FlushSpriteBatch(g_Display);
  EXPECT_EQ(m_Log, "Warning: can't find SubMenu 'Nowhere' in Item 'Test/Missing'\n");
  const SMenuItemGraphics& inside = Item(0, 2)->m_Graphics;
  EXPECT_FLOAT_EQ(LastTextLeft, 100.0f + inside.m_Pos[0] + inside.m_Rect[0]);
  EXPECT_EQ(Menu(1)->m_DefaultBackItem, holder);
  EXPECT_TRUE(Menu(1)->m_Flags & MENU_SUBMENU_BACK);
  // Attaching switches the current menu to the inner one, so the drawing has to switch back to the
  // outer menu when it is done.
  EXPECT_EQ(g_MenuSys.m_CurrentMenu, Menu(1));
  // The warning once only, while the item stays unattached.
  m_Log = CaptureLog([] { CMenu::Draw(Menu(1), 1, k_Origin, 1, 1); });
  FlushSpriteBatch(g_Display);
  EXPECT_EQ(m_Log, "");
  EXPECT_EQ(Item(1)->m_Submenu, nullptr);
}

TEST_F(CItemDrawTest, AMenuEmbeddingItselfIsNeverDrawnInsideItself) {
  // The three ways to form a loop: a menu that holds itself, an inner menu that holds the outer
  // one, and an inner menu that holds itself. Drawing any of them as written would recurse without
  // end.
  const struct {
    const char* m_Outer;
    const char* m_Inner;
  } cases[] = {
      {"item Self\n{\nSubMenu Test\n}\n", "item A\n{\nText A\n}\n"},
      {"item Loop\n{\nSubMenu Inner\n}\n", "item Back\n{\nSubMenu Test\n}\n"},
      {"item Loop\n{\nSubMenu Inner\n}\n", "item Self\n{\nSubMenu Inner\n}\n"},
  };
  for (const auto& c : cases) {
    Load(c.m_Inner, 2);
    Load(c.m_Outer);
    static const float k_Origin[3] = {};
    // The layout pass runs before the drawing pass, since both walk into sub-menus and both have
    // to stop at the loop.
    for (int draw = 0; draw < 2; ++draw) {
      m_Log = CaptureLog([&] { CMenu::Draw(Menu(1), 1, k_Origin, draw, 1); });
      EXPECT_EQ(m_Log, "") << c.m_Outer;
    }
    SMenuItem* outer = Item(0);
    if (outer->m_Submenu) {
      // Attached one level down; the item that closes the loop stays unattached.
      EXPECT_EQ(outer->m_Submenu, Menu(2)) << c.m_Outer;
      EXPECT_EQ(Item(0, 2)->m_Submenu, nullptr) << c.m_Outer;
    } else {
      // Only the menu that embeds itself directly may leave its outer item unattached.
      EXPECT_STREQ(c.m_Outer, cases[0].m_Outer);
    }
  }
}

TEST_F(CItemDrawTest, APercentImageIsDrawnAsWideAsTheLastSlidersValue) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  // Item order matters here: the slider Volume is drawn before Gauge and leaves the fraction 0.25
  // for it. Bar and knob are black, so the gauge is the one thing visible on the cleared picture.
  Load(
      "item Bar\n{\nImage Block 200 10\nColor ff000000\n}\n"
      "item Knob\n{\nImage Block 20 10\nColor ff000000\n}\n"
      "item Volume\n{\nPos 0 400\nSlideButton Bar Knob\nOnAction\n{\nSlideCfg /Sound/Fx 0 100\n}\n}\n"
      "item Gauge\n{\nPos 100 100\nImage Block %200 40\nColor ffffffff\n}\n");
  ASSERT_EQ(ScriptWarnings(), "");
  ASSERT_TRUE(Item(3)->m_Graphics.m_DisplayFlags & DISPLAY_WIDTH_PERCENT);
  const std::string picture = RenderMenu();
  // 25% of 200 from x 100; the 640 x 480 space is the window's pixels.
  EXPECT_EQ(BmpPixel(picture, 101, 120), 0xFFFFFFu);
  EXPECT_EQ(BmpPixel(picture, 148, 120), 0xFFFFFFu);
  EXPECT_EQ(BmpPixel(picture, 152, 120), 0x000000u);
  EXPECT_EQ(BmpPixel(picture, 101, 145), 0x000000u);
}

TEST_F(CItemDrawTest, TheSelectedItemHasItsSymbolsLeftAndRightOfItsText) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  // The test font's page is white: every glyph is a full white cell.
  Load("item A\n{\nText AA\nPos 200 100\nSelected\n" + std::string(k_Act) +
       "}\n"
       "item B\n{\nText AA\nPos 200 300\n" +
       k_Act + "}\n");
  ASSERT_EQ(ScriptWarnings(), "");
  SMenuItem* a = Item(0);
  const std::string picture = RenderMenu();
  ASSERT_TRUE(g_MenuRun.m_SymbolPos[0][0] < a->m_Graphics.m_Pos[0]);
  const float x0 = LastTextLeft;  // last printed: the right symbol
  (void)x0;
  const SMenuItemGraphics& g = a->m_Graphics;
  // The item's rectangle is relative to its position, so both are added to get screen pixels.
  const int left = static_cast<int>(g.m_Pos[0] + g.m_Rect[0]), right = static_cast<int>(g.m_Pos[0] + g.m_Rect[2]);
  const int middle = static_cast<int>(g.m_Pos[1] + (g.m_Rect[1] + g.m_Rect[3]) / 2);
  ASSERT_GT(right - left, 4);
  // The text, a symbol on each side of it, nothing far away.
  EXPECT_EQ(BmpPixel(picture, (left + right) / 2, middle), 0xFFFFFFu);
  // Three pixels left and two pixels right of the text fall inside the symbols next to it; 60
  // pixels to the left is beyond the symbol and has to stay black.
  EXPECT_EQ(BmpPixel(picture, left - 3, middle), 0xFFFFFFu);
  EXPECT_EQ(BmpPixel(picture, right + 2, middle), 0xFFFFFFu);
  EXPECT_EQ(BmpPixel(picture, left - 60, middle), 0x000000u);
  // The unselected item has none.
  const int otherMiddle = static_cast<int>(Item(1)->m_Graphics.m_Pos[1] + Item(1)->m_Graphics.m_Rect[3] / 2);
  EXPECT_EQ(BmpPixel(picture, (left + right) / 2, otherMiddle), 0xFFFFFFu);
  EXPECT_EQ(BmpPixel(picture, left - 3, otherMiddle), 0x000000u);
  EXPECT_EQ(BmpPixel(picture, right + 2, otherMiddle), 0x000000u);
  EXPECT_EQ(g_MenuRun.m_SymbolsQueued, 0);  // printed and cleared
}

// The fade starts at 1000 and lasts 500, and it scales the alpha of the item's own colour, 0x80.
// Halfway, at 1250, that gives 0x40. At 1499 the scaled alpha rounds down to 0 but the text is
// still queued; after 1500 nothing is queued at all.
TEST_F(CItemDrawTest, AFadingItemScalesItsAlphaAndDisappearsAfterItsTime) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  Load("item A\n{\nText Hi\nColor 80ffffff\nTimeAlpha 1000 500\n}\n");
  SMenuItem* item = Item(0);
  const CKelFont before = *m_DisplayFont;
  const struct {
    double m_Now;
    bool m_Drawn;
    DWORD m_Alpha;
  } cases[] = {{900, true, 0x80}, {1250, true, 0x40}, {1499, true, 0}, {1501, false, 0}};
  for (const auto& c : cases) {
    g_FrameTime = c.m_Now;
    LastTextLeft = -1;
    Draw(item);
    // The batch has to be looked at before the flush, which empties it for the next case.
    EXPECT_EQ(g_SpriteBatch.m_Count > 0, c.m_Drawn) << c.m_Now;
    if (c.m_Drawn) { EXPECT_EQ(g_SpriteBatch.m_Metrics.m_TextColor >> 24, c.m_Alpha) << c.m_Now; }
    FlushSpriteBatch(g_Display);
    // The shared font has its own colours back.
    EXPECT_EQ(m_DisplayFont->m_TextColor, before.m_TextColor);
  }
  // TearDown doesn't reset the frame time, so the test does.
  g_FrameTime = 0;
}

TEST_F(CItemDrawTest, AClickOnTheLeftHalfStepsTheValueDownAndOnTheRightHalfUp) {
  // The fourth number of SlideCfg is the step, so one click moves the value 30 to 20 or to 40.
  Load(std::string("item Volume\n{\nSlideButton #%\nSelected\n") + "OnAction\n{\nSlideCfg /Sound/Fx 0 100 10\n}\n}\n");
  SMenuItem* item = Item(0);
  const float rect[4] = {200, 100, 300, 120};
  std::memcpy(item->m_Graphics.m_Rect, rect, sizeof rect);
  // The rectangle above is already in screen pixels, so the position is set to zero; otherwise it
  // would be added a second time.
  item->m_Graphics.m_Pos[0] = item->m_Graphics.m_Pos[1] = 0.0f;
  const struct {
    float m_X;
    int m_Hit;
    double m_After;
  } cases[] = {{220, -1, 20}, {280, 1, 40}};
  for (const auto& c : cases) {
    g_MainIni->SetNumber("Sound", "Fx", 30);
    g_MenuSys.m_MouseX = c.m_X;
    g_MenuSys.m_MouseY = 110;
    g_MenuRun.m_MouseMoved = 1;
    g_MenuRun.m_DrawingTop = 1;
    Draw(item, 1);
    ASSERT_EQ(g_MenuRun.m_HitValue, c.m_Hit) << c.m_X;
    EXPECT_EQ(Menu(1)->m_MouseOverItem, item);
    // A click takes two steps: the drawing pass stores the half under the mouse and the item it
    // belongs to, and ActivateItem then uses both. Without the drawing before it, the click would
    // act on the former mouse position.
    CaptureLog([] { ActivateItem(nullptr, TRACK_MOUSE_OVER, g_MenuRun.m_HitValue, 0); });
    EXPECT_EQ(g_MainIni->GetDouble("Sound", "Fx", -1), c.m_After) << c.m_X;
  }
}

TEST_F(CItemDrawTest, AnOpenedMenuEmbeddingItselfIsReportedAndStillDrawn) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  Load("item A\n{\nText A\n}\nitem Back\n{\nSubMenu Test\n}\n", 2);
  Load("item Hi\n{\nText Hi\n" + std::string(k_Act) + "}\nitem Loop\n{\nSubMenu Inner\n}\n");
  // Starts from an empty list of open menus, so that the menu opened here is the one RenderMenus
  // draws.
  g_MenuSys.m_OpenMenus = nullptr;
  m_Log = CaptureLog([] { OpenMenu(Menu(1), OPEN_SNAPSHOT); });
  EXPECT_NE(m_Log.find("Error: recursivity detected in Menus !!! (submenu: 'Test', in menu: 'Inner')\n"),
            std::string::npos)
      << m_Log;
  // Two frames, because the attachment made in the first one is still in place in the second, and
  // neither may warn or recurse.
  for (int frame = 0; frame < 2; ++frame) {
    g_Display->m_Device->BeginScene();
    m_Log = CaptureLog([] { RenderMenus(); });
    g_Display->m_Device->EndScene();
    EXPECT_EQ(ScriptWarnings(), "");
  }
  EXPECT_EQ(Item(1)->m_Submenu, Menu(2));
  EXPECT_EQ(Item(1, 2)->m_Submenu, nullptr);
  // Closes the menu before the pools go away, so the list of open menus doesn't keep pointing at
  // it.
  CaptureLog([] { CloseAllMenus(); });
}

TEST_F(CItemDrawTest, AnImageChoiceDrawsTheNumberedItemInItsPlace) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  const char* const pictures =
      "item Pic01\n{\nPos 500 20\nImage Block 10 10\nColor ff00ff00\n}\n"
      "item Pic\n{\nPos 300 300\nImage Block 40 40\nColor ff0000ff\nCycleButton %s\n"
      "OnAction\n{\nSlideCfg /Game/Slot 0 2\n}\n}\n";
  // The slot value picks the item by name and two-digit number: 1 means Pic01, 0 means the item's
  // own picture. The point 305 lies inside a 10 by 10 and a 40 by 40 picture placed at 300, the
  // point 330 only inside the larger one, so the pair tells which size was drawn.
  const struct {
    const char* m_Kind;
    float m_Slot;
    std::uint32_t m_Corner, m_Middle;  // at (305, 305) and (330, 330)
  } cases[] = {
      {"#ImageGI", 0, 0x0000FF, 0x0000FF},      // the item's own picture
      {"#ImageGI", 1, 0x0000FF, 0x0000FF},      // Pic01 in its place, with its colour and size
      {"#ImageGiSize", 1, 0x00FF00, 0x000000},  // Pic01 in its place at its own size
  };
  for (const auto& c : cases) {
    char script[512];
    std::snprintf(script, sizeof script, pictures, c.m_Kind);
    Load(script);
    ASSERT_EQ(ScriptWarnings(), "") << c.m_Kind;
    g_MainIni->SetNumber("Game", "Slot", c.m_Slot);
    // Pic01 is moved to the button's place while it is drawn there. Its own position is compared
    // afterwards, since a position not put back would shift it in the next frame.
    const float before[2] = {Item(0)->m_Graphics.m_Pos[0], Item(0)->m_Graphics.m_Pos[1]};
    const std::string picture = RenderMenu();
    EXPECT_EQ(BmpPixel(picture, 305, 305), c.m_Corner) << c.m_Kind << " " << c.m_Slot;
    EXPECT_EQ(BmpPixel(picture, 330, 330), c.m_Middle) << c.m_Kind << " " << c.m_Slot;
    EXPECT_EQ(BmpPixel(picture, 505, 25), 0x00FF00u) << "Pic01 at its own place too";
    EXPECT_FLOAT_EQ(Item(0)->m_Graphics.m_Pos[0], before[0]);
    EXPECT_FLOAT_EQ(Item(0)->m_Graphics.m_Pos[1], before[1]);
  }
  // No item of that number: the warning, and no picture.
  g_MainIni->SetNumber("Game", "Slot", 2);
  m_Log = CaptureLog([] { Draw(Item(1)); });
  FlushSpriteBatch(g_Display);
  EXPECT_EQ(ScriptWarnings(), "Warning: can't find Item 'Pic02' for ImageGI in Item 'Pic'\n");
}

TEST_F(CItemDrawTest, TheHelpBoxShowsTheDefaultHelpOrTheHelpOfTheButtonUnderTheMouse) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  Load(
      "item On\n{\nText AAAA\n}\n"
      "item Off\n{\nText A\n}\n"
      "item Box\n{\nHelpBox\nPos 300 400 Left Top\n}\n"
      "item Idle\n{\nText Hi\nPos 10 10\nHelpText AAAA\nDefaultHelpMessage\n}\n"
      "item Check\n{\nPos 100 100 Left Top\nCheckButton On Off\nHelpText Plain\n"
      "OnAction\n{\nToggleCfg /Game/Flag 0 1\n}\n}\n");
  ASSERT_EQ(ScriptWarnings(), "");
  // The box is empty at first, and the menu already knows its default help item from the script.
  SMenuItem* box = Item(2);
  ASSERT_EQ(Menu(1)->m_DefaultHelpItem, Item(3));
  // Empty, the box draws the default help item in its place.
  LastTextLeft = -1;
  Draw(box);
  FlushSpriteBatch(g_Display);
  EXPECT_FLOAT_EQ(LastTextLeft, 300.0f);
  EXPECT_FLOAT_EQ(Item(3)->m_Graphics.m_Pos[1], 10.0f - Item(3)->m_Graphics.m_Offset[1]) << "put back";
  // The default help item puts its help into the empty box.
  Draw(Item(3));
  FlushSpriteBatch(g_Display);
  ASSERT_NE(box->m_Graphics.m_Text, nullptr);
  EXPECT_STREQ(box->m_Graphics.m_Text, Item(3)->m_Graphics.m_HelpText);
  // The mouse over the check button shows the button's help, not its graph item's.
  g_MenuRun.m_HelpShown = 0;
  g_MenuRun.m_DrawingTop = 1;
  g_MenuRun.m_MouseMoved = 1;
  g_MenuSys.m_MouseX = 105;
  g_MenuSys.m_MouseY = 105;
  // Flag is 0, so the button shows its second graph item, Off. That item lends its graphics and
  // gets the button's help text for the time of the drawing.
  Draw(Item(4));
  FlushSpriteBatch(g_Display);
  EXPECT_STREQ(box->m_Graphics.m_Text, Item(4)->m_Graphics.m_HelpText);
  EXPECT_EQ(Item(1)->m_Graphics.m_HelpText, nullptr) << "the graph item's help is its own again";
}

TEST_F(CItemDrawTest, TheSelectedFontAndTheShrinkWidthHoldOnlyWhileTheItemIsDrawn) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  Load(
      "Font Selected MenuFont 40 24 ffffffff 0 Right Bottom\n"
      "item A\n{\nText AA\nPos 100 100 Left Top\nSelected\n" +
      std::string(k_Act) +
      "}\n"
      "item B\n{\nText AAAA\nPos 100 200 Left Top\nShrinkToMaxPixel 50\n}\n");
  ASSERT_EQ(ScriptWarnings(), "");
  ASSERT_NE(Menu(1)->m_SelectedFont, nullptr);
  SMenuItem* a = Item(0);
  const CKelFont font = *m_DisplayFont;
  // Draws and flushes one item and returns its printed width, which is how the font in use is
  // recognised.
  auto printed = [](SMenuItem* item, int selected) {
    Draw(item, selected);
    FlushSpriteBatch(g_Display);
    return LastTextRight - LastTextLeft;
  };
  const float plain = printed(a, 0);
  // A copy of the layout made with the item's own font, to compare after the item was drawn with
  // the wider selected font.
  const SMenuItemGraphics before = a->m_Graphics;
  const float big = printed(a, 1);
  EXPECT_FLOAT_EQ(LastTextLeft, 100.0f) << "the item's own alignment is kept";
  EXPECT_GT(big, plain);
  // Both texts have the same glyphs, so their widths relate as the cell widths do: 40 for the
  // selected font against the item's own.
  EXPECT_FLOAT_EQ(big / plain, 40.0f / a->m_Graphics.m_Metrics.m_CellWidth);
  // Laid out with its own font again, and the shared font has its own metrics back.
  EXPECT_FLOAT_EQ(a->m_Graphics.m_Pos[0], before.m_Pos[0]);
  EXPECT_FLOAT_EQ(a->m_Graphics.m_Rect[2], before.m_Rect[2]);
  EXPECT_FLOAT_EQ(m_DisplayFont->m_CellWidth, font.m_CellWidth);
  EXPECT_EQ(m_DisplayFont->m_Align, font.m_Align);

  // A text wider than its shrink width is squeezed into it.
  SMenuItem* b = Item(1);
  ASSERT_GT(printed(a, 0) * 2, 50.0f) << "four glyphs are wider than 50";
  EXPECT_NEAR(printed(b, 0), 50.0f, 0.01f);
  EXPECT_FLOAT_EQ(m_DisplayFont->m_CellWidth, font.m_CellWidth);
  // With a limit above the text's width nothing may change: the text isn't stretched to 1000, and
  // four glyphs are twice as wide as the two of item A.
  b->m_Graphics.m_ShrinkToMaxPixel = 1000;
  EXPECT_FLOAT_EQ(printed(b, 0), 2 * plain);
}

TEST_F(CItemDrawTest, AValueTextIsCutAtItsLimitAndItsPercentSignsStayText) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  // The std::string is gone after this statement, so the ini is given the interned text.
  g_MainIni->SetString("Names", "Name2", InternString(std::string(200, '%').c_str()));
  Load(
      "item Who\n{\nText NameLabel\nCycleButton #Entry /Names/Name1\nOnAction\n{\nSlideCfg /Game/Slot 0 "
      "1\n}\n}\n");
  Draw(Item(0));
  FlushSpriteBatch(g_Display);
  const float printed = LastTextRight - LastTextLeft;
  float width = 0, height = 0;
  // The glyphs of the test font are equally wide, so a row of A's as long as the limit measures
  // the cut text. A percent sign counted twice or read as a format would change the width.
  g_Display->GetTextExtent(&width, &height, 0, "%s", std::string(MAX_ITEM_VALUE_TEXT, 'A').c_str());
  EXPECT_FLOAT_EQ(printed, width) << "\"Name:\" and 82 signs";
}

// A button's value text is made anew each drawing: it is placed as its font
// aligns it whether or not the item was ever selected, and follows a value of
// another width.
TEST_F(CItemDrawTest, AValueButtonsTextIsAlignedOnItsPositionAsItsValueChanges) {
  ASSERT_TRUE(StartDrawing()) << m_EngineLog;
  g_MainIni->SetString("Keys1", "Up", "Up");
  g_MainIni->SetString("Joy1", "UpType", "Button");
  g_MainIni->SetString("Joy1", "UpNum", "0");
  // The default font is centred, so a text has its middle on the item's position and its left edge
  // moves when the value changes its length. The selected font is larger, which would show if its
  // layout were kept.
  Load(
      "Font Default MenuFont 18 22 ffe8e4d8 0 Center Center\n"
      "Font Selected MenuFont 20 24 ffffffff 0 Center Center\n"
      "item KeyUp\n{\nPos 400 125\nPressButton #Num\nOnAction\n{\nKeyCfg /Keys1/Up\n}\n}\n"
      "item JoyUp\n{\nPos 540 125\nPressButton #Num\nOnAction\n{\nJoyCfg /Joy1/UpType\n}\n}\n"
      "item Plain\n{\nFont Default\nPos 100 300 Left Top\nPressButton #Num\nOnAction\n{\nKeyCfg /Keys1/Up\n}\n}\n");
  struct SPrinted {
    float m_Left, m_Right, m_Top, m_Height;
  };
  // The left and right edges come from the text actually printed, while top and height come from
  // the item's layout, so both have to follow the new value.
  auto printed = [](SMenuItem* item, int selected) {
    Draw(item, selected);
    FlushSpriteBatch(g_Display);
    const SMenuItemGraphics& g = item->m_Graphics;
    return SPrinted{LastTextLeft, LastTextRight, g.m_Pos[1] + g.m_Rect[1], g.m_Rect[3] - g.m_Rect[1]};
  };
  const struct {
    int m_Item;
    float m_X, m_Y;
  } cases[] = {{0, 400, 125}, {1, 540, 125}};
  float widths[2] = {};
  for (const auto& c : cases) {
    SMenuItem* item = Item(c.m_Item);
    const SPrinted first = printed(item, 0);
    widths[c.m_Item] = first.m_Right - first.m_Left;
    ASSERT_GT(first.m_Right - first.m_Left, 4.0f) << c.m_Item;
    EXPECT_FLOAT_EQ((first.m_Left + first.m_Right) / 2, c.m_X) << c.m_Item;
    EXPECT_FLOAT_EQ(first.m_Top + first.m_Height / 2, c.m_Y) << c.m_Item;
    // Drawn selected in between on purpose: the larger font must leave no trace in the position of
    // the next normal drawing.
    printed(item, 1);
    const SPrinted after = printed(item, 0);
    EXPECT_FLOAT_EQ(after.m_Left, first.m_Left) << c.m_Item << ": selecting it moves nothing for good";
    EXPECT_FLOAT_EQ(after.m_Top, first.m_Top) << c.m_Item;
  }
  // Space is three glyphs longer than Up, and joystick button 12 reads as 13, one glyph longer
  // than the former 1. Both texts have to grow evenly to each side of the same centre.
  g_MainIni->SetString("Keys1", "Up", "Space");
  g_MainIni->SetString("Joy1", "UpNum", "12");
  for (const auto& c : cases) {
    const SPrinted wider = printed(Item(c.m_Item), 0);
    ASSERT_GT(wider.m_Right - wider.m_Left, widths[c.m_Item] + 4.0f) << c.m_Item;
    EXPECT_FLOAT_EQ((wider.m_Left + wider.m_Right) / 2, c.m_X) << c.m_Item;
  }
  // A font aligned left and top prints the text at the position itself.
  const SPrinted plain = printed(Item(2), 0);
  EXPECT_FLOAT_EQ(plain.m_Left, 100.0f);
  EXPECT_FLOAT_EQ(plain.m_Top, 300.0f);
}

}  // namespace
