/*
 * Runs the built shaderasm through the shell in a test folder and checks its exit code, its
 * messages and the bytes it writes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ChildProcess.h"
#include "TestDir.h"

namespace {

class ShaderAsm : public CTestDir {
 protected:
  int Run(const std::string& arguments, std::string* output = nullptr) {
    const std::string command = std::string(ORVALE_BINARY_DIR) + "/tools/shaderasm " + arguments + " 2>&1";
    return RunCommand(command, output);
  }
};

TEST_F(ShaderAsm, WritesLittleEndianTokens) {
  WriteFile("Water.psh", "ps.1.1\ntex t0\n");
  ASSERT_EQ(Run("Water.psh Water.pso"), 0);
  // The length is given because the bytes hold zeros: without it the string would end after five
  // bytes, at the first zero.
  const std::string expected(
      "\x01\x01\xFF\xFF"
      "\x42\x00\x00\x00"
      "\x00\x00\x0F\xB0"
      "\xFF\xFF\x00\x00",
      16);
  EXPECT_EQ(ReadFile("Water.pso"), expected);
}

TEST_F(ShaderAsm, FaultsNameFileAndLineAndWriteNothing) {
  WriteFile("Bad.vsh", "vs.1.1\nmov oPos, v0\nmov r99, v0\n");
  std::string output;
  EXPECT_EQ(Run("Bad.vsh Bad.vso", &output), 1);
  EXPECT_EQ(output.find("Bad.vsh(3): error: "), 0u) << output;
  EXPECT_FALSE(Exists("Bad.vso"));
  EXPECT_EQ(Run("Missing.vsh Out.vso", &output), 1);
  EXPECT_EQ(output, "shaderasm: can't read 'Missing.vsh'\n");
  EXPECT_EQ(Run("--help", &output), 0);
  EXPECT_EQ(output.find("usage: shaderasm IN OUT"), 0u);
  EXPECT_EQ(Run("only-one", &output), 2);
}

}  // namespace
