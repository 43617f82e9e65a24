/*
 * Turns the menu system's loaded state into text. DumpMenus and DumpLanguage each fill a
 * CDumpText, which gathers formatted pieces in one string; DumpMenus descends from menu to item,
 * then to values and actions, and from a value to its parameters. All data comes from the loader's
 * globals and pools, so DumpMenus has to run after the load and before the menu manager is
 * deleted. Pointers are written as pool indices, names or fixed markers, never as addresses, which
 * keeps the text equal between loads. StableLog works apart from these, on the text of a captured
 * log.
 */
#include "MenuDump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "KelBuiltInText.h"
#include "KelFontEx.h"
#include "MenuAction.h"
#include "MenuItem.h"
#include "MenuLanguage.h"
#include "MenuScript.h"
#include "MenuStrings.h"
#include "MenuSysLocal.h"  // the menu array and the limits: the tool reads what the loader built
#include "MenuValues.h"
#include "MenuVariables.h"
#include "Shader.h"

namespace {

// The words of the game's own commands, which the base table does not know.
struct SGameCommand {
  int m_Code;
  const char* m_Word;
};
// CommandWord searches this table before the base one, so a code listed here takes its word from
// here: 88 prints as OV_SlideGameSlot.
const SGameCommand k_GameCommands[] = {{88, "OV_SlideGameSlot"}, {89, "ReloadAllSound"}};

// Indexed by the parameter type code, so the order must follow the PARAM_ values. Slot 0 only
// fills the place, because Param uses the table for types 1 to 6 and prints "type%d" for others.
const char* const k_ParamTypes[] = {"?0", "text", "number", "integer", "ref", "internal-number", "internal-string"};
// Indexed by m_ConditionKind; Cfg checks for 0 to 2 first and prints other kinds as numbers.
const char* const k_ConditionKinds[] = {"value", "show", "selectable"};

// Collects the dump in memory. Add leaves the row open and Line ends it, so one row is usually
// several Add and Quoted calls closed by a Line.
class CDumpText {
 public:
  // The attribute counts the hidden this as argument 1, so the format is 2 and the first value 3.
  // With it the compiler checks each call's arguments against its format.
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    Append(format, args);
    va_end(args);
    m_Text += '\n';
  }
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    Append(format, args);
    va_end(args);
  }
  // A text in double quotes, its control bytes, quotes and backslashes
  // escaped; "-" for none.
  void Quoted(const char* text) {
    // The dash stands without quotes, so a missing text differs from an empty one, which prints as
    // "".
    if (!text) {
      m_Text += '-';
      return;
    }
    m_Text += '"';
    // Read as unsigned so that high bytes keep two hex digits: 0xe9 gives \xe9, where a signed
    // char would be widened to a negative int and give \xffffffe9.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
      if (*c == '\n') m_Text += "\\n";
      else if (*c == '\t') m_Text += "\\t";
      else if (*c == '"' || *c == '\\') {
        m_Text += '\\';
        m_Text += static_cast<char>(*c);
      } else if (*c < 0x20 || *c >= 0x7f) Add("\\x%02x", *c);
      else m_Text += static_cast<char>(*c);
    }
    m_Text += '"';
  }
  std::string& Text() { return m_Text; }

 private:
  // Formats into a stack buffer first and turns to the heap only for long text. With 1024 bytes, a
  // result of 1023 characters still fits beside its terminator; one of 1024 takes the second path.
  void Append(const char* format, va_list args) {
    char buffer[1024];
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (size < 0) return;
    if (static_cast<size_t>(size) < sizeof buffer) {
      m_Text.append(buffer, static_cast<size_t>(size));
      return;
    }
    // One byte more than the text, for the terminator that vsnprintf writes; the append then
    // leaves that byte out.
    std::string big(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, args);
    m_Text.append(big.c_str(), static_cast<size_t>(size));
  }

  std::string m_Text;
};

// Passes null on for a missing shader, which Quoted then writes as "-".
const char* ShaderName(const SShader* shader) { return shader ? shader->m_Name : nullptr; }

// Keeps two cases apart: no font at all, and a font that has no shader to take a name from.
const char* FontName(const CKelFontEx* font) {
  if (!font) return "-";
  return font->m_Shader ? font->m_Shader->m_Name : "<no shader>";
}

// An item pointer as its pool index and name: it may lie in another menu.
void ItemRef(CDumpText& out, const SMenuItem* item) {
  if (!item) {
    out.Add("-");
    return;
  }
  if (item == &g_ApplyItem) {
    out.Add("<Apply>");
    return;
  }
  // The bound is inclusive: index g_MaxItem still counts as part of the pool, here and in the
  // other item checks. The printed index is the distance from the pool's start, so the fourth item
  // is #3.
  if (g_ItemPool && item >= g_ItemPool && item <= g_ItemPool + g_MaxItem) {
    out.Add("#%d ", static_cast<int>(item - g_ItemPool));
    out.Quoted(item->m_Graphics.m_Name);
    return;
  }
  out.Add("<outside the pool>");
}

// A graphics part by the name of the item that holds it.
void GraphicsRef(CDumpText& out, const SMenuItemGraphics* graphics) {
  if (!graphics) {
    out.Add("-");
    return;
  }
  // The pointer leads to a member inside an item, so the owner is found by comparing addresses
  // through the whole pool. A null pool skips the loop.
  for (int i = 0; g_ItemPool && i <= g_MaxItem; ++i)
    if (&g_ItemPool[i].m_Graphics == graphics) {
      ItemRef(out, &g_ItemPool[i]);
      return;
    }
  if (graphics == &g_ApplyItem.m_Graphics) {
    out.Add("<Apply>");
    return;
  }
  out.Add("<outside the pool>");
}

// Writes what a value is bound to. A run-time variable prints as its bare key, an ini entry as
// /section/key, for example /Display/Width, and no entry or the shared dummy entry as "-". The
// order of the tests matters: null must be ruled out before the entry is read, and run-time
// variables are recognised before the section is looked at.
void Binding(CDumpText& out, const CCfg* cfg) {
  const CKelIni::SEntry* entry = cfg->m_Entry;
  if (!entry || entry == &g_DummyEntry) out.Add("-");
  else if (IsRtVariableEntry(entry)) out.Add("%s", entry->m_Key ? entry->m_Key : "<no key>");
  else if (!entry->m_Section) out.Add("<no section>%s", entry->m_Key ? entry->m_Key : "");
  else out.Add("/%s/%s", entry->m_Section->m_Name ? entry->m_Section->m_Name : "", entry->m_Key ? entry->m_Key : "");
  if (cfg->m_SectionVariable) out.Add(" section=%s", cfg->m_SectionVariable->m_Name);
  if (cfg->m_EntryVariable) out.Add(" key=%s", cfg->m_EntryVariable->m_Name);
}

// Writes one parameter without ending the row, so callers can put two on a row. The low bits under
// PARAM_TYPE_MASK choose how m_Value is read; bits above the mask are left out of that choice and
// printed at the end if set.
void Param(CDumpText& out, const CParam* param) {
  const int type = param->m_Type & PARAM_TYPE_MASK;
  if (type >= 1 && type <= 6) out.Add("%s ", k_ParamTypes[type]);
  else out.Add("type%d ", type);
  switch (type) {
    case PARAM_TEXT: out.Quoted(param->m_Value.m_Text); break;
    case PARAM_INTEGER:
      out.Add("%d (0x%x)", param->m_Value.m_Integer, static_cast<unsigned>(param->m_Value.m_Integer));
      break;
    case PARAM_REFERENCE:
      if (param->m_Value.m_Cfg) {
        Binding(out, param->m_Value.m_Cfg);
        if (IsSpareCfg(param->m_Value.m_Cfg)) out.Add(" (spare cfg)");
      } else {
        out.Add("<none>");
      }
      break;
    case PARAM_INTERNAL_NUMBER: out.Add("code %g", static_cast<double>(param->m_Value.m_Number)); break;
    case PARAM_INTERNAL_STRING:
      // Fixed at load time (the version, the demo name), so the text is shown.
      out.Add("code %g reads ", static_cast<double>(param->m_Value.m_Number));
      // The cast is needed because GetString is called here on a parameter that this function
      // holds as const.
      out.Quoted(const_cast<CParam*>(param)->GetString(0, nullptr));
      break;
    default: out.Add("%g", static_cast<double>(param->m_Value.m_Number)); break;
  }
  if (param->m_Type & ~PARAM_TYPE_MASK) out.Add(" high 0x%x", static_cast<unsigned>(param->m_Type & ~PARAM_TYPE_MASK));
  if (param->m_Offset != 0.0f) out.Add(" offset %g", static_cast<double>(param->m_Offset));
  if (IsSpareParam(param)) out.Add(" (spare)");
}

// A value: its binding, kind, flags, inline text and each parameter; the
// parameter list is walked no further than the pool holds.
void Cfg(CDumpText& out, const CCfg* cfg, const char* indent) {
  if (!cfg) {
    out.Line("-");
    return;
  }
  Binding(out, cfg);
  // The range test guards the table index; a kind of 5 would print as kind5.
  if (cfg->m_ConditionKind >= 0 && cfg->m_ConditionKind <= 2) out.Add(" %s", k_ConditionKinds[cfg->m_ConditionKind]);
  else out.Add(" kind%d", cfg->m_ConditionKind);
  if (cfg->m_Flags & CFG_NOT) out.Add(" !Not");
  if (cfg->m_Flags & CFG_OR) out.Add(" !Or");
  // Prints the whole flag word, but only when it holds a bit beyond the three that this function
  // handles by name.
  if (cfg->m_Flags & ~(CFG_INLINE_FREE | CFG_NOT | CFG_OR)) out.Add(" flags 0x%x", static_cast<unsigned>(cfg->m_Flags));
  // A clear CFG_INLINE_FREE means the inline buffer is in use. The copy has one zero byte more
  // than the buffer, so a text that fills all CFG_INLINE_SIZE bytes still ends.
  if (!(cfg->m_Flags & CFG_INLINE_FREE)) {
    char inlineText[CFG_INLINE_SIZE + 1] = {};
    std::memcpy(inlineText, cfg->m_InlineText, CFG_INLINE_SIZE);
    out.Add(" inline ");
    out.Quoted(inlineText);
  }
  if (IsSpareCfg(cfg)) out.Add(" (spare)");
  out.Line(" params %d", cfg->m_NumParams);
  int n = 0;
  // The limit also ends the walk if the links ever form a ring.
  const int limit = g_MenuSys.m_MaxParam + 1;
  for (const CParam* param = cfg->m_FirstParam; param && n < limit; param = static_cast<const CParam*>(param->next)) {
    out.Add("%s  p%d: ", indent, n++);
    Param(out, param);
    // An empty string passed through "%s" ends the row; GCC can warn about an empty format in a
    // function marked as printf-like.
    out.Line("%s", "");
  }
}

// Shared by an item's own metrics and a menu's metrics for its selected item. It leaves the row
// open for the caller.
void Metrics(CDumpText& out, const CKelFont& m) {
  out.Add(
      "kind %d cell %g x %g line %g voffset %g spacing %g widest %g flags 0x%x text 0x%08x back 0x%08x align %d/%d "
      "bgkind %d shadow %g",
      m.m_Kind, static_cast<double>(m.m_CellWidth), static_cast<double>(m.m_CellHeight),
      static_cast<double>(m.m_LineHeight), static_cast<double>(m.m_VerticalOffset), static_cast<double>(m.m_Spacing),
      static_cast<double>(m.m_WidestGlyph), static_cast<unsigned>(m.m_Flags), static_cast<unsigned>(m.m_TextColor),
      static_cast<unsigned>(m.m_Background), m.m_Align, m.m_VerticalAlign, m.m_BackgroundKind,
      static_cast<double>(m.m_Shadow));
}

// Looks in the game's table, then for the gate code, then in the base table. A null or empty word
// from the base table becomes "?", so the column is never blank.
const char* CommandWord(int code) {
  for (const SGameCommand& command : k_GameCommands)
    if (command.m_Code == code) return command.m_Word;
  if (code == ACT_GATE) return "<gate>";
  const char* word = ActionWord(code);
  return word && *word ? word : "?";
}

// The index is the one-based place in the item's list, not the pool index. Cfg ends the row.
void Action(CDumpText& out, const SMenuAction& action, int index) {
  out.Add("    action %d: %d %s flags 0x%x value ", index, action.m_Code, CommandWord(action.m_Code),
          static_cast<unsigned>(action.m_Flags));
  Cfg(out, action.m_Value, "     ");
}

// Writes one item over several rows. The number counts from 1 within the menu, while the # number
// is the index in the shared pool. Optional parts get a row only when they are set, so a row that
// is absent means a null pointer.
void Item(CDumpText& out, const CMenu* menu, const SMenuItem* item, int number) {
  const SMenuItemGraphics& g = item->m_Graphics;
  out.Add("  item %d (#%d) ", number, static_cast<int>(item - g_ItemPool));
  out.Quoted(g.m_Name);
  out.Line(" type %d flags 0x%x display 0x%x kind %g life %d copied %d run %d", item->m_Type,
           static_cast<unsigned>(item->m_Flags), static_cast<unsigned>(g.m_DisplayFlags),
           static_cast<double>(item->m_ValueKind), item->m_Life, item->m_CopiedAction, item->m_RunState);
  out.Add("    text ");
  out.Quoted(g.m_Text);
  out.Add(" help ");
  out.Quoted(g.m_HelpText);
  out.Line("%s", "");
  out.Line("    pos %g %g %g parsed %g %g %g offset %g %g rect %g %g %g %g autosize %d",
           static_cast<double>(g.m_Pos[0]), static_cast<double>(g.m_Pos[1]), static_cast<double>(g.m_Pos[2]),
           static_cast<double>(g.m_ParsedPos[0]), static_cast<double>(g.m_ParsedPos[1]),
           static_cast<double>(g.m_ParsedPos[2]), static_cast<double>(g.m_Offset[0]),
           static_cast<double>(g.m_Offset[1]), static_cast<double>(g.m_Rect[0]), static_cast<double>(g.m_Rect[1]),
           static_cast<double>(g.m_Rect[2]), static_cast<double>(g.m_Rect[3]), g.m_AutoSize);
  out.Add("    font %s ", FontName(g.m_Font));
  Metrics(out, g.m_Metrics);
  out.Line("%s", "");
  out.Add("    background ");
  out.Quoted(ShaderName(g.m_BackgroundShader));
  out.Add(" image ");
  out.Quoted(ShaderName(g.m_ImageShader));
  out.Line(" shadertime %g maxtext %g shrinkto %g", static_cast<double>(g.m_ShaderTime),
           static_cast<double>(g.m_MaxTextPixelPerLine), static_cast<double>(g.m_ShrinkToMaxPixel));
  if (g.m_TextValue) {
    out.Add("    textvalue ");
    Param(out, g.m_TextValue);
    // Values hang in a linked list; at most the first two are shown for the text, the help and the
    // position.
    if (g.m_TextValue->next) {
      out.Add(" then ");
      Param(out, static_cast<const CParam*>(g.m_TextValue->next));
    }
    out.Line("%s", "");
  }
  if (g.m_HelpValue) {
    out.Add("    helpvalue ");
    Param(out, g.m_HelpValue);
    if (g.m_HelpValue->next) {
      out.Add(" then ");
      Param(out, static_cast<const CParam*>(g.m_HelpValue->next));
    }
    out.Line("%s", "");
  }
  if (g.m_PosValues) {
    out.Add("    posvalues ");
    Param(out, g.m_PosValues);
    if (g.m_PosValues->next) {
      out.Add(", ");
      Param(out, static_cast<const CParam*>(g.m_PosValues->next));
    }
    out.Line("%s", "");
  }
  if (g.m_TimeAlpha) {
    out.Add("    timealpha ");
    Cfg(out, g.m_TimeAlpha, "     ");
  }
  if (item->m_GraphItems[0] || item->m_GraphItems[1]) {
    out.Add("    graph ");
    GraphicsRef(out, item->m_GraphItems[0]);
    out.Add(", ");
    GraphicsRef(out, item->m_GraphItems[1]);
    out.Line("%s", "");
  }
  if (item->m_Submenu) out.Line("    submenu %s", item->m_Submenu->m_Name);
  out.Line("    cfgs %d", item->m_NumCfg);
  int n = 0;
  const int limit = g_MenuSys.m_MaxCfg + 1;
  // The first value in the list is the item's own value and is labelled so; those after it are
  // labelled as conditions. The limit bounds the walk as in Cfg.
  for (const CCfg* cfg = item->m_Values; cfg && n < limit; cfg = static_cast<const CCfg*>(cfg->next), ++n) {
    out.Add("    %s ", n == 0 ? "value" : "condition");
    Cfg(out, cfg, "   ");
  }
  // The actions of an item lie side by side in the pool, so a start index and a count describe
  // them; -1 stands for none. With a start of 10 and a count of 3, pool entries 10 to 12 print as
  // actions 1 to 3.
  const int first = item->m_Actions && g_ActionPool ? static_cast<int>(item->m_Actions - g_ActionPool) : -1;
  out.Line("    actions %d from %d", item->m_ActionCount, first);
  // The last test stops the walk at the end of the pool, even if the count reaches further.
  for (int i = 0; item->m_Actions && i < item->m_ActionCount && first + i <= g_MaxAction; ++i)
    Action(out, item->m_Actions[i], i + 1);
  (void)menu;
}

void Menu(CDumpText& out, const CMenu* menu, int index) {
  out.Add("menu %d ", index);
  out.Quoted(menu->m_Name);
  out.Line(" items %d flags 0x%x covers %d", menu->m_NumItems, static_cast<unsigned>(menu->m_Flags),
           menu->m_CoversScreen);
  out.Add("  background ");
  out.Quoted(ShaderName(menu->m_BackgroundShader));
  out.Line(" colour 0x%08x rect %g %g %g %g", static_cast<unsigned>(menu->m_BackgroundColor),
           static_cast<double>(menu->m_BackgroundRect[0]), static_cast<double>(menu->m_BackgroundRect[1]),
           static_cast<double>(menu->m_BackgroundRect[2]), static_cast<double>(menu->m_BackgroundRect[3]));
  out.Line("  timer %g shrink %g %g symbolscale %g runtime %g %g %g %g", static_cast<double>(menu->m_Timer),
           static_cast<double>(menu->m_ShrinkLeft), static_cast<double>(menu->m_ShrinkRight),
           static_cast<double>(menu->m_SelectSymbolScale), static_cast<double>(menu->m_RuntimeVariables[0]),
           static_cast<double>(menu->m_RuntimeVariables[1]), static_cast<double>(menu->m_RuntimeVariables[2]),
           static_cast<double>(menu->m_RuntimeVariables[3]));
  out.Add("  selected %d ", menu->m_SelectedIndex);
  ItemRef(out, menu->m_SelectedItem);
  out.Add(" defaultback ");
  ItemRef(out, menu->m_DefaultBackItem);
  out.Add(" onenter ");
  ItemRef(out, menu->m_SelectedOnEnter);
  out.Add(" defaulthelp ");
  ItemRef(out, menu->m_DefaultHelpItem);
  out.Line("%s", "");
  if (menu->m_SelectedFont) {
    out.Add("  selectedfont %s ", FontName(menu->m_SelectedFont));
    Metrics(out, menu->m_SelectedMetrics);
    out.Add(" background ");
    out.Quoted(ShaderName(menu->m_SelectedBackground));
    out.Line("%s", "");
  }
  for (int i = 0; menu->m_Items && i < menu->m_NumItems; ++i) {
    const SMenuItem* item = menu->m_Items + i;
    // Leaves the loop at the first item outside the pool, so fewer items may follow than the count
    // in the menu's heading.
    if (item < g_ItemPool || item > g_ItemPool + g_MaxItem) break;
    Item(out, menu, item, i + 1);
  }
}

}  // namespace

// The sections come in a fixed order: menus, globals, variables, pools. A change of order or
// wording changes every stored dump that is compared with this text.
std::string DumpMenus() {
  CDumpText out;
  out.Line("== menus %d", g_MenuSys.m_NumMenus);
  for (int i = 0; g_MenuSys.m_Menus && i < g_MenuSys.m_NumMenus; ++i) Menu(out, &g_MenuSys.m_Menus[i], i);

  out.Line("== globals");
  out.Add("cursor ");
  out.Quoted(ShaderName(g_MenuSys.m_Cursor));
  out.Add(" ");
  out.Quoted(ShaderName(g_MenuSys.m_CursorLeft));
  out.Add(" ");
  out.Quoted(ShaderName(g_MenuSys.m_CursorRight));
  out.Line(" zone %g %g %g %g", static_cast<double>(g_MenuSys.m_CursorZone[0]),
           static_cast<double>(g_MenuSys.m_CursorZone[1]), static_cast<double>(g_MenuSys.m_CursorZone[2]),
           static_cast<double>(g_MenuSys.m_CursorZone[3]));
  out.Add("imageselected ");
  out.Quoted(ShaderName(g_MenuSys.m_ImageSelected));
  out.Add(" drawfps ");
  ItemRef(out, g_MenuSys.m_DrawFpsItem);
  out.Line("%s", "");
  out.Add("apply ");
  out.Quoted(g_ApplyItem.m_Graphics.m_Text);
  out.Line(" actions from %d",
           g_ApplyItem.m_Actions && g_ActionPool ? static_cast<int>(g_ApplyItem.m_Actions - g_ActionPool) : -1);

  out.Line("== variables %d", g_NumRtVariables);
  // Bounded by the array size as well as by the count, so a count above MAX_RT_VARIABLES does not
  // read past the array.
  for (int i = 0; i < g_NumRtVariables && i < MAX_RT_VARIABLES; ++i) {
    const SMenuVariable& variable = g_RtVariables[i];
    out.Add("%s number %g text ", variable.m_Name, static_cast<double>(variable.m_Number));
    out.Quoted(variable.m_Text);
    out.Add(" entry ");
    // The variable's own number and text and those of its ini entry are stored separately, so both
    // pairs are shown.
    out.Quoted(variable.m_Entry.m_Value);
    out.Line(" %g", variable.m_Entry.m_Number);
  }

  out.Line("== pools");
  out.Line("items %d of %d", g_NumItems, g_MenuSys.m_MaxItem);
  out.Line("actions %d of %d", g_NumActions, g_MenuSys.m_MaxAction);
  out.Line("cfg %d of %d", UsedCfgCount(), g_MenuSys.m_MaxCfg);
  out.Line("param %d of %d", UsedParamCount(), g_MenuSys.m_MaxParam);
  out.Line("strings %d of %d, %d of %d bytes", StoredStringCount(), g_MenuSys.m_MaxIniCode, LastStringOffset(),
           g_MenuSys.m_IniTextSize);
  // No counter is kept for fonts here, so the linked list is walked to its null end.
  int fonts = 0;
  for (const CKelFontEx* font = g_MenuSys.m_Fonts; font; font = static_cast<const CKelFontEx*>(font->next)) ++fonts;
  out.Line("fonts %d", fonts);
  return out.Text();
}

// Shows the language tables as they stand at the call, so it must run before FreeLanguageTables.
std::string DumpLanguage() {
  CDumpText out;
  out.Line("== texts");
  for (const SBuiltInText& text : k_BuiltInTexts) {
    out.Add("%s ", text.m_Code);
    // m_Text points at the variable that holds the text, so this reads the current text and not
    // one fixed in the table.
    out.Quoted(*text.m_Text);
    out.Line("%s", "");
  }
  out.Line("== keys");
  for (int k = 0; k < NUM_KEY_NAMES; ++k) {
    // Codes with a null or empty name are skipped, but k still counts them, so the printed number
    // stays the table index.
    if (!g_KeyNames[k] || !g_KeyNames[k][0]) continue;
    out.Add("%d ", k);
    out.Quoted(g_KeyNames[k]);
    out.Line("%s", "");
  }
  return out.Text();
}

// Copies the log line by line and changes only the load time: " Menus loaded in 12 ms;" becomes "
// Menus loaded in # ms;". Other lines pass through unchanged.
std::string StableLog(const std::string& log) {
  static const char k_Loaded[] = " Menus loaded in ";
  std::string result;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // The newline stays with its line, and a last line without one runs to the end of the log, so
    // joining the pieces adds and loses nothing.
    end = end == std::string::npos ? log.size() : end + 1;
    std::string line = log.substr(start, end - start);
    const size_t at = line.find(k_Loaded);
    if (at != std::string::npos) {
      // sizeof counts the terminator too, hence the minus one: the marker has 17 characters, so a
      // match at 0 puts the number at 17.
      const size_t number = at + sizeof k_Loaded - 1;
      const size_t ms = line.find(" ms;", number);
      // Without the closing " ms;" the extent of the number is unknown, and the line is kept as it
      // is.
      if (ms != std::string::npos) line.replace(number, ms - number, "#");
    }
    result += line;
    start = end;
  }
  return result;
}
