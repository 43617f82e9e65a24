// The mixer's cost per device period (1024 frames at 48 k_Hz, 21.3 ms of sound):
// many effect buffers resampled from 22050 Hz, with volume and pan.
#include <benchmark/benchmark.h>

#include <dsound.h>
#include <dsoundtesthooks.h>

#include <cstring>
#include <vector>

namespace {

// Times the mixing of 1, 16 or 64 looping voices into one block of 1024 stereo frames. Manual
// mixing is switched on before the device is created, and each iteration then asks for a block
// through DSoundMixForTest. Voices are created and started outside the timed loop.
void MixVoices(benchmark::State& state) {
  DSoundSetManualMixing(TRUE);
  LPDIRECTSOUND8 ds = nullptr;
  DirectSoundCreate8(nullptr, &ds, nullptr);
  ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
  // One second of sound: 22050 mono samples of 2 bytes. Looping keeps each voice sounding however
  // many blocks are mixed.
  desc.dwBufferBytes = 22050 * 2;
  desc.lpwfxFormat = &f;
  std::vector<LPDIRECTSOUNDBUFFER> voices(std::size_t(state.range(0)));
  for (std::size_t i = 0; i < voices.size(); ++i) {
    ds->CreateSoundBuffer(&desc, &voices[i], nullptr);
    voices[i]->SetVolume(-LONG(i * 100));
    voices[i]->SetPan(LONG(i * 500) - 4000);
    voices[i]->Play(0, 0, DSBPLAY_LOOPING);
  }
  std::vector<float> out(2 * 1024);
  for (auto _ : state) {
    DSoundMixForTest(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  // An item is one frame of one voice, so 16 voices give 16,384 items a block.
  state.SetItemsProcessed(state.iterations() * 1024 * state.range(0));
  for (auto* v : voices) v->Release();
  ds->Release();
}
BENCHMARK(MixVoices)->Arg(1)->Arg(16)->Arg(64);

}  // namespace
