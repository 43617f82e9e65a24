// The water effect on the recording device (pixel shaders 1.1 or 1.4): the
// engine starts with [SpecialFx] Water 2, the effect is made by looking its
// page up as a water shader's binding does, and each step's calls are read
// back: which target each draw went into, with which pixel shader, which
// targets it sampled, and the shader constants in force at the draw. The
// shader files are small stand-ins assembled here, each with a constant of
// its own, so a draw tells which file it ran.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>
#include <d3dx8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineWindowTest.h"
#include "ImageFiles.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "RecordingDevice.h"
#include "RenderFrame.h"
#include "ShaderTokens.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "SpecialFx.h"
#include "SpriteBatch.h"
#include "TexturePages.h"

namespace {

using SVec4 = std::array<float, 4>;

// The files the effect loads, with the stand-in each one gets.
struct SShaderFile {
  const char* m_Name;
  bool m_Vertex;
};
const SShaderFile k_ShaderFiles[] = {
    {"Water_Offset", true},         {"Water_Droplet", true},
    {"Water_NeighborForce", false}, {"Water_NeighborForceOld", false},
    {"Water_ApplyVector", false},   {"Water_CreateNormalMap", false},
    {"Water_CreateBumpMap", false}, {"Water_Droplet", false},
    {"Water_EqualWeight", false},   {"Water_EqualWeightOld", false},
};

std::string ShaderPath(const SShaderFile& file) {
  return std::string("DxShaders/") + file.m_Name + (file.m_Vertex ? ".vso" : ".pso");
}

// One draw as the device saw it.
struct SDraw {
  const void* m_Target;
  std::string m_Shader;
  const void* m_Textures[4];
  std::map<int, SVec4> m_Vs, m_Ps;
};

constexpr D3DCOLOR k_Flat = 0x7F7F7F7F;
constexpr float k_Ms60 = 1000.0f / 60.0f;

class CWaterFxTest : public CEngineWindowTest {
 protected:
  void TearDown() override {
    if (m_Held) ReleaseTexturePage(m_Held);
    m_Held = nullptr;
    CEngineWindowTest::TearDown();
    m_Device.reset();
  }

  // The stand-in shader files; skip: one left out.
  void PlaceShaders(const char* skip = nullptr) {
    int n = 0;
    for (const SShaderFile& file : k_ShaderFiles) {
      const std::string path = ShaderPath(file);
      ++n;
      // Each pixel shader defines a constant of its own value.
      const std::string text =
          file.m_Vertex ? "vs.1.1\nmov oPos, v0\nadd oT0.xy, v2, c8\nadd oT1.xy, v2, c9\nadd oT2.xy, v2, c10\n"
                          "add oT3.xy, v2, c11\n"
                        : "ps.1.1\ndef c7, 0, 0, 0, 0." + std::to_string(n) + "\ntex t0\nmov r0, t0\n";
      const std::vector<DWORD> tokens = AssembleTokens(text);
      ASSERT_FALSE(tokens.empty()) << text;
      if (!file.m_Vertex) m_PixelFiles[tokens] = file.m_Name;
      if (skip && path == skip) continue;
      WriteFile(path, std::string(reinterpret_cast<const char*>(tokens.data()), tokens.size() * sizeof(DWORD)));
    }
  }

  // The game's own shader files.
  void PlaceShippedShaders() {
    for (const SShaderFile& file : k_ShaderFiles) {
      const std::string path = ShaderPath(file);
      const std::string bytes = ReadFile(std::string(ORVALE_GAME_DIR "/") + path);
      ASSERT_FALSE(bytes.empty()) << path;
      WriteFile(path, bytes);
      std::vector<DWORD> tokens(bytes.size() / sizeof(DWORD));
      std::memcpy(tokens.data(), bytes.data(), tokens.size() * sizeof(DWORD));
      if (!file.m_Vertex) m_PixelFiles[tokens] = file.m_Name;
    }
  }

  // The engine on the recording device with this WaterFx.Ini.
  void Start(DWORD ps, const std::string& waterIni, const char* skipShader = nullptr, bool shipped = false) {
    m_Device = std::make_unique<CRecordingDevice>(ps);
    if (shipped) PlaceShippedShaders();
    else PlaceShaders(skipShader);
    WriteFile("SpecialFx/WaterFx.Ini", waterIni);
    const std::string ini =
        "[Display]\nWidth = 320\nHeight = 240\nWindow = 1\n[3dEngine]\n1stTime = 0\nT&L = 1\n[SpecialFx]\n"
        "Water = 2\n[Path]\nTextures =\n";
    std::string log;
    ASSERT_TRUE(StartEngine(&ini, &log)) << log;
    ASSERT_TRUE(g_SpecialFxFlags & FX_WATER_EFFECT) << log;
    g_DisplayReady = 1;
    ASSERT_TRUE(CreateStaticMeshBuffers());
    ASSERT_GE(g_DefaultQuadMesh->m_StaticIndexStart, 0);
  }

  // The effect made as a water shader's first binding makes it, the page held
  // as the shader holds it. Null when it could not start.
  SWaterFx* Create(std::string* log = nullptr) {
    testing::internal::CaptureStdout();
    const int slot = FindTexture(k_WaterNormalPage, 0, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    if (log) *log = out;
    if (!slot) return nullptr;
    m_Held = &g_TexturePages[slot];
    ++m_Held->m_RefCount;
    for (int i = 0; i < MAX_WATER_TARGETS; ++i) m_Targets[i] = g_WaterFx->m_Targets[i];
    return g_WaterFx;
  }

  // One frame after a water shader was drawn, inside the frame's scene as
  // the render frame runs it; the update's result.
  int Frame(float ms = k_Ms60) {
    g_WaterFxPending = 1;
    g_FrameMs = ms;
    m_Device->ClearCalls();
    g_Display->m_Device->BeginScene();
    const int result = WaterFxUpdate();
    g_Display->m_Device->EndScene();
    return result;
  }

  std::string ShaderOf(DWORD handle) const {
    const auto found = m_PixelFiles.find(m_Device->PixelShaderTokens(handle));
    return found == m_PixelFiles.end() ? std::string() : found->second;
  }

  // The draws of the last frame with the constants in force at each.
  std::vector<SDraw> Draws() const {
    std::vector<SDraw> draws;
    std::map<int, SVec4> vs, ps;
    DWORD pixelShader = 0;
    for (const SRecordedCall& call : m_Device->Calls()) {
      if (call.m_InStateBlock) continue;
      if (call.m_Kind == REC_VS_CONSTANT || call.m_Kind == REC_PS_CONSTANT) {
        std::map<int, SVec4>& bank = call.m_Kind == REC_VS_CONSTANT ? vs : ps;
        for (DWORD i = 0; i < call.m_B && 4 * i + 3 < call.m_Floats.size(); ++i)
          bank[static_cast<int>(call.m_A + i)] = {call.m_Floats[4 * i], call.m_Floats[4 * i + 1],
                                                  call.m_Floats[4 * i + 2], call.m_Floats[4 * i + 3]};
      } else if (call.m_Kind == REC_SET_PIXEL_SHADER) {
        pixelShader = call.m_C;
      } else if (call.m_Kind == REC_DRAW) {
        EXPECT_EQ(call.m_Result, D3D_OK) << "draw " << draws.size();
        SDraw d{call.m_Object, ShaderOf(pixelShader), {}, vs, ps};
        std::memcpy(d.m_Textures, call.m_Textures, sizeof d.m_Textures);
        draws.push_back(d);
      }
    }
    return draws;
  }

  // The top level of the target that slot held when the effect was made.
  const void* Slot(int i) const { return CRecordingDevice::TopLevel(m_Targets[i]); }
  const void* Texture(int i) const { return m_Targets[i]; }

  STexels TexelsOf(IDirect3DTexture8* texture) const {
    STexels texels;
    EXPECT_TRUE(m_Device->ReadTexels(texture, &texels));
    return texels;
  }

  std::unique_ptr<CRecordingDevice> m_Device;
  std::map<std::vector<DWORD>, std::string> m_PixelFiles;
  STexPage* m_Held = nullptr;
  IDirect3DTexture8* m_Targets[MAX_WATER_TARGETS] = {};
};

void ExpectVec(const SVec4& got, const SVec4& want, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " component " << i;
}

// The offsets the neighbour passes get, for a 256 x 256 target.
struct SNeighbourCase {
  int m_Degrees;
  // (u, v) of c9..c11 in texels from the centre.
  float m_Offsets[3][2];
};

class CWaterFxNeighbourTest : public CWaterFxTest, public testing::WithParamInterface<SNeighbourCase> {};

// Method 1 at pixel shaders 1.1: velocity into B from A, blur back into A,
// the normal map into slot 1 from A, the bump map into slot 2 from slot 1.
TEST_P(CWaterFxNeighbourTest, PairMethodAtPs11RunsFourPassesWithTheirConstants) {
  const SNeighbourCase& c = GetParam();
  Start(D3DPS_VERSION(1, 1),
        "[Water]\nHeightBlend = 0.3\nVelFactor = 0.6\nBlurDist = 0.75\nHalfOff = 0.4\nEqRestore = 0.45\n"
        "NormalScale = 2\nNormalDist = 1.5\nNormalDist2 = 0.5\nNeighborAngle = " +
            std::to_string(c.m_Degrees) + "\n");
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->m_Width, 256);
  EXPECT_EQ(w->m_NeighborAngle, c.m_Degrees % 360 * 4096 / 360);
  EXPECT_EQ(w->m_Targets[3], nullptr);  // three targets below 1.2
  EXPECT_EQ(Frame(), 1);
  const std::vector<SDraw> draws = Draws();
  ASSERT_EQ(draws.size(), 4u);
  const float t = 1.0f / 256.0f, h = 0.5f / 256.0f;

  const SDraw& velocity = draws[0];
  EXPECT_EQ(velocity.m_Target, Slot(1));
  EXPECT_EQ(velocity.m_Shader, "Water_NeighborForce");
  for (int u = 0; u < 4; ++u) EXPECT_EQ(velocity.m_Textures[u], Texture(0)) << u;
  ExpectVec(velocity.m_Vs.at(8), {h, h, 0, 0}, "c8");
  for (int i = 0; i < 3; ++i)
    ExpectVec(velocity.m_Vs.at(9 + i), {h + c.m_Offsets[i][0] * t, h + c.m_Offsets[i][1] * t, 0, 0},
              "c" + std::to_string(9 + i));
  ExpectVec(velocity.m_Ps.at(0), {0.3f, 0.3f, 0.3f, 0.3f}, "ps c0");
  ExpectVec(velocity.m_Ps.at(1), {0.6f, 0.6f, 0.6f, 1.0f}, "ps c1");
  ExpectVec(velocity.m_Ps.at(2), {0.45f, 0.45f, 0.45f, 1.0f}, "ps c2");
  ExpectVec(velocity.m_Ps.at(4), {0.4f, 0.4f, 0.4f, 1.0f}, "ps c4");

  const SDraw& blur = draws[1];
  EXPECT_EQ(blur.m_Target, Slot(0));
  EXPECT_EQ(blur.m_Shader, "Water_EqualWeight");
  for (int u = 0; u < 4; ++u) EXPECT_EQ(blur.m_Textures[u], Texture(1)) << u;
  // The first pair is half a texel height both ways; then (1, -0.5), (0.5, 1), (-1, 0.5) texels.
  const float blurTexels[4][2] = {{0.5f, 0.5f}, {1.0f, -0.5f}, {0.5f, 1.0f}, {-1.0f, 0.5f}};
  for (int i = 0; i < 4; ++i)
    ExpectVec(blur.m_Vs.at(8 + i), {blurTexels[i][0] * t * 0.75f + h, blurTexels[i][1] * t * 0.75f + h, 0, 0},
              "blur c" + std::to_string(8 + i));

  const SDraw& normal = draws[2];
  EXPECT_EQ(normal.m_Target, Slot(1));
  EXPECT_EQ(normal.m_Shader, "Water_CreateNormalMap");
  for (int u = 0; u < 3; ++u) EXPECT_EQ(normal.m_Textures[u], Texture(0)) << u;
  const float u0 = h - 0.5f * t;
  ExpectVec(normal.m_Vs.at(8), {u0, u0, 0, 0}, "normal c8");
  ExpectVec(normal.m_Vs.at(9), {u0 + 2.0f * t, u0, 0, 0}, "normal c9");
  ExpectVec(normal.m_Vs.at(10), {u0, u0 + 2.0f * t, 0, 0}, "normal c10");
  ExpectVec(normal.m_Ps.at(5), {0, 2, 0, 2}, "ps c5");
  ExpectVec(normal.m_Ps.at(6), {2, 0, 0, 0}, "ps c6");

  const SDraw& bump = draws[3];
  EXPECT_EQ(bump.m_Target, Slot(2));
  EXPECT_EQ(bump.m_Shader, "Water_CreateBumpMap");
  EXPECT_EQ(bump.m_Textures[0], Texture(1));
  for (int i = 0; i < 4; ++i) ExpectVec(bump.m_Vs.at(8 + i), {h, h, 0, 0}, "bump c" + std::to_string(8 + i));

  // The pages show the normal map and the bump map; the states are back.
  EXPECT_EQ(w->m_NormalPage->m_Bitmap.m_Texture, m_Targets[1]);
  EXPECT_EQ(w->m_BumpPage->m_Bitmap.m_Texture, m_Targets[2]);
  EXPECT_EQ(g_Display->m_PixelShader, 0u);
  EXPECT_EQ(g_Display->m_StackDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Angles, CWaterFxNeighbourTest,
    testing::Values(SNeighbourCase{0,
                                   {{0.0f, 1.0f},
                                    {std::sin(1365 * 6.2831853f / 4096), std::cos(1365 * 6.2831853f / 4096)},
                                    {std::sin(-1366 * 6.2831853f / 4096), std::cos(-1366 * 6.2831853f / 4096)}}},
                    SNeighbourCase{90,
                                   {{1.0f, 0.0f},
                                    {std::sin(2389 * 6.2831853f / 4096), std::cos(2389 * 6.2831853f / 4096)},
                                    {std::sin(-342 * 6.2831853f / 4096), std::cos(-342 * 6.2831853f / 4096)}}},
                    // Whole turns fall away.
                    SNeighbourCase{450,
                                   {{1.0f, 0.0f},
                                    {std::sin(2389 * 6.2831853f / 4096), std::cos(2389 * 6.2831853f / 4096)},
                                    {std::sin(-342 * 6.2831853f / 4096), std::cos(-342 * 6.2831853f / 4096)}}}));

// At 1.4 the normal map is also the bump map: two targets, three passes.
TEST_F(CWaterFxTest, PairMethodAtPs14HasNoBumpPass) {
  Start(D3DPS_VERSION(1, 4), "[Water]\n");
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->m_Targets[2], nullptr);
  int targets = 0;
  for (const SRecordedCall& call : m_Device->CallsOf(REC_CREATE_TEXTURE))
    if (call.m_D & D3DUSAGE_RENDERTARGET) ++targets;
  EXPECT_EQ(targets, 2);
  EXPECT_EQ(Frame(), 1);
  const std::vector<SDraw> draws = Draws();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].m_Shader, "Water_NeighborForce");
  EXPECT_EQ(draws[1].m_Shader, "Water_EqualWeight");
  EXPECT_EQ(draws[2].m_Shader, "Water_CreateNormalMap");
  EXPECT_EQ(draws[2].m_Target, Slot(1));
  EXPECT_EQ(w->m_NormalPage->m_Bitmap.m_Texture, m_Targets[1]);
  EXPECT_EQ(w->m_BumpPage->m_Bitmap.m_Texture, m_Targets[1]);
  // Defaults: HeightBlend 0.25, VelFactor 0.5, HalfOff 0.5, EqRestore 0.5, NormalScale 1.
  ExpectVec(draws[0].m_Ps.at(0), {0.25f, 0.25f, 0.25f, 0.25f}, "ps c0");
  ExpectVec(draws[0].m_Ps.at(1), {0.5f, 0.5f, 0.5f, 1.0f}, "ps c1");
  ExpectVec(draws[2].m_Ps.at(5), {0, 1, 0, 1}, "ps c5");
  EXPECT_FLOAT_EQ(WaterFxBumpDivisor(), 1.0f);
}

// Method 0: four targets in a ring; each step moves every role one slot on.
TEST_F(CWaterFxTest, RingMethodAdvancesEachRoleOverEightSteps) {
  Start(D3DPS_VERSION(1, 1), "[Water]\nMethod = 0\nBlurDist = 0\nHeightBlend = 0.3\nVelFactor = 0.6\n");
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 4; ++i) ASSERT_NE(w->m_Targets[i], nullptr) << i;
  EXPECT_EQ(w->m_StateA, 3);
  auto ring = [](int x) { return ((x % 4) + 4) % 4; };
  for (int step = 0; step < 8; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(Frame(), 1);
    const int current = step % 4;
    EXPECT_EQ(w->m_StateA, current);
    const std::vector<SDraw> draws = Draws();
    ASSERT_EQ(draws.size(), 5u);  // force, apply, velocity, normal, bump
    EXPECT_EQ(draws[0].m_Shader, "Water_NeighborForceOld");
    EXPECT_EQ(draws[0].m_Target, Slot(ring(current + 1)));
    for (int u = 0; u < 4; ++u) EXPECT_EQ(draws[0].m_Textures[u], Texture(current));
    EXPECT_EQ(draws[1].m_Shader, "Water_ApplyVector");
    EXPECT_EQ(draws[1].m_Target, Slot(ring(current - 1)));
    EXPECT_EQ(draws[1].m_Textures[0], Texture(ring(current - 2)));
    EXPECT_EQ(draws[1].m_Textures[1], Texture(ring(current + 1)));
    ExpectVec(draws[1].m_Ps.at(0), {0.3f, 0.3f, 0.3f, 1.0f}, "apply c0");
    EXPECT_EQ(draws[2].m_Shader, "Water_ApplyVector");
    EXPECT_EQ(draws[2].m_Target, Slot(ring(current + 1)));
    EXPECT_EQ(draws[2].m_Textures[0], Texture(current));
    EXPECT_EQ(draws[2].m_Textures[1], Texture(ring(current - 1)));
    ExpectVec(draws[2].m_Ps.at(0), {0.6f, 0.6f, 0.6f, 1.0f}, "velocity c0");
    EXPECT_EQ(draws[3].m_Shader, "Water_CreateNormalMap");
    EXPECT_EQ(draws[3].m_Target, Slot(ring(current - 2)));
    for (int u = 0; u < 3; ++u) EXPECT_EQ(draws[3].m_Textures[u], Texture(ring(current + 1)));
    EXPECT_EQ(draws[4].m_Shader, "Water_CreateBumpMap");
    EXPECT_EQ(draws[4].m_Target, Slot(current));
    EXPECT_EQ(draws[4].m_Textures[0], Texture(ring(current - 2)));
    EXPECT_EQ(w->m_NormalPage->m_Bitmap.m_Texture, m_Targets[ring(current - 2)]);
    EXPECT_EQ(w->m_BumpPage->m_Bitmap.m_Texture, m_Targets[current]);
  }
}

// With blur the ring's current and B slots exchange their targets before the blur.
TEST_F(CWaterFxTest, RingMethodBlurSwapsCurrentAndB) {
  Start(D3DPS_VERSION(1, 4), "[Water]\nMethod = 0\n");
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Frame(), 1);
  // Current 0, B 1: the velocity went into target 1, which is now slot 0.
  EXPECT_EQ(w->m_Targets[0], m_Targets[1]);
  EXPECT_EQ(w->m_Targets[1], m_Targets[0]);
  const std::vector<SDraw> draws = Draws();
  ASSERT_EQ(draws.size(), 5u);  // force, apply, velocity, blur, normal
  EXPECT_EQ(draws[3].m_Shader, "Water_EqualWeightOld");
  EXPECT_EQ(draws[3].m_Target, Slot(0));
  for (int u = 0; u < 4; ++u) EXPECT_EQ(draws[3].m_Textures[u], Texture(1));
  EXPECT_EQ(draws[4].m_Target, Slot(2));
  EXPECT_EQ(draws[4].m_Textures[0], Texture(0));
}

// [Water] Fps 10 on a 60 frames a second display: a step every sixth frame,
// the rest of the time carried on.
TEST_F(CWaterFxTest, Fps10StepsEverySixthFrameAndCarriesTheRest) {
  Start(D3DPS_VERSION(1, 4), "[Water]\nFps = 10\n");
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->m_PeriodMs, 100.0f);
  std::vector<int> steps;
  for (int frame = 1; frame <= 60; ++frame) {
    EXPECT_EQ(Frame(), 1) << frame;  // pending or stepped
    if (!Draws().empty()) steps.push_back(frame);
  }
  // 6 x 1000/60 lands on 100 ms, just below or above it in floats.
  ASSERT_GE(steps.size(), 9u);
  ASSERT_LE(steps.size(), 10u);
  EXPECT_GE(steps[0], 6);
  EXPECT_LE(steps[0], 7);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i] - steps[i - 1], 6) << i;
  EXPECT_NEAR(w->m_TimeMs, 60 * k_Ms60 - 100.0f * static_cast<float>(steps.size()), 0.01f);
}

// TexWidth and TexHeight are kept between 1 and the device's largest texture.
struct SSizeCase {
  const char* m_Ini;
  UINT m_DeviceMax;  // 0: the device's own
  int m_Width, m_Height;
};

class CWaterFxSizeTest : public CWaterFxTest, public testing::WithParamInterface<SSizeCase> {};

TEST_P(CWaterFxSizeTest, TargetsTakeTheClampedSize) {
  const SSizeCase& c = GetParam();
  PlatD3DTestHooks().m_MaxTextureSize = c.m_DeviceMax;
  Start(D3DPS_VERSION(1, 4), c.m_Ini);
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->m_Width, c.m_Width);
  EXPECT_EQ(w->m_Height, c.m_Height);
  EXPECT_FLOAT_EQ(w->m_HalfU, 0.5f / static_cast<float>(c.m_Width));
  int targets = 0;
  for (const SRecordedCall& call : m_Device->CallsOf(REC_CREATE_TEXTURE)) {
    if (!(call.m_D & D3DUSAGE_RENDERTARGET)) continue;
    ++targets;
    EXPECT_EQ(call.m_A, static_cast<DWORD>(c.m_Width));
    EXPECT_EQ(call.m_B, static_cast<DWORD>(c.m_Height));
    EXPECT_EQ(call.m_E, static_cast<DWORD>(D3DFMT_A8R8G8B8));
    EXPECT_EQ(call.m_F, static_cast<DWORD>(D3DPOOL_DEFAULT));
  }
  EXPECT_EQ(targets, 2);
  STexels texels = TexelsOf(w->m_Targets[1]);
  for (std::uint32_t texel : texels.m_Pixels) ASSERT_EQ(texel, k_Flat);
  EXPECT_EQ(Frame(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CWaterFxSizeTest,
                         testing::Values(SSizeCase{"[Water]\nTexWidth = 0\nTexHeight = 0\n", 0, 1, 1},
                                         SSizeCase{"[Water]\nTexWidth = -5\nTexHeight = 3\n", 0, 1, 3},
                                         SSizeCase{"[Water]\nTexWidth = 4096\nTexHeight = 16\n", 2048, 2048, 16},
                                         SSizeCase{"[Water]\nTexWidth = 8\nTexHeight = 4096\n", 2048, 8, 2048}));

// Clamp picks every unit's address mode; border addressing needs the device's cap.
struct SClampCase {
  int m_Clamp;
  bool m_DeviceBorder;
  DWORD m_Mode;
};

class CWaterFxClampTest : public CWaterFxTest, public testing::WithParamInterface<SClampCase> {};

TEST_P(CWaterFxClampTest, EveryUnitGetsTheAddressMode) {
  const SClampCase& c = GetParam();
  Start(D3DPS_VERSION(1, 4), "[Water]\nClamp = " + std::to_string(c.m_Clamp) + "\n");
  if (c.m_DeviceBorder) g_Display->m_Caps.TextureAddressCaps |= D3DPTADDRESSCAPS_BORDER;
  else g_Display->m_Caps.TextureAddressCaps &= ~static_cast<DWORD>(D3DPTADDRESSCAPS_BORDER);
  const DWORD before = g_Display->m_TssValue[D3DTSS_ADDRESSU];
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->m_AddressMode, c.m_Mode);
  ASSERT_EQ(Frame(), 1);
  // (unit, state) -> the first value the step set
  using SKey = std::pair<DWORD, DWORD>;
  std::map<SKey, DWORD> states;
  for (const SRecordedCall& call : m_Device->CallsOf(REC_SET_STAGE_STATE))
    states.emplace(SKey(call.m_A, call.m_B), call.m_C);
  for (DWORD unit = 0; unit < 4; ++unit) {
    EXPECT_EQ(states[SKey(unit, D3DTSS_ADDRESSU)], c.m_Mode) << unit;
    EXPECT_EQ(states[SKey(unit, D3DTSS_ADDRESSV)], c.m_Mode) << unit;
    EXPECT_EQ(states[SKey(unit, D3DTSS_MAGFILTER)], static_cast<DWORD>(D3DTEXF_LINEAR)) << unit;
    const bool border = c.m_Mode == D3DTADDRESS_BORDER;
    EXPECT_EQ(states.count(SKey(unit, D3DTSS_BORDERCOLOR)) == 1, border) << unit;
    if (border) { EXPECT_EQ(states[SKey(unit, D3DTSS_BORDERCOLOR)], k_Flat); }
  }
  EXPECT_EQ(g_Display->m_TssValue[D3DTSS_ADDRESSU], before);  // popped back
}

INSTANTIATE_TEST_SUITE_P(Modes, CWaterFxClampTest,
                         testing::Values(SClampCase{0, true, D3DTADDRESS_WRAP}, SClampCase{-3, true, D3DTADDRESS_WRAP},
                                         SClampCase{1, true, D3DTADDRESS_CLAMP},
                                         SClampCase{2, true, D3DTADDRESS_BORDER},
                                         SClampCase{2, false, D3DTADDRESS_CLAMP},
                                         SClampCase{7, true, D3DTADDRESS_CLAMP}));

// BlurDist 0: A and B change places each step instead of a blur pass.
TEST_F(CWaterFxTest, NoBlurSwapsAAndBEachStep) {
  Start(D3DPS_VERSION(1, 1), "[Water]\nBlurDist = 0\n");
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int a = step % 2 == 0 ? 0 : 1, b = 1 - a;  // the targets holding A and B before the step
    ASSERT_EQ(Frame(), 1);
    const std::vector<SDraw> draws = Draws();
    ASSERT_EQ(draws.size(), 3u);  // velocity, normal, bump
    EXPECT_EQ(draws[0].m_Shader, "Water_NeighborForce");
    EXPECT_EQ(draws[0].m_Target, Slot(b));
    EXPECT_EQ(draws[0].m_Textures[0], Texture(a));
    EXPECT_EQ(w->m_Targets[0], m_Targets[b]);
    EXPECT_EQ(w->m_Targets[1], m_Targets[a]);
    // The normal map samples the new A and goes into slot 1, the old A.
    EXPECT_EQ(draws[1].m_Target, Slot(a));
    EXPECT_EQ(draws[1].m_Textures[0], Texture(b));
    EXPECT_EQ(w->m_NormalPage->m_Bitmap.m_Texture, m_Targets[a]);
    EXPECT_EQ(w->m_BumpPage->m_Bitmap.m_Texture, m_Targets[2]);
  }
}

// Nothing is drawn into the targets unless a water shader was drawn and
// something besides the effect holds one of its pages.
TEST_F(CWaterFxTest, IdleWithoutAWaterShaderDrawn) {
  Start(D3DPS_VERSION(1, 1), "[Water]\n");
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  g_WaterFxPending = 0;
  m_Device->ClearCalls();
  EXPECT_EQ(WaterFxUpdate(), 0);
  EXPECT_TRUE(m_Device->Calls().empty());
  EXPECT_EQ(RenderFrame(1.0, 1), 1);
  EXPECT_TRUE(m_Device->CallsOf(REC_SET_PIXEL_SHADER).empty());
  // Drawn, but the page is the effect's alone.
  ReleaseTexturePage(m_Held);
  m_Held = nullptr;
  EXPECT_EQ(Frame(), 0);
  EXPECT_TRUE(m_Device->Calls().empty());
  EXPECT_EQ(g_WaterFxPending, 1);
  EXPECT_EQ(w->m_TimeMs, 0.0f);
}

// A failure at any creation step leaves no device object and no page of the
// effect behind, and water stays off.
struct SFailureCase {
  const char* m_What;
  const char* m_Ini;
  const char* m_MissingFile;  // a shader file left out
  bool m_TargetsTooLarge;     // the device refuses the targets' size
  bool m_PagesFull;           // no free texture page
  int m_Fault = -1;           // a device call that fails (ERecordedFault) after m_Pass succeed
  int m_Pass = 0;
  const char* m_Says = nullptr;  // a line the log must hold
};

class CWaterFxFailureTest : public CWaterFxTest, public testing::WithParamInterface<SFailureCase> {};

TEST_P(CWaterFxFailureTest, ReleasesWhatWasMade) {
  const SFailureCase& c = GetParam();
  Start(D3DPS_VERSION(1, 1), c.m_Ini, c.m_MissingFile);
  if (c.m_TargetsTooLarge) PlatD3DTestHooks().m_MaxTextureSize = 128;  // after the caps were read
  std::vector<STexPage*> filled;
  if (c.m_PagesFull)
    for (int i = 1; i < g_NumTexturePages; ++i)
      if (g_TexturePages[i].m_Name[0] == '\0') {
        std::snprintf(g_TexturePages[i].m_Name, TEXTURE_NAME_SIZE, "Busy%d", i);
        g_TexturePages[i].m_RefCount = 1;
        filled.push_back(&g_TexturePages[i]);
      }
  const int live = PlatD3DLiveObjects();
  const int whiteCount = g_TexturePages[0].m_RefCount;
  if (c.m_Fault >= 0) m_Device->FailCalls(static_cast<ERecordedFault>(c.m_Fault), c.m_Pass, 1);
  std::string log;
  EXPECT_EQ(Create(&log), nullptr) << log;
  if (c.m_Says) { EXPECT_NE(log.find(c.m_Says), std::string::npos) << log; }
  EXPECT_EQ(g_WaterFx, nullptr);
  EXPECT_FALSE(g_SpecialFxFlags & FX_WATER_EFFECT);
  EXPECT_EQ(PlatD3DLiveObjects(), live) << log;
  EXPECT_EQ(g_TexturePages[0].m_RefCount, whiteCount);
  for (int i = 0; i < g_NumTexturePages; ++i) EXPECT_NE(std::strncmp(g_TexturePages[i].m_Name, "#WaterFx", 8), 0) << i;
  // Water is off for good: the next lookup does not try again.
  testing::internal::CaptureStdout();
  EXPECT_EQ(FindTexture(k_WaterBumpPage, 0, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (STexPage* page : filled) {
    page->m_Name[0] = '\0';
    page->m_RefCount = 0;
  }
  PlatD3DTestHooks().m_MaxTextureSize = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CWaterFxFailureTest,
    testing::Values(
        SFailureCase{"offset", "[Water]\n", "DxShaders/Water_Offset.vso", false, false},
        SFailureCase{"dropletVs", "[Water]\n", "DxShaders/Water_Droplet.vso", false, false},
        SFailureCase{"force", "[Water]\n", "DxShaders/Water_NeighborForce.pso", false, false},
        SFailureCase{"forceOld", "[Water]\nMethod = 0\n", "DxShaders/Water_NeighborForceOld.pso", false, false},
        SFailureCase{"apply", "[Water]\n", "DxShaders/Water_ApplyVector.pso", false, false},
        SFailureCase{"normal", "[Water]\n", "DxShaders/Water_CreateNormalMap.pso", false, false},
        SFailureCase{"bump", "[Water]\n", "DxShaders/Water_CreateBumpMap.pso", false, false},
        SFailureCase{"dropletPs", "[Water]\n", "DxShaders/Water_Droplet.pso", false, false},
        SFailureCase{"equal", "[Water]\n", "DxShaders/Water_EqualWeight.pso", false, false},
        SFailureCase{"equalOld", "[Water]\nMethod = 0\n", "DxShaders/Water_EqualWeightOld.pso", false, false},
        SFailureCase{"targets", "[Water]\n", nullptr, true, false},
        SFailureCase{"pages", "[Water]\n", nullptr, false, true},
        SFailureCase{"damagedNumber", "[Water]\nHeightBlend = deep\n", nullptr, false, false},
        SFailureCase{"damagedSize", "[Water]\nTexWidth = wide\n", nullptr, false, false},
        SFailureCase{"notFinite", "[Water]\nVelFactor = inf\n", nullptr, false, false},
        SFailureCase{"emptyValue", "[Water]\nMethod =\n", nullptr, false, false},
        SFailureCase{"beyondFloat", "[Water]\nNormalDist = 1e300\n", nullptr, false, false},
        SFailureCase{"vertexShaderRefused", "[Water]\n", nullptr, false, false, FAULT_CREATE_VERTEX_SHADER, 1},
        SFailureCase{"pixelShaderRefused", "[Water]\n", nullptr, false, false, FAULT_CREATE_PIXEL_SHADER, 5},
        SFailureCase{"target0", "[Water]\n", nullptr, false, false, FAULT_CREATE_TEXTURE, 0,
                     "Error: Can't create RenderTarget Texture n\xB0"
                     "0 (D3DERR_OUTOFVIDEOMEMORY)\n"},
        SFailureCase{"target2", "[Water]\n", nullptr, false, false, FAULT_CREATE_TEXTURE, 2,
                     "Error: Can't create RenderTarget Texture n\xB0"
                     "2 (D3DERR_OUTOFVIDEOMEMORY)\n"},
        SFailureCase{"ringTarget3", "[Water]\nMethod = 0\n", nullptr, false, false, FAULT_CREATE_TEXTURE, 3,
                     "Error: Can't create RenderTarget Texture n\xB0"
                     "3 (D3DERR_OUTOFVIDEOMEMORY)\n"},
        SFailureCase{"setTarget1", "[Water]\n", nullptr, false, false, FAULT_SET_RENDER_TARGET, 1,
                     "Error: Can't set RenderTarget n\xB0"
                     "1 (D3DERR_OUTOFVIDEOMEMORY)\n"}),
    [](const testing::TestParamInfo<SFailureCase>& info) { return std::string(info.param.m_What); });

// The log names what failed.
TEST_F(CWaterFxTest, FailuresSayWhat) {
  Start(D3DPS_VERSION(1, 1), "[Water]\nNormalScale = flat\n");
  std::string log;
  EXPECT_EQ(Create(&log), nullptr);
  EXPECT_NE(log.find("Error: bad value of [Water] NormalScale in 'SpecialFx\\WaterFx.Ini'\n"), std::string::npos)
      << log;
}

// A file of junk has no settings: the defaults stand.
TEST_F(CWaterFxTest, JunkIniGivesTheDefaults) {
  Start(D3DPS_VERSION(1, 4), std::string("\x00\xff[Wat\x01=\n=\n[\n", 12));
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->m_Width, 256);
  EXPECT_EQ(w->m_Method, WATER_METHOD_PAIR);
  EXPECT_FLOAT_EQ(w->m_NormalDist, 2.0f);
  EXPECT_EQ(Frame(), 1);
}

// The start image goes into slot 0; after a device reset the targets come
// back flat, with their sizes and roles kept.
TEST_F(CWaterFxTest, ResetMakesFlatTargets) {
  ImageFiles::STgaSpec tga;
  tga.m_Width = tga.m_Height = 16;
  tga.m_Bits = 32;
  tga.m_AlphaBits = 8;
  tga.m_TopOrigin = true;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      tga.m_Argb.push_back((x - 8) * (x - 8) + (y - 8) * (y - 8) < 16 ? 0xFFFFFFFFu : k_Flat);
  WriteFile("SpecialFx/Water.Tga", ImageFiles::MakeTga(tga));
  Start(D3DPS_VERSION(1, 1), "[Water]\nTexWidth = 16\nTexHeight = 16\n");
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  STexels start = TexelsOf(w->m_Targets[0]);
  ASSERT_EQ(start.m_Width, 16);
  EXPECT_EQ(start.At(8, 8), 0xFFFFFFFFu);
  EXPECT_EQ(start.At(0, 0), k_Flat);
  EXPECT_EQ(TexelsOf(w->m_Targets[1]).At(8, 8), k_Flat);

  ASSERT_TRUE(ChangeDisplayMode(320, 240, 1));
  ASSERT_EQ(g_WaterFx, w);
  EXPECT_EQ(w->m_Width, 16);
  EXPECT_EQ(w->m_StateA, 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(w->m_Targets[i], nullptr) << i;
    for (std::uint32_t texel : TexelsOf(w->m_Targets[i]).m_Pixels) ASSERT_EQ(texel, k_Flat) << i;
  }
  EXPECT_EQ(w->m_NormalPage->m_Bitmap.m_Texture, w->m_Targets[1]);
  EXPECT_EQ(w->m_BumpPage->m_Bitmap.m_Texture, w->m_Targets[2]);
  for (int i = 0; i < MAX_WATER_TARGETS; ++i) m_Targets[i] = w->m_Targets[i];
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(Draws().size(), 4u);
}

// The whole way: a water-effect shader drawn makes the effect, and the next
// frame runs a step. Its pages are freed with the effect at shut-down.
TEST_F(CWaterFxTest, WaterShaderDrawnStepsTheNextFrame) {
  WriteFile("SpecialFx/WaterMirror.Shader", "#WaterMirror\n{\n\t{\n\t\tMap #WaterFxNormal\n\t}\n}\n");
  Start(D3DPS_VERSION(1, 4), "[Water]\n");
  ASSERT_EQ(g_WaterFx, nullptr);
  SShader* shader = GetShader("#WaterMirror", 0, 0);
  ASSERT_NE(g_WaterFx, nullptr);
  ASSERT_TRUE(shader->m_Flags & SHADER_WATER_EFFECT);
  for (int i = 0; i < MAX_WATER_TARGETS; ++i) m_Targets[i] = g_WaterFx->m_Targets[i];
  // Its pass applied as a mesh draw applies it.
  g_WaterFxPending = 0;
  BeginShaderPass(shader, 0);
  ApplyShaderPass(shader, 0, 1);
  EXPECT_EQ(g_WaterFxPending, 1);
  m_Device->ClearCalls();
  g_Display->m_Device->BeginScene();
  EXPECT_EQ(RenderFrame(1.0, 1), 1);
  g_Display->m_Device->EndScene();
  const std::vector<SDraw> draws = Draws();
  ASSERT_GE(draws.size(), 3u);
  EXPECT_EQ(draws[0].m_Shader, "Water_NeighborForce");
  EXPECT_EQ(draws[2].m_Shader, "Water_CreateNormalMap");
  EXPECT_EQ(g_WaterFxPending, 0);
  ReleaseShader(shader);
}

// Without the effect the same shader loses its water stage flag and draws as a plain one.
TEST_F(CWaterFxTest, WaterShaderFallsBackWhenTheEffectFails) {
  WriteFile("SpecialFx/WaterMirror.Shader", "#WaterMirror\n{\n\t{\n\t\tMap #WaterFxNormal\n\t}\n}\n");
  Start(D3DPS_VERSION(1, 4), "[Water]\n", "DxShaders/Water_ApplyVector.pso");
  testing::internal::CaptureStdout();
  SShader* shader = GetShader("#WaterMirror", 0, 0);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Warning : can't find shader file 'DxShaders\\Water_ApplyVector.pso'"), std::string::npos) << log;
  EXPECT_EQ(g_WaterFx, nullptr);
  EXPECT_FALSE(shader->m_Flags & SHADER_WATER_EFFECT);
  g_WaterFxPending = 0;
  BeginShaderPass(shader, 0);
  EXPECT_FALSE(g_PassFlags & PASS_PER_PIXEL);
  ApplyShaderPass(shader, 0, 1);
  EXPECT_EQ(g_WaterFxPending, 0);
  ReleaseShader(shader);
}

// The debug view draws the targets s, s + 1, s + 2 and s's alpha, skipping
// a slot without a target (two targets from 1.2); page 0 and the picture
// shader get their own back.
struct SDebugCase {
  DWORD m_Ps;
  std::vector<int> m_Shown;  // the targets drawn, in order
};

class CWaterFxDebugTest : public CWaterFxTest, public testing::WithParamInterface<SDebugCase> {};

TEST_P(CWaterFxDebugTest, DrawsTheTargetsItHas) {
  Start(GetParam().m_Ps, "[Water]\n");
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  IDirect3DTexture8* white = g_TexturePages[0].m_Bitmap.m_Texture;
  STexPage* pic = g_Pic2DShader->m_Stages[0].m_Page;
  m_Device->ClearCalls();
  WaterFxDebugView();
  std::vector<const void*> shown, expected;
  for (const SRecordedCall& call : m_Device->CallsOf(REC_DRAW)) shown.push_back(call.m_Textures[0]);
  for (int slot : GetParam().m_Shown) expected.push_back(Texture(slot));
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(g_TexturePages[0].m_Bitmap.m_Texture, white);
  EXPECT_EQ(g_Pic2DShader->m_Stages[0].m_Page, pic);
  EXPECT_FALSE(g_Pic2DShader->m_Flags & SHADER_SHOW_ALPHA);
  EXPECT_EQ(g_Display->m_StackDepth, 0);
}

// s = state A = 0.
INSTANTIATE_TEST_SUITE_P(Versions, CWaterFxDebugTest,
                         testing::Values(SDebugCase{D3DPS_VERSION(1, 1), {0, 1, 2, 0}},
                                         SDebugCase{D3DPS_VERSION(1, 4), {0, 1, 0}}));

// Any page over a rectangle, for one draw.
TEST_F(CWaterFxTest, TextureDebugShowsThePageOnce) {
  Start(D3DPS_VERSION(1, 4), "[Water]\n");
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  STexPage* pic = g_Pic2DShader->m_Stages[0].m_Page;
  m_Device->ClearCalls();
  const float rect[4] = {0, 256, 128, 128};
  DrawTextureDebug(w->m_NormalPage, rect, 0.0f);
  const std::vector<SRecordedCall> draws = m_Device->CallsOf(REC_DRAW);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].m_Textures[0], Texture(1));
  EXPECT_EQ(g_Pic2DShader->m_Stages[0].m_Page, pic);
}

// The game's shader files through the effect's own passes: flat water stays
// flat, with a normal map pointing straight up and a bump map at rest; a
// raised disc spreads past its edge while the mean height stays within 1/255.
STexels DiscTga(int size, int radius, int raised, std::string* tga) {
  ImageFiles::STgaSpec layout;
  layout.m_Width = layout.m_Height = size;
  layout.m_Bits = 32;
  layout.m_AlphaBits = 8;
  layout.m_TopOrigin = true;
  STexels texels;
  texels.m_Width = texels.m_Height = size;
  const int c = size / 2;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const bool in = (x - c) * (x - c) + (y - c) * (y - c) <= radius * radius;
      texels.m_Pixels.push_back(in ? 0x7F000000u | static_cast<std::uint32_t>(raised) * 0x010101u : k_Flat);
    }
  layout.m_Argb = texels.m_Pixels;
  *tga = ImageFiles::MakeTga(layout);
  return texels;
}

double MeanHeight(const STexels& state) {
  double sum = 0.0;
  for (std::uint32_t texel : state.m_Pixels) sum += texel & 0xFF;
  return sum / static_cast<double>(state.m_Pixels.size());
}

TEST_F(CWaterFxTest, ShippedShadersKeepFlatWaterFlat) {
  Start(D3DPS_VERSION(1, 1), "[Water]\nTexWidth = 16\nTexHeight = 16\n", nullptr, true);
  SWaterFx* w = Create();
  ASSERT_NE(w, nullptr);
  for (int step = 0; step < 4; ++step) {
    ASSERT_EQ(Frame(), 1);
    for (const SRecordedCall& draw : m_Device->CallsOf(REC_DRAW)) ASSERT_TRUE(draw.m_Evaluated);
  }
  for (std::uint32_t texel : TexelsOf(w->m_Targets[0]).m_Pixels) ASSERT_EQ(texel, k_Flat);
  for (std::uint32_t texel : TexelsOf(w->m_Targets[1]).m_Pixels) ASSERT_EQ(texel, 0x7F7F7FFFu);
  for (std::uint32_t texel : TexelsOf(w->m_Targets[2]).m_Pixels) ASSERT_EQ(texel, 0xFF7F7F7Fu);
}

TEST_F(CWaterFxTest, ShippedShadersSpreadTheDiscAndKeepTheMean) {
  for (const char* blur : {"0.5", "0"}) {
    SCOPED_TRACE(std::string("BlurDist ") + blur);
    std::string tga;
    const STexels start = DiscTga(32, 4, 0x7F + 32, &tga);
    WriteFile("SpecialFx/Water.Tga", tga);
    Start(D3DPS_VERSION(1, 1), std::string("[Water]\nTexWidth = 32\nTexHeight = 32\nBlurDist = ") + blur + "\n",
          nullptr, true);
    SWaterFx* w = Create();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(TexelsOf(w->m_Targets[0]).m_Pixels, start.m_Pixels);
    for (int step = 1; step <= 16; ++step) {
      ASSERT_EQ(Frame(), 1);
      EXPECT_LE(std::fabs(MeanHeight(TexelsOf(w->m_Targets[0])) - MeanHeight(start)), 1.0) << "step " << step;
    }
    // Moved water covers more texels than the disc did, and the top is lower.
    const STexels state = TexelsOf(w->m_Targets[0]);
    auto moved = [](const STexels& t) {
      int n = 0;
      for (std::uint32_t texel : t.m_Pixels) n += (texel & 0xFF) != 0x7F;
      return n;
    };
    EXPECT_GT(moved(state), 2 * moved(start));
    int top = 0;
    for (std::uint32_t texel : state.m_Pixels) top = std::max(top, static_cast<int>(texel & 0xFF));
    EXPECT_LT(top, 0x7F + 32);
    // The normal map leans where the water does.
    EXPECT_NE(TexelsOf(w->m_Targets[1]).At(16 + 4, 16), 0x7F7F7FFFu);
    TearDown();
    SetUp();
  }
}

// The shipped settings are the defaults; the shipped start is flat water with
// one smooth raised disc of height in the middle, the velocity at rest.
TEST_F(CWaterFxTest, ShippedDataStartsWithARaisedDisc) {
  const std::string game = ORVALE_GAME_DIR "/SpecialFx/";
  WriteFile("SpecialFx/Water.Tga", ReadFile(game + "Water.Tga"));
  WriteFile("SpecialFx/Droplet.Tga", ReadFile(game + "Droplet.Tga"));
  Start(D3DPS_VERSION(1, 4), ReadFile(game + "WaterFx.Ini"));
  std::string log;
  SWaterFx* w = Create(&log);
  ASSERT_NE(w, nullptr) << log;
  EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
  EXPECT_FLOAT_EQ(w->m_HeightBlend, 0.25f);
  EXPECT_FLOAT_EQ(w->m_VelFactor, 0.5f);
  EXPECT_FLOAT_EQ(w->m_BlurDist, 0.5f);
  EXPECT_FLOAT_EQ(w->m_NormalDist, 2.0f);
  EXPECT_EQ(w->m_Method, WATER_METHOD_PAIR);
  EXPECT_EQ(w->m_PeriodMs, 0.0f);
  EXPECT_EQ(w->m_AddressMode, static_cast<DWORD>(D3DTADDRESS_WRAP));
  EXPECT_NE(w->m_DropletPage, &g_TexturePages[0]);
  ASSERT_EQ(w->m_Width, 256);
  const STexels start = TexelsOf(w->m_Targets[0]);
  EXPECT_EQ(start.At(0, 0), k_Flat);
  EXPECT_EQ(start.At(255, 255), k_Flat);
  EXPECT_EQ(start.At(128, 128) & 0xFF000000u, 0x7F000000u);
  EXPECT_GT(start.At(128, 128) & 0xFF, 0xB0u);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const std::uint32_t texel = start.At(x, y);
      ASSERT_EQ(texel >> 24, 0x7Fu) << x << "," << y;
      ASSERT_EQ(texel & 0xFF, (texel >> 8) & 0xFF);
      ASSERT_EQ(texel, start.At(255 - x, y)) << x << "," << y;
      ASSERT_EQ(texel, start.At(x, 255 - y)) << x << "," << y;
    }
}

}  // namespace
