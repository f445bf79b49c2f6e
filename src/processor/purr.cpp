// PURR and SPURR share out the time-base ticks among the threads of a core;
// TFMR controls the time-base facility.
#include <cinttypes>

#include "foundation/messages.h"
#include "processor/processor_internal.h"

namespace {

// The weight is five bits wide with its lowest bit at `bit`. Callers multiply it by the ticks and
// shift right by 5, so it counts in 32nds: a weight of 8 over 100 ticks gives 800 >> 5 = 25.
uint64_t rwmr_weight(uint64_t rwmr, int bit) { return (rwmr >> bit) & 0x1F; }

void add_share(ThreadState* t, uint64_t x) {
  t->_PURR.value += x;
  t->_SPURR.value += x;
}

// Non-running share of the ticks in the SMT-weighted modes.
uint64_t idle_share(ProcessorState* P, uint64_t rwmr, uint64_t d, int mode, int enabled,
                    unsigned n) {
  // With no thread enabled all ticks are idle share, which leaves a running share of zero.
  if (enabled == 0) return d;
  if (mode == 1) return 0;
  SMT_Mode smt = P->smt_mode;
  if (mode == 2 && smt == SMT1) return rwmr_weight(rwmr, 59) * d >> 5;
  switch (smt) {
    case SMT1:
      return rwmr_weight(rwmr, 59) * d >> 5;
    case SMT2:
      if (enabled == 1) return rwmr_weight(rwmr, 59) * d >> 5;
      if (enabled == 2) return rwmr_weight(rwmr, 39) * d >> 5;
      return 0;
    case SMT4:
      if (enabled == 1) return rwmr_weight(rwmr, 49) * d >> 5;
      if (enabled == 2) {
        // With two of four threads enabled the pairing picks the weight: threads 0 and 2, or 1 and
        // 3, use the one at bit 19, other pairs the one at bit 29. The tests on n keep the lookups
        // inside the threads the processor has.
        bool e0 = n > 0 && SMTA_Check_Thread_Enabled(&P->smt_threads[0]);
        bool e1 = n > 1 && SMTA_Check_Thread_Enabled(&P->smt_threads[1]);
        bool e2 = n > 2 && SMTA_Check_Thread_Enabled(&P->smt_threads[2]);
        bool e3 = n > 3 && SMTA_Check_Thread_Enabled(&P->smt_threads[3]);
        bool diagonal = (e0 && e2) || (e1 && e3);
        return rwmr_weight(rwmr, diagonal ? 19 : 29) * d >> 5;
      }
      if (enabled == 3) return rwmr_weight(rwmr, 9) * d >> 5;
      return 0;
    default:
      return 0;
  }
}

unsigned smt_thread_count(SMT_Mode m) {
  switch (m) {
    case SMT2:
      return 2;
    case SMT4:
      return 4;
    case SMT8:
      return 8;
    default:
      return 1;
  }
}

}  // namespace

extern "C" {

// Sets the baseline for the next Adjust_PURR_Values: the instruction counts and the time base from
// which the next differences are taken.
void Update_PURR_state(ProcessorState* P) {
  if (!P) return;
  for (uint32_t i = 0; i < P->num_threads; ++i)
    P->smt_threads[i].PURR_previous_Instruction_Number = P->smt_threads[i].Instruction_Number;
  P->PURR_previous_TB = ProcessorState__GetTB(P);
}

// Charges the ticks since the last baseline to the threads, then moves the baseline. It must run
// before anything that changes which threads are enabled or overwrites a counter, so that past
// ticks are shared under the state in which they passed.
void Adjust_PURR_Values(ThreadState* T) {
  ProcessorState* P = T->processor;
  ProcessorState* L = T->lpar_PS ? T->lpar_PS : P;
  if (!P || !L) return;
  uint64_t d = ThreadState__GetTB(T) - L->PURR_previous_TB;
  uint64_t rwmr = P->_RWMR.value;
  int mode = (int)(rwmr & 3);
  if (mode == 0) {
    // Mode 0 shares by instructions completed since the baseline. If no thread completed any,
    // nobody is credited, yet the baseline still moves on.
    uint64_t total = 0;
    for (uint32_t i = 0; i < P->num_threads; ++i)
      total +=
          P->smt_threads[i].Instruction_Number - P->smt_threads[i].PURR_previous_Instruction_Number;
    for (uint32_t i = 0; i < P->num_threads && total != 0 && d != 0; ++i) {
      ThreadState* t = &P->smt_threads[i];
      uint64_t c = t->Instruction_Number - t->PURR_previous_Instruction_Number;
      // Rounds to nearest and then shrinks both d and total, so the shares add up to d exactly.
      // With d = 10 and counts 1, 1, 1 they are 11/3 = 3, then 8/2 = 4, then 3/1 = 3.
      uint64_t x = (d * c + total / 2) / total;
      add_share(t, x);
      d -= x;
      total -= c;
    }
  } else {
    unsigned n = smt_thread_count(P->smt_mode);
    if (n > P->num_threads) n = P->num_threads;
    int e = 0, q = 0;
    for (unsigned i = 0; i < n; ++i) (SMTA_Check_Thread_Enabled(&P->smt_threads[i]) ? e : q)++;
    uint64_t s = idle_share(P, rwmr, d, mode, e, n);
    int64_t run = (int64_t)(d - s);
    if (run < 0) sim_do_error(__FILE__, __LINE__, "run_cycles is negative!!  %" PRId64, run);
    uint64_t run_left = (uint64_t)run;
    // Both divisors start at 1 or more and are never counted below 1, so the divisions below
    // cannot divide by zero.
    uint64_t e_left = e > 0 ? (uint64_t)e : 1, q_left = q > 0 ? (uint64_t)q : 1;
    for (unsigned i = 0; i < n; ++i) {
      ThreadState* t = &P->smt_threads[i];
      uint64_t x;
      if (SMTA_Check_Thread_Enabled(t)) {
        // With this bit set, the first enabled thread takes the whole running share and later ones
        // get 0.
        if (rwmr & 0x4) {
          x = run_left;
          run_left = 0;
        } else {
          x = (run_left + e_left / 2) / e_left;
          run_left -= x;
        }
        if (e_left > 1) --e_left;
      } else {
        // The same running remainder splits the idle share: s = 5 over two threads gives 3, then
        // 2.
        x = (s + q_left / 2) / q_left;
        s -= x;
        if (q_left > 1) --q_left;
      }
      add_share(t, x);
    }
  }
  // Both need a new baseline: the time base was taken from the partition L, the instruction counts
  // from the threads of P.
  Update_PURR_state(L);
  if (L != P) Update_PURR_state(P);
}

uint64_t RAW_GET_PURR(ThreadState* T) {
  Adjust_PURR_Values(T);
  return T->_PURR.value;
}

uint64_t RAW_GET_SPURR(ThreadState* T) {
  Adjust_PURR_Values(T);
  return T->_SPURR.value;
}

void RAW_SET_PURR(ThreadState* T, uint64_t value) {
  // Settles pending ticks first; otherwise the next adjustment would add ticks from before the
  // write to the new value.
  Adjust_PURR_Values(T);
  T->_PURR.value = value;
}

void RAW_SET_SPURR(ThreadState* T, uint64_t value) {
  Adjust_PURR_Values(T);
  T->_SPURR.value = value;
}

uint64_t RAW_GET_TFMR(ThreadState* T) {
  ProcessorState* P = T->processor;
  uint64_t per_processor = P ? P->tfmr_per_processor : 0;
  // The low seven bits belong to the thread; the rest is one value shared by all threads of the
  // processor.
  return (per_processor & ~0x7Full) | (T->tfmr_per_thread & 0x7F);
}

// Makes every processor's time base equal the largest one.
static void synchronise_time_bases(GenericMachine* M) {
  uint64_t m = 0;
  int n = processor_device_count(M);
  for (int i = 0; i < n; ++i) {
    ProcessorState* P = processor_device(M, i);
    if (!P) continue;
    uint64_t tb = ProcessorState__GetTB(P);
    if (tb > m) m = tb;
    if (i == 0) continue;
    for (int s = 1; s < P->PS_partitions && s < MAX_PARTITIONS_PER_CORE; ++s)
      if (P->PS_sub[s]) {
        uint64_t sub_tb = ProcessorState__GetTB(P->PS_sub[s]);
        if (sub_tb > m) m = sub_tb;
      }
  }
  for (int i = 0; i < n; ++i) {
    ProcessorState* P = processor_device(M, i);
    if (!P) continue;
    ProcessorState__SetTB(P, m, "TFMR");
    for (int s = 1; s < P->PS_partitions && s < MAX_PARTITIONS_PER_CORE; ++s)
      if (P->PS_sub[s] && P->PS_sub[s] != P) ProcessorState__SetTB(P->PS_sub[s], m, "TFMR");
  }
}

void RAW_SET_TFMR(ThreadState* T, uint64_t v) {
  ProcessorState* P = T->processor;
  if (!P) return;
  uint64_t cur = RAW_GET_TFMR(T);
  // With the option on, a one written to the low 39 bits clears that bit and a zero keeps it: cur
  // 0b0110 with v 0b0010 leaves 0b0100.
  uint64_t w = PO(P, PO_TFMR_CLEAR_STATUS) ? (~v & cur) : v;
  uint64_t nv = (v & 0xFFFFFF8000000000ull) | (w & 0x7FFFFFFFFFull);
  // Detects a bit going from 0 to 1. The bits tested this way are dropped from nv again, so they
  // act as commands and are not stored.
  auto just_set = [&](uint64_t bit) { return !(cur & bit) && (v & bit); };
  if (just_set(0x200000000000ull)) {
    if (P->M) synchronise_time_bases(P->M);
    nv &= ~0x200000000000ull;
  }
  if (just_set(0x400000000000ull)) nv &= ~0x400000000000ull;
  if (just_set(0x800000000000ull)) {
    nv &= ~0x800000000000ull;
    nv |= 0x600800;
  }
  if (!PO(P, PO_FREEZE_TFMR_STATUS)) {
    uint64_t field = nv & 0xF0000000000ull;
    // A changed, nonzero field moves 16 bits down and its old place is cleared: 0x50000000000
    // becomes 0x5000000.
    if (field != (cur & 0xF0000000000ull) && field != 0)
      nv = (nv & ~0xF000F000000ull) | 0x600800 | (field >> 16);
  }
  // When this bit rises it clears itself together with the field above it and bit 0x800000000000.
  if (((cur ^ nv) & 0x8000000000ull) && (nv & 0x8000000000ull)) nv &= ~0x8F8000000000ull;
  P->tfmr_per_processor = nv & ~0x7Full;
  T->tfmr_per_thread = nv & 0x7F;
}

}  // extern "C"
