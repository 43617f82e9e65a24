// The menu system's module state, shared by its files and by nobody else.
#pragma once

#include <windows.h>
#include <d3d8types.h>

#include <cstdlib>

#include "GameSys.h"
#include "MenuSys.h"

struct SShader;

const int MAX_MENU_FOLDER = 62;

// The virtual screen every menu position is in.
const float k_ScreenWidth = 640.0f;
const float k_ScreenHeight = 480.0f;

struct SMenuSystem {
  CMenu* m_Menus = nullptr;
  int m_NumMenus = 0;
  char m_Folder[MAX_MENU_FOLDER + 2] = {};  // followed by '\'
  CMenu* m_CurrentMenu = nullptr;           // the one being parsed or worked on
  CMenu* m_OpenMenus = nullptr;             // the top of the open-menu stack
  CKelFontEx* m_Fonts = nullptr;            // head of the menu font list
  SShader* m_Cursor = nullptr;
  SShader* m_CursorLeft = nullptr;
  SShader* m_CursorRight = nullptr;
  SShader* m_ImageSelected = nullptr;
  float m_MouseX = 320.0f, m_MouseY = 460.0f;
  float m_CursorZone[4] = {-16.0f, -16.0f, 16.0f, 16.0f};
  char m_SelectSymbols[2][2] = {{13, 0}, {12, 0}};
  SMenuItem* m_DrawFpsItem = nullptr;
  CGameSys::CIniEntry* m_Help = nullptr;  // Game/Help
  // [Menu] limits.
  int m_MaxAction = 0, m_MaxCfg = 0, m_MaxParam = 0, m_MaxItem = 0, m_MaxIniCode = 0, m_IniTextSize = 0;
  // The running side's.
  int m_UpdateGuard = 0;
  int m_CursorShown = 1;
  int m_InputCaptured = 0;
};

extern SMenuSystem g_MenuSys;

// No chain of menu links (parents, the open stack, embedded sub-menus) is
// longer than the loaded menus: a longer walk has met a loop of stale links or
// of the scripts, and stops.
inline int MaxMenuChain() { return g_MenuSys.m_NumMenus + 1; }

// The framework's version text (GameSys.cpp), the base "#Version".
extern const char* const k_FrameworkVersion;

// A hexadecimal ARGB token (colours keep their 32-bit pattern).
inline D3DCOLOR ReadColour(const char* token) { return static_cast<D3DCOLOR>(std::strtoul(token, nullptr, 16)); }

// The built-in item "Apply", outside the item pool.
extern SMenuItem g_ApplyItem;

// The menu named in warnings ("<not in menu>" outside the menus).
const char* CurrentMenuName();

// The log line "Warning: bad release (...)" of a negative ReleaseShader result.
void ReleaseMenuShader(SShader*& shader, int line);
