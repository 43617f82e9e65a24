// Pak archives. Archives come from outside, so the reader trusts nothing: the
// header must be whole, the directory must lie inside the file (its length is
// checked before anything is allocated), and an entry whose data runs past the
// end of the file is dropped with a warning while the others stay usable.
#include "KelPak.h"

#include <byteorder.h>
#include <crtstring.h>
#include <direct.h>
#include <wildcard.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "KelString.h"

CPak* g_PakList = nullptr;
char g_PakFolder[PAK_FOLDER_SIZE] = "";
int g_SearchMode = 1;
int g_ExtractFromPak = 0;
int g_ReportMissingPaks = 1;
// Handle of the disk half of a FindFile search; -1 means none is open. The path and its folder
// length are kept with it because in mode 2 the disk half starts only after the Paks run out.
intptr_t g_FindHandle = -1;
char g_FindPath[FIND_PATH_SIZE];
int g_FindNameOffset = 0;

namespace {

constexpr int MAX_NAME = 256;
constexpr int MAX_DISK_NAME = 512;
constexpr int EXTRACT_BLOCK = 16384;

}  // namespace

// Cuts the path at either kind of slash and looks for a part of exactly two dots: "a/../b" is
// refused, "a..b" and "a/.../b" are not. The terminator counts as a cut, so a trailing ".." is
// caught too.
bool LeavesGameFolder(const char* path) {
  if (path[0] == '\\' || path[0] == '/' || (path[0] && path[1] == ':')) return true;
  const char* part = path;
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == '/' || !*p) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
      if (!*p) return false;
      part = p + 1;
    }
  }
}

// ---------------------------------------------------------------------------
// CPak

CPak::CPak() : m_Magic(0), m_DirOffset(0), m_DirLength(0), m_Entries(nullptr), m_NumEntries(0), m_Archive(nullptr) {}

CPak::~CPak() {
  delete[] m_Entries;
  if (m_Archive) m_Archive->Close();
}

// Must run before the Pak is linked into g_PakList, because an empty list is how it knows that
// this Pak sets g_PakFolder. Failures after the archive is open go through refuse, which nulls
// m_Archive so that the destructor does not close it again.
int CPak::Open(const char* path) {
  m_Archive = OpenDiskFile(path, _O_BINARY, 1);
  if (!m_Archive) {
    if (g_ReportMissingPaks) printf("Info: can't find Pak file '%s' !\n", path);
    return 0;
  }
  auto refuse = [this]() {
    m_Archive->Close();
    m_Archive = nullptr;
    return 0;
  };

  unsigned char header[PAK_HEADER_SIZE];
  const int got = m_Archive->Read(header, PAK_HEADER_SIZE);
  if (got != PAK_HEADER_SIZE || ReadLe32(header) != PAK_MAGIC) {
    printf("Warning: file '%s' isn't a Pak !\n", path);
    return refuse();
  }
  m_Magic = ReadLe32(header);
  m_DirOffset = ReadLe32(header + 4);
  m_DirLength = ReadLe32(header + 8);
  const __int64 fileLength = m_Archive->GetLength();
  // The sum is taken in 64 bits because two DWORDs could wrap round and look small. The cap on the
  // length keeps count * PAK_ENTRY_SIZE + 1 below within an int.
  if (fileLength < 0 || m_DirLength > 0x7fffff00u || static_cast<__int64>(m_DirOffset) + m_DirLength > fileLength) {
    printf("Warning: Pak '%s' has its directory outside the file !\n", path);
    return refuse();
  }

  // A partial record at the end is ignored: 200 bytes give 3 entries, and the last 8 bytes only
  // cause the warning.
  const int count = static_cast<int>(m_DirLength / PAK_ENTRY_SIZE);
  if (m_DirLength % PAK_ENTRY_SIZE) printf("Warning: Pak Fat lenght is odd !\n");
  unsigned char* raw = new (std::nothrow) unsigned char[count * PAK_ENTRY_SIZE + 1];
  m_Entries = new (std::nothrow) SPakEntry[count > 0 ? count : 1];
  if (!raw || !m_Entries || m_Archive->Seek(m_DirOffset, 0) != m_DirOffset ||
      m_Archive->Read(raw, count * PAK_ENTRY_SIZE) != count * PAK_ENTRY_SIZE) {
    delete[] raw;
    delete[] m_Entries;
    m_Entries = nullptr;
    printf("Warning: can't read the directory of Pak '%s' !\n", path);
    return refuse();
  }

  m_NumEntries = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned char* record = raw + i * PAK_ENTRY_SIZE;
    // The slot is m_NumEntries, not i, so a skipped record leaves its slot to the next one and the
    // kept entries stay contiguous.
    SPakEntry& entry = m_Entries[m_NumEntries];
    std::memcpy(entry.m_Name, record, PAK_NAME_SIZE);
    entry.m_Name[PAK_NAME_SIZE] = 0;
    entry.m_Offset = ReadLe32(record + 56);
    entry.m_Size = ReadLe32(record + 60);
    if (static_cast<__int64>(entry.m_Offset) + entry.m_Size > fileLength) {
      printf("Warning: entry '%s' of Pak '%s' lies outside the file, skipped !\n", entry.m_Name, path);
      continue;
    }
    ++m_NumEntries;
  }
  // The copy includes the backslash, so a file name can be appended directly: "data\Pak01.Pak"
  // gives "data\". At most 127 characters fit before the backslash and the terminator; a longer
  // folder, or a path without one, leaves g_PakFolder empty.
  if (!g_PakList) {
    const char* slash = std::strrchr(path, '\\');
    g_PakFolder[0] = 0;
    if (slash) {
      const int length = static_cast<int>(slash - path);
      if (length >= PAK_FOLDER_SIZE - 1) {
        printf("Warning: can't stock path of Pak file '%s' !\n", path);
      } else {
        std::memcpy(g_PakFolder, path, length + 1);
        g_PakFolder[length + 1] = 0;
      }
    }
  }
  delete[] raw;
  printf("\tOpened Pak '%s', with %d files inside\n", path, m_NumEntries);
  return 1;
}

// The head moves on before the delete, since next is gone afterwards. The Pak must have been
// created with new, and callers must not touch it after this call.
void CPak::Close() {
  m_NumEntries = 0;
  if (g_PakList == this) g_PakList = static_cast<CPak*>(next);
  delete this;
}

// ---------------------------------------------------------------------------
// CPakFile

CPakFile::CPakFile(CPak* pak, int entry) : m_Entry(entry), m_Pak(pak) {}

CPakFile::~CPakFile() {}

// Reads at most what is left of the entry, so it can't run into the neighbouring file: at position
// 90 of a 100-byte entry, a request for 20 gives 10. The end gives 0, a failed seek -1, and the
// position moves only by the bytes really read.
int CPakFile::Read(void* buffer, int count) {
  g_LastFileError = KELFILE_OK;
  if (!m_Pak || m_Entry < 0 || count <= 0) return 0;
  const SPakEntry& entry = m_Pak->m_Entries[m_Entry];
  const __int64 left = static_cast<__int64>(entry.m_Size) - m_Position;
  if (left <= 0) return 0;
  const int n = count < left ? count : static_cast<int>(left);
  // The archive's position is shared by the CPakFiles open on it, so it is set anew from this
  // file's own m_Position.
  if (m_Pak->m_Archive->Seek(static_cast<__int64>(entry.m_Offset) + m_Position, 0) < 0) return -1;
  const int got = m_Pak->m_Archive->Read(buffer, n);
  if (got > 0) m_Position += got;
  return got;
}

int CPakFile::Write(const void*, int) { return 0; }

__int64 CPakFile::Seek(__int64 offset, int origin) {
  g_LastFileError = KELFILE_OK;
  if (!m_Pak || m_Entry < 0) return 0;
  m_Position = SeekWithin(m_Position, m_Pak->m_Entries[m_Entry].m_Size, offset, origin);
  return m_Position;
}

__int64 CPakFile::Tell() { return m_Position; }

int CPakFile::Close() {
  g_LastFileError = KELFILE_OK;
  m_Pak = nullptr;
  m_Entry = -1;
  delete this;
  return 0;
}

__int64 CPakFile::GetLength() {
  if (!m_Pak || m_Entry < 0) return 0;
  return m_Pak->m_Entries[m_Entry].m_Size;
}

__int64 CPakFile::GetPosition() { return m_Position; }

__int64 CPakFile::GetTime() {
  if (!m_Pak) return static_cast<__int64>(std::time(nullptr));
  return m_Pak->m_Archive->GetTime();
}

// ---------------------------------------------------------------------------
// The Pak list

CPak* OpenPak(const char* path, int atEnd, int series) {
  char name[MAX_NAME];
  Strncpy(name, path, MAX_NAME);
  SlashesToBackslashes(name);

  const int length = static_cast<int>(std::strlen(name));
  // The number of a series is the last character before a four-character extension.
  if (series && length < 5) {
    printf("Warning: Pak series name '%s' is too short !\n", name);
    return nullptr;
  }

  CPak* pak = new CPak;
  if (!pak->Open(name)) {
    delete pak;
    return nullptr;
  }
  if (!g_PakList) {
    g_PakList = pak;
  } else if (atEnd == 1) {
    pak->AppendTo(g_PakList);
  } else {
    pak->InsertBefore(g_PakList);
    g_PakList = pak;
  }

  // Each further archive is opened by a call with series 0 until one fails; that miss is expected,
  // so its message is turned off. With atEnd 0 each goes in front of the one before, so the
  // highest number is searched first; with atEnd 1 the order is ascending.
  if (series) {
    g_ReportMissingPaks = 0;
    char* digit = name + length - 5;
    for (;;) {
      // Counts on the characters themselves: "Pak01.Pak" becomes "Pak02.Pak", and from "Pak09.Pak"
      // the digit passes '9', returns to '0' and carries one to the left, giving "Pak10.Pak".
      ++*digit;
      if (*digit > '9' && digit > name) {
        *digit = '0';
        ++digit[-1];
      }
      if (!OpenPak(name, atEnd, 0)) break;
    }
    g_ReportMissingPaks = 1;
  }
  return pak;
}

int CloseAllPaks() {
  int closed = 0;
  while (g_PakList) {
    g_PakList->Close();
    ++closed;
  }
  return closed;
}

char* NormalisePakName(char* name) {
  const char* src = name;
  if (src[0] == '.' && src[1] == '\\') src += 2;
  char* dst = name;
  while (*src) {
    if (*src == '\\') {
      while (*src == '\\') ++src;
      *dst++ = '/';
    } else {
      *dst++ = *src++;
    }
  }
  *dst = 0;
  return name;
}

char* SlashesToBackslashes(char* text) { return ReplaceChar(text, '/', '\\'); }

// A linear search that ignores case. The first match wins, so a Pak nearer the head hides the same
// name in a later one. Only the wanted name is normalised; entry names are compared as stored.
SPakEntry* FindPakEntry(const char* name, CPak** pakOut, int* indexOut) {
  char wanted[MAX_NAME];
  Strncpy(wanted, name, MAX_NAME);
  NormalisePakName(wanted);
  for (CPak* pak = g_PakList; pak; pak = static_cast<CPak*>(pak->next)) {
    for (int i = 0; i < pak->m_NumEntries; ++i) {
      if (_stricmp(pak->m_Entries[i].m_Name, wanted) != 0) continue;
      if (pakOut) *pakOut = pak;
      if (indexOut) *indexOut = i;
      return &pak->m_Entries[i];
    }
  }
  return nullptr;
}

int FileExists(const char* name) {
  if (g_SearchMode != 3) {
    if (DiskFileExists(name)) return 1;
    if (g_SearchMode == 0) return 0;
  }
  return FindPakEntry(name) ? 1 : 0;
}

CKelFile* OpenOnDisk(const char* name) {
  char path[MAX_DISK_NAME];
  const size_t folderLength = std::strlen(g_PakFolder);
  if (folderLength + std::strlen(name) >= MAX_DISK_NAME) {
    printf("Warning: can't search file '%s' on disk in Pak dir (name too long)\n", name);
  } else if (folderLength > 0) {  // without a Pak folder, the try below is the same path
    std::memcpy(path, g_PakFolder, folderLength);
    std::strcpy(path + folderLength, name);
    SlashesToBackslashes(path);
    if (CKelFile* file = OpenDiskFile(path, _O_BINARY, 1)) return file;
  }
  Strncpy(path, name, MAX_DISK_NAME, 0);
  SlashesToBackslashes(path);
  return OpenDiskFile(path, _O_BINARY, 1);
}

CKelFile* OpenFileByMode(const char* name, int mode) {
  if (mode == 4) mode = g_SearchMode;
  if (mode == 0 || mode == 1) {
    if (CKelFile* file = OpenOnDisk(name)) return file;
    if (mode == 0) return nullptr;
  }
  CPak* pak = nullptr;
  int index = -1;
  if (!FindPakEntry(name, &pak, &index)) return mode == 2 ? OpenOnDisk(name) : nullptr;
  CPakFile* file = new CPakFile(pak, index);
  file->m_Ownership = KELFILE_DESTROY;
  if (g_ExtractFromPak) ExtractPakFile(file, name);
  return file;
}

CKelFile* OpenFile(const char* name, int mode) { return OpenFileByMode(name, mode); }

int ExtractPakFile(CKelFile* file, const char* path) {
  if (LeavesGameFolder(path)) {
    printf("Warning: won't extract '%s' outside the game folder !\n", path);
    return 0;
  }
  char folder[MAX_DISK_NAME];
  Strncpy(folder, path, MAX_DISK_NAME);
  // Cuts the copy at each separator in turn, to create the folders from the outside in:
  // "a/b/c.txt" makes "a", then "a/b". The result of _mkdir is ignored because the folder may
  // already exist.
  for (char* p = folder; *p; ++p) {
    if (*p != '\\' && *p != '/') continue;
    const char keep = *p;
    *p = 0;
    _mkdir(folder);
    *p = keep;
  }
  CKelFile* copy = CreateDiskFile(path, _O_BINARY | _O_RDWR);
  if (!copy) return 0;
  char block[EXTRACT_BLOCK];
  __int64 left = file->GetLength();
  file->Seek(0, 0);
  bool whole = true;
  // A file of 40000 bytes goes out as 16384, 16384 and 7232. A read of nothing or a short write
  // clears whole and ends the loop, so a failing file can't keep it running.
  while (left > 0 && whole) {
    const int n = left < EXTRACT_BLOCK ? static_cast<int>(left) : EXTRACT_BLOCK;
    const int got = file->Read(block, n);
    whole = got > 0 && copy->Write(block, got) == got;
    left -= got;
  }
  if (copy->Close() != 0) whole = false;
  // OpenFileByMode hands this same object to its caller, who expects to start at byte 0.
  file->Seek(0, 0);
  // A short copy on disk would be found before the archive from now on.
  if (!whole) {
    printf("Warning: can't extract '%s' whole !\n", path);
    _unlink(path);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Search

int FindInPaks(const char* patternIn, _finddata64i32_t* record, int cursor) {
  char pattern[PAK_NAME_SIZE];
  Strncpy(pattern, patternIn, PAK_NAME_SIZE);
  NormalisePakName(pattern);
  // Entries are numbered through the whole list. With 10 entries in the first Pak, a hit on index
  // 2 of the second has number 12 and returns 13, where the next call resumes; adding one also
  // keeps 0 free for the end. Opening or closing a Pak between calls shifts the numbers.
  int number = 0;
  for (CPak* pak = g_PakList; pak; pak = static_cast<CPak*>(pak->next)) {
    for (int i = 0; i < pak->m_NumEntries; ++i, ++number) {
      if (number < cursor) continue;
      const SPakEntry& entry = pak->m_Entries[i];
      if (!MatchWildcard(pattern, entry.m_Name, WILDCARD_PLAIN)) continue;
      // A name that a Pak searched earlier also holds is reported once, for the
      // file that OpenFile gives: an archive of the series overrides it.
      CPak* owner = nullptr;
      int ownerIndex = -1;
      if (FindPakEntry(entry.m_Name, &owner, &ownerIndex) && (owner != pak || ownerIndex != i)) continue;
      // In mode 1 FindFile has gone through the disk first and the disk file wins, so the entry
      // would be a duplicate.
      if (g_SearchMode == 1) {
        char diskName[PAK_NAME_SIZE + 1];
        std::memcpy(diskName, entry.m_Name, sizeof(diskName));
        if (DiskFileExists(SlashesToBackslashes(diskName))) continue;
      }
      const char* slash = std::strrchr(entry.m_Name, '/');
      Strncpy(record->name, slash ? slash + 1 : entry.m_Name, MAX_PATH, 0);
      record->size = entry.m_Size;
      record->attrib = _A_RDONLY;
      return number + 1;
    }
  }
  return 0;
}

namespace {

void CloseDiskSearch() {
  if (g_FindHandle != -1) _findclose(g_FindHandle);
  g_FindHandle = -1;
}

// Mode 2 passes over disk hits that a Pak also holds; -1 for a kept hit, else 0.
int NextDiskHit(_finddata64i32_t* record, bool first) {
  for (;;) {
    if (first) {
      g_FindHandle = _findfirst64i32(g_FindPath, record);
      first = false;
      if (g_FindHandle == -1) return 0;
    } else if (_findnext64i32(g_FindHandle, record) != 0) {
      CloseDiskSearch();
      return 0;
    }
    if (g_SearchMode != 2) return -1;
    // The disk search reports bare names, so the pattern's folder part is put back before the Paks
    // are asked: for "data\*.wav" a hit "a.wav" is looked up as "data\a.wav".
    char candidate[FIND_PATH_SIZE];
    std::memcpy(candidate, g_FindPath, g_FindNameOffset);
    Strncpy(candidate + g_FindNameOffset, record->name, FIND_PATH_SIZE - g_FindNameOffset, 0);
    if (!FindPakEntry(candidate)) return -1;
  }
}

}  // namespace

// The sign of the cursor tells which half is running. Mode 1 goes over to the Paks when the disk
// runs out, mode 2 the other way; mode 0 stays on disk and mode 3 in the Paks. The pattern and
// g_SearchMode must not change between calls, as both are used again.
int FindFile(const char* pattern, _finddata64i32_t* record, int cursor) {
  const int mode = g_SearchMode;
  if (cursor == 0) {
    Strncpy(g_FindPath, pattern, FIND_PATH_SIZE);
    CloseDiskSearch();
    g_FindNameOffset = static_cast<int>(GetFileNamePart(g_FindPath) - g_FindPath);
    if (mode == 0 || mode == 1) {
      if (NextDiskHit(record, true) == -1) return -1;
      if (mode == 0) return 0;
    }
    const int next = FindInPaks(pattern, record, 0);
    if (next || mode != 2) return next;
    return NextDiskHit(record, true);
  }
  if (cursor > 0) {
    const int next = FindInPaks(pattern, record, cursor);
    if (next || mode != 2) return next;
    return NextDiskHit(record, true);
  }
  if (g_FindHandle == -1) return 0;
  if (NextDiskHit(record, false) == -1) return -1;
  if (mode == 1) return FindInPaks(pattern, record, 0);
  return 0;
}

char* ReadTextFile(const char* name) {
  CKelFile* file = OpenFile(name);
  if (!file) return nullptr;
  const __int64 length = file->GetLength();
  // The limit keeps the size within the int that Read takes. An empty file gives a one-byte buffer
  // and so an empty string, distinct from the null of a failure.
  char* text = length >= 0 && length < 0x7fffffff ? new (std::nothrow) char[static_cast<size_t>(length) + 1] : nullptr;
  __int64 got = 0;
  while (text && got < length) {
    const int n = file->Read(text + got, static_cast<int>(length - got));
    if (n <= 0) break;
    got += n;
  }
  file->Close();
  if (text) text[got] = 0;
  return text;
}
