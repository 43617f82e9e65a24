// A small evaluator of ps.1.1 to ps.1.4 token streams, for tests of passes
// whose results only a pixel shader makes. It runs one pixel at a time in
// floats and knows the instructions and modifiers our shader files use; a
// stream with anything else is refused at Decode, so a test never trusts an
// instruction the evaluator would get wrong.
//
// Rules it follows (those of the hardware the versions describe): colour
// registers hold -1..1 between instructions (values are clamped to the
// range after each write, as on cards whose MaxPixelShaderValue is 1), a
// texture reads 0..1 per channel, _bx2 maps x to 2x - 1, _bias x - 0.5, _x2
// and _d2 scale the result before the clamp, _sat clamps to 0..1, and the
// output r0 is saturated into the target. In ps.1.1-1.3 texture registers
// t0-t3 are sampled at oT0-oT3 by tex, and texcoord copies the coordinate;
// in ps.1.4 texld rN, tN samples unit N at oTN (or at a register of phase 2)
// and texcrd copies it.
#pragma once

#include <d3d8.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One texture as a unit samples it: its top level, its address modes and
// its filter (point or linear).
struct SPsTexture {
  const std::uint32_t* m_Texels = nullptr;  // 0xAARRGGBB, rows from the top
  int m_Width = 0;
  int m_Height = 0;
  DWORD m_AddressU = D3DTADDRESS_WRAP;
  DWORD m_AddressV = D3DTADDRESS_WRAP;
  DWORD m_BorderColor = 0;
  bool m_Linear = false;
  // The unit's bump matrix (BUMPENVMAT00, 01, 10, 11) for texbem and bem.
  float m_BumpMatrix[4] = {};
};

// What one pixel gets from the vertices: the interpolated oT0-oT3 and colours.
struct SPsPixelInputs {
  float m_Tex[4][4] = {};
  float m_Diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float m_Specular[4] = {};
};

constexpr int PS_MAX_CONSTANTS = 8;
constexpr int PS_MAX_UNITS = 4;

// The sample a unit returns at (u, v), each channel 0..1. Linear filtering
// blends the four texels around the point, texel centres lying at
// (i + 0.5) / width, with weights in 1/256 texel; wrap repeats, clamp holds the edge texel, mirror
// reflects, border gives the border colour outside 0..1.
void PsSample(const SPsTexture& texture, float u, float v, float out[4]);
// A 0..1 colour to 0xAARRGGBB, to nearest.
std::uint32_t PsPackColour(const float colour[4]);

class CPixelShaderEval {
 public:
  // False, with a line in *error, for a stream the evaluator does not run.
  bool Decode(const DWORD* tokens, std::size_t count, std::string* error);
  DWORD Version() const { return m_Version; }
  // Runs the program on one pixel; `textures[n]` null samples (0, 0, 0, 0).
  // `out` is r0 saturated.
  void Run(const float (*constants)[4], const SPsTexture* const* textures, const SPsPixelInputs& in,
           float out[4]) const;

  struct SOperand {
    int m_File = 0;  // EPsFile (PixelShaderEval.cpp)
    int m_Index = 0;
    std::uint8_t m_Swizzle[4] = {0, 1, 2, 3};
    int m_Modifier = 0;  // D3DSPSM_* of a source, or a destination's write mask (bit k: component k)
    int m_Shift = 0;     // destination result shift: 1 _x2, 2 _x4, 3 _x8, -1 _d2 ...
    bool m_Saturate = false;
  };
  struct SInstruction {
    DWORD m_Opcode = 0;
    bool m_CoIssue = false;
    int m_NumSources = 0;
    bool m_HasDest = false;
    SOperand m_Dest;
    SOperand m_Src[3];
    float m_Values[4] = {};  // def
  };

 private:
  DWORD m_Version = 0;
  std::vector<SInstruction> m_Program;
};
