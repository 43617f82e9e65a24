/*
 * Checks the DirectSound layer by pulling mixed frames out of it and comparing them with numbers
 * worked out by hand. One fixture turns on manual mixing, creates a device and builds PCM buffers
 * from integer lists. Its tests play them, call Mix and read interleaved stereo floats, so each
 * Mix call also moves the playing buffers forward. Buffers listed in m_Buffers are released at
 * teardown before the device. The last test leaves manual mixing and runs PlaySoundA against the
 * real clock, so it must switch that mode off first.
 */
#include <gtest/gtest.h>

#include <dsound.h>
#include <dsoundtesthooks.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "TestDir.h"
#include "WaveBuilder.h"

namespace {

// Every test mixes by hand: no device runs, so positions move only when the
// test pulls frames.
class SoundMixer : public ::testing::Test {
 protected:
  // Manual mixing goes on before the device is created, so from the start frames move on request
  // alone.
  void SetUp() override {
    DSoundSetManualMixing(TRUE);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &m_Ds, nullptr), DS_OK);
    ASSERT_EQ(m_Ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  }
  // Buffers go before the device that made them. A test that creates a buffer without Make must
  // add it to m_Buffers or release it itself, as the primary buffer's test does.
  void TearDown() override {
    for (auto* b : m_Buffers) b->Release();
    m_Ds->Release();
  }

  // A buffer holding `samples` (16-bit, or 8-bit unsigned bytes when bits is 8).
  LPDIRECTSOUNDBUFFER Make(unsigned channels, unsigned rate, unsigned bits, const std::vector<int>& samples,
                           DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY) {
    // Byte rate and block align follow from the other fields: 2 channels at 48000 Hz and 16 bits
    // give 192000 bytes a second and 4 bytes a frame.
    WAVEFORMATEX f{WAVE_FORMAT_PCM,           WORD(channels), rate, rate * channels * bits / 8,
                   WORD(channels * bits / 8), WORD(bits),     0};
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = flags;
    // The list counts single samples, not frames: four 16-bit values are 8 bytes, which is four
    // mono frames or two stereo ones.
    desc.dwBufferBytes = DWORD(samples.size() * bits / 8);
    desc.lpwfxFormat = &f;
    LPDIRECTSOUNDBUFFER b = nullptr;
    EXPECT_EQ(m_Ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    // A function that returns a value can't use ASSERT, so a failed creation is recorded above and
    // the caller gets null.
    if (!b) return nullptr;
    void* p = nullptr;
    DWORD n = 0;
    // With DSBLOCK_ENTIREBUFFER the byte count passed in is ignored, so 0 will do, and n comes
    // back as the buffer's size.
    EXPECT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    // For 8 bits each int is narrowed to one byte, so callers pass 0 to 255. The string must hold
    // at least n bytes, because the copy below takes its length from the lock.
    const std::string bytes = bits == 16 ? Pcm16(samples) : std::string(samples.begin(), samples.end());
    std::memcpy(p, bytes.data(), n);
    b->Unlock(p, n, nullptr, 0);
    m_Buffers.push_back(b);
    return b;
  }

  // Frame i has its left sample at index 2i and its right one at 2i + 1. Calls follow on from each
  // other: a second Mix starts where the first ended.
  std::vector<float> Mix(int frames) {
    std::vector<float> out(frames * 2);
    DSoundMixForTest(out.data(), frames);
    return out;
  }

  LPDIRECTSOUND8 m_Ds = nullptr;
  std::vector<LPDIRECTSOUNDBUFFER> m_Buffers;
};

// A buffer at this rate gives one of its samples per mixed frame, which lets the tests below read
// their input back unchanged.
constexpr int RATE = 48000;

// Volume and pan are in hundredths of a decibel, so the gain is 10^(value / 2000): -600 gives
// 0.501187 and -2000 gives 0.1. A positive pan lowers the left side and a negative one the right,
// on top of the volume: -2000 with pan 2000 leaves 0.5 * 0.1 * 0.1 = 0.005 on the left.
TEST_F(SoundMixer, VolumeAndPanGains) {
  // 0.5 full scale, mono; the left and right outputs after volume and pan.
  struct Case {
    LONG volume, pan;
    float left, right;
  } cases[] = {
      {0, 0, 0.5f, 0.5f},           {-600, 0, 0.5f * 0.501187f, 0.5f * 0.501187f},
      {-2000, 0, 0.05f, 0.05f},     {-10000, 0, 0.0f, 0.0f},
      {0, 2000, 0.05f, 0.5f},    // 20 dB off the left
      {0, -4000, 0.5f, 0.005f},  // 40 dB off the right
      {0, 10000, 0.0f, 0.5f},       {0, -10000, 0.5f, 0.0f},
      {-2000, 2000, 0.005f, 0.05f},
  };
  for (const Case& c : cases) {
    // 16384 / 32768 is the 0.5 of the table, and 64 samples outlast the four frames mixed.
    LPDIRECTSOUNDBUFFER b = Make(1, RATE, 16, std::vector<int>(64, 16384));
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    const auto out = Mix(4);
    // Indices 2 and 3 are the two sides of the second frame.
    EXPECT_NEAR(out[2], c.left, 1e-5) << c.volume << " " << c.pan;
    EXPECT_NEAR(out[3], c.right, 1e-5) << c.volume << " " << c.pan;
    // The buffer lives until teardown with 60 samples unplayed, so without the stop it would add
    // to the next case's output.
    b->Stop();
  }
}

TEST_F(SoundMixer, ControlsNeedTheirCapsAndStayInRange) {
  // Flags of 0 ask for no controls, so each setter must refuse even a value that is in range.
  LPDIRECTSOUNDBUFFER plain = Make(1, RATE, 16, std::vector<int>(8, 0), 0);
  EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
  LPDIRECTSOUNDBUFFER b = Make(1, 22050, 16, std::vector<int>(8, 0));
  struct Case {
    DWORD frequency;
    HRESULT result;
    // What GetFrequency gives after the call. The rows share one buffer and depend on their order:
    // a refused value leaves the one before it, so 300000 still reads 200000, and 0 goes back to
    // the format's own 22050.
    DWORD reads;
  } cases[] = {{50, DSERR_INVALIDPARAM, 22050},
               {100, DS_OK, 100},
               {200000, DS_OK, 200000},
               {300000, DSERR_INVALIDPARAM, 200000},
               {0, DS_OK, 22050}};
  for (const Case& c : cases) {
    EXPECT_EQ(b->SetFrequency(c.frequency), c.result) << c.frequency;
    DWORD f = 0;
    b->GetFrequency(&f);
    EXPECT_EQ(f, c.reads) << c.frequency;
  }
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
}

TEST_F(SoundMixer, FrequencyResamplesByInterpolation) {
  // A ramp at half the output rate: every second output frame lies halfway.
  LPDIRECTSOUNDBUFFER b = Make(1, RATE / 2, 16, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000});
  // Each output frame advances half a sample, so frame 1 lies between 0 and 1000 and gives 500.
  b->Play(0, 0, 0);
  const auto out = Mix(6);
  const float expect[] = {0, 500, 1000, 1500, 2000, 2500};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i * 2] * 32768.0f, expect[i], 0.01f) << i;
  // Twice the output rate skips every other sample.
  b->Stop();
  // Stop keeps the position, here three samples in after six half steps, so the second part has to
  // rewind before it plays.
  b->SetCurrentPosition(0);
  b->SetFrequency(RATE * 2);
  b->Play(0, 0, 0);
  const auto fast = Mix(3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(fast[i * 2] * 32768.0f, 2000.0f * i, 0.01f) << i;
}

TEST_F(SoundMixer, StereoSamplesKeepTheirSides) {
  // Samples are interleaved: 8192 / 32768 = 0.25 on the left and -16384 / 32768 = -0.5 on the
  // right.
  LPDIRECTSOUNDBUFFER b = Make(2, RATE, 16, {8192, -16384, 8192, -16384});
  b->Play(0, 0, 0);
  const auto out = Mix(2);
  EXPECT_FLOAT_EQ(out[0], 0.25f);
  EXPECT_FLOAT_EQ(out[1], -0.5f);
}

TEST_F(SoundMixer, EightBitBuffersStartSilentAndDecodeAroundTheMiddle) {
  LPDIRECTSOUNDBUFFER fresh = nullptr;
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwBufferBytes = 16;
  desc.lpwfxFormat = &f;
  ASSERT_EQ(m_Ds->CreateSoundBuffer(&desc, &fresh, nullptr), DS_OK);
  m_Buffers.push_back(fresh);
  void* p = nullptr;
  DWORD n = 0;
  ASSERT_EQ(fresh->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(n, 16u);
  // Silence in unsigned 8-bit sound is 128. A buffer filled with zero bytes would play as -1.0,
  // the lowest level.
  EXPECT_EQ(std::string(static_cast<char*>(p), n), std::string(16, char(128)));
  fresh->Unlock(p, n, nullptr, 0);
  fresh->Play(0, 0, DSBPLAY_LOOPING);
  for (float v : Mix(8)) EXPECT_EQ(v, 0.0f);
  fresh->Stop();

  // A byte decodes as (value - 128) / 128: 192 gives 0.5, 64 gives -0.5, 255 just misses 1 at 127
  // / 128, and 0 gives -1.
  LPDIRECTSOUNDBUFFER b = Make(1, RATE, 8, {192, 64, 255, 0});
  b->Play(0, 0, 0);
  const auto out = Mix(4);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[2], -0.5f);
  EXPECT_FLOAT_EQ(out[4], 127.0f / 128.0f);
  EXPECT_FLOAT_EQ(out[6], -1.0f);
}

TEST_F(SoundMixer, LoopingWrapsAndOneShotStopsAtTheStart) {
  LPDIRECTSOUNDBUFFER loop = Make(1, RATE, 16, {1000, 2000, 3000});
  loop->Play(0, 0, DSBPLAY_LOOPING);
  DWORD status = 0;
  loop->GetStatus(&status);
  EXPECT_EQ(status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  // Seven frames over three samples wrap twice, and the seventh frame is the first sample again.
  const auto out = Mix(7);
  const int expect[] = {1000, 2000, 3000, 1000, 2000, 3000, 1000};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(out[i * 2] * 32768.0f, expect[i], 0.01f) << i;
  loop->Stop();

  LPDIRECTSOUNDBUFFER once = Make(1, RATE, 16, {1000, 2000, 3000});
  once->Play(0, 0, 0);
  const auto shot = Mix(5);
  // Index 4 is the third frame, which holds the last sample. Index 6 is the first frame past the
  // end and must be silent.
  EXPECT_NEAR(shot[4] * 32768.0f, 3000.0f, 0.01f);
  EXPECT_EQ(shot[6], 0.0f);
  once->GetStatus(&status);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
  // Starting at 99 shows that the 0 read below was written by the call.
  DWORD play = 99;
  once->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u);
}

TEST_F(SoundMixer, PlayOnABusyBufferKeepsItsPlaceAndStopKeepsIt) {
  LPDIRECTSOUNDBUFFER b = Make(1, RATE, 16, {100, 200, 300, 400, 500, 600});
  b->Play(0, 0, 0);
  // Takes 100 and 200. The second Play must not rewind, so the next frame is 300.
  Mix(2);
  b->Play(0, 0, 0);
  EXPECT_NEAR(Mix(1)[0] * 32768.0f, 300.0f, 0.01f);
  b->Stop();
  b->Play(0, 0, 0);
  EXPECT_NEAR(Mix(1)[0] * 32768.0f, 400.0f, 0.01f);
  // The buffer is still playing, so the jump takes effect on the next frame mixed.
  b->SetCurrentPosition(2);  // bytes: the second sample
  EXPECT_NEAR(Mix(1)[0] * 32768.0f, 200.0f, 0.01f);
}

TEST_F(SoundMixer, DuplicatesShareSamplesButNotState) {
  LPDIRECTSOUNDBUFFER a = Make(1, RATE, 16, {1000, 2000, 3000, 4000});
  a->SetVolume(-2000);
  LPDIRECTSOUNDBUFFER d = nullptr;
  ASSERT_EQ(m_Ds->DuplicateSoundBuffer(a, &d), DS_OK);
  // The duplicate is a buffer with a reference of its own, so it needs its own Release.
  m_Buffers.push_back(d);
  LONG v = 0;
  d->GetVolume(&v);
  EXPECT_EQ(v, -2000);  // parameters start as the original's
  d->SetVolume(0);
  // Samples written through the original are heard through the duplicate.
  void* p = nullptr;
  DWORD n = 0;
  a->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
  static_cast<std::int16_t*>(p)[0] = 8000;
  a->Unlock(p, n, nullptr, 0);
  a->Play(0, 0, 0);
  Mix(2);  // the original is two frames in
  d->Play(0, 0, 0);
  const auto out = Mix(1);
  // The original is at its third sample with a gain of 0.1 and the duplicate at its first with
  // full gain: 300 + 8000 = 8300.
  EXPECT_NEAR(out[0] * 32768.0f, 3000.0f * 0.1f + 8000.0f, 0.05f);
  DWORD sa = 0, sd = 0;
  a->Stop();
  a->GetStatus(&sa);
  d->GetStatus(&sd);
  EXPECT_EQ(sa & DSBSTATUS_PLAYING, 0u);
  EXPECT_EQ(sd & DSBSTATUS_PLAYING, DWORD(DSBSTATUS_PLAYING));
}

TEST_F(SoundMixer, PrimaryBufferTakesAFormatAtEveryLevelAndSetsTheMasterVolume) {
  // Replaces the priority level chosen in SetUp, so the format is set here at the normal level.
  ASSERT_EQ(m_Ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
  LPDIRECTSOUNDBUFFER primary = nullptr;
  ASSERT_EQ(m_Ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  EXPECT_EQ(primary->SetFormat(&f), DS_OK);
  WAVEFORMATEX back{};
  primary->GetFormat(&back, sizeof(back), nullptr);
  EXPECT_EQ(back.nSamplesPerSec, 22050u);
  WAVEFORMATEX bad{WAVE_FORMAT_PCM, 3, 22050, 0, 6, 16, 0};
  EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
  EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // The primary buffer's volume scales what the other buffers give: 0.5 * 0.1 = 0.05.
  primary->SetVolume(-2000);
  LPDIRECTSOUNDBUFFER b = Make(1, RATE, 16, std::vector<int>(4, 16384));
  b->Play(0, 0, 0);
  EXPECT_NEAR(Mix(1)[0], 0.05f, 1e-6);
  // This buffer isn't in m_Buffers, so it's released here, before teardown releases the device.
  primary->Release();
}

TEST_F(SoundMixer, RefusesBadDescriptions) {
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  struct Case {
    DWORD bytes;
    WAVEFORMATEX format;
    HRESULT result;
  } cases[] = {
      {2, f, DSERR_INVALIDPARAM},                                          // below the minimum size
      {7, f, DSERR_INVALIDPARAM},                                          // not whole frames
      {8, {3, 1, 22050, 88200, 4, 32, 0}, DSERR_BADFORMAT},                // float samples
      {8, {WAVE_FORMAT_PCM, 1, 22050, 44100, 4, 16, 0}, DSERR_BADFORMAT},  // wrong block align
      {8, {WAVE_FORMAT_PCM, 1, 50, 100, 2, 16, 0}, DSERR_BADFORMAT},       // rate below 100
  };
  for (const Case& c : cases) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwBufferBytes = c.bytes;
    // The description takes a pointer to a format that isn't const, while c is, so each case gets
    // a copy.
    WAVEFORMATEX format = c.format;
    desc.lpwfxFormat = &format;
    LPDIRECTSOUNDBUFFER b = nullptr;
    EXPECT_EQ(m_Ds->CreateSoundBuffer(&desc, &b, nullptr), c.result) << c.bytes;
    // A refused creation must leave no buffer behind.
    EXPECT_EQ(b, nullptr);
  }
}

}  // namespace

namespace {

class PlaySoundTest : public CTestDir {};

TEST_F(PlaySoundTest, PlaysAFileToItsEndOrAnImageFromMemory) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // The mixer tests leave manual mixing on for the whole process. With it still on, nothing would
  // pull the sound along while PlaySoundA waits for its end.
  DSoundSetManualMixing(FALSE);
  WriteFile("Sound/MenuIn.wav", WaveFile16(1, 48000, std::vector<int>(4800, 1000)));  // 0.1 s
  const DWORD start = timeGetTime();
  // The name differs from the written file in case and slash, so the lookup has to bridge both.
  EXPECT_TRUE(PlaySoundA("sound\\menuin.WAV", nullptr, SND_FILENAME));
  // 4800 frames at 48000 Hz last 100 ms. The bound of 80 leaves room for coarse timing.
  EXPECT_GE(timeGetTime() - start, 80u);  // returned once played
  const std::string image = WaveFile16(1, 22050, std::vector<int>(2205, 1000));
  // An asynchronous call returns while the sound plays from the caller's memory, so image must
  // live until the null name below stops the loop.
  EXPECT_TRUE(PlaySoundA(image.data(), nullptr, SND_MEMORY | SND_ASYNC | SND_LOOP));
  EXPECT_FALSE(PlaySoundA(image.data(), nullptr, SND_MEMORY | SND_ASYNC | SND_NOSTOP));  // the loop plays on
  EXPECT_TRUE(PlaySoundA(nullptr, nullptr, 0));
  EXPECT_FALSE(PlaySoundA("Sound\\missing.wav", nullptr, SND_FILENAME));
  // A RIFF header with no chunks after it. The length is given because the zero bytes would
  // otherwise end the string early.
  WriteFile("bad.wav", std::string("RIFF\x04\x00\x00\x00WAVE", 12));
  EXPECT_FALSE(PlaySoundA("bad.wav", nullptr, SND_FILENAME));
}

}  // namespace
