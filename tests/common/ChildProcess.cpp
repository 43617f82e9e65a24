#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

SChildResult RunTestCopy(const std::string& folder, const std::string& filter,
                         const std::vector<std::string>& environment) {
  SChildResult result;
  const std::string copy = folder + "/child_program";
  std::error_code ec;
  fs::copy_file("/proc/self/exe", copy, fs::copy_options::overwrite_existing, ec);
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
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    const std::string filterArg = "--gtest_filter=" + filter;
    execl(copy.c_str(), copy.c_str(), filterArg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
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
