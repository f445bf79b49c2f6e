// Support calls that tell the guest about its machine and about simulated
// and host time, delay the calling thread, run the statistics callbacks and
// switch the machine's memory trace.
#include <sys/time.h>

#include <cstring>
#include <ctime>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/callbacks.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/time_domain.h"
#include "memory/translate.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

namespace {

// Serves both as the failure value left in GPR3 and, in SimCoreFrequency, as the argument that
// asks for the current clock.
constexpr uint64_t MINUS_ONE = ~0ull;
void result(IOPDesc* iop, uint64_t v) { SET_GPR(iop, 3, v); }

// The count and host time of the previous code 30, of any thread.
uint64_t previous_count = 0;
// Both values start at zero, so the first code 30 of a run reports the full instruction count and
// the full host time as its differences.
uint64_t previous_seconds = 0;

// Stores v most significant byte first at ea, without interrupts.
bool store_be(IOPDesc* iop, uint64_t ea, uint64_t v, unsigned bytes) {
  // Eight bytes is the largest width this buffer holds, so bytes must not exceed 8.
  uint8_t b[8];
  // With bytes = 4, the value 0x1234 is stored as 00 00 12 34; bits above the requested width are
  // dropped.
  for (unsigned i = 0; i < bytes; i++) b[i] = (uint8_t)(v >> (8 * (bytes - 1 - i)));
  return EA_copy_buffer_to_memory(iop, ea, b, bytes) != 0;
}

// Gives null when there is no thread or processor; SimDelayCycles relies on that to skip the
// scaling.
time_domain* processor_domain(ThreadState* T) {
  return T && T->processor ? T->processor->cpu_time_domain : nullptr;
}

}  // namespace

uint64_t SimSupport_Current_Cycle(ThreadState* T) {
  return TD_get_current_cycles(processor_domain(T));
}

uint64_t SimSupport_Processor_Frequency(ThreadState* T) {
  if (!T || !T->processor || !T->processor->freq_spec) return 0;
  FreqSpec* fs = T->processor->freq_spec;
  // An absolute spec holds its frequency directly, while a relative one has to be evaluated
  // against what it refers to.
  return fs->absolute ? fs->frequency : evaluate_frequency_ratio(fs);
}

uint64_t SimSupport_Processor_Count(ThreadState* T) {
  GenericMachine* M = T ? T->M : nullptr;
  if (!M || !M->devmgr) return 0;
  // A negative major number means it has not been looked up yet; the lookup by name is then kept
  // in the machine for later calls.
  if (M->major_processor < 0)
    M->major_processor = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
  return DeviceMgr__GetDeviceCount(M->devmgr, (uint32_t)M->major_processor);
}

uint32_t SimTimeInfo(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t ea = SimSupport_Arg(iop, 4);
  uint64_t count = T ? T->Instruction_Number : 0;
  uint64_t seconds = (uint64_t)time(nullptr);
  // The differences must be taken before the previous values are overwritten below. The guest
  // receives five 8-byte words, 40 bytes in all.
  uint64_t words[5] = {count, count - previous_count, seconds - previous_seconds, seconds,
                       SimSupport_Current_Cycle(T)};
  // The baseline moves before the stores, so a call whose store fails still counts as the previous
  // one for the next call.
  previous_count = count;
  previous_seconds = seconds;
  // A failed store ends the call with GPR3 unchanged and the earlier words already written.
  for (int i = 0; i < 5; i++)
    if (!store_be(iop, ea + 8 * (uint64_t)i, words[i], 8)) return 1;
  result(iop, 0);
  return 1;
}

// Fills a 72-byte record: cores at offset 0, MHz at 4, memory size at 8 and fourteen 4-byte words
// from 16. No path sets GPR3, so the guest can't learn from it whether the record is complete.
uint32_t SimSystemInfo(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t ea = SimSupport_Arg(iop, 4);
  GenericMachine* M = T ? T->M : nullptr;
  if (!M) return 1;
  const machine_config& c = M->mach_conf;
  uint32_t B = (uint32_t)c.cache_block_size;
  if (!store_be(iop, ea, c.top_config.num_of_cores, 4)) return 1;
  if (!store_be(iop, ea + 4, SimSupport_Processor_Frequency(T) / 1000000, 4)) return 1;
  if (!store_be(iop, ea + 8, c.memory_total_size, 8)) return 1;
  // The cache block size lands at offsets 24, 28, 40, 44, 56 and 68; the other words are zero.
  const uint32_t tail[14] = {0, 0, B, B, 0, 0, B, B, 0, 0, B, 0, 0, B};
  for (int i = 0; i < 14; i++)
    if (!store_be(iop, ea + 16 + 4 * (uint64_t)i, tail[i], 4)) return 1;
  return 1;
}

uint32_t SimStatsDump(IOPDesc* iop) {
  ThreadState* T = iop->T;
  // Bit 0 becomes the callbacks' last argument and bit 1 their third, so flags = 2 passes 1 as the
  // third and 0 as the last.
  uint64_t flags = SimSupport_Arg(iop, 4);
  SIM_PRINT("\n:::::Stats dumped at %ld by proc %d:::::::\n", (long)SimSupport_Current_Cycle(T),
            T ? T->thread_id_in_machine : 0);
  // The list stores untyped functions, so each CB_STATS_PRINT subscriber must have exactly this
  // signature; change them together.
  typedef void (*Stats_Print_Fn)(uint64_t, GenericMachine*, void*, int);
  // The next link is read after the callback returns, so a callback must not free its own entry.
  for (Callback_Function* f = Callback_List_First(CB_STATS_PRINT); f; f = f->next)
    reinterpret_cast<Stats_Print_Fn>(f->function)(
        f->data, T ? T->M : nullptr, reinterpret_cast<void*>((uintptr_t)((flags >> 1) & 1)),
        (int)(flags & 1));
  result(iop, 0);
  return 1;
}

uint32_t SimStatsReset(IOPDesc* iop) {
  ThreadState* T = iop->T;
  SIM_PRINT("\n:::::Stats cleaned at %ld by proc %d:::::::\n", (long)SimSupport_Current_Cycle(T),
            T ? T->thread_id_in_machine : 0);
  typedef void (*Stats_Reset_Fn)(uint64_t, GenericMachine*);
  for (Callback_Function* f = Callback_List_First(CB_STATS_RESET); f; f = f->next)
    reinterpret_cast<Stats_Reset_Fn>(f->function)(f->data, T ? T->M : nullptr);
  // The stall totals are cleared directly here. Start ticks are kept, so a stall under way during
  // the reset is later added in full, including its part before the reset.
  SimSupport_Clear_Stall_Totals();
  result(iop, 0);
  return 1;
}

uint32_t SimMemTraceOn(IOPDesc* iop) {
  // Set before the machine is checked, so the guest gets 0 even when there is no trace to switch.
  result(iop, 0);
  if (iop->T && iop->T->M) GenericMachine_MemTraceEnable(iop->T->M);
  return 1;
}

uint32_t SimMemTraceOff(IOPDesc* iop) {
  result(iop, 0);
  if (iop->T && iop->T->M) GenericMachine_MemTraceDisable(iop->T->M);
  return 1;
}

uint32_t SimVersion(IOPDesc* iop) {
  result(iop, 0x01010002);
  return 1;
}

uint32_t SimInstructionCount(IOPDesc* iop) {
  result(iop, iop->T ? iop->T->Instruction_Number : 0);
  return 1;
}

uint32_t SimProcessorCount(IOPDesc* iop) {
  result(iop, SimSupport_Processor_Count(iop->T));
  return 1;
}

uint32_t SimMCMAttribute(IOPDesc* iop) {
  // Only the low 32 bits select the attribute: 0 asks for the processor count, 1 for the memory
  // size in the machine configuration.
  uint32_t attribute = (uint32_t)SimSupport_Arg(iop, 4);
  ThreadState* T = iop->T;
  if (attribute == 0) {
    result(iop, SimSupport_Processor_Count(T));
  } else if (attribute == 1) {
    result(iop, T && T->M ? T->M->mach_conf.memory_total_size : 0);
  } else {
    sim_do_error(__FILE__, __LINE__, "simulator: error: unknown mcm attribute request");
    result(iop, MINUS_ONE);
  }
  return 1;
}

uint32_t SimHostTime(IOPDesc* iop) {
  GenericMachine* M = iop->T ? iop->T->M : nullptr;
  // A regression run falls back to the host clock when the machine has its devices switched off or
  // has no event kernel.
  if (regress_mode && M && !M->options.machine_options[MO_NO_DEVICES] && M->sim) {
    // Simulated time, so that a regression run sees the same value each time.
    uint64_t cycles = TD_ticks_to_cycles(M->sim->now, M->base_td);
    uint64_t freq = GenericMachine_Base_Frequency(M);
    // An unknown base frequency counts as zero elapsed seconds instead of dividing by zero.
    uint64_t s = freq ? cycles / freq : 0;
    // Whole seconds go in the upper half and the lower half stays zero. With 5,000,000,000 cycles
    // at 2 GHz and a base time of 100, the upper half holds 102.
    result(iop, (s + (uint64_t)M->rtc_base_time) << 32);
    return 1;
  }
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Microseconds stay below 1,000,000, so they fit in the lower half without carrying into the
  // seconds.
  result(iop, ((uint64_t)tv.tv_sec << 32) + (uint64_t)tv.tv_usec);
  return 1;
}

uint32_t SimCycleCount(IOPDesc* iop) {
  result(iop, SimSupport_Current_Cycle(iop->T));
  return 1;
}

uint32_t SimDelayCycles(IOPDesc* iop) {
  uint64_t c = SimSupport_Arg(iop, 4);
  time_domain* td = processor_domain(iop->T);
  // Without a clock domain a cycle counts as one tick; otherwise the product replaces this value,
  // so 1000 cycles at a scale of 4 wait 4000 ticks.
  uint64_t ticks = c;
  tsim_p sim = iop->T && iop->T->M ? iop->T->M->sim : nullptr;
  // A delay whose end the 64-bit clock cannot hold stops the run instead.
  if ((td && __builtin_mul_overflow(c, TD_scale(td), &ticks)) ||
      (sim && sim->now + ticks < sim->now)) {
    sim_do_error(__FILE__, __LINE__,
                 "SimDelayCycles: a delay of %lu cycles passes the end of simulated time",
                 (unsigned long)c);
    return 1;
  }
  current_delay_ticks(ticks);
  return 1;
}

uint32_t SimCoreMHz(IOPDesc* iop) {
  // The division drops the fraction: 1,500,900,000 Hz reads as 1500, and an unknown frequency
  // reads as 0.
  result(iop, SimSupport_Processor_Frequency(iop->T) / 1000000);
  return 1;
}

uint32_t SimCoreFrequency(IOPDesc* iop) {
  uint64_t khz = SimSupport_Arg(iop, 4);
  // The query only prints the clock; GPR3 still receives 0, not the frequency.
  if (khz == MINUS_ONE) {
    SIM_PRINT("Core frequency set at %s",
              Prepare_AbsoluteFrequency(SimSupport_Processor_Frequency(iop->T)));
  } else if (iop->T && iop->T->M) {
    // A clock the machine cannot run at is refused: the guest gets -1. (A
    // base clock far above the processor's would also make each processor
    // cycle cost many of the base clock's events.)
    uint64_t hz = 0;
    // The overflow test runs first, so a wrapped product never reaches the machine. A request of
    // 2,000,000 kHz is passed on as 2,000,000,000 Hz.
    if (__builtin_mul_overflow(khz, 1000, &hz) || !Machine__ResetClockFreqHZ(iop->T->M, hz)) {
      sim_print_warning(WARN_NORMAL,
                        "SimCoreFrequency: a clock of %lu kHz cannot be simulated; the frequency "
                        "stays at %s",
                        (unsigned long)khz,
                        Prepare_AbsoluteFrequency(GenericMachine_Base_Frequency(iop->T->M)));
      result(iop, MINUS_ONE);
      return 1;
    }
  }
  result(iop, 0);
  return 1;
}
