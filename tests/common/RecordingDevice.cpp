// The recording device: a subclass of the software device that the factory
// makes while a CRecordingDevice lives. It keeps its own copy of the states a
// pixel shader draw reads (the device's are private and a pure device answers
// no Get*), so it follows state blocks: calls inside Begin/EndStateBlock are
// written down but not applied, an applied block comes back through the Set*
// calls.
#include "RecordingDevice.h"

#include "PixelShaderEval.h"

#include <d3d8testhooks.h>

#include "D3D8Local.h"
#include "SoftCoverage.h"
#include "SoftVertexFetch.h"
#include "SoftVertexShader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// Stages from this number on still reach the device but are not mirrored, so the evaluator does
// not see them.
constexpr int NUM_UNITS = 4;
constexpr int NUM_STAGE_STATES = 32;
constexpr DWORD SHADER_END_TOKEN = 0x0000FFFFu;
constexpr DWORD SHADER_COMMENT_OPCODE = 0xFFFEu;

// The tokens of a shader function up to and including its end token (never
// past `limit`), walked instruction by instruction so a value of def or a
// comment is never taken for the end.
std::size_t FunctionLength(const DWORD* tokens, std::size_t limit = 1u << 16) {
  std::size_t n = 1;  // the version token
  while (n < limit) {
    const DWORD token = tokens[n];
    if (token == SHADER_END_TOKEN) return n + 1;
    if ((token & 0xFFFFu) == SHADER_COMMENT_OPCODE) {
      // A comment token holds the count of the tokens after it in bits 16 to 30: 0x0003FFFE moves
      // on by 1 + 3 = 4.
      n += 1 + ((token >> 16) & 0x7FFFu);
    } else if ((token & 0xFFFFu) == D3DSIO_DEF) {
      n += 6;  // the register and four values
    } else {
      // Parameter tokens have the top bit set and instruction tokens do not, so the run of set
      // bits ends at the next instruction.
      ++n;
      while (n < limit && (tokens[n] & 0x80000000u)) ++n;  // the parameters
    }
  }
  return limit;
}

std::size_t DeclarationLength(const DWORD* tokens) {
  std::size_t n = 0;
  while (n < (1u << 12) && tokens[n] != D3DVSD_END()) ++n;
  // The end token counts as part of the declaration.
  return n + 1;
}

CSoftSurface* SurfaceOf(IDirect3DSurface8* surface) { return static_cast<CSoftSurface*>(surface); }

// The texture behind the base interface must be a plain 2D one for the casts to hold, so null,
// cube and volume textures give null.
CSoftSurface* TopLevelOf(IDirect3DBaseTexture8* texture) {
  if (!texture || texture->GetType() != D3DRTYPE_TEXTURE) return nullptr;
  return static_cast<CSoftTexture*>(static_cast<IDirect3DTexture8*>(texture))->Level(0);
}

bool Is32Bit(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }

// Copies a surface into tightly packed rows, dropping whatever padding the pitch adds. The output
// is emptied first, so a refused surface (null or not 32-bit) leaves no old pixels behind.
bool ReadSurface(CSoftSurface* surface, STexels* texels) {
  *texels = STexels();
  if (!surface || !Is32Bit(surface->Format())) return false;
  const SRasterTarget target = surface->Target();
  texels->m_Width = target.m_Width;
  texels->m_Height = target.m_Height;
  texels->m_Pixels.resize(static_cast<std::size_t>(target.m_Width) * target.m_Height);
  // The top byte of an X8 pixel carries no meaning, so it is set to FF and samples as alpha 1.
  const bool opaque = surface->Format() == D3DFMT_X8R8G8B8;
  for (int y = 0; y < target.m_Height; ++y) {
    std::memcpy(&texels->m_Pixels[static_cast<std::size_t>(y) * target.m_Width],
                target.m_Bits + static_cast<std::ptrdiff_t>(y) * target.m_Pitch, target.m_Width * 4u);
    if (opaque)
      for (int x = 0; x < target.m_Width; ++x)
        texels->m_Pixels[static_cast<std::size_t>(y) * target.m_Width + x] |= 0xFF000000u;
  }
  return true;
}

// The size has to match the surface exactly and the format has to have alpha; otherwise nothing is
// written and the result is false.
bool WriteSurface(CSoftSurface* surface, const STexels& texels) {
  if (!surface || surface->Format() != D3DFMT_A8R8G8B8) return false;
  const SRasterTarget target = surface->Target();
  if (texels.m_Width != target.m_Width || texels.m_Height != target.m_Height ||
      texels.m_Pixels.size() != static_cast<std::size_t>(target.m_Width) * target.m_Height)
    return false;
  for (int y = 0; y < target.m_Height; ++y)
    std::memcpy(target.m_Bits + static_cast<std::ptrdiff_t>(y) * target.m_Pitch,
                &texels.m_Pixels[static_cast<std::size_t>(y) * target.m_Width], target.m_Width * 4u);
  return true;
}

}  // namespace

// What the scope and its devices share.
struct CRecordingDevice::SState {
  DWORD m_PsVersion = 0;
  // The hooks as they were before the scope, put back by its destructor.
  SSoftCapsOverride m_SavedCaps[SSoftFaults::NUM_DEVICE_TYPES];
  SSoftFaults::DeviceMaker m_SavedMaker = nullptr;
  std::vector<SRecordedCall> m_Calls;
  bool m_Recording = true;
  // The device built last while this scope was current, or null. It is not owned, and only its
  // calls are recorded or made to fail.
  IDirect3DDevice8* m_Device = nullptr;
  // Tokens by shader handle. Deleting a shader leaves its entry here, so a test can still read the
  // function afterwards.
  std::map<DWORD, std::vector<DWORD>> m_PixelTokens;
  std::map<DWORD, std::vector<DWORD>> m_VertexTokens;
  // The first m_Pass calls go through and the next m_Count fail with m_Result. A zero count means
  // no failure is planned.
  struct SFault {
    int m_Pass = 0;
    int m_Count = 0;
    HRESULT m_Result = D3D_OK;
  };
  SFault m_Faults[NUM_RECORDED_FAULTS];
};

namespace {

// The scope that devices report to. A device may outlive it, so each use checks for null first.
CRecordingDevice::SState* s_Scope = nullptr;

// Passes calls on to the software device, then records them with their results and mirrors the
// state that was accepted. After a draw with a pixel shader it works out the same triangles on the
// CPU through Transform, Evaluate and DrawTriangle, and writes the shaded pixels into the render
// target.
class CRecordingSoftDevice : public CSoftDevice {
 public:
  CRecordingSoftDevice(CSoftD3D8* d3d, D3DDEVTYPE type, HWND window, DWORD behavior)
      : CSoftDevice(d3d, type, window, behavior) {
    DefaultStates();
    if (s_Scope) s_Scope->m_Device = this;
  }
  ~CRecordingSoftDevice() override {
    // A later device may have taken the place, and its entry must stay.
    if (s_Scope && s_Scope->m_Device == this) s_Scope->m_Device = nullptr;
  }

  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override {
    const HRESULT hr = CSoftDevice::Reset(params);
    // The device unbinds everything and starts from its defaults again.
    DefaultStates();
    // A block begun before the reset is over, so later Set calls count as applied again.
    m_InBlock = false;
    return hr;
  }

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture8** texture) override {
    HRESULT hr = D3D_OK;
    // A planned failure never reaches the device: no texture is made and the caller's pointer is
    // nulled, but the call is still recorded with the failing result.
    if (Faulted(FAULT_CREATE_TEXTURE, &hr)) {
      if (texture) *texture = nullptr;
    } else {
      hr = CSoftDevice::CreateTexture(width, height, levels, usage, format, pool, texture);
    }
    SRecordedCall* call = Add(REC_CREATE_TEXTURE, hr);
    if (call) {
      call->m_A = width;
      call->m_B = height;
      call->m_C = levels;
      call->m_D = usage;
      call->m_E = static_cast<DWORD>(format);
      call->m_F = static_cast<DWORD>(pool);
      // The out pointer is read only after success, when it is known to hold a texture. The record
      // takes no reference.
      call->m_Object = SUCCEEDED(hr) && texture ? *texture : nullptr;
    }
    return hr;
  }

  HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override {
    HRESULT hr = D3D_OK;
    // On a planned failure the device keeps its old target, as the call is not passed on.
    if (!Faulted(FAULT_SET_RENDER_TARGET, &hr)) hr = CSoftDevice::SetRenderTarget(target, depth);
    if (SRecordedCall* call = Add(REC_SET_RENDER_TARGET, hr)) {
      call->m_Object = target;
      call->m_Object2 = depth;
    }
    return hr;
  }

  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override {
    HRESULT hr = D3D_OK;
    if (!Faulted(FAULT_CLEAR, &hr)) hr = CSoftDevice::Clear(count, rects, flags, colour, z, stencil);
    if (SRecordedCall* call = Add(REC_CLEAR, hr)) {
      call->m_A = count;
      call->m_B = flags;
      call->m_C = colour;
      // Clear does not name its target, so the record notes the one bound at the time.
      call->m_Object = CurrentTarget();
    }
    return hr;
  }

  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override {
    const HRESULT hr = CSoftDevice::SetTexture(stage, texture);
    if (SRecordedCall* call = Add(REC_SET_TEXTURE, hr)) {
      call->m_A = stage;
      call->m_Object = texture;
    }
    // The mirror follows only what took effect: the device accepted it, no block is being
    // recorded, and the stage has a slot.
    if (SUCCEEDED(hr) && !m_InBlock && stage < NUM_UNITS) m_Textures[stage] = texture;
    return hr;
  }

  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    const HRESULT hr = CSoftDevice::SetTextureStageState(stage, type, value);
    if (SRecordedCall* call = Add(REC_SET_STAGE_STATE, hr)) {
      call->m_A = stage;
      call->m_B = static_cast<DWORD>(type);
      call->m_C = value;
    }
    // The state's number is used directly as an index into its row, hence the bound on type.
    if (SUCCEEDED(hr) && !m_InBlock && stage < NUM_UNITS && static_cast<DWORD>(type) < NUM_STAGE_STATES)
      m_StageStates[stage][type] = value;
    return hr;
  }

  // Recorded but not mirrored, since the evaluator reads no render state.
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    const HRESULT hr = CSoftDevice::SetRenderState(state, value);
    if (SRecordedCall* call = Add(REC_SET_RENDER_STATE, hr)) {
      call->m_B = static_cast<DWORD>(state);
      call->m_C = value;
    }
    return hr;
  }

  HRESULT BeginStateBlock() override {
    const HRESULT hr = CSoftDevice::BeginStateBlock();
    // If the device refuses to begin a block, the calls that follow still apply and must keep
    // reaching the mirror.
    if (SUCCEEDED(hr)) m_InBlock = true;
    return hr;
  }
  HRESULT EndStateBlock(DWORD* token) override {
    const HRESULT hr = CSoftDevice::EndStateBlock(token);
    m_InBlock = false;
    return hr;
  }

  HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) override {
    HRESULT hr = D3D_OK;
    // Returns before the device is asked, so the handle is left as the caller had it. Shader
    // creation is not put in the call list; its tokens are kept instead.
    if (Faulted(FAULT_CREATE_VERTEX_SHADER, &hr)) return hr;
    hr = CSoftDevice::CreateVertexShader(declaration, function, handle, usage);
    if (FAILED(hr) || !handle) return hr;
    SVertexProgram& program = m_VertexPrograms[*handle];
    // A handle the device gives out again must not inherit flags or a layout from an earlier
    // shader.
    program = SVertexProgram();
    program.m_LayoutOk = declaration && SoftDeclarationLayout(declaration, &program.m_Layout);
    // Without a function m_ProgramOk stays false, so Transform refuses draws with this handle.
    if (function) {
      const std::size_t length = FunctionLength(function);
      program.m_ProgramOk = SoftDecodeVertexShader(function, length, &program.m_Program);
      // A copy, because the caller may free its tokens once the shader is made.
      if (s_Scope) s_Scope->m_VertexTokens[*handle].assign(function, function + length);
    }
    if (declaration) program.m_Declaration.assign(declaration, declaration + DeclarationLength(declaration));
    return hr;
  }

  HRESULT DeleteVertexShader(DWORD handle) override {
    const HRESULT hr = CSoftDevice::DeleteVertexShader(handle);
    // A draw that still names the handle finds no program and is left unevaluated.
    if (SUCCEEDED(hr)) m_VertexPrograms.erase(handle);
    return hr;
  }

  HRESULT SetVertexShader(DWORD handle) override {
    const HRESULT hr = CSoftDevice::SetVertexShader(handle);
    KeepShader(REC_SET_VERTEX_SHADER, hr, handle, &m_VertexShader);
    return hr;
  }

  HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override {
    const HRESULT hr = CSoftDevice::SetVertexShaderConstant(reg, data, count);
    KeepConstants(REC_VS_CONSTANT, hr, &m_VsConstants, reg, data, count);
    return hr;
  }

  HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override {
    HRESULT hr = D3D_OK;
    if (Faulted(FAULT_CREATE_PIXEL_SHADER, &hr)) return hr;
    hr = CSoftDevice::CreatePixelShader(function, handle);
    if (FAILED(hr) || !handle || !function) return hr;
    const std::size_t length = FunctionLength(function);
    SPixelProgram& program = m_PixelPrograms[*handle];
    std::string error;
    // Decoding once here leaves draws only the running to do. The error text is dropped; a false
    // m_Ok makes Evaluate refuse the shader.
    program.m_Ok = program.m_Eval.Decode(function, length, &error);
    if (s_Scope) s_Scope->m_PixelTokens[*handle].assign(function, function + length);
    return hr;
  }

  HRESULT DeletePixelShader(DWORD handle) override {
    const HRESULT hr = CSoftDevice::DeletePixelShader(handle);
    if (SUCCEEDED(hr)) {
      m_PixelPrograms.erase(handle);
      // With the deleted shader unbound, later draws skip the evaluator until another is set.
      if (m_PixelShader == handle) m_PixelShader = 0;
    }
    return hr;
  }

  HRESULT SetPixelShader(DWORD handle) override {
    const HRESULT hr = CSoftDevice::SetPixelShader(handle);
    KeepShader(REC_SET_PIXEL_SHADER, hr, handle, &m_PixelShader);
    return hr;
  }

  HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override {
    const HRESULT hr = CSoftDevice::SetPixelShaderConstant(reg, data, count);
    KeepConstants(REC_PS_CONSTANT, hr, &m_PsConstants, reg, data, count);
    return hr;
  }

  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override {
    const HRESULT hr = CSoftDevice::SetStreamSource(stream, buffer, stride);
    if (SUCCEEDED(hr) && !m_InBlock && stream < SOFT_FETCH_STREAMS) {
      m_Streams[stream] = buffer;
      // The stride means nothing without a buffer, so it goes back to zero with it.
      m_Strides[stream] = buffer ? stride : 0;
    }
    return hr;
  }

  HRESULT SetIndices(IDirect3DIndexBuffer8* indices, UINT baseVertex) override {
    const HRESULT hr = CSoftDevice::SetIndices(indices, baseVertex);
    if (SUCCEEDED(hr) && !m_InBlock) {
      m_Indices = indices;
      // In Direct3D 8 the base vertex comes with the index buffer and not with the draw, so it is
      // kept for later indexed draws.
      m_BaseVertex = baseVertex;
    }
    return hr;
  }

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override {
    // The device draws first and the evaluator writes afterwards, so the evaluator's pixels are
    // the ones that remain.
    const HRESULT hr = CSoftDevice::DrawPrimitive(type, startVertex, primitiveCount);
    SRecordedCall* call = AddDraw(hr, type, primitiveCount, false);
    if (SUCCEEDED(hr) && m_PixelShader) {
      // Point and line types give an empty list here, which Evaluate turns down.
      std::vector<std::uint32_t> vertices(VertexCount(type, primitiveCount));
      for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<std::uint32_t>(startVertex + i);
      // Runs even when nothing is being recorded, because the target's pixels must not depend on
      // whether call is null.
      const bool ran = Evaluate(type, primitiveCount, vertices);
      if (call) call->m_Evaluated = ran;
    }
    return hr;
  }

  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                               UINT primitiveCount) override {
    const HRESULT hr = CSoftDevice::DrawIndexedPrimitive(type, minIndex, numVertices, startIndex, primitiveCount);
    SRecordedCall* call = AddDraw(hr, type, primitiveCount, true);
    // Resolves the indices to plain vertex numbers, so Evaluate works the same way for both kinds
    // of draw.
    if (SUCCEEDED(hr) && m_PixelShader && m_Indices) {
      const CSoftIndexBuffer* ib = static_cast<CSoftIndexBuffer*>(m_Indices);
      const std::size_t size = ib->Format() == D3DFMT_INDEX32 ? 4 : 2;
      const std::vector<std::uint8_t>& data = ib->Data();
      std::vector<std::uint32_t> vertices(VertexCount(type, primitiveCount));
      bool inside = true;
      for (std::size_t i = 0; i < vertices.size() && inside; ++i) {
        // With 16-bit indices and startIndex 6, the first index is read at byte 12.
        const std::size_t at = (startIndex + i) * size;
        // One index past the end of the buffer leaves the whole draw unevaluated, not just its
        // triangle.
        if (at + size > data.size()) {
          inside = false;
          break;
        }
        // Put together byte by byte, low byte first: 34 12 gives 0x1234.
        std::uint32_t index = data[at] | (data[at + 1] << 8);
        if (size == 4)
          index |= (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
        // Index 3 with base vertex 100 fetches vertex 103.
        vertices[i] = index + m_BaseVertex;
      }
      const bool ran = inside && Evaluate(type, primitiveCount, vertices);
      if (call) call->m_Evaluated = ran;
    }
    return hr;
  }

 private:
  // What CreateVertexShader could make of a shader. Transform needs both flags true before it uses
  // the layout and the program.
  struct SVertexProgram {
    std::vector<DWORD> m_Declaration;
    SSoftFetchLayout m_Layout;
    SSoftVsProgram m_Program;
    bool m_LayoutOk = false;
    bool m_ProgramOk = false;
  };
  struct SPixelProgram {
    CPixelShaderEval m_Eval;
    bool m_Ok = false;
  };

  // True (with the result) when the test made this call fail.
  bool Faulted(ERecordedFault kind, HRESULT* hr) {
    // Failures are planned for the scope's device alone, so another one neither fails nor uses up
    // the counts.
    if (!s_Scope || s_Scope->m_Device != this) return false;
    CRecordingDevice::SState::SFault& fault = s_Scope->m_Faults[kind];
    if (fault.m_Count <= 0) return false;
    // With a pass of 1 and a count of 2, the first call goes through, the second and third fail
    // and the fourth goes through again.
    if (fault.m_Pass > 0) {
      --fault.m_Pass;
      return false;
    }
    --fault.m_Count;
    *hr = fault.m_Result;
    return true;
  }

  // Sets the mirror to what a fresh device starts with. The enum values for wrapping and point
  // sampling are not zero, so clearing the table alone would not do.
  void DefaultStates() {
    m_Textures.fill(nullptr);
    for (auto& stage : m_StageStates) stage.fill(0);
    for (auto& stage : m_StageStates) {
      stage[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
      stage[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
      stage[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
      stage[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    }
    m_Streams.fill(nullptr);
    m_Strides.fill(0);
    m_Indices = nullptr;
    m_BaseVertex = 0;
    m_VertexShader = 0;
    m_PixelShader = 0;
  }

  // Starts a record and returns it for the caller to fill in, or null when this call is not to be
  // recorded. The pointer is good only until the list next grows or is cleared, so nothing may add
  // a call while a caller holds it; the draws hold it across Evaluate.
  SRecordedCall* Add(ERecordedCall kind, HRESULT hr) {
    if (!s_Scope || !s_Scope->m_Recording || s_Scope->m_Device != this) return nullptr;
    s_Scope->m_Calls.emplace_back();
    SRecordedCall* call = &s_Scope->m_Calls.back();
    call->m_Kind = kind;
    call->m_Result = hr;
    // Lets a test tell calls written into a block from those that took effect.
    call->m_InStateBlock = m_InBlock;
    return call;
  }

  void AddConstants(ERecordedCall kind, HRESULT hr, DWORD reg, const void* data, DWORD count) {
    SRecordedCall* call = Add(kind, hr);
    if (!call) return;
    call->m_A = reg;
    call->m_B = count;
    // Only what the device took: a refused call may name more than the caller has.
    if (SUCCEEDED(hr) && data) {
      // A register is four floats, so count 2 keeps eight values.
      const float* values = static_cast<const float*>(data);
      call->m_Floats.assign(values, values + static_cast<std::size_t>(count) * 4u);
    }
  }

  // A shader set or constants given, recorded; unless a state block is being
  // recorded they are what the next draws run with.
  void KeepShader(ERecordedCall kind, HRESULT hr, DWORD handle, DWORD* bound) {
    if (SRecordedCall* call = Add(kind, hr)) call->m_C = handle;
    // Bound is the mirrored vertex or pixel shader handle, left alone when the device refused the
    // call.
    if (SUCCEEDED(hr) && !m_InBlock) *bound = handle;
  }
  template <typename Table>
  void KeepConstants(ERecordedCall kind, HRESULT hr, Table* table, DWORD reg, const void* data, DWORD count) {
    AddConstants(kind, hr, reg, data, count);
    // A register takes 16 bytes and the table's rows lie one after another: reg 4 with count 2
    // fills rows 4 and 5. The range must fit the table, and the device's result is the only check
    // made on it.
    if (SUCCEEDED(hr) && !m_InBlock && data)
      std::memcpy((*table)[reg].data(), data, static_cast<std::size_t>(count) * 16u);
  }

  // Notes the shaders, textures and target as they are at the draw, since later Set calls change
  // the mirror. The caller fills in m_Evaluated once the evaluator has run.
  SRecordedCall* AddDraw(HRESULT hr, D3DPRIMITIVETYPE type, UINT primitiveCount, bool indexed) {
    SRecordedCall* call = Add(REC_DRAW, hr);
    if (!call) return nullptr;
    call->m_A = static_cast<DWORD>(type);
    call->m_B = primitiveCount;
    call->m_C = m_PixelShader;
    call->m_D = m_VertexShader;
    call->m_E = indexed ? 1 : 0;
    call->m_Object = CurrentTarget();
    for (int unit = 0; unit < NUM_UNITS; ++unit) call->m_Textures[unit] = m_Textures[unit];
    return call;
  }

  // Returns a borrowed pointer, or null without a target. GetRenderTarget adds a reference, given
  // back at once, so callers must not release the result.
  IDirect3DSurface8* CurrentTarget() {
    IDirect3DSurface8* target = nullptr;
    if (FAILED(CSoftDevice::GetRenderTarget(&target)) || !target) return nullptr;
    target->Release();  // the device keeps it
    return target;
  }

  // Two triangles need 6 vertices as a list and 4 as a strip or fan. No primitives need none, not
  // the 2 the formula would give, and types without triangles also give 0.
  static std::size_t VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
      case D3DPT_TRIANGLELIST: return static_cast<std::size_t>(primitives) * 3u;
      case D3DPT_TRIANGLESTRIP:
      case D3DPT_TRIANGLEFAN: return primitives ? primitives + 2u : 0u;
      default: return 0;
    }
  }

  // The vertices of the draw through the current vertex shader, or as they
  // are for pretransformed ones; false for what the evaluator cannot place.
  bool Transform(const std::vector<std::uint32_t>& vertices, std::vector<SSoftVsOutput>* out, bool* pretransformed) {
    SSoftFetchStreams streams;
    for (int s = 0; s < SOFT_FETCH_STREAMS; ++s) {
      if (!m_Streams[s]) continue;
      const std::vector<std::uint8_t>& data = static_cast<CSoftVertexBuffer*>(m_Streams[s])->Data();
      // These point into the buffers' own storage and serve only for the length of this call.
      streams.m_Data[s] = data.data();
      streams.m_Size[s] = data.size();
      streams.m_Stride[s] = m_Strides[s];
    }
    const SSoftFetchLayout* layout = nullptr;
    const SSoftVsProgram* program = nullptr;
    SSoftFetchLayout fvfLayout;
    *pretransformed = false;
    // Created shaders have the lowest bit of the handle set, while a fixed vertex format code has
    // it clear.
    if (m_VertexShader & 1u) {
      auto found = m_VertexPrograms.find(m_VertexShader);
      if (found == m_VertexPrograms.end() || !found->second.m_LayoutOk || !found->second.m_ProgramOk) return false;
      layout = &found->second.m_Layout;
      program = &found->second.m_Program;
    } else {
      // Only pretransformed vertices: the fixed transform is not the evaluator's business.
      if ((m_VertexShader & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || !SoftFvfLayout(m_VertexShader, &fvfLayout))
        return false;
      layout = &fvfLayout;
      *pretransformed = true;
    }
    std::vector<SSoftVsInput> inputs(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      // Checked before the fetch, which reads straight from the buffers. One vertex out of range
      // refuses the whole draw.
      if (!SoftFetchInRange(*layout, streams, vertices[i], 1)) return false;
      // Registers the layout does not supply would otherwise hold leftovers.
      SoftClearInput(&inputs[i]);
      SoftFetchVertex(*layout, streams, vertices[i], &inputs[i]);
    }
    out->assign(vertices.size(), SSoftVsOutput());
    if (program) {
      // The shader runner takes a plain array of rows, so the mirrored constants are copied into
      // one.
      float constants[SOFT_VS_CONSTANT_COUNT][4];
      for (int c = 0; c < SOFT_VS_CONSTANT_COUNT; ++c)
        for (int k = 0; k < 4; ++k) constants[c][k] = m_VsConstants[c][k];
      SoftRunVertexShader(*program, constants, inputs.data(), inputs.size(), out->data());
      return true;
    }
    // Without a program the position and texture coordinates go through unchanged. Diffuse is set
    // to white and not read from the vertex.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      SSoftVsOutput& o = (*out)[i];
      const SSoftVsInput& in = inputs[i];
      for (int k = 0; k < 4; ++k) o.m_Pos[k] = in.m_V[D3DVSDE_POSITION][k];
      for (int t = 0; t < NUM_UNITS; ++t)
        for (int k = 0; k < 4; ++k) o.m_Tex[t][k] = in.m_V[D3DVSDE_TEXCOORD0 + t][k];
      for (int k = 0; k < 4; ++k) o.m_Diffuse[k] = 1.0f;
    }
    return true;
  }

  // Shades the draw's triangles into the current target. The reasons to refuse are all tested
  // before the first pixel is written, so false means the evaluator left the target alone. True
  // means it ran, even if no triangle covered a pixel.
  bool Evaluate(D3DPRIMITIVETYPE type, UINT primitiveCount, const std::vector<std::uint32_t>& vertices) {
    auto found = m_PixelPrograms.find(m_PixelShader);
    if (found == m_PixelPrograms.end() || !found->second.m_Ok || vertices.empty()) return false;
    CSoftSurface* target = SurfaceOf(CurrentTarget());
    if (!target || target->Format() != D3DFMT_A8R8G8B8) return false;
    std::vector<SSoftVsOutput> outputs;
    bool pretransformed = false;
    if (!Transform(vertices, &outputs, &pretransformed)) return false;

    // Units sample copies, so a pass may read the target it writes.
    STexels copies[NUM_UNITS];
    SPsTexture textures[NUM_UNITS];
    // A unit without a readable 32-bit texture stays null here, and that is what the shader is
    // given for it.
    const SPsTexture* bound[NUM_UNITS] = {};
    for (int unit = 0; unit < NUM_UNITS; ++unit) {
      if (!ReadSurface(TopLevelOf(m_Textures[unit]), &copies[unit])) continue;
      SPsTexture& t = textures[unit];
      // Points into copies, which therefore has to live and keep its size until the last triangle
      // is done.
      t.m_Texels = copies[unit].m_Pixels.data();
      t.m_Width = copies[unit].m_Width;
      t.m_Height = copies[unit].m_Height;
      t.m_AddressU = m_StageStates[unit][D3DTSS_ADDRESSU];
      t.m_AddressV = m_StageStates[unit][D3DTSS_ADDRESSV];
      t.m_BorderColor = m_StageStates[unit][D3DTSS_BORDERCOLOR];
      // The magnification filter alone decides between linear and point sampling.
      t.m_Linear = m_StageStates[unit][D3DTSS_MAGFILTER] == D3DTEXF_LINEAR;
      // The four matrix entries are consecutive stage states holding the bits of floats, so they
      // are copied and not converted.
      for (int k = 0; k < 4; ++k) std::memcpy(&t.m_BumpMatrix[k], &m_StageStates[unit][D3DTSS_BUMPENVMAT00 + k], 4);
      bound[unit] = &t;
    }

    D3DVIEWPORT8 vp{};
    CSoftDevice::GetViewport(&vp);
    const SRasterTarget pixels = target->Target();
    SSoftRect clip;
    // The part of the viewport inside the target: a viewport at X 600 with width 100 on a target
    // 640 wide leaves columns 600 to 639.
    clip.m_X1 = std::max(0, static_cast<int>(vp.X));
    clip.m_Y1 = std::max(0, static_cast<int>(vp.Y));
    clip.m_X2 = std::min(pixels.m_Width, static_cast<int>(vp.X + vp.Width));
    clip.m_Y2 = std::min(pixels.m_Height, static_cast<int>(vp.Y + vp.Height));

    // Screen positions and 1/w of each vertex.
    const std::size_t n = outputs.size();
    std::vector<double> sx(n), sy(n), rhw(n);
    for (std::size_t i = 0; i < n; ++i) {
      const SSoftVsOutput& o = outputs[i];
      if (pretransformed) {
        sx[i] = o.m_Pos[0];
        sy[i] = o.m_Pos[1];
        // A pretransformed vertex already carries 1/w in its fourth value. One that is not
        // positive becomes 1, which keeps its triangle from being dropped.
        rhw[i] = o.m_Pos[3] > 0.0f ? o.m_Pos[3] : 1.0;
        continue;
      }
      // No clipping: a vertex behind the eye leaves its triangle out.
      if (!(o.m_Pos[3] > 0.0f)) {
        // Zero marks the vertex as unusable, and DrawTriangle skips any triangle that has one.
        rhw[i] = 0.0;
        continue;
      }
      rhw[i] = 1.0 / o.m_Pos[3];
      // Maps -1..1 onto the viewport with y turned over: in 640 by 480 at the origin, x/w = 0.5
      // and y/w = 0.5 land on (480, 120).
      sx[i] = vp.X + (1.0 + o.m_Pos[0] * rhw[i]) * (vp.Width * 0.5);
      sy[i] = vp.Y + (1.0 - o.m_Pos[1] * rhw[i]) * (vp.Height * 0.5);
    }

    for (UINT p = 0; p < primitiveCount; ++p) {
      std::size_t corner[3];
      if (type == D3DPT_TRIANGLELIST) {
        corner[0] = p * 3u, corner[1] = p * 3u + 1, corner[2] = p * 3u + 2;
      } else if (type == D3DPT_TRIANGLESTRIP) {
        corner[0] = p, corner[1] = p + 1, corner[2] = p + 2;
        // Every second triangle of a strip winds the other way, so two corners are exchanged:
        // triangle 1 uses 2, 1, 3.
        if (p & 1u) std::swap(corner[0], corner[1]);
      } else {
        // The triangles of a fan share vertex 0.
        corner[0] = 0, corner[1] = p + 1, corner[2] = p + 2;
      }
      DrawTriangle(found->second.m_Eval, corner, outputs, sx, sy, rhw, clip, bound, pixels);
    }
    return true;
  }

  void DrawTriangle(const CPixelShaderEval& eval, const std::size_t corner[3], const std::vector<SSoftVsOutput>& o,
                    const std::vector<double>& sx, const std::vector<double>& sy, const std::vector<double>& rhw,
                    const SSoftRect& clip, const SPsTexture* const* bound, const SRasterTarget& pixels) {
    std::int32_t x[3], y[3];
    // Written as negated comparisons so that a NaN fails them too and drops the triangle.
    for (int k = 0; k < 3; ++k) {
      // The cover needs snapped positions inside the guard band.
      if (!(rhw[corner[k]] > 0.0) || !(std::fabs(sx[corner[k]]) < SOFT_GUARD_BAND) ||
          !(std::fabs(sy[corner[k]]) < SOFT_GUARD_BAND))
        return;
      x[k] = SoftSnap(sx[corner[k]]);
      y[k] = SoftSnap(sy[corner[k]]);
    }
    // Either winding: the water quads do not rely on culling.
    CSoftTriangleCover cover;
    // Setup can turn a triangle down for its winding, so it is tried once more with two corners
    // exchanged. If that fails as well, there is nothing to draw.
    if (!cover.Setup(x, y, clip)) {
      std::swap(x[1], x[2]);
      std::swap(y[1], y[2]);
      // The corner numbers are exchanged along with the positions, so that the weights still
      // belong to the right vertices.
      const std::size_t swapped[3] = {corner[0], corner[2], corner[1]};
      if (!cover.Setup(x, y, clip)) return;
      DrawCovered(eval, cover, swapped, o, sx, sy, rhw, bound, pixels);
      return;
    }
    DrawCovered(eval, cover, corner, o, sx, sy, rhw, bound, pixels);
  }

  // Runs the pixel shader for the pixels the cover reports. The cover uses snapped positions,
  // while the weights come from the unsnapped ones.
  void DrawCovered(const CPixelShaderEval& eval, const CSoftTriangleCover& cover, const std::size_t c[3],
                   const std::vector<SSoftVsOutput>& o, const std::vector<double>& sx, const std::vector<double>& sy,
                   const std::vector<double>& rhw, const SPsTexture* const* bound, const SRasterTarget& pixels) {
    const double x0 = sx[c[0]], y0 = sy[c[0]];
    const double e1x = sx[c[1]] - x0, e1y = sy[c[1]] - y0, e2x = sx[c[2]] - x0, e2y = sy[c[2]] - y0;
    // Twice the signed area. Its sign cancels in the weights, so either winding works, but zero
    // would divide by nothing.
    const double area = e1x * e2y - e2x * e1y;
    if (area == 0.0) return;
    float constants[PS_MAX_CONSTANTS][4];
    for (int r = 0; r < PS_MAX_CONSTANTS; ++r)
      for (int k = 0; k < 4; ++k) constants[r][k] = m_PsConstants[r][k];
    for (int py = cover.FirstRow(); py < cover.EndRow(); ++py) {
      int x1 = 0, x2 = 0;
      // A row may hold no covered pixel.
      if (!cover.Row(py, &x1, &x2)) continue;
      std::uint8_t* row = pixels.m_Bits + static_cast<std::ptrdiff_t>(py) * pixels.m_Pitch;
      for (int px = x1; px < x2; ++px) {
        // Barycentric weights at the pixel centre, then perspective-correct.
        const double dx = px - x0, dy = py - y0;
        // Pixel centres lie on whole coordinates, so no half is added. For corners (0,0), (10,0),
        // (0,10) and pixel (2,3) the area is 100, b1 is 0.2 and b2 is 0.3, leaving 0.5 for the
        // first corner.
        const double b1 = (dx * e2y - e2x * dy) / area, b2 = (e1x * dy - dx * e1y) / area;
        // Weighting by 1/w and dividing by the sum corrects for perspective: halfway between
        // corners with w 1 and 2, the parts 0.5 and 0.25 become 2/3 and 1/3.
        double w[3] = {(1.0 - b1 - b2) * rhw[c[0]], b1 * rhw[c[1]], b2 * rhw[c[2]]};
        const double sum = w[0] + w[1] + w[2];
        for (double& weight : w) weight /= sum;
        SPsPixelInputs in;
        for (int k = 0; k < 4; ++k) {
          for (int t = 0; t < NUM_UNITS; ++t)
            in.m_Tex[t][k] = static_cast<float>(w[0] * o[c[0]].m_Tex[t][k] + w[1] * o[c[1]].m_Tex[t][k] +
                                                w[2] * o[c[2]].m_Tex[t][k]);
          in.m_Diffuse[k] = static_cast<float>(w[0] * o[c[0]].m_Diffuse[k] + w[1] * o[c[1]].m_Diffuse[k] +
                                               w[2] * o[c[2]].m_Diffuse[k]);
          in.m_Specular[k] = static_cast<float>(w[0] * o[c[0]].m_Specular[k] + w[1] * o[c[1]].m_Specular[k] +
                                                w[2] * o[c[2]].m_Specular[k]);
        }
        float colour[4];
        eval.Run(constants, bound, in, colour);
        const std::uint32_t packed = PsPackColour(colour);
        // Replaces the pixel, alpha included, without blending or a depth or alpha test.
        std::memcpy(row + static_cast<std::ptrdiff_t>(px) * 4, &packed, 4);
      }
    }
  }

  // True between the begin and end of a state block, when Set calls are recorded by the device but
  // leave the mirror alone.
  bool m_InBlock = false;
  // Plain pointers without a reference of their own, like the streams and indices below.
  std::array<IDirect3DBaseTexture8*, NUM_UNITS> m_Textures{};
  std::array<std::array<DWORD, NUM_STAGE_STATES>, NUM_UNITS> m_StageStates{};
  std::array<IDirect3DVertexBuffer8*, SOFT_FETCH_STREAMS> m_Streams{};
  std::array<UINT, SOFT_FETCH_STREAMS> m_Strides{};
  IDirect3DIndexBuffer8* m_Indices = nullptr;
  UINT m_BaseVertex = 0;
  // Either a created shader's handle or a vertex format code; Transform tells them apart.
  DWORD m_VertexShader = 0;
  // Zero means no pixel shader, and such draws skip the evaluator.
  DWORD m_PixelShader = 0;
  std::array<std::array<float, 4>, SOFT_MAX_VS_CONSTANTS> m_VsConstants{};
  std::array<std::array<float, 4>, SOFT_MAX_PS_CONSTANTS> m_PsConstants{};
  std::map<DWORD, SVertexProgram> m_VertexPrograms;
  std::map<DWORD, SPixelProgram> m_PixelPrograms;
};

// The factory calls this through the hook, so its signature has to match the hook's type.
CSoftDevice* MakeRecordingDevice(CSoftD3D8* d3d, D3DDEVTYPE type, HWND window, DWORD behavior) {
  return new CRecordingSoftDevice(d3d, type, window, behavior);
}

}  // namespace

CRecordingDevice::CRecordingDevice(DWORD psVersion) : m_State(std::make_unique<SState>()) {
  m_State->m_PsVersion = psVersion;
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  // Each device type's settings are saved before they are changed, so the destructor can put them
  // back whichever type a test creates.
  for (int type = 0; type < SSoftFaults::NUM_DEVICE_TYPES; ++type) {
    m_State->m_SavedCaps[type] = hooks.m_Caps[type];
    SSoftCapsOverride& caps = hooks.m_Caps[type];
    caps.m_PixelShaderVersion = psVersion;
    caps.m_VertexShaderVersion = D3DVS_VERSION(1, 1);
    // Takes the bit out of the mask of capabilities to remove, so hardware transform and lighting
    // is not removed by this override.
    caps.m_RemoveDevCaps &= ~static_cast<DWORD>(D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  }
  m_State->m_SavedMaker = hooks.m_MakeDevice;
  hooks.m_MakeDevice = MakeRecordingDevice;
  // Devices made from here on report to this scope; one that existed before is not affected.
  s_Scope = m_State.get();
}

CRecordingDevice::~CRecordingDevice() {
  SPlatD3DTestHooks& hooks = PlatD3DTestHooks();
  for (int type = 0; type < SSoftFaults::NUM_DEVICE_TYPES; ++type) hooks.m_Caps[type] = m_State->m_SavedCaps[type];
  hooks.m_MakeDevice = m_State->m_SavedMaker;
  // Cleared before the state is freed, so a device that outlives the scope stops recording and
  // does not touch it.
  if (s_Scope == m_State.get()) s_Scope = nullptr;
}

DWORD CRecordingDevice::PixelShaderVersion() const { return m_State->m_PsVersion; }

// Null until a device is made and again after it is destroyed. The caller gets no reference.
IDirect3DDevice8* CRecordingDevice::Device() const { return m_State->m_Device; }

// Refers to the live list, which grows with further calls and is emptied by ClearCalls.
const std::vector<SRecordedCall>& CRecordingDevice::Calls() const { return m_State->m_Calls; }

void CRecordingDevice::ClearCalls() { m_State->m_Calls.clear(); }

// Returns copies in call order, which stay valid after the list changes.
std::vector<SRecordedCall> CRecordingDevice::CallsOf(ERecordedCall kind) const {
  std::vector<SRecordedCall> calls;
  for (const SRecordedCall& call : m_State->m_Calls)
    if (call.m_Kind == kind) calls.push_back(call);
  return calls;
}

// Switches off only the list: planned failures still count down, the mirror still follows and
// draws are still evaluated.
void CRecordingDevice::SetRecording(bool on) { m_State->m_Recording = on; }

void CRecordingDevice::FailCalls(ERecordedFault call, int pass, int count, HRESULT result) {
  // The kind is used as an array index, so values outside it are ignored. A new plan replaces the
  // earlier one for that kind, and a count of 0 cancels it.
  if (call < 0 || call >= NUM_RECORDED_FAULTS) return;
  m_State->m_Faults[call] = {pass, count, result};
}

std::vector<DWORD> CRecordingDevice::PixelShaderTokens(DWORD handle) const {
  auto found = m_State->m_PixelTokens.find(handle);
  // An unknown handle gives an empty list.
  return found == m_State->m_PixelTokens.end() ? std::vector<DWORD>() : found->second;
}

std::vector<DWORD> CRecordingDevice::VertexShaderTokens(DWORD handle) const {
  auto found = m_State->m_VertexTokens.find(handle);
  return found == m_State->m_VertexTokens.end() ? std::vector<DWORD>() : found->second;
}

// Reads the top level only, and fails for textures that are not plain 2D.
bool CRecordingDevice::ReadTexels(IDirect3DBaseTexture8* texture, STexels* texels) const {
  return ReadSurface(TopLevelOf(texture), texels);
}

bool CRecordingDevice::ReadTexels(IDirect3DSurface8* surface, STexels* texels) const {
  return ReadSurface(SurfaceOf(surface), texels);
}

bool CRecordingDevice::WriteTexels(IDirect3DBaseTexture8* texture, const STexels& texels) const {
  return WriteSurface(TopLevelOf(texture), texels);
}

bool CRecordingDevice::WriteTexels(IDirect3DSurface8* surface, const STexels& texels) const {
  return WriteSurface(SurfaceOf(surface), texels);
}

// Cast to the surface interface before it becomes a void pointer, so the address can be compared
// with a surface held in a record's m_Object. Casting straight from the class could give a
// different address.
const void* CRecordingDevice::TopLevel(IDirect3DBaseTexture8* texture) {
  return static_cast<IDirect3DSurface8*>(TopLevelOf(texture));
}
