/*
 * Turns what the drawing code can do into D3D8 caps bits, then checks a draw's states against
 * those same bits. Fixed abilities come from the constants at the top; whatever depends on the
 * texture stages is found by asking SoftStageStateSupported value by value. Validation runs the
 * stage checks first, then builds a fresh set of caps and holds the render states to it. No state
 * is kept between calls, so an ability added to the constants or to the stages reaches both the
 * report and the check.
 */
#include "SoftPipelineCaps.h"

#include "SoftCoverage.h"
#include "SoftDraw.h"
#include "SoftSampler.h"

#include <cstring>

namespace {

// The pixel pipeline itself (SoftDraw, SoftPixelOut). Fog is table fog on the
// eye depth 1/rhw, hence W fog; colours are interpolated perspective-correct.
constexpr DWORD RASTER_CAPS = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG |
                              D3DPRASTERCAPS_COLORPERSPECTIVE;
constexpr DWORD COMPARE_CAPS = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                               D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                               D3DPCMPCAPS_ALWAYS;
// Bit n - 1 stands for factor n, the layout InCaps reads, so thirteen factors fill bits 0 to 12.
constexpr DWORD BLEND_CAPS = 0x1FFF;  // ZERO .. BOTHINVSRCALPHA, every factor 1-13
constexpr DWORD SHADE_CAPS =
    D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
constexpr DWORD MISC_CAPS = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                            D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS |
                            D3DPMISCCAPS_BLENDOP;
constexpr DWORD LINE_CAPS =
    D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
constexpr DWORD STENCIL_CAPS = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE |
                               D3DSTENCILCAPS_INCRSAT | D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT |
                               D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR;
// The vertex stage (SoftVertexStage, SoftFixedFunction): transform and
// lighting with directional and positional lights, the material sources,
// the local viewer and texture-coordinate generation.
constexpr DWORD VERTEX_CAPS = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                              D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
// The last values of their enums that are offered: the first ends the loop that builds
// TextureOpCaps, the other two are the upper bounds in SoftValidatePipeline.
constexpr DWORD LAST_TEXTURE_OP = D3DTOP_LERP;
constexpr DWORD LAST_BLEND_OP = D3DBLENDOP_MAX;
constexpr DWORD LAST_STENCIL_OP = D3DSTENCILOP_DECR;

// One row ties a stage state and a filter value to the caps bit that is reported when the stages
// accept that pair.
struct SFilterBit {
  D3DTEXTURESTAGESTATETYPE m_State;
  DWORD m_Filter;
  DWORD m_Cap;
};
constexpr SFilterBit FILTER_BITS[] = {
    {D3DTSS_MINFILTER, D3DTEXF_POINT, D3DPTFILTERCAPS_MINFPOINT},
    {D3DTSS_MINFILTER, D3DTEXF_LINEAR, D3DPTFILTERCAPS_MINFLINEAR},
    {D3DTSS_MINFILTER, D3DTEXF_ANISOTROPIC, D3DPTFILTERCAPS_MINFANISOTROPIC},
    {D3DTSS_MAGFILTER, D3DTEXF_POINT, D3DPTFILTERCAPS_MAGFPOINT},
    {D3DTSS_MAGFILTER, D3DTEXF_LINEAR, D3DPTFILTERCAPS_MAGFLINEAR},
    {D3DTSS_MAGFILTER, D3DTEXF_ANISOTROPIC, D3DPTFILTERCAPS_MAGFANISOTROPIC},
    {D3DTSS_MIPFILTER, D3DTEXF_POINT, D3DPTFILTERCAPS_MIPFPOINT},
    {D3DTSS_MIPFILTER, D3DTEXF_LINEAR, D3DPTFILTERCAPS_MIPFLINEAR},
};

struct SAddressBit {
  DWORD m_Mode;
  DWORD m_Cap;
};
constexpr SAddressBit ADDRESS_BITS[] = {
    {D3DTADDRESS_WRAP, D3DPTADDRESSCAPS_WRAP},       {D3DTADDRESS_MIRROR, D3DPTADDRESSCAPS_MIRROR},
    {D3DTADDRESS_CLAMP, D3DPTADDRESSCAPS_CLAMP},     {D3DTADDRESS_BORDER, D3DPTADDRESSCAPS_BORDER},
    {D3DTADDRESS_MIRRORONCE, D3DPTADDRESSCAPS_MIRRORONCE},
};

// These enums count from 1 and keep value v in bit v - 1: D3DCMP_LESSEQUAL is 4, so it tests bit
// 3, or 0x8. The range check comes first because a value of 0 or above 32 would shift by more than
// the word holds, which is undefined.
bool InCaps(DWORD caps, DWORD value) { return value >= 1 && value <= 32 && (caps & (1u << (value - 1))) != 0; }

}  // namespace

// Some fields are assigned outright, but DevCaps, TextureCaps and FVFCaps are merged into what the
// caller already has there, so the structure must be initialised before the call.
void SoftPipelineCaps(D3DCAPS8* caps) {
  caps->RasterCaps = RASTER_CAPS;
  // The samplers' part: a level-of-detail bias and an anisotropic filter.
  if (SoftStageStateSupported(D3DTSS_MIPMAPLODBIAS, 0)) caps->RasterCaps |= D3DPRASTERCAPS_MIPMAPLODBIAS;
  if (SoftStageStateSupported(D3DTSS_MINFILTER, D3DTEXF_ANISOTROPIC)) caps->RasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
  caps->ZCmpCaps = COMPARE_CAPS;
  caps->AlphaCmpCaps = COMPARE_CAPS;
  caps->SrcBlendCaps = BLEND_CAPS;
  caps->DestBlendCaps = BLEND_CAPS;
  caps->ShadeCaps = SHADE_CAPS;
  caps->PrimitiveMiscCaps = MISC_CAPS;
  caps->LineCaps = LINE_CAPS;
  caps->StencilCaps = STENCIL_CAPS;
  caps->MaxPointSize = SOFT_MAX_POINT_SIZE;
  caps->DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  caps->VertexProcessingCaps = VERTEX_CAPS;
  caps->GuardBandLeft = static_cast<float>(-SOFT_GUARD_BAND);
  caps->GuardBandTop = static_cast<float>(-SOFT_GUARD_BAND);
  caps->GuardBandRight = static_cast<float>(SOFT_GUARD_BAND);
  caps->GuardBandBottom = static_cast<float>(SOFT_GUARD_BAND);
  caps->TextureCaps |= D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_PROJECTED;
  // The low part of FVFCaps is a count of texture coordinate sets, not flags, so the old count is
  // cleared before the new one is put in; the flags above it stay.
  caps->FVFCaps = (caps->FVFCaps & ~static_cast<DWORD>(D3DFVFCAPS_TEXCOORDCOUNTMASK)) | SOFT_MAX_TEX_SETS;
  caps->TextureOpCaps = 0;
  // Operation op lands in bit op - 1, as the D3DTEXOPCAPS flags do: D3DTOP_MODULATE is 4 and sets
  // 0x8.
  for (DWORD op = D3DTOP_DISABLE; op <= LAST_TEXTURE_OP; ++op)
    if (SoftStageStateSupported(D3DTSS_COLOROP, op)) caps->TextureOpCaps |= 1u << (op - 1);
  caps->TextureFilterCaps = 0;
  for (const SFilterBit& f : FILTER_BITS)
    if (SoftStageStateSupported(f.m_State, f.m_Filter)) caps->TextureFilterCaps |= f.m_Cap;
  caps->TextureAddressCaps = 0;
  // The caps have one bit per mode for both axes, so a mode counts only when U and V each accept
  // it.
  for (const SAddressBit& a : ADDRESS_BITS)
    if (SoftStageStateSupported(D3DTSS_ADDRESSU, a.m_Mode) && SoftStageStateSupported(D3DTSS_ADDRESSV, a.m_Mode))
      caps->TextureAddressCaps |= a.m_Cap;
  // U and V are always addressed each by its own state.
  if (caps->TextureAddressCaps) caps->TextureAddressCaps |= D3DPTADDRESSCAPS_INDEPENDENTUV;
}

// Walks the stages in order and returns the error of the first state that is not supported, so the
// order of the checks decides which code the caller sees.
HRESULT SoftValidateStages(const SSoftStageSetup* stages) {
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
    const DWORD* t = stages->m_State[s];
    // The first disabled colour operation ends the cascade; the states of that stage and the later
    // ones are not looked at and may hold anything.
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    if (!SoftStageStateSupported(D3DTSS_COLOROP, t[D3DTSS_COLOROP])) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2})
      if (!SoftStageStateSupported(arg, t[arg])) return D3DERR_UNSUPPORTEDCOLORARG;
    if (!SoftStageStateSupported(D3DTSS_ALPHAOP, t[D3DTSS_ALPHAOP])) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
      if (!SoftStageStateSupported(arg, t[arg])) return D3DERR_UNSUPPORTEDALPHAARG;
    for (D3DTEXTURESTAGESTATETYPE filter : {D3DTSS_MINFILTER, D3DTSS_MAGFILTER, D3DTSS_MIPFILTER})
      if (!SoftStageStateSupported(filter, t[filter])) return D3DERR_UNSUPPORTEDTEXTUREFILTER;
    // A texture the sampler cannot read (one a test's format list let the device make).
    if (stages->m_Texture[s] && !SamplerFormatSupported(stages->m_Texture[s]->m_Format))
      return D3DERR_WRONGTEXTUREFORMAT;
    for (D3DTEXTURESTAGESTATETYPE other : {D3DTSS_ADDRESSU, D3DTSS_ADDRESSV, D3DTSS_ADDRESSW, D3DTSS_RESULTARG})
      if (!SoftStageStateSupported(other, t[other])) return D3DERR_CONFLICTINGRENDERSTATE;
  }
  // The stages' own last word: a set-up they cannot prepare is not drawn.
  SSoftStageSetup copy = *stages;
  // Preparing changes the set-up, hence the copy. The result is held in a variable so that the
  // copy is released on success and on failure alike.
  const bool prepared = SoftPrepareStages(&copy);
  SoftReleaseStages(&copy);
  return prepared ? D3D_OK : D3DERR_TOOMANYOPERATIONS;
}

HRESULT SoftValidatePipeline(const DWORD* rs, const SSoftStageSetup* stages) {
  const HRESULT hr = SoftValidateStages(stages);
  if (FAILED(hr)) return hr;
  // Cleared first because SoftPipelineCaps ORs into some fields and would otherwise read
  // indeterminate values.
  D3DCAPS8 caps;
  std::memset(&caps, 0, sizeof(caps));
  SoftPipelineCaps(&caps);

  // A function or factor is checked only while its feature is on, so a leftover value behind a
  // disabled state does not fail the set-up.
  if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && !InCaps(caps.ZCmpCaps, rs[D3DRS_ZFUNC])) return D3DERR_CONFLICTINGRENDERSTATE;
  if (rs[D3DRS_ALPHATESTENABLE] && !InCaps(caps.AlphaCmpCaps, rs[D3DRS_ALPHAFUNC]))
    return D3DERR_CONFLICTINGRENDERSTATE;
  // Blend operations have no mask of their own in the caps, just one flag for the whole feature,
  // so they are checked by range.
  if (rs[D3DRS_ALPHABLENDENABLE] &&
      (!InCaps(caps.SrcBlendCaps, rs[D3DRS_SRCBLEND]) || !InCaps(caps.DestBlendCaps, rs[D3DRS_DESTBLEND]) ||
       rs[D3DRS_BLENDOP] < D3DBLENDOP_ADD || rs[D3DRS_BLENDOP] > LAST_BLEND_OP))
    return D3DERR_CONFLICTINGRENDERSTATE;
  if (rs[D3DRS_STENCILENABLE]) {
    // D3DCAPS8 has no field for stencil comparisons; they use the same D3DCMP values as depth, so
    // the depth mask serves for both.
    if (!InCaps(caps.ZCmpCaps, rs[D3DRS_STENCILFUNC])) return D3DERR_CONFLICTINGRENDERSTATE;
    for (D3DRENDERSTATETYPE op : {D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS})
      if (rs[op] < D3DSTENCILOP_KEEP || rs[op] > LAST_STENCIL_OP || !InCaps(caps.StencilCaps, rs[op]))
        return D3DERR_CONFLICTINGRENDERSTATE;
  }
  // The modes run from D3DFOG_NONE, 0, to D3DFOG_LINEAR, 3, and the state is unsigned, so the
  // upper bound is enough.
  if (rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] > D3DFOG_LINEAR) return D3DERR_CONFLICTINGRENDERSTATE;
  // Fill, cull and shade modes have no enabling state, so they must be in range for every set-up.
  if (rs[D3DRS_FILLMODE] < D3DFILL_POINT || rs[D3DRS_FILLMODE] > D3DFILL_SOLID) return D3DERR_CONFLICTINGRENDERSTATE;
  if (rs[D3DRS_CULLMODE] < D3DCULL_NONE || rs[D3DRS_CULLMODE] > D3DCULL_CCW) return D3DERR_CONFLICTINGRENDERSTATE;
  if (rs[D3DRS_SHADEMODE] < D3DSHADE_FLAT || rs[D3DRS_SHADEMODE] > D3DSHADE_PHONG) return D3DERR_CONFLICTINGRENDERSTATE;
  return D3D_OK;
}
