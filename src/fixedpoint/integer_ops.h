/* Pure computations of the fixed-point instructions: sums with their carries
 * and overflows, multiplies and divides (128-bit where the instruction needs
 * it), counts, rotates and shifts, compares, condition-register logic and
 * the branch decision. Nothing here touches a register cell or a thread: the
 * semantic routines read their operands, call these, and write the results
 * with the register model's rules. Bits are numbered as the architecture
 * numbers them where a name says "bit" (bit 0 the most significant). */
#ifndef QUENDALOR_FIXEDPOINT_INTEGER_OPS_H
#define QUENDALOR_FIXEDPOINT_INTEGER_OPS_H

#include <array>
#include <bit>
#include <cstdint>

// The routines a large caller (fast mode's interpreter) must not call out of
// line are forced inline in optimised builds only (unoptimised, forcing
// gives each call its own stack slots).
#if defined(__OPTIMIZE__)
#define FXOPS_INLINE [[gnu::always_inline]] inline
#else
#define FXOPS_INLINE inline
#endif

namespace fxops {

using u64 = uint64_t;
using i64 = int64_t;
using u32 = uint32_t;
using i32 = int32_t;
using u128 = unsigned __int128;
using i128 = __int128;

inline constexpr u64 LOW32 = 0x00000000FFFFFFFFull;
inline constexpr u64 INT64_MIN_BITS = 0x8000000000000000ull;

/* ----- bit utilities ----- */

/* The architecture's MASK(from, to) on 64 bits; wraps when from > to. */
constexpr u64 mask64(unsigned from, unsigned to) {
  from &= 63;
  to &= 63;
  u64 a = ~0ull >> from;      /* bits from..63 */
  u64 b = ~0ull << (63 - to); /* bits 0..to */
  return from <= to ? (a & b) : (a | b);
}

constexpr u64 rotl64(u64 v, unsigned n) { return std::rotl(v, (int)(n & 63)); }

/* The low word duplicated into both halves, the source of the word rotates. */
constexpr u64 dup_word(u64 v) { return ((v & LOW32) << 32) | (v & LOW32); }

constexpr u64 exts(u64 v, unsigned bits) {
  if (bits >= 64) return v;
  unsigned s = 64 - bits;
  return (u64)((i64)(v << s) >> s);
}

/* Byte reversal within 1, 2, 4 or 8 bytes; other lengths are returned as
 * they are and reported by the caller. */
constexpr bool reverse_length_ok(unsigned len) {
  return len == 1 || len == 2 || len == 4 || len == 8;
}
constexpr u64 reverse_bytes(u64 v, unsigned len) {
  switch (len) {
    case 1:
      return v;
    case 2:
      return (u64)__builtin_bswap16((uint16_t)v);
    case 4:
      return (u64)__builtin_bswap32((uint32_t)v);
    case 8:
      return __builtin_bswap64(v);
    default:
      return v;
  }
}

/* ----- sums, carries and overflows ----- */

struct AddFlags {
  u64 sum;
  u32 ca, ov;     /* at the operation's width (32 or 64) */
  u32 ca32, ov32; /* of the low 32 bits */
  u32 ca64, ov64; /* of the whole register */
  u32 oc;         /* offset carry, with the selector rule */
  u32 nibbles;    /* carry out of each nibble, bit i for nibble i */
};

/* a + b + c. `selector` picks the offset width of OC: the carry out of 48 bits
 * when its high 16 bits are 0, out of 24 bits otherwise. */
FXOPS_INLINE constexpr AddFlags add_with_flags(unsigned width, u64 selector, u64 a, u64 b, u32 c) {
  AddFlags f{};
  c &= 1;
  u128 full = (u128)a + b + c;
  f.sum = (u64)full;
  f.ca64 = (u32)(full >> 64) & 1;
  f.ov64 = f.ca64 ^ (u32)(((a ^ b ^ f.sum) >> 63) & 1);
  u64 s32 = (a & LOW32) + (b & LOW32) + c;
  f.ca32 = (u32)(s32 >> 32) & 1;
  f.ov32 = f.ca32 ^ (u32)(((a ^ b ^ s32) >> 31) & 1);
  if (width == 32) {
    f.ca = f.ca32;
    f.ov = f.ov32;
  } else {
    f.ca = f.ca64;
    f.ov = f.ov64;
  }
  if (selector & 0xFFFF000000000000ull) {
    const u64 m = 0x0000000000FFFFFFull;
    f.oc = (u32)((((a & m) + (b & m) + c) >> 24) & 1);
  } else {
    const u64 m = 0x0000FFFFFFFFFFFFull;
    f.oc = (u32)((((a & m) + (b & m) + c) >> 48) & 1);
  }
  u32 carry = c;
  for (unsigned i = 0; i < 16; i++) {
    u32 s = (u32)((a >> (4 * i)) & 15) + (u32)((b >> (4 * i)) & 15) + carry;
    carry = s > 15;
    if (carry) f.nibbles |= 1u << i;
  }
  return f;
}

/* ----- multiplies ----- */

struct MulhwOptions {
  bool doubles; /* the high word in both words */
  bool zeros;   /* only the low word (applied after `doubles`) */
};

constexpr u64 mulhw(u64 ra, u64 rb, bool is_signed, MulhwOptions o = {}) {
  u64 h;
  u64 r;
  if (is_signed) {
    i64 p = (i64)(i32)(u32)ra * (i64)(i32)(u32)rb;
    h = ((u64)p >> 32) & LOW32;
    r = exts(h, 32);
  } else {
    u64 p = (ra & LOW32) * (rb & LOW32);
    h = p >> 32;
    r = h;
  }
  if (o.doubles) r = (h << 32) | h;
  if (o.zeros) r = h;
  return r;
}

constexpr u64 mullw(u64 ra, u64 rb) { return (u64)((i64)(i32)(u32)ra * (i64)(i32)(u32)rb); }
/* OV of mullwo: the product outside the signed word range. */
constexpr u32 mullw_ov(u64 ra, u64 rb) {
  i64 p = (i64)(i32)(u32)ra * (i64)(i32)(u32)rb;
  return p < INT32_MIN || p > INT32_MAX;
}
constexpr u64 mulld(u64 ra, u64 rb) { return ra * rb; }
constexpr u32 mulld_ov(u64 ra, u64 rb) {
  i128 p = (i128)(i64)ra * (i128)(i64)rb;
  return p < (i128)INT64_MIN || p > (i128)INT64_MAX;
}
constexpr u64 mulhd(u64 ra, u64 rb) { return (u64)(((i128)(i64)ra * (i128)(i64)rb) >> 64); }
constexpr u64 mulhdu(u64 ra, u64 rb) { return (u64)(((u128)ra * rb) >> 64); }

constexpr u64 maddld(u64 ra, u64 rb, u64 rc) { return ra * rb + rc; }
constexpr u64 maddhd(u64 ra, u64 rb, u64 rc) {
  /* The signed product of two 64-bit values needs 127 bits; adding a
   * sign-extended 64-bit value stays within 128 bits. */
  u128 p = (u128)((i128)(i64)ra * (i128)(i64)rb);
  u128 s = p + (u128)(i128)(i64)rc;
  return (u64)(s >> 64);
}
constexpr u64 maddhdu(u64 ra, u64 rb, u64 rc) {
  u128 s = (u128)ra * rb + rc; /* at most (2^64-1)^2 + 2^64-1 < 2^128 */
  return (u64)(s >> 64);
}

/* ----- divides -----
 * Each gives the value the instruction writes and whether the quotient is
 * undefined by the architecture (`ov`): divide by zero or overflow. The
 * fallback values are those of the system; nothing here divides by zero. */

struct DivResult {
  u64 value;
  u32 ov;
};

struct DivOptions {
  bool copies_ra;   /* divide by zero yields RA */
  bool clears_high; /* word divides clear the high word */
};

constexpr DivResult divw(u64 ra, u64 rb, DivOptions o = {}) {
  i32 n = (i32)(u32)ra, d = (i32)(u32)rb;
  DivResult r{};
  if (d == 0 || (d == -1 && n == INT32_MIN)) {
    r.ov = 1;
    r.value = (d == 0 && o.copies_ra) ? ra : 0;
  } else {
    r.value = (u64)(i64)(n / d);
  }
  if (o.clears_high) r.value &= LOW32;
  return r;
}

/* `pair_overflows` keeps the system's rule that divwuo takes the pair
 * 0x80000000 / 0xFFFFFFFF down the signed form's fallback (value 0, OV 1). */
constexpr DivResult divwu(u64 ra, u64 rb, DivOptions o = {}, bool pair_overflows = false) {
  u32 n = (u32)ra, d = (u32)rb;
  DivResult r{};
  if (d == 0) {
    r.ov = 1;
    r.value = o.copies_ra ? ra : 0;
  } else if (pair_overflows && n == 0x80000000u && d == 0xFFFFFFFFu) {
    r.ov = 1;
    r.value = 0;
  } else {
    r.value = n / d;
  }
  if (o.clears_high) r.value &= LOW32;
  return r;
}

constexpr DivResult divwe(u64 ra, u64 rb, bool clears_high = false) {
  i64 n = (i64)((u64)(u32)ra << 32);
  i32 d = (i32)(u32)rb;
  DivResult r{};
  if (d == 0 || (d == -1 && (u32)ra == 0x80000000u)) {
    r.ov = 1;
  } else {
    i64 q = n / d; /* n is a multiple of 2^32, so n / -1 cannot overflow here */
    if (q < INT32_MIN || q > INT32_MAX)
      r.ov = 1;
    else
      r.value = (u64)q;
  }
  if (clears_high) r.value &= LOW32;
  return r;
}

constexpr DivResult divweu(u64 ra, u64 rb) {
  u64 n = (u64)(u32)ra << 32;
  u32 d = (u32)rb;
  DivResult r{};
  if (d == 0) {
    r.ov = 1;
  } else {
    u64 q = n / d;
    if (q > LOW32)
      r.ov = 1;
    else
      r.value = q;
  }
  return r;
}

constexpr DivResult divd(u64 ra, u64 rb, bool copies_ra = false) {
  DivResult r{};
  if (rb == 0) {
    r.ov = 1;
    r.value = copies_ra ? ra : 0;
  } else if (ra == INT64_MIN_BITS && rb == ~0ull) {
    r.ov = 1;
  } else {
    r.value = (u64)((i64)ra / (i64)rb);
  }
  return r;
}

constexpr DivResult divdu(u64 ra, u64 rb, bool copies_ra = false) {
  DivResult r{};
  if (rb == 0) {
    r.ov = 1;
    r.value = copies_ra ? ra : 0;
  } else {
    r.value = ra / rb;
  }
  return r;
}

constexpr u64 magnitude(u64 v) { return (i64)v < 0 ? 0 - v : v; }

constexpr DivResult divde(u64 ra, u64 rb) {
  DivResult r{};
  if (rb == 0 || ra == INT64_MIN_BITS) {
    r.ov = 1;
    return r;
  }
  bool neg = ((ra ^ rb) >> 63) != 0;
  u64 a = magnitude(ra), b = magnitude(rb);
  /* The quotient fits exactly when 2|RA| < |RB|, or 2|RA| <= |RB| for a
   * negative quotient; 2|RA| cannot overflow since |RA| < 2^63 here. */
  bool fits = neg ? (2 * a <= b) : (2 * a < b);
  if (!fits) {
    r.ov = 1;
    return r;
  }
  u64 q = (u64)(((u128)a << 64) / b);
  r.value = neg ? 0 - q : q;
  return r;
}

constexpr DivResult divdeu(u64 ra, u64 rb) {
  DivResult r{};
  if (rb == 0 || ra >= rb) {
    r.ov = 1;
    return r;
  }
  r.value = (u64)(((u128)ra << 64) / rb);
  return r;
}

constexpr u64 modsw(u64 ra, u64 rb) {
  i32 a = (i32)(u32)ra, b = (i32)(u32)rb;
  if (b == 0 || a == 0 || a == b || b == -1) return 0;
  return (u64)(i64)(a % b);
}
constexpr u64 modsd(u64 ra, u64 rb) {
  i64 a = (i64)ra, b = (i64)rb;
  if (b == 0 || a == 0 || a == b || b == -1) return 0;
  return (u64)(a % b);
}
constexpr u64 moduw(u64 ra, u64 rb) {
  u32 b = (u32)rb;
  return b == 0 ? 0 : (u64)((u32)ra % b);
}
constexpr u64 modud(u64 ra, u64 rb) { return rb == 0 ? 0 : ra % rb; }

/* ----- logical, count and extend ----- */

constexpr u64 cntlzw(u64 v) { return (u64)std::countl_zero((u32)v); }
constexpr u64 cntlzd(u64 v) { return (u64)std::countl_zero(v); }
constexpr u64 cnttzw(u64 v) { return (u64)std::countr_zero((u32)v); }
constexpr u64 cnttzd(u64 v) { return (u64)std::countr_zero(v); }

constexpr u64 popcnt_lanes(u64 v, unsigned lane_bits) {
  u64 r = 0;
  u64 m = lane_bits >= 64 ? ~0ull : ((1ull << lane_bits) - 1);
  for (unsigned s = 0; s < 64; s += lane_bits) r |= (u64)std::popcount((v >> s) & m) << s;
  return r;
}
constexpr u64 popcntb(u64 v) { return popcnt_lanes(v, 8); }
constexpr u64 popcnth(u64 v) { return popcnt_lanes(v, 16); }
constexpr u64 popcntw(u64 v) { return popcnt_lanes(v, 32); }
constexpr u64 popcntd(u64 v) { return (u64)std::popcount(v); }

constexpr u64 prtyw(u64 v) {
  u64 lsb = v & 0x0101010101010101ull;
  u64 hi = (u64)(std::popcount(lsb >> 32) & 1);
  u64 lo = (u64)(std::popcount(lsb & LOW32) & 1);
  return (hi << 32) | lo;
}
constexpr u64 prtyd(u64 v) { return (u64)(std::popcount(v & 0x0101010101010101ull) & 1); }

// Leftmost zero byte of the eight bytes `s` (the low word of RS, then the low
// word of RB): its position 1 to 8, or 8 when there is none (`found` false).
constexpr unsigned dlmzb(u64 s, bool* found) {
  for (unsigned i = 0; i < 8; i++)
    if (((s >> (56 - 8 * i)) & 0xFF) == 0) {
      *found = true;
      return i + 1;
    }
  *found = false;
  return 8;
}

constexpr u64 bpermd(u64 rs, u64 rb) {
  u64 r = 0;
  for (unsigned i = 0; i < 8; i++) {
    unsigned k = (unsigned)((rs >> (8 * i)) & 0xFF);
    if (k < 64 && ((rb >> (63 - k)) & 1)) r |= 1ull << i;
  }
  return r;
}

constexpr u64 cmpb(u64 rs, u64 rb) {
  u64 r = 0;
  for (unsigned i = 0; i < 64; i += 8)
    if (((rs >> i) & 0xFF) == ((rb >> i) & 0xFF)) r |= 0xFFull << i;
  return r;
}

/* CR field values of cmpeqb and cmprb: 4 (GT) on a match, else 0. */
constexpr u32 cmpeqb(u64 ra, u64 rb) {
  u64 x = ra & 0xFF;
  for (unsigned i = 0; i < 64; i += 8)
    if (((rb >> i) & 0xFF) == x) return 4;
  return 0;
}
constexpr u32 cmprb(u64 ra, u64 rb, unsigned l) {
  u64 r = ra & 0xFF;
  u64 lo1 = rb & 0xFF, hi1 = (rb >> 8) & 0xFF, lo2 = (rb >> 16) & 0xFF, hi2 = (rb >> 24) & 0xFF;
  bool in1 = lo1 <= r && r <= hi1;
  bool in2 = lo2 <= r && r <= hi2;
  return (in1 || (l && in2)) ? 4 : 0;
}
constexpr u64 setb(u32 field) {
  if (field & 8) return ~0ull;
  if (field & 4) return 1;
  return 0;
}

constexpr u64 extswsli(u64 rs, unsigned sh) { return exts(rs, 32) << (sh & 63); }

/* ----- rotates and shifts ----- */

/* mask64(mb + 32, me + 32) for every word mask, at [mb][me]: the mask of the
 * word rotates is a look-up. */
inline constexpr auto WORD_MASKS = [] {
  std::array<std::array<u64, 32>, 32> t{};
  for (unsigned mb = 0; mb < 32; mb++)
    for (unsigned me = 0; me < 32; me++) t[mb][me] = mask64(mb + 32, me + 32);
  return t;
}();
constexpr u64 rlwinm(u64 rs, unsigned sh, unsigned mb, unsigned me) {
  return rotl64(dup_word(rs), sh & 31) & WORD_MASKS[mb & 31][me & 31];
}
constexpr u64 rlwnm(u64 rs, u64 rb, unsigned mb, unsigned me) {
  return rlwinm(rs, (unsigned)(rb & 31), mb, me);
}
constexpr u64 rlwimi(u64 ra, u64 rs, unsigned sh, unsigned mb, unsigned me) {
  u64 m = mask64((mb & 31) + 32, (me & 31) + 32);
  return (rotl64(dup_word(rs), sh & 31) & m) | (ra & ~m);
}
constexpr u64 rldicl(u64 rs, unsigned sh, unsigned mb) { return rotl64(rs, sh) & mask64(mb, 63); }
constexpr u64 rldicr(u64 rs, unsigned sh, unsigned me) { return rotl64(rs, sh) & mask64(0, me); }
constexpr u64 rldic(u64 rs, unsigned sh, unsigned mb) {
  return rotl64(rs, sh) & mask64(mb, 63 - (sh & 63));
}
constexpr u64 rldimi(u64 ra, u64 rs, unsigned sh, unsigned mb) {
  u64 m = mask64(mb, 63 - (sh & 63));
  return (rotl64(rs, sh) & m) | (ra & ~m);
}
constexpr u64 rldcl(u64 rs, u64 rb, unsigned mb) { return rldicl(rs, (unsigned)(rb & 63), mb); }
constexpr u64 rldcr(u64 rs, u64 rb, unsigned me) { return rldicr(rs, (unsigned)(rb & 63), me); }

constexpr u64 slw(u64 rs, u64 rb) {
  if (rb & 0x20) return 0;
  unsigned n = (unsigned)(rb & 31);
  return rotl64(dup_word(rs), n) & mask64(32, 63 - n);
}
constexpr u64 srw(u64 rs, u64 rb) {
  if (rb & 0x20) return 0;
  unsigned n = (unsigned)(rb & 31);
  return rotl64(dup_word(rs), 64 - n) & mask64(n + 32, 63);
}
constexpr u64 sld(u64 rs, u64 rb) {
  if (rb & 0x40) return 0;
  unsigned n = (unsigned)(rb & 63);
  return rotl64(rs, n) & mask64(0, 63 - n);
}
constexpr u64 srd(u64 rs, u64 rb) {
  if (rb & 0x40) return 0;
  unsigned n = (unsigned)(rb & 63);
  return rotl64(rs, 64 - n) & mask64(n, 63);
}

struct ShiftResult {
  u64 value;
  u32 ca;
};

/* Algebraic word shift by n (0 to 31); `all_out` shifts every bit out (the
 * 0x20 bit of sraw's RB). */
constexpr ShiftResult sraw_n(u64 rs, unsigned n, bool all_out) {
  u64 r = rotl64(dup_word(rs), 64 - (n & 31));
  u64 m = all_out ? 0 : mask64((n & 31) + 32, 63);
  bool s = (rs >> 31) & 1;
  ShiftResult out{};
  out.value = (r & m) | (s ? ~m : 0);
  out.ca = s && ((r & ~m) & LOW32) != 0;
  return out;
}
constexpr ShiftResult sraw(u64 rs, u64 rb) {
  return sraw_n(rs, (unsigned)(rb & 31), (rb & 0x20) != 0);
}
constexpr ShiftResult srawi(u64 rs, unsigned sh) { return sraw_n(rs, sh & 31, false); }

constexpr ShiftResult srad_n(u64 rs, unsigned n, bool all_out) {
  u64 r = rotl64(rs, 64 - (n & 63));
  u64 m = all_out ? 0 : mask64(n & 63, 63);
  bool s = (rs >> 63) & 1;
  ShiftResult out{};
  out.value = (r & m) | (s ? ~m : 0);
  out.ca = s && (r & ~m) != 0;
  return out;
}
constexpr ShiftResult srad(u64 rs, u64 rb) {
  return srad_n(rs, (unsigned)(rb & 63), (rb & 0x40) != 0);
}
constexpr ShiftResult sradi(u64 rs, unsigned sh) { return srad_n(rs, sh & 63, false); }

/* ----- compares and condition-register logic ----- */

inline constexpr u32 CR_LT = 8, CR_GT = 4, CR_EQ = 2, CR_SO = 1;

constexpr u32 compare_signed(i64 a, i64 b) { return a < b ? CR_LT : a > b ? CR_GT : CR_EQ; }
constexpr u32 compare_unsigned(u64 a, u64 b) { return a < b ? CR_LT : a > b ? CR_GT : CR_EQ; }

/* The four fixed-point compares; L selects 64 bits, else the low words. */
constexpr u32 cmp(u64 ra, u64 rb, unsigned l) {
  return l ? compare_signed((i64)ra, (i64)rb) : compare_signed((i32)(u32)ra, (i32)(u32)rb);
}
constexpr u32 cmpi(u64 ra, u32 si16, unsigned l) {
  i64 b = (i64)exts(si16 & 0xFFFF, 16);
  return l ? compare_signed((i64)ra, b) : compare_signed((i32)(u32)ra, b);
}
constexpr u32 cmpl(u64 ra, u64 rb, unsigned l) {
  return l ? compare_unsigned(ra, rb) : compare_unsigned(ra & LOW32, rb & LOW32);
}
constexpr u32 cmpli(u64 ra, u32 ui16, unsigned l) {
  u64 b = ui16 & 0xFFFF;
  return l ? compare_unsigned(ra, b) : compare_unsigned(ra & LOW32, b);
}

/* The CR0 code of a record form: signed 64-bit compare with zero in 64-bit
 * mode, signed word compare in 32-bit mode. */
constexpr u32 cr0_code(u64 result, bool sf) {
  return sf ? compare_signed((i64)result, 0) : compare_signed((i32)(u32)result, 0);
}

/* CR bit n (0 the most significant) of a 32-bit CR value. */
constexpr u32 cr_bit(u32 cr, unsigned n) { return (cr >> (31 - (n & 31))) & 1; }
constexpr u32 cr_field(u32 cr, unsigned f) { return (cr >> (4 * (7 - (f & 7)))) & 0xF; }
constexpr u32 cr_with_bit(u32 cr, unsigned n, u32 bit) {
  u32 m = 0x80000000u >> (n & 31);
  return bit ? (cr | m) : (cr & ~m);
}
constexpr u32 cr_with_field(u32 cr, unsigned f, u32 value) {
  unsigned s = 4 * (7 - (f & 7));
  return (cr & ~(0xFu << s)) | ((value & 0xF) << s);
}

/* The eight CR logical operations, numbered by their extended opcode's
 * truth-table form: the new bit from bits a and b. */
enum CrLogicalOp : unsigned {
  CROP_AND = 0,
  CROP_ANDC,
  CROP_EQV,
  CROP_NAND,
  CROP_NOR,
  CROP_OR,
  CROP_ORC,
  CROP_XOR,
};
constexpr u32 cr_logical(CrLogicalOp op, u32 a, u32 b) {
  a &= 1;
  b &= 1;
  switch (op) {
    case CROP_AND:
      return a & b;
    case CROP_ANDC:
      return a & (b ^ 1);
    case CROP_EQV:
      return (a ^ b) ^ 1;
    case CROP_NAND:
      return (a & b) ^ 1;
    case CROP_NOR:
      return (a | b) ^ 1;
    case CROP_OR:
      return a | b;
    case CROP_ORC:
      return a | (b ^ 1);
    case CROP_XOR:
      return a ^ b;
  }
  return 0;
}

/* ----- trap condition ----- */

FXOPS_INLINE constexpr bool trap_taken(unsigned to, i64 a, i64 b) {
  return ((to & 16) && a < b) || ((to & 8) && a > b) || ((to & 4) && a == b) ||
         ((to & 2) && (u64)a < (u64)b) || ((to & 1) && (u64)a > (u64)b);
}

/* ----- branches ----- */

inline constexpr unsigned BO_NO_CR = 0x10, BO_CR_TRUE = 0x08, BO_NO_CTR = 0x04, BO_CTR_ZERO = 0x02;

struct BranchDecision {
  bool taken;
  bool decrement; /* CTR is decremented (new_ctr is to be written) */
  u64 new_ctr;
};

/* The BO/BI decision. `crbit` is CR bit BI (read only when BO asks for it),
 * `ctr` the CTR before the decrement; in 32-bit mode only the low word of
 * the decremented CTR is tested. */
FXOPS_INLINE constexpr BranchDecision branch_decision(unsigned bo, u32 crbit, u64 ctr, bool sf) {
  BranchDecision d{};
  bool ctr_ok = true;
  if (!(bo & BO_NO_CTR)) {
    d.decrement = true;
    d.new_ctr = ctr - 1;
    u64 tested = sf ? d.new_ctr : (d.new_ctr & LOW32);
    ctr_ok = (bo & BO_CTR_ZERO) ? tested == 0 : tested != 0;
  }
  bool cond_ok = (bo & BO_NO_CR) || ((crbit & 1) == ((bo & BO_CR_TRUE) ? 1u : 0u));
  d.taken = ctr_ok && cond_ok;
  return d;
}

/* addpcis: NIA + EXTS(d || 0x0000), NIA the address after the instruction
 * with its two low bits cleared, reduced to 32 bits in 32-bit mode. */
constexpr u64 addpcis(u64 cia, int32_t d, bool sf) {
  u64 nia = (cia + 4) & ~3ull;
  if (!sf) nia &= LOW32;
  return nia + ((u64)(int64_t)d << 16);
}

}  // namespace fxops

#endif
