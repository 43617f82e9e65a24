// The vertex stage's fetch: where each input register of a vertex lies in
// the streams, read from an FVF code or a vertex declaration, and the read of
// one vertex into its input record. A draw first asks whether its range lies
// inside every stream it reads (a draw that would read past a buffer is
// refused whole), so the per-vertex read checks nothing.
#pragma once

#include <d3d8.h>

#include "SoftVertexStage.h"

#include <cstddef>
#include <cstdint>

constexpr int SOFT_FETCH_STREAMS = 4;
constexpr int SOFT_FETCH_MAX_ELEMENTS = SOFT_VS_INPUTS;

// One register's data: the stream, its byte offset in a vertex and its
// D3DVSDT_* type.
struct SSoftFetchElement {
  int m_Stream = 0;
  int m_Offset = 0;
  int m_Type = D3DVSDT_FLOAT3;
  int m_Register = 0;
};

struct SSoftFetchLayout {
  SSoftFetchElement m_Elements[SOFT_FETCH_MAX_ELEMENTS];
  int m_Count = 0;
  // The bytes one vertex reads of each stream: 0 for a stream not read.
  UINT m_Reach[SOFT_FETCH_STREAMS] = {};
  std::uint32_t m_Declared = 0;  // bit n: register vn is fetched
  SSoftInputFormat m_Format;     // what the fixed function reads of it
};

// The streams of a draw as the fetch reads them.
struct SSoftFetchStreams {
  const std::uint8_t* m_Data[SOFT_FETCH_STREAMS] = {};
  std::size_t m_Size[SOFT_FETCH_STREAMS] = {};
  UINT m_Stride[SOFT_FETCH_STREAMS] = {};
};

// The layout of an FVF code's vertex in stream 0; false for a code the fetch
// cannot read (more than 8 texture sets).
bool SoftFvfLayout(DWORD fvf, SSoftFetchLayout* layout);
// The layout a declaration gives (already checked by SoftCheckDeclaration);
// false when two elements load one register or a register is out of range.
bool SoftDeclarationLayout(const DWORD* tokens, SSoftFetchLayout* layout);
// The constants a declaration loads: each block's first register and values
// written into constants (c0-c95).
void SoftDeclarationConstants(const DWORD* tokens, float (*constants)[4]);
// True when vertices first .. first + count - 1 lie inside every stream the
// layout reads, each with a buffer and a stride.
bool SoftFetchInRange(const SSoftFetchLayout& layout, const SSoftFetchStreams& streams, std::uint64_t first,
                      std::uint64_t count);
// Every input register at (0, 0, 0, 1): what a vertex holds before its fetch.
void SoftClearInput(SSoftVsInput* input);
// Reads vertex `vertex` into the layout's registers; the others keep their values.
void SoftFetchVertex(const SSoftFetchLayout& layout, const SSoftFetchStreams& streams, std::uint32_t vertex,
                     SSoftVsInput* input);
