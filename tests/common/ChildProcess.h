// Runs a copy of the running test program as a child process, for behaviour
// that ends the process (crashes, exits): the copy lives in a folder of the
// test's own, so what it writes beside itself lands there.
#pragma once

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
