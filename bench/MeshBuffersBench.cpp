// The static mesh buffers' build: CreateStaticMeshBuffers over 60,000
// vertices in 12 meshes of 5000 (the largest mesh the loader makes), every
// vertex used by the faces, beside a memcpy of the bytes it writes (Vertex3D,
// PplStream and Index3D) timed in the same iterations. "ratio" = build /
// memcpy (goal: 3). The build includes the buffers' creation and release, as
// every display change pays them. Hardware vertex shaders build one pass; the
// default path (shaders through software processing) builds the software
// pair first and writes Vertex3D and Index3D twice.
#include <d3d8.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>

#include "BenchClock.h"
#include "BenchEngine.h"
#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "QuietStdout.h"

namespace {

constexpr int NUM_MESHES = 12;
constexpr int MESH_POINTS = 5000;
constexpr int MESH_FACES = MESH_POINTS - 2;  // faces (i, i + 1, i + 2)

void AddMesh(int index) {
  CMesh* mesh = new CMesh("Rock", MESH_POINTS, MESH_FACES);
  for (int i = 0; i < MESH_POINTS; ++i) {
    const float f = static_cast<float>(i + index);
    mesh->m_Points[i][0] = f;
    mesh->m_Points[i][1] = f * 0.5f;
    mesh->m_Points[i][2] = -f;
    mesh->Normal(static_cast<DWORD>(i))[1] = 1.0f;
    mesh->m_TexCoords[i][0] = f * 0.01f;
    mesh->m_TexCoords[i][1] = f * 0.02f;
  }
  mesh->m_Frames = new STangentFrame[MESH_POINTS]();
  for (int f = 0; f < MESH_FACES; ++f)
    for (int c = 0; c < 3; ++c) {
      // Alternate the winding so that first uses are not simply in order.
      const int v = (f & 1) ? f + 2 - c : f + c;
      mesh->m_Faces[f].m_Points[c] = v;
      mesh->m_Faces[f].m_Vertices[c] = static_cast<WORD>(v);
    }
  mesh->AppendTo(g_MeshList);
}

void BM_CreateStaticMeshBuffers(benchmark::State& state, DWORD flags, int passes) {
  CQuietStdout quiet;
  if (!StartBenchShaders(64, 64)) {
    state.SkipWithError("no device");
    return;
  }
  g_EngineFlags = flags;
  g_MeshList = new CMesh(k_MeshListHeadName, nullptr);
  for (int m = 0; m < NUM_MESHES; ++m) AddMesh(m);
  const std::size_t vertices = static_cast<std::size_t>(NUM_MESHES) * MESH_POINTS;
  const std::size_t indexBytes = static_cast<std::size_t>(NUM_MESHES) * MESH_FACES * 3 * sizeof(WORD);
  const std::size_t bytes = vertices * PPL_VERTEX_SIZE + passes * (vertices * MESH_VERTEX_SIZE + indexBytes);
  bool built = true;
  TimeBesideMemcpy(state, bytes, "", "memcpy_ms", 1000.0, [&] {
    built = CreateStaticMeshBuffers() && built;
    return true;
  });
  ReleaseDeviceBuffers();
  while (g_MeshList->next) delete g_MeshList->next;
  delete g_MeshList;
  g_MeshList = nullptr;
  delete g_Display;
  g_EngineFlags = 0;
  if (!built) {
    state.SkipWithError("CreateStaticMeshBuffers failed");
    return;
  }
  state.counters["limit"] = 3.0;
}

BENCHMARK_CAPTURE(BM_CreateStaticMeshBuffers, HardwareShaders, ENGINE_HW_TNL | ENGINE_HW_VERTEX_SHADERS, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateStaticMeshBuffers, SoftwareShaders,
                  ENGINE_HW_TNL | ENGINE_FIXED_TNL | ENGINE_SW_VERTEX_SHADERS, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
