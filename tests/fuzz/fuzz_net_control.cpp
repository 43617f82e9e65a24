// Any bytes as a control message or a game message's frame: the readers take
// only exact messages, a roster never holds more than a session does, and
// what they take writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PlatNetWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t out[MAX_NET_CONTROL + 1];
  SNetControl control{};
  if (PlatNetParseControl(data, size, &control)) {
    if (control.m_Type == NETCTL_WELCOME && (control.m_Count < 1 || control.m_Count > MAX_NET_PLAYERS)) std::abort();
    if (PlatNetWriteControl(control, out, sizeof out) != size || std::memcmp(out, data, size) != 0) std::abort();
  }
  SNetDataHeader header{};
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
  if (PlatNetParseData(data, size, &header, &payload, &payloadSize)) {
    if (payload + payloadSize != data + size || payloadSize + k_NetDataHeaderSize != size) std::abort();
    if (PlatNetWriteDataHeader(header, out, sizeof out) != k_NetDataHeaderSize ||
        std::memcmp(out, data, k_NetDataHeaderSize) != 0)
      std::abort();
  }
  return 0;
}
