/*
 * Turns an FVF code or a vertex declaration into a table of elements, then unpacks vertices from
 * the streams into float registers by that table. Both builders add entries through AddElement,
 * which also tracks the registers loaded and each stream's reach, and finish with DescribeFormat.
 * SoftFetchInRange applies the reach to a whole draw and has to pass before SoftFetchVertex, which
 * follows raw pointers. Constants embedded in a declaration are read by a separate walk over the
 * same tokens.
 */
#include "SoftVertexFetch.h"

#include <cstring>

namespace {

// SHORT4 is the highest type, and both tables below are indexed by type, so their entries must
// keep the order of the D3DVSDT_* values.
constexpr int TYPE_COUNT = D3DVSDT_SHORT4 + 1;
// Bytes and components of each D3DVSDT_* type.
constexpr int TYPE_BYTES[TYPE_COUNT] = {4, 8, 12, 16, 4, 4, 4, 8};
constexpr int TYPE_COMPONENTS[TYPE_COUNT] = {1, 2, 3, 4, 4, 4, 2, 4};

// Copied bytewise because an element may sit at an address not aligned for a float.
float ReadFloat(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// Low byte first, then sign-extended: bytes FF FF read as -1, not 65535. The value is not scaled.
float ReadShort(const std::uint8_t* p) {
  return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8))));
}

// Refuses a bad register or type, a full table or a register already loaded, and then leaves the
// layout unchanged. The stream is not checked, so the caller must pass one below
// SOFT_FETCH_STREAMS.
bool AddElement(SSoftFetchLayout* layout, int stream, int offset, int type, int reg) {
  if (reg < 0 || reg >= SOFT_VS_INPUTS || type < 0 || type >= TYPE_COUNT || layout->m_Count >= SOFT_FETCH_MAX_ELEMENTS ||
      (layout->m_Declared & (1u << reg)))
    return false;
  layout->m_Elements[layout->m_Count++] = {stream, offset, type, reg};
  layout->m_Declared |= 1u << reg;
  // The reach is a maximum, not the last end: a declaration may return to a stream and start again
  // at offset 0.
  const UINT end = static_cast<UINT>(offset + TYPE_BYTES[type]);
  if (end > layout->m_Reach[stream]) layout->m_Reach[stream] = end;
  return true;
}

// What the fixed function reads of the registers the layout fills.
void DescribeFormat(SSoftFetchLayout* layout) {
  // Must run after the last element is added. A gap ends the count of texture sets: with sets 0
  // and 2 declared, both get their components but only set 0 is counted.
  SSoftInputFormat& f = layout->m_Format;
  f = SSoftInputFormat();
  const std::uint32_t d = layout->m_Declared;
  f.m_HasNormal = (d >> D3DVSDE_NORMAL) & 1;
  f.m_HasDiffuse = (d >> D3DVSDE_DIFFUSE) & 1;
  f.m_HasSpecular = (d >> D3DVSDE_SPECULAR) & 1;
  f.m_HasPointSize = (d >> D3DVSDE_PSIZE) & 1;
  for (int i = 0; i < layout->m_Count; ++i) {
    const SSoftFetchElement& e = layout->m_Elements[i];
    const int set = e.m_Register - D3DVSDE_TEXCOORD0;
    if (set < 0 || set >= SOFT_VS_TEX_OUT) continue;
    f.m_TexComponents[set] = TYPE_COMPONENTS[e.m_Type];
  }
  // The sets are the texture registers declared from the first on.
  while (f.m_TexCount < SOFT_VS_TEX_OUT && f.m_TexComponents[f.m_TexCount] > 0) ++f.m_TexCount;
}

}  // namespace

bool SoftFvfLayout(DWORD fvf, SSoftFetchLayout* layout) {
  *layout = SSoftFetchLayout();
  // Offset of the next field; FVF fields are packed without gaps in the fixed order of the tests
  // below.
  int at = 0;
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position == D3DFVF_XYZRHW) {
    AddElement(layout, 0, 0, D3DVSDT_FLOAT4, D3DVSDE_POSITION);
    at = 16;
  } else if (position != 0) {
    // The position codes go up in steps of 2. XYZB3 is 6 above XYZRHW, which gives 3 weights or 12
    // bytes, so the next field starts at 24.
    AddElement(layout, 0, 0, D3DVSDT_FLOAT3, D3DVSDE_POSITION);
    // XYZB1-5 carry 1-5 blend weights after the position, which nothing reads.
    at = 12 + (position == D3DFVF_XYZ ? 0 : 4 * static_cast<int>((position - D3DFVF_XYZRHW) / 2));
  }
  auto add = [&](int type, int reg) {
    AddElement(layout, 0, at, type, reg);
    at += TYPE_BYTES[type];
  };
  // XYZ with a normal, a diffuse colour and one two-float texture set puts them at 12, 24 and 28,
  // for a vertex of 36 bytes.
  if (fvf & D3DFVF_NORMAL) add(D3DVSDT_FLOAT3, D3DVSDE_NORMAL);
  if (fvf & D3DFVF_PSIZE) add(D3DVSDT_FLOAT1, D3DVSDE_PSIZE);
  if (fvf & D3DFVF_DIFFUSE) add(D3DVSDT_D3DCOLOR, D3DVSDE_DIFFUSE);
  if (fvf & D3DFVF_SPECULAR) add(D3DVSDT_D3DCOLOR, D3DVSDE_SPECULAR);
  const int sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  // The layout is partly filled by now, so a caller must not use it after a false return.
  if (sets > SOFT_VS_TEX_OUT) return false;
  for (int i = 0; i < sets; ++i) {
    // Indexed by the two-bit size code, which is not in order of size: 0 means two floats and 3
    // means one.
    static const int TYPES[4] = {D3DVSDT_FLOAT2, D3DVSDT_FLOAT3, D3DVSDT_FLOAT4, D3DVSDT_FLOAT1};  // D3DFVF_TEXTUREFORMATn
    // Set i has its code at bit 16 + 2i, so set 1 uses bits 18 and 19.
    add(TYPES[(fvf >> (16 + 2 * i)) & 3], D3DVSDE_TEXCOORD0 + i);
  }
  // The vertex size counts what no register reads (blend weights).
  layout->m_Reach[0] = static_cast<UINT>(at);
  DescribeFormat(layout);
  return true;
}

// Walks the tokens with a current stream and offset. The end token is the only stop, so the array
// must contain one. As with an FVF code, a false return can leave the layout half built.
bool SoftDeclarationLayout(const DWORD* tokens, SSoftFetchLayout* layout) {
  *layout = SSoftFetchLayout();
  int stream = 0, at = 0;
  for (std::size_t i = 0; tokens[i] != D3DVSD_END(); ++i) {
    const DWORD token = tokens[i];
    switch (token >> D3DVSD_TOKENTYPESHIFT) {
      case D3DVSD_TOKEN_STREAM:
        if (token & D3DVSD_STREAMTESSMASK) break;
        stream = static_cast<int>(token & D3DVSD_STREAMNUMBERMASK);
        // Keeps the stream a valid index into m_Reach, which AddElement relies on.
        if (stream >= SOFT_FETCH_STREAMS) return false;
        at = 0;
        break;
      case D3DVSD_TOKEN_STREAMDATA:
        if (token & D3DVSD_DATALOADTYPEMASK) {
          // A skip of so many DWORDs.
          at += 4 * static_cast<int>((token & D3DVSD_SKIPCOUNTMASK) >> D3DVSD_SKIPCOUNTSHIFT);
          // Skipped bytes count towards the reach even at the end of a vertex: a 12-byte position
          // and a skip of 2 DWORDs reach 20.
          if (static_cast<UINT>(at) > layout->m_Reach[stream]) layout->m_Reach[stream] = static_cast<UINT>(at);
          break;
        }
        {
          const int type = static_cast<int>((token & D3DVSD_DATATYPEMASK) >> D3DVSD_DATATYPESHIFT);
          if (type >= TYPE_COUNT) return false;
          if (!AddElement(layout, stream, at, type, static_cast<int>(token & D3DVSD_VERTEXREGMASK))) return false;
          at += TYPE_BYTES[type];
        }
        break;
      // Steps over the constants' values, four DWORDs each, which would otherwise be taken for
      // tokens. The loop's own increment passes the token itself.
      case D3DVSD_TOKEN_CONSTMEM: i += 4 * ((token & D3DVSD_CONSTCOUNTMASK) >> D3DVSD_CONSTCOUNTSHIFT); break;
      case D3DVSD_TOKEN_EXT: i += (token & D3DVSD_EXTCOUNTMASK) >> D3DVSD_EXTCOUNTSHIFT; break;
      default: break;
    }
  }
  DescribeFormat(layout);
  return true;
}

void SoftDeclarationConstants(const DWORD* tokens, float (*constants)[4]) {
  for (std::size_t i = 0; tokens[i] != D3DVSD_END(); ++i) {
    const DWORD token = tokens[i];
    const DWORD kind = token >> D3DVSD_TOKENTYPESHIFT;
    // Extension data is stepped over for the same reason: its DWORDs could look like a constant
    // block.
    if (kind == D3DVSD_TOKEN_EXT) {
      i += (token & D3DVSD_EXTCOUNTMASK) >> D3DVSD_EXTCOUNTSHIFT;
      continue;
    }
    if (kind != D3DVSD_TOKEN_CONSTMEM) continue;
    const DWORD first = token & D3DVSD_CONSTADDRESSMASK;
    const DWORD count = (token & D3DVSD_CONSTCOUNTMASK) >> D3DVSD_CONSTCOUNTSHIFT;
    // The values follow their token directly. A block of two from c10 fills c10 from the next four
    // DWORDs and c11 from the four after.
    for (DWORD c = 0; c < count; ++c) {
      // The check at creation keeps the block inside c0-c95.
      if (first + c < static_cast<DWORD>(SOFT_VS_CONSTANT_COUNT))
        std::memcpy(constants[first + c], &tokens[i + 1 + 4 * c], 16);
    }
    i += 4 * count;
  }
}

bool SoftFetchInRange(const SSoftFetchLayout& layout, const SSoftFetchStreams& streams, std::uint64_t first,
                      std::uint64_t count) {
  // An empty range passes before any stream is looked at, even one without a buffer.
  if (count == 0) return true;
  for (int s = 0; s < SOFT_FETCH_STREAMS; ++s) {
    if (layout.m_Reach[s] == 0) continue;
    if (!streams.m_Data[s] || streams.m_Stride[s] == 0) return false;
    // The last vertex needs only its reach, not a full stride: ten vertices of stride 32 and reach
    // 24 need 312 bytes, not 320. The sum is in 64 bits so that large indices do not wrap.
    const std::uint64_t end = (first + count - 1) * streams.m_Stride[s] + layout.m_Reach[s];
    if (end > streams.m_Size[s]) return false;
  }
  return true;
}

// SoftFetchVertex touches only the layout's registers, so one clear can serve a record reused for
// many vertices of the same layout. Another layout needs a new clear.
void SoftClearInput(SSoftVsInput* input) {
  for (float* r : input->m_V) {
    r[0] = r[1] = r[2] = 0.0f;
    r[3] = 1.0f;
  }
}

// Valid only for a vertex inside a range SoftFetchInRange accepted for this layout and these
// streams.
void SoftFetchVertex(const SSoftFetchLayout& layout, const SSoftFetchStreams& streams, std::uint32_t vertex,
                     SSoftVsInput* input) {
  for (int i = 0; i < layout.m_Count; ++i) {
    const SSoftFetchElement& e = layout.m_Elements[i];
    const std::uint8_t* p =
        streams.m_Data[e.m_Stream] + static_cast<std::size_t>(vertex) * streams.m_Stride[e.m_Stream] + e.m_Offset;
    float* r = input->m_V[e.m_Register];
    // Defaults go in first, so shorter types only overwrite what they hold: a FLOAT2 of u, v reads
    // as (u, v, 0, 1).
    r[0] = r[1] = r[2] = 0.0f;
    r[3] = 1.0f;
    switch (e.m_Type) {
      // Enters at the type's last component and falls through down to x.
      case D3DVSDT_FLOAT4: r[3] = ReadFloat(p + 12); [[fallthrough]];
      case D3DVSDT_FLOAT3: r[2] = ReadFloat(p + 8); [[fallthrough]];
      case D3DVSDT_FLOAT2: r[1] = ReadFloat(p + 4); [[fallthrough]];
      case D3DVSDT_FLOAT1: r[0] = ReadFloat(p); break;
      case D3DVSDT_D3DCOLOR:
        // Bytes b g r a in memory; the register holds r g b a as 0..1.
        r[0] = p[2] / 255.0f;
        r[1] = p[1] / 255.0f;
        r[2] = p[0] / 255.0f;
        r[3] = p[3] / 255.0f;
        break;
      case D3DVSDT_UBYTE4:
        // Unlike a D3DCOLOR, these bytes keep memory order and are not scaled: 255 reads as 255.0.
        for (int c = 0; c < 4; ++c) r[c] = static_cast<float>(p[c]);
        break;
      case D3DVSDT_SHORT4:
        // Only z and w are read here; x and y come from the SHORT2 case below.
        r[2] = ReadShort(p + 4);
        r[3] = ReadShort(p + 6);
        [[fallthrough]];
      case D3DVSDT_SHORT2:
        r[0] = ReadShort(p);
        r[1] = ReadShort(p + 2);
        break;
      default: break;
    }
  }
}
