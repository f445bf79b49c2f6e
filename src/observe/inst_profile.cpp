// Instruction profiles and the machine's Corvash trace mode.
#include "observe/inst_profile.h"

#include <cstdio>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "observe/observe_env.h"
#include "tsim/tsim.h"

// Attributes simulated fetches, data references and cache or TLB misses to the instruction behind
// them. Every INST_PROF_ call first passes ready(), which builds the profile on first use and
// turns all of them into no-ops once an allocation has failed. Fetches and references are pushed
// into a per-core ring, the resolve calls later add real addresses to them, and a miss walks the
// ring back from the newest reference to find its instruction. References must therefore be
// reported before their misses. Totals live in the profile and per-instruction counts in hash
// table entries, so a miss that finds no instruction still shows in the totals.
const char* const ISTAT_Names[ISTAT_COUNTERS + 2] = {
    "L1I_CACHE_MISS",
    "L1D_CACHE_MISS",
    "L1D_TRANSLATION_CACHE_MISS",
    "L1D_SIMSUPPORT_CACHE_MISS",
    "L2_INST_CACHE_MISS",
    "L2_DATA_CACHE_MISS",
    "L3_INST_CACHE_MISS",
    "L3_DATA_CACHE_MISS",
    "BIT32_INST",
    "BIT64_INST",
    "TLB_MISS",
    "ITLB_MISS",
    "DTLB_MISS",
    "INST_COUNT",
    nullptr,
    nullptr,
};

namespace {

// Marks an empty ring (start) and an unset pid or miss_value; a zeroed allocation would make all
// three look like real values.
constexpr uint32_t NONE32 = 0xFFFFFFFFu;

// Initialises a profile on its first use. False when it cannot be used (an
// allocation failed, now or earlier).
bool ready(InstProfile* p) {
  if (p->disabled) return false;
  if (p->initialized) return true;
  // Without the hook, or when it reports no threads, a single history is made, so only procid 0 is
  // accepted.
  int tracked = observe_env.tracked_threads ? observe_env.tracked_threads() : 0;
  p->cores = tracked > 0 ? tracked : 1;
  p->histories = TYPED_CALLOC(DataRefHistory_t, p->cores);
  if (!p->histories) {
    SIM_ERROR("IProfile: cannot allocate the reference histories; profiling is off");
    p->disabled = 1;
    return false;
  }
  // The zeroed allocation leaves start at 0, which would read as a ring whose oldest reference is
  // in slot 0.
  for (int i = 0; i < p->cores; i++) {
    p->histories[i].start = NONE32;
    p->histories[i].next = 0;
  }
  std::memset(p->counters, 0, sizeof p->counters);
  HASH2_InitTable(&p->table);
  p->unique = 0;
  p->initialized = 1;
  return true;
}

// Guards the index into histories, so it must follow ready(), which sets cores. Negative ids are
// refused with the same message.
bool procid_ok(const InstProfile* p, int procid) {
  if (procid >= 0 && procid < p->cores) return true;
  SIM_ERROR("ISTAT_processor_id_check: procid=%d is greater than the maximum of %d\n", procid,
            p->cores);
  return false;
}

// Current simulator tick for a new entry; without a machine or simulator it reports an error and
// yields 0, and the entry is still made.
uint64_t now_of(InstProfile* p) {
  if (!p->M || !p->M->sim) {
    SIM_ERROR("tsim in machine is NULL!!!!");
    return 0;
  }
  return p->M->sim->now;
}

InstInfo_t* find(InstProfile* p, uint64_t ea) {
  return static_cast<InstInfo_t*>(HASH2_GetByValue(&p->table, ea, 0));
}

// A new entry for (ra, ea). A failed allocation is reported by the caller's
// own message as well, and switches the profile off: the run goes on without it.
InstInfo_t* create(InstProfile* p, uint64_t ra, uint64_t ea, const char* caller_message) {
  // Counted before the allocation, so the numbers in the failure messages include the entry that
  // could not be made.
  p->unique++;
  InstInfo_t* e = TYPED_CALLOC(InstInfo_t, 1);
  if (!e) {
    long unique = (long)p->unique;
    long non_unique = (long)(p->counters[ISTAT_INST_COUNT] - p->unique);
    SIM_ERROR("1: IProfile: MALLOC failed unique=%ld non_unique=%ld\n", unique, non_unique);
    // The caller's text is used as a format string, so it must take exactly two long values,
    // unique then non_unique.
    SIM_ERROR(caller_message, unique, non_unique);
    SIM_PRINT("IProfile: the instruction profile is switched off\n");
    p->disabled = 1;
    return nullptr;
  }
  // The key is the effective address alone, so processes that run different code at the same
  // address share one entry and its counters.
  e->link.key1 = ea;
  e->link.key2 = 0;
  e->real_address = ra;
  e->pid = NONE32;
  e->miss_value = NONE32;
  e->time = now_of(p);
  HASH2_AddEntry(&p->table, e);
  return e;
}

// Appends to the ring and drops the oldest reference when next catches up with start. One slot
// stays free, so at most 2047 references are held: with start 0 and next 2047, the write fills
// slot 2047, next wraps to 0 and start moves to 1.
void push(DataRefHistory_t& h, const DataRef_t& ref) {
  h.refs[h.next] = ref;
  if (h.start == NONE32) h.start = h.next;
  h.next = (h.next + 1) % ISTAT_HISTORY;
  if (h.next == h.start) h.start = (h.start + 1) % ISTAT_HISTORY;
}

// The newest reference for which covers(ref) holds, or null.
template <class Covers>
DataRef_t* search(DataRefHistory_t& h, Covers covers) {
  if (h.start == NONE32) return nullptr;
  // The newest reference sits just before next, so next 0 means slot 2047. The walk goes backwards
  // and tests the slot at start before giving up. The pointer returned refers into the ring, and
  // later pushes can overwrite what it points to.
  uint32_t i = h.next == 0 ? ISTAT_HISTORY - 1 : h.next - 1;
  for (;;) {
    if (covers(h.refs[i])) return &h.refs[i];
    if (i == h.start) return nullptr;
    i = i == 0 ? ISTAT_HISTORY - 1 : i - 1;
  }
}

DataRef_t* search_ea(DataRefHistory_t& h, uint64_t a) {
  return search(h, [a](const DataRef_t& r) { return r.ea <= a && a <= r.ea + r.size; });
}

DataRef_t* search_line(DataRefHistory_t& h, uint64_t a, uint32_t line_size) {
  const uint64_t mask = ~(uint64_t)line_size + 1;
  const uint64_t line = a & mask;
  return search(h, [line, mask](const DataRef_t& r) {
    return (r.ea & mask) <= line && line <= ((r.ea + r.size) & mask);
  });
}

// Raises the total and, when the instruction is known, its own counter; a null entry is allowed.
void grow(InstProfile* p, InstInfo_t* e, int counter) {
  p->counters[counter]++;
  if (e) e->counters[counter]++;
}

}  // namespace

extern "C" {

InstInfo_t* INST_PROF_inst(InstProfile* p, int procid, uint64_t ra, uint64_t ea, int is_64bit,
                           uint32_t pid, uint64_t, uint64_t time) {
  if (!ready(p) || !procid_ok(p, procid)) return nullptr;
  const int width = is_64bit ? ISTAT_BIT64_INST : ISTAT_BIT32_INST;
  p->counters[ISTAT_INST_COUNT]++;
  p->counters[width]++;
  InstInfo_t* e = find(p, ea);
  if (e) {
    e->counters[ISTAT_INST_COUNT]++;
    // An entry first made by INST_PROF_inst_fetch_start has no real address yet; the first
    // execution supplies it.
    if (e->real_address == ~0ull) e->real_address = ra;
    // No execution has been recorded for the entry yet, so the caller's time replaces the creation
    // tick. Later executions leave the time alone.
    if (e->pid == NONE32) {
      e->pid = pid;
      e->time = time;
    } else if (e->pid != pid) {
      // The hook runs only under the process-tree debug flag and with a machine set, but the entry
      // takes the new pid either way, so it holds the pid of the latest execution.
      if (DEBUG_ON(DEBUG_PROCESS_TREE) && p->M && observe_env.process_changed)
        observe_env.process_changed(p->M, procid);
      e->pid = pid;
    }
    e->counters[width]++;
    return e;
  }
  e = create(p, ra, ea, "2: IProfile: MALLOC failed unique=%ld non_unique=%ld\n");
  if (!e) return nullptr;
  e->pid = pid;
  e->time = time;
  e->counters[ISTAT_INST_COUNT] = 1;
  e->counters[width] = 1;
  return e;
}

void INST_PROF_inst_fetch_start(InstProfile* p, int procid, uint64_t ea) {
  if (!ready(p) || !procid_ok(p, procid)) return;
  InstInfo_t* e = find(p, ea);
  if (!e) {
    // The real address is not known at this point, so all ones is stored. Making the entry now
    // gives the pushed reference an instruction that later misses can be charged to.
    e = create(p, ~0ull, ea,
               "INST_PROF_inst_fetch_started: MALLOC failed unique=%ld non_unique=%ld\n");
    if (!e) return;
  }
  push(p->histories[procid], DataRef_t{ea, 0, 0, 4, IPROF_REF_IFETCH, e});
}

void INST_PROF_inst_fetch_addr_resolved(InstProfile* p, int procid, uint64_t ea, uint64_t ra) {
  if (!ready(p) || !procid_ok(p, procid)) return;
  DataRef_t* r = search_ea(p->histories[procid], ea);
  if (!r) {
    sim_do_warning(WARN_NORMAL,
                   "INST_PROF_inst_fetch_addr_resolved: Failed to find ref at EA:0x%016lX",
                   (unsigned long)ea);
    return;
  }
  InstInfo_t* e = find(p, ea);
  if (!e) e = create(p, ra, ea, "3: IProfile: MALLOC failed unique=%ld non_unique=%ld\n");
  // INST_PROF_l3_miss looks only at resolved references, so a fetch cannot be matched there before
  // this point. If create() failed, inst becomes null and the L3 search skips the reference as
  // well.
  r->resolved = 1;
  r->ra = ra;
  r->inst = e;
}

void INST_PROF_page_table_ref(InstProfile* p, int procid, uint64_t ra, uint32_t size, int kind_flag,
                              uint64_t inst_ea) {
  if (!ready(p) || !procid_ok(p, procid)) return;
  DataRefHistory_t& h = p->histories[procid];
  // The table access inherits the instruction of the newest reference covering inst_ea. It has to
  // be looked up before the push, which could overwrite that slot or itself match the address.
  DataRef_t* by = search_ea(h, inst_ea);
  push(h, DataRef_t{ra, ra, 1, size, kind_flag ? IPROF_REF_PAGE_TABLE : IPROF_REF_PAGE_TABLE_OTHER,
                    by ? by->inst : nullptr});
}

void INST_PROF_seg_table_ref(InstProfile* p, int procid, uint64_t ra, uint32_t size,
                             int kind_flag) {
  if (!ready(p) || !procid_ok(p, procid)) return;
  // No instruction is passed in, so the reference carries none; an L1D miss on it raises the total
  // and then warns. The real address also serves as ea because the L1D and L2 searches compare ea.
  push(p->histories[procid],
       DataRef_t{ra, ra, 1, size, kind_flag ? IPROF_REF_SEG_TABLE : IPROF_REF_SEG_TABLE_OTHER,
                 nullptr});
}

void INST_PROF_inst_ref(InstProfile* p, int procid, uint64_t inst_ea, uint64_t, uint64_t data_ea,
                        uint32_t size, uint32_t kind) {
  if (!ready(p) || !procid_ok(p, procid)) return;
  InstInfo_t* e = find(p, inst_ea);
  if (e) e->flags |= IPROF_DATA_REF;
  // Pushed even when the instruction has no entry, so the address can still be resolved and found.
  // It stays invisible to the L3 search until INST_PROF_inst_ref_addr_resolved marks it.
  push(p->histories[procid], DataRef_t{data_ea, 0, 0, size, kind, e});
}

void INST_PROF_inst_ref_addr_resolved(InstProfile* p, int procid, uint64_t ea, uint64_t ra) {
  if (!ready(p) || !procid_ok(p, procid)) return;
  DataRef_t* r = search_ea(p->histories[procid], ea);
  if (!r) {
    sim_do_warning(WARN_NORMAL,
                   "INST_PROF_inst_ref_addr_resolved: Failed to find ref at EA:0x%016lX",
                   (unsigned long)ea);
    return;
  }
  r->resolved = 1;
  r->ra = ra;
}

void INST_PROF_icache_miss(InstProfile* p, int procid, uint64_t ra, uint64_t ea, uint32_t value) {
  if (!ready(p) || !procid_ok(p, procid)) return;
  p->counters[ISTAT_L1I_CACHE_MISS]++;
  InstInfo_t* e = find(p, ea);
  if (e) {
    e->counters[ISTAT_L1I_CACHE_MISS]++;
    return;
  }
  e = create(p, ra, ea, "4: IProfile: MALLOC failed unique=%ld non_unique=%ld\n");
  // The value is kept only when the miss itself creates the entry; for an existing entry it is
  // ignored.
  if (e) e->miss_value = value;
}

void INST_PROF_l1d_miss(InstProfile* p, int procid, uint64_t, uint64_t ea, uint64_t, uint64_t,
                        uint32_t line_size) {
  if (!ready(p) || !procid_ok(p, procid)) return;
  // Counted before the search, so misses that end in one of the warnings below remain in the
  // total.
  p->counters[ISTAT_L1D_CACHE_MISS]++;
  DataRef_t* r = search_line(p->histories[procid], ea, line_size);
  if (!r) {
    sim_do_warning(WARN_NORMAL,
                   "INST_PROF_l1d_miss: No Instruction Found in Hash Table (EA:0x%016lX)",
                   (unsigned long)ea);
    return;
  }
  InstInfo_t* e = r->inst;
  if (!e) {
    sim_do_warning(WARN_NORMAL,
                   "INST_PROF_l1d_miss: Found EA:0x%016lX but the instruction pointer is NULL",
                   (unsigned long)ea);
    return;
  }
  e->counters[ISTAT_L1D_CACHE_MISS]++;
  e->flags |= IPROF_DATA_REF;
  // These two counters break down the L1D count and are raised in addition to it. The translation
  // test relies on the page and segment table kinds being consecutive, 7 to 10.
  if (r->kind == IPROF_REF_SIMSUPPORT_A || r->kind == IPROF_REF_SIMSUPPORT_B)
    grow(p, e, ISTAT_L1D_SIMSUPPORT_CACHE_MISS);
  else if (r->kind >= IPROF_REF_PAGE_TABLE && r->kind <= IPROF_REF_SEG_TABLE_OTHER)
    grow(p, e, ISTAT_L1D_TRANSLATION_CACHE_MISS);
}

void INST_PROF_l2_miss(InstProfile* p, int procid, uint64_t ra, uint64_t ea, uint64_t, int is_inst,
                       uint64_t, uint32_t line_size) {
  if (!ready(p) || !procid_ok(p, procid)) return;
  InstInfo_t* e;
  if (is_inst) {
    p->counters[ISTAT_L2_INST_CACHE_MISS]++;
    e = find(p, ea);
  } else {
    p->counters[ISTAT_L2_DATA_CACHE_MISS]++;
    DataRef_t* r = search_line(p->histories[procid], ea, line_size);
    if (!r) {
      sim_do_warning(WARN_NORMAL,
                     "L2 miss cannot be associated back to an instruction since the EA is not "
                     "found in the reference history table");
      return;
    }
    e = r->inst;
  }
  if (!e) e = create(p, ra, ea, "5: IProfile: MALLOC failed unique=%ld non_unique=%ld\n");
  if (!e) return;
  if (is_inst) {
    e->counters[ISTAT_L2_INST_CACHE_MISS]++;
  } else {
    e->counters[ISTAT_L2_DATA_CACHE_MISS]++;
    e->flags |= IPROF_DATA_REF;
  }
}

void INST_PROF_l3_miss(InstProfile* p, uint64_t ra) {
  if (!ready(p)) return;
  const uint64_t line = ra & ~(uint64_t)255;
  for (int core = 0; core < p->cores; core++) {
    DataRef_t* r = search(p->histories[core], [line](const DataRef_t& x) {
      return x.resolved && x.inst && (x.ra & ~(uint64_t)255) <= line &&
             line <= ((x.ra + x.size) & ~(uint64_t)255);
    });
    if (!r) continue;
    if (r->kind == IPROF_REF_IFETCH) {
      grow(p, r->inst, ISTAT_L3_INST_CACHE_MISS);
    } else {
      grow(p, r->inst, ISTAT_L3_DATA_CACHE_MISS);
      r->inst->flags |= IPROF_DATA_REF;
    }
    // With no core given, histories are searched in core order and the first match takes the miss,
    // even if a later core holds a newer reference.
    return;
  }
  // A miss that matches nothing cannot be told apart as fetch or data, and is counted as data.
  p->counters[ISTAT_L3_DATA_CACHE_MISS]++;
}

void INST_PROF_tlb_miss(InstProfile* p, int procid, uint64_t ea, int is_inst) {
  if (!ready(p) || !procid_ok(p, procid)) return;
  InstInfo_t* e = nullptr;
  if (is_inst) {
    e = find(p, ea);
  } else if (DataRef_t* r = search_ea(p->histories[procid], ea)) {
    e = r->inst;
  }
  // Each miss raises the combined counter and one of the two specific ones, so the TLB total
  // equals the instruction and data totals together.
  grow(p, e, ISTAT_TLB_MISS);
  grow(p, e, is_inst ? ISTAT_ITLB_MISS : ISTAT_DTLB_MISS);
}

char* ISTAT_List(const uint64_t* counters, char* buffer, int size) {
  int used = 0;
  for (int i = 0; ISTAT_Names[i]; i++) {
    int room = size - used;
    int n = std::snprintf(buffer + used, room > 0 ? (size_t)room : 0, "%s %ld ", ISTAT_Names[i],
                          (long)counters[i]);
    // snprintf returns the length without the terminating zero, so n equal to room is already a
    // truncation. "L1I_CACHE_MISS 0 " has 17 characters and needs 18 bytes. On failure the buffer
    // may hold partial text.
    if (n < 0 || n >= room) {
      SIM_ERROR("ISTAT_List stats buffer is too small");
      return nullptr;
    }
    used += n;
  }
  return buffer;
}

int In_Corvash_Trace_Mode(GenericMachine* machine) { return machine ? machine->Corvash_mode : 0; }

// Also switches the DEBUG_ISIG flag, on for any nonzero value, even when machine is null. The mode
// keeps the value as given.
int Set_Corvash_Trace_Mode(GenericMachine* machine, int value) {
  if (machine) machine->Corvash_mode = value;
  set_debug_flag(DEBUG_ISIG, value ? 1 : 0);
  return value;
}

}  // extern "C"
