// Small text helpers shared by the data tools' readers.
#pragma once

#include <map>
#include <string>
#include <vector>

std::string Trim(const std::string& s);
// The line up to the comment character, keeping characters inside quotes.
std::string StripComment(const std::string& line, char comment);
bool IsName(const std::string& s);
// Splits on commas (and blanks when noComma), trimming each part.
std::vector<std::string> SplitArgs(const std::string& s, bool blanks = false);
// name relative to the folder of file, unless name is absolute.
std::string RelativeTo(const std::string& file, const std::string& name);
bool ReadWholeFile(const std::string& path, std::string* out);
bool WriteWholeFile(const std::string& path, const void* data, size_t size);
// Evaluates terms joined by + and -: numbers (decimal, 0x hex, 'c') and names.
// Fails with the first unknown name, or with a problem text.
bool EvalExpression(const std::string& text, const std::map<std::string, long>& symbols, long* value,
                    std::string* unknown, std::string* problem);
