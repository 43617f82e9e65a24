/*
 * Tests the Pak archives through real files: a test writes archives with CPakBuilder, opens them
 * with OpenPak and then reads or lists what is inside. Contents and Search turn an opened file or
 * a whole FindFile loop into strings that can be compared. The open archives, Pak folder, search
 * mode and extraction switch are globals, so TearDown must put them back for the next test.
 * Warnings are checked by capturing stdout. Cases that need a full disk or a locked folder run in
 * a child process through RunInChild.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <io.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KelPak.h"
#include "PakBuilder.h"
#include "TestDir.h"

namespace {

class KelPak : public CTestDir {
 protected:
  // Also runs when a failed ASSERT ends the test early, so an open archive or a changed search
  // mode can't reach the next test. The archives are closed before the base class does its own
  // teardown.
  void TearDown() override {
    CloseAllPaks();
    g_PakFolder[0] = 0;
    g_SearchMode = 1;
    g_ExtractFromPak = 0;
    g_ReportMissingPaks = 1;
    CTestDir::TearDown();
  }

  // The whole file opened by name, or "<none>".
  static std::string Contents(const char* name, int mode = 4) {
    CKelFile* file = OpenFile(name, mode);
    if (!file) return "<none>";
    std::string bytes(static_cast<size_t>(file->GetLength()), '\0');
    const int got = file->Read(bytes.data(), static_cast<int>(bytes.size()));
    file->Close();
    // A read that stops early gets its own marker, so it can't be mistaken for a missing file.
    return got == static_cast<int>(bytes.size()) ? bytes : "<short>";
  }

  // Every result of one search, "name:size:attrib:source" with source d (disk) or p (Pak).
  static std::vector<std::string> Search(const char* pattern) {
    std::vector<std::string> results;
    _finddata64i32_t record{};
    // A cursor of 0 starts the search, and a returned 0 ends it. In between, the sign tells the
    // source: negative for a disk file, positive for an archived one. Each cursor has to be handed
    // back to get the next result.
    for (int cursor = FindFile(pattern, &record, 0); cursor; cursor = FindFile(pattern, &record, cursor)) {
      if (record.attrib & _A_SUBDIR) continue;
      results.push_back(std::string(record.name) + (cursor < 0 ? ":d" : ":p"));
      // Stops a search whose cursor never comes back to 0, so the test fails instead of hanging.
      if (results.size() > 20) break;
    }
    return results;
  }
};

TEST_F(KelPak, SeriesOverridesLowerNumbersAndDiskComesFirst) {
  WriteFile("Data/Pak01.Pak", CPakBuilder().Add("Menu/Main.menu", "one").Add("Only1.txt", "first").Bytes());
  WriteFile("Data/Pak02.Pak", CPakBuilder().Add("Menu/Main.menu", "two").Add("Menu/Opt.menu", "opt").Bytes());
  WriteFile("Data/Pak03.Pak", "not a pak at all");  // the series stops here
  // A valid archive, so its absence from the log shows that the series ended at number 03 and did
  // not skip over it.
  WriteFile("Data/Pak04.Pak", CPakBuilder().Add("Menu/Main.menu", "four").Bytes());

  testing::internal::CaptureStdout();
  CPak* first = OpenPak("Data/Pak01.Pak", 0, 1);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_NE(first, nullptr);
  // The path was given with a forward slash and is logged with a backslash.
  EXPECT_NE(log.find("\tOpened Pak 'Data\\Pak01.Pak', with 2 files inside\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Warning: file 'Data\\Pak03.Pak' isn't a Pak !\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Pak04"), std::string::npos) << log;
  EXPECT_STREQ(g_PakFolder, "Data\\");
  // OpenPak returns the first archive of the series, but each later one goes in front of it. Pak02
  // is therefore the list head and is searched first, which is how it overrides Pak01.
  EXPECT_EQ(static_cast<CPak*>(g_PakList->next), first);

  EXPECT_EQ(Contents("Menu\\Main.menu"), "two");
  EXPECT_EQ(Contents("menu/MAIN.MENU"), "two");
  EXPECT_EQ(Contents(".\\Menu\\\\Main.menu"), "two");
  EXPECT_EQ(Contents("Only1.txt"), "first");
  // Mode 0 looks on disk only, and no such file has been written there yet.
  EXPECT_EQ(Contents("Menu\\Main.menu", 0), "<none>");

  // Mode 1 looks on disk first, in the Pak folder and then as named; mode 3 never does.
  WriteFile("Data/Menu/Main.menu", "disk in pak folder");
  WriteFile("Only1.txt", "disk here");
  EXPECT_EQ(Contents("Menu\\Main.menu"), "disk in pak folder");
  EXPECT_EQ(Contents("Only1.txt"), "disk here");
  // Mode 2 asks the archives first, so the disk file loses.
  EXPECT_EQ(Contents("Menu\\Main.menu", 2), "two");
  EXPECT_EQ(Contents("Menu\\Main.menu", 3), "two");
  EXPECT_EQ(Contents("Absent.txt", 2), "<none>");
  EXPECT_EQ(FileExists("menu\\opt.menu"), 1);
  // FileExists follows the global mode: with 0 the archives are left out, and this name exists
  // only in one.
  g_SearchMode = 0;
  EXPECT_EQ(FileExists("menu\\opt.menu"), 0);
  g_SearchMode = 1;

  // Returns how many archives were closed: Pak03 was refused and Pak04 never opened.
  EXPECT_EQ(CloseAllPaks(), 2);
  EXPECT_EQ(g_PakList, nullptr);
}

TEST_F(KelPak, SeriesNumbersCarryIntoTheTens) {
  WriteFile("P09.Pak", CPakBuilder().Add("a", "9").Bytes());
  WriteFile("P10.Pak", CPakBuilder().Add("a", "10").Bytes());
  WriteFile("P11.Pak", CPakBuilder().Add("a", "11").Bytes());
  ASSERT_NE(OpenPak("P09.Pak", 1, 1), nullptr);  // at the end: lower numbers stay first
  // Appending keeps P09 at the head of the list, so it answers first, the reverse of the override
  // order in the test above.
  EXPECT_EQ(Contents("a", 3), "9");
  EXPECT_EQ(CloseAllPaks(), 3);

  testing::internal::CaptureStdout();
  // Opening a series needs a name long enough to hold its number; this one is turned down with a
  // message.
  EXPECT_EQ(OpenPak("P.k", 0, 1), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("too short"), std::string::npos);
}

TEST_F(KelPak, PakFilesReadTheirEntryOnly) {
  WriteFile("t.pak", CPakBuilder().Add("before", "xxxx").Add("ten", "0123456789").Add("after", "yyyy").Bytes());
  ASSERT_NE(OpenPak("t.pak", 0, 0), nullptr);
  // Two opened files on the same entry must each keep their own position, although both read from
  // one archive.
  CKelFile* a = OpenFile("TEN", 3);
  CKelFile* b = OpenFile("ten", 3);
  ASSERT_TRUE(a && b);
  char buffer[32] = {};
  EXPECT_EQ(a->Read(buffer, 3), 3);
  EXPECT_EQ(b->Read(buffer + 3, 5), 5);  // interleaved reads of one archive
  // Asks for 32 bytes but only 7 of the entry are left, and the bytes of the next entry must not
  // follow. The buffer then holds 012, 01234 and 3456789 in a row.
  EXPECT_EQ(a->Read(buffer + 8, 32), 7);
  EXPECT_EQ(std::string(buffer), "012012343456789");
  // Seek returns the new position, kept within the entry: 20 becomes 10, 3 back from the end gives
  // 7, and 30 back from there stops at 0.
  EXPECT_EQ(a->Seek(20, 0), 10);
  EXPECT_EQ(a->Read(buffer, 1), 0);
  EXPECT_EQ(a->Seek(-3, 2), 7);
  EXPECT_EQ(a->Seek(-30, 1), 0);
  EXPECT_EQ(a->Seek(4, 9), 0);
  EXPECT_EQ(a->Write("z", 1), 0);
  CKelFile* archive = OpenDiskFile("t.pak", _O_BINARY, 1);
  ASSERT_NE(archive, nullptr);
  // An entry has no time of its own and reports that of its archive.
  EXPECT_EQ(a->GetTime(), archive->GetTime());
  archive->Close();
  EXPECT_EQ(a->Close(), 0);
  EXPECT_EQ(b->Close(), 0);
}

TEST_F(KelPak, DamagedArchivesAreRefusedOrTrimmed) {
  // The cases below patch this archive by byte position: 4 bytes of magic, 4 of directory offset,
  // 4 of directory length, and the directory at the very end. Replacements holding zero bytes give
  // std::string a length, or it would stop at the first zero.
  std::string good = CPakBuilder().Add("a.txt", "AAAA").Add("b.txt", "BB").Bytes();
  std::string header = good.substr(0, 12);
  std::string dirAt = good.substr(4, 4);
  struct SCase {
    const char* m_Name;
    std::string m_Bytes;
    const char* m_Log;  // expected in the log
    int m_Entries;      // -1: refused
  } cases[] = {
      {"empty", "", "isn't a Pak", -1},
      {"short header", "PACK\x0c\0\0", "isn't a Pak", -1},
      {"wrong magic", "PICK" + good.substr(4), "isn't a Pak", -1},
      {"directory past the end",
       header.substr(0, 4) + std::string("\xf0\xff\xff\x7f", 4) + good.substr(8, 4) + good.substr(12),
       "outside the file", -1},
      {"directory longer than the file", good.substr(0, 8) + std::string("\x00\x00\x00\x40", 4) + good.substr(12),
       "outside the file", -1},
      {"odd directory length", good.substr(0, 8) + std::string("\x82\0\0\0", 4) + good.substr(12) + "zz",
       "Pak Fat lenght is odd !", 2},
      {"entry data past the end", good.substr(0, good.size() - 4) + std::string("\0\0\1\0", 4), "lies outside the file",
       1},
  };
  // Damage to the header or to the directory's place refuses the whole archive, while damage to
  // one entry drops only that entry. An odd length of 0x82 = 130 bytes still holds two records of
  // 64, and the 2 bytes over are ignored. In the last case the size of b.txt becomes 65536, far
  // beyond the file, so only a.txt stays.
  for (const SCase& c : cases) {
    WriteFile("bad.pak", c.m_Bytes);
    testing::internal::CaptureStdout();
    CPak* pak = OpenPak("bad.pak", 0, 0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(c.m_Log), std::string::npos) << c.m_Name << ": " << log;
    if (c.m_Entries < 0) {
      EXPECT_EQ(pak, nullptr) << c.m_Name;
      EXPECT_EQ(g_PakList, nullptr) << c.m_Name;
    } else {
      ASSERT_NE(pak, nullptr) << c.m_Name;
      EXPECT_EQ(pak->m_NumEntries, c.m_Entries) << c.m_Name;
      EXPECT_EQ(Contents("a.txt", 3), "AAAA") << c.m_Name;
    }
    // Must come before the next round, which rewrites the same file and may expect an empty list.
    CloseAllPaks();
  }
}

TEST_F(KelPak, NamesAreComparedWithinTheirFiftySixBytes) {
  const std::string full(56, 'n');  // no terminator in the record
  WriteFile("n.pak", CPakBuilder().Add(full, "full").Bytes());
  ASSERT_NE(OpenPak("n.pak", 0, 0), nullptr);
  EXPECT_EQ(Contents(full.c_str(), 3), "full");
  // One character longer than a record can hold: comparing only the first 56 bytes would wrongly
  // match.
  EXPECT_EQ(Contents((full + "x").c_str(), 3), "<none>");
}

TEST_F(KelPak, FindListsDiskFilesFirstThenArchivedOnes) {
  WriteFile("Data/Pak01.Pak", CPakBuilder()
                                  .Add("Profiles/Zed.ini", "z")
                                  .Add("Profiles/Bob.ini", "b")
                                  .Add("Profiles/Ann.INI", "a")
                                  .Add("Profiles/Sub/Deep.ini", "d")
                                  .Add("Other/Ann.ini", "o")
                                  .Bytes());
  WriteFile("Profiles/bob.ini", "disk");
  WriteFile("Profiles/Carl.ini", "disk");
  WriteFile("Profiles/notes.txt", "disk");
  ASSERT_NE(OpenPak("Data\\Pak01.Pak", 0, 1), nullptr);

  // The disk file bob.ini hides the archived Bob.ini, as names are compared without case. In an
  // archive the star also crosses folders, which is why Deep.ini is found, listed without its
  // folder.
  EXPECT_EQ(Search("Profiles\\*.ini"),
            (std::vector<std::string>{"bob.ini:d", "Carl.ini:d", "Zed.ini:p", "Ann.INI:p", "Deep.ini:p"}));
  g_SearchMode = 2;
  // The order turns around, and now the archived Bob.ini hides the one on disk.
  EXPECT_EQ(Search("Profiles\\*.ini"),
            (std::vector<std::string>{"Zed.ini:p", "Bob.ini:p", "Ann.INI:p", "Deep.ini:p", "Carl.ini:d"}));
  g_SearchMode = 0;
  EXPECT_EQ(Search("Profiles\\*.ini"), (std::vector<std::string>{"bob.ini:d", "Carl.ini:d"}));
  g_SearchMode = 3;
  EXPECT_EQ(Search("profiles/?ed.ini"), (std::vector<std::string>{"Zed.ini:p"}));
  g_SearchMode = 1;
  EXPECT_EQ(Search("Nothing\\*.*"), std::vector<std::string>{});

  // A name that a later archive of the series overrides is listed once.
  WriteFile("Data/Pak02.Pak", CPakBuilder().Add("Profiles/Zed.ini", "z2").Add("Profiles/New.ini", "n").Bytes());
  // The series is scanned when it is opened, so the new Pak02 is seen only after closing and
  // opening again.
  CloseAllPaks();
  ASSERT_NE(OpenPak("Data\\Pak01.Pak", 0, 1), nullptr);
  // Pak02 is searched first, so Zed.ini and New.ini come from it, and Pak01 adds only the names
  // not listed yet.
  EXPECT_EQ(Search("Profiles\\*.ini"),
            (std::vector<std::string>{"bob.ini:d", "Carl.ini:d", "Zed.ini:p", "New.ini:p", "Ann.INI:p", "Deep.ini:p"}));

  _finddata64i32_t record{};
  ASSERT_GT(FindFile("Other\\*", &record, 0), 0);
  EXPECT_STREQ(record.name, "Ann.ini");
  EXPECT_EQ(record.size, 1u);
  EXPECT_EQ(record.attrib, static_cast<unsigned>(_A_RDONLY));
}

TEST_F(KelPak, ExtractionCopiesArchivedFilesInsideTheGameFolderOnly) {
  std::string big(40000, '\0');
  // Runs through all 256 byte values, so a copy that changed line ends or stopped at a zero byte
  // would differ.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  WriteFile("x.pak", CPakBuilder().Add("Art/Big.bin", big).Add("../escape.txt", "e").Bytes());
  ASSERT_NE(OpenPak("x.pak", 0, 0), nullptr);
  g_ExtractFromPak = 1;
  EXPECT_EQ(Contents("Art\\Big.bin"), big);  // the returned file reads from the start
  EXPECT_EQ(ReadFile("Art/Big.bin"), big);
  testing::internal::CaptureStdout();
  // The entry still opens from the archive; only the copy, which would land one folder up, is
  // refused.
  EXPECT_EQ(Contents("../escape.txt", 3), "e");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("outside the game folder"), std::string::npos);
  EXPECT_FALSE(Exists(m_Root + "/escape.txt"));

  struct SCase {
    const char* m_Path;
    int m_Result;
  } cases[] = {{"..\\up.txt", 0},   {"a\\..\\..\\up.txt", 0}, {"/tmp/abs.txt", 0}, {"\\abs.txt", 0},
               {"C:\\data.txt", 0}, {"dots..txt", 1},         {"..x\\ok.txt", 1}};
  CKelFile* file = OpenFile("Art/Big.bin", 3);
  ASSERT_NE(file, nullptr);
  testing::internal::CaptureStdout();
  // Only a whole path part of two dots climbs, so dots..txt and ..x\ok.txt are accepted. The same
  // file is extracted more than once, so each extraction has to start from its beginning.
  for (const SCase& c : cases) EXPECT_EQ(ExtractPakFile(file, c.m_Path), c.m_Result) << c.m_Path;
  testing::internal::GetCapturedStdout();
  file->Close();
  EXPECT_EQ(ReadFile("..x/ok.txt"), big);
}

// A file whose reads fail after its first block.
class CFailingFile : public CKelFile {
 public:
  int Read(void* buffer, int count) override {
    // The first read succeeds in full and the next one fails, so the extraction has already
    // written something when the error comes.
    if (m_Position > 0) return -1;
    std::memset(buffer, 'f', count);
    m_Position += count;
    return count;
  }
  // The origin is ignored, which is enough for a rewind to the start.
  __int64 Seek(__int64 offset, int) override { return m_Position = offset; }
  __int64 GetLength() override { return 40000; }
};

TEST_F(KelPak, AShortExtractionLeavesNoCopyBehind) {
  CFailingFile failing;
  // The object is a local variable, so its ownership is marked as the caller's.
  failing.m_Ownership = KELFILE_OWNED_BY_CALLER;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExtractPakFile(&failing, "Art\\Half.bin"), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning: can't extract 'Art\\Half.bin' whole !"),
            std::string::npos);
  // A half copy would be found before the archive in mode 1 and hide the good data. The file is
  // also rewound, so the caller can go on to read it.
  EXPECT_FALSE(Exists("Art/Half.bin"));
  EXPECT_EQ(failing.m_Position, 0);
}

TEST_F(KelPak, ExtractionThatCannotBeWrittenReportsFailureAndOpensAllTheSame) {
  std::string big(40000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 3);
  WriteFile("x.pak", CPakBuilder().Add("Art/Big.bin", big).Add("Locked/a.txt", "a").Bytes());
  ASSERT_NE(OpenPak("x.pak", 0, 0), nullptr);
  // The folder exists but can't be written to, so creating the copy inside it fails.
  ASSERT_EQ(mkdir("Locked", 0555), 0);
  MakeReachable(m_WorkDir);

  // A disk that fills while copying: no half file stays to be found before the archive.
  SChildLimits full;
  // Half of the 40000 bytes, so the copy breaks off midway.
  full.m_MaxFileBytes = 20000;
  testing::internal::CaptureStdout();
  // The child answers with a number for the step that failed, or 0 when all went well, and the
  // parent checks that number.
  int result = RunInChild(full, [&big] {
    CKelFile* file = OpenFile("Art\\Big.bin", 3);
    if (!file) return 1;
    const int extracted = ExtractPakFile(file, "Art\\Big.bin");
    std::string bytes(big.size(), '\0');
    const bool whole =
        file->Read(&bytes[0], static_cast<int>(bytes.size())) == static_cast<int>(bytes.size()) && bytes == big;
    file->Close();
    if (extracted != 0) return 2;
    if (!whole) return 3;
    // Now OpenFile does the extraction itself. It must hand back the archived file when the copy
    // fails, and the full length shows that it is not a cut-off copy.
    g_ExtractFromPak = 1;
    CKelFile* opened = OpenFile("Art\\Big.bin");
    if (!opened || opened->GetLength() != static_cast<__int64>(big.size())) return 4;
    opened->Close();
    return 0;
  });
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  EXPECT_NE(log.find("Warning: can't extract 'Art\\Big.bin' whole !"), std::string::npos) << log;
  EXPECT_FALSE(Exists("Art/Big.bin"));

  // A folder that cannot be written: the copy is refused, the archived file opens.
  SChildLimits unprivileged;
  // Root ignores the permission bits, so without this the locked folder would accept the copy.
  unprivileged.m_Unprivileged = true;
  result = RunInChild(unprivileged, [] {
    CKelFile* file = OpenFile("Locked\\a.txt", 3);
    if (!file) return 1;
    const int extracted = ExtractPakFile(file, "Locked\\a.txt");
    file->Close();
    if (extracted != 0) return 2;
    g_ExtractFromPak = 1;
    CKelFile* opened = OpenFile("Locked\\a.txt");
    char c = 0;
    if (!opened || opened->Read(&c, 1) != 1 || c != 'a') return 3;
    opened->Close();
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(Exists("Locked/a.txt"));
}

}  // namespace
