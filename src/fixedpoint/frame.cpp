/* The frame of the semantic routines: gates, GPR and condition-register
 * writes, effective-address generation, branch targets and MSR writes; and
 * the small operations the memory-access, cache, branch and system routines
 * share. */
#include <cstring>

#include "fixedpoint/fx_frame.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"
#include "processor/exception.h"

using namespace fx;

extern "C" {

// The bound is fixed at 21, so adding a name means raising it too, and inserting one in the middle
// shifts the index of those after it.
const char* const cacheOpName[21] = {
    "INVALID", "LOAD",  "STORE", "DCBT",  "DCBTP",  "DCBTST", "DCBST",
    "DCBF",    "DCBI",  "DCBZ",  "UC_LD", "UC_STR", "NMP",    "AMO",
    "ICBI",    "TLBIE", "TLBIA", "SYNC",  "PTESYN", "LWSYNC", "EIEIO",
};

/* ----- gates ----- */

boolean check_64bit_op_ok(IOPDesc* iop) {
  // Refuses only when the option is set and MSR[SF] is clear. The interrupt is raised here, so on
  // 0 the caller just stops.
  if (!option(iop, PO_NO_64BIT_OPS_IN_32BIT_MODE)) return 1;
  if (msr(iop) & MSR_SF) return 1;
  interrupt_UnimplementedInstruction(iop);
  return 0;
}

// The PCR restricts problem state alone: with MSR[PR] clear the gate passes without reading it. A
// set bit means the facility is disabled, and 0 is returned with the interrupt already raised.
boolean fx_pcr_gate(IOPDesc* iop, uint64_t bit, const char* reason) {
  if (!(msr(iop) & MSR_PR)) return 1;
  if (fxenv_get_PCR(iop) & bit) {
    interrupt_IllegalInstruction(iop, reason);
    return 0;
  }
  return 1;
}

boolean Check_PCR_V205(IOPDesc* iop) { return fx_pcr_gate(iop, PCR_205, "2.0.5 is disabled"); }
boolean Check_PCR_V206(IOPDesc* iop) { return fx_pcr_gate(iop, PCR_206, "2.0.6  is disabled"); }

boolean CHECK_FOR_UCODE(IOPDesc*) { return 0; }

// The warning is issued in every case, and a null iop is accepted for it. A result of 1 means an
// interrupt was raised and the caller must stop; 0 lets the invalid form execute.
boolean Invalid_Form(IOPDesc* iop, const char* description) {
  sim_do_warning(WARN_NORMAL, "Invalid Form of %s: %s",
                 !iop ? "no iop" : (iop->instinfo ? iop->instinfo->name : "no instruction"),
                 description);
  if (iop && option(iop, PO_INVALID_FORMS_ARE_ILLEGAL)) {
    interrupt_IllegalInstruction(iop, "illegal invalid form");
    return 1;
  }
  return 0;
}

// A result of 1 means the instruction has been dealt with: the transaction's failure is recorded
// and the PC stepped, so the caller must neither execute it nor step again. The failure is
// recorded before next_pc so that it carries this instruction's address.
boolean HTM_Check_Unsupported(IOPDesc* iop, const char* name) {
  uint64_t m = msr(iop);
  if (!in_transaction(m)) return 0;
  ThreadState* t = iop->T;
  if (DEBUG_ON(DEBUG_HTM) || DEBUG_ON(DEBUG_HTM_TRANSITION) || DEBUG_ON(DEBUG_HTM_FAILURE))
    sim_do_debug(DEBUG_NAME(DEBUG_HTM_FAILURE), t->processor, t,
                 "Thread %s, HTMTID_%08X. Unsupported instruction: '%s' in Transactional mode.",
                 t->name, (unsigned)t->htm_transaction_number, name);
  fxenv_htm_record_failure(t, HTM_CAUSE_DISALLOWED, t->_PC.value, 1, 0, m);
  next_pc(iop);
  return 1;
}

// Both paths return EXE_FAILURE; the option only chooses between reporting a simulator error and
// raising the interrupt.
EXEStatus Unsupported_Instruction(IOPDesc* iop, const char* reason) {
  if (option(iop, PO_STOP_ON_ILLEGAL_INSTRUCTION)) {
    sim_do_error("common/processor/semantics", __LINE__, "Stopping execution.");
    return EXE_FAILURE;
  }
  interrupt_IllegalInstruction(iop, reason);
  return EXE_FAILURE;
}

/* ----- register and condition-register writes ----- */

void SET_GPR(IOPDesc* iop, int n, uint64_t value) { set_gpr(iop, (unsigned)n, value); }

void UPDATE_EA(IOPDesc* iop, int ra, uint64_t ea) { set_gpr(iop, ra, ea); }

void SET_XER_FXCC(IOPDesc* iop, uint32_t value) { set_xer_fxcc(iop, value); }

// Replaces the top four bits and keeps the other 28: code 5 on a CR of 0x12345678 gives
// 0x52345678. The last parameter is not used.
void SET_CR0_value(IOPDesc* iop, uint32_t cr0, uint64_t) {
  Reg32& c = iop->T->_CR;
  cr_write(iop, (cr0 << 28) | (c.value & 0x0FFFFFFF), 0xF0000000u);
}

// The result is judged at the width of the current mode: 0x80000000 is negative in 32-bit mode but
// positive in 64-bit mode. FXCC is set before SO is merged, so it gets the bare comparison code
// while CR0 gets the code with SO.
void SET_CR0(IOPDesc* iop, int64_t result, uint64_t undefined_mask) {
  uint32_t code = fxops::cr0_code((uint64_t)result, sf(iop));
  set_xer_fxcc(iop, code);
  code |= xer_so(iop);
  SET_CR0_value(iop, code, undefined_mask);
}

void SET_CR0_For_DIVW(IOPDesc* iop, uint64_t result, uint64_t mask) {
  SET_CR0(iop, (int64_t)result, mask);
}
void SET_CR0_For_DIVD(IOPDesc* iop, uint64_t result, uint64_t mask) {
  SET_CR0(iop, (int64_t)result, mask);
}

/* ----- effective addresses ----- */

boolean EA_gen_x_loads_stores(IOPDesc* iop) { return ea_gen(iop, 0, true); }
boolean EA_gen_d_loads_stores(IOPDesc* iop) {
  return ea_gen(iop, OperandsOf<II_lwz>{word(iop)}.d(), false);
}
boolean EA_gen_ds_loads_stores(IOPDesc* iop) {
  // The field counts words. It is widened with its sign before the shift, so -2 becomes a byte
  // offset of -8, and the shift itself is done on an unsigned value.
  return ea_gen(iop, (uint64_t)(int64_t)OperandsOf<II_ld>{word(iop)}.ds() << 2, false);
}

// The sum wraps modulo 2^64, so a negative displacement can be passed as its two's complement. An
// RA of 0 contributes zero rather than GPR 0.
void Setup_Data_EA(IOPDesc* iop, uint32_t ra, uint64_t offset) {
  iop->data_axd.register_size = iop->instinfo ? (int16_t)iop->instinfo->idata_length : 0;
  fill_ea(iop, offset + gpr_or_zero(iop, ra));
}

/* ----- PC and MSR ----- */

void Set_Branch_Target(IOPDesc* iop, uint64_t target) { set_branch_target(iop, target); }

void Write_MSR_And_PC(IOPDesc* iop, uint64_t new_msr, uint64_t cfar_value, uint64_t new_pc) {
  ThreadState* t = iop->T;
  /* mtmsr (31/146) and mtmsrd (31/178) leave CFAR alone. */
  uint32_t w = word(iop), xo = (w >> 1) & 0x3FF;
  bool is_mtmsr = (w >> 26) == 31 && (xo == 146 || xo == 178);
  if (!is_mtmsr) write_reg(iop, t->_CFAR, cfar_value);
  // The new MSR, not the current one, sets the width of the PC: entering 32-bit mode cuts
  // 0x100001000 to 0x1000.
  uint64_t pc = (new_msr & MSR_SF) ? new_pc : (new_pc & 0xFFFFFFFFull);
  t->_PC.value = pc & Reg_Mask(t->_PC);
  t->_PC.value_has_been_assigned = 1;
  // Write triggers run before the MSR changes and are given the new value before it is masked to
  // the register's width.
  if (t->_MSR.trig) fxenv_write_triggers(iop, t->_MSR.trig, &t->_MSR.value, new_msr);
  fxenv_write_msr(t, new_msr & Reg_Mask(t->_MSR), cfar_value, pc, "common/processor/pc_i", 282);
}

/* ----- shared operations ----- */

int Check_Atomic_Access_WIMG(IOPDesc* iop) {
  // Only atomic accesses are checked, and d.wimg must already hold the page's attributes. Returns
  // 1 to go on, or 0 once an interrupt has been raised.
  AXD& d = iop->data_axd;
  if (d.type != AXD_TYPE_ATOMIC) return 1;
  if (option(iop, PO_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION) && (d.wimg & WIMG_W)) {
    if (option(iop, PO_WRITE_THRU_LSWD_ARX))
      interrupt_AlignmentException(iop, d.ea, 0, d.func, EST_083);
    else
      interrupt_DataStorageAccess(iop, &d, d.reported_ea, d.func, EST_227);
    return 0;
  }
  if ((d.wimg & WIMG_I) && option(iop, PO_CACHE_INHIBITED_LSWD_ARX)) {
    if (option(iop, PO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI))
      interrupt_DataStorageAccess(iop, &d, d.reported_ea, d.func, EST_228);
    else
      interrupt_AlignmentException(iop, d.ea, 0, d.func, EST_030);
    return 0;
  }
  return 1;
}

int Check_HV_Privileged(IOPDesc* iop) {
  ThreadState* t = iop->T;
  // With this option and LPCR bit, privileged non-hypervisor code gets an illegal-instruction
  // interrupt instead of the privileged one; problem state gets the privileged one either way.
  if (option(iop, PO_NIVRA_UNKNOWN_SPR_BIT10) && (read(iop, t->_LPCR) & 0x0000000000200000ull)) {
    uint64_t m = msr(iop);
    if (m & MSR_PR) {
      interrupt_PrivilegedInstruction(iop);
      return 0;
    }
    if (m & MSR_HV) return 1;
    // Set before the call so that the interrupt code can see it.
    iop->hei_evirt = 1;
    interrupt_IllegalInstruction(iop,
                                 "Nivra Hypervisor SPRs when MSR PR,HV=00 take Illegal interrupt ");
    return 0;
  }
  uint64_t m = msr(iop);
  if ((m & MSR_HV) && !(m & MSR_PR)) return 1;
  interrupt_PrivilegedInstruction(iop);
  return 0;
}

// Returns 1 whether or not the trap is taken, so the result doesn't tell them apart. The PC is
// stepped here only when there is no trap.
int Check_Trap_Condition(IOPDesc* iop, int64_t a, int64_t b) {
  if (fxops::trap_taken(OperandsOf<II_tw>{word(iop)}.to(), a, b))
    interrupt_TrapInstruction(iop);
  else
    next_pc(iop);
  return 1;
}

void Set_TSRL_Medium(IOPDesc* iop) {
  ThreadState* t = iop->T;
  const uint64_t medium = 0x0010000000000000ull;
  // Triggers run ahead of the write, while the register still holds its old value.
  if (t->_TSRL.trig) fxenv_write_triggers(iop, t->_TSRL.trig, &t->_TSRL.value, medium);
  COOKED_SET_TSRL(t, medium);
}

void Clear_Unwritten_String_GPRs(IOPDesc* iop, int first, int count) {
  if (!option(iop, PO_GPRS_UNDEFINED_FOR_LOAD_STRING_EXCEPTION) || count <= 0 || !iop->instinfo)
    return;
  const char* n = iop->instinfo->name;
  // strcmp gives 0 on a match, so this returns for everything except lswi and lswx.
  if (!n || (strcmp(n, "lswi") && strcmp(n, "lswx"))) return;
  // A start address that is a multiple of the unit leaves the registers alone: with a register
  // size of 4 the unit is 16, so 0x1010 returns and 0x1014 goes on. A zero unit skips the test and
  // with it a division by zero.
  int64_t unit = 4 * (int64_t)iop->data_axd.register_size;
  if (unit && (int64_t)iop->data_axd.start_ea % unit == 0) return;
  for (int i = 0; i < count; i++) {
    // The register list wraps after 31: first 30 and count 4 cover 30, 31, 0 and 1. A register
    // with no trace record counts as unwritten and is cleared.
    int r = (first + i) & 31;
    reg_trace_info* rti = iop->T->_gpr[r].rti;
    if (rti && rti->is_written) continue;
    set_gpr(iop, r, 0);
  }
}

// The switch applies effects on reservations, transactions and memory; then, from FX_MODE_WARMUP
// up, the callback decides the result. d.pa must already be translated. Without a machine the mode
// is simple and no transactional threads are assumed. Returns 1 on success and 0 when the callback
// answers anything but 0.
int Cache_Block_Operation(IOPDesc* iop, uint32_t cache_op, Cache_Op_FunctionP callback) {
  ThreadState* t = iop->T;
  GenericMachine* M = t->M;
  AXD& d = iop->data_axd;
  int mode = M ? fxenv_machine_mode(M) : FX_MODE_SIMPLE;
  int htm_threads = M ? fxenv_threads_in_htm_mode(M) : 0;
  switch (cache_op) {
    case DCBF:
      if (option(iop, PO_RESERVATION_LOST_FOR_DCBF) && t->memclient &&
          t->memclient->has_reservation)
        clear_reservation_bit(t->memclient);
      if (htm_threads) fxenv_htm_check_touch_collision(iop, d.pa, 3);
      break;
    case DCBI:
      if (htm_threads) fxenv_htm_check_touch_collision(iop, d.pa, 4);
      break;
    case ICBI:
      if (htm_threads) fxenv_htm_check_touch_collision(iop, d.pa, 6);
      break;
    case DCBZ: {
      // Rounding down with a mask needs a power-of-two length: 128 turns 0x1234 into 0x1200.
      if (d.total_length > 0) {
        uint64_t len = (uint64_t)d.total_length;
        d.length = d.total_length;
        d.ea &= ~(len - 1);
        d.pa &= ~(len - 1);
      }
      if (mode < FX_MODE_WARMUP) {
        uint64_t len = (uint64_t)(d.length > 0 ? d.length : 0);
        // A cache-inhibited block outside a transaction is cleared directly, even while other
        // threads are in transactional mode.
        bool ci_outside_tx = (d.wimg & WIMG_I) && !in_transaction(t->_MSR.value);
        if (htm_threads && !ci_outside_tx)
          fxenv_htm_clear_memory(iop, &d, (int)len);
        else
          fxenv_clear_physical(t, d.pa, len);
        // The event is sent only for a block that begins or ends a 4 KB page, such as 0x2000 or
        // 0x2F80 with a length of 128.
        if ((d.pa & 0xFFF) == 0 || ((d.pa + len) & 0xFFF) == 0)
          fxenv_event_dcbz(t, d.ea, d.pa, len);
      }
      break;
    }
    default:
      break;
  }
  if (mode < FX_MODE_WARMUP) return 1;
  // For DCBZ this repeats the rounding above, which changes nothing the second time.
  if (d.total_length > 0) {
    uint64_t len = (uint64_t)d.total_length;
    d.length = d.total_length;
    d.ea &= ~(len - 1);
    d.pa &= ~(len - 1);
  }
  return callback(t->memclient, &d, (uint64_t)(d.length > 0 ? d.length : 0)) == 0 ? 1 : 0;
}

/* The memory-client cache callbacks: caches are not modelled, so each one
 * answers "not done" (4) in the cache-modelling modes. */
uint32_t cache_op_touch(MemoryClient*, AXD*, uint64_t) { return MMU_FAILURE; }
uint32_t cache_op_touch_for_store(MemoryClient*, AXD*, uint64_t) { return MMU_FAILURE; }
uint32_t cache_op_store(MemoryClient*, AXD*, uint64_t) { return MMU_FAILURE; }
uint32_t cache_op_flush(MemoryClient*, AXD*, uint64_t) { return MMU_FAILURE; }
uint32_t cache_op_zero(MemoryClient*, AXD*, uint64_t) { return MMU_FAILURE; }
uint32_t cache_op_icbi(MemoryClient*, AXD*, uint64_t) { return MMU_FAILURE; }

void Record_Branch_Exec(ThreadState* T, const uint32_t* word, uint64_t address) {
  if (!T->exec_record_ptr || !T->my_exec_record_limit) return;
  // A record takes two slots, so both must fit below the limit.
  if (T->exec_record_ptr + 2 > T->my_exec_record_limit) {
    fxenv_record_manage(T); /* compacts; this record is dropped */
    return;
  }
  // The instruction word fills the upper half and the constant 10 the lower: 0x4E800020 gives
  // 0x4E8000200000000A.
  T->exec_record_ptr[0] = ((uint64_t)*word << 32) + 10;
  T->exec_record_ptr[1] = address;
  T->exec_record_ptr += 2;
}

// The case of hash tables at both levels is settled from MSR and LPCR alone. Otherwise the answer
// depends on the access's RadixType and, for a nested access, on that of its parent.
int Is_HV_Storage_Fault(IOPDesc* iop, AXD* axd, uint32_t subtype) {
  if (axd->Guest_mode == GUEST_MODE_HPT && axd->Host_mode == HOST_MODE_HPT) {
    uint64_t m = msr(iop);
    if ((m & MSR_HV) && !(m & MSR_PR)) return 0;
    // An instruction fetch is judged by MSR[IR], other accesses by MSR[DR]; with that relocation
    // bit off the answer is 0.
    if (!(m & (axd->func == MMU_IFETCH ? MSR_IR : MSR_DR))) return 0;
    return (read(iop, iop->T->_LPCR) & 0x4000000000000000ull) ? 1 : 0;
  }
  unsigned mode = axd->RadixType;
  AXD* parent = axd->ParentAXD;
  if (!parent) {
    if (mode == Nivra_GuestRadixOnHostRadix) return subtype == 319 ? 1 : (int)axd->HostInternal;
    // This is a range test, so it relies on the enumerators between these two staying in order.
    if (mode >= Nivra_HostRadixSingleLevel && mode <= Nivra_ProcessTableEntryRadix) return 0;
    return (int)axd->HostInternal;
  }
  /* The relocation bit of the parent's access. */
  auto relocated = [&]() {
    return (msr(iop) & (parent->func == MMU_IFETCH ? MSR_IR : MSR_DR)) != 0;
  };
  bool hpt = axd->Host_mode == HOST_MODE_HPT || axd->Guest_mode == GUEST_MODE_HPT;
  switch (parent->RadixType) {
    case 15:
    case 17:
    case 18:
    case 23:
    case 24:
    case 26:
    case 29:
      if (mode == 25 || mode == 26 || mode == 27 || mode == 30 || mode == 31) return 1;
      if (mode == 32) {
        if (hpt) return 0;
        // The relocation test flips with effLPID: when nonzero the answer is 1 with relocation on,
        // when zero it is 1 with relocation off.
        return axd->effLPID != 0 ? (relocated() ? 1 : 0) : (relocated() ? 0 : 1);
      }
      return 0;
    case 25:
    case 27:
    case 28:
      // Of these parents' accesses only mode 32 can give 1, and only when no listed subtype
      // applies, no hash table is involved, effLPID is 0 and the parent was relocated.
      if (mode != 32 || subtype == 331 || subtype == 291 || hpt || axd->effLPID != 0 ||
          subtype == 307 || subtype == 327)
        return 0;
      return relocated() ? 1 : 0;
    default:
      return 1;
  }
}

// Acts only in suspended state and when the address lies in the transaction's footprint. A result
// of 1 means the failure has been recorded; unlike HTM_Check_Unsupported, the PC is not stepped
// here.
int HTM_Suspended_AMO_Conflict(IOPDesc* iop, uint64_t* pa, const char* operation) {
  uint64_t m = msr(iop);
  if (!in_suspended(m)) return 0;
  if (!fxenv_htm_pa_in_footprint(iop, *pa, 9)) return 0;
  ThreadState* t = iop->T;
  if (DEBUG_ON(DEBUG_HTM) || DEBUG_ON(DEBUG_HTM_TRANSITION) || DEBUG_ON(DEBUG_HTM_FAILURE))
    sim_do_debug(
        DEBUG_NAME(DEBUG_HTM_FAILURE), t->processor, t,
        "Thread %s, HTMTID_%08X. '%s' atomic  '%s' to store footprint in Suspend mode kills "
        "Transaction.",
        t->name, (unsigned)t->htm_transaction_number, iname(iop), operation);
  fxenv_htm_record_failure(t, HTM_CAUSE_SELF_CONFLICT, t->_PC.value, 0, 0, m);
  return 1;
}

}  // extern "C"
