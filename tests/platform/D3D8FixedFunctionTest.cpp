// Texture coordinates of the fixed function seen in pixels through the
// device: the stage's set choice, a COUNT2 transform, a COUNT3 projected one
// divided per pixel, and generated camera-space positions, on a quad over
// the whole target sampling an 8 x 8 texture of distinct texels.
#include <d3d8.h>
#include <d3d8testhooks.h>

#include "D3D8TestParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr UINT WIDTH = 64, HEIGHT = 48;

struct STwoSetVertex {  // XYZ | TEX2
  float m_X, m_Y, m_Z;
  float m_U0, m_V0, m_U1, m_V1;
};

// Texel (x, y) of the texture, as a pixel of the X8R8G8B8 target reads it.
std::uint32_t Texel(int x, int y) { return static_cast<std::uint32_t>(x * 32) << 16 | (y * 32) << 8 | 0x40; }

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

class CD3D8FixedFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatD3DResetTestHooks();
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
    D3DPRESENT_PARAMETERS p = TestPresentParams(WIDTH, HEIGHT, D3DFMT_X8R8G8B8);
    ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_Device),
              D3D_OK);
    m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);

    ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_Texture), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(m_Texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
            0xFF000000u | Texel(x, y);
    m_Texture->UnlockRect(0);
    m_Device->SetTexture(0, m_Texture);

    // Clip space straight from the positions (identity matrices): the quad
    // covers the target, set 1 runs 0..1 across it, set 0 holds one texel
    // far from every pixel checked.
    const std::vector<STwoSetVertex> quad = {{-1, 1, 0.5f, 0.9f, 0.9f, 0, 0},
                                             {1, 1, 0.5f, 0.9f, 0.9f, 1, 0},
                                             {-1, -1, 0.5f, 0.9f, 0.9f, 0, 1},
                                             {1, -1, 0.5f, 0.9f, 0.9f, 1, 1}};
    const UINT bytes = static_cast<UINT>(quad.size() * sizeof(STwoSetVertex));
    ASSERT_EQ(m_Device->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &m_Buffer), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(m_Buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad.data(), bytes);
    m_Buffer->Unlock();
    m_Device->SetStreamSource(0, m_Buffer, sizeof(STwoSetVertex));
    m_Device->SetVertexShader(D3DFVF_XYZ | D3DFVF_TEX2);
  }
  void TearDown() override {
    if (m_Buffer) m_Buffer->Release();
    if (m_Texture) m_Texture->Release();
    if (m_Device) { EXPECT_EQ(m_Device->Release(), 0u); }
    if (m_D3D) m_D3D->Release();
    EXPECT_EQ(PlatD3DLiveObjects(), 0);
    PlatD3DResetTestHooks();
  }
  std::vector<std::uint32_t> DrawQuad() {
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    EXPECT_EQ(m_Device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    m_Device->EndScene();
    std::vector<std::uint32_t> pixels(WIDTH * HEIGHT);
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    if (back && back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      for (UINT y = 0; y < HEIGHT; ++y)
        for (UINT x = 0; x < WIDTH; ++x)
          pixels[y * WIDTH + x] =
              reinterpret_cast<const std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] &
              0xFFFFFFu;
      back->UnlockRect();
    }
    if (back) back->Release();
    return pixels;
  }

  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
  IDirect3DTexture8* m_Texture = nullptr;
  IDirect3DVertexBuffer8* m_Buffer = nullptr;
};

// Pixel (x, y) reads u = (x + 0.5) / 64, v = (y + 0.5) / 48 from set 1:
// pixel (4, 4) texel (0, 0), pixel (20, 10) texel (2, 1). A scroll of a
// quarter moves u by 2 texels; a COUNT2 scale by 2 doubles both; the same
// scale COUNT3 | PROJECTED also doubles the divisor (u, v, 1) gave it, so
// the picture is the plain one; camera-space positions mapped by
// (x / 2 + 1/2, -y / 2 + 1/2) are set 1's coordinates again.
TEST_F(CD3D8FixedFunctionTest, StagesReadTheirSetTransformedAndProjected) {
  D3DMATRIX scroll = Identity();
  scroll._31 = 0.25f;
  D3DMATRIX twice = Identity();
  twice._11 = twice._22 = twice._33 = 2.0f;
  D3DMATRIX screen = Identity();
  screen._11 = 0.5f, screen._22 = -0.5f, screen._41 = 0.5f, screen._42 = 0.5f;
  struct SCase {
    const char* m_What;
    DWORD m_Index, m_Flags;
    D3DMATRIX m_Matrix;
    std::uint32_t m_At4x4, m_At20x10;
  };
  const SCase cases[] = {
      {"set 1", 1, D3DTTFF_DISABLE, Identity(), Texel(0, 0), Texel(2, 1)},
      {"set 0", 0, D3DTTFF_DISABLE, Identity(), Texel(7, 7), Texel(7, 7)},
      {"COUNT2 scroll", 1, D3DTTFF_COUNT2, scroll, Texel(2, 0), Texel(4, 1)},
      {"COUNT2 scale", 1, D3DTTFF_COUNT2, twice, Texel(1, 1), Texel(5, 3)},
      {"COUNT3 projected scale", 1, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, twice, Texel(0, 0), Texel(2, 1)},
      {"camera-space position", D3DTSS_TCI_CAMERASPACEPOSITION | 1, D3DTTFF_COUNT2, screen, Texel(0, 0),
       Texel(2, 1)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_What);
    m_Device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.m_Index);
    m_Device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.m_Flags);
    m_Device->SetTransform(D3DTS_TEXTURE0, &c.m_Matrix);
    const std::vector<std::uint32_t> pixels = DrawQuad();
    EXPECT_EQ(pixels[4 * WIDTH + 4], c.m_At4x4);
    EXPECT_EQ(pixels[10 * WIDTH + 20], c.m_At20x10);
  }
}

}  // namespace
