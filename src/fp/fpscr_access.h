// The FPSCR changes of the common floating-point routines, each written once
// over a view of the register:
//   Fpscr_Register  the instruction's view through iGET_FPSCR and iSET_FPSCR,
//                   so every read and every write fires the register's
//                   triggers, in the order the routine makes them;
//   Fpscr_Local     the same view kept in a local, read once and written back
//                   once (put). Only for stretches that run while no register
//                   has an enabled trigger (Reg_Triggers_Armed is 0) and
//                   touch the FPSCR through the view alone: then no one can
//                   see the accesses in between, and the register ends as the
//                   step-by-step sequence leaves it (each write masked as the
//                   register's store masks it, none for the cached copy).
#pragma once

#include <cstdint>

#include "fp/fp160.h"  // micro_DBL_FPRF, micro_SGL_FPRF
#include "fp/fp_env.h"
#include "fp/fpscr.h"
#include "processor/iop_desc.h"
#include "processor/thread_state.h"
#include "registers/reg_trigger.h"
#include "registers/registers.h"  // Reg_Mask

namespace fpi {

struct Fpscr_Register {
  IOPDesc* iop;
  uint64_t get() const { return iGET_FPSCR(iop); }
  void set(uint64_t v) const { iSET_FPSCR(iop, v); }
};

struct Fpscr_Local {
  IOPDesc* iop;
  uint64_t value;
  uint64_t mask;
  explicit Fpscr_Local(IOPDesc* i) : iop(i) {
    if (i->fpscr_is_cached) {
      value = i->fpscr_cached_value;
      mask = ~uint64_t{0};
    } else {
      value = i->T->_FPSCR.value;
      mask = Reg_Mask(i->T->_FPSCR);
    }
  }
  uint64_t get() const { return value; }
  void set(uint64_t v) { value = v & mask; }
  // Writes the view back where the last store would have put it.
  void put() const {
    if (iop->fpscr_is_cached)
      iop->fpscr_cached_value = value;
    else
      iop->T->_FPSCR.value = value;
  }
};

// iGET_FPSCR in line while no register has an enabled trigger (it then
// fires none and answers the cached copy or the cell); the call otherwise.
inline uint64_t fpscr_read(IOPDesc* iop) {
  if (Reg_Triggers_Armed != 0) return iGET_FPSCR(iop);
  return iop->fpscr_is_cached ? iop->fpscr_cached_value : iop->T->_FPSCR.value;
}

// FPSCR_SetBit: sets (set != 0) or clears the bits the instruction's mask
// allows, with FX, XX, VX and FEX and the sticky record.
template <class View>
inline void set_bit(View& f, IOPDesc* iop, uint64_t bits, uint32_t set) {
  uint32_t mask = iop->instinfo ? iop->instinfo->fpscr_mask : 0;
  uint64_t current = f.get();
  if (iop->instinfo && (iop->instinfo->idx == II_vrefp || iop->instinfo->idx == II_vrsqrtefp))
    return;
  uint32_t eff = mask & uint32_t(bits);
  uint64_t nv;
  if (!set) {
    nv = current & ~uint64_t(eff);
  } else {
    bool force_fx = po(iop, PO_FP_EXCEPTIONS_FORCE_FX);
    if (bits & FPS_FI) {
      if (mask & FPS_XX) {
        if (mask & FPS_FX) {
          if (!(current & FPS_XX) || force_fx) current |= FPS_FX;
        }
        iop->fpscr_set_stickies |= iop->fpscr_stickies_mask & FPS_XX;
        current |= FPS_XX;
      }
    } else if ((eff & 0x1FF80300u) && (mask & FPS_FX)) {
      if ((current & bits) == 0 || force_fx) current |= FPS_FX;
    }
    if ((eff & FPS_VXCVI) && po(iop, PO_VXCVI_SETS_FR_FI_ZERO))
      current &= ~uint64_t(FPS_FR | FPS_FI);
    if (eff) iop->fpscr_set_stickies |= eff & iop->fpscr_stickies_mask;
    nv = current | eff;
  }
  if (nv & FPS_ANY_VX)
    nv |= FPS_VX;
  else
    nv &= ~uint64_t(FPS_VX);
  if (fpscr_enabled_exception(nv))
    nv |= FPS_FEX;
  else
    nv &= ~uint64_t(FPS_FEX);
  f.set(nv);
}

// FPSCR_Set_FPRF: FPRF := code (the 5-bit class) when the instruction sets it.
template <class View>
inline void set_fprf(View& f, IOPDesc* iop, uint64_t code) {
  if (!iop || !iop->instinfo || !(iop->instinfo->fpscr_mask & FPS_FPRF)) return;
  uint64_t v = (f.get() & ~uint64_t(FPS_FPRF)) | ((code << 12) & FPS_FPRF);
  f.set(v);
  iop->fpscr_set_stickies |= ((code << 12) & FPS_FPRF) & iop->fpscr_stickies_mask;
}

// Set_DBL_FPSCR_FPRF_Bits: FPRF of a double pattern (kind 2 drops the class's
// top bit).
template <class View>
inline void set_dbl_fprf(View& f, IOPDesc* iop, const uint64_t* dp, uint32_t kind) {
  if (!iop || !iop->instinfo || !(iop->instinfo->fpscr_mask & FPS_FPRF)) return;
  uint64_t c = micro_DBL_FPRF(dp, int32_t(kind));
  if (kind == 2) c &= ~uint64_t(0x10);
  set_fprf(f, iop, c);
}

// Set_SGL_FPSCR_FPRF_Bits: FPRF of a single pattern.
template <class View>
inline void set_sgl_fprf(View& f, IOPDesc* iop, uint32_t sp) {
  if (!iop || !iop->instinfo || !(iop->instinfo->fpscr_mask & FPS_FPRF)) return;
  set_fprf(f, iop, micro_SGL_FPRF(sp));
}

// FPSCR_SetField: bits first..last (counted from the word's top) := value.
template <class View>
inline void set_field(View& f, IOPDesc* iop, uint32_t first, uint32_t last, uint64_t value) {
  if (first > 31 || last > 31 || first > last) return;
  uint32_t width = last - first + 1;
  uint64_t ones = width >= 32 ? 0xFFFFFFFFull : ((1ull << width) - 1);
  uint32_t shift = 31 - last;
  uint64_t mask = ones << shift;
  uint64_t old = f.get();
  uint64_t put = (value & ones) << shift;
  uint64_t now = (old & ~mask) | put;
  f.set(now);
  uint64_t set_now = put & ~old;
  iop->fpscr_set_stickies |= set_now & iop->fpscr_stickies_mask;
}

// Update_FPSCR_VX_FEX: VX, then FEX, from what they summarise.
template <class View>
inline void update_vx_fex(View& f, IOPDesc* iop) {
  uint64_t v = f.get();
  set_field(f, iop, 2, 2, (v & FPS_ANY_VX) ? 1 : 0);
  v = f.get();
  bool fex = ((v & (FPS_VX | FPS_VE)) == (FPS_VX | FPS_VE)) ||
             ((v & (FPS_OX | FPS_OE)) == (FPS_OX | FPS_OE)) ||
             ((v & (FPS_UX | FPS_UE)) == (FPS_UX | FPS_UE)) ||
             ((v & (FPS_ZX | FPS_ZE)) == (FPS_ZX | FPS_ZE)) ||
             ((v & (FPS_XX | FPS_XE)) == (FPS_XX | FPS_XE));
  set_field(f, iop, 1, 1, fex ? 1 : 0);
}

// What the final step does to the FPSCR first for a zero or normal result:
// its read, then FI (with XX and FX) and FR.
template <class View>
inline void host_rounding(View& f, IOPDesc* iop, bool fi, bool fr) {
  (void)f.get();
  set_bit(f, iop, FPS_FI, fi ? 1 : 0);
  set_bit(f, iop, FPS_FR, fr ? 1 : 0);
}

}  // namespace fpi
