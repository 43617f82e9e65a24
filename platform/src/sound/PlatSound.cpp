// The mixer behind the sound buffers and the one SDL audio device it feeds.
// Buffer state that the audio thread reads (position, status, gains,
// frequency) lives under one mutex, taken for a few fields on the main thread
// and once per device period on the audio thread; sample bytes are written
// only through Lock, as with the original buffers.
#include <dsound.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "PlatAudio.h"
#include "PlatUnknown.h"
#include "PlatformLocal.h"

namespace {

// Mixes sound buffers and registered streams into one stereo float output. DirectSound objects
// share a counted SDL device, opened for the first user and closed after the last. The device
// callback calls PlatAudioMix, which clears the block, lets each secondary buffer add its frames
// under the mixer lock, then calls the streams with that lock released, and clamps the sum. Sample
// bytes and format are held apart from play state, so duplicated buffers share one copy of the
// sound while each keeps its own position, volume and pan.
struct SSamples {
  std::vector<BYTE> m_Bytes;
  WAVEFORMATEX m_Format{};
};

class CSoundBuffer;

// m_Lock guards the two lists and the master gain, while m_Users and m_Device change under
// s_DeviceLock. The buffer pointers own nothing: each buffer takes itself out of the list in its
// destructor.
struct SMixer {
  std::mutex m_Lock;
  std::vector<CSoundBuffer*> m_Buffers;  // secondary buffers, alive
  std::vector<std::shared_ptr<CPlatAudioStream>> m_Streams;
  float m_MasterGain = 1.0f;
  int m_Users = 0;
  SDL_AudioDeviceID m_Device = 0;
  // When set, PlatAudioAcquire counts users and succeeds without opening a device.
  bool m_Manual = false;
  bool m_HasCapsOverride = false;
  DSCAPS m_CapsOverride{};
};

SMixer& Mixer() {
  static SMixer* mixer = new SMixer;  // outlives every static that releases a buffer
  return *mixer;
}

// Hundredths of a decibel to a linear gain; the bottom of the range is silence.
float VolumeGain(LONG volume) {
  if (volume <= DSBVOLUME_MIN) return 0.0f;
  if (volume >= 0) return 1.0f;
  // 2000 steps are 20 dB, a factor of ten: -2000 gives 0.1 and -600 about 0.5.
  return float(std::pow(10.0, double(volume) / 2000.0));
}

// The block alignment must agree with channels and bits, e.g. 2 * 16 / 8 = 4. This also guarantees
// a nonzero divisor wherever secondary buffers turn bytes into frames.
bool ValidPcm(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
         f.nSamplesPerSec >= DSBFREQUENCY_MIN && f.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

class CSoundBuffer final : public CPlatUnknown<IDirectSoundBuffer> {
 public:
  CSoundBuffer(DWORD flags, std::shared_ptr<SSamples> samples) : m_Flags(flags), m_Samples(std::move(samples)) {
    // The primary buffer has no sound of its own, so it stays out of the mixing list.
    if (!IsPrimary()) {
      std::lock_guard<std::mutex> lock(Mixer().m_Lock);
      Mixer().m_Buffers.push_back(this);
    }
  }
  ~CSoundBuffer() override {
    // Taking the lock waits for a mix in progress, so the audio thread cannot be inside this
    // buffer while it goes away.
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    auto& list = Mixer().m_Buffers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The primary's volume is the master gain; without a primary, that goes back to full.
    if (IsPrimary()) Mixer().m_MasterGain = 1.0f;
  }

  bool IsPrimary() const { return m_Flags & DSBCAPS_PRIMARYBUFFER; }

  // The copy shares the sample bytes, so a later write through Lock is heard from both. It starts
  // stopped at frame 0.
  CSoundBuffer* Duplicate() {
    // Created before the lock is taken, because the constructor locks the same non-recursive
    // mutex.
    auto* copy = new CSoundBuffer(m_Flags, m_Samples);
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    copy->m_Volume = m_Volume;
    copy->m_Pan = m_Pan;
    copy->m_Frequency = m_Frequency;
    return copy;
  }

  HRESULT GetCaps(LPDSBCAPS caps) override {
    if (!caps) return DSERR_INVALIDPARAM;
    caps->dwFlags = m_Flags | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = DWORD(m_Samples->m_Bytes.size());
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }
  HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    const DWORD align = m_Samples->m_Format.nBlockAlign ? m_Samples->m_Format.nBlockAlign : 1;
    // The fraction is dropped, so the result is frame-aligned: position 10.7 at alignment 4
    // reports byte 40. Play and write cursors are the same here.
    const DWORD pos = DWORD(m_Position) * align;
    if (play) *play = pos;
    if (write) *write = pos;
    return DS_OK;
  }
  HRESULT GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override {
    // With a null format and a size pointer this is a size query.
    if (!format && !written) return DSERR_INVALIDPARAM;
    if (written) *written = sizeof(WAVEFORMATEX);
    if (format) {
      if (size < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
      *format = m_Samples->m_Format;
      format->cbSize = 0;
    }
    return DS_OK;
  }
  HRESULT GetVolume(LPLONG volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(m_Flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    *volume = m_Volume;
    return DS_OK;
  }
  HRESULT GetPan(LPLONG pan) override {
    if (!pan) return DSERR_INVALIDPARAM;
    if (!(m_Flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    *pan = m_Pan;
    return DS_OK;
  }
  HRESULT GetFrequency(LPDWORD frequency) override {
    if (!frequency) return DSERR_INVALIDPARAM;
    // The primary has no playback rate to control, whatever its flags say.
    if (!(m_Flags & DSBCAPS_CTRLFREQUENCY) || IsPrimary()) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    *frequency = m_Frequency ? m_Frequency : m_Samples->m_Format.nSamplesPerSec;
    return DS_OK;
  }
  HRESULT GetStatus(LPDWORD status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    *status = DSBSTATUS_LOCSOFTWARE | (m_Lost ? DSBSTATUS_BUFFERLOST : 0);
    // Looping is reported only while the buffer plays, though the flag itself is kept after a
    // stop.
    if (m_Playing) *status |= DSBSTATUS_PLAYING | (m_Looping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
  }
  // Hands out pointers straight into the shared sample bytes. A region past the end wraps to the
  // start: 300 bytes from offset 900 of 1000 give 100 bytes at the offset and 200 at the base.
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2, LPDWORD bytes2,
               DWORD flags) override {
    if (!audio1 || !bytes1 || IsPrimary()) return IsPrimary() ? DSERR_PRIOLEVELNEEDED : DSERR_INVALIDPARAM;
    const DWORD size = DWORD(m_Samples->m_Bytes.size());
    // This call and IsLost below take the mixer lock themselves, so Lock must not already hold it.
    if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    if (IsLost()) return DSERR_BUFFERLOST;
    BYTE* base = m_Samples->m_Bytes.data();
    const DWORD first = std::min(bytes, size - offset);
    *audio1 = base + offset;
    *bytes1 = first;
    if (audio2) *audio2 = first < bytes ? base : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    // A region that wraps needs both second outputs, or the caller would miss part of it.
    if (first < bytes && (!audio2 || !bytes2)) return DSERR_INVALIDPARAM;
    return DS_OK;
  }
  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    if (IsPrimary() && !(flags & DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    // A lost buffer refuses to play until Restore is called.
    if (m_Lost) return DSERR_BUFFERLOST;
    // A buffer already playing keeps its place; only the looping flag changes.
    m_Playing = true;
    m_Looping = flags & DSBPLAY_LOOPING;
    return DS_OK;
  }
  HRESULT SetCurrentPosition(DWORD position) override {
    if (IsPrimary()) return DSERR_INVALIDCALL;
    if (position >= m_Samples->m_Bytes.size()) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    // Integer division rounds down to a frame start: byte 7 at alignment 4 becomes frame 1.
    m_Position = double(position / m_Samples->m_Format.nBlockAlign);
    return DS_OK;
  }
  HRESULT SetFormat(LPCWAVEFORMATEX format) override {
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    if (!format) return DSERR_INVALIDPARAM;
    if (!ValidPcm(*format)) return DSERR_BADFORMAT;
    // The device keeps mixing in float at its own rate; the primary format is
    // only what the program asked for, reported back by GetFormat.
    m_Samples->m_Format = *format;
    m_Samples->m_Format.cbSize = 0;
    return DS_OK;
  }
  HRESULT SetVolume(LONG volume) override {
    if (!(m_Flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    m_Volume = volume;
    // Scales the secondary buffers in the next mix; streams do not pass through this gain.
    if (IsPrimary()) Mixer().m_MasterGain = VolumeGain(volume);
    return DS_OK;
  }
  HRESULT SetPan(LONG pan) override {
    if (!(m_Flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    m_Pan = pan;
    return DS_OK;
  }
  HRESULT SetFrequency(DWORD frequency) override {
    if (!(m_Flags & DSBCAPS_CTRLFREQUENCY) || IsPrimary()) return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
      return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    // DSBFREQUENCY_ORIGINAL is stored as it is and means the format's own rate. The position
    // counts source frames, so a change of rate does not move it.
    m_Frequency = frequency;
    return DS_OK;
  }
  HRESULT Stop() override {
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    // The position is kept, so a later Play resumes from here.
    m_Playing = false;
    return DS_OK;
  }
  // Lock gave direct access to the samples, so there is nothing to copy back.
  HRESULT Unlock(LPVOID audio1, DWORD, LPVOID, DWORD) override { return audio1 ? DS_OK : DSERR_INVALIDPARAM; }
  HRESULT Restore() override {
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    // Only the flag is cleared. The bytes were overwritten with silence at the loss, so the caller
    // has to write the sound again.
    m_Lost = false;
    return DS_OK;
  }

  bool IsLost() {
    std::lock_guard<std::mutex> lock(Mixer().m_Lock);
    return m_Lost;
  }
  // Mixer lock held: what a loss to another program does to a buffer.
  void LoseLocked() {
    if (IsPrimary()) return;
    m_Lost = true;
    m_Playing = false;
    const WAVEFORMATEX& f = m_Samples->m_Format;
    // Silence is 128 in unsigned 8-bit samples and 0 in signed 16-bit ones.
    std::fill(m_Samples->m_Bytes.begin(), m_Samples->m_Bytes.end(), BYTE(f.wBitsPerSample == 8 ? 128 : 0));
  }

  // Audio thread, mixer lock held: adds this buffer's next frames into `out`.
  void MixLocked(float* out, int frames, float master) {
    if (!m_Playing || IsPrimary()) return;
    const WAVEFORMATEX& f = m_Samples->m_Format;
    const std::size_t total = m_Samples->m_Bytes.size() / f.nBlockAlign;
    if (total == 0) {
      m_Playing = false;
      return;
    }
    const float gain = VolumeGain(m_Volume) * master;
    float left = gain, right = gain;
    // The far side is attenuated by |pan| / 100 dB; the ends are silence.
    if (m_Pan > 0) left *= VolumeGain(-m_Pan);
    if (m_Pan < 0) right *= VolumeGain(m_Pan);
    const double rate = m_Frequency ? m_Frequency : f.nSamplesPerSec;
    // Source frames per output frame: a source at half the output rate advances 0.5 each time, so
    // every second output frame falls between two source frames.
    const double step = rate / PLAT_AUDIO_RATE;
    const BYTE* bytes = m_Samples->m_Bytes.data();
    const bool stereo = f.nChannels == 2;
    const bool eight = f.wBitsPerSample == 8;
    // Gives one sample scaled to -1 up to just below 1. For mono the channel is ignored, so both
    // sides hear the same.
    auto sample = [&](std::size_t frame, int channel) -> float {
      const std::size_t at = frame * f.nChannels + (stereo ? channel : 0);
      if (eight) return (float(bytes[at]) - 128.0f) / 128.0f;
      // Built from low and high byte, so the host's byte order does not matter: 0x00, 0x80 is
      // -32768, or -1.0.
      const auto v = std::int16_t(std::uint16_t(bytes[at * 2] | bytes[at * 2 + 1] << 8));
      return float(v) / 32768.0f;
    };
    for (int i = 0; i < frames; ++i) {
      const std::size_t at = std::size_t(m_Position);
      const float frac = float(m_Position - double(at));
      std::size_t next = at + 1;
      // Past the last frame a loop blends into frame 0 for a smooth seam, while a one-shot sound
      // holds its last frame.
      if (next >= total) next = m_Looping ? 0 : at;
      for (int c = 0; c < 2; ++c) {
        const float s0 = sample(at, c);
        // On an exact frame the second sample is not needed and is not read.
        const float s = frac == 0.0f ? s0 : s0 + (sample(next, c) - s0) * frac;
        // Adds rather than assigns, because the other buffers share this output block.
        out[i * 2 + c] += s * (c == 0 ? left : right);
      }
      m_Position += step;
      if (m_Position >= double(total)) {
        if (!m_Looping) {
          m_Playing = false;
          // Back to the start, so the next Play begins anew. The rest of the block keeps what
          // others mixed into it.
          m_Position = 0.0;
          return;
        }
        // A remainder, since one step can pass a very short buffer more than once: position 9.5 of
        // 4 frames becomes 1.5.
        m_Position = std::fmod(m_Position, double(total));
      }
    }
  }

  const std::shared_ptr<SSamples>& Samples() const { return m_Samples; }

 private:
  // Never changes after construction, so it is read without the lock.
  const DWORD m_Flags;
  std::shared_ptr<SSamples> m_Samples;
  // Under the mixer lock.
  double m_Position = 0.0;  // in sample frames
  bool m_Playing = false;
  bool m_Looping = false;
  bool m_Lost = false;  // only through PlatAudioLoseBuffers
  LONG m_Volume = 0;
  LONG m_Pan = 0;
  // 0 plays at the rate in the sample format.
  DWORD m_Frequency = 0;
};

DSCAPS DeviceCaps() {
  SMixer& m = Mixer();
  // An override replaces the whole structure; nothing is merged with the defaults below.
  if (m.m_HasCapsOverride) return m.m_CapsOverride;
  DSCAPS caps{};
  caps.dwSize = sizeof(DSCAPS);
  caps.dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                 DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                 DSCAPS_SECONDARY16BIT;
  caps.dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps.dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps.dwPrimaryBuffers = 1;
  return caps;
}

// Each object counts as one user of the shared device for as long as it lives, if acquiring
// succeeded. It makes its primary buffer on first request and returns that same buffer afterwards.
class CDirectSound final : public CPlatUnknown<IDirectSound8> {
 public:
  CDirectSound() { m_HasDevice = PlatAudioAcquire(); }
  ~CDirectSound() override {
    if (m_Primary) m_Primary->Release();
    if (m_HasDevice) PlatAudioRelease();
  }
  bool HasDevice() const { return m_HasDevice; }

  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, LPUNKNOWN outer) override {
    if (!desc || !buffer || desc->dwSize < 20) return DSERR_INVALIDPARAM;
    if (outer) return DSERR_NOAGGREGATION;
    // SetCooperativeLevel must come first; it never stores 0, so 0 means not yet called.
    if (m_Level == 0) return DSERR_PRIOLEVELNEEDED;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      // The primary has no sample memory, and its format is set later through SetFormat.
      if (desc->dwBufferBytes || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
      if (!m_Primary) {
        auto samples = std::make_shared<SSamples>();
        // The starting format until SetFormat is called: 22050 frames of 4 bytes make 88200 bytes
        // a second.
        samples->m_Format = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        m_Primary =
            new CSoundBuffer(desc->dwFlags & (DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN), samples);
      }
      // One reference stays with this object and one goes to the caller, who releases it as usual.
      m_Primary->AddRef();
      *buffer = m_Primary;
      return DS_OK;
    }
    if (!desc->lpwfxFormat || !ValidPcm(*desc->lpwfxFormat)) return DSERR_BADFORMAT;
    const WAVEFORMATEX& f = *desc->lpwfxFormat;
    // The size must be whole frames, so the mixer never meets a partial one at the end.
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX || desc->dwBufferBytes % f.nBlockAlign)
      return DSERR_INVALIDPARAM;
    auto samples = std::make_shared<SSamples>();
    samples->m_Format = f;
    samples->m_Format.cbSize = 0;
    // Starts as silence, so playing before anything is written is not heard.
    samples->m_Bytes.assign(desc->dwBufferBytes, BYTE(f.wBitsPerSample == 8 ? 128 : 0));
    *buffer = new CSoundBuffer(desc->dwFlags, std::move(samples));
    // One software mixer: any 3D algorithm asked for is replaced by it.
    return desc->guid3DAlgorithm != GUID_NULL ? DS_NO_VIRTUALIZATION : DS_OK;
  }
  HRESULT GetCaps(LPDSCAPS caps) override {
    if (!caps) return DSERR_INVALIDPARAM;
    *caps = DeviceCaps();
    return DS_OK;
  }
  HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate) override {
    if (!original || !duplicate) return DSERR_INVALIDPARAM;
    // The cast is unchecked: the original must be a buffer created by this implementation.
    auto* source = static_cast<CSoundBuffer*>(original);
    if (source->IsPrimary()) return DSERR_INVALIDCALL;
    *duplicate = source->Duplicate();
    return DS_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD level) override {
    // Every level is granted, and the primary format may be set at any of them,
    // so a program that restarts its sound with DSSCL_NORMAL keeps working.
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    m_Level = level;
    return DS_OK;
  }
  HRESULT Compact() override { return DS_OK; }

 private:
  bool m_HasDevice = false;
  DWORD m_Level = 0;
  CSoundBuffer* m_Primary = nullptr;
};

void AudioCallback(void*, Uint8* stream, int len) {
  // SDL gives the length in bytes, and a stereo float frame takes 8: 8192 bytes are 1024 frames.
  PlatAudioMix(reinterpret_cast<float*>(stream), len / int(2 * sizeof(float)));
}

}  // namespace

namespace {

// On success the caller owns one initialisation of the audio subsystem along with the device; on
// failure that is undone here and 0 is returned.
SDL_AudioDeviceID OpenDevice() {
  if (!PlatInitSdl(SDL_INIT_AUDIO)) return 0;
  SDL_AudioSpec want{}, have{};
  want.freq = PLAT_AUDIO_RATE;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = AudioCallback;
  // With no allowed changes, SDL converts to the hardware's format itself, so the callback can
  // rely on stereo float at PLAT_AUDIO_RATE.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return device;
}

}  // namespace

std::mutex s_DeviceLock;  // users may come from any thread (PlaySound)

// Each true result must be matched by one PlatAudioRelease; after false there is nothing to
// release.
bool PlatAudioAcquire() {
  std::lock_guard<std::mutex> guard(s_DeviceLock);
  SMixer& m = Mixer();
  // The increment comes first, so users are counted in manual mode too.
  if (m.m_Users++ > 0 || m.m_Manual) return true;
  m.m_Device = OpenDevice();
  if (!m.m_Device) {
    // Without a sound card the dummy driver keeps time, so sounds still end
    // and music still reports its end.
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // If the dummy driver was already selected, a second attempt would only repeat the failure.
    if (!driver || std::strcmp(driver, "dummy") != 0) {
      std::printf("Info: no sound output (%s), running without one\n", SDL_GetError());
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      m.m_Device = OpenDevice();
    }
  }
  if (!m.m_Device) {
    std::printf("Warning : no audio output (%s)\n", SDL_GetError());
    // Takes the count back, so the next caller tries to open the device again.
    m.m_Users--;
    return false;
  }
  // SDL opens devices paused; the callback starts from here.
  SDL_PauseAudioDevice(m.m_Device, 0);
  return true;
}

void PlatAudioRelease() {
  std::lock_guard<std::mutex> guard(s_DeviceLock);
  SMixer& m = Mixer();
  if (m.m_Users <= 0 || --m.m_Users > 0) return;
  if (m.m_Device) {
    // Closing waits for a running callback, which takes the mixer lock, so that lock must not be
    // held here.
    SDL_CloseAudioDevice(m.m_Device);
    m.m_Device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void PlatAudioAddStream(const std::shared_ptr<CPlatAudioStream>& stream) {
  std::lock_guard<std::mutex> lock(Mixer().m_Lock);
  Mixer().m_Streams.push_back(stream);
}

// A mix under way may hold its own copy of the list and still call the stream after this returns.
// The stream's owner has to be ready for that.
void PlatAudioRemoveStream(const CPlatAudioStream* stream) {
  std::lock_guard<std::mutex> lock(Mixer().m_Lock);
  auto& list = Mixer().m_Streams;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == stream; }), list.end());
}

void PlatAudioMix(float* out, int frames) {
  SMixer& m = Mixer();
  // Every source adds to the block, so it has to start at zero.
  std::fill(out, out + frames * 2, 0.0f);
  std::vector<std::shared_ptr<CPlatAudioStream>> streams;
  float master;
  {
    std::lock_guard<std::mutex> lock(m.m_Lock);
    master = m.m_MasterGain;
    for (CSoundBuffer* b : m.m_Buffers) b->MixLocked(out, frames, master);
    // The copied shared pointers keep the streams alive after the lock is dropped, even if one is
    // removed meanwhile.
    streams = m.m_Streams;
  }
  // Streams decode outside the mixer lock, each under its own.
  for (const auto& s : streams) s->MixInto(out, frames);
  // Clamped once, after everything is summed: 0.8 + 0.5 gives 1.3 and goes out as 1.0.
  for (int i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

HRESULT DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* ds, LPUNKNOWN outer) {
  if (!ds) return DSERR_INVALIDPARAM;
  *ds = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  // Only the default device exists, named by null or GUID_NULL.
  if (device && *device != GUID_NULL) return DSERR_NODRIVER;
  auto* object = new CDirectSound;
  if (!object->HasDevice()) {
    // The object never got the device, so its destructor does not give back a use.
    object->Release();
    return DSERR_NODRIVER;
  }
  *ds = object;
  return DS_OK;
}

// Set this before the first PlatAudioAcquire: a device already open is not closed by it.
void PlatAudioSetManualMixing(bool manual) { Mixer().m_Manual = manual; }

// The structure is copied, so the caller need not keep it; null brings back the built-in
// capabilities.
void PlatAudioOverrideCaps(const DSCAPS* caps) {
  Mixer().m_HasCapsOverride = caps != nullptr;
  if (caps) Mixer().m_CapsOverride = *caps;
}

// Reaches secondary buffers only, as the primary is not in the list. Each one stays lost until its
// own Restore.
void PlatAudioLoseBuffers() {
  std::lock_guard<std::mutex> lock(Mixer().m_Lock);
  for (CSoundBuffer* b : Mixer().m_Buffers) b->LoseLocked();
}
