// Statistics lines, accumulators and indented object dumps (all via SIM_PRINT).
#pragma once

#include <cstdint>

// Declares printers for statistics, configuration and dump lines, and two plain accumulators that
// share them. INIT must run on an accumulator before ADD merges samples into it and PRINT shows
// it. A sample has the accumulator's own type, so partial results can be merged the same way.
struct time_domain;

extern "C" void Stat_print_head(const char* name);
extern "C" void Stat_print_tail(const char* name);
extern "C" void Stat_print_set_tag(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A non-zero width is the column to which the label before the first ':' is padded.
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
  // Kept in ticks like total and minimum; the division into cycles happens only when printing.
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
