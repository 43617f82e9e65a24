// Unhandled exceptions: the fatal signals and std::terminate become a
// Windows-shaped exception record for the program's filter. The handler runs
// on an alternate stack, so a stack overflow can still be reported; after the
// filter the default action is restored and the signal raised again, so the
// process ends exactly as it would have without us. While the filter runs in
// the handler, the platform's calls that the crash report makes take paths
// that need no heap and no lock (PlatInFaultHandler).
#include "PlatformLocal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER s_Filter = nullptr;
bool s_Installed = false;
volatile sig_atomic_t s_InHandler = 0;
// Set only while the signal handler runs the filter.
volatile sig_atomic_t s_InFaultHandler = 0;

// The stack of the thread that installed the filter, known before any crash:
// the query itself is not safe inside a signal handler.
pid_t s_StackThread = 0;
ULONG_PTR s_StackLow = 0;
ULONG_PTR s_StackHigh = 0;

// The mapping of /proc/self/maps that holds address, read with raw calls into
// a buffer of the stack's: what the handler can learn of a stack it did not
// query beforehand.
void MappingAt(ULONG_PTR address, ULONG_PTR* low, ULONG_PTR* high) {
  *low = *high = 0;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[4096];
  size_t used = 0;
  bool done = false;
  while (!done) {
    const ssize_t n = read(fd, buffer + used, sizeof(buffer) - used);
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    size_t start = 0;
    for (size_t i = 0; i < used && !done; ++i) {
      if (buffer[i] != '\n') continue;
      // "start-end perms ...", both in hexadecimal.
      ULONG_PTR range[2] = {0, 0};
      int part = 0;
      for (size_t k = start; k < i && part < 2; ++k) {
        const char c = buffer[k];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit >= 0) range[part] = range[part] * 16 + static_cast<ULONG_PTR>(digit);
        else ++part;
      }
      if (address >= range[0] && address < range[1]) {
        *low = range[0];
        *high = range[1];
        done = true;
      }
      start = i + 1;
    }
    // Keep the unfinished line; a line longer than the buffer is dropped.
    if (start == 0 && used == sizeof(buffer)) start = used;
    std::memmove(buffer, buffer + start, used - start);
    used -= start;
  }
  close(fd);
}

void QueryStack(ULONG_PTR* low, ULONG_PTR* high) {
  *low = *high = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* base = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &base, &size) == 0) {
    *low = reinterpret_cast<ULONG_PTR>(base);
    *high = *low + size;
  }
  pthread_attr_destroy(&attr);
}

void FillContext(CONTEXT& ctx, const ucontext_t* uc) {
  std::memset(&ctx, 0, sizeof(ctx));
#if defined(__x86_64__)
  if (!uc) return;
  const greg_t* g = uc->uc_mcontext.gregs;
  ctx.Rax = static_cast<ULONGLONG>(g[REG_RAX]);
  ctx.Rbx = static_cast<ULONGLONG>(g[REG_RBX]);
  ctx.Rcx = static_cast<ULONGLONG>(g[REG_RCX]);
  ctx.Rdx = static_cast<ULONGLONG>(g[REG_RDX]);
  ctx.Rsi = static_cast<ULONGLONG>(g[REG_RSI]);
  ctx.Rdi = static_cast<ULONGLONG>(g[REG_RDI]);
  ctx.Rbp = static_cast<ULONGLONG>(g[REG_RBP]);
  ctx.Rsp = static_cast<ULONGLONG>(g[REG_RSP]);
  ctx.R8 = static_cast<ULONGLONG>(g[REG_R8]);
  ctx.R9 = static_cast<ULONGLONG>(g[REG_R9]);
  ctx.R10 = static_cast<ULONGLONG>(g[REG_R10]);
  ctx.R11 = static_cast<ULONGLONG>(g[REG_R11]);
  ctx.R12 = static_cast<ULONGLONG>(g[REG_R12]);
  ctx.R13 = static_cast<ULONGLONG>(g[REG_R13]);
  ctx.R14 = static_cast<ULONGLONG>(g[REG_R14]);
  ctx.R15 = static_cast<ULONGLONG>(g[REG_R15]);
  ctx.Rip = static_cast<ULONGLONG>(g[REG_RIP]);
  ctx.EFlags = static_cast<DWORD>(g[REG_EFL]);
  // cs, gs, fs and (on newer kernels) ss, 16 bits each.
  const ULONGLONG segs = static_cast<ULONGLONG>(g[REG_CSGSFS]);
  ctx.SegCs = static_cast<WORD>(segs & 0xFFFF);
  ctx.SegGs = static_cast<WORD>((segs >> 16) & 0xFFFF);
  ctx.SegFs = static_cast<WORD>((segs >> 32) & 0xFFFF);
  ctx.SegSs = static_cast<WORD>((segs >> 48) & 0xFFFF);
#else
  (void)uc;
#endif
}

void Report(EXCEPTION_RECORD& record, CONTEXT& context) {
  EXCEPTION_POINTERS pointers{&record, &context};
  if (s_Filter) s_Filter(&pointers);
}

#if !defined(ORVALE_SANITIZED)
constexpr size_t ALT_STACK_SIZE = 256 * 1024;
const int s_Signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
alignas(16) char s_AltStack[ALT_STACK_SIZE];

bool IsStackOverflow(ULONG_PTR address, ULONG_PTR sp) {
  if (static_cast<pid_t>(syscall(SYS_gettid)) != s_StackThread || s_StackLow == 0) return false;
  // The guard lies just below the stack's lowest page; a fault there, or with
  // the stack pointer at the bottom, is the stack running out.
  constexpr ULONG_PTR SLACK = 64 * 1024;
  const bool nearBottom = [&] {
    if (address + SLACK >= s_StackLow && address < s_StackLow + SLACK) return true;
    return sp < s_StackLow + SLACK && sp + SLACK * 16 >= s_StackLow;
  }();
  return nearBottom;
}

void SignalHandler(int sig, siginfo_t* info, void* uctx) {
  if (s_InHandler) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  s_InHandler = 1;
  EXCEPTION_RECORD record;
  std::memset(&record, 0, sizeof(record));
  CONTEXT context;
  FillContext(context, static_cast<const ucontext_t*>(uctx));
  record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
  const ULONG_PTR address = reinterpret_cast<ULONG_PTR>(info ? info->si_addr : nullptr);
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      if (sig == SIGSEGV && IsStackOverflow(address, static_cast<ULONG_PTR>(context.Rsp))) {
        record.ExceptionCode = EXCEPTION_STACK_OVERFLOW;
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = 1;
        record.ExceptionInformation[1] = address;
        break;
      }
      record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
      record.NumberParameters = 2;
#if defined(__x86_64__)
      // The page-fault error code: bit 1 set for a write.
      record.ExceptionInformation[0] =
          uctx && (static_cast<const ucontext_t*>(uctx)->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#endif
      record.ExceptionInformation[1] = address;
      break;
    case SIGFPE:
      switch (info ? info->si_code : 0) {
        case FPE_INTOVF: record.ExceptionCode = EXCEPTION_INT_OVERFLOW; break;
        case FPE_FLTDIV: record.ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO; break;
        case FPE_FLTOVF: record.ExceptionCode = EXCEPTION_FLT_OVERFLOW; break;
        case FPE_FLTUND: record.ExceptionCode = EXCEPTION_FLT_UNDERFLOW; break;
        case FPE_FLTRES: record.ExceptionCode = EXCEPTION_FLT_INEXACT_RESULT; break;
        case FPE_FLTINV: record.ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION; break;
        default: record.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO; break;
      }
      break;
    case SIGILL:
      record.ExceptionCode =
          info && info->si_code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
      break;
    default: record.ExceptionCode = EXCEPTION_CPP; break;
  }
  s_InFaultHandler = 1;
  Report(record, context);
  s_InFaultHandler = 0;
  // Die of the same signal: it is blocked while we run, so it lands on return.
  signal(sig, SIG_DFL);
  raise(sig);
}
#endif

[[noreturn]] void TerminateHandler() {
  if (!s_InHandler) {
    s_InHandler = 1;
    ucontext_t uc;
    getcontext(&uc);
    EXCEPTION_RECORD record;
    std::memset(&record, 0, sizeof(record));
    record.ExceptionCode = EXCEPTION_CPP;
    CONTEXT context;
    FillContext(context, &uc);
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    Report(record, context);
  }
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

void Install() {
  if (s_Installed) return;
  s_Installed = true;
  s_StackThread = static_cast<pid_t>(syscall(SYS_gettid));
  QueryStack(&s_StackLow, &s_StackHigh);
  // Loads the time zone and leaves its offset for the handler's local times.
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::set_terminate(TerminateHandler);
#if !defined(ORVALE_SANITIZED)
  stack_t alt{};
  alt.ss_sp = s_AltStack;
  alt.ss_size = sizeof(s_AltStack);
  sigaltstack(&alt, nullptr);
  struct sigaction action {};
  action.sa_sigaction = SignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : s_Signals) sigaction(sig, &action, nullptr);
#endif
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  LPTOP_LEVEL_EXCEPTION_FILTER previous = s_Filter;
  s_Filter = filter;
  if (filter) Install();
  return previous;
}

BOOL PlatInFaultHandler() { return s_InFaultHandler ? TRUE : FALSE; }

void PlatFlushStdout() {
  if (s_InFaultHandler) fflush_unlocked(stdout);
  else std::fflush(stdout);
}

void GetCurrentThreadStackLimits(ULONG_PTR* low, ULONG_PTR* high) {
  ULONG_PTR lo = 0;
  ULONG_PTR hi = 0;
  if (s_StackLow && static_cast<pid_t>(syscall(SYS_gettid)) == s_StackThread) {
    lo = s_StackLow;
    hi = s_StackHigh;
  } else if (s_InFaultHandler) {
    // Another thread's stack: the query below allocates.
    volatile char here = 0;
    MappingAt(reinterpret_cast<ULONG_PTR>(&here), &lo, &hi);
  } else {
    QueryStack(&lo, &hi);
  }
  if (low) *low = lo;
  if (high) *high = hi;
}
