// The scene objects' per-camera Update: 200 objects of a mesh with three
// child meshes (BuildChildren makes the children), each turned and at its
// own distance, queueing 800 nodes (the queue's whole pool), beside a memcpy
// of the queued nodes' bytes timed in the same iterations. "ratio" = Update /
// memcpy (goal: 10, "limit"); "allocs_per_update" counts the C++
// allocations of one pass over the objects (goal: 0).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "BenchClock.h"
#include "CountedNew.h"
#include "Entity.h"
#include "KelMath.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "QuietStdout.h"
#include "RenderFrame.h"
#include "RenderQueue.h"
#include "ShaderLibrary.h"

namespace {

constexpr int k_Objects = 200;
constexpr int k_Children = 3;
constexpr double k_Limit = 10.0;
const float k_Identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

void BM_EntityUpdate(benchmark::State& state) {
  std::vector<CObject3D*> objects;
  CMesh* root = nullptr;
  {
    CQuietStdout quiet;
    InitAngleTables();
    InitShaders();
    root = new CMesh(nullptr, nullptr);
    root->m_Pivot[1] = 10.0f;
    for (int c = 0; c < k_Children; ++c) {
      CMesh* child = new CMesh(nullptr, nullptr);
      child->m_Pivot[0] = 20.0f * c;
      if (root->m_Children) child->AppendTo(root->m_Children);
      else root->m_Children = child;
    }
    for (int i = 0; i < k_Objects; ++i) {
      CObject3D* o = new CObject3D;
      o->SetMesh(root, 1, 1);
      o->m_Angles[0] = 37 * i;
      o->m_Angles[1] = 11 * i;
      o->m_Scale = 1.0f + 0.01f * i;
      o->m_Position[0] = 50.0f * (i % 20);
      o->m_Position[2] = 100.0f * (i / 20);
      for (int k = 0; k < 3; ++k) o->m_ScenePosition[k] = o->m_Position[k];
      objects.push_back(o);
    }
  }
  CCam camera;
  g_CurrentCamera = &camera;
  const std::size_t bytes = static_cast<std::size_t>(k_Objects) * (1 + k_Children) * sizeof(SRenderNode);
  long allocations = 0;
  TimeBesideMemcpy(state, bytes, "not every node queued", "memcpy_us", 1e6, [&] {
    const long before = countednew::Allocations();
    ResetRenderQueue();
    for (CObject3D* o : objects) o->Update(k_Identity, nullptr, 1.0f, -1);
    allocations += countednew::Allocations() - before;
    return g_NumRenderNodes == MAX_RENDER_NODES;
  });
  const double n = static_cast<double>(state.iterations());
  state.counters["allocs_per_update"] = n > 0 ? static_cast<double>(allocations) / n : 0.0;
  state.counters["limit"] = k_Limit;
  ResetRenderQueue();
  g_CurrentCamera = nullptr;
  for (CObject3D* o : objects) delete o;
  delete root;
}

}  // namespace

BENCHMARK(BM_EntityUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);
