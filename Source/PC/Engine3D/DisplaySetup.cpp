// Body of DisplaySetup.h.
#include "DisplaySetup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <d3d8.h>

#include "Dispx8.h"
#include "KelIni.h"
#include "KelPrint.h"
#include "KelString.h"
#include "KelSysInfo.h"
#include "KelSystem.h"
#include "KelTimer.h"
#include "Mot3dInit.h"
#include "KelFontEx.h"
#include "SpecialFx.h"
#include "SpriteBatch.h"
#include "ShaderLibrary.h"
#include "ShaderValidation.h"
#include "Shader.h"

// Turns the settings of the main ini into a window, a Direct3D 8 device and the engine flags that
// describe what the device can do. DisplayInit does this from scratch, and SetDefaultRenderStates
// then relies on the flags and capabilities it settled. ChangeDisplayMode releases what depends on
// the device, either resets it or runs DisplayInit again, and rebuilds the rest. The shared state
// is g_Display, g_EngineFlags and g_EngineState, which is -1 while a set-up is under way and 1
// once it has succeeded. RebuildShaders converts and prepares the shaders again after a change of
// vertex path.
void (*FirstRunDisplayHook)(int* width, int* height) = nullptr;
D3DCOLOR g_FogColour = 0;
float g_FogStart = 0.0f, g_FogEnd = 0.0f, g_FogDensity = 0.0f;
int g_SpecularOn = 1;
int g_MultiPass = 1;
namespace {

// 1 while ChangeDisplayMode runs: the window messages of a reset come back
// into the engine's window hook, which must not start a second change.
int s_ChangingMode = 0;

// The main window's styles: a visible overlapped window, or a visible pop-up
// with a system menu for full screen.
constexpr DWORD k_WindowedStyle = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
constexpr DWORD k_FullScreenStyle = WS_POPUP | WS_VISIBLE | WS_SYSMENU;
// For the pop-up, 0x80000000 + 0x10000000 + 0x00080000 = 0x90080000. The assertion stops the build
// if an edit changes either style.
static_assert(k_WindowedStyle == 0x10CF0000 && k_FullScreenStyle == 0x90080000, "window styles");
constexpr int DEVICE_NAME_SIZE = 32;

// Only a main ini with reserved room takes the entries that the set-up adds.
bool IniHasRoom() { return g_MainIni && g_MainIni->m_EntryPoolSize > 0; }

// Setting the style alone does not redraw the frame; that takes a SetWindowPos with
// SWP_FRAMECHANGED, which CreateWindowedDevice makes later.
void SetWindowStyle(int windowed) {
  if (g_MainWindow)
    SetWindowLongA(g_MainWindow, GWL_STYLE, static_cast<LONG>(windowed ? k_WindowedStyle : k_FullScreenStyle));
}

// The work area, or a 640 x 480 one at the origin when the system cannot say.
RECT WorkArea() {
  RECT work{0, 0, 640, 480};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// Clamps the size to the work area and gives the position a quarter of the
// free space from its origin.
void FitToWorkArea(const RECT& work, int* width, int* height, int* x, int* y) {
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  // Clamped before the position is worked out, so the free space is not negative. In a 1280 x 984
  // area starting at (0, 40), an 800 x 600 window goes to x = 480 / 4 = 120 and y = 40 + 384 / 4 =
  // 136.
  if (*width > workWidth) *width = workWidth;
  if (*height > workHeight) *height = workHeight;
  *x = work.left + (workWidth - *width) / 4;
  *y = work.top + (workHeight - *height) / 4;
}

// Sizes the window to a client area of width x height (a frame added with
// g_EnlargeWindow; two passes when the frame appears only now, after full
// screen) and creates the device for it.
int CreateWindowedDevice(int width, int height, int bits, int flags, int multisample, int refresh,
                         int previousWindowed) {
  const RECT work = WorkArea();
  int x = 0, y = 0;
  FitToWorkArea(work, &width, &height, &x, &y);
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  // Without a main window the loop does nothing and the device is still created.
  for (int pass = 0; pass < 2 && g_MainWindow; ++pass) {
    if (pass == 1 && !(g_EnlargeWindow && previousWindowed == 0)) break;
    int outerWidth = width, outerHeight = height;
    if (g_EnlargeWindow) {
      RECT window{}, client{};
      GetWindowRect(g_MainWindow, &window);
      GetClientRect(g_MainWindow, &client);
      // Window size less client size is the frame: 656 x 519 around 640 x 480 means 16 x 39, so a
      // client of 800 x 600 needs a window of 816 x 639.
      outerWidth += (window.right - window.left) - (client.right - client.left);
      outerHeight += (window.bottom - window.top) - (client.bottom - client.top);
      // This limits the window only. CreateDevice below still gets the client size that was asked
      // for, so the two can differ when the frame does not fit.
      if (outerWidth > workWidth) outerWidth = workWidth;
      if (outerHeight > workHeight) outerHeight = workHeight;
    }
    SetWindowPos(g_MainWindow, HWND_NOTOPMOST, x, y, outerWidth, outerHeight,
                 SWP_ASYNCWINDOWPOS | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
  }
  return g_Display->CreateDevice(width, height, bits, flags, multisample, refresh, -1);
}

// The largest power of two not above limit; 1 when there is none.
float PowerOfTwoBelow(float limit) {
  // A limit of 1000 gives 512, and 1024 gives 1024 itself. A limit below 2, even 0, gives 1.
  float size = 1.0f;
  while (size * 2.0f <= limit) size *= 2.0f;
  return size;
}

// What the device really gave, for the settings file.
void WriteBackDeviceSettings() {
  const D3DMULTISAMPLE_TYPE multisample = g_Display->m_Params.MultiSampleType;
  // Types from 2 up equal their number of samples, and no multisampling is written as 1.
  g_MainIni->SetNumber("Display", "MultiSample", multisample > 1 ? static_cast<double>(multisample) : 1.0);
  const int adapter = g_Display->m_Adapter;
  g_MainIni->SetString("Display", "Device", adapter < g_AdapterCount ? g_Adapters[adapter].m_Description : "");
  // A window runs at the desktop's mode: the nearest table mode (or none, -1)
  // is not what it shows.
  int refresh = -1;
  if (!g_Display->m_Params.Windowed && g_Display->m_CurrentMode >= 0 &&
      g_Display->m_CurrentMode < g_Display->m_NumModes) {
    refresh = g_Display->m_Modes[g_Display->m_CurrentMode].m_Refresh;
  } else {
    D3DDISPLAYMODE mode{};
    if (g_Display->m_D3D && SUCCEEDED(g_Display->m_D3D->GetAdapterDisplayMode(static_cast<UINT>(adapter), &mode)))
      refresh = static_cast<int>(mode.RefreshRate);
  }
  // Still -1 when neither source could answer; the setting then keeps its old value.
  if (refresh >= 0) g_MainIni->SetNumber("Display", "RefreshRate", refresh);
  const DWORD behavior = g_Display->m_Behavior;
  // Uses the same scale that DisplayCreationFlags reads, so the next start asks for the kind of
  // vertex processing obtained now.
  g_MainIni->SetNumber("3dEngine", "HwSupport",
                       (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)  ? 0
                       : (behavior & D3DCREATE_MIXED_VERTEXPROCESSING) ? 1
                                                                       : 2);
}

// The vertex-processing bits from [3dEngine] "T&L" and the device's shader versions.
void ChooseVertexPath() {
  // Needs the created device's capabilities and ENGINE_HW_TNL already decided. "T&L" 2 with shader
  // version 1 or more gives hardware shaders. "T&L" 1 on such a device sets just ENGINE_FIXED_TNL,
  // the case in which neither kind of vertex shader is decided and the static buffers come in two
  // pairs. With version 0, software shaders are chosen unless the device is pure.
  const int tnl = MainInt("3dEngine", "T&L", 1);
  const int vertexShaders = static_cast<int>(D3DSHADER_VERSION_MAJOR(g_Display->m_Caps.VertexShaderVersion));
  if (tnl > 1 && vertexShaders >= 1) {
    g_EngineFlags |= ENGINE_HW_VERTEX_SHADERS;
  } else if (!(g_EngineFlags & ENGINE_HW_TNL)) {
    g_EngineFlags |= ENGINE_NO_VERTEX_SHADERS;
  } else {
    g_EngineFlags |= ENGINE_FIXED_TNL;
    // Shaders then run through software vertex processing, which a pure device lacks.
    if (vertexShaders == 0)
      g_EngineFlags |= (g_Display->m_DisplayFlags & DISPFLAG_PURE) ? ENGINE_NO_VERTEX_SHADERS : ENGINE_SW_VERTEX_SHADERS;
  }
  // The version numbers keep the major part above the minor, so a plain comparison orders them.
  // This choice does not depend on the vertex path.
  if (g_Display->m_Caps.PixelShaderVersion >= D3DPS_VERSION(1, 1)) g_EngineFlags |= ENGINE_PIXEL_SHADERS;
}

// Stencil bits in the chosen format count only if the device really has a depth surface.
bool HasStencil() { return g_Display->m_Params.EnableAutoDepthStencil && g_Display->m_DepthFormat.m_StencilBits > 0; }

// The effect switches from [SpecialFx] and what the device can do.
void ChooseSpecialFx() {
  // Rebuilt from nothing, so switches from an earlier device do not linger.
  // ENGINE_NO_VERTEX_SHADERS and ENGINE_PIXEL_SHADERS must be settled before, as the water choice
  // reads them.
  g_SpecialFxFlags = 0;
  const bool hwTnL = (g_EngineFlags & ENGINE_HW_TNL) != 0;
  if (hwTnL) {
    const int mirror = MainInt("SpecialFx", "Mirror", 1);
    // "Mirror" 1 falls back to a texture when there is no stencil, a negative value forces the
    // texture, and 2 or more asks for plain mirrors without testing for stencil.
    if (mirror < 0 || (mirror == 1 && !HasStencil())) g_SpecialFxFlags |= FX_MIRRORS | FX_MIRROR_TEXTURE;
    else if (mirror >= 1) g_SpecialFxFlags |= FX_MIRRORS;
  }
  const int water = MainInt("SpecialFx", "Water", 2);
  if (water == 0) return;
  g_SpecialFxFlags |= FX_WATER;
  // "Water" 2 wants shaders and falls back to bump mapping; 1 goes straight to bump mapping. If
  // the device lacks that too, FX_WATER is taken away again.
  if (water > 1 && hwTnL && !(g_EngineFlags & ENGINE_NO_VERTEX_SHADERS) && (g_EngineFlags & ENGINE_PIXEL_SHADERS))
    g_SpecialFxFlags |= FX_WATER_EFFECT;
  else if (g_Display->m_Caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP)
    g_SpecialFxFlags |= FX_WATER_BUMP;
  else
    g_SpecialFxFlags &= ~FX_WATER;
}

DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void SetFog() {
  const int fog = MainInt("Display", "Fog", 1);
  if (fog != 0) g_EngineFlags |= ENGINE_FOG;
  else g_EngineFlags &= ~ENGINE_FOG;
  // A negative setting keeps the fog configured for shaders but off on the device.
  g_Display->SetRenderState(D3DRS_FOGENABLE, fog > 0 ? 1 : 0);
  g_Display->SetRenderState(D3DRS_FOGCOLOR, g_FogColour);
  D3DFOGMODE mode = D3DFOG_LINEAR;
  // The sign is dropped to pick the curve: -2 sets ENGINE_FOG and the exponential mode with the
  // device's fog disabled. 0 also lands in the default case, so the linear states are set even
  // with fog off.
  switch (fog < 0 ? -fog : fog) {
    case 2:
      KelPrint("\tExp Fog On\n");
      mode = D3DFOG_EXP;
      break;
    case 3:
      KelPrint("\tExp2 Fog On\n");
      mode = D3DFOG_EXP2;
      break;
    default: KelPrint("\tLinear Fog On\n"); break;
  }
  g_Display->SetRenderState(D3DRS_FOGTABLEMODE, mode);
  if (mode == D3DFOG_LINEAR) {
    // Start and end both 0 draw no fog: the device fogs only a range that has a length.
    g_Display->SetRenderState(D3DRS_FOGSTART, FloatBits(g_FogStart));
    g_Display->SetRenderState(D3DRS_FOGEND, FloatBits(g_FogEnd));
  } else {
    g_Display->SetRenderState(D3DRS_FOGDENSITY, FloatBits(g_FogDensity));
  }
}

// Sets the filters of all stages from the ini. The result is that of the last call, not a summary
// of them.
HRESULT SetFilters() {
  int blurMin = MainInt("Display", "BlurMin", 2);
  int blurMax = MainInt("Display", "BlurMax", 2);
  const int mip = MainInt("Display", "MipFilter", 2);
  HRESULT hr = g_Display->SetTextureStageState(0, D3DTSS_MIPFILTER, static_cast<DWORD>(mip));
  int anisotropy = MainInt("Display", "AnisotropyLevel", 1);
  if (anisotropy < 1) anisotropy = 1;
  const int maxAnisotropy = static_cast<int>(g_Display->m_Caps.MaxAnisotropy);
  // A device that reports no maximum still filters with 1.
  if (maxAnisotropy >= 1 && anisotropy > maxAnisotropy) anisotropy = maxAnisotropy;
  hr = g_Display->SetTextureStageState(0, D3DTSS_MAXANISOTROPY, static_cast<DWORD>(anisotropy));
  // The filters must agree with the level: above 1 both are raised to anisotropic (3), otherwise
  // both are held to linear (2) at most. Level 4 on a device with maximum 2 becomes 2 and still
  // filters anisotropically; "BlurMin" 3 with level 1 becomes 2.
  if (anisotropy > 1) {
    if (blurMin < D3DTEXF_ANISOTROPIC) blurMin = D3DTEXF_ANISOTROPIC;
    if (blurMax < D3DTEXF_ANISOTROPIC) blurMax = D3DTEXF_ANISOTROPIC;
  } else {
    if (blurMin >= D3DTEXF_LINEAR) blurMin = D3DTEXF_LINEAR;
    if (blurMax >= D3DTEXF_LINEAR) blurMax = D3DTEXF_LINEAR;
  }
  // "MipFilter" applies to stage 0 alone; the others take the nearest mip level.
  for (int stage = 1; stage < CDispX8::NUM_STAGES; ++stage)
    hr = g_Display->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_POINT);
  for (int stage = 0; stage < CDispX8::NUM_STAGES; ++stage) {
    hr = g_Display->SetTextureStageState(stage, D3DTSS_MINFILTER, static_cast<DWORD>(blurMin));
    hr = g_Display->SetTextureStageState(stage, D3DTSS_MAGFILTER, static_cast<DWORD>(blurMax));
  }
  return hr;
}

// The device's 8-bit palettes are lost with it: every page that holds a slot
// gives its palette again (a palette entry is laid out as the bitmap's).
void RestorePalettes() {
  if (!g_TexturePages || !g_Display->m_Device) return;
  for (int i = 0; i < g_NumTexturePages; ++i) {
    const STexPage& page = g_TexturePages[i];
    // A negative slot means the page has no device palette. SetPaletteEntries reads 256 entries,
    // so m_Palette has to hold that many.
    if (page.m_PaletteSlot >= 0 && page.m_Bitmap.m_Palette)
      g_Display->m_Device->SetPaletteEntries(static_cast<UINT>(page.m_PaletteSlot),
                                             reinterpret_cast<const PALETTEENTRY*>(page.m_Bitmap.m_Palette));
  }
}

void ClearWholeTarget() {
  if (!g_Display->m_Device) return;
  // The flags must match the surfaces that exist, because Direct3D refuses to clear a depth or
  // stencil buffer that is not there.
  const DWORD flags = HasStencil() ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL
                      : g_Display->m_Params.EnableAutoDepthStencil ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER
                                                                  : D3DCLEAR_TARGET;
  g_Display->Clear(flags, 0, 0.5f, nullptr);
}

}  // namespace

// Picks a row of k_FirstRunModes from the processor speed and moves one row up for hardware
// transform. It asks the Direct3D object for capabilities and not the device, since DisplayInit
// calls it before the device is created.
void SetFirstRunDisplay(int* width, int* height) {
  g_CpuMhz = GetCpuMhz();
  // A 1500 MHz processor gets row 2, and row 3 if the card transforms in hardware and the table
  // goes that far.
  int row = g_CpuMhz < 300 ? 0 : g_CpuMhz < 1024 ? 1 : g_CpuMhz < 2048 ? 2 : 3;
  D3DCAPS8 caps{};
  const bool hwTnL =
      g_Display && g_Display->m_D3D &&
      SUCCEEDED(g_Display->m_D3D->GetDeviceCaps(static_cast<UINT>(g_Display->m_Adapter), D3DDEVTYPE_HAL, &caps)) &&
      (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  int tnl = 1;
  if (hwTnL) {
    if (D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion) != 0) tnl = 2;
    if (row < NUM_FIRST_RUN_MODES - 1) ++row;
  }
  // Written at once because DisplayInit reads "T&L" back right after this call to set
  // ENGINE_HW_TNL.
  if (g_MainIni) g_MainIni->SetNumber("3dEngine", "T&L", tnl);
  *width = k_FirstRunModes[row][0];
  *height = k_FirstRunModes[row][1];
  if (IniHasRoom()) {
    // Stops later starts from choosing again. Without room in the ini it is not stored, nor is the
    // chosen mode.
    g_MainIni->SetNumber("3dEngine", "1stTime", 0);
    g_MainIni->SetNumber("Display", "Width", k_FirstRunModes[row][0]);
    g_MainIni->SetNumber("Display", "Height", k_FirstRunModes[row][1]);
    g_MainIni->SetNumber("Display", "Bits", k_FirstRunModes[row][2]);
    g_MainIni->SetNumber("SpecialFx", "Mirror", row >= 1 ? 1 : 0);
  }
  // Runs last, so the hook can change the size being returned; the ini keeps the one from the
  // table.
  if (FirstRunDisplayHook) FirstRunDisplayHook(width, height);
}

// Reads g_Windowed, so DisplayInit must have set that first.
int DisplayCreationFlags() {
  int flags = DISP_ONE_BACKBUFFER | DISP_ANY_BITS_WEIGHTED;
  if (MainInt("3dEngine", "ZBuffer", 1)) flags |= DISP_AUTO_DEPTH | DISP_STENCIL;
  if (g_Windowed) flags |= DISP_WINDOWED | DISP_WINDOW_BACKBUFFER;
  if (MainInt("Display", "NoHard", 0)) flags |= DISP_REFERENCE;
  // 2 asks for a pure device and 0 or less for software vertex processing; 1 sets neither flag.
  const int hwSupport = MainInt("3dEngine", "HwSupport", 1);
  if (hwSupport == 2) flags |= DISP_PURE_DEVICE;
  if (hwSupport <= 0) flags |= DISP_SOFTWARE_VP;
  if (MainInt("Display", "VSync", 0)) flags |= DISP_VSYNC;
  if (MainInt("3dEngine", "BackBufLockable", 0)) flags |= DISP_LOCKABLE;
  return flags;
}

bool DisplayInit(int width, int height, int useGivenSize) {
  // Three states: -1 with no display yet, 0 after full screen, 1 after a window. It is taken
  // before CreateDevice can change the flags.
  const int previousWindowed = g_Display ? ((g_Display->m_CreationFlags & DISP_WINDOWED) != 0) : -1;
  // ChooseVertexPath only adds bits, so those of the previous device must go first.
  g_EngineFlags &= ~ENGINE_VERTEX_PATH;
  // Early returns below leave this at -1; only the end of the function sets 1.
  g_EngineState = -1;
  g_Windowed = MainInt("Display", "Window", 1) != 0;
  SetWindowStyle(g_Windowed);

  char device[DEVICE_NAME_SIZE];
  if (g_MainIni) g_MainIni->GetString("Display", "Device", "NULL", device, sizeof device);
  else Strncpy(device, "NULL", sizeof device);
  const int adapters = EnumAdapters();
  int adapter = 0;
  if (MainInt("Display", "Auto2ndCard", 0)) {
    adapter = adapters >= 2 ? 1 : 0;
  } else {
    // Compares names without regard to case. If none matches, as on a first start with the "NULL"
    // default, adapter 0 stays.
    for (int i = 0; i < adapters; ++i)
      if (StrICmp(g_Adapters[i].m_Description, device) == 0) {
        adapter = i;
        break;
      }
  }
  std::printf("\tDisplay Device: %s\n", g_Adapters[adapter].m_Description);

  bool createdNow = false;
  if (!g_Display) {
    g_Display = new CDispX8(adapter);
    AddDevice(g_Display);
    if (g_DisplayStatus != DISPSTATUS_OK) {
      std::printf("Err_DisStatus: %d\n", g_DisplayStatus);
      std::fflush(stdout);
      return false;
    }
    createdNow = true;
  }
  if (MainInt("3dEngine", "1stTime", 1)) {
    SetFirstRunDisplay(&width, &height);
    // Keeps the size just chosen for a window, since the ini may have had no room to store it.
    // Full screen reads "Width" and "Height" from the ini in either case.
    useGivenSize = 1;
  }
  if (MainInt("3dEngine", "T&L", 1)) g_EngineFlags |= ENGINE_HW_TNL;
  if (!g_Windowed || !useGivenSize) {
    width = MainInt("Display", "Width", 512);
    height = MainInt("Display", "Height", 384);
  }
  if (createdNow && g_Windowed && g_MainWindow) {
    int x = 0, y = 0;
    FitToWorkArea(WorkArea(), &width, &height, &x, &y);
    SetWindowPos(g_MainWindow, HWND_NOTOPMOST, x, y, width, height, SWP_SHOWWINDOW);
  }

  const int flags = DisplayCreationFlags();
  const int bits = MainInt("Display", "Bits", 16);
  const int refresh = MainInt("Display", "RefreshRate", 100);
  int multisample = MainInt("Display", "MultiSample", 0);
  if (multisample < 0) multisample = 0;
  if (g_Windowed != previousWindowed) SetWindowStyle(g_Windowed);
  // A window that was one already keeps its device until it has its new size.
  if (!(g_Windowed && previousWindowed != 0)) {
    // Reached for full screen and for a window that follows full screen; the latter is then sized
    // and given its device again below. A first window or one that stays a window goes only
    // through CreateWindowedDevice.
    const int status = g_Display->CreateDevice(width, height, bits, flags, multisample, refresh, -1);
    if (status != 0) {
      std::printf("Disp->SVM Error: %d\n", status);
      return false;
    }
  }
  if (g_Windowed) {
    const int status = CreateWindowedDevice(width, height, bits, flags, multisample, refresh, previousWindowed);
    if (status != 0) {
      std::printf("Disp->SVM Error: %d\n", status);
      return false;
    }
  }

  if (!MainInt("3dEngine", "NoWideSurface", 0) && (g_Display->m_SurfaceFlags & DISPSURF_LARGE_TEXTURES)) {
    g_MaxTextureWidth = g_Display->m_MaxTextureWidth;
    g_MaxTextureHeight = g_Display->m_MaxTextureHeight;
  } else {
    // At 800 x 600 with a device limit of 2048 both sides come to 512. At 1024 x 768 they come to
    // 1024 and 512, and the height is then raised to 1024 to match the width.
    g_MaxTextureWidth = PowerOfTwoBelow(std::fmin(g_Display->m_Width, g_Display->m_MaxTextureWidth));
    g_MaxTextureHeight = PowerOfTwoBelow(std::fmin(g_Display->m_Height, g_Display->m_MaxTextureHeight));
    if (g_MaxTextureHeight < g_MaxTextureWidth) g_MaxTextureHeight = g_MaxTextureWidth;
    std::printf("\tMax Texture Size, for this video mode: (%.0f, %.0f) \n", g_MaxTextureWidth, g_MaxTextureHeight);
  }

  const int textures32 = MainInt("3dEngine", "Textures32bits", -1);
  // -1 follows the display's depth: 32-bit textures on a 32-bit display, otherwise not. Other
  // values are taken as given.
  g_Textures32 = textures32 == -1 ? (g_Display->m_Bits == 32 ? 1 : 0) : textures32;

  // A device offering less than the last one must not keep its formats' flags.
  g_EngineFlags &= ~(ENGINE_PAL8_TEXTURES | ENGINE_TRUE_COLOUR_FORMAT | ENGINE_ALPHA_FORMAT);
  const int formats = SelectTextureFormats();
  if (formats & TEXFMT_TRUE_COLOUR) g_EngineFlags |= ENGINE_TRUE_COLOUR_FORMAT;
  // True colour or 8-bit palettes will do; an alpha format alone is not enough to go on.
  if (!(formats & (TEXFMT_TRUE_COLOUR | TEXFMT_PAL8))) {
    std::printf("Error: Device doesn't have good texture format !!!\n");
    return false;
  }
  if (formats & TEXFMT_ALPHA) g_EngineFlags |= ENGINE_ALPHA_FORMAT;
  if ((formats & TEXFMT_PAL8) && MainInt("3dEngine", "Allow8bT", 1)) g_EngineFlags |= ENGINE_PAL8_TEXTURES;

  // Only after the device exists, as it records what was obtained and not what was asked for.
  if (IniHasRoom()) WriteBackDeviceSettings();
  ChooseVertexPath();
  g_Display->m_PrintHook = PrintTextCallback;
  g_Display->m_FlushHook = FlushSpriteBatch;
  SetDefaultCamera();
  g_EngineState = 1;
  return true;
}

int SetDefaultRenderStates() {
  if (!g_Display) return D3DERR_INVALIDCALL;
  // Done first so that g_SpecialFxFlags matches the current device, whose stencil and shader
  // abilities it reads.
  ChooseSpecialFx();
  const bool hwTnL = (g_EngineFlags & ENGINE_HW_TNL) != 0;
  g_Display->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  g_Display->SetRenderState(D3DRS_DITHERENABLE, (g_EngineFlags & ENGINE_DITHER) ? 1 : 0);
  g_Display->SetRenderState(D3DRS_LASTPIXEL, 0);
  g_Display->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  g_Display->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  g_Display->SetRenderState(D3DRS_SHADEMODE, (g_EngineFlags & ENGINE_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
  g_SpecularOn = MainInt("Display", "Specular", 1) != 0;
  g_MultiPass = MainInt("3dEngine", "MultiPass", 1);
  g_Display->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  g_Display->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  g_Display->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  g_Display->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  g_Display->SetRenderState(D3DRS_CLIPPING, 0);
  g_Display->SetRenderState(D3DRS_LOCALVIEWER, static_cast<DWORD>(MainInt("3dEngine", "LocalViewer", 0)));
  g_Display->SetRenderState(D3DRS_NORMALIZENORMALS, 0);
  g_Display->SetRenderState(D3DRS_POINTSIZE, FloatBits(2.0f));
  g_Display->SetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(0.0f));
  g_Display->SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(g_Display->m_Caps.MaxPointSize));
  // Once point scaling is enabled, size is divided by sqrt(A + B*d + C*d*d). With 0, 0 and 1 that
  // is the distance d itself, so a point twice as far away is half as large.
  g_Display->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.0f));
  g_Display->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
  g_Display->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.0f));
  g_SmoothTime = MainInt("3dEngine", "SmoothTime", 0);
  g_AllowSleep = MainInt("3dEngine", "AllowSleep", 1);
  // Without hardware transform the software pipeline sends packet vertices that already carry
  // their colours, so the device must not light them.
  g_Display->SetRenderState(D3DRS_LIGHTING, hwTnL ? 1 : 0);
  g_Display->SetRenderState(D3DRS_COLORVERTEX, 0);
  SetFog();
  return SetFilters();
}

// Resets the device when resetOnly is set, otherwise tears down textures and shaders as well and
// sets the display up anew. A call made while another is running returns true and does nothing.
bool ChangeDisplayMode(int width, int height, int resetOnly) {
  if (s_ChangingMode) return true;
  s_ChangingMode = 1;
  g_EngineState = -1;
  // Each failure leaves through here so that s_ChangingMode is cleared; otherwise later mode
  // changes would be ignored. State -1 keeps the value already set, while 0 replaces it.
  const auto fail = [](int state) {
    if (state >= 0) g_EngineState = state;
    s_ChangingMode = 0;
    return false;
  };
  // A reset fails while any buffer or target in the default pool is still held, so these are
  // released first, and the mirror and water targets with them.
  ReleaseDeviceBuffers();
  if (resetOnly) {
    ReleaseMirrorTarget(0);
    if (g_WaterFx) WaterFxReleaseTargets(g_WaterFx);
    if (!g_Display || g_Display->ResetDevice(width, height, 0, -1, -1, 0, -1) < 0) return fail(0);
    if (g_WaterFx && FAILED(WaterFxCreateTargets(g_WaterFx, nullptr))) {
      // Losing the water effect does not fail the mode change: it is removed and its flag cleared,
      // and the rest goes on.
      DeleteWaterFx();
      g_SpecialFxFlags &= ~FX_WATER_EFFECT;
    }
    if (g_MirrorPage) CreateMirrorTarget();
  } else {
    ReleaseMirrorTarget(1);
    DeleteWaterFx();
    FreeUsedTexturePages();
    ReleaseVertexShaders();
    // With useGivenSize 0 the size is read from the ini, so a new one has to be stored there
    // beforehand.
    if (!DisplayInit(width, height, 0)) return fail(0);
    LoadWhitePage();
    ValidateTextureStages();
  }
  // Comes after the device is usable in both branches, as the buffers are made on it. Failing here
  // leaves the engine state at -1.
  if (!CreateDeviceBuffers(1)) return fail(-1);
  RestorePalettes();
  // The projections are set up again for each camera, because the display they were computed for
  // has changed.
  for (CChainedList* node = g_CameraList; node; node = node->next) {
    CCam* camera = static_cast<CCam*>(node);
    SetupCameraProjection(camera, camera->m_Viewport);
  }
  g_EngineState = 1;
  for (float& edge : g_Viewport) edge = 0.0f;
  ClearWholeTarget();
  SetDefaultCamera();
  s_ChangingMode = 0;
  return true;
}

// hadVertexShaders tells which path the shaders were prepared for, to compare with the flags as
// they are now. The static buffers are released before the shaders are touched, because that
// deletes the state blocks their stages hold.
void RebuildShaders(int hadVertexShaders) {
  ReleaseStaticMeshBuffers();
  const bool vertexShaders = (g_EngineFlags & ENGINE_HW_VERTEX_SHADERS) != 0;
  for (int i = 0; i < MAX_SHADERS; ++i) {
    SShader* shader = &g_Shaders[i];
    if (StrNICmp(shader->m_Name, "#Bak.", 5) == 0) BuildMirrorWaterShader(shader);
    // Vertex shaders size point sprites by 2 / sqrt(p) of the fixed pipeline's factor p.
    float& size = shader->m_PointSpriteSize;
    if (size != 0.0f) {
      // A factor of 0.25 becomes 2 / 0.5 = 4, and the way back gives (2 / 4) squared = 0.25.
      // Converting only when the path has changed keeps repeated calls from altering the size, and
      // 0 is skipped because it would be divided by.
      if (vertexShaders && !hadVertexShaders) size = 2.0f / std::sqrt(size);
      else if (!vertexShaders && hadVertexShaders) size = (2.0f / size) * (2.0f / size);
    }
    // Only shaders in use are prepared again; setting the state back to SHADER_PARSED drops the
    // mark of the earlier compilation.
    if (shader->m_RefCount > 0) {
      shader->m_State = SHADER_PARSED;
      PrepareShader(shader, 0);
    }
  }
  // Rebuilds the buffers and ends by recompiling the shaders marked as compiled. Without hardware
  // transform it returns at once.
  CreateStaticMeshBuffers();
}
