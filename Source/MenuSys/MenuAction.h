// Action commands: each line of an item's OnAction, OnActionIf or OnRender
// block becomes one SMenuAction, a command code with its target entry and
// parameters in a CCfg. This file holds the one table of command words and
// their codes; what a code does when it runs is the executor's.
#pragma once

struct CMenu;
struct SMenuItem;

// Action flags.
enum {
  ACTION_APPLY = 0x2,
  ACTION_IF_NOT = 0x4,
  ACTION_ON_ENTER = 0x8,
  ACTION_HAS_TARGET = 0x40,
  ACTION_UPDATE = 0x80,
  ACTION_NEGATIVE = 0x4000,
  ACTION_POSITIVE = 0x8000,
  ACTION_ABS_DELTA = 0x20000,  // also !Integer and SysOpenLang
  ACTION_ON_EXIT = 0x100000,
  ACTION_NO_MOD = 0x2000000,
  ACTION_ON_RENDER = 0x8000000,
};

// Command codes of the table (the game adds 88 and 89).
enum {
  ACT_MENU = 1,
  ACT_START_GAME,
  ACT_RESTART_GAME,
  ACT_STOP_GAME,
  ACT_EXIT,
  ACT_CONFIRM_BOX,
  ACT_MENU_BACK,
  ACT_MENU_EXIT,
  ACT_PLAY_DEMO,
  ACT_APPLY,
  ACT_SAVE_CFG,
  ACT_RESTORE_CFG,
  ACT_RESTART_SOUND,
  ACT_UPDATE_FX_VOLUME,
  ACT_UPDATE_MUSIC_VOLUME,
  ACT_UPDATE_VIDEO,
  ACT_UPDATE_RENDER_STATE,
  ACT_UPDATE_CONTROLLERS,
  ACT_UPDATE_MOUSE,
  ACT_UPDATE_PROFILE,
  ACT_FIND_BEST_MODE,
  ACT_RESTART,
  ACT_PREVIEW_DEMO,
  ACT_GATE,
  ACT_GIVE_UP,
  ACT_SET_CFG,
  ACT_CAT_CFG,
  ACT_TOGGLE_CFG,
  ACT_SLIDE_CFG,
  ACT_NUMBER_CFG,
  ACT_STRING_CFG,
  ACT_TEXT_CFG,
  ACT_EDIT_CFG,
  ACT_FILE_NAME_CFG,
  ACT_UPDATE_LAST_HISCORE,
  ACT_CYCLE_PROFILE,
  ACT_CYCLE_DEMO,
  ACT_KEY_CFG,
  ACT_SET_KEY_CFG,
  ACT_JOY_CFG,
  ACT_SET_JOY_CFG,
  ACT_MUL_ADD_MUL_CFG,
  ACT_SAVE_LAST_DEMO,
  ACT_SELECT_NEXT,
  ACT_SELECT_NEXT_VISIBLE,
  ACT_SELECT,
  ACT_SAVE_INI,
  ACT_RESTORE_INI,
  ACT_MENU_SAVE,
  ACT_MENU_RESTORE,
  ACT_SAVE_INI_SECTION,
  ACT_LOAD_INI_SECTION,
  ACT_GET_INI_INFO,
  ACT_EMIT_VIDEO_MODE,
  ACT_EMIT_VIDEO_DEVICE,
  ACT_RESET_HELP_TEXT,
  ACT_RESET_SUB_MENUS,
  ACT_FUNCTION,
  ACT_DO_NOT_SAVE_SECTION,
  ACT_RESET_TIME,
  ACT_SYS_OPEN,
  ACT_DELETE_PROFILE,
  ACT_GET_NB_NETWORK_PROVIDER,
  ACT_HOST_SESSION,
  ACT_CLOSE_SESSION,
  ACT_RENDER,
  ACT_GET_SESSION_STATUS,
  ACT_GET_NB_HOSTED_GAME,
  ACT_SET_NETWORK_PORT,
  ACT_JOIN_SESSION,
  ACT_GET_PINGS,
  ACT_SET_NETWORK_LAG,
  ACT_GET_HOST_INFO,
  ACT_CHECK_NEW_BUILD,
  ACT_GET_SERVER_LIST,
  ACT_PING_SERVER_LIST,
  ACT_GET_SERVER_INFO,
  ACT_CONNECTION_TEST,
  ACT_STOP_ACTION,
  ACT_CLEAR_CFG,
  ACT_SET_MAX_CHAT_LINE,
  ACT_ADD_CHAT_MESSAGE,
  ACT_PAUSE,
  ACT_SET_COLOR,
  ACT_GET_STRING_LANG,
  ACT_BREAK,
  ACT_BREAK_ACTION,
  NUM_BASE_ACTIONS = ACT_BREAK_ACTION,
};

const int MAX_COMMAND_WORD = 63;

class CCfg;

struct SMenuAction {
  int m_Code = 0;
  CCfg* m_Value = nullptr;
  int m_Flags = 0;
};

// The command word of a base code ("" for the gate and codes outside 1..87).
const char* ActionWord(int code);

// Parses one action line into the item's next action record; returns the
// position after what it read.
const char* ParseAction(SMenuItem* item, const char* line, CMenu* menu);
// Reads the target and arguments of a *Cfg command (code 0: the record's
// code; count: the parameters of the fixed-count commands). Afterwards
// g_ParamRead is 0 when the last argument asked for was missing.
const char* ParseCfgArguments(SMenuItem* item, SMenuAction* action, const char* word, const char* cursor, CMenu* menu,
                              int code, int count);

// The action pool (made and freed by CMenuManagerSys).
void CreateActionPool(int maxAction);
void FreeActionPool();
extern SMenuAction* g_ActionPool;
extern int g_NumActions;  // records used by finished blocks
extern int g_MaxAction;
