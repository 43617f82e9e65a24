// The software mesh pipeline on a closed mesh of 5000 points and 9996 faces
// (a tube of 98 rings of 51 points closed by two poles), lit by the scene
// light and drawn small (about 30 pixels across) from step 0, beside a memcpy
// of the packet bytes it sends out (56 a vertex, 2 an index) timed in the
// same iterations. "ratio" = pipeline / memcpy (goal: 8, "limit"). Pipeline
// counts from the transform to the packets' locks and unlocks; the device's
// own drawing of the packets (its vertex fetch and rasterizer) is timed
// apart, in WithDeviceDraw, which has no goal.
#include <d3d8.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "BenchClock.h"
#include "BenchEngine.h"
#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "Mesh.h"
#include "MeshDraw.h"
#include "Mot3dInit.h"
#include "QuietStdout.h"
#include "RenderFrame.h"
#include "RenderPackets.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "ShaderPasses.h"
#include "SoftwarePipeline.h"

namespace {

constexpr int RINGS = 98, RING_POINTS = 51;
constexpr int MESH_POINTS = RINGS * RING_POINTS + 2;                         // 5000
constexpr int MESH_FACES = (RINGS - 1) * RING_POINTS * 2 + 2 * RING_POINTS;  // 9996
constexpr float MESH_RADIUS = 50.0f;
constexpr float FOCAL = 320.0f;  // pixels a unit at depth 1
const float k_Identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

void SetPoint(CMesh* mesh, int i, float x, float y, float z) {
  mesh->m_Points[i][0] = x;
  mesh->m_Points[i][1] = y;
  mesh->m_Points[i][2] = z;
  const float length = std::sqrt(x * x + y * y + z * z);
  for (int k = 0; k < 3; ++k) mesh->Normal(static_cast<DWORD>(i))[k] = mesh->m_Points[i][k] / length;
  mesh->m_TexCoords[i][0] = x / MESH_RADIUS;
  mesh->m_TexCoords[i][1] = y / MESH_RADIUS;
}

void SetFace(CMesh* mesh, int f, int a, int b, int c) {
  const int corners[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    mesh->m_Faces[f].m_Points[k] = corners[k];
    mesh->m_Faces[f].m_Vertices[k] = static_cast<WORD>(corners[k]);
  }
  mesh->m_Faces[f].m_Alpha = 255;
}

// Rings along y round the y axis, the poles last; faces wound to face out.
CMesh* MakeClosedMesh() {
  CMesh* mesh = new CMesh("Pebble", MESH_POINTS, MESH_FACES);
  const float pi = 3.14159265f;
  for (int r = 0; r < RINGS; ++r) {
    const float polar = pi * static_cast<float>(r + 1) / (RINGS + 1);
    for (int p = 0; p < RING_POINTS; ++p) {
      const float around = 2.0f * pi * static_cast<float>(p) / RING_POINTS;
      SetPoint(mesh, r * RING_POINTS + p, MESH_RADIUS * std::sin(polar) * std::cos(around),
               MESH_RADIUS * std::cos(polar), MESH_RADIUS * std::sin(polar) * std::sin(around));
    }
  }
  const int top = RINGS * RING_POINTS, bottom = top + 1;
  SetPoint(mesh, top, 0, MESH_RADIUS, 0);
  SetPoint(mesh, bottom, 0, -MESH_RADIUS, 0);
  int f = 0;
  for (int r = 0; r + 1 < RINGS; ++r)
    for (int p = 0; p < RING_POINTS; ++p) {
      const int a = r * RING_POINTS + p, b = r * RING_POINTS + (p + 1) % RING_POINTS;
      SetFace(mesh, f++, a, b, a + RING_POINTS);
      SetFace(mesh, f++, b, b + RING_POINTS, a + RING_POINTS);
    }
  for (int p = 0; p < RING_POINTS; ++p) {
    const int next = (p + 1) % RING_POINTS, last = (RINGS - 1) * RING_POINTS;
    SetFace(mesh, f++, top, next, p);
    SetFace(mesh, f++, bottom, last + p, last + next);
  }
  mesh->m_Radius = MESH_RADIUS;
  return mesh;
}

void BM_SoftwarePipeline(benchmark::State& state, bool deviceDraws) {
  CQuietStdout quiet;
  if (!StartBenchShaders(640, 480)) {
    state.SkipWithError("no device");
    return;
  }
  g_PacketSize = 64;
  CreateDeviceBuffers(0);
  SShader shader;
  InitShader(&shader);
  CMesh* mesh = MakeClosedMesh();
  mesh->m_ActiveShader = &shader;

  CCam camera;
  for (int i = 0; i < 3; ++i) {
    camera.m_Scale[i] = FOCAL;
    for (int j = 0; j < 3; ++j) camera.m_Orientation[i][j] = i == j ? FOCAL : 0.0f;
  }
  g_CurrentCamera = &camera;
  const float viewport[4] = {0, 0, 640, 480};
  for (int i = 0; i < 4; ++i) g_Viewport[i] = viewport[i];
  g_ProjectionCenter.x = 320.0f;
  g_ProjectionCenter.y = 240.0f;
  g_DepthSign = -12.5f;
  g_SceneEnvironment.m_SunDirection[2] = -255.0f;
  for (int c = 0; c < 3; ++c) {
    g_SceneEnvironment.m_SunColour[c] = 0.8f;
    g_SceneEnvironment.m_Ambient[c] = 40.0f;
  }
  const float position[3] = {0, 0, 1000};
  g_Instance = SMeshInstance{};
  for (int k = 0; k < 3; ++k) g_Instance.m_Position[k] = position[k];
  g_Instance.m_Scale = 1.0f;
  g_Instance.m_CullRadius = MESH_RADIUS * 1.1f;
  g_Instance.m_BackFaceMask = FACE_TWO_SIDED;
  g_PassFlags = 0;

  // The bytes one draw sends out, from a first draw.
  IDirect3DDevice8* device = g_Display->m_Device;
  device->BeginScene();
  const SPacketStats before = g_PacketStats;
  DrawMeshNode(mesh, 0, k_Identity, k_Identity);
  const long long vertices = g_PacketStats.m_SumVertices - before.m_SumVertices;
  const long long indices = g_PacketStats.m_SumIndices - before.m_SumIndices;
  const std::size_t bytes = static_cast<std::size_t>(vertices * PACKET_VERTEX_SIZE + indices * sizeof(WORD));
  bool drawn = indices > 0;
  // Without the display the packet draws stop at the unlock.
  CDispX8* const display = g_Display;
  if (!deviceDraws) g_Display = nullptr;
  TimeBesideMemcpy(state, bytes, "nothing drawn", "memcpy_us", 1e6, [&] {
    g_Instance.m_PassIndex = 0;
    drawn = DrawMeshNode(mesh, 0, k_Identity, k_Identity) && drawn;
    return drawn;
  });
  g_Display = display;
  device->EndScene();
  if (!deviceDraws) state.counters["limit"] = 8.0;
  state.counters["faces_out"] = static_cast<double>(indices / 3);
  state.counters["packet_bytes"] = static_cast<double>(bytes);

  delete mesh;
  g_CurrentCamera = nullptr;
  ReleaseDeviceBuffers();
  delete g_Display;
  g_Display = nullptr;
  g_EngineFlags = 0;
}

BENCHMARK_CAPTURE(BM_SoftwarePipeline, Pipeline, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SoftwarePipeline, WithDeviceDraw, true)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
