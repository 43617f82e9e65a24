// The C runtime's files over POSIX. Every path goes through PlatResolvePath, the
// one place that knows the program's path rules:
// - '\' and '/' both separate; names are Windows-1252 inside the program and
//   UTF-8 on disk;
// - each component is found without regard to (ASCII) case: the exact name
//   wins, else the first of the names that differ only in case, in byte order;
//   a missing component is used as written, so a create makes it so;
// - "C:" is the user's data folder; no other drive exists;
// - a leading '/' is an absolute Linux path, taken as it is (no conversion).
#include "PlatformLocal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <crtstring.h>
#include <io.h>
#include <direct.h>
#include <fileapi.h>
#include <wildcard.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Unicode of the Windows-1252 bytes 0x80..0x9F; the five unassigned ones map
// to the C1 control of the same number, so the mapping is one-to-one.
const unsigned short s_Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in a folder; none when it cannot be read (then listed is false).
std::vector<std::string> ListFolder(const std::string& folder, bool* listed = nullptr) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (listed) *listed = dir != nullptr;
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

// The listings the case-insensitive search reads, kept so that a name
// looked for again (every missing file is, under each extension tried) costs
// one stat of its folder. A listing holds while the folder's device, inode,
// modification and change times are what they were; since every entry made,
// removed or renamed sets the folder's modification time to the clock of the
// moment, a listing is kept only when that time lies LISTING_SETTLE_NS before
// the reading began: a change in the same clock tick as the reading could
// otherwise leave the times as they were. A folder changed that recently is
// listed each time. Any thread may look names up (sounds and music open
// their files too), hence the mutex. A listing read by another user (a
// child that dropped its rights) is not used.
constexpr std::size_t MAX_CACHED_FOLDERS = 64;
constexpr std::size_t MAX_CACHED_NAMES = 16384;  // in all kept listings; a larger folder is listed each time
constexpr long long LISTING_SETTLE_NS = 2000000000LL;

struct SFolderListing {
  uid_t m_Reader = 0;
  dev_t m_Device = 0;
  ino_t m_Inode = 0;
  timespec m_Modified{};
  timespec m_Changed{};
  std::uint64_t m_LastUse = 0;
  std::size_t m_Count = 0;
  // Each name folded to lower case, with the spellings on disk in byte order.
  std::unordered_map<std::string, std::vector<std::string>> m_Names;
};

std::mutex s_ListingMutex;
std::unordered_map<std::string, SFolderListing> s_Listings;
std::uint64_t s_ListingUses = 0;
std::size_t s_CachedNames = 0;

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string Folded(const std::string& name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

enum class EListed { UNKNOWN, MISSING, FOUND };

// part in a listing: the exact name when it is there, else the first in byte
// order of those that differ only in case.
EListed FindIn(const SFolderListing& listing, const std::string& part, std::string* name) {
  auto found = listing.m_Names.find(Folded(part));
  if (found == listing.m_Names.end()) return EListed::MISSING;
  const std::vector<std::string>& spellings = found->second;
  *name = std::find(spellings.begin(), spellings.end(), part) != spellings.end() ? part : spellings.front();
  return EListed::FOUND;
}

void DropListing(std::unordered_map<std::string, SFolderListing>::iterator it) {
  s_CachedNames -= it->second.m_Count;
  s_Listings.erase(it);
}

// Looks part up in the listing of folder (see FindIn). Without mayList only
// a listing kept and still valid answers; UNKNOWN when there is none.
EListed FindInListing(const std::string& folder, const std::string& part, bool mayList, std::string* name) {
  const std::string disk = folder.empty() ? "." : folder;
  const uid_t reader = geteuid();
  std::lock_guard<std::mutex> lock(s_ListingMutex);
  auto it = s_Listings.find(folder);
  if (it == s_Listings.end() && !mayList) return EListed::UNKNOWN;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct stat st;
  if (stat(disk.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (it != s_Listings.end()) DropListing(it);
    return EListed::MISSING;  // nothing lies below what is not a folder
  }
  if (it != s_Listings.end()) {
    SFolderListing& listing = it->second;
    if (listing.m_Reader == reader && listing.m_Device == st.st_dev && listing.m_Inode == st.st_ino &&
        SameTime(listing.m_Modified, st.st_mtim) && SameTime(listing.m_Changed, st.st_ctim)) {
      listing.m_LastUse = ++s_ListingUses;
      return FindIn(listing, part, name);
    }
    DropListing(it);
  }
  if (!mayList) return EListed::UNKNOWN;

  SFolderListing listing;
  listing.m_Reader = reader;
  listing.m_Device = st.st_dev;
  listing.m_Inode = st.st_ino;
  listing.m_Modified = st.st_mtim;
  listing.m_Changed = st.st_ctim;
  listing.m_LastUse = ++s_ListingUses;
  bool listed = false;
  for (std::string& entry : ListFolder(folder, &listed)) {
    listing.m_Names[Folded(entry)].push_back(std::move(entry));
    ++listing.m_Count;
  }
  for (auto& spellings : listing.m_Names) std::sort(spellings.second.begin(), spellings.second.end());
  const EListed result = FindIn(listing, part, name);
  // A folder that could not be read (no permission, no descriptor left) is tried again next time.
  if (listed && listing.m_Count <= MAX_CACHED_NAMES &&
      Nanoseconds(st.st_mtim) + LISTING_SETTLE_NS < Nanoseconds(now)) {
    while (!s_Listings.empty() &&
           (s_Listings.size() >= MAX_CACHED_FOLDERS || s_CachedNames + listing.m_Count > MAX_CACHED_NAMES)) {
      auto oldest = s_Listings.begin();
      for (auto i = s_Listings.begin(); i != s_Listings.end(); ++i)
        if (i->second.m_LastUse < oldest->second.m_LastUse) oldest = i;
      DropListing(oldest);
    }
    s_CachedNames += listing.m_Count;
    s_Listings.emplace(folder, std::move(listing));
  }
  return result;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Creates every folder of an absolute path that is missing.
void MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
}

bool ReturnErrno(int error) {
  errno = error;
  return false;
}

}  // namespace

std::string PlatCp1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    unsigned code = c;
    if (c >= 0x80 && c < 0xA0) code = s_Cp1252High[c - 0x80];
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::string PlatUtf8ToCp1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = text[i];
    unsigned code;
    size_t len;
    if (c < 0x80) {
      code = c, len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F, len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      code = c & 0x0F, len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      code = c & 0x07, len = 4;
    } else {
      out += '?';
      ++i;
      continue;
    }
    bool valid = i + len <= text.size();
    for (size_t k = 1; valid && k < len; ++k) {
      unsigned char d = text[i + k];
      if ((d & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (d & 0x3F);
    }
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    i += len;
    int byte = -1;
    if (code < 0x80 || (code >= 0xA0 && code < 0x100)) {
      byte = static_cast<int>(code);
    } else {
      for (int k = 0; k < 32; ++k)
        if (s_Cp1252High[k] == code) byte = 0x80 + k;
    }
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

std::string PlatDataFolder() {
  std::string folder;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home && home[0] ? home : "/tmp") + "/.local/share";
  }
  folder += "/Orvale";
  if (!IsDirectory(folder)) MakeFolders(folder);
  return folder;
}

bool PlatResolvePath(const char* path, std::string* out) {
  if (!path || !out) return ReturnErrno(EINVAL);
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');

  std::string resolved;
  size_t start = 0;
  bool convert = true;
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
    if (FoldCase(text[0]) != 'c') return ReturnErrno(ENOENT);
    resolved = PlatDataFolder();
    start = 2;
  } else if (!text.empty() && text[0] == '/') {
    resolved = "/";
    start = 1;
    convert = false;
  }

  const std::string base = resolved;
  // Once a component is missing, the ones below it cannot exist either.
  bool searching = true;
  size_t pos = start;
  while (pos <= text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (convert) part = PlatCp1252ToUtf8(part);
    if (part == "..") {
      // Taken away lexically, as Windows does: "Missing\..\x" is "x". Above
      // the start it stays for a relative path; a root or the data folder holds.
      const size_t slash = resolved.rfind('/');
      const std::string last = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
      if (resolved.size() > base.size() && last != "..") {
        resolved.erase(slash == std::string::npos || slash < base.size() ? base.size() : slash);
        if (resolved.empty() && !base.empty()) resolved = base;
        searching = true;
      } else if (base.empty()) {
        resolved = JoinPath(resolved, part);
      }
      continue;
    }
    std::string exact = JoinPath(resolved, part);
    if (searching) {
      // A kept listing answers alone; else the exact name, else a listing.
      std::string name;
      EListed state = FindInListing(resolved, part, false, &name);
      struct stat st;
      if (state == EListed::UNKNOWN && lstat(exact.c_str(), &st) == 0) {
        state = EListed::FOUND;
        name = part;
      } else if (state == EListed::UNKNOWN) {
        state = FindInListing(resolved, part, true, &name);
      }
      if (state == EListed::MISSING) searching = false;
      else exact = JoinPath(resolved, name);
    }
    resolved = exact;
  }
  if (resolved.empty()) resolved = ".";
  else if (text.size() > start && text.back() == '/' && resolved.back() != '/') resolved += '/';
  *out = resolved;
  return true;
}

// ---------------------------------------------------------------------------
// Low-level files

int _open(const char* path, int oflag, int pmode) {
  std::string disk;
  if (!PlatResolvePath(path, &disk)) return -1;
  int flags = O_CLOEXEC;
  switch (oflag & 3) {
    case _O_WRONLY: flags |= O_WRONLY; break;
    case _O_RDWR: flags |= O_RDWR; break;
    case _O_RDONLY: flags |= O_RDONLY; break;
    default: errno = EINVAL; return -1;
  }
  if (oflag & _O_APPEND) flags |= O_APPEND;
  if (oflag & _O_CREAT) flags |= O_CREAT;
  if (oflag & _O_TRUNC) flags |= O_TRUNC;
  if (oflag & _O_EXCL) flags |= O_EXCL;
  const mode_t mode = (pmode & _S_IWRITE) ? 0666 : 0444;
  int fd;
  do { fd = open(disk.c_str(), flags, mode); } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

int _close(int fd) { return close(fd) == 0 ? 0 : -1; }

int _read(int fd, void* buffer, unsigned count) {
  if (count > INT_MAX) count = INT_MAX;
  ssize_t got;
  do { got = read(fd, buffer, count); } while (got < 0 && errno == EINTR);
  return static_cast<int>(got);
}

// Writes everything it can; a short count only when the disk refused the rest.
int _write(int fd, const void* buffer, unsigned count) {
  if (count > INT_MAX) count = INT_MAX;
  const char* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t put = write(fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (done == 0) return -1;
      break;
    }
    done += static_cast<size_t>(put);
  }
  return static_cast<int>(done);
}

__int64 _lseeki64(int fd, __int64 offset, int origin) {
  int whence = origin == SEEK_CUR ? SEEK_CUR : origin == SEEK_END ? SEEK_END : SEEK_SET;
  if (origin < 0 || origin > 2) {
    errno = EINVAL;
    return -1;
  }
  return lseek(fd, static_cast<off_t>(offset), whence);
}

__int64 _telli64(int fd) { return lseek(fd, 0, SEEK_CUR); }

__int64 _filelengthi64(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

int _commit(int fd) { return fsync(fd) == 0 ? 0 : -1; }

intptr_t _get_osfhandle(int fd) { return fd < 0 ? -1 : fd; }

int _access(const char* path, int mode) {
  std::string disk;
  if (!PlatResolvePath(path, &disk)) return -1;
  int how = F_OK;
  if (mode & 2) how |= W_OK;
  if (mode & 4) how |= R_OK;
  return access(disk.c_str(), how) == 0 ? 0 : -1;
}

int _unlink(const char* path) {
  std::string disk;
  if (!PlatResolvePath(path, &disk)) return -1;
  if (IsDirectory(disk)) {
    errno = EACCES;
    return -1;
  }
  return unlink(disk.c_str()) == 0 ? 0 : -1;
}

int _mkdir(const char* path) {
  std::string disk;
  if (!PlatResolvePath(path, &disk)) return -1;
  return mkdir(disk.c_str(), 0777) == 0 ? 0 : -1;
}

int _rmdir(const char* path) {
  std::string disk;
  if (!PlatResolvePath(path, &disk)) return -1;
  return rmdir(disk.c_str()) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Wildcards

namespace {

// A pattern character as the rules read it.
enum EWildToken : unsigned char {
  WILD_LITERAL,
  WILD_ONE,                  // '?' of the plain rules
  WILD_ONE_OR_NONE,          // '?' of find-first: nothing at a '.' or the end
  WILD_RUN,                  // '*'
  WILD_RUN_BEFORE_LAST_DOT,  // '*' before a '.' in find-first
  WILD_DOT_OR_END,           // '.' that ends the pattern or comes before a wildcard
};

struct SWildToken {
  EWildToken m_Kind;
  char m_Char;  // folded, for WILD_LITERAL
};

}  // namespace

// The pattern runs as a set of positions reached, one step a character of the
// name, so no pattern takes longer than its length times the name's.
bool MatchWildcard(const char* pattern, const char* name, EWildcardRules rules) {
  if (!pattern || !name) return false;
  const bool findFirst = rules == WILDCARD_FIND_FIRST;
  std::vector<SWildToken> tokens;
  for (const char* p = pattern; *p; ++p) {
    SWildToken token{WILD_LITERAL, FoldCase(*p)};
    if (*p == '?') token.m_Kind = findFirst ? WILD_ONE_OR_NONE : WILD_ONE;
    else if (*p == '*') token.m_Kind = findFirst && p[1] == '.' ? WILD_RUN_BEFORE_LAST_DOT : WILD_RUN;
    else if (*p == '.' && findFirst && (!p[1] || p[1] == '?' || p[1] == '*')) token.m_Kind = WILD_DOT_OR_END;
    tokens.push_back(token);
  }
  const size_t count = tokens.size();
  const char* lastDot = std::strrchr(name, '.');
  std::vector<char> reached(count + 1, 0), next(count + 1, 0);
  reached[0] = 1;
  for (const char* n = name;; ++n) {
    const char c = *n;
    // What matches nothing here passes on, in pattern order so chains carry through.
    for (size_t i = 0; i < count; ++i) {
      if (!reached[i]) continue;
      const EWildToken kind = tokens[i].m_Kind;
      if (kind == WILD_RUN || kind == WILD_RUN_BEFORE_LAST_DOT || (kind == WILD_ONE_OR_NONE && (c == '.' || !c)) ||
          (kind == WILD_DOT_OR_END && !c))
        reached[i + 1] = 1;
    }
    if (!c) return reached[count] != 0;
    std::fill(next.begin(), next.end(), 0);
    bool alive = false;
    for (size_t i = 0; i < count; ++i) {
      if (!reached[i]) continue;
      const SWildToken& token = tokens[i];
      size_t to = count + 1;  // none
      switch (token.m_Kind) {
        case WILD_LITERAL:
          if (token.m_Char == FoldCase(c)) to = i + 1;
          break;
        case WILD_ONE: to = i + 1; break;
        case WILD_ONE_OR_NONE:
          if (c != '.') to = i + 1;
          break;
        case WILD_RUN: to = i; break;
        case WILD_RUN_BEFORE_LAST_DOT:
          if (n != lastDot) to = i;
          break;
        case WILD_DOT_OR_END:
          if (c == '.') to = i + 1;
          break;
      }
      if (to <= count) {
        next[to] = 1;
        alive = true;
      }
    }
    if (!alive) return false;
    reached.swap(next);
  }
}

// ---------------------------------------------------------------------------
// Find-first/find-next

namespace {

bool LessNoCase(const _finddata64i32_t& a, const _finddata64i32_t& b) {
  const int order = _stricmp(a.name, b.name);
  return order ? order < 0 : std::strcmp(a.name, b.name) < 0;
}

struct SFindState {
  std::vector<_finddata64i32_t> m_Records;
  size_t m_Next = 0;
};

std::mutex s_FindMutex;
std::map<intptr_t, SFindState> s_Finds;
intptr_t s_NextFindHandle = 1;

}  // namespace

intptr_t _findfirst64i32(const char* pattern, _finddata64i32_t* record) {
  if (!pattern || !record) {
    errno = EINVAL;
    return -1;
  }
  std::string text(pattern);
  std::replace(text.begin(), text.end(), '\\', '/');
  size_t slash = text.rfind('/');
  std::string folderPart = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
  std::string namePart = slash == std::string::npos ? text : text.substr(slash + 1);
  if (slash == std::string::npos && text.size() >= 2 && text[1] == ':') {
    folderPart = text.substr(0, 2);
    namePart = text.substr(2);
  }
  std::string folder;
  if (namePart.empty() || !PlatResolvePath(folderPart.empty() ? "." : folderPart.c_str(), &folder)) {
    errno = ENOENT;
    return -1;
  }

  SFindState state;
  for (const std::string& diskName : ListFolder(folder)) {
    std::string name = PlatUtf8ToCp1252(diskName);
    if (!MatchWildcard(namePart.c_str(), name.c_str(), WILDCARD_FIND_FIRST)) continue;
    struct stat st;
    std::string full = JoinPath(folder, diskName);
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    _finddata64i32_t found{};
    if (S_ISDIR(st.st_mode)) found.attrib = _A_SUBDIR;
    else found.attrib = _A_ARCH;
    if (!(st.st_mode & S_IWUSR)) found.attrib |= _A_RDONLY;
    found.time_create = st.st_ctime;
    found.time_access = st.st_atime;
    found.time_write = st.st_mtime;
    found.size = S_ISDIR(st.st_mode) ? 0 : static_cast<_fsize_t>(static_cast<std::uint32_t>(st.st_size));
    std::strncpy(found.name, name.c_str(), MAX_PATH - 1);
    state.m_Records.push_back(found);
  }
  if (state.m_Records.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::sort(state.m_Records.begin(), state.m_Records.end(), LessNoCase);
  *record = state.m_Records[0];
  state.m_Next = 1;
  std::lock_guard<std::mutex> lock(s_FindMutex);
  intptr_t handle = s_NextFindHandle++;
  s_Finds[handle] = std::move(state);
  return handle;
}

int _findnext64i32(intptr_t handle, _finddata64i32_t* record) {
  std::lock_guard<std::mutex> lock(s_FindMutex);
  auto it = s_Finds.find(handle);
  if (it == s_Finds.end() || !record) {
    errno = EINVAL;
    return -1;
  }
  SFindState& state = it->second;
  if (state.m_Next >= state.m_Records.size()) {
    errno = ENOENT;
    return -1;
  }
  *record = state.m_Records[state.m_Next++];
  return 0;
}

int _findclose(intptr_t handle) {
  std::lock_guard<std::mutex> lock(s_FindMutex);
  if (s_Finds.erase(handle) == 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Windows file services

DWORD GetFileAttributesA(LPCSTR path) {
  std::string disk;
  struct stat st;
  if (!PlatResolvePath(path, &disk) || stat(disk.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

BOOL DeleteFileA(LPCSTR path) { return _unlink(path) == 0; }

BOOL CreateDirectoryA(LPCSTR path, void*) { return _mkdir(path) == 0; }

BOOL RemoveDirectoryA(LPCSTR path) { return _rmdir(path) == 0; }

namespace {

// A rename is whole only once the folder that holds it reaches the disk.
void SyncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) {
  std::string from, to;
  if (!PlatResolvePath(existing, &from) || !PlatResolvePath(newName, &to)) return FALSE;
  struct stat st;
  if (from == to) {
    // A new case for the same file: the last name as written.
    std::string written(newName);
    std::replace(written.begin(), written.end(), '\\', '/');
    const size_t slash = written.rfind('/');
    const size_t folderEnd = to.rfind('/');
    const std::string name = PlatCp1252ToUtf8(slash == std::string::npos ? written : written.substr(slash + 1));
    to = folderEnd == std::string::npos ? name : to.substr(0, folderEnd + 1) + name;
    if (to == from) return TRUE;
  } else if (!(flags & MOVEFILE_REPLACE_EXISTING) && lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return FALSE;
  }
  if (rename(from.c_str(), to.c_str()) != 0) return FALSE;
  SyncFolderOf(to);
  return TRUE;
}

BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR, DWORD, LPVOID, LPVOID) {
  std::string target, source;
  if (!PlatResolvePath(replaced, &target) || !PlatResolvePath(replacement, &source)) return FALSE;
  // A link is kept: the file it leads to is the one replaced.
  if (char* real = realpath(target.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return FALSE;
  if (S_ISDIR(st.st_mode)) {
    errno = EACCES;
    return FALSE;
  }
  chmod(source.c_str(), st.st_mode & 07777);
  if (rename(source.c_str(), target.c_str()) != 0) return FALSE;
  SyncFolderOf(target);
  return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(file));
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return FALSE;
  auto put = [](FILETIME* out, const timespec& ts) {
    if (!out) return;
    // 11644473600 s lie between 1601-01-01 and 1970-01-01.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ULL) * 10000000ULL + ts.tv_nsec / 100;
    out->dwLowDateTime = static_cast<DWORD>(ticks);
    out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  };
  put(creation, st.st_ctim);
  put(lastAccess, st.st_atim);
  put(lastWrite, st.st_mtim);
  return TRUE;
}
