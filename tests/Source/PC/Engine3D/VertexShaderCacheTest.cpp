// The vertex shaders generated from the bundled fragments: their texts byte
// for byte for a table of keys, created on the reference device's vertex
// shaders and through software vertex processing; one shader a key with its
// references and the specular kind's parent; the full cache; missing, too
// long and faulty fragments; and the release of the whole cache.
#include <gtest/gtest.h>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

#include "Dispx8.h"
#include "EngineWindowTest.h"
#include "KelIni.h"
#include "KelPrint.h"
#include "Mot3dInit.h"
#include "Shader.h"
#include "VertexShaderCache.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr DWORD Kind(int kind) { return static_cast<DWORD>(kind) << VSKEY_LIGHTING_SHIFT; }
constexpr DWORD Unit(int unit, int t) { return static_cast<DWORD>(t) << (3 * unit); }

// The settings of each vertex path.
struct SPath {
  const char* m_Name;
  const char* m_Engine;   // [3dEngine] lines
  const char* m_Display;  // [Display] lines
  DWORD m_Flag;           // the g_EngineFlags bit it gives
};
const SPath k_ReferencePath = {"reference device", "T&L = 2\nBackBufLockable = 1\n", "NoHard = 1\n",
                               ENGINE_HW_VERTEX_SHADERS};
const SPath k_SoftwarePath = {"software vertex processing", "", "", ENGINE_SW_VERTEX_SHADERS};

class CVertexShaderCacheTest : public CEngineWindowTest {
 protected:
  void TearDown() override {
    std::remove("kel.ini");
    KelPrintReset();
    CEngineWindowTest::TearDown();
  }
  bool Start(const SPath& path) {
    const std::string ini = std::string("[Display]\nWidth = 320\nHeight = 240\nWindow = 1\n") + path.m_Display +
                            "[3dEngine]\n1stTime = 0\n" + path.m_Engine;
    const bool started = StartEngine(&ini, &m_Log);
    if (!started || !(g_EngineFlags & path.m_Flag)) return false;
    // The cases count entries from the first: what the start-up's shaders took goes.
    const bool reference = g_ReferenceVertexShader != 0;
    ReleaseVertexShaders();
    if (reference) CreateReferenceVertexShader();
    return true;
  }
  static std::string Text(DWORD key) {
    char text[VERTEX_SHADER_TEXT_SIZE];
    const int length = BuildVertexShaderText(key, text, sizeof text);
    return length < 0 ? "<none>" : std::string(text, static_cast<size_t>(length));
  }
  // A key of kind 2 whose four templates spell n (0 to 4095).
  static DWORD NumberedKey(int n) { return Kind(VSLIGHT_LIT) | static_cast<DWORD>(n); }

  std::string m_Log;
};

struct STextCase {
  const char* m_Name;
  DWORD m_Key;
  const char* m_Fragment;  // the fragment file the text starts from
  const char* m_Lines;     // what follows its line end
};

const STextCase k_TextCases[] = {
    {"nothing", Kind(0), "VertexBas00.i", ""},
    {"copy", Kind(2) | Unit(0, VSTEMPLATE_COPY), "VertexBas02.i", "mov\toT0.xy, v2\n"},
    {"transformed and copy", Kind(3) | Unit(0, VSTEMPLATE_TRANSFORMED) | Unit(1, VSTEMPLATE_COPY), "VertexBas03.i",
     "dp4\toT0.x, v2, c15\ndp4\toT0.y, v2, c16\nmov\toT1.xy, v2\n"},
    {"position and normal", Kind(2) | Unit(0, VSTEMPLATE_POSITION) | Unit(1, VSTEMPLATE_NORMAL), "VertexBas02.i",
     "dp4\toT0.x, v0, c15\ndp4\toT0.y, v0, c16\ndp4\toT1.x, v1, c19\ndp4\toT1.y, v1, c20\n"},
    // The eye vector once, before the first reflection.
    {"two reflections", Kind(1) | Unit(0, VSTEMPLATE_COPY) | Unit(1, VSTEMPLATE_REFLECTION) |
                            Unit(3, VSTEMPLATE_REFLECTION),
     "VertexBas01.i",
     "mov\toT0.xy, v2\n"
     "add\tr3, c[14], -v0\ndp3\tr3.w, r3, r3\nrsq\tr2.w, r3.w\nmul\tr3.xyz, r3, r2.w\n"
     "dp3\tr3.w, r3, v1\nmul\tr0, r3.w, v1\nmad\tr0, r0, c[0].w, -r3\nsge\tr0.w, r0.w, r0.w\n"
     "dp4\toT1.x, r0, c19\ndp4\toT1.y, r0, c20\n"
     "dp3\tr3.w, r3, v1\nmul\tr0, r3.w, v1\nmad\tr0, r0, c[0].w, -r3\nsge\tr0.w, r0.w, r0.w\n"
     "dp4\toT3.x, r0, c27\ndp4\toT3.y, r0, c28\n"},
    {"projected position", Kind(0) | Unit(2, VSTEMPLATE_PROJECTED_POSITION), "VertexBas00.i",
     "dp4\toT2.x, v0, c23\ndp4\toT2.y, v0, c24\ndp4\toT2.w, v0, c25\n"},
    {"projected normal and point size", Kind(4) | Unit(3, VSTEMPLATE_PROJECTED_NORMAL) | VSKEY_POINT_SIZE,
     "VertexBas04.i",
     "dp4\toT3.x, v1, c27\ndp4\toT3.y, v1, c28\ndp4\toT3.w, v1, c29\n"
     "dp4 r0.w, v0, c6\nrcp r0.w, r0.w\nmul oPts.x, r0.w, c3.x\n"},
    {"water with point size", Kind(5) | Unit(0, VSTEMPLATE_COPY) | VSKEY_POINT_SIZE, "VertexBas05.i",
     "mov\toT0.xy, v2\ndp4 r0.w, v0, c6\nrcp r0.w, r0.w\nmul oPts.x, r0.w, c3.x\n"},
};

TEST_F(CVertexShaderCacheTest, TextsAreTheFragmentAndTheUnitLinesByteForByte) {
  for (const STextCase& c : k_TextCases) {
    const std::string fragment = ReadFile(std::string("DxShaders/") + c.m_Fragment);
    ASSERT_FALSE(fragment.empty()) << c.m_Fragment;
    EXPECT_EQ(Text(c.m_Key), fragment + "\n" + c.m_Lines) << c.m_Name;
  }
}

TEST_F(CVertexShaderCacheTest, EveryKindAndTemplateAssemblesAndCreatesOnBothPaths) {
  for (const SPath& path : {k_ReferencePath, k_SoftwarePath}) {
    ASSERT_TRUE(Start(path)) << path.m_Name << m_Log;
    EXPECT_NE(g_ReferenceVertexShader, 0u);
    CaptureStdout();
    for (const STextCase& c : k_TextCases) {
      SVertexShaderEntry* entry = GetVertexShader(c.m_Key);
      ASSERT_NE(entry, nullptr) << path.m_Name << ": " << c.m_Name;
      EXPECT_NE(entry->m_Handle, 0u);
      EXPECT_EQ(entry->m_Key, c.m_Key);
      // What the display assembled last is the text, as it stands: for the
      // specular kind, its parent's, made after it.
      const DWORD last = LightingKind(c.m_Key) == VSLIGHT_SPECULAR ? c.m_Key & ~VSKEY_LIGHTING_MASK : c.m_Key;
      EXPECT_EQ(std::string(g_Display->m_TextBuffer), Text(last)) << c.m_Name;
      EXPECT_EQ(g_Display->m_Device->SetVertexShader(entry->m_Handle), D3D_OK) << c.m_Name;
    }
    // Every template on every unit, with each kind.
    for (int kind = 0; kind <= VSLIGHT_WATER; ++kind)
      for (int t = VSTEMPLATE_COPY; t <= VSTEMPLATE_PROJECTED_NORMAL; ++t) {
        const DWORD key = Kind(kind) | Unit(0, t) | Unit(1, t) | Unit(2, t) | Unit(3, t) | VSKEY_POINT_SIZE;
        EXPECT_NE(GetVertexShader(key), nullptr) << path.m_Name << ": kind " << kind << " template " << t;
      }
    EXPECT_EQ(GetCapturedStdout(), "") << path.m_Name;
    while (g_DeviceList) delete g_DeviceList;
  }
}

TEST_F(CVertexShaderCacheTest, OneShaderAKeyCountedWithItsParent) {
  ASSERT_TRUE(Start(k_ReferencePath)) << m_Log;
  const DWORD copy = Unit(0, VSTEMPLATE_COPY);
  SVertexShaderEntry* lit = GetVertexShader(Kind(VSLIGHT_LIT) | copy);
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_LIT) | copy), lit);
  EXPECT_EQ(lit->m_RefCount, 2);
  EXPECT_EQ(lit->m_Parent, nullptr);

  // The specular kind brings its parent: the same key with kind 0.
  SVertexShaderEntry* specular = GetVertexShader(Kind(VSLIGHT_SPECULAR) | copy);
  ASSERT_NE(specular, nullptr);
  ASSERT_NE(specular->m_Parent, nullptr);
  SVertexShaderEntry* parent = specular->m_Parent;
  EXPECT_EQ(parent->m_Key, Kind(VSLIGHT_DYNAMIC) | copy);
  EXPECT_EQ(parent->m_RefCount, 1);
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_SPECULAR) | copy), specular);
  EXPECT_EQ(specular->m_RefCount, 2);
  EXPECT_EQ(parent->m_RefCount, 2);
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_DYNAMIC) | copy), parent);
  EXPECT_EQ(parent->m_RefCount, 3);
  EXPECT_EQ(g_MaxVertexShaderUsed, 2);  // entries 0, 1 and 2

  // Each release gives one reference back, the parent's with it.
  const DWORD specularHandle = specular->m_Handle, parentHandle = parent->m_Handle;
  ReleaseVertexShaderEntry(specular);
  EXPECT_EQ(specular->m_RefCount, 1);
  EXPECT_EQ(parent->m_RefCount, 2);
  ReleaseVertexShaderEntry(specular);
  EXPECT_EQ(specular->m_Handle, 0u);
  EXPECT_EQ(specular->m_Key, 0u);
  EXPECT_EQ(specular->m_Parent, nullptr);
  EXPECT_EQ(g_Display->m_Device->SetVertexShader(specularHandle), D3DERR_INVALIDCALL);
  EXPECT_EQ(parent->m_RefCount, 1);
  ReleaseVertexShaderEntry(parent);
  EXPECT_EQ(parent->m_Handle, 0u);
  EXPECT_EQ(g_Display->m_Device->SetVertexShader(parentHandle), D3DERR_INVALIDCALL);
  ReleaseVertexShaderEntry(parent);  // no reference left: nothing
  EXPECT_EQ(parent->m_RefCount, 0);
  ReleaseVertexShaderEntry(nullptr);
  EXPECT_EQ(lit->m_RefCount, 2);
}

TEST_F(CVertexShaderCacheTest, AKeyBehindAFreedEntryIsFoundAndTheHoleIsReused) {
  ASSERT_TRUE(Start(k_ReferencePath)) << m_Log;
  SVertexShaderEntry* a = GetVertexShader(NumberedKey(1));
  SVertexShaderEntry* b = GetVertexShader(NumberedKey(2));
  SVertexShaderEntry* c = GetVertexShader(NumberedKey(3));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(b, &g_VertexShaders[1]);
  ReleaseVertexShaderEntry(b);
  ASSERT_EQ(b->m_Handle, 0u);
  // The search goes past the hole: no second shader of the same key.
  EXPECT_EQ(GetVertexShader(NumberedKey(3)), c);
  EXPECT_EQ(c->m_RefCount, 2);
  // A new key takes the hole.
  EXPECT_EQ(GetVertexShader(NumberedKey(4)), b);
  EXPECT_EQ(b->m_Key, NumberedKey(4));
  EXPECT_EQ(g_MaxVertexShaderUsed, 2);
}

TEST_F(CVertexShaderCacheTest, AFullCacheGivesEntryZeroAndWarnsOnce) {
  ASSERT_TRUE(Start(k_ReferencePath)) << m_Log;
  std::set<DWORD> handles;
  for (int i = 0; i < MAX_VERTEX_SHADERS; ++i) {
    SVertexShaderEntry* entry = GetVertexShader(NumberedKey(i));
    ASSERT_EQ(entry, &g_VertexShaders[i]) << i;
    handles.insert(entry->m_Handle);
  }
  EXPECT_EQ(handles.size(), static_cast<size_t>(MAX_VERTEX_SHADERS));
  EXPECT_EQ(g_MaxVertexShaderUsed, MAX_VERTEX_SHADERS - 1);
  CaptureStdout();
  EXPECT_EQ(GetVertexShader(NumberedKey(MAX_VERTEX_SHADERS)), &g_VertexShaders[0]);
  EXPECT_EQ(GetVertexShader(NumberedKey(MAX_VERTEX_SHADERS + 1)), &g_VertexShaders[0]);
  // A key in the last entry is still found.
  EXPECT_EQ(GetVertexShader(NumberedKey(MAX_VERTEX_SHADERS - 1)), &g_VertexShaders[MAX_VERTEX_SHADERS - 1]);
  EXPECT_EQ(GetCapturedStdout(), "Warning: too much vertex shaders created on the fly !!! (Max = 512)\n");
  EXPECT_EQ(g_VertexShaders[0].m_RefCount, 3);
  EXPECT_EQ(g_VertexShaders[0].m_Key, NumberedKey(0));
  // A freed entry makes room again.
  ReleaseVertexShaderEntry(&g_VertexShaders[7]);
  EXPECT_EQ(GetVertexShader(NumberedKey(600)), &g_VertexShaders[7]);
  // A specular key in the last room: its parent would be the full cache's
  // entry 0, itself, so it has none.
  for (int i = 0; i < 3; ++i) ReleaseVertexShaderEntry(&g_VertexShaders[0]);
  ASSERT_EQ(g_VertexShaders[0].m_Handle, 0u);
  SVertexShaderEntry* specular = GetVertexShader(Kind(VSLIGHT_SPECULAR) | Unit(0, VSTEMPLATE_COPY));
  ASSERT_EQ(specular, &g_VertexShaders[0]);
  EXPECT_EQ(specular->m_Parent, nullptr);
  EXPECT_EQ(specular->m_RefCount, 1);
  ReleaseVertexShaderEntry(specular);
  EXPECT_EQ(specular->m_Handle, 0u);
}

TEST_F(CVertexShaderCacheTest, AMissingFragmentGivesNoShader) {
  ASSERT_TRUE(Start(k_ReferencePath)) << m_Log;
  std::remove("DxShaders/VertexBas03.i");
  CaptureStdout();
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_UNLIT) | Unit(0, VSTEMPLATE_COPY)), nullptr);
  EXPECT_EQ(GetVertexShader(Kind(6)), nullptr);  // no kind 6 is bundled
  EXPECT_EQ(GetCapturedStdout(),
            "Warning: can't find shader file 'DxShaders\\VertexBas03.i'\n"
            "Warning: can't find shader file 'DxShaders\\VertexBas06.i'\n");
  EXPECT_EQ(g_VertexShaders[0].m_Handle, 0u);
  EXPECT_EQ(g_VertexShaders[0].m_RefCount, 0);
  // The next key still takes the first entry.
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_LIT)), &g_VertexShaders[0]);
}

// A fragment of kind 3 padded with a comment to `length` characters.
std::string PaddedFragment(size_t length) {
  const std::string body = "vs.1.1\ndp4 oPos.x, v0, c4\ndp4 oPos.y, v0, c5\ndp4 oPos.z, v0, c6\ndp4 oPos.w, v0, c7\n";
  std::string comment = "; ";
  comment.resize(length - body.size() - 1, '%');  // a '%' is text, never a format
  return body + comment + "\n";
}

TEST_F(CVertexShaderCacheTest, TextsUpTo4095CharactersMakeShadersAndLongerOnesNone) {
  ASSERT_TRUE(Start(k_ReferencePath)) << m_Log;
  // The text is the fragment and one line end: 4094 + 1 fits.
  WriteFile("DxShaders/VertexBas03.i", PaddedFragment(4094));
  CaptureStdout();
  SVertexShaderEntry* fits = GetVertexShader(Kind(VSLIGHT_UNLIT));
  EXPECT_EQ(GetCapturedStdout(), "");
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(Text(Kind(VSLIGHT_UNLIT)).size(), 4095u);
  // One more character, or a unit line more, and the display refuses it.
  WriteFile("DxShaders/VertexBas03.i", PaddedFragment(4095));
  CaptureStdout();
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_UNLIT) | Unit(0, VSTEMPLATE_COPY)), nullptr);
  WriteFile("DxShaders/VertexBas03.i", PaddedFragment(4094));
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_UNLIT) | Unit(1, VSTEMPLATE_COPY)), nullptr);
  // A fragment far longer than any text is read only as far as it could fit.
  WriteFile("DxShaders/VertexBas03.i", PaddedFragment(100000));
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_UNLIT) | Unit(2, VSTEMPLATE_COPY)), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Error: shader text too long (max size = 4095)\n"
                                     "Error: shader text too long (max size = 4095)\n"
                                     "Error: shader text too long (max size = 4095)\n");
  EXPECT_EQ(Text(Kind(VSLIGHT_UNLIT) | Unit(2, VSTEMPLATE_COPY)).size(), 4096u);
  EXPECT_EQ(g_MaxVertexShaderUsed, 0);
}

TEST_F(CVertexShaderCacheTest, AFragmentThatDoesNotAssembleOrReadsAnUndeclaredInputGivesNoShader) {
  ASSERT_TRUE(Start(k_ReferencePath)) << m_Log;
  WriteFile("DxShaders/VertexBas02.i", "vs.1.1\ndp4 oPos.x, v0, c4\nfoo r0, r1\n");
  CaptureStdout();
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_LIT)), nullptr);
  const std::string log = GetCapturedStdout();
  EXPECT_EQ(log.rfind("Error: can't assemble shader !\n", 0), 0u) << log;
  // The standard declaration has no tangent: kind 2 may not read v3.
  WriteFile("DxShaders/VertexBas02.i", "vs.1.1\ndp4 oPos.x, v0, c4\nmov oD0, v3\n");
  CaptureStdout();
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_LIT)), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Error: can't create Vertex Shader from Text (D3DERR_INVALIDCALL)\n");
  // The same text as kind 4 reads it from stream 1.
  WriteFile("DxShaders/VertexBas04.i", "vs.1.1\ndp4 oPos.x, v0, c4\nmov oD0, v3\n");
  EXPECT_NE(GetVertexShader(Kind(VSLIGHT_PER_PIXEL)), nullptr);
  EXPECT_EQ(g_VertexShaders[0].m_Key, Kind(VSLIGHT_PER_PIXEL));
}

TEST_F(CVertexShaderCacheTest, NoShadersWithoutVertexShaders) {
  const SPath pretransformed = {"pretransformed", "T&L = 0\n", "", ENGINE_NO_VERTEX_SHADERS};
  ASSERT_TRUE(Start(pretransformed)) << m_Log;
  EXPECT_EQ(g_ReferenceVertexShader, 0u);
  EXPECT_EQ(GetVertexShader(Kind(VSLIGHT_LIT)), nullptr);
  EXPECT_EQ(g_VertexShaders[0].m_Handle, 0u);
}

TEST_F(CVertexShaderCacheTest, ReleasingDeletesEveryShaderAndEveryStagesPixelShader) {
  ASSERT_TRUE(Start(k_ReferencePath)) << m_Log;
  SVertexShaderEntry* first = GetVertexShader(NumberedKey(1));
  SVertexShaderEntry* second = GetVertexShader(Kind(VSLIGHT_SPECULAR));  // and its parent
  ASSERT_TRUE(first && second);
  const DWORD handles[] = {first->m_Handle, second->m_Handle, second->m_Parent->m_Handle, g_ReferenceVertexShader};
  SShaderStage& stage = g_ShaderStages[5];
  stage.m_VertexShader = first;
  const DWORD pixelShader[] = {D3DPS_VERSION(1, 1), 0x0000FFFF};
  ASSERT_EQ(g_Display->m_Device->CreatePixelShader(pixelShader, &stage.m_PixelShader), D3D_OK);
  const DWORD pixelHandle = stage.m_PixelShader;
  ASSERT_EQ(g_Display->SetVertexShader(first->m_Handle), D3D_OK);

  WriteFile("kel.ini", "[KelPrint]\nVerbose = 1\n");
  KelPrintReset();
  CaptureStdout();
  ReleaseVertexShaders();
  KelPrintFlush();
  EXPECT_EQ(GetCapturedStdout(), "\tNbVertexShader created on the fly : 2\n");
  for (DWORD handle : handles) EXPECT_EQ(g_Display->m_Device->SetVertexShader(handle), D3DERR_INVALIDCALL);
  EXPECT_EQ(g_Display->m_Device->SetPixelShader(pixelHandle), D3DERR_INVALIDCALL);
  EXPECT_EQ(g_ReferenceVertexShader, 0u);
  EXPECT_EQ(stage.m_VertexShader, nullptr);
  EXPECT_EQ(stage.m_PixelShader, 0u);
  EXPECT_EQ(g_Display->m_VertexShader, 0u);  // the cache forgets the deleted shader
  for (const SVertexShaderEntry& entry : g_VertexShaders) EXPECT_EQ(entry.m_Handle, 0u);
  EXPECT_EQ(g_MaxVertexShaderUsed, 0);
  // The cache starts again from its first entry.
  EXPECT_EQ(GetVertexShader(NumberedKey(9)), &g_VertexShaders[0]);
}

// What each bundled fragment computes, seen in pixels: a triangle over the
// whole target drawn with the shader, its vertex colour (oD0) or specular
// (oD1) selected by unit 0, read at the centre. The normal is +z and the eye
// and the dynamic light lie far along it, so every vertex gets the same
// values: the ones worked out below.
struct SConstant {
  int m_Register;
  float m_Value[4];
};

struct SFragmentCase {
  const char* m_Name;
  int m_Kind;
  DWORD m_Argument;  // D3DTA_DIFFUSE (oD0) or D3DTA_SPECULAR (oD1)
  std::initializer_list<SConstant> m_Constants;
  float m_Expected[3];  // 0..1
};

class CVertexShaderFragmentTest : public CVertexShaderCacheTest {
 protected:
  // The centre pixel's red, green and blue (0..1) drawn with a key's shader.
  bool Draw(DWORD key, DWORD argument, std::initializer_list<SConstant> constants, float rgb[3]) {
    IDirect3DDevice8* device = g_Display->m_Device;
    SVertexShaderEntry* entry = GetVertexShader(key);
    if (!entry) return false;
    const int kind = LightingKind(key);
    // Positions are clip space (c4 to c7 the identity); normal +z; uv.
    const float vertices[3][8] = {{-1, -1, 0.5f, 0, 0, 1, 0, 0}, {3, -1, 0.5f, 0, 0, 1, 2, 0}, {-1, 3, 0.5f, 0, 0, 1, 0, 2}};
    // Tangent, binormal, normal.
    const float frames[3][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    IDirect3DVertexBuffer8* stream0 = nullptr;
    IDirect3DVertexBuffer8* stream1 = nullptr;
    BYTE* data = nullptr;
    if (FAILED(device->CreateVertexBuffer(sizeof vertices, 0, 0, D3DPOOL_MANAGED, &stream0))) return false;
    stream0->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices, sizeof vertices);
    stream0->Unlock();
    device->CreateVertexBuffer(sizeof frames, 0, 0, D3DPOOL_MANAGED, &stream1);
    stream1->Lock(0, 0, &data, 0);
    std::memcpy(data, frames, sizeof frames);
    stream1->Unlock();

    // Each case's constants on zeros.
    const float base[40][4] = {{0, 0.5f, 1, 2}, {}, {}, {}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    device->SetVertexShaderConstant(0, base, 40);
    for (const SConstant& c : constants) device->SetVertexShaderConstant(static_cast<DWORD>(c.m_Register), c.m_Value, 1);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, argument);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetStreamSource(0, stream0, 32);
    device->SetStreamSource(1, kind >= VSLIGHT_PER_PIXEL ? stream1 : nullptr, 36);
    device->SetVertexShader(entry->m_Handle);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    device->BeginScene();
    const HRESULT drawn = device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    device->EndScene();
    device->SetStreamSource(0, nullptr, 0);
    device->SetStreamSource(1, nullptr, 0);
    stream0->Release();
    stream1->Release();
    if (FAILED(drawn)) return false;
    const BYTE* pixels = static_cast<const BYTE*>(g_Display->LockBackBuffer());
    if (!pixels) return false;
    const int x = static_cast<int>(g_Display->m_Width) / 2, y = static_cast<int>(g_Display->m_Height) / 2;
    DWORD pixel;
    std::memcpy(&pixel, pixels + y * g_Display->m_LockPitch + x * 4, 4);
    g_Display->UnlockBackBuffer();
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>((pixel >> (16 - 8 * i)) & 0xFF) / 255.0f;
    return true;
  }
};

TEST_F(CVertexShaderFragmentTest, EachKindLightsAsItsConstantsSay) {
  const float FAR = 10000.0f;
  const SFragmentCase cases[] = {
      {"unlit: c10", VSLIGHT_UNLIT, D3DTA_DIFFUSE, {{10, {0.25f, 0.5f, 0.75f, 0}}}, {0.25f, 0.5f, 0.75f}},
      {"unlit: no specular", VSLIGHT_UNLIT, D3DTA_SPECULAR, {{10, {0.25f, 0.5f, 0.75f, 0}}}, {0, 0, 0}},
      // Ambient plus the light times n.l: 0.8 for (0, 0.6, 0.8).
      {"lit", VSLIGHT_LIT, D3DTA_DIFFUSE, {{8, {0, 0.6f, 0.8f, 0}}, {9, {0.5f, 0.25f, 0, 0}}, {10, {0.1f, 0.2f, 0.3f, 0}}},
       {0.5f, 0.4f, 0.3f}},
      {"lit from behind", VSLIGHT_LIT, D3DTA_DIFFUSE,
       {{8, {0, 0, -1, 0}}, {9, {0.5f, 0.5f, 0.5f, 0}}, {10, {0.1f, 0.2f, 0.3f, 0}}}, {0.1f, 0.2f, 0.3f}},
      {"specular: diffuse", VSLIGHT_SPECULAR, D3DTA_DIFFUSE,
       {{8, {0, 0, 1, 0}}, {9, {0.2f, 0.2f, 0.2f, 0}}, {10, {0.1f, 0.1f, 0.1f, 0}}, {12, {0.3f, 0.6f, 0, 0}},
        {13, {16, 0, 0, 0}}, {14, {0, 0, FAR, 1}}},
       {0.3f, 0.3f, 0.3f}},
      // The half vector is the normal: (n.h)^16 = 1.
      {"specular: specular", VSLIGHT_SPECULAR, D3DTA_SPECULAR,
       {{8, {0, 0, 1, 0}}, {12, {0.3f, 0.6f, 0, 0}}, {13, {16, 0, 0, 0}}, {14, {0, 0, FAR, 1}}}, {0.3f, 0.6f, 0}},
      {"specular from behind", VSLIGHT_SPECULAR, D3DTA_SPECULAR,
       {{8, {0, 0, -1, 0}}, {12, {0.3f, 0.6f, 0, 0}}, {13, {16, 0, 0, 0}}, {14, {0, 0, FAR, 1}}}, {0, 0, 0}},
      // The dynamic light at distance d = FAR - 0.5: 1 / (1 + d / FAR) is about 0.5.
      {"dynamic: diffuse", VSLIGHT_DYNAMIC, D3DTA_DIFFUSE,
       {{8, {0, 0, -1, 0}}, {10, {0.1f, 0.1f, 0.1f, 0}}, {13, {16, 0, 0, 0}}, {14, {0, 0, FAR, 1}},
        {33, {0.8f, 0.4f, 0, 0}}, {35, {0, 0, FAR, 1}}, {36, {1, 1 / FAR, 0, 2 * FAR}}},
       {0.5f, 0.3f, 0.1f}},
      // 1 / (4 d^2 / FAR^2): about 0.25.
      {"dynamic: square attenuation", VSLIGHT_DYNAMIC, D3DTA_DIFFUSE,
       {{8, {0, 0, -1, 0}}, {33, {0.8f, 0.4f, 0, 0}}, {35, {0, 0, FAR, 1}}, {36, {0, 0, 4 / (FAR * FAR), 2 * FAR}}},
       {0.2f, 0.1f, 0}},
      // Nothing told of the dynamic light: it adds nothing (and makes no NaN).
      {"dynamic: unset", VSLIGHT_DYNAMIC, D3DTA_DIFFUSE,
       {{8, {0, 0, 1, 0}}, {9, {0.5f, 0.25f, 0, 0}}, {10, {0.1f, 0.1f, 0.1f, 0}}, {33, {0.8f, 0.4f, 0, 0}}},
       {0.6f, 0.35f, 0.1f}},
      {"dynamic: out of range", VSLIGHT_DYNAMIC, D3DTA_DIFFUSE,
       {{8, {0, 0, -1, 0}}, {10, {0.1f, 0.1f, 0.1f, 0}}, {33, {0.8f, 0.4f, 0, 0}}, {35, {0, 0, FAR, 1}},
        {36, {1, 0, 0, FAR / 2}}},
       {0.1f, 0.1f, 0.1f}},
      {"dynamic: both speculars", VSLIGHT_DYNAMIC, D3DTA_SPECULAR,
       {{8, {0, 0, 1, 0}}, {12, {0.2f, 0, 0, 0}}, {13, {16, 0, 0, 0}}, {14, {0, 0, FAR, 1}}, {34, {0, 0.8f, 0, 0}},
        {35, {0, 0, FAR, 1}}, {36, {2, 0, 0, 2 * FAR}}},
       {0.2f, 0.4f, 0}},
      // Tangent space is object space here: (0.6, 0, 0.8) packed as (0.8, 0.5, 0.9).
      {"per pixel", VSLIGHT_PER_PIXEL, D3DTA_DIFFUSE, {{8, {0.6f, 0, 0.8f, 0}}}, {0.8f, 0.5f, 0.9f}},
      {"water: light", VSLIGHT_WATER, D3DTA_DIFFUSE, {{8, {0.6f, 0, 0.8f, 0}}, {14, {0, 0, FAR, 1}}},
       {0.8f, 0.5f, 0.9f}},
      // The half vector of (0, 0.6, 0.8) and the eye along z: (0, 0.316, 0.949), packed.
      {"water: half vector", VSLIGHT_WATER, D3DTA_SPECULAR, {{8, {0, 0.6f, 0.8f, 0}}, {14, {0, 0, FAR, 1}}},
       {0.5f, 0.658f, 0.974f}},
  };
  ASSERT_TRUE(Start(k_ReferencePath)) << m_Log;
  ASSERT_EQ(g_Display->m_BackBufferFormat.m_Format, static_cast<DWORD>(D3DFMT_X8R8G8B8));
  for (const SFragmentCase& c : cases) {
    float rgb[3];
    ASSERT_TRUE(Draw(Kind(c.m_Kind) | Unit(0, VSTEMPLATE_COPY), c.m_Argument, c.m_Constants, rgb)) << c.m_Name;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.m_Expected[i], 1.5f / 255) << c.m_Name << " channel " << i;
  }
}

}  // namespace
