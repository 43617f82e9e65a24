// Body of ShaderValidation.h. The set-ups are tried on the display's first
// two units and the states they changed are put back afterwards, as far as
// the display's cache knows them (a pure device's unknown values stay).
#include "ShaderValidation.h"

#include <cstdio>

#include <d3d8.h>

#include "Dispx8.h"
#include "KelBuiltInText.h"
#include "KelSystem.h"
#include "Mot3dInit.h"
#include "TexturePages.h"
#include "VertexShaderCache.h"

DWORD g_DeviceLimits = 0;
int (*g_ValidationMessageBox)(HWND, LPCSTR, LPCSTR, UINT) = MessageBoxA;

namespace {

// One alpha set-up of unit 0 and the flag its refusal sets. The last one
// also runs a multiply-add alpha on unit 1: refused, later units must not
// use it, so it sets the multiply-add flag.
struct SAlphaSetup {
  int m_Number;
  DWORD m_Op, m_Arg1, m_Arg2, m_Arg0;
  DWORD m_Flag;
  bool m_SecondUnit;
};
const SAlphaSetup k_AlphaSetups[] = {
    {0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_TEXTURE, LIMIT_ALPHA_SELECT_CONSTANT, false},
    {1, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_TEXTURE, LIMIT_ALPHA_SELECT_CONSTANT, false},
    {2, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_TEXTURE, LIMIT_ALPHA_MODULATE_CONSTANT, false},
    {3, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_TEXTURE, LIMIT_ALPHA_MODULATE_CONSTANT, false},
    {4, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TFACTOR, LIMIT_ALPHA_MULTIPLY_ADD, false},
    {6, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_TEXTURE, LIMIT_ALPHA_MULTIPLY_ADD, true},
};

// The unit states the set-ups change.
const D3DTEXTURESTAGESTATETYPE k_TouchedStates[] = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_ALPHAARG0,
};
constexpr int NUM_TOUCHED = sizeof(k_TouchedStates) / sizeof(k_TouchedStates[0]);
constexpr int NUM_UNITS = 3;  // units 0 and 1, and unit 2 that ends them

// What the display's cache knew of the touched states and textures.
struct SSavedStages {
  bool m_Known[NUM_UNITS][NUM_TOUCHED];
  DWORD m_Value[NUM_UNITS][NUM_TOUCHED];
  IDirect3DBaseTexture8* m_Texture[NUM_UNITS];

  void Save(const CDispX8& display) {
    for (int unit = 0; unit < NUM_UNITS; ++unit) {
      m_Texture[unit] = display.m_Textures[unit];
      for (int i = 0; i < NUM_TOUCHED; ++i) {
        const int at = unit * CDispX8::NUM_STAGE_STATES + k_TouchedStates[i];
        m_Value[unit][i] = display.m_TssValue[at];
        m_Known[unit][i] = display.m_TssSet[at] && display.m_TssValue[at] != CDispX8::UNKNOWN_STATE;
      }
    }
  }
  void Restore(CDispX8& display) const {
    for (int unit = 0; unit < NUM_UNITS; ++unit) {
      for (int i = 0; i < NUM_TOUCHED; ++i)
        if (m_Known[unit][i]) display.SetTextureStageState(unit, k_TouchedStates[i], m_Value[unit][i]);
      display.SetTexture(unit, m_Texture[unit]);
    }
  }
};

// One pass or the device's refusal: true when the set-up draws in one pass.
bool ValidateOnce(IDirect3DDevice8* device, DWORD* passes) {
  *passes = 0;
  const HRESULT hr = device->ValidateDevice(passes);
  return SUCCEEDED(hr) && *passes == 1;
}

void SetUnit(CDispX8& display, int unit, DWORD colourOp, DWORD colour1, DWORD colour2) {
  display.SetTextureStageState(unit, D3DTSS_COLOROP, colourOp);
  display.SetTextureStageState(unit, D3DTSS_COLORARG1, colour1);
  display.SetTextureStageState(unit, D3DTSS_COLORARG2, colour2);
}

void SetAlpha(CDispX8& display, int unit, DWORD op, DWORD arg1, DWORD arg2, DWORD arg0) {
  display.SetTextureStageState(unit, D3DTSS_ALPHAOP, op);
  display.SetTextureStageState(unit, D3DTSS_ALPHAARG1, arg1);
  display.SetTextureStageState(unit, D3DTSS_ALPHAARG2, arg2);
  display.SetTextureStageState(unit, D3DTSS_ALPHAARG0, arg0);
}

// Tries every set-up; E_FAIL when the player stops at the question, else 0.
int ValidateStages(CDispX8& display) {
  IDirect3DDevice8* device = display.m_Device;
  IDirect3DBaseTexture8* white = g_TexturePages ? g_TexturePages[0].m_Bitmap.m_Texture : nullptr;
  display.SetTexture(0, white);
  // The basic set-up is the colour alone: unit 0's alpha stays as it is.
  SetUnit(display, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
  display.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  display.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  DWORD passes = 0;
  if (!ValidateOnce(device, &passes)) {
    g_DeviceLimits |= LIMIT_TOO_WEAK_CARD;
    if (g_ValidationMessageBox(g_MainWindow, g_TooLow3dCardText, g_TooLow3dCardCaption, MB_YESNO | MB_ICONWARNING) != IDYES)
      return E_FAIL;
  }
  SetUnit(display, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
  for (const SAlphaSetup& setup : k_AlphaSetups) {
    if (setup.m_SecondUnit) {
      display.SetTexture(1, white);
      SetUnit(display, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
      SetAlpha(display, 1, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TFACTOR);
      display.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
      display.SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    SetAlpha(display, 0, setup.m_Op, setup.m_Arg1, setup.m_Arg2, setup.m_Arg0);
    const bool ok = ValidateOnce(device, &passes);
    std::printf("\tValidate %d: %d\n", setup.m_Number, static_cast<int>(passes));
    if (!ok) g_DeviceLimits |= setup.m_Flag;
  }
  return 0;
}

}  // namespace

int ValidateTextureStages() {
  g_DeviceLimits = 0;
  if (g_Display && g_Display->m_Device) {
    SSavedStages saved;
    saved.Save(*g_Display);
    const int result = ValidateStages(*g_Display);
    saved.Restore(*g_Display);
    if (result < 0) return result;
  }
  if (g_EngineFlags & ENGINE_NO_VERTEX_SHADERS) return 0;
  return CreateReferenceVertexShader();
}
