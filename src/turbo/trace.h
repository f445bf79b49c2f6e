// Trace libraries: shared objects loaded at run time that receive a stream of
// execution events (instructions, data accesses, branches, privilege changes,
// hardware-thread switches, process and partition ids, TLB invalidations,
// cycle and instruction counts). Events are written as fixed-size records
// (the event number, then its arguments, all 64-bit words in host order) into
// a large buffer; a full buffer travels through the staged pipeline
// (trace_line.h), whose stages hand the records to the libraries assigned to
// them, so that analysis runs on host threads beside the simulation.
//
// Also here: the instruction-mix counts and the instruction profile, the two
// other observations that the execution loop and translated code feed.
#pragma once

#include <cstdint>
#include <cstdio>

struct ThreadState;
struct GenericMachine;
struct prof_struct;
struct IOPDesc;

// --- events --------------------------------------------------------------------------------

enum trc_event_number : int {
  EVT_LOAD = 0,
  EVT_UNLOAD = 1,
  EVT_FLUSH = 2,
  EVT_GET_LABEL = 3,
  EVT_PRINT_PROF_RECORD = 4,
  EVT_ON = 5,
  EVT_OFF = 6,
  EVT_SMT = 7,
  EVT_PID = 8,
  EVT_PRIV = 9,
  EVT_PROB = 10,
  EVT_PRIV_HYP = 11,
  EVT_LPID = 12,
  EVT_TLBIE = 13,
  EVT_TURBO = 14,
  EVT_SIMPLE = 15,
  EVT_COUNTER = 16,
  EVT_MEM = 17,
  EVT_INS = 18,
  EVT_MEM_READ = 19,
  EVT_MEM_WRITE = 20,
  EVT_BRANCH = 21,
  EVT_10M = 22,
  EVT_CMD = 23,
  TRC_EVENTS = 24,
};

constexpr int TRC_COUNTERS = 4;
// Library ids index the eight per-library words of a profile record.
constexpr int MAX_TRC_LIBS = 8;
constexpr uint64_t TRC_BUFFER_BYTES = 128ull << 20;

// A trace buffer: start, end and write position of its mapping.
struct trc_s {
  uint64_t start, end, ptr;
};

struct lib_s;

// Library loading and control. Load opens exactly the path given and answers
// the library's id, or -1 (messages say why).
int trc_load_lib(const char* path, int argc, char** argv);
int trc_unload_lib(int id);
int trc_lib_cmd(int id, int argc, char** argv);
void trc_threads(int n);
void trc_set_on(void);
void trc_set_off(void);

// Queries.
int TRC_IS_ON(void);
extern "C" int trc_is_active(int event);
int cnt_is_active(int counter);
int trc_bytes(int event);
uint64_t* trc_counts(void);
// Bytes that one translated instruction may write (in-line events defined).
uint64_t trc_bytes_per_instruction(void);
// The largest translated-code budget whose records fit one buffer (0: no limit).
uint64_t trc_max_budget(void);
// The on count (tests and the pipeline's stop and restart).
int trc_on_count(void);
// Whether a library asks for data-access records or counts.
int trc_mem_is_active(void);
// Whether tracing, the instruction profile or the mix counts want to see
// every instruction (1) or not (0); fast mode's observing runs feed them
// through turbo_observe_instruction.
extern "C" int trc_observing_instructions(void);
// An instruction fast mode's observing run completed.
struct Exec_Observed;
void turbo_observe_instruction(ThreadState* T, const Exec_Observed* o);

// Event entry points.
void trc_ins(uint32_t word, uint64_t address, prof_struct* profile);
void trc_mem(uint64_t address, prof_struct* profile);
void trc_mem_read(uint64_t address);
void trc_mem_write(uint64_t address, uint64_t value);
extern "C" void trc_branch(uint64_t address, uint64_t target, int taken, void* profile,
                           uint32_t word, int hint);
// The branch record of an instruction being interpreted, held until the
// instruction's own record has been written after it ran (translated code
// writes the instruction's record first too); a record still held when
// another instruction ends is dropped.
extern "C" void trc_branch_held(uint64_t address, uint64_t target, int taken, void* profile,
                                uint32_t word, int hint);
// Writes the held branch record of the instruction at `address`, if any.
void trc_write_held_branch(uint64_t address);
// The same for a TLB invalidation (event 13) made by the instruction being
// interpreted; an invalidation made outside an instruction waits for the
// next instruction's records.
void trc_tlbie_held(uint64_t operand);
void trc_write_held_tlbie(void);
void trc_tlbie(uint64_t operand);
void trc_lpid(uint64_t lpid);
void trc_pid(uint64_t pid);
void trc_10M(uint64_t cycle);
// Sends the thread's machine's periodic cycle record when its current period
// is over; `ahead` is the time in ticks the thread has run and not yet been
// charged.
void trc_10M_check(ThreadState* T, uint64_t ahead = 0);
void trc_smt(ThreadState* T);
void trc_mode_change(uint64_t msr, uint64_t a, uint64_t b);
// A privilege change of a thread, after the thread's switch record when
// another thread's records came last.
void trc_thread_mode_change(ThreadState* T, uint64_t msr, uint64_t a, uint64_t b);
void trc_before(ThreadState* T, uint64_t budget);
void trc_after(ThreadState* T, uint64_t executed);
// Parallel turbo while tracing. Each thread's translated code, and the host
// routines it calls, write the thread's records into a buffer of the thread's
// own, on whatever host thread services its task. After each dispatch the
// main thread merges the buffers into the trace: thread after thread in the
// order of their ids in the machine, each thread's records preceded by its
// switch record and kept in the order written. A thread's records thus keep
// their order, and the records of one dispatch stay together.
// Before a task of T is made (main thread): false when the thread cannot
// have a buffer (it is interpreted then).
bool trc_pturbo_prepare(ThreadState* T);
// Around one service of T's task on a host thread: the task's records go to
// its buffer, and its budget is cut to what the buffer still holds; after a
// task that left translated code for good (`finished`), the records of an
// instruction it handed back to the interpreter go.
void trc_pturbo_service(ThreadState* T);
void trc_pturbo_serviced(ThreadState* T, bool finished);
// After a dispatch (main thread): every thread's records into the trace.
void trc_pturbo_merge(void);
void trc_task_buffer_free(ThreadState* T);
void TRC_BEFORE_JIT_HELPER(ThreadState* T);
void TRC_AFTER_JIT_HELPER(ThreadState* T);
// Around one entry into translated code: reserve room for the run and point
// turbo.trc_ptr at it; afterwards take the position back, dropping the record
// of an instruction that the code gave back to the interpreter.
void trc_turbo_enter(ThreadState* T, uint64_t budget);
void trc_turbo_leave(ThreadState* T, uint64_t executed);

// Profile listings.
int trc_libs_with_prof_print(void);
lib_s* trc_lib_with_prof_print_index(int i);
int trc_lib_id(lib_s* lib);
void trc_get_label(lib_s* lib, char* dst, size_t n);
void trc_lib_prof_print(lib_s* lib, FILE* file, uint64_t profid, uint64_t epc, uint64_t pa,
                        uint32_t inst, uint64_t cnt, uint64_t* slot);

// The pipeline's stage function, and the record walker.
void trc_analyze(void* buffer, int stage);
void trc_generic(lib_s* lib, int event, uint64_t* record);
void trc_free(trc_s* buffer);

// Wrappers for the embedding interface and the command language.
int TRC_LOAD_LIB(const char* path, int argc, char** argv);
int TRC_UNLOAD_LIB(int id);
int TRC_LIB_CMD(int id, int argc, char** argv);
void TRC_THREADS(int n);
void TRC_SET_ON(void);
void TRC_SET_OFF(void);
extern "C" void TRC_SET_PID(uint64_t pid);
void TRC_BEFORE(ThreadState* T, uint64_t budget);
void TRC_AFTER(ThreadState* T, uint64_t executed);

// --- instruction-mix counts -----------------------------------------------------------------

int imix_is_on(void);
void trc_imix_on(void);
void trc_imix_off(void);
void TRC_IMIX_ON(void);
void TRC_IMIX_OFF(void);
// The report of one machine (the off switch prints every machine's).
void imix_report(GenericMachine* M);

// --- instruction profile --------------------------------------------------------------------

struct prof_struct {
  uint64_t profid;
  uint64_t cnt;
  uint64_t epc;
  uint32_t inst;
  uint64_t per_lib64[MAX_TRC_LIBS];
};
typedef prof_struct* prof_p;

uint64_t prof_is_on(void);
extern "C" void* prof_lookup(uint32_t word, uint32_t index, uint64_t page);
void trc_prof_on(void);
// Answers 0 when profiling stayed on (tracing is on), else 1.
int trc_prof_off(void);
// Zeroes one library's word in every profile record (its id is reused).
void prof_clear_lib_slot(int id);
void TRC_PROF_ON(void);
int TRC_PROF_OFF(void);

// --- the interpreter's side -----------------------------------------------------------------

// After an interpreted instruction that ran: the profile count, the trace
// record and the instruction-mix count.
void turbo_after_interpreted_instruction(IOPDesc* iop);
// After an instruction that translated code ran through the interpreter's
// routine: the records of its data access (the rest came from the code).
void turbo_after_fallback_instruction(IOPDesc* iop);
// Drops every machine's translations (their code holds profile and mix
// choices) and makes running threads decide their per-instruction features again.
void trc_flush_all_translations(void);
