// The engine's one file abstraction: a file on disk, a whole file held in
// memory, or a file inside a Pak archive (KelPak.h), all behind CKelFile. An
// ownership code tells Close what becomes of the object, so one call both
// closes and disposes of what an open function created.
#pragma once

#include <windows.h>

// What Close does with the object after closing it.
enum {
  KELFILE_OWNED_BY_CALLER = 0,  // nothing: a static or stack object of the caller
  KELFILE_ALLOCATED = 1,        // freed: the open function allocated it
  KELFILE_DESTROY = 2,          // destroyed through the virtual destructor (constructors set it)
};

// g_LastFileError values.
enum { KELFILE_OK = 0, KELFILE_OPEN_FAILED = 3 };

class CKelFile {
 public:
  CKelFile();
  virtual ~CKelFile();
  // Bytes read, or -1 when the system refused; the position moves by what was read.
  virtual int Read(void* buffer, int count);
  virtual int Write(const void* buffer, int count);
  // origin 0 start, 1 current, 2 end; the new position (-1 when the system refused).
  virtual __int64 Seek(__int64 offset, int origin);
  virtual __int64 Tell();
  // Closes, then applies the ownership code: the object may be gone afterwards.
  virtual int Close();
  virtual __int64 GetLength();
  virtual __int64 GetPosition();
  // Modification time, seconds since 1970-01-01 UTC (0 when the system cannot tell).
  virtual __int64 GetTime();

  int m_Ownership;
  int m_Handle;
  __int64 m_Position;

 protected:
  // Closes the handle and applies the ownership code; returns the close's result.
  int CloseAndDispose();
};

class CKelMemoryFile : public CKelFile {
 public:
  CKelMemoryFile();
  ~CKelMemoryFile() override;
  int Read(void* buffer, int count) override;
  // Writes over the contents; never grows the file.
  int Write(const void* buffer, int count) override;
  __int64 Seek(__int64 offset, int origin) override;
  __int64 Tell() override;
  int Close() override;
  __int64 GetLength() override;
  __int64 GetPosition() override;
  __int64 GetTime() override;

  int m_Size;
  __int64 m_Time;
  char* m_Buffer;
};

// The seek of a file of known size (in memory, in a Pak): origin 0 start, 1
// position, 2 end; any other origin keeps the position; clamped to [0, size].
__int64 SeekWithin(__int64 position, __int64 size, __int64 offset, int origin);

extern int g_LastFileError;
// Default of OpenDiskFile's mode 0: 1 plain, 2 whole file loaded into memory.
extern int g_OpenMode;

// Opens a file on disk (flags of io.h). mode 0 = g_OpenMode; mode 2 loads the
// whole file into memory. A null object gives an allocated file (ownership 1);
// a supplied one is reused (ownership 0). Null on failure, g_LastFileError 3.
CKelFile* OpenDiskFile(const char* path, int flags, int mode, CKelFile* object = nullptr);
// Creates or truncates a file for writing (create and truncate added to flags).
CKelFile* CreateDiskFile(const char* path, int flags, CKelFile* object = nullptr);
// 1 when the path opens for reading on disk (Paks are not searched).
int DiskFileExists(const char* path);
// The whole file in memory; null when it does not open or cannot be read whole.
CKelMemoryFile* LoadFileToMemory(const char* path, int flags, CKelMemoryFile* object = nullptr);

// Replaces the extension of name from its last '.' after the last '\' on, or
// appends it; the buffer must have room.
char* ReplaceExtension(char* name, const char* extension);
// The last '.' after the last '\', or the terminating NUL.
char* GetExtension(char* name);
const char* GetExtension(const char* name);
// The character after the last '\' or '/', or the start.
char* GetFileNamePart(char* path);
const char* GetFileNamePart(const char* path);
// Copies name over what follows the last '\' or '/'; returns path.
char* ReplaceFileNamePart(char* path, const char* name);
// 0 neither opens; 1 only the first opens or it is strictly newer; 2 otherwise.
// Both are opened with OpenFile, so either may be inside a Pak.
int CompareFileTimes(const char* first, const char* second);
