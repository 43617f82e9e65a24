// The vertex stage's assembly, near and far clipping and viewport, on
// clip-space outputs worked by hand.
#include "SoftVertexClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

SSoftVsOutput Out(float x, float y, float z, float w, float red = 0.0f, float u = 0.0f) {
  SSoftVsOutput o{};
  o.m_Pos[0] = x, o.m_Pos[1] = y, o.m_Pos[2] = z, o.m_Pos[3] = w;
  o.m_Diffuse[0] = red, o.m_Diffuse[3] = 1.0f;
  o.m_Tex[0][0] = u;
  return o;
}

// A 100 x 50 viewport at (10, 20) with depth 0..0.5.
SSoftViewportMap Viewport() {
  SSoftViewportMap vp;
  vp.m_X = 10, vp.m_Y = 20, vp.m_Width = 100, vp.m_Height = 50, vp.m_MinZ = 0.0f, vp.m_MaxZ = 0.5f;
  return vp;
}

TEST(SoftVertexClipTest, TheViewportPlacesDividedPositions) {
  // (x, y, z, w) = (1, 1, 1, 2): x/w = y/w = 0.5, z/w = 0.5.
  const SSoftVsOutput o[] = {Out(1, 1, 1, 2, 1.0f, 0.25f), Out(-4, -4, 0, 4), Out(0, 0, 4, 4)};
  CSoftVertexClipper clipper;
  clipper.Assemble(D3DPT_TRIANGLELIST, o, 3, nullptr, 0, 1, Viewport());
  ASSERT_EQ(clipper.PrimitiveCount(), 1u);
  ASSERT_EQ(clipper.IndexCount(), 3u);
  const SSoftVertex* v = clipper.Vertices();
  // x: 10 + (1 + 0.5) x 50 = 85; y: 20 + (1 - 0.5) x 25 = 32.5; z: 0.5 x 0.5.
  EXPECT_FLOAT_EQ(v[0].m_X, 85.0f);
  EXPECT_FLOAT_EQ(v[0].m_Y, 32.5f);
  EXPECT_FLOAT_EQ(v[0].m_Z, 0.25f);
  EXPECT_FLOAT_EQ(v[0].m_Rhw, 0.5f);
  EXPECT_EQ(v[0].m_Diffuse, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(v[0].m_Tex[0][0], 0.25f);
  // The corner (-1, -1) of the square is the viewport's bottom left; far z is MaxZ.
  EXPECT_FLOAT_EQ(v[1].m_X, 10.0f);
  EXPECT_FLOAT_EQ(v[1].m_Y, 70.0f);
  EXPECT_FLOAT_EQ(v[1].m_Z, 0.0f);
  EXPECT_FLOAT_EQ(v[2].m_Z, 0.5f);
}

TEST(SoftVertexClipTest, TrianglesAreClippedAtTheNearAndFarPlanes) {
  struct SCase {
    const char* m_Name;
    SSoftVsOutput m_V[3];
    std::uint32_t m_Triangles;
    int m_NewVertices;
  };
  const SCase cases[] = {
      {"inside", {Out(0, 0, 0.5f, 1), Out(1, 0, 0.5f, 1), Out(0, 1, 0.5f, 1)}, 1, 0},
      {"all in front of near", {Out(0, 0, -1, 1), Out(1, 0, -1, 1), Out(0, 1, -0.1f, 1)}, 0, 0},
      {"all behind far", {Out(0, 0, 2, 1), Out(1, 0, 3, 1), Out(0, 1, 1.5f, 1)}, 0, 0},
      // One corner in front: a quadrilateral, two triangles of four new vertices.
      {"one in front of near", {Out(0, 0, -1, 1), Out(1, 0, 1, 1), Out(0, 1, 1, 1)}, 2, 4},
      // Two in front: a smaller triangle.
      {"two in front of near", {Out(0, 0, -1, 1), Out(1, 0, -1, 1), Out(0, 1, 1, 1)}, 1, 3},
      // One corner behind the eye (w < 0) and in front of near.
      {"behind the eye", {Out(0, 0, -2, -1), Out(1, 0, 0.5f, 1), Out(0, 1, 0.5f, 1)}, 2, 4},
      // Crossing both planes: near cuts one corner, far another: a pentagon.
      {"both planes", {Out(0, 0, -1, 1), Out(1, 0, 2, 1), Out(0, 1, 0.5f, 1)}, 3, 5},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    CSoftVertexClipper clipper;
    clipper.Assemble(D3DPT_TRIANGLELIST, c.m_V, 3, nullptr, 0, 1, Viewport());
    EXPECT_EQ(clipper.PrimitiveCount(), c.m_Triangles);
    EXPECT_EQ(clipper.IndexCount(), 3 * c.m_Triangles);
    EXPECT_EQ(static_cast<int>(clipper.VertexCount()) - 3, c.m_NewVertices);
    // Every vertex drawn lies between the planes: depth 0..MaxZ, rhw > 0.
    for (std::uint32_t i = 0; i < clipper.IndexCount(); ++i) {
      const SSoftVertex& v = clipper.Vertices()[clipper.Indices()[i]];
      EXPECT_GE(v.m_Z, -1e-6f);
      EXPECT_LE(v.m_Z, 0.5f + 1e-6f);
      EXPECT_GT(v.m_Rhw, 0.0f);
    }
  }
}

TEST(SoftVertexClipTest, ClippedVerticesInterpolateEveryOutput) {
  // The edge from z = -1 to z = 1 (w = 1) crosses near half way: x, red, u
  // and the depth there are the mean of the ends.
  const SSoftVsOutput o[] = {Out(-1, 0, -1, 1, 0.0f, 0.0f), Out(1, 0, 1, 1, 1.0f, 2.0f)};
  CSoftVertexClipper clipper;
  clipper.Assemble(D3DPT_LINELIST, o, 2, nullptr, 0, 1, Viewport());
  ASSERT_EQ(clipper.PrimitiveCount(), 1u);
  const SSoftVertex& a = clipper.Vertices()[clipper.Indices()[0]];
  const SSoftVertex& b = clipper.Vertices()[clipper.Indices()[1]];
  EXPECT_FLOAT_EQ(a.m_X, 60.0f);  // x = 0: the viewport's centre
  EXPECT_FLOAT_EQ(a.m_Z, 0.0f);
  EXPECT_EQ(a.m_Diffuse, 0xFF800000u);  // red 0.5 rounds to 128
  EXPECT_FLOAT_EQ(a.m_Tex[0][0], 1.0f);
  EXPECT_FLOAT_EQ(b.m_X, 110.0f);
  EXPECT_EQ(b.m_Diffuse, 0xFFFF0000u);

  // A perspective edge: w from 1 to 3 with z = w - 2 (z/w from -1 to 1/3)
  // crosses near at t = 0.5, where w = 2.
  const SSoftVsOutput p[] = {Out(0, 0, -1, 1, 0.0f, 0.0f), Out(0, 0, 1, 3, 1.0f, 4.0f)};
  clipper.Assemble(D3DPT_LINELIST, p, 2, nullptr, 0, 1, Viewport());
  ASSERT_EQ(clipper.PrimitiveCount(), 1u);
  const SSoftVertex& n = clipper.Vertices()[clipper.Indices()[0]];
  EXPECT_FLOAT_EQ(n.m_Rhw, 0.5f);
  EXPECT_FLOAT_EQ(n.m_Tex[0][0], 2.0f);
}

TEST(SoftVertexClipTest, StripsAndFansBecomeListsOfTheSameWinding) {
  // Five vertices on a row of quads; a strip of three triangles and a fan of three.
  const SSoftVsOutput o[] = {Out(0, 0, 0.5f, 1), Out(0, 1, 0.5f, 1), Out(0.5f, 0, 0.5f, 1), Out(0.5f, 1, 0.5f, 1),
                             Out(1, 0, 0.5f, 1)};
  struct SCase {
    D3DPRIMITIVETYPE m_Type;
    std::vector<std::uint32_t> m_Expected;
  };
  const SCase cases[] = {
      // Odd triangles turned back and rotated so the i-th vertex leads.
      {D3DPT_TRIANGLESTRIP, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
      // A fan's triangle i starts at vertex i + 1.
      {D3DPT_TRIANGLEFAN, {1, 2, 0, 2, 3, 0, 3, 4, 0}},
      {D3DPT_LINESTRIP, {0, 1, 1, 2, 2, 3}},
      {D3DPT_POINTLIST, {0, 1, 2}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Type);
    CSoftVertexClipper clipper;
    clipper.Assemble(c.m_Type, o, 5, nullptr, 0, 3, Viewport());
    const std::vector<std::uint32_t> got(clipper.Indices(), clipper.Indices() + clipper.IndexCount());
    EXPECT_EQ(got, c.m_Expected);
    EXPECT_EQ(clipper.PrimitiveCount(), 3u);
  }
  // Through indices, one past the outputs drops its triangle alone.
  const std::uint32_t indices[] = {4, 3, 2, 2, 9, 0};
  CSoftVertexClipper clipper;
  clipper.Assemble(D3DPT_TRIANGLELIST, o, 5, indices, 6, 2, Viewport());
  EXPECT_EQ(clipper.PrimitiveCount(), 1u);
  EXPECT_EQ(clipper.Indices()[0], 4u);
  EXPECT_EQ(clipper.Type(), D3DPT_TRIANGLELIST);
}

TEST(SoftVertexClipTest, PointsAndLinesOutsideThePlanesAreDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SSoftVsOutput o[] = {Out(0, 0, -0.5f, 1), Out(0, 0, 0.5f, 1), Out(0, 0, 1.5f, 1), Out(nan, 0, 0.5f, 1)};
  CSoftVertexClipper clipper;
  clipper.Assemble(D3DPT_POINTLIST, o, 4, nullptr, 0, 4, Viewport());
  // The NaN point passes here: the rasterizer drops non-finite positions.
  ASSERT_EQ(clipper.PrimitiveCount(), 2u);
  EXPECT_EQ(clipper.Indices()[0], 1u);
  EXPECT_EQ(clipper.Type(), D3DPT_POINTLIST);
  // A line wholly in front of near, one wholly behind far, and one cut at both.
  const SSoftVsOutput l[] = {Out(0, 0, -2, 1), Out(1, 0, -1, 1), Out(0, 0, 2, 1),
                             Out(1, 0, 3, 1),  Out(-1, 0, -1, 1), Out(1, 0, 2, 1)};
  clipper.Assemble(D3DPT_LINELIST, l, 6, nullptr, 0, 3, Viewport());
  ASSERT_EQ(clipper.PrimitiveCount(), 1u);
  const SSoftVertex& a = clipper.Vertices()[clipper.Indices()[0]];
  const SSoftVertex& b = clipper.Vertices()[clipper.Indices()[1]];
  // z from -1 to 2 over x from -1 to 1: near at t = 1/3 (x = -1/3), far at t = 2/3 (x = 1/3).
  EXPECT_NEAR(a.m_X, 10.0f + (1.0f - 1.0f / 3.0f) * 50.0f, 1e-4f);
  EXPECT_NEAR(b.m_X, 10.0f + (1.0f + 1.0f / 3.0f) * 50.0f, 1e-4f);
  EXPECT_NEAR(a.m_Z, 0.0f, 1e-6f);
  EXPECT_NEAR(b.m_Z, 0.5f, 1e-6f);
}

}  // namespace
