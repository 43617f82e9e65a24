// Any bytes through the tokenizer as the ini, script and language readers use
// it: strip the block comments, then read tokens and line texts line by line
// into small buffers, and look for blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KelToken.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the buffer size, so the cut rules are reached.
  const int bufferSize = data[0] % 12;
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  StripBlockComments(text.data(), static_cast<int>(text.size()));
  char token[12];
  for (char* line = text.data(); *line; line = NextLine(line)) {
    char* pos = ReadToken(line, token, bufferSize);
    pos = ReadToken(pos, token, bufferSize, 0);
    ReadLineText(pos, token, bufferSize);
    FindKeyword(line, "e+", 1, 1);
  }
  for (const char* pos = FindOpenBrace(text.data()); pos; pos = FindOpenBrace(NextLine(pos))) {}
  return 0;
}
