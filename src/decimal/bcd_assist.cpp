// The fixed-point decimal-assist instructions: cdtbcd (declets to BCD),
// cbcdtd (BCD to declets) and addg6s (add and generate sixes).
//
// The declet coding is the densely packed decimal of IEEE 754-2008, computed
// with its boolean equations bit by bit, so that BCD nibbles above 9 and
// non-canonical declets give exactly what those equations give.
#include <cstdint>

#include "processor/iop_desc.h"
#include "isa/operands.h"
#include "fixedpoint/semantics.h"  // Check_PCR_V205, SET_GPR
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

inline uint32_t bit(uint32_t v, int n) { return (v >> n) & 1; }

// Three BCD digits (12 bits, abcd efgh ijkm from the most significant end)
// to one declet (pqr stu v wxy).
uint32_t bcd_to_dpd(uint32_t bcd) {
  const uint32_t a = bit(bcd, 11), b = bit(bcd, 10), c = bit(bcd, 9), d = bit(bcd, 8);
  const uint32_t e = bit(bcd, 7), f = bit(bcd, 6), g = bit(bcd, 5), h = bit(bcd, 4);
  const uint32_t i = bit(bcd, 3), j = bit(bcd, 2), k = bit(bcd, 1), m = bit(bcd, 0);
  const uint32_t na = a ^ 1, ni = i ^ 1, ne = e ^ 1;
  const uint32_t p = (f & a & i & ne) | (j & a & ni) | (b & na);
  const uint32_t q = (g & a & i & ne) | (k & a & ni) | (c & na);
  const uint32_t r = d;
  const uint32_t s = (j & na & e & ni) | (f & ni & ne) | (f & na & ne) | (e & i);
  const uint32_t t = (k & na & e & ni) | (g & ni & ne) | (g & na & ne) | (a & i);
  const uint32_t u = h;
  const uint32_t v = a | e | i;
  const uint32_t w = (ne & j & ni) | (e & i) | a;
  const uint32_t x = (na & k & ni) | (a & i) | e;
  const uint32_t y = m;
  return (p << 9) | (q << 8) | (r << 7) | (s << 6) | (t << 5) | (u << 4) | (v << 3) | (w << 2) |
         (x << 1) | y;
}

// One declet (pqr stu v wxy) to three BCD digits.
uint32_t dpd_to_bcd(uint32_t dpd) {
  const uint32_t p = bit(dpd, 9), q = bit(dpd, 8), r = bit(dpd, 7), s = bit(dpd, 6),
                 t = bit(dpd, 5);
  const uint32_t u = bit(dpd, 4), v = bit(dpd, 3), w = bit(dpd, 2), x = bit(dpd, 1),
                 y = bit(dpd, 0);
  const uint32_t ns = s ^ 1, nt = t ^ 1, nv = v ^ 1, nw = w ^ 1, nx = x ^ 1;
  const uint32_t a = v & w & (ns | t | nx);
  const uint32_t b = p & (nv | nw | (s & nt & x));
  const uint32_t c = q & (nv | nw | (s & nt & x));
  const uint32_t d = r;
  const uint32_t e = v & ((nw & x) | (nt & x) | (s & x));
  const uint32_t f = (s & (nv | nx)) | (p & ns & t & v & w & x);
  const uint32_t g = (t & (nv | nx)) | (q & ns & t & w);
  const uint32_t h = u;
  const uint32_t i = v & ((nw & nx) | (w & x & (s | t)));
  const uint32_t j = (nv & w) | (s & v & nw & x) | (p & w & (nx | (ns & nt)));
  const uint32_t k = (nv & x) | (t & nw & x) | (q & v & w & (nx | (ns & nt)));
  const uint32_t m = y;
  return (a << 11) | (b << 10) | (c << 9) | (d << 8) | (e << 7) | (f << 6) | (g << 5) | (h << 4) |
         (i << 3) | (j << 2) | (k << 1) | m;
}

// Word bits 12-21 and 22-31 (two declets) to six digits in bits 8-31.
uint32_t word_dpd_to_bcd(uint32_t w) {
  return (dpd_to_bcd((w >> 10) & 0x3FF) << 12) | dpd_to_bcd(w & 0x3FF);
}

// Word bits 8-19 and 20-31 (six digits) to two declets in bits 12-31.
uint32_t word_bcd_to_dpd(uint32_t w) {
  return (bcd_to_dpd((w >> 12) & 0xFFF) << 10) | bcd_to_dpd(w & 0xFFF);
}

constexpr uint64_t kXER_CARRIES = 0x0000FFFF00000000ull;  // c_i in bit 32 + i
constexpr uint64_t kXER_ANY_CARRY = 0x0000000000800000ull;

}  // namespace

extern "C" {

int core_cdtbcd(IOPDesc* iop) {
  OperandsOf<II_cdtbcd> o{iop->instbody};
  const uint64_t rs = iGET_GPR(iop, (int)o.rs());
  const uint64_t hi = word_dpd_to_bcd(uint32_t(rs >> 32));
  const uint64_t lo = word_dpd_to_bcd(uint32_t(rs));
  SET_GPR(iop, (int)o.ra(), (hi << 32) | lo);
  return 1;
}

int core_cbcdtd(IOPDesc* iop) {
  OperandsOf<II_cbcdtd> o{iop->instbody};
  const uint64_t rs = iGET_GPR(iop, (int)o.rs());
  const uint64_t hi = word_bcd_to_dpd(uint32_t(rs >> 32));
  const uint64_t lo = word_bcd_to_dpd(uint32_t(rs));
  SET_GPR(iop, (int)o.ra(), (hi << 32) | lo);
  return 1;
}

int core_addg6s(IOPDesc* iop) {
  OperandsOf<II_addg6s> o{iop->instbody};
  const uint64_t ra = iGET_GPR(iop, (int)o.ra());
  const uint64_t rb = iGET_GPR(iop, (int)o.rb());
  uint64_t result = 0, carries = 0;
  uint32_t carry = 0;
  for (int n = 0; n < 16; ++n) {
    const uint32_t sum = uint32_t((ra >> (4 * n)) & 0xF) + uint32_t((rb >> (4 * n)) & 0xF) + carry;
    carry = sum > 15 ? 1 : 0;
    if (carry)
      carries |= uint64_t(1) << (32 + n);
    else
      result |= uint64_t(6) << (4 * n);
  }
  SET_GPR(iop, (int)o.rt(), result);

  Reg64& xer = iop->T->_XER;
  uint64_t v =
      (xer.value & ~(kXER_CARRIES | kXER_ANY_CARRY)) | carries | (carries ? kXER_ANY_CARRY : 0);
  xer.value = v & Reg_Mask(xer);
  xer.value_has_been_assigned = 1;
  if (!xer.written_bits_has_been_specified) {
    xer.written_bits_has_been_specified = 1;
    xer.written_bits_mask = kXER_CARRIES | kXER_ANY_CARRY;
  } else {
    xer.written_bits_mask |= kXER_CARRIES | kXER_ANY_CARRY;
  }
  return 1;
}

EXEStatus semantic_cdtbcd(IOPDesc* iop) {
  if (!Check_PCR_V205(iop)) return EXE_FAILURE;
  core_cdtbcd(iop);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

EXEStatus semantic_cbcdtd(IOPDesc* iop) {
  if (!Check_PCR_V205(iop)) return EXE_FAILURE;
  core_cbcdtd(iop);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

EXEStatus semantic_addg6s(IOPDesc* iop) {
  if (!Check_PCR_V205(iop)) return EXE_FAILURE;
  core_addg6s(iop);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

}  // extern "C"
