// An item block is read line by line: one keyword a line, each reading the
// rest of its own line, the action blocks reading on to their '}'. The game
// sees every keyword first. What a keyword decides about the whole block (the
// copied action, OnEnter, OnExit, the render actions) is kept in the parse
// state and applied in the end steps once the block is closed.
#include "MenuItem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Dispx8.h"
#include "GameSys.h"
#include "KelFontEx.h"
#include "KelMath.h"
#include "KelString.h"
#include "KelToken.h"
#include "MenuAction.h"
#include "MenuItemLayout.h"
#include "MenuLanguage.h"
#include "MenuScript.h"
#include "MenuStrings.h"
#include "MenuSysLocal.h"
#include "MenuValues.h"
#include "MenuVariables.h"
#include "ShaderLibrary.h"

// One array of g_MaxItem + 1 records. Menus point straight into it, so the array is never moved or
// grown while items are in use, and ItemNumber works by subtracting pointers inside it.
SMenuItem* g_ItemPool = nullptr;
int g_NumItems = 0;
int g_MaxItem = 0;

namespace {

const int TOKEN_SIZE = MAX_ITEM_KEYWORD + 1;
const int VALUE_TOKEN_SIZE = MAX_PARAM_TOKEN + 1;
// Parameter 0 of a submenu item is the menu name and 4 to 7 are the values written after it on the
// line. 1 to 3 are not read from the line.
const int NUM_SUBMENU_PARAMS = 8;
const int FIRST_SUBMENU_VALUE = 4;
const DWORD k_ImageUsage = SHADER_USED_IN_2D | SHADER_DYNAMIC;
const DWORD k_BackgroundUsage = SHADER_USED_IN_2D | SHADER_LOW_VARIANT_OK;
// The release lines named by the bad-release warnings.
const int k_ImageReleaseLine = 6278;
const int k_BackgroundReleaseLine = 6279;
const int k_FontBackgroundReleaseLine = 6478;

// The second character is looked at only when the first is a slash, so a cursor on the terminating
// zero is not read past.
bool IsComment(const char* pos) { return pos[0] == '/' && pos[1] == '/'; }
// A slash counts as a value start too, so ParseTextValues tests for a comment before it asks this.
bool IsValueStart(char c) { return c == '#' || c == '$' || c == '/' || c == '\\'; }
// Compares seven characters, so the number that follows, or its absence, plays no part here;
// ActionNumber reads it.
bool IsActionToken(const char* token) { return StrNICmp(token, "#Action", 7) == 0; }

// Names are cut to MAX_ITEM_NAME - 1 characters.
void CopyName(char* name, const char* text) {
  // One character is kept back for the terminating zero, which memcpy does not write.
  const size_t length = std::min(std::strlen(text), static_cast<size_t>(MAX_ITEM_NAME - 1));
  std::memcpy(name, text, length);
  name[length] = 0;
}

// Copies the value fields one by one and leaves the next link alone. Assigning the whole record
// would splice the target into the source's parameter list. Null is accepted because callers pass
// the result of GetParam and AddParam directly.
void CopyParam(CParam* to, const CParam* from) {
  if (!to || !from || to == from) return;
  to->m_Type = from->m_Type;
  to->m_Value = from->m_Value;
  to->m_Offset = from->m_Offset;
}

bool IsNumberParam(const CParam* param) {
  // The mask drops the other bits of m_Type, which would make a plain comparison fail.
  const int type = param->m_Type & PARAM_TYPE_MASK;
  return type == PARAM_NUMBER || type == PARAM_INTEGER;
}

// The parse state of one item block.
struct SItemParse {
  SMenuItem* m_Item;
  CMenu* m_Menu;
  // Zero-based index into the item's actions, or -1 for none. Buttons start it at 0 and
  // "#Action<n>" stores n as it stands. EndSteps resolves it, since the actions may come after the
  // button line.
  int m_CopiedAction = -1;
  // Handed to FinishItem; Hiscore clears it, and then no text or image layout is done.
  int m_LayOut = 1;
  // Start of the line after the current keyword, taken before the keyword is parsed, so that a
  // keyword that stops early still resumes in the right place.
  const char* m_NextLine = nullptr;
  bool m_Positioned = false;  // alignments given: a later Font or Image keeps them
  // Applied in EndSteps, because OnEnter may stand above the action blocks it has to mark.
  bool m_OnEnter = false;
  int m_OnExit = 0;  // ITEM_ON_EXIT or ITEM_ON_EXIT_REAL once given
  // Number of actions read from OnRender blocks, compared with the item's total at the end.
  int m_RenderActions = 0;

  const char* MenuName() const { return m_Menu ? m_Menu->m_Name : CurrentMenuName(); }
  int Number() const { return ItemNumber(m_Menu, m_Item); }
  const char* Name() const { return m_Item->m_Graphics.m_Name; }
  SMenuItemGraphics& Graphics() const { return m_Item->m_Graphics; }
};

// Reads the next token of the line without moving the caller's cursor; the
// result is where the token ends.
const char* PeekToken(const char* cursor, char* token, int size) { return ReadToken(cursor, token, size); }

// True when nothing but blanks or a comment is left of the line.
bool AtLineEnd(const char* cursor) {
  const char* pos = SkipBlanks(cursor);
  return IsLineEnd(*pos) || IsComment(pos);
}

// A second type is reported but still wins. ITEM_PLAIN is what ResetItem leaves, so it stands for
// "no type yet".
void SetType(SItemParse& s, int type) {
  if (s.m_Item->m_Type != ITEM_PLAIN)
    std::printf("Warning: type defined more than once Item '%s/%d/%s'\n", s.MenuName(), s.Number(), s.Name());
  s.m_Item->m_Type = type;
}

// A parameter from the pool, not in any cfg, with token parsed into it; null
// for the spare record (the caller keeps no value from it).
CParam* ParseLooseParam(SItemParse& s, const char*& cursor) {
  CParam* param = AddParam(nullptr);
  const char* start = SkipBlanks(cursor);
  // Without a record the token is still read over, so the caller's loop moves on instead of
  // meeting the same token again.
  if (!param) {
    char skipped[VALUE_TOKEN_SIZE];
    cursor = ReadToken(start, skipped, VALUE_TOKEN_SIZE);
    return nullptr;
  }
  param->Reset();
  const char* after = ParseParamInto(param, start, s.m_Menu, s.m_Item);
  // A parser that did not advance would leave the loop in ParseTextValues stuck on this token, so
  // it is skipped by hand.
  if (after <= start) {
    char skipped[VALUE_TOKEN_SIZE];
    after = ReadToken(start, skipped, VALUE_TOKEN_SIZE);
  }
  cursor = after;
  // The spare record is shared by whoever asks once the pool is full. The text has been consumed
  // by now, but the record must not be linked into an item.
  return IsSpareParam(param) ? nullptr : param;
}

// The value part of Text and HelpText: up to two value arguments, then words.
// stopAtAction: a button's "#Action<n>" that follows is left for the button.
const char* ParseTextValues(SItemParse& s, const char* cursor, bool help, bool stopAtAction) {
  SMenuItemGraphics& g = s.Graphics();
  CParam** value = help ? &g.m_HelpValue : &g.m_TextValue;
  const char* keyword = help ? "HelpText" : "Text";
  int count = 0;
  for (;;) {
    const char* start = SkipBlanks(cursor);
    // Tested before the value test below, which would take the first slash of a comment for a
    // value.
    if (IsLineEnd(*start) || IsComment(start)) break;
    char token[VALUE_TOKEN_SIZE];
    const char* after = PeekToken(start, token, VALUE_TOKEN_SIZE);
    // Leaves with cursor still in front of the token, so ParseSlideButton reads the action number
    // itself.
    if (stopAtAction && IsActionToken(token)) break;
    if (IsValueStart(*start)) {
      if (count >= 2) {
        std::printf("Warning: too much arguments specified after '%s <Text>' in Item '%s/%d/%s'\n", keyword,
                    s.MenuName(), s.Number(), s.Name());
        cursor = after;
        continue;
      }
      cursor = start;
      CParam* param = ParseLooseParam(s, cursor);
      // The first value becomes the head of the list and the second is chained behind it. If the
      // first one got no record, the head is null and the second is dropped as well.
      if (count == 0) *value = param;
      else if (param && *value && !(*value)->next) param->AppendTo(*value);
      // Counts the arguments written, not those stored, so a full pool does not let a third one
      // through.
      ++count;
      continue;
    }
    cursor = after;
    if (help && StrICmp(token, "!ShowIfUnselectable") == 0) {
      g.m_DisplayFlags |= DISPLAY_SHOW_IF_UNSELECTABLE;
    } else {
      std::printf("Warning: unknow command '%s' specified after 'Text <Text>' in Item '%s/%d/%s'\n", token,
                  s.MenuName(), s.Number(), s.Name());
    }
  }
  return cursor;
}

// Decides from the first token what the shown text is: a format after '#', a value shown through
// "%s", or words looked up in the language texts. The rest of the line then goes to
// ParseTextValues. A repeated keyword is reported and replaces the earlier text.
const char* ParseText(SItemParse& s, const char* cursor, bool help) {
  SMenuItemGraphics& g = s.Graphics();
  const char** text = help ? &g.m_HelpText : &g.m_Text;
  if (*text) {
    std::printf("Warning: '%s' specified more than once in Item '%s/%d/%s'\n", help ? "HelpText" : "Text", s.MenuName(),
                s.Number(), s.Name());
  }
  const char* start = SkipBlanks(cursor);
  char token[TOKEN_SIZE];
  const char* after = PeekToken(start, token, TOKEN_SIZE);
  // An empty first token sets no text, but values after it are still read.
  if (!token[0]) return ParseTextValues(s, after, help, false);
  // An item without a name is called after its first text, so that messages and lookups by name
  // have something to use.
  if (!g.m_Name[0]) CopyName(g.m_Name, token);
  // The '#' is dropped and the format begins at the percent sign: "#%d" is stored as "%d". The
  // token lives in a local buffer, so the interned copy is what the item keeps.
  if (token[0] == '#' && token[1] == '%') {
    // A refused format leaves the text as it was.
    if (const char* format = InternString(token + 1)) {
      *text = format;
      g.m_DisplayFlags |= help ? DISPLAY_HELP_FORMAT : DISPLAY_TEXT_FORMAT;
    }
    cursor = after;
  } else if (IsValueStart(*start)) {
    *text = "%s";
    // Going back to the start of the token lets ParseTextValues read it as the value that fills
    // the "%s".
    cursor = start;  // the token is the first value
  } else {
    *text = GetText(token, 1);
    cursor = after;
  }
  return ParseTextValues(s, cursor, help, false);
}

// Runs at once, while the script is being read, so the lines below it see the new value. With the
// variable at 10, "Add name 5 2" leaves 10 + 5 * 2 = 20, and without the factor 15. It takes a
// name and a number instead of an item because ParseItemAdd also calls it outside items.
void ParseAddLine(CMenu* menu, const char* cursor, const char* itemName, int number) {
  const char* menuName = menu ? menu->m_Name : CurrentMenuName();
  char name[VALUE_TOKEN_SIZE];
  cursor = ReadToken(cursor, name, VALUE_TOKEN_SIZE);
  if (!name[0]) {
    std::printf("Warning: no Variable specified after 'Add' in Item '%s/%d/%s'\n", menuName, number, itemName);
    return;
  }
  SMenuVariable* variable = FindVariable(name);
  // An unknown variable is reported and not created.
  if (!variable) {
    std::printf("Warning: Variable '%s' is not defined (in 'Add' of '%s/%d/%s')\n", name, menuName, number, itemName);
    return;
  }
  char value[VALUE_TOKEN_SIZE];
  cursor = ReadToken(cursor, value, VALUE_TOKEN_SIZE);
  if (!value[0]) {
    std::printf("Warning: no Variable/Value specified after 'Add %s' in Item '%s/%d/%s'\n", name, menuName, number,
                itemName);
    return;
  }
  char factorToken[VALUE_TOKEN_SIZE];
  ReadToken(cursor, factorToken, VALUE_TOKEN_SIZE);
  const float factor = factorToken[0] ? GetVariableValue(menu, factorToken) : 1.0f;
  SetVariableNumber(variable, GetVariableNumber(variable) + GetVariableValue(menu, value) * factor);
}

void ParsePos(SItemParse& s, const char* cursor) {
  SMenuItemGraphics& g = s.Graphics();
  char xToken[VALUE_TOKEN_SIZE], yToken[VALUE_TOKEN_SIZE];
  // Both start positions are kept, because the same text may be read a second time below, as
  // parameters.
  const char* xStart = SkipBlanks(cursor);
  cursor = ReadToken(xStart, xToken, VALUE_TOKEN_SIZE);
  if (!xToken[0]) {
    std::printf("Warning: no Variable/Value specified after 'Pos' in Item '%s/%d/%s'\n", s.MenuName(), s.Number(),
                s.Name());
    return;
  }
  const char* yStart = SkipBlanks(cursor);
  cursor = ReadToken(yStart, yToken, VALUE_TOKEN_SIZE);
  if (!yToken[0]) {
    std::printf("Warning: no Variable/Value specified after 'Pos x' in Item '%s/%d/%s'\n", s.MenuName(), s.Number(),
                s.Name());
    return;
  }
  g.m_Pos[0] = GetVariableValue(s.m_Menu, xToken);
  g.m_Pos[1] = GetVariableValue(s.m_Menu, yToken);
  // The first word is the horizontal alignment (Left 0, Right 1), the second the vertical one (Up
  // or Top 3, Down or Bottom 4), and Center is 2 in both. "Pos 10 20 Right Down" gives 1 and 4.
  for (int which = 0; which < 2; ++which) {
    char word[TOKEN_SIZE];
    cursor = ReadToken(cursor, word, TOKEN_SIZE);
    if (!word[0]) break;
    int align = -1;
    if (StrICmp(word, "Center") == 0) {
      align = 2;
    } else if (which == 0) {
      if (StrICmp(word, "Left") == 0) align = 0;
      if (StrICmp(word, "Right") == 0) align = 1;
    } else {
      if (StrICmp(word, "Up") == 0 || StrICmp(word, "Top") == 0) align = 3;
      if (StrICmp(word, "Down") == 0 || StrICmp(word, "Bottom") == 0) align = 4;
    }
    if (align < 0) {
      std::printf("Warning: '%s' is not a keyword for Pos in Item  '%s/%d/%s'\n", word, s.MenuName(), s.Number(),
                  s.Name());
      // A refused word still uses up its place: in "Pos 10 20 Up" the word is tried as a
      // horizontal alignment, reported, and no vertical one is set.
      continue;
    }
    (which == 0 ? g.m_Metrics.m_Align : g.m_Metrics.m_VerticalAlign) = align;
    s.m_Positioned = true;
  }
  // Plain numbers are finished here. A leading backslash or dollar sign in either coordinate makes
  // both of them parameters.
  if (xToken[0] != '\\' && xToken[0] != '$' && yToken[0] != '\\' && yToken[0] != '$') return;
  // The position follows its variables or entries at run time.
  const char* at = xStart;
  CParam* px = ParseLooseParam(s, at);
  at = yStart;
  CParam* py = ParseLooseParam(s, at);
  // If either parameter got no record, the position keeps the numbers evaluated above and stays
  // fixed.
  if (!px || !py) return;
  // y is chained behind x, so m_PosValues holds the pair in that order.
  py->AppendTo(px);
  g.m_PosValues = px;
  g.m_Pos[0] = px->GetNumber();
  g.m_Pos[1] = py->GetNumber();
  // The values found while parsing are kept next to m_Pos, as a record of the position the layout
  // started from.
  std::memcpy(g.m_ParsedPos, g.m_Pos, sizeof(g.m_Pos));
}

void ParseFont(SItemParse& s, const char* cursor) {
  SMenuItemGraphics& g = s.Graphics();
  char name[MAX_FONT_NAME + 1];
  cursor = ReadToken(cursor, name, sizeof(name));
  if (!name[0]) {
    std::printf("Warning: no name specified after 'Font' in Item '%s/%d/%s'\n", s.MenuName(), s.Number(), s.Name());
    return;
  }
  // An unknown font returns before anything is changed, so the item keeps the font it had.
  SMenuFontRecord* record = FindFontRecord(name);
  if (!record) {
    std::printf("Warning: unknown font '%s' specified in Item '%s/%d/%s'\n", name, s.MenuName(), s.Number(), s.Name());
    return;
  }
  // The record's metrics replace the whole block, alignments included, so the alignments of an
  // earlier Pos have to be saved across the assignment.
  const int align = g.m_Metrics.m_Align, verticalAlign = g.m_Metrics.m_VerticalAlign;
  g.m_Metrics = record->m_Metrics;
  g.m_Font = record->m_Font;
  if (s.m_Positioned) {
    g.m_Metrics.m_Align = align;
    g.m_Metrics.m_VerticalAlign = verticalAlign;
  }
  // The item gives up its reference to the old background before it takes the one named by the
  // font record.
  ReleaseMenuShader(g.m_BackgroundShader, k_FontBackgroundReleaseLine);
  if (record->m_BackgroundShader[0]) g.m_BackgroundShader = GetShader(record->m_BackgroundShader, k_BackgroundUsage, 1);
  for (;;) {
    char option[TOKEN_SIZE];
    cursor = ReadToken(cursor, option, TOKEN_SIZE);
    if (!option[0]) break;
    if (StrICmp(option, "NoChange") == 0) {
      g.m_DisplayFlags |= DISPLAY_NO_CHANGE;
    } else if (StrICmp(option, "NoSizeChange") == 0) {
      g.m_DisplayFlags |= DISPLAY_NO_SIZE_CHANGE;
    } else if (StrICmp(option, "OnlyBgChange") == 0) {
      g.m_DisplayFlags |= DISPLAY_ONLY_BG_CHANGE;
    } else {
      std::printf("Warning: unknown command '%s' specified after 'font' in Item '%s/%d/%s'\n", option, s.MenuName(),
                  s.Number(), s.Name());
    }
  }
  // From now on the alignments count as given: a later Image does not put its left and top
  // defaults over those of the font, and a second Font line keeps them.
  s.m_Positioned = true;
}

void ParseImage(SItemParse& s, const char* cursor, bool lang) {
  SMenuItemGraphics& g = s.Graphics();
  char name[VALUE_TOKEN_SIZE];
  cursor = ReadToken(cursor, name, VALUE_TOKEN_SIZE);
  if (!name[0]) {
    std::printf("Warning: no name specified after 'Image' in Item '%s/%d/%s'\n", s.MenuName(), s.Number(), s.Name());
    return;
  }
  // A second Image replaces the first, whose shader reference has to be given back before the
  // pointer is overwritten.
  if (g.m_ImageShader) {
    std::printf("Warning: 'Image' specified more than once in Item '%s/%d/%s'\n", s.MenuName(), s.Number(), s.Name());
    ReleaseMenuShader(g.m_ImageShader, k_ImageReleaseLine);
  }
  // Splits off the directory part, since the language lookup and the item's name use the bare file
  // name.
  char* fileName = std::strrchr(name, '\\');
  fileName = fileName ? fileName + 1 : name;
  if (lang) {
    // Each language may name its own picture.
    if (const char* translated = GetText(fileName, 0)) {
      // The translated name is written over the file name in place, behind the directory. With a
      // five-character prefix such as "menu\" five characters fewer remain, and a longer name is
      // cut there.
      const size_t room = sizeof(name) - static_cast<size_t>(fileName - name);
      std::snprintf(fileName, room, "%s", translated);
    }
  }
  if (!g.m_Name[0]) CopyName(g.m_Name, fileName);
  // A picture without any alignment given goes to the left and top; one that follows Pos or Font
  // keeps theirs.
  if (!s.m_Positioned) {
    g.m_Metrics.m_Align = 0;
    g.m_Metrics.m_VerticalAlign = 3;
  }
  char token[VALUE_TOKEN_SIZE];
  cursor = ReadToken(cursor, token, VALUE_TOKEN_SIZE);
  // AutoSize takes the place of both width and height, so neither is read after it.
  if (StrICmp(token, "AutoSize") == 0) {
    g.m_AutoSize = 1;
  } else if (!token[0]) {
    std::printf("Warning: no width specified after 'Image %s' in Item '%s/%d/%s'\n", name, s.MenuName(), s.Number(),
                s.Name());
  } else {
    // A leading percent sign is stripped and remembered as a flag: "%50" stores 50 in the
    // rectangle and sets DISPLAY_WIDTH_PERCENT. Width and height are marked separately, so one may
    // be a percentage and the other not.
    const bool widthPercent = token[0] == '%';
    g.m_Rect[2] = GetVariableValue(s.m_Menu, token + (widthPercent ? 1 : 0));
    if (widthPercent) g.m_DisplayFlags |= DISPLAY_WIDTH_PERCENT;
    cursor = ReadToken(cursor, token, VALUE_TOKEN_SIZE);
    if (!token[0]) {
      std::printf("Warning: no height specified after 'Image %s' in Item '%s/%d/%s'\n", name, s.MenuName(), s.Number(),
                  s.Name());
    } else {
      const bool heightPercent = token[0] == '%';
      g.m_Rect[3] = GetVariableValue(s.m_Menu, token + (heightPercent ? 1 : 0));
      if (heightPercent) g.m_DisplayFlags |= DISPLAY_HEIGHT_PERCENT;
    }
  }
  for (;;) {
    cursor = ReadToken(cursor, token, VALUE_TOKEN_SIZE);
    if (!token[0]) break;
    if (StrICmp(token, "Rounded") == 0) {
      g.m_DisplayFlags |= DISPLAY_ROUNDED_IMAGE;
    } else {
      std::printf("Warning: unknow parameter '%s' specified after 'Image %s' in Item '%s/%d/%s'\n", token, name,
                  s.MenuName(), s.Number(), s.Name());
    }
  }
  // The shader is fetched last, when the name has its translated form. A missing size has only
  // been reported, and the picture is loaded all the same.
  g.m_ImageShader = GetShader(name, k_ImageUsage, 1);
}

// The default graph item of a place, or the item itself when it does not exist.
SMenuItemGraphics* DefaultGraphItem(SItemParse& s, const char* name) {
  // Never yields null: when the default item is missing, the item itself stands in, which
  // ParseGraphItems can recognise and drop.
  if (SMenuItemGraphics* found = FindItemAnywhere(nullptr, name)) return found;
  std::printf("Warning: can't find Item '%s' in Item '%s/%d/%s'\n", name, s.MenuName(), s.Number(), s.Name());
  return &s.Graphics();
}

// The graph items of a button: two names, or the defaults when the next token
// is no name. dropSelf: a place that falls back to the item itself stays empty.
const char* ParseGraphItems(SItemParse& s, const char* cursor, const char* onName, const char* offName, bool dropSelf) {
  const char* defaults[2] = {onName, offName};
  SMenuItemGraphics* graph[2] = {};
  char token[TOKEN_SIZE];
  const char* after = PeekToken(cursor, token, TOKEN_SIZE);
  // '!' and '#' begin options. The cursor is not moved past them, so the calling button parser
  // reads them next.
  if (!token[0] || token[0] == '!' || token[0] == '#') {
    graph[0] = DefaultGraphItem(s, defaults[0]);
    graph[1] = DefaultGraphItem(s, defaults[1]);
  } else {
    for (int place = 0; place < 2; ++place) {
      // The first name has passed the test above, so only the second place can turn out to be
      // missing.
      if (place == 1) after = PeekToken(cursor, token, TOKEN_SIZE);
      if (!token[0] || token[0] == '!' || token[0] == '#') {
        std::printf("Warning: no '%s' specified after 'CheckButton' in Item '%s/%d/%s'\n", defaults[place],
                    s.MenuName(), s.Number(), s.Name());
        graph[place] = DefaultGraphItem(s, defaults[place]);
        continue;
      }
      // The name is consumed even if it is not found, otherwise the caller would take it for an
      // option.
      cursor = after;
      graph[place] = FindItemAnywhere(s.m_Menu, token);
      if (!graph[place]) {
        std::printf("Warning: can't find graphItem '%s' in Item '%s/%d/%s'\n", token, s.MenuName(), s.Number(),
                    s.Name());
        graph[place] = DefaultGraphItem(s, defaults[place]);
      }
    }
  }
  for (int place = 0; place < 2; ++place) {
    // For slide buttons an empty place tells that no separate graphic exists; check buttons keep
    // the item itself as their graphic.
    if (dropSelf && graph[place] == &s.Graphics()) graph[place] = nullptr;
    s.m_Item->m_GraphItems[place] = graph[place];
  }
  return cursor;
}

// Turns "#Action3" into 3. Without digits strtol gives 0, negative numbers become 0 too, and the
// upper limit matters where long is wider than int.
int ActionNumber(const char* token) {
  const long n = std::strtol(token + 7, nullptr, 10);
  if (n < 0) return 0;
  return n > 2147483647L ? 2147483647 : static_cast<int>(n);
}

// Reads the graph items first, then options and at most one section and name pair. With such a
// pair the button is tied to the ini entry directly; without it the button shows the value of
// action 0 or of the given "#Action<n>".
void ParseCheckButton(SItemParse& s, const char* cursor) {
  SMenuItem* item = s.m_Item;
  SetType(s, ITEM_CHECK_BUTTON);
  s.m_CopiedAction = 0;
  cursor = ParseGraphItems(s, cursor, "On", "Off", false);
  bool bound = false;
  for (;;) {
    char token[VALUE_TOKEN_SIZE];
    cursor = ReadToken(cursor, token, VALUE_TOKEN_SIZE);
    if (!token[0]) break;
    if (IsActionToken(token)) {
      s.m_CopiedAction = ActionNumber(token);
    } else if (StrICmp(token, "!NoFontCopy") == 0) {
      item->m_Flags |= ITEM_NO_FONT_COPY;
    } else if (token[0] != '!' && !bound) {
      bound = true;
      char key[VALUE_TOKEN_SIZE];
      cursor = ReadToken(cursor, key, VALUE_TOKEN_SIZE);
      if (!key[0]) {
        std::printf("Warning: no Name specified for section '%s' after 'CheckButton' in Item '%s/%d/%s'\n", token,
                    s.MenuName(), s.Number(), s.Name());
        // The button stays unbound here and still shows its action's value.
        continue;
      }
      // The value now comes from the ini entry, so CopyActionValue must not overwrite it with an
      // action's.
      s.m_CopiedAction = -1;
      // The ini keeps the names it is given: they must outlive it.
      const char* section = InternString(token);
      const char* name = section ? InternString(key) : nullptr;
      // The spare cfg is shared, so binding it would tie unrelated items to this entry.
      if (name && item->m_Values && !IsSpareCfg(item->m_Values)) {
        if (CKelIni::SEntry* entry = GetOrCreateIniEntry(name, section, 0.0)) item->m_Values->m_Entry = entry;
      }
    }
  }
}

// Serves slide, cycle and press buttons, which differ in the type and the cycle flag. The first
// token is either a value kind, with its text values after it, or the start of the graph items.
void ParseSlideButton(SItemParse& s, const char* cursor, int type, bool cycle) {
  SMenuItem* item = s.m_Item;
  SMenuItemGraphics& g = s.Graphics();
  SetType(s, type);
  if (cycle) item->m_Flags |= ITEM_CYCLE;
  s.m_CopiedAction = 0;
  char token[TOKEN_SIZE];
  const char* after = PeekToken(cursor, token, TOKEN_SIZE);
  // The kind is parsed into a copy, so a token that is no kind leaves the item's own one
  // untouched.
  float kind = item->m_ValueKind;
  if (token[0] && g_MenuManager && g_MenuManager->ParseValueKind(&kind, token)) {
    cursor = after;
    item->m_ValueKind = kind;
    if (StrICmp(token, "#ImageGI") == 0) item->m_Flags |= ITEM_IMAGE_GI;
    if (kind == KIND_ENTRY && !g.m_TextValue && !AtLineEnd(cursor)) {
      char next[TOKEN_SIZE];
      PeekToken(cursor, next, TOKEN_SIZE);
      // A following "#Action<n>" is no text value; it stays unread for the loop below.
      if (!IsActionToken(next)) g.m_TextValue = ParseLooseParam(s, cursor);
    } else if (kind == KIND_TEXT && !g.m_TextValue) {
      cursor = ParseTextValues(s, cursor, false, true);
    }
  } else {
    cursor = ParseGraphItems(s, cursor, "SlideBar", "SlideButton", true);
  }
  for (;;) {
    cursor = ReadToken(cursor, token, TOKEN_SIZE);
    if (!token[0]) break;
    // When several action numbers are given, the last one counts. Other leftover words are passed
    // over without a message.
    if (IsActionToken(token)) s.m_CopiedAction = ActionNumber(token);
  }
}

// ShowIf and its kin: a condition cfg appended to the value list.
const char* ParseCondition(SItemParse& s, const char* cursor, const char* keyword, int kind, bool negate) {
  SMenuItem* item = s.m_Item;
  // The two parameters are the lower and the upper end of the accepted range.
  CCfg* cfg = NewCfg(2);
  if (!cfg) return cursor;
  // A condition goes behind the item's value cfg in the same list. If either of the two is the
  // spare, nothing is linked, but the line is still read so that SubMenuIf finds its menu name.
  const bool linked = !IsSpareCfg(cfg) && item->m_Values && !IsSpareCfg(item->m_Values);
  if (linked) {
    cfg->AppendTo(item->m_Values);
    ++item->m_NumCfg;
  }
  char token[VALUE_TOKEN_SIZE];
  cursor = ReadToken(cursor, token, VALUE_TOKEN_SIZE);
  if (token[0]) BindCfgToEntry(s.m_Menu, item, cfg, token);
  PeekToken(cursor, token, VALUE_TOKEN_SIZE);
  if (!token[0] || token[0] == '!') {
    std::printf("Warning: not enough numbers for '%s' in Item '%s/%d/%s'\n", keyword, s.MenuName(), s.Number(),
                s.Name());
  } else {
    cursor = ParseParam(s.m_Menu, cursor, cfg, item, 0);
    PeekToken(cursor, token, VALUE_TOKEN_SIZE);
    int haveMax = 0;
    if (token[0] && token[0] != '!') {
      cursor = ParseParam(s.m_Menu, cursor, cfg, item, 1);
      // g_ParamRead tells whether the last ParseParam call took a value, so it has to be saved
      // before another call changes it.
      haveMax = g_ParamRead;
    }
    // A single number stands for a range of one: "3" gives 3 to 3, while "1 4" gives 1 to 4.
    if (!haveMax) CopyParam(cfg->GetParam(1), cfg->GetParam(0));
  }
  const char* after = PeekToken(cursor, token, VALUE_TOKEN_SIZE);
  if (StrICmp(token, "!Or") == 0) {
    cursor = after;
    cfg->m_Flags |= CFG_OR;
  }
  if (negate) cfg->m_Flags |= CFG_NOT;
  cfg->m_ConditionKind = kind;
  return cursor;
}

void ParseSubMenu(SItemParse& s, const char* cursor, const char* keyword) {
  SMenuItem* item = s.m_Item;
  // Written directly, not through SetType, so an item that already has a type gets no warning.
  item->m_Type = ITEM_SUB_MENU;
  // The item stands for the whole submenu and cannot be selected itself; FinishItem clears
  // ITEM_SELECTABLE because of this flag.
  item->m_Flags |= ITEM_UNSELECTABLE;
  CCfg* value = item->m_Values;
  // ResetItem can leave the item without a value cfg when none could be made, and then there is
  // nowhere to store the name.
  if (!value) return;
  char name[VALUE_TOKEN_SIZE];
  // Peeked at only for the checks and the item's name; ParseParam reads the same token again as
  // parameter 0.
  PeekToken(cursor, name, VALUE_TOKEN_SIZE);
  // An empty name ("") is read too, so the values after it stay values.
  cursor = ParseParam(s.m_Menu, cursor, value, item, 0);
  if (!name[0] || !g_ParamRead) {
    std::printf("Warning: no menu specified in '%s' in Item '%s/%d/%s'\n", keyword, s.MenuName(), s.Number(), s.Name());
  } else if (!s.Graphics().m_Name[0]) {
    CopyName(s.Graphics().m_Name, name);
  }
  // A full pool hands out its spare without counting it: stop there.
  while (value->m_NumParams < NUM_SUBMENU_PARAMS) {
    const CParam* added = value->AddParam();
    if (!added || IsSpareParam(added) || IsSpareCfg(value)) break;
  }
  for (int n = FIRST_SUBMENU_VALUE; n < NUM_SUBMENU_PARAMS; ++n) {
    if (AtLineEnd(cursor)) break;
    cursor = ParseParam(s.m_Menu, cursor, value, item, n);
    if (!g_ParamRead) break;
  }
}

void ParseHiscore(SItemParse& s, const char* cursor) {
  SMenuItem* item = s.m_Item;
  SetType(s, ITEM_HISCORE);
  // The table is placed by the rectangle read below, so FinishItem is told to skip the layout.
  s.m_LayOut = 0;
  cursor = ReadRect(cursor, s.Graphics().m_Rect, s.m_Menu, "Hiscore", 0);
  for (;;) {
    char token[TOKEN_SIZE];
    cursor = ReadToken(cursor, token, TOKEN_SIZE);
    if (!token[0]) break;
    if (StrICmp(token, "ShowLast") == 0) {
      CCfg* value = item->m_Values;
      if (!value || IsSpareCfg(value)) continue;
      CParam* last = value->GetParam(3);
      // ShowLast is kept as a 1 in the fourth parameter, which a cfg made for three does not have
      // yet. The loop adds until index 3 exists and gives up when the pool returns nothing or its
      // spare.
      while (!last && value->m_NumParams < 4) {
        const CParam* added = value->AddParam();
        if (!added || IsSpareParam(added)) break;
        last = value->GetParam(3);
      }
      if (last) {
        last->Reset();
        last->m_Value.m_Number = 1.0f;
      }
    } else {
      std::printf("Warning: unknown param '%s' specified after 'Hiscore' in Item '%s/%d/%s'\n", token, s.MenuName(),
                  s.Number(), s.Name());
    }
  }
}

// The optional second number multiplies the first, for instance lines by a size: "40 8" gives 320,
// "40" alone gives 40. Both may be anything GetVariableValue understands.
float ReadScaledValue(SItemParse& s, const char* cursor) {
  char value[VALUE_TOKEN_SIZE], factor[VALUE_TOKEN_SIZE];
  cursor = ReadToken(cursor, value, VALUE_TOKEN_SIZE);
  ReadToken(cursor, factor, VALUE_TOKEN_SIZE);
  const float result = GetVariableValue(s.m_Menu, value);
  return factor[0] ? result * GetVariableValue(s.m_Menu, factor) : result;
}

// The next action record of the item, or null when the pool has no room (the
// action parser's message).
SMenuAction* NextActionRecord(SMenuItem* item) {
  // The actions of an item lie side by side in the pool from m_Actions on. An item starting at
  // record 40 with 3 actions gets record 43 next. That only works while items are parsed one after
  // another, each finished before the next begins.
  const long index = item->m_Actions && g_ActionPool ? (item->m_Actions - g_ActionPool) + item->m_ActionCount : -1;
  if (index < 0 || g_NumActions + item->m_ActionCount >= g_MaxAction || index >= g_MaxAction) {
    std::printf("Warning: too much actions for all menus ! (Max = %d; needed = %d)\n", g_MaxAction,
                g_MaxAction + item->m_ActionCount);
    return nullptr;
  }
  return item->m_Actions + item->m_ActionCount;
}

// OnActionIf and OnActionIfNot: a gate action before the block that says how
// many of the following actions it guards.
const char* ParseGateBlock(SItemParse& s, const char* cursor, bool negate) {
  SMenuItem* item = s.m_Item;
  // ParseOnActionBlock looks for the brace from the line after the one it is given, so it must get
  // the keyword's own line and not the cursor moved by the condition.
  const char* const line = cursor;
  // A button that copies action 0 would now copy the gate about to be put there. Index 1 is the
  // first action behind the gate, the one the button means.
  if (s.m_CopiedAction == 0 && item->m_ActionCount == 0) s.m_CopiedAction = 1;
  SMenuAction* gate = NextActionRecord(item);
  // With no room for the gate the block is still parsed, which keeps the reading position right;
  // its actions then run unguarded.
  if (!gate) return ParseOnActionBlock(s.m_Menu, line, item);
  gate->m_Code = ACT_GATE;
  gate->m_Flags = ACTION_HAS_TARGET | (negate ? ACTION_IF_NOT : 0);
  CCfg* cfg = NewCfg(0);
  gate->m_Value = cfg;
  char token[VALUE_TOKEN_SIZE];
  cursor = ReadToken(cursor, token, VALUE_TOKEN_SIZE);
  if (cfg && token[0]) BindCfgToEntry(s.m_Menu, item, cfg, token);
  PeekToken(cursor, token, VALUE_TOKEN_SIZE);
  if (!token[0] || token[0] == '!') {
    std::printf("Warning: no Value specified for 'OnActionIf' in Item '%s/%d/%s'\n", s.MenuName(), s.Number(),
                s.Name());
  } else if (cfg) {
    // The gate's cfg starts without parameters, so the numbers are appended in the order in which
    // they are read.
    cursor = ParseParam(s.m_Menu, cursor, cfg, item, PARAM_APPEND);
    PeekToken(cursor, token, VALUE_TOKEN_SIZE);
    if (token[0] && token[0] != '!') {
      cursor = ParseParam(s.m_Menu, cursor, cfg, item, PARAM_APPEND);
    } else if (CParam* first = cfg->GetParam(0)) {
      // As in ParseCondition, one number becomes a range of one. Parameters of other types are not
      // doubled.
      if (IsNumberParam(first)) CopyParam(cfg->AddParam(), first);
    }
  }
  for (;;) {
    cursor = ReadToken(cursor, token, VALUE_TOKEN_SIZE);
    if (!token[0]) break;
    if (StrICmp(token, "!OnEnter") == 0) {
      // The gate is marked itself, since the OnEnter handling picks actions by their own flags.
      gate->m_Flags |= ACTION_ON_ENTER;
      item->m_Flags |= ITEM_ON_ENTER;
    }
  }
  // The gate has to be counted before the block is read, otherwise the first guarded action would
  // take its record. ParseOnActionBlock adds only its own actions to g_NumActions, so the gate is
  // added here.
  ++item->m_ActionCount;
  ++g_NumActions;
  const int before = item->m_ActionCount;
  const char* result = ParseOnActionBlock(s.m_Menu, line, item);
  if (cfg) {
    // The number of guarded actions is known only once the block is read, so it becomes the last
    // parameter: a block with two actions appends 2.
    if (CParam* count = cfg->AddParam()) {
      count->Reset();
      count->m_Value.m_Number = static_cast<float>(item->m_ActionCount - before);
    }
  }
  return result;
}

const char* ParseRenderBlock(SItemParse& s, const char* cursor) {
  SMenuItem* item = s.m_Item;
  item->m_Flags |= ITEM_HAS_RENDER;
  // The actions from this index on belong to this block, so those of earlier OnAction blocks are
  // not marked for rendering.
  const int before = item->m_ActionCount;
  const char* result = ParseOnActionBlock(s.m_Menu, cursor, item);
  for (int i = before; i < item->m_ActionCount; ++i) item->m_Actions[i].m_Flags |= ACTION_ON_RENDER;
  s.m_RenderActions += item->m_ActionCount - before;
  return result;
}

void ParseOnEnter(SItemParse& s, const char* cursor) {
  s.m_OnEnter = true;
  for (;;) {
    char token[TOKEN_SIZE];
    cursor = ReadToken(cursor, token, TOKEN_SIZE);
    if (!token[0]) break;
    if (StrICmp(token, "!Real") == 0) {
      // These two flags can be set at once, as they concern the item and not its actions.
      s.m_Item->m_Flags |= ITEM_ON_ENTER_REAL;
    } else if (StrICmp(token, "!Always") == 0) {
      s.m_Item->m_Flags |= ITEM_ON_ENTER_ALWAYS;
      // The menu is marked as well, so it can be told from the menu alone that it holds such an
      // item.
      if (s.m_Menu) s.m_Menu->m_Flags |= MENU_ON_ENTER_ALWAYS;
    } else {
      std::printf("Warning: unknown param '%s' specified after 'OnEnter' in Item '%s/%d/%s'\n", token, s.MenuName(),
                  s.Number(), s.Name());
    }
  }
}

void ParseOnExit(SItemParse& s, const char* cursor) {
  // A plain OnExit does not take back a "!Real" given by an earlier OnExit line.
  if (!s.m_OnExit) s.m_OnExit = ITEM_ON_EXIT;
  for (;;) {
    char token[TOKEN_SIZE];
    cursor = ReadToken(cursor, token, TOKEN_SIZE);
    if (!token[0]) break;
    if (StrICmp(token, "!Real") == 0) {
      s.m_OnExit = ITEM_ON_EXIT_REAL;
    } else {
      std::printf("Warning: unknown param '%s' specified after 'OnExit' in Item '%s/%d/%s'\n", token, s.MenuName(),
                  s.Number(), s.Name());
    }
  }
}

// Turns the 1-based ItemNumber into an index; an item that is not in the menu's range gives 0.
int ItemIndex(const CMenu* menu, const SMenuItem* item) {
  const int number = ItemNumber(menu, item);
  return number > 0 ? number - 1 : 0;
}

// One keyword of the table; returns where parsing goes on.
const char* ParseKeyword(SItemParse& s, const char* keyword, const char* cursor) {
  SMenuItem* item = s.m_Item;
  SMenuItemGraphics& g = s.Graphics();
  CMenu* menu = s.m_Menu;
  const char* nextLine = s.m_NextLine;
  auto is = [keyword](const char* word) { return StrICmp(keyword, word) == 0; };
  // A block that found no '{' leaves the cursor where it was: go on with the next line.
  auto block = [cursor, nextLine](const char* result) { return result == cursor ? nextLine : result; };

  if (is("OnAction")) return block(ParseOnActionBlock(menu, cursor, item));
  if (is("OnActionIf")) return block(ParseGateBlock(s, cursor, false));
  if (is("OnActionIfNot")) return block(ParseGateBlock(s, cursor, true));
  if (is("OnRender")) return block(ParseRenderBlock(s, cursor));
  if (is("Text")) {
    ParseText(s, cursor, false);
  } else if (is("HelpText")) {
    ParseText(s, cursor, true);
  } else if (is("DefaultHelpMessage")) {
    item->m_Flags |= ITEM_DEFAULT_HELP;
    if (menu) menu->m_DefaultHelpItem = item;
  } else if (is("HelpBox")) {
    item->m_Flags |= ITEM_HELP_BOX;
  } else if (is("Add")) {
    ParseAddLine(menu, cursor, g.m_Name, s.Number());
  } else if (is("Pos")) {
    ParsePos(s, cursor);
  } else if (is("Font")) {
    ParseFont(s, cursor);
  } else if (is("Color")) {
    char token[TOKEN_SIZE];
    cursor = ReadToken(cursor, token, TOKEN_SIZE);
    if (!token[0]) {
      std::printf("Warning: no color specified after 'Color' in Item '%s/%d/%s'\n", s.MenuName(), s.Number(), s.Name());
    } else {
      g.m_Metrics.m_TextColor = ReadColour(token);
      ReadToken(cursor, token, TOKEN_SIZE);
      if (token[0]) g.m_Metrics.m_Background = ReadColour(token);
    }
  } else if (is("ShaderTime")) {
    char token[VALUE_TOKEN_SIZE];
    ReadToken(cursor, token, VALUE_TOKEN_SIZE);
    if (!token[0]) {
      std::printf("Warning: no Time specified after 'ShaderTime' in Item '%s/%d/%s'\n", s.MenuName(), s.Number(),
                  s.Name());
    } else {
      g.m_ShaderTime = GetVariableValue(menu, token);
    }
  } else if (is("Selected")) {
    if (menu) {
      menu->m_SelectedItem = item;
      // The pointer and the index describe the same item and have to be set together.
      menu->m_SelectedIndex = ItemIndex(menu, item);
    }
  } else if (is("SelectedOnEnter")) {
    if (menu) menu->m_SelectedOnEnter = item;
  } else if (is("Image") || is("ImageLang")) {
    ParseImage(s, cursor, is("ImageLang"));
  } else if (is("TimeAlpha")) {
    CCfg* cfg = NewCfg(0);
    if (cfg) {
      cursor = ParseParam(menu, cursor, cfg, item, PARAM_APPEND);
      ParseParam(menu, cursor, cfg, item, PARAM_APPEND);
      // The spare cfg may be overwritten by the next one to use it, so the item does not keep it
      // and shows no time alpha.
      if (!IsSpareCfg(cfg)) {
        g.m_TimeAlpha = cfg;
        g.m_DisplayFlags |= DISPLAY_TIME_ALPHA;
      }
    }
  } else if (is("DefaultBack")) {
    char token[VALUE_TOKEN_SIZE];
    ReadToken(cursor, token, VALUE_TOKEN_SIZE);
    if (menu) {
      menu->m_DefaultBackItem = item;
      menu->m_Timer = GetVariableValue(menu, token);
    }
  } else if (is("NoDefaultBack")) {
    // Takes back the default only when this item set it; another item's DefaultBack stays in
    // force.
    if (menu && menu->m_DefaultBackItem == item) menu->m_DefaultBackItem = nullptr;
  } else if (is("CheckButton")) {
    ParseCheckButton(s, cursor);
  } else if (is("SlideButton")) {
    ParseSlideButton(s, cursor, ITEM_SLIDE_BUTTON, false);
  } else if (is("CycleButton")) {
    ParseSlideButton(s, cursor, ITEM_SLIDE_BUTTON, true);
  } else if (is("PressButton")) {
    ParseSlideButton(s, cursor, ITEM_PRESS_BUTTON, false);
  } else if (is("Invisible")) {
    item->m_Flags |= ITEM_INVISIBLE;
  } else if (is("SubMenuIf")) {
    // The condition stops behind its numbers and "!Or", and the menu name is read from there.
    cursor = ParseCondition(s, cursor, "SubMenuIf", CFG_SHOW_IF, false);
    ParseSubMenu(s, cursor, "SubMenuIf");
  } else if (is("SubMenu")) {
    ParseSubMenu(s, cursor, "SubMenu");
  } else if (is("ShowIf")) {
    ParseCondition(s, cursor, "ShowIf", CFG_SHOW_IF, false);
  } else if (is("ShowIfNot")) {
    ParseCondition(s, cursor, "ShowIfNot", CFG_SHOW_IF, true);
  } else if (is("SelectableIf")) {
    ParseCondition(s, cursor, "SelectableIf", CFG_SELECTABLE_IF, false);
  } else if (is("SelectableIfNot")) {
    ParseCondition(s, cursor, "SelectableIfNot", CFG_SELECTABLE_IF, true);
  } else if (is("Help")) {
    item->m_Flags |= ITEM_HELP;
  } else if (is("Hiscore")) {
    ParseHiscore(s, cursor);
  } else if (is("MaxTextPixelPerLine")) {
    g.m_MaxTextPixelPerLine = ReadScaledValue(s, cursor);
  } else if (is("ShrinkToMaxPixel")) {
    g.m_ShrinkToMaxPixel = ReadScaledValue(s, cursor);
  } else if (is("NoImageSelected")) {
    g.m_DisplayFlags |= DISPLAY_NO_IMAGE_SELECTED;
  } else if (is("NoSymbolSelected")) {
    g.m_DisplayFlags |= DISPLAY_NO_SYMBOL_SELECTED;
  } else if (is("UnSelectable")) {
    item->m_Flags |= ITEM_UNSELECTABLE;
  } else if (is("Life")) {
    char token[VALUE_TOKEN_SIZE];
    ReadToken(cursor, token, VALUE_TOKEN_SIZE);
    item->m_Flags |= ITEM_LIFE;
    // The script's number is multiplied by 1000, so 2.5 is stored as 2500. SaturatedInt keeps a
    // huge value within int.
    item->m_Life = SaturatedInt(GetVariableValue(menu, token) * 1000.0f);
  } else if (is("OnEnter")) {
    ParseOnEnter(s, cursor);
  } else if (is("OnExit")) {
    ParseOnExit(s, cursor);
  } else if (is("NoSubmenuReset")) {
    item->m_Flags |= ITEM_NO_SUBMENU_RESET;
  } else if (is("Break")) {
    std::printf("Break from '%s' in Item '%s/%d/%s' [For Debugging]\n", s.MenuName(), s.MenuName(), s.Number(),
                s.Name());
  } else {
    std::printf("Warning: '%s' in Item '%s/%d/%s' is not a recognized keyword\n", keyword, s.MenuName(), s.Number(),
                s.Name());
  }
  return nextLine;
}

// The value of a NumberCfg action shown by an item: the range of its listed
// numbers and the number of steps between them.
void CopyNumberRange(CCfg* value, CCfg* source) {
  // Parameter 0 holds how many numbers follow. For 3, 5, 1, 9 the results are low 1, high 9 and 2
  // steps, which a slider can use as its range.
  const int count = SaturatedInt(source->GetNumber(0));
  float low = 0.0f, high = 0.0f;
  // The stated count is not relied on alone: the loop also ends at the parameters that exist.
  for (int i = 1; i <= count && i < source->m_NumParams; ++i) {
    const float number = source->GetNumber(i);
    // The first number sets both ends, so a list without zero does not get zero as a limit.
    if (i == 1 || number < low) low = number;
    if (i == 1 || number > high) high = number;
  }
  const float results[3] = {low, high, static_cast<float>(count - 1)};
  for (int i = 0; i < 3; ++i) {
    if (CParam* param = value->GetParam(i)) {
      param->Reset();
      param->m_Value.m_Number = results[i];
    }
  }
}

// The item shows the value of its copied action.
void CopyActionValue(SItemParse& s) {
  // Copies the value, entry and flags of an action into the item's own value cfg, so that the item
  // displays what the action changes. An index beyond the item's actions leaves m_CopiedAction at
  // -1 and the item's value as it was.
  SMenuItem* item = s.m_Item;
  const int n = s.m_CopiedAction;
  item->m_CopiedAction = -1;
  if (n < 0) return;
  if (n >= item->m_ActionCount) {
    std::printf("Warning: can't copy Action %d; only %d Action(s) in Item '%s/%d/%s'\n", n + 1, item->m_ActionCount,
                s.MenuName(), s.Number(), s.Name());
    return;
  }
  // Actions without a target have no value to show, so the search goes on to the next one that
  // has: with targets at 2 and 4, asking for 1 finds 2.
  int source = n;
  while (source < item->m_ActionCount && !(item->m_Actions[source].m_Flags & ACTION_HAS_TARGET)) ++source;
  if (source >= item->m_ActionCount) {
    std::printf("Warning: can't copy Action %d coz it doesn't reference a [Section/Name]; in Item '%s/%d/%s'\n", n + 1,
                s.MenuName(), s.Number(), s.Name());
    // The number is remembered although no value could be copied.
    item->m_CopiedAction = n;
    return;
  }
  item->m_CopiedAction = source;
  const SMenuAction& action = item->m_Actions[source];
  CCfg* from = action.m_Value;
  CCfg* value = item->m_Values;
  if (!from || !value || from == value || IsSpareCfg(value)) return;
  // Field by field, because the conditions of the item hang behind this cfg in its list and
  // assigning the whole record would lose them.
  for (int i = 0; i < 3; ++i) CopyParam(value->GetParam(i), from->GetParam(i));
  value->m_Entry = from->m_Entry;
  value->m_SectionVariable = from->m_SectionVariable;
  value->m_EntryVariable = from->m_EntryVariable;
  value->m_ConditionKind = from->m_ConditionKind;
  value->m_Flags = from->m_Flags;
  std::memcpy(value->m_InlineText, from->m_InlineText, sizeof(value->m_InlineText));
  // An action that only steps one way is not dragged like a slider, so the flag set in EndSteps is
  // taken off again.
  if (action.m_Flags & (ACTION_NEGATIVE | ACTION_POSITIVE)) item->m_Flags &= ~ITEM_VALUE;
  // Comes last, because it replaces the three parameters copied above, which for this action are
  // the count and the first listed numbers.
  if (action.m_Code == ACT_NUMBER_CFG) CopyNumberRange(value, from);
}

void EndSteps(SItemParse& s) {
  SMenuItem* item = s.m_Item;
  if (s.m_OnEnter) {
    item->m_Flags |= ITEM_ON_ENTER;
    // Reaches the actions of all blocks of the item, whether they stood before or after the
    // OnEnter line.
    for (int i = 0; i < item->m_ActionCount; ++i) item->m_Actions[i].m_Flags |= ACTION_ON_ENTER;
  }
  if (s.m_OnExit) {
    item->m_Flags |= s.m_OnExit;
    for (int i = 0; i < item->m_ActionCount; ++i) item->m_Actions[i].m_Flags |= ACTION_ON_EXIT;
  }
  // Must be set before CopyActionValue, which removes it again for actions with a sign.
  if (item->m_Type == ITEM_SLIDE_BUTTON) item->m_Flags |= ITEM_VALUE;
  CopyActionValue(s);
  // Up to here the line height is a factor of the cell height: 1.5 with a cell of 20 becomes 30.
  // The layout needs the product, so this precedes FinishItem, and it must run once per parse or
  // the height would be multiplied again.
  item->m_Graphics.m_Metrics.m_LineHeight *= item->m_Graphics.m_Metrics.m_CellHeight;
  // An item whose actions all run while rendering has nothing to do when chosen. One other action
  // is enough to keep it selectable.
  if (item->m_ActionCount > 0 && s.m_RenderActions >= item->m_ActionCount) item->m_Flags |= ITEM_UNSELECTABLE;
  FinishItem(item, s.m_LayOut);
}

}  // namespace

SMenuItem::~SMenuItem() {
  ReleaseMenuShader(m_Graphics.m_ImageShader, k_ImageReleaseLine);
  ReleaseMenuShader(m_Graphics.m_BackgroundShader, k_BackgroundReleaseLine);
}

void CreateItemPool(int maxItem) {
  // The old pool goes first, with its shader references; pointers to its items are invalid after
  // this call.
  FreeItemPool();
  if (maxItem < 0) maxItem = 0;
  // One record more than the limit is made, and ItemNumber accepts it as part of the pool.
  g_ItemPool = new SMenuItem[static_cast<size_t>(maxItem) + 1];
  g_MaxItem = maxItem;
}

void FreeItemPool() {
  // Deleting the array runs the destructor of each record, which gives back its image and
  // background shaders.
  delete[] g_ItemPool;
  g_ItemPool = nullptr;
  g_NumItems = 0;
  g_MaxItem = 0;
}

// Gives the 1-based place of item counted from the menu's first one: first item at record 10, item
// at record 12, result 3. 0 means no place. The bounds are checked before the subtraction, since
// pointers from different arrays must not be subtracted. The menu's own item count is not checked.
int ItemNumber(const CMenu* menu, const SMenuItem* item) {
  if (!menu || !menu->m_Items || !item || !g_ItemPool) return 0;
  const SMenuItem* end = g_ItemPool + g_MaxItem + 1;
  if (menu->m_Items < g_ItemPool || menu->m_Items >= end || item < menu->m_Items || item >= end) return 0;
  return static_cast<int>(item - menu->m_Items) + 1;
}

void ResetItem(SMenuItem* item) {
  if (!item) return;
  // Has to come before the graphics are overwritten below, or the reference to the image would be
  // lost. The background is carried over instead and therefore not released.
  ReleaseMenuShader(item->m_Graphics.m_ImageShader, k_ImageReleaseLine);
  // The "item" line gave the font, its metrics, the background and the name.
  SMenuItemGraphics& g = item->m_Graphics;
  CKelFontEx* font = g.m_Font;
  const CKelFont metrics = g.m_Metrics;
  SShader* background = g.m_BackgroundShader;
  char name[MAX_ITEM_NAME];
  std::memcpy(name, g.m_Name, sizeof(name));
  g = SMenuItemGraphics();
  g.m_Font = font;
  g.m_Metrics = metrics;
  g.m_BackgroundShader = background;
  std::memcpy(g.m_Name, name, sizeof(name));
  g.m_Name[MAX_ITEM_NAME - 1] = 0;

  item->m_Type = ITEM_PLAIN;
  item->m_RunState = 0;
  item->m_GraphItems[0] = item->m_GraphItems[1] = nullptr;
  item->m_Submenu = nullptr;
  item->m_ValueKind = KIND_NUM;
  item->m_ActionCount = 0;
  item->m_Flags = 0;
  item->m_Life = 0;
  item->m_CopiedAction = -1;
  // The item's actions begin at the first free record, so g_NumActions must already include those
  // of all earlier items.
  item->m_Actions = g_ActionPool ? g_ActionPool + g_NumActions : nullptr;
  // The head of the item's cfg list: parameters for its value, with the ShowIf and SelectableIf
  // conditions appended behind it.
  item->m_Values = NewCfg(3);
  item->m_NumCfg = item->m_Values ? 1 : 0;
}

// Resets the item, reads keyword lines up to the closing brace and then applies the end steps. The
// result is where the caller goes on. The font, metrics, background and name set before the call
// survive the reset.
const char* ParseItem(SMenuItem* item, const char* cursor, CMenu* menu) {
  if (!item || !cursor) return cursor;
  ResetItem(item);
  SItemParse s{item, menu};
  const char* pos = FindOpenBrace(cursor);
  if (!pos) {
    std::printf("Warning: no opening bracket in item of menu '%s'\n", s.MenuName());
    return NextLine(cursor);
  }
  // Whatever follows the opening brace on its line is ignored.
  pos = NextLine(pos);
  for (;;) {
    pos = SkipBlanks(pos);
    if (!*pos) {
      std::printf("Warning: End of file before end in item '%s/%s'\n", s.MenuName(), s.Name());
      // The item is still finished by EndSteps, so a cut-off script leaves a usable record.
      break;
    }
    if (*pos == '}') {
      ++pos;
      break;
    }
    if (IsLineEnd(*pos) || IsComment(pos)) {
      pos = NextLine(pos);
      continue;
    }
    char keyword[TOKEN_SIZE];
    const char* after = ReadToken(pos, keyword, TOKEN_SIZE);
    // Counted from the start of the keyword and set before the game is asked, as the handler
    // receives it.
    s.m_NextLine = NextLine(pos);
    // The game gets a cursor of its own, so a handler that looks at the line and declines does not
    // disturb ParseKeyword.
    const char* keywordCursor = after;
    if (g_MenuManager && g_MenuManager->ParseItemKeyword(item, keyword, keywordCursor, menu, s.m_CopiedAction,
                                                         s.m_NextLine, s.m_LayOut)) {
      pos = s.m_NextLine ? s.m_NextLine : NextLine(pos);
      continue;
    }
    pos = ParseKeyword(s, keyword, after);
  }
  EndSteps(s);
  return pos;
}

// Lays out the item's text and image and settles the flags that depend on each other. It has to
// run after all keywords, since later lines may still change the font, the text or the actions.
void FinishItem(SMenuItem* item, int layOut) {
  if (!item) return;
  SMenuItemGraphics& g = item->m_Graphics;
  // A text slider whose text contains "%s" puts its value into that text, so it gets the format
  // kind.
  if (item->m_Type == ITEM_SLIDE_BUTTON && item->m_ValueKind == KIND_TEXT && g.m_Text && std::strstr(g.m_Text, "%s"))
    item->m_ValueKind = KIND_TEXT_FORMAT;
  g.m_Metrics.m_Kind = 3;
  CKelFont2D* const oldFont = g_Display ? g_Display->m_CurrentFont : nullptr;
  // The font is shared (often the display's own, from which the next file's
  // Default record is taken): it lends the item's metrics for the layout only.
  CKelFont fontMetrics;
  if (g.m_Font) {
    fontMetrics = *g.m_Font;
    // The cast limits the assignment to the metrics part of the font object; the rest of the
    // shared font is left alone.
    static_cast<CKelFont&>(*g.m_Font) = g.m_Metrics;
    if (g_Display) g_Display->m_CurrentFont = g.m_Font;
  }
  // A value without text would show nothing, so it is given the plain "%s". The two excluded kinds
  // are left without text.
  if (g.m_TextValue && !g.m_Text && item->m_ValueKind != KIND_ENTRY && item->m_ValueKind != KIND_TEXT) g.m_Text = "%s";
  if (layOut) LayoutItemGraphics(&g);
  // The shared font gets its own metrics back before the display's current font is restored, so
  // that the next item does not start from this one's.
  if (g.m_Font) static_cast<CKelFont&>(*g.m_Font) = fontMetrics;
  if (g_Display) g_Display->m_CurrentFont = oldFont;

  // Invisible and unselectable items lose the selectable flag even if they have actions; otherwise
  // having an action is enough to gain it.
  if (item->m_Flags & (ITEM_INVISIBLE | ITEM_UNSELECTABLE)) item->m_Flags &= ~ITEM_SELECTABLE;
  else if (item->m_ActionCount > 0) item->m_Flags |= ITEM_SELECTABLE;
  // Closes the gap for items with neither flag, so that after this line an item is marked one way
  // or the other.
  if (!(item->m_Flags & ITEM_SELECTABLE)) item->m_Flags |= ITEM_UNSELECTABLE;
  // Percent sizes are treated like separate graph items here: either one sets the flag.
  if (item->m_GraphItems[0] || item->m_GraphItems[1] ||
      (g.m_DisplayFlags & (DISPLAY_WIDTH_PERCENT | DISPLAY_HEIGHT_PERCENT)))
    item->m_Flags |= ITEM_HAS_GRAPHICS;
}

// Reads one action per line until '}' and adds them behind those the item already has, so several
// blocks in an item form one run. The unchanged cursor as result means that no block was found;
// ParseKeyword relies on that.
const char* ParseOnActionBlock(CMenu* menu, const char* cursor, SMenuItem* item) {
  if (!cursor || !item) return cursor;
  const char* brace = FindOpenBrace(NextLine(cursor));
  if (!brace) {
    const char* menuName = menu ? menu->m_Name : CurrentMenuName();
    std::printf("Warning: no opening bracket for OnAction in Item '%s/%d/%s'\n", menuName, ItemNumber(menu, item),
                item->m_Graphics.m_Name);
    return cursor;
  }
  const int before = item->m_ActionCount;
  const char* pos = NextLine(brace);
  const char* result;
  for (;;) {
    pos = SkipBlanks(pos);
    if (!*pos) {
      const char* menuName = menu ? menu->m_Name : CurrentMenuName();
      std::printf("Warning: End of file before end of OnAction in Item '%s/%d/%s'\n", menuName, ItemNumber(menu, item),
                  item->m_Graphics.m_Name);
      // Left on the terminating zero, so ParseItem meets the end of the text too and stops.
      result = pos;
      break;
    }
    if (*pos == '}') {
      // Goes on with the line after the brace; anything else on the brace's line is skipped.
      result = NextLine(pos);
      break;
    }
    if (!IsLineEnd(*pos) && !IsComment(pos)) ParseAction(item, pos, menu);
    pos = NextLine(pos);
  }
  // The pool count follows once the block is complete, by the difference only, because earlier
  // blocks of the item have been added already.
  g_NumActions += item->m_ActionCount - before;
  return result;
}

// The same Add line may stand outside an item, where the warnings need a substitute name and the
// number 0.
void ParseItemAdd(CMenu* menu, const char* cursor, SMenuItem* item) {
  if (item) ParseAddLine(menu, cursor, item->m_Graphics.m_Name, ItemNumber(menu, item));
  else ParseAddLine(menu, cursor, "[Not in an Item]", 0);
}
