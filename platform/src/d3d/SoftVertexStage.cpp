// The vertex stage's driver: per draw, the fetch of the range into input
// records, the fixed function or the vs.1.1 program into output records, then
// primitive assembly, clipping and the viewport (SoftVertexClip) and the
// rasterizer. Every vector is the device's and kept from draw to draw, so a
// draw allocates only when it is larger than any before.
#include "D3D8Local.h"
#include "SoftFixedFunction.h"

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
  const bool program = shader && !shader->m_Program.m_Ops.empty();
  if (program) {
    SoftRunVertexShader(shader->m_Program, states.m_Constants, inputs, count, outputs);
  } else {
    SoftPrepareFixedFunction(states, layout->m_Format, static_cast<float>(m_Viewport.Height), &m_FixedSetup);
    SoftRunFixedFunction(m_FixedSetup, inputs, count, outputs);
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
  // The fixed function leaves stage s's coordinates in set s.
  if (!program) SoftFixedStageSets(&setup);
  SoftDrawPrimitives(DrawTarget(), m_RenderStates.data(), &setup, m_Clipper.Type(), m_Clipper.Vertices(),
                     m_Clipper.VertexCount(), m_Clipper.Indices(), m_Clipper.IndexCount(), m_Clipper.PrimitiveCount());
  return D3D_OK;
}
