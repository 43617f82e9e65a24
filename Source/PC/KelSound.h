// Sound effects: WAVE data loaded once into sound buffers. A CSound holds N
// buffers over one sample memory (one buffer and N - 1 duplicates) so that the
// same effect can sound N times at once; each play takes the first idle one.
// The WAVE reader takes a file from disk, from a Pak archive (read whole into
// memory) or from the program's resources, and stays open for the sound's life
// so that a lost buffer can be refilled.
#pragma once

#include <windows.h>

#include <dsound.h>
#include <mmsystem.h>

#include <vector>

class WaveFile {
 public:
  WaveFile();
  ~WaveFile();
  WaveFile(const WaveFile&) = delete;
  WaveFile& operator=(const WaveFile&) = delete;

  HRESULT Open(const char* name);
  HRESULT Close();
  // Back to the start of the "data" chunk.
  HRESULT ResetFile();
  HRESULT Read(BYTE* buffer, DWORD size, DWORD* read);

  WAVEFORMATEX* GetFormat() { return m_Format; }
  DWORD GetSize() const { return m_DataSize; }

 private:
  HRESULT ReadFormat();

  WAVEFORMATEX* m_Format;  // 18 bytes and its extra bytes, in m_FormatBytes
  std::vector<BYTE> m_FormatBytes;
  HMMIO m_Mmio;
  std::vector<char> m_MemoryCopy;  // the file, when it came from a Pak or a resource
  MMCKINFO m_RiffChunk;
  MMCKINFO m_DataChunk;  // cksize: the bytes left to read
  DWORD m_DataSize;
};

class CSound {
 public:
  CSound(LPDIRECTSOUNDBUFFER* buffers, DWORD size, DWORD count, WaveFile* wave);
  virtual ~CSound();
  CSound(const CSound&) = delete;
  CSound& operator=(const CSound&) = delete;

  HRESULT Play(DWORD priority, DWORD flags, DWORD frequency);
  HRESULT Stop();
  HRESULT Reset();
  BOOL IsPlaying();
  LPDIRECTSOUNDBUFFER GetBuffer(DWORD index);

 private:
  HRESULT FillBuffer(LPDIRECTSOUNDBUFFER buffer, BOOL repeat);
  HRESULT RestoreBuffer(LPDIRECTSOUNDBUFFER buffer, BOOL* restored);
  LPDIRECTSOUNDBUFFER FreeBuffer();

  std::vector<LPDIRECTSOUNDBUFFER> m_Buffers;  // owned
  DWORD m_Size;                                // the WAVE data size
  WaveFile* m_Wave;                            // owned
  DWORD m_Count;
};

class SoundSystem {
 public:
  SoundSystem();
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  HRESULT Initialize(HWND hwnd, DWORD cooperativeLevel, DWORD channels, DWORD samplesPerSec, DWORD bits);
  HRESULT SetPrimaryFormat(DWORD channels, DWORD samplesPerSec, DWORD bits);
  HRESULT CreateSound(CSound** sound, const char* waveName, DWORD creationFlags, GUID algorithm, DWORD count);
  void Release();

  LPDIRECTSOUND8 GetDirectSound() { return m_DirectSound; }
  LPDIRECTSOUNDBUFFER GetPrimaryBuffer() { return m_Primary; }

 private:
  LPDIRECTSOUND8 m_DirectSound;
  LPDIRECTSOUNDBUFFER m_Primary;
};
