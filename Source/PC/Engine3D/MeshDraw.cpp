// Drawing one mesh instance. Rotations are 3 x 3 and act on column vectors
// (scene = R x object); a rotation carries the instance's scale, the inverse
// rotation does not (it only turns the light and the eye into object space,
// which is why they are divided by the scale). The device's matrices take row
// vectors, so the object-to-scene matrix is R transposed with the position
// as its last row.
//
// Passes: whoever applies a pass stores the next one in g_Instance.m_PassIndex
// (DrawMeshTnL here, the software pipeline, the packet draws of later passes),
// and the pass loop of DrawMesh goes on from there until it is back at 0.
#include "MeshDraw.h"

#include <NvTriStrip.h>
#include <d3d8.h>

#include <cmath>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "PacketClipper.h"
#include "RenderFrame.h"
#include "RenderPackets.h"
#include "Shader.h"
#include "ShaderGenerators.h"
#include "ShaderPasses.h"
#include "SoftwarePipeline.h"
#include "VertexShaderCache.h"

SMeshInstance g_Instance = {};
float g_ViewHandedness = 1.0f;

namespace {

// Within this distance of the eye a sphere's points may come nearer than the
// near limit, so the instance needs clipping.
constexpr float NEAR_CLIP_DISTANCE = 25.0f;
// The culling radius is the mesh's radius with a margin.
constexpr float CULL_RADIUS_MARGIN = 1.1f;
// Above this difference from 1 the object matrix scales normals noticeably.
constexpr float RENORMALISE_SCALE = 0.01f;
// The scene's light vector is 255 long.
constexpr float LIGHT_LENGTH = 255.0f;

typedef float Matrix3[3][3];

void Copy(Matrix3 out, const float (*m)[3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = m[i][j];
}

// a x b; out may not be either input.
void Multiply(Matrix3 out, const float (*a)[3], const float (*b)[3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// m x v.
void Turn(float* out, const float (*m)[3], const float* v) {
  const float x = v[0], y = v[1], z = v[2];
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * x + m[i][1] * y + m[i][2] * z;
}

// A zero vector stays zero.
void Normalise(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length == 0.0f) return;
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

IDirect3DDevice8* Device() { return g_Display ? g_Display->m_Device : nullptr; }

void SetRs(D3DRENDERSTATETYPE state, DWORD value) {
  if (g_Display) g_Display->SetRenderState(state, value);
}

void SetVsConstant(int reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  if (IDirect3DDevice8* device = Device()) device->SetVertexShaderConstant(reg, v, 1);
}

// The transform path's cull mode of a shader: clockwise and counter-clockwise
// change places while a mirrored view, or a mirrored (negatively scaled)
// instance, is drawn, since the device culls by the winding on the screen.
DWORD DeviceCullMode(DWORD shaderMode, float scale) {
  if (g_ViewHandedness * scale < 0.0f) {
    if (shaderMode == D3DCULL_CW) return D3DCULL_CCW;
    if (shaderMode == D3DCULL_CCW) return D3DCULL_CW;
  }
  return shaderMode;
}

D3DMATRIX ObjectMatrix(const float (*rotation)[3], const float* position) {
  D3DMATRIX m = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = rotation[c][r];
  for (int c = 0; c < 3; ++c) m.m[3][c] = position[c];
  m.m[3][3] = 1.0f;
  return m;
}

// c4 to c7: the rows of (object x view-projection) transposed, so that each
// register gives one clip-space component as a dot product with the vertex.
void SetTransformConstants(const D3DMATRIX& object) {
  const D3DMATRIX& vp = g_ViewProjectionMatrix;
  float rows[4][4];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      rows[c][r] = object.m[r][0] * vp.m[0][c] + object.m[r][1] * vp.m[1][c] + object.m[r][2] * vp.m[2][c] +
                   object.m[r][3] * vp.m[3][c];
  if (IDirect3DDevice8* device = Device()) device->SetVertexShaderConstant(VSREG_TRANSFORM, rows, 4);
}

// c8, and with eye set c14 and c11: the light, the eye and the half vector in
// object space. The eye also becomes the shader runtime's, which writes it
// into c14 again on every pass it applies.
void SetLightConstants(const float (*inverseRotation)[3], bool eye) {
  const float* light = g_SceneEnvironment.m_SunDirection;
  float toLight[3];
  Turn(toLight, inverseRotation, light);
  for (float& v : toLight) v /= LIGHT_LENGTH;
  SetVsConstant(VSREG_LIGHT_DIRECTION, toLight[0], toLight[1], toLight[2], toLight[0]);
  if (!eye) return;
  const float* position = g_Instance.m_Position;
  const float* camera = g_CurrentCamera ? g_CurrentCamera->m_Position : g_ShaderScene.m_EyePosition;
  float toEye[3] = {camera[0] - position[0], camera[1] - position[1], camera[2] - position[2]};
  float objectEye[3];
  Turn(objectEye, inverseRotation, toEye);
  const float scale = g_Instance.m_Scale != 0.0f ? g_Instance.m_Scale : 1.0f;
  for (float& v : objectEye) v /= scale;
  SetVsConstant(VSREG_EYE, objectEye[0], objectEye[1], objectEye[2], 1.0f);
  for (int i = 0; i < 3; ++i) g_ShaderScene.m_EyePosition[i] = objectEye[i];
  Normalise(toEye);
  float half[3] = {toEye[0] * LIGHT_LENGTH + light[0], toEye[1] * LIGHT_LENGTH + light[1],
                   toEye[2] * LIGHT_LENGTH + light[2]};
  Normalise(half);
  float objectHalf[3];
  Turn(objectHalf, inverseRotation, half);
  SetVsConstant(VSREG_HALF_VECTOR, objectHalf[0], objectHalf[1], objectHalf[2], 1.0f);
}

// The dynamic point light in object space, for a shader whose lighting kind
// is the dynamic one: its position, and its attenuations and range measured
// in object units (distances there are the scene's divided by the scale).
void SetPointLightConstants(const float (*inverseRotation)[3]) {
  const D3DLIGHT8* light = g_SceneEnvironment.m_SecondLight;
  if (!light || !inverseRotation) return;
  const float s = g_Instance.m_Scale != 0.0f ? g_Instance.m_Scale : 1.0f;
  const float* p = g_Instance.m_Position;
  const float offset[3] = {light->Position.x - p[0], light->Position.y - p[1], light->Position.z - p[2]};
  float local[3];
  Turn(local, inverseRotation, offset);
  SetVsConstant(VSREG_DYNAMIC_POSITION, local[0] / s, local[1] / s, local[2] / s, 1.0f);
  SetVsConstant(VSREG_DYNAMIC_ATTENUATION, light->Attenuation0, light->Attenuation1 * s, light->Attenuation2 * s * s,
                light->Range / s);
}

unsigned GroupIndexCount(const PrimitiveGroup& group) { return group.indices ? group.numIndices : 0; }

// One indexed draw a strip group, for this pass and (unless the geometry
// changes between them) every later pass.
void DrawStripGroups(CMesh* mesh, SShader* shader) {
  IDirect3DDevice8* device = Device();
  for (;;) {
    g_FrameCounters.m_Faces += static_cast<int>(mesh->m_NumFaces);
    UINT start = static_cast<UINT>(mesh->m_StaticIndexStart);
    for (int g = 0; g < mesh->m_NumGroups; ++g) {
      const PrimitiveGroup& group = mesh->m_Groups[g];
      const int count = static_cast<int>(GroupIndexCount(group));
      D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
      int triangles = count / 3;
      if (group.type == PT_STRIP) type = D3DPT_TRIANGLESTRIP, triangles = count - 2;
      else if (group.type == PT_FAN) type = D3DPT_TRIANGLEFAN, triangles = count - 2;
      if (device && triangles > 0)
        device->DrawIndexedPrimitive(type, static_cast<UINT>(mesh->m_StaticVertexStart), mesh->m_NumVertices, start,
                                     static_cast<UINT>(triangles));
      start += static_cast<UINT>(count);
    }
    const int pass = g_Instance.m_PassIndex;
    if (pass == 0 || (g_PassFlags & PASS_GEOMETRY_CHANGES)) return;
    const int next = ApplyShaderPass(shader, pass, 1);
    g_Instance.m_PassIndex = next > pass ? next : 0;
  }
}

}  // namespace

int TestMeshVisibility(const float* position, CMesh* mesh) {
  const CCam* camera = g_CurrentCamera;
  if (!camera || !mesh) return -1;
  const float r = mesh->m_Radius * g_Instance.m_Scale;
  float c[3];
  Turn(c, camera->m_Orientation, position);
  for (int i = 0; i < 3; ++i) c[i] -= camera->m_ViewPosition[i];
  if (c[2] + r <= g_NearZ || c[2] - r >= g_FarZ) return -1;
  // The 2D camera's y scale is negative (its y axis points down): the
  // sphere's extent on screen is the same either way.
  const float hx = r * std::fabs(camera->m_Scale[0]);
  const float hy = r * std::fabs(camera->m_Scale[1]);
  const float cx = g_ProjectionCenter.x, cy = g_ProjectionCenter.y;
  const float* vp = g_Viewport;
  auto outside = [&](float sx, float sy) { return sx < vp[0] || sx >= vp[2] || sy < vp[1] || sy >= vp[3]; };
  // The sphere's point nearest the centre of the view, at its far side.
  const float nearX = c[0] < -hx ? c[0] + hx : c[0] > hx ? c[0] - hx : 0.0f;
  const float nearY = c[1] < -hy ? c[1] + hy : c[1] > hy ? c[1] - hy : 0.0f;
  const float farDepth = c[2] + r;
  if (outside(cx + nearX / farDepth, cy - nearY / farDepth)) return -1;
  const float nearDepth = c[2] - r;
  if (nearDepth < NEAR_CLIP_DISTANCE) return 1;
  // Its points farthest from the centre, at its near side.
  const float farX = c[0] < 0.0f ? c[0] - hx : c[0] + hx;
  const float farY = c[1] < 0.0f ? c[1] - hy : c[1] + hy;
  return outside(cx + farX / nearDepth, cy - farY / nearDepth) ? 1 : 0;
}

int DrawMeshTnL(CMesh* mesh, const float (*rotation)[3], const float (*inverseRotation)[3]) {
  SShader* shader = mesh->m_ActiveShader;
  int clip = 1;
  if (!(shader->m_Flags & SHADER_2D)) {
    clip = TestMeshVisibility(g_Instance.m_Position, mesh);
    if (clip < 0) return 0;
  }
  g_Instance.m_ClipState = clip;
  if (clip) ++g_FrameCounters.m_Clipped;
  else ++g_FrameCounters.m_Unclipped;
  SetRs(D3DRS_CLIPPING, clip ? TRUE : FALSE);

  const D3DMATRIX object = ObjectMatrix(rotation, g_Instance.m_Position);
  g_ShaderScene.m_ObjectMatrix = object;
  for (int i = 0; i < 3; ++i) g_ShaderScene.m_ObjectCentre[i] = g_Instance.m_Position[i];
  g_ShaderScene.m_ObjectRadius = g_Instance.m_Scale * mesh->m_Radius;
  g_ShaderScene.m_GeometryScale = g_Instance.m_Scale;
  // The scene's eye comes back after the draw (the object's stands in it meanwhile).
  float sceneEye[3];
  for (int i = 0; i < 3; ++i) sceneEye[i] = g_ShaderScene.m_EyePosition[i];

  const bool vertexShaderPass = (g_PassFlags & PASS_VERTEX_SHADER) != 0;
  if (vertexShaderPass) {
    SetTransformConstants(object);
    if (!(shader->m_Flags & SHADER_UNLIT) && inverseRotation)
      SetLightConstants(inverseRotation, (g_PassFlags & PASS_SPECULAR) || (shader->m_Flags & SHADER_ENVIRONMENT));
  } else {
    if (IDirect3DDevice8* device = Device()) device->SetTransform(D3DTS_WORLD, &object);
    const bool renormalise =
        std::fabs(g_Instance.m_Scale - 1.0f) > RENORMALISE_SCALE || (g_EngineFlags & ENGINE_STENCIL_MIRROR_PASS);
    SetRs(D3DRS_NORMALIZENORMALS, renormalise ? TRUE : FALSE);
  }

  g_Instance.m_PassIndex = ApplyShaderPass(shader, g_Instance.m_PassIndex, 1);
  // The pass may have bound another stream (a shader the 2D batch shares) or
  // none: draw from the buffers this mesh lives in. A pass that chose the
  // software-processing copy of the static buffers keeps it.
  if (g_Display) {
    const bool softwarePair = g_SwVertex3D && g_Display->m_StreamBuffer[0] == g_SwVertex3D;
    IDirect3DVertexBuffer8* vertices = softwarePair ? g_SwVertex3D : g_Vertex3D;
    if (mesh->m_Dynamic) vertices = g_VertexPrint;
    g_Display->SetStreamSource(0, vertices, MESH_VERTEX_SIZE);
    g_Display->SetIndices(softwarePair ? g_SwIndex3D : g_Index3D, 0);
  }
  if (vertexShaderPass && (g_VertexShaderKey & VSKEY_LIGHTING_MASK) == 0) SetPointLightConstants(inverseRotation);

  // A mesh the static buffers could not hold has nothing to draw from.
  if (mesh->m_StaticIndexStart >= 0) {
    if (mesh->m_Groups) {
      DrawStripGroups(mesh, shader);
    } else {
      DrawPacket(mesh->m_StaticVertexStart, static_cast<int>(mesh->m_NumVertices), static_cast<int>(mesh->m_NumFaces),
                 mesh->m_StaticIndexStart);
    }
  }
  for (int i = 0; i < 3; ++i) g_ShaderScene.m_EyePosition[i] = sceneEye[i];
  return 1;
}

int DrawMesh(CMesh* mesh, SShader* shader, const float (*rotation)[3], const float (*inverseRotation)[3],
             const float* position, float scale) {
  if (!mesh || mesh->m_NumVertices == 0) return 0;
  g_Instance.m_PassIndex = 0;
  SShader* active = shader ? shader : mesh->m_Shader;
  mesh->m_ActiveShader = active;
  g_Instance.m_Mesh = mesh;
  g_Instance.m_Shader = active;
  if (!active || active->m_NumStages <= 0 || !active->m_Stages) return 1;

  const bool hardware = (g_EngineFlags & ENGINE_HW_TNL) != 0;
  g_Instance.m_BackFaceMask = FACE_TWO_SIDED;
  float cullSign = g_ViewHandedness * scale < 0.0f ? -1.0f : 1.0f;
  if (active->m_CullMode == D3DCULL_CCW) cullSign = -cullSign;
  if (active->m_CullMode == D3DCULL_NONE) g_Instance.m_BackFaceMask = FACE_TWO_SIDED | FACE_ALWAYS;
  mesh->m_CullSign = cullSign;
  if (hardware) SetRs(D3DRS_CULLMODE, DeviceCullMode(active->m_CullMode, scale));

  // The instance transform of the pass being drawn; a pass without its own
  // deformation keeps the one before.
  Matrix3 passRotation, passInverse;
  Copy(passRotation, rotation);
  if (inverseRotation) Copy(passInverse, inverseRotation);
  const float(*passInverseOrNone)[3] = inverseRotation ? passInverse : nullptr;
  int step = 0;
  int result = 0;
  for (;;) {
    const int pass = g_Instance.m_PassIndex;
    const int deformation = BeginShaderPass(active, pass);
    if (deformation == -1) {
      Copy(passRotation, rotation);
      if (inverseRotation) Copy(passInverse, inverseRotation);
      for (int i = 0; i < 3; ++i) g_Instance.m_Position[i] = position[i];
      g_Instance.m_Scale = std::fabs(scale);
    } else if (deformation == 1) {
      const SDeformTransform& d = g_DeformTransform;
      Multiply(passRotation, rotation, d.m_Matrix);
      if (inverseRotation) Multiply(passInverse, d.m_InverseRotation, inverseRotation);
      float offset[3];
      Turn(offset, rotation, d.m_Translation);
      for (int i = 0; i < 3; ++i) g_Instance.m_Position[i] = position[i] + offset[i];
      g_Instance.m_Scale = std::fabs(d.m_Scale * scale);
    }
    if (deformation != 0) g_Instance.m_CullRadius = g_Instance.m_Scale * mesh->m_Radius * CULL_RADIUS_MARGIN;

    result = hardware ? DrawMeshTnL(mesh, passRotation, passInverseOrNone)
                      : DrawMeshNode(mesh, step, passRotation, passInverseOrNone);
    if (result == 0) {
      // Nothing drawn (culled, or no lit point): the pass was not applied;
      // the runtime still walks it and the rest without drawing.
      int next = g_Instance.m_PassIndex;
      do {
        const int at = next;
        next = ApplyShaderPass(active, at, 0);
        if (next <= at) next = 0;
      } while (next != 0);
      g_Instance.m_PassIndex = 0;
      return 0;
    }
    // Passes go forward through the stages; a draw that did not move on ends
    // the walk rather than drawing the same pass for ever.
    if (g_Instance.m_PassIndex == 0 || g_Instance.m_PassIndex <= pass) return result;
    step = (g_PassFlags & PASS_GEOMETRY_CHANGES) ? 0 : 2;
  }
}
