/*
 * Breaks lines of text into cleaned pieces, resolves sums of numbers and symbols, and moves whole
 * files in and out of memory. The functions share no state; results come back as return values or
 * through pointers. Splitting and evaluation both lean on the trimming helper, so whitespace at
 * the ends of their input doesn't matter.
 */
#include "VmText.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A quote is closed only by the same character that opened it, so an apostrophe inside double
// quotes changes nothing. An unclosed quote shields the rest of the line.
std::string StripComment(const std::string& line, char comment) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == comment) {
      return line.substr(0, i);
    }
  }
  return line;
}

bool IsName(const std::string& s) {
  // The cast keeps bytes above 127 from reaching isalpha as negative values, which is undefined
  // behaviour.
  if (s.empty() || !(isalpha((unsigned char)s[0]) || s[0] == '_' || s[0] == '.')) return false;
  for (char c : s) {
    if (!(isalnum((unsigned char)c) || c == '_' || c == '.')) return false;
  }
  return true;
}

std::vector<std::string> SplitArgs(const std::string& s, bool blanks) {
  std::vector<std::string> parts;
  std::string current;
  char quote = 0;
  for (char c : s) {
    if (quote) {
      current += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      current += c;
    } else if (c == ',' || (blanks && (c == ' ' || c == '\t'))) {
      // A comma keeps an empty part, but the end of input doesn't: "a,,b" gives three parts, "a,"
      // just one.
      if (!Trim(current).empty() || c == ',') parts.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!Trim(current).empty()) parts.push_back(Trim(current));
  return parts;
}

std::string RelativeTo(const std::string& file, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  size_t slash = file.find_last_of('/');
  // Keeps the slash: "a/b.txt" with "c" gives "a/c".
  return slash == std::string::npos ? name : file.substr(0, slash + 1) + name;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out->append(buffer, n);
  fclose(f);
  return true;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  // fclose comes first so the file is closed even after a short write; it also reports failures in
  // flushing buffered data.
  return fclose(f) == 0 && ok;
}

// Alternates between expecting a term and expecting an operator. On failure *value is untouched,
// and just one of *unknown or *problem is set, so callers can tell an undefined name from bad
// syntax.
bool EvalExpression(const std::string& text, const std::map<std::string, long>& symbols, long* value,
                    std::string* unknown, std::string* problem) {
  std::string s = Trim(text);
  if (s.empty()) {
    *problem = "missing value";
    return false;
  }
  long total = 0;
  size_t i = 0;
  int sign = 1;
  bool expectTerm = true;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (expectTerm) {
      if (c == '-' || c == '+') {
        // Signs stack up: in "5 - -3" the operator sets -1, this flips it to 1, and the total is
        // 8.
        if (c == '-') sign = -sign;
        ++i;
        continue;
      }
      long term = 0;
      if (c == '\'' && i + 2 < s.size() && s[i + 2] == '\'') {
        term = (unsigned char)s[i + 1];
        i += 3;
      } else if (isdigit((unsigned char)c)) {
        size_t start = i;
        while (i < s.size() && isalnum((unsigned char)s[i])) ++i;
        std::string digits = s.substr(start, i - start);
        char* end = nullptr;
        // Base 0 also reads a leading zero as octal, so "010" is 8 and "08" is rejected.
        term = strtol(digits.c_str(), &end, 0);
        if (*end) {
          *problem = "bad number '" + digits + "'";
          return false;
        }
      } else if (isalpha((unsigned char)c) || c == '_' || c == '.') {
        size_t start = i;
        while (i < s.size() && (isalnum((unsigned char)s[i]) || s[i] == '_' || s[i] == '.')) ++i;
        std::string name = s.substr(start, i - start);
        auto it = symbols.find(name);
        if (it == symbols.end()) {
          *unknown = name;
          return false;
        }
        term = it->second;
      } else {
        *problem = std::string("unexpected '") + c + "' in '" + s + "'";
        return false;
      }
      total += sign * term;
      sign = 1;
      expectTerm = false;
    } else {
      if (c != '+' && c != '-') {
        *problem = std::string("unexpected '") + c + "' in '" + s + "'";
        return false;
      }
      sign = c == '-' ? -1 : 1;
      ++i;
      expectTerm = true;
    }
  }
  if (expectTerm) {
    *problem = "missing value in '" + s + "'";
    return false;
  }
  *value = total;
  return true;
}
