// Screenshots and movie frames: the back buffer (or a copy of it when it
// cannot be locked) written bottom-up as a 24-bit BMP, field by field. The
// colours are the ones Present shows: a channel narrower than 8 bits is
// widened by repeating its bits, so 16-bit white stays 0xFFFFFF.
#include <cstdio>
#include <cstring>

#include <io.h>
#include <byteorder.h>

#include "DispLocal.h"
#include "Dispx8.h"
#include "KelFile.h"
#include "KelString.h"

int g_ScreenshotCounter = 0;

namespace {

const char* const SOURCE_NAME = "DispScreenshot";
const int MAX_SHOT_NAME = 248;
const int MAX_SHOT_DIGITS = 7;
// The numbers a search goes up to; the name then reached is overwritten.
const int LAST_SHOT_NUMBER = 999999;

bool Exists(const char* name) {
  CKelFile* f = OpenDiskFile(name, 0, 1);
  if (!f) return false;
  f->Close();
  return true;
}

// A channel of a pixel (its bits at a position) as 8 bits, the bits repeated
// downwards (5 bits abcde give abcdeabc) as Present widens them.
BYTE Channel(DWORD pixel, int position, int rightShift) {
  const int bits = 8 - rightShift;
  if (bits <= 0 || bits > 8) return 0;
  DWORD value = ((pixel >> position) & ((1u << bits) - 1)) << rightShift;
  for (int have = bits; have < 8; have += bits) value |= value >> bits;
  return static_cast<BYTE>(value);
}

// The last `digits` decimal digits of n into the name at `at`.
void WriteNumber(char* at, int digits, long long n) {
  for (int i = digits - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + (n % 10 + 10) % 10);
    n /= 10;
  }
}

}  // namespace

int CDispX8::LockSurface(IDirect3DSurface8** surface, D3DLOCKED_RECT* locked) {
  if (!surface || !*surface || !m_Device) return 0;
  if (*surface != m_BackBuffer || (m_Params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)) {
    if (SUCCEEDED((*surface)->LockRect(locked, nullptr, D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE))) return 1;
  }
  D3DSURFACE_DESC desc{};
  (*surface)->GetDesc(&desc);
  HRESULT hr = S_OK;
  const D3DFORMAT format = m_Params.Windowed ? desc.Format : D3DFMT_A8R8G8B8;
  if (m_LockSurface) {
    // Made for an earlier back buffer: a reset may have changed its size or format.
    D3DSURFACE_DESC made{};
    m_LockSurface->GetDesc(&made);
    if (made.Width != desc.Width || made.Height != desc.Height || made.Format != format) RELEASE(m_LockSurface);
  }
  if (!m_LockSurface) {
    hr = m_Device->CreateImageSurface(desc.Width, desc.Height, format, &m_LockSurface);
    if (FAILED(hr)) {
      m_LockSurface = nullptr;
      std::printf("Warning: LockSurface - can't create temp Surface (%s)\n", D3dErrorName(hr));
      return 0;
    }
  }
  if (m_Params.Windowed) {
    hr = m_Device->CopyRects(*surface, nullptr, 0, m_LockSurface, nullptr);
    if (FAILED(hr)) {
      std::printf("Warning: LockSurface - can't copy Surf to NewSurf (%s)\n", D3dErrorName(hr));
      return 0;
    }
  } else {
    hr = m_Device->GetFrontBuffer(m_LockSurface);
    if (FAILED(hr)) {
      // What the lock surface holds then is no picture of the screen.
      std::printf("Warning: LockSurface - can't get Front buffer (%s)\n", D3dErrorName(hr));
      return 0;
    }
  }
  *surface = m_LockSurface;
  hr = m_LockSurface->LockRect(locked, nullptr, D3DLOCK_READONLY);
  if (FAILED(hr)) {
    std::printf("Warning: LockSurface - can't lock NewSurf (%s)\n", D3dErrorName(hr));
    return 0;
  }
  return 1;
}

int CDispX8::SaveBmp(const char* name, IDirect3DSurface8* surface) {
  D3DLOCKED_RECT locked{};
  if (!LockSurface(&surface, &locked)) return 0;
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  PixelFormatInfo info;
  GetFormatInfo(desc.Format, &info);
  if (info.m_BytesPerPixel < 2) {
    std::printf("Error: SaveBmp - bad surface format\n");
    surface->UnlockRect();
    return 0;
  }
  CKelFile* file = CreateDiskFile(name, _O_BINARY | _O_RDWR);
  if (!file) {
    surface->UnlockRect();
    std::printf("Warning: can't create file '%s' to save bmp\n", name);
    return 0;
  }
  const int width = static_cast<int>(desc.Width), height = static_cast<int>(desc.Height);
  const int rowSize = (width * 3 + 3) & ~3;
  BYTE header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  WriteLe32(header + 2, static_cast<unsigned>(54 + rowSize * height));
  WriteLe32(header + 10, 54);
  WriteLe32(header + 14, 40);
  WriteLe32(header + 18, static_cast<unsigned>(width));
  WriteLe32(header + 22, static_cast<unsigned>(height));
  WriteLe16(header + 26, 1);
  WriteLe16(header + 28, 24);
  WriteLe32(header + 34, static_cast<unsigned>(rowSize * height));
  file->Write(header, sizeof header);

  BYTE* const shared = reinterpret_cast<BYTE*>(m_TextBuffer);
  BYTE* row = rowSize <= TEXT_BUFFER_SIZE ? shared : new BYTE[static_cast<size_t>(rowSize)];
  std::memset(row, 0, static_cast<size_t>(rowSize));
  const int bytes = info.m_BytesPerPixel > 4 ? 4 : info.m_BytesPerPixel;
  for (int y = 0; y < height; ++y) {
    const BYTE* source = static_cast<const BYTE*>(locked.pBits) + static_cast<ptrdiff_t>(height - 1 - y) * locked.Pitch;
    for (int x = 0; x < width; ++x) {
      // Only the pixel's own bytes: a 3-byte pixel at the end of the surface
      // has no fourth.
      DWORD pixel = 0;
      for (int i = 0; i < bytes; ++i) pixel |= static_cast<DWORD>(source[x * info.m_BytesPerPixel + i]) << (8 * i);
      row[x * 3 + 0] = Channel(pixel, info.m_BluePos, info.m_BlueShift);
      row[x * 3 + 1] = Channel(pixel, info.m_GreenPos, info.m_GreenShift);
      row[x * 3 + 2] = Channel(pixel, info.m_RedPos, info.m_RedShift);
    }
    file->Write(row, rowSize);
  }
  file->Close();
  const HRESULT hr = surface->UnlockRect();
  if (FAILED(hr)) std::printf("Warning: SaveBmp - can't UnlockRect ??? (%s)\n", D3dErrorName(hr));
  if (row != shared) delete[] row;
  return 1;
}

int CDispX8::SaveScreenshot(const char* prefix, int digits) {
  char name[MAX_SHOT_NAME + 16];
  char base[MAX_SHOT_NAME + 1];
  Strncpy(base, prefix ? prefix : "ScrShot", sizeof base, 0);
  if (digits <= 0) {
    std::snprintf(name, sizeof name, "%s.Bmp", base);
  } else {
    if (digits > MAX_SHOT_DIGITS) digits = MAX_SHOT_DIGITS;
    long long names = 1;  // the names of that many digits
    for (int i = 0; i < digits; ++i) names *= 10;
    int n = g_ScreenshotCounter;
    std::snprintf(name, sizeof name, "%s%0*d.Bmp", base, digits, 0);
    char* const number = name + std::strlen(base);
    // After the zeros and a whole round of numbers every name has been
    // opened: when all exist, the search ends at once with the name it would
    // reach after up to a million more opens.
    long long opened = 0;
    while (Exists(name)) {
      if (n > LAST_SHOT_NUMBER - 1) break;
      if (++opened > names) {
        n = LAST_SHOT_NUMBER;
        WriteNumber(number, digits, n);
        break;
      }
      ++n;
      WriteNumber(number, digits, n);
    }
    g_ScreenshotCounter = n - 1;
  }
  return SaveBmp(name, m_BackBuffer);
}
