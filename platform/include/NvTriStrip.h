// Triangle strips: the record a mesh keeps its strips in. The strip builder
// itself comes with the model conversion.
#pragma once

enum PrimType { PT_LIST = 0, PT_STRIP = 1, PT_FAN = 2 };

struct PrimitiveGroup {
  PrimType type = PT_STRIP;
  unsigned int numIndices = 0;
  unsigned short* indices = nullptr;  // new[], freed here

  PrimitiveGroup() = default;
  ~PrimitiveGroup() { delete[] indices; }
  PrimitiveGroup(const PrimitiveGroup&) = delete;
  PrimitiveGroup& operator=(const PrimitiveGroup&) = delete;
};
