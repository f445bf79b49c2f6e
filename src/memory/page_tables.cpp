// The segment records, the partition-table entry, page protection and the
// WIMG adjustment of the front end's table-walking roads. The walks themselves
// are in hpt_translate.cpp (segments and the hashed page table) and
// radix_translate.cpp (radix trees); storage keys and secure memory in
// page_protection.cpp.
#include "memory/page_tables.h"

#include <cstdlib>
#include <cstring>

#include "memory/hpt_search.h"
#include "memory/mem_env.h"
#include "memory/xlate_debug.h"
#include "registers/sim_ctrl_bits.h"

// Holds the groundwork that the table walks share. Segment records are cleared or allocated here,
// packed into their register form and copied into an access descriptor. The partition-table entry
// is read into the descriptor and kept there, with all ones in effLPID or Partition meaning not
// yet read. The protection check then turns the key and PP bits gathered in the descriptor into an
// index into a mask for each function. Table reads go through a descriptor of their own that
// points back to the access they serve.
void SLBE_Init(SLB* slbe, ThreadState* T) {
  // Field by field: every translation starts from an empty segment, and one
  // memset over the record becomes a `rep stos` whose start-up cost
  // dominated it. Nothing compares records bytewise, so padding may stay.
  slbe->T = T;
  slbe->_SLBE = Reg64{};
  slbe->_SLBV = Reg64{};
  slbe->esid_unshifted = 0;
  slbe->_V = slbe->B = slbe->BO = 0;
  slbe->vsid_unshifted = 0;
  slbe->Ks = slbe->Kp = slbe->N = slbe->L = slbe->s_class = slbe->TA = slbe->LP = 0;
}

// The zeroed memory makes each entry invalid from the start, so only the thread has to be filled
// in. The table comes from calloc and must be released with free; null is returned for a count of
// zero or less, or when memory runs out.
SLB* SLB_Alloc(ThreadState* T, int n) {
  if (n <= 0) return nullptr;
  SLB* table = static_cast<SLB*>(calloc((size_t)n, sizeof(SLB)));
  if (!table) return nullptr;
  for (int i = 0; i < n; i++) table[i].T = T;
  return table;
}

// The thread pointer of each entry is kept, so the table can be filled again without a new
// allocation. A null table is accepted and does nothing.
void SLB_Clear_Table(SLB* table, int n) {
  for (int i = 0; table && i < n; i++) {
    SLB& s = table[i];
    s.esid_unshifted = 0;
    s._V = s.B = s.BO = 0;
    s.vsid_unshifted = 0;
    s.Ks = s.Kp = s.N = s.L = s.s_class = s.TA = s.LP = 0;
    s._SLBE.value = 0;
    s._SLBV.value = 0;
  }
}

// The VSID is ORed in where it stands, so it must already be in register position. With a zero
// VSID, B=1, L=1 and LP=1 give 0x4000000000000110.
uint64_t SLB_Build_SLBV(const SLB* s) {
  return ((uint64_t)s->B << 62) | s->vsid_unshifted | (s->Ks ? 0x800u : 0u) |
         (s->Kp ? 0x400u : 0u) | (s->N ? 0x200u : 0u) | (s->L ? 0x100u : 0u) |
         (s->s_class ? 0x80u : 0u) | (s->TA ? 0x40u : 0u) | (((uint64_t)s->LP << 4) & 0x30);
}

void AXD_Set_From_SLBE(AXD* axd, const SLB* s) {
  // The PTE's PP bits (0x03, 0x20) and the no-execute bit (0x10) join
  // ks_kp_pp later, in the hashed translation.
  axd->vsid_unshifted = s->vsid_unshifted;
  axd->ks_kp_pp = (uint8_t)((s->s_class ? 0x40 : 0) | (s->Ks ? 0x8 : 0) | (s->Kp ? 0x4 : 0));
  // L sits above the two LP bits, so L=1 with LP=1 is stored as 5.
  axd->slb_l_lp = (uint8_t)((s->L << 2) | s->LP);
  axd->slb_b = s->B;
  axd->slb_n_c_ta = (uint8_t)((s->N ? 4 : 0) | (s->s_class ? 2 : 0) | (s->TA ? 1 : 0));
  // The shifted VSID is split in two without loss: its top 14 bits go here and the other 50 move
  // to the top of vsid_14_77, leaving room below for the offset.
  axd->vsid_0_13 = (uint16_t)(s->vsid_unshifted >> 50);
  axd->vsid_14_77 = s->vsid_unshifted << 14;
}

void Partition_Table_Base(ThreadState* T, uint64_t* base, uint64_t* size) {
  uint64_t ptcr = mem_read_reg(T, MREG_PTCR);
  uint64_t b = ptcr & 0x00FFFFFFFFFFF000ull & mem_real_mode_mask(T);
  uint64_t sz;
  // Under the design limits the size field of PTCR is ignored and the table is always 64 KiB.
  if (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_DESIGN_LIMITS) {
    b &= ~0xFFFFull;
    sz = 0x10000;
  } else {
    unsigned pats = (unsigned)(ptcr & 31);
    // A size field of 4 gives 0x10000 bytes. The base is then rounded down to a multiple of the
    // size, so that base plus offset stays inside the table for each offset below the size.
    sz = 1ull << (pats + 12);
    b &= ~(sz - 1);
  }
  *base = b;
  *size = sz;
}

namespace {

// Reads a big-endian doubleword of a translation table; 0 on success. A
// table the guest placed outside memory fails the translation (the read has
// raised the machine check when it had effects) rather than the simulator.
uint32_t read_table_doubleword(uint32_t flags, IOPDesc* iop, AXD* axd, PA ra, const char* context,
                               uint64_t* out) {
  AXD r = Table_Read_AXD(iop, axd, ra);
  // Either flag turns off the effects of the read, and the same value picks the status below: a
  // miss tells the caller that nothing was raised.
  unsigned e = (flags & (ADRX_NOSIDE | ADRX_NOEXCEPTION)) ? 0 : 1;
  if (PA_Read_Memory_Effect(iop, out, &r, e) == 0) return 0;
  Xlate_Debug_Printf(mem_iop_thread(iop), XLAT_DEBUG_Info, axd, " %s: MemRead@:0x%016lX failed ",
                     context, (unsigned long)ra);
  return e ? MMU_EXCEPTION : MMU_TRANSLATION_MISS;
}

}  // namespace

uint32_t Partition_Table_Entry(uint32_t flags, IOPDesc* iop, AXD* axd, uint64_t* previous) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t base, size;
  Partition_Table_Base(T, &base, &size);
  // The table is read when no effLPID has been chosen, or when previous names another one than the
  // descriptor now holds. A null or equal previous keeps the cached entry.
  bool first = axd->effLPID == ~0ull;
  if (first) {
    // Entries are 16 bytes long, so effLPID is kept as a byte offset: LPIDR 3 becomes 0x30 and is
    // added straight to the base.
    axd->effLPID = (mem_read_reg(T, MREG_LPIDR) * 16) & 0xFFFFFFFFull;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Using LPIDR:0x%08X for initial effLPID ",
                       (unsigned)(axd->effLPID / 16));
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Partition_Table_Entry:");
  } else if (!(previous && *previous != ~0ull && *previous != axd->effLPID)) {
    return 0;  // the cached entry serves
  }
  // An offset beyond the table only prints a warning; the read is still made.
  if (size <= axd->effLPID)
    Xlate_Debug_Printf(
        T, XLAT_DEBUG_Info, axd,
        "WARNING: Host Primary Partition Table size:(0x%016lX) <= effLPID_offset) (0x%08X)\n",
        (unsigned long)size, (unsigned)axd->effLPID);
  // Kept for the comparison at the end, since the new entry overwrites it.
  uint64_t old_primary = axd->Partition.Primary;
  if (!first) Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Partition_Table_Entry-Revised:");
  uint32_t fst = 0;
  if (Check_Foreign_Xlate_Table_Access(flags, iop, axd, base + axd->effLPID, 326, &fst)) {
    if (!fst) return 0;  // refused without a status: the cached entry stays
    axd->Partition = {~0ull, ~0ull};
    axd->effLPID = ~0ull;
    return fst;
  }
  uint64_t primary = 0, secondary = 0;
  uint32_t st = read_table_doubleword(flags, iop, axd, base + axd->effLPID,
                                      "Partition_Table_Entry: Error_Reading_Primary", &primary);
  // The comparison needs only the first doubleword, so it is made before the second is read and is
  // skipped when the first read failed.
  if (!st && mem_option(T, MPO_LPCR_HR_SHOULD_MATCH_PATE_HR)) {
    int pate_hr = (primary >> 63) ? 1 : 0;
    int lpcr_hr = (mem_read_reg(T, MREG_LPCR) & 0x100000) ? 1 : 0;
    if (pate_hr != lpcr_hr)
      mem_error(
          "Partition Table Entry[HR]=%d doesn't match LPCR[HR]=%d (LPCR_HR_SHOULD_MATCH_PATE_HR "
          "processor "
          "option is set)",
          pate_hr, lpcr_hr);
  }
  if (!st)
    st = read_table_doubleword(flags, iop, axd, base + axd->effLPID + 8,
                               "Partition_Table_Entry: Error_Reading_Secondary:", &secondary);
  if (st) {
    // Not read: the next translation of the descriptor reads it again.
    axd->Partition = {~0ull, ~0ull};
    axd->effLPID = ~0ull;
    return st;
  }
  axd->Partition.Primary = primary;
  axd->Partition.Secondary = secondary;
  // A revised entry may not switch the host between radix and hashed during a translation. The XOR
  // leaves the top bit set only when the two entries differ there, and the access is then refused.
  if (!first && old_primary != ~0ull &&
      ((old_primary ^ axd->Partition.Primary) & 0x8000000000000000ull)) {
    AXD* top = axd->ParentAXD ? axd->ParentAXD : axd;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Quadrant:%d ", (int)(axd->actual_ea >> 62));
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "EA:0x%016lX ", (unsigned long)axd->ea);
    mem_interrupt_radix(iop, axd, flags, 332, 0x80000, top->actual_ea, 1);
    return 1;
  }
  return 0;
}

// --- protection ---------------------------------------------------------------

const uint64_t protValues[N_MMUFunction] = {
    0x04040044EFEFEEFFull,  // MMU_LOAD
    0x0000000047474477ull,  // MMU_STORE
    0x04040044EFEFEEFFull,  // MMU_IFETCH
    0x04040044EFEFEEFFull,  // MMU_CACHE_LOAD
    0,                      // MMU_CACHE_TOUCH
    0x04040044EFEFEEFFull,  // MMU_CACHE_FLUSH
    0x0000000047474477ull,  // MMU_CACHE_INVALIDATE
    0,                      // MMU_CACHE_STORE
    0,                      // MMU_CACHE_SET
    0x0000000047474477ull,  // MMU_LOAD_STORE
    0,                      // MMU_UNKNOWN
};

// The index adds 16 for PR to the four Ks, Kp and PP bits: with PR and Kp set and PP equal to 2,
// it is 16 + 4 + 2 = 22. That bit of the function's mask decides.
int Check_Page_Protection(IOPDesc* iop, AXD* axd) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  unsigned pr = (msr & MEM_MSR_PR) ? 1 : 0;
  unsigned i = 16 * pr + (axd->ks_kp_pp & 15);
  // The third PP bit is worth 32 and selects the upper half of the mask.
  if (mem_option(T, MPO_PP_IS_3_BITS)) i += axd->ks_kp_pp & 0x20;
  if (mem_option(T, MPO_POWERPC_V206)) {
    uint64_t reloc = axd->func == MMU_IFETCH ? MEM_MSR_IR : MEM_MSR_DR;
    // Hypervisor state needs HV set and PR clear; HV alone is not enough.
    bool hyper = (msr & MEM_MSR_HV) && !(msr & MEM_MSR_PR);
    if (!(msr & reloc) && !hyper) {
      uint64_t lpcr = mem_read_reg(T, MREG_LPCR);
      bool vrm = mem_option(T, MPO_NIVRA_VIRTUAL_REAL_MODE) || (lpcr & 0x8000000000000000ull);
      bool lpes1 = LPES1_In_Effect(T);
      // Clearing 8 and 16 drops Ks and PR from the index, so 22 becomes 6 and the access is judged
      // by Kp and PP alone.
      if (vrm && lpes1) i &= 0xE7;
    }
  }
  // A function out of range is taken as MMU_UNKNOWN, whose mask is zero, so it is refused.
  uint32_t f = axd->func < N_MMUFunction ? axd->func : MMU_UNKNOWN;
  if ((protValues[f] >> i) & 1) return 1;
  unsigned ppp = (axd->ks_kp_pp & 3) | ((axd->ks_kp_pp & 0x20) ? 4 : 0);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                     "PageProtection Failure:(%d) MSR[PR]:%d Ks:%d Kp:%d ppp:%d) ", i, pr,
                     (axd->ks_kp_pp & 8) ? 1 : 0, (axd->ks_kp_pp & 4) ? 1 : 0, ppp);
  return 0;
}

// Bits are only added, never cleared. The device window is compared with axd->pa, so the physical
// address must be set before the call.
void Adjust_WIMG_For_Access(IOPDesc* iop, AXD* axd) {
  if (axd->func != MMU_IFETCH && mem_iop_has_type(iop, MIT_CACHE_INHIB_LOAD_STORE))
    axd->wimg |= WIMG_I | WIMG_G;
  ThreadState* T = mem_iop_thread(iop);
  if (mem_standalone_mode(T) && axd->pa >= 0x00F00000EF000000ull && axd->pa < 0x00F00000EF100000ull)
    axd->wimg |= WIMG_I | WIMG_G;
}

void AXD_Save_Xlate_Status(uint32_t flags, AXD* axd, uint32_t type, uint32_t subtype) {
  if (!(flags & ADRX_NOEXCEPTION) || !(flags & ADRX_SAVE_XLATE_STATUS)) return;
  AXD* top = AXD_Top(axd);
  if (top->xlatestatus.mmu_status != 0) return;
  top->xlatestatus.mmu_status = MMU_EXCEPTION;
  top->xlatestatus.exception_type = type;
  top->xlatestatus.exception_subtype = subtype;
  // The record lies in the top descriptor, but the mode stored next comes from the descriptor that
  // failed, which may be a child.
  top->xlatestatus.exception_in_child_xlation = top != axd;
  top->xlatestatus.exception_rdx_mode = axd->RadixType;
}

// The address is already real, so all three address fields hold it. The result points to the
// parent and must not outlive it.
AXD Table_Read_AXD(IOPDesc* iop, AXD* parent, PA ra) {
  AXD r = INITIAL_AXD;
  r.ea = r.actual_ea = r.pa = ra;
  r.length = 8;
  r.func = MMU_LOAD;
  r.type = AXD_TYPE_RADIX_TABLE_READ;
  r.ParentAXD = parent;
  r.iop = iop;
  return r;
}
