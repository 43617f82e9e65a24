// What the display's own files share and nothing else sees.
#pragma once

#include <cstdio>

#include "Dispx8.h"

// Releases an object and logs a negative result, as every release does, with
// the file's SOURCE_NAME and the line.
template <typename T>
void ReleaseDispObject(T*& object, const char* source, int line) {
  if (!object) return;
  const HRESULT hr = static_cast<HRESULT>(object->Release());
  if (hr < 0) std::printf("Warning: bad release (%s, on file %s, line %d)\n", D3dErrorName(hr), source, line);
  object = nullptr;
}
#define RELEASE(object) ReleaseDispObject(object, SOURCE_NAME, __LINE__)
