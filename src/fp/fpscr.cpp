// The FPSCR as instructions see and change it: the per-instruction view with
// its optional cache, the set/clear rules with FX, VX and FEX, the end-of-
// instruction sticky summary, CR1 and the invalid-conversion results.
#include "foundation/messages.h"
#include "fp/fp_env.h"
#include "fp/fpscr.h"
#include "fp/fpscr_access.h"
#include "registers/registers.h"

using namespace fpi;

namespace {

bool any_pair(uint64_t v) { return fpscr_enabled_exception(v); }

// Stores into the register: write triggers, then the implemented bits.
void store_register(IOPDesc* iop, uint64_t value) {
  // Write triggers run before the cell changes and receive the full value, including bits that the
  // register mask then drops.
  Reg64& cell = iop->T->_FPSCR;
  if (Reg_Has_Write_Triggers(cell.trig)) {
    uint64_t old = cell.value;
    Invoke_Reg_Write_Triggers(iop, cell.trig, &old, value);
  }
  cell.value = value & Reg_Mask(cell);
}

// While the cache is on, a store fires no trigger and applies no register mask; both happen when
// SET_FPSCR_FROM_CACHE writes the value back.
void store(IOPDesc* iop, uint64_t value) {
  if (iop->fpscr_is_cached)
    iop->fpscr_cached_value = value;
  else
    store_register(iop, value);
}

bool uses_cache(const IOPDesc* iop) {
  return iop->instinfo && (iop->instinfo->inst_type_flags & IT_FLOAT) &&
         !(iop->instinfo->inst_type_flags & IT_NO_FPSCR);
}

}  // namespace

uint64_t iGET_FPSCR(IOPDesc* iop) {
  if (iop->fpscr_is_cached) return iop->fpscr_cached_value;
  Reg64& cell = iop->T->_FPSCR;
  // The cell is read after the triggers have run, so the caller sees any change they make to it.
  if (Reg_Has_Read_Triggers(cell.trig)) Invoke_Reg_Read_Triggers(iop, cell.trig, cell.value);
  return cell.value;
}

int32_t iSET_FPSCR(IOPDesc* iop, uint64_t value) {
  store(iop, value);
  return 1;
}

void FPSCR_SetBit(IOPDesc* iop, uint64_t bits, uint32_t set) {
  Fpscr_Register f{iop};
  set_bit(f, iop, bits, set);
}

void FPSCR_SetMasked(IOPDesc* iop, uint64_t value, uint64_t mask) {
  // Replaces the masked bits directly, without the instruction's fpscr_mask that FPSCR_SetBit
  // applies.
  iSET_FPSCR(iop, (iGET_FPSCR(iop) & ~mask) | (value & mask));
  uint64_t v = iGET_FPSCR(iop);
  if (v & FPS_ANY_VX) {
    iSET_FPSCR(iop, v | FPS_VX);
    iop->fpscr_set_stickies |= FPS_VX & iop->fpscr_stickies_mask;
  } else {
    iSET_FPSCR(iop, v & ~uint64_t(FPS_VX));
  }
  // FEX must come after VX, because VX with VE is one of the pairs it summarises.
  v = iGET_FPSCR(iop);
  if (any_pair(v)) {
    iSET_FPSCR(iop, v | FPS_FEX);
    iop->fpscr_set_stickies |= FPS_FEX & iop->fpscr_stickies_mask;
  } else {
    iSET_FPSCR(iop, v & ~uint64_t(FPS_FEX));
  }
  // Only bits written as 1 are recorded as sticky; clearing a bit leaves the record alone.
  uint64_t s = value & mask & FPSCR_STICKY;
  if (s) iop->fpscr_set_stickies |= s & iop->fpscr_stickies_mask;
}

void Update_FPSCR_Summary_Bits(IOPDesc* iop) {
  // The low byte brings in the enable bits for the FEX test and is removed again below. With XE
  // set and XX recorded, s is 0x02000008, gains FEX and FX, and ends as 0xC2000000.
  uint64_t s = (fpscr_read(iop) & 0xFF) | iop->fpscr_set_stickies;
  if (s & FPS_ANY_VX) s |= FPS_VX;
  if (any_pair(s)) s |= FPS_FEX;
  if (s & FPS_EXCEPTIONS)
    s |= FPS_FX;
  else
    s &= ~uint64_t(FPS_FX);
  s &= ~uint64_t(0xFF);
  iop->fpscr_set_stickies = s;
  Reg64& change = iop->T->_FPSCR_CHANGE;
  change.value = s & Reg_Mask(change);
}

void Set_CR1_From_FPSCR(IOPDesc* iop) {
  uint64_t fpscr = iGET_FPSCR(iop);
  Reg32& cr = iop->T->_CR;
  // FX, FEX, VX and OX move into CR field 1: an FPSCR of 0xA0000000 puts 0x0A000000 there and
  // leaves the other fields alone.
  uint32_t v = ((uint32_t(fpscr >> 28) & 0xF) << 24) | (cr.value & 0xF0FFFFFFu);
  cr.value = uint32_t(v & Reg_Mask(cr));
  if (!cr.written_bits_has_been_specified) {
    cr.written_bits_has_been_specified = 1;
    cr.written_bits_mask = 0x0F000000u;
  } else {
    cr.written_bits_mask |= 0x0F000000u;
  }
}

void VSX_Cache_FPSCR(IOPDesc* iop) {
  if (!uses_cache(iop)) return;
  // The cache must be off for this read, or iGET_FPSCR would return the previous cached copy
  // instead of the register.
  iop->fpscr_is_cached = 0;
  uint64_t v = iGET_FPSCR(iop);
  iop->fpscr_cached_original_value = v;
  iop->fpscr_cached_value = v;
  iop->fpscr_is_cached = 1;
  iop->fpscr_set_stickies = 0;
  iop->fpscr_stickies_mask = iop->instinfo->fpscr_mask & FPS_STICKIES_RECORDABLE;
}

void SET_FPSCR_FROM_CACHE(IOPDesc* iop) {
  if (!uses_cache(iop)) return;
  if (!iop->fpscr_is_cached) {
    sim_do_error(__FILE__, __LINE__, "FPSCR: SET_FPSCR_FROM_CACHE: Not cached to iop!");
    return;
  }
  // The instruction may change the bits in its mask plus FX, FEX and VX; other bits return to the
  // value they had when the cache was filled.
  uint64_t keep = uint64_t(iop->instinfo->fpscr_mask) | 0xE0000000u;
  uint64_t nv = (iop->fpscr_cached_original_value & ~keep) | (iop->fpscr_cached_value & keep);
  iop->fpscr_cached_value = nv;
  // Cleared before the store, which would otherwise land in the cache again and never reach the
  // register.
  iop->fpscr_is_cached = 0;
  iSET_FPSCR(iop, nv);
}

uint32_t FloatConvertToSignedInteger_Invalid(IOPDesc* iop, uint64_t* result, uint32_t sign) {
  FPSCR_SetBit(iop, FPS_VXCVI, 1);
  // VXCVI is already recorded here; with VE set the caller's result stays untouched.
  if (iGET_FPSCR(iop) & FPS_VE) return 0;
  *result = sign ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  return 1;
}

// Works like the signed form, but saturates to 0 for a negative operand and to all ones otherwise.
uint32_t FloatConvertToUnsignedInteger_Invalid(IOPDesc* iop, uint64_t* result, uint32_t sign) {
  FPSCR_SetBit(iop, FPS_VXCVI, 1);
  if (iGET_FPSCR(iop) & FPS_VE) return 0;
  *result = sign ? 0 : ~uint64_t(0);
  return 1;
}
