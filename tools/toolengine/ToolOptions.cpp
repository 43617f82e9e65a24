/*
 * Walks argv with one shared index: Next steps to an option and the value readers move the same
 * index past what that option takes, so the following Next lands on the next option. Each failure
 * goes through Fail, which fills the caller's error string and returns false, so a parser can
 * return a reader's result directly. The argv array and the error string stay the caller's and
 * must outlive the object.
 */
#include "ToolOptions.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr long MIN_SIZE = 16;
constexpr long MAX_SIZE = 4096;

// A finite number and nothing after it.
bool ParseFloat(const char* text, float* value) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // No digits at all leave end at text, a tail as in "12x" leaves *end set, and strtod itself
  // accepts "inf" and "nan".
  if (end == text || *end || !std::isfinite(v)) return false;
  *value = static_cast<float>(v);
  return true;
}

}  // namespace

CToolOptions::CToolOptions(int argc, const char* const* argv, std::string* error)
    : m_Argc(argc), m_Argv(argv), m_Error(error) {}

bool CToolOptions::Next() {
  // The index starts at 0, so the first call reads argv[1] and skips the program's name.
  if (++m_Index >= m_Argc) return false;
  m_Arg = m_Argv[m_Index];
  return true;
}

bool CToolOptions::IsHelp() const { return m_Arg == "--help" || m_Arg == "-h"; }

const char* CToolOptions::Value() {
  if (m_Index + 1 >= m_Argc) {
    Fail(m_Arg + " needs a value");
    return nullptr;
  }
  return m_Argv[++m_Index];
}

bool CToolOptions::Float(const char* what, float* value, bool positive) {
  const char* v = Value();
  if (!v) return false;
  if (!ParseFloat(v, value) || (positive && *value <= 0.0f)) return Fail("bad " + std::string(what) + " '" + v + "'");
  return true;
}

bool CToolOptions::Choice(const char* what, std::initializer_list<const char*> names, int* index) {
  const char* v = Value();
  if (!v) return false;
  std::string list;
  int i = 0;
  for (const char* name : names) {
    if (std::string(v) == name) {
      *index = i;
      return true;
    }
    // With three names, i is 1 before the second and gives ", ", then 2 before the last and gives
    // " or ".
    list += i == 0 ? "" : i + 1 == static_cast<int>(names.size()) ? " or " : ", ";
    list += name;
    ++i;
  }
  return Fail("unknown " + std::string(what) + " '" + v + "' (" + list + ")");
}

bool CToolOptions::Size(int* width, int* height) {
  int* const sizes[2] = {width, height};
  for (int* size : sizes) {
    const char* v = Value();
    if (!v) return false;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // strtol clamps a number too big for long, so the range test refuses that too.
    if (end == v || *end || n < MIN_SIZE || n > MAX_SIZE) return Fail("bad size '" + std::string(v) + "' (16 to 4096)");
    *size = static_cast<int>(n);
  }
  return true;
}

bool CToolOptions::Fail(const std::string& message) {
  *m_Error = message;
  return false;
}
