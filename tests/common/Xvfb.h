// An X server of the test's own. Tests run in parallel, and on a shared server
// one test's window can cover another's (a screen read then sees the wrong
// pixels) or take the keyboard focus from it. Start() runs an Xvfb on a free
// display and points DISPLAY at it for this process and its children; Stop()
// (or the destructor) ends it and puts DISPLAY back.
#pragma once

#include <sys/types.h>

#include <string>

class CXvfb {
 public:
  CXvfb() = default;
  CXvfb(const CXvfb&) = delete;
  CXvfb& operator=(const CXvfb&) = delete;
  ~CXvfb() { Stop(); }

  // True when Xvfb is on the PATH.
  static bool Available();
  // Starts the server (1024 x 768, 24 bits); false when it did not start.
  bool Start();
  // An X display for the test: a server of its own where Xvfb is installed,
  // else the DISPLAY already set; false when there is neither.
  bool StartOrUseDisplay();
  void Stop();
  // ":N" while running, else empty.
  const std::string& Display() const { return m_Display; }

 private:
  pid_t m_Pid = 0;
  std::string m_Display;
  std::string m_OldDisplay;
  bool m_HadDisplay = false;
};
