// The vertex stage's last steps: primitive assembly of the transformed
// vertices, clipping against the near and far planes in homogeneous space
// (0 <= z <= w, every output interpolated), the divide by w and the viewport.
// What comes out is a list (points, lines or triangles) of screen-space
// vertices for SoftDrawPrimitives, which clips the sides by its guard band and
// scissor, culls by screen winding and snaps positions to 1/16 pixel. The
// clipper keeps its vectors from draw to draw: a draw allocates only when it
// is larger than any before.
#pragma once

#include "SoftDraw.h"
#include "SoftVertexStage.h"

#include <cstdint>
#include <vector>

// The viewport as the divide places vertices: x, y in pixels, z into MinZ..MaxZ.
struct SSoftViewportMap {
  float m_X = 0.0f, m_Y = 0.0f, m_Width = 0.0f, m_Height = 0.0f;
  float m_MinZ = 0.0f, m_MaxZ = 1.0f;
};

class CSoftVertexClipper {
 public:
  // Assembles primitiveCount primitives of the type from the outputs, taken
  // in order or through indices (into outputs; ones past the outputs drop
  // their primitive), clips and places them. Strips and fans become lists of
  // the same winding, each triangle starting at the vertex that gives a flat
  // primitive its colours.
  void Assemble(D3DPRIMITIVETYPE type, const SSoftVsOutput* outputs, std::uint32_t outputCount,
                const std::uint32_t* indices, std::uint32_t indexCount, std::uint32_t primitiveCount,
                const SSoftViewportMap& viewport);

  // The list to draw: POINTLIST, LINELIST or TRIANGLELIST.
  D3DPRIMITIVETYPE Type() const { return m_Type; }
  const SSoftVertex* Vertices() const { return m_Vertices.data(); }
  std::uint32_t VertexCount() const { return static_cast<std::uint32_t>(m_Vertices.size()); }
  const std::uint32_t* Indices() const { return m_Indices.data(); }
  std::uint32_t IndexCount() const { return static_cast<std::uint32_t>(m_Indices.size()); }
  std::uint32_t PrimitiveCount() const { return m_Primitives; }

 private:
  void Place(const SSoftVsOutput& o, SSoftVertex* v) const;
  std::uint32_t AddClipped(const SSoftVsOutput& o);
  void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
  void Line(std::uint32_t a, std::uint32_t b);
  void Point(std::uint32_t a);

  const SSoftVsOutput* m_Outputs = nullptr;
  std::uint32_t m_OutputCount = 0;
  SSoftViewportMap m_Viewport;
  D3DPRIMITIVETYPE m_Type = D3DPT_TRIANGLELIST;
  std::uint32_t m_Primitives = 0;
  std::vector<SSoftVertex> m_Vertices;  // the outputs placed, then the clipped ones
  std::vector<std::uint8_t> m_Outside;  // per output: bit 0 in front of the near plane, bit 1 behind the far one
  std::vector<std::uint32_t> m_Indices;
};

// Interpolates every output of a and b: a + (b - a) t.
void SoftLerpOutput(const SSoftVsOutput& a, const SSoftVsOutput& b, float t, SSoftVsOutput* out);
