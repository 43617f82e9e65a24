// Effects and music of the framework on a real audio device: the disk driver
// captures the output, and the music end events come through the window
// procedure on this thread, which hands them to the channels.
#include <gtest/gtest.h>

#include <dsound.h>
#include <dsoundtesthooks.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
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

int s_MusicMessages = 0;

LRESULT CALLBACK GameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= MUSIC_EVENT_MESSAGE && msg < MUSIC_EVENT_MESSAGE + UINT(g_MusicChannelCount)) {
    ++s_MusicMessages;
    OnMusicEvent(int(msg - MUSIC_EVENT_MESSAGE));
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class SoundOutput : public CTestDir {};

TEST_F(SoundOutput, EffectAndLoopingMusicReachTheDeviceAtTheirGains) {
  const std::string capture = m_Root + "/capture.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  DSoundSetManualMixing(FALSE);
  WNDCLASSA wc{};
  wc.lpfnWndProc = GameProc;
  wc.lpszClassName = "Orvale Sound Output";
  RegisterClassA(&wc);
  g_MainWindow = CreateWindowExA(0, "Orvale Sound Output", "Orvale Sound Output", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                                 nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(g_MainWindow, nullptr);

  // The effect at full scale x 0.25, the music at 0.5 with MusicVolume 0.0625 (-25 dB).
  WriteFile("Orvale.Ini", "[Sound]\r\nPath=Snd\r\nMusicPath=Mus\r\nMusicVolume=0.0625\r\n");
  WriteFile("Snd/Sound.ini", "[Menu]\r\nSound01=fx.wav\r\n");
  WriteFile("Snd/fx.wav", WaveFile16(1, 48000, std::vector<int>(4800, 8192)));
  WriteFile("Mus/Ov/loop.wav", WaveFile16(1, 48000, std::vector<int>(2400, 16384)));
  g_MainIni = new CKelIni("Orvale.Ini");
  const char* folders[] = {"", "Ov\\"};
  AllocMusicChannels(2, folders);
  testing::internal::CaptureStdout();
  InitSound();
  ASSERT_EQ(PickMusic(1, "loop.wav"), 1);
  PlayMusic(1, 1, MUSIC_OFF, 1);
  // The effect starts once the music is surely streaming (its first 50 ms pass
  // has ended), so the two overlap however busy the machine is; then a few more
  // passes. Its end events come as the graph decodes, ahead of the output, so the
  // output then goes on for 0.8 s before the device closes. The 20 s bound only
  // keeps a broken run finite.
  bool effectStarted = false;
  DWORD effectTime = 0;
  const DWORD start = timeGetTime();
  while ((s_MusicMessages < 7 || !effectStarted || timeGetTime() - effectTime < 800) && timeGetTime() - start < 20000) {
    if (!effectStarted && s_MusicMessages >= 1) {
      PlayFamilySound(0, 0, 0, SOUND_NO_PAN, -1, 0, -1.0f);
      effectStarted = true;
      effectTime = timeGetTime();
    }
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, 1)) DispatchMessageA(&msg);
    Sleep(2);
  }
  EXPECT_TRUE(effectStarted);
  EXPECT_GE(s_MusicMessages, 7);
  FreeMusicChannels();
  delete[] g_SoundFamilies;
  g_SoundFamilies = nullptr;
  g_SoundFamilyCount = 0;
  g_SoundSystem->Release();  // the last user closes the device and its capture
  delete g_SoundSystem;
  g_SoundSystem = nullptr;
  delete g_MainIni;
  g_MainIni = nullptr;
  testing::internal::GetCapturedStdout();
  DestroyWindow(g_MainWindow);

  const std::string raw = ReadFile(capture);
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  const float music = 0.5f * float(std::pow(10.0, -2500 / 2000.0));
  int both = 0, musicOnly = 0;
  for (std::size_t i = 0; i < samples.size(); i += 2) {
    if (std::fabs(samples[i] - (0.25f + music)) < 1e-4f) ++both;
    if (std::fabs(samples[i] - music) < 1e-4f) ++musicOnly;
  }
  EXPECT_GT(both, 4000);
  EXPECT_GT(musicOnly, 2400 * 2);
}

}  // namespace
