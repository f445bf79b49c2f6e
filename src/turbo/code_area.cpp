// Executable memory of the translator. Code is written while its area is
// writable and made read-execute before it runs: no area is ever writable
// and executable at once. Page translations (xframes) are carved from one
// reserved arena, so the fault path can tell our code from any other by its
// address, and code dropped while translated code runs stays mapped until
// that code has left.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "memory/emat.h"
#include "turbo/turbo_internal.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr uint64_t PAGE = 4096;
constexpr uint64_t HUGE_PAGE = 2u << 20;
// The part of a fresh xframe that translating one page always writes: the
// record with its entry table, and the code of a small page (pages of
// ordinary words make 60 to 170 KB); the rest is backed in steps as the
// code grows (code_arena_populate).
constexpr uint64_t XFRAME_FIRST_CODE = 64u << 10;
constexpr uint64_t XFRAME_POPULATE_STEP = 16u << 10;
// And the page of the copy of the guest page kept at the end of the code
// area by a translation that compares the whole page on entry (the usual one
// in the translating modes).
constexpr uint64_t XFRAME_SNAPSHOT_PAGE =
    offsetof(xframe_s, code) + XFRAME_CODE_SIZE - XFRAME_SNAPSHOT_SIZE;
static_assert(XFRAME_SNAPSHOT_PAGE % PAGE == 0 && XFRAME_SNAPSHOT_SIZE == PAGE,
              "the copy of the guest page fills one page");
constexpr uint64_t SLOT_SIZE = (XFRAME_MAPPING_SIZE + PAGE - 1) & ~(PAGE - 1);
constexpr uint64_t ARENA_SLOTS = 8192;
constexpr uint64_t ARENA_SIZE = SLOT_SIZE * ARENA_SLOTS;
// Slots are made writable this many at a time: a protection change costs
// tens of microseconds on virtual machines, and a fresh slot's pages cost
// nothing until they are written.
constexpr uint32_t SLOTS_COMMITTED_AT_ONCE = 64;

uint8_t* arena = nullptr;
std::mutex arena_mutex;
// Free slots are writable with no pages behind them, as are the slots from
// next_slot up to committed_slots; the rest of the arena is inaccessible.
std::vector<uint32_t> free_slots;
uint32_t next_slot = 0;
uint32_t committed_slots = 0;

// Other code areas (start-up, trigger and watchpoint routines).
constexpr int MAX_AREAS = 8;
std::atomic<uintptr_t> area_start[MAX_AREAS];
std::atomic<uintptr_t> area_end[MAX_AREAS];
std::atomic<int> area_count{0};

std::atomic<int> code_running{0};
std::vector<xframe_s*> graveyard;

// Slots in use, and the slots freed during a bulk release (see
// code_arena_bulk_begin).
uint32_t live_slots = 0;
std::atomic<bool> bulk{false};
std::vector<xframe_s*> bulk_freed;

bool arena_ready() {
  if (arena) return true;
  void* p =
      mmap(nullptr, ARENA_SIZE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    sim_do_error(__FILE__, __LINE__, "can't allocate %s (%d bytes)\n", "xframe arena", 0);
    return false;
  }
  arena = static_cast<uint8_t*>(p);
  return true;
}

// Writable and not executable again, its pages returned to the host: a slot
// taken next needs no protection change. At exit the system unmaps
// everything in one go: nothing is done then, and false returned, as when
// the host refuses.
bool make_fresh(void* p, uint64_t size) {
  if (pelko_memory_kept_until_exit()) return false;
  return mmap(p, size, PROT_READ | PROT_WRITE,
              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) != MAP_FAILED;
}

// A slot that could not be made fresh may still hold read-execute pages: it
// is not taken again.
void release_slot(xframe_s* x) {
  bool fresh = make_fresh(x, SLOT_SIZE);
  utils_note_mapping(-1);
  std::lock_guard<std::mutex> g(arena_mutex);
  if (fresh) free_slots.push_back((uint32_t)(((uint8_t*)x - arena) / SLOT_SIZE));
  live_slots--;
}

}  // namespace

// An area of whole 2 MB pages starts on a 2 MB boundary and asks the host for
// large pages: making written code read-execute then changes one entry of the
// host's page tables instead of one per 4 KB page, which costs tens of
// microseconds a page on virtual machines. Only advice: without it the area
// is an ordinary mapping.
static void* huge_aligned_area(const char* name, uint64_t size) {
  uint8_t* p =
      static_cast<uint8_t*>(utils_mmap(name, size + HUGE_PAGE, PROT_READ | PROT_WRITE, 0, nullptr));
  if (!p) return nullptr;
  uint8_t* start =
      reinterpret_cast<uint8_t*>(((uintptr_t)p + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1));
  if (start > p) munmap(p, (uint64_t)(start - p));
  if (p + HUGE_PAGE > start) munmap(start + size, (uint64_t)(p + HUGE_PAGE - start));
  madvise(start, size, MADV_HUGEPAGE);
  return start;
}

// The fault path knows the area's code as ours.
static void* listed_area(void* p, uint64_t size) {
  if (!p) return nullptr;
  int i = area_count.load();
  if (i < MAX_AREAS) {
    area_start[i] = (uintptr_t)p;
    area_end[i] = (uintptr_t)p + size;
    area_count = i + 1;
  }
  return p;
}

void* code_area_new(const char* name, uint64_t size) {
  return listed_area(size % HUGE_PAGE == 0
                         ? huge_aligned_area(name, size)
                         : utils_mmap(name, size, PROT_READ | PROT_WRITE, 0, nullptr),
                     size);
}

// A start-up area is small in use: a large page would cost more to clear
// (and at times to compact host memory for) than its page-table entries save.
void* code_area_reserve(const char* name, uint64_t size) {
  return listed_area(utils_mmap(name, size, PROT_NONE, 0, nullptr), size);
}

// One call instead of a page fault for each page about to be written (a fault
// costs much more than the call's share, notably on virtual machines). Only
// advice: where the host lacks it, the pages fault in as before.
void code_area_prefault(void* start, uint64_t size) {
  madvise(start, (size + PAGE - 1) & ~(PAGE - 1), MADV_POPULATE_WRITE);
}

void code_area_writable(void* area, uint64_t size) { mprotect(area, size, PROT_READ | PROT_WRITE); }
void code_area_executable(void* area, uint64_t size) {
  mprotect(area, size, PROT_READ | PROT_EXEC);
}

xframe_s* code_arena_alloc(void) {
  std::lock_guard<std::mutex> g(arena_mutex);
  if (!arena_ready()) return nullptr;
  uint32_t slot;
  if (!free_slots.empty()) {
    slot = free_slots.back();
    free_slots.pop_back();
  } else if (next_slot < ARENA_SLOTS) {
    if (next_slot == committed_slots) {
      uint32_t n = std::min<uint32_t>(SLOTS_COMMITTED_AT_ONCE, ARENA_SLOTS - next_slot);
      if (mprotect(arena + (uint64_t)next_slot * SLOT_SIZE, n * SLOT_SIZE,
                   PROT_READ | PROT_WRITE) != 0)
        return nullptr;
      committed_slots += n;
    }
    slot = next_slot++;
  } else {
    return nullptr;
  }
  uint8_t* p = arena + (uint64_t)slot * SLOT_SIZE;
  code_area_prefault(p, offsetof(xframe_s, code) + XFRAME_FIRST_CODE);
  code_area_prefault(p + XFRAME_SNAPSHOT_PAGE, XFRAME_SNAPSHOT_SIZE);
  utils_note_mapping(1);
  live_slots++;
  xframe_s* x = reinterpret_cast<xframe_s*>(p);
  x->populated = x->code + XFRAME_FIRST_CODE;
  return x;
}

void code_arena_populate(xframe_s* x, const uint8_t* upto) {
  uint8_t* end = x->code + XFRAME_CODE_SIZE - XFRAME_SNAPSHOT_SIZE;
  if (upto > end) upto = end;
  if (upto <= x->populated) return;
  uint64_t size =
      ((uint64_t)(upto - x->populated) + XFRAME_POPULATE_STEP - 1) & ~(XFRAME_POPULATE_STEP - 1);
  size = std::min<uint64_t>(size, (uint64_t)(end - x->populated));
  code_area_prefault(x->populated, size);
  x->populated += size;
}

namespace {
// A growing xframe pads its parts to page boundaries while its code takes no
// more than this: the padding then never costs a page more than this much
// of its room.
constexpr int64_t TAIL_PADDED = XFRAME_CODE_SIZE / 4;

uint8_t* page_end_of(const uint8_t* p) {
  return reinterpret_cast<uint8_t*>(((uintptr_t)p + PAGE - 1) & ~(uintptr_t)(PAGE - 1));
}
}  // namespace

void code_arena_executable(xframe_s* x) {
  if (!x->untranslated) {
    code_area_executable(x->code, XFRAME_CODE_SIZE);
    return;
  }
  uint8_t* end = page_end_of(x->sink.xpc);
  if (end > x->code) code_area_executable(x->code, (uint64_t)(end - x->code));
}

uint8_t* code_arena_tail(xframe_s* x) {
  sink_struct* s = &x->sink;
  if (s->full || s->left <= 0) return nullptr;
  uint8_t* start = page_end_of(s->xpc);
  int64_t skip = start - s->xpc;
  if (skip == 0) return start;
  if (s->size - s->left + skip > TAIL_PADDED) {
    start -= PAGE;
    code_area_writable(start, PAGE);
    return start;
  }
  s->xpc = start;
  s->left -= skip;
  if (x->populated < start) x->populated = start;
  return start;
}

void code_arena_seal(xframe_s* x, uint8_t* start) {
  uint8_t* end = page_end_of(x->sink.xpc);
  if (end > start) code_area_executable(start, (uint64_t)(end - start));
}

void code_arena_free(xframe_s* x) {
  if (!x) return;
  if (bulk.load()) {
    std::lock_guard<std::mutex> g(arena_mutex);
    bulk_freed.push_back(x);
    return;
  }
  if (code_running.load() > 0) {
    std::lock_guard<std::mutex> g(arena_mutex);
    graveyard.push_back(x);
    return;
  }
  release_slot(x);
}

// Dropping every translation (a zap, a tear-down) frees each xframe: while no
// translated code runs, the frees are gathered and, when they leave the arena
// empty, its used part is returned to the host with one call instead of one
// per xframe.
bool code_arena_bulk_begin(void) {
  if (code_running.load() > 0) return false;
  bool expected = false;
  return bulk.compare_exchange_strong(expected, true);
}

void code_arena_bulk_end(bool started) {
  if (!started) return;
  std::vector<xframe_s*> freed;
  {
    std::lock_guard<std::mutex> g(arena_mutex);
    bulk = false;
    freed.swap(bulk_freed);
    if (freed.size() == live_slots && arena) {
      utils_note_mapping(-(int)freed.size());
      free_slots.clear();
      if (next_slot && make_fresh(arena, (uint64_t)next_slot * SLOT_SIZE)) next_slot = 0;
      live_slots = 0;
      return;
    }
  }
  for (xframe_s* x : freed) release_slot(x);
}

void turbo_code_enter(void) { code_running.fetch_add(1); }

void turbo_code_leave(void) {
  if (code_running.fetch_sub(1) != 1) return;
  std::vector<xframe_s*> dead;
  {
    std::lock_guard<std::mutex> g(arena_mutex);
    dead.swap(graveyard);
  }
  for (xframe_s* x : dead) release_slot(x);
}

// Safe in a signal handler: plain loads of values fixed before code runs.
bool code_address_is_ours(uintptr_t ip) {
  if (arena && ip >= (uintptr_t)arena && ip < (uintptr_t)arena + ARENA_SIZE) return true;
  int n = area_count.load(std::memory_order_relaxed);
  for (int i = 0; i < n; i++)
    if (ip >= area_start[i].load(std::memory_order_relaxed) &&
        ip < area_end[i].load(std::memory_order_relaxed))
      return true;
  return false;
}
