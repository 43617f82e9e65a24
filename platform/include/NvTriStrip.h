// Triangle strips: the record a mesh keeps its strips in, and the strip
// builder. Groups are read by Direct3D's rule (a strip's odd triangles
// reversed, degenerate ones skipped) and then give exactly the input
// triangles with their windings; triangles with a repeated corner draw
// nothing and are left out.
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

// The settings of the next GenerateStrips; they stay until changed.
// Vertex cache size the triangle order is tuned for (below 3 counts as 3).
void SetCacheSize(unsigned int cacheSize);
// On: one strip, its pieces joined by degenerate triangles. Off: a group a strip.
void SetStitchStrips(bool stitchStrips);
// Unstitched strips of fewer triangles go into one list group at the end.
void SetMinStripSize(unsigned int minSize);
// On: a single list group, in cache order.
void SetListsOnly(bool listsOnly);

// Builds the groups of a triangle list (three indices a triangle) into
// *primGroups (new[]) and *numGroups. False, with no groups, for a null or
// empty list, a count that is not a multiple of 3, or only degenerate triangles.
bool GenerateStrips(const unsigned short* indices, unsigned int numIndices, PrimitiveGroup** primGroups,
                    unsigned short* numGroups);
