// Checks of shader token streams and vertex declarations before the device
// keeps a copy: every instruction known for its version, every operand a
// parameter token naming a register that exists, the stream ended.
#include "D3D8Local.h"
#include "SoftShader.h"

namespace {

// Walks vertex shader, pixel shader and declaration token streams, and copies out those that pass.
// CheckShader turns the version token into a bit, finds the operand counts for that bit in
// SHADER_OPCODES and tests operands with ShaderRegisterValid. The streams carry no length, so both
// walkers stop looking for an end token once their index reaches this limit. The copy is written
// only at the end token, so a rejected stream leaves it unchanged.
constexpr std::size_t MAX_SHADER_TOKENS = 1u << 16;

}  // namespace

// Each row gives the name, the opcode, the destination and source counts, and the versions that
// accept it. An opcode may have two rows when its operands changed: D3DSIO_TEX takes no source as
// tex but one as texld in 1.4. Their version masks must not overlap, because the first match wins.
// The row with a null name ends the search.
const SShaderOpcode SHADER_OPCODES[] = {
    {"nop", D3DSIO_NOP, 0, 0, SHADER_VS11 | SHADER_PSALL},
    {"mov", D3DSIO_MOV, 1, 1, SHADER_VS11 | SHADER_PSALL},
    {"add", D3DSIO_ADD, 1, 2, SHADER_VS11 | SHADER_PSALL},
    {"sub", D3DSIO_SUB, 1, 2, SHADER_VS11 | SHADER_PSALL},
    {"mad", D3DSIO_MAD, 1, 3, SHADER_VS11 | SHADER_PSALL},
    {"mul", D3DSIO_MUL, 1, 2, SHADER_VS11 | SHADER_PSALL},
    {"rcp", D3DSIO_RCP, 1, 1, SHADER_VS11},
    {"rsq", D3DSIO_RSQ, 1, 1, SHADER_VS11},
    {"dp3", D3DSIO_DP3, 1, 2, SHADER_VS11 | SHADER_PSALL},
    {"dp4", D3DSIO_DP4, 1, 2, SHADER_VS11 | SHADER_PS12UP},
    {"min", D3DSIO_MIN, 1, 2, SHADER_VS11},
    {"max", D3DSIO_MAX, 1, 2, SHADER_VS11},
    {"slt", D3DSIO_SLT, 1, 2, SHADER_VS11},
    {"sge", D3DSIO_SGE, 1, 2, SHADER_VS11},
    {"exp", D3DSIO_EXP, 1, 1, SHADER_VS11},
    {"log", D3DSIO_LOG, 1, 1, SHADER_VS11},
    {"lit", D3DSIO_LIT, 1, 1, SHADER_VS11},
    {"dst", D3DSIO_DST, 1, 2, SHADER_VS11},
    {"lrp", D3DSIO_LRP, 1, 3, SHADER_PSALL},
    {"frc", D3DSIO_FRC, 1, 1, SHADER_VS11},
    {"m4x4", D3DSIO_M4x4, 1, 2, SHADER_VS11},
    {"m4x3", D3DSIO_M4x3, 1, 2, SHADER_VS11},
    {"m3x4", D3DSIO_M3x4, 1, 2, SHADER_VS11},
    {"m3x3", D3DSIO_M3x3, 1, 2, SHADER_VS11},
    {"m3x2", D3DSIO_M3x2, 1, 2, SHADER_VS11},
    {"expp", D3DSIO_EXPP, 1, 1, SHADER_VS11},
    {"logp", D3DSIO_LOGP, 1, 1, SHADER_VS11},
    {"texcoord", D3DSIO_TEXCOORD, 1, 0, SHADER_PS1X},
    {"texcrd", D3DSIO_TEXCOORD, 1, 1, SHADER_PS14},
    {"texkill", D3DSIO_TEXKILL, 1, 0, SHADER_PSALL},
    {"tex", D3DSIO_TEX, 1, 0, SHADER_PS1X},
    {"texld", D3DSIO_TEX, 1, 1, SHADER_PS14},
    {"texbem", D3DSIO_TEXBEM, 1, 1, SHADER_PS1X},
    {"texbeml", D3DSIO_TEXBEML, 1, 1, SHADER_PS1X},
    {"texreg2ar", D3DSIO_TEXREG2AR, 1, 1, SHADER_PS1X},
    {"texreg2gb", D3DSIO_TEXREG2GB, 1, 1, SHADER_PS1X},
    {"texm3x2pad", D3DSIO_TEXM3x2PAD, 1, 1, SHADER_PS1X},
    {"texm3x2tex", D3DSIO_TEXM3x2TEX, 1, 1, SHADER_PS1X},
    {"texm3x3pad", D3DSIO_TEXM3x3PAD, 1, 1, SHADER_PS1X},
    {"texm3x3tex", D3DSIO_TEXM3x3TEX, 1, 1, SHADER_PS1X},
    {"texm3x3spec", D3DSIO_TEXM3x3SPEC, 1, 2, SHADER_PS1X},
    {"texm3x3vspec", D3DSIO_TEXM3x3VSPEC, 1, 1, SHADER_PS1X},
    {"cnd", D3DSIO_CND, 1, 3, SHADER_PSALL},
    {"texreg2rgb", D3DSIO_TEXREG2RGB, 1, 1, SHADER_PS12 | SHADER_PS13},
    {"texdp3tex", D3DSIO_TEXDP3TEX, 1, 1, SHADER_PS12 | SHADER_PS13},
    {"texm3x2depth", D3DSIO_TEXM3x2DEPTH, 1, 1, SHADER_PS13},
    {"texdp3", D3DSIO_TEXDP3, 1, 1, SHADER_PS12 | SHADER_PS13},
    {"texm3x3", D3DSIO_TEXM3x3, 1, 1, SHADER_PS12 | SHADER_PS13},
    {"texdepth", D3DSIO_TEXDEPTH, 1, 0, SHADER_PS14},
    {"cmp", D3DSIO_CMP, 1, 3, SHADER_PS12UP},
    {"bem", D3DSIO_BEM, 1, 2, SHADER_PS14},
    {"phase", D3DSIO_PHASE, 0, 0, SHADER_PS14},
    {nullptr, 0, 0, 0, 0},
};

// Versions 1.0 and 1.1 share a bit and so follow the same rules. Zero means an unsupported
// version, which CheckShader rejects.
unsigned ShaderVersionBit(DWORD version) {
  switch (version) {
    case D3DVS_VERSION(1, 0):
    case D3DVS_VERSION(1, 1): return SHADER_VS11;
    case D3DPS_VERSION(1, 0):
    case D3DPS_VERSION(1, 1): return SHADER_PS11;
    case D3DPS_VERSION(1, 2): return SHADER_PS12;
    case D3DPS_VERSION(1, 3): return SHADER_PS13;
    case D3DPS_VERSION(1, 4): return SHADER_PS14;
    default: return 0;
  }
}

// The opcode and the version must match in the same row. The counts are left untouched when
// nothing matches.
bool ShaderOpcodeOperands(DWORD opcode, unsigned versionBit, int* numDest, int* numSource) {
  for (const SShaderOpcode* op = SHADER_OPCODES; op->m_Name; ++op) {
    if (op->m_Opcode == opcode && (op->m_Versions & versionBit)) {
      *numDest = op->m_NumDest;
      *numSource = op->m_NumSource;
      return true;
    }
  }
  return false;
}

// The version is settled before the type because D3DSPR_ADDR and D3DSPR_TEXTURE have the same
// numeric value: it means the address register in a vertex shader and a texture register in a
// pixel shader.
bool ShaderRegisterValid(unsigned v, DWORD type, DWORD n, bool dest) {
  if (v == SHADER_VS11) {
    switch (type) {
      case D3DSPR_TEMP: return n < 12;
      case D3DSPR_INPUT: return !dest && n < 16;
      case D3DSPR_CONST: return !dest && n < SOFT_MAX_VS_CONSTANTS;
      case D3DSPR_ADDR: return n == 0;
      case D3DSPR_RASTOUT: return dest && n < 3;
      case D3DSPR_ATTROUT: return dest && n < 2;
      case D3DSPR_TEXCRDOUT: return dest && n < 8;
      default: return false;
    }
  }
  const bool ps14 = v == SHADER_PS14;
  switch (type) {
    case D3DSPR_TEMP: return n < (ps14 ? 6u : 2u);
    case D3DSPR_INPUT: return !dest && n < 2;
    case D3DSPR_CONST: return n < SOFT_MAX_PS_CONSTANTS;  // a destination only for def
    case D3DSPR_TEXTURE: return n < (ps14 ? 6u : 4u);
    default: return false;
  }
}

namespace {

bool CheckShader(const DWORD* tokens, std::vector<DWORD>* copy, bool vertex) {
  if (!tokens) return false;
  const unsigned version = ShaderVersionBit(tokens[0]);
  // The second test refuses a valid shader of the wrong kind, such as a pixel shader given to
  // SoftCheckVertexShader.
  if (!version || (version == SHADER_VS11) != vertex) return false;
  std::size_t i = 1;
  while (i < MAX_SHADER_TOKENS) {
    const DWORD token = tokens[i++];
    const DWORD opcode = token & D3DSI_OPCODE_MASK;
    if (opcode == D3DSIO_END) {
      // The index has already moved past the end token, so the copy includes it.
      if (copy) copy->assign(tokens, tokens + i);
      return true;
    }
    if (opcode == D3DSIO_COMMENT) {
      // The length counts the tokens after the comment token itself. They are arbitrary data and
      // must be skipped, not read as instructions.
      i += (token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
      continue;
    }
    // Bit 31 marks a parameter token. Finding it where an instruction belongs means the previous
    // instruction had more operands than its table row allows.
    if (token & 0x80000000u) return false;
    int numDest = 0, numSource = 0;
    if (opcode == D3DSIO_DEF) {
      if (vertex) return false;
      const DWORD dest = tokens[i];
      if (!(dest & 0x80000000u) || ((dest & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT) != D3DSPR_CONST ||
          (dest & D3DSP_REGNUM_MASK) >= SOFT_MAX_PS_CONSTANTS)
        return false;
      // Steps over the destination and four float values. The floats are raw bits, so they cannot
      // go through the operand checks below: 1.0 has bit 31 clear and would be refused as a
      // parameter.
      i += 5;
      continue;
    }
    if (!ShaderOpcodeOperands(opcode, version, &numDest, &numSource)) return false;
    // Destinations come before sources, so for mad the first operand is the destination and the
    // next three are sources.
    for (int k = 0; k < numDest + numSource; ++k) {
      const DWORD param = tokens[i++];
      if (!(param & 0x80000000u)) return false;
      const DWORD type = (param & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT;
      const bool dest = k < numDest;
      if (!ShaderRegisterValid(version, type, param & D3DSP_REGNUM_MASK & 0x7FF, dest)) return false;
      // ShaderRegisterValid accepts a pixel shader constant as a destination for the sake of def,
      // so ordinary instructions that write one are refused here.
      if (dest && type == D3DSPR_CONST) return false;
    }
  }
  return false;
}

}  // namespace

bool SoftCheckVertexShader(const DWORD* tokens, std::vector<DWORD>* copy) { return CheckShader(tokens, copy, true); }

bool SoftCheckPixelShader(const DWORD* tokens, std::vector<DWORD>* copy) { return CheckShader(tokens, copy, false); }

bool SoftCheckDeclaration(const DWORD* tokens, std::vector<DWORD>* copy) {
  if (!tokens) return false;
  std::size_t i = 0;
  while (i < MAX_SHADER_TOKENS) {
    const DWORD token = tokens[i++];
    // Tested before the type switch, since the type bits of the end token match none of its cases
    // and would be rejected.
    if (token == D3DVSD_END()) {
      if (copy) copy->assign(tokens, tokens + i);
      return true;
    }
    switch (token >> D3DVSD_TOKENTYPESHIFT) {
      case D3DVSD_TOKEN_NOP:
      case D3DVSD_TOKEN_TESSELLATOR: break;
      case D3DVSD_TOKEN_STREAM:
        // A tessellator stream token carries no stream number, so the range is checked for
        // ordinary streams alone.
        if (!(token & D3DVSD_STREAMTESSMASK) && (token & D3DVSD_STREAMNUMBERMASK) >= SOFT_MAX_STREAMS) return false;
        break;
      case D3DVSD_TOKEN_STREAMDATA:
        // A set load type bit marks a skip, which has no data type or register to check.
        if (!(token & D3DVSD_DATALOADTYPEMASK) &&
            (((token & D3DVSD_DATATYPEMASK) >> D3DVSD_DATATYPESHIFT) > D3DVSDT_SHORT4 ||
             (token & D3DVSD_VERTEXREGMASK) >= 16))
          return false;
        break;
      case D3DVSD_TOKEN_CONSTMEM: {
        const DWORD count = (token & D3DVSD_CONSTCOUNTMASK) >> D3DVSD_CONSTCOUNTSHIFT;
        // The count is in four-component registers. Loading 3 at address 5 fills registers 5 to 7,
        // and 12 data tokens follow to be skipped.
        if ((token & D3DVSD_CONSTADDRESSMASK) + count > SOFT_MAX_VS_CONSTANTS) return false;
        i += count * 4;
        break;
      }
      // An extension states its own length, so its contents are passed over unread.
      case D3DVSD_TOKEN_EXT: i += (token & D3DVSD_EXTCOUNTMASK) >> D3DVSD_EXTCOUNTSHIFT; break;
      default: return false;
    }
  }
  return false;
}
