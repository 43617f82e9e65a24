// The engine's own log call. "kel.ini" [KelPrint], read on the first call:
//   Verbose  0 prints nothing at all
//   Flush    0 buffered; 1 flushed after every message; 2 every message opens,
//            appends to and closes the log file
//   Mode     1 with a log file, standard output as well
//   Output   the log file; empty: standard output only
// The log file gets "\r\n" line ends; each run starts it anew.
#pragma once

// 0 ok; 1 called while kel.ini is being read; 2 the message overflowed on
// standard output; 3 a log file is configured but not open; 4 (Flush 2) the
// log file did not open.
int KelPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the buffered text to the log file; the result of its Write (0 without one).
int KelPrintFlush();
// Appends text to the log file's buffer, "\n" becoming "\r\n"; 0, 3 or 4 as KelPrint.
int KelPrintWrite(int length, const char* text);
// Flushes and forgets the configuration: the next KelPrint reads kel.ini again.
void KelPrintReset();
