// Tracked allocation, the element pool and the event kernel's hooks.
#include "foundation/alloc.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "foundation/statistics.h"

// Provides the allocation layers of the program. The pelko_ calls go to replaceable hooks or,
// without them, to the C library, and the mist_ wrappers pass through them. Large zeroed tables
// may get a mapping of their own, recorded so that pelko_free_table can tell it from a heap block.
// The FastMalloc pool cuts chunks into equal elements on a free list threaded through the elements
// themselves, and gives chunks back only when cleaned. Hooks and pools have no lock here; only the
// record of mapped tables does.
static pelko_free_hook free_hook;
static pelko_malloc_hook malloc_hook;
static pelko_zalloc_hook zalloc_hook;
static pelko_realloc_hook realloc_hook;

extern "C" void* pelko_malloc(uint64_t size, uint64_t element_size, const char* type_name,
                              const char* file, int line) {
  if (malloc_hook) return malloc_hook(size, element_size, type_name, file, line);
  return malloc(size);
}

extern "C" void* pelko_zalloc(uint64_t size, uint64_t element_size, const char* type_name,
                              const char* file, int line) {
  if (zalloc_hook) return zalloc_hook(size, element_size, type_name, file, line);
  // Guards the division below. size should be a multiple of element_size, because a remainder is
  // dropped: 10 bytes in elements of 4 yields 8.
  if (element_size == 0) element_size = 1;
  return calloc(size / element_size, element_size);
}

extern "C" void* pelko_realloc(void* pointer, uint64_t size, uint64_t element_size,
                               const char* type_name, const char* file, int line) {
  if (realloc_hook) return realloc_hook(pointer, size, element_size, type_name, file, line);
  return realloc(pointer, size);
}

extern "C" void pelko_free(void* pointer, const char* file, int line) {
  if (free_hook) {
    free_hook(pointer, file, line);
    return;
  }
  free(pointer);
}

// Replaces all four hooks at once; a null argument restores the C library for that operation. A
// block must be freed by the counterpart of what allocated it, so change hooks before blocks are
// outstanding.
extern "C" void mm_change_functions(pelko_free_hook f, pelko_malloc_hook m, pelko_zalloc_hook z,
                                    pelko_realloc_hook r) {
  free_hook = f;
  malloc_hook = m;
  zalloc_hook = z;
  realloc_hook = r;
}

#if defined(__SANITIZE_ADDRESS__)
#define PELKO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELKO_LEAK_CHECKED 1
#endif
#endif

static bool memory_kept;

extern "C" void pelko_keep_memory_until_exit(void) {
#ifndef PELKO_LEAK_CHECKED
  // An installed free hook stays in charge. Otherwise frees become no-ops and memory_kept also
  // stops pelko_free_table from unmapping.
  if (!free_hook) {
    free_hook = [](void*, const char*, int) {};
    memory_kept = true;
  }
#endif
  // A leak-checked build frees everything as before: the checker would report
  // each block kept, and its runs keep testing the whole tear-down.
}

extern "C" int pelko_memory_kept_until_exit(void) { return memory_kept ? 1 : 0; }

#ifdef PELKO_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {
// Tables of at least this size get a mapping of their own.
constexpr uint64_t table_mapping_threshold = uint64_t{64} << 10;
std::mutex table_lock;
// The mapped tables and their mapped lengths.
std::unordered_map<void*, size_t>& mapped_tables() {
  // Constructed on first use, so it does not depend on the initialization order of other files'
  // statics.
  static std::unordered_map<void*, size_t> tables;
  return tables;
}
}  // namespace

extern "C" void* pelko_zalloc_table(uint64_t size, const char* type_name, const char* file,
                                    int line) {
  // With a zalloc or free hook installed, tables take the ordinary path so that the hooks see
  // them.
  if (size < table_mapping_threshold || zalloc_hook || free_hook)
    return pelko_zalloc(size, 1, type_name, file, line);
  // Rounds up to whole 4096-byte units: 65537 becomes 69632.
  size_t length = (size_t)((size + 4095) & ~uint64_t{4095});
  // Anonymous mappings start out zero-filled, so the table needs no clearing.
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // A table from this fallback is not recorded, and pelko_free_table hands it to pelko_free.
  if (p == MAP_FAILED) return pelko_zalloc(size, 1, type_name, file, line);
  // The leak checker looks for pointers in the table as in heap blocks.
  pelko_pointer_region_add(p, length);
  std::lock_guard<std::mutex> hold(table_lock);
  mapped_tables()[p] = length;
  return p;
}

extern "C" void pelko_free_table(void* pointer, const char* file, int line) {
  if (!pointer) return;
  size_t length = 0;
  {
    std::lock_guard<std::mutex> hold(table_lock);
    auto found = mapped_tables().find(pointer);
    if (found != mapped_tables().end()) {
      length = found->second;
      // The record goes before the unmapping; otherwise another thread could be given the same
      // address and have its new record erased.
      mapped_tables().erase(found);
    }
  }
  // Zero can only mean "not mapped", since recorded lengths are at least the 64 KB threshold.
  if (length == 0) {
    pelko_free(pointer, file, line);
    return;
  }
  pelko_pointer_region_remove(pointer, length);
  if (!memory_kept) munmap(pointer, length);
}

// Has an effect only in a leak-checked build. pelko_pointer_region_remove must be given the same
// start and length.
extern "C" void pelko_pointer_region_add(void* start, size_t length) {
#ifdef PELKO_LEAK_CHECKED
  __lsan_register_root_region(start, length);
#else
  (void)start;
  (void)length;
#endif
}

extern "C" void pelko_pointer_region_remove(void* start, size_t length) {
#ifdef PELKO_LEAK_CHECKED
  __lsan_unregister_root_region(start, length);
#else
  (void)start;
  (void)length;
#endif
}

extern "C" void* mist_malloc(uint64_t size, const char* file, int line) {
  return pelko_malloc(size, 1, "char", file, line);
}

extern "C" void mist_free(void* pointer) { pelko_free(pointer, __FILE__, __LINE__); }

extern "C" int mist_debug_on(int flag) {
  // A flag outside the table reads as off instead of indexing past debug_state.
  return flag >= 0 && flag < (int)DEBUG_SWITCH_LAST && debug_state[flag] > 0;
}

// ---- Element pool ----

enum : uint32_t { FASTMALLOC_MAX_CHUNKS = 0x100000 };

// The first eight bytes of a free element hold the link. With header_offset 0 they are also the
// caller's first bytes.
static inline char*& free_link(char* element) { return *reinterpret_cast<char**>(element); }

extern "C" void FastMalloc_Init(FastMalloc* pool, const char* name, int element_size,
                                int elements_per_chunk, int chunk_limit, int header_offset) {
  if (element_size < 1 || elements_per_chunk < 1)
    sim_do_panic(__FILE__, __LINE__, "FastMalloc(%s): chunk_size=%d, elem_size=%d",
                 name ? name : "", elements_per_chunk, element_size);
  memset(pool, 0, sizeof *pool);
  pool->name = remember_string(name, __FILE__, __LINE__);
  pool->header_offset = (uint16_t)header_offset;
  // Rounds up to 8 bytes to keep the links aligned: size 20 becomes 24, and a header of 8 makes
  // the stride 32. The stride is stored in 16 bits, so the sum must stay below 65536.
  uint32_t size = ((uint32_t)element_size + 7u) & ~7u;
  pool->stride = (uint16_t)(size + (uint32_t)header_offset);
  pool->elements_per_chunk = (uint32_t)elements_per_chunk;
  // Zero, a negative or an excessive limit selects the maximum.
  pool->chunk_limit = (chunk_limit <= 0 || (uint32_t)chunk_limit > FASTMALLOC_MAX_CHUNKS)
                          ? FASTMALLOC_MAX_CHUNKS
                          : (uint32_t)chunk_limit;
}

extern "C" FastMalloc* FastMalloc_New(const char* name, int element_size, int elements_per_chunk,
                                      int chunk_limit) {
  FastMalloc* pool = (FastMalloc*)pelko_malloc(sizeof(FastMalloc), sizeof(FastMalloc), "FastMalloc",
                                               __FILE__, __LINE__);
  // The 8-byte header keeps the free-list link outside the caller's data.
  FastMalloc_Init(pool, name, element_size, elements_per_chunk, chunk_limit, 8);
  return pool;
}

extern "C" FastMalloc* FastMalloc_LinkList_New(const char* name, int element_size,
                                               int elements_per_chunk, int chunk_limit) {
  FastMalloc* pool = (FastMalloc*)pelko_malloc(sizeof(FastMalloc), sizeof(FastMalloc), "FastMalloc",
                                               __FILE__, __LINE__);
  // Without a header the link overlays the caller's first word, so that word does not survive
  // FastMalloc_Put and is null after FastMalloc_Get.
  FastMalloc_Init(pool, name, element_size, elements_per_chunk, chunk_limit, 0);
  return pool;
}

// The function runs once per element when a chunk is created, not on each FastMalloc_Get, so it
// must be set before the first element is taken.
extern "C" void FastMalloc_Set_Init_Func(FastMalloc* pool, FastMalloc_Element_Fn function,
                                         void* argument) {
  pool->init_func = function;
  pool->init_arg = argument;
}

extern "C" void FastMalloc_Set_Exit_Func(FastMalloc* pool, FastMalloc_Element_Fn function,
                                         void* argument) {
  pool->exit_func = function;
  pool->exit_arg = argument;
}

extern "C" void FastMalloc_Expand(FastMalloc* pool) {
  // The limit is soft: reaching it warns, raises it to the maximum and goes on allocating.
  if (pool->chunks_allocated >= pool->chunk_limit) {
    pool->chunk_limit = FASTMALLOC_MAX_CHUNKS;
    sim_do_warning(WARN_NORMAL, "FastMalloc(%s): chunk limit reached", pool->name);
  }
  pool->chunks_allocated++;
  uint64_t bytes = (uint64_t)pool->stride * pool->elements_per_chunk;
  char* memory = (char*)pelko_zalloc(bytes, 1, "char", __FILE__, __LINE__);
  FMChunk* chunk =
      (FMChunk*)pelko_malloc(sizeof(FMChunk), sizeof(FMChunk), "FMChunk", __FILE__, __LINE__);
  if (!memory || !chunk)
    sim_do_panic(__FILE__, __LINE__, "FastMalloc(%s): Ran out of space.", pool->name);
  chunk->memory = memory;
  chunk->next = pool->chunks;
  pool->chunks = chunk;
  // Runs before the links are written, so with header_offset 0 whatever it stores in the first
  // word is overwritten.
  if (pool->init_func)
    for (uint32_t i = 0; i < pool->elements_per_chunk; i++)
      pool->init_func(pool->init_arg, memory + (uint64_t)i * pool->stride + pool->header_offset);
  // The chunk's elements in address order go in front of any elements still
  // free, which stay free (they are neither lost nor counted as used).
  char* last = memory + (uint64_t)(pool->elements_per_chunk - 1) * pool->stride;
  // Three elements of stride 32 are linked 0, 32, 64 and then the old free_head.
  for (uint32_t i = 0; i < pool->elements_per_chunk; i++) {
    char* element = memory + (uint64_t)i * pool->stride;
    free_link(element) =
        (i + 1 < pool->elements_per_chunk) ? element + pool->stride : pool->free_head;
  }
  // If elements were still free, the old tail remains the tail, as the new chunk goes in front.
  if (!pool->free_head) pool->free_tail = last;
  pool->free_head = memory;
}

extern "C" void FastMalloc_Clean(FastMalloc* pool) {
  if (!pool) return;
  FMChunk* chunk = pool->chunks;
  while (chunk) {
    FMChunk* next = chunk->next;
    // The exit function sees every element, including free ones and those never handed out.
    // Pointers still held by callers become invalid.
    if (pool->exit_func)
      for (uint32_t i = 0; i < pool->elements_per_chunk; i++)
        pool->exit_func(pool->exit_arg,
                        chunk->memory + (uint64_t)i * pool->stride + pool->header_offset);
    pelko_free(chunk->memory, __FILE__, __LINE__);
    pelko_free(chunk, __FILE__, __LINE__);
    chunk = next;
  }
  pool->chunks = nullptr;
  pool->chunks_allocated = 0;
  pool->free_head = pool->free_tail = nullptr;
  forget_string(pool->name, __FILE__, __LINE__);
  pool->name = nullptr;
}

// For pools from the New functions, as it frees the pool itself; a pool set up in place by
// FastMalloc_Init takes FastMalloc_Clean.
extern "C" void FastMalloc_Free(FastMalloc* pool) {
  if (!pool) return;
  FastMalloc_Clean(pool);
  pelko_free(pool, __FILE__, __LINE__);
}

extern "C" uint32_t FastMalloc_Free_Count(FastMalloc* pool) {
  uint32_t n = 0;
  // Walks the whole free list, so the cost grows with the number of free elements; FastMalloc_Used
  // pays it too.
  for (char* e = pool->free_head; e; e = free_link(e)) n++;
  return n;
}

extern "C" uint32_t FastMalloc_Used(FastMalloc* pool) {
  return pool->chunks_allocated * pool->elements_per_chunk - FastMalloc_Free_Count(pool);
}

extern "C" void* FastMalloc_Get(FastMalloc* pool) {
  if (!pool->free_head) FastMalloc_Expand(pool);
  char* element = pool->free_head;
  pool->free_head = free_link(element);
  if (!pool->free_head) pool->free_tail = nullptr;
  // Only the link is cleared. A reused element otherwise keeps what its last user left in it.
  free_link(element) = nullptr;
  return element + pool->header_offset;
}

// Returned elements go to the tail, so recently freed ones are reused last.
extern "C" void FastMalloc_Put(FastMalloc* pool, void* pointer) {
  if (!pointer) return;
  // The pointer must come from this pool and be returned once; a second return would put the
  // element on the list twice.
  char* element = static_cast<char*>(pointer) - pool->header_offset;
  free_link(element) = nullptr;
  if (pool->free_tail)
    free_link(pool->free_tail) = element;
  else
    pool->free_head = element;
  pool->free_tail = element;
}

extern "C" void FastMalloc_Dump(FastMalloc* pool, FastMalloc_Element_Fn function, void* argument) {
  for (FMChunk* chunk = pool->chunks; chunk; chunk = chunk->next) {
    for (uint32_t i = 0; i < pool->elements_per_chunk; i++) {
      char* element = chunk->memory + (uint64_t)i * pool->stride;
      bool is_free = false;
      // Elements carry no in-use mark, so each one is looked up on the free list. The cost is
      // elements times free elements, which suits diagnostics rather than regular use.
      for (char* e = pool->free_head; e; e = free_link(e))
        if (e == element) {
          is_free = true;
          break;
        }
      if (!is_free) function(argument, element + pool->header_offset);
    }
  }
}

// Prints the total number of elements and, after "unused=", the number of
// elements on the free list.
extern "C" void FastMalloc_Usage(int indent, FastMalloc* pool, const char* name) {
  uint32_t total = pool->chunks_allocated * pool->elements_per_chunk;
  Dump_print(indent, "%s: totals=%d, unused=%d\n", name, (int)total,
             (int)FastMalloc_Free_Count(pool));
}
