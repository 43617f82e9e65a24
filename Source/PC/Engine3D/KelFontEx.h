// Engine fonts: a bitmap font whose glyph page is the texture of a shader's
// first stage, so text draws with everything a shader script can give. The
// display's print hook draws its text with the current engine font through
// the 2D batch.
#pragma once

#include <windows.h>

#include "ChainedList.h"
#include "ImageX8.h"

struct SShader;
class CDispX8;

class CKelFontEx : public CChainedList, public CKelFont2D {
 public:
  // With a name the shader is taken (2D and dynamic, with texture) and its
  // first stage's page is the glyph page; without one the batch sets it.
  CKelFontEx(const char* shaderName, D3DCOLOR background);
  ~CKelFontEx() override;

  SShader* m_Shader = nullptr;
  SShader* m_BackgroundShader = nullptr;  // background kind 2; the menus set it
  float m_TimeBase = 0.0f;
  int m_OwnsShader = 0;
};

// The band text is squeezed into while [3dEngine] AutoShrinkText is on.
extern float ShrinkBandLeft, ShrinkBandRight;
// Where the last printed text began and ended (the menus' hit tests).
extern float LastTextLeft, LastTextRight;

// The display's print hook: the bytes read including the NUL, or 0 when VertexPrint cannot be locked.
int PrintTextCallback(const char* text);
