// The registry keys the engine reads, answered from what the machine says of
// itself. Nothing is ever written.
#include "PlatformLocal.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <crtstring.h>
#include <winreg.h>

namespace {

// Hands out the addresses of two static objects as key handles and answers value queries on them.
// RegOpenKeyExA picks an object by subkey path, RegQueryValueExA turns the handle back into a kind
// by comparing addresses, and ReadValue fetches the value from /proc/cpuinfo, os-release or uname.
// Nothing is cached, so a query reads its source anew. Handles own nothing, and RegCloseKey only
// checks that the handle is one of the two.
enum EKey { KEY_PROCESSOR = 1, KEY_SYSTEM = 2 };

struct SOpenKey {
  int m_Kind;
};

// The address itself is the handle, so these need static storage and must stay two distinct
// objects.
SOpenKey s_Processor{KEY_PROCESSOR};
SOpenKey s_System{KEY_SYSTEM};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  // For a blank string, substr would get npos as its start and throw.
  if (a == std::string::npos) return "";
  // For "  ab " the first kept index is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The first value of a "name : value" line of /proc/cpuinfo; empty when missing.
std::string CpuInfo(const char* name) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The whole trimmed name must match, so "model" does not pick up "model name". With several
    // processors listed, the first one answers.
    if (Trim(line.substr(0, colon)) == name) return Trim(line.substr(colon + 1));
  }
  return "";
}

// A NAME="value" line of /etc/os-release, quotes taken off.
std::string OsRelease(const char* name) {
  std::ifstream in("/etc/os-release");
  // A successful open clears the fail state left by the first attempt, so the loop below can read.
  if (!in) in.open("/usr/lib/os-release");
  std::string line;
  const std::string prefix = std::string(name) + "=";
  while (std::getline(in, line)) {
    // The prefix ends in "=", so asking for VERSION does not match a VERSION_ID line.
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = Trim(line.substr(prefix.size()));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

// A value, as text or number; false when the key has no such value.
bool ReadValue(int kind, const char* name, std::string* text, DWORD* number, DWORD* type) {
  if (kind == KEY_PROCESSOR) {
    if (_stricmp(name, "~MHz") == 0) {
      // The reading is fractional and gets rounded: "2893.202" gives 2893.
      std::string mhz = CpuInfo("cpu MHz");
      if (mhz.empty()) return false;
      *number = static_cast<DWORD>(std::lround(std::atof(mhz.c_str())));
      *type = REG_DWORD;
      return true;
    }
    *type = REG_SZ;
    if (_stricmp(name, "VendorIdentifier") == 0) {
      *text = CpuInfo("vendor_id");
      // ARM kernels list an implementer code where x86 ones list vendor_id.
      if (text->empty()) *text = CpuInfo("CPU implementer");
      return !text->empty();
    }
    if (_stricmp(name, "ProcessorNameString") == 0) {
      *text = CpuInfo("model name");
      return !text->empty();
    }
    if (_stricmp(name, "Identifier") == 0) {
      utsname u;
      const std::string machine = uname(&u) == 0 ? u.machine : "";
      const std::string family = CpuInfo("cpu family");
      // Without a family line the machine name stands alone, for example "aarch64". With family 6,
      // model 158 and stepping 10 on x86_64, the text is "Intel64 Family 6 Model 158 Stepping 10".
      if (family.empty()) {
        *text = machine;
        return !text->empty();
      }
      *text = (machine == "x86_64" ? "Intel64" : "x86") + std::string(" Family ") + family + " Model " +
              CpuInfo("model") + " Stepping " + CpuInfo("stepping");
      return true;
    }
    return false;
  }
  if (kind == KEY_SYSTEM) {
    *type = REG_SZ;
    utsname u;
    const bool haveUname = uname(&u) == 0;
    if (_stricmp(name, "ProductName") == 0) {
      *text = OsRelease("PRETTY_NAME");
      if (text->empty()) *text = haveUname ? u.sysname : "";
      return !text->empty();
    }
    if (_stricmp(name, "CurrentVersion") == 0) {
      *text = OsRelease("VERSION_ID");
      return !text->empty();
    }
    if (_stricmp(name, "CurrentBuildNumber") == 0) {
      *text = haveUname ? u.release : "";
      return !text->empty();
    }
    if (_stricmp(name, "CSDVersion") == 0) {
      *text = haveUname ? u.version : "";
      return !text->empty();
    }
  }
  return false;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, DWORD, HKEY* result) {
  if (!result) return ERROR_INVALID_HANDLE;
  *result = nullptr;
  if (key != HKEY_LOCAL_MACHINE || !subKey) return ERROR_FILE_NOT_FOUND;
  if (_stricmp(subKey, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0") == 0)
    *result = reinterpret_cast<HKEY>(&s_Processor);
  else if (_stricmp(subKey, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion") == 0)
    *result = reinterpret_cast<HKEY>(&s_System);
  return *result ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  int kind = 0;
  if (key == reinterpret_cast<HKEY>(&s_Processor)) kind = KEY_PROCESSOR;
  if (key == reinterpret_cast<HKEY>(&s_System)) kind = KEY_SYSTEM;
  if (!kind) return ERROR_INVALID_HANDLE;
  std::string text;
  DWORD number = 0;
  DWORD valueType = REG_NONE;
  if (!ReadValue(kind, valueName ? valueName : "", &text, &number, &valueType)) return ERROR_FILE_NOT_FOUND;
  if (type) *type = valueType;
  // Text counts its terminating zero, so "22.04" needs 6 bytes.
  const DWORD needed = valueType == REG_DWORD ? 4 : static_cast<DWORD>(text.size() + 1);
  // A call without a buffer only asks for the size, so a caller can allocate and call again.
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (!size) return ERROR_INVALID_HANDLE;
  // Nothing is copied into a short buffer; the caller learns the needed size, and the type was
  // already stored above.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (valueType == REG_DWORD) std::memcpy(data, &number, 4);
  else std::memcpy(data, text.c_str(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  return key == reinterpret_cast<HKEY>(&s_Processor) || key == reinterpret_cast<HKEY>(&s_System) ? ERROR_SUCCESS
                                                                                                 : ERROR_INVALID_HANDLE;
}
