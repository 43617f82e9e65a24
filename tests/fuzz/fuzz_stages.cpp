// The texture stages on arbitrary states, textures and coordinates: a set-up
// is either refused or shaded, the span code gives what the general code
// gives, and no texel is read outside its texture (the sanitizer's part).
#include "SoftStages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Hands out the input front to back as bytes, words and floats. Past the end it yields zeros
// instead of failing, so a short input still fills every level, state and coordinate below. It
// only points at the data, which must outlive it.
class CBytes {
 public:
  CBytes(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}
  std::uint32_t Next32() {
    std::uint32_t v = 0;
    // Low byte first: the bytes 1, 2, 0, 0 give 0x0201.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Next8()) << (8 * i);
    return v;
  }
  std::uint8_t Next8() { return m_At < m_Size ? m_Data[m_At++] : 0; }
  float NextFloat() {
    const std::uint32_t bits = Next32();
    float f;
    // The bits are copied as they are, not converted, so NaN, infinities and denormals can all
    // turn up.
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

 private:
  const std::uint8_t* m_Data;
  std::size_t m_Size;
  std::size_t m_At = 0;
};

// The pick below takes a byte modulo 7, the length of this table, and the texel size there is 2
// for whatever is neither P8 nor 8888. A new format has to fit both.
const D3DFORMAT FORMATS[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                             D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_P8};

// Mostly values in each state's range, so that most set-ups are drawn; a
// byte of 255 gives any 32-bit value instead.
DWORD StateValue(int state, CBytes& in) {
  // Takes one byte, or five when the first is 255.
  const std::uint8_t b = in.Next8();
  if (b == 255) return in.Next32();
  switch (state) {
    // Gives 2 to 26, leaving out 1, which is D3DTOP_DISABLE and would end the cascade early.
    case D3DTSS_COLOROP: return 2 + b % 25u;  // the cascade's length is chosen apart
    case D3DTSS_ALPHAOP: return 1 + b % 26u;
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    // Four bits of source plus the complement and alpha replicate flags.
    case D3DTSS_ALPHAARG2: return b & 0x3Fu;
    case D3DTSS_RESULTARG: return b & 1 ? D3DTA_TEMP : D3DTA_CURRENT;
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV: return 1 + b % 5u;
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER: return b % 4u;
    case D3DTSS_MIPFILTER: return b % 3u;
    case D3DTSS_MAXMIPLEVEL: return b % 8u;
    default: return b;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CBytes in(data, size);
  const D3DFORMAT format = FORMATS[in.Next8() % 7];
  const int bpp = format == D3DFMT_P8 ? 1 : (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) ? 4 : 2;
  const int width = 1 + in.Next8() % 64, height = 1 + in.Next8() % 64;
  SSoftTexture texture;
  texture.m_Format = format;
  // Up to seven levels, as 64 halves down to 1 in six steps. Smaller sides stay at 1 once there: a
  // width of 5 goes 5, 2, 1, 1.
  texture.m_Levels = 1 + in.Next8() % 7;
  // Each level in its own exact allocation, so that a stray read shows.
  std::vector<std::vector<std::uint8_t>> levels(texture.m_Levels);
  for (int l = 0; l < texture.m_Levels; ++l) {
    const int w = width >> l > 0 ? width >> l : 1, h = height >> l > 0 ? height >> l : 1;
    levels[l].resize(static_cast<std::size_t>(w) * h * bpp);
    for (std::uint8_t& b : levels[l]) b = in.Next8();
    texture.m_Level[l] = {levels[l].data(), w * bpp, w, h};
  }
  PALETTEENTRY palette[256];
  for (PALETTEENTRY& p : palette) p = {in.Next8(), in.Next8(), in.Next8(), in.Next8()};
  // Chosen whatever the format, so a P8 texture may come without a palette.
  texture.m_Palette = in.Next8() & 1 ? palette : nullptr;

  SSoftStageSetup setup;
  setup.m_TextureFactor = in.Next32();
  const int stages = 1 + in.Next8() % SOFT_STAGE_COUNT;
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
    // States are read for the disabled stages too, so the stage count does not shift the meaning
    // of the bytes that follow.
    for (int i = 0; i < SOFT_STAGE_STATES; ++i) setup.m_State[s][i] = StateValue(i, in);
    if (s >= stages) setup.m_State[s][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    // These two replace what the loop stored, since its default case gives no more than a byte and
    // both states use all 32 bits.
    setup.m_State[s][D3DTSS_BORDERCOLOR] = in.Next32();
    setup.m_State[s][D3DTSS_MIPMAPLODBIAS] = in.Next32();
    // A clear bit binds the texture, so exhausted input leaves it bound. The stages share this one
    // texture.
    if (!(in.Next8() & 1)) setup.m_Texture[s] = &texture;
  }
  if (!SoftPrepareStages(&setup)) return 0;

  SSoftSpan span;
  span.m_Count = 1 + in.Next8() % SOFT_SPAN_PIXELS;
  std::vector<D3DCOLOR> diffuse(span.m_Count), specular(span.m_Count), fast(span.m_Count), general(span.m_Count);
  for (int i = 0; i < span.m_Count; ++i) diffuse[i] = in.Next32(), specular[i] = in.Next32();
  span.m_Diffuse = diffuse.data();
  span.m_Specular = specular.data();
  std::vector<float> u[SOFT_STAGE_COUNT], v[SOFT_STAGE_COUNT];
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) {
    u[s].resize(span.m_Count);
    v[s].resize(span.m_Count);
    const bool raw = in.Next8() & 1;  // any bits, or a smooth run across the texture
    // The start lies in -2 to just under 2 and the step in -0.25 to just under 0.25, so runs cross
    // the texture's edges both ways. V moves against U, which makes the path diagonal.
    const float u0 = raw ? 0.0f : static_cast<float>(in.Next8()) / 64.0f - 2.0f;
    const float du = raw ? 0.0f : static_cast<float>(static_cast<std::int8_t>(in.Next8())) / 512.0f;
    for (int i = 0; i < span.m_Count; ++i) {
      u[s][i] = raw ? in.NextFloat() : u0 + du * static_cast<float>(i);
      v[s][i] = raw ? in.NextFloat() : u0 - du * static_cast<float>(i);
    }
    span.m_U[s] = u[s].data();
    span.m_V[s] = v[s].data();
    // Derivatives are any bits, even on a smooth run, so they need not agree with the steps in U
    // and V.
    span.m_DuDx[s] = in.NextFloat();
    span.m_DvDx[s] = in.NextFloat();
    span.m_DuDy[s] = in.NextFloat();
    span.m_DvDy[s] = in.NextFloat();
  }
  SoftShadeSpan(setup, span, fast.data());
  SoftShadeSpanGeneral(setup, span, general.data());
  SoftReleaseStages(&setup);
  // Colours must match bit for bit; no rounding difference is tolerated.
  if (fast != general) __builtin_trap();
  return 0;
}
