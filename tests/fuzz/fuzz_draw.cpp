// Any bytes as a draw: a target of 1-16 x 1-16 pixels in each colour
// format, with or without a depth buffer, random render and stage states,
// two small textures and vertices of any floats; the fast paths must give
// the general code's bytes. The targets are allocated
// at their exact size, so ASan sees any write past them, and drawn again
// inside guard bytes that must stay as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzReader.h"
#include "SoftDraw.h"

namespace {

// Turns one input into a single drawing setup and runs it three times over identical starting
// pixels. The input is read front to back: formats and size, render states, stage states,
// textures, then vertices until the bytes run out or 48 are held. Each pass draws the vertices in
// order, then again by index on top of the result. Pass 0 uses buffers without guards, pass 1 adds
// them, and pass 2 repeats pass 1 without the fast paths; any difference between the last two, or
// a changed guard byte, aborts.
const D3DFORMAT TARGET_FORMATS[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
const D3DFORMAT DEPTH_FORMATS[] = {D3DFMT_UNKNOWN, D3DFMT_D16, D3DFMT_D24S8};
const D3DPRIMITIVETYPE TYPES[] = {D3DPT_POINTLIST,     D3DPT_LINELIST,     D3DPT_LINESTRIP,
                                  D3DPT_TRIANGLELIST,  D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN};
// The states a draw reads; others are set too, by their number.
const D3DRENDERSTATETYPE STATES[] = {
    D3DRS_ZENABLE,          D3DRS_FILLMODE,      D3DRS_SHADEMODE,      D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE,  D3DRS_LASTPIXEL,     D3DRS_SRCBLEND,       D3DRS_DESTBLEND,
    D3DRS_CULLMODE,         D3DRS_ZFUNC,         D3DRS_ALPHAREF,       D3DRS_ALPHAFUNC,
    D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE,     D3DRS_SPECULARENABLE, D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE,     D3DRS_FOGSTART,      D3DRS_FOGEND,         D3DRS_FOGDENSITY,
    D3DRS_STENCILENABLE,    D3DRS_STENCILFAIL,   D3DRS_STENCILZFAIL,   D3DRS_STENCILPASS,
    D3DRS_STENCILFUNC,      D3DRS_STENCILREF,    D3DRS_STENCILMASK,    D3DRS_STENCILWRITEMASK,
    D3DRS_TEXTUREFACTOR,    D3DRS_POINTSIZE,     D3DRS_POINTSIZE_MIN,  D3DRS_POINTSPRITEENABLE,
    D3DRS_POINTSIZE_MAX,    D3DRS_COLORWRITEENABLE, D3DRS_BLENDOP,
};
constexpr std::uint8_t GUARD = 0xA5;
constexpr int GUARD_BYTES = 64;

// The low two bits of the first byte decide: three kinds in four give 0 to 15, and the fourth
// takes a whole DWORD, which can also form the bits of a float state.
DWORD Value(CFuzzReader& in) {
  // Mostly small values, which name the enumerations; now and then any.
  const std::uint8_t kind = in.Byte();
  return (kind & 3) ? static_cast<DWORD>(in.Byte() % 16) : in.Dword();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The order of the reads is the input's layout, so moving, adding or dropping one changes what
  // saved inputs draw.
  CFuzzReader in(data, size);
  const D3DFORMAT format = TARGET_FORMATS[in.Byte() % 4];
  const D3DFORMAT depthFormat = DEPTH_FORMATS[in.Byte() % 3];
  const int width = 1 + in.Byte() % 16, height = 1 + in.Byte() % 16;
  const D3DPRIMITIVETYPE type = TYPES[in.Byte() % 6];

  // Zero is no member of the fill, shade and cull enumerations, and a zero colour write mask
  // stores no colour, so these get usable values before the input overrides any.
  DWORD rs[256] = {};
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_CULLMODE] = D3DCULL_NONE;
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  const float one = 1.0f, max = 64.0f;
  // Float states travel as their bit pattern in a DWORD; a plain assignment would store the
  // integer 1 instead of 1.0f.
  std::memcpy(&rs[D3DRS_POINTSIZE], &one, 4);
  std::memcpy(&rs[D3DRS_POINTSIZE_MAX], &max, 4);
  const int stateCount = in.Byte() % 24;
  for (int i = 0; i < stateCount; ++i) {
    const std::uint8_t pick = in.Byte();
    // The table has 35 states, so pick 40 gives entry 5, D3DRS_LASTPIXEL. From 200 up another byte
    // is the number itself, at most 255, which stays inside rs.
    const DWORD index = pick < 200 ? STATES[pick % (sizeof(STATES) / sizeof(STATES[0]))] : in.Byte();
    rs[index] = Value(in);
  }

  SSoftStageSetup stages;
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
    stages.m_State[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    stages.m_State[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    stages.m_State[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
    stages.m_State[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    stages.m_State[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    stages.m_State[s][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
    stages.m_State[s][D3DTSS_ADDRESSU] = stages.m_State[s][D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    stages.m_State[s][D3DTSS_MAGFILTER] = stages.m_State[s][D3DTSS_MINFILTER] = D3DTEXF_POINT;
  }
  const int stageStates = in.Byte() % 16;
  for (int i = 0; i < stageStates; ++i) {
    const int stage = in.Byte() % SOFT_STAGE_COUNT;
    stages.m_State[stage][in.Byte() % SOFT_STAGE_STATES] = Value(in);
  }
  stages.m_TextureFactor = in.Dword();
  // A 4 x 4 A8R8G8B8 texture with its 2 x 2 and 1 x 1 levels, and a 4 x 2 P8 one with a palette.
  std::uint32_t texels[16 + 4 + 1];
  for (std::uint32_t& t : texels) t = in.Dword();
  std::uint8_t indices8[8];
  for (std::uint8_t& i : indices8) i = in.Byte();
  PALETTEENTRY palette[256];
  // The palette is computed, so it uses no input. The casts wrap at 256: entry 100 becomes 100,
  // 44, 188, 155.
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i * 3), static_cast<BYTE>(i * 7),
                                              static_cast<BYTE>(255 - i)};
  SSoftTexture argb, p8;
  argb.m_Format = D3DFMT_A8R8G8B8;
  argb.m_Levels = 3;
  // The levels lie end to end in texels, starting at 0, 16 and 20, with pitches in bytes: 4 texels
  // of 4 bytes make 16.
  argb.m_Level[0] = {reinterpret_cast<const std::uint8_t*>(texels), 16, 4, 4};
  argb.m_Level[1] = {reinterpret_cast<const std::uint8_t*>(texels + 16), 8, 2, 2};
  argb.m_Level[2] = {reinterpret_cast<const std::uint8_t*>(texels + 20), 4, 1, 1};
  p8.m_Format = D3DFMT_P8;
  p8.m_Levels = 1;
  p8.m_Level[0] = {indices8, 4, 4, 2};
  const std::uint8_t binding = in.Byte();
  p8.m_Palette = (binding & 16) ? palette : nullptr;
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
    // Two bits for each stage: 1 is argb, 2 is p8, 0 and 3 are no texture. Binding 0x19 puts argb
    // on stage 0 and p8 on stage 1, and its bit 4 supplies the palette.
    const int which = (binding >> (s * 2)) & 3;
    stages.m_Texture[s] = which == 1 ? &argb : which == 2 ? &p8 : nullptr;
  }

  std::vector<SSoftVertex> vertices;
  while (in.Left() && vertices.size() < 48) {
    SSoftVertex v;
    v.m_X = in.Float();
    v.m_Y = in.Float();
    v.m_Z = in.Float();
    v.m_Rhw = in.Float();
    v.m_Diffuse = in.Dword();
    v.m_Specular = in.Dword();
    v.m_PointSize = (in.Byte() & 1) ? in.Float() : 0.0f;
    for (int t = 0; t < 2; ++t)
      for (float& c : v.m_Tex[t]) c = in.Float();
    vertices.push_back(v);
  }
  std::vector<std::uint32_t> indices;
  // The remainder runs up to the vertex count itself, one past the last vertex. Three vertices
  // give 0, 3, 2, 1, 0, 3, where 3 names no vertex, so the indexed draw has to cope with it.
  for (std::size_t i = 0; i < vertices.size() * 2; ++i) indices.push_back(static_cast<std::uint32_t>((i * 7) % (vertices.size() + 1)));
  const std::uint32_t count = static_cast<std::uint32_t>(vertices.size());

  const int bpp = RasterBytesPerPixel(format);
  const int depthBpp = depthFormat == D3DFMT_UNKNOWN ? 0 : RasterBytesPerPixel(depthFormat);
  // From -2 to 1; with a viewport one pixel wider than the target, it can overhang the left or the
  // right edge, and drawing must be cut to the target.
  const int viewportX = in.Byte() % 4 - 2;
  // Unguarded, guarded, and guarded again through the general code, which
  // must give the bytes the fast paths gave.
  std::vector<std::uint8_t> fastColor, fastDepth;
  for (int pass = 0; pass < 3; ++pass) {
    const bool guarded = pass > 0;
    const std::size_t colorBytes = static_cast<std::size_t>(width) * height * bpp;
    const std::size_t depthBytes = static_cast<std::size_t>(width) * height * depthBpp;
    const std::size_t pad = guarded ? GUARD_BYTES : 0;
    std::unique_ptr<std::uint8_t[]> color(new std::uint8_t[colorBytes + 2 * pad]);
    std::unique_ptr<std::uint8_t[]> depth(depthBytes ? new std::uint8_t[depthBytes + 2 * pad] : nullptr);
    // Pixels start from the same value as the guards, so passes 1 and 2 begin alike and blending
    // or depth tests read defined bytes.
    std::memset(color.get(), GUARD, colorBytes + 2 * pad);
    if (depth) std::memset(depth.get(), GUARD, depthBytes + 2 * pad);
    SSoftDrawTarget target;
    target.m_Color = {color.get() + pad, width * bpp, format, width, height};
    if (depth) target.m_Depth = {depth.get() + pad, width * depthBpp, depthFormat, width, height};
    target.m_Viewport = {viewportX, 0, width + 1, height};
    SoftDrawUseFastPaths(pass != 2);
    SoftDrawPrimitives(target, rs, &stages, type, vertices.data(), count, nullptr, 0, count);
    SoftDrawPrimitives(target, rs, &stages, type, vertices.data(), count, indices.data(),
                       static_cast<std::uint32_t>(indices.size()), count);
    // The switch outlives the call, so it is set back before the next pass or input.
    SoftDrawUseFastPaths(true);
    std::vector<std::uint8_t> drawnColor(color.get(), color.get() + colorBytes + 2 * pad);
    // Without a depth buffer both pointers are null and the copy is empty, so the comparison still
    // holds.
    std::vector<std::uint8_t> drawnDepth(depth.get(), depth.get() + (depth ? depthBytes + 2 * pad : 0));
    if (pass == 1) fastColor = drawnColor, fastDepth = drawnDepth;
    if (pass == 2 && (drawnColor != fastColor || drawnDepth != fastDepth)) std::abort();
    // Pass 0 has no pad and skips this. For 4 x 4 pixels of 2 bytes the guards are bytes 0 to 63
    // and 96 to 159.
    for (std::size_t i = 0; i < pad; ++i) {
      if (color[i] != GUARD || color[pad + colorBytes + i] != GUARD) std::abort();
      if (depth && (depth[i] != GUARD || depth[pad + depthBytes + i] != GUARD)) std::abort();
    }
  }
  return 0;
}
