// Scene objects and their record stream: streams made field by field by the
// builder are read back, a fixture object writes exactly the builder's bytes,
// what is read is written back unchanged, every truncation of the fixture
// streams stops cleanly, and Update queues the nodes of the right detail
// level with the right rotation, scale and positions.
#include <gtest/gtest.h>

#include <io.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Dispx8.h"
#include "Entity.h"
#include "KelFile.h"
#include "KelMath.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "RecordStreamBuilder.h"
#include "RenderFrame.h"
#include "RenderQueue.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "TestDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const float k_Identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// A memory file holding a copy of bytes (or size zero bytes to write into).
class CMemoryStream : public CKelMemoryFile {
 public:
  explicit CMemoryStream(const std::string& bytes) {
    m_Size = static_cast<int>(bytes.size());
    m_Buffer = new char[bytes.size() + 1];
    std::memcpy(m_Buffer, bytes.data(), bytes.size());
    m_Ownership = KELFILE_OWNED_BY_CALLER;
  }
  // What was written up to the position.
  std::string Written() const { return std::string(m_Buffer, static_cast<size_t>(m_Position)); }
};

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// Each test in a folder of its own, so the disk stream's file stays apart.
class CEntityTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    InitAngleTables();
    InitShaders();
    m_SavedList = g_MeshList;
    m_SavedCamera = g_CurrentCamera;
    g_MeshList = new CMesh(nullptr, nullptr);
    m_Lantern = Named("1Lantern", "Lantern", "Textures");
    g_CurrentCamera = &m_Camera;
    g_MirrorNode = nullptr;
    g_DepthSortMask = 0;
    ResetRenderQueue();
  }
  void TearDown() override {
    ResetRenderQueue();
    g_CurrentCamera = m_SavedCamera;
    while (g_MeshList->next) delete g_MeshList->next;
    delete g_MeshList;
    g_MeshList = m_SavedList;
    for (SShader* s : m_Shaders) delete s;
    CTestDir::TearDown();
  }
  // A mesh in the mesh list, found by name or file name.
  CMesh* Named(const char* name, const char* file, const char* texturePath) {
    CMesh* mesh = new CMesh(nullptr, nullptr);
    std::snprintf(mesh->m_Name, MESH_NAME_SIZE, "%s", name);
    std::snprintf(mesh->m_FileName, MESH_NAME_SIZE, "%s", file);
    std::snprintf(mesh->m_TexturePath, MESH_NAME_SIZE, "%s", texturePath);
    mesh->AppendTo(g_MeshList);
    return mesh;
  }
  // A mesh outside the list (a child, part or mip level of another).
  static CMesh* Loose(float pivotX = 0.0f) {
    CMesh* mesh = new CMesh(nullptr, nullptr);
    mesh->m_Pivot[0] = pivotX;
    return mesh;
  }
  SShader* Shader(DWORD flags = 0) {
    SShader* s = new SShader{};
    InitShader(s);
    s->m_Flags = flags;
    m_Shaders.push_back(s);
    return s;
  }
  static std::vector<SRenderNode*> Nodes() {
    std::vector<SRenderNode*> out;
    for (int i = 0; i < g_NumRenderNodes; ++i) out.push_back(&g_RenderNodes[i]);
    return out;
  }

  CMesh* m_SavedList = nullptr;
  CCam* m_SavedCamera = nullptr;
  CMesh* m_Lantern = nullptr;
  CCam m_Camera;
  std::vector<SShader*> m_Shaders;
};

// --- reading ---

struct SReadCase {
  const char* m_What;
  std::function<void(CRecordStreamBuilder&)> m_Records;  // the 3D object's entity records and end record
  std::function<void(CRecordStreamBuilder&)> m_Own;      // its own records (the end record is added)
  std::function<void(CObject3D&)> m_Check;
};

// One 3D object from its two record lists, read by NewObject.
std::string ObjectStream(const SReadCase& c) {
  CRecordStreamBuilder b;
  b.Open(OBJECT_3D);
  c.m_Records(b);
  b.End();
  if (c.m_Own) c.m_Own(b);
  b.End().Close();
  return b.Bytes();
}

TEST_F(CEntityTest, RecordsReadIntoTheirFields) {
  const SReadCase cases[] = {
      {"type 0 gives a 3D object's type", [](CRecordStreamBuilder& b) { b.Header(1, 2).Word(0); }, nullptr,
       [](CObject3D& o) { EXPECT_EQ(o.m_Type, 6); }},
      {"type 1 is kept", [](CRecordStreamBuilder& b) { b.Header(1, 2).Word(1); }, nullptr,
       [](CObject3D& o) { EXPECT_EQ(o.m_Type, 1); }},
      {"tag", [](CRecordStreamBuilder& b) { b.Header(2, 2).Word(0xBEEF); }, nullptr,
       [](CObject3D& o) { EXPECT_EQ(o.m_Tag, 0xBEEF); }},
      {"record 6: bytes 32, 32, 32 give scale 1",
       [](CRecordStreamBuilder& b) { b.Header(6, 3).Byte(32).Byte(32).Byte(32); }, nullptr,
       [](CObject3D& o) { EXPECT_EQ(o.m_Scale, 1.0f); }},
      {"record 6: three bytes -32 give scale -1",
       [](CRecordStreamBuilder& b) { b.Header(6, 3).Byte(0xE0).Byte(0xE0).Byte(0xE0); }, nullptr,
       [](CObject3D& o) { EXPECT_EQ(o.m_Scale, -1.0f); }},
      {"record 9 scale", [](CRecordStreamBuilder& b) { b.Header(9, 4).Float(2.5f); }, nullptr,
       [](CObject3D& o) { EXPECT_EQ(o.m_Scale, 2.5f); }},
      {"record 12: doubles stored as floats", [](CRecordStreamBuilder& b) { b.Header(12, 24).Vector(1.5f, -2, 1e6f); },
       nullptr,
       [](CObject3D& o) {
         EXPECT_EQ(o.m_Position[0], 1.5f);
         EXPECT_EQ(o.m_Position[1], -2.0f);
         EXPECT_EQ(o.m_Position[2], 1e6f);
       }},
      {"a double beyond the float range saturates",
       [](CRecordStreamBuilder& b) { b.Header(12, 24).Double(1e300).Double(-1e300).Double(0); }, nullptr,
       [](CObject3D& o) {
         EXPECT_EQ(o.m_Position[0], INFINITY);
         EXPECT_EQ(o.m_Position[1], -INFINITY);
       }},
      {"an unknown record between known ones is skipped whole",
       [](CRecordStreamBuilder& b) {
         b.Header(2, 2).Word(7);
         b.Header(77, 5).Bytes("\x01\x02\x03\x04\x05");
         b.Header(9, 4).Float(3.0f);
       },
       nullptr,
       [](CObject3D& o) {
         EXPECT_EQ(o.m_Tag, 7);
         EXPECT_EQ(o.m_Scale, 3.0f);
       }},
      {"what a known record holds beyond its reader is skipped",
       [](CRecordStreamBuilder& b) {
         b.Header(2, 6).Word(9).Dword(0xFFFFFFFF);
         b.Header(9, 4).Float(4.0f);
       },
       nullptr,
       [](CObject3D& o) {
         EXPECT_EQ(o.m_Tag, 9);
         EXPECT_EQ(o.m_Scale, 4.0f);
       }},
      {"record 5: four bytes skipped, then the angles", [](CRecordStreamBuilder&) {},
       [](CRecordStreamBuilder& b) { b.Header(5, 16).Dword(0xDEAD).Angles(10, -20, 4095); },
       [](CObject3D& o) {
         EXPECT_EQ(o.m_Angles[0], 10);
         EXPECT_EQ(o.m_Angles[1], -20);
         EXPECT_EQ(o.m_Angles[2], 4095);
       }},
      {"record 13 angles", [](CRecordStreamBuilder&) {},
       [](CRecordStreamBuilder& b) { b.Header(13, 12).Angles(1, 2, 3); },
       [](CObject3D& o) {
         EXPECT_EQ(o.m_Angles[0], 1);
         EXPECT_EQ(o.m_Angles[2], 3);
       }},
      {"record 10: waypoints, every record read (13 as integers)", [](CRecordStreamBuilder&) {},
       [](CRecordStreamBuilder& b) {
         const float p[3] = {1, 2, 3};
         const std::int32_t a[3] = {100, 200, -300};
         b.Open(10).Word(2).WayPointRecords(p, 0.5f, a, 7.0f);
         b.Header(5, 16).Dword(0).Angles(4, 5, 6).End().Close();
       },
       [](CObject3D& o) {
         ASSERT_TRUE(o.m_WayPoints);
         const CWayPoint& w = *o.m_WayPoints;
         EXPECT_EQ(w.m_Position[2], 3.0f);
         EXPECT_EQ(w.m_SecondParameter, 0.5f);
         EXPECT_EQ(w.m_Angles[2], -300);
         EXPECT_EQ(w.m_FirstParameter, 7.0f);
         ASSERT_TRUE(w.m_Next);
         EXPECT_EQ(w.m_Next->m_Angles[1], 5);
         EXPECT_EQ(w.m_Next->m_FirstParameter, 20.0f);  // the reset's
         EXPECT_FALSE(w.m_Next->m_Next);
       }},
  };
  for (const SReadCase& c : cases) {
    SCOPED_TRACE(c.m_What);
    CMemoryStream stream(ObjectStream(c));
    CEntity* read = NewObject(&stream, nullptr);
    ASSERT_TRUE(read);
    CObject3D* object = dynamic_cast<CObject3D*>(read);
    ASSERT_TRUE(object);
    c.m_Check(*object);
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    delete read;
  }
}

// Records 3 and 4 set the mesh alone: the shader stays null, so the mesh's
// own shader is drawn.
TEST_F(CEntityTest, MeshRecordsFindTheMeshAndLeaveTheShader) {
  CRecordStreamBuilder b;
  b.Open(OBJECT_ENTITY).Header(4, 64).Name("Lantern", 32).Name("Textures", 32).End().Close();
  b.Open(OBJECT_ENTITY).Header(3, 12).Name("1Lantern", 12).End().Close();
  CMemoryStream stream(b.Bytes());
  for (int i = 0; i < 2; ++i) {
    CEntity* e = NewObject(&stream, nullptr);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_Mesh, m_Lantern);
    EXPECT_EQ(e->m_Shader, nullptr);
    delete e;
  }
}

TEST_F(CEntityTest, LightRecordsReadIntoTheirFields) {
  CRecordStreamBuilder b;
  b.Open(LIGHT_TYPE_POINT);
  b.Header(1, 2).Word(0x0030);
  b.Header(11, 24).Vector(10, 20, 30);
  b.Header(3, 16).Dword(0).Angles(1, 2, 3);
  b.Header(4, 8).Float(2.0f).Float(1.0f);
  b.Header(5, 8).Float(0.9f).Float(0.5f);
  b.Header(6, 24).Float(1).Float(0.5f).Float(0.25f).Float(0).Float(0).Float(1);
  b.Header(7, 4).Int(-5);
  b.Header(9, 16).Float(1).Float(2).Float(3).Int(4);
  b.Header(10, 3).Bytes("abc");
  b.End().Close();
  CMemoryStream stream(b.Bytes());
  CLight* light = NewLight(&stream);
  ASSERT_TRUE(light);
  EXPECT_EQ(light->m_Flags, LIGHT_NORMAL_WEIGHTED | LIGHT_SPOT);
  EXPECT_EQ(light->m_Position[1], 20.0f);
  EXPECT_EQ(light->m_Angles[2], 3);
  EXPECT_EQ(light->m_Range, 2.0f);
  EXPECT_EQ(light->m_OuterCosine, 0.5f);
  EXPECT_EQ(light->m_SecondColour[2], 1.0f);
  EXPECT_EQ(light->m_Word, -5);
  EXPECT_EQ(light->m_Extra[2], 3.0f);
  EXPECT_EQ(light->m_ExtraWord, 4);
  ASSERT_EQ(light->m_DataSize, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(light->m_Data), 3), "abc");
  // The derived values are computed after the read.
  EXPECT_FLOAT_EQ(light->m_RangeSquared, 4 * 671088.64f);
  EXPECT_FLOAT_EQ(light->m_FallOffStartSquared, 671088.64f);
  EXPECT_FLOAT_EQ(light->m_FallOffFactor, 1.0f / (3 * 671088.64f));
  EXPECT_FLOAT_EQ(light->m_SpotFactor, 1.0f / (0.5f - 0.9f));
  EXPECT_EQ(stream.GetPosition(), stream.GetLength());
  delete light;
}

// Record 1 clears all 32 flag bits; record 2 copies its 32 bytes over the
// position, the object-space position and the two words.
TEST_F(CEntityTest, LightRecordsOneAndTwoOverwriteWholeFields) {
  CLight light;
  light.m_Flags = 0xFFFF0010;
  CRecordStreamBuilder b;
  b.Header(1, 2).Word(0x20);
  b.Header(2, 32).Float(1).Float(2).Float(3).Float(4).Float(5).Float(6).Dword(7).Dword(8);
  b.End();
  CMemoryStream stream(b.Bytes());
  EXPECT_EQ(light.LoadValues(&stream), static_cast<int>(b.Size()));
  EXPECT_EQ(light.m_Flags, 0x20u);
  EXPECT_EQ(light.m_Position[2], 3.0f);
  EXPECT_EQ(light.m_ObjectPosition[0], 4.0f);
  EXPECT_EQ(light.m_Words[0], 7u);
  EXPECT_EQ(light.m_Words[1], 8u);
}

// Equal range and fall-off start, and equal cone cosines (the reset's), give
// factors of 0, never an infinity.
TEST_F(CEntityTest, DerivedLightValuesStayFinite) {
  CLight light;
  EXPECT_EQ(light.m_Range, 1.0f);
  EXPECT_EQ(light.m_FallOffStart, 1.0f);
  EXPECT_EQ(light.m_FallOffFactor, 0.0f);
  EXPECT_EQ(light.m_SpotFactor, 0.0f);
  EXPECT_FLOAT_EQ(light.m_RangeSquared, 671088.64f);
  light.m_Range = 3.0f;
  light.m_InnerCosine = 0.75f;
  light.m_OuterCosine = 0.25f;
  light.ComputeDerived();
  EXPECT_FLOAT_EQ(light.m_FallOffFactor, 1.0f / (8 * 671088.64f));
  EXPECT_FLOAT_EQ(light.m_SpotFactor, -2.0f);
}

// --- failures ---

struct SFailCase {
  const char* m_What;
  std::string m_Stream;
  const char* m_Warning;  // in the output
};

// A record list read directly: each failure prints its class's warning and
// gives -1.
TEST_F(CEntityTest, DamagedRecordListsFailWithTheClassWarning) {
  const auto list = [](const std::function<void(CRecordStreamBuilder&)>& f) {
    CRecordStreamBuilder b;
    f(b);
    return b.Bytes();
  };
  const SFailCase entity[] = {
      {"a record past the end", list([](CRecordStreamBuilder& b) { b.Header(2, 2).Word(1).Header(9, 100).Float(1); }),
       "Warning: CEntity::LoadValues() failed (Id: 9; Size: 100) !\n"},
      {"no end record", list([](CRecordStreamBuilder& b) { b.Header(2, 2).Word(1); }),
       "Warning: CEntity::LoadValues() failed (Id: 0; Size: 0) !\n"},
      {"a short known record", list([](CRecordStreamBuilder& b) { b.Header(12, 8).Double(1).End(); }),
       "Warning: CEntity::LoadValues() failed (Id: 12; Size: 8) !\n"},
      {"a size beyond 2 GB", list([](CRecordStreamBuilder& b) { b.Header(50, 0xFFFFFFF0u).End(); }),
       "Warning: CEntity::LoadValues() failed (Id: 50; Size: -16) !\n"},
  };
  for (const SFailCase& c : entity) {
    SCOPED_TRACE(c.m_What);
    CMemoryStream stream(c.m_Stream);
    CEntity e;
    CaptureStdout();
    EXPECT_EQ(e.LoadValues(&stream), -1);
    EXPECT_EQ(GetCapturedStdout(), c.m_Warning);
  }
  {
    CMemoryStream stream(list([](CRecordStreamBuilder& b) { b.Header(12, 30).Double(1); }));
    CWayPoint w;
    CaptureStdout();
    EXPECT_EQ(w.LoadValues(&stream), -1);
    EXPECT_EQ(GetCapturedStdout(), "Warning: CWayPoint::LoadValues() failed (Id: 12; Size: 30) !\n");
  }
  {
    // Record 10 is never allocated from a size beyond the data.
    CMemoryStream stream(list([](CRecordStreamBuilder& b) { b.Header(10, 0x7FFFFFFF).Bytes("abc"); }));
    CLight light;
    CaptureStdout();
    EXPECT_EQ(light.LoadValues(&stream), -1);
    EXPECT_EQ(GetCapturedStdout(), "Warning: CLight::LoadValues() failed (Id: 10; Size: 2147483647) !\n");
    EXPECT_EQ(light.m_Data, nullptr);
  }
}

// Record 7's count must fit the record: the children that fit are chained,
// then the object's reader fails; a child of an unknown type is not chained.
TEST_F(CEntityTest, ChildRecordsChainOnlyWhatWasMade) {
  // Three children in record 7, the middle one of an unknown type; count is
  // the count the record claims.
  const auto stream = [](std::uint16_t count) {
    const float p[3] = {0, 0, 0};
    CRecordStreamBuilder b;
    b.Open(OBJECT_3D).EntityRecords(6, 0, "", "", p, 1).Open(7).Word(count);
    b.Open(OBJECT_3D).EntityRecords(6, 1, "", "", p, 1).End().Close();
    b.Open(3).Word(0).Close();
    b.Open(OBJECT_3D).EntityRecords(6, 2, "", "", p, 1).End().Close();
    return b.Close().End().Close().Bytes();
  };
  {
    CMemoryStream in(stream(3));
    CaptureStdout();
    CEntity* e = NewObject(&in, nullptr);
    EXPECT_EQ(GetCapturedStdout(), "Warning: NewObject() => unknown object type (#: 3) !!!\n");
    CObject3D* o = dynamic_cast<CObject3D*>(e);
    ASSERT_TRUE(o && o->m_FirstChild);
    EXPECT_EQ(o->m_FirstChild->m_Tag, 1);
    CObject3D* second = static_cast<CObject3D*>(o->m_FirstChild->next);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->m_Tag, 2);
    EXPECT_FALSE(second->next);
    // Parent and previous links as BuildChildren gives them.
    EXPECT_EQ(o->m_FirstChild->m_Parent, o);
    EXPECT_EQ(second->m_Parent, o);
    EXPECT_EQ(second->prev, o->m_FirstChild);
    delete e;
  }
  {
    // A count of 5: the two children are kept, the reader fails.
    CMemoryStream in(stream(5));
    CaptureStdout();
    CEntity* e = NewObject(&in, nullptr);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("Warning: CObjects::LoadValues() failed (Id: 7;"), std::string::npos) << out;
    CObject3D* o = dynamic_cast<CObject3D*>(e);
    ASSERT_TRUE(o && o->m_FirstChild && o->m_FirstChild->next);
    EXPECT_FALSE(o->m_FirstChild->next->next);
    EXPECT_EQ(in.GetPosition(), in.GetLength());
    delete e;
  }
}

// A stream of objects nested through record 7 to the given depth.
std::string Nested(int depth) {
  const float p[3] = {0, 0, 0};
  CRecordStreamBuilder b;
  for (int i = 0; i < depth; ++i)
    b.Open(OBJECT_3D).EntityRecords(6, static_cast<std::uint16_t>(i), "", "", p, 1).Open(7).Word(1);
  b.Open(OBJECT_3D).EntityRecords(6, static_cast<std::uint16_t>(depth), "", "", p, 1).End().Close();
  for (int i = 0; i < depth; ++i) b.Close().End().Close();
  return b.Bytes();
}

int Depth(const CObject3D* o) {
  int depth = 0;
  for (; o->m_FirstChild; o = o->m_FirstChild) ++depth;
  return depth;
}

TEST_F(CEntityTest, ChildRecordsNestAtMost32Deep) {
  {
    CMemoryStream stream(Nested(MAX_CHILD_NESTING));
    CaptureStdout();
    CEntity* e = NewObject(&stream, nullptr);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(Depth(dynamic_cast<CObject3D*>(e)), MAX_CHILD_NESTING);
    delete e;
  }
  {
    CMemoryStream stream(Nested(MAX_CHILD_NESTING + 1));
    CaptureStdout();
    CEntity* e = NewObject(&stream, nullptr);
    EXPECT_NE(GetCapturedStdout().find("Warning: CObjects::LoadValues() failed (Id: 7;"), std::string::npos);
    EXPECT_EQ(Depth(dynamic_cast<CObject3D*>(e)), MAX_CHILD_NESTING);
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    delete e;
  }
}

// Unknown types: the factory's warning, nothing created, the stream after
// the object; a given object is returned untouched.
TEST_F(CEntityTest, FactoriesSkipUnknownTypes) {
  EXPECT_EQ(NewObjectHook, &NewObject);
  CRecordStreamBuilder b;
  b.Open(3).Header(2, 2).Word(5).End().Close();
  b.Word(0x1234);
  {
    CMemoryStream stream(b.Bytes());
    CEntity given;
    given.m_Tag = 77;
    CaptureStdout();
    EXPECT_EQ(NewObject(&stream, &given), &given);
    EXPECT_EQ(GetCapturedStdout(), "Warning: NewObject() => unknown object type (#: 3) !!!\n");
    EXPECT_EQ(given.m_Tag, 77);
    EXPECT_EQ(stream.GetPosition(), stream.GetLength() - 2);
  }
  {
    CMemoryStream stream(b.Bytes());
    CaptureStdout();
    EXPECT_EQ(NewObject(&stream, nullptr), nullptr);
    GetCapturedStdout();
  }
  CRecordStreamBuilder light;
  light.Open(2).End().Close().Word(0);
  CMemoryStream stream(light.Bytes());
  CaptureStdout();
  EXPECT_EQ(NewLight(&stream), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Warning: NewLight() => unknown light type (#: 2) !!!\n");
  EXPECT_EQ(stream.GetPosition(), stream.GetLength() - 2);
}

// An object whose header claims more than the data holds is not read.
TEST_F(CEntityTest, ObjectsPastTheDataAreNotRead) {
  CRecordStreamBuilder b;
  b.Header(OBJECT_3D, 1000).Header(2, 2).Word(5).End();
  CMemoryStream stream(b.Bytes());
  CaptureStdout();
  EXPECT_EQ(NewObject(&stream, nullptr), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Warning: CObjects::LoadValues() failed (Id: 6; Size: 1000) !\n");
  EXPECT_EQ(stream.GetPosition(), stream.GetLength());
  CMemoryStream light(CRecordStreamBuilder().Header(1, 50).End().Bytes());
  CaptureStdout();
  EXPECT_EQ(NewLight(&light), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Warning: CLight::LoadValues() failed (Id: 1; Size: 50) !\n");
}

// --- writing ---

// The fixture: Lantern at (100, -50, 25.5), scale 2, angles, tag, two
// children (the first with a child of its own), two lights (the second with a
// data block) and three waypoints.
class CFixtureObject {
 public:
  explicit CFixtureObject(CMesh* mesh) {
    m_Root.m_Mesh = mesh;
    m_Root.m_Tag = 42;
    m_Root.m_Position[0] = 100;
    m_Root.m_Position[1] = -50;
    m_Root.m_Position[2] = 25.5f;
    m_Root.m_Scale = 2.0f;
    m_Root.m_Angles[0] = 512;
    m_Root.m_Angles[2] = -7;
    for (int i = 0; i < 2; ++i) {
      CObject3D* child = new CObject3D;
      child->m_Tag = static_cast<WORD>(i + 1);
      child->m_Position[1] = 10.0f * (i + 1);
      if (m_Root.m_FirstChild) child->AppendTo(m_Root.m_FirstChild);
      else m_Root.m_FirstChild = child;
      child->m_Parent = &m_Root;
    }
    CObject3D* grandChild = new CObject3D;
    grandChild->m_Tag = 3;
    grandChild->m_Parent = m_Root.m_FirstChild;
    m_Root.m_FirstChild->m_FirstChild = grandChild;
    CLight* first = new CLight;
    first->m_Flags = LIGHT_SPOT;
    first->m_Position[0] = 5;
    first->m_Range = 2;
    first->m_InnerCosine = 0.5f;
    first->m_Colour[0] = 1;
    first->m_Word = 9;
    first->m_Extra[1] = 0.5f;
    first->m_ExtraWord = -1;
    CLight* second = new CLight;
    second->m_Range = 3.5f;
    second->m_DataSize = 5;
    second->m_Data = new BYTE[5]{1, 2, 3, 4, 5};
    first->m_NextLight = second;
    first->m_Owner = second->m_Owner = &m_Root;
    m_Root.m_Lights = first;
    CWayPoint** link = &m_Root.m_WayPoints;
    for (int i = 0; i < 3; ++i) {
      *link = new CWayPoint;
      (*link)->m_Position[0] = static_cast<float>(i);
      (*link)->m_Angles[1] = 100 * i;
      (*link)->m_FirstParameter = 10.0f + i;
      link = &(*link)->m_Next;
    }
  }

  // The bytes SaveValues must write, made field by field.
  static std::string Expected() {
    const float root[3] = {100, -50, 25.5f}, none[3] = {0, 0, 0};
    CRecordStreamBuilder b;
    b.Open(OBJECT_3D).EntityRecords(6, 42, "Lantern", "Textures", root, 2.0f);
    b.Header(13, 12).Angles(512, 0, -7);
    b.Open(7).Word(2);
    {
      const float p[3] = {0, 10, 0};
      b.Open(OBJECT_3D).EntityRecords(6, 1, "", "", p, 1).Header(13, 12).Angles(0, 0, 0);
      b.Open(7).Word(1).Open(OBJECT_3D).EntityRecords(6, 3, "", "", none, 1).Header(13, 12).Angles(0, 0, 0);
      b.End().Close().Close().End().Close();
      const float q[3] = {0, 20, 0};
      b.Open(OBJECT_3D).EntityRecords(6, 2, "", "", q, 1).Header(13, 12).Angles(0, 0, 0).End().Close();
    }
    b.Close();
    b.Open(8).Word(2);
    Light(b, 0x20, 5, 2, 1, 0.5f, 0, 1, 9, 0.5f, -1, "");
    Light(b, 0, 0, 3.5f, 1, 0, 0, 0, 0, 0, 0, std::string("\x01\x02\x03\x04\x05"));
    b.Close();
    b.Open(10).Word(3);
    for (int i = 0; i < 3; ++i) {
      const float p[3] = {static_cast<float>(i), 0, 0};
      const std::int32_t a[3] = {0, 100 * i, 0};
      b.WayPointRecords(p, 1.0f, a, 10.0f + i);
    }
    b.Close();
    return b.End().Close().Bytes();
  }

  static void Light(CRecordStreamBuilder& b, std::uint16_t flags, float x, float range, float fallOff, float inner,
                    float outer, float red, std::int32_t word, float extra, std::int32_t extraWord,
                    const std::string& data) {
    b.Open(LIGHT_TYPE_POINT);
    b.Header(1, 2).Word(flags);
    b.Header(11, 24).Vector(x, 0, 0);
    b.Header(12, 12).Angles(0, 0, 0);
    b.Header(4, 8).Float(range).Float(fallOff);
    b.Header(5, 8).Float(inner).Float(outer);
    b.Header(6, 24).Float(red).Float(0).Float(0).Float(0).Float(0).Float(0);
    b.Header(7, 4).Int(word);
    b.Header(9, 16).Float(0).Float(extra).Float(0).Int(extraWord);
    if (!data.empty()) b.Header(10, static_cast<std::uint32_t>(data.size())).Bytes(data);
    b.End().Close();
  }

  CObject3D m_Root;
};

TEST_F(CEntityTest, FixtureObjectWritesTheBuildersStream) {
  CFixtureObject fixture(m_Lantern);
  const std::string expected = CFixtureObject::Expected();
  CMemoryStream stream(Zeros(expected.size() + 64));
  EXPECT_EQ(fixture.m_Root.SaveValues(&stream, 1), static_cast<int>(expected.size()));
  EXPECT_EQ(stream.Written(), expected);
  // The waypoint list is record 10 of size 2 + 74 x 3.
  const std::string waypoints = std::string("\x0A\x00", 2) + std::string("\xE0\x00\x00\x00\x03\x00", 6);
  EXPECT_NE(expected.find(waypoints), std::string::npos);
}

TEST_F(CEntityTest, WithoutHeaderOnlyTheRecordsAreWritten) {
  CEntity entity;
  entity.m_Position[0] = 1;
  const float p[3] = {1, 0, 0};
  const std::string records = CRecordStreamBuilder().EntityRecords(1, 0, "", "", p, 1).Bytes();
  CMemoryStream bare(Zeros(200));
  EXPECT_EQ(entity.SaveValues(&bare, 0), static_cast<int>(records.size()));
  EXPECT_EQ(bare.Written(), records);
  CMemoryStream headed(Zeros(200));
  EXPECT_EQ(entity.SaveValues(&headed, 1), static_cast<int>(records.size() + 6));
  EXPECT_EQ(headed.Written(), CRecordStreamBuilder().Open(1).Bytes(records).Close().Bytes());
  CWayPoint w;
  CMemoryStream way(Zeros(200));
  EXPECT_EQ(w.SaveValues(&way, 1), WAYPOINT_RECORD_BYTES);
  EXPECT_EQ(way.GetPosition(), WAYPOINT_RECORD_BYTES);
}

TEST_F(CEntityTest, FixtureStreamsReadBackAndWriteBackUnchanged) {
  const std::string expected = CFixtureObject::Expected();
  CMemoryStream in(expected);
  CEntity* read = NewObject(&in, nullptr);
  CObject3D* o = dynamic_cast<CObject3D*>(read);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->m_Mesh, m_Lantern);
  EXPECT_EQ(o->m_Tag, 42);
  EXPECT_EQ(o->m_Scale, 2.0f);
  EXPECT_EQ(o->m_Angles[2], -7);
  ASSERT_TRUE(o->m_FirstChild && o->m_FirstChild->m_FirstChild);
  EXPECT_EQ(o->m_FirstChild->m_FirstChild->m_Tag, 3);
  EXPECT_EQ(o->m_FirstChild->m_FirstChild->m_Parent, o->m_FirstChild);
  ASSERT_TRUE(o->m_Lights && o->m_Lights->m_NextLight);
  EXPECT_EQ(o->m_Lights->m_Owner, o);
  EXPECT_EQ(o->m_Lights->m_NextLight->m_Owner, o);
  EXPECT_EQ(o->m_Lights->m_NextLight->m_DataSize, 5);
  ASSERT_TRUE(o->m_WayPoints && o->m_WayPoints->m_Next && o->m_WayPoints->m_Next->m_Next);
  EXPECT_EQ(o->m_WayPoints->m_Next->m_Next->m_FirstParameter, 12.0f);
  CMemoryStream out(Zeros(expected.size()));
  EXPECT_EQ(o->SaveValues(&out, 1), static_cast<int>(expected.size()));
  EXPECT_EQ(out.Written(), expected);
  delete read;
}

// A light keeps its block's size, which need not be the one range would give.
TEST_F(CEntityTest, LightsWriteTheirDataBlockAsRead) {
  std::string bytes;
  {
    CRecordStreamBuilder b;
    CFixtureObject::Light(b, 0x10, 1, 7.0f, 2, 0.25f, 0.125f, 0.5f, 3, 1, 2, "xyz");
    bytes = b.Bytes();
  }
  CMemoryStream in(bytes);
  CLight* light = NewLight(&in);
  ASSERT_TRUE(light);
  EXPECT_EQ(light->m_DataSize, 3);
  CMemoryStream out(Zeros(bytes.size()));
  EXPECT_EQ(light->SaveValues(&out), static_cast<int>(bytes.size()));
  EXPECT_EQ(out.Written(), bytes);
  delete light;
}

// Names of 32 characters or more are written cut to 31, with a warning.
TEST_F(CEntityTest, LongMeshNamesAreCut) {
  CMesh* mesh = Named("LongName", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "short");
  CEntity entity;
  entity.m_Mesh = mesh;
  CMemoryStream out(Zeros(300));
  CaptureStdout();
  entity.SaveValues(&out, 0);
  EXPECT_EQ(GetCapturedStdout(),
            "Warning: CEntity::SaveValues() name cut to 31 characters (ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789) !\n");
  const std::string written = out.Written();
  const size_t names = written.find(std::string("\x04\x00\x40\x00\x00\x00", 6));
  ASSERT_NE(names, std::string::npos);
  EXPECT_EQ(written.substr(names + 6, 32), std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234") + '\0');
  EXPECT_EQ(written.substr(names + 38, 6), std::string("short") + '\0');
}

// A child mesh has no file name: record 4 names it by its mesh name, which
// finds it again among its model's children.
TEST_F(CEntityTest, AChildMeshIsWrittenByItsName) {
  CMesh* child = Loose();
  std::snprintf(child->m_Name, MESH_NAME_SIZE, "%s", "Handle");
  std::snprintf(child->m_TexturePath, MESH_NAME_SIZE, "%s", "Textures");
  m_Lantern->m_Children = child;
  CEntity e;
  e.m_Mesh = child;
  CMemoryStream out(Zeros(200));
  e.SaveValues(&out, 1);
  CMemoryStream in(out.Written());
  CEntity* read = NewObject(&in, nullptr);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->m_Mesh, child);
  delete read;
}

// Every truncation of the fixture streams stops at the data's end: no read
// beyond it, no leak. Cut as it is, the header claims more than the data
// and nothing is made; with the header's size mended to the cut, the nested
// children, lights and waypoints meet the end at every byte.
TEST_F(CEntityTest, EveryTruncationOfTheFixtureStreamsStops) {
  std::string light;
  {
    CRecordStreamBuilder b;
    CFixtureObject::Light(b, 0x20, 5, 2, 1, 0.5f, 0, 1, 9, 0.5f, -1, "abcdef");
    light = b.Bytes();
  }
  const std::string object = CFixtureObject::Expected();
  CaptureStdout();
  for (size_t n = 0; n < object.size(); ++n) {
    SCOPED_TRACE(n);
    CMemoryStream cut(object.substr(0, n));
    EXPECT_EQ(NewObject(&cut, nullptr), nullptr);
    EXPECT_EQ(cut.GetPosition(), static_cast<__int64>(n));
    if (n < 6) continue;
    std::string mended = object.substr(0, n);
    for (int i = 0; i < 4; ++i) mended[2 + i] = static_cast<char>((n - 6) >> (8 * i));
    CMemoryStream stream(mended);
    CEntity* e = NewObject(&stream, nullptr);
    EXPECT_TRUE(e);
    EXPECT_EQ(stream.GetPosition(), static_cast<__int64>(n));
    delete e;
  }
  for (size_t n = 0; n < light.size(); ++n) {
    SCOPED_TRACE(n);
    CMemoryStream cut(light.substr(0, n));
    EXPECT_EQ(NewLight(&cut), nullptr);
    if (n < 6) continue;
    std::string mended = light.substr(0, n);
    for (int i = 0; i < 4; ++i) mended[2 + i] = static_cast<char>((n - 6) >> (8 * i));
    CMemoryStream stream(mended);
    CLight* l = NewLight(&stream);
    EXPECT_TRUE(l);
    // The data block only when its record arrived whole.
    if (l && l->m_Data) { EXPECT_EQ(l->m_DataSize, 6); }
    delete l;
  }
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Warning: CObjects::LoadValues() failed"), std::string::npos);
  EXPECT_NE(out.find("Warning: CEntity::LoadValues() failed"), std::string::npos);
  EXPECT_NE(out.find("Warning: CLight::LoadValues() failed"), std::string::npos);
}

// A truncated record list read directly (as from a disk file, which seeks
// past its end): each cut gives -1.
TEST_F(CEntityTest, EveryTruncationOfARecordListFails) {
  const std::string object = CFixtureObject::Expected().substr(6);
  CaptureStdout();
  for (size_t n = 0; n < object.size(); ++n) {
    CMemoryStream stream(object.substr(0, n));
    CObject3D o;
    EXPECT_EQ(o.LoadValues(&stream), -1) << n;
  }
  GetCapturedStdout();
}

// A disk file seeks past its end without complaint; the readers still stop
// at the end of its data.
TEST_F(CEntityTest, TruncatedDiskStreamsStopAtTheirEnd) {
  const std::string object = CFixtureObject::Expected();
  for (size_t n : {size_t{4}, size_t{40}, object.size() / 2, object.size() - 1}) {
    SCOPED_TRACE(n);
    WriteFile("cut.bin", object.substr(0, n));
    CKelFile* file = OpenDiskFile("cut.bin", _O_BINARY, 1);
    ASSERT_TRUE(file);
    CaptureStdout();
    CEntity* read = NewObject(file, nullptr);
    const __int64 after = file->GetPosition();
    file->Seek(n < 6 ? n : 6, 0);
    CObject3D o;
    const int listRead = o.LoadValues(file);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(after, static_cast<__int64>(n));
    EXPECT_EQ(listRead, -1);
    EXPECT_LE(file->GetPosition(), static_cast<__int64>(n));
    EXPECT_NE(out.find("Warning: CObjects::LoadValues() failed"), std::string::npos) << out;
    file->Close();
  }
}

// --- hierarchy and lifetime ---

// A child sits at its mesh's pivot minus the parent mesh's pivot, linked as
// the next sibling with its parent set; each builds its own children.
TEST_F(CEntityTest, BuildChildrenPlacesChildrenAtThePivotDifference) {
  CMesh* root = Loose(100);
  root->m_Origin[0] = 30;  // the pivot, not the origin, is subtracted
  CMesh* a = Loose(110);
  CMesh* b = Loose(90);
  CMesh* grand = Loose(115);
  a->m_Children = grand;
  root->m_Children = a;
  b->AppendTo(a);
  SShader* shader = Shader();
  a->m_Shader = shader;
  CObject3D o;
  o.SetMesh(root, 1, 1);
  CObject3D* first = o.m_FirstChild;
  ASSERT_TRUE(first);
  CObject3D* second = static_cast<CObject3D*>(first->next);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->m_Position[0], 10.0f);
  EXPECT_EQ(second->m_Position[0], -10.0f);
  EXPECT_EQ(first->m_Mesh, a);
  EXPECT_EQ(first->m_Shader, shader);
  EXPECT_EQ(first->m_Parent, &o);
  EXPECT_EQ(second->prev, first);
  ASSERT_TRUE(first->m_FirstChild);
  EXPECT_EQ(first->m_FirstChild->m_Position[0], 5.0f);
  EXPECT_EQ(first->m_FirstChild->m_Parent, first);
  // Without takeShader the children keep none.
  o.SetMesh(root, 1, 0);
  EXPECT_EQ(o.m_FirstChild->m_Shader, nullptr);
  o.SetMesh(nullptr, 1, 1);
  EXPECT_EQ(o.m_FirstChild, nullptr);
  delete root;
}

TEST_F(CEntityTest, SetMeshTakesThePartShadersInChainOrder) {
  CMesh* body = Loose();
  CMesh* wheel = Loose();
  CMesh* door = Loose();
  body->m_NextPart = wheel;
  wheel->m_NextPart = door;
  body->m_FollowingParts = 2;
  wheel->m_FollowingParts = 1;
  SShader* ws = Shader();
  SShader* ds = Shader();
  wheel->m_Shader = ws;
  door->m_Shader = ds;
  CEntity e;
  e.SetMesh(body, 0, 1);
  EXPECT_EQ(e.m_Shader, body->m_Shader);
  ASSERT_EQ(e.m_NumPartShaders, 2);
  EXPECT_EQ(e.m_PartShaders[0], ws);
  EXPECT_EQ(e.m_PartShaders[1], ds);
  e.SetMesh(wheel, 0, 0);
  EXPECT_EQ(e.m_Shader, body->m_Shader);  // kept without takeShader
  ASSERT_EQ(e.m_NumPartShaders, 1);
  e.Release();
  EXPECT_EQ(e.m_Shader, nullptr);
  EXPECT_EQ(e.m_PartShaders, nullptr);
  wheel->m_Shader = door->m_Shader = nullptr;  // not the meshes' references
  delete body;
}

TEST_F(CEntityTest, NeedsSortingLooksAtTheShaderAndEveryChild) {
  CObject3D o;
  EXPECT_EQ(o.NeedsSorting(), 0);
  o.m_Shader = Shader(0);
  CObject3D* child = new CObject3D;
  o.m_FirstChild = child;
  child->m_Parent = &o;
  EXPECT_EQ(o.NeedsSorting(), 0);
  child->m_Shader = Shader(SHADER_BLENDS_WITH_SCENE);
  EXPECT_EQ(o.NeedsSorting(), 1);
  o.m_Shader = Shader(SHADER_BLENDS_WITH_SCENE);
  child->m_Shader = nullptr;
  EXPECT_EQ(o.NeedsSorting(), 1);
}

TEST_F(CEntityTest, ResetRestoresTheDefaults) {
  CFixtureObject fixture(m_Lantern);
  CObject3D& o = fixture.m_Root;
  o.m_ScreenX = 5;
  o.m_Colour = 0x12345678;
  o.m_TimeBase = o.m_DepthBias = 3;
  o.Reset();
  EXPECT_EQ(o.m_Type, OBJECT_3D);
  EXPECT_EQ(o.m_Tag, 0);
  EXPECT_EQ(o.m_Position[0], 0.0f);
  EXPECT_EQ(o.m_Scale, 1.0f);
  EXPECT_EQ(o.m_Mesh, nullptr);
  EXPECT_EQ(o.m_Angles[0], 0);
  EXPECT_EQ(o.m_Colour, 0xFFFFFFFFu);
  EXPECT_EQ(o.m_TimeBase, 0.0f);
  EXPECT_EQ(o.m_FirstChild, nullptr);
  // The object owned its lights and waypoints (the leak check sees them freed).
  EXPECT_EQ(o.m_Lights, nullptr);
  EXPECT_EQ(o.m_WayPoints, nullptr);
  EXPECT_EQ(o.m_ScreenX, 5);  // left as it was
  CEntity e;
  EXPECT_EQ(e.m_Type, OBJECT_ENTITY);
  CWayPoint w;
  EXPECT_EQ(w.m_FirstParameter, 20.0f);
  EXPECT_EQ(w.m_SecondParameter, 1.0f);
}

// Deleting a first child moves its parent's head; a deleted light leaves its
// scene list and its owner's list.
TEST_F(CEntityTest, DeletingUnlinksFromEveryList) {
  CFixtureObject fixture(m_Lantern);
  CObject3D& o = fixture.m_Root;
  CObject3D* second = static_cast<CObject3D*>(o.m_FirstChild->next);
  delete o.m_FirstChild;
  EXPECT_EQ(o.m_FirstChild, second);
  EXPECT_EQ(second->prev, nullptr);
  CLight* first = o.m_Lights;
  CLight* last = first->m_NextLight;
  CChainedList head;
  first->AppendTo(&head);
  delete first;
  EXPECT_EQ(head.next, nullptr);
  EXPECT_EQ(o.m_Lights, last);
}

// --- Update ---

class CUpdateTest : public CEntityTest {
 protected:
  // An object at distance d along z from the camera at the origin.
  void Place(CObject3D& o, float d) {
    o.m_Position[2] = d;
    for (int i = 0; i < 3; ++i) o.m_ScenePosition[i] = o.m_Position[i];
  }
};

// With the shared distances (750, 1500, 3000) a mesh of mip count 3 gives
// level 0 at 700, 1 at 1000 and 2 at 2000 and 10000; a mesh without mip
// array draws itself at every distance; an empty entry queues nothing.
TEST_F(CUpdateTest, DistanceChoosesTheDetailLevel) {
  CMesh* mesh = Loose();
  CMesh* levels[3] = {Loose(), Loose(), Loose()};
  mesh->m_NumMips = 3;
  mesh->m_MipMeshes = new CMesh* [3] { levels[0], levels[1], levels[2] };
  CMesh* plain = Loose();
  struct SCase {
    CMesh* m_Mesh;
    float m_Distance;
    CMesh* m_Drawn;
  } const cases[] = {
      {mesh, 700, mesh},        {mesh, 750, mesh},   {mesh, 1000, levels[0]}, {mesh, 2000, levels[1]},
      {mesh, 10000, levels[1]}, {plain, 700, plain}, {plain, 10000, plain},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Distance);
    ResetRenderQueue();
    CObject3D o;
    o.SetMesh(c.m_Mesh, 1, 1);
    Place(o, c.m_Distance);
    EXPECT_EQ(o.Update(k_Identity, nullptr, 1.0f, -1), 0);
    ASSERT_EQ(g_NumRenderNodes, 1);
    EXPECT_EQ(g_RenderNodes[0].m_Mesh, c.m_Drawn);
  }
  mesh->m_MipMeshes[1] = nullptr;
  ResetRenderQueue();
  CObject3D o;
  o.SetMesh(mesh, 1, 1);
  Place(o, 2000);
  o.Update(k_Identity, nullptr, 1.0f, -1);
  EXPECT_EQ(g_NumRenderNodes, 0);
  delete mesh;  // before its levels: it clears their back links
  for (CMesh* m : levels) delete m;
  delete plain;
}

// R from the angles, its transpose as the inverse; a negative scale scales
// the rotation and negates the inverse.
TEST_F(CUpdateTest, ScaleEntersTheRotationAndItsSignTheInverse) {
  CMesh* mesh = Loose();
  for (float scale : {1.0f, -1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    ResetRenderQueue();
    CObject3D o;
    o.SetMesh(mesh, 1, 1);
    o.m_Angles[0] = 300;
    o.m_Angles[1] = -700;
    o.m_Angles[2] = 1500;
    o.m_Scale = scale;
    o.Update(k_Identity, nullptr, 1.0f, 0);
    ASSERT_EQ(g_NumRenderNodes, 1);
    const SRenderNode& n = g_RenderNodes[0];
    CMatrix3 r;
    r.SetRotation(1500, -700, 300);
    // The inverse is the rotation from the negated angles, R's transpose.
    float inverse[3][3];
    RotationFromAngles(inverse, -300, 700, -1500);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(n.m_Rotation[i][j], r.m[3 * i + j] * scale, 1e-6);
        EXPECT_NEAR(inverse[i][j], r.m[3 * j + i], 1e-6);
        EXPECT_NEAR(n.m_InverseRotation[i][j], inverse[i][j] * (scale < 0 ? -1 : 1), 1e-6);
      }
    EXPECT_EQ(n.m_Scale, scale);
  }
  delete mesh;
}

// An object with two children and scale 2 passes parent scale 2 x x to both;
// the children are placed by the scaled rotation.
TEST_F(CUpdateTest, ChildrenGetTheScaleAndPlacementOfTheirParent) {
  CMesh* root = Loose(0);
  CMesh* a = Loose(10);
  CMesh* b = Loose(-10);
  root->m_Children = a;
  b->AppendTo(a);
  CObject3D o;
  o.SetMesh(root, 1, 1);
  o.m_Scale = 2.0f;
  o.m_Angles[0] = 1024;  // a quarter turn
  Place(o, 500);
  o.Update(k_Identity, nullptr, 1.5f, 0);
  ASSERT_EQ(g_NumRenderNodes, 3);
  EXPECT_EQ(g_RenderNodes[1].m_Scale, 3.0f);
  EXPECT_EQ(g_RenderNodes[2].m_Scale, 3.0f);
  float expected[3];
  CMatrix3 r;
  r.SetRotation(0, 0, 1024);
  for (int i = 0; i < 3; ++i) expected[i] = o.m_ScenePosition[i] + 2.0f * r.m[3 * i] * 10.0f;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(o.m_FirstChild->m_ScenePosition[i], expected[i], 1e-3) << i;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(g_RenderNodes[1].m_Position[i], expected[i], 1e-3) << i;
  delete root;
}

// Each level passes its own composition: a grandchild under a turned middle
// object gets the root's rotation times the middle's, and its scale.
TEST_F(CUpdateTest, EveryLevelPassesItsOwnComposition) {
  CMesh* root = Loose(0);
  CMesh* middle = Loose(0);
  CMesh* leaf = Loose(0);
  root->m_Children = middle;
  middle->m_Children = leaf;
  CObject3D o;
  o.SetMesh(root, 1, 1);
  CObject3D* m = o.m_FirstChild;
  ASSERT_TRUE(m && m->m_FirstChild);
  m->m_Angles[1] = 1024;
  m->m_Scale = 3.0f;
  m->m_FirstChild->m_Position[0] = 1;
  Place(o, 100);
  o.Update(k_Identity, nullptr, 1.0f, 0);
  ASSERT_EQ(g_NumRenderNodes, 3);
  const SRenderNode& middleNode = g_RenderNodes[1];
  const SRenderNode& leafNode = g_RenderNodes[2];
  EXPECT_EQ(leafNode.m_Scale, 3.0f);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(leafNode.m_Rotation[i][j], middleNode.m_Rotation[i][j], 1e-6);
      EXPECT_NEAR(leafNode.m_InverseRotation[i][j], middleNode.m_InverseRotation[i][j], 1e-6);
    }
    // Placed by the middle's turned, scaled rotation.
    EXPECT_NEAR(leafNode.m_Position[i], middleNode.m_Position[i] + middleNode.m_Rotation[i][0], 1e-4);
  }
  // The inverse undoes the rotation up to the scale.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float product = 0;
      for (int k = 0; k < 3; ++k) product += leafNode.m_InverseRotation[i][k] * leafNode.m_Rotation[k][j];
      EXPECT_NEAR(product, i == j ? 3.0f : 0.0f, 1e-5);
    }
  delete root;
}

// Parts are queued with their own shaders at their local origins; a root
// uses the local origin of the level drawn, a child its own mesh's.
TEST_F(CUpdateTest, PartsAndLocalOriginsPlaceTheNodes) {
  CMesh* body = Loose();
  CMesh* level = Loose();
  CMesh* wheel = Loose();
  body->m_LocalOrigin[0] = 1;
  level->m_LocalOrigin[0] = 2;
  wheel->m_LocalOrigin[1] = 4;
  body->m_NextPart = wheel;
  body->m_FollowingParts = 1;
  level->m_NextPart = nullptr;
  body->m_NumMips = 2;
  body->m_MipMeshes = new CMesh* [2] { level, nullptr };
  SShader* ws = Shader();
  wheel->m_Shader = ws;
  CObject3D o;
  o.SetMesh(body, 1, 1);
  o.m_Scale = 2.0f;
  Place(o, 10);
  o.Update(k_Identity, nullptr, 1.0f, 0);
  ASSERT_EQ(g_NumRenderNodes, 2);
  EXPECT_EQ(g_RenderNodes[0].m_Position[0], 2.0f);  // M x (1, 0, 0), M = 2 I
  EXPECT_EQ(g_RenderNodes[1].m_Mesh, wheel);
  EXPECT_EQ(g_RenderNodes[1].m_Shader, ws);
  EXPECT_EQ(g_RenderNodes[1].m_Position[1], 8.0f);
  ResetRenderQueue();
  o.Update(k_Identity, nullptr, 1.0f, 1);
  ASSERT_EQ(g_NumRenderNodes, 1);
  EXPECT_EQ(g_RenderNodes[0].m_Mesh, level);
  EXPECT_EQ(g_RenderNodes[0].m_Position[0], 4.0f);
  // A child at level 1 keeps its own mesh's local origin.
  CObject3D child;
  child.SetMesh(body, 1, 1);
  child.m_Parent = &o;
  ResetRenderQueue();
  child.Update(k_Identity, k_Identity, 1.0f, 1);
  ASSERT_EQ(g_NumRenderNodes, 1);
  EXPECT_EQ(g_RenderNodes[0].m_Mesh, level);
  EXPECT_EQ(g_RenderNodes[0].m_Position[0], 1.0f);
  child.m_Parent = nullptr;
  wheel->m_Shader = nullptr;
  delete body;
  delete level;
}

// A point on the camera's axis lands on the projection centre, truncated.
TEST_F(CEntityTest, ProjectToScreenOnTheAxisGivesTheCentre) {
  const SProjectionCenter saved = g_ProjectionCenter;
  g_ProjectionCenter.x = 320.75f;
  g_ProjectionCenter.y = 240.5f;
  CEntity e;
  e.m_ScenePosition[2] = 500;
  e.ProjectToScreen(nullptr);
  EXPECT_EQ(e.m_ScreenX, 320);
  EXPECT_EQ(e.m_ScreenY, 240);
  // On the camera's plane there is no screen point: the old one stays.
  e.m_ScenePosition[2] = 0;
  e.m_ScenePosition[0] = 5;
  e.ProjectToScreen(&m_Camera);
  EXPECT_EQ(e.m_ScreenX, 320);
  g_ProjectionCenter = saved;
}

}  // namespace
