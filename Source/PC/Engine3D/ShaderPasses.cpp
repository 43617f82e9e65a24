// Body of ShaderPasses.h. Until the passes are built: nothing is recorded.
#include "ShaderPasses.h"

#include <cstring>

#include "Shader.h"

DWORD g_PassFlags = 0;
DWORD g_TexGenMask = 0;
DWORD g_VertexShaderKey = 0;
int g_TexturesOff = 0;
int g_SingleTextureStage = 0;
D3DMATERIAL8 g_ShaderMaterial = {};
SShaderScene g_ShaderScene;

SShaderScene::SShaderScene() {
  std::memset(&m_View, 0, sizeof m_View);
  m_View._11 = m_View._22 = m_View._33 = m_View._44 = 1.0f;
  m_ObjectMatrix = m_View;
  m_Arena = m_View;
}

void CompileShader(SShader*) {}
