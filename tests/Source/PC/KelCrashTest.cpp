#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KelCrash.h"
#include "KelPrint.h"
#include "KelSystem.h"
#include "TestDir.h"

namespace {

// The child's side: the program's filter, then the fault the parent asked for.
LONG WINAPI MainThreadFilter(EXCEPTION_POINTERS* info) { return CrashHook(info, "Main Thread"); }

// Deep enough to run out of any stack; the limit only keeps the compiler from
// calling it infinite.
__attribute__((noinline)) int Recurse(volatile int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth > 100000000) return 0;
  return Recurse(depth + 1) + pad[0];
}

TEST(CrashChild, Run) {
  const char* kind = std::getenv("ORVALE_CRASH_CHILD");
  if (!kind) GTEST_SKIP() << "runs only as the child of a crash test";
  SetUnhandledExceptionFilter(MainThreadFilter);
  const std::string k = kind;
  if (k == "nullwrite") {
    *static_cast<volatile int*>(nullptr) = 1;
  } else if (k == "nullread") {
    std::printf("%d\n", *static_cast<volatile int*>(nullptr));
  } else if (k == "divide") {
    volatile int zero = 0;
    volatile int seven = 7;  // not 1: the compiler turns 1 / x into a comparison
    std::printf("%d\n", seven / zero);
  } else if (k == "stack") {
    std::printf("%d\n", Recurse(0));
  } else if (k == "abort") {
    std::abort();
  } else if (k == "terminate") {
    std::terminate();
  } else if (k == "heaplock") {
    // A watchdog: a report that waits for the lock ends the child with SIGALRM.
    alarm(20);
#if !defined(ORVALE_SANITIZED)
    // A freed block too large for the thread's cache lies in the allocator's
    // unsorted list; a zero size written over its header makes the next large
    // request abort inside the allocator, with the allocator's lock held.
    void* (*volatile allocate)(size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    char* victim = static_cast<char*>(allocate(4000));
    char* guard = static_cast<char*>(allocate(4000));  // keeps the victim apart from the heap's top
    release(victim);
    reinterpret_cast<volatile size_t*>(victim)[-1] = 0;
    std::printf("%p %p\n", allocate(4000), static_cast<void*>(guard));
#endif
    std::abort();
  } else if (k == "loglock") {
    alarm(20);
    std::printf("logged before the fault\n");  // still in the stream's buffer
    // Another thread takes standard output's lock and keeps it.
    static int s_Locked[2];
    if (pipe(s_Locked) != 0) std::exit(4);
    pthread_t holder;
    pthread_create(
        &holder, nullptr,
        [](void*) -> void* {
          flockfile(stdout);
          const char ready = 1;
          if (write(s_Locked[1], &ready, 1) != 1) std::exit(4);
          for (;;) pause();
        },
        nullptr);
    char ready = 0;
    if (read(s_Locked[0], &ready, 1) != 1) std::exit(4);
    std::abort();
  } else if (k == "twice") {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0x12345678;
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    KelPrint("logged before the crash\n");
    CrashHook(&pointers, "First");
    WriteCrashReport(&pointers, "Second");
    std::exit(0);
  }
}

const char s_MessageBox[] = "Info: message box 'System error': The program met a non handled exception\n";
const char s_SignalNotice[] = "System error: The program met a non handled exception\n";

class CCrashTest : public CTestDir {
 protected:
  SChildResult Crash(const char* kind) {
    return RunTestCopy(m_WorkDir, "CrashChild.Run", {std::string("ORVALE_CRASH_CHILD=") + kind});
  }
  int Count(const std::string& text, const std::string& what) const {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(CCrashTest, FaultingChildrenAppendTheirReportAndDieOfTheirSignal) {
#if defined(ORVALE_SANITIZED)
  GTEST_SKIP() << "the sanitizers take the fatal signals themselves";
#endif
  struct SCase {
    const char* m_Kind;
    int m_Signal;
    const char* m_Text;
    const char* m_Detail;
    bool m_FromSignal;  // told on standard error: no message box from a signal handler
  };
  const SCase cases[] = {
      {"nullwrite", SIGSEGV, "child_program caused an Access Violation in module child_program",
       "Write to location 0000000000000000 caused an access violation.\r\n", true},
      {"nullread", SIGSEGV, "child_program caused an Access Violation in module child_program",
       "Read from location 0000000000000000 caused an access violation.\r\n", true},
      {"divide", SIGFPE, "child_program caused an Integer Divide by Zero in module child_program",
       "Bytes at CS:RIP:", true},
      {"stack", SIGSEGV, "child_program caused a Stack Overflow in module child_program", "Stack dump:\r\n", true},
      {"abort", SIGABRT, "child_program caused a Microsoft C++ Exception in module ", "Registers:\r\n", true},
      {"terminate", SIGABRT, "child_program caused a Microsoft C++ Exception in module ", "Registers:\r\n", false},
  };
  WriteFile("Errorlog.Txt", "an earlier report\r\n");
  std::string expected = "an earlier report\r\n";
  int reports = 0;
  for (const SCase& c : cases) {
    const SChildResult r = Crash(c.m_Kind);
    EXPECT_FALSE(r.m_Exited) << c.m_Kind << r.m_Output;
    EXPECT_EQ(r.m_Signal, c.m_Signal) << c.m_Kind << r.m_Output;
    EXPECT_NE(r.m_Output.find(c.m_FromSignal ? s_SignalNotice : s_MessageBox), std::string::npos)
        << c.m_Kind << r.m_Output;
    EXPECT_EQ(r.m_Output.find(c.m_FromSignal ? s_MessageBox : s_SignalNotice), std::string::npos)
        << c.m_Kind << r.m_Output;
    ++reports;
    const std::string log = ReadFile("Errorlog.Txt");
    ASSERT_EQ(log.compare(0, expected.size(), expected), 0) << c.m_Kind << ": earlier text kept";
    const std::string report = log.substr(expected.size());
    EXPECT_EQ(report.compare(0, 8, "\r\n\r\n\r\n\r\n"), 0) << c.m_Kind;
    EXPECT_NE(report.find(c.m_Text), std::string::npos) << c.m_Kind << report.substr(0, 300);
    EXPECT_NE(report.find(c.m_Detail), std::string::npos) << c.m_Kind;
    EXPECT_NE(report.find("Exception handler called in Main Thread.\r\n"), std::string::npos) << c.m_Kind;
    EXPECT_NE(report.find("\tModule list: names, addresses, sizes, time stamps and file times:\r\n"),
              std::string::npos);
    EXPECT_NE(report.find("child_program, loaded at 0x"), std::string::npos) << c.m_Kind;
    // An overflowed stack pointer may lie past the stack's end, and its dump
    // then ends at once; every other dump reads to the top.
    const bool dumpFaults = report.find("Exception encountered during stack dump.") != std::string::npos;
    if (std::string(c.m_Kind) != "stack") { EXPECT_FALSE(dumpFaults) << c.m_Kind; }
    expected = log;
  }
  EXPECT_EQ(Count(ReadFile("Errorlog.Txt"), "Exception handler called in"), reports);
}

// The handler must neither allocate nor wait for a lock: a fault inside the
// allocator holds the allocator's lock, and another thread may hold standard
// output's; a handler that needs either waits forever. The cache of small
// blocks is switched off, so every allocation of the handler needs the lock.
TEST_F(CCrashTest, FaultsWhileALockIsHeldStillLeaveTheirReport) {
  struct SCase {
    const char* m_Kind;
    const char* m_Output;  // what the child's output holds besides the notice
  };
  const SCase cases[] = {
      {"heaplock", "malloc(): "},                // the allocator itself aborted
      {"loglock", "logged before the fault\n"},  // the crash entry flushed the stream all the same
  };
  for (const SCase& c : cases) {
    WriteFile("Errorlog.Txt", "");
    const SChildResult r =
        RunTestCopy(m_WorkDir, "CrashChild.Run",
                    {std::string("ORVALE_CRASH_CHILD=") + c.m_Kind, "GLIBC_TUNABLES=glibc.malloc.tcache_count=0"});
    EXPECT_FALSE(r.m_Exited) << c.m_Kind << r.m_Output;
    EXPECT_EQ(r.m_Signal, SIGABRT) << c.m_Kind << r.m_Output;
#if !defined(ORVALE_SANITIZED)
    EXPECT_NE(r.m_Output.find(c.m_Output), std::string::npos) << c.m_Kind << r.m_Output;
    EXPECT_NE(r.m_Output.find(s_SignalNotice), std::string::npos) << c.m_Kind << r.m_Output;
    const std::string report = ReadFile("Errorlog.Txt");
    EXPECT_EQ(report.compare(0, 8, "\r\n\r\n\r\n\r\n"), 0) << c.m_Kind;
    EXPECT_NE(report.find("child_program caused a Microsoft C++ Exception in module "), std::string::npos)
        << c.m_Kind << report.substr(0, 300);
    EXPECT_NE(report.find("Exception handler called in Main Thread.\r\n"), std::string::npos) << c.m_Kind;
    EXPECT_NE(report.find(" processor(s), type "), std::string::npos) << c.m_Kind;
    EXPECT_NE(report.find("\r\nStack dump:\r\n"), std::string::npos) << c.m_Kind;
    EXPECT_EQ(report.find("Exception encountered during stack dump."), std::string::npos) << c.m_Kind;
    EXPECT_NE(report.find("child_program, loaded at 0x"), std::string::npos) << c.m_Kind;
#endif
  }
}

TEST_F(CCrashTest, SecondReportOfARunWritesNothing) {
#if defined(ORVALE_SANITIZED)
  GTEST_SKIP() << "child processes of the sanitized build are not run";
#endif
  WriteFile("kel.ini", "[KelPrint]\nVerbose=1\nFlush=0\nOutput=kel.log\n");
  const SChildResult r = Crash("twice");
  EXPECT_EQ(ReadFile("kel.log"), "logged before the crash\r\n");  // the crash entry flushed the buffer
  EXPECT_TRUE(r.m_Exited);
  EXPECT_EQ(r.m_ExitCode, 0);
  const std::string log = ReadFile("Errorlog.Txt");
  EXPECT_EQ(Count(log, "Exception handler called in"), 1);
  EXPECT_NE(log.find("caused Unknown exception type in module Unknown at 0000:0000000000000000.\r\n"),
            std::string::npos)
      << log.substr(0, 200);
  EXPECT_NE(log.find("Exception handler called in First.\r\n"), std::string::npos);
}

// The report's own lines, written in-process to a file of the test's.
class CCrashReportTest : public CTestDir {};

TEST_F(CCrashReportTest, StackNearTheTopDumpsOnlyUpToTheTop) {
  ULONG_PTR low = 0;
  ULONG_PTR top = 0;
  GetCurrentThreadStackLimits(&low, &top);
  ASSERT_GT(top, low);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  CONTEXT context{};
  context.Rsp = top - 11 * 8;  // 11 words left: one full line, one of three
  EXCEPTION_POINTERS pointers{&record, &context};
  ASSERT_TRUE(WriteCrashReportFile("report.txt", "/some/folder/game.bin", &pointers, "Test"));
  const std::string log = ReadFile("report.txt");
  const size_t dump = log.find("\r\nStack dump:\r\n");
  ASSERT_NE(dump, std::string::npos);
  const size_t modules = log.find("\r\n\tModule list:");
  const std::string lines = log.substr(dump + 15, modules - dump - 15);
  int lineCount = 0;
  for (size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2) ++lineCount;
  EXPECT_EQ(lineCount, 2) << lines;
  const size_t secondLine = lines.find("\r\n") + 2;
  EXPECT_EQ(lines.size() - secondLine, 18u + 3u * 17u + 1u) << lines;  // address, three words, CR LF
  EXPECT_NE(log.find("game caused an Access Violation in module Unknown"), std::string::npos);
  EXPECT_NE(log.find("/some/folder/game.bin, run by "), std::string::npos);
  EXPECT_EQ(log.find("caused an access violation.\r\n"), std::string::npos);  // no parameters given
}

TEST_F(CCrashReportTest, UnreadableCodeAndStackAreReportedNotFollowed) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ILLEGAL_INSTRUCTION;
  record.ExceptionAddress = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(16));
  CONTEXT context{};
  ULONG_PTR low = 0;
  ULONG_PTR top = 0;
  GetCurrentThreadStackLimits(&low, &top);
  context.Rsp = low - 4096 * 4;  // below the stack: unmapped
  context.Rip = 16;
  EXCEPTION_POINTERS pointers{&record, &context};
  ASSERT_TRUE(WriteCrashReportFile("report.txt", "prog", &pointers, "Test"));
  const std::string log = ReadFile("report.txt");
  EXPECT_NE(log.find("Bytes at CS:RIP:\r\n?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? \r\n"), std::string::npos);
  EXPECT_NE(log.find("Exception encountered during stack dump.\r\n"), std::string::npos);
  EXPECT_NE(log.find("prog caused an Illegal Instruction in module Unknown"), std::string::npos);
}

TEST_F(CCrashReportTest, ReportFileThatCannotBeOpenedEndsTheReport) {
  EXCEPTION_RECORD record{};
  CONTEXT context{};
  EXCEPTION_POINTERS pointers{&record, &context};
  EXPECT_FALSE(WriteCrashReportFile("missing/folder/report.txt", "prog", &pointers, "Test"));
}

TEST(ExceptionCodeText, NamesEveryCodeOfTheTable) {
  struct SCase {
    DWORD m_Code;
    const char* m_Text;
  };
  const SCase cases[] = {
      {0x40010005, "a Control-C"},
      {0xC0000005, "an Access Violation"},
      {0xC000008C, "a Array Bounds Exceeded"},
      {0xC0000094, "an Integer Divide by Zero"},
      {0xC00000FD, "a Stack Overflow"},
      {0xE06D7363, "a Microsoft C++ Exception"},
      {0xC0000142, "a DLL Initialization Failed"},
      {0, "Unknown exception type"},
      {0xC0000001, "Unknown exception type"},
  };
  for (const SCase& c : cases) EXPECT_STREQ(ExceptionCodeText(c.m_Code), c.m_Text) << std::hex << c.m_Code;
}

}  // namespace
