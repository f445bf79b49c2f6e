// Event-kernel throughput: context switches and dispatches per second with
// many jobs, the delay fast path of a lone job, and job creation.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tsim/tsim.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// All jobs of a run share one instance by pointer. It lives in the stack frame of the bench
// function, so the jobs must have finished with it before that function returns.
struct Params {
  int rounds;
  uint32_t seed;
};

// Every job yields at the same tick: each current_nice() is one switch.
void nice_body(void* arg) {
  const Params* p = static_cast<const Params*>(arg);
  for (int i = 0; i < p->rounds; i++) current_nice();
}

// Every job delays by a pseudo-random 1..64 ticks: each delay goes through
// the ready list and the dispatcher.
void delay_body(void* arg) {
  const Params* p = static_cast<const Params*>(arg);
  // The product is taken before the xor, so each job number gives a different start value and the
  // jobs do not move in step. A start value of 0 would stay 0 and make every delay 1.
  uint32_t x = p->seed ^ (uint32_t)tsim_active_job->job_number * 2654435761u;
  for (int i = 0; i < p->rounds; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The low six bits give 0..63, and the added 1 rules out a delay of zero ticks.
    current_delay_ticks(1 + (x & 63));
  }
}

// With no other job to run in between, this measures the cost of the delay call alone. The seed is
// not used.
void lone_body(void* arg) {
  const Params* p = static_cast<const Params*>(arg);
  for (int i = 0; i < p->rounds; i++) current_delay_ticks(3);
}

void empty_body(void*) {}

void report(const char* what, double count, double secs, const char* unit) {
  printf("%-44s %12.0f %s/s  (%.0f in %.3f s)\n", what, count / secs, unit, count, secs);
}

void bench_switches(int jobs, int rounds) {
  tsim_p sim = tsim_new("bench switches");
  Params p{rounds, 1};
  for (int j = 0; j < jobs; j++) job_new(sim, "nice", nice_body, &p);
  // Read after the jobs are created, so that the difference taken after the run covers only what
  // happened during it.
  uint64_t v0 = tsim_dispatch_version(sim);
  auto t0 = std::chrono::steady_clock::now();
  tsim_run(sim, nullptr);
  double secs = seconds_since(t0);
  char what[64];
  snprintf(what, sizeof what, "context switches (%d jobs, same tick)", jobs);
  report(what, (double)(tsim_dispatch_version(sim) - v0), secs, "switches");
  tsim_free(sim);
}

void bench_dispatch(int jobs, int rounds) {
  tsim_p sim = tsim_new("bench dispatch");
  Params p{rounds, 12345};
  for (int j = 0; j < jobs; j++) job_new(sim, "delay", delay_body, &p);
  uint64_t v0 = tsim_dispatch_version(sim);
  auto t0 = std::chrono::steady_clock::now();
  tsim_run(sim, nullptr);
  double secs = seconds_since(t0);
  char what[64];
  snprintf(what, sizeof what, "dispatches (%d jobs, delays of 1..64)", jobs);
  report(what, (double)(tsim_dispatch_version(sim) - v0), secs, "dispatches");
  tsim_free(sim);
}

// Counts the delays requested rather than the change in the dispatch version, since a lone job's
// delay need not go through the dispatcher.
void bench_lone(int rounds) {
  tsim_p sim = tsim_new("bench lone");
  Params p{rounds, 0};
  job_new(sim, "lone", lone_body, &p);
  auto t0 = std::chrono::steady_clock::now();
  tsim_run(sim, nullptr);
  report("delays of a lone job (no switch)", rounds, seconds_since(t0), "delays");
  tsim_free(sim);
}

// Each job is run and freed before the next is created, so there is never more than one and a
// freed stack can be used again. The time covers all three steps.
void bench_create(int count) {
  tsim_p sim = tsim_new("bench create");
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; i++) {
    job_p j = job_new(sim, "short", empty_body, nullptr);
    tsim_run(sim, nullptr);
    job_free(j);
  }
  report("jobs created, run and freed (stack cache)", count, seconds_since(t0), "jobs");
  tsim_free(sim);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 and falls back to 1. The products below are int arithmetic,
  // so the largest, 20000000 * scale, limits scale to 107.
  int scale = argc > 1 ? atoi(argv[1]) : 1;
  if (scale < 1) scale = 1;
  bench_switches(2, 2000000 * scale);
  bench_switches(1000, 5000 * scale);
  // Jobs times rounds stays at 4 million in all three dispatch runs, so the rates differ by the
  // number of waiting jobs and not by the amount of work.
  bench_dispatch(10, 400000 * scale);
  bench_dispatch(1000, 4000 * scale);
  bench_dispatch(10000, 400 * scale);
  bench_lone(20000000 * scale);
  bench_create(200000 * scale);
  return 0;
}
