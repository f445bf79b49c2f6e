// Idle skip: a guest idle loop tells the simulator it has nothing to do, and
// the thread's job is delayed in simulated time (by a fixed number of cycles
// or up to the next scheduled event) instead of executing the loop.
#include "firmware/firmware.h"
#include "foundation/hooks.h"
#include "machine/time_domain.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "exec/exec.h"
#include "tsim/tsim.h"
#include "turbo/pturbo.h"

extern "C" {
uint64_t BogusHaltDelay = 1000;
}
static uint32_t bogus_halt_on = 1;

extern "C" uint32_t Get_BogusHalt(void) { return bogus_halt_on; }
extern "C" void Set_BogusHalt(uint32_t on) { bogus_halt_on = on ? 1 : 0; }

extern "C" uint64_t BogusHalt_Delay_Ticks(ThreadState* T) {
  if (T->in_chunky_mode) return 0x40000000ull;
  if (BogusHaltDelay != 0) {
    uint64_t scale = 1;
    ProcessorState* P = T->processor;
    if (P && P->cpu_time_domain && P->cpu_time_domain->ts_td.scale_factor)
      scale = P->cpu_time_domain->ts_td.scale_factor;
    return BogusHaltDelay * scale;
  }
  return (uint64_t)ticks_until_next_event();
}

extern "C" uint64_t BogusHalt_Pass_Wait(ThreadState* T) {
  if (!T || !bogus_halt_on || T->pending_decrementer_exception || T->active_interrupt_queue.head)
    return 0;
  if (!T->in_chunky_mode && BogusHaltDelay == 0) return ~0ull;
  return BogusHalt_Delay_Ticks(T);
}

static uint32_t bogus_halt(ThreadState* T) {
  if (!T || !bogus_halt_on) return 0;
  if (T->pending_decrementer_exception || T->active_interrupt_queue.head) return 1;
  uint64_t d = BogusHalt_Delay_Ticks(T);
  // A thread that idled at this branch in a parallel task, run nothing since
  // and now interpreted waits only for the pass it was waiting for there.
  thread_turbo& t = T->turbo;
  if (t.idle_known) {
    t.idle_known = 0;
    Tick now = tsim_now();
    if (t.idle_pc == T->_PC.value && t.idle_count == T->Instruction_Number &&
        t.idle_next_tick >= now && t.idle_next_tick - now <= d && !T->in_chunky_mode)
      d = t.idle_next_tick - now;
  }
  if (!pturbo_add_bogus_delay(T, d)) Thread_delay_ticks(T, d);
  turbo_note_bogus_halt(T);
  return 0;
}

// The processor and the support instructions ignore the result.
void SimBogusHalt(ThreadState* T) { bogus_halt(T); }
extern "C" uint32_t BogusHalt_Thread(ThreadState* T) { return bogus_halt(T); }
