// The settings program's build of the ini: names without case, integers read
// with the unsigned conversion alone, its own wording of the cut warning.
#include <gtest/gtest.h>

#include <string>

#include "KelIni.h"
#include "TestDir.h"

namespace {

class KelIniConfig : public CTestDir {};

TEST_F(KelIniConfig, NamesAreComparedWithoutCase) {
  WriteFile("Orvale.ini", "[display]\r\nwidth=800\r\n[GAME]\r\nLanguage=French\r\n");
  CKelIni ini("orvale.INI");
  EXPECT_EQ(ini.GetInt("Display", "Width", 0), 800);
  EXPECT_STREQ(ini.GetStringPtr("game", "LANGUAGE", "none"), "French");
  // An entry set with another case is the loaded one: the file keeps one line.
  ini.Reserve(2, 4);
  ASSERT_EQ(ini.SetNumber("DISPLAY", "WIDTH", 1024), 1);
  ASSERT_EQ(ini.SetString("Game", "profile", "Bob"), 1);
  ASSERT_EQ(ini.Save(), 1);
  EXPECT_EQ(ReadFile("Orvale.ini"), "[display]\r\nwidth=1024\r\n[GAME]\r\nprofile\t\t=\tBob\r\nLanguage=French\r\n");
}

TEST_F(KelIniConfig, IntegersUseThePlainConversion) {
  WriteFile("t.ini", "[N]\r\nA=1.5E+3\r\nB=0x20\r\nC=-1\r\nD=010\r\n");
  CKelIni ini("t.ini");
  EXPECT_EQ(ini.GetInt("N", "A", 0), 1);
  EXPECT_EQ(ini.GetInt("N", "B", 0), 32);
  EXPECT_EQ(ini.GetInt("N", "C", 0), -1);
  EXPECT_EQ(ini.GetInt("N", "D", 0), 8);
  EXPECT_EQ(ini.GetDouble("N", "A", 0), 1500.0);
}

TEST_F(KelIniConfig, TheCutWarningHasItsOwnWording) {
  WriteFile("t.ini", "[Game]\r\nLanguage=Portuguese\r\n");
  CKelIni ini("t.ini");
  char buffer[5];
  testing::internal::CaptureStdout();
  EXPECT_EQ(ini.GetString("Game", "Language", "", buffer, sizeof(buffer)), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: strncpy cut 'Portuguese' to 'Port'\n");
  EXPECT_STREQ(buffer, "Port");
}

}  // namespace
