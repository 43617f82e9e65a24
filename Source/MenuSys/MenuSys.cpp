// The menu manager base: start-up and shut-down of the menu system, the
// lookups of menus and fonts, and the internal values scripts read through
// '#' names. The manager object holds no state: everything lives in g_MenuSys
// and the pools of the other menu files, so a game's derived manager only
// changes behaviour. Release clears every pointer it frees, which makes a
// second Release (the destructor's) harmless.
#include "MenuSys.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Dispx8.h"
#include "KelFile.h"
#include "KelMath.h"
#include "KelFontEx.h"
#include "KelPak.h"
#include "KelString.h"
#include "KelSystem.h"
#include "MenuAction.h"
#include "MenuItem.h"
#include "MenuScript.h"
#include "MenuRuntime.h"
#include "MenuStack.h"
#include "MenuStrings.h"
#include "MenuSysLocal.h"
#include "MenuValues.h"
#include "MenuVariables.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "ShaderLibrary.h"

// Reads the [Menu] limits, sizes the pools with them, parses Global.Def and then the .menu files
// into one CMenu array, and tears all of it down again in Release. The pools have to exist before
// the first parse, since parsing fills them. Scripts reach live values in two steps:
// FindInternalValue turns a '#' name into a code and a type, and GetInternalNumber or
// GetInternalString later turns that code into the value of the moment. Fonts are made on first
// request by FindFont and stay in a list until Release.
SMenuSystem g_MenuSys;
SMenuItem g_ApplyItem;
CMenuManagerSys* g_MenuManager = nullptr;

namespace {

// The longest menu folder name; one more is refused.
const int MAX_MENU_FOLDER_NAME = 63;
// [Menu] limits outside 1..MAX_MENU_LIMIT take their defaults.
const int MAX_MENU_LIMIT = 65536;
// A D3DCOLOR holds alpha, red, green and blue from the top byte down, so this is black with alpha
// 127 of 255, about half opaque.
const D3DCOLOR k_FontBackground = 0x7f000000;
// Where a failed release of the menus' shaders says it happened.
const char* const k_SourceName = "..\\Source\\MenuSys.cpp";

// m_Code is what a parsed parameter stores in place of a value; m_Type says whether that value is
// a number or a string.
struct SInternalValue {
  int m_Code;
  const char* m_Name;
  int m_Type;
};
const SInternalValue k_InternalValues[] = {
    {INTERNAL_MAX_ANISOTROPY, "MaxAnisotropicLevel", PARAM_INTERNAL_NUMBER},
    {INTERNAL_VERSION, "Version", PARAM_INTERNAL_STRING},
    {INTERNAL_FPS, "Fps", PARAM_INTERNAL_NUMBER},
    {INTERNAL_DEMO_RENAME, "DemoRename", PARAM_INTERNAL_STRING},
    {INTERNAL_TIME_BACK, "TimeBack", PARAM_INTERNAL_NUMBER},
};

struct SValueKind {
  const char* m_Word;
  int m_Kind;
};
// #ImageGI and #ImageGiSize share one kind, so the kind alone cannot tell which of the two words a
// script used.
const SValueKind k_ValueKinds[] = {
    {"#Num", KIND_NUM},
    {"#%", KIND_PERCENT},
    {"#Text", KIND_TEXT},
    {"#VideoSize", KIND_VIDEO_SIZE},
    {"#VideoBits", KIND_VIDEO_BITS},
    {"#VideoHertz", KIND_VIDEO_HERTZ},
    {"#VideoDevice", KIND_VIDEO_DEVICE},
    {"#Image", KIND_IMAGE},
    {"#ImageGI", KIND_IMAGE_GI},
    {"#ImageGiSize", KIND_IMAGE_GI},
    {"#Entry", KIND_ENTRY},
    {"#None", KIND_NONE},
};

// One [Menu] limit; a value the pools cannot take gives the default.
int ReadLimit(const char* key, int defaultValue) {
  if (!g_MainIni) return defaultValue;
  const double read = g_MainIni->GetDouble("Menu", key, defaultValue);
  // The value is brought into int range before the test, so a huge setting such as 1e12 is refused
  // as too large instead of overflowing in the conversion.
  const int value = SaturatedInt(read);
  if (value >= 1 && value <= MAX_MENU_LIMIT) return value;
  std::printf("Warning: [Menu] %s = %g is out of range (1 to %d); %d used\n", key, read, MAX_MENU_LIMIT, defaultValue);
  return defaultValue;
}

// The menu files of the pattern, directories not counted.
int CountMenuFiles(const char* pattern) {
  _finddata64i32_t record{};
  int count = 0;
  // Passing 0 starts the search, passing the last result continues it, and a result of 0 ends it.
  for (int c = FindFile(pattern, &record, 0); c != 0; c = FindFile(pattern, &record, c))
    if (!(record.attrib & _A_SUBDIR)) ++count;
  return count;
}

// Seconds left of the top open menu's timer, rounded.
float TimeBack() {
  const CMenu* top = g_MenuSys.m_OpenMenus;
  if (!top) return 0.0f;
  // A negative m_Timer hands the limit over to the menu's own $1, which SetMenuVariable can change
  // while the menu is current.
  const double limit = top->m_Timer >= 0.0f ? top->m_Timer : top->m_RuntimeVariables[0];
  // g_EngineClock is in seconds, g_MenuOpenTime in thousandths. With a limit of 10, a menu opened
  // at 5000 and a clock of 7.2, 2.2 seconds have passed and 7.8 remain, which rounds to 8.
  const double elapsed = (g_EngineClock * 1000.0 - g_MenuOpenTime) / 1000.0;
  return static_cast<float>(SaturatedInt(limit - elapsed + 0.5));
}

// Shader names without case, '/' and '\\' alike (the library keeps '\\').
bool SameShaderName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char ca = *a == '/' ? '\\' : *a, cb = *b == '/' ? '\\' : *b;
    if (std::tolower(static_cast<unsigned char>(ca)) != std::tolower(static_cast<unsigned char>(cb))) return false;
    // Both characters are equal here, so a zero means that the names ended together; a name that
    // is only the start of the other has already failed the comparison above.
    if (!ca) return true;
  }
}

}  // namespace

CMenuManagerSys::CMenuManagerSys() {
  g_MenuSys.m_Menus = nullptr;
  g_MenuSys.m_NumMenus = 0;
  g_MenuSys.m_CurrentMenu = nullptr;
  g_MenuSys.m_OpenMenus = nullptr;
  // Nothing is loaded before the first manager is made (the framework makes
  // its manager before the language), so clearing loses nothing.
  g_CurrentLanguage = SLangTable();
  g_FallbackLanguage = SLangTable();
  g_NumRtVariables = 0;
  g_MenuSys.m_UpdateGuard = 0;
  g_MenuRun = SMenuRuntime();
  g_MenuManager = this;
}

CMenuManagerSys::~CMenuManagerSys() {
  Release();
  // A manager made later has put itself in g_MenuManager, and that registration must survive the
  // end of this one.
  if (g_MenuManager == this) g_MenuManager = nullptr;
}

int CMenuManagerSys::FindInternalValue(const char* name, CParam* param) {
  if (!name || !param) return 0;
  if (*name == '#') ++name;
  for (const SInternalValue& value : k_InternalValues) {
    if (StrICmp(name, value.m_Name) != 0) continue;
    // The code is stored, not the current value, so a parameter parsed once can still show a
    // changing value such as the frame rate.
    param->m_Value.m_Number = static_cast<float>(value.m_Code);
    // Just the type bits are replaced; the other flags in m_Type stay as they were.
    param->m_Type = (param->m_Type & ~PARAM_TYPE_MASK) | value.m_Type;
    return 1;
  }
  return 0;
}

float CMenuManagerSys::GetInternalNumber(int code, CParam*) {
  switch (code) {
    case INTERNAL_MAX_ANISOTROPY: return g_Display ? static_cast<float>(g_Display->m_Caps.MaxAnisotropy) : 0.0f;
    case INTERNAL_FPS: return g_FrameRate;
    case INTERNAL_TIME_BACK: return TimeBack();
    default: return 0.0f;
  }
}

const char* CMenuManagerSys::GetInternalString(int code, CParam*) {
  switch (code) {
    case INTERNAL_VERSION: return k_FrameworkVersion;
    case INTERNAL_DEMO_RENAME:
      if (!g_CurrentDemoName) return "NoDemo";
      // The number is padded to three digits: 7 gives "_007", while 1234 keeps all four. The text
      // lives in the shared g_NumberBuffer, so it must be used or copied before that buffer is
      // written again.
      std::snprintf(g_NumberBuffer, sizeof g_NumberBuffer, "%s_%03d", GetFileNamePart(g_CurrentDemoName),
                    g_CurrentDemoNumber);
      return g_NumberBuffer;
    default: return "";
  }
}

int CMenuManagerSys::KeepMenusOpen() { return 1; }
void CMenuManagerSys::OnItemParsed(CMenu*) {}
void CMenuManagerSys::OnItemReset(CMenu*, SMenuItem*) {}

// An unknown word returns 0 and leaves *kind untouched, so the caller's earlier value stands.
int CMenuManagerSys::ParseValueKind(float* kind, const char* word) {
  if (!kind || !word) return 0;
  for (const SValueKind& entry : k_ValueKinds) {
    if (StrICmp(word, entry.m_Word) != 0) continue;
    *kind = static_cast<float>(entry.m_Kind);
    return 1;
  }
  return 0;
}

// Init asks this hook first and uses the global DefineVariable when it returns 0; an override that
// returns nonzero must have defined the variable itself.
int CMenuManagerSys::DefineVariable(CMenu*, const char*, SMenuVariable*) { return 0; }
int CMenuManagerSys::ParseItemKeyword(SMenuItem*, const char*, const char*&, CMenu*, int&, const char*&, int&) {
  return 0;
}
int CMenuManagerSys::ParseActionCommand(SMenuItem*, SMenuAction*, const char*, const char*&, CMenu*) { return 0; }
int CMenuManagerSys::UpdateItem(SMenuItem*, const float*, int, int, CMenu*) { return 0; }
int CMenuManagerSys::FormatItemValue(SMenuItem*, char*, int) { return 0; }

int CMenuManagerSys::Init(const char* folder, const char* language) {
  if (!folder) folder = "";
  // A second Init starts from nothing rather than leaking the first's pools.
  if (g_MenuSys.m_MaxAction) Release();
  const DWORD start = timeGetTime();
  g_MenuSys.m_Help = TrackIniEntry("Game", "Help", 1);

  SMenuSystem& s = g_MenuSys;
  // ReadLimit gives at least 1, so m_MaxAction is nonzero from here until Release; the test at the
  // top of Init relies on that to detect an earlier start.
  s.m_MaxAction = ReadLimit("MaxAction", 512);
  s.m_MaxCfg = ReadLimit("MaxCfg", 256);
  s.m_MaxParam = ReadLimit("MaxParam", 2048);
  s.m_MaxItem = ReadLimit("MaxItem", 512);
  s.m_MaxIniCode = ReadLimit("MaxIniCode", 256);
  s.m_IniTextSize = ReadLimit("IniTextSize", 2048);
  CreateActionPool(s.m_MaxAction);
  CreateValuePools(s.m_MaxCfg, s.m_MaxParam);
  CreateItemPool(s.m_MaxItem);
  CreateStringStore(s.m_MaxIniCode, s.m_IniTextSize);
  std::printf("\tsizeof => item: %d; menu: %d; action: %d\n", static_cast<int>(sizeof(SMenuItem)),
              static_cast<int>(sizeof(CMenu)), static_cast<int>(sizeof(SMenuAction)));

  s.m_Cursor = GetShader("Menu/Cursor", SHADER_USED_IN_2D, 1);
  s.m_CursorLeft = GetShader("Menu/CursorLeft", SHADER_USED_IN_2D, 1);
  s.m_CursorRight = GetShader("Menu/CursorRight", SHADER_USED_IN_2D, 1);
  // A fresh object supplies the default mouse position, symbols and cursor zone. Assigning it
  // whole to g_MenuSys would also wipe the limits and the shader pointers set just above.
  const SMenuSystem starting;
  s.m_MouseX = starting.m_MouseX;
  s.m_MouseY = starting.m_MouseY;
  std::memcpy(s.m_SelectSymbols, starting.m_SelectSymbols, sizeof s.m_SelectSymbols);
  std::memcpy(s.m_CursorZone, starting.m_CursorZone, sizeof s.m_CursorZone);

  if (g_MainIni) g_MainIni->SetNumber("VideoMode", "NbDevice", g_AdapterCount);
  // A language that is already loaded is kept, whatever the language argument says.
  if (!g_CurrentLanguage.m_Loaded) LoadLanguage(folder, language ? language : "English", 1);

  char pattern[FIND_PATH_SIZE];
  std::snprintf(pattern, sizeof pattern, "%s\\*.menu", folder);
  const int numFiles = CountMenuFiles(pattern);
  if (numFiles > 0) {
    if (static_cast<int>(std::strlen(folder)) >= MAX_MENU_FOLDER_NAME) {
      std::printf("Error: dir name '%s' for Menus is too long ! (Max = %d characters)\n", folder, MAX_MENU_FOLDER_NAME);
      s.m_NumMenus = 0;
      return 0;
    }
    std::snprintf(s.m_Folder, sizeof s.m_Folder, "%s\\", folder);
    // Slot 0 belongs to Global.Def, which the *.menu pattern does not count. Twelve files
    // therefore give 13 menus, with the files in slots 1 to 12.
    s.m_NumMenus = numFiles + 1;
    g_EngineState = -1;
    s.m_Menus = new CMenu[s.m_NumMenus];
    CMenu* global = &s.m_Menus[0];
    ParseMenuFile("Global.Def", global);

    // SetMenuVariable ignores writes while no menu is current, so the global menu stands in while
    // $1 to $4 are defined with the value 0.
    s.m_CurrentMenu = global;
    for (int i = 1; i <= 4; ++i) {
      char definition[8];
      std::snprintf(definition, sizeof definition, "$%d 0", i);
      SMenuVariable variable;
      if (!DefineVariable(global, definition, &variable)) ::DefineVariable(definition, global);
    }
    s.m_CurrentMenu = nullptr;

    s.m_DrawFpsItem = nullptr;
    // The other menu files are parsed after this search, so an item named DrawFps in one of them
    // is not found here; the first match wins.
    for (int i = 0; g_ItemPool && i < g_NumItems; ++i)
      if (StrICmp(g_ItemPool[i].m_Graphics.m_Name, "DrawFps") == 0) {
        s.m_DrawFpsItem = &g_ItemPool[i];
        break;
      }
    // The files may have changed since they were counted: never past the array.
    _finddata64i32_t record{};
    int next = 1;
    for (int c = FindFile(pattern, &record, 0); c != 0 && next < s.m_NumMenus; c = FindFile(pattern, &record, c)) {
      if (record.attrib & _A_SUBDIR) continue;
      char name[sizeof record.name];
      Strncpy(name, GetFileNamePart(static_cast<const char*>(record.name)), sizeof name);
      ParseMenuFile(name, &s.m_Menus[next++]);
    }
    g_EngineState = 1;
  }

  g_ApplyItem.m_Graphics.m_Text = "Apply";
  // This points at the slot after the last parsed action, so it can be set only once parsing has
  // fixed g_NumActions.
  g_ApplyItem.m_Actions = g_ActionPool ? &g_ActionPool[g_NumActions] : nullptr;
  ClearApplySnapshot();

  const double elapsed = static_cast<double>(timeGetTime() - start);
  const int cfgUsed = UsedCfgCount(), paramUsed = UsedParamCount();
  std::printf("\t%d Menus loaded in %g ms; %d Items; %d Actions; %d VarRT; %d Cfg; %d Param\n", s.m_NumMenus, elapsed,
              g_NumItems, g_NumActions, g_NumRtVariables, cfgUsed, paramUsed);
  // The figure covers the used CCfg and CParam entries alone, not menus, items or actions, and is
  // rounded down to whole KB.
  std::printf(
      "\t==> Memory needed for menu structures : %d KB\n",
      static_cast<int>((static_cast<size_t>(cfgUsed) * sizeof(CCfg) + static_cast<size_t>(paramUsed) * sizeof(CParam)) /
                       1024));

  s.m_OpenMenus = nullptr;
  s.m_CurrentMenu = nullptr;
  if (g_MainIni) g_MainIni->SetNumber("VideoMode", "DeviceNum", g_Display ? g_Display->m_Adapter : 0);
  s.m_CursorShown = 1;
  s.m_InputCaptured = 0;
  // Success needs at least one .menu file besides the global menu. On 0 the pools stay allocated
  // until Release or the next Init.
  return s.m_NumMenus > 1 ? 1 : 0;
}

void CMenuManagerSys::Release() {
  SMenuSystem& s = g_MenuSys;
  // Unapplied changes are put back first, while the menus, pools and stored strings still exist.
  RevertApplyValues();
  if (s.m_NumMenus > 0)
    std::printf("\tNbIniCode = %d (Max = %d); Size = %d bytes (Max = %d)\n", StoredStringCount(), s.m_MaxIniCode,
                LastStringOffset(), s.m_IniTextSize);
  s.m_CurrentMenu = nullptr;
  s.m_OpenMenus = nullptr;

  // The number serves only to identify the call in the warning text.
  ReleaseMenuShader(s.m_Cursor, 1222);
  ReleaseMenuShader(s.m_CursorLeft, 1223);
  ReleaseMenuShader(s.m_CursorRight, 1224);
  ReleaseMenuShader(s.m_ImageSelected, 1225);

  while (s.m_Fonts) {
    CKelFontEx* font = s.m_Fonts;
    // The list head moves on before the delete, because the link is read from the font itself.
    s.m_Fonts = static_cast<CKelFontEx*>(font->next);
    // The display would otherwise keep a pointer to a deleted font.
    if (g_Display && g_Display->m_CurrentFont == font) g_Display->m_CurrentFont = nullptr;
    delete font;
  }

  delete[] s.m_Menus;
  s.m_Menus = nullptr;
  s.m_NumMenus = 0;
  s.m_DrawFpsItem = nullptr;
  g_ApplyItem.m_Actions = nullptr;
  FreeLanguageTables();
  FreeActionPool();
  FreeItemPool();
  FreeValuePools();
  // FreeStringStore has the main ini copy the texts it still holds from the buffer, so settings
  // changed by menus outlive the store.
  FreeStringStore();
  ClearRtVariables();
  // Zero limits mark the system as not started, so the next Init does not call Release again.
  s.m_MaxAction = s.m_MaxCfg = s.m_MaxParam = s.m_MaxItem = s.m_MaxIniCode = s.m_IniTextSize = 0;
}

// Names are compared without case and the lowest slot wins, so the global menu in slot 0 is found
// before a file's menu of the same name.
CMenu* FindMenu(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; g_MenuSys.m_Menus && i < g_MenuSys.m_NumMenus; ++i)
    if (StrICmp(g_MenuSys.m_Menus[i].m_Name, name) == 0) return &g_MenuSys.m_Menus[i];
  return nullptr;
}

// A name not in the list gets a new font instead of a null result. The list owns it and Release
// deletes it, so callers must not delete it or keep the pointer past Release.
CKelFontEx* FindFont(const char* name) {
  if (!name) name = "";
  for (CKelFontEx* font = g_MenuSys.m_Fonts; font; font = static_cast<CKelFontEx*>(font->next))
    if (font->m_Shader && SameShaderName(font->m_Shader->m_Name, name)) return font;
  CKelFontEx* font = new CKelFontEx(name, k_FontBackground);
  font->InsertBefore(g_MenuSys.m_Fonts);
  g_MenuSys.m_Fonts = font;
  return font;
}

CMenu* TopMenu() { return g_MenuSys.m_OpenMenus; }

// The current menu need not be the top open one: during Init the global menu is current with
// nothing open.
const char* CurrentMenuName() { return g_MenuSys.m_CurrentMenu ? g_MenuSys.m_CurrentMenu->m_Name : "<not in menu>"; }

void ReleaseMenuShader(SShader*& shader, int line) {
  if (!shader) return;
  if (ReleaseShader(shader) < 0)
    std::printf("Warning: bad release (%s, on file %s, line %d)\n", shader->m_Name, k_SourceName, line);
  // The caller's pointer is cleared even after a failed release, so a repeated call does nothing.
  shader = nullptr;
}
