// Menu scripts: one file a menu. A file is read whole, its block comments
// stripped, then taken line by line; every keyword reads the rest of its own
// line and a keyword that fails logs its warning and leaves the line, so a bad
// line never stops the loading. "item" lines hand their block to the item
// parser, which returns where the file goes on.
#include "MenuScript.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "Dispx8.h"
#include "KelFile.h"
#include "KelFontEx.h"
#include "KelPak.h"
#include "KelString.h"
#include "KelToken.h"
#include "MenuItem.h"
#include "MenuItemDraw.h"
#include "MenuSysLocal.h"
#include "MenuVariables.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "ShaderValidation.h"
#include "SpriteBatch.h"

// Record 0 is the Default font: items start from a copy of it and other Font lines begin with its
// values, so its place must not move. ParseMenuFile resets the table before a load and not after
// it, so the last menu's fonts stay here.
SMenuFontRecord g_MenuFonts[MAX_MENU_FONTS];
int g_NumMenuFonts = 0;

namespace {

const int MAX_SCRIPT_PATH = 260;
const int MAX_SCRIPT_TOKEN = 128;  // a value token: MAX_PARAM_TOKEN and its NUL
const int MAX_RECT_TOKEN = 16;
// A multiple of the cell height, not a distance: ParseMenuFile multiplies the two for the selected
// font, so cells 20 high give a line height of 23.
const float k_DefaultLineHeight = 1.15f;
const float k_DefaultFontSpacing = 3.0f;
const int k_DefaultBackgroundKind = 2;
const float k_FixedWidthGlyph = 0.75f;
const float k_ShadowUnit = 0.085f;
const char k_DefaultFontBackground[] = "RectangleBlend";
const char k_NotInItem[] = "[Not in an Item]";
// Lines of the release warnings, as the log has always named them.
const int k_BackgroundReleaseLine = 5250;
const int k_ImageSelectedReleaseLine = 5318;

const DWORD k_BackgroundUsage = SHADER_USED_IN_2D | SHADER_DYNAMIC;
const DWORD k_FontBackgroundUsage = SHADER_USED_IN_2D | SHADER_LOW_VARIANT_OK;

// 1 when another token follows on this line.
bool TokenFollows(const char* cursor) {
  // A trailing // remark counts as the end of the line, so "Background Sky // note" has no
  // rectangle and fills the screen.
  const char* at = SkipBlanks(cursor);
  return !IsLineEnd(*at) && !(at[0] == '/' && at[1] == '/');
}

bool Is(const char* word, const char* keyword) { return StrICmp(word, keyword) == 0; }
bool Begins(const char* word, const char* prefix) {
  return StrNICmp(word, prefix, static_cast<int>(std::strlen(prefix))) == 0;
}

// Alignment words of a font line; -1 for another word.
int HorizontalAlign(const char* word) {
  if (Is(word, "Center")) return 2;
  if (Is(word, "Left")) return 0;
  if (Is(word, "Right")) return 1;
  return -1;
}
// Center is 2 on both axes, while Top and Bottom take 3 and 4, clear of the horizontal 0 and 1.
// The -1 for a foreign word lets Font go on and try the token's next meaning.
int VerticalAlign(const char* word) {
  if (Is(word, "Center")) return 2;
  if (Is(word, "Up") || Is(word, "Top")) return 3;
  if (Is(word, "Down") || Is(word, "Bottom")) return 4;
  return -1;
}

// The included file is parsed into the same menu, with the same variables and fonts, as if its
// lines stood here. The menu's own file has depth 0, and the limit is what ends a file that
// includes itself.
void Include(CMenu* menu, const char* cursor, const char* path, int depth) {
  if (depth >= MAX_INCLUDE_DEPTH) {
    std::printf("Warning: too much include file depth !! (Max = %d)\n", MAX_INCLUDE_DEPTH);
    return;
  }
  char name[MAX_SCRIPT_PATH];
  ReadToken(cursor, name, sizeof name);
  if (!name[0]) {
    std::printf("Warning: no file name specified after Include in menu '%s' ?!?\n", menu->m_Name);
    return;
  }
  // Names are taken in the folder of the file that includes them.
  char includePath[MAX_SCRIPT_PATH * 2];
  // The length up to the file name keeps the separator: path "Menus\Common\A.txt" with name
  // "B.txt" gives "Menus\Common\B.txt". Nested includes therefore start from their own file's
  // folder, not the menu's.
  const int folderLength = static_cast<int>(GetFileNamePart(path) - path);
  std::snprintf(includePath, sizeof includePath, "%.*s%s", folderLength, path, name);
  if (!ParseGlobalKeywords(menu, includePath, depth + 1))
    std::printf("Warning: can't open include file '%s' in menu '%s' ?!?\n", includePath, menu->m_Name);
}

// A known name is redefined in place, with the new value and an optional factor after it. An
// unknown one is offered to the manager first and goes to DefineVariable when the manager
// declines; both of those read the line again from the name.
void Def(CMenu* menu, const char* cursor) {
  char name[MAX_VARIABLE_NAME];
  const char* after = ReadToken(cursor, name, sizeof name);
  if (SMenuVariable* variable = FindVariable(name)) {
    char value[MAX_SCRIPT_TOKEN];
    after = ReadToken(after, value, sizeof value);
    if (!value[0]) {
      std::printf("Warning: no value specified after redefinition of '%s' in menu '%s'\n", name, menu->m_Name);
      return;
    }
    // The first letter of the name decides the kind: a $ variable takes the token as text, any
    // other takes its evaluated number, so the value may itself name a variable.
    if (name[0] == '$') SetVariableText(variable, value);
    else variable->m_Number = GetVariableValue(menu, value);
    MultiplyByFactor(variable, after, menu);
    return;
  }
  // The manager has the first chance, with the next free record to fill;
  // once the table is full it gets a record that is not kept.
  SMenuVariable spare;
  SMenuVariable* record = g_NumInitVariables < MAX_INIT_VARIABLES ? &g_InitVariables[g_NumInitVariables] : &spare;
  // A definition the manager declined leaves the count as it was, so this slot may still hold what
  // that attempt wrote. It is emptied before each new offer.
  record->Reset();
  const char* definition = SkipBlanks(cursor);
  if (g_MenuManager && g_MenuManager->DefineVariable(menu, definition, record)) {
    // The slot is kept only when the manager accepted the line and also named the record; an
    // accepted line without a name leaves the slot free for the next def.
    if (record != &spare && record->m_Name[0]) ++g_NumInitVariables;
    return;
  }
  DefineVariable(definition, menu);
}

void Add(CMenu* menu, const char* cursor) {
  char name[MAX_SCRIPT_TOKEN];
  cursor = ReadToken(cursor, name, sizeof name);
  if (!name[0]) {
    std::printf("Warning: no Variable specified after 'Add' in Item '%s/%d/%s'\n", menu->m_Name, 0, k_NotInItem);
    return;
  }
  SMenuVariable* variable = FindVariable(name);
  if (!variable) {
    std::printf("Warning: Variable '%s' is not defined (in 'Add' of '%s/%d/%s')\n", name, menu->m_Name, 0, k_NotInItem);
    return;
  }
  char value[MAX_SCRIPT_TOKEN];
  cursor = ReadToken(cursor, value, sizeof value);
  if (!value[0]) {
    std::printf("Warning: no Variable/Value specified after 'Add %s' in Item '%s/%d/%s'\n", name, menu->m_Name, 0,
                k_NotInItem);
    return;
  }
  // A missing factor counts as 1. With X at 3, "Add X 5 2" adds 5 * 2 and leaves 13; a negative
  // value subtracts.
  float amount = GetVariableValue(menu, value);
  char factor[MAX_SCRIPT_TOKEN];
  ReadToken(cursor, factor, sizeof factor);
  if (factor[0]) amount *= GetVariableValue(menu, factor);
  SetVariableNumber(variable, GetVariableNumber(variable) + amount);
}

void Background(CMenu* menu, const char* cursor) {
  // The image of an earlier Background line is released before the word is looked at, so the last
  // line wins, and the # words and a bare "Background" leave the menu without an image.
  if (menu->m_BackgroundShader) ReleaseMenuShader(menu->m_BackgroundShader, k_BackgroundReleaseLine);
  menu->m_BackgroundShader = nullptr;
  char what[MAX_FONT_SHADER_NAME];
  cursor = ReadToken(cursor, what, sizeof what);
  if (!what[0]) {
    std::printf("Warning: nothing specified after 'Background' in menu '%s'\n", menu->m_Name);
    return;
  }
  if (Is(what, "#PreviousMenu")) {
    menu->m_Flags |= MENU_BACKGROUND_BELOW;
    menu->m_CoversScreen = 0;
    return;
  }
  if (Is(what, "#Game")) {
    menu->m_Flags |= MENU_BACKGROUND_BELOW | MENU_BACKGROUND_GAME;
    menu->m_CoversScreen = 0;
    return;
  }
  if (Is(what, "#None")) {
    menu->m_CoversScreen = 1;
    return;
  }
  // A rectangle means the image covers only part of the screen, so what lies below has to be drawn
  // too. Colour and "Rounded" are read by position after the four numbers and can't be given
  // without them. With no rectangle, m_CoversScreen keeps the value it had.
  if (TokenFollows(cursor)) {
    menu->m_Flags |= MENU_BACKGROUND_BELOW;
    cursor = ReadRect(cursor, menu->m_BackgroundRect, menu, "Background", 1);
    menu->m_CoversScreen = 0;
    char token[MAX_SCRIPT_TOKEN];
    cursor = ReadToken(cursor, token, sizeof token);
    if (token[0]) {
      menu->m_BackgroundColor = ReadColour(token);
      ReadToken(cursor, token, sizeof token);
      if (Is(token, "Rounded")) menu->m_Flags |= MENU_ROUNDED;
      else if (token[0])
        std::printf("Warning: unknow parameter '%s' specified after 'Background' in menu '%s'\n", token, menu->m_Name);
    }
  } else {
    menu->m_BackgroundRect[0] = menu->m_BackgroundRect[1] = 0.0f;
    menu->m_BackgroundRect[2] = k_ScreenWidth;
    menu->m_BackgroundRect[3] = k_ScreenHeight;
  }
  menu->m_BackgroundShader = GetShader(what, k_BackgroundUsage, 1);
}

void ImageSelected(CMenu* menu, const char* cursor) {
  char shader[MAX_FONT_SHADER_NAME];
  ReadToken(cursor, shader, sizeof shader);
  if (!shader[0]) return;
  // There is one such image for the whole menu system, not one a menu. A second line replaces the
  // first after giving its shader back; a line without a name changes nothing.
  if (g_MenuSys.m_ImageSelected) {
    std::printf("Warning: 'ImageSelected' globally specified more than 1 time (from menu '%s')\n", menu->m_Name);
    ReleaseMenuShader(g_MenuSys.m_ImageSelected, k_ImageSelectedReleaseLine);
  }
  g_MenuSys.m_ImageSelected = GetShader(shader, k_BackgroundUsage, 1);
}

// The "item" line and the block after it; returns where the file goes on.
const char* Item(CMenu* menu, const char* cursor) {
  if (!g_ItemPool) return cursor;
  SMenuItem* item;
  const bool spare = g_NumItems >= g_MaxItem;
  if (spare) {
    // The block is still read (into the spare record past the limit, which
    // belongs to no menu) so that its lines are not taken for keywords.
    std::printf("Warning: too much items for all menus !! (Max = %d)\n", g_MaxItem);
    // The pool must hold g_MaxItem + 1 records, as this index is one past the last item that
    // counts. Neither counter moves for it, so the item searches never reach it.
    item = &g_ItemPool[g_MaxItem];
    // Its last block's background is taken again below (ResetItem gives the image back).
    if (item->m_Graphics.m_BackgroundShader) ReleaseShader(item->m_Graphics.m_BackgroundShader);
    item->m_Graphics.m_BackgroundShader = nullptr;
  } else {
    item = &g_ItemPool[g_NumItems];
  }
  // The item copies the Default font as it stands at this point of the file. A later "Font
  // Default" or "FontSize Default" line changes the items read after it, not this one.
  const SMenuFontRecord& font = g_MenuFonts[0];
  item->m_Graphics.m_Metrics = font.m_Metrics;
  item->m_Graphics.m_Font = font.m_Font;
  item->m_Graphics.m_BackgroundShader = GetShader(font.m_BackgroundShader, k_FontBackgroundUsage, 1);
  cursor = ReadToken(cursor, item->m_Graphics.m_Name, MAX_ITEM_NAME);

  if (spare) {
    // What the spare's block sets in the menu is put back.
    SMenuItem* selected = menu->m_SelectedItem;
    SMenuItem* defaultBack = menu->m_DefaultBackItem;
    SMenuItem* onEnter = menu->m_SelectedOnEnter;
    SMenuItem* help = menu->m_DefaultHelpItem;
    const int selectedIndex = menu->m_SelectedIndex, flags = menu->m_Flags;
    const float timer = menu->m_Timer;
    const char* next = ParseItem(item, cursor, menu);
    menu->m_SelectedItem = selected;
    menu->m_DefaultBackItem = defaultBack;
    menu->m_SelectedOnEnter = onEnter;
    menu->m_DefaultHelpItem = help;
    menu->m_SelectedIndex = selectedIndex;
    menu->m_Flags = flags;
    menu->m_Timer = timer;
    return next;
  }
  const char* next = ParseItem(item, cursor, menu);
  // Unless an item's block has already chosen the selection, the first item with an action gets
  // it, so plain labels at the top are passed over. m_NumItems is not raised yet and is thus this
  // item's zero-based index.
  if (!menu->m_SelectedItem && item->m_ActionCount > 0) {
    menu->m_SelectedItem = item;
    menu->m_SelectedIndex = menu->m_NumItems;
  }
  // Both counts rise only after the block is read, so a search by name made during the parsing
  // doesn't find the item itself. The manager is told afterwards and sees a menu that already
  // includes it.
  ++menu->m_NumItems;
  ++g_NumItems;
  if (g_MenuManager) g_MenuManager->OnItemParsed(menu);
  return next;
}

void Font(CMenu* menu, const char* cursor) {
  char name[MAX_FONT_NAME];
  cursor = ReadToken(cursor, name, sizeof name);
  if (!name[0]) {
    std::printf("Warning: no name specified after keyword 'Font' in menu '%s'\n", menu->m_Name);
    return;
  }
  // Default exists from the start of every load, so a script's "Font Default" line is a
  // redefinition by nature and draws no notice; "Selected" is let through in the same way.
  SMenuFontRecord* record = FindFontRecord(name);
  if (record) {
    if (!Is(name, "Default") && !Is(name, "Selected"))
      std::printf("Info: font '%s' defined more than once in menu '%s'\n", name, menu->m_Name);
  } else {
    if (g_NumMenuFonts >= MAX_MENU_FONTS) {
      std::printf("Warning: too much fonts defined in menu '%s' (Max = %d)\n", menu->m_Name, MAX_MENU_FONTS);
      return;
    }
    record = &g_MenuFonts[g_NumMenuFonts++];
  }
  // A font other than Default begins as a copy of it, also when it is defined again, so Default
  // should come first in a script: later changes to it don't reach fonts already made. Default
  // itself only gets back its background shader, line height, spacing and background kind; its
  // other values stay until the line sets them.
  SMenuFontRecord& base = g_MenuFonts[0];
  if (record == &base) {
    Strncpy(base.m_BackgroundShader, k_DefaultFontBackground, MAX_FONT_SHADER_NAME, 0);
    base.m_Metrics.m_LineHeight = k_DefaultLineHeight;
    base.m_Metrics.m_Spacing = k_DefaultFontSpacing;
    base.m_Metrics.m_BackgroundKind = k_DefaultBackgroundKind;
  } else {
    record->m_Metrics = base.m_Metrics;
    record->m_Font = base.m_Font;
    Strncpy(record->m_BackgroundShader, base.m_BackgroundShader, MAX_FONT_SHADER_NAME, 0);
  }
  Strncpy(record->m_Name, name, MAX_FONT_NAME, 0);

  CKelFont& metrics = record->m_Metrics;
  char token[MAX_SCRIPT_TOKEN];
  // Shader, width, height, colour and background colour are required and taken in this order. The
  // record is already counted and named, so a line that breaks off still defines the font, with
  // the values read so far and those of Default, or its own former ones, for the rest.
  cursor = ReadToken(cursor, token, MAX_FONT_SHADER_NAME);
  if (!token[0]) {
    std::printf("Warning: no shader specified for 'Font %s' in menu '%s'\n", name, menu->m_Name);
    return;
  }
  record->m_Font = FindFont(token);
  cursor = ReadToken(cursor, token, sizeof token);
  if (!token[0]) {
    std::printf("Warning: no width specified for 'Font %s' in menu '%s'\n", name, menu->m_Name);
    return;
  }
  metrics.m_CellWidth = GetVariableValue(menu, token);
  cursor = ReadToken(cursor, token, sizeof token);
  if (!token[0]) {
    std::printf("Warning: no height specified for 'Font %s' in menu '%s'\n", name, menu->m_Name);
    return;
  }
  metrics.m_CellHeight = GetVariableValue(menu, token);
  cursor = ReadToken(cursor, token, sizeof token);
  if (!token[0]) {
    std::printf("Warning: no color specified for 'Font %s' in menu '%s'\n", name, menu->m_Name);
    return;
  }
  metrics.m_TextColor = ReadColour(token);
  cursor = ReadToken(cursor, token, sizeof token);
  if (!token[0]) {
    std::printf("Warning: no background color specified for 'Font %s' in menu '%s'\n", name, menu->m_Name);
    return;
  }
  metrics.m_Background = ReadColour(token);

  bool horizontalGiven = false;
  // The optional words may come in any order. A token that fits none of them is taken as the
  // background shader's name, so a new option word has to be tested before that last branch.
  for (;;) {
    cursor = ReadToken(cursor, token, MAX_FONT_SHADER_NAME);
    if (!token[0]) break;
    if (Is(token, "PropWidth")) {
      metrics.m_Flags &= ~FONT_FIXED_WIDTH;
    } else if (Is(token, "FixedWidth")) {
      metrics.m_Flags |= FONT_FIXED_WIDTH;
      metrics.m_WidestGlyph = k_FixedWidthGlyph;
    } else if (Begins(token, "AS")) {
      metrics.m_Spacing = std::strtof(token + 2, nullptr);
    } else if (Begins(token, "LH")) {
      metrics.m_LineHeight = std::strtof(token + 2, nullptr);
    } else if (Begins(token, "Shadow")) {
      // The number after the word scales the unit: "Shadow" gives 0.085, "Shadow2" gives 0.17. On
      // a card marked too weak the result is dropped to 0 whatever the script asked for.
      metrics.m_Shadow = token[6] ? k_ShadowUnit * std::strtof(token + 6, nullptr) : k_ShadowUnit;
      if (g_DeviceLimits & LIMIT_TOO_WEAK_CARD) metrics.m_Shadow = 0.0f;
    } else if (!horizontalGiven && HorizontalAlign(token) >= 0) {
      metrics.m_Align = HorizontalAlign(token);
      horizontalGiven = true;
    } else if (VerticalAlign(token) >= 0) {
      metrics.m_VerticalAlign = VerticalAlign(token);
    } else {
      Strncpy(record->m_BackgroundShader, token, MAX_FONT_SHADER_NAME, 0);
    }
  }
}

// Only the cell size changes; colours, alignment and shader stay. The width is stored before the
// height is looked for, so a line with one number still changes the width. Fonts derived earlier
// from this one keep their own size.
void FontSize(CMenu* menu, const char* cursor) {
  char name[MAX_FONT_NAME];
  cursor = ReadToken(cursor, name, sizeof name);
  if (!name[0]) {
    std::printf("Warning: no name specified after keyword 'FontSize' in menu '%s'\n", menu->m_Name);
    return;
  }
  SMenuFontRecord* record = FindFontRecord(name);
  if (!record) {
    std::printf("Warning: Font '%s' specified after 'FontSize' doesn't exist in menu '%s'\n", name, menu->m_Name);
    return;
  }
  char token[MAX_SCRIPT_TOKEN];
  cursor = ReadToken(cursor, token, sizeof token);
  if (!token[0]) {
    std::printf("Warning: no width specified for 'Font %s' in menu '%s'\n", name, menu->m_Name);
    return;
  }
  record->m_Metrics.m_CellWidth = GetVariableValue(menu, token);
  ReadToken(cursor, token, sizeof token);
  if (!token[0]) {
    std::printf("Warning: no height specified for 'Font %s' in menu '%s'\n", name, menu->m_Name);
    return;
  }
  record->m_Metrics.m_CellHeight = GetVariableValue(menu, token);
}

// Sets the two x bounds that Draw puts into ShrinkBandLeft and ShrinkBandRight while this menu is
// drawn. A line with only the left bound stores it and leaves the right one alone.
void ShrinkTo(CMenu* menu, const char* cursor) {
  char token[MAX_SCRIPT_TOKEN];
  cursor = ReadToken(cursor, token, sizeof token);
  if (!token[0]) {
    std::printf("Warning: no LeftX specified after keyword 'ShrinkTo' in menu '%s'\n", menu->m_Name);
    return;
  }
  menu->m_ShrinkLeft = GetVariableValue(menu, token);
  ReadToken(cursor, token, sizeof token);
  if (!token[0]) {
    std::printf("Warning: no RightX specified after keyword 'ShrinkTo' in menu '%s'\n", menu->m_Name);
    return;
  }
  menu->m_ShrinkRight = GetVariableValue(menu, token);
}

void SelectSymbolScale(CMenu* menu, const char* cursor) {
  char token[MAX_SCRIPT_TOKEN];
  ReadToken(cursor, token, sizeof token);
  if (token[0]) menu->m_SelectSymbolScale = GetVariableValue(menu, token);
}

struct SFlagKeyword {
  const char* m_Word;
  int m_Flag;
};
// Words that take no argument and only set a bit. No script line clears one again; ParseMenuFile
// zeroes the flags before the file is read, so each load starts without them.
const SFlagKeyword k_FlagKeywords[] = {
    {"RunGame", MENU_RUN_GAME},           {"OnlyInputFromMouse", MENU_ONLY_MOUSE},
    {"BlockRant", MENU_BLOCK_RANT},       {"RantPrevious", MENU_RANT_PREVIOUS},
    {"AllowPreview", MENU_ALLOW_PREVIEW}, {"CamNoRotation", MENU_CAM_NO_ROTATION},
    {"SilentMode", MENU_SILENT},
};

// One keyword line; returns where the file goes on (the next line, or after
// an item's block).
const char* ParseKeyword(CMenu* menu, const char* keyword, const char* cursor, const char* path, int depth) {
  if (Is(keyword, "item")) {
    const char* next = Item(menu, cursor);
    // A position before the item line would make the parse loop read the same text over and over,
    // so a null or backward result is replaced by the next line.
    return next && next >= cursor ? next : NextLine(cursor);
  }
  if (Is(keyword, "Include")) Include(menu, cursor, path, depth);
  else if (Is(keyword, "def")) Def(menu, cursor);
  else if (Is(keyword, "Add")) Add(menu, cursor);
  else if (Is(keyword, "Background")) Background(menu, cursor);
  else if (Is(keyword, "CursorZone")) ReadRect(cursor, g_MenuSys.m_CursorZone, menu, "CursorZone", 0);
  else if (Is(keyword, "ImageSelected")) ImageSelected(menu, cursor);
  else if (Is(keyword, "Font")) Font(menu, cursor);
  else if (Is(keyword, "FontSize")) FontSize(menu, cursor);
  else if (Is(keyword, "SelectSymbolScale")) SelectSymbolScale(menu, cursor);
  else if (Is(keyword, "ShrinkTo")) ShrinkTo(menu, cursor);
  else {
    for (const SFlagKeyword& flag : k_FlagKeywords)
      if (Is(keyword, flag.m_Word)) {
        menu->m_Flags |= flag.m_Flag;
        return NextLine(cursor);
      }
    std::printf("Warning; Unknown global keyword '%s' in menu '%s'\n", keyword, menu->m_Name);
  }
  // The handlers get the cursor by value, so however much of the line they read, the skip starts
  // right behind the keyword and ends at the following line. A handler that gives up early needs
  // no cleanup of the position.
  return NextLine(cursor);
}

// The engine font that is the display's font: the framework's or a menu font;
// null for any other (the display's font type does not say which it is).
CKelFontEx* MenuFontOf(const CKelFont2D* font) {
  if (!font) return nullptr;
  // Each candidate is converted to CKelFont2D before the comparison, as the address of that base
  // can differ from the address of the whole object. The display's pointer is never cast down
  // unproved.
  if (g_HugeChars && static_cast<const CKelFont2D*>(g_HugeChars) == font) return g_HugeChars;
  for (CChainedList* node = g_MenuSys.m_Fonts; node; node = node->next) {
    CKelFontEx* menuFont = static_cast<CKelFontEx*>(node);
    if (static_cast<const CKelFont2D*>(menuFont) == font) return menuFont;
  }
  return nullptr;
}

SMenuItem* FindInMenu(const CMenu* menu, const char* name) {
  if (!menu || !menu->m_Items || !name) return nullptr;
  for (int i = 0; i < menu->m_NumItems; ++i)
    if (StrICmp(menu->m_Items[i].m_Graphics.m_Name, name) == 0) return &menu->m_Items[i];
  return nullptr;
}

}  // namespace

// The menu gives back the two shaders it took itself. Its items are not deleted here, since
// m_Items only points into the shared g_ItemPool.
CMenu::~CMenu() {
  if (m_BackgroundShader) ReleaseShader(m_BackgroundShader);
  if (m_SelectedBackground) ReleaseShader(m_SelectedBackground);
}

// Leaves a single font, Default, with size and colours of the display's current font, or 16 by 16
// in white when there is none. The alignment values 2 and 3 are those of the words Center and Top.
void ResetMenuFonts() {
  for (SMenuFontRecord& record : g_MenuFonts) {
    record.m_Metrics = CKelFont();
    record.m_Name[0] = 0;
    record.m_Font = nullptr;
    record.m_BackgroundShader[0] = 0;
  }
  SMenuFontRecord& base = g_MenuFonts[0];
  Strncpy(base.m_Name, "Default", MAX_FONT_NAME, 0);
  CKelFont& metrics = base.m_Metrics;
  const CKelFont2D* display = g_Display ? g_Display->m_CurrentFont : nullptr;
  base.m_Font = MenuFontOf(display);
  metrics.m_CellWidth = display ? display->m_CellWidth : 16.0f;
  metrics.m_CellHeight = display ? display->m_CellHeight : 16.0f;
  metrics.m_TextColor = display ? display->m_TextColor : 0xffffffff;
  metrics.m_Background = display ? display->m_Background : 0;
  metrics.m_LineHeight = k_DefaultLineHeight;
  metrics.m_BackgroundKind = k_DefaultBackgroundKind;
  metrics.m_Align = 2;
  metrics.m_VerticalAlign = 3;
  Strncpy(base.m_BackgroundShader, k_DefaultFontBackground, MAX_FONT_SHADER_NAME, 0);
  g_NumMenuFonts = 1;
}

SMenuFontRecord* FindFontRecord(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < g_NumMenuFonts && i < MAX_MENU_FONTS; ++i)
    if (StrICmp(g_MenuFonts[i].m_Name, name) == 0) return &g_MenuFonts[i];
  return nullptr;
}

// Loads one menu from its file into menu. Menus must be loaded one after the other, because the
// items, variables and fonts being read live in shared tables. A file that can't be opened logs a
// warning and leaves a menu without items.
void ParseMenuFile(const char* fileName, CMenu* menu) {
  if (!menu) return;
  if (!fileName) fileName = "";
  // Only the stored name is limited; the path below is built from the full fileName, so a file
  // with a long name is still opened.
  if (std::strlen(fileName) > MAX_MENU_NAME)
    std::printf("Warning: menu file '%s' has too long name ! (max = %d characters)\n", fileName, MAX_MENU_NAME);
  Strncpy(menu->m_Name, fileName, MAX_MENU_NAME, 0);
  *GetExtension(menu->m_Name) = 0;

  // The menu's items are one run of the pool that starts at the next free slot. Taking slots for
  // another menu before this one is finished would mix the two.
  menu->m_Items = g_ItemPool ? &g_ItemPool[g_NumItems] : nullptr;
  menu->m_SelectedItem = menu->m_ContextItem = menu->m_MouseOverItem = nullptr;
  menu->m_DefaultBackItem = menu->m_SelectedOnEnter = menu->m_DefaultHelpItem = nullptr;
  for (CMenu*& parent : menu->m_Parents) parent = nullptr;
  if (menu->m_SelectedBackground) ReleaseShader(menu->m_SelectedBackground);
  menu->m_SelectedFont = nullptr;
  menu->m_SelectedBackground = nullptr;
  menu->m_NumItems = menu->m_SelectedIndex = menu->m_Flags = 0;
  for (float& variable : menu->m_RuntimeVariables) variable = 0.0f;
  menu->m_Timer = 0.0f;
  menu->m_CoversScreen = 1;
  // A background image without a colour shows as it is.
  menu->m_BackgroundColor = 0xffffffff;
  // The menu being loaded becomes both the stack's top and the current menu. The former values are
  // not put back here, so a caller that needs them has to keep them.
  g_MenuSys.m_OpenMenus = g_MenuSys.m_CurrentMenu = menu;

  ClearInitVariables();
  ResetMenuFonts();

  char path[MAX_SCRIPT_PATH];
  std::snprintf(path, sizeof path, "%s%s", g_MenuSys.m_Folder, fileName);
  if (!ParseGlobalKeywords(menu, path, 0)) std::printf("Warning: can't open menu file '%s' ?!?\n", path);

  // Without a "Selected" font the menu keeps the null font and null background set above, and
  // m_SelectedMetrics is not written.
  if (const SMenuFontRecord* selected = FindFontRecord("Selected")) {
    menu->m_SelectedMetrics = selected->m_Metrics;
    // The ratio becomes a height in the menu's own copy only: 1.15 with a cell height of 20 is
    // stored as 23, while the record in the table keeps 1.15.
    menu->m_SelectedMetrics.m_LineHeight *= menu->m_SelectedMetrics.m_CellHeight;
    menu->m_SelectedMetrics.m_Kind = 3;
    menu->m_SelectedFont = selected->m_Font;
    menu->m_SelectedBackground = GetShader(selected->m_BackgroundShader, k_FontBackgroundUsage, 1);
  }
  // Script variables last for one load. Clearing them here as well keeps this menu's definitions
  // from being found once its file is done.
  ClearInitVariables();
}

// Runs the keyword lines of one file, for a menu's own file and, through Include, for nested ones.
// 1 means that the file was opened, even if it is empty or each of its lines failed; 0 means it
// could not be read.
int ParseGlobalKeywords(CMenu* menu, const char* path, int depth) {
  if (!menu || !path) return 0;
  char* text = ReadTextFile(path);
  if (!text) return 0;
  StripBlockComments(text);
  // This also happens on entering an included file, so an include sets the Default font's
  // background shader back to the built-in one for its own lines and for those after it.
  Strncpy(g_MenuFonts[0].m_BackgroundShader, k_DefaultFontBackground, MAX_FONT_SHADER_NAME, 0);

  const char* cursor = text;
  while (*cursor) {
    cursor = SkipBlanks(cursor);
    if (!*cursor) break;
    if (IsLineEnd(*cursor) || (cursor[0] == '/' && cursor[1] == '/')) {
      cursor = NextLine(cursor);
      continue;
    }
    char keyword[MAX_GLOBAL_KEYWORD + 1];
    const char* after = ReadToken(cursor, keyword, sizeof keyword);
    // An empty token gives ParseKeyword nothing to match; going to the next line keeps the loop
    // moving.
    if (!keyword[0]) {
      cursor = NextLine(cursor);
      continue;
    }
    cursor = ParseKeyword(menu, keyword, after, path, depth);
  }
  // Each file has its own buffer, so an include leaves the outer cursor valid. What outlives the
  // parsing must have been copied out by now, as Font does with its names.
  delete[] text;
  return 1;
}

// Mode 1 reads x, y, width and height, other modes the four edges; the result is always edges. In
// mode 1 "100 50 200 80" becomes 100, 50, 300, 130. Missing numbers count as 0 and rect is written
// all the same, so "100 50" gives an empty rectangle at that point. The returned cursor lets
// Background read on.
const char* ReadRect(const char* cursor, float* rect, CMenu* menu, const char* keyword, int mode) {
  static const char* const k_Names[2][4] = {{"left x", "up y", "right x", "down y"}, {"x", "y", "width", "height"}};
  const int names = mode == 1 ? 1 : 0;
  float values[4] = {};
  for (int i = 0; i < 4; ++i) {
    char token[MAX_RECT_TOKEN];
    cursor = ReadToken(cursor, token, sizeof token);
    if (!token[0]) {
      std::printf("Warning: no '%s' specified for rectangle after '%s' in '%s'\n", k_Names[names][i],
                  keyword ? keyword : "", menu ? menu->m_Name : CurrentMenuName());
      break;
    }
    values[i] = GetVariableValue(menu, token);
  }
  if (mode == 1) {
    values[2] += values[0];
    values[3] += values[1];
  }
  for (int i = 0; i < 4; ++i) rect[i] = values[i];
  return cursor;
}

// The given menu comes first, then the first loaded menu, whose items serve all the others. With
// orFirst a failed search, also one for a null name, yields that menu's first item if it has one.
SMenuItem* FindItem(CMenu* menu, const char* name, int orFirst) {
  if (SMenuItem* item = FindInMenu(menu, name)) return item;
  CMenu* global = g_MenuSys.m_NumMenus > 0 ? g_MenuSys.m_Menus : nullptr;
  if (SMenuItem* item = FindInMenu(global, name)) return item;
  return orFirst && global && global->m_Items && global->m_NumItems > 0 ? global->m_Items : nullptr;
}

// Prefers the menu's own item, as the same name may occur in several menus; the pool search after
// it takes the first match in load order.
SMenuItemGraphics* FindItemAnywhere(CMenu* menu, const char* name) {
  SMenuItem* item = FindInMenu(menu, name);
  if (!item) item = FindItemByName(name);
  return item ? &item->m_Graphics : nullptr;
}

SMenuItem* FindItemByName(const char* name) {
  if (!g_ItemPool || !name) return nullptr;
  for (int i = 0; i < g_NumItems; ++i)
    if (StrICmp(g_ItemPool[i].m_Graphics.m_Name, name) == 0) return &g_ItemPool[i];
  return nullptr;
}

// Goes through the items in script order and returns what the last DrawItem gave, or 0 for a menu
// without items. With draw 0 no background is added, but DrawItem is still called for each item
// and told so.
int CMenu::Draw(CMenu* menu, int hasFocus, const float* position, int draw, int noExtras) {
  if (!menu) return 0;
  static const float k_Origin[3] = {};
  if (!position) position = k_Origin;
  g_MenuSys.m_CurrentMenu = menu;
  // The band is global, so the caller's values are kept and put back after the items. Without
  // that, a menu drawn from within another would leave its own band to the rest of the outer one.
  const float bandLeft = ShrinkBandLeft, bandRight = ShrinkBandRight;
  // A band over the whole screen stays put when the menu is drawn at an offset, while one set by
  // ShrinkTo moves along: 100 to 300 with an x offset of 50 becomes 150 to 350.
  const bool defaultBand = menu->m_ShrinkLeft == 0.0f && menu->m_ShrinkRight == k_ScreenWidth;
  const float dx = defaultBand ? 0.0f : position[0];
  ShrinkBandLeft = menu->m_ShrinkLeft + dx;
  ShrinkBandRight = menu->m_ShrinkRight + dx;
  if (menu->m_Flags & MENU_SUBMENU_BACK) menu->m_DefaultBackItem = nullptr;

  if (draw && menu->m_BackgroundShader) {
    const float* r = menu->m_BackgroundRect;
    if (menu->m_Flags & MENU_ROUNDED) {
      AddRoundedRect2D(menu->m_BackgroundShader, 0.0f, menu->m_BackgroundColor, -1.0f, r[0], r[1], r[2], r[3]);
    } else {
      const float corners[4][3] = {{r[0], r[1], 0.0f}, {r[2], r[1], 0.0f}, {r[0], r[3], 0.0f}, {r[2], r[3], 0.0f}};
      AddQuad2D(nullptr, corners, menu->m_BackgroundShader, 0.0f, menu->m_BackgroundColor);
    }
  }

  int result = 0;
  for (int i = 0; menu->m_Items && i < menu->m_NumItems; ++i) {
    SMenuItem* item = &menu->m_Items[i];
    menu->m_ContextItem = item;
    // Only the selected item of a menu that has the focus is drawn as focused, so a menu shown
    // without focus keeps its selection but doesn't show it.
    result = DrawItem(item, menu, hasFocus && item == menu->m_SelectedItem, position, draw);
  }
  ShrinkBandLeft = bandLeft;
  ShrinkBandRight = bandRight;
  // Cleared so that code running after the loop doesn't take the last item for the one being
  // worked on.
  menu->m_ContextItem = nullptr;

  if (!noExtras && g_MenuSys.m_OpenMenus == menu && draw && g_MenuSys.m_DrawFpsItem)
    result = DrawItem(g_MenuSys.m_DrawFpsItem, menu, 0, k_Origin, draw);
  return result;
}
