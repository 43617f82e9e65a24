#include "VmRunHost.h"

#include "GameVM.h"
#include "OvInterface.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

SVmRunHost g_VmRunHost;

namespace {

// The game's text ids; an id's code is its position, written "%03d".
const int kTextIds[COvInterface::NUM_GAME_TEXTS] = {
    1,   2,   3,   4,   5,   6,   7,   8,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,
    22,  23,  24,  25,  26,  27,  28,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  49,
    50,  51,  52,  53,  54,  55,  56,  57,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,
    72,  75,  76,  300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 316, 317, 318,
    319, 320, 321, 322, 323, 324, 600, 601, 602, 603, 604, 605, 606, 607, 608, 609, 611, 612, 613, 385,
    386, 387, 388, 389, 390, 391, 392, 400, 401, 402, 403, 404, 403, 500, 501, 502, 503, 504, 505, 506,
    900, 901, 902, 903, 350, 380, 381, 351, 378, 379, 352, 356, 355, 375, 373, 353, 374, 354, 377, 357,
    376, 358, 359, 360, 364, 365, 366, 367, 368, 361, 370, 383, 371, 382, 372, 362, 363};

std::string g_Texts[COvInterface::NUM_GAME_TEXTS];
bool g_HasText[COvInterface::NUM_GAME_TEXTS];

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
    } else if (s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else if (s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (isdigit((unsigned char)s[i + 1])) {
      int v = 0;
      while (i + 1 < s.size() && isdigit((unsigned char)s[i + 1])) v = (v * 10 + (s[++i] - '0')) & 0xFF;
      out += (char)v;
    } else {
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
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string found = entry.path().filename().string();
    if (SameNoCase(found, name)) return entry.path().string();
  }
  return std::string();
}

}  // namespace

bool LoadRunTexts(const std::string& dataDir) {
  std::string menu = FindNoCase(dataDir, "Menu");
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
    if (index >= COvInterface::NUM_GAME_TEXTS) continue;
    std::string text = end == std::string::npos ? std::string() : s.substr(end);
    size_t first = text.find_first_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '/' && text[i + 1] == '/' && (i == 0 || text[i - 1] != ':')) {
        text.resize(i);
        break;
      }
    }
    g_Texts[index] = Unescape(text);
    g_HasText[index] = true;
  }
  fclose(f);
  return true;
}

COvInterface::COvInterface(int width, int height, int startPart)
    : m_Machine(nullptr), m_Width(width), m_Height(height), m_Buffer(nullptr), m_FramePixels(nullptr),
      m_FramePalette(nullptr), m_VmSoundCount(0), m_GameSlot(-1) {
  m_DataPath[0] = 0;
  ResetVmSounds();
  ResetInputActions();
  m_Machine = new CGameVM(this, startPart);
}

COvInterface::~COvInterface() { delete m_Machine; }

void COvInterface::ReportProgress(int, int) {}

void COvInterface::RunFrame() { m_Machine->RunFrame(); }

void COvInterface::SetFrame(BYTE* pixels, DWORD* palette) {
  m_FramePixels = pixels;
  m_FramePalette = palette;
}

const char* COvInterface::DataFilePath(const char* name) {
  std::string dlx = FindNoCase(g_VmRunHost.m_DataDir, "dlx");
  std::string path = dlx.empty() ? std::string() : FindNoCase(dlx, name);
  snprintf(m_DataPath, sizeof(m_DataPath), "%s", path.c_str());
  return m_DataPath;
}

int COvInterface::LoadDataFile(const char* name, BYTE** bufferOut, int warn) {
  *bufferOut = nullptr;
  const char* path = DataFilePath(name);
  FILE* f = path[0] ? fopen(path, "rb") : nullptr;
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
  BYTE* buffer = new BYTE[(size_t)length];
  size_t got = fread(buffer, 1, (size_t)length, f);
  fclose(f);
  *bufferOut = buffer;
  return (int)got;
}

int COvInterface::LoadDataFileInto(const char* name, void* destination, int size, int warn) {
  BYTE* buffer = nullptr;
  int length = LoadDataFile(name, &buffer, warn);
  if (length > size) {
    printf("Warning: file '%s' is larger than its %d bytes; cut\n", name, size);
    length = size;
  }
  if (length > 0) memcpy(destination, buffer, (size_t)length);
  delete[] buffer;
  return length;
}

const char* COvInterface::GetGameText(int id) {
  for (int i = 0; i < NUM_GAME_TEXTS; ++i) {
    if (kTextIds[i] != id) continue;
    if (!g_HasText[i]) {
      g_Texts[i] = std::to_string(id);
      g_HasText[i] = true;
    }
    return g_Texts[i].c_str();
  }
  return "";
}

void COvInterface::ResetInputActions() { memset(m_InputAction, 0, sizeof(m_InputAction)); }

int COvInterface::GetInputAction(int k) const {
  return k >= 0 && k < NUM_INPUT_ACTIONS ? m_InputAction[k] : 0;
}

void COvInterface::ResetVmSounds() {
  m_VmSoundCount = 0;
  memset(m_VmSound, 0, sizeof(m_VmSound));
  memset(m_VmChannel, 0, sizeof(m_VmChannel));
}

int COvInterface::LoadVmSound(const char* name, int id) {
  if (m_VmSoundCount >= MAX_VM_SOUNDS) return 0;
  SVmSound& row = m_VmSound[m_VmSoundCount];
  row.m_Family = m_VmSoundCount + 4;
  row.m_Id = id;
  row.m_RateScale = 1.0f;
  snprintf(row.m_Name, sizeof(row.m_Name), "%s", name);
  return ++m_VmSoundCount;
}

void COvInterface::FreeVmSound(int handle) {
  if (handle < 1 || handle > m_VmSoundCount) return;
  m_VmSound[handle - 1].m_Family = 0;
  m_VmSound[handle - 1].m_Loop = 0;
}

void COvInterface::SetVmSoundLoop(int handle, int loop) {
  if (handle >= 1 && handle <= m_VmSoundCount) m_VmSound[handle - 1].m_Loop = loop;
}

int COvInterface::PlayVmSound(int handle, int, int, int channel) {
  if (handle != 0) ++g_VmRunHost.m_SoundPlays;
  return channel + 1;
}

void COvInterface::StopVmChannel(int, int) {}

int COvInterface::PlayVmMusic(const char*) { return 0; }

void COvInterface::StartVmMusic() { ++g_VmRunHost.m_MusicStarts; }

void COvInterface::StopVmMusic() {}
