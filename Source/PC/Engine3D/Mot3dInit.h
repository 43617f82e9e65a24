// The 3D engine's public header: the "3D Engine" device, the engine's globals,
// its cameras and mesh list, its start-up and shut-down, and (through the
// headers below) the display set-up, the device buffers, the texture pages,
// the shader library and the render frame.
// The engine keeps its whole state in global tables; CMoteur3D exists so the
// engine takes part in the device list.
#pragma once

#include <windows.h>
#include <d3d8.h>

#include "ChainedList.h"
#include "DeviceBuffers.h"
#include "DisplaySetup.h"
#include "KelDevice.h"
#include "KelIni.h"
#include "KelTimer.h"
#include "RenderFrame.h"
#include "ShaderLibrary.h"
#include "TexturePages.h"

struct SAppInfo;
class CKelFile;
struct SInitSystemParams;
struct SShader;
class CMesh;

class CMoteur3D : public CKelBaseDevice {
 public:
  // Named "3D Engine"; the overlay camera's inverse focal becomes 1.
  CMoteur3D();
  // The packet statistics line, then EngineShutdown.
  ~CMoteur3D() override;
  // Renders by itself while g_SelfRender is set and resets a lost display;
  // 0 when that fails, which ends the main loop.
  int Update() override;
  int Activate() override;
};

// A camera. Angles are 4096ths of a turn; the viewport is fractions of the screen.
class CCam : public CChainedList {
 public:
  CCam();

  float m_Position[3] = {};
  float m_ViewPosition[3] = {};  // the position turned by the orientation
  float m_Spare0[2] = {};
  int m_Angles[3] = {};
  float m_InverseFocal = 0.0f;  // 0: the projection set-up takes [Camera] Focale
  float m_Aspect = 1.3333331f;
  float m_Viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  float m_Spare1 = 0.0f;
  int m_Flags = CAM_CONSTRUCTED;
  float m_Orientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float m_Scale[3] = {1.0f, 1.0f, 1.0f};
  float m_InverseScale[3] = {1.0f, 1.0f, 1.0f};
  CCam* m_Overlay = nullptr;  // the camera whose pass follows this one's
  DWORD m_FillMode = D3DFILL_SOLID;

  enum { CAM_SOFT_TOGGLE = 0x1, CAM_CONSTRUCTED = 0x8, CAM_KEEP_ORIENTATION = 0x10, CAM_HIDDEN = 0x20 };
};

extern CMoteur3D* g_Moteur3D;
// The main settings file (or the active profile's).
extern CKelIni* g_MainIni;
// The main ini's numbers, or the default while there is no main ini (before
// the framework loads it, after the engine's shut-down deletes it).
inline int MainInt(const char* section, const char* key, int defaultValue) {
  return g_MainIni ? g_MainIni->GetInt(section, key, defaultValue) : defaultValue;
}
inline double MainDouble(const char* section, const char* key, double defaultValue) {
  return g_MainIni ? g_MainIni->GetDouble(section, key, defaultValue) : defaultValue;
}
// 1 ready, -1 while the display changes, 0 failed or shut down.
extern int g_EngineState;
// The device can render.
extern int g_DisplayReady;
// 1 until the framework takes over the drawing of frames.
extern int g_SelfRender;
// -1 while video settings are applied (no WM_PAINT frame), 1 otherwise.
extern int g_RenderPermission;
// Seconds, advanced by every RenderFrame (at most 0.5 a frame), wrapping from 900 to 0.
extern double g_EngineClock;
// The frame counter at the end of the start-up, the engine clock's base.
extern ULONGLONG g_EngineClockBase;
extern int g_Windowed;
extern int g_AutoShrinkText;
// [Display] AllowResize: a resized window gets a back buffer of its size.
extern int g_AllowResize;
// [Display] EnlargeWindow: the window's frame is added around the client size.
extern int g_EnlargeWindow;
// The processor clock read by the first-run choice; 0 until read.
extern int g_CpuMhz;
// The largest texture size of the current video mode.
extern float g_MaxTextureWidth, g_MaxTextureHeight;
// 1 when textures are 32-bit ([3dEngine] Textures32bits, -1: as the back buffer).
extern int g_Textures32;
constexpr int TEXTURES_PATH_SIZE = 64;
// [Path] Textures, ending in '\' unless empty.
extern char g_TexturesPath[TEXTURES_PATH_SIZE];
constexpr int MAX_PACKET_SIZE = 16384;
extern int g_PacketSize;
extern int g_MipLevels;

// The engine's switches.
extern DWORD g_EngineFlags;
constexpr DWORD ENGINE_STENCIL_MIRROR_PASS = 0x20;
constexpr DWORD ENGINE_FOG = 0x80;
constexpr DWORD ENGINE_MIP_MESH = 0x100;
constexpr DWORD ENGINE_DRAW_LIGHTS = 0x200;
constexpr DWORD ENGINE_DITHER = 0x400;
constexpr DWORD ENGINE_PAL8_TEXTURES = 0x2000;
constexpr DWORD ENGINE_TRUE_COLOUR_FORMAT = 0x4000;
constexpr DWORD ENGINE_ALPHA_FORMAT = 0x8000;
constexpr DWORD ENGINE_GOURAUD = 0x10000;
constexpr DWORD ENGINE_DO_NOT_CLIP = 0x20000;
constexpr DWORD ENGINE_HW_TNL = 0x100000;  // hardware transform and lighting
constexpr DWORD ENGINE_HW_VERTEX_SHADERS = 0x200000;
constexpr DWORD ENGINE_SW_VERTEX_SHADERS = 0x400000;  // through software vertex processing
constexpr DWORD ENGINE_NO_VERTEX_SHADERS = 0x800000;
constexpr DWORD ENGINE_FIXED_TNL = 0x1000000;      // fixed function, no hardware shaders
constexpr DWORD ENGINE_PIXEL_SHADERS = 0x2000000;  // version 1.1 or higher
constexpr DWORD ENGINE_VERTEX_PATH = 0x3F00000;    // the six bits above, cleared by each set-up

// The effect switches, set by SetDefaultRenderStates.
extern DWORD g_SpecialFxFlags;
constexpr DWORD FX_MIRRORS = 0x1;
constexpr DWORD FX_MIRROR_TEXTURE = 0x2;  // through "#Mirror" rather than the stencil buffer
constexpr DWORD FX_WATER = 0x4;
constexpr DWORD FX_WATER_BUMP = 0x8;
constexpr DWORD FX_WATER_EFFECT = 0x10;  // through pixel shaders

// The application's 2D drawing inside the overlay pass.
extern void (*Draw2DHook)();

// The built-in shaders.
extern SShader* g_Pic2DShader;
extern SShader* g_RectangleShader;
extern SShader* g_RectangleBlendShader;
extern SShader* g_CircleShader;
extern SShader* g_MirrorStencilShader;

// The mesh list's head (never drawn), every other mesh linked after it.
extern CMesh* g_MeshList;
inline constexpr char k_MeshListHeadName[] = "^_^1st!_!";
extern CMesh* g_DefaultQuadMesh;
extern CMesh* g_PrintBufferMesh;
extern CMesh* g_RoundedRectMesh;
// The 2D batch's kinds: 0 quads, 1 rounded rectangles.
struct SBatchKind {
  CMesh* m_Mesh;
  int m_FacesPerElement;
  int m_PointsPerElement;
  int m_ElementsPerBatch;
};
extern SBatchKind g_BatchKinds[2];

extern CCam g_DefaultCamera;
extern CCam g_OverlayCamera;
extern CCam* g_CameraList;

// The scene grid: heads 0-15 the cells' objects, 17-32 and 33-48 their two light lists.
constexpr int SCENE_GRID_SIZE = 4;
constexpr int NUM_SCENE_LISTS = 50;
extern CChainedList** g_SceneCellLists;
extern int g_SceneGridSize;
extern float g_SceneHalfExtentX, g_SceneHalfExtentZ;
extern CChainedList* g_ObjectList;
// The parent rotation of top-level objects.
extern float g_IdentityMatrix[3][3];

// The TexWad archive: kept open from the first start-up to the shut-down; its
// tables are read and kept, and nothing reads them.
constexpr int TEXWAD_ENTRY_SIZE = 18;
struct STexWad {
  CKelFile* m_File = nullptr;
  int m_NumEntries = 0, m_CountA = 0, m_CountB = 0, m_NameBytes = 0;
  BYTE* m_Entries = nullptr;  // m_NumEntries x TEXWAD_ENTRY_SIZE
  BYTE* m_Names = nullptr;    // m_NameBytes
};
extern STexWad g_TexWad;
// Reads the header and tables of an open TexWad file (name for the error line);
// false, with the error line, for a bad magic or counts that do not fit the file.
bool ReadTexWad(CKelFile* file, const char* name, STexWad* wad);
void CloseTexWad(STexWad* wad);

// The profiling counters the render code fills, printed by the shut-down when
// "Total" measured anything.
enum EPerfCounter {
  PERF_TOTAL,
  PERF_2D,
  PERF_TEST_WINDOW,
  PERF_FLIP,
  PERF_3D,
  PERF_LAND,
  PERF_LIGHT,
  PERF_OBJECTS,
  PERF_WORK,
  NUM_PERF_COUNTERS
};
extern PerfCounter g_PerfCounters[NUM_PERF_COUNTERS];
extern const char* const k_PerfCounterNames[NUM_PERF_COUNTERS];

// The projection's two engine scale factors, 1 after each camera set-up.
extern double g_ProjectionScale[2];

// The engine's start-up; params is the window description or null, app the
// application record or null (the framework started the system layer). False
// on failure, the engine half built.
bool EngineInit(const SAppInfo* app, SInitSystemParams* params);
int EngineShutdown();
void SetDefaultCamera();
int SetupCameraProjection(CCam* camera, const float* viewport);
CMesh* FindOrCreateMesh(const char* name, const char* texturePath, int create, CMesh* start);
void DeleteIni(CKelIni* ini);

