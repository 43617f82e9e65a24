#include "OvInterface.h"

#include <gtest/gtest.h>

#include <memory>

#include "GameVM.h"
#include "KelIni.h"
#include "Mot3dInit.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class COvInterfaceTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    WriteFile("Orvale.Ini", "[Game]\nSaveSlotA = 0\n");
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(8, 64);
  }
  void TearDown() override {
    m_Interface.reset();
    delete g_MainIni;
    g_MainIni = nullptr;
    CTestDir::TearDown();
  }
  COvInterfaceEx& Interface() {
    if (!m_Interface) {
      CaptureStdout();  // the empty data folder's warnings
      m_Interface = std::make_unique<COvInterfaceEx>(320, 200, 16001);
      GetCapturedStdout();
    }
    return *m_Interface;
  }
  CGameVM& Machine() { return *Interface().m_Machine; }

  std::unique_ptr<COvInterfaceEx> m_Interface;
};

TEST_F(COvInterfaceTest, StartAtCheckpointTakesTheTableEntryWithinItsBounds) {
  struct {
    int m_N, m_Part, m_Var0;
  } const cases[] = {
      {0, 16001, 0}, {-5, 16001, 0}, {1, 16008, 0}, {4, 16002, 12}, {9, 16004, 30},
      {30, 16006, 65}, {34, 16005, 50}, {35, 16006, 60}, {36, 16007, 0}, {500, 16007, 0},
  };
  COvInterfaceEx& ov = Interface();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_N);
    CaptureStdout();
    ov.StartAtCheckpoint(c.m_N);
    GetCapturedStdout();
    EXPECT_EQ(Machine().m_RequestedPart, c.m_Part);
    EXPECT_EQ(Machine().m_Var[0], c.m_Var0);
  }
}

TEST_F(COvInterfaceTest, ProgressUnlocksTheCheckpointReachedAndKeepsItInTheSettings) {
  COvInterfaceEx& ov = Interface();
  EXPECT_EQ(ov.m_UnlockMask[0], 3u) << "checkpoints 0 and 1 are always open";
  struct {
    int m_Part, m_Var0, m_Slot;
  } const steps[] = {
      {16004, 29, 8},   // not in the table: the part's first entry
      {16004, 35, 13},  // exact
      {16006, 60, 34},  // exact, past the part's first entry 28
      {16999, 0, 34},   // a part outside the table changes nothing
  };
  for (const auto& s : steps) {
    ov.ReportProgress(s.m_Part, s.m_Var0);
    EXPECT_EQ(ov.m_GameSlot, s.m_Slot);
    EXPECT_EQ(g_MainIni->GetInt("Game", "GameSlot", -1), s.m_Slot + 1);
  }
  EXPECT_EQ(ov.m_UnlockMask[0], 3u | 1u << 8 | 1u << 13);
  EXPECT_EQ(ov.m_UnlockMask[1], 1u << (34 - 32));

  // The same report again writes nothing.
  g_MainIni->SetNumber("Game", "GameSlot", 99);
  ov.ReportProgress(16999, 0);
  EXPECT_EQ(g_MainIni->GetInt("Game", "GameSlot", -1), 99);
}

TEST_F(COvInterfaceTest, SaveSlotsAreWrittenAsSignedMasksAndReadBack) {
  COvInterfaceEx& ov = Interface();
  ov.UnlockCheckpoint(31);
  ov.UnlockCheckpoint(35);
  ov.UnlockCheckpoint(64);  // beyond the masks: ignored
  ov.WriteSaveSlots();
  EXPECT_EQ(g_MainIni->GetInt("Game", "SaveSlotA", 0), static_cast<int>(0x80000003u));
  EXPECT_LT(g_MainIni->GetDouble("Game", "SaveSlotA", 0), 0.0);
  EXPECT_EQ(g_MainIni->GetInt("Game", "SaveSlotB", 0), 1 << 3);

  m_Interface.reset();  // the destructor writes them too
  COvInterfaceEx& again = Interface();
  EXPECT_EQ(again.m_UnlockMask[0], 0x80000003u);
  EXPECT_EQ(again.m_UnlockMask[1], 8u);
}

TEST_F(COvInterfaceTest, ContinueGameNeedsACheckpointReached) {
  COvInterfaceEx& ov = Interface();
  EXPECT_EQ(ov.ContinueGame(), 0);
  ov.ReportProgress(16003, 24);
  CaptureStdout();
  EXPECT_EQ(ov.ContinueGame(), 1);
  GetCapturedStdout();
  EXPECT_EQ(Machine().m_RequestedPart, 16003);
  EXPECT_EQ(Machine().m_Var[0], 24);
}

TEST_F(COvInterfaceTest, SoundFileCandidates) {
  struct {
    const char* m_What;
    int m_Remastered;
    const char* m_Files;  // present in dlx, ';' separated
    const char* m_Expected;
    float m_RateScale;
  } const cases[] = {
      {"plain", 0, "file012.wav", "file012.wav", 1.0f},
      {"the high-rate file plays at twice the rate", 0, "file012.wav;file012B.wav", "file012B.wav", 2.0f},
      {"remastered without its file falls back", 1, "file012B.wav", "file012B.wav", 2.0f},
      {"remastered", 1, "RmSnd/file012.wav;file012B.wav", "RmSnd\\file012.wav", 2.0f},
      {"remastered off ignores RmSnd", 0, "RmSnd/file012.wav", "file012.wav", 1.0f},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_What);
    const std::string folder = "case" + std::to_string(n++);
    std::string files = c.m_Files;
    for (size_t at = 0; at <= files.size();) {
      const size_t end = std::min(files.find(';', at), files.size());
      WriteFile(folder + "/dlx/" + files.substr(at, end - at), "RIFF");
      at = end + 1;
    }
    ASSERT_EQ(chdir(folder.c_str()), 0);
    g_MainIni->SetNumber("Sound", "Remastered", c.m_Remastered);
    COvInterfaceEx& ov = Interface();
    char chosen[256];
    ov.ChooseVmSoundFile("file012.wav", chosen, sizeof chosen);
    EXPECT_STREQ(chosen, c.m_Expected);
    const int handle = ov.LoadVmSound("file012.wav", 12);
    ASSERT_GT(handle, 0);
    EXPECT_FLOAT_EQ(ov.m_VmSound[handle - 1].m_RateScale, c.m_RateScale);
    EXPECT_EQ(ov.m_VmSound[handle - 1].m_Family, 0) << "no sound families without sound";
    EXPECT_EQ(ov.PlayVmSound(handle, 40, 11025, 2), 3);
    ASSERT_EQ(chdir(".."), 0);
  }
}

TEST_F(COvInterfaceTest, TheSoundTableStopsAtItsLimit) {
  COvInterfaceEx& ov = Interface();
  ov.ResetVmSounds();
  for (int i = 0; i < COvInterface::MAX_VM_SOUNDS; ++i) ASSERT_EQ(ov.LoadVmSound("a.wav", i), i + 1);
  EXPECT_EQ(ov.LoadVmSound("a.wav", 0), 0);
  EXPECT_EQ(ov.m_VmSoundCount, COvInterface::MAX_VM_SOUNDS);
}

TEST_F(COvInterfaceTest, TextsComeFromTheBuiltInTableByCode) {
  COvInterfaceEx& ov = Interface();
  EXPECT_STREQ(ov.GetGameText(1), "A SMALL ADVENTURE");
  EXPECT_STREQ(ov.GetGameText(10), "ONWARD, TO THE RIGHT!") << "id 10 is the ninth code, 008";
  EXPECT_STREQ(ov.GetGameText(9), "") << "an id absent from the table draws nothing";
  EXPECT_STREQ(ov.GetGameText(0), "");
}

TEST_F(COvInterfaceTest, MissingDataFilesWarnWhenAsked) {
  COvInterfaceEx& ov = Interface();
  BYTE* buffer = reinterpret_cast<BYTE*>(1);
  CaptureStdout();
  EXPECT_EQ(ov.LoadDataFile("NOPE.DAT", &buffer, 1), 0);
  EXPECT_EQ(ov.LoadDataFile("NOPE.DAT", &buffer, 0), 0);
  EXPECT_EQ(GetCapturedStdout(), "Warning: can't find file 'NOPE.DAT'\n");
  EXPECT_EQ(buffer, nullptr);

  WriteFile("dlx/BIG.DAT", std::string(10, 'x'));
  char small[4] = {};
  CaptureStdout();
  EXPECT_EQ(ov.LoadDataFileInto("BIG.DAT", small, sizeof small, 1), 4);
  EXPECT_NE(GetCapturedStdout().find("larger"), std::string::npos);
  EXPECT_EQ(std::string(small, 4), "xxxx");
}

}  // namespace

namespace {

TEST_F(COvInterfaceTest, TheCheckpointSliderStopsOnUnlockedCheckpointsOnly) {
  COvInterfaceEx& ov = Interface();
  ov.UnlockCheckpoint(5);
  ov.UnlockCheckpoint(35);  // open: 0, 1, 5, 35
  struct {
    int m_Index, m_Step, m_Wrap, m_Expected;
    const char* m_What;
  } const cases[] = {
      {1, 1, 0, 5, "skips the locked ones"},
      {5, 1, 0, 35, "to the last"},
      {35, 1, 0, 35, "past the end without wrapping: refused"},
      {35, 1, 1, 0, "past the end with wrapping: to the first"},
      {0, -1, 1, 35, "below the first with wrapping: to the last"},
      {0, -1, 0, 0, "below the first without wrapping: refused"},
      {5, 0, 1, 5, "no step"},
      {5, -2, 0, 1, "a step of its own"},
  };
  for (const auto& c : cases) EXPECT_EQ(ov.SlideCheckpoint(c.m_Index, c.m_Step, c.m_Wrap), c.m_Expected) << c.m_What;
}

TEST_F(COvInterfaceTest, AMoveThatComesBackKeepsTheIndex) {
  COvInterfaceEx& ov = Interface();
  ov.m_UnlockMask[0] = 1u << 4;
  ov.m_UnlockMask[1] = 0;
  EXPECT_EQ(ov.SlideCheckpoint(4, 1, 1), 4);
  EXPECT_EQ(ov.SlideCheckpoint(4, -3, 1), 4);
}

}  // namespace
