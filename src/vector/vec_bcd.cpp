// The vector BCD instructions: add and subtract, conversions from and to the
// national, zoned and signed-quadword forms, sign operations, and decimal
// shift, round and truncate, on 31-digit signed and 32-digit unsigned packed
// decimal values held in vector registers. Each writes VRT (also for an
// invalid source) and then CR field 6.
//
// Nibble i of a register is bits 4i..4i+3, nibble 0 the most significant;
// nibble 31 is the sign code of a signed value.
#include "vector/vec_bcd.h"

#include "processor/iop_desc.h"
#include "processor/exception.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "vector/vmx_frame.h"
#include "vector/vsx_frame.h"

namespace {

// Holds a full 128-bit register as one integer, so digit moves become plain shifts. Shift counts
// must stay below 128, which is why the code below clamps or special-cases full-width moves.
typedef unsigned __int128 u128;

constexpr uint32_t CR_LT = 8, CR_GT = 4, CR_EQ = 2, CR_SO = 1;
constexpr uint32_t CR_INVALID = CR_SO;

// Element 1 of q_uval64 is the high doubleword, so nibble 0 lands in the top four bits. reg_of is
// the exact inverse, and vmx_make takes the high half first.
u128 value_of(const VRegValue& v) { return (u128(v.q_uval64[1]) << 64) | v.q_uval64[0]; }
VRegValue reg_of(u128 x) { return vmx_make(uint64_t(x >> 64), uint64_t(x)); }

// Nibble 31 needs no shift and nibble 0 a shift of 124. i must lie in 0 to 31.
uint32_t nibble(u128 v, int i) { return uint32_t(v >> (4 * (31 - i))) & 0xF; }
u128 with_nibble(u128 v, int i, uint32_t x) {
  int s = 4 * (31 - i);
  return (v & ~(u128(0xF) << s)) | (u128(x & 0xF) << s);
}
// Nibbles first..last (reading order) as a mask.
u128 nibble_mask(int first, int last) {
  // An empty range gives an empty mask. Without this test the bit count below could be zero or
  // negative.
  if (first > last) return 0;
  int bits = 4 * (last - first + 1);
  // A full 32-nibble range needs its own case because shifting a 128-bit value by 128 is
  // undefined. For nibbles 0 to 2, bits is 12, m is 0xFFF, and the return shifts it left by 116.
  u128 m = bits >= 128 ? ~u128(0) : (u128(1) << bits) - 1;
  return m << (4 * (31 - last));
}

uint32_t plus_sign(int ps) { return ps ? 0xF : 0xC; }
// ps affects only plus: minus gives 0xD whatever ps is, so a source minus of 0xB is rewritten as
// 0xD.
uint32_t sign_code(bool minus, int ps) { return minus ? 0xD : plus_sign(ps); }

bool any_digit_above_9(u128 v, int first, int last) {
  for (int i = first; i <= last; i++)
    if (nibble(v, i) > 9) return true;
  return false;
}
// The sign nibble must be 0xA or higher and the other 31 nibbles at most 9. Unsigned values have
// no sign nibble and are checked over all 32 nibbles by their caller instead.
bool signed_invalid(u128 v) { return nibble(v, 31) < 0xA || any_digit_above_9(v, 0, 30); }
bool digits_zero(u128 v, int first, int last) { return (v & nibble_mask(first, last)) == 0; }

// The common CR6 rule of a signed source.
uint32_t common_cr(u128 v, bool overflow) {
  // Invalid wins over everything else: the result is exactly SO, and the overflow argument is
  // ignored.
  if (signed_invalid(v)) return CR_INVALID;
  uint32_t c;
  // Zero is tested before the sign, so a minus zero reports EQ and not LT.
  if (digits_zero(v, 0, 30))
    c = CR_EQ;
  else
    c = BCD_IsNegative(nibble(v, 31)) ? CR_LT : CR_GT;
  return c | (overflow ? CR_SO : 0);
}

// The operand layout of bcdadd. is applied to whichever instruction calls this, so a new caller
// must have its PS bit in that same position.
uint32_t ps_bit(const IOPDesc* iop) { return OperandsOf<II_bcdadd_dot>{iop->instbody}.ps(); }

// The && stops at the first check that fails, so the vector availability check runs only after the
// architecture level has passed. Callers then return EXE_FAILURE before reading a source or
// writing a result.
bool gates_207(IOPDesc* iop) { return Check_PCR_V207(iop) && VMX_Available_Check(iop); }
bool gates_206(IOPDesc* iop) {
  return Check_PCR_V206(iop) && VSX_PCR_VSX_Check(iop) && VMX_Available_Check(iop);
}

// Callers have already copied their sources into locals, so VRT may name the same register as VRA
// or VRB. The PC moves on last, after both results are written.
EXEStatus finish(IOPDesc* iop, u128 result, uint32_t cr) {
  SET_VRT(iop, reg_of(result));
  VMX_Set_CR6(iop, cr);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// The nibble corrections of the decimal adder model.
constexpr uint8_t A6[16] = {6, 7, 8, 9, 10, 11, 12, 13, 6, 7, 0, 1, 2, 3, 4, 5};
constexpr uint8_t U6[16] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13};
constexpr uint8_t D6[16] = {2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Matches codes 1, 3, 5, 9, 0xB and 0xD, the same set as BCD_IsNegative. Among valid sign codes
// that leaves 0xB and 0xD.
bool dx_negative_code(uint32_t code) { return (code & 0x5) == 0x1 || (code & 0x7) == 0x5; }

// ---------------------------------------------------------------------------
// Add and subtract.

EXEStatus add_sub(IOPDesc* iop, int subtract) {
  // Add and subtract pass the 2.06 and VSX gates, where the other instructions here use gates_207.
  if (!gates_206(iop)) return EXE_FAILURE;
  VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop);
  VRegValue r = vmx_make(0, 0);
  uint32_t cr = 0;
  // The return value, which flags an invalid operand, is not needed: the routine has by then
  // written a result and set cr to SO alone, and both still go to the registers.
  bcdadd_sub(iop, r.q_uval8, &cr, a.q_uval8, b.q_uval8, int(ps_bit(iop)), subtract);
  return finish(iop, value_of(r), cr);
}

// ---------------------------------------------------------------------------
// Shift, round and truncate.

enum class Shift { S, SR, Trunc, US, UTrunc };

// The unsigned kinds work on all 32 nibbles and finish early. The signed kinds take the sign code
// off, move 31 digits and put a preferred sign back. In both cases CR6 describes the source b plus
// the lost-digit overflow, not the shifted result: shifting out every digit of a positive number
// still gives GT with SO.
EXEStatus shift(IOPDesc* iop, Shift kind) {
  if (!gates_207(iop)) return EXE_FAILURE;
  VRegValue va = Fetch_VRA(iop), vb = Fetch_VRB(iop);
  u128 b = value_of(vb);
  int ps = int(ps_bit(iop));
  bool overflow = false;

  if (kind == Shift::US || kind == Shift::UTrunc) {
    u128 v = b;
    if (kind == Shift::US) {
      // The count is a signed byte: positive shifts left, negative shifts right, and zero leaves
      // the digits alone.
      int n = int8_t(vmx_byte(va, 7));
      if (n > 0) {
        // Counts above 32 act like 32, which empties the register. For n = 3 the overflow test
        // looks at nibbles 0 to 2, the ones pushed out, and the value moves left by 12 bits.
        int k = n < 32 ? n : 32;
        overflow = (v & nibble_mask(0, k - 1)) != 0;
        v = k >= 32 ? 0 : v << (4 * k);
      } else if (n < 0) {
        // A right shift by 31 digits is 124 bits and still defined; from 32 on the result is set
        // to zero directly. Digits lost on the right do not count as overflow.
        v = n < -31 ? 0 : v >> (4 * -n);
      }
    } else {
      // The length is an unsigned halfword giving the number of low digits to keep. Length 5
      // clears nibbles 0 to 26, length 0 clears all, and 32 or more clears none.
      int n = vmx_half(va, 3);
      if (n < 32) {
        u128 cleared = nibble_mask(0, 31 - n);
        overflow = (v & cleared) != 0;
        v &= ~cleared;
      }
    }
    uint32_t cr;
    // Validity and zero are judged on the untouched b, so a bad digit is reported even when it was
    // shifted or cut away. An unsigned value has no LT case.
    if (any_digit_above_9(b, 0, 31))
      cr = CR_INVALID;
    else
      cr = (b == 0 ? CR_EQ : CR_GT) | (overflow ? CR_SO : 0);
    return finish(iop, v, cr);
  }

  uint32_t code = nibble(b, 31);
  // The sign slot is zeroed so that a left shift feeds a zero, not the sign code, into the units
  // digit.
  u128 v = b & ~u128(0xF);
  int round_digit = 0;
  int n = 0;
  if (kind == Shift::Trunc) {
    int len = vmx_half(va, 3);
    // Here the sign nibble is not a digit, so the limit is 31: length 5 clears nibbles 0 to 25 and
    // keeps 26 to 30.
    if (len < 31) {
      u128 cleared = nibble_mask(0, 30 - len);
      overflow = (v & cleared) != 0;
      v &= ~cleared;
    }
  } else {
    n = int8_t(vmx_byte(va, 7));
    if (n > 0) {
      // The clamp at 31 digits keeps the shift at 124 bits or less. The overflow test must come
      // before the shift, while the digits about to be lost are still there.
      int k = n < 31 ? n : 31;
      overflow = (v & nibble_mask(0, k - 1)) != 0;
      v <<= 4 * k;
    } else if (n < 0) {
      int k = -n < 31 ? -n : 31;
      // This is the last digit to be dropped, read before the shift destroys it: for n = -1 it is
      // nibble 30, the units digit. Plain bcds. computes it too but does not use it.
      round_digit = int(nibble(v, 31 - k));
      v >>= 4 * k;
    }
  }
  if (kind == Shift::SR) {
    uint64_t in[2] = {uint64_t(v), uint64_t(v >> 64)}, out[2];
    // Only the rounding shift adjusts its digits, and valid digits pass through unchanged. After a
    // right shift nibble 31 holds a dropped digit; the helper leaves it alone and the sign written
    // next replaces it.
    BCD_ConvertToValidBCD(in[0], in[1], out);
    v = (u128(out[1]) << 64) | out[0];
  }
  v = with_nibble(v, 31, sign_code(BCD_IsNegative(code), ps));
  // Rounds half away from zero: a dropped digit of 5 or more adds one to the magnitude.
  if (kind == Shift::SR && n < 0 && round_digit >= 5) {
    // The value one has units digit 1 and the source's own sign code, so both operands have the
    // same sign and the magnitude grows. For -1257 shifted right by one digit, v is -125, the
    // dropped digit is 7, and -125 plus -1 gives -126.
    VRegValue x = reg_of(v), one = reg_of(u128(0x10) | code), sum = vmx_make(0, 0);
    uint32_t discarded = 0;
    // The flags of this addition are dropped because CR6 comes from the source. For a valid source
    // the right shift has left the top digit zero, so the added one cannot carry out of 31 digits.
    bcdadd_sub(iop, sum.q_uval8, &discarded, x.q_uval8, one.q_uval8, ps, 0);
    v = value_of(sum);
  }
  return finish(iop, v, common_cr(b, overflow));
}

// ---------------------------------------------------------------------------
// Conversions.

EXEStatus from_national(IOPDesc* iop) {
  if (!gates_207(iop)) return EXE_FAILURE;
  VRegValue b = Fetch_VRB(iop);
  // Halfwords 0 to 6 hold the seven digit characters, most significant first, and halfword 7 holds
  // the sign character, 0x2B or 0x2D.
  uint32_t sign = vmx_half(b, 7);
  bool invalid = sign != 0x002B && sign != 0x002D;
  // Bit 0x0004 is set in 0x2D and clear in 0x2B, so it is enough to tell minus from plus. It also
  // picks a sign when the character is invalid, since the target is written in that case too.
  bool minus = (sign & 0x0004) != 0;
  u128 v = 0;
  bool zero = true;
  for (int j = 0; j < 7; j++) {
    uint32_t h = vmx_half(b, unsigned(j));
    if (h < 0x0030 || h > 0x0039) invalid = true;
    if (h != 0x0030) zero = false;
    // The seven digits fill nibbles 24 to 30, the low end of the packed number. The higher digits
    // stay zero.
    v = with_nibble(v, 24 + j, h & 0xF);
  }
  v = with_nibble(v, 31, sign_code(minus, int(ps_bit(iop))));
  // A minus zero reports EQ, although its result keeps the sign code 0xD.
  uint32_t cr = invalid ? CR_INVALID : zero ? CR_EQ : minus ? CR_LT : CR_GT;
  return finish(iop, v, cr);
}

EXEStatus to_national(IOPDesc* iop) {
  if (!gates_207(iop)) return EXE_FAILURE;
  u128 b = value_of(Fetch_VRB(iop));
  VRegValue t = vmx_make(0, 0);
  for (int j = 0; j < 7; j++) vmx_set_half(t, unsigned(j), uint16_t(0x0030 | nibble(b, 24 + j)));
  vmx_set_half(t, 7, BCD_IsNegative(nibble(b, 31)) ? 0x002D : 0x002B);
  // Only seven digits fit the national form, so a nonzero digit in nibbles 0 to 23 is lost and
  // reported as overflow. The low seven digits are still converted.
  bool overflow = !digits_zero(b, 0, 23);
  return finish(iop, value_of(t), common_cr(b, overflow));
}

EXEStatus from_zoned(IOPDesc* iop) {
  if (!gates_207(iop)) return EXE_FAILURE;
  VRegValue b = Fetch_VRB(iop);
  int ps = int(ps_bit(iop));
  bool invalid = false;
  // ps selects the zone nibble that the first 15 bytes must carry. Byte 15 is checked apart
  // because its high half holds the sign.
  uint32_t zone = ps ? 0xF0 : 0x30;
  for (int j = 0; j < 15; j++) {
    uint32_t c = vmx_byte(b, unsigned(j));
    if (c < zone || c > zone + 9) invalid = true;
  }
  uint32_t last = vmx_byte(b, 15);
  if ((last & 0xF) > 9) invalid = true;
  bool minus;
  if (ps) {
    // With ps set, the high half of the last byte is a packed sign code and must be 0xA or above.
    // With ps clear, the 0x40 bit alone decides: 0x35 is +5 and 0x75 is -5.
    if ((last >> 4) < 0xA) invalid = true;
    minus = BCD_IsNegative(last >> 4) != 0;
  } else {
    minus = (last & 0x40) != 0;
  }
  u128 v = 0;
  // Sixteen digits go to nibbles 15 to 30. The zone and sign halves are masked off, so they cannot
  // reach the digits.
  for (int j = 0; j < 16; j++) v = with_nibble(v, 15 + j, vmx_byte(b, unsigned(j)) & 0xF);
  bool zero = digits_zero(v, 15, 30);
  // ps has already chosen the zoned format and does not choose the plus sign here: plus is 0xC in
  // both formats.
  v = with_nibble(v, 31, minus ? 0xD : 0xC);
  uint32_t cr = invalid ? CR_INVALID : zero ? CR_EQ : minus ? CR_LT : CR_GT;
  return finish(iop, v, cr);
}

EXEStatus to_zoned(IOPDesc* iop) {
  if (!gates_207(iop)) return EXE_FAILURE;
  u128 b = value_of(Fetch_VRB(iop));
  int ps = int(ps_bit(iop));
  uint32_t zone = ps ? 0xF0 : 0x30;
  bool minus = BCD_IsNegative(nibble(b, 31)) != 0;
  VRegValue t = vmx_make(0, 0);
  for (int j = 0; j < 15; j++) vmx_set_byte(t, unsigned(j), uint8_t(zone | nibble(b, 15 + j)));
  // The sign takes the place of the zone in the last byte and shares it with the units digit,
  // nibble 30. With ps clear, -5 ends in 0x75; with ps set, in 0xD5.
  uint32_t sign = ps ? (minus ? 0xD : 0xC) : (minus ? 0x7 : 0x3);
  vmx_set_byte(t, 15, uint8_t(sign << 4 | nibble(b, 30)));
  // Sixteen digits fit, so a nonzero digit in nibbles 0 to 14 is lost and reported as overflow.
  bool overflow = !digits_zero(b, 0, 14);
  return finish(iop, value_of(t), common_cr(b, overflow));
}

EXEStatus from_quad(IOPDesc* iop) {
  if (!gates_207(iop)) return EXE_FAILURE;
  VRegValue b = Fetch_VRB(iop);
  VRegValue t = vmx_make(0, 0);
  int overflow = 0;
  BCD_FromSignedIntegerQuad(b.q_uval64[0], b.q_uval64[1], t.q_uval8, int(ps_bit(iop)), &overflow);
  u128 x = value_of(b);
  // The comparison bits come from the integer source, so they stay right when the decimal result
  // has been cut on overflow.
  uint32_t cr = (x >> 127) ? CR_LT : x == 0 ? CR_EQ : CR_GT;
  return finish(iop, value_of(t), cr | (overflow ? CR_SO : 0));
}

EXEStatus to_quad(IOPDesc* iop) {
  if (!gates_207(iop)) return EXE_FAILURE;
  VRegValue b = Fetch_VRB(iop);
  uint64_t out[2];
  int invalid = 0;
  BCD_ToSignedIntegerQuad(b.q_uval8, out, &invalid);
  u128 x = (u128(out[1]) << 64) | out[0];
  // Here the comparison bits come from the converted integer. A packed minus zero converts to 0
  // and reports EQ. A valid source has at most 31 digits, well below 2^127, so the top bit is set
  // only by negation.
  uint32_t cr = invalid ? CR_INVALID : (x >> 127) ? CR_LT : x == 0 ? CR_EQ : CR_GT;
  return finish(iop, x, cr);
}

// ---------------------------------------------------------------------------
// Sign operations.

EXEStatus copy_sign(IOPDesc* iop) {
  if (!gates_207(iop)) return EXE_FAILURE;
  u128 a = value_of(Fetch_VRA(iop)), b = value_of(Fetch_VRB(iop));
  // The sign code of b is copied as it stands, without replacing it by a preferred code. A source
  // code of 0xA or 0xB therefore survives in the result.
  u128 v = with_nibble(a, 31, nibble(b, 31));
  uint32_t cr;
  // Both operands must be fully valid, digits included, although only the sign of b is used.
  if (signed_invalid(a) || signed_invalid(b))
    cr = CR_INVALID;
  else if (digits_zero(a, 0, 30))
    cr = CR_EQ;
  else
    cr = BCD_IsNegative(nibble(b, 31)) ? CR_LT : CR_GT;
  return finish(iop, v, cr);
}

EXEStatus set_sign(IOPDesc* iop) {
  if (!gates_207(iop)) return EXE_FAILURE;
  u128 b = value_of(Fetch_VRB(iop));
  // Replaces the sign code by the preferred one of the same meaning, such as 0xA by 0xC or 0xF and
  // 0xB by 0xD. The digits stay, and a minus zero remains minus.
  u128 v = with_nibble(b, 31, sign_code(BCD_IsNegative(nibble(b, 31)), int(ps_bit(iop))));
  return finish(iop, v, common_cr(b, false));
}

}  // namespace

// ---------------------------------------------------------------------------
// Digit arrays.

int ConvertFromPacked(uint8_t digits[32], const uint8_t packed[16]) {
  int above = 0;
  for (int k = 0; k < 32; k++) {
    // Even k takes the low half of a byte and odd k the high half, so element 0 is the sign code
    // and element 1 the units digit.
    digits[k] = uint8_t((packed[k / 2] >> (4 * (k & 1))) & 0xF);
    if (k > 0 && digits[k] > 9) above = 1;
  }
  return above;
}

// Each element is masked to four bits, so a stray high bit cannot spill into the neighbouring
// nibble.
void ConvertToPacked(const uint8_t digits[32], uint8_t packed[16]) {
  for (int j = 0; j < 16; j++)
    packed[j] = uint8_t((digits[2 * j] & 0xF) | (digits[2 * j + 1] & 0xF) << 4);
}

void ConvertPacked2BCDNumber(uint8_t number[32], const uint8_t packed[16]) {
  for (int i = 0; i < 32; i++) {
    int k = 31 - i;  // nibble counted from the least significant
    number[i] = uint8_t((packed[k / 2] >> (4 * (k & 1))) & 0xF);
  }
}

void ConvertBCDNumber2Packed(const uint8_t number[32], uint8_t packed[16]) {
  // Each pair in reading order makes one byte, high half first, and the byte order is reversed:
  // elements 30 and 31, units digit and sign, become packed[0].
  for (int k = 0; k < 16; k++)
    packed[15 - k] = uint8_t(16 * (number[2 * k] & 0xF) + (number[2 * k + 1] & 0xF));
}

void BCDadd(uint8_t result[32], uint8_t* carry, const uint8_t a[32], const uint8_t b[32]) {
  int c = 0;
  for (int k = 1; k < 32; k++) {
    // Needs digits of at most 9. The sum is then at most 19, so one subtraction of ten is enough
    // and the carry is 0 or 1.
    int s = a[k] + b[k] + c;
    c = s > 9;
    result[k] = uint8_t(c ? s - 10 : s);
  }
  *carry = uint8_t(c);
}

void BCDsub(uint8_t result[32], uint8_t* borrow, const uint8_t a[32], const uint8_t b[32]) {
  int w = 0;
  for (int k = 1; k < 32; k++) {
    // A negative difference borrows ten from the next digit. The result is the true magnitude only
    // when a is not below b; otherwise it is a ten's complement and the borrow comes out as 0xFF.
    int d = a[k] - b[k] - w;
    w = d < 0;
    result[k] = uint8_t(w ? d + 10 : d);
  }
  *borrow = w ? 0xFF : 0;
}

int BCD_lt(const uint8_t a[32], const uint8_t b[32]) {
  // Starts at the most significant digit, so the first difference decides. Element 0, the sign
  // code, is left out, which makes this a comparison of magnitudes.
  for (int k = 31; k >= 1; k--)
    if (a[k] != b[k]) return a[k] < b[k];
  return 0;
}

int BCD_zero(const uint8_t a[32]) {
  for (int k = 1; k < 32; k++)
    if (a[k]) return 0;
  return 1;
}

// Forms each digit sum for a carry-in of 0 and of 1, then selects by the rippled carries.
// Subtraction adds the ones' complement of b, and the two carries out of the top digit show which
// magnitude is larger. Invalid operands run through the same steps and still yield result nibbles.
void DX_bcdadd(uint8_t result[32], uint8_t* cr, const uint8_t a[32], const uint8_t b[32],
               int subtract, int ps) {
  bool invalid = a[31] <= 9 || b[31] <= 9;
  bool zero_a = true, equal = true;
  for (int i = 0; i < 31; i++) {
    if (a[i] > 9 || b[i] > 9) invalid = true;
    if (a[i]) zero_a = false;
    if (a[i] != b[i]) equal = false;
  }
  bool neg_a = dx_negative_code(a[31]), neg_b = dx_negative_code(b[31]);
  // Magnitudes are subtracted when an odd number of these hold: a subtract request, a minus a, a
  // minus b. For example, 5 - (-3) has two and becomes an addition.
  bool eff_sub = ((subtract & 1) != 0) ^ neg_a ^ neg_b;

  uint8_t x[32], y[32];
  for (int i = 0; i < 32; i++) {
    x[i] = i < 31 ? (a[i] & 0xF) : 0;
    uint8_t bd = i < 31 ? (b[i] & 0xF) : 0;
    // The sign position enters as 0 + 0 for addition and 0 + 15 for subtraction. In the second
    // case it passes the initial carry on to the units digit; in the first it absorbs it.
    y[i] = eff_sub ? uint8_t(15 - bd) : bd;
  }
  // Per position: the two sums and the carries for carry-in 0 (g) and 1 (t).
  unsigned s0[32], s1[32];
  bool g[32], t[32];
  for (int i = 0; i < 32; i++) {
    unsigned sum = x[i] + y[i];
    s0[i] = sum & 0xF;
    s1[i] = (sum + 1) & 0xF;
    // Adding 6 turns the decimal test for a sum above 9 into a test against 16: 7 + 5 gives 18 and
    // carries. For subtraction the sum is x + 15 - b, so g means x > b and t means x >= b.
    g[i] = eff_sub ? sum >= 16 : sum + 6 >= 16;
    t[i] = eff_sub ? sum + 1 >= 16 : sum + 7 >= 16;
  }
  // carry_in[i] for both initial carries, rippling from position 31 to 0.
  bool cin0[32], cin1[32];
  bool c0 = false, c1 = true, out0 = false, out1 = false;
  // The loop runs from the sign position up to the top digit. In a subtraction, out0 ends up true
  // when a is larger than b, and out1 when a is at least b.
  for (int i = 31; i >= 0; i--) {
    cin0[i] = c0;
    cin1[i] = c1;
    c0 = c0 ? t[i] : g[i];
    c1 = c1 ? t[i] : g[i];
    if (i == 0) {
      out0 = c0;
      out1 = c1;
    }
  }
  bool overflow = false, flipped = false;
  for (int i = 0; i < 31; i++) {
    unsigned d;
    if (!eff_sub) {
      // In an addition a position gets its nibble correction only when it carries out.
      d = cin0[i] ? (t[i] ? A6[s1[i]] : s1[i]) : (g[i] ? A6[s0[i]] : s0[i]);
    } else if (!out0 && !out1) {
      // Neither chain carried out, so b is larger. The digits are taken with initial carry 0 and
      // complemented, which turns the result into b - a: for 3 - 5, 3 + 10 is 13 and 15 - 13 is 2.
      d = 15 - (cin0[i] ? (t[i] ? U6[s1[i]] : s1[i]) : (g[i] ? U6[s0[i]] : s0[i]));
    } else {
      // Here a is at least b. The initial carry of 1 completes the complement of b, and a position
      // that does not carry out has borrowed and needs the correction.
      d = cin1[i] ? (t[i] ? s1[i] : D6[s1[i]]) : (g[i] ? s0[i] : D6[s0[i]]);
    }
    result[i] = uint8_t(d & 0xF);
  }
  if (!eff_sub)
    overflow = out0;
  else
    flipped = !out0 && !out1;
  // Zero comes from the operands, not from the result digits. An addition that overflows to all
  // zero digits is therefore not reported as EQ.
  bool zero = eff_sub ? equal : (zero_a && equal);
  // The result has the sign of a unless the magnitudes were swapped, and a zero result is plus.
  bool negative = !zero && (eff_sub && flipped ? !neg_a : neg_a);
  result[31] = uint8_t(negative ? 0xD : plus_sign(ps));
  *cr = uint8_t((negative && !invalid ? CR_LT : 0) | (!zero && !invalid && !negative ? CR_GT : 0) |
                (zero && !invalid ? CR_EQ : 0) | (invalid || (overflow && !eff_sub) ? CR_SO : 0));
}

// ---------------------------------------------------------------------------
// Helpers of the instructions.

int BCD_IsNegative(uint32_t code) { return (code & ~8u) == 5 || (code & ~10u) == 1; }

int bcdadd_sub(IOPDesc* iop, uint8_t result[16], uint32_t* flags, const uint8_t a[16],
               const uint8_t b[16], int ps, int subtract) {
  uint8_t da[32], db[32];
  // The single | makes both conversions run. With ||, a bad digit in a would leave db unfilled
  // before its sign is read.
  int above = ConvertFromPacked(da, a) | ConvertFromPacked(db, b);
  int invalid = above || da[0] < 0xA || db[0] < 0xA;
  // iop may be null; the test then picks the digit-array path for valid operands.
  bool hardware = iop && iop->T && iop->T->processor &&
                  iop->T->processor->options[PO_ENABLE_VMX_BCD_HARDWARE_ROUTINES];
  // Invalid operands go to the adder model whatever the option says, because BCDadd and BCDsub
  // rely on digits of at most 9.
  if (invalid || hardware) {
    uint8_t na[32], nb[32], nr[32];
    uint8_t cr = 0;
    ConvertPacked2BCDNumber(na, a);
    ConvertPacked2BCDNumber(nb, b);
    DX_bcdadd(nr, &cr, na, nb, subtract, ps);
    ConvertBCDNumber2Packed(nr, result);
    *flags = invalid ? CR_INVALID : cr;
    return invalid;
  }
  bool neg_a = da[0] == 0xB || da[0] == 0xD;
  // Subtraction is addition with the sign of b reversed, so only the addition cases remain below.
  bool neg_b = (db[0] == 0xB || db[0] == 0xD) != (subtract != 0);
  uint8_t mag[32] = {0};
  bool overflow = false, minus;
  if (neg_a == neg_b) {
    uint8_t carry = 0;
    BCDadd(mag, &carry, da, db);
    overflow = carry != 0;
    minus = neg_b;
  } else {
    uint8_t borrow = 0;
    // The smaller magnitude is subtracted from the larger, so no borrow is left over. For 25 +
    // (-40) the digits become 15 and the sign is that of b.
    if (BCD_lt(da, db)) {
      BCDsub(mag, &borrow, db, da);
      minus = neg_b;
    } else {
      BCDsub(mag, &borrow, da, db);
      minus = neg_a;
    }
  }
  uint32_t cr;
  // Zero digits without a carry are a true zero and become plus. Zero digits with a carry, as in
  // 31 nines plus 1, stand for a nonzero sum that did not fit, so the sign is kept and LT or GT is
  // set with SO.
  if (BCD_zero(mag)) {
    if (!overflow) {
      minus = false;
      cr = CR_EQ;
    } else {
      cr = (minus ? CR_LT : CR_GT) | CR_SO;
    }
  } else {
    cr = (minus ? CR_LT : CR_GT) | (overflow ? CR_SO : 0);
  }
  // The sign goes in last, once the zero case has settled minus; BCD_zero and the digit loops
  // leave element 0 alone.
  mag[0] = uint8_t(sign_code(minus, ps));
  ConvertToPacked(mag, result);
  *flags = cr;
  return 0;
}

void BCD_FromSignedIntegerQuad(uint64_t low, uint64_t high, uint8_t out[16], int ps,
                               int* overflow) {
  u128 x = (u128(high) << 64) | low;
  bool negative = (high >> 63) != 0;
  *overflow = 0;
  // Bits 1-23 must be copies of the sign bit (the value within -2^104 .. 2^104 - 1).
  u128 range = u128(0x7FFFFF0000000000ull) << 64;
  u128 expected = negative ? range : 0;
  if ((x & range) != expected) {
    *overflow = 1;
    // An out-of-range value has those bits forced to the sign, so the conversion goes on with the
    // low 104 bits and the original sign.
    x = (x & ~range) | expected;
  }
  // The negation is done unsigned, where wraparound is defined. The magnitude is at most 2^104 by
  // now.
  u128 magnitude = negative ? u128(0) - x : x;
  u128 v = u128(sign_code(negative, ps));
  // Peels decimal digits from the units up and stops when nothing is left. The digits not reached
  // are already zero because v began as the sign code alone.
  for (int i = 30; i >= 0 && magnitude != 0; i--) {
    v = with_nibble(v, i, uint32_t(magnitude % 10));
    magnitude /= 10;
  }
  // The range test alone is not enough, since 2^104 is above 10^31. The value 10^31 passes it,
  // fills 31 zero digits and leaves a magnitude of 1, which is caught here.
  if (magnitude != 0) *overflow = 1;
  for (int j = 0; j < 16; j++) out[j] = uint8_t(v >> (8 * j));
}

void BCD_ToSignedIntegerQuad(const uint8_t in[16], uint64_t out[2], int* invalid) {
  u128 v = 0;
  // Reads from byte 15 down, which puts the most significant byte on top and the sign code in
  // nibble 31.
  for (int j = 15; j >= 0; j--) v = (v << 8) | in[j];
  *invalid = signed_invalid(v) ? 1 : 0;
  u128 x = 0;
  // An invalid source is converted as well, with nibbles above 9 counted at face value. The caller
  // writes that result and reports the invalid source in CR6.
  for (int i = 0; i <= 30; i++) x = x * 10 + nibble(v, i);
  if (BCD_IsNegative(nibble(v, 31))) x = u128(0) - x;
  out[0] = uint64_t(x);
  out[1] = uint64_t(x >> 64);
}

void BCD_ConvertToValidBCD(uint64_t low, uint64_t high, uint64_t out[2]) {
  u128 v = (u128(high) << 64) | low;
  unsigned carry = 0;
  for (int i = 30; i >= 0; i--) {
    unsigned d = nibble(v, i) + carry;
    carry = 0;
    if (d > 9) {
      // A digit of 12 becomes 2 and carries one. The largest case, 15 plus a carry, is 16 and
      // becomes 6 with a carry. A carry out of nibble 0 is dropped.
      d = (d + 6) & 0xF;
      carry = 1;
    }
    v = with_nibble(v, i, d);
  }
  out[0] = uint64_t(v);
  out[1] = uint64_t(v >> 64);
}

int Are_Bits128_Zero(const uint64_t v[2], int last) {
  // An empty range counts as zero. The mask below also has a separate case for the full width,
  // where last is 127 or more; for last = 3 it keeps the top four bits.
  if (last < 0) return 1;
  u128 x = (u128(v[1]) << 64) | v[0];
  u128 mask = last >= 127 ? ~u128(0) : ~((u128(1) << (127 - last)) - 1);
  return (x & mask) == 0;
}

// ---------------------------------------------------------------------------
// The instructions.

extern "C" EXEStatus semantic_bcdadd_dot(IOPDesc* iop) { return add_sub(iop, 0); }
extern "C" EXEStatus semantic_bcdsub_dot(IOPDesc* iop) { return add_sub(iop, 1); }
extern "C" EXEStatus semantic_bcds_dot(IOPDesc* iop) { return shift(iop, Shift::S); }
extern "C" EXEStatus semantic_bcdsr_dot(IOPDesc* iop) { return shift(iop, Shift::SR); }
extern "C" EXEStatus semantic_bcdtrunc_dot(IOPDesc* iop) { return shift(iop, Shift::Trunc); }
extern "C" EXEStatus semantic_bcdus_dot(IOPDesc* iop) { return shift(iop, Shift::US); }
extern "C" EXEStatus semantic_bcdutrunc_dot(IOPDesc* iop) { return shift(iop, Shift::UTrunc); }
extern "C" EXEStatus semantic_bcdcfn_dot(IOPDesc* iop) { return from_national(iop); }
extern "C" EXEStatus semantic_bcdctn_dot(IOPDesc* iop) { return to_national(iop); }
extern "C" EXEStatus semantic_bcdcfz_dot(IOPDesc* iop) { return from_zoned(iop); }
extern "C" EXEStatus semantic_bcdctz_dot(IOPDesc* iop) { return to_zoned(iop); }
extern "C" EXEStatus semantic_bcdcfsq_dot(IOPDesc* iop) { return from_quad(iop); }
extern "C" EXEStatus semantic_bcdctsq_dot(IOPDesc* iop) { return to_quad(iop); }
// The mnemonic has no dot, but copy_sign and set_sign write CR field 6 like the rest.
extern "C" EXEStatus semantic_bcdcpsgn(IOPDesc* iop) { return copy_sign(iop); }
extern "C" EXEStatus semantic_bcdsetsgn(IOPDesc* iop) { return set_sign(iop); }
