/*
 * Runs the game's application object from start to exit. Init builds the program in stages: system
 * and log, main ini, language, controls, engine, sound and models, where later stages read
 * settings or objects of earlier ones. After that, MenuStartUp opens the menus, Frame draws and
 * measures the frame rate, ApplyVideoSettings rebuilds the display and Exit saves and ends the
 * process. They share their state through globals, above all g_MainIni, g_MenuState, g_Display and
 * g_Models. Window messages enter through GameWndProc, which handles a few and passes others to
 * the system or engine handlers.
 */
#include "GameSys.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <direct.h>
#include <fileapi.h>
#include <objbase.h>
#include <wininet.h>
#include <winreg.h>

#include "Controls.h"
#include "Dispx8.h"
#include "KelFile.h"
#include "KelInput.h"
#include "KelPak.h"
#include "KelPrint.h"
#include "KelRandom.h"
#include "KelSound.h"
#include "KelString.h"
#include "KelSysInfo.h"
#include "KelSystem.h"
#include "KelFontEx.h"
#include "MenuSys.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "SpecialFx.h"
#include "MusicChannel.h"
#include "Network.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "SoundFamily.h"
#include "SpriteBatch.h"

// Set by the constructor and cleared by the destructor if it still names that object; free
// functions and window callbacks reach the application through it.
CGameSys* g_GameSys = nullptr;
// The defaults behind g_MainIni, linked as its parent. The link has to be cut before this ini is
// deleted.
CKelIni* g_GameSysIni = nullptr;
char g_IniName[INI_NAME_SIZE] = {};
char g_ProfileFolder[64] = {};
int g_ProfileStartUp = 0;
int g_MaxPlayers = 0;
int g_MaxMesh = 0;
// OpenMainIni passes these two to Reserve, so an application that needs more room must change them
// before Init.
int g_ReservedSections = 32;
int g_ReservedEntries = 512;
int g_GameRunning = 0;
// Points into s_TrackedNodes and owns nothing; UntrackIniEntries sets it back to null.
CGameSys::CIniEntry* g_DevMode = nullptr;
// Milliseconds per game step, 33.3 at 30 steps a second, until ReadFrameTiming reads the ini.
double g_StepLength = 1000.0 / 30.0;
double g_StepCounter = 0.0;
double g_StepClockBase = 0.0;
double g_TimeScale = 1.0;
int g_BoostFps = 1;
int g_FasterThanGame = 0;
int g_GamePaused = 0;
int g_InFrame = 0;
int g_OverlayFlag = 0;
float g_FrameRate = 0.0f;
// Detail nodes drawn per frame are held below this. 800 is the start value and the one
// AdaptDetailLimit returns to once the limit covers the whole node count.
int g_DetailLimit = 800;
int g_NodeCount = 800;
int g_MovieFrames = 0;
const char* const* g_AppMusicFolders = nullptr;
int g_AppMusicChannels = 0;
int g_SystemClass = 3;
int g_MeshLOD = 0;
// Holds g_MaxMesh slots. Several slots may hold the same mesh or the shared default quad, so
// meshes are deleted through DeleteModel rather than slot by slot.
CMesh** g_Models = nullptr;
int g_MenuOption = 0;
CKelFontEx* g_HugeChars = nullptr;
// Also the menus' base "#Version".
extern const char* const k_FrameworkVersion = "1.0.95";

namespace {

const char* const k_BuildDate = "Jan  4 2007";
const char* const k_FrameworkBuildTime = "13:56:57";
const int MAX_INI_NAME = 64;
// Where a failed release of this file's shaders says it happened.
const char* const k_SourceName = "..\\SOURCE\\GameSys\\GameSys.cpp";

// The loading screen's text: cells of 18 x 24 at y 20, 20 units in from the
// side it is aligned to.
const float LOADING_CELL_WIDTH = 18.0f, LOADING_CELL_HEIGHT = 24.0f;
const float LOADING_TEXT_Y = 20.0f, LOADING_MARGIN = 20.0f;
// The developer views' rectangle of the mirror texture: x, y, width, height.
const float k_MirrorDebugRect[4] = {0.0f, 256.0f, 128.0f, 128.0f};

// A null m_Entry marks a free slot. The nodes are static, so releasing one only clears its fields.
CGameSys::CIniEntry s_TrackedNodes[CGameSys::NUM_TRACKED_ENTRIES];
CGameSys::CIniEntry* s_TrackedList = nullptr;
HHOOK s_KeyboardHook = nullptr;
int s_MenuStartAllowed = 1;
// The plain menu manager the framework made when the application set none;
// an application's own manager is the application's to release.
CMenuManagerSys* s_OwnMenuManager = nullptr;
float s_MoviePeriod = 0.0f;

// The frame-rate measurement.
bool s_RateStarted = false;
int s_FrameCount = 0;
int s_LastFrameCount = 0;
ULONGLONG s_LastRateCounter = 0;
PerfCounter s_FrameCounterStats{};
PerfCounter s_OverlayCounterStats{};

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

void ReportSystem() {
  MEMORYSTATUS memory{};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  // The texts start as "Unknown", which is what the log shows when a registry key cannot be
  // opened.
  char name[128] = "Unknown", id[128] = "Unknown", vendor[64] = "Unknown";
  int mhz = -1;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    ReadRegString(key, "Identifier", id, sizeof id, "Unknown");
    ReadRegString(key, "VendorIdentifier", vendor, sizeof vendor, "Unknown");
    ReadRegString(key, "ProcessorNameString", name, sizeof name, "Unknown");
    ReadRegDword(key, "~MHz", &mhz, -1);
    RegCloseKey(key);
  }
  std::printf("\tCpuName: %s\n\tCPU Id: %s (%s)\n\tSpeed: %d mhz; RAM: %d MB\n", name, id, vendor, mhz,
              static_cast<int>(static_cast<ULONGLONG>(memory.dwTotalPhys) >> 20));
  char product[128] = "Unknown", version[32] = "Unknown", build[32] = "Unknown", pack[64] = "Unknown";
  g_SystemClass = 3;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    ReadRegString(key, "ProductName", product, sizeof product, "Unknown");
    ReadRegString(key, "CurrentVersion", version, sizeof version, "Unknown");
    ReadRegString(key, "CurrentBuildNumber", build, sizeof build, "Unknown");
    ReadRegString(key, "CSDVersion", pack, sizeof pack, "Unknown");
    RegCloseKey(key);
    // "Microsoft Windows XP" gives 0, a name with "2000" gives 1 and other names give 2. The 3 set
    // above stays when the key cannot be opened.
    g_SystemClass = std::strstr(product, "XP") ? 0 : std::strstr(product, "2000") ? 1 : 2;
  }
  std::printf("\tOS: %s v%s build #%s (%s)\n", product, version, build, pack);
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// An entry that was not found reads as 0.0 instead of being dereferenced.
double CGameSys::CIniEntry::GetDouble() const { return m_Entry ? m_Entry->GetDouble() : 0.0; }

// Cuts the first token off in place and returns the offset of the next one, or of the terminator
// when none follows. In '"a b" -Menu' the closing quote is at 4; "a b" moves to the front and the
// result is 6, the position of '-'.
int TokenizeCommandLine(char* text) {
  int i = 0;
  if (text[0] == '"') {
    int j = 1;
    while (text[j] && !(text[j] == '"' && (IsBlankChar(text[j + 1]) || text[j + 1] == 0))) ++j;
    // A quote closes the token only before a blank or the end, so one inside a word is kept.
    // Without a closing quote the token runs to the end of the text.
    const bool closed = text[j] == '"';
    std::memmove(text, text + 1, static_cast<size_t>(j - 1));
    text[j - 1] = 0;
    i = closed ? j + 1 : j;
    if (closed) text[j] = 0;
  } else {
    while (text[i] && !IsBlankChar(text[i])) ++i;
    // Steps over the blank it replaced but never over the terminator, so the caller's loop ends
    // there.
    if (text[i]) text[i++] = 0;
  }
  while (text[i] && IsBlankChar(text[i])) ++i;
  return i;
}

CKelIni* OpenGameSysIni(const char* name) {
  char test[MAX_INI_NAME];
  std::snprintf(test, sizeof test, "%s.test", name);
  if (CKelFile* f = CreateDiskFile(test, 0)) {
    f->Close();
    // Through the file layer, which maps the program's path form ('\' folders, any case).
    DeleteFileA(test);
    return new CKelIni(name);
  }
  char fallback[MAX_INI_NAME];
  std::snprintf(fallback, sizeof fallback, "c:\\%s", name);
  CKelFile* f = OpenDiskFile(fallback, 0, 0);
  // An existing file is preferred, so that creating one does not discard settings stored there.
  if (!f) f = CreateDiskFile(fallback, 0);
  if (f) {
    f->Close();
    return new CKelIni(fallback);
  }
  CKelIni* ini = new CKelIni(name);
  Strncpy(ini->m_Name, fallback, INI_NAME_SIZE);
  return ini;
}

// The parameters are key then section, the reverse of FindEntry and TrackIniEntry; both are
// strings, so a swap compiles without complaint.
CKelIni::SEntry* GetOrCreateIniEntry(const char* key, const char* section, double defaultValue) {
  if (!g_MainIni) return nullptr;
  CKelIni::SEntry* entry = g_MainIni->FindEntry(section, key);
  if (entry) return entry;
  g_MainIni->SetNumber(section, key, defaultValue);
  // The parent's value beats defaultValue: with 0 asked for and 2 in the parent, the new entry
  // ends as 2. Text is copied as text and a plain number as a number.
  if (g_MainIni->m_Parent) {
    if (CKelIni::SEntry* parent = g_MainIni->m_Parent->FindEntry(section, key)) {
      if (parent->m_Value) g_MainIni->SetString(section, key, parent->m_Value);
      else g_MainIni->SetNumber(section, key, parent->m_Number);
    }
  }
  entry = g_MainIni->FindEntry(section, key);
  // A full ini gives none: handing out another entry would let the caller's
  // writes change an unrelated saved setting.
  if (!entry) std::printf("Error : can't create new entry '%s/%s' in %s !?!?!\n", section, key, g_MainIni->m_Name);
  return entry;
}

CGameSys::CIniEntry* TrackIniEntry(const char* section, const char* key, double defaultValue) {
  CKelIni::SEntry* entry = GetOrCreateIniEntry(key, section, defaultValue);
  CGameSys::CIniEntry* node = nullptr;
  for (CGameSys::CIniEntry& n : s_TrackedNodes)
    if (!n.m_Entry) {
      node = &n;
      break;
    }
  if (!node) {
    std::printf("Error: not enough slots to track all Ini Entries (Max = %d)!!\n", CGameSys::NUM_TRACKED_ENTRIES);
    node = &s_TrackedNodes[0];
  }
  // The two pointers are kept, not the texts, because RefindTrackedIniEntries looks them up later.
  // Callers must pass strings that outlive the tracking, such as literals.
  node->m_Section = section;
  node->m_Key = key;
  node->m_Entry = entry;
  if (!s_TrackedList) {
    s_TrackedList = node;
  } else if (node != s_TrackedList && !node->next && !node->prev) {
    // A node already linked has a neighbour, so this test keeps it from being added to the list
    // twice.
    node->AppendTo(s_TrackedList);
  }
  return node;
}

// Entry pointers belong to one ini object. After g_MainIni is replaced they are found again by
// section and key, and created if the new ini lacks them.
void RefindTrackedIniEntries() {
  for (CGameSys::CIniEntry& n : s_TrackedNodes)
    if (n.m_Entry && n.m_Section && n.m_Key) n.m_Entry = GetOrCreateIniEntry(n.m_Key, n.m_Section, 0.0);
}

void UntrackIniEntries() {
  // The nodes are unlinked while the list still stands, and the head is dropped after the loop.
  // This has to happen before the inis go, since m_Entry points into them.
  for (CGameSys::CIniEntry& n : s_TrackedNodes) {
    n.Unlink();
    n.m_Entry = nullptr;
    n.m_Section = n.m_Key = nullptr;
  }
  s_TrackedList = nullptr;
  g_DevMode = nullptr;
}

void ResetGameTimer() {
  // The tick after the reset gives g_FrameTime a fresh value to use as the base, so time spent
  // loading or inactive is not counted as game steps owed.
  ResetFrameTimer();
  TickFrameTimer();
  g_StepClockBase = g_FrameTime;
  g_StepCounter = 0.0;
}

namespace {

// One picture of the loading screen, drawn at once over x0, y0 - x1, y1 of the
// 640 x 480 space and given back.
void DrawLoadingPicture(const char* name, float x0, float y0, float x1, float y1) {
  SShader* shader = GetShader(name, SHADER_USED_IN_2D, 1);
  DrawScreenRect(shader, 0.0f, 0xFFFFFFFF, x0, y0, x1, y1);
  // Negative results are errors and go to the log with the place of the release.
  const int released = ReleaseShader(shader);
  if (released < 0) WarnBadRelease(released, k_SourceName, __LINE__);
}

}  // namespace

void DrawLoadingScreen() {
  // This runs as Draw2DHook, which is installed before the engine has started, so the display may
  // not exist yet.
  if (!g_Display || !g_Display->m_Device) return;
  g_Display->m_CurrentFont = g_HugeChars;
  g_Display->Clear(D3DCLEAR_TARGET, 0xFF000000, 0.5f, nullptr);
  DrawLoadingPicture("Menu/Intro", 0.0f, 0.0f, 640.0f, 480.0f);
  if (FileExists("Menu/Art/PublisherLogo.jpg"))
    DrawLoadingPicture("Menu/PublisherLogo", 455.8f, 356.0f, 635.0f, 475.0f);
  // The hook is set before CreateHugeChars has run; until then only the pictures appear.
  if (!g_HugeChars) return;
  CKelFontEx& font = *g_HugeChars;
  font.m_Background = 0;
  font.m_CellWidth = LOADING_CELL_WIDTH;
  font.m_CellHeight = LOADING_CELL_HEIGHT;
  font.m_LineHeight = LOADING_CELL_HEIGHT;
  font.m_Align = MainInt("Menu", "LoadJustH", 0);
  font.m_BackgroundKind = 1;
  const char* text = GetText("loading", 1);
  float width = 0.0f, height = 0.0f;
  // Measured after the cell size is set, because the width decides where the text starts. For a
  // width of 180, alignment 1 gives x = 640 - 20 - 180 = 440 and alignment 2 gives 320 - 90 = 230.
  g_Display->MeasureText(&width, &height, 0, text);
  float x = LOADING_MARGIN;
  if (font.m_Align == 1) x = 640.0f - LOADING_MARGIN - width;
  else if (font.m_Align == 2) x = 320.0f - width / 2.0f;
  g_Display->m_TextX = x;
  g_Display->m_TextY = LOADING_TEXT_Y;
  // Passed through "%s" so that a percent sign in a translated text is printed and not read as a
  // format.
  g_Display->PrintText("%s", text);
}

void DrawOverlay() {
  s_OverlayCounterStats.m_Start = ReadTimeStampCounter();
  if (g_MenuState > 0) {
    // RenderMenus itself draws nothing while the menus are already being drawn
    // (a frame pumped from inside their own drawing pass).
    RenderMenus();
    if (g_Display) g_Display->m_CurrentFont = g_HugeChars;
  } else {
    if (g_Display) g_Display->m_CurrentFont = g_HugeChars;
    // The loading screen may have left the font aligned to the right or centred; the overlay
    // starts from the left again.
    if (g_HugeChars) g_HugeChars->m_Align = 0;
    // DevMode 1 gives the developer line alone; 2 and more the debug views too.
    if (TrackedValue(g_DevMode, 0.0) >= 2.0) {
      if (g_WaterFx) WaterFxDebugView();
      if (g_MirrorPage) DrawTextureDebug(g_MirrorPage, k_MirrorDebugRect, 0.0f);
    }
  }
  s_OverlayCounterStats.Stop();
}

// With a cap of 30, a rate above 27 raises the limit by one and a rate below 24 lowers it, by 1
// or, below 19.5, by 5. Between 24 and 27 it stays, which keeps the detail from flickering up and
// down.
int AdaptDetailLimit(int limit, int nodeCount, float rate, int cap) {
  if (rate > 0.9f * cap) {
    if (limit >= nodeCount) return 800;
    return limit + 1;
  }
  if (rate < 0.8f * cap) {
    // A limit above the node count hides nothing, so it drops to just below the count at once: 800
    // with 120 nodes becomes 119 instead of creeping down.
    if (limit > nodeCount) return nodeCount - 1;
    if (limit > 0) {
      limit -= rate < 0.65f * cap ? 5 : 1;
      return limit < 0 ? 0 : limit;
    }
  }
  return limit;
}

const char* ModelSectionName(char* name, int size, CKelIni* ini, int level) {
  static const char* const k_Suffix[5] = {"_ll", "_l", "", "_h", "_hh"};
  char base[64];
  // The name is both input and output, so its base is copied before the loop overwrites it.
  Strncpy(base, name, sizeof base, 0);
  for (;;) {
    if (level < -2) level = -2;
    if (level > 2) level = 2;
    std::snprintf(name, static_cast<size_t>(size), "%s%s", base, k_Suffix[level + 2]);
    // Tries the wanted level and then moves one step at a time towards 0: "Model03_hh",
    // "Model03_h", "Model03". Level 0 is returned without a look in the ini, which also ends the
    // loop.
    if (level == 0 || (ini && ini->FindSection(name))) return name;
    level += level < 0 ? 1 : -1;
  }
}

void CallApplyFxVolume() {
  // The volume can change while no application object exists; the base version serves then.
  if (g_GameSys) g_GameSys->ApplyFxVolume();
  else ApplyFxVolumeBase();
}

CGameSys::CGameSys() : CKelBaseDevice(nullptr) {
  // Registered at once, so callbacks that arrive during Init already find the application.
  g_GameSys = this;
  g_MusicVolume = MUSIC_OFF;
}

CGameSys::~CGameSys() {
  if (g_Display && g_Display->m_Device)
    std::printf("\tMem available for Textures: %g MB\n", g_Display->m_Device->GetAvailableTextureMem() / 1048576.0);
  // Playback is stopped before FreeMusicChannels takes the channels away.
  StopAllMusic();
  ShutdownNetwork();
  CoUninitialize();
  FreeMusicChannels();
  // A manager supplied by the application fails this test and is left for its owner; the pointers
  // are cleared in either case.
  if (g_MenuManager && g_MenuManager == s_OwnMenuManager) delete g_MenuManager;
  s_OwnMenuManager = nullptr;
  g_MenuManager = nullptr;
  // The display only borrows the font, so its pointer is cleared before the font is deleted.
  if (g_Display && g_Display->m_CurrentFont == g_HugeChars) g_Display->m_CurrentFont = nullptr;
  delete g_HugeChars;
  g_HugeChars = nullptr;
  for (int i = 0; i < g_SoundFamilyCount; ++i) g_SoundFamilies[i].Free();
  delete[] g_SoundFamilies;
  g_SoundFamilies = nullptr;
  g_SoundFamilyCount = 0;
  if (g_SoundSystem) {
    g_SoundSystem->Release();
    delete g_SoundSystem;
    g_SoundSystem = nullptr;
  }
  g_SoundReady = 0;
  // The meshes go before the array, because DeleteModel reads and clears its slots.
  FreeModels();
  delete[] g_Models;
  g_Models = nullptr;
  FreeControls();
  // The language is loaded before the menus start; a program that never got
  // that far has no manager to free it.
  FreeLanguageTables();
  // Tracked nodes point at ini entries, so they are cleared first. Then the parent link is cut,
  // since g_MainIni is not deleted here and would otherwise point at a deleted g_GameSysIni.
  UntrackIniEntries();
  if (g_MainIni) g_MainIni->m_Parent = nullptr;
  delete g_GameSysIni;
  g_GameSysIni = nullptr;
  if (g_GameSys == this) g_GameSys = nullptr;
}

namespace {

const int MAX_COMMAND_LINE = 1024;
const int LANGUAGE_NAME_SIZE = 64;
const int MAX_UNKNOWN_OPTIONS = 16;

// What the command line asks for. Its warnings wait for the log, which the
// system layer opens.
struct SCommandLine {
  char m_Line[MAX_COMMAND_LINE];  // cut in place into the tokens
  char m_IniName[MAX_INI_NAME];
  bool m_Empty = true;
  // These point into m_Line, so they last only as long as this structure.
  const char* m_Unknown[MAX_UNKNOWN_OPTIONS];
  int m_NumUnknown = 0;
};

void SeedGameRandom() {
  // The start value comes from the clock, so runs differ; the state is saved right after seeding,
  // as the point a later restore returns to.
  g_GameRandom.Seed(timeGetTime(), 0x249248ED, 0x333332F9);
  g_GameRandom.SaveState();
}

void ParseCommandLine(const char* text, const char* iniName, SCommandLine* out) {
  Strncpy(out->m_IniName, iniName, sizeof out->m_IniName);
  Strncpy(out->m_Line, text ? text : "", sizeof out->m_Line, 0);
  g_MenuOption = 0;
  char* cursor = out->m_Line;
  while (*cursor && IsBlankChar(*cursor)) ++cursor;
  // Init uses this to choose the start state: with an empty line the menus may open.
  out->m_Empty = *cursor == 0;
  while (*cursor) {
    char* token = cursor;
    // The token is cut before it is compared, and the cursor already stands on the next one. That
    // is how "-Ini" finds its value.
    cursor += TokenizeCommandLine(cursor);
    if (token[0] != '-') continue;
    if (StrICmp(token + 1, "Ini") == 0) {
      // A final "-Ini" without a value keeps the name the application gave.
      if (*cursor) {
        char* value = cursor;
        cursor += TokenizeCommandLine(cursor);
        Strncpy(out->m_IniName, value, sizeof out->m_IniName);
      }
    } else if (StrICmp(token + 1, "Menu") == 0) {
      g_MenuOption = 1;
    } else if (out->m_NumUnknown < MAX_UNKNOWN_OPTIONS) {
      out->m_Unknown[out->m_NumUnknown++] = token;
    }
  }
}

void StartSystemLayer(SAppInfo* app, SInitSystemParams* params, const SCommandLine& commandLine) {
  InitSystem(app, params);
  for (int i = 0; i < commandLine.m_NumUnknown; ++i)
    std::printf("Warning: unknown command line '%s'\n", commandLine.m_Unknown[i]);
  std::printf("===> GameSys Init <=== (version: %s; date: %s; time: %s)\n", k_FrameworkVersion, k_BuildDate,
              k_FrameworkBuildTime);
}

// Returns the DirectX version code.
int ReportDirectXVersion() {
  char dxText[32];
  DWORD dxCode = 0;
  GetDirectXVersion(&dxCode, dxText, sizeof dxText);
  // Read as signed, so a code of 0xFFFFFFFF becomes -1 and prints as "Unknown".
  const int dxVersion = static_cast<int>(dxCode);
  std::printf("\tDirectX version: %s (0x%08X)\n",
              dxVersion == -1 || !dxText[0] ? "Unknown"
              : dxVersion <= 0              ? "none"
                                            : dxText,
              static_cast<unsigned>(dxCode));
  return dxVersion;
}

// The main ini, or the active profile's, with the defaults as its parent.
void OpenMainIni(const char* name) {
  g_MainIni = OpenGameSysIni(name);
  _mkdir("Profiles");
  std::snprintf(g_ProfileFolder, sizeof g_ProfileFolder, "Profiles\\%s",
                g_MainIni->GetStringPtr("Game", "Profile", "Default"));
  // Read before the profile's ini may take over, so the value comes from the application's own
  // ini.
  g_ProfileStartUp = g_MainIni->GetInt("Game", "ProfileStartUp", 0);
  const char* profileName = GetFileNamePart(static_cast<const char*>(g_ProfileFolder));
  bool profileMissing = false;
  if (StrICmp(profileName, "Default") != 0) {
    char profileIni[MAX_INI_NAME + 8];
    std::snprintf(profileIni, sizeof profileIni, "%s.ini", g_ProfileFolder);
    if (FileExists(profileIni)) {
      // The swap comes before TrackIniEntry below; an entry tracked earlier would point into the
      // deleted ini.
      delete g_MainIni;
      g_MainIni = new CKelIni(profileIni);
    } else {
      profileMissing = true;
    }
  }
  g_GameSysIni = new CKelIni("Scripts\\GameSys.Ini");
  // Linked after the swap, so that whichever ini ended up active gets the defaults. TrackIniEntry
  // then finds a default DevMode through this link.
  g_MainIni->m_Parent = g_GameSysIni;
  g_MainIni->Reserve(g_ReservedSections, g_ReservedEntries);
  g_DevMode = TrackIniEntry("3dEngine", "DevMode", 0);
  // The named profile has no ini file: the choice returns to "Default", which WriteProfileChoice
  // later stores again.
  if (profileMissing) {
    g_MainIni->SetString("Game", "Profile", "Default");
    Strncpy(g_ProfileFolder, "Profiles\\Default", sizeof g_ProfileFolder);
  }
}

// The texts of Game/Language, English behind them.
void LoadPlayerLanguage() {
  char language[LANGUAGE_NAME_SIZE];
  // The buffer size and the name "French" apply when the ini names no language.
  g_MainIni->GetString("Game", "Language", "French", language, sizeof language);
  LoadLanguage("Menu", language, 1);
}

// MaxPlayers and MaxMesh (unless the application set them), Intern/DxVer for
// the menus, and the model table.
void ReadPlayerAndMeshCounts(int dxVersion) {
  // Zero means the application made no choice. The count has to be final before InitControls sizes
  // its player table with it.
  if (g_MaxPlayers == 0) g_MaxPlayers = g_MainIni->GetInt("Game", "MaxPlayers", 1);
  if (g_MaxMesh == 0) g_MaxMesh = g_MainIni->GetInt("Game", "MaxMesh", 1);
  if (g_MaxPlayers < 1) g_MaxPlayers = 1;
  if (g_MaxMesh < 0) g_MaxMesh = 0;
  const int v = dxVersion;
  // Packs the version into decimal digits: 0x00090003 gives 9 * 100 + 0 * 10 + 3 = 903.
  g_MainIni->SetNumber("Intern", "DxVer", (v >> 16) * 100 + ((v >> 8) & 0xFF) % 10 * 10 + (v & 0xFF) % 10);
  delete[] g_Models;
  // Zeroed, with at least one slot, so the first LoadModels finds nulls and has no old meshes to
  // delete.
  g_Models = new CMesh*[g_MaxMesh > 0 ? g_MaxMesh : 1]();
}

// Keyboard, mouse, controller sets and bindings, and the optional message hook.
int StartControls() {
  // The hook is installed only after the devices came up, so a failed start leaves none behind.
  if (!InitControls()) return 0;
  if (g_MainIni->GetInt("Controller", "KeyboardHook", 0))
    s_KeyboardHook = SetWindowsHookExA(WH_GETMESSAGE, KeyboardHookProc, nullptr, 0);
  return 1;
}

int StartEngine(CGameSys* app, const SAppInfo* info, SInitSystemParams* params) {
  std::printf("\n=====> 3D engine init <=====\n");
  new CMoteur3D();
  // Installed before EngineInit, so the loading screen is ready for the first frame, which
  // ShowLoadingFrame draws.
  app->SetLoadingScreen();
  return EngineInit(info, params);
}

// The profile in use (and whether its menu opens at start) is what the main ini names.
void WriteProfileChoice() {
  // Stored as the bare name, so "Profiles\Default" is written as "Default" and OpenMainIni can put
  // the folder in front again.
  g_MainIni->SetString("Game", "Profile", GetFileNamePart(static_cast<const char*>(g_ProfileFolder)));
  g_MainIni->SetNumber("Game", "ProfileStartUp", g_ProfileStartUp);
}

// The engine font of the loading screen and the overlay, the display's font from now on.
void CreateHugeChars() {
  // Deleted first so that a second call does not leak; the display's font is pointed at the new
  // one below.
  delete g_HugeChars;
  g_HugeChars = new CKelFontEx("HugeChars", 0x7F000000);
  g_HugeChars->m_Flags &= ~FONT_WORD_WRAP;
  g_HugeChars->m_Shadow = 0.0f;
  if (g_Display) g_Display->m_CurrentFont = g_HugeChars;
}

void ShowLoadingFrame() {
  if (!g_Display || !g_Display->m_Device) return;
  g_Display->m_Device->BeginScene();
  g_Moteur3D->Update();
  RenderFrame(1.0, 0);
  g_Display->m_Device->EndScene();
  // A lost device clears g_DisplayReady, and Frame then returns without drawing.
  if (g_Display->Present() == D3DERR_DEVICELOST) g_DisplayReady = 0;
}

void RunConvertBatch() {
  if (DiskFileExists("Convert.Bat"))
    std::printf("Warning: 'Convert.Bat' is not run on this system; it is left in place\n");
}

void StartSoundAndMusic() {
  // A count of 0 means the application chose none.
  const int channels = g_AppMusicChannels > 0 ? g_AppMusicChannels : MUSIC_DEFAULT_CHANNELS;
  AllocMusicChannels(channels, g_AppMusicFolders);
  InitSound();
}

void ReadFrameTiming() {
  const double fps = Clamp(g_MainIni->GetDouble("Game", "FrameBySecond", 30.0), 10.0, 1000.0);
  // The cap is cut to a whole number while the step keeps the fraction: 59.94 gives a cap of 59
  // and a step of 16.68 ms.
  g_FrameRateCap = static_cast<int>(fps);
  g_StepLength = 1000.0 / fps;
  g_MouseSpeed = static_cast<float>(Clamp(g_MainIni->GetDouble("Game", "Mouse", 1.0), 0.01, 10.0));
  g_BoostFps = g_MainIni->GetInt("3dEngine", "BoostFps", 1);
  g_FasterThanGame = g_MainIni->GetInt("3dEngine", "FasterThanGame", 0);
  g_TimeScale = Clamp(g_MainIni->GetDouble("Game", "TimeScale", 1.0), 0.001, 1000.0);
  double movieFps = g_MainIni->GetDouble("Game", "MovieFps", 0.0);
  if (movieFps != 0.0) {
    // The rate cap is at least 10, so the lower limit of 5 stays below the upper one.
    movieFps = Clamp(movieFps, 5.0, g_FrameRateCap);
    s_MoviePeriod = static_cast<float>(1000.0 / movieFps);
    // Every picture advances the game by the same time, however long saving it takes. 25 pictures
    // a second for 10 seconds give a step of 40 ms and 250 frames.
    g_FixedFrameStep = s_MoviePeriod;
    g_MovieFrames = static_cast<int>(g_MainIni->GetDouble("Game", "MovieSeconds", 10.0) * movieFps);
    // Zero would mean that no movie is wanted, so a very short one still takes one frame.
    if (g_MovieFrames < 1) g_MovieFrames = 1;
  }
}

}  // namespace

int CGameSys::Init(HINSTANCE instance, int showCommand, const char* commandLine, const char* iniName,
                   SInitSystemParams* description) {
  SInitSystemParams defaults("GameEngine 1.0.95", showCommand, "GAME_ICO", 0, 0, -1, -1, GameWndProc,
                             WS_OVERLAPPEDWINDOW, 0);
  // A caller without a description gets a plain overlapped window with GameWndProc as its
  // procedure.
  SInitSystemParams* params = description ? description : &defaults;
  // Keeps the application's own ini name even when "-Ini" names another; Exit compares the active
  // ini with it.
  Strncpy(g_IniName, iniName, sizeof g_IniName);
  Strncpy(m_Name, "GameSys", NAME_SIZE);
  SeedGameRandom();

  SCommandLine line;
  ParseCommandLine(commandLine, iniName, &line);
  SAppInfo app;
  app.m_hInstance = instance;
  StartSystemLayer(&app, params, line);
  ReportSystem();
  DWORD connectionFlags = 0;
  const BOOL connected = InternetGetConnectedState(&connectionFlags, 0);
  ReportInternetConnection(connectionFlags, connected);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const int dxVersion = ReportDirectXVersion();
  // Checked after the reports, so the log describes the machine even when the system layer failed.
  if (g_SystemStatus != 0) {
    std::printf("Error: can't create System => SysStatus %d\n", g_SystemStatus);
    return 0;
  }

  OpenPak("Data\\Pak01.Pak", 0, 1);
  // An application may have set a manager of its own; one made here is remembered so the
  // destructor deletes it and no other.
  if (!g_MenuManager) {
    new CMenuManagerSys();  // its constructor makes it the program's manager
    s_OwnMenuManager = g_MenuManager;
  }
  // The order from here matters: the language and the player count come from the ini, the controls
  // need the player count, and the engine start follows the controls.
  OpenMainIni(line.m_IniName);
  LoadPlayerLanguage();
  ReadPlayerAndMeshCounts(dxVersion);
  if (!StartControls()) return 0;
  if (!StartEngine(this, &app, params)) return 0;
  WriteProfileChoice();
  g_SelfRender = 0;
  // Static mesh buffers are made here only for hardware transform and lighting.
  if ((g_EngineFlags & ENGINE_HW_TNL) && !CreateStaticMeshBuffers()) return 0;
  CreateHugeChars();
  ShowLoadingFrame();
  RunConvertBatch();
  StartSoundAndMusic();
  g_OpenMode = static_cast<int>(Clamp(g_MainIni->GetInt("Path", "OpenMode", 0), 0, 3));
  AddDevice(this);
  ReadFrameTiming();
  // Update does nothing until MenuStartUp or Activate sets this.
  g_GameRunning = 0;
  // Needs the engine's flags and its default quad, so it cannot move ahead of StartEngine.
  LoadModels();
  // An empty command line or "-Menu" gives -1 and lets the menus open. Other text, such as "-Ini
  // my.ini", gives -2, which MenuStartUp takes as a request to stay out of them.
  g_MenuState = line.m_Empty || g_MenuOption ? -1 : -2;
  return 1;
}

void CGameSys::MenuStartUp() {
  // Read before the next line overwrites the state; -2 is the mark Init left for a start without
  // menus.
  s_MenuStartAllowed = g_MenuState != -2;
  g_MenuState = -1;
  g_InFrame = 0;
  if (g_MainIni) g_MainIni->SetNumber("Intern", "GameBuild", 0);
  std::printf("\n=====> Menu init <=====\n");
  // Init stands ahead of s_MenuStartAllowed in the test, so the menus are prepared even when they
  // may not open now.
  if (g_MenuManager && g_MenuManager->Init("Menu", "None") && s_MenuStartAllowed) {
    g_DemoMode = 0;
    g_MenuState = 1;
    // "Main" opens first, so the profile menu opened below lies on top of it.
    g_MenuManager->Update(0);  // opens "Main"
    g_GameRunning = 1;
    if (g_MainIni && g_MainIni->GetInt("Game", "ProfileStartUp", 0)) {
      OpenMenu(FindMenu("Profile"), 7);
      if (!TopMenu()) std::printf("Warning: menu 'Profile' not found\n");
    }
  }
}

int CGameSys::Update() {
  if (!g_GameRunning) return 1;
  const CKeyboard* keyboard = static_cast<const CKeyboard*>(FindDevice("System Keyboard"));
  // Alt+F4 is read from the keyboard device because GameWndProc swallows WM_SYSKEYDOWN, so Windows
  // never turns it into a close request.
  if (keyboard && keyboard->IsDown(DIK_F4) && keyboard->IsDown(DIK_LMENU)) {
    if (DevModeOn()) PostQuitMessage(0);
    else Exit(0, 0);
  }
  return 1;
}

int CGameSys::Activate() {
  // Time spent in another program would otherwise be made up as game steps.
  ResetGameTimer();
  ApplyFxVolume();
  // Mirrors Deactivate: with UnactiveMusic nonzero, the music was paused on leaving and runs on
  // from there. The index is checked because no track may be playing.
  if (MainInt("Game", "UnactiveMusic", 0) && g_MusicChannels && g_CurrentMusic >= 0 &&
      g_CurrentMusic < g_MusicChannelCount) {
    MusicChannel& channel = g_MusicChannels[g_CurrentMusic];
    if (channel.m_Graph && channel.m_Control) channel.m_Control->Run();
  }
  g_GameRunning = 1;
  return 1;
}

int CGameSys::Deactivate() {
  if (MainInt("Game", "UnactiveMusic", 0) && g_MusicChannels && g_CurrentMusic >= 0 &&
      g_CurrentMusic < g_MusicChannelCount) {
    MusicChannel& channel = g_MusicChannels[g_CurrentMusic];
    if (channel.m_Graph && channel.m_Control) channel.m_Control->Pause();
  }
  // Stops the Alt+F4 test in Update while the program is in the background.
  g_GameRunning = 0;
  return 1;
}

void CGameSys::ApplyFxVolume() { ApplyFxVolumeBase(); }

int CGameSys::UsesMouse() { return PlayerOneUsesMouse(); }

void CGameSys::SetLoadingScreen() { Draw2DHook = DrawLoadingScreen; }

namespace {

// True when mesh is root or goes with it when root is deleted: a part after
// it in its file's chain, or a child of either (found by name as well).
bool GoesWith(const CMesh* root, const CMesh* mesh) {
  // Follows the chain of parts, and for each part its children. The recursion walks a child's own
  // parts and children in turn, so a mesh at any depth is found.
  for (const CMesh* part = root; part; part = part->m_NextPart) {
    if (part == mesh) return true;
    for (const CMesh* child = part->m_Children; child; child = static_cast<const CMesh*>(child->next))
      if (GoesWith(child, mesh)) return true;
  }
  return false;
}

// A child mesh is not in the mesh list: its parent owns it.
bool InMeshList(const CMesh* mesh) {
  for (const CMesh* m = g_MeshList; m; m = static_cast<const CMesh*>(m->next))
    if (m == mesh) return true;
  return false;
}

// Deletes the model of a slot once, however many slots hold it or a mesh
// that goes with it: those slots are cleared first. The shared default mesh
// stays, and so does a child, which goes with its parent.
void DeleteModel(int slot) {
  CMesh* mesh = g_Models[slot];
  // The slot is emptied before the early returns, so it holds no old pointer whichever way the
  // function ends.
  g_Models[slot] = nullptr;
  if (!mesh || mesh == g_DefaultQuadMesh) return;
  if (!InMeshList(mesh)) return;
  // Has to come before the delete, because GoesWith reads the mesh's parts and children. If slots
  // 2 and 5 share a mesh, deleting slot 2 empties 5 as well, and a later call for 5 returns at
  // once.
  for (int i = 0; i < g_MaxMesh; ++i)
    if (g_Models[i] && g_Models[i] != g_DefaultQuadMesh && GoesWith(mesh, g_Models[i])) g_Models[i] = nullptr;
  delete mesh;
}

bool IsEmptyMesh(const CMesh* mesh) { return !mesh->m_NumFaces && !mesh->m_Children && !mesh->m_NextPart; }

}  // namespace

void CGameSys::LoadModels() {
  CKelIni models("Scripts\\Models.ini");
  int level = MainInt("Game", "MeshLOD", 0);
  // Without hardware transform and lighting the low models serve.
  if (level >= 0 && !(g_EngineFlags & ENGINE_HW_TNL)) {
    // The lower level is also written to the ini; otherwise ApplyVideoSettings would see a
    // difference from g_MeshLOD and reload on each call.
    level = -1;
    if (g_MainIni) g_MainIni->SetNumber("Game", "MeshLOD", level);
  }
  g_MeshLOD = level;
  for (int i = 0; g_Models && i < g_MaxMesh; ++i) {
    char section[64];
    std::snprintf(section, sizeof section, "Model%02d", i);
    // Turns "Model03" into "Model03_l" at level -1 if the ini has that section, else leaves the
    // plain name.
    ModelSectionName(section, sizeof section, &models, level);
    char name[MESH_NAME_SIZE], skin[MESH_NAME_SIZE];
    models.GetString(section, "Mesh", "", name, sizeof name);
    models.GetString(section, "Skin", "Skin01", skin, sizeof skin);
    // The old model goes before the new one is looked up, so the lookup cannot return a mesh that
    // is about to be deleted.
    DeleteModel(i);
    CMesh* mesh = nullptr;
    if (name[0]) {
      // Only a mesh from the second call is deleted when it is empty; one the first call found is
      // just not used, as it may serve elsewhere.
      mesh = FindOrCreateMesh(name, skin, 0, nullptr);
      if (!mesh) {
        // A mesh of a missing file is given up again, so the next load searches anew.
        mesh = FindOrCreateMesh(name, skin, 1, nullptr);
        if (mesh && IsEmptyMesh(mesh)) {
          delete mesh;
          mesh = nullptr;
        }
      }
      if (mesh && IsEmptyMesh(mesh)) mesh = nullptr;
    }
    // Slots without a usable model share the default quad, which DeleteModel leaves alone.
    g_Models[i] = mesh ? mesh : g_DefaultQuadMesh;
  }
}

void CGameSys::FreeModels() {
  for (int i = 0; g_Models && i < g_MaxMesh; ++i) DeleteModel(i);
}

namespace {

// The engine's five lowest switches: a change there needs the texture pages anew.
const DWORD k_LowEngineFlags = 0x1F;

// The ways the engine transforms and lights: 2 hardware vertex shaders, 1
// hardware fixed function, 0 software. [3dEngine] "T&L" asks for one of them.
int TnLLevel(DWORD engineFlags) {
  // The vertex shader flag is tested first, since it marks the higher of the two hardware levels.
  return (engineFlags & ENGINE_HW_VERTEX_SHADERS) ? 2 : (engineFlags & ENGINE_HW_TNL) ? 1 : 0;
}

// True when the live display already is what [Display] and [3dEngine] ask for;
// a display left without a device by a failed change is never kept.
bool DisplayMatchesSettings() {
  if (!g_Display->m_Device) return false;
  const bool windowed = (g_Display->m_CreationFlags & DISP_WINDOWED) != 0;
  // Types 0 and 1 both count as no multisampling. The setting is treated the same way in the final
  // comparison, so 0 and 1 do not force a rebuild.
  const int multisample =
      g_Display->m_Params.MultiSampleType > 1 ? static_cast<int>(g_Display->m_Params.MultiSampleType) : 1;
  const int wanted = MainInt("Display", "MultiSample", 0);
  const UINT interval = MainInt("Display", "VSync", 0) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  const DWORD behavior = g_Display->m_Behavior;
  // Translates the creation flags into the numbers HwSupport uses: 0 software, 1 mixed, 2
  // hardware.
  const int vertexProcessing = (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? 0
                               : (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)  ? 1
                                                                                : 2;
  int textures32 = MainInt("3dEngine", "Textures32bits", -1);
  // -1 means the texture depth follows the display: 1 at 32 bits, else 0.
  if (textures32 == -1) textures32 = g_Display->m_Bits == 32 ? 1 : 0;
  char device[64];
  if (g_MainIni) g_MainIni->GetString("Display", "Device", "NULL", device, sizeof device);
  // The index is checked before the adapter table is read. The ini stores the description, so the
  // comparison is by name.
  const bool sameDevice =
      g_Display->m_Adapter < g_AdapterCount && StrICmp(device, g_Adapters[g_Display->m_Adapter].m_Description) == 0;
  // A new full-screen size needs a new mode.
  const int width = MainInt("Display", "Width", 512), height = MainInt("Display", "Height", 384);
  const bool sameSize =
      windowed || (static_cast<int>(g_Display->m_Width) == width && static_cast<int>(g_Display->m_Height) == height);
  // The presentation interval counts in full screen only. A window's size is left to
  // ResizeKeptWindow, which needs no new device.
  return (MainInt("Display", "Window", 1) != 0) == windowed && (wanted > 1 ? wanted : 1) == multisample && sameDevice &&
         (windowed || g_Display->m_Params.FullScreen_PresentationInterval == interval) &&
         MainInt("3dEngine", "HwSupport", 1) == vertexProcessing &&
         MainInt("3dEngine", "T&L", 1) == TnLLevel(g_EngineFlags) && textures32 == g_Textures32 && sameSize;
}

// Puts back the numbers of [Display], [3dEngine], [SpecialFx] and
// Game/MeshLOD that the main ini's file holds.
void RestoreSavedVideoSettings() {
  // A second ini object read from the same file, so changes made in memory since the last save are
  // not in it.
  CKelIni saved(g_MainIni->m_Name);
  static const char* const k_Sections[] = {"Display", "3dEngine", "SpecialFx"};
  for (const char* name : k_Sections) {
    CKelIni::SSection* section = saved.FindSection(name);
    if (!section) continue;
    CKelIni::SEntry* e = section->m_FirstEntry;
    for (int i = 0; e && i < section->m_NumEntries; ++i, e = static_cast<CKelIni::SEntry*>(e->next)) {
      const char* text = e->m_Value ? e->m_Value : nullptr;
      char* end = nullptr;
      if (text) {
        std::strtod(text, &end);
        // Text that does not begin with a number stays as it is in the main ini; "abc" is skipped
        // while "512" is restored.
        if (end == text) continue;
      }
      // Only entries the main ini holds: an addition would keep this ini's key text.
      if (g_MainIni->FindEntry(name, e->m_Key)) g_MainIni->SetNumber(name, e->m_Key, e->GetDouble());
    }
  }
  g_MainIni->SetNumber("Game", "MeshLOD", saved.GetDouble("Game", "MeshLOD", 0));
}

// The [Display] size for a window on a kept device: the window is resized as
// the display set-up sizes it (within the work area; the frame added around
// the client with EnlargeWindow, else taken from it) and the device reset in
// place. True when nothing had to change or the reset succeeded.
bool ResizeKeptWindow() {
  if (!(g_Display->m_CreationFlags & DISP_WINDOWED) || !g_MainWindow) return true;
  int width = MainInt("Display", "Width", 512), height = MainInt("Display", "Height", 384);
  // The request is limited to the desktop area outside the taskbar before the frame is considered.
  RECT work{};
  if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    if (width > work.right - work.left) width = work.right - work.left;
    if (height > work.bottom - work.top) height = work.bottom - work.top;
  }
  RECT window{}, client{};
  GetWindowRect(g_MainWindow, &window);
  GetClientRect(g_MainWindow, &client);
  // The border is the outer size less the client size. For a width of 800 and a border of 16,
  // g_EnlargeWindow gives a client of 800 in a window of 816; without it the client is 784 and the
  // window 800.
  const int frameWidth = (window.right - window.left) - (client.right - client.left);
  const int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
  const int clientWidth = g_EnlargeWindow ? width : width - frameWidth;
  const int clientHeight = g_EnlargeWindow ? height : height - frameHeight;
  // Reads the display's size anew on each call, so the second use sees a reset that happened
  // during SetWindowPos.
  const auto displayIsClient = [&] {
    return clientWidth == static_cast<int>(g_Display->m_Width) && clientHeight == static_cast<int>(g_Display->m_Height);
  };
  // A window too small to leave a client area is treated as nothing to do.
  if (clientWidth <= 0 || clientHeight <= 0 || displayIsClient()) return true;
  SetWindowPos(g_MainWindow, nullptr, 0, 0, clientWidth + frameWidth, clientHeight + frameHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The engine's window hook may have reset the device for the new size already.
  if (displayIsClient() && g_EngineState == 1) return true;
  return ChangeDisplayMode(clientWidth, clientHeight, 1);
}

[[noreturn]] void EndProcess(const char* error) {
  if (error) std::printf("%s", error);
  std::fflush(stdout);
  std::exit(-1);
}

}  // namespace

int CGameSys::ApplyVideoSettings(int argument) {
  // Kept for comparison after the display change, which may alter the engine flags.
  const DWORD oldFlags = g_EngineFlags;
  const bool hadVertexShaders = TnLLevel(oldFlags) == 2;
  int result = 0;
  bool modelsFreed = false;
  if (MainInt("Game", "MeshLOD", 0) != g_MeshLOD) {
    FreeModels();
    modelsFreed = true;
  }
  // Software transform and lighting forces the low models, and low models switch the mirror off.
  // The second test reads what the first may just have written, so the order matters.
  if (MainInt("3dEngine", "T&L", 1) == 0 && g_MeshLOD >= 0 && g_MainIni) g_MainIni->SetNumber("Game", "MeshLOD", -1);
  if (MainInt("Game", "MeshLOD", 0) < 0 && g_MainIni) g_MainIni->SetNumber("SpecialFx", "Mirror", 0);

  bool changed = false;
  bool kept = g_Display && DisplayMatchesSettings();
  // A kept window whose size cannot be reset is rebuilt like any other change.
  if (kept && !ResizeKeptWindow()) kept = false;
  if (kept) {
    // Only the clipping switch of the software path's buffers may differ.
    if (!(g_EngineFlags & ENGINE_HW_TNL) &&
        (MainInt("3dEngine", "DoNotClip", 0) != 0) != ((g_EngineFlags & ENGINE_DO_NOT_CLIP) != 0)) {
      // The dynamic buffers are created with the clipping choice, so a new choice needs new
      // buffers; without them nothing can be drawn and the process ends.
      ReleaseDeviceBuffers();
      if (!CreateDeviceBuffers(1)) EndProcess("Error: can't re-allocate dynamic buffers for 3d Engine\n");
    }
  } else if (g_Display) {
    // Models are released while the old device still exists.
    if (MainInt("Game", "MeshLOD", 0) < 0 && !modelsFreed) {
      FreeModels();
      modelsFreed = true;
    }
    if (!ChangeDisplayMode(0, 0, 0)) {
      // A nonzero argument allows one retry. The retry passes 0, so a second failure ends the
      // process instead of recursing again.
      if (!argument) EndProcess(nullptr);
      // The settings in the file made a display before: once more with them.
      RestoreSavedVideoSettings();
      return ApplyVideoSettings(0);
    }
    ReacquireMouse();
    changed = true;
  }

  // WM_PAINT draws only while this is 1, so a paint message cannot start a frame until the shaders
  // and models are rebuilt.
  g_RenderPermission = -1;
  SetDefaultRenderStates();
  if (changed) {
    RebuildShaders(hadVertexShaders);
  } else if ((g_EngineFlags ^ oldFlags) & k_LowEngineFlags) {
    ResetTexturePages();
    RebuildShaders(hadVertexShaders);
  }
  // Makes the level differ from the setting so that the test below reloads the models: -1 becomes
  // -2. LoadModels then stores the true level again.
  if (g_MeshLOD < 0 && changed) --g_MeshLOD;
  if (MainInt("Game", "MeshLOD", 0) != g_MeshLOD || modelsFreed) {
    if (!modelsFreed) FreeModels();
    LoadModels();
    if (!CreateStaticMeshBuffers()) EndProcess("Error: can't re-create TnL Vertex !!\n");
    // Tells the caller that the models were reloaded, so pointers taken from g_Models before the
    // call are stale.
    result = 1;
  }
  // The rebuild can take long; its time must not be made up as game steps.
  ResetGameTimer();
  g_RenderPermission = 1;
  if (g_MainIni && g_Display) g_MainIni->SetNumber("VideoMode", "DeviceNum", g_Display->m_Adapter);
  return result;
}

int CGameSys::Frame(int overlay) {
  if (!g_DisplayReady || !g_Display || !g_Display->m_Device) return 0;
  // Keeps WM_PAINT from starting a second frame inside this one.
  g_InFrame = 1;
  g_OverlayFlag = overlay;
  // Zero when an open menu covers the picture, so the scene behind it need not be drawn in full.
  const int full = !(g_MenuState > 0 && g_MenuCovers);
  g_Display->m_Device->BeginScene();
  RenderFrame(g_TimeScale, full);
  g_Display->m_Device->EndScene();
  s_FrameCounterStats.m_Start = ReadTimeStampCounter();
  if (g_Display->Present() == D3DERR_DEVICELOST) g_DisplayReady = 0;
  s_FrameCounterStats.Stop();
  ++s_FrameCount;

  // The first frame only sets the starting point; its interval is 0 ms.
  if (!s_RateStarted) {
    s_RateStarted = true;
    s_LastFrameCount = s_FrameCount;
    s_LastRateCounter = g_FrameCounter;
  }
  // A counter frequency of 0 gives 0 ms instead of a division by zero.
  const double ms = g_CounterFrequency ? (g_FrameCounter - s_LastRateCounter) * 1000.0 / g_CounterFrequency : 0.0;
  const int cap = g_FrameRateCap;
  // The rate is averaged over more than 150 ms: 6 frames in 200 ms give 30. The detail limit is
  // adapted once per measurement, not per frame.
  if (ms > 150.0) {
    g_FrameRate = static_cast<float>((s_FrameCount - s_LastFrameCount) * 1000.0 / ms);
    s_LastFrameCount = s_FrameCount;
    s_LastRateCounter = g_FrameCounter;
    if (g_BoostFps) g_DetailLimit = AdaptDetailLimit(g_DetailLimit, g_NodeCount, g_FrameRate, cap);
  } else if (g_FrameRate >= 0.99f * cap) {
    g_DetailLimit = g_DetailLimit >= g_NodeCount ? 800 : g_DetailLimit + 1;
  }
  // The mirror passes of the next frame draw the nodes below the limit.
  g_MirrorDetailLimit = g_DetailLimit;
  g_InFrame = 0;

  // Pictures are saved only while the game is active and running, so a pause does not use up movie
  // frames.
  if (g_MovieFrames > 0 && g_AppActive != 0 && !g_GamePaused) {
    if (g_MovieFrames % 10 == 0) Sleep(200);
    char prefix[128];
    // Cut short of the buffer's 128 bytes to leave room for the ending added next.
    Strncpy(prefix, g_IniName, 119, 0);
    ReplaceExtension(prefix, "_m");
    g_Display->SaveScreenshot(prefix, 7);
    if (--g_MovieFrames == 0) {
      std::printf("Exit: Movie finished\n");
      PostQuitMessage(0);
    }
  }
  return 1;
}

void CGameSys::Exit(int code, int) {
  std::printf("\n=====> Exit GameSys <=====\n");
  if (g_MainIni) {
    // Saved before ShutdownSystem. This function ends the process and does not return to its
    // caller.
    g_MainIni->Save();
    // The active ini may be a profile's. The application's own ini is read first at the next
    // start, so ProfileStartUp is copied there as well.
    if (StrICmp(GetFileNamePart(static_cast<const char*>(g_MainIni->m_Name)),
                GetFileNamePart(static_cast<const char*>(g_IniName))) != 0) {
      CKelIni* own = OpenGameSysIni(g_IniName);
      own->Reserve(1, 1);
      own->SetNumber("Game", "ProfileStartUp", g_MainIni->GetInt("Game", "ProfileStartUp", 0));
      own->Save();
      delete own;
    }
  }
  ShutdownSystem(1);
  std::fflush(stdout);
  std::exit(code);
}

LRESULT CALLBACK GameWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // While g_AppActive is -1 the system handler takes every message.
  if (g_AppActive == -1) return SystemWndProc(hwnd, msg, wParam, lParam);
  if (hwnd != g_MainWindow) return EngineWindowHook(hwnd, msg, wParam, lParam);
  // Each music channel has a message number of its own: the base plus 2 belongs to channel 2. With
  // no channels the range is empty.
  if (msg >= MUSIC_EVENT_MESSAGE && msg < MUSIC_EVENT_MESSAGE + static_cast<UINT>(g_MusicChannelCount)) {
    OnMusicEvent(static_cast<int>(msg - MUSIC_EVENT_MESSAGE));
    return EngineWindowHook(hwnd, msg, wParam, lParam);
  }
  switch (msg) {
    case WM_DESTROY:
      // Exit does not return, so the break is reached in developer mode or without an application
      // object.
      if (!DevModeOn() && g_GameSys) g_GameSys->Exit(0, 0);
      break;
    case WM_ACTIVATE:
      // A window shares the screen with other programs, so the cursor is shown again when it loses
      // the focus.
      if (LOWORD(wParam) == WA_INACTIVE && g_Windowed) ShowCursor(TRUE);
      break;
    case WM_PAINT:
      // Redraws the picture when the inactive window is uncovered. The tests keep it from drawing
      // inside a frame or during a display change.
      if (!g_InFrame && g_RenderPermission == 1 && g_AppActive == 0 && g_GameSys) g_GameSys->Frame(0);
      // Done even when no frame was drawn; an area left invalid would make Windows send WM_PAINT
      // again and again.
      ValidateRect(hwnd, nullptr);
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_KEYDOWN:
      // The low bit tells that Caps Lock is now on. A Shift press and release is sent, which turns
      // it off on keyboard settings where Shift ends Caps Lock.
      if (wParam == VK_CAPITAL && (GetKeyState(VK_CAPITAL) & 1)) {
        keybd_event(VK_SHIFT, 0, KEYEVENTF_EXTENDEDKEY, 0);
        keybd_event(VK_SHIFT, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
      }
      break;
    // Swallowed so that Alt, often a game key, does not open the window menu and hold up the game.
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR: return 0;
    default: break;
  }
  return EngineWindowHook(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam) {
  MSG* message = reinterpret_cast<MSG*>(lParam);
  // A negative code must be passed on unread by the rules for hooks. A nonzero wParam means the
  // message is being removed from the queue, not just peeked at.
  if (wParam != 0 && code >= 0 && message) {
    // Catches the Start menu command, hot keys with the Windows key (bit 8 of the modifiers) and
    // Caps Lock.
    if ((message->message == WM_SYSCOMMAND && message->wParam == SC_TASKLIST) ||
        (message->message == WM_HOTKEY && (message->lParam & 8)) ||
        (message->message == WM_KEYDOWN && message->wParam == VK_CAPITAL)) {
      // A message hook may alter the message in place; as WM_NULL it is delivered but has no
      // effect.
      message->message = WM_NULL;
    }
  }
  return CallNextHookEx(s_KeyboardHook, code, wParam, lParam);
}
