// The ini reader and writer. The parser cuts the text in place: a NUL replaces
// the character that ended each section name, key and value, and that
// character is kept in the record, so Save can write every byte back.
#include "KelIni.h"

#include <crtstring.h>
#include <fileapi.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "KelFile.h"
#include "KelPak.h"
#include "KelString.h"
#include "KelToken.h"

namespace {

// A parent chain longer than this is taken for a loop.
constexpr int MAX_PARENT_DEPTH = 32;
constexpr int NUMBER_SIZE = 32;

// Section and key order: unsigned bytes, with case in the game, without (the
// lower-case fold) in the settings program.
int CompareNames(const char* a, const char* b) {
#if KEL_SETTINGS_PROGRAM
  return _stricmp(a, b);
#else
  return std::strcmp(a, b);
#endif
}

// Truncation toward zero as the processor does it: what is out of range (or
// not a number) becomes the "integer indefinite" 0x80000000.
int TruncateToInt(double value) {
  // -2147483648.9 still truncates to the smallest int, so the lower bound lies one below it and is
  // excluded. A NaN fails both comparisons and falls through.
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int>(value);
  return static_cast<int>(0x80000000u);
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsComment(const char* p) { return p[0] == '/' && p[1] == '/'; }

// Lines inside a section that hold no entry.
bool IsPassedOver(const char* line) {
  // CountLines and Parse both rely on this test, so the arrays sized by the first fit the second.
  // A line that starts with a blank counts as no entry, even when text follows.
  return !*line || IsLineEnd(*line) || IsBlank(*line) || *line == ';' || IsComment(line);
}

// The text Save produces, through a small buffer; remembers a failed write.
class CIniWriter {
 public:
  // The writer does not own the file and does not flush by itself at the end: Flush has to be
  // called before the file is closed.
  explicit CIniWriter(CKelFile* file) : m_File(file) {}
  void Put(const char* text, long long length) {
    while (length > 0) {
      if (m_Fill == sizeof(m_Buffer)) Flush();
      long long n = static_cast<long long>(sizeof(m_Buffer)) - m_Fill;
      if (n > length) n = length;
      std::memcpy(m_Buffer + m_Fill, text, static_cast<size_t>(n));
      m_Fill += static_cast<int>(n);
      text += n;
      length -= n;
    }
  }
  void Put(const char* text) { Put(text, static_cast<long long>(std::strlen(text))); }
  void PutChar(char c) { Put(&c, 1); }
  // The text from from up to to (nothing when to does not lie after from).
  void PutSpan(const char* from, const char* to) {
    if (to > from) Put(from, to - from);
  }
  void Flush() {
    // A short write counts as failed too. The buffer is emptied either way, so the writing runs on
    // and Save asks once at the end.
    if (m_Fill > 0 && m_File->Write(m_Buffer, m_Fill) != m_Fill) m_Failed = true;
    m_Fill = 0;
  }
  bool Failed() const { return m_Failed; }

 private:
  CKelFile* m_File;
  char m_Buffer[4096];
  int m_Fill = 0;
  bool m_Failed = false;
};

void PutValue(CIniWriter& out, const CKelIni::SEntry& entry) {
  // A null m_Value marks an entry whose value is the number in m_Number; the setters and getters
  // keep to the same rule.
  if (entry.m_Value) {
    out.Put(entry.m_Value);
  } else {
    char number[NUMBER_SIZE];
    out.Put(FormatIniNumber(entry.m_Number, number, NUMBER_SIZE));
  }
}

// The locale may print a decimal comma; the files always hold a point.
void UseDecimalPoint(char* text) {
  const char* point = std::localeconv()->decimal_point;
  if (!point || (point[0] == '.' && point[1] == 0) || !point[0]) return;
  const size_t length = std::strlen(point);
  char* found = std::strstr(text, point);
  if (!found) return;
  *found = '.';
  std::memmove(found + 1, found + length, std::strlen(found + length) + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Numbers

unsigned long IniStrtoul(const char* text) {
  const char* p = text ? text : "";
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int base = 10;
  // The prefix counts only with a hex digit behind it: "0x1F" gives 31, while "0xg" is read as
  // octal and stops at the x with 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      ((p[2] >= '0' && p[2] <= '9') || (FoldCase(p[2]) >= 'a' && FoldCase(p[2]) <= 'f'))) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  unsigned long long value = 0;
  bool overflow = false;
  for (;; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (FoldCase(*p) >= 'a' && FoldCase(*p) <= 'z') digit = FoldCase(*p) - 'a' + 10;
    else break;
    if (digit >= base) break;
    // value is at most 32 bits wide here, so the product cannot overflow 64 bits however many
    // digits follow.
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      value = 0xFFFFFFFFull;
    }
  }
  // As on a 32-bit runtime: too large saturates, whatever the sign.
  if (overflow) return 0xFFFFFFFFul;
  const unsigned long result = static_cast<unsigned long>(value & 0xFFFFFFFFull);
  // A minus sign wraps as unsigned arithmetic does: "-1" gives 0xFFFFFFFF and "-0" stays 0.
  return negative ? static_cast<unsigned long>((0x100000000ull - result) & 0xFFFFFFFFull) : result;
}

double IniStrtod(const char* text) {
  const char* p = text ? text : "";
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // from_chars takes a minus sign of its own, so without this test "--5" would be read as 5.
  if (*p == '+' || *p == '-') return 0.0;
  double value = 0.0;
  const char* end = p + std::strlen(p);
  std::from_chars_result result;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    result = std::from_chars(p + 2, end, value, std::chars_format::hex);
    if (result.ec == std::errc::invalid_argument) value = 0.0;
  } else {
    result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) value = 0.0;
  }
  if (result.ec == std::errc::result_out_of_range) {
    // Like strtod: an overflow gives infinity, an underflow 0 (from_chars leaves value untouched).
    const char* e = p;
    while (*e && FoldCase(*e) != 'e') ++e;
    value = (*e && e[1] == '-') ? 0.0 : HUGE_VAL;
  }
  return negative ? -value : value;
}

char* FormatIniNumber(double value, char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  int written;
  // %g keeps six significant digits: 1234.5678 becomes 1234.57. Whole numbers of seven digits or
  // more would gain an exponent that way, so 3000000000 is written by %u in full; a large fraction
  // such as 600000.5 gets six decimals.
  if (std::fabs(value) < 524288.0) {
    written = std::snprintf(buffer, size, "%g", value);
  } else if (value > 0 && value == std::floor(value) && value < 4294967296.0) {
    written = std::snprintf(buffer, size, "%u", static_cast<unsigned>(value));
  } else if (value > 0 && value == std::floor(value)) {
    written = std::snprintf(buffer, size, "%.0f", value);
  } else {
    written = std::snprintf(buffer, size, "%f", value);
  }
  // What does not fit in the buffer is written with as many digits as it takes to read back.
  if (written < 0 || written >= size) std::snprintf(buffer, size, "%.17g", value);
  UseDecimalPoint(buffer);
  return buffer;
}

// ---------------------------------------------------------------------------
// Records

CKelIni::SEntry* CKelIni::SSection::Find(const char* key) {
  if (!key) return nullptr;
  for (SEntry* entry = m_FirstEntry; entry; entry = static_cast<SEntry*>(entry->next)) {
    const int order = CompareNames(entry->m_Key, key);
    if (order == 0) return entry;
    // The list is sorted by CompareNames, so the first greater key ends the search. Insertion has
    // to use the same order or keys would be missed.
    if (order > 0) break;
  }
  return nullptr;
}

// Only the pointer is stored: the text has to outlive the entry's use of it. A key the section
// lacks is handed to the ini, which may add it from its pool; without an ini nothing is set.
int CKelIni::SSection::SetString(const char* key, const char* text, CKelIni* ini) {
  if (SEntry* entry = Find(key)) {
    entry->m_Value = text;
    return 1;
  }
  return ini ? ini->SetString(m_Name, key, text) : 0;
}

int CKelIni::SSection::SetNumber(const char* key, double value, CKelIni* ini) {
  if (SEntry* entry = Find(key)) {
    entry->m_Value = nullptr;
    entry->m_Number = value;
    return 1;
  }
  return ini ? ini->SetNumber(m_Name, key, value) : 0;
}

double CKelIni::SEntry::GetDouble() const { return m_Value ? IniStrtod(m_Value) : m_Number; }

// ---------------------------------------------------------------------------
// Load and parse

CKelIni::CKelIni(const char* path) {
  if (path) Load(path);
}

CKelIni::~CKelIni() { Release(); }

void CKelIni::Release() {
  // Added records are linked among parsed ones, so they come out of the lists before any array is
  // freed.
  DropAdditions(0);
  delete[] m_SectionPool;
  delete[] m_EntryPool;
  m_SectionPool = nullptr;
  m_EntryPool = nullptr;
  m_SectionPoolSize = m_EntryPoolSize = 0;
  // The lists link records of the arrays being freed: cut them first.
  for (int i = 0; i < m_NumEntries; ++i) m_ParsedEntries[i].prev = m_ParsedEntries[i].next = nullptr;
  for (int i = 0; i < m_NumSections; ++i) m_ParsedSections[i].prev = m_ParsedSections[i].next = nullptr;
  delete[] m_ParsedSections;
  delete[] m_ParsedEntries;
  m_ParsedSections = nullptr;
  m_ParsedEntries = nullptr;
  m_FirstSection = nullptr;
  m_NumSections = m_NumEntries = 0;
  delete[] m_Text;
  m_Text = nullptr;
  m_TextSize = 0;
  m_TextLength = 0;
  m_HeadLength = 0;
  m_KeptTexts.clear();
}

// Copies each name, key and value that lies in [begin, end) into m_KeptTexts and points its record
// at the copy, so that these three no longer depend on that memory.
void CKelIni::KeepTexts(const void* begin, const void* end) {
  const auto first = reinterpret_cast<uintptr_t>(begin);
  const auto last = reinterpret_cast<uintptr_t>(end);
  auto keep = [&](const char*& text) {
    const auto at = reinterpret_cast<uintptr_t>(text);
    if (!text || at < first || at >= last) return;
    m_KeptTexts.emplace_back(text);
    // The records keep pointers into the stored strings, so m_KeptTexts has to be a container that
    // does not move its elements as it grows.
    text = m_KeptTexts.back().c_str();
  };
  for (SSection* s = m_FirstSection; s; s = static_cast<SSection*>(s->next)) {
    keep(s->m_Name);
    for (SEntry* e = s->m_FirstEntry; e; e = static_cast<SEntry*>(e->next)) {
      keep(e->m_Key);
      keep(e->m_Value);
    }
  }
}

int CKelIni::Load(const char* path) {
  CKelFile* file = path ? OpenFile(path, 4) : nullptr;
  Strncpy(m_Name, path, INI_NAME_SIZE);
  m_Path = path ? path : "";
  // The old contents go even when the file did not open. The addition pools go as well, so Reserve
  // has to come after Load.
  Release();
  const long long length = file ? file->GetLength() : -1;
  // The text's size is an int; a file that cannot be held is refused, not a crash.
  char* text = file && length >= 0 && length < INT_MAX ? new (std::nothrow) char[length + 1] : nullptr;
  if (file && !text) {
    printf("Warning: ini file '%s' is too large !\n", path);
    file->Close();
    file = nullptr;
  }
  if (!file) {
    m_Text = new char[1];
    m_Text[0] = 0;
    m_TextSize = 1;
    return 0;
  }
  m_TextSize = static_cast<int>(length) + 1;
  m_Text = text;
  int got = 0;
  while (got < length) {
    const int n = file->Read(m_Text + got, static_cast<int>(length) - got);
    if (n <= 0) break;
    got += n;
  }
  file->Close();
  m_Text[got] = 0;
  // Comments are stripped, and the text parsed, up to the first NUL byte; the
  // bytes after it move down with the rest of the buffer and are kept for Save.
  const int head = static_cast<int>(std::strlen(m_Text));
  m_HeadLength = static_cast<int>(StripBlockComments(m_Text, got + 1) - m_Text);
  // With 100 bytes read, the first NUL at 60 and 10 bytes of comments taken out, the head is 50
  // long and the text 100 - (60 - 50) = 90.
  m_TextLength = got - (head - m_HeadLength);
  CountLines();
  // Headers without a single entry are not parsed; with no sections Save writes the text back as
  // one span.
  if (m_NumEntries > 0) Parse();
  else m_NumSections = 0;
  return 1;
}

void CKelIni::CountLines() {
  m_NumSections = m_NumEntries = 0;
  const char* line = m_Text;
  while (*line && *line != '[') line = NextLine(line);
  for (; *line; line = NextLine(line)) {
    if (*line == '[') ++m_NumSections;
    else if (!IsPassedOver(line)) ++m_NumEntries;
  }
}

void CKelIni::Parse() {
  // Allocated once at their final size, because the lists hold pointers to the records, which must
  // not move.
  m_ParsedSections = new SSection[m_NumSections];
  m_ParsedEntries = new SEntry[m_NumEntries];
  int sections = 0, entries = 0;
  char* line = m_Text;
  while (*line && *line != '[') line = NextLine(line);
  while (*line == '[' && sections < m_NumSections) {
    SSection* section = &m_ParsedSections[sections++];
    char* name = line + 1;
    char* end = name;
    while (*end && *end != ']' && !IsLineEnd(*end)) ++end;
    // The next line has to be found while the terminator is still in place; after it becomes a NUL
    // the text would seem to end there.
    line = NextLine(end);
    section->m_NameEnd = *end;
    *end = 0;
    section->m_Name = name;
    InsertSection(section);
    // A section's entries lie together in m_ParsedEntries in file order, which Save follows, while
    // its linked list is sorted for the searches. This index and the count set after the loop tie
    // the two together.
    section->m_FirstParsedEntry = entries;

    while (*line && *line != '[') {
      if (IsPassedOver(line)) {
        line = NextLine(line);
        continue;
      }
      if (entries >= m_NumEntries) break;
      SEntry* entry = &m_ParsedEntries[entries++];
      // In "Width = 640 ; px" the key is "Width", ended by a blank kept in m_KeyEnd, and the value
      // is "640": the scan stops at the ';', the trailing blank is trimmed off, and that blank is
      // kept in m_ValueEnd.
      char* key = line;
      char* keyEnd = key;
      while (*keyEnd && !IsBlank(*keyEnd) && !IsLineEnd(*keyEnd) && *keyEnd != ';' && *keyEnd != '=' &&
             !IsComment(keyEnd))
        ++keyEnd;
      char* after = keyEnd;
      while (IsBlank(*after)) ++after;
      entry->m_Key = key;
      entry->m_KeyEnd = *keyEnd;
      if (*after == '=') {
        char* value = after + 1;
        while (IsBlank(*value)) ++value;
        char* valueEnd = value;
        while (*valueEnd && !IsLineEnd(*valueEnd) && *valueEnd != ';' && !IsComment(valueEnd)) ++valueEnd;
        while (valueEnd > value && IsBlank(valueEnd[-1])) --valueEnd;
        line = NextLine(valueEnd);
        *keyEnd = 0;
        entry->m_ValueEnd = *valueEnd;
        *valueEnd = 0;
        entry->m_Value = value;
        entry->m_HasEquals = 1;
      } else {
        line = NextLine(keyEnd);
        entry->m_ValueEnd = 0;
        *keyEnd = 0;
        // A key without '=' gets the NUL that ended it as its value: an empty text, not null, so
        // it does not pass for a number. Save takes it as unset as long as it stays empty.
        entry->m_Value = keyEnd;
      }
      // Stays at the place in m_Text, so DropAdditions can undo a change and Save knows how much
      // text the old value took up.
      entry->m_LoadedValue = entry->m_Value;
      InsertEntry(section, entry);
    }
    section->m_NumParsedEntries = entries - section->m_FirstParsedEntry;
  }
  // Whatever the walk did not reach holds no records.
  m_NumSections = sections;
  m_NumEntries = entries;
}

void CKelIni::InsertSection(SSection* section) {
  section->m_NumEntries = 0;
  section->m_FirstEntry = nullptr;
  section->m_Added = 0;
  section->m_NoSave = 0;
  // Before the first name that is not smaller: the newest of equal names is found first.
  CChainedList* last = nullptr;
  for (SSection* s = m_FirstSection; s; s = static_cast<SSection*>(s->next)) {
    if (CompareNames(s->m_Name, section->m_Name) >= 0) {
      section->InsertBefore(s);
      if (s == m_FirstSection) m_FirstSection = section;
      return;
    }
    last = s;
  }
  if (last) section->AppendTo(last);
  else m_FirstSection = section;
}

void CKelIni::InsertEntry(SSection* section, SEntry* entry) {
  entry->m_Section = section;
  ++section->m_NumEntries;
  CChainedList* last = nullptr;
  for (SEntry* e = section->m_FirstEntry; e; e = static_cast<SEntry*>(e->next)) {
    // A key repeated in one section goes in front of its equal, so the last line in the file is
    // the one Find returns.
    if (CompareNames(e->m_Key, entry->m_Key) >= 0) {
      entry->InsertBefore(e);
      if (e == section->m_FirstEntry) section->m_FirstEntry = entry;
      return;
    }
    last = e;
  }
  if (last) entry->AppendTo(last);
  else section->m_FirstEntry = entry;
}

// ---------------------------------------------------------------------------
// Additions

void CKelIni::Reserve(int sections, int entries) {
  // Equal sizes reuse the arrays, others replace them; either way the former additions are gone
  // and pointers to them must be dropped. The pools do not grow later: once one is full, further
  // additions to it fail.
  if (sections == m_SectionPoolSize && entries == m_EntryPoolSize) {
    DropAdditions(0);
  } else {
    DropAdditions(0);
    delete[] m_SectionPool;
    delete[] m_EntryPool;
    m_SectionPool = sections > 0 ? new SSection[sections] : nullptr;
    m_EntryPool = entries > 0 ? new SEntry[entries] : nullptr;
    m_SectionPoolSize = sections > 0 ? sections : 0;
    m_EntryPoolSize = entries > 0 ? entries : 0;
  }
  m_SectionsUsed = m_EntriesUsed = 0;
}

bool CKelIni::IsPoolEntry(const SEntry* entry) const {
  return m_EntryPool && entry >= m_EntryPool && entry < m_EntryPool + m_EntriesUsed;
}

void CKelIni::DropAdditions(int restore) {
  // Entries go before sections, because an entry may belong to an added section whose list head
  // and count are still updated here.
  for (int i = 0; i < m_EntriesUsed; ++i) {
    SEntry* entry = &m_EntryPool[i];
    SSection* section = entry->m_Section;
    if (section) {
      if (section->m_FirstEntry == entry) section->m_FirstEntry = static_cast<SEntry*>(entry->next);
      --section->m_NumEntries;
    }
    entry->Unlink();
    entry->m_Section = nullptr;
  }
  for (int i = 0; i < m_SectionsUsed; ++i) {
    SSection* section = &m_SectionPool[i];
    if (m_FirstSection == section) m_FirstSection = static_cast<SSection*>(section->next);
    section->Unlink();
    section->m_FirstEntry = nullptr;
    section->m_NumEntries = 0;
  }
  m_SectionsUsed = m_EntriesUsed = 0;
  // Without restore, parsed entries keep what was set since the load, so those texts have to stay
  // alive. With it, a number is undone as well: the loaded text replaces the null m_Value.
  if (!restore) return;
  for (SSection* s = m_FirstSection; s; s = static_cast<SSection*>(s->next))
    for (SEntry* e = s->m_FirstEntry; e; e = static_cast<SEntry*>(e->next))
      if (e->m_LoadedValue) e->m_Value = e->m_LoadedValue;
}

CKelIni::SSection* CKelIni::FindSection(const char* name, int create) {
  if (!name) return nullptr;
  for (SSection* s = m_FirstSection; s; s = static_cast<SSection*>(s->next)) {
    const int order = CompareNames(s->m_Name, name);
    if (order == 0) return s;
    if (order > 0) break;
  }
  if (!create || m_SectionsUsed >= m_SectionPoolSize) return nullptr;
  SSection* section = &m_SectionPool[m_SectionsUsed++];
  // The name is kept as a pointer, not copied, like added keys and texts.
  section->m_Name = name;
  InsertSection(section);
  section->m_Added = 1;
  return section;
}

CKelIni::SEntry* CKelIni::FindEntry(const char* section, const char* key) {
  if (!section || !key) return nullptr;
  // Of two parsed sections with the same name only the later in the file is searched, as it sorts
  // first.
  SSection* s = FindSection(section);
  return s ? s->Find(key) : nullptr;
}

CKelIni::SSection* CKelIni::SetSectionNoSave(const char* name, int flag, int create) {
  SSection* section = FindSection(name, create);
  if (section) section->m_NoSave = flag;
  return section;
}

CKelIni::SEntry* CKelIni::AddEntry(const char* section, const char* key) {
  // Room is checked before FindSection may create a section, so a full entry pool leaves no empty
  // section behind.
  if (!key || m_EntriesUsed >= m_EntryPoolSize) return nullptr;
  SSection* s = FindSection(section, 1);
  if (!s) return nullptr;
  SEntry* entry = &m_EntryPool[m_EntriesUsed++];
  entry->m_Key = key;
  // A pool slot may have served an earlier addition, so these are reset. The value is left to the
  // caller, which has to set it.
  entry->m_KeyEnd = entry->m_ValueEnd = 0;
  entry->m_HasEquals = 0;
  InsertEntry(s, entry);
  return entry;
}

int CKelIni::SetString(const char* section, const char* key, const char* text) {
  if (SEntry* entry = FindEntry(section, key)) {
    entry->m_Value = text;
    return 1;
  }
  SEntry* entry = AddEntry(section, key);
  if (!entry) return 0;
  entry->m_Value = text;
  entry->m_LoadedValue = text;
  return 1;
}

int CKelIni::SetNumber(const char* section, const char* key, double value) {
  SEntry* entry = FindEntry(section, key);
  if (!entry) {
    entry = AddEntry(section, key);
    if (!entry) return 0;
    entry->m_LoadedValue = nullptr;
  }
  entry->m_Value = nullptr;
  entry->m_Number = value;
  return 1;
}

// ---------------------------------------------------------------------------
// Getters

CKelIni::SEntry* CKelIni::Lookup(const char* section, const char* key, bool textOnly) {
  int depth = 0;
  // The nearest ini that holds the key wins; parents are asked in turn. With textOnly, an entry
  // set to a number is passed over and the search goes on in the parent.
  for (CKelIni* ini = this; ini && depth < MAX_PARENT_DEPTH; ini = ini->m_Parent, ++depth) {
    SEntry* entry = ini->FindEntry(section, key);
    if (entry && (!textOnly || entry->m_Value)) return entry;
  }
  return nullptr;
}

int CKelIni::GetString(const char* section, const char* key, const char* defaultText, char* buffer, int size) {
  SEntry* entry = Lookup(section, key, false);
  const char* text = entry ? entry->m_Value : defaultText;
  char number[NUMBER_SIZE];
  if (entry && !text) {
    std::snprintf(number, sizeof(number), "%g", entry->m_Number);
    UseDecimalPoint(number);
    text = number;
  }
#if KEL_SETTINGS_PROGRAM
  Strncpy(buffer, text, size, 0);
  if (text && size > 0 && static_cast<int>(std::strlen(text)) >= size)
    printf("Warning: strncpy cut '%s' to '%s'\n", text, buffer);
#else
  Strncpy(buffer, text, size);
#endif
  return entry ? 1 : 0;
}

const char* CKelIni::GetStringPtr(const char* section, const char* key, const char* defaultText) {
  // A number has no text to point to, hence textOnly. The pointer leads into the ini's text or a
  // setter's string and lasts no longer than they do.
  SEntry* entry = Lookup(section, key, true);
  return entry ? entry->m_Value : defaultText;
}

int CKelIni::GetInt(const char* section, const char* key, int defaultValue) {
  SEntry* entry = Lookup(section, key, false);
  if (!entry) return defaultValue;
  if (entry->m_Value) {
#if !KEL_SETTINGS_PROGRAM
    // IniStrtoul would stop at the point of "1.5e+06" and give 1; read as a double it gives
    // 1500000.
    if (FindKeyword(entry->m_Value, "e+", 1, 1)) return TruncateToInt(IniStrtod(entry->m_Value));
#endif
    return static_cast<int>(static_cast<unsigned>(IniStrtoul(entry->m_Value)));
  }
  // A positive number goes through 64 bits, so 2^31 to 2^32 - 1 keep their bits.
  const double value = entry->m_Number;
  // 3000000000 comes out as -1294967296, the same 32 bits; from 2^63 on the result is 0.
  if (value > 0)
    return value < 9223372036854775808.0
               ? static_cast<int>(static_cast<unsigned>(static_cast<long long>(value) & 0xFFFFFFFFll))
               : 0;
  return TruncateToInt(value);
}

double CKelIni::GetDouble(const char* section, const char* key, double defaultValue) {
  SEntry* entry = Lookup(section, key, false);
  return entry ? entry->GetDouble() : defaultValue;
}

// ---------------------------------------------------------------------------
// Save

int CKelIni::Save(const char* pathIn) {
  // The name field keeps at most 63 characters: while it holds the cut of the
  // path Load was given, that whole path is the file; a name set since wins.
  const size_t kept = m_Path.size() < INI_NAME_SIZE - 1 ? m_Path.size() : INI_NAME_SIZE - 1;
  const bool nameFromLoad = std::strlen(m_Name) == kept && m_Path.compare(0, kept, m_Name) == 0;
  const std::string path = pathIn ? pathIn : nameFromLoad ? m_Path : m_Name;
  if (path.empty()) {
    printf("Warning: can't create '%s' (read only file ?)\n", path.c_str());
    return 0;
  }

  // The target must take a write before anything is touched: a folder or a
  // file that cannot be written is reported as read-only.
  const bool exists = _access(path.c_str(), 0) == 0;
  if (exists) {
    // Mode 1 asks for a plain file whatever g_OpenMode says, and without a truncate flag the
    // target keeps its bytes.
    CKelFile* probe = OpenDiskFile(path.c_str(), _O_BINARY | _O_WRONLY, 1);
    if (!probe) {
      printf("Warning: can't create '%s' (read only file ?)\n", path.c_str());
      return 0;
    }
    probe->Close();
  }
  // The copy lies in the target's folder, so the old file can stay as it is until the new text is
  // complete.
  const std::string temporary = path + ".saving";
  CKelFile* file = CreateDiskFile(temporary.c_str(), _O_BINARY | _O_RDWR);
  // A folder that takes no new file still lets its files be rewritten: the
  // target is then written in place, with no copy to fall back on.
  const bool inPlace = !file && exists;
  if (inPlace) file = CreateDiskFile(path.c_str(), _O_BINARY | _O_RDWR);
  if (!file) {
    printf("Warning: can't create '%s' (read only file ?)\n", path.c_str());
    return 0;
  }

  CIniWriter out(file);
  const char* text = m_Text ? m_Text : "";
  const char* headEnd = text + (m_Text ? m_HeadLength : 0);
  const char* textEnd = text + (m_Text ? m_TextLength : 0);
  // cursor is the first byte of the loaded text not yet written. Comments, blank lines and spacing
  // between records are copied from it as spans; names, keys and values come from the records, and
  // the kept characters replace the NULs that Parse put in.
  const char* cursor = text;
  bool skipping = false;

  auto writeEntries = [&](SSection* section) {
    SEntry* firstAdded = nullptr;
    for (SEntry* e = section->m_FirstEntry; e; e = static_cast<SEntry*>(e->next))
      if (IsPoolEntry(e)) {
        firstAdded = e;
        break;
      }
    if (firstAdded) {
      // Added entries go in front of the section's first parsed key, after the header's line end
      // and any comments there.
      const SEntry* nextParsed = nullptr;
      for (int i = 0; i < section->m_NumParsedEntries && !nextParsed; ++i) {
        const SEntry* e = &m_ParsedEntries[section->m_FirstParsedEntry + i];
        if (e->m_Key >= cursor) nextParsed = e;
      }
      if (!section->m_Added && nextParsed) {
        out.PutSpan(cursor, nextParsed->m_Key);
        cursor = nextParsed->m_Key;
      } else {
        // With no parsed key to go before, the cursor still stands right behind the header, so a
        // line end is needed first.
        out.Put("\r\n");
      }
      for (SEntry* e = firstAdded; e; e = static_cast<SEntry*>(e->next)) {
        if (!IsPoolEntry(e)) continue;
        out.Put(e->m_Key);
        const int length = static_cast<int>(std::strlen(e->m_Key));
        // Pads the key to column 16 with 8-wide tabs: a length of 5 takes (15 - 5) / 8 + 1 = 2
        // tabs, a length of 8 takes 1.
        if (length < 16)
          for (int tabs = (15 - length) / 8 + 1; tabs > 0; --tabs) out.PutChar('\t');
        out.Put("=\t");
        PutValue(out, *e);
        out.Put("\r\n");
      }
    }
    if (section->m_Added) return;
    for (int i = 0; i < section->m_NumParsedEntries; ++i) {
      const SEntry& e = m_ParsedEntries[section->m_FirstParsedEntry + i];
      out.PutSpan(cursor, e.m_Key);
      out.Put(e.m_Key);
      const char* keyEnd = e.m_Key + std::strlen(e.m_Key);
      if (!e.m_HasEquals) {
        // A bare key: a value set since goes right after it, with an '='.
        if (!e.m_Value || e.m_Value[0]) {
          out.PutChar('=');
          PutValue(out, e);
        }
        cursor = keyEnd;
        // m_KeyEnd is 0 when the key ended the text: no character is left to write, and cursor
        // must not step past the NUL.
        if (e.m_KeyEnd) {
          out.PutChar(e.m_KeyEnd);
          ++cursor;
        }
        continue;
      }
      out.PutChar(e.m_KeyEnd);
      // In "Width = 640" m_KeyEnd gives the blank and this span "= "; in "Width=640" m_KeyEnd is
      // the '=' itself and the span is empty.
      out.PutSpan(keyEnd + 1, e.m_LoadedValue);
      PutValue(out, e);
      // The step is the length of the old value, not the new: after 640 was set to 1024, cursor
      // moves three characters on.
      cursor = e.m_LoadedValue + std::strlen(e.m_LoadedValue);
      if (e.m_ValueEnd) {
        out.PutChar(e.m_ValueEnd);
        ++cursor;
      }
    }
  };

  for (int i = 0; i < m_NumSections; ++i) {
    SSection* section = &m_ParsedSections[i];
    const char* header = section->m_Name - 1;  // its '['
    const char* afterName = section->m_Name + std::strlen(section->m_Name);
    if (section->m_NoSave) {
      if (!skipping) out.PutSpan(cursor, header);
      cursor = afterName + (section->m_NameEnd ? 1 : 0);
      skipping = true;
      continue;
    }
    // After a section left out, the text up to this header was dropped with it, so the '[' has to
    // be put in by hand.
    if (skipping) out.PutChar('[');
    else out.PutSpan(cursor, section->m_Name);
    out.Put(section->m_Name);
    // A header without ']' gets back the line end that closed its name.
    if (section->m_NameEnd) out.PutChar(section->m_NameEnd);
    cursor = afterName + (section->m_NameEnd ? 1 : 0);
    skipping = false;
    writeEntries(section);
  }
  if (!skipping) out.PutSpan(cursor, headEnd);

  bool first = true;
  for (int i = 0; i < m_SectionsUsed; ++i) {
    SSection* section = &m_SectionPool[i];
    if (section->m_NoSave) continue;
    if (first) out.Put("\r\n\r\n");
    first = false;
    out.PutChar('[');
    out.Put(section->m_Name);
    out.PutChar(']');
    writeEntries(section);
    out.Put("\r\n\r\n");
  }
  // The bytes from a NUL byte on, after the added sections, so those are read
  // at the next load.
  out.PutSpan(headEnd, textEnd);
  out.Flush();

  // The system's buffers are forced to disk before the old file is replaced. The handle is read
  // here because Close frees the object.
  bool written = !out.Failed() && _commit(file->m_Handle) == 0;
  if (file->Close() != 0) written = false;
  if (written && !inPlace) {
    // ReplaceFileA needs an existing target and carries over its attributes; a new file is simply
    // renamed.
    written = exists ? ReplaceFileA(path.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr)
                     : MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  if (!written) {
    if (!inPlace) DeleteFileA(temporary.c_str());
    printf("Warning: can't write '%s' (disk full ?)\n", path.c_str());
    return 0;
  }
  return 1;
}
