// Memory commands: show and set values at physical addresses, and move ranges
// of main memory to and from host files (plain, gzip, and a sparse gzip form
// that records only allocated chunks).
#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "command/command_internal.h"
#include "exec/iop_pool.h"
#include "foundation/debug_flags.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/memory_devices.h"
#include "machine/memory_map.h"
#include "memory/translate.h"
#include "processor/thread_state.h"

static constexpr uint32_t BAD_UNIT_SIZE = 0xFFFFFFFFu;

// Unit-size words; each matches in all-lower or all-upper case only.
static const struct {
  const char* name;
  uint32_t size;
} unit_sizes[] = {
    {"char", 1},
    {"byte", 1},
    {"int8", 1},
    {"1", 1},
    {"short", 2},
    {"half", 2},
    {"int16", 2},
    {"2", 2},
    {"int", 4},
    {"word", 4},
    {"int32", 4},
    {"4", 4},
    {"long", 8},
    {"longlong", 8},
    {"int64", 8},
    {"8", 8},
    {nullptr, BAD_UNIT_SIZE},
};

uint32_t ConvertMemSize2Enum(const char* name) {
  static std::unordered_map<std::string, uint32_t> table;
  if (table.empty()) {
    for (int i = 0; unit_sizes[i].name; i++) {
      std::string lower = unit_sizes[i].name, upper = lower;
      for (char& c : upper) c = (char)toupper((unsigned char)c);
      if (!table.emplace(upper, unit_sizes[i].size).second)
        sim_do_error(__FILE__, __LINE__, "1: MEMTCL_Init: non-unique name found : %s, index=%d",
                     upper.c_str(), i);
      if (lower != upper && !table.emplace(lower, unit_sizes[i].size).second)
        sim_do_error(__FILE__, __LINE__, "2: MEMTCL_Init: non-unique name found : %s, index=%d",
                     lower.c_str(), i);
    }
  }
  auto it = table.find(name ? name : "");
  return it == table.end() ? BAD_UNIT_SIZE : it->second;
}

static ThreadState* first_thread(GenericMachine* m) {
  if (!m || !m->devmgr) return nullptr;
  if (m->major_thread < 0) m->major_thread = (int)DeviceMgr__GetDeviceMajorNum(m->devmgr, "Thread");
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(m->devmgr, (uint32_t)m->major_thread, 0));
}

static ThreadState* access_thread(Selector* s) {
  GenericMachine* m = select_machine(s);
  if (m && m->mach_conf.distributed_smp_support_enable) return select_thread(s);
  return first_thread(m);
}

static void prepare_access(IOPDesc* record, AXD* axd, ThreadState* t, uint64_t address,
                           uint32_t size) {
  INITIAL_IOP(record, t);
  *axd = INITIAL_AXD;
  axd->ea = address;
  axd->pa = address;
  axd->length = (int16_t)size;
  axd->wimg = 0x2;  // coherent, not cache-inhibited
  axd->iop = record;
}

// The first address of [address, address + length) in the overflow memory
// that holds nothing stored (or lies in a device of the map), or address +
// length when every page of the range holds stored bytes. A program loaded
// above the machine's memory lives there; the rest of the overflow answers
// for every address no device claims, and a read would make its pages.
static uint64_t first_unstored_overflow(MapList* list, uint64_t address, uint64_t last) {
  MapListElement* o = list->overflow;
  if (o->mmapi != &G_MMAPI_MEMORY_OVERFLOW) return address;
  auto* memory = static_cast<const overflow_memory*>(o->context);
  if (!memory || memory->constant_reads) return address;
  for (uint64_t at = address;;) {
    if (MapList_SearchByAddr(list, at) != o || !overflow_page_present(memory, at & ~0xFFFull))
      return at;
    uint64_t next = (at | 0xFFF) + 1;
    if (next == 0 || next > last) return last + 1;
    at = next;
  }
}

// The first address of [address, address + length) that a debugger access
// cannot reach, or `length` past the end when all of it can: the range must
// lie in one device of the thread's memory map, or in stored pages of the
// overflow memory. An access is never split between devices (the part beyond
// a device would raise a machine check on the guest).
static uint64_t first_unreachable(ThreadState* t, uint64_t address, uint64_t length) {
  MemoryMap* map = MCM_Memory_Map(t->memclient ? t->memclient->mcm : nullptr);
  MapList* list = map ? map->internal_mappings : nullptr;
  MapListElement* e = list ? MapList_SearchByAddr(list, address) : nullptr;
  if (!e) return address;
  uint64_t last = address + length - 1;
  if (e == list->overflow) {
    if (last < address) return address;
    return first_unstored_overflow(list, address, last);
  }
  if (last < address || last > e->end) return e->end + 1;
  return address + length;
}

static bool reachable(Tcl_Interp* interp, ThreadState* t, uint64_t address, uint64_t length,
                      const char* newline) {
  uint64_t bad = first_unreachable(t, address, length);
  if (bad == address + length && length) return true;
  SIM_TCLPRINT(interp, "Illegal Address 0x%016lX%s", (unsigned long)bad, newline);
  return false;
}

bool Debugger_Read_Physical(ThreadState* t, uint64_t address, uint32_t size, uint64_t* value) {
  if (!t || first_unreachable(t, address, size) != address + size) return false;
  IOPDesc record;
  AXD axd;
  prepare_access(&record, &axd, t, address, size);
  return PA_Read_Memory_Effect(&record, value, &axd, 0) == 0;
}

static int MEMTCL_MemoryDisplayCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc != 3 && argc != 4) {
    SIM_TCLPRINT(interp, "display {address} [{unit-size} [repeat_count] | STRING]");
    return 0;
  }
  int ok = 0;
  int64_t repeat = argc == 4 ? (int64_t)STRING2INT_rc(argv[3], &ok) : 0;
  uint64_t address;
  if (!parse_u64_whole(argv[1], &address)) {
    SIM_TCLPRINT(interp,
                 "Error reading address got 0x%016lX from %s\n    usage: memory display [address] "
                 "[scalar-size] ",
                 (unsigned long)strtoull(argv[1], nullptr, 0), argv[1]);
    return 1;
  }
  bool string_mode = strcmp(argv[2], "STRING") == 0;
  uint32_t unit = string_mode ? 1 : ConvertMemSize2Enum(argv[2]);
  if (unit == BAD_UNIT_SIZE) {
    SIM_TCLPRINT(interp, "%s: unknown unit size %s", argv[0], argv[2]);
    return 1;
  }
  if (repeat < 0) {
    SIM_TCLPRINT(interp, "%s: repeat count must not be negative", argv[0]);
    return 1;
  }
  ThreadState* t = access_thread(static_cast<Selector*>(s));
  if (!t) return 1;
  IOPDesc record;
  AXD axd;
  if (string_mode) {
    char buffer[256];
    int n = 0;
    for (;;) {
      uint64_t v = 0;
      if (!reachable(interp, t, address + (uint64_t)n, 1, "\n")) return 1;
      prepare_access(&record, &axd, t, address + (uint64_t)n, 1);
      if (PA_Read_Memory_Effect(&record, &v, &axd, 0) != 0) {
        SIM_TCLPRINT(interp, "Illegal Address 0x%016lX\n", (unsigned long)(address + n));
        return 1;
      }
      char c = (char)v;
      buffer[n++] = (v == 0 || (v >= 0x20 && v <= 0x7E)) ? c : '.';
      if (v == 0) break;
      if (n == 256) {
        buffer[255] = 0;
        break;
      }
    }
    SIM_TCLPRINT(interp, "%s", buffer);
    return 0;
  }
  int64_t count = repeat > 0 ? repeat : 1;
  // The answer must fit in a Tcl result, and the whole range in one device.
  if ((uint64_t)count > (uint64_t)0x7FFFFFFF / (2 * unit + 3)) {
    SIM_TCLPRINT(interp, "%s: repeat count %s is too large: its answer would not fit", argv[0],
                 argv[3]);
    return 1;
  }
  if (!reachable(interp, t, address, (uint64_t)count * unit, "\n")) return 1;
  uint32_t interrupts = Interrupt_Count();
  uint64_t shown = 0;
  for (int64_t i = 0; i < count; i++) {
    if ((i & 0xFFF) == 0xFFF && Interrupt_Count() != interrupts) {
      Tcl_ResetResult(interp);
      SIM_TCLPRINT(interp, "%s: interrupted", argv[0]);
      return 1;
    }
    uint64_t v = 0;
    prepare_access(&record, &axd, t, address, unit);
    if (PA_Read_Memory_Effect(&record, &v, &axd, 0) != 0) {
      SIM_TCLPRINT(interp, "Illegal Address 0x%016lX\n", (unsigned long)address);
      return 1;
    }
    char text[64];
    SIM_TCLPRINT(interp, "%s", PelkoSizePrint(text, (int)unit, v));
    if (repeat > 0) {
      shown += unit;
      SIM_TCLPRINT(interp, "%s", shown % 16 == 0 ? "\n" : " ");
    }
    address += unit;
  }
  return 0;
}

static int MEMTCL_MemorySetCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  uint64_t address, value;
  if (!parse_u64_whole(argv[1], &address)) {
    SIM_TCLPRINT(interp,
                 "Error reading address got 0x%016lX from %s\n    usage: memory set [address] "
                 "[scalar-size] [64-bit value]",
                 (unsigned long)strtoull(argv[1], nullptr, 0), argv[1]);
    return 1;
  }
  if (!parse_u64_whole(argv[3], &value)) {
    SIM_TCLPRINT(interp,
                 "Error reading value got 0x%016lX from %s\n  usage: memory set [address] "
                 "[scalar-size] [64-bit value]",
                 (unsigned long)strtoull(argv[3], nullptr, 0), argv[3]);
    return 1;
  }
  uint32_t unit = ConvertMemSize2Enum(argv[2]);
  if (unit == BAD_UNIT_SIZE) {
    SIM_TCLPRINT(interp, "%s: unknown unit size %s", argv[0], argv[2]);
    return 1;
  }
  ThreadState* t = access_thread(static_cast<Selector*>(s));
  if (!t) return 1;
  if (!reachable(interp, t, address, unit, "")) return 1;
  IOPDesc record;
  AXD axd;
  prepare_access(&record, &axd, t, address, unit);
  uint64_t v = unit == 8 ? value : value & ((1ull << (unit * 8)) - 1);
  if (PA_Write_Memory_Effect(&record, v, &axd, 0, 0) != 0) {
    SIM_TCLPRINT(interp, "Illegal Address 0x%016lX", (unsigned long)address);
    return 1;
  }
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)value);
  return 0;
}

// ---------------------------------------------------------------------------
// File transfers over the flat memory offset: the regions taken as one range.

struct Piece {
  sim_memory* region;
  uint64_t pa;
  uint64_t length;
  bool allocated;  // the chunk holding the piece has host memory
};

static uint32_t region_count(GenericMachine* m) {
  uint32_t n = m->mach_conf.num_of_memory_regions;
  return n > MAX_NUMBER_OF_MEMORY_REGIONS ? MAX_NUMBER_OF_MEMORY_REGIONS : n;
}

// The piece starting at a flat offset, at most `left` bytes long; never
// crosses a region, a chunk or 512 MiB. False when the offset is outside.
static bool piece_at(GenericMachine* m, uint64_t offset, uint64_t left, Piece* piece) {
  uint64_t before = 0;
  for (uint32_t k = 0; k < region_count(m); k++) {
    sim_memory* r = m->s_mem ? m->s_mem[k] : nullptr;
    if (!r) continue;
    uint64_t size = (uint64_t)r->mem_size;
    if (offset < before + size) {
      uint64_t pa = r->mem_start + (offset - before);
      uint64_t len = left;
      len = std::min<uint64_t>(len, 0x20000000ull);
      len = std::min<uint64_t>(len, r->mem_end + 1 - pa);
      uint64_t chunk = (uint64_t)r->chunk_size;
      if (chunk) len = std::min<uint64_t>(len, chunk - ((pa - r->mem_start) & (chunk - 1)));
      piece->region = r;
      piece->pa = pa;
      piece->length = len;
      uint64_t index = ((pa - r->mem_start) >> r->index_shift) & (uint64_t)r->index_mask;
      piece->allocated = r->mem_Memory && r->mem_Memory[index] != nullptr;
      return true;
    }
    before += size;
  }
  return false;
}

static bool range_ok(Tcl_Interp* interp, GenericMachine* m, uint64_t offset, uint64_t count,
                     const char* what) {
  uint64_t total = m->mach_conf.memory_total_size;
  if (offset > total || count > total - offset) {
    SIM_TCLPRINT(interp,
                 "%s does not work with memory mapped address ranges (Address 0x%016lX > Memory "
                 "Size of %ld)\n",
                 what, (unsigned long)offset, (long)total);
    return false;
  }
  return true;
}

static void store_piece(GenericMachine* m, ThreadState* t, const Piece& p, const uint8_t* bytes,
                        uint64_t length, bool direct) {
  if (direct) {
    uint8_t* host =
        MEM_PA_OFFSET_TO_SIM_MEMORY(m, p.region, p.pa - p.region->mem_start, (int64_t)length);
    if (host) {
      memcpy(host, bytes, length);
      return;
    }
  }
  PA_copy_buffer_directly_to_memory(t->memclient, p.pa, bytes, (int)length, 0);
}

// The machine, offset and byte count of a file transfer, checked against the
// machine's memory; false after the failure text was appended. The gzip load
// refuses a negative count, since its count of 0 means "to the end".
enum Transfer_Kind { TRANSFER_READ, TRANSFER_READ_GZ, TRANSFER_WRITE };

static bool transfer_arguments(void* s, Tcl_Interp* interp, const char** argv, Transfer_Kind kind,
                               GenericMachine** m, uint64_t* offset, uint64_t* count) {
  *m = select_machine(static_cast<Selector*>(s));
  if (!parse_u64_whole(argv[1], offset)) {
    if (kind != TRANSFER_WRITE)
      SIM_TCLPRINT(interp,
                   "Error reading address 0x%016lX from %s\n    usage: memory fread [address] "
                   "[bytes] [filename]",
                   (unsigned long)strtoull(argv[1], nullptr, 0), argv[1]);
    else
      SIM_TCLPRINT(interp,
                   "Error reading address got 0x%016lX from %s\n    usage: memory fwrite [address] "
                   "[bytes] [filename]",
                   (unsigned long)strtoull(argv[1], nullptr, 0), argv[1]);
    return false;
  }
  int ok = 0;
  int64_t signed_count = (int64_t)STRING2INT_rc(argv[2], &ok);
  // A count that is no number read as 0, which the gzip forms take as "to
  // the end of memory".
  if (!ok) {
    SIM_TCLPRINT(interp, "%s: the byte count %s is not a number", argv[0], argv[2]);
    return false;
  }
  if (kind == TRANSFER_READ_GZ && signed_count < 0) {
    SIM_TCLPRINT(interp, "%s: the byte count must not be negative", argv[0]);
    return false;
  }
  *count = (uint64_t)signed_count;
  return *m && range_ok(interp, *m, *offset, *count, kind == TRANSFER_WRITE ? "FWrite" : "Fread");
}

static int debug_copy_counter = 0;

// Walks [offset, offset + count) one memory piece at a time, handing each to
// `step`, which returns how many of the piece's bytes it used, or -1 when it
// failed (having reported why). The walk ends at the end of the range, at a
// hole the machine does not map, or when a step used less than its piece.
// Returns the bytes done, or -1.
template <class Step>
static int64_t walk_pieces(GenericMachine* m, ThreadState* t, uint64_t offset, uint64_t count,
                           Step step) {
  uint64_t done = 0;
  while (done < count) {
    Piece p;
    if (!t || !piece_at(m, offset + done, count - done, &p)) break;
    int64_t used = step(p);
    if (used < 0) return -1;
    done += (uint64_t)used;
    if ((uint64_t)used < p.length) break;
  }
  return (int64_t)done;
}

static int file_error(Tcl_Interp* interp, const char* what, const char* name) {
  SIM_TCLPRINT(interp, "Error %s file %s\n", what, name);
  return 1;
}

static int open_error(Tcl_Interp* interp, const char* name, bool for_writing) {
  SIM_TCLPRINT(interp, "Error opening file %s for %s\n", name, for_writing ? "writing" : "reading");
  return 1;
}

// With command tracing on, each piece read from a file is also kept in a
// numbered copy under /tmp for inspection.
static void keep_debug_copy(const uint8_t* bytes, uint64_t length) {
  if (!DEBUG_ON(DEBUG_TCL_COMMANDS)) return;
  char name[64];
  snprintf(name, sizeof name, "/tmp/quendalor_fread_copy_%d", ++debug_copy_counter);
  int copy = open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (copy < 0) return;
  if (write(copy, bytes, length) < 0) {
  }
  close(copy);
}

static std::vector<uint8_t> piece_bytes(ThreadState* t, const Piece& p) {
  std::vector<uint8_t> buffer(p.length, 0);
  PA_copy_buffer_directly_from_memory(t->memclient, p.pa, buffer.data(), (int)p.length, 0);
  return buffer;
}

static int MEMTCL_MemoryFreadCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  GenericMachine* m;
  uint64_t offset, count;
  if (!transfer_arguments(s, interp, argv, TRANSFER_READ, &m, &offset, &count)) return 1;
  ThreadState* t = first_thread(m);
  int fd = open(argv[3], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return open_error(interp, argv[3], false);
  int64_t done = walk_pieces(m, t, offset, count, [&](const Piece& p) -> int64_t {
    std::vector<uint8_t> buffer(p.length);
    if (read(fd, buffer.data(), p.length) != (ssize_t)p.length) return -1;
    store_piece(m, t, p, buffer.data(), p.length, RestoreInProgress != 0);
    keep_debug_copy(buffer.data(), p.length);
    return (int64_t)p.length;
  });
  close(fd);
  if (done < 0) return file_error(interp, "reading", argv[3]);
  SIM_TCLPRINT(interp, "%ld", (long)count);
  return 0;
}

static int MEMTCL_MemoryFwriteCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 4) {
    SIM_TCLPRINT(interp, "%s: Usage {address} {bytes-to-write} {filename} {append}", argv[0]);
    return 1;
  }
  GenericMachine* m;
  uint64_t offset, count;
  if (!transfer_arguments(s, interp, argv, TRANSFER_WRITE, &m, &offset, &count)) return 1;
  ThreadState* t = first_thread(m);
  bool append = argc > 4 && (argv[4][0] == 'a' || argv[4][0] == 'A');
  int fd = open(argv[3], O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return open_error(interp, argv[3], true);
  int64_t done = walk_pieces(m, t, offset, count, [&](const Piece& p) -> int64_t {
    std::vector<uint8_t> buffer = piece_bytes(t, p);
    return write(fd, buffer.data(), p.length) == (ssize_t)p.length ? (int64_t)p.length : -1;
  });
  close(fd);
  if (done < 0) return file_error(interp, "writing", argv[3]);
  SIM_TCLPRINT(interp, "%ld", (long)count);
  return 0;
}

// RAII for gzip files: every path closes the file. A written file is closed
// explicitly at the end, since the last compressed data reaches the file only
// then and an error there must fail the command.
struct GzFile {
  gzFile f;
  explicit GzFile(const char* name, const char* mode) : f(gzopen(name, mode)) {}
  bool close() {
    gzFile g = f;
    f = nullptr;
    return g && gzclose(g) == Z_OK;
  }
  ~GzFile() {
    if (f) gzclose(f);
  }
};

static int MEMTCL_MemoryFreadgzCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  GenericMachine* m;
  uint64_t offset, count;
  if (!transfer_arguments(s, interp, argv, TRANSFER_READ_GZ, &m, &offset, &count)) return 1;
  if (count == 0) count = m->mach_conf.memory_total_size - offset;
  ThreadState* t = first_thread(m);
  GzFile gz(argv[3], "r");
  if (!gz.f) return open_error(interp, argv[3], false);
  bool direct = m->current_mode <= MODE_TURBO_WARMUP;
  // A short file ends the transfer: what it held is stored, the rest is left.
  int64_t done = walk_pieces(m, t, offset, count, [&](const Piece& p) -> int64_t {
    std::vector<uint8_t> buffer(p.length);
    int got = gzread(gz.f, buffer.data(), (unsigned)p.length);
    if (got > 0) store_piece(m, t, p, buffer.data(), (uint64_t)got, direct);
    return got;
  });
  if (done < 0) return file_error(interp, "reading", argv[3]);
  SIM_TCLPRINT(interp, "%ld bytes read into memory\n", (long)done);
  return 0;
}

static int MEMTCL_MemoryFwritegzCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  GenericMachine* m;
  uint64_t offset, count;
  if (!transfer_arguments(s, interp, argv, TRANSFER_WRITE, &m, &offset, &count)) return 1;
  if (count == 0) count = m->mach_conf.memory_total_size - offset;
  ThreadState* t = first_thread(m);
  GzFile gz(argv[3], "w");
  if (!gz.f) return open_error(interp, argv[3], true);
  int64_t done = walk_pieces(m, t, offset, count, [&](const Piece& p) -> int64_t {
    std::vector<uint8_t> buffer = p.allocated ? piece_bytes(t, p) : std::vector<uint8_t>(p.length);
    return gzwrite(gz.f, buffer.data(), (unsigned)p.length) == (int)p.length ? (int64_t)p.length
                                                                             : -1;
  });
  if (done < 0 || !gz.close()) return file_error(interp, "writing", argv[3]);
  SIM_TCLPRINT(interp, "%ld bytes written from memory\n", (long)count);
  return 0;
}

// The compressed-with-holes format: per piece a 32-bit flag, then the piece's
// bytes when the flag says the memory was allocated.
static int MEMTCL_MemoryFwritecmpCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 4) {
    SIM_TCLPRINT(interp, "%s: Usage '{address} {bytes-to-write} {compressed-filename}", argv[0]);
    return 1;
  }
  GenericMachine* m;
  uint64_t offset, count;
  if (!transfer_arguments(s, interp, argv, TRANSFER_WRITE, &m, &offset, &count)) return 1;
  ThreadState* t = first_thread(m);
  bool append = argc > 4 && (argv[4][0] == 'a' || argv[4][0] == 'A');
  GzFile gz(argv[3], append ? "a" : "w");
  if (!gz.f) return open_error(interp, argv[3], true);
  int64_t done = walk_pieces(m, t, offset, count, [&](const Piece& p) -> int64_t {
    uint32_t flag = p.allocated ? 1 : 0;
    bool good = gzwrite(gz.f, &flag, sizeof flag) == (int)sizeof flag;
    if (good && flag) {
      std::vector<uint8_t> buffer = piece_bytes(t, p);
      good = gzwrite(gz.f, buffer.data(), (unsigned)p.length) == (int)p.length;
    }
    return good ? (int64_t)p.length : -1;
  });
  if (done < 0 || !gz.close()) return file_error(interp, "writing", argv[3]);
  SIM_TCLPRINT(interp, "%ld", (long)count);
  return 0;
}

static int MEMTCL_MemoryFreadcmpCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  GenericMachine* m;
  uint64_t offset, count;
  if (!transfer_arguments(s, interp, argv, TRANSFER_READ, &m, &offset, &count)) return 1;
  ThreadState* t = first_thread(m);
  GzFile gz(argv[3], "r");
  if (!gz.f) return open_error(interp, argv[3], false);
  int64_t done = walk_pieces(m, t, offset, count, [&](const Piece& p) -> int64_t {
    uint32_t flag = 0;
    if (gzread(gz.f, &flag, sizeof flag) != (int)sizeof flag) return -1;
    if (flag) {
      std::vector<uint8_t> buffer(p.length);
      if (gzread(gz.f, buffer.data(), (unsigned)p.length) != (int)p.length) return -1;
      store_piece(m, t, p, buffer.data(), p.length, RestoreInProgress != 0);
    }
    return (int64_t)p.length;
  });
  if (done < 0) return file_error(interp, "reading", argv[3]);
  SIM_TCLPRINT(interp, "%ld", (long)count);
  return 0;
}

static int MEMTCL_MemoryUseSwap(void* s, Tcl_Interp*, int, const char**) {
  GenericMachine* m = select_machine(static_cast<Selector*>(s));
  if (!m || !m->s_mem) return 0;
  for (uint32_t k = 0; k < region_count(m); k++)
    if (m->s_mem[k]) m->s_mem[k]->use_swap = 1;
  return 0;
}

SimCmdTable* build_memoryCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("memory");
  ADD_CMD(t, "fwrite", MEMTCL_MemoryFwriteCmd, -1,
          "{address} {bytes-to-write} {filename} {append}");
  ADD_CMD(t, "use_swap", MEMTCL_MemoryUseSwap, 0, "");
  ADD_CMD(t, "fwritecmp", MEMTCL_MemoryFwritecmpCmd, -1,
          "{address} {bytes-to-write} {compressed-filename}");
  ADD_CMD(t, "fread", MEMTCL_MemoryFreadCmd, 3, "{address} {bytes-to-read} {filename}");
  ADD_CMD(t, "freadcmp", MEMTCL_MemoryFreadcmpCmd, 3,
          "{address} {bytes-to-read} {compressed-filename}");
  ADD_CMD(t, "fwritegz", MEMTCL_MemoryFwritegzCmd, 3,
          "{address} {bytes-to-write} {compressed-filename}");
  ADD_CMD(t, "freadgz", MEMTCL_MemoryFreadgzCmd, 3,
          "{address} {bytes-to-read} {compressed-filename}");
  ADD_CMD(t, "set", MEMTCL_MemorySetCmd, 3, "{address} {unit-size} {64-bit value}");
  ADD_CMD(t, "display", MEMTCL_MemoryDisplayCmd, -1, "{address} {unit-size} [repeat_count]");
  return t;
}
