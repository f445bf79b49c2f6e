// The translator's report: exits by reason, the words left to the
// interpreter by crack id and by SPR, and the translations made and dropped.
// Printed with the periodic statistics when the turbo speed report is on;
// each report shows the change since the previous one.
#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "memory/emat.h"
#include "registers/registers.h"
#include "turbo/turbo_internal.h"

namespace {

// Prints how the translator is doing: why translated code was left, which instructions and SPR
// moves went to the interpreter, and how many translations came and went. The periodic callback
// picks one thread per machine and passes its machine to turbo_kips_internal, which walks from the
// exit reasons down to the SPRs. Exit, crack and SPR counts keep running totals beside a
// "reported" copy that is the baseline for the next change, while the xframe counts are zeroed
// once printed.
ProcessorState* processor0(GenericMachine* M) {
  if (!M || !M->devmgr) return nullptr;
  // A negative number means the lookup has not been done; the result is kept in the machine, so
  // later calls skip the search by name.
  if (M->major_processor < 0)
    M->major_processor = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
  return static_cast<ProcessorState*>(
      DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_processor, 0));
}

const char* spr_name(GenericMachine* M, int n) {
  ProcessorState* P = processor0(M);
  const char* name = P ? Find_SPR_Name(P, n) : nullptr;
  return name ? name : "??";
}

// Percentage of part in whole: 25 of 200 gives 12.5. An empty whole gives 0.0 rather than a
// division by zero.
double share(uint32_t part, uint64_t whole) {
  return whole ? (double)part * 100.0 / (double)whole : 0.0;
}

}  // namespace

// Printing also resets, so each call shows only what happened since the last call.
void XFRAME_KIPS(void) {
  SIM_PRINT("===== xframe ======\n");
  if (xframe_new_count) SIM_PRINT("    xframe_new  = %ld\n", (long)xframe_new_count);
  if (xframe_grow_count) SIM_PRINT("    xframe_grow = %ld\n", (long)xframe_grow_count);
  if (xframe_free_xflush_count)
    SIM_PRINT("    xframe_free (xflush) = %ld\n", (long)xframe_free_xflush_count);
  if (xframe_free_tlbie_count)
    SIM_PRINT("    xframe_free (tlbie) = %ld\n", (long)xframe_free_tlbie_count);
  if (xframe_failed_count)
    SIM_PRINT("    xframe_new failed (code area full) = %ld\n", (long)xframe_failed_count);
  xframe_grow_count = 0;
  xframe_new_count = xframe_free_xflush_count = xframe_free_tlbie_count = xframe_failed_count = 0;
}

void turbo_kips_internal(GenericMachine* M) {
  if (!M) return;
  int m = M->current_mode;
  // Leaving here touches no baseline, so the next report made in a turbo mode covers the whole
  // gap.
  if (m != MODE_TURBO && m != MODE_TURBO_PERF && m != MODE_PTURBO && m != MODE_TURBO_WARMUP) return;
  SIM_PRINT("======== JIT ========\n");
  // 64 bits wide, so that adding the 32-bit counts does not wrap.
  uint64_t total = 0;
  for (uint32_t c : turbo_exit_counts) total += c;
  for (uint32_t r = 0; r < WHY_COUNT; r++) {
    uint32_t c = turbo_exit_counts[r];
    if (!c) continue;
    SIM_PRINT("    %-20s=%11d (%5.2f%%) +%10d\n", turbo_reason(r), (int)c, share(c, total),
              (int)(c - turbo_exit_counts_reported[r]));
    // Must follow the print, which needs the old baseline: with 1200 reported and 1500 now, it
    // shows +300.
    turbo_exit_counts_reported[r] = c;
  }
  SIM_PRINT("    %-20s=%11ld\n", "Total", (long)total);
  uint32_t u = turbo_exit_counts[WHY_UNKNOWN];
  if (u) {
    SIM_PRINT("\t======== unknown frequency ========\n");
    uint32_t sum = 0;
    for (uint32_t id = 0; id < CRACK_ID_COUNT; id++) {
      uint32_t c = turbo_unknown_counts[id];
      if (!c) continue;
      SIM_PRINT("\t    %-16s=%10d (%5.2f%%) +%10d\n", crack_names[id], (int)c, share(c, u),
                (int)(c - turbo_unknown_counts_reported[id]));
      turbo_unknown_counts_reported[id] = c;
      sum += c;
    }
    // Unknown exits that no crack id accounts for: 100 exits with 90 attributed prints 10.
    SIM_PRINT("\t    %-16s=%10d\n", "unknown unknowns", (int)(u - sum));
    uint32_t from = turbo_unknown_counts[CRACK_mfspr], to = turbo_unknown_counts[CRACK_mtspr];
    if (from || to) {
      SIM_PRINT(
          "\t======== m*spr codes  [move from count (%% of all move from) (delta), move to count "
          "(%% "
          "of all move to) (delta)] ========\n");
      for (int n = 0; n < 1024; n++) {
        uint32_t f = turbo_mfspr_counts[n], t = turbo_mtspr_counts[n];
        // One direction is enough for a row; the other then shows zeros, even when its total is
        // zero.
        if (!f && !t) continue;
        SIM_PRINT("\t    %4d=[%10d (%5.2f%%) (%10d),%10d (%5.2f%%) (%10d)]  (%s)\n", n, (int)f,
                  share(f, from), (int)(f - turbo_mfspr_counts_reported[n]), (int)t, share(t, to),
                  (int)(t - turbo_mtspr_counts_reported[n]), spr_name(M, n));
        turbo_mfspr_counts_reported[n] = f;
        turbo_mtspr_counts_reported[n] = t;
      }
    }
  }
  XFRAME_KIPS();
  EMAT_KIPS();
}

void turbo_kips(ThreadState* T) {
  if (T) turbo_kips_internal(mcm_machine(T->mcm));
}

static void turbo_periodic_stats(uint64_t, ThreadState* T, const char*, uint64_t) {
  // Testing for thread 0 gives one report per machine instead of one per thread.
  if (T && T->thread_id_in_machine == 0 && DEBUG_ON(DEBUG_TURBO_KIPS)) turbo_kips(T);
}

void Callbacks_register_TurboMode(void) {
  Callback_register_periodic_stats_print(1, "turbo", CALLBACK_FN(turbo_periodic_stats), 0);
}

// Translator statistics at thread teardown: nothing is printed.
void turbo_show_stats(ThreadState*) {}
