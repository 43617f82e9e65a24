// The image tests' device and surface helpers.
#pragma once

#include <d3d8.h>
#include <d3d8testhooks.h>
#include <d3dx8.h>

#include <gtest/gtest.h>

#include "D3D8TestParams.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Gives each image test a fresh software-vertex-processing device on a 64 by 48 windowed setup,
// and checks afterwards that nothing made through it is still alive. Tests make or load a surface
// or texture with the helpers, then compare its stored pixels as plain integers. The load helpers
// hand back the HRESULT unchecked, so tests can expect failures too. Surfaces and textures given
// to a test must be released before it ends, or the teardown checks fail.
class CD3DXImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatD3DResetTestHooks();
    m_D3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(m_D3D, nullptr);
    D3DPRESENT_PARAMETERS p = WindowedParams(64, 48);
    ASSERT_EQ(m_D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_Device),
              D3D_OK);
  }
  void TearDown() override {
    // GoogleTest runs this even when an ASSERT in SetUp failed, so either pointer may still be
    // null. Release returns the references left, so 0 proves that nobody else holds the device.
    if (m_Device) { EXPECT_EQ(m_Device->Release(), 0u); }
    if (m_D3D) m_D3D->Release();
    // Whatever a test or the image functions made is gone with them.
    EXPECT_EQ(PlatD3DLiveObjects(), 0);
    // Comes after the live-object check and keeps hooks set by one test from reaching the next.
    PlatD3DResetTestHooks();
  }

  // An image surface with every byte set to fill.
  IDirect3DSurface8* Surface(UINT width, UINT height, D3DFORMAT format, std::uint8_t fill = 0xcd) {
    IDirect3DSurface8* s = nullptr;
    EXPECT_EQ(m_Device->CreateImageSurface(width, height, format, &s), D3D_OK);
    if (!s) return nullptr;
    D3DLOCKED_RECT locked;
    EXPECT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
    // Pitch times height also fills the padding at the end of each row.
    std::memset(locked.pBits, fill, static_cast<std::size_t>(locked.Pitch) * height);
    s->UnlockRect();
    return s;
  }
  // The stored values of a surface's pixels, row by row (1 to 4 bytes each).
  static std::vector<std::uint32_t> Pixels(IDirect3DSurface8* s) {
    D3DSURFACE_DESC desc;
    s->GetDesc(&desc);
    // A format not named here is read as 2 bytes per pixel, so one of another size must be added
    // before use.
    const int bytes = desc.Format == D3DFMT_R8G8B8                                       ? 3
                      : desc.Format == D3DFMT_P8                                         ? 1
                      : desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8 ? 4
                                                                                         : 2;
    std::vector<std::uint32_t> out;
    D3DLOCKED_RECT locked;
    if (s->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
    for (UINT y = 0; y < desc.Height; ++y) {
      // Rows are stepped by Pitch, which may exceed width times bytes.
      const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch;
      for (UINT x = 0; x < desc.Width; ++x) {
        std::uint32_t v = 0;
        // The lowest address becomes the lowest byte: stored bytes 11 22 33 give 0x332211.
        for (int k = 0; k < bytes; ++k) v |= static_cast<std::uint32_t>(row[x * bytes + k]) << (8 * k);
        out.push_back(v);
      }
    }
    s->UnlockRect();
    return out;
  }
  static std::vector<std::uint32_t> Level(IDirect3DTexture8* t, UINT level) {
    IDirect3DSurface8* s = nullptr;
    // GetSurfaceLevel adds a reference, released below once the pixels are copied out.
    if (t->GetSurfaceLevel(level, &s) != D3D_OK) return {};
    std::vector<std::uint32_t> p = Pixels(s);
    s->Release();
    return p;
  }
  static HRESULT LoadFile(IDirect3DSurface8* s, const std::string& file, DWORD filter = D3DX_FILTER_NONE,
                          D3DXIMAGE_INFO* info = nullptr, const PALETTEENTRY* palette = nullptr) {
    return D3DXLoadSurfaceFromFileInMemory(s, palette, nullptr, file.data(), static_cast<UINT>(file.size()), nullptr,
                                           filter, 0, info);
  }
  HRESULT TextureFromFile(const std::string& file, IDirect3DTexture8** t, UINT levels = 1,
                          D3DFORMAT format = D3DFMT_UNKNOWN, UINT width = D3DX_DEFAULT, UINT height = D3DX_DEFAULT,
                          DWORD filter = D3DX_DEFAULT, D3DXIMAGE_INFO* info = nullptr,
                          PALETTEENTRY* palette = nullptr) {
    return D3DXCreateTextureFromFileInMemoryEx(m_Device, file.data(), static_cast<UINT>(file.size()), width, height,
                                               levels, 0, format, D3DPOOL_MANAGED, filter, D3DX_DEFAULT, 0, info,
                                               palette, t);
  }
  // Loads 32-bit pixels (row by row) from memory into a surface.
  static HRESULT LoadArgb(IDirect3DSurface8* s, const std::vector<std::uint32_t>& argb, UINT width, UINT height,
                          DWORD filter, D3DFORMAT format = D3DFMT_A8R8G8B8, D3DCOLOR key = 0) {
    // The source pitch is width * 4, so format must be a 4-byte one and argb must hold width *
    // height values; a key of 0 turns colour keying off.
    const RECT r = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    return D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, argb.data(), format, width * 4, nullptr, &r, filter, key);
  }

  IDirect3D8* m_D3D = nullptr;
  IDirect3DDevice8* m_Device = nullptr;
};
