// Until the engine fonts are built: a font that holds its shader, and the
// display's own bitmap text draws what is printed. Its owner replaces this
// file whole.
#include "KelFontEx.h"

#include "Dispx8.h"
#include "KelString.h"
#include "ShaderLibrary.h"

float ShrinkBandLeft = 0.0f, ShrinkBandRight = 640.0f;
float LastTextLeft = 0.0f, LastTextRight = 0.0f;

CKelFontEx::CKelFontEx(const char* shaderName, D3DCOLOR background)
    : CKelFont2D(g_Display, nullptr, 0xFFFFFFFF, background) {
  m_Flags &= ~FONT_WORD_WRAP;
  m_Kind = 3;
  if (shaderName) {
    m_Shader = GetShader(shaderName, SHADER_2D | SHADER_DYNAMIC, 1);
    m_OwnsShader = 1;
  }
}

CKelFontEx::~CKelFontEx() {
  if (m_OwnsShader && m_Shader) ReleaseShader(m_Shader);
}

int PrintTextCallback(const char* text) {
  if (!g_Display) return 0;
  char copy[CDispX8::TEXT_BUFFER_SIZE];
  Strncpy(copy, text, sizeof copy, 0);
  const CDispX8::PrintHook hook = g_Display->m_PrintHook;
  g_Display->m_PrintHook = nullptr;
  const int result = g_Display->PrintText("%s", copy);
  g_Display->m_PrintHook = hook;
  return result;
}
