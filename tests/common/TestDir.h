// A test that writes files runs in a folder of its own: the working folder and
// the user's data folder ($XDG_DATA_HOME) both point into a fresh temporary
// folder, removed again after the test. Tests run in parallel processes.
#pragma once

#include <gtest/gtest.h>

#include <string>

class CTestDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes bytes to a file below the working folder, creating folders on the way.
  void WriteFile(const std::string& relPath, const std::string& bytes) const;
  // Reads a file whole; empty when it is missing.
  std::string ReadFile(const std::string& path) const;
  bool Exists(const std::string& path) const;
  // The value of the first line "key = value" of an ini file (any section),
  // blanks around it taken off; empty when there is none.
  std::string IniValue(const std::string& path, const std::string& key) const;
  // The value of key in [section] of an ini file, blanks before it taken off;
  // empty when there is none.
  std::string IniValue(const std::string& path, const std::string& section, const std::string& key) const;

  std::string m_Root;      // the temporary folder
  std::string m_WorkDir;   // m_Root + "/work", the working folder
  std::string m_DataHome;  // m_Root + "/data", $XDG_DATA_HOME

 private:
  std::string m_OldCwd;
};
