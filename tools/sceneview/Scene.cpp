#include "Scene.h"

#include <io.h>

#include <cmath>
#include <cstdio>

#include "Dispx8.h"
#include "Entity.h"
#include "KelFile.h"
#include "KelMath.h"
#include "KelTimer.h"
#include "Mesh.h"
#include "RenderQueue.h"

const float k_SceneSunDirection[3] = {-120.0f, -200.0f, 100.0f};
const float k_SceneSunColour[3] = {0.9f, 0.85f, 0.75f};
const float k_SceneAmbient[3] = {70.0f, 70.0f, 80.0f};

namespace {

constexpr float k_DegreesToAngle = 4096.0f / 360.0f;
constexpr float k_RadiansToAngle = 4096.0f / 6.28318531f;
constexpr float k_FitDistance = 2.5f;  // radii from the centre, as modelview fits a model
// A light's range and fall-off start are kept in units of this many scene units.
constexpr float k_LightUnit = 819.2f;
// Where the light starts to fade, as a part of its range.
constexpr float k_FallOffPart = 0.5f;
// The grid's margin around a sphere: a sphere of minus this radius covers
// exactly the cell that holds its centre.
constexpr float k_GridMargin = 16384.0f;
// The first of the two light lists takes point lights, the second spots.
constexpr int k_PointLightLists = 17, k_SpotLightLists = 33;
// Warm point lights, cool spots; normal-weighted, so surfaces turned away
// from the light fade towards the second colour, black.
constexpr float k_PointColour[3] = {255.0f, 190.0f, 110.0f};
constexpr float k_SpotColour[3] = {120.0f, 170.0f, 255.0f};
// The spot's full cone and where it has faded out: 12 and 25 degrees off its axis.
constexpr float k_SpotInnerCosine = 0.9781476f, k_SpotOuterCosine = 0.9063078f;

// The grid cell (list index) of a position, or -1 outside the grid.
int CellOf(const float* position) {
  int x0, x1, z0, z1;
  SceneCellRange(position, -k_GridMargin, &x0, &x1, &z0, &z1);
  if (x0 > x1 || z0 > z1) return -1;
  return z0 * SCENE_GRID_SIZE + x0;
}

// The grid list of a light in a cell.
int LightList(const CLight* light, int cell) {
  return ((light->m_Flags & LIGHT_SPOT) ? k_SpotLightLists : k_PointLightLists) + cell;
}

// A 3D object, or null: a stream may give an entity the type of one.
CObject3D* AsObject(CEntity* entity) { return dynamic_cast<CObject3D*>(entity); }

template <typename F>
void ForEachLight(const std::vector<CEntity*>& objects, F visit) {
  for (CEntity* entity : objects)
    if (CObject3D* object = AsObject(entity))
      for (CLight* light = object->m_Lights; light; light = light->m_NextLight) visit(light);
}

CLight* NewSceneLight(CObject3D* owner, const float* at, float range, const float* colour, DWORD flags) {
  CLight* light = new CLight;
  light->m_Flags = LIGHT_NORMAL_WEIGHTED | flags;
  light->m_Owner = owner;
  for (int i = 0; i < 3; ++i) {
    light->m_Position[i] = at[i];
    light->m_Colour[i] = colour[i];
    light->m_SecondColour[i] = 0.0f;
  }
  light->m_Range = range / k_LightUnit;
  light->m_FallOffStart = light->m_Range * k_FallOffPart;
  light->m_InnerCosine = k_SpotInnerCosine;
  light->m_OuterCosine = k_SpotOuterCosine;
  light->ComputeDerived();
  CLight** last = &owner->m_Lights;
  while (*last) last = &(*last)->m_NextLight;
  *last = light;
  return light;
}

void Grow(float* low, float* high, const float* p, bool* any) {
  for (int a = 0; a < 3; ++a) {
    low[a] = *any ? std::fmin(low[a], p[a]) : p[a];
    high[a] = *any ? std::fmax(high[a], p[a]) : p[a];
  }
  *any = true;
}

}  // namespace

CScene::CScene() = default;

CScene::~CScene() {
  Unlink();
  for (CEntity* entity : m_Objects) delete entity;
  m_Objects.clear();
}

CObject3D* CScene::AddModel(const char* name, const char* skin, const float* at, const int* angles, float scale,
                            std::string* error) {
  CMesh* mesh = FindOrCreateMesh(name, skin, 1, nullptr);
  std::fflush(stdout);
  if (!mesh || !mesh->m_NumVertices) {
    *error = std::string("no mesh '") + name + "'";
    return nullptr;
  }
  CObject3D* object = new CObject3D;
  for (int i = 0; i < 3; ++i) {
    object->m_Position[i] = at[i];
    object->m_Angles[i] = angles[i];
  }
  object->m_Scale = scale;
  // Without taking the mesh's shader: a null shader draws every level,
  // part and child with its own mesh's shader (taken, the finest level's
  // shader would draw the coarser levels too, over their own texture
  // coordinates), and an object read back from its stream has none either.
  object->SetMesh(mesh, 1, 0);
  m_Objects.push_back(object);
  return object;
}

bool CScene::ReadStream(const char* path, std::string* error) {
  CKelFile* file = OpenDiskFile(path, _O_BINARY, 2);
  if (!file) {
    *error = std::string("can't read '") + path + "'";
    return false;
  }
  const __int64 length = file->GetLength();
  const size_t before = m_Objects.size();
  // NewObject always ends after the object its header declares; a header
  // reaching past the data ends the stream.
  for (__int64 at = file->GetPosition(); at < length;) {
    if (CEntity* entity = NewObject(file, nullptr)) m_Objects.push_back(entity);
    const __int64 next = file->GetPosition();
    if (next <= at) break;
    at = next;
  }
  file->Close();
  std::fflush(stdout);
  if (m_Objects.size() != before) return true;
  *error = std::string("no object in '") + path + "'";
  return false;
}

bool CScene::SaveStream(const char* path, std::string* error) const {
  CKelFile* file = CreateDiskFile(path, _O_BINARY | _O_RDWR);
  if (!file) {
    *error = std::string("can't write '") + path + "'";
    return false;
  }
  __int64 total = 0;
  for (CEntity* entity : m_Objects) total += entity->SaveValues(file, 1);
  const bool whole = file->GetLength() == total;
  if (file->Close() != 0 || !whole) {
    *error = std::string("can't write '") + path + "' whole";
    return false;
  }
  return true;
}

CLight* CScene::AddPointLight(const float* at, float range) {
  CObject3D* owner = m_Objects.empty() ? nullptr : AsObject(m_Objects[0]);
  return owner ? NewSceneLight(owner, at, range, k_PointColour, 0) : nullptr;
}

CLight* CScene::AddSpotLight(const float* at, float range) {
  CObject3D* target = m_Objects.empty() ? nullptr : AsObject(m_Objects[0]);
  if (!target) return nullptr;
  CLight* light = NewSceneLight(target, at, range, k_SpotColour, LIGHT_SPOT);
  // The cone's axis is the third column of the light's rotation: with the
  // third angle 0 it is (-sin b, sin a cos b, cos a cos b).
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = target->m_Position[i] - at[i];
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (length > 0.0f) {
    light->m_Angles[0] = static_cast<int>(std::lround(std::atan2(d[1], d[2]) * k_RadiansToAngle));
    light->m_Angles[1] = static_cast<int>(std::lround(std::asin(-d[0] / length) * k_RadiansToAngle));
    light->m_Angles[2] = 0;
  }
  return light;
}

bool CScene::HasLights() const {
  bool any = false;
  ForEachLight(m_Objects, [&](CLight*) { any = true; });
  return any;
}

bool CScene::Link(std::string* error) {
  if (!g_SceneCellLists) {
    *error = "the engine has no scene grid";
    return false;
  }
  Unlink();
  bool inside = true;
  for (CEntity* entity : m_Objects) {
    const int cell = CellOf(entity->m_Position);
    if (cell < 0) inside = false;
    else LinkInto(cell, entity);
  }
  if (!inside) *error = "an object stands outside the scene grid";
  ForEachLight(m_Objects, [&](CLight* light) {
    const int cell = CellOf(light->m_Position);
    if (cell >= 0) LinkInto(LightList(light, cell), light);
    else if (inside) {
      inside = false;
      *error = "a light stands outside the scene grid";
    }
  });
  if (inside) return true;
  Unlink();
  return false;
}

void CScene::LinkInto(int list, CChainedList* node) {
  if (!g_SceneCellLists[list]) g_SceneCellLists[list] = node;
  else node->AppendTo(g_SceneCellLists[list]);
  m_Links.push_back({node, list});
}

void CScene::Unlink() {
  // Last linked first; the lights before the objects whose deletion frees them.
  for (auto link = m_Links.rbegin(); link != m_Links.rend(); ++link) {
    if (g_SceneCellLists && g_SceneCellLists[link->second] == link->first)
      g_SceneCellLists[link->second] = link->first->next;
    link->first->Unlink();
  }
  m_Links.clear();
}

void CScene::PlaceCamera(const float* at, const int* angles) {
  static const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  SetupCameraProjection(&m_Camera, whole);
  for (int i = 0; i < 3; ++i) {
    m_Camera.m_Position[i] = at[i];
    m_Camera.m_Angles[i] = angles[i];
  }
}

void CScene::FitCamera() {
  // The nodes the objects queue at their finest level, each mesh's box
  // turned and scaled as it is drawn, give the scene's bounds.
  ResetRenderQueue();
  for (CEntity* entity : m_Objects) {
    for (int i = 0; i < 3; ++i) entity->m_ScenePosition[i] = entity->m_Position[i];
    entity->Update(g_IdentityMatrix, nullptr, 1.0f, 0);
  }
  float low[3] = {}, high[3] = {};
  bool any = false;
  for (int n = 0; n < g_NumRenderNodes; ++n) {
    const SRenderNode& node = g_RenderNodes[n];
    const CMesh* mesh = node.m_Mesh;
    if (!mesh || !mesh->m_NumPoints) continue;
    for (int corner = 0; corner < 8; ++corner) {
      const float c[3] = {(corner & 1) ? mesh->m_BoxMax[0] : mesh->m_BoxMin[0],
                          (corner & 2) ? mesh->m_BoxMax[1] : mesh->m_BoxMin[1],
                          (corner & 4) ? mesh->m_BoxMax[2] : mesh->m_BoxMin[2]};
      float p[3];
      for (int i = 0; i < 3; ++i)
        p[i] = node.m_Position[i] + node.m_Rotation[i][0] * c[0] + node.m_Rotation[i][1] * c[1] +
               node.m_Rotation[i][2] * c[2];
      Grow(low, high, p, &any);
    }
  }
  ResetRenderQueue();
  float centre[3], size = 0.0f;
  for (int a = 0; a < 3; ++a) {
    centre[a] = (low[a] + high[a]) / 2;
    size += (high[a] - low[a]) * (high[a] - low[a]);
  }
  const float distance = k_FitDistance * std::sqrt(size) / 2 + 1.0f;
  const int angles[3] = {static_cast<int>(std::lround(-k_SceneFitPitch * k_DegreesToAngle)),
                         static_cast<int>(std::lround(k_SceneFitYaw * k_DegreesToAngle)), 0};
  // The camera's forward axis is the third row of its orientation.
  float orientation[3][3];
  RotationFromAngles(orientation, -angles[0], -angles[1], -angles[2]);
  float at[3];
  for (int a = 0; a < 3; ++a) at[a] = centre[a] - orientation[2][a] * distance;
  PlaceCamera(at, angles);
}

void CScene::SetEnvironment(bool sun) {
  g_SceneEnvironment = SSceneEnvironment{};
  for (int a = 0; a < 3; ++a) {
    g_SceneEnvironment.m_SunDirection[a] = k_SceneSunDirection[a];
    g_SceneEnvironment.m_SunColour[a] = sun ? k_SceneSunColour[a] : 0.0f;
    g_SceneEnvironment.m_Ambient[a] = k_SceneAmbient[a];
  }
}

void CScene::RenderFrameNow(double milliseconds) {
  if (!g_Display || !g_Display->m_Device) return;
  g_DisplayReady = 1;  // as the engine's first Update finds a fresh device
  m_Camera.next = m_Camera.prev = nullptr;
  CCam* const savedList = g_CameraList;
  g_CameraList = &m_Camera;
  // The clock base just so far behind the frame counter.
  if (g_CounterFrequency) {
    const ULONGLONG ticks = static_cast<ULONGLONG>(milliseconds * static_cast<double>(g_CounterFrequency) / 1000.0);
    g_EngineClockBase = g_FrameCounter > ticks ? g_FrameCounter - ticks : 0;
  } else {
    const double base = g_FrameTime - milliseconds;
    g_EngineClockBase = static_cast<ULONGLONG>(base > 0.0 ? base : 0.0);
  }
  // The stencil too: the stencil mirror counts on it starting at 0.
  const DWORD stencil = g_Display->m_DepthFormat.m_StencilBits > 0 ? D3DCLEAR_STENCIL : 0;
  g_Display->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | stencil, k_SceneBackground, 0.5f, nullptr);
  g_Display->m_Device->BeginScene();
  RenderFrame(1.0, 1);
  g_Display->m_Device->EndScene();
  g_CameraList = savedList;
}
