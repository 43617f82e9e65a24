// The display's state cache: a shadow of every state the program sets through
// the display, the stack that pushes states and pops back to an anchor, the
// re-apply after a reset, and shader creation from assembled files and text.
#include "Dispx8.h"

#include <d3dx8.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DispLocal.h"
#include "KelFile.h"
#include "KelPak.h"

namespace {

const char* const SOURCE_NAME = "DispState";

// Every Direct3D 8 render state and texture-stage state, for the cache's
// read-back and re-apply.
const D3DRENDERSTATETYPE RENDER_STATES[] = {
    D3DRS_ZENABLE,
    D3DRS_FILLMODE,
    D3DRS_SHADEMODE,
    D3DRS_LINEPATTERN,
    D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE,
    D3DRS_LASTPIXEL,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_CULLMODE,
    D3DRS_ZFUNC,
    D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC,
    D3DRS_DITHERENABLE,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_FOGENABLE,
    D3DRS_SPECULARENABLE,
    D3DRS_ZVISIBLE,
    D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE,
    D3DRS_FOGSTART,
    D3DRS_FOGEND,
    D3DRS_FOGDENSITY,
    D3DRS_EDGEANTIALIAS,
    D3DRS_ZBIAS,
    D3DRS_RANGEFOGENABLE,
    D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL,
    D3DRS_STENCILZFAIL,
    D3DRS_STENCILPASS,
    D3DRS_STENCILFUNC,
    D3DRS_STENCILREF,
    D3DRS_STENCILMASK,
    D3DRS_STENCILWRITEMASK,
    D3DRS_TEXTUREFACTOR,
    D3DRS_WRAP0,
    D3DRS_WRAP1,
    D3DRS_WRAP2,
    D3DRS_WRAP3,
    D3DRS_WRAP4,
    D3DRS_WRAP5,
    D3DRS_WRAP6,
    D3DRS_WRAP7,
    D3DRS_CLIPPING,
    D3DRS_LIGHTING,
    D3DRS_AMBIENT,
    D3DRS_FOGVERTEXMODE,
    D3DRS_COLORVERTEX,
    D3DRS_LOCALVIEWER,
    D3DRS_NORMALIZENORMALS,
    D3DRS_DIFFUSEMATERIALSOURCE,
    D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_VERTEXBLEND,
    D3DRS_CLIPPLANEENABLE,
    D3DRS_SOFTWAREVERTEXPROCESSING,
    D3DRS_POINTSIZE,
    D3DRS_POINTSIZE_MIN,
    D3DRS_POINTSPRITEENABLE,
    D3DRS_POINTSCALEENABLE,
    D3DRS_POINTSCALE_A,
    D3DRS_POINTSCALE_B,
    D3DRS_POINTSCALE_C,
    D3DRS_MULTISAMPLEANTIALIAS,
    D3DRS_MULTISAMPLEMASK,
    D3DRS_PATCHEDGESTYLE,
    D3DRS_PATCHSEGMENTS,
    D3DRS_DEBUGMONITORTOKEN,
    D3DRS_POINTSIZE_MAX,
    D3DRS_INDEXEDVERTEXBLENDENABLE,
    D3DRS_COLORWRITEENABLE,
    D3DRS_TWEENFACTOR,
    D3DRS_BLENDOP,
    D3DRS_POSITIONORDER,
    D3DRS_NORMALORDER,
};
// A state left out of the table would be neither read back by ResetStateCache nor sent again by
// ReapplyStateCache, though SetRenderState would still shadow it. The count catches such a gap at
// compile time.
static_assert(sizeof(RENDER_STATES) / sizeof(RENDER_STATES[0]) == 76, "the Direct3D 8 render states");

// ResetStateCache and ReapplyStateCache walk this table once for each of the NUM_STAGES stages.
// The shadow slot of a pair is stage x NUM_STAGE_STATES + state.
const D3DTEXTURESTAGESTATETYPE STAGE_STATES[] = {
    D3DTSS_COLOROP,
    D3DTSS_COLORARG1,
    D3DTSS_COLORARG2,
    D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,
    D3DTSS_ALPHAARG2,
    D3DTSS_BUMPENVMAT00,
    D3DTSS_BUMPENVMAT01,
    D3DTSS_BUMPENVMAT10,
    D3DTSS_BUMPENVMAT11,
    D3DTSS_TEXCOORDINDEX,
    D3DTSS_ADDRESSU,
    D3DTSS_ADDRESSV,
    D3DTSS_BORDERCOLOR,
    D3DTSS_MAGFILTER,
    D3DTSS_MINFILTER,
    D3DTSS_MIPFILTER,
    D3DTSS_MIPMAPLODBIAS,
    D3DTSS_MAXMIPLEVEL,
    D3DTSS_MAXANISOTROPY,
    D3DTSS_BUMPENVLSCALE,
    D3DTSS_BUMPENVLOFFSET,
    D3DTSS_TEXTURETRANSFORMFLAGS,
    D3DTSS_ADDRESSW,
    D3DTSS_COLORARG0,
    D3DTSS_ALPHAARG0,
    D3DTSS_RESULTARG,
};
static_assert(sizeof(STAGE_STATES) / sizeof(STAGE_STATES[0]) == 27, "the Direct3D 8 texture-stage states");

// Beyond the longest comment jump (0x7FFF words) and an instruction's operands.
const std::size_t SHADER_END_PADDING = 0x8000 + 8;
// In bytes. It bounds what CreateShaderFromFile allocates and keeps the length within the int that
// it is cast to for the read.
const __int64 MAX_SHADER_FILE = 1 << 20;

// Direct3D 8 takes float-valued states as a DWORD holding the float's bits, not its rounded value:
// 1.0f goes in as 0x3F800000, not as 1. The memcpy copies the bits without breaking the aliasing
// rules a pointer cast would.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

}  // namespace

// While a state block records, the call goes to the device's block alone and the shadow stays as
// it is until ApplyStateBlock replays the entry. Otherwise the value is shadowed and marked as
// set, so that ReapplyStateCache sends it again after a reset. Without a device the shadow still
// changes, but the result is D3DERR_INVALIDCALL.
HRESULT CDispX8::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  const int s = static_cast<int>(state);
  if (s < 0 || s >= NUM_RENDER_STATES) return D3DERR_INVALIDCALL;
  // m_Device needs no test here: a recording starts only in BeginStateBlock, which requires a
  // device, and ReleaseAll ends it before it releases the device.
  if (RecordBlockEntry(SStateBlockEntry::RENDER_STATE, s, value)) return m_Device->SetRenderState(state, value);
  m_RsSet[s] = true;
  m_RsValue[s] = value;
  return m_Device ? m_Device->SetRenderState(state, value) : D3DERR_INVALIDCALL;
}

// One stack serves render states, texture-stage states and anchors, told apart by the key alone,
// so pushes and pops of all three kinds must nest. A full stack refuses the entry and returns
// false, and the caller must then leave the state unchanged.
bool CDispX8::Push(int key, DWORD value) {
  if (m_StackDepth >= MAX_STACK) {
    std::printf("Warning: state stack full (max = %d)\n", MAX_STACK);
    return false;
  }
  m_Stack[m_StackDepth].m_Key = key;
  m_Stack[m_StackDepth].m_Value = value;
  ++m_StackDepth;
  return true;
}

// The value saved is the shadow's, not one read from the device. It must be pushed before
// SetRenderState runs, because that overwrites the shadow slot.
HRESULT CDispX8::PushRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  const int s = static_cast<int>(state);
  if (s < 0 || s >= NUM_RENDER_STATES) return D3DERR_INVALIDCALL;
  // A push the stack cannot hold changes nothing, so no pop undoes a value
  // it never recorded.
  if (!Push(s, m_RsValue[s])) return E_OUTOFMEMORY;
  return SetRenderState(state, value);
}

// Takes the top entry without looking at its kind, so it must match a PushRenderState that is now
// the innermost push. The old value goes back through SetRenderState, which keeps shadow and
// device in step.
HRESULT CDispX8::PopRenderState() {
  if (m_StackDepth == 0) return D3DERR_INVALIDCALL;
  const StateStackEntry e = m_Stack[--m_StackDepth];
  return SetRenderState(static_cast<D3DRENDERSTATETYPE>(e.m_Key), e.m_Value);
}

HRESULT CDispX8::SetTextureStageState(int stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  const int s = static_cast<int>(state);
  if (stage < 0 || stage >= NUM_STAGES || s < 0 || s >= NUM_STAGE_STATES) return D3DERR_INVALIDCALL;
  if (RecordBlockEntry(SStateBlockEntry::STAGE_STATE, stage * NUM_STAGE_STATES + s, value))
    return m_Device->SetTextureStageState(static_cast<DWORD>(stage), state, value);
  m_TssSet[stage * NUM_STAGE_STATES + s] = true;
  m_TssValue[stage * NUM_STAGE_STATES + s] = value;
  return m_Device ? m_Device->SetTextureStageState(static_cast<DWORD>(stage), state, value) : D3DERR_INVALIDCALL;
}

HRESULT CDispX8::PushTextureStageState(int stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  const int s = static_cast<int>(state);
  if (stage < 0 || stage >= NUM_STAGES || s < 0 || s >= NUM_STAGE_STATES) return D3DERR_INVALIDCALL;
  // The top bit makes the key negative as an int, which is how PopToAnchor knows a stage state
  // from a render state. State 11 at stage 2 gives 0x80000000 + 0xB00 + 2 = 0x80000B02. State and
  // stage each have one byte, so both must stay below 256.
  const int key = static_cast<int>(STATE_KEY_STAGE + static_cast<unsigned>(s) * 256u + static_cast<unsigned>(stage));
  if (!Push(key, m_TssValue[stage * NUM_STAGE_STATES + s])) return E_OUTOFMEMORY;
  return SetTextureStageState(stage, state, value);
}

HRESULT CDispX8::PopTextureStageState() {
  if (m_StackDepth == 0) return D3DERR_INVALIDCALL;
  const StateStackEntry e = m_Stack[--m_StackDepth];
  // Undoes the packing of PushTextureStageState: 0x80000B02 gives stage 0x02 from the low byte and
  // state 0x0B from the next one. The work is done unsigned so that the shift does not depend on
  // the sign bit.
  const unsigned key = static_cast<unsigned>(e.m_Key);
  return SetTextureStageState(static_cast<int>(key & 0xFF), static_cast<D3DTEXTURESTAGESTATETYPE>((key >> 8) & 0xFF),
                              e.m_Value);
}

// Marks a place on the stack and returns its number for PopToAnchor. Numbers follow the nesting:
// the first anchor is 0, one inside it 1, and PopToAnchor hands a number out again once its anchor
// is gone.
int CDispX8::PushAnchor() {
  const int number = m_NextAnchor;
  if (!Push(STATE_KEY_ANCHOR, static_cast<DWORD>(number))) {
    // Its block pushes nothing (the stack is full), so its pop must undo
    // nothing either: it counts a level instead of unwinding the block around.
    ++m_RefusedAnchors;
    return -1;
  }
  ++m_NextAnchor;
  return number;
}

// Restores every state pushed since the given anchor, newest first, so a state pushed twice ends
// with its oldest saved value. An anchor of -1 stops at the nearest one. Anchors above the one
// sought are dropped on the way, which closes inner blocks that were left open.
int CDispX8::PopToAnchor(int anchor) {
  if (m_RefusedAnchors > 0) {
    // The innermost block is a refused one: its -1 ends it alone.
    if (anchor == -1) {
      --m_RefusedAnchors;
      return -1;
    }
    // An anchor on the stack lies below every refused level.
    m_RefusedAnchors = 0;
  }
  while (m_StackDepth > 0) {
    const StateStackEntry& top = m_Stack[m_StackDepth - 1];
    if (top.m_Key == STATE_KEY_ANCHOR) {
      const int number = static_cast<int>(top.m_Value);
      --m_StackDepth;
      if (anchor == -1 || anchor == number) {
        // The next anchor reuses this number, since everything at or above it has left the stack.
        m_NextAnchor = number;
        return number;
      }
    } else if (top.m_Key < 0) {
      // Both pop methods lower m_StackDepth themselves before they restore, so the loop moves on
      // even when the restoring call fails.
      PopTextureStageState();
    } else {
      PopRenderState();
    }
  }
  // Reached only with the stack empty: by then every saved state has been restored, down to the
  // first push.
  std::printf("Warning: Anchor %d not found !!!\n", anchor);
  return anchor;
}

HRESULT CDispX8::SetVertexShader(DWORD handle) {
  if (RecordBlockEntry(SStateBlockEntry::VERTEX_SHADER, 0, handle)) return m_Device->SetVertexShader(handle);
  m_VertexShader = handle;
  return m_Device ? m_Device->SetVertexShader(handle) : D3DERR_INVALIDCALL;
}

HRESULT CDispX8::SetPixelShader(DWORD handle) {
  if (RecordBlockEntry(SStateBlockEntry::PIXEL_SHADER, 0, handle)) return m_Device->SetPixelShader(handle);
  m_PixelShader = handle;
  return m_Device ? m_Device->SetPixelShader(handle) : D3DERR_INVALIDCALL;
}

// Streams share the limit NUM_STAGES with the texture stages. In a block entry the stride travels
// as the value and the buffer as the object, and ApplyStateBlock unpacks them the same way.
HRESULT CDispX8::SetStreamSource(int stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  if (stream < 0 || stream >= NUM_STAGES) return D3DERR_INVALIDCALL;
  if (RecordBlockEntry(SStateBlockEntry::STREAM, stream, stride, buffer))
    return m_Device->SetStreamSource(static_cast<UINT>(stream), buffer, stride);
  m_StreamBuffer[stream] = buffer;
  m_StreamStride[stream] = stride;
  return m_Device ? m_Device->SetStreamSource(static_cast<UINT>(stream), buffer, stride) : D3DERR_INVALIDCALL;
}

// The base vertex belongs to the index binding in Direct3D 8, so both are shadowed and recorded
// together.
HRESULT CDispX8::SetIndices(IDirect3DIndexBuffer8* indices, UINT baseVertex) {
  if (RecordBlockEntry(SStateBlockEntry::INDICES, 0, baseVertex, indices)) return m_Device->SetIndices(indices, baseVertex);
  m_IndexBuffer = indices;
  m_BaseVertexIndex = baseVertex;
  return m_Device ? m_Device->SetIndices(indices, baseVertex) : D3DERR_INVALIDCALL;
}

HRESULT CDispX8::SetTexture(int stage, IDirect3DBaseTexture8* texture) {
  if (stage < 0 || stage >= NUM_STAGES) return D3DERR_INVALIDCALL;
  if (RecordBlockEntry(SStateBlockEntry::TEXTURE, stage, 0, texture))
    return m_Device->SetTexture(static_cast<DWORD>(stage), texture);
  m_Textures[stage] = texture;
  return m_Device ? m_Device->SetTexture(static_cast<DWORD>(stage), texture) : D3DERR_INVALIDCALL;
}

void CDispX8::LightEnable(int light, int enable) {
  if (light >= 0 && light < 32 && RecordBlockEntry(SStateBlockEntry::LIGHT_ENABLE, light, enable ? 1u : 0u)) {
    m_Device->LightEnable(static_cast<DWORD>(light), enable);
    return;
  }
  if (light >= 0 && light < 32) {
    if (enable) m_LightMask |= 1u << light;
    else m_LightMask &= ~(1u << light);
  }
  if (m_Device) m_Device->LightEnable(static_cast<DWORD>(light), enable);
}

HRESULT CDispX8::SetCurrentTexturePalette(int palette) {
  // Blocks do not record the palette, which the device takes at once; still,
  // no call is skipped while a block records.
  if (m_CacheEnabled && !m_RecordingBlock && palette == m_TexturePalette) return 0;
  m_TexturePalette = palette;
  return m_Device ? m_Device->SetCurrentTexturePalette(static_cast<UINT>(palette)) : D3DERR_INVALIDCALL;
}

// Brings the shadow in line with a new device: empties the stack, takes the current values from
// the device, then sets the program's own stage defaults. CreateDevice calls it once the device
// exists and m_DisplayFlags is final. Pushes still open are forgotten, not restored.
void CDispX8::ResetStateCache() {
  m_StackDepth = 0;
  m_NextAnchor = 0;
  m_RefusedAnchors = 0;
  m_VertexShader = 0;
  m_PixelShader = 0;
  for (int i = 0; i < NUM_STAGES; ++i) {
    m_StreamBuffer[i] = nullptr;
    m_StreamStride[i] = 0;
  }
  m_IndexBuffer = nullptr;
  m_BaseVertexIndex = 0;
  m_TexturePalette = -1;
  // Values read back below do not count as set. Only what the program sets from here on, the stage
  // defaults included, is sent again after a reset.
  std::memset(m_RsSet, 0, sizeof(m_RsSet));
  std::memset(m_TssSet, 0, sizeof(m_TssSet));
  // A pure device does not answer state queries, and with no device there is nothing to ask, so
  // the slots get UNKNOWN_STATE, as they do when a single query fails.
  const bool pure = (m_DisplayFlags & DISPFLAG_PURE) || !m_Device;
  for (D3DRENDERSTATETYPE s : RENDER_STATES) {
    DWORD value = UNKNOWN_STATE;
    if (!pure && FAILED(m_Device->GetRenderState(s, &value))) value = UNKNOWN_STATE;
    m_RsValue[s] = value;
  }
  for (int stage = 0; stage < NUM_STAGES; ++stage) {
    for (D3DTEXTURESTAGESTATETYPE s : STAGE_STATES) {
      DWORD value = UNKNOWN_STATE;
      if (!pure && FAILED(m_Device->GetTextureStageState(static_cast<DWORD>(stage), s, &value))) value = UNKNOWN_STATE;
      m_TssValue[stage * NUM_STAGE_STATES + s] = value;
    }
  }
  for (int stage = 0; stage < NUM_STAGES; ++stage) {
    m_Textures[stage] = nullptr;
    SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
    SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Each stage reads the texture coordinate set of its own number.
    SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(stage));
    SetTextureStageState(stage, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetTextureStageState(stage, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    // Stage 0 blends between mip levels, the other stages take the nearest level.
    SetTextureStageState(stage, D3DTSS_MIPFILTER, stage == 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    // The four values form the 2 x 2 identity matrix for bump mapping: 1 on the diagonal as float
    // bits, and 0, whose bits are the same as a float and as an integer.
    SetTextureStageState(stage, D3DTSS_BUMPENVMAT00, FloatBits(1.0f));
    SetTextureStageState(stage, D3DTSS_BUMPENVMAT01, 0);
    SetTextureStageState(stage, D3DTSS_BUMPENVMAT10, 0);
    SetTextureStageState(stage, D3DTSS_BUMPENVMAT11, FloatBits(1.0f));
  }
  // Stage 0 alone starts enabled, multiplying the texture by the vertex's diffuse colour. The loop
  // above has disabled it along with the others, so this must come after.
  SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// After a reset the device is back at its defaults, so only the states marked as set are sent.
// They go straight to the device, since the shadow already holds them. The state stack is left
// alone, so a push made before the reset can still be popped after it.
int CDispX8::ReapplyStateCache() {
  if (m_Device) {
    for (D3DRENDERSTATETYPE s : RENDER_STATES)
      if (m_RsSet[s]) m_Device->SetRenderState(s, m_RsValue[s]);
    for (int stage = 0; stage < NUM_STAGES; ++stage)
      for (D3DTEXTURESTAGESTATETYPE s : STAGE_STATES)
        if (m_TssSet[stage * NUM_STAGE_STATES + s])
          m_Device->SetTextureStageState(static_cast<DWORD>(stage), s, m_TssValue[stage * NUM_STAGE_STATES + s]);
  }
  // Shaders, streams, indices and textures are forgotten rather than bound again: the caller must
  // set them anew after a reset.
  m_VertexShader = 0;
  m_PixelShader = 0;
  for (int i = 0; i < NUM_STAGES; ++i) m_StreamBuffer[i] = nullptr;
  m_IndexBuffer = nullptr;
  for (int stage = 0; stage < NUM_STAGES; ++stage) {
    m_Textures[stage] = nullptr;
    if (m_Device) m_Device->SetTexture(static_cast<DWORD>(stage), nullptr);
  }
  m_TexturePalette = -1;
  return 0;
}

// Kind 0 makes a vertex shader, every other kind a pixel shader, for which the declaration is not
// used. When the caps report no vertex shader version, the shader is created for software vertex
// processing, so m_Caps must have been read before.
HRESULT CDispX8::CreateShader(int kind, const DWORD* declaration, const DWORD* code, DWORD* handle) {
  if (!m_Device) return D3DERR_INVALIDCALL;
  if (kind == 0) {
    const DWORD usage = D3DSHADER_VERSION_MAJOR(m_Caps.VertexShaderVersion) == 0 ? D3DUSAGE_SOFTWAREPROCESSING : 0;
    return m_Device->CreateVertexShader(declaration, code, handle, usage);
  }
  return m_Device->CreatePixelShader(code, handle);
}

HRESULT CDispX8::CreateShaderFromFile(const char* name, DWORD* handle, int kind, const DWORD* declaration) {
  CKelFile* file = OpenFile(name);
  if (!file) {
    std::printf("Warning : can't find shader file '%s'\n", name);
    return E_FAIL;
  }
  const __int64 length = file->GetLength();
  // Checked before the buffer is sized, so a bad length never reaches the allocation.
  if (length < 0 || length > MAX_SHADER_FILE) {
    file->Close();
    std::printf("Error: can't create %s Shader '%s' from assembled code (%s)\n", kind == 0 ? "Vertex" : "Pixel", name,
                D3dErrorName(E_OUTOFMEMORY));
    return E_OUTOFMEMORY;
  }
  // A token stream carries no length: the device reads up to its end token.
  // End tokens after the file's words stop a damaged file there, even after
  // the longest jump a comment token can make.
  const std::size_t words = static_cast<std::size_t>((length + 3) / 4);
  std::vector<DWORD> code(words + SHADER_END_PADDING, D3DSIO_END);
  // The read fills only the file's own bytes, so the last word may be partly left over. Zeroing it
  // first makes the rest 0 instead of bytes of an end token: with 10 bytes, the upper half of word
  // 3. An empty file has no such word and leaves end tokens alone.
  if (words) code[words - 1] = 0;
  if (length > 0) file->Read(code.data(), static_cast<int>(length));
  file->Close();
  const HRESULT hr = CreateShader(kind, declaration, code.data(), handle);
  if (FAILED(hr)) {
    std::printf("Error: can't create %s Shader '%s' from assembled code (%s)\n", kind == 0 ? "Vertex" : "Pixel", name,
                D3dErrorName(hr));
    return hr;
  }
  return 0;
}

// Formats the text as printf does, assembles it with D3DX and creates the shader. The text is
// built in the member m_TextBuffer, so arguments must not point into that buffer.
HRESULT CDispX8::CreateShaderFromText(const DWORD* declaration, int kind, DWORD* handle, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(m_TextBuffer, sizeof(m_TextBuffer), format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs without its terminator, so a result equal to
  // the buffer size already means that the text was cut.
  if (length < 0 || length >= TEXT_BUFFER_SIZE) {
    // Cut text would assemble into a different shader: refuse it.
    std::printf("Error: shader text too long (max size = %d)\n", TEXT_BUFFER_SIZE - 1);
    return E_INVALIDARG;
  }
  LPD3DXBUFFER code = nullptr;
  LPD3DXBUFFER errors = nullptr;
  HRESULT hr = D3DXAssembleShader(m_TextBuffer, static_cast<UINT>(length), 0, nullptr, &code, &errors);
  if (FAILED(hr)) {
    if (errors)
      std::printf("Error: can't assemble shader !\n %s\n%s\n", m_TextBuffer,
                  static_cast<const char*>(errors->GetBufferPointer()));
    RELEASE(errors);
    RELEASE(code);
    return hr;
  }
  RELEASE(errors);
  // The assembled code lives in the D3DX buffer, which must therefore be released only after the
  // creation call.
  hr = CreateShader(kind, declaration, static_cast<const DWORD*>(code->GetBufferPointer()), handle);
  RELEASE(code);
  if (FAILED(hr)) {
    std::printf("Error: can't create %s Shader from Text (%s)\n", kind == 0 ? "Vertex" : "Pixel", D3dErrorName(hr));
    return hr;
  }
  return 0;
}

// Returns true when a block is recording, which tells the setter to call the device and leave the
// shadow alone. That holds even when the entry could not be stored. A full pool is compacted first
// and counts as overflowing only if that frees nothing.
bool CDispX8::RecordBlockEntry(SStateBlockEntry::EKind kind, int index, DWORD value, void* object) {
  if (!m_RecordingBlock) return false;
  if (m_NumBlockEntries >= MAX_STATE_BLOCK_ENTRIES) CompactBlockEntries();
  if (m_NumBlockEntries >= MAX_STATE_BLOCK_ENTRIES) {
    // The call still reaches the device's block, which End then deletes.
    m_RecordOverflow = true;
    return true;
  }
  SStateBlockEntry& e = m_BlockEntries[static_cast<std::size_t>(m_NumBlockEntries++)];
  e.m_Kind = kind;
  e.m_Index = static_cast<WORD>(index);
  e.m_Value = value;
  // Kept as a plain pointer with no reference taken here.
  e.m_Object = object;
  return true;
}

// Deleted blocks leave holes in the pool: moves every live block's entries,
// and those of the block under way, down over them.
void CDispX8::CompactBlockEntries() {
  // The next free slot. Blocks lie in the pool in table order, so every move goes downwards, and
  // memmove is needed because source and target may overlap. With block A at 0..9 and block B of 5
  // entries at 30, B moves to 10 and the next free slot is 15.
  int write = 0;
  for (int b = 0; b < m_NumBlocks; ++b) {
    SStateBlockRecord& block = m_Blocks[static_cast<std::size_t>(b)];
    if (block.m_First != write)
      std::memmove(&m_BlockEntries[static_cast<std::size_t>(write)],
                   &m_BlockEntries[static_cast<std::size_t>(block.m_First)],
                   static_cast<std::size_t>(block.m_Count) * sizeof(SStateBlockEntry));
    block.m_First = write;
    write += block.m_Count;
  }
  if (m_RecordingBlock) {
    const int count = m_NumBlockEntries - m_RecordFirst;
    if (count > 0 && m_RecordFirst != write)
      std::memmove(&m_BlockEntries[static_cast<std::size_t>(write)],
                   &m_BlockEntries[static_cast<std::size_t>(m_RecordFirst)],
                   static_cast<std::size_t>(count) * sizeof(SStateBlockEntry));
    // RecordBlockEntry may call this in the middle of a recording, so the start must follow the
    // moved entries, or EndStateBlock would note the wrong range.
    m_RecordFirst = write;
    write += count;
  }
  m_NumBlockEntries = write;
}

int CDispX8::FindStateBlock(DWORD handle) const {
  // The newest blocks are the likeliest: the search runs from the end.
  for (int b = m_NumBlocks - 1; b >= 0; --b)
    if (m_Blocks[static_cast<std::size_t>(b)].m_Handle == handle) return b;
  return -1;
}

void CDispX8::ForgetStateBlock(int block) {
  const SStateBlockRecord& gone = m_Blocks[static_cast<std::size_t>(block)];
  // The last block's entries end the pool: they are given back at once.
  if (block == m_NumBlocks - 1 && !m_RecordingBlock && gone.m_First + gone.m_Count == m_NumBlockEntries)
    m_NumBlockEntries = gone.m_First;
  // Shifting the later records down, rather than moving the last one into the gap, keeps the table
  // in pool order, which CompactBlockEntries relies on.
  for (int b = block; b + 1 < m_NumBlocks; ++b)
    m_Blocks[static_cast<std::size_t>(b)] = m_Blocks[static_cast<std::size_t>(b + 1)];
  --m_NumBlocks;
}

// The device is asked first, so a refusal leaves the pool and the recording marks as they were.
// From success until EndStateBlock, the setters record instead of updating the shadow.
HRESULT CDispX8::BeginStateBlock() {
  if (!m_Device) return D3DERR_INVALIDCALL;
  const HRESULT hr = m_Device->BeginStateBlock();
  if (FAILED(hr)) return hr;
  // The table and pool get their full size at the first recording and are not resized afterwards.
  if (m_Blocks.empty()) {
    m_Blocks.resize(MAX_STATE_BLOCKS);
    m_BlockEntries.resize(MAX_STATE_BLOCK_ENTRIES);
  }
  m_RecordingBlock = true;
  m_RecordOverflow = false;
  m_RecordFirst = m_NumBlockEntries;
  return hr;
}

HRESULT CDispX8::EndStateBlock(DWORD* handle) {
  if (!m_Device || !handle) return D3DERR_INVALIDCALL;
  const bool recording = m_RecordingBlock;
  m_RecordingBlock = false;
  HRESULT hr = m_Device->EndStateBlock(handle);
  if (!recording) return hr;
  if (FAILED(hr)) {
    // Gives back the entries recorded for a block that does not exist.
    m_NumBlockEntries = m_RecordFirst;
    return hr;
  }
  const bool tableFull = m_NumBlocks >= MAX_STATE_BLOCKS;
  if (tableFull || m_RecordOverflow) {
    // A block the cache cannot follow would leave it apart from the device.
    if (tableFull) std::printf("Warning: state block table full (max = %d)\n", MAX_STATE_BLOCKS);
    else std::printf("Warning: state block entries full (max = %d)\n", MAX_STATE_BLOCK_ENTRIES);
    m_Device->DeleteStateBlock(*handle);
    *handle = NO_BLOCK_HANDLE;
    m_NumBlockEntries = m_RecordFirst;
    return E_OUTOFMEMORY;
  }
  // A handle the device gives again names its new block only.
  const int stale = FindStateBlock(*handle);
  if (stale >= 0) ForgetStateBlock(stale);
  SStateBlockRecord& block = m_Blocks[static_cast<std::size_t>(m_NumBlocks++)];
  block.m_Handle = *handle;
  block.m_First = m_RecordFirst;
  block.m_Count = m_NumBlockEntries - m_RecordFirst;
  return hr;
}

// Applies the block on the device, then replays its entries into the shadow. The device goes
// first, so that a failure leaves the shadow unchanged.
HRESULT CDispX8::ApplyStateBlock(DWORD handle) {
  if (!m_Device) return D3DERR_INVALIDCALL;
  const HRESULT hr = m_Device->ApplyStateBlock(handle);
  if (FAILED(hr)) return hr;
  const int b = FindStateBlock(handle);
  if (b < 0) return hr;
  const SStateBlockRecord& block = m_Blocks[static_cast<std::size_t>(b)];
  for (int i = block.m_First; i < block.m_First + block.m_Count; ++i) {
    const SStateBlockEntry& e = m_BlockEntries[static_cast<std::size_t>(i)];
    switch (e.m_Kind) {
      case SStateBlockEntry::RENDER_STATE:
        // Marks the state as set, so a value that arrived through a block is sent again after a
        // reset like one set directly.
        m_RsSet[e.m_Index] = true;
        m_RsValue[e.m_Index] = e.m_Value;
        break;
      case SStateBlockEntry::STAGE_STATE:
        m_TssSet[e.m_Index] = true;
        m_TssValue[e.m_Index] = e.m_Value;
        break;
      case SStateBlockEntry::TEXTURE: m_Textures[e.m_Index] = static_cast<IDirect3DBaseTexture8*>(e.m_Object); break;
      case SStateBlockEntry::STREAM:
        m_StreamBuffer[e.m_Index] = static_cast<IDirect3DVertexBuffer8*>(e.m_Object);
        m_StreamStride[e.m_Index] = e.m_Value;
        break;
      case SStateBlockEntry::INDICES:
        m_IndexBuffer = static_cast<IDirect3DIndexBuffer8*>(e.m_Object);
        m_BaseVertexIndex = e.m_Value;
        break;
      case SStateBlockEntry::VERTEX_SHADER: m_VertexShader = e.m_Value; break;
      case SStateBlockEntry::PIXEL_SHADER: m_PixelShader = e.m_Value; break;
      case SStateBlockEntry::LIGHT_ENABLE:
        // The shift stays in range because LightEnable records only lights 0..31.
        if (e.m_Value) m_LightMask |= 1u << e.m_Index;
        else m_LightMask &= ~(1u << e.m_Index);
        break;
    }
  }
  return hr;
}

// A handle the table does not know is still passed on to the device.
HRESULT CDispX8::DeleteStateBlock(DWORD handle) {
  const int b = FindStateBlock(handle);
  if (b >= 0) ForgetStateBlock(b);
  return m_Device ? m_Device->DeleteStateBlock(handle) : D3DERR_INVALIDCALL;
}

// Called by ResetDevice before the reset and by ReleaseAll while the device still exists. A
// recording under way is ended first, because only an ended block has a handle that can be
// deleted.
void CDispX8::DeleteAllStateBlocks() {
  if (m_RecordingBlock && m_Device) {
    DWORD handle = NO_BLOCK_HANDLE;
    if (SUCCEEDED(m_Device->EndStateBlock(&handle))) m_Device->DeleteStateBlock(handle);
  }
  m_RecordingBlock = false;
  if (m_Device)
    for (int b = 0; b < m_NumBlocks; ++b) m_Device->DeleteStateBlock(m_Blocks[static_cast<std::size_t>(b)].m_Handle);
  m_NumBlocks = 0;
  m_NumBlockEntries = 0;
}
