// Any bytes as a stream of scene objects: NewObject reads one after the other
// until the data ends, with mesh names looked up in an empty folder. Each
// object is updated once and written back; a stream so written reads and
// writes back unchanged. Everything made is deleted again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "BorrowedFile.h"
#include "Entity.h"
#include "FuzzFolder.h"
#include "KelFile.h"
#include "KelMath.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "RenderQueue.h"
#include "ShaderLibrary.h"

namespace {

const float k_Identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

std::filesystem::path s_Folder, s_Start;

#define Check(ok) FuzzCheckAt((ok), __LINE__, s_Start)

// The bytes object writes with its header, or empty when they would not fit.
std::vector<char> Written(CEntity* object, size_t room) {
  std::vector<char> out(room);
  CBorrowedFile file(out.data(), static_cast<int>(room));
  const int n = object->SaveValues(&file, 1);
  if (n < 0 || static_cast<size_t>(n) > room) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

// The object of a stream we wrote, read whole and written again.
std::vector<char> ReadAndWrite(std::vector<char> bytes, size_t room) {
  CBorrowedFile file(bytes.data(), static_cast<int>(bytes.size()));
  CEntity* read = NewObject(&file, nullptr);
  Check(read != nullptr && file.GetPosition() == file.GetLength());
  std::vector<char> out = Written(read, room);
  delete read;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  s_Folder = MakeFuzzFolder("new_object");
  InitAngleTables();
  InitShaders();
  g_MeshList = new CMesh(nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Mesh names are searched in the empty folder, and found nowhere.
  s_Start = std::filesystem::current_path();
  std::filesystem::current_path(s_Folder);
  std::vector<char> bytes(data, data + size);
  CBorrowedFile stream(bytes.data(), static_cast<int>(size));
  std::vector<CEntity*> objects;
  while (stream.GetPosition() < stream.GetLength()) {
    const __int64 before = stream.GetPosition();
    if (CEntity* object = NewObject(&stream, nullptr)) objects.push_back(object);
    Check(stream.GetPosition() > before && stream.GetPosition() <= stream.GetLength());
  }
  for (CEntity* object : objects) {
    ResetRenderQueue();
    object->Update(k_Identity, nullptr, 1.0f, -1);
    object->NeedsSorting();
    const size_t room = 80 * size + 4096;
    const std::vector<char> first = Written(object, room);
    if (first.empty()) continue;
    // Mesh names are looked up without case, so a name may come back as the
    // one of an earlier mesh that differs only in case: one round settles
    // them, and from there a stream reads and writes back unchanged.
    const std::vector<char> second = ReadAndWrite(first, room);
    Check(second.size() == first.size());
    Check(ReadAndWrite(second, room) == second);
  }
  ResetRenderQueue();
  for (CEntity* object : objects) delete object;
  while (g_MeshList->next) delete g_MeshList->next;
  std::filesystem::current_path(s_Start);
  return 0;
}
