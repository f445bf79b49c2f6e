// What the machine and the loaders need of their neighbours (event kernel,
// chip modules, processors and threads, registers, firmware services,
// triggers, translator), as one narrow set of calls.  machine_env.cpp binds
// them to the owning subsystems; the rest of the machine and loader code uses
// only these, so it depends on no other subsystem's record layout.
#pragma once

#include <cstdint>

struct GenericMachine;
struct MCM;
struct MBUS;
struct InstanceLink;
struct ProcessorState;
struct ThreadState;
struct MemoryClient;
struct MemoryMap;
struct PropertyList;
struct PPCIC_struct;
struct tsim_struct;
typedef struct job_struct job_s;          // tsim/tsim.h
typedef struct counter_struct counter_s;  // tsim/tsim.h
struct later_s;
typedef struct gate_struct gate_s;  // tsim/tsim.h
struct XcoffInfo;

extern "C" {
// --- event kernel ------------------------------------------------------------
tsim_struct* menv_tsim_new(const char* name, uint64_t start_tick);
void menv_tsim_free(tsim_struct* sim);
uint64_t menv_tsim_now(tsim_struct* sim);
// Whether the kernel is running its jobs (a run of the machine is under way).
int menv_tsim_running(tsim_struct* sim);
void menv_tsim_set_async_flag(tsim_struct* sim);
job_s* menv_job_new(tsim_struct* sim, const char* name, void (*body)(void*), void* arg);
void menv_job_free(job_s* job);
// Delays the running job by that many ticks.
void menv_delay_ticks(uint64_t ticks);
counter_s* menv_counter_new(tsim_struct* sim, const char* name);
void menv_counter_set(counter_s* c, int64_t value);
int64_t menv_counter_get(counter_s* c);
void menv_counter_free(counter_s* c);
later_s* menv_later_new(tsim_struct* sim, const char* name);
void menv_later_free(later_s* l);
gate_s* menv_gate_new(tsim_struct* sim, int capacity);
void menv_gate_enter(gate_s* g);
void menv_gate_leave(gate_s* g);
void menv_gate_free(gate_s* g);
void menv_idle_scheduler_init(GenericMachine* M);
void menv_idle_scheduler_quit(GenericMachine* M);
// The idle scheduler paces itself by the base clock's scale from now on.
void menv_idle_scheduler_follow_base_clock(GenericMachine* M);
void menv_add_input_delay_task(GenericMachine* M);
void menv_calling_job_stack_trace(void);
uint64_t menv_raw_time(GenericMachine* M);
// Whether the memory system models accesses in a simulation mode.
int menv_mode_is_modelled(int mode);

// --- chip modules ------------------------------------------------------------
MCM* menv_mcm_init(GenericMachine* M, int chip, PropertyList* plist);
void menv_mcm_quit(MCM* mcm);
int menv_mcm_fix(MCM* mcm, PropertyList* plist);
int menv_mcm_memory_map_populate(MCM* mcm, PropertyList* plist);
uint32_t menv_mcm_number(MCM* mcm);
const char* menv_mcm_name(MCM* mcm);
GenericMachine* menv_mcm_machine(MCM* mcm);
MBUS* menv_mcm_mbus(MCM* mcm);
InstanceLink* menv_mcm_ilink(MCM* mcm);
uint32_t menv_mcm_num_cpus(MCM* mcm);
PPCIC_struct* menv_mcm_ppcic(MCM* mcm);
// Chip module and index within it of core n.
MCM* menv_assign_mcm(GenericMachine* M, int n, int* index_in_mcm);
InstanceLink* menv_instance_link_new(GenericMachine* M, MCM* mcm);
void menv_instance_link_free(InstanceLink* link);

// --- processors and threads --------------------------------------------------
// Creates processor n with its partition sub-processors; 0 on failure.
int menv_add_processor(GenericMachine* M, int n, MCM* mcm, const char* name, MBUS* bus);
// The cache-contained checker's cache type of a cache_contained_checker_type name.
int menv_cache_type_by_name(const char* name);
int menv_device_count(GenericMachine* M, const char* klass);
ThreadState* menv_machine_thread(GenericMachine* M, int n);
ProcessorState* menv_machine_processor(GenericMachine* M, int n);
// Whether the machine's processors have a register of that name (case ignored).
int menv_processor_has_register(GenericMachine* M, const char* name);
void menv_devmgr_new(GenericMachine* M);
void menv_devmgr_quit(GenericMachine* M);
MemoryClient* menv_thread_memclient(ThreadState* T);
MCM* menv_thread_mcm(ThreadState* T);
GenericMachine* menv_thread_machine(ThreadState* T);
ProcessorState* menv_thread_processor(ThreadState* T);
void menv_switch_fused(ProcessorState* P, int flag);
// Sets a thread's loops that count cycles (heartbeat, periodic statistics)
// again in ticks: after the machine's clock changed, the ticks of a cycle did.
void menv_thread_clock_changed(ThreadState* T);

// Registers of a thread, without triggers.
enum menv_reg : uint32_t {
  MENV_GPR0 = 0,
  MENV_PC = 32,
  MENV_MSR = 33,
  MENV_LR = 34,
  MENV_FPR0 = 64
};
uint64_t menv_read_reg(ThreadState* T, uint32_t reg);
void menv_write_reg(ThreadState* T, uint32_t reg, uint64_t value);
// PC (or LR) as the next-PC rule sets it: 32 bits when MSR[SF] is 0,
// implemented bits, low two bits cleared, flagged as assigned.
void menv_set_pc_like(ThreadState* T, uint32_t reg, uint64_t value);
// MSR masked by its implemented bits and written with its side effects.
void menv_write_msr(ThreadState* T, uint64_t value);
void menv_set_initial_state(GenericMachine* M);
void menv_cpu_config_on(ThreadState* T, const char* who);
void menv_standalone_initial_state(ThreadState* T);
void menv_set_rtas_stopped_state(ThreadState* T, int stopped);
void menv_set_xcoff(ThreadState* T, XcoffInfo* info, int (*handler)(ThreadState*, uint32_t));
XcoffInfo* menv_get_xcoff(ThreadState* T);

// --- firmware services and observation ---------------------------------------
void menv_postfirmware_settings(GenericMachine* M);
void menv_pt_init(GenericMachine* M);
void menv_pt_quit(GenericMachine* M);
void menv_pt_new_process(GenericMachine* M, int pid, const char* filename);
// A program is loaded: the page checks of the standalone program before it end.
void menv_forget_program_pages(ThreadState* T);
void menv_pt_loaded_file(GenericMachine* M, const char* name, uint64_t address, uint64_t length,
                         uint64_t file_offset);
void menv_bogus_setup(GenericMachine* M);
void menv_bogus_cleanup(GenericMachine* M);
void menv_openfirmware_quit(GenericMachine* M);
// The accelerator complex's default keys under "COP".
void menv_cop_add_default_values(PropertyList* list);
void menv_triggers_init(GenericMachine* M);
void menv_triggers_quit(GenericMachine* M);
// Calls the armed associative trigger of that name with the argument list
// words; 1 when one ran.
int menv_fire_assoc_trigger(GenericMachine* M, const char* name, int argc, const char* const* argv);
void menv_run_callbacks(const char* list, GenericMachine* M, PropertyList* plist, int mode);

// --- translator ----------------------------------------------------------------
void* menv_ipt_new(MemoryMap* map);
void menv_ipt_free(void* ipt);
void* menv_segtab_new(MemoryMap* map);
void menv_segtab_free(void* segtab);
void menv_turbo_flush_for_pa(uint64_t pa, void* ipt, MemoryClient* client);
// The interpreter's translation caches: the memory map changed; memory was
// written through the map.
void menv_memory_map_changed(GenericMachine* M);
void menv_memory_written(GenericMachine* M, uint64_t pa, uint64_t length);
void menv_quit_turbo_performance_mode(GenericMachine* M);
void menv_emat_zap_all(GenericMachine* M, const char* why);
void menv_revoke_core_reservations(MCM* mcm, MemoryClient* client, uint64_t address);
void menv_console_trigger_stop(void);
// Calls a trigger's Tcl procedure with one argument: the words as a Tcl list.
void menv_call_trigger_proc(const char* proc, int argc, const char* const* words);

// --- command language ------------------------------------------------------------
void menv_machine_command_init(GenericMachine* M);
void menv_machine_command_quit(GenericMachine* M);
int menv_console_trigger_match(GenericMachine* M, void* console, const char* line,
                               char* pattern_out, int pattern_len, char* proc_out, int proc_len);
}

// Calls f for every thread device of the machine that exists, in device order.
template <class F>
void menv_for_each_thread(GenericMachine* M, F f) {
  int n = menv_device_count(M, "Thread");
  for (int i = 0; i < n; i++)
    if (ThreadState* T = menv_machine_thread(M, i)) f(T);
}
