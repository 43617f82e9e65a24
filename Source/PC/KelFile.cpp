/*
 * Reads, writes, loads and names files. Disk files go through the C runtime's low-level handles,
 * loaded ones through a heap buffer, and both answer the same virtual calls. An open function
 * picks the kind and records who owns the object; the caller then reads, writes or seeks and ends
 * with Close, which may delete the object. The path helpers that replace a part work in place on
 * the caller's buffer.
 */
#include "KelFile.h"

#include <fileapi.h>
#include <io.h>

#include <cstring>
#include <ctime>
#include <new>

#include "KelPak.h"

// A failed open or load sets this; a failed read, write or seek shows in its return value alone.
int g_LastFileError = KELFILE_OK;
int g_OpenMode = 1;

// ---------------------------------------------------------------------------
// File on disk

CKelFile::CKelFile() : m_Ownership(KELFILE_DESTROY), m_Handle(-1), m_Position(0) {}

CKelFile::~CKelFile() {}

int CKelFile::Read(void* buffer, int count) {
  g_LastFileError = KELFILE_OK;
  // A negative count would become a huge unsigned one: -1 turns into 4294967295.
  if (count < 0) count = 0;
  int got = _read(m_Handle, buffer, static_cast<unsigned>(count));
  if (got > 0) m_Position += got;
  return got;
}

int CKelFile::Write(const void* buffer, int count) {
  g_LastFileError = KELFILE_OK;
  if (count < 0) count = 0;
  int put = _write(m_Handle, buffer, static_cast<unsigned>(count));
  if (put > 0) m_Position += put;
  return put;
}

__int64 CKelFile::Seek(__int64 offset, int origin) {
  g_LastFileError = KELFILE_OK;
  m_Position = _lseeki64(m_Handle, offset, origin);
  return m_Position;
}

__int64 CKelFile::Tell() {
  g_LastFileError = KELFILE_OK;
  m_Position = _telli64(m_Handle);
  return m_Position;
}

// The result sits in a local because the object may delete itself before the return. A memory file
// has no handle, so closing one returns -1.
int CKelFile::CloseAndDispose() {
  int result = m_Handle >= 0 ? _close(m_Handle) : -1;
  m_Handle = -1;
  m_Position = -1;
  // No member may be touched after this. The virtual destructor lets the same line free a
  // CKelMemoryFile.
  if (m_Ownership == KELFILE_ALLOCATED || m_Ownership == KELFILE_DESTROY) delete this;
  return result;
}

int CKelFile::Close() {
  g_LastFileError = KELFILE_OK;
  return CloseAndDispose();
}

__int64 CKelFile::GetLength() {
  g_LastFileError = KELFILE_OK;
  return _filelengthi64(m_Handle);
}

__int64 CKelFile::GetPosition() { return m_Position; }

__int64 CKelFile::GetTime() {
  g_LastFileError = KELFILE_OK;
  FILETIME written;
  if (m_Handle < 0 || !GetFileTime(reinterpret_cast<HANDLE>(_get_osfhandle(m_Handle)), nullptr, nullptr, &written))
    return 0;
  const unsigned long long ticks =
      (static_cast<unsigned long long>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  // A FILETIME counts 100 ns steps from 1601: ten million make a second, and 11644473600 seconds
  // lie between 1601 and 1970. So 116444736000000000 ticks give 0.
  return static_cast<__int64>(ticks / 10000000ULL) - 11644473600LL;
}

// ---------------------------------------------------------------------------
// Whole file in memory

__int64 SeekWithin(__int64 position, __int64 size, __int64 offset, int origin) {
  if (origin == 0) position = offset;
  else if (origin == 1) position += offset;
  else if (origin == 2) position = size + offset;
  // With size 100 and position 90, an offset of 20 from the position gives 110, cut back to 100.
  if (position < 0) position = 0;
  if (position > size) position = size;
  return position;
}

CKelMemoryFile::CKelMemoryFile() : m_Size(0), m_Time(0), m_Buffer(nullptr) {}

CKelMemoryFile::~CKelMemoryFile() { delete[] m_Buffer; }

int CKelMemoryFile::Read(void* buffer, int count) {
  g_LastFileError = KELFILE_OK;
  if (!m_Buffer || count <= 0 || m_Position < 0 || m_Position >= m_Size) return 0;
  const __int64 left = m_Size - m_Position;
  // The cast loses nothing: left is chosen only when it is not above count, which is an int.
  const int n = count < left ? count : static_cast<int>(left);
  std::memcpy(buffer, m_Buffer + m_Position, n);
  m_Position += n;
  return n;
}

int CKelMemoryFile::Write(const void* buffer, int count) {
  g_LastFileError = KELFILE_OK;
  if (!m_Buffer || count <= 0 || m_Position < 0 || m_Position >= m_Size) return 0;
  const __int64 left = m_Size - m_Position;
  const int n = count < left ? count : static_cast<int>(left);
  std::memcpy(m_Buffer + m_Position, buffer, n);
  m_Position += n;
  return n;
}

__int64 CKelMemoryFile::Seek(__int64 offset, int origin) {
  g_LastFileError = KELFILE_OK;
  m_Position = SeekWithin(m_Position, m_Size, offset, origin);
  return m_Position;
}

__int64 CKelMemoryFile::Tell() { return m_Position; }

int CKelMemoryFile::Close() {
  g_LastFileError = KELFILE_OK;
  delete[] m_Buffer;
  // Nulled so that the destructor, which CloseAndDispose may run, does not free the buffer again.
  m_Buffer = nullptr;
  m_Size = 0;
  return CloseAndDispose();
}

__int64 CKelMemoryFile::GetLength() { return m_Size; }

__int64 CKelMemoryFile::GetPosition() { return m_Position; }

__int64 CKelMemoryFile::GetTime() { return m_Time; }

// ---------------------------------------------------------------------------
// Open and create

namespace {

// Common way to a handle for the open, create and load functions. The caller's object is changed
// only after the open succeeded, so a failure leaves it as it was.
CKelFile* OpenPlain(const char* path, int flags, CKelFile* object) {
  int handle = _open(path, flags);
  if (handle < 0) {
    g_LastFileError = KELFILE_OPEN_FAILED;
    return nullptr;
  }
  CKelFile* file = object;
  if (file) {
    file->m_Ownership = KELFILE_OWNED_BY_CALLER;
  } else {
    file = new CKelFile;
    file->m_Ownership = KELFILE_ALLOCATED;
  }
  file->m_Handle = handle;
  file->m_Position = 0;
  return file;
}

}  // namespace

CKelFile* OpenDiskFile(const char* path, int flags, int mode, CKelFile* object) {
  g_LastFileError = KELFILE_OK;
  if (mode == 0) mode = g_OpenMode;
  if (mode == 2) {
    // A caller's plain object cannot hold a memory file: it is opened plainly.
    CKelMemoryFile* memory = dynamic_cast<CKelMemoryFile*>(object);
    if (!object || memory) return LoadFileToMemory(path, flags, memory);
  }
  return OpenPlain(path, flags, object);
}

CKelFile* CreateDiskFile(const char* path, int flags, CKelFile* object) {
  g_LastFileError = KELFILE_OK;
  return OpenPlain(path, flags | _O_CREAT | _O_TRUNC, object);
}

int DiskFileExists(const char* path) {
  g_LastFileError = KELFILE_OK;
  int handle = _open(path, _O_RDONLY | _O_BINARY);
  if (handle < 0) return 0;
  _close(handle);
  return 1;
}

CKelMemoryFile* LoadFileToMemory(const char* path, int flags, CKelMemoryFile* object) {
  g_LastFileError = KELFILE_OK;
  CKelFile temporary;
  // A caller's object gets its contents by way of the stack object, which Close does not delete;
  // without one, the disk object is allocated and Close frees it.
  CKelFile* disk = OpenPlain(path, flags, object ? &temporary : nullptr);
  if (!disk) return nullptr;

  const __int64 length = disk->GetLength();
  // The size is a 32-bit count; a longer file (or one whose length is unknown) is refused.
  char* buffer = length >= 0 && length <= 0x7fffffff ? new (std::nothrow) char[length > 0 ? length : 1] : nullptr;
  int got = 0;
  // An empty file gets a one-byte buffer, so null here means the length was refused or memory ran
  // out.
  bool failed = !buffer;
  while (buffer && got < length) {
    int n = disk->Read(buffer + got, static_cast<int>(length - got));
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += n;
  }
  // The time comes from the open handle, so it is taken before Close.
  const __int64 time = disk->GetTime();
  disk->Close();
  if (failed) {
    delete[] buffer;
    g_LastFileError = KELFILE_OPEN_FAILED;
    return nullptr;
  }

  CKelMemoryFile* memory = object;
  if (memory) {
    // The old contents are let go only here, so a failed load leaves the object's previous file
    // intact.
    delete[] memory->m_Buffer;
    memory->m_Ownership = KELFILE_OWNED_BY_CALLER;
  } else {
    memory = new CKelMemoryFile;
    memory->m_Ownership = KELFILE_ALLOCATED;
  }
  // A file that shrank while it was read holds what could be read.
  memory->m_Buffer = buffer;
  memory->m_Size = got;
  memory->m_Time = time;
  memory->m_Position = 0;
  memory->m_Handle = -1;
  return memory;
}

// ---------------------------------------------------------------------------
// Names

const char* GetExtension(const char* name) {
  // The search runs backwards, so "a.b.c" gives ".c", and in "dir.x\name" the backslash stops it
  // before the folder's dot.
  const char* end = name + std::strlen(name);
  for (const char* p = end; p > name;) {
    --p;
    if (*p == '\\') break;
    if (*p == '.') return p;
  }
  return end;
}

char* GetExtension(char* name) { return const_cast<char*>(GetExtension(static_cast<const char*>(name))); }

char* ReplaceExtension(char* name, const char* extension) {
  // Without an extension GetExtension returns the NUL, so the copy appends.
  std::strcpy(GetExtension(name), extension);
  return name;
}

const char* GetFileNamePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') part = p + 1;
  return part;
}

char* GetFileNamePart(char* path) { return const_cast<char*>(GetFileNamePart(static_cast<const char*>(path))); }

char* ReplaceFileNamePart(char* path, const char* name) {
  std::strcpy(GetFileNamePart(path), name);
  return path;
}

int CompareFileTimes(const char* first, const char* second) {
  g_LastFileError = KELFILE_OK;
  CKelFile* a = OpenFile(first, 4);
  CKelFile* b = OpenFile(second, 4);
  int result;
  if (!a && !b) {
    result = 0;
  } else if (!b) {
    result = 1;
  } else if (!a) {
    result = 2;
  } else {
    // Times of 200 and 100 give 1; equal times give 2.
    result = a->GetTime() > b->GetTime() ? 1 : 2;
  }
  if (a) a->Close();
  if (b) b->Close();
  return result;
}
