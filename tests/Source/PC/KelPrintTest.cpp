/*
 * Checks where KelPrint sends its text, what it returns and when its log file is written. The
 * settings come from a kel.ini in the test's own folder and KelPrint keeps state between calls, so
 * each run resets, writes new settings and only then prints. Stdout gets the text as it is, while
 * the log file gets CR LF line ends and may lag behind until KelPrintFlush, a full buffer or the
 * end of the process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "KelPrint.h"
#include "TestDir.h"

namespace {

class KelPrintLog : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    KelPrintReset();
  }
  // The reset comes before the base teardown, the reverse of SetUp.
  void TearDown() override {
    KelPrintReset();
    CTestDir::TearDown();
  }
  void Settings(const std::string& lines) { WriteFile("kel.ini", "[KelPrint]\r\n" + lines); }
};

TEST_F(KelPrintLog, WithoutSettingsNothingIsPrinted) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(KelPrint("hidden %d\n", 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(KelPrintLog, OutputModes) {
  struct SCase {
    const char* m_Settings;
    const char* m_Stdout;      // after the two messages
    const char* m_FileBefore;  // the log file before KelPrintFlush ("<none>": no file)
    const char* m_FileAfter;
  } cases[] = {
      {"Verbose=0\r\nOutput=k.log\r\n", "", "", ""},
      {"Verbose=1\r\n", "one 1\ntwo\n", "<none>", "<none>"},
      {"Verbose=1\r\nFlush=1\r\n", "one 1\ntwo\n", "<none>", "<none>"},
      {"Verbose=1\r\nOutput=k.log\r\n", "", "", "one 1\r\ntwo\r\n"},
      {"Verbose=1\r\nOutput=k.log\r\nFlush=1\r\n", "", "one 1\r\ntwo\r\n", "one 1\r\ntwo\r\n"},
      {"Verbose=1\r\nOutput=k.log\r\nFlush=2\r\n", "", "one 1\r\ntwo\r\n", "one 1\r\ntwo\r\n"},
      {"Verbose=1\r\nOutput=k.log\r\nMode=1\r\n", "one 1\ntwo\n", "", "one 1\r\ntwo\r\n"},
      {"Verbose=1\r\nOutput=Logs\\K.LOG\r\nFlush=1\r\n", "", "one 1\r\ntwo\r\n", "one 1\r\ntwo\r\n"},
  };
  ASSERT_EQ(mkdir("Logs", 0777), 0);
  for (const SCase& c : cases) {
    // Drops the state of the case before, so that the new kel.ini takes effect.
    KelPrintReset();
    Settings(c.m_Settings);
    WriteFile("k.log", "last run");  // every run starts the log anew
    WriteFile("Logs/K.LOG", "last run");
    const std::string log = std::string(c.m_Settings).find("Logs") != std::string::npos ? "Logs/K.LOG" : "k.log";
    if (std::string(c.m_Settings).find("Output") == std::string::npos) std::remove("k.log");
    testing::internal::CaptureStdout();
    EXPECT_EQ(KelPrint("one %d\n", 1), 0) << c.m_Settings;
    EXPECT_EQ(KelPrint("two\n"), 0) << c.m_Settings;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.m_Stdout) << c.m_Settings;
    // Without Flush the file is already emptied but the text is still in the buffer, so it reads
    // as "" here and fills only after KelPrintFlush.
    EXPECT_EQ(Exists(log) ? ReadFile(log) : "<none>", c.m_FileBefore) << c.m_Settings;
    KelPrintFlush();
    EXPECT_EQ(Exists(log) ? ReadFile(log) : "<none>", c.m_FileAfter) << c.m_Settings;
  }
}

TEST_F(KelPrintLog, AFullBufferIsWrittenBeforeTheNextByte) {
  Settings("Verbose=1\r\nOutput=k.log\r\n");
  const std::string line(98, 'x');  // 100 bytes a line in the file, with its CR LF
  // 81 lines make 8100 bytes, still under the 8192 of the buffer, so the file stays empty. The
  // next line crosses the limit, and its last 8 bytes wait for the flush.
  for (int i = 0; i < 81; ++i) ASSERT_EQ(KelPrint("%s\n", line.c_str()), 0);
  EXPECT_EQ(ReadFile("k.log"), "");
  ASSERT_EQ(KelPrint("%s\n", line.c_str()), 0);  // 8200 bytes: the first 8192 go out
  EXPECT_EQ(ReadFile("k.log").size(), 8192u);
  KelPrintFlush();
  EXPECT_EQ(ReadFile("k.log").size(), 8200u);
}

TEST_F(KelPrintLog, OverlongMessagesAreCutAndReported) {
  const std::string text(600, 'y');
  Settings("Verbose=1\r\n");
  testing::internal::CaptureStdout();
  // The text is cut to 511 characters and the error line comes before it. Printing to stdout
  // returns 2 for this, while the log file run below returns 0.
  EXPECT_EQ(KelPrint("%s", text.c_str()), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR in KelPrint, String overflow!\n" + text.substr(0, 511));

  KelPrintReset();
  Settings("Verbose=1\r\nOutput=k.log\r\n");
  EXPECT_EQ(KelPrint("%s", text.c_str()), 0);
  KelPrintFlush();
  EXPECT_EQ(ReadFile("k.log"), "ERROR in KelPrint, String overflow!\r\n" + text.substr(0, 511));
}

TEST_F(KelPrintLog, ALogFileThatCannotBeCreated) {
  // A folder that already has the name of the log makes creating the file fail.
  ASSERT_EQ(mkdir("Folder.log", 0777), 0);
  Settings("Verbose=1\r\nOutput=Folder.log\r\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(KelPrint("lost\n"), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  KelPrintReset();
  Settings("Verbose=1\r\nOutput=Folder.log\r\nMode=1\r\n");
  testing::internal::CaptureStdout();
  // Mode 1 also prints to stdout, so the message still gets through there although the log is
  // reported as failed.
  EXPECT_EQ(KelPrint("kept\n"), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "kept\n");

  KelPrintReset();
  Settings("Verbose=1\r\nOutput=Folder.log\r\nFlush=2\r\n");
  // With Flush=2 the same failure is reported as 4 instead of 3.
  EXPECT_EQ(KelPrint("lost\n"), 4);
}

TEST_F(KelPrintLog, TheBufferedTailReachesTheFileAtExit) {
  Settings("Verbose=1\r\nOutput=k.log\r\n");
  // The statement runs in a child process, and std::exit runs the exit handlers and static
  // destructors, which gives the buffered text its last chance to be written. The parent then
  // reads the file.
  EXPECT_EXIT(
      {
        KelPrint("last words\n");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile("k.log"), "last words\r\n");
}

}  // namespace
