// Decimal interchange encodings decimal32, decimal64 and decimal128 with
// densely packed decimal coefficients: unpacking into operands and packing
// operands back.
#include <cstring>

#include "decimal/dfp_internal.h"

namespace {

// Field layout of one interchange format.
struct Layout {
  DFP_FormatId format;
  // Both widths feed total_bits, and they have to add up to the full size of the encoding, because
  // the sign and the combination field are located from the top bit downwards.
  uint32_t continuationBits;  // exponent continuation width
  uint32_t declets;           // coefficient continuation declets
};

constexpr Layout kSingle = {DFP_FMT_SINGLE, 6, 2};
constexpr Layout kDouble = {DFP_FMT_DOUBLE, 8, 5};
constexpr Layout kQuad = {DFP_FMT_QUAD, 12, 11};

// A 128-bit value as two words, hi = bits 127..64.
struct Bits128 {
  uint64_t hi, lo;
};

// Extracts `width` bits whose lowest bit is bit `pos` (bit 0 = least significant).
uint32_t get_bits(const Bits128& v, uint32_t pos, uint32_t width) {
  uint64_t out = 0;
  for (uint32_t k = 0; k < width; ++k) {
    uint32_t p = pos + k;
    uint64_t bit = p >= 64 ? (v.hi >> (p - 64)) & 1 : (v.lo >> p) & 1;
    out |= bit << k;
  }
  return static_cast<uint32_t>(out);
}

// Replaces the field rather than ORing into it, and leaves the bits around it alone. Bits of value
// above width are ignored.
void set_bits(Bits128& v, uint32_t pos, uint32_t width, uint64_t value) {
  for (uint32_t k = 0; k < width; ++k) {
    uint32_t p = pos + k;
    uint64_t bit = (value >> k) & 1;
    if (p >= 64) {
      v.hi = (v.hi & ~(1ull << (p - 64))) | (bit << (p - 64));
    } else {
      v.lo = (v.lo & ~(1ull << p)) | (bit << p);
    }
  }
}

// One sign bit, five combination bits, the exponent continuation and ten bits per declet. For
// kSingle that is 1 + 5 + 6 + 20 = 32, for kDouble 64 and for kQuad 128.
uint32_t total_bits(const Layout& l) { return 1 + 5 + l.continuationBits + 10 * l.declets; }

uint32_t unpack(const Bits128& v, const Layout& l, DFP_Operand* op) {
  DFP_InitOperandFormat(l.format, op);
  uint32_t n = total_bits(l);
  uint32_t coefBits = 10 * l.declets;
  // From the top down the fields are the sign at n - 1, the combination field at n - 6 to n - 2,
  // the exponent continuation, then the declets from bit 0 up to coefBits.
  op->sign = get_bits(v, n - 1, 1);
  uint32_t G = get_bits(v, n - 6, 5);
  uint32_t cont = get_bits(v, coefBits, l.continuationBits);
  // The top continuation bit is what separates SNaN from QNaN, since both share one combination
  // value.
  uint32_t firstCont = (cont >> (l.continuationBits - 1)) & 1;
  uint32_t high = 0, lead = 0;
  op->type = UnpackCombo(G, firstCont, &high, &lead);
  int32_t bias = DFP_ExponentBias(&op->format);
  switch (op->type) {
    case Normal:
      // The combination field supplies the two high exponent bits, 0 to 2, and the continuation
      // the rest. In a single, high = 1 and cont = 37 give (1 << 6) | 37 = 101 before the bias is
      // taken off.
      op->exponent = static_cast<int32_t>((high << l.continuationBits) | cont) - bias;
      break;
    case Infinity:
      // An infinity gets the exponent of a zero biased field, so its continuation bits are not
      // carried into the operand.
      op->exponent = -bias;
      break;
    case QNaN:
    case SNaN:
      // The raw continuation is kept, signaling bit included. pack does not read it back: it
      // builds the continuation of a NaN from the type alone.
      op->exponent = static_cast<int32_t>(cont) - bias;
      break;
    default:
      break;
  }
  // Three digits per declet, least significant declet first, then the
  // leading digit above them.
  static constexpr uint32_t kPow10[4] = {1, 10, 100, 1000};
  BCDnumber* c = &op->coefficient.bcdnumber;
  BCD_SetZero(c);
  // Each unit holds four decimal digits while a declet holds three, so digits are placed by index.
  // Digit 0 of declet 1 has i = 3 and goes to unit 0 times 1000; its digit 1 has i = 4 and starts
  // unit 1. The += relies on the coefficient having been zeroed first.
  for (uint32_t d = 0; d < l.declets; ++d) {
    uint32_t digits = DPD2BCD(get_bits(v, 10 * d, 10));
    for (uint32_t j = 0; j < 3; ++j) {
      uint32_t i = 3 * d + j;
      c->unit[i / 4] += ((digits >> (4 * j)) & 0xF) * kPow10[i % 4];
    }
  }
  // The leading digit sits just above the declets: for a single top = 6, which is unit 1 with
  // weight 100. For infinities and NaNs lead is 0, so this adds nothing.
  uint32_t top = 3 * l.declets;
  c->unit[top / 4] += lead * kPow10[top % 4];
  BCD_PadWithZeroes(c, MAX_NUM_UNITS, MAX_NUM_UNITS - 1);
  return op->type;
}

// The field widths come from the layout but the bias comes from op->format, so the two must
// describe the same format.
Bits128 pack(const DFP_Operand* op, const Layout& l) {
  Bits128 v = {0, 0};
  uint32_t n = total_bits(l);
  uint32_t coefBits = 10 * l.declets;
  set_bits(v, n - 1, 1, op->sign & 1);
  uint32_t type = op->type;
  uint32_t cont = 0, high = 0;
  const BCDnumber* c = &op->coefficient.bcdnumber;
  BCDnumber zero;
  BCD_SetZero(&zero);
  switch (type) {
    case Normal: {
      int32_t biasedExp = op->exponent + DFP_ExponentBias(&op->format);
      if (l.format == DFP_FMT_SINGLE) DFP_ASSERT(biasedExp <= (UxMax32 + ExpBias32));
      if (l.format == DFP_FMT_DOUBLE) DFP_ASSERT(biasedExp <= (UxMax64 + ExpBias64));
      if (l.format == DFP_FMT_QUAD) DFP_ASSERT(biasedExp <= (UxMax128 + ExpBias128));
      // Together with the upper bounds above, this keeps the field non-negative before the
      // unsigned cast and the high part within what PackCombo accepts.
      DFP_ASSERT(biasedExp >= 0);
      uint32_t be = static_cast<uint32_t>(biasedExp);
      // Splits the biased exponent the opposite way to unpack: 101 in a single becomes cont = 37
      // and high = 1.
      cont = be & ((1u << l.continuationBits) - 1);
      high = be >> l.continuationBits;
      break;
    }
    case SNaN:
      cont = 1u << (l.continuationBits - 1);
      break;
    case QNaN:
    // QNaN and Infinity keep a zero continuation, but the declets below are still filled from the
    // operand's coefficient, which is how a NaN payload gets through.
    case Infinity:
      break;
    default:
      // Anything else packs as an SNaN with a zero coefficient.
      type = SNaN;
      cont = 1u << (l.continuationBits - 1);
      c = &zero;
      break;
  }
  set_bits(v, coefBits, l.continuationBits, cont);
  for (uint32_t d = 0; d < l.declets; ++d) {
    uint32_t digits = (BCD_GetDigit(c, 3 * d + 2) << 8) | (BCD_GetDigit(c, 3 * d + 1) << 4) |
                      BCD_GetDigit(c, 3 * d);
    set_bits(v, 10 * d, 10, BCD2DPD(digits));
  }
  uint32_t precision = 3 * l.declets + 1;
  // PackCombo uses the leading digit for Normal values; for NaNs and infinities it is dropped.
  uint32_t lead = BCD_GetDigit(c, precision - 1);
  set_bits(v, n - 6, 5, PackCombo(type, high, lead));
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Combination field and declets.
// ---------------------------------------------------------------------------
uint32_t UnpackCombo(uint32_t G, uint32_t firstContinuationBit, uint32_t* exponentHigh,
                     uint32_t* leadingDigit) {
  G &= 31;
  // Values 0 to 23 hold two exponent bits and a digit 0 to 7. Values 24 to 29 hold digits 8 and 9,
  // which need just their low bit: G = 27 gives exponent (27 >> 1) & 3 = 1 and digit 8 + 1 = 9.
  if (G < 24) {
    *exponentHigh = G >> 3;
    *leadingDigit = G & 7;
    return Normal;
  }
  if (G < 30) {
    *exponentHigh = (G >> 1) & 3;
    *leadingDigit = 8 + (G & 1);
    return Normal;
  }
  *exponentHigh = 0;
  *leadingDigit = 0;
  if (G == 30) return Infinity;
  return firstContinuationBit ? SNaN : QNaN;
}

uint32_t PackCombo(uint32_t type, uint32_t exponentHigh, uint32_t leadingDigit) {
  switch (type) {
    case Normal:
      // A high part of 3 would yield 24 or more for small digits, and 30 or 31 for 8 and 9,
      // colliding with the codes for other values.
      DFP_ASSERT(exponentHigh < 3);
      if (leadingDigit >= 8) return 24 | (exponentHigh << 1) | (leadingDigit & 1);
      return (exponentHigh << 3) | leadingDigit;
    case QNaN:
    case SNaN:
      return 31;
    case Infinity:
      return 30;
    default:
      DFP_FAIL("Unknown_DFP_type_in_PackCombo");
  }
}

// Declet bits, most significant first: p q r s t u v w x y.
uint32_t DPD2BCD(uint32_t declet) {
  uint32_t p = (declet >> 9) & 1, q = (declet >> 8) & 1, r = (declet >> 7) & 1;
  uint32_t s = (declet >> 6) & 1, t = (declet >> 5) & 1, u = (declet >> 4) & 1;
  uint32_t v = (declet >> 3) & 1, w = (declet >> 2) & 1, x = (declet >> 1) & 1, y = declet & 1;
  uint32_t pqr = (p << 2) | (q << 1) | r, stu = (s << 2) | (t << 1) | u,
           wxy = (w << 2) | (x << 1) | y;
  uint32_t d2, d1, d0;
  if (v == 0) {
    d2 = pqr, d1 = stu, d0 = wxy;
  } else if (w == 0 && x == 0) {
    d2 = pqr, d1 = stu, d0 = 8 + y;
  } else if (w == 0 && x == 1) {
    d2 = pqr, d1 = 8 + u, d0 = (s << 2) | (t << 1) | y;
  } else if (w == 1 && x == 0) {
    d2 = 8 + r, d1 = stu, d0 = (p << 2) | (q << 1) | y;
  } else if (s == 0 && t == 0) {
    d2 = 8 + r, d1 = 8 + u, d0 = (p << 2) | (q << 1) | y;
  } else if (s == 0 && t == 1) {
    d2 = 8 + r, d1 = (p << 2) | (q << 1) | u, d0 = 8 + y;
  } else if (s == 1 && t == 0) {
    d2 = pqr, d1 = 8 + u, d0 = 8 + y;
  } else {
    d2 = 8 + r, d1 = 8 + u, d0 = 8 + y;
  }
  return (d2 << 8) | (d1 << 4) | d0;
}

uint32_t BCD2DPD(uint32_t digits) {
  uint32_t d2 = (digits >> 8) & 0xF, d1 = (digits >> 4) & 0xF, d0 = digits & 0xF;
  uint32_t a = d2 >> 3, e = d1 >> 3, i = d0 >> 3;
  uint32_t y = d0 & 1, u = d1 & 1, r = d2 & 1;
  uint32_t out;
  // Bit 3 of a decimal digit is set just for 8 and 9, so the index shows which digits are large.
  // For 195 it is 2: 1 << 7, 2 << 5, 1 << 4 and 0xA | 1 combine to 0x0DB, which DPD2BCD turns back
  // into 195.
  switch ((a << 2) | (e << 1) | i) {
    case 0:  // all small
      out = (d2 << 7) | (d1 << 4) | d0;
      break;
    case 1:  // d0 large
      out = (d2 << 7) | (d1 << 4) | 0x8 | y;
      break;
    case 2:  // d1 large
      out = (d2 << 7) | (((d0 >> 1) & 3) << 5) | (u << 4) | 0xA | y;
      break;
    case 4:  // d2 large
      out = (((d0 >> 1) & 3) << 8) | (r << 7) | (d1 << 4) | 0xC | y;
      break;
    // With two large digits, bits 5 and 6 name the small one: 0 for d0, 1 for d1, 2 for d2. Value
    // 3 is left for the case where all are large.
    case 6:  // d2, d1 large
      out = (((d0 >> 1) & 3) << 8) | (r << 7) | (0u << 5) | (u << 4) | 0xE | y;
      break;
    case 5:  // d2, d0 large
      out = (((d1 >> 1) & 3) << 8) | (r << 7) | (1u << 5) | (u << 4) | 0xE | y;
      break;
    case 3:  // d1, d0 large
      out = (d2 << 7) | (2u << 5) | (u << 4) | 0xE | y;
      break;
    default:  // all large
      // The two top bits are written as zero, so 999 encodes as 0x0FF. Unpacking and repacking one
      // of the other patterns for it therefore changes the bits.
      out = (r << 7) | (3u << 5) | (u << 4) | 0xE | y;
      break;
  }
  return out & 0x3FF;
}

// ---------------------------------------------------------------------------
// Unpacking and packing.
// ---------------------------------------------------------------------------
uint32_t DFP_Unpack_Single(uint64_t value, uint32_t system, DFP_Operand* op) {
  // The 32-bit encoding lies in the low half of the register image for DFP_SYSTEM_PONTIV and in
  // the high half otherwise. Either way it is moved down to bit 0, where the layout expects it.
  uint64_t word = system == DFP_SYSTEM_PONTIV ? (value & 0xFFFFFFFFull) : (value >> 32);
  uint32_t type = unpack(Bits128{0, word}, kSingle, op);
  if (type == Undefined) DFP_FAIL("Undefined_DFP_Type_in_DFP_Unpack_Single");
  return type;
}

uint32_t DFP_Unpack_Double(uint64_t value, DFP_Operand* op) {
  uint32_t type = unpack(Bits128{0, value}, kDouble, op);
  if (type == Undefined) DFP_FAIL("Undefined_DFP_Type_in_DFP_Unpack_Double");
  return type;
}

// words[0] is the more significant half, the same order DFP_Pack_Quad writes.
uint32_t DFP_Unpack_Quad(const uint64_t* words, DFP_Operand* op) {
  uint32_t type = unpack(Bits128{words[0], words[1]}, kQuad, op);
  if (type == Undefined) DFP_FAIL("Undefined_DFP_Type_in_DFP_Unpack_Quad");
  return type;
}

// The half of the output that does not carry the encoding is set to zero.
void DFP_Pack_Single(const DFP_Operand* op, uint32_t system, uint64_t* out) {
  Bits128 v = pack(op, kSingle);
  *out = system == DFP_SYSTEM_PONTIV ? (v.lo & 0xFFFFFFFFull) : (v.lo << 32);
}

void DFP_Pack_Double(const DFP_Operand* op, uint64_t* out) { *out = pack(op, kDouble).lo; }

void DFP_Pack_Quad(const DFP_Operand* op, uint64_t* out) {
  Bits128 v = pack(op, kQuad);
  out[0] = v.hi;
  out[1] = v.lo;
}
