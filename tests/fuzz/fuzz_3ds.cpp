// Any bytes as a 3DS file: read from memory into an object tree with a
// material library (every face's corners below its object's points, every
// material of a face in the library), then written beside a palettised and a
// true-colour texture and loaded as the engine loads a mesh file: the tree,
// the packing of the materials' images and the conversion into meshes, on a
// device started once headless. Everything made is deleted again.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Dispx8.h"
#include "FuzzFolder.h"
#include "Materials.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "Object.h"
#include "ShaderLibrary.h"
#include "TexturePages.h"

namespace {

constexpr int k_TextureSide = 8;

void PutLe(std::string& s, std::uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) s += static_cast<char>(v >> (8 * k));
}

// A bottom-up BMP of k_TextureSide squared pixels: 8-bit with a 4-colour
// palette, or 24-bit.
std::string Bmp(int bits) {
  const int row = (k_TextureSide * bits / 8 + 3) & ~3;
  const int colours = bits == 8 ? 4 : 0;
  const int offset = 14 + 40 + colours * 4;
  std::string s = "BM";
  PutLe(s, static_cast<std::uint32_t>(offset + row * k_TextureSide), 4);
  PutLe(s, 0, 4);
  PutLe(s, static_cast<std::uint32_t>(offset), 4);
  PutLe(s, 40, 4);
  PutLe(s, k_TextureSide, 4);
  PutLe(s, k_TextureSide, 4);
  PutLe(s, 1, 2);
  PutLe(s, static_cast<std::uint32_t>(bits), 2);
  for (int i = 0; i < 6; ++i) PutLe(s, i == 4 ? static_cast<std::uint32_t>(colours) : 0, 4);
  for (int i = 0; i < colours; ++i) PutLe(s, 0x00102030u * static_cast<std::uint32_t>(i + 1), 4);
  for (int y = 0; y < k_TextureSide; ++y) {
    std::string line;
    for (int x = 0; x < k_TextureSide; ++x) {
      if (bits == 8) line += static_cast<char>((x + y) & 3);
      else PutLe(line, static_cast<std::uint32_t>(x * 30) << 16 | static_cast<std::uint32_t>(y * 30), 3);
    }
    line.resize(static_cast<size_t>(row), '\0');
    s += line;
  }
  return s;
}

// The run's folder: the file and its textures; entered for each input only,
// since libFuzzer reads its corpus folders from where it was started.
std::filesystem::path s_Folder, s_Start;

#define Check(ok) FuzzCheckAt((ok), __LINE__, s_Start)

void CheckTree(C3dsObj* first, int depth) {
  Check(depth <= MAX_TREE_DEPTH + 1);
  for (C3dsObj* o = first; o; o = o->m_Next) {
    for (int i = 0; i < o->m_NumFaces; ++i) {
      const S3dsFace& f = o->m_Faces[i];
      for (int c = 0; c < 3; ++c) Check(f.m_Points[c] >= 0 && f.m_Points[c] < o->m_NumPoints);
      if (f.m_Material) Check(f.m_Material->m_Library == g_MatLib && f.m_Material->m_UseCount > 0);
    }
    Check(o->m_Child == nullptr || o->m_Child->m_Parent == o);
    CheckTree(o->m_Child, depth + 1);
  }
}

bool Start() {
  if (!std::freopen("/dev/null", "w", stdout)) return false;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  s_Folder = MakeFuzzFolder("3ds");
  std::filesystem::create_directories(s_Folder / "Tex");
  const std::string pal = Bmp(8), rgb = Bmp(24);
  WriteFuzzFile(s_Folder / "Tex/pal.bmp", pal.data(), pal.size());
  WriteFuzzFile(s_Folder / "Tex/rgb.bmp", rgb.data(), rgb.size());
  WriteFuzzFile(s_Folder / "Tex/pal.001", pal.data(), pal.size());
  g_Display = new CDispX8(0);
  if (g_Display->CreateDevice(64, 48, 32, DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_SOFTWARE_VP, 0, 0, -1) !=
      DISPSTATUS_OK)
    return false;
  g_EngineFlags = ENGINE_NO_VERTEX_SHADERS;
  InitShaders();
  SelectTextureFormats();
  CreateTexturePages();
  g_MaxTextureWidth = g_MaxTextureHeight = 256.0f;
  g_MeshList = new CMesh(nullptr, nullptr);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!Start()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  s_Start = std::filesystem::current_path();
  std::filesystem::current_path(s_Folder);
  {
    CMatLib library;
    std::strcpy(library.m_TextureFolder, "Tex\\");
    C3dsObj* tree = new C3dsObj;
    tree->InitFromMemory(data, size, "Fuzz.3DS");
    CheckTree(FindTopObject(tree), 0);
    delete tree;
  }
  WriteFuzzFile("Fuzz.3DS", data, size);
  CMesh* mesh = new CMesh(nullptr, nullptr);
  std::strcpy(mesh->m_Name, "Fuzz");
  std::strcpy(mesh->m_FileName, "Fuzz");
  LoadMeshFile(mesh, "Fuzz.3DS", "Tex");
  Check(g_MatLib == nullptr);
  for (DWORD f = 0; f < mesh->m_NumFaces; ++f)
    for (int c = 0; c < 3; ++c) Check(mesh->m_Faces[f].m_Vertices[c] < mesh->m_NumVertices);
  delete mesh;
  while (g_MeshList->next) delete static_cast<CMesh*>(g_MeshList->next);
  std::fflush(stdout);
  std::filesystem::current_path(s_Start);
  return 0;
}
