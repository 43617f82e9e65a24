// Any bytes as a discovery datagram: the query and answer readers take only
// whole messages, and what they take writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PlatNetWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t out[MAX_NET_DATAGRAM + 1];
  SNetQuery query{};
  if (PlatNetParseQuery(data, size, &query)) {
    if (!PlatNetIsDiscovery(data, size)) std::abort();
    if (PlatNetWriteQuery(query, out, sizeof out) != size || std::memcmp(out, data, size) != 0) std::abort();
  }
  SNetAnswer answer{};
  if (PlatNetParseAnswer(data, size, &answer)) {
    if (answer.m_NameLength > MAX_NET_NAME || std::strlen(answer.m_Name) > answer.m_NameLength) std::abort();
    if (PlatNetWriteAnswer(answer, out, sizeof out) != size || std::memcmp(out, data, size) != 0) std::abort();
  }
  return 0;
}
