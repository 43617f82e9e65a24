// ShellExecuteA over xdg-open. The menus open help pages and the game's web
// address with it, and menu scripts come from data files, so nothing that
// could run a program passes: no shell, no executable, no file outside the
// game folder, no scheme but the web's and mail's. The opener gets exactly one
// argument and its output goes to /dev/null; a thread reaps each child.
#include "PlatformLocal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <crtstring.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace {

const char* const k_Addresses[] = {"http://", "https://", "mailto:"};
const char* const k_DocumentExtensions[] = {".htm", ".html", ".txt", ".pdf", ".png", ".jpg"};

// The text as the log may show it: control characters become '?'.
std::string Shown(const char* text) {
  std::string shown(text ? text : "");
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

HINSTANCE Result(int code) { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code)); }

HINSTANCE Refuse(const char* file, const char* why, int code) {
  std::printf("ShellExecuteA: '%s' refused: %s\n", Shown(file).c_str(), why);
  return Result(code);
}

bool HasDocumentExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string extension = path.substr(dot);
  for (const char* allowed : k_DocumentExtensions)
    if (_stricmp(extension.c_str(), allowed) == 0) return true;
  return false;
}

// The real path of a document inside the working folder, or the reason it is
// not one (then false).
bool FindDocument(const char* file, std::string* target, const char** why) {
  std::string disk;
  if (!PlatResolvePath(file, &disk) || disk.empty() || disk[0] == '/') {
    *why = "not a name inside the game folder";
    return false;
  }
  char* real = realpath(disk.c_str(), nullptr);
  char* folder = realpath(".", nullptr);
  const std::string realPath = real ? real : "";
  std::string root = folder ? folder : "";
  std::free(real);
  std::free(folder);
  if (realPath.empty() || root.empty()) {
    *why = "no such file";
    return false;
  }
  if (root.back() != '/') root += '/';
  if (realPath.compare(0, root.size(), root) != 0) {
    *why = "outside the game folder";
    return false;
  }
  struct stat st;
  if (stat(realPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return false;
  }
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) {
    *why = "an executable file";
    return false;
  }
  if (!HasDocumentExtension(realPath)) {
    *why = "not a document";
    return false;
  }
  *target = realPath;
  return true;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR, INT) {
  if (!operation || _stricmp(operation, "open") != 0) return Refuse(file, "only \"open\" is known", SE_ERR_NOASSOC);
  if (!file || !file[0]) return Refuse(file, "no target", SE_ERR_FNF);
  for (const char* c = file; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return Refuse(file, "control character", SE_ERR_FNF);
  if (parameters && parameters[0])
    std::printf("ShellExecuteA: parameters '%s' of '%s' dropped\n", Shown(parameters).c_str(), file);

  std::string target;
  bool address = false;
  for (const char* prefix : k_Addresses)
    if (_strnicmp(file, prefix, std::strlen(prefix)) == 0) address = true;
  if (address) {
    target = file;
  } else if (std::strchr(file, ':')) {
    // Any other scheme (file://, a drive) could reach what the rules below keep out.
    return Refuse(file, "not an http, https or mailto address", SE_ERR_ACCESSDENIED);
  } else {
    const char* why = "";
    if (!FindDocument(file, &target, &why))
      return Refuse(file, why, std::strcmp(why, "no such file") == 0 ? SE_ERR_FNF : SE_ERR_ACCESSDENIED);
  }

  const char* opener = std::getenv("ORVALE_OPENER");
  if (!opener || !opener[0]) opener = "xdg-open";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string program(opener);
  char* argv[] = {&program[0], &target[0], nullptr};
  pid_t child = 0;
  const int error = posix_spawnp(&child, opener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::printf("ShellExecuteA: can't start '%s' for '%s': %s\n", opener, file, std::strerror(error));
    return Result(SE_ERR_FNF);
  }
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
  return Result(42);
}
