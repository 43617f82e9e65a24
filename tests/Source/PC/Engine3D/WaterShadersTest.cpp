// The water effect's shader files run on the recording device, pass by pass
// as the effect draws them: the full-texture quad through Water_Offset.vso,
// each unit sampling at its offset with linear filtering. Flat water must
// stay flat, a raised disc must spread evenly without the mean height
// moving, and flat water's normal map must point straight up.
#include <d3d8.h>
#include <d3d8testhooks.h>
#include <d3dx8.h>

#include "D3D8TestParams.h"
#include "PixelShaderEval.h"
#include "RecordingDevice.h"
#include "ShaderTokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t k_Flat = 0x7F7F7F7Fu;
constexpr int k_Rest = 0x7F;

std::vector<DWORD> ShaderFile(const std::string& name) {
  std::ifstream file(std::string(ORVALE_GAME_DIR "/DxShaders/") + name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<DWORD> tokens(bytes.size() / 4);
  if (!tokens.empty()) std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
  return tokens;
}

int Channel(std::uint32_t texel, int shift) { return static_cast<int>((texel >> shift) & 0xFFu); }
int Height(std::uint32_t texel) { return Channel(texel, 0); }  // blue: the state's height is in r, g and b

// The engine's standard vertex declaration (v0 position, v1 normal, v2
// texture coordinates).
const DWORD k_Declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3),
                               D3DVSD_REG(2, D3DVSDT_FLOAT2), D3DVSD_END()};

// What one pass reads: the sources of units 0-3 and the offsets of c8-c11.
struct SPass {
  DWORD m_Shader = 0;
  IDirect3DTexture8* m_Target = nullptr;
  IDirect3DTexture8* m_Units[4] = {};
  float m_Offsets[4][2] = {};
};

class CWaterShadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatD3DResetTestHooks();
    m_Recording = std::make_unique<CRecordingDevice>(D3DPS_VERSION(1, 1));
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
    D3DPRESENT_PARAMETERS params = WindowedParams(64, 48);
    ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &m_Device),
              D3D_OK);
    ASSERT_EQ(m_Device, m_Recording->Device());
    // "DefaultQuad": -1..1 with y up, texture coordinates from the top left.
    const float vertices[4][8] = {
        {-1, 1, 0, 0, 0, 1, 0, 0}, {1, 1, 0, 0, 0, 1, 1, 0}, {-1, -1, 0, 0, 0, 1, 0, 1}, {1, -1, 0, 0, 0, 1, 1, 1}};
    const WORD indices[6] = {0, 2, 1, 1, 2, 3};
    BYTE* data = nullptr;
    ASSERT_EQ(m_Device->CreateVertexBuffer(sizeof(vertices), 0, 0, D3DPOOL_MANAGED, &m_Quad), D3D_OK);
    ASSERT_EQ(m_Quad->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, vertices, sizeof(vertices));
    m_Quad->Unlock();
    ASSERT_EQ(m_Device->CreateIndexBuffer(sizeof(indices), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_QuadIndices), D3D_OK);
    ASSERT_EQ(m_QuadIndices->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof(indices));
    m_QuadIndices->Unlock();
    const std::vector<DWORD> offset = ShaderFile("Water_Offset.vso");
    ASSERT_FALSE(offset.empty());
    ASSERT_EQ(m_Device->CreateVertexShader(k_Declaration, offset.data(), &m_OffsetShader, 0), D3D_OK);
  }

  void TearDown() override {
    for (IDirect3DTexture8* texture : m_Textures) texture->Release();
    if (m_QuadIndices) m_QuadIndices->Release();
    if (m_Quad) m_Quad->Release();
    if (m_Device) { EXPECT_EQ(m_Device->Release(), 0u); }
    if (m_D3D) { EXPECT_EQ(m_D3D->Release(), 0u); }
    m_Recording.reset();
    PlatD3DResetTestHooks();
  }

  DWORD PixelShader(const char* name) {
    const std::vector<DWORD> tokens = ShaderFile(name);
    DWORD handle = 0;
    EXPECT_EQ(m_Device->CreatePixelShader(tokens.empty() ? nullptr : tokens.data(), &handle), D3D_OK) << name;
    return handle;
  }

  IDirect3DTexture8* Target(int size, std::uint32_t fill) {
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(m_Device->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture),
              D3D_OK);
    if (!texture) return nullptr;
    m_Textures.push_back(texture);
    STexels texels;
    texels.m_Width = texels.m_Height = size;
    texels.m_Pixels.assign(static_cast<std::size_t>(size) * size, fill);
    EXPECT_TRUE(m_Recording->WriteTexels(texture, texels));
    return texture;
  }

  STexels Read(IDirect3DTexture8* texture) {
    STexels texels;
    EXPECT_TRUE(m_Recording->ReadTexels(texture, &texels));
    return texels;
  }

  // One full-texture pass as the effect draws it.
  void Draw(const SPass& pass, const float (*psConstants)[4] = nullptr, int numPsConstants = 0) {
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(pass.m_Target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(m_Device->SetRenderTarget(surface, nullptr), D3D_OK);
    surface->Release();
    m_Device->SetVertexShader(m_OffsetShader);
    m_Device->SetPixelShader(pass.m_Shader);
    m_Device->SetStreamSource(0, m_Quad, 32);
    m_Device->SetIndices(m_QuadIndices, 0);
    for (DWORD unit = 0; unit < 4; ++unit) {
      m_Device->SetTexture(unit, pass.m_Units[unit]);
      m_Device->SetTextureStageState(unit, D3DTSS_ADDRESSU, m_Address);
      m_Device->SetTextureStageState(unit, D3DTSS_ADDRESSV, m_Address);
      m_Device->SetTextureStageState(unit, D3DTSS_BORDERCOLOR, k_Flat);
      m_Device->SetTextureStageState(unit, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
      m_Device->SetTextureStageState(unit, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
      const float offset[4] = {pass.m_Offsets[unit][0], pass.m_Offsets[unit][1], 0.0f, 0.0f};
      m_Device->SetVertexShaderConstant(8 + unit, offset, 1);
    }
    if (numPsConstants) m_Device->SetPixelShaderConstant(0, psConstants, numPsConstants);
    ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
    const size_t before = m_Recording->CallsOf(REC_DRAW).size();
    EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    ASSERT_EQ(m_Device->EndScene(), D3D_OK);
    const std::vector<SRecordedCall> draws = m_Recording->CallsOf(REC_DRAW);
    ASSERT_EQ(draws.size(), before + 1);
    EXPECT_TRUE(draws.back().m_Evaluated) << "the pass ran no pixel shader";
  }

  // The offsets the effect gives (in texels of a size x size texture).
  static void Neighbours(int size, int angle, float offsets[4][2]) {
    const float half = 0.5f / size;
    const int angles[3] = {angle, angle + 1365, angle - 1366};
    offsets[0][0] = offsets[0][1] = half;
    for (int n = 0; n < 3; ++n) {
      const double a = angles[n] * 2.0 * M_PI / 4096.0;
      offsets[n + 1][0] = half + static_cast<float>(std::sin(a)) / size;
      offsets[n + 1][1] = half + static_cast<float>(std::cos(a)) / size;
    }
  }
  static void Blur(int size, float distance, float offsets[4][2]) {
    const float du[4] = {-0.5f, 1.0f, 0.5f, -1.0f}, dv[4] = {-1.0f, -0.5f, 1.0f, 0.5f};
    for (int i = 0; i < 4; ++i) {
      // Method 1: the first pair is half a texel height both ways.
      const float u = i == 0 ? -0.5f : du[i], v = i == 0 ? -0.5f : dv[i];
      offsets[i][0] = (u * distance + 0.5f) / size;
      offsets[i][1] = (v * distance + 0.5f) / size;
    }
  }
  static void NormalOffsets(int size, float dist, float dist2, float offsets[4][2]) {
    const float corner = (0.5f - dist2) / size, reach = (dist + dist2) / size;
    const float at[4][2] = {{corner, corner}, {corner + reach, corner}, {corner, corner + reach}, {corner, corner}};
    std::memcpy(offsets, at, sizeof(at));
  }

  // One step of Method 1 (the velocity pass, then the blur or the exchange)
  // with the default settings; the state is in *a afterwards.
  void Method1Step(IDirect3DTexture8** a, IDirect3DTexture8** b, int size, float blur, int angle) {
    const float velocity[5][4] = {
        {0.25f, 0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}, {}, {0.5f, 0.5f, 0.5f, 1.0f}};
    SPass pass;
    pass.m_Shader = m_NeighborForce;
    pass.m_Target = *b;
    for (IDirect3DTexture8*& unit : pass.m_Units) unit = *a;
    Neighbours(size, angle, pass.m_Offsets);
    Draw(pass, velocity, 5);
    if (blur == 0.0f) {
      std::swap(*a, *b);
      return;
    }
    SPass smooth;
    smooth.m_Shader = m_EqualWeight;
    smooth.m_Target = *a;
    for (IDirect3DTexture8*& unit : smooth.m_Units) unit = *b;
    Blur(size, blur, smooth.m_Offsets);
    Draw(smooth);
  }

  void CreateMethod1Shaders() {
    m_NeighborForce = PixelShader("Water_NeighborForce.pso");
    m_EqualWeight = PixelShader("Water_EqualWeight.pso");
  }

  std::unique_ptr<CRecordingDevice> m_Recording;
  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
  IDirect3DVertexBuffer8* m_Quad = nullptr;
  IDirect3DIndexBuffer8* m_QuadIndices = nullptr;
  DWORD m_OffsetShader = 0;
  DWORD m_NeighborForce = 0, m_EqualWeight = 0;
  DWORD m_Address = D3DTADDRESS_WRAP;
  std::vector<IDirect3DTexture8*> m_Textures;
};

// Every file assembles (the build did), passes the device's checker, and is
// one the evaluator runs, at the version its pass needs.
TEST_F(CWaterShadersTest, EveryFileIsAcceptedAtItsVersion) {
  struct SCase {
    const char* m_Name;
    DWORD m_Version;
  };
  const SCase pixel[] = {
      {"Water_NeighborForce.pso", D3DPS_VERSION(1, 1)}, {"Water_NeighborForceOld.pso", D3DPS_VERSION(1, 1)},
      {"Water_ApplyVector.pso", D3DPS_VERSION(1, 1)},   {"Water_CreateNormalMap.pso", D3DPS_VERSION(1, 1)},
      {"Water_CreateBumpMap.pso", D3DPS_VERSION(1, 1)}, {"Water_Droplet.pso", D3DPS_VERSION(1, 1)},
      {"Water_EqualWeight.pso", D3DPS_VERSION(1, 1)},   {"Water_EqualWeightOld.pso", D3DPS_VERSION(1, 1)},
      {"Water_Bump.pso", D3DPS_VERSION(1, 1)},          {"Water_Bump_1-2.pso", D3DPS_VERSION(1, 2)},
      {"Water_Bump_1-4.pso", D3DPS_VERSION(1, 4)},
  };
  for (const SCase& c : pixel) {
    SCOPED_TRACE(c.m_Name);
    const std::vector<DWORD> tokens = ShaderFile(c.m_Name);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[0], c.m_Version);
    DWORD handle = 0;
    EXPECT_EQ(m_Device->CreatePixelShader(tokens.data(), &handle), D3D_OK);
    EXPECT_EQ(m_Recording->PixelShaderTokens(handle), tokens);
    CPixelShaderEval eval;
    std::string error;
    EXPECT_TRUE(eval.Decode(tokens.data(), tokens.size(), &error)) << error;
  }
  for (const char* name : {"Water_Offset.vso", "Water_Droplet.vso"}) {
    const std::vector<DWORD> tokens = ShaderFile(name);
    ASSERT_FALSE(tokens.empty()) << name;
    EXPECT_EQ(tokens[0], D3DVS_VERSION(1, 1)) << name;
    DWORD handle = 0;
    EXPECT_EQ(m_Device->CreateVertexShader(k_Declaration, tokens.data(), &handle, 0), D3D_OK) << name;
  }
}

// Flat water has no force, no velocity and no slope: every pass of both
// methods gives 0x7F7F7F7F back, whatever the address mode and angle.
TEST_F(CWaterShadersTest, FlatWaterStaysFlatInEveryPass) {
  const DWORD neighborOld = PixelShader("Water_NeighborForceOld.pso");
  const DWORD apply = PixelShader("Water_ApplyVector.pso");
  const DWORD equalOld = PixelShader("Water_EqualWeightOld.pso");
  CreateMethod1Shaders();
  const int size = 16;
  struct SCase {
    DWORD m_Address;
    int m_Angle;
  };
  const SCase cases[] = {{D3DTADDRESS_WRAP, 0}, {D3DTADDRESS_CLAMP, 1024}, {D3DTADDRESS_BORDER, 341}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "address " << c.m_Address << ", angle " << c.m_Angle);
    m_Address = c.m_Address;
    IDirect3DTexture8* a = Target(size, k_Flat);
    IDirect3DTexture8* b = Target(size, 0);
    for (int step = 0; step < 3; ++step) Method1Step(&a, &b, size, step == 1 ? 0.0f : 0.5f, c.m_Angle);
    for (std::uint32_t texel : Read(a).m_Pixels) ASSERT_EQ(texel, k_Flat);

    // The four-target ring: force, apply, velocity and blur passes.
    IDirect3DTexture8* current = Target(size, k_Flat);
    IDirect3DTexture8* older = Target(size, k_Flat);
    IDirect3DTexture8* force = Target(size, 0);
    IDirect3DTexture8* applied = Target(size, 0);
    IDirect3DTexture8* next = Target(size, 0);
    const float heightBlend[1][4] = {{0.25f, 0.25f, 0.25f, 1.0f}};
    const float velFactor[1][4] = {{0.5f, 0.5f, 0.5f, 1.0f}};
    const float neighbour[5][4] = {{}, {}, {0.5f, 0.5f, 0.5f, 1.0f}, {}, {0.5f, 0.5f, 0.5f, 1.0f}};
    SPass pass;
    pass.m_Shader = neighborOld;
    pass.m_Target = force;
    for (IDirect3DTexture8*& unit : pass.m_Units) unit = current;
    Neighbours(size, c.m_Angle, pass.m_Offsets);
    Draw(pass, neighbour, 5);
    SPass centre;
    for (auto& offset : centre.m_Offsets) offset[0] = offset[1] = 0.5f / size;
    centre.m_Shader = apply;
    centre.m_Target = applied;
    centre.m_Units[0] = older;
    centre.m_Units[1] = force;
    Draw(centre, heightBlend, 1);
    centre.m_Target = next;
    centre.m_Units[0] = current;
    centre.m_Units[1] = applied;
    Draw(centre, velFactor, 1);
    SPass smooth;
    smooth.m_Shader = equalOld;
    smooth.m_Target = current;
    for (IDirect3DTexture8*& unit : smooth.m_Units) unit = next;
    Blur(size, 0.5f, smooth.m_Offsets);
    Draw(smooth);
    for (IDirect3DTexture8* texture : {force, applied, next, current})
      for (std::uint32_t texel : Read(texture).m_Pixels) ASSERT_EQ(texel, k_Flat);
  }
}

// A raised disc on flat water, in heights only (a velocity in the disc
// would lift the mean for good).
STexels Disc(int size, int radius, int raised) {
  STexels start;
  start.m_Width = start.m_Height = size;
  start.m_Pixels.assign(static_cast<std::size_t>(size) * size, k_Flat);
  const int centre = size / 2;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if ((x - centre) * (x - centre) + (y - centre) * (y - centre) <= radius * radius)
        start.m_Pixels[static_cast<std::size_t>(y) * size + x] = 0x7F000000u | (raised * 0x010101u);
  return start;
}

struct SWaterStats {
  double m_Mean = 0.0;
  int m_Lowest = 255, m_Highest = 0;
  double m_CentreX = 0.0, m_CentreY = 0.0;  // of the heights' distance from rest, from the texture's centre
  int m_MirrorDifference = 0;               // the largest height difference between x and its mirror image
};

SWaterStats Stats(const STexels& state) {
  SWaterStats s;
  const int centre = state.m_Width / 2;
  double sum = 0.0, weight = 0.0;
  for (int y = 0; y < state.m_Height; ++y) {
    for (int x = 0; x < state.m_Width; ++x) {
      const int h = Height(state.At(x, y));
      sum += h;
      s.m_Lowest = std::min(s.m_Lowest, h);
      s.m_Highest = std::max(s.m_Highest, h);
      weight += std::abs(h - k_Rest);
      s.m_CentreX += std::abs(h - k_Rest) * (x - centre);
      s.m_CentreY += std::abs(h - k_Rest) * (y - centre);
      if (x > 0)
        s.m_MirrorDifference = std::max(s.m_MirrorDifference, std::abs(h - Height(state.At(2 * centre - x, y))));
    }
  }
  s.m_Mean = sum / (static_cast<double>(state.m_Width) * state.m_Height);
  if (weight > 0.0) s.m_CentreX /= weight, s.m_CentreY /= weight;
  return s;
}

// Over the steps the disc spreads: the height's mean stays within 1/255 of
// where it started, no texel rises above the disc or sinks as far below
// rest, the disturbance keeps its centre, equal left and right (the three
// neighbours of angle 0 are mirror images in x; blurring moves that by a
// level or two) and reaches past the disc on all four sides. Along y the
// triangle of neighbours leans one way: the centre may move a texel there.
TEST_F(CWaterShadersTest, DiscSpreadsEvenlyAndKeepsTheMeanHeight) {
  CreateMethod1Shaders();
  const int size = 64, centre = size / 2, radius = 5, raised = k_Rest + 32;
  const STexels start = Disc(size, radius, raised);
  const double startMean = Stats(start).m_Mean;
  for (float blur : {0.5f, 0.0f}) {
    SCOPED_TRACE(testing::Message() << "BlurDist " << blur);
    IDirect3DTexture8* a = Target(size, 0);
    IDirect3DTexture8* b = Target(size, 0);
    ASSERT_TRUE(m_Recording->WriteTexels(a, start));
    for (int step = 1; step <= 24; ++step) {
      Method1Step(&a, &b, size, blur, 0);
      const SWaterStats s = Stats(Read(a));
      SCOPED_TRACE(testing::Message() << "step " << step);
      EXPECT_LE(std::fabs(s.m_Mean - startMean), 1.0);
      EXPECT_LE(s.m_Highest, raised);
      EXPECT_GE(s.m_Lowest, 2 * k_Rest - raised);
      EXPECT_LT(std::fabs(s.m_CentreX), 0.5);
      EXPECT_LT(std::fabs(s.m_CentreY), 1.5);
      EXPECT_LE(s.m_MirrorDifference, blur == 0.0f ? 1 : 2);
    }
    const STexels state = Read(a);
    const int reach = radius + 2;
    EXPECT_NE(Height(state.At(centre + reach, centre)), k_Rest);
    EXPECT_NE(Height(state.At(centre - reach, centre)), k_Rest);
    EXPECT_NE(Height(state.At(centre, centre + reach)), k_Rest);
    EXPECT_NE(Height(state.At(centre, centre - reach)), k_Rest);
  }
}

// The step is stable: long after the disc, with and without the blur and at
// any angle, the water never leaves the disc's range, and it settles (8-bit
// levels stop a wave too small to move one).
TEST_F(CWaterShadersTest, DiscStaysWithinItsRangeForLong) {
  CreateMethod1Shaders();
  const int size = 32, raised = k_Rest + 32;
  for (int angle : {0, 512}) {
    for (float blur : {0.5f, 0.0f}) {
      SCOPED_TRACE(testing::Message() << "angle " << angle << ", BlurDist " << blur);
      IDirect3DTexture8* a = Target(size, 0);
      IDirect3DTexture8* b = Target(size, 0);
      ASSERT_TRUE(m_Recording->WriteTexels(a, Disc(size, 4, raised)));
      STexels last;
      for (int step = 1; step <= 300; ++step) {
        Method1Step(&a, &b, size, blur, angle);
        const SWaterStats s = Stats(Read(a));
        ASSERT_LE(s.m_Highest, raised) << "step " << step;
        ASSERT_GE(s.m_Lowest, 2 * k_Rest - raised) << "step " << step;
      }
      const STexels settled = Read(a);
      Method1Step(&a, &b, size, blur, angle);
      EXPECT_EQ(Read(a).m_Pixels, settled.m_Pixels);
    }
  }
}

// The four-target ring keeps its heights and velocities in targets of their
// own (one quantity in every channel). With its blur it stays within the
// disc's range and keeps the mean height over a long run.
TEST_F(CWaterShadersTest, RingOfFourTargetsStaysWithinItsRangeWithItsBlur) {
  const DWORD neighborOld = PixelShader("Water_NeighborForceOld.pso");
  const DWORD apply = PixelShader("Water_ApplyVector.pso");
  const DWORD equalOld = PixelShader("Water_EqualWeightOld.pso");
  const int size = 32, raised = k_Rest + 32;
  IDirect3DTexture8* slots[4];
  for (IDirect3DTexture8*& slot : slots) slot = Target(size, k_Flat);
  STexels disc = Disc(size, 4, raised);
  for (std::uint32_t& texel : disc.m_Pixels) texel = (texel & 0xFFu) * 0x01010101u;
  ASSERT_TRUE(m_Recording->WriteTexels(slots[0], disc));
  const double startMean = Stats(disc).m_Mean;
  const float heightBlend[1][4] = {{0.25f, 0.25f, 0.25f, 1.0f}};
  const float velFactor[1][4] = {{0.5f, 0.5f, 0.5f, 1.0f}};
  const float neighbour[5][4] = {{}, {}, {0.5f, 0.5f, 0.5f, 1.0f}, {}, {0.5f, 0.5f, 0.5f, 1.0f}};
  int current = 3;
  for (int step = 1; step <= 150; ++step) {
    // The ring as the effect turns it: B and the force one on, the older
    // velocity two on, the new velocity one back.
    current = (current + 1) % 4;
    const int stateB = (current + 1) % 4, older = (current + 2) % 4, applied = (current + 3) % 4;
    SPass force;
    force.m_Shader = neighborOld;
    force.m_Target = slots[stateB];
    for (IDirect3DTexture8*& unit : force.m_Units) unit = slots[current];
    Neighbours(size, 0, force.m_Offsets);
    Draw(force, neighbour, 5);
    SPass centre;
    for (auto& offset : centre.m_Offsets) offset[0] = offset[1] = 0.5f / size;
    centre.m_Shader = apply;
    centre.m_Target = slots[applied];
    centre.m_Units[0] = slots[older];
    centre.m_Units[1] = slots[stateB];
    Draw(centre, heightBlend, 1);
    centre.m_Target = slots[stateB];
    centre.m_Units[0] = slots[current];
    centre.m_Units[1] = slots[applied];
    Draw(centre, velFactor, 1);
    std::swap(slots[current], slots[stateB]);
    SPass smooth;
    smooth.m_Shader = equalOld;
    smooth.m_Target = slots[stateB];
    for (IDirect3DTexture8*& unit : smooth.m_Units) unit = slots[current];
    Blur(size, 0.5f, smooth.m_Offsets);
    Draw(smooth);
    const SWaterStats s = Stats(Read(slots[stateB]));
    ASSERT_LE(s.m_Highest, raised) << "step " << step;
    ASSERT_GE(s.m_Lowest, 2 * k_Rest - raised) << "step " << step;
    ASSERT_LE(std::fabs(s.m_Mean - startMean), 1.0) << "step " << step;
  }
}

// A droplet (none is ever queued, but the files are there for one): the
// quad scaled to a quarter and placed at the centre pushes the height under
// it down by a quarter of its texture's alpha, leaving the velocity and the
// water around it as they were.
TEST_F(CWaterShadersTest, DropletPushesTheHeightDownUnderIt) {
  const std::vector<DWORD> vs = ShaderFile("Water_Droplet.vso");
  DWORD dropletVs = 0;
  ASSERT_EQ(m_Device->CreateVertexShader(k_Declaration, vs.data(), &dropletVs, 0), D3D_OK);
  const DWORD dropletPs = PixelShader("Water_Droplet.pso");
  const int size = 16;
  IDirect3DTexture8* water = Target(size, k_Flat);
  IDirect3DTexture8* droplet = Target(2, 0xFFFFFFFFu);
  IDirect3DSurface8* surface = nullptr;
  ASSERT_EQ(water->GetSurfaceLevel(0, &surface), D3D_OK);
  m_Device->SetRenderTarget(surface, nullptr);
  surface->Release();
  m_Device->SetVertexShader(dropletVs);
  m_Device->SetPixelShader(dropletPs);
  m_Device->SetStreamSource(0, m_Quad, 32);
  m_Device->SetIndices(m_QuadIndices, 0);
  m_Device->SetTexture(0, water);
  m_Device->SetTexture(1, droplet);
  const float placement[6][4] = {{0.25f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {}, {}};
  m_Device->SetVertexShaderConstant(2, placement, 4);
  const float toTexture[2][4] = {{0.5f, 0, 0, 0.5f + 0.5f / size}, {0, -0.5f, 0, 0.5f + 0.5f / size}};
  m_Device->SetVertexShaderConstant(8, toTexture, 2);
  ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
  EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  ASSERT_EQ(m_Device->EndScene(), D3D_OK);
  EXPECT_TRUE(m_Recording->CallsOf(REC_DRAW).back().m_Evaluated);
  m_Device->SetTexture(0, nullptr);
  const STexels after = Read(water);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The quad spans clip -0.25..0.25: pixel centres 6 to 9.
      const bool under = x >= 6 && x < 10 && y >= 6 && y < 10;
      EXPECT_EQ(after.At(x, y), under ? 0x7F3F3F3Fu : k_Flat) << x << ", " << y;
    }
  }
}

// The normal map of flat water points straight up (x and y at rest, z
// full), and its bump map is at rest; a slope along u tilts x alone, by
// NormalScale times the height step over the sample distance, against the
// slope.
TEST_F(CWaterShadersTest, NormalMapOfFlatWaterPointsStraightUp) {
  const DWORD normal = PixelShader("Water_CreateNormalMap.pso");
  const DWORD bump = PixelShader("Water_CreateBumpMap.pso");
  const int size = 16;
  const float scale[7][4] = {{}, {}, {}, {}, {}, {0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
  IDirect3DTexture8* state = Target(size, k_Flat);
  IDirect3DTexture8* map = Target(size, 0);
  IDirect3DTexture8* bumps = Target(size, 0);
  SPass pass;
  pass.m_Shader = normal;
  pass.m_Target = map;
  pass.m_Units[0] = pass.m_Units[1] = pass.m_Units[2] = state;
  NormalOffsets(size, 1.0f, 1.0f, pass.m_Offsets);
  Draw(pass, scale, 7);
  for (std::uint32_t texel : Read(map).m_Pixels) ASSERT_EQ(texel, 0x7F7F7FFFu);
  SPass bumpPass;
  bumpPass.m_Shader = bump;
  bumpPass.m_Target = bumps;
  bumpPass.m_Units[0] = map;
  for (auto& offset : bumpPass.m_Offsets) offset[0] = offset[1] = 0.5f / size;
  Draw(bumpPass);
  for (std::uint32_t texel : Read(bumps).m_Pixels) ASSERT_EQ(texel, 0xFF7F7F7Fu);

  // Height rising by one level a texel along u; the samples lie 2 texels
  // apart, so x falls by 2 (clamped at the edges, so look inside).
  m_Address = D3DTADDRESS_CLAMP;
  STexels ramp;
  ramp.m_Width = ramp.m_Height = size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) ramp.m_Pixels.push_back(0x7F000000u | ((k_Rest + x) * 0x010101u));
  ASSERT_TRUE(m_Recording->WriteTexels(state, ramp));
  Draw(pass, scale, 7);
  const STexels tilted = Read(map);
  for (int y = 2; y < size - 2; ++y)
    for (int x = 2; x < size - 2; ++x) ASSERT_EQ(tilted.At(x, y), 0x7F7D7FFFu) << x << ", " << y;
}

// The water surface's first stage, at each version: the reflection on unit
// 1 (black left, white right, point sampled at u 0.3) times the vertex
// colour, moved along u by the bump map's red through unit 1's bump matrix
// (halved by the engine from 1.2 on, where the map is read signed): flat
// water leaves it where it is, a full red moves it a quarter over.
TEST(WaterSurfaceTest, BumpStageMovesTheReflection) {
  struct SCase {
    const char* m_File;
    float m_Matrix;
  };
  const SCase cases[] = {{"Water_Bump.pso", 0.5f}, {"Water_Bump_1-2.pso", 0.25f}, {"Water_Bump_1-4.pso", 0.25f}};
  const std::uint32_t reflection[2] = {0xFF000000u, 0xFFFFFFFFu};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_File);
    const std::vector<DWORD> tokens = ShaderFile(c.m_File);
    CPixelShaderEval eval;
    std::string error;
    ASSERT_TRUE(eval.Decode(tokens.data(), tokens.size(), &error)) << error;
    for (std::uint32_t bump : {k_Flat, 0x7FFF7F7Fu}) {
      SPsTexture units[2];
      units[0].m_Texels = &bump;
      units[0].m_Width = units[0].m_Height = 1;
      units[1].m_Texels = reflection;
      units[1].m_Width = 2;
      units[1].m_Height = 1;
      units[1].m_BumpMatrix[0] = units[1].m_BumpMatrix[3] = c.m_Matrix;
      const SPsTexture* bound[4] = {&units[0], &units[1], nullptr, nullptr};
      SPsPixelInputs in;
      in.m_Tex[1][0] = 0.3f;
      in.m_Tex[1][1] = 0.5f;
      const float colour[4] = {0.5f, 1.0f, 1.0f, 0.75f};
      std::memcpy(in.m_Diffuse, colour, sizeof(colour));
      float out[4];
      eval.Run(nullptr, bound, in, out);
      const std::uint32_t expected = bump == k_Flat ? 0xBF000000u : 0xBF80FFFFu;
      EXPECT_EQ(PsPackColour(out), expected) << std::hex << bump;
    }
  }
}

// The evaluator on its own, instruction by instruction: each program is
// assembled from text, decoded and run on one pixel whose units show one
// colour each (unit 2 two texels, 0x000000 left and 0xFFFFFF right, for
// the coordinate-dependent reads), with oT0-oT3 and the constants below.
struct SEvalPixel {
  std::uint32_t m_Unit0 = 0x80402010u, m_Unit1 = 0x40C08000u, m_Unit3 = 0xFF000000u;
  std::uint32_t m_Unit2[2] = {0xFF000000u, 0xFFFFFFFFu};
  float m_Constants[PS_MAX_CONSTANTS][4] = {
      {0.25f, 0.5f, 0.75f, 1.0f}, {0.5f, 0.25f, 0.125f, 0.75f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.75f, 0.75f, 0.75f, 0.25f}};
  SPsPixelInputs m_In;
  float m_Bump[4] = {0.5f, 0.0f, 0.0f, 0.5f};

  SEvalPixel() {
    const float tex[4][4] = {{0.25f, 0.5f, 0.5f, 1.0f}, {0.75f, 1.5f, 2.0f, 1.0f}, {0.3f, 0.5f, 0.0f, 1.0f}, {}};
    std::memcpy(m_In.m_Tex, tex, sizeof(tex));
    const float diffuse[4] = {0.5f, 0.5f, 1.0f, 0.25f};
    std::memcpy(m_In.m_Diffuse, diffuse, sizeof(diffuse));
  }

  std::vector<float> Run(const std::vector<DWORD>& tokens) const {
    CPixelShaderEval eval;
    std::string error;
    EXPECT_TRUE(eval.Decode(tokens.data(), tokens.size(), &error)) << error;
    SPsTexture textures[4];
    const std::uint32_t* texels[4] = {&m_Unit0, &m_Unit1, m_Unit2, &m_Unit3};
    const SPsTexture* bound[4];
    for (int unit = 0; unit < 4; ++unit) {
      textures[unit].m_Texels = texels[unit];
      textures[unit].m_Width = unit == 2 ? 2 : 1;
      textures[unit].m_Height = 1;
      textures[unit].m_AddressU = textures[unit].m_AddressV = D3DTADDRESS_CLAMP;
      std::memcpy(textures[unit].m_BumpMatrix, m_Bump, sizeof(m_Bump));
      bound[unit] = &textures[unit];
    }
    float out[4];
    eval.Run(m_Constants, bound, m_In, out);
    return std::vector<float>(out, out + 4);
  }
};

TEST(PixelShaderEvalTest, InstructionsAndModifiers) {
  struct SCase {
    const char* m_Text;
    float m_Expected[4];
  };
  // c0 (0.25, 0.5, 0.75, 1), c1 (0.5, 0.25, 0.125, 0.75), c2 (0.1, 0.2, 0.3, 0.4), c3 (0.75, 0.75, 0.75, 0.25).
  const SCase cases[] = {
      {"ps.1.1\nmov r0, c0", {0.25f, 0.5f, 0.75f, 1.0f}},
      {"ps.1.1\nadd r0, c0, c2", {0.35f, 0.7f, 1.0f, 1.0f}},  // 1.05 and 1.4 saturate
      {"ps.1.1\nsub r0, c0, c2", {0.15f, 0.3f, 0.45f, 0.6f}},
      {"ps.1.1\nmul r0, c0, c1", {0.125f, 0.125f, 0.09375f, 0.75f}},
      {"ps.1.1\nmad r0, c0, c1, c2", {0.225f, 0.325f, 0.39375f, 1.0f}},
      {"ps.1.1\nlrp r0, c3, c0, c2", {0.2125f, 0.425f, 0.6375f, 0.55f}},
      {"ps.1.1\ndp3 r0, c0, c1", {0.34375f, 0.34375f, 0.34375f, 0.34375f}},
      {"ps.1.2\ndp4 r0, c0, c1", {1.0f, 1.0f, 1.0f, 1.0f}},  // 1.09375 saturates
      {"ps.1.2\ndp4 r0, c2, c1", {0.4375f, 0.4375f, 0.4375f, 0.4375f}},
      // Source modifiers: bias, bx2, complement, negation (made visible by an add).
      {"ps.1.1\nmov r0, c0_bias", {0.0f, 0.0f, 0.25f, 0.5f}},
      {"ps.1.1\nmov r0, c3_bx2", {0.5f, 0.5f, 0.5f, 0.0f}},
      {"ps.1.1\nmov r0, 1-c0", {0.75f, 0.5f, 0.25f, 0.0f}},
      {"ps.1.1\nadd r0, -c2, c0", {0.15f, 0.3f, 0.45f, 0.6f}},
      {"ps.1.1\nadd r0, -c0_bias, c3", {1.0f, 0.75f, 0.5f, 0.0f}},
      {"ps.1.1\nadd r0, -c3_bx2, c0", {0.0f, 0.0f, 0.25f, 1.0f}},
      {"ps.1.4\nmov r0, c2_x2", {0.2f, 0.4f, 0.6f, 0.8f}},
      {"ps.1.4\nadd r0, -c2_x2, c0", {0.05f, 0.1f, 0.15f, 0.2f}},
      // Swizzles: replicate alpha and blue, any order in 1.4.
      {"ps.1.1\nmov r0, c0.a", {1.0f, 1.0f, 1.0f, 1.0f}},
      {"ps.1.1\nmov r0, c2.b", {0.3f, 0.3f, 0.3f, 0.3f}},
      {"ps.1.4\nmov r0, c2.wzyx", {0.4f, 0.3f, 0.2f, 0.1f}},
      // Result shifts and saturation, and the -1..1 range between instructions.
      {"ps.1.1\nadd_x2 r0, c2, c2", {0.4f, 0.8f, 1.0f, 1.0f}},
      {"ps.1.1\nmul_x4 r0, c2, c1", {0.2f, 0.2f, 0.15f, 1.0f}},
      {"ps.1.1\nmov_d2 r0, c0", {0.125f, 0.25f, 0.375f, 0.5f}},
      {"ps.1.1\nsub_sat r1, c2, c0\nadd r0, r1, c2", {0.1f, 0.2f, 0.3f, 0.4f}},
      {"ps.1.1\nsub r1, c2, c0\nadd r0, r1, c3", {0.6f, 0.45f, 0.3f, 0.0f}},
      {"ps.1.1\nadd r1, c3, c3\nmul r0, r1, c1", {0.5f, 0.25f, 0.125f, 0.375f}},
      {"ps.1.1\nadd_x4 r1, c0, c0\nadd r0, r1, -c3", {0.25f, 0.25f, 0.25f, 0.75f}},
      // Write masks, and a co-issued pair reading before either writes.
      {"ps.1.1\nmov r0, c0\nmov r0.a, c2", {0.25f, 0.5f, 0.75f, 0.4f}},
      {"ps.1.1\nmov r0, c0\nmov r0.rgb, c1\n+mov r0.a, r0.b", {0.5f, 0.25f, 0.125f, 0.75f}},
      {"ps.1.1\nmov r0, c2\nmul r0.rgb, r0, c3\n+add r0.a, r0.a, c3.a", {0.075f, 0.15f, 0.225f, 0.65f}},
      // cnd on r0.a before 1.4, per component in 1.4; cmp against 0.
      {"ps.1.1\nmov r0, c0\ncnd r0, r0.a, c1, c2", {0.5f, 0.25f, 0.125f, 0.75f}},
      {"ps.1.1\nmov r0, c3\ncnd r0, r0.a, c1, c2", {0.1f, 0.2f, 0.3f, 0.4f}},
      {"ps.1.4\ncnd r0, c0, c1, c2", {0.1f, 0.2f, 0.125f, 0.75f}},
      {"ps.1.2\ncmp r0, c0_bias, c1, c2", {0.1f, 0.25f, 0.125f, 0.75f}},
      // def replaces what the device was given.
      {"ps.1.1\ndef c2, 0.5, 0.5, 0.5, 0.5\nmov r0, c2", {0.5f, 0.5f, 0.5f, 0.5f}},
      // Colours, textures and coordinates.
      {"ps.1.1\nmov r0, v0", {0.5f, 0.5f, 1.0f, 0.25f}},
      {"ps.1.1\ntex t0\nmov r0, t0", {0x40 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x80 / 255.0f}},
      {"ps.1.1\ntex t2\nmov r0, t2", {0.0f, 0.0f, 0.0f, 1.0f}},
      {"ps.1.1\ntexcoord t1\nmov r0, t1", {0.75f, 1.0f, 1.0f, 1.0f}},
      {"ps.1.1\ntexcoord t1\nmov r0, t1_bias", {0.25f, 0.5f, 0.5f, 0.5f}},
      // texld rN reads unit N, here at oT0.
      {"ps.1.4\ntexld r1, t0\nmov r0, r1", {0xC0 / 255.0f, 0x80 / 255.0f, 0.0f, 0x40 / 255.0f}},
      {"ps.1.4\ntexcrd r0.rgb, t2\n+mov r0.a, c3", {0.3f, 0.5f, 0.0f, 0.25f}},
      {"ps.1.4\ntexcrd r0.rgb, t0_dz\n+mov r0.a, c0", {0.5f, 1.0f, 0.5f, 1.0f}},
      // Phase 2 reads unit 2 where phase 1 put the coordinate: right texel.
      {"ps.1.4\ntexcrd r2.rgb, t1\nphase\ntexld r2, r2\nmov r0, r2", {1.0f, 1.0f, 1.0f, 1.0f}},
      {"ps.1.4\ntexcrd r2.rgb, t0\nphase\ntexld r2, r2\nmov r0, r2", {0.0f, 0.0f, 0.0f, 1.0f}},
      // Bump mapping: unit 2 at (0.3, 0.5) moved by 0.5 x (unit 1's red, green).
      {"ps.1.1\ntex t1\ntexbem t2, t1\nmov r0, t2", {1.0f, 1.0f, 1.0f, 1.0f}},
      {"ps.1.1\ntex t0\ntexbem t2, t0\nmov r0, t2", {0.0f, 0.0f, 0.0f, 1.0f}},
      {"ps.1.4\ntexld r1, t1\ntexcrd r2.rgb, t2\nbem r2.rg, r2, r1\nphase\ntexld r2, r2\nmov r0, r2",
       {1.0f, 1.0f, 1.0f, 1.0f}},
  };
  const SEvalPixel pixel;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Text);
    const std::vector<float> out = pixel.Run(AssembleTokens(c.m_Text));
    ASSERT_EQ(out.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.m_Expected[k], 1e-5f) << "component " << k;
  }
}

// Streams the evaluator would get wrong are refused whole, with a reason.
TEST(PixelShaderEvalTest, RefusesWhatItDoesNotRun) {
  struct SCase {
    const char* m_What;
    std::vector<DWORD> m_Tokens;
  };
  std::vector<DWORD> noEnd = AssembleTokens("ps.1.1\nmov r0, c0");
  noEnd.pop_back();
  std::vector<DWORD> cut = AssembleTokens("ps.1.1\nmov r0, c0");
  cut.erase(cut.end() - 2);
  const SCase cases[] = {
      {"a vertex shader", AssembleTokens("vs.1.1\nmov oPos, v0")},
      {"texkill", AssembleTokens("ps.1.1\ntexkill t0\nmov r0, c0")},
      {"texm3x2pad", AssembleTokens("ps.1.1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2")},
      {"no end token", noEnd},
      {"an operand missing", cut},
      {"an unknown version", {D3DPS_VERSION(2, 0), D3DSIO_END}},
      {"r2 before ps.1.4", {D3DPS_VERSION(1, 1), D3DSIO_MOV, 0x800F0002u, 0xA0E40000u, D3DSIO_END}},
      {"a write to a constant", {D3DPS_VERSION(1, 1), D3DSIO_MOV, 0xA00F0000u, 0xA0E40001u, D3DSIO_END}},
      {"nothing", {}},
  };
  for (const SCase& c : cases) {
    CPixelShaderEval eval;
    std::string error;
    EXPECT_FALSE(eval.Decode(c.m_Tokens.data(), c.m_Tokens.size(), &error)) << c.m_What;
    EXPECT_FALSE(error.empty()) << c.m_What;
  }
}

// The sampler on a row of four texels 0x00, 0x40, 0x80, 0xC0 (in every
// channel): texel centres at (i + 0.5) / 4, point sampling the texel under
// the point, linear blending the two around it, each address mode outside.
TEST(PixelShaderEvalTest, SamplerAddressesAndFilters) {
  const std::uint32_t row[4] = {0x00000000u, 0x40404040u, 0x80808080u, 0xC0C0C0C0u};
  struct SCase {
    DWORD m_Address;
    bool m_Linear;
    float m_U;
    float m_Expected;  // 0..255
  };
  const SCase cases[] = {
      {D3DTADDRESS_WRAP, false, 0.3f, 0x40},         {D3DTADDRESS_WRAP, false, 1.3f, 0x40},
      {D3DTADDRESS_WRAP, false, -0.1f, 0xC0},        {D3DTADDRESS_CLAMP, false, 1.3f, 0xC0},
      {D3DTADDRESS_CLAMP, false, -0.6f, 0x00},       {D3DTADDRESS_MIRROR, false, 1.1f, 0xC0},
      {D3DTADDRESS_MIRROR, false, 1.3f, 0x80},       {D3DTADDRESS_MIRRORONCE, false, -0.3f, 0x40},
      {D3DTADDRESS_MIRRORONCE, false, -1.6f, 0xC0},  {D3DTADDRESS_BORDER, false, 1.1f, 0x7F},
      {D3DTADDRESS_BORDER, false, 0.9f, 0xC0},       {D3DTADDRESS_WRAP, true, 0.375f, 0x40},
      {D3DTADDRESS_WRAP, true, 0.5f, 0x60},          {D3DTADDRESS_WRAP, true, 0.0f, 0x60},  // 0x00 and 0xC0
      {D3DTADDRESS_CLAMP, true, 0.0f, 0x00},         {D3DTADDRESS_CLAMP, true, 0.95f, 0xC0},
      {D3DTADDRESS_BORDER, true, 1.0f, 0x9F + 0.5f}, {D3DTADDRESS_MIRROR, true, 1.0f, 0xC0},
      {D3DTADDRESS_WRAP, true, 0.4375f, 0x50},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "address " << c.m_Address << (c.m_Linear ? " linear" : " point") << " u "
                                    << c.m_U);
    SPsTexture t;
    t.m_Texels = row;
    t.m_Width = 4;
    t.m_Height = 1;
    t.m_AddressU = c.m_Address;
    t.m_AddressV = D3DTADDRESS_CLAMP;
    t.m_BorderColor = 0x7F7F7F7Fu;
    t.m_Linear = c.m_Linear;
    float out[4];
    PsSample(t, c.m_U, 0.5f, out);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k] * 255.0f, c.m_Expected, 1e-3f);
  }
  // Packing rounds to nearest with ties to even, clamping outside 0..1.
  const float colours[][4] = {{0.5f, 127.5f / 255, 128.5f / 255, 2.0f}, {-1.0f, 0.0f, 1.0f, 0.2f}};
  EXPECT_EQ(PsPackColour(colours[0]), 0xFF808080u);
  EXPECT_EQ(PsPackColour(colours[1]), 0x330000FFu);
}

}  // namespace
