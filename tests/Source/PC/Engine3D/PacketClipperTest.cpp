// The packet clipper on a packet held in memory (no device): the near cut in
// camera space, the viewport's edges and the perspective-correct attributes,
// and a packet without room. Each packet is followed by guard entries that
// no clipping may touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <set>
#include <utility>
#include <vector>

#include "Dispx8.h"
#include "Mot3dInit.h"
#include "PacketClipper.h"
#include "RenderFrame.h"
#include "RenderPackets.h"
#include "ShaderPasses.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int CAPACITY = 64;
constexpr int GUARD = 8;
constexpr D3DCOLOR GUARD_COLOUR = 0x5A5A5A5Au;
constexpr WORD GUARD_INDEX = 0xA5A5;

class CPacketClipperTest : public testing::Test {
 protected:
  void SetUp() override {
    g_PacketStats = SPacketStats{};
    Open(CAPACITY, CAPACITY);
  }
  void TearDown() override {
    ExpectGuards();
    g_Packet = SPacket{};
    g_PacketStats = SPacketStats{};
    g_FrameCounters = SFrameCounters{};
    g_PassFlags = 0;
  }
  // A packet of vertex 0 alone, with room for so many vertices and indices.
  void Open(int vertices, int indices) {
    m_Vertices.assign(vertices + GUARD, SPacketVertex{});
    for (int i = vertices; i < vertices + GUARD; ++i) m_Vertices[i].m_Diffuse = GUARD_COLOUR;
    m_Indices.assign(indices + GUARD, GUARD_INDEX);
    m_NumVertices = vertices;
    m_NumIndices = indices;
    g_Packet = SPacket{};
    g_Packet.m_Vertices = m_Vertices.data();
    g_Packet.m_Indices = m_Indices.data();
    g_Packet.m_VertexWrite = g_Packet.m_Vertices + 1;
    g_Packet.m_IndexWrite = g_Packet.m_Indices;
    g_Packet.m_NumVertices = 1;
    g_Packet.m_Open = 1;
    g_Packet.m_VertexCapacity = vertices;
    g_Packet.m_IndexCapacity = indices;
    g_FrameCounters = SFrameCounters{};
    g_Viewport[0] = 0.0f, g_Viewport[1] = 0.0f, g_Viewport[2] = 640.0f, g_Viewport[3] = 480.0f;
    g_ProjectionCenter.x = 320.0f, g_ProjectionCenter.y = 240.0f;
    g_DepthSign = -12.5f;
    g_NearZ = 25.0f;
    g_PassFlags = 0;
  }
  void ExpectGuards() const {
    for (int i = m_NumVertices; i < m_NumVertices + GUARD; ++i)
      EXPECT_EQ(m_Vertices[i].m_Diffuse, GUARD_COLOUR) << "vertex " << i;
    for (int i = m_NumIndices; i < m_NumIndices + GUARD; ++i) EXPECT_EQ(m_Indices[i], GUARD_INDEX) << "index " << i;
  }
  // A camera-space point as the pipeline leaves it: projected at 1 / depth,
  // or at 1 / 25 a unit when nearer (and then keeping its depth as z).
  static SPacketVertex Camera(float x, float y, float z, D3DCOLOR diffuse = 0, float u = 0.0f) {
    SPacketVertex v{};
    const float scale = z < 25.0f ? 0.04f : 1.0f / z;
    v.x = 320.0f + x * scale;
    v.y = 240.0f - y * scale;
    v.z = z < 25.0f ? z : 0.5f - 12.5f / z;
    v.rhw = 1.0f / z;
    v.m_Diffuse = diffuse;
    v.m_Uv[0][0] = v.m_Uv[0][1] = u;
    return v;
  }
  static SPacketVertex Screen(float x, float y, float rhw = 0.01f, D3DCOLOR diffuse = 0, float u = 0.0f) {
    SPacketVertex v{};
    v.x = x, v.y = y, v.z = 0.5f, v.rhw = rhw, v.m_Diffuse = diffuse;
    v.m_Uv[0][0] = v.m_Uv[0][1] = u;
    return v;
  }
  // The emitter's part: three new vertices and their triangle.
  WORD* Face(const SPacketVertex& a, const SPacketVertex& b, const SPacketVertex& c) {
    WORD* triangle = g_Packet.m_IndexWrite;
    for (const SPacketVertex* v : {&a, &b, &c}) {
      *g_Packet.m_VertexWrite++ = *v;
      *g_Packet.m_IndexWrite++ = static_cast<WORD>(g_Packet.m_NumVertices++);
    }
    g_Packet.m_NumIndices += 3;
    ++g_FrameCounters.m_Triangles;
    return triangle;
  }
  std::vector<WORD> Indices() const { return {m_Indices.begin(), m_Indices.begin() + g_Packet.m_NumIndices}; }
  const SPacketVertex& Vertex(int i) const { return m_Vertices[i]; }
  // Twice the signed screen area of a triangle of the index list.
  float Area(int triangle) const {
    const SPacketVertex& a = Vertex(m_Indices[3 * triangle]);
    const SPacketVertex& b = Vertex(m_Indices[3 * triangle + 1]);
    const SPacketVertex& c = Vertex(m_Indices[3 * triangle + 2]);
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  }

  std::vector<SPacketVertex> m_Vertices;
  std::vector<WORD> m_Indices;
  int m_NumVertices = 0, m_NumIndices = 0;
};

// z (30, 30, 20): two triangles sharing two new vertices at depth 25, each
// halfway along its edge in camera space.
TEST_F(CPacketClipperTest, ANearCornerIsCutAtTheNearDepthIntoTwoTriangles) {
  WORD* triangle = Face(Camera(-300, 150, 30, 0xFF2040FF, 1.0f), Camera(300, 150, 30, 0x80FF00FF, 1.0f),
                        Camera(0, -100, 20, 0x00000000, 0.0f));
  ClipByZ(triangle, &Vertex(1), &Vertex(2), &Vertex(3), 1);
  EXPECT_EQ(Indices(), (std::vector<WORD>{1, 2, 4, 1, 4, 5}));
  EXPECT_EQ(g_Packet.m_NumVertices, 6);
  EXPECT_EQ(g_Packet.m_VertexWrite, g_Packet.m_Vertices + 6);
  EXPECT_EQ(g_FrameCounters.m_Triangles, 2);
  struct SWant {
    float m_X, m_Y;
    D3DCOLOR m_Diffuse;
  };
  // (150, 25, 25) on c-b and (-150, 25, 25) on c-a; bytes halfway, truncated.
  const SWant want[] = {{326.0f, 239.0f, 0x407F007F}, {314.0f, 239.0f, 0x7F10207F}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const SPacketVertex& v = Vertex(4 + i);
    EXPECT_FLOAT_EQ(v.x, want[i].m_X);
    EXPECT_FLOAT_EQ(v.y, want[i].m_Y);
    EXPECT_FLOAT_EQ(v.rhw, 0.04f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);  // 0.5 - 12.5 / 25
    EXPECT_EQ(v.m_Diffuse, want[i].m_Diffuse);
    EXPECT_FLOAT_EQ(v.m_Uv[0][0], 0.5f);
  }
}

// Every way the corners can lie: the triangles left are all at the near
// depth or beyond and keep the face's winding; without texture coordinates
// the new vertices get none.
TEST_F(CPacketClipperTest, EveryNearCaseKeepsTheWindingInFrontOfTheLimit) {
  struct SCase {
    float m_Z[3];
    int m_Triangles;
  };
  const SCase cases[] = {{{30, 30, 20}, 2}, {{30, 20, 30}, 2}, {{20, 30, 30}, 2},
                         {{40, 10, 10}, 1}, {{10, 40, 10}, 1}, {{10, 10, 40}, 1}};
  const float corners[3][2] = {{-200, -100}, {200, -100}, {0, 200}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_Z[0] << " " << c.m_Z[1] << " " << c.m_Z[2]);
    Open(CAPACITY, CAPACITY);
    SPacketVertex v[3];
    for (int i = 0; i < 3; ++i) v[i] = Camera(corners[i][0], corners[i][1], c.m_Z[i], 0, 1.0f);
    WORD* triangle = Face(v[0], v[1], v[2]);
    const float faceArea = Area(0);
    ClipByZ(triangle, &Vertex(1), &Vertex(2), &Vertex(3), 0);
    ASSERT_EQ(g_Packet.m_NumIndices, 3 * c.m_Triangles);
    EXPECT_EQ(g_Packet.m_NumVertices, 6);
    EXPECT_EQ(g_FrameCounters.m_Triangles, c.m_Triangles);
    for (int t = 0; t < c.m_Triangles; ++t) {
      EXPECT_GT(Area(t) * faceArea, 0.0f) << "triangle " << t;
      for (int k = 0; k < 3; ++k) EXPECT_LE(Vertex(m_Indices[3 * t + k]).rhw, 0.04f + 1e-6f);
    }
    EXPECT_EQ(Vertex(4).m_Uv[0][0], 0.0f);
    EXPECT_EQ(Vertex(5).m_Uv[0][0], 0.0f);
  }
}

// Nothing, or everything, in front of the limit: the clipper changes nothing.
TEST_F(CPacketClipperTest, AFaceWhollyOnOneSideOfTheLimitIsLeftAlone) {
  for (float z : {30.0f, 10.0f}) {
    Open(CAPACITY, CAPACITY);
    WORD* triangle = Face(Camera(-10, 0, z), Camera(10, 0, z), Camera(0, 10, z));
    ClipByZ(triangle, &Vertex(1), &Vertex(2), &Vertex(3), 1);
    EXPECT_EQ(Indices(), (std::vector<WORD>{1, 2, 3})) << z;
    EXPECT_EQ(g_Packet.m_NumVertices, 4) << z;
  }
}

// A vertex on the left or top edge is inside, one on the right or bottom
// edge outside (the right and bottom edges are the first pixels past the view).
TEST_F(CPacketClipperTest, TheRightAndBottomEdgesAreOutside) {
  struct SCase {
    const char* m_Edge;
    float m_X, m_Y;
    bool m_Cut;
  };
  const SCase cases[] = {{"left", 0, 200, false}, {"top", 300, 0, false}, {"right", 640, 200, true},
                         {"bottom", 300, 480, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Edge);
    Open(CAPACITY, CAPACITY);
    WORD* triangle = Face(Screen(c.m_X, c.m_Y), Screen(320, 240), Screen(330, 260));
    ClipToViewport(triangle, CLIP_EDGES, 0);
    EXPECT_EQ(g_Packet.m_NumVertices > 4, c.m_Cut);
    if (!c.m_Cut) {
      EXPECT_EQ(Indices(), (std::vector<WORD>{1, 2, 3}));
    }
    for (WORD i : Indices()) {
      EXPECT_LE(Vertex(i).x, 640.0f);
      EXPECT_LE(Vertex(i).y, 480.0f);
    }
  }
}

// A triangle wholly left of the view becomes the degenerate (0, 0, 0).
TEST_F(CPacketClipperTest, ATriangleOutsideTheViewBecomesDegenerate) {
  WORD* triangle = Face(Screen(-30, 10), Screen(-1, 100), Screen(-20, 400));
  ClipToViewport(triangle, CLIP_EDGES | CLIP_UV, 0);
  EXPECT_EQ(Indices(), (std::vector<WORD>{0, 0, 0}));
  EXPECT_EQ(g_FrameCounters.m_Triangles, 0);
  EXPECT_EQ(g_Packet.m_NumVertices, 4);
}

// Across the left edge at half the screen distance, from rhw 0.5 to 0.25:
// the attributes are a third of the way (perspective), the position and
// depth half of it.
TEST_F(CPacketClipperTest, AttributesAreInterpolatedWithPerspective) {
  SPacketVertex inside = Screen(10, 100, 0.5f, 0x00000000, 0.0f);
  SPacketVertex outside = Screen(-10, 200, 0.25f, 0xFFFFFFFF, 1.0f);
  inside.z = 0.2f, outside.z = 0.6f;
  WORD* triangle = Face(inside, outside, Screen(10, 300, 0.5f));
  ClipToViewport(triangle, CLIP_EDGES | CLIP_UV, 0);
  ASSERT_EQ(g_Packet.m_NumVertices, 6);
  const SPacketVertex& cut = Vertex(4);  // on the edge from the first corner
  EXPECT_FLOAT_EQ(cut.x, 0.0f);
  EXPECT_FLOAT_EQ(cut.y, 150.0f);
  EXPECT_FLOAT_EQ(cut.z, 0.4f);
  EXPECT_FLOAT_EQ(cut.rhw, 0.375f);
  EXPECT_FLOAT_EQ(cut.m_Uv[0][0], 1.0f / 3.0f);
  EXPECT_EQ(cut.m_Diffuse, 0x55555555u);
  EXPECT_EQ(g_FrameCounters.m_Triangles, 2);
}

// A triangle around the whole view is cut to the view's four corners: two
// triangles of the same winding.
TEST_F(CPacketClipperTest, ATriangleAroundTheViewBecomesTheView) {
  WORD* triangle = Face(Screen(-1000, -1000), Screen(3000, -1000), Screen(-1000, 3000));
  const float faceArea = Area(0);
  ClipToViewport(triangle, CLIP_EDGES, 0);
  ASSERT_EQ(g_Packet.m_NumIndices, 6);
  EXPECT_EQ(g_Packet.m_NumVertices, 8);
  std::set<std::pair<float, float>> corners;
  for (WORD i : Indices()) corners.insert({Vertex(i).x, Vertex(i).y});
  EXPECT_EQ(corners, (std::set<std::pair<float, float>>{{0, 0}, {640, 0}, {0, 480}, {640, 480}}));
  EXPECT_GT(Area(0) * faceArea, 0.0f);
  EXPECT_GT(Area(1) * faceArea, 0.0f);
  EXPECT_FLOAT_EQ(std::abs(Area(0)) + std::abs(Area(1)), 2.0f * 640.0f * 480.0f);
}

// Faces of every size and depth around a small view: what both cuts leave is
// in front of the limit and inside the view, and never takes more than the
// room an emitter keeps for one face.
TEST_F(CPacketClipperTest, NoFaceTakesMoreThanTheRoomKeptForIt) {
  unsigned seed = 12345;
  auto next = [&seed](float low, float high) {
    seed = seed * 1103515245u + 12345u;
    return low + (high - low) * static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  int mostVertices = 0, mostIndices = 0;
  for (int face = 0; face < 4000; ++face) {
    Open(CAPACITY, CAPACITY);
    g_Viewport[0] = 300.0f, g_Viewport[1] = 200.0f, g_Viewport[2] = 340.0f, g_Viewport[3] = 280.0f;
    SPacketVertex v[3];
    int nearCorners = 0;
    for (SPacketVertex& corner : v) {
      const float z = next(5.0f, 80.0f);
      corner = Camera(next(-60.0f, 60.0f) * z, next(-60.0f, 60.0f) * z, z);
      nearCorners += z < 25.0f;
    }
    if (nearCorners == 3) continue;  // culled before emission: the corners share a flag
    const bool nearCorner = nearCorners > 0;
    WORD* triangle = Face(v[0], v[1], v[2]);
    if (nearCorner)
      ClipByZ(triangle, &Vertex(1), &Vertex(2), &Vertex(3), 1);
    else
      ClipToViewport(triangle, CLIP_EDGES | CLIP_UV, 0);
    mostVertices = std::max(mostVertices, g_Packet.m_NumVertices - 1);
    mostIndices = std::max(mostIndices, g_Packet.m_NumIndices);
    ASSERT_LE(g_Packet.m_NumVertices - 1, MAX_CLIPPED_FACE_VERTICES) << face;
    ASSERT_LE(g_Packet.m_NumIndices, MAX_CLIPPED_FACE_INDICES) << face;
    ASSERT_EQ(g_PacketStats.m_DroppedFaces, 0) << face;
    for (WORD i : Indices()) {
      if (i == 0) continue;  // a triangle the cut removed
      const SPacketVertex& out = Vertex(i);
      if (nearCorner) {
        ASSERT_LE(out.rhw, 0.04f + 1e-6f) << face;
      }
      if (Indices() == std::vector<WORD>{1, 2, 3}) continue;  // a face inside the view is not touched
      ASSERT_GE(out.x, 300.0f) << face;
      ASSERT_LE(out.x, 340.0f) << face;
      ASSERT_GE(out.y, 200.0f) << face;
      ASSERT_LE(out.y, 280.0f) << face;
    }
  }
  // The faces reached deep cuts: both halves of a near cut cut by the view.
  EXPECT_GE(mostVertices, 12);
  EXPECT_GE(mostIndices, 18);
}

// A packet without room for what the cut needs: the face is left out (the
// first time warned), nothing is written past the packet.
TEST_F(CPacketClipperTest, ACutWithoutRoomDropsTheFace) {
  const int savedSize = g_PacketSize;
  g_PacketSize = 1;
  CaptureStdout();
  Open(5, 3);  // vertex 0, the face and one vertex more
  WORD* triangle = Face(Camera(-300, 150, 30), Camera(300, 150, 30), Camera(0, -100, 20));
  ClipByZ(triangle, &Vertex(1), &Vertex(2), &Vertex(3), 1);
  EXPECT_EQ(Indices(), (std::vector<WORD>{0, 0, 0}));
  EXPECT_EQ(g_Packet.m_NumVertices, 4);
  ExpectGuards();
  Open(6, 3);  // room for the near cut's vertices, not its second triangle
  triangle = Face(Camera(-300, 150, 30), Camera(300, 150, 30), Camera(0, -100, 20));
  ClipByZ(triangle, &Vertex(1), &Vertex(2), &Vertex(3), 1);
  EXPECT_EQ(Indices(), (std::vector<WORD>{0, 0, 0}));
  ExpectGuards();
  Open(5, 3);
  triangle = Face(Screen(-1000, -1000), Screen(3000, -1000), Screen(-1000, 3000));
  ClipToViewport(triangle, CLIP_EDGES, 0);
  EXPECT_EQ(Indices(), (std::vector<WORD>{0, 0, 0}));
  g_PacketSize = savedSize;
  EXPECT_EQ(g_PacketStats.m_DroppedFaces, 3);
  EXPECT_EQ(GetCapturedStdout(), "Warning: a face does not fit in a packet (PacketSize 1); it is not drawn\n");
}

}  // namespace
