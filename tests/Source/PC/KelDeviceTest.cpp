/*
 * Exercises the global device list: adding at the head, unlinking on delete, lookup by name, and
 * the calls that activate or deactivate the listed devices. Fake devices append their name to one
 * shared string and return a preset result, so a test reads the call order and the combined result
 * from plain values. The fixture starts from an empty list and deletes whatever is still linked at
 * the end, so devices left in the list have to come from new.
 */
#include <gtest/gtest.h>

#include <string>

#include "KelDevice.h"

namespace {

std::string s_Calls;

class CFakeDevice : public CKelBaseDevice {
 public:
  CFakeDevice(const char* name, int result = 1) : CKelBaseDevice(name), m_Result(result) {}
  int Update() override {
    s_Calls += m_Name;
    return m_Result;
  }
  int Activate() override {
    s_Calls += m_Name;
    return m_Result;
  }
  int Deactivate() override {
    s_Calls += m_Name;
    return m_Result;
  }
  int m_Result;
};

class CDeviceListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_Calls.clear();
    g_DeviceList = nullptr;
  }
  // Ends only because deleting a device unlinks it and moves g_DeviceList on to the next one.
  void TearDown() override {
    while (g_DeviceList) delete g_DeviceList;
  }
  std::string Order() const {
    std::string out;
    for (CKelBaseDevice* d = g_DeviceList; d; d = d->NextDevice()) out += d->m_Name;
    return out;
  }
};

TEST_F(CDeviceListTest, NewestDeviceIsTheHeadAndDeletingUnlinks) {
  AddDevice(new CFakeDevice("A"));
  CKelBaseDevice* b = new CFakeDevice("B");
  AddDevice(b);
  AddDevice(new CFakeDevice("C"));
  EXPECT_EQ(Order(), "CBA");
  delete b;
  EXPECT_EQ(Order(), "CA");
  delete g_DeviceList;  // the head: the list's head moves on
  EXPECT_EQ(Order(), "A");
  EXPECT_EQ(g_DeviceList->prev, nullptr);
}

TEST_F(CDeviceListTest, AddingBeforeAHeadThatHasAPrevSplicesBetween) {
  CFakeDevice outside("X");
  CFakeDevice* a = new CFakeDevice("A");
  AddDevice(a);
  a->prev = &outside;  // a list kept by someone else runs into ours
  outside.next = a;
  CFakeDevice* b = new CFakeDevice("B");
  AddDevice(b);
  EXPECT_EQ(outside.next, b);
  EXPECT_EQ(b->prev, &outside);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->prev, b);
  // The stack device leaves the chain before its lifetime ends, so b is not left pointing at a
  // dead object.
  outside.Unlink();
}

// Names keep 15 characters: "A Very Long Device Name" becomes "A Very Long Dev". Lookup compares
// the whole name given, so a cut device is found only by its cut name.
TEST_F(CDeviceListTest, NamesAreCutAndFoundWithoutCase) {
  AddDevice(new CFakeDevice("System Keyboard"));
  AddDevice(new CFakeDevice("A Very Long Device Name"));
  AddDevice(new CKelBaseDevice());
  EXPECT_STREQ(g_DeviceList->m_Name, "No Name");
  EXPECT_STREQ(g_DeviceList->NextDevice()->m_Name, "A Very Long Dev");
  struct SCase {
    const char* m_Name;
    const char* m_Found;
  };
  const SCase cases[] = {
      {"system keyboard", "System Keyboard"},
      {"SYSTEM KEYBOARD", "System Keyboard"},
      {"System Keyboar", nullptr},
      {"a very long dev", "A Very Long Dev"},
      {"A Very Long Device Name", nullptr},  // the 16th character differs from the cut name's end
      {"no name", "No Name"},
      {nullptr, nullptr},
  };
  for (const SCase& c : cases) {
    CKelBaseDevice* d = FindDevice(c.m_Name);
    if (!c.m_Found) {
      EXPECT_EQ(d, nullptr) << (c.m_Name ? c.m_Name : "(null)");
    } else {
      ASSERT_NE(d, nullptr) << c.m_Name;
      EXPECT_STREQ(d->m_Name, c.m_Found);
    }
  }
}

TEST_F(CDeviceListTest, ActivationCallsEveryDeviceAndAndsTheResults) {
  AddDevice(new CFakeDevice("A"));
  AddDevice(new CFakeDevice("B", 0));
  AddDevice(new CFakeDevice("C"));
  // B's 0 makes the result 0, yet A, called after B, still appears in s_Calls: a failure does not
  // stop the walk.
  EXPECT_EQ(ActivateAllDevices(), 0);
  EXPECT_EQ(s_Calls, "CBA");
  s_Calls.clear();
  EXPECT_EQ(DeactivateAllDevices(), 0);
  EXPECT_EQ(s_Calls, "CBA");
  static_cast<CFakeDevice*>(FindDevice("B"))->m_Result = 1;
  EXPECT_EQ(ActivateAllDevices(), 1);
  EXPECT_EQ(DeactivateAllDevices(), 1);
  // Never added to the list; the base methods return 1, which leaves an and of results unchanged.
  CKelBaseDevice base;
  EXPECT_EQ(base.Update(), 1);
  EXPECT_EQ(base.Activate(), 1);
  EXPECT_EQ(base.Deactivate(), 1);
}

}  // namespace
