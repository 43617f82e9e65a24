/*
 * Checks that MainInt and MainDouble return the caller's default while g_MainIni is null or lacks
 * the key, and the ini's value otherwise; TearDown frees the ini a test installs.
 */
#include <gtest/gtest.h>

#include "KelIni.h"
#include "Mot3dInit.h"
#include "TestDir.h"

namespace {

class MainIni : public CTestDir {
 protected:
  void TearDown() override {
    delete g_MainIni;
    g_MainIni = nullptr;
    CTestDir::TearDown();
  }
};

TEST_F(MainIni, NumbersComeFromTheMainIniOrTheirDefault) {
  ASSERT_EQ(g_MainIni, nullptr);
  EXPECT_EQ(MainInt("Display", "Width", 512), 512);
  EXPECT_EQ(MainDouble("Game", "TimeScale", 1.5), 1.5);

  WriteFile("Orvale.ini", "[Display]\r\nWidth=0x320\r\n[Game]\r\nTimeScale=0.25\r\n");
  g_MainIni = new CKelIni("Orvale.ini");
  // Hexadecimal is accepted: 0x320 is 3 x 256 + 2 x 16 = 800.
  EXPECT_EQ(MainInt("Display", "Width", 512), 800);
  EXPECT_EQ(MainDouble("Game", "TimeScale", 1.5), 0.25);
  EXPECT_EQ(MainInt("Display", "Height", 384), 384);
  EXPECT_EQ(MainDouble("Game", "Mouse", 2.0), 2.0);
}

}  // namespace
