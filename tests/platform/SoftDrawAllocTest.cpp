// A draw allocates nothing once its buffers have grown: the 2D frames draw
// hundreds of times a frame. The allocations the test's own thread makes
// while it counts are counted: through the operators below, or, under the
// address sanitizer (whose allocator the libraries' operators reach, so a
// replacement would mix the two), through its allocation hooks, which see
// malloc too.
#include "SoftDraw.h"
#include "SoftStageFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define SOFT_COUNT_BY_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOFT_COUNT_BY_SANITIZER 1
#endif
#endif

#if defined(SOFT_COUNT_BY_SANITIZER)
// The sanitizer runtime's own interface (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

thread_local bool t_Counting = false;
thread_local long t_Allocations = 0;

#if defined(SOFT_COUNT_BY_SANITIZER)

void OnMalloc(const volatile void*, std::size_t) {
  if (t_Counting) ++t_Allocations;
}
void OnFree(const volatile void*) {}

void StartCounting() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  ASSERT_TRUE(installed);
}

}  // namespace

#else

void StartCounting() {}

void* Allocate(std::size_t size) {
  if (t_Counting) ++t_Allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#endif

namespace {

struct SAllocDraw {
  const char* m_Name;
  D3DPRIMITIVETYPE m_Type;
  DWORD m_ColourOp, m_Colour1, m_Colour2;
  bool m_Blend;
  D3DFORMAT m_Target;
};

TEST(SoftDrawAllocTest, DrawsAllocateNothing) {
  StartCounting();
  const SAllocDraw draws[] = {
      {"texture x factor, blended (the fused spans)", D3DPT_TRIANGLELIST, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR,
       true, D3DFMT_X8R8G8B8},
      {"texture + diffuse (the general stage code)", D3DPT_TRIANGLELIST, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, true,
       D3DFMT_X8R8G8B8},
      {"texture x diffuse on 16 bits", D3DPT_TRIANGLELIST, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, false,
       D3DFMT_R5G6B5},
      {"lines", D3DPT_LINELIST, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, false, D3DFMT_X8R8G8B8},
      {"points", D3DPT_POINTLIST, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, true, D3DFMT_A8R8G8B8},
  };
  constexpr int W = 96, H = 48;
  CTestTexture texture(D3DFMT_A8R8G8B8, 16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) texture.Set(0, x, y, 0x80402010u * static_cast<std::uint32_t>(x + 3 * y + 1));
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(W) * H * 4);
  std::vector<SSoftVertex> v(6);
  const float corners[6][2] = {{2, 3}, {90, 1}, {4, 45}, {90, 1}, {93, 40}, {4, 45}};
  for (int k = 0; k < 6; ++k) {
    v[k].m_X = corners[k][0];
    v[k].m_Y = corners[k][1];
    v[k].m_Diffuse = 0xC0FF8040u + static_cast<D3DCOLOR>(k);
    v[k].m_Tex[0][0] = corners[k][0] / 40.0f;
    v[k].m_Tex[0][1] = corners[k][1] / 20.0f;
  }
  DWORD rs[256] = {};
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_CULLMODE] = D3DCULL_NONE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
  rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_POINTSIZE] = FloatBits(9.0f);
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  for (int round = 0; round < 2; ++round)
    for (const SAllocDraw& d : draws) {
      SCOPED_TRACE(d.m_Name);
      SSoftDrawTarget target;
      target.m_Color = {bits.data(), W * RasterBytesPerPixel(d.m_Target), d.m_Target, W, H};
      target.m_Viewport = {0, 0, W, H};
      rs[D3DRS_ALPHABLENDENABLE] = d.m_Blend;
      SSoftStageSetup stages;
      SetDefaultStageStates(&stages);
      stages.m_State[0][D3DTSS_COLOROP] = d.m_ColourOp;
      stages.m_State[0][D3DTSS_COLORARG1] = d.m_Colour1;
      stages.m_State[0][D3DTSS_COLORARG2] = d.m_Colour2;
      stages.m_State[0][D3DTSS_MAGFILTER] = stages.m_State[0][D3DTSS_MINFILTER] = D3DTEXF_LINEAR;
      stages.m_TextureFactor = 0xA0C08040u;
      stages.m_Texture[0] = texture.Get();
      const std::uint32_t count = static_cast<std::uint32_t>(SoftPrimitiveVertexCount(d.m_Type, 1));
      t_Allocations = 0;
      t_Counting = true;
      SoftDrawPrimitives(target, rs, &stages, d.m_Type, v.data(), 6, nullptr, 0, 6 / count);
      t_Counting = false;
      // The first round may grow the buffers a line keeps; the second allocates nothing.
      if (round == 1) { EXPECT_EQ(t_Allocations, 0); }
    }
  // The draws reached the target.
  bool drawn = false;
  for (std::uint8_t b : bits) drawn = drawn || b != 0;
  EXPECT_TRUE(drawn);
}

}  // namespace
