/*
 * Checks the file layer on both of its kinds of file: disk files with a handle, and memory files
 * that hold the contents in a buffer. The memory tests need no disk; the others work in the test's
 * own folder, where names are found in any case and either object ownership can be chosen. Failed
 * opens are checked through the null result and the global g_LastFileError. The open mode is a
 * global too, so a test that changes it has to put it back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <io.h>

#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "KelFile.h"
#include "KelPak.h"
#include "TestDir.h"

namespace {

// A memory file over a copy of the given bytes, owned by the test.
struct SMemory {
  explicit SMemory(const std::string& bytes) {
    m_File.m_Size = static_cast<int>(bytes.size());
    m_File.m_Buffer = new char[bytes.size()];
    std::memcpy(m_File.m_Buffer, bytes.data(), bytes.size());
    // The file object is a member here, not a heap object, so it must not carry the code that lets
    // Close free it.
    m_File.m_Ownership = KELFILE_OWNED_BY_CALLER;
  }
  CKelMemoryFile m_File;
};

// A request is cut to what is left: from position 50 of 100, reading 60 gives 50. At the end, or
// with a negative count, a read gives 0.
TEST(KelMemoryFile, ReadsAndWritesStayInsideTheBuffer) {
  SMemory memory(std::string(100, 'a'));
  CKelMemoryFile& file = memory.m_File;
  char buffer[100];
  file.Seek(50, 0);
  EXPECT_EQ(file.Read(buffer, 60), 50);
  EXPECT_EQ(file.GetPosition(), 100);
  EXPECT_EQ(file.Read(buffer, 1), 0);
  EXPECT_EQ(file.Read(buffer, -4), 0);

  file.Seek(98, 0);
  // Only two bytes are left from 98, so 'x' and 'y' land at 98 and 99 and the 'z' is dropped.
  EXPECT_EQ(file.Write("xyz", 3), 2);  // never grows
  EXPECT_EQ(file.GetLength(), 100);
  EXPECT_EQ(std::string(file.m_Buffer + 97, 3), "axy");
}

TEST(KelMemoryFile, SeekClampsToTheContents) {
  SMemory memory("0123456789");
  CKelMemoryFile& file = memory.m_File;
  // With ten bytes, origin 0 counts from the start, 1 from the position and 2 from the end: 10 - 3
  // gives 7, and 4 - 9 is clamped to 0. An origin of 7 leaves the position at 4.
  struct SCase {
    __int64 m_Start, m_Offset;
    int m_Origin;
    __int64 m_Result;
  } cases[] = {
      {4, -5, 0, 0}, {4, 3, 0, 3},  {4, 10, 2, 10}, {4, -3, 2, 7},
      {4, 2, 1, 6},  {4, -9, 1, 0}, {4, 3, 7, 4},   {4, 20, 0, 10},
  };
  for (const SCase& c : cases) {
    // Set directly, so that a case does not depend on where the one before it ended.
    file.m_Position = c.m_Start;
    EXPECT_EQ(file.Seek(c.m_Offset, c.m_Origin), c.m_Result) << c.m_Offset << " from " << c.m_Origin;
    EXPECT_EQ(file.Tell(), c.m_Result);
  }
}

class KelFile : public CTestDir {};

TEST_F(KelFile, CloseFollowsTheOwnershipCode) {
  WriteFile("a.bin", "hello");
  CKelFile* allocated = OpenDiskFile("A.BIN", _O_BINARY, 1);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(allocated->m_Ownership, KELFILE_ALLOCATED);
  EXPECT_EQ(allocated->GetLength(), 5);
  EXPECT_EQ(allocated->Close(), 0);  // frees it (ASan sees a leak otherwise)

  // An object passed in by the caller survives Close, which only resets its handle and position to
  // -1; that is why its fields can still be read and the object opened again.
  CKelFile mine;
  ASSERT_EQ(OpenDiskFile("a.bin", _O_BINARY, 1, &mine), &mine);
  EXPECT_EQ(mine.m_Ownership, KELFILE_OWNED_BY_CALLER);
  char buffer[8] = {};
  EXPECT_EQ(mine.Read(buffer, 8), 5);
  EXPECT_EQ(mine.GetPosition(), 5);
  EXPECT_EQ(mine.Close(), 0);
  EXPECT_EQ(mine.m_Handle, -1);
  EXPECT_EQ(mine.m_Position, -1);
  EXPECT_EQ(mine.Close(), -1);                                   // still valid, nothing left to close
  ASSERT_EQ(OpenDiskFile("a.bin", _O_BINARY, 1, &mine), &mine);  // reusable
  mine.Close();
}

TEST_F(KelFile, OpenFailuresSetTheLastError) {
  g_LastFileError = 0;
  EXPECT_EQ(OpenDiskFile("missing.bin", _O_BINARY, 1), nullptr);
  EXPECT_EQ(g_LastFileError, KELFILE_OPEN_FAILED);
  EXPECT_EQ(DiskFileExists("missing.bin"), 0);
  // The existence test resets the error that the failed open left behind, although its own answer
  // is no.
  EXPECT_EQ(g_LastFileError, 0);
  ASSERT_EQ(mkdir("Folder", 0777), 0);
  // The lower-case name is matched to the existing "Folder". Without that match a new file called
  // "folder" would be created and the call would succeed.
  EXPECT_EQ(CreateDiskFile("folder", _O_BINARY | _O_RDWR), nullptr);
  EXPECT_EQ(g_LastFileError, KELFILE_OPEN_FAILED);
  EXPECT_EQ(DiskFileExists("Folder"), 0);
}

TEST_F(KelFile, CreateTruncatesAndWritesBytesUnchanged) {
  WriteFile("out.txt", "old contents");
  // The old text is longer than the new one, so leftovers would show if the file were not
  // truncated. The mixed line ends show that binary mode translates nothing.
  CKelFile* file = CreateDiskFile("OUT.TXT", _O_BINARY | _O_RDWR);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("a\nb\r\n", 5), 5);
  EXPECT_EQ(file->Tell(), 5);
  file->Close();
  EXPECT_EQ(ReadFile("out.txt"), "a\nb\r\n");
}

TEST_F(KelFile, LoadToMemoryHoldsTheWholeFileAndItsTime) {
  WriteFile("data.bin", std::string("ab\0cd", 5));
  // Access time and modification time, set to a fixed second so that GetTime can be compared
  // exactly.
  struct timespec times[2] = {{1200000000, 0}, {1200000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "data.bin", times, 0), 0);

  CKelMemoryFile* memory = LoadFileToMemory("Data.bin", _O_BINARY);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->GetLength(), 5);
  EXPECT_EQ(std::string(memory->m_Buffer, 5), std::string("ab\0cd", 5));
  EXPECT_EQ(memory->GetTime(), 1200000000);
  EXPECT_EQ(memory->m_Ownership, KELFILE_ALLOCATED);
  // The -1 only says that there was no handle to close; the pointer must not be used after this
  // call.
  EXPECT_EQ(memory->Close(), -1);  // no handle; the object is freed

  // Mode 2 of OpenDiskFile is the same load.
  g_OpenMode = 2;
  CKelFile* viaMode = OpenDiskFile("data.bin", _O_BINARY, 0);
  // Restored before the assertions: a failing ASSERT returns from the test at once and would leave
  // mode 2 set for the tests that follow.
  g_OpenMode = 1;
  ASSERT_NE(viaMode, nullptr);
  EXPECT_EQ(viaMode->m_Handle, -1);
  EXPECT_EQ(viaMode->GetLength(), 5);
  viaMode->Close();

  // A caller's plain file object cannot hold a memory file: mode 2 opens it plainly.
  CKelFile plain;
  g_OpenMode = 2;
  CKelFile* intoPlain = OpenDiskFile("data.bin", _O_BINARY, 0, &plain);
  CKelMemoryFile memoryObject;
  CKelFile* intoMemory = OpenDiskFile("data.bin", _O_BINARY, 0, &memoryObject);
  g_OpenMode = 1;
  ASSERT_EQ(intoPlain, &plain);
  EXPECT_GE(plain.m_Handle, 0);
  char bytes[8] = {};
  EXPECT_EQ(plain.Read(bytes, 8), 5);
  EXPECT_EQ(std::string(bytes, 5), std::string("ab\0cd", 5));
  plain.Close();
  ASSERT_EQ(intoMemory, &memoryObject);
  EXPECT_EQ(memoryObject.m_Handle, -1);
  EXPECT_EQ(memoryObject.GetLength(), 5);
  memoryObject.Close();

  // An empty file still loads and gives an object whose reads return 0, while an absent file gives
  // null.
  WriteFile("empty.bin", "");
  CKelMemoryFile mine;
  ASSERT_EQ(LoadFileToMemory("empty.bin", _O_BINARY, &mine), &mine);
  char c;
  EXPECT_EQ(mine.Read(&c, 1), 0);
  mine.Close();
  EXPECT_EQ(LoadFileToMemory("absent.bin", _O_BINARY), nullptr);
}

TEST(KelFileNames, ExtensionsAndNameParts) {
  struct SCase {
    const char* m_Name;
    const char* m_Extension;  // GetExtension
    const char* m_Replaced;   // ReplaceExtension with ".Bak"
    const char* m_NamePart;   // GetFileNamePart
    const char* m_NewName;    // ReplaceFileNamePart with "x.y"
  } cases[] = {
      {"Data\\Pak01.Pak", ".Pak", "Data\\Pak01.Bak", "Pak01.Pak", "Data\\x.y"},
      {"dir.x\\name", "", "dir.x\\name.Bak", "name", "dir.x\\x.y"},
      {"a/b\\c", "", "a/b\\c.Bak", "c", "a/b\\x.y"},
      {"a.b/c", ".b/c", "a.Bak", "c", "a.b/x.y"},  // only '\' stops the extension scan
      {"plain", "", "plain.Bak", "plain", "x.y"},
      {"two.dots.ini", ".ini", "two.dots.Bak", "two.dots.ini", "x.y"},
  };
  for (const SCase& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.m_Name);
    EXPECT_STREQ(GetExtension(buffer), c.m_Extension) << c.m_Name;
    // The cast picks the overload that takes a const name.
    EXPECT_STREQ(GetFileNamePart(static_cast<const char*>(buffer)), c.m_NamePart) << c.m_Name;
    EXPECT_STREQ(ReplaceExtension(buffer, ".Bak"), c.m_Replaced) << c.m_Name;
    // ReplaceExtension has edited the buffer in place, so the name is copied in again before the
    // next edit.
    std::strcpy(buffer, c.m_Name);
    EXPECT_STREQ(ReplaceFileNamePart(buffer, "x.y"), c.m_NewName) << c.m_Name;
  }
}

TEST_F(KelFile, CompareFileTimes) {
  WriteFile("old", "o");
  WriteFile("new", "n");
  WriteFile("same", "s");
  // Fixed times, because files written one after the other could carry the same or an
  // unpredictable time.
  struct timespec older[2] = {{1000, 0}, {1000, 0}};
  struct timespec newer[2] = {{2000, 0}, {2000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "old", older, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, "same", older, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, "new", newer, 0), 0);
  // 0 means that neither file exists, 1 that the first is newer or the only one, 2 the reverse.
  // Equal times give 2 as well.
  struct SCase {
    const char* m_First;
    const char* m_Second;
    int m_Result;
  } cases[] = {
      {"none", "none2", 0}, {"old", "none", 1}, {"none", "old", 2},
      {"new", "old", 1},    {"old", "new", 2},  {"old", "same", 2},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(CompareFileTimes(c.m_First, c.m_Second), c.m_Result) << c.m_First << " " << c.m_Second;
}

// Permissions hold only for an unprivileged user, so these cases run as one.
TEST_F(KelFile, WhatThePermissionsRefuseFailsAsAnOpenFailure) {
  WriteFile("secret.bin", "s");
  ASSERT_EQ(chmod("secret.bin", 0200), 0);
  WriteFile("readonly.bin", "r");
  ASSERT_EQ(chmod("readonly.bin", 0444), 0);
  ASSERT_EQ(mkdir("Locked", 0555), 0);
  MakeReachable(m_WorkDir);
  SChildLimits limits;
  limits.m_Unprivileged = true;
  // The child reports by its return code, a different number for each step, so a failure here
  // names the step that went wrong. Expectations inside the child would not be recorded by the
  // parent.
  EXPECT_EQ(
      RunInChild(limits,
                 [] {
                   if (OpenDiskFile("secret.bin", _O_BINARY, 1) || g_LastFileError != KELFILE_OPEN_FAILED) return 1;
                   if (DiskFileExists("secret.bin")) return 2;
                   if (LoadFileToMemory("secret.bin", _O_BINARY)) return 3;
                   if (CreateDiskFile("readonly.bin", _O_BINARY | _O_RDWR)) return 4;
                   if (OpenDiskFile("readonly.bin", _O_BINARY | _O_WRONLY, 1)) return 5;
                   CKelFile* readable = OpenDiskFile("readonly.bin", _O_BINARY, 1);
                   if (!readable) return 6;
                   readable->Close();
                   if (CreateDiskFile("locked\\new.bin", _O_BINARY | _O_RDWR) || g_LastFileError != KELFILE_OPEN_FAILED)
                     return 7;
                   return 0;
                 }),
      0);
  // The refused create must not have truncated the file on its way to failing.
  EXPECT_EQ(ReadFile("readonly.bin"), "r");
  EXPECT_FALSE(Exists("Locked/new.bin"));
}

}  // namespace
