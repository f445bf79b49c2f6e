// Instruction profiles: processor events (instructions executed, cache and TLB
// misses) attributed to individual instructions. A profile holds one entry per
// instruction address with its own counters, and a short per-core history of
// recent memory references lets a miss that only knows an address be traced
// back to the instruction that caused it. A profile is owned and passed in by
// its caller; the functions are exported for plug-ins and embedding code.
//
// The machine's Corvash trace mode, a flag that the execution loop consults
// after each instruction, lives here too.
#pragma once

#include <cstdint>

#include "foundation/address_hash.h"

struct GenericMachine;

// The counters, in the order ISTAT_List prints them.
enum ISTAT_Counter : int {
  ISTAT_L1I_CACHE_MISS = 0,
  ISTAT_L1D_CACHE_MISS = 1,
  ISTAT_L1D_TRANSLATION_CACHE_MISS = 2,
  ISTAT_L1D_SIMSUPPORT_CACHE_MISS = 3,
  ISTAT_L2_INST_CACHE_MISS = 4,
  ISTAT_L2_DATA_CACHE_MISS = 5,
  ISTAT_L3_INST_CACHE_MISS = 6,
  ISTAT_L3_DATA_CACHE_MISS = 7,
  ISTAT_BIT32_INST = 8,
  ISTAT_BIT64_INST = 9,
  ISTAT_TLB_MISS = 10,
  ISTAT_ITLB_MISS = 11,
  ISTAT_DTLB_MISS = 12,
  ISTAT_INST_COUNT = 13,
  ISTAT_COUNTERS = 14,
};

// The counter names in that order, then two null entries.
extern const char* const ISTAT_Names[ISTAT_COUNTERS + 2];

constexpr int ISTAT_HISTORY = 2048;

// Reference kinds that the profiler makes itself; callers give the others
// (4 and 5 are simulator-support references).
enum : uint32_t {
  IPROF_REF_IFETCH = 2,
  IPROF_REF_SIMSUPPORT_A = 4,
  IPROF_REF_SIMSUPPORT_B = 5,
  IPROF_REF_PAGE_TABLE = 7,
  IPROF_REF_PAGE_TABLE_OTHER = 8,
  IPROF_REF_SEG_TABLE = 9,
  IPROF_REF_SEG_TABLE_OTHER = 10,
};

struct InstInfo_t {
  HASH2_Header link;      // keyed by (effective address, 0)
  uint64_t real_address;  // all ones while unset
  uint32_t pid;           // all ones while unset
  uint64_t time;          // tick of creation, or the caller's time
  uint64_t counters[ISTAT_COUNTERS];
  uint32_t miss_value;  // what an instruction-cache miss recorded on creation
  uint8_t flags;        // IPROF_DATA_REF
};
enum : uint8_t { IPROF_DATA_REF = 0x02 };

struct DataRef_t {
  uint64_t ea;
  uint64_t ra;
  uint32_t resolved;
  uint32_t size;
  uint32_t kind;
  InstInfo_t* inst;
};

struct DataRefHistory_t {
  DataRef_t refs[ISTAT_HISTORY];
  uint32_t start;  // oldest; all ones while empty
  uint32_t next;   // next free
};

struct InstProfile {
  HASH2_Table table;
  GenericMachine* M;
  uint64_t counters[ISTAT_COUNTERS];
  DataRefHistory_t* histories;  // one per core of the process tracker (observe_env.tracked_threads)
  uint64_t unique;
  uint32_t initialized;
  uint32_t disabled;  // an allocation failed: nothing more is counted
  int32_t cores;      // histories made at initialisation
};

extern "C" {
InstInfo_t* INST_PROF_inst(InstProfile* p, int procid, uint64_t ra, uint64_t ea, int is_64bit,
                           uint32_t pid, uint64_t ignored, uint64_t time);
void INST_PROF_inst_fetch_start(InstProfile* p, int procid, uint64_t ea);
void INST_PROF_inst_fetch_addr_resolved(InstProfile* p, int procid, uint64_t ea, uint64_t ra);
void INST_PROF_page_table_ref(InstProfile* p, int procid, uint64_t ra, uint32_t size, int kind_flag,
                              uint64_t inst_ea);
void INST_PROF_seg_table_ref(InstProfile* p, int procid, uint64_t ra, uint32_t size, int kind_flag);
void INST_PROF_inst_ref(InstProfile* p, int procid, uint64_t inst_ea, uint64_t ignored,
                        uint64_t data_ea, uint32_t size, uint32_t kind);
void INST_PROF_inst_ref_addr_resolved(InstProfile* p, int procid, uint64_t ea, uint64_t ra);
void INST_PROF_icache_miss(InstProfile* p, int procid, uint64_t ra, uint64_t ea, uint32_t value);
void INST_PROF_l1d_miss(InstProfile* p, int procid, uint64_t ra, uint64_t ea, uint64_t ignored1,
                        uint64_t ignored2, uint32_t line_size);
void INST_PROF_l2_miss(InstProfile* p, int procid, uint64_t ra, uint64_t ea, uint64_t ignored1,
                       int is_inst, uint64_t ignored2, uint32_t line_size);
void INST_PROF_l3_miss(InstProfile* p, uint64_t ra);
void INST_PROF_tlb_miss(InstProfile* p, int procid, uint64_t ea, int is_inst);
// The fourteen counters as "%s %ld " per counter; null (with an error) when
// the text and its terminating zero do not fit.
char* ISTAT_List(const uint64_t* counters, char* buffer, int size);

int In_Corvash_Trace_Mode(GenericMachine* machine);
int Set_Corvash_Trace_Mode(GenericMachine* machine, int value);
}
