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
#include "vector/vmx_frame.h"

// The routines whose words the run may do itself (Vector_Native).
extern "C" {
EXEStatus semantic_xxpermdi(IOPDesc*);
EXEStatus semantic_xxland(IOPDesc*);
EXEStatus semantic_xxlandc(IOPDesc*);
EXEStatus semantic_xxlor(IOPDesc*);
EXEStatus semantic_xxlxor(IOPDesc*);
EXEStatus semantic_xxlnor(IOPDesc*);
EXEStatus semantic_xxmrghw(IOPDesc*);
EXEStatus semantic_xxmrglw(IOPDesc*);
EXEStatus semantic_mtvsrd(IOPDesc*);
EXEStatus semantic_mtvsrwz(IOPDesc*);
EXEStatus semantic_mfvsrd(IOPDesc*);
EXEStatus semantic_mfvsrwz(IOPDesc*);
EXEStatus semantic_vperm(IOPDesc*);
EXEStatus semantic_vand(IOPDesc*);
EXEStatus semantic_vandc(IOPDesc*);
EXEStatus semantic_vor(IOPDesc*);
EXEStatus semantic_vxor(IOPDesc*);
EXEStatus semantic_vaddudm(IOPDesc*);
EXEStatus semantic_vrld(IOPDesc*);
EXEStatus semantic_vsld(IOPDesc*);
EXEStatus semantic_vsrd(IOPDesc*);
EXEStatus semantic_vslw(IOPDesc*);
EXEStatus semantic_vsrw(IOPDesc*);
EXEStatus semantic_vmrghb(IOPDesc*);
EXEStatus semantic_vmrglb(IOPDesc*);
EXEStatus semantic_vmrghh(IOPDesc*);
EXEStatus semantic_vmrglh(IOPDesc*);
EXEStatus semantic_vmrghw(IOPDesc*);
EXEStatus semantic_vmrglw(IOPDesc*);
EXEStatus semantic_vspltw(IOPDesc*);
EXEStatus semantic_vspltisb(IOPDesc*);
}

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

// The VSX scalar accesses of the X form that real code uses: lxsdx
// (doubleword 0, doubleword 1 cleared), lxvdsx (into both doublewords),
// stxsdx (doubleword 0) and stxsiwx (the low word of doubleword 0), one
// handler telling them apart by their extended opcodes. Their routines can
// raise nothing but the facility checks and the access's own interrupts
// while Vector_Call's conditions hold; the access stays in the run where a
// plain one of its size would. The value is big-endian in memory but where
// the little-endian rule reverses register contents.
template <class R, int I>
FAST_INLINE Flow Vsx_Scalar_Access(R& r, Inst w) {
  if (!r.set.vector_call_ok) return FLOW_LEAVE;
  const bool big = !(R::LE && r.set.le_reverse_reg);
  OperandsOf<II_lxsdx> o{w};
  const uint64_t ea = r.Ra0(o.ra()) + r.Gpr(o.rb());
  VRegValue& v = r.T->xx_vsxr[o.t()].value;
  switch ((w >> 1) & 0x3FF) {
    case 588:    // lxsdx
    case 332: {  // lxvdsx
      const uint8_t* h = r.template Load_Host<true>(ea, 8);
      if (!h) return FLOW_LEAVE;
      const uint64_t x = host_memory::load<uint64_t>(h, big);
      v = vmx_make(x, Has_Encoding_Of<II_lxvdsx>(w) ? x : 0);
      return FLOW_NEXT;
    }
    case 716: {  // stxsdx
      uint8_t* h = r.template Store_Host<true>(ea, 8);
      if (!h) return FLOW_LEAVE;
      host_memory::store<uint64_t>(h, vmx_dw(v, 0), big);
      return FLOW_NEXT;
    }
    case 140: {  // stxsiwx
      uint8_t* h = r.template Store_Host<true>(ea, 4);
      if (!h) return FLOW_LEAVE;
      host_memory::store<uint32_t>(h, (uint32_t)vmx_dw(v, 0), big);
      return FLOW_NEXT;
    }
    default:
      return FLOW_LEAVE;
  }
}

// The vector register words real code runs most (the VSX logic, xxpermdi and
// the word merges, the moves between GPRs and VSRs, the VMX logic, doubleword
// arithmetic, element shifts, vperm, the merges and splats): done on the
// register cells as their routines do them, where the processor's table
// names the word's own routine. Their routines can raise nothing once
// Vector_Call's conditions hold, and with no soft-patch map their register
// writes only store the value. False for any other word.
template <int I>
FAST_INLINE bool Routine_Of(const InstrInfo* table, Inst w, EXEStatus (*routine)(IOPDesc*)) {
  return Has_Encoding_Of<I>(w) && table[I].semantic_routine == routine;
}

// ISA element i (from the most significant end) of width W of a cell.
template <unsigned W>
FAST_INLINE uint64_t Element(const VRegValue& v, unsigned i) {
  return vmx_element<W>(v, i);
}
template <unsigned W>
FAST_INLINE void Set_Element(VRegValue& v, unsigned i, uint64_t x) {
  vmx_set_element<W>(v, i, x);
}
// The elements of a and b taken in turn from element `first` of each.
template <unsigned W>
FAST_INLINE VRegValue Merge(const VRegValue& a, const VRegValue& b, unsigned first) {
  VRegValue m;
  for (unsigned i = 0; i < 64 / W; i++) {
    Set_Element<W>(m, 2 * i, Element<W>(a, first + i));
    Set_Element<W>(m, 2 * i + 1, Element<W>(b, first + i));
  }
  return m;
}
// Each element of a shifted or rotated by the low bits of b's element.
enum Element_Shift : uint8_t { SHIFT_LEFT, SHIFT_RIGHT, ROTATE_LEFT };
template <unsigned W, Element_Shift K>
FAST_INLINE VRegValue Shift_Elements(const VRegValue& a, const VRegValue& b) {
  VRegValue m;
  for (unsigned i = 0; i < 128 / W; i++) {
    const uint64_t x = Element<W>(a, i);
    const unsigned c = (unsigned)(Element<W>(b, i) & (W - 1));
    uint64_t y;
    if constexpr (K == SHIFT_LEFT)
      y = x << c;
    else if constexpr (K == SHIFT_RIGHT)
      y = x >> c;
    else
      y = c ? (x << c) | (x >> (W - c)) : x;
    Set_Element<W>(m, i, y);
  }
  return m;
}

template <class R>
FAST_INLINE bool Vector_Native(R& r, Inst w) {
  const InstrInfo* table = r.set.vector_native;
  Reg128* cells = r.T->xx_vsxr;
  auto v = [cells](unsigned n) -> VRegValue& { return cells[n].value; };
  auto vr = [cells](unsigned n) -> VRegValue& { return cells[32 + n].value; };
  // Two doublewords of each source through op, into the target.
  auto both = [&](unsigned t, unsigned a, unsigned b, auto op) {
    const VRegValue x = v(a), y = v(b);
    v(t).q_uval64[0] = op(x.q_uval64[0], y.q_uval64[0]);
    v(t).q_uval64[1] = op(x.q_uval64[1], y.q_uval64[1]);
    return true;
  };
  switch (w >> 26) {
    case 60: {  // VSX, XX3 form: six-bit register numbers
      OperandsOf<II_xxlor> o{w};
      const unsigned t = o.t(), a = o.a(), b = o.b();
      if (Routine_Of<II_xxpermdi>(table, w, semantic_xxpermdi)) {
        const unsigned dm = OperandsOf<II_xxpermdi>{w}.dm();
        const uint64_t hi = vmx_dw(v(a), (dm >> 1) & 1), lo = vmx_dw(v(b), dm & 1);
        v(t) = vmx_make(hi, lo);
        return true;
      }
      switch ((w >> 3) & 0xFF) {
        case 130:
          return Routine_Of<II_xxland>(table, w, semantic_xxland) &&
                 both(t, a, b, [](uint64_t x, uint64_t y) { return x & y; });
        case 138:
          return Routine_Of<II_xxlandc>(table, w, semantic_xxlandc) &&
                 both(t, a, b, [](uint64_t x, uint64_t y) { return x & ~y; });
        case 146:
          return Routine_Of<II_xxlor>(table, w, semantic_xxlor) &&
                 both(t, a, b, [](uint64_t x, uint64_t y) { return x | y; });
        case 154:
          return Routine_Of<II_xxlxor>(table, w, semantic_xxlxor) &&
                 both(t, a, b, [](uint64_t x, uint64_t y) { return x ^ y; });
        case 162:
          return Routine_Of<II_xxlnor>(table, w, semantic_xxlnor) &&
                 both(t, a, b, [](uint64_t x, uint64_t y) { return ~(x | y); });
        case 18:
          if (!Routine_Of<II_xxmrghw>(table, w, semantic_xxmrghw)) return false;
          v(t) = Merge<32>(v(a), v(b), 0);
          return true;
        case 50:
          if (!Routine_Of<II_xxmrglw>(table, w, semantic_xxmrglw)) return false;
          v(t) = Merge<32>(v(a), v(b), 2);
          return true;
        default:
          return false;
      }
    }
    case 31: {  // the moves between GPRs and VSRs
      OperandsOf<II_mtvsrd> o{w};
      const unsigned t = o.t(), ra = o.ra();
      switch ((w >> 1) & 0x3FF) {
        case 179:
          if (!Routine_Of<II_mtvsrd>(table, w, semantic_mtvsrd)) return false;
          v(t) = vmx_make(r.Gpr(ra), 0);
          return true;
        case 243:
          if (!Routine_Of<II_mtvsrwz>(table, w, semantic_mtvsrwz)) return false;
          v(t) = vmx_make(r.Gpr(ra) & 0xFFFFFFFFull, 0);
          return true;
        case 51:
          if (!Routine_Of<II_mfvsrd>(table, w, semantic_mfvsrd)) return false;
          r.Gpr(ra) = vmx_dw(v(t), 0);
          return true;
        case 115:
          if (!Routine_Of<II_mfvsrwz>(table, w, semantic_mfvsrwz)) return false;
          r.Gpr(ra) = vmx_dw(v(t), 0) & 0xFFFFFFFFull;
          return true;
        default:
          return false;
      }
    }
    case 4: {  // VMX: VRs are VSRs 32 to 63
      OperandsOf<II_vperm> o{w};
      const unsigned t = o.vt(), a = o.va(), b = o.vb();
      if (Routine_Of<II_vperm>(table, w, semantic_vperm)) {
        const VRegValue x = vr(a), y = vr(b), c = vr(o.vc());
        VRegValue m;
        for (unsigned i = 0; i < 16; i++) {
          const unsigned s = vmx_byte(c, i) & 31;
          vmx_set_byte(m, i, s < 16 ? vmx_byte(x, s) : vmx_byte(y, s - 16));
        }
        vr(t) = m;
        return true;
      }
      switch (w & 0x7FF) {
        case 0x404:
          return Routine_Of<II_vand>(table, w, semantic_vand) &&
                 both(32 + t, 32 + a, 32 + b, [](uint64_t x, uint64_t y) { return x & y; });
        case 0x444:
          return Routine_Of<II_vandc>(table, w, semantic_vandc) &&
                 both(32 + t, 32 + a, 32 + b, [](uint64_t x, uint64_t y) { return x & ~y; });
        case 0x484:
          return Routine_Of<II_vor>(table, w, semantic_vor) &&
                 both(32 + t, 32 + a, 32 + b, [](uint64_t x, uint64_t y) { return x | y; });
        case 0x4C4:
          return Routine_Of<II_vxor>(table, w, semantic_vxor) &&
                 both(32 + t, 32 + a, 32 + b, [](uint64_t x, uint64_t y) { return x ^ y; });
        case 0x0C0:
          return Routine_Of<II_vaddudm>(table, w, semantic_vaddudm) &&
                 both(32 + t, 32 + a, 32 + b, [](uint64_t x, uint64_t y) { return x + y; });
        case 0x0C4:
          if (!Routine_Of<II_vrld>(table, w, semantic_vrld)) return false;
          vr(t) = Shift_Elements<64, ROTATE_LEFT>(vr(a), vr(b));
          return true;
        case 0x5C4:
          if (!Routine_Of<II_vsld>(table, w, semantic_vsld)) return false;
          vr(t) = Shift_Elements<64, SHIFT_LEFT>(vr(a), vr(b));
          return true;
        case 0x6C4:
          if (!Routine_Of<II_vsrd>(table, w, semantic_vsrd)) return false;
          vr(t) = Shift_Elements<64, SHIFT_RIGHT>(vr(a), vr(b));
          return true;
        case 0x184:
          if (!Routine_Of<II_vslw>(table, w, semantic_vslw)) return false;
          vr(t) = Shift_Elements<32, SHIFT_LEFT>(vr(a), vr(b));
          return true;
        case 0x284:
          if (!Routine_Of<II_vsrw>(table, w, semantic_vsrw)) return false;
          vr(t) = Shift_Elements<32, SHIFT_RIGHT>(vr(a), vr(b));
          return true;
        case 0x00C:
          if (!Routine_Of<II_vmrghb>(table, w, semantic_vmrghb)) return false;
          vr(t) = Merge<8>(vr(a), vr(b), 0);
          return true;
        case 0x10C:
          if (!Routine_Of<II_vmrglb>(table, w, semantic_vmrglb)) return false;
          vr(t) = Merge<8>(vr(a), vr(b), 8);
          return true;
        case 0x04C:
          if (!Routine_Of<II_vmrghh>(table, w, semantic_vmrghh)) return false;
          vr(t) = Merge<16>(vr(a), vr(b), 0);
          return true;
        case 0x14C:
          if (!Routine_Of<II_vmrglh>(table, w, semantic_vmrglh)) return false;
          vr(t) = Merge<16>(vr(a), vr(b), 4);
          return true;
        case 0x08C:
          if (!Routine_Of<II_vmrghw>(table, w, semantic_vmrghw)) return false;
          vr(t) = Merge<32>(vr(a), vr(b), 0);
          return true;
        case 0x18C:
          if (!Routine_Of<II_vmrglw>(table, w, semantic_vmrglw)) return false;
          vr(t) = Merge<32>(vr(a), vr(b), 2);
          return true;
        case 0x28C: {
          if (!Routine_Of<II_vspltw>(table, w, semantic_vspltw)) return false;
          const uint64_t x = vmx_word(vr(b), OperandsOf<II_vspltw>{w}.uim() & 3);
          vr(t) = vmx_make(x << 32 | x, x << 32 | x);
          return true;
        }
        case 0x30C: {
          if (!Routine_Of<II_vspltisb>(table, w, semantic_vspltisb)) return false;
          const uint64_t x =
              ((uint64_t)(int64_t)OperandsOf<II_vspltisb>{w}.sim() & 0xFF) * 0x0101010101010101ull;
          vr(t) = vmx_make(x, x);
          return true;
        }
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

// Vector register words (integer arithmetic, logic, compares, shifts,
// permutes, splats, merges, packs and the moves between GPRs and VSRs): the
// interpreter's own routine on the thread's record (Interpreter_Routine), where the
// only interrupts it can raise, the facility checks of VMX, VSX and floating
// point and the PCR's version gates, all pass (decided once per run); the
// quadword arithmetic and vbpermq (QUAD) also need their simulator-control
// switch on. The compares write CR6. The commonest are done in the run
// (Vector_Native), the next commonest by fast_vector_native.
template <class R, int I, bool QUAD>
FAST_INLINE Flow Vector_Call(R& r, Inst w) {
  if (!r.set.vector_call_ok || (QUAD && !r.set.vector_quad_ok)) return FLOW_LEAVE;
  if (r.set.vector_native) {
    if (Vector_Native(r, w)) return FLOW_NEXT;
    // The next commonest, out of the run's line (code added to the run
    // itself costs every word its registers): CR6 comes back for the
    // record forms.
    const uint32_t done = fast_vector_native(r.T, r.set.vector_native, w);
    if (done & FAST_VECTOR_DONE) {
      if (done & FAST_VECTOR_CR6) r.cr = fxops::cr_with_field(r.cr, 6, done & 0xF);
      return FLOW_NEXT;
    }
  }
  return Interpreter_Routine(r, w);
}

}  // namespace fast
