/*
 * Measures the processor clock, reads registry values with defaults and works out the installed
 * DirectX version. GetDirectXVersion first asks the DxDiag COM provider; if that does not give
 * major, minor and letter together, it compares the versions of known system files with a table.
 * FormatDirectXVersion turns either result into the packed code and the text. The file probe takes
 * its version reader as a function pointer, so the table logic runs without touching the disk.
 */
#include "KelSysInfo.h"

#include <cstdio>
#include <cstring>

#include <dxdiag.h>
#include <winver.h>

#include "KelString.h"

// Counts ticks across a 250 ms sleep, so the calling thread blocks that long. Four such spans make
// a second, and adding 999999 rounds up to a whole MHz: 500,000,001 ticks give 2,000,000,004 a
// second, returned as 2001.
int GetCpuMhz() {
  const ULONGLONG start = ReadTimeStampCounter();
  Sleep(250);
  const ULONGLONG end = ReadTimeStampCounter();
  // The difference is unsigned, so the smaller reading is taken from the larger; an end below the
  // start would otherwise wrap to a huge count.
  const ULONGLONG ticks = end > start ? end - start : start - end;
  return static_cast<int>((ticks * 4 + 999999) / 1000000);
}

int ReadRegString(HKEY key, const char* name, char* buffer, int size, const char* defaultText) {
  if (!buffer || size <= 0) return 0;
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(size);
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes) != ERROR_SUCCESS)
    Strncpy(buffer, defaultText, size, 0);
  // The registry does not promise a terminator on stored text, so a value that fills the whole
  // buffer gives up its last character for one.
  buffer[size - 1] = 0;
  return 0;
}

int ReadRegDword(HKEY key, const char* name, int* out, int defaultValue) {
  if (!out) return 0;
  DWORD type = 0;
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  // A value of another size, such as a two-byte one, takes the default even though the query
  // succeeded.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &bytes) == ERROR_SUCCESS &&
      bytes == sizeof(value))
    *out = static_cast<int>(value);
  else *out = defaultValue;
  return 0;
}

namespace {

// One known file and the DirectX version it proves. Two minimums are needed because the same
// release carries differently numbered files in the 4.x and 5.x series.
struct SVersionRow {
  const char* m_File;
  WORD m_Min4[4];  // the minimum when the file version's first part is 4 (or any other)
  WORD m_Min5[4];  // when it is 5; all 0: the same as m_Min4
  int m_Major;
  int m_Minor;
  char m_Letter;
  bool m_AnyVersion;  // any version information matches
};

// The order matters: rows run from the oldest release to the newest and the last match wins, so a
// new row belongs after the releases it supersedes.
const SVersionRow s_Rows[] = {
    {"ddraw.dll", {4, 2, 0, 95}, {}, 1, 0, ' ', false},
    {"ddraw.dll", {4, 3, 0, 1096}, {}, 2, 0, ' ', false},
    {"ddraw.dll", {4, 4, 0, 68}, {}, 3, 0, ' ', false},
    {"d3drg8x.dll", {4, 4, 0, 70}, {}, 3, 0, 'a', false},
    {"ddraw.dll", {4, 5, 0, 155}, {}, 5, 0, ' ', false},
    {"ddraw.dll", {4, 6, 0, 318}, {}, 6, 0, ' ', false},
    {"ddraw.dll", {4, 6, 0, 436}, {}, 6, 1, ' ', false},
    {"dplayx.dll", {4, 6, 3, 518}, {}, 6, 1, 'a', false},
    {"ddraw.dll", {4, 7, 0, 700}, {}, 7, 0, ' ', false},
    {"dinput.dll", {4, 7, 0, 716}, {}, 7, 0, 'a', false},
    {"ddraw.dll", {4, 8, 0, 400}, {5, 1, 2258, 400}, 8, 0, ' ', false},
    {"d3d8.dll", {4, 8, 1, 881}, {5, 1, 2600, 881}, 8, 1, ' ', false},
    {"d3d8.dll", {4, 8, 1, 901}, {5, 1, 2600, 901}, 8, 1, 'a', false},
    {"mpg2splt.ax", {6, 3, 1, 885}, {}, 8, 1, 'b', false},
    {"dpnet.dll", {4, 9, 0, 134}, {5, 2, 3677, 134}, 8, 2, ' ', false},
    {"d3d9.dll", {}, {}, 9, 0, ' ', true},
};

bool AtLeast(const WORD* version, const WORD* minimum) {
  for (int i = 0; i < 4; ++i) {
    if (version[i] != minimum[i]) return version[i] > minimum[i];
  }
  return true;
}

// Gives the four version parts of a file in the system directory. On any failure the result stays
// all zero with m_Present false, which the caller takes as "no such file".
SFileVersion SystemFileVersion(const char* fileName) {
  SFileVersion result{};
  char path[MAX_PATH];
  const UINT n = GetSystemDirectoryA(path, sizeof(path));
  // When the path does not fit, GetSystemDirectoryA returns the size it needs rather than a
  // length, so a value at or above the buffer size means path is unusable.
  if (n == 0 || n >= sizeof(path)) return result;
  std::snprintf(path + n, sizeof(path) - n, "\\%s", fileName);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return result;
  char* data = new char[size];
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // info points into data, not to memory of its own, so the parts are copied out before data is
  // deleted.
  if (GetFileVersionInfoA(path, handle, size, data) &&
      VerQueryValueA(data, "\\", reinterpret_cast<LPVOID*>(&info), &length) && info && length >= sizeof(*info)) {
    result.m_Present = true;
    result.m_Part[0] = HIWORD(info->dwFileVersionMS);
    result.m_Part[1] = LOWORD(info->dwFileVersionMS);
    result.m_Part[2] = HIWORD(info->dwFileVersionLS);
    result.m_Part[3] = LOWORD(info->dwFileVersionLS);
  }
  delete[] data;
  return result;
}

// Reads a named property of a container as a 32-bit number or text.
bool GetDword(IDxDiagContainer* container, const char* name, DWORD* out) {
  WCHAR wide[64];
  StrncpyToW(wide, name, sizeof(wide), 0);
  VARIANT value;
  VariantInit(&value);
  const bool ok = SUCCEEDED(container->GetProp(wide, &value)) && value.vt == VT_UI4;
  if (ok) *out = value.ulVal;
  // Clearing is needed on failure too: a property of an unexpected type may own memory.
  VariantClear(&value);
  return ok;
}

// Succeeds only for non-empty text and keeps its first character; otherwise out is left alone.
bool GetLetter(IDxDiagContainer* container, const char* name, char* out) {
  WCHAR wide[64];
  StrncpyToW(wide, name, sizeof(wide), 0);
  VARIANT value;
  VariantInit(&value);
  const bool ok =
      SUCCEEDED(container->GetProp(wide, &value)) && value.vt == VT_BSTR && value.bstrVal && value.bstrVal[0] != 0;
  if (ok) {
    char text[8];
    StrncpyFromW(text, value.bstrVal, sizeof(text), 0);
    *out = text[0];
  }
  VariantClear(&value);
  return ok;
}

// Writes the three results only when all of them were read, so after a false return the caller's
// values are untouched. Each interface is released inside the block that obtained it, children
// before parents, and all of them before COM is closed.
bool DxDiagVersion(int* major, int* minor, char* letter) {
  // CoInitialize also succeeds when COM is already running on this thread, and that call must be
  // balanced as well. A failure must not be balanced, hence the flag.
  const bool comStarted = SUCCEEDED(CoInitialize(nullptr));
  bool found = false;
  IDxDiagProvider* provider = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                 reinterpret_cast<LPVOID*>(&provider))) &&
      provider) {
    DXDIAG_INIT_PARAMS params{};
    params.dwSize = sizeof(params);
    params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    // Leaves out the check of driver signatures, which a version query does not need.
    params.bAllowWHQLChecks = FALSE;
    IDxDiagContainer* root = nullptr;
    if (SUCCEEDED(provider->Initialize(&params)) && SUCCEEDED(provider->GetRootContainer(&root)) && root) {
      WCHAR name[32];
      StrncpyToW(name, "DxDiag_SystemInfo", sizeof(name), 0);
      IDxDiagContainer* system = nullptr;
      if (SUCCEEDED(root->GetChildContainer(name, &system)) && system) {
        DWORD ma = 0;
        DWORD mi = 0;
        char le = ' ';
        const bool gotMajor = GetDword(system, "dwDirectXVersionMajor", &ma);
        const bool gotMinor = GetDword(system, "dwDirectXVersionMinor", &mi);
        const bool gotLetter = GetLetter(system, "szDirectXVersionLetter", &le);
        if (gotMajor && gotMinor && gotLetter) {
          *major = static_cast<int>(ma);
          *minor = static_cast<int>(mi);
          *letter = le;
          found = true;
        }
        system->Release();
      }
      root->Release();
    }
    provider->Release();
  }
  if (comStarted) CoUninitialize();
  return found;
}

}  // namespace

// Walks the whole table and lets later matches overwrite earlier ones. With d3d8.dll at
// 5.1.2600.890, the 881 row matches and the 901 row does not, so the answer stays 8.1 without a
// letter unless a later row matches.
void DirectXVersionFromFiles(FileVersionLookup lookup, int* major, int* minor, char* letter) {
  *major = 0;
  *minor = 0;
  *letter = ' ';
  for (const SVersionRow& row : s_Rows) {
    const SFileVersion v = lookup(row.m_File);
    if (!v.m_Present) continue;
    // The second minimum applies only when the row has one and the file's first part is exactly 5.
    // A first part of 6 is compared with m_Min4 and passes wherever that begins with 4.
    const bool five = row.m_Min5[0] != 0 && v.m_Part[0] == 5;
    if (!row.m_AnyVersion && !AtLeast(v.m_Part, five ? row.m_Min5 : row.m_Min4)) continue;
    *major = row.m_Major;
    *minor = row.m_Minor;
    *letter = row.m_Letter;
  }
}

void FormatDirectXVersion(int major, int minor, char letter, DWORD* code, char* text, int textSize) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  // Anything but a letter, such as the blank, gives index 0 and the text form without a suffix.
  // 9.0 with 'C' becomes "9.0c" and code 0x00090003.
  const int index = letter >= 'a' && letter <= 'z' ? letter - 'a' + 1 : 0;
  if (code) *code = (static_cast<DWORD>(major) << 16) | (static_cast<DWORD>(minor) << 8) | static_cast<DWORD>(index);
  if (text && textSize > 0) {
    if (index) std::snprintf(text, static_cast<size_t>(textSize), "%d.%d%c", major, minor, letter);
    else std::snprintf(text, static_cast<size_t>(textSize), "%d.%d", major, minor);
  }
}

int GetDirectXVersion(DWORD* code, char* text, int textSize) {
  if (code) *code = 0;
  if (text && textSize > 0) text[0] = 0;
  int major = 0;
  int minor = 0;
  char letter = ' ';
  // When neither probe finds a version the numbers stay 0, so the final text is "0.0" and the code
  // 0, not an empty text.
  if (!DxDiagVersion(&major, &minor, &letter)) DirectXVersionFromFiles(SystemFileVersion, &major, &minor, &letter);
  FormatDirectXVersion(major, minor, letter, code, text, textSize);
  return 0;
}
