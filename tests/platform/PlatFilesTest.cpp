/*
 * Runs Windows file calls such as _open, _findfirst64i32 and ReplaceFileA on a POSIX system and
 * compares the outcome with what is really on disk. The fixture's helpers go through the layer
 * with Windows spellings, while WriteFile, ReadFile and plain POSIX calls prepare and inspect
 * files beside it. The first cases cover name lookup, drive C, flags, wildcards, code page,
 * replacing and times. The listing cases age a folder, let the layer look at it and then change
 * it, so the order of those steps matters. The last case drops privileges in a child process and
 * reports back by number.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <io.h>
#include <direct.h>
#include <fileapi.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "PlatformLocal.h"
#include "TestDir.h"

namespace {

// The helpers mostly report through their return values, which lets them run in table loops and in
// threads.
class PlatFiles : public CTestDir {
 protected:
  // Reads a whole file through the layer; "<missing>" when it does not open.
  std::string ReadThrough(const char* path) {
    int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return "<missing>";
    std::string bytes;
    // Longer files take several rounds. A read error ends the loop just as the end of the file
    // does, leaving the bytes read so far.
    char buffer[256];
    int got;
    while ((got = _read(fd, buffer, sizeof(buffer))) > 0) bytes.append(buffer, got);
    _close(fd);
    return bytes;
  }

  bool WriteThrough(const char* path, const std::string& bytes, int flags) {
    int fd = _open(path, flags);
    if (fd < 0) return false;
    // Writing an empty string counts as success, since 0 bytes of 0 were written; the truncation
    // case relies on it.
    bool ok = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
    // _close stands first so that the descriptor is released even after a short write.
    return _close(fd) == 0 && ok;
  }

  // Keeps the order in which the layer reports names, because the callers check it. The
  // attributes, if asked for, run parallel to the names; no match gives an empty result.
  std::vector<std::string> Find(const char* pattern, std::vector<unsigned>* attributes = nullptr) {
    std::vector<std::string> names;
    _finddata64i32_t record;
    intptr_t handle = _findfirst64i32(pattern, &record);
    if (handle == -1) return names;
    // The first call has already filled the record, so it is stored before the next one is asked
    // for.
    do {
      names.push_back(record.name);
      if (attributes) attributes->push_back(record.attrib);
    } while (_findnext64i32(handle, &record) == 0);
    EXPECT_EQ(_findclose(handle), 0);
    return names;
  }
};

// Without _O_TRUNC a shorter text would leave the tail of the old one behind.
const int CREATE_WRITE = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY;

TEST_F(PlatFiles, NamesAreFoundWithoutRegardToCase) {
  WriteFile("Data/Pak01.Pak", "pak");
  WriteFile("Menu/Art/Logo.jpg", "jpg");
  // Two names that differ only in case need a case-sensitive file system. 'O' (0x4F) comes before
  // 'o' (0x6F), so a spelling that matches neither exactly gets Orvale.Ini.
  WriteFile("same/orvale.ini", "lower");
  WriteFile("same/Orvale.Ini", "mixed");
  struct SCase {
    const char* m_Path;
    const char* m_Bytes;
  } cases[] = {
      {"DATA\\pak01.PAK", "pak"},
      {"data/PAK01.pak", "pak"},
      {".\\Data\\\\Pak01.Pak", "pak"},
      {"Menu/Art\\LOGO.JPG", "jpg"},
      {"same\\orvale.ini", "lower"},  // the exact name wins
      {"same\\Orvale.Ini", "mixed"},
      {"same\\ORVALE.INI", "mixed"},            // else the first in byte order
      {"Missing\\..\\Data\\Pak01.Pak", "pak"},  // ".." is taken away by name, as on Windows
      {"data\\menu\\..\\..\\DATA\\pak01.pak", "pak"},
      {"Data\\Pak02.Pak", "<missing>"},
      {"D:\\Data\\Pak01.Pak", "<missing>"},  // no other drive
  };
  for (const SCase& c : cases) EXPECT_EQ(ReadThrough(c.m_Path), c.m_Bytes) << c.m_Path;
  // An absolute path of the host system is accepted as well.
  EXPECT_EQ(ReadThrough((m_WorkDir + "/Data/Pak01.Pak").c_str()), "pak");
}

TEST_F(PlatFiles, CreateReusesTheFileWhoseNameDiffersInCase) {
  WriteFile("Profiles/Orvale.Ini", "old");
  // Both the folder and the file are matched without case; a second file or folder in the new
  // spelling would split the profile in two.
  ASSERT_TRUE(WriteThrough("PROFILES\\orvale.ini", "new", CREATE_WRITE));
  EXPECT_EQ(ReadFile("Profiles/Orvale.Ini"), "new");
  EXPECT_FALSE(Exists("Profiles/orvale.ini"));
  EXPECT_FALSE(Exists("PROFILES"));
  // A missing component is created as written.
  ASSERT_EQ(_mkdir("Shots"), 0);
  ASSERT_TRUE(WriteThrough("shots\\OV_000.Bmp", "bmp", CREATE_WRITE));
  EXPECT_EQ(ReadFile("Shots/OV_000.Bmp"), "bmp");
}

TEST_F(PlatFiles, DriveCIsTheUserDataFolder) {
  ASSERT_TRUE(WriteThrough("c:\\x.ini", "x", CREATE_WRITE));
  EXPECT_EQ(ReadFile(m_DataHome + "/Orvale/x.ini"), "x");
  EXPECT_EQ(ReadThrough("C:\\X.INI"), "x");
  EXPECT_EQ(ReadThrough("c:\\..\\..\\x.ini"), "x");  // the drive's root holds
  EXPECT_EQ(_mkdir("C:\\Sub"), 0);
  // The folder made as Sub is found as sub, so drive C follows the same case rule as relative
  // paths.
  EXPECT_TRUE(WriteThrough("C:/sub/y.log", "y", CREATE_WRITE));
  EXPECT_EQ(ReadFile(m_DataHome + "/Orvale/Sub/y.log"), "y");
  EXPECT_FALSE(Exists("x.ini"));
}

TEST_F(PlatFiles, OpenFlagsAreTranslated) {
  WriteFile("f.bin", "abcdef");
  EXPECT_EQ(_open("missing.bin", _O_WRONLY | _O_BINARY), -1);  // no create flag
  EXPECT_EQ(_open("f.bin", _O_CREAT | _O_EXCL | _O_WRONLY), -1);

  int fd = _open("f.bin", _O_RDWR | _O_BINARY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_filelengthi64(fd), 6);
  // Two bytes back from the end of 6 is 4. The four bytes written there replace "ef" and extend
  // the file to 8.
  EXPECT_EQ(_lseeki64(fd, -2, SEEK_END), 4);
  EXPECT_EQ(_write(fd, "XY\nZ", 4), 4);  // bytes pass unchanged
  EXPECT_EQ(_telli64(fd), 8);
  // 7 is none of the three seek origins, so the call must fail.
  EXPECT_EQ(_lseeki64(fd, 0, 7), -1);
  _close(fd);
  EXPECT_EQ(ReadFile("f.bin"), "abcdXY\nZ");

  ASSERT_TRUE(WriteThrough("f.bin", "", _O_WRONLY | _O_TRUNC));
  EXPECT_EQ(ReadFile("f.bin"), "");
}

TEST_F(PlatFiles, CreatedFilesAreReadWriteUnderTheUmask) {
  // The mode of a new file depends on the process umask, so it is pinned: 0666 without 022 gives
  // 0644.
  mode_t old = umask(022);
  ASSERT_TRUE(WriteThrough("new.txt", "n", CREATE_WRITE));
  umask(old);
  struct stat st;
  ASSERT_EQ(stat("new.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(PlatFiles, FoldersAreNotFiles) {
  ASSERT_EQ(_mkdir("Folder"), 0);
  EXPECT_EQ(_mkdir("FOLDER"), -1);
  // POSIX would open a folder for reading, so the layer has to refuse it itself.
  EXPECT_EQ(_open("folder", _O_RDONLY | _O_BINARY), -1);
  EXPECT_EQ(_open("Folder", CREATE_WRITE), -1);
  EXPECT_EQ(_unlink("folder"), -1);
  EXPECT_EQ(GetFileAttributesA("FOLDER") & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(_rmdir("FOLDER"), 0);
  EXPECT_EQ(GetFileAttributesA("Folder"), INVALID_FILE_ATTRIBUTES);
}

// The expected lists fix the order too: it ignores case, which puts a.ini before A.TXT. "*.*" also
// matches names without a dot, such as c, and "?.*" matches c as well as the one-letter stems. The
// empty folder Sub yields nothing, not even "." and "..".
TEST_F(PlatFiles, FindFollowsWindowsWildcardsInStableOrder) {
  for (const char* name : {"b.txt", "A.TXT", "c", "a.ini", "Menu/Main.menu", "Menu/opt.MENU", "Menu/x.menu.bak"})
    WriteFile(name, "z");
  ASSERT_EQ(_mkdir("Sub"), 0);
  struct SCase {
    const char* m_Pattern;
    std::vector<std::string> m_Names;
  } cases[] = {
      {"*.*", {"a.ini", "A.TXT", "b.txt", "c", "Menu", "Sub"}},
      {"*", {"a.ini", "A.TXT", "b.txt", "c", "Menu", "Sub"}},
      {"*.txt", {"A.TXT", "b.txt"}},
      {"?.*", {"a.ini", "A.TXT", "b.txt", "c"}},
      {"a*", {"a.ini", "A.TXT"}},
      {"menu\\*.menu", {"Main.menu", "opt.MENU"}},
      {"MENU/*.menu*", {"Main.menu", "opt.MENU", "x.menu.bak"}},
      {"sub\\*.*", {}},
      {"missing\\*.*", {}},
      {"*.zip", {}},
  };
  for (const SCase& c : cases) EXPECT_EQ(Find(c.m_Pattern), c.m_Names) << c.m_Pattern;

  std::vector<unsigned> attributes;
  EXPECT_EQ(Find("S*", &attributes), std::vector<std::string>{"Sub"});
  EXPECT_EQ(attributes, std::vector<unsigned>{_A_SUBDIR});
  _finddata64i32_t record;
  // A number that came from no search must be refused.
  EXPECT_EQ(_findnext64i32(12345, &record), -1);
  EXPECT_EQ(_findclose(12345), -1);
}

TEST_F(PlatFiles, NamesAreWindows1252InsideAndUtf8OnDisk) {
  // Each accented letter is one byte inside and two on disk; the euro sign, 0x80 inside, takes
  // three.
  ASSERT_TRUE(WriteThrough("\xC9t\xE9\x80.txt", "e", CREATE_WRITE));  // "Été€.txt"
  EXPECT_EQ(ReadFile("\xC3\x89t\xC3\xA9\xE2\x82\xAC.txt"), "e");
  EXPECT_EQ(Find("*.txt"), std::vector<std::string>{"\xC9t\xE9\x80.txt"});
  // The first three bytes form one character and give one "?"; the stray byte gives the other.
  EXPECT_EQ(PlatUtf8ToCp1252("\xE4\xB8\xAD\xFF"), "??");  // outside the code page; a stray byte
  // Each byte except the terminator must survive the round trip, including the five that
  // Windows-1252 leaves unassigned, or a file with such a name could not be opened again.
  for (int c = 1; c < 256; ++c) {
    std::string one(1, static_cast<char>(c));
    EXPECT_EQ(PlatUtf8ToCp1252(PlatCp1252ToUtf8(one)), one) << c;
  }
}

TEST_F(PlatFiles, ReplaceKeepsTheReplacedFilesPermissions) {
  WriteFile("Orvale.Ini", "old");
  // The mode is set explicitly so that it can be told apart from that of the new file, whose
  // contents must arrive without its permissions.
  ASSERT_EQ(chmod("Orvale.Ini", 0640), 0);
  WriteFile("Orvale.Ini.tmp", "new");
  ASSERT_TRUE(ReplaceFileA("orvale.ini", "Orvale.Ini.tmp", nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(ReadFile("Orvale.Ini"), "new");
  EXPECT_FALSE(Exists("Orvale.Ini.tmp"));
  struct stat st;
  ASSERT_EQ(stat("Orvale.Ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The file to be replaced must exist; this call does not create it.
  EXPECT_FALSE(ReplaceFileA("absent.ini", "Orvale.Ini", nullptr, 0, nullptr, nullptr));

  ASSERT_EQ(mkdir("real", 0777), 0);
  WriteFile("real/target.ini", "old");
  ASSERT_EQ(symlink("real/target.ini", "link.ini"), 0);
  WriteFile("link.ini.tmp", "through the link");
  // A plain rename onto the link would put a file in its place. The link has to stay and its
  // target has to receive the text.
  ASSERT_TRUE(ReplaceFileA("Link.ini", "link.ini.tmp", nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(ReadFile("real/target.ini"), "through the link");
  struct stat link;
  ASSERT_EQ(lstat("link.ini", &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));

  WriteFile("a", "A");
  WriteFile("b", "B");
  // "B" finds the existing b, so without the replace flag the move is refused.
  EXPECT_FALSE(MoveFileExA("a", "B", 0));
  EXPECT_TRUE(MoveFileExA("A", "B", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadFile("b"), "A");
  EXPECT_FALSE(MoveFileExA("b", "Sub\\NewCase", 0));  // no folder Sub
  // The target name finds the source itself. That must not count as an existing file in the way,
  // or a name's case could not be changed.
  EXPECT_TRUE(MoveFileExA("b", "B", 0));              // the same file in a new case
  EXPECT_EQ(ReadFile("B"), "A");
  EXPECT_FALSE(Exists("b"));
  EXPECT_TRUE(DeleteFileA("B"));
  EXPECT_EQ(_access("b", 0), -1);
}

TEST_F(PlatFiles, FileTimesComeFromTheOpenHandle) {
  WriteFile("t", "t");
  // Access time first, then modification time, both in seconds since 1970.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "t", times, 0), 0);
  int fd = _open("T", _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  FILETIME write{};
  ASSERT_TRUE(GetFileTime(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), nullptr, nullptr, &write));
  _close(fd);
  const unsigned long long ticks = (static_cast<unsigned long long>(write.dwHighDateTime) << 32) | write.dwLowDateTime;
  // A FILETIME counts 100 ns steps from 1601: 10000000 of them make a second, and 11644473600
  // seconds lie between 1601 and 1970.
  EXPECT_EQ(ticks / 10000000ULL - 11644473600ULL, 1000000000ULL);
}

// The layer keeps the listings of folders long unchanged; these cases make a
// folder look so (its times an hour back), then change it behind the layer's
// back: every change must be seen by the next lookup.
void Settle(const std::string& folder, time_t when = time(nullptr) - 3600) {
  // Sets the access and modification times; the system still stamps the folder's change time with
  // the present. Call it after the folder's files are made, since adding one moves the
  // modification time again.
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0) << folder;
}

using PlatFilesListings = PlatFiles;

TEST_F(PlatFilesListings, ChangesAfterALookupAreSeenAtOnce) {
  WriteFile("Tex/Rock.Tga", "rock");
  Settle("Tex");
  // This lookup, and the miss after it, give the layer its chance to keep the listing that the
  // next lines make out of date.
  EXPECT_EQ(ReadThrough("tex\\ROCK.tga"), "rock");
  EXPECT_EQ(ReadThrough("tex\\rock_mask.tga"), "<missing>");
  // Made beside the layer: found under any case.
  WriteFile("Tex/Rock_Mask.Tga", "mask");
  EXPECT_EQ(ReadThrough("tex\\rock_mask.tga"), "mask");
  Settle("Tex");
  EXPECT_EQ(ReadThrough("TEX\\ROCK_MASK.TGA"), "mask");
  ASSERT_EQ(unlink("Tex/Rock_Mask.Tga"), 0);
  EXPECT_EQ(ReadThrough("tex\\rock_mask.tga"), "<missing>");
  Settle("Tex");
  EXPECT_EQ(ReadThrough("tex\\rock.tga"), "rock");
  // A rename has to do two things to a kept listing: remove the old name and bring in the new one.
  ASSERT_EQ(rename("Tex/Rock.Tga", "Tex/Stone.Tga"), 0);
  EXPECT_EQ(ReadThrough("tex\\rock.tga"), "<missing>");
  EXPECT_EQ(ReadThrough("tex\\STONE.TGA"), "rock");
  // A second spelling that sorts first takes over.
  Settle("Tex");
  EXPECT_EQ(ReadThrough("tex\\stone.TGA"), "rock");
  // 'T' (0x54) sorts before 't' (0x74), so STONE.tga precedes Stone.Tga for a spelling that
  // matches neither.
  WriteFile("Tex/STONE.tga", "upper");
  EXPECT_EQ(ReadThrough("tex\\stone.TGA"), "upper");
  EXPECT_EQ(ReadThrough("tex\\Stone.Tga"), "rock");  // the exact name still wins
  // A change whose folder time is put back as it was is still seen.
  const time_t fixed = time(nullptr) - 7200;
  // The folder gets the same modification time before and after the new file appears, so comparing
  // that time alone would miss the change.
  Settle("Tex", fixed);
  EXPECT_EQ(ReadThrough("tex\\new.tga"), "<missing>");
  WriteFile("Tex/New.Tga", "new");
  Settle("Tex", fixed);
  EXPECT_EQ(ReadThrough("tex\\new.tga"), "new");
}

TEST_F(PlatFilesListings, ManyFoldersAndTheSameNameUnderAnotherWorkingFolder) {
  // More folders than the layer keeps: each still answers for itself.
  const int folders = 100;
  for (int i = 0; i < folders; ++i) {
    WriteFile("Many/F" + std::to_string(i) + "/Name.Txt", std::to_string(i));
    Settle("Many/F" + std::to_string(i));
  }
  // The second pass returns to each folder after the other 99 have been looked up.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < folders; ++i)
      EXPECT_EQ(ReadThrough(("many\\f" + std::to_string(i) + "\\NAME.TXT").c_str()), std::to_string(i));
  // Removes files 0, 7, 14 and so on up to 98, without ageing their folders again.
  for (int i = 0; i < folders; i += 7) ASSERT_EQ(unlink(("Many/F" + std::to_string(i) + "/Name.Txt").c_str()), 0);
  for (int i = 0; i < folders; ++i)
    EXPECT_EQ(ReadThrough(("many\\f" + std::to_string(i) + "\\name.txt").c_str()),
              i % 7 == 0 ? "<missing>" : std::to_string(i));
  // A relative folder is another one once the working folder changes.
  WriteFile("A/Sub/X.Txt", "a");
  WriteFile("B/Sub/X.Txt", "b");
  Settle("A/Sub");
  Settle("B/Sub");
  // The same relative spelling is used from A and from B, so an answer remembered by that text
  // alone would be wrong in B.
  ASSERT_EQ(chdir("A"), 0);
  EXPECT_EQ(ReadThrough("sub\\x.txt"), "a");
  ASSERT_EQ(chdir("../B"), 0);
  EXPECT_EQ(ReadThrough("sub\\x.txt"), "b");
  ASSERT_EQ(chdir(".."), 0);
}

TEST_F(PlatFilesListings, ThreadsLookUpTogether) {
  const int folders = 80;
  for (int i = 0; i < folders; ++i) {
    WriteFile("T/F" + std::to_string(i) + "/Music.Ogg", std::to_string(i));
    Settle("T/F" + std::to_string(i));
  }
  std::vector<std::thread> threads;
  // Each thread counts its misses in its own slot, so no lock is needed; the counts are read after
  // the join.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 400; ++k) {
        // 13 shares no factor with 80, so each thread passes through all folders five times in 400
        // steps. The offset of 7 per thread keeps them on different folders at the same step.
        const int i = (k * 13 + t * 7) % folders;
        if (ReadThrough(("t\\f" + std::to_string(i) + "\\MUSIC.ogg").c_str()) != std::to_string(i)) ++wrong[t];
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// Permissions hold only for an unprivileged user, so these cases run as one.
TEST_F(PlatFiles, PermissionsAreTheSystemsOwn) {
  WriteFile("readonly.ini", "old");
  ASSERT_EQ(chmod("readonly.ini", 0444), 0);
  WriteFile("Locked/Inside.ini", "inside");
  ASSERT_EQ(chmod("Locked/Inside.ini", 0666), 0);
  WriteFile("new.tmp", "new");
  ASSERT_EQ(chmod("new.tmp", 0666), 0);
  WriteFile("Hidden/Name.txt", "hidden");
  MakeReachable(m_WorkDir);
  MakeReachable(m_WorkDir + "/Locked");
  // Without write permission on the folder, names in it cannot be added, removed or replaced, yet
  // the file inside, at 0666, can still be written. Set after the files are in place.
  ASSERT_EQ(chmod("Locked", 0555), 0);
  ASSERT_EQ(chmod("Hidden", 0711), 0);  // its names cannot be listed, only reached
  ASSERT_EQ(chmod("Hidden/Name.txt", 0644), 0);
  // What this user could list stays unknown to one who cannot.
  Settle("Hidden");
  EXPECT_EQ(ReadThrough("Hidden\\NAME.TXT"), "hidden");
  EXPECT_EQ(GetFileAttributesA("READONLY.INI") & FILE_ATTRIBUTE_READONLY, (DWORD)FILE_ATTRIBUTE_READONLY);
  SChildLimits limits;
  limits.m_Unprivileged = true;
  // The child answers with the number of the step that failed, so 6 points to ReplaceFileA; 0
  // means that all steps held.
  const int result = RunInChild(limits, [] {
    if (_open("readonly.ini", _O_WRONLY | _O_BINARY) != -1 || errno != EACCES) return 1;
    // Mode 2 asks for write access and 4 for read access.
    if (_access("Readonly.ini", 2) != -1 || _access("Readonly.ini", 4) != 0) return 2;
    if (_open("locked\\new.ini", CREATE_WRITE) != -1) return 3;
    const int inside = _open("LOCKED\\inside.ini", _O_WRONLY | _O_TRUNC | _O_BINARY);  // its file can be written
    if (inside < 0) return 4;
    _close(inside);
    if (_mkdir("Locked\\Sub") != -1 || _unlink("Locked\\Inside.ini") != -1) return 5;
    if (ReplaceFileA("Locked\\Inside.ini", "new.tmp", nullptr, 0, nullptr, nullptr)) return 6;
    if (MoveFileExA("new.tmp", "Locked\\Moved.ini", MOVEFILE_REPLACE_EXISTING)) return 7;
    const int exact = _open("Hidden\\Name.txt", _O_RDONLY | _O_BINARY);
    if (exact < 0) return 8;
    _close(exact);
    if (_open("Hidden\\NAME.TXT", _O_RDONLY | _O_BINARY) != -1) return 9;  // no listing, no other case
    return 0;
  });
  // Opened again before the checks, whatever the result, so that the folders can be read and
  // emptied afterwards.
  chmod("Locked", 0777);
  chmod("Hidden", 0777);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile("readonly.ini"), "old");
  // Empty because the child's permitted open truncated it; the refused replace and move must have
  // left new.tmp whole.
  EXPECT_EQ(ReadFile("Locked/Inside.ini"), "");
  EXPECT_EQ(ReadFile("new.tmp"), "new");
  EXPECT_FALSE(Exists("Locked/new.ini"));
  EXPECT_FALSE(Exists("Locked/Moved.ini"));
}

}  // namespace
