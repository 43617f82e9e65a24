// imginfo: what the engine makes of an image file.
//   imginfo FILE [OUT.bmp]
// Prints what CKelBitmapX8::GetImageInfo finds (format, size, file kind) and
// what Load makes of the file as a texture (format, size, levels, palette),
// with the warnings the loaders print on the way; OUT.bmp gets the loaded
// level 0 as a 24-bit BMP. The file is opened as the game opens it (disk,
// then Paks). Runs on the software display, so it needs no screen.
// Exit code 0 when the file loads, 2 when it does not, 1 on bad arguments.
#include <d3dx8.h>

#include <cstdio>
#include <cstring>

#include "Dispx8.h"
#include "ImageX8.h"

namespace {

void Usage(FILE* out) { std::fprintf(out, "usage: imginfo FILE [OUT.bmp]\n"); }

const char* KindName(DWORD kind) {
  switch (kind) {
    case D3DXIFF_BMP: return "BMP";
    case D3DXIFF_JPG: return "JPEG";
    case D3DXIFF_TGA: return "TGA";
    case D3DXIFF_PNG: return "PNG";
    case D3DXIFF_DDS: return "DDS";
    case D3DXIFF_PPM: return "PPM";
    case D3DXIFF_DIB: return "DIB";
    case BITMAP_KIND_PCX: return "PCX (own reader)";
    case BITMAP_KIND_RAW: return "RAW mhwanh (own reader)";
    case BITMAP_KIND_GIF: return "GIF (own reader)";
    default: return "not recognised";
  }
}

const char* FormatName(D3DFORMAT format) {
  PixelFormatInfo info;
  GetFormatInfo(format, &info);
  return info.m_Name[0] ? info.m_Name : "?";
}

// Level 0 of the bitmap as a 24-bit BMP: through an X8R8G8B8 copy, which
// every format (a palette's indices too) converts into.
int SaveLevel0(CDispX8* display, CKelBitmapX8* bitmap, const char* name) {
  IDirect3DSurface8* level = nullptr;
  if (bitmap->m_Texture) bitmap->m_Texture->GetSurfaceLevel(0, &level);
  else if (bitmap->m_Surface) (level = bitmap->m_Surface)->AddRef();
  if (!level) return 0;
  D3DSURFACE_DESC desc{};
  level->GetDesc(&desc);
  IDirect3DSurface8* copy = nullptr;
  HRESULT hr = display->m_Device->CreateImageSurface(desc.Width, desc.Height, D3DFMT_X8R8G8B8, &copy);
  if (SUCCEEDED(hr)) {
    const PALETTEENTRY* palette = reinterpret_cast<const PALETTEENTRY*>(bitmap->m_Palette);
    hr = D3DXLoadSurfaceFromSurface(copy, nullptr, nullptr, level, palette, nullptr, D3DX_FILTER_NONE, 0);
  }
  level->Release();
  const int saved = SUCCEEDED(hr) && display->SaveBmp(name, copy);
  if (copy) copy->Release();
  if (!saved) std::printf("imginfo: could not write %s (%s)\n", name, D3dErrorName(hr));
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    Usage(stdout);
    return 0;
  }
  if (argc != 2 && argc != 3) {
    Usage(stderr);
    return 1;
  }
  const char* name = argv[1];
  CDispX8 display(0);
  if (g_DisplayStatus != DISPSTATUS_OK ||
      display.CreateDevice(640, 480, 32, DISP_WINDOWED | DISP_LOCKABLE | DISP_SOFTWARE_VP, 0, 0, -1) !=
          DISPSTATUS_OK) {
    std::printf("imginfo: no display device\n");
    return 2;
  }
  std::printf("file: %s\n", name);
  int result = 2;
  {
    CKelBitmapX8 info;
    const D3DFORMAT found = info.GetImageInfo(&display, name, 1);
    if (found == D3DFMT_UNKNOWN) {
      std::printf("info: not an image the loaders read (%s)\n", KindName(info.m_FileKind));
    } else {
      std::printf("info: %s, %d x %d, %s\n", FormatName(found), info.m_IntWidth, info.m_IntHeight,
                  KindName(info.m_FileKind));
    }

    CKelBitmapX8 bitmap;
    if (!bitmap.Load(&display, name, D3DFMT_UNKNOWN, BITMAP_FULL_CHAIN)) {
      std::printf("load: failed\n");
    } else {
      const DWORD levels = bitmap.m_Texture ? bitmap.m_Texture->GetLevelCount() : 1;
      std::printf("load: %s, %.0f x %.0f, %u level%s, ", FormatName(bitmap.m_Format), bitmap.m_Width,
                  bitmap.m_Height, static_cast<unsigned>(levels), levels == 1 ? "" : "s");
      if (bitmap.m_Palette) std::printf("palette of %d colours\n", bitmap.m_PaletteCount);
      else std::printf("no palette\n");
      result = 0;
      if (argc == 3) {
        if (SaveLevel0(&display, &bitmap, argv[2])) std::printf("saved: %s\n", argv[2]);
        else result = 2;
      }
    }
  }
  return result;
}
