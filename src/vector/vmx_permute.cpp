// VMX permute, select, whole-register and element shifts and rotates, packs,
// unpacks, merges, splats, logical operations and the data-stream hints.
//
// Elements are numbered from the most significant end in every endian mode;
// nothing here looks at MSR[LE].
#include <cstdint>

#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "vector/vmx_frame.h"

namespace {

// Carries out VMX permutes, shifts, packs, unpacks, merges, splats and logical operations, one
// routine per instruction. Nearly all of them take the same path: check that the facility is
// available, copy the source registers into locals, build the result in a separate value and hand
// it to one common tail that writes the target and advances the PC. A failed check returns before
// the target or the PC is touched by these routines. Element width and operation are template
// arguments, so the exported entry points are thin wrappers that pick an instantiation. The
// data-stream hints at the end bypass all of this and only step the PC.
template <int W>
constexpr uint64_t elem_mask() {
  // Width 64 is separate because shifting a 64-bit value by 64 is undefined in C++. W = 8 gives
  // 0xFF.
  return W == 64 ? ~0ull : ((1ull << W) - 1);
}
// Moves the element's top bit to bit 63, then lets the signed right shift copy it back down.
// Anything above the low W bits of x is shifted out, so the caller need not mask. For W = 8, 0x80
// becomes -128.
template <int W>
inline int64_t sext(uint64_t x) {
  return (int64_t)(x << (64 - W)) >> (64 - W);
}

// The tail of every routine: write VT, SAT when an element saturated, PC.
inline EXEStatus finish(IOPDesc* iop, const VRegValue& r, bool saturated = false) {
  SET_VRT(iop, r);
  // SAT is sticky here: a result that did not saturate leaves the bit as it was instead of
  // clearing it.
  if (saturated) VMX_Set_SAT(iop);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// ---------------------------------------------------------------------------
// Element rotates and shifts; the count is the low log2(W) bits of VB's element.

enum class ElemShift { RotateLeft, Left, Right, RightAlgebraic };

// W must be a power of two, since the count is reduced with W - 1. K is a compile-time constant,
// so each instantiation runs one arm of the switch.
template <int W, ElemShift K>
EXEStatus element_shift(IOPDesc* iop) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop);
  VRegValue r;
  for (unsigned i = 0; i < 128 / W; ++i) {
    uint64_t x = vmx_element<W>(a, i);
    // Higher count bits are ignored rather than clearing the element: with W = 8 a count byte of
    // 0x0B shifts by 3.
    unsigned c = (unsigned)(vmx_element<W>(b, i) & (W - 1));
    uint64_t y;
    switch (K) {
      case ElemShift::RotateLeft:
        // A zero count is split off because the complementary shift would then be by the full
        // width, undefined if W were 64. For W = 8, x = 0x81 and c = 1 the two halves are 0x102
        // and 0x01, which the final mask turns into 0x03.
        y = c ? ((x << c) | (x >> (W - c))) : x;
        break;
      case ElemShift::Left:
        y = x << c;
        break;
      case ElemShift::Right:
        y = x >> c;
        break;
      default:
        // The element has to be sign-extended to 64 bits first so that copies of its sign enter
        // from the left. For W = 8, 0x90 shifted by 2 is -112 >> 2 = -28, stored as 0xE4.
        y = (uint64_t)(sext<W>(x) >> c);
        break;
    }
    // Left shifts push bits above the element and the algebraic shift fills all 64 bits with sign,
    // so the value is cut to W bits before it is stored.
    vmx_set_element<W>(r, i, y & elem_mask<W>());
  }
  return finish(iop, r);
}

// ---------------------------------------------------------------------------
// Packs: element i of the result comes from VA element i (first half) or VB
// element i - n (second half), narrowed from SW to SW / 2 bits.

enum class Pack { Modulo, UnsignedUnsigned, SignedUnsigned, SignedSigned };

// Narrows by clamping in 64-bit arithmetic and cutting to the result width at the store. The kind
// names the source's signedness first and the result's second; Modulo skips the clamp and simply
// keeps the low half.
template <int SW, Pack K>
EXEStatus pack(IOPDesc* iop) {
  constexpr int RW = SW / 2;
  constexpr unsigned n = 128 / SW;
  constexpr uint64_t umax = elem_mask<RW>();
  // Limits of the signed result: for SW = 16 they are -128 and 127, while umax is 255.
  constexpr int64_t smax = (int64_t)(umax >> 1), smin = -smax - 1;
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop);
  VRegValue r;
  bool sat = false;
  for (unsigned i = 0; i < 2 * n; ++i) {
    // n is the source count per register, so for SW = 16 results 0 to 7 come from VA, and result 8
    // is element 0 of VB.
    uint64_t x = i < n ? vmx_element<SW>(a, i) : vmx_element<SW>(b, i - n);
    uint64_t y = x;
    if constexpr (K == Pack::UnsignedUnsigned) {
      // One clamped element is enough to set SAT for the instruction. The halfword 0x0123 becomes
      // 0xFF.
      if (x > umax) y = umax, sat = true;
    } else if constexpr (K == Pack::SignedUnsigned) {
      int64_t s = sext<SW>(x);
      // The negative test must come before the unsigned comparison: cast to uint64_t, a negative
      // value would look huge and clamp to umax instead of 0.
      if (s < 0)
        y = 0, sat = true;
      else if ((uint64_t)s > umax)
        y = umax, sat = true;
    } else if constexpr (K == Pack::SignedSigned) {
      int64_t s = sext<SW>(x);
      // Both limits are signed, and a negative limit is stored through the mask below: for SW =
      // 16, -200 clamps to -128 and is written as 0x80.
      if (s < smin)
        y = (uint64_t)smin, sat = true;
      else if (s > smax)
        y = (uint64_t)smax, sat = true;
    }
    // The mask is the whole narrowing step for Modulo, and for the signed kind it removes the sign
    // bits above the result width.
    vmx_set_element<RW>(r, i, y & umax);
  }
  return finish(iop, r, sat);
}

// Signed unpack: result element i = sign-extended VB element first + i.
template <int SW>
EXEStatus unpack_signed(IOPDesc* iop, unsigned first) {
  constexpr int RW = SW * 2;
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue b = Fetch_VRB(iop);
  VRegValue r;
  // Half as many elements come out as VB holds, so first selects which half is read. The mask
  // trims the 64-bit sign extension: byte 0x80 becomes halfword 0xFF80.
  for (unsigned i = 0; i < 128 / RW; ++i)
    vmx_set_element<RW>(r, i, (uint64_t)sext<SW>(vmx_element<SW>(b, first + i)) & elem_mask<RW>());
  return finish(iop, r);
}

// Pixel unpack of VB halfwords first..first+3.
EXEStatus unpack_pixel(IOPDesc* iop, unsigned first) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue b = Fetch_VRB(iop);
  VRegValue r;
  for (unsigned i = 0; i < 4; ++i) {
    uint32_t h = vmx_half(b, first + i);
    // The top bit spreads over a whole byte, and each five-bit field lands in the low end of its
    // own byte with three zero bits above it. For example, 0xFC1F becomes 0xFF1F001F.
    uint32_t w = ((h & 0x8000u) ? 0xFF000000u : 0u) | (((h >> 10) & 0x1Fu) << 16) |
                 (((h >> 5) & 0x1Fu) << 8) | (h & 0x1Fu);
    vmx_set_word(r, i, w);
  }
  return finish(iop, r);
}

// Merge: result elements 2i, 2i+1 = VA, VB element first + i.
template <int W>
EXEStatus merge(IOPDesc* iop, unsigned first) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop);
  VRegValue r;
  // Each pass writes two elements, so 64 / W passes fill the register. With W = 32 and first = 2
  // the result is a2, b2, a3, b3.
  for (unsigned i = 0; i < 64 / W; ++i) {
    vmx_set_element<W>(r, 2 * i, vmx_element<W>(a, first + i));
    vmx_set_element<W>(r, 2 * i + 1, vmx_element<W>(b, first + i));
  }
  return finish(iop, r);
}

// Splat of VB element (UIMM mod element count).
template <int W>
EXEStatus splat(IOPDesc* iop) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue b = Fetch_VRB(iop);
  // The vspltb operand layout serves all three widths. The mask keeps the index within the
  // register: for words, an immediate of 6 selects element 2.
  uint64_t x = vmx_element<W>(b, OperandsOf<II_vspltb>{iop->instbody}.uim() & (128 / W - 1));
  VRegValue r;
  for (unsigned i = 0; i < 128 / W; ++i) vmx_set_element<W>(r, i, x);
  return finish(iop, r);
}

// Splat of the sign-extended 5-bit SIMM.
template <int W>
EXEStatus splat_immediate(IOPDesc* iop) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  // The immediate is widened with its sign and then cut to the element: -3 becomes 0xFFFD in a
  // halfword. All widths read it through the vspltisb layout.
  uint64_t x = (uint64_t)(int64_t)OperandsOf<II_vspltisb>{iop->instbody}.sim() & elem_mask<W>();
  VRegValue r;
  for (unsigned i = 0; i < 128 / W; ++i) vmx_set_element<W>(r, i, x);
  return finish(iop, r);
}

// Logical operations on whole registers.
enum class Logic { And, AndC, Or, Xor, Nor, Eqv, Nand, OrC };

template <Logic K>
EXEStatus logical(IOPDesc* iop) {
  // Only these three kinds depend on the architecture-level check, and it runs before the facility
  // check, so it decides the outcome when both would fail.
  if constexpr (K == Logic::Eqv || K == Logic::Nand || K == Logic::OrC) {
    if (!Check_PCR_V206(iop)) return EXE_FAILURE;
  }
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop);
  VRegValue r;
  // Bits never cross between the two doublewords, so the order in which the halves are stored does
  // not matter here.
  for (int i = 0; i < 2; ++i) {
    uint64_t x = a.q_uval64[i], y = b.q_uval64[i], z;
    switch (K) {
      case Logic::And:
        z = x & y;
        break;
      case Logic::AndC:
        z = x & ~y;
        break;
      case Logic::Or:
        z = x | y;
        break;
      case Logic::Xor:
        z = x ^ y;
        break;
      case Logic::Nor:
        z = ~(x | y);
        break;
      case Logic::Eqv:
        z = ~(x ^ y);
        break;
      case Logic::Nand:
        z = ~(x & y);
        break;
      default:
        z = x | ~y;
        break;
    }
    r.q_uval64[i] = z;
  }
  return finish(iop, r);
}

// Byte s (0-31) of the 32-byte concatenation VA || VB.
inline uint8_t concat_byte(const VRegValue& a, const VRegValue& b, unsigned s) {
  // The caller must keep s below 32. Byte 20, for instance, is byte 4 of VB.
  return s < 16 ? vmx_byte(a, s) : vmx_byte(b, s - 16);
}

// vsl / vsr: VA shifted as a whole by the low three bits of VB byte 15; with
// PO_PARALLEL_VSL and differing counts, each byte takes its own count.
EXEStatus shift_bits(IOPDesc* iop, bool right) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop);
  // Works on a fresh copy of VA at each call, so several different counts can be tried against the
  // same unshifted source.
  auto shifted = [&](unsigned c) {
    VRegValue v = a;
    if (right)
      Shift128_Right(v, (int)c);
    else
      Shift128_Left(v, (int)c);
    return v;
  };
  // Byte 15 supplies the count for the ordinary whole-register shift and is also the value the
  // other bytes are compared with.
  const unsigned c = vmx_byte(b, 15) & 7;
  bool uniform = true;
  for (unsigned i = 0; i < 16; ++i) uniform = uniform && (vmx_byte(b, i) & 7) == c;
  // When the counts differ but the option is off, byte 15 still decides for the whole register.
  if (uniform || !iop->T->processor->options[PO_PARALLEL_VSL]) return finish(iop, shifted(c));
  VRegValue r;
  // Byte i is taken from VA shifted as a whole by that byte's count, so bits still flow in from
  // the neighbour. In a left shift with count 3, byte i receives its own low five bits followed by
  // the top three bits of byte i + 1.
  for (unsigned i = 0; i < 16; ++i) vmx_set_byte(r, i, vmx_byte(shifted(vmx_byte(b, i) & 7), i));
  return finish(iop, r);
}

// vslo / vsro: by octets, the count in VB bits 121-124.
EXEStatus shift_octets(IOPDesc* iop, bool right) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  VRegValue r = Fetch_VRA(iop);
  const VRegValue b = Fetch_VRB(iop);
  // The count is held in bits 3 to 6 of the last byte, just above the field vsl and vsr use. A
  // last byte of 0x28 gives 5 octets, or 40 bits; the largest shift is 120 bits. One count value
  // can therefore drive an octet shift followed by a bit shift, provided all bytes of VB agree in
  // their low three bits.
  int c = (int)(8 * ((b.q_uval64[0] >> 3) & 15));
  if (right)
    Shift128_Right(r, c);
  else
    Shift128_Left(r, c);
  return finish(iop, r);
}

}  // namespace

// ---------------------------------------------------------------------------
// Permute and select.

extern "C" EXEStatus semantic_vperm(IOPDesc* iop) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop), c = Fetch_VRC(iop);
  VRegValue r;
  // Only the low five bits of a selector byte count, which also keeps the index within the 32
  // bytes. Selector 0x35 becomes 21 and picks byte 5 of VB.
  for (unsigned i = 0; i < 16; ++i) vmx_set_byte(r, i, concat_byte(a, b, vmx_byte(c, i) & 31));
  return finish(iop, r);
}

// The body of vsel; fetch_c reads the selector.
EXEStatus private_vsel(IOPDesc* iop, VRegValue (*fetch_c)(IOPDesc*)) {
  // This body has external linkage and takes the selector reader as a parameter, so it is not tied
  // to the VRC field; the check runs before that reader is called.
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop), c = fetch_c(iop);
  VRegValue r;
  // A selector bit of 1 takes the bit from VB, 0 from VA. For bytes VA = 0xAA, VB = 0x55 and
  // selector 0x0F the result is 0xA5.
  for (int i = 0; i < 2; ++i)
    r.q_uval64[i] = (b.q_uval64[i] & c.q_uval64[i]) | (a.q_uval64[i] & ~c.q_uval64[i]);
  return finish(iop, r);
}

extern "C" EXEStatus semantic_vsel(IOPDesc* iop) { return private_vsel(iop, Fetch_VRC); }

extern "C" EXEStatus semantic_vsldoi(IOPDesc* iop) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop);
  const unsigned shb = OperandsOf<II_vsldoi>{iop->instbody}.shb();
  VRegValue r;
  // A window of 16 bytes starting shb bytes into VA. With shb = 4 the result is VA bytes 4 to 15
  // followed by VB bytes 0 to 3; the four-bit field keeps the index at 30 or less.
  for (unsigned i = 0; i < 16; ++i) vmx_set_byte(r, i, concat_byte(a, b, shb + i));
  return finish(iop, r);
}

// ---------------------------------------------------------------------------
// Whole-register shifts.

extern "C" EXEStatus semantic_vsl(IOPDesc* iop) { return shift_bits(iop, false); }
extern "C" EXEStatus semantic_vsr(IOPDesc* iop) { return shift_bits(iop, true); }
extern "C" EXEStatus semantic_vslo(IOPDesc* iop) { return shift_octets(iop, false); }
extern "C" EXEStatus semantic_vsro(IOPDesc* iop) { return shift_octets(iop, true); }

// ---------------------------------------------------------------------------
// Element rotates and shifts.

extern "C" EXEStatus semantic_vrlb(IOPDesc* iop) {
  return element_shift<8, ElemShift::RotateLeft>(iop);
}
extern "C" EXEStatus semantic_vrlh(IOPDesc* iop) {
  return element_shift<16, ElemShift::RotateLeft>(iop);
}
extern "C" EXEStatus semantic_vrlw(IOPDesc* iop) {
  return element_shift<32, ElemShift::RotateLeft>(iop);
}
extern "C" EXEStatus semantic_vslb(IOPDesc* iop) { return element_shift<8, ElemShift::Left>(iop); }
extern "C" EXEStatus semantic_vslh(IOPDesc* iop) { return element_shift<16, ElemShift::Left>(iop); }
extern "C" EXEStatus semantic_vslw(IOPDesc* iop) { return element_shift<32, ElemShift::Left>(iop); }
extern "C" EXEStatus semantic_vsrb(IOPDesc* iop) { return element_shift<8, ElemShift::Right>(iop); }
extern "C" EXEStatus semantic_vsrh(IOPDesc* iop) {
  return element_shift<16, ElemShift::Right>(iop);
}
extern "C" EXEStatus semantic_vsrw(IOPDesc* iop) {
  return element_shift<32, ElemShift::Right>(iop);
}
extern "C" EXEStatus semantic_vsrab(IOPDesc* iop) {
  return element_shift<8, ElemShift::RightAlgebraic>(iop);
}
extern "C" EXEStatus semantic_vsrah(IOPDesc* iop) {
  return element_shift<16, ElemShift::RightAlgebraic>(iop);
}
extern "C" EXEStatus semantic_vsraw(IOPDesc* iop) {
  return element_shift<32, ElemShift::RightAlgebraic>(iop);
}

// ---------------------------------------------------------------------------
// Packs.

extern "C" EXEStatus semantic_vpkuhum(IOPDesc* iop) { return pack<16, Pack::Modulo>(iop); }
extern "C" EXEStatus semantic_vpkuhus(IOPDesc* iop) {
  return pack<16, Pack::UnsignedUnsigned>(iop);
}
extern "C" EXEStatus semantic_vpkshus(IOPDesc* iop) { return pack<16, Pack::SignedUnsigned>(iop); }
extern "C" EXEStatus semantic_vpkshss(IOPDesc* iop) { return pack<16, Pack::SignedSigned>(iop); }
extern "C" EXEStatus semantic_vpkuwum(IOPDesc* iop) { return pack<32, Pack::Modulo>(iop); }
extern "C" EXEStatus semantic_vpkuwus(IOPDesc* iop) {
  return pack<32, Pack::UnsignedUnsigned>(iop);
}
extern "C" EXEStatus semantic_vpkswus(IOPDesc* iop) { return pack<32, Pack::SignedUnsigned>(iop); }
extern "C" EXEStatus semantic_vpkswss(IOPDesc* iop) { return pack<32, Pack::SignedSigned>(iop); }

// Pixel pack: 1/5/5/5 bits from bits 7, 8-12, 16-20, 24-28 of each word.
extern "C" EXEStatus semantic_vpkpx(IOPDesc* iop) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop);
  VRegValue r;
  for (unsigned i = 0; i < 8; ++i) {
    uint32_t w = i < 4 ? vmx_word(a, i) : vmx_word(b, i - 4);
    // The low three bits of each of the three lower bytes are dropped: 0x01F8F8F8 packs to 0xFFFF.
    // This does not invert the pixel unpack, which right-aligns its fields: 0xFFFF unpacks to
    // 0xFF1F1F1F, which packs again to 0x8C63.
    uint32_t h = (((w >> 24) & 1u) << 15) | (((w >> 19) & 0x1Fu) << 10) |
                 (((w >> 11) & 0x1Fu) << 5) | ((w >> 3) & 0x1Fu);
    vmx_set_half(r, i, (uint16_t)h);
  }
  return finish(iop, r);
}

// ---------------------------------------------------------------------------
// Unpacks.

extern "C" EXEStatus semantic_vupkhsb(IOPDesc* iop) { return unpack_signed<8>(iop, 0); }
// The low forms start at half the source element count: 8 for bytes and 4 for halfwords.
extern "C" EXEStatus semantic_vupklsb(IOPDesc* iop) { return unpack_signed<8>(iop, 8); }
extern "C" EXEStatus semantic_vupkhsh(IOPDesc* iop) { return unpack_signed<16>(iop, 0); }
extern "C" EXEStatus semantic_vupklsh(IOPDesc* iop) { return unpack_signed<16>(iop, 4); }
extern "C" EXEStatus semantic_vupkhpx(IOPDesc* iop) { return unpack_pixel(iop, 0); }
extern "C" EXEStatus semantic_vupklpx(IOPDesc* iop) { return unpack_pixel(iop, 4); }

// ---------------------------------------------------------------------------
// Merges.

extern "C" EXEStatus semantic_vmrghb(IOPDesc* iop) { return merge<8>(iop, 0); }
extern "C" EXEStatus semantic_vmrglb(IOPDesc* iop) { return merge<8>(iop, 8); }
extern "C" EXEStatus semantic_vmrghh(IOPDesc* iop) { return merge<16>(iop, 0); }
extern "C" EXEStatus semantic_vmrglh(IOPDesc* iop) { return merge<16>(iop, 4); }
extern "C" EXEStatus semantic_vmrghw(IOPDesc* iop) { return merge<32>(iop, 0); }
// The starting index again depends on the width: a register has four words, so its low half begins
// at word 2.
extern "C" EXEStatus semantic_vmrglw(IOPDesc* iop) { return merge<32>(iop, 2); }

// ---------------------------------------------------------------------------
// Splats.

extern "C" EXEStatus semantic_vspltb(IOPDesc* iop) { return splat<8>(iop); }
extern "C" EXEStatus semantic_vsplth(IOPDesc* iop) { return splat<16>(iop); }
extern "C" EXEStatus semantic_vspltw(IOPDesc* iop) { return splat<32>(iop); }
extern "C" EXEStatus semantic_vspltisb(IOPDesc* iop) { return splat_immediate<8>(iop); }
extern "C" EXEStatus semantic_vspltish(IOPDesc* iop) { return splat_immediate<16>(iop); }
extern "C" EXEStatus semantic_vspltisw(IOPDesc* iop) { return splat_immediate<32>(iop); }

// ---------------------------------------------------------------------------
// Logical operations.

extern "C" EXEStatus semantic_vand(IOPDesc* iop) { return logical<Logic::And>(iop); }
extern "C" EXEStatus semantic_vandc(IOPDesc* iop) { return logical<Logic::AndC>(iop); }
extern "C" EXEStatus semantic_vor(IOPDesc* iop) { return logical<Logic::Or>(iop); }
extern "C" EXEStatus semantic_vxor(IOPDesc* iop) { return logical<Logic::Xor>(iop); }
extern "C" EXEStatus semantic_vnor(IOPDesc* iop) { return logical<Logic::Nor>(iop); }
extern "C" EXEStatus semantic_veqv(IOPDesc* iop) { return logical<Logic::Eqv>(iop); }
extern "C" EXEStatus semantic_vnand(IOPDesc* iop) { return logical<Logic::Nand>(iop); }
extern "C" EXEStatus semantic_vorc(IOPDesc* iop) { return logical<Logic::OrC>(iop); }

// ---------------------------------------------------------------------------
// Data-stream hints: no facility check, only the PC advances. The transient
// and all-streams forms share the routine of their base form.

extern "C" EXEStatus semantic_dst(IOPDesc* iop) {
  // No register is read and no address is formed, so a hint cannot fail.
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}
extern "C" EXEStatus semantic_dss(IOPDesc* iop) { return semantic_dst(iop); }
extern "C" EXEStatus semantic_dstst(IOPDesc* iop) { return semantic_dst(iop); }
extern "C" EXEStatus semantic_dstt(IOPDesc* iop) { return semantic_dst(iop); }
// Reaches the base routine through the dss wrapper, so a change to either one also affects this
// form.
extern "C" EXEStatus semantic_dssall(IOPDesc* iop) { return semantic_dss(iop); }
extern "C" EXEStatus semantic_dststt(IOPDesc* iop) { return semantic_dstst(iop); }
