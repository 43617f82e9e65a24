// Menu scripts: one file a menu in the menu folder, named after the menu, plus
// "Global.Def", whose definitions and items every menu can use. A file is a
// list of global keyword lines (definitions, fonts, background, flags) with
// "item" blocks among them. While a file is parsed the menu is the current
// menu and the head of the open-menu stack, so everything done meanwhile works
// on it.
#pragma once

#include "ChainedList.h"
#include "ImageX8.h"  // CKelFont, the font-metrics block

struct SMenuItem;
struct SMenuItemGraphics;
struct SShader;
class CKelFontEx;

// Menu flags set by the global keywords (other bits are the running side's).
enum {
  MENU_BLOCK_RANT = 0x1,
  MENU_ALLOW_PREVIEW = 0x4,
  MENU_RANT_PREVIOUS = 0x8,
  MENU_CAM_NO_ROTATION = 0x10,
  MENU_BACKGROUND_BELOW = 0x20,
  MENU_SUBMENU_BACK = 0x40,  // the default-back item is a sub-menu's, chosen again each pass
  MENU_ROUNDED = 0x80,
  MENU_BACKGROUND_GAME = 0x100,
  MENU_RUN_GAME = 0x200,
  MENU_ONLY_MOUSE = 0x400,
  MENU_SILENT = 0x1000,
  MENU_ON_ENTER_ALWAYS = 0x2000,
};

const int MAX_MENU_NAME = 64;
const int MAX_INCLUDE_DEPTH = 10;
const int MAX_MENU_FONTS = 16;
const int MAX_FONT_NAME = 32;
const int MAX_FONT_SHADER_NAME = 64;
const int MAX_GLOBAL_KEYWORD = 63;

struct CMenu : public CChainedList {
  CMenu() = default;
  // Gives back the background and selected-item background shaders.
  ~CMenu() override;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  // Draws the background and hands each item to the item drawing; returns the
  // last item drawing's result.
  static int Draw(CMenu* menu, int hasFocus, const float* position, int draw, int noExtras);
  // Runs the exit actions of the items and of the embedded sub-menus
  // (MenuStack.cpp); force also runs those marked !Real.
  void RunExitActions(int force);
  // Makes the context item the item of track, down the sub-menu chain; 1 when
  // the track changed (MenuStack.cpp).
  int TrackContextItem(int track, CMenu* parent);

  char m_Name[MAX_MENU_NAME] = {};
  SMenuItem* m_Items = nullptr;
  SMenuItem* m_SelectedItem = nullptr;
  SMenuItem* m_ContextItem = nullptr;
  SMenuItem* m_MouseOverItem = nullptr;
  SMenuItem* m_DefaultBackItem = nullptr;
  SMenuItem* m_SelectedOnEnter = nullptr;
  SMenuItem* m_DefaultHelpItem = nullptr;
  CMenu* m_Parents[4] = {};  // selected, context, mouse-over, default-back tracks
  D3DCOLOR m_BackgroundColor = 0;
  int m_NumItems = 0;
  int m_SelectedIndex = 0;
  int m_Flags = 0;
  float m_RuntimeVariables[4] = {};
  float m_Timer = 0.0f;
  float m_ShrinkLeft = 0.0f;
  float m_ShrinkRight = 640.0f;
  float m_SelectSymbolScale = 1.0f;
  CKelFontEx* m_SelectedFont = nullptr;
  CKelFont m_SelectedMetrics;
  SShader* m_SelectedBackground = nullptr;
  SShader* m_BackgroundShader = nullptr;
  int m_CoversScreen = 1;
  float m_BackgroundRect[4] = {};
};

// One font of a file's font table.
struct SMenuFontRecord {
  CKelFont m_Metrics;
  char m_Name[MAX_FONT_NAME] = {};
  CKelFontEx* m_Font = nullptr;
  char m_BackgroundShader[MAX_FONT_SHADER_NAME] = {};
};

// The font table of the file being parsed; record 0 is "Default".
extern SMenuFontRecord g_MenuFonts[MAX_MENU_FONTS];
extern int g_NumMenuFonts;

// Loads one menu file (a name in the menu folder) into menu.
void ParseMenuFile(const char* fileName, CMenu* menu);
// Parses one file; 0 when it cannot be opened, else 1.
int ParseGlobalKeywords(CMenu* menu, const char* path, int depth);
// Rebuilds the font table with its "Default" record.
void ResetMenuFonts();
// The record of the file's font table named name (without case), else null.
SMenuFontRecord* FindFontRecord(const char* name);
// Reads four values; mode 0 x0 y0 x1 y1, mode 1 x y width height.
const char* ReadRect(const char* cursor, float* rect, CMenu* menu, const char* keyword, int mode);
// The item of that name in menu, else in menu 0; else the first item of menu
// 0 with orFirst, else null.
SMenuItem* FindItem(CMenu* menu, const char* name, int orFirst);
// The graphics part of the item named name in menu (when given), else among
// all items parsed so far.
SMenuItemGraphics* FindItemAnywhere(CMenu* menu, const char* name);
SMenuItem* FindItemByName(const char* name);
