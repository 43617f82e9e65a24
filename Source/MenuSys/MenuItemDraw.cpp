// Item runtime and drawing. Fonts are shared between items, so an item lends
// its metrics (or the menu's selected-item metrics) to its font for the time
// of its drawing and takes them back afterwards, as the parser does for the
// layout.
//
// Texts shown by an item go through the one checked formatter, which reads
// '%' as the start of a conversion: whatever comes from an ini entry, the
// language file or a measured value is escaped before it joins an item's
// text, so a '%' typed by the player never becomes a conversion.
#include "MenuItemDraw.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Controls.h"
#include "Dispx8.h"
#include "KelFontEx.h"
#include "KelString.h"
#include "KelMath.h"
#include "KelTimer.h"
#include "MenuAction.h"
#include "MenuExecutor.h"
#include "MenuItem.h"
#include "MenuItemLayout.h"
#include "MenuLanguage.h"
#include "MenuNavigation.h"
#include "MenuRuntime.h"
#include "MenuScript.h"
#include "MenuStack.h"
#include "MenuSys.h"
#include "MenuValues.h"
#include "Mot3dInit.h"
#include "SpriteBatch.h"

namespace {

// Buffer sizes in bytes, terminator included. Escaping turns one '%' into two characters, so a
// text full of '%' fills TEXT_SIZE with half as many shown characters.
const int TEXT_SIZE = 512;
const int CODE_SIZE = 64;
const int ENTERED_MARK = 3;  // the sub-menu value's parameter that says it was entered
// A sub-menu item's value keeps the menu's name in parameter 0, the entered mark in 3 and, from 4
// to 7, the four runtime variables AttachSubmenu hands to the sub-menu.
const int FIRST_SUBMENU_VALUE = 4;
const int RENDER_FILTER = ACTIVATE_ON_RENDER | ACTIVATE_KEEP_MENU;

// The help box's text when it was built from a format (the box keeps
// pointing at it until the next help is shown).
char s_HelpText[TEXT_SIZE];

// The sub-menus being drawn, outermost first: a menu found here again embeds
// itself.
CMenu* s_DrawChain[MAX_SUBMENU_DEPTH];
// Entries of s_DrawChain in use. DrawSubmenuItem pushes before it draws a sub-menu and pops right
// after, so the two must stay paired.
int s_DrawDepth = 0;

bool Hidden(const SMenuItem* item) { return (item->m_Flags & ITEM_INVISIBLE) != 0; }

// (v - p0) / (p1 - p0); an empty range (or NaN) gives 0.
float Fraction(float v, float p0, float p1) {
  const float range = p1 - p0;
  // The result is not clamped: with a range of 10 to 20, 15 gives 0.5 and 25 gives 1.5. A
  // descending range works too, 15 in 20 to 10 giving 0.5. Callers needing 0 to 1 clamp it
  // themselves.
  if (range == 0.0f) return 0.0f;
  const float f = (v - p0) / range;
  return std::isnan(f) ? 0.0f : f;
}

float Clamp01(float f) { return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }

// Appends text to buffer (holding used characters), doubling each '%'.
void AppendEscaped(char* buffer, int size, const char* text) {
  if (!text || size <= 0) return;
  // The buffer must already hold a terminated string, since its length is where the appending
  // starts.
  int used = static_cast<int>(std::strlen(buffer));
  for (; *text && used < size - 1; ++text) {
    if (*text == '%') {
      // A doubled '%' goes in whole or not at all, as half of one would start a conversion. With
      // size 8 and 6 characters used, the pair no longer fits before the terminator and the text
      // ends there.
      if (used + 2 > size - 1) break;
      buffer[used++] = '%';
    }
    buffer[used++] = *text;
  }
  buffer[used] = 0;
}

// "%g" keeps six significant digits and drops trailing zeros: 0.5 gives "0.5" and 1000000 gives
// "1e+06".
void AppendNumber(char* buffer, int size, double value) {
  char number[NUMBER_BUFFER_SIZE];
  std::snprintf(number, sizeof number, "%g", value);
  AppendEscaped(buffer, size, number);
}

// The item's name followed by two digits of n ("Res" and 3: "Res03").
void NumberedCode(char* code, int size, const char* name, int n) {
  std::snprintf(code, static_cast<size_t>(size), "%s%02d", name, n);
}

// Reads the entry directly, so the value must have been resolved first; DrawItem does that before
// it gets here.
float ValueNumber(SMenuItem* item) {
  CCfg* value = item->m_Values;
  return value ? static_cast<float>(value->m_Entry->GetDouble()) : 0.0f;
}

// A missing parameter reads as 0. For a slider, parameters 0 and 1 are the ends of the range and 2
// the number of steps; for a check button, 1 is the "on" value.
float ValueParam(SMenuItem* item, int n) {
  CCfg* value = item->m_Values;
  return value && n < value->m_NumParams ? value->GetNumber(n) : 0.0f;
}

// The default index of -1, or one outside the item's actions, gives null, and ChoiceNumber then
// works from the value's own range.
const SMenuAction* CopiedAction(const SMenuItem* item) {
  if (!item->m_Actions || item->m_CopiedAction < 0 || item->m_CopiedAction >= item->m_ActionCount) return nullptr;
  return &item->m_Actions[item->m_CopiedAction];
}

// The 1-based choice a value stands for, from the item's copied action; 0
// when it stands for none.
int ChoiceNumber(SMenuItem* item, float v) {
  const SMenuAction* action = CopiedAction(item);
  CCfg* cfg = action ? action->m_Value : nullptr;
  switch (action ? action->m_Code : 0) {
    case ACT_SET_CFG:
    case ACT_CAT_CFG: return v == 0.0f ? 1 : 2;
    // The toggle's first parameter is choice 1; a value equal to anything else is choice 2, as is
    // a missing cfg.
    case ACT_TOGGLE_CFG: return cfg && v == cfg->GetNumber(0) ? 1 : 2;
    case ACT_NUMBER_CFG: {
      if (!cfg) return 0;
      // Parameter 0 is not a choice, so the index found is already the 1-based number: with 640,
      // 800 and 1024 in parameters 1 to 3, the value 800 gives 2.
      for (int i = 1; i < cfg->m_NumParams; ++i)
        if (cfg->GetNumber(i) == v) return i;
      return 0;
    }
    // The number comes from the action's own parameter 1, counted from 0, and not from v.
    case ACT_STRING_CFG: return cfg ? SaturatedInt(cfg->GetNumber(1)) + 1 : 0;
    default: break;
  }
  const float p0 = ValueParam(item, 0), p1 = ValueParam(item, 1);
  float steps = ValueParam(item, 2);
  // Without a step count there is one step per unit, so a range of 0 to 3 has 3 steps and 4
  // choices.
  if (steps == 0.0f) steps = p1 - p0;
  // The 0.5 rounds to the nearest step. Range 0 to 10 in 5 steps: 4 gives 0.4 * 5 + 0.5 = 2.5,
  // step 2, choice 3; 12 gives 6.5, step 6, which is past the last one and returns 0.
  const int n = SaturatedInt(Fraction(v, p0, p1) * steps + 0.5f);
  return n >= 0 && static_cast<float>(n) <= steps ? n + 1 : 0;
}

// Null without a display, a mode list or a valid index; the video kinds of ItemValueText then
// leave their text empty.
const DisplayMode* CurrentVideoMode() {
  const int c = g_MenuRun.m_CurrentVideoMode;
  if (!g_Display || !g_Display->m_Modes || c < 0 || c >= g_Display->m_NumModes) return nullptr;
  return &g_Display->m_Modes[c];
}

// The shown name of a KeyCfg value: the language's name of the key, else the
// value's text.
const char* KeyValueName(const char* text) {
  const int code = KeyNameToCode(text, nullptr);
  const char* name = code >= 0 ? GetKeyName(code) : nullptr;
  return name && *name ? name : text;
}

// #Entry: the entry (n - 1) keys after the text value's entry, counting by
// the key's trailing number ("Name1" and n 3: "Name3").
CKelIni::SEntry* NumberedEntry(SMenuItem* item, int n) {
  CParam* ref = item->m_Graphics.m_TextValue;
  // Works only for a text value that refers to a cfg, since the entry it resolves to supplies both
  // the section and the first key.
  if (!ref || (ref->m_Type & PARAM_TYPE_MASK) != PARAM_REFERENCE || !ref->m_Value.m_Cfg || n < 1) return nullptr;
  CCfg* cfg = ref->m_Value.m_Cfg;
  cfg->ResolveEntry();
  CKelIni::SEntry* entry = cfg->m_Entry;
  if (!entry || !entry->m_Section || !entry->m_Key) return nullptr;
  const char* key = entry->m_Key;
  int digits = static_cast<int>(std::strlen(key));
  while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9') --digits;
  // After the loop digits is where the trailing number starts. A key without one counts from 0, so
  // "Name" with n 1 looks for "Name0". Leading zeros are lost: "Res01" with n 2 looks for "Res2".
  const double number = key[digits] ? IniStrtod(key + digits) : 0.0;
  char name[CODE_SIZE + 16];
  std::snprintf(name, sizeof name, "%.*s%.0f", digits < CODE_SIZE ? digits : CODE_SIZE, key, number + (n - 1));
  return entry->m_Section->Find(name);
}

// The font an item draws with, lent the metrics it draws with; everything
// goes back when the lend ends.
struct SFontLend {
  CKelFontEx* m_Font = nullptr;
  CKelFont m_SavedMetrics;
  SShader* m_SavedBackground = nullptr;
  CKelFont2D* m_SavedCurrent = nullptr;
  int m_Active = 0;

  void Begin(CKelFontEx* font, const CKelFont& metrics, SShader* background) {
    // Ending a lend still open puts the first font back before anything is saved; otherwise
    // borrowed metrics would be saved as the font's own.
    End();
    m_Font = font;
    m_SavedCurrent = g_Display ? g_Display->m_CurrentFont : nullptr;
    if (font) {
      // Only the CKelFont part is copied, both here and on the way back; the background shader is
      // saved and lent beside it.
      m_SavedMetrics = *font;
      m_SavedBackground = font->m_BackgroundShader;
      static_cast<CKelFont&>(*font) = metrics;
      font->m_BackgroundShader = background;
      if (g_Display) g_Display->m_CurrentFont = font;
    }
    m_Active = 1;
  }
  // Does nothing when no lend is open, so an explicit End followed by the destructor is harmless.
  // Whatever the drawing changed in the font's metrics meanwhile, such as a shrunken cell width,
  // is dropped here.
  void End() {
    if (!m_Active) return;
    if (m_Font) {
      static_cast<CKelFont&>(*m_Font) = m_SavedMetrics;
      m_Font->m_BackgroundShader = m_SavedBackground;
    }
    if (g_Display) g_Display->m_CurrentFont = m_SavedCurrent;
    m_Active = 0;
  }
  // Covers the early returns and the callers that rely on scope to give the font back.
  ~SFontLend() { End(); }
};

// D3DCOLOR with its alpha scaled by scale (0 ... 1), rounded.
D3DCOLOR ScaleAlpha(D3DCOLOR colour, float scale) {
  const int alpha = SaturatedInt((colour >> 24) * scale + 0.5f);
  // The clamp keeps the shifted value within the top byte. Example: alpha 255 at scale 0.5 gives
  // 127.5 + 0.5 = 128, and the colour bits stay as they were.
  const DWORD a = static_cast<DWORD>(alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha));
  return (colour & 0x00FFFFFFu) | (a << 24);
}

// The item's text as it prints: its format with its two text parameters.
void PrintedText(const SMenuItemGraphics& g, char* buffer, int size) {
  // Doubled '%' come out single here, so the result must be printed through "%s" and not used as a
  // format again. The second parameter is the one that follows m_TextValue in its list.
  FormatScriptText(buffer, size, g.m_Text, g.m_TextValue, g.m_TextValue ? g.m_TextValue->Next() : nullptr);
}

void DrawImage(SMenuItemGraphics& g, CMenu* menu, const float* rect, int selected, D3DCOLOR colour,
               int& drewSelectedImage) {
  float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
  // A rectangle may be given with its corners reversed. The swap works on copies, so
  // DrawItemGraphics repeats it on its own box for the mouse test.
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const int flags = g.m_DisplayFlags;
  if (selected && !(flags & (DISPLAY_NO_IMAGE_SELECTED | DISPLAY_ROUNDED_IMAGE)) && g_MenuSys.m_ImageSelected) {
    // The selection image replaces the item's at the same frame of its animation.
    if (g_Display) g_Display->FlushText();
    const float corners[4][3] = {{x0, y0, 0.0f}, {x1, y0, 0.0f}, {x0, y1, 0.0f}, {x1, y1, 0.0f}};
    AddQuad2D(nullptr, corners, g_MenuSys.m_ImageSelected, g.m_ShaderTime, colour);
    // Tells DrawItemGraphics that the image already marks the selection, so that an item without
    // text gets no symbols as well.
    drewSelectedImage = 1;
    (void)menu;
    return;
  }
  if (flags & DISPLAY_ROUNDED_IMAGE) {
    AddRoundedRect2D(g.m_ImageShader, g.m_ShaderTime, colour, -1.0f, x0, y0, x1, y1);
    return;
  }
  float u1 = 1.0f, v1 = 1.0f;
  // The fraction is shared state: DrawItem stores a slider's position in g_MenuRun before it draws
  // the knob.
  const float fraction = Clamp01(g_MenuRun.m_ValueFraction);
  if (flags & DISPLAY_WIDTH_PERCENT) {
    // Size and texture coordinate shrink together, so the image is uncovered rather than squeezed.
    // At fraction 0.25 an image 200 wide covers 50 pixels and shows the first quarter of its
    // texture.
    x1 = x0 + (x1 - x0) * fraction;
    u1 = fraction;
  }
  if (flags & DISPLAY_HEIGHT_PERCENT) {
    y1 = y0 + (y1 - y0) * fraction;
    v1 = fraction;
  }
  const float corners[4][3] = {{x0, y0, 0.0f}, {x1, y0, 0.0f}, {x0, y1, 0.0f}, {x1, y1, 0.0f}};
  const float uv[4][2] = {{0.0f, 0.0f}, {u1, 0.0f}, {0.0f, v1}, {u1, v1}};
  AddQuad2D(uv, corners, g.m_ImageShader, g.m_ShaderTime, colour);
}

// Queues the selection symbols left and right of box (x0 y0 x1 y1), measured
// with the item's font scaled by the menu's symbol scale.
void QueueSymbols(CKelFontEx* font, CMenu* menu, const float* box, int valueItem) {
  if (!font || !g_Display) return;
  // The scaling below is done on the shared font itself, because GetTextExtent measures with the
  // current font; this copy undoes it at the end.
  const CKelFont saved = *font;
  const float scale = menu ? menu->m_SelectSymbolScale : 1.0f;
  font->m_CellWidth *= scale;
  font->m_CellHeight *= scale;
  font->m_LineHeight *= scale;
  const int shrink = g_AutoShrinkText;
  // Automatic shrinking is off while measuring, as it is in PrintQueuedSymbols, so the widths
  // found here match what is printed there.
  g_AutoShrinkText = 0;
  for (int side = 0; side < 2; ++side) {
    // A value item swaps the two symbols: with '>' and '<' configured, a plain item shows them
    // pointing at its text and a value item pointing away from it.
    const char* symbol = g_MenuSys.m_SelectSymbols[valueItem ? 1 - side : side];
    g_MenuRun.m_QueuedSymbols[side][0] = symbol[0];
    g_MenuRun.m_QueuedSymbols[side][1] = 0;
    float width = 0.0f, height = 0.0f;
    if (symbol[0]) g_Display->GetTextExtent(&width, &height, 0, "%c", symbol[0]);
    // The left symbol ends where the box starts and the right one starts where the box ends. Both
    // are centred in height: for a box from 100 to 140 and a symbol 20 high, the top is at 110.
    g_MenuRun.m_SymbolPos[side][0] = side == 0 ? box[0] - width : box[2];
    g_MenuRun.m_SymbolPos[side][1] = box[1] + ((box[3] - box[1]) - height) * 0.5f;
  }
  g_AutoShrinkText = shrink;
  g_MenuRun.m_SymbolFont = font;
  // The scaled metrics are copied because the font gets its own back two lines on. There is one
  // queue, so a later selected item replaces what an earlier one left.
  g_MenuRun.m_SymbolMetrics = *font;
  g_MenuRun.m_SymbolsQueued = 1;
  static_cast<CKelFont&>(*font) = saved;
}

// The help box's text: shown here when help was shown by no item this pass.
void ClearHelpBox() {
  // A null text is also the sign by which DrawItem shows the default help in the box's place.
  if (g_MenuRun.m_HelpBoxItem) g_MenuRun.m_HelpBoxItem->m_Graphics.m_Text = nullptr;
}

// Draws the default help item's graphics where the help box stands.
void DrawDefaultHelp(SMenuItem* box, CMenu* menu, const float* position) {
  SMenuItem* help = menu->m_DefaultHelpItem;
  if (!help || help == box) return;
  SMenuItemGraphics saved;
  // The help item's graphics are borrowed whole: its text stays, while place, limits and font come
  // from the box. The copy back also undoes the layout made for the box.
  SaveItemGraphics(&help->m_Graphics, &saved);
  SMenuItemGraphics& g = help->m_Graphics;
  const SMenuItemGraphics& b = box->m_Graphics;
  g.m_MaxTextPixelPerLine = b.m_MaxTextPixelPerLine;
  g.m_ShrinkToMaxPixel = b.m_ShrinkToMaxPixel;
  std::memcpy(g.m_Pos, b.m_Pos, sizeof g.m_Pos);
  std::memcpy(g.m_Offset, b.m_Offset, sizeof g.m_Offset);
  g.m_Font = b.m_Font;
  g.m_Metrics = b.m_Metrics;
  g.m_BackgroundShader = b.m_BackgroundShader;
  // The layout must be redone because font, metrics and width limits have just changed.
  DrawItemGraphics(&g, menu, position, DRAW_LAY_OUT);
  RestoreItemGraphics(&g, &saved);
}

// Selection bookkeeping of an item that is not drawn: the selection moves
// off it (or settles), and the menu being drawn stays current.
void SettleSelection(SMenuItem* item, CMenu* menu) {
  CMenu* current = g_MenuSys.m_CurrentMenu;
  const float left = ShrinkBandLeft, right = ShrinkBandRight;
  g_MenuRun.m_SelectedItem = item;
  g_MenuRun.m_SelectionMenu = menu;
  // MoveSelection works on the item and menu put in g_MenuRun above. The current menu and the
  // shrink band are put back afterwards so that the drawing in progress goes on with its own.
  MoveSelection(0);
  SetCurrentMenu(current);
  ShrinkBandLeft = left;
  ShrinkBandRight = right;
}

// The chain holds the menus around the one being drawn but not that menu itself, which is why
// DrawSubmenuItem also compares the sub-menu with its own menu.
bool InDrawChain(const CMenu* menu) {
  for (int i = 0; i < s_DrawDepth; ++i)
    if (s_DrawChain[i] == menu) return true;
  return false;
}

void DrawSubmenuItem(SMenuItem* item, CMenu* menu, int selected, const float* position, int draw) {
  CCfg* value = item->m_Values;
  if (!value) return;
  if (Hidden(item)) {
    // Clearing the mark makes a hidden sub-menu count as not entered, so AttachSubmenu enters it
    // afresh when it is shown again.
    value->SetNumber(0.0f, ENTERED_MARK);
    if (selected && menu->m_SelectedItem == item) SettleSelection(item, menu);
    return;
  }
  const float mark = value->GetNumber(ENTERED_MARK);
  // Found embedding itself when the stack took its snapshot: never attached.
  if (item->m_RunState & ITEM_RUN_SELF_EMBEDDING) {
    item->m_Submenu = nullptr;
    value->SetNumber(1.0f, ENTERED_MARK);
    return;
  }
  int found = 0;
  CMenu* sub = item->m_Submenu;
  if (!sub) {
    const char* name = value->m_NumParams > 0 ? value->GetString(0, 0) : "";
    sub = FindMenu(name ? name : "");
    if (!sub) {
      // The warning is printed while the mark is 0, and the mark is set right after. A missing
      // menu is thus reported once, and again only after the mark has been cleared.
      if (mark == 0.0f)
        std::printf("Warning: can't find SubMenu '%s' in Item '%s/%s'\n", name ? name : "", menu->m_Name,
                    item->m_Graphics.m_Name);
      value->SetNumber(1.0f, ENTERED_MARK);
      return;
    }
    // Passed on as "changed", so a newly found sub-menu is entered from the start even if the mark
    // was already set.
    found = 1;
  }
  // A menu inside itself (or a chain too deep to be meant) stays unattached:
  // drawing it would never end.
  if (sub == menu || InDrawChain(sub) || s_DrawDepth >= MAX_SUBMENU_DEPTH) {
    item->m_Submenu = nullptr;
    value->SetNumber(1.0f, ENTERED_MARK);
    return;
  }
  item->m_Submenu = sub;
  CMenu* current = g_MenuSys.m_CurrentMenu;
  // Attaching comes before drawing since it enters the sub-menu and sets its variables. m_Submenu
  // is set just above, so the name is not looked up a second time.
  AttachSubmenu(item, found, menu);
  if (!draw && menu->m_SelectedItem == item) sub->m_Parents[0] = menu;
  // The help item is handed down, so a help box inside the sub-menu falls back on the same default
  // help as its parent.
  sub->m_DefaultHelpItem = menu->m_DefaultHelpItem;
  // The item's position may follow parameters, so it is brought up to date before it becomes the
  // sub-menu's origin.
  FollowPositionValues(&item->m_Graphics);
  const float at[3] = {position[0] + item->m_Graphics.m_Pos[0], position[1] + item->m_Graphics.m_Pos[1],
                       position[2] + item->m_Graphics.m_Pos[2]};
  const float left = ShrinkBandLeft, right = ShrinkBandRight;
  s_DrawChain[s_DrawDepth++] = menu;
  CMenu::Draw(sub, selected, at, draw, 1);
  --s_DrawDepth;
  SetCurrentMenu(current);
  ShrinkBandLeft = left;
  ShrinkBandRight = right;
  SMenuItem* back = sub->m_DefaultBackItem;
  // The first visible back item found in a sub-menu serves the whole menu, through the sub-menu
  // item that holds it. A back item the menu already has is kept.
  if (!menu->m_DefaultBackItem && back && !Hidden(back)) {
    menu->m_DefaultBackItem = item;
    menu->m_Flags |= MENU_SUBMENU_BACK;
  }
  value->SetNumber(1.0f, ENTERED_MARK);
}

// The graph item drawn in an item's place takes the item's font and the
// display flags that say how it changes when selected.
void LendGraphItem(const SMenuItem* item, SMenuItemGraphics* graph) {
  // Unlike the help lent by SHelpLend, font and flags are not put back after the drawing. An item
  // with ITEM_NO_FONT_COPY leaves the graph item as it is.
  if (item->m_Flags & ITEM_NO_FONT_COPY) return;
  const SMenuItemGraphics& g = item->m_Graphics;
  graph->m_Font = g.m_Font;
  graph->m_Metrics = g.m_Metrics;
  // Only these four flags are taken over; the rest, such as the percent and rounded-image flags,
  // remain the graph item's own.
  const int copied = DISPLAY_NO_CHANGE | DISPLAY_NO_SIZE_CHANGE | DISPLAY_ONLY_BG_CHANGE | DISPLAY_NO_SYMBOL_SELECTED;
  graph->m_DisplayFlags = (graph->m_DisplayFlags & ~copied) | (g.m_DisplayFlags & copied);
}

// A graph item drawn for an item shows the item's help under the mouse: it
// is shared by every button of its kind, so the help goes back afterwards.
struct SHelpLend {
  SMenuItemGraphics* m_Graphics = nullptr;
  const char* m_HelpText = nullptr;
  CParam* m_HelpValue = nullptr;
  int m_DisplayFlags = 0;

  void Begin(const SMenuItemGraphics& from, SMenuItemGraphics* to) {
    // Nothing is saved when there is no graph item or it is the item itself; m_Graphics then stays
    // null and the destructor does nothing.
    if (!to || to == &from) return;
    m_Graphics = to;
    m_HelpText = to->m_HelpText;
    m_HelpValue = to->m_HelpValue;
    m_DisplayFlags = to->m_DisplayFlags;
    const int help = DISPLAY_SHOW_IF_UNSELECTABLE | DISPLAY_HELP_FORMAT;
    to->m_HelpText = from.m_HelpText;
    to->m_HelpValue = from.m_HelpValue;
    to->m_DisplayFlags = (to->m_DisplayFlags & ~help) | (from.m_DisplayFlags & help);
  }
  // Runs when DrawItem returns, after the hit tests that use the help. The two lends end in
  // reverse order, so the original help comes back even if bar and knob are one graph item.
  ~SHelpLend() {
    if (!m_Graphics) return;
    m_Graphics->m_HelpText = m_HelpText;
    m_Graphics->m_HelpValue = m_HelpValue;
    m_Graphics->m_DisplayFlags = m_DisplayFlags;
  }
};

// Lays a graph item out at its item's position with its own font.
void LayOutAt(SMenuItemGraphics* graph, const float* pos) {
  std::memcpy(graph->m_Pos, pos, sizeof graph->m_Pos);
  // The graph item is shared, so an offset left by its last user must not carry over into this
  // layout.
  graph->m_Offset[0] = graph->m_Offset[1] = 0.0f;
  SFontLend lend;
  lend.Begin(graph->m_Font, graph->m_Metrics, graph->m_BackgroundShader);
  LayoutItemGraphics(graph);
}

}  // namespace

int EvaluateItemConditions(SMenuItem* item) {
  if (!item) return 0;
  // -1 means that the item has no condition of that kind, which is different from a condition that
  // failed.
  int show = -1, select = -1;
  // The first cfg is the value itself, so the conditions start at the next one; m_NumCfg counts
  // the value too, hence i from 1.
  CCfg* cfg = item->m_Values ? item->m_Values->Next() : nullptr;
  for (int i = 1; cfg && i < item->m_NumCfg; ++i, cfg = cfg->Next()) {
    if (cfg->m_ConditionKind != CFG_SHOW_IF && cfg->m_ConditionKind != CFG_SELECTABLE_IF) continue;
    cfg->ResolveEntry();
    const float v = static_cast<float>(cfg->m_Entry->GetDouble());
    const float min = cfg->m_NumParams > 0 ? cfg->GetNumber(0) : 0.0f;
    const float max = cfg->m_NumParams > 1 ? cfg->GetNumber(1) : 0.0f;
    // Both bounds are included and a missing one counts as 0. CFG_NOT inverts this one result
    // before it is combined.
    int h = min <= v && v <= max;
    if (cfg->m_Flags & CFG_NOT) h = !h;
    int& state = cfg->m_ConditionKind == CFG_SHOW_IF ? show : select;
    // Conditions combine strictly from left to right, without precedence: A, then "or" B, then C
    // means (A or B) and C. The first one sets the state, whatever its CFG_OR flag says.
    if (state == -1) state = h;
    else if (cfg->m_Flags & CFG_OR) state = state || h;
    else state = state && h;
  }
  const bool mayBeSelected = item->m_ActionCount > 0 && !(item->m_Flags & ITEM_UNSELECTABLE);
  auto setVisible = [&](bool visible) {
    if (visible) {
      item->m_Flags &= ~ITEM_INVISIBLE;
      // Becoming visible gives selectability back only to an item that has actions and is not
      // marked unselectable.
      if (mayBeSelected) item->m_Flags |= ITEM_SELECTABLE;
    } else {
      item->m_Flags |= ITEM_INVISIBLE;
    }
  };
  // An apply item shows while changes are pending and its show conditions, if it has them, hold.
  // Another item without show conditions keeps its visibility, so one hidden because its life ran
  // out stays hidden.
  if (item->m_Flags & ITEM_HAS_APPLY) setVisible(ApplyPending() && show != 0);
  else if (show != -1) setVisible(show == 1);
  // The select conditions come after visibility and override what it set; the hidden test below
  // then overrides both.
  if (select == 1) item->m_Flags |= ITEM_SELECTABLE;
  else if (select == 0) item->m_Flags &= ~ITEM_SELECTABLE;
  if (Hidden(item)) item->m_Flags &= ~ITEM_SELECTABLE;
  return Hidden(item) ? 0 : 1;
}

int AttachSubmenu(SMenuItem* item, int changed, CMenu* parent) {
  (void)parent;
  if (!item || !item->m_Values || (item->m_RunState & ITEM_RUN_SELF_EMBEDDING)) return 0;
  CCfg* value = item->m_Values;
  if (!item->m_Submenu) {
    const char* name = value->m_NumParams > 0 ? value->GetString(0, 0) : "";
    CMenu* sub = FindMenu(name ? name : "");
    if (!sub) return 1;
    item->m_Submenu = sub;
    changed = 1;
  }
  CMenu* sub = item->m_Submenu;
  for (int i = 0; i < 4; ++i) {
    const int n = FIRST_SUBMENU_VALUE + i;
    if (n >= value->m_NumParams) break;
    // Compared exactly with what the sub-menu holds. A difference counts as a change, so the
    // sub-menu is entered again with the new value.
    const float wanted = value->GetNumber(n);
    if (wanted != sub->m_RuntimeVariables[i]) {
      sub->m_RuntimeVariables[i] = wanted;
      changed = 1;
    }
  }
  const int entered = value->GetNumber(ENTERED_MARK) != 0.0f;
  // A sub-menu already entered and unchanged is merely made current, unless it asks to be entered
  // each time. The return value is 0 when nothing was entered.
  if (entered && !changed && !(sub->m_Flags & MENU_ON_ENTER_ALWAYS)) {
    SetCurrentMenu(sub);
    return 0;
  }
  // The second argument is set when the menu is entered again without a change. A failed entry
  // asks for the menu to be closed instead of drawing on.
  if (!EnterMenu(sub, entered && !changed)) g_MenuRun.m_CloseRequest = 1;
  return 1;
}

// Writes text already escaped for the formatter. The buffer ends up terminated in all cases, and
// is empty when the kind has no value text or nothing can be read.
void ItemValueText(SMenuItem* item, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!item || !item->m_Values) return;
  CCfg* value = item->m_Values;
  const float v = ValueNumber(item);
  const int kind = SaturatedInt(item->m_ValueKind);
  const SMenuAction* action = CopiedAction(item);
  const int code = action ? action->m_Code : 0;
  char code2[CODE_SIZE];
  switch (kind) {
    case KIND_NUM: {
      const char* text = value->GetString(PARAM_ENTRY, 0);
      if (code == ACT_KEY_CFG) {
        AppendEscaped(buffer, size, KeyValueName(text));
      } else if (code == ACT_JOY_CFG) {
        char name[CODE_SIZE * 2];
        AppendEscaped(buffer, size, JoystickBindingText(value->m_Entry, name, sizeof name));
      } else {
        AppendEscaped(buffer, size, text);
      }
      break;
    }
    case KIND_PERCENT: {
      const float p0 = ValueParam(item, 0), p1 = ValueParam(item, 1);
      const int percent = SaturatedInt(Fraction(v, p0, p1) * 100.0 + 0.5);
      // The format writes two '%', because the item's formatter reads the text once more: 5 in a
      // range of 0 to 10 is stored as "50%%" and shown as "50%".
      std::snprintf(buffer, static_cast<size_t>(size), "%d%%%%", percent);
      break;
    }
    case KIND_TEXT: {
      // The language text is looked up by item name and choice: "Res" at its third choice asks for
      // "Res03". Without such a text the bare number is shown.
      NumberedCode(code2, sizeof code2, item->m_Graphics.m_Name, ChoiceNumber(item, v));
      const char* text = GetText(code2, 0);
      if (!text) {
        AppendNumber(buffer, size, v);
      } else if (CParam* first = item->m_Graphics.m_TextValue) {
        char formatted[TEXT_SIZE];
        // The language text may hold conversions for the item's text parameters. They are resolved
        // here and the result escaped, so the later pass does not format it twice.
        FormatScriptText(formatted, sizeof formatted, text, first, first->Next());
        AppendEscaped(buffer, size, formatted);
      } else {
        AppendEscaped(buffer, size, text);
      }
      break;
    }
    case KIND_VIDEO_SIZE:
      if (const DisplayMode* mode = CurrentVideoMode())
        std::snprintf(buffer, static_cast<size_t>(size), "%dx%d", mode->m_Width, mode->m_Height);
      break;
    case KIND_VIDEO_BITS:
      if (const DisplayMode* mode = CurrentVideoMode())
        std::snprintf(buffer, static_cast<size_t>(size), "%d", mode->m_Bits);
      break;
    case KIND_VIDEO_HERTZ:
      if (const DisplayMode* mode = CurrentVideoMode()) {
        if (mode->m_Refresh) std::snprintf(buffer, static_cast<size_t>(size), "%dhz", mode->m_Refresh);
        else std::snprintf(buffer, static_cast<size_t>(size), "Default");
      }
      break;
    case KIND_VIDEO_DEVICE: {
      const int count = g_AdapterCount < MAX_ADAPTERS ? g_AdapterCount : MAX_ADAPTERS;
      // For this kind m_Life holds the adapter's index, not a time. An index outside the list
      // falls back on the first adapter.
      const int adapter = item->m_Life;
      if (count > 0)
        AppendEscaped(buffer, size, g_Adapters[adapter >= 0 && adapter < count ? adapter : 0].m_Description);
      break;
    }
    case KIND_ENTRY: {
      // Shows the numbered entry's text, or its number when it has no text, or the item's own
      // value when there is no such entry.
      CKelIni::SEntry* entry = NumberedEntry(item, ChoiceNumber(item, v));
      if (!entry) AppendNumber(buffer, size, v);
      else if (entry->m_Value) AppendEscaped(buffer, size, entry->m_Value);
      else AppendNumber(buffer, size, entry->m_Number);
      break;
    }
    default: break;  // #Image, #ImageGI and #None show no value text
  }
}

namespace {

// How much of a format fits in max characters without leaving a lone '%'
// at the end (half of a doubled one, or a conversion with nothing after).
int FormatCut(const char* text, int max) {
  int i = 0;
  while (text[i] && i < max) {
    if (text[i] == '%') {
      const int unit = text[i + 1] == '%' ? 2 : 1;
      // The cut falls before a '%' that would lose its other half: "ab%%cd" with max 3 gives 2,
      // and so does "ab%d", whose '%' would be the last character kept.
      if (i + unit > max || (unit == 1 && i + 1 >= max)) break;
      i += unit;
      continue;
    }
    ++i;
  }
  return i;
}

// Cuts buffer after max shown characters, a doubled '%' showing as one.
void CutShown(char* buffer, int max) {
  int i = 0;
  // "50%%" counts as three shown characters, so a limit of 3 keeps all four bytes.
  for (int shown = 0; buffer[i] && shown < max; ++shown) i += buffer[i] == '%' && buffer[i + 1] == '%' ? 2 : 1;
  buffer[i] = 0;
}

// The text a slide, cycle or press button without graph items shows: its
// own text with the value after it, or the formatted text that replaces it,
// at most MAX_ITEM_VALUE_TEXT characters as shown. null: no text at all.
const char* ValueItemText(SMenuItem* item, char* buffer, int size) {
  const SMenuItemGraphics& g = item->m_Graphics;
  const int kind = SaturatedInt(item->m_ValueKind);
  buffer[0] = 0;
  // Null rather than an empty string, so that DrawItem asks for no layout for an item showing an
  // image.
  if (kind == KIND_IMAGE || kind == KIND_IMAGE_GI) return nullptr;
  const char* own = g.m_Text ? g.m_Text : "";
  if (kind == KIND_TEXT_FORMAT) {
    // The first "%s" of the item's text takes the language text; the rest
    // of the format stays for the two text parameters.
    char code[CODE_SIZE];
    const float v = ValueNumber(item);
    NumberedCode(code, sizeof code, g.m_Name, ChoiceNumber(item, v));
    const char* text = GetText(code, 0);
    char number[NUMBER_BUFFER_SIZE];
    if (!text) {
      std::snprintf(number, sizeof number, "%g", static_cast<double>(v));
      text = number;
    }
    int used = 0;
    bool replaced = false;
    // Stopping at size - 2 leaves room for a doubled '%' and the terminator in one pass.
    for (const char* f = own; *f && used < size - 2;) {
      // Tested before "%s", as "%%s" is a shown '%' followed by an s and must not take the
      // language text.
      if (f[0] == '%' && f[1] == '%') {
        buffer[used++] = *f++;
        buffer[used++] = *f++;
        continue;
      }
      if (!replaced && f[0] == '%' && f[1] == 's') {
        // AppendEscaped starts at the terminator, so the copy made so far has to be closed first.
        buffer[used] = 0;
        AppendEscaped(buffer, size, text);
        used = static_cast<int>(std::strlen(buffer));
        f += 2;
        replaced = true;
        continue;
      }
      buffer[used++] = *f++;
    }
    buffer[used] = 0;
    CutShown(buffer, MAX_ITEM_VALUE_TEXT);
    return buffer;
  }
  // The item's own text is held to MAX_ITEM_TEXT_START characters, so a long label still leaves
  // room for the value after it.
  const int start = FormatCut(own, MAX_ITEM_TEXT_START < size - 1 ? MAX_ITEM_TEXT_START : size - 1);
  std::memcpy(buffer, own, static_cast<size_t>(start));
  buffer[start] = 0;
  const int room = MAX_ITEM_VALUE_TEXT + 1 - start;
  // The menu manager may supply the value's text itself. If it returns 0, ItemValueText starts
  // over at the same place and overwrites anything left there.
  if (g_MenuManager && room > 0 && g_MenuManager->FormatItemValue(item, buffer + start, room)) return buffer;
  // The value text is escaped for the formatter; the limit counts what shows.
  ItemValueText(item, buffer + start, size - start);
  CutShown(buffer, MAX_ITEM_VALUE_TEXT);
  return buffer;
}

}  // namespace

int DrawItem(SMenuItem* item, CMenu* menu, int selected, const float* position, int draw) {
  if (!item || !menu) return 0;
  static const float k_Origin[3] = {};
  if (!position) position = k_Origin;
  if ((item->m_Flags & ITEM_HELP) && !(g_MenuSys.m_Help && g_MenuSys.m_Help->GetDouble() != 0.0)) return 0;
  SMenuItemGraphics& g = item->m_Graphics;
  const bool helpBox = (item->m_Flags & ITEM_HELP_BOX) != 0;
  if (helpBox) {
    // The box is noted even in a pass that does not draw, so items handled later can put their
    // help text into it.
    g_MenuRun.m_HelpBoxItem = item;
    if (!g.m_Text && menu->m_DefaultHelpItem) {
      if (draw) DrawDefaultHelp(item, menu, position);
      return 0;
    }
  }
  // The conditions, actions and texts below read the value's entry, so it is resolved first.
  if (item->m_Values) item->m_Values->ResolveEntry();
  EvaluateItemConditions(item);

  // Sub-menus are handled before the hidden test, because a hidden one must still have its entered
  // mark cleared.
  if (item->m_Type == ITEM_SUB_MENU) {
    DrawSubmenuItem(item, menu, selected, position, draw);
    return 0;
  }
  if (Hidden(item) || !draw) {
    if (selected) SettleSelection(item, menu);
    return 0;
  }

  if (item->m_Flags & ITEM_LIFE) {
    // The life is in milliseconds from the opening of the menu and the engine clock in seconds,
    // hence the factor of 1000. An expired item is hidden and can no longer be selected.
    if (g_MenuOpenTime + item->m_Life < g_EngineClock * 1000.0) {
      item->m_Flags |= ITEM_INVISIBLE;
      item->m_Flags &= ~ITEM_SELECTABLE;
      return 0;
    }
    g_MenuRun.m_SymbolsQueued = 0;
  }
  if (item->m_Flags & ITEM_HAS_RENDER) ActivateItem(item, -1, 0, RENDER_FILTER);

  int flags = 0;
  if (selected) flags = (item->m_Flags & ITEM_VALUE) ? DRAW_SELECTED_VALUE : DRAW_SELECTED;
  if (item->m_Flags & ITEM_SELECTABLE) flags |= DRAW_SELECTABLE;
  if (helpBox) flags |= DRAW_LAY_OUT;
  // A nonzero answer means that the manager has dealt with the item and the drawing here is
  // skipped.
  if (g_MenuManager && g_MenuManager->UpdateItem(item, position, flags, selected, menu)) return 0;
  // Resolved again because the render actions and the manager have run since the first time.
  if (item->m_Values) item->m_Values->ResolveEntry();

  SMenuItemGraphics* drawn = &g;
  int drawnFlags = ~0;
  // m_Text may be pointed at the local buffer below, which dies with this call, so the item's own
  // text is put back at the end.
  const char* const ownText = g.m_Text;
  char text[TEXT_SIZE];
  SMenuItem* standIn = nullptr;  // #ImageGI: the item drawn in this one's place
  SMenuItemGraphics standInSaved;
  int barHit = 0;
  SHelpLend graphHelp[2];
  const float v = ValueNumber(item);
  const int kind = SaturatedInt(item->m_ValueKind);

  if (item->m_Type == ITEM_CHECK_BUTTON) {
    const float on = ValueParam(item, 1);
    // Graph item 0 stands for "on", shown when the value equals parameter 1; any other value shows
    // graph item 1.
    SMenuItemGraphics* graph = item->m_GraphItems[v == on ? 0 : 1];
    if (graph) {
      LendGraphItem(item, graph);
      graphHelp[0].Begin(g, graph);
      LayOutAt(graph, g.m_Pos);
      drawn = graph;
    }
  } else if (item->m_Type == ITEM_SLIDE_BUTTON || item->m_Type == ITEM_PRESS_BUTTON) {
    SMenuItemGraphics* bar = item->m_GraphItems[0];
    SMenuItemGraphics* knob = item->m_GraphItems[1];
    if (bar && knob) {
      LendGraphItem(item, bar);
      std::memcpy(bar->m_Pos, g.m_Pos, sizeof bar->m_Pos);
      graphHelp[0].Begin(g, bar);
      // The bar is drawn at once and keeps its own hit result; the knob goes through the common
      // drawing further down and so lies on top. The bar's rectangle is up to date afterwards for
      // the knob's travel.
      barHit = DrawItemGraphics(bar, menu, position, flags);
      LendGraphItem(item, knob);
      graphHelp[1].Begin(g, knob);
      // The bar is what is selected: the cursor's side over it, and the
      // selection symbols around it, are not the knob's.
      drawnFlags &= ~(DRAW_SELECTED | DRAW_SELECTED_VALUE);
      LayOutAt(knob, g.m_Pos);
      const float f = Fraction(v, ValueParam(item, 0), ValueParam(item, 1));
      g_MenuRun.m_ValueFraction = f;
      const float barWidth = bar->m_Rect[2] - bar->m_Rect[0], knobWidth = knob->m_Rect[2] - knob->m_Rect[0];
      // The knob travels the bar's width less its own, so it stays inside at both ends: bar 200,
      // knob 20 and a value halfway give 90 pixels.
      knob->m_Pos[0] = g.m_Pos[0] + (barWidth - knobWidth) * f;
      drawn = knob;
    } else if (kind == KIND_IMAGE_GI) {
      const int n = ChoiceNumber(item, v);
      g.m_Text = nullptr;
      // Choice 1 is the item itself; choice 2 of "Pic" draws the item "Pic01", choice 3 "Pic02".
      if (n != 1) {
        char name[CODE_SIZE];
        NumberedCode(name, sizeof name, g.m_Name, n - 1);
        standIn = FindItem(menu, name, 1);
        if (!standIn) {
          std::printf("Warning: can't find Item '%s' for ImageGI in Item '%s'\n", name, g.m_Name);
        } else if (standIn != item) {
          SMenuItemGraphics& s = standIn->m_Graphics;
          SaveItemGraphics(&s, &standInSaved);
          std::memcpy(s.m_Pos, g.m_Pos, sizeof s.m_Pos);
          s.m_Text = nullptr;
          if (item->m_Flags & ITEM_IMAGE_GI) {
            s.m_Metrics = g.m_Metrics;
            std::memcpy(s.m_Rect, g.m_Rect, sizeof s.m_Rect);
          }
          drawn = &s;
        } else {
          // Cleared because nothing was saved: the restore at the end would otherwise copy empty
          // graphics over this item.
          standIn = nullptr;
        }
      }
    } else {
      // The value text is made anew each drawing and has no text value to
      // ask for a layout: laid out only when selected, it would sit where its
      // font aligns it only after a selection, with the width of a past value.
      // Without a font nothing is printed, and the rectangle stays as it is.
      g.m_Text = ValueItemText(item, text, sizeof text);
      if (g.m_Text && g.m_Font) flags |= DRAW_LAY_OUT;
    }
  } else if (g.m_DisplayFlags & DISPLAY_TEXT_FORMAT) {
    flags |= DRAW_LAY_OUT;
  }

  const int hit = DrawItemGraphics(drawn, menu, position, drawnFlags & flags);

  if ((barHit || hit) && (item->m_Flags & ITEM_SELECTABLE)) {
    TrackContextItem(2);
    // -2 means that the mouse lies over the item without having moved, which must not take the
    // selection from the keyboard.
    if (barHit != -2 && hit != -2) {
      // The movement is used up by this item, so items drawn later under the same mouse position
      // report -2.
      g_MenuRun.m_MouseMoved = 0;
      if (TrackContextItem(0)) {
        std::memcpy(g_MenuRun.m_HoverRect, g_MenuRun.m_LastHitRect, sizeof g_MenuRun.m_HoverRect);
        g_MenuRun.m_DragStep = 0;
        g_MenuRun.m_CursorFrames = 0;
        if (!g_MenuRun.m_OpenSettle) PlayMenuSound(MENU_SOUND_MOVE);
      }
      g_MenuRun.m_HitValue = barHit ? barHit : hit;
    }
  }

  SMenuItem* box = g_MenuRun.m_HelpBoxItem;
  // Help of a default help item goes into the box only while no other item has put a text there.
  if ((item->m_Flags & ITEM_DEFAULT_HELP) && g.m_HelpText && box && box != item && !box->m_Graphics.m_Text) {
    FormatItemText(nullptr, &box->m_Graphics, &g);
    g_MenuRun.m_HelpShown = 1;
  }
  // The mouse moved and no item showed help, so the box is emptied and the default help takes its
  // place at the next drawing.
  if (helpBox && g_MenuRun.m_MouseMoved && !g_MenuRun.m_HelpShown) g.m_Text = nullptr;

  if (standIn) RestoreItemGraphics(&standIn->m_Graphics, &standInSaved);
  // A help box keeps the text other items gave it, except one in the local buffer; other items get
  // their own text back.
  if (!helpBox || g.m_Text == text) g.m_Text = ownText;
  return 0;
}

int DrawItemGraphics(SMenuItemGraphics* graphics, CMenu* menu, const float* position, int flags) {
  if (!graphics) return 0;
  static const float k_Origin[3] = {};
  if (!position) position = k_Origin;
  SMenuItemGraphics& g = *graphics;
  const int selected = flags & (DRAW_SELECTED | DRAW_SELECTED_VALUE);
  const int valueItem = (flags & DRAW_SELECTED_VALUE) != 0;

  SFontLend lend;
  CKelFontEx* font = g.m_Font;
  CKelFont metrics = g.m_Metrics;
  SShader* background = g.m_BackgroundShader;
  const bool selectedFont =
      selected && menu && menu->m_SelectedFont && !(g.m_DisplayFlags & (DISPLAY_NO_CHANGE | DISPLAY_ONLY_BG_CHANGE));
  if (selectedFont) {
    font = menu->m_SelectedFont;
    metrics = menu->m_SelectedMetrics;
    // Size, spacing and offset stay the item's own when it asks for that or has no text; colours
    // and the other metrics still come from the selected font.
    if ((g.m_DisplayFlags & DISPLAY_NO_SIZE_CHANGE) || !g.m_Text) {
      metrics.m_CellWidth = g.m_Metrics.m_CellWidth;
      metrics.m_CellHeight = g.m_Metrics.m_CellHeight;
      metrics.m_LineHeight = g.m_Metrics.m_LineHeight;
      metrics.m_VerticalOffset = g.m_Metrics.m_VerticalOffset;
      metrics.m_Spacing = g.m_Metrics.m_Spacing;
      metrics.m_WidestGlyph = g.m_Metrics.m_WidestGlyph;
    }
    // Alignment remains the item's in either case, so a selected item does not jump to another
    // side of its position.
    metrics.m_Align = g.m_Metrics.m_Align;
    metrics.m_VerticalAlign = g.m_Metrics.m_VerticalAlign;
    background = menu->m_SelectedBackground;
  } else if (selected && menu && (g.m_DisplayFlags & DISPLAY_ONLY_BG_CHANGE)) {
    background = menu->m_SelectedBackground;
  }

  // Fading in time: the colours scaled for this drawing only.
  if (g.m_DisplayFlags & DISPLAY_TIME_ALPHA) {
    const float a = g.m_TimeAlpha ? g.m_TimeAlpha->GetNumber(0) : 0.0f;
    const float d = g.m_TimeAlpha ? g.m_TimeAlpha->GetNumber(1) : 0.0f;
    const double r = static_cast<double>(a) + d - g_FrameTime;
    // Full strength until time a, then fading over d. With a 2 and d 0.5, time 2.25 leaves r at
    // 0.25 and halves the alpha; past 2.5 nothing is drawn or hit. The negated test also stops on
    // NaN.
    if (!(r >= 0.0)) return 0;
    if (r < d) {
      const float scale = static_cast<float>(r / d);
      metrics.m_TextColor = ScaleAlpha(metrics.m_TextColor, scale);
      metrics.m_Background = ScaleAlpha(metrics.m_Background, scale);
    }
  }
  // Begin copies the metrics into the font, so every change to them above has to come first.
  lend.Begin(font, metrics, background);

  const bool hasTextValue = g.m_TextValue != nullptr;
  // A text with a value may change its width, which moves it when it is aligned; left as it was,
  // it would stand where the previous width put it.
  if (selectedFont || (flags & DRAW_LAY_OUT) || (hasTextValue && metrics.m_Align != 0)) LayoutItemGraphics(&g);
  else FollowPositionValues(&g);

  const float px = position[0] + g.m_Pos[0], py = position[1] + g.m_Pos[1];
  float box[4] = {px + g.m_Rect[0], py + g.m_Rect[1], px + g.m_Rect[2], py + g.m_Rect[3]};
  int drewSelectedImage = 0;
  if (g.m_ImageShader) {
    DrawImage(g, menu, box, selected, metrics.m_TextColor, drewSelectedImage);
    if (box[0] > box[2]) std::swap(box[0], box[2]);
    if (box[1] > box[3]) std::swap(box[1], box[3]);
  }

  if (selected) {
    const float my = g_MenuSys.m_MouseY;
    // Updated only while the mouse is level with the item. For a box from 100 to 300, a mouse at
    // 150 gives 0.25; beside the box it becomes -1.
    if (my >= box[1] && my <= box[3]) {
      const float width = box[2] - box[0];
      const float side = width != 0.0f ? (g_MenuSys.m_MouseX - box[0]) / width : -1.0f;
      g_MenuRun.m_ArrowSide = side >= 0.0f && side <= 1.0f ? side : -1.0f;
    }
  }

  const int shrink = g_AutoShrinkText;
  if (g.m_Text && font && g_Display) {
    char text[TEXT_SIZE];
    PrintedText(g, text, sizeof text);
    float x = px, y = py;
    float width = 0.0f, height = 0.0f;
    if (g.m_ShrinkToMaxPixel > 0.0f && g.m_MaxTextPixelPerLine == 0.0f) {
      // Measured without automatic shrinking, to compare the true width with the limit. It stays
      // off through the printing and is restored after the text.
      g_AutoShrinkText = 0;
      g_Display->GetTextExtent(&width, &height, 0, "%s", text);
      if (width > g.m_ShrinkToMaxPixel) {
        // Text 300 wide with a limit of 200 gets two thirds of its cell width. The layout placed
        // the full width, so x moves by the 100 saved for alignment 1 and by 50 for alignment 2.
        font->m_CellWidth *= g.m_ShrinkToMaxPixel / width;
        const float difference = width - g.m_ShrinkToMaxPixel;
        if (font->m_Align == 1) x += difference;
        else if (font->m_Align == 2) x += difference * 0.5f;
      }
    }
    font->m_WrapWidth = g.m_MaxTextPixelPerLine;
    // Measured again, since the shrunken cells or the wrap width may have changed both dimensions.
    g_Display->GetTextExtent(&width, &height, 0, "%s", text);
    g_Display->m_TextX = x;
    g_Display->m_TextY = y;
    g_Display->PrintText("%s", text);
    font->m_WrapWidth = 0.0f;
    if (!g.m_ImageShader) {
      // Without an image the printed text defines the rectangle, stored relative to the position;
      // the box used for symbols and mouse follows it.
      g.m_Rect[0] = LastTextLeft - px;
      g.m_Rect[1] = 0.0f;
      g.m_Rect[2] = LastTextRight - px;
      g.m_Rect[3] = height;
      box[0] = LastTextLeft;
      box[1] = py;
      box[2] = LastTextRight;
      box[3] = py + height;
    }
  }
  g_AutoShrinkText = shrink;

  if (selected && !(g.m_DisplayFlags & DISPLAY_NO_SYMBOL_SELECTED) && !(!g.m_Text && !valueItem && drewSelectedImage))
    QueueSymbols(font, menu, box, valueItem);

  const int result = HitTestItem(box, &g, flags);
  lend.End();
  if (selectedFont) {
    // Back to the item's own size and alignment for the next pass.
    lend.Begin(g.m_Font, g.m_Metrics, g.m_BackgroundShader);
    // The selected font laid the item out with its own size, so the layout is redone with the
    // item's font, after the first lend has ended.
    LayoutItemGraphics(&g);
    lend.End();
  }
  return result;
}

int HitTestItem(const float* rect, SMenuItemGraphics* graphics, int flags) {
  if (!rect || !graphics || !g_MenuRun.m_DrawingTop) return 0;
  // An empty or reversed rectangle cannot be hit, which is why the caller orders the corners
  // first.
  if (!(rect[0] < rect[2] && rect[1] < rect[3]) || !IsMouseInRect(rect)) return 0;
  std::memcpy(g_MenuRun.m_LastHitRect, rect, sizeof g_MenuRun.m_LastHitRect);
  SMenuItemGraphics& g = *graphics;
  SMenuItem* box = g_MenuRun.m_HelpBoxItem;
  const bool selectable = (flags & DRAW_SELECTABLE) != 0;
  const bool helpWhenUnselectable = (g.m_DisplayFlags & DISPLAY_SHOW_IF_UNSELECTABLE) != 0;
  if (g_MenuRun.m_MouseMoved) {
    if (g.m_HelpText && box && (selectable || helpWhenUnselectable)) {
      FormatItemText(nullptr, &box->m_Graphics, &g);
      g_MenuRun.m_HelpShown = 1;
    } else if (selectable && !g_MenuRun.m_HelpShown) {
      // An item that can be selected but has no help clears the box, unless help was already shown
      // in this pass.
      ClearHelpBox();
    }
    // The sign tells which half the mouse is in: for a rectangle from 100 to 300, 150 gives -1 and
    // 250 gives 1.
    return g_MenuSys.m_MouseX < (rect[0] + rect[2]) * 0.5f ? -1 : 1;
  }
  if (!g.m_HelpText) return -2;
  // With the mouse at rest, help is still kept up for an item that cannot be selected but asks to
  // show it.
  if (!selectable && helpWhenUnselectable && !g_MenuRun.m_HelpShown && box) {
    FormatItemText(nullptr, &box->m_Graphics, &g);
    g_MenuRun.m_HelpShown = 1;
  }
  return -2;
}

const char* FormatItemText(SMenuItem* item, SMenuItemGraphics* target, SMenuItemGraphics* source) {
  if (!target || !source) return nullptr;
  if (item && SaturatedInt(item->m_ValueKind) == KIND_IMAGE_GI && item->m_Values) {
    const float v = ValueNumber(item);
    const float steps = ValueParam(item, 2);
    const int k = SaturatedInt(steps * Fraction(v, ValueParam(item, 0), ValueParam(item, 1)) + 0.5f);
    const int n = k >= 0 && static_cast<float>(k) <= steps ? k + 1 : 0;
    if (n != 1 && g_MenuSys.m_CurrentMenu) {
      char name[CODE_SIZE];
      NumberedCode(name, sizeof name, item->m_Graphics.m_Name, n - 1);
      if (SMenuItem* found = FindItem(g_MenuSys.m_CurrentMenu, name, 1)) source = &found->m_Graphics;
    }
  }
  const char* text = source->m_HelpText;
  if (text && source->m_HelpValue) {
    // The help box prints its text through the formatter again.
    char formatted[TEXT_SIZE];
    FormatScriptText(formatted, sizeof formatted, text, source->m_HelpValue, nullptr);
    s_HelpText[0] = 0;
    // The static buffer is overwritten by the next formatted help, so one such text exists at a
    // time. Help without a value is pointed at directly.
    AppendEscaped(s_HelpText, sizeof s_HelpText, formatted);
    text = s_HelpText;
  }
  target->m_Text = text;
  return text;
}

const char* JoystickBindingText(CKelIni::SEntry* entry, char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  buffer[0] = 0;
  if (!entry || !entry->m_Key) return buffer;
  const char* kind = entry->m_Value;
  char number[NUMBER_BUFFER_SIZE];
  if (!kind) {
    std::snprintf(number, sizeof number, "%g", entry->m_Number);
    kind = number;
  }
  // <Action>Type: its neighbours <Action>Num and <Action>Value.
  char key[CODE_SIZE + 8];
  const int keyLength = static_cast<int>(std::strlen(entry->m_Key));
  // Drops the four letters of "Type": "FireType" leaves "Fire", from which "FireNum" and
  // "FireValue" are made.
  const int actionLength = keyLength >= 4 ? keyLength - 4 : keyLength;
  auto neighbour = [&](const char* suffix) -> CKelIni::SEntry* {
    if (!entry->m_Section || actionLength >= CODE_SIZE) return nullptr;
    std::snprintf(key, sizeof key, "%.*s%s", actionLength, entry->m_Key, suffix);
    CKelIni::SEntry* found = entry->m_Section->Find(key);
    // A binding the player never changed is read from the defaults below the main ini.
    int depth = 0;
    // The parents are searched only while the key is not found, and at most eight of them, so a
    // long or circular chain still ends.
    for (CKelIni* ini = g_MainIni ? g_MainIni->m_Parent : nullptr; !found && ini && depth < 8;
         ini = ini->m_Parent, ++depth)
      found = ini->FindEntry(entry->m_Section->m_Name, key);
    return found;
  };
  CKelIni::SEntry* numEntry = neighbour("Num");
  const double num = numEntry ? numEntry->GetDouble() : 0.0;
  char numText[NUMBER_BUFFER_SIZE];
  if (numEntry && numEntry->m_Value) std::snprintf(numText, sizeof numText, "%s", numEntry->m_Value);
  else std::snprintf(numText, sizeof numText, "%g", num);

  char code[CODE_SIZE * 2];
  if (StrNICmp(kind, "Analog", 6) == 0) {
    // The sign is part of the language key too: axis number 2 in the negative direction looks up
    // "Axe2<".
    const char sign = StrICmp(kind, "AnalogAxeNeg") == 0 ? '<' : '>';
    std::snprintf(code, sizeof code, "Axe%s%c", numText, sign);
    if (const char* text = GetText(code, 0)) std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
    else std::snprintf(buffer, static_cast<size_t>(size), "Axe %s %c", numText, sign);
    return buffer;
  }
  const char* name = GetText(kind, 0);
  // Numbers are stored from 0 and shown from 1 here, while the analog axes above show theirs
  // unchanged.
  std::snprintf(buffer, static_cast<size_t>(size), "%s %g", name ? name : kind, num + 1.0);
  if (StrICmp(kind, "Hat") == 0) {
    CKelIni::SEntry* valueEntry = neighbour("Value");
    const char* direction = valueEntry && valueEntry->m_Value ? valueEntry->m_Value : "";
    std::snprintf(code, sizeof code, "Hat%s", direction);
    const char* hat = GetText(code, 0);
    const int used = static_cast<int>(std::strlen(buffer));
    // Appended within what is left of the buffer. Without a language text the code itself, "Hat"
    // and the direction, is shown.
    std::snprintf(buffer + used, static_cast<size_t>(size - used), " %s", hat ? hat : code);
  }
  return buffer;
}

void PrintQueuedSymbols() {
  if (!g_MenuRun.m_SymbolsQueued) return;
  // Cleared before anything can return, so a queued pair is printed at most once.
  g_MenuRun.m_SymbolsQueued = 0;
  CKelFontEx* font = g_MenuRun.m_SymbolFont;
  if (!font || !g_Display) return;
  SFontLend lend;
  // Uses the scaled metrics kept by QueueSymbols, since the positions were worked out for that
  // size.
  lend.Begin(font, g_MenuRun.m_SymbolMetrics, font->m_BackgroundShader);
  const int shrink = g_AutoShrinkText;
  g_AutoShrinkText = 0;
  for (int side = 0; side < 2; ++side) {
    const char* symbol = g_MenuRun.m_QueuedSymbols[side];
    if (!symbol[0]) continue;
    g_Display->m_TextX = g_MenuRun.m_SymbolPos[side][0];
    g_Display->m_TextY = g_MenuRun.m_SymbolPos[side][1];
    g_Display->PrintText("%c", symbol[0]);
  }
  g_AutoShrinkText = shrink;
}

// A plain member copy: texts, shaders and parameters are shared pointers to the same objects, and
// SMenuItemGraphics has no destructor, so dropping the copy releases nothing.
void SaveItemGraphics(const SMenuItemGraphics* from, SMenuItemGraphics* saved) {
  if (from && saved) *saved = *from;
}

void RestoreItemGraphics(SMenuItemGraphics* to, const SMenuItemGraphics* saved) {
  if (to && saved) *to = *saved;
}
