// Drawing one instance of a mesh with a shader: the culling sense, the walk
// over the shader's passes with their vertex deformations, and each pass
// handed to the hardware path (indexed draws from the static buffers) or to
// the software pipeline. Also the sphere test against the current camera.
#pragma once

#include <windows.h>

class CMesh;
struct SShader;

// The instance being drawn, shared with the software pipeline and the packet
// draws: whoever applies a pass of m_Shader stores the next pass's first stage
// in m_PassIndex (0: the last pass is done).
struct SMeshInstance {
  CMesh* m_Mesh;      // the mesh being drawn
  SShader* m_Shader;  // its active shader (also the mesh's m_ActiveShader)
  float m_Position[3];
  float m_Scale;        // absolute
  float m_CullRadius;   // scale x mesh radius x 1.1
  int m_ClipState;      // 0 none needed, 1 needed
  BYTE m_BackFaceMask;  // FACE_TWO_SIDED, or FACE_TWO_SIDED | FACE_ALWAYS: every face
  int m_PassIndex;      // the first stage of the shader's pass being drawn
};
extern SMeshInstance g_Instance;
// -1 while a mirrored view is drawn, else +1.
extern float g_ViewHandedness;

// 0 when nothing was drawn (empty mesh or culled), else nonzero. Null shader:
// the mesh's own; null inverse rotation: unlit drawing.
int DrawMesh(CMesh* mesh, SShader* shader, const float (*rotation)[3], const float (*inverseRotation)[3],
             const float* position, float scale);
// 0 when the instance is outside the view, else 1.
int DrawMeshTnL(CMesh* mesh, const float (*rotation)[3], const float (*inverseRotation)[3]);
// -1 outside, 0 inside, 1 needs clipping (partly outside or within 25 units of the eye).
int TestMeshVisibility(const float* position, CMesh* mesh);
