/*
 * Formats a message into one static buffer and sends it to standard output, to a buffered log file
 * or to both. The first KelPrint call runs Configure, and a state variable turns away calls made
 * while that is reading its settings. Text for the log goes through KelPrintWrite into s_Buffer
 * and reaches the file in KelPrintFlush. The buffers and settings are static and have no lock, so
 * calls must not overlap between threads.
 */
#include "KelPrint.h"

#include <io.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KelFile.h"
#include "KelIni.h"

namespace {

constexpr int MESSAGE_SIZE = 512;
constexpr int OUTPUT_SIZE = 8192;
constexpr int OUTPUT_NAME_SIZE = 256;

enum { STATE_NEW = 0, STATE_READY = 1, STATE_CONFIGURING = 2 };

int s_State = STATE_NEW;
int s_Verbose = 0;
int s_Flush = 0;
int s_Mode = 0;
char s_Output[OUTPUT_NAME_SIZE];
char s_Message[MESSAGE_SIZE];
char s_Buffer[OUTPUT_SIZE];
int s_Fill = 0;
CKelFile s_LogFile;
CKelFile* s_Log = nullptr;
int s_CreatedOnce = 0;
bool s_ExitFlushRegistered = false;

// The log's tail must reach the file however the process ends normally.
void FlushAtExit() { KelPrintFlush(); }

void Configure() {
  // Set before the ini file is read, so that a KelPrint call from inside that reading can't start
  // Configure again.
  s_State = STATE_CONFIGURING;
  {
    CKelIni ini;
    ini.Load("kel.ini");
    s_Verbose = ini.GetInt("KelPrint", "Verbose", 0);
    s_Flush = ini.GetInt("KelPrint", "Flush", 0);
    s_Mode = ini.GetInt("KelPrint", "Mode", 0);
    ini.GetString("KelPrint", "Output", "", s_Output, OUTPUT_NAME_SIZE - 1);
    s_Output[OUTPUT_NAME_SIZE - 1] = 0;
  }
  if (s_Output[0] && s_Flush != 2)
    s_Log = OpenDiskFile(s_Output, _O_BINARY | _O_CREAT | _O_TRUNC | _O_RDWR, 1, &s_LogFile);
  if (s_Output[0] && !s_ExitFlushRegistered) {
    s_ExitFlushRegistered = true;
    std::atexit(FlushAtExit);
  }
  s_State = STATE_READY;
}

}  // namespace

int KelPrintFlush() {
  if (!s_Log) {
    s_Fill = 0;
    return 0;
  }
  const int result = s_Log->Write(s_Buffer, s_Fill);
  s_Fill = 0;
  return result;
}

int KelPrintWrite(int length, const char* text) {
  if (s_Flush == 2) {
    // Truncation stops after the first successful open; later messages open the existing file, and
    // the seek puts them at its end.
    const int flags = s_CreatedOnce ? (_O_BINARY | _O_WRONLY) : (_O_BINARY | _O_CREAT | _O_TRUNC | _O_WRONLY);
    s_Log = OpenDiskFile(s_Output, flags, 1, &s_LogFile);
    if (!s_Log) return 4;
    s_CreatedOnce = 1;
    s_Log->Seek(0, 2);
  }
  if (!s_Log) return 3;
  for (int i = 0; i < length && text[i]; ++i) {
    if (text[i] == '\n') {
      // Room is tested before each stored byte, since a line feed stores two and the buffer may
      // fill up between them.
      if (s_Fill == OUTPUT_SIZE) KelPrintFlush();
      s_Buffer[s_Fill++] = '\r';
    }
    if (s_Fill == OUTPUT_SIZE) KelPrintFlush();
    s_Buffer[s_Fill++] = text[i];
  }
  if (s_Flush == 2) {
    KelPrintFlush();
    s_Log->Close();
    s_Log = nullptr;
  }
  return 0;
}

int KelPrint(const char* format, ...) {
  va_list args;
  if (s_State == STATE_CONFIGURING) {
    va_start(args, format);
    std::vsnprintf(s_Message, MESSAGE_SIZE, format, args);
    va_end(args);
    std::printf("TP WARNING: ReEntrance during initialization with Message <%s>\n", s_Message);
    std::fflush(stdout);
    return 1;
  }
  if (s_State == STATE_NEW) Configure();
  if (!s_Verbose) return 0;

  va_start(args, format);
  std::vsnprintf(s_Message, MESSAGE_SIZE, format, args);
  va_end(args);
  const int length = static_cast<int>(std::strlen(s_Message));
  static const char overflow[] = "ERROR in KelPrint, String overflow!\n";

  int result = 0;
  if (s_Output[0]) {
    // vsnprintf cuts the text at 511 characters, so a length of 511 is taken as overflow, even for
    // a message that fits exactly.
    if (length >= MESSAGE_SIZE - 1) {
      KelPrintWrite(static_cast<int>(sizeof(overflow) - 1), overflow);
      KelPrintFlush();
    }
    result = KelPrintWrite(length, s_Message);
    if (s_Flush) KelPrintFlush();
    if (s_Mode != 1) return result;
  }
  if (length >= MESSAGE_SIZE - 1) {
    std::printf("%s", overflow);
    std::fflush(stdout);
    result = 2;
  }
  std::printf("%s", s_Message);
  if (s_Flush) std::fflush(stdout);
  return result;
}

void KelPrintReset() {
  // Comes before the close because KelPrintFlush discards the text when s_Log is null.
  KelPrintFlush();
  if (s_Log) s_Log->Close();
  s_Log = nullptr;
  s_State = STATE_NEW;
  s_Verbose = s_Flush = s_Mode = 0;
  s_Output[0] = 0;
  s_Fill = 0;
  s_CreatedOnce = 0;
}
