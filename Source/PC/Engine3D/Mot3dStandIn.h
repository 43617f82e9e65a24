// What the engine's start-up calls of the parts that are not built yet: the
// shader library and compilation, the shader runtime, the water effect, the
// mesh post-passes, the engine fonts and 2D batch, the render frame. Each
// comes with its own file pair later and leaves this one; until then the
// bodies in Mot3dStandIn.cpp do the least that keeps the engine's records
// true (shaders are named and counted, never compiled; nothing is drawn).
#pragma once

#include <windows.h>

struct SShader;
struct SShaderStage;
struct STexPage;
class CMesh;
class CDispX8;

// The shader library: slot 0 "Default"; 0 or a negative result. Unless the
// engine runs without vertex shaders it also creates the reference vertex
// shader from k_ReferenceVertexShaderFile, and fails without it.
inline constexpr char k_ReferenceVertexShaderFile[] = "DxShaders\\VertexRef02.vso";
int InitShaders();
// The reference vertex shader's handle, 0 when none.
extern DWORD g_ReferenceVertexShader;
// A shader with one more reference; never null ("Default" when none can be made).
SShader* GetShader(const char* name, DWORD usage, int withTexture);
// Drops one reference; 0.
int ReleaseShader(SShader* shader);
void InitShaderFromTexture(STexPage* page, SShader* shader, const char* name);
SShader* CreateShaderFromTexture(const char* name, STexPage* page);
void MakeShaderUnlit(SShader* shader);
void CompileShader(SShader* shader);
int PrepareShader(SShader* shader, int first);
// Rebuilds a "#Bak." pair's drawable shader after a display change.
SShader* BuildMirrorWaterShader(SShader* shader);
// 0 or a negative Direct3D result.
int ValidateTextureStages();
// Deletes every generated vertex shader and every stage's pixel shader, and
// the reference vertex shader.
void ReleaseVertexShaders();

// The water effect: null unless started.
struct SWaterFx;
extern SWaterFx* g_WaterFx;
HRESULT WaterFxInit();
HRESULT WaterFxCreateTargets(SWaterFx* water, void* ini);
void WaterFxReleaseTargets(SWaterFx* water);
void WaterFxRelease(SWaterFx* water);
// Releases and deletes the water effect; g_WaterFx := null.
void DeleteWaterFx();

// The mesh post-passes, in the order the conversion runs them.
void ComputeMeshNormals(CMesh* mesh);
void ComputeTangentFrames(CMesh* mesh);
void ComputeMeshBounds(CMesh* mesh);

// The engine fonts' print and flush hooks of the display, and the text shrink band.
int PrintTextCallback(const char* text);
void FlushSpriteBatch(CDispX8* display);
extern float ShrinkBandLeft, ShrinkBandRight;

// The render frame's: the last viewport in pixels (forgotten after a change),
// the per-camera hook, and the packet statistics of the software pipeline.
extern float g_Viewport[4];
extern void (*g_CameraHook)();
struct SPacketStats {
  int m_MaxVertices, m_MaxIndices, m_Packets;
  long long m_SumVertices, m_SumIndices;
};
extern SPacketStats g_PacketStats;

// The mesh file search, the 3DS loader and the conversion into a named mesh
// (Init done, names copied). Until the model loader stands every named mesh
// stays empty, as one whose file is missing does.
void LoadMeshFile(CMesh* mesh, const char* texturePath);

// The language texts: until a language is loaded, the built-in English text of
// the keys the engine shows ("NoDisp1", "NoDisp2"); other keys give themselves.
const char* GetText(const char* key, int fallback);
