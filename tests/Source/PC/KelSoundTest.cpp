/*
 * Drives SoundSystem, CSound and WaveFile with DirectSound mixing switched to manual, so time
 * passes for the buffers just when a test asks for frames. A typical test writes a small wave file
 * into the test directory, has the system create a sound from it with some number of buffers,
 * plays it, and then compares mixed samples, buffer status or play position with values worked out
 * by hand. The fixture owns the system and one sound, and deletes the sound before it releases the
 * system. Device capabilities, added resources and open paks are shared beyond a single test, so
 * they are reset after each one.
 */
#include <gtest/gtest.h>

#include <dsoundtesthooks.h>
#include <libloaderapi.h>

#include <string>
#include <vector>

#include "KelPak.h"
#include "KelSound.h"
#include "PakBuilder.h"
#include "TestDir.h"
#include "WaveBuilder.h"

namespace {

// Frequency control is what lets the tests call SetFrequency on the buffers and Play set a rate of
// its own.
const DWORD FLAGS = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;

// Gives each test an initialized system, an empty m_Sound and helpers that read one buffer by its
// index. The index must be below the number of buffers created, since GetBuffer returns null past
// the end and the helpers don't check.
class SoundTest : public CTestDir {
 protected:
  // Manual mixing is switched on before the system starts, so no frame is consumed outside Mix and
  // positions stay exact.
  void SetUp() override {
    CTestDir::SetUp();
    DSoundSetManualMixing(TRUE);
    ASSERT_EQ(m_System.Initialize(nullptr, DSSCL_PRIORITY, 1, 22050, 16), S_OK);
  }
  // The sound goes first because its buffers came from the system. The null capabilities undo an
  // override left by a test, and the base class is torn down last, in the reverse order of SetUp.
  void TearDown() override {
    delete m_Sound;
    m_System.Release();
    DSoundSetCapsForTest(nullptr);
    PlatClearResources();
    CloseAllPaks();
    CTestDir::TearDown();
  }
  // Advances playback by this many frames. The result is interleaved stereo: frame i has its left
  // value at index 2 * i, so out[2] is the second frame, not the third sample.
  std::vector<float> Mix(int frames) {
    std::vector<float> out(frames * 2);
    DSoundMixForTest(out.data(), frames);
    return out;
  }
  DWORD Status(DWORD buffer) {
    DWORD status = 0;
    m_Sound->GetBuffer(buffer)->GetStatus(&status);
    return status;
  }
  // The play position in bytes, not frames: a 16-bit mono buffer moves 2 for each sample.
  DWORD Position(DWORD buffer) {
    DWORD play = 0;
    m_Sound->GetBuffer(buffer)->GetCurrentPosition(&play, nullptr);
    return play;
  }

  SoundSystem m_System;
  // Owned by the fixture. It may stay null, since TearDown's delete accepts that.
  CSound* m_Sound = nullptr;
};

TEST_F(SoundTest, TheFourthPlayOfThreeBuffersTakesBufferZeroWhereItIs) {
  WriteFile("Boom.wav", WaveFile16(1, 48000, std::vector<int>(1000, 3000)));
  // The name differs from the written file in case, so the lookup has to ignore case. All samples
  // are equal, which makes the mixed sum independent of how far each voice has got.
  ASSERT_EQ(m_System.CreateSound(&m_Sound, "boom.WAV", FLAGS, DS3DALG_DEFAULT, 3), S_OK);
  EXPECT_EQ(m_Sound->GetBuffer(3), nullptr);
  for (DWORD i = 0; i < 3; ++i) {
    ASSERT_EQ(m_Sound->Play(0, 0, 0), S_OK);
    EXPECT_TRUE(Status(i) & DSBSTATUS_PLAYING) << i;
    Mix(10);
  }
  // Three voices of the same samples, started 10 frames apart.
  EXPECT_NEAR(Mix(1)[0], 3.0f * 3000.0f / 32768.0f, 1e-5);
  // Buffer 0 has heard 10 + 10 + 10 + 1 = 31 frames, at one 16-bit sample per frame.
  EXPECT_EQ(Position(0), 31u * 2);
  ASSERT_EQ(m_Sound->Play(0, 0, 0), S_OK);
  EXPECT_EQ(Position(0), 31u * 2);  // still playing on from where it was
  EXPECT_TRUE(m_Sound->IsPlaying());
  // Reset rewinds the buffers, those started later included.
  m_Sound->Reset();
  EXPECT_EQ(Position(0), 0u);
  EXPECT_EQ(Position(2), 0u);
  m_Sound->Stop();
  EXPECT_FALSE(m_Sound->IsPlaying());
}

TEST_F(SoundTest, ALostBufferIsRefilledBeforeItPlays) {
  WriteFile("a.wav", WaveFile16(1, 48000, {1000, 2000, 3000, 4000}));
  ASSERT_EQ(m_System.CreateSound(&m_Sound, "a.wav", FLAGS, DS3DALG_DEFAULT, 2), S_OK);
  // Looping keeps the four-sample buffer playing, so the silence checked below comes from the loss
  // and not from reaching the end.
  m_Sound->Play(0, DSBPLAY_LOOPING, 0);
  Mix(1);
  DSoundLoseBuffersForTest();
  EXPECT_TRUE(Status(0) & DSBSTATUS_BUFFERLOST);
  EXPECT_FALSE(m_Sound->IsPlaying());
  EXPECT_EQ(Mix(1)[0], 0.0f);
  // Play restores and refills it from the open reader, every buffer back at the start.
  ASSERT_EQ(m_Sound->Play(0, 0, 0), S_OK);
  EXPECT_FALSE(Status(0) & DSBSTATUS_BUFFERLOST);
  // The first two samples in order show both that the data was loaded again and that playback
  // began at its start.
  const auto out = Mix(2);
  EXPECT_NEAR(out[0] * 32768.0f, 1000.0f, 0.01f);
  EXPECT_NEAR(out[2] * 32768.0f, 2000.0f, 0.01f);
}

TEST_F(SoundTest, PlayClampsTheFrequency) {
  WriteFile("a.wav", WaveFile16(1, 22050, std::vector<int>(100, 0)));
  ASSERT_EQ(m_System.CreateSound(&m_Sound, "a.wav", FLAGS, DS3DALG_DEFAULT, 1), S_OK);
  // A request below 100 or above 200000 is moved to that limit; 0 asks for the file's own rate,
  // here 22050.
  struct Case {
    DWORD asked, played;
  } cases[] = {{50, 100}, {300000, 200000}, {0, 22050}, {44100, 44100}};
  for (const Case& c : cases) {
    ASSERT_EQ(m_Sound->Play(0, 0, c.asked), S_OK) << c.asked;
    DWORD f = 0;
    m_Sound->GetBuffer(0)->GetFrequency(&f);
    EXPECT_EQ(f, c.played) << c.asked;
    m_Sound->Stop();
  }
}

TEST_F(SoundTest, LoadsFromDiskPakOrResourceAndRefusesBadFiles) {
  // The samples are unsigned 8-bit with silence at 0x80: 0x90 is 144 - 128 = 16 and 0x70 is 112 -
  // 128 = -16, the values expected from the mix. The LIST chunk, with its odd size of 3, stands
  // before the data, so the loader has to skip it to find the samples.
  const std::string good = Riff(Chunk("fmt ", FmtBody(1, 11025, 8)) + Chunk("LIST", "odd") +
                                Chunk("data", std::string("\x90\x70\x80\xff\x80\x80\x80\x80", 8)));
  WriteFile("Data/Pak01.Pak", CPakBuilder().Add("Sounds/InPak.wav", good).Bytes());
  ASSERT_NE(OpenPak("Data\\Pak01.Pak", 0, 0), nullptr);
  WriteFile("Sounds/OnDisk.wav", good);
  PlatAddResource("Chime", "WAV", good.data(), DWORD(good.size()));
  std::string cut = good;
  cut.resize(cut.size() - 2);  // "data" says 8 bytes; 6 are there
  WriteFile("cut.wav", cut);
  WriteFile("avi.wav", Riff(Chunk("fmt ", FmtBody(1, 11025, 8)) + Chunk("data", "ab"), "AVI "));
  // The format is cut to 14 bytes, before its bits per sample, so it can't describe the data.
  WriteFile("shortfmt.wav", Riff(Chunk("fmt ", FmtBody(1, 11025, 8).substr(0, 14)) + Chunk("data", "ab")));
  WriteFile("nodata.wav", Riff(Chunk("fmt ", FmtBody(1, 11025, 8))));
  struct Case {
    const char* name;
    HRESULT result;
    DWORD bytes;
  } cases[] = {
      {"Sounds\\OnDisk.wav", S_OK, 8},
      {"Sounds\\InPak.wav", S_OK, 8},
      {"chime", S_OK, 8},
      {"cut.wav", S_OK, 6},
      {"avi.wav", E_FAIL, 0},
      {"shortfmt.wav", E_FAIL, 0},
      {"nodata.wav", E_FAIL, 0},
      {"missing.wav", E_FAIL, 0},
  };
  for (const Case& c : cases) {
    // Starts null so that a failed creation can be seen to leave no sound behind.
    CSound* sound = nullptr;
    EXPECT_EQ(m_System.CreateSound(&sound, c.name, FLAGS, DS3DALG_DEFAULT, 2), c.result) << c.name;
    if (c.result != S_OK) {
      EXPECT_EQ(sound, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(sound, nullptr);
    DSBCAPS caps{};
    sound->GetBuffer(1)->GetCaps(&caps);
    EXPECT_EQ(caps.dwBufferBytes, c.bytes) << c.name;
    // The duplicate sounds the samples loaded into the first buffer.
    sound->GetBuffer(1)->SetFrequency(48000);
    // At 48000 each mixed frame takes one sample; at the file's 11025 the second frame would not
    // yet have reached the second sample.
    sound->GetBuffer(1)->Play(0, 0, 0);
    const auto out = Mix(2);
    EXPECT_FLOAT_EQ(out[0], 16.0f / 128.0f) << c.name;
    EXPECT_FLOAT_EQ(out[2], -16.0f / 128.0f) << c.name;
    delete sound;
  }
}

// A buffer holds whole sample blocks only: data cut inside a block, or
// declared with a size that ends inside one, loads without its broken block.
TEST_F(SoundTest, DataEndingInsideASampleBlockLoadsItsWholeBlocks) {
  const std::string fmt = Chunk("fmt ", FmtBody(1, 11025, 16));
  // As fractions of 32768 these are 0.125, -0.125, 0.25 and 0.0625. Seven bytes hold three whole
  // 2-byte blocks, so 6 bytes are loaded and the last value must not be heard. A single byte holds
  // no block at all, and creation fails.
  const std::string samples = Pcm16({0x1000, -0x1000, 0x2000, 0x0800});
  std::string cut = Riff(fmt + Chunk("data", samples));
  cut.resize(cut.size() - 1);  // "data" says 8 bytes; 7 are there
  WriteFile("cut.wav", cut);
  WriteFile("odd.wav", Riff(fmt + Chunk("data", samples.substr(0, 7))));  // "data" says 7 bytes
  WriteFile("one.wav", Riff(fmt + Chunk("data", samples.substr(0, 1))));
  struct Case {
    const char* name;
    HRESULT result;
    DWORD bytes;
  } cases[] = {{"cut.wav", S_OK, 6}, {"odd.wav", S_OK, 6}, {"one.wav", E_FAIL, 0}};
  for (const Case& c : cases) {
    CSound* sound = nullptr;
    ASSERT_EQ(m_System.CreateSound(&sound, c.name, FLAGS, DS3DALG_DEFAULT, 1), c.result) << c.name;
    if (c.result != S_OK) continue;
    DSBCAPS caps{};
    sound->GetBuffer(0)->GetCaps(&caps);
    EXPECT_EQ(caps.dwBufferBytes, c.bytes) << c.name;
    sound->GetBuffer(0)->SetFrequency(48000);
    sound->GetBuffer(0)->Play(0, 0, 0);
    const auto out = Mix(4);
    EXPECT_FLOAT_EQ(out[0], 0.125f) << c.name;
    EXPECT_FLOAT_EQ(out[2], -0.125f) << c.name;
    EXPECT_FLOAT_EQ(out[4], 0.25f) << c.name;
    EXPECT_FLOAT_EQ(out[6], 0.0f) << c.name;  // the broken fourth sample is not played
    delete sound;
  }
}

TEST_F(SoundTest, CreateSoundRefusesBadArguments) {
  WriteFile("a.wav", WaveFile16(1, 22050, {1, 2}));
  // A recognizable non-null value that is compared but never dereferenced: it shows that a refused
  // call leaves the caller's pointer as it was.
  CSound* untouched = reinterpret_cast<CSound*>(&m_System);
  EXPECT_EQ(m_System.CreateSound(nullptr, "a.wav", FLAGS, DS3DALG_DEFAULT, 1), E_INVALIDARG);
  EXPECT_EQ(m_System.CreateSound(&untouched, nullptr, FLAGS, DS3DALG_DEFAULT, 1), E_INVALIDARG);
  EXPECT_EQ(m_System.CreateSound(&untouched, "a.wav", FLAGS, DS3DALG_DEFAULT, 0), E_INVALIDARG);
  EXPECT_EQ(untouched, reinterpret_cast<CSound*>(&m_System));
  // A GUID that is no known 3D algorithm. The result goes to m_Sound, so TearDown frees any sound
  // that comes with it.
  const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(m_System.CreateSound(&m_Sound, "a.wav", FLAGS, other, 1), DS_NO_VIRTUALIZATION);
  // Never initialized, so each call on it must report that instead of reaching for a device.
  SoundSystem off;
  EXPECT_EQ(off.CreateSound(&untouched, "a.wav", FLAGS, DS3DALG_DEFAULT, 1), CO_E_NOTINITIALIZED);
  EXPECT_EQ(off.SetPrimaryFormat(1, 22050, 16), CO_E_NOTINITIALIZED);
}

TEST_F(SoundTest, WaveFileKeepsTheExtraFormatBytesOfOtherFormats) {
  std::string fmt = FmtBody(1, 22050, 4);
  fmt[0] = 2;  // not PCM: an extra size and its bytes follow
  // The size 2 in little-endian order, then the two extra bytes. The explicit length 4 is needed
  // because the literal contains a NUL.
  fmt += std::string("\x02\x00\xAB\xCD", 4);
  WriteFile("adpcm.wav", Riff(Chunk("fmt ", fmt) + Chunk("data", "abcd")));
  WaveFile wave;
  ASSERT_EQ(wave.Open("adpcm.wav"), S_OK);
  EXPECT_EQ(wave.GetFormat()->wFormatTag, 2);
  ASSERT_EQ(wave.GetFormat()->cbSize, 2);
  // The extra bytes follow directly behind the WAVEFORMATEX, in the same allocation.
  const BYTE* extra = reinterpret_cast<const BYTE*>(wave.GetFormat() + 1);
  EXPECT_EQ(extra[0], 0xAB);
  EXPECT_EQ(extra[1], 0xCD);
  BYTE got[8] = {};
  DWORD read = 0;
  EXPECT_EQ(wave.Read(got, 3, &read), S_OK);
  EXPECT_EQ(read, 3u);
  // Four bytes of data less the three already read leave one. A request beyond the end succeeds
  // and reports the shorter count.
  EXPECT_EQ(wave.Read(got + 3, 8, &read), S_OK);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "abcd");
  EXPECT_EQ(wave.Read(nullptr, 8, &read), E_INVALIDARG);
  wave.Close();
  EXPECT_EQ(wave.ResetFile(), CO_E_NOTINITIALIZED);
}

TEST_F(SoundTest, PrimaryFormatFollowsTheCardsCapabilities) {
  // The first two values are what the card offers, the next three what is asked for, the last
  // three what must come out. Zero channels gives stereo if the card has it, a card without stereo
  // gives mono, one with 8-bit alone gives 8 bits, and the rate is held within the card's range:
  // 96000 becomes 48000 and 50 becomes 100.
  struct Case {
    DWORD capsFlags, maxRate;
    DWORD channels, rate, bits;
    WORD wantChannels;
    DWORD wantRate;
    WORD wantBits;
  } cases[] = {
      {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT, 200000, 1, 22050, 16, 1, 22050, 16},
      {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT, 200000, 0, 22050, 16, 2, 22050, 16},
      {DSCAPS_PRIMARY16BIT, 200000, 2, 22050, 16, 1, 22050, 16},
      {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT, 200000, 2, 22050, 16, 2, 22050, 8},
      {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT, 48000, 2, 96000, 16, 2, 48000, 16},
      {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT, 48000, 2, 50, 16, 2, 100, 16},
  };
  for (const Case& c : cases) {
    DSCAPS caps{};
    caps.dwFlags = c.capsFlags;
    caps.dwMinSecondarySampleRate = 100;
    caps.dwMaxSecondarySampleRate = c.maxRate;
    DSoundSetCapsForTest(&caps);
    ASSERT_EQ(m_System.SetPrimaryFormat(c.channels, c.rate, c.bits), S_OK);
    WAVEFORMATEX f{};
    m_System.GetPrimaryBuffer()->GetFormat(&f, sizeof f, nullptr);
    EXPECT_EQ(f.nChannels, c.wantChannels) << c.capsFlags << " " << c.rate;
    EXPECT_EQ(f.nSamplesPerSec, c.wantRate) << c.capsFlags << " " << c.rate;
    EXPECT_EQ(f.wBitsPerSample, c.wantBits) << c.capsFlags << " " << c.rate;
    // Bytes per frame, such as 2 * 16 / 8 = 4; it has to follow the format granted, not the one
    // asked for.
    EXPECT_EQ(f.nBlockAlign, c.wantChannels * c.wantBits / 8);
    DWORD status = 0;
    m_System.GetPrimaryBuffer()->GetStatus(&status);
    // The primary buffer is left running after each change of format.
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
  }
}

// Uses its own system instead of the fixture's, because the fixture starts at the priority level.
// At the normal level the start creates no primary buffer; SetPrimaryFormat makes one on demand
// and prints the capabilities it found.
TEST(SoundSystemStart, NormalLevelLeavesThePrimaryAloneAndARestartSetsIt) {
  DSoundSetManualMixing(TRUE);
  SoundSystem system;
  ASSERT_EQ(system.Initialize(nullptr, DSSCL_NORMAL, 1, 22050, 16), S_OK);
  EXPECT_EQ(system.GetPrimaryBuffer(), nullptr);
  // The restart path sets the format at the normal level too.
  testing::internal::CaptureStdout();
  EXPECT_EQ(system.SetPrimaryFormat(1, 44100, 16), S_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\tSoundCaps: Freq min = 100; Freq max = 200000; PrimaryChannel = 2; Prim8b = 1; Prim16b = 1; 2nd8b = 1; "
            "2nd16 = 1\n");
  EXPECT_NE(system.GetPrimaryBuffer(), nullptr);
}

}  // namespace
