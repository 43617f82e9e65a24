// The software device's objects. Every surface lives in system memory with
// pitch = width x bytes per pixel. Default-pool objects are counted by their
// device, because Reset refuses to run while any of them is alive.
#pragma once

#include <d3d8.h>

#include "PlatUnknown.h"
#include "SoftDraw.h"
#include "SoftFaults.h"
#include "SoftRaster.h"
#include "SoftStages.h"
#include "SoftFixedFunction.h"
#include "SoftVertexClip.h"
#include "SoftVertexFetch.h"
#include "SoftVertexShader.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CSoftD3D8;
class CSoftDevice;
class CSoftTexture;

// The limits of the software device; the caps report the same numbers.
constexpr int SOFT_MAX_TEXTURE_SIZE = 4096;
constexpr int SOFT_MAX_STAGES = 4;
constexpr int SOFT_MAX_STREAMS = 4;
constexpr int SOFT_MAX_LIGHTS = 8;
constexpr int SOFT_MAX_VS_CONSTANTS = 96;
constexpr int SOFT_MAX_PS_CONSTANTS = 8;
constexpr int SOFT_MAX_PALETTES = 4096;
constexpr int SOFT_NUM_RENDER_STATES = 256;
constexpr int SOFT_NUM_STAGE_STATES = 32;
constexpr int SOFT_NUM_TRANSFORMS = 512;
constexpr UINT SOFT_TEXTURE_MEMORY = 512u << 20;

// The largest texture side: the device's own, or a test's smaller one.
UINT SoftMaxTextureSize();
// The caps of the software device, in one place.
void SoftFillCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps);
// Validation of shader token streams and vertex declarations.
bool SoftCheckVertexShader(const DWORD* tokens, std::vector<DWORD>* copy);
bool SoftCheckPixelShader(const DWORD* tokens, std::vector<DWORD>* copy);
bool SoftCheckDeclaration(const DWORD* tokens, std::vector<DWORD>* copy);

// Held by every object of the layer, so that a count of the live ones shows
// what a caller leaked (SoftLiveObjects).
class CSoftLiveObject {
 public:
  explicit CSoftLiveObject(bool counted = true);
  CSoftLiveObject(const CSoftLiveObject&) = delete;
  CSoftLiveObject& operator=(const CSoftLiveObject&) = delete;
  ~CSoftLiveObject();

 private:
  bool m_Counted;
};

// What all the device's resources share: the link to the device that counts
// them (cleared when the device goes first).
class CSoftResource {
 public:
  CSoftResource(CSoftDevice* device, D3DPOOL pool);
  virtual ~CSoftResource();
  void Detach() { m_Device = nullptr; }
  CSoftDevice* Device() const { return m_Device; }
  D3DPOOL Pool() const { return m_Pool; }

 protected:
  CSoftDevice* m_Device;
  D3DPOOL m_Pool;
  CSoftLiveObject m_Live;
};

// A lock flag of our own image loaders (no D3DLOCK_ value uses the bit): the
// whole surface is locked and every byte of it will be written before
// anything reads it, so a surface not yet written need not be cleared first.
constexpr DWORD SOFT_LOCK_OVERWRITE = 0x40000000u;

// A new surface reads as zeros: its memory is cleared when it is first
// reached (a lock or the device's own access), unless a SOFT_LOCK_OVERWRITE
// lock comes first, so every surface is deterministic and a loader's one is
// written once.
class CSoftSurface : public CPlatUnknown<IDirect3DSurface8> {
 public:
  // kind: a plain surface owns its reference count; a texture level shares its
  // texture's; an implicit surface (back buffer, automatic depth) belongs to
  // the device and counts only the caller's references.
  enum EKind { PLAIN, LEVEL, IMPLICIT };
  // Depth buffers never lock; the back buffer only when the device was made
  // lockable and no scene is open.
  enum ELockRule { LOCK_ALWAYS, LOCK_NEVER, LOCK_BACKBUFFER };

  CSoftSurface(CSoftDevice* device, EKind kind, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
               CSoftTexture* container);
  ~CSoftSurface() override;

  // A level counts in its texture; an implicit surface at 0 stays at 0.
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect() override;

  SRasterTarget Target() { return {Bits(), m_Pitch, m_Format, static_cast<int>(m_Width), static_cast<int>(m_Height)}; }
  UINT Width() const { return m_Width; }
  UINT Height() const { return m_Height; }
  D3DFORMAT Format() const { return m_Format; }
  DWORD Usage() const { return m_Usage; }
  EKind Kind() const { return m_Kind; }
  ULONG ExternalRefs() const { return RefCount(); }
  bool Locked() const { return m_Locked; }
  void SetLockRule(ELockRule rule) { m_LockRule = rule; }
  // The device lets go of an implicit surface; it dies with the last reference.
  void Orphan();
  void Detach() { m_Device = nullptr; }
  CSoftDevice* Device() const { return m_Device; }
  D3DPOOL Pool() const { return m_Pool; }

 private:
  // A plain surface dies with its last reference, an implicit one only once orphaned.
  void LastReleased() override;
  // The pixels, cleared on the first access.
  std::uint8_t* Bits();

  CSoftLiveObject m_Live;  // a texture level counts with its texture
  CSoftDevice* m_Device;
  EKind m_Kind;
  CSoftTexture* m_Container;
  bool m_Orphan = false;
  UINT m_Width, m_Height;
  D3DFORMAT m_Format;
  DWORD m_Usage;
  D3DPOOL m_Pool;
  int m_Pitch;
  bool m_Locked = false;
  ELockRule m_LockRule = LOCK_ALWAYS;
  std::size_t m_Size;
  std::unique_ptr<std::uint8_t[]> m_Pixels;
  bool m_Defined = false;
};

class CSoftTexture : public CPlatUnknown<IDirect3DTexture8>, public CSoftResource {
 public:
  CSoftTexture(CSoftDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~CSoftTexture() override;

  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(m_Levels.size()); }
  HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) override;
  HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect(UINT Level) override;

  CSoftSurface* Level(UINT level) { return level < m_Levels.size() ? m_Levels[level].get() : nullptr; }
  // Levels 0 to n of a w x h texture: each half the last, at least 1.
  static UINT FullChain(UINT width, UINT height);

 private:
  std::vector<std::unique_ptr<CSoftSurface>> m_Levels;
};

class CSoftBuffer : public CSoftResource {
 public:
  CSoftBuffer(CSoftDevice* device, UINT length, DWORD usage, D3DPOOL pool)
      : CSoftResource(device, pool), m_Usage(usage), m_Data(length) {}
  HRESULT LockBytes(UINT offset, UINT size, BYTE** data, DWORD flags);
  HRESULT UnlockBytes();
  const std::vector<std::uint8_t>& Data() const { return m_Data; }

 protected:
  DWORD m_Usage;
  std::vector<std::uint8_t> m_Data;
  int m_LockCount = 0;
};

class CSoftVertexBuffer : public CPlatUnknown<IDirect3DVertexBuffer8>, public CSoftBuffer {
 public:
  CSoftVertexBuffer(CSoftDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
      : CSoftBuffer(device, length, usage, pool), m_Fvf(fvf) {}
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override {
    return LockBytes(OffsetToLock, SizeToLock, ppbData, Flags);
  }
  HRESULT Unlock() override { return UnlockBytes(); }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

 private:
  DWORD m_Fvf;
};

class CSoftIndexBuffer : public CPlatUnknown<IDirect3DIndexBuffer8>, public CSoftBuffer {
 public:
  CSoftIndexBuffer(CSoftDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : CSoftBuffer(device, length, usage, pool), m_Format(format) {}
  HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override {
    return LockBytes(OffsetToLock, SizeToLock, ppbData, Flags);
  }
  HRESULT Unlock() override { return UnlockBytes(); }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;
  D3DFORMAT Format() const { return m_Format; }

 private:
  D3DFORMAT m_Format;
};

// One recorded Set* call of a state block.
struct SStateOp {
  enum EKind {
    RENDER_STATE,
    STAGE_STATE,
    TEXTURE,
    TRANSFORM,
    MATERIAL,
    LIGHT,
    LIGHT_ENABLE,
    STREAM,
    INDICES,
    VERTEX_SHADER,
    PIXEL_SHADER,
    VS_CONSTANT,
    PS_CONSTANT
  };
  EKind m_Kind;
  DWORD m_A = 0;                 // state, stage, stream, light or register
  DWORD m_B = 0;                 // value, stage state, stride or base index
  IUnknown* m_Object = nullptr;  // texture or buffer, referenced while the block lives
  std::vector<std::uint8_t> m_Data;
};

struct SStateBlock {
  std::vector<SStateOp> m_Ops;
  ~SStateBlock();
};

class CSoftDevice : public CPlatUnknown<IDirect3DDevice8> {
 public:
  CSoftDevice(CSoftD3D8* d3d, D3DDEVTYPE type, HWND window, DWORD behavior);
  ~CSoftDevice() override;
  // Builds the swap chain for the parameters (filled in where 0).
  HRESULT Init(D3DPRESENT_PARAMETERS* params);

  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT GetDirect3D(IDirect3D8** ppD3D8) override;
  HRESULT GetDeviceCaps(D3DCAPS8* pCaps) override;
  HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
  HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                  const void* pDirtyRegion) override;
  HRESULT GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer) override;
  HRESULT GetFrontBuffer(IDirect3DSurface8* pDestSurface) override;
  HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                        IDirect3DTexture8** ppTexture) override;
  HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                             IDirect3DVertexBuffer8** ppVertexBuffer) override;
  HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                            IDirect3DIndexBuffer8** ppIndexBuffer) override;
  HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, BOOL Lockable,
                             IDirect3DSurface8** ppSurface) override;
  HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                    IDirect3DSurface8** ppSurface) override;
  HRESULT CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format, IDirect3DSurface8** ppSurface) override;
  HRESULT CopyRects(IDirect3DSurface8* pSourceSurface, const RECT* pSourceRectsArray, UINT cRects,
                    IDirect3DSurface8* pDestinationSurface, const POINT* pDestPointsArray) override;
  HRESULT SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) override;
  HRESULT GetRenderTarget(IDirect3DSurface8** ppRenderTarget) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
  HRESULT SetViewport(const D3DVIEWPORT8* pViewport) override;
  HRESULT GetViewport(D3DVIEWPORT8* pViewport) override;
  HRESULT SetMaterial(const D3DMATERIAL8* pMaterial) override;
  HRESULT GetMaterial(D3DMATERIAL8* pMaterial) override;
  HRESULT SetLight(DWORD Index, const D3DLIGHT8* pLight) override;
  HRESULT GetLight(DWORD Index, D3DLIGHT8* pLight) override;
  HRESULT LightEnable(DWORD Index, BOOL Enable) override;
  HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(DWORD* pToken) override;
  HRESULT ApplyStateBlock(DWORD Token) override;
  HRESULT DeleteStateBlock(DWORD Token) override;
  HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override;
  HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
  HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
  HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT ValidateDevice(DWORD* pNumPasses) override;
  HRESULT SetPaletteEntries(UINT PaletteNumber, const PALETTEENTRY* pEntries) override;
  HRESULT GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override;
  HRESULT SetCurrentTexturePalette(UINT PaletteNumber) override;
  HRESULT GetCurrentTexturePalette(UINT* pPaletteNumber) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices, UINT StartIndex,
                               UINT PrimitiveCount) override;
  HRESULT CreateVertexShader(const DWORD* pDeclaration, const DWORD* pFunction, DWORD* pHandle, DWORD Usage) override;
  HRESULT SetVertexShader(DWORD Handle) override;
  HRESULT GetVertexShader(DWORD* pHandle) override;
  HRESULT DeleteVertexShader(DWORD Handle) override;
  HRESULT SetVertexShaderConstant(DWORD Register, const void* pConstantData, DWORD ConstantCount) override;
  HRESULT GetVertexShaderConstant(DWORD Register, void* pConstantData, DWORD ConstantCount) override;
  HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) override;
  HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) override;
  HRESULT GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) override;
  HRESULT CreatePixelShader(const DWORD* pFunction, DWORD* pHandle) override;
  HRESULT SetPixelShader(DWORD Handle) override;
  HRESULT GetPixelShader(DWORD* pHandle) override;
  HRESULT DeletePixelShader(DWORD Handle) override;
  HRESULT SetPixelShaderConstant(DWORD Register, const void* pConstantData, DWORD ConstantCount) override;
  HRESULT GetPixelShaderConstant(DWORD Register, void* pConstantData, DWORD ConstantCount) override;

  // Resource book-keeping.
  void AddResource(CSoftResource* resource);
  void RemoveResource(CSoftResource* resource);
  void AddSurface(CSoftSurface* surface);
  void RemoveSurface(CSoftSurface* surface);
  void Lose();
  bool CanLockBackBuffer() const { return (m_Params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) && !m_InScene; }

 private:
  enum ELost { NOT_LOST, LOST, NOT_RESET };
  struct SLight {
    D3DLIGHT8 m_Light{};
    bool m_Set = false;
    bool m_Enabled = false;
  };
  struct SStream {
    IDirect3DVertexBuffer8* m_Buffer = nullptr;
    UINT m_Stride = 0;
  };
  struct SVertexShader {
    std::vector<DWORD> m_Declaration;
    std::vector<DWORD> m_Function;  // empty: fixed-function declaration only
    DWORD m_Usage = 0;
    SSoftFetchLayout m_Layout;  // what the declaration fetches
    SSoftVsProgram m_Program;   // the function decoded (no operations without one)
  };

  HRESULT BuildSwapChain(D3DPRESENT_PARAMETERS* params);
  void ReleaseSwapChain();
  void SetDefaultStates();
  void UnbindAll();
  void ResetViewportToTarget();
  void ApplyPresentationMode();
  bool Recording(SStateOp::EKind kind, DWORD a, DWORD b, IUnknown* object, const void* data, std::size_t size);
  // Drawing (D3D8Draw.cpp): the checks every draw shares, the fetch of
  // pretransformed vertices, and what the rasterizer is handed.
  HRESULT CheckDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT firstVertex, UINT vertexCount);
  void FetchVertices(UINT firstVertex, UINT vertexCount);
  void DrawFetched(D3DPRIMITIVETYPE type, const std::uint32_t* indices, UINT indexCount, UINT primitiveCount);
  void BuildStageSetup(SSoftStageSetup* setup, SSoftTexture* textures);
  SSoftDrawTarget DrawTarget();
  bool Pretransformed() const;
  // The vertex stage (SoftVertexStage.cpp): untransformed vertices and
  // vertex shaders fetched, transformed, clipped and placed, then drawn.
  HRESULT DrawUntransformed(D3DPRIMITIVETYPE type, UINT firstVertex, UINT vertexCount, const std::uint32_t* indices,
                            UINT indexCount, UINT primitiveCount);
  // The fetch layout of the current vertex shader or FVF code (null: an FVF
  // code the fetch cannot read), and the streams as it reads them.
  const SSoftFetchLayout* DrawLayout();
  SSoftFetchStreams DrawStreams() const;
  const SVertexShader* CurrentShader() const;
  void VertexStates(SSoftVertexStates* states);
  int DefaultPoolObjects() const;
  static bool IsShaderHandle(DWORD handle) { return (handle & 1) != 0; }

  CSoftLiveObject m_Live;
  CSoftD3D8* m_D3D;
  D3DDEVTYPE m_Type;
  HWND m_Window;
  DWORD m_Behavior;
  bool m_Pure;
  ELost m_Lost = NOT_LOST;
  bool m_InScene = false;
  D3DPRESENT_PARAMETERS m_Params{};

  CSoftSurface* m_BackBuffer = nullptr;
  CSoftSurface* m_AutoDepth = nullptr;
  CSoftSurface* m_RenderTarget = nullptr;  // referenced unless implicit
  CSoftSurface* m_DepthStencil = nullptr;

  std::set<CSoftResource*> m_Resources;
  std::set<CSoftSurface*> m_Surfaces;

  std::array<DWORD, SOFT_NUM_RENDER_STATES> m_RenderStates{};
  std::array<std::array<DWORD, SOFT_NUM_STAGE_STATES>, SOFT_MAX_STAGES> m_StageStates{};
  std::array<IDirect3DBaseTexture8*, SOFT_MAX_STAGES> m_Textures{};
  std::array<SStream, SOFT_MAX_STREAMS> m_Streams{};
  IDirect3DIndexBuffer8* m_Indices = nullptr;
  UINT m_BaseVertexIndex = 0;
  DWORD m_VertexShader = 0;
  DWORD m_PixelShader = 0;
  std::vector<D3DMATRIX> m_Transforms;
  D3DVIEWPORT8 m_Viewport{};
  D3DMATERIAL8 m_Material{};
  std::vector<SLight> m_Lights;
  std::array<std::array<float, 4>, SOFT_MAX_VS_CONSTANTS> m_VsConstants{};
  std::array<std::array<float, 4>, SOFT_MAX_PS_CONSTANTS> m_PsConstants{};
  std::vector<std::array<PALETTEENTRY, 256>> m_Palettes;
  std::vector<bool> m_PaletteSet;
  UINT m_CurrentPalette = 0xFFFF;

  // Shader handles: vertex shaders odd (never an FVF code, never 0), pixel
  // shaders their index + 1. Both survive Reset.
  std::vector<std::unique_ptr<SVertexShader>> m_VertexShaders;
  std::vector<std::unique_ptr<std::vector<DWORD>>> m_PixelShaders;

  // Scratch of the draws, kept to spare an allocation a draw.
  std::vector<SSoftVertex> m_DrawVertices;
  std::vector<std::uint32_t> m_DrawIndices;
  std::vector<SSoftVsInput> m_VsInputs;
  std::vector<SSoftVsOutput> m_VsOutputs;
  CSoftVertexClipper m_Clipper;
  SSoftFixedSetup m_FixedSetup;
  SSoftFetchLayout m_FvfLayout;  // of m_FvfLayoutCode, read again when the code changes
  DWORD m_FvfLayoutCode = 0xFFFFFFFFu;
  bool m_FvfLayoutOk = false;

  std::map<DWORD, std::unique_ptr<SStateBlock>> m_StateBlocks;
  std::unique_ptr<SStateBlock> m_Recording;
  DWORD m_NextStateBlock = 1;
};

class CSoftD3D8 : public CPlatUnknown<IDirect3D8> {
 public:
  CSoftD3D8();
  UINT GetAdapterCount() override;
  HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier) override;
  UINT GetAdapterModeCount(UINT Adapter) override;
  HRESULT EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) override;
  HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
  HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat, D3DFORMAT BackBufferFormat,
                          BOOL Windowed) override;
  HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                            D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                     D3DMULTISAMPLE_TYPE MultiSampleType) override;
  HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                 D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
  HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) override;
  HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                       D3DPRESENT_PARAMETERS* pPresentationParameters,
                       IDirect3DDevice8** ppReturnedDeviceInterface) override;

  // Formats the device offers as textures: the ones its sampler reads, or a
  // test's list. Of its own, R8G8B8 is not one: a 24-bit format is for image
  // surfaces only, so true colour in a texture is X8R8G8B8.
  static bool IsTextureFormat(D3DFORMAT format);
  // Formats of plain image surfaces the checks vouch for: the sampler's and R8G8B8.
  static bool IsImageSurfaceFormat(D3DFORMAT format);

 private:
  ~CSoftD3D8() override = default;
  CSoftLiveObject m_Live;
  void ReadModes();
  bool ValidAdapter(UINT adapter) { return adapter < GetAdapterCount(); }

  std::vector<D3DDISPLAYMODE> m_Modes;
};

// The presentation side (D3D8Present.cpp): the only code here that speaks SDL.
// Copies a colour target into the window, scaled to its client area keeping
// the aspect; false when the window has no surface to show.
bool SoftPresentToWindow(HWND window, const SRasterTarget& source);
// Switches the window between desktop full screen and windowed.
void SoftSetWindowFullscreen(HWND window, bool fullscreen);
// The window's client size; false without a window.
bool SoftWindowClientSize(HWND window, int* width, int* height);
// The desktop mode and the sizes the adapter offers.
bool SoftDesktopMode(D3DDISPLAYMODE* mode);
void SoftListModeSizes(std::vector<D3DDISPLAYMODE>* sizes);
// The present dump of the test mode (D3D8PresentDump.cpp): with
// ORVALE_PRESENT_DUMP set, the frame as a numbered BMP in that folder.
void SoftDumpPresentedFrame(const SRasterTarget& source);
