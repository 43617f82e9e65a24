// The program's built-in resources, found by name and type. This program
// carries none; a table can be filled at start-up (tests do).
#pragma once

#include <windows.h>

ORV_DECLARE_HANDLE(HRSRC);
typedef void* HGLOBAL;

// Names and types compare without case, as resource names do.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL loaded);

// Adds a resource to the table (the bytes are copied); replaces one of the
// same name and type.
void PlatAddResource(LPCSTR name, LPCSTR type, const void* data, DWORD size);
void PlatClearResources();
