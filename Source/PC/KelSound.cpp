/*
 * Loads wave data and plays it through DirectSound. SoundSystem::Initialize must come first, since
 * it creates the device that CreateSound needs. CreateSound opens a WaveFile from disk, a Pak or a
 * program resource, makes one buffer of its size plus duplicates, and hands wave and buffers to a
 * CSound, which owns them from then on. CSound keeps the wave because a lost buffer has to be
 * filled from it again. Having several buffers lets a sound overlap itself.
 */
#include "KelSound.h"

#include <byteorder.h>
#include <libloaderapi.h>

#include <cstdio>
#include <cstring>

#include "KelFile.h"
#include "KelPak.h"

namespace {

template <class T>
void ReleaseCom(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

WaveFile::WaveFile() : m_Format(nullptr), m_Mmio(nullptr), m_RiffChunk(), m_DataChunk(), m_DataSize(0) {}

WaveFile::~WaveFile() { Close(); }

// Takes the name as a disk file, else through OpenFile, and last as a resource of the program. In
// the latter two cases mmio reads m_MemoryCopy in place, so it must not change while m_Mmio is
// open. A failure leaves m_Mmio null and m_DataSize 0.
HRESULT WaveFile::Open(const char* name) {
  Close();
  if (!name) return E_INVALIDARG;
  if (!DiskFileExists(name)) {
    if (CKelFile* file = OpenFile(name)) {
      const __int64 length = file->GetLength();
      if (length > 0 && length < 0x7fffffff) {
        m_MemoryCopy.resize(std::size_t(length));
        if (file->Read(m_MemoryCopy.data(), int(length)) != int(length)) m_MemoryCopy.clear();
      }
      file->Close();
    }
  }
  if (!m_MemoryCopy.empty()) {
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = m_MemoryCopy.data();
    info.cchBuffer = LONG(m_MemoryCopy.size());
    m_Mmio = mmioOpen(nullptr, &info, MMIO_ALLOCBUF | MMIO_READ);
  } else {
    m_Mmio = mmioOpen(const_cast<char*>(name), nullptr, MMIO_ALLOCBUF | MMIO_READ);
  }
  if (!m_Mmio) {
    HRSRC resource = FindResourceA(nullptr, name, "WAVE");
    if (!resource) resource = FindResourceA(nullptr, name, "WAV");
    if (!resource) return E_FAIL;
    const DWORD size = SizeofResource(nullptr, resource);
    const void* bytes = LockResource(LoadResource(nullptr, resource));
    if (!bytes || size == 0) return E_FAIL;
    m_MemoryCopy.assign(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = m_MemoryCopy.data();
    info.cchBuffer = LONG(size);
    m_Mmio = mmioOpen(nullptr, &info, MMIO_ALLOCBUF | MMIO_READ);
    if (!m_Mmio) return E_FAIL;
  }
  HRESULT hr = ReadFormat();
  if (SUCCEEDED(hr)) hr = ResetFile();
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  // Taken after ResetFile, which has trimmed cksize, and before any Read, which counts cksize
  // down.
  m_DataSize = m_DataChunk.cksize;
  return S_OK;
}

// Leaves m_Format pointing into m_FormatBytes, so that vector must not be resized while the format
// is in use. Plain PCM is described by the first 16 bytes alone; for other formats a two-byte
// count and that many extra bytes are read as well.
HRESULT WaveFile::ReadFormat() {
  if (mmioDescend(m_Mmio, &m_RiffChunk, nullptr, 0) != MMSYSERR_NOERROR) return E_FAIL;
  if (m_RiffChunk.ckid != FOURCC_RIFF || m_RiffChunk.fccType != mmioFOURCC('W', 'A', 'V', 'E')) return E_FAIL;
  MMCKINFO chunk{};
  chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  if (mmioDescend(m_Mmio, &chunk, &m_RiffChunk, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return E_FAIL;
  if (chunk.cksize < 16) return E_FAIL;
  BYTE pcm[16];
  if (mmioRead(m_Mmio, reinterpret_cast<HPSTR>(pcm), 16) != 16) return E_FAIL;
  WAVEFORMATEX head{};
  head.wFormatTag = ReadLe16(pcm);
  head.nChannels = ReadLe16(pcm + 2);
  head.nSamplesPerSec = ReadLe32(pcm + 4);
  head.nAvgBytesPerSec = ReadLe32(pcm + 8);
  head.nBlockAlign = ReadLe16(pcm + 12);
  head.wBitsPerSample = ReadLe16(pcm + 14);
  WORD extra = 0;
  if (head.wFormatTag != WAVE_FORMAT_PCM) {
    BYTE size[2];
    if (mmioRead(m_Mmio, reinterpret_cast<HPSTR>(size), 2) != 2) return E_FAIL;
    extra = ReadLe16(size);
  }
  head.cbSize = extra;
  m_FormatBytes.assign(sizeof(WAVEFORMATEX) + extra, 0);
  std::memcpy(m_FormatBytes.data(), &head, sizeof head);
  if (extra && mmioRead(m_Mmio, reinterpret_cast<HPSTR>(m_FormatBytes.data() + sizeof head), extra) != extra) {
    m_FormatBytes.clear();
    return E_FAIL;
  }
  m_Format = reinterpret_cast<WAVEFORMATEX*>(m_FormatBytes.data());
  if (mmioAscend(m_Mmio, &chunk, 0) != MMSYSERR_NOERROR) {
    m_FormatBytes.clear();
    m_Format = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

// Goes back to the first data byte and renews cksize, which Read uses as the count of bytes left;
// without this a second pass would read nothing. The search for the data chunk starts just past
// the four-byte form type.
HRESULT WaveFile::ResetFile() {
  if (!m_Mmio) return CO_E_NOTINITIALIZED;
  if (mmioSeek(m_Mmio, LONG(m_RiffChunk.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1) return E_FAIL;
  m_DataChunk = {};
  m_DataChunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(m_Mmio, &m_DataChunk, &m_RiffChunk, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return E_FAIL;
  // A declared size beyond the bytes present (a cut file) shrinks to what is
  // there, and any size to whole sample blocks: a buffer takes only those.
  const LONG end = mmioSeek(m_Mmio, 0, SEEK_END);
  if (end == -1 || mmioSeek(m_Mmio, LONG(m_DataChunk.dwDataOffset), SEEK_SET) == -1) return E_FAIL;
  const DWORD present = DWORD(end) - m_DataChunk.dwDataOffset;
  if (m_DataChunk.cksize > present) m_DataChunk.cksize = present;
  // With blocks of 4 bytes, a size of 1003 becomes 1000.
  if (m_Format && m_Format->nBlockAlign > 1) m_DataChunk.cksize -= m_DataChunk.cksize % m_Format->nBlockAlign;
  return S_OK;
}

HRESULT WaveFile::Read(BYTE* buffer, DWORD size, DWORD* read) {
  if (!buffer || !read) return E_INVALIDARG;
  *read = 0;
  if (!m_Mmio) return CO_E_NOTINITIALIZED;
  MMIOINFO info{};
  if (mmioGetInfo(m_Mmio, &info, 0) != MMSYSERR_NOERROR) return E_FAIL;
  // Clipped to what remains, so at the end of the data the call succeeds with a read count of 0.
  const DWORD count = size < m_DataChunk.cksize ? size : m_DataChunk.cksize;
  m_DataChunk.cksize -= count;
  DWORD done = 0;
  while (done < count) {
    // The loop copies straight out of mmio's buffer. When that is used up, mmioAdvance refills it;
    // if it is still empty after that, the file has ended early.
    if (info.pchNext == info.pchEndRead) {
      if (mmioAdvance(m_Mmio, &info, MMIO_READ) != MMSYSERR_NOERROR || info.pchNext == info.pchEndRead) {
        *read = done;
        return E_FAIL;
      }
    }
    const DWORD avail = DWORD(info.pchEndRead - info.pchNext);
    const DWORD take = avail < count - done ? avail : count - done;
    std::memcpy(buffer + done, info.pchNext, take);
    info.pchNext += take;
    done += take;
  }
  // Hands the moved pchNext back to mmio; without it the next Read would start at the old place.
  if (mmioSetInfo(m_Mmio, &info, 0) != MMSYSERR_NOERROR) return E_FAIL;
  *read = count;
  return S_OK;
}

HRESULT WaveFile::Close() {
  // Closed before m_MemoryCopy is cleared, because the handle may still refer to those bytes.
  if (m_Mmio) mmioClose(m_Mmio, 0);
  m_Mmio = nullptr;
  m_MemoryCopy.clear();
  m_FormatBytes.clear();
  m_Format = nullptr;
  m_DataSize = 0;
  return S_OK;
}

CSound::CSound(LPDIRECTSOUNDBUFFER* buffers, DWORD size, DWORD count, WaveFile* wave)
    : m_Buffers(buffers, buffers + count), m_Size(size), m_Wave(wave), m_Count(count) {
  // One fill is enough: DuplicateSoundBuffer makes buffers that share the sample memory of the
  // first.
  if (m_Count > 0) FillBuffer(m_Buffers[0], FALSE);
  for (LPDIRECTSOUNDBUFFER b : m_Buffers)
    if (b) b->SetCurrentPosition(0);
}

CSound::~CSound() {
  for (LPDIRECTSOUNDBUFFER& b : m_Buffers) ReleaseCom(b);
  delete m_Wave;
}

// S_FALSE means that nothing was lost; it is no failure, so callers that test FAILED go on. A
// restored buffer has its memory back but not its samples, and the restored flag tells the caller
// to fill it.
HRESULT CSound::RestoreBuffer(LPDIRECTSOUNDBUFFER buffer, BOOL* restored) {
  if (restored) *restored = FALSE;
  if (!buffer) return CO_E_NOTINITIALIZED;
  DWORD status = 0;
  HRESULT hr = buffer->GetStatus(&status);
  if (FAILED(hr)) return hr;
  if (!(status & DSBSTATUS_BUFFERLOST)) return S_FALSE;
  // Restore can keep giving this result while another program has the focus, so the loop retries
  // in steps of 10 ms and blocks the caller meanwhile.
  do {
    hr = buffer->Restore();
    if (hr == DSERR_BUFFERLOST) Sleep(10);
  } while (hr == DSERR_BUFFERLOST);
  if (FAILED(hr)) return hr;
  if (restored) *restored = TRUE;
  return S_OK;
}

HRESULT CSound::FillBuffer(LPDIRECTSOUNDBUFFER buffer, BOOL repeat) {
  if (!buffer || !m_Wave) return CO_E_NOTINITIALIZED;
  HRESULT hr = RestoreBuffer(buffer, nullptr);
  if (FAILED(hr)) return hr;
  void* locked = nullptr;
  DWORD lockedSize = 0;
  hr = buffer->Lock(0, m_Size, &locked, &lockedSize, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* bytes = static_cast<BYTE*>(locked);
  // 8-bit samples are unsigned with their middle at 128; 16-bit ones are signed around 0.
  const BYTE silence = m_Wave->GetFormat() && m_Wave->GetFormat()->wBitsPerSample == 8 ? 128 : 0;
  m_Wave->ResetFile();
  DWORD read = 0;
  hr = m_Wave->Read(bytes, lockedSize, &read);
  if (read == 0) {
    std::memset(bytes, silence, lockedSize);
  } else if (read < lockedSize) {
    if (repeat) {
      DWORD filled = read;
      // A buffer of 1000 bytes and a wave of 400 would fill as 400, 400 and 200. A pass that reads
      // nothing ends the loop, and the rest becomes silence.
      while (filled < lockedSize) {
        m_Wave->ResetFile();
        DWORD more = 0;
        m_Wave->Read(bytes + filled, lockedSize - filled, &more);
        if (more == 0) break;
        filled += more;
      }
      if (filled < lockedSize) std::memset(bytes + filled, silence, lockedSize - filled);
    } else {
      std::memset(bytes + read, silence, lockedSize - read);
    }
  }
  buffer->Unlock(locked, lockedSize, nullptr, 0);
  return S_OK;
}

// Gives the first idle buffer, or the first in the list when all are busy, so a sound played too
// often reuses a running buffer instead of failing.
LPDIRECTSOUNDBUFFER CSound::FreeBuffer() {
  for (LPDIRECTSOUNDBUFFER b : m_Buffers) {
    if (!b) continue;
    DWORD status = 0;
    b->GetStatus(&status);
    if (!(status & DSBSTATUS_PLAYING)) return b;
  }
  return m_Buffers.empty() ? nullptr : m_Buffers[0];
}

HRESULT CSound::Play(DWORD priority, DWORD flags, DWORD frequency) {
  if (m_Buffers.empty()) return CO_E_NOTINITIALIZED;
  LPDIRECTSOUNDBUFFER buffer = FreeBuffer();
  if (!buffer) return CO_E_NOTINITIALIZED;
  // Zero is DirectSound's value for the buffer's original rate, so it must not be raised to the
  // minimum.
  if (frequency != 0) {
    if (frequency < DSBFREQUENCY_MIN) frequency = DSBFREQUENCY_MIN;
    if (frequency > DSBFREQUENCY_MAX) frequency = DSBFREQUENCY_MAX;
  }
  BOOL restored = FALSE;
  HRESULT hr = RestoreBuffer(buffer, &restored);
  if (FAILED(hr)) return hr;
  if (restored) {
    FillBuffer(buffer, FALSE);
    Reset();
  }
  // Fails on buffers created without DSBCAPS_CTRLFREQUENCY, and then the sound does not start, so
  // the creation flags given to CreateSound need it.
  hr = buffer->SetFrequency(frequency);
  if (FAILED(hr)) return hr;
  return buffer->Play(0, priority, flags);
}

// Results are combined by or: S_OK only when each buffer gave it, negative when one failed, but
// not necessarily a particular error code. Play positions stay where they are, so Reset is needed
// to start from the beginning.
HRESULT CSound::Stop() {
  HRESULT result = S_OK;
  for (LPDIRECTSOUNDBUFFER b : m_Buffers)
    if (b) result |= b->Stop();
  return result;
}

HRESULT CSound::Reset() {
  HRESULT result = S_OK;
  for (LPDIRECTSOUNDBUFFER b : m_Buffers)
    if (b) result |= b->SetCurrentPosition(0);
  return result;
}

BOOL CSound::IsPlaying() {
  for (LPDIRECTSOUNDBUFFER b : m_Buffers) {
    if (!b) continue;
    DWORD status = 0;
    b->GetStatus(&status);
    if (status & DSBSTATUS_PLAYING) return TRUE;
  }
  return FALSE;
}

LPDIRECTSOUNDBUFFER CSound::GetBuffer(DWORD index) { return index < m_Count ? m_Buffers[index] : nullptr; }

SoundSystem::SoundSystem() : m_DirectSound(nullptr), m_Primary(nullptr) {}

SoundSystem::~SoundSystem() { Release(); }

void SoundSystem::Release() {
  ReleaseCom(m_Primary);
  ReleaseCom(m_DirectSound);
}

HRESULT SoundSystem::Initialize(HWND hwnd, DWORD cooperativeLevel, DWORD channels, DWORD samplesPerSec, DWORD bits) {
  Release();
  HRESULT hr = DirectSoundCreate8(nullptr, &m_DirectSound, nullptr);
  if (FAILED(hr)) return hr;
  hr = m_DirectSound->SetCooperativeLevel(hwnd, cooperativeLevel);
  if (FAILED(hr)) return hr;
  // DirectSound refuses a primary format at the normal level. The result is not passed on, so
  // Initialize succeeds even when the format could not be set.
  if (cooperativeLevel != DSSCL_NORMAL) SetPrimaryFormat(channels, samplesPerSec, bits);
  return S_OK;
}

HRESULT SoundSystem::SetPrimaryFormat(DWORD channels, DWORD samplesPerSec, DWORD bits) {
  if (!m_DirectSound) return CO_E_NOTINITIALIZED;
  HRESULT hr;
  if (!m_Primary) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
    hr = m_DirectSound->CreateSoundBuffer(&desc, &m_Primary, nullptr);
    if (FAILED(hr)) return hr;
  }
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  hr = m_DirectSound->GetCaps(&caps);
  if (FAILED(hr)) return hr;
  std::printf(
      "\tSoundCaps: Freq min = %d; Freq max = %d; PrimaryChannel = %d; Prim8b = %d; Prim16b = %d; 2nd8b = %d; "
      "2nd16 = %d\n",
      int(caps.dwMinSecondarySampleRate), int(caps.dwMaxSecondarySampleRate),
      caps.dwFlags & DSCAPS_PRIMARYSTEREO ? 2 : 1, caps.dwFlags & DSCAPS_PRIMARY8BIT ? 1 : 0,
      caps.dwFlags & DSCAPS_PRIMARY16BIT ? 1 : 0, caps.dwFlags & DSCAPS_SECONDARY8BIT ? 1 : 0,
      caps.dwFlags & DSCAPS_SECONDARY16BIT ? 1 : 0);
  const bool stereo = caps.dwFlags & DSCAPS_PRIMARYSTEREO;
  if (channels == 0) channels = stereo ? 2 : 1;
  else if (!stereo) channels = 1;
  if (!(caps.dwFlags & DSCAPS_PRIMARY16BIT)) bits = 8;
  if (samplesPerSec < caps.dwMinSecondarySampleRate) samplesPerSec = caps.dwMinSecondarySampleRate;
  if (samplesPerSec > caps.dwMaxSecondarySampleRate) samplesPerSec = caps.dwMaxSecondarySampleRate;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = WORD(channels);
  format.nSamplesPerSec = samplesPerSec;
  format.wBitsPerSample = WORD(bits);
  // Stereo at 16 bits gives 4 bytes, so 22050 samples a second make 88200 bytes a second.
  format.nBlockAlign = WORD(channels * bits / 8);
  format.nAvgBytesPerSec = samplesPerSec * format.nBlockAlign;
  hr = m_Primary->SetFormat(&format);
  if (FAILED(hr)) return hr;
  return m_Primary->Play(0, 0, DSBPLAY_LOOPING);
}

HRESULT SoundSystem::CreateSound(CSound** sound, const char* waveName, DWORD creationFlags, GUID algorithm,
                                 DWORD count) {
  if (!m_DirectSound) return CO_E_NOTINITIALIZED;
  if (!waveName || !sound || count == 0) return E_INVALIDARG;
  WaveFile* wave = new WaveFile;
  wave->Open(waveName);
  // The size test also covers a failed Open, which leaves the size at 0; a wave without samples is
  // refused the same way.
  if (wave->GetSize() == 0) {
    delete wave;
    return E_FAIL;
  }
  std::vector<LPDIRECTSOUNDBUFFER> buffers(count, nullptr);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = creationFlags;
  desc.dwBufferBytes = wave->GetSize();
  desc.lpwfxFormat = wave->GetFormat();
  desc.guid3DAlgorithm = algorithm;
  HRESULT result = m_DirectSound->CreateSoundBuffer(&desc, &buffers[0], nullptr);
  HRESULT failure = S_OK;
  if (FAILED(result)) failure = result;
  for (DWORD i = 1; SUCCEEDED(failure) && i < count; ++i) {
    const HRESULT hr = m_DirectSound->DuplicateSoundBuffer(buffers[0], &buffers[i]);
    if (FAILED(hr)) failure = hr;
  }
  if (FAILED(failure)) {
    for (LPDIRECTSOUNDBUFFER& b : buffers) ReleaseCom(b);
    delete wave;
    return failure;
  }
  *sound = new CSound(buffers.data(), wave->GetSize(), count, wave);
  // DS_NO_VIRTUALIZATION is a success code: the buffer exists but without the requested 3D
  // algorithm, so the caller gets a usable sound and is told.
  return result == DS_NO_VIRTUALIZATION ? DS_NO_VIRTUALIZATION : S_OK;
}
