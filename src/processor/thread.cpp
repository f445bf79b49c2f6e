// Hardware threads: creation, initial MSR and PC, standalone state, teardown.
#include <cstdio>

#include "processor/iop_desc.h"
#include "foundation/alloc.h"
#include "foundation/base_object.h"
#include "foundation/debug_flags.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/spin_lock.h"
#include "machine/memory_map.h"
#include "memory/xlate_cache.h"
#include "memory/xlate_debug.h"
#include "memory/emat.h"
#include "processor/htm.h"
#include "memory/slb.h"
#include "registers/sim_ctrl_bits.h"
#include "processor/mcm.h"
#include "processor/processor_env.h"
#include "processor/processor_internal.h"
#include "registers/registers.h"

// The command language's "kips interval" setting changes it.
Cycle Default_PERIODIC_STATS_cycles = 20000000;

namespace {

// With EXEC_RECORD_BYTES at 8 << 20, this is 8,388,608 / 8 = 1,048,576 words.
constexpr uint64_t EXEC_RECORD_WORDS = EXEC_RECORD_BYTES / sizeof(uint64_t);

// Cycle loops hand their callback an untyped pointer; this adapter restores the type. The pointer
// must be the thread given to cycle_loop_new.
void heartbeat_body(void* thread) { Heartbeat_Loop(static_cast<ThreadState*>(thread)); }

// Changes the register's descriptor, not its value. A cell with no descriptor is skipped silently,
// so the registers must be defined first.
void set_descriptor_mask(Reg& cell, uint64_t mask) {
  if (cell.rti && cell.rti->rdte) cell.rti->rdte->implemented_bits_mask = mask;
}

}  // namespace

extern "C" {

// Sets bits 25, 23 and 13 and keeps the rest. Applying it twice gives the same result, so both
// Set_Initial_MSR and the standalone setup may use it.
uint64_t Stand_Alone_MSR(uint64_t msr) { return msr | 0x2802000ull; }

// Builds the value from scratch: of the old MSR, only ME can carry over. The cell is written
// directly, without going through _WriteMSR.
void Set_Initial_MSR(ThreadState* T) {
  ProcessorState* P = T->processor;
  uint64_t m = MSR_SF | MSR_HV;
  if (standalone_mode) m = Stand_Alone_MSR(m);
  // ME is set if it was set before or if bit 16 or 17 of SRR0 is on: an SRR0 of 0x10000 is enough,
  // one of 0x8000 is not.
  if ((T->_MSR.value & MSR_ME) || (T->_SRR0.value & 0x30000)) m |= MSR_ME;
  if (PO(P, PO_HYPER_HILE)) {
    bool le;
    // With PO_HYPER_HILE, the byte order comes from the processor's HID if either condition holds,
    // otherwise from this thread's SIM_CTRL. Without that option this function leaves the choice
    // out entirely.
    if ((T->_SIM_CTRL1.value & SIM_CTRL1_HID_HILE) || PO(P, PO_DIS_SIM_CTRL_HILE))
      le = (P->_HID.value & 0x0800000000000000ull) != 0;
    else
      le = (T->_SIM_CTRL.value & 0x40000) != 0;
    if (le) m |= MSR_LE;
  }
  // Descriptor and cell get the same value, so the recorded initial value agrees with what the
  // thread starts with.
  if (T->_MSR.rti && T->_MSR.rti->rdte) T->_MSR.rti->rdte->initial_value = m;
  T->_MSR.value = m;
  T->_MSR.value_has_been_assigned = 1;
}

// Reads MSR_IP from the MSR cell, so the MSR must already hold its starting value. Only the
// descriptor's initial value changes; the PC cell itself is not written.
void Set_Initial_PC(ThreadState* T) {
  if (T->_PC.rti && T->_PC.rti->rdte)
    T->_PC.rti->rdte->initial_value = (T->_MSR.value & MSR_IP) ? 0xFFF00100 : 0x100;
}

// Apart from the MSR, which is also written for real, this changes only the initial values in
// descriptors. The current contents of GPR 5, FPSCR, LPCR, PIDR and PTCR stay as they are.
void ThreadState__SetStandaloneModeInitialState(ThreadState* T) {
  if (T->_gpr[5].rti && T->_gpr[5].rti->rdte) T->_gpr[5].rti->rdte->initial_value = 0;
  uint64_t msr = Stand_Alone_MSR(T->_MSR.value);
  if (T->_MSR.rti && T->_MSR.rti->rdte) T->_MSR.rti->rdte->initial_value = msr;
  // The write is cut down to the bits Reg_Mask allows, while the descriptor above keeps the uncut
  // value.
  _WriteMSR(T, msr & Reg_Mask(T->_MSR), 0, 0, __FILE__, __LINE__);
  // A standalone program starts as a process does under the operating
  // system: rounding to nearest (FPSCR[RN] = 0). Starting it rounding toward
  // zero would make every C program's floating-point output differ from the
  // same binary's on the operating system (printf("%.6f", pi) = 3.141592).
  uint32_t fpscr = (uint32_t)T->_FPSCR.value;
  fpscr &= ~3u;
  // The low 32 bits are sign-extended into the 64-bit initial value: 0x80000003 becomes 0x80000000
  // after the RN bits are cleared and is stored as 0xFFFFFFFF80000000.
  if (T->_FPSCR.rti && T->_FPSCR.rti->rdte)
    T->_FPSCR.rti->rdte->initial_value = (uint64_t)(int64_t)(int32_t)fpscr;
  if (T->_LPCR.rti && T->_LPCR.rti->rdte) T->_LPCR.rti->rdte->initial_value = 0;
  if (T->_PIDR.rti && T->_PIDR.rti->rdte) T->_PIDR.rti->rdte->initial_value = 0;
  // PTCR belongs to the processor, so each of its threads stores the same zero into one shared
  // cell's descriptor.
  ProcessorState* P = T->processor;
  if (P && P->_PTCR.rti && P->_PTCR.rti->rdte) P->_PTCR.rti->rdte->initial_value = 0;
}

// Returns null when there is a single processor with a single thread, where a name would tell
// nothing apart. Otherwise the result is the thread's own string: callers must not free it or keep
// it past Thread_Quit.
const char* Thread_Print_Name(ThreadState* T) {
  if (!T) return nullptr;
  ProcessorState* P = T->processor;
  bool many_processors = processor_device_count(T->M) > 1;
  if (many_processors || (P && P->num_threads > 1)) return T->name;
  return nullptr;
}

void Thread_Restart_Jobs(ThreadState*) {}

// The processor's first thread must be initialised before its siblings, which take their command
// table and registers from it. The two loop pointers are tested before being set, so they must
// arrive null or pointing to live loops.
void Thread_Init(ProcessorState* P, unsigned index, ThreadState* T, PropertyList* plist) {
  GenericMachine* M = P->M;
  // 1. Links.
  T->processor = P;
  T->mcm = P->mcm;
  T->M = M;
  T->lpar_PS = P;
  T->partition = 0;
  T->thread_id_in_core = index;

  // 2. Device registration.
  if (M && M->devmgr) {
    // Without a device manager, thread_id_in_machine is not written and keeps whatever it held.
    uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
    T->thread_id_in_machine =
        (int32_t)DeviceMgr__AddDevice(M->devmgr, T, major, 0xFFFFFFFFu, nullptr);
  }
  T->external_decoder = nullptr;
  T->Desired_Instruction_Number = ~0ull;
  T->os_pid = T->os_tid = 0;

  // 3. Name.
  char name[256];
  // A processor named "cpu0" with two threads gives "cpu0:0" and "cpu0:1"; with one thread, the
  // thread is simply "cpu0". Longer names are cut at 255 characters.
  if (P->num_threads >= 2)
    snprintf(name, sizeof name, "%s:%u", P->name ? P->name : "", index);
  else
    snprintf(name, sizeof name, "%s", P->name ? P->name : "");
  // The name has to exist before the counters, the job and the memory client below, which are all
  // created with it.
  T->name = REMEMBER_STRING(name);
  T->obj_id = (int32_t)BaseObject__New(T->name, THREAD_BASE_OBJECT_TYPE, T);

  // 4. Commands: the table is built from the processor's type alone, so the
  // later threads of a processor share their first thread's.
  if (T != P->smt_threads)
    T->tcl_command_table = P->smt_threads[0].tcl_command_table;
  else
    T->tcl_command_table =
        processor_env.thread_commands ? processor_env.thread_commands(P->type) : nullptr;

  // 5. The thread's job and its gate.
  tsim_p sim = thread_tsim(T);
  if (sim) {
    T->P_Advance_counter = counter_new(sim, T->name);
    T->wake_me_up_if_my_priority_changes = 0;
    T->P_Advance_job =
        processor_env.thread_job ? job_new(sim, T->name, processor_env.thread_job, T) : nullptr;
    // The gate starts closed, so creating the thread does not by itself let it run.
    counter_set(T->P_Advance_counter, 1);
  }

  // 6-7. Counters and the execution-record buffer.
  T->check_pending_interrupt_for_wait = 0;
  T->cycles_to_delay = T->MFTB_cycle = T->cycles_in_sync = 0;
  T->executed_insn = T->halt_record = 0;
  // 8 MB, which most threads never write: a mapping of its own, whose pages
  // the system zeroes as records fill them (a heap block of that size would
  // cost each thread a page fault for its header at least).
  T->my_exec_record = static_cast<uint64_t*>(
      pelko_zalloc_table(EXEC_RECORD_WORDS * sizeof(uint64_t), "uint64_t", __FILE__, __LINE__));
  T->exec_record_head = T->exec_record_ptr = T->my_exec_record;
  // The limit is one past the last word. It stays null if the allocation failed, so no arithmetic
  // is done on a null pointer.
  T->my_exec_record_limit = T->my_exec_record ? T->my_exec_record + EXEC_RECORD_WORDS : nullptr;
  T->insn_exec_limit = DEFAULT_INSN_EXEC_LIMIT;
  T->thread_idle_cycle = 0;
  if (sim) T->record_full_counter = counter_new(sim, T->name);
  T->smt_extra = 0;

  // 8-10. SLB, memory client, registers.
  SLB_Init(T, plist);
  // Comes after naming because the client takes both the name and obj_id. Without a machine there
  // is no client, hence the test further down.
  if (M) T->memclient = MemoryClientCreate(M, T->mcm, T->name, T->obj_id);
  T->rf = Init_Register_File();
  // Siblings copy the first thread's registers, and define their own only if the copy reports
  // failure.
  if (T == P->smt_threads || !Copy_Thread_Registers(T, P->smt_threads)) Define_Thread_Registers(T);

  // 11-12.
  for (regAccess& a : T->_fpr_access) a = AC_BLANK;
  T->_FPR_INVALID_MAP.value = ~0ull;
  // These masks live in descriptors, so they are set after the registers are defined or copied.
  set_descriptor_mask(T->_SRR1, P->srr1_mask);
  set_descriptor_mask(T->_HSRR1, P->hsrr1_mask);
  if (T->memclient) {
    // The callback receives the thread as untyped data, so function and data are set together. The
    // lambda captures nothing, which lets it convert to a plain function pointer.
    if (PO(P, PO_CAN_WAIT_FOR_RESERVERATION)) {
      T->memclient->revoke_notify_function = [](MemoryClient*, void* data) {
        wait_lost_reservation_callback(data);
      };
      T->memclient->revoke_notify_data = T;
    }
    T->memclient->pic_target = T;
  }

  // 13. PIR.
  uint64_t thread_bits =
      plist ? get_plist_int(plist, "processor", P->core_id, "PIR_bits_for_thread") : 0;
  // The signed comparison turns a missing, zero or negative setting into 1, so the core number is
  // always shifted by at least one bit.
  if ((int64_t)thread_bits < 1) thread_bits = 1;
  // For core 3 with 2 thread bits this gives 12. With domain 1 and 8 processor bits, the value
  // below becomes 0x100 | 0xC = 0x10C.
  uint64_t pir = (uint64_t)P->core_id << thread_bits;
  // The default of -1 means that no domain number is added; 0 is a real setting and places the
  // domain at bit 0.
  int64_t processor_bits = plist ? (int64_t)get_plist_int_wd(plist, "processor", P->core_id,
                                                             "PIR_bits_for_processor", (uint64_t)-1)
                                 : -1;
  if (processor_bits != -1) pir |= (uint64_t)P->domain_id << processor_bits;
  if (T->_PIR.rti && T->_PIR.rti->rdte) T->_PIR.rti->rdte->initial_value = pir;

  // 14-15. Decrementer, instruction record.
  Init_Decrementer(T);
  ereg_dec(T);
  T->inst_time_start = 0;
  T->curinst = processor_env.new_instruction ? processor_env.new_instruction(T) : nullptr;

  // 16-17. Periodic statistics and heartbeat loops.
  if (!quiet_mode) {
    // The interval is copied, so changing the default later does not alter this thread's copy.
    T->PERIODIC_STATS_cycles = Default_PERIODIC_STATS_cycles;
    if (!T->period_stats_loop && sim && processor_env.cycle_loop_new &&
        processor_env.periodic_stats)
      T->period_stats_loop = processor_env.cycle_loop_new(P, T->PERIODIC_STATS_cycles,
                                                          processor_env.periodic_stats, T);
  }
  // Unlike the statistics loop, the heartbeat loop is made in quiet mode too. Its interval is 0
  // when there is no machine.
  if (!T->heartbeat_loop && sim && processor_env.cycle_loop_new)
    T->heartbeat_loop =
        processor_env.cycle_loop_new(P, M ? M->heartbeatInterval : 0, heartbeat_body, T);

  // 18-20. TFMR, translator state.
  T->tfmr_per_thread = 0;
  if (processor_env.thread_made) processor_env.thread_made(T, P->srr1_mask);
  T->emat_needs = 0;
  // Thread_Quit frees each non-null slot, so stale pointers must not remain here.
  for (EMAT*& e : T->emats) e = nullptr;
  T->tsp_handle = -1;

  // 21-23.
  PMC_start(T);
  SMTA_Init_Thread_Data_Structures(T);
  T->act_intq_lock = pturbo_spin_lock_new("Raise Exception");
  T->htm_user_state = htm_new_user_state();
  T->HA_Flushing = 0;
  T->HA_FlushAddr = 0;

  // 24-26.
  if (standalone_mode) ThreadState__SetStandaloneModeInitialState(T);
  Init_ExceptionPool(&T->Free_Exception_Pool_Thead_T);
  if (DEBUG_ON(DEBUG_XLATE_EXTENDED) || DEBUG_ON(DEBUG_XLATE_EXTENDED_PRINT))
    T->xlate_debug = Xlate_Debug_New();
}

// Releases what Thread_Init made but not the ThreadState itself, which stays with the caller. Most
// steps test their pointer first and clear it afterwards.
void Thread_Quit(ThreadState* T) {
  if (T->htm_user_state) {
    htm_free_user_state(T->htm_user_state);
    T->htm_user_state = nullptr;
  }
  pelko_free_table(T->my_exec_record, __FILE__, __LINE__);
  // All four pointers address the one buffer just freed, so they are cleared together.
  T->my_exec_record = T->exec_record_head = T->exec_record_ptr = T->my_exec_record_limit = nullptr;
  // The statistics hook runs while the registers, memory client and name still exist; the
  // execution records are already gone.
  if (processor_env.thread_stats) processor_env.thread_stats(T);
  if (T->heartbeat_loop) {
    loop_free(T->heartbeat_loop);
    T->heartbeat_loop = nullptr;
  }
  if (T->period_stats_loop) {
    loop_free(T->period_stats_loop);
    T->period_stats_loop = nullptr;
  }
  if (T->curinst) {
    // Exceptions bound to the instruction are discarded while it still exists, before its record
    // is released.
    Discard_Instruction_Bound_Exceptions(T->curinst, 0);
    if (processor_env.release_instruction) processor_env.release_instruction(T->curinst);
    T->curinst = nullptr;
  }
  // Records still queued on the thread would point at freed memory: release them.
  Reclaim_Thread_Exceptions(T);
  Quit_Decrementer(T);
  SLB_Quit(T);
  for (EMAT*& e : T->emats) {
    if (e) emat_free(e);
    e = nullptr;
  }
  if (T->memclient) {
    MemoryClientDelete(T->mcm, T->memclient);
    T->memclient = nullptr;
  }
  if (T->rf) {
    // The register cells are embedded in the thread, so the address range of the whole structure
    // covers the triggers on them. This must happen while the register file is alive.
    Register_File_Release_Triggers(T->rf, T, sizeof *T);
    UnDefine_Registers(T->rf);
    Quit_Register_File(T->rf);
    T->rf = nullptr;
  }
  if (T->P_Advance_job) {
    job_free(T->P_Advance_job);
    T->P_Advance_job = nullptr;
  }
  if (T->P_Advance_counter) {
    counter_free(T->P_Advance_counter);
    T->P_Advance_counter = nullptr;
  }
  if (T->record_full_counter) {
    counter_free(T->record_full_counter);
    T->record_full_counter = nullptr;
  }
  if (T->name) {
    // The object was registered under this name, so it is deleted before the string is given up.
    BaseObject__Delete((uint32_t)T->obj_id);
    FORGET_STRING(T->name);
    T->name = nullptr;
  }
  // By now the register file, memory client, loops and name are gone and their pointers null, so
  // the hook must not depend on them.
  if (processor_env.thread_quit) processor_env.thread_quit(T);
  PMC_stop(T);
  if (T->act_intq_lock) {
    pturbo_spin_lock_free(T->act_intq_lock);
    T->act_intq_lock = nullptr;
  }
  Quit_ExceptionPool(&T->Free_Exception_Pool_Thead_T);
  // A processor's first thread owns the command table its threads share.
  if (T->tcl_command_table && (!T->processor || T == T->processor->smt_threads) &&
      processor_env.release_commands)
    processor_env.release_commands(T->tcl_command_table);
  // Siblings only drop their pointer. Once the first thread has quit, the table is released and a
  // remaining sibling must not use its copy.
  T->tcl_command_table = nullptr;
  if (T->xlate_debug) {
    Xlate_Debug_Delete(T->xlate_debug);
    T->xlate_debug = nullptr;
  }
  Xlate_Cache_Delete(T);
}

}  // extern "C"
