// The Direct3D 8 factory of the software device: one adapter, the desktop's
// modes in 16 and 32 bits, the format checks and the caps.
#include "D3D8Local.h"
#include "SoftPipelineCaps.h"
#include "SoftSampler.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// One set of overrides for the whole process, shared by the factory and the devices. They are read
// at the time of each call, so a change also affects objects that already exist.
SSoftFaults s_Faults;
// Atomic, so the count stays right when objects are made and destroyed on different threads.
std::atomic<int> s_LiveObjects{0};

// A fixed identifier, so a saved adapter choice finds this adapter again.
constexpr GUID SOFT_ADAPTER_GUID = {0x4f727661, 0x6c65, 0x5346, {0x54, 0x20, 0x52, 0x61, 0x73, 0x74, 0x65, 0x72}};

// Formats with alpha are left out, so CheckDeviceType turns down an A8R8G8B8 back buffer.
bool IsDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

bool IsSupportedDepthFormat(D3DFORMAT format) { return format == D3DFMT_D16 || format == D3DFMT_D24S8; }

}  // namespace

// Hands out the settings themselves, not a copy: callers change them through this reference, and
// the draws raise m_DrawCalls through it.
SSoftFaults& SoftFaults() { return s_Faults; }

int SoftLiveObjects() { return s_LiveObjects; }

// The choice is kept in m_Counted so that the destructor takes away exactly what was added here;
// an uncounted object leaves the total alone both times.
CSoftLiveObject::CSoftLiveObject(bool counted) : m_Counted(counted) {
  if (m_Counted) ++s_LiveObjects;
}

CSoftLiveObject::~CSoftLiveObject() {
  if (m_Counted) --s_LiveObjects;
}

// An override of 0 means none is set, and the device's own limit applies.
UINT SoftMaxTextureSize() {
  return s_Faults.m_MaxTextureSize ? s_Faults.m_MaxTextureSize : static_cast<UINT>(SOFT_MAX_TEXTURE_SIZE);
}

// The cast is unchecked, so the device must be one of this layer's own; null is ignored.
void SoftLoseDevice(IDirect3DDevice8* device) {
  if (device) static_cast<CSoftDevice*>(device)->Lose();
}

// Works in three layers whose order matters: fixed values, then the pipeline's table, then the
// overrides for this device type, which come last so that nothing overwrites them.
void SoftFillCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) {
  // Clearing first makes any cap not set below read as 0, that is, as not offered.
  std::memset(caps, 0, sizeof(*caps));
  caps->DeviceType = type;
  caps->AdapterOrdinal = adapter;
  caps->Caps2 = s_Faults.m_NoWindowedRendering ? 0 : D3DCAPS2_CANRENDERWINDOWED;
  caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  caps->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
                  D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMTLVERTEX;
  caps->TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_ALPHAPALETTE;
  // Both sides follow the override, so the caps agree with what SoftMaxTextureSize tells other
  // code.
  caps->MaxTextureWidth = SoftMaxTextureSize();
  caps->MaxTextureHeight = SoftMaxTextureSize();
  caps->MaxTextureRepeat = 0;
  caps->MaxTextureAspectRatio = SOFT_MAX_TEXTURE_SIZE;
  caps->MaxAnisotropy = 1;
  caps->MaxVertexW = 1.0f;
  // The low bits of FVFCaps hold the number of texture coordinate sets, here 8, and the flag is
  // added beside them.
  caps->FVFCaps = 8 | D3DFVFCAPS_DONOTSTRIPELEMENTS;
  caps->MaxTextureBlendStages = SOFT_MAX_STAGES;
  caps->MaxSimultaneousTextures = SOFT_MAX_STAGES;
  caps->MaxActiveLights = SOFT_MAX_LIGHTS;
  caps->MaxPrimitiveCount = 0xFFFFF;
  caps->MaxVertexIndex = 0xFFFFF;
  caps->MaxStreams = SOFT_MAX_STREAMS;
  caps->MaxStreamStride = 255;
  // vs.1.1 programs run on both types, under software vertex processing; the
  // hardware type says so by reporting none, as a card without them would.
  caps->VertexShaderVersion = type == D3DDEVTYPE_REF ? D3DVS_VERSION(1, 1) : D3DVS_VERSION(0, 0);
  caps->MaxVertexShaderConst = SOFT_MAX_VS_CONSTANTS;
  caps->PixelShaderVersion = D3DPS_VERSION(0, 0);
  caps->MaxPixelShaderValue = 1.0f;
  // The drawing caps come from the pipeline's own table.
  SoftPipelineCaps(caps);
  const SSoftCapsOverride& o = s_Faults.Caps(type);
  // Bits are added first and removed after, so a bit named in both lists ends up off: 0101 with
  // 0010 added and 0001 removed gives 0110.
  caps->DevCaps = (caps->DevCaps | o.m_AddDevCaps) & ~o.m_RemoveDevCaps;
  // Zero means no override. Reporting no shaders at all is still possible, because
  // D3DVS_VERSION(0, 0) carries a marker in its high word and is not zero.
  if (o.m_VertexShaderVersion) caps->VertexShaderVersion = o.m_VertexShaderVersion;
  if (o.m_PixelShaderVersion) caps->PixelShaderVersion = o.m_PixelShaderVersion;
  if (o.m_MaxAnisotropy) caps->MaxAnisotropy = o.m_MaxAnisotropy;
  // Texture operations can be added by an override but not taken away here; ValidateDevice has
  // separate masks for refusing them.
  caps->TextureOpCaps |= o.m_AddTextureOpCaps;
}

// Keeps to the sampler's own formats even when a list of texture formats is set, as that list is
// read in IsTextureFormat alone.
bool CSoftD3D8::IsImageSurfaceFormat(D3DFORMAT format) {
  return SamplerFormatSupported(format) || format == D3DFMT_R8G8B8;
}

bool CSoftD3D8::IsTextureFormat(D3DFORMAT format) {
  // The count is cut to the array's size so that the search below stays inside it; zero or less
  // means no list is set.
  const int listed = std::min(s_Faults.m_NumTextureFormats, static_cast<int>(SSoftFaults::MAX_TEXTURE_FORMATS));
  if (listed <= 0) return SamplerFormatSupported(format);
  // A listed format still needs a size the surfaces can hold.
  if (RasterBytesPerPixel(format) == 0 || RasterIsDepthFormat(format)) return false;
  return std::find(s_Faults.m_TextureFormats, s_Faults.m_TextureFormats + listed, format) !=
         s_Faults.m_TextureFormats + listed;
}

// Null is the only sign of failure, given for a wrong SDK version, for the override, or when no
// desktop mode can be read. The mode itself is not kept.
IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION || s_Faults.m_NoDirect3D) return nullptr;
  D3DDISPLAYMODE desktop;
  if (!SoftDesktopMode(&desktop)) return nullptr;
  return new CSoftD3D8();
}

CSoftD3D8::CSoftD3D8() { ReadModes(); }

// Each size is listed twice, once per format: three sizes give six modes, with index 0 the first
// size in 16 bits and index 1 the same size in 32. The constructor fills the list, so an index
// keeps its meaning while the factory lives.
void CSoftD3D8::ReadModes() {
  m_Modes.clear();
  std::vector<D3DDISPLAYMODE> sizes;
  SoftListModeSizes(&sizes);
  for (const D3DDISPLAYMODE& size : sizes) {
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
      D3DDISPLAYMODE mode = size;
      mode.Format = format;
      m_Modes.push_back(mode);
    }
  }
}

// An override of 0 means the usual single adapter. ValidAdapter compares against this number, so
// raising it makes the further adapters valid in every check, with the same modes and formats.
UINT CSoftD3D8::GetAdapterCount() { return s_Faults.m_AdapterCount ? s_Faults.m_AdapterCount : 1; }

HRESULT CSoftD3D8::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER8* id) {
  if (!id || !ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
  std::memset(id, 0, sizeof(*id));
  std::snprintf(id->Driver, sizeof(id->Driver), "orvale-soft");
  // Names count from 1 while adapters count from 0, so adapter 1 is "Orvale software renderer 2".
  if (adapter == 0) std::snprintf(id->Description, sizeof(id->Description), "Orvale software renderer");
  else std::snprintf(id->Description, sizeof(id->Description), "Orvale software renderer %u", adapter + 1);
  id->DriverVersion.QuadPart = 0x0001000000000000LL;
  id->DeviceIdentifier = SOFT_ADAPTER_GUID;
  // The adapter's number is added to the last byte, so adapter 0 keeps the fixed identifier and
  // adapter 1 gets one that differs by 1.
  id->DeviceIdentifier.Data4[7] = static_cast<BYTE>(id->DeviceIdentifier.Data4[7] + adapter);
  return D3D_OK;
}

UINT CSoftD3D8::GetAdapterModeCount(UINT adapter) {
  if (!ValidAdapter(adapter)) return 0;
  // The override's list replaces the real modes whole, and its count is cut to the size of its
  // array.
  if (s_Faults.m_NumModes > 0) return static_cast<UINT>(std::min(s_Faults.m_NumModes, SSoftFaults::MAX_MODES));
  return static_cast<UINT>(m_Modes.size());
}

HRESULT CSoftD3D8::EnumAdapterModes(UINT adapter, UINT index, D3DDISPLAYMODE* mode) {
  // This covers the adapter as well: an unknown one has 0 modes, so no index is below its count.
  if (!mode || index >= GetAdapterModeCount(adapter)) return D3DERR_INVALIDCALL;
  if (s_Faults.m_NumModes > 0) {
    // The failing index still counts in GetAdapterModeCount, so a caller that walks the modes
    // meets an error in the middle of the list.
    if (static_cast<int>(index) == s_Faults.m_FailModeIndex) return D3DERR_INVALIDCALL;
    *mode = s_Faults.m_Modes[index];
    return D3D_OK;
  }
  *mode = m_Modes[index];
  return D3D_OK;
}

HRESULT CSoftD3D8::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (!mode || !ValidAdapter(adapter) || s_Faults.m_NoDisplayMode) return D3DERR_INVALIDCALL;
  // A question badly put gets D3DERR_INVALIDCALL, while a desktop whose mode cannot be read gets
  // D3DERR_NOTAVAILABLE.
  return SoftDesktopMode(mode) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT CSoftD3D8::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backFormat, BOOL) {
  if (!ValidAdapter(adapter) || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF)) return D3DERR_INVALIDCALL;
  // The two formats are judged one by one, not as a pair, and whether the device is windowed plays
  // no part.
  if (!IsDisplayFormat(displayFormat) || !IsDisplayFormat(backFormat)) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT CSoftD3D8::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                     D3DRESOURCETYPE rtype, D3DFORMAT format) {
  if (!ValidAdapter(adapter) || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF)) return D3DERR_INVALIDCALL;
  if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  // The usage is judged before the resource type and depth comes first, so a request with both
  // usage flags is answered by the depth rule.
  if (usage & D3DUSAGE_DEPTHSTENCIL)
    return rtype == D3DRTYPE_SURFACE && IsSupportedDepthFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_RENDERTARGET)
    return (rtype == D3DRTYPE_SURFACE || rtype == D3DRTYPE_TEXTURE) && RasterIsTargetFormat(format)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  // Only plain textures reach this line, and a format list set by an override governs them; render
  // target textures were answered above by what the rasterizer can draw to.
  if (rtype == D3DRTYPE_TEXTURE) return IsTextureFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (rtype == D3DRTYPE_SURFACE) return IsImageSurfaceFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
  // Buffers hold bytes, so the format asked about does not matter.
  if (rtype == D3DRTYPE_VERTEXBUFFER || rtype == D3DRTYPE_INDEXBUFFER) return D3D_OK;
  return D3DERR_NOTAVAILABLE;
}

HRESULT CSoftD3D8::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                              D3DMULTISAMPLE_TYPE samples) {
  if (!ValidAdapter(adapter) || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF)) return D3DERR_INVALIDCALL;
  return samples == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT CSoftD3D8::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                          D3DFORMAT targetFormat, D3DFORMAT depthFormat) {
  if (!ValidAdapter(adapter) || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF)) return D3DERR_INVALIDCALL;
  // Any supported depth format goes with any target format, so 16-bit depth with a 32-bit target
  // is accepted.
  if (!IsDisplayFormat(adapterFormat) || !RasterIsTargetFormat(targetFormat) || !IsSupportedDepthFormat(depthFormat))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT CSoftD3D8::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) {
  if (!caps || !ValidAdapter(adapter) || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF)) return D3DERR_INVALIDCALL;
  SoftFillCaps(adapter, type, caps);
  return D3D_OK;
}

HRESULT CSoftD3D8::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
                                D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) {
  // With this pointer known to be good, the result is set to null next, so a caller never finds a
  // stale device after a failure further down.
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (!params || !ValidAdapter(adapter) || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF))
    return D3DERR_INVALIDCALL;
  // Exactly one way of processing vertices; a pure device is a hardware one.
  const DWORD processing = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                       D3DCREATE_MIXED_VERTEXPROCESSING);
  // None of the three flags, or two at once, equals no single flag and is refused.
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      processing != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  if ((behavior & D3DCREATE_PUREDEVICE) && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING) return D3DERR_INVALIDCALL;
  // Mixed processing is refused here too, since it includes the hardware kind.
  if (s_Faults.m_RefuseHardwareVertexProcessing && processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  // Counts down: with 2 set, the next two calls that pass the checks above fail with m_FailResult
  // and the third goes on. Calls refused earlier do not use up a failure.
  if (s_Faults.m_FailCreations > 0) {
    --s_Faults.m_FailCreations;
    return s_Faults.m_FailResult;
  }
  if (params->Windowed && s_Faults.m_NoWindowedRendering) return D3DERR_NOTAVAILABLE;
  // The device's own window wins, and the focus window stands in when none is given.
  HWND window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
  // The override can supply a device of a derived class; it goes through the same Init and the
  // same failure path.
  CSoftDevice* created = s_Faults.m_MakeDevice ? s_Faults.m_MakeDevice(this, type, window, behavior)
                                               : new CSoftDevice(this, type, window, behavior);
  const HRESULT hr = created->Init(params);
  if (FAILED(hr)) {
    // The device is given up through its reference count, as a caller would do it, and the result
    // stays null.
    created->Release();
    return hr;
  }
  *device = created;
  return D3D_OK;
}
