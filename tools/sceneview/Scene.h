// A scene of objects for one camera, on an engine that is already running:
// objects built from meshes (SetMesh, so a mesh's children become child
// objects) or read from a record stream (NewObject), their lights, both
// linked into the scene grid by the grid's cell rule, and the one camera put
// into the camera list while a frame renders. sceneview drives it from its
// command line; tests build scenes with it directly.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Mot3dInit.h"

class CEntity;
class CLight;
class CObject3D;

// The same fixed sun, ambient and view as modelview's, so that a model
// placed as its file lays it out gives modelview's picture.
extern const float k_SceneSunDirection[3];
extern const float k_SceneSunColour[3];
extern const float k_SceneAmbient[3];
constexpr float k_SceneFitYaw = 30.0f, k_SceneFitPitch = 20.0f;  // degrees
// The background of the software path, whose camera render does not clear.
constexpr DWORD k_SceneBackground = 0xFF203040;

class CScene {
 public:
  CScene();
  // Unlinks and deletes every object (with its children and lights) and
  // takes the camera out of the camera list.
  ~CScene();
  CScene(const CScene&) = delete;
  CScene& operator=(const CScene&) = delete;

  // An object of the mesh NAME found or loaded with the texture folder SKIN;
  // null with the reason in error when the mesh is missing or empty.
  CObject3D* AddModel(const char* name, const char* skin, const float* at, const int* angles, float scale,
                      std::string* error);
  // Every object of a record stream file, in order; false with the reason in
  // error when the file does not open or holds no object.
  bool ReadStream(const char* path, std::string* error);
  // Every object with its header, in order; false when the file is not written whole.
  bool SaveStream(const char* path, std::string* error) const;

  // A point or spot light of RANGE scene units, owned by the first object
  // (the scene must have one); a spot points at that object.
  CLight* AddPointLight(const float* at, float range);
  CLight* AddSpotLight(const float* at, float range);

  // Links every object and every light of its light list into the grid cell
  // that holds its position (on a boundary between cells, the lower one);
  // false with the reason in error, and nothing linked, for one outside the grid.
  bool Link(std::string* error);

  // The camera at a position with angles, or fitted around every object's
  // meshes at the fixed yaw and pitch.
  void PlaceCamera(const float* at, const int* angles);
  void FitCamera();
  CCam* Camera() { return &m_Camera; }

  // The fixed sun and ambient; without the sun, the ambient alone (the lights
  // of the grid then show by themselves).
  static void SetEnvironment(bool sun);
  // One whole frame inside a scene, through RenderFrame with the camera as the
  // only one of the camera list, taking MILLISECONDS since the last frame
  // (none by default, so the shader time stays where it is); the back buffer
  // holds the picture afterwards.
  void RenderFrameNow(double milliseconds = 0.0);

  const std::vector<CEntity*>& Objects() const { return m_Objects; }
  // Any object of the scene owns a light.
  bool HasLights() const;

 private:
  void LinkInto(int list, CChainedList* node);
  void Unlink();

  std::vector<CEntity*> m_Objects;
  // Every node linked into the grid, with its list.
  std::vector<std::pair<CChainedList*, int>> m_Links;
  CCam m_Camera;
};
