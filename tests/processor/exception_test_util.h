// A small machine for the exception and interrupt tests: one core of the
// simulated generation, its threads in a chosen privilege state, and
// instruction records that carry a decoded instruction of a given name.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "processor/iop_desc.h"
#include "fixture.h"
#include "foundation/messages.h"
#include "processor/exception.h"
#include "processor/processor_internal.h"

namespace exc_test {

constexpr uint64_t SF = 0x8000000000000000ull, HV = 0x1000000000000000ull, EE = 0x8000, PR = 0x4000,
                   ME = 0x1000, IR = 0x20, DR = 0x10, RI = 0x2, S = 0x400000, WE = 0x40000;
constexpr uint64_t GUEST_KERNEL = SF | ME | IR | DR | RI;  // HV=0, PR=0
constexpr uint64_t HYPERVISOR = SF | HV | ME | IR | DR | RI;

inline TestMachineConfig config(int threads = 1, int cores = 1) {
  TestMachineConfig c;
  c.threads = threads;
  c.cores = cores;
  return c;
}

// An instruction record with its own decoded-instruction record.
struct Insn {
  IOPDesc iop{};
  InstrInfo info{};
  Insn(ThreadState* T, const char* name = "addi", format_code_e fmt = D_form,
       uint32_t word = 0x38000000, uint64_t flags = 0) {
    iop.T = T;
    iop.instbody = word;
    iop.length = 4;
    info.name = name;
    info.fmt = fmt;
    info.inst_type_flags = flags;
    iop.instinfo = &info;
    iop.initial_msr = iop.realInitial_msr = T->_MSR.value;
    iop.data_axd.special_alignment = -1;
  }
  ~Insn() { Discard_Instruction_Bound_Exceptions(&iop, 0); }
};

// Makes an instruction record the thread's current one for a scope.
struct Current {
  ThreadState* T;
  IOPDesc* saved;
  Current(ThreadState* t, IOPDesc* iop) : T(t), saved(t->curinst) { T->curinst = iop; }
  ~Current() { T->curinst = saved; }
};

struct Machine {
  std::unique_ptr<TestMachine> tm;
  explicit Machine(int threads = 1, int cores = 1) {
    static bool tables = false;
    if (!tables) {
      Init_ExceptionStructures();
      tables = true;
    }
    Start_The_Simulation();
    tm = std::make_unique<TestMachine>(config(threads, cores));
    for (ProcessorState* P : tm->cores)
      for (uint32_t i = 0; i < P->num_threads; ++i) {
        ThreadState* T = &P->smt_threads[i];
        T->x_smt_enable = 1;
        T->x_threadState = CPU_RUNNING;
        T->_stallReason = CPU_STALL_NA;
      }
  }
  ThreadState* T(int index = 0, int core = 0) { return tm->thread(core, index); }
  ProcessorState* P(int core = 0) { return tm->cores[core]; }
};

inline void set_msr(ThreadState* T, uint64_t v) {
  T->_MSR.value = v;
  T->_MSR.value_has_been_assigned = 1;
}
inline void set_pc(ThreadState* T, uint64_t v) { cell_set_masked(T->_PC, v); }
inline void set_lpcr(ThreadState* T, uint64_t v) { cell_set_masked(T->_LPCR, v); }

inline int queue_length(ThreadState* T) {
  int n = 0;
  for (PowerPCException* e = T->active_interrupt_queue.head; e; e = e->_next) ++n;
  return n;
}

}  // namespace exc_test
