#pragma once
// The real engine run headless by a tool inside a built game folder: the
// folder entered, its settings, a window for the device, the pak and the
// engine start, and the shut-down that gives all of it back. Each step that
// fails writes its line to stderr after the tool's name.
#include <string>

class CKelIni;

// PATH made absolute from the folder the tool started in (an empty one stays
// empty), for the paths the tool writes once it is inside the game folder.
std::string FromStartFolder(const std::string& path);

class CToolEngine {
 public:
  // TOOL names the messages and the window class.
  explicit CToolEngine(const char* tool);
  ~CToolEngine();
  CToolEngine(const CToolEngine&) = delete;
  CToolEngine& operator=(const CToolEngine&) = delete;

  // Relative paths the tool was given must be made absolute before this.
  bool EnterFolder(const std::string& folder);
  // g_MainIni: the folder's main ini over its defaults, with room for what the
  // tool sets over it in memory (the folder's files are never written).
  void LoadSettings();
  // Over g_MainIni: a 32-bit window of the size on the hardware device, the
  // first-run choice done, with or without transform and lighting.
  static void SetWindowedView(int width, int height, bool transformAndLight);
  // g_MainWindow, of a class whose messages go to the engine.
  bool OpenWindow();
  // The pak, then the engine on g_MainIni and g_MainWindow.
  bool Start();
  // As the framework does after its start-up: with transform and lighting the
  // static buffers hold every mesh loaded so far, before anything is drawn.
  bool CreateStaticBuffers();
  // The frame drawn, as a BMP at PATH; false with "can't write" when there is
  // no display or the file is not written.
  bool SaveBackBuffer(const std::string& path) const;
  // Devices, the main ini and the window; the destructor does it too.
  void Stop();

 private:
  const char* m_Tool;
  std::string m_Folder;
  CKelIni* m_Defaults = nullptr;
};
