// Fast mode's handler families for the vector words: the quadword loads and stores
// lvx and stvx (the aligned quadword of a VR) and the VSX forms lxvd2x,
// lxvw4x, lxvx, lxv and their stores (any 16 bytes within one page). The
// register's cell is written as the interpreter writes it: ISA doubleword 0
// in the cell's high half, no representation record or access kind, with
// the little-endian rule of the processor (the whole image, each
// doubleword or each word reversed) read once per run. The availability
// checks pass for the whole run or every one of these words leaves it.
#pragma once

#include <bit>

#include "fast/fast_internal.h"
#include "fast/fast_memory.h"
#include "fast/fast_state.h"

namespace fast {

// How the 16 bytes in memory stand to the register under the
// little-endian rule: the whole image reversed (lvx, lxvx, lxv), or each
// doubleword (lxvd2x) or word (lxvw4x) reversed in place.
enum Vector_Image : uint8_t { IMAGE_WHOLE, IMAGE_DOUBLEWORDS, IMAGE_WORDS };
// Which facility's check the word passes: the VMX check, the VSX check, or
// the one its register's high bit names (VMX for VSRs 32-63).
enum Vector_Check : uint8_t { CHECK_VMX, CHECK_VSX, CHECK_BY_REGISTER };

// The register (hi: ISA doubleword 0) from the 16 bytes at h, and the
// bytes from the register: each step undoes itself.
template <Vector_Image IMAGE>
FAST_INLINE void Vector_From_Memory(const uint8_t* h, bool reverse, uint64_t& hi, uint64_t& lo) {
  if (!reverse) {
    hi = host_memory::load<uint64_t>(h, true);
    lo = host_memory::load<uint64_t>(h + 8, true);
  } else if constexpr (IMAGE == IMAGE_WHOLE) {
    hi = host_memory::load<uint64_t>(h + 8, false);
    lo = host_memory::load<uint64_t>(h, false);
  } else if constexpr (IMAGE == IMAGE_DOUBLEWORDS) {
    hi = host_memory::load<uint64_t>(h, false);
    lo = host_memory::load<uint64_t>(h + 8, false);
  } else {
    hi = std::rotl(host_memory::load<uint64_t>(h, false), 32);
    lo = std::rotl(host_memory::load<uint64_t>(h + 8, false), 32);
  }
}
template <Vector_Image IMAGE>
FAST_INLINE void Vector_To_Memory(uint8_t* h, bool reverse, uint64_t hi, uint64_t lo) {
  if (!reverse) {
    host_memory::store<uint64_t>(h, hi, true);
    host_memory::store<uint64_t>(h + 8, lo, true);
  } else if constexpr (IMAGE == IMAGE_WHOLE) {
    host_memory::store<uint64_t>(h + 8, hi, false);
    host_memory::store<uint64_t>(h, lo, false);
  } else if constexpr (IMAGE == IMAGE_DOUBLEWORDS) {
    host_memory::store<uint64_t>(h, hi, false);
    host_memory::store<uint64_t>(h + 8, lo, false);
  } else {
    host_memory::store<uint64_t>(h, std::rotl(hi, 32), false);
    host_memory::store<uint64_t>(h + 8, std::rotl(lo, 32), false);
  }
}

// The record's register: VRT or VRS of lvx and stvx (VSR 32 + n), the
// six-bit XT or XS of the VSX forms.
template <int I>
FAST_INLINE unsigned Vector_Register(OperandsOf<I> o) {
  if constexpr (requires { o.vrt(); })
    return o.vrt();
  else if constexpr (requires { o.t(); })
    return o.t();
  else if constexpr (requires { o.s(); })
    return o.s();
  else
    return 32 + Data_Register(o);
}

// One quadword load or store. VMX: lvx and stvx, whose address is aligned
// down to 16; else any 16 bytes within a page (one that crosses leaves).
// The version gate of lxvx, lxv and their stores (V207) is the PCR's.
template <class R, int I, bool STORE, Vector_Image IMAGE, Vector_Check CHECK, bool V207>
FAST_INLINE Flow Vector_Access(R& r, Inst w) {
  OperandsOf<I> o{w};
  const unsigned n = Vector_Register<I>(o);
  if (V207 && !r.set.v207_ok) return FLOW_LEAVE;
  const bool vmx = CHECK == CHECK_VMX || (CHECK == CHECK_BY_REGISTER && n >= 32);
  if (!(vmx ? r.set.vmx_ok : r.set.vsx_ok)) return FLOW_LEAVE;
  uint64_t ea = Effective_Address<false>(r, o);
  if constexpr (CHECK == CHECK_VMX) {
    ea &= ~15ull;
  } else {
    // Within a page; off the element's alignment only where the
    // processor takes no alignment interrupt for it.
    constexpr unsigned ELEMENT = IMAGE == IMAGE_DOUBLEWORDS ? 8 : IMAGE == IMAGE_WORDS ? 4 : 1;
    if ((ea & 0xFFF) > 0xFF0 || !r.template Aligned<true>(ea, ELEMENT)) return FLOW_LEAVE;
  }
  const bool reverse = R::LE && (CHECK == CHECK_VMX ? r.set.vmx_reverse : r.set.le_reverse_reg);
  VRegValue& v = r.T->xx_vsxr[n].value;
  if constexpr (STORE) {
    uint8_t* h = r.Store_Host(ea, 1);
    if (!h) return FLOW_LEAVE;
    Vector_To_Memory<IMAGE>(h, reverse, v.q_uval64[1], v.q_uval64[0]);
  } else {
    const uint8_t* h = r.Load_Host(ea, 1);
    if (!h) return FLOW_LEAVE;
    Vector_From_Memory<IMAGE>(h, reverse, v.q_uval64[1], v.q_uval64[0]);
  }
  return FLOW_NEXT;
}

// Vector register words (integer arithmetic, logic, compares, shifts,
// permutes, splats, merges, packs and the moves between GPRs and VSRs): the
// interpreter's own routine on the thread's record (Interpreter_Routine), where the
// only interrupts it can raise, the facility checks of VMX, VSX and floating
// point and the PCR's version gates, all pass (decided once per run); the
// quadword arithmetic and vbpermq (QUAD) also need their simulator-control
// switch on. The compares write CR6.
template <class R, int I, bool QUAD>
FAST_INLINE Flow Vector_Call(R& r, Inst w) {
  if (!r.set.vector_call_ok || (QUAD && !r.set.vector_quad_ok)) return FLOW_LEAVE;
  return Interpreter_Routine(r, w);
}

}  // namespace fast
