// The strip builder over meshoptimizer: the triangles are first put in the
// order that suits a FIFO vertex cache of the set size, then stripified.
// meshoptimizer keeps each triangle's winding under the usual strip rule, so
// only the grouping is ours: one stitched strip, a group a strip with the
// short ones gathered into a final list, or a single list.
#include <NvTriStrip.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

constexpr unsigned int k_MinCacheSize = 3;  // the cache optimizer's smallest
constexpr unsigned int k_Restart = std::numeric_limits<unsigned int>::max();
constexpr std::size_t k_MaxGroups = std::numeric_limits<unsigned short>::max();

struct SStripSettings {
  unsigned int m_CacheSize = 16;
  bool m_Stitch = true;
  unsigned int m_MinStripSize = 0;
  bool m_ListsOnly = false;
};
SStripSettings g_StripSettings;

bool Degenerate(unsigned int a, unsigned int b, unsigned int c) { return a == b || b == c || a == c; }

void Fill(PrimitiveGroup& group, PrimType type, const unsigned int* indices, std::size_t count) {
  group.type = type;
  group.numIndices = static_cast<unsigned int>(count);
  group.indices = new unsigned short[count];
  for (std::size_t i = 0; i < count; ++i) group.indices[i] = static_cast<unsigned short>(indices[i]);
}

// The triangles of one strip by Direct3D's rule, appended as a list.
void AppendStripTriangles(const unsigned int* strip, std::size_t count, std::vector<unsigned int>& list) {
  for (std::size_t i = 2; i < count; ++i) {
    unsigned int a = strip[i - 2], b = strip[i - 1];
    const unsigned int c = strip[i];
    if (Degenerate(a, b, c)) continue;
    if ((i - 2) & 1) std::swap(a, b);
    list.insert(list.end(), {a, b, c});
  }
}

}  // namespace

void SetCacheSize(unsigned int cacheSize) { g_StripSettings.m_CacheSize = cacheSize; }
void SetStitchStrips(bool stitchStrips) { g_StripSettings.m_Stitch = stitchStrips; }
void SetMinStripSize(unsigned int minSize) { g_StripSettings.m_MinStripSize = minSize; }
void SetListsOnly(bool listsOnly) { g_StripSettings.m_ListsOnly = listsOnly; }

bool GenerateStrips(const unsigned short* indices, unsigned int numIndices, PrimitiveGroup** primGroups,
                    unsigned short* numGroups) {
  if (primGroups) *primGroups = nullptr;
  if (numGroups) *numGroups = 0;
  if (!indices || !primGroups || !numGroups || numIndices == 0 || numIndices % 3 != 0) return false;

  std::vector<unsigned int> triangles;
  triangles.reserve(numIndices);
  std::size_t numVertices = 0;
  for (unsigned int i = 0; i < numIndices; i += 3) {
    const unsigned int a = indices[i], b = indices[i + 1], c = indices[i + 2];
    if (Degenerate(a, b, c)) continue;
    triangles.insert(triangles.end(), {a, b, c});
    numVertices = std::max<std::size_t>(numVertices, std::max({a, b, c}) + 1u);
  }
  if (triangles.empty()) return false;

  const SStripSettings& settings = g_StripSettings;
  std::vector<unsigned int> ordered(triangles.size());
  meshopt_optimizeVertexCacheFifo(ordered.data(), triangles.data(), triangles.size(), numVertices,
                                  std::max(settings.m_CacheSize, k_MinCacheSize));

  if (settings.m_ListsOnly) {
    *primGroups = new PrimitiveGroup[1];
    Fill((*primGroups)[0], PT_LIST, ordered.data(), ordered.size());
    *numGroups = 1;
    return true;
  }

  std::vector<unsigned int> strip(meshopt_stripifyBound(ordered.size()));
  if (settings.m_Stitch) {
    strip.resize(meshopt_stripify(strip.data(), ordered.data(), ordered.size(), numVertices, 0u));
    *primGroups = new PrimitiveGroup[1];
    Fill((*primGroups)[0], PT_STRIP, strip.data(), strip.size());
    *numGroups = 1;
    return true;
  }

  strip.resize(meshopt_stripify(strip.data(), ordered.data(), ordered.size(), numVertices, k_Restart));
  struct SPiece {
    std::size_t m_First, m_Count;
  };
  std::vector<SPiece> strips;
  std::vector<unsigned int> list;
  for (std::size_t first = 0; first < strip.size();) {
    std::size_t end = first;
    while (end < strip.size() && strip[end] != k_Restart) ++end;
    const std::size_t count = end - first;
    // A strip of n indices holds n - 2 triangles; the group table is u16.
    const bool shortStrip = count < 3 || count - 2 < settings.m_MinStripSize;
    if (shortStrip || strips.size() + 1 >= k_MaxGroups) AppendStripTriangles(&strip[first], count, list);
    else strips.push_back({first, count});
    first = end + 1;
  }
  const std::size_t total = strips.size() + (list.empty() ? 0 : 1);
  *primGroups = new PrimitiveGroup[total];
  for (std::size_t g = 0; g < strips.size(); ++g)
    Fill((*primGroups)[g], PT_STRIP, &strip[strips[g].m_First], strips[g].m_Count);
  if (!list.empty()) Fill((*primGroups)[strips.size()], PT_LIST, list.data(), list.size());
  *numGroups = static_cast<unsigned short>(total);
  return true;
}
