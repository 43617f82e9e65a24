// Any bytes as a stream of scene lights: NewLight reads one after the other
// until the data ends; equal range and fall-off start (or equal cone
// cosines) give a factor of 0, never an infinity, and a light read writes the
// same bytes a second time round.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BorrowedFile.h"
#include "Entity.h"
#include "FuzzFolder.h"
#include "KelFile.h"

namespace {

#define Check(ok) FuzzCheckAt((ok), __LINE__)

std::vector<char> Written(CLight* light, size_t room) {
  std::vector<char> out(room);
  CBorrowedFile file(out.data(), static_cast<int>(room));
  const int n = light->SaveValues(&file);
  Check(n > 0 && static_cast<size_t>(n) <= room);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<char> bytes(data, data + size);
  CBorrowedFile stream(bytes.data(), static_cast<int>(size));
  while (stream.GetPosition() < stream.GetLength()) {
    const __int64 before = stream.GetPosition();
    CLight* light = NewLight(&stream);
    Check(stream.GetPosition() > before && stream.GetPosition() <= stream.GetLength());
    if (!light) continue;
    // Equal range and fall-off start, or equal cone cosines, give 0, never an infinity.
    if (light->m_Range == light->m_FallOffStart) Check(light->m_FallOffFactor == 0.0f);
    if (light->m_InnerCosine == light->m_OuterCosine) Check(light->m_SpotFactor == 0.0f);
    // The fixed records and the data block as read.
    const size_t room = 200 + static_cast<size_t>(light->m_DataSize);
    const std::vector<char> first = Written(light, room);
    std::vector<char> copy = first;
    CBorrowedFile again(copy.data(), static_cast<int>(copy.size()));
    CLight* read = NewLight(&again);
    Check(read != nullptr && again.GetPosition() == again.GetLength());
    Check(Written(read, room) == first);
    delete read;
    delete light;
  }
  return 0;
}
