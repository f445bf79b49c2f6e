// Services of other subsystems that processor control calls and that no public
// header declares yet.  Their owners provide the bodies.
#pragma once

#include <cstdint>

#include "observe/plugin_events.h"  // the sleep, winkle and stop events

struct ThreadState;
struct ProcessorState;
struct MCM;
struct PropertyList;
struct TriggerTable;
struct TLB;
struct TLB_config_s;
struct EMAT;
struct pturbo_spin_lock;
struct loop_struct;
struct htm_user_state_s;

// Observation: associative triggers and PC triggers.
int Assoc_Trigger_Fire(TriggerTable* table, const char* name, const char* format, ...);
void Check_For_Triggers_Before_Next_Instr_T(ThreadState* T);

// Firmware: a thread whose priority dropped idles.
void SimBogusHalt(ThreadState* T);

// Accelerator complex and nest.
void PBIC_Init(MCM* mcm);
void PBIC_Quit(MCM* mcm);
void Init__Coprocessors(MCM* mcm, PropertyList* plist);
void Quit__Coprocessors();
void nx_scom_init(MCM* mcm);
void phb_scom_init(MCM* mcm);
void pcie_scom_init(MCM* mcm);
void icp_scom_init(MCM* mcm);
void nv_scom_init(MCM* mcm);
// Each initialiser allocates its register set in the module; each quit frees it.
void nx_scom_quit(MCM* mcm);
void phb_scom_quit(MCM* mcm);
void pcie_scom_quit(MCM* mcm);
void icp_scom_quit(MCM* mcm);
void nv_scom_quit(MCM* mcm);
void nestMMU_Init(MCM* mcm);
void nestMMU_Quit(MCM* mcm);
extern "C" void xscom_quit(MCM* mcm);
extern "C" void mc_scom_quit(MCM* mcm);

// Memory system: SLB and TLB of a thread or processor.
void SLB_Init(ThreadState* T, PropertyList* plist);
void SLB_Quit(ThreadState* T);
void SLB_Reset(ThreadState* T);
TLB* TLB_new(TLB_config_s* config, ProcessorState* P, int letter, int kind);
void TLB_Quit(TLB* tlb);

// Execution loop: the thread job body, cycle loops, chunky time.
void PPC_Advance_Job(void* thread);
loop_struct* cycle_loop_new(ProcessorState* P, uint64_t cycles, void (*function)(void*),
                            void* argument);
void cycle_loop_set(loop_struct* loop, ProcessorState* P, uint64_t cycles);
void Thread_Periodic_Stats_Loop(void* thread);
void Thread_sync_time(ThreadState* T, const char* reason);

// Instruction tracing: closes the per-thread debug output files of a core.
void Close_Thread_Debug_Files(ProcessorState* P);

// Transactional memory: SIM_CTRL bits 0 and 1 choose the conflict mode of the
// machine's transactional-memory state when it is enabled.
void HTM_Set_Conflict_Mode_From_SIM_CTRL(ThreadState* T, uint64_t sim_ctrl);
htm_user_state_s* htm_new_user_state();
void htm_free_user_state(htm_user_state_s* state);

// Translator.
void emat_free(EMAT* emat);
void turbo_show_stats(ThreadState* T);
void turbo_Thread_Init(ThreadState* T, uint64_t srr1_mask);
void turbo_Thread_Quit(ThreadState* T);
void EMAT_KIPS();
struct pturbo_spin_lock* pturbo_spin_lock_new(const char* name);
void pturbo_spin_lock_free(struct pturbo_spin_lock* lock);
