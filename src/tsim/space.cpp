// Memory spaces, fixed-size pools, growable buffers and kernel modules.
//
// Everything the kernel owns comes from a space.  The default space takes its
// blocks from the tracked allocator; a space over a caller's memory region is a
// first-fit allocator with coalescing on demand.  Fixed-size records are
// recycled through pools so that scheduling allocates nothing once warm.
#include <cstring>

#include "foundation/alloc.h"
#include "tsim/tsim_internal.h"

namespace {

// Each block handed out is preceded by this header, so an entry's address and the caller's pointer
// always differ by this amount.
constexpr size_t kEntryHeader = sizeof(space_entry_s);
constexpr size_t kSplitMargin = 36;  // smaller remainders are handed out whole
constexpr size_t kSpaceHeader = 24;  // the space object's three fields

// Its lists stay empty because default blocks come straight from mist_malloc; the address itself
// is the tag that space_get and space_put compare against.
space_s default_space = {nullptr, nullptr, nullptr};

space_entry_p entry_of(void* pointer) {
  return reinterpret_cast<space_entry_p>(static_cast<char*>(pointer) - kEntryHeader);
}

char* space_first_entry(space_p space) { return reinterpret_cast<char*>(space) + kSpaceHeader; }

// First fit in the free list; null when nothing is big enough.
void* space_first_fit(space_p space, size_t length) {
  space_entry_p prev = nullptr;
  for (space_entry_p e = space->avail; e; prev = e, e = e->next) {
    if (e->size < length) continue;
    space_entry_p rest = nullptr;
    // With length 96 the threshold is 132: a 120-byte entry is handed out whole and keeps size
    // 120, while a 200-byte entry is cut into 96 used and 104 free. The remainder takes the
    // entry's old place in the free list.
    if (e->size < length + kSplitMargin) {
      rest = e->next;
    } else {
      rest = reinterpret_cast<space_entry_p>(reinterpret_cast<char*>(e) + length);
      rest->avail = 1;
      rest->size = e->size - length;
      rest->space = space;
      rest->next = e->next;
      e->size = length;
    }
    if (prev)
      prev->next = rest;
    else
      space->avail = rest;
    e->avail = 0;
    e->space = space;
    e->next = space->used;
    space->used = e;
    return reinterpret_cast<char*>(e) + kEntryHeader;
  }
  return nullptr;
}

// Merges runs of adjacent free entries and rebuilds the free list in address order.
void space_coalesce(space_p space) {
  char* p = space_first_entry(space);
  space_entry_p tail = nullptr;
  // The old links may point at headers that are about to be swallowed by a merge, so the list is
  // started afresh instead of patched.
  space->avail = nullptr;
  while (p + kEntryHeader <= space->limit) {
    space_entry_p e = reinterpret_cast<space_entry_p>(p);
    if (e->size == 0) break;  // a damaged entry: stop rather than loop
    if (e->avail == 1) {
      char* q = p + e->size;
      // Absorbs free neighbours until a used entry or the limit: free entries of 96 and 104 bytes
      // side by side become one of 200. The outer step then jumps over the whole run because
      // e->size has grown.
      while (q + kEntryHeader <= space->limit) {
        space_entry_p f = reinterpret_cast<space_entry_p>(q);
        if (f->avail != 1 || f->size == 0) break;
        e->size += f->size;
        q += f->size;
      }
      e->next = nullptr;
      if (tail)
        tail->next = e;
      else
        space->avail = e;
      tail = e;
    }
    p += e->size;
  }
}

}  // namespace

extern "C" {

space_p space_default(void) { return &default_space; }

// The space object sits at the start of the caller's memory and the rest becomes one free entry:
// 1000 bytes give an entry of 976. The memory must be aligned for pointers and outlive every block
// taken from it.
space_p space_new(void* memory, size_t size) {
  if (size < kSpaceHeader + kEntryHeader) {
    tsim_error("%d is too small, need at least %d", (int)size, (int)(kSpaceHeader + kEntryHeader));
    return nullptr;
  }
  space_p space = static_cast<space_p>(memory);
  space_entry_p e = reinterpret_cast<space_entry_p>(space_first_entry(space));
  e->avail = 1;
  e->size = size - kSpaceHeader;
  e->space = space;
  e->next = nullptr;
  space->avail = e;
  space->used = nullptr;
  space->limit = static_cast<char*>(memory) + size;
  return space;
}

void* space_get(space_p space, size_t size, const char* file, int line) {
  if (space == nullptr || space == &default_space) {
    // Here the stored size is the caller's size without the header, unlike region entries, whose
    // size includes it.
    space_entry_p e = static_cast<space_entry_p>(mist_malloc(size + kEntryHeader, file, line));
    if (e == nullptr) {
      tsim_error("can't allocate %d bytes from default heap", (int)size);
      return nullptr;
    }
    e->avail = 0;
    e->size = size;
    e->space = &default_space;
    e->next = nullptr;
    return reinterpret_cast<char*>(e) + kEntryHeader;
  }
  // Rounding the total up to a multiple of 8 keeps each split point at a multiple of 8 bytes from
  // the first entry. A request for zero bytes still gets 8 bytes of payload.
  size_t length = size == 0 ? kEntryHeader + 8 : (size + kEntryHeader + 7) & ~size_t(7);
  void* p = space_first_fit(space, length);
  if (p) return p;
  // Merging waits until a search fails, which keeps space_put cheap. A second failure returns null
  // without a message, unlike the default space.
  space_coalesce(space);
  return space_first_fit(space, length);
}

// The owner is read from the header in front of the block, so no space argument is needed, but the
// pointer must be exactly one that space_get returned.
void space_put(void* pointer) {
  if (pointer == nullptr) return;
  space_entry_p e = entry_of(pointer);
  if (e->space == &default_space) {
    mist_free(e);
    return;
  }
  if (e->avail != 0) {
    // Already free: pushing it again would hand the block out twice.
    tsim_error("put, avail = %d\n", e->avail);
    return;
  }
  space_p space = e->space;
  e->avail = 1;
  e->next = space->avail;
  space->avail = e;
}

void space_cleanup(space_p) {}
void space_free(space_p) {}

// A null sim falls back to the default space, so this can be used before a sim exists.
void* TD_get_internal(tsim_p sim, size_t size, const char* file, int line) {
  return space_get(sim ? sim->space : &default_space, size, file, line);
}

void tsim_put(tsim_p, void* pointer) { space_put(pointer); }

// The copy belongs to the caller and is released with tsim_free_string. A null string gives null
// without an error message.
char* tsim_keep_string(tsim_p sim, const char* string) {
  if (string == nullptr) return nullptr;
  size_t len = strlen(string) + 1;
  char* copy = static_cast<char*>(TD_get_internal(sim, len, __FILE__, __LINE__));
  if (copy == nullptr) {
    tsim_error("can't allocate %d bytes for name", (int)len);
    return nullptr;
  }
  memcpy(copy, string, len);
  return copy;
}

void tsim_free_string(tsim_p sim, char* string) { tsim_put(sim, string); }

// ---------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------

heap_p heap_new(space_p space, size_t size) {
  heap_p h = static_cast<heap_p>(space_get(space, sizeof(heap_s), __FILE__, __LINE__));
  if (h == nullptr) {
    tsim_error("Can't allocate heap");
    return nullptr;
  }
  heap_init(h, space, size);
  return h;
}

void heap_init(heap_p h, space_p space, size_t size) {
  h->space = space;
  // An idle record holds the free-list link in its own first bytes, so it needs room for a
  // pointer.
  h->size = size < 8 ? 8 : size;
  h->count = 0;
  h->first = nullptr;
}

// Takes the most recently returned record first. A recycled record still holds its old contents,
// apart from the start that heap_put overwrote, so callers must initialise it.
void* heap_get(heap_p h) {
  heap_entry_p e = h->first;
  if (e) {
    h->first = e->next;
    h->count--;
    return e;
  }
  return space_get(h->space ? h->space : &default_space, h->size, __FILE__, __LINE__);
}

void heap_put(heap_p h, void* element) {
  if (element == nullptr) return;
  heap_entry_p e = static_cast<heap_entry_p>(element);
  e->next = h->first;
  h->first = e;
  // Counts the idle records in the pool, not those in use.
  h->count++;
}

void heap_cleanup(heap_p h) {
  if (h == nullptr) return;
  if (h->space) {
    while (heap_entry_p e = h->first) {
      // The link lives inside the record, so it must be read before the record goes back to the
      // space.
      h->first = e->next;
      space_put(e);
    }
  }
  h->first = nullptr;
  h->count = 0;
  h->space = nullptr;
}

// Only for pools made by heap_new, since the heap object itself is returned to its space. A pool
// set up in place with heap_init is finished with heap_cleanup.
void heap_free(heap_p h) {
  if (h == nullptr) return;
  heap_cleanup(h);
  space_put(h);
}

// ---------------------------------------------------------------------------
// Buffers and pointer arrays
// ---------------------------------------------------------------------------

void buffer_init(buffer_p b, space_p space, size_t fudge) {
  b->data = nullptr;
  b->size = 0;
  b->space = space;
  b->fudge = fudge;
}

// Grows by moving to a new block, so pointers obtained earlier from the buffer go stale. Returns 1
// on success; on failure it returns 0 and the old data stays intact.
int buffer_ensure(buffer_p b, size_t n) {
  if (b->data && b->size >= n) return 1;
  size_t want = n + 128;
  void* p = space_get(b->space, want, __FILE__, __LINE__);
  if (p == nullptr) {
    tsim_error("can't allocate %d bytes\n", (int)want);
    return 0;
  }
  size_t old = b->data ? b->size : 0;
  if (old) memcpy(p, b->data, old);
  // Everything past the copied bytes is zeroed; darray users depend on this to see new slots as
  // null.
  memset(static_cast<char*>(p) + old, 0, want - old);
  space_put(b->data);
  b->data = p;
  b->size = want;
  return 1;
}

void* buffer_offset(buffer_p b, size_t offset, size_t length) {
  if (!buffer_ensure(b, offset + length)) return nullptr;
  return static_cast<char*>(b->data) + offset;
}

// With 16-byte elements, index 10 needs bytes 160 to 175; an empty buffer is then allocated at 176
// + 128 = 304 bytes.
void* buffer_array(buffer_p b, size_t element_size, size_t index) {
  return buffer_offset(b, index * element_size, element_size);
}

void* buffer_data(buffer_p b) { return b->data; }
size_t buffer_size(buffer_p b) { return b->size; }

void buffer_cleanup(buffer_p b) {
  space_put(b->data);
  b->data = nullptr;
  b->size = 0;
}

void darray_init(darray_p d, space_p space, size_t fudge) {
  buffer_init(&d->buffer, space, fudge);
  d->count = 0;
  d->data = nullptr;
}

int darray_ensure(darray_p d, size_t count) {
  if (count <= d->count) return 1;
  if (!buffer_ensure(&d->buffer, count * sizeof(void*))) return 0;
  d->data = static_cast<void**>(d->buffer.data);
  // The count is the capacity, not the number of slots filled. With 8-byte pointers, asking for 1
  // slot allocates 136 bytes and yields 17.
  d->count = d->buffer.size / sizeof(void*);
  return 1;
}

void darray_cleanup(darray_p d) {
  buffer_cleanup(&d->buffer);
  d->data = nullptr;
  d->count = 0;
}

// ---------------------------------------------------------------------------
// Modules
// ---------------------------------------------------------------------------

static int32_t module_count = -1;
static darray_s module_table;

// A module must start with a negative id. Once assigned, the id indexes the global table and the
// module_info array of each sim and job.
int32_t module_add(module_p m) {
  if (m->id >= 0) return m->id;
  if (module_count < 0) {
    darray_init(&module_table, &default_space, 80);
    module_count = 0;
  }
  int32_t id = module_count;
  if (!darray_ensure(&module_table, (size_t)id + 1)) {
    tsim_error("can't allocate module data");
    return -1;
  }
  // The count moves only after the table has room, so a failed add uses up no id and can be
  // retried.
  module_count++;
  module_table.data[id] = m;
  m->id = id;
  return id;
}

int32_t module_index(module_p m) { return m->id >= 0 ? m->id : module_add(m); }

// Creates the module's data for this sim on first use and returns the stored pointer afterwards; a
// null slot means not yet created.
void* module_for_tsim_slow(module_p m, tsim_p sim) {
  int32_t id = module_index(m);
  if (id < 0) {
    tsim_error("can't allocate module index");
    return nullptr;
  }
  if (!darray_ensure(&sim->module_info, (size_t)id + 1)) {
    tsim_error("can't get module data");
    return nullptr;
  }
  if (sim->module_info.data[id]) return sim->module_info.data[id];
  void* memory = nullptr;
  if (m->tsim_size) {
    memory = tsim_get(sim, m->tsim_size);
    if (memory == nullptr) return nullptr;
  }
  if (m->tsim_init) {
    // The init hook gets uncleared memory, and what it returns is what gets stored. If tsim_size
    // is nonzero, that pointer is later passed to tsim_put, so it should be the block supplied
    // here.
    sim->module_info.data[id] = m->tsim_init(m, sim, memory);
  } else {
    if (memory) memset(memory, 0, m->tsim_size);
    sim->module_info.data[id] = memory;
  }
  return sim->module_info.data[id];
}

// Same scheme as module_for_tsim_slow, but the slot belongs to the job and the memory is drawn
// from the job's sim.
void* module_for_job_slow(module_p m, job_p job) {
  int32_t id = module_index(m);
  if (id < 0) {
    tsim_error("can't get module index");
    return nullptr;
  }
  if (!darray_ensure(&job->module_info, (size_t)id + 1)) {
    tsim_error("can't get module info");
    return nullptr;
  }
  if (job->module_info.data[id]) return job->module_info.data[id];
  void* memory = nullptr;
  if (m->job_size) {
    memory = tsim_get(job->sim, m->job_size);
    if (memory == nullptr) return nullptr;
  }
  if (m->job_init) {
    job->module_info.data[id] = m->job_init(m, job, memory);
  } else {
    if (memory) memset(memory, 0, m->job_size);
    job->module_info.data[id] = memory;
  }
  return job->module_info.data[id];
}

// A non-null job selects the job hooks, otherwise the sim hooks run. Modules are torn down in
// ascending id order, so a hook can't count on data of modules with lower ids.
static void module_exit_common(darray_p info, tsim_p sim, job_p job) {
  if (info->count == 0) return;
  if (info->data == nullptr) {
    tsim_error("data missing");
    return;
  }
  for (size_t i = 0; i < info->count; i++) {
    void* data = info->data[i];
    // Covers both modules never used here and spare capacity beyond the registered ids.
    if (data == nullptr) continue;
    module_p m = (module_count >= 0 && i < (size_t)module_count)
                     ? static_cast<module_p>(module_table.data[i])
                     : nullptr;
    if (m == nullptr) {
      tsim_error("mod is NULL at index %d", (int)i);
      continue;
    }
    if (job) {
      // The exit hook runs while the data is still allocated; the block is released afterwards.
      // With a zero job_size nothing is released here, so the hook must dispose of whatever init
      // returned.
      if (m->job_exit) m->job_exit(m, job, data);
      if (m->job_size) {
        // The job's sim must still be set at this point, as it is what the block is returned
        // through.
        if (job->sim)
          tsim_put(job->sim, data);
        else
          tsim_error("no tsim for job");
      }
    } else {
      if (m->tsim_exit) m->tsim_exit(m, sim, data);
      if (m->tsim_size) tsim_put(sim, data);
    }
    // Clearing the slot makes a second exit pass skip it instead of releasing the data twice.
    info->data[i] = nullptr;
  }
}

void module_on_tsim_exit(darray_p info, tsim_p sim) { module_exit_common(info, sim, nullptr); }
void module_on_job_exit(darray_p info, job_p job) { module_exit_common(info, nullptr, job); }

}  // extern "C"
