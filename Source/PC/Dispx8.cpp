// The display device: adapters, modes, creation with its fallbacks, reset,
// the capability report, the back-buffer lock and the result names. The state
// cache is in DispState.cpp, 2D drawing and text in Disp2D.cpp, screenshots in
// DispScreenshot.cpp.
#include "Dispx8.h"

#include <d3dx8.h>
#include <dsound.h>
#include <winuser.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DispLocal.h"
#include "KelPrint.h"
#include "KelString.h"

extern HWND g_MainWindow;

AdapterInfo g_Adapters[MAX_ADAPTERS];
int g_AdapterCount = 0;
int g_DisplayStatus = DISPSTATUS_OK;
SProjectionCenter g_ProjectionCenter;
CDispX8* g_Display = nullptr;

namespace {

const char* const SOURCE_NAME = "Dispx8";

// The callers pass a caps word masked with one flag. The conversion to bool makes any set bit
// true, whatever its position.
const char* YesNo(bool b) { return b ? "Yes" : "No"; }
// The blank in " On" makes both words three characters wide, so the list of compare functions
// lines up.
const char* OnOff(bool b) { return b ? " On" : "Off"; }

struct SCapName {
  DWORD m_Bit;
  const char* m_Name;
};

// The supported values of a caps word, each with a leading blank, in the
// order of the table (alphabetical).
void CapList(char* out, std::size_t size, DWORD caps, const SCapName* names, int count) {
  // The length written so far. The buffer must hold at least one byte for the terminator, and caps
  // without a known bit give an empty string.
  std::size_t used = 0;
  out[0] = '\0';
  for (int i = 0; i < count; ++i) {
    if (!(caps & names[i].m_Bit)) continue;
    const int n = std::snprintf(out + used, size - used, " %s", names[i].m_Name);
    // snprintf returns the length it wanted to write, so a result that reaches the space left
    // means the name was cut. The list ends there, still terminated, and the used length never
    // passes the buffer.
    if (n < 0 || static_cast<std::size_t>(n) >= size - used) break;
    used += static_cast<std::size_t>(n);
  }
}

const SCapName BLEND_NAMES[] = {
    {D3DPBLENDCAPS_BOTHINVSRCALPHA, "BothInvSrcAlpha"},
    {D3DPBLENDCAPS_BOTHSRCALPHA, "BothSrcAlpha"},
    {D3DPBLENDCAPS_DESTALPHA, "DestAlpha"},
    {D3DPBLENDCAPS_DESTCOLOR, "DestColor"},
    {D3DPBLENDCAPS_INVDESTALPHA, "InvDestAlpha"},
    {D3DPBLENDCAPS_INVDESTCOLOR, "InvDestColor"},
    {D3DPBLENDCAPS_INVSRCALPHA, "InvSrcAlpha"},
    {D3DPBLENDCAPS_INVSRCCOLOR, "InvSrcColor"},
    {D3DPBLENDCAPS_ONE, "One"},
    {D3DPBLENDCAPS_SRCALPHA, "SrcAlpha"},
    {D3DPBLENDCAPS_SRCALPHASAT, "SrcAlphaSat"},
    {D3DPBLENDCAPS_SRCCOLOR, "SrcColor"},
    {D3DPBLENDCAPS_ZERO, "Zero"},
};

const SCapName COLOROP_NAMES[] = {
    {D3DTEXOPCAPS_ADD, "Add"},
    {D3DTEXOPCAPS_ADDSIGNED, "AddSigned"},
    {D3DTEXOPCAPS_ADDSIGNED2X, "AddSigned2X"},
    {D3DTEXOPCAPS_ADDSMOOTH, "AddSmooth"},
    {D3DTEXOPCAPS_BLENDCURRENTALPHA, "BlendCurrentAlpha"},
    {D3DTEXOPCAPS_BLENDDIFFUSEALPHA, "BlendDiffuseAlpha"},
    {D3DTEXOPCAPS_BLENDFACTORALPHA, "BlendFactorAlpha"},
    {D3DTEXOPCAPS_BLENDTEXTUREALPHA, "BlendTextureAlpha"},
    {D3DTEXOPCAPS_BLENDTEXTUREALPHAPM, "BlendTextureAlphaPM"},
    {D3DTEXOPCAPS_BUMPENVMAP, "BumpEnvMap"},
    {D3DTEXOPCAPS_BUMPENVMAPLUMINANCE, "BumpEnvMapLuminance"},
    {D3DTEXOPCAPS_DISABLE, "Disable"},
    {D3DTEXOPCAPS_DOTPRODUCT3, "DotProduct3"},
    {D3DTEXOPCAPS_LERP, "Lerp"},
    {D3DTEXOPCAPS_MODULATE, "Modulate"},
    {D3DTEXOPCAPS_MODULATE2X, "Modulate2X"},
    {D3DTEXOPCAPS_MODULATE4X, "Modulate4X"},
    {D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR, "ModulateAlpha_AddColor"},
    {D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA, "ModulateColor_AddAlpha"},
    {D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR, "ModulateInvalpha_AddColor"},
    {D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA, "ModulateInvColor_AddAlpha"},
    {D3DTEXOPCAPS_MULTIPLYADD, "MultiplyAdd"},
    {D3DTEXOPCAPS_PREMODULATE, "PreModulate"},
    {D3DTEXOPCAPS_SELECTARG1, "SelectArg1"},
    {D3DTEXOPCAPS_SELECTARG2, "SelectArg2"},
    {D3DTEXOPCAPS_SUBTRACT, "Subtract"},
};

const SCapName ADDRESS_NAMES[] = {
    {D3DPTADDRESSCAPS_BORDER, "Border"},
    {D3DPTADDRESSCAPS_CLAMP, "Clamp"},
    {D3DPTADDRESSCAPS_INDEPENDENTUV, "IndependentUV"},
    {D3DPTADDRESSCAPS_MIRROR, "Mirror"},
    {D3DPTADDRESSCAPS_MIRRORONCE, "MirrorOnce"},
    {D3DPTADDRESSCAPS_WRAP, "Wrap"},
};

// Taking the array by reference lets the compiler supply its length. A plain pointer would not
// compile here, so a wrong count cannot slip through.
template <std::size_t N>
int Count(const SCapName (&)[N]) {
  return static_cast<int>(N);
}

// One row of the format table. Each channel has its width in bits and the position of its lowest
// bit in the pixel. A byte size of -1 stands for formats given no whole size per pixel here, such
// as the compressed and depth formats.
struct SFormatRow {
  DWORD m_Format;
  const char* m_Name;
  int m_Bytes;
  DWORD m_Flags;
  int m_ABits, m_APos, m_RBits, m_RPos, m_GBits, m_GPos, m_BBits, m_BPos;
  int m_ColorBits;  // 0: the sum of the channels
  int m_Depth, m_Stencil;
};

const SFormatRow FORMAT_ROWS[] = {
    {D3DFMT_UNKNOWN, "UNKNOWN", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_R8G8B8, "R8G8B8", 3, PIXFMT_RGB, 0, 0, 8, 16, 8, 8, 8, 0, 0, 0, 0},
    {D3DFMT_A8R8G8B8, "A8R8G8B8", 4, PIXFMT_ALPHA | PIXFMT_RGB, 8, 24, 8, 16, 8, 8, 8, 0, 0, 0, 0},
    {D3DFMT_X8R8G8B8, "X8R8G8B8", 4, PIXFMT_RGB, 0, 0, 8, 16, 8, 8, 8, 0, 0, 0, 0},
    {D3DFMT_R5G6B5, "R5G6B5", 2, PIXFMT_RGB, 0, 0, 5, 11, 6, 5, 5, 0, 0, 0, 0},
    {D3DFMT_X1R5G5B5, "X1R5G5B5", 2, PIXFMT_RGB, 0, 0, 5, 10, 5, 5, 5, 0, 0, 0, 0},
    {D3DFMT_A1R5G5B5, "A1R5G5B5", 2, PIXFMT_ALPHA | PIXFMT_RGB, 1, 15, 5, 10, 5, 5, 5, 0, 0, 0, 0},
    {D3DFMT_A4R4G4B4, "A4R4G4B4", 2, PIXFMT_ALPHA | PIXFMT_RGB, 4, 12, 4, 8, 4, 4, 4, 0, 0, 0, 0},
    {D3DFMT_R3G3B2, "R3G3B2", 1, PIXFMT_RGB, 0, 0, 3, 5, 3, 2, 2, 0, 8, 0, 0},
    {D3DFMT_A8, "A8", 1, PIXFMT_ALPHA, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_A8R3G3B2, "A8R3G3B2", 2, PIXFMT_ALPHA | PIXFMT_RGB, 8, 8, 3, 5, 3, 2, 2, 0, 0, 0, 0},
    {D3DFMT_X4R4G4B4, "X4R4G4B4", 2, PIXFMT_RGB, 0, 0, 4, 8, 4, 4, 4, 0, 0, 0, 0},
    {D3DFMT_A8P8, "A8P8", 2, PIXFMT_ALPHA | PIXFMT_PALETTIZED, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_P8, "P8", 1, PIXFMT_PALETTIZED, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_L8, "L8", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_A8L8, "A8L8", 2, PIXFMT_ALPHA, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_A4L4, "A4L4", 1, PIXFMT_ALPHA, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_V8U8, "V8U8", 2, PIXFMT_BUMP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_L6V5U5, "L6V5U5", 2, PIXFMT_BUMP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_X8L8V8U8, "X8L8V8U8", 4, PIXFMT_BUMP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_Q8W8V8U8, "Q8W8V8U8", 4, PIXFMT_BUMP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_V16U16, "V16U16", 4, PIXFMT_BUMP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_W11V11U10, "W11V11U10", 4, PIXFMT_BUMP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_D16_LOCKABLE, "D16_LOCKABLE", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0},
    {D3DFMT_D32, "D32", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0},
    {D3DFMT_D15S1, "D15S1", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 1},
    {D3DFMT_D24S8, "D24S8", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 8},
    {D3DFMT_D24X8, "D24X8", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0},
    {D3DFMT_D24X4S4, "D24X4S4", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 4},
    {D3DFMT_D16, "D16", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0},
    {D3DFMT_VERTEXDATA, "VERTEXDATA", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_INDEX16, "INDEX16", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_INDEX32, "INDEX32", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_UYVY, "UYVY", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_YUY2, "YUY2", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_DXT1, "DXT1", -1, PIXFMT_COMPRESSED, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_DXT2, "DXT2", -1, PIXFMT_COMPRESSED, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_DXT3, "DXT3", -1, PIXFMT_COMPRESSED, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_DXT4, "DXT4", -1, PIXFMT_COMPRESSED, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D3DFMT_DXT5, "DXT5", -1, PIXFMT_COMPRESSED, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

// Fills the record from the matching row. A format that is not in the table keeps its number, an
// empty name, -1 bytes per pixel and zeros elsewhere. For R5G6B5 red gets position 11 and shift 3,
// green 5 and 2, blue 0 and 3.
void GetFormatInfo(DWORD format, PixelFormatInfo* info) {
  std::memset(info, 0, sizeof(*info));
  info->m_Name = "";
  info->m_Format = format;
  info->m_BytesPerPixel = -1;
  for (const SFormatRow& row : FORMAT_ROWS) {
    if (row.m_Format != format) continue;
    info->m_Name = row.m_Name;
    info->m_BytesPerPixel = row.m_Bytes;
    info->m_Flags = row.m_Flags;
    info->m_AlphaBits = row.m_ABits;
    // A row may state its colour bits directly. With 0 they are summed, as 5 + 6 + 5 = 16 for
    // R5G6B5.
    info->m_ColorBits = row.m_ColorBits ? row.m_ColorBits : row.m_RBits + row.m_GBits + row.m_BBits;
    info->m_DepthBits = row.m_Depth;
    info->m_StencilBits = row.m_Stencil;
    info->m_AlphaPos = row.m_APos;
    info->m_RedPos = row.m_RPos;
    info->m_GreenPos = row.m_GPos;
    info->m_BluePos = row.m_BPos;
    // R3G3B2 has no shifts; every other format shifts an 8-bit channel by
    // the bits it lacks.
    if (format != D3DFMT_R3G3B2) {
      // A channel the format lacks keeps shift 0 rather than getting 8 - 0 = 8.
      if (row.m_ABits) info->m_AlphaShift = 8 - row.m_ABits;
      if (row.m_RBits) info->m_RedShift = 8 - row.m_RBits;
      if (row.m_GBits) info->m_GreenShift = 8 - row.m_GBits;
      if (row.m_BBits) info->m_BlueShift = 8 - row.m_BBits;
    }
    return;
  }
}

void WarnBadRelease(HRESULT hr, const char* source, int line) {
  std::printf("Warning: bad release (%s, on file %s, line %d)\n", D3dErrorName(hr), source, line);
}

// Known codes return a string literal, which stays valid for good. Any other code is described by
// D3DX in a buffer that the same thread's next unknown code overwrites, so such a text must be
// used or copied before then.
const char* D3dErrorName(HRESULT hr) {
  switch (hr) {
// #code turns the argument into text before it is expanded, so the string is the constant's name
// and not its number.
#define NAME(code) \
  case code: return #code;
    NAME(S_OK)
    NAME(E_FAIL)
    NAME(E_OUTOFMEMORY)
    NAME(E_INVALIDARG)
    NAME(D3DERR_OUTOFVIDEOMEMORY)
    NAME(D3DERR_WRONGTEXTUREFORMAT)
    NAME(D3DERR_UNSUPPORTEDCOLOROPERATION)
    NAME(D3DERR_UNSUPPORTEDCOLORARG)
    NAME(D3DERR_UNSUPPORTEDALPHAOPERATION)
    NAME(D3DERR_UNSUPPORTEDALPHAARG)
    NAME(D3DERR_TOOMANYOPERATIONS)
    NAME(D3DERR_CONFLICTINGTEXTUREFILTER)
    NAME(D3DERR_UNSUPPORTEDFACTORVALUE)
    NAME(D3DERR_CONFLICTINGRENDERSTATE)
    NAME(D3DERR_UNSUPPORTEDTEXTUREFILTER)
    NAME(D3DERR_CONFLICTINGTEXTUREPALETTE)
    NAME(D3DERR_DRIVERINTERNALERROR)
    NAME(D3DERR_NOTFOUND)
    NAME(D3DERR_MOREDATA)
    NAME(D3DERR_DEVICELOST)
    NAME(D3DERR_DEVICENOTRESET)
    NAME(D3DERR_NOTAVAILABLE)
    NAME(D3DERR_INVALIDDEVICE)
    NAME(D3DERR_INVALIDCALL)
    NAME(DSERR_CONTROLUNAVAIL)
    NAME(DSERR_PRIOLEVELNEEDED)
#undef NAME
    default: break;
  }
  // The network and sound threads log results too: one buffer per thread.
  thread_local char text[4096];
  D3DXGetErrorStringA(hr, text, sizeof(text));
  return text;
}

// Fills g_Adapters and g_AdapterCount through a Direct3D object of its own, which is released
// again, so no display is needed yet. If that object cannot be made, the result is 0 and both
// globals keep what they held.
int EnumAdapters() {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!d3d) {
    std::printf("Error: can't create D3D8 Device !\n");
    return 0;
  }
  int count = static_cast<int>(d3d->GetAdapterCount());
  if (count > MAX_ADAPTERS) {
    std::printf("Warning: Too much D3D Device (%d; max = %d) !\n", count, MAX_ADAPTERS);
    count = MAX_ADAPTERS;
  }
  for (int i = 0; i < count; ++i) {
    D3DADAPTER_IDENTIFIER8 id;
    // Zeroed first because the result of the query is not tested: a failed one then yields empty
    // strings rather than leftover stack bytes.
    std::memset(&id, 0, sizeof(id));
    d3d->GetAdapterIdentifier(static_cast<UINT>(i), D3DENUM_NO_WHQL_LEVEL, &id);
    Strncpy(g_Adapters[i].m_Description, id.Description, sizeof(g_Adapters[i].m_Description));
    Strncpy(g_Adapters[i].m_Driver, id.Driver, sizeof(g_Adapters[i].m_Driver));
    g_Adapters[i].m_DeviceId = id.DeviceIdentifier;
    KelPrint("\tDDD - Name: %s; Device: %s\n", g_Adapters[i].m_Description, g_Adapters[i].m_Driver);
  }
  d3d->Release();
  g_AdapterCount = count;
  return count;
}

// Creates only the Direct3D object. The device itself comes from CreateDevice, so until then the
// methods that need one return an error or do nothing. A failure here shows in g_DisplayStatus.
CDispX8::CDispX8(int adapter) : CKelBaseDevice("Display"), m_Adapter(adapter) {
  g_DisplayStatus = DISPSTATUS_OK;
  GetFormatInfo(D3DFMT_UNKNOWN, &m_BackBufferFormat);
  GetFormatInfo(D3DFMT_UNKNOWN, &m_DepthFormat);
  m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
  if (!m_D3D) {
    std::printf("Error: can't create D3D8 Device !\n");
    g_DisplayStatus = DISPSTATUS_NO_D3D;
  }
}

// The device and all it made go before the Direct3D object that created it. The global pointer is
// cleared only if it names this display, so destroying another one does not unhook the display in
// use.
CDispX8::~CDispX8() {
  ReleaseAll();
  RELEASE(m_D3D);
  if (g_Display == this) g_Display = nullptr;
}

// Rebuilds the sorted list of the adapter's modes. Since m_CurrentMode is an index into this list,
// it must be found again after each call, as CreateDevice does.
void CDispX8::EnumModes() {
  delete[] m_Modes;
  m_Modes = nullptr;
  m_NumModes = 0;
  if (!m_D3D) return;
  const int count = static_cast<int>(m_D3D->GetAdapterModeCount(static_cast<UINT>(m_Adapter)));
  if (count <= 0) return;
  m_Modes = new DisplayMode[count];
  for (int i = 0; i < count; ++i) {
    D3DDISPLAYMODE mode;
    if (FAILED(m_D3D->EnumAdapterModes(static_cast<UINT>(m_Adapter), static_cast<UINT>(i), &mode))) {
      // A zeroed record would end every mode search early: leave it out.
      std::printf("Warning: Disp::EnumModes %d\n", i);
      continue;
    }
    PixelFormatInfo info;
    GetFormatInfo(mode.Format, &info);
    // The index moves on only for modes that could be read, so the list has no gaps and m_NumModes
    // may be smaller than the allocated count.
    DisplayMode& m = m_Modes[m_NumModes++];
    m.m_Width = static_cast<WORD>(mode.Width);
    m.m_Height = static_cast<WORD>(mode.Height);
    m.m_Bits = static_cast<BYTE>(info.m_BytesPerPixel > 0 ? info.m_BytesPerPixel * 8 : 0);
    m.m_Refresh = static_cast<BYTE>(mode.RefreshRate);
    m.m_Format = mode.Format;
  }
  // Stable exchange sort by width, height, refresh.
  auto before = [](const DisplayMode& a, const DisplayMode& b) {
    if (a.m_Width != b.m_Width) return a.m_Width < b.m_Width;
    if (a.m_Height != b.m_Height) return a.m_Height < b.m_Height;
    return a.m_Refresh < b.m_Refresh;
  };
  // Each mode sinks past those that sort after it. Equal modes never swap, so two that differ only
  // in format keep the adapter's order, and FindMode then takes the first of them.
  for (int i = 1; i < m_NumModes; ++i)
    for (int j = i; j > 0 && before(m_Modes[j], m_Modes[j - 1]); --j) {
      const DisplayMode t = m_Modes[j];
      m_Modes[j] = m_Modes[j - 1];
      m_Modes[j - 1] = t;
    }
  // CreateDevice enumerates again on every call, but the list is logged once per display.
  if (!m_ModesLogged) {
    m_ModesLogged = true;
    for (int i = 0; i < m_NumModes; ++i)
      KelPrint("\tGM %d: (%d x %d, %d bits, %d hz)\n", i, m_Modes[i].m_Width, m_Modes[i].m_Height, m_Modes[i].m_Bits,
               m_Modes[i].m_Refresh);
  }
}

// Returns the index of the mode nearest to the request, or -1 if none qualifies. Without one of
// the two any-bits flags, only modes with exactly the requested bits are considered.
int CDispX8::FindMode(int width, int height, int bits, int refresh, int flags) const {
  if (m_NumModes == 0) return -1;
  int best = -1;
  long long bestScore = 0;
  int bestRefresh = 0;
  for (int i = 0; i < m_NumModes; ++i) {
    const DisplayMode& m = m_Modes[i];
    if (m.m_Bits == 0) break;
    // CreateDevice turns a request for 24 bits into 32, so modes of 24 bits are never chosen.
    if (m.m_Bits == 24) continue;
    if (!(flags & (DISP_ANY_BITS | DISP_ANY_BITS_WEIGHTED)) && m.m_Bits != bits) continue;
    // 64-bit: large modes would overflow a 32-bit score.
    const long long w = m.m_Width, h = m.m_Height;
    // Each side's misfit is weighted by the mode's other side, like an area. For a request of 800
    // x 600, mode 640 x 480 scores 160 x 480 + 120 x 640 = 153600 and mode 1024 x 768 scores 224 x
    // 768 + 168 x 1024 = 344064, so the smaller one wins.
    long long score = std::llabs(w - width) * h + std::llabs(h - height) * w;
    const long long bitsDiff = std::llabs(static_cast<long long>(m.m_Bits) - bits);
    // Here the size decides and the bits only break ties, as their difference stays below 256. In
    // the weighted case the bits dominate: a difference of 16 adds 16 << 24 = 268435456, far above
    // the misfit of ordinary sizes.
    if (flags & DISP_ANY_BITS) score = score * 256 + bitsDiff;
    else if (flags & DISP_ANY_BITS_WEIGHTED) score += bitsDiff << 24;
    const int refreshDiff = std::abs(static_cast<int>(m.m_Refresh) - refresh);
    // The refresh rate counts only between modes of equal score. A requested rate of 0 therefore
    // picks the lowest one, and on a full tie the earlier mode stays.
    if (best < 0 || score < bestScore || (score == bestScore && refreshDiff < bestRefresh)) {
      best = i;
      bestScore = score;
      bestRefresh = refreshDiff;
    }
  }
  return best;
}

// Picks the first depth format that the adapter supports and that can be paired with the colour
// format, stores it in m_Params and returns 1, or returns 0 if none fits. SetupPresentFormat must
// run before it, since the tests use m_AdapterFormat.
int CDispX8::ChooseDepthFormat(int bits, int stencil, int preferred) {
  static const D3DFORMAT ROWS[4][6] = {
      {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1, D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16},
      {D3DFMT_D15S1, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D32, D3DFMT_D24X8},
      {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1},
      {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4},
  };
  // Rows 0 and 1 serve a stencil request at 32 and at other depths, rows 2 and 3 the same without
  // stencil. 16 bits without stencil gives 1 + 2 = row 3, which starts with D16. Each row ends in
  // less fitting formats, so a stencil request can still end with D32, which has none.
  const D3DFORMAT* row = ROWS[(bits == 32 ? 0 : 1) + (stencil ? 0 : 2)];
  std::vector<D3DFORMAT> candidates;
  // The caller's own choice is tried first but must pass the same tests; -1 means no preference.
  if (preferred != -1) candidates.push_back(static_cast<D3DFORMAT>(preferred));
  candidates.insert(candidates.end(), row, row + 6);
  for (D3DFORMAT format : candidates) {
    if (!m_D3D) break;
    if (SUCCEEDED(m_D3D->CheckDeviceFormat(static_cast<UINT>(m_Adapter), m_DeviceType, m_AdapterFormat,
                                           D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format)) &&
        SUCCEEDED(m_D3D->CheckDepthStencilMatch(static_cast<UINT>(m_Adapter), m_DeviceType, m_AdapterFormat,
                                                m_AdapterFormat, format))) {
      m_Params.AutoDepthStencilFormat = format;
      return 1;
    }
  }
  std::printf("Error: can't find a good format for ZBuffer !!!\n");
  return 0;
}

// Walks down from the requested number of samples to 2 and takes the first type that both the back
// buffer and the depth buffer support: a request for 4 tries 4, 3 and 2. It reads both formats and
// the windowed flag from m_Params, so those must be set before.
void CDispX8::ChooseMultisample(int requested) {
  m_Params.MultiSampleType = D3DMULTISAMPLE_NONE;
  if (!m_D3D) return;
  for (int type = requested; type >= 2; --type) {
    const D3DMULTISAMPLE_TYPE t = static_cast<D3DMULTISAMPLE_TYPE>(type);
    if (SUCCEEDED(m_D3D->CheckDeviceMultiSampleType(static_cast<UINT>(m_Adapter), m_DeviceType,
                                                    m_Params.BackBufferFormat, m_Params.Windowed, t)) &&
        SUCCEEDED(m_D3D->CheckDeviceMultiSampleType(static_cast<UINT>(m_Adapter), m_DeviceType,
                                                    m_Params.AutoDepthStencilFormat, m_Params.Windowed, t))) {
      m_Params.MultiSampleType = t;
      return;
    }
  }
}

// Fills the part of m_Params that depends on windowed or fullscreen. Width, height and bits are
// references: fullscreen replaces them with those of the chosen mode, a window replaces only the
// bits with the desktop's. The callers go on with the changed values.
void CDispX8::SetupPresentFormat(int& width, int& height, int& bits, int refresh, bool keepWindowSize) {
  if (!(m_CreationFlags & DISP_WINDOWED)) {
    if (m_CurrentMode >= 0) {
      const DisplayMode& m = m_Modes[m_CurrentMode];
      width = m.m_Width;
      height = m.m_Height;
      bits = m.m_Bits;
      m_AdapterFormat = static_cast<D3DFORMAT>(m.m_Format);
      refresh = m.m_Refresh;
    } else if (m_AdapterFormat == D3DFMT_UNKNOWN) {
      // No mode fits and no earlier one: the format of the bits asked for.
      m_AdapterFormat = bits == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    }
    m_Params.BackBufferFormat = m_AdapterFormat;
    m_Params.FullScreen_RefreshRateInHz = static_cast<UINT>(refresh);
    m_Params.FullScreen_PresentationInterval =
        (m_CreationFlags & DISP_VSYNC) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    m_Params.Windowed = FALSE;
    GetFormatInfo(m_AdapterFormat, &m_BackBufferFormat);
    m_Params.BackBufferWidth = static_cast<UINT>(width);
    m_Params.BackBufferHeight = static_cast<UINT>(height);
    return;
  }
  m_Params.Windowed = TRUE;
  // Direct3D 8 requires both fullscreen fields to be 0 for a windowed device, and a reset may come
  // here from fullscreen with other values in them.
  m_Params.FullScreen_RefreshRateInHz = 0;
  m_Params.FullScreen_PresentationInterval = 0;
  D3DDISPLAYMODE desktop;
  // The adapter in use, not the first one.
  if (m_D3D && SUCCEEDED(m_D3D->GetAdapterDisplayMode(static_cast<UINT>(m_Adapter), &desktop))) {
    m_AdapterFormat = desktop.Format;
    // A windowed back buffer in Direct3D 8 must have the desktop's format, so the bits asked for
    // do not matter here.
    m_Params.BackBufferFormat = desktop.Format;
    GetFormatInfo(desktop.Format, &m_BackBufferFormat);
    bits = m_BackBufferFormat.m_BytesPerPixel * 8;
    // A desktop of 3 bytes per pixel is treated as 32 bits, as CreateDevice does with the request.
    if (bits == 24) bits = 32;
  } else {
    std::printf("Warning: can't get current display mode !\n");
    bits = 16;
  }
  // A size of 0 lets the device take the window's client area. CreateDevice asks for that, while
  // ResetDevice keeps the sizes m_Params already holds.
  if (!keepWindowSize) {
    m_Params.BackBufferWidth = 0;
    m_Params.BackBufferHeight = 0;
  }
}

int CDispX8::TryCreate(D3DPRESENT_PARAMETERS* params) {
  return m_D3D->CreateDevice(static_cast<UINT>(m_Adapter), m_DeviceType, g_MainWindow, m_Behavior, params, &m_Device);
}

// GetBackBuffer adds a reference that this object then owns. It must be released before a reset,
// and the surface fetched again afterwards, as ResetDevice does.
void CDispX8::TakeBackBuffer() {
  if (FAILED(m_Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &m_BackBuffer))) {
    m_BackBuffer = nullptr;
    std::printf("Warning: can't get Back buffer\n");
  }
}

// Finds the real size of the picture, which for a window can differ from the one asked for. The
// viewport of a device just created or reset covers its whole back buffer, so it is asked first,
// then the window, and only then the arguments are used. A pure device cannot be asked for its
// viewport.
void CDispX8::MeasureBackBuffer(int width, int height) {
  float w = static_cast<float>(width), h = static_cast<float>(height);
  D3DVIEWPORT8 vp;
  RECT client;
  if (!(m_DisplayFlags & DISPFLAG_PURE) && SUCCEEDED(m_Device->GetViewport(&vp))) {
    w = static_cast<float>(vp.Width);
    h = static_cast<float>(vp.Height);
  } else if ((m_CreationFlags & DISP_WINDOWED) && g_MainWindow && GetClientRect(g_MainWindow, &client)) {
    w = static_cast<float>(client.right - client.left);
    h = static_cast<float>(client.bottom - client.top);
  }
  m_Width = w;
  m_Height = h;
  m_Viewport.X = 0;
  m_Viewport.Y = 0;
  m_Viewport.Width = static_cast<DWORD>(w);
  m_Viewport.Height = static_cast<DWORD>(h);
  m_Viewport.MinZ = 0.0f;
  m_Viewport.MaxZ = 1.0f;
  // The factors from a 640 x 480 screen to the real one: 800 x 600 gives 1.25 for both, 1280 x 960
  // gives 2.
  m_ScaleX = w / 640.0f;
  m_ScaleY = h / 480.0f;
}

// Drops the earlier device, settles formats and flags, creates the device with its fallbacks and
// sets up everything that depends on it. The order matters: modes come before the present format,
// that before the depth format, and both formats before multisampling. Returns g_DisplayStatus.
int CDispX8::CreateDevice(int width, int height, int bits, int flags, int multisample, int refresh, int depthFormat) {
  ReleaseAll();
  std::memset(&m_Params, 0, sizeof(m_Params));
  m_CreationFlags = flags;
  g_DisplayStatus = DISPSTATUS_OK;
  if (!m_D3D) {
    g_DisplayStatus = DISPSTATUS_NO_DEVICE;
    return g_DisplayStatus;
  }
  m_DeviceType = (flags & DISP_REFERENCE) ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
  m_D3D->GetDeviceCaps(static_cast<UINT>(m_Adapter), m_DeviceType, &m_Caps);
  // The flag may be dropped here, so from this point on m_CreationFlags counts and not the flags
  // argument.
  if (!(m_Caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)) m_CreationFlags &= ~DISP_WINDOWED;
  if (m_CreationFlags & DISP_WINDOWED) {
    if (m_CreationFlags & (DISP_ONE_BACKBUFFER | DISP_TWO_BACKBUFFERS)) m_CreationFlags |= DISP_WINDOW_BACKBUFFER;
    if (m_CreationFlags & DISP_WINDOW_BACKBUFFER) m_CreationFlags |= DISP_ONE_BACKBUFFER;
  }
  // FindMode passes over modes of 24 bits, so without this a request for 24 would find nothing.
  if (bits == 24) bits = 32;
  EnumModes();
  m_CurrentMode = FindMode(width, height, bits, refresh, m_CreationFlags);
  SetupPresentFormat(width, height, bits, refresh, false);

  GetFormatInfo(D3DFMT_UNKNOWN, &m_DepthFormat);
  // A stencil buffer is part of the depth buffer, so asking for stencil alone turns on the
  // automatic depth buffer too.
  if (m_CreationFlags & (DISP_AUTO_DEPTH | DISP_STENCIL)) {
    m_Params.EnableAutoDepthStencil = ChooseDepthFormat(bits, (m_CreationFlags & DISP_STENCIL) != 0, depthFormat);
    if (m_Params.EnableAutoDepthStencil) GetFormatInfo(m_Params.AutoDepthStencilFormat, &m_DepthFormat);
  }
  ChooseMultisample(multisample);
  // Direct3D 8 allows multisampling only with this swap effect.
  m_Params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  m_Params.hDeviceWindow = g_MainWindow;
  m_Params.Flags = (m_CreationFlags & DISP_LOCKABLE) ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
  // Without the flag for two buffers, the count is the value of the masked flag itself, or 0
  // without it, which Direct3D 8 treats as 1.
  m_Params.BackBufferCount = (m_CreationFlags & DISP_TWO_BACKBUFFERS) ? 2 : (m_CreationFlags & DISP_ONE_BACKBUFFER);

  m_DisplayFlags = 0;
  if (m_CreationFlags & DISP_PURE_DEVICE) {
    m_Behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    // MeasureBackBuffer and ResetStateCache read this flag to avoid queries that a pure device
    // does not answer.
    m_DisplayFlags |= DISPFLAG_PURE;
  } else if (m_CreationFlags & DISP_SOFTWARE_VP) {
    m_Behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  } else {
    m_Behavior = D3DCREATE_MIXED_VERTEXPROCESSING;
  }
  // The device gets a copy: a windowed size of 0 must stay 0 here, so that a
  // reset takes the window's client area as it is then.
  D3DPRESENT_PARAMETERS params = m_Params;
  HRESULT hr = TryCreate(&params);
  // The second attempt is pointless if the first one already used software vertex processing.
  if (FAILED(hr) && m_Behavior != D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
    std::printf(
        "Info: Can't create D3D Device with Hardware vertex processing ! (%s)\n"
        "       ==> Going to try Software vertex processing\n",
        D3dErrorName(hr));
    // The fallback device is not pure, so its states can be queried again.
    m_DisplayFlags &= ~DISPFLAG_PURE;
    m_Behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Takes a fresh copy, since the failed attempt may have written into the first one.
    params = m_Params;
    hr = TryCreate(&params);
  }
  if (FAILED(hr)) {
    // Short of video memory, a mode near 80 percent of the size is tried: 1024 x 768 asks for 819
    // x 614, to which 800 x 600 is nearer than 640 x 480. The whole creation then starts over, but
    // only with a different mode that is narrower or lower than the present size.
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
      const int w = static_cast<int>(width * 0.8), h = static_cast<int>(height * 0.8);
      const int i = FindMode(w, h, bits, refresh, m_CreationFlags);
      if (i != -1 && i != m_CurrentMode && (m_Modes[i].m_Width < width || m_Modes[i].m_Height < height))
        return CreateDevice(w, h, bits, m_CreationFlags, multisample, refresh, depthFormat);
    }
    std::printf("Error: Can't create D3D Device (%s)\n", D3dErrorName(hr));
    m_Device = nullptr;
    g_DisplayStatus = DISPSTATUS_NO_DEVICE;
    return g_DisplayStatus;
  }

  TakeBackBuffer();
  MeasureBackBuffer(width, height);
  m_Bits = bits;
  // Replaces the size from the format table with the bits in use: a 3-byte desktop counts as 32 /
  // 8 = 4. ConvertPalette chooses its entry size by this value.
  m_BackBufferFormat.m_BytesPerPixel = bits / 8;
  KelPrint("  =========> D3D info <==========\n");
  std::printf("\tMode set to %gx%gx%d (%dhz) (ZBuf: %d; Stencil: %d; Sample: %d; %s)\n", m_Width, m_Height, m_Bits,
              static_cast<int>(m_Params.FullScreen_RefreshRateInHz), m_DepthFormat.m_DepthBits,
              m_DepthFormat.m_StencilBits, static_cast<int>(m_Params.MultiSampleType),
              m_Params.Windowed ? "Windowed" : "Fullscreen");
  m_TextArea[0] = 0.0f;
  m_TextArea[1] = 0.0f;
  m_TextArea[2] = 640.0f;
  m_TextArea[3] = 480.0f;
  m_SurfaceFlags = DISPSURF_LARGE_TEXTURES;
  KelPrint("\tMem available for Textures: %d MB\n", static_cast<int>(m_Device->GetAvailableTextureMem() >> 20));
  ReadCaps();
  KelPrint("  =========> end of D3D info <==========\n");
  // The rectangle is already in pixels, so the 0 stops SetViewportCenter from scaling it.
  // MeasureBackBuffer must have set the size before.
  const float middle[4] = {0.0f, 0.0f, m_Width, m_Height};
  SetViewportCenter(middle, 0);
  ResetStateCache();
  m_In2D = false;  // the reset emptied the stack a 2D bracket stood on
  CreateDynamicBuffers();
  D3DMATRIX identity;
  std::memset(&identity, 0, sizeof(identity));
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  m_Device->SetTransform(D3DTS_WORLD, &identity);
  m_Device->SetTransform(D3DTS_VIEW, &identity);
  m_Device->SetTransform(D3DTS_PROJECTION, &identity);
  return g_DisplayStatus;
}

// Changes the mode of the existing device. A 0 for size, bits or refresh and a -1 for flags or
// depth format keep the present value. The mode list from creation is searched again, not rebuilt.
HRESULT CDispX8::ResetDevice(int width, int height, int bits, int flags, int multisample, int refresh,
                             int depthFormat) {
  if (!m_Device) return D3DERR_INVALIDCALL;
  if (width == 0) width = static_cast<int>(m_Width);
  if (height == 0) height = static_cast<int>(m_Height);
  if (bits == 0) bits = m_Bits;
  if (refresh == 0) refresh = static_cast<int>(m_Params.FullScreen_RefreshRateInHz);
  if (flags == -1) flags = m_CreationFlags;
  if (depthFormat == -1) depthFormat = m_Params.AutoDepthStencilFormat;
  (void)multisample;  // the multisample type stays as chosen at creation
  m_CreationFlags = flags;
  // A reset fails while the back buffer is locked or still referenced, so both are undone before
  // anything else.
  UnlockBackBuffer();
  RELEASE(m_BackBuffer);
  // Default-pool objects must be gone before a reset.
  ReleaseDynamicBuffers();
  m_CurrentMode = FindMode(width, height, bits, refresh, flags);
  SetupPresentFormat(width, height, bits, refresh, true);
  if (m_CreationFlags & (DISP_AUTO_DEPTH | DISP_STENCIL)) {
    m_Params.EnableAutoDepthStencil = ChooseDepthFormat(bits, (m_CreationFlags & DISP_STENCIL) != 0, depthFormat);
    GetFormatInfo(m_Params.EnableAutoDepthStencil ? m_Params.AutoDepthStencilFormat : D3DFMT_UNKNOWN, &m_DepthFormat);
  }
  // The blocks hold the objects they bind, default-pool ones among them, and
  // the engine records its blocks again after a reset.
  DeleteAllStateBlocks();
  // Again a copy, so that sizes the device fills in do not replace a 0 kept in m_Params.
  D3DPRESENT_PARAMETERS params = m_Params;
  const HRESULT hr = m_Device->Reset(&params);
  // The device object survives a failed reset, but its back buffer reference, dynamic buffers and
  // state blocks are already gone. The error goes to the caller, and none of the set-up below has
  // been done.
  if (FAILED(hr)) {
    std::printf("Warning: can't Reset D3D Device ! (%s)\n", D3dErrorName(hr));
    std::fflush(stdout);
    return hr;
  }
  m_Bits = bits;
  TakeBackBuffer();
  CreateDynamicBuffers();
  // The reset put the device's states back to their defaults. This sends again those the program
  // had set, while textures, streams and shaders must be bound anew.
  ReapplyStateCache();
  MeasureBackBuffer(width, height);
  m_BackBufferFormat.m_BytesPerPixel = bits / 8;
  std::printf("\tMode Reset to (%.0f,%.0f); Pitch: %d\n", m_Width, m_Height, m_LockPitch);
  return hr;
}

// Replaces the adapter's caps, read before creation, with those of the device itself, and derives
// the texture size limits. These are refreshed on every call; the long report that follows is
// written once per display.
void CDispX8::ReadCaps() {
  if (!m_Device) return;
  m_Device->GetDeviceCaps(&m_Caps);
  m_MinTextureWidth = 1.0f;
  m_MinTextureHeight = 1.0f;
  m_MaxTextureWidth = static_cast<float>(m_Caps.MaxTextureWidth);
  m_MaxTextureHeight = static_cast<float>(m_Caps.MaxTextureHeight);
  if (m_CapsLogged) return;
  m_CapsLogged = true;
  const D3DCAPS8& c = m_Caps;
  KelPrint("\tHW Rasterization: %s; HW TnL: %s\n", YesNo(c.DevCaps & D3DDEVCAPS_HWRASTERIZATION),
           YesNo(c.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT));
  KelPrint("\tSupported patches: NPatches : %s; Bezier : %s; RT : %s\n", YesNo(c.DevCaps & D3DDEVCAPS_NPATCHES),
           YesNo(c.DevCaps & D3DDEVCAPS_QUINTICRTPATCHES), YesNo(c.DevCaps & D3DDEVCAPS_RTPATCHES));
  KelPrint("\tHW Clipping of TL Vertex : %s\n", YesNo(c.PrimitiveMiscCaps & D3DPMISCCAPS_CLIPTLVERTS));
  KelPrint("\tColorWriteEnable : %s\n", YesNo(c.PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE));
  KelPrint("\tCan render patches efficiently without caching : %s\n", YesNo(c.DevCaps & D3DDEVCAPS_RTPATCHHANDLEZERO));
  const DWORD z = c.ZCmpCaps;
  KelPrint(
      "\tZ compare func:\n\t\tNever: %s\n\t\tLess: %s\n\t\tEqual: %s\n\t\tLessEqual: %s\n\t\tGreater: %s\n"
      "\t\tNotEqual: %s\n\t\tGreaterEqual: %s\n\t\tAlways: %s\n",
      OnOff(z & D3DPCMPCAPS_NEVER), OnOff(z & D3DPCMPCAPS_LESS), OnOff(z & D3DPCMPCAPS_EQUAL),
      OnOff(z & D3DPCMPCAPS_LESSEQUAL), OnOff(z & D3DPCMPCAPS_GREATER), OnOff(z & D3DPCMPCAPS_NOTEQUAL),
      OnOff(z & D3DPCMPCAPS_GREATEREQUAL), OnOff(z & D3DPCMPCAPS_ALWAYS));
  KelPrint("\tAnti-aliasing => Edge: %s\n", YesNo(c.RasterCaps & D3DPRASTERCAPS_ANTIALIASEDGES));
  KelPrint("\tZ Bias: %s\n", YesNo(c.RasterCaps & D3DPRASTERCAPS_ZBIAS));
  KelPrint("\tFog Range: %s\n", YesNo(c.RasterCaps & D3DPRASTERCAPS_FOGRANGE));
  KelPrint("\tFog PixelTable: %s\n", YesNo(c.RasterCaps & D3DPRASTERCAPS_FOGTABLE));
  KelPrint("\tFog Vertex: %s\n", YesNo(c.RasterCaps & D3DPRASTERCAPS_FOGVERTEX));
  KelPrint("\tW-Fog: %s\n", YesNo(c.RasterCaps & D3DPRASTERCAPS_WFOG));
  KelPrint("\tW-Buffer: %s\n", YesNo(c.RasterCaps & D3DPRASTERCAPS_WBUFFER));
  KelPrint("\tHSR without ZBuffer: %s\n", YesNo(c.RasterCaps & D3DPRASTERCAPS_ZBUFFERLESSHSR));
  KelPrint("\tPoly Z Test: %s\n", YesNo(c.RasterCaps & D3DPRASTERCAPS_ZTEST));
  KelPrint("\tMipMap Bias: %s\n", YesNo(c.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS));
  KelPrint("\tMax PointSize: %g\n", static_cast<double>(c.MaxPointSize));
  KelPrint("\tMax Anisotropy: %d\n", static_cast<int>(c.MaxAnisotropy));
  KelPrint("\tMax MaxActiveLights: %d\n", static_cast<int>(c.MaxActiveLights));
  KelPrint("\tAlpha => Gouraud: %s; Texture: %s; Palette: %s\n", YesNo(c.ShadeCaps & D3DPSHADECAPS_ALPHAGOURAUDBLEND),
           YesNo(c.TextureCaps & D3DPTEXTURECAPS_ALPHA), YesNo(c.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE));
  // One buffer serves the four lists in turn, so each must be logged before the next is built.
  char list[1024];
  CapList(list, sizeof(list), c.SrcBlendCaps, BLEND_NAMES, Count(BLEND_NAMES));
  KelPrint("\tSrcBlend:%s\n", list);
  CapList(list, sizeof(list), c.DestBlendCaps, BLEND_NAMES, Count(BLEND_NAMES));
  KelPrint("\tDstBlend:%s\n", list);
  CapList(list, sizeof(list), c.TextureOpCaps, COLOROP_NAMES, Count(COLOROP_NAMES));
  KelPrint("\tColorOp:%s\n", list);
  CapList(list, sizeof(list), c.TextureAddressCaps, ADDRESS_NAMES, Count(ADDRESS_NAMES));
  KelPrint("\tTexAddress:%s\n", list);
  KelPrint("\tTexture must be Power of 2: %s\n", YesNo(c.TextureCaps & D3DPTEXTURECAPS_POW2));
  KelPrint("\tTexture must be square: %s\n", YesNo(c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY));
  KelPrint("\tVolumetric texture: %s\n", YesNo(c.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP));
  KelPrint("\tTexture size: Min(%d, %d); Max(%d, %d)\n", 1, 1, static_cast<int>(c.MaxTextureWidth),
           static_cast<int>(c.MaxTextureHeight));
  KelPrint("\tTexture projection: %s\n", (c.TextureCaps & D3DPTEXTURECAPS_PROJECTED) ? "PerPixel" : "PerVertex");
  // The low bits of FVFCaps hold the number of texture coordinate sets, the rest are flags, hence
  // the mask.
  KelPrint("\tMax Blend Stages: %d; Max Simultaneous Textures: %d; Max Tex Coord : %d\n",
           static_cast<int>(c.MaxTextureBlendStages), static_cast<int>(c.MaxSimultaneousTextures),
           static_cast<int>(c.FVFCaps & D3DFVFCAPS_TEXCOORDCOUNTMASK));
  KelPrint("\tMax Texture Repeat: %d\n", static_cast<int>(c.MaxTextureRepeat));
  KelPrint("\tMax Texture Aspect Ratio: %d\n", static_cast<int>(c.MaxTextureAspectRatio));
  KelPrint("\tGuardBand from (%.0f, %.0f) to (%.0f, %.0f)\n", static_cast<double>(c.GuardBandLeft),
           static_cast<double>(c.GuardBandTop), static_cast<double>(c.GuardBandRight),
           static_cast<double>(c.GuardBandBottom));
  // The cap says that stripping is not needed, so the answer is turned round.
  KelPrint("\tNeed to strip FVF : %s\n", (c.FVFCaps & D3DFVFCAPS_DONOTSTRIPELEMENTS) ? "No" : "Yes");
  KelPrint("\tVertexShader Version : %d.%d\n", static_cast<int>(D3DSHADER_VERSION_MAJOR(c.VertexShaderVersion)),
           static_cast<int>(D3DSHADER_VERSION_MINOR(c.VertexShaderVersion)));
  KelPrint("\tPixelShader Version : %d.%d\n", static_cast<int>(D3DSHADER_VERSION_MAJOR(c.PixelShaderVersion)),
           static_cast<int>(D3DSHADER_VERSION_MINOR(c.PixelShaderVersion)));
  KelPrint("\tMaxNumber of streams : %d\n", static_cast<int>(c.MaxStreams));
}

// Undoes CreateDevice but keeps the Direct3D object, so a device can be created again. Surfaces,
// buffers and state blocks go first and the device last, because deleting the blocks still calls
// it.
void CDispX8::ReleaseAll() {
  UnlockBackBuffer();
  m_SurfaceFlags = 0;
  m_DisplayFlags = 0;
  ReleaseDynamicBuffers();
  delete[] m_Modes;
  m_Modes = nullptr;
  m_NumModes = 0;
  RELEASE(m_LockSurface);
  RELEASE(m_SavedTarget);
  RELEASE(m_SavedDepth);
  RELEASE(m_BackBuffer);
  DeleteAllStateBlocks();
  RELEASE(m_Device);
}

HRESULT CDispX8::Present() {
  if (!m_Device) return D3DERR_INVALIDCALL;
  // The four nulls present the whole back buffer to the whole of the window given at creation. A
  // lost device shows up in the result, which the caller has to handle.
  return m_Device->Present(nullptr, nullptr, nullptr, nullptr);
}

// Returns the pixels, or null if there is no back buffer or it cannot be locked; it is lockable
// only when created with DISP_LOCKABLE. Rows lie m_LockPitch bytes apart, which can be more than
// the width times the pixel size. Each successful lock needs an UnlockBackBuffer.
void* CDispX8::LockBackBuffer() {
  if (!m_BackBuffer) return nullptr;
  D3DLOCKED_RECT locked;
  if (FAILED(m_BackBuffer->LockRect(&locked, nullptr, 0))) {
    KelPrint("Info: can't lock Back buffer\n(Use D3DPRESENTFLAG_LOCKABLE_BACKBUFFER to create D3D Device)\n");
    return nullptr;
  }
  m_LockPitch = locked.Pitch;
  m_LockedBits = locked.pBits;
  m_LockedSurface = m_BackBuffer;
  return m_LockedBits;
}

void CDispX8::UnlockBackBuffer() {
  // Does nothing without a lock, so ResetDevice and ReleaseAll can call it in any case.
  if (!m_LockedBits) return;
  if (m_LockedSurface) m_LockedSurface->UnlockRect();
  m_LockedBits = nullptr;
  m_LockedSurface = nullptr;
}

// Converts 0xRRGGBB entries to back-buffer pixels, dropping the top byte. In R5G6B5, 0xFF8040
// becomes 31 << 11 | 32 << 5 | 8 = 0xFC08. Entries are 4 bytes wide for a 4-byte back buffer and 2
// otherwise, and a given destination must have room for count of them.
void* CDispX8::ConvertPalette(const DWORD* entries, void* destination, int count) const {
  if (!entries) return destination;
  const int bytes = m_BackBufferFormat.m_BytesPerPixel == 4 ? 4 : 2;
  // A buffer made here comes from malloc, so the caller who passed null must free it. A count of 0
  // or less still allocates one entry.
  if (!destination) destination = std::malloc(static_cast<std::size_t>(count > 0 ? count : 1) * bytes);
  const PixelFormatInfo& f = m_BackBufferFormat;
  for (int i = 0; i < count; ++i) {
    const DWORD c = entries[i];
    const DWORD r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    const DWORD pixel = ((r >> f.m_RedShift) << f.m_RedPos) | ((g >> f.m_GreenShift) << f.m_GreenPos) |
                        ((b >> f.m_BlueShift) << f.m_BluePos);
    if (bytes == 4) static_cast<DWORD*>(destination)[i] = pixel;
    else static_cast<WORD*>(destination)[i] = static_cast<WORD>(pixel);
  }
  return destination;
}

// Holds one pair of surfaces, so saves do not nest: a second save drops the first. Both queries
// add a reference, which RestoreRenderTarget gives up. Without a depth buffer the second query
// fails and null is kept.
void CDispX8::SaveRenderTarget() {
  if (!m_Device) return;
  RELEASE(m_SavedTarget);
  RELEASE(m_SavedDepth);
  if (FAILED(m_Device->GetRenderTarget(&m_SavedTarget))) m_SavedTarget = nullptr;
  if (FAILED(m_Device->GetDepthStencilSurface(&m_SavedDepth))) m_SavedDepth = nullptr;
}

void CDispX8::RestoreRenderTarget() {
  if (!m_Device) return;
  m_Device->SetRenderTarget(m_SavedTarget, m_SavedDepth);
  // The device holds its own references once the surfaces are set, so the saved ones can go. Each
  // restore thus uses up its save.
  RELEASE(m_SavedTarget);
  RELEASE(m_SavedDepth);
}

// The rectangle is left, top, right, bottom in pixels, with fractions cut off. Without one the
// whole viewport is cleared. Stencil, if the flags ask for it, is cleared to 0.
HRESULT CDispX8::Clear(DWORD flags, D3DCOLOR color, float z, const float* rect) {
  if (!m_Device) return D3DERR_INVALIDCALL;
  if (!rect) return m_Device->Clear(0, nullptr, flags, color, z, 0);
  const D3DRECT r = {static_cast<LONG>(rect[0]), static_cast<LONG>(rect[1]), static_cast<LONG>(rect[2]),
                     static_cast<LONG>(rect[3])};
  return m_Device->Clear(1, &r, flags, color, z, 0);
}

// Stores the middle of the rectangle in g_ProjectionCenter. With inScreenUnits the corners are
// fractions of the screen: 0, 0, 1, 1 on 800 x 600 gives 0.5 x 800 = 400 and 0.5 x 600 = 300.
// Without it they are taken as pixels.
void CDispX8::SetViewportCenter(const float* rect, int inScreenUnits) {
  g_ProjectionCenter.x = (rect[0] + rect[2]) / 2.0f;
  g_ProjectionCenter.y = (rect[1] + rect[3]) / 2.0f;
  if (inScreenUnits) {
    g_ProjectionCenter.x *= m_Width;
    g_ProjectionCenter.y *= m_Height;
  }
}
