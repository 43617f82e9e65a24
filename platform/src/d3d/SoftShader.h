// The shader instruction set the device accepts (vs.1.1, ps.1.1 to 1.4),
// shared by the token-stream checker and the assembler.
#pragma once

#include <d3d8types.h>

enum EShaderVersionBit : unsigned {
  SHADER_VS11 = 1u << 0,
  SHADER_PS11 = 1u << 1,
  SHADER_PS12 = 1u << 2,
  SHADER_PS13 = 1u << 3,
  SHADER_PS14 = 1u << 4,
  SHADER_PS1X = SHADER_PS11 | SHADER_PS12 | SHADER_PS13,
  SHADER_PS12UP = SHADER_PS12 | SHADER_PS13 | SHADER_PS14,
  SHADER_PSALL = SHADER_PS1X | SHADER_PS14,
};

struct SShaderOpcode {
  const char* m_Name;
  DWORD m_Opcode;
  int m_NumDest;
  int m_NumSource;
  unsigned m_Versions;
};

// The instruction table; the end is marked by a null name. One opcode may
// appear twice when its operands differ by version (tex, texcoord).
extern const SShaderOpcode SHADER_OPCODES[];

// The version bit of a version token, or 0 when not one we accept.
unsigned ShaderVersionBit(DWORD versionToken);
// The operand counts of an opcode in a version; false when not allowed.
bool ShaderOpcodeOperands(DWORD opcode, unsigned versionBit, int* numDest, int* numSource);
// Whether a register (type, number) exists in a version, as a destination or
// a source.
bool ShaderRegisterValid(unsigned versionBit, DWORD type, DWORD number, bool dest);
