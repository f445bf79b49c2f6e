// MSR, PC, segment registers and the registers whose writes have side effects.
#include <cstring>

#include "foundation/debug_flags.h"
#include "registers/reg_env.h"
#include "regaccess/reg_internal.h"
#include "registers/sim_ctrl_bits.h"
#include "registers/slb_entry.h"

// The list must end with nullptr. An instruction without a record or name matches nothing.
static bool instruction_named(IOPDesc* iop, const char* const* names) {
  if (!iop || !iop->instinfo || !iop->instinfo->name) return false;
  for (; *names; ++names)
    if (std::strcmp(iop->instinfo->name, *names) == 0) return true;
  return false;
}

// Adjusts only the new value; the old MSR is ignored. Without an iop, thread or processor there
// are no options or implemented-bits mask to apply.
uint64_t WriteMSR_fixup(IOPDesc* iop, uint64_t, uint64_t new_msr, const char*, int) {
  ThreadState* T = IOP_T(iop);
  ProcessorState* P = T ? T->processor : nullptr;
  uint64_t v = new_msr;
  if (PO(P, PO_RESERVE_MSR_WE_BIT)) v &= ~0x0000000000040000ull;
  static const char* const returns[] = {"hrfid", "mtmsrd", "rfid", "urfid", nullptr};
  if ((v & 0x4000000000000000ull) && instruction_named(iop, returns)) v &= ~0x0400000000000000ull;
  if (P) v &= P->implemented_msr_bits;
  return v;
}

// Keeps the thread's copies of the SF, DR and PR state in step with the MSR. Storing into _MSR
// alone would leave them stale. The value is neither masked here nor reported to triggers.
extern "C" void Set_New_MSR(ThreadState* T, uint64_t value) {
  T->_MSR.value = value;
  T->_MSR.value_has_been_assigned = 1;
  T->word_size = (value & MSR_SF) ? 64 : 32;
  T->msr_DR_bit = (value & MSR_DR) ? 1 : 0;
  T->in_user_mode = (value & MSR_PR) ? 1 : 0;
}

extern "C" uint64_t iGET_MSR(IOPDesc* iop) { return cell_iget(iop, iop->T->_MSR); }

int Is_Little_Endian_Access(IOPDesc* iop, int access_kind) {
  uint64_t msr = iGET_MSR(iop);
  int le = (int)(msr & MSR_LE);
  if (!(msr & MSR_SLE)) return le;
  // MSR_SLE flips data accesses but not instruction fetches: with LE and SLE both set, a fetch
  // gives 1 and a data access 0.
  return access_kind == 2 /* MMU_IFETCH */ ? le : 1 - le;
}

extern "C" void iSET_PC(IOPDesc* iop, uint64_t value) {
  ThreadState* T = iop->T;
  uint64_t msr = iGET_MSR(iop);
  // CFAR takes the address of the current instruction, so this must happen before _PC is
  // overwritten. The triggers fire first, while CFAR still holds its old value.
  cell_fire_write(iop, T->_CFAR, T->_CFAR.value, T->_PC.value);
  T->_CFAR.value = T->_PC.value & mask64(T->_CFAR);
  T->_CFAR.value_has_been_assigned = 1;
  // The result is dropped; the call matters for its read triggers, which a branch thus fires a
  // second time.
  if (iop->instinfo && iop->instinfo->optype == OP_BRANCH) (void)iGET_MSR(iop);
  if (!(msr & MSR_SF)) value = (uint32_t)value;
  T->_PC.value = value & mask64(T->_PC);
  T->_PC.value_has_been_assigned = 1;
}

template <bool Straight>
__attribute__((always_inline)) inline void set_next_pc(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t next = T->_PC.value + iop->length;
  uint64_t msr = Straight ? T->_MSR.value : iGET_MSR(iop);
  // In 32-bit mode the address wraps: 0xFFFFFFFC plus a length of 4 gives 0.
  if (!(msr & MSR_SF)) next = (uint32_t)next;
  T->_PC.value = next & mask64(T->_PC);
  T->_PC.value_has_been_assigned = 1;
}

static __attribute__((noinline)) void set_next_pc_triggered(IOPDesc* iop) {
  set_next_pc<false>(iop);
}

// While no register has an enabled trigger (none can fire) the MSR is read
// straight, and the update calls nothing.
extern "C" void iSET_NEXT_PC(IOPDesc* iop) {
  if (Reg_Triggers_Armed != 0) return set_next_pc_triggered(iop);
  set_next_pc<true>(iop);
}

uint32_t Get_LPCR_KBV(IOPDesc* iop) { return (iGET_LPCR(iop) & 0x1000000000000000ull) ? 1 : 0; }

extern "C" int CheckCIABR(IOPDesc* iop, uint64_t ea, int access_kind) {
  ThreadState* T = iop->T;
  uint64_t ciabr = iGET_CIABR(iop);
  // The low two bits select the privilege state that may match, and 0 turns the check off. They
  // take no part in the address comparison, so 0x1003 matches a fetch at 0x1000 in hypervisor
  // state.
  uint64_t priv = ciabr & 3;
  if (!priv || access_kind != 2 /* MMU_IFETCH */) return 0;
  uint64_t msr = T->_MSR.value;
  if (!(msr & MSR_SF)) {
    ciabr = (uint32_t)ciabr;
    ea = (uint32_t)ea;
  }
  if ((ciabr ^ ea) & ~3ull) return 0;
  uint64_t smf = T->processor ? T->processor->_SMFCTRL.value : 0;
  // In this SMFCTRL setting the selected privilege no longer counts: a match needs HV and S set
  // and PR clear.
  if ((smf & 0x4000000000000000ull) && (smf & 3))
    return (msr & MSR_HV) && (msr & MSR_S) && !(msr & MSR_PR);
  switch (priv) {
    case 1:
      return (msr & MSR_PR) != 0;
    case 2:
      return msr_super(msr);
    default:
      return msr_hyper(msr);
  }
}

// --- segment registers ----------------------------------------------------------

static SLB* sr_entry(ThreadState* T, int n) {
  if (!T->slb_table || T->slb_entries <= 0) return nullptr;
  // The mask wraps n into the table and relies on slb_entries being a power of two: with 32
  // entries, 33 becomes 1.
  return reinterpret_cast<SLB*>(T->slb_table) + (n & (T->slb_entries - 1));
}

uint32_t ReadSR(ThreadState* T, int n) {
  SLB* s = sr_entry(T, n);
  if (!s) return 0;
  ProcessorState* P = T->processor;
  if (!s->_V && PO(P, PO_INVALID_SR_IS_ZERO)) return 0;
  uint64_t vsid_mask = P ? P->slbe_vsid_mask : ~uint64_t{0};
  uint64_t v = ((s->vsid_unshifted >> 7) & vsid_mask) | ((s->vsid_unshifted >> 12) & 0x7FFFFFF) |
               ((uint64_t)s->Ks << 30) | ((uint64_t)s->Kp << 29) | ((uint64_t)s->N << 28) |
               ((uint64_t)s->L << 27);
  return (uint32_t)v;
}

void WriteSR(ThreadState* T, int n, uint32_t value, uint64_t high) {
  SLB* s = sr_entry(T, n);
  if (!s) return;
  ProcessorState* P = T->processor;
  uint64_t i = (uint64_t)(n & (T->slb_entries - 1));
  if (PO(P, PO_SEGMENT_INSTRS_USE_WHOLE_GRB))
    s->esid_unshifted = (high & 0xFFFFFFFF00000000ull) | (i << 28);
  else
    s->esid_unshifted = (uint32_t)(i << 28);
  s->Ks = (value & 0x40000000) != 0;
  s->Kp = (value & 0x20000000) != 0;
  s->N = (value & 0x10000000) != 0;
  // With a current instruction the accessor is used, so that read triggers can fire; otherwise the
  // cell is read directly.
  uint64_t sim_ctrl1 = T->curinst ? iGET_SIM_CTRL1(T->curinst) : T->_SIM_CTRL1.value;
  s->L = (sim_ctrl1 & SIM_CTRL1_SLB_L_FORCED_0) ? 0 : ((value & 0x08000000) != 0);
  s->s_class = 0;
  s->TA = 0;
  s->LP = 0;
  s->B = 0;
  uint64_t esid_mask = P ? P->slbe_esid_mask : ~uint64_t{0};
  s->vsid_unshifted = (((uint64_t)value & esid_mask) << 7) | (((uint64_t)value & 0x7FFFFFF) << 12);
  if (!(T->_MSR.value & MSR_SF)) s->vsid_unshifted &= 0x7FFFFFFFFFull;
  s->_V = 1;
  // The register images are composed from the fields, so this must come after the last change to
  // them. Ks and N set add 0xA00 to the VSID part.
  s->_SLBV.value = s->vsid_unshifted | (s->Ks ? 0x800 : 0) | (s->Kp ? 0x400 : 0) |
                   (s->N ? 0x200 : 0) | (s->L ? 0x100 : 0);
  s->_SLBE.value = s->esid_unshifted | 0x8000000 | (s->BO ? 0x4000000 : 0);
}

// --- LPIDR, PIDR, ASDR, PTCR, PPR32 ------------------------------------------------

void WriteLPIDR(IOPDesc* iop, uint64_t value) {
  ThreadState* T = iop->T;
  ProcessorState* L = T->lpar_PS;
  if (DEBUG_ON(DEBUG_TRACKER)) (void)iGET_LPIDR(iop);
  if (reg_env.trc_is_on && reg_env.trc_is_on()) {
    // The LPIDR cell sits in the partition state, so the trace records the new value for each
    // thread of the processor, selecting the thread first. Afterwards the writing thread is
    // selected again.
    ProcessorState* P = T->processor;
    for (uint32_t k = 0; P && k < P->num_threads; ++k) {
      if (reg_env.trc_smt) reg_env.trc_smt(&P->smt_threads[k]);
      if (reg_env.trc_lpid) reg_env.trc_lpid(&P->smt_threads[k], value);
    }
    if (reg_env.trc_smt) reg_env.trc_smt(T);
  }
  cell_fire_write(iop, L->_LPIDR, L->_LPIDR.value, value);
  L->_LPIDR.value = (uint32_t)(value & mask32(L->_LPIDR));
  L->_LPIDR.value_has_been_assigned = 1;
}

void WritePIDR(IOPDesc* iop, uint32_t value) { iSET_PIDR(iop, value); }
void WriteASDR(IOPDesc* iop, uint64_t value) { iSET_ASDR(iop, value); }
void WritePTCR(IOPDesc* iop, uint64_t value) { iSET_PTCR(iop, value); }

void set_PPR32_priority(IOPDesc* iop, uint32_t priority) {
  uint64_t v = iGET_PPR32(iop);
  // Replaces bits 18-20 only: priority 4 becomes 0x100000, and higher priority bits are cut off.
  uint64_t nv = (v & ~0x00000000001C0000ull) | (((uint64_t)priority << 18) & 0x00000000001C0000ull);
  MT_PPR32(iop, nv);
}

// --- DSISR merging -------------------------------------------------------------

void Merge_DSISR_Values(IOPDesc* iop, PowerPCException* E, uint32_t* dsisr, uint32_t* undef) {
  if (E->subtype == EST_239 || E->subtype == EST_268) return;
  PowerPCException* first = iop->exception;
  if (E->subtype == EST_249) {
    if (first && first->subtype == EST_234) return;
    if (E->hyper && TPO(iop->T, PO_LPCR_KBV_ENABLE_BIT) && Get_LPCR_KBV(iop) &&
        (iGET_MSR(iop) & MSR_DR))
      return;
  }
  if (!first) {
    *undef &= ~*dsisr;
    return;
  }
  // The incoming bits are saved because they stay defined whatever the merge finds. With
  // 0x40000000 coming in and a pending 0x02000000, the merged value is 0x42000000 and, from an
  // empty mask, only 0x02000000 ends up undefined.
  uint32_t d = *dsisr;
  bool all_types = TPO(iop->T, PO_MERGE_DSISR_UNDEFINED_MASK_FOR_ALL_INTERRUPT_TYPES);
  for (PowerPCException* p = first; p; p = p->_next) {
    if (!p->setDSISR || p->hyper != E->hyper || p->exception_address != E->exception_address)
      continue;
    // With the option set, every pending type except alignment takes part; otherwise only
    // exceptions of the same type do.
    if (all_types ? p->type == EXCPT_ALIGNMENT : p->type != E->type) continue;
    *undef |= *dsisr ^ p->DSISR;
    *dsisr |= p->DSISR;
  }
  *undef &= ~d;
}
