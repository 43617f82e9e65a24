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
// going to the file named; each "NAME=value" of env is set for it, and a
// "NAME=" with no value removes NAME.
pid_t Spawn(const std::vector<std::string>& args, const std::string& output = "/dev/null",
            const std::vector<std::string>& env = {});

// Waits for a child: its exit code, 128 + the signal that ended it, or -1 when
// it did not end within the seconds given (it is then killed).
int Wait(pid_t pid, int seconds);
