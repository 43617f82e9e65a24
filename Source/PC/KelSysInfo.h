// Small probes of the machine that the start-up logs and uses for defaults:
// the processor clock, typed registry reads with a default, and the installed
// DirectX version.
#pragma once

#include <windows.h>

// The processor clock in MHz, from the time-stamp counter over 250 ms.
int GetCpuMhz();
// Reads a text value into buffer; on any failure (missing, larger than the
// buffer, ...) the default is copied there instead. Returns 0.
int ReadRegString(HKEY key, const char* name, char* buffer, int size, const char* defaultText);
// Reads a 32-bit value, or gives the default when that fails. Returns 0.
int ReadRegDword(HKEY key, const char* name, int* out, int defaultValue);

// The DirectX version: code major << 16 | minor << 8 | letter (1 for 'a', 0
// for none) and text "%d.%d" or "%d.%d%c", cut to textSize; both cleared
// first, either may be null. Asks the diagnostics provider, then the versions
// of the DirectX system files. Returns 0.
int GetDirectXVersion(DWORD* code, char* text, int textSize);

// The parts of the probe, for its tests.
struct SFileVersion {
  bool m_Present;  // the file has version information
  WORD m_Part[4];
};
typedef SFileVersion (*FileVersionLookup)(const char* fileName);
// The file-version probe's result from the rows of known files; 0.0 when none matches.
void DirectXVersionFromFiles(FileVersionLookup lookup, int* major, int* minor, char* letter);
// The code and text of a version, the letter made lower case (' ' for none).
void FormatDirectXVersion(int major, int minor, char letter, DWORD* code, char* text, int textSize);
