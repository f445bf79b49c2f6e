// The device registry of a machine: (major, minor) number pairs to device
// objects.  A major is a named device class numbered in order of first use
// ("Processor", "Thread", "bogus_disk"); a minor is an instance of the class.
#pragma once

#include <cstdint>

typedef void (*DeviceKillFn)(void* device);

struct DeviceMinor {
  DeviceMinor* next;       // next in its major (descending minor numbers)
  DeviceMinor* hash_next;  // next in its hash chain
  uint32_t major;
  uint32_t minor;
  DeviceKillFn kill;
  void* device;
};
struct DeviceMajor {
  DeviceMajor* next;  // majors are listed newest first
  int32_t number;
  char* name;
  uint32_t minor_count;
  DeviceMinor* first;
};
enum : uint32_t { DEVICE_HASH_SIZE = 4096 };
struct DeviceMgr {
  char* name;
  int32_t major_count;
  DeviceMajor* first;
  DeviceMinor* hash[DEVICE_HASH_SIZE];
};

extern "C" DeviceMgr* DeviceMgr__New(const char* name);
extern "C" uint32_t DeviceMgr__GetDeviceMajorNum(DeviceMgr* registry, const char* class_name);
extern "C" DeviceMajor* DeviceMgr_GetMajor(DeviceMgr* registry, uint32_t number);
extern "C" uint32_t DeviceMgr__AddDevice(DeviceMgr* registry, void* device, uint32_t major,
                                         uint32_t minor, DeviceKillFn kill_function);
extern "C" void* DeviceMgr__GetDevice(DeviceMgr* registry, uint32_t major, uint32_t minor);
extern "C" uint32_t DeviceMgr__GetDeviceCount(DeviceMgr* registry, uint32_t major);
extern "C" uint32_t DeviceMgr__GetIndexMinor(DeviceMgr* registry, uint32_t major, uint32_t index);
extern "C" int DeviceMgr__RemoveDevice(DeviceMgr* registry, uint32_t major, uint32_t minor);
extern "C" void DeviceMgr__KillDevices(DeviceMgr* registry, uint32_t major);
extern "C" void DeviceMgr__Quit(DeviceMgr* registry);
