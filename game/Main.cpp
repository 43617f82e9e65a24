// The program's entry: the game's main function under the crash filter, which
// writes the crash report and hands the exception on to the system.
#include <windows.h>

#include "Game.h"
#include "KelSystem.h"

namespace {

LONG WINAPI MainThreadFilter(EXCEPTION_POINTERS* info) { return CrashHook(info, "Main Thread"); }

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  SetUnhandledExceptionFilter(MainThreadFilter);
  return GameMain(instance, previous, commandLine, showCommand);
}
