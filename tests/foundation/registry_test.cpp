/*
 * Tests a registry that files device pointers under a major and a minor number, and a table of
 * named, typed objects addressed by number. In the device tests a major is first created by name,
 * then devices are added under the number it returned, and lookups, counts and removals follow.
 * The object tests have no fixture and share one process-wide table, so they work from the numbers
 * they are handed and delete their records at the end. In both halves 0xFFFFFFFF is the "no such
 * number" result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tcl.h>

#include "foundation/base_object.h"
#include "foundation/device_registry.h"
#include "output_capture.h"

namespace {

// Gives each test its own registry. TearDown quits whatever r points at by then, so a test that
// swaps r must quit the old registry itself. minors() walks the linked lists directly, so it shows
// the stored order; an unknown major gives an empty vector.
struct DeviceRegistryTest : ::testing::Test {
  DeviceMgr* r = nullptr;
  void SetUp() override { r = DeviceMgr__New("machine0"); }
  void TearDown() override { DeviceMgr__Quit(r); }
  std::vector<uint32_t> minors(uint32_t major) {
    std::vector<uint32_t> m;
    for (DeviceMajor* j = r->first; j; j = j->next)
      if ((uint32_t)j->number == major)
        for (DeviceMinor* d = j->first; d; d = d->next) m.push_back(d->minor);
    return m;
  }
};

// Asking for an unknown name creates a major with the next number, and asking again returns the
// same one. Four calls with three distinct names therefore leave a count of 3.
TEST_F(DeviceRegistryTest, MajorsAreNumberedInOrderOfFirstUse) {
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(r, "Processor"), 0u);
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(r, "Processor"), 0u);
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(r, "Thread"), 1u);
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(r, "thread"), 2u);  // names are case-sensitive
  EXPECT_EQ(r->major_count, 3);
  EXPECT_STREQ(DeviceMgr_GetMajor(r, 1)->name, "Thread");
  EXPECT_EQ(DeviceMgr_GetMajor(r, 7), nullptr);
}

TEST_F(DeviceRegistryTest, MinorsAreKeptInDescendingOrder) {
  uint32_t t = DeviceMgr__GetDeviceMajorNum(r, "Thread");
  int a, b, c;
  DeviceMgr__AddDevice(r, &a, t, 0, nullptr);
  DeviceMgr__AddDevice(r, &b, t, 1, nullptr);
  DeviceMgr__AddDevice(r, &c, t, 2, nullptr);
  EXPECT_EQ(minors(t), (std::vector<uint32_t>{2, 1, 0}));
  // The index counts from the head of the list and is not the minor itself: with 2, 1, 0 stored,
  // index 0 gives minor 2.
  EXPECT_EQ(DeviceMgr__GetIndexMinor(r, t, 0), 2u);
  EXPECT_EQ(DeviceMgr__GetDevice(r, t, 1), &b);
  OutputCapture out;
  EXPECT_EQ(DeviceMgr__GetIndexMinor(r, t, 3), 0xFFFFFFFFu);
  // The message names DeviceMgr__GetDeviceIndex although DeviceMgr__GetIndexMinor was called.
  EXPECT_EQ(out.take(),
            "FATAL ERROR: DeviceMgr__GetDeviceIndex: bad index value 3 (valid range is 0 - 2)\n");
  EXPECT_EQ(DeviceMgr__GetIndexMinor(r, 9, 0), 0xFFFFFFFFu);
}

TEST_F(DeviceRegistryTest, NextMinorAndReplacement) {
  uint32_t p = DeviceMgr__GetDeviceMajorNum(r, "Processor");
  int a, b;
  // Minor 0xFFFFFFFF lets the registry choose the number, here 0, 1, 2.
  for (uint32_t i = 0; i < 3; i++)
    EXPECT_EQ(DeviceMgr__AddDevice(r, &a, p, 0xFFFFFFFFu, nullptr), i);
  // Adding at an occupied minor replaces the pointer, so the count stays 3.
  EXPECT_EQ(DeviceMgr__AddDevice(r, &b, p, 1, nullptr), 1u);
  EXPECT_EQ(DeviceMgr__GetDeviceCount(r, p), 3u);
  EXPECT_EQ(DeviceMgr__GetDevice(r, p, 1), &b);
  EXPECT_EQ(DeviceMgr__AddDevice(r, &b, 5, 0, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(DeviceMgr__GetDeviceCount(r, 5), 0u);
}

TEST_F(DeviceRegistryTest, PairsSharingAChainAreBothFound) {
  DeviceMgr__GetDeviceMajorNum(r, "zero");
  DeviceMgr__GetDeviceMajorNum(r, "one");
  int a, b;
  DeviceMgr__AddDevice(r, &a, 1, 1024, nullptr);
  DeviceMgr__AddDevice(r, &b, 0, 0, nullptr);
  EXPECT_EQ(DeviceMgr__GetDevice(r, 1, 1024), &a);
  EXPECT_EQ(DeviceMgr__GetDevice(r, 0, 0), &b);
  EXPECT_EQ(DeviceMgr__RemoveDevice(r, 0, 0), 1);
  EXPECT_EQ(DeviceMgr__GetDevice(r, 0, 0), nullptr);
  EXPECT_EQ(DeviceMgr__GetDevice(r, 1, 1024), &a);
  EXPECT_EQ(DeviceMgr__RemoveDevice(r, 0, 0), 0);
}

std::vector<int> killed;
void kill_device(void* d) { killed.push_back(*static_cast<int*>(d)); }

TEST_F(DeviceRegistryTest, KillingCallsKillFunctionsAndRemoves) {
  killed.clear();
  uint32_t m = DeviceMgr__GetDeviceMajorNum(r, "bogus_disk");
  int a = 10, b = 11;
  DeviceMgr__AddDevice(r, &a, m, 0, kill_device);
  DeviceMgr__AddDevice(r, &b, m, 1, kill_device);
  DeviceMgr__KillDevices(r, m);
  // Kill functions run in list order, highest minor first: b (11), then a (10).
  EXPECT_EQ(killed, (std::vector<int>{11, 10}));
  EXPECT_EQ(DeviceMgr__GetDeviceCount(r, m), 0u);
  DeviceMgr__AddDevice(r, &a, m, 4, kill_device);
  // kill_device reads the local a through its pointer, and TearDown runs after a is gone. The old
  // registry is therefore quit here and TearDown gets a new one.
  DeviceMgr* other = r;
  r = DeviceMgr__New("machine1");
  DeviceMgr__Quit(other);
  EXPECT_EQ(killed.back(), 10);
}

TEST(DeviceRegistryErrors, NullRegistry) {
  OutputCapture out;
  EXPECT_EQ(DeviceMgr__GetDeviceMajorNum(nullptr, "x"), 0xFFFFFFFFu);
  EXPECT_EQ(out.take(), "FATAL ERROR: DeviceMgr__GetDeviceMajorNum: NULL mgr pointer\n");
  EXPECT_EQ(DeviceMgr_GetMajor(nullptr, 0), nullptr);
  EXPECT_EQ(out.take(), "FATAL ERROR: DeviceMgr_GetMajor: NULL mgr pointer\n");
}

TEST(BaseObjectTest, TableGrowsKeepingRecords) {
  uint32_t first = BaseObject__New("grow-0", 5, (void*)0x10);
  // 300 records cannot fit in one block of 256, so the table has to grow while earlier names and
  // pointers stay readable.
  for (int i = 1; i < 300; i++)
    BaseObject__New(("grow-" + std::to_string(i)).c_str(), 2, (void*)(uintptr_t)i);
  EXPECT_GE(BaseObject__GetMax(), last_base_object);
  EXPECT_EQ(BaseObject__GetMax() % 256, 0u);
  EXPECT_STREQ(BaseObject__GetName(first), "grow-0");
  EXPECT_EQ(BaseObject__GetObj(first), (void*)0x10);
  EXPECT_TRUE(BaseObject__IsPPC(first));
  EXPECT_FALSE(BaseObject__IsPPC(first + 1));
  EXPECT_EQ(BaseObject__Get_By_Name("grow-299"), first + 299);
  for (int i = 0; i < 300; i++) BaseObject__Delete(first + i);
}

TEST(BaseObjectTest, FirstOfTwoNamesWinsUntilDeleted) {
  uint32_t a = BaseObject__New("twin", 2, nullptr);
  uint32_t b = BaseObject__New("twin", 4, nullptr);
  EXPECT_EQ(BaseObject__Get_By_Name("twin"), a);
  EXPECT_EQ(BaseObject__Get_By_Name("TWIN"), 0xFFFFFFFFu);
  BaseObject__Delete(a);
  EXPECT_EQ(BaseObject__Get_By_Name("twin"), b);
  EXPECT_STREQ(BaseObject__ChangeName(b, "renamed"), "renamed");
  BaseObject__Delete_by_Name("renamed");
  EXPECT_EQ(BaseObject__Get_By_Name("renamed"), 0xFFFFFFFFu);
  BaseObject__Delete_by_Name("never-there");
}

TEST(BaseObjectTest, TypeNamesAndListing) {
  EXPECT_STREQ(ObjectType_Name(8), "Time Domain");
  EXPECT_STREQ(ObjectType_Name(11), "Unknown object type");
  uint32_t start = last_base_object;
  // The listing covers the whole table, so records left by earlier tests must go first. Some of
  // these numbers may already be deleted.
  for (uint32_t i = 0; i < start; i++) BaseObject__Delete(i);
  uint32_t m = BaseObject__New("mach", 2, nullptr);
  uint32_t gone = BaseObject__New("gone", 3, nullptr);
  BaseObject__New("t0", 5, nullptr);
  BaseObject__Delete(gone);
  Tcl_Interp* interp = Tcl_CreateInterp();
  List_All_Objects(interp);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "mach\tMachine\nt0\tThread\n");
  Tcl_DeleteInterp(interp);
  for (uint32_t i = m; i < last_base_object; i++) BaseObject__Delete(i);
  EXPECT_EQ(Get_Pelko_Machine_Name(nullptr), nullptr);
}

}  // namespace
