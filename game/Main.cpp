// The program's entry: the game's main function under the crash filter, which
// writes the crash report and hands the exception on to the system.
#include <windows.h>
#include <sanitizerleaks.h>

#include "Game.h"
#include "KelSystem.h"

namespace {

LONG WINAPI MainThreadFilter(EXCEPTION_POINTERS* info) { return CrashHook(info, "Main Thread"); }

}  // namespace

#if ORVALE_SANITIZED
// Only the program's own leaks are reported.
extern "C" const char* __lsan_default_suppressions() { return PLAT_SYSTEM_LEAK_SUPPRESSIONS; }
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  SetUnhandledExceptionFilter(MainThreadFilter);
  return GameMain(instance, previous, commandLine, showCommand);
}
