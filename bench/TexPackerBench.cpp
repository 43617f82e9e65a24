// The texture-page fill and the mesh conversion, each timed beside a memcpy
// in the same iterations. FillTexturePages of one 1024 x 1024 image into its
// page, against a copy of the page's bytes: HiColor (24-bit, goal 1.5x) and
// LowColor (8-bit with the palette merge, goal 2x). ConvertMesh of a
// 5000-point grid (welding, indices, strips, post-passes), reported beside a
// copy of its point bytes (no goal: the welding is quadratic on purpose).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "BenchClock.h"
#include "BenchEngine.h"
#include "Materials.h"
#include "Mesh.h"
#include "MeshConvert.h"
#include "Object.h"
#include "QuietStdout.h"
#include "TexPacker.h"

namespace {

// Prepares one image library or one point grid outside the timed code, then hands TimeBesideMemcpy
// a lambda that does the work and reports whether it succeeded. Both fill benchmarks go through
// FillBench and differ only in the palettised flag. The mesh benchmark also depends on the globals
// g_Display and g_MainIni, which must be in place before the first conversion and are taken down
// after the last.
constexpr int SIDE = 1024;

// A library of one used 1024 x 1024 material placed alone in its page.
std::unique_ptr<CMatLib> OneImageLibrary(bool palettised) {
  std::unique_ptr<CMatLib> library(new CMatLib);
  library->m_MaxPageWidth = library->m_MaxPageHeight = SIDE;
  library->m_LowColorPixelSize = 1;
  library->m_HiColorPixelSize = 3;
  CMatTex* m = new CMatTex;
  std::strcpy(m->m_Name, "Bench");
  m->m_BitmapWidth = m->m_BitmapHeight = m->m_MappingWidth = m->m_MappingHeight = SIDE;
  m->m_UMin = m->m_VMin = 0.0f;
  m->m_UMax = m->m_VMax = 1.0f;
  m->m_PixelSize = palettised ? 1 : 3;
  const size_t bytes = static_cast<size_t>(SIDE) * SIDE * m->m_PixelSize;
  m->m_OwnedPixels = new BYTE[bytes];
  // The product is formed before the shift and the cast keeps bits 24 to 31 of it, which scatters
  // the values: i = 1 gives 0x9E, i = 2 gives 0x3C.
  for (size_t i = 0; i < bytes; ++i) m->m_OwnedPixels[i] = static_cast<BYTE>(i * 2654435761u >> 24);
  m->m_Pixels = m->m_OwnedPixels;
  if (palettised) {
    m->m_Palette = new BitmapPalette[CKelBitmapX8::PALETTE_SIZE];
    // The casts keep the low eight bits, so the third component wraps: at e = 37, 259 is stored as
    // 3.
    for (int e = 0; e < CKelBitmapX8::PALETTE_SIZE; ++e)
      m->m_Palette[e] = {static_cast<BYTE>(e), static_cast<BYTE>(255 - e), static_cast<BYTE>(e * 7), 0};
    m->m_PaletteCount = CKelBitmapX8::PALETTE_SIZE;
  }
  m->m_UseCount = m->m_Used = 1;
  library->Append(m);
  CQuietStdout quiet;
  // The local pointer serves as an array of one texture. Image and page have the same size, so
  // nothing else could share the page.
  FitTextureInPage(library.get(), &m, 1, SIDE, SIDE, SIDE, SIDE, 0);
  return library;
}

void FillBench(benchmark::State& state, bool palettised) {
  std::unique_ptr<CMatLib> library = OneImageLibrary(palettised);
  // The timed lambda reads element 0 of the pages, so the benchmark stops here unless the
  // placement made exactly one.
  if (library->m_NumPages != 1) {
    state.SkipWithError("no page");
    return;
  }
  // One byte a pixel gives 1048576 bytes, three give 3145728.
  const size_t bytes = static_cast<size_t>(SIDE) * SIDE * (palettised ? 1 : 3);
  CQuietStdout quiet;
  TimeBesideMemcpy(state, bytes, "no fill", "memcpy_ms", 1000.0,
                   [&] { return FillTexturePages(library.get())[0]->m_Pixels != nullptr; });
}

void BM_FillTexturePagesHiColor(benchmark::State& state) { FillBench(state, false); }
void BM_FillTexturePagesLowColor(benchmark::State& state) { FillBench(state, true); }
BENCHMARK(BM_FillTexturePagesHiColor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillTexturePagesLowColor)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int GRID_W = 100, GRID_H = 50;  // 5000 points

C3dsObj* Grid() {
  C3dsObj* obj = new C3dsObj;
  std::strcpy(obj->m_Name, "Grid");
  obj->m_NumPoints = GRID_W * GRID_H;
  obj->m_Points = new S3dsPoint[obj->m_NumPoints];
  obj->m_TexCoords = new float[obj->m_NumPoints][2];
  for (int y = 0; y < GRID_H; ++y)
    for (int x = 0; x < GRID_W; ++x) {
      // Points lie row by row: x = 3, y = 2 is point 203.
      S3dsPoint& p = obj->m_Points[y * GRID_W + x];
      p.m_X = static_cast<float>(x);
      p.m_Y = static_cast<float>(y);
      // Heights run from 0 to 0.4 in five steps, so the grid is not flat.
      p.m_Z = static_cast<float>((x * y) % 5) * 0.1f;
      obj->m_TexCoords[y * GRID_W + x][0] = x / static_cast<float>(GRID_W);
      obj->m_TexCoords[y * GRID_W + x][1] = y / static_cast<float>(GRID_H);
    }
  // Two triangles for each of the 99 x 49 cells: 9702 faces.
  obj->m_NumFaces = 2 * (GRID_W - 1) * (GRID_H - 1);
  // The empty parentheses zero every face, since the loop below sets only the corner indices.
  obj->m_Faces = new S3dsFace[obj->m_NumFaces]();
  int f = 0;
  for (int y = 0; y + 1 < GRID_H; ++y)
    for (int x = 0; x + 1 < GRID_W; ++x) {
      // The first cell has a = 0, b = 1, c = 100, d = 101 and gives faces 0 1 100 and 1 101 100,
      // which wind the same way.
      const int a = y * GRID_W + x, b = a + 1, c = a + GRID_W, d = c + 1;
      obj->m_Faces[f].m_Points[0] = a, obj->m_Faces[f].m_Points[1] = b, obj->m_Faces[f++].m_Points[2] = c;
      obj->m_Faces[f].m_Points[0] = b, obj->m_Faces[f].m_Points[1] = d, obj->m_Faces[f++].m_Points[2] = c;
    }
  return obj;
}

void BM_ConvertMesh5000(benchmark::State& state) {
  if (!StartBenchShaders(320, 240)) {
    state.SkipWithError("no display");
    return;
  }
  g_MainIni = new CKelIni();
  g_MainIni->Reserve(8, 64);
  g_MainIni->SetNumber("3dEngine", "OptimList", 1);
  std::unique_ptr<C3dsObj> grid(Grid());
  const size_t bytes = sizeof(S3dsPoint) * static_cast<size_t>(grid->m_NumPoints);
  {
    CQuietStdout quiet;
    TimeBesideMemcpy(state, bytes, "not converted", "memcpy_us", 1e6, [&] {
      // A new mesh for each call, so no conversion starts from an earlier result.
      CMesh mesh(nullptr, nullptr);
      ConvertMesh(&mesh, grid.get(), nullptr, 0);
      // No two grid points share x and y, so welding must leave all 5000.
      return mesh.m_NumVertices == static_cast<DWORD>(GRID_W * GRID_H) && mesh.m_NumGroups > 0;
    });
  }
  grid.reset();
  delete g_MainIni;
  // Cleared after the delete so that no later code finds a dangling global.
  g_MainIni = nullptr;
  delete g_Display;
  g_Display = nullptr;
}
BENCHMARK(BM_ConvertMesh5000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
