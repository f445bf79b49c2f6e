// Parallel turbo's statistics: the estimate of what a dispatch would cost on
// one host thread and on 1 to 16 hypothetical host threads (counted only
// under the pturbo summary debug class), and the "pturbo" statistics report.
#include <algorithm>

#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "foundation/statistics.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "turbo/pturbo.h"
#include "turbo/turbo_internal.h"

namespace {

// Host time-stamp costs of the dispatch machinery around the services: the
// start and end of a dispatch, and each further service on one host thread.
constexpr uint64_t DISPATCH_START_COST = 1170 + 630;
constexpr uint64_t FURTHER_SERVICE_COST = 300;

// Walks each host thread's finished list, then its new list, since a serviced task may sit on
// either. The time stamps pick the tasks serviced in this dispatch: a begin before dispatch_begin
// is left from an earlier one, and an end before its begin belongs to no completed service. f must
// not relink a task, because the walk reads next_in_queue after f returns.
template <class F>
void for_each_serviced(pturbo_data_s* data, F f) {
  for (int id = 0; id < total_pturbo_threads; id++)
    for (ptask_queue* list : {&data->finished_list[id], &data->new_list[id]})
      for (ptask_p task = list->head; task; task = task->next_in_queue)
        if (task->service_end >= task->service_begin && task->service_begin >= data->dispatch_begin)
          f(id, task);
}

}  // namespace

// Needs dispatch_begin, dispatch_end and the tasks' service stamps of the dispatch just done, with
// those tasks still on their lists. The results are added to running sums, so a second call for
// one dispatch would count it twice.
void pturbo_estimate_parallel_time(pturbo_data_s* data) {
  uint64_t services = 0, single = 0, widest = 0;
  uint64_t forecast[PTURBO_FORECASTS] = {};
  uint64_t lane_total[PTURBO_FORECASTS][PTURBO_FORECASTS] = {};
  uint32_t lane_tasks[PTURBO_FORECASTS][PTURBO_FORECASTS] = {};
  uint64_t first_begin[MAX_PTURBO_NUM_THREADS], last_end[MAX_PTURBO_NUM_THREADS];
  // These start values leave last_end below first_begin for a host thread that serviced nothing,
  // which the search for the widest span uses to pass over it.
  std::fill(std::begin(first_begin), std::end(first_begin), ~0ull);
  std::fill(std::begin(last_end), std::end(last_end), 0ull);
  for_each_serviced(data, [&](int id, ptask_p task) {
    uint64_t d = task->service_end - task->service_begin;
    // The first service adds no further cost, as the start cost added at the end covers it.
    // Services of 1000, 2000 and 3000 give 6000 + 2 * 300 + 1800 = 8400.
    single += d + (services ? FURTHER_SERVICE_COST : 0);
    data->service_time_sum += (float)d;
    first_begin[id] = std::min(first_begin[id], task->service_begin);
    last_end[id] = std::max(last_end[id], task->service_end);
    // Deals the services out in turn to k lanes, one per hypothetical host thread. With k = 2 and
    // services of 1000, 2000 and 3000, lane 0 gets 1000 + 3000 + 300 = 4300 and lane 1 gets 2000.
    for (int k = 1; k <= PTURBO_FORECASTS; k++) {
      int lane = (int)(services % (uint64_t)k);
      lane_total[k - 1][lane] += d + (lane_tasks[k - 1][lane] ? FURTHER_SERVICE_COST : 0);
      lane_tasks[k - 1][lane]++;
    }
    // Must come last: the cost test and the lane choice above need the number of services before
    // this one.
    services++;
  });
  // A dispatch without a completed service adds to none of the sums, not even its actual time.
  if (!services) return;
  // A host thread's span runs from its first begin to its last end, so gaps between its services
  // count too.
  for (int id = 0; id < total_pturbo_threads; id++)
    if (last_end[id] >= first_begin[id] && first_begin[id] != ~0ull)
      widest = std::max(widest, last_end[id] - first_begin[id] + DISPATCH_START_COST);
  // A dispatch lasts as long as its longest lane: 4300 + 1800 = 6100 in the example with two
  // lanes. Index k stands for k + 1 host threads.
  for (int k = 0; k < PTURBO_FORECASTS; k++) {
    for (int lane = 0; lane <= k; lane++)
      if (lane_tasks[k][lane])
        forecast[k] = std::max(forecast[k], lane_total[k][lane] + DISPATCH_START_COST);
    data->forecast_sums[k] += forecast[k];
  }
  data->services += services;
  data->single_time_sum += single + DISPATCH_START_COST;
  data->optimal_time_sum += widest;
  data->actual_time_sum += data->dispatch_end - data->dispatch_begin;
}

void pturbo_count_complex_store(void) {
  // Relaxed order is enough for a bare count: concurrent increments are not lost, and no other
  // data is published through it.
  pturbo_data.complex_stores.fetch_add(1, std::memory_order_relaxed);
}

// The "pturbo" statistics printer.
void pturbo_stats_print(uint64_t, GenericMachine* M, int, int) {
  pturbo_data_s* data = &pturbo_data;
  Stat_print_head("ParallelTurbo");
  Stat_print_set_tag("PTurbo");
  const uint64_t D = data->dispatches, P = data->ptasks_dispatched;
  const uint64_t S = data->single_thread_instructions, X = data->parallel_instructions;
  // Returning here also keeps the averages below from dividing by zero.
  if (D == 0) {
    Stat_print(0, "Never Used");
    turbo_kips_internal(M);
    Stat_print_tail("ParallelTurbo");
    return;
  }
  Stat_print(0, "Number of dispatches: %ld.", (long)D);
  Stat_print(0, "Number of total ptasks dispatched: %ld.", (long)P);
  Stat_print(0, "Average number of SMT Threads per dispatch: %.3f", (double)((float)P / (float)D));
  Stat_print(0, "Number of single-threaded-instructions: %ld.", (long)S);
  Stat_print(0, "Number of parallel instructions: %ld.", (long)X);
  Stat_print(0, "Average (max) single-thread-instructions per dispatch: %.3f",
             (double)((float)S / (float)D));
  Stat_print(0, "Average per-co-ptask parallel instructions per dispatch: %.3f",
             (double)(data->per_cotask_instructions / (float)D));
  // Takes one task of each dispatch as the one counted in S and shares the rest of X among the
  // others. With D = 10, P = 40, S = 1000 and X = 3400 that is 2400 / 30 = 80. The test keeps P -
  // D from being zero or wrapping.
  if (P > D)
    Stat_print(0, "Average instructions per secondary ptask: %.3f",
               (double)((float)(X - S) / (float)(P - D)));
  Stat_print(0, "Maximum possible speedup of ParallelTurbo mode: %.3f",
             (double)(S ? (float)X / (float)S : 1.0f));
  Stat_print(0, "Number of extra threads: %d", M ? (int)M->mach_conf.pturbo_threads : 0);
  data->safe_stores = pturbo_safe_store_count();
  const uint64_t stores = data->safe_stores + data->complex_stores;
  Stat_print(0, "Stores Total: %ld. Safe: %ld (%.2f%%).", (long)stores, (long)data->safe_stores,
             (double)(stores ? (float)data->safe_stores * 100.0f / (float)stores : 0.0f));
  Stat_print(0, "Parallel time sums. Actual %ld, Single %ld, Optimal: %ld.",
             (long)data->actual_time_sum, (long)data->single_time_sum,
             (long)data->optimal_time_sum);
  Stat_print(0, "Average ptask service time: %.0f.",
             (double)(data->services ? data->service_time_sum / (float)data->services : 0.0f));
  Stat_print(0, "Number of MFTB \"saves\": %ld.", (long)data->tb_saves);
  if (data->headway_fallbacks)
    Stat_print(0, "Number of fall-backs to the interpreter after short dispatches: %ld.",
               (long)data->headway_fallbacks);
  if (data->longest_horizon > PTURBO_HORIZON_CYCLES)
    Stat_print(0, "Longest dispatch horizon: %ld cycles.", (long)data->longest_horizon);
  // OPTController counts a dispatch made for zaps here but not in dispatches, so these four can
  // add up to more than the number of dispatches printed above.
  Stat_print(0,
             "Dispatches limited by the horizon: %ld, a kernel job: %ld, a task waiting for "
             "time: %ld, zaps: %ld.",
             (long)data->limited_by[PTURBO_LIMIT_HORIZON], (long)data->limited_by[PTURBO_LIMIT_JOB],
             (long)data->limited_by[PTURBO_LIMIT_TIME_SYNC],
             (long)data->limited_by[PTURBO_LIMIT_ZAP]);
  if (data->fenced_dispatches)
    Stat_print(0, "Dispatches whose stores ordered themselves: %ld.",
               (long)data->fenced_dispatches);
  Stat_print(6, "Forecasts:");
  for (int k = 0; k < PTURBO_FORECASTS; k++)
    Stat_print(6, "%d: %ld.", k + 1, (long)data->forecast_sums[k]);
  if (M) {
    uint64_t total = 0;
    int processors = menv_device_count(M, "Processor");
    // The first pass only adds up the total, which the second needs for each thread's share:
    // counts of 300 and 100 print as 75% and 25%.
    for (int pass = 0; pass < 2; pass++) {
      for (int p = 0; p < processors; p++) {
        ProcessorState* PS = menv_machine_processor(M, p);
        if (!PS || !PS->smt_threads) continue;
        for (uint32_t t = 0; t < PS->num_threads; t++) {
          uint64_t n = PS->smt_threads[t].Instruction_Number;
          if (pass == 0) {
            total += n;
            continue;
          }
          Stat_print(0, "CPU %d, Thread %d. Instruction count %11ld (%5.2f%%).", p, (int)t, (long)n,
                     (double)(total ? (float)n * 100.0f / (float)total : 0.0f));
        }
      }
    }
    Stat_print(0, "Total Instructions %ld.", (long)total);
  }
  turbo_kips_internal(M);
  Stat_print_tail("ParallelTurbo");
}
