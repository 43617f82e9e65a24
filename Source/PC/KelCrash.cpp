// The crash report. Registers and addresses are 64-bit here, and the stack is
// dumped in 64-bit words, eight to a line; modules are the program's loaded
// objects, recognised by their ELF header. The report is written from the
// fatal-signal handler, so nothing on its path allocates or takes a lock: what
// needs either is learnt when the program starts, lines are formatted here into
// buffers on the stack and written with raw file calls.
#include "KelCrash.h"

#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include <fileapi.h>
#include <psapi.h>

#include "KelBuiltInText.h"
#include "KelSystem.h"

namespace {

struct SCodeText {
  DWORD m_Code;
  const char* m_Text;
};

// The texts carry their article because the report puts them straight into "caused %s in module".
const SCodeText s_CodeTexts[] = {
    {0x40010005, "a Control-C"},
    {0x40010008, "a Control-Break"},
    {0x80000002, "a Datatype Misalignment"},
    {0x80000003, "a Breakpoint"},
    {0xC0000005, "an Access Violation"},
    {0xC0000006, "an In Page Error"},
    {0xC0000017, "a No Memory"},
    {0xC000001D, "an Illegal Instruction"},
    {0xC0000025, "a Noncontinuable Exception"},
    {0xC0000026, "an Invalid Disposition"},
    {0xC000008C, "a Array Bounds Exceeded"},
    {0xC000008D, "a Float Denormal Operand"},
    {0xC000008E, "a Float Divide by Zero"},
    {0xC000008F, "a Float Inexact Result"},
    {0xC0000090, "a Float Invalid Operation"},
    {0xC0000091, "a Float Overflow"},
    {0xC0000092, "a Float Stack Check"},
    {0xC0000093, "a Float Underflow"},
    {0xC0000094, "an Integer Divide by Zero"},
    {0xC0000095, "an Integer Overflow"},
    {0xC0000096, "a Privileged Instruction"},
    {0xC00000FD, "a Stack Overflow"},
    {0xC0000142, "a DLL Initialization Failed"},
    {0xE06D7363, "a Microsoft C++ Exception"},
};

// 16 KB of stack, which makes at most 256 lines of the dump.
constexpr int MAX_STACK_WORDS = 2048;
constexpr int MAX_MODULES = 512;
constexpr int PATH_SIZE = MAX_PATH * 2;
constexpr int LINE_SIZE = 1024;

// Set before the report is begun, so a second fault, even one raised while writing, does not start
// another.
bool s_ReportWritten = false;

// The report is written from a signal handler, where the code that faulted may
// hold the allocator's or a stream's lock: its lines are formatted here, into
// buffers of the caller's, with no call that allocates or locks. The subset of
// printf that the report's lines use: %s, %c, %d, %u and %x with a '0' flag, a
// width and the l or ll length.
int FormatText(char* out, int size, const char* format, va_list args) {
  // Counts the characters the text wants, not those stored. Ten characters into a buffer of 8
  // store 7, end with a terminator at index 7 and return 7, so a caller can add the result to its
  // offset.
  int used = 0;
  auto put = [&](char c) {
    if (used + 1 < size) out[used] = c;
    ++used;
  };
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    ++f;
    if (*f == '%') {
      put('%');
      continue;
    }
    // "%016llx" is read as the zero flag, a width of 16, two l's and the x.
    const bool zeros = *f == '0';
    if (zeros) ++f;
    int width = 0;
    for (; *f >= '0' && *f <= '9'; ++f) width = width * 10 + (*f - '0');
    int longs = 0;
    for (; *f == 'l'; ++f) ++longs;
    if (*f == 's' || *f == 'c') {
      // A character is printed as a string of one, so both forms share the padding. A null string
      // prints as "(null)" and is not followed.
      char one[2] = {0, 0};
      const char* text = "(null)";
      if (*f == 'c') {
        one[0] = static_cast<char>(va_arg(args, int));
        text = one;
      } else if (const char* given = va_arg(args, const char*)) {
        text = given;
      }
      int length = 0;
      while (text[length]) ++length;
      for (int i = length; i < width; ++i) put(' ');
      for (int i = 0; i < length; ++i) put(text[i]);
      continue;
    }
    // The type of an unknown form's argument is not known, so no later argument could be read
    // correctly; the text ends here. This also catches a format that ends in a lone '%', before
    // the loop could step past its terminator.
    if (*f != 'd' && *f != 'u' && *f != 'x') break;  // not a form the report uses
    unsigned long long value = 0;
    bool negative = false;
    if (*f == 'd') {
      // Each length must be fetched as exactly the type that was passed, or the arguments after it
      // are misread.
      const long long v = longs >= 2 ? va_arg(args, long long) : longs ? va_arg(args, long) : va_arg(args, int);
      negative = v < 0;
      // Negated as an unsigned value, because the lowest long long has no positive counterpart.
      value = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    } else {
      value = longs >= 2 ? va_arg(args, unsigned long long)
              : longs    ? va_arg(args, unsigned long)
                         : va_arg(args, unsigned);
    }
    const unsigned base = *f == 'x' ? 16 : 10;
    char digits[24];
    // A 64-bit value has at most 20 decimal digits. They come out lowest first and are printed
    // backwards, and the do loop gives zero its one digit.
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value);
    const int length = count + (negative ? 1 : 0);
    // Spaces go before the sign and zeros after it: -42 in a width of 5 is "  -42" or, with the
    // zero flag, "-0042".
    if (!zeros)
      for (int i = length; i < width; ++i) put(' ');
    if (negative) put('-');
    if (zeros)
      for (int i = length; i < width; ++i) put('0');
    while (count) put(digits[--count]);
  }
  if (size > 0) out[used < size ? used : size - 1] = 0;
  return used < size ? used : size - 1;
}

// Declared separately to carry the attribute, by which the compiler checks the arguments against
// the format.
int Format(char* out, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int Format(char* out, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatText(out, size, format, args);
  va_end(args);
  return n;
}

// Cuts what does not fit and always terminates, so size must be at least 1. A null text gives an
// empty string.
void CopyText(char* out, int size, const char* text) {
  int n = 0;
  for (; text && text[n] && n + 1 < size; ++n) out[n] = text[n];
  out[n] = 0;
}

// What the report says of the machine, read when the program starts: the
// calls that learn it may allocate, and a crash may come before any of the
// program's own start-up.
struct SMachine {
  SMachine() {
    DWORD size = sizeof(m_User);
    if (!GetUserNameA(m_User, &size)) CopyText(m_User, sizeof(m_User), "Unknown");
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    m_Processors = static_cast<int>(info.dwNumberOfProcessors);
    m_ProcessorType = static_cast<int>(info.dwProcessorType);
    MEMORYSTATUS memory;
    GlobalMemoryStatus(&memory);
    // Rounded up, because the system reports a little less than is fitted: 511.5 MB prints as 512.
    m_MemoryMBytes = static_cast<int>((memory.dwTotalPhys + (1u << 20) - 1) >> 20);
    GetModuleFileNameA(nullptr, m_ProgramPath, sizeof(m_ProgramPath));
    // The report lies beside the program file.
    CopyText(m_ReportPath, sizeof(m_ReportPath), m_ProgramPath);
    // The index just behind the last separator of either kind. With no folder in the path it stays
    // 0, and the report goes to the current directory.
    int name = 0;
    for (int i = 0; m_ReportPath[i]; ++i)
      if (m_ReportPath[i] == '\\' || m_ReportPath[i] == '/') name = i + 1;
    CopyText(m_ReportPath + name, static_cast<int>(sizeof(m_ReportPath)) - name, "Errorlog.Txt");
  }

  char m_User[256] = "";
  int m_Processors = 0;
  int m_ProcessorType = 0;
  int m_MemoryMBytes = 0;
  char m_ProgramPath[PATH_SIZE] = "";
  char m_ReportPath[PATH_SIZE + 16] = "";
};

const SMachine s_Machine;

class CReportFile {
 public:
  explicit CReportFile(HANDLE file) : m_File(file) {}

  // A longer line is cut to the buffer. The attribute's numbers are 2 and 3 because the object
  // itself counts as the first argument.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[LINE_SIZE];
    va_list args;
    va_start(args, format);
    const int n = FormatText(line, sizeof(line), format, args);
    va_end(args);
    if (n > 0) Write(line, n);
  }

  void Write(const char* text, int length) {
    DWORD written = 0;
    // The result is not looked at: a crash report has nowhere to report its own failure.
    WriteFile(m_File, text, static_cast<DWORD>(length), &written, nullptr);
  }

 private:
  HANDLE m_File;
};

// Points into the given path and copies nothing, so it lives as long as the path does.
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

// The date as the report prints it; seconds even, as in the two-second file-date form.
void FormatDate(char* out, int size, const SYSTEMTIME& t) {
  Format(out, size, "%d/%d/%d %02d:%02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond & ~1);
}

// The casts make each value the type its format names, since FormatText takes arguments by that
// type. Without a context all of them print as zero.
void WriteRegisters(CReportFile& out, const CONTEXT& c) {
  out.Print("\r\nRegisters:\r\n");
  out.Print("RAX=%016llx CS=%04x RIP=%016llx EFLGS=%08x\r\n", static_cast<unsigned long long>(c.Rax), c.SegCs,
            static_cast<unsigned long long>(c.Rip), static_cast<unsigned>(c.EFlags));
  out.Print("RBX=%016llx SS=%04x RSP=%016llx RBP=%016llx\r\n", static_cast<unsigned long long>(c.Rbx), c.SegSs,
            static_cast<unsigned long long>(c.Rsp), static_cast<unsigned long long>(c.Rbp));
  out.Print("RCX=%016llx DS=%04x RSI=%016llx FS=%04x\r\n", static_cast<unsigned long long>(c.Rcx), c.SegDs,
            static_cast<unsigned long long>(c.Rsi), c.SegFs);
  out.Print("RDX=%016llx ES=%04x RDI=%016llx GS=%04x\r\n", static_cast<unsigned long long>(c.Rdx), c.SegEs,
            static_cast<unsigned long long>(c.Rdi), c.SegGs);
  out.Print("R8=%016llx R9=%016llx R10=%016llx R11=%016llx\r\n", static_cast<unsigned long long>(c.R8),
            static_cast<unsigned long long>(c.R9), static_cast<unsigned long long>(c.R10),
            static_cast<unsigned long long>(c.R11));
  out.Print("R12=%016llx R13=%016llx R14=%016llx R15=%016llx\r\n", static_cast<unsigned long long>(c.R12),
            static_cast<unsigned long long>(c.R13), static_cast<unsigned long long>(c.R14),
            static_cast<unsigned long long>(c.R15));
}

void WriteCodeBytes(CReportFile& out, ULONG_PTR address) {
  out.Print("Bytes at CS:RIP:\r\n");
  for (int i = 0; i < 16; ++i) {
    BYTE b = 0;
    SIZE_T got = 0;
    if (ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(address + i), &b, 1, &got) && got == 1)
      out.Print("%02x ", b);
    else out.Print("?? ");
  }
}

// The words from the stack pointer up to the stack's top, collected in a small
// buffer that is written whenever it is nearly full.
void WriteStackDump(CReportFile& out, ULONG_PTR sp) {
  out.Print("\r\nStack dump:\r\n");
  ULONG_PTR low = 0;
  ULONG_PTR top = 0;
  GetCurrentThreadStackLimits(&low, &top);
  int words = 0;
  // A stack pointer at or above the top gives no words. A zero one, from a missing context, fails
  // at its first read and prints the message below.
  if (top > sp) {
    const ULONG_PTR available = (top - sp) / sizeof(ULONGLONG);
    words = available < MAX_STACK_WORDS ? static_cast<int>(available) : MAX_STACK_WORDS;
  }
  // One pass adds at most 36 characters, 18 for the address and 18 for the last word of a line.
  // With a flush above 950 the buffer reaches 986 at most, so nothing is cut.
  char buffer[1000];
  int used = 0;
  auto flush = [&] {
    if (used > 0) out.Write(buffer, used);
    used = 0;
  };
  for (int i = 0; i < words; ++i) {
    const ULONG_PTR at = sp + static_cast<ULONG_PTR>(i) * sizeof(ULONGLONG);
    ULONGLONG word = 0;
    SIZE_T got = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(at), &word, sizeof(word), &got) ||
        got != sizeof(word)) {
      // What was read so far goes out first, so the message follows it in the file.
      flush();
      out.Print("Exception encountered during stack dump.\r\n");
      return;
    }
    if (i % 8 == 0)
      used += Format(buffer + used, static_cast<int>(sizeof(buffer)) - used,
                     "%016llx: ", static_cast<unsigned long long>(at));
    // The last word ends its line even when the line is not full.
    const bool endOfLine = i % 8 == 7 || i == words - 1;
    used += Format(buffer + used, static_cast<int>(sizeof(buffer)) - used, "%016llx%s",
                   static_cast<unsigned long long>(word), endOfLine ? "\r\n" : " ");
    if (used > 950) flush();
  }
  flush();
}

void WriteModuleList(CReportFile& out) {
  out.Print("\r\n\tModule list: names, addresses, sizes, time stamps and file times:\r\n");
  // Static, to keep 4 KB off the stack of a signal handler.
  static HMODULE s_Modules[MAX_MODULES];
  DWORD needed = 0;
  if (!EnumProcessModules(GetCurrentProcess(), s_Modules, sizeof(s_Modules), &needed)) return;
  // The size needed may be more than the array holds, so the count is cut to the entries really
  // filled.
  DWORD count = needed / sizeof(HMODULE);
  if (count > MAX_MODULES) count = MAX_MODULES;
  ULONG_PTR lastBase = 0;
  for (DWORD i = 0; i < count; ++i) {
    const ULONG_PTR base = reinterpret_cast<ULONG_PTR>(s_Modules[i]);
    // Skips any base not above the last one printed, so a module does not appear twice and a null
    // handle not at all.
    if (base <= lastBase) continue;
    char path[PATH_SIZE];
    if (!GetModuleFileNameA(s_Modules[i], path, sizeof(path))) continue;
    // A loaded program module starts with its ELF header.
    BYTE magic[4] = {};
    SIZE_T got = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(base), magic, 4, &got) || got != 4 ||
        magic[0] != 0x7F || magic[1] != 'E' || magic[2] != 'L' || magic[3] != 'F')
      continue;
    lastBase = base;
    DWORD fileSize = 0;
    char date[64] = "";
    // Opened only for its size and date. If that fails, the module is still listed, with size 0
    // and no date.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      fileSize = GetFileSize(file, nullptr);
      if (fileSize == INVALID_FILE_SIZE) fileSize = 0;
      FILETIME written;
      FILETIME local;
      SYSTEMTIME t;
      if (GetFileTime(file, nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local) &&
          FileTimeToSystemTime(&local, &t)) {
        char when[40];
        FormatDate(when, sizeof(when), t);
        Format(date, sizeof(date), " - file date is %s", when);
      }
      CloseHandle(file);
    }
    // ELF objects carry no link time stamp.
    out.Print("%s, loaded at 0x%016llx - %d bytes - %08x%s\r\n", path, static_cast<unsigned long long>(base),
              static_cast<int>(fileSize), 0u, date);
  }
}

}  // namespace

// Returns constant text, so it can be called from the fatal-signal handler.
const char* ExceptionCodeText(DWORD code) {
  for (const SCodeText& entry : s_CodeTexts)
    if (entry.m_Code == code) return entry.m_Text;
  return "Unknown exception type";
}

// Writes one report to the given path and returns false only when the file cannot be opened. Any
// of the other arguments may be null; the report then shows "Unknown" or zeros.
bool WriteCrashReportFile(const char* reportPath, const char* programPath, EXCEPTION_POINTERS* exception,
                          const char* where) {
  // Opens an existing report or makes a new one, and the seek to the end adds to it, so earlier
  // reports survive. Write-through sends each line to the disk at once, in case the process dies
  // halfway.
  HANDLE file = CreateFileA(reportPath, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    OutputDebugStringA("Error creating exception report");
    return false;
  }
  SetFilePointer(file, 0, nullptr, FILE_END);
  CReportFile out(file);
  out.Print("\r\n\r\n\r\n\r\n");

  // The program's name: its file name without folder and extension.
  char program[PATH_SIZE] = "Unknown";
  if (programPath && *programPath) {
    CopyText(program, sizeof(program), BaseName(programPath));
    char* dot = std::strrchr(program, '.');
    // A dot at the very start is part of the name, not an extension: "game.bin" becomes "game",
    // but ".game" stays.
    if (dot && dot != program) *dot = 0;
  }
  const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
  // Static and constant, since the structure is large and the handler's stack may be small.
  static const CONTEXT s_NoContext{};
  const CONTEXT& context = exception && exception->ContextRecord ? *exception->ContextRecord : s_NoContext;
  const DWORD code = record ? record->ExceptionCode : 0;
  const ULONG_PTR address = record ? reinterpret_cast<ULONG_PTR>(record->ExceptionAddress) : 0;

  char module[PATH_SIZE] = "Unknown";
  HMODULE faulting = nullptr;
  // With these flags the address itself is passed where a name would go, and no reference is
  // taken, so none has to be released. An address outside every module leaves "Unknown".
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(address), &faulting)) {
    char path[PATH_SIZE];
    if (GetModuleFileNameA(faulting, path, sizeof(path))) CopyText(module, sizeof(module), BaseName(path));
  }
  out.Print("%s caused %s in module %s at %04x:%016llx.\r\n", program, ExceptionCodeText(code), module, context.SegCs,
            static_cast<unsigned long long>(address));
  out.Print("Exception handler called in %s.\r\n", where ? where : "Unknown");

  SYSTEMTIME now;
  GetLocalTime(&now);
  char date[40];
  FormatDate(date, sizeof(date), now);
  out.Print("Error occurred at %s.\r\n", date);
  out.Print("%s, run by %s.\r\n", programPath && *programPath ? programPath : "Unknown", s_Machine.m_User);
  out.Print("%d processor(s), type %d.\r\n", s_Machine.m_Processors, s_Machine.m_ProcessorType);
  out.Print("%d MBytes physical memory.\r\n", s_Machine.m_MemoryMBytes);

  // This code can only come from a record, so record is not null here. The first parameter is zero
  // for a read, and the second is the address that was touched.
  if (code == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
    out.Print("%s location %016llx caused an access violation.\r\n",
              record->ExceptionInformation[0] ? "Write to" : "Read from",
              static_cast<unsigned long long>(record->ExceptionInformation[1]));

  // The short parts come before the long walks over the stack and the modules, so they are already
  // written should one of those fail.
  WriteRegisters(out, context);
  WriteCodeBytes(out, address);
  WriteStackDump(out, static_cast<ULONG_PTR>(context.Rsp));
  WriteModuleList(out);
  CloseHandle(file);
  return true;
}

// Writes the report at most once a run and then tells the user. Returns 0 in every case, also when
// the report could not be written, and then without a notice.
LONG WriteCrashReport(EXCEPTION_POINTERS* exception, const char* where) {
  if (s_ReportWritten) return 0;
  s_ReportWritten = true;
  PlatFlushStdout();
  if (!WriteCrashReportFile(s_Machine.m_ReportPath, s_Machine.m_ProgramPath, exception, where)) return 0;
  // A message box cannot be shown from a signal handler: the user learns of
  // the report on standard error instead.
  if (PlatInFaultHandler()) {
    // "caption: text", put together without the formatter or the allocator.
    char notice[512];
    size_t length = 0;
    // Stops at 510 characters, which leaves room for a newline and the terminator. A text cut
    // there has lost its own newline, and the check below puts one back.
    for (const char* part : {g_ExceptionCaption, ": ", g_ExceptionText, "\n"})
      for (; *part && length < sizeof notice - 2; ++part) notice[length++] = *part;
    if (notice[length - 1] != '\n') notice[length++] = '\n';
    notice[length] = 0;
    OutputDebugStringA(notice);
  } else {
    MessageBoxA(g_MainWindow, g_ExceptionText, g_ExceptionCaption, MB_ICONWARNING);
  }
  return 0;
}
