// The vs.1.1 interpreter. A token stream is decoded once, when the shader is
// created, into a list of operations whose operands are indices into the
// vertex's registers (temporaries, inputs, outputs) or the constants; the run
// then takes one switch per operation for a block of vertices and parses no
// token. Macros (m4x4 and the other matrix forms) stay single operations, and
// every operation reads all its sources before it writes, so a destination
// that is also a source reads its old value (as expanded dp4 lines would not).
//
// Rules the run follows: rcp, rsq, exp, log, expp and logp read the w of
// their swizzled source (a replicate swizzle picks the component); rcp of 0
// is +inf, rsq takes |x| and gives +inf at 0, log of 0 is -FLT_MAX; a write to
// a0 keeps floor(x); c[a0.x + n] outside c0-c95 reads (0, 0, 0, 0); outputs
// the program leaves unwritten read (0, 0, 0, 1), and oD0/oD1 leave
// saturated to 0..1. A temporary read before the program writes it reads 0 on
// every vertex, whatever ran before.
#pragma once

#include "SoftVertexStage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Bits of SSoftVsProgram::m_OutputsWritten.
enum ESoftVsOutputBit : DWORD {
  SOFT_VS_OUT_POS = 1u << 0,
  SOFT_VS_OUT_DIFFUSE = 1u << 1,   // oD0
  SOFT_VS_OUT_SPECULAR = 1u << 2,  // oD1
  SOFT_VS_OUT_TEX0 = 1u << 3,      // oT0; oTn is SOFT_VS_OUT_TEX0 << n
  SOFT_VS_OUT_POINT_SIZE = 1u << 11,
  SOFT_VS_OUT_FOG = 1u << 12,
};

// One source operand: a register of the file, its swizzle and modifier.
struct SSoftVsSource {
  std::uint16_t m_Reg = 0;      // a vertex register, or with m_Constant the constant (n of c[a0.x + n])
  std::uint8_t m_Swizzle[4] = {0, 1, 2, 3};
  std::uint8_t m_Modifier = 0;  // ESoftVsSourceModifier (SoftVertexShader.cpp)
  bool m_Constant = false;
  bool m_Relative = false;      // c[a0.x + n]
};

// One decoded instruction.
struct SSoftVsOp {
  std::uint8_t m_Kind = 0;   // ESoftVsOpKind (SoftVertexShader.cpp)
  std::uint8_t m_Mask = 0;   // write mask, bit k for component k
  std::uint16_t m_Dest = 0;  // a vertex register
  SSoftVsSource m_Src[3];
};

struct SSoftVsProgram {
  std::vector<SSoftVsOp> m_Ops;
  DWORD m_InputsRead = 0;      // bit n: v<n> is read
  DWORD m_OutputsWritten = 0;  // ESoftVsOutputBit
  // What the run prepares: the inputs it copies per vertex, the constants it
  // copies per batch ([m_ConstantsFirst, m_ConstantsEnd)), the temporaries it
  // clears per vertex because they are read before written.
  std::uint8_t m_InputList[SOFT_VS_INPUTS] = {};
  int m_InputCount = 0;
  int m_ConstantsFirst = 0;
  int m_ConstantsEnd = 0;
  DWORD m_TempsReadFirst = 0;
};

// Decodes a vs.1.0/1.1 token stream of at most `count` tokens (the version,
// the instructions, the end token). False, with *program left empty, when the
// stream is not one the interpreter runs: an unknown or pixel-only opcode, a
// register that does not exist or cannot be written, a modifier vs.1.1 lacks,
// a relative address on anything but a constant, a macro whose rows run past
// its register bank, or no end within `count`.
bool SoftDecodeVertexShader(const DWORD* tokens, std::size_t count, SSoftVsProgram* program);

// Runs the program over `count` vertices: inputs[i] into outputs[i].
// `constants` holds c0-c95 (SOFT_VS_CONSTANT_COUNT registers).
void SoftRunVertexShader(const SSoftVsProgram& program, const float (*constants)[4], const SSoftVsInput* inputs,
                         std::size_t count, SSoftVsOutput* outputs);
