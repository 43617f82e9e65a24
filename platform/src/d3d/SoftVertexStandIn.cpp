// Stand-in for the vertex stage: untransformed vertex formats and vertex
// shaders are accepted (their buffers were checked) and draw nothing until
// the transform, lighting and shader runtime lands. It will transform the
// range into m_DrawVertices and hand it to the rasterizer as DrawFetched does.
#include "D3D8Local.h"

HRESULT CSoftDevice::DrawUntransformed(D3DPRIMITIVETYPE, UINT, UINT, const std::uint32_t*, UINT, UINT) {
  return D3D_OK;
}
