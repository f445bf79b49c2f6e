// The effective-to-real address translation caches (ERATs) of a core: one
// set for instruction fetches and one for data, set-associative, with
// least-recently-used replacement.
#pragma once

#include <cstdint>

#include "memory/page_tables.h"
#include "memory/translate.h"

struct ProcessorState;

struct ERAT_Trigger_Desc {
  char* tcl_proc;
  int32_t enable;
};

struct ERAT_Entry {
  AXD axd;       // the translation; ea and pa with the granule's offset cleared
  PTE pte;       // hashed fills
  uint64_t msr;  // MSR & ERAT_MSR_MASK at fill time
  uint32_t lpidr;
  uint64_t sdr1;
  uint64_t rpte;  // radix fills (top bit set)
  uint64_t effLPID;
  uint64_t effPID;
  int16_t page_offset_bits;  // actual page shift
  int16_t page_size_bits;    // granule of the entry
  MMUFunction func;
  uint16_t thread_id;
  uint64_t lastaccess;  // event-kernel tick of the fill or last hit
};

struct ERAT_Struct {
  ERAT_Entry* ERAT_Table;  // rows x cols; row r at r * cols
  int* count;              // valid entries per row, packed at the front
  int rows;
  int cols;
  int16_t colshift;
  int16_t hashbits;
  int16_t large_page_bits;
  int16_t base_page_bits;
  uint64_t ERAT_MSR_MASK;
  char* name;  // "%s_%sERAT.%d"
  ERAT_Trigger_Desc* trig;
};

// Invalidation reasons.
enum ERAT_Invalidate_Reason : int {
  ERAT_TLBIE = 0,
  ERAT_TLBIA = 1,
  ERAT_SLBIE = 2,
  ERAT_SLBIA = 3,
  ERAT_MTASR = 4,
  ERAT_MTSR = 5,
  ERAT_MTPIDR = 6,
};

extern "C" {
void ERAT_Init(ProcessorState* P, int index, ERAT_Struct* erat, int rows, int cols,
               int is_instruction);
void ERAT_Destroy(ERAT_Struct* erat);
ERAT_Entry* ERAT_FindMapping(ThreadState* T, ERAT_Struct* erat, EA ea, uint32_t func);
void ERAT_AddMapping(ThreadState* T, ERAT_Struct* erat, AXD* axd, EA ea, int page_shift, PTE* pte,
                     uint64_t rpte);
int ERAT_LRU_Way(ERAT_Struct* erat, int row);
void ERAT_InvalidateMatch(ThreadState* T, ERAT_Struct* erat, EA rb, int reason, const char* where);
void ERAT_InvalidateSet(ThreadState* T, ERAT_Struct* erat, EA rb, int reason, const char* where);
void ERAT_InvalidateAll(ThreadState* T, int reason, const char* where);
void ERAT_InvalidateSome(ThreadState* T, int reason, const char* where, EA rb, int page_shift);
// Hands an ERAT event text to the ERAT's Tcl procedure.
void ERAT_Trigger_Invoke(ThreadState* T, ERAT_Struct* erat, const char* text);
}

// Row of ea for granule shift g.
int ERAT_Row(const ERAT_Struct* erat, EA ea, int g);
// The ERAT a thread uses for fetches (is_fetch) or data.
ERAT_Struct* ERAT_Of_Thread(ThreadState* T, int is_fetch);
