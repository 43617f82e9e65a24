// Runs a copy of the running test program as a child process, for behaviour
// that ends the process (crashes, exits): the copy lives in a folder of the
// test's own, so what it writes beside itself lands there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SChildResult {
  bool m_Exited = false;  // ended by exit (m_ExitCode) rather than by a signal (m_Signal)
  int m_ExitCode = -1;
  int m_Signal = 0;
  std::string m_Output;  // standard output and error
};

// Copies the program into folder, runs it there with the one test of the
// filter and the extra environment ("NAME=value"), and waits for it.
SChildResult RunTestCopy(const std::string& folder, const std::string& filter,
                         const std::vector<std::string>& environment);

// True when the program is found on the PATH.
bool OnPath(const std::string& program);

// Starts a program (looked up on the PATH) with its standard output and error
// going to the file named (an empty name leaves them the test's own); each
// "NAME=value" of env is set for it, and a "NAME=" with no value removes NAME.
pid_t Spawn(const std::vector<std::string>& args, const std::string& output = "/dev/null",
            const std::vector<std::string>& env = {});

// Waits for a child: its exit code, 128 + the signal that ended it, or -1 when
// it did not end within the seconds given (it is then killed).
int Wait(pid_t pid, int seconds);

// A whole program run in the working folder, its output the test's own: Spawn
// then Wait. Not ending within the seconds given fails the test (and gives -1).
int RunToEnd(const std::vector<std::string>& args, const std::vector<std::string>& env, int seconds);

// How RunInChild runs its body.
struct SChildLimits {
  // Drop to the unprivileged user ("nobody", 65534) when running as root, so
  // permission cases hold in CI, which runs as root. The folders the body
  // touches must be reachable by that user (see MakeReachable).
  bool m_Unprivileged = false;
  // Largest file size the body may write (RLIMIT_FSIZE), 0 for no limit; a
  // write past it fails with EFBIG (SIGXFSZ is ignored), like a full disk.
  long m_MaxFileBytes = 0;
};

// Runs body in a forked child under the limits and waits for it: the body's
// return value as the exit code, 128 + the signal that ended it, or 127 when
// the limits could not be set. The body must not use gtest assertions; it
// reports through its return value.
int RunInChild(const SChildLimits& limits, int (*body)(void* context), void* context);
template <class F>
int RunInChild(const SChildLimits& limits, F&& body) {
  return RunInChild(
      limits, [](void* context) { return (*static_cast<F*>(context))(); }, &body);
}

// Gives every user access to path and the folders above it up to the first
// that already allows it (mode 0777 on the path itself, search on the rest),
// so an unprivileged child reaches a test's temporary folder.
void MakeReachable(const std::string& path);

// Runs a shell command line and waits for it: its exit code (-1 when it did
// not exit normally), with everything it wrote to standard output in *output.
int RunCommand(const std::string& command, std::string* output = nullptr);
