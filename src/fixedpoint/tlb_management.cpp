/* TLB management: tlbie, tlbiel, tlbia, tlbsync and slbsync, and
 * tlbie_with_regs, which decodes the hashed and radix forms of an
 * invalidation from its register values, ignores or refuses the invalid
 * combinations, works out the page size and invalidates the TLB, ERAT and
 * translation caches of the issuing core and, for tlbie, of every other core
 * of the machine. */
#include "processor/iop_desc.h"
#include "foundation/messages.h"
#include "fixedpoint/fx_frame.h"
#include "fixedpoint/semantics.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "memory/emat.h"
#include "memory/erat.h"
#include "processor/htm.h"
#include "memory/tlb.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "registers/sim_ctrl_bits.h"

using namespace fx;

namespace {

// Carries out the TLB and SLB maintenance instructions. Each semantic routine first settles
// privilege from SIM_CTRL1, LPCR and the MSR; a refusal raises its interrupt and returns
// EXE_FAILURE. tlbie and tlbiel then share one path: tlbie_operands reads the registers, and
// tlbie_apply decodes and validates them, picks a page size as a log2 shift and invalidates.
// `global` is 1 for tlbie and 0 for tlbiel. tlbie_with_regs and tlbie_fetch_operands enter this
// path below the privilege checks.
constexpr uint64_t LPCR_GTSE = 0x400;
constexpr uint64_t LPCR_EVIRT = 0x200000;

bool hypervisor_state(u64 m) { return (m & MSR_HV) && !(m & MSR_PR); }
u64 sim_ctrl1(IOPDesc* iop) { return read(iop, iop->T->_SIM_CTRL1); }
u64 lpcr(IOPDesc* iop) { return read(iop, iop->T->_LPCR); }

/* The instruction word's fields. */
struct TlbieFields {
  u32 rs, ric, prs, r, rb;
};
TlbieFields fields_of(u32 w) {
  OperandsOf<II_tlbie> o{w};
  return {o.rs(), o.ric(), o.prs(), o.r15(), o.rb()};
}

// Reads RB again by its field number, so the address reported is the whole register value.
// tlbie_apply still returns true afterwards; the exception test in finish decides whether the PC
// moves.
void machine_check(IOPDesc* iop, u32 rb_field) {
  static const uint32_t dsisr = 0x200;
  interrupt_MachineCheck_W_DAR(iop, gpr(iop, rb_field), 0x200000, &dsisr, EST_329);
}

/* Every thread of the machine whose core is not the issuing one. */
template <typename F>
void for_other_cores(ThreadState* T, F&& f) {
  GenericMachine* M = T->M;
  if (!M) return;
  int own = fxenv_core_id(T);
  for (uint32_t i = 0; i < fxenv_thread_count(M); i++) {
    ThreadState* other = fxenv_thread(M, i);
    // Callers may use other->processor without a test, because threads that have none are dropped
    // here.
    if (!other || other == T || !other->processor || other->processor == T->processor) continue;
    // An equal core number means the issuing core only under the same mcm; the same number under
    // another mcm is still visited.
    if (fxenv_core_id(other) == own && other->mcm == T->mcm) continue;
    // Runs once per thread, not once per core, so f must tolerate repetition for threads that
    // share a processor.
    f(other);
  }
}

/* The invalidation itself; false when the PC was already advanced (the
 * transactional refusal). */
bool tlbie_apply(IOPDesc* iop, u32 rs_field, u64 rb, u64 rs, int global) {
  ThreadState* T = iop->T;
  u32 w = word(iop);
  TlbieFields fl = fields_of(w);
  u64 m = msr(iop);
  bool rfc = option(iop, PO_RFC2141_TLBIE_FORM);
  bool nivra = option(iop, PO_NIVRA_STYLE_TLBIE_TLBIEL);
  // L is bit 0 of RB in the RFC2141 form. Otherwise it is the lowest bit of the RS field number,
  // not of the register's contents: field 5 gives 1.
  u32 l = rfc ? (u32)(rb & 1) : (rs_field & 1);
  u32 hv = (m & MSR_HV) ? 1 : 0;

  u32 lpid, pid;
  // RS holds the PID in its high word and the LPID in its low word: 0x0000000500000003 gives pid 5
  // and lpid 3. Outside hypervisor state the LPID in RS is ignored and LPIDR is used, so a guest
  // cannot name another partition.
  if (global && nivra) {
    lpid = hypervisor_state(m) ? (u32)rs : Fetch_LPIDR(iop);
    pid = (u32)(rs >> 32);
  } else if (global && rfc) {
    lpid = (u32)rs;
    pid = 0;
  } else {
    lpid = Fetch_LPIDR(iop);
    pid = nivra ? (u32)(rs >> 32) : 0;
  }

  u32 is = (u32)((rb >> 10) & 3);
  u32 is_passed = ((global && nivra) || (!global && option(iop, PO_SUPPORTS_TLBIE_IS))) ? is : 0;
  // Without the Nivra form these fields count as 0, which sends the instruction through the hashed
  // (r == 0) decoding below.
  u32 ric = nivra ? fl.ric : 0, prs = nivra ? fl.prs : 0, r = nivra ? fl.r : 0;

  // Tests the raw IS field, even where is_passed was forced to 0. For example r 0, is 1, ric 2,
  // prs 1, l 0 passes every clause, while the same with prs 0 is refused. A local ric 3 is refused
  // whatever the other fields hold.
  bool invalid = (r == 0 && ric == 1) || (r == 0 && (ric == 0 || ric == 3) && prs == 1) ||
                 (r == 0 && is == 1 && !(ric == 2 && prs == 1)) ||
                 (r == 0 && is == 0 && ric == 2) || (r == 1 && is == 0 && (ric == 1 || ric == 2)) ||
                 (r == 1 && l == 1) || (is == 1 && prs == 0) || (is != 0 && l == 1) ||
                 (global && ric == 3 && (r == 1 || is != 0)) || (!global && ric == 3);
  if (invalid) {
    // By default an invalid form does nothing and the PC still advances; the SIM_CTRL1 bit turns
    // it into a machine check.
    if (sim_ctrl1(iop) & SIM_CTRL1_TLBIE_INVALID_FORM_MCHECK) machine_check(iop, fl.rb);
    return true;
  }

  u32 ap = (u32)((rb >> 5) & 7);
  u32 lp = (u32)((rb >> 12) & 0xF);
  u32 lp_byte = (u32)((rb >> 12) & 0xFF);
  int page = -1; /* -1: invalid page size */
  bool mcheck = false;
  // A nonzero IS does not select by page, so 12 merely serves as a valid shift that gets past the
  // page < 0 test.
  if (is != 0) {
    page = 12;
    if (r == 0 && (is == 2 || is == 3) && !hv && prs == 0 && ric == 2) mcheck = true;
  } else if (r == 1) {
    if (ric == 3)
      page = 12;
    else if (ap == 0)
      page = 12;
    else if (ap == 1)
      page = 21;
    else if (ap == 2)
      page = 30;
    else if (ap == 5)
      page = 16;
  } else if (ric != 3 && l == 0) {
    // With L 0 the hashed form takes its page size from AP; values other than 0, 4 and 5 leave
    // page at -1.
    if (ap == 0)
      page = 12;
    else if (ap == 4)
      page = 24;
    else if (ap == 5)
      page = 16;
  } else if (ric != 3) {
    // With L 1 the low four LP bits choose the case and the full byte confirms it. An lp_byte of
    // 0x10 lands in case 0 and is a machine check, while 0x18 lands in case 8 and only leaves page
    // at -1, which a transaction can suppress below.
    switch (lp) {
      case 0:
        if (lp_byte != 0)
          mcheck = true;
        else
          page = 24;
        break;
      case 1:
      case 7:
        page = 16;
        break;
      case 3:
        // The 16 GB page also needs RB bit 8, the low bit of the field passed on as b.
        if (((rb >> 8) & 1) && lp_byte == 3)
          page = 34;
        else
          mcheck = true;
        break;
      case 8:
        if (lp_byte == 8 || lp_byte == 56) page = 24;
        break;
      default:
        break;
    }
  } else if (l == 1) {
    mcheck = true;
  } else {
    // Only a global ric 3 with r 0 and is 0 gets here, and it has an AP encoding of its own: ap 1
    // means 24 here but is no valid size in the L 0 table above.
    if (ap == 1)
      page = 24;
    else if (ap == 2)
      page = 28;
    else if (ap == 6)
      page = 12;
    else if (ap == 7)
      page = 16;
  }
  if (mcheck) {
    machine_check(iop, fl.rb);
    return true;
  }
  if (page < 0) {
    // Inside a transaction the bad size is replaced by 12, so that the HTM check below is still
    // reached.
    if (!Nivra_SuppressTlbieMachChkOnInvalidPageSize(iop)) {
      machine_check(iop, fl.rb);
      return true;
    }
    page = 12;
  }

  // Must stay ahead of the first invalidation, so that a refused instruction leaves the
  // translation caches as they were.
  if (HTM_Check_Unsupported(iop, "tlbie[l]")) return false;
  if (iop->addr_axd.Host_mode == HOST_MODE_RADIX) EMAT_TLBIA(T, "micro_tlbie radix");
  MemoryMap* map = (T->mcm && T->mcm->mbus) ? T->mcm->mbus->memory_map : nullptr;
  if (map) segtab_tlbie(map->segtab, T, rb, 20, page, (int)is_passed);
  // The ERAT is emptied whole, without matching address, LPID or PID.
  ERAT_InvalidateAll(T, ERAT_TLBIE, "micro tlbie -all");
  u32 b = (u32)((rb >> 8) & 3);
  const char* name = global ? "tlbie" : "tlbiel";
  TLB* tlb = T->processor ? T->processor->tlb : nullptr;
  TLB_tlbie(tlb, rb, page, is_passed, lpid, pid, lp_byte, b, ric, prs, r, hv, name, (u32)global);
  if (!global) return true;
  HTM_tlbie(T, tlb, rb, (uint32_t)page, is_passed, lpid, lp_byte, b, "tlbie");
  fxenv_nest_mmu_tlbie(T, rb, page, is_passed, lpid, pid, lp_byte, b, ric, prs, r, hv);
  // The other cores get the values decoded here, so they match against the issuer's lpid and pid
  // and not their own LPIDR.
  for_other_cores(T, [&](ThreadState* other) {
    ERAT_InvalidateAll(other, ERAT_TLBIE, "tlbie -all");
    TLB_tlbie(other->processor->tlb, rb, page, is_passed, lpid, pid, lp_byte, b, ric, prs, r, hv,
              "tlbie", 1);
  });
  return true;
}

/* Reads RB and, where the form has it, RS; 1 when the PC may advance. */
int tlbie_operands(IOPDesc* iop, int global) {
  TlbieFields fl = fields_of(word(iop));
  u64 rb = gpr(iop, fl.rb);
  bool rs_used =
      option(iop, PO_NIVRA_STYLE_TLBIE_TLBIEL) || (global && option(iop, PO_RFC2141_TLBIE_FORM));
  // When RS is not part of the form it reads as 0, and tlbie_apply does not use it.
  u64 rs = rs_used ? gpr(iop, fl.rs) : 0;
  return tlbie_apply(iop, fl.rs, rb, rs, global) ? 1 : 0;
}

// An exception takes precedence over the PC. With advance 0 the PC has already moved, and the
// instruction still counts as successful.
EXEStatus finish(IOPDesc* iop, int advance) {
  if (iop->exception) return EXE_FAILURE;
  if (advance) next_pc(iop);
  return EXE_SUCCESS;
}

}  // namespace

extern "C" {

int Nivra_SuppressTlbieMachChkOnInvalidPageSize(IOPDesc* iop) {
  return in_transaction(msr(iop)) ? 1 : 0;
}

// rs_field supplies only the L bit. RIC, PRS, R and the RB field number still come from the
// instruction word in iop, so that word must have the tlbie layout.
void tlbie_with_regs(IOPDesc* iop, uint32_t rs_field, uint64_t rb, uint64_t rs, int global) {
  tlbie_apply(iop, rs_field, rb, rs, global);
}

int tlbie_fetch_operands(IOPDesc* iop, int global) {
  tlbie_operands(iop, global);
  return 1;
}

EXEStatus semantic_tlbie(IOPDesc* iop) {
  if (!option(iop, PO_TLBIE_SUPPORTED)) return Unsupported_Instruction(iop, "tlbie");
  u64 m = msr(iop);
  TlbieFields fl = fields_of(word(iop));
  if (sim_ctrl1(iop) & SIM_CTRL1_Nivra_SDR1) {
    if (!hypervisor_state(m)) {
      if (option(iop, PO_NIVRA_UNKNOWN_SPR_BIT10) && (lpcr(iop) & LPCR_EVIRT) && !(m & MSR_PR))
        interrupt_IllegalInstruction(iop, "tlbie not in HV with Nivra_SDR1/VIRT=1");
      else
        interrupt_PrivilegedInstruction(iop);
      return EXE_FAILURE;
    }
  } else if (lpcr(iop) & LPCR_GTSE) {
    if (m & MSR_PR) {
      interrupt_PrivilegedInstruction(iop);
      return EXE_FAILURE;
    }
    if (fl.prs == 0 && fl.r == 1 && !Check_HV_Privileged(iop)) return EXE_FAILURE;
  } else if (option(iop, PO_NIVRA_UNKNOWN_SPR_BIT10) && (lpcr(iop) & LPCR_EVIRT)) {
    if (!Check_HV_Privileged(iop)) return EXE_FAILURE;
  } else if (!hypervisor_state(m)) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  return finish(iop, tlbie_operands(iop, 1));
}

EXEStatus semantic_tlbiel(IOPDesc* iop) {
  TlbieFields fl = fields_of(word(iop));
  // This check precedes the problem-state test, so a problem-state prs 0, r 1 form is judged by
  // Check_HV_Privileged first.
  if (!(sim_ctrl1(iop) & SIM_CTRL1_Nivra_SDR1) && fl.prs == 0 && fl.r == 1 &&
      !Check_HV_Privileged(iop))
    return EXE_FAILURE;
  if (problem_state(iop)) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  return finish(iop, tlbie_operands(iop, 0));
}

EXEStatus semantic_tlbia(IOPDesc* iop) {
  if (!option(iop, PO_TLBIA_SUPPORTED)) {
    sim_do_warning(1, "attempt to use tlbia causes interrupt");
    return Unsupported_Instruction(iop, "tlbia");
  }
  if (problem_state(iop)) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  ThreadState* T = iop->T;
  ERAT_InvalidateAll(T, ERAT_TLBIA, "tlbia");
  if (T->processor) TLB_Clear(iop, T->processor->tlb);
  EMAT_TLBIA(T, "tlbia");
  return done(iop);
}

EXEStatus semantic_tlbsync(IOPDesc* iop) {
  u64 m = msr(iop);
  if (lpcr(iop) & LPCR_GTSE) {
    if (m & MSR_PR) {
      interrupt_PrivilegedInstruction(iop);
      return EXE_FAILURE;
    }
  } else if (option(iop, PO_NIVRA_UNKNOWN_SPR_BIT10) && (lpcr(iop) & LPCR_EVIRT)) {
    if (!Check_HV_Privileged(iop)) return EXE_FAILURE;
  } else if (!hypervisor_state(m)) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  // Only privilege is checked: tlbie_apply has visited the other cores before it returns, so no
  // invalidation is left to wait for.
  return done(iop);
}

EXEStatus semantic_slbsync(IOPDesc* iop) {
  if (sim_ctrl1(iop) & SIM_CTRL1_Nivra_SDR1) return Unsupported_Instruction(iop, "slbsync");
  if (!(lpcr(iop) & LPCR_GTSE)) {
    if (!Check_HV_Privileged(iop)) return EXE_FAILURE;
  } else if (problem_state(iop)) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  return done(iop);
}

}  // extern "C"
