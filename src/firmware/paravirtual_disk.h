// Paravirtual disks: disk images on the host that the guest reads and writes
// in 512-byte sectors through support calls 116 to 118. A disk is a minor of
// the device family "bogus_disk" in the machine's device registry; it reads
// its image directly or through a copy-on-write overlay.
#pragma once

#include <cstdint>
#include <vector>

struct DeviceMgr;
struct PropertyList;
struct COWdisk;

constexpr const char* BOGUS_DISK_FAMILY = "bogus_disk";
constexpr unsigned BOGUS_DISK_PATH_SIZE = 4096;
constexpr unsigned BOGUS_DISK_MODE_SIZE = 12;
constexpr int BOGUS_DISK_HASH_SIZE = 1024;
// The largest transfer a guest may ask for: 65535 sectors.
constexpr uint64_t BOGUS_DISK_MAX_SECTORS = 0xFFFF;

struct BogusDiskSpec {
  char path[BOGUS_DISK_PATH_SIZE];
  char mode[BOGUS_DISK_MODE_SIZE];  // empty: "cow"
  char cowpath[BOGUS_DISK_PATH_SIZE];
  int32_t hash_size;  // 0: 1024
};

struct BogusDisk {
  char path[BOGUS_DISK_PATH_SIZE];
  char mode[BOGUS_DISK_MODE_SIZE];
  bool ready;
  bool changed;  // a media change, reported once by info operation 4
  int descriptor;
  COWdisk* overlay;
  int64_t block_size;
  int64_t device_size;   // in units of 1024 bytes
  uint64_t image_bytes;  // the image's size: no transfer reaches past it
  std::vector<uint8_t> buffer;
  uint64_t bytes_read;
  uint64_t bytes_written;
};

extern "C" {
void get_plist_bogusdisk_spec(PropertyList* plist, const char* prefix, BogusDiskSpec* spec);
// 1 when the disk was opened and registered, 0 otherwise.
int init_bogusdisk(DeviceMgr* registry, int minor, BogusDiskSpec* spec);
BogusDisk* BogusDiskInit(const char* name, BogusDiskSpec* spec);
void BogusDisk_Quit(void* disk);
void BogusDiskCleanup(DeviceMgr* registry);
// The disk of a minor, or none.
BogusDisk* BogusDisk_Find(DeviceMgr* registry, uint32_t minor);
int BogusDisk__AssertBufferSize(BogusDisk* disk, uint64_t size);
// The length, or -1 on any failure (nothing is written past the image's end).
int64_t read_from_BogusDisk_to_buffer(BogusDisk* disk, uint8_t* buffer, uint64_t offset,
                                      uint64_t length);
int64_t write_to_BogusDisk_from_buffer(BogusDisk* disk, const uint8_t* buffer, uint64_t offset,
                                       uint64_t length);
// Flushes a disk (its overlay, or its image) to stable storage: 0, or -1.
int BogusDisk_Sync(BogusDisk* disk);
}
