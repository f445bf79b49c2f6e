// Binds the memory system's neighbour calls (memory/mem_env.h) to the
// subsystems that own them.
#include "memory/mem_env.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/exec.h"
#include "exec/iop_pool.h"
#include "isa/operands.h"
#include "fixedpoint/semantics.h"
#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "machine/time_domain.h"
#include "observe/triggers.h"
#include "observe/plugin_accessors.h"
#include "observe/plugin_events.h"
#include "machine/generic_machine.h"
#include "machine/memory_devices.h"
#include "machine/memory_map.h"
#include "machine/machine_env.h"
#include "memory/cache_store.h"
#include "memory/emat.h"
#include "memory/erat.h"
#include "processor/htm.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "foundation/property_list.h"
#include "memory/xlate_cache.h"
#include "memory/xlate_debug.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "turbo/trace.h"
#include "turbo/turbo.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "tsim/tsim.h"

#include <tcl.h>

// Exception numbers cross between the memory system and the exception code as plain integers and
// are cast without translation. If the two sets of constants ever drift apart, these checks stop
// the build instead of letting a wrong interrupt be raised.
static_assert((int)MEM_EXCPT_DATA_STORAGE == (int)EXCPT_DATA_STORAGE, "exception type numbers");
static_assert((int)MEM_EXCPT_INSTRUCTION_STORAGE == (int)EXCPT_INSTRUCTION_STORAGE,
              "exception type numbers");
static_assert((int)MEM_EXCPT_DATA_SEG_FAULT == (int)EXCPT_DATA_SEG_FAULT, "exception type numbers");
// mem_machine_mode returns the machine's mode as a bare int, which the memory system compares with
// its own constants, so these values have to be equal.
static_assert((int)MEM_MODE_SIMPLE == (int)MODE_SIMPLE && (int)MEM_MODE_CYCLE == (int)MODE_CYCLE &&
                  (int)MEM_MODE_WARMUP == (int)MODE_WARMUP &&
                  (int)MEM_MODE_FULL == (int)MODE_FULL && (int)MEM_MODE_CACHE == (int)MODE_CACHE,
              "simulation mode numbers");

namespace {

// Indexed directly by mem_po, so the order must follow that enum exactly. A missing entry at the
// end would not fail to compile: it would be filled with 0 and mem_option would silently test
// option number 0.
constexpr uint32_t po_of[MPO_COUNT] = {
    PO_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION,
    PO_WRITE_THRU_LSWD_ARX,
    PO_CACHE_INHIBITED_LSWD_ARX,
    PO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI,
    PO_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION,
    PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION,
    PO_LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY,
    PO_INHIBITED_MEMORY_MUST_BE_ALIGNED,
    PO_UNCACHED_FLOAT_DOUBLE_MUST_BE_ALIGNED,
    PO_POWERPC_V2,
    PO_POWERPC_V206,
    PO_LOAD_ALGEBRAIC_MUST_BE_CACHE_ENABLED,
    PO_ALLOW_UNALIGNED_LD_ST_MULT,
    PO_LPES_1_REMOVED,
    PO_NIVRA_VIRTUAL_REAL_MODE,
    PO_SUPPORTS_WIMG_M_BIT,
    PO_SUPPORTS_WIMG_W_BIT,
    PO_SUPPORTS_RMSC,
    PO_LUMET_VMX,
    PO_IGNORE_ERATS_FOR_HULVEK,
    PO_PP_IS_3_BITS,
    PO_NIVRA_RADIX,
    PO_IGNORE_TLBS_FOR_HULVEK,
    PO_CHECK_FOR_STALE_TLB_ENTRIES,
    PO_LPCR_HR_SHOULD_MATCH_PATE_HR,
    PO_SLB_1M,
};

// Indexed by mem_it in enum order. The values are bit masks, not indexes: mem_iop_has_type tests
// them against the instruction's type flags.
constexpr it_code_type it_of[MIT_COUNT] = {
    IT_LOAD,
    IT_STORE,
    IT_CACHE,
    IT_FLOAT,
    IT_VSX,
    IT_VMX32,
    IT_VMX128,
    IT_VECTOR,
    IT_COPY_PASTE,
    IT_AMO_LOAD_STORE,
    IT_LOAD_STORE_FLOAT_PAIR,
    IT_LARX_STCX,
    IT_VSX_VMX_LD_ST_L,
    IT_LXVDSX,
    IT_VMX_LD_ST_LFT,
    IT_VMX_LD_ST_RHT,
    IT_DCBZ,
    IT_LOAD_STORE_MULTIPLE,
    IT_LOAD_STORE_STRING,
    IT_LOAD_STORE_Q,
    IT_COPROCESSOR_ST,
    IT_ALGEBRAIC,
    IT_CACHE_INHIB_LOAD_STORE,
    IT_TM,
};

// Indexed by mem_dbg and read only by mem_debug_on. The order has to follow the enum here too.
constexpr uint32_t dbg_of[MDBG_COUNT] = {
    DEBUG_XLATE_EXTENDED, DEBUG_XLATE_EXTENDED_PRINT, DEBUG_MEM_REFS, DEBUG_HULVEK,
    DEBUG_EMAT_DETAILS,   DEBUG_EMAT_RADIX,           DEBUG_HTM,
};

// Passes through the chip's bus and gives null when either the chip or the bus is missing. Callers
// here test the result before they take a field of the map.
MemoryMap* memory_map_of(MCM* mcm) { return (mcm && mcm->mbus) ? mcm->mbus->memory_map : nullptr; }

// An instruction-level read (register read triggers fire) when the thread is
// interpreting an instruction, else the plain value.
#define IREAD(T, NAME) \
  ((T)->curinst ? (uint64_t)iGET_##NAME((T)->curinst) : (uint64_t)tRAW_GET_##NAME(T))

std::string vformat(const char* format, va_list ap) {
  // Errors, panics and warnings are formatted here and cut at 4095 characters. mem_print has its
  // own path because its texts can be longer.
  char buf[4096];
  vsnprintf(buf, sizeof buf, format, ap);
  return buf;
}

const char* radix_cause_text(uint64_t dsisr) {
  // Matches the whole value, not single bits. A value with two causes set at once, such as
  // 0x48000000, falls to the default and yields an empty text.
  switch (dsisr) {
    case 0x40000000:
      return "DSISR_PAGE_FAULT_EXCEPTION";
    case 0x08000000:
      return "DSISR_PROTECTION_EXCEPTION";
    case 0x10000000:
      return "DIRECT_STORE_OR_NO_EXEC_OR_GUARDED";
    case 0x00080000:
      return "DSISR_BAD_MMU_CONFIGURATION_EXCEPTION";
    case 0x00020000:
      return "DSISR_PROCESS_OR_SEGMENT_TABLE_XLATE_EXCEPTION";
    case 0x20000000:
      return "DSISR_GUEST_HOST_ATTR_CONFLICT_EXCEPTION";
    default:
      return "";
  }
}

}  // namespace

// --- the instruction record ---------------------------------------------------

ThreadState* mem_iop_thread(IOPDesc* iop) { return iop->T; }
AXD* mem_iop_data_axd(IOPDesc* iop) { return &iop->data_axd; }
AXD* mem_iop_addr_axd(IOPDesc* iop) { return &iop->addr_axd; }
int mem_iop_has_exception(IOPDesc* iop) { return iop->exception != nullptr; }
uint32_t mem_iop_first_exception_subtype(IOPDesc* iop) {
  // Reports only the first exception in the chain. The result 0 may mean no exception or a subtype
  // of 0, so use mem_iop_has_exception to tell them apart.
  return iop->exception ? (uint32_t)iop->exception->subtype : 0;
}
void mem_iop_discard_exceptions(IOPDesc* iop) { Discard_Instruction_Bound_Exceptions(iop, 1); }
void mem_iop_set_partially_executed(IOPDesc* iop) { iop->Partially_Executed = 1; }
int mem_iop_has_type(IOPDesc* iop, mem_it f) {
  // A record without instruction information has no types at all, so every such question is
  // answered with 0.
  return (iop->instinfo && (iop->instinfo->inst_type_flags & it_of[f])) ? 1 : 0;
}
uint32_t mem_iop_idata_length(IOPDesc* iop) {
  return iop->instinfo ? (uint32_t)iop->instinfo->idata_length : 0;
}
uint32_t mem_iop_instbody(IOPDesc* iop) { return (uint32_t)iop->instbody; }
const char* mem_iop_mnemonic(IOPDesc* iop) { return iop->instinfo ? iop->instinfo->name : nullptr; }
// Reads the instruction word through the operand layout of dcbt whatever the instruction is. The
// result means something only if the caller already knows the word has that form.
uint32_t mem_iop_touch_hint(IOPDesc* iop) { return OperandsOf<II_dcbt>{iop->instbody}.th(); }
int mem_iop_cached_fpscr(IOPDesc* iop, uint64_t* value) {
  // When nothing is cached the result is 0 and *value is left untouched, so the caller must not
  // use it in that case.
  if (!iop->fpscr_is_cached) return 0;
  *value = iop->fpscr_cached_value;
  return 1;
}
PowerPCException* mem_iop_exceptions(IOPDesc* iop) { return iop->exception; }
IOPDesc* mem_temp_iop(ThreadState* T) {
  // One scratch record per host thread, set up afresh on each call. The next call on the same host
  // thread overwrites it, so the pointer must not be kept across a second call; being
  // thread_local, it is not shared between host threads.
  static thread_local IOPDesc scratch;
  INITIAL_IOP(&scratch, T);
  return &scratch;
}

// --- the thread and its processor ---------------------------------------------

uint64_t mem_read_reg(ThreadState* T, mem_reg r) {
  // The instruction-level getters are used while an instruction is current and the raw ones
  // otherwise. The PC is the exception and is always read raw. A register not listed gives 0
  // without an error, so a new mem_reg value needs a case both here and in peek_reg.
  switch (r) {
    case MREG_MSR:
      return T->curinst ? iGET_MSR(T->curinst) : tRAW_GET_MSR(T);
    case MREG_LPCR:
      return IREAD(T, LPCR);
    case MREG_HRMOR:
      return IREAD(T, HRMOR);
    case MREG_URMOR:
      return IREAD(T, URMOR);
    case MREG_SMFCTRL:
      return IREAD(T, SMFCTRL);
    case MREG_LPIDR:
      return IREAD(T, LPIDR);
    case MREG_PIDR:
      return IREAD(T, PIDR);
    case MREG_PTCR:
      return IREAD(T, PTCR);
    case MREG_SDR1:
      return IREAD(T, SDR1);
    case MREG_SIM_CTRL:
      return IREAD(T, SIM_CTRL);
    case MREG_SIM_CTRL1:
      return IREAD(T, SIM_CTRL1);
    case MREG_PC:
      return tRAW_GET_PC(T);
    case MREG_AMR:
      return IREAD(T, AMR);
    case MREG_IAMR:
      return IREAD(T, IAMR);
    default:
      return 0;
  }
}

// The cells themselves: no read trigger fires (none of these registers
// takes a trigger; the MSR's would fire through mem_read_reg), and no
// instruction record is needed.
static __attribute__((always_inline)) inline uint64_t peek_reg(ThreadState* T, mem_reg r) {
  // Must list the same registers as mem_read_reg, because a missing case would quietly read as 0
  // through one function and correctly through the other.
  switch (r) {
    case MREG_MSR:
      return tRAW_GET_MSR(T);
    case MREG_LPCR:
      return tRAW_GET_LPCR(T);
    case MREG_HRMOR:
      return tRAW_GET_HRMOR(T);
    case MREG_URMOR:
      return tRAW_GET_URMOR(T);
    case MREG_SMFCTRL:
      return tRAW_GET_SMFCTRL(T);
    case MREG_LPIDR:
      return tRAW_GET_LPIDR(T);
    case MREG_PIDR:
      return tRAW_GET_PIDR(T);
    case MREG_PTCR:
      return tRAW_GET_PTCR(T);
    case MREG_SDR1:
      return tRAW_GET_SDR1(T);
    case MREG_SIM_CTRL:
      return tRAW_GET_SIM_CTRL(T);
    case MREG_SIM_CTRL1:
      return tRAW_GET_SIM_CTRL1(T);
    case MREG_PC:
      return tRAW_GET_PC(T);
    case MREG_AMR:
      return tRAW_GET_AMR(T);
    case MREG_IAMR:
      return tRAW_GET_IAMR(T);
    default:
      return 0;
  }
}

uint64_t mem_peek_reg(ThreadState* T, mem_reg r) { return peek_reg(T, r); }

void mem_peek_regs(ThreadState* T, const mem_reg* regs, int n, uint64_t* out) {
  // Fills out[i] from regs[i] in the same order, so out needs room for n values. Reading several
  // registers in one call saves a call for each of them.
  for (int i = 0; i < n; i++) out[i] = peek_reg(T, regs[i]);
}

// Unlike mem_option, this does not test for a missing processor, so the thread must already be
// attached to one.
uint64_t mem_real_mode_mask(ThreadState* T) { return T->processor->real_mode_mask; }

static void note_page_size(PAGE_SIZES_USED* used, unsigned bits) {
  if (!used) return;
  // The size is given as a power of two: 12 means 4096 bytes and 16 means 65536. Each size sets
  // its own flag once and for good, and a size outside the list is recorded as PAGE_undefined
  // instead of being dropped.
  switch (bits) {
    case 12:
      used->PAGE_4K = 1;
      break;
    case 14:
      used->PAGE_16K = 1;
      break;
    case 16:
      used->PAGE_64K = 1;
      break;
    case 17:
      used->PAGE_128K = 1;
      break;
    case 18:
      used->PAGE_256K = 1;
      break;
    case 20:
      used->PAGE_1M = 1;
      break;
    case 21:
      used->PAGE_2M = 1;
      break;
    case 24:
      used->PAGE_16M = 1;
      break;
    case 28:
      used->PAGE_256M = 1;
      break;
    case 30:
      used->PAGE_1G = 1;
      break;
    case 34:
      used->PAGE_16G = 1;
      break;
    default:
      used->PAGE_undefined = 1;
      break;
  }
}

void mem_note_page_size(ThreadState* T, bool host, bool guest, unsigned bits) {
  ProcessorState* P = T ? T->processor : nullptr;
  if (!P) return;
  // Host and guest are independent, so one call can mark the same size in both records. A record
  // that was not allocated is skipped inside note_page_size.
  if (host) note_page_size(P->hpagesizes, bits);
  if (guest) note_page_size(P->gpagesizes, bits);
}
int mem_option(ThreadState* T, mem_po o) {
  return T->processor && T->processor->options[po_of[o]] ? 1 : 0;
}
int mem_standalone_mode(ThreadState*) { return standalone_mode; }
// A thread without a machine is treated as running in simple mode.
int mem_machine_mode(ThreadState* T) { return T->M ? (int)T->M->current_mode : MEM_MODE_SIMPLE; }
GenericMachine* mem_thread_machine(ThreadState* T) { return T->M; }
MemoryMap* mem_thread_memory_map(ThreadState* T) {
  return T->mcm ? MCM_Memory_Map(T->mcm) : nullptr;
}
int mem_store_gate_idle(ThreadState* T) {
  MemoryMap* map = mem_thread_memory_map(T);
  // Answers 1 when a store need not wait: in modes above the turbo warm-up mode, without a memory
  // map or gate, or when the gate is idle. The order of the tests matters, since map is checked
  // before its stcx_gate is read.
  return mem_machine_mode(T) > MEM_MODE_TURBO_WARMUP || !map || !map->stcx_gate ||
         gate_is_idle(map->stcx_gate);
}
MCM* mem_thread_mcm(ThreadState* T) { return T->mcm; }

ThreadState* mem_machine_thread0(GenericMachine* M) {
  // Does not look the thread class up itself. Until the machine's major_thread has been filled in,
  // as menv_machine_thread does, the answer is null even if threads exist.
  if (!M || !M->devmgr || M->major_thread < 0) return nullptr;
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_thread, 0));
}

int mem_machine_is_standalone(GenericMachine*) { return standalone_mode; }
uint32_t mem_thread_cur_pid(ThreadState* T) { return (uint32_t)T->cur_pid; }

void mem_delay_job(ThreadState* T) {
  time_domain* td = T->processor ? T->processor->cpu_time_domain : nullptr;
  // A missing time domain and a scale of 0 both count as 1, so the job always gives up at least 10
  // ticks. A zero delay would let a waiting loop spin without simulated time moving on. With a
  // scale of 4 the delay is 40 ticks.
  uint64_t scale = (td && td->ts_td.scale_factor) ? td->ts_td.scale_factor : 1;
  current_delay_ticks(10 * scale);
}

const char* mem_thread_name(ThreadState* T) { return T->name ? T->name : ""; }

int mem_thread_name_needed(ThreadState* T) {
  GenericMachine* M = T->M;
  // The thread's name is worth printing only if messages could otherwise be confused: with more
  // than one processor in the machine or more than one thread on this core.
  bool many_processors = M && M->devmgr && M->major_processor >= 0 &&
                         DeviceMgr__GetDeviceCount(M->devmgr, (uint32_t)M->major_processor) > 1;
  return (many_processors || (T->processor && T->processor->num_threads > 1)) ? 1 : 0;
}

IOPDesc* mem_thread_curinst(ThreadState* T) { return T->curinst; }
IOPDesc* mem_thread_swap_curinst(ThreadState* T, IOPDesc* iop) {
  // Hands back the previous record so the caller can restore it afterwards. The swap also changes
  // how mem_read_reg reads, because that function chooses its getters by whether curinst is set.
  IOPDesc* old = T->curinst;
  T->curinst = iop;
  return old;
}
void mem_disassemble(IOPDesc* iop, char* buf, int size) { disassemble(buf, size, iop, 1); }

const char* mem_time_string(ThreadState* T) {
  // The text lives in one buffer per host thread and is replaced by the next call, so two times
  // cannot be used in one print call. A 64-bit number has at most 20 decimal digits, which fits in
  // 32 bytes.
  static thread_local char text[32];
  tsim_struct* sim = T->M ? T->M->sim : nullptr;
  snprintf(text, sizeof text, "%llu", sim ? (unsigned long long)sim->now : 0ull);
  return text;
}

uint32_t mem_thread_id_in_core(ThreadState* T) { return T->thread_id_in_core; }
uint32_t mem_thread_id_in_machine(ThreadState* T) { return (uint32_t)T->thread_id_in_machine; }
uint32_t mem_thread_obj_id(ThreadState* T) { return (uint32_t)T->obj_id; }
uint64_t mem_thread_instruction_number(ThreadState* T) { return T->Instruction_Number; }
uint32_t mem_threads_in_htm_mode(ThreadState* T) {
  // A count below zero is reported as 0, since the cast to unsigned would otherwise turn it into a
  // huge number of threads.
  return T->M && T->M->num_threads_in_htm_mode > 0 ? (uint32_t)T->M->num_threads_in_htm_mode : 0;
}
void mem_set_pending_write_value(ThreadState* T, uint64_t value) { T->pendingWriteValue = value; }

uint64_t mem_current_tick(ThreadState* T) {
  tsim_struct* sim = T->M ? T->M->sim : nullptr;
  // Treats a missing kernel as an error and reports it, whereas mem_time_string prints 0 without a
  // message.
  if (!sim) {
    SIM_ERROR("tsim in machine is NULL!!!!");
    return 0;
  }
  return sim->now;
}

int mem_in_chunky_mode(ThreadState* T) { return T->in_chunky_mode ? 1 : 0; }
void mem_sync_time(ThreadState* T, const char* why) { Thread_sync_time(T, why); }
Xlate_Debug* mem_thread_xlate_debug(ThreadState* T) { return T->xlate_debug; }

ERAT_Struct* mem_core_erats(ThreadState* T, int is_instruction, uint32_t* n) {
  ProcessorState* P = T->processor;
  // The count is set to 0 along with the null result, so a caller that loops over n entries does
  // nothing when there is no processor.
  if (!P) {
    *n = 0;
    return nullptr;
  }
  *n = is_instruction ? P->num_ierats : P->num_derats;
  return is_instruction ? P->ierats : P->derats;
}

// All three outputs are always written. Without a processor the name is null, the large-page
// setting is 0 and the MSR mask falls back to a fixed default that differs between the instruction
// and data sides.
void mem_processor_erat_config(ProcessorState* P, int is_instruction, const char** name,
                               uint64_t* large_page, uint64_t* msr_mask) {
  *name = P ? P->name : nullptr;
  *large_page = P ? (is_instruction ? P->ierat_mapped_large_page : P->derat_mapped_large_page) : 0;
  *msr_mask = P ? (is_instruction ? P->I_ERAT_MSR_MASK : P->D_ERAT_MSR_MASK)
                : (is_instruction ? 0x50000000000040A0ull : 0x5000000000004090ull);
}

// Calls a translation-array trigger's Tcl procedure with the words of the
// event (its prefix and text) as separate arguments: the words go as a list,
// so no text of the event is evaluated as script.
static void invoke_trigger_proc(const char* kind, const char* proc, const std::string& words) {
  Tcl_Interp* interp = pelko_common.interp;
  Tcl_Obj* args = Tcl_NewStringObj(words.c_str(), -1);
  Tcl_Obj* cmd = Tcl_NewListObj(0, nullptr);
  // Fresh Tcl objects have no owner, so a reference is taken on both before use. The one on args
  // must last until the loop below is done, because elems points into that object's own list.
  Tcl_IncrRefCount(args);
  Tcl_IncrRefCount(cmd);
  Tcl_ListObjAppendElement(interp, cmd, Tcl_NewStringObj(proc, -1));
  Tcl_Obj** elems = nullptr;
  int n = 0;
  // If the event text is not a well-formed Tcl list, no words are appended and the procedure is
  // called without arguments.
  if (Tcl_ListObjGetElements(interp, args, &n, &elems) == TCL_OK)
    for (int i = 0; i < n; i++) Tcl_ListObjAppendElement(interp, cmd, elems[i]);
  // The procedure runs at global level, whatever script happens to be active. An error in it is
  // printed and goes no further, so a faulty trigger does not stop the simulated access.
  if (Tcl_EvalObjEx(interp, cmd, TCL_EVAL_GLOBAL) != TCL_OK)
    SIM_PRINT("%s trigger %s: %s\n", kind, proc, Tcl_GetStringResult(interp));
  Tcl_DecrRefCount(cmd);
  Tcl_DecrRefCount(args);
}

void mem_erat_trigger(ThreadState* T, ERAT_Struct* erat, const char* text) {
  ERAT_Trigger_Invoke(T, erat, text);
}

// Evaluates the ERAT's Tcl procedure with the event text, prefixed by the
// procedure and the machine, chip module, core, thread and ERAT names. The
// words are passed as a list, so no text of the event is evaluated as script.
extern "C" void ERAT_Trigger_Invoke(ThreadState* T, ERAT_Struct* erat, const char* text) {
  // Every condition must hold: a trigger that exists, is enabled and names a procedure, and an
  // interpreter to run it. Otherwise the event is dropped without a message.
  if (!erat || !erat->trig || !erat->trig->enable || !erat->trig->tcl_proc || !pelko_common.interp)
    return;
  // Builds the leading words, for example "sim m0 mcm 0 cpu 1 thread 0 erat" and the ERAT's name,
  // with a closing space so the event text starts a new word. Missing parts of the thread fall
  // back to 0. The prefix is cut at 511 characters.
  char prefix[512];
  snprintf(prefix, sizeof prefix, "sim %s mcm %d cpu %d thread %d erat %s ",
           (T && T->M && T->M->name) ? T->M->name : "", (T && T->mcm) ? T->mcm->myChipNum : 0,
           (T && T->processor) ? T->processor->core_id : 0, T ? (int)T->thread_id_in_core : 0,
           erat->name);
  invoke_trigger_proc("ERAT", erat->trig->tcl_proc, std::string(prefix) + text);
}

emat_s** mem_thread_emats(ThreadState* T) { return reinterpret_cast<emat_s**>(T->emats); }
// Gives the address of the thread's own field, so what the caller writes takes effect in the
// thread directly.
int* mem_thread_emat_needs(ThreadState* T) { return &T->emat_needs; }
uint32_t mem_thread_htm_doomed(ThreadState* T) { return T->htm_tdoomed ? 1 : 0; }
uint32_t mem_thread_htm_number(ThreadState* T) { return (uint32_t)T->htm_transaction_number; }

void mem_htm_record_failure(ThreadState* T, uint64_t cause, uint64_t address, int exact, int reason,
                            uint64_t msr) {
  htm_record_failure(T, cause, address, exact, reason, msr);
}

uint32_t mem_machine_thread_count(ThreadState* T) {
  GenericMachine* M = T->M;
  // A thread outside a registered machine counts as the only one. This agrees with
  // mem_machine_thread, which returns T itself for index 0 in that case, so a loop over all
  // threads still visits the current one.
  if (!M || !M->devmgr || M->major_thread < 0) return 1;
  return DeviceMgr__GetDeviceCount(M->devmgr, (uint32_t)M->major_thread);
}

uint64_t* mem_machine_turbo_xlimit(ThreadState* T) {
  // Returns the address of the configured limit so that callers can change it as well as read it;
  // null when the thread has no machine.
  return T->M ? &T->M->mach_conf.turbo_xlimit : nullptr;
}

ThreadState* mem_machine_thread(ThreadState* T, uint32_t i) {
  GenericMachine* M = T->M;
  if (!M || !M->devmgr || M->major_thread < 0) return i == 0 ? T : nullptr;
  // Indexes past the end give null instead of being passed on to the registry.
  if (i >= DeviceMgr__GetDeviceCount(M->devmgr, (uint32_t)M->major_thread)) return nullptr;
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_thread, i));
}

void** mem_mcm_ipt_slot(MCM* mcm) {
  MemoryMap* map = memory_map_of(mcm);
  // Returns the address of the map's field, not its content, so the memory system can both read
  // and replace the table. Null here means there is no map; a valid slot that holds null means no
  // table is attached yet.
  return map ? &map->ipt : nullptr;
}

void** mem_mcm_segtab_slot(MCM* mcm) {
  MemoryMap* map = memory_map_of(mcm);
  return map ? &map->segtab : nullptr;
}

GenericMachine* mem_mcm_machine(MCM* mcm) { return mcm ? mcm->M : nullptr; }

// --- the translation cache ---------------------------------------------------------

Xlate_Cache** mem_thread_xlate_cache(ThreadState* T) { return &T->xlate_cache; }

int mem_translation_cache_setting(ThreadState* T) {
  return T->M && T->M->mach_conf.translation_cache ? 1 : 0;
}

int mem_page_table_listeners() {
  // Event_PTE_Access and Event_RTPTE_Access are raised from the road.
  return PE_Listening(PE_PTE_Access) || PE_Listening(PE_RTPTE_Access);
}

const uint64_t* mem_clock(ThreadState* T) {
  // A thread without a clock gets the address of a constant zero, so the returned pointer can
  // always be read. With a clock, the pointer leads to the live tick count and later reads through
  // it see time advance.
  static const uint64_t no_clock = 0;
  return T->M && T->M->sim ? &T->M->sim->now : &no_clock;
}

void mem_reset_fetch_axd(IOPDesc* iop, EA pc) { IOP_Reset_Fetch_AXD(iop, pc); }

int mem_iop_plain_access(IOPDesc* iop) {
  // These instruction types have rules of their own for alignment, size, atomicity or caching. An
  // instruction with any of them is not plain, and neither is one without instruction information.
  // Ordinary loads and stores, including floating-point ones, remain plain because their flags are
  // absent from the mask.
  constexpr it_code_type own_rules =
      IT_CACHE | IT_COPY_PASTE | IT_AMO_LOAD_STORE | IT_LOAD_STORE_FLOAT_PAIR | IT_LARX_STCX |
      IT_VSX_VMX_LD_ST_L | IT_LXVDSX | IT_VMX_LD_ST_LFT | IT_VMX_LD_ST_RHT | IT_DCBZ |
      IT_LOAD_STORE_MULTIPLE | IT_LOAD_STORE_STRING | IT_LOAD_STORE_Q | IT_COPROCESSOR_ST |
      IT_CACHE_INHIB_LOAD_STORE;
  return iop->instinfo && !(iop->instinfo->inst_type_flags & own_rules) ? 1 : 0;
}

uint8_t* mem_plain_ram_page(ThreadState* T, PA page) {
  return static_cast<uint8_t*>(Memory_Plain_RAM_Page(T->memclient, page));
}

int mem_device_address(ThreadState* T, PA pa) {
  MemoryMap* map = T->mcm ? MCM_Memory_Map(T->mcm) : nullptr;
  // Three outcomes give 0: no entry for the address, the overflow entry that stands for unmapped
  // space, and an entry served by ordinary memory. Only a mapping with another interface counts as
  // a device.
  MapListElement* e = MemMap_SearchByAddr(map, pa);
  return e && e != map->internal_mappings->overflow && e->mmapi != &G_MMAPI_MEMORY;
}

// --- physical memory ------------------------------------------------------------

int mem_map_read(ThreadState* T, PA pa, int length, uint64_t* value, int with_effects) {
  return Read_Mapped_Memory_Reg(T->memclient, pa, length, value, 0, with_effects) ? 1 : 0;
}

int mem_map_write(ThreadState* T, PA pa, int length, uint64_t value, int with_effects) {
  return Write_Mapped_Memory_Reg(T->memclient, pa, length, value, 0, with_effects) ? 1 : 0;
}

uint8_t* mem_resolve(ThreadState* T, PA pa) {
  // Returns the start of the 4096-byte page, not the byte at pa. The caller adds the page offset
  // itself, as mem_ram_direct does.
  return static_cast<uint8_t*>(Resolve_Mapped_Memory(T->memclient, pa & ~0xFFFull));
}

uint8_t* mem_ram_direct(ThreadState* T, PA pa, uint64_t length) {
  GenericMachine* M = T->M;
  // A direct pointer is given only in modes up to simple and for a non-empty range that lies in
  // one memory region and one page. Null does not mean the address is bad, only that the access
  // must take the mapped route.
  if (!M || M->current_mode > MODE_SIMPLE || length == 0) return nullptr;
  const machine_config& c = M->mach_conf;
  // Shifting a 64-bit value by 64 or more is undefined in C++, so such a setting selects region 0
  // instead.
  uint64_t region = c.memory_region_id_shift < 64 ? pa >> c.memory_region_id_shift : 0;
  if (region >= c.num_of_memory_regions) return nullptr;
  const memory_region& r = c.memory_regions[region];
  // The region's end is inclusive, hence the -1: an access whose last byte is exactly r.end is
  // accepted.
  if (pa < r.start || pa + length - 1 > r.end) return nullptr;
  uint8_t* page = mem_resolve(T, pa);
  // The range may touch the end of the page but not cross it, because the next page may lie
  // elsewhere in host memory. At offset 0xFF8, 8 bytes reach 4096 and pass, while 16 bytes give
  // null.
  if (!page || ((pa & 0xFFF) + length) > 4096) return nullptr;
  return page + (pa & 0xFFF);
}

void mem_flush_translated_pages(ThreadState* T, PA pa, uint64_t length) {
  // The translation cache is told in every mode. Only the flush of translated code further down
  // depends on the mode.
  if (xlate_cache_watched_pages) Xlate_Cache_Memory_Written(T->M, pa, length);
  // The zero length must be ruled out before the loop, where pa + length - 1 would otherwise name
  // the byte before pa.
  if (length == 0 || !T->M) return;
  // Only the translating modes keep translated code.
  modeTypes mode = T->M->current_mode;
  if (mode != MODE_TURBO && mode != MODE_TURBO_PERF && mode != MODE_PTURBO &&
      mode != MODE_TURBO_WARMUP)
    return;
  MemoryMap* map = memory_map_of(T->mcm);
  // Visits each page the range touches, not just the first. A write of 8 bytes at 0x1FFC ends at
  // 0x2003, so pages 0x1000 and 0x2000 are both flushed.
  for (uint64_t page = pa & ~0xFFFull; page <= ((pa + length - 1) & ~0xFFFull); page += 4096)
    turbo_xlate_flush_for_pa(page, map ? map->ipt : nullptr, T->memclient);
}

int mem_access_checkers(ThreadState* T) {
  if (!T->M) return 0;
  // Combines the enabled checkers into one bit mask, so callers can test a single value and skip
  // both checks when it is 0.
  return (T->M->mach_conf.cache_contained_checker_enable ? MEM_CHECK_CACHE_CONTAINED : 0) |
         (T->M->mach_conf.page_cache_mode_checker_enable ? MEM_CHECK_PAGE_CACHE_MODE : 0);
}

void mem_cc_check_access(ThreadState* T, PA pa, int kind) {
  if (T->processor) cc_CheckAccess(T->processor->cache_container, pa, kind);
}

void mem_page_check(ThreadState* T, AXD* axd) {
  // page_check is set only if the machine was configured with this checker, so the pointer decides
  // whether anything is checked.
  if (T->processor && T->processor->page_check)
    PageCheckCacheableAccess(static_cast<PageCacheableCheck_s*>(T->processor->page_check), axd);
}

int mem_htm_read(IOPDesc* iop, AXD* axd, uint64_t* value) {
  return HTM_PA_Read_Memory_Reg(iop, axd, value);
}

int mem_htm_write(IOPDesc* iop, AXD* axd, uint64_t value) {
  return HTM_PA_Write_Memory_Reg(iop, axd, value);
}

// --- triggers and stopping ------------------------------------------------------

uint32_t mem_stop_flag() { return stop_simulation; }

int mem_trigger_check(ThreadState* T, uint64_t address, int length, int kind, uint32_t func,
                      int fire) {
  // Every data access passes here: a machine without memory triggers
  // answers at once.
  if (!T->M || !T->M->triggerTable || !T->M->triggerTable->numberOfMemoryTriggers) return 0;
  return Trigger_Memory__Check_Addr(T->M, T, address, length, kind, (int)func, T->obj_id,
                                    T->Instruction_Number, fire);
}

bool mem_trigger_watches_page(ThreadState* T, EA ea, PA pa, bool fetch) {
  // Asks about a whole page, not one access, and fires nothing. For both addresses the all-ones
  // value means unknown and never matches.
  const TriggerTable* t = T->M ? T->M->triggerTable : nullptr;
  if (!t) return false;
  if (fetch) {
    if (!t->numberOfRealPCTriggers || !t->RealPC_HashTable || pa == ~0ull) return false;
    // Instruction fetches are matched by real address only. The loop walks all real-PC triggers
    // and compares page numbers, so a trigger at 0x12345 also marks a fetch page that begins at
    // 0x12000.
    for (const HASH2_Header* h = t->RealPC_HashTable->first; h; h = h->order_next)
      if ((h->key1 >> 12) == (pa >> 12)) return true;
    return false;
  }
  if (!t->numberOfMemoryTriggers) return false;
  // Each address is widened to its full page: 0x12345 becomes 0x12000 to 0x12FFF. The last
  // argument tells effective addresses (1) from real ones (0), and a hit on either one is enough.
  return (ea != ~0ull && Trigger_Memory__Watches_Range(t, ea & ~0xFFFull, ea | 0xFFF, 1)) ||
         (pa != ~0ull && Trigger_Memory__Watches_Range(t, pa & ~0xFFFull, pa | 0xFFF, 0));
}

uint32_t mem_trigger_generation(ThreadState* T) {
  return T->M && T->M->triggerTable ? T->M->triggerTable->watch_generation : 0;
}

int mem_check_dawr(IOPDesc* iop, EA ea, AXD* axd, int x) {
  // With both match enables of DAWRX0 off the watchpoint cannot match.
  constexpr uint64_t DAWRX_DW_DR = 0x60;
  if (!(iop->T->_DAWRX0.value & DAWRX_DW_DR)) return 0;
  return CheckDAWR(iop, ea, axd, x);
}

int mem_reject_foreign(uint32_t flags, IOPDesc* iop, AXD* axd, PA, uint32_t* status) {
  // The callee reports through an int while the interface uses an unsigned value, so a local
  // stands between them. It starts at 0, and the caller's status is written even if the access is
  // not rejected.
  int st = 0;
  int r = Reject_Foreign_Op_Access(flags, iop, axd, &st);
  *status = (uint32_t)st;
  return r;
}

// --- interrupts ---------------------------------------------------------------------

void mem_interrupt(mem_int kind, IOPDesc* iop, AXD* axd, EA address, uint32_t func,
                   uint32_t subtype) {
  exception_subtype est = (exception_subtype)subtype;
  // Not every kind uses every argument: alignment ignores the access descriptor, an instruction
  // storage interrupt ignores the address and function, and a page fault ignores the subtype. An
  // unknown kind raises nothing.
  switch (kind) {
    case MINT_ALIGNMENT:
      interrupt_AlignmentException(iop, address, 0, (int)func, est);
      break;
    case MINT_DSI_ACCESS:
      interrupt_DataStorageAccess(iop, axd, address, (int)func, est);
      break;
    case MINT_DSI_PROTECTION:
      interrupt_DataStorageProtection(iop, axd, address, (int)func, est);
      break;
    case MINT_DSI_SEGMENT:
      interrupt_DataStorageSegmentFault(iop, axd, address, (int)func, est);
      break;
    case MINT_ISI:
      interrupt_InstStorage_ISI(iop, axd, est);
      break;
    case MINT_PAGE_FAULT:
      interrupt_DataStoragePageFault(iop, axd, address, (int)func);
      break;
    default:
      break;
  }
}

void mem_interrupt_radix(IOPDesc* iop, AXD* axd, uint32_t flags, uint32_t subtype, uint64_t dsisr,
                         EA address, int host_level) {
  // During a nested walk axd may describe an inner access. The interrupt is then raised for the
  // parent access that the program made, while axd itself is still passed along separately as the
  // access that failed.
  AXD* top = axd->ParentAXD ? axd->ParentAXD : axd;
  interrupt_StoragePageFaultRadix(iop, top, flags, (exception_subtype)subtype, dsisr,
                                  radix_cause_text(dsisr), address, axd, host_level);
}

int mem_interrupt_radix_asdr(IOPDesc* iop, AXD* axd, uint32_t flags, uint32_t subtype,
                             uint64_t dsisr, EA address, AXD* asdr, int host_level,
                             int asdr_undefined) {
  // Works like mem_interrupt_radix, except that the caller picks the descriptor passed in the
  // later position instead of having axd used for it.
  AXD* top = axd->ParentAXD ? axd->ParentAXD : axd;
  PowerPCException* e =
      interrupt_StoragePageFaultRadix(iop, top, flags, (exception_subtype)subtype, dsisr,
                                      radix_cause_text(dsisr), address, asdr, host_level);
  // All ones marks every bit of the ASDR as undefined. No exception record may come back, so it is
  // tested before use, and the result tells the caller whether there is one.
  if (e && asdr_undefined) e->ASDR_undefined = ~0ull;
  return e ? 1 : 0;
}

void mem_interrupt_bad_address(IOPDesc* iop, PA pa, int is_write) {
  interrupt_BadAddress(iop, pa, is_write);
}

void mem_interrupt_htm_op_failure(IOPDesc* iop, uint64_t cause, uint64_t pc, int exact,
                                  int reason) {
  interrupt_HTM_Op_Failure(iop, (int)cause, pc, exact, reason);
}

// --- messages -----------------------------------------------------------------------

bool mem_memory_kept_until_exit(void) { return pelko_memory_kept_until_exit() != 0; }

void mem_error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  // The finished text is passed as an argument to "%s" and not as the format, so a percent sign in
  // it is printed as it stands. The panic and warning functions do the same.
  sim_do_error(__FILE__, __LINE__, "%s", text.c_str());
}

void mem_panic(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  sim_do_panic(__FILE__, __LINE__, "%s", text.c_str());
}

void mem_warning(int level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  sim_do_warning(level, "%s", text.c_str());
}

void mem_print(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char small[1024];
  // The first vsnprintf uses up the argument list it is given. It works on a copy so that ap is
  // still fresh if the text has to be formatted a second time.
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // vsnprintf returns the full length without the terminator, so 1023 characters still fit in the
  // small buffer and 1024 do not. A negative result is a formatting error, and nothing is printed.
  if (n >= 0 && (size_t)n < sizeof small) {
    SIM_PRINT("%s", small);
  } else if (n >= 0) {
    // Long texts (debug-record slots) are printed in full.
    std::string big((size_t)n + 1, '\0');
    // The string was sized to n + 1 bytes from the first pass, so this second pass cannot cut the
    // text.
    vsnprintf(big.data(), big.size(), format, ap);
    SIM_PRINT_LONG_STRING(big.data());
  }
  va_end(ap);
}

int mem_debug_on(mem_dbg flag) { return DEBUG_ON(dbg_of[flag]) ? 1 : 0; }

const char* mem_print_header(ThreadState* T) {
  return Make_Print_Header(T ? T->M : nullptr, 0, nullptr);
}

// --- SLB and TLB of threads and cores ---------------------------------------------

void SLB_Init(ThreadState* T, PropertyList* plist) {
  int index = T->processor ? T->processor->core_id : -1;
  // The value is held unsigned, so a negative property turns into a very large number and is
  // caught by the limit below. Without a property list the thread gets no entries.
  uint64_t n = plist ? get_plist_int(plist, "processor", index, "number_of_SLB_Entries") : 0;
  if (n > 4096) n = 0;  // a bad value gives an SLB that never matches
  T->slb_entries = (int32_t)n;
  T->slb_table = reinterpret_cast<SLB_entry*>(SLB_Alloc(T, (int)n));
  // If the allocation fails, the count is cleared as well, so code that loops over slb_entries
  // never touches a null table.
  if (!T->slb_table) T->slb_entries = 0;
}

void SLB_Reset(ThreadState* T) {
  SLB_Clear_Table(reinterpret_cast<SLB*>(T->slb_table), T->slb_entries);
}

void SLB_Quit(ThreadState* T) {
  // The table is released with free, so SLB_Alloc has to obtain it from the matching allocator.
  // Clearing the pointer and the count afterwards makes a second call harmless.
  free(T->slb_table);
  T->slb_table = nullptr;
  T->slb_entries = 0;
}

TLB* TLB_new(TLB_config_s* config, ProcessorState* P, int letter, int kind) {
  // Without a configuration the TLB gets 1024 entries, 4-way associative, which makes 256 sets,
  // with LRU replacement. Without a processor it belongs to no chip here and is named "nestMMU".
  return TLB_Create(P, P ? P->mcm : nullptr, P ? P->name : "nestMMU", letter, kind,
                    config ? config->entries : 1024, config ? config->associativity : 4,
                    config ? config->repl_policy : TLB_REPL_LRU,
                    config ? config->tlbie_clears_class : 0);
}

// The thread's EMAT array holds the translator's EMAT records.
void emat_free(EMAT* emat) { emat_free(reinterpret_cast<emat_s*>(emat)); }

// A SIM_CTRL write: its nesting-depth bits reach the transactional-memory model.
void htm_apply_sim_ctrl(ThreadState* T, uint64_t sim_ctrl);
void HTM_Set_Conflict_Mode_From_SIM_CTRL(ThreadState* T, uint64_t sim_ctrl) {
  htm_apply_sim_ctrl(T, sim_ctrl);
}

// --- radix walks and the TLB ---------------------------------------------------------

TLB* mem_core_tlb(ThreadState* T) { return T->processor ? T->processor->tlb : nullptr; }

uint64_t mem_tlb_add_msr_check_bits(ThreadState* T) {
  return T->processor ? (uint64_t)T->processor->TLB_ADD_MSR_CHECK_BITS : 0;
}

void mem_tlb_trigger(TLB* tlb, const char* text) { TLB_Trigger_Invoke(tlb, text); }
void mem_trace_tlbie(uint64_t rb) { trc_tlbie_held(rb); }

// Evaluates the TLB's Tcl procedure with the event text, prefixed by the
// machine, chip module, core and TLB names; the words go as a list, so no
// text of the event is evaluated as script.
extern "C" void TLB_Trigger_Invoke(TLB* tlb, const char* text) {
  // The same conditions as for an ERAT trigger: anything missing or disabled drops the event
  // silently.
  if (!tlb || !tlb->trig || !tlb->trig->enable || !tlb->trig->tcl_proc || !pelko_common.interp)
    return;
  ProcessorState* P = tlb->PS;
  // The machine is reached through the processor's chip. A TLB without a processor, which TLB_new
  // allows, therefore reports chip 0 and core 0.
  GenericMachine* M = (P && P->mcm) ? P->mcm->M : nullptr;
  char prefix[512];
  snprintf(prefix, sizeof prefix, "sim %s mcm %d cpu %d tlb %s ", (M && M->name) ? M->name : "",
           (P && P->mcm) ? P->mcm->myChipNum : 0, P ? P->core_id : 0, tlb->name ? tlb->name : "");
  invoke_trigger_proc("TLB", tlb->trig->tcl_proc, std::string(prefix) + text);
}

void mem_event_rtpte(IOPDesc* iop, AXD* axd) {
  // Only the first entry of hRTW is reported: the addresses for its three directory levels, the
  // address of its final entry, and the real address of the access.
  RTPTE_Event_Info info{axd->hRTW[0].RTPDE_ra_l1, axd->hRTW[0].RTPDE_ra_l2,
                        axd->hRTW[0].RTPDE_ra_l3, axd->hRTW[0].RTPTE_ra, axd->pa};
  Event_RTPTE_Access(iop, &info);
}

// --- segments, hashed page table and storage keys ----------------------------------

static_assert((int)MEM_EXCPT_DATA_STORAGE_KEY == (int)EXCPT_DATA_STORAGE_KEY &&
                  (int)MEM_EXCPT_DATA_PROTECTION == (int)EXCPT_DATA_PROTECTION &&
                  (int)MEM_EXCPT_INSTRUCTION_KEY == (int)EXCPT_INSTRUCTION_KEY &&
                  (int)MEM_EXCPT_INSTRUCTION_PROTECTION == (int)EXCPT_INSTRUCTION_PROTECTION,
              "exception type numbers");

namespace {
// Indexed by mem_hpo in enum order, like po_of. A few options appear in both tables because each
// is reached through its own enum, so a renamed or replaced option may need changing in both.
constexpr uint32_t hpo_of[MHPO_COUNT] = {
    PO_DEFINE_PAGE_SIZE_HID_LB,
    PO_DEFINE_PAGE_SIZE_DURVAIN_FIXED,
    PO_DEFINE_PAGE_SIZE_MIREO_FIXED,
    PO_DEFINE_PAGE_SIZE_NIVRA_FIXED,
    PO_SLB_1M,
    PO_IGNORE_TLBS_FOR_HULVEK,
    PO_CHECK_FOR_STALE_TLB_ENTRIES,
    PO_TLBE_NOT_BACKED_BY_PTE_IS_STALE,
    PO_RFC2207_CHECK_TLB_R_BIT,
    PO_QUILLET_INSTRUCTION_FETCH,
    PO_SUPPRESS_PTE_RC_FOR_ISI,
    PO_SDR1_RELAXED_ALIGNMENT,
    PO_EARLY_XLATE_EXCEPTIONS_EXIT,
    PO_NIVRA_HALT_XLATE_NULL_PTE_QUEUED_EXCP,
    PO_DCB_OPS_SET_PTE_REFERENCE,
    PO_CONFIG_NO_WIMG_RC_CHANGE,
    PO_RESERVATION_LOST_WHEN_R_C_CHANGED,
};
}  // namespace

int mem_hash_option(ThreadState* T, mem_hpo o) {
  return T->processor && T->processor->options[hpo_of[o]] ? 1 : 0;
}

SLB* mem_thread_slb(ThreadState* T, int* entries) {
  *entries = T->slb_table ? T->slb_entries : 0;
  // The count is 0 whenever there is no table, whatever slb_entries says, so the two results
  // always agree.
  return reinterpret_cast<SLB*>(T->slb_table);
}

uint32_t mem_storage_keys(ThreadState* T) {
  // A missing processor or a count of zero or less falls back to 32 keys.
  return T->processor && T->processor->number_of_storage_keys > 0
             ? (uint32_t)T->processor->number_of_storage_keys
             : 32u;
}

uint64_t mem_erat_add_msr_check_bits(ThreadState* T) {
  return T->processor ? (uint64_t)T->processor->ERAT_ADD_MSR_CHECK_BITS : 0;
}

uint64_t mem_pteg_search_mask(ThreadState* T) {
  // Without a machine the mask is all ones, which leaves every bit of the search address in place.
  return T->M ? T->M->mach_conf.PTEG_RA_search_mask : ~0ull;
}

void mem_event_pte(IOPDesc* iop, PA pa, uint64_t upper, uint64_t lower) {
  PTE_Event_Info info{pa, {upper, lower}};
  Event_PTE_Access(iop, &info);
}

void mem_pte_load_trigger(ThreadState* T, EA ea, PA pa) {
  if (!T->M) return;
  // Each buffer holds its longest text: an int needs at most 11 characters and the hexadecimal
  // addresses need 18, plus the terminator.
  char mcm[16], cpu[16], thread[16], e[32], p[32];
  snprintf(mcm, sizeof mcm, "%d", T->mcm ? T->mcm->myChipNum : 0);
  snprintf(cpu, sizeof cpu, "%d", T->processor ? T->processor->core_id : 0);
  snprintf(thread, sizeof thread, "%d", (int)T->thread_id_in_core);
  snprintf(e, sizeof e, "0x%016lX", (unsigned long)ea);
  snprintf(p, sizeof p, "0x%016lX", (unsigned long)pa);
  const char* words[] = {
      "sim", T->M->name ? T->M->name : "", "mcm", mcm, "cpu", cpu, "thread", thread, "ea", e, "pa",
      p};
  // The 12 must equal the number of entries in words. The words go as separate arguments, so an
  // empty machine name still takes up its own position.
  menv_fire_assoc_trigger(T->M, "PTE_LOAD", 12, words);
}

void mem_clear_reservation(ThreadState* T) { clear_reservation_bit(T->memclient); }

int mem_iop_has_softpatch_exception(IOPDesc* iop) {
  // Walks the whole chain, because a soft-patch exception may be queued behind others, where
  // mem_iop_first_exception_subtype would not see it.
  for (PowerPCException* e = iop->exception; e; e = e->_next)
    if (e->type == EXCPT_DENORM_SOFTPATCH || e->type == EXCPT_UC_DENORM_SOFTPATCH) return 1;
  return 0;
}

void mem_interrupt_key(IOPDesc* iop, AXD* axd, EA address, uint32_t func, uint32_t dsisr,
                       uint64_t srr1) {
  interrupt_DataStorageKey(iop, axd, address, (int)func, dsisr, srr1);
}

void mem_interrupt_machine_check_dar(IOPDesc* iop, EA dar, uint64_t srr1, int with_dsisr,
                                     uint32_t dsisr, uint32_t subtype) {
  // When with_dsisr is 0 a null pointer is passed, so that "no DSISR" stays distinct from a DSISR
  // of 0. Otherwise the pointer leads to this function's own parameter and is valid only during
  // the call.
  interrupt_MachineCheck_W_DAR(iop, dar, srr1, with_dsisr ? &dsisr : nullptr,
                               (exception_subtype)subtype);
}
