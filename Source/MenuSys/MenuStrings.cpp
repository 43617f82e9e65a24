// The store is filled from the start of one buffer and never compacted, so a
// stored pointer stays valid until FreeStringStore. A full store refuses the
// text instead of handing out another string: a caller that stored the first
// string in place of its own would write a wrong value into a saved setting.
// Lookups go through an open-addressing index over the stored strings (made
// with the store, twice its string count rounded up to a power of two), so a
// large menu set does not search every string for every token.
#include "MenuStrings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Mot3dInit.h"

namespace {

struct SStringStore {
  char* m_Text = nullptr;            // the buffer, strings one after another
  const char** m_Strings = nullptr;  // in storing order
  int* m_Index = nullptr;            // string number + 1 (0 = free slot)
  int m_IndexMask = 0;
  int m_MaxStrings = 0;
  int m_TextSize = 0;
  int m_NumStrings = 0;
  int m_Used = 0;  // bytes of the buffer in use
};

SStringStore s_Store;

uint32_t HashText(const char* text, size_t* length) {
  uint32_t hash = 2166136261u;
  const char* p = text;
  for (; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  *length = static_cast<size_t>(p - text);
  return hash;
}

}  // namespace

const char* InternString(const char* text) {
  if (!text) return nullptr;
  size_t length = 0;
  const uint32_t hash = HashText(text, &length);
  int slot = -1;
  if (s_Store.m_Index) {
    slot = static_cast<int>(hash & static_cast<uint32_t>(s_Store.m_IndexMask));
    while (const int number = s_Store.m_Index[slot]) {
      const char* stored = s_Store.m_Strings[number - 1];
      if (std::strcmp(stored, text) == 0) return stored;
      slot = (slot + 1) & s_Store.m_IndexMask;
    }
  }
  if (s_Store.m_NumStrings >= s_Store.m_MaxStrings) {
    std::printf("Error: Too much ini codes needed (Max = %d)\n", s_Store.m_MaxStrings);
    return nullptr;
  }
  const long long wanted = static_cast<long long>(s_Store.m_Used) + static_cast<long long>(length) + 1;
  if (wanted > s_Store.m_TextSize) {
    std::printf("Error: Too much mem needed for ini codes (%d bytes wanted > Max = %d bytes)\n",
                wanted > 0x7fffffff ? 0x7fffffff : static_cast<int>(wanted), s_Store.m_TextSize);
    return nullptr;
  }
  char* copy = s_Store.m_Text + s_Store.m_Used;
  std::memcpy(copy, text, length + 1);
  s_Store.m_Used = static_cast<int>(wanted);
  s_Store.m_Strings[s_Store.m_NumStrings++] = copy;
  s_Store.m_Index[slot] = s_Store.m_NumStrings;
  return copy;
}

void CreateStringStore(int maxStrings, int textSize) {
  FreeStringStore();
  if (maxStrings < 0) maxStrings = 0;
  if (textSize < 0) textSize = 0;
  int indexSize = 1;
  while (indexSize < 2 * maxStrings + 1) indexSize *= 2;
  s_Store.m_Text = new char[textSize > 0 ? textSize : 1];
  s_Store.m_Strings = new const char*[maxStrings > 0 ? maxStrings : 1];
  s_Store.m_Index = new int[indexSize]();
  s_Store.m_IndexMask = indexSize - 1;
  s_Store.m_MaxStrings = maxStrings;
  s_Store.m_TextSize = textSize;
}

void FreeStringStore() {
  // The main ini may hold stored names and texts (its additions keep their
  // callers' pointers): it takes copies before the buffer goes.
  if (g_MainIni && s_Store.m_Text) g_MainIni->KeepTexts(s_Store.m_Text, s_Store.m_Text + s_Store.m_TextSize);
  delete[] s_Store.m_Text;
  delete[] s_Store.m_Strings;
  delete[] s_Store.m_Index;
  s_Store = SStringStore();
}

int StoredStringCount() { return s_Store.m_NumStrings; }

int LastStringOffset() {
  if (s_Store.m_NumStrings == 0) return 0;
  return static_cast<int>(s_Store.m_Strings[s_Store.m_NumStrings - 1] - s_Store.m_Text);
}
