// Action lines: a command word, its arguments and '!' flags, parsed once while
// the menus load. A line that cannot be parsed (unknown word, full pool)
// leaves no record; a command with missing arguments keeps what was read.
// ConfirmBox chains the action after its text code into the next record, and
// the chain is kept whole or not at all.
#include "MenuAction.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KelString.h"
#include "KelToken.h"
#include "MenuItem.h"
#include "MenuLanguage.h"
#include "MenuScript.h"
#include "MenuSys.h"
#include "MenuSysLocal.h"
#include "MenuValues.h"

SMenuAction* g_ActionPool = nullptr;
int g_NumActions = 0;
int g_MaxAction = 0;

namespace {

const int k_FlagTokenSize = 32;  // "!" flags and the numbers of ToggleCfg/NumberCfg
const int k_MaxToggleNumbers = 2;
const int k_MaxNumberCfgNumbers = 99;
const int k_MaxFlagTokens = 4;

// How a command reads its arguments.
enum {
  FORM_NONE,
  FORM_MENU,            // menu name, then values
  FORM_OPTIONAL_VALUE,  // at most one value
  FORM_CONFIRM_BOX,     // text code, then the chained action
  FORM_MENU_BACK,
  FORM_APPLY,
  FORM_REF,                 // a target entry (PlayDemo)
  FORM_REF_OPTIONAL_VALUE,  // an ini reference, then at most one value
  FORM_CFG,                 // ParseCfgArguments
  FORM_HISCORE_MENU,        // one value, a menu
  FORM_ITEM,                // one value, an item
  FORM_INI_INFO,
  FORM_PARAMS,  // m_Count parameters, the last m_Optional of them optional
  FORM_SYS_OPEN,
  FORM_BREAK,
};

struct SActionCommand {
  const char* m_Word;
  int m_Code;
  int m_Form;
  int m_Count;     // parameters of the fixed-count forms
  int m_Optional;  // how many of them may be missing
};

// The one table of command words (the gate, code 24, has none).
const SActionCommand k_Commands[] = {
    {"menu", ACT_MENU, FORM_MENU, 0, 0},
    {"StartGame", ACT_START_GAME, FORM_OPTIONAL_VALUE, 0, 0},
    {"RestartGame", ACT_RESTART_GAME, FORM_NONE, 0, 0},
    {"StopGame", ACT_STOP_GAME, FORM_OPTIONAL_VALUE, 0, 0},
    {"Exit", ACT_EXIT, FORM_NONE, 0, 0},
    {"ConfirmBox", ACT_CONFIRM_BOX, FORM_CONFIRM_BOX, 0, 0},
    {"MenuBack", ACT_MENU_BACK, FORM_MENU_BACK, 0, 0},
    {"MenuExit", ACT_MENU_EXIT, FORM_NONE, 0, 0},
    {"PlayDemo", ACT_PLAY_DEMO, FORM_REF, 0, 0},
    {"Apply", ACT_APPLY, FORM_APPLY, 0, 0},
    {"SaveCfg", ACT_SAVE_CFG, FORM_NONE, 0, 0},
    {"RestoreCfg", ACT_RESTORE_CFG, FORM_NONE, 0, 0},
    {"RestartSound", ACT_RESTART_SOUND, FORM_NONE, 0, 0},
    {"UpdateFxVolume", ACT_UPDATE_FX_VOLUME, FORM_NONE, 0, 0},
    {"UpdateMusicVolume", ACT_UPDATE_MUSIC_VOLUME, FORM_NONE, 0, 0},
    {"UpdateVideo", ACT_UPDATE_VIDEO, FORM_NONE, 0, 0},
    {"UpdateRenderState", ACT_UPDATE_RENDER_STATE, FORM_NONE, 0, 0},
    {"UpdateControllers", ACT_UPDATE_CONTROLLERS, FORM_NONE, 0, 0},
    {"UpdateMouse", ACT_UPDATE_MOUSE, FORM_NONE, 0, 0},
    {"UpdateProfile", ACT_UPDATE_PROFILE, FORM_NONE, 0, 0},
    {"FindBestMode", ACT_FIND_BEST_MODE, FORM_NONE, 0, 0},
    {"Restart", ACT_RESTART, FORM_NONE, 0, 0},
    {"PreviewDemo", ACT_PREVIEW_DEMO, FORM_NONE, 0, 0},
    {"GiveUp", ACT_GIVE_UP, FORM_NONE, 0, 0},
    {"SetCfg", ACT_SET_CFG, FORM_CFG, 0, 0},
    {"CatCfg", ACT_CAT_CFG, FORM_CFG, 0, 0},
    {"ToggleCfg", ACT_TOGGLE_CFG, FORM_CFG, 0, 0},
    {"SlideCfg", ACT_SLIDE_CFG, FORM_CFG, 0, 0},
    {"NumberCfg", ACT_NUMBER_CFG, FORM_CFG, 0, 0},
    {"StringCfg", ACT_STRING_CFG, FORM_CFG, 0, 0},
    {"TextCfg", ACT_TEXT_CFG, FORM_CFG, 0, 0},
    {"EditCfg", ACT_EDIT_CFG, FORM_CFG, 0, 0},
    {"FileNameCfg", ACT_FILE_NAME_CFG, FORM_CFG, 0, 0},
    {"UpdateLastHiscore", ACT_UPDATE_LAST_HISCORE, FORM_HISCORE_MENU, 0, 0},
    {"CycleProfile", ACT_CYCLE_PROFILE, FORM_CFG, 0, 0},
    {"CycleDemo", ACT_CYCLE_DEMO, FORM_CFG, 0, 0},
    {"KeyCfg", ACT_KEY_CFG, FORM_CFG, 0, 0},
    {"SetKeyCfg", ACT_SET_KEY_CFG, FORM_CFG, 0, 0},
    {"JoyCfg", ACT_JOY_CFG, FORM_CFG, 0, 0},
    {"SetJoyCfg", ACT_SET_JOY_CFG, FORM_CFG, 0, 0},
    {"MulAddMulCfg", ACT_MUL_ADD_MUL_CFG, FORM_CFG, 3, 0},
    {"SaveLastDemo", ACT_SAVE_LAST_DEMO, FORM_NONE, 0, 0},
    {"SelectNext", ACT_SELECT_NEXT, FORM_NONE, 0, 0},
    {"SelectNextVisible", ACT_SELECT_NEXT_VISIBLE, FORM_ITEM, 0, 0},
    {"Select", ACT_SELECT, FORM_ITEM, 0, 0},
    {"SaveIni", ACT_SAVE_INI, FORM_NONE, 0, 0},
    {"RestoreIni", ACT_RESTORE_INI, FORM_NONE, 0, 0},
    {"MenuSave", ACT_MENU_SAVE, FORM_NONE, 0, 0},
    {"MenuRestore", ACT_MENU_RESTORE, FORM_NONE, 0, 0},
    {"SaveIniSection", ACT_SAVE_INI_SECTION, FORM_REF_OPTIONAL_VALUE, 0, 0},
    {"LoadIniSection", ACT_LOAD_INI_SECTION, FORM_REF_OPTIONAL_VALUE, 0, 0},
    {"GetIniInfo", ACT_GET_INI_INFO, FORM_INI_INFO, 0, 0},
    {"EmitVideoMode", ACT_EMIT_VIDEO_MODE, FORM_OPTIONAL_VALUE, 0, 0},
    {"EmitVideoDevice", ACT_EMIT_VIDEO_DEVICE, FORM_REF_OPTIONAL_VALUE, 0, 0},
    {"ResetHelpText", ACT_RESET_HELP_TEXT, FORM_NONE, 0, 0},
    {"ResetSubMenus", ACT_RESET_SUB_MENUS, FORM_NONE, 0, 0},
    {"Function", ACT_FUNCTION, FORM_PARAMS, 5, 5},
    {"DoNotSaveSection", ACT_DO_NOT_SAVE_SECTION, FORM_PARAMS, 1, 0},
    {"ResetTime", ACT_RESET_TIME, FORM_NONE, 0, 0},
    {"SysOpen", ACT_SYS_OPEN, FORM_SYS_OPEN, 0, 0},
    {"SysOpenLang", ACT_SYS_OPEN, FORM_SYS_OPEN, 0, 0},
    {"DeleteProfile", ACT_DELETE_PROFILE, FORM_PARAMS, 1, 0},
    {"GetNbNetworkProvider", ACT_GET_NB_NETWORK_PROVIDER, FORM_CFG, 1, 0},
    {"HostSession", ACT_HOST_SESSION, FORM_CFG, 6, 1},
    {"CloseSession", ACT_CLOSE_SESSION, FORM_NONE, 0, 0},
    {"Render", ACT_RENDER, FORM_NONE, 0, 0},
    {"GetSessionStatus", ACT_GET_SESSION_STATUS, FORM_CFG, 0, 0},
    {"GetNbHostedGame", ACT_GET_NB_HOSTED_GAME, FORM_CFG, 3, 0},
    {"SetNetworkPort", ACT_SET_NETWORK_PORT, FORM_PARAMS, 1, 0},
    {"JoinSession", ACT_JOIN_SESSION, FORM_PARAMS, 2, 1},
    {"GetPings", ACT_GET_PINGS, FORM_CFG, 3, 0},
    {"SetNetworkLag", ACT_SET_NETWORK_LAG, FORM_PARAMS, 1, 0},
    {"GetHostInfo", ACT_GET_HOST_INFO, FORM_PARAMS, 2, 0},
    {"CheckNewBuild", ACT_CHECK_NEW_BUILD, FORM_CFG, 2, 0},
    {"GetServerList", ACT_GET_SERVER_LIST, FORM_CFG, 1, 0},
    {"PingServerList", ACT_PING_SERVER_LIST, FORM_CFG, 2, 0},
    {"GetServerInfo", ACT_GET_SERVER_INFO, FORM_PARAMS, 3, 0},
    {"ConnectionTest", ACT_CONNECTION_TEST, FORM_CFG, 2, 0},
    {"StopAction", ACT_STOP_ACTION, FORM_NONE, 0, 0},
    {"ClearCfg", ACT_CLEAR_CFG, FORM_PARAMS, 5, 0},
    {"SetMaxChatLine", ACT_SET_MAX_CHAT_LINE, FORM_PARAMS, 1, 0},
    {"AddChatMessage", ACT_ADD_CHAT_MESSAGE, FORM_NONE, 0, 0},
    {"Pause", ACT_PAUSE, FORM_NONE, 0, 0},
    {"SetColor", ACT_SET_COLOR, FORM_PARAMS, 1, 1},
    {"GetStringLang", ACT_GET_STRING_LANG, FORM_CFG, 2, 0},
    {"Break", ACT_BREAK, FORM_BREAK, 0, 0},
    {"BreakAction", ACT_BREAK_ACTION, FORM_NONE, 0, 0},
};

static_assert(sizeof(k_Commands) / sizeof(k_Commands[0]) == 87, "one word a base code, SysOpenLang a second for 61");

// The names GetIniInfo's three arguments are reported by.
const char* const k_IniInfoArguments[] = {"Prefix", "/Section/Entry", "Section"};

// The fixed-count *Cfg commands: parameters, optional ones.
struct SCfgCount {
  int m_Code, m_Count, m_Optional;
};
const SCfgCount k_CfgCounts[] = {
    {ACT_MUL_ADD_MUL_CFG, 3, 0},         {ACT_GET_NB_HOSTED_GAME, 3, 0}, {ACT_GET_PINGS, 3, 0},
    {ACT_GET_NB_NETWORK_PROVIDER, 1, 0}, {ACT_GET_SERVER_LIST, 1, 0},    {ACT_HOST_SESSION, 6, 1},
    {ACT_CHECK_NEW_BUILD, 2, 0},         {ACT_PING_SERVER_LIST, 2, 0},   {ACT_CONNECTION_TEST, 2, 0},
    {ACT_GET_STRING_LANG, 2, 0},
};

const SActionCommand* FindCommand(const char* word) {
  for (const SActionCommand& command : k_Commands) {
    if (StrICmp(command.m_Word, word) == 0) return &command;
  }
  return nullptr;
}

const char* MenuName(const CMenu* menu) { return menu ? menu->m_Name : CurrentMenuName(); }

// The "'%s/%d/%s'" fields of every warning.
#define ITEM_WHERE(menu, item) MenuName(menu), ItemNumber(menu, item), (item)->m_Graphics.m_Name

// Reads parameters up to count, stopping at the first missing one; returns
// how many were read.
int ReadParams(CMenu* menu, const char*& cursor, CCfg* cfg, SMenuItem* item, int count) {
  int read = 0;
  while (read < count) {
    cursor = ParseParam(menu, cursor, cfg, item, PARAM_APPEND);
    if (!g_ParamRead) break;
    ++read;
  }
  return read;
}

// Reads parameters while tokens follow; returns how many were read.
int ReadAllParams(CMenu* menu, const char*& cursor, CCfg* cfg, SMenuItem* item) {
  int read = 0;
  for (;;) {
    const char* before = cursor;
    cursor = ParseParam(menu, cursor, cfg, item, PARAM_APPEND);
    if (!g_ParamRead || cursor == before) break;
    ++read;
  }
  return read;
}

// Reads one ini reference token and binds cfg to it; a '!' flag is left for
// the flag reader and counts as no reference.
const char* ReadReference(CMenu* menu, const char* cursor, CCfg* cfg, SMenuItem* item) {
  char token[MAX_REFERENCE_TOKEN + 1];
  const char* next = ReadToken(cursor, token, sizeof token);
  if (token[0] == '!') {
    token[0] = 0;
    next = cursor;
  }
  BindCfgToEntry(menu, item, cfg, token);
  return next;
}

// The numbers of ToggleCfg and NumberCfg, up to the end of the line or a '!'
// flag; one number past max is warned about and dropped, ending the numbers.
const char* ReadNumbers(SMenuItem* item, CCfg* cfg, const char* word, const char* cursor, CMenu* menu, int max,
                        int* numbers) {
  *numbers = 0;
  for (;;) {
    char token[k_FlagTokenSize];
    const char* next = ReadToken(cursor, token, sizeof token);
    if (!token[0] || token[0] == '!') return cursor;
    cursor = next;
    if (*numbers >= max) {
      std::printf("Warning: too much numbers after '%s' in Item '%s/%d/%s' (Max = %d)!\n", word, ITEM_WHERE(menu, item),
                  max);
      return cursor;
    }
    cfg->SetNumber(std::strtof(token, nullptr), PARAM_APPEND);
    ++*numbers;
  }
}

// SetCfg !SelectIf: the item becomes the menu's selected item when the
// command's value is what its target entry holds now.
void SelectIfCurrent(SMenuItem* item, CCfg* cfg, CMenu* menu) {
  if (!menu || cfg->m_NumParams < 1) return;
  // Both reads may use the shared number buffer: keep the first.
  char value[ROTATING_BUFFER_SIZE];
  Strncpy(value, cfg->GetString(0, 0), sizeof value, 0);
  if (StrICmp(value, cfg->GetString(PARAM_ENTRY, 0)) != 0) return;
  menu->m_SelectedItem = item;
  const int number = ItemNumber(menu, item);
  if (number > 0) menu->m_SelectedIndex = number - 1;
}

int IsFlag(const char* token, const char* flag) { return StrICmp(token, flag) == 0; }

// The '!' flags after a *Cfg command's arguments (and the text codes of
// KeyCfg and JoyCfg).
const char* ReadCfgFlags(SMenuItem* item, SMenuAction* action, const char* word, const char* cursor, CMenu* menu,
                         int code) {
  CCfg* cfg = action->m_Value;
  const bool slide = code == ACT_SLIDE_CFG;
  const bool textCodes = code == ACT_KEY_CFG || code == ACT_JOY_CFG;
  for (int i = 0; i < k_MaxFlagTokens; ++i) {
    char token[k_FlagTokenSize];
    const char* next = ReadToken(cursor, token, sizeof token);
    if (!token[0]) break;
    cursor = next;
    if (IsFlag(token, "!Apply")) {
      action->m_Flags |= ACTION_APPLY;
    } else if (IsFlag(token, "!Update")) {
      action->m_Flags |= ACTION_UPDATE;
    } else if (IsFlag(token, "!OnEnter")) {
      action->m_Flags |= ACTION_ON_ENTER;
      item->m_Flags |= ITEM_ON_ENTER;
    } else if (code == ACT_SET_CFG && IsFlag(token, "!SelectIf")) {
      SelectIfCurrent(item, cfg, menu);
    } else if (slide && IsFlag(token, "!Cycle")) {
      item->m_Flags |= ITEM_CYCLE;
    } else if (slide && IsFlag(token, "!AbsDelta")) {
      action->m_Flags |= ACTION_ABS_DELTA;
    } else if (slide && IsFlag(token, "!NoMod")) {
      action->m_Flags |= ACTION_NO_MOD;
    } else if (slide && IsFlag(token, "!Negative")) {
      item->m_Flags &= ~ITEM_VALUE;
      action->m_Flags |= ACTION_NEGATIVE;
    } else if (slide && IsFlag(token, "!Positive")) {
      item->m_Flags &= ~ITEM_VALUE;
      action->m_Flags |= ACTION_POSITIVE;
    } else if (code == ACT_MUL_ADD_MUL_CFG && IsFlag(token, "!Integer")) {
      action->m_Flags |= ACTION_ABS_DELTA;
    } else if (textCodes) {
      cfg->SetString(GetText(token, 1), PARAM_APPEND, 1);
    } else {
      std::printf("warning: '%s' is not a recognized keyword for '%s' in Item '%s/%d/%s'\n", token, word,
                  ITEM_WHERE(menu, item));
    }
  }
  return cursor;
}

enum { PARSE_DROPPED, PARSE_KEPT, PARSE_CHAINED };

// The arguments of the commands outside ParseCfgArguments; PARSE_CHAINED when
// the next action of the line belongs to this one.
int ReadArguments(const SActionCommand& command, SMenuItem* item, SMenuAction* action, const char* word,
                  const char*& cursor, CMenu* menu) {
  const int form = command.m_Form;
  if (form == FORM_CFG) {
    cursor = ParseCfgArguments(item, action, word, cursor, menu, 0, command.m_Count);
    return PARSE_KEPT;
  }
  if (form == FORM_NONE || form == FORM_APPLY || form == FORM_MENU_BACK || form == FORM_BREAK) {
    if (form == FORM_APPLY) item->m_Flags |= ITEM_HAS_APPLY;
    if (form == FORM_MENU_BACK && menu && !menu->m_DefaultBackItem &&
        !(item->m_Flags & (ITEM_UNSELECTABLE | ITEM_INVISIBLE)))
      menu->m_DefaultBackItem = item;
    if (form == FORM_BREAK)
      std::printf("BreakAction from '%s' in Item '%s/%d/%s' [For Debugging]\n", word, ITEM_WHERE(menu, item));
    return PARSE_KEPT;
  }

  action->m_Value = NewCfg(0);
  CCfg* cfg = action->m_Value;
  if (!cfg) return PARSE_KEPT;  // no pools: nothing to read into
  switch (form) {
    case FORM_MENU:
      if (!ReadParams(menu, cursor, cfg, item, 1)) {
        std::printf("Warning: no menu name specified after Action command 'menu' in Item '%s/%d/%s'\n",
                    ITEM_WHERE(menu, item));
        break;
      }
      ReadAllParams(menu, cursor, cfg, item);
      break;
    case FORM_OPTIONAL_VALUE: ReadParams(menu, cursor, cfg, item, 1); break;
    case FORM_CONFIRM_BOX:
      if (!ReadParams(menu, cursor, cfg, item, 1)) {
        std::printf("Warning: no TextCode specified for 'ConfirmBox' command in Item '%s/%d/%s'\n",
                    ITEM_WHERE(menu, item));
        break;
      }
      return PARSE_CHAINED;
    case FORM_REF:
      action->m_Flags |= ACTION_HAS_TARGET;
      cursor = ReadReference(menu, cursor, cfg, item);
      break;
    case FORM_REF_OPTIONAL_VALUE:
      cursor = ReadReference(menu, cursor, cfg, item);
      ReadParams(menu, cursor, cfg, item, 1);
      break;
    case FORM_HISCORE_MENU:
      if (!ReadParams(menu, cursor, cfg, item, 1))
        std::printf("Warning: no menu specified after 'UpdateLastHiscore' in Item '%s/%d/%s'\n",
                    ITEM_WHERE(menu, item));
      break;
    case FORM_ITEM:
      if (!ReadParams(menu, cursor, cfg, item, 1))
        std::printf("Warning: no Item specified after '%s' in Item '%s/%d/%s'\n", word, ITEM_WHERE(menu, item));
      break;
    case FORM_INI_INFO:
      for (const char* argument : k_IniInfoArguments) {
        if (!ReadParams(menu, cursor, cfg, item, 1)) {
          std::printf("Warning: no '%s' specified after 'GetIniInfo' in Item '%s/%d/%s'\n", argument,
                      ITEM_WHERE(menu, item));
          break;
        }
      }
      break;
    case FORM_PARAMS:
      if (ReadParams(menu, cursor, cfg, item, command.m_Count) < command.m_Count - command.m_Optional)
        std::printf("warning: not enough Param specified after '%s' in Item '%s/%d/%s' (needs %d)\n", word,
                    ITEM_WHERE(menu, item), command.m_Count);
      break;
    case FORM_SYS_OPEN:
      if (StrICmp(command.m_Word, "SysOpenLang") == 0) action->m_Flags |= ACTION_ABS_DELTA;
      if (!ReadAllParams(menu, cursor, cfg, item))
        std::printf("Warning: no parameter specified after 'SysOpen' in Item '%s/%d/%s'\n", ITEM_WHERE(menu, item));
      break;
    default: break;
  }
  return PARSE_KEPT;
}

// One action of a line into the item's next record.
int ParseOneAction(SMenuItem* item, const char*& cursor, CMenu* menu) {
  const int count = item->m_ActionCount;
  // The record must lie inside the pool whatever the item's first record is.
  const long first = item->m_Actions && g_ActionPool ? static_cast<long>(item->m_Actions - g_ActionPool) : -1;
  if (g_NumActions + count >= g_MaxAction || first < 0 || first + count >= g_MaxAction) {
    std::printf("Warning: too much actions for all menus ! (Max = %d; needed = %d)\n", g_MaxAction,
                g_MaxAction + count);
    return PARSE_DROPPED;
  }
  SMenuAction* action = item->m_Actions + count;
  action->m_Code = 0;
  action->m_Value = nullptr;
  action->m_Flags = 0;

  char word[MAX_COMMAND_WORD + 1];
  cursor = ReadToken(cursor, word, sizeof word);
  int result = PARSE_KEPT;
  if (!g_MenuManager || !g_MenuManager->ParseActionCommand(item, action, word, cursor, menu)) {
    const SActionCommand* command = FindCommand(word);
    if (!command) {
      std::printf("Warning: '%s' is not a recognized Action command in Item '%s/%d/%s'\n", word,
                  ITEM_WHERE(menu, item));
      return PARSE_DROPPED;
    }
    action->m_Code = command->m_Code;
    result = ReadArguments(*command, item, action, word, cursor, menu);
  }
  ++item->m_ActionCount;
  // The chained action reads the line's last token.
  if (result == PARSE_CHAINED) return result;
  char token[k_FlagTokenSize];
  cursor = ReadToken(cursor, token, sizeof token);
  if (IsFlag(token, "!OnEnter")) {
    action->m_Flags |= ACTION_ON_ENTER;
    item->m_Flags |= ITEM_ON_ENTER;
  }
  return PARSE_KEPT;
}

}  // namespace

const char* ActionWord(int code) {
  for (const SActionCommand& command : k_Commands) {
    if (command.m_Code == code) return command.m_Word;
  }
  return "";
}

const char* ParseAction(SMenuItem* item, const char* line, CMenu* menu) {
  if (!item || !line) return line;
  const int first = item->m_ActionCount;
  const char* cursor = line;
  // A loop, not recursion: a line of many ConfirmBox links stays flat.
  for (;;) {
    const int result = ParseOneAction(item, cursor, menu);
    if (result == PARSE_DROPPED) {
      item->m_ActionCount = first;
      return cursor;
    }
    if (result == PARSE_KEPT) return cursor;
  }
}

const char* ParseCfgArguments(SMenuItem* item, SMenuAction* action, const char* word, const char* cursor, CMenu* menu,
                              int code, int count) {
  if (!item || !action || !cursor) return cursor;
  if (!word) word = "";
  if (code == 0) code = action->m_Code;
  action->m_Flags |= ACTION_HAS_TARGET;
  if (!action->m_Value) action->m_Value = NewCfg(0);
  CCfg* cfg = action->m_Value;
  if (!cfg) return cursor;  // no pools: nothing to read into
  cursor = ReadReference(menu, cursor, cfg, item);
  g_ParamRead = 1;

  switch (code) {
    case ACT_SET_CFG:
    case ACT_CAT_CFG:
    case ACT_SET_KEY_CFG:
    case ACT_SET_JOY_CFG:
      if (!ReadParams(menu, cursor, cfg, item, 1))
        std::printf("warning: no Value specified after '%s' in Item '%s/%d/%s'\n", word, ITEM_WHERE(menu, item));
      break;
    case ACT_TOGGLE_CFG:
    case ACT_NUMBER_CFG: {
      const bool toggle = code == ACT_TOGGLE_CFG;
      if (!toggle) cfg->SetNumber(0.0f, PARAM_APPEND);  // the count, stored at the end
      int numbers = 0;
      cursor =
          ReadNumbers(item, cfg, word, cursor, menu, toggle ? k_MaxToggleNumbers : k_MaxNumberCfgNumbers, &numbers);
      if (toggle && numbers == 0) {
        cfg->SetNumber(0.0f, PARAM_APPEND);
        cfg->SetNumber(1.0f, PARAM_APPEND);
      } else if (numbers < 2) {
        std::printf("Warning: less than 2 number after '%s' in Item '%s/%d/%s'\n", word, ITEM_WHERE(menu, item));
      }
      if (!toggle) cfg->SetNumber(static_cast<float>(numbers), 0);
      break;
    }
    case ACT_SLIDE_CFG: {
      item->m_Flags |= ITEM_VALUE;
      static const char* const k_Names[] = {"Min", "Max"};
      bool complete = true;
      for (const char* name : k_Names) {
        if (!ReadParams(menu, cursor, cfg, item, 1)) {
          std::printf("warning: no '%s' specified after '%s' in Item '%s/%d/%s'\n", name, word, ITEM_WHERE(menu, item));
          complete = false;
          break;
        }
      }
      if (complete && !ReadParams(menu, cursor, cfg, item, 1)) {
        cfg->AddParam();  // NbStep 0
        g_ParamRead = 1;
      }
      break;
    }
    case ACT_STRING_CFG:
      if (!ReadParams(menu, cursor, cfg, item, 1)) {
        std::printf("warning: no Number specified after '%s' in Item '%s/%d/%s'\n", word, ITEM_WHERE(menu, item));
        break;
      }
      cfg->SetNumber(0.0f, PARAM_APPEND);
      break;
    case ACT_TEXT_CFG:
    case ACT_EDIT_CFG:
    case ACT_FILE_NAME_CFG:
      if (!ReadParams(menu, cursor, cfg, item, 1)) {
        std::printf("warning: no MaxStringLenght specified after '%s' in Item '%s/%d/%s'\n", word,
                    ITEM_WHERE(menu, item));
        break;
      }
      ReadParams(menu, cursor, cfg, item, 1);
      break;
    default:
      for (const SCfgCount& fixed : k_CfgCounts) {
        if (fixed.m_Code != code) continue;
        const int n = count > 0 ? count : fixed.m_Count;
        if (ReadParams(menu, cursor, cfg, item, n) < n - fixed.m_Optional)
          std::printf("warning: not enough Param specified after '%s' in Item '%s/%d/%s' (needs %d)\n", word,
                      ITEM_WHERE(menu, item), n);
        break;
      }
      break;
  }

  cursor = ReadCfgFlags(item, action, word, cursor, menu, code);

  // The prompt is looked up only when it stands in for a missing text code,
  // so a language without it warns only where it is needed.
  if ((code == ACT_KEY_CFG || code == ACT_JOY_CFG) && (cfg->m_NumParams == 0 || !cfg->GetString(0, 0)[0])) {
    const char* prompt = GetText(code == ACT_KEY_CFG ? "PressKey" : "PressButton", 1);
    cfg->SetString(prompt, cfg->m_NumParams == 0 ? PARAM_APPEND : 0, 1);
  }
  return cursor;
}

void CreateActionPool(int maxAction) {
  FreeActionPool();
  if (maxAction < 0) maxAction = 0;
  // One record past the limit, as every pool has; the parser never hands it out.
  g_ActionPool = new (std::nothrow) SMenuAction[maxAction + 1];
  g_MaxAction = g_ActionPool ? maxAction : 0;
  g_NumActions = 0;
}

void FreeActionPool() {
  delete[] g_ActionPool;
  g_ActionPool = nullptr;
  g_NumActions = 0;
  g_MaxAction = 0;
}
