// vmrun's host of the machine's interface: data files from a game folder's
// "dlx" subfolder (names found without regard to case), texts from its
// "Menu/lang_English.txt", input actions set by the runner, sounds and music
// counted but silent.
#pragma once

#include <string>

struct SVmRunHost {
  std::string m_DataDir;
  int m_SoundPlays = 0;
  int m_MusicStarts = 0;
};

extern SVmRunHost g_VmRunHost;

// Reads the language file of the game folder; false when it is missing.
bool LoadRunTexts(const std::string& dataDir);
