// sceneview: a scene of objects rendered by the engine's own camera render
// into a BMP. Objects come from meshes of a game folder (SetMesh builds their
// children) or from a stored record stream (NewObject); they and their lights
// are linked into the scene grid, one camera goes into the camera list and
// one frame is rendered. The engine starts headless on the folder's data and
// main ini, with the vertex path and mirror technique asked for set over the
// ini in memory. Run with --help.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Dispx8.h"
#include "KelIni.h"
#include "Mot3dInit.h"
#include "Scene.h"
#include "SceneOptions.h"
#include "ToolEngine.h"
#include "ToolOptions.h"

namespace {

// Over g_MainIni, after the folder's settings.
void SetViewSettings(const SSceneOptions& options) {
  CToolEngine::SetWindowedView(options.m_Width, options.m_Height, options.m_Path == SCENE_TNL);
  if (options.m_Mirror != MIRROR_AS_INI)
    g_MainIni->SetNumber("SpecialFx", "Mirror", options.m_Mirror == MIRROR_STENCIL ? 1 : -1);
}

bool BuildScene(CScene* scene, const SSceneOptions& options, const std::string& stream, std::string* error) {
  if (!stream.empty() && !scene->ReadStream(stream.c_str(), error)) return false;
  for (const SSceneModel& model : options.m_Models)
    if (!scene->AddModel(model.m_Mesh.c_str(), options.m_Skin.c_str(), model.m_At, model.m_Angles, model.m_Scale,
                         error))
      return false;
  for (const SSceneLight& light : options.m_Lights) {
    const bool made = light.m_Kind == SCENE_SPOT_LIGHT ? scene->AddSpotLight(light.m_At, light.m_Range) != nullptr
                                                       : scene->AddPointLight(light.m_At, light.m_Range) != nullptr;
    if (!made) {
      *error = "a light needs a 3D object first in the scene";
      return false;
    }
  }
  return true;
}

int Run(const SSceneOptions& options) {
  const std::string out = FromStartFolder(options.m_Out);
  const std::string save = FromStartFolder(options.m_Save);
  const std::string stream = FromStartFolder(options.m_Scene);
  CToolEngine engine("sceneview");
  if (!engine.EnterFolder(options.m_Data)) return 2;
  engine.LoadSettings();
  SetViewSettings(options);
  if (!engine.OpenWindow()) return 2;
  if (!engine.Start()) return 2;
  // The scene goes before the engine's shut-down takes its meshes.
  CScene scene;
  std::string error;
  if (!BuildScene(&scene, options, stream, &error) || !engine.CreateStaticBuffers() || !scene.Link(&error)) {
    if (!error.empty()) std::fprintf(stderr, "sceneview: %s\n", error.c_str());
    return 2;
  }
  if (options.m_HasCamera) scene.PlaceCamera(options.m_CameraAt, options.m_CameraAngles);
  else scene.FitCamera();
  CScene::SetEnvironment(!scene.HasLights());
  g_EngineClock = 0.0;  // the shader time of the one frame is the same on every run
  scene.RenderFrameNow();
  std::fflush(stdout);
  if (!engine.SaveBackBuffer(out)) return 2;
  if (!save.empty() && !scene.SaveStream(save.c_str(), &error)) {
    std::fprintf(stderr, "sceneview: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ToolMain<SSceneOptions>("sceneview", argc, argv, ParseSceneOptions, PrintSceneUsage, Run);
}
