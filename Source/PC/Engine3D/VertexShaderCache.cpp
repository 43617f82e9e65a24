// Body of VertexShaderCache.h. Until the cache is built: the reference vertex
// shader only.
#include "VertexShaderCache.h"

#include <cstdio>

#include <d3d8.h>

#include "Dispx8.h"
#include "Mot3dInit.h"

DWORD g_ReferenceVertexShader = 0;
SVertexShaderEntry g_VertexShaders[MAX_VERTEX_SHADERS];
int g_MaxVertexShaderUsed = 0;

namespace {

// The engine's vertex: v0 position, v1 normal, v2 texture coordinates, 32 bytes.
const DWORD k_EngineVertexDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                           D3DVSD_REG(1, D3DVSDT_FLOAT3), D3DVSD_REG(2, D3DVSDT_FLOAT2), D3DVSD_END()};

}  // namespace

int CreateReferenceVertexShader() {
  g_ReferenceVertexShader = 0;
  if (!g_Display || !g_Display->m_Device) return 0;
  const HRESULT hr = g_Display->CreateShaderFromFile(k_ReferenceVertexShaderFile, &g_ReferenceVertexShader, 0,
                                                     k_EngineVertexDeclaration);
  if (FAILED(hr)) {
    g_ReferenceVertexShader = 0;
    std::printf("Error: can't create the reference vertex shader '%s' (%s)\n", k_ReferenceVertexShaderFile,
                D3dErrorName(hr));
    return hr < 0 ? hr : -1;
  }
  return 0;
}

void ReleaseVertexShaders() {
  if (g_ReferenceVertexShader && g_Display && g_Display->m_Device)
    g_Display->m_Device->DeleteVertexShader(g_ReferenceVertexShader);
  g_ReferenceVertexShader = 0;
}

// Until the cache is built: the count, the device shader and the parent.
void ReleaseVertexShaderEntry(SVertexShaderEntry* entry) {
  if (!entry || entry->m_RefCount <= 0 || --entry->m_RefCount > 0) return;
  if (entry->m_Parent) ReleaseVertexShaderEntry(entry->m_Parent);
  if (entry->m_Handle && g_Display && g_Display->m_Device) g_Display->m_Device->DeleteVertexShader(entry->m_Handle);
  entry->m_Key = 0;
  entry->m_Handle = 0;
  entry->m_Parent = nullptr;
}
