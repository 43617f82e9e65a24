// The program's entry: the game's main function under the crash filter, which
// writes the crash report and hands the exception on to the system.
#include <windows.h>

#include "Game.h"
#include "KelSystem.h"

namespace {

LONG WINAPI MainThreadFilter(EXCEPTION_POINTERS* info) { return CrashHook(info, "Main Thread"); }

}  // namespace

#if ORVALE_SANITIZED
// Allocations that the system's libraries keep for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libpulse.so\n"
         "leak:libasound.so\n";
}
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  SetUnhandledExceptionFilter(MainThreadFilter);
  return GameMain(instance, previous, commandLine, showCommand);
}
