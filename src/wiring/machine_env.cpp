// Binding of the machine's neighbour calls to the subsystems that own them.
#include "machine/machine_env.h"

#include <tcl.h>

#include <cstdio>
#include <cstring>

#include "accel/accel.h"
#include "command/command.h"
#include "firmware/device_tree.h"
#include "firmware/paravirtual_net.h"
#include "firmware/paravirtual_socket.h"
#include "firmware/process_tree.h"
#include "fixedpoint/semantics.h"
#include "foundation/alloc.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/startup.h"
#include "memory/translate.h"
#include "foundation/property_list.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "machine/memory_map.h"
#include "registers/sim_ctrl_bits.h"
#include "memory/frames.h"
#include "turbo/pturbo.h"
#include "turbo/turbo.h"

#include "memory/cache_store.h"
#include "memory/emat.h"
#include "memory/process_pages.h"
#include "memory/xlate_cache.h"
#include "observe/triggers.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/reg_cell.h"
#include "registers/registers.h"
#include "tsim/tsim.h"

// --- event kernel ------------------------------------------------------------

tsim_struct* menv_tsim_new(const char* name, uint64_t start_tick) {
  // A failed creation is handed back as null before any field is touched. The clock is then set
  // directly on the new kernel, so the first tick a caller reads through menv_tsim_now is
  // start_tick.
  tsim_p sim = tsim_new(name);
  if (!sim) return nullptr;
  sim->now = start_tick;
  // The -F option: the kernel's fault handler probes for a debugger.
  tsim_set_signal_action(sim, CheckIfDebuggerAttached ? 1 : 0);
  sim->tsim_advance_ticks_threshold = 0;
  sim->tsim_ticks_delay_scale = 0;
  return sim;
}
void menv_tsim_free(tsim_struct* sim) { tsim_free(sim); }
// A null kernel reads as tick 0, which a caller cannot tell apart from a kernel that really stands
// at time zero.
uint64_t menv_tsim_now(tsim_struct* sim) { return sim ? sim->now : 0; }
int menv_tsim_running(tsim_struct* sim) { return sim && sim->running; }
void menv_tsim_set_async_flag(tsim_struct* sim) {
  if (sim) sim->schedule_asynchronous_jobs_flag = 1;
}
job_s* menv_job_new(tsim_struct* sim, const char* name, void (*body)(void*), void* arg) {
  return job_new(sim, name, body, arg);
}
void menv_job_free(job_s* job) { job_free(job); }
void menv_delay_ticks(uint64_t ticks) { current_delay_ticks(ticks); }
counter_s* menv_counter_new(tsim_struct* sim, const char* name) { return counter_new(sim, name); }
// The kernel's counters take a 32-bit value, so callers must stay within the int32_t range even
// though this interface is 64 bits wide in both directions.
void menv_counter_set(counter_s* c, int64_t value) { counter_set(c, (int32_t)value); }
int64_t menv_counter_get(counter_s* c) { return counter_get(c); }
void menv_counter_free(counter_s* c) { counter_free(c); }
later_s* menv_later_new(tsim_struct* sim, const char* name) { return later_new(sim, name); }
void menv_later_free(later_s* l) { later_free(l); }
gate_s* menv_gate_new(tsim_struct* sim, int capacity) {
  // Without a kernel there is no gate, and the caller gets null. menv_gate_free accepts that null,
  // but menv_gate_enter and menv_gate_leave pass their pointer straight on, so their callers must
  // test it first.
  return sim ? gate_new(sim, (uint32_t)capacity) : nullptr;
}
void menv_gate_enter(gate_s* g) { gate_enter(g); }
void menv_gate_leave(gate_s* g) { gate_leave(g); }
void menv_gate_free(gate_s* g) {
  if (g) gate_free(g);
}
void menv_idle_scheduler_init(GenericMachine* M) {
  // Creates the scheduler at most once for a machine: a second call finds the pointer set and does
  // nothing. M->sim must already hold the kernel, because it is read here.
  if (M && !M->idle_scheduler) M->idle_scheduler = idle_scheduler_init(M->sim);
}
void menv_idle_scheduler_quit(GenericMachine* M) {
  if (!M || !M->idle_scheduler) return;
  idle_scheduler_quit(M->idle_scheduler);
  // Clearing the pointer makes a second quit return early and lets menv_idle_scheduler_init build
  // a new scheduler later.
  M->idle_scheduler = nullptr;
}
void menv_idle_scheduler_follow_base_clock(GenericMachine* M) {
  // Needs both the scheduler and the base time domain. If either is still missing the call has no
  // effect and nothing remembers it, so it has to come after both are set up.
  if (M && M->idle_scheduler && M->base_td)
    idle_scheduler_set_scale(M->idle_scheduler, &M->base_td->ts_td.scale_factor);
}
void menv_add_input_delay_task(GenericMachine* M) {
  // The schedule starts zeroed and only three fields are filled: a DURATION task of 1000000
  // microseconds, which is one second, with multiple instances off. The task's argument is the
  // plain integer 10000 carried in a pointer, so it must never be dereferenced.
  idle_schedule_s s{};
  s.type = DURATION;
  s.duration_us = 1000000;
  s.multiple_instances = 0;
  idle_task_new(M ? M->idle_scheduler : nullptr, &s, real_time_delay_task, (void*)(uintptr_t)10000);
}
void menv_calling_job_stack_trace(void) { tsim_calling_job_stack_trace(); }
uint64_t menv_raw_time(GenericMachine* M) { return M && M->sim ? M->sim->now : 0; }
int menv_mode_is_modelled(int mode) { return Memory_Mode_Is_Modelled(mode); }

// --- chip modules --------------------------------------------------------------

MCM* menv_mcm_init(GenericMachine* M, int chip, PropertyList* plist) {
  return MCM__Init(M, chip, plist);
}
void menv_mcm_quit(MCM* mcm) { MCM__Quit(mcm); }
int menv_mcm_fix(MCM* mcm, PropertyList* plist) { return MCM_Fix(mcm, plist); }
int menv_mcm_memory_map_populate(MCM* mcm, PropertyList* plist) {
  return MCM_Memory_Map_Populate(mcm, plist);
}
// A null chip gives 0, the same answer as chip number 0. Callers that care about the difference
// must test the pointer themselves.
uint32_t menv_mcm_number(MCM* mcm) { return mcm ? (uint32_t)mcm->myChipNum : 0; }
// The placeholder covers both a null chip and a chip without a name, so the result can go directly
// to a %s format.
const char* menv_mcm_name(MCM* mcm) { return mcm && mcm->name ? mcm->name : "<null>"; }
GenericMachine* menv_mcm_machine(MCM* mcm) { return mcm ? mcm->M : nullptr; }
MBUS* menv_mcm_mbus(MCM* mcm) { return mcm ? mcm->mbus : nullptr; }
InstanceLink* menv_mcm_ilink(MCM* mcm) { return mcm ? mcm->ilink : nullptr; }
uint32_t menv_mcm_num_cpus(MCM* mcm) { return mcm ? (uint32_t)mcm->num_cpus : 0; }
PPCIC_struct* menv_mcm_ppcic(MCM* mcm) { return mcm ? mcm->ppcic : nullptr; }
MCM* menv_assign_mcm(GenericMachine* M, int n, int* index) { return Assign_MCM(M, n, index); }
InstanceLink* menv_instance_link_new(GenericMachine* M, MCM* mcm) {
  return InstanceLink__New(M, M ? M->sim : nullptr, mcm, MemMap_Define);
}
void menv_instance_link_free(InstanceLink* link) { InstanceLink__Free(link); }

// --- processors and threads ------------------------------------------------------

static uint32_t major_of(GenericMachine* M, const char* klass) {
  // Reads the registry without testing it. The lookup functions below check M and M->devmgr before
  // they come here, and menv_add_processor relies on menv_devmgr_new having run.
  return DeviceMgr__GetDeviceMajorNum(M->devmgr, klass);
}

int menv_device_count(GenericMachine* M, const char* klass) {
  if (!M || !M->devmgr) return 0;
  return (int)DeviceMgr__GetDeviceCount(M->devmgr, major_of(M, klass));
}

ThreadState* menv_machine_thread(GenericMachine* M, int n) {
  if (!M || !M->devmgr) return nullptr;
  // A negative major number means it has not been looked up yet. The first call resolves the class
  // name and keeps the number in the machine, so later calls skip the string lookup. The thread
  // queries in mem_env.cpp read this same field but do not resolve it: while it is negative they
  // act as if the machine had no registered threads.
  if (M->major_thread < 0) M->major_thread = (int)major_of(M, "Thread");
  return static_cast<ThreadState*>(
      DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_thread, (uint32_t)n));
}

void menv_thread_clock_changed(ThreadState* T) {
  Schedule_Heartbeat(T);
  Schedule_PERIODIC_STATS(T);
}

ProcessorState* menv_machine_processor(GenericMachine* M, int n) {
  if (!M || !M->devmgr) return nullptr;
  // The same caching as for threads, held in major_processor. mem_thread_name_needed in
  // mem_env.cpp counts processors only once this field is no longer negative.
  if (M->major_processor < 0) M->major_processor = (int)major_of(M, "Processor");
  return static_cast<ProcessorState*>(
      DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_processor, (uint32_t)n));
}

int menv_processor_has_register(GenericMachine* M, const char* name) {
  // Only processor 0 is asked, so the answer stands for the whole machine on the assumption that
  // its processors have the same registers.
  ProcessorState* P = menv_machine_processor(M, 0);
  if (!P || !name) return 0;
  if (Find_Register_Table_Entry_By_Name(&P->rdt, name)) return 1;
  // The name is tried as given first and then in upper case, so "msr" also finds "MSR". At most
  // 127 characters are copied, which leaves room for the terminator in the 128-byte buffer; a
  // longer name is looked up by its first 127 characters.
  char upper[128];
  size_t n = strnlen(name, sizeof upper - 1);
  for (size_t i = 0; i < n; i++) upper[i] = (char)toupper((unsigned char)name[i]);
  upper[n] = 0;
  return Find_Register_Table_Entry_By_Name(&P->rdt, upper) != nullptr;
}

void menv_devmgr_new(GenericMachine* M) { M->devmgr = DeviceMgr__New(M->name); }
void menv_devmgr_quit(GenericMachine* M) {
  // Quitting the registry comes before the pointer is cleared. With it null, later calls to the
  // device lookups answer 0 or null instead of reaching the old registry.
  if (M->devmgr) DeviceMgr__Quit(M->devmgr);
  M->devmgr = nullptr;
}

int menv_cache_type_by_name(const char* name) { return cc_getCacheTypeByName(name); }

static void processor_kill(void* device) {
  // Registered with the device manager by menv_add_processor as the routine that disposes of a
  // processor. The two checkers hang off P, so they are released first, while P still exists, and
  // Processor_Quit comes last.
  auto* P = static_cast<ProcessorState*>(device);
  cc_CacheContainer_FREE(static_cast<cc_CacheContainer*>(P->cache_container));
  P->cache_container = nullptr;
  // The page checker exists only if the machine was configured for it. Its name is a separate
  // string reached through the record, so it has to be released before the record itself.
  if (auto* check = static_cast<PageCacheableCheck_s*>(P->page_check)) {
    FORGET_STRING(check->name);
    PELKO_FREE(check);
  }
  P->page_check = nullptr;
  Processor_Quit(P);
}

int menv_add_processor(GenericMachine* M, int n, MCM* mcm, const char* name, MBUS* bus) {
  // Builds core n in stages: create and register it, link it to machine, chip and bus, initialise
  // it, then add a record for each further partition, and last the optional checkers. Returns 1 on
  // success and 0 if a processor record cannot be created.
  PropertyList* plist = M->plist;
  ProcessorState* P = Processor_Create(plist, name);
  if (!P) return 0;
  uint32_t major = major_of(M, "Processor");
  P->core_id = (int32_t)DeviceMgr__AddDevice(M->devmgr, P, major, (uint32_t)n, processor_kill);
  // Finds the chip that holds core n by taking off each chip's core count until the rest goes
  // below zero. With 4 cores per chip and n = 5, chip 0 leaves 1 and chip 1 leaves -3, so the
  // domain is 1. If n lies beyond all configured cores, chip ends equal to num_of_chips.
  int rest = n, chip = 0;
  const MachineTopConfig& t = M->mach_conf.top_config;
  for (; chip < (int)t.num_of_chips; chip++) {
    rest -= (int)t.chip_config[chip].num_of_cores;
    if (rest < 0) break;
  }
  P->domain_id = chip;
  P->M = M;
  P->mcm = mcm;
  // Slot 0 names the main record itself. The partition records below also point their slot 0 at P,
  // so PS_sub[0] leads to the core's main record from whichever record one starts.
  P->PS_sub[0] = P;
  P->mbus = bus;
  // The machine, chip, bus and domain are stored before this call so that they are already in
  // place while the processor initialises.
  Processor_Init(P, plist);
  P->PS_partitions = 1;
  const char* type = plist ? PropertyList__GetString(plist, "processor/type") : nullptr;
  for (int i = 1; i < MAX_PARTITIONS_PER_CORE; i++) {
    ProcessorState* S = Processor_Create(plist, name);
    if (!S) return 0;
    P->PS_sub[i] = S;
    S->PS_sub[0] = P;
    S->core_id = P->core_id;
    S->domain_id = P->domain_id;
    S->M = M;
    S->mcm = mcm;
    S->mbus = bus;
    // The thread count is 1 only while the registers of the partition record are set up. It goes
    // back to 0 at the end of the loop body, so a finished partition record claims no threads of
    // its own.
    S->num_threads = 1;
    if (type) {
      // The record gets its own copy of the type string, because the text belongs to the property
      // list. The length includes the terminating zero, so memcpy carries it along.
      size_t len = strlen(type) + 1;
      S->type = static_cast<char*>(pelko_malloc(len, 1, "char", __FILE__, __LINE__));
      memcpy(S->type, type, len);
    }
    S->processor_type = (int32_t)ProcessorName_2_Type(type);
    // A type of 0 only produces a warning. Creation goes on with that type, so a configuration
    // without a usable processor type is not rejected here.
    if (S->processor_type == 0)
      sim_do_warning(WARN_NORMAL, "creating processor without a processor_type");
    S->rf = Init_Register_File();
    // The options come from the main record and not from the property list, so all partitions of a
    // core agree with it. They are copied before the registers are defined.
    memcpy(S->options, P->options, sizeof S->options);
    Define_Processor_Registers(S);
    LPAR_CORRECT_RTI(S, P->smt_threads);
    S->num_threads = 0;
  }
  // The thread count is tested before smt_threads[0] is read. The switch to per-thread partitions
  // waits until this point because every partition record must exist by then.
  if (P->num_threads > 0 && P->smt_threads &&
      (P->smt_threads[0]._SIM_CTRL1.value & SIM_CTRL1_LPAR_PER_THREAD))
    Quenda_Switch_LPAR_Mode(&P->smt_threads[0], 0x2000000000000000ull);
  if (M->mach_conf.cache_contained_checker_enable)
    P->cache_container = cc_CacheContainer_init(name, M->mach_conf.cache_contained_checker_type,
                                                M->mach_conf.cache_contained_direct_mapped_enable);
  if (M->mach_conf.page_cache_mode_checker_enable) P->page_check = PageCacheableCheck_init(name);
  // The register block is allocated zeroed and attached to P before ex_scom_init, which receives
  // only P and so has to find the block through it.
  P->EX_ScomRegs = static_cast<ex_scom_registers*>(
      pelko_zalloc(sizeof(ex_scom_registers), sizeof(ex_scom_registers), "ex_scom_registers_s",
                   __FILE__, __LINE__));
  ex_scom_init(P);
  P->HA_SegmentWritePtr = 0;
  return 1;
}

MemoryClient* menv_thread_memclient(ThreadState* T) { return T ? T->memclient : nullptr; }
MCM* menv_thread_mcm(ThreadState* T) { return T ? T->mcm : nullptr; }
GenericMachine* menv_thread_machine(ThreadState* T) { return T ? T->M : nullptr; }
ProcessorState* menv_thread_processor(ThreadState* T) { return T ? T->processor : nullptr; }
void menv_switch_fused(ProcessorState* P, int flag) { Nivra_Switch_LPAR_Mode(P, flag); }

static Reg* reg_cell(ThreadState* T, uint32_t reg) {
  // Finds the cell of a general register (0 to 31), the PC, the MSR or the LR. Every other number
  // gives null, floating-point registers included, because those live in the vector-scalar array;
  // menv_read_reg therefore handles them before calling this.
  if (reg < 32) return &T->_gpr[reg];
  switch (reg) {
    case MENV_PC:
      return &T->_PC;
    case MENV_MSR:
      return &T->_MSR;
    case MENV_LR:
      return &T->_LR;
  }
  return nullptr;
}

uint64_t menv_read_reg(ThreadState* T, uint32_t reg) {
  // FPR n is the most significant doubleword of vector-scalar register n.
  if (T && reg >= MENV_FPR0 && reg < MENV_FPR0 + 32)
    return T->xx_vsxr[reg - MENV_FPR0].value.q_uval64[1];
  Reg* r = T ? reg_cell(T, reg) : nullptr;
  // A null thread and an unknown register number both read as 0, so callers cannot detect a wrong
  // number from the result.
  return r ? r->value : 0;
}

void menv_write_reg(ThreadState* T, uint32_t reg, uint64_t value) {
  Reg* r = T ? reg_cell(T, reg) : nullptr;
  // Unknown numbers are ignored without a message, and so are floating-point registers, which can
  // be read through menv_read_reg but not written here.
  if (!r) return;
  // A raw store: no implemented-bits mask is applied, and a write to the MSR made this way does
  // not pass through _WriteMSR. Use menv_write_msr or menv_set_pc_like where those rules matter.
  r->value = value;
  r->value_has_been_assigned = 1;
}

static uint64_t implemented(Reg* r) {
  // A register without a descriptor is treated as fully implemented: the all-ones mask leaves the
  // value unchanged.
  return (r->rti && r->rti->rdte) ? r->rti->rdte->implemented_bits_mask : ~0ull;
}

void menv_set_pc_like(ThreadState* T, uint32_t reg, uint64_t value) {
  Reg* r = T ? reg_cell(T, reg) : nullptr;
  if (!r) return;
  // When the top bit of the MSR is clear the thread runs in 32-bit mode and the address is cut to
  // its low word. The next step also clears the two low bits, since instructions are word aligned:
  // with all those bits implemented, 0xFFFFFFFF00001237 becomes 0x1234. Set the MSR first if the
  // mode is to change as well.
  if (!(T->_MSR.value & 0x8000000000000000ull)) value &= 0xFFFFFFFFull;
  r->value = value & implemented(r) & ~3ull;
  r->value_has_been_assigned = 1;
}

void menv_write_msr(ThreadState* T, uint64_t value) {
  // Bits the processor does not implement are dropped before the write. Going through _WriteMSR
  // instead of storing into the cell lets the simulator's own MSR handling run.
  if (T) _WriteMSR(T, value & implemented(&T->_MSR), 0, 0, __FILE__, __LINE__);
}

void menv_set_initial_state(GenericMachine* M) { GenericMachine__SetInitialState(M); }
void menv_cpu_config_on(ThreadState* T, const char* who) {
  if (T && T->processor) CPU_ConfigOn(T->processor, who);
}
void menv_standalone_initial_state(ThreadState* T) {
  if (!T) return;
  // The processor is reset before the thread, and a thread without a processor still gets its own
  // standalone state.
  if (T->processor) ProcessorState__SetStandaloneModeInitialState(T->processor);
  ThreadState__SetStandaloneModeInitialState(T);
}
void menv_set_rtas_stopped_state(ThreadState* T, int stopped) {
  if (T) T->rtas_stopped_state = stopped;
}
void menv_set_xcoff(ThreadState* T, XcoffInfo* info, int (*handler)(ThreadState*, uint32_t)) {
  if (!T) return;
  T->xcoff_info = info;
  // The handler is kept as an untyped pointer, so whoever calls it must cast it back to exactly
  // the signature in this parameter list.
  T->xcoff_invop_handler = reinterpret_cast<void*>(handler);
}
XcoffInfo* menv_get_xcoff(ThreadState* T) {
  return T ? static_cast<XcoffInfo*>(T->xcoff_info) : nullptr;
}

// --- firmware services and observation -------------------------------------------

void menv_postfirmware_settings(GenericMachine* M) { POSTFIRMWARE_SETTINGS(M); }
void menv_pt_init(GenericMachine* M) { M->processTree = PT_Init(M); }
void menv_pt_quit(GenericMachine* M) {
  PT_Quit(M->processTree);
  M->processTree = nullptr;
}
void menv_pt_new_process(GenericMachine* M, int pid, const char* filename) {
  // The process must be in the tree before the exec record for the same pid can name its program
  // file.
  PT_NewProcess(M->processTree, pid, 0, 0);
  PT_ExecProcess(M->processTree, pid, filename);
}
void menv_forget_program_pages(ThreadState* T) { Process_Pages_Off(T->M, T); }
void menv_pt_loaded_file(GenericMachine* M, const char* name, uint64_t address, uint64_t length,
                         uint64_t file_offset) {
  PT_LoadedFile(M->processTree, 0, name, address, length, 0, 0, file_offset);
}
void menv_bogus_setup(GenericMachine* M) {
  BogusNetSetup(M);
  BogusSocketSetup(M);
}
void menv_bogus_cleanup(GenericMachine* M) {
  BogusNetCleanup(M);
  BogusSocketCleanup(M);
}
void menv_cop_add_default_values(PropertyList* list) { COP_Add_Default_Values(list, "COP"); }

void menv_openfirmware_quit(GenericMachine* M) { OpenFirmware_Quit(M); }
void menv_triggers_init(GenericMachine* M) {
  // The table is stored in the machine before Assoc_Trigger_Init, which is given only the machine
  // and so can reach the table in no other way.
  M->triggerTable = Triggers_Init();
  Assoc_Trigger_Init(M);
}
void menv_triggers_quit(GenericMachine* M) { Triggers_Quit(M); }

int menv_fire_assoc_trigger(GenericMachine* M, const char* name, int argc,
                            const char* const* argv) {
  if (!M || !M->triggerTable) return 0;
  const char* proc = Assoc_Trigger_Procedure(M, name);
  // Returns 1 only when a procedure is attached to this name and has been called. A machine
  // without a trigger table and a name without a procedure both give 0; the outcome of the
  // procedure itself is not reported.
  if (!proc) return 0;
  menv_call_trigger_proc(proc, argc, argv);
  return 1;
}

void menv_run_callbacks(const char*, GenericMachine*, PropertyList*, int) {}

// --- translator ----------------------------------------------------------------------

void* menv_ipt_new(MemoryMap* map) { return ipt_new(map->mcm); }
void menv_ipt_free(void* ipt) { ipt_free(ipt); }
void menv_segtab_free(void* segtab) { segtab_free(segtab); }
void* menv_segtab_new(MemoryMap*) { return segtab_new(); }
void menv_turbo_flush_for_pa(uint64_t pa, void* ipt, MemoryClient* client) {
  turbo_xlate_flush_for_pa(pa, ipt, client);
}
void menv_memory_map_changed(GenericMachine* M) {
  // The whole machine's cached translations are dropped, because a changed memory map can alter
  // what lies behind any real address.
  if (M) Xlate_Cache_Invalidate_Machine(M, XLATE_EVENT_MEMORY_MAP);
}
void menv_memory_written(GenericMachine* M, uint64_t pa, uint64_t length) {
  // The test keeps memory writes cheap: while no page is watched, the translation cache is not
  // called at all.
  if (xlate_cache_watched_pages) Xlate_Cache_Memory_Written(M, pa, length);
}
void menv_quit_turbo_performance_mode(GenericMachine* M) { quit_turbo_performance_mode(M); }
void menv_emat_zap_all(GenericMachine*, const char* why) { EMAT_ZAP_(why, __FILE__, __LINE__); }
void menv_revoke_core_reservations(MCM* mcm, MemoryClient* client, uint64_t address) {
  revoke_core_reservations(mcm, client, address);
}
void menv_console_trigger_stop(void) { pturbo_stop_all("console trigger"); }

// --- command language ------------------------------------------------------------------

void menv_machine_command_init(GenericMachine* M) {
  M->tcl_command_table = build_simtopCmd_table(M);
  PelkoServer_Machine_Init(M);
}
void menv_machine_command_quit(GenericMachine* M) {
  // The Tcl command goes first, so no script can call into the command table while it is being
  // released. The interpreter may already be gone, in which case only the table is freed.
  if (Tcl_Interp* interp = pelko_common.interp) Tcl_DeleteCommand(interp, M->name);
  if (M->tcl_command_table) Quit_SimCmdTable(M->tcl_command_table);
  M->tcl_command_table = nullptr;
}
int menv_console_trigger_match(GenericMachine* M, void* console, const char* line,
                               char* pattern_out, int pattern_len, char* proc_out, int proc_len) {
  return Trigger_Check_Console(M, console, line, pattern_out, pattern_len, proc_out, proc_len);
}
