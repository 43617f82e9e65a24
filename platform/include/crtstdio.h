// The C runtime's text mode for a redirected standard output: every "\n"
// written reaches the file as "\r\n", as the program's logs are read on
// Windows-shaped tools.
#pragma once

#include <cstdio>

// Reopens stream (standard output only) for writing on path (the program's
// form: '\' or '/', any case, "C:\" the user's data folder), truncating it, in
// text mode. The new stream, or null with stream left as it was.
FILE* _freopen_text(const char* path, FILE* stream);
