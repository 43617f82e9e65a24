// Any bytes as a language file and its key-name file: the first byte picks
// the language (English alone, or French with English behind it) and whether
// the key file or the English file exist; the rest is split at the first NUL
// into the language file and the key file. Every text found stays terminated
// and every key name stays inside the name buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FuzzFolder.h"
#include "KelBuiltInText.h"
#include "MenuLanguage.h"

namespace {

std::filesystem::path s_Folder;

void Write(const char* name, const uint8_t* data, size_t size) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

// The files are read from the working folder, so each run steps into the
// scratch folder and back: libFuzzer keeps its corpus paths relative to where it started.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_Folder = MakeFuzzFolder("language");
  std::filesystem::create_directories(s_Folder / "Menu");
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const uint8_t mode = data[0];
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(rest, 0, restSize));
  const size_t textSize = nul ? static_cast<size_t>(nul - rest) : restSize;
  const uint8_t* keys = nul ? nul + 1 : nullptr;
  const size_t keySize = nul ? restSize - textSize - 1 : 0;

  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(s_Folder);
  const bool french = mode & 1;
  const char* language = french ? "French" : "English";
  std::filesystem::remove("Menu/lang_French.txt");
  std::filesystem::remove("Menu/lang_English.txt");
  std::filesystem::remove("Menu/lang_French_Key.cfg");
  std::filesystem::remove("Menu/lang_English_Key.cfg");
  Write(french ? "Menu/lang_French.txt" : "Menu/lang_English.txt", rest, textSize);
  if (keys && (mode & 2)) Write(french ? "Menu/lang_French_Key.cfg" : "Menu/lang_English_Key.cfg", keys, keySize);
  // The English file behind French: the same text, or the key file's bytes.
  if (french && (mode & 4)) Write("Menu/lang_English.txt", keys ? keys : rest, keys ? keySize : textSize);
  if (french && (mode & 8)) Write("Menu/lang_English_Key.cfg", rest, textSize);

  LoadLanguage("Menu", language, 1);
  for (const SLangTable* table : {&g_CurrentLanguage, &g_FallbackLanguage})
    for (int i = 0; i < table->m_Count; ++i) {
      const SLangText& entry = table->m_Entries[i];
      if (!entry.m_Code[0]) __builtin_trap();  // no empty code is stored
      const char* text = GetText(entry.m_Code, 1);
      if (!text || std::strlen(text) > textSize + keySize) __builtin_trap();
    }
  for (const SBuiltInText& builtIn : k_BuiltInTexts)
    if (!*builtIn.m_Text) __builtin_trap();
  size_t names = 0;
  for (int k = 0; k < NUM_KEY_NAMES; ++k) names += std::strlen(GetKeyName(k)) + 1;
  if (names > static_cast<size_t>(KEY_NAME_BUFFER_SIZE)) __builtin_trap();
  FreeLanguageTables();

  std::filesystem::current_path(start);
  return 0;
}
