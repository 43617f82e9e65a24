// A test of an engine tool run on a copy of the built game folder: the tool
// started without a display, and its pictures held against the goldens of
// tests/tools/golden/TOOL, a differing one kept in the build's test-output
// folder for a look. Include it only in tests that have the build's folders
// (ORVALE_GAME_DIR, ORVALE_SOURCE_DIR, ORVALE_BINARY_DIR).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "TestDir.h"

class CToolFolderTest : public CTestDir {
 protected:
  explicit CToolFolderTest(const char* tool) : m_Tool(tool) {}

  void SetUp() override {
    CTestDir::SetUp();
    m_Game = m_WorkDir + "/game";
    std::filesystem::copy(ORVALE_GAME_DIR, m_Game, std::filesystem::copy_options::recursive);
  }
  // PROGRAM run without a display; its exit code, with what it printed on
  // stdout and stderr.
  static int RunTool(const std::string& program, const std::string& arguments, std::string* output) {
    return RunCommand("env -u DISPLAY -u SDL_VIDEODRIVER " + program + " " + arguments + " 2>&1", output);
  }
  std::string GoldenFolder() const { return std::string(ORVALE_SOURCE_DIR "/tests/tools/golden/") + m_Tool; }
  std::string ShotFolder() const { return std::string(ORVALE_BINARY_DIR "/test-output/") + m_Tool; }
  // The file against its golden; a differing one is kept in ShotFolder().
  void ExpectGolden(const std::string& file, const std::string& golden) const {
    namespace fs = std::filesystem;
    const std::string made = ReadFile(file);
    const std::string expected = ReadFile(GoldenFolder() + "/" + golden);
    EXPECT_FALSE(made.empty()) << file;
    EXPECT_FALSE(expected.empty()) << "no golden " << golden;
    if (made != expected) {
      const fs::path kept = fs::path(ShotFolder()) / golden;
      fs::create_directories(kept.parent_path());
      fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(made == expected) << file << " differs from tests/tools/golden/" << m_Tool << "/" << golden
                                  << "; it is in " << ShotFolder();
  }

  const char* m_Tool;
  std::string m_Game;
};
