// The transactional footprint: each thread keeps the lines its transaction
// loaded and stored in a private TM cache (data and state) with two companion
// stores of which bytes were loaded and stored. Transactional stores stay
// there until tend. commits them; every access of the machine is checked
// against all footprints and the losing transaction fails.
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "machine/memory_map.h"
#include "memory/cache_store.h"
#include "processor/htm_internal.h"
#include "memory/translate.h"
#include "processor/mcm.h"
#include "registers/sim_ctrl_bits.h"

using namespace htm;

namespace {

// Describes how pages of one size map to bloom buckets: ea_mask picks the address bits, page_shift
// moves them down to a small number, and bucket_base selects the group of buckets for that size.
struct derat_row {
  uint32_t page_shift;
  uint64_t ea_mask;
  uint32_t bucket_base;
};

// Each page size owns 16 of a thread's 64 buckets, chosen by the four address bits just above the
// page offset. Pages that agree in those bits share a bucket: with 4K pages, 0x12000 and 0x22000
// both use bucket 2. The rows not listed are zero and count as unused.
constexpr derat_row tm_derat_cam_table[16] = {
    {12, 0xF000, 0},
    {16, 0xF0000, 16},
    {24, 0xF000000, 32},
    {34, 0x3C00000000ull, 48},
};

// For sizes that are also in tm_derat_cam_table, these masks contain all the bits that select a
// bucket there. Masking an address with them first therefore does not change its bucket.
constexpr derat_row tlbie_derat_cam_table[16] = {
    {12, 0xFFFF000, 0}, {16, 0xFFF0000, 0},       {20, 0xFF00000, 0},
    {24, 0xF000000, 0}, {34, 0xFC00000000ull, 0},
};

// A zero ea_mask marks an unused row. Null means that the page size has no row, and callers then
// treat the filter as having nothing to say.
const derat_row* find_row(const derat_row* table, uint32_t page_shift) {
  for (int i = 0; i < 16; i++)
    if (table[i].ea_mask && table[i].page_shift == page_shift) return &table[i];
  return nullptr;
}

// These two lines fill the byte-tracking stores, where 0xFF marks a touched byte and 0 an
// untouched one. They and the local line buffers hold 256 bytes, so the line size must not exceed
// that.
const uint8_t zero_line[256] = {};
const uint8_t ones_line[256] = {
#define X16 \
  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
    X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16, X16,
#undef X16
};

const char* kind_name(int kind) {
  static const char* const names[] = {"Store", "Load", "DCBF", "DCBI", "DCBST"};
  return kind >= 0 && kind < 5 ? names[kind] : "Cache-op";
}

// The line of pa in the three stores of a record; a disagreement between
// them is a fatal error.
int lookup3(htm_cache* r, uint64_t pa, uint32_t* state, int tag) {
  // A line sits at the same index in all three stores, so one index serves for all of them, and -1
  // means absent. The state returned is that of the data store; the tag is used just to tell the
  // error messages apart.
  int i = cs_LookupAddr(r->cache, pa, pa, state);
  int l = cs_LookupAddr(r->loads_cache, pa, pa, nullptr);
  int s = cs_LookupAddr(r->stores_cache, pa, pa, nullptr);
  if (l != i) sim_do_error(__FILE__, __LINE__, "HTM_TRACK_STORED_LOADED_BYTES loads %d", tag);
  if (s != i) sim_do_error(__FILE__, __LINE__, "HTM_TRACK_STORED_LOADED_BYTES stores %d", tag);
  return i;
}

// Cache-inhibited memory is unsupported in every case, while write-through memory and memory
// without the M attribute are refused only if the matching option is set.
bool unsupported(ThreadState* T, const AXD* axd) {
  if (axd->wimg & WIMG_I) return true;
  if ((axd->wimg & WIMG_W) && option(T, PO_SUPPORTS_WIMG_W_BIT)) return true;
  if (!(axd->wimg & WIMG_M) && option(T, PO_SUPPORTS_WIMG_M_BIT)) return true;
  return false;
}

// A reason of 0 makes htm_record_failure derive the exit code from the cause, so without the extra
// information the detail is lost but the failure is still recorded.
int extra(htm_data* d, int reason) { return d->texasr_extra_info ? reason : 0; }

// Marks the page in the thread's filter so that a later HTM_tlbie from another thread can find
// that this transaction used it.
void set_bloom(ThreadState* T, const AXD* axd) {
  htm_set_bloom_filter(T, axd->actual_ea, axd->page_offset_bits, 1);
}

// Empties a footprint, writing the stored lines to memory when commit is set and dropping them
// otherwise. The companion stores are checked against the data store just on commit, where their
// contents belong to a result that is about to become visible.
void invalidate_all(htm_cache* r, bool commit) {
  ThreadState* T = r->thread;
  int n = cs_GetLineCount(r->cache);
  uint8_t line[256];
  for (int i = 0; i < n; i++) {
    uint64_t tag = 0, ltag = 0, stag = 0;
    uint32_t st = cs_GetLineInfo(r->cache, i, &tag);
    if (st == cs_State_Invalid) continue;
    uint32_t lst = cs_GetLineInfo(r->loads_cache, i, &ltag);
    uint32_t sst = cs_GetLineInfo(r->stores_cache, i, &stag);
    if (commit) {
      if (lst == cs_State_Invalid)
        sim_do_error(__FILE__, __LINE__, "HTM_TRACK_STORED_LOADED_BYTES loads 2");
      else if (ltag != tag)
        sim_do_error(__FILE__, __LINE__, "HTM_TRACK_STORED_LOADED_BYTES loads/paddr 2");
      if (sst == cs_State_Invalid)
        sim_do_error(__FILE__, __LINE__, "HTM_TRACK_STORED_LOADED_BYTES stores 2");
      else if (stag != tag)
        sim_do_error(__FILE__, __LINE__, "HTM_TRACK_STORED_LOADED_BYTES stores/paddr 2");
    }
    record_htm_cache_line_for_undo(T, i, tag, r->cache, r->loads_cache, r->stores_cache);
    // Lines in state S hold what was read from memory and need no write-back. A modified line is
    // written whole, which works because it was filled from memory or cleared in full before bytes
    // were stored in it. This has to come before cs_AbandonLine, which gives up the line.
    if (commit && st == cs_State_M && T && T->memclient) {
      cs_UnLoadLine(r->cache, i, tag, line);
      PA_copy_buffer_directly_to_memory(T->memclient, tag, line, cs_GetLineSize(r->cache), 1);
    }
    cs_AbandonLine(r->cache, i, tag, nullptr, 0);
    if (lst != cs_State_Invalid) cs_AbandonLine(r->loads_cache, i, ltag, nullptr, 0);
    if (sst != cs_State_Invalid) cs_AbandonLine(r->stores_cache, i, stag, nullptr, 0);
    // The count is unsigned, so the test keeps it from wrapping below zero. Callers expect it to
    // reach 0 and warn if it does not.
    if (r->used_lines) r->used_lines--;
  }
}

}  // namespace

// --- lines -------------------------------------------------------------------------

int HTM_DROSSEL_CACHE_OVERFLOW(ThreadState* T, cs_CacheStore_s* main_cache, uint64_t line) {
  // Tells whether adding this line would exceed a tighter capacity than that of the TM cache
  // itself; the limit applies just when the SIM_CTRL1 bit is set. It returns 1 if 16 lines in the
  // footprint already agree with the new one in address bits 0x180, or 8 agree in bits 0xFF80. The
  // new line must not be in the footprint yet, or it would count against itself.
  if (!(T->_SIM_CTRL1.value & SIM_CTRL1_TM_CACHE_OVERFLOW)) return 0;
  bool rot = (T->_TEXASR.value & TEXASR_ROT) != 0;
  int same_55 = 0, same_48 = 0;
  int n = cs_GetLineCount(main_cache);
  for (int i = 0; i < n; i++) {
    uint64_t tag = 0;
    uint32_t st = cs_GetLineInfo(main_cache, i, &tag);
    // Modified lines count in both kinds of transaction, lines that were just read only when
    // TEXASR_ROT is clear.
    if (!(st == cs_State_M || (st == cs_State_S && !rot))) continue;
    if ((tag & 0x180) == (line & 0x180) && ++same_55 >= 16) {
      if (debug_any())
        sim_do_debug("HTM", T->processor, T,
                     "HTM_DROSSEL_CACHE_OVERFLOW: more than 16 lines in TM cache with PA[55:56] "
                     "the same for T: %s, HTMTID_%08X PA:0x%016lX. ",
                     tname(T), tid_number(T), (unsigned long)line);
      return 1;
    }
    if ((tag & 0xFF80) == (line & 0xFF80) && ++same_48 >= 8) {
      if (debug_any())
        sim_do_debug("HTM", T->processor, T,
                     "HTM_DROSSEL_CACHE_OVERFLOW: more than 8 lines in TM cache with PA[48:56] the "
                     "same for T: %s, HTMTID_%08X PA:0x%016lX. ",
                     tname(T), tid_number(T), (unsigned long)line);
      return 1;
    }
  }
  return 0;
}

// Adds the line of pa to the footprint and returns its index, or -1 if it could not be added. The
// caller must have looked the line up and found it absent. Its bytes are not marked as loaded or
// stored here; the caller does that for the part it touches.
int htm_allocate_fill_new_line(ThreadState* T, uint64_t pa, int is_store) {
  htm_data* d = data_of(T);
  htm_cache* r = cache_of(T);
  if (!d || !r || !r->cache) return -1;
  uint64_t line = pa & ~d->line_offset_mask;
  if (HTM_DROSSEL_CACHE_OVERFLOW(T, r->cache, line)) {
    if (debug_any())
      sim_do_debug("HTM", T->processor, T,
                   "htm_allocate_fill_new_line: exceeded Drossel cache capacity: T: %s, "
                   "HTMTID_%08X. Marking xaction aborted",
                   tname(T), tid_number(T));
    htm_record_failure(T, 0x1200000, T->_PC.value, 0, extra(d, HTM_REASON_CACHE_OVERFLOW),
                       T->_MSR.value);
    return -1;
  }
  uint32_t victim = 0;
  int i = cs_SelectNewLine(r->cache, line, line, &victim);
  if (i == -1) {
    if (debug_any())
      sim_do_debug("HTM", T->processor, T,
                   "htm_allocate_fill_new_line: HTM cache line allocation error for T: %s, "
                   "HTMTID_%08X PA:0x%016lX. ",
                   tname(T), tid_number(T), (unsigned long)pa);
    return -1;
  }
  // The companion stores are asked for the same address right after the data store, so all three
  // must pick the same slot. Allocating in one without the others would break the shared index
  // that lookup3 relies on.
  if (cs_SelectNewLine(r->loads_cache, line, line, nullptr) != i)
    sim_do_error(__FILE__, __LINE__, "HTM_TRACK_STORED_LOADED_BYTES loads 5");
  if (cs_SelectNewLine(r->stores_cache, line, line, nullptr) != i)
    sim_do_error(__FILE__, __LINE__, "HTM_TRACK_STORED_LOADED_BYTES stores 5");
  // A valid victim means that the slot still belongs to the transaction. Evicting it would lose
  // stored data that memory does not have, or the tracking of a load, so the transaction fails
  // instead.
  if (victim != cs_State_Invalid) {
    if (debug_any())
      sim_do_debug("HTM", T->processor, T,
                   "htm_allocate_fill_new_line: No free cache lines for T: %s, HTMTID_%08X. "
                   "Marking xaction aborted",
                   tname(T), tid_number(T));
    htm_record_failure(T, 0x1200000, T->_PC.value, 0, extra(d, HTM_REASON_EXHAUSTED_ON_READ),
                       T->_MSR.value);
    return -1;
  }
  uint8_t data[256] = {};
  // The whole line is read even for a short store, because a commit writes whole lines back and
  // the bytes not stored must hold their memory values.
  if (T->memclient) PA_copy_buffer_directly_from_memory(T->memclient, line, data, d->line_size, 1);
  cs_LoadLine(r->cache, i, line, line, data, is_store ? cs_State_M : cs_State_S);
  // The companion states mirror the access: a load starts with loads M and stores S, a store the
  // other way round. Both begin with no bytes marked.
  cs_LoadLine(r->loads_cache, i, line, line, zero_line, is_store ? cs_State_S : cs_State_M);
  cs_LoadLine(r->stores_cache, i, line, line, zero_line, is_store ? cs_State_M : cs_State_S);
  // The collision checks skip a thread whose count is 0, so a line that was not counted here could
  // go unnoticed by other threads.
  r->used_lines++;
  return i;
}

void record_htm_cache_line_for_undo(ThreadState*, int, uint64_t, cs_CacheStore_s*, cs_CacheStore_s*,
                                    cs_CacheStore_s*) {}

// Makes the transaction's stores visible by writing the modified lines to memory, and leaves the
// footprint empty. The bloom filter is not touched; htm_reset_bloom_filter clears it. A count left
// over is reported and forced to 0, so that the next transaction starts clean.
void commit_user_cache(ThreadState* T) {
  htm_cache* r = cache_of(T);
  if (!r || !r->cache) return;
  invalidate_all(r, true);
  if (r->used_lines) {
    sim_do_warning(WARN_NORMAL, "commit_user_cache: used_lines %d after commit for T: %s!",
                   (int)r->used_lines, tname(T));
    r->used_lines = 0;
  }
}

// Drops the footprint of a failed transaction. Its transactional stores were held in these lines
// and not in memory, so there is nothing to restore there.
void release_cache(htm_cache* r) {
  if (!r || !r->cache) return;
  invalidate_all(r, false);
  if (r->used_lines) {
    sim_do_warning(WARN_NORMAL,
                   "release_cache: used_lines %d after release for T: %s, HTMTID_%08X!",
                   (int)r->used_lines, tname(r->thread), r->thread ? tid_number(r->thread) : 0u);
    r->used_lines = 0;
  }
}

// --- bloom filter -----------------------------------------------------------------------

void htm_set_bloom_filter(ThreadState* T, uint64_t ea, uint32_t page_shift, uint8_t value) {
  htm_data* d = data_of(T);
  const derat_row* row = find_row(tm_derat_cam_table, page_shift);
  if (!d || !row || T->thread_id_in_machine < 0) return;
  // With 64K pages, address 0x12345000 gives 0x40000 >> 16 = 4, and base 16 makes that bucket 20.
  // Thread 2 then uses entry 2 * 64 + 20 = 148 of page_map.
  int bucket =
      (int)((((ea & row->ea_mask) >> row->page_shift) | row->bucket_base) % HTM_BUCKETS_PER_THREAD);
  d->page_map[T->thread_id_in_machine * HTM_BUCKETS_PER_THREAD + bucket] = value;
}

int htm_derat_check_bloom_filter(ThreadState* T, uint64_t ea, uint32_t page_shift) {
  htm_data* d = data_of(T);
  const derat_row* row = find_row(tm_derat_cam_table, page_shift);
  if (!d || !row || T->thread_id_in_machine < 0) return 0;
  // The bucket must be computed just as in htm_set_bloom_filter, or marks would be looked for in
  // the wrong place. A nonzero answer means the page may have been used, since another page can
  // share the bucket.
  int bucket =
      (int)((((ea & row->ea_mask) >> row->page_shift) | row->bucket_base) % HTM_BUCKETS_PER_THREAD);
  return d->page_map[T->thread_id_in_machine * HTM_BUCKETS_PER_THREAD + bucket];
}

int htm_tlbie_check_bloom_filter(ThreadState* T, uint64_t ea, uint32_t page_shift) {
  const derat_row* row = find_row(tlbie_derat_cam_table, page_shift);
  if (!row) return 0;
  return htm_derat_check_bloom_filter(T, ea & row->ea_mask, page_shift);
}

void htm_reset_bloom_filter(ThreadState* T) {
  htm_data* d = data_of(T);
  if (!d || T->thread_id_in_machine < 0) return;
  memset(d->page_map + T->thread_id_in_machine * HTM_BUCKETS_PER_THREAD, 0, HTM_BUCKETS_PER_THREAD);
}

void htm_reset_bloom_filter_all(ThreadState* T) {
  htm_data* d = data_of(T);
  if (!d) return;
  // At least 16 threads' worth of buckets is cleared, so page_map must be that large even on a
  // machine with fewer threads.
  int n = d->num_threads > 16 ? d->num_threads : 16;
  memset(d->page_map, 0, (size_t)n * HTM_BUCKETS_PER_THREAD);
}

// --- conflicts -----------------------------------------------------------------------------

extern "C" int htm_check_touch_collision(IOPDesc* iop, int tid, uint64_t pa, int kind) {
  // Checks one access against the footprints of all threads and fails the losing transaction for
  // each conflict found. Returns 0 if the accessing thread lost, and 1 if it did not or there is
  // no usable record. A kind of 0 is a store, 1 a load and 2 an instruction fetch; higher values
  // are other cache operations. The loop goes on after a loss, so one access can fail several
  // transactions.
  ThreadState* me = mem_iop_thread(iop);
  htm_data* d = data_of(me);
  if (!d) return 1;
  uint64_t my_msr = me->_MSR.value;
  bool my_T = in_T(my_msr), my_S = in_S(my_msr);
  int result = 1;
  for (int n = 0; n < d->num_threads; n++) {
    htm_cache* r = &d->caches[n];
    ThreadState* other = r->thread;
    bool own = n == tid;
    // A thread's own footprint matters just in some cases. Its loads and its transactional stores
    // belong to the same transaction and cannot conflict with it, but a store made while suspended
    // can.
    if (own &&
        (!(my_T || my_S) || kind == 1 || (kind == 0 && my_T) || ((kind == 5 || kind == 6) && my_S)))
      continue;
    if (!r->used_lines || !r->cache) continue;
    uint32_t s = 0;
    if (lookup3(r, pa, &s, 3) == -1) continue;
    // Two readers of a line do not conflict, so loads and fetches pass over lines that were not
    // modified.
    if (s == cs_State_S && (kind == 1 || kind == 2)) continue;
    ThreadState* victim;
    int reason = -1;
    uint64_t other_msr = other->_MSR.value;
    // Chooses who loses. An access from outside state T beats the other transaction. Between two
    // transactions a favoured accessor wins over an unfavoured owner; failing that, the accessor
    // loses to a modified line but wins against a line that was just read, unless it is a store
    // and just the owner is favoured. If two unfavoured transactions meet, a load of a line the
    // other has stored fails the loader, while a store to a line the other has read fails the
    // reader.
    if (own)
      victim = me;
    else if (!my_T)
      victim = other;
    else if (in_N(other_msr))
      victim = other;
    else if (me->htm_favored && !other->htm_favored)
      victim = other;
    else if (s == cs_State_M)
      victim = me;
    else if (kind != 0)
      victim = other;
    else {
      victim = (other->htm_favored && !me->htm_favored) ? me : other;
      reason = HTM_REASON_TRAN_STORE_HIT_MY_STORE;
    }
    bool against_me = victim == me;
    // Here -1 means that the reason is still to be chosen, and -2, set below, means that this kind
    // of access does not count as a conflict after all.
    if (reason < 0) {
      switch (kind) {
        case 0:
          reason = against_me ? 16 : (my_T ? 9 : 6);
          break;
        case 1:
          reason = my_T ? 10 : 7;
          break;
        case 2:
          reason = against_me ? 17 : 18;
          break;
        case 3:
        case 4:
        case 5:
        case 6:
          if (kind == 3 && (mem_iop_touch_hint(iop) & 3) == 3)
            reason = -2;
          else
            reason = against_me ? (s == cs_State_M ? 11 : 12) : (s == cs_State_M ? 13 : 14);
          // The four codes tell apart whose operation it was and how the line was held: 11 and 12
          // for the thread's own, 13 and 14 for another thread's, the lower of each pair for a
          // modified line.
          break;
        case 7:
          reason = (against_me && my_S && s == cs_State_M) ? 19 : -2;
          break;
        default:
          reason = 0;
          break;
      }
    }
    if (reason == -2) continue;
    if (!d->texasr_extra_info) reason = 0;
    if (debug_any())
      sim_do_debug("HTM", me->processor, me,
                   "htm_check_touch_collision: Thread %s, HTMTID_%08X, %s PA: 0x%016lX aborting "
                   "xaction of Thread %s, HTMTID_%08X who had line in %s mode. Reason: %s",
                   tname(me), tid_number(me), kind_name(kind), (unsigned long)pa, tname(victim),
                   tid_number(victim), s == cs_State_M ? "MODIFIED" : "READ",
                   htm_exit_reason(reason));
    // The victim's own MSR is passed on, because it decides whether there is a transaction to fail
    // and which privilege bits are recorded.
    uint64_t vmsr = victim->_MSR.value;
    // The cause follows from the access: 0x8000 for a fetch, 0x1100000 for the thread's own
    // footprint, 0x40000 for a transactional and 0x80000 for a non-transactional access. The
    // address is exact just when the accessor loses, since its PC is then at the conflicting
    // instruction; another victim's PC is merely where that thread happens to be.
    if (kind == 2) {
      if (against_me) {
        htm_record_failure(me, 0x8000, me->_PC.value, 1, reason, vmsr);
        result = 0;
      } else {
        htm_record_failure(victim, 0x8000, victim->_PC.value, 0, reason, vmsr);
      }
    } else if (own) {
      htm_record_failure(me, 0x1100000, me->_PC.value, 1, reason, vmsr);
      result = 0;
    } else if (my_T) {
      if (against_me) {
        htm_record_failure(me, 0x40000, me->_PC.value, 1, reason, vmsr);
        result = 0;
      } else {
        htm_record_failure(victim, 0x40000, victim->_PC.value, 0, reason, vmsr);
      }
    } else {
      htm_record_failure(victim, 0x80000, victim->_PC.value, 0, reason, vmsr);
    }
  }
  return result;
}

// The store comes from outside the threads, so there is no accessor that could lose: each
// transaction holding the line fails, whether it read or wrote it.
void htm_check_store_collision_external(MCM* mcm, uint64_t pa) {
  GenericMachine* M = mcm ? mcm->M : nullptr;
  htm_data* d = M ? M->htm_data : nullptr;
  if (!d || !d->initialized) return;
  for (int n = 0; n < d->num_threads; n++) {
    htm_cache* r = &d->caches[n];
    if (!r->used_lines || !r->cache) continue;
    uint32_t s = 0;
    if (lookup3(r, pa, &s, 3) == -1) continue;
    ThreadState* T = r->thread;
    if (debug_any())
      sim_do_debug("HTM", T->processor, T,
                   "htm_check_store_collision_external: External, HTM_TOUCH_STORE, PA: 0x%016lX "
                   "aborting xaction of Thread %s, HTMTID_%08X who had line in %s mode. Reason: %s",
                   (unsigned long)pa, tname(T), tid_number(T),
                   s == cs_State_M ? "MODIFIED" : "READ", "non-transactional store hit my store");
    htm_record_failure(T, 0x80000, T->_PC.value, 0,
                       extra(d, HTM_REASON_NON_TRAN_STORE_HIT_MY_STORE), T->_MSR.value);
  }
}

// Tells whether the line of pa is in the thread's footprint in the state that fits the access. The
// states are exclusive: a line that was loaded and then stored is M, so it answers to MMU_STORE
// and MMU_LOAD_STORE but not to MMU_LOAD.
extern "C" int Is_PA_To_HTM_Footprint(IOPDesc* iop, uint64_t pa, int function) {
  ThreadState* T = mem_iop_thread(iop);
  if (in_N(T->_MSR.value)) return 0;
  htm_cache* r = cache_of(T);
  if (!r || !r->cache) return 0;
  uint32_t s = 0;
  if (cs_LookupAddr(r->cache, pa, pa, &s) == -1) return 0;
  switch (function) {
    case MMU_STORE:
      return s == cs_State_M;
    case MMU_LOAD:
      return s == cs_State_S;
    case MMU_LOAD_STORE:
      return s == cs_State_M || s == cs_State_S;
    default:
      return 0;
  }
}

// --- accesses -------------------------------------------------------------------------------

extern "C" int HTM_PA_Read_Memory_Reg(IOPDesc* iop, AXD* axd, uint64_t* value_out) {
  // Returns 0 just when the memory read itself fails. A failed transaction still yields 1, so the
  // caller has to look at htm_tdoomed and not at the result.
  ThreadState* T = mem_iop_thread(iop);
  htm_data* d = data_of(T);
  if (!d)
    return Read_Mapped_Memory_Reg(T->memclient, axd->pa, axd->length, value_out, 0, 1) ? 1 : 0;
  uint64_t m = T->_MSR.value;
  bool fetch = axd->func == MMU_IFETCH;
  int length = axd->length;
  // The byte buffer below has 8 entries, so the length is held between 1 and 8.
  if (length < 1 || length > 8) length = length < 1 ? 1 : 8;
  uint64_t pa = axd->pa;
  if (in_T(m)) {
    if (fetch && option(T, PO_HTM_TM_ABORT_ON_CACHE_INHIB_I_FETCH) && (axd->wimg & WIMG_I)) {
      if (debug_any())
        sim_do_debug("HTM", T->processor, T,
                     "Thread %s, HTMTID_%08X Transactional I-Fetch from I=1 memory. WIMG:%s",
                     tname(T), tid_number(T), Prepare_WIMG(axd->wimg));
      htm_record_failure(T, 0x10000, T->_PC.value, 1, extra(d, HTM_REASON_NONCACHABLE_READ), m);
    }
    if (!fetch && unsupported(T, axd)) {
      if (debug_any())
        sim_do_debug("HTM", T->processor, T,
                     "Thread %s, HTMTID_%08X Transactional Load from unsupported memory type: %s",
                     tname(T), tid_number(T), Prepare_WIMG(axd->wimg));
      htm_record_failure(T, 0x1800000, T->_PC.value, 1, extra(d, HTM_REASON_NONCACHABLE_READ), m);
      if (option(T, PO_HTM_WRITE_SDAR_ON_CACHE_INHIB_DATA) && (m & 0x400))
        force(T->_SDAR, axd->actual_ea);
    }
    // A doomed transaction stops here without setting the value or adding to its footprint. This
    // covers the failures just recorded as well as earlier ones.
    if (T->htm_tdoomed) return 1;
  }
  uint8_t buf[8] = {};
  bool direct = false, from_cache = false;
  bool rot = (T->_TEXASR.value & TEXASR_ROT) != 0;
  // With this control bit, a transactional load that takes a reservation does not read memory
  // directly, even when TEXASR_ROT is set, so its line enters the footprint and is tracked.
  bool skip_direct = in_T(m) && (T->_SIM_CTRL1.value & SIM_CTRL1_TM_LARX_NO_DIRECT) &&
                     mem_iop_has_type(iop, MIT_LOAD) && mem_iop_has_type(iop, MIT_LARX_STCX);
  // Memory is read first outside state T, for fetches and when TEXASR_ROT is set. An ordinary
  // transactional load skips this and takes its value from the footprint, which is filled from
  // memory when needed.
  if ((!in_T(m) || rot || fetch) && !skip_direct) {
    uint64_t v = 0;
    if (!Read_Mapped_Memory_Reg(T->memclient, pa, length, &v, 0, 1)) return 0;
    *value_out = v;
    // The value is laid out with its most significant byte first, as in memory: 0x1234 with length
    // 2 becomes 12, 34. Pieces found in the footprint can then replace their own bytes while the
    // others keep the memory value.
    for (int i = length - 1; i >= 0; i--) {
      buf[i] = (uint8_t)v;
      v >>= 8;
    }
    direct = true;
  }
  int tid = T->thread_id_in_machine;
  htm_cache* r = cache_of(T);
  int done = 0;
  while (done < length) {
    uint64_t a = pa + (uint64_t)done;
    // An access may cross into the next line, which has its own state, so it is handled line by
    // line. With 128-byte lines, 4 bytes at offset 126 are split into 2 and 2.
    int piece = (int)std::min<uint64_t>((uint64_t)(length - done),
                                        (uint64_t)d->line_size - (a & d->line_offset_mask));
    if (fetch || in_N(m)) htm_check_touch_collision(iop, tid, a, fetch ? 2 : 1);
    if ((in_T(m) || in_S(m)) && r && r->cache) {
      uint32_t s = 0;
      int i = lookup3(r, a, &s, 4);
      // New lines are added in state T alone. When TEXASR_ROT is set, a load already served from
      // memory is not added, so such loads do not use up capacity or cause conflicts later.
      if (i == -1 && in_T(m) && (!rot || !direct)) i = htm_allocate_fill_new_line(T, a, 0);
      if (i != -1) {
        // With this option a suspended load ignores the transaction's own stores and keeps the
        // value read from memory.
        if (!(in_S(m) && option(T, PO_NIVRA_TM_SUSPEND_MODE_LOAD))) {
          // The data store already contains the transaction's earlier stores, so a load sees them
          // before they are committed. The bytes are then marked as loaded and the page is entered
          // in the filter.
          cs_ReadPartial(r->cache, i, a, a, buf + done, piece);
          cs_WritePartial(r->loads_cache, i, a, a, ones_line, piece);
          cs_SetState(r->loads_cache, i, a, cs_State_M);
          set_bloom(T, axd);
          from_cache = true;
        }
        htm_check_touch_collision(iop, tid, a, 1);
      }
    }
    done += piece;
  }
  if (from_cache) {
    // The value is rebuilt from the merged bytes just when the footprint supplied some of them;
    // otherwise the one read from memory stands. The bytes 12, 34 give 0x1234 again.
    uint64_t v = 0;
    if (length == 1 || length == 2 || length == 4 || length == 8)
      for (int i = 0; i < length; i++) v = (v << 8) | buf[i];
    *value_out = v;
  }
  return 1;
}

// In state T the store goes to the footprint and reaches memory when commit_user_cache runs; in
// the other states it goes to memory at once and is then checked against the footprints. Returns 0
// if memory refuses the write or a conflict check goes against this thread.
extern "C" int HTM_PA_Write_Memory_Reg(IOPDesc* iop, AXD* axd, uint64_t value) {
  ThreadState* T = mem_iop_thread(iop);
  htm_data* d = data_of(T);
  if (!d) return Write_Mapped_Memory_Reg(T->memclient, axd->pa, axd->length, value, 0, 1) ? 1 : 0;
  uint64_t m = T->_MSR.value;
  int length = axd->length;
  if (length < 1 || length > 8) length = length < 1 ? 1 : 8;
  uint64_t pa = axd->pa;
  if (in_T(m) && unsupported(T, axd)) {
    if (debug_any())
      sim_do_debug("HTM", T->processor, T,
                   "Thread %s. HTMTID_%08X Transactional Store to unsupported memory type: %s",
                   tname(T), tid_number(T), Prepare_WIMG(axd->wimg));
    // The transaction fails and the data goes nowhere, neither to memory nor to the footprint. The
    // result is still 1 because the access itself was handled.
    htm_record_failure(T, 0x1800000, T->_PC.value, 1, extra(d, HTM_REASON_NONCACHABLE_WRITE), m);
    return 1;
  }
  // The write comes before the conflict checks, so one that memory refuses does not fail other
  // transactions.
  if (!in_T(m) && !Write_Mapped_Memory_Reg(T->memclient, pa, length, value, 0, 1)) return 0;
  uint8_t buf[8];
  uint64_t v = value;
  for (int i = length - 1; i >= 0; i--) {
    buf[i] = (uint8_t)v;
    v >>= 8;
  }
  int tid = T->thread_id_in_machine;
  htm_cache* r = cache_of(T);
  int result = 1;
  int done = 0;
  while (done < length) {
    uint64_t a = pa + (uint64_t)done;
    int piece = (int)std::min<uint64_t>((uint64_t)(length - done),
                                        (uint64_t)d->line_size - (a & d->line_offset_mask));
    if (in_N(m) || !r || !r->cache) {
      result = htm_check_touch_collision(iop, tid, a, 0);
    } else {
      uint32_t s = 0;
      int i = lookup3(r, a, &s, 6);
      // On success control falls through to the common part below, which stores the bytes. If no
      // line could be added, the store is still checked against the other footprints.
      if (i == -1 && in_T(m)) {
        i = htm_allocate_fill_new_line(T, a, 1);
        if (i != -1)
          s = cs_State_M;
        else
          result = htm_check_touch_collision(iop, tid, a, 0);
      } else if (i == -1) {
        result = htm_check_touch_collision(iop, tid, a, 0);
      } else if (in_S(m)) {
        int reason = s == cs_State_M ? HTM_REASON_SELF_SUSPENDED_STORE_HIT_MY_STORE
                                     : HTM_REASON_SELF_SUSPENDED_STORE_HIT_MY_LOAD;
        // A suspended store to a line the transaction used fails that transaction. The exception
        // is an atomic access to a line that was just read, if its reservation was taken while
        // suspended; this store leaves the footprint as it is.
        if (!(axd->type == AXD_TYPE_ATOMIC && s == cs_State_S &&
              HTM_Extern_reservation_taken_in_S(T))) {
          if (debug_any())
            sim_do_debug("HTM", T->processor, T,
                         "HTM_PA_Write_Memory_Reg: Suspended state Store by Thread %s, HTMTID_%08X "
                         "to PA: 0x%016lX was touched in Transactional state (%s). Reason: %s",
                         tname(T), tid_number(T), (unsigned long)a,
                         s == cs_State_M ? "MODIFIED" : "READ", htm_exit_reason(reason));
          // Memory already holds the new value from the write above, so the footprint is dropped
          // and not merged. The return skips any remaining piece, as there is no longer a
          // footprint to compare with.
          release_cache(r);
          htm_record_failure(T, 0x1100000, T->_PC.value, 1, extra(d, reason), m);
          return 1;
        }
        // The line index is dropped so that the block below does not take this store for a
        // transactional one.
        i = -1;
      }
      if (i != -1 && in_T(m)) {
        // A line that was just read becomes modified, since a commit writes back modified lines
        // alone and would lose this store otherwise.
        if (cs_GetLineState(r->cache, i) == cs_State_S) cs_SetState(r->cache, i, a, cs_State_M);
        cs_WritePartial(r->cache, i, a, a, buf + done, piece);
        cs_WritePartial(r->stores_cache, i, a, a, ones_line, piece);
        cs_SetState(r->stores_cache, i, a, cs_State_M);
        set_bloom(T, axd);
        // Checked after the line is marked. The thread's own footprint is skipped for a store in
        // state T, so the new mark does not conflict with itself.
        result = htm_check_touch_collision(iop, tid, a, 0);
      }
    }
    done += piece;
  }
  return result;
}

// Clears a whole line, in the footprint for state T and in memory otherwise. The address is
// rounded down to the line, and a length other than the line size is reported and refused with 0.
// Otherwise the result is that of the conflict check, except that a full TM cache fails the
// transaction and returns 1.
extern "C" int HTM_PA_Clear_Memory_Directly(IOPDesc* iop, AXD* axd, int length) {
  ThreadState* T = mem_iop_thread(iop);
  htm_data* d = data_of(T);
  if (!d) return 0;
  uint64_t pa = axd->pa & ~d->line_offset_mask;
  if (length != d->line_size) {
    sim_do_error(
        __FILE__, __LINE__,
        "HTM_PA_Clear_Memory_Directly : dcbz for %d bytes does not match cache line size: %d",
        length, d->line_size);
    return 0;
  }
  uint64_t m = T->_MSR.value;
  htm_cache* r = cache_of(T);
  if (in_T(m) && r && r->cache) {
    uint32_t s = 0;
    int i = lookup3(r, pa, &s, 98);
    if (i == -1) {
      uint32_t victim = 0;
      i = cs_SelectNewLine(r->cache, pa, pa, &victim);
      if (cs_SelectNewLine(r->loads_cache, pa, pa, nullptr) != i)
        sim_do_error(__FILE__, __LINE__, "HTM_TRACK_STORED_LOADED_BYTES loads 97");
      if (cs_SelectNewLine(r->stores_cache, pa, pa, nullptr) != i)
        sim_do_error(__FILE__, __LINE__, "HTM_TRACK_STORED_LOADED_BYTES stores 97");
      // As in htm_allocate_fill_new_line, a valid victim cannot be evicted, so the transaction
      // fails. No data is read from memory for a new slot, because zeros cover the whole line.
      if (i == -1 || victim != cs_State_Invalid) {
        if (debug_any())
          sim_do_debug("HTM", T->processor, T,
                       "HTM_PA_Clear_Memory_Directly: No free cache lines for T: %s, HTMTID_%08X. "
                       "Marking xaction aborted",
                       tname(T), tid_number(T));
        htm_record_failure(T, 0x1200000, T->_PC.value, 0, extra(d, HTM_REASON_EXHAUSTED_ON_WRITE),
                           m);
        return 1;
      }
      r->used_lines++;
    }
    // A line already present is reloaded in the same way as a new one. The stores mark is set for
    // all bytes, as the clear counts as a store to the full line.
    cs_LoadLine(r->cache, i, pa, pa, zero_line, cs_State_M);
    cs_LoadLine(r->loads_cache, i, pa, pa, zero_line, cs_State_S);
    cs_LoadLine(r->stores_cache, i, pa, pa, ones_line, cs_State_M);
    set_bloom(T, axd);
  } else {
    PA_clear_memory_directly(T, pa, length, 1);
    uint32_t s = 0;
    if (in_S(m) && r && r->cache && lookup3(r, pa, &s, 98) != -1) {
      if (debug_any())
        sim_do_debug("HTM", T->processor, T,
                     "HTM_PA_Clear_Memory_Directly: Suspended state Clear (dcbz) by Thread %s, "
                     "HTMTID_%08X to PA: 0x%016lX was touched in Transactional state (%s).",
                     tname(T), tid_number(T), (unsigned long)pa,
                     s == cs_State_M ? "MODIFIED" : "READ");
      // The line was used by the suspended transaction and has just been cleared in memory. The
      // footprint goes, and with it the page marks, so that later invalidations do not match pages
      // of a dead transaction.
      release_cache(r);
      htm_reset_bloom_filter(T);
      htm_record_failure(T, 0x1100000, T->_PC.value, 1, 0, m);
    }
  }
  return htm_check_touch_collision(iop, T->thread_id_in_machine, pa, 0);
}

extern "C" int HTM_PA_Read_Memory_TAG(IOPDesc*, AXD*, uint64_t*) { return 0; }
extern "C" int HTM_PA_Write_Memory_TAG(IOPDesc*, AXD*, uint64_t) { return 0; }

// Fails transactions touched by a TLB invalidation. The name must be exactly "tlbie"; other forms
// return without effect.
void HTM_tlbie(ThreadState* T, void*, uint64_t ea, uint32_t page_shift, uint32_t, uint64_t,
               uint32_t, uint32_t, const char* name) {
  if (!name || strcmp(name, "tlbie") != 0) return;
  htm_data* d = data_of(T);
  if (!d) return;
  bool others = option(T, PO_HTM_TLBIE_ON_OTHER_THREAD_FAILS_TRANSACTION) != 0;
  uint64_t tfiar = T->curinst ? T->_PC.value : 0;
  for (int n = 0; n < d->num_threads; n++) {
    ThreadState* o = d->caches[n].thread;
    if (!o) continue;
    // The issuing thread is considered without asking its filter. Other threads count just if the
    // option is set and their filter has a mark for the page, which may come from a different page
    // in the same bucket.
    bool considered = o == T || (others && htm_tlbie_check_bloom_filter(o, ea, page_shift));
    uint64_t om = o->_MSR.value;
    if (!considered || in_N(om)) continue;
    if (debug_any()) sim_do_debug("HTM", o->processor, o, "HTM_tlbie: Thread %s", tname(o));
    // The issuing thread's failure has a different cause by state: in T the instruction itself is
    // disallowed, 0x1800000, and the address is exact. While suspended it counts as an
    // invalidation conflict, 0x20000, the same cause other threads get.
    if (o == T && in_T(om))
      htm_record_failure(T, 0x1800000, tfiar, 1, 0, om);
    else if (o == T)
      htm_record_failure(T, 0x20000, tfiar, 0, 0, om);
    else
      htm_record_failure(o, 0x20000, T->_PC.value, 0, 0, om);
  }
}

// Gives at most 8 bytes as hex, so 0A, FF becomes "0aff". The text lives in one static buffer that
// the next call overwrites, so it must be used or copied before then, and two host threads must
// not call this at once.
const char* htm_hex_bytes(int length, const uint8_t* bytes) {
  static char text[17];
  int n = length > 8 ? 8 : (length < 0 ? 0 : length);
  for (int i = 0; i < n; i++) snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  // With a length of 0 or less the loop writes nothing, and this line is what makes the result an
  // empty string and not the previous text.
  text[2 * n] = 0;
  return text;
}
