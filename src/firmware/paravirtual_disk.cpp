// Paravirtual disks and their support calls. Every transfer the guest asks
// for is checked against the image before anything moves: at most 65535
// sectors, wholly inside the image (64-bit offsets throughout), so a
// request past the end fails for the guest and writes nothing.
#include "firmware/paravirtual_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "processor/iop_desc.h"
#include "firmware/cow_overlay.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "memory/translate.h"
#include "processor/thread_state.h"

namespace {

// The image is opened read only for these modes, since guest writes are handed to COWwrite.
// BogusDiskInit also generates an overlay path for them when the spec gives none.
bool is_overlay_mode(const char* mode) {
  return strcmp(mode, "cow") == 0 || strcmp(mode, "newcow") == 0 || strcmp(mode, "restcow") == 0;
}

// Open flags of a mode, or -1 for an unknown one. The image is never created.
int open_flags(const char* mode) {
  if (strcmp(mode, "r") == 0 || is_overlay_mode(mode)) return O_RDONLY;
  if (strcmp(mode, "w") == 0) return O_WRONLY;
  if (strcmp(mode, "rw") == 0) return O_RDWR;
  return -1;
}

// A null source becomes an empty string, and text that does not fit is cut but still terminated: a
// 12-byte mode field holds at most 11 characters.
void copy_field(char* dst, size_t size, const char* src) {
  snprintf(dst, size, "%s", src ? src : "");
}

// Whether length bytes at offset lie wholly inside the image.
bool inside(BogusDisk* d, uint64_t offset, uint64_t length) {
  // The subtraction is reached only when offset <= image_bytes, so it cannot wrap, while offset +
  // length could. With a 1000-byte image, offset 900 and length 200 fail because 200 > 100. A zero
  // length exactly at the end passes.
  return offset <= d->image_bytes && length <= d->image_bytes - offset;
}

}  // namespace

// Each property name is the prefix followed by a fixed key, so prefix "disk0." reads "disk0.path";
// a null prefix reads the bare names. Mode and cowpath may stay empty here, because BogusDiskInit
// fills in their defaults.
extern "C" void get_plist_bogusdisk_spec(PropertyList* plist, const char* prefix,
                                         BogusDiskSpec* spec) {
  memset(spec, 0, sizeof *spec);
  auto key = [prefix](const char* k) { return std::string(prefix ? prefix : "") + k; };
  copy_field(spec->path, sizeof spec->path, PropertyList__GetString(plist, key("path").c_str()));
  copy_field(spec->mode, sizeof spec->mode, PropertyList__GetString(plist, key("mode").c_str()));
  copy_field(spec->cowpath, sizeof spec->cowpath,
             PropertyList__GetString(plist, key("cowpath").c_str()));
  // A size past 32 bits stays too large (the overlay refuses it) instead of
  // being cut to its low bits.
  uint64_t size = PropertyList__FindEntry(plist, key("hash_size").c_str())
                      ? PropertyList__GetUint64(plist, key("hash_size").c_str())
                      : BOGUS_DISK_HASH_SIZE;
  // 0x100000400 would become 1024 if cut to 32 bits; here it becomes INT32_MAX.
  spec->hash_size = size > (uint64_t)INT32_MAX ? INT32_MAX : (int32_t)size;
}

// Opens the image and builds a disk that is not yet registered; `name` serves only the messages. A
// null return leaves no descriptor open and no generated overlay file behind. On success the
// caller owns the disk and releases it with BogusDisk_Quit.
extern "C" BogusDisk* BogusDiskInit(const char* name, BogusDiskSpec* spec) {
  int hash_size = spec->hash_size ? spec->hash_size : BOGUS_DISK_HASH_SIZE;
  char mode[BOGUS_DISK_MODE_SIZE];
  copy_field(mode, sizeof mode, spec->mode[0] ? spec->mode : "cow");
  char cowpath[BOGUS_DISK_PATH_SIZE];
  copy_field(cowpath, sizeof cowpath, spec->cowpath);
  int temporary = 0;
  // The modes "r", "w" and "rw" keep an empty cowpath, which later means direct access to the
  // image.
  if (!cowpath[0] && is_overlay_mode(mode)) {
    // A private overlay in the working directory, gone at the end of the run.
    const char* slash = strrchr(spec->path, '/');
    // For "/images/root.img" the template is "root.img.cow.XXXXXX". mkstemp replaces the six X's
    // in place, so the string must be writable.
    std::string generated = std::string(slash ? slash + 1 : spec->path) + ".cow.XXXXXX";
    int fd = mkstemp(generated.data());
    if (fd < 0) {
      sim_print_warning(WARN_NORMAL, "Bogus Disk: %s: could not open %s (%s)", name,
                        generated.c_str(), strerror(errno));
      return nullptr;
    }
    // mkstemp is needed only to reserve a unique name, as COWinit takes the path. The empty file
    // exists from here on, so every failing return below has to call drop_generated.
    close(fd);
    copy_field(cowpath, sizeof cowpath, generated.c_str());
    temporary = 1;
  }
  // Removes only a file generated above; an overlay named by the caller is left in place.
  auto drop_generated = [&] {
    if (temporary) unlink(cowpath);
  };
  int flags = open_flags(mode);
  if (flags < 0) {
    sim_print_warning(WARN_NORMAL, "BogusDisk: %s: invalid mode parameter %s", name, mode);
    drop_generated();
    return nullptr;
  }
  if (strnlen(spec->path, sizeof spec->path) >= sizeof spec->path) {
    sim_print_warning(WARN_NORMAL, "Bogus Disk: %s: path too long (%s)", name, spec->path);
    drop_generated();
    return nullptr;
  }
  // An image is a file or a block device: a directory has no sectors, and
  // opening a pipe would wait for its writer.
  struct stat st;
  // A failing stat is not an error here: control goes on to the open, whose message carries the
  // reason.
  if (stat(spec->path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    sim_print_warning(WARN_NORMAL, "Bogus Disk: %s: %s is not a file or a block device", name,
                      spec->path);
    drop_generated();
    return nullptr;
  }
  // Opened without waiting, in case a pipe took the image's place since the
  // check above.
  int fd = Open_Image_File(spec->path, flags, true);
  if (fd < 0 && errno == EINVAL) {
    sim_print_warning(WARN_NORMAL, "Bogus Disk: %s: %s is not a file or a block device", name,
                      spec->path);
    drop_generated();
    return nullptr;
  }
  // fstat looks at the open descriptor, so the type and size used below belong to the file really
  // in use, even if the path has changed since the stat. The message is printed before close,
  // which could overwrite errno.
  if (fd < 0 || fstat(fd, &st) != 0) {
    sim_print_warning(WARN_NORMAL, "Bogus Disk: %s: could not open %s (%s)", name, spec->path,
                      strerror(errno));
    if (fd >= 0) close(fd);
    drop_generated();
    return nullptr;
  }
  BogusDisk* d = new BogusDisk{};
  copy_field(d->path, sizeof d->path, spec->path);
  copy_field(d->mode, sizeof d->mode, mode);
  d->descriptor = fd;
  d->ready = true;
  d->block_size = 4096;
  // A block device's size is not in its status: it is where its end is.
  off_t end = S_ISBLK(st.st_mode) ? lseek(fd, 0, SEEK_END) : st.st_size;
  // A failed lseek gives -1 and so a size of 0, after which `inside` refuses every transfer except
  // an empty one at offset 0.
  d->image_bytes = end > 0 ? (uint64_t)end : 0;
  // Rounded down: an image of 1000000 bytes reports 976 units, while image_bytes keeps the exact
  // size for the bounds check.
  d->device_size = (int64_t)(d->image_bytes / 1024);
  // The path decides, not the mode: "rw" together with a cowpath also goes through COWinit.
  if (cowpath[0]) {
    d->overlay = COWinit(fd, cowpath, hash_size, mode, temporary);
    if (!d->overlay) {
      sim_print_warning(WARN_NORMAL, "BogusDisk : problem with initializing cow");
      close(fd);
      drop_generated();
      delete d;
      return nullptr;
    }
  }
  return d;
}

extern "C" int init_bogusdisk(DeviceMgr* registry, int minor, BogusDiskSpec* spec) {
  if (!registry || !spec) return 0;
  char name[32];
  snprintf(name, sizeof name, "minor %d", minor);
  // The same range as in disk_of. Read and write calls carry the disk number in 16 bits, so a
  // larger minor could not be addressed.
  if (minor < 0 || minor > 0xFFFF) {
    sim_print_warning(WARN_NORMAL, "init_bogusdisk: minor %d is not a disk number", minor);
    return 0;
  }
  uint32_t major = DeviceMgr__GetDeviceMajorNum(registry, BOGUS_DISK_FAMILY);
  // Tested before the image is opened, so a minor already in use is refused without creating an
  // overlay file.
  if (DeviceMgr__GetDevice(registry, major, (uint32_t)minor)) {
    sim_do_error(__FILE__, __LINE__, "init_bogusdisk: AddDevice failed for minor=%d", minor);
    return 0;
  }
  BogusDisk* d = BogusDiskInit(name, spec);
  if (!d) return 0;
  // Success is the return of the very minor asked for. With any other result the disk still
  // belongs to this function, which must release it itself.
  if (DeviceMgr__AddDevice(registry, d, major, (uint32_t)minor, BogusDisk_Quit) !=
      (uint32_t)minor) {
    sim_do_error(__FILE__, __LINE__, "init_bogusdisk: AddDevice failed for minor=%d", minor);
    BogusDisk_Quit(d);
    return 0;
  }
  return 1;
}

// Takes a void pointer because it is also the callback given to DeviceMgr__AddDevice. The overlay
// case must not close the descriptor again, as COWcleanup has done so; a direct image is flushed
// before its close.
extern "C" void BogusDisk_Quit(void* disk) {
  BogusDisk* d = static_cast<BogusDisk*>(disk);
  if (!d) return;
  if (d->overlay) {
    COWcleanup(d->overlay);  // closes the image too
    delete d->overlay;
  } else if (d->descriptor >= 0) {
    fsync(d->descriptor);
    close(d->descriptor);
  }
  delete d;
}

extern "C" void BogusDiskCleanup(DeviceMgr* registry) {
  if (!registry) return;
  DeviceMgr__KillDevices(registry, DeviceMgr__GetDeviceMajorNum(registry, BOGUS_DISK_FAMILY));
}

// The cast is unchecked, so nothing but a BogusDisk may be registered under this family's major
// number.
extern "C" BogusDisk* BogusDisk_Find(DeviceMgr* registry, uint32_t minor) {
  if (!registry) return nullptr;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(registry, BOGUS_DISK_FAMILY);
  return static_cast<BogusDisk*>(DeviceMgr__GetDevice(registry, major, minor));
}

// The buffer only grows and is kept between transfers. Growing does not preserve its contents, so
// callers ask for the size first and fill it afterwards.
extern "C" int BogusDisk__AssertBufferSize(BogusDisk* disk, uint64_t size) {
  if (disk->buffer.size() >= size) return 1;
  std::vector<uint8_t> bigger;
  if (size > BOGUS_DISK_MAX_SECTORS * COW_SECTOR) return 0;
  try {
    bigger.resize(size);
  } catch (const std::bad_alloc&) {
    sim_do_error(__FILE__, __LINE__,
                 "BogusDisk__AssertBufferSize: Unable to allocate buffer of size %d", (int)size);
    return 0;
  }
  // Swapped in only after the resize has succeeded, so a failed allocation leaves the old buffer
  // usable.
  disk->buffer.swap(bigger);
  return 1;
}

extern "C" int64_t read_from_BogusDisk_to_buffer(BogusDisk* d, uint8_t* buffer, uint64_t offset,
                                                 uint64_t length) {
  if (!d->ready) {
    sim_do_warning(WARN_NORMAL, "Bogus Disk: Read prior to setup of disk");
    return -1;
  }
  if (!inside(d, offset, length)) {
    sim_do_warning(WARN_NORMAL, "Bogus Disk: read of 0x%lX bytes at 0x%016lX is past the end",
                   (unsigned long)length, (unsigned long)offset);
    return -1;
  }
  int64_t got;
  if (d->overlay) {
    got = COWread(d->overlay, buffer, offset, length);
    if (got < 0) {
      sim_do_warning(WARN_NORMAL, "BogusDisk: read copy-on-write problem");
      return -1;
    }
  } else {
    // pread takes its own offset, so the descriptor's file position plays no part. A short count
    // is a failure, though the bytes that did arrive are counted.
    got = pread(d->descriptor, buffer, length, (off_t)offset);
    // An error is counted as 0 bytes; adding -1 as an unsigned number would spoil the counter.
    if (got < 0) got = 0;
    d->bytes_read += (uint64_t)got;
    if ((uint64_t)got != length) {
      sim_do_warning(WARN_NORMAL, "Bogus Disk: read only returned %ld bytes", (long)got);
      return -1;
    }
    return got;
  }
  d->bytes_read += (uint64_t)got;
  return (int64_t)length;
}

extern "C" int64_t write_to_BogusDisk_from_buffer(BogusDisk* d, const uint8_t* buffer,
                                                  uint64_t offset, uint64_t length) {
  if (!d->ready) {
    sim_do_warning(WARN_NORMAL, "Bogus Disk: Write prior to setup of disk");
    return -1;
  }
  // Counted before the bounds check, so this is the number of bytes asked for, not of bytes
  // stored.
  d->bytes_written += length;
  if (!inside(d, offset, length)) {
    sim_do_warning(WARN_NORMAL, "Bogus Disk: write of 0x%lX bytes at 0x%016lX is past the end",
                   (unsigned long)length, (unsigned long)offset);
    return -1;
  }
  if (d->overlay) {
    if (COWwrite(d->overlay, buffer, offset, length) < 0) {
      sim_do_warning(WARN_NORMAL, "Bogus Disk: COW write problem");
      return -1;
    }
    return (int64_t)length;
  }
  // In mode "r" the descriptor is read only, so pwrite fails here and the guest gets its error.
  // After a short write, part of the data may already be in the image.
  ssize_t w = pwrite(d->descriptor, buffer, length, (off_t)offset);
  if (w < 0 || (uint64_t)w != length) {
    sim_do_warning(WARN_NORMAL, "Bogus Disk: write only returned %ld bytes", (long)w);
    return -1;
  }
  return w;
}

// COWsync reports success as nonzero and fsync as zero; both are mapped to 0 or -1.
extern "C" int BogusDisk_Sync(BogusDisk* d) {
  if (d->overlay) return COWsync(d->overlay) ? 0 : -1;
  return fsync(d->descriptor) == 0 ? 0 : -1;
}

// ----- support calls -----

namespace {

constexpr uint64_t MINUS_ONE = ~0ull;

// The range is tested on all 64 bits before narrowing; otherwise 0x100000001 would find disk 1.
BogusDisk* disk_of(IOPDesc* iop, uint64_t minor) {
  ThreadState* T = iop->T;
  if (!T || !T->M || minor > 0xFFFF) return nullptr;
  return BogusDisk_Find(T->M->devmgr, (uint32_t)minor);
}

// The common first steps of read and write: the disk, the transfer size and
// the buffer. Null when the call already has its answer.
BogusDisk* transfer_setup(IOPDesc* iop, bool write, uint64_t* ea, uint64_t* offset,
                          uint64_t* bytes) {
  *ea = SimSupport_Arg(iop, 4);
  uint64_t sector = SimSupport_Arg(iop, 5);
  // Argument 6 packs two values: the low 16 bits are the disk and the rest is the sector count.
  // 0x80002 means 8 sectors on disk 2.
  uint64_t r6 = SimSupport_Arg(iop, 6);
  const char* what = write ? "Write" : "Read";
  BogusDisk* d = disk_of(iop, r6 & 0xFFFF);
  if (!d) {
    sim_do_warning(WARN_NORMAL, "BogusDisk: %s: Trying using bogus disk #%d without TCL init", what,
                   (int)(r6 & 0xFFFF));
    SET_GPR(iop, 3, MINUS_ONE);
    return nullptr;
  }
  uint64_t count = r6 >> 16;
  // Both limits come before the multiplications, so neither product can wrap. The count limit also
  // keeps the byte count within the unsigned that the guest copies take.
  if (count > BOGUS_DISK_MAX_SECTORS || sector > UINT64_MAX / COW_SECTOR) {
    sim_do_warning(WARN_NORMAL, "BogusDisk: %s: %lu sectors at sector %lu cannot be transferred",
                   what, (unsigned long)count, (unsigned long)sector);
    SET_GPR(iop, 3, MINUS_ONE);
    return nullptr;
  }
  *bytes = count * COW_SECTOR;
  *offset = sector * COW_SECTOR;
  if (!BogusDisk__AssertBufferSize(d, *bytes)) {
    sim_do_error(
        __FILE__, __LINE__,
        write ? "BogusDiskWrite with Buffer Size %ld" : "BogusDiskRead With Buffer Size %ld",
        (long)*bytes);
    SET_GPR(iop, 3, MINUS_ONE);
    return nullptr;
  }
  return d;
}

}  // namespace

// The data goes through the disk's buffer, so a failed disk read leaves guest memory untouched. A
// return of 1 means register 3 holds the answer; 0 means the copy to the guest did not complete
// and register 3 was not set.
uint32_t BogusDiskRead(IOPDesc* iop) {
  uint64_t ea, offset, bytes;
  BogusDisk* d = transfer_setup(iop, false, &ea, &offset, &bytes);
  if (!d) return 1;
  if (read_from_BogusDisk_to_buffer(d, d->buffer.data(), offset, bytes) != (int64_t)bytes) {
    sim_do_warning(WARN_NORMAL, "BogusDisk: Read: failed!");
    SET_GPR(iop, 3, MINUS_ONE);
    return 1;
  }
  if (!EA_copy_buffer_to_memory_exception(iop, ea, d->buffer.data(), (unsigned)bytes, 1)) return 0;
  SET_GPR(iop, 3, 0);
  return 1;
}

uint32_t BogusDiskWrite(IOPDesc* iop) {
  uint64_t ea, offset, bytes;
  BogusDisk* d = transfer_setup(iop, true, &ea, &offset, &bytes);
  if (!d) return 1;
  // The guest's data is fetched in full before the disk is touched, so a failed copy writes
  // nothing to it.
  if (!EA_copy_buffer_from_memory_exception(iop, ea, d->buffer.data(), (unsigned)bytes, 1))
    return 0;
  int64_t w = write_to_BogusDisk_from_buffer(d, d->buffer.data(), offset, bytes);
  SET_GPR(iop, 3, w == (int64_t)bytes ? 0 : MINUS_ONE);
  return 1;
}

// Argument 4 selects the operation and argument 5 is the plain minor, not packed with a count as
// in read and write.
uint32_t BogusDiskInfo(IOPDesc* iop) {
  uint64_t op = SimSupport_Arg(iop, 4);
  uint64_t minor = SimSupport_Arg(iop, 5);
  BogusDisk* d = disk_of(iop, minor);
  if (!d) {
    sim_do_warning(WARN_NORMAL, "BogusDisk: Info: Trying using bogus disk #%d without TCL init",
                   (int)minor);
    SET_GPR(iop, 3, MINUS_ONE);
    return 1;
  }
  // Stays the answer for an unknown operation and for a size asked of a disk that is not ready.
  uint64_t r = MINUS_ONE;
  switch (op) {
    case 0:
      // The cast through int64_t extends the sign, so a failing sync reaches the guest as 64 one
      // bits.
      r = (uint64_t)(int64_t)BogusDisk_Sync(d);
      break;
    case 1:
      r = d->ready ? 1 : 0;
      break;
    case 2:
      // This size is only reported; transfers are always counted in sectors of COW_SECTOR bytes.
      if (d->ready)
        r = (uint64_t)d->block_size;
      else
        sim_do_warning(WARN_NORMAL, "Bogus Disk: blksz req on dev %d before init", (int)minor);
      break;
    case 3:
      // In units of 1024 bytes: a 10 MiB image answers 10240.
      if (d->ready)
        r = (uint64_t)d->device_size;
      else
        sim_do_warning(WARN_NORMAL, "Bogus Disk: devsz req on dev %d before init", (int)minor);
      break;
    case 4:
      r = d->changed ? 1 : 0;
      d->changed = false;
      break;
    default:
      sim_do_warning(WARN_NORMAL, "Bogus Disk: bad info operation (%d)", (int)op);
      break;
  }
  SET_GPR(iop, 3, r);
  return 1;
}
