// What the X server shows of a window, read with xwd (what reaches the
// screen, not what the device holds), and the video switched onto it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include <plattest.h>

#include "ChildProcess.h"
#include "Xvfb.h"

inline DWORD XwdBigEndian(const std::string& b, std::size_t at) {
  return (DWORD(BYTE(b[at])) << 24) | (DWORD(BYTE(b[at + 1])) << 16) | (DWORD(BYTE(b[at + 2])) << 8) |
         DWORD(BYTE(b[at + 3]));
}

// The RGB colour at (x, y) of the window named `title`, from an xwd dump;
// false when it cannot be read.
inline bool XwdPixel(const std::string& title, int x, int y, DWORD* rgb) {
  const std::string command = "xwd -silent -name '" + title + "' 2>/dev/null";
  std::string dump;
  RunCommand(command, &dump);
  if (dump.size() < 100) return false;
  // The header's 32-bit fields, read one by one.
  const DWORD headerSize = XwdBigEndian(dump, 0), width = XwdBigEndian(dump, 16), height = XwdBigEndian(dump, 20);
  const DWORD byteOrder = XwdBigEndian(dump, 28), bitsPerPixel = XwdBigEndian(dump, 44), bytesPerLine = XwdBigEndian(dump, 48);
  const DWORD ncolors = XwdBigEndian(dump, 76);
  if (bitsPerPixel != 32 || static_cast<DWORD>(x) >= width || static_cast<DWORD>(y) >= height) return false;
  const std::size_t at = headerSize + ncolors * 12 + static_cast<std::size_t>(y) * bytesPerLine + x * 4u;
  if (at + 4 > dump.size()) return false;
  DWORD pixel = 0;
  for (int i = 0; i < 4; ++i) {
    const DWORD byte = BYTE(dump[at + i]);
    pixel |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (3 - i));
  }
  *rgb = pixel & 0xFFFFFF;
  return true;
}

// The video on an X server for one test: earlier tests of the process opened
// it on the headless driver, so it is closed and opened again on "x11"; Stop
// (after the test's windows are gone) closes it and names the driver as
// before. Start is false when there is no X display or no xwd to read it.
class CX11Video {
 public:
  CX11Video() = default;
  CX11Video(const CX11Video&) = delete;
  CX11Video& operator=(const CX11Video&) = delete;
  ~CX11Video() { Stop(); }

  bool Start() {
    if (std::system("command -v xwd >/dev/null 2>&1") != 0 || !m_X.StartOrUseDisplay()) return false;
    if (const char* driver = std::getenv("SDL_VIDEODRIVER")) {
      m_HadDriver = true;
      m_OldDriver = driver;
    }
    PlatTestQuitVideo();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    m_Changed = true;
    return true;
  }
  void Stop() {
    if (!m_Changed) return;
    m_Changed = false;
    PlatTestQuitVideo();
    if (m_HadDriver) setenv("SDL_VIDEODRIVER", m_OldDriver.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
  }

 private:
  CXvfb m_X;
  std::string m_OldDriver;
  bool m_HadDriver = false;
  bool m_Changed = false;
};
