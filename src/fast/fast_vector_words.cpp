// The vector register words fast mode does outside its run's own code
// (fast_vector_native): each as its routine does it on the register cells.
#include "fast/fast_internal.h"
#include "fast/fast_vector.h"
#include "isa/operands.h"
#include "processor/thread_state.h"
#include "vector/vmx_frame.h"

extern "C" {
// These declarations are only handed to Routine_Of below: a word is done here only if that check
// passes for its table, word and routine.
EXEStatus semantic_vsldoi(IOPDesc*);
EXEStatus semantic_vpkuwum(IOPDesc*);
EXEStatus semantic_vpkuhum(IOPDesc*);
EXEStatus semantic_vadduwm(IOPDesc*);
EXEStatus semantic_vspltish(IOPDesc*);
EXEStatus semantic_vspltisw(IOPDesc*);
EXEStatus semantic_vcmpequb(IOPDesc*);
EXEStatus semantic_vcmpequh(IOPDesc*);
EXEStatus semantic_vcmpequw(IOPDesc*);
EXEStatus semantic_vcmpequb_dot(IOPDesc*);
EXEStatus semantic_vcmpequh_dot(IOPDesc*);
EXEStatus semantic_vcmpequw_dot(IOPDesc*);
EXEStatus semantic_lvsl(IOPDesc*);
EXEStatus semantic_lvsr(IOPDesc*);
}

namespace {

using fast::Element;
using fast::Routine_Of;
using fast::Set_Element;

// Each element of a and b compared for equality: all ones or zero.
template <unsigned W>
VRegValue Equal_Elements(const VRegValue& a, const VRegValue& b) {
  // m needs no initial value because the loop writes all 128 / W elements: 16 for bytes, 4 for
  // words.
  VRegValue m;
  for (unsigned i = 0; i < 128 / W; i++)
    Set_Element<W>(m, i, Element<W>(a, i) == Element<W>(b, i) ? ~0ull : 0);
  return m;
}

// The low halves of the elements of a, then of b (the modulo packs).
template <unsigned W>
VRegValue Pack_Modulo(const VRegValue& a, const VRegValue& b) {
  VRegValue m;
  // With W = 16, the eight halfwords of a fill result bytes 0 to 7 and those of b fill bytes 8 to
  // 15. Building in m lets the target register also be a source.
  for (unsigned i = 0; i < 128 / W; i++) {
    Set_Element<W / 2>(m, i, Element<W>(a, i));
    Set_Element<W / 2>(m, 128 / W + i, Element<W>(b, i));
  }
  return m;
}

// A splat of the sign-extended five-bit immediate in elements of W bits.
uint64_t Splat_Immediate(uint32_t w, unsigned bits, uint64_t ones) {
  // The mask must come before the multiply, or a negative value would spill into the neighbouring
  // elements. For -1 in 16 bits, the mask leaves 0xFFFF and the product is all ones; unmasked, it
  // would be 0xFFFEFFFEFFFEFFFF.
  const uint64_t x = (uint64_t)(int64_t)OperandsOf<II_vspltisb>{w}.sim();
  return (x & (~0ull >> (64 - bits))) * ones;
}

// The shift-control vector of lvsl (bytes base, base + 1, ...) and lvsr.
VRegValue Shift_Control(unsigned base) {
  // base is at most 16, so no byte exceeds 31 and the additions never carry between bytes. Base 3
  // gives 0x030405060708090A, then 0x0B0C0D0E0F101112.
  const uint64_t step = 0x0001020304050607ull, b = base * 0x0101010101010101ull;
  return vmx_make(b + step, b + step + 0x0808080808080808ull);
}

}  // namespace

// Returns 0 when the word is not done here, and in that case no register has been written.
// Otherwise the target is written and the result holds FAST_VECTOR_DONE. The record compares add
// FAST_VECTOR_CR6 and a code, leaving the CR6 update to the caller.
uint32_t fast_vector_native(ThreadState* T, const InstrInfo* table, uint32_t w) {
  Reg128* cells = T->xx_vsxr;
  auto vr = [cells](unsigned n) -> VRegValue& { return cells[32 + n].value; };
  constexpr uint32_t DONE = FAST_VECTOR_DONE;
  if ((w >> 26) == 31) {
    const bool right = ((w >> 1) & 0x3FF) == 38;
    if (!(right ? Routine_Of<II_lvsr>(table, w, semantic_lvsr)
                : Routine_Of<II_lvsl>(table, w, semantic_lvsl)))
      return 0;
    OperandsOf<II_lvsl> o{w};
    // An ra field of 0 means the value zero, not GPR0. Memory is not read: only the low four bits
    // of the address matter.
    const uint64_t ea = (o.ra() ? T->_gpr[o.ra()].value : 0) + T->_gpr[o.rb()].value;
    const unsigned sh = (unsigned)(ea & 15);
    // For an address ending in 5, lvsl yields bytes 5 to 20 and lvsr bytes 11 to 26.
    vr(o.vt()) = Shift_Control(right ? 16 - sh : sh);
    return DONE;
  }
  if ((w >> 26) != 4) return 0;
  OperandsOf<II_vperm> o{w};
  const unsigned t = o.vt(), a = o.va(), b = o.vb();
  // vsldoi is tested ahead of the switch because its shift count lies within the low eleven bits,
  // so no single case value could match it.
  if (Routine_Of<II_vsldoi>(table, w, semantic_vsldoi)) {
    const unsigned shb = OperandsOf<II_vsldoi>{w}.shb();
    const VRegValue x = vr(a), y = vr(b);
    VRegValue m;
    for (unsigned i = 0; i < 16; i++) {
      // A shift of 4 takes bytes 4 to 15 of x, then bytes 0 to 3 of y.
      const unsigned k = shb + i;
      vmx_set_byte(m, i, k < 16 ? vmx_byte(x, k) : vmx_byte(y, k - 16));
    }
    vr(t) = m;
    return DONE;
  }
  // The compares: all ones or zero in each element; the record forms
  // answer CR6 (all equal, none equal).
  auto compare = [&](const VRegValue& m) -> uint32_t {
    vr(t) = m;
    if (!(w & 0x400)) return DONE;
    // Each mask element is all ones or zero, so an AND of all ones proves every element equal and
    // an OR of zero proves none equal. A mixture gives 0.
    const uint32_t code = (m.q_uval64[0] & m.q_uval64[1]) == ~0ull ? 0x8
                          : (m.q_uval64[0] | m.q_uval64[1]) == 0   ? 0x2
                                                                   : 0x0;
    return DONE | FAST_VECTOR_CR6 | code;
  };
  switch (w & 0x7FF) {
    case 0x006:
      return Routine_Of<II_vcmpequb>(table, w, semantic_vcmpequb)
                 ? compare(Equal_Elements<8>(vr(a), vr(b)))
                 : 0;
    case 0x406:
      return Routine_Of<II_vcmpequb_dot>(table, w, semantic_vcmpequb_dot)
                 ? compare(Equal_Elements<8>(vr(a), vr(b)))
                 : 0;
    case 0x046:
      return Routine_Of<II_vcmpequh>(table, w, semantic_vcmpequh)
                 ? compare(Equal_Elements<16>(vr(a), vr(b)))
                 : 0;
    case 0x446:
      return Routine_Of<II_vcmpequh_dot>(table, w, semantic_vcmpequh_dot)
                 ? compare(Equal_Elements<16>(vr(a), vr(b)))
                 : 0;
    case 0x086:
      return Routine_Of<II_vcmpequw>(table, w, semantic_vcmpequw)
                 ? compare(Equal_Elements<32>(vr(a), vr(b)))
                 : 0;
    case 0x486:
      return Routine_Of<II_vcmpequw_dot>(table, w, semantic_vcmpequw_dot)
                 ? compare(Equal_Elements<32>(vr(a), vr(b)))
                 : 0;
    case 0x080: {
      if (!Routine_Of<II_vadduwm>(table, w, semantic_vadduwm)) return 0;
      const VRegValue x = vr(a), y = vr(b);
      VRegValue m;
      // Each sum wraps within its own word: 0xFFFFFFFF + 1 gives 0 and carries nothing to the next
      // element.
      for (unsigned i = 0; i < 4; i++) vmx_set_word(m, i, vmx_word(x, i) + vmx_word(y, i));
      vr(t) = m;
      return DONE;
    }
    case 0x00E:
      if (!Routine_Of<II_vpkuhum>(table, w, semantic_vpkuhum)) return 0;
      vr(t) = Pack_Modulo<16>(vr(a), vr(b));
      return DONE;
    case 0x04E:
      if (!Routine_Of<II_vpkuwum>(table, w, semantic_vpkuwum)) return 0;
      vr(t) = Pack_Modulo<32>(vr(a), vr(b));
      return DONE;
    case 0x34C: {
      if (!Routine_Of<II_vspltish>(table, w, semantic_vspltish)) return 0;
      const uint64_t x = Splat_Immediate(w, 16, 0x0001000100010001ull);
      vr(t) = vmx_make(x, x);
      return DONE;
    }
    case 0x38C: {
      if (!Routine_Of<II_vspltisw>(table, w, semantic_vspltisw)) return 0;
      // An immediate of -16 puts 0xFFFFFFF0 in each word.
      const uint64_t x = Splat_Immediate(w, 32, 0x0000000100000001ull);
      vr(t) = vmx_make(x, x);
      return DONE;
    }
    default:
      return 0;
  }
}
