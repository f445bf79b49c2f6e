/* What the fixed-point semantics need of their neighbours whose records this
 * folder does not read directly (processor options and partition registers,
 * chip modules, register triggers, event-kernel gates, the transactional-
 * memory model, plug-in events, associative triggers, the idle skip, the
 * translator's trace hooks, floating-point conversions), as one narrow set of
 * calls. fx_env.cpp binds them to the owning subsystems; the semantic
 * routines use only these and the public headers of exec, memory, processor
 * and machine, so a unit test can stand in for the whole neighbourhood. */
#ifndef QUENDALOR_FIXEDPOINT_FX_ENV_H
#define QUENDALOR_FIXEDPOINT_FX_ENV_H

#include <cstdint>

struct IOPDesc;
struct ThreadState;
struct MCM;
struct GenericMachine;
struct MemoryClient;
struct Reg_Trigger_Desc;
struct MemoryMap;
struct AXD;

/* Processor options are the PO_* numbers of foundation/processor_options.h. */
#include "foundation/processor_options.h"

/* ----- processor, partition and chip module ----- */

/* Option `po` of the thread's processor: 0 or 1. */
int fxenv_option(ThreadState* T, int po);
/* The PCR of the thread's partition processor state, after its read triggers. */
uint64_t fxenv_get_PCR(IOPDesc* iop);
/* The core number of the thread's processor. */
int fxenv_core_id(ThreadState* T);
/* The granule of the chip module's reservations (a power of two, bytes). */
uint32_t fxenv_reservation_granule(MCM* mcm);
/* The chip module's count of store-conditional failures of thread 0. */
uint32_t* fxenv_stcx_fail_count(MCM* mcm);
/* The machine's current simulation mode (modeTypes). */
int fxenv_machine_mode(GenericMachine* M);
/* Machine values the routines read or set. */
int fxenv_threads_in_htm_mode(GenericMachine* M);
void fxenv_set_bit_accurate_mode(GenericMachine* M, int on);
uint32_t fxenv_cache_block_size(GenericMachine* M);
/* The machine's chip modules: their configured number and module i (null when missing). */
int fxenv_mcm_count(GenericMachine* M);
MCM* fxenv_mcm(GenericMachine* M, int i);
/* The threads of the machine's device registry ("Thread"), numbered from 0. */
uint32_t fxenv_thread_count(GenericMachine* M);
ThreadState* fxenv_thread(GenericMachine* M, uint32_t n);
/* The guest's global invalidations reach the nest MMUs of the machine too. */
void fxenv_nest_mmu_tlbie(ThreadState* T, uint64_t rb, int page_shift, uint32_t is, uint32_t lpid,
                          uint32_t pid, uint32_t lp, uint32_t b, uint32_t ric, uint32_t prs,
                          uint32_t r, uint32_t hv);
void fxenv_nest_mmu_slbieg(ThreadState* T, uint64_t rb, uint32_t lpid, uint32_t pid);
/* A paste to real address pa of the accelerator window, offered to the
 * machine's coprocessors: 1 accepted, 0 refused (busy or invalid), -1 when no
 * coprocessor answers the address. */
int fxenv_coprocessor_paste(IOPDesc* iop, uint64_t pa);
/* The MSR write with the processor's fix-ups and side effects. */
void fxenv_write_msr(ThreadState* T, uint64_t msr, uint64_t cfar, uint64_t next_pc,
                     const char* file, int line);
/* Records a taken branch in the branch history rolling buffer when enabled. */
void fxenv_bhrb_taken_branch(IOPDesc* iop, uint64_t from, uint64_t to, int link);

/* ----- register triggers ----- */

/* Runs the register's active read triggers (the caller tests trig != null). */
void fxenv_read_triggers(IOPDesc* iop, Reg_Trigger_Desc* trig, uint64_t value);
/* Runs the register's active write triggers for a value about to be written. */
void fxenv_write_triggers(IOPDesc* iop, Reg_Trigger_Desc* trig, uint64_t* old_value,
                          uint64_t new_value);

/* ----- event kernel ----- */

/* The memory map's store-conditional gate. */
void fxenv_stcx_gate_enter(MemoryMap* map);
void fxenv_stcx_gate_leave(MemoryMap* map);

/* ----- transactional memory ----- */

void fxenv_htm_record_failure(ThreadState* T, uint64_t cause, uint64_t address, int exact,
                              int reason, uint64_t msr);
int fxenv_htm_pa_in_footprint(IOPDesc* iop, uint64_t pa, int kind);
int fxenv_htm_reservation_taken_in_S(ThreadState* T);
void fxenv_htm_record_reservation_taken_state(IOPDesc* iop, AXD* axd);
int fxenv_htm_check_S_with_reservation_in_T(ThreadState* T);
void fxenv_htm_check_touch_collision(IOPDesc* iop, uint64_t pa, int kind);
void fxenv_htm_clear_memory(IOPDesc* iop, AXD* axd, int length);

/* ----- memory ----- */

/* Zeroes `length` bytes of physical memory at pa (dcbz). */
void fxenv_clear_physical(ThreadState* T, uint64_t pa, uint64_t length);

/* ----- observation, idle skip, translator ----- */

void fxenv_event_magic_inst(ThreadState* T, uint32_t code);
void fxenv_event_attn(ThreadState* T, uint32_t code);
void fxenv_event_exception_return(ThreadState* T);
/* A change of privilege class, told to the listeners of mode changes. */
void fxenv_event_mode_change(ThreadState* T, uint32_t mode);
/* The machine's system-call triggers of a guest system call `number`. */
void fxenv_syscall_trigger(ThreadState* T, int32_t number);
void fxenv_event_sync(ThreadState* T, int kind);
void fxenv_event_dcbz(ThreadState* T, uint64_t ea, uint64_t pa, uint64_t length);
/* Whether the machine has an armed associative trigger of that name. */
int fxenv_assoc_trigger_armed(GenericMachine* M, const char* name);
/* The idle skip of a thread spinning in place. */
void fxenv_bogus_halt(ThreadState* T);
/* Drops every translation of the machine (bit-accurate mode switches). */
void fxenv_translations_flush(GenericMachine* M);
/* Whether a trace library listens to branches; the branch report. */
int fxenv_trace_branch_active(void);
void fxenv_trace_branch(IOPDesc* iop, uint64_t from, uint64_t to, int taken, uint32_t word,
                        int unconditional);
/* Compacts the turbo-performance record buffer when it is full. */
void fxenv_record_manage(ThreadState* T);
/* The simulator call of the old icread encoding; 0 when the instruction failed. */
int fxenv_core_icread(IOPDesc* iop);

/* ----- firmware ----- */

/* The simulator's support call; its result (0 when the instruction failed). */
uint32_t fxenv_support_call(IOPDesc* iop);
/* A system call of a standalone program, served by the simulator; 1 when
   the call set the PC itself (a signal handler starts or returns). */
int fxenv_system_call(IOPDesc* iop);

/* ----- floating point ----- */

int fxenv_fp_enabled_check(IOPDesc* iop);
uint64_t fxenv_load_single_float(uint32_t image);
uint32_t fxenv_store_single_float(IOPDesc* iop, uint64_t value);
void fxenv_update_fpr_invalid_map(IOPDesc* iop, unsigned fpr, uint64_t value);

#endif
