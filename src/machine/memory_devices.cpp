// Main memory regions (lazily mapped chunks), the RAM page, ROM, holes, FBAR
// regions and the overflow agent.
#include "machine/memory_devices.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"

// ---------------------------------------------------------------------------
// Big-endian helpers.

static uint64_t load_be(const uint8_t* p, int n) {
  // The first byte ends up most significant: bytes 12 34 with n = 2 give 0x1234. A count of 0
  // gives 0, and n may not exceed 8 or the leading bytes are shifted out.
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

// Fills from the last byte backwards, taking the low byte of v each time, so the bytes of v above
// n are dropped: n = 2 and v = 0x12345 store 23 45.
static void store_be(uint8_t* p, int n, uint64_t v) {
  for (int i = n - 1; i >= 0; i--) {
    p[i] = (uint8_t)v;
    v >>= 8;
  }
}

// Rounds up to a power of two: 5 gives 8, 4096 stays 4096, and both 0 and 1 give 1. Above 2^63 the
// shift drops the only set bit, so the loop ends on p == 0 and the result is 0.
static uint64_t pow2_at_least(uint64_t x) {
  uint64_t p = 1;
  while (p < x && p != 0) p <<= 1;
  return p;
}

// Rounds down, so it is the exact shift only for a power of two: 4096 gives 12. Both 0 and 1 give
// 0.
static int log2_of(uint64_t x) {
  int n = 0;
  while (x > 1) {
    x >>= 1;
    n++;
  }
  return n;
}

// Smallest divisor of size that is at least cs (size itself at worst).
static int64_t smallest_divisor_at_least(int64_t size, int64_t cs) {
  // cs must be positive here, since it is the divisor of the remainder; chunk_setup guarantees
  // that.
  if (size <= 0 || size % cs == 0) return cs;
  int64_t best = size;
  // Divisors come in pairs d and size / d, so looking up to the square root sees them all. For
  // size 12288 and cs 5000, d = 2 gives q = 6144, the smallest divisor that is large enough.
  for (int64_t d = 1; d * d <= size; d++) {
    if (size % d) continue;
    int64_t q = size / d;
    if (d >= cs && d < best) best = d;
    if (q >= cs && q < best) best = q;
  }
  return best;
}

// ---------------------------------------------------------------------------
// Chunked regions (memory and FBAR share them).

enum class ChunkKind { Memory, Fbar };

// Works out how the region is cut into chunks and allocates the empty chunk table; the chunks
// themselves are mapped by chunk_ptr on first touch. The result is 0 only for a null context, as
// running out of memory here is a panic.
static int chunk_setup(GenericMachine* M, sim_memory* m, int id, ChunkKind kind) {
  if (!m) return 0;
  // A context shared by several maps is set up once.
  if (m->mem_Memory) return 1;
  m->M = M;
  m->region_id = id;
  // Without data one page stands in for the whole region, and chunk_ptr sends each access to its
  // start.
  int64_t size = memoryDataless ? 4096 : m->mem_size;
  int64_t cs = M ? (int64_t)M->mach_conf.memory_alloc_size : 0;
  // With no configured chunk size, or one larger than the region, the region is a single chunk. An
  // empty region still gets a positive chunk size, which the division below needs.
  if (cs <= 0 || cs > size) {
    cs = size;
    if (size <= 0) cs = 0x100000;
  }
  cs = smallest_divisor_at_least(size, cs);
  // chunk_ptr finds a chunk with a shift and a mask, which works only for a power of two. Any
  // other size falls back to one chunk for the region: 12288 bytes with a chunk size of 6144
  // become a single chunk of 12288.
  if (size > cs && (cs & (cs - 1)) != 0) cs = size;
  // Chunks are mapped separately and the resolve functions hand out whole 4K pages, so a chunk is
  // never smaller than a page.
  if (cs < 4096) cs = 4096;
  m->chunk_size = cs;
  m->num_chunks = (size < cs) ? 1 : (int)(size / cs);
  if (m->num_chunks == 1) {
    // A zero shift and mask make the index 0 for any offset. The offset mask is the size rounded
    // up to a power of two, less one, so it can let through offsets past the end: size 0x3000
    // gives mask 0x3FFF, and the comparison with chunk_size in chunk_ptr refuses 0x3000 and above.
    m->index_shift = 0;
    m->index_mask = 0;
    m->offset_mask = size > 0 ? pow2_at_least((uint64_t)size) - 1 : 0;
  } else {
    m->index_shift = log2_of((uint64_t)cs);
    // The mask covers the next power of two, so it can yield an index with no chunk: 3 chunks give
    // mask 3, and index 3 is refused by the num_chunks test in chunk_ptr.
    m->index_mask = (int)(pow2_at_least((uint64_t)m->num_chunks) - 1);
    m->offset_mask = (uint64_t)cs - 1;
  }
  // The table must start zeroed, because a null entry means the chunk is not mapped yet. A
  // non-null table is also what marks the context as set up.
  m->mem_Memory = TYPED_CALLOC(uint8_t*, m->num_chunks);
  m->fds = TYPED_MALLOC(int, m->num_chunks);
  if (!m->mem_Memory || !m->fds)
    SIM_PANIC(kind == ChunkKind::Memory ? "Memory_Region_Init: couldn't allocate memory"
                                        : "FBar_Region_Init: couldn't allocate memory");
  // 0 is a valid descriptor, so -1 marks a chunk without a file; chunk_quit closes only those from
  // 0 up.
  for (int i = 0; i < m->num_chunks; i++) m->fds[i] = -1;
  return 1;
}

// A private backing file for one chunk: an anonymous memory file, or when the
// host has none, an unlinked temporary file only this user can open.
static int open_chunk_file(int region, int chunk) {
  // The process, region and chunk numbers tell the files apart when looking at the process's
  // mappings. For a memory file the name is only a label and need not be unique.
  char name[128];
  snprintf(name, sizeof name, "pelko_memory_%d_%d_%d", (int)getpid(), region, chunk);
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd >= 0) return fd;
  const char* dir = getenv("TMPDIR");
  char path[4096];
  // mkostemp replaces the six X's in place, so path holds the real name afterwards and can be
  // unlinked.
  snprintf(path, sizeof path, "%s/%s_XXXXXX", (dir && *dir) ? dir : "/tmp", name);
  fd = mkostemp(path, O_CLOEXEC);  // mode 0600
  // The name goes at once, but the storage lives on while the descriptor or a mapping of it is
  // open, so nothing is left behind even if the process dies.
  if (fd >= 0) unlink(path);
  return fd;
}

// Ends the simulation after listing what had been allocated. As it does not return, chunk_ptr
// needs no error path after calling it.
[[noreturn]] static void chunk_failure(sim_memory* m, int i, ChunkKind kind, const char* what) {
  SIM_ERROR("%s", kind == ChunkKind::Memory ? "MCM_Memory_Allocate_A_Chunk: Can't allocate memory."
                                            : "MCM_FBar_Allocate_A_Chunk: Can't allocate memory.");
  SIM_ERROR("\t%s: %s", what, strerror(errno));
  SIM_ERROR("\tTrying to allocate chunk %d of size 0x%016lX for range 0x%016lX to 0x%016lX", i,
            (unsigned long)m->chunk_size, (unsigned long)(i * m->chunk_size),
            (unsigned long)((i + 1) * m->chunk_size - 1));
  int count = 0;
  // A non-null entry is a mapped chunk, so this counts the chunks that were touched before the
  // failure, not the size of the region.
  for (int k = 0; k < m->num_chunks; k++)
    if (m->mem_Memory[k]) {
      count++;
      SIM_ERROR("\tchunk %d already allocated (0x%016lX bytes)", k, (unsigned long)m->chunk_size);
    }
  SIM_ERROR("\ttotal: %d chunks already allocated (0x%016lX bytes)", count,
            (unsigned long)(count * m->chunk_size));
  Sim_Quit(1);
}

// The one way from a region offset to host memory, mapping the chunk on first touch. It returns
// null when the region is not set up, or when the range crosses a chunk or runs past its end; the
// read and write functions then go byte by byte.
static uint8_t* chunk_ptr(sim_memory* m, uint64_t offset, int64_t length, ChunkKind kind) {
  if (!m || !m->mem_Memory) return nullptr;
  if (memoryDataless) offset = 0;
  // A length below 1 counts as one byte, so that the last byte computed below does not fall before
  // the first.
  if (length < 1) length = 1;
  int i = (int)((offset >> m->index_shift) & (uint64_t)m->index_mask);
  // Compares the chunk of the last byte with that of the first, since neighbouring chunks are
  // separate host mappings. With 4M chunks, 4 bytes at 0x3FFFFE start in chunk 0 and end at
  // 0x400001 in chunk 1, so no single pointer can serve them.
  int j = (int)(((offset + (uint64_t)length - 1) >> m->index_shift) & (uint64_t)m->index_mask);
  if (i != j) {
    sim_do_warning(WARN_NORMAL, "memory access across chunks");
    return nullptr;
  }
  if (i >= m->num_chunks) return nullptr;
  // Needed mostly for a single chunk, whose offset mask may reach past the chunk's end.
  if ((offset & m->offset_mask) + (uint64_t)length > (uint64_t)m->chunk_size) return nullptr;
  if (!m->mem_Memory[i]) {
    void* p;
    // With use_swap the chunk is anonymous memory and has no descriptor, so its entry in fds stays
    // -1. Otherwise it is backed by a file of its own.
    if (m->use_swap) {
      p = mmap(nullptr, (size_t)m->chunk_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
               -1, 0);
      if (p == MAP_FAILED) chunk_failure(m, i, kind, "mmap");
    } else {
      int fd = open_chunk_file(m->region_id, i);
      if (fd < 0) chunk_failure(m, i, kind, "open");
      // A new file is empty, and touching a mapping beyond the end of its file raises a bus error,
      // so it is grown before use. The added bytes read as zero.
      if (ftruncate(fd, m->chunk_size) != 0) {
        close(fd);
        chunk_failure(m, i, kind, "ftruncate");
      }
      p = mmap(nullptr, (size_t)m->chunk_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p == MAP_FAILED) {
        close(fd);
        chunk_failure(m, i, kind, "mmap");
      }
      // The descriptor stays open beside the mapping and belongs to the region until chunk_quit
      // closes it.
      m->fds[i] = fd;
    }
    // The entry is set only once the mapping has succeeded, so a non-null entry can be used
    // without further checks.
    m->mem_Memory[i] = static_cast<uint8_t*>(p);
  }
  return m->mem_Memory[i] + (offset & m->offset_mask);
}

// Reads a big-endian value and always reports success: bytes that have no chunk behind them read
// as 0 instead of failing the access.
static int chunk_read(sim_memory* m, uint64_t offset, uint64_t* value, int length, ChunkKind kind) {
  uint8_t* p = chunk_ptr(m, offset, length, kind);
  if (p) {
    *value = (length == 1 || length == 2 || length == 4 || length == 8) ? load_be(p, length) : 0;
    return 1;
  }
  // Reached when no single pointer covers the range. Each byte is looked up alone, so a value that
  // straddles two chunks is put together from both, first byte most significant.
  uint64_t v = 0;
  for (int k = 0; k < length; k++) {
    uint8_t* b = chunk_ptr(m, offset + k, 1, kind);
    v = (v << 8) | (b ? *b : 0);
  }
  *value = v;
  return 1;
}

// The counterpart of chunk_read. It too always returns 1, and bytes with no chunk behind them are
// dropped.
static int chunk_write(sim_memory* m, uint64_t offset, uint64_t value, int length, ChunkKind kind) {
  uint8_t* p = chunk_ptr(m, offset, length, kind);
  if (p) {
    store_be(p, length, value);
    return 1;
  }
  for (int k = 0; k < length; k++) {
    uint8_t* b = chunk_ptr(m, offset + k, 1, kind);
    // Picks the bytes from the top down to keep big-endian order: for length 4, k = 0 takes bits
    // 24 to 31 and k = 3 the lowest byte.
    if (b) *b = (uint8_t)(value >> (8 * (length - 1 - k)));
  }
  return 1;
}

static int chunk_block_read(sim_memory* m, uint64_t offset, uint64_t length, void* buffer,
                            ChunkKind kind) {
  // There is no content to copy, so the caller's buffer is left as it was.
  if (memoryDataless) return 1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // One copy when the block lies within a chunk. The upper limit keeps the cast to a signed length
  // from turning negative, and a zero length goes to the loop below, which then does nothing.
  if (uint8_t* p = (length > 0 && length < (uint64_t)INT64_MAX)
                       ? chunk_ptr(m, offset, (int64_t)length, kind)
                       : nullptr) {
    memcpy(out, p, length);
    return 1;
  }
  // A block over several chunks is copied bytewise, with zeros for bytes that have no memory.
  for (uint64_t k = 0; k < length; k++) {
    uint8_t* b = chunk_ptr(m, offset + k, 1, kind);
    out[k] = b ? *b : 0;
  }
  return 1;
}

static int chunk_block_write(sim_memory* m, uint64_t offset, uint64_t length, const void* buffer,
                             ChunkKind kind) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  if (uint8_t* p = (length > 0 && length < (uint64_t)INT64_MAX)
                       ? chunk_ptr(m, offset, (int64_t)length, kind)
                       : nullptr) {
    memcpy(p, in, length);
    return 1;
  }
  for (uint64_t k = 0; k < length; k++)
    if (uint8_t* b = chunk_ptr(m, offset + k, 1, kind)) *b = in[k];
  return 1;
}

// Releases everything chunk_setup and chunk_ptr acquired, then the context itself, so c is invalid
// afterwards. A region that was never set up has null tables, which both loops test for.
static void chunk_quit(sim_memory* m) {
  if (!m) return;
  // At exit the system unmaps everything in one go.
  for (int i = 0; m->mem_Memory && i < m->num_chunks && !pelko_memory_kept_until_exit(); i++)
    if (m->mem_Memory[i]) munmap(m->mem_Memory[i], (size_t)m->chunk_size);
  // Descriptors are closed even when the mappings are kept until exit; a mapping stays usable
  // after its descriptor is closed.
  for (int i = 0; m->fds && i < m->num_chunks; i++)
    if (m->fds[i] >= 0) {
      close(m->fds[i]);
      m->fds[i] = -1;
    }
  PELKO_FREE(m->mem_Memory);
  PELKO_FREE(m->fds);
  PELKO_FREE(m);
}

// Records only the range. Until chunk_setup has run the chunk table is null, so chunk_ptr returns
// null, reads give 0 and writes are lost.
static sim_memory* region_new(uint64_t start, uint64_t end) {
  sim_memory* m = TYPED_CALLOC(sim_memory, 1);
  if (!m) return nullptr;
  m->mem_start = start;
  m->mem_end = end;
  // The end address is inclusive, hence the 1: 0x1000 to 0x1FFF is 0x1000 bytes.
  m->mem_size = (int64_t)(end - start + 1);
  return m;
}

// ---------------------------------------------------------------------------
// G_MMAPI_MEMORY

static void* MEMORY_INIT_MMAPI_FUNCTION(const char*, PropertyList*, InstanceLink*, uint64_t start,
                                        uint64_t end) {
  return region_new(start, end);
}
static void MEMORY_QUIT_MMAPI_FUNCTION(void* c) { chunk_quit(static_cast<sim_memory*>(c)); }
static int MEMORY_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t* v, int len,
                                      uint32_t) {
  return chunk_read(static_cast<sim_memory*>(c), off, v, len, ChunkKind::Memory);
}
static int MEMORY_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t v, int len,
                                       uint32_t) {
  return chunk_write(static_cast<sim_memory*>(c), off, v, len, ChunkKind::Memory);
}
static int MEMORY_BLOCK_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t len,
                                            void* buf) {
  return chunk_block_read(static_cast<sim_memory*>(c), off, len, buf, ChunkKind::Memory);
}
static int MEMORY_BLOCK_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t len,
                                             const void* buf) {
  return chunk_block_write(static_cast<sim_memory*>(c), off, len, buf, ChunkKind::Memory);
}
static void* MEMORY_RESOLVE_MMAPI_FUNCTION(MemoryClient*, void* c, uint64_t off) {
  // Asks for a full page, so the pointer is good for 4096 bytes from off. An offset inside the
  // last page of a chunk but not at its start gets null, since the page's worth would cross the
  // end. Resolving also maps the chunk if it was untouched.
  return chunk_ptr(static_cast<sim_memory*>(c), off, 4096, ChunkKind::Memory);
}

// Calls follow the order init, MEMORY_SETUP_FUNCTION, accesses, quit. The handlers are thin
// wrappers that add the chunk kind to the shared chunk functions.
MMAPIentry_s G_MMAPI_MEMORY = {MMAPI_VERSION,
                               MEMORY_INIT_MMAPI_FUNCTION,
                               MEMORY_QUIT_MMAPI_FUNCTION,
                               MEMORY_READ_MMAPI_FUNCTION,
                               MEMORY_WRITE_MMAPI_FUNCTION,
                               MEMORY_BLOCK_READ_MMAPI_FUNCTION,
                               MEMORY_BLOCK_WRITE_MMAPI_FUNCTION,
                               MEMORY_RESOLVE_MMAPI_FUNCTION};

int MEMORY_SETUP_FUNCTION(GenericMachine* M, sim_memory* m, int region_id) {
  return chunk_setup(M, m, region_id, ChunkKind::Memory);
}

// The pointer covers length bytes and no more, because the next chunk may lie anywhere in host
// memory. Callers must handle null for ranges that chunk_ptr refuses.
uint8_t* MEM_PA_OFFSET_TO_SIM_MEMORY(GenericMachine*, sim_memory* m, uint64_t offset,
                                     int64_t length) {
  return chunk_ptr(m, offset, length, ChunkKind::Memory);
}

// Finds the region from the top bits of the address instead of searching: with a shift of 32,
// address 0x180000000 can only lie in region 1.
int VALID_SYSTEM_PA_ADDRESS(GenericMachine* M, uint64_t address) {
  if (!M) return 0;
  const machine_config& c = M->mach_conf;
  // Shifting a 64-bit value by 64 or more is undefined in C++, so such a shift is taken as a
  // single region 0.
  uint64_t index = c.memory_region_id_shift >= 64 ? 0 : address >> c.memory_region_id_shift;
  // The index must be below both the configured count and the array's capacity before it is used
  // as a subscript.
  if (index >= c.num_of_memory_regions || index >= MAX_NUMBER_OF_MEMORY_REGIONS) return 0;
  // The slot picked by the index may be only partly filled, so the address is still compared with
  // the region's bounds, both inclusive.
  return c.memory_regions[index].start <= address && address <= c.memory_regions[index].end;
}

// ---------------------------------------------------------------------------
// G_MMAPI_FBAR

static void* FBAR_INIT_MMAPI_FUNCTION(const char*, PropertyList*, InstanceLink*, uint64_t start,
                                      uint64_t end) {
  return region_new(start, end);
}
static void FBAR_QUIT_MMAPI_FUNCTION(void* c) { chunk_quit(static_cast<sim_memory*>(c)); }
static int FBAR_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t* v, int len,
                                    uint32_t) {
  return chunk_read(static_cast<sim_memory*>(c), off, v, len, ChunkKind::Fbar);
}
static int FBAR_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t v, int len,
                                     uint32_t) {
  return chunk_write(static_cast<sim_memory*>(c), off, v, len, ChunkKind::Fbar);
}
static int FBAR_BLOCK_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t len,
                                          void* buf) {
  return chunk_block_read(static_cast<sim_memory*>(c), off, len, buf, ChunkKind::Fbar);
}
static int FBAR_BLOCK_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t len,
                                           const void* buf) {
  return chunk_block_write(static_cast<sim_memory*>(c), off, len, buf, ChunkKind::Fbar);
}
static void* FBAR_RESOLVE_MMAPI_FUNCTION(MemoryClient*, void* c, uint64_t off) {
  // The same whole-page rule as for memory: null if 4096 bytes from off do not fit in one chunk.
  return chunk_ptr(static_cast<sim_memory*>(c), off, 4096, ChunkKind::Fbar);
}

// Behaves like the memory table, chunk for chunk; the kind passed along only selects the texts of
// the failure messages.
MMAPIentry_s G_MMAPI_FBAR = {MMAPI_VERSION,
                             FBAR_INIT_MMAPI_FUNCTION,
                             FBAR_QUIT_MMAPI_FUNCTION,
                             FBAR_READ_MMAPI_FUNCTION,
                             FBAR_WRITE_MMAPI_FUNCTION,
                             FBAR_BLOCK_READ_MMAPI_FUNCTION,
                             FBAR_BLOCK_WRITE_MMAPI_FUNCTION,
                             FBAR_RESOLVE_MMAPI_FUNCTION};

// Must run after init and before the first access, as it creates the chunk table that chunk_ptr
// needs.
int FBAR_SETUP_FUNCTION(GenericMachine* M, sim_memory* m, int index) {
  return chunk_setup(M, m, index, ChunkKind::Fbar);
}

uint8_t* MEM_PA_OFFSET_TO_SIM_FBAR(GenericMachine*, sim_memory* m, uint64_t offset,
                                   int64_t length) {
  return chunk_ptr(m, offset, length, ChunkKind::Fbar);
}

// ---------------------------------------------------------------------------
// G_MMAPI_HOLE: every access fails.

static void* HOLE_INIT_MMAPI_FUNCTION(const char*, PropertyList*, InstanceLink*, uint64_t start,
                                      uint64_t end) {
  // The context only carries the range. No chunks are ever attached to it, so quit frees the
  // structure alone.
  return region_new(start, end);
}
static void HOLE_QUIT_MMAPI_FUNCTION(void* c) { PELKO_FREE(c); }
// Returns 0 and leaves the output value untouched, unlike chunk_read, which turns missing memory
// into zeros and success.
static int HOLE_READ_MMAPI_FUNCTION(MMAPI_Status*, void*, uint64_t, uint64_t*, int, uint32_t) {
  return 0;
}
static int HOLE_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void*, uint64_t, uint64_t, int, uint32_t) {
  return 0;
}
static int HOLE_BLOCK_READ_MMAPI_FUNCTION(MMAPI_Status*, void*, uint64_t, uint64_t, void*) {
  return 0;
}
static int HOLE_BLOCK_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void*, uint64_t, uint64_t, const void*) {
  return 0;
}
// There is no host memory behind a hole, so there is never a pointer to give.
static void* HOLE_RESOLVE_MMAPI_FUNCTION(MemoryClient*, void*, uint64_t) { return nullptr; }

MMAPIentry_s G_MMAPI_HOLE = {MMAPI_VERSION,
                             HOLE_INIT_MMAPI_FUNCTION,
                             HOLE_QUIT_MMAPI_FUNCTION,
                             HOLE_READ_MMAPI_FUNCTION,
                             HOLE_WRITE_MMAPI_FUNCTION,
                             HOLE_BLOCK_READ_MMAPI_FUNCTION,
                             HOLE_BLOCK_WRITE_MMAPI_FUNCTION,
                             HOLE_RESOLVE_MMAPI_FUNCTION};

int HOLE_SETUP_FUNCTION(GenericMachine* M, sim_memory* m, int index) {
  if (!m) return 0;
  m->M = M;
  m->region_id = index;
  return 1;
}

// ---------------------------------------------------------------------------
// G_MMAPI_RAM

static void* RAM_INIT_MMAPI_FUNCTION(const char*, PropertyList*, InstanceLink*, uint64_t start,
                                     uint64_t end) {
  // RAM is allocated in full here, zeroed, in contrast to the lazily mapped chunks.
  RAM* r = TYPED_CALLOC(RAM, 1);
  if (!r) return nullptr;
  r->start = start;
  r->end = end;
  r->size = (uint32_t)(end - start + 1);
  r->data = r->size
                ? static_cast<uint8_t*>(pelko_zalloc(r->size, 1, "RAM data", __FILE__, __LINE__))
                : nullptr;
  // Only a non-empty region without data is a failure. An empty one is kept with null data, and
  // its accesses of one byte or more are refused by the size check.
  if (r->size && !r->data) {
    SIM_ERROR("Unable to allocate RAM Memory of size 0x%016lX", (unsigned long)r->size);
    PELKO_FREE(r);
    return nullptr;
  }
  return r;
}
static void RAM_QUIT_MMAPI_FUNCTION(void* c) {
  RAM* r = static_cast<RAM*>(c);
  if (!r) return;
  PELKO_FREE(r->data);
  PELKO_FREE(r);
}
// An access must lie wholly inside the data. One that does not is reported and returns 0 with the
// output untouched; it is not split or zero-filled as in chunk_read.
static int RAM_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t* v, int len,
                                   uint32_t) {
  RAM* r = static_cast<RAM*>(c);
  // The sign is tested first, because a negative length would become a huge number in the unsigned
  // sum.
  if (!r || len < 0 || off + (uint64_t)len > r->size) {
    SIM_ERROR(
        "RAM_Read: reference exceeds size of memory 0x%016lX + length %d = 0x%016lX > 0x%016lX",
        (unsigned long)off, len, (unsigned long)(off + len), (unsigned long)(r ? r->size : 0));
    return 0;
  }
  *v = (len == 1 || len == 2 || len == 4 || len == 8) ? load_be(r->data + off, len) : 0;
  return 1;
}
static int RAM_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t v, int len,
                                    uint32_t) {
  RAM* r = static_cast<RAM*>(c);
  if (!r || len < 0 || off + (uint64_t)len > r->size) {
    SIM_ERROR(
        "RAM_Write: reference exceeds size of memory 0x%016lX + length %d = 0x%016lX > 0x%016lX",
        (unsigned long)off, len, (unsigned long)(off + len), (unsigned long)(r ? r->size : 0));
    return 0;
  }
  store_be(r->data + off, len, v);
  return 1;
}
// Never gives out a direct pointer, so RAM content is reached only through the read and write
// handlers.
static void* RAM_RESOLVE_MMAPI_FUNCTION(MemoryClient*, void*, uint64_t) { return nullptr; }

// The two null entries are the block handlers: this device offers none.
MMAPIentry_s G_MMAPI_RAM = {MMAPI_VERSION,
                            RAM_INIT_MMAPI_FUNCTION,
                            RAM_QUIT_MMAPI_FUNCTION,
                            RAM_READ_MMAPI_FUNCTION,
                            RAM_WRITE_MMAPI_FUNCTION,
                            nullptr,
                            nullptr,
                            RAM_RESOLVE_MMAPI_FUNCTION};

// ---------------------------------------------------------------------------
// G_MMAPI_ROM

// mr r4,r3; li r3,99; the simulator-call instruction; blr.
const uint8_t builtin_rom_image[16] = {0x7C, 0x64, 0x1B, 0x78, 0x38, 0x60, 0x00, 0x63,
                                       0x00, 0x0E, 0xAE, 0xB0, 0x4E, 0x80, 0x00, 0x20};

// "ROM/file_name" takes precedence over "ROM_file". An empty string counts as not set, and null
// means that the built-in image is used.
static const char* rom_file(PropertyList* plist) {
  if (!plist) return nullptr;
  const char* f = PropertyList__GetString(plist, "ROM/file_name");
  if (!f || !*f) f = PropertyList__GetString(plist, "ROM_file");
  return (f && *f) ? f : nullptr;
}

void ROM_Add_Default_Values(PropertyList* list, const char* prefix) {
  PropertyList__AddDefaultString(list, prefix, "start", "0xF0000000",
                                 "starting memory address of the ROM memory area");
  // A size of 0 is not an empty ROM: Setup_ROM takes it as a request to detect the size.
  PropertyList__AddDefaultString(list, prefix, "size", "0", "size of the ROM memory area");
}

// Gives the image size rounded up to the alignment, or 0 if the file cannot be examined or the
// result does not fit 32 bits. Setup_ROM defines no ROM when it gets 0.
uint32_t ROM_DetectSize(uint32_t alignment, const char* file) {
  if (alignment == 0) alignment = 1;
  // The length of builtin_rom_image, used when no file is named.
  uint64_t size = 16;
  if (file) {
    struct stat st;
    if (stat(file, &st) != 0) {
      sim_do_warning(WARN_NORMAL, "ROM_DetectSize: fstat on %s failed", file);
      return 0;
    }
    size = (uint64_t)st.st_size;
  }
  // Rounds up to a multiple: with alignment 128, the built-in 16 bytes become 128 and a file of
  // 200 bytes becomes 256. An empty file stays 0.
  size = (size + alignment - 1) / alignment * alignment;
  return size > 0xFFFFFFFFull ? 0 : (uint32_t)size;
}

// The ROM image and the overflow pages are private anonymous mappings:
// nothing to write back, so at process exit the system drops them with the
// rest instead of a call per mapping.
static void rom_release(ROM* r) {
  // data points into the mapping, so both pointers are cleared together, even when the mapping
  // itself is left for process exit. A second call finds a null base and does nothing.
  if (r->map_base && !pelko_memory_kept_until_exit()) munmap(r->map_base, r->map_length);
  r->map_base = nullptr;
  r->data = nullptr;
}

// Returns an object even if the image cannot be loaded; valid then stays 0 and the read and
// resolve handlers refuse to work. Null is returned only when the structure itself cannot be
// allocated.
static void* ROM_INIT_MMAPI_FUNCTION(const char*, PropertyList* plist, InstanceLink*,
                                     uint64_t start, uint64_t end) {
  ROM* r = TYPED_CALLOC(ROM, 1);
  if (!r) return nullptr;
  const char* file = rom_file(plist);
  // Covers every page the range touches: 0x1080 to 0x20FF needs the pages at 0x1000 and 0x2000, so
  // 0x2000 bytes.
  r->map_length = (end & ~0xFFFull) + 4096 - (start & ~0xFFFull);
  if (end >= start && r->map_length) {
    void* p =
        mmap(nullptr, r->map_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    r->map_base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  r->start = start;
  r->end = end;
  // An end before the start gives size 0, and the ROM is returned below without data and not
  // valid.
  r->size = end >= start ? end + 1 - start : 0;
  if (r->size < 1) return r;
  // Keeps the position within the page, so that guest and host addresses agree in their low 12
  // bits. Resolve depends on this.
  r->data = r->map_base ? r->map_base + (start & 0xFFF) : nullptr;
  if (!r->data) {
    SIM_ERROR("Unable to allocate ROM Memory of size 0x%016lX", (unsigned long)r->size);
    return r;
  }
  uint64_t copied = 0;
  if (file) {
    // Opened without waiting, so that a pipe without a writer is refused
    // instead of holding the machine's creation forever; only a file or a
    // block device has a fixed image to read.
    int fd = Open_Image_File(file, O_RDONLY, true);
    ssize_t rc = -1;
    if (fd < 0 && errno == EINVAL) {
      sim_print_warning(WARN_NORMAL, "ROM: ROM file '%s' is not a file or a block device", file);
    } else if (fd < 0) {
      sim_print_warning(WARN_NORMAL, "ROM: Could not open ROM file '%s'", file);
    } else {
      rc = 0;
      // read may deliver less than asked, so it is repeated until the ROM is full or the file ends
      // or fails. A file longer than the ROM is cut off at its size.
      while (copied < r->size) {
        ssize_t n = read(fd, r->data + copied, r->size - copied);
        if (n <= 0) break;
        copied += (uint64_t)n;
      }
      rc = (ssize_t)copied;
      close(fd);
      if (rc <= 0)
        sim_print_warning(WARN_NORMAL, "Failed read of ROM file %s with rc=%d", file, (int)rc);
    }
    // Nothing was read, or the file did not open: the range is emptied and the mapping released,
    // but the object survives for quit to free.
    if (rc <= 0) {
      r->start = r->end = r->size = 0;
      rom_release(r);
      r->valid = 0;
      return r;
    }
  } else {
    // A ROM smaller than the built-in image gets only the beginning of it.
    copied = r->size < 16 ? r->size : 16;
    memcpy(r->data, builtin_rom_image, copied);
  }
  // The part of the ROM that the image does not fill reads as zero.
  memset(r->data + copied, 0, r->size - copied);
  // Set only after the content is complete, since the handlers take it as leave to use data.
  r->valid = 1;
  return r;
}

static void ROM_QUIT_MMAPI_FUNCTION(void* c) {
  ROM* r = static_cast<ROM*>(c);
  if (!r) return;
  rom_release(r);
  PELKO_FREE(r);
}

static int ROM_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t* v, int len,
                                   uint32_t) {
  ROM* r = static_cast<ROM*>(c);
  // Covers both a null context and one whose image failed to load. The output is zeroed as well,
  // so a caller that ignores the result sees 0.
  if (!r || !r->valid) {
    SIM_ERROR("ROM_Read: no valid ROM file");
    *v = 0;
    return 0;
  }
  if (len < 0 || off + (uint64_t)len > r->size) {
    SIM_ERROR(
        "ROM_Read: reference exceeds size of memory 0x%016lX + length %d = 0x%016lX > 0x%016lX",
        (unsigned long)off, len, (unsigned long)(off + len), (unsigned long)r->size);
    *v = 0;
    return 0;
  }
  *v = (len == 1 || len == 2 || len == 4 || len == 8) ? load_be(r->data + off, len) : 0;
  return 1;
}

static int ROM_WRITE_MMAPI_FUNCTION(MMAPI_Status* st, void*, uint64_t off, uint64_t v, int,
                                    uint32_t) {
  // The status, its client and the client's name may each be absent, so they are tested in that
  // order before the name is used.
  const char* who = (st && st->client && st->client->name) ? st->client->name : "<none>";
  sim_do_warning(WARN_NORMAL, "Client %s: Write of 0x%016lX to offset 0x%016lX (read-only-memory)",
                 who, (unsigned long)v, (unsigned long)off);
  SIM_ERROR("Client %s: ROM_Write: unsupported operation", who);
  return 0;
}

static int ROM_BLOCK_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t off, uint64_t len,
                                         void* buf) {
  ROM* r = static_cast<ROM*>(c);
  if (!r || !r->valid) {
    SIM_ERROR("ROM_Block_Read: no valid ROM file");
    return 0;
  }
  // Comparing len with what remains after off avoids the sum off + len, which could wrap for a
  // huge length and pass.
  if (off > r->size || len > r->size - off) {
    SIM_ERROR(
        "ROM_Block_Read: reference exceeds size of memory 0x%016lX + length %d = 0x%016lX > "
        "0x%016lX",
        (unsigned long)off, (int)len, (unsigned long)(off + len), (unsigned long)r->size);
    return 0;
  }
  memcpy(buf, r->data + off, len);
  return 1;
}

static int ROM_BLOCK_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void*, uint64_t off, uint64_t,
                                          const void*) {
  sim_do_warning(WARN_NORMAL, "Write to ROM offset 0x%016lX (read-only-memory)",
                 (unsigned long)off);
  SIM_ERROR("2: ROM_Write: unsupported operation");
  return 0;
}

// Turns an offset into a pointer within the page mapping, which may lie outside the ROM's own
// bytes; those padding bytes are zero from the anonymous mapping.
static void* ROM_RESOLVE_MMAPI_FUNCTION(MemoryClient*, void* c, uint64_t off) {
  ROM* r = static_cast<ROM*>(c);
  if (!r || !r->valid) {
    SIM_ERROR("ROM_Read: no valid ROM file");
    return nullptr;
  }
  // The host mapping covers whole pages, so a page that begins before the
  // ROM's first byte still has its host page.
  uint64_t a = r->start + off;
  // This is the distance from the first mapped page. With a start of 0x1080, offset 0x10 gives
  // address 0x1090 and distance 0x90. An address before that page wraps to a huge distance, which
  // the comparison below refuses.
  uint64_t into = (a & ~0xFFFull) - (r->start & ~0xFFFull) + (a & 0xFFF);
  return into < r->map_length ? r->map_base + into : nullptr;
}

MMAPIentry_s G_MMAPI_ROM = {MMAPI_VERSION,
                            ROM_INIT_MMAPI_FUNCTION,
                            ROM_QUIT_MMAPI_FUNCTION,
                            ROM_READ_MMAPI_FUNCTION,
                            ROM_WRITE_MMAPI_FUNCTION,
                            ROM_BLOCK_READ_MMAPI_FUNCTION,
                            ROM_BLOCK_WRITE_MMAPI_FUNCTION,
                            ROM_RESOLVE_MMAPI_FUNCTION};

// Decides where the ROM goes and how large it is, then enters it in the memory map. The file is
// looked up here only to learn its size.
void Setup_ROM(PropertyList* plist, MCM* mcm) {
  GenericMachine* M = menv_mcm_machine(mcm);
  const char* file = rom_file(plist);
  const char* st = plist ? PropertyList__GetString(plist, "ROM/start") : nullptr;
  const char* sz = plist ? PropertyList__GetString(plist, "ROM/size") : nullptr;
  int rc = 0;
  uint64_t start = (st && *st) ? STRING2INT_rc(st, &rc) : OPENFIRMWARE_ROM_START;
  int64_t size = (sz && *sz) ? (int64_t)STRING2SCALED_INT_rc(sz, &rc, 1024) : 0;
  // An unset, zero or negative size is taken from the image, rounded to the machine's coherence
  // block, or to 128 when there is no machine.
  if (size <= 0) size = ROM_DetectSize(M ? (uint32_t)M->mach_conf.coherence_block_size : 128, file);
  if (size == 0) return;
  // A start of 0 places the ROM so that it ends just below 4G: size 0x80 gives 0xFFFFFF80.
  if (start == 0) start = 0x100000000ull - (uint64_t)size;
  if (!standalone_mode)
    MemMap_Define(mcm, "ROM", &G_MMAPI_ROM, start, start + (uint64_t)size - 1, nullptr);
}

// ---------------------------------------------------------------------------
// G_MMAPI_MEMORY_OVERFLOW

static int page_height(overflow_memory_page* p) {
  // Uses the stored heights of the two subtrees instead of walking them, so those must be current.
  // A leaf has height 1 and an empty tree 0.
  return p ? 1 + (p->left_height > p->right_height ? p->left_height : p->right_height) : 0;
}

static void fix_heights(overflow_memory_page* p) {
  p->left_height = page_height(p->left);
  p->right_height = page_height(p->right);
}

// Lifts the left child over t, which must have one. The child's right subtree holds addresses
// between the two, so it can move under t without breaking the order.
static overflow_memory_page* rotate_right(overflow_memory_page* t) {
  overflow_memory_page* l = t->left;
  t->left = l->right;
  // t is now the lower node, so its heights are corrected first; those of l are computed from
  // them.
  fix_heights(t);
  l->right = t;
  fix_heights(l);
  return l;
}

// The mirror image of rotate_right; t must have a right child. The caller has to store the
// returned node as the new top.
static overflow_memory_page* rotate_left(overflow_memory_page* t) {
  overflow_memory_page* r = t->right;
  t->right = r->left;
  fix_heights(t);
  r->left = t;
  fix_heights(r);
  return r;
}

// Inserts a page into the search tree ordered by address, keeping it balanced
// so lookups stay logarithmic however the guest touches memory.
overflow_memory_page* add_overflow_page(overflow_memory_page* t, overflow_memory_page* page) {
  // An empty spot takes the page. Each level stores the returned subtree, since a rotation may
  // change its top. If the address is already present, the old node stays and the new page is not
  // linked, so it still belongs to the caller.
  if (!t) return page;
  if (page->address < t->address)
    t->left = add_overflow_page(t->left, page);
  else if (t->address < page->address)
    t->right = add_overflow_page(t->right, page);
  else
    return t;
  // Runs on the way back up from the insertion, so the subtrees below are already balanced and
  // their heights correct.
  fix_heights(t);
  if (t->left_height > t->right_height + 1) {
    // An inner-heavy child needs a first rotation, or the second would only move the imbalance.
    // Inserting 0x3000, 0x1000, 0x2000 first lifts 0x2000 over 0x1000, then over 0x3000, leaving
    // 0x2000 on top.
    if (t->left->right_height > t->left->left_height) t->left = rotate_left(t->left);
    t = rotate_right(t);
  } else if (t->right_height > t->left_height + 1) {
    if (t->right->left_height > t->right->right_height) t->right = rotate_right(t->right);
    t = rotate_left(t);
  }
  return t;
}

// A look-up that never creates a page. The address must be a multiple of 4096, because nodes are
// matched by equality with the page's start.
overflow_memory_page* overflow_page_present(const overflow_memory* o, uint64_t page_address) {
  for (overflow_memory_page* p = o ? o->pages : nullptr; p;) {
    if (page_address < p->address)
      p = p->left;
    else if (page_address > p->address)
      p = p->right;
    else
      return p;
  }
  return nullptr;
}

// Like overflow_page_present, but makes the page if it is missing, so a mere read of an untouched
// address allocates one. Null means the host is out of memory.
overflow_memory_page* find_overflow_page(overflow_memory* o, uint64_t page_address) {
  if (overflow_memory_page* p = overflow_page_present(o, page_address)) return p;
  overflow_memory_page* n = TYPED_CALLOC(overflow_memory_page, 1);
  // A failed node allocation is turned into MAP_FAILED, so that one test handles both failures. A
  // fresh mapping is zeroed, which is what untouched memory reads as.
  void* data = n ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                 : MAP_FAILED;
  if (!n || data == MAP_FAILED) {
    PELKO_FREE(n);
    SIM_ERROR("Ran out of memory for the overflow agent");
    return nullptr;
  }
  n->address = page_address;
  n->data = static_cast<uint8_t*>(data);
  // Inserting may rotate a different node to the top, so the root must be stored again.
  o->pages = add_overflow_page(o->pages, n);
  return n;
}

// Children go before their parent, whose links are needed to reach them. If memory is kept until
// exit, nodes and pages are both left alone.
static void delete_overflow_tree(overflow_memory_page* p) {
  if (!p || pelko_memory_kept_until_exit()) return;
  delete_overflow_tree(p->left);
  delete_overflow_tree(p->right);
  munmap(p->data, 4096);
  PELKO_FREE(p);
}

static void* MEMORY_OVERFLOW_INIT_MMAPI_FUNCTION(const char* name, PropertyList* plist,
                                                 InstanceLink*, uint64_t, uint64_t) {
  overflow_memory* o = TYPED_CALLOC(overflow_memory, 1);
  if (!o) return nullptr;
  if (plist) {
    char key[256];
    // The settings are keyed by the device's own name, so several overflow devices can be set up
    // differently.
    snprintf(key, sizeof key, "%s/ignore_writes", name);
    o->ignore_writes = PropertyList__GetBoolean(plist, key) ? 1 : 0;
    snprintf(key, sizeof key, "%s/constant_reads", name);
    o->constant_reads = PropertyList__GetBoolean(plist, key) ? 1 : 0;
    if (o->constant_reads) {
      snprintf(key, sizeof key, "%s/alignment", name);
      uint64_t a = PropertyList__GetUint64(plist, key);
      snprintf(key, sizeof key, "%s/value", name);
      o->value = PropertyList__GetUint64(plist, key);
      // The pattern is held in a 64-bit value, so it has at most 8 bytes, and its length is a
      // divisor in the read handler, so it cannot be 0. Otherwise reads fall back to the pages.
      if (a < 1 || a > 8) {
        SIM_ERROR(
            "%s/alignment %lu is not a pattern length of 1 to 8 bytes; constant reads are off",
            name, (unsigned long)a);
        o->constant_reads = 0;
      } else {
        o->alignment = (int32_t)a;
      }
    }
  }
  return o;
}

static void MEMORY_OVERFLOW_QUIT_MMAPI_FUNCTION(void* c) {
  overflow_memory* o = static_cast<overflow_memory*>(c);
  if (!o) return;
  delete_overflow_tree(o->pages);
  PELKO_FREE(o);
}

static int MEMORY_OVERFLOW_READ_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t address,
                                               uint64_t* v, int len, uint32_t) {
  overflow_memory* o = static_cast<overflow_memory*>(c);
  // Constant reads are answered from the pattern alone: no page is looked up or created, and
  // earlier writes are not seen.
  if (o->constant_reads && o->alignment >= 1 && o->alignment <= 8) {
    uint64_t a = (uint64_t)o->alignment;
    // Moves the pattern byte for the last address read to the bottom. With alignment 4 and value
    // 0x11223344, one byte at address 2 gives shift 8 and x = 0x112233, of which the low byte 0x33
    // is returned.
    uint64_t shift = 8 * (a - 1 - ((address + (uint64_t)len - 1) % a));
    uint64_t x = o->value >> shift;
    *v = (len * 8 > 63) ? x : (x & ((1ull << (len * 8)) - 1));
    return 1;
  }
  if (len < 1) {
    *v = 0;
    return 1;
  }
  uint64_t val = 0;
  overflow_memory_page* p = nullptr;
  for (int k = 0; k < len; k++) {
    uint64_t a = address + (uint64_t)k;
    // The page is kept from one byte to the next and looked up again only when the address enters
    // another page, so an access may cross a page boundary.
    if (!p || (a & ~0xFFFull) != p->address) p = find_overflow_page(o, a & ~0xFFFull);
    if (!p) {
      *v = 0;
      return 0;
    }
    // Appends each byte at the bottom, which makes the first address the most significant.
    val = (val << 8) | p->data[a & 0xFFF];
  }
  *v = val;
  return 1;
}

static int MEMORY_OVERFLOW_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t address,
                                                uint64_t v, int len, uint32_t) {
  overflow_memory* o = static_cast<overflow_memory*>(c);
  // Ignored writes count as successful and create no page.
  if (o->ignore_writes) return 1;
  overflow_memory_page* p = nullptr;
  for (int k = 0; k < len; k++) {
    uint64_t a = address + (uint64_t)k;
    if (!p || (a & ~0xFFFull) != p->address) p = find_overflow_page(o, a & ~0xFFFull);
    // Bytes already stored in an earlier page stay written when the next page cannot be allocated.
    if (!p) return 0;
    p->data[a & 0xFFF] = (uint8_t)(v >> (8 * (len - 1 - k)));
  }
  return 1;
}

// A block of bytes, one page look-up per page it touches instead of one per
// byte: a loader placing an image outside RAM (a kernel at its link address)
// copies megabytes this way.
static int MEMORY_OVERFLOW_BLOCK_WRITE_MMAPI_FUNCTION(MMAPI_Status*, void* c, uint64_t address,
                                                      uint64_t len, const void* buf) {
  overflow_memory* o = static_cast<overflow_memory*>(c);
  if (o->ignore_writes) return 1;
  const uint8_t* b = static_cast<const uint8_t*>(buf);
  while (len > 0) {
    overflow_memory_page* p = find_overflow_page(o, address & ~0xFFFull);
    if (!p) return 0;
    // Each step stops at the page's end: 0x300 bytes at 0x1F00 are copied as 0x100 up to 0x2000
    // and then 0x200 in the next page.
    uint64_t in_page = 4096 - (address & 0xFFF), n = len < in_page ? len : in_page;
    memcpy(p->data + (address & 0xFFF), b, n);
    address += n;
    b += n;
    len -= n;
  }
  return 1;
}

// The pointer is good only up to the end of its 4K page, since neighbouring pages are separate
// mappings. Resolving creates the page if it is missing.
static void* MEMORY_OVERFLOW_RESOLVE_MMAPI_FUNCTION(MemoryClient*, void* c, uint64_t address) {
  overflow_memory_page* p =
      find_overflow_page(static_cast<overflow_memory*>(c), address & ~0xFFFull);
  return p ? p->data + (address & 0xFFF) : nullptr;
}

// The null entry is the block read, which this device does not offer, though it has a block write.
MMAPIentry_s G_MMAPI_MEMORY_OVERFLOW = {MMAPI_VERSION,
                                        MEMORY_OVERFLOW_INIT_MMAPI_FUNCTION,
                                        MEMORY_OVERFLOW_QUIT_MMAPI_FUNCTION,
                                        MEMORY_OVERFLOW_READ_MMAPI_FUNCTION,
                                        MEMORY_OVERFLOW_WRITE_MMAPI_FUNCTION,
                                        nullptr,
                                        MEMORY_OVERFLOW_BLOCK_WRITE_MMAPI_FUNCTION,
                                        MEMORY_OVERFLOW_RESOLVE_MMAPI_FUNCTION};

int MEMORY_OVERFLOW_SETUP_FUNCTION(GenericMachine* M, overflow_memory* o) {
  if (!o) return 0;
  o->M = M;
  return 1;
}
