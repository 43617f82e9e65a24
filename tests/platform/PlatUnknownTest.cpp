// The COM base: one count for every interface an object lists, IUnknown
// answered as the first, each identified interface as itself, and the object
// freed by its last Release (or kept, where a class says so).
#include <gtest/gtest.h>

#include <d3d8.h>
#include <dinput.h>
#include <dshow.h>
#include <objbase.h>

#include "PlatUnknown.h"

namespace {

struct ITestFirst : IUnknown {
  virtual int First() = 0;
};
struct ITestSecond : IUnknown {
  virtual int Second() = 0;
};
// Has no PlatInterfaceId below, so no query asks for it. It still shares the object's count, which
// the last Release of the first test uses.
struct ITestUnnamed : IUnknown {
  virtual int Unnamed() = 0;
};

// The first two differ in their last byte alone and the third in its first field, so a comparison
// of just part of the identifier would mix them up.
constexpr GUID IID_ITestFirst = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID IID_ITestSecond = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr GUID IID_Other = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

}  // namespace

// A specialization can't be declared inside the unnamed namespace, because the template belongs
// outside it, so that namespace is closed and opened again around these. They come before the
// classes that use them.
template <>
inline const GUID* const PlatInterfaceId<ITestFirst> = &IID_ITestFirst;
template <>
inline const GUID* const PlatInterfaceId<ITestSecond> = &IID_ITestSecond;

namespace {

// Goes up in the constructor and down in the destructor of CTestObject, which makes the freeing
// visible after the pointer is no longer usable.
int s_Alive = 0;

class CTestObject final : public CPlatUnknown<ITestFirst, ITestSecond, ITestUnnamed> {
 public:
  CTestObject() { ++s_Alive; }
  int First() override { return 1; }
  int Second() override { return 2; }
  int Unnamed() override { return 3; }

 private:
  // Private, so a test can't delete the object directly and has to go through Release.
  ~CTestObject() override { --s_Alive; }
};

// Starts at 0 and stays when released to 0, as the device's own surfaces do.
class CKeptObject final : public CPlatUnknown<ITestFirst> {
 public:
  CKeptObject() : CPlatUnknown(0) {}
  int First() override { return 1; }
  ULONG Count() const { return RefCount(); }
  // Since LastReleased below doesn't delete, the object has to be freed by hand.
  void Free() { delete this; }

 private:
  // Runs when the count falls to 0. Setting a flag here in place of deleting is what keeps the
  // object alive.
  void LastReleased() override { m_Released = true; }

 public:
  bool m_Released = false;
};

TEST(PlatUnknown, EachInterfaceAnswersAsItselfOnOneCount) {
  CTestObject* object = new CTestObject;
  ASSERT_EQ(s_Alive, 1);
  ITestFirst* asFirst = object;
  void* out = nullptr;
  ASSERT_EQ(asFirst->QueryInterface(IID_IUnknown, &out), S_OK);
  // The object holds one IUnknown per interface at different addresses, so the cast names which of
  // them is expected.
  EXPECT_EQ(out, static_cast<void*>(static_cast<ITestFirst*>(object))) << "IUnknown is the first interface";
  ASSERT_EQ(asFirst->QueryInterface(IID_ITestSecond, &out), S_OK);
  auto* second = static_cast<ITestSecond*>(out);
  EXPECT_EQ(second->Second(), 2);
  ASSERT_EQ(second->QueryInterface(IID_ITestFirst, &out), S_OK);
  EXPECT_EQ(static_cast<ITestFirst*>(out)->First(), 1);
  // 1 + three answers; the count is the object's, whichever interface is used.
  EXPECT_EQ(second->AddRef(), 5u);
  // Any non-null value will do: the failed query must overwrite it with null.
  out = &out;
  EXPECT_EQ(asFirst->QueryInterface(IID_Other, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(asFirst->QueryInterface(IID_ITestFirst, nullptr), E_POINTER);
  // The count falls from 5 to 1 through either pointer in turn, showing that both act on the same
  // number.
  EXPECT_EQ(second->Release(), 4u);
  EXPECT_EQ(asFirst->Release(), 3u);
  EXPECT_EQ(second->Release(), 2u);
  EXPECT_EQ(asFirst->Release(), 1u);
  EXPECT_EQ(s_Alive, 1);
  // The last reference goes through the third interface, which must still free the whole object.
  // After this line none of its pointers may be used.
  EXPECT_EQ(static_cast<ITestUnnamed*>(object)->Release(), 0u);
  EXPECT_EQ(s_Alive, 0) << "freed by the last Release";
}

TEST(PlatUnknown, AClassMayKeepAnObjectItsLastReleaseLeaves) {
  CKeptObject* object = new CKeptObject;
  EXPECT_EQ(object->Count(), 0u);
  EXPECT_EQ(object->AddRef(), 1u);
  EXPECT_FALSE(object->m_Released);
  // The object is read again after this Release, which is valid just because the class keeps
  // itself.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(object->m_Released);
  object->Free();
}

TEST(PlatUnknown, TheLayersObjectsAnswerIUnknownAndTheirOwnInterface) {
  // The display: no identifiers of its own, so IUnknown only.
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  void* out = nullptr;
  ASSERT_EQ(d3d->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(d3d));
  // The successful query added a reference, so one is left. The refused query after it adds none,
  // so the next Release reaches 0.
  EXPECT_EQ(d3d->Release(), 1u);
  EXPECT_EQ(d3d->QueryInterface(IID_IDirectInput8A, &out), E_NOINTERFACE);
  EXPECT_EQ(d3d->Release(), 0u);

  IDirectInput8A* input = nullptr;
  ASSERT_EQ(
      DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, reinterpret_cast<void**>(&input), nullptr),
      DI_OK);
  ASSERT_EQ(input->QueryInterface(IID_IDirectInput8A, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(input));
  // The same count as for the display: creation and one query make 2.
  EXPECT_EQ(input->Release(), 1u);
  EXPECT_EQ(input->QueryInterface(IID_IDirectInputDevice8A, &out), E_NOINTERFACE);
  EXPECT_EQ(input->Release(), 0u);

  // The music graph: five interfaces, one count.
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  IMediaControl* control = nullptr;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
  EXPECT_NE(static_cast<void*>(control), static_cast<void*>(graph));
  ASSERT_EQ(control->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(graph)) << "IUnknown is the graph builder";
  // Creation and two queries make 3. The graph pointer is released before the last use of control,
  // which stays valid because the count belongs to the object they share.
  EXPECT_EQ(control->Release(), 2u);
  EXPECT_EQ(graph->Release(), 1u);
  EXPECT_EQ(control->Release(), 0u);
}

}  // namespace
