// Opening documents and addresses with the desktop's opener. Only "open" is
// known; what may be opened is narrow on purpose (see ShellExecuteA).
#pragma once

#include <windows.h>

// ShellExecuteA's failures (a result of 32 or less).
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

// Opens file with xdg-open (or the program named by ORVALE_OPENER), started
// without a shell with the target as its one argument. Taken are http://,
// https:// and mailto: addresses, and an existing regular, non-executable file
// inside the working folder (links resolved) with the extension .htm, .html,
// .txt, .pdf, .png or .jpg. parameters are never passed on. A refusal is
// logged with its reason. A value above 32 means the opener was started.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCommand);
