// The vertex stage's driver: per draw, the fetch of the range into input
// records, the fixed function or the vs.1.1 program into output records,
// point sizes, then primitive assembly, clipping and the viewport
// (SoftVertexClip) and the rasterizer. Every vector is the device's and kept
// from draw to draw, so a draw allocates only when it is larger than any
// before.
#include "D3D8Local.h"
#include "SoftFixedFunction.h"

#include <cmath>
#include <cstring>

namespace {

float StateFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// x (1 x 4) times m.
void Transform(const float x[4], const D3DMATRIX& m, float out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = x[0] * m.m[0][c] + x[1] * m.m[1][c] + x[2] * m.m[2][c] + x[3] * m.m[3][c];
}

}  // namespace

void CSoftDevice::VertexStates(SSoftVertexStates* states) {
  states->m_RenderStates = m_RenderStates.data();
  for (int s = 0; s < 4; ++s) {
    states->m_StageStates[s] = m_StageStates[s].data();
    states->m_Texture[s] = &m_Transforms[D3DTS_TEXTURE0 + s];
  }
  states->m_World = &m_Transforms[D3DTS_WORLD];
  states->m_View = &m_Transforms[D3DTS_VIEW];
  states->m_Projection = &m_Transforms[D3DTS_PROJECTION];
  states->m_Material = &m_Material;
  states->m_NumLights = 0;
  for (const SLight& light : m_Lights) {
    if (!light.m_Enabled || states->m_NumLights >= SOFT_MAX_LIGHTS) continue;
    states->m_Lights[states->m_NumLights++] = &light.m_Light;
  }
  states->m_Constants = reinterpret_cast<const float(*)[4]>(m_VsConstants.data());
}

// Fixed-function points with POINTSCALEENABLE: the size (the vertex's or
// POINTSIZE) times the viewport height and sqrt(1 / (A + B d + C d^2)) of
// the eye distance d. A program's oPts is its final size.
void CSoftDevice::ScalePoints(UINT count) {
  const D3DMATRIX& world = m_Transforms[D3DTS_WORLD];
  const D3DMATRIX& view = m_Transforms[D3DTS_VIEW];
  const float a = StateFloat(m_RenderStates[D3DRS_POINTSCALE_A]);
  const float b = StateFloat(m_RenderStates[D3DRS_POINTSCALE_B]);
  const float c = StateFloat(m_RenderStates[D3DRS_POINTSCALE_C]);
  const float base = StateFloat(m_RenderStates[D3DRS_POINTSIZE]);
  const float height = static_cast<float>(m_Viewport.Height);
  for (UINT i = 0; i < count; ++i) {
    float w[4], e[4];
    Transform(m_VsInputs[i].m_V[D3DVSDE_POSITION], world, w);
    Transform(w, view, e);
    const float d = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    SSoftVsOutput& o = m_VsOutputs[i];
    const float size = o.m_PointSize > 0.0f ? o.m_PointSize : base;
    const float q = a + b * d + c * d * d;
    // A scale of no distance (q <= 0) keeps the size unscaled by it.
    const float scaled = q > 0.0f ? height * size * std::sqrt(1.0f / q) : height * size;
    o.m_PointSize = scaled > 0.0f ? scaled : -1.0f;  // -1: the smallest, not the state's
  }
}

HRESULT CSoftDevice::DrawUntransformed(D3DPRIMITIVETYPE type, UINT first, UINT count, const std::uint32_t* indices,
                                       UINT indexCount, UINT primitiveCount) {
  const SSoftFetchLayout* layout = DrawLayout();
  if (!layout || count == 0) return D3D_OK;
  const SSoftFetchStreams streams = DrawStreams();
  if (m_VsInputs.size() < count) m_VsInputs.resize(count);
  if (m_VsOutputs.size() < count) m_VsOutputs.resize(count);
  SSoftVsInput* inputs = m_VsInputs.data();
  SSoftVsOutput* outputs = m_VsOutputs.data();
  for (UINT i = 0; i < count; ++i) {
    SoftClearInput(&inputs[i]);
    SoftFetchVertex(*layout, streams, first + i, &inputs[i]);
  }
  const SVertexShader* shader = CurrentShader();
  SSoftVertexStates states;
  VertexStates(&states);
  if (shader && !shader->m_Program.m_Ops.empty()) {
    SoftRunVertexShader(shader->m_Program, states.m_Constants, inputs, count, outputs);
  } else {
    CSoftFixedFunction fixed;
    fixed.Prepare(states, layout->m_Format);
    fixed.Run(inputs, count, outputs);
    if (type == D3DPT_POINTLIST && m_RenderStates[D3DRS_POINTSCALEENABLE]) ScalePoints(count);
  }
  SSoftViewportMap viewport;
  viewport.m_X = static_cast<float>(m_Viewport.X);
  viewport.m_Y = static_cast<float>(m_Viewport.Y);
  viewport.m_Width = static_cast<float>(m_Viewport.Width);
  viewport.m_Height = static_cast<float>(m_Viewport.Height);
  viewport.m_MinZ = m_Viewport.MinZ;
  viewport.m_MaxZ = m_Viewport.MaxZ;
  m_Clipper.Assemble(type, outputs, count, indices, indexCount, primitiveCount, viewport);
  if (m_Clipper.PrimitiveCount() == 0) return D3D_OK;
  SSoftStageSetup setup;
  SSoftTexture textures[SOFT_STAGE_COUNT];
  BuildStageSetup(&setup, textures);
  SoftDrawPrimitives(DrawTarget(), m_RenderStates.data(), &setup, m_Clipper.Type(), m_Clipper.Vertices(),
                     m_Clipper.VertexCount(), m_Clipper.Indices(), m_Clipper.IndexCount(), m_Clipper.PrimitiveCount());
  return D3D_OK;
}
