// modelview: one model of a game folder, loaded as the game loads it and
// drawn with the engine's own mesh drawing into a BMP; with --dump, what the
// loading made of it as text, with --pages its texture pages as pictures.
// The engine starts headless on the folder's data and main ini, with the
// vertex path asked for set over the ini in memory. Run with --help.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "KelDevice.h"
#include "KelPak.h"
#include "KelSystem.h"
#include "Materials.h"
#include "Mesh.h"
#include "MeshDraw.h"
#include "ModelView.h"
#include "Mot3dInit.h"
#include "Object.h"
#include "RenderFrame.h"
#include "Shader.h"
#include "TexPacker.h"
#include "TexturePages.h"
#include "ToolEngine.h"
#include "ToolOptions.h"

namespace {

constexpr float k_DegreesToAngle = 4096.0f / 360.0f;  // the engine's angles are 4096ths of a turn
constexpr float k_FitDistance = 2.5f;                 // radii from the centre when no distance is given
// The fixed sun: from above, behind the viewer's right shoulder.
constexpr float k_SunDirection[3] = {-120.0f, -200.0f, 100.0f};
constexpr float k_SunColour[3] = {0.9f, 0.85f, 0.75f};
constexpr float k_Ambient[3] = {70.0f, 70.0f, 80.0f};
const float k_Identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

CMesh* g_Model = nullptr;

// What a dump part writes, kept apart from the loading's own messages.
template <typename F>
void CaptureDump(std::string* text, F write) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  if (!out) return;
  write(out);
  std::fclose(out);
  text->append(buffer, size);
  std::free(buffer);
}

void DrawWithChildren(CMesh* mesh) {
  DrawMesh(mesh, nullptr, k_Identity, k_Identity, mesh->m_Origin, 1.0f);
  for (CMesh* child = mesh->m_Children; child; child = static_cast<CMesh*>(child->next)) DrawWithChildren(child);
}

// The camera's hook: the model as its file lays it out.
void DrawModel() {
  for (CMesh* part = g_Model; part; part = part->m_NextPart) DrawWithChildren(part);
}

// The centre and size of the whole model, from every part's box.
void ModelBounds(CMesh* mesh, float* low, float* high, bool* any) {
  for (; mesh; mesh = mesh->m_NextPart)
    for (CMesh* m = mesh; m;) {
      if (m->m_NumPoints)
        for (int a = 0; a < 3; ++a) {
          const float l = m->m_Origin[a] + m->m_BoxMin[a], h = m->m_Origin[a] + m->m_BoxMax[a];
          low[a] = *any ? std::fmin(low[a], l) : l;
          high[a] = *any ? std::fmax(high[a], h) : h;
          if (a == 2) *any = true;
        }
      m = m == mesh ? mesh->m_Children : static_cast<CMesh*>(m->next);
    }
}

void PlaceCamera(CCam* camera, CMesh* model, const SModelOptions& options) {
  static const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  SetupCameraProjection(camera, whole);
  float low[3] = {}, high[3] = {};
  bool any = false;
  ModelBounds(model, low, high, &any);
  float centre[3], size = 0.0f;
  for (int a = 0; a < 3; ++a) {
    centre[a] = (low[a] + high[a]) / 2;
    size += (high[a] - low[a]) * (high[a] - low[a]);
  }
  const float distance = options.m_Distance > 0.0f ? options.m_Distance : k_FitDistance * std::sqrt(size) / 2 + 1.0f;
  camera->m_Angles[0] = static_cast<int>(std::lround(-options.m_Pitch * k_DegreesToAngle));
  camera->m_Angles[1] = static_cast<int>(std::lround(options.m_Yaw * k_DegreesToAngle));
  camera->m_Angles[2] = 0;
  // The camera's forward axis is the third row of its orientation.
  float orientation[3][3];
  RotationFromAngles(orientation, -camera->m_Angles[0], -camera->m_Angles[1], -camera->m_Angles[2]);
  for (int a = 0; a < 3; ++a) camera->m_Position[a] = centre[a] - orientation[2][a] * distance;
}

// Each page a mesh of the model draws with, as DIR/MESH.bmp.
bool WritePages(CMesh* mesh, const std::string& folder) {
  bool good = true;
  for (; mesh; mesh = mesh->m_NextPart)
    for (CMesh* m = mesh; m;) {
      const SShader* shader = m->m_Shader;
      STexPage* page = shader && shader->m_NumStages > 0 && shader->m_Stages ? shader->m_Stages[0].m_Page : nullptr;
      IDirect3DTexture8* texture = page && page != g_TexturePages ? page->m_Bitmap.m_Texture : nullptr;
      IDirect3DSurface8* surface = nullptr;
      if (texture && SUCCEEDED(texture->GetSurfaceLevel(0, &surface))) {
        const std::string path = folder + "/" + m->m_Name + ".bmp";
        if (!g_Display->SaveBmp(path.c_str(), surface)) good = false;
        surface->Release();
      }
      for (int k = 0; k < m->m_NumMips && m == mesh; ++k)
        if (m->m_MipMeshes && m->m_MipMeshes[k]) good = WritePages(m->m_MipMeshes[k], folder) && good;
      m = m == mesh ? mesh->m_Children : static_cast<CMesh*>(m->next);
    }
  return good;
}

// The file read again into a library of its own: its tree, and for each
// top-level object the materials it and its children use, loaded and packed
// as the conversion packs them (the loading gives its library back).
void DumpFile(const char* name, const char* skin) {
  char path[MESH_PATH_SIZE];
  if (FindMeshFile(path, name) != MESH_FILE_3DS) {
    std::printf("tree:\nmaterials:\n");
    return;
  }
  CMatLib* library = new CMatLib;
  const char* file = path;
  for (const char* c = path; *c; ++c)
    if (*c == '\\' || *c == '/') file = c + 1;
  std::snprintf(library->m_TextureFolder, sizeof library->m_TextureFolder, "%.*s%s\\", static_cast<int>(file - path),
                path, skin);
  library->m_MaxPageWidth = static_cast<int>(g_MaxTextureWidth);
  library->m_MaxPageHeight = static_cast<int>(g_MaxTextureHeight);
  library->m_LowColorPixelSize = (g_EngineFlags & ENGINE_PAL8_TEXTURES) ? 1 : 3;
  library->m_HiColorPixelSize = 3;
  C3dsObj* tree = new C3dsObj(path);
  std::fflush(stdout);
  std::string text = "tree:\n";
  CaptureDump(&text, [&](FILE* out) { DumpTree(out, tree); });
  text += "materials:\n";
  for (C3dsObj* top = FindTopObject(tree); top; top = top->m_Next) {
    MarkUsedMaterials(top, 1, 1);
    LoadMaterialTextures(library);
    PackTexturePages(library);
    FillTexturePages(library);
    text += std::string("  of ") + top->m_Name + ":\n";
    CaptureDump(&text, [&](FILE* out) { DumpMaterials(out, library); });
  }
  std::fflush(stdout);
  std::fputs(text.c_str(), stdout);
  delete tree;
  delete library;
}

int Run(const SModelOptions& options) {
  const std::string out = FromStartFolder(options.m_Out);
  const std::string pages = FromStartFolder(options.m_Pages);
  CToolEngine engine("modelview");
  if (!engine.EnterFolder(options.m_Data)) return 2;
  engine.LoadSettings();
  CToolEngine::SetWindowedView(options.m_Width, options.m_Height, options.m_Path == MODEL_TNL);
  if (!engine.OpenWindow()) return 2;
  int result = 0;
  if (!engine.Start()) {
    result = 2;
  } else {
    // A library made here outlives the loading, so the dump sees its materials.
    g_Model = FindOrCreateMesh(options.m_Mesh.c_str(), options.m_Skin.c_str(), 1, nullptr);
    std::fflush(stdout);
    if (!g_Model || !g_Model->m_NumVertices) {
      std::fprintf(stderr, "modelview: no mesh '%s' in '%s'\n", options.m_Mesh.c_str(), options.m_Data.c_str());
      result = 2;
    } else if (!engine.CreateStaticBuffers()) {
      result = 2;
    }
    if (result == 0 && options.m_Dump) {
      DumpFile(options.m_Mesh.c_str(), options.m_Skin.c_str());
      std::printf("pages:\n");
      DumpPages(stdout, g_Model);
      DumpMeshes(stdout, g_Model);
      std::fflush(stdout);
    }
    if (result == 0 && !pages.empty()) {
      mkdir(pages.c_str(), 0777);
      if (!WritePages(g_Model, pages)) {
        std::fprintf(stderr, "modelview: can't write the pages into '%s'\n", pages.c_str());
        result = 2;
      }
    }
    if (result == 0) {
      CCam camera;
      PlaceCamera(&camera, g_Model, options);
      g_SceneEnvironment = SSceneEnvironment{};
      for (int a = 0; a < 3; ++a) {
        g_SceneEnvironment.m_SunDirection[a] = k_SunDirection[a];
        g_SceneEnvironment.m_SunColour[a] = k_SunColour[a];
        g_SceneEnvironment.m_Ambient[a] = k_Ambient[a];
      }
      g_CameraHook = DrawModel;
      g_DisplayReady = 1;  // as the engine's first Update finds a fresh device
      g_Display->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, nullptr);
      g_Display->m_Device->BeginScene();
      SetupFrameLights();
      RenderCamera(&camera, 0);
      g_Display->m_Device->EndScene();
      g_CameraHook = nullptr;
      if (!engine.SaveBackBuffer(out)) result = 2;
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  return ToolMain<SModelOptions>("modelview", argc, argv, ParseModelOptions, PrintModelUsage, Run);
}
