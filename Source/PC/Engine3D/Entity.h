// The scene objects the render queue draws for. Only what the queue and the
// camera render read is declared here; the scene objects build the rest of
// the class (streams, hierarchy, lights) on these fields.
#pragma once

#include <windows.h>

#include "ChainedList.h"

class CMesh;
struct SShader;
class CObject3D;
class CCam;

class CEntity : public CChainedList {
 public:
  CEntity() = default;
  ~CEntity() override = default;

  // The scene object's per-camera work: choose a detail level, queue its
  // nodes, update its children. An entity alone queues nothing.
  virtual int Update(const float (*)[3], const float (*)[3], float, int) { return 0; }

  WORD m_Type = 1;  // 1 entity, 6 3D object
  WORD m_Tag = 0;
  float m_Position[3] = {};
  float m_ScenePosition[3] = {};
  int m_ScreenX = 0, m_ScreenY = 0;
  int m_Angles[3] = {};
  float m_Scale = 1.0f;
  CMesh* m_Mesh = nullptr;
  SShader* m_Shader = nullptr;
  SShader** m_PartShaders = nullptr;
  float m_TimeBase = 0.0f;   // the nodes' shader time is the engine clock minus this
  float m_DepthBias = 0.0f;  // added to the depth of depth-sorted nodes
  CObject3D* m_FirstChild = nullptr;
  CObject3D* m_Parent = nullptr;
  DWORD m_Colour = 0xFFFFFFFF;  // the nodes' entity colour
};
