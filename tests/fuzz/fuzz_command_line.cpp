// Any bytes as the game's command line, cut into tokens in place the way the
// framework's start-up reads it: every token must lie inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GameSys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const size_t length = std::strlen(text.data());
  char* cursor = text.data();
  while (*cursor) {
    const int step = TokenizeCommandLine(cursor);
    if (step <= 0 || cursor + step > text.data() + length) std::abort();
    cursor += step;
  }
  return 0;
}
