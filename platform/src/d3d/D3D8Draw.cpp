// The device's draws: the checks that refuse a draw reading past its
// buffers, the fetch of pretransformed vertices by their vertex format, and
// the hand-over to the rasterizer with the stages' set-up built from the
// device's states and textures.
#include "D3D8Local.h"
#include "SoftPipelineCaps.h"

#include <algorithm>
#include <cstring>

namespace {

// Where each element of a pretransformed vertex lies, in bytes: the
// fetch's layout of its FVF code, read per element without registers.
struct SFvfLayout {
  // An offset of -1 marks an element the format lacks, and FetchVertices then leaves that field of
  // the vertex at its default.
  int m_PointSize = -1, m_Diffuse = -1, m_Specular = -1;
  int m_TexCount = 0;
  // These start at 0, not -1, because FetchVertices reads just the entries below m_TexCount.
  int m_Tex[SOFT_MAX_TEX_SETS] = {};
  int m_TexComponents[SOFT_MAX_TEX_SETS] = {};
};

// Turns the fetch's list, keyed by shader register, into one offset per named element. The
// position matches no test here; FetchVertices reads it from the start of the vertex instead.
void ReadFvf(const SSoftFetchLayout& fetch, SFvfLayout* layout) {
  for (int i = 0; i < fetch.m_Count; ++i) {
    const SSoftFetchElement& e = fetch.m_Elements[i];
    if (e.m_Register == D3DVSDE_PSIZE) layout->m_PointSize = e.m_Offset;
    if (e.m_Register == D3DVSDE_DIFFUSE) layout->m_Diffuse = e.m_Offset;
    if (e.m_Register == D3DVSDE_SPECULAR) layout->m_Specular = e.m_Offset;
    // Registers below the first texture set give a negative number: diffuse is 5 and the first set
    // 7, so diffuse gives -2 and the range test skips it.
    const int set = e.m_Register - D3DVSDE_TEXCOORD0;
    if (set >= 0 && set < SOFT_MAX_TEX_SETS) layout->m_Tex[set] = e.m_Offset;
  }
  layout->m_TexCount = fetch.m_Format.m_TexCount;
  for (int t = 0; t < layout->m_TexCount; ++t) layout->m_TexComponents[t] = fetch.m_Format.m_TexComponents[t];
}

// A vertex element may start at any byte, so memcpy is used where a cast to a float pointer would
// need alignment.
float ReadFloat(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

DWORD ReadDword(const std::uint8_t* p) {
  DWORD d;
  std::memcpy(&d, p, 4);
  return d;
}

}  // namespace

// The handle test must come first, because a shader handle's bits can look like a position format:
// handle 5 masked with D3DFVF_POSITION_MASK gives 4, which is D3DFVF_XYZRHW.
bool CSoftDevice::Pretransformed() const { return !IsShaderHandle(m_VertexShader) && (m_VertexShader & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW; }

const CSoftDevice::SVertexShader* CSoftDevice::CurrentShader() const {
  if (!IsShaderHandle(m_VertexShader)) return nullptr;
  // Handles are odd and start at 3: handle 3 gives slot 0 and handle 5 slot 1. Handle 1 wraps to a
  // huge slot, which the size test turns into null, and a slot without a shader gives null too.
  const std::size_t slot = (m_VertexShader >> 1) - 1;
  return slot < m_VertexShaders.size() ? m_VertexShaders[slot].get() : nullptr;
}

// The pointer aims into the shader or into m_FvfLayout, so it holds only until the shader goes or
// another FVF code is read.
const SSoftFetchLayout* CSoftDevice::DrawLayout() {
  if (const SVertexShader* shader = CurrentShader()) return &shader->m_Layout;
  if (m_FvfLayoutCode != m_VertexShader) {
    // The code is noted before it is parsed, so a code the fetch refuses is remembered as refused
    // and not parsed again at the next draw.
    m_FvfLayoutCode = m_VertexShader;
    m_FvfLayoutOk = SoftFvfLayout(m_VertexShader, &m_FvfLayout);
  }
  return m_FvfLayoutOk ? &m_FvfLayout : nullptr;
}

// Gathers bare pointers into the bound buffers' memory, so the result is built afresh for a draw
// and not kept. An unbound stream keeps its defaults, which CheckDraw tests for.
SSoftFetchStreams CSoftDevice::DrawStreams() const {
  SSoftFetchStreams streams;
  for (int s = 0; s < SOFT_FETCH_STREAMS; ++s) {
    if (!m_Streams[s].m_Buffer) continue;
    const std::vector<std::uint8_t>& data = static_cast<CSoftVertexBuffer*>(m_Streams[s].m_Buffer)->Data();
    streams.m_Data[s] = data.data();
    streams.m_Size[s] = data.size();
    streams.m_Stride[s] = m_Streams[s].m_Stride;
  }
  return streams;
}

// Refused: outside a scene, an unknown type, no stream 0, a vertex format the
// fetch cannot read, a stream the vertex reads without a buffer or a stride,
// or vertices past the end of a buffer.
HRESULT CSoftDevice::CheckDraw(D3DPRIMITIVETYPE type, UINT count, UINT firstVertex, UINT vertexCount) {
  // The render target is tested here because DrawTarget later uses it without a check of its own;
  // a missing depth buffer is allowed.
  if (!m_InScene || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN || !m_Streams[0].m_Buffer || !m_RenderTarget)
    return D3DERR_INVALIDCALL;
  const SSoftFetchLayout* layout = DrawLayout();
  if (!layout) return D3DERR_INVALIDCALL;
  const SSoftFetchStreams streams = DrawStreams();
  // With position, rhw and diffuse an FVF vertex takes 20 bytes, so a stride of 16 is refused and
  // 24 passes. A shader's declaration is held only to the tests below.
  if (!IsShaderHandle(m_VertexShader)) {
    // An FVF vertex lies whole inside its stride.
    if (streams.m_Stride[0] == 0 || streams.m_Stride[0] < layout->m_Reach[0]) return D3DERR_INVALIDCALL;
  }
  // A reach of 0 means the vertex takes nothing from that stream, which may then stay unbound;
  // stream 0 was already required above.
  for (int s = 0; s < SOFT_FETCH_STREAMS; ++s)
    if (layout->m_Reach[s] && (!streams.m_Data[s] || streams.m_Stride[s] == 0)) return D3DERR_INVALIDCALL;
  // An empty draw succeeds, but only after the state checks, so a draw in a bad state fails even
  // with nothing to draw.
  if (count == 0 || vertexCount == 0) return D3D_OK;
  return SoftFetchInRange(*layout, streams, firstVertex, vertexCount) ? D3D_OK : D3DERR_INVALIDCALL;
}

// Needs a CheckDraw that passed and a pretransformed format: the layout and stream 0 are used here
// without a null test, and the reads are not checked against the buffer's end.
void CSoftDevice::FetchVertices(UINT first, UINT count) {
  SFvfLayout layout;
  ReadFvf(*DrawLayout(), &layout);
  const std::uint8_t* data = static_cast<CSoftVertexBuffer*>(m_Streams[0].m_Buffer)->Data().data();
  const UINT stride = m_Streams[0].m_Stride;
  m_DrawVertices.resize(count);
  for (UINT i = 0; i < count; ++i) {
    // The sum is widened before the product: vertex 70,000,000 at a stride of 64 lies at byte
    // 4,480,000,000, which 32 bits cannot hold.
    const std::uint8_t* p = data + (static_cast<std::size_t>(first) + i) * stride;
    SSoftVertex& v = m_DrawVertices[i];
    // The scratch array still holds vertices of earlier draws, so each one is reset before the
    // elements the format has are filled in.
    v = SSoftVertex();
    v.m_X = ReadFloat(p);
    v.m_Y = ReadFloat(p + 4);
    v.m_Z = ReadFloat(p + 8);
    v.m_Rhw = ReadFloat(p + 12);
    if (layout.m_PointSize >= 0) v.m_PointSize = ReadFloat(p + layout.m_PointSize);
    if (layout.m_Diffuse >= 0) v.m_Diffuse = ReadDword(p + layout.m_Diffuse);
    if (layout.m_Specular >= 0) v.m_Specular = ReadDword(p + layout.m_Specular);
    for (int t = 0; t < layout.m_TexCount; ++t) {
      // Components a set lacks read as 0, the last one of a shorter set as 1.
      const int n = layout.m_TexComponents[t];
      for (int c = 0; c < n; ++c) v.m_Tex[t][c] = ReadFloat(p + layout.m_Tex[t] + 4 * c);
      // A set of two components becomes (u, v, 1, 0). A full set of four must skip this, as index
      // 4 would lie past its end.
      if (n < 4) v.m_Tex[t][n] = 1.0f;
    }
  }
}

// The setup keeps pointers into the caller's textures array, so that array must live as long as
// the setup; both callers hold the two side by side as locals.
void CSoftDevice::BuildStageSetup(SSoftStageSetup* setup, SSoftTexture* textures) {
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
    std::copy(m_StageStates[s].begin(), m_StageStates[s].end(), setup->m_State[s]);
    setup->m_Texture[s] = nullptr;
    IDirect3DBaseTexture8* bound = m_Textures[s];
    // The cast below is unchecked and rests on this type test. A stage with nothing bound, or with
    // another kind of texture, keeps the null set above.
    if (!bound || bound->GetType() != D3DRTYPE_TEXTURE) continue;
    CSoftTexture* texture = static_cast<CSoftTexture*>(static_cast<IDirect3DTexture8*>(bound));
    SSoftTexture& t = textures[s];
    t = SSoftTexture();
    t.m_Levels = static_cast<int>(std::min<DWORD>(texture->GetLevelCount(), SOFT_MAX_LEVELS));
    for (int l = 0; l < t.m_Levels; ++l) {
      CSoftSurface* level = texture->Level(static_cast<UINT>(l));
      // Target() reaches the pixels, which clears a level never written, so such a level samples
      // as zeros.
      const SRasterTarget bits = level->Target();
      t.m_Format = level->Format();
      t.m_Level[l] = {bits.m_Bits, bits.m_Pitch, bits.m_Width, bits.m_Height};
    }
    // The current palette starts as 0xFFFF, so the size test must come before m_PaletteSet is
    // indexed. Without a palette that was set, the texture goes on with none.
    if (t.m_Format == D3DFMT_P8 && m_CurrentPalette < m_Palettes.size() && m_PaletteSet[m_CurrentPalette])
      t.m_Palette = m_Palettes[m_CurrentPalette].data();
    setup->m_Texture[s] = &t;
  }
  setup->m_TextureFactor = m_RenderStates[D3DRS_TEXTUREFACTOR];
}

SSoftDrawTarget CSoftDevice::DrawTarget() {
  SSoftDrawTarget target;
  target.m_Color = m_RenderTarget->Target();
  if (m_DepthStencil) target.m_Depth = m_DepthStencil->Target();
  target.m_Viewport.m_X1 = static_cast<int>(m_Viewport.X);
  target.m_Viewport.m_Y1 = static_cast<int>(m_Viewport.Y);
  // The far edges are one past the last pixel: X 10 with width 100 gives 10 and 110, covering
  // columns 10 to 109.
  target.m_Viewport.m_X2 = static_cast<int>(m_Viewport.X + m_Viewport.Width);
  target.m_Viewport.m_Y2 = static_cast<int>(m_Viewport.Y + m_Viewport.Height);
  return target;
}

// Draws what is in m_DrawVertices, so the fetch must run first. Null indices mean the vertices are
// taken in order.
void CSoftDevice::DrawFetched(D3DPRIMITIVETYPE type, const std::uint32_t* indices, UINT indexCount, UINT count) {
  SSoftStageSetup setup;
  SSoftTexture textures[SOFT_STAGE_COUNT];
  BuildStageSetup(&setup, textures);
  SoftDrawPrimitives(DrawTarget(), m_RenderStates.data(), &setup, type, m_DrawVertices.data(),
                     static_cast<std::uint32_t>(m_DrawVertices.size()), indices, indexCount, count);
}

HRESULT CSoftDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
  // Counted in 64 bits: a list of 1,431,655,766 triangles needs 4,294,967,298 vertices, which cut
  // to 32 bits would pass the checks as 2.
  const std::uint64_t vertices = SoftPrimitiveVertexCount(type, count);
  if (vertices > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
  const HRESULT hr = CheckDraw(type, count, start, static_cast<UINT>(vertices));
  if (FAILED(hr)) return hr;
  // Refused draws are not counted, while empty ones that passed the checks are.
  ++SoftFaults().m_DrawCalls;
  if (count == 0) return D3D_OK;
  if (!Pretransformed()) return DrawUntransformed(type, start, static_cast<UINT>(vertices), nullptr, 0, count);
  FetchVertices(start, static_cast<UINT>(vertices));
  DrawFetched(type, nullptr, 0, count);
  return D3D_OK;
}

HRESULT CSoftDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                          UINT count) {
  if (!m_Indices) return D3DERR_INVALIDCALL;
  // Indices are relative to the base vertex, so the range in the buffer starts at base plus
  // minIndex; the sum is widened so that it cannot wrap to a low vertex.
  const std::uint64_t first = static_cast<std::uint64_t>(m_BaseVertexIndex) + minIndex;
  if (first > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
  HRESULT hr = CheckDraw(type, count, static_cast<UINT>(first), numVertices);
  if (FAILED(hr)) return hr;
  const std::uint64_t indexCount = SoftPrimitiveVertexCount(type, count);
  const CSoftIndexBuffer* ib = static_cast<CSoftIndexBuffer*>(m_Indices);
  const std::size_t indexSize = ib->Format() == D3DFMT_INDEX32 ? 4 : 2;
  // Four listed triangles from index 6 need (6 + 12) * 2 = 36 bytes of 16-bit indices, so a
  // 36-byte buffer just passes.
  if ((static_cast<std::uint64_t>(startIndex) + indexCount) * indexSize > ib->Data().size()) return D3DERR_INVALIDCALL;
  // CheckDraw lets zero vertices through as an empty draw, but here there are primitives whose
  // indices would have nothing to name.
  if (count > 0 && numVertices == 0) return D3DERR_INVALIDCALL;
  // Every index must name a vertex of the range the caller gave.
  m_DrawIndices.resize(static_cast<std::size_t>(indexCount));
  const std::uint8_t* data = ib->Data().data() + static_cast<std::size_t>(startIndex) * indexSize;
  for (std::size_t i = 0; i < m_DrawIndices.size(); ++i) {
    std::uint32_t index;
    if (indexSize == 4) {
      index = ReadDword(data + 4 * i);
    } else {
      std::uint16_t v;
      std::memcpy(&v, data + 2 * i, 2);
      index = v;
    }
    // The lower bound is tested first so that the subtraction cannot wrap, and comparing the
    // difference avoids a sum of minIndex and numVertices that could overflow.
    if (index < minIndex || index - minIndex >= numVertices) return D3DERR_INVALIDCALL;
    // FetchVertices puts the range's first vertex at 0, so indices are shifted to match: with base
    // 100 and minIndex 10, index 12 becomes 2, which is buffer vertex 112.
    m_DrawIndices[i] = index - minIndex;
  }
  ++SoftFaults().m_DrawCalls;
  if (count == 0) return D3D_OK;
  const std::uint32_t* indices = m_DrawIndices.data();
  const UINT n = static_cast<UINT>(m_DrawIndices.size());
  if (!Pretransformed()) return DrawUntransformed(type, static_cast<UINT>(first), numVertices, indices, n, count);
  FetchVertices(static_cast<UINT>(first), numVertices);
  DrawFetched(type, indices, n, count);
  return D3D_OK;
}

// Builds the same setup a draw would use and asks the pipeline about it without drawing. The pass
// count stays 0 on failure and is 1 on success.
HRESULT CSoftDevice::ValidateDevice(DWORD* pNumPasses) {
  if (!pNumPasses) return D3DERR_INVALIDCALL;
  *pNumPasses = 0;
  SSoftStageSetup setup;
  SSoftTexture textures[SOFT_STAGE_COUNT];
  BuildStageSetup(&setup, textures);
  const HRESULT hr = SoftValidatePipeline(m_RenderStates.data(), &setup);
  if (FAILED(hr)) return hr;
  const SSoftFaults& faults = SoftFaults();
  // The walk ends at the first stage whose colour operation is disabled, so refusals set for later
  // stages' operations do not matter.
  for (int s = 0; s < SOFT_STAGE_COUNT && setup.m_State[s][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++s) {
    const DWORD colour = setup.m_State[s][D3DTSS_COLOROP], alpha = setup.m_State[s][D3DTSS_ALPHAOP];
    // Each operation is one bit of the mask: D3DTOP_MODULATE is 4, so bit 0x10 refuses it. The
    // test against 32 keeps the shift within the width of the mask.
    if (colour < 32 && (faults.m_RefuseColorOps & (1u << colour))) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    if (alpha < 32 && (faults.m_RefuseAlphaOps & (1u << alpha))) return D3DERR_UNSUPPORTEDALPHAOPERATION;
  }
  *pNumPasses = 1;
  return D3D_OK;
}
