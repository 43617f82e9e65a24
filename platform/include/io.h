// The C runtime's low-level files: numbered handles with 64-bit positions, and
// the find-first/find-next search with wildcards. Paths are in the program's
// form ('\' or '/', any case, "C:\" the user's data folder, Windows-1252 bytes).
// The C library's own remove and rename know nothing of that form: the program
// removes files with _unlink and renames them with MoveFileExA (fileapi.h;
// flags 0 refuse an existing new name, as the runtime's rename does).
#pragma once

#include <windows.h>

#include <cstdint>

// Open flags (the runtime's values; translated by the layer, never passed through).
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000

// Permission of a created file: without _S_IWRITE it is created read-only.
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

// Origins of _lseeki64.
#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

// Attributes of a find record.
#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20

typedef std::int64_t __time64_t;
typedef unsigned long _fsize_t;

// Find record with 64-bit times and a 32-bit size (the low 32 bits of larger files).
struct _finddata64i32_t {
  unsigned attrib;
  __time64_t time_create;
  __time64_t time_access;
  __time64_t time_write;
  _fsize_t size;
  char name[MAX_PATH];
};

int _open(const char* path, int oflag, int pmode = _S_IREAD | _S_IWRITE);
int _close(int fd);
int _read(int fd, void* buffer, unsigned count);
int _write(int fd, const void* buffer, unsigned count);
__int64 _lseeki64(int fd, __int64 offset, int origin);
__int64 _telli64(int fd);
__int64 _filelengthi64(int fd);
// Writes the file's data through to the disk.
int _commit(int fd);
// The system handle of a runtime handle, for GetFileTime.
intptr_t _get_osfhandle(int fd);
// mode 0 exists, 2 writable, 4 readable, 6 both; 0 or -1.
int _access(const char* path, int mode);
int _unlink(const char* path);

// Results come sorted without regard to case; "." and ".." are not reported.
intptr_t _findfirst64i32(const char* pattern, _finddata64i32_t* record);
int _findnext64i32(intptr_t handle, _finddata64i32_t* record);
int _findclose(intptr_t handle);
