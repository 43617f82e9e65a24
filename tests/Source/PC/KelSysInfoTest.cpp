/*
 * Checks how the DirectX version is worked out and written, how registry values are read with a
 * default, and what the machine queries report. The version tests feed FormatDirectXVersion
 * directly, then run the file probe against an invented set of file versions served by FakeLookup
 * from s_Files, and at last ask the running system. The registry and machine tests read the
 * platform itself, so apart from the clock under a fixed step they check bounds rather than exact
 * values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include <plattest.h>

#include "KelSysInfo.h"

namespace {

TEST(DirectXVersion, CodeAndTextFromMajorMinorAndLetter) {
  struct SCase {
    int m_Major;
    int m_Minor;
    char m_Letter;
    DWORD m_Code;
    const char* m_Text;
  };
  // The code holds the major number from bit 16, the minor from bit 8 and the letter's place in
  // the alphabet below: 8.1a is 0x00080101, and 9.0c ends in 3. A space means no letter and adds
  // 0.
  const SCase cases[] = {
      {9, 0, ' ', 9 * 65536, "9.0"},   {9, 0, 'c', 9 * 65536 + 3, "9.0c"},
      {8, 1, 'A', 0x00080101, "8.1a"},  // made lower case
      {8, 1, ' ', 0x00080100, "8.1"},  {0, 0, ' ', 0, "0.0"},
  };
  for (const SCase& c : cases) {
    // Starts as 1 so that the row expecting 0 proves the code was written.
    DWORD code = 1;
    char text[16];
    FormatDirectXVersion(c.m_Major, c.m_Minor, c.m_Letter, &code, text, sizeof(text));
    EXPECT_EQ(code, c.m_Code) << c.m_Text;
    EXPECT_STREQ(text, c.m_Text);
  }
  char cut[3];
  // Three bytes hold "8." and the terminator. The code pointer may be null when only the text is
  // wanted.
  FormatDirectXVersion(8, 1, 'b', nullptr, cut, sizeof(cut));
  EXPECT_STREQ(cut, "8.");
}

// The files of the current case. It lives outside the test because FakeLookup receives nothing but
// a name.
std::map<std::string, SFileVersion> s_Files;

SFileVersion FakeLookup(const char* name) {
  auto it = s_Files.find(name);
  return it == s_Files.end() ? SFileVersion{} : it->second;
}

SFileVersion V(WORD a, WORD b, WORD c, WORD d) { return SFileVersion{true, {a, b, c, d}}; }

TEST(DirectXVersion, FileProbeTakesTheLastRowThatMatches) {
  struct SCase {
    std::map<std::string, SFileVersion> m_Files;
    const char* m_Want;
  };
  const SCase cases[] = {
      {{}, "0.0"},
      {{{"ddraw.dll", V(4, 2, 0, 94)}}, "0.0"},
      {{{"ddraw.dll", V(4, 2, 0, 95)}}, "1.0"},
      {{{"ddraw.dll", V(4, 7, 0, 700)}, {"dinput.dll", V(4, 7, 0, 716)}}, "7.0a"},
      {{{"ddraw.dll", V(4, 8, 0, 399)}}, "7.0"},
      {{{"ddraw.dll", V(5, 1, 2258, 400)}}, "8.0"},
      {{{"ddraw.dll", V(5, 1, 2258, 400)}, {"d3d8.dll", V(5, 1, 2600, 881)}}, "8.1"},
      {{{"d3d8.dll", V(4, 8, 1, 901)}}, "8.1a"},
      {{{"d3d8.dll", V(5, 1, 2600, 880)}}, "0.0"},  // the first part picks the minimum
      {{{"d3d8.dll", V(4, 8, 1, 901)}, {"mpg2splt.ax", V(6, 3, 1, 885)}}, "8.1b"},
      {{{"dpnet.dll", V(5, 2, 3677, 134)}}, "8.2"},
      // With version information on d3d9.dll the result is 9.0 whatever the rest says.
      {{{"d3d9.dll", V(0, 0, 0, 0)}}, "9.0"},
      {{{"ddraw.dll", V(4, 2, 0, 95)}, {"dpnet.dll", V(5, 2, 3677, 134)}, {"d3d9.dll", V(1, 0, 0, 0)}}, "9.0"},
  };
  for (const SCase& c : cases) {
    s_Files = c.m_Files;
    // Values no case expects, so an output the probe fails to set would show up in the text.
    int major = -1;
    int minor = -1;
    char letter = 'x';
    DirectXVersionFromFiles(FakeLookup, &major, &minor, &letter);
    char text[16];
    FormatDirectXVersion(major, minor, letter, nullptr, text, sizeof(text));
    EXPECT_STREQ(text, c.m_Want);
  }
}

TEST(DirectXVersion, ThisSystemReportsEightOne) {
  DWORD code = 0;
  char text[16] = "junk";
  EXPECT_EQ(GetDirectXVersion(&code, text, sizeof(text)), 0);
  EXPECT_EQ(code, 0x00080100u);
  EXPECT_STREQ(text, "8.1");
  // Both outputs are optional, and the call still reports success with 0.
  EXPECT_EQ(GetDirectXVersion(nullptr, nullptr, 0), 0);
}

TEST(Registry, ReadsGiveTheValueOrTheDefault) {
  HKEY cpu = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &cpu),
            ERROR_SUCCESS);
  char name[256];
  ReadRegString(cpu, "ProcessorNameString", name, sizeof(name), "Unknown");
  EXPECT_GT(std::strlen(name), 0u);
  char tiny[2];
  // A value that doesn't fit is replaced by the default, not cut to size. The default "U" and its
  // terminator just fill the two bytes.
  ReadRegString(cpu, "ProcessorNameString", tiny, sizeof(tiny), "U");  // larger than the buffer
  EXPECT_STREQ(tiny, "U");
  char missing[16];
  ReadRegString(cpu, "NoSuchValue", missing, sizeof(missing), "Unknown");
  EXPECT_STREQ(missing, "Unknown");
  int number = 0;
  // The default must overwrite the 0 already there, as a missing value doesn't leave the variable
  // alone.
  ReadRegDword(cpu, "NoSuchValue", &number, -1);
  EXPECT_EQ(number, -1);
  ReadRegDword(cpu, "~MHz", &number, -1);
  EXPECT_NE(number, 0);
  RegCloseKey(cpu);

  HKEY os = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &os),
            ERROR_SUCCESS);
  char product[256];
  ReadRegString(os, "ProductName", product, sizeof(product), "Unknown");
  EXPECT_STRNE(product, "Unknown");
  // The system class of the menus: neither "XP" nor "2000" names this system.
  EXPECT_EQ(std::strstr(product, "XP"), nullptr);
  EXPECT_EQ(std::strstr(product, "2000"), nullptr);
  char build[64];
  ReadRegString(os, "CurrentBuildNumber", build, sizeof(build), "Unknown");
  EXPECT_STRNE(build, "Unknown");
  RegCloseKey(os);

  HKEY none = nullptr;
  // A failed open yields no handle, so there is nothing to close here.
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nobody", 0, KEY_READ, &none), ERROR_SUCCESS);
  EXPECT_EQ(none, nullptr);
}

TEST(Machine, ProcessorClockAndMemory) {
  PlatTestSetFixedStep(10);
  EXPECT_EQ(GetCpuMhz(), 2001);  // 2 GHz over 250 ms and one read's quantum, rounded up
  // Step 0 ends the fixed step. The clock has no predictable value after that, so the test asks
  // only for a positive one.
  PlatTestSetFixedStep(0);
  EXPECT_GT(GetCpuMhz(), 0);
  MEMORYSTATUS memory;
  GlobalMemoryStatus(&memory);
  // Shifting by 20 turns bytes into megabytes, so this asks for at least one whole megabyte.
  EXPECT_GT(memory.dwTotalPhys >> 20, 0u);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
}

}  // namespace
