// An input script for the test mode (ORVALE_INPUT_SCRIPT), written as the
// player acts: each key is pressed and let go, then the player waits before
// the next one. Shared by the whole-program tests that play the game headless.
#pragma once

#include <sstream>
#include <string>

class CInputScript {
 public:
  CInputScript& Wait(int turns) {
    m_Turn += turns;
    return *this;
  }
  CInputScript& Key(const std::string& key, int times = 1) {
    for (int i = 0; i < times; ++i) {
      m_Text << m_Turn << " down " << key << "\n" << m_Turn + 1 << " up " << key << "\n";
      m_Turn += k_Gap;
    }
    return *this;
  }
  CInputScript& Type(const std::string& text) {
    m_Text << m_Turn << " text " << text << "\n";
    m_Turn += k_Gap;
    return *this;
  }
  // Enter on an item typed in place, the text, Enter again to keep it.
  CInputScript& Edit(const std::string& text) { return Key("Return").Type(text).Key("Return"); }
  // A click at (x, y) of the window's client area.
  CInputScript& Click(int x, int y) {
    m_Text << m_Turn << " mouse " << x << " " << y << "\n";
    m_Text << m_Turn + 2 << " press left\n" << m_Turn + 3 << " release left\n";
    m_Turn += k_Gap + 3;
    return *this;
  }
  // Holds the script until the network has seen what, count times.
  CInputScript& WaitNet(const std::string& what, int count) {
    m_Text << m_Turn << " wait net " << what << " " << count << "\n";
    m_Turn += 1;
    return *this;
  }
  // The next turn that is half a second past a whole second of the virtual
  // clock (33 ms a turn), so a line that arrives a few turns early or late
  // still shows the same second.
  CInputScript& MidSecond() {
    while ((m_Turn * 33) % 1000 < 400 || (m_Turn * 33) % 1000 > 600) ++m_Turn;
    return *this;
  }
  CInputScript& Shot() { return Key("F11"); }
  std::string Text() const { return m_Text.str(); }
  int Turn() const { return m_Turn; }

 private:
  static const int k_Gap = 8;
  std::ostringstream m_Text;
  int m_Turn = 40;  // after the loading screen's two seconds
};
