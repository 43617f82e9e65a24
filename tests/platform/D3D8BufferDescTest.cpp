// Vertex and index buffers describe themselves exactly as they were created:
// the engine reads its buffers' usage, vertex format, size and pool back with
// GetDesc, including a vertex format of 0 (a shader declaration's buffer).
#include <d3d8.h>
#include <d3d8testhooks.h>

#include "D3D8TestParams.h"

#include <gtest/gtest.h>

namespace {

// One row makes two buffers in turn, with the same length, usage and pool: a vertex buffer that
// takes m_Fvf, then an index buffer that takes m_Format.
struct SBufferCase {
  UINT m_Length;
  DWORD m_Usage;
  DWORD m_Fvf;  // vertex buffers
  D3DFORMAT m_Format;  // index buffers
  D3DPOOL m_Pool;
};

TEST(CD3D8BufferDescTest, EveryUsageFormatSizeAndPoolIsKept) {
  PlatD3DResetTestHooks();
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS params = TestPresentParams(64, 48, D3DFMT_X8R8G8B8);
  IDirect3DDevice8* device = nullptr;
  // Mixed vertex processing lets one device take rows both with and without
  // D3DUSAGE_SOFTWAREPROCESSING.
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &params, &device), D3D_OK);
  const DWORD all = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_DONOTCLIP | D3DUSAGE_SOFTWAREPROCESSING;
  // Lengths go up to 15360 bytes and down to 6. In the second row the format adds up to 16 + 4 + 4
  // + 4 * 8 = 56 bytes a vertex, so 168 bytes hold three.
  const SBufferCase cases[] = {
      {15360, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT},
      {168, all, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX4, D3DFMT_INDEX16, D3DPOOL_DEFAULT},
      {32 * 7, D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT},
      {36, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DFMT_INDEX32, D3DPOOL_DEFAULT},
      {2000, D3DUSAGE_DONOTCLIP, D3DFVF_XYZ, D3DFMT_INDEX16, D3DPOOL_MANAGED},
      {6, 0, 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM},
  };
  for (const SBufferCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.m_Length << ", usage 0x" << std::hex << c.m_Usage);
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(c.m_Length, c.m_Usage, c.m_Fvf, c.m_Pool, &vb), D3D_OK);
    // Zeroed first, so a field that GetDesc left unwritten would read as 0 and fail wherever the
    // row expects something else.
    D3DVERTEXBUFFER_DESC vd{};
    ASSERT_EQ(vb->GetDesc(&vd), D3D_OK);
    EXPECT_EQ(vd.Size, c.m_Length);
    EXPECT_EQ(vd.Usage, c.m_Usage);
    EXPECT_EQ(vd.FVF, c.m_Fvf);
    EXPECT_EQ(vd.Pool, c.m_Pool);
    EXPECT_EQ(vd.Type, D3DRTYPE_VERTEXBUFFER);
    // The resource's format is the same for vertex buffers of any layout; the layout itself is
    // reported in FVF.
    EXPECT_EQ(vd.Format, D3DFMT_VERTEXDATA);
    EXPECT_EQ(vb->Release(), 0u);

    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(c.m_Length, c.m_Usage, c.m_Format, c.m_Pool, &ib), D3D_OK);
    D3DINDEXBUFFER_DESC id{};
    ASSERT_EQ(ib->GetDesc(&id), D3D_OK);
    EXPECT_EQ(id.Size, c.m_Length);
    EXPECT_EQ(id.Usage, c.m_Usage);
    EXPECT_EQ(id.Format, c.m_Format);
    EXPECT_EQ(id.Pool, c.m_Pool);
    EXPECT_EQ(id.Type, D3DRTYPE_INDEXBUFFER);
    EXPECT_EQ(ib->Release(), 0u);
  }
  // A count of 0 here shows that the buffers made in the loop left no reference to the device
  // behind.
  EXPECT_EQ(device->Release(), 0u);
  d3d->Release();
}

}  // namespace
