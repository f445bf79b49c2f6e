// Transaction failures: recording into TEXASR and TFIAR, the cause words,
// the failure reasons and exit reasons with their texts, and the statistics
// of a machine's transactions.
#include <cstring>

#include "foundation/callbacks.h"
#include "foundation/statistics.h"
#include "processor/htm_internal.h"
#include "processor/exception.h"

using namespace htm;

namespace {

struct exit_reason_text {
  int code;
  const char* text;
};

// The codes have gaps: 31 and 34 have no row, so the table is searched by code and not indexed.
constexpr exit_reason_text exit_reasons[] = {
    {0, "None"},
    {1, "TM cache overflow on read"},
    {2, "TM cache overflow on write"},
    {3, "TM non-cacheable read"},
    {4, "TM non-cacheable write"},
    {5, "non-transactional store hit my load"},
    {6, "non-transactional store hit my store"},
    {7, "non-transactional load hit my store"},
    {8, "transactional store hit my load"},
    {9, "transactional store hit my store"},
    {10, "transactional load hit my store"},
    {11, "my cache-op hit my store"},
    {12, "my cache-op hit my load"},
    {13, "other cache-op hit my store"},
    {14, "other cache-op hit my load"},
    {15, "my suspended-mode store hit my load"},
    {16, "my suspended-mode store hit my store"},
    {17, "my instruction fetch hit my store"},
    {18, "other instruction fetch hit my store"},
    {19, "my pbt load target hit my store"},
    {20, "interrupt occurred"},
    {21, "exception occurred"},
    {22, "disabled instruction or access"},
    {23, "maximum tbegin nesting depth"},
    {24, "TM cache overflow"},
    {25, "TM conflict non-transactional"},
    {26, "TM conflict transactional"},
    {27, "TM self-induced failure"},
    {28, "TM invalidation conflict"},
    {29, "TM failure: implementation specific"},
    {30, "tabort or treclaim executed"},
    {32, "attn op executed in T or S mode"},
    {33, "tsuspend in T mode w/SIM_CTRL_TM_INT_FAIL"},
    {35, "TM implementation specific: I=1 Fetch failure"},
    {36, "Force error on interrupt SIM_CTRL_TM_INT_FAIL"},
    {37, "TM implementation specific: ATTN op in T or S failure"},
    {38, "Force error on tsuspend SIM_CTRL1_TM_SUSPEND_FAIL"},
    {39, "TM SIM_CTRL1_tbegin_fail implementation specific"},
};

// The position is the index used in failure_counts and wasted_instructions, and cause_indexes
// refers to it by number. Moving a text means changing those numbers too.
constexpr const char* failure_reasons[HTM_FAILURE_REASONS] = {
    "Unknown",
    "Interrupt",
    "Exception",
    "Disallowed Instruction or Access",
    "Max Nesting Depth Exceeded",
    "Cache Overflow",
    "Conflict Non-Transactional",
    "Conflict Transactional",
    "Self-Induced",
    "Invalidation Conflict",
    "Implementation Specific",
    "Tabort/Treclaim",
    "Instruction Fetch Conflict",
    "ATTN op in T or S mode",
    "tsuspend op with SIM_CTRL[TM_INT_FAIL]=1",
    "Fail all TM ops upon interrupt",
    "Implementation dependent: I=1 fetch",
    "Implementation dependent: tsuspend op with SIM_CTRL[TM_INT_FAIL]=1",
    "Implementation dependent: ATTN op in T or S mode",
    "Implementation dependent: tbegin op with SIM_CTRL[TBEGIN_FAIL]=1",
};

struct cause_index {
  uint32_t cause;
  int index;
};

// A cause has to match a whole word here. One that carries extra bits, such as 0x01800001, finds
// no row and is counted under index 0, "Unknown".
constexpr cause_index cause_indexes[] = {
    {0x01C00000, 1},  {0x01600000, 2},  {0x01800000, 3},  {0x01400000, 4}, {0x01200000, 5},
    {0x00080000, 6},  {0x00040000, 7},  {0x01100000, 8},  {0x00020000, 9}, {0x00010000, 10},
    {0x00000001, 11}, {0x00008000, 12}, {0x01010000, 14},
};

constexpr uint64_t TEXASR_PR_FIELD = 0x30000000;
// TEXASR bits are counted from the most significant end, so bit 33 is 1 << (63 - 33), which is
// 0x40000000. Bits 39 and 40 follow the same rule.
constexpr uint64_t TEXASR_BIT33 = 0x40000000;
constexpr uint64_t TEXASR_BIT39 = 0x01000000;
constexpr uint64_t TEXASR_BIT40 = 0x00800000;

}  // namespace

const char* htm_exit_reason(int code) {
  for (const auto& e : exit_reasons)
    if (e.code == code) return e.text;
  return "unknown";
}

int htm_failure_cause_index(uint32_t cause) {
  for (const auto& c : cause_indexes)
    if (c.cause == cause) return c.index;
  return 0;
}

const char* htm_failure_reason_text(int index) {
  return index >= 0 && index < HTM_FAILURE_REASONS ? failure_reasons[index] : "Unknown";
}

// Records a failure for a thread in T or S and dooms its transaction; the footprint is left for
// others to release. Returns 1 when recorded and 0 when there is no record, the MSR passed in is
// in neither state, or a failure is already held. The state and privilege bits stored come from
// that MSR, so it must be the failing thread's own.
extern "C" int htm_record_failure(ThreadState* T, uint64_t cause, uint64_t address, int exact,
                                  int reason, uint64_t msr) {
  htm_data* d = data_of(T);
  if (!d) return 0;
  if (!in_T(msr) && !in_S(msr)) return 0;
  uint64_t t = T->_TEXASR.value;
  // The first failure wins. Returning here keeps its cause and address and stops the statistics
  // from counting one transaction twice.
  if (t & TEXASR_FS) {
    if (debug_htm())
      sim_do_debug(
          "HTM", T->processor, T,
          "htm_record_failure: Already set for T: %s, HTMTID_%08X. Prev reason %d, New reason %d.",
          tname(T), tid_number(T), T->htm_exit_reason_id, reason);
    return 0;
  }
  uint32_t word = (uint32_t)cause;
  int index = htm_failure_cause_index(word);
  // Without a detailed reason the exit code is derived from the cause. Indexes 1 to 11 lie 19
  // below the codes 20 to 30: cause 0x01200000 has index 5 and gives 24, TM cache overflow.
  T->htm_exit_reason_id = reason == 0 ? index + 19 : reason;
  force(T->_TDOOMED, 1);
  T->htm_tdoomed = 1;
  T->htm_fail_handle_done = -1;
  d->stats->failure_counts[index]++;
  htm_cache* rec = cache_of(T);
  // A tbegin number of zero means there is no starting point to measure from, so no wasted
  // instructions are added, though the failure itself has been counted.
  if (rec && rec->tbegin_instruction_number) {
    // The low 32 bits are subtracted and the result is taken as signed, which stays right across a
    // wrap: from 0xFFFFFFF0 to 0x100000010 gives 32.
    int64_t wasted =
        (int32_t)((uint32_t)T->Instruction_Number - (uint32_t)rec->tbegin_instruction_number);
    d->stats->instrs_in_trans_fail += (uint64_t)wasted;
    d->stats->wasted_instructions[index] += (uint64_t)wasted;
  }
  if (reason == HTM_REASON_INTERRUPT) {
    // An interrupt sets the S bit whatever state the MSR shows, and its reason code is not merged
    // into the cause word.
    t |= TEXASR_S | TEXASR_FS;
  } else {
    if (reason != HTM_REASON_TABORT_OR_TRECLAIM) {
      if (reason > 255)
        sim_do_warning(WARN_SERIOUS, "htm_record_failure: pelko_reason (%d) out of range.", reason);
      // The reason goes above the cause. The causes in cause_indexes all lie below bit 25, so the
      // two do not overlap: reason 10 with cause 0x00040000 gives 0x14040000. Tabort and treclaim
      // skip this and keep their cause word as passed.
      word |= ((uint32_t)reason & 0x7F) << 25;
    }
    t = (t & ~(uint64_t)TEXASR_S) | TEXASR_FS | (in_S(msr) ? (uint64_t)TEXASR_S : 0ull);
  }
  // The old privilege bits are cleared first, since t still carries the register's earlier
  // contents and the lines below can just set bits.
  t &= ~TEXASR_PR_FIELD;
  if (msr & HTM_MSR_HV) t |= 0x20000000;
  if (msr & HTM_MSR_PR) t |= 0x10000000;
  ProcessorState* L = T->lpar_PS ? T->lpar_PS : T->processor;
  // When this holds, TEXASR bits 39 and 40 keep their old values. The mask ignores bit 0x1000 and
  // the low byte of the PVR, so 0x004E1203 matches as well as 0x004E0200. The thread must also be
  // in problem state with PCR bit 0x8 set.
  bool keep = L && (L->_PVR.value & 0xFFFFEF00u) == 0x004E0200u && (T->_MSR.value & HTM_MSR_PR) &&
              (L->_PCR.value & 0x8);
  if (!keep) {
    t &= ~TEXASR_BIT40;
    t = (t & ~TEXASR_BIT39) | ((msr & 0x400000) ? TEXASR_BIT39 : 0);
  }
  t = (t & ~TEXASR_BIT33) | ((msr & 0x80) ? TEXASR_BIT33 : 0);
  // The cause fills the upper half of TEXASR by OR, so that half has to be zero beforehand for the
  // cause to read back exactly.
  t |= (uint64_t)word << 32;
  // An all-ones address means that none is known: TFIAR keeps its value and the failure is marked
  // inexact. Otherwise the two low address bits, zero in an aligned instruction address, carry HV
  // and PR; 0x1000 in problem state without HV is stored as 0x1001.
  if (address != ~0ull) {
    force(T->_TFIAR, address | ((msr & HTM_MSR_HV) ? 2 : 0) | ((msr & HTM_MSR_PR) ? 1 : 0));
    t = exact ? (t | TEXASR_EXACT) : (t & ~(uint64_t)TEXASR_EXACT);
  } else {
    t &= ~(uint64_t)TEXASR_EXACT;
  }
  force(T->_TEXASR, t);
  return 1;
}

// With a current instruction the failure is passed on through it; otherwise it is recorded at once
// under the live MSR. The caller gets no result, so it cannot tell whether an earlier failure had
// already won.
void htm_record_failure_queued(ThreadState* T, uint64_t cause, uint64_t address, int exact,
                               int reason) {
  if (T->curinst)
    interrupt_HTM_Op_Failure(T->curinst, (int)cause, address, exact, reason);
  else
    htm_record_failure(T, cause, address, exact, reason, T->_MSR.value);
}

// --- statistics -----------------------------------------------------------------------

void HTM_INCR_INSTR_COUNT(IOPDesc* iop) {
  ThreadState* T = mem_iop_thread(iop);
  // A machine may have no transactional-memory record or no statistics yet, and then nothing is
  // counted.
  if (!T->M || !T->M->htm_data || !T->M->htm_data->stats) return;
  if (in_T(T->_MSR.value) || in_S(T->_MSR.value)) T->M->htm_data->stats->instrs_in_tran_mode++;
}

void HTM_stats_print(uint64_t, GenericMachine* M) {
  Stat_print_set_tag("HTM-stats");
  Stat_print_head("HTM");
  htm_data* d = M ? M->htm_data : nullptr;
  // A record that was not initialised is reported as never used, which tells it apart from one
  // whose counters are all zero.
  if (!d || !d->initialized || !d->stats) {
    Stat_print(0, "Never used");
  } else {
    const htm_stats& s = *d->stats;
    Stat_print(0, " ");
    Stat_print(10, "Tbegins : total: %d, outer: %d", (int)s.tbegin_total, (int)s.tbegin_outer);
    Stat_print(10, "Tends   : Transactional total: %d, outer: %d. Non-Transactional: %d",
               (int)s.tend_trans_total, (int)s.tend_outer, (int)s.tend_non_trans);
    Stat_print(10, "Taborts : Transactional: %d, Non-Transactional: %d", (int)s.tabort_trans,
               (int)s.tabort_non_trans);
    Stat_print(10, "%-34s : %ld", "Instrs in Tran-Mode", (long)s.instrs_in_tran_mode);
    Stat_print(10, "%-34s : %ld", "Instrs in Trans that fail", (long)s.instrs_in_trans_fail);
    Stat_print(10, "%-34s : %ld", "Instrs in Trans that succeed", (long)s.instrs_in_trans_succeed);
    Stat_print(10, "%-34s : %d", "False Sharing Load-hit-store",
               (int)s.false_sharing_load_hit_store);
    Stat_print(10, "%-34s : %d", "False Sharing Store-hit-load/store",
               (int)s.false_sharing_store_hit_load_store);
    Stat_print(10, "%s", "Failure Reason Counts: Instructions Wasted Due to Failure Type");
    // Each row joins the number of failures and the instructions lost under the same index, as
    // htm_record_failure added them.
    for (int i = 0; i < HTM_FAILURE_REASONS; i++)
      Stat_print(10, " %-34s : %d: %ld", failure_reasons[i], (int)s.failure_counts[i],
                 (long)s.wasted_instructions[i]);
    Stat_print(10, "%-34s : %d", "Extra atomicity violations", (int)s.extra_atomicity_violations);
  }
  Stat_print_tail("HTM");
}

void HTM_stats_reset(uint64_t, GenericMachine* M) {
  htm_data* d = M ? M->htm_data : nullptr;
  // Clears the counters but not the footprints, so a transaction running now can still add its
  // failure to the new totals.
  if (d && d->stats) memset(d->stats, 0, sizeof(htm_stats));
}

// The machine's tables end with it.
static void htm_quit_machine(uint64_t, GenericMachine* M) {
  if (M && M->htm_data) htm_free(M->htm_data);
}

void Callbacks_register_HTM() {
  Callback_register_quit_machine(24, "HTM", CALLBACK_FN(htm_quit_machine), 0);
  Callback_register_stats_print(24, "HTM", CALLBACK_FN(HTM_stats_print), 0);
  Callback_register_stats_reset(24, "HTM", CALLBACK_FN(HTM_stats_reset), 0);
}
