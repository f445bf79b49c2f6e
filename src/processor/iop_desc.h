// The per-instruction record handed to every semantic routine.
//
// Each hardware thread keeps one record (curinst) and reuses it for every
// instruction it interprets; other code builds a temporary one on its stack
// with INITIAL_IOP (exec/iop_pool.h, with the pool of records). The fetch and
// data descriptors point back to the record.
#pragma once

#include <cstdint>

#include "isa/instr_info.h"
#include "memory/translate.h"     // AXD, EA
#include "processor/exception.h"  // PowerPCException, PowerPCExceptionType, exception_subtype
#include "registers/reg_cell.h"   // RegValue, boolean

struct ThreadState;

struct IOPDesc {
  IOPDesc* next;  // free-list link in the pool
  IOPDesc* prev;
  ThreadState* T;                     // thread the instruction belongs to
  InstrInfo* instinfo;                // decoded record; null before decoding
  Inst instbody;                      // instruction word, bit 0 the most significant
  uint32_t Time_of_this_instruction;  // cycles charged so far
  const char* why;                    // null, or why the instruction did not complete
  AXD addr_axd;                       // instruction fetch
  AXD data_axd;                       // data access
  uint64_t fpscr_modified_bits;
  uint8_t sbit;
  uint8_t update;
  uint8_t hei_evirt;
  uint8_t sign_ext;
  uint8_t reverse;
  uint8_t data_size;
  uint8_t length;  // instruction length in bytes (0: stuffed)
  uint8_t oc_test_bit;
  uint8_t have_trigger;
  uint8_t emasked;
  uint8_t emask_bit;
  uint8_t emask_idx;
  uint8_t emask_crb;
  uint8_t in_cycle_mode;
  // Pipeline state of cycle-level models; the functional modes only clear or copy it.
  uint8_t async_iop;
  uint8_t reg_mapped;
  uint8_t ucode_id;
  uint8_t use_iq;
  uint8_t gslot_id;
  uint8_t lane0;
  uint8_t lane1;
  uint8_t dir_correct;
  uint8_t dir_predicted;
  uint8_t data_fu;
  uint8_t just_dispatched;
  uint8_t b2b_rdy;
  uint8_t eat_idx;
  int16_t iop_id;
  EA NPC_predicted;
  EA NPC_correct;
  uint64_t seq;  // global sequence number
  uint64_t inst_seq;
  PowerPCException* exception;  // exceptions attached to the instruction
  PowerPCExceptionType delivered_exception_type;
  exception_subtype delivered_exception_subtype;
  RegValue initial_msr;
  RegValue realInitial_msr;
  boolean Partially_Executed;
  boolean ltptr_null_pointer;
  uint64_t fpscr_set_stickies;
  uint64_t fpscr_stickies_mask;
  uint64_t fpscr_cached_value;
  uint64_t fpscr_cached_original_value;
  boolean fpscr_is_cached;
  int32_t extra_instructions;
};
