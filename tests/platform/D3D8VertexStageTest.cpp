// Draws through the device's vertex stage: the 2D frame on the transform path
// against the same frame pretransformed, a lit triangle's colour worked by
// hand, near and far clipping seen in pixels, point sizes scaled by
// distance, vertex shaders (creation checks, constants from the declaration)
// and the refusal of draws reading past a stream.
#include <d3d8.h>
#include <d3d8testhooks.h>
#include <d3dx8.h>

#include "D3D8TestParams.h"
#include "ShaderTokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr UINT WIDTH = 64, HEIGHT = 48;

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Pixel (x, y) of the target to clip space, z kept: the engine's overlay projection.
D3DMATRIX PixelOrtho() {
  D3DMATRIX m = Identity();
  m.m[0][0] = 2.0f / WIDTH;
  m.m[1][1] = -2.0f / HEIGHT;
  m.m[3][0] = -1.0f;
  m.m[3][1] = 1.0f;
  return m;
}

struct SMeshVertex {  // XYZ | NORMAL | TEX1, the 2D batch's vertex
  float m_X, m_Y, m_Z, m_Nx, m_Ny, m_Nz, m_U, m_V;
};
struct SColourVertex {  // XYZ | DIFFUSE
  float m_X, m_Y, m_Z;
  D3DCOLOR m_Colour;
};
struct STlVertex {  // XYZRHW | DIFFUSE | TEX1
  float m_X, m_Y, m_Z, m_Rhw;
  D3DCOLOR m_Colour;
  float m_U, m_V;
};

class CD3D8VertexStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatD3DResetTestHooks();
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
    Create(D3DFMT_X8R8G8B8);
  }
  void Create(D3DFORMAT format) {
    m_Format = format;
    D3DPRESENT_PARAMETERS p = TestPresentParams(WIDTH, HEIGHT, format);
    ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_Device),
              D3D_OK);
    m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    Clear();
  }
  // The device and all it made let go.
  void Release() {
    for (IDirect3DVertexBuffer8* b : m_Buffers) b->Release();
    m_Buffers.clear();
    if (m_Indices) m_Indices->Release();
    if (m_Texture) m_Texture->Release();
    m_Indices = nullptr;
    m_Texture = nullptr;
    if (m_Device) { EXPECT_EQ(m_Device->Release(), 0u); }
    m_Device = nullptr;
  }
  void TearDown() override {
    Release();
    if (m_D3D) m_D3D->Release();
    EXPECT_EQ(PlatD3DLiveObjects(), 0);
    PlatD3DResetTestHooks();
  }
  void Clear() { m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }
  template <typename T>
  void Stream(UINT stream, const std::vector<T>& v, UINT stride = sizeof(T)) {
    IDirect3DVertexBuffer8* buffer = nullptr;
    const UINT bytes = static_cast<UINT>(v.size() * sizeof(T));
    ASSERT_EQ(m_Device->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &buffer), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, v.data(), bytes);
    buffer->Unlock();
    m_Device->SetStreamSource(stream, buffer, stride);
    m_Buffers.push_back(buffer);
  }
  void Indices(const std::vector<std::uint16_t>& indices, UINT base) {
    if (m_Indices) m_Indices->Release();
    const UINT bytes = static_cast<UINT>(indices.size() * 2);
    ASSERT_EQ(m_Device->CreateIndexBuffer(bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_Indices), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(m_Indices->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices.data(), bytes);
    m_Indices->Unlock();
    m_Device->SetIndices(m_Indices, base);
  }
  // An 8 x 8 texture of distinct texels, bound to stage 0 with point filtering.
  void CheckerTexture() {
    ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_Texture), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(m_Texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
            0xFF000000u | static_cast<std::uint32_t>(x * 32) << 16 | static_cast<std::uint32_t>(y * 32) << 8 | 0x40;
    m_Texture->UnlockRect(0);
    m_Device->SetTexture(0, m_Texture);
  }
  // The target's pixels as stored, 16-bit ones in the low half.
  std::vector<std::uint32_t> Pixels() {
    std::vector<std::uint32_t> pixels(WIDTH * HEIGHT);
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    const UINT bytes = m_Format == D3DFMT_X8R8G8B8 ? 4 : 2;
    if (back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      for (UINT y = 0; y < HEIGHT; ++y)
        for (UINT x = 0; x < WIDTH; ++x)
          std::memcpy(&pixels[y * WIDTH + x], static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * bytes, bytes);
      back->UnlockRect();
    }
    back->Release();
    return pixels;
  }
  std::uint32_t Pixel(int x, int y) { return Pixels()[y * WIDTH + x] & 0xFFFFFFu; }
  // The engine's unlit 2D state: lighting on, every light off, ambient white,
  // the material's diffuse and ambient the colour.
  void UnlitWhite() {
    D3DMATERIAL8 material{};
    material.Diffuse = material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    m_Device->SetMaterial(&material);
    m_Device->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_Device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    m_Device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  }
  void Draw(D3DPRIMITIVETYPE type, UINT count, HRESULT expected = D3D_OK) {
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_Device->DrawPrimitive(type, 0, count), expected);
    m_Device->EndScene();
  }
  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
  D3DFORMAT m_Format = D3DFMT_X8R8G8B8;
  std::vector<IDirect3DVertexBuffer8*> m_Buffers;
  IDirect3DIndexBuffer8* m_Indices = nullptr;
  IDirect3DTexture8* m_Texture = nullptr;
};

TEST_F(CD3D8VertexStageTest, TheTwoDimensionalFrameMatchesItsPretransformedPixels) {
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    SCOPED_TRACE(format);
    Release();
    Create(format);
    CheckerTexture();
    m_Device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    m_Device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    // Quads at fractional places, one partly off the target.
    struct SQuad {
      float m_X1, m_Y1, m_X2, m_Y2;
    };
    const SQuad quads[] = {{3.3f, 2.7f, 29.6f, 21.1f}, {40.0f, 30.0f, 72.5f, 60.0f}, {-5.2f, 25.0f, 12.0f, 44.9f}};
    std::vector<STlVertex> tl;
    std::vector<SMeshVertex> mesh;
    for (const SQuad& q : quads) {
      const float xs[4] = {q.m_X1, q.m_X2, q.m_X1, q.m_X2}, ys[4] = {q.m_Y1, q.m_Y1, q.m_Y2, q.m_Y2};
      const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
      for (int k : {0, 1, 2, 2, 1, 3}) {
        tl.push_back({xs[k], ys[k], 0.5f, 1.0f, 0xFFFFFFFFu, us[k], vs[k]});
        mesh.push_back({xs[k], ys[k], 0.5f, 0, 0, -1, us[k], vs[k]});
      }
    }
    m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_Device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    Stream(0, tl);
    Draw(D3DPT_TRIANGLELIST, 6);
    const std::vector<std::uint32_t> pretransformed = Pixels();
    // (10, 10) is u = 6.7 / 26.3, v = 7.3 / 18.4: texel (2, 3), 0x406040.
    EXPECT_EQ(pretransformed[10 * WIDTH + 10], format == D3DFMT_X8R8G8B8 ? 0x406040u : 0x4308u);

    Clear();
    UnlitWhite();
    const D3DMATRIX identity = Identity(), ortho = PixelOrtho();
    m_Device->SetTransform(D3DTS_WORLD, &identity);
    m_Device->SetTransform(D3DTS_VIEW, &identity);
    m_Device->SetTransform(D3DTS_PROJECTION, &ortho);
    m_Device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    Stream(0, mesh);
    Draw(D3DPT_TRIANGLELIST, 6);
    EXPECT_EQ(Pixels(), pretransformed);
  }
}

TEST_F(CD3D8VertexStageTest, ALitTriangleTakesTheLightsColour) {
  // A directional light straight along the view (+z) onto a normal facing
  // the eye: N.L = 1, so the colour is the light's diffuse times the
  // material's, (0.6, 0.2, 1) x 255 = (153, 51, 255), plus the ambient
  // 0x00101010 times the material ambient (1, 1, 1): (169, 67, 255 saturated).
  D3DMATERIAL8 material{};
  material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  m_Device->SetMaterial(&material);
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.6f, 0.2f, 1.0f, 1.0f};
  light.Direction = {0.0f, 0.0f, 1.0f};
  m_Device->SetLight(0, &light);
  m_Device->LightEnable(0, TRUE);
  m_Device->SetRenderState(D3DRS_LIGHTING, TRUE);
  m_Device->SetRenderState(D3DRS_AMBIENT, 0x00101010u);
  m_Device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  Stream(0, std::vector<SMeshVertex>{
                {-1, 1, 0.5f, 0, 0, -1, 0, 0}, {3, 1, 0.5f, 0, 0, -1, 0, 0}, {-1, -3, 0.5f, 0, 0, -1, 0, 0}});
  Draw(D3DPT_TRIANGLELIST, 1);
  EXPECT_EQ(Pixel(10, 10), 0xA943FFu);
}

TEST_F(CD3D8VertexStageTest, TheNearAndFarPlanesCutWhatIsDrawn) {
  // With identity transforms the positions are clip space; z = k x across
  // the screen. k = 1: near (z = 0) cuts at the centre column 32; k = 2: far
  // (z = w = 1) also cuts at x = 0.5, column 48.
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  struct SCase {
    float m_K;
    int m_FirstDrawn, m_EndDrawn;
  };
  for (const SCase c : {SCase{1.0f, 32, 64}, SCase{2.0f, 32, 48}}) {
    SCOPED_TRACE(c.m_K);
    Clear();
    const D3DCOLOR red = 0xFFFF0000u;
    Stream(0, std::vector<SColourVertex>{
                  {-1, 1, -c.m_K, red}, {1, 1, c.m_K, red}, {-1, -1, -c.m_K, red}, {1, -1, c.m_K, red}});
    Draw(D3DPT_TRIANGLESTRIP, 2);
    for (int x = 0; x < static_cast<int>(WIDTH); ++x) {
      const bool drawn = x >= c.m_FirstDrawn && x < c.m_EndDrawn;
      // Columns at the cut itself may go either way.
      if (x == c.m_FirstDrawn - 1 || x == c.m_FirstDrawn || x == c.m_EndDrawn - 1 || x == c.m_EndDrawn) continue;
      EXPECT_EQ(Pixel(x, 20), drawn ? 0xFF0000u : 0u) << x;
    }
  }
}

TEST_F(CD3D8VertexStageTest, PointsScaleWithTheirEyeDistance) {
  // POINTSIZE 2 with A = B = 0, C = 1: size = height x 2 / d. At d = 12 the
  // point is 48 x 2 / 12 = 8 pixels wide, centred on the target's centre.
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->SetRenderState(D3DRS_POINTSIZE, FloatBits(2.0f));
  m_Device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  m_Device->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.0f));
  m_Device->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.0f));
  D3DMATRIX depth = Identity();
  depth.m[2][2] = 0.01f;  // z 0..100 into 0..1
  m_Device->SetTransform(D3DTS_PROJECTION, &depth);
  m_Device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  Stream(0, std::vector<SColourVertex>{{0, 0, 12, 0xFF00FF00u}});
  Draw(D3DPT_POINTLIST, 1);
  for (int x : {29, 34}) EXPECT_EQ(Pixel(x, 24), 0x00FF00u) << x;
  for (int x : {25, 38}) EXPECT_EQ(Pixel(x, 24), 0u) << x;
  // Without scaling it is the 2-pixel POINTSIZE.
  Clear();
  m_Device->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
  Draw(D3DPT_POINTLIST, 1);
  EXPECT_EQ(Pixel(32, 24), 0x00FF00u);
  EXPECT_EQ(Pixel(29, 24), 0u);
}

TEST_F(CD3D8VertexStageTest, VertexShadersAreCheckedAtCreationAndDraw) {
  const DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_END()};
  struct SCase {
    const char* m_Name;
    const char* m_Text;
    HRESULT m_Result;
  };
  const SCase cases[] = {
      {"no oPos", "vs.1.1\nmov oD0, v5\n", D3DERR_INVALIDCALL},
      {"an undeclared input", "vs.1.1\nmov oPos, v0\nmov oD0, v3\n", D3DERR_INVALIDCALL},
      {"declared inputs", "vs.1.1\nmov oPos, v0\nmov oD0, v5\n", D3D_OK},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    const std::vector<DWORD> code = AssembleTokens(c.m_Text);
    DWORD handle = 0;
    EXPECT_EQ(m_Device->CreateVertexShader(decl, code.data(), &handle, D3DUSAGE_SOFTWAREPROCESSING), c.m_Result);
    if (handle) m_Device->DeleteVertexShader(handle);
  }

  // The program's colour from c4, which the declaration loads when the shader is set.
  const float c4[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  DWORD bits[4];
  std::memcpy(bits, c4, 16);
  const DWORD withConstant[] = {
      D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_CONST(4, 1), bits[0], bits[1], bits[2], bits[3],
      D3DVSD_END()};
  const std::vector<DWORD> code = AssembleTokens("vs.1.1\nmov oPos, v0\nmov oD0, c4\n");
  DWORD handle = 0;
  ASSERT_EQ(m_Device->CreateVertexShader(withConstant, code.data(), &handle, 0), D3D_OK);
  ASSERT_EQ(m_Device->SetVertexShader(handle), D3D_OK);
  float read[4] = {};
  ASSERT_EQ(m_Device->GetVertexShaderConstant(4, read, 1), D3D_OK);
  EXPECT_EQ(read[1], 0.5f);
  Stream(0, std::vector<SColourVertex>{{-1, 1, 0.5f, 0}, {3, 1, 0.5f, 0}, {-1, -3, 0.5f, 0}});
  Draw(D3DPT_TRIANGLELIST, 1);
  EXPECT_EQ(Pixel(10, 10), 0xFF8000u);
  m_Device->SetVertexShader(0);
  EXPECT_EQ(m_Device->DeleteVertexShader(handle), D3D_OK);
}

TEST_F(CD3D8VertexStageTest, DrawsReadingPastAStreamAreRefusedAndDrawNothing) {
  // Position in stream 0, colour in stream 1; stream 1 holds two vertices of three.
  const DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_STREAM(1),
                        D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_END()};
  const std::vector<DWORD> code = AssembleTokens("vs.1.1\nmov oPos, v0\nmov oD0, v5\n");
  DWORD handle = 0;
  ASSERT_EQ(m_Device->CreateVertexShader(decl, code.data(), &handle, 0), D3D_OK);
  m_Device->SetVertexShader(handle);
  struct SPos {
    float m_X, m_Y, m_Z;
  };
  Stream(0, std::vector<SPos>{{-1, 1, 0.5f}, {3, 1, 0.5f}, {-1, -3, 0.5f}});
  Stream(1, std::vector<D3DCOLOR>{0xFF0000FFu, 0xFF0000FFu});
  const UINT before = PlatD3DTestHooks().m_DrawCalls;
  Draw(D3DPT_TRIANGLELIST, 1, D3DERR_INVALIDCALL);
  EXPECT_EQ(PlatD3DTestHooks().m_DrawCalls, before);
  EXPECT_EQ(Pixel(10, 10), 0u);
  // A stream the declaration reads, unbound.
  m_Device->SetStreamSource(1, nullptr, 0);
  Draw(D3DPT_TRIANGLELIST, 1, D3DERR_INVALIDCALL);
  // Whole, it draws.
  Stream(1, std::vector<D3DCOLOR>{0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu});
  Draw(D3DPT_TRIANGLELIST, 1);
  EXPECT_EQ(Pixel(10, 10), 0x0000FFu);
  m_Device->SetVertexShader(0);
  m_Device->DeleteVertexShader(handle);
}

TEST_F(CD3D8VertexStageTest, IndexedDrawsCountFromTheBaseVertexAndMinIndex) {
  // Six vertices: three green far off screen, then a red triangle over the
  // top left. Base vertex 2 and indices 1..3 name vertices 3..5.
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  const D3DCOLOR g = 0xFF00FF00u, r = 0xFFFF0000u;
  Stream(0,
         std::vector<SColourVertex>{
             {5, 5, 0.5f, g}, {6, 5, 0.5f, g}, {5, 6, 0.5f, g}, {-1, 1, 0.5f, r}, {3, 1, 0.5f, r}, {-1, -3, 0.5f, r}});
  Indices({1, 2, 3}, 2);
  ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
  EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 3, 0, 1), D3D_OK);
  // One vertex more than the buffer holds.
  EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 4, 0, 1), D3DERR_INVALIDCALL);
  m_Device->EndScene();
  EXPECT_EQ(Pixel(10, 10), 0xFF0000u);
}

}  // namespace
