// Textures on plain arrays and stage set-ups with the device's defaults, for
// the sampler and stage tests and the stage benchmark.
#pragma once

#include "SoftStages.h"

#include <cstdint>
#include <cstring>
#include <vector>

// A texture whose levels live in this object: level l is (w >> l) x (h >> l),
// at least 1, with a pitch a few bytes wider than its row so that a read past
// the row's end shows.
class CTestTexture {
 public:
  CTestTexture(D3DFORMAT format, int width, int height, int levels = 1) {
    m_Texture.m_Format = format;
    m_Texture.m_Levels = levels;
    m_Bpp = format == D3DFMT_P8 ? 1 : (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) ? 4 : 2;
    for (int l = 0; l < levels; ++l) {
      const int w = width >> l > 0 ? width >> l : 1, h = height >> l > 0 ? height >> l : 1;
      m_Pixels[l].assign(static_cast<std::size_t>(w * m_Bpp + 8) * h, 0);
      m_Texture.m_Level[l] = {m_Pixels[l].data(), w * m_Bpp + 8, w, h};
    }
  }
  CTestTexture(const CTestTexture&) = delete;
  CTestTexture& operator=(const CTestTexture&) = delete;

  void Set(int level, int x, int y, std::uint32_t value) {
    const SSoftTextureLevel& lv = m_Texture.m_Level[level];
    std::memcpy(m_Pixels[level].data() + static_cast<std::size_t>(y) * lv.m_Pitch + x * m_Bpp, &value, m_Bpp);
  }
  void Fill(int level, std::uint32_t value) {
    for (int y = 0; y < m_Texture.m_Level[level].m_Height; ++y)
      for (int x = 0; x < m_Texture.m_Level[level].m_Width; ++x) Set(level, x, y, value);
  }
  void SetPalette(const PALETTEENTRY* palette) { m_Texture.m_Palette = palette; }
  const SSoftTexture* Get() const { return &m_Texture; }

 private:
  SSoftTexture m_Texture;
  std::vector<std::uint8_t> m_Pixels[SOFT_MAX_LEVELS];
  int m_Bpp;
};

// The device's texture-stage defaults, the first stage modulating texture
// and diffuse.
inline void SetDefaultStageStates(SSoftStageSetup* setup) {
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) SoftDefaultStageStates(s, setup->m_State[s]);
}

inline DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}
