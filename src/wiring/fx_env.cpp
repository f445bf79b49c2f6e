/* The fixed-point semantics' bindings to their neighbours, through their
 * owners' headers. */
#include <cstring>

#include "accel/accel.h"
#include "accel/nest_mmu.h"
#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"
#include "fp/fp160.h"
#include "fp/fp_frame.h"
#include "fp/fpscr.h"
#include "fixedpoint/fx_env.h"
#include "foundation/device_registry.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/htm.h"
#include "observe/plugin_events.h"
#include "observe/triggers.h"
#include "processor/exception.h"
#include "firmware/firmware.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "tsim/tsim.h"
#include "turbo/trace.h"
#include "turbo/turbo.h"

/* ----- processor, partition and chip module ----- */

int fxenv_option(ThreadState* T, int po) {
  return (T && T->processor && po >= 0 && po < (int)PO_LAST) ? (T->processor->options[po] != 0) : 0;
}

uint64_t fxenv_get_PCR(IOPDesc* iop) {
  ProcessorState* P = iop->T->lpar_PS ? iop->T->lpar_PS : iop->T->processor;
  if (!P) return 0;
  Reg64& c = P->_PCR;
  uint64_t v = c.value;
  if (c.trig && Reg_Has_Read_Triggers(c.trig)) Invoke_Reg_Read_Triggers(iop, c.trig, v);
  return v;
}

int fxenv_core_id(ThreadState* T) { return T && T->processor ? T->processor->core_id : -1; }

uint32_t fxenv_reservation_granule(MCM* mcm) {
  return mcm && mcm->reservation_granule_size > 0 ? (uint32_t)mcm->reservation_granule_size : 128;
}

uint32_t* fxenv_stcx_fail_count(MCM* mcm) {
  return mcm ? &mcm->master_thread_stcx_fail_count : nullptr;
}

int fxenv_machine_mode(GenericMachine* M) { return M ? (int)M->current_mode : (int)MODE_SIMPLE; }
int fxenv_threads_in_htm_mode(GenericMachine* M) { return M ? M->num_threads_in_htm_mode : 0; }
void fxenv_set_bit_accurate_mode(GenericMachine* M, int on) {
  if (M) M->bit_accurate_mode = on;
}
uint32_t fxenv_cache_block_size(GenericMachine* M) {
  return M && M->mach_conf.cache_block_size > 0 ? (uint32_t)M->mach_conf.cache_block_size : 128;
}

int fxenv_mcm_count(GenericMachine* M) { return M ? (int)M->mach_conf.num_mcms : 0; }
MCM* fxenv_mcm(GenericMachine* M, int i) {
  if (!M || !M->mcm || i < 0 || (unsigned)i >= M->actual_num_mcms) return nullptr;
  return M->mcm[i];
}

static uint32_t thread_major(GenericMachine* M) {
  if (M->major_thread < 0) M->major_thread = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  return (uint32_t)M->major_thread;
}
void fxenv_nest_mmu_tlbie(ThreadState* T, uint64_t rb, int page_shift, uint32_t is, uint32_t lpid,
                          uint32_t pid, uint32_t lp, uint32_t b, uint32_t ric, uint32_t prs,
                          uint32_t r, uint32_t hv) {
  nestMMU_tlbie(T, rb, page_shift, is, lpid, pid, lp, b, ric, prs, r, hv);
}

void fxenv_nest_mmu_slbieg(ThreadState* T, uint64_t rb, uint32_t lpid, uint32_t pid) {
  nestMMU_slbieg(T, rb, lpid, pid);
}

int fxenv_coprocessor_paste(IOPDesc* iop, uint64_t pa) {
  int answer = COP_Paste_Request(iop, pa);
  return answer < 0 ? -1 : answer == COP_ACCEPTED;
}

uint32_t fxenv_thread_count(GenericMachine* M) {
  if (!M || !M->devmgr) return 0;
  return DeviceMgr__GetDeviceCount(M->devmgr, thread_major(M));
}
ThreadState* fxenv_thread(GenericMachine* M, uint32_t n) {
  if (!M || !M->devmgr) return nullptr;
  return (ThreadState*)DeviceMgr__GetDevice(M->devmgr, thread_major(M), n);
}

void fxenv_write_msr(ThreadState* T, uint64_t msr, uint64_t cfar, uint64_t next_pc,
                     const char* file, int line) {
  _WriteMSR(T, msr, cfar, next_pc, file, line);
}

void fxenv_bhrb_taken_branch(IOPDesc* iop, uint64_t from, uint64_t to, int link) {
  // The filter's own first test, without the call: MMCR0 has the BHRB off.
  if (!(iop->T->_MMCR0.value & 0x4000000)) return;
  BHRB_taken_branch_filter(iop, from, to, link);
}

/* ----- register triggers ----- */

void fxenv_read_triggers(IOPDesc* iop, Reg_Trigger_Desc* trig, uint64_t value) {
  if (Reg_Has_Read_Triggers(trig)) Invoke_Reg_Read_Triggers(iop, trig, value);
}
void fxenv_write_triggers(IOPDesc* iop, Reg_Trigger_Desc* trig, uint64_t* old_value,
                          uint64_t new_value) {
  if (Reg_Has_Write_Triggers(trig)) Invoke_Reg_Write_Triggers(iop, trig, old_value, new_value);
}

/* ----- event kernel ----- */

void fxenv_stcx_gate_enter(MemoryMap* map) {
  if (map && map->stcx_gate) gate_enter(map->stcx_gate);
}
void fxenv_stcx_gate_leave(MemoryMap* map) {
  if (map && map->stcx_gate) gate_leave(map->stcx_gate);
}

/* ----- transactional memory ----- */

void fxenv_htm_record_failure(ThreadState* T, uint64_t cause, uint64_t address, int exact,
                              int reason, uint64_t msr) {
  htm_record_failure(T, cause, address, exact, reason, msr);
}
int fxenv_htm_pa_in_footprint(IOPDesc* iop, uint64_t pa, int kind) {
  return Is_PA_To_HTM_Footprint(iop, pa, kind);
}
int fxenv_htm_reservation_taken_in_S(ThreadState* T) {
  return HTM_Extern_reservation_taken_in_S(T);
}
void fxenv_htm_record_reservation_taken_state(IOPDesc* iop, AXD* axd) {
  htm_record_reservation_taken_state(iop, axd);
}
int fxenv_htm_check_S_with_reservation_in_T(ThreadState* T) {
  return htm_check_S_with_reservation_in_T(T);
}
void fxenv_htm_check_touch_collision(IOPDesc* iop, uint64_t pa, int kind) {
  htm_check_touch_collision(iop, iop->T->thread_id_in_machine, pa, kind);
}
void fxenv_htm_clear_memory(IOPDesc* iop, AXD* axd, int length) {
  HTM_PA_Clear_Memory_Directly(iop, axd, length);
}

/* ----- memory ----- */

void fxenv_clear_physical(ThreadState* T, uint64_t pa, uint64_t length) {
  if (T && T->memclient && length) PA_set_memory_client(T->memclient, pa, length, 0);
}

/* ----- observation, idle skip, translator ----- */

void fxenv_event_magic_inst(ThreadState* T, uint32_t code) { Event_Magic_Inst(T, code); }
void fxenv_event_attn(ThreadState* T, uint32_t code) { Event_Attn_Inst(T, code); }
void fxenv_event_exception_return(ThreadState* T) { Event_Core_Exception_Return(T); }
void fxenv_event_mode_change(ThreadState* T, uint32_t mode) {
  if (AnyoneListening("Event_Core_Mode_Change")) Event_Core_Mode_Change(T, mode);
}
void fxenv_syscall_trigger(ThreadState* T, int32_t number) {
  Trigger_Syscall__Check(T->M, T, number);
}
void fxenv_event_sync(ThreadState* T, int kind) { Event_Core_Sync_Instruction(T, (uint32_t)kind); }
void fxenv_event_dcbz(ThreadState* T, uint64_t ea, uint64_t pa, uint64_t length) {
  Event_DCBZ_Start_End(T, ea, pa, (uint32_t)length);
}
int fxenv_assoc_trigger_armed(GenericMachine* M, const char* name) {
  if (!M || !M->triggerTable) return 0;
  if (Assoc_Trigger_Count(M->triggerTable) <= 0) return 0;
  return Assoc_Trigger_Search(M->triggerTable, name) != nullptr;
}
void fxenv_bogus_halt(ThreadState* T) { SimBogusHalt(T); }
void fxenv_translations_flush(GenericMachine* M) { turbo_xlate_flush(M); }
int fxenv_trace_branch_active(void) { return trc_is_active(EVT_BRANCH); }
void fxenv_trace_branch(IOPDesc* iop, uint64_t from, uint64_t to, int taken, uint32_t word,
                        int unconditional) {
  uint64_t pa = iop->addr_axd.pa;
  void* profile = prof_lookup(word, (uint32_t)((pa & 0xFFF) >> 2), pa & ~0xFFFull);
  // Written after the instruction's own record, once the instruction has run.
  trc_branch_held(from, to, taken, profile, word, unconditional);
}
void fxenv_record_manage(ThreadState* T) { Record_manage(T); }
int fxenv_core_icread(IOPDesc* iop) { return core_icread(iop); }

/* ----- firmware ----- */

uint32_t fxenv_support_call(IOPDesc* iop) { return SimSupport(iop); }
int fxenv_system_call(IOPDesc* iop) { return HandleSystemCall(iop); }

/* ----- floating point ----- */

int fxenv_fp_enabled_check(IOPDesc* iop) { return FP_ENABLED_CHECK(iop); }

uint64_t fxenv_load_single_float(uint32_t w) { return load_single_float(0, w); }
uint32_t fxenv_store_single_float(IOPDesc* iop, uint64_t v) { return store_single_float(iop, v); }

void fxenv_update_fpr_invalid_map(IOPDesc* iop, unsigned fpr, uint64_t value) {
  Update_FPR_Invalid_Map(iop, fpr, value);
}
