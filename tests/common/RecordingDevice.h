// A display device for tests of passes that need pixel shaders: the software
// device, made to report pixel shaders 1.1 or 1.4 (and vertex shaders 1.1
// with hardware transform and lighting), that writes down in order the calls
// a pass makes and runs a bound pixel shader per texel into an A8R8G8B8
// target (PixelShaderEval.h), since the rasterizer itself has no pixel
// shaders. Everything else it does as the software device does: the draw
// still goes through the fixed function first, so counts and failures stay
// the device's own; the evaluator then overwrites the texels the triangles
// cover with r0, whole (no blending, no clipping: a triangle with a vertex
// behind the eye is left to the device alone). It reads the vertices through
// the bound vertex shader, or pretransformed ones as they are.
//
// A test keeps one CRecordingDevice alive around the code that creates the
// display device (the engine's start, or Direct3DCreate8 + CreateDevice):
// every device the factory makes meanwhile is a recording one and writes into
// this record. Its destructor puts the caps and the factory back.
// PlatD3DResetTestHooks drops the hook too: make the CRecordingDevice after
// a fixture's reset.
#pragma once

#include <d3d8.h>

#include <cstdint>
#include <memory>
#include <vector>

// The calls written down. Render states count with the stage states: both
// are the set-up a pass makes.
enum ERecordedCall {
  REC_CREATE_TEXTURE,     // m_A width, m_B height, m_C levels, m_D usage, m_E format, m_F pool; m_Object the texture
  REC_SET_RENDER_TARGET,  // m_Object the target (null: keep), m_Object2 the depth buffer
  REC_CLEAR,              // m_A rectangle count, m_B flags, m_C colour, m_Object the target cleared
  REC_SET_TEXTURE,        // m_A stage, m_Object the texture
  REC_SET_STAGE_STATE,    // m_A stage, m_B D3DTSS_*, m_C value
  REC_SET_RENDER_STATE,   // m_B D3DRS_*, m_C value
  REC_SET_VERTEX_SHADER,  // m_C handle or FVF code
  REC_SET_PIXEL_SHADER,   // m_C handle (0: none)
  REC_VS_CONSTANT,        // m_A first register, m_B count, m_Floats 4 a register
  REC_PS_CONSTANT,        // m_A first register, m_B count, m_Floats 4 a register
  REC_DRAW,               // m_A primitive type, m_B primitive count, m_C pixel shader, m_D vertex shader,
                          // m_E 1 when indexed; m_Object the target; m_Evaluated
};

// The calls a test can make fail (see FailCalls).
enum ERecordedFault {
  FAULT_CREATE_TEXTURE,
  FAULT_SET_RENDER_TARGET,
  FAULT_CLEAR,
  FAULT_CREATE_VERTEX_SHADER,
  FAULT_CREATE_PIXEL_SHADER,
  NUM_RECORDED_FAULTS
};

struct SRecordedCall {
  ERecordedCall m_Kind = REC_CLEAR;
  HRESULT m_Result = D3D_OK;
  DWORD m_A = 0, m_B = 0, m_C = 0, m_D = 0, m_E = 0, m_F = 0;
  // For identity only: the object may be gone by the time a test reads this.
  const void* m_Object = nullptr;
  const void* m_Object2 = nullptr;
  std::vector<float> m_Floats;
  // A draw with a pixel shader: whether the evaluator ran it (false when the
  // shader, the vertices or the target were not ones it reads) and the
  // textures bound on stages 0-3 then.
  bool m_Evaluated = false;
  const void* m_Textures[4] = {};
  // Between BeginStateBlock and EndStateBlock: written into the block, not
  // applied.
  bool m_InStateBlock = false;
};

// The texels of a surface's top level as 0xAARRGGBB, rows from the top.
struct STexels {
  int m_Width = 0;
  int m_Height = 0;
  std::vector<std::uint32_t> m_Pixels;

  std::uint32_t At(int x, int y) const { return m_Pixels[static_cast<size_t>(y) * m_Width + x]; }
};

class CRecordingDevice {
 public:
  // psVersion: D3DPS_VERSION(1, 1) to D3DPS_VERSION(1, 4).
  explicit CRecordingDevice(DWORD psVersion);
  ~CRecordingDevice();
  CRecordingDevice(const CRecordingDevice&) = delete;
  CRecordingDevice& operator=(const CRecordingDevice&) = delete;

  DWORD PixelShaderVersion() const;
  // The last recording device made and still alive (null before the first).
  IDirect3DDevice8* Device() const;
  // The calls since the start or the last ClearCalls, oldest first.
  const std::vector<SRecordedCall>& Calls() const;
  void ClearCalls();
  // Only the calls of one kind, in order.
  std::vector<SRecordedCall> CallsOf(ERecordedCall kind) const;
  // Stops (false) or resumes writing calls down; the device goes on working.
  void SetRecording(bool on);

  // After `pass` more calls of the kind succeed, the next `count` fail with
  // `result` without reaching the device (nothing is made; a recorded kind
  // is written down with the result), as a card out of memory would.
  void FailCalls(ERecordedFault call, int pass, int count, HRESULT result = D3DERR_OUTOFVIDEOMEMORY);

  // The tokens a pixel shader handle of the device was created from (empty
  // when the handle is unknown), so a test can tell which file a pass used.
  std::vector<DWORD> PixelShaderTokens(DWORD handle) const;
  std::vector<DWORD> VertexShaderTokens(DWORD handle) const;

  // A texture's top level or a surface of the software device in A8R8G8B8 or
  // X8R8G8B8; false (and empty texels) for anything else. Reading locks
  // nothing, so buffer and lock faults a test set stay untouched.
  bool ReadTexels(IDirect3DBaseTexture8* texture, STexels* texels) const;
  bool ReadTexels(IDirect3DSurface8* surface, STexels* texels) const;
  // Fills an A8R8G8B8 surface or texture top level of the same size.
  bool WriteTexels(IDirect3DBaseTexture8* texture, const STexels& texels) const;
  bool WriteTexels(IDirect3DSurface8* surface, const STexels& texels) const;
  // The surface of a texture's top level (no reference kept), to compare
  // with the targets of REC_SET_RENDER_TARGET and REC_DRAW.
  static const void* TopLevel(IDirect3DBaseTexture8* texture);

  struct SState;

 private:
  std::unique_ptr<SState> m_State;
};
