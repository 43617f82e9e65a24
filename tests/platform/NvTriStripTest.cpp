// The strip builder under every setting: read back by Direct3D's rule, the
// groups give the input triangles with their windings, each exactly once.
#include <NvTriStrip.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

namespace {

using Triangle = std::array<unsigned, 3>;

// One winding, whatever corner it starts from.
Triangle Canonical(unsigned a, unsigned b, unsigned c) {
  // Rotates the smallest corner to the front without swapping two corners, so the winding
  // survives: (2,0,1) and (1,2,0) both become (0,1,2), while (2,1,0) becomes (0,2,1). The strict
  // comparisons expect three different corners.
  if (b < a && b < c) return {b, c, a};
  if (c < a && c < b) return {c, a, b};
  return {a, b, c};
}

// The expected side of the comparison: how often each triangle occurs in each winding. Degenerate
// triangles are dropped here because the builder leaves them out too.
std::map<Triangle, int> Count(const std::vector<unsigned short>& list) {
  std::map<Triangle, int> count;
  for (std::size_t i = 0; i + 2 < list.size(); i += 3) {
    const unsigned a = list[i], b = list[i + 1], c = list[i + 2];
    if (a != b && b != c && a != c) ++count[Canonical(a, b, c)];
  }
  return count;
}

// The actual side, read from the groups under the same keys as Count, so the two maps can be
// compared directly.
std::map<Triangle, int> Decode(const PrimitiveGroup* groups, unsigned short numGroups) {
  std::map<Triangle, int> count;
  for (unsigned short g = 0; g < numGroups; ++g) {
    const PrimitiveGroup& group = groups[g];
    const unsigned short* v = group.indices;
    if (group.type == PT_LIST) {
      EXPECT_EQ(group.numIndices % 3, 0u);
      // No degenerate test here, unlike the strip branch: a list triangle with a repeated corner
      // gets a key that Count cannot hold, and the comparison fails.
      for (unsigned i = 0; i + 2 < group.numIndices; i += 3) ++count[Canonical(v[i], v[i + 1], v[i + 2])];
    } else {
      EXPECT_EQ(group.type, PT_STRIP);
      for (unsigned i = 2; i < group.numIndices; ++i) {
        unsigned a = v[i - 2], b = v[i - 1];
        const unsigned c = v[i];
        // Repeated indices join strips and draw nothing. The position i still advances over them,
        // so they shift the winding of what follows.
        if (a == b || b == c || a == c) continue;
        // Every second triangle of a strip is wound the other way. In 0,1,2,3 the first is
        // (0,1,2); the second is read as 1,2,3 and swapped to (2,1,3), which Canonical turns into
        // (1,3,2).
        if ((i - 2) & 1) std::swap(a, b);
        ++count[Canonical(a, b, c)];
      }
    }
  }
  return count;
}

// A bent grid of quads with a few triangles missing, so strips break.
std::vector<unsigned short> Grid(std::mt19937& random, int width, int height) {
  std::vector<unsigned short> list;
  std::bernoulli_distribution keep(0.9), flip(0.5);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows hold width + 1 vertices. With width 2, at(1, 1) in the first cell is 1 * 3 + 0 + 1 =
      // 4.
      const auto at = [&](int dx, int dy) { return static_cast<unsigned short>((y + dy) * (width + 1) + x + dx); };
      // Either diagonal may split the cell. The four possible triangles turn the same way, so
      // neighbours run along their shared edge in opposite directions, as a strip needs.
      const bool diagonal = flip(random);
      if (keep(random)) {
        if (diagonal) list.insert(list.end(), {at(0, 0), at(1, 0), at(1, 1)});
        else list.insert(list.end(), {at(0, 0), at(1, 0), at(0, 1)});
      }
      if (keep(random)) {
        if (diagonal) list.insert(list.end(), {at(0, 0), at(1, 1), at(0, 1)});
        else list.insert(list.end(), {at(1, 0), at(1, 1), at(0, 1)});
      }
    }
  return list;
}

// Unconnected triangles over a small vertex range, some repeated, some of either winding.
std::vector<unsigned short> Soup(std::mt19937& random, int numTriangles, int numVertices) {
  std::uniform_int_distribution<int> vertex(0, numVertices - 1);
  std::vector<unsigned short> list;
  // Rejected draws are repeated until the count is reached, so numVertices must be at least 3 or
  // the loop would not end.
  while (static_cast<int>(list.size()) < 3 * numTriangles) {
    const int a = vertex(random), b = vertex(random), c = vertex(random);
    if (a == b || b == c || a == c) continue;
    list.insert(list.end(),
                {static_cast<unsigned short>(a), static_cast<unsigned short>(b), static_cast<unsigned short>(c)});
  }
  return list;
}

struct SSettings {
  const char* m_Name;
  unsigned m_CacheSize;
  bool m_Stitch;
  // Counted in triangles, not indices: a strip of n indices holds n - 2.
  unsigned m_MinStripSize;
  bool m_ListsOnly;
};

const SSettings k_Settings[] = {
    {"StitchedCache12", 12, true, 0, false}, {"StitchedCache3", 3, true, 0, false},
    {"StitchedCache0", 0, true, 0, false},   {"StripsCache12", 12, false, 0, false},
    {"StripsMin4", 24, false, 4, false},     {"StripsMin1000", 16, false, 1000, false},
    {"ListsOnly", 12, true, 0, true},        {"ListsOnlyUnstitched", 12, false, 5, true},
};

// The builder's settings are global, so each case sets all four and puts fixed values back
// afterwards; tests outside this fixture depend on that.
class NvTriStripSettings : public ::testing::TestWithParam<SSettings> {
 protected:
  void SetUp() override {
    const SSettings& s = GetParam();
    SetCacheSize(s.m_CacheSize);
    SetStitchStrips(s.m_Stitch);
    SetMinStripSize(s.m_MinStripSize);
    SetListsOnly(s.m_ListsOnly);
  }
  void TearDown() override {
    SetCacheSize(16);
    SetStitchStrips(true);
    SetMinStripSize(0);
    SetListsOnly(false);
  }

  void Check(const std::vector<unsigned short>& list) {
    const SSettings& s = GetParam();
    PrimitiveGroup* groups = nullptr;
    unsigned short numGroups = 0;
    ASSERT_TRUE(GenerateStrips(list.data(), static_cast<unsigned>(list.size()), &groups, &numGroups));
    ASSERT_NE(groups, nullptr);
    ASSERT_GT(numGroups, 0);
    // Equal maps rule out lost, added, duplicated and flipped triangles at once.
    EXPECT_EQ(Decode(groups, numGroups), Count(list));
    if (s.m_ListsOnly) {
      EXPECT_EQ(numGroups, 1);
      EXPECT_EQ(groups[0].type, PT_LIST);
    } else if (s.m_Stitch) {
      EXPECT_EQ(numGroups, 1);
      EXPECT_EQ(groups[0].type, PT_STRIP);
    } else {
      // Strips first, each long enough; at most one list, the last group.
      for (unsigned short g = 0; g < numGroups; ++g) {
        if (groups[g].type == PT_LIST) {
          EXPECT_EQ(g, numGroups - 1);
        } else {
          EXPECT_EQ(groups[g].type, PT_STRIP);
          EXPECT_GE(groups[g].numIndices, 3u);
          // The subtraction is unsigned and would wrap for fewer than two indices; the check above
          // reports that case.
          EXPECT_GE(groups[g].numIndices - 2, s.m_MinStripSize);
        }
      }
    }
    // GenerateStrips hands the array over to the caller.
    delete[] groups;
  }
};

TEST_P(NvTriStripSettings, RandomGridsDecodeToTheirTriangles) {
  std::mt19937 random(1234);
  for (int round = 0; round < 20; ++round) {
    std::uniform_int_distribution<int> side(1, 30);
    SCOPED_TRACE(round);
    Check(Grid(random, side(random), side(random)));
  }
}

TEST_P(NvTriStripSettings, RandomSoupsDecodeToTheirTriangles) {
  std::mt19937 random(99);
  for (int round = 0; round < 20; ++round) {
    std::uniform_int_distribution<int> triangles(1, 400), vertices(3, 300);
    SCOPED_TRACE(round);
    Check(Soup(random, triangles(random), vertices(random)));
  }
}

// The largest index a u16 table holds, and a triangle repeated in both windings.
TEST_P(NvTriStripSettings, EdgeMeshesDecodeToTheirTriangles) {
  Check({0, 1, 2});
  // The two triangles share the edge 65534-65535 in opposite directions, so 65535 has to work as
  // an ordinary vertex inside a strip.
  Check({65533, 65534, 65535, 65535, 65534, 0});
  Check({0, 1, 2, 2, 1, 0, 0, 1, 2});
}

INSTANTIATE_TEST_SUITE_P(NvTriStrip, NvTriStripSettings, ::testing::ValuesIn(k_Settings),
                         [](const ::testing::TestParamInfo<SSettings>& info) { return info.param.m_Name; });

TEST(NvTriStrip, RefusesWhatIsNoTriangleList) {
  const unsigned short list[] = {0, 1, 2, 3, 3, 4, 5, 5, 5};
  struct SCase {
    const unsigned short* m_Indices;
    unsigned m_Count;
  } const cases[] = {
      {nullptr, 3}, {list, 0}, {list, 4}, {list + 3, 6},  // the last: only degenerate triangles
  };
  for (const SCase& c : cases) {
    // Both outputs start with values that are neither null nor zero, so the checks below prove
    // that a refused call clears them.
    PrimitiveGroup* groups = reinterpret_cast<PrimitiveGroup*>(&groups);
    unsigned short numGroups = 7;
    EXPECT_FALSE(GenerateStrips(c.m_Indices, c.m_Count, &groups, &numGroups)) << c.m_Count;
    EXPECT_EQ(groups, nullptr);
    EXPECT_EQ(numGroups, 0);
  }
}

// Triangles with a repeated corner draw nothing and are left out.
TEST(NvTriStrip, LeavesOutDegenerateTriangles) {
  const unsigned short list[] = {0, 0, 1, 0, 1, 2, 4, 4, 4};
  PrimitiveGroup* groups = nullptr;
  unsigned short numGroups = 0;
  SetListsOnly(true);
  ASSERT_TRUE(GenerateStrips(list, 9, &groups, &numGroups));
  // Put back before the asserts below, which can leave the test early.
  SetListsOnly(false);
  ASSERT_EQ(numGroups, 1);
  ASSERT_EQ(groups[0].numIndices, 3u);
  // The builder may start the triangle at another corner, so it is compared in canonical form.
  EXPECT_EQ(Canonical(groups[0].indices[0], groups[0].indices[1], groups[0].indices[2]), (Triangle{0, 1, 2}));
  delete[] groups;
}

}  // namespace
