// Time domains and frequencies.
//
// Every clocked part of a machine (its base clock, each core, each time base) is
// a named time domain with a frequency.  The machine's tick frequency is the
// least common multiple of all domain frequencies, so each domain advances by a
// whole number of ticks (its scale factor) per cycle.  All conversions are exact
// unsigned 64-bit integer arithmetic, product before division.
#pragma once

#include <cstdint>

extern "C" {

struct GenericMachine;
struct PropertyList;
struct Tcl_Interp;

// A signed ratio n/d.
struct Ratio {
  int32_t numerator;
  int32_t denominator;
};

struct time_domain;

// A frequency setting: absolute in Hz, or a ratio of another setting.
struct FreqSpec {
  int32_t absolute;       // boolean: frequency holds the value
  uint64_t frequency;     // Hz, when absolute
  Ratio ratio;            // when relative
  FreqSpec* relative_fs;  // what the ratio applies to (not owned)
  time_domain* td;        // the domain bound to this setting, or null
};

// The event kernel's view of a domain: it only reads the scale.
#ifndef QUENDALOR_TSIM_TIME_DOMAIN_DEFINED
#define QUENDALOR_TSIM_TIME_DOMAIN_DEFINED 1
struct tsim_time_domain {
  char* name;                 // owned copy
  uint64_t scale_factor;      // ticks per cycle
  uint64_t scaled_frequency;  // frequency divided by the gcd of all domain frequencies
};
typedef tsim_time_domain* tsim_time_domain_p;
#endif

struct machine_time_domain;

// One named clock domain of a machine.
struct time_domain {
  int32_t obj_id;  // base-object id, type code 8
  tsim_time_domain ts_td;
  time_domain* next;
  machine_time_domain* mtd;
  FreqSpec* fs;  // not owned
};

// The machine's set of domains.
struct machine_time_domain {
  time_domain* TD_List;       // most recently declared first
  uint64_t tick_frequency;    // ticks per simulated second
  uint64_t frequency_gcd;     // gcd of all domain frequencies, 0 when stale
  uint64_t pico_scaling_num;  // picoseconds = ticks * num / denom
  uint64_t pico_scaling_denom;
  // Set when a domain's frequency would need more ticks per second than the
  // 64-bit tick clock can count (the least common multiple of the
  // frequencies); the tick rate then stays as it was.
  uint32_t tick_overflow;
};

constexpr int TD_BASE_OBJECT_TYPE = 8;

void Initialize_Machine_Time_Domain_Variables(machine_time_domain* mtd);
void Initialize_FreqSpec(FreqSpec* fs);

// Declares a domain; null (with an error message) when its frequency setting cannot
// be evaluated (zero frequency, zero numerator or denominator, a cycle of ratios).
time_domain* TD_declare_time_domain(const char* name, machine_time_domain* mtd, FreqSpec* fs);
void TD_undeclare_time_domain(time_domain* td);
void Quit_Machine_Time_Domain(machine_time_domain* mtd);
time_domain* TD_find_time_domain(machine_time_domain* mtd, const char* name);

// Frequency of a setting in Hz; 0 when it cannot be evaluated (no setting,
// a zero ratio term, or a cycle of relative settings).
uint64_t evaluate_frequency_ratio(FreqSpec* fs);
uint64_t FreqSpec_Frequency(FreqSpec* fs);  // absolute or evaluated
void Define_FreqSpec_Frequency(FreqSpec* fs, uint64_t hz);
// 1 when fs can be set to hz: the tick frequency, the least common multiple
// of the frequencies of every domain of mtd with fs at hz, then still fits
// the 64-bit tick clock with room for a few minutes of simulated time; 0 for
// 0 Hz and for a frequency that would make the tick frequency too large.
// Nothing changes.
int TD_Frequency_Can_Be_Simulated(machine_time_domain* mtd, FreqSpec* fs, uint64_t hz);
void Define_FreqSpec_Ratio(FreqSpec* fs, Ratio ratio, FreqSpec* relative_fs);
// Returns 1 when the domain was evaluated, 0 when its frequency setting is unusable.
int Reevaluate_time_domain(time_domain* td);

uint64_t TD_get_current_cycles(time_domain* td);
uint64_t GenericMachine__Current_Cycles(GenericMachine* M, time_domain* td);
uint64_t TD_get_current_pico(machine_time_domain* mtd);
uint64_t TD_convert_cycle_to_pico(machine_time_domain* mtd, uint64_t cycles, time_domain* td);
uint64_t TD_convert_pico_to_cycles(machine_time_domain* mtd, uint64_t pico, time_domain* td);
uint64_t TD_Cross_Domain_Convert(uint64_t count, time_domain* from, time_domain* to);
// Ticks to cycles of a domain at a given tick (ceil), and the scale (1 for null).
uint64_t TD_ticks_to_cycles(uint64_t ticks, time_domain* td);
uint64_t TD_scale(time_domain* td);

const char* Prepare_AbsoluteFrequency(uint64_t hz);
const char* Prepare_FreqSpec(FreqSpec* fs);
int ConvertRatio(const char* text, Ratio* ratio);
int convert_plist_frequency(time_domain* base_td, const char* key, const char* text, FreqSpec* fs);
int get_plist_frequency(PropertyList* plist, const char* prefix, int index, const char* key,
                        FreqSpec* fs);
int get_plist_frequency_wd(PropertyList* plist, const char* prefix, int index, const char* key,
                           FreqSpec* fs, const char* default_text);
int Set_frequency(Tcl_Interp* interp, const char* label, FreqSpec* fs, const char* text,
                  FreqSpec* relative_fs);
int Set_stepdown(Tcl_Interp* interp, const char* label, FreqSpec* fs, const char* text,
                 FreqSpec* relative_fs);

uint64_t TD_gcd(uint64_t a, uint64_t b);

}  // extern "C"
