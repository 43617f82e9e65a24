// Body of SpecialFx.h. Every pass draws "DefaultQuad" over one whole target
// with the offset vertex shader, whose c8 to c11 move the texture
// coordinates of units 0 to 3: the quad's corners map the target's corners,
// so c8 = half a texel samples texel centres. No pass reads a texture back,
// and no target is bound as a source while it is drawn into.
#include "SpecialFx.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <d3dx8.h>

#include "Dispx8.h"
#include "KelFile.h"
#include "KelIni.h"
#include "KelPak.h"
#include "KelString.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"
#include "RenderPackets.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "SpriteBatch.h"
#include "TexturePages.h"

// Created by WaterFxInit and freed by DeleteWaterFx. After a failed init the object stays here
// without targets or pages, so code using it must test its pages or handles and not just this
// pointer.
SWaterFx* g_WaterFx = nullptr;
// A one-step credit rather than a counter: WaterFxPassDrawn sets it to 1 however many passes were
// drawn, and WaterFxUpdate spends it. Water that nobody draws therefore stands still.
int g_WaterFxPending = 0;

namespace {

const char* const SOURCE_NAME = "SpecialFx";
// A macro and not a function, so that __LINE__ is the line of the caller.
#define RELEASE(object) ReleaseDispObject(object, SOURCE_NAME, __LINE__)

constexpr char k_WaterSection[] = "Water";
constexpr char k_DropletSection[] = "Droplet";
constexpr char k_DefaultStart[] = "SpecialFx\\Water.Tga";
constexpr char k_DefaultDroplet[] = "SpecialFx\\Droplet";
constexpr char k_DefaultShader[] = "Default";

constexpr char k_OffsetVertexFile[] = "DxShaders\\Water_Offset.vso";
constexpr char k_DropletVertexFile[] = "DxShaders\\Water_Droplet.vso";
constexpr char k_ForceFile[] = "DxShaders\\Water_NeighborForce.pso";
// The two "Old" shader files go with the ring method; the pair method loads their plain
// counterparts.
constexpr char k_ForceOldFile[] = "DxShaders\\Water_NeighborForceOld.pso";
constexpr char k_ApplyFile[] = "DxShaders\\Water_ApplyVector.pso";
constexpr char k_NormalFile[] = "DxShaders\\Water_CreateNormalMap.pso";
constexpr char k_BumpFile[] = "DxShaders\\Water_CreateBumpMap.pso";
constexpr char k_DropletFile[] = "DxShaders\\Water_Droplet.pso";
constexpr char k_EqualFile[] = "DxShaders\\Water_EqualWeight.pso";
constexpr char k_EqualOldFile[] = "DxShaders\\Water_EqualWeightOld.pso";

// Mid value in every channel: flat water, no motion.
constexpr D3DCOLOR k_FlatWater = 0x7F7F7F7F;
constexpr D3DCOLOR k_White = 0xFFFFFFFF;
constexpr int NUM_UNITS = 4;
// Both the number of targets of the ring method and the modulus of its slot numbers.
constexpr int RING = 4;
constexpr int ANGLE_UNITS = 4096;
// The other two neighbours, a third of a turn either way.
constexpr int THIRD_TURN_UP = 1365, THIRD_TURN_DOWN = 1366;
constexpr float PI = 3.14159265358979f;
// The vertex shader registers of the sample offsets and the droplet matrix.
constexpr int VS_OFFSETS = 8;
// The matrix takes four registers, c2 to c5, which keeps it clear of the sample offsets from c8
// on.
constexpr int VS_DROPLET_MATRIX = 2;
// The pixel shader constants.
enum { PS_BLEND = 0, PS_VELOCITY = 1, PS_RESTORE = 2, PS_HALF_OFF = 4, PS_NORMAL_V = 5, PS_NORMAL_U = 6 };
// The debug view's rectangles, in the 640 x 480 space.
constexpr float DEBUG_SIDE = 64.0f;

// The remainder of a negative number is negative in C++, hence the second one: Ring(-1) gives -1,
// then 3, and Ring(-2) gives 2.
int Ring(int x) { return ((x % RING) + RING) % RING; }

IDirect3DDevice8* Device() { return g_Display ? g_Display->m_Device : nullptr; }

int PixelShaderVersion() { return g_Display ? static_cast<int>(g_Display->m_Caps.PixelShaderVersion & 0xFFFF) : 0; }
// Compares major and minor version as one number, 0x0102 for 1.2. Without a display the version
// counts as 0, which is below. The answer decides the number of targets, the bump slot and the
// extra bump pass, so these have to agree on it.
bool BelowPs12() { return PixelShaderVersion() < static_cast<int>(D3DPS_VERSION(1, 2) & 0xFFFF); }

// The pair method needs two height slots, and the normal map shares the second. Below pixel shader
// 1.2 the bump map is a separate picture and takes a third slot.
int NumTargets(const SWaterFx& w) {
  if (w.m_Method == WATER_METHOD_RING) return RING;
  return BelowPs12() ? 3 : 2;
}

// A number as the ini's readers take it: digits after spaces and a sign.
bool IsNumberText(const char* text) {
  // Looks no further than the first digit: "  -.5" and "1abc" pass, while "-", "abc" and an empty
  // value fail.
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '-' || *p == '+') ++p;
  if (*p == '.') ++p;
  return *p >= '0' && *p <= '9';
}

// A setting that is there but no number a float holds makes the file
// damaged: its constants would reach every pass.
struct SSettingsReader {
  CKelIni* m_Ini;
  // Stays set once any value fails. Reading goes on after that, so one run reports each bad key.
  bool m_Damaged = false;

  bool Check(const char* key, double value) {
    // A key that is missing is no error: there is no entry to test, and the value checked below is
    // then the caller's fallback.
    const CKelIni::SEntry* entry = m_Ini->FindEntry(k_WaterSection, key);
    const bool text = entry && entry->m_Value && !IsNumberText(entry->m_Value);
    // The value arrives as a double, so 1e39 is finite here yet too large for a float; the
    // comparison with FLT_MAX catches it before the cast.
    if (text || !std::isfinite(value) || std::fabs(value) > FLT_MAX) {
      std::printf("Error: bad value of [%s] %s in '%s'\n", k_WaterSection, key, k_WaterFxIniFile);
      m_Damaged = true;
      return false;
    }
    return true;
  }
  float Float(const char* key, float fallback) {
    const double value = m_Ini->GetDouble(k_WaterSection, key, fallback);
    return Check(key, value) ? static_cast<float>(value) : fallback;
  }
  int Int(const char* key, int fallback) {
    const int value = m_Ini->GetInt(k_WaterSection, key, fallback);
    // The key is read a second time as a double so that text and out-of-range numbers are caught
    // by the same check as for floats; the integer reading is what is returned.
    return Check(key, m_Ini->GetDouble(k_WaterSection, key, fallback)) ? value : fallback;
  }
};

// Keeps a side at 1 or more, since the texel sizes divide by it. A device maximum of 0 means no
// limit: 4096 becomes 2048 on a device that allows 2048, and stays 4096 when the limit is 0.
int ClampSide(int side, DWORD deviceMax) {
  if (side < 1) side = 1;
  if (deviceMax > 0 && static_cast<DWORD>(side) > deviceMax) side = static_cast<int>(deviceMax);
  return side;
}

// The page shows a target through a reference of its own, so freeing the
// page by any path stays balanced.
void PointPage(STexPage* page, IDirect3DTexture8* texture) {
  if (!page) return;
  CKelBitmapX8& bitmap = page->m_Bitmap;
  // A page already on this texture holds its reference, so nothing may be counted again.
  if (bitmap.m_Texture == texture) return;
  RELEASE(bitmap.m_Texture);
  bitmap.m_Texture = texture;
  if (texture) texture->AddRef();
}

void PointPages(SWaterFx* w) {
  // Slot numbers stay the same when the pair method swaps its textures, so the pages have to be
  // pointed again after each swap to follow the slots.
  PointPage(w->m_NormalPage, w->m_Targets[w->m_NormalSlot]);
  PointPage(w->m_BumpPage, w->m_Targets[w->m_BumpSlot]);
}

STexPage* RegisterPage(const SWaterFx& w, const char* name, IDirect3DTexture8* texture) {
  if (!texture) return nullptr;
  CKelBitmapX8 bitmap;
  bitmap.m_Texture = texture;
  bitmap.m_Width = static_cast<float>(w.m_Width);
  bitmap.m_Height = static_cast<float>(w.m_Height);
  bitmap.m_ExtentU = bitmap.m_ExtentV = 1.0f;
  bitmap.m_Format = D3DFMT_A8R8G8B8;
  bitmap.m_BytesPerPixel = 4;
  // This reference belongs to the page, apart from the one in m_Targets. If no page is free, slot
  // 0 comes back and the reference is returned below.
  texture->AddRef();
  const int slot = AllocTexturePage(-1, &bitmap, name, 0);
  if (!slot) {
    bitmap.m_Texture = nullptr;
    texture->Release();
    return nullptr;
  }
  return &g_TexturePages[slot];
}

// The start image into slot 0's surface; a missing or unreadable one leaves it flat.
void LoadStartImage(SWaterFx* w, CKelIni* ini) {
  const char* name = ini->GetStringPtr(k_WaterSection, "Start", k_DefaultStart);
  if (!name || !name[0] || !w->m_Surfaces[0]) return;
  CKelFile* file = OpenFile(name);
  if (!file) {
    std::printf("Warning: can't find file '%s'\n", name);
    return;
  }
  const __int64 length = file->GetLength();
  // An empty file, one too long for an int count, or a failed allocation all leave this null; the
  // loop is then skipped and the file is still closed before the return.
  std::unique_ptr<BYTE[]> data(length > 0 && length <= 0x7fffffff ? new (std::nothrow) BYTE[length] : nullptr);
  __int64 got = 0;
  // A read may deliver less than was asked for, so it repeats until the length is reached. An
  // early end leaves got short, and the image is dropped rather than decoded in part.
  while (data && got < length) {
    const int n = file->Read(data.get() + got, static_cast<int>(length - got));
    if (n <= 0) break;
    got += n;
  }
  file->Close();
  if (!data || got != length) return;
  // Null rectangles mean the whole image onto the whole surface, so D3DX scales a picture whose
  // size differs from the target's.
  const HRESULT hr = D3DXLoadSurfaceFromFileInMemory(w->m_Surfaces[0], nullptr, nullptr, data.get(),
                                                     static_cast<UINT>(length), nullptr, D3DX_DEFAULT, 0, nullptr);
  if (FAILED(hr)) std::printf("Warning: can't load '%s' into the water (%s)\n", name, D3dErrorName(hr));
}

void SetInitialSlots(SWaterFx* w) {
  w->m_StateA = 0;
  w->m_StateB = 1;
  w->m_Older = w->m_Force = w->m_Apply = 0;
  w->m_NormalSlot = 1;
  w->m_BumpSlot = BelowPs12() ? 2 : 1;
  // StepSetUp advances the slot before using it, so starting at 3 makes the first step read slot
  // 0, where the start image was loaded.
  if (w->m_Method == WATER_METHOD_RING) w->m_StateA = RING - 1;
}

void DeleteVertexShader(DWORD* handle) {
  if (*handle && Device()) Device()->DeleteVertexShader(*handle);
  *handle = 0;
}

void DeletePixelShader(DWORD* handle) {
  if (*handle && Device()) {
    // The display remembers the bound shader, so it is unbound first; otherwise it would go on
    // holding a handle that no longer exists.
    if (g_Display->m_PixelShader == *handle) g_Display->SetPixelShader(0);
    Device()->DeletePixelShader(*handle);
  }
  *handle = 0;
}

// Drops the page's own reference to its target and one page reference.
void ReleasePage(STexPage** page) {
  if (!*page) return;
  RELEASE((*page)->m_Bitmap.m_Texture);
  ReleaseTexturePage(*page);
  *page = nullptr;
}

// ---------------------------------------------------------------------------
// The step

void SetVsOffset(int reg, float u, float v) {
  const float value[4] = {u, v, 0.0f, 0.0f};
  Device()->SetVertexShaderConstant(static_cast<DWORD>(reg), value, 1);
}

void SetPsConstant(int reg, float x, float y, float z, float w) {
  const float value[4] = {x, y, z, w};
  Device()->SetPixelShaderConstant(static_cast<DWORD>(reg), value, 1);
}

void SetCentreOffsets(const SWaterFx& w) {
  // Sets all four units, also for passes that read fewer, because the registers keep the offsets
  // of the pass before.
  for (int i = 0; i < NUM_UNITS; ++i) SetVsOffset(VS_OFFSETS + i, w.m_HalfU, w.m_HalfV);
}

// Angles count 4096 units to the turn, so 1024 is a quarter turn with sine 1. Negative angles and
// those past a full turn need no wrapping here.
float AngleSin(int a) { return std::sin(static_cast<float>(a) * 2.0f * PI / ANGLE_UNITS); }
float AngleCos(int a) { return std::cos(static_cast<float>(a) * 2.0f * PI / ANGLE_UNITS); }

void SetNeighbourOffsets(const SWaterFx& w) {
  const int a = w.m_NeighborAngle;
  // The steps 1365, 1365 and 1366 add up to the 4096 units of a turn. With angle 0 the neighbours
  // lie one texel away at about (0, 1), (0.87, -0.5) and (-0.87, -0.5), while unit 0 keeps the
  // texel itself.
  const int angles[3] = {a, a + THIRD_TURN_UP, a - THIRD_TURN_DOWN};
  SetVsOffset(VS_OFFSETS, w.m_HalfU, w.m_HalfV);
  for (int i = 0; i < 3; ++i)
    SetVsOffset(VS_OFFSETS + 1 + i, w.m_HalfU + AngleSin(angles[i]) * w.m_TexelU,
                w.m_HalfV + AngleCos(angles[i]) * w.m_TexelV);
  SetPsConstant(PS_HALF_OFF, w.m_HalfOff, w.m_HalfOff, w.m_HalfOff, 1.0f);
  SetPsConstant(PS_RESTORE, w.m_EqRestore, w.m_EqRestore, w.m_EqRestore, 1.0f);
}

void SetBlurOffsets(const SWaterFx& w) {
  // Offsets in texels, scaled by the blur distance below. At a distance of 0.5, unit 1 samples
  // half a texel to the right and a quarter of a texel up from the centre.
  float du[NUM_UNITS] = {-0.5f * w.m_TexelU, 1.0f * w.m_TexelU, 0.5f * w.m_TexelU, -1.0f * w.m_TexelU};
  float dv[NUM_UNITS] = {-1.0f * w.m_TexelV, -0.5f * w.m_TexelV, 1.0f * w.m_TexelV, 0.5f * w.m_TexelV};
  if (w.m_Method == WATER_METHOD_PAIR) du[0] = dv[0] = 0.5f * w.m_TexelV;
  for (int i = 0; i < NUM_UNITS; ++i)
    SetVsOffset(VS_OFFSETS + i, du[i] * w.m_BlurDist + w.m_HalfU, dv[i] * w.m_BlurDist + w.m_HalfV);
}

void SetNormalOffsets(const SWaterFx& w) {
  // m_NormalDist already includes m_NormalDist2. With both settings at 1 they are 2 and 1: unit 0
  // samples one texel left and up of the centre, unit 1 one texel right and up, and unit 2 one
  // texel left and down, so the differences span two texels.
  const float u0 = w.m_HalfU - w.m_NormalDist2 * w.m_TexelU, v0 = w.m_HalfV - w.m_NormalDist2 * w.m_TexelV;
  SetVsOffset(VS_OFFSETS, u0, v0);
  SetVsOffset(VS_OFFSETS + 1, u0 + w.m_NormalDist * w.m_TexelU, v0);
  SetVsOffset(VS_OFFSETS + 2, u0, v0 + w.m_NormalDist * w.m_TexelV);
  SetVsOffset(VS_OFFSETS + 3, w.m_HalfU, w.m_HalfV);
  SetPsConstant(PS_NORMAL_V, 0.0f, w.m_NormalScale, 0.0f, w.m_NormalScale);
  SetPsConstant(PS_NORMAL_U, w.m_NormalScale, 0.0f, 0.0f, 0.0f);
}

// Target, sources (slot per unit, -1 none) and pixel shader of one pass.
void BeginPass(const SWaterFx& w, int target, const int (&sources)[NUM_UNITS], DWORD pixelShader) {
  Device()->SetRenderTarget(w.m_Surfaces[target], nullptr);
  for (int unit = 0; unit < NUM_UNITS; ++unit) {
    const int slot = sources[unit];
    // A slot that is also the target is replaced by no texture, which keeps a pass from reading
    // what it is writing. Units marked -1 are cleared too, so nothing stays bound from the pass
    // before.
    g_Display->SetTexture(unit, slot >= 0 && slot != target ? w.m_Targets[slot] : nullptr);
  }
  g_Display->SetPixelShader(pixelShader);
}

void DrawQuad() {
  const CMesh* quad = g_DefaultQuadMesh;
  // A quad without a place in the static index buffer draws nothing. The start values refer to the
  // buffers StepSetUp bound, so this must not be called before it.
  if (!quad || quad->m_StaticIndexStart < 0) return;
  DrawPacket(quad->m_StaticVertexStart, static_cast<int>(quad->m_NumVertices), static_cast<int>(quad->m_NumFaces),
             quad->m_StaticIndexStart);
}

bool SoftwareBuffers() {
  // Also true when neither flag is set. WaterFxUpdate asks again after the step, to know whether
  // the stream has to be put back.
  return (g_EngineFlags & ENGINE_SW_VERTEX_SHADERS) || !(g_EngineFlags & ENGINE_HW_VERTEX_SHADERS);
}

// Pushes its states without popping them: the caller takes an anchor first and returns to it
// afterwards. Stream, indices and shaders are set directly, outside that stack.
void StepSetUp(SWaterFx* w) {
  CDispX8& d = *g_Display;
  d.PushRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d.PushRenderState(D3DRS_ZENABLE, FALSE);
  d.PushRenderState(D3DRS_LIGHTING, FALSE);
  d.PushRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d.PushRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d.PushRenderState(D3DRS_SPECULARENABLE, FALSE);
  const bool hardwareShaders = (g_EngineFlags & ENGINE_HW_VERTEX_SHADERS) != 0;
  for (int unit = 0; unit < NUM_UNITS; ++unit) {
    d.PushTextureStageState(unit, D3DTSS_ADDRESSU, w->m_AddressMode);
    d.PushTextureStageState(unit, D3DTSS_ADDRESSV, w->m_AddressMode);
    // Samples beyond the edge then read still water instead of another colour that would act as a
    // wave.
    if (w->m_AddressMode == D3DTADDRESS_BORDER) d.PushTextureStageState(unit, D3DTSS_BORDERCOLOR, k_FlatWater);
    d.PushTextureStageState(unit, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    d.PushTextureStageState(unit, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    if (!hardwareShaders) {
      d.PushTextureStageState(unit, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(unit));
      d.PushTextureStageState(unit, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
  }
  g_PassFlags = PASS_VERTEX_SHADER;
  if (g_EngineFlags & ENGINE_SW_VERTEX_SHADERS) d.PushRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE);
  // Falls back to the ordinary buffers when the software copies do not exist.
  const bool software = SoftwareBuffers() && g_SwVertex3D && g_SwIndex3D;
  d.SetStreamSource(0, software ? g_SwVertex3D : g_Vertex3D, MESH_VERTEX_SIZE);
  d.SetIndices(software ? g_SwIndex3D : g_Index3D, 0);
  d.SetVertexShader(w->m_OffsetShader);

  if (w->m_Method == WATER_METHOD_RING) {
    // The roles move one slot on with each step. On the first step current is 0, StateB and Force
    // 1, Older 2 and Apply 3. On the second, current is 1, the state just made, and Older is 3,
    // the Apply result of the first, so the motion carries over without a copy.
    const int current = w->m_StateA = Ring(w->m_StateA + 1);
    w->m_StateB = w->m_Force = Ring(current + 1);
    w->m_Older = Ring(current - 2);
    w->m_Apply = Ring(current - 1);
    w->m_NormalSlot = Ring(current - 2);
    w->m_BumpSlot = BelowPs12() ? current : Ring(current - 2);
    PointPage(w->m_NormalPage, w->m_Targets[w->m_Older]);
    PointPage(w->m_BumpPage, w->m_Targets[w->m_BumpSlot]);
  }
}

// Pending droplets, last to first, into the target (which unit 0 samples as well).
void DrawDroplets(SWaterFx* w, int target) {
  if (w->m_NumDroplets <= 0) return;
  CDispX8& d = *g_Display;
  Device()->SetRenderTarget(w->m_Surfaces[target], nullptr);
  d.SetTexture(0, w->m_Targets[target]);
  d.SetTexture(1, w->m_DropletPage ? w->m_DropletPage->m_Bitmap.m_Texture : nullptr);
  d.SetVertexShader(w->m_DropletShader);
  d.SetPixelShader(w->m_DropletPixelShader);
  // Takes clip space to texture coordinates: x from -1 to 1 becomes 0 to 1, y is turned over so
  // that 1 becomes 0, and half a texel is added. This overwrites c8 and c9, so the pass that
  // follows has to set its own offsets.
  const float toUv[2][4] = {{0.5f, 0.0f, 0.0f, 0.5f + w->m_HalfU}, {0.0f, -0.5f, 0.0f, 0.5f + w->m_HalfV}};
  Device()->SetVertexShaderConstant(VS_OFFSETS, toUv, 2);
  // The count indexes the array below, so it is limited before the first read.
  if (w->m_NumDroplets > MAX_WATER_DROPLETS) w->m_NumDroplets = MAX_WATER_DROPLETS;
  while (w->m_NumDroplets > 0) {
    const SWaterDroplet& drop = w->m_Droplets[w->m_NumDroplets - 1];
    const float sx = drop.m_Size * w->m_DropletScale[0], sy = drop.m_Size * w->m_DropletScale[1];
    // Scale on the diagonal and position in the last column, one row to a register.
    const float matrix[4][4] = {
        {sx, 0.0f, 0.0f, drop.x}, {0.0f, sy, 0.0f, drop.y}, {0.0f, 0.0f, 1.0f, drop.z}, {0.0f, 0.0f, 0.0f, 1.0f}};
    Device()->SetVertexShaderConstant(VS_DROPLET_MATRIX, matrix, 4);
    DrawQuad();
    // Counting down empties the list as it is drawn, so a droplet disturbs the water in one step
    // and not again.
    --w->m_NumDroplets;
  }
  // BeginPass does not set a vertex shader, so the passes after this one depend on the offset
  // shader being back.
  d.SetVertexShader(w->m_OffsetShader);
}

void HeightStepPair(SWaterFx* w) {
  const int a = w->m_StateA, b = w->m_StateB;
  // Droplets go into the current heights first, so that the force pass already spreads them in
  // this step.
  DrawDroplets(w, a);
  BeginPass(*w, b, {a, a, a, a}, w->m_ForceShader);
  SetNeighbourOffsets(*w);
  SetPsConstant(PS_BLEND, w->m_HeightBlend, w->m_HeightBlend, w->m_HeightBlend, w->m_HeightBlend);
  SetPsConstant(PS_VELOCITY, w->m_VelFactor, w->m_VelFactor, w->m_VelFactor, 1.0f);
  DrawQuad();
  // With or without the blur the new heights must end up in slot a, which NormalStep reads.
  // Without it the slots trade textures; with it the blur pass writes from b back into a. Slot b
  // is then free to take the normal map.
  if (w->m_BlurDist == 0.0f) {
    // Texture and surface of a slot have to move together, or a pass would draw into one target
    // while reading the other under the same number.
    std::swap(w->m_Targets[a], w->m_Targets[b]);
    std::swap(w->m_Surfaces[a], w->m_Surfaces[b]);
    PointPages(w);
    return;
  }
  BeginPass(*w, a, {b, b, b, b}, w->m_EqualShader);
  SetBlurOffsets(*w);
  DrawQuad();
}

void HeightStepRing(SWaterFx* w) {
  // Three passes: force from the current heights, motion from the older motion and that force,
  // then new heights from the current ones and the motion. StateB and Force are the same slot,
  // which works because the force has been used up before the last pass overwrites it.
  const int current = w->m_StateA;
  BeginPass(*w, w->m_Force, {current, current, current, current}, w->m_ForceShader);
  SetNeighbourOffsets(*w);
  DrawQuad();
  BeginPass(*w, w->m_Apply, {w->m_Older, w->m_Force, -1, -1}, w->m_ApplyShader);
  SetCentreOffsets(*w);
  SetPsConstant(PS_BLEND, w->m_HeightBlend, w->m_HeightBlend, w->m_HeightBlend, 1.0f);
  DrawQuad();
  // Here the droplets go into the motion rather than the heights, before the height pass reads it.
  DrawDroplets(w, w->m_Apply);
  BeginPass(*w, w->m_StateB, {current, w->m_Apply, -1, -1}, w->m_ApplyShader);
  SetCentreOffsets(*w);
  SetPsConstant(PS_BLEND, w->m_VelFactor, w->m_VelFactor, w->m_VelFactor, 1.0f);
  DrawQuad();
  if (w->m_BlurDist == 0.0f) return;
  // The blur needs its source and its target apart. After the swap the fresh heights are in the
  // current slot, and the blur writes them into StateB, where NormalStep and the next step look
  // for them.
  std::swap(w->m_Targets[current], w->m_Targets[w->m_StateB]);
  std::swap(w->m_Surfaces[current], w->m_Surfaces[w->m_StateB]);
  BeginPass(*w, w->m_StateB, {current, current, current, current}, w->m_EqualShader);
  SetBlurOffsets(*w);
  DrawQuad();
}

void NormalStep(SWaterFx* w) {
  // Must run after the height step, as its target is a slot that step has finished with: b for the
  // pair method, the older motion for the ring.
  const int source = w->m_Method == WATER_METHOD_RING ? w->m_StateB : w->m_StateA;
  BeginPass(*w, w->m_NormalSlot, {source, source, source, -1}, w->m_NormalShader);
  SetNormalOffsets(*w);
  DrawQuad();
  // From version 1.2 on, the bump slot and the normal slot are the same, so one picture serves
  // both pages and no second pass is needed.
  if (BelowPs12()) {
    BeginPass(*w, w->m_BumpSlot, {w->m_NormalSlot, -1, -1, -1}, w->m_BumpShader);
    SetCentreOffsets(*w);
    DrawQuad();
  }
  w->m_Phase = 0;
}

// The effect holds one reference itself, so a count above one means that something else uses the
// page.
bool PageHeld(const STexPage* page) { return page && page->m_RefCount > 1; }

}  // namespace

bool WaterFxReadSettings(SWaterFx* w, CKelIni* ini) {
  SSettingsReader r{ini};
  w->m_HeightBlend = r.Float("HeightBlend", 0.25f);
  w->m_VelFactor = r.Float("VelFactor", 0.5f);
  w->m_BlurDist = r.Float("BlurDist", 0.5f);
  w->m_HalfOff = r.Float("HalfOff", 0.5f);
  w->m_EqRestore = r.Float("EqRestore", 0.5f);
  w->m_NormalScale = r.Float("NormalScale", 1.0f);
  w->m_NormalDist2 = r.Float("NormalDist2", 1.0f);
  // Stored as a sum because SetNormalOffsets measures from the corner sample, not from the centre.
  w->m_NormalDist = r.Float("NormalDist", 1.0f) + w->m_NormalDist2;
  // Whole turns first, so any finite angle fits the integer.
  const float degrees = std::fmod(r.Float("NeighborAngle", 0.0f), 360.0f);
  // 370 degrees have become 10 by now, and 10 * 4096 / 360 = 113.8 is cut to 113.
  w->m_NeighborAngle = static_cast<int>(degrees * ANGLE_UNITS / 360.0f);
  // Any number other than the ring's selects the pair method.
  w->m_Method = r.Int("Method", WATER_METHOD_PAIR) == WATER_METHOD_RING ? WATER_METHOD_RING : WATER_METHOD_PAIR;
  w->m_Fps = r.Int("Fps", 0);
  w->m_Clamp = r.Int("Clamp", 0);
  // The results are dropped on purpose: these reads just let a bad size mark the file as damaged.
  // WaterFxCreateTargets reads the sizes again and limits them.
  r.Int("TexWidth", 256);
  r.Int("TexHeight", 256);
  // 25 frames a second give 40 ms. Zero, and negative rates through the next line, give a period
  // of 0, which makes each update with a pending draw take a step.
  w->m_PeriodMs = w->m_Fps != 0 ? 1000.0f / static_cast<float>(w->m_Fps) : 0.0f;
  if (w->m_PeriodMs < 0.0f) w->m_PeriodMs = 0.0f;
  w->m_TimeMs = 0.0f;
  w->m_NumDroplets = 0;
  w->m_Phase = 0;
  w->m_DropletScale[0] = w->m_DropletScale[1] = 1.0f;

  const DWORD caps = g_Display ? g_Display->m_Caps.TextureAddressCaps : 0;
  // Zero or less wraps. A value of 2 asks for the border colour and falls back to clamping where
  // the device lacks it, as do all other positive values.
  if (w->m_Clamp <= 0) w->m_AddressMode = D3DTADDRESS_WRAP;
  else if (w->m_Clamp == 2 && (caps & D3DPTADDRESSCAPS_BORDER)) w->m_AddressMode = D3DTADDRESS_BORDER;
  else w->m_AddressMode = D3DTADDRESS_CLAMP;
  return !r.m_Damaged;
}

HRESULT WaterFxInit() {
  // Makes a repeated init start afresh, with the earlier targets and shaders released before new
  // ones are created.
  DeleteWaterFx();
  if (!Device()) return D3DERR_INVALIDCALL;
  g_WaterFx = new SWaterFx();
  SWaterFx* w = g_WaterFx;
  CKelIni ini(k_WaterFxIniFile);
  if (!WaterFxReadSettings(w, &ini)) return E_FAIL;

  const bool ring = w->m_Method == WATER_METHOD_RING;
  const struct {
    const char* m_File;
    DWORD* m_Handle;
    int m_Kind;
  } shaders[] = {
      {k_OffsetVertexFile, &w->m_OffsetShader, 0},
      {k_DropletVertexFile, &w->m_DropletShader, 0},
      {ring ? k_ForceOldFile : k_ForceFile, &w->m_ForceShader, 1},
      {k_ApplyFile, &w->m_ApplyShader, 1},
      {k_NormalFile, &w->m_NormalShader, 1},
      {k_BumpFile, &w->m_BumpShader, 1},
      {k_DropletFile, &w->m_DropletPixelShader, 1},
      {ring ? k_EqualOldFile : k_EqualFile, &w->m_EqualShader, 1},
  };
  for (const auto& s : shaders) {
    const HRESULT hr = g_Display->CreateShaderFromFile(s.m_File, s.m_Handle, s.m_Kind, k_StandardVertexDeclaration);
    if (FAILED(hr)) {
      *s.m_Handle = 0;
      // Releases the shaders made so far. Handles not reached yet are still 0, which the release
      // takes as nothing to delete.
      WaterFxRelease(w);
      return hr;
    }
  }

  // A generated name would come back here through FindTexture.
  const char* droplet = ini.GetStringPtr(k_DropletSection, "Texture", k_DefaultDroplet);
  if (droplet && droplet[0] != '#') {
    w->m_DropletPage = LoadTexture(nullptr, droplet, 0, 0);
  } else if (g_TexturePages) {
    // Borrows the first texture page instead. The added reference matches the one WaterFxRelease
    // gives back, so both branches are released alike.
    w->m_DropletPage = &g_TexturePages[0];
    ++w->m_DropletPage->m_RefCount;
  }

  const HRESULT hr = WaterFxCreateTargets(w, &ini);
  if (FAILED(hr)) WaterFxRelease(w);
  return hr;
}

// With an ini the sizes and the start image are read from it. With null the sizes already in w are
// kept and the water starts flat, which suits making the targets again after
// WaterFxReleaseTargets.
HRESULT WaterFxCreateTargets(SWaterFx* w, CKelIni* ini) {
  IDirect3DDevice8* device = Device();
  if (!w || !device) return D3DERR_INVALIDCALL;
  // The loop below binds each target to clear it; the caller's target returns after the loop on
  // success and on failure alike.
  g_Display->SaveRenderTarget();
  if (ini) {
    w->m_Width = ClampSide(ini->GetInt(k_WaterSection, "TexWidth", 256), g_Display->m_Caps.MaxTextureWidth);
    w->m_Height = ClampSide(ini->GetInt(k_WaterSection, "TexHeight", 256), g_Display->m_Caps.MaxTextureHeight);
    w->m_TexelU = 1.0f / static_cast<float>(w->m_Width);
    w->m_TexelV = 1.0f / static_cast<float>(w->m_Height);
    w->m_HalfU = 0.5f / static_cast<float>(w->m_Width);
    w->m_HalfV = 0.5f / static_cast<float>(w->m_Height);
  }
  const int count = NumTargets(*w);
  HRESULT hr = D3D_OK;
  for (int i = 0; i < count; ++i) {
    hr = device->CreateTexture(static_cast<UINT>(w->m_Width), static_cast<UINT>(w->m_Height), 1, D3DUSAGE_RENDERTARGET,
                               D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &w->m_Targets[i]);
    if (FAILED(hr)) {
      w->m_Targets[i] = nullptr;
      std::printf("Error: Can't create RenderTarget Texture n\xB0%d (%s)\n", i, D3dErrorName(hr));
      break;
    }
    hr = w->m_Targets[i]->GetSurfaceLevel(0, &w->m_Surfaces[i]);
    if (FAILED(hr)) {
      w->m_Surfaces[i] = nullptr;
      std::printf("Error: Can't get Level 0 of RenderTarget Texture n\xB0%d (%s)\n", i, D3dErrorName(hr));
      break;
    }
    hr = device->SetRenderTarget(w->m_Surfaces[i], nullptr);
    if (FAILED(hr)) {
      std::printf("Error: Can't set RenderTarget n\xB0%d (%s)\n", i, D3dErrorName(hr));
      break;
    }
    // A new render target has undefined contents, so it is made flat before any pass samples it.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, k_FlatWater, 1.0f, 0);
  }
  g_Display->RestoreRenderTarget();
  if (FAILED(hr)) {
    WaterFxReleaseTargets(w);
    return hr;
  }
  // Has to follow the clearing, which would wipe the image out of slot 0.
  if (ini) LoadStartImage(w, ini);
  SetInitialSlots(w);

  // WaterFxReleaseTargets keeps the pages and empties them, so whoever holds one sees the new
  // targets without looking it up again.
  if (w->m_NormalPage && w->m_BumpPage) {
    PointPages(w);
    return D3D_OK;
  }
  w->m_NormalPage = RegisterPage(*w, k_WaterNormalPage, w->m_Targets[w->m_NormalSlot]);
  w->m_BumpPage = RegisterPage(*w, k_WaterBumpPage, w->m_Targets[w->m_BumpSlot]);
  // Both pages or neither: if one fails, the other is given back along with the targets.
  if (!w->m_NormalPage || !w->m_BumpPage) {
    ReleasePage(&w->m_NormalPage);
    ReleasePage(&w->m_BumpPage);
    WaterFxReleaseTargets(w);
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

// Frees the targets but not the pages or shaders. Targets in the default pool must be gone before
// a Direct3D 8 device can be reset, so every reference to them is dropped here. Calling it twice,
// or after a partial creation, is allowed.
void WaterFxReleaseTargets(SWaterFx* w) {
  if (!w) return;
  // The pages lose their view of the targets first, or the textures outlive a reset.
  if (w->m_NormalPage) RELEASE(w->m_NormalPage->m_Bitmap.m_Texture);
  if (w->m_BumpPage) RELEASE(w->m_BumpPage->m_Bitmap.m_Texture);
  // A bound texture is also held by the device, so units still showing one of the targets are
  // cleared first.
  if (g_Display) {
    for (int unit = 0; unit < NUM_UNITS; ++unit)
      for (IDirect3DTexture8* target : w->m_Targets)
        if (target && g_Display->m_Textures[unit] == target) g_Display->SetTexture(unit, nullptr);
  }
  // Goes through all slots rather than those in use, since after a failed creation the last ones
  // may be empty.
  for (int i = 0; i < MAX_WATER_TARGETS; ++i) {
    RELEASE(w->m_Surfaces[i]);
    RELEASE(w->m_Targets[i]);
  }
}

void WaterFxRelease(SWaterFx* w) {
  if (!w) return;
  ReleasePage(&w->m_NormalPage);
  ReleasePage(&w->m_BumpPage);
  WaterFxReleaseTargets(w);
  // The bound handle is tested for zero first, because a shader that was never created is 0 as
  // well and would seem to match. The mesh vertex format takes its place before the handle is
  // deleted.
  if (Device() && g_Display->m_VertexShader &&
      (g_Display->m_VertexShader == w->m_OffsetShader || g_Display->m_VertexShader == w->m_DropletShader))
    g_Display->SetVertexShader(FVF_MESH_VERTEX);
  DeleteVertexShader(&w->m_OffsetShader);
  DeleteVertexShader(&w->m_DropletShader);
  for (DWORD* handle : {&w->m_ForceShader, &w->m_ApplyShader, &w->m_NormalShader, &w->m_BumpShader,
                        &w->m_DropletPixelShader, &w->m_EqualShader})
    DeletePixelShader(handle);
  if (w->m_DropletPage) {
    ReleaseTexturePage(w->m_DropletPage);
    w->m_DropletPage = nullptr;
  }
}

void DeleteWaterFx() {
  SWaterFx* w = g_WaterFx;
  if (!w) return;
  WaterFxRelease(w);
  g_WaterFx = nullptr;
  delete w;
}

// Gives 0 without an effect, and the setting itself may be 0 too, so a caller has to test the
// result before dividing by it.
float WaterFxBumpDivisor() { return g_WaterFx ? g_WaterFx->m_NormalScale : 0.0f; }

// Returns 1 when a pending draw was used up, even if no step was due yet, and 0 when there was
// nothing to do.
int WaterFxUpdate() {
  SWaterFx* w = g_WaterFx;
  if (!w || !Device()) return 0;
  // Without an outside user of either page the step is skipped; this also covers an effect whose
  // init failed, as its pages are null.
  if (!PageHeld(w->m_NormalPage) && !PageHeld(w->m_BumpPage)) return 0;
  if (g_WaterFxPending <= 0) return 0;
  --g_WaterFxPending;
  w->m_TimeMs += g_FrameMs;
  if (w->m_TimeMs < w->m_PeriodMs) return 1;
  // Keeps the remainder so the rate holds on average: at a period of 40 ms, 30 ms saved plus a 33
  // ms frame takes a step and leaves 23. A 100 ms frame from zero leaves 60, which is cut to 40.
  w->m_TimeMs -= w->m_PeriodMs;
  // Frames slower than the period step once each; the debt is not carried on.
  if (w->m_TimeMs > w->m_PeriodMs) w->m_TimeMs = w->m_PeriodMs;

  g_AppliedShader = FindShader(k_DefaultShader);
  g_AppliedPass = g_NextPass = 0;
  g_Display->SaveRenderTarget();
  // Marks the state stack, so that PopToAnchor below undoes whatever StepSetUp pushed, however
  // many states that was.
  const int anchor = g_Display->PushAnchor();
  StepSetUp(w);
  if (w->m_Method == WATER_METHOD_RING) HeightStepRing(w);
  else HeightStepPair(w);
  NormalStep(w);
  // Leaves no target bound as a texture, since the next step will draw into them.
  for (int unit = 0; unit < NUM_UNITS; ++unit) g_Display->SetTexture(unit, nullptr);
  g_Display->SetPixelShader(0);
  g_Display->PopToAnchor(anchor);
  g_Display->RestoreRenderTarget();
  // The same condition under which StepSetUp may have bound the software copies; later drawing
  // expects the ordinary buffers.
  if (SoftwareBuffers()) {
    g_Display->SetStreamSource(0, g_Vertex3D, MESH_VERTEX_SIZE);
    g_Display->SetIndices(g_Index3D, 0);
  }
  return 1;
}

void WaterFxPassDrawn() {
  SWaterFx* w = g_WaterFx;
  if (!w) return;
  g_WaterFxPending = 1;
  // StepSetUp moves the ring's pages to other targets with each step, so units 0 and 2 are given
  // the textures the pages show now. The pair method leaves the units alone.
  if (w->m_Method != WATER_METHOD_RING || !g_Display) return;
  if (w->m_BumpPage) g_Display->SetTexture(0, w->m_BumpPage->m_Bitmap.m_Texture);
  if (w->m_NormalPage) g_Display->SetTexture(2, w->m_NormalPage->m_Bitmap.m_Texture);
}

void WaterFxDebugView() {
  SWaterFx* w = g_WaterFx;
  if (!w || !PageHeld(w->m_NormalPage) || !g_Display || !g_TexturePages || !g_Pic2DShader || !g_Pic2DShader->m_Stages)
    return;
  STexPage& white = g_TexturePages[0];
  CKelBitmapX8& lender = white.m_Bitmap;
  // The first page lends its place to the targets. No reference is counted for the loan, so its
  // own texture, extents and the stage's page must all be put back before returning.
  IDirect3DTexture8* const ownTexture = lender.m_Texture;
  const float extentU = lender.m_ExtentU, extentV = lender.m_ExtentV;
  SShaderStage& stage = g_Pic2DShader->m_Stages[0];
  STexPage* const ownPage = stage.m_Page;
  lender.m_ExtentU = lender.m_ExtentV = 1.0f;
  stage.m_Page = &white;
  const int anchor = g_Display->PushAnchor();
  g_Display->PushTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  g_Display->PushTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  g_Display->PushTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);

  const int s = w->m_Method == WATER_METHOD_RING ? w->m_StateB : w->m_StateA;
  // Three neighbouring slots, then the first once more for its alpha. Starting from 0 that is 0,
  // 1, 2, 0; a pair without a third target leaves the third square empty.
  const int slots[4] = {Ring(s), Ring(s + 1), Ring(s + 2), Ring(s)};
  const float corners[4][2] = {{0, 0}, {DEBUG_SIDE, 0}, {0, DEBUG_SIDE}, {DEBUG_SIDE, DEBUG_SIDE}};
  for (int i = 0; i < 4; ++i) {
    IDirect3DTexture8* target = w->m_Targets[slots[i]];
    if (!target) continue;
    lender.m_Texture = target;
    // The flag belongs to a shader that other drawing shares, so it is taken off again straight
    // after the draw.
    if (i == 3) g_Pic2DShader->m_Flags |= SHADER_SHOW_ALPHA;
    DrawScreenRect(g_Pic2DShader, 0.0f, k_White, corners[i][0], corners[i][1], corners[i][0] + DEBUG_SIDE,
                   corners[i][1] + DEBUG_SIDE);
    g_Pic2DShader->m_Flags &= ~SHADER_SHOW_ALPHA;
  }

  lender.m_Texture = ownTexture;
  lender.m_ExtentU = extentU;
  lender.m_ExtentV = extentV;
  stage.m_Page = ownPage;
  g_Display->PopToAnchor(anchor);
}

void DrawTextureDebug(STexPage* page, const float* rect, float time) {
  if (!page || !rect || !g_Pic2DShader || !g_Pic2DShader->m_Stages) return;
  SShaderStage& stage = g_Pic2DShader->m_Stages[0];
  STexPage* const ownPage = stage.m_Page;
  stage.m_Page = page;
  // The rectangle is given as x, y, width and height and turned into corners: {10, 20, 64, 32} is
  // drawn from (10, 20) to (74, 52).
  DrawScreenRect(g_Pic2DShader, time, k_White, rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]);
  // The stage belongs to the shared 2D shader, so its own page has to return before anything else
  // draws with it.
  stage.m_Page = ownPage;
}

// The result is null in every case, so a caller must test it before reading any row.
const float* WaterFxTextureRows() { return nullptr; }
