// The mirror passes redraw the camera's queues from the mirrored view. Both
// change the current camera in place (position, view position, orientation)
// because the software pipeline projects through it, and put it back exactly
// afterwards; a mirrored view also flips g_ViewHandedness so culling stays right.
#include "MirrorPasses.h"

#include <cmath>
#include <cstring>

#include "Dispx8.h"
#include "Mesh.h"
#include "MeshDraw.h"
#include "Mot3dInit.h"
#include "RenderQueue.h"
#include "ShaderPasses.h"
#include "Shader.h"
#include "TexturePages.h"
#include "d3dx8.h"

float g_MirrorTexProjection[3][4] = {};

namespace {

constexpr float NEAR_DEPTH = 25.0f;
// The mirror's field of view covers a little more than its extent.
constexpr float MIRROR_FOV_MARGIN = 0.525f;
// The water mirror's surface is drawn slightly larger into its own texture.
constexpr float WATER_GROWTH = 1.05f, WATER_SHRINK = 0.952381f;

bool HasTnL() { return (g_EngineFlags & ENGINE_HW_TNL) != 0; }

void SetRs(D3DRENDERSTATETYPE state, DWORD value) {
  if (g_Display) g_Display->SetRenderState(state, value);
}

DWORD CameraDepthFunc() { return g_DepthFlip ? D3DCMP_GREATEREQUAL : D3DCMP_LESSEQUAL; }

// What a pass changes of the camera and the view, put back afterwards.
struct SSavedView {
  float m_Position[3], m_ViewPosition[3], m_Orientation[3][3];
  D3DMATRIX m_View, m_Projection;
  float m_Handedness;

  void Save(const CCam* camera) {
    std::memcpy(m_Position, camera->m_Position, sizeof m_Position);
    std::memcpy(m_ViewPosition, camera->m_ViewPosition, sizeof m_ViewPosition);
    std::memcpy(m_Orientation, camera->m_Orientation, sizeof m_Orientation);
    m_View = g_ViewMatrix;
    m_Projection = g_ProjectionMatrix;
    m_Handedness = g_ViewHandedness;
  }
  void Restore(CCam* camera) const {
    std::memcpy(camera->m_Position, m_Position, sizeof m_Position);
    std::memcpy(camera->m_ViewPosition, m_ViewPosition, sizeof m_ViewPosition);
    std::memcpy(camera->m_Orientation, m_Orientation, sizeof m_Orientation);
    g_ViewMatrix = m_View;
    g_ProjectionMatrix = m_Projection;
    g_ViewHandedness = m_Handedness;
    if (HasTnL() && g_Display && g_Display->m_Device)
      g_Display->m_Device->SetTransform(D3DTS_PROJECTION, &g_ProjectionMatrix);
    SetViewTransform();
  }
};

void Turn(const float (*r)[3], const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Normalise(float* v) {
  const float len = std::sqrt(Dot(v, v));
  if (len > 0.0f)
    for (int i = 0; i < 3; ++i) v[i] /= len;
}

// The camera for the software pipeline from a row-vector view matrix and its
// projection: its rows are the view's columns scaled to pixels of the current viewport.
void CameraFromView(CCam* camera, const D3DMATRIX& view, const D3DMATRIX& projection, const float* eye) {
  const float scale[3] = {0.5f * (g_Viewport[2] - g_Viewport[0]) * projection._11,
                          0.5f * (g_Viewport[3] - g_Viewport[1]) * projection._22, 1.0f};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) camera->m_Orientation[i][j] = view.m[j][i] * scale[i];
  for (int i = 0; i < 3; ++i) camera->m_Position[i] = eye[i];
  Turn(camera->m_Orientation, camera->m_Position, camera->m_ViewPosition);
}

void DrawScene(int land) {
  DrawMaterialBatches();
  DrawLandPieces(land);
  DrawNodeBuckets();
}

// The texture mirror's view and projection, and the projection of the
// mirror texture's coordinates: clip space scaled by 0.5 and moved to the
// texture's centre, so u / w and v / w address the mirror texture.
void SetupTextureMirrorView(SRenderNode* node, CCam* camera) {
  const CMesh* mesh = node->m_Mesh;
  // Both axes lie in the mirror's plane (the main one along its larger
  // extent): the normal is their cross product.
  float across[3], normal[3], up[3];
  const float* a = mesh->m_MainAxis;
  const float* b = mesh->m_SecondAxis;
  across[0] = a[1] * b[2] - a[2] * b[1];
  across[1] = a[2] * b[0] - a[0] * b[2];
  across[2] = a[0] * b[1] - a[1] * b[0];
  Turn(node->m_Rotation, across, normal);
  Turn(node->m_Rotation, mesh->m_SecondAxis, up);
  Normalise(normal);
  const float* p = node->m_Position;
  const float* eye = camera->m_Position;
  const float toEye[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
  const float side = Dot(toEye, normal);
  const float reflected[3] = {eye[0] - 2.0f * side * normal[0], eye[1] - 2.0f * side * normal[1],
                              eye[2] - 2.0f * side * normal[2]};
  const float extent[3] = {mesh->m_BoxMax[0] - mesh->m_BoxMin[0], mesh->m_BoxMax[1] - mesh->m_BoxMin[1],
                           mesh->m_BoxMax[2] - mesh->m_BoxMin[2]};
  const float mainExtent = std::fabs(Dot(extent, mesh->m_MainAxis)) * node->m_Scale;
  const float secondExtent = std::fabs(Dot(extent, mesh->m_SecondAxis)) * node->m_Scale;
  float distance = std::sqrt(Dot(toEye, toEye));
  if (distance < NEAR_DEPTH) distance = NEAR_DEPTH;
  const float fov = 2.0f * std::atan(MIRROR_FOV_MARGIN * mainExtent / distance);
  const float aspect = secondExtent > 0.0f && mainExtent > 0.0f ? mainExtent / secondExtent : 1.0f;

  D3DXMatrixPerspectiveFovLH(&g_ProjectionMatrix, fov > 0.0f ? fov : 1.0f, aspect, NEAR_DEPTH, g_FarZ);
  const D3DXVECTOR3 from = {reflected[0], reflected[1], reflected[2]};
  const D3DXVECTOR3 at = {p[0], p[1], p[2]};
  const D3DXVECTOR3 upVector = {up[0], up[1], up[2]};
  D3DXMatrixLookAtLH(&g_ViewMatrix, &from, &at, &upVector);
  if (HasTnL() && g_Display && g_Display->m_Device)
    g_Display->m_Device->SetTransform(D3DTS_PROJECTION, &g_ProjectionMatrix);
  SetViewTransform();
  CameraFromView(camera, g_ViewMatrix, g_ProjectionMatrix, reflected);
  g_ViewHandedness = -g_ViewHandedness;

  const D3DMATRIX& vp = g_ViewProjectionMatrix;
  for (int k = 0; k < 4; ++k) {
    const float x = vp.m[k][0], y = vp.m[k][1], w = vp.m[k][3];
    g_MirrorTexProjection[0][k] = 0.5f * x + 0.5f * w;
    g_MirrorTexProjection[1][k] = -0.5f * y + 0.5f * w;
    g_MirrorTexProjection[2][k] = w;
  }
}

// The appended "#Mirror" stage of a texture mirror's own shader maps the
// mirror texture by the projection just computed: each scene position goes
// where the mirror's view saw it. The stage is built unprojected, so the
// first time the shader is compiled again with the projected generation.
void ProjectMirrorStages(SShader* shader) {
  if (!shader->m_Stages || !g_MirrorPage) return;
  bool recompile = false;
  for (int i = 0; i < shader->m_NumStages; ++i) {
    SShaderStage& stage = shader->m_Stages[i];
    if (stage.m_Page != g_MirrorPage || !(stage.m_Flags & STAGE_TC_GEN)) continue;
    if (stage.m_TcGen != TCGEN_WORLDSPACE_POSITION || !(stage.m_Flags & STAGE_PROJECTED)) recompile = true;
    stage.m_TcGen = TCGEN_WORLDSPACE_POSITION;
    stage.m_Flags |= STAGE_PROJECTED;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) stage.m_TcGenMatrix[r * 4 + c] = g_MirrorTexProjection[r][c];
  }
  if (recompile) CompileShader(shader);
}

}  // namespace

void RenderMirrorPass(SRenderNode* first) {
  CCam* camera = g_CurrentCamera;
  if (!g_Display || !g_Display->m_Device || !camera) return;
  IDirect3DDevice8* device = g_Display->m_Device;
  for (SRenderNode* node = first; node; node = node->m_Next) {
    SShader* shader = node->m_Shader;
    if (!shader || !(shader->m_Flags & SHADER_MIRROR_STAGE_ADDED) || !node->m_Mesh) continue;
    if (!g_MirrorSurface) continue;

    D3DVIEWPORT8 savedViewport{};
    device->GetViewport(&savedViewport);
    const SProjectionCenter savedCentre = g_ProjectionCenter;
    float savedPixels[4];
    std::memcpy(savedPixels, g_Viewport, sizeof savedPixels);
    SSavedView saved;
    saved.Save(camera);
    g_Display->SaveRenderTarget();
    device->SetRenderTarget(g_MirrorSurface, g_MirrorDepth);
    D3DSURFACE_DESC desc{};
    g_MirrorSurface->GetDesc(&desc);
    const float mirrorRect[4] = {0.0f, 0.0f, static_cast<float>(desc.Width), static_cast<float>(desc.Height)};
    if (HasTnL()) {
      D3DVIEWPORT8 vp{0, 0, desc.Width, desc.Height, savedViewport.MinZ, savedViewport.MaxZ};
      device->SetViewport(&vp);
    }
    std::memcpy(g_Viewport, mirrorRect, sizeof mirrorRect);
    g_Display->SetViewportCenter(mirrorRect, 0);
    g_Display->Clear(camera->m_FillMode != D3DFILL_SOLID ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_ZBUFFER, 0,
                     0.5f, nullptr);

    SetupTextureMirrorView(node, camera);

    g_EngineFlags |= ENGINE_STENCIL_MIRROR_PASS;
    g_MirrorNode = node;
    DrawScene(0);
    if (shader->m_Flags & SHADER_WATER) {
      for (auto& row : node->m_Rotation)
        for (float& v : row) v *= WATER_GROWTH;
      node->m_Scale *= WATER_GROWTH;
      g_Display->PushRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
      DrawRenderNode(node, shader);
      g_Display->PopRenderState();
      for (auto& row : node->m_Rotation)
        for (float& v : row) v *= WATER_SHRINK;
      node->m_Scale *= WATER_SHRINK;
    }
    g_MirrorNode = nullptr;

    g_Display->RestoreRenderTarget();
    device->SetViewport(&savedViewport);
    g_Display->m_Viewport = savedViewport;
    std::memcpy(g_Viewport, savedPixels, sizeof savedPixels);
    g_ProjectionCenter = savedCentre;
    saved.Restore(camera);
    g_EngineFlags &= ~ENGINE_STENCIL_MIRROR_PASS;

    SShader* drawn = (shader->m_Flags & SHADER_WATER) && shader->m_Indirection ? shader->m_Indirection : shader;
    // A water indirection maps the target by its script's own generation.
    if (drawn == shader) ProjectMirrorStages(shader);
    DrawRenderNode(node, drawn);
  }
}

void RenderStencilMirrorPass(SRenderNode* first) {
  CCam* camera = g_CurrentCamera;
  if (!g_Display || !camera) return;
  SetRs(D3DRS_STENCILMASK, 0xFF);
  SetRs(D3DRS_STENCILWRITEMASK, 0xFF);
  SetRs(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  SetRs(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  for (SRenderNode* node = first; node; node = node->m_Next) {
    SShader* shader = node->m_Shader;
    CMesh* mesh = node->m_Mesh;
    if (!shader || (shader->m_Flags & SHADER_MIRROR_STAGE_ADDED) || !mesh) continue;

    SetRs(D3DRS_STENCILENABLE, TRUE);
    SetRs(D3DRS_FILLMODE, D3DFILL_SOLID);
    const int drawn = g_MirrorStencilShader ? DrawRenderNode(node, g_MirrorStencilShader) : 0;
    mesh->m_ActiveShader = shader;
    SetRs(D3DRS_FILLMODE, camera->m_FillMode);

    if (drawn && mesh->m_NumPoints > 0) {
      SetRs(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
      SetRs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
      SSavedView saved;
      saved.Save(camera);

      // Reflection p' = p - 2 (n . p + d) n across the plane through the node.
      float normal[3];
      Turn(node->m_Rotation, mesh->Normal(0), normal);
      Normalise(normal);
      const D3DXVECTOR3 point = {node->m_Position[0], node->m_Position[1], node->m_Position[2]};
      const D3DXVECTOR3 n = {normal[0], normal[1], normal[2]};
      D3DXPLANE plane;
      D3DXPlaneFromPointNormal(&plane, &point, &n);
      D3DXMATRIX reflect, view;
      D3DXMatrixReflect(&reflect, &plane);
      D3DXMatrixMultiply(&view, &reflect, &saved.m_View);
      g_ViewMatrix = view;
      SetViewTransform();
      // The software pipeline's camera: orientation x reflection, and the
      // reflection's translation folded into the view position.
      float orientation[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          orientation[i][j] = saved.m_Orientation[i][0] * reflect.m[j][0] +
                              saved.m_Orientation[i][1] * reflect.m[j][1] + saved.m_Orientation[i][2] * reflect.m[j][2];
      const float shift[3] = {reflect._41, reflect._42, reflect._43};
      float turned[3];
      Turn(saved.m_Orientation, shift, turned);
      std::memcpy(camera->m_Orientation, orientation, sizeof orientation);
      for (int i = 0; i < 3; ++i) camera->m_ViewPosition[i] = saved.m_ViewPosition[i] - turned[i];
      g_ViewHandedness = -g_ViewHandedness;

      g_MirrorNode = node;
      DrawScene((g_EngineFlags & ENGINE_HW_TNL) ? 0 : -1);
      g_MirrorNode = nullptr;
      saved.Restore(camera);

      SetRs(D3DRS_ZFUNC, D3DCMP_ALWAYS);
      SetRs(D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT);
      DrawRenderNode(node, shader);
      SetRs(D3DRS_ZFUNC, CameraDepthFunc());
    }
  }
  SetRs(D3DRS_STENCILENABLE, FALSE);
}
