// Statistics lines, accumulators and indented object dumps (all via SIM_PRINT).
#pragma once

#include <cstdint>

struct time_domain;

extern "C" void Stat_print_head(const char* name);
extern "C" void Stat_print_tail(const char* name);
extern "C" void Stat_print_set_tag(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern "C" void Stat_print(int width, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
extern "C" void Config_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct ST_OCCUPANCY {
  uint64_t samples;
  uint64_t sum;
  uint32_t reserved;
  uint32_t minimum;
};
struct ST_CYCLE_EVENT {
  uint64_t count;
  uint64_t total;
  uint64_t maximum;
  uint64_t minimum;
};
extern "C" void ST_OCCUPANCY_INIT(ST_OCCUPANCY* acc);
extern "C" void ST_OCCUPANCY_ADD(ST_OCCUPANCY* acc, const ST_OCCUPANCY* sample);
extern "C" void ST_OCCUPANCY_PRINT(const ST_OCCUPANCY* acc, const char* name);
extern "C" void ST_CYCLE_EVENT_INIT(ST_CYCLE_EVENT* acc);
extern "C" void ST_CYCLE_EVENT_ADD(ST_CYCLE_EVENT* acc, const ST_CYCLE_EVENT* sample);
// Cycles are ticks divided by the domain's scale factor (1 without a domain).
extern "C" void ST_CYCLE_EVENT_PRINT(const ST_CYCLE_EVENT* acc, const char* name,
                                     time_domain* domain);

extern "C" void Dump_print(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Indented dumps of the event kernel's objects (tsim/tsim.h).
struct job_struct;
struct jobq_struct;
struct gate_struct;
struct pgate_struct;
struct counter_struct;
struct tagcount_struct;
struct port_struct;
struct arbiter_struct;
typedef void (*Dump_Item_Printer)(int level, void* item, void* argument);
extern "C" void Job_dump(int level, job_struct* job);
extern "C" void Jobq_dump(int level, jobq_struct* queue);
extern "C" void Gate_dump(int level, gate_struct* gate, const char* name);
extern "C" void PGate_dump(int level, pgate_struct* pgate, const char* name);
extern "C" void Counter_dump(int level, counter_struct* counter);
extern "C" void Tagcount_dump(int level, tagcount_struct* tagcount);
extern "C" void Port_dump(int level, port_struct* port, const char* name,
                          Dump_Item_Printer message_printer, void* argument);
extern "C" void Arbiter_dump(int level, arbiter_struct* arbiter, const char* name,
                             Dump_Item_Printer entry_printer, void* argument);
