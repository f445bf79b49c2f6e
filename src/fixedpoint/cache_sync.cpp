/* Cache-block instructions (touches, store, flush, invalidate, zero, the
 * instruction-cache invalidate and touch), their broadcast to the other
 * cores, and sync, isync, eieio, wait and icread. Caches are not modelled in
 * the interpreted modes: each block instruction forms and translates its
 * address (so storage interrupts and watchpoints happen as the architecture
 * says), applies the storage-attribute rules, and hands the block to
 * Cache_Block_Operation, which zeroes dcbz blocks and clears reservations. */
#include <cstdio>

#include "exec/iop_pool.h"
#include "fixedpoint/fx_frame.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "processor/exception.h"

using namespace fx;

// Constant 0, so the early exit at the top of Cache_Block_Instruction is not taken.
extern "C" int cache_op_treated_as_nop(void) { return 0; }

static unsigned th_field(IOPDesc* iop) { return OperandsOf<II_dcbt>{word(iop)}.th(); }

// Order matters here: the descriptor is typed first, then the address is formed and translated,
// then the storage attributes are judged, and the callback is handed on last through
// Cache_Block_Operation. A result from it other than 1 is passed back as the status.
extern "C" EXEStatus Cache_Block_Instruction(IOPDesc* iop, uint32_t cache_op, MMUFunction kind,
                                             Cache_Op_FunctionP callback) {
  if (cache_op_treated_as_nop()) return done(iop);
  ThreadState* t = iop->T;
  AXD& d = iop->data_axd;
  iop->update = iop->reverse = iop->sign_ext = 0;
  d.type = AXD_TYPE_DATA;
  d.func = kind;
  d.length = 1;
  // Just d.func is narrowed to load or store; kind keeps MMU_CACHE_TOUCH and later selects the
  // translation that raises no interrupt.
  if (kind == MMU_CACHE_TOUCH) d.func = cache_op == DCBT ? MMU_CACHE_LOAD : MMU_CACHE_STORE;
  uint32_t block = t->M ? fxenv_cache_block_size(t->M) : 128;
  // A zero size would turn block - 1 into 0xFFFFFFFF, and the alignment masks would clear the low
  // 32 address bits.
  if (block == 0) block = 128;
  unsigned th = th_field(iop);
  if (cache_op == DCBT && th == 24 && option(iop, PO_DCBTP_PARTIAL)) block /= 2;
  d.total_length = (int16_t)block;
  // These TH values finish before an address is formed here, and the miss status marks the
  // descriptor as holding no translation.
  if ((cache_op == DCBT || cache_op == DCBTST) &&
      (th == 10 || (th == 11 && option(iop, PO_DCBT_TH_11)))) {
    d.xlatestatus.mmu_status = MMU_TRANSLATION_MISS;
    return done(iop);
  }
  uint32_t w = word(iop);
  Setup_Data_EA(iop, OperandsOf<II_dcbst>{w}.ra(), gpr(iop, OperandsOf<II_dcbst>{w}.rb()));
  if ((cache_op == DCBT || cache_op == DCBTST) && option(iop, PO_DCBT_TH_8) &&
      option(iop, PO_POWERPC_V206)) {
    // With a 128-byte block, ea 0x1234 is translated as 0x1200 while reported_ea keeps 0x1234.
    d.reported_ea = d.ea;
    d.ea &= ~(uint64_t)(block - 1);
  }
  MMUStatus s;
  if (kind == MMU_CACHE_TOUCH) {
    s = PPC_MMU_AddressTranslate(
        ADRX_NOEXCEPTION | ADRX_UNPROT | ADRX_TRACE_ALWAYS | ADRX_SAVE_XLATE_STATUS, iop, &d);
    if (iop->exception) sim_do_warning(WARN_NORMAL, "ADDRESS_TRANSLATE_DATA_NOEXCEPTION");
    // What the translation raised is dropped, so a touch does not interrupt. s is not tested on
    // this path but kept in the descriptor.
    Discard_Instruction_Bound_Exceptions(iop, 1);
    d.xlatestatus.mmu_status = s;
  } else {
    s = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &d);
    d.xlatestatus.mmu_status = s;
    // dcbz goes on after a failed translation so that its watchpoint and alignment checks below
    // come first.
    if (s != MMU_SUCCESS && cache_op != DCBZ) return EXE_FAILURE;
  }
  d.actual_ea = d.ea & ~(uint64_t)(block - 1);
  if (cache_op == DCBT || cache_op == DCBTST) {
    // A touch of cache-inhibited or guarded storage completes as a no-op, without reaching
    // Cache_Block_Operation.
    if (d.wimg & (WIMG_I | WIMG_G)) {
      d.xlatestatus.mmu_status = MMU_EXCEPTION;
      return done(iop);
    }
  } else if (cache_op == DCBST || cache_op == DCBF) {
    d.wimg &= ~(uint32_t)(WIMG_I | WIMG_G);
  }
  if (cache_op == DCBZ) {
    // The watchpoint check runs before the alignment test, but its result is acted on after it, so
    // the alignment interrupt is the one raised when both apply. A failed translation is looked at
    // last.
    int dawr = CheckDAWR(iop, d.actual_ea, &d, 1);
    if (d.wimg & WIMG_I) {
      interrupt_AlignmentException(iop, d.ea, block - 1, MMU_STORE, EST_068);
      return EXE_FAILURE;
    }
    if (dawr == 1) return EXE_FAILURE;
    if (s != MMU_SUCCESS) return EXE_FAILURE;
  }
  int r = Cache_Block_Operation(iop, cache_op, callback);
  if (r == 1) return done(iop);
  return (EXEStatus)r;
}

extern "C" void cache_broadcast(IOPDesc* iop, uint32_t cache_op, MMUFunction,
                                Cache_Op_FunctionP callback) {
  if (!option(iop, PO_SYNC_CACHE_OPERATIONS)) return;
  ThreadState* self = iop->T;
  GenericMachine* M = self->M;
  if (!M) return;
  int own_core = fxenv_core_id(self);
  for (uint32_t i = 0; i < fxenv_thread_count(M); i++) {
    ThreadState* other = fxenv_thread(M, i);
    if (!other || fxenv_core_id(other) == own_core) continue;
    IOPDesc* rec = get_Instruction(other);
    if (!rec) continue;
    // The borrowed record takes over the finished descriptor, so the operation for the other core
    // uses the issuer's address without translating again here. The record must go back through
    // return_Instruction.
    rec->instinfo = iop->instinfo;
    rec->data_axd = iop->data_axd;
    Cache_Block_Operation(rec, cache_op, callback);
    return_Instruction(rec);
  }
}

namespace {

/* "Needs option n": a refused form stops or raises an illegal instruction. */
bool needs(IOPDesc* iop, bool condition, int po, const char* name) {
  // The option is asked for just when condition holds, so a plain form passes without it.
  if (!condition || option(iop, po)) return true;
  Unsupported_Instruction(iop, name);
  return false;
}
bool privileged(IOPDesc* iop) {
  if (!problem_state(iop)) return true;
  interrupt_PrivilegedInstruction(iop);
  return false;
}

EXEStatus with_broadcast(IOPDesc* iop, uint32_t op, MMUFunction kind, Cache_Op_FunctionP cb,
                         uint32_t bop, Cache_Op_FunctionP bcb) {
  // The local operation must come first: it fills iop->data_axd, which cache_broadcast copies. If
  // it does not return EXE_SUCCESS, nothing is sent to the other cores.
  EXEStatus r = Cache_Block_Instruction(iop, op, kind, cb);
  if (r != EXE_SUCCESS) return r;
  cache_broadcast(iop, bop, kind, bcb);
  return EXE_SUCCESS;
}

}  // namespace

extern "C" EXEStatus semantic_dcbt(IOPDesc* iop) {
  if (!needs(iop, th_field(iop) != 0, PO_DCBT_EXTENDED_SUPPORTED, "dcbt")) return EXE_FAILURE;
  return Cache_Block_Instruction(iop, DCBT, MMU_CACHE_TOUCH, cache_op_touch);
}
extern "C" EXEStatus semantic_dcbtep(IOPDesc* iop) {
  // Privilege is tested before the TH option, so problem state gets the privileged interrupt
  // whatever TH holds.
  if (!privileged(iop)) return EXE_FAILURE;
  if (!needs(iop, th_field(iop) != 0, PO_DCBT_EXTENDED_SUPPORTED, "dcbtep")) return EXE_FAILURE;
  // With TH = 8 and its option on, kind MMU_LOAD takes the normal translation path, so this form
  // can fail with a storage interrupt where a touch would not.
  MMUFunction kind = (option(iop, PO_DCBT_TH_8) && th_field(iop) == 8) ? MMU_LOAD : MMU_CACHE_TOUCH;
  return Cache_Block_Instruction(iop, DCBT, kind, cache_op_touch);
}
extern "C" EXEStatus semantic_dcbtst(IOPDesc* iop) {
  if (!needs(iop, th_field(iop) != 0, PO_DCBTST_EXTENDED_SUPPORTED, "dcbtst")) return EXE_FAILURE;
  return Cache_Block_Instruction(iop, DCBTST, MMU_CACHE_TOUCH, cache_op_touch_for_store);
}
extern "C" EXEStatus semantic_dcbtstep(IOPDesc* iop) {
  if (!privileged(iop)) return EXE_FAILURE;
  if (!needs(iop, th_field(iop) != 0, PO_DCBTST_EXTENDED_SUPPORTED, "dcbtstep")) return EXE_FAILURE;
  return Cache_Block_Instruction(iop, DCBTST, MMU_CACHE_TOUCH, cache_op_touch_for_store);
}
extern "C" EXEStatus semantic_icbt(IOPDesc* iop) {
  if (!Check_PCR_V206(iop)) return EXE_FAILURE;
  uint32_t w = word(iop);
  Setup_Data_EA(iop, OperandsOf<II_dcbst>{w}.ra(), gpr(iop, OperandsOf<II_dcbst>{w}.rb()));
  return Cache_Block_Instruction(iop, DCBTST, MMU_CACHE_TOUCH, cache_op_touch_for_store);
}
/* The table's entry of icbt. */
extern "C" EXEStatus semantic_icbt_ppc207(IOPDesc* iop) { return semantic_icbt(iop); }
extern "C" EXEStatus semantic_dcbst(IOPDesc* iop) {
  // When the HTM check refuses, the instruction ends as EXE_SUCCESS without a block operation.
  if (HTM_Check_Unsupported(iop, "dcbst")) return EXE_SUCCESS;
  return Cache_Block_Instruction(iop, DCBST, MMU_CACHE_LOAD, cache_op_store);
}
extern "C" EXEStatus semantic_dcbstep(IOPDesc* iop) {
  if (!privileged(iop)) return EXE_FAILURE;
  return with_broadcast(iop, DCBST, MMU_CACHE_LOAD, cache_op_store, DCBST, cache_op_store);
}
/* The low bit of dcbf's L field. */
static bool dcbf_l_bit(IOPDesc* iop) { return (OperandsOf<II_dcbf>{word(iop)}.L() & 1) != 0; }
extern "C" EXEStatus semantic_dcbf(IOPDesc* iop) {
  // L = 1 and L = 3 need the option, L = 0 and L = 2 do not, because just the low bit is tested.
  if (!needs(iop, dcbf_l_bit(iop), PO_DCBF_EXTENDED_SUPPORTED, "dcbf")) return EXE_FAILURE;
  if (HTM_Check_Unsupported(iop, "dcbf")) return EXE_SUCCESS;
  return Cache_Block_Instruction(iop, DCBF, MMU_CACHE_FLUSH, cache_op_flush);
}
extern "C" EXEStatus semantic_dcbfep(IOPDesc* iop) {
  if (!privileged(iop)) return EXE_FAILURE;
  if (!needs(iop, dcbf_l_bit(iop), PO_DCBF_EXTENDED_SUPPORTED, "dcbfep")) return EXE_FAILURE;
  return with_broadcast(iop, DCBF, MMU_CACHE_FLUSH, cache_op_flush, DCBF, cache_op_flush);
}
extern "C" EXEStatus semantic_dcbi(IOPDesc* iop) {
  if (option(iop, PO_DCBI_PRIVILEGED) && !privileged(iop)) return EXE_FAILURE;
  if (HTM_Check_Unsupported(iop, "dcbi")) return EXE_SUCCESS;
  return with_broadcast(iop, DCBI, MMU_CACHE_INVALIDATE, cache_op_flush, DCBI, cache_op_flush);
}
extern "C" EXEStatus semantic_dcbz(IOPDesc* iop) {
  // The other cores get an invalidate with the flush callback instead of a second zeroing of the
  // same block.
  return with_broadcast(iop, DCBZ, MMU_STORE, cache_op_zero, DCBI, cache_op_flush);
}
extern "C" EXEStatus semantic_dcbzep(IOPDesc* iop) {
  if (!privileged(iop)) return EXE_FAILURE;
  return Cache_Block_Instruction(iop, DCBZ, MMU_STORE, cache_op_zero);
}
extern "C" EXEStatus semantic_icbi(IOPDesc* iop) {
  if (HTM_Check_Unsupported(iop, "icbi")) return EXE_SUCCESS;
  return with_broadcast(iop, ICBI, MMU_CACHE_FLUSH, cache_op_icbi, ICBI, cache_op_icbi);
}
extern "C" EXEStatus semantic_icbiep(IOPDesc* iop) {
  if (!privileged(iop)) return EXE_FAILURE;
  // Unlike icbi, this form is not broadcast.
  return Cache_Block_Instruction(iop, ICBI, MMU_CACHE_FLUSH, cache_op_icbi);
}

/* ----- synchronisation ----- */

extern "C" EXEStatus semantic_isync(IOPDesc* iop) {
  fxenv_event_sync(iop->T, 0);
  return done(iop);
}

extern "C" EXEStatus semantic_sync(IOPDesc* iop) {
  // Reported before L is decoded, so all sync levels give the same event; isync passes 0 and eieio
  // 2.
  fxenv_event_sync(iop->T, 1);
  if (option(iop, PO_POWERPC_V2)) {
    unsigned l = OperandsOf<II_sync>{word(iop)}.L();
    // Without the two-bit option L = 3 is read as 1 and gives no warning.
    if (!option(iop, PO_2BIT_SYNC)) l &= 1;
    if (l == 3 && !quiet_mode) sim_do_warning(WARN_NORMAL, "sync with level 3 -- no effect");
  }
  return done(iop);
}

extern "C" EXEStatus semantic_eieio(IOPDesc* iop) {
  // The event comes before the support test, so a refused eieio reports it too.
  fxenv_event_sync(iop->T, 2);
  if (!option(iop, PO_EIEIO_SUPPORTED)) return Unsupported_Instruction(iop, "eieio");
  return done(iop);
}

extern "C" EXEStatus semantic_wait(IOPDesc* iop) {
  if (!pcr_v207(iop)) return EXE_FAILURE;
  ThreadState* t = iop->T;
  uint64_t sc1 = read(iop, t->_SIM_CTRL1);
  uint64_t m = msr(iop);
  bool wait_in_suspended = (sc1 & SIM_CTRL1_WAIT_IN_SUSPENDED) && in_suspended(m);
  // In transactional or suspended state wait records a transaction failure instead of stalling.
  // The SIM_CTRL1 bit lifts this for suspended state but not for transactional state.
  if (!wait_in_suspended && (m & MSR_TS)) {
    if (DEBUG_ON(DEBUG_HTM) || DEBUG_ON(DEBUG_HTM_TRANSITION) || DEBUG_ON(DEBUG_HTM_FAILURE))
      sim_do_debug(DEBUG_NAME(DEBUG_HTM_FAILURE), t->processor, t,
                   "Thread %s, HTMTID_%08X. Unsupported instruction: 'wait' in Transactional or "
                   "Suspend mode.",
                   t->name, (unsigned)t->htm_transaction_number);
    fxenv_htm_record_failure(t, HTM_CAUSE_DISALLOWED, t->_PC.value, 1, 0, m);
    // Inside a transaction the return bypasses done; in suspended state the instruction completes
    // as usual.
    if (in_transaction(m)) return EXE_SUCCESS;
    return done(iop);
  }
  unsigned wc = OperandsOf<II_wait>{word(iop)}.wc();
  if (wc != 0) {
    /* A reserved WC value: the message, then the illegal-instruction
     * interrupt the architecture gives reserved fields, so that the run
     * does not meet the same instruction again for ever. */
    printf("WC field contains reserved value = %d", (int)wc);
    fflush(stdout);
    interrupt_IllegalInstruction(iop, "wait");
    return EXE_FAILURE;
  }
  // The thread is disabled after its wait state and the request to check pending interrupts are
  // set.
  Thread_WaitState(t, "wait instruction", CPU_STALL_WAIT);
  t->check_pending_interrupt_for_wait = 1;
  SMTA_Set_Thread_Disabled(t);
  return done(iop);
}

extern "C" EXEStatus semantic_icread(IOPDesc* iop) {
  if (!fxenv_core_icread(iop)) return EXE_FAILURE;
  return done(iop);
}
