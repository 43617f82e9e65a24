// Any bytes as the main ini's bindings: key rows, joystick rows and player
// choices are read, the seven controller sets rebound and evaluated, and the
// menus' look-ups run on names taken from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Controls.h"
#include "GameSys.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "KelIni.h"
#include "KelInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool s_Started = false;
  static std::string s_Path = "/tmp/fuzz_controls_" + std::to_string(getpid()) + ".ini";
  if (!s_Started) {
    InitInput();
    g_MaxPlayers = 7;
    InitControls();
    s_Started = true;
  }
  FILE* file = std::fopen(s_Path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  CKelIni ini;
  ini.Load(s_Path.c_str());
  std::remove(s_Path.c_str());
  g_MainIni = &ini;
  ReadBindings();
  ReadMouseSettings();
  MouseToDirection();
  const std::string name(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
  KeyNameToCode(name.c_str(), "Pad8");
  FindKeyAction("Keys1", name.c_str());
  FindJoyAction("Joy2", name.c_str(), static_cast<int>(size % 9), size & 1 ? name.c_str() : nullptr);
  g_MainIni = nullptr;
  return 0;
}
