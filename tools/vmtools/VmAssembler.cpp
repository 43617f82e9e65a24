/*
 * Turns source text into bytecode in three steps over one list of statements: Parse splits the
 * lines and pulls in included files, Layout gives each statement a size and so the next one its
 * address, and Emit writes the bytes. Labels get their values during layout, so operands may name
 * labels further down; where an operand's size hangs on such a name, layout reserves the wide form
 * and Emit keeps to it. Errors gather in one string, and Emit runs only if parsing and layout
 * added none.
 */
#include "VmAssembler.h"

#include "VmText.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// One source line with its place for error messages. It may hold a label, an operation or both;
// with an empty m_Op it takes no bytes and only marks an address.
struct SStatement {
  std::string m_File;
  int m_Line;
  std::string m_Label;
  std::string m_Op;  // lower case
  std::vector<std::string> m_Args;
  // Decided by the layout pass.
  int m_Address = 0;
  int m_Size = 0;
  int m_Form = 0;  // opcode byte chosen for jumps and 0x40 polygons
};

struct SAssembler {
  std::vector<SStatement> m_Statements;
  // Labels and .equ values share this map, so a label can't reuse a name that .equ has set above
  // it. A repeated .equ replaces the value, and Emit, running last, sees the final one.
  std::map<std::string, long> m_Symbols;
  // Filled while parsing, before any layout, so an alias may be used above its .var line.
  std::map<std::string, int> m_Variables;  // .var aliases
  std::string m_Errors;
  std::vector<std::string> m_IncludeDirs;
  // Includes open at the moment, to stop endless nesting.
  int m_Depth = 0;

  void Error(const SStatement& st, const std::string& message) {
    m_Errors += st.m_File + ":" + std::to_string(st.m_Line) + ": " + message + "\n";
  }
  void ErrorAt(const std::string& file, int line, const std::string& message) {
    m_Errors += file + ":" + std::to_string(line) + ": " + message + "\n";
  }

  void Parse(const std::string& source, const std::string& file);
  bool Value(const SStatement& st, const std::string& text, long* value, bool quiet);
  bool Variable(const SStatement& st, const std::string& text, int* number, bool quiet);
  bool IsVariable(const std::string& text) const;
  int Layout(SStatement& st);
  void Emit(SStatement& st, std::vector<std::uint8_t>* out);
};

std::string Lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

void SAssembler::Parse(const std::string& source, const std::string& file) {
  std::istringstream in(source);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::string line = StripComment(raw, ';');
    line = Trim(line);
    if (line.empty()) continue;
    SStatement st;
    st.m_File = file;
    st.m_Line = number;
    size_t colon = line.find(':');
    size_t space = line.find_first_of(" \t");
    // A colon ends a label only when it stands before the first blank, so one inside an operand is
    // left alone. A line that starts with a quote is not taken for a label.
    if (colon != std::string::npos && (space == std::string::npos || colon < space) && line[0] != '\'') {
      st.m_Label = Trim(line.substr(0, colon));
      line = Trim(line.substr(colon + 1));
      if (!IsName(st.m_Label)) {
        ErrorAt(file, number, "bad label '" + st.m_Label + "'");
        continue;
      }
    }
    if (!line.empty()) {
      size_t end = line.find_first_of(" \t");
      st.m_Op = Lower(line.substr(0, end));
      if (end != std::string::npos) st.m_Args = SplitArgs(line.substr(end));
      if ((st.m_Op == ".equ" || st.m_Op == ".var") && st.m_Args.size() == 1) {
        // ".equ NAME value" without a comma.
        std::string rest = st.m_Args[0];
        size_t gap = rest.find_first_of(" \t");
        // Only the first blank splits, so the value may hold blanks itself: "SIZE 4 + 2" gives
        // SIZE and "4 + 2".
        if (gap != std::string::npos) st.m_Args = {rest.substr(0, gap), Trim(rest.substr(gap))};
      }
    }
    if (st.m_Op == ".include") {
      if (st.m_Args.size() != 1 || st.m_Args[0].size() < 2 || st.m_Args[0].front() != '"') {
        ErrorAt(file, number, ".include needs a quoted file name");
        continue;
      }
      std::string name = st.m_Args[0].substr(1, st.m_Args[0].size() - 2);
      std::string path = RelativeTo(file, name);
      std::string text;
      bool found = ReadWholeFile(path, &text);
      // The folder of the including file was tried first; the -I folders follow in the order given
      // and the first hit wins. After a miss, path names the last place tried, which is what the
      // error shows.
      for (size_t d = 0; !found && d < m_IncludeDirs.size(); ++d) {
        path = m_IncludeDirs[d] + "/" + name;
        found = ReadWholeFile(path, &text);
      }
      // A file that includes itself would recurse without end; it stops with this error once 17
      // includes are open.
      if (m_Depth > 16 || !found) {
        ErrorAt(file, number, "can't include '" + path + "'");
        continue;
      }
      // A label on the .include line becomes a statement of its own ahead of the included ones, so
      // it marks the address where the included code begins.
      if (!st.m_Label.empty()) {
        SStatement label = st;
        label.m_Op.clear();
        label.m_Args.clear();
        m_Statements.push_back(label);
      }
      ++m_Depth;
      // The nested call appends to the same list, which puts the included statements exactly where
      // the .include stood.
      Parse(text, path);
      --m_Depth;
      continue;
    }
    if (st.m_Op == ".var") {
      long value = 0;
      // No label or .equ has a value yet while parsing, so the number must be written out, not
      // named.
      if (st.m_Args.size() != 2 || !IsName(st.m_Args[0]) || !Value(st, st.m_Args[1], &value, false) || value < 0 ||
          value > 255) {
        Error(st, ".var needs a name and a variable number 0 to 255");
      } else {
        m_Variables[st.m_Args[0]] = (int)value;
      }
      continue;
    }
    m_Statements.push_back(st);
  }
}

// Looks no further than the first digit and leaves the rest to Variable. A symbol called v1x would
// therefore be taken for a variable wherever an operand can be either.
bool SAssembler::IsVariable(const std::string& text) const {
  if (m_Variables.count(text)) return true;
  if (text.size() >= 2 && (text[0] == 'v' || text[0] == 'V') && isdigit((unsigned char)text[1])) return true;
  return false;
}

bool SAssembler::Variable(const SStatement& st, const std::string& text, int* number, bool quiet) {
  auto alias = m_Variables.find(text);
  if (alias != m_Variables.end()) {
    *number = alias->second;
    return true;
  }
  long value = 0;
  // v12 drops its v and 12 is evaluated. Text of another shape is evaluated whole, so a plain 12
  // names the same variable where only a variable can stand.
  std::string body = IsVariable(text) ? text.substr(1) : text;
  if (!Value(st, body, &value, quiet)) return false;
  if (value < 0 || value > 255) {
    if (!quiet) Error(st, "variable number out of range: '" + text + "'");
    return false;
  }
  *number = (int)value;
  return true;
}

// Layout passes quiet to ask whether a value is known yet; a name still missing then is no error,
// as a later label may define it.
bool SAssembler::Value(const SStatement& st, const std::string& text, long* value, bool quiet) {
  std::string unknown;
  std::string problem;
  if (!EvalExpression(text, m_Symbols, value, &unknown, &problem)) {
    if (!quiet) Error(st, problem.empty() ? "unknown name '" + unknown + "'" : problem);
    return false;
  }
  return true;
}

struct SOpInfo {
  const char* m_Name;
  int m_Opcode;
  const char* m_Operands;  // one letter an operand: v variable, b byte, w word, a address
};

// A z is a zero byte that takes no operand in the source: palette has one operand but 3 bytes, its
// opcode, the number and 0. Opcode 10 is not in the table because the conditional jumps are sized
// and written by code of their own.
const SOpInfo k_Ops[] = {
    {"set", 0, "vw"},      {"mov", 1, "vv"},     {"add", 2, "vv"},     {"addi", 3, "vw"},     {"call", 4, "a"},
    {"ret", 5, ""},        {"yield", 6, ""},     {"jmp", 7, "a"},      {"start", 8, "ba"},    {"djnz", 9, "va"},
    {"palette", 11, "bz"}, {"tasks", 12, "bbb"}, {"page", 13, "b"},    {"fill", 14, "bb"},    {"copy", 15, "bb"},
    {"show", 16, "b"},     {"end", 17, ""},      {"text", 18, "wbbb"}, {"sub", 19, "vv"},     {"andi", 20, "vw"},
    {"ori", 21, "vw"},     {"shl", 22, "vw"},    {"shr", 23, "vw"},    {"sound", 24, "wbbb"}, {"load", 25, "w"},
    {"music", 26, "wzzz"}, {"nop", 27, ""},
};

const SOpInfo* FindOp(const std::string& name) {
  for (const SOpInfo& op : k_Ops) {
    if (name == op.m_Name) return &op;
  }
  return nullptr;
}

// The place in k_Names is the condition number that goes into the form byte, so the order is part
// of the bytecode. A .w suffix is dropped first: jge and jge.w both give 3. The -1 tells the
// caller that the name is no conditional jump.
int Condition(const std::string& op) {
  static const char* k_Names[] = {"jeq", "jne", "jgt", "jge", "jlt", "jle"};
  std::string base = op.size() > 2 && op.compare(op.size() - 2, 2, ".w") == 0 ? op.substr(0, op.size() - 2) : op;
  for (int i = 0; i < 6; ++i) {
    if (base == k_Names[i]) return i;
  }
  return -1;
}

// Operand form bits of the 0x40 polygon form for x (shift 4) or y (shift 2).
int PolyCoordForm(SAssembler& as, const SStatement& st, const std::string& arg, int shift) {
  // The two form bits are 1 for a variable, 2 for a byte, 3 for a byte with 256 added and 0 for a
  // two-byte value.
  if (as.IsVariable(arg)) return 1 << shift;
  // An = asks for two bytes even when the value would fit in one.
  if (!arg.empty() && arg[0] == '=') return 0;
  long value = 0;
  if (!as.Value(st, arg, &value, true)) return 0;  // not yet known: two bytes
  if (value >= 0 && value <= 255) return 2 << shift;
  // 300 takes form 3: Emit stores 300 & 0xFF = 44 and the form stands for the missing 256.
  if (value >= 256 && value <= 511) return 3 << shift;
  return 0;
}

// Returns the bytes the statement will take and must agree with what Emit writes, or every label
// after it would be wrong. It also records in m_Form the choices Emit has to follow, and returns 0
// on an error, which keeps Emit from running at all.
int SAssembler::Layout(SStatement& st) {
  const std::string& op = st.m_Op;
  if (op.empty()) return 0;
  if (op == ".byte") return (int)st.m_Args.size();
  if (op == ".word") return 2 * (int)st.m_Args.size();
  if (op == ".org") {
    long target = 0;
    if (st.m_Args.size() != 1 || !Value(st, st.m_Args[0], &target, false)) return 0;
    // The size is the gap to fill: .org 0x100 at address 0xF0 takes 16 bytes. The target must be
    // known here, so it can't name a label further down.
    if (target < st.m_Address || target > 0xFFFF) {
      Error(st, ".org cannot go back or past 0xFFFF");
      return 0;
    }
    return (int)(target - st.m_Address);
  }
  if (op == ".equ") {
    long value = 0;
    if (st.m_Args.size() != 2 || !IsName(st.m_Args[0])) {
      Error(st, ".equ needs a name and a value");
    } else if (Value(st, st.m_Args[1], &value, false)) {
      // Evaluated in source order, so the value may use labels and names from above but not from
      // below.
      m_Symbols[st.m_Args[0]] = value;
    }
    return 0;
  }
  if (const SOpInfo* info = FindOp(op)) {
    int size = 1;
    // One byte for the opcode, two for each w or a and one for the rest: text, with "wbbb", comes
    // to 6.
    for (const char* p = info->m_Operands; *p; ++p) size += *p == 'w' || *p == 'a' ? 2 : 1;
    return size;
  }
  int cond = Condition(op);
  if (cond >= 0 || op == "jcc") {
    if (st.m_Args.size() != (op == "jcc" ? 4u : 3u)) {
      Error(st, "'" + op + "' needs " + (op == "jcc" ? "4" : "3") + " operands");
      return 0;
    }
    int condByte = cond;
    const std::string& operand = st.m_Args[op == "jcc" ? 2 : 1];
    if (op == "jcc") {
      long value = 0;
      if (!Value(st, st.m_Args[0], &value, false)) return 0;
      if (value < 0 || value > 255) {
        Error(st, "condition out of range: '" + st.m_Args[0] + "'");
        return 0;
      }
      // jcc takes the form byte as written, including the 0x80 and 0x40 bits that decide the
      // operand's kind and width.
      condByte = (int)value;
    } else if (IsVariable(operand)) {
      condByte |= 0x80;
    } else {
      long value = 0;
      bool word = op.size() > 2 && op.compare(op.size() - 2, 2, ".w") == 0;
      // Two bytes are taken for .w, for a name not known yet and for a value outside 0 to 255. jgt
      // v1, 30 gets form 0x02 and 6 bytes in all; jgt v1, 300 gets 0x42 and 7.
      if (word || !Value(st, operand, &value, true) || value < 0 || value > 255) condByte |= 0x40;
    }
    st.m_Form = condByte;
    // The 5 are opcode, form, left variable and a two-byte address. The 0x80 bit outranks 0x40, as
    // in Emit, because a variable operand is one byte.
    return 5 + ((condByte & 0x40) && !(condByte & 0x80) ? 2 : 1);
  }
  if (op == "poly80") return 4;
  if (op == "poly" || op == "polys") {
    size_t want = op == "polys" ? 3 : 0;
    if ((want && st.m_Args.size() != 3) || (!want && st.m_Args.size() != 3 && st.m_Args.size() != 4)) {
      Error(st, "'" + op + "' needs an offset, x and y" + (want ? "" : " and an optional zoom"));
      return 0;
    }
    // x goes to bits 4 and 5 and y to bits 2 and 3. With v3 and 300 that is 0x40 | 0x10 | 0x0C =
    // 0x5C, and the size is 3 + 1 + 1 = 5.
    int form = 0x40 | PolyCoordForm(*this, st, st.m_Args[1], 4) | PolyCoordForm(*this, st, st.m_Args[2], 2);
    if (op == "polys") {
      // The low two bits tell about the zoom: 0 for none, 1 for a variable, 2 for a byte; 3 marks
      // polys, which has no zoom byte.
      form |= 3;
    } else if (st.m_Args.size() == 4) {
      form |= IsVariable(st.m_Args[3]) ? 1 : 2;
    }
    st.m_Form = form;
    // The form byte and the two bytes of the halved offset.
    int size = 3;
    for (int shift : {4, 2}) {
      int bits = (form >> shift) & 3;
      size += bits == 0 ? 2 : 1;
    }
    if ((form & 3) == 1 || (form & 3) == 2) size += 1;
    return size;
  }
  Error(st, "unknown mnemonic '" + op + "'");
  return 0;
}

// High byte first. A negative value goes out in two's complement, so -2 becomes FF FE.
void Put16(std::vector<std::uint8_t>* out, long value) {
  out->push_back((std::uint8_t)((value >> 8) & 0xFF));
  out->push_back((std::uint8_t)(value & 0xFF));
}

void SAssembler::Emit(SStatement& st, std::vector<std::uint8_t>* out) {
  const std::string& op = st.m_Op;
  // Checks the range as well as the name. After a range error *v still holds the refused value,
  // which is why callers set it to 0 before writing.
  auto value = [&](const std::string& text, long low, long high, long* v) {
    if (!Value(st, text, v, false)) return false;
    if (*v < low || *v > high) {
      Error(st, "value out of range: '" + text + "'");
      return false;
    }
    return true;
  };
  if (op.empty() || op == ".equ") return;
  if (op == ".org") {
    // Resizing to an absolute position works because out starts empty and each statement before
    // this one wrote exactly its m_Size bytes.
    out->resize(st.m_Address + st.m_Size, 0);
    return;
  }
  if (op == ".byte" || op == ".word") {
    for (const std::string& arg : st.m_Args) {
      long v = 0;
      if (op == ".byte") {
        // A bad operand still puts out its byte, so the positions hold and later errors can be
        // reported in the same run.
        if (value(arg, -128, 255, &v)) out->push_back((std::uint8_t)(v & 0xFF));
        else out->push_back(0);
      } else {
        if (!value(arg, -32768, 65535, &v)) v = 0;
        Put16(out, v);
      }
    }
    return;
  }
  size_t start = out->size();
  if (const SOpInfo* info = FindOp(op)) {
    size_t needed = 0;
    for (const char* p = info->m_Operands; *p; ++p) needed += *p != 'z';
    // The loop below carries on after this error with "0" for each missing operand, so it never
    // reads past m_Args.
    if (st.m_Args.size() != needed) { Error(st, "'" + op + "' needs " + std::to_string(needed) + " operands"); }
    out->push_back((std::uint8_t)info->m_Opcode);
    size_t arg = 0;
    for (const char* p = info->m_Operands; *p; ++p) {
      long v = 0;
      if (*p == 'z') {
        out->push_back(0);
        continue;
      }
      std::string text = arg < st.m_Args.size() ? st.m_Args[arg] : "0";
      ++arg;
      switch (*p) {
        case 'v': {
          int n = 0;
          Variable(st, text, &n, false);
          out->push_back((std::uint8_t)n);
          break;
        }
        case 'b':
          if (!value(text, -128, 255, &v)) v = 0;
          out->push_back((std::uint8_t)(v & 0xFF));
          break;
        case 'w':
        case 'a':
          // A word may be signed or unsigned, so -1 and 65535 give the same bytes, while an
          // address starts at 0.
          if (!value(text, *p == 'a' ? 0 : -32768, 65535, &v)) v = 0;
          Put16(out, v);
          break;
      }
    }
  } else if (Condition(op) >= 0 || op == "jcc") {
    bool raw = op == "jcc";
    const std::vector<std::string>& a = st.m_Args;
    // jcc has its condition in front, so its variable, operand and address sit one place further
    // on.
    size_t i = raw ? 1 : 0;
    out->push_back(10);
    out->push_back((std::uint8_t)st.m_Form);
    int left = 0;
    Variable(st, a[i], &left, false);
    out->push_back((std::uint8_t)left);
    long v = 0;
    // The form fixed by layout decides, even if the name turns out to be small by now: a forward
    // label at 40 still takes the two bytes that were counted.
    if (st.m_Form & 0x80) {
      int right = 0;
      Variable(st, a[i + 1], &right, false);
      out->push_back((std::uint8_t)right);
    } else if (st.m_Form & 0x40) {
      if (!value(a[i + 1], -32768, 65535, &v)) v = 0;
      Put16(out, v);
    } else {
      if (!value(a[i + 1], 0, 255, &v)) v = 0;
      out->push_back((std::uint8_t)v);
    }
    if (!value(a[i + 2], 0, 65535, &v)) v = 0;
    Put16(out, v);
  } else if (op == "poly80") {
    long offset = 0, x = 0, y = 0;
    if (st.m_Args.size() != 3) {
      Error(st, "'poly80' needs an offset, x and y");
    } else if (value(st.m_Args[0], 0, 65534, &offset) && value(st.m_Args[1], 0, 255, &x) &&
               value(st.m_Args[2], 0, 255, &y)) {
      if (offset & 1) Error(st, "shape offset must be even");
    }
    // Shapes lie at even offsets, so half the offset is stored and the top bit is left to mark the
    // instruction. Offset 0x1234 halves to 0x091A and goes out as 89 1A; the limit 65534 halves to
    // 0x7FFF and fills all 15 bits.
    long half = offset / 2;
    out->push_back((std::uint8_t)(0x80 | ((half >> 8) & 0x7F)));
    out->push_back((std::uint8_t)(half & 0xFF));
    out->push_back((std::uint8_t)x);
    out->push_back((std::uint8_t)y);
  } else if (op == "poly" || op == "polys") {
    long offset = 0;
    // Here the half has 16 bits of its own, so offsets reach 131070, twice 65535.
    if (value(st.m_Args[0], 0, 131070, &offset) && (offset & 1)) Error(st, "shape offset must be even");
    out->push_back((std::uint8_t)st.m_Form);
    Put16(out, (offset / 2) & 0xFFFF);
    for (int k = 0; k < 2; ++k) {
      int bits = (st.m_Form >> (k == 0 ? 4 : 2)) & 3;
      const std::string& text = st.m_Args[1 + k];
      long v = 0;
      if (bits == 1) {
        int n = 0;
        Variable(st, text, &n, false);
        out->push_back((std::uint8_t)n);
      } else if (bits >= 2) {
        // Form 3 accepts 256 to 511 only, since the byte written can't show a value outside that
        // range.
        if (!value(text, bits == 2 ? 0 : 256, bits == 2 ? 255 : 511, &v)) v = 0;
        out->push_back((std::uint8_t)(v & 0xFF));
      } else {
        std::string body = !text.empty() && text[0] == '=' ? text.substr(1) : text;
        if (!value(body, -32768, 65535, &v)) v = 0;
        Put16(out, v);
      }
    }
    if ((st.m_Form & 3) == 1) {
      int n = 0;
      Variable(st, st.m_Args[3], &n, false);
      out->push_back((std::uint8_t)n);
    } else if ((st.m_Form & 3) == 2) {
      long v = 0;
      if (!value(st.m_Args[3], 0, 255, &v)) v = 0;
      out->push_back((std::uint8_t)v);
    }
  }
  if (out->size() - start != (size_t)st.m_Size) {
    // A name whose value was unknown at layout chose another form now: keep
    // the laid-out size so every later address holds.
    out->resize(start + st.m_Size, 0);
  }
}

}  // namespace

// Returns true only if no step added an error. A failure in Emit leaves bytes in out, so callers
// must go by the result and not by out being empty. errors may be null.
bool AssembleVm(const std::string& source, const std::string& file, std::vector<std::uint8_t>* out, std::string* errors,
                const std::vector<std::string>& includeDirs) {
  SAssembler as;
  as.m_IncludeDirs = includeDirs;
  as.Parse(source, file);
  int address = 0;
  for (SStatement& st : as.m_Statements) {
    st.m_Address = address;
    if (!st.m_Label.empty()) {
      if (as.m_Symbols.count(st.m_Label)) as.Error(st, "'" + st.m_Label + "' defined twice");
      // Set before the statement is laid out, so a label in front of .org marks the start of the
      // gap and not its target.
      as.m_Symbols[st.m_Label] = address;
    }
    st.m_Size = as.Layout(st);
    address += st.m_Size;
    // Exactly 0x10000 is allowed, which fills the 64 KiB to the last byte. Stopping at the first
    // overrun avoids the same error for each later statement.
    if (address > 0x10000) {
      as.Error(st, "code past 64 KiB");
      break;
    }
  }
  out->clear();
  if (as.m_Errors.empty()) {
    for (SStatement& st : as.m_Statements) as.Emit(st, out);
  }
  if (errors) *errors = as.m_Errors;
  return as.m_Errors.empty();
}
