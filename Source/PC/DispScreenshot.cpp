// Screenshots and movie frames: the back buffer (or a copy of it when it
// cannot be locked) written bottom-up as a 24-bit BMP, field by field.
#include <cstdio>
#include <cstring>

#include <io.h>
#include <byteorder.h>

#include "Dispx8.h"
#include "KelFile.h"
#include "KelString.h"

int g_ScreenshotCounter = 0;

namespace {

const int MAX_SHOT_NAME = 248;
const int SHARED_ROW_SIZE = 4096;
BYTE s_RowBuffer[SHARED_ROW_SIZE];

bool Exists(const char* name) {
  CKelFile* f = OpenDiskFile(name, 0, 1);
  if (!f) return false;
  f->Close();
  return true;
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
  if (!m_LockSurface) {
    const D3DFORMAT format = m_Params.Windowed ? desc.Format : D3DFMT_A8R8G8B8;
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
    if (FAILED(hr)) std::printf("Warning: LockSurface - can't get Front buffer (%s)\n", D3dErrorName(hr));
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

  BYTE* row = rowSize <= SHARED_ROW_SIZE ? s_RowBuffer : new BYTE[static_cast<size_t>(rowSize)];
  std::memset(row, 0, static_cast<size_t>(rowSize));
  for (int y = 0; y < height; ++y) {
    const BYTE* source = static_cast<const BYTE*>(locked.pBits) + static_cast<ptrdiff_t>(height - 1 - y) * locked.Pitch;
    for (int x = 0; x < width; ++x) {
      DWORD pixel;
      if (info.m_BytesPerPixel == 2) {
        WORD w;
        std::memcpy(&w, source + x * 2, 2);
        pixel = w;
      } else {
        std::memcpy(&pixel, source + x * info.m_BytesPerPixel, 4);
      }
      row[x * 3 + 0] = static_cast<BYTE>((pixel << info.m_BlueShift) >> info.m_BluePos);
      row[x * 3 + 1] = static_cast<BYTE>((pixel << info.m_GreenShift) >> info.m_GreenPos);
      row[x * 3 + 2] = static_cast<BYTE>((pixel << info.m_RedShift) >> info.m_RedPos);
    }
    file->Write(row, rowSize);
  }
  file->Close();
  const HRESULT hr = surface->UnlockRect();
  if (FAILED(hr)) std::printf("Warning: SaveBmp - can't UnlockRect ??? (%s)\n", D3dErrorName(hr));
  if (row != s_RowBuffer) delete[] row;
  return 1;
}

int CDispX8::SaveScreenshot(const char* prefix, int digits) {
  char name[MAX_SHOT_NAME + 16];
  char base[MAX_SHOT_NAME + 1];
  Strncpy(base, prefix ? prefix : "ScrShot", sizeof base, 0);
  if (digits <= 0) {
    std::snprintf(name, sizeof name, "%s.Bmp", base);
  } else {
    if (digits > 7) digits = 7;
    int n = g_ScreenshotCounter;
    std::snprintf(name, sizeof name, "%s%0*d.Bmp", base, digits, 0);
    const size_t at = std::strlen(base);
    while (Exists(name)) {
      if (n > 999998) break;
      ++n;
      int mod = 1;
      for (int i = 0; i < digits; ++i) mod *= 10;
      char number[16];
      std::snprintf(number, sizeof number, "%0*d", digits, n % mod);
      std::memcpy(name + at, number, static_cast<size_t>(digits));
    }
    g_ScreenshotCounter = n - 1;
  }
  return SaveBmp(name, m_BackBuffer);
}
