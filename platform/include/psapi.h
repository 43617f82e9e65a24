// The process's loaded modules (the program and its shared objects).
#pragma once

#include <windows.h>

struct MODULEINFO {
  LPVOID lpBaseOfDll;
  DWORD SizeOfImage;
  LPVOID EntryPoint;
};
typedef MODULEINFO* LPMODULEINFO;

// Fills up to size / sizeof(HMODULE) handles, lowest address first; needed gets
// the bytes all of them take.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, LPDWORD needed);
BOOL GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD size);
