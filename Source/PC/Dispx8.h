// The display: the program's one Direct3D 8 device, reached as g_Display.
// It chooses the mode and the depth and multisample formats, creates and
// resets the device with its fallbacks (Dispx8.cpp), and keeps a shadow of
// every state the program sets (the state cache, DispState.cpp), so states can
// be pushed and popped back to an anchor, read without asking the device, and
// set again after a reset. It draws 2D lines, rectangles and bitmap text
// (Disp2D.cpp) and saves the back buffer as a BMP (DispScreenshot.cpp).
#pragma once

#include <windows.h>
#include <d3d8.h>

#include <vector>

#include "DispState.h"
#include "KelDevice.h"

class CKelFont2D;
struct GlyphInfo;

// One adapter mode as the display keeps it.
struct DisplayMode {
  WORD m_Width;
  WORD m_Height;
  BYTE m_Bits;     // the format's bytes per pixel x 8
  BYTE m_Refresh;  // Hz, cut to 8 bits
  DWORD m_Format;
};

struct AdapterInfo {
  GUID m_DeviceId;
  char m_Description[512];
  char m_Driver[512];
};

const int MAX_ADAPTERS = 4;
extern AdapterInfo g_Adapters[MAX_ADAPTERS];
extern int g_AdapterCount;

// Flags of PixelFormatInfo.
enum {
  PIXFMT_ALPHA = 0x1,
  PIXFMT_PALETTIZED = 0x2,
  PIXFMT_RGB = 0x4,
  PIXFMT_BUMP = 0x8,
  PIXFMT_COMPRESSED = 0x10,
};

struct PixelFormatInfo {
  const char* m_Name;
  DWORD m_Format;
  int m_BytesPerPixel;  // -1 when not a plain pixel format
  int m_AlphaBits;
  int m_ColorBits;
  DWORD m_Flags;
  int m_DepthBits;
  int m_StencilBits;
  int m_AlphaShift, m_RedShift, m_GreenShift, m_BlueShift;  // 8 - channel bits
  int m_AlphaPos, m_RedPos, m_GreenPos, m_BluePos;
};

// Any format the table lacks gives an empty name and bytes -1.
void GetFormatInfo(DWORD format, PixelFormatInfo* info);
// The symbolic name of a result code; codes without one are turned into text
// in a buffer of the calling thread that its next call overwrites.
const char* D3dErrorName(HRESULT hr);
// The line every release with a negative result logs, naming the source file
// and line as the engine's logs have always shown them.
void WarnBadRelease(HRESULT hr, const char* source, int line);
// Releases a device object (null: nothing), logs a negative result, clears the pointer.
template <typename T>
void ReleaseDispObject(T*& object, const char* source, int line) {
  if (!object) return;
  const HRESULT hr = static_cast<HRESULT>(object->Release());
  if (hr < 0) WarnBadRelease(hr, source, line);
  object = nullptr;
}
// Fills g_Adapters; the adapter count (at most MAX_ADAPTERS), 0 without Direct3D.
int EnumAdapters();

// Creation flags of CreateDevice and ResetDevice.
enum {
  DISP_ONE_BACKBUFFER = 0x1,
  DISP_TWO_BACKBUFFERS = 0x2,
  DISP_WINDOW_BACKBUFFER = 0x4,
  DISP_AUTO_DEPTH = 0x10,
  DISP_ANY_BITS_WEIGHTED = 0x20,
  DISP_REFERENCE = 0x40,
  DISP_WINDOWED = 0x80,
  DISP_ANY_BITS = 0x100,
  DISP_PURE_DEVICE = 0x200,
  DISP_SOFTWARE_VP = 0x400,
  DISP_VSYNC = 0x800,
  DISP_LOCKABLE = 0x1000,
  DISP_STENCIL = 0x2000,
};

// Display flags.
enum { DISPFLAG_PURE = 0x8 };

// Surface flags: set after every creation, they tell the engine's display
// set-up that textures may be larger than the back buffer.
enum { DISPSURF_LARGE_TEXTURES = 0x8 };

// g_DisplayStatus values.
enum { DISPSTATUS_OK = 0, DISPSTATUS_NO_D3D = 1, DISPSTATUS_NO_BUFFER = 2, DISPSTATUS_NO_DEVICE = 5 };
extern int g_DisplayStatus;

struct SProjectionCenter {
  float x = 0.0f;
  float y = 0.0f;
};
extern SProjectionCenter g_ProjectionCenter;

// The engine's vertex declarations for the vertex shaders it creates: the
// standard one reads stream 0 (v0 position, v1 normal, v2 texture
// coordinates, 32 bytes a vertex); the per-pixel-lighting one adds stream 1
// (v3 tangent, v4 binormal, v5 normal, 36 bytes a vertex).
inline constexpr DWORD k_StandardVertexDeclaration[] = {
    D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3), D3DVSD_REG(2, D3DVSDT_FLOAT2),
    D3DVSD_END()};
inline constexpr DWORD k_TangentVertexDeclaration[] = {
    D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3), D3DVSD_REG(2, D3DVSDT_FLOAT2),
    D3DVSD_STREAM(1), D3DVSD_REG(3, D3DVSDT_FLOAT3), D3DVSD_REG(4, D3DVSDT_FLOAT3), D3DVSD_REG(5, D3DVSDT_FLOAT3),
    D3DVSD_END()};

class CDispX8 : public CKelBaseDevice {
 public:
  static constexpr int NUM_RENDER_STATES = 256;
  static constexpr int NUM_STAGES = 4;
  static constexpr int NUM_STAGE_STATES = 29;
  static constexpr int MAX_STACK = 512;
  static constexpr int TEXT_BUFFER_SIZE = 4096;
  // One block a shader pass (1024 stages) with room for the mesh and land blocks.
  static constexpr int MAX_STATE_BLOCKS = 2048;
  // The calls all live blocks recorded together.
  static constexpr int MAX_STATE_BLOCK_ENTRIES = 65536;
  static constexpr DWORD NO_BLOCK_HANDLE = 0xFFFFFFFFu;  // EndStateBlock's handle when it fails
  // A pure device cannot be read back: its cached values start as this.
  static constexpr DWORD UNKNOWN_STATE = 0xFEDCBA87u;

  explicit CDispX8(int adapter);
  ~CDispX8() override;
  int Update() override { return 1; }

  void EnumModes();
  int FindMode(int width, int height, int bits, int refresh, int flags) const;
  int ChooseDepthFormat(int bits, int stencil, int preferred);
  void ChooseMultisample(int requested);
  int CreateDevice(int width, int height, int bits, int flags, int multisample, int refresh, int depthFormat);
  HRESULT ResetDevice(int width, int height, int bits, int flags, int multisample, int refresh, int depthFormat);
  void ReadCaps();
  void ReleaseAll();
  HRESULT Present();
  void* LockBackBuffer();
  void UnlockBackBuffer();
  void* ConvertPalette(const DWORD* entries, void* destination, int count) const;
  void SaveRenderTarget();
  void RestoreRenderTarget();
  HRESULT Clear(DWORD flags, D3DCOLOR color, float z, const float* rect);
  void SetViewportCenter(const float* rect, int inScreenUnits);

  // The state cache (DispState.cpp).
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT PushRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT PopRenderState();
  HRESULT SetTextureStageState(int stage, D3DTEXTURESTAGESTATETYPE state, DWORD value);
  HRESULT PushTextureStageState(int stage, D3DTEXTURESTAGESTATETYPE state, DWORD value);
  HRESULT PopTextureStageState();
  int PushAnchor();
  int PopToAnchor(int anchor);
  HRESULT SetVertexShader(DWORD handle);
  HRESULT SetPixelShader(DWORD handle);
  HRESULT SetStreamSource(int stream, IDirect3DVertexBuffer8* buffer, UINT stride);
  HRESULT SetIndices(IDirect3DIndexBuffer8* indices, UINT baseVertex);
  HRESULT SetTexture(int stage, IDirect3DBaseTexture8* texture);
  void LightEnable(int light, int enable);
  HRESULT SetCurrentTexturePalette(int palette);
  void ResetStateCache();
  int ReapplyStateCache();
  // State blocks: the calls recorded between Begin and End reach the device
  // but not the cache; applying a block writes its states into the cache, so
  // the cache always equals the device. A block the tables cannot hold is
  // refused at End (deleted on the device, handle NO_BLOCK_HANDLE). A reset
  // or a released device drops every block.
  HRESULT BeginStateBlock();
  HRESULT EndStateBlock(DWORD* handle);
  HRESULT ApplyStateBlock(DWORD handle);
  HRESULT DeleteStateBlock(DWORD handle);
  void DeleteAllStateBlocks();
  HRESULT CreateShaderFromFile(const char* name, DWORD* handle, int kind, const DWORD* declaration);
  HRESULT CreateShaderFromText(const DWORD* declaration, int kind, DWORD* handle, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  // 2D drawing and bitmap text (Disp2D.cpp), in the 640 x 480 space scaled by
  // m_ScaleX and m_ScaleY. The dynamic 2D buffers: DISPSTATUS_OK, or
  // DISPSTATUS_NO_BUFFER when one was not created (drawing then goes on
  // without it).
  static constexpr int MAX_TEXT_GLYPHS = 80;  // glyph quads per text draw
  int CreateDynamicBuffers();
  void ReleaseDynamicBuffers();
  void BeginDraw2D();
  void EndDraw2D();
  void BeginAlpha2D(D3DCOLOR color);
  HRESULT DrawLine2D(float x0, float y0, float x1, float y1, D3DCOLOR color);
  HRESULT DrawRect2D(const float* rect, int filled, D3DCOLOR color);
  // Formatted text longer than TEXT_BUFFER_SIZE - 1 characters is cut there.
  int PrintText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int GetTextExtent(float* width, float* height, int lineLimit, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  int MeasureText(float* width, float* height, int lineLimit, const char* text);
  void WordWrap(char* text, float wrapWidth);
  // One glyph quad at the text write pointer; false when VertexText is not
  // locked or already holds MAX_TEXT_GLYPHS pending quads.
  bool AddGlyphQuad(const GlyphInfo& glyph, const float* rect, D3DCOLOR color);
  HRESULT FlushText();

  // Screenshots (DispScreenshot.cpp): the back buffer as a 24-bit BMP under
  // the first free name prefix + digits + ".Bmp" (digits 0: prefix + ".Bmp").
  int SaveScreenshot(const char* prefix, int digits);
  int SaveBmp(const char* name, IDirect3DSurface8* surface);
  int LockSurface(IDirect3DSurface8** surface, D3DLOCKED_RECT* locked);

  // Direct3D objects.
  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
  int m_Adapter = 0;
  D3DDEVTYPE m_DeviceType = D3DDEVTYPE_HAL;
  DWORD m_Behavior = 0;
  IDirect3DSurface8* m_BackBuffer = nullptr;
  IDirect3DSurface8* m_SavedTarget = nullptr;
  IDirect3DSurface8* m_SavedDepth = nullptr;
  IDirect3DSurface8* m_LockSurface = nullptr;  // the 2D code's temporary lock surface

  // Modes.
  DisplayMode* m_Modes = nullptr;
  int m_NumModes = 0;
  int m_CurrentMode = -1;
  int m_CreationFlags = 0;
  D3DFORMAT m_AdapterFormat = D3DFMT_UNKNOWN;
  D3DPRESENT_PARAMETERS m_Params{};
  int m_Bits = 0;

  // Size.
  float m_Width = 0.0f;
  float m_Height = 0.0f;
  float m_ScaleX = 0.0f;
  float m_ScaleY = 0.0f;
  D3DVIEWPORT8 m_Viewport{};

  PixelFormatInfo m_BackBufferFormat{};
  PixelFormatInfo m_DepthFormat{};

  D3DCAPS8 m_Caps{};
  float m_MinTextureWidth = 1.0f, m_MinTextureHeight = 1.0f;
  float m_MaxTextureWidth = 0.0f, m_MaxTextureHeight = 0.0f;
  DWORD m_DisplayFlags = 0;
  DWORD m_SurfaceFlags = 0;
  bool m_CapsLogged = false;
  bool m_ModesLogged = false;
  float m_TextArea[4] = {0.0f, 0.0f, 640.0f, 480.0f};

  // LockBackBuffer.
  IDirect3DSurface8* m_LockedSurface = nullptr;
  void* m_LockedBits = nullptr;
  int m_LockPitch = 0;

  // The state cache. Off, every palette change reaches the device too (the
  // only call the cache ever skips), to tell a cache fault from a device one.
  bool m_CacheEnabled = true;
  bool m_RsSet[NUM_RENDER_STATES] = {};
  DWORD m_RsValue[NUM_RENDER_STATES] = {};
  bool m_TssSet[NUM_STAGES * NUM_STAGE_STATES] = {};
  DWORD m_TssValue[NUM_STAGES * NUM_STAGE_STATES] = {};
  DWORD m_VertexShader = 0;
  DWORD m_PixelShader = 0;
  IDirect3DVertexBuffer8* m_StreamBuffer[NUM_STAGES] = {};
  UINT m_StreamStride[NUM_STAGES] = {};
  IDirect3DIndexBuffer8* m_IndexBuffer = nullptr;
  UINT m_BaseVertexIndex = 0;
  IDirect3DBaseTexture8* m_Textures[NUM_STAGES] = {};
  DWORD m_LightMask = 0;
  int m_TexturePalette = -1;
  StateStackEntry m_Stack[MAX_STACK] = {};
  int m_StackDepth = 0;
  int m_NextAnchor = 0;
  // Anchors a full stack refused (PushAnchor gave -1): each is a level above
  // the whole stack, which the next PopToAnchor (-1) removes alone.
  int m_RefusedAnchors = 0;
  // The state blocks the display recorded, in the order of their entries in
  // the pool (both allocated at the first block, MAX_STATE_BLOCKS and
  // MAX_STATE_BLOCK_ENTRIES long). While recording, the entries of the block
  // under way follow the last block's.
  std::vector<SStateBlockRecord> m_Blocks;
  std::vector<SStateBlockEntry> m_BlockEntries;
  int m_NumBlocks = 0;
  int m_NumBlockEntries = 0;
  bool m_RecordingBlock = false;
  int m_RecordFirst = 0;
  bool m_RecordOverflow = false;  // the block under way lost a call: End refuses it

  // The shared text buffer of shader text, display text and BMP rows.
  char m_TextBuffer[TEXT_BUFFER_SIZE] = {};

  // 2D drawing. The hooks take over printing (the formatted, wrapped text),
  // flushing and measuring; the 3D engine routes text through its engine fonts
  // with them.
  using PrintHook = int (*)(const char* text);
  using FlushHook = void (*)(CDispX8* display);
  using MeasureHook = int (*)(float* width, float* height, int lineLimit, const char* text);
  CKelFont2D* m_CurrentFont = nullptr;  // null: text goes to standard output
  float m_TextX = 0.0f, m_TextY = 0.0f;  // the text cursor, virtual units
  IDirect3DTexture8* m_TextTexture = nullptr;  // the texture of the pending glyphs
  bool m_In2D = false;
  PrintHook m_PrintHook = nullptr;
  FlushHook m_FlushHook = nullptr;
  MeasureHook m_MeasureHook = nullptr;
  IDirect3DVertexBuffer8* m_VertexTex2D = nullptr;  // 4 vertices: lines and rectangles
  IDirect3DVertexBuffer8* m_VertexText = nullptr;   // MAX_TEXT_GLYPHS glyph quads
  IDirect3DIndexBuffer8* m_TextIndices = nullptr;   // two triangles a quad
  BYTE* m_TextWrite = nullptr;  // where the next glyph quad goes while VertexText is locked
  int m_PendingGlyphs = 0;      // glyph quads written since the last flush

 private:
  int TryCreate(D3DPRESENT_PARAMETERS* params);
  void SetupPresentFormat(int& width, int& height, int& bits, int refresh, bool keepWindowSize);
  void TakeBackBuffer();
  void MeasureBackBuffer(int width, int height);
  HRESULT CreateShader(int kind, const DWORD* declaration, const DWORD* code, DWORD* handle);
  bool Push(int key, DWORD value);
  bool RecordBlockEntry(SStateBlockEntry::EKind kind, int index, DWORD value, void* object = nullptr);
  void CompactBlockEntries();
  int FindStateBlock(DWORD handle) const;
  void ForgetStateBlock(int block);
};

extern CDispX8* g_Display;
// One below the number of the last screenshot saved; the next search starts there.
extern int g_ScreenshotCounter;
