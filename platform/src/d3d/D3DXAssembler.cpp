// The shader assembler: vs.1.1 and ps.1.1 to ps.1.4 text into Direct3D 8
// token streams. One instruction a line; ';' and "//" start comments, "/* */"
// spans lines; a leading '+' co-issues a pixel instruction with the one
// before. Every fault is reported with its line and assembly goes on, so one
// run lists them all.
#include <d3dx8.h>
#include <crtstring.h>

#include "SoftShader.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Folds through FoldCase one character at a time, so the length stays the same. Register, mask and
// modifier names are compared in the folded form, while messages about registers quote the text as
// written.
std::string Lower(std::string s) {
  for (char& c : s) c = FoldCase(c);
  return s;
}

// Narrows the half-open range [a, b) from both ends. An all-blank string ends with a == b and
// gives "". The casts to unsigned char matter because isspace is undefined for negative char
// values.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Splits at commas outside square brackets and trims each piece. Blank text gives no operands, but
// once a comma was seen the last piece counts even when empty: "r0," gives "r0" and "", so a stray
// comma shows up as a wrong operand count or a bad operand.
std::vector<std::string> SplitOperands(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char c : s) {
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!Trim(cur).empty() || !out.empty()) out.push_back(Trim(cur));
  return out;
}

// Expects lower case. xyzw and rgba share the indices 0 to 3, and -1 marks any other character;
// both callers rely on that -1 to reject bad masks and swizzles.
int ComponentIndex(char c) {
  switch (c) {
    case 'x':
    case 'r': return 0;
    case 'y':
    case 'g': return 1;
    case 'z':
    case 'b': return 2;
    case 'w':
    case 'a': return 3;
    default: return -1;
  }
}

class CAssembler {
 public:
  // Copies exactly length bytes, so the source needs no terminator and may be freed once the
  // assembler is built.
  CAssembler(const char* text, std::size_t length) : m_Text(text, length) {}

  bool Run();
  // Run appends the end token even after errors, so these tokens form a usable shader only when
  // Run returned true.
  const std::vector<DWORD>& Tokens() const { return m_Tokens; }
  const std::string& Errors() const { return m_Errors; }

 private:
  // The implicit this counts as argument 1, which makes the format string argument 2 and its
  // values start at 3.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool ParseVersion(const std::string& word);
  void Instruction(std::string line);
  bool Register(std::string text, bool dest, DWORD* type, DWORD* number, bool* relative);
  bool Dest(const std::string& text, DWORD modifiers, DWORD* token);
  bool Source(const std::string& text, DWORD* token);

  std::string m_Text;
  // Run raises it before handling a line, so the first line is 1.
  int m_Line = 0;
  // 0 until the version line is read, then the value of ShaderVersionBit, or ~0u after a bad
  // version line, which silences everything that follows.
  unsigned m_Version = 0;
  // Set once an ordinary instruction has been emitted. A def does not set it, so '+' has nothing
  // to pair with after defs alone.
  bool m_HasInstruction = false;
  std::vector<DWORD> m_Tokens;
  std::string m_Errors;
};

// A message is cut at 255 characters. The second buffer is larger so that the line number, the
// fixed words and the newline still fit around the longest one.
void CAssembler::Error(const char* format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  char line[320];
  std::snprintf(line, sizeof(line), "(%d): error: %s\n", m_Line, message);
  m_Errors += line;
}

// Needs an exact match after folding, so "VS_1_1" becomes "vs.1.1" and is found. On a match the
// version token goes in as the first token of the stream; on a failure nothing changes and the
// caller reports it.
bool CAssembler::ParseVersion(const std::string& word) {
  // "vs.1.1", "ps.1.4" and the "vs_1_1" spelling.
  std::string w = Lower(word);
  for (char& c : w)
    if (c == '_') c = '.';
  struct SVersion {
    const char* m_Name;
    DWORD m_Token;
  };
  static const SVersion VERSIONS[] = {
      {"vs.1.0", D3DVS_VERSION(1, 0)}, {"vs.1.1", D3DVS_VERSION(1, 1)}, {"ps.1.0", D3DPS_VERSION(1, 0)},
      {"ps.1.1", D3DPS_VERSION(1, 1)}, {"ps.1.2", D3DPS_VERSION(1, 2)}, {"ps.1.3", D3DPS_VERSION(1, 3)},
      {"ps.1.4", D3DPS_VERSION(1, 4)},
  };
  for (const SVersion& v : VERSIONS) {
    if (w == v.m_Name) {
      m_Version = ShaderVersionBit(v.m_Token);
      m_Tokens.push_back(v.m_Token);
      return true;
    }
  }
  return false;
}

// Turns a register name into its type and number. Every failure is reported in here, so callers
// just give up on false and must not use the outputs. Names that exist only in vertex shaders are
// tested with vs, so in a pixel shader they drop through to the final switch and are reported as
// unknown.
bool CAssembler::Register(std::string text, bool dest, DWORD* type, DWORD* number, bool* relative) {
  *relative = false;
  const std::string name = Lower(text);
  const bool vs = m_Version == SHADER_VS11;
  // Reads the rest of the name from the given position as a decimal number. It fails when there is
  // nothing there or when a character is not a digit, so "r" and "r1x" are both refused.
  auto digits = [&](std::size_t from, DWORD* n) {
    if (from >= name.size()) return false;
    for (std::size_t i = from; i < name.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    *n = static_cast<DWORD>(std::strtoul(name.c_str() + from, nullptr, 10));
    // At most four digits, which keeps the number small before ShaderRegisterValid checks its real
    // range.
    return name.size() - from <= 4;
  };
  bool ok = false;
  if (vs && name == "opos") {
    *type = D3DSPR_RASTOUT, *number = D3DSRO_POSITION, ok = true;
  } else if (vs && name == "ofog") {
    *type = D3DSPR_RASTOUT, *number = D3DSRO_FOG, ok = true;
  } else if (vs && name == "opts") {
    *type = D3DSPR_RASTOUT, *number = D3DSRO_POINT_SIZE, ok = true;
  } else if (vs && name.compare(0, 2, "od") == 0) {
    *type = D3DSPR_ATTROUT, ok = digits(2, number);
  } else if (vs && name.compare(0, 2, "ot") == 0) {
    *type = D3DSPR_TEXCRDOUT, ok = digits(2, number);
  } else if (vs && name == "a0") {
    *type = D3DSPR_ADDR, *number = 0, ok = true;
  } else if (name.size() >= 2 && name[0] == 'c' && name[1] == '[') {
    // c[n], c[a0.x], c[a0.x + n], c[n + a0.x]
    if (name.back() != ']') {
      // This also catches a bare "c[", so past this point the name has at least three characters
      // and size() - 3 below cannot wrap around.
      Error("bad constant register '%s'", text.c_str());
      return false;
    }
    std::string inner;
    for (char ch : name.substr(2, name.size() - 3))
      if (!std::isspace(static_cast<unsigned char>(ch))) inner += ch;
    DWORD offset = 0;
    // Blanks are already gone, so cutting out "a0.x" and the one '+' beside it leaves the bare
    // offset: "a0.x+5" becomes "+5" and then "5", and "5+a0.x" becomes "5+" and then "5". For
    // c[a0.x] nothing is left and the offset stays 0.
    std::size_t at = inner.find("a0.x");
    if (at != std::string::npos) {
      if (!vs) {
        Error("relative addressing is for vertex shaders only");
        return false;
      }
      *relative = true;
      inner.erase(at, 4);
      if (!inner.empty() && inner[0] == '+') inner.erase(0, 1);
      if (!inner.empty() && inner.back() == '+') inner.pop_back();
    }
    if (!inner.empty()) {
      // Whatever is left must be digits only, so a negative offset or a second a0.x is refused
      // here.
      for (char ch : inner)
        if (!std::isdigit(static_cast<unsigned char>(ch))) {
          Error("bad constant register '%s'", text.c_str());
          return false;
        }
      offset = static_cast<DWORD>(std::strtoul(inner.c_str(), nullptr, 10));
    }
    *type = D3DSPR_CONST, *number = offset, ok = inner.size() <= 4;
  } else if (!name.empty()) {
    switch (name[0]) {
      case 'r': *type = D3DSPR_TEMP; break;
      case 'v': *type = D3DSPR_INPUT; break;
      case 'c': *type = D3DSPR_CONST; break;
      case 't':
        if (!vs) {
          *type = D3DSPR_TEXTURE;
          break;
        }
        // Texture registers are named only in pixel shaders; in a vertex shader 't' is reported as
        // unknown.
        [[fallthrough]];
      default: Error("unknown register '%s'", text.c_str()); return false;
    }
    ok = digits(1, number);
  }
  if (!ok) {
    Error("unknown register '%s'", text.c_str());
    return false;
  }
  // The syntax is right by now. This asks whether the version has such a register and whether it
  // may be used in the given role; for relative addressing the number checked is the offset alone.
  if (!ShaderRegisterValid(m_Version, *type, *number, dest)) {
    Error("register '%s' can't be used here", text.c_str());
    return false;
  }
  return true;
}

// Builds a destination token from "reg" or "reg.mask". Without a mask all four components are
// written. The modifiers are the shift and saturate bits that Instruction collected from the
// opcode word, already in their token position.
bool CAssembler::Dest(const std::string& text, DWORD modifiers, DWORD* token) {
  std::string reg = text, mask;
  const std::size_t dot = text.find('.');
  if (dot != std::string::npos) {
    reg = text.substr(0, dot);
    mask = Lower(text.substr(dot + 1));
  }
  DWORD type = 0, number = 0;
  bool relative = false;
  if (!Register(Trim(reg), true, &type, &number, &relative)) return false;
  DWORD writeMask = D3DSP_WRITEMASK_ALL;
  if (dot != std::string::npos) {
    writeMask = 0;
    int last = -1;
    for (char c : mask) {
      const int k = ComponentIndex(c);
      // One test covers three faults. An unknown letter gives -1, which is never above last; a
      // repeated letter equals last; a letter out of order is below it. So "xzw" passes with 0, 2,
      // 3, while "yx" fails because 0 <= 1.
      if (k <= last) {
        Error("bad write mask '.%s'", mask.c_str());
        return false;
      }
      last = k;
      writeMask |= D3DSP_WRITEMASK_0 << k;
    }
    // Reached with an empty mask, as in "r0.", where the loop above had nothing to check.
    if (!writeMask) {
      Error("bad write mask '.%s'", mask.c_str());
      return false;
    }
  }
  *token = 0x80000000u | (type << D3DSP_REGTYPE_SHIFT) | number | writeMask | modifiers;
  return true;
}

// Peels the operand from the outside in: sign or "1-", then the swizzle, then the modifier, until
// only the register is left. "-r0_bx2.a" gives negate, swizzle "a", modifier "bx2" and register
// "r0", so the modifier has to stand before the swizzle.
bool CAssembler::Source(const std::string& input, DWORD* token) {
  std::string text = Trim(input);
  bool negate = false, complement = false;
  if (!text.empty() && text[0] == '-') {
    negate = true;
    text = Trim(text.substr(1));
  } else if (text.size() > 2 && text[0] == '1' && text[1] == '-') {
    complement = true;
    text = Trim(text.substr(2));
  }
  std::string swizzle;
  const std::size_t close = text.rfind(']');
  // The search starts at the closing bracket so that the dot inside c[a0.x] is not taken for the
  // start of a swizzle.
  const std::size_t dot = text.find('.', close == std::string::npos ? 0 : close);
  if (dot != std::string::npos) {
    swizzle = Lower(text.substr(dot + 1));
    text = text.substr(0, dot);
  }
  // Source modifiers follow the register: _bias, _bx2, _x2, _dz/_db, _dw/_da.
  std::string modifier;
  const std::size_t under = text.find('_', close == std::string::npos ? 0 : close);
  if (under != std::string::npos) {
    modifier = Lower(text.substr(under + 1));
    text = text.substr(0, under);
  }
  DWORD type = 0, number = 0;
  bool relative = false;
  if (!Register(Trim(text), false, &type, &number, &relative)) return false;
  DWORD mod = D3DSPSM_NONE;
  if (complement) {
    if (negate || !modifier.empty()) {
      Error("bad source modifier on '%s'", input.c_str());
      return false;
    }
    mod = D3DSPSM_COMP;
  } else if (modifier.empty()) {
    // A plain minus is accepted for both kinds of shader; the named modifiers below are refused
    // for vertex shaders.
    mod = negate ? D3DSPSM_NEG : D3DSPSM_NONE;
  } else if (m_Version == SHADER_VS11) {
    Error("source modifier '_%s' is for pixel shaders only", modifier.c_str());
    return false;
  } else if (modifier == "bias") {
    mod = negate ? D3DSPSM_BIASNEG : D3DSPSM_BIAS;
  } else if (modifier == "bx2") {
    // Negation has no bit of its own: each modifier has a separate negated code, so the sign must
    // be folded in here.
    mod = negate ? D3DSPSM_SIGNNEG : D3DSPSM_SIGN;
  } else if (modifier == "x2" && m_Version == SHADER_PS14) {
    mod = negate ? D3DSPSM_X2NEG : D3DSPSM_X2;
  } else if ((modifier == "dz" || modifier == "db") && m_Version == SHADER_PS14 && !negate) {
    // The divide modifiers have no negated code, so with a minus they end in the error below, as
    // do _x2, _dz and _dw in versions before ps.1.4.
    mod = D3DSPSM_DZ;
  } else if ((modifier == "dw" || modifier == "da") && m_Version == SHADER_PS14 && !negate) {
    mod = D3DSPSM_DW;
  } else {
    Error("unknown source modifier '_%s'", modifier.c_str());
    return false;
  }
  DWORD swz = D3DSP_NOSWIZZLE;
  if (dot != std::string::npos) {
    if (swizzle.empty() || swizzle.size() > 4) {
      Error("bad swizzle '.%s'", swizzle.c_str());
      return false;
    }
    swz = 0;
    for (int k = 0; k < 4; ++k) {
      // A short swizzle repeats its last letter to fill four places: ".x" reads as xxxx and ".xy"
      // as xyyy, since k = 2 and 3 are both held to index 1.
      const char c = swizzle[std::min<std::size_t>(k, swizzle.size() - 1)];
      const int index = ComponentIndex(c);
      if (index < 0) {
        Error("bad swizzle '.%s'", swizzle.c_str());
        return false;
      }
      // Each component takes two bits, starting at D3DSP_SWIZZLE_SHIFT with the one read into x.
      // For ".xy" the indices 0, 1, 1, 1 go in at offsets 0, 2, 4 and 6.
      swz |= static_cast<DWORD>(index) << (D3DSP_SWIZZLE_SHIFT + 2 * k);
    }
  }
  *token = 0x80000000u | (type << D3DSP_REGTYPE_SHIFT) | number | swz | mod |
           (relative ? D3DVS_ADDRMODE_RELATIVE : D3DVS_ADDRMODE_ABSOLUTE);
  return true;
}

// Handles one line that Run has stripped of comments and blanks and found not empty. The first
// such line must be the version; after that each line is a def or an opcode from the table. A line
// with a fault adds no tokens of its own once the version is set.
void CAssembler::Instruction(std::string line) {
  bool coissue = false;
  if (line[0] == '+') {
    coissue = true;
    line = Trim(line.substr(1));
  }
  std::size_t end = 0;
  while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
  std::string word = Lower(line.substr(0, end));
  const std::vector<std::string> operands = SplitOperands(Trim(line.substr(end)));

  if (!m_Version) {
    // Text after the version word is an error too, even when the version itself is known.
    if (!ParseVersion(word) || !operands.empty()) {
      Error("the shader must start with a version (vs.1.1, ps.1.1 to ps.1.4)");
      m_Version = ~0u;  // one error is enough
    }
    return;
  }
  // Must come before the opcode search: with every bit set, ~0u would match the versions of any
  // table entry.
  if (m_Version == ~0u) return;
  if (coissue && (m_Version == SHADER_VS11 || !m_HasInstruction)) {
    Error("'+' co-issues a pixel instruction with the one before");
    return;
  }

  // Kept apart from the opcode table because its last four operands are numbers, which Source
  // could not parse.
  if (word == "def") {
    if (m_Version == SHADER_VS11) {
      Error("def is for pixel shaders; vertex shader constants come from the declaration");
      return;
    }
    if (operands.size() != 5) {
      Error("def takes a constant register and four values");
      return;
    }
    DWORD type = 0, number = 0;
    bool relative = false;
    // Checked as a register that is read, not as an ordinary destination.
    if (!Register(operands[0], false, &type, &number, &relative)) return;
    if (type != D3DSPR_CONST) {
      Error("def needs a constant register");
      return;
    }
    DWORD values[4];
    for (int k = 0; k < 4; ++k) {
      char* stop = nullptr;
      const float f = std::strtof(operands[k + 1].c_str(), &stop);
      // strtof stops at the first character it can't use, so "1.0f" is refused at the 'f'. Empty
      // text needs its own test, because there stop already points at the terminator.
      if (operands[k + 1].empty() || *stop != '\0') {
        Error("bad value '%s'", operands[k + 1].c_str());
        return;
      }
      // The stream holds the raw bits of the float, not a converted integer: 1.0 goes in as
      // 0x3F800000.
      std::memcpy(&values[k], &f, 4);
    }
    // Nothing is pushed until all four values have parsed, so a bad def leaves no partial tokens.
    m_Tokens.push_back(D3DSIO_DEF);
    m_Tokens.push_back(0x80000000u | (D3DSPR_CONST << D3DSP_REGTYPE_SHIFT) | number | D3DSP_WRITEMASK_ALL);
    m_Tokens.insert(m_Tokens.end(), values, values + 4);
    return;
  }

  // Instruction modifiers of pixel shaders: _x2, _x4, _x8, _d2, _d4, _d8, _sat.
  DWORD modifiers = 0;
  std::string base = word;
  const std::size_t under = word.find('_');
  if (under != std::string::npos) {
    base = word.substr(0, under);
    std::string rest = word.substr(under + 1);
    if (m_Version == SHADER_VS11) {
      Error("instruction modifier '%s' is for pixel shaders only", word.c_str());
      return;
    }
    // Takes one modifier per turn: "mul_x2_sat" has base "mul", then yields "x2" and "sat". Their
    // order is free.
    while (!rest.empty()) {
      const std::size_t next = rest.find('_');
      const std::string m = rest.substr(0, next);
      rest = next == std::string::npos ? "" : rest.substr(next + 1);
      static const struct {
        const char* m_Name;
        // A signed four-bit power of two: x4 is 2, while d2, d4 and d8 are -1, -2 and -3 in two's
        // complement, hence 0xF, 0xE and 0xD.
        DWORD m_Shift;
      } SHIFTS[] = {{"x2", 1}, {"x4", 2}, {"x8", 3}, {"d2", 0xF}, {"d4", 0xE}, {"d8", 0xD}};
      bool known = false;
      if (m == "sat") {
        modifiers |= D3DSPDM_SATURATE;
        known = true;
      }
      for (const auto& s : SHIFTS) {
        // Only one shift fits in the field. In "_x2_x4" the second finds the bits taken, stays
        // unknown and is reported, instead of being merged into a different shift.
        if (m == s.m_Name && (modifiers & D3DSP_DSTSHIFT_MASK) == 0) {
          modifiers |= s.m_Shift << D3DSP_DSTSHIFT_SHIFT;
          known = true;
        }
      }
      if (!known) {
        Error("unknown instruction modifier '_%s'", m.c_str());
        return;
      }
    }
  }

  const SShaderOpcode* found = nullptr;
  bool nameKnown = false;
  // The table ends at an entry with a null name. The search goes on past an entry of the right
  // name but the wrong version, so a name may have separate entries for different versions;
  // nameKnown then picks the more helpful message.
  for (const SShaderOpcode* op = SHADER_OPCODES; op->m_Name; ++op) {
    if (base == op->m_Name) {
      nameKnown = true;
      if (op->m_Versions & m_Version) {
        found = op;
        break;
      }
    }
  }
  if (!found) {
    if (nameKnown) Error("instruction '%s' is not allowed in this shader version", base.c_str());
    else Error("unknown instruction '%s'", base.c_str());
    return;
  }
  if (static_cast<int>(operands.size()) != found->m_NumDest + found->m_NumSource) {
    Error("'%s' takes %d operands, not %d", base.c_str(), found->m_NumDest + found->m_NumSource,
          static_cast<int>(operands.size()));
    return;
  }
  // Operands are collected here first, so that a fault in a later one does not leave half an
  // instruction in the stream.
  std::vector<DWORD> params;
  for (std::size_t k = 0; k < operands.size(); ++k) {
    DWORD token = 0;
    // Destinations come first in the text, as they do in the token stream.
    const bool dest = static_cast<int>(k) < found->m_NumDest;
    if (!(dest ? Dest(operands[k], modifiers, &token) : Source(operands[k], &token))) return;
    params.push_back(token);
  }
  m_Tokens.push_back(found->m_Opcode | (coissue ? D3DSI_COISSUE : 0));
  m_Tokens.insert(m_Tokens.end(), params.begin(), params.end());
  m_HasInstruction = true;
}

// Strips comments line by line and passes on what is left. The <= lets an empty text, or the empty
// piece after a final newline, count as a line; pos then moves past the end and the loop stops.
bool CAssembler::Run() {
  bool inBlock = false;
  std::size_t pos = 0;
  while (pos <= m_Text.size()) {
    std::size_t eol = m_Text.find('\n', pos);
    if (eol == std::string::npos) eol = m_Text.size();
    std::string raw = m_Text.substr(pos, eol - pos);
    pos = eol + 1;
    ++m_Line;
    std::string line;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // inBlock lives outside the line loop, so a block comment carries over line ends while
      // m_Line keeps counting. Inside one, ';' and "//" mean nothing.
      if (inBlock) {
        if (raw.compare(i, 2, "*/") == 0) {
          inBlock = false;
          ++i;
        }
        continue;
      }
      if (raw.compare(i, 2, "/*") == 0) {
        inBlock = true;
        ++i;
        continue;
      }
      if (raw[i] == ';' || raw.compare(i, 2, "//") == 0) break;
      // A zero byte also ends the line, so a length that counts the string's terminator does no
      // harm.
      if (raw[i] == '\0') break;
      line += raw[i];
    }
    // Also drops the '\r' of CRLF line ends.
    line = Trim(line);
    if (!line.empty()) Instruction(line);
  }
  // Reached with 0 when the text held only blanks and comments; a bad version line has already set
  // ~0u and is not reported twice.
  if (!m_Version) Error("the shader has no version");
  m_Tokens.push_back(D3DSIO_END);
  return m_Errors.empty();
}

// Copies the data into a new buffer that the caller must release. A null out means the caller does
// not want the result, which counts as success.
HRESULT Buffer(const void* data, std::size_t size, LPD3DXBUFFER* out) {
  if (!out) return D3D_OK;
  HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(size), out);
  if (SUCCEEDED(hr) && size) std::memcpy((*out)->GetBufferPointer(), data, size);
  return hr;
}

}  // namespace

// The flags are ignored, and constants is only ever set to null. The outputs are cleared before
// any check, so a failed call leaves no stale pointers behind.
HRESULT D3DXAssembleShader(LPCVOID source, UINT length, DWORD, LPD3DXBUFFER* constants, LPD3DXBUFFER* compiled,
                           LPD3DXBUFFER* errors) {
  if (constants) *constants = nullptr;
  if (compiled) *compiled = nullptr;
  if (errors) *errors = nullptr;
  if (!source || !compiled) return D3DERR_INVALIDCALL;
  CAssembler assembler(static_cast<const char*>(source), length);
  if (!assembler.Run()) {
    const std::string& text = assembler.Errors();
    // The + 1 takes in the terminator, so the buffer can be read as a C string. The result is not
    // looked at: bad source gives D3DXERR_INVALIDDATA whether or not the text could be handed
    // over.
    Buffer(text.c_str(), text.size() + 1, errors);
    return D3DXERR_INVALIDDATA;
  }
  const std::vector<DWORD>& tokens = assembler.Tokens();
  return Buffer(tokens.data(), tokens.size() * sizeof(DWORD), compiled);
}
