/*
 * Runs the built pak tool from the command line to create, list and extract archives, and opens
 * its archives with the engine's own pak functions to see that the game would find the same files.
 * Each test lays out source files in its test folder, runs the tool on them and checks exit codes,
 * listings and contents. Paks opened through the engine are global state, so the fixture closes
 * them after each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "KelPak.h"
#include "PakBuilder.h"
#include "ChildProcess.h"
#include "TestDir.h"

namespace {

class PakTool : public CTestDir {
 protected:
  // Paks are closed and the global folder name emptied before the base class tears down, so that
  // the next test starts with neither.
  void TearDown() override {
    CloseAllPaks();
    g_PakFolder[0] = 0;
    CTestDir::TearDown();
  }
  // Runs the tool; its exit code, with what it printed in *output.
  int Run(const std::string& arguments, std::string* output = nullptr) {
    const std::string command = std::string(ORVALE_BINARY_DIR) + "/tools/pak " + arguments + " 2>&1";
    return RunCommand(command, output);
  }
  static std::string Contents(const char* name) {
    CKelFile* file = OpenFile(name);
    if (!file) return "<none>";
    std::string bytes(static_cast<size_t>(file->GetLength()), '\0');
    file->Read(bytes.data(), static_cast<int>(bytes.size()));
    file->Close();
    return bytes;
  }
};

TEST_F(PakTool, CreateListAndExtractRoundTrip) {
  std::string binary(70000, '\0');
  // The factor 31 is odd, so the pattern runs through all 256 byte values, zero and line ends
  // included, and 70000 bytes go past what 16 bits can count.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31 + 7);
  WriteFile("src/Menu/Main.menu", "main");
  WriteFile("src/Menu/Art/Logo.jpg", binary);
  WriteFile("src/b.txt", "");
  WriteFile("src/A.ini", "[A]\r\n");

  std::string output;
  ASSERT_EQ(Run("create out.Pak src", &output), 0) << output;
  ASSERT_EQ(Run("list out.Pak", &output), 0) << output;
  // The columns are length, offset and name. Data starts at 12; A.ini takes 5 bytes, so the empty
  // b.txt and the logo both stand at 17, and Main.menu follows at 17 + 70000 = 70017. Upper and
  // lower case sort alike, or Menu would come before b.txt.
  EXPECT_NE(output.find("         5         12  A.ini\n"), std::string::npos) << output;
  EXPECT_NE(output.find("         0         17  b.txt\n"), std::string::npos) << output;
  EXPECT_NE(output.find("     70000         17  Menu/Art/Logo.jpg\n"), std::string::npos) << output;
  EXPECT_NE(output.find("         4      70017  Menu/Main.menu\n"), std::string::npos) << output;

  ASSERT_EQ(Run("extract out.Pak back", &output), 0) << output;
  EXPECT_EQ(ReadFile("back/Menu/Art/Logo.jpg"), binary);
  EXPECT_EQ(ReadFile("back/Menu/Main.menu"), "main");
  EXPECT_TRUE(Exists("back/b.txt"));
  EXPECT_EQ(ReadFile("back/A.ini"), "[A]\r\n");
}

TEST_F(PakTool, ASeriesBuiltByTheToolOverridesInOrder) {
  WriteFile("p1/Menu/Main.menu", "from 01");
  WriteFile("p1/Menu/Only01.menu", "only 01");
  WriteFile("p2/Menu/Main.menu", "from 02");
  WriteFile("p3/menu/MAIN.MENU", "from 03");
  ASSERT_EQ(Run("create Data/Pak01.Pak p1"), 2);  // no folder Data yet
  // Written only because it creates the folder Data, which the tool does not make itself.
  WriteFile("Data/readme", "");
  ASSERT_EQ(Run("create Data/Pak01.Pak p1"), 0);
  ASSERT_EQ(Run("create Data/Pak02.Pak p2"), 0);
  ASSERT_EQ(Run("create Data/Pak03.Pak p3"), 0);

  testing::internal::CaptureStdout();
  // Only the first pak is named, yet the later ones of the series must be opened with it. The
  // third stores its entry as menu/MAIN.MENU, so the lookup has to ignore case and the kind of
  // slash.
  ASSERT_NE(OpenPak("Data\\Pak01.Pak", 0, 1), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Contents("Menu\\Main.menu"), "from 03");
  EXPECT_EQ(Contents("Menu\\Only01.menu"), "only 01");
  WriteFile("Data/Menu/Main.menu", "from disk");
  EXPECT_EQ(Contents("Menu\\Main.menu"), "from disk");
}

TEST_F(PakTool, RefusesWhatItCannotDo) {
  struct SCase {
    const char* m_Arguments;
    int m_Code;
  } cases[] = {
      {"", 1},
      {"create out.Pak", 1},
      {"--help", 0},
      {"list missing.Pak", 2},
      {"list notpak.Pak", 2},
      {"create long.Pak longnames", 2},
      {"create src/inside.Pak src", 1},
      {"extract escape.Pak out", 2},
  };
  WriteFile("notpak.Pak", "PACK");
  WriteFile("src/a", "a");
  WriteFile("longnames/" + std::string(60, 'n'), "n");
  // Built by hand to hold a name that climbs out of the target folder. Extracting must end with 2
  // and skip that entry, but still write ok.txt.
  WriteFile("escape.Pak", CPakBuilder().Add("../escaped.txt", "e").Add("ok.txt", "ok").Bytes());
  for (const SCase& c : cases) {
    std::string output;
    EXPECT_EQ(Run(c.m_Arguments, &output), c.m_Code) << c.m_Arguments << ": " << output;
  }
  EXPECT_FALSE(Exists("escaped.txt"));
  EXPECT_FALSE(Exists("long.Pak"));
  EXPECT_EQ(ReadFile("out/ok.txt"), "ok");
}

}  // namespace
