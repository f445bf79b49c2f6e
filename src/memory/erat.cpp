// ERATs: lookup, insertion with least-recently-used replacement, and the
// four invalidation forms.
#include "memory/erat.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/alloc.h"
#include "memory/mem_env.h"
#include "memory/xlate_cache.h"

namespace {

// Rounds down to a whole power of two: 65536 gives 16, 100 gives 6, and both 0 and 1 give 0.
int log2i(uint64_t v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    n++;
  }
  return n;
}

// Clears the offset below granule g, so 0x12345 with g = 12 becomes 0x12000. A shift by 64 or more
// is undefined in C++, hence the separate case, which treats the whole address space as one page
// at 0.
uint64_t page_of(EA ea, int g) { return g >= 64 ? 0 : (ea & ~((1ull << g) - 1)); }

const char* const kind_names[11] = {"LOAD",        "STORE",       "IFETCH",           "CACHE_LOAD",
                                    "CACHE_TOUCH", "CACHE_FLUSH", "CACHE_INVALIDATE", "CACHE_STORE",
                                    "CACHE_SET",   "LOAD_STORE",  "UNKNOWN"};
// Values of 10 and above share the last name, which keeps the index inside the table.
const char* kind_name(uint32_t f) { return kind_names[f < 10 ? f : 10]; }

const char* const reason_names[7] = {"TLBIE", "TLBIA", "SLBIE", "SLBIA", "MTASR", "MTSR", "MTPIDR"};
const char* reason_name(int r) { return (r >= 0 && r < 7) ? reason_names[r] : "UNKNOWN"; }

bool trigger_on(const ERAT_Struct* e) { return e->trig && e->trig->enable && e->trig->tcl_proc; }

__attribute__((format(printf, 3, 4))) void trigger(ThreadState* T, ERAT_Struct* e,
                                                   const char* format, ...) {
  // Tested before formatting, so an ERAT without an enabled trigger doesn't pay for building the
  // text. Text longer than 511 characters is cut.
  if (!trigger_on(e)) return;
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  mem_erat_trigger(T, e, text);
}

uint64_t tick_of(ThreadState* T) { return T ? mem_current_tick(T) : 0; }

// Removes way w of row r, keeping the valid ways packed.
void remove_way(ERAT_Struct* e, int r, int w) {
  ERAT_Entry* row = &e->ERAT_Table[r * e->cols];
  int n = e->count[r];
  // Has to cover the ways after w as well, since the shift below gives each of them another
  // entry's contents. With n = 4 and w = 1, ways 1 to 3 are reported, then 2 and 3 move down to 1
  // and 2 and the count becomes 3.
  Xlate_Cache_Invalidate_ERAT(e, &row[w], n - w);
  for (int i = w; i + 1 < n; i++) row[i] = row[i + 1];
  e->count[r] = n - 1;
}

void invalidate_match_g(ThreadState* T, ERAT_Struct* e, EA rb, int g, int reason,
                        const char* where) {
  int r = ERAT_Row(e, rb, g);
  ERAT_Entry* row = &e->ERAT_Table[r * e->cols];
  int matches = 0;
  for (int i = 0; i < e->count[r]; i++) {
    // The granule is compared too, because a 4 KiB and a 64 KiB entry can both start at 0x10000
    // and the address alone would not tell them apart.
    if (row[i].axd.ea == page_of(rb, g) && row[i].page_size_bits == g) {
      remove_way(e, r, i);
      matches = 1;
      break;
    }
  }
  trigger(T, e, "op invalidate reason %s where {%s} rb 0x%016lX page_bits %d row %d matches %d",
          reason_name(reason), where ? where : "", (unsigned long)rb, g, r, matches);
}

}  // namespace

// Folds the top hashbits bits of the address into the low bits of the page number. With 16 rows
// and g = 12, 0xC000000000003000 has page bits 3 and top bits 0xC, giving row 15. The mask reaches
// every row only if rows is a power of two. A single row has hashbits 0, where the shift would be
// by 64, so that case is split off.
int ERAT_Row(const ERAT_Struct* e, EA ea, int g) {
  uint64_t page = g >= 64 ? 0 : ea >> g;
  uint64_t top = e->hashbits > 0 ? ea >> (64 - e->hashbits) : 0;
  return (int)((page ^ top) & (uint64_t)(e->rows - 1));
}

ERAT_Struct* ERAT_Of_Thread(ThreadState* T, int is_fetch) {
  uint32_t n = 0;
  ERAT_Struct* set = mem_core_erats(T, is_fetch, &n);
  if (!set || n == 0) return nullptr;
  // Wraps thread ids over the set, which relies on n being a power of two: with 4 ERATs, thread 5
  // gets number 1. Threads can therefore share an ERAT, and entries carry a thread id.
  return &set[mem_thread_id_in_core(T) & (n - 1)];
}

extern "C" void ERAT_Init(ProcessorState* P, int index, ERAT_Struct* e, int rows, int cols,
                          int is_instruction) {
  // Clearing first means a failed setup leaves a null table, which lookup, insertion and
  // invalidation treat as an absent ERAT. Old pointers are overwritten without being freed, so an
  // ERAT in use must go through ERAT_Destroy beforehand.
  memset(e, 0, sizeof *e);
  if (rows < 1 || cols < 1) {
    mem_error("bad ERAT size: rows = %d, cols = %d", rows, cols);
    return;
  }
  const char* pname = nullptr;
  uint64_t large = 0, mask = 0;
  mem_processor_erat_config(P, is_instruction, &pname, &large, &mask);
  char buf[256];
  snprintf(buf, sizeof buf, "%s_%sERAT.%d", pname ? pname : "<unknown>", is_instruction ? "i" : "d",
           index);
  e->name = strdup(buf);
  e->ERAT_Table = static_cast<ERAT_Entry*>(pelko_zalloc_table(
      (uint64_t)rows * (uint64_t)cols * sizeof(ERAT_Entry), "ERAT_Entry", __FILE__, __LINE__));
  e->count = static_cast<int*>(calloc((size_t)rows, sizeof(int)));
  if (!e->name || !e->ERAT_Table || !e->count) {
    mem_error("can't allocate ERAT cache");
    // Frees whichever allocations succeeded. rows and cols are still 0 here, so the translation
    // cache is asked to drop zero entries.
    ERAT_Destroy(e);
    return;
  }
  e->rows = rows;
  e->cols = cols;
  e->colshift = (int16_t)log2i((uint64_t)cols);
  e->hashbits = (int16_t)log2i((uint64_t)rows);
  // A configured size of 4096 or less, including 0, yields 12, the same as the base granule, and
  // searches then probe one row instead of two. 65536 yields 16.
  e->large_page_bits = (int16_t)(large > 4096 ? log2i(large) : 12);
  e->base_page_bits = 12;
  e->ERAT_MSR_MASK = mask;
  e->trig = nullptr;
}

extern "C" void ERAT_Destroy(ERAT_Struct* e) {
  if (!e) return;
  // Must precede the free, as the call is given the table's address.
  if (e->ERAT_Table) Xlate_Cache_Invalidate_ERAT(e, e->ERAT_Table, e->rows * e->cols);
  pelko_free_table(e->ERAT_Table, __FILE__, __LINE__);
  free(e->count);
  free(e->name);
  if (e->trig) {
    free(e->trig->tcl_proc);
    free(e->trig);
  }
  memset(e, 0, sizeof *e);
}

extern "C" ERAT_Entry* ERAT_FindMapping(ThreadState* T, ERAT_Struct* e, EA ea, uint32_t func) {
  if (!e || !e->ERAT_Table) return nullptr;
  uint32_t tid = mem_thread_id_in_core(T);
  uint64_t msr = e->ERAT_MSR_MASK ? (mem_read_reg(T, MREG_MSR) & e->ERAT_MSR_MASK) : 0;
  int granules[2] = {e->base_page_bits, e->large_page_bits};
  // The granule of a cached page isn't known from the address, and each granule hashes to its own
  // row, so both may need a probe, base first.
  int searches = e->large_page_bits > e->base_page_bits ? 2 : 1;
  for (int s = 0; s < searches; s++) {
    int g = granules[s];
    int r = ERAT_Row(e, ea, g);
    ERAT_Entry* row = &e->ERAT_Table[r * e->cols];
    for (int i = 0; i < e->count[r]; i++) {
      ERAT_Entry* x = &row[i];
      if (x->axd.ea != page_of(ea, g) || x->thread_id != tid || x->page_size_bits != g) continue;
      // An entry filled by a store serves other accesses, but a store accepts only such an entry.
      // After a load's fill it misses, and a later ERAT_AddMapping for the same page overwrites
      // that entry in place.
      if (func == MMU_STORE && x->func != MMU_STORE) continue;
      if (e->ERAT_MSR_MASK && x->msr != msr) continue;
      trigger(T, e, "op find func %s ea 0x%016lX result success row %d pa 0x%016lX",
              kind_name(func), (unsigned long)ea, r, (unsigned long)x->axd.pa);
      return x;
    }
  }
  trigger(T, e, "op find func %s ea 0x%016lX result fail", kind_name(func), (unsigned long)ea);
  return nullptr;
}

extern "C" int ERAT_LRU_Way(ERAT_Struct* e, int row) {
  int n = e->count[row];
  // An empty row also yields 0, so the result doesn't show that the way is valid. Among equal
  // ticks the lowest way wins: 30, 10, 10 gives way 1.
  if (n < 2) return 0;
  ERAT_Entry* r = &e->ERAT_Table[row * e->cols];
  int best = 0;
  for (int i = 1; i < n; i++)
    if (r[i].lastaccess < r[best].lastaccess) best = i;
  return best;
}

extern "C" void ERAT_AddMapping(ThreadState* T, ERAT_Struct* e, AXD* axd, EA ea, int page_shift,
                                PTE* pte, uint64_t rpte) {
  if (!e || !e->ERAT_Table) return;
  // A page larger than the large granule is entered piecewise: with large_page_bits 16, a 16 MiB
  // page (shift 24) gets a 64 KiB entry around ea, while a 4 KiB page falls back to the base
  // granule.
  int g = e->large_page_bits <= page_shift ? e->large_page_bits : e->base_page_bits;
  int r = ERAT_Row(e, ea, g);
  ERAT_Entry* row = &e->ERAT_Table[r * e->cols];
  uint32_t tid = mem_thread_id_in_core(T);
  int way = -1;
  // Reuses the thread's entry for this page even if its function or MSR bits differ, so a refill
  // doesn't use up a second way.
  for (int i = 0; i < e->count[r]; i++)
    if (row[i].axd.ea == page_of(ea, g) && row[i].thread_id == tid) {
      way = i;
      break;
    }
  if (way < 0) {
    if (e->count[r] < e->cols) {
      // Valid ways are packed at the front, so the old count is the first free way.
      way = e->count[r]++;
    } else {
      way = ERAT_LRU_Way(e, r);
      trigger(T, e, "op evict func %s ea 0x%016lX pa 0x%016lX index %d row %d",
              kind_name(row[way].func), (unsigned long)row[way].axd.ea,
              (unsigned long)row[way].axd.pa, way, r);
    }
  }
  ERAT_Entry* x = &row[way];
  // Done before the way is overwritten, while it still holds the translation being replaced.
  Xlate_Cache_Invalidate_ERAT(e, x, 1);
  x->axd = *axd;
  // The top bit of rpte, read as the sign, separates radix from hashed fills. Readers must check
  // x->rpte first: the radix path doesn't write pte, and the hashed path leaves effLPID and effPID
  // alone.
  if ((int64_t)rpte >= 0) {
    if (pte) x->pte = *pte;
    x->rpte = 0;
  } else {
    x->rpte = rpte;
    x->effLPID = axd->effLPID;
    x->effPID = axd->effPID;
  }
  x->lpidr = (uint32_t)mem_peek_reg(T, MREG_LPIDR);
  x->sdr1 = mem_peek_reg(T, MREG_SDR1);
  x->msr = mem_read_reg(T, MREG_MSR) & e->ERAT_MSR_MASK;
  x->lastaccess = tick_of(T);
  // Follows the copy of *axd, which would otherwise bring back the untrimmed addresses. Lookups
  // compare ea with page_of, so an offset left in it would never match.
  x->axd.ea = page_of(ea, g);
  x->axd.pa = page_of(axd->pa, g);
  x->page_offset_bits = (int16_t)page_shift;
  x->page_size_bits = (int16_t)g;
  x->func = axd->func;
  x->thread_id = (uint16_t)tid;
  trigger(T, e, "op add func %s ea 0x%016lX pa 0x%016lX index %d row %d count %d",
          kind_name(x->func), (unsigned long)ea, (unsigned long)axd->pa, way, r, e->count[r]);
}

extern "C" void ERAT_InvalidateMatch(ThreadState* T, ERAT_Struct* e, EA rb, int reason,
                                     const char* where) {
  if (!e || !e->ERAT_Table) return;
  invalidate_match_g(T, e, rb, e->base_page_bits, reason, where);
  // The page may be held under either granule. With equal granules a second pass would only repeat
  // the first.
  if (e->large_page_bits > e->base_page_bits)
    invalidate_match_g(T, e, rb, e->large_page_bits, reason, where);
}

extern "C" void ERAT_InvalidateSet(ThreadState* T, ERAT_Struct* e, EA rb, int reason,
                                   const char* where) {
  if (!e || !e->ERAT_Table) return;
  int granules[2] = {e->base_page_bits, e->large_page_bits};
  int n = e->large_page_bits > e->base_page_bits ? 2 : 1;
  for (int s = 0; s < n; s++) {
    int r = ERAT_Row(e, rb, granules[s]);
    Xlate_Cache_Invalidate_ERAT(e, &e->ERAT_Table[r * e->cols], e->cols);
    // Drops the row's entries for other pages and threads too. Their contents stay in the table,
    // but searches stop at count.
    e->count[r] = 0;
    trigger(T, e, "op invalidate reason %s where {%s} rb 0x%016lX page_bits %d row %d",
            reason_name(reason), where ? where : "", (unsigned long)rb, granules[s], r);
  }
}

static void invalidate_whole(ThreadState* T, ERAT_Struct* e, int reason, const char* where) {
  // A null count marks an ERAT whose setup failed or that was destroyed.
  if (!e->count) return;
  Xlate_Cache_Invalidate_ERAT(e, e->ERAT_Table, e->rows * e->cols);
  memset(e->count, 0, sizeof(int) * (size_t)e->rows);
  trigger(T, e, "op invalidate reason %s where {%s}", reason_name(reason), where ? where : "");
}

// Kind 0 selects the core's data ERATs and 1 its instruction ERATs, covering those of every thread
// in the core, not just T's.
extern "C" void ERAT_InvalidateAll(ThreadState* T, int reason, const char* where) {
  for (int kind = 0; kind < 2; kind++) {
    uint32_t n = 0;
    ERAT_Struct* set = mem_core_erats(T, kind, &n);
    for (uint32_t i = 0; set && i < n; i++) invalidate_whole(T, &set[i], reason, where);
  }
}

extern "C" void ERAT_InvalidateSome(ThreadState* T, int reason, const char* where, EA rb,
                                    int page_shift) {
  uint32_t n = 0;
  ERAT_Struct* set = mem_core_erats(T, 1, &n);
  // Instruction ERATs are emptied completely, whatever rb is; the data ERATs below lose at most
  // one matching entry each.
  for (uint32_t i = 0; set && i < n; i++) invalidate_whole(T, &set[i], reason, where);
  set = mem_core_erats(T, 0, &n);
  for (uint32_t i = 0; set && i < n; i++)
    if (set[i].ERAT_Table) invalidate_match_g(T, &set[i], rb, page_shift, reason, where);
}
