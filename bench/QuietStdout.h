// Standard output sent to /dev/null for a scope: what the measured calls
// print (a mode line each reset, a log line each build) stays out of the
// benchmark's report.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

class CQuietStdout {
 public:
  CQuietStdout() {
    std::fflush(stdout);
    m_Saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~CQuietStdout() {
    std::fflush(stdout);
    if (m_Saved >= 0) {
      dup2(m_Saved, 1);
      close(m_Saved);
    }
  }
  CQuietStdout(const CQuietStdout&) = delete;
  CQuietStdout& operator=(const CQuietStdout&) = delete;

 private:
  int m_Saved = -1;
};
