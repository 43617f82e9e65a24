// The engine's settings store: one ini file held whole in memory. The text is
// read once, its block comments stripped, and cut in place into sections and
// entries kept in two sorted lists; values stay text until a number is stored.
// Every read passes a default; a key this ini lacks is looked up in the parent.
// Additions come from fixed pools (Reserve) and use the caller's strings, which
// must outlive the ini. Save writes the loaded text back byte for byte with the
// current values in place of the old ones.
//
// The settings program's build (KEL_SETTINGS_PROGRAM) compares section and key
// names without case and reads integers with the unsigned conversion alone.
#pragma once

#include <deque>
#include <string>

#include "ChainedList.h"

constexpr int INI_NAME_SIZE = 64;

class CKelIni {
 public:
  struct SEntry;

  struct SSection : public CChainedList {
    SEntry* Find(const char* key);
    int SetString(const char* key, const char* text, CKelIni* ini);
    int SetNumber(const char* key, double value, CKelIni* ini);

    const char* m_Name = nullptr;
    int m_NumEntries = 0;
    SEntry* m_FirstEntry = nullptr;
    int m_Added = 0;
    int m_NoSave = 0;
    // Where the header stood: the character its name's NUL replaced, and the
    // parsed entries that follow it (they are contiguous in text order).
    char m_NameEnd = 0;
    int m_FirstParsedEntry = 0;
    int m_NumParsedEntries = 0;
  };

  struct SEntry : public CChainedList {
    double GetDouble() const;

    const char* m_Key = nullptr;
    const char* m_Value = nullptr;        // null while the entry holds a number
    const char* m_LoadedValue = nullptr;  // the value as read; where it stood in the text
    double m_Number = 0.0;
    SSection* m_Section = nullptr;
    char m_KeyEnd = 0;
    char m_ValueEnd = 0;
    int m_HasEquals = 0;  // read as 'key = value' (else a bare key with an empty value)
  };

  explicit CKelIni(const char* path = nullptr);
  ~CKelIni();
  CKelIni(const CKelIni&) = delete;
  CKelIni& operator=(const CKelIni&) = delete;

  // 1 when the file opened (from disk or a Pak), else 0 and an empty ini.
  int Load(const char* path);
  // Empties the ini: additions, pools, text and parsed records.
  void Release();
  // Pools for the sections and entries added at run time (after Load).
  void Reserve(int sections, int entries);
  // Writes to path (null: the ini's name, the whole path given to Load while
  // the name field holds its cut); 1, or 0 with a warning when the file cannot
  // be written. The old file stays whole until the new one is complete, unless
  // its folder takes no new file: then the file itself is rewritten.
  int Save(const char* path = nullptr);

  int GetString(const char* section, const char* key, const char* defaultText, char* buffer, int size);
  const char* GetStringPtr(const char* section, const char* key, const char* defaultText);
  int GetInt(const char* section, const char* key, int defaultValue);
  double GetDouble(const char* section, const char* key, double defaultValue);
  int SetString(const char* section, const char* key, const char* text);
  int SetNumber(const char* section, const char* key, double value);
  SSection* FindSection(const char* name, int create = 0);
  // This ini only (no parent); null when either name is null.
  SEntry* FindEntry(const char* section, const char* key);
  SSection* SetSectionNoSave(const char* name, int flag, int create = 0);
  // Removes every addition; with restore, every loaded entry gets its text back.
  void DropAdditions(int restore);
  // Additions keep their callers' pointers: before a caller frees the memory
  // [begin, end) its texts lie in, the ini takes copies of every section name,
  // key and text of its records that point there.
  void KeepTexts(const void* begin, const void* end);

  // Fields in the order the ini keeps them.
  SSection* m_ParsedSections = nullptr;
  SSection* m_FirstSection = nullptr;
  SEntry* m_ParsedEntries = nullptr;
  int m_NumSections = 0;
  int m_NumEntries = 0;
  SSection* m_SectionPool = nullptr;
  SEntry* m_EntryPool = nullptr;
  int m_SectionPoolSize = 0;
  int m_EntryPoolSize = 0;
  int m_SectionsUsed = 0;
  int m_EntriesUsed = 0;
  char* m_Text = nullptr;
  int m_TextSize = 0;
  char m_Name[INI_NAME_SIZE] = {};
  CKelIni* m_Parent = nullptr;

 private:
  // Length of the text after comment stripping; the parser's NULs lie inside it.
  int m_TextLength = 0;
  // Where the parsed text ends: the first NUL byte of the file, or the end.
  // What follows such a byte is not read, but Save writes it back.
  int m_HeadLength = 0;
  // The path given to Load, whole: m_Name keeps at most 63 characters of it.
  std::string m_Path;
  // The copies KeepTexts took; a deque never moves them.
  std::deque<std::string> m_KeptTexts;

  void CountLines();
  void Parse();
  void InsertSection(SSection* section);
  void InsertEntry(SSection* section, SEntry* entry);
  // The first entry along the parent chain; numbers pass over as absent when asked.
  SEntry* Lookup(const char* section, const char* key, bool textOnly);
  SEntry* AddEntry(const char* section, const char* key);
  bool IsPoolEntry(const SEntry* entry) const;
};

// The text Save writes for a number: "%g" below 524288, whole positive values
// as integers, others with six decimals.
char* FormatIniNumber(double value, char* buffer, int size);

// The integer conversion of the ini: automatic base ("0x" hexadecimal, a
// leading "0" octal), a leading '-' negates, saturating at 32 bits.
unsigned long IniStrtoul(const char* text);
// Decimal floating-point text in the "C" notation whatever the locale; 0 when
// there is no number.
double IniStrtod(const char* text);
