// The test mode's input script (keys, text, close, focus, resize, lose-device):
// any text parses without fault.
#include <cstddef>
#include <cstdint>

#include <plattest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PlatTestLoadScriptText(reinterpret_cast<const char*>(data), size);
  return 0;
}
