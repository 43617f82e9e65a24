#pragma once
// A tool's command line read option by option. Every reading step that fails
// sets the error line the tool prints and returns false (or null), so a
// parser stops at the first bad argument with its message.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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
  // The next value as one of NAMES, its place among them in *index; "unknown
  // WHAT 'VALUE' (A, B or C)" otherwise.
  bool Choice(const char* what, std::initializer_list<const char*> names, int* index);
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

// A tool's main: the options read by PARSE (on a bad one, its line after the
// tool's name and the usage on stderr, exit code 1), --help's usage on
// stdout, or RUN headless: no window shows and no message box waits.
template <typename Options>
int ToolMain(const char* tool, int argc, char** argv,
             bool (*parse)(int, const char* const*, Options*, bool*, std::string*), void (*usage)(FILE*),
             int (*run)(const Options&)) {
  Options options;
  bool help = false;
  std::string error;
  if (!parse(argc, argv, &options, &help, &error)) {
    std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
    usage(stderr);
    return 1;
  }
  if (help) {
    usage(stdout);
    return 0;
  }
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return run(options);
}
