/*
 * Brings the game engine up inside a command-line tool and takes it down again. The steps share
 * the process's current folder and the engine's globals: the game folder is entered first, since
 * the settings and the pak are opened by relative names, and the settings are loaded before the
 * view is set in them. Steps that can fail print a message headed by the tool's name and return
 * false.
 */
#include "ToolEngine.h"

#include <unistd.h>

#include <cstdio>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "KelDevice.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelSystem.h"
#include "Mot3dInit.h"

// Makes a relative path absolute against the current folder: "a.bmp" in /work becomes
// "/work/a.bmp". Call it before EnterFolder, which changes that folder for the whole process. If
// the folder can't be found out, the path comes back unchanged.
std::string FromStartFolder(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[4096];
  if (!getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

// Keeps the pointer, not a copy, so the name must outlive this object.
CToolEngine::CToolEngine(const char* tool) : m_Tool(tool) {}

CToolEngine::~CToolEngine() { Stop(); }

bool CToolEngine::EnterFolder(const std::string& folder) {
  m_Folder = folder;
  if (chdir(folder.c_str()) == 0) return true;
  std::fprintf(stderr, "%s: can't enter the game folder '%s'\n", m_Tool, folder.c_str());
  return false;
}

void CToolEngine::LoadSettings() {
  m_Defaults = new CKelIni("Scripts\\GameSys.Ini");
  g_MainIni = new CKelIni();
  g_MainIni->Load("Orvale.Ini");
  g_MainIni->m_Parent = m_Defaults;
  g_MainIni->Reserve(4, 32);
}

// Writes into g_MainIni without a null test, so LoadSettings must have run.
void CToolEngine::SetWindowedView(int width, int height, bool transformAndLight) {
  g_MainIni->SetNumber("Display", "Width", width);
  g_MainIni->SetNumber("Display", "Height", height);
  g_MainIni->SetNumber("Display", "Window", 1);
  g_MainIni->SetNumber("Display", "Bits", 32);
  g_MainIni->SetNumber("Display", "MultiSample", 0);
  g_MainIni->SetNumber("Display", "NoHard", 0);
  g_MainIni->SetNumber("3dEngine", "1stTime", 0);
  g_MainIni->SetNumber("3dEngine", "T&L", transformAndLight ? 1 : 0);
  g_MainIni->SetNumber("3dEngine", "HwSupport", 1);
}

// Without a display this fails with the same message as a failed write.
bool CToolEngine::SaveBackBuffer(const std::string& path) const {
  if (g_Display && g_Display->SaveBmp(path.c_str(), g_Display->m_BackBuffer)) return true;
  std::fprintf(stderr, "%s: can't write '%s'\n", m_Tool, path.c_str());
  return false;
}

bool CToolEngine::OpenWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = EngineWindowHook;
  wc.lpszClassName = m_Tool;
  RegisterClassA(&wc);
  // The class name must match the one just registered. The style lacks WS_VISIBLE, so the window
  // starts hidden.
  g_MainWindow =
      CreateWindowExA(0, m_Tool, m_Tool, WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  if (g_MainWindow) return true;
  std::fprintf(stderr, "%s: can't create the window\n", m_Tool);
  return false;
}

bool CToolEngine::Start() {
  OpenPak("Data\\Pak01.Pak", 0, 1);
  if (EngineInit(nullptr, nullptr)) return true;
  std::fprintf(stderr, "%s: the engine did not start on '%s'\n", m_Tool, m_Folder.c_str());
  return false;
}

// Without ENGINE_HW_TNL there is nothing to create, and that counts as success.
bool CToolEngine::CreateStaticBuffers() {
  if (!(g_EngineFlags & ENGINE_HW_TNL) || CreateStaticMeshBuffers()) return true;
  std::fprintf(stderr, "%s: can't create the static mesh buffers\n", m_Tool);
  return false;
}

// The device loop ends only because deleting a device moves g_DeviceList on. Pointers are cleared
// after release, so the destructor can follow an explicit Stop.
void CToolEngine::Stop() {
  while (g_DeviceList) delete g_DeviceList;
  // Unlinks the defaults first, so the main settings hold no pointer to them while both are
  // deleted.
  if (g_MainIni) g_MainIni->m_Parent = nullptr;
  delete g_MainIni;  // one the engine never took
  g_MainIni = nullptr;
  delete m_Defaults;
  m_Defaults = nullptr;
  if (g_MainWindow) DestroyWindow(g_MainWindow);
  g_MainWindow = nullptr;
}
