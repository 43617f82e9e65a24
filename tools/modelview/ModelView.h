// modelview's options and its text dump: what the loading made of a model
// (the object tree, the materials, the texture pages and the meshes), as
// stable text that tests compare.
#pragma once

#include <cstdio>
#include <string>

class C3dsObj;
class CMatLib;
class CMesh;

enum EModelPath { MODEL_XYZRHW, MODEL_TNL };

struct SModelOptions {
  std::string m_Data;  // the game folder
  std::string m_Mesh;  // the name the game would ask for
  std::string m_Skin = "Skin01";
  std::string m_Out;    // the BMP written
  std::string m_Pages;  // the folder the mesh pages go to, or empty
  int m_Path = MODEL_TNL;
  float m_Yaw = 30.0f, m_Pitch = 20.0f;  // degrees: turned about the up axis, raised above the model
  float m_Distance = 0.0f;               // 0: from the model's size
  bool m_Dump = false;
  int m_Width = 640, m_Height = 480;  // the picture's size
};

// The options from the command line; false with the reason in error, true
// with help set for --help.
bool ParseModelOptions(int argc, const char* const* argv, SModelOptions* options, bool* help, std::string* error);
void PrintModelUsage(FILE* out);

// The dump's parts, indented under their headings.
void DumpTree(FILE* out, C3dsObj* tree);
// The marked materials: bounds, image, mapping and placement.
void DumpMaterials(FILE* out, const CMatLib* library);
// The pages the model's meshes draw with, by mesh.
void DumpPages(FILE* out, CMesh* mesh);
void DumpMeshes(FILE* out, CMesh* mesh);
