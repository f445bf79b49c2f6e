// The heartbeat log line and the periodic speed line of each thread.
#include <sys/time.h>

#include <cinttypes>
#include <cstdio>

#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "processor/processor_env.h"
#include "memory/emat.h"
#include "processor/mcm.h"
#include "processor/processor_internal.h"

namespace {
// One flag serves the whole process. The first speed line sets its machine's I/O base, so earlier
// I/O is left out and that line reports none.
bool first_kips_call = true;

uint64_t host_now_us(bool* ok) {
  struct timeval tv;
  if (gettimeofday(&tv, nullptr) != 0) {
    *ok = false;
    return 0;
  }
  *ok = true;
  // The cast comes before the multiplication, so the product is formed in 64 bits whatever the
  // width of tv_sec.
  return (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
}
}  // namespace

// Rounds to the nearest second and leaves out days, hours and minutes that are zero; seconds are
// printed even when zero. 90061500000 us rounds up to 90062 s and gives "1d 1h 1m 2s". The size
// must be at least 1, as the terminator is stored unconditionally.
void Format_Heartbeat_Elapsed(char* buffer, size_t size, uint64_t elapsed_us) {
  uint64_t s = elapsed_us / 1000000u + ((elapsed_us % 1000000u) >= 500000u ? 1 : 0);
  uint64_t d = s / 86400, h = (s / 3600) % 24, m = (s / 60) % 60, sec = s % 60;
  int n = 0;
  buffer[0] = '\0';
  if (d) n += snprintf(buffer + n, size - (size_t)n, "%dd ", (int)d);
  // snprintf returns the length it wanted to write, so n can pass size. Without this test size - n
  // would wrap to a huge count.
  if (h && (size_t)n < size) n += snprintf(buffer + n, size - (size_t)n, "%dh ", (int)h);
  if (m && (size_t)n < size) n += snprintf(buffer + n, size - (size_t)n, "%dm ", (int)m);
  if ((size_t)n < size) snprintf(buffer + n, size - (size_t)n, "%ds", (int)sec);
}

// The prefix is chosen from the rate before rounding: 2500000 gives "     2.5 Mega-" and the unit,
// while 999.96 prints as 1000.0 without a prefix.
void Format_Scaled_Rate(char* buffer, size_t size, const char* unit, double rate) {
  if (rate >= 1e9)
    snprintf(buffer, size, "%8.1f %s%s", rate / 1e9, "Giga-", unit);
  else if (rate >= 1e6)
    snprintf(buffer, size, "%8.1f %s%s", rate / 1e6, "Mega-", unit);
  else if (rate >= 1000)
    snprintf(buffer, size, "%8.1f %s%s", rate / 1000, "Kilo-", unit);
  else
    snprintf(buffer, size, "%8.1f %s%s", rate, "", unit);
}

extern "C" {

// On a clock error the old start time stays in place. Heartbeat_Loop joins the two fields again to
// get the elapsed time.
void get_time_for_heartbeat(MachineSimData* simdata) {
  bool ok;
  uint64_t now = host_now_us(&ok);
  if (!ok) {
    sim_do_error(__FILE__, __LINE__, "Error calling gettimeofday");
    return;
  }
  simdata->start_time = (time_t)(now / 1000000u);
  simdata->start_time_usec = (int64_t)(now % 1000000u);
}

void Schedule_Heartbeat(ThreadState* T) {
  if (T->heartbeat_loop && T->M && processor_env.cycle_loop_set)
    processor_env.cycle_loop_set(T->heartbeat_loop, T->processor, T->M->heartbeatInterval);
}

void Schedule_PERIODIC_STATS(ThreadState* T) {
  if (T->period_stats_loop && processor_env.cycle_loop_set)
    processor_env.cycle_loop_set(T->period_stats_loop, T->processor, T->PERIODIC_STATS_cycles);
}

void Heartbeat_Loop(ThreadState* T) {
  GenericMachine* M = T->M;
  bool ok;
  uint64_t now = host_now_us(&ok);
  uint64_t start =
      M ? (uint64_t)M->simdata.start_time * 1000000u + (uint64_t)M->simdata.start_time_usec : now;
  char elapsed[64], instrs[64];
  // A start later than now, after the host clock was set back or could not be read, counts as zero
  // instead of wrapping to a huge unsigned span.
  Format_Heartbeat_Elapsed(elapsed, sizeof elapsed, now >= start ? now - start : 0);
  PunctuateLargeInteger(instrs, T->Instruction_Number);
  uint64_t clock = T->processor ? TD_get_current_cycles(T->processor->cpu_time_domain) : 0;
  LogEntry("HEARTBEAT", T->thread_id_in_machine,
           "%s instrs, %s elapsed, PC = 0x%016" PRIX64 " LR = 0x%016" PRIX64 " CLOCK=%" PRId64 "\n",
           instrs, elapsed, T->_PC.value, T->_LR.value, (int64_t)clock);
}

void Print_Scaled_Rate(const char* unit, double rate) {
  char buffer[128];
  Format_Scaled_Rate(buffer, sizeof buffer, unit, rate);
  SIM_PRINT("%s", buffer);
}

// Rates are differences against the bases start_inst, start_cycles and start_ticks, which this
// call then moves forward. So elapsed_us has to be the time since the thread's previous line.
void Print_KIPS_Stats(void*, ThreadState* T, const char* prefix, uint64_t elapsed_us) {
  GenericMachine* M = T->M;
  if (!M || !DEBUG_ON(DEBUG_KIPS) || !M->mach_conf.kips_format) return;
  if (first_kips_call) {
    M->last_io = M->ioCount;
    first_kips_call = false;
  }
  // The I/O base belongs to the machine, so the first thread to print takes the count and later
  // ones see just what came after.
  uint64_t io = M->ioCount - M->last_io;
  M->last_io = M->ioCount;
  SIM_PRINT("%s", prefix ? prefix : "");
  SIM_PRINT("[%s]: ", T->name ? T->name : "");
  if (M->mach_conf.kips_format & 0x2) SIM_PRINT("(%" PRId64 ") ", (int64_t)M->Instruction_Number);
  double seconds = (double)elapsed_us / 1e6;
  SIM_PRINT("(PC:0x%016" PRIX64 ") : ", T->_PC.value);
  // No rate can be given for an elapsed time of zero.
  if (seconds > 0)
    Print_Scaled_Rate("Inst/Sec", (double)(T->Instruction_Number - T->start_inst) / seconds);
  T->start_inst = T->Instruction_Number;
  ProcessorState* P = T->processor;
  uint64_t c = P ? GenericMachine__Current_Cycles(M, P->cpu_time_domain) : 0;
  // The old base is saved before it is overwritten, as the cycle rate below still needs it.
  uint64_t previous = T->start_cycles;
  T->start_cycles = c;
  if (P && P->core_id == 0 && T->thread_id_in_core == 0) {
    if (seconds > 0) {
      SIM_PRINT(" : ");
      Print_Scaled_Rate("Cycles/Sec", (double)(c - previous) / seconds);
    }
    EMAT_KIPS();
  }
  if (io > 0) SIM_PRINT(" : %d I/O", (int)io);
  Tick now = tsim_now();
  // Estimates when the 64-bit tick counter runs out at the present speed: 10^15 ticks in 10 s with
  // 3.6 * 10^18 left gives 10 hours. The comparison with start_ticks also rules out a division by
  // zero.
  if (now != ~0ull && now > T->start_ticks && seconds > 0) {
    double hours = seconds * (double)(~0ull - now) / (double)(now - T->start_ticks) / 3600.0;
    if (hours < 1000) SIM_PRINT(" : %4.1f hours to armageddon", hours);
  }
  T->start_ticks = now;
  SIM_PRINT(" %s [%s] pri=%d extra=%" PRId64 "\n", T->x_smt_enable ? "*ON* " : "-off-",
            T->name ? T->name : "", (int)T->x_smt_internal_priority, (int64_t)T->smt_extra);
}

void Callbacks_register_ppc_generic(void) {
  Callback_register(CB_PERIODIC_STATS_PRINT, 1, "KIPS", CALLBACK_FN(Print_KIPS_Stats), 0);
}

}  // extern "C"
