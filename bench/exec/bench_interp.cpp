// Instructions per second of the instruction-at-a-time interpreter (SIMPLE mode)
// on a two-instruction guest loop (addi; bdnz), with the default chunk size
// (every instruction enters the event kernel) and with chunks of 1000.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "exec/exec.h"
#include "exec/iop_pool.h"
#include "fakes.h"
#include "machine/generic_machine.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

namespace {

// Builds a fresh machine, processor and thread around the three-word guest program, runs it to the
// end and divides the thread's own instruction count by the elapsed host time. Set-up and teardown
// fall outside the timed span.
double run(uint64_t loops, int32_t chunk) {
  fake.reset();
  fake.put_word(0x1000, 0x38630001);  // addi r3,r3,1
  fake.put_word(0x1004, 0x4200FFFC);  // bdnz -4
  fake.put_word(0x1008, 0x00000200);  // attn
  auto M = std::make_unique<GenericMachine>();
  auto P = std::make_unique<ProcessorState>();
  auto T = std::make_unique<ThreadState>();
  char name[] = "t0";
  M->current_mode = MODE_SIMPLE;
  // The instruction targets, here and on the thread, and the cycle limit sit at the top of the
  // 64-bit range, so no realistic loop count reaches them before the guest loop is done.
  M->Desired_Instruction_Number = ~0ull;
  M->CycleLimit = ~0ull - 1;
  M->sim = tsim_new("bench");
  P->M = M.get();
  P->instrinfo_table = InstrInfo__id2table(0);
  P->Processor_Instruction_Decode = DecodeInstr_Nivra;
  T->M = M.get();
  T->processor = P.get();
  T->name = name;
  T->x_smt_enable = 1;
  T->Desired_Instruction_Number = ~0ull;
  T->_PC.value = 0x1000;
  // bdnz decrements CTR before it tests it, so a count of 5 runs the addi five times, about ten
  // instructions in all. The count must be at least 1, because 0 would wrap round to the largest
  // 64-bit value.
  T->_CTR.value = loops;
  T->_MSR.value = 0x8000000000000000ull;
  T->curinst = get_Instruction(T.get());
  T->P_Advance_job = job_new(M->sim, "t0", PPC_Advance_Job, T.get());
  // This is a global that outlives the call, so each run sets it before starting the machine.
  chunk_instruction_limit = chunk;
  auto t0 = std::chrono::steady_clock::now();
  GenericMachine__Run(M.get());
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double ips = (double)T->Instruction_Number / s;
  return_Instruction(T->curinst);
  tsim_free(M->sim);
  return ips;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t loops = argc > 1 ? strtoull(argv[1], nullptr, 0) : 5000000;
  printf("interpreter, SIMPLE mode, chunk limit -1: %.2f M instructions/s\n", run(loops, -1) / 1e6);
  printf("interpreter, SIMPLE mode, chunk limit 1000: %.2f M instructions/s\n",
         run(loops, 1000) / 1e6);
  return 0;
}
