// The vs.1.1 interpreter: decode at creation, run per vertex (see the header
// for the rules the run follows).
#include "SoftVertexShader.h"

#include "SoftShader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A vertex's registers during a run; constants sit in a bank of their own,
// shared by the vertices, with a zero register after c95 for what an
// out-of-range c[a0.x + n] reads.
enum ESoftVsRegister : int {
  REG_TEMP = 0,
  REG_INPUT = REG_TEMP + SOFT_VS_TEMPS,
  REG_ADDR = REG_INPUT + SOFT_VS_INPUTS,  // a0, floored
  // The outputs in the order of SSoftVsOutput, so they leave in one pass.
  REG_POS,
  REG_DIFFUSE,
  REG_SPECULAR,
  REG_TEX,
  REG_POINT_SIZE = REG_TEX + SOFT_VS_TEX_OUT,
  REG_FOG,
  REG_COUNT,
};
constexpr int CONST_ZERO = SOFT_VS_CONSTANT_COUNT;

enum ESoftVsSourceModifier : std::uint8_t {
  SRC_NONE,
  SRC_NEGATE,      // -r
  SRC_COMPLEMENT,  // 1-r, which the assembler also takes in vertex shaders
};

enum ESoftVsOpKind : std::uint8_t {
  OP_MOV,
  OP_ADD,
  OP_SUB,
  OP_MAD,
  OP_MUL,
  OP_RCP,
  OP_RSQ,
  OP_DP3,
  OP_DP4,
  OP_MIN,
  OP_MAX,
  OP_SLT,
  OP_SGE,
  OP_EXP,
  OP_LOG,
  OP_LIT,
  OP_DST,
  OP_FRC,
  OP_EXPP,
  OP_LOGP,
  // The matrix macros: rows of src1 from its register on, dotted with src0.
  OP_M4X4,
  OP_M4X3,
  OP_M3X4,
  OP_M3X3,
  OP_M3X2,
};

// What an opcode becomes; false for one the interpreter does not run.
bool OpKind(DWORD opcode, std::uint8_t* kind) {
  static const struct {
    DWORD m_Opcode;
    ESoftVsOpKind m_Kind;
  } KINDS[] = {
      {D3DSIO_MOV, OP_MOV},   {D3DSIO_ADD, OP_ADD},   {D3DSIO_SUB, OP_SUB},   {D3DSIO_MAD, OP_MAD},
      {D3DSIO_MUL, OP_MUL},   {D3DSIO_RCP, OP_RCP},   {D3DSIO_RSQ, OP_RSQ},   {D3DSIO_DP3, OP_DP3},
      {D3DSIO_DP4, OP_DP4},   {D3DSIO_MIN, OP_MIN},   {D3DSIO_MAX, OP_MAX},   {D3DSIO_SLT, OP_SLT},
      {D3DSIO_SGE, OP_SGE},   {D3DSIO_EXP, OP_EXP},   {D3DSIO_LOG, OP_LOG},   {D3DSIO_LIT, OP_LIT},
      {D3DSIO_DST, OP_DST},   {D3DSIO_FRC, OP_FRC},   {D3DSIO_EXPP, OP_EXPP}, {D3DSIO_LOGP, OP_LOGP},
      {D3DSIO_M4x4, OP_M4X4}, {D3DSIO_M4x3, OP_M4X3}, {D3DSIO_M3x4, OP_M3X4}, {D3DSIO_M3x3, OP_M3X3},
      {D3DSIO_M3x2, OP_M3X2},
  };
  for (const auto& k : KINDS) {
    if (k.m_Opcode == opcode) {
      *kind = k.m_Kind;
      return true;
    }
  }
  return false;
}

// The rows a macro reads of its second source (0 for other operations) and
// the components each row's dot product spans.
int MacroRows(std::uint8_t kind) {
  switch (kind) {
    case OP_M4X4:
    case OP_M3X4: return 4;
    case OP_M4X3:
    case OP_M3X3: return 3;
    case OP_M3X2: return 2;
    default: return 0;
  }
}

DWORD RegisterType(DWORD token) { return (token & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT; }

class CDecoder {
 public:
  explicit CDecoder(SSoftVsProgram* program) : m_Program(program) {}

  bool Instruction(std::uint8_t kind, const DWORD* params, int numSource);

 private:
  bool Source(DWORD token, int rows, SSoftVsSource* source);
  bool Dest(DWORD token, std::uint16_t* reg, std::uint8_t* mask);
  void NoteTempRead(int temp, const SSoftVsSource& source);

 public:
  void Finish();

 private:
  SSoftVsProgram* m_Program;
  std::uint8_t m_TempWritten[SOFT_VS_TEMPS] = {};  // the components written so far
  int m_ConstFirst = SOFT_VS_CONSTANT_COUNT;
  int m_ConstEnd = 0;
};

bool CDecoder::Source(DWORD token, int rows, SSoftVsSource* source) {
  if (!(token & 0x80000000u)) return false;
  const DWORD number = token & D3DSP_REGNUM_MASK;
  const DWORD type = RegisterType(token);
  const bool relative = (token & D3DVS_ADDRESSMODE_MASK) != 0;
  const int span = rows ? rows : 1;  // the registers the operand covers
  switch (token & D3DSP_SRCMOD_MASK) {
    case D3DSPSM_NONE: source->m_Modifier = SRC_NONE; break;
    case D3DSPSM_NEG: source->m_Modifier = SRC_NEGATE; break;
    case D3DSPSM_COMP: source->m_Modifier = SRC_COMPLEMENT; break;
    default: return false;
  }
  for (int k = 0; k < 4; ++k)
    source->m_Swizzle[k] = static_cast<std::uint8_t>((token >> (D3DSP_SWIZZLE_SHIFT + 2 * k)) & 3);
  if (relative) {
    if (type != D3DSPR_CONST) return false;
    source->m_Relative = true;
    source->m_Constant = true;
    source->m_Reg = static_cast<std::uint16_t>(number);
    m_ConstFirst = 0;
    m_ConstEnd = SOFT_VS_CONSTANT_COUNT;
    return true;
  }
  switch (type) {
    case D3DSPR_TEMP:
      if (number + span > SOFT_VS_TEMPS) return false;
      for (int k = 0; k < span; ++k) NoteTempRead(static_cast<int>(number) + k, *source);
      source->m_Reg = static_cast<std::uint16_t>(REG_TEMP + number);
      return true;
    case D3DSPR_INPUT:
      if (number + span > SOFT_VS_INPUTS) return false;
      for (int k = 0; k < span; ++k) m_Program->m_InputsRead |= 1u << (number + k);
      source->m_Reg = static_cast<std::uint16_t>(REG_INPUT + number);
      return true;
    case D3DSPR_CONST:
      if (number + span > SOFT_VS_CONSTANT_COUNT) return false;
      m_ConstFirst = std::min(m_ConstFirst, static_cast<int>(number));
      m_ConstEnd = std::max(m_ConstEnd, static_cast<int>(number) + span);
      source->m_Constant = true;
      source->m_Reg = static_cast<std::uint16_t>(number);
      return true;
    case D3DSPR_ADDR:
      if (number != 0 || rows) return false;
      source->m_Reg = REG_ADDR;
      return true;
    default: return false;
  }
}

void CDecoder::NoteTempRead(int temp, const SSoftVsSource& source) {
  for (int k = 0; k < 4; ++k)
    if (!(m_TempWritten[temp] & (1u << source.m_Swizzle[k]))) m_Program->m_TempsReadFirst |= 1u << temp;
}

bool CDecoder::Dest(DWORD token, std::uint16_t* reg, std::uint8_t* mask) {
  if (!(token & 0x80000000u)) return false;
  // vs.1.1 has no destination modifier, shift or relative destination.
  if (token & (D3DSP_DSTMOD_MASK | D3DSP_DSTSHIFT_MASK | D3DVS_ADDRESSMODE_MASK)) return false;
  const DWORD number = token & D3DSP_REGNUM_MASK;
  *mask = static_cast<std::uint8_t>((token & D3DSP_WRITEMASK_ALL) >> 16);
  DWORD written = 0;
  switch (RegisterType(token)) {
    case D3DSPR_TEMP:
      if (number >= SOFT_VS_TEMPS) return false;
      *reg = static_cast<std::uint16_t>(REG_TEMP + number);
      break;
    case D3DSPR_ADDR:
      if (number != 0) return false;
      *reg = REG_ADDR;
      break;
    case D3DSPR_RASTOUT:
      switch (number) {
        case D3DSRO_POSITION: *reg = REG_POS, written = SOFT_VS_OUT_POS; break;
        case D3DSRO_FOG: *reg = REG_FOG, written = SOFT_VS_OUT_FOG; break;
        case D3DSRO_POINT_SIZE: *reg = REG_POINT_SIZE, written = SOFT_VS_OUT_POINT_SIZE; break;
        default: return false;
      }
      break;
    case D3DSPR_ATTROUT:
      if (number >= 2) return false;
      *reg = static_cast<std::uint16_t>(REG_DIFFUSE + number);
      written = number ? SOFT_VS_OUT_SPECULAR : SOFT_VS_OUT_DIFFUSE;
      break;
    case D3DSPR_TEXCRDOUT:
      if (number >= SOFT_VS_TEX_OUT) return false;
      *reg = static_cast<std::uint16_t>(REG_TEX + number);
      written = SOFT_VS_OUT_TEX0 << number;
      break;
    default: return false;
  }
  if (*mask) m_Program->m_OutputsWritten |= written;
  return true;
}

bool CDecoder::Instruction(std::uint8_t kind, const DWORD* params, int numSource) {
  SSoftVsOp op;
  op.m_Kind = kind;
  const int rows = MacroRows(kind);
  for (int k = 0; k < numSource; ++k)
    if (!Source(params[1 + k], k == 1 ? rows : 0, &op.m_Src[k])) return false;
  if (!Dest(params[0], &op.m_Dest, &op.m_Mask)) return false;
  if (rows) op.m_Mask &= static_cast<std::uint8_t>((1u << rows) - 1);
  if (op.m_Dest < REG_TEMP + SOFT_VS_TEMPS) m_TempWritten[op.m_Dest - REG_TEMP] |= op.m_Mask;
  m_Program->m_Ops.push_back(op);
  return true;
}

void CDecoder::Finish() {
  for (int n = 0; n < SOFT_VS_INPUTS; ++n)
    if (m_Program->m_InputsRead & (1u << n)) m_Program->m_InputList[m_Program->m_InputCount++] = static_cast<std::uint8_t>(n);
  if (m_ConstFirst < m_ConstEnd) {
    m_Program->m_ConstantsFirst = m_ConstFirst;
    m_Program->m_ConstantsEnd = m_ConstEnd;
  }
}

// ---- the run ----

// The run goes an operation at a time over a block of vertices, so the
// dispatch, the operands' swizzles and the mask are settled once a block and
// the loop over the vertices predicts every branch.
constexpr int BLOCK = 16;

struct SRun {
  float m_C[SOFT_VS_CONSTANT_COUNT + 1][4];  // c0-c95, then the zero register
  float m_R[BLOCK][REG_COUNT][4];
  int m_A0[BLOCK];
};

#define ALWAYS_INLINE inline __attribute__((always_inline))

ALWAYS_INLINE const float* Resolve(const SRun& run, const SSoftVsSource& s, int v, int row) {
  if (!s.m_Constant) return run.m_R[v][s.m_Reg + row];
  if (!s.m_Relative) return run.m_C[s.m_Reg + row];
  const unsigned index = static_cast<unsigned>(static_cast<int>(s.m_Reg) + row + run.m_A0[v]);
  return run.m_C[index < static_cast<unsigned>(SOFT_VS_CONSTANT_COUNT) ? index : CONST_ZERO];
}

ALWAYS_INLINE void Load(const SRun& run, const SSoftVsSource& s, int v, int row, float out[4]) {
  const float* r = Resolve(run, s, v, row);
  out[0] = r[s.m_Swizzle[0]];
  out[1] = r[s.m_Swizzle[1]];
  out[2] = r[s.m_Swizzle[2]];
  out[3] = r[s.m_Swizzle[3]];
  if (s.m_Modifier == SRC_NEGATE) {
    for (int k = 0; k < 4; ++k) out[k] = -out[k];
  } else if (s.m_Modifier == SRC_COMPLEMENT) {
    for (int k = 0; k < 4; ++k) out[k] = 1.0f - out[k];
  }
}

inline float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

inline void Splat(float r[4], float v) { r[0] = r[1] = r[2] = r[3] = v; }

inline float Saturate(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// a0 keeps floor(x); far outside any constant it stays far outside.
constexpr float ADDRESS_FAR = 1 << 20;

void WriteAddress(SRun& run, std::uint8_t mask, int v, const float r[4]) {
  float* d = run.m_R[v][REG_ADDR];
  for (int k = 0; k < 4; ++k)
    if (mask & (1u << k)) d[k] = std::floor(r[k]);
  if (mask & 1)
    run.m_A0[v] = d[0] >= -ADDRESS_FAR && d[0] <= ADDRESS_FAR ? static_cast<int>(d[0]) : static_cast<int>(ADDRESS_FAR);
}

// The masked write as a blend of bits, with no branch per component.
ALWAYS_INLINE void Blend(float* d, const float* r, const std::uint32_t lanes[4]) {
  std::uint32_t dv[4], rv[4];
  std::memcpy(dv, d, sizeof(dv));
  std::memcpy(rv, r, sizeof(rv));
  for (int k = 0; k < 4; ++k) dv[k] = (rv[k] & lanes[k]) | (dv[k] & ~lanes[k]);
  std::memcpy(d, dv, sizeof(dv));
}

// compute(v, r) for each vertex of the block, written through the mask.
template <typename Compute>
ALWAYS_INLINE void Over(SRun& run, const SSoftVsOp& op, int count, Compute compute) {
  if (op.m_Dest == REG_ADDR) {
    for (int v = 0; v < count; ++v) {
      float r[4];
      compute(v, r);
      WriteAddress(run, op.m_Mask, v, r);
    }
    return;
  }
  std::uint32_t lanes[4];
  for (int k = 0; k < 4; ++k) lanes[k] = (op.m_Mask >> k) & 1 ? ~0u : 0u;
  for (int v = 0; v < count; ++v) {
    float r[4];
    compute(v, r);
    Blend(run.m_R[v][op.m_Dest], r, lanes);
  }
}

// An operation of N sources.
template <int N, typename F>
ALWAYS_INLINE void Each(SRun& run, const SSoftVsOp& program, int count, F f) {
  // A local copy: the byte fields would otherwise be read again after every
  // store to a register, which may alias them as far as the compiler knows.
  const SSoftVsOp op = program;
  Over(run, op, count, [&](int v, float* r) {
    float s[3][4];
    for (int i = 0; i < N; ++i) Load(run, op.m_Src[i], v, 0, s[i]);
    f(s[0], s[1], s[2], r);
  });
}

template <int ROWS, bool FOUR>
void Macro(SRun& run, const SSoftVsOp& program, int count) {
  const SSoftVsOp op = program;
  Over(run, op, count, [&](int v, float* r) {
    float a[4], row[4];
    Load(run, op.m_Src[0], v, 0, a);
    for (int k = 0; k < ROWS; ++k) {
      Load(run, op.m_Src[1], v, k, row);
      r[k] = FOUR ? Dot4(a, row) : Dot3(a, row);
    }
    for (int k = ROWS; k < 4; ++k) r[k] = 0.0f;
  });
}

void Lit(const float a[4], float r[4]) {
  // The specular power is clamped to what the hardware's exponent holds.
  constexpr float MAX_POWER = 127.9961f;
  const float power = std::min(std::max(a[3], -MAX_POWER), MAX_POWER);
  r[0] = 1.0f;
  r[1] = 0.0f;
  r[2] = 0.0f;
  r[3] = 1.0f;
  if (a[0] > 0.0f) {
    r[1] = a[0];
    if (a[1] > 0.0f) r[2] = std::pow(a[1], power);
  }
}

void Logp(float w, float r[4]) {
  const float v = std::fabs(w);
  r[3] = 1.0f;
  if (v == 0.0f) {
    r[0] = r[1] = r[2] = -FLT_MAX;
  } else if (!std::isfinite(v)) {
    r[0] = r[1] = r[2] = v;
  } else {
    // v = y * 2^x with y in [1, 2).
    int exponent = 0;
    const float mantissa = std::frexp(v, &exponent);
    r[0] = static_cast<float>(exponent - 1);
    r[1] = mantissa * 2.0f;
    r[2] = std::log2(v);
  }
}

void RunBlock(const SSoftVsProgram& program, SRun& run, int n) {
  using V = const float*;
  for (const SSoftVsOp& op : program.m_Ops) {
    switch (op.m_Kind) {
      case OP_MOV:
        Each<1>(run, op, n, [](V a, V, V, float* r) {
          for (int k = 0; k < 4; ++k) r[k] = a[k];
        });
        break;
      case OP_ADD:
        Each<2>(run, op, n, [](V a, V b, V, float* r) {
          for (int k = 0; k < 4; ++k) r[k] = a[k] + b[k];
        });
        break;
      case OP_SUB:
        Each<2>(run, op, n, [](V a, V b, V, float* r) {
          for (int k = 0; k < 4; ++k) r[k] = a[k] - b[k];
        });
        break;
      case OP_MAD:
        Each<3>(run, op, n, [](V a, V b, V c, float* r) {
          for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k] + c[k];
        });
        break;
      case OP_MUL:
        Each<2>(run, op, n, [](V a, V b, V, float* r) {
          for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k];
        });
        break;
      case OP_RCP:
        Each<1>(run, op, n, [](V a, V, V, float* r) {
          Splat(r, a[3] == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / a[3]);
        });
        break;
      case OP_RSQ:
        Each<1>(run, op, n, [](V a, V, V, float* r) {
          const float v = std::fabs(a[3]);
          Splat(r, v == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / std::sqrt(v));
        });
        break;
      case OP_DP3: Each<2>(run, op, n, [](V a, V b, V, float* r) { Splat(r, Dot3(a, b)); }); break;
      case OP_DP4: Each<2>(run, op, n, [](V a, V b, V, float* r) { Splat(r, Dot4(a, b)); }); break;
      case OP_MIN:
        Each<2>(run, op, n, [](V a, V b, V, float* r) {
          for (int k = 0; k < 4; ++k) r[k] = a[k] < b[k] ? a[k] : b[k];
        });
        break;
      case OP_MAX:
        Each<2>(run, op, n, [](V a, V b, V, float* r) {
          for (int k = 0; k < 4; ++k) r[k] = a[k] >= b[k] ? a[k] : b[k];
        });
        break;
      case OP_SLT:
        Each<2>(run, op, n, [](V a, V b, V, float* r) {
          for (int k = 0; k < 4; ++k) r[k] = a[k] < b[k] ? 1.0f : 0.0f;
        });
        break;
      case OP_SGE:
        Each<2>(run, op, n, [](V a, V b, V, float* r) {
          for (int k = 0; k < 4; ++k) r[k] = a[k] >= b[k] ? 1.0f : 0.0f;
        });
        break;
      case OP_EXP: Each<1>(run, op, n, [](V a, V, V, float* r) { Splat(r, std::exp2(a[3])); }); break;
      case OP_LOG:
        Each<1>(run, op, n, [](V a, V, V, float* r) {
          const float v = std::fabs(a[3]);
          Splat(r, v == 0.0f ? -FLT_MAX : std::log2(v));
        });
        break;
      case OP_LIT: Each<1>(run, op, n, [](V a, V, V, float* r) { Lit(a, r); }); break;
      case OP_DST:
        Each<2>(run, op, n, [](V a, V b, V, float* r) {
          r[0] = 1.0f;
          r[1] = a[1] * b[1];
          r[2] = a[2];
          r[3] = b[3];
        });
        break;
      case OP_FRC:
        Each<1>(run, op, n, [](V a, V, V, float* r) {
          for (int k = 0; k < 4; ++k) r[k] = a[k] - std::floor(a[k]);
        });
        break;
      case OP_EXPP:
        Each<1>(run, op, n, [](V a, V, V, float* r) {
          const float whole = std::floor(a[3]);
          r[0] = std::exp2(whole);
          r[1] = a[3] - whole;
          r[2] = std::exp2(a[3]);
          r[3] = 1.0f;
        });
        break;
      case OP_LOGP: Each<1>(run, op, n, [](V a, V, V, float* r) { Logp(a[3], r); }); break;
      case OP_M4X4: Macro<4, true>(run, op, n); break;
      case OP_M4X3: Macro<3, true>(run, op, n); break;
      case OP_M3X4: Macro<4, false>(run, op, n); break;
      case OP_M3X3: Macro<3, false>(run, op, n); break;
      case OP_M3X2: Macro<2, false>(run, op, n); break;
      default: break;
    }
  }
}

}  // namespace

bool SoftDecodeVertexShader(const DWORD* tokens, std::size_t count, SSoftVsProgram* program) {
  *program = SSoftVsProgram();
  if (!tokens || count == 0 || ShaderVersionBit(tokens[0]) != SHADER_VS11) return false;
  CDecoder decoder(program);
  std::size_t i = 1;
  while (i < count) {
    const DWORD token = tokens[i++];
    const DWORD opcode = token & D3DSI_OPCODE_MASK;
    if (opcode == D3DSIO_END) {
      if (token != D3DSIO_END) break;
      decoder.Finish();
      return true;
    }
    if (opcode == D3DSIO_COMMENT) {
      const std::size_t size = (token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
      if (token & 0x80000000u || size > count - i) break;
      i += size;
      continue;
    }
    if (token != opcode) break;  // vs.1.1 has no co-issue or other instruction bits
    if (opcode == D3DSIO_NOP) continue;
    int numDest = 0, numSource = 0;
    std::uint8_t kind = 0;
    if (!ShaderOpcodeOperands(opcode, SHADER_VS11, &numDest, &numSource) || !OpKind(opcode, &kind) ||
        numDest != 1)
      break;
    if (static_cast<std::size_t>(1 + numSource) > count - i) break;
    if (!decoder.Instruction(kind, tokens + i, numSource)) break;
    i += 1 + numSource;
  }
  *program = SSoftVsProgram();
  return false;
}

void SoftRunVertexShader(const SSoftVsProgram& program, const float (*constants)[4], const SSoftVsInput* inputs,
                         std::size_t count, SSoftVsOutput* outputs) {
  if (!count) return;
  SRun run;
  std::memset(&run, 0, sizeof(run));
  // Each written output component is written on every vertex (vs.1.1 has no
  // branches), so the unwritten ones keep (0, 0, 0, 1) from here on.
  for (int v = 0; v < BLOCK; ++v)
    for (int r = REG_POS; r <= REG_FOG; ++r) run.m_R[v][r][3] = 1.0f;
  if (program.m_ConstantsEnd > program.m_ConstantsFirst)
    std::memcpy(run.m_C[program.m_ConstantsFirst], constants[program.m_ConstantsFirst],
                sizeof(float[4]) * (program.m_ConstantsEnd - program.m_ConstantsFirst));
  for (std::size_t first = 0; first < count; first += BLOCK) {
    const int n = static_cast<int>(std::min<std::size_t>(BLOCK, count - first));
    for (int v = 0; v < n; ++v) {
      float (*r)[4] = run.m_R[v];
      const SSoftVsInput& in = inputs[first + v];
      for (int k = 0; k < program.m_InputCount; ++k) {
        const int i = program.m_InputList[k];
        std::memcpy(r[REG_INPUT + i], in.m_V[i], sizeof(float[4]));
      }
      if (program.m_TempsReadFirst) {
        for (int t = 0; t < SOFT_VS_TEMPS; ++t)
          if (program.m_TempsReadFirst & (1u << t)) std::memset(r[REG_TEMP + t], 0, sizeof(float[4]));
      }
      std::memset(r[REG_ADDR], 0, sizeof(float[4]));
      run.m_A0[v] = 0;
    }
    RunBlock(program, run, n);
    for (int v = 0; v < n; ++v) {
      const float (*r)[4] = run.m_R[v];
      SSoftVsOutput& out = outputs[first + v];
      std::memcpy(out.m_Pos, r[REG_POS], sizeof(out.m_Pos));
      for (int k = 0; k < 4; ++k) {
        out.m_Diffuse[k] = Saturate(r[REG_DIFFUSE][k]);
        out.m_Specular[k] = Saturate(r[REG_SPECULAR][k]);
      }
      std::memcpy(out.m_Tex, r[REG_TEX], sizeof(out.m_Tex));
      out.m_PointSize = r[REG_POINT_SIZE][0];
      out.m_Fog = r[REG_FOG][0];
    }
  }
}
