// Calls of the register model into the translator, the instruction trace, the
// memory system's transactional and ERAT models, the disassembler and the
// 64-bit-mode check.  Their owners bind these slots at start-up; an empty slot
// means the service is absent (nothing to flush, trace off, check passes).
#pragma once

#include <cstdint>

struct ThreadState;
struct IOPDesc;
struct GenericMachine;

struct Reg_Env {
  // Translator.
  void (*emat_zap)(const char* reason, const char* file, int line);  // EMAT_ZAP_
  void (*emat_tlbia)(ThreadState* T, const char* reason);            // EMAT_TLBIA
  void (*emat_invalidate_all)(ThreadState* T, int flags,
                              const char* reason);  // EMAT_INVALIDATE_ALL
  int (*fetch_in_host_mode_2)(IOPDesc* iop);  // the record's fetch translation is in host mode 2
  void (*turbo_update_xlate)(ThreadState* T, int daw_set);
  void (*regtrigger_xlate_flush)(GenericMachine* M);               // tt_regtrigger_xlate_flush
  GenericMachine* (*machine_list_next)(GenericMachine* previous);  // walk of the machine list
  // Instruction trace.
  int (*trc_is_on)(void);
  void (*trc_smt)(ThreadState* T);
  void (*trc_lpid)(ThreadState* T, uint64_t lpid);
  // Memory system.
  void (*erat_invalidate_all)(ThreadState* T, int reason, const char* text);
  void (*htm_record_failure)(ThreadState* T, uint64_t cause, uint64_t address, int exact,
                             int reason, uint64_t msr);
  int (*htm_enabled_check)(IOPDesc* iop);  // 1 passes
  // The two page-table-entry doublewords of entry i of the thread's processor
  // TLB and its segment size (28 or 40); 0 when there is no such entry.
  int (*tlb_entry)(ThreadState* T, int i, uint64_t** w0, uint64_t** w1, int** segment_size);
  // Execution.
  void (*print_instruction)(IOPDesc* iop);
  int (*check_64bit_op_ok)(IOPDesc* iop);  // 1 passes
  // Standalone programs: an interrupt at the instruction at `pc` becomes the
  // signal Linux sends for it (si_code `code`, si_addr `address`, `vector`
  // the interrupt's), the cause named in the message: 2 when the program's
  // handler for it runs (the thread's registers and PC are the handler's),
  // 1 when the signal ended the program, 0 when it was not taken that way.
  // The emulated system calls bind it when they are linked in.
  int (*program_signalled)(ThreadState* T, int signal, int code, uint64_t pc, uint64_t address,
                           uint32_t vector, const char* cause);
};
extern Reg_Env reg_env;

// IMA write enable of the instruction-match logic.
extern int (*reg_enabled_ima_write)(void);
