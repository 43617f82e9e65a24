// Any bytes as untransformed draws through the device: a vertex format or a
// declaration over two streams, vertices, indices, base vertex and ranges,
// transforms, a light, a viewport and render states all from the input. The
// fetch, the fixed function, the clipper and the rasterizer must neither
// read past a buffer nor write past the 16 x 16 target, whatever the floats.
#include <d3d8.h>
#include <d3d8testhooks.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzReader.h"

namespace {

// Between them these cover normals, both colours, point size, blend weights and texture
// coordinates of one, two and three floats.
const DWORD FVFS[] = {
    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
    D3DFVF_XYZ | D3DFVF_DIFFUSE,
    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1),
    D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE,
    D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0),
};
// Enumerations, switches and three float states (the point size and two scale factors) are mixed
// here, which the mask applied to their values allows for.
const D3DRENDERSTATETYPE STATES[] = {D3DRS_LIGHTING,        D3DRS_CULLMODE,         D3DRS_SHADEMODE,
                                     D3DRS_FILLMODE,        D3DRS_POINTSCALEENABLE, D3DRS_POINTSPRITEENABLE,
                                     D3DRS_POINTSIZE,       D3DRS_POINTSCALE_A,     D3DRS_POINTSCALE_C,
                                     D3DRS_NORMALIZENORMALS, D3DRS_SPECULARENABLE,  D3DRS_COLORVERTEX,
                                     D3DRS_LOCALVIEWER,     D3DRS_ZENABLE,          D3DRS_FOGENABLE};
constexpr UINT TARGET_SIDE = 16;

// Makes a buffer and fills all of it from the input. The caller owns the reference returned; on
// failure it gets null and no input is used up.
IDirect3DVertexBuffer8* Buffer(IDirect3DDevice8* device, CFuzzReader* in, UINT bytes) {
  IDirect3DVertexBuffer8* buffer = nullptr;
  if (FAILED(device->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &buffer))) return nullptr;
  BYTE* data = nullptr;
  buffer->Lock(0, 0, &data, 0);
  for (UINT i = 0; i < bytes; ++i) data[i] = in->Byte();
  buffer->Unlock();
  return buffer;
}

}  // namespace

// Device and resources are made anew on each run, so no state carries over and an input replays
// the same way by itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CFuzzReader in(data, size);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!d3d) return 0;
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = p.BackBufferHeight = TARGET_SIDE;
  p.BackBufferFormat = (in.Byte() & 1) ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice8* device = nullptr;
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device))) {
    d3d->Release();
    return 0;
  }
  // The shader: an FVF code, or a declaration over streams 0 and 1 of any types.
  DWORD handle = 0;
  const std::uint8_t pick = in.Byte();
  // The top bit picks a declaration; below 0x80 the byte picks an FVF code.
  if (pick & 0x80) {
    std::vector<DWORD> decl = {D3DVSD_STREAM(0)};
    const int elements = 1 + in.Byte() % 6;
    for (int e = 0; e < elements; ++e) {
      // One byte drives several choices: bit 7 moves to stream 1, bit 6 skips as many DWORDs as
      // the low two bits say, and the low three bits are the type. So 0xC2 means stream 1, skip
      // two DWORDs, then a FLOAT3.
      const std::uint8_t b = in.Byte();
      if (b & 0x80) decl.push_back(D3DVSD_STREAM(1));
      if (b & 0x40) decl.push_back(D3DVSD_SKIP(b & 3));
      // The first element goes to register 0, the position in the fixed function's numbering, so a
      // declaration has one to work with.
      decl.push_back(D3DVSD_REG(e == 0 ? 0 : in.Byte() % 16, b & 7));
    }
    decl.push_back(D3DVSD_END());
    // A null function asks for the fixed function. If the declaration is refused, the handle stays
    // 0 and the draws go ahead without it.
    if (SUCCEEDED(device->CreateVertexShader(decl.data(), nullptr, &handle, 0))) device->SetVertexShader(handle);
  } else {
    device->SetVertexShader(FVFS[pick % (sizeof(FVFS) / sizeof(FVFS[0]))]);
  }
  // The mask keeps four low bits for the enumerations and switches, and bit 30 for the float
  // states: 0x40000000 is 2.0f, while the low bits alone make a denormal next to zero.
  for (D3DRENDERSTATETYPE s : STATES)
    if (in.Byte() & 1) device->SetRenderState(s, in.Dword() & 0x4000000Fu);
  // A transform that is not picked keeps the device's default.
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) {
    if (!(in.Byte() & 1)) continue;
    D3DMATRIX m;
    for (auto& row : m.m)
      for (float& f : row) f = in.Float();
    device->SetTransform(t, &m);
  }
  D3DLIGHT8 light{};
  // Gives 1 to 3: point, spot or directional. Fields not set here stay 0 from the initializer.
  light.Type = static_cast<D3DLIGHTTYPE>(1 + in.Byte() % 3);
  light.Diffuse = {in.Float(), in.Float(), in.Float(), 1.0f};
  light.Position = {in.Float(), in.Float(), in.Float()};
  light.Direction = {in.Float(), in.Float(), in.Float()};
  light.Range = in.Float();
  light.Attenuation1 = in.Float();
  light.Phi = in.Float();
  light.Theta = in.Float();
  device->SetLight(0, &light);
  device->LightEnable(0, in.Byte() & 1);
  D3DVIEWPORT8 vp{};
  vp.X = in.Byte() % TARGET_SIDE;
  vp.Y = in.Byte() % TARGET_SIDE;
  // Cut to what is left of the target: with X at 10, a wanted width of 10 becomes 6. X is at most
  // 15, so at least one pixel remains.
  vp.Width = std::min<DWORD>(1 + in.Byte() % TARGET_SIDE, TARGET_SIDE - vp.X);
  vp.Height = std::min<DWORD>(1 + in.Byte() % TARGET_SIDE, TARGET_SIDE - vp.Y);
  vp.MinZ = 0.0f;
  vp.MaxZ = (in.Byte() & 1) ? 0.5f : 1.0f;
  device->SetViewport(&vp);

  IDirect3DVertexBuffer8* streams[2] = {};
  for (UINT s = 0; s < 2; ++s) {
    // The stride of 4 to 67 bytes is not matched to the vertex format, so a vertex may be longer
    // than its stride and the last one may run past the buffer's end.
    const UINT stride = 4 + in.Byte() % 64;
    streams[s] = Buffer(device, &in, stride * (1 + in.Byte() % 12));
    device->SetStreamSource(s, streams[s], stride);
  }
  IDirect3DIndexBuffer8* indices = nullptr;
  const UINT indexCount = 1 + in.Byte() % 24;
  if (SUCCEEDED(device->CreateIndexBuffer(indexCount * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices))) {
    BYTE* bytes = nullptr;
    indices->Lock(0, 0, &bytes, 0);
    // Both bytes of an index are held to 0 to 15, so it can reach 0x0F0F, or 3855, while a stream
    // has at most 12 vertices. Small and far out-of-range indices both occur.
    for (UINT i = 0; i < indexCount * 2; ++i) bytes[i] = static_cast<BYTE>(in.Byte() % 16);
    indices->Unlock();
    device->SetIndices(indices, in.Byte() % 4);
  }
  device->BeginScene();
  for (int draw = 0; draw < 3; ++draw) {
    // Runs from point list to triangle fan.
    const D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(1 + in.Byte() % 6);
    // Zero primitives are among the counts tried.
    const UINT count = in.Byte() % 12;
    if (in.Byte() & 1)
      device->DrawIndexedPrimitive(type, in.Byte() % 8, in.Byte() % 16, in.Byte() % 8, count);
    else
      device->DrawPrimitive(type, in.Byte() % 8, count);
  }
  device->EndScene();
  // Streams and indices are unbound first, so the releases below do not drop buffers the device
  // still has bound.
  device->SetStreamSource(0, nullptr, 0);
  device->SetStreamSource(1, nullptr, 0);
  device->SetIndices(nullptr, 0);
  for (IDirect3DVertexBuffer8* b : streams)
    if (b) b->Release();
  if (indices) indices->Release();
  // The declaration is deselected before it is deleted. FVF codes leave the handle at 0 and have
  // nothing to delete.
  device->SetVertexShader(0);
  if (handle) device->DeleteVertexShader(handle);
  device->Release();
  d3d->Release();
  return 0;
}
