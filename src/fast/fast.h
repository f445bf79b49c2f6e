// Fast mode: threaded interpreters that run a series of one thread's
// instructions straight on its registers and on host memory reached through
// the thread's EMATs, without the instruction-at-a-time machinery (no
// instruction record, translation, triggers, plug-in events or per-instruction
// time). Whatever an instruction needs beyond its native case ends the run
// with the thread exactly before that instruction, and the execution loop
// interprets it.
//
// There are four interpreters, one per address width and byte order. Each
// dispatches through a table of 2^17 entries, indexed by the primary opcode
// above the low 11 bits of the instruction word, that gives the number of the
// word's handler among its own handlers; the table is constant data, so no
// interpreter fills anything at start-up.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

struct ThreadState;
struct emat_s;

// Reservation state of a run.
enum Fast_Reservation : int {
  FAST_RESV_SHARED = 0,  // another client may hold a reservation: stores leave the run
  FAST_RESV_OWN = 1,     // the only reservation is the thread's own
  FAST_RESV_NONE = 2,    // no reservation anywhere
};

// The four interpreters, by MSR[SF] and MSR[LE].
enum Fast_Instance : int {
  FAST_64BE = 0,
  FAST_64LE = 1,
  FAST_32BE = 2,
  FAST_32LE = 3,
  FAST_INSTANCES = 4,
};

constexpr uint32_t FAST_TABLE_ENTRIES = 1u << 17;

// The dispatch-table index of an instruction word: its low 11 bits over its
// primary opcode, which one rotation and one mask make.
constexpr uint32_t Fast_Table_Index(uint32_t w) { return std::rotl(w, 6) & 0x1FFFF; }

// Start-up step of fast mode: nothing left to build (its tables are constant).
void fast_init(void);
// Runs at most `count` instructions of T in fast mode; returns how many ran
// (0 when the first one needs the interpreter) and counts them. The execution
// loop then delivers a pending interrupt, checks the triggers before the next
// instruction and charges one cycle per instruction.
uint64_t fast_go(ThreadState* T, uint64_t count);
// The "fast_minimum" machine setting (default 2): the least number of
// instructions a fast run is meant for. Kept for scripts that set and show it;
// the run loop sizes its bursts by the kernel's next event instead.
extern int fast_limit_minimum;
// The same for a caller that found no per-instruction feature on but the
// mode itself (the execution loop's fast run); 0 while a page the last run
// missed is not mapped yet.
uint64_t fast_go_decided(ThreadState* T, uint64_t count);

// One interpreter: runs at most `budget` instructions with the given fetch
// and data EMATs and returns the budget left.
uint32_t fast_run_64be(ThreadState* T, uint32_t budget, emat_s* fetch, emat_s* data);
uint32_t fast_run_64le(ThreadState* T, uint32_t budget, emat_s* fetch, emat_s* data);
uint32_t fast_run_32be(ThreadState* T, uint32_t budget, emat_s* fetch, emat_s* data);
uint32_t fast_run_32le(ThreadState* T, uint32_t budget, emat_s* fetch, emat_s* data);

// The observing interpreters (trace libraries, instruction profile, mix
// counts): as the one of the thread's MSR[SF] and MSR[LE], telling the
// observers about every instruction they complete; the touch hints other
// than TH 0 end the run (the interpreter decides about them).
uint32_t fast_run_observing(ThreadState* T, uint32_t budget, emat_s* fetch, emat_s* data);

// Host address of a store to `address` (already mapped by the EMAT masks)
// through the data EMAT, or null.
uint8_t* fast_store_host_addr(emat_s* emat, uint64_t address);

// Masks of condition-register fields by an 8-bit field mask whose bit 7 names
// field 0: all named fields, and only the lowest-numbered one.
extern const std::array<uint32_t, 256> crfmasks;
extern const std::array<uint32_t, 256> crfmasks1;

// For tests: how many entries of an interpreter's table hold the fallback
// handler, and whether an instruction word has a native handler.
uint32_t fast_fallback_entries(Fast_Instance instance);
bool fast_is_native(uint32_t word);

// Installs fast_init among the start-up steps.
void fast_install_foundation_hooks(void);
