// Any bytes as a WAVE file: the RIFF chunk walk, the "fmt " and "data" reading
// of the engine's WAVE reader (from a resource, as a memory file), then the
// whole sound load into a buffer and a mix of it.
#include <cstddef>
#include <cstdint>

#include <dsoundtesthooks.h>
#include <libloaderapi.h>

#include "KelSound.h"

namespace {
SoundSystem* s_System = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DSoundSetManualMixing(TRUE);
  s_System = new SoundSystem;
  s_System->Initialize(nullptr, DSSCL_PRIORITY, 2, 44100, 16);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PlatAddResource("fuzz", "WAVE", data, DWORD(size));
  WaveFile wave;
  if (SUCCEEDED(wave.Open("fuzz"))) {
    BYTE buffer[256];
    DWORD read = 0;
    while (SUCCEEDED(wave.Read(buffer, sizeof buffer, &read)) && read > 0) {}
    wave.ResetFile();
  }
  CSound* sound = nullptr;
  if (SUCCEEDED(s_System->CreateSound(&sound, "fuzz", DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME, GUID_NULL, 2))) {
    sound->Play(0, 0, 0);
    sound->Play(0, DSBPLAY_LOOPING, 123456);
    float out[2 * 512];
    DSoundMixForTest(out, 512);
    delete sound;
  }
  return 0;
}
