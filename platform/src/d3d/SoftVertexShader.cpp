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

// The run goes an operation at a time over a block of vertices laid out by
// component: a register's x of every vertex, then its y, and so on. The
// dispatch, the swizzle and the mask are then settled once a block, and each
// operation is a loop over the block's vertices that the compiler vectorises.
// The lanes past a short last block compute on stale values and are dropped.
constexpr int BLOCK = 16;

#define ALWAYS_INLINE inline __attribute__((always_inline))

using Row = float[BLOCK];

struct SRun {
  float m_C[SOFT_VS_CONSTANT_COUNT + 1][4];  // c0-c95, then the zero register
  Row m_R[REG_COUNT][4];
  int m_A0[BLOCK];
};

ALWAYS_INLINE float Modify(float x, std::uint8_t modifier) {
  return modifier == SRC_NEGATE ? -x : modifier == SRC_COMPLEMENT ? 1.0f - x : x;
}

// Component k of a source (after its swizzle), register `row` on from its
// own: a register's row itself, or the values laid into `tmp`.
ALWAYS_INLINE const float* Fetch(const SRun& run, const SSoftVsSource& s, int k, int row, float* tmp) {
  const int c = s.m_Swizzle[k];
  if (!s.m_Constant) {
    const float* p = run.m_R[s.m_Reg + row][c];
    if (s.m_Modifier == SRC_NONE) return p;
    for (int v = 0; v < BLOCK; ++v) tmp[v] = Modify(p[v], s.m_Modifier);
    return tmp;
  }
  if (!s.m_Relative) {
    const float x = Modify(run.m_C[s.m_Reg + row][c], s.m_Modifier);
    for (int v = 0; v < BLOCK; ++v) tmp[v] = x;
    return tmp;
  }
  for (int v = 0; v < BLOCK; ++v) {
    const unsigned index = static_cast<unsigned>(static_cast<int>(s.m_Reg) + row + run.m_A0[v]);
    tmp[v] = Modify(run.m_C[index < static_cast<unsigned>(SOFT_VS_CONSTANT_COUNT) ? index : CONST_ZERO][c],
                    s.m_Modifier);
  }
  return tmp;
}

inline float Saturate(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// a0 keeps floor(x); far outside any constant it stays far outside.
constexpr float ADDRESS_FAR = 1 << 20;

// The result rows written through the mask, after every source was read.
void Write(SRun& run, const SSoftVsOp& op, Row r[4]) {
  if (op.m_Dest == REG_ADDR) {
    for (int k = 0; k < 4; ++k)
      if (op.m_Mask & (1u << k))
        for (int v = 0; v < BLOCK; ++v) r[k][v] = std::floor(r[k][v]);
    if (op.m_Mask & 1)
      for (int v = 0; v < BLOCK; ++v) {
        const float x = r[0][v];
        run.m_A0[v] = x >= -ADDRESS_FAR && x <= ADDRESS_FAR ? static_cast<int>(x) : static_cast<int>(ADDRESS_FAR);
      }
  }
  for (int k = 0; k < 4; ++k)
    if (op.m_Mask & (1u << k)) std::memcpy(run.m_R[op.m_Dest][k], r[k], sizeof(Row));
}

// Component-wise operations: f(a, b, c) for each masked component.
template <int N, typename F>
ALWAYS_INLINE void Componentwise(SRun& run, const SSoftVsOp& op, F f) {
  Row r[4], t[3];
  for (int k = 0; k < 4; ++k) {
    if (!(op.m_Mask & (1u << k))) continue;
    const float* a = Fetch(run, op.m_Src[0], k, 0, t[0]);
    const float* b = N > 1 ? Fetch(run, op.m_Src[1], k, 0, t[1]) : a;
    const float* c = N > 2 ? Fetch(run, op.m_Src[2], k, 0, t[2]) : a;
    for (int v = 0; v < BLOCK; ++v) r[k][v] = f(a[v], b[v], c[v]);
  }
  Write(run, op, r);
}

// The masked components all take one value per vertex.
void Replicate(SRun& run, const SSoftVsOp& op, const Row value) {
  Row r[4];
  for (int k = 0; k < 4; ++k)
    if (op.m_Mask & (1u << k)) std::memcpy(r[k], value, sizeof(Row));
  Write(run, op, r);
}

// f of the source's w (its replicated component) on every masked component.
template <typename F>
ALWAYS_INLINE void Scalar(SRun& run, const SSoftVsOp& op, F f) {
  Row t, value;
  const float* w = Fetch(run, op.m_Src[0], 3, 0, t);
  for (int v = 0; v < BLOCK; ++v) value[v] = f(w[v]);
  Replicate(run, op, value);
}

// The dot product of src0 with register `row` on of src1, over `dims` components.
ALWAYS_INLINE void Dot(const SRun& run, const SSoftVsOp& op, int dims, int row, float* out) {
  Row ta, tb;
  for (int k = 0; k < dims; ++k) {
    const float* a = Fetch(run, op.m_Src[0], k, 0, ta);
    const float* b = Fetch(run, op.m_Src[1], k, row, tb);
    if (k == 0) {
      for (int v = 0; v < BLOCK; ++v) out[v] = a[v] * b[v];
    } else {
      for (int v = 0; v < BLOCK; ++v) out[v] += a[v] * b[v];
    }
  }
}

void Macro(SRun& run, const SSoftVsOp& op, int dims) {
  Row r[4];
  for (int k = 0; k < 4; ++k)
    if (op.m_Mask & (1u << k)) Dot(run, op, dims, k, r[k]);  // the decode cut the mask to the rows
  Write(run, op, r);
}

// The operations whose components differ in kind: all four sources' rows,
// then f(a, b, r) per vertex on 4-component values.
template <int N, typename F>
ALWAYS_INLINE void PerVertex(SRun& run, const SSoftVsOp& op, F f) {
  Row t[2][4], r[4];
  const float* rows[2][4];
  for (int i = 0; i < N; ++i)
    for (int k = 0; k < 4; ++k) rows[i][k] = Fetch(run, op.m_Src[i], k, 0, t[i][k]);
  for (int v = 0; v < BLOCK; ++v) {
    float a[4], b[4] = {}, out[4];
    for (int k = 0; k < 4; ++k) {
      a[k] = rows[0][k][v];
      if (N > 1) b[k] = rows[1][k][v];
    }
    f(a, b, out);
    for (int k = 0; k < 4; ++k) r[k][v] = out[k];
  }
  Write(run, op, r);
}

void Lit(const float* a, const float*, float* r) {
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

void Dst(const float* a, const float* b, float* r) {
  r[0] = 1.0f;
  r[1] = a[1] * b[1];
  r[2] = a[2];
  r[3] = b[3];
}

// expp: (2^floor(w), w - floor(w), 2^w, 1).
void Expp(const float* a, const float*, float* r) {
  const float whole = std::floor(a[3]);
  r[0] = std::exp2(whole);
  r[1] = a[3] - whole;
  r[2] = std::exp2(a[3]);
  r[3] = 1.0f;
}

// logp: |w| = y * 2^x with y in [1, 2), then (x, y, log2 |w|, 1).
void Logp(const float* a, const float*, float* r) {
  const float v = std::fabs(a[3]);
  r[3] = 1.0f;
  if (v == 0.0f) {
    r[0] = r[1] = r[2] = -FLT_MAX;
  } else if (!std::isfinite(v)) {
    r[0] = r[1] = r[2] = v;
  } else {
    int exponent = 0;
    const float mantissa = std::frexp(v, &exponent);
    r[0] = static_cast<float>(exponent - 1);
    r[1] = mantissa * 2.0f;
    r[2] = std::log2(v);
  }
}

void RunBlock(const SSoftVsProgram& program, SRun& run) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  for (const SSoftVsOp& op : program.m_Ops) {
    switch (op.m_Kind) {
      case OP_MOV: Componentwise<1>(run, op, [](float a, float, float) { return a; }); break;
      case OP_ADD: Componentwise<2>(run, op, [](float a, float b, float) { return a + b; }); break;
      case OP_SUB: Componentwise<2>(run, op, [](float a, float b, float) { return a - b; }); break;
      case OP_MAD: Componentwise<3>(run, op, [](float a, float b, float c) { return a * b + c; }); break;
      case OP_MUL: Componentwise<2>(run, op, [](float a, float b, float) { return a * b; }); break;
      case OP_MIN: Componentwise<2>(run, op, [](float a, float b, float) { return a < b ? a : b; }); break;
      case OP_MAX: Componentwise<2>(run, op, [](float a, float b, float) { return a >= b ? a : b; }); break;
      case OP_SLT: Componentwise<2>(run, op, [](float a, float b, float) { return a < b ? 1.0f : 0.0f; }); break;
      case OP_SGE: Componentwise<2>(run, op, [](float a, float b, float) { return a >= b ? 1.0f : 0.0f; }); break;
      case OP_FRC: Componentwise<1>(run, op, [](float a, float, float) { return a - std::floor(a); }); break;
      case OP_RCP: Scalar(run, op, [](float w) { return w == 0.0f ? INF : 1.0f / w; }); break;
      case OP_RSQ:
        Scalar(run, op, [](float w) {
          const float v = std::fabs(w);
          return v == 0.0f ? INF : 1.0f / std::sqrt(v);
        });
        break;
      case OP_EXP: Scalar(run, op, [](float w) { return std::exp2(w); }); break;
      case OP_LOG:
        Scalar(run, op, [](float w) {
          const float v = std::fabs(w);
          return v == 0.0f ? -FLT_MAX : std::log2(v);
        });
        break;
      case OP_DP3:
      case OP_DP4: {
        Row value;
        Dot(run, op, op.m_Kind == OP_DP4 ? 4 : 3, 0, value);
        Replicate(run, op, value);
        break;
      }
      case OP_LIT: PerVertex<1>(run, op, Lit); break;
      case OP_DST: PerVertex<2>(run, op, Dst); break;
      case OP_EXPP: PerVertex<1>(run, op, Expp); break;
      case OP_LOGP: PerVertex<1>(run, op, Logp); break;
      case OP_M4X4:
      case OP_M4X3: Macro(run, op, 4); break;
      case OP_M3X4:
      case OP_M3X3:
      case OP_M3X2: Macro(run, op, 3); break;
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
  for (int r = REG_POS; r <= REG_FOG; ++r)
    for (int v = 0; v < BLOCK; ++v) run.m_R[r][3][v] = 1.0f;
  if (program.m_ConstantsEnd > program.m_ConstantsFirst)
    std::memcpy(run.m_C[program.m_ConstantsFirst], constants[program.m_ConstantsFirst],
                sizeof(float[4]) * (program.m_ConstantsEnd - program.m_ConstantsFirst));
  for (std::size_t first = 0; first < count; first += BLOCK) {
    const int n = static_cast<int>(std::min<std::size_t>(BLOCK, count - first));
    for (int i = 0; i < program.m_InputCount; ++i) {
      const int reg = program.m_InputList[i];
      Row* r = run.m_R[REG_INPUT + reg];
      for (int v = 0; v < n; ++v)
        for (int k = 0; k < 4; ++k) r[k][v] = inputs[first + v].m_V[reg][k];
    }
    for (int t = 0; t < SOFT_VS_TEMPS; ++t)
      if (program.m_TempsReadFirst & (1u << t)) std::memset(run.m_R[REG_TEMP + t], 0, sizeof(Row[4]));
    std::memset(run.m_R[REG_ADDR], 0, sizeof(Row[4]));
    std::memset(run.m_A0, 0, sizeof(run.m_A0));
    RunBlock(program, run);
    for (int v = 0; v < n; ++v) {
      SSoftVsOutput& out = outputs[first + v];
      float* tex = &out.m_Tex[0][0];
      for (int k = 0; k < 4; ++k) {
        out.m_Pos[k] = run.m_R[REG_POS][k][v];
        out.m_Diffuse[k] = Saturate(run.m_R[REG_DIFFUSE][k][v]);
        out.m_Specular[k] = Saturate(run.m_R[REG_SPECULAR][k][v]);
        for (int t = 0; t < SOFT_VS_TEX_OUT; ++t) tex[t * 4 + k] = run.m_R[REG_TEX + t][k][v];
      }
      out.m_PointSize = run.m_R[REG_POINT_SIZE][0][v];
      out.m_Fog = run.m_R[REG_FOG][0][v];
    }
  }
}
