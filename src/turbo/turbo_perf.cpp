// Turbo-performance mode: translated code appends records (an instruction
// type word per instruction, two words per branch and per memory access) to
// a per-thread buffer; after each pass the records of all threads of the
// machine are replayed against each other, one word per core per cycle with
// the SMT threads of a core taking turns, and a thread's excess over its own
// instruction count becomes extra delay.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/time_domain.h"
#include "processor/cpu_state.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"
#include "turbo/turbo.h"

// Settles, after each pass of translated code, how long the threads of the machine held each other
// up. turbo_perf_after_pass banks a thread's unused budget as halted cycles, runs the replay, and
// then sizes the next pass from the room left in the record buffer, compacting it through
// Record_manage when room is short. The steps share state kept in ThreadState: the words from
// exec_record_head up to exec_record_ptr are recorded but not yet replayed, and cycles_to_delay
// collects the charge. Leaving the mode zeroes the cache and branch counters, so
// disp_record_profiling has to run before quit_turbo_performance_mode to show them.
uint64_t total_turboperf_insns, total_turboperf_cycles;

namespace {

constexpr int MAX_CORES = 128, MAX_SMT = 8;

// The head is the read position and the pointer the write end, so equal pointers mean an empty
// queue, wherever in the buffer they stand.
bool has_word(const ThreadState* T) { return T->exec_record_head != T->exec_record_ptr; }

// Slots for which the environment returns no processor are skipped, so callbacks may dereference
// their argument.
template <class F>
void for_each_processor(GenericMachine* M, F f) {
  int n = menv_device_count(M, "Processor");
  for (int i = 0; i < n; i++)
    if (ProcessorState* P = menv_machine_processor(M, i)) f(P);
}

double ratio(uint64_t a, uint64_t b) { return b ? (double)a / (double)b : 0.0; }

// The fields have no initializers and add() accumulates, so an instance must be created with {} to
// start from zero.
struct perf_counts {
  uint64_t load_l1, load_l2, load_miss, store_l1, store_l2, store_miss, lht_hit, lht_miss;
  void add(const ThreadState* T) {
    load_l1 += T->data_load_total_L1_hit;
    load_l2 += T->data_load_total_L2_hit;
    load_miss += T->data_load_total_L2_miss;
    store_l1 += T->data_store_total_L1_hit;
    store_l2 += T->data_store_total_L2_hit;
    store_miss += T->data_store_total_L2_miss;
    lht_hit += T->total_LHT_hit;
    lht_miss += T->total_LHT_miss;
  }
  void print() const {
    const char* kinds[2] = {"\n    Data load: %ld\n", "\n    Data store: %ld\n"};
    const uint64_t v[2][3] = {{load_l1, load_l2, load_miss}, {store_l1, store_l2, store_miss}};
    for (int k = 0; k < 2; k++) {
      uint64_t l1 = v[k][0], l2 = v[k][1], miss = v[k][2];
      printf(kinds[k], (long)(l1 + l2 + miss));
      printf("          L1 hit: %ld\n", (long)l1);
      printf("          L2 hit: %ld\n", (long)l2);
      printf("         L2 miss: %ld\n", (long)miss);
      printf("    L1 hit ratio: %f\n", ratio(l1, l1 + l2 + miss));
      // The L2 ratio covers only accesses that missed L1: with 80 L1 hits, 15 L2 hits and 5
      // misses, L1 shows 0.80 and L2 shows 15 / 20 = 0.75.
      printf("    L2 hit ratio: %f\n", ratio(l2, l2 + miss));
    }
    printf("\n    Branch prediction:\n");
    printf("         LHT hit: %ld\n", (long)lht_hit);
    printf("        LHT miss: %ld\n", (long)lht_miss);
    printf("    BP hit ratio: %f\n", ratio(lht_hit, lht_hit + lht_miss));
  }
};

}  // namespace

// Compacts the buffers of all threads on T's core, not just T's own, so a copy of a sibling's head
// or write pointer taken before the call may be stale afterwards. Threads without a buffer are
// left alone.
extern "C" void Record_manage(ThreadState* T) {
  ProcessorState* P = T ? T->processor : nullptr;
  if (!P) return;
  for (uint32_t k = 0; k < P->num_threads; k++) {
    ThreadState* t = &P->smt_threads[k];
    if (!t->my_exec_record) continue;
    if (!has_word(t)) {
      t->exec_record_head = t->exec_record_ptr = t->my_exec_record;
    } else if (t->exec_record_head != t->my_exec_record) {
      size_t words = (size_t)(t->exec_record_ptr - t->exec_record_head);
      // Source and destination may overlap, hence memmove: with the head at word 300 and the end
      // at 500, 200 words move to the front and the write pointer becomes 200.
      memmove(t->my_exec_record, t->exec_record_head, words * sizeof(uint64_t));
      t->exec_record_head = t->my_exec_record;
      t->exec_record_ptr = t->my_exec_record + words;
    }
  }
}

void turbo_perf_replay(GenericMachine* M) {
  std::vector<ProcessorState*> procs;
  for_each_processor(M, [&](ProcessorState* P) { procs.push_back(P); });
  // A machine beyond the replay's limits stops the simulation with the
  // message and is not replayed (nothing is charged).
  if (procs.size() > (size_t)MAX_CORES) {
    sim_do_error(__FILE__, __LINE__,
                 "Turbo-performance mode can not support a machine with more than %d processor "
                 "cores!",
                 MAX_CORES);
    return;
  }
  for (ProcessorState* P : procs)
    if (P->num_threads > (uint32_t)MAX_SMT) {
      sim_do_error(__FILE__, __LINE__,
                   "Turbo-performance mode can not support a core with more than %d SMT threads!",
                   MAX_SMT);
      return;
    }
  for (ProcessorState* P : procs) {
    for (uint32_t k = 0; k < P->num_threads; k++) {
      ThreadState* T = &P->smt_threads[k];
      // The cycle loop counts halt_record down, so the starting value is kept for the charging
      // step below.
      T->thread_halt_record = T->halt_record;
    }
  }
  auto is_active = [](const ThreadState* T) { return T->x_threadState == CPU_RUNNING; };
  uint64_t cycle = 0;
  for (;; cycle++) {
    bool stop = false, any = false;
    for (ProcessorState* P : procs)
      for (uint32_t k = 0; k < P->num_threads && !stop; k++) {
        ThreadState* T = &P->smt_threads[k];
        if (!is_active(T)) continue;
        any = true;
        // One running thread with neither words nor halted cycles left ends the replay for the
        // whole machine, because what it does next is not recorded yet. Words left in other
        // threads stay queued for a later replay.
        if (!has_word(T) && T->halt_record == 0) stop = true;
      }
    // Without a running thread nothing would ever end the replay.
    if (stop || !any) break;
    for (ProcessorState* P : procs) {
      uint32_t n = P->num_threads;
      if (n == 0) continue;
      // Starting after the thread that last consumed a word gives the round robin: with two
      // threads and last = 0, thread 1 is asked first.
      uint32_t first = (uint32_t)(P->thread_last_cycle_FX + 1) % n;
      for (uint32_t j = 0; j < n; j++) {
        uint32_t k = (first + j) % n;
        ThreadState* T = &P->smt_threads[k];
        if (!is_active(T) || T->thread_idle_cycle != 0) continue;
        if (has_word(T)) {
          T->exec_record_head++;
          P->thread_last_cycle_FX = (int32_t)k;
          T->executed_insn++;
          break;
        }
        // A halted thread uses up a cycle without taking the core's slot, so there is no break and
        // the next thread may still consume a word in this cycle.
        if (T->halt_record) T->halt_record--;
        T->executed_insn++;
      }
      // Counting down after the slot is given out makes an idle count of 1 cost exactly one cycle.
      for (uint32_t k = 0; k < n; k++)
        if (P->smt_threads[k].thread_idle_cycle != 0) P->smt_threads[k].thread_idle_cycle--;
    }
  }
  uint64_t E = cycle;
  for (ProcessorState* P : procs)
    for (uint32_t k = 0; k < P->num_threads; k++) {
      ThreadState* T = &P->smt_threads[k];
      if (T->record_full_counter && counter_get(T->record_full_counter) != 0) {
        uint64_t replayed = (uint64_t)(T->exec_record_head - T->my_exec_record);
        // A thread waiting on a full buffer is released once its head is more than a tenth of
        // turbo_maximum words into the buffer, or once its queue is empty.
        if ((double)replayed > (double)M->mach_conf.turbo_maximum * 0.1 || !has_word(T))
          counter_set(T->record_full_counter, 0);
      }
      if (T->thread_halt_record == 0) {
        // If two threads of one core start with 100 words each and no halted cycles, the first
        // runs dry after E = 199 cycles; having executed 100 and 99, they are charged 99 and 100.
        if (T->executed_insn < E) T->cycles_to_delay += E - T->executed_insn;
        T->executed_insn = 0;
      } else if (T->thread_halt_record <= E) {
        // Halted cycles absorb the replay's length first: with E = 50, a halt of 30 leaves 20
        // cycles of delay, while a halt of 80 adds no delay and carries 30 over.
        T->halt_record = 0;
        T->cycles_to_delay += E - T->thread_halt_record;
      } else {
        T->halt_record = T->thread_halt_record - E;
      }
    }
}

// After a pass of translated code in turbo-performance mode: the replay,
// then room for the next pass, or a wait until the replay frees some.
void turbo_perf_after_pass(ThreadState* T, uint64_t unused_budget) {
  GenericMachine* M = T->M;
  if (!M || !T->my_exec_record) return;
  // Must precede the replay: a thread that stopped early would otherwise run out of words and end
  // the replay before its unused cycles were counted.
  T->halt_record += unused_budget;
  turbo_perf_replay(M);
  // Halving the free words reserves two per instruction, so 4000 free words allow 2000
  // instructions.
  auto limit = [T] { return (uint64_t)(T->my_exec_record_limit - T->exec_record_ptr) / 2; };
  T->insn_exec_limit = limit();
  if (T->insn_exec_limit < M->mach_conf.turbo_maximum) {
    Record_manage(T);
    // Compaction moved the write pointer back, so the limit has to be computed again before
    // deciding whether to wait.
    T->insn_exec_limit = limit();
  }
  // Still short after compaction means that unreplayed words fill the buffer, and only further
  // replay can make room.
  if (T->insn_exec_limit < M->mach_conf.turbo_maximum && T->record_full_counter)
    counter_set(T->record_full_counter, 1);
}

extern "C" void quit_turbo_performance_mode(GenericMachine* M) {
  for_each_processor(M, [](ProcessorState* P) {
    P->thread_last_cycle_FX = P->thread_last_cycle_FP = 0;
    for (uint32_t k = 0; k < P->num_threads; k++) {
      ThreadState* T = &P->smt_threads[k];
      if (T->record_full_counter && counter_get(T->record_full_counter) != 0)
        counter_set(T->record_full_counter, 0);
      T->cycles_to_delay = T->cycles_in_sync = 0;
      T->executed_insn = T->halt_record = 0;
      T->thread_idle_cycle = 0;
      // Records not yet replayed are dropped here; a thread without a buffer gets two null
      // pointers, which also read as empty.
      T->exec_record_head = T->exec_record_ptr = T->my_exec_record;
      T->data_load_total_L1_hit = T->data_load_total_L2_hit = T->data_load_total_L2_miss = 0;
      T->data_store_total_L1_hit = T->data_store_total_L2_hit = T->data_store_total_L2_miss = 0;
      T->total_LHT_hit = T->total_LHT_miss = 0;
    }
  });
}

void disp_record_profiling(GenericMachine* M) {
  perf_counts all{};
  for_each_processor(M, [&](ProcessorState* P) {
    for (uint32_t k = 0; k < P->num_threads; k++) {
      ThreadState* T = &P->smt_threads[k];
      printf("\nTh[%d:%d]:\n", P->core_id, (int)T->thread_id_in_core);
      perf_counts one{};
      one.add(T);
      one.print();
      all.add(T);
    }
  });
  uint64_t insns = M->Instruction_Number - total_turboperf_insns;
  uint64_t cycles = 0;
  if (M->sim) {
    // Simulator time is divided by the scale factor and rounded up, so 25 units at a scale of 10
    // count as 3 cycles; a missing or zero factor becomes 1 to keep the division valid.
    uint64_t scale =
        (M->base_td && M->base_td->ts_td.scale_factor) ? M->base_td->ts_td.scale_factor : 1;
    cycles = (M->sim->now + scale - 1) / scale - total_turboperf_cycles;
  } else {
    SIM_ERROR("tsim in machine is NULL!!!!");
  }
  total_turboperf_insns = insns;
  total_turboperf_cycles = cycles;
  printf("\nTotal Summary:");
  printf("     Total insns: %ld\n", (long)insns);
  printf("    Total cycles: %ld\n", (long)cycles);
  printf("             IPC: %f\n", ratio(insns, cycles));
  all.print();
  fflush(stdout);
}
