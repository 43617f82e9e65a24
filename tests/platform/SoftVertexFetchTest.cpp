// The vertex fetch: layouts of FVF codes and declarations, each declaration
// type read from its bytes, constants a declaration loads, and the range
// check that refuses a draw reading past a stream.
#include "SoftVertexFetch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

void PutFloat(std::vector<std::uint8_t>* bytes, float f) {
  std::uint8_t b[4];
  std::memcpy(b, &f, 4);
  bytes->insert(bytes->end(), b, b + 4);
}

const float* Reg(const SSoftVsInput& in, int r) { return in.m_V[r]; }

TEST(SoftVertexFetchTest, FvfLayoutsPlaceEachElement) {
  struct SCase {
    DWORD m_Fvf;
    UINT m_Size;
    int m_Register, m_Offset;  // one element to look for
    int m_TexCount;
  };
  const SCase cases[] = {
      // The 2D batch and meshes on the transform path: 32 bytes, uv at 24.
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32, D3DVSDE_TEXCOORD0, 24, 1},
      // The software mesh path: 56 bytes, the fourth set at 48.
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX4, 56, D3DVSDE_TEXCOORD3, 48, 4},
      // One blend weight after the position, which no register reads.
      {D3DFVF_XYZB1 | D3DFVF_NORMAL, 28, D3DVSDE_NORMAL, 16, 0},
      {D3DFVF_XYZB5 | D3DFVF_DIFFUSE, 36, D3DVSDE_DIFFUSE, 32, 0},
      // PSIZE comes before the colours; a one- and a three-component set.
      {D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE3(1), 36,
       D3DVSDE_TEXCOORD1, 24, 2},
      {D3DFVF_XYZ | D3DFVF_PSIZE, 16, D3DVSDE_PSIZE, 12, 0},
      {D3DFVF_XYZ | D3DFVF_TEX8, 76, D3DVSDE_TEXCOORD7, 68, 8},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Fvf);
    SSoftFetchLayout layout;
    ASSERT_TRUE(SoftFvfLayout(c.m_Fvf, &layout));
    EXPECT_EQ(layout.m_Reach[0], c.m_Size);
    EXPECT_EQ(layout.m_Reach[1], 0u);
    EXPECT_EQ(layout.m_Format.m_TexCount, c.m_TexCount);
    bool found = false;
    for (int i = 0; i < layout.m_Count; ++i)
      if (layout.m_Elements[i].m_Register == c.m_Register) found = layout.m_Elements[i].m_Offset == c.m_Offset;
    EXPECT_TRUE(found);
  }
  SSoftFetchLayout layout;
  ASSERT_TRUE(SoftFvfLayout(D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE3(1), &layout));
  EXPECT_EQ(layout.m_Format.m_TexComponents[0], 1);
  EXPECT_EQ(layout.m_Format.m_TexComponents[1], 3);
  EXPECT_FALSE(layout.m_Format.m_HasNormal);
  // More than eight sets is no format the fetch reads.
  EXPECT_FALSE(SoftFvfLayout(D3DFVF_XYZ | 0x900, &layout));
}

TEST(SoftVertexFetchTest, EachDeclarationTypeReadsItsBytes) {
  // One vertex with every type, in declaration order.
  std::vector<std::uint8_t> bytes;
  PutFloat(&bytes, 1.5f);                                 // FLOAT1 at 0
  PutFloat(&bytes, -2.0f), PutFloat(&bytes, 3.0f);         // FLOAT2 at 4
  PutFloat(&bytes, 4), PutFloat(&bytes, 5), PutFloat(&bytes, 6);              // FLOAT3 at 12
  PutFloat(&bytes, 7), PutFloat(&bytes, 8), PutFloat(&bytes, 9), PutFloat(&bytes, 10);  // FLOAT4 at 24
  bytes.insert(bytes.end(), {0x33, 0x66, 0xFF, 0x00});    // D3DCOLOR 0x00FF6633 at 40
  bytes.insert(bytes.end(), {1, 2, 250, 255});            // UBYTE4 at 44
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0x00, 0x80});    // SHORT2 -1, -32768 at 48
  bytes.insert(bytes.end(), {0x10, 0x00, 0xFF, 0x7F, 0xFE, 0xFF, 0x00, 0x00});  // SHORT4 16, 32767, -2, 0 at 52
  const DWORD decl[] = {D3DVSD_STREAM(0),
                        D3DVSD_REG(0, D3DVSDT_FLOAT1),
                        D3DVSD_REG(1, D3DVSDT_FLOAT2),
                        D3DVSD_REG(2, D3DVSDT_FLOAT3),
                        D3DVSD_REG(3, D3DVSDT_FLOAT4),
                        D3DVSD_REG(4, D3DVSDT_D3DCOLOR),
                        D3DVSD_REG(5, D3DVSDT_UBYTE4),
                        D3DVSD_REG(6, D3DVSDT_SHORT2),
                        D3DVSD_REG(7, D3DVSDT_SHORT4),
                        D3DVSD_END()};
  SSoftFetchLayout layout;
  ASSERT_TRUE(SoftDeclarationLayout(decl, &layout));
  EXPECT_EQ(layout.m_Reach[0], 60u);
  EXPECT_EQ(layout.m_Declared, 0xFFu);
  SSoftFetchStreams streams;
  streams.m_Data[0] = bytes.data();
  streams.m_Size[0] = bytes.size();
  streams.m_Stride[0] = 60;
  SSoftVsInput in;
  SoftClearInput(&in);
  SoftFetchVertex(layout, streams, 0, &in);
  struct SExpect {
    int m_Reg;
    float m_V[4];
  };
  const SExpect expected[] = {
      {0, {1.5f, 0, 0, 1}},
      {1, {-2, 3, 0, 1}},
      {2, {4, 5, 6, 1}},
      {3, {7, 8, 9, 10}},
      {4, {1.0f, 0.4f, 0.2f, 0.0f}},  // r g b a of 0x00FF6633
      {5, {1, 2, 250, 255}},
      {6, {-1, -32768, 0, 1}},
      {7, {16, 32767, -2, 0}},
      {8, {0, 0, 0, 1}},  // not declared
  };
  for (const SExpect& e : expected)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(Reg(in, e.m_Reg)[c], e.m_V[c]) << "v" << e.m_Reg << "." << c;
}

TEST(SoftVertexFetchTest, DeclarationsSpanStreamsSkipsAndConstants) {
  // The engine's two-stream frame: stream 0 position, normal, uv (32 bytes),
  // stream 1 tangent, binormal, normal (36), with a skip in stream 0.
  const float c5[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  DWORD c5bits[4];
  std::memcpy(c5bits, c5, 16);
  const DWORD decl[] = {D3DVSD_STREAM(0),       D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_SKIP(3),
                        D3DVSD_REG(2, D3DVSDT_FLOAT2), D3DVSD_STREAM(1),       D3DVSD_REG(3, D3DVSDT_FLOAT3),
                        D3DVSD_REG(4, D3DVSDT_FLOAT3), D3DVSD_REG(5, D3DVSDT_FLOAT3), D3DVSD_CONST(5, 1),
                        c5bits[0],              c5bits[1],              c5bits[2],
                        c5bits[3],              D3DVSD_END()};
  SSoftFetchLayout layout;
  ASSERT_TRUE(SoftDeclarationLayout(decl, &layout));
  EXPECT_EQ(layout.m_Reach[0], 32u);
  EXPECT_EQ(layout.m_Reach[1], 36u);
  EXPECT_EQ(layout.m_Declared, 0x3Du);  // v0, v2-v5
  float constants[SOFT_VS_CONSTANT_COUNT][4] = {};
  SoftDeclarationConstants(decl, constants);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(constants[5][c], c5[c]);
  EXPECT_EQ(constants[4][3], 0.0f);
  EXPECT_EQ(constants[6][0], 0.0f);

  // Two registers loaded twice is no layout.
  const DWORD twice[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(0, D3DVSDT_FLOAT2), D3DVSD_END()};
  EXPECT_FALSE(SoftDeclarationLayout(twice, &layout));
}

TEST(SoftVertexFetchTest, TheRangeMustLieInsideEveryStreamRead) {
  const DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_STREAM(2),
                        D3DVSD_REG(1, D3DVSDT_FLOAT2), D3DVSD_END()};
  SSoftFetchLayout layout;
  ASSERT_TRUE(SoftDeclarationLayout(decl, &layout));
  std::vector<std::uint8_t> a(12 * 10), b(8 * 10);
  SSoftFetchStreams streams;
  streams.m_Data[0] = a.data(), streams.m_Size[0] = a.size(), streams.m_Stride[0] = 12;
  streams.m_Data[2] = b.data(), streams.m_Size[2] = b.size(), streams.m_Stride[2] = 8;
  struct SCase {
    std::uint64_t m_First, m_Count;
    bool m_In;
  };
  const SCase cases[] = {{0, 10, true}, {9, 1, true}, {0, 11, false}, {10, 1, false}, {5, 0, true},
                         {0xFFFFFFFFull, 1, false}};
  for (const SCase& c : cases)
    EXPECT_EQ(SoftFetchInRange(layout, streams, c.m_First, c.m_Count), c.m_In) << c.m_First << " " << c.m_Count;
  // Stream 2 one byte short, then without its buffer, then with no stride.
  streams.m_Size[2] = b.size() - 1;
  EXPECT_FALSE(SoftFetchInRange(layout, streams, 0, 10));
  EXPECT_TRUE(SoftFetchInRange(layout, streams, 0, 9));
  streams.m_Data[2] = nullptr;
  EXPECT_FALSE(SoftFetchInRange(layout, streams, 0, 1));
  streams.m_Data[2] = b.data();
  streams.m_Stride[2] = 0;
  EXPECT_FALSE(SoftFetchInRange(layout, streams, 0, 1));
}

}  // namespace
