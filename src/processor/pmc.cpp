// The performance monitor: PMC1-6 derived from the simulator's statistics by
// event group, watcher jobs that raise the overflow interrupt, and SDAR updates.
#include <cinttypes>
#include <strings.h>

#include <cstring>

#include "processor/iop_desc.h"
#include "isa/instr_info.h"
#include "memory/translate.h"
#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "processor/processor_internal.h"

extern "C" {

// This table and tessel_pmcCtlRegSetMaps expand the same pmc_groups.def, so row i of one belongs
// to row i of the other. The sizes are fixed at 144: extra rows fail to compile, while missing
// ones would be filled with zeros.
const uint32_t tessel_pmcGroups[144][6] = {
#define PMC_GROUP(g, p1, p2, p3, p4, p5, p6, m0, m1, ma) {p1, p2, p3, p4, p5, p6},
#include "processor/pmc_groups.def"
#undef PMC_GROUP
};

const pmcCtlRegSetMap tessel_pmcCtlRegSetMaps[144] = {
#define PMC_GROUP(g, p1, p2, p3, p4, p5, p6, m0, m1, ma) {g, m0, m1, ma},
#include "processor/pmc_groups.def"
#undef PMC_GROUP
};

const pmcEventNameEntry pmcEventName[] = {
#define PMC_EVENT(n, name) {n, name},
#include "processor/pmc_events.def"
#undef PMC_EVENT
};
static_assert(sizeof pmcEventName / sizeof pmcEventName[0] == 287,
              "287 performance-monitor events");

// The active tables are shared by the whole program and stay null until PMC_init_tables picks a
// set. Readers test them for null first.
const uint32_t (*pmcGroups)[6] = nullptr;
const pmcCtlRegSetMap* pmcCtlRegSetMaps = nullptr;
int pmcNumOfGroups = 0;

}  // extern "C"

namespace {

constexpr int DEFAULT_GROUP = 56;
constexpr int DEFAULT_DELTA = 100;
// Number of values a 32-bit counter can take, and so the distance from a counter value of 0 to its
// overflow.
constexpr uint64_t COUNTER_RANGE = 0x100000000ull;

// In this mode the PMCs are ordinary register cells, and the statistics, groups and watcher jobs
// are bypassed.
bool plain_mode(ThreadState* T) { return PO(T->processor, PO_HULVEK_FREEZE_PMCS); }

Reg32* pmc_cell(ThreadState* T, int n) {
  switch (n) {
    case 1:
      return &T->_PMC1;
    case 2:
      return &T->_PMC2;
    case 3:
      return &T->_PMC3;
    case 4:
      return &T->_PMC4;
    case 5:
      return &T->_PMC5;
    case 6:
      return &T->_PMC6;
    default:
      return nullptr;
  }
}

// Maps a counter's column, 0 to 5 for PMC1 to PMC6, to the statistic that the thread's current
// group counts there. Without a table, or with a group out of range, it gives id 0, which
// PMC_get_stat reads as 0.
uint32_t group_stat(PMCInfo* info, int column) {
  int g = info->group_id;
  if (!pmcGroups || g < 0 || g >= pmcNumOfGroups) return 0;
  return pmcGroups[g][column];
}

uint64_t interrupt_mask(ThreadState* T) {
  return T->processor ? T->processor->mmcr0_interrupt_enabled_mask : 0;
}

void PMC_Watcher_Job(void* arg) {
  PMCWatcherArgs* w = static_cast<PMCWatcherArgs*>(arg);
  ThreadState* T = w->pmc->T;
  for (;;) {
    // The loop rereads MMCR0, the group and the stop value on each pass, so changes made while the
    // job was waiting take effect. A mask of 0 makes this test true every time, and no interrupt
    // is raised.
    if ((T->_MMCR0.value & interrupt_mask(T)) == 0) {
      counter_stop(job_counter(w->job));
      continue;
    }
    uint32_t id = group_stat(w->pmc, w->index);
    uint64_t cur = PMC_get_stat(T, id);
    if (DEBUG_ON(DEBUG_PERF_CTR))
      sim_do_debug(DEBUG_NAME(DEBUG_PERF_CTR), T->processor, T,
                   "PMC_watcher: checking cur_v %" PRIx64 " vs (stop %" PRIx64 " - delta %" PRIx64
                   ")\n",
                   cur, w->stop, (uint64_t)w->pmc->delta);
    // The interrupt may come up to delta events early. If PMC is set to 0xFFFFFF00 while the
    // statistic is 1000, stop is 1256, and with a delta of 100 the condition holds from 1156 on.
    if (cur >= w->stop - (uint64_t)w->pmc->delta) {
      interrupt_PerfMonitor(T, (id >= 4 && id <= 30) ? T->_PC.value : 0);
      // Clearing the enable bits makes the next pass stop at the test at the top of the loop, so
      // one overflow does not raise the interrupt again and again.
      T->_MMCR0.value = (T->_MMCR0.value & Reg_Mask(T->_MMCR0)) & ~interrupt_mask(T);
      T->_MMCR0.value_has_been_assigned = 1;
      continue;
    }
    uint64_t d = w->stop - cur;
    // Statistics 2 and 3 are the core's cycles, so the whole remaining distance can be waited out.
    // Other events need not advance in step with time, so the job waits half the distance and
    // looks again: 1000 events to go means a wait of 500 cycles.
    if (id != 2 && id != 3) d >>= 1;
    if (d > 0) {
      job_set(w->job, 1);
      uint64_t scale = T->processor ? TD_scale(T->processor->cpu_time_domain) : 1;
      job_wait(w->job, d * scale);
    } else {
      counter_stop(job_counter(w->job));
    }
  }
}

}  // namespace

extern "C" {

// Returns 1 for a known base, even one that has no tables and clears the pointers. For null or an
// unknown name it returns 0 and leaves the tables in use as they were.
int PMC_init_tables(const char* base) {
  if (!base) return 0;
  if (strcasecmp(base, "ferrant") == 0 || strcasecmp(base, "orvik") == 0 ||
      strcasecmp(base, "quolm") == 0) {
    pmcGroups = nullptr;
    pmcCtlRegSetMaps = nullptr;
    pmcNumOfGroups = 0;
  } else if (strcasecmp(base, "jessamer") == 0 || strcasecmp(base, "tessel") == 0) {
    pmcGroups = tessel_pmcGroups;
    pmcCtlRegSetMaps = tessel_pmcCtlRegSetMaps;
    pmcNumOfGroups = 144;
  } else {
    sim_do_warning(WARN_SERIOUS, "Unknown PMC base: %s", base);
    return 0;
  }
  return 1;
}

void PMC_start(ThreadState* T) {
  ProcessorState* P = T->processor;
  if (!P || P->processor_type != ProcType_NIVRA) {
    // Only the simulated generation has event tables; other types run
    // without a performance monitor instead of ending the program.
    sim_do_error(__FILE__, __LINE__, "PMC_start does not know how to define tables for %s",
                 (P && P->type) ? P->type : "(none)");
    return;
  }
  PMCInfo* info = TYPED_CALLOC(PMCInfo, 1);
  info->T = T;
  info->group_id = DEFAULT_GROUP;
  info->delta = DEFAULT_DELTA;
  // With start 0 and stop at the full range, a counter first reads as the raw statistic. Each slot
  // points back to its PMCInfo because the slot is the only argument its watcher job gets.
  for (int i = 0; i < 6; ++i) {
    info->counters[i].pmc = info;
    info->counters[i].index = i;
    info->counters[i].start = 0;
    info->counters[i].stop = COUNTER_RANGE;
  }
  PMC_init_tables("tessel");
  T->pmc = info;
}

void PMC_stop(ThreadState* T) {
  PMCInfo* info = T->pmc;
  if (!info) return;
  // The jobs hold pointers into info, so they must be freed before it.
  for (PMCWatcherArgs& w : info->counters)
    if (w.job) job_free(w.job);
  PELKO_FREE(info);
  T->pmc = nullptr;
}

// Only cycles (2 and 3) and the thread's instruction count (15) are modelled. Other ids read as 0,
// and so do the cycles when there is no processor or simulation.
uint64_t PMC_get_stat(ThreadState* T, uint32_t id) {
  switch (id) {
    case 2:
    case 3: {
      ProcessorState* P = T->processor;
      return (P && T->M && T->M->sim) ? GenericMachine__Current_Cycles(T->M, P->cpu_time_domain)
                                      : 0;
    }
    case 15:
      return T->Instruction_Number;
    default:
      return 0;
  }
}

uint64_t PMC_get_counter(ThreadState* T, int n) {
  if (plain_mode(T)) {
    Reg32* c = pmc_cell(T, n);
    if (!c) {
      sim_do_error(__FILE__, __LINE__, "PMC_get_counter: accessing PMC%d > 6", n);
      return 0;
    }
    return c->value;
  }
  if (!pmcGroups || !T->pmc) {
    sim_do_warning(WARN_SERIOUS, "PMC_Get_Value: PMC Groups table not initialized");
    return 0;
  }
  if (n < 1 || n > 6) {
    sim_do_warning(WARN_SERIOUS, "PMC_Get_Value: invalid counter_id (%d)", n);
    return 0;
  }
  // A counter is the statistic's distance from start. Set to 10 while the statistic is 1000, it
  // has start 990 and reads 15 once the statistic reaches 1005.
  return PMC_get_stat(T, group_stat(T->pmc, n - 1)) - T->pmc->counters[n - 1].start;
}

void PMC_set_counter(ThreadState* T, int n, uint64_t value) {
  if (plain_mode(T)) {
    Reg32* c = pmc_cell(T, n);
    if (!c) {
      sim_do_error(__FILE__, __LINE__, "PMC_set_counter: accessing PMC%d > 6", n);
      return;
    }
    c->value = (uint32_t)(value & Reg_Mask(*c));
    c->value_has_been_assigned = 1;
    return;
  }
  if (!pmcGroups || !T->pmc) {
    sim_do_warning(WARN_SERIOUS, "PMC_Set_Value: PMC Groups table not initialized");
    return;
  }
  if (n < 1 || n > 6) {
    sim_do_warning(WARN_SERIOUS, "PMC_Set_Value: invalid counter_id (%d)", n);
    return;
  }
  PMCWatcherArgs* w = &T->pmc->counters[n - 1];
  uint64_t s = PMC_get_stat(T, group_stat(T->pmc, n - 1));
  // The subtraction may wrap when value is larger than the statistic; the unsigned subtraction in
  // PMC_get_counter wraps back, so the reading stays right.
  w->start = s - value;
  w->stop = s + COUNTER_RANGE - value;
  // Start and stop are already recorded here, so the counter reads correctly even when no watcher
  // is needed.
  if ((T->_MMCR0.value & interrupt_mask(T)) == 0) return;
  // A watcher job is created on the first write that needs it and is kept for later ones; an
  // existing job is only set to run again with a delay of 0.
  if (!w->job) {
    tsim_p sim = thread_tsim(T);
    if (sim) w->job = job_new(sim, "pmcwatcher", PMC_Watcher_Job, w);
  } else {
    job_set(w->job, 0);
  }
}

void PMC_reset_counters(ThreadState* T) {
  if (!T->pmc) return;
  if (DEBUG_ON(DEBUG_PERF_CTR))
    sim_do_debug(DEBUG_NAME(DEBUG_PERF_CTR), T->processor, T,
                 "PMC group %d: PMC1-PMC5 now count their events' running totals\n",
                 T->pmc->group_id);
  // Writing a counter with its own statistic gives start = s - s = 0, so it reads the running
  // total. PMC6 is left out and keeps its start.
  for (int n = 1; n <= 5; ++n) PMC_set_counter(T, n, PMC_get_stat(T, group_stat(T->pmc, n - 1)));
}

void PMC_set_group_id(ThreadState* T) {
  if (!pmcCtlRegSetMaps || !T->pmc) return;
  uint64_t m0 = T->_MMCR0.value & 0x1F3E, m1 = T->_MMCR1.value, ma = T->_MMCRA.value & 0xFFB001;
  // The first row that matches all three masked register values wins, and without a match the
  // group stays as it is. group_id must change before the reset, which looks up the statistics
  // through it.
  for (int r = 0; r < pmcNumOfGroups; ++r) {
    const pmcCtlRegSetMap& row = pmcCtlRegSetMaps[r];
    if (row.mmcr0 == m0 && row.mmcr1 == m1 && row.mmcra == ma) {
      T->pmc->group_id = (int32_t)row.group_id;
      SIM_PRINT(":::::Setting PMC-group to %d:::::\n", (int)row.group_id);
      PMC_reset_counters(T);
      return;
    }
  }
}

void interrupt_PerfMonitor(ThreadState* T, uint64_t sdar) {
  PowerPCException* e = New_Thread_Exception(T, EXCPT_PERF_MONITOR, EST_NONE);
  if (!e) return;
  e->setSIAR = 1;
  e->SIAR = T->_PC.value;
  e->SIAR_undefined = 0;
  e->setSDAR = 1;
  e->SDAR = sdar;
  e->SDAR_undefined = 0;
  e->exceptionTypeBits = 0;
  Async_Take_Care_Of_Exception(T, e, "Performance Monitor");
}

}  // extern "C"

namespace {

bool subtype_is(int subtype, const char* text) {
  const char* name = est_string(subtype);
  return name && strcmp(name, text) == 0;
}

// Vector element accesses report the element's address with its low bits cleared.
void vector_sdar_override(IOPDesc* iop, PowerPCException* e, const AXD* a) {
  const char* op = (iop->instinfo && iop->instinfo->name) ? iop->instinfo->name : "";
  struct Row {
    const char* name;
    uint64_t low;
    bool store;
  };
  static const Row rows[] = {{"lvebx", 0, false}, {"stvebx", 0, true}, {"lvehx", 1, false},
                             {"lvewx", 3, false}, {"lvx", 15, false},  {"lvxl", 15, false},
                             {"stvehx", 1, true}, {"stvewx", 3, true}, {"stvx", 15, true},
                             {"stvxl", 15, true}};
  for (const Row& r : rows) {
    if (strcmp(op, r.name) != 0) continue;
    // For lvewx at 0x1007 the low mask is 3 and SDAR becomes 0x1004. Stores also mark the cleared
    // bits as undefined, and an instruction that is not in the table keeps the SDAR its caller
    // set.
    e->SDAR = a->reported_ea & ~r.low;
    if (r.store) e->SDAR_undefined |= r.low;
    return;
  }
}

}  // namespace

extern "C" {

void update_SDAR_Nivra(IOPDesc* iop, PowerPCException* e, EA) {
  if (!iop || !e || !(iop->initial_msr & 0x400)) return;
  const AXD* a = &iop->data_axd;
  // A shift by 64 or more is undefined in C++, so such a page gets mask 0 and cannot be crossed.
  // With 12 offset bits, a start at 0x1FFC and an ea of 0x2000 lie in different pages.
  uint64_t m = a->page_offset_bits < 64 ? ~0ull << a->page_offset_bits : 0;
  bool crosses = (a->start_ea & m) != (a->ea & m);
  bool pg0_set = a->pteaddr_pg0 != 1 && a->pteaddr_pg0 != ~0ull && a->pteaddr_pg0 != 0;
  int st = e->subtype;
  static const char* const whole_access[] = {
      "DSI: Cache-inhibited: Reservation",
      "DSI: Cache-inhibited: lq or stq",
      "DSI: Cache-inhibited: icswx",
      "DSI: Cache-inhibited: pbt",
      "DSI: Cache-inhibited or Write-thru: AMO load/store",
      "DSI: Cache-inhibited: copy or paste",
      "DSI: Load/Store/dcb* op to foreign memory space",
      "MACHINE_CHECK: Load or Store access to foreign memory",
      "DSI: paste both to foreign memory space"};
  bool first_group = false;
  // Subtypes are compared by their text, so these strings must match what est_string returns
  // letter for letter.
  for (const char* t : whole_access) first_group = first_group || subtype_is(st, t);
  if (first_group) {
    if (subtype_is(st, "MACHINE_CHECK: Load or Store access to foreign memory") &&
        (e->type == EXCPT_MACHINE_CHECK || e->type == EXCPT_MACHINE_CHECK_DAR) && iop->instinfo &&
        ((uint64_t)iop->instinfo->inst_type_flags & 0x801000)) {
      // A nested access is judged by the translation mode of its parent. Outside radix mode SDAR
      // is left alone unless both PTE addresses are 1 or all ones; unlike in pg0_set, 0 does not
      // pass here.
      int mode = (int)(a->ParentAXD ? a->ParentAXD->RadixType : a->RadixType);
      bool radix = mode >= 23 && mode <= 32;
      auto one_or_ones = [](PA v) { return v == 1 || v == ~0ull; };
      if (!radix && !(one_or_ones(a->pteaddr_pg0) && one_or_ones(a->pteaddr_pg1))) return;
    }
    e->setSDAR = 1;
    e->SDAR_undefined = 0;
    // An access that crosses a page and has a PTE address for its first page reports where it
    // started; otherwise the actual address is reported.
    e->SDAR = (crosses && pg0_set) ? a->start_ea : a->actual_ea;
    vector_sdar_override(iop, e, a);
    return;
  }
  if (subtype_is(st, "DSI: Storage Key") ||
      subtype_is(st, "DSI: Effective Address Overflow (EAO) segment cross")) {
    // Unlike the first group, these subtypes leave SDAR untouched unless the access crossed into
    // another page.
    if (!(crosses && pg0_set)) return;
    e->setSDAR = 1;
    e->SDAR_undefined = 0;
    e->SDAR = a->start_ea;
    vector_sdar_override(iop, e, a);
  }
}

}  // extern "C"
