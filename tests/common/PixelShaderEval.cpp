// The ps.1.x evaluator. Decode turns the token stream into a short list of
// instructions with their operands; Run walks it once per pixel with the
// registers in floats.
#include "PixelShaderEval.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The order matters: Decode uses these values to index its table of register limits.
enum EPsFile { FILE_TEMP, FILE_INPUT, FILE_CONST, FILE_TEXTURE };

// These two size the register arrays in Run. Decode refuses any higher index, so Run uses the
// indices without testing them.
constexpr int MAX_TEMPS = 6;
constexpr int MAX_TEXTURES = 6;
// The range colour registers hold between instructions: MaxPixelShaderValue
// of the devices these versions came with (and of ours).
constexpr float k_MaxValue = 1.0f;
// Linear filtering works in whole steps of 1/256 texel, as 1 << 8 is 256.
constexpr int k_SubTexelBits = 8;
constexpr int k_SubTexels = 1 << k_SubTexelBits;

// One row of the instruction table. A source count of -1 marks an instruction that Decode drops.
// An opcode whose form changed with ps.1.4 has two rows, told apart by the two flags.
struct SOpcodeShape {
  DWORD m_Opcode;
  int m_NumSources;
  bool m_Ps14;  // only in ps.1.4
  bool m_Ps1x;  // only in ps.1.1-1.3
};

// The instructions the evaluator runs, with their sources; the destination
// is always one register. tex and texcoord take no source before ps.1.4.
constexpr SOpcodeShape k_Shapes[] = {
    {D3DSIO_NOP, -1, false, false},    {D3DSIO_MOV, 1, false, false}, {D3DSIO_ADD, 2, false, false},
    {D3DSIO_SUB, 2, false, false},     {D3DSIO_MUL, 2, false, false}, {D3DSIO_MAD, 3, false, false},
    {D3DSIO_LRP, 3, false, false},     {D3DSIO_DP3, 2, false, false}, {D3DSIO_DP4, 2, false, false},
    {D3DSIO_CND, 3, false, false},     {D3DSIO_CMP, 3, false, false}, {D3DSIO_TEX, 0, false, true},
    {D3DSIO_TEXCOORD, 0, false, true}, {D3DSIO_TEX, 1, true, false},  {D3DSIO_TEXCOORD, 1, true, false},
    {D3DSIO_TEXBEM, 1, false, true},   {D3DSIO_BEM, 2, true, false},
};

// Picks the row that fits both opcode and version: D3DSIO_TEX gives the row without a source
// before ps.1.4 and the row with one source in it. Null makes Decode refuse the stream.
const SOpcodeShape* FindShape(DWORD opcode, bool ps14) {
  for (const SOpcodeShape& shape : k_Shapes) {
    if (shape.m_Opcode != opcode) continue;
    if ((shape.m_Ps14 && !ps14) || (shape.m_Ps1x && ps14)) continue;
    return &shape;
  }
  return nullptr;
}

// A NaN fails both comparisons and comes back unchanged, so callers that may meet one must deal
// with it first.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// An integer texel coordinate by an address mode; -1 for border.
int Address(int i, int size, DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_CLAMP: return std::clamp(i, 0, size - 1);
    case D3DTADDRESS_BORDER: return i < 0 || i >= size ? -1 : i;
    case D3DTADDRESS_MIRROR: {
      const int period = 2 * size;
      // The second addition makes the remainder positive for negative i. With size 4, i = -1 gives
      // m = 7 and texel 0, and i = 4 gives m = 4 and texel 3, so the edge texel appears twice in a
      // row.
      int m = ((i % period) + period) % period;
      return m < size ? m : period - 1 - m;
    }
    case D3DTADDRESS_MIRRORONCE: {
      // Reflects once about zero, then holds the far edge: with size 4, -1 gives 0, -2 gives 1 and
      // -9 gives 3.
      const int m = i < 0 ? -i - 1 : i;
      return std::min(m, size - 1);
    }
    default: return ((i % size) + size) % size;  // wrap
  }
}

// Registers hold red, green, blue, alpha in components 0 to 3, while the packed colour has alpha
// in its top byte.
void Unpack(std::uint32_t c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// Takes any integer position, also outside the texture, since Address maps it first. Leaving the
// texture on one border axis is enough to get the border colour.
void Texel(const SPsTexture& t, int x, int y, float out[4]) {
  const int ax = Address(x, t.m_Width, t.m_AddressU), ay = Address(y, t.m_Height, t.m_AddressV);
  if (ax < 0 || ay < 0) {
    Unpack(t.m_BorderColor, out);
    return;
  }
  Unpack(t.m_Texels[static_cast<std::size_t>(ay) * t.m_Width + ax], out);
}

// Wide enough that a coordinate far outside 0..1 still floors exactly.
int FloorToInt(double v) {
  // The negated comparison is also true for a NaN, which would otherwise reach the cast to int,
  // where its result is undefined.
  if (!(v > -1e9)) return -1000000000;
  if (!(v < 1e9)) return 1000000000;  // wraps and clamps alike from there
  return static_cast<int>(std::floor(v));
}

// Rounds down where plain division rounds toward zero: -1 / 256 gives -1 and -257 / 256 gives -2.
// The remainder that PsSample takes from it is therefore 0 to 255, also left of the first texel.
int FloorDiv(int n, int d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

}  // namespace

void PsSample(const SPsTexture& texture, float u, float v, float out[4]) {
  if (!texture.m_Texels || texture.m_Width <= 0 || texture.m_Height <= 0) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    return;
  }
  if (!texture.m_Linear) {
    Texel(texture, FloorToInt(static_cast<double>(u) * texture.m_Width),
          FloorToInt(static_cast<double>(v) * texture.m_Height), out);
    return;
  }
  // Filter weights in 1/256 texel, as a sampler's fixed point keeps them,
  // so the last bits of an interpolated coordinate never tip a result.
  const int xs = FloorToInt((static_cast<double>(u) * texture.m_Width - 0.5) * k_SubTexels + 0.5);
  const int ys = FloorToInt((static_cast<double>(v) * texture.m_Height - 0.5) * k_SubTexels + 0.5);
  // The half texel taken off above makes whole numbers fall on texel centres. With u = 0.5 and a
  // width of 4, xs is 384, x0 is 1 and fx is 0.5: an even blend of texels 1 and 2.
  const int x0 = FloorDiv(xs, k_SubTexels), y0 = FloorDiv(ys, k_SubTexels);
  const double fx = (xs - x0 * k_SubTexels) / static_cast<double>(k_SubTexels);
  const double fy = (ys - y0 * k_SubTexels) / static_cast<double>(k_SubTexels);
  float a[4], b[4], c[4], d[4];
  Texel(texture, x0, y0, a);
  Texel(texture, x0 + 1, y0, b);
  Texel(texture, x0, y0 + 1, c);
  Texel(texture, x0 + 1, y0 + 1, d);
  for (int k = 0; k < 4; ++k)
    out[k] = static_cast<float>((a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy);
}

std::uint32_t PsPackColour(const float colour[4]) {
  // To nearest, ties to even, so a half on either side of a level rounds alike.
  auto channel = [](float v) {
    // NaN is turned into 0 before the clamp, which would let it through to the integer cast.
    const float c = Clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    return static_cast<std::uint32_t>(std::nearbyint(c * 255.0f));
  };
  return (channel(colour[3]) << 24) | (channel(colour[0]) << 16) | (channel(colour[1]) << 8) | channel(colour[2]);
}

// Reads the stream token by token, checks each operand against the limits of its version and
// appends to m_Program. The version is stored only at the end token, so a refused stream leaves an
// empty program and version 0.
bool CPixelShaderEval::Decode(const DWORD* tokens, std::size_t count, std::string* error) {
  m_Program.clear();
  m_Version = 0;
  auto fail = [&](const char* format, unsigned long value) {
    char line[128];
    std::snprintf(line, sizeof(line), format, value);
    if (error) *error = line;
    m_Program.clear();
    return false;
  };
  if (!tokens || count < 2) return fail("no shader (%lu tokens)", static_cast<unsigned long>(count));
  const DWORD version = tokens[0];
  if (version < D3DPS_VERSION(1, 0) || version > D3DPS_VERSION(1, 4))
    return fail("not a ps.1.x version token: 0x%lx", version);
  const bool ps14 = version == D3DPS_VERSION(1, 4);
  // Run's arrays have room for the ps.1.4 counts; earlier versions are held to r0-r1 and t0-t3
  // here.
  const int maxTemps = ps14 ? MAX_TEMPS : 2;
  const int maxTextures = ps14 ? MAX_TEXTURES : 4;

  auto operand = [&](DWORD token, bool dest, SOperand* op) {
    // Bit 31 is set in every parameter token and clear in an instruction token, so a missing
    // operand is noticed here.
    if (!(token & 0x80000000u)) return false;
    const DWORD type = (token & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT;
    op->m_Index = static_cast<int>(token & 0x7FFu);
    switch (type) {
      case D3DSPR_TEMP: op->m_File = FILE_TEMP; break;
      case D3DSPR_INPUT: op->m_File = FILE_INPUT; break;
      case D3DSPR_CONST: op->m_File = FILE_CONST; break;
      case D3DSPR_TEXTURE: op->m_File = FILE_TEXTURE; break;
      default: return false;
    }
    // One limit per EPsFile value, in the order of that enum.
    const int limits[] = {maxTemps, 2, PS_MAX_CONSTANTS, maxTextures};
    if (op->m_Index >= limits[op->m_File]) return false;
    if (dest) {
      if (op->m_File == FILE_INPUT || op->m_File == FILE_CONST) return false;
      // The write mask moves from bits 16-19 down to bits 0-3, so that commit in Run can test bit
      // k for component k.
      op->m_Modifier = static_cast<int>((token & D3DSP_WRITEMASK_ALL) >> 16);
      const int shift = static_cast<int>((token & D3DSP_DSTSHIFT_MASK) >> D3DSP_DSTSHIFT_SHIFT);
      // The shift is a signed four-bit number: 1 stays 1 and doubles the result, 15 becomes -1 and
      // halves it.
      op->m_Shift = shift >= 8 ? shift - 16 : shift;
      const DWORD mod = token & D3DSP_DSTMOD_MASK;
      if (mod != D3DSPDM_NONE && mod != D3DSPDM_SATURATE) return false;
      op->m_Saturate = mod == D3DSPDM_SATURATE;
    } else {
      // Two bits for each component, starting at bit 16. The plain order x, y, z, w is 0xE4 there
      // and gives 0, 1, 2, 3.
      for (int k = 0; k < 4; ++k) op->m_Swizzle[k] = static_cast<std::uint8_t>((token >> (16 + 2 * k)) & 3u);
      op->m_Modifier = static_cast<int>(token & D3DSP_SRCMOD_MASK);
      if (op->m_Modifier > static_cast<int>(D3DSPSM_DW)) return false;
    }
    return true;
  };

  // Definitions are gathered apart from the program, so a later def of the same register replaces
  // the earlier one.
  float defined[PS_MAX_CONSTANTS][4] = {};
  bool hasDef[PS_MAX_CONSTANTS] = {};
  bool phaseSeen = false;
  std::size_t i = 1;
  while (i < count) {
    const DWORD token = tokens[i++];
    const DWORD opcode = token & D3DSI_OPCODE_MASK;
    if (opcode == D3DSIO_END) {
      m_Version = version;
      // Definitions load once, as the device does when the shader is set.
      for (int c = 0; c < PS_MAX_CONSTANTS; ++c) {
        if (!hasDef[c]) continue;
        SInstruction def;
        def.m_Opcode = D3DSIO_DEF;
        def.m_Dest.m_Index = c;
        std::memcpy(def.m_Values, defined[c], sizeof(def.m_Values));
        // Each definition goes to the front, so all of them run before the first real instruction,
        // wherever they stood in the stream. Their order is reversed, which does not matter as
        // each register appears once.
        m_Program.insert(m_Program.begin(), def);
      }
      return true;
    }
    if (opcode == D3DSIO_COMMENT) {
      // The length counts the tokens after this one. A length that runs past the stream ends the
      // loop, and the missing end token is then reported.
      i += (token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
      continue;
    }
    if (opcode == D3DSIO_DEF) {
      // i now stands at the register token, with four values behind it: five tokens in all.
      if (i + 5 > count) return fail("def cut short at token %lu", static_cast<unsigned long>(i));
      const int reg = static_cast<int>(tokens[i] & 0x7FFu);
      if (((tokens[i] & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT) != D3DSPR_CONST || reg >= PS_MAX_CONSTANTS)
        return fail("def of a register that is not c0-c7 (token %lu)", static_cast<unsigned long>(i));
      // The tokens hold the bit patterns of floats, so they are copied and not converted.
      std::memcpy(defined[reg], &tokens[i + 1], sizeof(defined[reg]));
      hasDef[reg] = true;
      i += 5;
      continue;
    }
    if (opcode == D3DSIO_PHASE) {
      if (!ps14 || phaseSeen) return fail("phase outside ps.1.4 or twice (token %lu)", static_cast<unsigned long>(i));
      phaseSeen = true;
      SInstruction phase;
      phase.m_Opcode = D3DSIO_PHASE;
      m_Program.push_back(phase);
      continue;
    }
    const SOpcodeShape* shape = FindShape(opcode, ps14);
    if (!shape) return fail("instruction %lu is not one the evaluator runs", opcode);
    SInstruction in;
    in.m_Opcode = opcode;
    // The flag sits on the second instruction of a pair; Run looks ahead for it to hold back the
    // first one's write.
    in.m_CoIssue = (token & D3DSI_COISSUE) != 0;
    if (shape->m_NumSources < 0) continue;  // nop
    // One destination and the sources must still fit, so the reads below stay inside the stream.
    if (i + 1 + shape->m_NumSources > count) return fail("instruction cut short at token %lu", i);
    in.m_HasDest = true;
    if (!operand(tokens[i++], true, &in.m_Dest)) return fail("bad destination at token %lu", i - 1);
    in.m_NumSources = shape->m_NumSources;
    for (int s = 0; s < shape->m_NumSources; ++s)
      if (!operand(tokens[i++], false, &in.m_Src[s])) return fail("bad source at token %lu", i - 1);
    // Texture instructions name their unit by the destination.
    const bool textureOp = opcode == D3DSIO_TEX || opcode == D3DSIO_TEXCOORD || opcode == D3DSIO_TEXBEM;
    // Run takes the unit from the destination index, and the t register limit of 4 keeps that
    // index within the four coordinate sets.
    if (textureOp && !ps14 && in.m_Dest.m_File != FILE_TEXTURE)
      return fail("texture instruction writing no texture register (token %lu)", i);
    if (ps14 && (textureOp || opcode == D3DSIO_BEM) && in.m_Dest.m_File != FILE_TEMP)
      return fail("ps.1.4 texture instruction writing no temporary (token %lu)", i);
    m_Program.push_back(in);
  }
  return fail("no end token within %lu tokens", static_cast<unsigned long>(count));
}

// Goes through the program once: read the sources, compute into a result slot, then commit to the
// registers. All registers are local, so one pixel leaves nothing behind for the next, and an
// empty program gives zeros.
void CPixelShaderEval::Run(const float (*constants)[4], const SPsTexture* const* textures, const SPsPixelInputs& in,
                           float out[4]) const {
  float temps[MAX_TEMPS][4] = {};
  float texregs[MAX_TEXTURES][4] = {};
  float consts[PS_MAX_CONSTANTS][4];
  float inputs[2][4];
  for (int c = 0; c < PS_MAX_CONSTANTS; ++c)
    for (int k = 0; k < 4; ++k) consts[c][k] = constants ? constants[c][k] : 0.0f;
  for (int k = 0; k < 4; ++k) {
    inputs[0][k] = Clamp(in.m_Diffuse[k], 0.0f, 1.0f);
    inputs[1][k] = Clamp(in.m_Specular[k], 0.0f, 1.0f);
  }
  // ps.1.4 reads its texture coordinates as t registers.
  const bool ps14 = m_Version == D3DPS_VERSION(1, 4);
  // Only four coordinate sets exist, so t4 and t5 keep their zeros.
  if (ps14)
    for (int t = 0; t < PS_MAX_UNITS; ++t)
      for (int k = 0; k < 4; ++k) texregs[t][k] = in.m_Tex[t][k];

  // Returns the register itself and not a copy: commit writes through the same pointer that
  // sources are read from.
  auto reg = [&](const SOperand& op) -> float* {
    switch (op.m_File) {
      case FILE_TEMP: return temps[op.m_Index];
      case FILE_INPUT: return inputs[op.m_Index];
      case FILE_CONST: return consts[op.m_Index];
      default: return texregs[op.m_Index];
    }
  };
  // The swizzle picks the component first, then the modifier changes it. D3DSPSM_SIGN turns 0.75
  // into 0.5 and 0.25 into -0.5.
  auto source = [&](const SOperand& op, float v[4]) {
    const float* r = reg(op);
    for (int k = 0; k < 4; ++k) {
      const float x = r[op.m_Swizzle[k]];
      switch (static_cast<DWORD>(op.m_Modifier)) {
        case D3DSPSM_NEG: v[k] = -x; break;
        case D3DSPSM_BIAS: v[k] = x - 0.5f; break;
        case D3DSPSM_BIASNEG: v[k] = 0.5f - x; break;
        case D3DSPSM_SIGN: v[k] = 2.0f * x - 1.0f; break;
        case D3DSPSM_SIGNNEG: v[k] = 1.0f - 2.0f * x; break;
        case D3DSPSM_COMP: v[k] = 1.0f - x; break;
        case D3DSPSM_X2: v[k] = 2.0f * x; break;
        case D3DSPSM_X2NEG: v[k] = -2.0f * x; break;
        default: v[k] = x; break;  // none; _dz and _dw act on coordinates only
      }
    }
  };
  auto sample = [&](int unit, float u, float v, float result[4]) {
    // In ps.1.4 the unit comes from an r register and can be 4 or 5, beyond the texture array;
    // such a unit samples as zeros.
    const SPsTexture* t = unit < PS_MAX_UNITS && textures ? textures[unit] : nullptr;
    if (!t) {
      result[0] = result[1] = result[2] = result[3] = 0.0f;
      return;
    }
    PsSample(*t, u, v, result);
  };
  // Divides by the third or fourth component when the modifier asks for it: (2, 4, 2) with _dz
  // gives (1, 2). A zero divisor gives 0 and not an infinity.
  auto projected = [](const SOperand& op, const float c[4], float uv[2]) {
    float d = 1.0f;
    if (static_cast<DWORD>(op.m_Modifier) == D3DSPSM_DZ) d = c[2];
    if (static_cast<DWORD>(op.m_Modifier) == D3DSPSM_DW) d = c[3];
    uv[0] = d != 0.0f ? c[0] / d : 0.0f;
    uv[1] = d != 0.0f ? c[1] / d : 0.0f;
  };
  auto bumpMatrix = [&](int unit, float m[4]) {
    const SPsTexture* t = unit < PS_MAX_UNITS && textures ? textures[unit] : nullptr;
    // Without a texture the matrix is zero, so the bump values move nothing.
    for (int k = 0; k < 4; ++k) m[k] = t ? t->m_BumpMatrix[k] : 0.0f;
  };

  // A co-issued pair reads its sources before either writes.
  float results[2][4];
  const SInstruction* pending[2] = {};
  int numPending = 0;
  auto commit = [&]() {
    for (int p = 0; p < numPending; ++p) {
      const SInstruction& ins = *pending[p];
      float* d = reg(ins.m_Dest);
      // In ps.1.4 t registers carry coordinates, which may lie outside -1..1; r registers are
      // clamped in every version.
      const bool clampRange = ins.m_Dest.m_File == FILE_TEMP || !ps14;
      for (int k = 0; k < 4; ++k) {
        if (!(ins.m_Dest.m_Modifier & (1 << k))) continue;
        float v = results[p][k];
        // Shift first, then saturate, then the range: 0.4 with _x4 becomes 1.6 and is stored as 1.
        // Clamping before the shift would let values leave the range.
        if (ins.m_Dest.m_Shift > 0) v *= static_cast<float>(1 << ins.m_Dest.m_Shift);
        if (ins.m_Dest.m_Shift < 0) v /= static_cast<float>(1 << -ins.m_Dest.m_Shift);
        if (ins.m_Dest.m_Saturate) v = Clamp(v, 0.0f, 1.0f);
        if (clampRange) v = Clamp(v, -k_MaxValue, k_MaxValue);
        d[k] = v;
      }
    }
    numPending = 0;
  };

  for (std::size_t n = 0; n < m_Program.size(); ++n) {
    const SInstruction& ins = m_Program[n];
    if (ins.m_Opcode == D3DSIO_DEF) {
      // Written straight to the constants, over the value the caller passed for that register.
      std::memcpy(consts[ins.m_Dest.m_Index], ins.m_Values, sizeof(ins.m_Values));
      continue;
    }
    if (ins.m_Opcode == D3DSIO_PHASE) continue;
    float s[3][4] = {};
    for (int k = 0; k < ins.m_NumSources; ++k) source(ins.m_Src[k], s[k]);
    // The second instruction of a pair gets the second slot, so the first result stays intact
    // until both are committed.
    float* r = results[numPending];
    const int unit = ins.m_Dest.m_Index;
    switch (ins.m_Opcode) {
      case D3DSIO_MOV:
        for (int k = 0; k < 4; ++k) r[k] = s[0][k];
        break;
      case D3DSIO_ADD:
        for (int k = 0; k < 4; ++k) r[k] = s[0][k] + s[1][k];
        break;
      case D3DSIO_SUB:
        for (int k = 0; k < 4; ++k) r[k] = s[0][k] - s[1][k];
        break;
      case D3DSIO_MUL:
        for (int k = 0; k < 4; ++k) r[k] = s[0][k] * s[1][k];
        break;
      case D3DSIO_MAD:
        for (int k = 0; k < 4; ++k) r[k] = s[0][k] * s[1][k] + s[2][k];
        break;
      case D3DSIO_LRP:
        // The first source is the weight of the second: 0.25 with sources 1 and 0 gives 0.25.
        for (int k = 0; k < 4; ++k) r[k] = s[0][k] * s[1][k] + (1.0f - s[0][k]) * s[2][k];
        break;
      case D3DSIO_DP3: {
        const float d = s[0][0] * s[1][0] + s[0][1] * s[1][1] + s[0][2] * s[1][2];
        for (int k = 0; k < 4; ++k) r[k] = d;
        break;
      }
      case D3DSIO_DP4: {
        const float d = s[0][0] * s[1][0] + s[0][1] * s[1][1] + s[0][2] * s[1][2] + s[0][3] * s[1][3];
        for (int k = 0; k < 4; ++k) r[k] = d;
        break;
      }
      // The comparison is strict, so a condition of exactly 0.5 picks the third source.
      case D3DSIO_CND:
        // Before ps.1.4 the condition is r0.a for every channel.
        for (int k = 0; k < 4; ++k) r[k] = (ps14 ? s[0][k] : s[0][3]) > 0.5f ? s[1][k] : s[2][k];
        break;
      case D3DSIO_CMP:
        // Zero counts as not negative and picks the second source.
        for (int k = 0; k < 4; ++k) r[k] = s[0][k] >= 0.0f ? s[1][k] : s[2][k];
        break;
      case D3DSIO_TEX:
        if (ps14) {
          // texld rN, tM (or rM in phase 2): unit N at that coordinate.
          float c[4], uv[2];
          // The register is read directly, as the divide by z or w needs all its components after
          // the swizzle but before any other change.
          const float* at = reg(ins.m_Src[0]);
          for (int k = 0; k < 4; ++k) c[k] = at[ins.m_Src[0].m_Swizzle[k]];
          projected(ins.m_Src[0], c, uv);
          sample(unit, uv[0], uv[1], r);
        } else {
          // The coordinate comes from the pixel's inputs without a clamp, so values outside 0..1
          // reach the address modes.
          sample(unit, in.m_Tex[unit][0], in.m_Tex[unit][1], r);
        }
        break;
      case D3DSIO_TEXCOORD:
        if (ps14) {
          const float* at = reg(ins.m_Src[0]);
          float c[4];
          for (int k = 0; k < 4; ++k) c[k] = at[ins.m_Src[0].m_Swizzle[k]];
          float uv[2];
          projected(ins.m_Src[0], c, uv);
          // The third component is passed on undivided. The result goes to an r register, so
          // commit still clamps it to -1..1.
          r[0] = uv[0], r[1] = uv[1], r[2] = c[2], r[3] = 1.0f;
        } else {
          for (int k = 0; k < 3; ++k) r[k] = Clamp(in.m_Tex[unit][k], 0.0f, 1.0f);
          r[3] = 1.0f;
        }
        break;
      case D3DSIO_TEXBEM: {
        // Unit N at its coordinate moved by the bump values through N's matrix.
        float m[4];
        bumpMatrix(unit, m);
        // The matrix is stored as 00, 01, 10, 11, so u uses entries 0 and 2, and v uses 1 and 3.
        // With 0.5, 0, 0, 0.5 and bump values (0.2, 0.4), u moves by 0.1 and v by 0.2.
        const float u = in.m_Tex[unit][0] + m[0] * s[0][0] + m[2] * s[0][1];
        const float v = in.m_Tex[unit][1] + m[1] * s[0][0] + m[3] * s[0][1];
        sample(unit, u, v, r);
        break;
      }
      // The same matrix sum as texbem, but added to the first source and stored, with no sample
      // taken. A later texld can use the result as its coordinate.
      case D3DSIO_BEM: {
        float m[4];
        bumpMatrix(unit, m);
        r[0] = s[0][0] + m[0] * s[1][0] + m[2] * s[1][1];
        r[1] = s[0][1] + m[1] * s[1][0] + m[3] * s[1][1];
        r[2] = s[0][2], r[3] = s[0][3];
        break;
      }
      default: continue;
    }
    pending[numPending++] = &ins;
    // If the next instruction is flagged as co-issued, this result waits, so that the partner
    // still reads the old register values.
    const bool pairFollows = n + 1 < m_Program.size() && m_Program[n + 1].m_CoIssue;
    if (!pairFollows || numPending == 2) commit();
  }
  commit();
  for (int k = 0; k < 4; ++k) out[k] = Clamp(temps[0][k], 0.0f, 1.0f);
}
