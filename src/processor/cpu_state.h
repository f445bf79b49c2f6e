// Run states, stall reasons and SMT modes of processors and threads.
#pragma once

#include <cstdint>

#include "registers/power_level.h"  // CPU_Power_Mode

extern "C" {

typedef uint64_t Cycle;

// Run state of a processor (x_cpuState) or a thread (x_threadState).
enum CPUState : int32_t {
  CPU_NOT_BOOTED = 0,
  CPU_CHECK_STOP = 1,
  CPU_STALLED = 2,
  CPU_RUNNING = 3,
  CPU_WAITING = 4,
};

// Why a thread is stalled or waiting (_stallReason).
enum CPUStallReason : int32_t {
  CPU_STALL_NA = 0,
  CPU_STALL_INIT = 1,
  CPU_STALL_TCL_CMD = 2,
  CPU_STALL_TRACE_END = 3,
  CPU_STALL_MSR_WE = 4,
  CPU_STALL_CCR0_WE = 5,
  CPU_STALL_ACS_DESELECT = 6,
  CPU_STALL_SMT_CTRL = 7,
  CPU_STALL_STOP_CMD = 8,
  CPU_STALL_ATTN = 9,
  CPU_STALL_RTAS = 10,
  CPU_STALL_TEN = 11,
  CPU_STALL_WAIT = 12,
  CPU_STALL_WAITRSV = 13,
  CPU_STALL_PERVASIVE = 14,
  CPU_STALL_INST = 15,
  CPU_STALL_SAP = 16,
  CPU_STALL_WAITASEC = 17,
  CPU_STALL_OTHER = 18,
};
constexpr int CPU_STALL_REASON_COUNT = 19;

// How many threads of a core may run.
enum SMT_Mode : int32_t {
  SMT0 = 0,
  SMT1 = 1,
  SMT2 = 2,
  SMT4 = 3,
  SMT8 = 4,
};

}  // extern "C"
