// What the system's libraries under the layer (the session bus, X, fonts, the
// toolkit, the sound servers) keep allocated for the life of the process: a
// program built with the sanitizers returns this from
// __lsan_default_suppressions, so only its own leaks are reported.
#pragma once

#define PLAT_SYSTEM_LEAK_SUPPRESSIONS \
  "leak:libdbus-1.so\n"               \
  "leak:libX11.so\n"                  \
  "leak:libxcb.so\n"                  \
  "leak:libfontconfig.so\n"           \
  "leak:libglib-2.0.so\n"             \
  "leak:libgobject-2.0.so\n"          \
  "leak:libgtk-3.so\n"                \
  "leak:libgdk-3.so\n"                \
  "leak:libpulse.so\n"                \
  "leak:libasound.so\n"
