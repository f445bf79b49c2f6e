// The mapped pages of standalone programs: one byte per page, from page 0
// up to the highest page mapped.
#include "memory/process_pages.h"

#include <algorithm>
#include <map>
#include <vector>

#include "memory/emat.h"
#include "memory/mem_env.h"
#include "memory/translate.h"
#include "memory/xlate_cache.h"

namespace {

constexpr unsigned PAGE_BITS = 12;
constexpr uint8_t MAPPED = 8;
// Pages beyond this one are never mapped (64 GiB: far beyond any machine's
// memory a program's pages can lie in).
constexpr uint64_t MAX_PAGES = 1ull << 24;

struct Pages {
  bool on = false;
  ThreadState* T = nullptr;  // a thread of the machine
  std::vector<uint8_t> page;
  // While a Kernel_Pages lives: the pages its unchecked accesses reached
  // ([reached_low, reached_high), empty while low >= high), whose cached
  // translations go at its end.
  bool kernel = false;
  uint64_t reached_low = 0, reached_high = 0;
};

std::map<GenericMachine*, Pages> machines;

Pages* pages_of(GenericMachine* M) {
  auto it = machines.find(M);
  return it == machines.end() ? nullptr : &it->second;
}

// The machine's cached translations go (EMAT_TLBIA drops those of every
// thread of the machine): the pages were checked otherwise before.
void drop_translations(GenericMachine* M, ThreadState* T) {
  if (T) EMAT_TLBIA(T, "page checks changed");
  Xlate_Cache_Invalidate_Machine(M, XLATE_EVENT_MEMORY_MAP);
}

// Those of the pages of [start, end) go: one lost a permission. The
// per-thread caches are small and refill at once; the EMATs keep their
// other pages.
void drop_pages(GenericMachine* M, ThreadState* T, uint64_t start, uint64_t end) {
  if (T) EMAT_INVALIDATE_REAL_PAGES(T, start, end);
  Xlate_Cache_Invalidate_Machine(M, XLATE_EVENT_MEMORY_MAP);
}

// Sets the pages of [start, end) to `value`; true when one lost a
// permission it had.
bool set_pages(Pages& p, uint64_t start, uint64_t end, uint8_t value) {
  uint64_t first = start >> PAGE_BITS;
  uint64_t last = std::min<uint64_t>((end + (1ull << PAGE_BITS) - 1) >> PAGE_BITS, MAX_PAGES);
  if (first >= last) return false;
  if (value && last > p.page.size()) p.page.resize(last, 0);
  last = std::min<uint64_t>(last, p.page.size());
  bool lost = false;
  for (uint64_t i = first; i < last; i++) {
    uint8_t old = p.page[i];
    if (old & ~value) lost = true;
    p.page[i] = value;
  }
  return lost;
}

}  // namespace

void Process_Pages_Start(GenericMachine* M, ThreadState* T) {
  Pages& p = machines[M];
  p.on = true;
  p.T = T;
  p.page.clear();
  drop_translations(M, T);
}

void Process_Pages_Off(GenericMachine* M, ThreadState* T) {
  // The record's thread may be gone with an earlier machine at the same
  // address: the caller's is used.
  if (machines.erase(M)) drop_translations(M, T);
}

bool Process_Pages_On(GenericMachine* M) {
  Pages* p = pages_of(M);
  return p && p->on;
}

void Process_Pages_Map(GenericMachine* M, uint64_t start, uint64_t end, unsigned prot) {
  Pages* p = pages_of(M);
  if (!p) return;
  uint8_t value = (uint8_t)(MAPPED | (prot & (PAGE_READ | PAGE_WRITE | PAGE_EXEC)));
  // Writing implies reading, as on the processor's Linux.
  if (value & PAGE_WRITE) value |= PAGE_READ;
  if (set_pages(*p, start, end, value)) drop_pages(M, p->T, start, end);
}

void Process_Pages_Unmap(GenericMachine* M, uint64_t start, uint64_t end) {
  Pages* p = pages_of(M);
  if (p && set_pages(*p, start, end, 0)) drop_pages(M, p->T, start, end);
}

unsigned Process_Pages_Permission(GenericMachine* M, uint64_t ea) {
  Pages* p = pages_of(M);
  uint64_t i = ea >> PAGE_BITS;
  if (!p || i >= p->page.size()) return 0;
  return p->page[i] & (PAGE_READ | PAGE_WRITE | PAGE_EXEC);
}

bool Process_Pages_Mapped(GenericMachine* M, uint64_t start, uint64_t end) {
  Pages* p = pages_of(M);
  if (!p || !p->on) return true;
  for (uint64_t i = start >> PAGE_BITS; i < (end + (1ull << PAGE_BITS) - 1) >> PAGE_BITS; i++)
    if (i >= p->page.size() || !(p->page[i] & MAPPED)) return false;
  return true;
}

bool Process_Pages_Free(GenericMachine* M, uint64_t start, uint64_t end) {
  Pages* p = pages_of(M);
  if (!p || !p->on) return false;
  for (uint64_t i = start >> PAGE_BITS; i < (end + (1ull << PAGE_BITS) - 1) >> PAGE_BITS; i++)
    if (i < p->page.size() && (p->page[i] & MAPPED)) return false;
  return true;
}

Page_Refusal Process_Pages_Refusal(GenericMachine* M, uint64_t ea, uint32_t func) {
  Pages* p = pages_of(M);
  if (!p) return PAGE_ALLOWED;
  if (!p->on) {
    if (p->kernel) {
      uint64_t page = ea & ~((1ull << PAGE_BITS) - 1);
      if (p->reached_low >= p->reached_high) {
        p->reached_low = page;
        p->reached_high = page + (1ull << PAGE_BITS);
      } else {
        p->reached_low = std::min(p->reached_low, page);
        p->reached_high = std::max<uint64_t>(p->reached_high, page + (1ull << PAGE_BITS));
      }
    }
    return PAGE_ALLOWED;
  }
  uint64_t i = ea >> PAGE_BITS;
  uint8_t page = i < p->page.size() ? p->page[i] : 0;
  if (!(page & MAPPED)) return PAGE_NOT_MAPPED;
  uint8_t need;
  switch (func) {
    case MMU_IFETCH:
      need = PAGE_EXEC;
      break;
    case MMU_STORE:
    case MMU_LOAD_STORE:
    case MMU_CACHE_INVALIDATE:
      need = PAGE_WRITE;
      break;
    default:
      need = PAGE_READ;
      break;
  }
  return (page & need) ? PAGE_ALLOWED : PAGE_NOT_PERMITTED;
}

Kernel_Pages::Kernel_Pages(GenericMachine* M) : M_(M), was_on_(false) {
  Pages* p = pages_of(M);
  if (!p || !p->on) return;
  was_on_ = true;
  p->on = false;
  p->kernel = true;
  p->reached_low = p->reached_high = 0;
}

Kernel_Pages::~Kernel_Pages() {
  if (!was_on_) return;
  Pages* p = pages_of(M_);
  if (!p) return;
  p->on = true;
  p->kernel = false;
  // Every translation cached meanwhile was asked for here (the caches fill
  // only from the road that asks): only those pages go.
  if (p->reached_low < p->reached_high) drop_pages(M_, p->T, p->reached_low, p->reached_high);
}
