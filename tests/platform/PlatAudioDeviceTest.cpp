// The whole output path on a real SDL device: the disk driver writes what the
// mixer produced to a file, and music end events come back through the window
// message queue on this thread.
#include <gtest/gtest.h>

#include <dshow.h>
#include <dsound.h>
#include <dsoundtesthooks.h>
#include <plattest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestDir.h"
#include "WaveBuilder.h"

namespace {

LRESULT CALLBACK QuietProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The window record stays with the window layer after DestroyWindow; held
// here it is still reachable when the process ends.
HWND s_Window = nullptr;

// Leaves what it changes as it found it: the audio driver named, the window's
// last messages, and the video its window opened (while it stays open
// without a focused window, the video layer drops every controller's input).
class AudioDevice : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    for (int i = 0; i < 2; ++i) {
      const char* value = std::getenv(ENV_NAMES[i]);
      m_HadEnv[i] = value != nullptr;
      if (value) m_OldEnv[i] = value;
    }
  }
  void TearDown() override {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, 1)) {}
    PlatTestQuitVideo();
    for (int i = 0; i < 2; ++i) {
      if (m_HadEnv[i]) setenv(ENV_NAMES[i], m_OldEnv[i].c_str(), 1);
      else unsetenv(ENV_NAMES[i]);
    }
    CTestDir::TearDown();
  }
  static constexpr const char* ENV_NAMES[2] = {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"};
  bool m_HadEnv[2] = {};
  std::string m_OldEnv[2];
};

TEST_F(AudioDevice, DiskDriverCapturesEffectAndLoopingMusicAtTheirGains) {
  const std::string capture = m_Root + "/capture.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  DSoundSetManualMixing(FALSE);

  WNDCLASSA wc{};
  wc.lpfnWndProc = QuietProc;
  wc.lpszClassName = "Orvale Sound Test";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "Orvale Sound Test", "Orvale Sound Test", 0xCF0000, 0, 0, 320, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  s_Window = hwnd;

  LPDIRECTSOUND8 ds = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  ds->SetCooperativeLevel(hwnd, DSSCL_PRIORITY);
  // The effect: 0.25 full scale at -6 dB, 0.1 s.
  const std::string effect = Pcm16(std::vector<int>(4800, 8192));
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_CTRLVOLUME;
  desc.dwBufferBytes = DWORD(effect.size());
  desc.lpwfxFormat = &f;
  LPDIRECTSOUNDBUFFER buffer = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
  void* p = nullptr;
  DWORD n = 0;
  buffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
  std::memcpy(p, effect.data(), n);
  buffer->Unlock(p, n, nullptr, 0);
  buffer->SetVolume(-600);

  // The music: 0.5 full scale at -20 dB, 0.05 s a pass, looped by the events.
  WriteFile("loop.wav", WaveFile16(1, 48000, std::vector<int>(2400, 16384)));
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  IMediaControl* control = nullptr;
  IMediaEventEx* events = nullptr;
  IMediaSeeking* seeking = nullptr;
  IBasicAudio* audio = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
  graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio));
  const UINT musicMessage = 0x8001 + 2;
  events->SetNotifyWindow(OAHWND(hwnd), LONG(musicMessage), 7);
  ASSERT_EQ(graph->RenderFile(std::vector<WCHAR>{'l', 'o', 'o', 'p', '.', 'w', 'a', 'v', 0}.data(), nullptr), S_OK);
  audio->put_Volume(-2000);
  LONGLONG zero = 0;
  const DWORD loopFlags = AM_SEEKING_AbsolutePositioning | AM_SEEKING_Segment | AM_SEEKING_NoFlush;
  seeking->SetPositions(&zero, loopFlags, nullptr, 0);
  control->Run();

  // The effect starts once the music is surely streaming (its first pass has
  // ended), so the two overlap however busy the machine is; then a few more of
  // the music's 50 ms passes. Its end events come as the graph decodes, ahead of
  // the output, so the output then goes on for 0.8 s before the device closes.
  // The 20 s bound only keeps a broken run finite.
  int passes = 0;
  bool effectStarted = false;
  DWORD effectTime = 0;
  const DWORD start = timeGetTime();
  while ((passes < 7 || !effectStarted || timeGetTime() - effectTime < 800) && timeGetTime() - start < 20000) {
    if (!effectStarted && passes >= 1) {
      buffer->Play(0, 0, 0);
      effectStarted = true;
      effectTime = timeGetTime();
    }
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, 1)) {
      if (msg.message != musicMessage) {
        DispatchMessageA(&msg);
        continue;
      }
      EXPECT_EQ(msg.hwnd, hwnd);
      EXPECT_EQ(msg.lParam, 7);
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        EXPECT_EQ(code, EC_END_OF_SEGMENT);
        seeking->SetPositions(&zero, loopFlags, nullptr, 0);
        ++passes;
      }
    }
    Sleep(2);
  }
  EXPECT_TRUE(effectStarted);
  EXPECT_GE(passes, 7);
  control->Stop();
  audio->Release();
  seeking->Release();
  events->Release();
  control->Release();
  graph->Release();
  buffer->Release();
  ds->Release();  // closes the device and the capture
  DestroyWindow(hwnd);

  const std::string raw = ReadFile(capture);
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  const float both = 0.25f * 0.501187f + 0.5f * 0.1f;
  int bothFrames = 0, musicFrames = 0;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    EXPECT_EQ(samples[i], samples[i + 1]);
    if (std::fabs(samples[i] - both) < 1e-4f) ++bothFrames;
    if (std::fabs(samples[i] - 0.05f) < 1e-4f) ++musicFrames;
  }
  EXPECT_GT(bothFrames, 2400);       // the effect over the music
  EXPECT_GT(musicFrames, 2400 * 2);  // the music going on in later passes
}

}  // namespace

namespace {

TEST(AudioFallback, WithoutASoundCardSoundsStillPlayToTheirEnd) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  DSoundSetManualMixing(FALSE);
  testing::internal::CaptureStdout();
  LPDIRECTSOUND8 ds = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Info: no sound output (", 0), 0u);
  ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwBufferBytes = 2400 * 2;  // 50 ms
  desc.lpwfxFormat = &f;
  LPDIRECTSOUNDBUFFER buffer = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
  buffer->Play(0, 0, 0);
  DWORD status = DSBSTATUS_PLAYING;
  const DWORD start = timeGetTime();
  while ((status & DSBSTATUS_PLAYING) && timeGetTime() - start < 3000) {
    Sleep(5);
    buffer->GetStatus(&status);
  }
  EXPECT_FALSE(status & DSBSTATUS_PLAYING);
  buffer->Release();
  ds->Release();
}

}  // namespace
