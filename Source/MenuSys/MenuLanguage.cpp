// A language file is read whole and worked on in place: each line's first
// token becomes a code, terminated where it stands, and the rest of the line
// (up to "//", unless the slashes follow ':' as in an address) its text,
// unescaped where it stands. The file is scanned twice, once to count the
// entries and once to store them, so the table is one allocation.
#include "MenuLanguage.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <winkeys.h>

#include "GameSys.h"
#include "KelBuiltInText.h"
#include "KelFile.h"
#include "KelPak.h"
#include "KelString.h"
#include "KelToken.h"
#include "MenuSysLocal.h"

SLangTable g_CurrentLanguage;
SLangTable g_FallbackLanguage;
const char* g_KeyNames[NUM_KEY_NAMES] = {};

namespace {

char s_KeyNameBuffer[KEY_NAME_BUFFER_SIZE];
const char k_UnknownCode[] = "Unknown Code !!!";
// The part of a path before ".txt" and before "_Key.cfg".
const int LANGUAGE_BASE_LENGTH = 124;
const int KEY_BASE_LENGTH = 119;

bool IsEnglish(const char* language) { return StrICmp(language, "English") == 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// English fills the fallback once the player's language stands.
SLangTable& SelectTable(const char* language) {
  return IsEnglish(language) && g_CurrentLanguage.m_Loaded ? g_FallbackLanguage : g_CurrentLanguage;
}

void FreeTable(SLangTable& table) {
  delete[] table.m_Entries;
  delete[] table.m_FileText;
  table = SLangTable();
}

// "<folder>\lang_<language>" cut to baseLength characters, then suffix.
void LanguagePath(char* path, int size, const char* folder, const char* language, int baseLength, const char* suffix) {
  char base[LANGUAGE_BASE_LENGTH + 1];
  std::snprintf(base, static_cast<size_t>(baseLength) + 1, "%s\\lang_%s", folder ? folder : "",
                language ? language : "");
  std::snprintf(path, static_cast<size_t>(size), "%s%s", base, suffix);
}

// Upper-case letters that do not begin a word become lower case: a system
// name in capitals such as LEFT SHIFT reads Left Shift.
void LowerInnerCapitals(char* name) {
  if (!name[0]) return;
  for (int i = 1; name[i]; ++i)
    if (name[i] >= 'A' && name[i] <= 'Z' && !IsBlank(name[i - 1])) name[i] = static_cast<char>(name[i] + 32);
}

// Line k of the key file names scan code k; a blank line (or none) leaves the
// name to the system.
void BuildKeyNames(const char* keyFile) {
  const char* line = keyFile;
  int used = 0;
  for (int k = 0; k < NUM_KEY_NAMES; ++k) {
    // Every later name keeps at least its terminator.
    const int room = KEY_NAME_BUFFER_SIZE - used - (NUM_KEY_NAMES - 1 - k);
    char* name = s_KeyNameBuffer + used;
    name[0] = 0;
    char text[MAX_KEY_LINE + 1] = {};
    if (line && *line) {
      const char* pos = SkipBlanks(line);
      int length = 0;
      while (!IsLineEnd(pos[length]) && length < MAX_KEY_LINE) ++length;
      while (length > 0 && IsBlank(pos[length - 1])) --length;
      std::memcpy(text, pos, static_cast<size_t>(length));
      text[length] = 0;
      line = NextLine(pos);
    }
    if (text[0]) {
      Strncpy(name, text, room);
    } else {
      const LONG key = k < 128 ? static_cast<LONG>(k << 16) : static_cast<LONG>(((k - 128) << 16) | (1 << 24));
      GetKeyNameTextA(key, name, room);
    }
    LowerInnerCapitals(name);
    g_KeyNames[k] = name;
    used += static_cast<int>(std::strlen(name)) + 1;
  }
}

// "\n" a line feed, "\\" a backslash, "\233" the byte 233; any other
// backslash stays.
void Unescape(char* text) {
  char* out = text;
  for (const char* in = text; *in;) {
    if (in[0] == '\\' && in[1] == 'n') {
      *out++ = '\n';
      in += 2;
    } else if (in[0] == '\\' && in[1] == '\\') {
      *out++ = '\\';
      in += 2;
    } else if (in[0] == '\\' && in[1] >= '0' && in[1] <= '9') {
      unsigned value = 0;
      for (++in; *in >= '0' && *in <= '9'; ++in) value = (value * 10 + static_cast<unsigned>(*in - '0')) & 0xFF;
      *out++ = static_cast<char>(value);
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
}

bool IsCommentStart(const char* pos) { return pos[0] == '/' && pos[1] == '/'; }

// The first token of a line, as the tokenizer reads it but where it stands:
// quoted, or up to a blank, the line end or "//" (kept after ':', as in an
// address). Sets its end and returns where the line goes on.
char* FindCode(char* code, char** end) {
  char* pos = code;
  if (*code == '"') {
    ++code;
    for (pos = code; !IsLineEnd(*pos) && *pos != '"';) ++pos;
    *end = pos;
    return *pos == '"' ? pos + 1 : pos;
  }
  while (!IsLineEnd(*pos) && !IsBlank(*pos) && !(IsCommentStart(pos) && (pos == code || pos[-1] != ':'))) ++pos;
  *end = pos;
  return pos;
}

// Walks the lines of text; with entries set it stores each entry, terminating
// code and text in place. Returns the number of entries.
int ScanEntries(char* text, SLangText* entries) {
  int count = 0;
  for (char* pos = text; *pos;) {
    char* code = SkipBlanks(pos);
    char* codeEnd = nullptr;
    char* after = FindCode(code, &codeEnd);
    if (*code == '"') ++code;
    if (codeEnd == code) {
      pos = NextLine(after);
      continue;
    }
    char* body = SkipBlanks(after);
    char* bodyEnd = body;
    while (!IsLineEnd(*bodyEnd) && !(IsCommentStart(bodyEnd) && (bodyEnd == body || bodyEnd[-1] != ':'))) ++bodyEnd;
    char* next = NextLine(bodyEnd);
    if (entries) {
      *bodyEnd = 0;
      if (codeEnd - code > MAX_TEXT_CODE) {
        codeEnd = code + MAX_TEXT_CODE;
        *codeEnd = 0;
        std::printf("Warning: parsed string has been cut to '%s' (max size = %d)\n", code, MAX_TEXT_CODE);
      }
      *codeEnd = 0;
      Unescape(body);
      entries[count] = {code, body, 0};
    }
    ++count;
    pos = next;
  }
  return count;
}

void WarnDuplicates(const SLangTable& table) {
  for (int i = 1; i < table.m_Count; ++i)
    for (int j = 0; j < i; ++j)
      if (StrICmp(table.m_Entries[i].m_Code, table.m_Entries[j].m_Code) == 0) {
        std::printf("Warning: code '%s' defined more than once in language file\n", table.m_Entries[i].m_Code);
        break;
      }
}

SLangText* FindEntry(const SLangTable& table, const char* code) {
  for (int i = 0; i < table.m_Count; ++i)
    if (StrICmp(table.m_Entries[i].m_Code, code) == 0) return &table.m_Entries[i];
  return nullptr;
}

// The built-in texts from the tables so far; a code that no table has keeps
// its default, and is reported once the last table of the load is in.
void SetBuiltInTexts(bool lastTable) {
  for (const SBuiltInText& builtIn : k_BuiltInTexts) {
    const char* text = GetText(builtIn.m_Code, 0);
    if (!text && lastTable) GetText(builtIn.m_Code, 1);
    *builtIn.m_Text = text ? text : builtIn.m_Default;
  }
}

}  // namespace

void LoadLanguage(const char* folder, const char* language, int pass) {
  if (!language) language = "";
  SLangTable& table = SelectTable(language);
  if (pass == 0) {
    if (!table.m_FileText) return;
    table.m_Count = ScanEntries(table.m_FileText, nullptr);
    table.m_Entries = table.m_Count > 0 ? new SLangText[table.m_Count] : nullptr;
    ScanEntries(table.m_FileText, table.m_Entries);
    table.m_Loaded = true;
    return;
  }

  char path[LANGUAGE_BASE_LENGTH + 16];
  LanguagePath(path, sizeof path, folder, language, LANGUAGE_BASE_LENGTH, ".txt");
  char* text = ReadTextFile(path);
  if (!text) {
    std::printf("Warning: can't find language file '%s' !!\n", path);
    if (!IsEnglish(language)) LoadLanguage(folder, "English", 1);
    return;
  }
  // The built-in texts may point into the table being replaced.
  ResetBuiltInTexts();
  FreeTable(table);
  table.m_FileText = text;
  StripBlockComments(text);

  char keyPath[LANGUAGE_BASE_LENGTH + 16];
  LanguagePath(keyPath, sizeof keyPath, folder, language, KEY_BASE_LENGTH, "_Key.cfg");
  char* keyFile = ReadTextFile(keyPath);
  BuildKeyNames(keyFile);
  delete[] keyFile;

  LoadLanguage(folder, language, 0);
  if (DevModeOn()) WarnDuplicates(table);
  const bool english = IsEnglish(language);
  SetBuiltInTexts(english);
  if (!english) LoadLanguage(folder, "English", 1);
}

const char* GetText(const char* code, int warn) {
  if (code) {
    for (SLangTable* table : {&g_CurrentLanguage, &g_FallbackLanguage}) {
      SLangText* found = FindEntry(*table, code);
      if (!found) continue;
      found->m_Used = 1;
      return found->m_Text[0] ? found->m_Text : found->m_Code;
    }
  }
  if (!warn) return nullptr;
  // The menu being parsed or worked on, as every menu warning names it.
  std::printf("Warning: unknown TextCode '%s' in menu '%s'\n", code ? code : "", CurrentMenuName());
  return k_UnknownCode;
}

const char* GetKeyName(int k) { return k >= 0 && k < NUM_KEY_NAMES && g_KeyNames[k] ? g_KeyNames[k] : ""; }

void FreeLanguageTables() {
  ResetBuiltInTexts();
  FreeTable(g_CurrentLanguage);
  FreeTable(g_FallbackLanguage);
  for (const char*& name : g_KeyNames) name = nullptr;
}
