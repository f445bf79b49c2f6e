// Shared between the files of the instruction decode and execution loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exec/exec.h"
#include "exec/instr_table.h"
#include "isa/instr_encoding.h"
#include "exec/iop_pool.h"
#include "processor/processor_state.h"

extern const InstrEncoding instruction_encoding_table[NUM_II_ENTRIES];

// The reference decoder: the matching record with the most mask bits (the
// lowest index on a tie); 0 when none matches. Slow; used to build and check
// the decode tree.
int Linear_Decode_Index(uint32_t word);

// The decode tree (built once from the table).
const uint32_t* Decode_Tree_Words(size_t* count);

// Appends at most the space left in a bounded buffer; keeps it terminated.
struct TextBuf {
  char* buf;
  size_t size;
  size_t len;
  TextBuf(char* b, size_t s) : buf(b), size(s), len(0) {
    if (size) buf[0] = 0;
  }
  void add(const char* text);
  void addf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void pad_to(size_t column);
};

// --- the descriptor resets (iop_pool.cpp) ---------------------------------------
// The translation fields of a descriptor put back to the empty descriptor's.
void Reset_AXD(AXD* a);
// IOP_Renew_Data_AXD in line (the fast run's every instruction): the
// translation fields are reset only when something set them since the last
// reset, which the plain loads and stores the translation cache serves
// straight do not.
inline void Renew_Data_AXD(IOPDesc* iop, InstrInfo* ii) {
  AXD* a = &iop->data_axd;
  if (a->mode_fields_set) {
    Reset_AXD(a);
  } else {
    // Set without a translation too (a touch that translates nothing, the
    // page-crossing rules).
    a->crosses_page = 0;
    a->xlatestatus.mmu_status = (MMUStatus)0;
  }
  a->type = (AXD_TYPE)0;
  a->wimg = 0;
  a->Little_Endian_Access = 0;
  a->Target_Undefined = 0;
  a->instinfo = ii;
  a->iop = iop;
}

// --- the steps of run_one_instruction (interpreter.cpp), for the fast run -----
// The fetch by the translation road and the physical path, with the
// real-address triggers; false when the instruction ends there (*result is
// what run_one_instruction returns).
bool Instruction_Fetch_By_Road(IOPDesc* iop, uint32_t* result);
// The record of the fetched word; the data descriptor is reset for it.
InstrInfo* Instruction_Decode_Fetched(IOPDesc* iop);
// The decoded instruction with every check around its semantic routine.
uint32_t Instruction_Execute(IOPDesc* iop, InstrInfo* ii);
// What follows a successful semantic routine on the full path.
uint32_t Instruction_Epilogue(IOPDesc* iop, uint64_t msr_before, int ciabr_match);
InstructionDecode_FP Instruction_Decoder(ProcessorState* P);
InstrInfo* Instruction_Table(ProcessorState* P);

// Time charged to the instruction: its throughput, or the processor's CPI with
// the fractional part carried from one instruction to the next.
inline void Instruction_Charge_Cycles(IOPDesc* iop, ProcessorState* P) {
  int c;
  if (P == nullptr || P->cpi == 0) {
    c = (int)iop->instinfo->throughput;
  } else {
    float x = P->cpi + P->cpi_partial_cycle;
    c = (int)((double)x + 0.5);
    P->cpi_partial_cycle = x - (float)c;
  }
  if (c > 0) iop->Time_of_this_instruction += (uint32_t)c;
}

// Type flags of the instructions that may change what the fast run relies on
// (the MSR, special and translation registers, the run state, interrupts,
// transactions): they take the full path and end the run. SPR, special and
// synchronising instructions do too, but for the records marked plain.
constexpr it_code_type STATE_CHANGING = IT_INTERRUPT | IT_ALTER_MSR | IT_TM | IT_TRANS |
                                        IT_SUPPORT | IT_EXT_CONTROL | IT_EVENT_BASED_BRANCH |
                                        IT_HTM_TABORT | IT_PBT | IT_BHRB | IT_MT_SPR;
constexpr it_code_type MAYBE_STATE_CHANGING = IT_SPR | IT_SPECIAL | IT_SYNC;
// By record index: the SPR, special and synchronising instructions that
// change nothing the fast run relies on (moves of LR, CTR and XER, mfspr,
// mftb, the barriers).
const bool* Instruction_Plain_Records();
// By record index: the records whose routines leave the data descriptor
// alone (they access no memory), after which the descriptor needs no reset.
const bool* Instruction_Data_Free_Records();
inline bool Instruction_Serves_Fast(const InstrInfo* ii, const bool* plain) {
  it_code_type f = ii->inst_type_flags;
  if (f & STATE_CHANGING) return false;
  if (!(f & MAYBE_STATE_CHANGING)) return true;
  return ii->idx < NUM_II_ENTRIES && plain[ii->idx];
}
