// The per-thread translation cache (memory/xlate_cache.h): entries for
// fetches, loads and stores by effective page, the host pages of physical
// addresses, the decoded-instruction pages, the registers the entries depend
// on, the tables the road read while filling them, and the invalidations.
#include "memory/xlate_cache.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "memory/erat.h"
#include "memory/host_memory.h"
#include "memory/mem_env.h"
#include "memory/tlb.h"

namespace {

constexpr int ENTRIES = XLATE_CACHE_ENTRIES;
constexpr int PHYS_ENTRIES = XLATE_CACHE_PHYS_ENTRIES;
constexpr uint64_t NO_PAGE = XLATE_NO_PAGE;
constexpr int FETCH = XLATE_FETCH, LOAD = XLATE_LOAD, STORE = XLATE_STORE, KINDS = XLATE_KINDS;
// Decoded pages kept at most; past that they are all dropped.
constexpr size_t MAX_DECODED_PAGES = 4096;

// The registers the road reads to decide a translation (the PC aside).
constexpr mem_reg CONTEXT_REGS[] = {
    MREG_MSR,  MREG_LPCR, MREG_HRMOR,    MREG_URMOR,     MREG_SMFCTRL, MREG_LPIDR, MREG_PIDR,
    MREG_PTCR, MREG_SDR1, MREG_SIM_CTRL, MREG_SIM_CTRL1, MREG_AMR,     MREG_IAMR};
constexpr int CONTEXT_COUNT = sizeof CONTEXT_REGS / sizeof CONTEXT_REGS[0];
static_assert(CONTEXT_COUNT == XLATE_CONTEXT_COUNT, "the context registers");

Xlate_Result capture(const AXD* a, bool from_erat) {
  Xlate_Result r;
  memcpy(r.block, (const char*)a + XLATE_RESULT_FIRST, XLATE_RESULT_SIZE);
  r.from_erat = from_erat;
  r.RMT_class_id = a->RMT_class_id;
  return r;
}

void restore(const Xlate_Result& r, AXD* a) {
  memcpy((char*)a + XLATE_RESULT_FIRST, r.block, XLATE_RESULT_SIZE);
  if (r.from_erat) a->RMT_class_id = r.RMT_class_id;
}

// Whether restoring either result leaves a descriptor the same.
bool same_result(const Xlate_Result& x, const Xlate_Result& y) {
  return x.from_erat == y.from_erat && x.RMT_class_id == y.RMT_class_id &&
         memcmp(x.block, y.block, XLATE_RESULT_SIZE) == 0;
}

}  // namespace

namespace {

Xlate_Cache* all_caches = nullptr;
Xlate_Cache_Stats stats;
uint64_t retired_hits[XLATE_KINDS];  // hits of deleted caches
bool checking = false;
Xlate_Event_Listener listeners[8];
int listener_count = 0;

// Pages of translation tables cached translations read, by machine.
struct Watched {
  GenericMachine* M;
  uint64_t page;
};
std::vector<Watched> watched;

std::unordered_map<uintptr_t, std::unique_ptr<Decoded_Page>> decoded_pages;

// The entry whose translation the fetch descriptor holds; the page kept for
// the run's fetches follows it, so it is dropped whenever this changes.
inline void set_fetch_image(Xlate_Cache* c, Xlate_Entry* e) {
  c->fetch_image = e;
  c->fetch_page = nullptr;
}

void clear_entries(Xlate_Cache* c) {
  for (auto& kind : c->e)
    for (Xlate_Entry& e : kind) e.tag = NO_PAGE;
  for (Xlate_Phys& p : c->phys) p.page = NO_PAGE;
  set_fetch_image(c, nullptr);
}

void notify(GenericMachine* M, ThreadState* T, Xlate_Event why) {
  stats.invalidations[why]++;
  for (int i = 0; i < listener_count; i++) listeners[i](M, T, why);
}

bool is_watched(GenericMachine* M, uint64_t page) {
  for (const Watched& w : watched)
    if (w.M == M && w.page == page) return true;
  return false;
}

// Tables read by a translation the cache keeps: a write there drops it. The
// machine's threads forget their writable host pages, so stores there take
// the physical path and meet the watch.
void watch(GenericMachine* M, uint64_t page) {
  if (is_watched(M, page)) return;
  watched.push_back({M, page});
  xlate_cache_watched_pages = (uint32_t)watched.size();
  for (Xlate_Cache* c = all_caches; c; c = c->next)
    if (c->M == M) {
      for (Xlate_Phys& p : c->phys) p.page = NO_PAGE;
      for (Xlate_Entry& e : c->e[STORE])
        if (e.pa_page >> 12 == page) e.store_host = nullptr;
    }
}

Decoded_Page* decoded_page(uint8_t* host) {
  auto& slot = decoded_pages[(uintptr_t)host];
  if (!slot) {
    if (decoded_pages.size() > MAX_DECODED_PAGES) {
      // Every fetch entry points into the pages: they go first.
      for (Xlate_Cache* c = all_caches; c; c = c->next) {
        for (Xlate_Entry& e : c->e[FETCH]) e.tag = NO_PAGE;
        set_fetch_image(c, nullptr);
      }
      decoded_pages.clear();
      return decoded_page(host);
    }
    slot = std::make_unique<Decoded_Page>();
    memset((void*)slot.get(), 0, sizeof(Decoded_Page));
  }
  return slot.get();
}

// Translation results that hold for every byte of a page: the road adds the
// page offset unchanged (real-mode offsets and masks with no bits in it).
bool page_linear(Xlate_Cache* c, const AXD* a) {
  if ((a->pa & 0xFFF) != (a->actual_ea & 0xFFF)) return false;
  if (a->xsrc != XSRC_REAL) return true;
  uint64_t hrmor = c->context[2], urmor = c->context[3];
  return !(hrmor & 0xFFF) && !(urmor & 0xFFF) && (mem_real_mode_mask(c->T) & 0xFFF) == 0xFFF;
}

// A road run on a copy of the descriptor as it was before a hit: the hit
// must have left the descriptor as the road does.
void check_hit(Xlate_Cache* c, IOPDesc* iop, const AXD& before, const AXD* after) {
  AXD road = before;
  c->open = false;
  PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &road);
  c->open = true;
  // The road notes that it might have set them.
  road.walk_records_set = after->walk_records_set;
  road.mode_fields_set = after->mode_fields_set;
  if (memcmp(&road, after, sizeof road) != 0) {
    stats.check_failures++;
    mem_error("translation cache: a hit for EA 0x%016lX (%s) differs from the translation",
              (unsigned long)after->ea, MMUFunction_Label(after->func));
  }
}

}  // namespace

extern "C" {
uint32_t xlate_cache_watched_pages = 0;
}

// --- invalidation --------------------------------------------------------------------

void Xlate_Cache_Invalidate_Thread(ThreadState* T, Xlate_Event why) {
  Xlate_Cache* c = *mem_thread_xlate_cache(T);
  if (c) clear_entries(c);
  notify(mem_thread_machine(T), T, why);
}

void Xlate_Cache_Invalidate_Machine(GenericMachine* M, Xlate_Event why) {
  for (Xlate_Cache* c = all_caches; c; c = c->next)
    if (c->M == M) clear_entries(c);
  if (why == XLATE_EVENT_MEMORY_MAP || why == XLATE_EVENT_RUN_START) {
    // Host pages may have gone, and memory may have been written from outside.
    for (size_t i = 0; i < watched.size();)
      if (watched[i].M == M) {
        watched[i] = watched.back();
        watched.pop_back();
      } else {
        i++;
      }
    xlate_cache_watched_pages = (uint32_t)watched.size();
  }
  notify(M, nullptr, why);
}

void Xlate_Cache_Invalidate_ERAT(ERAT_Struct* erat, ERAT_Entry* first, int count) {
  ERAT_Entry* last = first + count;
  for (Xlate_Cache* c = all_caches; c; c = c->next) {
    if (c->erat[0] != erat && c->erat[1] != erat) continue;
    bool any = false;
    for (auto& kind : c->e)
      for (Xlate_Entry& e : kind)
        if (e.tag != NO_PAGE && e.erat >= first && e.erat < last) {
          e.tag = NO_PAGE;
          if (&e == c->fetch_image) set_fetch_image(c, nullptr);
          any = true;
        }
    if (any) notify(c->M, c->T, XLATE_EVENT_ERAT);
  }
}

void Xlate_Cache_Memory_Written(GenericMachine* M, PA pa, uint64_t length) {
  if (watched.empty() || length == 0) return;
  uint64_t first = pa >> 12, last = (pa + length - 1) >> 12;
  bool hit = false;
  for (const Watched& w : watched)
    if (w.M == M && w.page >= first && w.page <= last) hit = true;
  if (!hit) return;
  Xlate_Cache_Invalidate_Machine(M, XLATE_EVENT_TABLE_WRITTEN);
  for (size_t i = 0; i < watched.size();)
    if (watched[i].M == M) {
      watched[i] = watched.back();
      watched.pop_back();
    } else {
      i++;
    }
  xlate_cache_watched_pages = (uint32_t)watched.size();
}

void Xlate_Cache_Listen(Xlate_Event_Listener listener) {
  if (listener_count < (int)(sizeof listeners / sizeof listeners[0]))
    listeners[listener_count++] = listener;
}

// --- the execution loop's side ------------------------------------------------------

bool Xlate_Cache_Open(ThreadState* T) {
  Xlate_Cache*& slot = *mem_thread_xlate_cache(T);
  if (!mem_translation_cache_setting(T) || mem_page_table_listeners()) {
    if (slot) slot->open = slot->direct = false;
    return false;
  }
  ERAT_Struct* erat[2] = {ERAT_Of_Thread(T, 0), ERAT_Of_Thread(T, 1)};
  for (ERAT_Struct* e : erat)
    if (e && e->trig && e->trig->enable) return false;
  TLB* tlb = mem_core_tlb(T);
  if (tlb && tlb->trig && tlb->trig->enable) return false;
  if (!slot) {
    slot = static_cast<Xlate_Cache*>(calloc(1, sizeof(Xlate_Cache)));
    if (!slot) return false;
    slot->T = T;
    slot->next = all_caches;
    all_caches = slot;
    clear_entries(slot);
  }
  Xlate_Cache* c = slot;
  c->M = mem_thread_machine(T);
  c->map = mem_thread_memory_map(T);
  c->store_gate_idle = mem_store_gate_idle(T) != 0;
  c->erat[0] = erat[0];
  c->erat[1] = erat[1];
  c->now = mem_clock(T);
  uint64_t context[CONTEXT_COUNT];
  mem_peek_regs(T, CONTEXT_REGS, CONTEXT_COUNT, context);
  int mode = mem_machine_mode(T);
  if (!c->context_valid || mode != c->mode || memcmp(context, c->context, sizeof context) != 0) {
    if (c->context_valid) Xlate_Cache_Invalidate_Thread(T, XLATE_EVENT_CONTEXT);
    memcpy(c->context, context, sizeof context);
    c->mode = mode;
    c->context_valid = true;
  }
  uint32_t generation = mem_trigger_generation(T);
  if (generation != c->trigger_generation) {
    clear_entries(c);
    c->trigger_generation = generation;
  }
  // A load or store that crosses its operand boundary may take an interrupt
  // under this option: the glue's own check must see it.
  c->data_fast =
      !mem_option(T, MPO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION);
  c->direct = c->data_fast && !checking;
  c->filling = false;
  c->open = true;
  return true;
}

namespace {
void close_cache(Xlate_Cache* c) {
  c->open = false;
  c->direct = false;
  c->filling = false;
  set_fetch_image(c, nullptr);
}
}  // namespace

void Xlate_Cache_Close(ThreadState* T) {
  if (Xlate_Cache* c = *mem_thread_xlate_cache(T)) close_cache(c);
}

void Xlate_Cache_Close_Machine(GenericMachine* M) {
  for (Xlate_Cache* c = all_caches; c; c = c->next)
    if (c->M == M) close_cache(c);
}

void Xlate_Cache_Delete(ThreadState* T) {
  Xlate_Cache*& slot = *mem_thread_xlate_cache(T);
  if (!slot) return;
  for (Xlate_Cache** pp = &all_caches; *pp; pp = &(*pp)->next)
    if (*pp == slot) {
      *pp = slot->next;
      break;
    }
  for (int k = 0; k < KINDS; k++) retired_hits[k] += slot->hits[k];
  free(slot);
  slot = nullptr;
}

void Xlate_Cache_Fetch_Descriptor(Xlate_Cache* c, Xlate_Entry* e, IOPDesc* iop, uint64_t pc) {
  AXD* a = mem_iop_addr_axd(iop);
  mem_reset_fetch_axd(iop, pc);
  a->Little_Endian_Access = 0;
  AXD before;
  if (checking) before = *a;
  restore(e->r, a);
  // In check mode every hit comes here, to be checked.
  set_fetch_image(c, checking ? nullptr : e);
  if (!checking) return;
  a->ea = pc;
  a->actual_ea = (c->context[0] & MEM_MSR_SF) ? pc : (pc & 0xFFFFFFFFull);
  a->pa = e->pa_page | (a->actual_ea & 0xFFF);
  check_hit(c, iop, before, a);
}

void Xlate_Cache_Reset_Decoded(Decoded_Page* page, const void* table) {
  memset((void*)page->slot, 0, sizeof page->slot);
  page->table = table;
}

// --- the road's side -----------------------------------------------------------------

Xlate_Cache* Xlate_Cache_Of(ThreadState* T) {
  Xlate_Cache* c = *mem_thread_xlate_cache(T);
  return c && c->open ? c : nullptr;
}

namespace {

// The kind of entry that may serve or remember this translation request
// (fetch, load, store), or -1.
inline int request_kind(Xlate_Cache* c, uint32_t flags, IOPDesc* iop, AXD* axd) {
  if (flags != ADRX_NORMAL || c->filling || axd->ParentAXD || axd->xlate_for_nmmu ||
      mem_iop_has_exception(iop))
    return -1;
  uint64_t in_page = axd->ea & 0xFFF;
  int length = axd->length > 0 ? axd->length : 1;
  if (in_page + (uint64_t)length > 0x1000) return -1;
  switch (axd->func) {
    case MMU_IFETCH:
      return axd == mem_iop_addr_axd(iop) && !(in_page & 3) ? FETCH : -1;
    case MMU_LOAD:
    case MMU_STORE:
      if (axd != mem_iop_data_axd(iop) || axd->type != AXD_TYPE_DATA || !mem_iop_plain_access(iop))
        return -1;
      return axd->func == MMU_LOAD ? LOAD : STORE;
    default:
      return -1;
  }
}

// The translation mode part of the result block: what a descriptor keeps
// from its first translation of an instruction for the others.
constexpr size_t MODE_FIRST = offsetof(AXD, effLPID) - XLATE_RESULT_FIRST;
constexpr size_t MODE_SIZE = offsetof(AXD, xsrc) - offsetof(AXD, effLPID);
constexpr size_t TWOLEVEL_AT = offsetof(AXD, twolevel) - XLATE_RESULT_FIRST;

// A descriptor translated before in the instruction keeps its translation
// mode, which the road then uses as it is: the entry serves it only when it
// was filled under the same mode (the first translation of a page decides
// the mode afresh; a later one of another quadrant might not).
inline bool same_mode(const Xlate_Entry* e, const AXD* axd) {
  const char* kept = (const char*)axd + XLATE_RESULT_FIRST;
  return memcmp(e->r.block + MODE_FIRST, kept + MODE_FIRST, MODE_SIZE) == 0 &&
         e->r.block[TWOLEVEL_AT] == (uint8_t)kept[TWOLEVEL_AT];
}

inline Xlate_Entry* entry_of(Xlate_Cache* c, int kind, const AXD* axd, EA* actual) {
  *actual = (c->context[0] & MEM_MSR_SF) ? axd->ea : (axd->ea & 0xFFFFFFFFull);
  Xlate_Entry* e = &c->e[kind][(*actual >> 12) & (ENTRIES - 1)];
  if (e->tag != *actual >> 12) return nullptr;
  if (axd->RadixType != RADIX_MODE_NOT_YET_SET && !same_mode(e, axd)) return nullptr;
  return e;
}

// The descriptor as the road leaves it for the entry's page.
inline void fill_descriptor_fields(Xlate_Cache* c, int kind, Xlate_Entry* e, EA actual, AXD* axd) {
  axd->mode_fields_set = 1;
  axd->actual_ea = actual;
  axd->pa = e->pa_page | (actual & 0xFFF);
  restore(e->r, axd);
  if (e->erat) e->erat->lastaccess = *c->now;
  c->hits[kind]++;
}

// The same in check mode: the road is run too, and must agree.
__attribute__((noinline)) void fill_descriptor_checked(Xlate_Cache* c, int kind, Xlate_Entry* e,
                                                       EA actual, IOPDesc* iop, AXD* axd) {
  AXD before = *axd;
  fill_descriptor_fields(c, kind, e, actual, axd);
  check_hit(c, iop, before, axd);
}

inline void fill_descriptor(Xlate_Cache* c, int kind, Xlate_Entry* e, EA actual, IOPDesc* iop,
                            AXD* axd) {
  if (__builtin_expect(checking, 0))
    fill_descriptor_checked(c, kind, e, actual, iop, axd);
  else
    fill_descriptor_fields(c, kind, e, actual, axd);
}

}  // namespace

int Xlate_Cache_Translate(ThreadState* T, uint32_t flags, IOPDesc* iop, AXD* axd, int* kind,
                          Xlate_Cache** cache) {
  Xlate_Cache* c = *mem_thread_xlate_cache(T);
  if (!c || !c->open) return -1;
  // The road rewrites the fetch descriptor: it holds no entry's translation
  // until a fill says which (a fetch of a page the cache does not keep must
  // not leave the last page's entry taken for the descriptor's content).
  if (axd == mem_iop_addr_axd(iop)) set_fetch_image(c, nullptr);
  int k = request_kind(c, flags, iop, axd);
  if (k < 0) return -1;
  EA actual;
  Xlate_Entry* e = entry_of(c, k, axd, &actual);
  if (!e) {
    // Only a translation that decides its mode afresh may fill an entry.
    if (axd->RadixType != RADIX_MODE_NOT_YET_SET) return -1;
    *kind = k;
    *cache = c;
    return 0;
  }
  fill_descriptor(c, k, e, actual, iop, axd);
  return 1;
}

bool Xlate_Cache_Load(IOPDesc* iop, AXD* axd, uint64_t* value) {
  ThreadState* T = mem_iop_thread(iop);
  Xlate_Cache* c = *mem_thread_xlate_cache(T);
  if (!c || !c->open || !c->data_fast || axd->func != MMU_LOAD) return false;
  int length = axd->length;
  if (length != 1 && length != 2 && length != 4 && length != 8) return false;
  if (request_kind(c, ADRX_NORMAL, iop, axd) != LOAD) return false;
  EA actual;
  Xlate_Entry* e = entry_of(c, LOAD, axd, &actual);
  if (!e || !e->host) return false;
  fill_descriptor(c, LOAD, e, actual, iop, axd);
  *value = host_memory::load_big_endian(e->host + (actual & 0xFFF), length);
  return true;
}

bool Xlate_Cache_Store_Translate(IOPDesc* iop, AXD* axd, uint8_t** host) {
  ThreadState* T = mem_iop_thread(iop);
  Xlate_Cache* c = *mem_thread_xlate_cache(T);
  if (!c || !c->open || !c->data_fast) return false;
  axd->pa = 0;
  if (axd->func != MMU_LOAD_STORE) axd->func = MMU_STORE;
  if (request_kind(c, ADRX_NORMAL, iop, axd) != STORE) return false;
  EA actual;
  Xlate_Entry* e = entry_of(c, STORE, axd, &actual);
  if (!e) return false;
  fill_descriptor(c, STORE, e, actual, iop, axd);
  int length = axd->length;
  bool whole = length == 1 || length == 2 || length == 4 || length == 8;
  *host = e->store_host && whole && axd->type != AXD_TYPE_ATOMIC ? e->store_host + (actual & 0xFFF)
                                                                 : nullptr;
  return true;
}

void Xlate_Cache_Fill_Begin(Xlate_Cache* c) {
  c->filling = true;
  c->fill_spoiled = false;
  c->fill_erat = nullptr;
  c->fill_reads = 0;
}

void Xlate_Cache_Note_ERAT(ThreadState* T, ERAT_Entry* entry) {
  Xlate_Cache* c = *mem_thread_xlate_cache(T);
  if (c && c->filling) c->fill_erat = entry;
}

void Xlate_Cache_Note_Read(ThreadState* T, PA pa) {
  Xlate_Cache* c = *mem_thread_xlate_cache(T);
  if (!c || !c->filling) return;
  uint64_t page = pa >> 12;
  for (int i = 0; i < c->fill_reads; i++)
    if (c->fill_read_page[i] == page) return;
  if (c->fill_reads == 2)
    c->fill_spoiled = true;
  else
    c->fill_read_page[c->fill_reads++] = page;
}

void Xlate_Cache_Fill(Xlate_Cache* c, int kind, IOPDesc* iop, AXD* axd, MMUStatus status) {
  if (!c->filling) return;
  c->filling = false;
  if (status != MMU_SUCCESS || c->fill_spoiled || mem_iop_has_exception(iop)) return;
  if (axd->wimg & WIMG_I) return;
  if ((axd->pa >> 51) & 31) return;  // foreign memory
  bool from_erat = c->fill_erat != nullptr;
  if (from_erat ? axd->xsrc != XSRC_XLATE : (axd->xsrc != XSRC_REAL || axd->vrm_mode)) return;
  if (!page_linear(c, axd)) return;
  uint8_t* host = mem_plain_ram_page(c->T, axd->pa & ~0xFFFull);
  if (kind == FETCH && !host) return;
  // Accesses of a watched page take the road, which checks the triggers.
  if (mem_trigger_watches_page(c->T, kind == FETCH ? ~0ull : axd->actual_ea, axd->pa,
                               kind == FETCH))
    return;
  for (int i = 0; i < c->fill_reads; i++) watch(c->M, c->fill_read_page[i]);
  Xlate_Entry* e = &c->e[kind][(axd->actual_ea >> 12) & (ENTRIES - 1)];
  if (e == c->fetch_image) set_fetch_image(c, nullptr);
  e->tag = axd->actual_ea >> 12;
  e->host = host;
  e->store_host = kind == STORE && host && !is_watched(c->M, axd->pa >> 12) ? host : nullptr;
  e->pa_page = axd->pa & ~0xFFFull;
  e->erat = c->fill_erat;
  e->decoded = kind == FETCH ? decoded_page(host) : nullptr;
  e->r = capture(axd, from_erat);
  if (kind == FETCH) {
    // Fetch entries of one result share its class (Xlate_Cache_Fetch_Image);
    // in check mode none has one, so that every hit is checked.
    if (!checking && (c->result_class == 0 || !same_result(c->class_result, e->r))) {
      c->class_result = e->r;
      c->result_class = ++c->classes;
    }
    e->result_class = checking ? 0 : c->result_class;
    set_fetch_image(c, e);
  }
  stats.fills[kind]++;
}

uint8_t* Xlate_Cache_Host(ThreadState* T, PA pa, int length, bool store) {
  Xlate_Cache* c = *mem_thread_xlate_cache(T);
  if (!c || !c->open || length < 1 || (pa & 0xFFF) + (uint64_t)length > 0x1000) return nullptr;
  uint64_t page = pa >> 12;
  Xlate_Phys* p = &c->phys[page & (PHYS_ENTRIES - 1)];
  if (p->page != page) {
    uint8_t* host = mem_plain_ram_page(T, pa & ~0xFFFull);
    if (!host || mem_trigger_watches_page(T, ~0ull, pa, false)) return nullptr;
    p->page = page;
    p->host = host;
    p->writable = !is_watched(c->M, page);
  }
  if (store && !p->writable) return nullptr;
  return p->host + (pa & 0xFFF);
}

// --- check mode and counts -------------------------------------------------------------

void Xlate_Cache_Set_Checking(bool on) {
  checking = on;
  // The next fetch of every cache is checked.
  for (Xlate_Cache* c = all_caches; c; c = c->next) set_fetch_image(c, nullptr);
}

Xlate_Cache_Stats Xlate_Cache_Statistics() {
  Xlate_Cache_Stats now = stats;
  for (int k = 0; k < KINDS; k++) {
    now.hits[k] = retired_hits[k];
    for (Xlate_Cache* c = all_caches; c; c = c->next) now.hits[k] += c->hits[k];
  }
  return now;
}

void Xlate_Cache_Reset_Statistics() {
  stats = Xlate_Cache_Stats{};
  for (uint64_t& h : retired_hits) h = 0;
  for (Xlate_Cache* c = all_caches; c; c = c->next)
    for (uint64_t& h : c->hits) h = 0;
}
