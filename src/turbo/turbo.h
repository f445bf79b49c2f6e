// The dynamic translator (turbo): whole guest pages become x86-64 host code
// that runs a thread until an exit reason hands it back to the interpreter.
// This header is what the rest of the simulator sees: the run loop, the
// coherence entry points and the named locks of parallel turbo (the spin lock
// itself is foundation/spin_lock.h); the per-thread record embedded in every
// ThreadState and the exit reasons are plain data of processor control
// (processor/thread_turbo.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/spin_lock.h"
#include "processor/thread_turbo.h"

struct ThreadState;
struct GenericMachine;
struct MCM;
struct MemoryClient;
struct IOPDesc;
struct frame_s;

// --- named locks of parallel turbo ------------------------------------------------------

void pturbo_acquire_tlbi_lock(void);
void pturbo_release_tlbi_lock(void);
void pturbo_acquire_xlate_lock(void);
void pturbo_release_xlate_lock(void);
void pturbo_acquire_malloc_lock(void);
void pturbo_release_malloc_lock(void);
void pturbo_acquire_reservations_reader_count_lock(void);
void pturbo_release_reservations_reader_count_lock(void);
// Waits until no other host thread is in the middle of a fast-path store
// (`own` is the caller's reader flag).
void pturbo_wait_for_plain_stores(const int32_t* own);
// Whether fast-path stores order themselves in this dispatch (read by
// translated code), the offset of a host thread's fast-path store count from
// its reader flag, and the call a load-and-reserve makes after it raised the
// reservation count.
extern int32_t pturbo_store_fence;
constexpr int32_t PTURBO_SAFE_STORES_OFFSET = 8;
void pturbo_reservation_count_raised(void);
void pturbo_acquire_reservation_lock(ThreadState* T, frame_s* frame);
void pturbo_release_reservation_lock(ThreadState* T);
// Counts a store of parallel turbo that took the reservation-aware slow path.
void pturbo_count_complex_store(void);

// Reservation bookkeeping and the callouts of translated larx, stcx. and stores.
uint64_t pturbo_do_larx(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry, int size);
uint64_t pturbo_do_ldarx(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry);
uint64_t pturbo_do_lwarx(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry);
uint64_t pturbo_do_stcx(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry);
uint64_t pturbo_do_stdcx(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry);
uint64_t pturbo_store_done(ThreadState* T);
extern uint64_t stcx_junk;

// --- the run loop and its neighbours -------------------------------------------------------

// Runs T in translated code for up to `amount` instructions; returns the
// instructions accounted for (executed plus budget charged as waiting time).
uint64_t turbo_go(ThreadState* T, uint64_t amount);
const char* turbo_reason(uint32_t reason);
uint64_t turbo_calc_delay(ThreadState* T, uint64_t instructions, int32_t smt_extra);

void turbo_Thread_Init(ThreadState* T, uint64_t srr1_mask);
void turbo_Thread_Quit(ThreadState* T);
void turbo_show_stats(ThreadState* T);

// Moving XER, CR and the FPSCR between their cells and their unpacked forms.
void jit_before(ThreadState* T, void* xframe);
uint32_t jit_after(ThreadState* T, uint32_t budget);
void turbo_unpack_XER(ThreadState* T);
int turbo_xer32_enabled(ThreadState* T);
uint64_t turbo_get_XER(ThreadState* T);
uint32_t turbo_get_CR(ThreadState* T);
uint64_t turbo_set_XER(ThreadState* T, uint64_t value);
uint64_t turbo_read_XER(ThreadState* T);
void turbo_update_FPSCR(ThreadState* T);
// FR, FI and FPRF from turbo.fp_lanes into the FPSCR, if pending.
void turbo_fold_fp_lanes(ThreadState* T);
uint64_t turbo_get_FPSCR(ThreadState* T);
uint64_t turbo_get_delta_instructions(ThreadState* T, uint64_t from_cycle, uint64_t to_cycle);

// Start-up, per-thread context and flushes.
void turbo_init(void);
void turbo_update_xlate(ThreadState* T, uint32_t daw_set);
void turbo_update_writer(ThreadState* T);
// Empties the thread's data-translation cache of translated code when what
// it was filled under changed since the last check (on every entry).
void turbo_ea_cache_check(ThreadState* T);
void turbo_ea_cache_clear(ThreadState* T);
// Something that can change data translations happened (translation-cache
// invalidations, routines made again): every thread's cache is emptied on
// its next entry.
void turbo_ea_cache_invalidate_all(void);
uint64_t turbo_ea_cache_epoch(void);
void turbo_update_simple_store_flag(ThreadState* T);
void turbo_update_smt_priority(ThreadState* T);
void turbo_xlate_flush(GenericMachine* M);
void turbo_xlate_flush_for_pa(uint64_t pa, void* ipt, MemoryClient* client);
void Callbacks_register_TurboMode(void);
// Installs turbo_init and the statistics registration into the start-up sequence.
void turbo_install_foundation_hooks(void);

// Turbo-performance mode: the replay of the machine's records after a pass,
// the compaction of a core's record buffers, leaving the mode, and the
// report of its counters (on standard output).
void turbo_perf_replay(GenericMachine* M);
void turbo_perf_after_pass(ThreadState* T, uint64_t unused_budget);
extern "C" void Record_manage(ThreadState* T);
extern "C" void quit_turbo_performance_mode(GenericMachine* M);
void disp_record_profiling(GenericMachine* M);

// Statistics.
void turbo_kips_internal(GenericMachine* M);
void turbo_kips(ThreadState* T);
void XFRAME_KIPS(void);

// Whether the translator prints this thread's instructions, and the text of its last exit.
int turbo_instruction_debug(ThreadState* T);
const char* turbo_exit_reason_text(ThreadState* T);
void turbo_note_htm_exit(ThreadState* T);
// Memory triggers changed: the translator makes its trigger variants of the routines again.
extern "C" void tt_memtrigger_reset(void);
