// The process entry: hands the command line to WinMain in its Windows form,
// the program name left out and the arguments joined by blanks, with quotes
// around any argument that holds a blank or a tab.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

int main(int argc, char** argv) {
  std::string cmdLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmdLine += ' ';
    std::string arg = argv[i];
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) cmdLine += '"';
    cmdLine += arg;
    if (quote) cmdLine += '"';
  }
  return WinMain(nullptr, nullptr, cmdLine.data(), 1 /* SW_SHOWNORMAL */);
}
