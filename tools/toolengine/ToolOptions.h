#pragma once
// A tool's command line read option by option. Every reading step that fails
// sets the error line the tool prints and returns false (or null), so a
// parser stops at the first bad argument with its message.
#include <string>

class CToolOptions {
 public:
  CToolOptions(int argc, const char* const* argv, std::string* error);

  // Steps to the next argument; false past the last.
  bool Next();
  const std::string& Arg() const { return m_Arg; }
  // --help or -h.
  bool IsHelp() const;

  // The argument after the current option, taken; null with "OPTION needs a
  // value" when there is none.
  const char* Value();
  // The next value as a finite number (over 0 when POSITIVE); "bad WHAT 'VALUE'"
  // otherwise (a number not over 0 is stored before it is refused).
  bool Float(const char* what, float* value, bool positive = false);
  // The two values of --size, each 16 to 4096.
  bool Size(int* width, int* height);

  // Sets the error line; false, to return at once.
  bool Fail(const std::string& message);
  bool Unknown() { return Fail("unknown argument '" + m_Arg + "'"); }

 private:
  int m_Argc;
  const char* const* m_Argv;
  std::string* m_Error;
  int m_Index = 0;
  std::string m_Arg;
};
