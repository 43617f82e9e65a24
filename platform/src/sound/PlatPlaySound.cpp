// The simple one-sound player: a WAVE read with the RIFF file I/O into one
// sound buffer of its own.
#include <dsound.h>
#include <byteorder.h>
#include <mmsystem.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps one current sound: a call releases the old one, reads a WAVE wholly into memory, copies it
// into a new buffer on a DirectSound object of its own and starts it. Object, buffer and serial
// travel together in one record, and the current record is guarded by s_Lock. Reading and device
// creation run outside that lock, so the slot is emptied once more just before the new record goes
// in. A synchronous call then waits for the end and uses the serial to tell whether the slot is
// still its own.
struct SPlaying {
  LPDIRECTSOUND8 m_Ds = nullptr;
  LPDIRECTSOUNDBUFFER m_Buffer = nullptr;
  int m_Serial = 0;
};

std::mutex s_Lock;
SPlaying s_Current;
// Incremented before use, so the first sound gets 1 and 0 means an empty slot.
int s_Serial = 0;

// The caller holds s_Lock when passing s_Current; a local record needs no lock. The final reset
// makes a second call harmless.
void ReleaseLocked(SPlaying& p) {
  if (p.m_Buffer) {
    p.m_Buffer->Stop();
    p.m_Buffer->Release();
  }
  if (p.m_Ds) p.m_Ds->Release();
  p = SPlaying();
}

// The PCM format and samples of a WAVE.
bool ReadWave(HMMIO h, WAVEFORMATEX& format, std::vector<BYTE>& samples) {
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF)) return false;
  MMCKINFO chunk{};
  chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  char fmt[16];
  if (mmioDescend(h, &chunk, &riff, MMIO_FINDCHUNK) || chunk.cksize < 16 || mmioRead(h, fmt, 16) != 16) return false;
  format = {ReadLe16(fmt),
            ReadLe16(fmt + 2),
            ReadLe32(fmt + 4),
            ReadLe32(fmt + 8),
            ReadLe16(fmt + 12),
            ReadLe16(fmt + 14),
            0};
  // Goes back to just after the form type, so "data" is found wherever it stands relative to "fmt
  // ".
  if (mmioSeek(h, LONG(riff.dwDataOffset + 4), SEEK_SET) == -1) return false;
  chunk = {};
  chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(h, &chunk, &riff, MMIO_FINDCHUNK)) return false;
  samples.resize(chunk.cksize);
  const LONG got = mmioRead(h, reinterpret_cast<HPSTR>(samples.data()), LONG(chunk.cksize));
  if (got < 0) return false;
  // A file cut short still plays the bytes that were there.
  samples.resize(std::size_t(got));
  // Keeps whole frames only: 10 bytes at alignment 4 become 8. A zero alignment would divide by
  // zero here; buffer creation rejects it later.
  if (format.nBlockAlign) samples.resize(samples.size() - samples.size() % format.nBlockAlign);
  return !samples.empty();
}

}  // namespace

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
  {
    std::lock_guard<std::mutex> lock(s_Lock);
    // SND_NOSTOP refuses only while the old sound is still audible; a null name stops it
    // regardless.
    if (s_Current.m_Buffer && (flags & SND_NOSTOP) && sound) {
      DWORD status = 0;
      s_Current.m_Buffer->GetStatus(&status);
      if (status & DSBSTATUS_PLAYING) return FALSE;
    }
    // Done before loading, so the old sound ends even if the new one cannot be read.
    ReleaseLocked(s_Current);
  }
  if (!sound) return TRUE;

  HMMIO h = nullptr;
  if (flags & SND_MEMORY) {
    // The image's size is in its RIFF header.
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = const_cast<char*>(sound);
    // The RIFF size leaves out its own 8-byte header: a field of 36 means 44 bytes. Anything else
    // gives 0 and fails the next check.
    info.cchBuffer = std::memcmp(sound, "RIFF", 4) == 0 ? LONG(ReadLe32(sound + 4) + 8) : 0;
    if (info.cchBuffer < 12) return FALSE;
    h = mmioOpen(nullptr, &info, MMIO_READ);
  } else {
    h = mmioOpen(const_cast<char*>(sound), nullptr, MMIO_READ | MMIO_ALLOCBUF);
  }
  if (!h) return FALSE;
  WAVEFORMATEX format{};
  std::vector<BYTE> samples;
  const bool ok = ReadWave(h, format, samples);
  mmioClose(h, 0);
  if (!ok) return FALSE;

  SPlaying playing;
  if (FAILED(DirectSoundCreate8(nullptr, &playing.m_Ds, nullptr))) return FALSE;
  playing.m_Ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwBufferBytes = DWORD(samples.size());
  desc.lpwfxFormat = &format;
  void* p = nullptr;
  DWORD n = 0;
  if (FAILED(playing.m_Ds->CreateSoundBuffer(&desc, &playing.m_Buffer, nullptr)) ||
      FAILED(playing.m_Buffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
    ReleaseLocked(playing);
    return FALSE;
  }
  std::memcpy(p, samples.data(), n);
  playing.m_Buffer->Unlock(p, n, nullptr, 0);
  const bool async = flags & SND_ASYNC;
  // SND_LOOP counts only with SND_ASYNC, since a synchronous call waits for the end.
  playing.m_Buffer->Play(0, 0, async && (flags & SND_LOOP) ? DSBPLAY_LOOPING : 0);
  LPDIRECTSOUNDBUFFER buffer = playing.m_Buffer;
  int serial;
  {
    std::lock_guard<std::mutex> lock(s_Lock);
    // Another thread may have stored its sound while this one was loading.
    ReleaseLocked(s_Current);
    serial = ++s_Serial;
    playing.m_Serial = serial;
    s_Current = playing;
    buffer->AddRef();  // ours while we wait, whoever stops it
  }
  if (!async) {
    // The sound's length at the device, and a margin for a device that starts late.
    const DWORD limit = DWORD(samples.size() / format.nBlockAlign * 1000 / format.nSamplesPerSec) + 2000;
    const DWORD start = timeGetTime();
    DWORD status = DSBSTATUS_PLAYING;
    // The unsigned difference stays right when timeGetTime wraps.
    while ((status & DSBSTATUS_PLAYING) && timeGetTime() - start < limit) {
      Sleep(5);
      buffer->GetStatus(&status);
    }
    std::lock_guard<std::mutex> lock(s_Lock);
    // A different serial means another call took the slot, and its sound must be left alone.
    if (s_Current.m_Serial == serial) ReleaseLocked(s_Current);
  }
  buffer->Release();
  return TRUE;
}
