// What the layer's sound services share: the one audio output (an SDL device
// fed by the mixer) and the streams that music graphs add to it. Never
// included outside platform/.
#pragma once

#include <windows.h>

#include <dsound.h>

#include <memory>

// The mixer's output format: stereo float at this rate.
constexpr int PLAT_AUDIO_RATE = 48000;

// A source the mixer pulls after the sound buffers: adds `frames` stereo frames
// into `out`. Runs on the audio thread; keeps its own lock.
class CPlatAudioStream {
 public:
  virtual ~CPlatAudioStream() = default;
  virtual void MixInto(float* out, int frames) = 0;
};

// The device is opened by the first user and closed by the last; with manual
// mixing (tests) no device opens and PlatAudioMix is called directly.
bool PlatAudioAcquire();
void PlatAudioRelease();
void PlatAudioAddStream(const std::shared_ptr<CPlatAudioStream>& stream);
void PlatAudioRemoveStream(const CPlatAudioStream* stream);

// Mixes `frames` stereo frames of every playing buffer and stream into `out`
// (overwritten, clamped to -1 .. 1).
void PlatAudioMix(float* out, int frames);

// What the test-support library switches: manual mixing, the capabilities
// GetCaps reports (null: the device's own), and the loss of every buffer (their
// samples gone, Play and Lock giving DSERR_BUFFERLOST until Restore).
void PlatAudioSetManualMixing(bool manual);
void PlatAudioOverrideCaps(const DSCAPS* caps);
void PlatAudioLoseBuffers();

// The music graph behind CLSID_FilterGraph (PlatMusic.cpp).
HRESULT PlatCreateFilterGraph(REFIID iid, void** object);
