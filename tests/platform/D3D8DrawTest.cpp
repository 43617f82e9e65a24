// Draws through the device: the fetch by vertex format, indexed draws, the
// refusals of draws that would read past their buffers, and caps and
// ValidateDevice agreeing with what draws.
#include <d3d8.h>
#include <d3d8testhooks.h>

#include "D3D8TestParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Carries a float render state, such as the point size, as raw bits in a DWORD.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// The members must follow the order and sizes that TL_FVF describes, because the device reads them
// by offset: 16 bytes of position, then 4 of colour, 20 in all.
struct STlVertex {
  float m_X, m_Y, m_Z, m_Rhw;
  D3DCOLOR m_Color;
};
constexpr DWORD TL_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Gives a test a device in a known drawing state, helpers that fill and bind buffers, and a way to
// read back pixels. The usual order is Create, Vertices, Indices if needed, then a draw inside a
// scene, and Stored after EndScene.
class CD3D8DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatD3DResetTestHooks();
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
  }
  // The fixture gives up its own buffer references first. A buffer still bound may live on through
  // the device, so only the live count after the device is gone must be 0.
  void TearDown() override {
    if (m_Buffer) m_Buffer->Release();
    if (m_Indices) m_Indices->Release();
    if (m_Device) { EXPECT_EQ(m_Device->Release(), 0u); }
    if (m_D3D) m_D3D->Release();
    // Whatever a test made is gone with it.
    EXPECT_EQ(PlatD3DLiveObjects(), 0);
    PlatD3DResetTestHooks();
  }
  // Returns void because ASSERT_EQ can leave only a void function; after a failed assertion the
  // calling test carries on. m_Device is overwritten, so a test that loops must release the old
  // device first.
  void Create(UINT width = 64, UINT height = 48, D3DFORMAT format = D3DFMT_X8R8G8B8) {
    D3DPRESENT_PARAMETERS p = TestPresentParams(width, height, format);
    ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_Device),
              D3D_OK);
    // With culling, depth testing and lighting off, a vertex's winding, depth and missing normal
    // cannot hide it. The black clear makes a stored 0 mean that nothing was drawn there.
    m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_Device->SetVertexShader(TL_FVF);
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  }
  // A vertex buffer holding the vertices, bound as stream 0.
  void Vertices(const std::vector<STlVertex>& v, UINT stride = sizeof(STlVertex)) {
    // Drops only the fixture's reference to the old buffer. The device may keep it bound until
    // SetStreamSource below replaces it.
    if (m_Buffer) m_Buffer->Release();
    // The size comes from the vertex struct and not from stride, so a different stride changes how
    // the buffer is read and not how much it holds.
    const UINT bytes = static_cast<UINT>(v.size() * sizeof(STlVertex));
    ASSERT_EQ(m_Device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, TL_FVF, D3DPOOL_MANAGED, &m_Buffer), D3D_OK);
    BYTE* data = nullptr;
    // An offset and size of 0 lock the whole buffer.
    ASSERT_EQ(m_Buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, v.data(), bytes);
    m_Buffer->Unlock();
    m_Device->SetStreamSource(0, m_Buffer, stride);
  }
  template <typename T>
  void Indices(const std::vector<T>& indices, UINT base) {
    if (m_Indices) m_Indices->Release();
    const UINT bytes = static_cast<UINT>(indices.size() * sizeof(T));
    // The element type selects the index format: 2-byte elements give D3DFMT_INDEX16, others
    // D3DFMT_INDEX32. The device has to read them at the width they were written.
    ASSERT_EQ(m_Device->CreateIndexBuffer(bytes, 0, sizeof(T) == 2 ? D3DFMT_INDEX16 : D3DFMT_INDEX32,
                                          D3DPOOL_MANAGED, &m_Indices),
              D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(m_Indices->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices.data(), bytes);
    m_Indices->Unlock();
    // In this version of the interface the base vertex is set together with the index buffer and
    // is not an argument of the draw.
    m_Device->SetIndices(m_Indices, base);
  }
  // Corners come as top left, top right, bottom left, bottom right. As a strip that makes two
  // triangles; as a list the same quad needs the indices 0, 1, 2, 1, 3, 2.
  static std::vector<STlVertex> Quad(float x1, float y1, float x2, float y2, D3DCOLOR c) {
    return {{x1, y1, 0, 1, c}, {x2, y1, 0, 1, c}, {x1, y2, 0, 1, c}, {x2, y2, 0, 1, c}};
  }
  // Returns the pixel as it lies in memory, with no conversion to 8-bit channels. A 2-byte format
  // fills the low half of the zeroed result. Call it outside a scene: a refused lock returns 0,
  // the same as an undrawn pixel.
  std::uint32_t Stored(int x, int y) {
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    D3DLOCKED_RECT locked;
    std::uint32_t pixel = 0;
    if (back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      const int bpp = desc.Format == D3DFMT_X8R8G8B8 ? 4 : 2;
      std::memcpy(&pixel, static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * bpp, bpp);
      back->UnlockRect();
    }
    back->Release();
    return pixel;
  }

  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
  IDirect3DVertexBuffer8* m_Buffer = nullptr;
  IDirect3DIndexBuffer8* m_Indices = nullptr;
};

TEST_F(CD3D8DrawTest, TheTwoDimensionalRectangleCoversItsPixels) {
  // At 1280 x 960 the 640 x 480 rectangle (10, 10)-(20, 20) is the quad (20, 20)-(40, 40).
  Create(1280, 960);
  Vertices(Quad(20, 20, 40, 40, 0xFFFFFFFF));
  ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  m_Device->EndScene();
  // The range goes two pixels beyond the quad on each side, so a rectangle shifted or enlarged by
  // one pixel fails. Left and top edges are inside, right and bottom are not: 20 to 39 is lit and
  // 40 is black. ASSERT stops at the first wrong pixel.
  for (int y = 18; y < 42; ++y)
    for (int x = 18; x < 42; ++x)
      ASSERT_EQ(Stored(x, y), (x >= 20 && x < 40 && y >= 20 && y < 40) ? 0x00FFFFFFu : 0u) << x << "," << y;
}

TEST_F(CD3D8DrawTest, FetchReadsEachVertexFormat) {
  // Position, then diffuse, specular and a three-component set, read by the format's layout.
  struct SVertex {
    float m_X, m_Y, m_Z, m_Rhw;
    D3DCOLOR m_Diffuse, m_Specular;
    float m_U, m_V, m_W;
  };
  Create(8, 8);
  const D3DCOLOR c = 0xFF204060;
  std::vector<SVertex> v = {{0, 0, 0, 1, c, 0xFF010203, 0, 0, 0},
                            {8, 0, 0, 1, c, 0xFF010203, 0, 0, 0},
                            {0, 8, 0, 1, c, 0xFF010203, 0, 0, 0}};
  // D3DFVF_TEXCOORDSIZE3(0) widens set 0 from two floats to three. The vertex is then 16 + 4 + 4 +
  // 12 = 36 bytes, the size of SVertex.
  const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(m_Device->CreateVertexBuffer(sizeof(SVertex) * 3, 0, fvf, D3DPOOL_MANAGED, &vb), D3D_OK);
  BYTE* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, v.data(), sizeof(SVertex) * 3);
  vb->Unlock();
  m_Device->SetVertexShader(fvf);
  m_Device->SetStreamSource(0, vb, sizeof(SVertex));
  // Specular is added to the diffuse colour only while this is on, and the sum is what proves that
  // both were fetched from the right offsets.
  m_Device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  m_Device->BeginScene();
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  // A stride shorter than the format reads past each vertex.
  m_Device->SetStreamSource(0, vb, sizeof(SVertex) - 4);
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  m_Device->EndScene();
  // 0x20 + 0x01, 0x40 + 0x02 and 0x60 + 0x03 give 0x214263. It is read after EndScene, since the
  // back buffer cannot be locked in a scene.
  EXPECT_EQ(Stored(1, 1), 0x00214263u);
  m_Device->SetStreamSource(0, nullptr, 0);
  vb->Release();
}

TEST_F(CD3D8DrawTest, IndexedDrawsWithBaseVertexInBothIndexSizes) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    Create(8, 8);
    // Two unused vertices first; the base vertex skips them.
    std::vector<STlVertex> v = {{0, 0, 0, 1, 0xFFFF0000}, {0, 0, 0, 1, 0xFFFF0000}};
    for (const STlVertex& q : Quad(4, 0, 8, 8, 0xFF00FF00)) v.push_back(q);
    Vertices(v);
    // The base of 2 is added to each index, so 0 to 3 fetch vertices 2 to 5, the green quad.
    // Without it the triangles would use the two red vertices at the origin.
    if (wide) Indices<std::uint32_t>({0, 1, 2, 1, 3, 2}, 2);
    else Indices<std::uint16_t>({0, 1, 2, 1, 3, 2}, 2);
    m_Device->BeginScene();
    EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    m_Device->EndScene();
    // The quad starts at x = 4, so column 5 is green and column 3 stays black.
    EXPECT_EQ(Stored(5, 4), 0x0000FF00u);
    EXPECT_EQ(Stored(3, 4), 0u);
    // The pointers are nulled after release so that neither the next round's helpers nor TearDown
    // release them again. The bindings are cleared as well before the device is expected to reach
    // 0.
    m_Buffer->Release();
    m_Buffer = nullptr;
    m_Indices->Release();
    m_Indices = nullptr;
    m_Device->SetStreamSource(0, nullptr, 0);
    m_Device->SetIndices(nullptr, 0);
    EXPECT_EQ(m_Device->Release(), 0u);
    m_Device = nullptr;
  }
}

TEST_F(CD3D8DrawTest, DrawsReadingPastTheirBuffersAreRefused) {
  Create(8, 8);
  Vertices(Quad(0, 0, 8, 8, 0xFFFFFFFF));  // 4 vertices
  Indices<std::uint16_t>({0, 1, 2, 1, 3, 2}, 0);
  // The buffers hold 4 vertices and 6 indices. A strip of two triangles needs 4 vertices, so
  // starting at 1 runs one over, and a list needs 6. For indexed draws, start 3 plus 6 indices
  // makes 9, and base 1 plus 4 vertices makes 5. The last two rows stay within both buffers but
  // use an index outside the range they declare: 3 in a range of 0 to 2, and 0 below a minimum of
  // 1.
  struct SCase {
    const char* m_Name;
    bool m_Indexed;
    D3DPRIMITIVETYPE m_Type;
    UINT m_A, m_B, m_C, m_D;  // start, count | min index, vertices, start index, count
    UINT m_Base;
    HRESULT m_Result;
  } cases[] = {
      {"whole buffer", false, D3DPT_TRIANGLESTRIP, 0, 2, 0, 0, 0, D3D_OK},
      {"one vertex past", false, D3DPT_TRIANGLESTRIP, 1, 2, 0, 0, 0, D3DERR_INVALIDCALL},
      {"list needs six", false, D3DPT_TRIANGLELIST, 0, 2, 0, 0, 0, D3DERR_INVALIDCALL},
      {"unknown type", false, static_cast<D3DPRIMITIVETYPE>(7), 0, 1, 0, 0, 0, D3DERR_INVALIDCALL},
      {"indexed whole", true, D3DPT_TRIANGLELIST, 0, 4, 0, 2, 0, D3D_OK},
      {"indices past the buffer", true, D3DPT_TRIANGLELIST, 0, 4, 3, 2, 0, D3DERR_INVALIDCALL},
      {"range past the vertices", true, D3DPT_TRIANGLELIST, 0, 5, 0, 2, 0, D3DERR_INVALIDCALL},
      {"base vertex past the vertices", true, D3DPT_TRIANGLELIST, 0, 4, 0, 2, 1, D3DERR_INVALIDCALL},
      {"index outside the range", true, D3DPT_TRIANGLELIST, 0, 3, 0, 2, 0, D3DERR_INVALIDCALL},
      {"index below the minimum", true, D3DPT_TRIANGLELIST, 1, 3, 0, 2, 0, D3DERR_INVALIDCALL},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    m_Device->SetIndices(m_Indices, c.m_Base);
    // The hook's counter keeps running from draw to draw, so the difference is taken. It must grow
    // by one for an accepted draw and not at all for a refused one.
    const UINT before = PlatD3DTestHooks().m_DrawCalls;
    m_Device->BeginScene();
    const HRESULT hr = c.m_Indexed ? m_Device->DrawIndexedPrimitive(c.m_Type, c.m_A, c.m_B, c.m_C, c.m_D)
                                   : m_Device->DrawPrimitive(c.m_Type, c.m_A, c.m_B);
    m_Device->EndScene();
    EXPECT_EQ(hr, c.m_Result);
    EXPECT_EQ(PlatD3DTestHooks().m_DrawCalls - before, c.m_Result == D3D_OK ? 1u : 0u);
  }
  // Outside a scene, or without stream 0 or indices.
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
  m_Device->BeginScene();
  m_Device->SetIndices(nullptr, 0);
  EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  // DrawPrimitive uses no indices, so with a scene open the empty stream 0 is what makes the next
  // draw fail.
  m_Device->SetStreamSource(0, nullptr, 0);
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
  m_Device->EndScene();
}

TEST_F(CD3D8DrawTest, UntransformedVerticesAreAcceptedAndDrawNothingYet) {
  Create(8, 8);
  struct SVertex {
    float m_X, m_Y, m_Z;
    D3DCOLOR m_Color;
  } v[3] = {{0, 0, 0, 0xFFFFFFFF}, {8, 0, 0, 0xFFFFFFFF}, {0, 8, 0, 0xFFFFFFFF}};
  IDirect3DVertexBuffer8* vb = nullptr;
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
  ASSERT_EQ(m_Device->CreateVertexBuffer(sizeof(v), 0, fvf, D3DPOOL_MANAGED, &vb), D3D_OK);
  BYTE* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, v, sizeof(v));
  vb->Unlock();
  m_Device->SetVertexShader(fvf);
  m_Device->SetStreamSource(0, vb, sizeof(SVertex));
  m_Device->BeginScene();
  // Accepted but without a visible result: pixel (1, 1), inside the triangle, stays 0 in the check
  // below.
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  // Buffer limits apply to this format too: starting at vertex 1, a triangle needs vertices 1 to
  // 3, and the buffer ends at 2.
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
  m_Device->EndScene();
  EXPECT_EQ(Stored(1, 1), 0u);
  m_Device->SetStreamSource(0, nullptr, 0);
  vb->Release();
}

TEST_F(CD3D8DrawTest, SixteenBitTargetsStoreWhatClearStores) {
  for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}) {
    SCOPED_TRACE(format);
    Create(8, 8, format);
    // These channel values do not fit 5 bits exactly: red 0x8F is 143, and 143 * 31 / 255 is about
    // 17.4. A draw that rounded differently from Clear could therefore store another value.
    const D3DCOLOR c = 0xFF8F4F2F;
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0);
    const std::uint32_t cleared = Stored(0, 0);
    // Back to black, so that the final check cannot pass on the pixels left by the first Clear.
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    Vertices(Quad(0, 0, 8, 8, c));
    m_Device->BeginScene();
    m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    m_Device->EndScene();
    EXPECT_EQ(Stored(3, 3), cleared);
    m_Buffer->Release();
    m_Buffer = nullptr;
    m_Device->SetStreamSource(0, nullptr, 0);
    EXPECT_EQ(m_Device->Release(), 0u);
    m_Device = nullptr;
  }
}

TEST_F(CD3D8DrawTest, CapsAndValidationAgreeWithWhatDraws) {
  Create(96, 96);
  D3DCAPS8 caps;
  ASSERT_EQ(m_Device->GetDeviceCaps(&caps), D3D_OK);
  DWORD passes = 0;
  EXPECT_EQ(m_Device->ValidateDevice(&passes), D3D_OK);
  EXPECT_EQ(passes, 1u);
  // Every blend factor, compare function and stencil operation the caps name validates; the next value does not.
  struct SCase {
    D3DRENDERSTATETYPE m_State, m_Enable;
    DWORD m_Caps;
  } cases[] = {
      {D3DRS_SRCBLEND, D3DRS_ALPHABLENDENABLE, caps.SrcBlendCaps},
      {D3DRS_DESTBLEND, D3DRS_ALPHABLENDENABLE, caps.DestBlendCaps},
      {D3DRS_ZFUNC, D3DRS_ZENABLE, caps.ZCmpCaps},
      {D3DRS_ALPHAFUNC, D3DRS_ALPHATESTENABLE, caps.AlphaCmpCaps},
      {D3DRS_STENCILFUNC, D3DRS_STENCILENABLE, caps.ZCmpCaps},
      {D3DRS_STENCILPASS, D3DRS_STENCILENABLE, caps.StencilCaps},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_State);
    EXPECT_NE(c.m_Caps, 0u);
    DWORD old = 0;
    m_Device->GetRenderState(c.m_State, &old);
    m_Device->SetRenderState(c.m_Enable, TRUE);
    // Bit value - 1 of the caps word stands for the value: D3DBLEND_ONE is 2 and belongs to bit 1,
    // mask 0x2. Going from 1 to 32 visits all bits of the DWORD, and the shift never exceeds 31.
    for (DWORD value = 1; value <= 32; ++value) {
      m_Device->SetRenderState(c.m_State, value);
      const bool offered = (c.m_Caps & (1u << (value - 1))) != 0;
      EXPECT_EQ(m_Device->ValidateDevice(&passes), offered ? D3D_OK : D3DERR_CONFLICTINGRENDERSTATE) << value;
    }
    // The old value is put back and the switch turned off, so a refused value from this row cannot
    // make the next row fail.
    m_Device->SetRenderState(c.m_State, old);
    m_Device->SetRenderState(c.m_Enable, FALSE);
  }
  // Thirteen low bits are set, one for each blend factor from 1 to 13; the 0xFF below offers
  // stencil operations 1 to 8.
  EXPECT_EQ(caps.SrcBlendCaps, 0x1FFFu);
  EXPECT_EQ(caps.StencilCaps, 0xFFu);
  EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP);
  EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_CULLCCW);
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE);
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_ZTEST);
  // The blend operations end at 5, so 6 is the first invalid one. Blending is enabled for it to
  // count.
  m_Device->SetRenderState(D3DRS_BLENDOP, 6);
  m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  EXPECT_EQ(m_Device->ValidateDevice(&passes), D3DERR_CONFLICTINGRENDERSTATE);
  m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, 99);
  EXPECT_EQ(m_Device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
  // A refused validation also sets the pass count to 0, in place of the earlier 1.
  EXPECT_EQ(passes, 0u);
  // Each bad setting is undone before the next is made, so that one cause at a time explains the
  // error code.
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  // A filter the stages lack, then a texture of a format the sampler cannot
  // read (a test's format list lets the device make one): each its own refusal.
  m_Device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_GAUSSIANCUBIC);
  EXPECT_EQ(m_Device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDTEXTUREFILTER);
  m_Device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  PlatD3DTestHooks().m_NumTextureFormats = 1;
  PlatD3DTestHooks().m_TextureFormats[0] = D3DFMT_L8;
  IDirect3DTexture8* luminance = nullptr;
  ASSERT_EQ(m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &luminance), D3D_OK);
  m_Device->SetTexture(0, luminance);
  EXPECT_EQ(m_Device->ValidateDevice(&passes), D3DERR_WRONGTEXTUREFORMAT);
  // On a disabled stage it is not read.
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  EXPECT_EQ(m_Device->ValidateDevice(&passes), D3D_OK);
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  m_Device->SetTexture(0, nullptr);
  luminance->Release();
  EXPECT_EQ(m_Device->ValidateDevice(&passes), D3D_OK);

  // A point larger than the caps allow draws at the largest size.
  const int size = static_cast<int>(caps.MaxPointSize);
  // The square must fit within the 96-pixel row, or the count below would measure the edge of the
  // target and not the clamp.
  ASSERT_LT(size, 96);
  Vertices({{48, 48, 0, 1, 0xFFFFFFFF}});
  m_Device->SetRenderState(D3DRS_POINTSIZE, FloatBits(caps.MaxPointSize + 20.0f));
  // D3DRS_POINTSIZE_MAX limits points as well. At 1000 it is out of the way, and the device's own
  // maximum is the limit that acts.
  m_Device->SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(1000.0f));
  m_Device->BeginScene();
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3D_OK);
  m_Device->EndScene();
  int covered = 0;
  // Row 48 runs through the middle of the point, so the number of lit pixels in it is the point's
  // width.
  for (int x = 0; x < 96; ++x) covered += Stored(x, 48) != 0;
  EXPECT_EQ(covered, size);
}

struct STexVertex {
  float m_X, m_Y, m_Z, m_Rhw;
  D3DCOLOR m_Color;
  float m_U, m_V;
};
constexpr DWORD TEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Adds one texture on stage 0 and a vertex buffer of its own to the plain drawing fixture. The
// device states still come from Create, which a test calls first.
class CD3D8TextureDrawTest : public CD3D8DrawTest {
 protected:
  void TearDown() override {
    if (m_Device) {
      // Unbinding comes first, so the releases below give up the last references while the device
      // still exists. The base TearDown then checks the live count.
      m_Device->SetTexture(0, nullptr);
      m_Device->SetStreamSource(0, nullptr, 0);
    }
    if (m_Texture) m_Texture->Release();
    if (m_TexBuffer) m_TexBuffer->Release();
    CD3D8DrawTest::TearDown();
  }
  // A 2 x 2 texture of the format from four stored texels, bound to stage 0.
  void Texture(D3DFORMAT format, const std::uint32_t texels[4]) {
    // Meant for one call in a test, since m_Texture is overwritten. The managed pool lets the
    // texture be locked and filled directly.
    ASSERT_EQ(m_Device->CreateTexture(2, 2, 1, 0, format, D3DPOOL_MANAGED, &m_Texture), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(m_Texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Formats other than P8 are taken to have 4 bytes a texel. For P8 the low byte is copied,
    // which holds the palette index.
    const int bpp = format == D3DFMT_P8 ? 1 : 4;
    for (int i = 0; i < 4; ++i)
      std::memcpy(static_cast<BYTE*>(locked.pBits) + (i / 2) * locked.Pitch + (i % 2) * bpp, &texels[i], bpp);
    m_Texture->UnlockRect(0);
    m_Device->SetTexture(0, m_Texture);
  }
  void TexturedQuad(float x1, float y1, float x2, float y2) {
    // The coordinates run from 0 to 1 across the quad, and the white vertex colour leaves the
    // texel unchanged when stage 0 multiplies the two.
    const STexVertex v[4] = {{x1, y1, 0, 1, 0xFFFFFFFF, 0, 0},
                             {x2, y1, 0, 1, 0xFFFFFFFF, 1, 0},
                             {x1, y2, 0, 1, 0xFFFFFFFF, 0, 1},
                             {x2, y2, 0, 1, 0xFFFFFFFF, 1, 1}};
    Draw(v, 4, D3DPT_TRIANGLESTRIP, 2);
  }
  // Opens and closes its own scene, so it must not be called inside one, and the pixels can be
  // read as soon as it returns. It replaces the vertex format that Create set with TEX_FVF.
  void Draw(const STexVertex* v, UINT n, D3DPRIMITIVETYPE type, UINT count) {
    if (m_TexBuffer) m_TexBuffer->Release();
    ASSERT_EQ(m_Device->CreateVertexBuffer(n * sizeof(STexVertex), 0, TEX_FVF, D3DPOOL_MANAGED, &m_TexBuffer), D3D_OK);
    BYTE* data = nullptr;
    m_TexBuffer->Lock(0, 0, &data, 0);
    std::memcpy(data, v, n * sizeof(STexVertex));
    m_TexBuffer->Unlock();
    m_Device->SetVertexShader(TEX_FVF);
    m_Device->SetStreamSource(0, m_TexBuffer, sizeof(STexVertex));
    m_Device->BeginScene();
    EXPECT_EQ(m_Device->DrawPrimitive(type, 0, count), D3D_OK);
    m_Device->EndScene();
  }
  // The 4 x 4 pixels at (0, 0) as the four quadrants' stored pixels, each checked uniform.
  void ExpectQuadrants(const std::uint32_t expected[4]) {
    // Halving the coordinates picks the quadrant: pixel (3, 1) gives 0 * 2 + 1 = 1, the upper
    // right.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(Stored(x, y), expected[(y / 2) * 2 + x / 2]) << x << "," << y;
  }

  IDirect3DTexture8* m_Texture = nullptr;
  IDirect3DVertexBuffer8* m_TexBuffer = nullptr;
};

TEST_F(CD3D8TextureDrawTest, PointSampledTextureFillsEachQuadrant) {
  Create(8, 8);
  const std::uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  Texture(D3DFMT_A8R8G8B8, texels);
  // Two texels across four pixels put 2 x 2 pixels on each texel, with no blending between
  // neighbours under point sampling.
  TexturedQuad(0, 0, 4, 4);
  const std::uint32_t expected[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  ExpectQuadrants(expected);
}

TEST_F(CD3D8TextureDrawTest, PalettedTexturesReadTheCurrentPalette) {
  Create(8, 8);
  const std::uint32_t texels[4] = {0, 1, 2, 3};
  Texture(D3DFMT_P8, texels);
  // Never set: white.
  TexturedQuad(0, 0, 4, 4);
  const std::uint32_t white[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  ExpectQuadrants(white);
  // Entries not set below stay zero; the texture uses only indices 0 to 3.
  PALETTEENTRY palette[256] = {};
  palette[0] = {0x10, 0x20, 0x30, 0xFF};
  palette[1] = {0x40, 0x50, 0x60, 0xFF};
  palette[2] = {0x70, 0x80, 0x90, 0xFF};
  palette[3] = {0xA0, 0xB0, 0xC0, 0x00};  // transparent: blended away
  ASSERT_EQ(m_Device->SetPaletteEntries(3, palette), D3D_OK);
  // Filling palette 3 does not select it; this call does. The texture is not written again, so the
  // new colours show that indices are looked up when drawing.
  ASSERT_EQ(m_Device->SetCurrentTexturePalette(3), D3D_OK);
  // Blending makes the entries' last byte visible as alpha: 0xFF replaces the target and 0x00
  // leaves it. The target is cleared to black first, as it still holds the white quad.
  m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  m_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  TexturedQuad(0, 0, 4, 4);
  const std::uint32_t expected[4] = {0x102030, 0x405060, 0x708090, 0x000000};
  ExpectQuadrants(expected);
}

TEST_F(CD3D8TextureDrawTest, ProjectedCoordinatesAreDividedPerPixel) {
  // Three-component coordinates (u q, v q, q) with q differing by vertex land where (u, v) would.
  struct SVertex {
    float m_X, m_Y, m_Z, m_Rhw;
    D3DCOLOR m_Color;
    float m_S, m_T, m_Q;
  };
  Create(8, 8);
  const std::uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  Texture(D3DFMT_A8R8G8B8, texels);
  const SVertex v[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0, 1},
                        {4, 0, 0, 1, 0xFFFFFFFF, 1, 0, 1},
                        {0, 4, 0, 1, 0xFFFFFFFF, 0, 1, 1},
                        {4, 4, 0, 1, 0xFFFFFFFF, 1, 1, 1}};
  const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);
  for (float q : {1.0f, 3.0f}) {
    SCOPED_TRACE(q);
    SVertex scaled[4];
    for (int i = 0; i < 4; ++i) {
      scaled[i] = v[i];
      // For q = 3 the last corner becomes (3, 3, 3), which divides back to (1, 1). The other
      // corners keep q = 1, so q varies across the second triangle and dividing only at the
      // vertices would give other results.
      const float qi = i == 3 ? q : 1.0f;  // only one corner's q changes
      scaled[i].m_S *= qi;
      scaled[i].m_T *= qi;
      scaled[i].m_Q = qi;
    }
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(m_Device->CreateVertexBuffer(sizeof(scaled), 0, fvf, D3DPOOL_MANAGED, &vb), D3D_OK);
    BYTE* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, scaled, sizeof(scaled));
    vb->Unlock();
    m_Device->SetVertexShader(fvf);
    m_Device->SetStreamSource(0, vb, sizeof(SVertex));
    // COUNT3 passes three components on, and PROJECTED divides the first two by the third at each
    // pixel.
    m_Device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    m_Device->BeginScene();
    EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    m_Device->EndScene();
    // The corners of each quadrant keep their texel whatever q is.
    EXPECT_EQ(Stored(0, 0), 0xFF0000u);
    EXPECT_EQ(Stored(3, 0), 0x00FF00u);
    EXPECT_EQ(Stored(0, 3), 0x0000FFu);
    EXPECT_EQ(Stored(3, 3), 0xFFFFFFu);
    // Here (s, t) = (1, 1.25) with q = 1.5: undivided it would wrap to the red texel.
    EXPECT_EQ(Stored(2, 3), 0xFFFFFFu);
    // The mirrored case, with (s, t) = (1.25, 1) for q = 3.
    EXPECT_EQ(Stored(3, 2), 0xFFFFFFu);
    m_Device->SetStreamSource(0, nullptr, 0);
    vb->Release();
  }
}

TEST_F(CD3D8TextureDrawTest, PointSpritesSpanTheTextureAcrossTheSquare) {
  Create(8, 8);
  const std::uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  Texture(D3DFMT_A8R8G8B8, texels);
  m_Device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  // A size of 4 centred on (2, 2) covers pixels 0 to 3 both ways, the area ExpectQuadrants reads.
  m_Device->SetRenderState(D3DRS_POINTSIZE, FloatBits(4.0f));
  const STexVertex point = {2, 2, 0, 1, 0xFFFFFFFF, 0.9f, 0.9f};  // its own coordinates give way
  Draw(&point, 1, D3DPT_POINTLIST, 1);
  const std::uint32_t expected[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  ExpectQuadrants(expected);
  // Without sprites the point takes its vertex's coordinates: all white.
  m_Device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  Draw(&point, 1, D3DPT_POINTLIST, 1);
  const std::uint32_t white[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  ExpectQuadrants(white);
}

}  // namespace
