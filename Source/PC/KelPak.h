// Pak archives and the one open-by-name function. A Pak is a series of raw
// files followed by a directory of 64-byte entries; the archives stay open in
// g_PakList for the life of the program, the head searched first. OpenFile
// looks on disk and in the archives in the order of a search mode:
//   0 disk only, 1 disk then Paks, 2 Paks then disk, 3 Paks only, 4 g_SearchMode.
// On disk a name is tried in the folder of the first Pak (g_PakFolder) first,
// then as it is.
#pragma once

#include <io.h>
#include <windows.h>

#include "ChainedList.h"
#include "KelFile.h"

// Pak layout: a 12-byte header, then the directory at its offset.
constexpr int PAK_HEADER_SIZE = 12;
constexpr int PAK_ENTRY_SIZE = 64;
constexpr int PAK_NAME_SIZE = 56;
constexpr DWORD PAK_MAGIC = MAKEFOURCC('P', 'A', 'C', 'K');

// One directory record as read; the name is kept with a terminator of its own,
// so a name that fills its 56 bytes compares within them.
struct SPakEntry {
  char m_Name[PAK_NAME_SIZE + 1];
  DWORD m_Offset;
  DWORD m_Size;
};

class CPak : public CChainedList {
 public:
  CPak();
  ~CPak() override;
  // Opens the archive and reads its directory; 1 or 0 (logged).
  int Open(const char* path);
  // Unlinks (moving g_PakList when this is its head), closes and deletes this Pak.
  void Close();

  DWORD m_Magic;
  DWORD m_DirOffset;
  DWORD m_DirLength;
  SPakEntry* m_Entries;
  int m_NumEntries;
  CKelFile* m_Archive;
};

// A file inside a Pak, read straight from the shared archive: every Read seeks
// first, so any number of them may be read in any interleaving.
class CPakFile : public CKelFile {
 public:
  CPakFile(CPak* pak, int entry);
  ~CPakFile() override;
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  __int64 Seek(__int64 offset, int origin) override;
  __int64 Tell() override;
  // Always deletes the object, whatever its ownership code.
  int Close() override;
  __int64 GetLength() override;
  __int64 GetPosition() override;
  __int64 GetTime() override;

  int m_Entry;
  CPak* m_Pak;
};

constexpr int PAK_FOLDER_SIZE = 129;
constexpr int FIND_PATH_SIZE = 256;

extern CPak* g_PakList;
extern char g_PakFolder[PAK_FOLDER_SIZE];
extern int g_SearchMode;
extern int g_ExtractFromPak;
extern int g_ReportMissingPaks;
extern intptr_t g_FindHandle;
extern char g_FindPath[FIND_PATH_SIZE];
extern int g_FindNameOffset;

// Opens path (at the head of the list, or at its end when atEnd is 1); with
// series, the numbered archives after it too ("Pak01.Pak", "Pak02.Pak", ...).
// The first CPak opened, or null.
CPak* OpenPak(const char* path, int atEnd, int series);
// Closes every Pak; every CPakFile must be closed before. The number closed.
int CloseAllPaks();
// The entry of name in the Paks (list order, then directory order), or null.
SPakEntry* FindPakEntry(const char* name, CPak** pak = nullptr, int* index = nullptr);
// In place: drops a leading ".\", turns each run of '\' into one '/'.
char* NormalisePakName(char* name);
char* SlashesToBackslashes(char* text);
// On disk (unless g_SearchMode is 3), then in the Paks (unless it is 0).
int FileExists(const char* name);
CKelFile* OpenOnDisk(const char* name);
CKelFile* OpenFileByMode(const char* name, int mode);
// The program's one open-by-name entry; end with Close.
CKelFile* OpenFile(const char* name, int mode = 4);
// The whole file, opened by OpenFile, with a NUL after what was read (a short
// read ends the text there); null when it does not open or cannot be held.
// The caller delete[]s it.
char* ReadTextFile(const char* name);
// A name that would lead outside the folder it is taken in: absolute, a
// drive, or a ".." part.
bool LeavesGameFolder(const char* path);
// Copies file to path on disk, creating its folders; 1, or 0 when the copy
// cannot be created or path leaves the game folder.
int ExtractPakFile(CKelFile* file, const char* path);
// The cursor after the next entry from cursor on that matches pattern, or 0.
int FindInPaks(const char* pattern, _finddata64i32_t* record, int cursor);
// A search over disk and Paks: start with cursor 0, go on with each result
// until 0 (-1 = a disk hit, > 0 = a Pak hit). One search at a time.
int FindFile(const char* pattern, _finddata64i32_t* record, int cursor);
