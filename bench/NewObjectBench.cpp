// NewObject over a 1 MB stream in a memory file: 3D objects each with a mesh
// record, three children, a light and two waypoints, read one after the
// other, beside a memcpy of the stream's bytes timed in the same iterations.
// "ratio" = reading / memcpy (goal: 20, "limit"). The objects are deleted
// outside the timed part.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "Entity.h"
#include "KelFile.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "QuietStdout.h"
#include "RecordStreamBuilder.h"
#include "ShaderLibrary.h"

namespace {

constexpr std::size_t k_StreamBytes = 1 << 20;
constexpr double k_Limit = 20.0;

// Appends one object's records to b, calling itself for the children. A call with children = 3
// writes three nested objects with children = 0, which skip the block below, so nesting stops at
// one level. i only varies the data: i = 2 gives position (2, 2, 3) and angles 2, 4, 6.
void Object(CRecordStreamBuilder& b, int i, int children) {
  const float p[3] = {static_cast<float>(i), 2, 3};
  // Outer objects carry the name and texture path of the mesh that BM_NewObject puts in
  // g_MeshList; children get an empty name.
  b.Open(OBJECT_3D).EntityRecords(6, static_cast<std::uint16_t>(i), children ? "Lantern" : "", "Textures", p, 1.5f);
  b.Header(13, 12).Angles(i, 2 * i, 3 * i);
  if (children) {
    b.Open(7).Word(static_cast<std::uint16_t>(children));
    for (int c = 0; c < children; ++c) Object(b, c, 0);
    b.Close();
    b.Open(8).Word(1).Open(LIGHT_TYPE_POINT);
    b.Header(1, 2).Word(0x20).Header(11, 24).Vector(1, 2, 3).Header(12, 12).Angles(0, 0, 0);
    b.Header(4, 8).Float(2).Float(1).Header(5, 8).Float(0.5f).Float(0.25f);
    b.Header(6, 24).Float(1).Float(1).Float(1).Float(0).Float(0).Float(0);
    b.Header(7, 4).Int(0).Header(9, 16).Float(0).Float(0).Float(0).Int(0).End().Close().Close();
    b.Open(10).Word(2);
    const std::int32_t a[3] = {0, 0, 0};
    for (int w = 0; w < 2; ++w) b.WayPointRecords(p, 1.0f, a, 20.0f);
    b.Close();
  }
  // Closes the record opened at the top, after any nested blocks have closed theirs.
  b.End().Close();
}

void BM_NewObject(benchmark::State& state) {
  CMesh* head = nullptr;
  {
    CQuietStdout quiet;
    InitShaders();
    head = new CMesh(nullptr, nullptr);
    g_MeshList = head;
    CMesh* lantern = new CMesh(nullptr, nullptr);
    std::strcpy(lantern->m_Name, "Lantern");
    std::strcpy(lantern->m_FileName, "Lantern");
    std::strcpy(lantern->m_TexturePath, "Textures");
    lantern->AppendTo(head);
  }
  CRecordStreamBuilder b;
  // The size is tested between whole objects, so the stream ends on a complete record at or just
  // past 1 MB.
  for (int i = 0; b.Size() < k_StreamBytes; ++i) Object(b, i, 3);
  const std::string& bytes = b.Bytes();
  CKelMemoryFile file;
  file.m_Buffer = new char[bytes.size()];
  std::memcpy(file.m_Buffer, bytes.data(), bytes.size());
  file.m_Size = static_cast<int>(bytes.size());
  file.m_Ownership = KELFILE_OWNED_BY_CALLER;

  std::vector<CEntity*> objects;
  TimeBesideMemcpy(
      state, bytes.size(), "", "memcpy_us", 1e6,
      [&] {
        // The loop ends only because NewObject moves the file position forward; a null result is
        // skipped.
        while (file.GetPosition() < file.GetLength())
          if (CEntity* o = NewObject(&file, nullptr)) objects.push_back(o);
        return true;
      },
      [&] {
        // Counted before the clear, which would leave zero.
        state.counters["objects"] = static_cast<double>(objects.size());
        for (CEntity* o : objects) delete o;
        objects.clear();
        // Without the rewind, the next iteration would start at the end of the file and read
        // nothing.
        file.Seek(0, 0);
      });
  state.counters["limit"] = k_Limit;
  while (head->next) delete head->next;
  // The head goes last because the loop above reads its next pointer.
  delete head;
  g_MeshList = nullptr;
}

}  // namespace

BENCHMARK(BM_NewObject)->UseManualTime()->Unit(benchmark::kMicrosecond);
