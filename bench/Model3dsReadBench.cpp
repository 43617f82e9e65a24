// The 3DS read of a 5000-point, 10,000-face model from memory (points,
// mapping, faces and one material group over them all, into a tree with its
// library, then deleted) beside a memcpy of the file's bytes timed in the
// same iterations. "ratio" = read / memcpy (goal: 30).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchClock.h"
#include "Materials.h"
#include "Model3dsWriter.h"
#include "Object.h"
#include "QuietStdout.h"

namespace {

constexpr int k_Columns = 50, k_Rows = 100;  // 5000 points
constexpr int k_Faces = 10000;

Bytes3ds GridModel() {
  S3dsModelDesc model;
  S3dsMaterialDesc wood;
  wood.m_Name = "Wood";
  wood.m_Texture = "wood.bmp";
  model.m_Materials.push_back(wood);
  S3dsObjectDesc grid;
  grid.m_Name = "Grid";
  for (int y = 0; y < k_Rows; ++y)
    for (int x = 0; x < k_Columns; ++x) {
      grid.m_Points.push_back({float(x), float(y), float((x * 7 + y * 3) % 5)});
      grid.m_Mapping.push_back({float(x) / k_Columns, float(y) / k_Rows});
    }
  S3dsMaterialGroup group;
  group.m_Material = "Wood";
  // Two triangles a cell, wrapping round the grid until there are 10,000.
  for (int f = 0; static_cast<int>(grid.m_Faces.size()) < k_Faces; ++f) {
    const int cell = f % ((k_Columns - 1) * (k_Rows - 1));
    const int x = cell % (k_Columns - 1), y = cell / (k_Columns - 1);
    const auto p = static_cast<std::uint16_t>(y * k_Columns + x);
    grid.m_Faces.push_back({p, std::uint16_t(p + 1), std::uint16_t(p + k_Columns + 1), 7});
    grid.m_Faces.push_back({p, std::uint16_t(p + k_Columns + 1), std::uint16_t(p + k_Columns), 7});
  }
  for (int f = 0; f < k_Faces; ++f) group.m_Faces.push_back(static_cast<std::uint16_t>(f));
  grid.m_Groups.push_back(group);
  model.m_Objects.push_back(grid);
  return Write3dsModel(model);
}

void BM_Read3ds(benchmark::State& state) {
  const Bytes3ds bytes = GridModel();
  CQuietStdout quiet;
  TimeBesideMemcpy(state, bytes.size(), "the model did not read", "memcpy_us", 1e6, [&] {
    CMatLib library;
    C3dsObj* tree = new C3dsObj;
    tree->InitFromMemory(bytes.data(), bytes.size(), "Grid.3DS");
    const bool ok = tree->m_NumPoints == k_Columns * k_Rows && tree->m_NumFaces == k_Faces;
    benchmark::DoNotOptimize(tree->m_Faces);
    delete tree;
    return ok;
  });
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

}  // namespace

BENCHMARK(BM_Read3ds)->UseManualTime()->Unit(benchmark::kMicrosecond);
