// Storage and alignment interrupts: the memory system calls these builders when
// a translation or an access fails.  Each decides whether the interrupt goes to
// the operating system or to the hypervisor, and computes DAR, DSISR and the
// SRR1 cause bits.
#include <initializer_list>

#include "memory/xlate_debug.h"
#include "processor/exception_internal.h"
#include "registers/sim_ctrl_bits.h"

using namespace exc;

namespace {

// Gives the outer access when the descriptor belongs to a nested translation, otherwise the
// descriptor itself; null stays null. Builders use it to report the address the program used
// instead of that of an inner step.
AXD* target_of(AXD* axd) { return (axd && axd->ParentAXD) ? axd->ParentAXD : axd; }

bool both_hashed(const AXD* a) {
  return a && a->Guest_mode == GUEST_MODE_HPT && a->Host_mode == HOST_MODE_HPT;
}

// Fetches look at the IR bit and every other kind of access at the DR bit, both in the live MSR.
bool relocation_on(ThreadState* T, int func) {
  return (msr(T) & (func == MMU_IFETCH ? MSR_IR : MSR_DR)) != 0;
}

// The partition-scope rule: whether a storage interrupt goes to the hypervisor.
bool partition_scope_hv(IOPDesc* iop, AXD* axd, int func) {
  ThreadState* T = iop->T;
  // With hashed guest and host, hypervisor state keeps its own faults. Otherwise VPM1 decides when
  // relocation is on, and VPM0 or the virtual-real-mode option decides when it is off.
  if (both_hashed(axd)) {
    if (hv_state(msr(T))) return false;
    uint64_t lpcr = T->_LPCR.value;
    if (relocation_on(T, func)) return (lpcr & LPCR_VPM1) != 0;
    return (lpcr & LPCR_VPM0) || po(T, PO_NIVRA_VIRTUAL_REAL_MODE);
  }
  // In the remaining modes the outer access decides by its radix type. Failing that, only a nested
  // step whose parent is two-level goes to the hypervisor, so a null descriptor yields false.
  AXD* t = target_of(axd);
  if (t) {
    uint32_t rt = t->RadixType;
    if (rt == VirtualRealMode || rt == Nivra_GuestRealOnHostHpt || rt == Nivra_GuestRealOnHostRadix)
      return true;
  }
  return axd && axd->ParentAXD && axd->ParentAXD->twolevel;
}

bool is_ldat_lwat(IOPDesc* iop) { return is_insn(iop, "ldat") || is_insn(iop, "lwat"); }

// Sets for these two load instructions the same bit that Add_DSISR_Store_Bit uses for stores: base
// 0x4000000 becomes 0x6000000.
uint32_t dsisr_base(IOPDesc* iop, uint32_t base) {
  return base | (is_ldat_lwat(iop) ? 0x2000000u : 0u);
}

void undefined_rule(ThreadState* T, PowerPCException* e) {
  if (!po(T, PO_DSISR_BITS_ARE_DEFINED_FOR_ALL_INTERRUPTS)) e->DSISR_undefined = 0x10000;
}

// Records the SDAR only if the option is on and the instruction started with single-step set. The
// suppress option cancels this, except on the processor version tested here.
void sdar_rule(IOPDesc* iop, PowerPCException* e, EA ea) {
  ThreadState* T = iop->T;
  if (!po(T, PO_NO_SIAR_SDAR_UNDEFINED_MASK) || !(iop->initial_msr & MSR_SE)) return;
  if (po(T, PO_SUPPRESS_SDAR_UPDATE_ON_DSI_HDSI) && !masked_pvr_is_4e0100(T)) return;
  Record_Access_SDAR(iop, e, ea);
}

// Sets the hyper flag and the register pair together so that they cannot disagree. Set_DAR_DSISR
// later reads the flag, so it must be settled before that call.
PowerPCException* make(IOPDesc* iop, PowerPCExceptionType type, exception_subtype subtype,
                       bool hv) {
  PowerPCException* e = New_Instruction_Exception(iop, type, subtype);
  if (!e) return nullptr;
  e->hyper = hv;
  e->SRR_target = hv ? HSRR0_HSRR1_TARGET : SRR0_SRR1_TARGET;
  return e;
}

void set_address(PowerPCException* e, EA ea) {
  e->exception_address = ea;
  e->exception_address_set = 1;
}

// The data half shared by most DSI builders.
void data_fields(IOPDesc* iop, AXD* axd, PowerPCException* e, EA ea, int func, uint32_t base,
                 bool hv, uint64_t asdr_cause, bool undefined) {
  ThreadState* T = iop->T;
  AXD* t = target_of(axd);
  sdar_rule(iop, e, t ? t->start_ea : ea);
  update_SDAR_Nivra(iop, e, ea);
  // The store bit follows the parent's kind of access if there is a parent, so an inner table read
  // made for a store still reports a store.
  uint32_t dsisr = Add_DSISR_Store_Bit(iop->instinfo, axd ? axd->ParentAXD : nullptr, func,
                                       dsisr_base(iop, base));
  // Must run before Set_DAR_DSISR: the ASDR code may choose the DAR, for instance rounded to a
  // page, and Set_DAR_DSISR keeps a DAR that is already set. A cause of 0 means no ASDR is wanted.
  if (hv && asdr_cause) {
    EA dar = t ? t->ea : ea;
    // Takes the DSISR that Adjust_DAR_For_Instruction may zero, so the real value is not touched
    // at this point.
    uint32_t dummy = 0;
    Adjust_DAR_For_Instruction(iop, e, &dummy, &dar);
    Set_ASDR_For_Storage_Interrupt(iop, axd, func, e, asdr_cause, dar, nullptr);
  }
  Set_DAR_DSISR(iop, e, ea, dsisr, 1, 1);
  if (undefined) undefined_rule(T, e);
}

void four_empty_notes(ThreadState* T) {
  for (uint32_t c :
       {XLAT_DEBUG_HR_GR_State, XLAT_DEBUG_Info_Quad, XLAT_DEBUG_Info_3, XLAT_DEBUG_Info_EA})
    xlate_note(T, c, "%s", "");
}

}  // namespace

extern "C" {

// For atomic memory operations the instruction's own store flag decides and func is ignored.
// Otherwise the parent's func outranks the one passed in: cause 0x40000000 for a load made under a
// store parent becomes 0x42000000.
uint32_t Add_DSISR_Store_Bit(InstrInfo* ii, AXD* parent, int func, uint32_t dsisr) {
  if (ii && (ii->inst_type_flags & IT_AMO_LOAD_STORE)) {
    if (ii->inst_type_flags & IT_STORE) dsisr |= 0x2000000;
    return dsisr;
  }
  int kind = parent ? (int)parent->func : func;
  if (kind == MMU_STORE || kind == MMU_CACHE_SET) dsisr |= 0x2000000;
  return dsisr;
}

// Rounds the DAR to the element that the instruction addresses. Vector cases start from the
// reported address of the data access, not from the incoming value: stvewx at 0x1007 gives 0x1004.
// Instructions not named keep the incoming DAR. Builders may call this more than once for one
// record, since the undefined bits are merged.
void Adjust_DAR_For_Instruction(IOPDesc* iop, PowerPCException* e, uint32_t* dsisr_out, EA* dar) {
  EA R = iop->data_axd.reported_ea;
  auto set = [&](EA v, uint64_t undefined) {
    *dar = v;
    // Merged, not assigned, so bits marked undefined by an earlier step survive.
    e->DAR_undefined |= undefined;
  };
  if (is_insn(iop, "lvebx"))
    set(R, 0);
  else if (is_insn(iop, "lvehx"))
    set(R & ~1ull, 0);
  else if (is_insn(iop, "lvewx"))
    set(R & ~3ull, 0);
  else if (is_insn(iop, "lvx") || is_insn(iop, "lvxl"))
    set(R & ~15ull, 0);
  else if (is_insn(iop, "stvebx"))
    set(R, 0);
  else if (is_insn(iop, "stvehx"))
    set(R & ~1ull, 1);
  else if (is_insn(iop, "stvewx"))
    set(R & ~3ull, 3);
  else if (is_insn(iop, "stvx") || is_insn(iop, "stvxl"))
    set(R & ~15ull, 15);
  else if (is_insn(iop, "dcbf") || is_insn(iop, "dcbz"))
    set(*dar & ~31ull, 31);
  else if (inst_flags(iop) & IT_AMO_LOAD_STORE)
    set(R, 0);
  // For this pair of type and subtype the address means nothing, so the DAR reads as 0 with every
  // bit undefined.
  if (e->type == EXCPT_MACHINE_CHECK_DAR && e->subtype == EST_326) {
    e->setDAR = 1;
    e->DAR = 0;
    e->DAR_undefined = ALL_ONES;
  }
  // These three subtypes report no DAR, ASDR or DSISR. The pointer may be null, as it is when
  // fetch builders call, because they have no DSISR.
  if (e->subtype == EST_320 || e->subtype == EST_330 || e->subtype == EST_342) {
    e->setDAR = 0;
    e->setASDR = 0;
    if (dsisr_out) *dsisr_out = 0;
  }
}

// Writes the final DAR and DSISR into the record. The hyper flag must already be right, and code
// that wants its own DAR must have stored it before this call.
void Set_DAR_DSISR(IOPDesc* iop, PowerPCException* e, EA dar, uint32_t dsisr, int set_dar,
                   int set_dsisr) {
  ThreadState* T = iop->T;
  Adjust_DAR_For_Instruction(iop, e, &dsisr, &dar);
  // Outside 64-bit mode the address is cut to 32 bits: 0x100001000 is reported as 0x1000.
  if (!(msr(T) & MSR_SF)) dar &= 0xFFFFFFFFull;
  // A hypervisor record gets both registers whatever the two set arguments say. A DAR stored
  // earlier is kept.
  if (e->hyper) {
    if (!e->setDAR) e->DAR = dar;
    e->setDAR = 1;
    e->setDSISR = 1;
    e->DSISR = dsisr;
  } else {
    // Here the caller's arguments count: a zero leaves that register out of the record, though a
    // DAR stored earlier still stays.
    if (!e->setDAR) {
      e->setDAR = set_dar ? 1 : 0;
      if (set_dar) e->DAR = dar;
    }
    e->setDSISR = set_dsisr ? 1 : 0;
    if (set_dsisr) e->DSISR = dsisr;
  }
  // Applied again after the branches above, so that the DAR ends as undefined whatever they
  // stored.
  if (e->type == EXCPT_MACHINE_CHECK_DAR && e->subtype == EST_326) {
    e->setDAR = 1;
    e->DAR = 0;
    e->DAR_undefined = ALL_ONES;
    xlate_note(T, XLAT_DEBUG_Info, "%s", "DAR marked undefined for foreign memory access ");
  }
  // Needed a second time, because the branches above may have switched setDAR back on after the
  // adjustment switched it off.
  if (e->subtype == EST_320 || e->subtype == EST_330 || e->subtype == EST_342) {
    e->setDAR = 0;
    e->setASDR = 0;
  }
}

// Fills ASDR, and often the DAR, by one of two routes: from segment fields when guest and host are
// both hashed, or from the address in asdr_axd otherwise.
void Set_ASDR_For_Storage_Interrupt(IOPDesc* iop, AXD* axd, int func, PowerPCException* e,
                                    uint64_t cause, EA dar, AXD* asdr_axd) {
  ThreadState* T = iop->T;
  // With this control bit set neither register is written here, so a later Set_DAR_DSISR supplies
  // the DAR.
  if (T->_SIM_CTRL1.value & SIM_CTRL1_Nivra_SDR1) return;
  if (!(iop->initial_msr & MSR_SF)) dar &= 0xFFFFFFFFull;
  AXD* t = target_of(axd);
  bool fetch = t && t->func == MMU_IFETCH;
  if (both_hashed(axd)) {
    uint64_t B = axd->slb_b, N = axd->slb_n_c_ta, L = axd->slb_l_lp, P = axd->Partition.Primary;
    // Starts the image with the B field in the top two bits and the VSID below it; the following
    // steps fill the lower bits.
    uint64_t a = (B << 62) | (axd->vsid_unshifted & 0x3FFFFFFFFFFFF000ull);
    // A nonzero B also brings in address bits, moved down by 16: address 0x123456789000
    // contributes 0x345000. Outside 64-bit mode the upper part is cleared, leaving 0x5000 of it.
    if (B) {
      a |= (axd->ea >> 16) & 0xFFF000;
      if (!(iop->initial_msr & MSR_SF)) a &= ~0xFF0000ull;
    }
    // Drops the two low bits of the key field and moves the next two to bits 10 and 11: binary
    // 1100 gives 0xC00.
    a += (((uint64_t)axd->ks_kp_pp >> 2) << 10) & 0xC00;
    // Spreads the three low bits of N to separate places. N of 7 gives 0x280 here, and the next
    // line adds 0x40 when relocation is on.
    a |= ((N << 7) & 0x200) | ((N << 6) & 0x80);
    if (relocation_on(T, (int)axd->func)) a |= (N << 6) & 0x40;
    // The size bits come from the partition entry in virtual real mode and from the segment entry
    // otherwise. In the second case L of 5 gives 0x110: 0x10 from its low bits and 0x100 from bit
    // 2.
    if (axd->RadixType == VirtualRealMode)
      a |= ((P >> 1) & 0x30) | ((P * 2) & 0x100);
    else
      a |= ((L << 4) & 0x30) | ((L << 6) & 0x100);
    e->setASDR = 1;
    e->ASDR = a;
    if (masked_pvr_is_4e0100(T) && (T->_SIM_CTRL1.value & SIM_CTRL1_ASDR_UNDEFINED))
      e->ASDR_undefined = 0x130;
    // A hashed fetch reports a DAR only for cause 0x20000 with VPM1 set, rounded down to 4 KB. In
    // other cases setDAR is cleared, even if something set it before.
    if (fetch) {
      if ((T->_LPCR.value & LPCR_VPM1) && cause == 0x20000) {
        e->setDAR = 1;
        e->DAR = dar & ~0xFFFull;
      } else {
        e->setDAR = 0;
      }
    } else {
      e->setDAR = 1;
      // Cause 0x20000 reports the page and not the byte: 0x12345678 becomes 0x12345000. Other
      // causes keep the full address.
      e->DAR = cause == 0x20000 ? (dar & ~0xFFFull) : dar;
    }
    (void)func;
    return;
  }
  // Without a descriptor to take the address from, ASDR is left unset and only a debug note is
  // made. The DAR step below still runs.
  if (!asdr_axd) {
    if (cause == 0x80000)
      xlate_note(T, XLAT_DEBUG_Info_ONL, "%s",
                 "ASDR not written: HR||GR not 0b00 and bad radix configuration ");
    else
      xlate_note(T, XLAT_DEBUG_Info, "%s", "ASDR not written ");
  }
  if (asdr_axd) {
    e->setASDR = 1;
    // The low twelve bits are dropped, so ASDR names a 4 KB page.
    e->ASDR = asdr_axd->ea & ~0xFFFull;
    if (asdr_axd->RadixType == Nivra_GuestRealOnHostRadix && !(iop->initial_msr & MSR_SF))
      e->ASDR &= 0xFFFFFFFFull;
  }
  // On this route a fetch leaves the DAR fields as they were, whereas the hashed route clears
  // setDAR.
  if (!fetch) {
    e->setDAR = 1;
    e->DAR = dar;
  }
}

// Decides whether the access leaves an SDAR, and with which undefined bits. Several exits below
// return without one, for accesses that touched no storage or are not reported; trace records may
// still gain cause bits on the way.
void Record_Access_SDAR(IOPDesc* iop, PowerPCException* e, EA ea) {
  uint64_t f = inst_flags(iop);
  if (!iop->instinfo || !(f & (IT_LOAD | IT_STORE | IT_DCBZ | IT_CACHE))) return;
  bool trace = e->type == EXCPT_TRACE;
  // Judged by the MSR the instruction started with, not by the live one.
  bool cut = !(iop->initial_msr & MSR_SF);
  EA v = ea;
  uint64_t undefined = 0;
  // Rounds as Adjust_DAR_For_Instruction does, but starts from the address passed in. Stores also
  // mark the dropped bits undefined: stvx at 0x100F gives 0x1000 with mask 15.
  if (is_insn(iop, "lvehx"))
    v &= ~1ull;
  else if (is_insn(iop, "lvewx"))
    v &= ~3ull;
  else if (is_insn(iop, "lvx") || is_insn(iop, "lvxl"))
    v &= ~15ull;
  else if (is_insn(iop, "stvehx")) {
    v &= ~1ull;
    undefined = 1;
  } else if (is_insn(iop, "stvewx")) {
    v &= ~3ull;
    undefined = 3;
  } else if (is_insn(iop, "stvx") || is_insn(iop, "stvxl")) {
    v &= ~15ull;
    undefined = 15;
  }
  if (cut) v &= 0xFFFFFFFFull;

  if (f & (IT_CACHE | IT_DCBZ)) {
    static const char* const zeroing[] = {"dcbz",  "dss",    "dssall", "dst",
                                          "dstst", "dststt", "dstt"};
    for (const char* n : zeroing) {
      if (!is_insn(iop, n)) continue;
      if (trace) e->exceptionTypeBits |= 0x8000000;
      // For the listed mnemonics the SDAR is written only if the saved MSR was recorded and has
      // single-step on. ALL_ONES must be ruled out first, because it would pass the bit test.
      if (e->MSR_at_time_of_interrupt != ALL_ONES && (e->MSR_at_time_of_interrupt & MSR_SE)) {
        e->setSDAR = 1;
        e->SDAR = v;
        // The address is stored but its whole width is marked undefined, 32 or 64 bits by mode.
        e->SDAR_undefined = cut ? 0xFFFFFFFFull : ALL_ONES;
      }
      return;
    }
    bool touch = is_insn(iop, "dcbt") || is_insn(iop, "dcbtst");
    // Decoded for every cache instruction, but used only when the mnemonic is one of the two
    // touches. Hints 10 and 11 of those leave no SDAR and no trace bit.
    uint32_t th = OperandsOf<II_dcbt>{iop->instbody}.th();
    if (touch && (th == 10 || th == 11)) return;
    if (trace) e->exceptionTypeBits |= 0x10000000;
    if (touch || is_insn(iop, "icbt")) {
      const Xlate_Status& st = iop->data_axd.xlatestatus;
      uint32_t t = st.exception_type;
      bool key_or_protection = t == EXCPT_DATA_STORAGE_KEY || t == EXCPT_DATA_PROTECTION ||
                               t == EXCPT_HV_DSI_KEY || t == EXCPT_HV_DSI_PROTECTION;
      // A touch or icbt goes on only if its translation failed with a key or protection type other
      // than EST_268. A trace bit set above stays in the record either way.
      if (!st.mmu_status || !key_or_protection || st.exception_subtype == EST_268) return;
    }
  } else {
    bool vl = is_insn(iop, "lxvl") || is_insn(iop, "lxvll") || is_insn(iop, "stxvl") ||
              is_insn(iop, "stxvll");
    // A vector access of length zero moves no data, so there is no address to record.
    if (vl && iop->data_axd.length == 0) return;
    bool str = is_insn(iop, "lswi") || is_insn(iop, "lswx") || is_insn(iop, "stswi") ||
               is_insn(iop, "stswx");
    // The same holds for string instructions, which use the total length. A trace record also gets
    // two bits to clear.
    if (str && iop->data_axd.total_length == 0) {
      if (trace) e->exceptionClearBits |= 0x18000000;
      return;
    }
  }
  e->setSDAR = 1;
  e->SDAR = v;
  e->SDAR_undefined = undefined;
  // This option replaces the mask worked out above: a trace record counts as fully defined, any
  // other as fully undefined.
  if (po(iop->T, PO_NO_SIAR_SDAR_UNDEFINED_MASK)) e->SDAR_undefined = trace ? 0 : ALL_ONES;
}

// Acts on the record already pending on the instruction, and only if that is EST_271 while the new
// fault is EST_295 or EST_305. The low byte of its priority becomes 1, so 0x30605 turns into
// 0x30601 and the upper part is kept.
void Lower_Guarded_Fetch_Priority(IOPDesc* iop, exception_subtype subtype) {
  PowerPCException* first = iop->exception;
  if (first && first->subtype == EST_271 && (subtype == EST_295 || subtype == EST_305)) {
    first->priority = (first->priority & ~0xFF) + 1;
    xlate_note(iop->T, XLAT_DEBUG_Info, "Lowering priority for:<%s> over:<%s>\n",
               est_string(first->subtype), est_string(subtype));
  }
}

// Picks one of four types from fetch or data and from the destination. A fetch carries its cause
// in the SRR1 bits, a data access in the DSISR.
void interrupt_DataStorageProtection(IOPDesc* iop, AXD* axd, EA ea, int func,
                                     exception_subtype subtype) {
  bool fetch = func == MMU_IFETCH;
  bool hv = partition_scope_hv(iop, axd, func);
  PowerPCExceptionType type = fetch ? (hv ? EXCPT_HV_ISI_PROTECTION : EXCPT_INSTRUCTION_PROTECTION)
                                    : (hv ? EXCPT_HV_DSI_PROTECTION : EXCPT_DATA_PROTECTION);
  // The result of this call is not used, so the record is built in every case, unlike with
  // htm_absorbs.
  htm_notify(iop, type);
  PowerPCException* e = make(iop, type, subtype, hv);
  if (!e) return;
  AXD* t = target_of(axd);
  // EST_239 leaves the exception address unset; other subtypes report the outer access if there is
  // one.
  if (subtype != EST_239) set_address(e, t ? t->ea : ea);
  if (fetch) {
    e->exceptionTypeBits = 0x8000000;
    // Only a hypervisor record needs an ASDR. The DAR is adjusted first because the ASDR code may
    // store it.
    if (hv) {
      EA dar = t ? t->ea : ea;
      Adjust_DAR_For_Instruction(iop, e, nullptr, &dar);
      Set_ASDR_For_Storage_Interrupt(iop, axd, func, e, 0x8000000, dar, nullptr);
    }
  } else {
    data_fields(iop, axd, e, ea, func, 0x8000000, hv, 0x8000000, true);
  }
  Take_Care_Of_Exception(iop, e, nullptr);
}

void interrupt_DataStorageAccess(IOPDesc* iop, AXD* axd, EA ea, int func,
                                 exception_subtype subtype) {
  bool hv = partition_scope_hv(iop, axd, func);
  // These six subtypes select the CI types; the registers are filled in the same way for both
  // groups.
  bool ci = subtype == EST_228 || subtype == EST_236 || subtype == EST_237 || subtype == EST_283 ||
            subtype == EST_296 || subtype == EST_318;
  PowerPCExceptionType type = ci ? (hv ? EXCPT_HV_DSI_CI : EXCPT_DATA_STORAGE_CI)
                                 : (hv ? EXCPT_HV_DSI : EXCPT_DATA_STORAGE);
  htm_notify(iop, type);
  PowerPCException* e = make(iop, type, subtype, hv);
  if (!e) return;
  AXD* t = target_of(axd);
  set_address(e, t ? t->ea : ea);
  // The zero passed as ASDR cause means that even a hypervisor record gets no ASDR from this
  // builder.
  data_fields(iop, axd, e, ea, func, 0x4000000, hv, 0, true);
  Take_Care_Of_Exception(iop, e, nullptr);
}

void interrupt_DataStorageKey(IOPDesc* iop, AXD* axd, EA ea, int func, uint32_t dsisr_bits,
                              uint64_t srr1_bits) {
  ThreadState* T = iop->T;
  bool fetch = func == MMU_IFETCH;
  bool hv = partition_scope_hv(iop, axd, func);
  // This case needs the option, the LPCR bit, relocation on, hashed guest and host, and a thread
  // outside hypervisor state. It then forces data faults to the hypervisor even with VPM off;
  // fetches keep the usual rule.
  bool kbv = po(T, PO_LPCR_KBV_ENABLE_BIT) && (T->_LPCR.value & LPCR_KBV) &&
             relocation_on(T, func) && both_hashed(axd) && !hv_state(msr(T));
  if (!fetch && kbv) hv = true;
  PowerPCExceptionType type = fetch ? (hv ? EXCPT_HV_ISI_KEY : EXCPT_INSTRUCTION_KEY)
                                    : (hv ? EXCPT_HV_DSI_KEY : EXCPT_DATA_STORAGE_KEY);
  htm_notify(iop, type);
  PowerPCException* e = make(iop, type, fetch ? EST_251 : EST_249, hv);
  if (!e) return;
  AXD* t = target_of(axd);
  set_address(e, t ? t->ea : ea);
  if (fetch) {
    e->exceptionTypeBits = srr1_bits;
    if (hv) {
      EA dar = t ? t->ea : ea;
      Adjust_DAR_For_Instruction(iop, e, nullptr, &dar);
      Set_ASDR_For_Storage_Interrupt(iop, axd, func, e, srr1_bits, dar, nullptr);
    }
  } else {
    // In the forced case 0x200000 replaces the caller's DSISR bits. The ASDR cause is still
    // srr1_bits, so a zero there means no ASDR.
    data_fields(iop, axd, e, ea, func, (hv && kbv) ? 0x200000 : dsisr_bits, hv, srr1_bits, true);
  }
  Take_Care_Of_Exception(iop, e, nullptr);
}

// The descriptor may be null: the access then counts as a fetch, goes to the operating system, and
// no address is needed.
void interrupt_InstStorage_ISI(IOPDesc* iop, AXD* axd, exception_subtype subtype) {
  ThreadState* T = iop->T;
  int func = axd ? (int)axd->func : (int)MMU_IFETCH;
  bool hv = partition_scope_hv(iop, axd, func);
  PowerPCExceptionType type = hv ? EXCPT_HV_ISI : EXCPT_INSTRUCTION_STORAGE;
  // Four subtypes move to the N_G types unless the control bit is set. The SRR1 cause below stays
  // 0x10000000 in both cases.
  if (!(T->_SIM_CTRL1.value & SIM_CTRL1_Nivra_SDR1) &&
      (subtype == EST_222 || subtype == EST_224 || subtype == EST_271 || subtype == EST_272)) {
    type = hv ? EXCPT_HV_ISI_N_G : EXCPT_INSTRUCTION_STORAGE_N_G;
    xlate_note(
        T, XLAT_DEBUG_Info,
        "(EST_271 warping from (EXCPT_HV_ISI : EXCPT_INSTRUCTION_STORAGE) to ( EXCPT_HV_ISI_N_G : "
        "EXCPT_INSTRUCTION_STORAGE_N_G) \n");
  }
  htm_notify(iop, type);
  PowerPCException* e = make(iop, type, subtype, hv);
  if (!e) return;
  e->exceptionTypeBits = 0x10000000;
  if (hv) {
    EA dar = axd ? axd->ea : 0;
    Adjust_DAR_For_Instruction(iop, e, nullptr, &dar);
    Set_ASDR_For_Storage_Interrupt(iop, axd, func, e, 0x10000000, dar, nullptr);
  }
  Take_Care_Of_Exception(iop, e, nullptr);
}

// Segment faults go to the operating system here, without asking partition_scope_hv. The caller's
// subtype is ignored and replaced by EST_250 for a fetch or EST_247 for data.
void interrupt_DataStorageSegmentFault(IOPDesc* iop, AXD* axd, EA ea, int func, exception_subtype) {
  ThreadState* T = iop->T;
  bool fetch = func == MMU_IFETCH;
  PowerPCExceptionType type = fetch ? EXCPT_INST_SEG_FAULT : EXCPT_DATA_SEG_FAULT;
  htm_notify(iop, type);
  PowerPCException* e = make(iop, type, fetch ? EST_250 : EST_247, false);
  if (!e) return;
  if (fetch) {
    set_address(e, ea);
  } else {
    AXD* parent = axd ? axd->ParentAXD : nullptr;
    EA address = ea;
    // With this option the DSISR starts from 0x200000, and a second option decides whether it is
    // written at all. Without it the base is 0, so only the store bit can appear.
    if (po(T, PO_TARVO_DSISR_BIT10)) {
      uint32_t dsisr = Add_DSISR_Store_Bit(iop->instinfo, parent, func, 0x200000);
      Set_DAR_DSISR(iop, e, ea, dsisr, 1,
                    po(T, PO_DSISR_BITS_ARE_DEFINED_FOR_SEGMENT_FAULT_INTERRUPTS));
    } else {
      uint32_t dsisr = Add_DSISR_Store_Bit(iop->instinfo, parent, func, dsisr_base(iop, 0));
      Set_DAR_DSISR(iop, e, ea, dsisr, 1, 1);
      // Repeats the rounding that Set_DAR_DSISR did on its own copy, so the exception address set
      // below matches the reported DAR.
      Adjust_DAR_For_Instruction(iop, e, nullptr, &address);
    }
    set_address(e, address);
    sdar_rule(iop, e, ea);
    if (!po(T, PO_DSISR_BITS_ARE_DEFINED_FOR_ALL_INTERRUPTS)) e->DSISR_undefined = 0xFFFFFFFF;
  }
  Take_Care_Of_Exception(iop, e, nullptr);
}

void interrupt_DataStoragePageFault(IOPDesc* iop, AXD* axd, EA ea, int func) {
  // The parent is checked as well, because a table read made for a fetch has a data func of its
  // own. Such a failure must still become an instruction interrupt.
  bool fetch = func == MMU_IFETCH || (axd && axd->ParentAXD && axd->ParentAXD->func == MMU_IFETCH);
  bool hv = partition_scope_hv(iop, axd, func);
  bool nested = axd && axd->ParentAXD;
  // A fault in a nested step reports 0x20000, a direct one 0x40000000. The same value serves as
  // SRR1 or DSISR cause and as ASDR cause, where 0x20000 also rounds the DAR to a page.
  uint32_t cause = nested ? 0x20000 : 0x40000000;
  PowerPCExceptionType type = fetch ? (hv ? EXCPT_HV_ISI : EXCPT_INSTRUCTION_STORAGE)
                                    : (hv ? EXCPT_HV_DSI : EXCPT_DATA_STORAGE);
  htm_notify(iop, type);
  PowerPCException* e = make(iop, type, fetch ? EST_252 : EST_248, hv);
  if (!e) return;
  AXD* t = target_of(axd);
  set_address(e, t ? t->ea : ea);
  if (fetch) {
    e->exceptionTypeBits = cause;
    if (hv) {
      EA dar = t ? t->ea : ea;
      Adjust_DAR_For_Instruction(iop, e, nullptr, &dar);
      Set_ASDR_For_Storage_Interrupt(iop, axd, func, e, cause, dar, nullptr);
    }
  } else {
    data_fields(iop, axd, e, ea, func, cause, hv, cause, true);
  }
  Take_Care_Of_Exception(iop, e, nullptr);
}

// Goes to the operating system in all cases. Even a fetch sets DAR and DSISR here, with a DSISR of
// 0 and the cause in the SRR1 bits.
void interrupt_DirectStorage(IOPDesc* iop, EA ea, int func) {
  htm_notify(iop, EXCPT_DATA_STORAGE);
  PowerPCException* e = make(iop, EXCPT_DATA_STORAGE, EST_232, false);
  if (!e) return;
  set_address(e, ea);
  if (func == MMU_IFETCH) {
    e->exceptionTypeBits = 0x10000000;
    Set_DAR_DSISR(iop, e, ea, 0, 1, 1);
  } else {
    sdar_rule(iop, e, iop->data_axd.start_ea);
    uint32_t dsisr = Add_DSISR_Store_Bit(iop->instinfo, iop->data_axd.ParentAXD, func,
                                         dsisr_base(iop, 0x8000000));
    Set_DAR_DSISR(iop, e, ea, dsisr, 1, 1);
    undefined_rule(iop->T, e);
  }
  Take_Care_Of_Exception(iop, e, nullptr);
}

void interrupt_DataStorageCILoadStore(IOPDesc* iop, AXD* axd, EA ea, int func) {
  htm_notify(iop, EXCPT_DATA_STORAGE);
  PowerPCException* e = make(iop, EXCPT_DATA_STORAGE, EST_280, false);
  if (!e) return;
  set_address(e, ea);
  // The last argument is false, so no DSISR bits are marked undefined for this cause.
  data_fields(iop, axd, e, ea, func, 0x2, false, 0, false);
  Take_Care_Of_Exception(iop, e, nullptr);
}

// Always a hypervisor record. The address argument is unused; the SDAR comes from the data access
// of the instruction.
void interrupt_DataStoragePBT(IOPDesc* iop, EA, int func) {
  htm_notify(iop, EXCPT_HV_DSI);
  PowerPCException* e = make(iop, EXCPT_HV_DSI, EST_281, true);
  if (!e) return;
  sdar_rule(iop, e, iop->data_axd.start_ea);
  update_SDAR_Nivra(iop, e, iop->data_axd.start_ea);
  // The DAR holds the low twelve bits of the RT register, not an address: a register value of
  // 0x12345678 gives 0x678.
  EA dar = iop->T->_gpr[OperandsOf<II_lwzx>{iop->instbody}.rt()].value & 0xFFF;
  uint32_t dsisr =
      Add_DSISR_Store_Bit(iop->instinfo, iop->data_axd.ParentAXD, func, dsisr_base(iop, 0x4));
  Set_DAR_DSISR(iop, e, dar, dsisr, 1, 1);
  Take_Care_Of_Exception(iop, e, nullptr);
}

void interrupt_DataStorageAMO(IOPDesc* iop, AXD* axd, EA ea, int func) {
  ThreadState* T = iop->T;
  // The extra hashed test matters: partition_scope_hv could also say yes in radix modes, but here
  // those go to the operating system.
  bool hv = both_hashed(axd) && !hv_state(msr(T)) && partition_scope_hv(iop, axd, func);
  PowerPCExceptionType type = hv ? EXCPT_HV_DSI : EXCPT_DATA_STORAGE;
  htm_notify(iop, type);
  PowerPCException* e = make(iop, type, EST_299, hv);
  if (!e) return;
  sdar_rule(iop, e, iop->data_axd.start_ea);
  update_SDAR_Nivra(iop, e, iop->data_axd.start_ea);
  uint32_t dsisr = Add_DSISR_Store_Bit(iop->instinfo, axd ? axd->ParentAXD : nullptr, func,
                                       dsisr_base(iop, 0x4));
  Set_DAR_DSISR(iop, e, ea, dsisr, 1, 1);
  Take_Care_Of_Exception(iop, e, nullptr);
}

// Hypervisor-bound for fetch and data alike. A fetch records just the address, while data adds DAR
// and DSISR.
void interrupt_HVTLBException(IOPDesc* iop, EA ea, int func) {
  bool fetch = func == MMU_IFETCH;
  PowerPCExceptionType type = fetch ? EXCPT_HV_ITLB : EXCPT_HV_DTLB;
  htm_notify(iop, type);
  PowerPCException* e = make(iop, type, EST_NONE, true);
  if (!e) return;
  set_address(e, ea);
  if (!fetch) {
    uint32_t dsisr = Add_DSISR_Store_Bit(iop->instinfo, iop->data_axd.ParentAXD, func,
                                         dsisr_base(iop, 0x8000000));
    Set_DAR_DSISR(iop, e, ea, dsisr, 1, 1);
    undefined_rule(iop->T, e);
  }
  Take_Care_Of_Exception(iop, e,
                         "Hypervisor TLB Exception: TLB miss when hardware PTE search disabled");
}

// There is no descriptor here, so the destination is worked out from MSR and LPCR directly, by the
// same rule that partition_scope_hv uses for hashed modes.
void interrupt_ICSWX(IOPDesc* iop, EA ea, uint32_t dsisr) {
  ThreadState* T = iop->T;
  uint64_t m = msr(T), lpcr = T->_LPCR.value;
  bool hv;
  if (hv_state(m))
    hv = false;
  else if (m & MSR_DR)
    hv = (lpcr & LPCR_VPM1) != 0;
  else
    hv = (lpcr & LPCR_VPM0) || po(T, PO_NIVRA_VIRTUAL_REAL_MODE);
  PowerPCExceptionType type = hv ? EXCPT_HV_DSI : EXCPT_DATA_STORAGE;
  htm_notify(iop, type);
  PowerPCException* e = make(iop, type, EST_238, hv);
  if (!e) return;
  set_address(e, ea);
  Set_DAR_DSISR(iop, e, ea, dsisr, 1, 1);
  // The address is stored in the DAR, yet all of its bits are marked undefined.
  e->DAR_undefined = ALL_ONES;
  Take_Care_Of_Exception(iop, e, "icswx Data Storage Interrupt");
}

// Has three outcomes, chosen by flags. Masked with 0x102, a value of 2 drops the fault, 0x102
// saves it in the descriptor, and anything else raises it. The first two return null, so null does
// not mean that the translation worked.
PowerPCException* interrupt_StoragePageFaultRadix(IOPDesc* iop, AXD* axd, uint32_t flags,
                                                  exception_subtype subtype, uint64_t cause,
                                                  const char* text, EA value, AXD* child_axd,
                                                  int hv_forced) {
  ThreadState* T = iop->T;
  AXD* t = target_of(axd);
  bool fetch = t && t->func == MMU_IFETCH;
  EA address = t ? t->ea : value;
  if (!(iop->initial_msr & MSR_SF)) address &= 0xFFFFFFFFull;
  if (!text) text = "";
  // This test comes before the type is chosen and before htm_notify, so a dropped fault has no
  // effect beyond debug notes.
  if ((flags & 0x102) == 2) {
    xlate_note(T, XLAT_DEBUG_Fail, "Masked interupt not presented: %s : %s\n", text,
               est_string(subtype));
    four_empty_notes(T);
    return nullptr;
  }
  bool hv;
  if (hv_forced) {
    hv = true;
    xlate_note(T, XLAT_DEBUG_Info, "%s", "HV interrupt forced in mode. ");
  } else if (both_hashed(axd)) {
    // Worked out for the debug note alone: the top two LPCR bits as a number, with 2 merged in
    // under the option. The decision below tests the bits separately.
    uint64_t vpm = T->_LPCR.value >> 62;
    if (po(T, PO_NIVRA_VIRTUAL_REAL_MODE)) vpm |= 2;
    xlate_note(T, XLAT_DEBUG_Info, "\nLPCR[VPM]:%d ", (int)vpm);
    hv = !hv_state(msr(T)) &&
         (relocation_on(T, fetch ? MMU_IFETCH : MMU_LOAD)
              ? (T->_LPCR.value & LPCR_VPM1) != 0
              : (po(T, PO_NIVRA_VIRTUAL_REAL_MODE) || (T->_LPCR.value & LPCR_VPM0)));
    xlate_note(T, XLAT_DEBUG_Info, "%s",
               hv ? "HR||GR=0b00 - HV interrupt forced in mode.\n"
                  : "HR||GR=0b00 - Non-HV interrupt in mode.\n");
  } else {
    // Outside hashed mode the caller must pass hv_forced to reach the hypervisor; the radix type
    // is not consulted here.
    hv = false;
    xlate_note(T, XLAT_DEBUG_Info, "%s", "HR||GR!=0b00 - Non-HV interrupt in mode.\n");
  }
  bool pvr = masked_pvr_is_4e0100(T);
  bool ng = !(T->_SIM_CTRL1.value & SIM_CTRL1_Nivra_SDR1) && subtype == EST_271;
  PowerPCExceptionType type;
  bool lower = false;
  // The cause must match a single listed value, since combined bits would fall through to the
  // panic in the default branch.
  switch (cause) {
    case 0x100000:
      type = fetch ? (hv ? EXCPT_HV_ISI_SECURE : EXCPT_INSTRUCTION_SECURE)
                   : (hv ? EXCPT_HV_DSI_SECURE : EXCPT_DATA_STORAGE_SECURE);
      break;
    case 0x8000000:
      type = fetch ? (hv ? EXCPT_HV_ISI_PROTECTION : EXCPT_INSTRUCTION_PROTECTION)
                   : (hv ? EXCPT_HV_DSI_PROTECTION : EXCPT_DATA_PROTECTION);
      break;
    case 0x200000:
      type = fetch ? (hv ? EXCPT_HV_ISI_KEY : EXCPT_INSTRUCTION_KEY)
                   : (hv ? EXCPT_HV_DSI_KEY : EXCPT_DATA_STORAGE_KEY);
      break;
    case 0x20000000:
      lower = true;
      // For this cause the processor version alone decides between the plain and N_G fetch types.
      // The next case uses the subtype and the control bit instead.
      type = fetch ? (hv ? (pvr ? EXCPT_HV_ISI : EXCPT_HV_ISI_N_G)
                         : (pvr ? EXCPT_INSTRUCTION_STORAGE : EXCPT_INSTRUCTION_STORAGE_N_G))
                   : (hv ? EXCPT_HV_DSI : EXCPT_DATA_STORAGE);
      break;
    case 0x10000000:
      type = fetch ? (hv ? (ng ? EXCPT_HV_ISI_N_G : EXCPT_HV_ISI)
                         : (ng ? EXCPT_INSTRUCTION_STORAGE_N_G : EXCPT_INSTRUCTION_STORAGE))
                   : (hv ? EXCPT_HV_DSI : EXCPT_DATA_STORAGE);
      break;
    case 0x40000000:
    case 0x4000000:
    case 0x80000:
    case 0x40000:
    case 0x20000:
    case 0x10:
    case 0x8:
      type = fetch ? (hv ? EXCPT_HV_ISI : EXCPT_INSTRUCTION_STORAGE)
                   : (hv ? EXCPT_HV_DSI : EXCPT_DATA_STORAGE);
      break;
    default:
      if (hv)
        SIM_PANIC("interrupt_StoragePageFaultRadix: Unexpected HV exception type: 0x%016llX",
                  (unsigned long long)cause);
      SIM_PANIC("interrupt_StoragePageFaultRadix: Unexpected exception type: 0x%016llX",
                (unsigned long long)cause);
  }
  if (lower) Lower_Guarded_Fetch_Priority(iop, subtype);
  // Must come after the switch, which compares the cause for equality. The added bit then reaches
  // the DSISR through the cause.
  if (is_ldat_lwat(iop)) cause |= 0x2000000;
  htm_notify(iop, type);
  if ((flags & 0x102) == 0x102) {
    // The first failure wins: a descriptor that already holds a status is not overwritten. The
    // status goes to the outer access, with a flag telling whether an inner step failed.
    if (t && t->xlatestatus.mmu_status == 0) {
      t->xlatestatus.mmu_status = MMU_EXCEPTION;
      t->xlatestatus.exception_type = type;
      t->xlatestatus.exception_subtype = subtype;
      t->xlatestatus.exception_in_child_xlation = t != axd;
      t->xlatestatus.exception_rdx_mode = axd->RadixType;
    }
    xlate_note(T, XLAT_DEBUG_Info, "Masked interupt saved to AXD: %s : %s\n", text,
               est_string(subtype));
    four_empty_notes(T);
    return nullptr;
  }
  PowerPCException* e = make(iop, type, subtype, hv);
  if (!e) return nullptr;
  set_address(e, address);
  if (hv) {
    EA dar = value;
    Adjust_DAR_For_Instruction(iop, e, nullptr, &dar);
    Set_ASDR_For_Storage_Interrupt(iop, axd, axd ? (int)axd->func : (int)MMU_LOAD, e, cause, value,
                                   child_axd);
  }
  if (!fetch) {
    sdar_rule(iop, e, value);
    update_SDAR_Nivra(iop, e, value);
    uint32_t dsisr = Add_DSISR_Store_Bit(iop->instinfo, axd ? axd->ParentAXD : nullptr,
                                         axd ? (int)axd->func : (int)MMU_LOAD, (uint32_t)cause);
    // A data fault carries its cause in the DSISR, so the SRR1 cause bits are cleared; a fetch
    // does the opposite below.
    e->exceptionTypeBits = 0;
    Set_DAR_DSISR(iop, e, value, dsisr, 1, 1);
    undefined_rule(T, e);
  } else {
    e->exceptionTypeBits = cause;
  }
  // These two subtypes get a fixed priority, set after make has returned the record and before the
  // handover that follows.
  if (subtype == EST_304 || subtype == EST_332) e->priority = 0x30600;
  Take_Care_Of_Exception(iop, e, nullptr);
  return e;
}

// Packs parts of the instruction word into a DSISR image for alignment interrupts. As an example,
// the D-form word 0xA0640008 yields 0x1064: 0x1000 from bits 1 to 4, 0x60 from bits 6 to 10 and 4
// from bits 11 to 15.
static uint32_t alignment_dsisr(IOPDesc* iop) {
  if (!iop->instinfo) return 0;
  uint32_t I = iop->instbody;
  // Bit numbers count from the most significant end, as in the Power manuals. bits(6, 10) shifts
  // right by 21 and keeps five bits.
  auto bits = [&](int from, int to) { return (I >> (31 - to)) & ((1u << (to - from + 1)) - 1); };
  // Positions are those of a 64-bit register, so 58 means a left shift by 5. The start position is
  // not used: the value must already fit its field.
  auto put = [](uint32_t& d, int, int to, uint32_t v) { d |= v << (63 - to); };
  ThreadState* T = iop->T;
  int fmt = iop->instinfo->fmt;
  // Two options let one instruction form be reported in the layout of another. As this is an
  // else-if chain, a form is changed at most once.
  if (fmt == X_form && po(T, PO_X_FORM_DSISR_SETTING_IS_D_FORM))
    fmt = DS_form;
  else if ((fmt == D_form || fmt == DS_form) && po(T, PO_D_FORM_DSISR_SETTING_IS_X_FORM))
    fmt = X_form;
  uint32_t d = 0;
  switch (fmt) {
    case X_form:
      put(d, 47, 48, bits(29, 30));
      put(d, 49, 49, bits(25, 25));
      put(d, 50, 53, bits(21, 24));
      break;
    case DS_form:
      put(d, 44, 45, bits(30, 31));
      put(d, 49, 49, bits(5, 5));
      put(d, 50, 53, bits(1, 4));
      break;
    case D_form:
      put(d, 49, 49, bits(5, 5));
      put(d, 50, 53, bits(1, 4));
      break;
    default:
      // Any other form is reported as an error and gives 0, without the two register fields added
      // below.
      SIM_ERROR("Compute_DSISR_Bits_From_inst: Unknown instruction form");
      return 0;
  }
  put(d, 54, 58, bits(6, 10));
  put(d, 59, 63, bits(11, 15));
  return d;
}

void interrupt_AlignmentException(IOPDesc* iop, EA ea, uint32_t, int, exception_subtype subtype) {
  ThreadState* T = iop->T;
  // An absorbed alignment fault leaves no record, unlike the storage builders above, which only
  // notify.
  if (htm_absorbs(iop, EXCPT_ALIGNMENT)) return;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_ALIGNMENT, subtype);
  if (!e) return;
  set_address(e, ea);
  e->exceptionTypeBits = 0;
  if (po(T, PO_NO_SIAR_SDAR_UNDEFINED_MASK) && (iop->initial_msr & MSR_SE))
    Record_Access_SDAR(iop, e, iop->data_axd.start_ea);
  uint32_t dsisr = 0;
  if (po(T, PO_DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS)) {
    if (po(T, PO_DSISR_BITS_ARE_UNCHANGED_FOR_ALIGNMENT_INTERRUPTS)) {
      // The thread's present DSISR is fed back, so writing it at the interrupt leaves the register
      // as it was.
      dsisr = T->_DSISR.value;
      e->DSISR_undefined = 0;
    } else {
      dsisr = alignment_dsisr(iop);
      // Marks the low five bits undefined, which is where alignment_dsisr puts instruction bits 11
      // to 15.
      if (!po(T, PO_DSISR_BITS_ARE_DEFINED_FOR_ALL_INTERRUPTS)) e->DSISR_undefined = 31;
    }
  }
  Set_DAR_DSISR(iop, e, ea, dsisr, po(T, PO_DAR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS),
                po(T, PO_DSISR_BITS_ARE_DEFINED_FOR_ALIGNMENT_INTERRUPTS));
  Take_Care_Of_Exception(iop, e, nullptr);
}

// Returns 1 after asking for the interrupt and 0 if the access is fine. The mask works for powers
// of two: alignment 16 with address 0x1008 leaves 8 and raises. Zero is excluded, because
// subtracting 1 would set every mask bit.
int Check_Special_Alignment(IOPDesc* iop, AXD* axd) {
  if (axd->special_alignment >= 1 && (axd->ea & (uint64_t)(axd->special_alignment - 1))) {
    interrupt_AlignmentException(iop, axd->ea, 0, (int)axd->func, EST_198);
    return 1;
  }
  return 0;
}

int Reject_Foreign_Op_Access(uint32_t flags, IOPDesc* iop, AXD* axd, int* status) {
  // Five address bits from bit 51 up mark a foreign space: 0x0008000000000000 gives 1. ALL_ONES
  // has to be ruled out separately, as its field is nonzero too.
  if (axd->pa == ALL_ONES || ((axd->pa >> 51) & 31) == 0) return 0;
  AXD* t = target_of(axd);
  bool fetch = t->func == MMU_IFETCH;
  if (!fetch) {
    uint64_t f = inst_flags(iop);
    if (!iop || !iop->instinfo || is_insn(iop, "copy") || is_insn(iop, "paste") ||
        is_insn(iop, "paste."))
      return 0;
    // Data instructions that do not load, store or work on the cache are let through.
    if (!(f & (IT_LOAD | IT_STORE | IT_CACHE))) return 0;
  }
  ThreadState* T = iop ? iop->T : nullptr;
  if (fetch) {
    xlate_note(T, XLAT_DEBUG_Info, "I-Fetch from foreign memory space, RA:0x%016llX\n",
               (unsigned long long)axd->pa);
  } else {
    uint64_t f = inst_flags(iop);
    const char* kind = (f & IT_LOAD)    ? "Load"
                       : (f & IT_STORE) ? "Store"
                       : (f & IT_CACHE) ? "Cache"
                                        : "unknown";
    xlate_note(T, XLAT_DEBUG_Info, "Data %s access to/from foreign memory space, RA:0x%016llX\n",
               kind, (unsigned long long)axd->pa);
  }
  // Masked access: no machine check is raised. With 0x100 also set, the fault is saved in the
  // outer descriptor if that holds no status yet.
  if (flags & 2) {
    if (fetch)
      xlate_note(T, XLAT_DEBUG_Info, "%s", "Masked Machine Check\n");
    else
      xlate_note(T, XLAT_DEBUG_Info,
                 "Masked Data/Instruction DSISR_LD_ST_FOREIGN_ACCESS_MC_EXCEPTION: %s\n",
                 est_string(EST_335));
    if ((flags & 0x100) && t->xlatestatus.mmu_status == 0) {
      t->xlatestatus.mmu_status = MMU_EXCEPTION;
      t->xlatestatus.exception_type = EXCPT_MACHINE_CHECK_DAR;
      t->xlatestatus.exception_subtype = fetch ? EST_321 : EST_335;
      t->xlatestatus.exception_in_child_xlation = t != axd;
      t->xlatestatus.exception_rdx_mode = axd->RadixType;
    }
    // A masked access reports a translation miss, a raised one an exception. Both return 1, so the
    // caller must read the status to tell them apart.
    if (status) *status = MMU_TRANSLATION_MISS;
    return 1;
  }
  if (fetch) {
    // A fetch passes its cause without a DSISR, while a data access also hands over a DSISR value
    // of 8.
    interrupt_MachineCheck_W_DAR(iop, t->ea, 0x1C0000, nullptr, EST_321);
  } else {
    uint32_t dsisr = 8;
    interrupt_MachineCheck_W_DAR(iop, t->ea, 0x200000, &dsisr, EST_335);
  }
  if (status) *status = MMU_EXCEPTION;
  return 1;
}

// In strict mode the access becomes a machine check with EST_322. Otherwise it is only reported,
// and no interrupt is requested here. The instruction is printed in both cases if the hook is set.
void interrupt_BadAddress(IOPDesc* iop, PA address, int is_store) {
  ThreadState* T = iop->T;
  if (T->M && T->M->mach_conf.do_strict) {
    sim_do_warning(WARN_NORMAL, "access to non-existent address 0x%016llX",
                   (unsigned long long)address);
    if (processor_env.print_instruction) processor_env.print_instruction(iop);
    interrupt_MachineCheck(iop, 0, nullptr, EST_322);
    return;
  }
  SIM_ERROR("Attempt to %s non-existent address 0x%016llX", is_store ? "store" : "load",
            (unsigned long long)address);
  if (processor_env.print_instruction) processor_env.print_instruction(iop);
}

}  // extern "C"
