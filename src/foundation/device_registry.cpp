// The device registry of a machine.
#include "foundation/device_registry.h"

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/utils.h"

// Maps (major, minor) pairs to device objects and owns the records that describe them. Each minor
// record sits in two lists at once, its major's list in descending order and a hash chain for
// lookup, and both must be changed together with minor_count. A class name is first turned into a
// major number, devices are then added under it, and lookups go through the hash alone. Teardown
// runs the kill functions before the records are freed.
static inline uint32_t device_hash(uint32_t major, uint32_t minor) {
  return ((major << 10) ^ minor) & 0xFFF;
}

extern "C" DeviceMgr* DeviceMgr__New(const char* name) {
  DeviceMgr* r = (DeviceMgr*)pelko_zalloc(sizeof(DeviceMgr), sizeof(DeviceMgr), "DeviceMgr",
                                          __FILE__, __LINE__);
  if (!r) {
    sim_do_error(__FILE__, __LINE__, "DeviceMgr__New: failed to allocate space for manager");
    return nullptr;
  }
  r->name = remember_string(name, __FILE__, __LINE__);
  return r;
}

static DeviceMajor* find_major(DeviceMgr* registry, uint32_t number) {
  for (DeviceMajor* m = registry->first; m; m = m->next)
    if ((uint32_t)m->number == number) return m;
  return nullptr;
}

// Finds the class by name or creates it on first use. The first class gets number 0, the next 1,
// and asking again for a known name returns its old number. 0xFFFFFFFF reports failure.
extern "C" uint32_t DeviceMgr__GetDeviceMajorNum(DeviceMgr* registry, const char* class_name) {
  if (!registry) {
    sim_do_error(__FILE__, __LINE__, "DeviceMgr__GetDeviceMajorNum: NULL mgr pointer");
    return 0xFFFFFFFFu;
  }
  for (DeviceMajor* m = registry->first; m; m = m->next)
    if (StrEqual(m->name, class_name)) return (uint32_t)m->number;
  DeviceMajor* m = (DeviceMajor*)pelko_zalloc(sizeof(DeviceMajor), sizeof(DeviceMajor),
                                              "DeviceMajor", __FILE__, __LINE__);
  if (!m) {
    sim_do_error(__FILE__, __LINE__, "DeviceMajor_New: failed to allocate space");
    return 0xFFFFFFFFu;
  }
  m->name = remember_string(class_name ? class_name : "", __FILE__, __LINE__);
  if (!m->name) {
    sim_do_error(__FILE__, __LINE__,
                 "DeviceMajor_New: unable to alloc space to save device name %s",
                 class_name ? class_name : "");
    pelko_free(m, __FILE__, __LINE__);
    return 0xFFFFFFFFu;
  }
  // The number is taken only after both allocations succeeded, so a failed attempt leaves no gap
  // in the numbering.
  m->number = registry->major_count++;
  m->next = registry->first;
  registry->first = m;
  return (uint32_t)m->number;
}

extern "C" DeviceMajor* DeviceMgr_GetMajor(DeviceMgr* registry, uint32_t number) {
  if (!registry) {
    sim_do_error(__FILE__, __LINE__, "DeviceMgr_GetMajor: NULL mgr pointer");
    return nullptr;
  }
  return find_major(registry, number);
}

// Unlinks a minor from its major and its hash chain and frees the record.
static int remove_minor(DeviceMgr* registry, DeviceMajor* major, uint32_t minor) {
  // Reached with null when DeviceMgr__RemoveDevice is given an unknown major.
  if (!major) {
    sim_do_error(__FILE__, __LINE__, "DeviceMajor_GetMinor: NULL major pointer");
    return 0;
  }
  // link points at the pointer that leads to the record, so removing the head needs no special
  // case.
  DeviceMinor** link = &major->first;
  while (*link && (*link)->minor != minor) link = &(*link)->next;
  DeviceMinor* d = *link;
  if (!d) return 0;
  *link = d->next;
  // The chain is found from the record's own numbers, so this has to come before the record is
  // freed.
  DeviceMinor** chain = &registry->hash[device_hash(d->major, d->minor)];
  while (*chain && *chain != d) chain = &(*chain)->hash_next;
  if (*chain) *chain = d->hash_next;
  major->minor_count--;
  pelko_free(d, __FILE__, __LINE__);
  return 1;
}

// Registers a device and returns its minor number. Passing 0xFFFFFFFF as minor takes the current
// count as the number: with minors 0 and 1 present the new device becomes 2.
extern "C" uint32_t DeviceMgr__AddDevice(DeviceMgr* registry, void* device, uint32_t major,
                                         uint32_t minor, DeviceKillFn kill_function) {
  if (!registry) return 0xFFFFFFFFu;
  DeviceMajor* m = find_major(registry, major);
  if (!m) return 0xFFFFFFFFu;
  if (minor == 0xFFFFFFFFu) minor = m->minor_count;
  // An existing record with this number is dropped first, without calling its kill function, so a
  // pair has one record at most.
  remove_minor(registry, m, minor);
  DeviceMinor* d = (DeviceMinor*)pelko_zalloc(sizeof(DeviceMinor), sizeof(DeviceMinor),
                                              "DeviceMinor", __FILE__, __LINE__);
  if (!d) {
    sim_do_error(__FILE__, __LINE__, "DeviceMinor_New: failed to allocate space");
    sim_do_error(__FILE__, __LINE__, "DeviceMgr__AddDevice: DeviceMinor_New failed");
    return 0xFFFFFFFFu;
  }
  d->major = major;
  d->minor = minor;
  d->kill = kill_function;
  d->device = device;
  // Keeps the list descending: adding 4 to 5, 3, 1 stops at 3 and links the new record between 5
  // and 3.
  DeviceMinor** link = &m->first;
  while (*link && (*link)->minor > minor) link = &(*link)->next;
  d->next = *link;
  *link = d;
  m->minor_count++;
  DeviceMinor** chain = &registry->hash[device_hash(major, minor)];
  d->hash_next = *chain;
  *chain = d;
  return minor;
}

// Both numbers are compared because different pairs share a chain. Only the low two bits of major
// survive the hash's shift and mask, so (0, 7) and (4, 7) both land in slot 7.
extern "C" void* DeviceMgr__GetDevice(DeviceMgr* registry, uint32_t major, uint32_t minor) {
  if (!registry) return nullptr;
  for (DeviceMinor* d = registry->hash[device_hash(major, minor)]; d; d = d->hash_next)
    if (d->major == major && d->minor == minor) return d->device;
  return nullptr;
}

extern "C" uint32_t DeviceMgr__GetDeviceCount(DeviceMgr* registry, uint32_t major) {
  DeviceMajor* m = registry ? find_major(registry, major) : nullptr;
  return m ? m->minor_count : 0;
}

// Index 0 is the highest minor, since the list is descending: for minors 7, 3, 1 index 1 gives 3.
// The walk relies on minor_count matching the list length.
extern "C" uint32_t DeviceMgr__GetIndexMinor(DeviceMgr* registry, uint32_t major, uint32_t index) {
  DeviceMajor* m = registry ? find_major(registry, major) : nullptr;
  if (!m) return 0xFFFFFFFFu;
  if (index >= m->minor_count) {
    sim_do_error(__FILE__, __LINE__,
                 "DeviceMgr__GetDeviceIndex: bad index value %d (valid range is 0 - %d)",
                 (int)index, (int)m->minor_count - 1);
    return 0xFFFFFFFFu;
  }
  DeviceMinor* d = m->first;
  for (uint32_t i = 0; i < index; i++) d = d->next;
  return d->minor;
}

extern "C" int DeviceMgr__RemoveDevice(DeviceMgr* registry, uint32_t major, uint32_t minor) {
  if (!registry) return 0;
  return remove_minor(registry, find_major(registry, major), minor);
}

// Works from the highest minor down and reads the head afresh each round, so a kill function may
// remove devices from this major while the loop runs.
extern "C" void DeviceMgr__KillDevices(DeviceMgr* registry, uint32_t major) {
  DeviceMajor* m = registry ? find_major(registry, major) : nullptr;
  if (!m) return;
  while (m->first) {
    DeviceMinor* d = m->first;
    if (d->kill) d->kill(d->device);
    // The kill function may have removed the device itself.
    if (m->first == d) remove_minor(registry, m, d->minor);
  }
}

extern "C" void DeviceMgr__Quit(DeviceMgr* registry) {
  if (!registry) return;
  while (registry->first) {
    DeviceMajor* m = registry->first;
    // The major must still be linked here, because DeviceMgr__KillDevices looks it up by number.
    DeviceMgr__KillDevices(registry, (uint32_t)m->number);
    registry->first = m->next;
    forget_string(m->name, __FILE__, __LINE__);
    pelko_free(m, __FILE__, __LINE__);
  }
  forget_string(registry->name, __FILE__, __LINE__);
  pelko_free(registry, __FILE__, __LINE__);
}
