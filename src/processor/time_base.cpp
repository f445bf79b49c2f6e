// Time base, VTB and the decrementers: lazily updated counters and the jobs that
// raise the decrementer interrupts.
#include "processor/time_base.h"

#include <cstdio>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "processor/exception.h"
#include "processor/processor_internal.h"

namespace {

// Decrementer widths: 32 bits, or 56 bits with bit 55 as the sign. Shifting either mask right by
// one gives the largest positive count, and the code below relies on that to find the sign bit.
constexpr uint64_t DEC32_MASK = 0xFFFFFFFFull;
constexpr uint64_t DEC56_MASK = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t DEC56_SIGN = 0x0080000000000000ull;
constexpr int32_t DEC_JOB_PRIORITY = 0x7FFFFFFD;

// Gives the processor in slot 0 when there is one, else P itself, so that all partitions of a core
// are stamped from one clock.
ProcessorState* primary_of(ProcessorState* P) { return P->PS_sub[0] ? P->PS_sub[0] : P; }

// Adds the cycles since the last stamp, then moves the stamp. With value 100, stamp 1000 and now
// 1040 the counter becomes 140; a second call with the same now adds nothing.
void update_time_base(TIME_BASE* tb, Cycle now) {
  tb->tb.value += now - tb->lastupdate_time;
  tb->lastupdate_time = now;
}

// Brings one of the two time bases of P and of its partition processors up to date.
void update_tb_family(ProcessorState* P, TIME_BASE ProcessorState::*which) {
  // The clock is sampled once, so P and its partitions end up with the same stamp.
  Cycle c = ProcessorState__TB_Now(primary_of(P));
  update_time_base(&(P->*which), c);
  for (int i = 1; i < P->PS_partitions && i < MAX_PARTITIONS_PER_CORE; ++i) {
    ProcessorState* sub = P->PS_sub[i];
    if (sub && sub != P) update_time_base(&(sub->*which), c);
  }
}

// Ticks of `count` time-base cycles; a count the tick clock cannot reach
// (a fine tick rate and a large decrementer) waits for ever.
Tick timebase_ticks(ProcessorState* P, uint64_t count) {
  Tick t;
  if (__builtin_mul_overflow(count, TD_scale(P->timebase_domain), &t)) return TSIM_MAX_TICK;
  return t;
}

bool dec_is_large(ThreadState* T) { return (T->_LPCR.value & LPCR_LD) != 0; }

// Body of a thread's decrementer job. It sleeps until the counter should have passed zero, then
// has the interrupt checked. A counter at 5 needs 6 cycles to reach 0xFFFFFFFF, the first value
// with the sign bit set, hence d + 1. Under the freeze option the counter stands still, so the
// longest positive wait is used.
void Decrementer_Job(void* arg) {
  ThreadState* T = static_cast<ThreadState*>(arg);
  for (;;) {
    ProcessorState* P = T->processor;
    uint64_t d = freeze_option(P) ? MAX_DEC_POSITIVE_VALUE(T, 0) : ThreadState__GetDEC(T);
    Tick wait = timebase_ticks(P, d + 1);
    // Setting 1 arms the job before it waits; ThreadState__SetDEC sets 0 to release it.
    job_set(T->dec_job, 1);
    if (job_wait(T->dec_job, wait) != 0) continue;  // released by a DEC write (0 is the time-out)
    uint64_t now_dec = ThreadState__GetDEC(T);
    // A positive count after the time-out means a larger value was written during the sleep
    // without waking the job, so it goes back to wait for the rest.
    if (now_dec != 0 && !IsSetDecSignBit(T, now_dec, 0)) continue;
    CheckForDECInterrupt(T);
  }
}

// HDEC counterpart of Decrementer_Job, one per processor.
void HDecrementer_Job(void* arg) {
  ProcessorState* P = static_cast<ProcessorState*>(arg);
  for (;;) {
    uint64_t h = ProcessorState__GetHDEC(P);
    Tick wait = timebase_ticks(P, (h & DEC56_MASK) + 1);
    job_set(P->hdec_job, 1);
    if (job_wait(P->hdec_job, wait) != 0) continue;  // released by an HDEC write
    uint64_t fresh = ProcessorState__GetHDEC(P);
    // The flag is 1 only when the sign bit turned on during this sleep: from h = 9, ten cycles
    // later all 56 bits are set and it is 1. If h was already negative it is 0.
    CheckForHDECInterrupt(P, !(h & DEC56_SIGN) && (fresh & DEC56_SIGN) ? 1 : 0);
  }
}

}  // namespace

extern "C" {

Cycle ProcessorState__TB_Now(ProcessorState* P) {
  if (!P) return 0;
  return GenericMachine__Current_Cycles(P->M, P->timebase_domain);
}

// HDEC is 56 bits wide in either mode; the width of DEC follows the thread's LPCR_LD bit, so
// changing that bit changes how the same stored count is read.
uint64_t Get_Dec_Mask(ThreadState* T, int is_hdec) {
  return (is_hdec || dec_is_large(T)) ? DEC56_MASK : DEC32_MASK;
}

uint64_t MAX_DEC_POSITIVE_VALUE(ThreadState* T, int is_hdec) {
  return Get_Dec_Mask(T, is_hdec) >> 1;
}

// Masking with mask & ~(mask >> 1) keeps just the top implemented bit, 0x80000000 for the 32-bit
// width.
int IsSetDecSignBit(ThreadState* T, uint64_t value, int is_hdec) {
  uint64_t mask = Get_Dec_Mask(T, is_hdec);
  return (value & mask & ~(mask >> 1)) != 0;
}

// In the 56-bit width 0x0080000000000000 becomes 0xFF80000000000000, and a positive value loses
// any bits above 55. In the 32-bit width the value is returned as given, without extension.
uint64_t SignExtendedDEC(ThreadState* T, uint64_t value, int is_hdec) {
  uint64_t mask = Get_Dec_Mask(T, is_hdec);
  if (mask == DEC32_MASK) return value;
  return IsSetDecSignBit(T, value, is_hdec) ? (value | ~mask) : (value & mask);
}

// ---------------------------------------------------------------------------
// Time base and VTB.

void Init_TimeBase(TIME_BASE* tb, ProcessorState* P) {
  tb->tb.value = 0;
  // Counting starts here; without the stamp the first read would add cycles from before the
  // initialization.
  tb->lastupdate_time = ProcessorState__TB_Now(P);
}

void ProcessorState__UpdateTB(ProcessorState* P) {
  update_tb_family(P, &ProcessorState::time_base);
}
void ProcessorState__UpdateVTB(ProcessorState* P) {
  update_tb_family(P, &ProcessorState::vtime_base);
}

// Reading moves the counter forward first, unless the freeze option or the frozen flag holds it;
// then the stored value is returned as it is.
uint64_t ProcessorState__GetTB(ProcessorState* P) {
  if (!P) return 0;
  if (!freeze_option(P) && !P->time_base.frozen) ProcessorState__UpdateTB(P);
  return P->time_base.tb.value;
}

uint64_t ProcessorState__GetVTB(ProcessorState* P) {
  if (!P) return 0;
  if (!freeze_option(P) && !P->vtime_base.frozen) ProcessorState__UpdateVTB(P);
  return P->vtime_base.tb.value;
}

// Returns all 64 bits, not just the low half; a caller that wants 32 bits has to cut the result
// itself.
uint64_t ProcessorState__GetTBL(ProcessorState* P) { return ProcessorState__GetTB(P); }
uint64_t ProcessorState__GetTBU(ProcessorState* P) { return ProcessorState__GetTB(P) >> 32; }
uint64_t ThreadState__GetTB(ThreadState* T) { return ProcessorState__GetTB(T->lpar_PS); }
uint64_t ThreadState__GetVTB(ThreadState* T) { return ProcessorState__GetVTB(T->lpar_PS); }
uint64_t ThreadState__GetTBU(ThreadState* T) { return ProcessorState__GetTBU(T->lpar_PS); }

// Writes the time base of P and, in fused mode, of its partner. The hop limit ends the loop even
// if the partner leads back to P.
void ProcessorState__SetTB(ProcessorState* P, uint64_t value, const char* /*name*/) {
  ProcessorState* cur = P;
  for (int hop = 0; cur && hop < 2; ++hop) {
    if (!freeze_option(cur) && !cur->time_base.frozen) ProcessorState__UpdateTB(cur);
    // Runs while the old time base is still in place and up to date; Update_PURR_state follows
    // once the new value and stamp are stored. Keep this order.
    for (uint32_t i = 0; i < cur->num_threads; ++i) Adjust_PURR_Values(&cur->smt_threads[i]);
    cur->time_base.tb.value = value;
    // Value and stamp change together, or the next update would add cycles that passed before the
    // write.
    cur->time_base.lastupdate_time = ProcessorState__TB_Now(primary_of(cur));
    Update_PURR_state(cur);
    if (!cur->M || !cur->M->fused_mode) break;
    ProcessorState* partner = Fused_ProcessorState(cur);
    // A partner that already holds the same value and stamp needs no second pass.
    if (!partner || partner == cur ||
        (partner->time_base.tb.value == value &&
         partner->time_base.lastupdate_time == cur->time_base.lastupdate_time))
      break;
    cur = partner;
  }
}

// Same walk as ProcessorState__SetTB, without the PURR steps.
void ProcessorState__SetVTB(ProcessorState* P, uint64_t value) {
  ProcessorState* cur = P;
  for (int hop = 0; cur && hop < 2; ++hop) {
    if (!freeze_option(cur) && !cur->vtime_base.frozen) ProcessorState__UpdateVTB(cur);
    cur->vtime_base.tb.value = value;
    cur->vtime_base.lastupdate_time = ProcessorState__TB_Now(primary_of(cur));
    if (!cur->M || !cur->M->fused_mode) break;
    ProcessorState* partner = Fused_ProcessorState(cur);
    if (!partner || partner == cur ||
        (partner->vtime_base.tb.value == value &&
         partner->vtime_base.lastupdate_time == cur->vtime_base.lastupdate_time))
      break;
    cur = partner;
  }
}

// Records which bits a partial write covered; the full write in RAW_SET_TB leaves this record
// alone.
static void note_tb_written(ProcessorState* P, uint64_t mask) {
  P->_TB.written_bits_has_been_specified = 1;
  P->_TB.written_bits_mask = mask;
}

void RAW_SET_TB(ProcessorState* P, uint64_t value) {
  if (P) ProcessorState__SetTB(P, value, "RAW_SET_TB");
}

// Replaces the low half and keeps the upper half of the current count: 0x0000000500000010 written
// with 0xABCD gives 0x000000050000ABCD.
void RAW_SET_TBL(ProcessorState* P, uint64_t low) {
  if (!P) return;
  uint64_t cur = ProcessorState__GetTB(P);
  ProcessorState__SetTB(P, (cur & 0xFFFFFFFF00000000ull) | (low & 0xFFFFFFFFull), "TBL");
  note_tb_written(P, 0x00000000FFFFFFFFull);
}

void RAW_SET_TBU(ProcessorState* P, uint64_t high) {
  if (!P) return;
  uint64_t cur = ProcessorState__GetTB(P);
  ProcessorState__SetTB(P, (high << 32) | (cur & 0xFFFFFFFFull), "TBU");
  note_tb_written(P, 0xFFFFFFFF00000000ull);
}

// Replaces the upper 40 bits and keeps the running low 24, so the low 24 bits of value are
// ignored.
void ProcessorState__SetTB40(ProcessorState* P, uint64_t value) {
  if (!P) return;
  uint64_t cur = ProcessorState__GetTB(P);
  ProcessorState__SetTB(P, (value & ~0xFFFFFFull) | (cur & 0xFFFFFFull), "TB40");
  note_tb_written(P, 0xFFFFFFFFFF000000ull);
}

void ProcessorState__SetTBL(ProcessorState* P, uint64_t low) { RAW_SET_TBL(P, low); }
void ProcessorState__SetTBU(ProcessorState* P, uint64_t high) { RAW_SET_TBU(P, high); }
void RAW_SET_VTB(ProcessorState* P, uint64_t value) {
  if (P) ProcessorState__SetVTB(P, value);
}
void ThreadState__SetTB(ThreadState* T, uint64_t value) { RAW_SET_TB(T->lpar_PS, value); }
void ThreadState__SetVTB(ThreadState* T, uint64_t value) { RAW_SET_VTB(T->lpar_PS, value); }
void ThreadState__SetTBL(ThreadState* T, uint64_t low) { RAW_SET_TBL(T->lpar_PS, low); }
void ThreadState__SetTBU(ThreadState* T, uint64_t high) { RAW_SET_TBU(T->lpar_PS, high); }
void ThreadState__SetTB40(ThreadState* T, uint64_t value) {
  ProcessorState__SetTB40(T->lpar_PS, value);
}

// ---------------------------------------------------------------------------
// Decrementers.

void Init_Decrementer(ThreadState* T) { T->THE_DEC = TYPED_CALLOC(DECREMENTER, 1); }

// The job goes first because its body reads THE_DEC. With the pointer cleared, later reads give 0
// and writes do nothing.
void Quit_Decrementer(ThreadState* T) {
  if (T->dec_job) {
    job_free(T->dec_job);
    T->dec_job = nullptr;
  }
  PELKO_FREE(T->THE_DEC);
  T->THE_DEC = nullptr;
}

// Creates the decrementer job once; a repeated call, the freeze option or a missing simulator
// leaves things as they are.
void ereg_dec(ThreadState* T) {
  if (freeze_option(T->processor) || T->dec_job) return;
  tsim_p sim = thread_tsim(T);
  if (!sim) return;
  char name[256];
  snprintf(name, sizeof name, "dec %s", T->name ? T->name : "");
  T->dec_job = job_new(sim, name, Decrementer_Job, T);
  if (!T->dec_job) return;
  job_set_priority(T->dec_job, DEC_JOB_PRIORITY);
  job_set(T->dec_job, 0);
}

// Counts down in 64 bits and lets the value wrap: 3 less 5 cycles is 0xFFFFFFFFFFFFFFFE, which
// ThreadState__GetDEC masks to 0xFFFFFFFE, a negative 32-bit count. The frozen flag is not tested
// here; ThreadState__GetDEC tests it before calling.
void ThreadState__UpdateDEC(ThreadState* T) {
  DECREMENTER* d = T->THE_DEC;
  if (!d) return;
  Cycle c = ProcessorState__TB_Now(T->processor);
  d->value -= c - d->lastupdate_time;
  d->lastupdate_time = c;
}

uint64_t ThreadState__GetDEC(ThreadState* T) {
  DECREMENTER* d = T->THE_DEC;
  if (!d) return 0;
  if (!freeze_option(T->processor) && !d->frozen) ThreadState__UpdateDEC(T);
  return d->value & Get_Dec_Mask(T, 0);
}

// Stores a new count and wakes the job only when its present deadline could be too late. Raising
// 100 to 500 leaves it asleep: it times out after about 101 cycles, finds some 399 left and waits
// again. Lowering 500 to 100 must wake it.
void ThreadState__SetDEC(ThreadState* T, uint64_t value) {
  DECREMENTER* d = T->THE_DEC;
  if (!d) return;
  uint64_t mask = Get_Dec_Mask(T, 0), max_positive = mask >> 1;
  uint64_t new_value = value & mask;
  // Has to be read before the store below, as the wake decision compares old and new.
  uint64_t old_value = ThreadState__GetDEC(T);
  bool both_positive =
      old_value != 0 && new_value != 0 && old_value <= max_positive && new_value <= max_positive;
  bool wake = !(both_positive && new_value > old_value);
  d->value = new_value;
  d->lastupdate_time = ProcessorState__TB_Now(T->processor);
  // The check is given only the thread, so value and stamp must be in place by now.
  CheckForDECInterrupt(T);
  if (wake && T->dec_job) job_set(T->dec_job, 0);
}

void Reset_Decrementer(ThreadState* T) {
  DECREMENTER* d = T->THE_DEC;
  if (!d) return;
  d->frozen = 0;
  d->value = 0;
  d->lastupdate_time = ProcessorState__TB_Now(T->processor);
  // The count was just zeroed, so ThreadState__SetDEC does not see two positive values and
  // releases the job to work out a new wait.
  ThreadState__SetDEC(T, MAX_DEC_POSITIVE_VALUE(T, 0));
}

void Init_HDecrementer(ProcessorState* P) {
  if (!freeze_option(P) && !P->hdec_job) {
    tsim_p sim = processor_tsim(P);
    if (sim) P->hdec_job = job_new(sim, "hdec", HDecrementer_Job, P);
  }
  // Comes after the job is created, so that the write inside the reset can release it.
  Reset_HDecrementer(P);
}

void Quit_HDecrementer(ProcessorState* P) {
  if (P->hdec_job) {
    job_free(P->hdec_job);
    P->hdec_job = nullptr;
  }
}

void Reset_HDecrementer(ProcessorState* P) {
  P->HDEC.value = 0;
  P->HDEC.lastupdate_time = ProcessorState__TB_Now(P);
  // Loads the largest positive count; its sign bit is clear, so no interrupt check is made.
  ProcessorState__SetHDEC(P, DEC56_MASK >> 1);
}

// HDEC has no frozen flag, so only the freeze option stops it.
uint64_t ProcessorState__GetHDEC(ProcessorState* P) {
  if (!P) return 0;
  if (!freeze_option(P)) {
    Cycle now = ProcessorState__TB_Now(P);
    P->HDEC.value -= now - P->HDEC.lastupdate_time;
    P->HDEC.lastupdate_time = now;
  }
  return P->HDEC.value & DEC56_MASK;
}

// Writes HDEC on P and its fused partner. Unlike a DEC write, this one releases the job whatever
// the new value is.
void ProcessorState__SetHDEC(ProcessorState* P, uint64_t value) {
  ProcessorState* cur = P;
  uint64_t new_value = value & DEC56_MASK;
  for (int hop = 0; cur && hop < 2; ++hop) {
    // Must precede the store because it needs the old sign bit: going from 5 to a negative value
    // passes 1, going from negative to negative passes 0.
    if (new_value & DEC56_SIGN) CheckForHDECInterrupt(cur, (cur->HDEC.value & DEC56_SIGN) ? 0 : 1);
    cur->HDEC.value = new_value;
    cur->HDEC.lastupdate_time = ProcessorState__TB_Now(cur);
    if (cur->hdec_job) job_set(cur->hdec_job, 0);
    if (!cur->M || !cur->M->fused_mode) break;
    ProcessorState* partner = Fused_ProcessorState(cur);
    if (!partner || partner == cur ||
        (partner->HDEC.value == new_value &&
         partner->HDEC.lastupdate_time == cur->HDEC.lastupdate_time))
      break;
    cur = partner;
  }
}

// With MSR_HV set, MSR_EE must be set too; with MSR_HV clear, MSR_EE plays no part.
int enabled_HDEC_Interrupt(ThreadState* T) {
  if (!(T->_LPCR.value & LPCR_HDICE)) return 0;
  if ((T->_MSR.value & MSR_HV) && !(T->_MSR.value & MSR_EE)) return 0;
  return T->pending_HDEC ? 1 : 0;
}

// Gives the CPU cycles left before DEC runs out, after used cycles and capped at limit. If DEC
// converts to 1000 cycles and used is 300, a limit of 900 gives 700 and a limit of 500 gives 500.
// A DEC that is already negative sets no bound of its own.
uint64_t ThreadState__GetDecCyclesToInterrupt(ThreadState* T, uint64_t used, uint64_t limit) {
  uint64_t dec = ThreadState__GetDEC(T);
  if (IsSetDecSignBit(T, dec, 0)) return limit;
  ProcessorState* P = T->processor;
  uint64_t c = TD_Cross_Domain_Convert(dec, P->timebase_domain, P->cpu_time_domain);
  if (c <= used) return 0;
  return c - used < limit ? c - used : limit;
}

uint64_t ThreadState__GetHDecCyclesToInterrupt(ThreadState* T, uint64_t used, uint64_t limit) {
  if (!(T->_LPCR.value & LPCR_HDICE)) return limit;
  ProcessorState* P = T->processor;
  uint64_t hdec = ProcessorState__GetHDEC(P);
  if (hdec & DEC56_SIGN) return limit;
  // One more than the count, since the sign bit appears a cycle after zero.
  uint64_t c = TD_Cross_Domain_Convert(hdec + 1, P->timebase_domain, P->cpu_time_domain);
  if (c <= used) return 0;
  return c - used < limit ? c - used : limit;
}

// The DEC result serves as the limit for HDEC, so the nearer event wins: 700 and 400 under a limit
// of 1000 give 400.
uint64_t ThreadState__DecLimits(ThreadState* T, uint64_t used, uint64_t limit) {
  uint32_t l = (uint32_t)ThreadState__GetDecCyclesToInterrupt(T, used, (uint32_t)limit);
  return ThreadState__GetHDecCyclesToInterrupt(T, used, l);
}

// ---------------------------------------------------------------------------
// Freezing (RTAS).

void ProcessorState_Freeze_Time_Base(ProcessorState* P) {
  // The count must be brought up to date before the flag is set, as later reads return it
  // unchanged.
  if (!freeze_option(P) && !P->time_base.frozen) ProcessorState__UpdateTB(P);
  P->time_base.frozen = 1;
  for (uint32_t i = 0; i < P->num_threads; ++i) {
    ThreadState* T = &P->smt_threads[i];
    if (!T->THE_DEC) continue;
    ThreadState__UpdateDEC(T);
    T->THE_DEC->frozen = 1;
  }
}

void ProcessorState_Thaw_Time_Base(ProcessorState* P) {
  // Without this test, thawing a running time base would move the stamp and lose the cycles since
  // the last update.
  if (!P->time_base.frozen) return;
  Cycle now = ProcessorState__TB_Now(P);
  P->time_base.frozen = 0;
  // Restarting from now leaves the frozen span out: a count of 500 frozen at cycle 100 and thawed
  // at 900 continues from 500.
  P->time_base.lastupdate_time = now;
  for (uint32_t i = 0; i < P->num_threads; ++i) {
    ThreadState* T = &P->smt_threads[i];
    if (!T->THE_DEC) continue;
    T->THE_DEC->frozen = 0;
    T->THE_DEC->lastupdate_time = now;
  }
}

void GenericMachine__Freeze_Time_Base(GenericMachine* M) {
  for (int i = 0, n = processor_device_count(M); i < n; ++i)
    if (ProcessorState* P = processor_device(M, i)) ProcessorState_Freeze_Time_Base(P);
}

void GenericMachine__Thaw_Time_Base(GenericMachine* M) {
  for (int i = 0, n = processor_device_count(M); i < n; ++i)
    if (ProcessorState* P = processor_device(M, i)) ProcessorState_Thaw_Time_Base(P);
}

}  // extern "C"
