// The fixture of the menu system's tests: a main ini in the test's folder, a
// menu manager (its constructor clears the module state), the pools, the
// string store and a menu array with a current menu, as the manager's Init
// leaves them. A test that needs real fonts, shaders or text measuring starts
// the engine headless on a window (StartEngine). At the end the manager's
// Release frees what it made; whatever a test made beside it goes too, so no
// test leaves module state behind for the next one in the same process.
#pragma once

#include <d3d8testhooks.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Dispx8.h"
#include "EngineFiles.h"
#include "KelFontEx.h"
#include "GameSys.h"
#include "KelIni.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "MenuAction.h"
#include "MenuItem.h"
#include "MenuLanguage.h"
#include "MenuScript.h"
#include "MenuStrings.h"
#include "MenuSys.h"
#include "MenuSysLocal.h"
#include "MenuValues.h"
#include "MenuVariables.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"
#include "TestDir.h"

// The pool limits of a test, the defaults of [Menu] unless it sets others.
struct SMenuLimits {
  int m_MaxAction = 512;
  int m_MaxCfg = 256;
  int m_MaxParam = 2048;
  int m_MaxItem = 512;
  int m_MaxIniCode = 256;
  int m_IniTextSize = 2048;
  int m_NumMenus = 2;  // menu 0 ("Global.Def") and one more
};

// The shaders a started engine knows: a white rectangle (the menus' plain
// backgrounds and cursors) and a font whose glyph page is all white.
inline constexpr char k_MenuTestShaders[] =
    "Rectangle\n{\n\tNoMipMap\n\t{\n\t\tMap #White\n\t\tRgbGen Entity\n\t\tAlphaGen Entity\n\t}\n}\n"
    "Menu/Cursor\n{\n\tNoMipMap\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n"
    "Menu/CursorLeft\n{\n\tNoMipMap\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n"
    "Menu/CursorRight\n{\n\tNoMipMap\n\t{\n\t\tMap #White\n\t\tblendFunc blend\n\t}\n}\n"
    "MenuFont\n{\n\tNoMipMap\n\t{\n\t\tMap Art\\Glyphs\n\t\tAddressMode Clamp\n\t\tblendFunc blend\n\t\tRgbGen "
    "Entity\n\t\tAlphaGen Entity\n\t}\n}\n";

class CMenuTestEnv : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    PlatD3DResetTestHooks();
    WriteFile("Orvale.Ini", IniLines());
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(32, 512);
    m_Manager = MakeManager();
    MakePools(SMenuLimits());
  }
  void TearDown() override {
    if (g_Display) g_Display->m_CurrentFont = nullptr;
    delete m_Manager;  // Release: pools, menus, fonts, shaders, language tables
    m_Manager = nullptr;
    FreePools();
    ResetMenuFonts();
    ClearInitVariables();
    ClearRtVariables();
    FreeLanguageTables();
    g_MenuSys = SMenuSystem();
    g_MenuManager = nullptr;
    UntrackIniEntries();  // Game/Help, tracked by Init
    if (m_EngineStarted) {
      while (g_DeviceList) delete g_DeviceList;  // the engine deletes the main ini
      g_SmoothTime = 0;
      g_AllowSleep = 1;
    }
    delete g_MainIni;
    g_MainIni = nullptr;
    if (g_MainWindow) DestroyWindow(g_MainWindow);
    g_MainWindow = nullptr;
    // The window's end posts a quit: left queued, it would end the next
    // test of the process that pumps.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {}
    PlatD3DResetTestHooks();
    CTestDir::TearDown();
  }

  // The main ini's lines ("Orvale.Ini").
  virtual std::string IniLines() const { return ""; }
  // The manager under test: a derived fixture gives the game's.
  virtual CMenuManagerSys* MakeManager() { return new CMenuManagerSys(); }

  // Pools of these limits and a menu array of limits.m_NumMenus menus, menu 1
  // (menu 0 when there is one only) the current menu and the open-menu head,
  // as while a script is parsed. Whatever the fixture made before goes first.
  void MakePools(const SMenuLimits& limits) {
    FreePools();
    g_MenuSys.m_MaxAction = limits.m_MaxAction;
    g_MenuSys.m_MaxCfg = limits.m_MaxCfg;
    g_MenuSys.m_MaxParam = limits.m_MaxParam;
    g_MenuSys.m_MaxItem = limits.m_MaxItem;
    g_MenuSys.m_MaxIniCode = limits.m_MaxIniCode;
    g_MenuSys.m_IniTextSize = limits.m_IniTextSize;
    CreateActionPool(limits.m_MaxAction);
    CreateValuePools(limits.m_MaxCfg, limits.m_MaxParam);
    CreateItemPool(limits.m_MaxItem);
    CreateStringStore(limits.m_MaxIniCode, limits.m_IniTextSize);
    const int numMenus = limits.m_NumMenus > 0 ? limits.m_NumMenus : 1;
    g_MenuSys.m_Menus = new CMenu[numMenus];
    g_MenuSys.m_NumMenus = numMenus;
    std::snprintf(g_MenuSys.m_Menus[0].m_Name, MAX_MENU_NAME, "Global");
    if (numMenus > 1) std::snprintf(g_MenuSys.m_Menus[1].m_Name, MAX_MENU_NAME, "Test");
    SetCurrentMenu(numMenus > 1 ? 1 : 0);
    std::snprintf(g_MenuSys.m_Folder, sizeof g_MenuSys.m_Folder, "Menu\\");
  }
  // Frees what MakePools made (harmless when the manager's Release did).
  static void FreePools() {
    delete[] g_MenuSys.m_Menus;
    g_MenuSys.m_Menus = nullptr;
    g_MenuSys.m_NumMenus = 0;
    g_MenuSys.m_CurrentMenu = g_MenuSys.m_OpenMenus = nullptr;
    FreeActionPool();
    FreeItemPool();
    FreeValuePools();
    FreeStringStore();
  }
  static CMenu* Menu(int index) {
    return index >= 0 && index < g_MenuSys.m_NumMenus ? &g_MenuSys.m_Menus[index] : nullptr;
  }
  // Makes menu index the current menu and the head of the open-menu stack.
  static void SetCurrentMenu(int index) { g_MenuSys.m_CurrentMenu = g_MenuSys.m_OpenMenus = Menu(index); }

  // A file below the menu folder "Menu" (a script, an include, a language file).
  void WriteScript(const std::string& name, const std::string& text) const { WriteFile("Menu/" + name, text); }
  // What work writes to the log (standard output).
  static std::string CaptureLog(const std::function<void()>& work) {
    testing::internal::CaptureStdout();
    work();
    return testing::internal::GetCapturedStdout();
  }

  // Starts the engine at 640 x 480 in a window, headless, with shaders as its
  // shader script and a white glyph page for "MenuFont"; the display's font
  // becomes that one so text is measured for real. The start-up's log goes
  // to m_EngineLog. The main ini is taken over by the engine.
  bool StartEngine(const std::string& shaders = k_MenuTestShaders) {
    PlaceReferenceVertexShader();
    WriteFile("Scripts/Menu.Shader", shaders);
    WriteFile("Art/Glyphs.Tga", WhiteTga(256, 256));
    WNDCLASSA wc{};
    wc.lpfnWndProc = EngineWindowHook;
    wc.lpszClassName = "Orvale Menu Test";
    RegisterClassA(&wc);
    g_MainWindow = CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                   nullptr, nullptr, nullptr);
    if (!g_MainWindow) return false;
    g_MainIni->SetString("Display", "Width", "640");
    g_MainIni->SetString("Display", "Height", "480");
    g_MainIni->SetString("Display", "Window", "1");
    g_MainIni->SetString("Display", "NoHard", "1");
    g_MainIni->SetString("3dEngine", "1stTime", "0");
    g_MainIni->SetString("Path", "Textures", "");
    g_MainIni->SetString("Path", "Shader01", "Scripts\\Menu.Shader");
    testing::internal::CaptureStdout();
    m_EngineStarted = EngineInit(nullptr, nullptr);
    m_EngineLog = testing::internal::GetCapturedStdout();
    if (!m_EngineStarted) return false;
    g_DisplayReady = 1;
    m_DisplayFont = FindFont("MenuFont");
    if (g_Display) g_Display->m_CurrentFont = m_DisplayFont;
    return true;
  }

  CMenuManagerSys* m_Manager = nullptr;
  bool m_EngineStarted = false;
  std::string m_EngineLog;
  CKelFontEx* m_DisplayFont = nullptr;  // a menu font: the manager's Release deletes it

 private:
  // A 32-bit top-origin TGA of width x height, all opaque white.
  static std::string WhiteTga(int width, int height) {
    std::string tga(18, '\0');
    tga[2] = 2;  // uncompressed true colour
    tga[12] = static_cast<char>(width & 0xFF);
    tga[13] = static_cast<char>(width >> 8);
    tga[14] = static_cast<char>(height & 0xFF);
    tga[15] = static_cast<char>(height >> 8);
    tga[16] = 32;
    tga[17] = 0x28;  // 8 alpha bits, top origin
    tga.append(static_cast<size_t>(width) * height * 4, '\xFF');
    return tga;
  }
};
