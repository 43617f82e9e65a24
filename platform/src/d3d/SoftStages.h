// The pixel stage of the software rasterizer: texture sampling and the
// texture-stage cascade, run on spans of pixels. The rasterizer interpolates a
// primitive's vertex values along each span and hands them here; what comes
// back is the colour before the specular add, fog, alpha test and blending.
// Like SoftRaster it knows no device: textures arrive as plain pixel levels.
#pragma once

#include <d3d8types.h>

#include <cstddef>
#include <cstdint>

constexpr int SOFT_STAGE_COUNT = 4;
constexpr int SOFT_STAGE_STATES = 32;   // indexed by D3DTSS_*
constexpr int SOFT_MAX_LEVELS = 14;     // 8192 x 8192 down to 1 x 1
constexpr int SOFT_SPAN_PIXELS = 64;    // the longest span handed over at once

struct SSoftTextureLevel {
  const std::uint8_t* m_Bits = nullptr;
  int m_Pitch = 0;
  int m_Width = 0;
  int m_Height = 0;
};

// One bound texture as the sampler reads it.
struct SSoftTexture {
  D3DFORMAT m_Format = D3DFMT_UNKNOWN;
  int m_Levels = 0;
  SSoftTextureLevel m_Level[SOFT_MAX_LEVELS];
  // P8: the device's current palette (peFlags is alpha); null when that
  // palette was never set, which reads white.
  const PALETTEENTRY* m_Palette = nullptr;
};

// What one draw's stages read: built by the device from its states, then
// prepared once before the first span.
struct SSoftStageSetup {
  const SSoftTexture* m_Texture[SOFT_STAGE_COUNT] = {};  // null: opaque white
  DWORD m_State[SOFT_STAGE_COUNT][SOFT_STAGE_STATES] = {};
  DWORD m_TextureFactor = 0xFFFFFFFFu;

  // Filled by SoftPrepareStages: the stages that run (the cascade ends at the
  // first COLOROP DISABLE), and which span inputs they read, so the
  // rasterizer interpolates nothing else.
  int m_ActiveStages = 0;
  bool m_NeedDiffuse = false;
  bool m_NeedSpecular = false;
  bool m_NeedCoords[SOFT_STAGE_COUNT] = {};
  void* m_Prepared = nullptr;  // the stage code's own precomputed form; dropped by SoftReleaseStages
  // Where that form lives: inside the set-up, so a draw allocates nothing.
  static constexpr std::size_t PREPARED_BYTES = 4480;
  alignas(16) unsigned char m_PreparedStore[PREPARED_BYTES];
};

// One span of pixels on one row. Texture coordinates are per stage (the set
// its TEXCOORDINDEX names, already perspective-corrected and, for a
// projected stage, divided per pixel), in texture units (0..1 across).
// The derivatives at the span's centre, in texture units per pixel, choose
// the mip level and magnification.
struct SSoftSpan {
  int m_Count = 0;                            // 1..SOFT_SPAN_PIXELS
  const D3DCOLOR* m_Diffuse = nullptr;        // A8R8G8B8 per pixel
  const D3DCOLOR* m_Specular = nullptr;
  const float* m_U[SOFT_STAGE_COUNT] = {};
  const float* m_V[SOFT_STAGE_COUNT] = {};
  float m_DuDx[SOFT_STAGE_COUNT] = {}, m_DvDx[SOFT_STAGE_COUNT] = {};
  float m_DuDy[SOFT_STAGE_COUNT] = {}, m_DvDy[SOFT_STAGE_COUNT] = {};
};

// Reads the states once for a draw; false when the set-up cannot be drawn
// (which ValidateDevice reports too). Preparing again frees the last
// prepared form; a copy of a prepared set-up may be prepared and released on
// its own without touching the original's.
bool SoftPrepareStages(SSoftStageSetup* setup);
void SoftReleaseStages(SSoftStageSetup* setup);
// The cascade's result for each pixel of the span, A8R8G8B8. The general
// form runs without the span code's fast paths: what tests hold them to.
void SoftShadeSpan(const SSoftStageSetup& setup, const SSoftSpan& span, D3DCOLOR* out);
void SoftShadeSpanGeneral(const SSoftStageSetup& setup, const SSoftSpan& span, D3DCOLOR* out);
// Whether a stage operation, argument or sampler state is one the stages
// implement: the caps and ValidateDevice answer from this.
bool SoftStageStateSupported(D3DTEXTURESTAGESTATETYPE state, DWORD value);

// The one-stage set-ups the span code serves: colour and alpha are each the
// texture, the diffuse colour or their product. The texture factor may stand
// in for either input (a stage of texture and factor, or of factor and
// diffuse colour), as long as the stage reads no more than two of the three.
// The fused span code of the rasterizer reads a prepared set-up's form
// through this.
enum ESoftStageSource { SOFT_SOURCE_TEXTURE, SOFT_SOURCE_DIFFUSE, SOFT_SOURCE_PRODUCT };
struct SSoftSampler;
struct SSoftOneStage {
  ESoftStageSource m_Colour = SOFT_SOURCE_DIFFUSE;
  ESoftStageSource m_Alpha = SOFT_SOURCE_DIFFUSE;
  const SSoftSampler* m_Sampler = nullptr;  // null: the texture reads opaque white (or the factor)
  bool m_TextureIsFactor = false;           // the texture input is the texture factor
  bool m_DiffuseIsFactor = false;           // the diffuse input is the texture factor
  D3DCOLOR m_Factor = 0xFFFFFFFFu;
};
// False for a set-up of another form, or one not prepared.
bool SoftOneStageForm(const SSoftStageSetup& setup, SSoftOneStage* form);

// A stage's states as a new or reset device has them: stage 0 modulates
// texture and current, its alpha the texture's; the others are disabled.
void SoftDefaultStageStates(int stage, DWORD states[SOFT_STAGE_STATES]);
