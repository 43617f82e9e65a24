// Any bytes as an image file for the D3DX image functions: the decoders'
// header reading (GetImageInfo), then the whole decode and conversion into
// small surfaces of a true-colour, a 16-bit and a palettized format, each
// scaled by another filter, and a small texture with its mip levels. Images above 1024 x 1024 are decoded for their
// header only, so that a run stays fast.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <d3d8.h>
#include <d3dx8.h>

namespace {

constexpr UINT MAX_FUZZ_PIXELS = 1024 * 1024;

IDirect3D8* s_D3D = nullptr;
IDirect3DDevice8* s_Device = nullptr;
IDirect3DSurface8* s_Surfaces[3] = {};
PALETTEENTRY s_Palette[256];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  s_D3D = Direct3DCreate8(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = 16;
  p.BackBufferHeight = 16;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  if (!s_D3D || FAILED(s_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                           &s_Device)))
    std::abort();
  const D3DFORMAT formats[3] = {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_P8};
  for (int i = 0; i < 3; ++i)
    if (FAILED(s_Device->CreateImageSurface(8 + i, 8 - i, formats[i], &s_Surfaces[i]))) std::abort();
  for (int i = 0; i < 256; ++i)
    s_Palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 255};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  D3DXIMAGE_INFO info;
  const UINT length = static_cast<UINT>(size);
  if (FAILED(D3DXGetImageInfoFromFileInMemory(data, length, &info))) return 0;
  if (info.Width == 0 || info.Height == 0 || info.Width > 8192 || info.Height > 8192) std::abort();
  if (static_cast<std::uint64_t>(info.Width) * info.Height > MAX_FUZZ_PIXELS) return 0;
  const DWORD filters[3] = {D3DX_DEFAULT, D3DX_FILTER_LINEAR, D3DX_FILTER_POINT};
  for (int i = 0; i < 3; ++i)
    D3DXLoadSurfaceFromFileInMemory(s_Surfaces[i], s_Palette, nullptr, data, length, nullptr, filters[i], 0, nullptr);
  // A small texture in the file's format with its whole mip chain.
  IDirect3DTexture8* texture = nullptr;
  if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(s_Device, data, length, 12, 5, 0, 0, D3DFMT_UNKNOWN,
                                                    D3DPOOL_MANAGED, D3DX_FILTER_BOX, D3DX_DEFAULT, 0xff000000,
                                                    &info, s_Palette, &texture)))
    texture->Release();
  return 0;
}
