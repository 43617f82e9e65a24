/*
 * Tests the object that stands between the game's machine, the settings and the sound system:
 * starting at checkpoints, unlocking and saving them, choosing sound files, loading data files and
 * playing the machine's sounds. The first fixture makes a scratch settings file and builds the
 * interface on first use. The second starts sound from those settings before the interface is
 * built and reads the results from the buffers and the mixer. The settings object must outlive the
 * interface, which writes its save slots into it when destroyed.
 */
#include "OvInterface.h"

#include <gtest/gtest.h>

#include <dsound.h>
#include <dsoundtesthooks.h>

#include <memory>
#include <utility>
#include <vector>

#include "GameVM.h"
#include "KelIni.h"
#include "KelSound.h"
#include "Mot3dInit.h"
#include "SoundFamily.h"
#include "TestDir.h"
#include "WaveBuilder.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Gives each test a folder and settings of its own, with no checkpoint saved and no sound started.
class COvInterfaceTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    WriteFile("Orvale.Ini", "[Game]\nSaveSlotA = 0\n");
    g_MainIni = new CKelIni("Orvale.Ini");
    g_MainIni->Reserve(8, 64);
  }
  void TearDown() override {
    // The interface's destructor writes the save slots through g_MainIni, so it has to run before
    // the settings are deleted.
    m_Interface.reset();
    delete g_MainIni;
    g_MainIni = nullptr;
    CTestDir::TearDown();
  }
  // Built on the first call, so a test can change the settings or start sound beforehand. After
  // m_Interface is reset, the next call builds a new one from the settings as they then stand.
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

// Numbers outside the table are moved to its ends: -5 starts like 0, and 500 starts like 36.
TEST_F(COvInterfaceTest, StartAtCheckpointTakesTheTableEntryWithinItsBounds) {
  struct {
    int m_N, m_Part, m_Var0;
  } const cases[] = {
      {0, 16001, 0},   {-5, 16001, 0},  {1, 16008, 0},   {4, 16002, 12}, {9, 16004, 30},
      {30, 16006, 65}, {34, 16005, 50}, {35, 16006, 60}, {36, 16007, 0}, {500, 16007, 0},
  };
  COvInterfaceEx& ov = Interface();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_N);
    CaptureStdout();
    ov.StartAtCheckpoint(c.m_N);
    GetCapturedStdout();
    // Starting only requests the part and sets the first variable; this test runs no machine frame
    // that would carry out the request.
    EXPECT_EQ(Machine().m_RequestedPart, c.m_Part);
    EXPECT_EQ(Machine().m_Var[0], c.m_Var0);
  }
}

// A report is looked up by part and variable together, and failing that by the part's first entry:
// 16004 at 29 is not listed and gives checkpoint 8. An unknown part leaves the slot as it was,
// which is why the last step expects 34 again.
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
    // The setting holds the checkpoint plus one, so checkpoint 34 is stored as 35. The default of
    // -1 makes a missing setting fail the check.
    EXPECT_EQ(g_MainIni->GetInt("Game", "GameSlot", -1), s.m_Slot + 1);
  }
  EXPECT_EQ(ov.m_UnlockMask[0], 3u | 1u << 8 | 1u << 13);
  // Each mask holds 32 checkpoints, so checkpoint 34 is bit 2 of the second.
  EXPECT_EQ(ov.m_UnlockMask[1], 1u << (34 - 32));

  // The same report again writes nothing.
  g_MainIni->SetNumber("Game", "GameSlot", 99);
  // 99 is a marker: a write would have put 35 back in its place.
  ov.ReportProgress(16999, 0);
  EXPECT_EQ(g_MainIni->GetInt("Game", "GameSlot", -1), 99);
}

// Checkpoint 31 is the top bit of the first mask, so 0x80000003 is stored as the negative number
// -2147483645. Reading it back must give the same bits, with checkpoints 0, 1 and 31 open.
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
  // This second interface gets its masks from the settings the first one left behind.
  COvInterfaceEx& again = Interface();
  EXPECT_EQ(again.m_UnlockMask[0], 0x80000003u);
  EXPECT_EQ(again.m_UnlockMask[1], 8u);
}

// Without a reported checkpoint the call returns 0. After the report it returns 1 and requests
// that checkpoint's part and variable.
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

// The order of choice is the remastered file when that setting is on, then the file with B added
// to its name, then the plain one. The first two play at twice the rate. The interface lives
// through all the cases, so the setting and the folder must count at each choice and not only when
// it is built.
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
      // After the last name find returns npos, which min turns into the length; at then becomes
      // the length plus one and ends the loop.
      const size_t end = std::min(files.find(';', at), files.size());
      // Four bytes are no playable sound, but without a sound system only the file's presence
      // matters here.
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
    // Handles count from 1, so that 0 can mean failure; the table itself counts from 0.
    EXPECT_FLOAT_EQ(ov.m_VmSound[handle - 1].m_RateScale, c.m_RateScale);
    EXPECT_EQ(ov.m_VmSound[handle - 1].m_Family, 0) << "no sound families without sound";
    // Even without sound the play returns its channel plus one, 3 for channel 2.
    EXPECT_EQ(ov.PlayVmSound(handle, 40, 11025, 2), 3);
    ASSERT_EQ(chdir(".."), 0);
  }
}

// Loading the same name again takes a new row each time, so the handles run from 1 up to the
// limit. One more load returns 0 and leaves the count alone.
TEST_F(COvInterfaceTest, TheSoundTableStopsAtItsLimit) {
  COvInterfaceEx& ov = Interface();
  ov.ResetVmSounds();
  for (int i = 0; i < COvInterface::MAX_VM_SOUNDS; ++i) ASSERT_EQ(ov.LoadVmSound("a.wav", i), i + 1);
  EXPECT_EQ(ov.LoadVmSound("a.wav", 0), 0);
  EXPECT_EQ(ov.m_VmSoundCount, COvInterface::MAX_VM_SOUNDS);
}

// An id without a text gives an empty string and not a null pointer, which EXPECT_STREQ would tell
// apart.
TEST_F(COvInterfaceTest, TextsComeFromTheBuiltInTableByCode) {
  COvInterfaceEx& ov = Interface();
  EXPECT_STREQ(ov.GetGameText(1), "A SMALL ADVENTURE");
  EXPECT_STREQ(ov.GetGameText(10), "ONWARD, TO THE RIGHT!") << "id 10 is the ninth code, 008";
  EXPECT_STREQ(ov.GetGameText(9), "") << "an id absent from the table draws nothing";
  EXPECT_STREQ(ov.GetGameText(0), "");
}

TEST_F(COvInterfaceTest, MissingDataFilesWarnWhenAsked) {
  COvInterfaceEx& ov = Interface();
  // Starts as something other than null, so the check below proves that a failed load clears the
  // pointer.
  BYTE* buffer = reinterpret_cast<BYTE*>(1);
  CaptureStdout();
  EXPECT_EQ(ov.LoadDataFile("NOPE.DAT", &buffer, 1), 0);
  // The last argument turns the warning off: two failed loads must print just one line.
  EXPECT_EQ(ov.LoadDataFile("NOPE.DAT", &buffer, 0), 0);
  EXPECT_EQ(GetCapturedStdout(), "Warning: can't find file 'NOPE.DAT'\n");
  EXPECT_EQ(buffer, nullptr);

  WriteFile("dlx/BIG.DAT", std::string(10, 'x'));
  char small[4] = {};
  CaptureStdout();
  // Only what fits is copied, 4 of the 10 bytes, and that count is returned. No room is left for a
  // closing zero, so the check below gives the length itself.
  EXPECT_EQ(ov.LoadDataFileInto("BIG.DAT", small, sizeof small, 1), 4);
  EXPECT_NE(GetCapturedStdout().find("larger"), std::string::npos);
  EXPECT_EQ(std::string(small, 4), "xxxx");
}

}  // namespace

namespace {

// The step is repeated until it lands on an open checkpoint: from 5 by -2 it passes 3, which is
// locked, and stops at 1. Running off either end keeps the old index, or goes on from the other
// end when wrapping.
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

// With only checkpoint 4 open, a wrapping move finds no other place to stop, so the search has to
// end by itself and keep 4, for a step of -3 as well.
TEST_F(COvInterfaceTest, AMoveThatComesBackKeepsTheIndex) {
  COvInterfaceEx& ov = Interface();
  ov.m_UnlockMask[0] = 1u << 4;
  ov.m_UnlockMask[1] = 0;
  EXPECT_EQ(ov.SlideCheckpoint(4, 1, 1), 4);
  EXPECT_EQ(ov.SlideCheckpoint(4, -3, 1), 4);
}

}  // namespace

namespace {

// The machine's sounds through the framework's live sound families: sound is
// started from the settings with a sound ini of two effect families (4 and 5,
// the families of the first two machine sound rows) and mixed by hand, so a
// test reads back the playing buffers and pulls the mixer's output. The sound
// is a steady tone of half the full scale at the output's rate: each output
// sample is 0.5 times the buffer's gain.
class COvSoundTest : public COvInterfaceTest {
 protected:
  static constexpr int RATE = 48000;

  void SetUp() override {
    COvInterfaceTest::SetUp();
    // Switched on before any sound starts, so that buffers advance only when a test calls the
    // mixer.
    DSoundSetManualMixing(TRUE);
    // RATE samples make one second of sound, and 16384 is half of 32768. One mix takes 64 frames,
    // so the tone does not run out during a test.
    WriteFile("dlx/tone.wav", WaveFile16(1, RATE, std::vector<int>(RATE, 16384)));
    WriteFile("Sound/Sound.ini", "[SoundFx]\r\nNbSounds=2\r\n");
  }
  // Goes from user to owner: the interface first, then the sound families with their buffers, then
  // the sound system. The globals are cleared so that the next test starts without sound.
  void TearDown() override {
    m_Interface.reset();
    delete[] g_SoundFamilies;
    g_SoundFamilies = nullptr;
    g_SoundFamilyCount = 0;
    if (g_SoundSystem) g_SoundSystem->Release();
    delete g_SoundSystem;
    g_SoundSystem = nullptr;
    DSoundSetManualMixing(FALSE);
    COvInterfaceTest::TearDown();
  }

  // Starts sound with Sound/PanChange as given and loads the tone as the
  // machine sounds of `rows` rows; the first row's handle.
  int StartWithTone(int panChange, int rows = 1) {
    g_MainIni->SetString("Sound", "Path", "Sound");
    // With the music off, the tone is the only thing in the mix.
    g_MainIni->SetNumber("Sound", "MusicOn", 0);
    // Has to be set before InitSound and the loading, because it decides whether the buffers get a
    // pan control at all.
    g_MainIni->SetNumber("Sound", "PanChange", panChange);
    CaptureStdout();
    InitSound();
    GetCapturedStdout();
    COvInterfaceEx& ov = Interface();
    ov.ResetVmSounds();  // the machine's own sounds, absent from this data folder, took the families first
    int first = 0;
    for (int row = 0; row < rows; ++row) {
      const int handle = ov.LoadVmSound("tone.wav", row + 1);
      if (row == 0) first = handle;
    }
    return first;
  }
  // The buffer of a machine sound row's instance (the instance is the channel).
  static LPDIRECTSOUNDBUFFER Instance(int channel, int row = 0) {
    // Gives null when the family or the instance does not exist, so tests can assert on it before
    // they use the buffer.
    SoundFamily* family = GetSoundFamily(SOUND_MENU_FAMILIES + row);
    if (!family || channel >= family->m_Count || !family->m_Sounds[channel]) return nullptr;
    return family->m_Sounds[channel]->GetBuffer(0);
  }
  static LONG Volume(int channel) {
    // DirectSound volumes run from -10000 to 0, so a 1 coming back means that the call failed.
    LONG volume = 1;
    Instance(channel)->GetVolume(&volume);
    return volume;
  }
  static DWORD Status(int channel, int row = 0) {
    DWORD status = 0;
    Instance(channel, row)->GetStatus(&status);
    // Other status bits, such as where the buffer is kept, are masked out so that the result can
    // be compared whole.
    return status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  }
  // The mixer's next 64 frames; the last one's left and right.
  static std::pair<float, float> Mix() {
    // Left and right samples alternate, so the last two floats are frame 63. Each call also moves
    // the playing sounds on by 64 frames.
    std::vector<float> out(2 * 64);
    DSoundMixForTest(out.data(), 64);
    return {out[out.size() - 2], out[out.size() - 1]};
  }
};

// The heard level follows from the buffer's: -551 is -5.51 decibels, a gain of 10^(-5.51 / 20) =
// 0.530, and half of that is 0.265. Each volume differs from the one before, so each play has to
// set it.
TEST_F(COvSoundTest, AMachineVolumePlaysAtTheSquareRootOfItsShareOfSixtyThree) {
  const int tone = StartWithTone(1);
  ASSERT_GT(tone, 0);
  ASSERT_NE(Instance(1), nullptr);
  struct {
    int m_Volume;
    LONG m_Buffer;  // hundredths of a decibel
    float m_Heard;  // 0.5 x the gain
  } const cases[] = {
      {63, 0, 0.5f}, {40, -551, 0.26514f}, {16, -1574, 0.08165f}, {1, -4042, 0.004764f}, {0, -10000, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Volume);
    EXPECT_EQ(Interface().PlayVmSound(tone, c.m_Volume, RATE, 1), 2);
    EXPECT_EQ(Volume(1), c.m_Buffer);
    const std::pair<float, float> heard = Mix();
    EXPECT_EQ(heard.first, 0.0f) << "channel 1 plays on the right only";
    EXPECT_NEAR(heard.second, c.m_Heard, 2e-5f);
  }
}

TEST_F(COvSoundTest, TheVolumeIsSetAgainOnlyAfterTheVolumesAreReset) {
  const int tone = StartWithTone(1);
  COvInterfaceEx& ov = Interface();
  ov.PlayVmSound(tone, 40, RATE, 0);
  ASSERT_EQ(Volume(0), -551);
  // The effects volume changes the buffer behind the interface's back; the
  // same machine volume again leaves it until the volumes are reset.
  Instance(0)->SetVolume(-3000);
  ov.PlayVmSound(tone, 40, RATE, 0);
  EXPECT_EQ(Volume(0), -3000);
  ov.PlayVmSound(tone, 40, RATE, 2);
  EXPECT_EQ(Volume(2), -551) << "each channel keeps its own last volume";
  // Once the remembered volumes are dropped, the same 40 counts as a change and takes the buffer
  // from -3000 back to -551.
  ov.ResetVmVolumes();
  ov.PlayVmSound(tone, 40, RATE, 0);
  EXPECT_EQ(Volume(0), -551);
}

TEST_F(COvSoundTest, EvenChannelsPlayOnTheLeftAndOddChannelsOnTheRight) {
  const int tone = StartWithTone(1);
  COvInterfaceEx& ov = Interface();
  for (int channel = 0; channel < COvInterface::NUM_VM_CHANNELS; ++channel) {
    SCOPED_TRACE(channel);
    LPDIRECTSOUNDBUFFER buffer = Instance(channel);
    ASSERT_NE(buffer, nullptr);
    buffer->SetPan(0);  // the load panned it already: the play must pan it again
    EXPECT_EQ(ov.PlayVmSound(tone, 63, RATE, channel), channel + 1);
    LONG pan = 0;
    EXPECT_EQ(buffer->GetPan(&pan), DS_OK);
    // These are the ends of DirectSound's pan range: -10000 silences the right side and 10000 the
    // left.
    EXPECT_EQ(pan, channel % 2 ? 10000 : -10000);
    const std::pair<float, float> heard = Mix();
    EXPECT_FLOAT_EQ(heard.first, channel % 2 ? 0.0f : 0.5f);
    EXPECT_FLOAT_EQ(heard.second, channel % 2 ? 0.5f : 0.0f);
    // A tone left playing would add to the next channel's mix.
    buffer->Stop();
  }
}

// With PanChange at 0 the buffers are made without a pan control, so GetPan is refused. The play
// must work all the same and give both sides the full 0.5.
TEST_F(COvSoundTest, WithoutPanControlEveryChannelPlaysOnBothSides) {
  const int tone = StartWithTone(0);
  for (int channel = 0; channel < COvInterface::NUM_VM_CHANNELS; ++channel) {
    SCOPED_TRACE(channel);
    Interface().PlayVmSound(tone, 63, RATE, channel);
    LONG pan = 0;
    EXPECT_EQ(Instance(channel)->GetPan(&pan), DSERR_CONTROLUNAVAIL);
    const std::pair<float, float> heard = Mix();
    EXPECT_FLOAT_EQ(heard.first, 0.5f);
    EXPECT_FLOAT_EQ(heard.second, 0.5f);
    Instance(channel)->Stop();
  }
}

TEST_F(COvSoundTest, StoppingAChannelStopsALoopingSoundOnly) {
  const int tone = StartWithTone(1);
  COvInterfaceEx& ov = Interface();
  // Looping belongs to the loaded sound and is set before the play that uses it.
  ov.SetVmSoundLoop(tone, 1);
  ov.PlayVmSound(tone, 63, RATE, 2);
  EXPECT_EQ(Status(2), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // Takes the number the play returned, the channel plus one, so 3 stops channel 2.
  ov.StopVmChannel(3, 0);
  EXPECT_EQ(Status(2), 0u);
  EXPECT_EQ(Mix(), std::make_pair(0.0f, 0.0f));

  // A sound that does not loop plays to its end.
  ov.SetVmSoundLoop(tone, 0);
  ov.PlayVmSound(tone, 63, RATE, 1);
  ov.StopVmChannel(2, 0);
  EXPECT_EQ(Status(1), DSBSTATUS_PLAYING);
  EXPECT_FLOAT_EQ(Mix().second, 0.5f);
}

TEST_F(COvSoundTest, StopAllEndsEveryLoopingSoundAndLetsTheOthersPlayOn) {
  // Two rows give two handles in a row, so one sound can loop while the other plays once.
  const int looping = StartWithTone(1, 2), once = looping + 1;
  COvInterfaceEx& ov = Interface();
  ov.SetVmSoundLoop(looping, 1);
  ov.PlayVmSound(looping, 63, RATE, 0);
  ov.PlayVmSound(looping, 63, RATE, 2);
  ov.PlayVmSound(once, 63, RATE, 1);
  // Channels 0 and 2 add up on the left to 0.5 + 0.5 = 1.0; channel 1 alone gives 0.5 on the
  // right.
  EXPECT_EQ(Mix(), std::make_pair(1.0f, 0.5f));
  ov.StopAllVmSounds();
  EXPECT_EQ(Status(0), 0u);
  EXPECT_EQ(Status(2), 0u);
  // The second sound has the next family, so its buffer is looked up with row 1.
  EXPECT_EQ(Status(1, 1), DSBSTATUS_PLAYING);
  EXPECT_EQ(Mix(), std::make_pair(0.0f, 0.5f));
}

}  // namespace
