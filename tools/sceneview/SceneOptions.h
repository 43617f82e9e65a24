// sceneview's command line: the objects of the scene (models placed by the
// mesh's own children, or a stored record stream), the lights, the camera,
// the vertex path and the mirror technique, and what is written.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum EScenePath { SCENE_XYZRHW, SCENE_TNL };
// [SpecialFx] Mirror as the ini has it (MIRROR_AS_INI leaves the ini's own).
enum ESceneMirror { MIRROR_AS_INI, MIRROR_STENCIL, MIRROR_TEXTURE };
enum ESceneLightKind { SCENE_POINT_LIGHT, SCENE_SPOT_LIGHT };

// One object built from a mesh of the game folder.
struct SSceneModel {
  std::string m_Mesh;
  float m_At[3] = {};
  int m_Angles[3] = {};  // 4096ths of a turn, as the engine keeps them
  float m_Scale = 1.0f;
};

struct SSceneLight {
  int m_Kind = SCENE_POINT_LIGHT;
  float m_At[3] = {};
  float m_Range = 0.0f;  // scene units
};

struct SSceneOptions {
  std::string m_Data;  // the game folder
  std::vector<SSceneModel> m_Models;
  std::string m_Scene;  // a record stream of objects, or empty
  std::string m_Skin = "Skin01";
  std::vector<SSceneLight> m_Lights;
  bool m_HasCamera = false;
  float m_CameraAt[3] = {};
  int m_CameraAngles[3] = {};
  int m_Path = SCENE_TNL;
  int m_Mirror = MIRROR_AS_INI;
  std::string m_Save;  // the stream written, or empty
  std::string m_Out;   // the BMP written
  int m_Width = 640, m_Height = 480;
};

// The options from the command line; false with the reason in error, true
// with help set for --help.
bool ParseSceneOptions(int argc, const char* const* argv, SSceneOptions* options, bool* help, std::string* error);
void PrintSceneUsage(FILE* out);
