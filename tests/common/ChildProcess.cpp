/*
 * Starts child processes, waits for them and turns the way they ended into plain numbers. RunToEnd
 * joins Spawn and Wait, which has a time limit; RunTestCopy and RunInChild fork and wait by
 * themselves, without one. A child that cannot be set up or cannot start its program leaves
 * through _exit(127), which skips the exit handlers and buffered output it inherited from the test
 * program.
 */
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

SChildResult RunTestCopy(const std::string& folder, const std::string& filter,
                         const std::vector<std::string>& environment) {
  SChildResult result;
  // The folder should be an absolute path: the child changes into it before it starts the copy,
  // and a relative path would then be looked up inside the folder itself.
  const std::string copy = folder + "/child_program";
  std::error_code ec;
  fs::copy_file("/proc/self/exe", copy, fs::copy_options::overwrite_existing, ec);
  // A failed copy or fork returns the result untouched: not exited, code -1, signal 0.
  if (ec) return result;
  fs::permissions(copy, fs::perms::owner_all, ec);
  const std::string output = folder + "/child_output.txt";
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    if (chdir(folder.c_str()) != 0) _exit(127);
    // putenv keeps the pointer rather than a copy, so the strings must live until execl replaces
    // the process, as the caller's vector does.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    const std::string filterArg = "--gtest_filter=" + filter;
    execl(copy.c_str(), copy.c_str(), filterArg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, so it is tried again.
  while (waitpid(pid, &status, 0) < 0) {}
  if (WIFEXITED(status)) {
    result.m_Exited = true;
    result.m_ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.m_Signal = WTERMSIG(status);
  }
  std::ifstream in(output, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  result.m_Output = ss.str();
  return result;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // For "/usr/bin:/bin" the passes cover 0 to 8 and 9 to 13; start then becomes 14, past the size
  // of 13, and the loop ends.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& output, const std::vector<std::string>& env) {
  const pid_t pid = fork();
  // The parent leaves here with the child's id, or -1 when the fork failed; the rest runs in the
  // child.
  if (pid != 0) return pid;
  const int out = output.empty() ? -1 : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  for (const std::string& var : env) {
    const size_t eq = var.find('=');
    if (eq + 1 == var.size()) unsetenv(var.substr(0, eq).c_str());
    else putenv(const_cast<char*>(var.c_str()));
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // execvp finds the end of the arguments by this null pointer. The other pointers borrow the text
  // of args.
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

int Wait(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) {
      // After the kill, the blocking wait collects the child so that no zombie stays behind. The
      // result is -1 and not 128 + 9 = 137, so a timeout differs from a kill from outside.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int RunToEnd(const std::vector<std::string>& args, const std::vector<std::string>& env, int seconds) {
  const int code = Wait(Spawn(args, "", env), seconds);
  if (code == -1) ADD_FAILURE() << args[0] << " did not end within " << seconds << " s";
  return code;
}

int RunInChild(const SChildLimits& limits, int (*body)(void* context), void* context) {
  // Text still buffered at the fork would exist in both processes and be written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    if (limits.m_MaxFileBytes > 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(limits.m_MaxFileBytes);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (limits.m_Unprivileged && geteuid() == 0) {
      const gid_t nobodyGroup = 65534;
      const uid_t nobody = 65534;
      // The groups must go before the user, since after setuid the process no longer has the right
      // to change them.
      if (setgroups(0, nullptr) != 0 || setgid(nobodyGroup) != 0 || setuid(nobody) != 0) _exit(127);
    }
    const int code = body(context);
    // _exit does not flush, so what the body printed is written here. The exit status holds 8
    // bits: a body returning 256 reads as 0, and -1 as 255.
    std::fflush(nullptr);
    _exit(code & 0xff);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

void MakeReachable(const std::string& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::all, ec);
  for (fs::path dir = fs::path(path).parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    const fs::perms perms = fs::status(dir, ec).permissions();
    if (ec) return;
    // Stops at the first folder others can already search, taking the ones above it to be open
    // too. Below that, only the search right is added, so the folders cannot be listed through it.
    if ((perms & fs::perms::others_exec) != fs::perms::none) return;
    fs::permissions(dir, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add, ec);
  }
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, got);
  // The pipe is read to its end before it is closed, so the command is not cut off while writing.
  // The text is handed over even when the exit code reports a failure.
  const int status = pclose(pipe);
  if (output) *output = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
