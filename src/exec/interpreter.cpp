// The instruction-at-a-time interpreter: fetch, decode and execute one
// instruction of a thread, with the checks that follow it.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exec/exec_internal.h"
#include "exec/exec_env.h"
#include "exec/iop_pool.h"
#include "foundation/attention.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "machine/generic_machine.h"
#include "machine/trigger_table.h"
#include "memory/translate.h"
#include "processor/htm.h"
#include "memory/xlate_cache.h"
#include "memory/xlate_debug.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "registers/msr_bits.h"

// One bit per thread, counted from the most significant: thread 0 is 0x80000000 and thread 3 is
// 0x10000000. Only the low five bits of the thread number are used, so threads 0 and 32 share a
// bit.
volatile uint32_t zemlo_pending_IPIs = 0;

namespace {

constexpr uint64_t FPSCR_FEX = 0x40000000;

// The STOP_SIM_SIG bit alone does not count as a request; any other bit does.
bool Stop_Requested() { return (stop_simulation & ~(uint32_t)STOP_SIM_SIG) != 0; }

// An XCOFF program's emulated-call dispatcher: nonzero when it handled the word.
typedef int (*Xcoff_InvOp_FunctionP)(ThreadState* T, uint32_t word);

// Recording is off while the thread's record pointer is null. At the limit the thread is handed to
// Record_manage and nothing is written here, which keeps this function from storing past the
// buffer.
void Append_Execution_Record(ThreadState* T, InstrInfo* ii) {
  if (T->exec_record_ptr == nullptr) return;
  if (T->exec_record_ptr >= T->my_exec_record_limit) {
    if (exec_env.Record_manage) exec_env.Record_manage(T);
    return;
  }
  // Loads, stores and branches add no entry here. The floating-point and vector classes share one
  // value and all remaining classes the other.
  switch (ii->optype) {
    case OP_LOAD:
    case OP_STORE:
    case OP_BRANCH:
      return;
    case OP_FP:
    case OP_FMUL:
    case OP_FMADD:
    case OP_FDIV:
    case OP_FSQRT:
    case OP_VMS:
    case OP_VMC:
    case OP_VMF:
    case OP_VPM:
    case OP_VSP:
      *T->exec_record_ptr++ = 5;
      return;
    default:
      *T->exec_record_ptr++ = 0;
  }
}

// Transactional-memory and floating-point-enabled checks after an instruction;
// returns whether the trace checks follow.
bool Post_Instruction_HTM_Checks(IOPDesc* iop, uint64_t msr_before) {
  ThreadState* T = iop->T;
  InstrInfo* ii = iop->instinfo;
  it_code_type F = ii->inst_type_flags;
  // Single-stepping is judged by the MSR from before the instruction, as the instruction may
  // itself have changed SE.
  bool se = msr_before & MSR_SE;
  // A stepped write of the MSR by an SPR-type instruction leaves early on both paths, so the
  // floating-point check below is not reached. A mark of -1 runs the failure handling and
  // suppresses the trace; any other value goes straight on to the trace checks.
  if (se && (F & IT_ALTER_MSR) && (F & IT_SPR) && !(F & IT_INTERRUPT)) {
    if (T->htm_fail_handle_done == -1) {
      if (exec_env.htm_handle_failure) exec_env.htm_handle_failure(iop);
      return false;
    }
    return true;
  }
  // rfebb is traced unless the thread was in transactional state before it; its failure handling
  // runs either way.
  if (ii->idx == II_rfebb) {
    if (exec_env.htm_handle_failure) exec_env.htm_handle_failure(iop);
    return (msr_before & MSR_TS) != MSR_TS_T;
  }
  if (exec_env.htm_handle_failure) exec_env.htm_handle_failure(iop);
  // By default the trace checks follow only a transaction abort or an interrupt-type instruction
  // that alters the MSR.
  bool skip = !((F & IT_HTM_TABORT) || ((F & IT_INTERRUPT) && (F & IT_ALTER_MSR)));
  // For mtmsrd with these marks the old transaction state alone decides: transactional skips the
  // trace, anything else allows it.
  if (ii->idx == II_mtmsrd && (T->htm_fail_handle_done > 0 || T->htm_fail_handle_done == -2))
    skip = (msr_before & MSR_TS) == MSR_TS_T;
  // Read again, since the instruction or the failure handling may have changed the MSR. The
  // interrupt needs FEX together with at least one of FE0 and FE1, and a stepped mtmsrd is
  // excluded.
  uint64_t msr = iGET_MSR(iop);
  if (exec_env.iGET_FPSCR && (exec_env.iGET_FPSCR(iop) & FPSCR_FEX) &&
      (msr & (MSR_FE0 | MSR_FE1)) && !(ii->idx == II_mtmsrd && se)) {
    PowerPCException* e = interrupt_FloatingPointException(iop, 1);
    // For tresume. the transaction-state bits are added to the exception's clear mask. The
    // interrupt call may return null, hence the test.
    if (e && ii->idx == II_tresume_dot) e->exceptionClearBits |= MSR_TS;
  }
  return !skip;
}

void Trace_Checks(IOPDesc* iop, uint64_t msr_before, int ciabr_match) {
  ProcessorState* P = iop->T->processor;
  InstrInfo* ii = iop->instinfo;
  if (P == nullptr || !P->options[PO_PROCESS_TRACE_EXCEPTIONS] ||
      (ii->addl_type_flags & AT_NO_STEP_TRACE))
    return;
  if (exec_env.interrupt_TraceSingleStep == nullptr) return;
  // SE is taken from the old MSR and BE from the new one. An instruction that switches SE on is
  // thus not stepped itself, while a branch that leaves BE on is traced.
  uint64_t msr_after = iGET_MSR(iop);
  it_code_type F = ii->inst_type_flags;
  // At most one trace interrupt is raised. When a step or branch trace coincides with a CIABR
  // match, the match shows only in the subtype, EST_288; a match alone gives EST_279.
  if ((msr_before & MSR_SE) || ((F & (IT_BRANCH | IT_EVENT_BASED_BRANCH)) && (msr_after & MSR_BE)))
    exec_env.interrupt_TraceSingleStep(iop, ciabr_match == 1 ? EST_288 : EST_NONE);
  else if (ciabr_match == 1)
    exec_env.interrupt_TraceSingleStep(iop, EST_279);
}

}  // namespace

namespace {

// The checks before an instruction: a forced interrupt, a pending IPI, the
// thread's SMT enable; the record is reset. True when a forced interrupt took
// the instruction's place.
bool Instruction_Prologue(IOPDesc* iop) {
  ThreadState* T = iop->T;
  // Nothing has been reset at this point, so a forced interrupt leaves the record's earlier
  // descriptor contents in place.
  if (process_hulvek_IRPT_CTL_interrupt(iop)) return true;

  uint32_t ipi_bit = 0x80000000u >> (T->thread_id_in_machine & 31);
  // With EE off the bit stays set, and the interrupt is taken before a later instruction that
  // finds EE on.
  if ((zemlo_pending_IPIs & ipi_bit) && (iGET_MSR(iop) & MSR_EE)) {
    interrupt_IPI(T);
    // Atomic because the word is shared by all threads: a plain read and write back could lose a
    // bit set for another thread in between.
    __atomic_fetch_and(&zemlo_pending_IPIs, ~ipi_bit, __ATOMIC_RELAXED);
  }
  // Ages a mark left from before this instruction. A -1 seen later by Post_Instruction_HTM_Checks
  // was therefore set during this instruction, and -2 means an older one.
  if (T->htm_fail_handle_done == -1) T->htm_fail_handle_done = -2;
  if (!SMTA_Check_Thread_Enabled(T)) {
    sim_do_warning(2, "SMT enable not set for active thread! Setting enable flag.");
    SMTA_Set_Thread_Enabled(T);
  }

  // Record reset.
  iop->data_axd.length = -1;
  iop->data_axd.total_length = -1;
  iop->data_axd.register_size = -1;
  iop->data_axd.special_alignment = -1;
  // Set afresh each time, since StuffInstr leaves 0 in a record it has used.
  iop->length = 4;
  iop->addr_axd.Little_Endian_Access = 0;
  // Leftovers of the previous instruction go now, because Instruction_Execute takes a pending
  // exception as a reason not to run the routine.
  if (iop->exception) Discard_Instruction_Bound_Exceptions(iop, 1);
  // Taken after the IPI check, as that interrupt may have changed the MSR.
  iop->initial_msr = iop->realInitial_msr = iGET_MSR(iop);

  if (DEBUG_ON(DEBUG_XLATE_EXTENDED) || DEBUG_ON(DEBUG_XLATE_EXTENDED_PRINT)) {
    if (T->xlate_debug == nullptr) T->xlate_debug = Xlate_Debug_New();
  }
  // Once allocated, the debug record is reset for every instruction, even after the debug flags
  // are switched off.
  if (T->xlate_debug) Xlate_Debug_Reset(T->xlate_debug);
  return false;
}

}  // namespace

// The fetch through the translation road and the physical path, with the
// real-address triggers. False when the instruction ends here (*result is
// what run_one_instruction returns).
bool Instruction_Fetch_By_Road(IOPDesc* iop, uint32_t* result) {
  // The order is translation, triggers, memory read, byte order, then the second trigger lookup
  // and the IMC match. *result starts at 1 and becomes 0 only when a stop is requested after a
  // trigger; every other early end leaves the reason in iop->why or comes from the IMC match.
  ThreadState* T = iop->T;
  GenericMachine* M = T->M;
  ProcessorState* P = T->processor;
  *result = 1;
  IOP_Reset_Fetch_AXD(iop, T->_PC.value);
  if (PPC_MMU_AddressTranslate(0, iop, &iop->addr_axd) != MMU_SUCCESS) {
    iop->why = "Instruction Translation Fault";
    return false;
  }
  PA ra = iop->addr_axd.pa;
  // Real-address PC triggers are looked up only when the machine has some.
  const bool real_pc_triggers = M && M->triggerTable && M->triggerTable->numberOfRealPCTriggers;

  // The mark holds the address for which this lookup is due, and all ones means none. It is
  // cleared before the trigger runs, so one mark gives one lookup.
  if (T->RA_TriggeredByEA == iop->addr_axd.ea) {
    T->RA_TriggeredByEA = ~0ull;
    if (real_pc_triggers && exec_env.Trigger_RealPC__Find_And_Doit)
      exec_env.Trigger_RealPC__Find_And_Doit(M, T, ra);
    // The trigger's action may itself ask for a stop, so this is tested before the word is read.
    if (Stop_Requested()) {
      *result = 0;
      return false;
    }
  }
  // Only modes up to MODE_SIMPLE read the instruction here; without a machine the read goes ahead.
  if (M && M->current_mode > MODE_SIMPLE) {
    iop->why = "Cached Instruction Read Fails";
    return false;
  }

  uint64_t buffer = 0;
  if (PA_Read_Memory_Effect(iop, &buffer, &iop->addr_axd, 1) != 0) {
    iop->why = "Instruction Read Fails";
    return false;
  }
  // The four bytes, the lowest address most significant.
  uint32_t word = (uint32_t)buffer;
  // In little-endian mode addi r3,0,1 lies in memory as 01 00 60 38 and arrives as 0x01006038; the
  // swap gives 0x38600001, the form the decoder expects.
  if (Is_Little_Endian_Access(iop, MMU_IFETCH)) word = __builtin_bswap32(word);
  iop->instbody = word;
  // The record is reused from one instruction to the next, so these marks must not carry over to
  // the new word.
  iop->update = iop->hei_evirt = iop->sign_ext = iop->reverse = 0;

  // Unlike the lookup above, this one needs no mark and runs for every fetch that gets this far,
  // with the word already in the record.
  if (real_pc_triggers && exec_env.Trigger_RealPC__Find_And_Doit) {
    exec_env.Trigger_RealPC__Find_And_Doit(M, T, ra);
    if (Stop_Requested()) {
      *result = 0;
      return false;
    }
  }
  // A return of 0 from the match check ends the instruction with *result still 1.
  if (P && P->check_imc_match && check_for_imc_match(iop) == 0) return false;
  return true;
}

// A processor without a decoder of its own, or no processor at all, gets the default one, so the
// result can be called without a null test.
InstructionDecode_FP Instruction_Decoder(ProcessorState* P) {
  return (P && P->Processor_Instruction_Decode)
             ? (InstructionDecode_FP)P->Processor_Instruction_Decode
             : DecodeInstr_Nivra;
}

// Chosen independently of the decoder, so a processor with a private table may still use the
// default decoder.
InstrInfo* Instruction_Table(ProcessorState* P) {
  return (P && P->instrinfo_table) ? P->instrinfo_table : instruction_info_table;
}

// The record of the fetched word; the data descriptor is reset for it.
InstrInfo* Instruction_Decode_Fetched(IOPDesc* iop) {
  ProcessorState* P = iop->T->processor;
  InstrInfo* ii = Instruction_Decoder(P)(Instruction_Table(P), iop->instbody);
  iop->instinfo = ii;
  if (DEBUG_ON(DEBUG_FETCH_INSTRUCTION)) {
    char text[200];
    disassemble(text, sizeof text, iop, (iop->initial_msr & MSR_SF) != 0);
  }
  // Must follow the decoding, as the data descriptor is set up from the record just found.
  IOP_Reset_Data_AXD(iop, ii);
  return ii;
}

namespace {

// An instruction without a semantic routine: an XCOFF program's emulated
// call, else the illegal-instruction interrupt.
uint32_t Execute_Undefined(IOPDesc* iop) {
  ThreadState* T = iop->T;
  auto handler = (Xcoff_InvOp_FunctionP)T->xcoff_invop_handler;
  // A nonzero answer means the emulated call is done: the PC moves on as after an ordinary
  // instruction and no interrupt is raised.
  if (handler && handler(T, iop->instbody)) {
    iSET_NEXT_PC(iop);
    iop->why = nullptr;
    return 1;
  }
  execute_illegal_instruction(iop);
  iop->why = "Illegal Instruction";
  return 1;
}

}  // namespace

// What follows a successful semantic routine: the commit event, the
// transaction count and checks, the trace interrupts, the Corvash line.
uint32_t Instruction_Epilogue(IOPDesc* iop, uint64_t msr_before, int ciabr_match) {
  ThreadState* T = iop->T;
  GenericMachine* M = T->M;
  // In cycle mode neither this event nor the pre-execution one is raised from here.
  if (!iop->in_cycle_mode && exec_env.Event_Instruction_Commit)
    exec_env.Event_Instruction_Commit(iop);
  // Only instructions in a transaction (transactional or suspended) count.
  if ((T->_MSR.value & MSR_TS) && exec_env.HTM_INCR_INSTR_COUNT) exec_env.HTM_INCR_INSTR_COUNT(iop);

  bool trace = true;
  // When the transaction check returns false the trace checks still run; only
  // Post_Instruction_HTM_Checks can hold them back.
  if (HTM_Doomed_Transaction_Check(iop)) trace = Post_Instruction_HTM_Checks(iop, msr_before);
  if (trace) Trace_Checks(iop, msr_before, ciabr_match);

  // A null reason marks success; the failure paths leave a text here.
  iop->why = nullptr;
  // Printed last, so that exceptions raised by the checks above appear on the same line.
  if (M && M->Corvash_mode) Print_Corvash_Trace(iop);
  return 1;
}

// The decoded instruction, with every check around its semantic routine.
uint32_t Instruction_Execute(IOPDesc* iop, InstrInfo* ii) {
  ThreadState* T = iop->T;
  GenericMachine* M = T->M;
  ProcessorState* P = T->processor;
  if (ii->semantic_routine == nullptr) return Execute_Undefined(iop);

  // An exception raised since the prologue ends the instruction before its routine, except for
  // these types, whose routines run with it pending.
  if (iop->exception && !(ii->inst_type_flags & (IT_FLOAT | IT_VMX32 | IT_VMX128 | IT_VSX |
                                                 IT_ZENTAR | IT_TM | IT_PBT | IT_BHRB)))
    return 1;

  // Charged before the event and the routine, so an instruction that fails further down has been
  // charged too.
  Instruction_Charge_Cycles(iop, P);
  if (!iop->in_cycle_mode && exec_env.Event_Instruction_PreExecution)
    exec_env.Event_Instruction_PreExecution(iop);
  // Read again because a listener of the event may have replaced the record or removed its
  // routine.
  ii = iop->instinfo;
  if (ii == nullptr || ii->semantic_routine == nullptr) {
    // A listener took the routine away: the instruction is not executed.
    SIM_ERROR("6. no semantic routine for %s", ii && ii->name ? ii->name : "(none)");
    iop->why = "Instruction Failed";
    return 1;
  }
  // The number is taken only when the routine is about to run, so instructions that ended earlier
  // use none up here.
  iop->seq = New_IOP_Global_Sequence_Number();
  if (M && M->current_mode == MODE_TURBO_PERF) Append_Execution_Record(T, ii);

  // Saved for the epilogue, which needs the SE and transaction bits from before the routine.
  uint64_t msr_before = iGET_MSR(iop);
  // Compared before the routine runs, as the routine may change the registers that the comparison
  // depends on; the answer is used only after success.
  int ciabr_match = CheckCIABR(iop, iop->addr_axd.ea, MMU_IFETCH);

  EXEStatus r = ii->semantic_routine(iop);

  // Triggers are handled before the status is tested, so a failed instruction has its trigger
  // handled as well.
  if (iop->have_trigger && exec_env.Handle_Trigger_After_Instruction)
    exec_env.Handle_Trigger_After_Instruction(iop);
  // A failure skips the whole epilogue: no commit event, no transaction count and no trace
  // interrupt.
  if (r != EXE_SUCCESS) {
    iop->why = "Instruction Failed";
    return 1;
  }
  return Instruction_Epilogue(iop, msr_before, ciabr_match);
}

namespace {

// Per record: an SPR, special or synchronising instruction that changes
// nothing the fast path relies on. Constant data: the run reads the entries
// of the records it meets, and start-up reads nothing.
struct Plain_Records {
  bool plain[NUM_II_ENTRIES];
};
// mtlr, mtctr and mtxer are listed but mtspr is not: its register number lies in the instruction
// word, so the record alone does not tell what it writes.
constexpr Plain_Records plain_records = [] {
  Plain_Records r{};
  for (int id : {II_mflr, II_mtlr, II_mfctr, II_mtctr, II_mfxer, II_mtxer, II_mfspr, II_mftb,
                 II_isync, II_sync, II_eieio})
    r.plain[id] = true;
  return r;
}();

}  // namespace

// Indexed by record number, with NUM_II_ENTRIES entries. The array is static and the caller must
// not free it.
const bool* Instruction_Plain_Records() { return plain_records.plain; }

namespace {

// Per record: the routine neither reads memory nor writes the data
// descriptor (register-only arithmetic, logic, compares, rotates, branches,
// floating-point and vector register operations): its record moves no data
// (no data length, data-access class "other", no memory or state-changing
// type flag).
constexpr it_code_type DATA_OR_STATE_FLAGS =
    IT_CACHE | IT_LOAD | IT_STORE | IT_SPECIAL | IT_SPR | IT_SYNC | IT_LARX_STCX |
    IT_LOAD_STORE_MULTIPLE | IT_LOAD_STORE_STRING | IT_DCBZ | IT_LOAD_STORE_FLOAT_PAIR |
    IT_LOAD_STORE_Q | IT_CACHE_INHIB_LOAD_STORE | IT_ST_DATA | IT_VMX_LD_ST_LFT | IT_VMX_LD_ST_RHT |
    IT_ELEMT_LD_ST | IT_REVERSE_LD_ST | IT_COPROCESSOR_ST | IT_LXVDSX | IT_QW_DABR_MATCH |
    IT_MF_SPR | IT_AMO_LOAD_STORE | IT_VIRTUAL_LOAD_STORE | IT_VSX_VMX_LD_ST_L | IT_COPY_PASTE |
    STATE_CHANGING | MAYBE_STATE_CHANGING;
// A class not named here counts as touching data, so a new class stays out of the data-free set
// until it is added.
constexpr bool Register_Only_Class(OPTypes_e op) {
  switch (op) {
    case OP_FX:
    case OP_MUL:
    case OP_DIV:
    case OP_FP:
    case OP_FMUL:
    case OP_FMADD:
    case OP_FDIV:
    case OP_FSQRT:
    case OP_BRANCH:
    case OP_CR:
    case OP_VMS:
    case OP_VMC:
    case OP_VMF:
    case OP_VPM:
    case OP_VSP:
      return true;
    default:
      return false;
  }
}
struct Data_Free_Records {
  bool data_free[NUM_II_ENTRIES];
};
// The counter follows the order of the .def file, so entry i belongs to record i of
// instruction_info_table. All four conditions must hold: an OP_FX record with a data length of 8
// stays false. Changes made to a table at run time do not show here.
constexpr Data_Free_Records data_free_records = [] {
  Data_Free_Records r{};
  int i = 0;
#define II(id, mn, mask, value, form, ipr, tmpl, op, it, at, dlen, tea, internal, tp, fpscr, sem, \
           sp)                                                                                    \
  r.data_free[i++] =                                                                              \
      Register_Only_Class(op) && ((it)&DATA_OR_STATE_FLAGS) == 0 && (dlen) == 0 && (tea) == 2;
#include "isa/instr_table.def"
#undef II
  return r;
}();

}  // namespace

const bool* Instruction_Data_Free_Records() { return data_free_records.data_free; }

// Returns 0 only when a stop is requested after a real-address trigger during the fetch. A 1 does
// not mean success: faults, failed routines and illegal instructions return it too.
extern "C" uint32_t run_one_instruction(IOPDesc* iop) {
  if (Instruction_Prologue(iop)) return 1;
  uint32_t result;
  if (!Instruction_Fetch_By_Road(iop, &result)) return result;
  return Instruction_Execute(iop, Instruction_Decode_Fetched(iop));
}

// Runs the word the caller has put in iop->instbody, without the prologue, the fetch, the events
// or the epilogue. Here 1 means success and 0 failure, unlike run_one_instruction. The thread may
// be null for the decoding, which then uses no processor and an MSR of 0.
extern "C" int StuffInstr(IOPDesc* iop) {
  ThreadState* T = iop->T;
  iop->initial_msr = T ? iGET_MSR(iop) : 0;
  InstrInfo* ii = Processor_Decode_Instruction(T ? T->processor : nullptr, iop->instbody);
  iop->instinfo = ii;
  iop->data_axd.type = (AXD_TYPE)0;
  iop->data_axd.wimg = 0;
  iop->data_axd.Little_Endian_Access = 0;
  iop->data_axd.instinfo = ii;
  iop->length = 0;  // the PC does not advance past a stuffed instruction
  if (ii == nullptr || ii->semantic_routine == nullptr) {
    execute_illegal_instruction(iop);
    iop->why = "Illegal Instruction";
    return 0;
  }
  if (ii->semantic_routine(iop) == EXE_SUCCESS) {
    iop->why = nullptr;
    return 1;
  }
  iop->why = "Instruction Failed";
  return 0;
}

extern "C" void execute_illegal_instruction(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t msr = T ? iGET_MSR(iop) : 0;
  char text[128];
  // Only a record with a print format can be disassembled; otherwise the text says invalid. The
  // longest disassembly, 99 characters, still fits in text with its brackets and blank.
  if (iop->instinfo && iop->instinfo->print_format) {
    char dis[100];
    disassemble(dis, sizeof dis, iop, (msr & MSR_SF) != 0);
    size_t n = strlen(dis);
    while (n && dis[n - 1] == ' ') dis[--n] = 0;
    snprintf(text, sizeof text, "[%s] ", dis);
  } else {
    snprintf(text, sizeof text, "[invalid]");
  }
  sim_do_warning(2, "[%s]: Invalid/unsupported instr 0x%08X%s", T && T->name ? T->name : "",
                 iop->instbody, text);
  sim_do_warning(2, " PC(EA): 0x%016lX PC(RA):0x%016lX MSR: 0x%016lX LR: 0x%016lX",
                 (unsigned long)iop->addr_axd.ea, (unsigned long)iop->addr_axd.pa,
                 (unsigned long)msr, (unsigned long)(T ? T->_LR.value : 0));
  if ((pelko_common.print_flags & 0x2) && T)
    sim_do_warning(2, " numInstructions = %ld", (long)T->Instruction_Number);
  // The time advances on both ways out, also when the option below prevents the interrupt.
  iop->Time_of_this_instruction += 1;
  ProcessorState* P = T ? T->processor : nullptr;
  // With this option the error is reported in place of the interrupt, so no exception is raised
  // here.
  if (P && P->options[PO_STOP_ON_ILLEGAL_INSTRUCTION]) {
    SIM_ERROR("Stopping execution.");
    return;
  }
  interrupt_IllegalInstruction(iop, "cannot decode instruction");
}

// One line per instruction: core, thread, effective and real address, word, mnemonic, operands and
// then the chained exceptions. A thread without a processor prints core 0.
extern "C" void Print_Corvash_Trace(IOPDesc* iop) {
  ThreadState* T = iop->T;
  SIM_PRINT(" %d, %d, 0x%016lX, 0x%016lX, 0x%08X, %s", T->processor ? T->processor->core_id : 0,
            T->thread_id_in_core, (unsigned long)iop->addr_axd.ea, (unsigned long)iop->addr_axd.pa,
            iop->instbody,
            iop->instinfo && iop->instinfo->name ? iop->instinfo->name : "no instruction");
  print_iparameter(iop);
  if (iop->exception) {
    const char* sep = ", ";
    for (PowerPCException* e = iop->exception; e; e = e->_next) {
      SIM_PRINT("%sException: (%s, %s, %s)", sep, Exception_Name(e), est_string(e->subtype),
                e->why ? e->why : "");
      sep = ", ";
    }
  }
  SIM_PRINT("\n");
}

// Does nothing until the thread's instruction count is above 0; a null record or thread is
// ignored.
extern "C" void TraceDebugHook(IOPDesc* iop) {
  if (iop && iop->T && iop->T->Instruction_Number > 0) PrintInstructionAndDumpState(iop);
}
