/*
 * Serves the machine from a game folder, looking up each folder and file name without regard to
 * case. The constructor starts the machine and the destructor stops it, while the texts wait for a
 * separate LoadTexts call. A text that no line of the language file gave is answered with its id
 * in digits, so a run works without that file. Sounds get handles and are counted, and nothing is
 * played.
 */
#include "VmRunHost.h"

#include "GameVM.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
    } else if (s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else if (s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (isdigit((unsigned char)s[i + 1])) {
      // The digits are decimal and all that follow are taken, cut to 8 bits at each step: \065
      // gives 65, an 'A', and \300 gives 300 & 0xFF = 44, a comma.
      int v = 0;
      while (i + 1 < s.size() && isdigit((unsigned char)s[i + 1])) v = (v * 10 + (s[++i] - '0')) & 0xFF;
      out += (char)v;
    } else {
      // An unknown escape keeps its backslash; the next turn adds the character after it.
      out += s[i];
    }
  }
  return out;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  }
  return true;
}

// The file below folder whose name matches without regard to case.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  std::string exact = folder + "/" + name;
  std::error_code ec;
  // An exact name wins over one that differs in case. Folders fail this test and are found by the
  // listing below, which is how "Menu" and "dlx" are reached.
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  // With ec passed, a folder that can't be opened gives an empty listing instead of an exception,
  // and so an empty result.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string found = entry.path().filename().string();
    if (SameNoCase(found, name)) return entry.path().string();
  }
  return std::string();
}

}  // namespace

bool CVmRunHost::LoadTexts() {
  std::string menu = FindNoCase(m_DataDir, "Menu");
  std::string path = menu.empty() ? std::string() : FindNoCase(menu, "lang_English.txt");
  FILE* f = path.empty() ? nullptr : fopen(path.c_str(), "rb");
  if (!f) return false;
  char line[4096];
  while (fgets(line, sizeof(line), f)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos || s.compare(start, 2, "//") == 0) continue;
    size_t end = s.find_first_of(" \t", start);
    std::string code = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (code.size() != 3 || !isdigit((unsigned char)code[0]) || !isdigit((unsigned char)code[1]) ||
        !isdigit((unsigned char)code[2])) {
      continue;
    }
    int index = atoi(code.c_str());
    if (index >= NUM_GAME_TEXTS) continue;
    std::string text = end == std::string::npos ? std::string() : s.substr(end);
    size_t first = text.find_first_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      // A "//" right after a colon stays, so a web address in a text is not cut off as a comment.
      if (text[i] == '/' && text[i + 1] == '/' && (i == 0 || text[i - 1] != ':')) {
        text.resize(i);
        break;
      }
    }
    // Escapes are decoded after the comment is cut, and a later line with the same code replaces
    // the earlier text.
    m_Texts[index] = Unescape(text);
    m_HasText[index] = true;
  }
  fclose(f);
  return true;
}

CVmRunHost::CVmRunHost(const std::string& dataDir, int width, int height, int startPart)
    : CGameVMHost(width, height), m_DataDir(dataDir) {
  // Started in this body, not in the base constructor, because virtual calls reach this class's
  // overrides only now, with m_DataDir already set.
  StartMachine(startPart);
}

// Stopped while the overrides still exist; in the base destructor they would be gone.
CVmRunHost::~CVmRunHost() { StopMachine(); }

int CVmRunHost::LoadDataFile(const char* name, BYTE** bufferOut, int warn) {
  *bufferOut = nullptr;
  std::string dlx = FindNoCase(m_DataDir, "dlx");
  std::string path = dlx.empty() ? std::string() : FindNoCase(dlx, name);
  FILE* f = path.empty() ? nullptr : fopen(path.c_str(), "rb");
  if (!f) {
    if (warn) printf("Warning: can't find file '%s'\n", name);
    return 0;
  }
  fseek(f, 0, SEEK_END);
  long length = ftell(f);
  fseek(f, 0, SEEK_SET);
  if (length <= 0) {
    fclose(f);
    return 0;
  }
  // Allocated with new[] and not kept here, so it is the caller's to release with delete[].
  BYTE* buffer = new BYTE[static_cast<size_t>(length)];
  size_t got = fread(buffer, 1, static_cast<size_t>(length), f);
  fclose(f);
  *bufferOut = buffer;
  return static_cast<int>(got);
}

const char* CVmRunHost::GetGameText(int id) {
  const int code = TextCode(id);
  if (code < 0) return "";
  if (!m_HasText[code]) {
    // The digits are stored in the table rather than in a local string, so the returned pointer
    // stays good after the call.
    m_Texts[code] = std::to_string(id);
    m_HasText[code] = true;
  }
  return m_Texts[code].c_str();
}

// Handles start at 1, which leaves 0 to mean no sound in PlayVmSound.
int CVmRunHost::LoadVmSound(const char*, int) { return ++m_SoundCount; }

int CVmRunHost::PlayVmSound(int handle, int, int, int channel) {
  if (handle != 0) ++m_SoundPlays;
  return channel + 1;
}
