// ShellExecuteA against a recording opener: what it may open reaches the
// opener as one argument, everything else is refused before any start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <shellapi.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <string>
#include <thread>

#include "TestDir.h"

namespace {

// Runs ShellExecuteA with a shell script in place of the system's opener and judges it by the
// return value, by the log captured from stdout and by the record the script appends to. The
// script is written and named in ORVALE_OPENER before each test, and the variable is removed
// afterwards. Openers run on their own, so a test that expects a start polls the record, while a
// refusal is read from the log at once.
class PlatShell : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    m_Record = m_Root + "/opened.txt";
    m_Opener = m_Root + "/opener.sh";
    // One line a call, written at once (openers run side by side): the
    // argument count, then each argument.
    WriteAbsolute(m_Opener, "#!/bin/sh\nline=$(printf '%s|' \"$#\" \"$@\")\nprintf '%s\\n' \"$line\" >> '" + m_Record +
                                "'\necho noise\necho noise >&2\n");
    chmod(m_Opener.c_str(), 0755);
    setenv("ORVALE_OPENER", m_Opener.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVALE_OPENER");
    CTestDir::TearDown();
  }
  static void WriteAbsolute(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the text and has to come before the script runs: Linux refuses to execute a
    // file still open for writing.
    std::fclose(f);
  }
  // The record once the opener has written lines lines (it runs on its own).
  std::string Recorded(int lines) const {
    std::string text;
    // Waits at most 500 times 10 ms, about five seconds, and then returns what is there, leaving
    // the verdict to the caller.
    for (int i = 0; i < 500; ++i) {
      text = ReadFile(m_Record);
      int count = 0;
      for (char c : text) count += c == '\n';
      if (count >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }
  // Children of this process that ended and were not reaped.
  static int Zombies() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // The command name stands in parentheses and may itself hold blanks or a ')', so the fields
      // are read after the last one: "42 (a) b) Z 7" gives state Z and parent 7.
      const size_t paren = line.rfind(')');
      // The entry "." leads to /proc/stat, whose first line has no parenthesis.
      if (paren == std::string::npos) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(line.c_str() + paren + 1, " %c %d", &state, &parent) == 2 && parent == getpid() && state == 'Z')
        ++zombies;
    }
    if (proc) closedir(proc);
    return zombies;
  }
  // A result above 32 means success by the convention of ShellExecute; the handle is only a number
  // here.
  static intptr_t Open(const char* file, const char* parameters = nullptr, const char* verb = "open") {
    return reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, verb, file, parameters, nullptr, SW_SHOWNORMAL));
  }

  std::string m_Record;
  std::string m_Opener;
};

TEST_F(PlatShell, AddressesAndDocumentsInsideReachTheOpenerAsOneArgument) {
  WriteFile("Help/Read Me.htm", "<p>help</p>");
  testing::internal::CaptureStdout();
  EXPECT_GT(Open("https://example.org/a b?x=1;y"), 32);
  EXPECT_GT(Open("mailto:someone@example.org", "-x --dangerous"), 32);
  EXPECT_GT(Open("HELP\\read me.HTM"), 32);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("parameters '-x --dangerous' of 'mailto:someone@example.org' dropped"), std::string::npos) << log;
  // Openers may finish in any order, so the lines are searched for, not compared in sequence. The
  // leading 1 is the argument count: blanks, '?' and ';' have not split the address.
  const std::string record = Recorded(3);
  EXPECT_NE(record.find("1|https://example.org/a b?x=1;y|\n"), std::string::npos) << record;
  EXPECT_NE(record.find("1|mailto:someone@example.org|\n"), std::string::npos) << record;
  // The file must arrive under its real path and spelling although it was asked for with a
  // backslash and other case. realpath allocates the string, so it is freed below.
  char* real = realpath("Help/Read Me.htm", nullptr);
  ASSERT_TRUE(real);
  EXPECT_NE(record.find(std::string("1|") + real + "|\n"), std::string::npos) << record;
  std::free(real);
  EXPECT_EQ(record.find("noise"), std::string::npos);
  // An opener can write its line before it has ended and been reaped, so the count gets up to five
  // seconds to fall to zero.
  int zombies = Zombies();
  for (int i = 0; i < 500 && zombies; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    zombies = Zombies();
  }
  EXPECT_EQ(zombies, 0);
}

TEST_F(PlatShell, RefusesWhatCouldRunOrLeaveTheFolder) {
  WriteFile("x.desktop", "[Desktop Entry]\nExec=/bin/sh\n");
  WriteFile("Run.htm", "#!/bin/sh\n");
  chmod("Run.htm", 0755);
  WriteAbsolute(m_Root + "/x.htm", "<p>outside</p>");
  // Both links have a document's name, but the target must decide: one lies above the game folder,
  // the other is a .desktop file inside it.
  ASSERT_EQ(symlink((m_Root + "/x.htm").c_str(), "Link.htm"), 0);
  ASSERT_EQ(symlink("x.desktop", "Desk.htm"), 0);
  WriteFile("Folder.htm/inner.txt", "x");
  // This one may be opened, so the cases naming it fail for the verb, the drive prefix or the line
  // end alone.
  WriteFile("Notes.txt", "x");
  const struct {
    const char* m_File;
    const char* m_Verb;
    const char* m_Reason;
  } k_Cases[] = {
      {"/bin/sh", "open", "not a name inside the game folder"},
      {"..\\x.htm", "open", "outside the game folder"},
      {"Link.htm", "open", "outside the game folder"},
      {"file:///etc/passwd", "open", "not an http, https or mailto address"},
      {"javascript:alert(1)", "open", "not an http, https or mailto address"},
      {"C:\\Notes.txt", "open", "not an http, https or mailto address"},
      {"x.desktop", "open", "not a document"},
      {"Desk.htm", "open", "not a document"},
      {"Run.htm", "open", "an executable file"},
      {"Folder.htm", "open", "not a regular file"},
      {"Missing.htm", "open", "no such file"},
      {"Notes.txt\n", "open", "control character"},
      {"https://example.org/\x1b[2J", "open", "control character"},
      {"", "open", "no target"},
      {"Notes.txt", "edit", "only \"open\" is known"},
      {"Notes.txt", nullptr, "only \"open\" is known"},
  };
  for (const auto& c : k_Cases) {
    testing::internal::CaptureStdout();
    EXPECT_LE(Open(c.m_File, nullptr, c.m_Verb), 32) << c.m_File;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(std::string("refused: ") + c.m_Reason), std::string::npos) << c.m_File << ": " << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "control characters reach the log";
  }
  // Nothing was started: a start after them is the record's only line.
  EXPECT_GT(Open("Notes.txt"), 32);
  const std::string record = Recorded(1);
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;
  EXPECT_NE(record.find("Notes.txt|"), std::string::npos) << record;
}

TEST_F(PlatShell, AnOpenerThatCannotStartFails) {
  // Replaces the script named in SetUp. The failed start has to show in the return value of the
  // call itself, not only in the log.
  setenv("ORVALE_OPENER", (m_Root + "/no-such-opener").c_str(), 1);
  testing::internal::CaptureStdout();
  EXPECT_LE(Open("https://example.org/"), 32);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("can't start"), std::string::npos) << log;
}

}  // namespace
