// The VMX frame: prerequisite check, register writes, 128-bit bit fields and
// shifts, VSCR[SAT] and CR6 bookkeeping, and the element-order rule.
#include "vector/vmx_frame.h"

#include "foundation/processor_options.h"
#include "fp/fpscr.h"                 // Update_FPR_Invalid_Map
#include "machine/generic_machine.h"  // standalone_mode
#include "memory/translate.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "registers/msr_bits.h"
#include "registers/reg_trigger.h"
#include "regaccess/check_regs.h"

namespace {

constexpr uint64_t kSoftPatchDenorm = 0x100000;
constexpr int kVectorFacility = 1;

inline bool opt(IOPDesc* iop, int po) { return iop->T->processor->options[po] != 0; }

inline const char* instruction_name(IOPDesc* iop) {
  return (iop->instinfo && iop->instinfo->name) ? iop->instinfo->name : "no instruction";
}

// Mask of the big-endian-numbered bits first..last (first <= last) of a doubleword.
inline uint64_t be_mask64(int first, int last) {
  // For first = 4 and last = 7, hi is 0x0FFFFFFFFFFFFFFF and lo is 0xFF00000000000000, so the mask
  // is 0x0F00000000000000. The case last = 63 is split off because a shift by 64 is undefined.
  uint64_t hi = ~0ull >> first;
  uint64_t lo = (last >= 63) ? ~0ull : ~(~0ull >> (last + 1));
  return hi & lo;
}

}  // namespace

// ---------------------------------------------------------------------------
// Prerequisites.

namespace {

using regaccess::Check_Regs;

template <bool Straight>
__attribute__((always_inline)) inline int vmx_available(IOPDesc* iop) {
  // Straight selects how Check_Regs reads the registers. The tests below run in a fixed order, and
  // the first that fails decides which interrupt is raised.
  const Check_Regs<Straight> r{iop};
  uint64_t msr = r.msr();
  // Hypervisor state (HV set, PR clear) skips both facility tests; a zero mask in either table
  // also means no test. HFSCR comes before FSCR, so the hypervisor interrupt wins when both
  // refuse.
  if (!((msr & MSR_HV) && !(msr & MSR_PR))) {
    uint64_t hmask = HFscr_bits[kVectorFacility];
    if (hmask != 0 && (r.hfscr() & hmask) == 0) {
      interrupt_HyperFacilityUnavailable(iop, kVectorFacility, instruction_name(iop));
      return 0;
    }
    if (r.msr() & MSR_PR) {
      uint64_t fscr = r.fscr();
      uint64_t fmask = Fscr_bits[kVectorFacility];
      if (fmask != 0 && (fscr & fmask) == 0) {
        interrupt_FacilityUnavailable(iop, kVectorFacility, instruction_name(iop));
        return 0;
      }
    }
  }
  if (!opt(iop, PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS)) {
    if ((r.msr() & MSR_PR) && (r.pcr() & VMX_PCR_VEC_DISABLE)) {
      // The left/right loads and stores pass the PCR vector disable, unless the games-only option
      // refuses them too, with its own message.
      bool left_right = iop->instinfo && (iop->instinfo->inst_type_flags &
                                          (IT_VMX_LD_ST_LFT | IT_VMX_LD_ST_RHT)) != 0;
      if (!left_right) {
        interrupt_IllegalInstruction(iop, "VMX disabled by PCR bit");
        return 0;
      }
      if (opt(iop, PO_VRLX_LOAD_STORE_IN_GAMES_ONLY)) {
        interrupt_IllegalInstruction(iop, "vmx instruction only supported in games mode");
        return 0;
      }
    }
  }
  if (!(r.msr() & MSR_VEC)) {
    interrupt_VMXUnavailable(iop);
    return 0;
  }
  if (!opt(iop, PO_VMX_TAKES_SOFTPATCH)) return 1;

  InstrInfo* ii = iop->instinfo;
  if (ii && ii->spatch_in_routine && !standalone_mode && ii->spatch_in_routine(iop)) {
    interrupt_SoftPatch(iop, iop->data_axd.ea, kSoftPatchDenorm);
  }
  // Reached only with the soft-patch option on. A pending exception then stops the instruction,
  // except that a load or store still gets 1 and goes on with the exception set.
  if (!iop->exception) return 1;
  if (!ii) return 0;
  return (ii->inst_type_flags & (IT_LOAD | IT_STORE)) ? 1 : 0;
}

__attribute__((noinline)) int vmx_available_triggered(IOPDesc* iop) {
  return vmx_available<false>(iop);
}

}  // namespace

int VMX_Available_Check(IOPDesc* iop) {
  // Armed register triggers need the non-straight variant, kept out of line so that the usual path
  // stays small.
  if (Reg_Triggers_Armed != 0) return vmx_available_triggered(iop);
  return vmx_available<true>(iop);
}

int VMX_LE_Reverse_Needed_For(IOPDesc* iop, uint32_t func) {
  if (!opt(iop, PO_LE_REVERSE_VMX)) return 0;
  uint64_t msr = iGET_MSR(iop);
  bool le = (msr & MSR_LE) != 0;
  // MSR_SLE inverts the byte order for data accesses but not for instruction fetch: with LE and
  // SLE both set, a load counts as big-endian and a fetch as little-endian.
  if ((msr & MSR_SLE) && func != MMU_IFETCH) le = !le;
  if (!le) return 0;
  if (opt(iop, PO_LE_REVERSE_REG)) return 1;
  return PROCESSOR_CHIP_VERSION(iop->T->processor) > 0x2FFu ? 1 : 0;
}

int VMX_LE_Reverse_Needed(IOPDesc* iop) {
  return VMX_LE_Reverse_Needed_For(iop, (uint32_t)iop->data_axd.func);
}

// ---------------------------------------------------------------------------
// Registers and status.

void SET_VR(IOPDesc* iop, uint32_t n, uint64_t low, uint64_t high) {
  Reg128& c = iop->T->xx_vsxr[32 + (n & 31)];
  c.value.q_uval64[0] = low;
  c.value.q_uval64[1] = high;
  Update_FPR_Invalid_Map(iop, 32 + (n & 31), low);
}

void VMX_Set_SAT(IOPDesc* iop) {
  ThreadState* T = iop->T;
  // Reg_Mask applies to the whole register, so unimplemented bits already set are cleared as well.
  T->_VSCR.value = (uint32_t)((T->_VSCR.value | VSCR_SAT_BIT) & Reg_Mask(T->_VSCR));
  T->_VSCR_CHANGE.value =
      (uint32_t)((T->_VSCR_CHANGE.value | VSCR_SAT_BIT) & Reg_Mask(T->_VSCR_CHANGE));
}

void VMX_Set_CR6(IOPDesc* iop, uint32_t v) {
  Reg32& cr = iop->T->_CR;
  // Field 6 lies in bits 0xF0 of the word, so v = 0x8 gives 0x80, and v = 0x12 gives 0x20 because
  // higher bits of v are dropped.
  cr.value = (uint32_t)(((cr.value & ~0xF0u) | ((v << 4) & 0xF0u)) & Reg_Mask(cr));
  // The first write assigns the mask, so whatever it held before is not counted as written; later
  // writes accumulate.
  if (!cr.written_bits_has_been_specified) {
    cr.written_bits_has_been_specified = 1;
    cr.written_bits_mask = 0xF0u;
  } else {
    cr.written_bits_mask |= 0xF0u;
  }
}

// ---------------------------------------------------------------------------
// 128-bit values (v[0] low-order doubleword, v[1] high-order).

uint64_t Get_Bits128(const uint64_t v[2], int first, int last) {
  if (last < 64) return (v[1] & be_mask64(first, last)) >> (63 - last);
  if (first >= 64) return (v[0] & be_mask64(first - 64, last - 64)) >> (127 - last);
  // The field crosses the doublewords. For bits 60..67, low_bits is 4: the last four bits of v[1]
  // move up by 4 and the top four of v[0] fill in below. A field of at most 64 bits keeps low_bits
  // within 1..63, so both shifts are defined.
  int low_bits = last - 63;  // bits 64..last
  uint64_t high_part = v[1] & be_mask64(first, 63);
  uint64_t low_part = v[0] >> (64 - low_bits);
  return (high_part << low_bits) | low_part;
}

void Set_Bits128(uint64_t v[2], int first, int last, uint64_t x) {
  if (last < 64) {
    uint64_t m = be_mask64(first, last);
    v[1] = (v[1] & ~m) | ((x << (63 - last)) & m);
    return;
  }
  if (first >= 64) {
    uint64_t m = be_mask64(first - 64, last - 64);
    v[0] = (v[0] & ~m) | ((x << (127 - last)) & m);
    return;
  }
  // Inverse of the split in Get_Bits128: for bits 60..67, x = 0xAB puts 0xA at the bottom of v[1]
  // and 0xB at the top of v[0].
  int low_bits = last - 63;
  uint64_t mh = be_mask64(first, 63);
  uint64_t ml = be_mask64(0, low_bits - 1);
  v[1] = (v[1] & ~mh) | ((x >> low_bits) & mh);
  v[0] = (v[0] & ~ml) | ((x << (64 - low_bits)) & ml);
}

void Shift128_Left(uint64_t v[2], int n) {
  if (n <= 0) return;
  if (n >= 128) {
    v[0] = v[1] = 0;
  } else if (n >= 64) {
    v[1] = v[0] << (n - 64);
    v[0] = 0;
  } else {
    // Here n is 1..63, so 64 - n is a valid shift. v[1] must take its carried bits before v[0] is
    // shifted.
    v[1] = (v[1] << n) | (v[0] >> (64 - n));
    v[0] <<= n;
  }
}

void Shift128_Right(uint64_t v[2], int n) {
  if (n <= 0) return;
  if (n >= 128) {
    v[0] = v[1] = 0;
  } else if (n >= 64) {
    v[0] = v[1] >> (n - 64);
    v[1] = 0;
  } else {
    // v[0] must take the low bits of v[1] before v[1] is shifted.
    v[0] = (v[0] >> n) | (v[1] << (64 - n));
    v[1] >>= n;
  }
}

// ---------------------------------------------------------------------------
// Memory.

uint32_t EA_Write_Memory_Reg(IOPDesc* iop, uint64_t value) {
  // The status of the first part is not tested here; it goes to the second part, whose result is
  // returned.
  uint32_t status = EA_Write_Memory_Reg_Part1(iop, 1);
  return EA_Write_Memory_Reg_Part2(iop, value, 1, status);
}
