// The crash report: when the program dies of an unhandled exception, a
// plain-text report is appended to "Errorlog.Txt" beside the program file. It
// is written with raw file calls (the engine's file layer may be what failed)
// and every read of memory that may be invalid is guarded.
#pragma once

#include <windows.h>

// Writes the report once a run (later calls do nothing), then tells the user
// in a message box, or on standard error from a signal handler; returns 0.
LONG WriteCrashReport(EXCEPTION_POINTERS* exception, const char* where);

// The report itself, appended to reportPath for the program at programPath;
// false when the file cannot be opened. WriteCrashReport calls it with the
// paths of the running program.
bool WriteCrashReportFile(const char* reportPath, const char* programPath, EXCEPTION_POINTERS* exception,
                          const char* where);

// The text of an exception code: "an Access Violation", ..., or
// "Unknown exception type".
const char* ExceptionCodeText(DWORD code);
