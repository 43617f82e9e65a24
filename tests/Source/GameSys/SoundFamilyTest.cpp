/*
 * Checks how sound families are built from the ini files and how one of their sounds is picked,
 * positioned and scaled. Start() writes both inis, runs InitSound and returns what it printed;
 * tests then call PlayFamilySound and read the results back from the DirectSound buffers. The four
 * menu families take indices 0 to 3 and the [SoundFx] ones follow from 4, so "Sound01" of
 * [SoundFx] is family 4. The random draw is replaced by s_Draw, and mixing is manual, so a started
 * sound stays busy until it is stopped or frames are pulled.
 */
#include <gtest/gtest.h>

#include <dsound.h>
#include <dsoundtesthooks.h>

#include <cmath>
#include <string>
#include <vector>

#include "GameSys.h"
#include "MenuSys.h"
#include "Mot3dInit.h"
#include "KelIni.h"
#include "KelSound.h"
#include "MusicChannel.h"
#include "SoundFamily.h"
#include "KelSystem.h"
#include "TestDir.h"
#include "WaveBuilder.h"

namespace {

float s_Draw = 0.0f;
float FixedDraw() { return s_Draw; }

// A main ini and a sound folder "Snd" with its Sound.ini; sounds are mixed by
// hand, so nothing plays unless a test pulls frames.
class SoundFamilies : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    DSoundSetManualMixing(TRUE);
    g_SoundPickDraw = FixedDraw;
    WriteFile("Snd/a.wav", WaveFile16(1, 22050, std::vector<int>(2000, 1000)));
    WriteFile("Snd/b.wav", WaveFile16(1, 22050, std::vector<int>(2000, 2000)));
  }
  // Families are deleted before the sound system because their sounds hold buffers created through
  // it. The time scale is a global that the formula test changes, so it is put back to 1.0 for the
  // tests that follow.
  void TearDown() override {
    delete[] g_SoundFamilies;
    g_SoundFamilies = nullptr;
    g_SoundFamilyCount = 0;
    if (g_SoundSystem) g_SoundSystem->Release();
    delete g_SoundSystem;
    g_SoundSystem = nullptr;
    g_TimeScale = 1.0;
    delete g_MainIni;
    g_MainIni = nullptr;
    CTestDir::TearDown();
  }
  // Starts sound with these [Sound] lines and this sound ini; the log it printed.
  std::string Start(const std::string& soundLines, const std::string& soundIni,
                    const std::string& iniName = "Snd/Sound.ini") {
    WriteFile("Orvale.Ini", "[Sound]\r\nPath=Snd\r\nMusicOn=0\r\n" + soundLines);
    WriteFile(iniName, soundIni);
    delete g_MainIni;
    g_MainIni = new CKelIni("Orvale.Ini");
    testing::internal::CaptureStdout();
    InitSound();
    return testing::internal::GetCapturedStdout();
  }
  LPDIRECTSOUNDBUFFER Buffer(int family, int sound) { return g_SoundFamilies[family].m_Sounds[sound]->GetBuffer(0); }
};

TEST_F(SoundFamilies, SoundIniGivesFamiliesWeightsAndWarnings) {
  const std::string log = Start("",
                                "[SoundFx]\r\nNbSounds=2\r\nSound01=  a.wav   2 x ,b.wav\r\nSound02=missing.wav\r\n"
                                "[Menu]\r\nSound02=a.wav 3, b.wav\r\nSound03=\r\n");
  ASSERT_EQ(g_SoundFamilyCount, 6);
  EXPECT_EQ(g_SoundReady, 1);
  struct Case {
    int family;
    std::vector<float> weights;
    std::vector<bool> loaded;
  } cases[] = {
      {4, {2, 1}, {true, true}}, {5, {1}, {false}}, {1, {3, 1}, {true, true}}, {0, {}, {}}, {2, {}, {}}, {3, {}, {}},
  };
  // A sound without a number weighs 1, so "a.wav 2 x ,b.wav" gives 2 and 1, total 3. A file that
  // fails to load keeps its place and weight with a null sound, as in family 5, so m_Count alone
  // does not prove that a sound can be played.
  for (const Case& c : cases) {
    const SoundFamily& f = g_SoundFamilies[c.family];
    ASSERT_EQ(f.m_Count, int(c.weights.size())) << c.family;
    float total = 0;
    for (int i = 0; i < f.m_Count; ++i) {
      EXPECT_EQ(f.m_Weights[i], c.weights[i]) << c.family << " " << i;
      EXPECT_EQ(f.m_Sounds[i] != nullptr, c.loaded[i]) << c.family << " " << i;
      total += c.weights[i];
    }
    EXPECT_EQ(f.m_TotalWeight, total) << c.family;
  }
  EXPECT_NE(log.find("Warning: too much space in Sound 'a.wav' of Family 'a.wav'\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Warning : can't load sound 'Sound02' 'Snd\\missing.wav'\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Info: 3 sounds were not loaded from InitSound\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n=====> Sound init <=====\n"), 0u);
}

TEST_F(SoundFamilies, FamilyCountAndSoundIniName) {
  struct Case {
    std::string soundLines, iniName, iniText;
    int families;
  } cases[] = {
      {"", "Snd/Sound.ini", "[SoundFx]\r\nNbSounds=600\r\n", 504},
      {"", "Snd/Sound.ini", "[SoundFx]\r\nNbSounds=-2\r\n", 4},
      {"", "Snd/Sound.ini", "", 5},
      {"SoundIni=7\r\n", "Snd/Sound07.ini", "[SoundFx]\r\nNbSounds=7\r\n", 11},
      {"SoundIni=123\r\n", "Snd/Sound<3.ini", "[SoundFx]\r\nNbSounds=12\r\n", 16},
      {"SoundOn=0\r\n", "Snd/Sound.ini", "[SoundFx]\r\nNbSounds=9\r\n", 0},
  };
  // The count is the four menu families plus NbSounds held within 0 to 500: 600 gives 504 and -2
  // gives 4. Without the key one effect family is assumed, hence 5. The ini number becomes two
  // characters, tens and units: 7 gives "07", while 123 has 12 tens and '0' + 12 is '<'. With
  // sound off no family remains, even after earlier cases made some.
  for (const Case& c : cases) {
    Start(c.soundLines, c.iniText, c.iniName);
    EXPECT_EQ(g_SoundFamilyCount, c.families) << c.iniName << " " << c.soundLines;
  }
}

TEST_F(SoundFamilies, WeightedPickPrefersIdleSounds) {
  Start("", "[Menu]\r\nSound02=a.wav 3, b.wav\r\n");
  struct Case {
    bool aPlaying;
    float draw;
    int chosen;
  } cases[] = {
      {false, 0.0f, 0}, {false, 0.74f, 0}, {false, 0.76f, 1}, {false, 1.0f, 1}, {true, 0.0f, 1}, {true, 1.0f, 1},
  };
  for (const Case& c : cases) {
    // An index of -1 stops the whole family, so each case starts with both sounds idle.
    g_SoundFamilies[1].Stop(-1);
    // Started directly on the sound and looping, so it is busy without going through the pick
    // being tested.
    if (c.aPlaying) g_SoundFamilies[1].m_Sounds[0]->Play(0, DSBPLAY_LOOPING, 0);
    s_Draw = c.draw;
    // With both idle the draw is scaled by the total weight 4: 0.74 gives 2.96, inside the first
    // 3, and 0.76 gives 3.04, which falls to b. A draw of 1.0 still lands on the last sound. While
    // a plays, only b's weight counts, so any draw picks b.
    EXPECT_EQ(PlayFamilySound(1, 0, 0, SOUND_NO_PAN, -1, 0, -1.0f), c.chosen) << c.aPlaying << " " << c.draw;
    EXPECT_TRUE(g_SoundFamilies[1].m_Sounds[c.chosen]->IsPlaying());
  }
  // Both busy: the whole weight is drawn from again.
  s_Draw = 0.5f;
  // The last case left both sounds playing. The draw gives 0.5 x 4 = 2, which lies within a's
  // weight of 3.
  EXPECT_EQ(PlayFamilySound(1, 0, 0, SOUND_NO_PAN, -1, 0, -1.0f), 0);
  EXPECT_EQ(PlayFamilySound(1, 0, 0, SOUND_NO_PAN, 7, 0, -1.0f), 1);  // an index past the end takes the last
  // A bad family index and an empty family return 0, the same value as picking the first sound, so
  // the result cannot tell whether anything played.
  EXPECT_EQ(PlayFamilySound(99, 0, 0, SOUND_NO_PAN, -1, 0, -1.0f), 0);
  EXPECT_EQ(PlayFamilySound(-1, 0, 0, SOUND_NO_PAN, -1, 0, -1.0f), 0);
  EXPECT_EQ(PlayFamilySound(2, 0, 0, SOUND_NO_PAN, -1, 0, -1.0f), 0);  // empty family
}

TEST_F(SoundFamilies, PanFrequencyAndVolumeFormulas) {
  Start("PanChange=1\r\n", "[Menu]\r\nSound01=a.wav\r\n");
  struct Case {
    int pan, frequency;
    double timeScale;
    float volume;
    LONG wantPan;
    DWORD wantFrequency;
    LONG wantVolume;
  } cases[] = {
      {300, 0, 1.0, -1.0f, 10000, 22050, 0},
      {-128, 0, 1.0, -1.0f, -5000, 22050, 0},
      {SOUND_NO_PAN, 100000, 1.0, 0.0f, -5000, 88000, -10000},
      {0, 0, 0.5, 0.5f, 0, 11025, -1591},
      {-300, 30000, 2.0, 1.0f, -10000, 60000, 0},
  };
  // The order of the cases matters: SOUND_NO_PAN leaves the buffer's pan alone, so the third case
  // still finds the -5000 of the second. Pan is scaled by 5000 / 128 and held within 10000 either
  // way, so 300 would be 11718 and becomes 10000. Frequency 0 means the file's own rate, and the
  // time scale multiplies it: 22050 x 0.5 = 11025. The upper limit is 88000. Volume 0.5 gives
  // (0.5^(1/4) - 1) x 10000 = -1591.
  for (const Case& c : cases) {
    g_TimeScale = c.timeScale;
    g_SoundFamilies[0].Stop(-1);
    PlayFamilySound(0, 0, 0, c.pan, -1, c.frequency, c.volume);
    LONG pan = 0, volume = 0;
    DWORD frequency = 0;
    Buffer(0, 0)->GetPan(&pan);
    Buffer(0, 0)->GetFrequency(&frequency);
    Buffer(0, 0)->GetVolume(&volume);
    EXPECT_EQ(pan, c.wantPan) << c.pan;
    EXPECT_EQ(frequency, c.wantFrequency) << c.frequency;
    EXPECT_EQ(volume, c.wantVolume) << c.volume;
  }
}

TEST_F(SoundFamilies, EffectsVolumeScalesEveryFamily) {
  Start("FxVolume=0.0625\r\n", "[SoundFx]\r\nSound01=b.wav\r\n[Menu]\r\nSound01=a.wav\r\n");
  EXPECT_FLOAT_EQ(g_FxVolume, 0.0625f);
  LONG volume = 0;
  Buffer(0, 0)->GetVolume(&volume);
  EXPECT_EQ(volume, -5000);  // 0.0625^(1/4) = 0.5
  Buffer(4, 0)->GetVolume(&volume);
  EXPECT_EQ(volume, -5000);
  // The setting is changed in memory and applied without another InitSound: 7.0 is clamped to 1.0,
  // and the buffers already loaded take the new volume.
  g_MainIni->SetNumber("Sound", "FxVolume", 7.0);
  ApplyFxVolumeBase();
  EXPECT_FLOAT_EQ(g_FxVolume, 1.0f);
  Buffer(4, 0)->GetVolume(&volume);
  EXPECT_EQ(volume, 0);
}

TEST_F(SoundFamilies, RestartRewindsAPlayingSound) {
  Start("", "[Menu]\r\nSound01=a.wav\r\n");
  CSound* sound = g_SoundFamilies[0].m_Sounds[0];
  // At 48000 Hz one source frame is used for each mixed frame, so 100 frames of 16-bit mono move
  // the position by 200 bytes.
  PlayFamilySound(0, 0, 0, SOUND_NO_PAN, 0, 48000, -1.0f);
  std::vector<float> out(200);
  DSoundMixForTest(out.data(), 100);
  DWORD position = 0;
  sound->GetBuffer(0)->GetCurrentPosition(&position, nullptr);
  EXPECT_EQ(position, 200u);
  PlayFamilySound(0, 0, 0, SOUND_NO_PAN, 0, 48000, -1.0f);
  sound->GetBuffer(0)->GetCurrentPosition(&position, nullptr);
  EXPECT_EQ(position, 200u);  // busy: plays on from where it is
  // The second argument asks for a restart, which takes the busy sound back to byte 0.
  PlayFamilySound(0, 1, 0, SOUND_NO_PAN, 0, 48000, -1.0f);
  sound->GetBuffer(0)->GetCurrentPosition(&position, nullptr);
  EXPECT_EQ(position, 0u);
}

TEST_F(SoundFamilies, SecondStartKeepsTheSystemAndReloads) {
  Start("Coop=0\r\n", "[Menu]\r\nSound01=a.wav\r\n");
  SoundSystem* first = g_SoundSystem;
  ASSERT_NE(first, nullptr);
  const std::string log = Start("Coop=0\r\n", "[Menu]\r\nSound01=b.wav\r\n");
  // The second InitSound must reuse the existing system object, while the families are built again
  // from the new ini.
  EXPECT_EQ(g_SoundSystem, first);
  EXPECT_EQ(log.find("Sound Init Failed"), std::string::npos) << log;
  EXPECT_EQ(g_SoundReady, 1);
  ASSERT_NE(g_SoundFamilies[0].m_Sounds[0], nullptr);
}

}  // namespace
