// The checks applied once a mapping is known: storage keys against AMR and
// IAMR, accesses to secure (ultravisor) memory, translation-table elements in
// foreign memory, and the address adjustment of the first-version
// little-endian mode. Page protection itself is in page_tables.cpp.
#include "memory/hpt_search.h"
#include "memory/mem_env.h"
#include "memory/page_tables.h"
#include "memory/xlate_debug.h"
#include "registers/sim_ctrl_bits.h"

namespace {

// Applies the checks that follow once a mapping is known, and changes the physical address for the
// small accesses of the first little-endian mode. The results have opposite senses: the key check
// returns 1 for permitted, while the secure and foreign checks return 1 for refused. A refused key
// is only reported through reason, so its caller must raise the interrupt; the other two checks
// call the interrupt routines themselves and set the status. Their messages and interrupts take
// the program's address from the top descriptor.
constexpr uint64_t SMFCTRL_E = 0x8000000000000000ull;
constexpr uint64_t PATE_SECURE = 0x1000000000000000ull;

}  // namespace

// A result of 0 means that no address bit marks secure memory, so callers must test for it before
// masking. A field of 2 gives 0x0001000000000000.
uint64_t Secure_Memory_RA_Bit(ThreadState* T) {
  switch (mem_read_reg(T, MREG_SMFCTRL) & 3) {
    case 1:
      return 1ull << 44;
    case 2:
      return 1ull << 48;
    case 3:
      return 1ull << 46;
    default:
      return 0;
  }
}

// A null pte is checked as key 0. The reason is cleared first, so it is nonzero only after a
// refusal.
int Check_Storage_Key(IOPDesc* iop, AXD* axd, PTE* pte, uint64_t* reason) {
  if (reason) *reason = 0;
  if (axd->vrm_mode) return 1;
  ThreadState* T = mem_iop_thread(iop);
  if (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_KEY_CHECKS_DISABLED) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Storage key checks disabled ");
    return 1;
  }
  uint32_t k = pte ? PTE_Key(pte) : 0;
  uint64_t amr = mem_read_reg(T, MREG_AMR);
  // Key 0 owns the top two bits and key 31 the lowest two: key 1 shifts by 60. The shift needs k
  // to be at most 31.
  unsigned field = (unsigned)((amr >> ((31 - k) * 2)) & 3);
  if (k >= mem_storage_keys(T))
    mem_warning(1, "Un-Supported-Key (> %d): key=%d", (int)mem_storage_keys(T), (int)k);
  uint32_t f = MMU_MAPPING(axd->func);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                     "Storage keys (AMR:0x%016lX,key=%d,key_field=0x%02X) ", (unsigned long)amr,
                     (int)k, field);
  uint64_t refused = 0;
  // Bit 1 of the value refuses loads and bit 2 refuses stores. A field of 2 thus lets a load pass
  // and stops a store, while an atomic or load-store is stopped by either bit.
  if ((f == MMU_LOAD && (field & 1)) || (f == MMU_STORE && (field & 2)) ||
      (mem_iop_has_type(iop, MIT_AMO_LOAD_STORE) && field) || (f == MMU_LOAD_STORE && field)) {
    refused = 0x8000000;
  } else if (f == MMU_IFETCH) {
    // Fetches have a register of their own, laid out like AMR, and only the low bit of the field
    // counts.
    uint64_t iamr = mem_read_reg(T, MREG_IAMR);
    unsigned ifield = (unsigned)((iamr >> ((31 - k) * 2)) & 3);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "Storage keys (IAMR:0x%016lX,key=%d,key_field=0x%02X) ", (unsigned long)iamr,
                       (int)k, ifield);
    if (ifield & 1) refused = 0x200000;
  }
  if (!refused) return 1;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Key Protection Violation: ");
  if (reason) *reason = refused;
  return 0;
}

int Check_Reject_Secure_Access(uint32_t flags, IOPDesc* iop, AXD* axd, PA ra, uint32_t subtype,
                               uint32_t* status) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t bit = Secure_Memory_RA_Bit(T);
  if (!bit || !(ra & bit)) return 0;
  if (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_SDR1) return 0;
  if (!(mem_read_reg(T, MREG_SMFCTRL) & SMFCTRL_E)) return 0;
  // The permission comes either from the partition's entry or from the MSR. An unread entry is all
  // ones and would seem to have the secure bit, hence the test against ~0 first.
  if (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_SECURE_BY_PARTITION) {
    uint64_t primary = axd->Partition.Primary;
    if (primary != ~0ull && (primary & PATE_SECURE)) return 0;
  } else if (mem_read_reg(T, MREG_MSR) & MEM_MSR_S) {
    return 0;
  }
  AXD* top = AXD_Top(axd);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Access to Secure Memory @:0x%016lX rejected\n",
                     (unsigned long)ra);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "EA:0x%016lX ", (unsigned long)axd->actual_ea);
  mem_interrupt_radix(iop, axd, flags, subtype, 0x100000, top->actual_ea, 1);
  if (status) *status = MMU_EXCEPTION;
  return 1;
}

int Check_Foreign_Xlate_Table_Access(uint32_t flags, IOPDesc* iop, AXD* axd, PA ra,
                                     uint32_t subtype, uint32_t* status) {
  // All ones stands for no address and must not count as foreign. Otherwise a nonzero value in
  // bits 51 to 55 does, as in 0x0008000000000000.
  if (ra == ~0ull || ((ra >> 51) & 31) == 0) return 0;
  ThreadState* T = mem_iop_thread(iop);
  AXD* top = AXD_Top(axd);
  bool masked = flags & ADRX_NOEXCEPTION;
  EA dar = top->ea;
  // This mode is tested before the function, so a fetch made in it is reported with the same
  // values as a data access.
  if (top->RadixType == Nivra_GuestRealOnHostRadix) {
    Xlate_Debug_Printf(
        T, XLAT_DEBUG_Info, axd,
        "Guest Real access hRA translation table element (0x%016lX) in foreign memory space \n",
        (unsigned long)ra);
    if (!masked)
      mem_interrupt_machine_check_dar(iop, dar, 0x200000, 1, 16, subtype);
    else
      Xlate_Debug_Printf(
          T, XLAT_DEBUG_Info, axd,
          "Masked Data/Instruction DSISR_FOREIGN_ACCESS_IN_XLATE_TABLE_EXCEPTION: %d\n", 334);
  } else if (top->func == MMU_IFETCH) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "I-Fetch translation table element in foreign memory space, RA:0x%016lX\n",
                       (unsigned long)ra);
    if (!masked)
      mem_interrupt_machine_check_dar(iop, dar, 0x81C0000, 0, 0, subtype);
    else
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Masked Instruction Machine Check: %d\n",
                         (int)subtype);
  } else {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "Data translation table element in foreign memory space, RA:0x%016lX\n",
                       (unsigned long)ra);
    if (!masked)
      mem_interrupt_machine_check_dar(iop, dar, 0x200000, 1, 16, subtype);
    else
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Masked Data Machine Check: %d\n", (int)subtype);
  }
  // A masked refusal is a miss, which tells the caller that no machine check was raised.
  if (status) *status = masked ? MMU_TRANSLATION_MISS : MMU_EXCEPTION;
  return 1;
}

// The XOR moves a small access to its mirrored place within the doubleword: a byte at 0x1000 goes
// to 0x1007, a halfword at 0x1002 to 0x1004. Other lengths keep their address.
PA Version1_LE_Address_Munge(IOPDesc* iop, AXD* axd, PA pa) {
  PA out;
  switch (axd->length) {
    case 1:
      out = pa ^ 7;
      break;
    case 2:
      out = pa ^ 6;
      break;
    case 4:
      out = pa ^ 4;
      break;
    default:
      return pa;
  }
  Xlate_Debug_Printf(mem_iop_thread(iop), XLAT_DEBUG_Info, axd, "PA:0x%016lX=>0x%016lX ",
                     (unsigned long)pa, (unsigned long)out);
  return out;
}
