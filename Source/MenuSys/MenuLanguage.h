// The language texts: every text the menus, the loading screen and the game
// show is named by a text code and looked up in the player's language, then in
// English. A load reads "<folder>\lang_<language>.txt" (one "code text" a line)
// and the key names of "<folder>\lang_<language>_Key.cfg", then points the
// engine's built-in texts at their translations. The entries point into the
// file's text, which stays allocated until FreeLanguageTables.
#pragma once

// One entry of a language table; code and text point into the file's text.
struct SLangText {
  char* m_Code;
  char* m_Text;
  int m_Used;  // 1 once looked up
};

// A loaded language: its entries and the whole file text they point into.
struct SLangTable {
  SLangText* m_Entries = nullptr;
  int m_Count = 0;
  char* m_FileText = nullptr;
  bool m_Loaded = false;
};

// The player's language, and English behind it (filled only when the player's
// language is not English).
extern SLangTable g_CurrentLanguage;
extern SLangTable g_FallbackLanguage;

const int NUM_KEY_NAMES = 256;
const int KEY_NAME_BUFFER_SIZE = 4096;
const int MAX_TEXT_CODE = 63;
const int MAX_KEY_LINE = 127;
// The name of each keyboard scan code, from the last language loaded; null
// before any load.
extern const char* g_KeyNames[NUM_KEY_NAMES];

// pass 1 loads language from folder (then English behind it); pass 0 is the
// load's second step (the entries of the file already read).
void LoadLanguage(const char* folder, const char* language, int pass);

// The text of code: the entry's text, or its code when the text is empty.
// Unknown: with warn set the warning and "Unknown Code !!!", else null.
const char* GetText(const char* code, int warn);

// The name of scan code k ("" before any load or out of range).
const char* GetKeyName(int k);

// Frees both tables and the key names; the built-in texts go back to their
// defaults.
void FreeLanguageTables();
