// The process, its modules, the machine and raw files. Much of this is read by
// the crash report from inside a signal handler, so the paths it takes there
// (module file names, guarded reads, raw writes) avoid the heap.
#include "PlatformLocal.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <crtstring.h>
#include <psapi.h>

namespace {

// Answers a set of Win32-style calls for time, files, modules, process memory and machine figures
// by way of Linux system calls and the loader's own list. Module queries rebuild one static table,
// sorted by address, and then search it, so what they find is good only until the next rebuild; a
// module handle is simply the module's base address. File handles are descriptors cast to
// pointers, which FdOf turns back and checks before use. The time functions meet in 100 ns ticks
// since 1601, and GetLocalTime hands its ticks to FileTimeToSystemTime to be split into calendar
// fields. PlatInFaultHandler switches off path resolving and time zone lookup while a fault is
// being handled.
constexpr int MAX_MODULES = 512;
// Longer paths are cut to 511 characters plus the terminator.
constexpr int MODULE_PATH = 512;

// One loaded module as a single address range, from its page-aligned base to the end of its
// highest loaded segment. Gaps between segments count as inside.
struct SModule {
  ULONG_PTR m_Base;
  ULONG_PTR m_Size;
  char m_Path[MODULE_PATH];
};

// Filled afresh at each enumeration; static so the crash path needs no heap.
SModule s_Modules[MAX_MODULES];
int s_NumModules = 0;

// Copies at most size - 1 characters and terminates the result, so a size of 4 turns "abcdef" into
// "abc". A null src gives an empty string.
void CopyText(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  size_t n = 0;
  while (src && src[n] && n + 1 < size) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
}

int ProgramPath(char* out, size_t size) {
  if (size == 0) return 0;
  // readlink does not terminate what it writes, so one byte is held back for the zero stored
  // below.
  const ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) {
    out[0] = 0;
    return 0;
  }
  out[n] = 0;
  return static_cast<int>(n);
}

// Called by dl_iterate_phdr once per loaded object. A nonzero return stops the walk, which is how
// a full table ends it; zero goes on to the next object.
int CollectModule(dl_phdr_info* info, size_t, void*) {
  if (s_NumModules >= MAX_MODULES) return 1;
  ULONG_PTR lo = ~static_cast<ULONG_PTR>(0);
  ULONG_PTR hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const ULONG_PTR start = info->dlpi_addr + ph.p_vaddr;
    if (start < lo) lo = start;
    if (start + ph.p_memsz > hi) hi = start + ph.p_memsz;
  }
  // No loadable segment was seen, so the object takes no slot in the table.
  if (hi == 0) return 0;
  SModule& m = s_Modules[s_NumModules++];
  // Rounds down to a 4 KiB page and measures the size from there: segments spanning 0x401234 to
  // 0x405100 give base 0x401000 and size 0x4100.
  m.m_Base = lo & ~static_cast<ULONG_PTR>(0xFFF);
  m.m_Size = hi - m.m_Base;
  // The loader reports the main program first and with an empty name, so the first entry gets its
  // path from /proc instead. This must be settled here, since sorting later moves entries away
  // from loader order.
  if (info->dlpi_name && info->dlpi_name[0]) CopyText(m.m_Path, sizeof(m.m_Path), info->dlpi_name);
  else if (s_NumModules == 1) ProgramPath(m.m_Path, sizeof(m.m_Path));
  else m.m_Path[0] = 0;
  return 0;
}

// Rebuilds the table from nothing, so modules loaded or unloaded since the last call are accounted
// for. Pointers into s_Modules from an earlier lookup may describe another module afterwards.
void RefreshModules() {
  s_NumModules = 0;
  dl_iterate_phdr(CollectModule, nullptr);
  // Lowest address first (insertion sort: no heap, few entries).
  for (int i = 1; i < s_NumModules; ++i) {
    SModule m = s_Modules[i];
    int j = i - 1;
    while (j >= 0 && s_Modules[j].m_Base > m.m_Base) {
      s_Modules[j + 1] = s_Modules[j];
      --j;
    }
    s_Modules[j + 1] = m;
  }
}

// Searches the table as it stands, so RefreshModules has to run first. The end of a range is
// exclusive; null means the address lies in no listed module.
const SModule* ModuleAt(ULONG_PTR address) {
  for (int i = 0; i < s_NumModules; ++i)
    if (address >= s_Modules[i].m_Base && address < s_Modules[i].m_Base + s_Modules[i].m_Size) return &s_Modules[i];
  return nullptr;
}

// Finds the program by path because after sorting it need not be the first entry. Both paths come
// through ProgramPath with the same buffer size, so an overlong one is cut alike on both sides and
// still matches.
HMODULE ProgramModule() {
  RefreshModules();
  char self[MODULE_PATH];
  ProgramPath(self, sizeof(self));
  for (int i = 0; i < s_NumModules; ++i)
    if (std::strcmp(s_Modules[i].m_Path, self) == 0) return reinterpret_cast<HMODULE>(s_Modules[i].m_Base);
  return nullptr;
}

// Turns a handle back into a descriptor, or -1 if it cannot be one. The value -1 from
// GetCurrentProcess is refused here too.
int FdOf(HANDLE handle) {
  const intptr_t fd = reinterpret_cast<intptr_t>(handle);
  return handle == INVALID_HANDLE_VALUE || fd < 0 || fd > 0x7FFFFFFF ? -1 : static_cast<int>(fd);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(LONGLONG z, int* y, unsigned* m, unsigned* d) {
  // Moves day zero to 1 March of year 0, so that a leap day falls at the end of its counted year.
  // Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of the year,
  // which works out as 1 January 1970.
  z += 719468;
  // Rounds towards minus infinity, since plain division would put days before the first era into
  // era 0 and make doe negative.
  const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const LONGLONG yy = static_cast<LONGLONG>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(yy + (*m <= 2 ? 1 : 0));
}

constexpr LONGLONG FILETIME_UNIX_OFFSET = 116444736000000000LL;  // 1601 to 1970 in 100 ns

// Joins the halves into signed ticks. A value with the top bit set comes out negative, which
// FileTimeToSystemTime rejects.
LONGLONG FileTimeValue(const FILETIME* t) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(t->dwHighDateTime) << 32) | t->dwLowDateTime);
}

// The offset of local time from UTC at t, in seconds. The fault handler
// takes the offset of the last call before it: the time zone's lock may be
// held by the code that faulted.
long s_LastUtcOffset = 0;

// When localtime_r fails, the last known offset is used as well; it is 0 until a lookup has
// succeeded.
long UtcOffset(time_t t) {
  if (PlatInFaultHandler()) return s_LastUtcOffset;
  tm local;
  if (!localtime_r(&t, &local)) return s_LastUtcOffset;
  s_LastUtcOffset = local.tm_gmtoff;
  return s_LastUtcOffset;
}

constexpr LONGLONG SECONDS_PER_DAY = 86400;
constexpr LONGLONG NOON_SECONDS = 12 * 3600;

// A fixed-step run's local time is the day it started from 12:00:00 on, moved
// by the virtual clock, so that the times it shows (the chat's) are the same
// on every run: that noon in local seconds since 1970, -1 until first asked.
std::atomic<LONGLONG> s_FixedStepNoon{-1};

}  // namespace

void GetLocalTime(LPSYSTEMTIME out) {
  if (!out) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  const time_t now = ts.tv_sec;
  LONGLONG local = static_cast<LONGLONG>(now) + UtcOffset(now);
  LONGLONG fraction = ts.tv_nsec / 100;
  if (PlatFixedStepActive()) {
    LONGLONG noon = s_FixedStepNoon.load();
    if (noon < 0) {
      // Cuts local time to midnight: 100000 s gives day 86400 and a noon of 129600. Times before
      // 1970 are clamped to day 0, so a stored noon is never mistaken for the unset -1.
      const LONGLONG day = local >= 0 ? local - local % SECONDS_PER_DAY : 0;
      LONGLONG unset = -1;
      // Only the first thread to get here stores its noon. Reading it back makes a thread that
      // lost the race use the winner's value, even if midnight passed between them.
      s_FixedStepNoon.compare_exchange_strong(unset, day + NOON_SECONDS);
      noon = s_FixedStepNoon.load();
    }
    // Nanoseconds become 100 ns ticks, then whole seconds and a remainder: 1.5 s of virtual time
    // is 15000000 ticks, one second and a fraction of 5000000.
    const LONGLONG elapsed = PlatVirtualClockNs() / 100;
    local = noon + elapsed / 10000000LL;
    fraction = elapsed % 10000000LL;
  }
  const LONGLONG value = local * 10000000LL + fraction + FILETIME_UNIX_OFFSET;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFF);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(value) >> 32);
  FileTimeToSystemTime(&t, out);
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (!fileTime || !localFileTime) return FALSE;
  const LONGLONG value = FileTimeValue(fileTime);
  // The offset is looked up for the moment being converted, not for now, so a summer time keeps
  // the summer offset when converted in winter.
  const time_t seconds = static_cast<time_t>((value - FILETIME_UNIX_OFFSET) / 10000000LL);
  const LONGLONG shifted = value + static_cast<LONGLONG>(UtcOffset(seconds)) * 10000000LL;
  localFileTime->dwLowDateTime = static_cast<DWORD>(shifted & 0xFFFFFFFF);
  localFileTime->dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(shifted) >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME out) {
  if (!fileTime || !out) return FALSE;
  const LONGLONG value = FileTimeValue(fileTime);
  if (value < 0) return FALSE;
  const LONGLONG unix100ns = value - FILETIME_UNIX_OFFSET;
  LONGLONG seconds = unix100ns / 10000000LL;
  LONGLONG rest = unix100ns % 10000000LL;
  // Division truncates towards zero, so times before 1970 need a borrow here and again for the
  // day. One tick before 1970 becomes second -1 with rest 9999999, then day -1 with second 86399:
  // 31 December 1969, 23:59:59.999.
  if (rest < 0) {
    rest += 10000000LL;
    --seconds;
  }
  LONGLONG days = seconds / 86400;
  LONGLONG secOfDay = seconds % 86400;
  if (secOfDay < 0) {
    secOfDay += 86400;
    --days;
  }
  int y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  out->wYear = static_cast<WORD>(y);
  out->wMonth = static_cast<WORD>(m);
  out->wDay = static_cast<WORD>(d);
  // Adding 11 is adding 4 for Thursday plus 7 to keep the sum positive for earlier days: day 0
  // gives 4, day -1 gives 3, a Wednesday.
  out->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out->wHour = static_cast<WORD>(secOfDay / 3600);
  out->wMinute = static_cast<WORD>((secOfDay / 60) % 60);
  out->wSecond = static_cast<WORD>(secOfDay % 60);
  out->wMilliseconds = static_cast<WORD>(rest / 10000);
  return TRUE;
}

// The sharing, security and template arguments are ignored. Failure of any kind yields
// INVALID_HANDLE_VALUE, and a handle that is returned belongs to the caller until CloseHandle.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPVOID, DWORD creation, DWORD flags, HANDLE) {
  if (!path) return INVALID_HANDLE_VALUE;
  std::string disk;
  // The fault handler gives paths on disk, and resolving them allocates.
  const bool resolve = !PlatInFaultHandler();
  if (resolve && !PlatResolvePath(path, &disk)) return INVALID_HANDLE_VALUE;
  int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  // Other creation values add no flag, so the file must already exist. O_EXCL makes CREATE_NEW
  // fail on an existing file rather than open it.
  switch (creation) {
    case CREATE_NEW: mode |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: mode |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: mode |= O_CREAT; break;
    case TRUNCATE_EXISTING: mode |= O_TRUNC; break;
    default: break;
  }
  // With O_DSYNC each write waits until its data has been passed to storage.
  if (flags & FILE_FLAG_WRITE_THROUGH) mode |= O_DSYNC;
  // O_CLOEXEC keeps the descriptor from leaking into programs started by exec.
  const int fd = open(resolve ? disk.c_str() : path, mode | O_CLOEXEC, 0644);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

// Goes on after short writes and signal interruptions until all bytes are out or an error occurs.
// The count is reported on failure too, so a caller can tell how much was written.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written, LPVOID) {
  if (written) *written = 0;
  const int fd = FdOf(file);
  if (fd < 0) return FALSE;
  const char* p = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < bytes) {
    const ssize_t n = write(fd, p + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return done == bytes ? TRUE : FALSE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPVOID) {
  if (read) *read = 0;
  const int fd = FdOf(file);
  if (fd < 0) return FALSE;
  ssize_t n;
  // Only an interrupted read is repeated, not a short one, so fewer bytes than asked for may come
  // back. End of file is TRUE with a count of 0.
  do { n = ::read(fd, buffer, bytes); } while (n < 0 && errno == EINTR);
  if (n < 0) return FALSE;
  if (read) *read = static_cast<DWORD>(n);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LPLONG distanceHigh, DWORD method) {
  const int fd = FdOf(file);
  if (fd < 0) return INVALID_SET_FILE_POINTER;
  LONGLONG offset = distance;
  // With a high half given, the low half must be taken as unsigned: high 1 and low 0 is
  // 4294967296, and high -1 with low -10 is again -10. Without it, distance keeps its own sign.
  if (distanceHigh)
    offset = static_cast<LONGLONG>((static_cast<ULONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance));
  const int whence = method == FILE_END ? SEEK_END : method == FILE_CURRENT ? SEEK_CUR : SEEK_SET;
  const off_t at = lseek(fd, static_cast<off_t>(offset), whence);
  if (at < 0) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(at) >> 32);
  return static_cast<DWORD>(at & 0xFFFFFFFF);
}

// Splits the size into halves: 5 GiB returns 0x40000000 and stores 1 in sizeHigh, so large files
// need both.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  const int fd = FdOf(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) >> 32);
  return static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) & 0xFFFFFFFF);
}

BOOL CloseHandle(HANDLE handle) {
  const int fd = FdOf(handle);
  return fd >= 0 && close(fd) == 0 ? TRUE : FALSE;
}

// Writes straight to standard error without stdio, so it needs no buffer or stream lock. The
// result is dropped because there is nowhere to report it.
void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  const ssize_t ignored = write(2, text, std::strlen(text));
  (void)ignored;
}

// Matches the file name or the whole path, ignoring case, and returns the first hit in address
// order. A null name means the program itself.
HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return ProgramModule();
  RefreshModules();
  for (int i = 0; i < s_NumModules; ++i) {
    const char* base = std::strrchr(s_Modules[i].m_Path, '/');
    base = base ? base + 1 : s_Modules[i].m_Path;
    if (_stricmp(base, name) == 0 || _stricmp(s_Modules[i].m_Path, name) == 0)
      return reinterpret_cast<HMODULE>(s_Modules[i].m_Base);
  }
  return nullptr;
}

// Only the from-address flag changes anything; with it, nameOrAddress is a plain address and is
// not read as text. No reference is taken on the module.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR nameOrAddress, HMODULE* module) {
  if (!module) return FALSE;
  *module = nullptr;
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
    *module = GetModuleHandleA(nameOrAddress);
    return *module ? TRUE : FALSE;
  }
  RefreshModules();
  const SModule* m = ModuleAt(reinterpret_cast<ULONG_PTR>(nameOrAddress));
  if (!m) return FALSE;
  *module = reinterpret_cast<HMODULE>(m->m_Base);
  return TRUE;
}

// Returns the length actually copied, so a path that does not fit is cut without an error. A null
// module asks /proc directly and leaves the module table untouched.
DWORD GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size) {
  if (!name || size == 0) return 0;
  name[0] = 0;
  if (!module) {
    char path[MODULE_PATH];
    if (!ProgramPath(path, sizeof(path))) return 0;
    CopyText(name, size, path);
    return static_cast<DWORD>(std::strlen(name));
  }
  RefreshModules();
  for (int i = 0; i < s_NumModules; ++i) {
    // The handle must be the exact base; an address inside the module does not match.
    if (s_Modules[i].m_Base != reinterpret_cast<ULONG_PTR>(module) || !s_Modules[i].m_Path[0]) continue;
    CopyText(name, size, s_Modules[i].m_Path);
    return static_cast<DWORD>(std::strlen(name));
  }
  return 0;
}

BOOL EnumProcessModules(HANDLE, HMODULE* modules, DWORD size, LPDWORD needed) {
  RefreshModules();
  const DWORD room = size / sizeof(HMODULE);
  for (int i = 0; i < s_NumModules && static_cast<DWORD>(i) < room; ++i)
    modules[i] = reinterpret_cast<HMODULE>(s_Modules[i].m_Base);
  // Reports the room needed for the whole table even if less was filled. With three modules,
  // 8-byte handles and a size of 16, two are written and needed is 24, which tells the caller to
  // retry with more room.
  if (needed) *needed = static_cast<DWORD>(s_NumModules * sizeof(HMODULE));
  return TRUE;
}

BOOL GetModuleInformation(HANDLE, HMODULE module, LPMODULEINFO info, DWORD size) {
  if (!info || size < sizeof(MODULEINFO)) return FALSE;
  RefreshModules();
  for (int i = 0; i < s_NumModules; ++i) {
    if (s_Modules[i].m_Base != reinterpret_cast<ULONG_PTR>(module)) continue;
    info->lpBaseOfDll = reinterpret_cast<LPVOID>(s_Modules[i].m_Base);
    info->SizeOfImage = static_cast<DWORD>(s_Modules[i].m_Size);
    info->EntryPoint = nullptr;
    return TRUE;
  }
  return FALSE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// This is the kernel's thread id, which for the main thread equals the process id, and not the
// pthread_self value.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// Reads this process's own memory whatever handle is passed. Going through the kernel means an
// unmapped address comes back as an error instead of raising a fault, as a plain copy would.
BOOL ReadProcessMemory(HANDLE, LPCVOID address, LPVOID buffer, SIZE_T size, SIZE_T* read) {
  if (read) *read = 0;
  if (size == 0) return TRUE;
  iovec local{buffer, size};
  iovec remote{const_cast<void*>(address), size};
  const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (n < 0) return FALSE;
  if (read) *read = static_cast<SIZE_T>(n);
  // A short read counts as failure, though read still tells how many bytes arrived.
  return static_cast<SIZE_T>(n) == size ? TRUE : FALSE;
}

BOOL GetUserNameA(LPSTR name, LPDWORD size) {
  if (!name || !size || *size == 0) return FALSE;
  const char* user = std::getenv("USER");
  if (!user || !*user) user = std::getenv("LOGNAME");
  // Declared outside the lookup because pw_name points into it and is used until the final copy.
  char buffer[1024];
  passwd pw;
  passwd* found = nullptr;
  if ((!user || !*user) && getpwuid_r(getuid(), &pw, buffer, sizeof(buffer), &found) == 0 && found)
    user = found->pw_name;
  if (!user || !*user) return FALSE;
  const DWORD length = static_cast<DWORD>(std::strlen(user));
  // Sizes include the terminator: "anna" needs 5. Too small a buffer is left alone and the needed
  // size is stored for a second try.
  if (length + 1 > *size) {
    *size = length + 1;
    return FALSE;
  }
  CopyText(name, *size, user);
  *size = length + 1;
  return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  std::memset(info, 0, sizeof(*info));
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
  info->dwAllocationGranularity = 65536;
#if defined(__x86_64__)
  info->wProcessorArchitecture = 9;  // PROCESSOR_ARCHITECTURE_AMD64
  info->dwProcessorType = PROCESSOR_AMD_X8664;
#elif defined(__i386__)
  info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
#else
  info->dwProcessorType = PROCESSOR_ARM;
#endif
  // One bit per processor, so 4 give 0xF. From 64 on the mask is all ones, since shifting a 64-bit
  // value by 64 is undefined.
  info->dwActiveProcessorMask =
      cpus >= 64 ? ~static_cast<DWORD_PTR>(0) : (static_cast<DWORD_PTR>(1) << info->dwNumberOfProcessors) - 1;
}

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  struct sysinfo si;
  std::memset(status, 0, sizeof(*status));
  status->dwLength = sizeof(*status);
  // On failure the caller sees zeros in everything but dwLength.
  if (sysinfo(&si) != 0) return;
  const SIZE_T unit = si.mem_unit ? si.mem_unit : 1;
  status->dwTotalPhys = static_cast<SIZE_T>(si.totalram) * unit;
  status->dwAvailPhys = static_cast<SIZE_T>(si.freeram + si.bufferram) * unit;
  // The page file figures are swap plus physical memory, so they are nonzero even on a machine
  // without swap.
  status->dwTotalPageFile = static_cast<SIZE_T>(si.totalswap) * unit + status->dwTotalPhys;
  status->dwAvailPageFile = static_cast<SIZE_T>(si.freeswap) * unit + status->dwAvailPhys;
  // A fixed figure rather than a measurement, which is why the available amount equals the total.
  status->dwTotalVirtual = static_cast<SIZE_T>(1) << 47;
  status->dwAvailVirtual = status->dwTotalVirtual;
  // Guards the division. With 16 GiB in all and 4 GiB available, the load is 100 - 25 = 75
  // percent.
  if (status->dwTotalPhys)
    status->dwMemoryLoad = static_cast<DWORD>(100 - (status->dwAvailPhys * 100 / status->dwTotalPhys));
}
