// Menu items: one "item" block of a menu script (a text, an image, a button, a
// slider, a sub-menu or a high-score table) with its position, font, the ini
// value it shows and edits, its show and select conditions and its action
// lists. The items of all menus are one pool; a menu's items are consecutive.
// The fields from m_Text to m_DisplayFlags are the item's graphics part, which
// the item drawing draws and graph items point at.
#pragma once

#include "ImageX8.h"  // CKelFont, the font-metrics block

struct CMenu;
struct SMenuAction;
struct SShader;
class CCfg;
class CParam;
class CKelFontEx;

// Item types.
enum {
  ITEM_PLAIN = 0,
  ITEM_CHECK_BUTTON = 2,
  ITEM_SLIDE_BUTTON = 3,  // slide and cycle buttons
  ITEM_PRESS_BUTTON = 4,
  ITEM_SUB_MENU = 5,
  ITEM_HISCORE = 6,
};

// Value kinds (stored as a float in m_ValueKind).
enum {
  KIND_NUM = 0,
  KIND_PERCENT = 1,
  KIND_TEXT = 2,
  KIND_TEXT_FORMAT = 3,  // a #Text slider whose text holds "%s"
  KIND_VIDEO_SIZE = 4,
  KIND_VIDEO_BITS = 5,
  KIND_VIDEO_HERTZ = 6,
  KIND_VIDEO_DEVICE = 7,
  KIND_IMAGE = 8,
  KIND_IMAGE_GI = 9,
  KIND_ENTRY = 10,
  KIND_NONE = 11,
};

// Item flags.
enum {
  ITEM_SELECTABLE = 0x1,
  ITEM_HAS_APPLY = 0x2,
  ITEM_VALUE = 0x4,
  ITEM_ON_ENTER = 0x8,
  ITEM_INVISIBLE = 0x10,
  ITEM_UNSELECTABLE = 0x20,
  ITEM_CYCLE = 0x100,
  ITEM_HELP = 0x200,
  ITEM_LIFE = 0x400,
  ITEM_HELP_BOX = 0x800,
  ITEM_DEFAULT_HELP = 0x1000,
  ITEM_HAS_GRAPHICS = 0x10000,
  ITEM_ON_ENTER_REAL = 0x80000,
  ITEM_ON_EXIT = 0x100000,
  ITEM_ON_EXIT_REAL = 0x300000,
  ITEM_NO_SUBMENU_RESET = 0x400000,
  ITEM_ON_ENTER_ALWAYS = 0x800000,
  ITEM_IMAGE_GI = 0x1000000,
  ITEM_NO_FONT_COPY = 0x4000000,
  ITEM_HAS_RENDER = 0x8000000,
};

// Display flags.
enum {
  DISPLAY_NO_CHANGE = 0x8,
  DISPLAY_NO_SIZE_CHANGE = 0x10,
  DISPLAY_ONLY_BG_CHANGE = 0x20,
  DISPLAY_ROUNDED_IMAGE = 0x40,
  DISPLAY_NO_IMAGE_SELECTED = 0x80,
  DISPLAY_WIDTH_PERCENT = 0x200,
  DISPLAY_HEIGHT_PERCENT = 0x400,
  DISPLAY_SHOW_IF_UNSELECTABLE = 0x800,
  DISPLAY_TEXT_FORMAT = 0x1000,
  DISPLAY_HELP_FORMAT = 0x2000,
  DISPLAY_TIME_ALPHA = 0x4000,
  DISPLAY_NO_SYMBOL_SELECTED = 0x8000,
};

const int MAX_ITEM_NAME = 24;
const int MAX_ITEM_KEYWORD = 47;

struct SMenuItemGraphics {
  const char* m_Text = nullptr;
  char m_Name[MAX_ITEM_NAME] = {};
  const char* m_HelpText = nullptr;
  float m_MaxTextPixelPerLine = 0.0f;
  float m_ShrinkToMaxPixel = 0.0f;
  int m_RunWord = 0;  // the running side's
  float m_Pos[3] = {};
  float m_ParsedPos[3] = {};  // the remembered point FollowPositionValues moves from
  float m_Offset[2] = {};
  CKelFontEx* m_Font = nullptr;
  CKelFont m_Metrics;
  SShader* m_BackgroundShader = nullptr;
  CCfg* m_TimeAlpha = nullptr;
  CParam* m_TextValue = nullptr;
  CParam* m_HelpValue = nullptr;
  CParam* m_PosValues = nullptr;  // two consecutive parameters (x, y) or null
  float m_ShaderTime = 0.0f;
  SShader* m_ImageShader = nullptr;
  float m_Rect[4] = {};  // x0 y0 x1 y1; an image's width and height in the last two
  int m_AutoSize = 0;
  int m_DisplayFlags = 0;
};

struct SMenuItem {
  SMenuItem() = default;
  // Gives back the image and background shaders.
  ~SMenuItem();
  SMenuItem(const SMenuItem&) = delete;
  SMenuItem& operator=(const SMenuItem&) = delete;

  int m_Type = ITEM_PLAIN;
  int m_RunState = 0;  // the running side's; 0 after parsing
  SMenuItemGraphics m_Graphics;
  SMenuItemGraphics* m_GraphItems[2] = {};  // on/off, or slide bar/knob
  CCfg* m_Values = nullptr;                 // the value, then the conditions
  CMenu* m_Submenu = nullptr;               // the attached sub-menu (running side)
  float m_ValueKind = KIND_NUM;
  int m_ActionCount = 0;
  int m_Flags = 0;
  int m_Life = 0;  // ms
  int m_NumCfg = 0;
  int m_CopiedAction = -1;
  SMenuAction* m_Actions = nullptr;
};

// The item pool (made and freed by CMenuManagerSys).
void CreateItemPool(int maxItem);
void FreeItemPool();
extern SMenuItem* g_ItemPool;
extern int g_NumItems;  // items parsed so far
extern int g_MaxItem;

// A new item's parse state: cleared, actions at the next free action record,
// a value cfg of three parameters first in the value list. The font, metrics,
// background shader and name the "item" line gave are kept.
void ResetItem(SMenuItem* item);
// Parses the block after the "item" line; returns the position after its '}'.
const char* ParseItem(SMenuItem* item, const char* cursor, CMenu* menu);
// The last step of parsing: kind, font, text, layout (when layOut), flags.
void FinishItem(SMenuItem* item, int layOut);
// Reads a brace-delimited block of action lines; returns the position after
// the line of its '}'.
const char* ParseOnActionBlock(CMenu* menu, const char* cursor, SMenuItem* item);
// "Add variable value [factor]" read from cursor, for an item or, with item
// null, for the global keyword ("[Not in an Item]" in the warnings).
void ParseItemAdd(CMenu* menu, const char* cursor, SMenuItem* item);
// The item's number in menu (1-based), for the warnings; 0 outside the menu.
int ItemNumber(const CMenu* menu, const SMenuItem* item);
