// shaderview's drawing: one shader on one quad of the 640 x 480 overlay
// space, pass by pass as the renderer draws, through the overlay pass's
// matrices, on the vertex path the engine started on.
#pragma once

#include <windows.h>
#include <d3d8.h>

#include <string>

struct SShader;

// The vertex paths: pretransformed vertices, fixed-function transform, or
// generated vertex shaders.
enum EViewPath { VIEW_XYZRHW, VIEW_TNL, VIEW_VS };

struct SViewOptions {
  std::string m_Data;    // the game folder
  std::string m_Shader;  // the shader's name
  std::string m_Out;     // the BMP written
  float m_Time = 0.0f;   // the shader time, seconds
  DWORD m_Colour = 0xFFFFFFFF;  // the entity colour
  int m_Path = VIEW_TNL;
  int m_Width = 640, m_Height = 480;                     // the back buffer's size
  int m_Bits = 32;                                       // and bits
  bool m_Cache = true;                                   // the display's state cache
  float m_Rect[4] = {192.0f, 112.0f, 448.0f, 368.0f};  // left, top, right, bottom
};

// The options from the command line; false with the reason in error, true
// with help set for --help.
bool ParseViewOptions(int argc, const char* const* argv, SViewOptions* options, bool* help, std::string* error);
void PrintViewUsage(FILE* out);

// The overlay pass's 2D view matrix and projection for a back buffer of the
// given size: a point (x, y) of the overlay space at depth 0 lands on its pixel.
void OverlayMatrices(float width, float height, D3DMATRIX* view, D3DMATRIX* projection);

// Draws the shader on the quad through its passes at the current shader time
// and entity colour; false when the device refused a draw.
bool DrawShaderQuad(SShader* shader, int path, const float rect[4]);
