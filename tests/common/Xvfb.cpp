/*
 * Runs the server as a child process and learns its display number through a pipe. A positive
 * m_Pid marks a child still to be ended, and m_Display is filled only once the number has arrived,
 * so Stop can also clear up after a failed Start without touching DISPLAY.
 */
#include "Xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

bool CXvfb::Available() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

bool CXvfb::Start() {
  Stop();
  int fds[2];
  if (pipe(fds) != 0) return false;
  m_Pid = fork();
  if (m_Pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // -displayfd: the server picks a free display and writes its number.
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    // Reached only when execlp fails; the pipe then closes with no number written.
    _exit(127);
  }
  // With the parent's own write end left open, the read loop below would never see the end of the
  // pipe if the child died early.
  close(fds[1]);
  if (m_Pid < 0) {
    close(fds[0]);
    m_Pid = 0;
    return false;
  }
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    Stop();
    return false;
  }
  m_Display = ":" + number;
  if (const char* old = std::getenv("DISPLAY")) {
    m_HadDisplay = true;
    m_OldDisplay = old;
  }
  setenv("DISPLAY", m_Display.c_str(), 1);
  return true;
}

bool CXvfb::StartOrUseDisplay() {
  if (Available()) return Start();
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

void CXvfb::Stop() {
  if (m_Pid <= 0) return;
  kill(m_Pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // Polls so that a server ignoring SIGTERM can be killed after the deadline; either way the child
  // is reaped.
  while (waitpid(m_Pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(m_Pid, SIGKILL);
      waitpid(m_Pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_Pid = 0;
  if (!m_Display.empty()) {
    if (m_HadDisplay) setenv("DISPLAY", m_OldDisplay.c_str(), 1);
    else unsetenv("DISPLAY");
  }
  m_Display.clear();
  m_HadDisplay = false;
}
