// Emulated Linux system calls of standalone programs. In standalone mode the
// system-call instructions come here instead of raising the system-call
// interrupt: console descriptors go to the machine's console, descriptors the
// guest opened go to the host, and memory-management calls move the machine's
// bump pointer (the high-memory address).
//
// Host descriptors are guarded: the guest may act only on the descriptors it
// opened itself (and on 0 to 2), never on the simulator's own files, sockets
// or Tcl channels.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "exec/iop_desc.h"
#include "firmware/firmware.h"
#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "machine/memory_devices.h"
#include "machine/memory_map.h"
#include "memory/translate.h"
#include "observe/triggers.h"
#include "processor/external_services.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_domain.h"
#include "registers/registers.h"

static constexpr unsigned IO_CHUNK = 4096;

// ---------------------------------------------------------------------------
// Descriptors the guest opened.

static std::set<int> guest_fds;

static bool guest_owns(int fd) { return guest_fds.count(fd) != 0; }

void Syscall_Close_Guest_Descriptors(void) {
  for (int fd : guest_fds) close(fd);
  guest_fds.clear();
}

// PowerPC Linux uses its own values for a few open flags; the others agree
// with the host's. Guest descriptors never leak into programs the simulator
// starts.
int Syscall_Translate_Open_Flags(uint64_t f) {
  int host = (int)(f & 03);  // access mode
  static const struct {
    uint64_t ppc;
    int host;
  } bits[] = {
      {0100, O_CREAT},       {0200, O_EXCL},        {0400, O_NOCTTY},    {01000, O_TRUNC},
      {02000, O_APPEND},     {04000, O_NONBLOCK},   {010000, O_DSYNC},   {020000, O_ASYNC},
      {040000, O_DIRECTORY}, {0100000, O_NOFOLLOW}, {0400000, O_DIRECT}, {01000000, O_NOATIME},
      {04000000, O_SYNC},    {010000000, O_PATH},
  };
  for (const auto& b : bits)
    if (f & b.ppc) host |= b.host;
  return host | O_CLOEXEC;
}

// ---------------------------------------------------------------------------

static uint64_t gpr(IOPDesc* iop, int n) { return iGET_GPR(iop, n); }

static void copy_from_guest(IOPDesc* iop, uint64_t ea, uint8_t* dst, unsigned length) {
  EA_copy_buffer_from_memory(iop, ea, dst, length);
}

static void copy_to_guest(IOPDesc* iop, uint64_t ea, const uint8_t* src, unsigned length) {
  EA_copy_buffer_to_memory(iop, ea, src, length);
}

static void read_path(IOPDesc* iop, uint64_t ea, char* path, unsigned size) {
  path[0] = 0;
  EA_copy_string_from_memory(iop, ea, path, size);
  path[size - 1] = 0;
}

// One field of a stat block, most significant byte first, through the data
// path with interrupts enabled and without byte reversal.
static void store_field(IOPDesc* iop, uint64_t ea, unsigned length, uint64_t value) {
  iop->data_axd = INITIAL_AXD;
  iop->data_axd.ea = ea;
  iop->data_axd.length = (int16_t)length;
  iop->data_axd.func = MMU_STORE;
  iop->data_axd.iop = iop;
  uint32_t status = EA_Write_Memory_Reg_Part1(iop, 1);
  EA_Write_Memory_Reg_Part2(iop, value, 1, status);
}

static void write_stat64(IOPDesc* iop, uint64_t ea, const struct stat* st, bool le) {
  auto sizes = [le](uint64_t v) { return le ? __builtin_bswap64(v) : v; };
  store_field(iop, ea + 0, 8, st->st_dev);
  store_field(iop, ea + 8, 8, st->st_ino);
  store_field(iop, ea + 16, 8, st->st_nlink);
  store_field(iop, ea + 24, 4, st->st_mode);
  store_field(iop, ea + 28, 4, st->st_uid);
  store_field(iop, ea + 32, 4, st->st_gid);
  store_field(iop, ea + 40, 8, st->st_rdev);
  store_field(iop, ea + 48, 8, sizes((uint64_t)st->st_size));
  store_field(iop, ea + 56, 8, sizes((uint64_t)st->st_blksize));
  store_field(iop, ea + 64, 8, sizes((uint64_t)st->st_blocks));
  store_field(iop, ea + 72, 8, (uint64_t)st->st_atime);
  store_field(iop, ea + 88, 8, (uint64_t)st->st_mtime);
  store_field(iop, ea + 104, 8, (uint64_t)st->st_ctime);
}

static void write_stat32(IOPDesc* iop, uint64_t ea, const struct stat* st) {
  const uint64_t values[] = {st->st_dev,
                             st->st_ino,
                             st->st_nlink,
                             st->st_mode,
                             st->st_uid,
                             st->st_gid,
                             st->st_rdev,
                             (uint64_t)st->st_size,
                             (uint64_t)st->st_blksize,
                             (uint64_t)st->st_blocks};
  for (unsigned i = 0; i < 10; i++) store_field(iop, ea + 4 * i, 4, (uint32_t)values[i]);
  store_field(iop, ea + 40, 4, (uint32_t)st->st_atime);
  store_field(iop, ea + 48, 4, (uint32_t)st->st_mtime);
  store_field(iop, ea + 56, 4, (uint32_t)st->st_ctime);
}

static void write_statblock64(IOPDesc* iop, uint64_t ea, const struct stat* st) {
  store_field(iop, ea + 0, 2, (uint16_t)st->st_dev);
  store_field(iop, ea + 12, 4, 0);
  store_field(iop, ea + 16, 4, st->st_mode);
  store_field(iop, ea + 20, 4, (uint32_t)st->st_nlink);
  store_field(iop, ea + 24, 4, st->st_uid);
  store_field(iop, ea + 28, 4, st->st_gid);
  store_field(iop, ea + 32, 2, (uint16_t)st->st_rdev);
  store_field(iop, ea + 44, 8, (uint64_t)st->st_size);
  store_field(iop, ea + 52, 4, (uint32_t)st->st_blksize);
  store_field(iop, ea + 56, 4, (uint32_t)st->st_blocks);
  store_field(iop, ea + 64, 4, (uint32_t)st->st_atime);
  store_field(iop, ea + 72, 4, (uint32_t)st->st_mtime);
  store_field(iop, ea + 80, 4, (uint32_t)st->st_ctime);
  store_field(iop, ea + 88, 8, st->st_ino);
}

static bool address_in_memory(GenericMachine* M, uint64_t address) {
  const machine_config& c = M->mach_conf;
  uint64_t region = c.memory_region_id_shift < 64 ? address >> c.memory_region_id_shift : 0;
  if (region >= c.num_of_memory_regions || region >= MAX_NUMBER_OF_MEMORY_REGIONS) return false;
  return address >= c.memory_regions[region].start && address <= c.memory_regions[region].end;
}

static void console_write(ConsoleDevice* console, const uint8_t* bytes, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) Console_Write(console, bytes[i]);
}

static const char uname_fields[5][65] = {"Linux", "localhost", "4.4.0", "Pelko-System", "ppc"};

static void check_table_once(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < NUM_SYSCALL_INFO - 1; i++)
      if (syscall_info[i].number != (uint64_t)i)
        sim_do_error(__FILE__, __LINE__, "syscall_info tables id (%d) differs from index(%d)",
                     (int)syscall_info[i].number, i);
  });
}

void HandleSystemCall(IOPDesc* iop) {
  ThreadState* T = iop->T;
  GenericMachine* M = T->M;
  uint64_t msr = iGET_MSR(iop);
  bool le = msr & MSR_LE;
  bool sf = msr & MSR_SF;
  check_table_once();
  uint64_t number = gpr(iop, 0);
  Thread_sync_time(T, "system-call");
  if (Trigger_Syscall__Check(M, T, (int32_t)number) != 0) return;

  ConsoleDevice* console = Get_Console(M);
  uint64_t a0 = gpr(iop, 3), a1 = gpr(iop, 4), a2 = gpr(iop, 5);
  switch ((uint32_t)number) {
    case 1:
    case 234:
      Stop_The_Simulation(STOP_SIM_SYSCALL);
      SET_GPR(iop, 3, 0);
      break;

    case 3: {  // read
      int fd = (int32_t)a0;
      int64_t count = (int64_t)a2;
      if (fd == 1 || fd == 2) {
        int32_t n = (int32_t)a2;
        if (n > (int32_t)IO_CHUNK) n = IO_CHUNK;
        if (console && n >= 1) {
          std::vector<uint8_t> buffer((size_t)n);
          for (int32_t i = 0; i < n; i++) buffer[(size_t)i] = (uint8_t)Console_Read(console);
          copy_to_guest(iop, a1, buffer.data(), (unsigned)n);
        }
        SET_GPR(iop, 3, (uint64_t)(int64_t)n);
        break;
      }
      if ((fd != 0 && !guest_owns(fd)) || count < 0) {
        SET_GPR(iop, 3, (uint64_t)-1);
        break;
      }
      // Copy only what the host delivered; larger counts are read in pieces.
      uint8_t buffer[IO_CHUNK];
      int64_t total = 0;
      while (total < count) {
        size_t want = (size_t)std::min<int64_t>(count - total, IO_CHUNK);
        ssize_t got = read(fd, buffer, want);
        if (got < 0) {
          if (total == 0) total = -1;
          break;
        }
        if (got == 0) break;
        copy_to_guest(iop, a1 + (uint64_t)total, buffer, (unsigned)got);
        total += got;
        if ((size_t)got < want) break;
      }
      SET_GPR(iop, 3, (uint64_t)total);
      break;
    }

    case 4: {  // write
      int fd = (int32_t)a0;
      if (fd == 1 || fd == 2) {
        int64_t n = (int32_t)a2;
        if (n < 0) {
          SET_GPR(iop, 3, (uint64_t)-1);
          break;
        }
        uint8_t buffer[IO_CHUNK];
        for (int64_t done = 0; done < n;) {
          unsigned piece = (unsigned)std::min<int64_t>(n - done, IO_CHUNK);
          copy_from_guest(iop, a1 + (uint64_t)done, buffer, piece);
          if (console) console_write(console, buffer, piece);
          done += piece;
        }
        SET_GPR(iop, 3, (uint64_t)n);
        break;
      }
      sim_do_error(__FILE__, __LINE__, "SYSCALL: write cannot handle fd == %d yet.", fd);
      break;
    }

    case 5: {  // open
      char path[IO_CHUNK];
      read_path(iop, a0, path, sizeof path);
      if (strcmp(path, "/dev/tty") == 0) {
        sim_do_warning(WARN_SERIOUS,
                       "1: SYSCALL -- open(\"%s\", 0%o) call unsupported, returning 1 (stdout)",
                       path, (unsigned)a1);
        SET_GPR(iop, 3, 1);
        break;
      }
      if (strcmp(path, "/etc/ld.so.cache") == 0) {
        sim_do_warning(WARN_SERIOUS, "1: SYSCALL -- open(\"%s\", 0%o) ld.so.cache unsupported",
                       path, (unsigned)a1);
        SET_GPR(iop, 3, (uint64_t)-1);
        break;
      }
      std::string host_path = path;
      if (standalone_libpath[0] && strncmp(path, "/lib64/", 7) == 0) {
        const char* last = strrchr(path, '/');
        host_path = std::string(standalone_libpath) + "/" + (last ? last + 1 : path);
      }
      int fd = open(host_path.c_str(), Syscall_Translate_Open_Flags(a1), 0644);
      if (fd >= 0) guest_fds.insert(fd);
      SET_GPR(iop, 3, (uint64_t)(int64_t)fd);
      break;
    }

    case 6: {  // close
      int fd = (int32_t)a0;
      int rc;
      if (fd >= 0 && fd <= 2) {
        rc = 0;  // the simulator's own standard streams stay open
      } else if (guest_owns(fd)) {
        guest_fds.erase(fd);
        rc = close(fd);
      } else {
        rc = -1;
      }
      SET_GPR(iop, 3, (uint64_t)(int64_t)rc);
      break;
    }

    case 20:
    case 24:
    case 47:
    case 49:
    case 50:
      SET_GPR(iop, 3, 1);
      break;

    case 33: {  // access
      char path[IO_CHUNK];
      read_path(iop, a0, path, sizeof path);
      SET_GPR(iop, 3, 2);
      break;
    }

    case 45: {  // brk
      if (a0 == 0) {
        SET_GPR(iop, 3, M->LoaderHighMem);
      } else if (!address_in_memory(M, a0)) {
        // A refused break answers the current one, as Linux does: a C library
        // compares the answer with the address it asked for, and would take -1
        // for a successful move to the top of the address space.
        SET_GPR(iop, 3, M->LoaderHighMem);
      } else {
        if (a0 > M->LoaderHighMem) M->LoaderHighMem = a0;
        SET_GPR(iop, 3, a0);
      }
      break;
    }

    case 54:
      SET_GPR(iop, 3, 0);
      break;

    case 78: {  // gettimeofday, exactly from the processor's cycle count
      ProcessorState* P = T->processor;
      time_domain* td = P->cpu_time_domain;
      uint64_t c = GenericMachine__Current_Cycles(M, td);
      uint64_t f = td && td->fs ? evaluate_frequency_ratio(td->fs) : 0;
      uint64_t s = 0, u = 0;
      if (f) {
        s = c / f;
        u = (uint64_t)(((unsigned __int128)(c - s * f) * 1000000u) / f);
      }
      unsigned width = sf ? 8 : 4;
      Write_Mapped_Memory_Reg(T->memclient, a0, (int)width, s, 0, 0);
      Write_Mapped_Memory_Reg(T->memclient, a0 + width, (int)width, u, 0, 0);
      break;
    }

    case 85: {  // readlink
      char path[IO_CHUNK];
      read_path(iop, a0, path, sizeof path);
      if (strcmp(path, "/proc/self/exe") == 0) {
        static const char exe[] = "/exename";
        copy_to_guest(iop, a1, reinterpret_cast<const uint8_t*>(exe), sizeof exe);
        SET_GPR(iop, 3, 8);
      } else {
        SET_GPR(iop, 3, (uint64_t)-1);
        sim_do_error(__FILE__, __LINE__, "SYSCALL: readlink cannot handle path != %s yet.",
                     "/proc/self/exe");
      }
      break;
    }

    case 90: {  // mmap
      uint64_t length = a1, flags = gpr(iop, 6), offset = gpr(iop, 8);
      int fd = (int32_t)gpr(iop, 7);
      (void)a2;  // protection is not modelled
      if (offset & 0xFFFF) {
        SET_GPR(iop, 3, (uint64_t)-1);
        break;
      }
      uint64_t address = a0;
      if (!(flags & 0x10)) {
        address = M->LoaderHighMem;
        M->LoaderHighMem += length;
      }
      if (flags & 0x20) {
        SET_GPR(iop, 3, address);
        break;
      }
      if (!guest_owns(fd)) {
        SET_GPR(iop, 3, (uint64_t)-1);
        break;
      }
      int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (dup_fd < 0 || lseek(dup_fd, (off_t)offset, SEEK_SET) < 0) {
        if (dup_fd >= 0) close(dup_fd);
        SET_GPR(iop, 3, (uint64_t)-1);
        break;
      }
      uint8_t buffer[IO_CHUNK];
      uint64_t mapped = 0;
      bool failed = false;
      while (mapped < length) {
        size_t want = (size_t)std::min<uint64_t>(length - mapped, IO_CHUNK);
        ssize_t got = read(dup_fd, buffer, want);
        if (got < 0) {
          failed = true;
          break;
        }
        if (got == 0) {
          sim_do_warning(WARN_NORMAL, "Reached end of file. size_mapped = 0x%016lX ",
                         (unsigned long)(length - mapped));
          break;
        }
        copy_to_guest(iop, address + mapped, buffer, (unsigned)got);
        mapped += (uint64_t)got;
      }
      close(dup_fd);
      SET_GPR(iop, 3, failed ? (uint64_t)-1 : address);
      break;
    }

    case 91:
    case 125:
      SET_GPR(iop, 3, 0);
      break;

    case 106:
    case 195: {  // stat, stat64: the path is read and not used
      char path[1024];
      PA_read_string_NoEffect(iop, a0, path, sizeof path, a0);
      struct stat zero;
      memset(&zero, 0, sizeof zero);
      if ((uint32_t)number == 106)
        write_stat64(iop, a1, &zero, false);
      else
        write_statblock64(iop, a1, &zero);
      SET_GPR(iop, 3, 0);
      break;
    }

    case 108:
    case 197: {  // fstat, fstat64
      int fd = (int32_t)a0;
      struct stat st;
      if ((fd > 2 && !guest_owns(fd)) || fstat(fd, &st) != 0) {
        SET_GPR(iop, 3, (uint64_t)-1);
        break;
      }
      if ((uint32_t)number == 197)
        write_statblock64(iop, a1, &st);
      else if (sf)
        write_stat64(iop, a1, &st, le);
      else
        write_stat32(iop, a1, &st);
      SET_GPR(iop, 3, 0);
      break;
    }

    case 122:  // uname
      copy_to_guest(iop, a0, reinterpret_cast<const uint8_t*>(uname_fields), sizeof uname_fields);
      SET_GPR(iop, 3, 0);
      break;

    case 146: {  // writev
      int fd = (int32_t)a0;
      if (fd != 1 && fd != 2) {
        SET_GPR(iop, 3, (uint64_t)-1);
        sim_do_error(__FILE__, __LINE__, "SYSCALL: writev cannot handle fd == %d yet.", fd);
        break;
      }
      int32_t count = (int32_t)a2;
      uint64_t total = 0;
      if (console && count > 0) {
        uint8_t buffer[IO_CHUNK];
        for (int32_t i = 0; i < count; i++) {
          uint8_t entry[16];
          copy_from_guest(iop, a1 + 16 * (uint64_t)i, entry, 16);
          uint64_t base = 0, length = 0;
          for (int b = 0; b < 8; b++) {
            base = le ? base | ((uint64_t)entry[b] << (8 * b)) : (base << 8) | entry[b];
            length =
                le ? length | ((uint64_t)entry[8 + b] << (8 * b)) : (length << 8) | entry[8 + b];
          }
          for (uint64_t done = 0; done < length;) {
            unsigned piece = (unsigned)std::min<uint64_t>(length - done, IO_CHUNK);
            copy_from_guest(iop, base + done, buffer, piece);
            console_write(console, buffer, piece);
            done += piece;
          }
          total += length;
        }
      }
      SET_GPR(iop, 3, total);
      break;
    }

    default:
      if (number < NUM_SYSCALL_INFO - 1)
        sim_do_warning(WARN_NORMAL, "1: Unsupported system call %ld - %s", (long)number,
                       syscall_info[number].name);
      else
        sim_do_warning(WARN_NORMAL, "2: Unsupported system call %ld", (long)number);
      break;
  }
}
