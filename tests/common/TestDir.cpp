/*
 * Moves the process into a fresh folder before a test and back out after it. The file helpers
 * resolve a relative path against m_WorkDir, not the current folder, so they still find their
 * files after a test changes folder. Both IniValue forms read the file anew through ReadFile on
 * each call.
 */
#include "TestDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void CTestDir::SetUp() {
  char cwd[4096];
  if (getcwd(cwd, sizeof(cwd))) m_OldCwd = cwd;
  std::string tmpl = (fs::temp_directory_path() / "orvale-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl holds the real folder name afterwards.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  m_Root = tmpl;
  m_WorkDir = m_Root + "/work";
  m_DataHome = m_Root + "/data";
  fs::create_directories(m_WorkDir);
  fs::create_directories(m_DataHome);
  ASSERT_EQ(chdir(m_WorkDir.c_str()), 0);
  setenv("XDG_DATA_HOME", m_DataHome.c_str(), 1);
}

void CTestDir::TearDown() {
  if (!m_OldCwd.empty()) (void)chdir(m_OldCwd.c_str());
  std::error_code ec;
  // m_Root is still empty when mkdtemp failed, and then there is nothing to remove. The error_code
  // form reports a failed removal in ec instead of throwing.
  if (!m_Root.empty() && !std::getenv("ORVALE_KEEP_TEST_DIRS")) fs::remove_all(m_Root, ec);
}

void CTestDir::WriteFile(const std::string& relPath, const std::string& bytes) const {
  fs::path p = fs::path(m_WorkDir) / relPath;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string CTestDir::ReadFile(const std::string& path) const {
  fs::path p = fs::path(path).is_absolute() ? fs::path(path) : fs::path(m_WorkDir) / path;
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool CTestDir::Exists(const std::string& path) const {
  fs::path p = fs::path(path).is_absolute() ? fs::path(path) : fs::path(m_WorkDir) / path;
  return fs::exists(p);
}

std::string CTestDir::IniValue(const std::string& path, const std::string& key) const {
  const std::string text = ReadFile(path);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, key.size(), key) != 0) continue;
    // So far the key has matched only as a prefix. With the key Width, the line "WidthMax = 5" has
    // M as its next non-blank character and is passed over.
    const size_t eq = line.find_first_not_of(" \t", key.size());
    if (eq == std::string::npos || line[eq] != '=') continue;
    std::string value = line.substr(eq + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    // For a value of blanks only, the line above has emptied the string; npos + 1 then wraps to 0,
    // which is a valid place to erase from.
    value.erase(value.find_last_not_of(" \t\r") + 1);
    return value;
  }
  return "";
}

std::string CTestDir::IniValue(const std::string& path, const std::string& section, const std::string& key) const {
  std::istringstream in(ReadFile(path));
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[') {
      current = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos || current != section) continue;
    std::string name = line.substr(0, equals), text = line.substr(equals + 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
    // The whole name must match here, and blanks after the value stay part of it.
    if (name == key) return text;
  }
  return "";
}
