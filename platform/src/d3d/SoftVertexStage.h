// The vertex stage: untransformed vertices are fetched from their streams,
// transformed and lit by the fixed-function pipeline or run through a vs.1.1
// program, clipped against the near and far planes in homogeneous space,
// divided and placed in the viewport, then handed to the rasterizer as
// screen-space vertices (SoftDraw.h), which clips the sides by its guard band
// and scissor and culls by winding. No SDL here.
//
// The records below are what the three parts share: the fetch fills an input
// record per vertex, the fixed function or the program fills an output record,
// and the stage's driver clips and places the outputs.
#pragma once

#include <d3d8.h>

#include <cstdint>

constexpr int SOFT_VS_INPUTS = 16;   // v0-v15; an FVF fills the D3DVSDE_* registers
constexpr int SOFT_VS_TEMPS = 12;    // r0-r11
constexpr int SOFT_VS_TEX_OUT = 8;   // oT0-oT7
constexpr int SOFT_VS_CONSTANT_COUNT = 96;  // c0-c95

// One vertex's input registers. With an FVF code the fetch puts position in
// D3DVSDE_POSITION, the normal in D3DVSDE_NORMAL, the colours (as 0..1 floats,
// r g b a in x y z w, as a declaration's D3DCOLOR reads) in D3DVSDE_DIFFUSE and
// D3DVSDE_SPECULAR, the point size in D3DVSDE_PSIZE and set n in
// D3DVSDE_TEXCOORD0 + n; missing components read (0, 0, 0, 1).
struct SSoftVsInput {
  float m_V[SOFT_VS_INPUTS][4];
};

// One vertex out of the fixed function or the program.
struct SSoftVsOutput {
  float m_Pos[4];       // clip space: x, y, z, w
  float m_Diffuse[4];   // r, g, b, a, each saturated to 0..1
  float m_Specular[4];
  float m_Tex[SOFT_VS_TEX_OUT][4];
  float m_PointSize;    // 0: the POINTSIZE state
  float m_Fog;
};

// What the fixed function reads of an FVF code's vertex.
struct SSoftInputFormat {
  bool m_HasNormal = false;
  bool m_HasDiffuse = false;
  bool m_HasSpecular = false;
  bool m_HasPointSize = false;
  int m_TexCount = 0;
  int m_TexComponents[SOFT_VS_TEX_OUT] = {};
};

// The device's states as the vertex stage reads them for one draw (pointers
// into the device; valid for the draw).
struct SSoftVertexStates {
  const DWORD* m_RenderStates = nullptr;  // D3DRS_*
  const DWORD* m_StageStates[4] = {};     // D3DTSS_* of stages 0-3
  const D3DMATRIX* m_World = nullptr;
  const D3DMATRIX* m_View = nullptr;
  const D3DMATRIX* m_Projection = nullptr;
  const D3DMATRIX* m_Texture[4] = {};  // D3DTS_TEXTURE0-3
  const D3DMATERIAL8* m_Material = nullptr;
  const D3DLIGHT8* m_Lights[8] = {};  // the enabled lights, in index order
  int m_NumLights = 0;
  const float (*m_Constants)[4] = nullptr;  // c0-c95
};
