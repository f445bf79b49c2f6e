// Digit numbers of the decimal library: unsigned integers of up to 120
// decimal digits held in base 10000, and the library's assertion.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decimal/dfp_internal.h"

namespace {

// Units are stored least significant first, four digits each: 12345 is unit[0] = 2345, unit[1] =
// 1.
constexpr uint32_t kBase = 10000;
// Indexed by n % 4 to reach a digit inside a unit, after n / 4 has chosen the unit.
constexpr uint32_t kPow10[5] = {1, 10, 100, 1000, 10000};

// Count = one more than the index of the highest nonzero unit (1 for zero).
void normalise(BCDnumber* num, uint32_t top) {
  // The scan starts at top and looks at nothing above it, so the caller must pass an index at or
  // above the highest unit that can be nonzero. Count never becomes 0, which lets other functions
  // use count - 1 as an index.
  uint32_t count = 1;
  for (uint32_t i = top + 1; i-- > 0;) {
    if (num->unit[i] != 0) {
      count = i + 1;
      break;
    }
  }
  num->count = count;
}

// num = num * m + carry for a small multiplier (m <= 10000); returns nothing,
// the caller guarantees the product fits.
void mul_small(BCDnumber* num, uint32_t m) {
  uint32_t carry = 0;
  uint32_t n = num->count;
  for (uint32_t i = 0; i < n; ++i) {
    // Fits 32 bits at the limits: 9999 * 10000 plus a carry of at most 9999 is 99,999,999.
    uint32_t v = num->unit[i] * m + carry;
    num->unit[i] = v % kBase;
    carry = v / kBase;
  }
  while (carry != 0 && n < MAX_NUM_UNITS) {
    num->unit[n++] = carry % kBase;
    carry /= kBase;
  }
  // A carry left over here means the product needs more units than a number has.
  DFP_ASSERT(carry == 0);
  normalise(num, n == 0 ? 0 : n - 1);
}

// num = floor(num / d) for a small divisor; returns the remainder.
uint32_t div_small(BCDnumber* num, uint32_t d) {
  // Works from the top unit down, carrying the remainder along. For 12345 / 10, unit 1 gives 0
  // remainder 1, then 12345 / 10 gives 1234 remainder 5.
  uint32_t rem = 0;
  for (uint32_t i = num->count; i-- > 0;) {
    uint32_t v = rem * kBase + num->unit[i];
    num->unit[i] = v / d;
    rem = v % d;
  }
  normalise(num, num->count - 1);
  return rem;
}

}  // namespace

// ---------------------------------------------------------------------------
// Library assertion and version.
// ---------------------------------------------------------------------------
const char* DFP_Version() { return "2.4.23"; }

void DFP_Assert(const char* condition, const char* file, int line) {
  std::fprintf(stderr,
               "\nDFP_Assert: Assertion failed: <%s>, file <%s>, line <%d>.\nRavIde Version: %s\n",
               condition, file, line, DFP_Version());
  std::fflush(stderr);
  // Ends the process and does not return to the failed check. On POSIX systems the parent sees
  // only the low eight bits of the status, 129.
  std::exit(-127);
}

// ---------------------------------------------------------------------------
// Construction and copying.
// ---------------------------------------------------------------------------
void BCD_SetZero(BCDnumber* num) {
  // Clears all units, not just the first. Several functions scan up to MAX_NUM_UNITS and would
  // take a leftover above count for digits.
  std::memset(num->unit, 0, sizeof num->unit);
  num->count = 1;
}

void BCD_SetOne(BCDnumber* num) {
  BCD_SetZero(num);
  num->unit[0] = 1;
}

void BCD_SetNines(uint32_t n, BCDnumber* num) {
  DFP_ASSERT(n > 0 && n <= MAX_NUM_DIGITS);
  BCD_SetZero(num);
  uint32_t i = 0;
  for (; i < n / 4; ++i) num->unit[i] = 9999;
  // The part unit holds the remaining nines: for n = 6, unit 0 is 9999 and unit 1 is 100 - 1 = 99.
  if (n % 4 != 0) num->unit[i++] = kPow10[n % 4] - 1;
  num->count = i;
}

void BCD_FromInteger(uint64_t value, BCDnumber* num) {
  BCD_SetZero(num);
  uint32_t i = 0;
  while (value != 0) {
    num->unit[i++] = static_cast<uint32_t>(value % kBase);
    value /= kBase;
  }
  // Zero skips the loop, yet must still have a count of 1.
  num->count = i == 0 ? 1 : i;
}

// The text must consist of decimal digits only; a sign or a space is not recognised. Leading zeros
// are harmless because the count is worked out at the end, and an empty text gives zero.
void BCD_FromString(const char* text, BCDnumber* num) {
  BCD_SetZero(num);
  size_t len = std::strlen(text);
  DFP_ASSERT(len <= MAX_NUM_DIGITS);
  for (size_t k = 0; k < len; ++k) {
    // Character len-1-k is digit k.
    uint32_t digit = static_cast<uint32_t>(text[len - 1 - k] - '0');
    num->unit[k / 4] += digit * kPow10[k % 4];
  }
  normalise(num, MAX_NUM_UNITS - 1);
}

// The buffer must hold BCD_GetNumDigits characters plus the terminator. Zero comes out as "0",
// since it counts as one digit.
void BCD_ToString(const BCDnumber* num, char* buffer) {
  static const char digits[] = "0123456789";
  uint32_t n = BCD_GetNumDigits(num);
  for (uint32_t k = 0; k < n; ++k) buffer[n - 1 - k] = digits[BCD_GetDigit(num, k)];
  buffer[n] = '\0';
}

void BCD_Copy(const BCDnumber* source, BCDnumber* destination) {
  if (source == destination) return;
  uint32_t n = source->count;
  for (uint32_t i = 0; i < n; ++i) destination->unit[i] = source->unit[i];
  // Clearing the rest of the destination removes units of a longer number it held before.
  BCD_PadWithZeroes(destination, n, n == 0 ? 0 : n - 1);
}

// Zeroes the units from first upwards, then recounts from top down. The caller vouches that
// nothing nonzero remains above top; a top beyond the array is pulled back to its last unit.
void BCD_PadWithZeroes(BCDnumber* num, uint32_t first, uint32_t top) {
  for (uint32_t i = first; i < MAX_NUM_UNITS; ++i) num->unit[i] = 0;
  if (top >= MAX_NUM_UNITS) top = MAX_NUM_UNITS - 1;
  normalise(num, top);
}

// Trusts count and wipes whatever lies above it, which readies a number for functions that scan
// the whole array.
void BCD_SetLeadingUnitsToZero(BCDnumber* num) {
  for (uint32_t i = num->count; i < MAX_NUM_UNITS; ++i) num->unit[i] = 0;
}

// ---------------------------------------------------------------------------
// Inspection.
// ---------------------------------------------------------------------------
uint32_t BCD_GetNumUnits(const BCDnumber* num) { return num->count; }

// Needs a normalised number, as only the top unit is measured: 12345 has top = 1 with unit 1, so 4
// * 1 + 1 = 5 digits. Zero has one digit.
uint32_t BCD_GetNumDigits(const BCDnumber* num) {
  uint32_t top = num->count - 1;
  uint32_t u = num->unit[top];
  uint32_t in_unit = u > 999 ? 4 : u > 99 ? 3 : u >= 10 ? 2 : 1;
  return 4 * top + in_unit;
}

uint32_t BCD_GetDigit(const BCDnumber* num, uint32_t i) {
  // Digits past the end read as 0, so callers may ask for positions beyond the number's length.
  if (i >= MAX_NUM_DIGITS || i / 4 >= num->count) return 0;
  return (num->unit[i / 4] / kPow10[i % 4]) % 10;
}

void BCD_SetDigit(BCDnumber* num, uint32_t i, uint32_t d) {
  DFP_ASSERT(i < MAX_NUM_DIGITS && d <= 9);
  uint32_t u = num->unit[i / 4];
  uint32_t p = kPow10[i % 4];
  // Takes the old digit out, then puts the new one in. Setting digit 1 of 2345 to 7 has p = 10 and
  // gives 2345 - 40 + 70 = 2375.
  u = u - ((u / p) % 10) * p + d * p;
  num->unit[i / 4] = u;
  // The scan covers the whole array because the digit may lie above the old count, or its clearing
  // may shorten the number.
  normalise(num, MAX_NUM_UNITS - 1);
}

int BCD_IsZero(const BCDnumber* num) { return num->count == 1 && num->unit[0] == 0; }

uint32_t BCD_CountTrailingZeros(const BCDnumber* num) {
  // Zero has no last nonzero digit to stop the loops below, so it gets a value no real count can
  // reach.
  if (BCD_IsZero(num)) return 0xFFFFFFFFu;
  uint32_t n = 0;
  uint32_t i = 0;
  // Whole zero units count four at a time, then the first nonzero unit is finished digit by digit:
  // 12000000 gives 4 for unit 0 and 2 for the 1200 above it, 6 in all.
  while (num->unit[i] == 0) {
    n += 4;
    ++i;
  }
  uint32_t u = num->unit[i];
  while (u % 10 == 0) {
    ++n;
    u /= 10;
  }
  return n;
}

int BCD_Compare(const BCDnumber* a, const BCDnumber* b) {
  uint32_t na = a->count, nb = b->count;
  while (na > 1 && a->unit[na - 1] == 0) --na;
  while (nb > 1 && b->unit[nb - 1] == 0) --nb;
  // With leading zero units stripped from both, the one with more units is larger. This also makes
  // the result right for operands whose count is too high.
  if (na != nb) return na < nb ? -1 : 1;
  for (uint32_t i = na; i-- > 0;) {
    if (a->unit[i] != b->unit[i]) return a->unit[i] < b->unit[i] ? -1 : 1;
  }
  return 0;
}

int BCD_ToInteger(const BCDnumber* num, uint64_t* value) {
  BCDnumber max;
  BCD_FromString(MAX_ULL_INT_STRING, &max);
  // The range is tested before any conversion. A number above the bound returns 0 and leaves
  // *value as it was.
  if (BCD_Compare(num, &max) > 0) return 0;
  uint64_t v = 0;
  for (uint32_t i = num->count; i-- > 0;) v = v * kBase + num->unit[i];
  *value = v;
  return 1;
}

// Checks every unit, including those above count, but not count itself.
int BCD_Validate(const BCDnumber* num) {
  for (uint32_t i = 0; i < MAX_NUM_UNITS; ++i) {
    if (num->unit[i] > 9999) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Arithmetic.
// ---------------------------------------------------------------------------
void BCD_AddOne(BCDnumber* num) {
  uint32_t i = 0;
  while (i < MAX_NUM_UNITS && num->unit[i] == 9999) num->unit[i++] = 0;
  // Reached with i at the limit only if all units were 9999, when the sum has no room.
  DFP_ASSERT(i < MAX_NUM_UNITS);
  num->unit[i] += 1;
  // The carry may open a new unit: 99999999 turns into units 0, 0, 1 and count goes from 2 to 3.
  // This relies on the unit above the old count being zero.
  if (i + 1 > num->count) num->count = i + 1;
}

void BCD_SubOne(BCDnumber* num) {
  // Besides ruling out a negative result, this ensures that the borrow loop finds a nonzero unit
  // to stop at.
  DFP_ASSERT(!BCD_IsZero(num));
  uint32_t i = 0;
  while (num->unit[i] == 0) num->unit[i++] = 9999;
  num->unit[i] -= 1;
  normalise(num, num->count - 1);
}

void BCD_Add(const BCDnumber* a, const BCDnumber* b, BCDnumber* r) {
  // The sum is built in a local number and copied last, so r may be the same object as a or b.
  BCDnumber t;
  BCD_SetZero(&t);
  uint32_t n = a->count > b->count ? a->count : b->count;
  uint32_t carry = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = (i < a->count ? a->unit[i] : 0) + (i < b->count ? b->unit[i] : 0) + carry;
    // Two units and a carry add up to at most 19999, so the carry is 0 or 1.
    carry = v >= kBase ? 1 : 0;
    t.unit[i] = v - carry * kBase;
  }
  if (carry != 0) {
    DFP_ASSERT(n < MAX_NUM_UNITS);
    t.unit[n++] = carry;
  }
  normalise(&t, n - 1);
  *r = t;
}

void BCD_Subtract(const BCDnumber* a, const BCDnumber* b, BCDnumber* r) {
  // There is no sign to hold a negative result, so callers must order the operands first.
  DFP_ASSERT(BCD_Compare(a, b) >= 0);
  BCDnumber t;
  BCD_SetZero(&t);
  uint32_t n = a->count;
  int32_t borrow = 0;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t v = static_cast<int32_t>(a->unit[i]) -
                static_cast<int32_t>(i < b->count ? b->unit[i] : 0) - borrow;
    borrow = v < 0 ? 1 : 0;
    // A negative step is lifted by 10000 and the next unit pays for it. For 10000 - 1, unit 0
    // gives -1, stored as 9999, and unit 1 gives 1 - 0 - 1 = 0.
    t.unit[i] = static_cast<uint32_t>(v + borrow * static_cast<int32_t>(kBase));
  }
  normalise(&t, n - 1);
  *r = t;
}

void BCD_Multiply(const BCDnumber* a, const BCDnumber* b, BCDnumber* r) {
  // Tests the unit counts, not the product, so operands are refused when their counts add up to
  // too many even if the product itself would fit.
  DFP_ASSERT(a->count + b->count <= MAX_NUM_UNITS);
  // Column sums are gathered first and carried afterwards. Each product is below 10^8, so 64 bits
  // hold a whole column with ease.
  uint64_t acc[MAX_NUM_UNITS] = {};
  for (uint32_t i = 0; i < a->count; ++i) {
    for (uint32_t j = 0; j < b->count; ++j)
      acc[i + j] += static_cast<uint64_t>(a->unit[i]) * b->unit[j];
  }
  BCDnumber t;
  BCD_SetZero(&t);
  uint32_t top = a->count + b->count - 1;
  uint64_t carry = 0;
  for (uint32_t i = 0; i <= top && i < MAX_NUM_UNITS; ++i) {
    uint64_t v = acc[i] + carry;
    t.unit[i] = static_cast<uint32_t>(v % kBase);
    carry = v / kBase;
  }
  DFP_ASSERT(carry == 0);
  normalise(&t, top < MAX_NUM_UNITS ? top : MAX_NUM_UNITS - 1);
  *r = t;
}

// Exact quotient and remainder by long division in base 10000: each quotient
// unit is the largest q in 0..9999 with b x q <= the running remainder.
void BCD_Divide(const BCDnumber* a, const BCDnumber* b, BCDnumber* q, BCDnumber* r) {
  DFP_ASSERT(!BCD_IsZero(b));
  int cmp = BCD_Compare(a, b);
  if (cmp < 0) {
    // The remainder is saved before q is cleared, since q may be the same object as a.
    BCDnumber rem = *a;
    BCD_SetZero(q);
    *r = rem;
    return;
  }
  if (cmp == 0) {
    BCD_SetOne(q);
    BCD_SetZero(r);
    return;
  }
  BCDnumber quot, rem, trial;
  BCD_SetZero(&quot);
  BCD_SetZero(&rem);
  for (uint32_t i = a->count; i-- > 0;) {
    // rem = rem * 10000 + a.unit[i]
    if (!BCD_IsZero(&rem)) {
      DFP_ASSERT(rem.count < MAX_NUM_UNITS);
      // Moves from the top down so that no unit is overwritten before it has been copied. A zero
      // remainder skips the shift, which keeps its count at 1.
      for (uint32_t k = rem.count; k-- > 0;) rem.unit[k + 1] = rem.unit[k];
      rem.unit[0] = 0;
      rem.count += 1;
    }
    rem.unit[0] = a->unit[i];
    normalise(&rem, rem.count - 1);
    uint32_t lo = 0, hi = 9999;
    if (BCD_Compare(&rem, b) < 0) {
      hi = 0;
    } else {
      while (lo < hi) {
        // Rounding up is needed for the search to end: with lo = 3 and hi = 4, rounding down would
        // try 3 again and again.
        uint32_t mid = (lo + hi + 1) / 2;
        trial = *b;
        mul_small(&trial, mid);
        if (BCD_Compare(&trial, &rem) <= 0) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
    }
    // For 70000 / 3, unit 1 gives 7 = 3 * 2 + 1, then unit 0 gives 10000 = 3 * 3333 + 1, so the
    // quotient is 23333 and the remainder 1.
    quot.unit[i] = lo;
    if (lo != 0) {
      trial = *b;
      mul_small(&trial, lo);
      BCD_Subtract(&rem, &trial, &rem);
    }
  }
  normalise(&quot, a->count - 1);
  *q = quot;
  *r = rem;
}

// ---------------------------------------------------------------------------
// Decimal shifts.
// ---------------------------------------------------------------------------
void BCD_ShiftLeft(const BCDnumber* num, uint32_t n, BCDnumber* r) {
  BCDnumber t = *num;
  // Zero stays zero for any n; shifting it by units would leave a count above 1.
  if (BCD_IsZero(&t)) {
    *r = t;
    return;
  }
  uint32_t units = n / 4;
  if (units != 0) {
    DFP_ASSERT(t.count + units <= MAX_NUM_UNITS);
    for (uint32_t k = t.count; k-- > 0;) t.unit[k + units] = t.unit[k];
    for (uint32_t k = 0; k < units; ++k) t.unit[k] = 0;
    t.count += units;
  }
  // Whole units are moved first and the rest is a multiplication by 10, 100 or 1000: 12 shifted by
  // 5 becomes 120000, then 1200000.
  if (n % 4 != 0) mul_small(&t, kPow10[n % 4]);
  *r = t;
}

void BCD_ShiftRight(const BCDnumber* num, uint32_t n, BCDnumber* r) {
  BCDnumber t = *num;
  // Covers every shift that drops all digits, which also keeps units below the array size in the
  // loops that follow.
  if (n >= BCD_GetNumDigits(&t)) {
    BCD_SetZero(r);
    return;
  }
  uint32_t units = n / 4;
  if (units != 0) {
    for (uint32_t k = 0; k + units < MAX_NUM_UNITS; ++k) t.unit[k] = t.unit[k + units];
    for (uint32_t k = MAX_NUM_UNITS - units; k < MAX_NUM_UNITS; ++k) t.unit[k] = 0;
    t.count = t.count > units ? t.count - units : 1;
    normalise(&t, t.count - 1);
  }
  // The dropped digits are discarded without rounding: 1234567 shifted by 5 becomes 123, then 123
  // / 10 = 12.
  if (n % 4 != 0) div_small(&t, kPow10[n % 4]);
  *r = t;
}

void BCD_ShiftRightOR(const BCDnumber* num, uint32_t n, BCDnumber* r) {
  if (n > MAX_NUM_DIGITS) n = MAX_NUM_DIGITS;
  int sticky = 0;
  // Notes whether any dropped digit is nonzero, first in the units dropped whole, then in the part
  // of a unit that is cut. It reads num before the result is stored, so r may be num.
  for (uint32_t i = 0; i < n / 4 && i < num->count; ++i) {
    if (num->unit[i] != 0) sticky = 1;
  }
  if (n % 4 != 0 && n / 4 < MAX_NUM_UNITS && num->unit[n / 4] % kPow10[n % 4] != 0) sticky = 1;
  BCDnumber t;
  BCD_ShiftRight(num, n, &t);
  uint32_t d0 = t.unit[0] % 10;
  // The last digit of the result ends as 0 or 1 and does not keep its value: a 2 there turns into
  // 1, and a 0 turns into 1 only when sticky is set.
  t.unit[0] = t.unit[0] - d0 + ((d0 != 0 || sticky) ? 1 : 0);
  normalise(&t, t.count - 1);
  *r = t;
}

void BCD_GetLowerDigits(const BCDnumber* num, uint32_t n, BCDnumber* r) {
  DFP_ASSERT(n >= 1);
  BCDnumber t = *num;
  uint32_t units = n / 4;
  if (units < MAX_NUM_UNITS) {
    if (n % 4 != 0) {
      // Cuts the unit that the boundary runs through: the lower 6 digits of 123456789 keep unit 0
      // = 6789 and reduce unit 1 from 2345 to 45, giving 456789.
      t.unit[units] %= kPow10[n % 4];
      ++units;
    }
    for (uint32_t k = units; k < MAX_NUM_UNITS; ++k) t.unit[k] = 0;
  }
  normalise(&t, MAX_NUM_UNITS - 1);
  *r = t;
}

void BCD_TakeLeadingUnits(const BCDnumber* num, uint32_t n, BCDnumber* r) {
  DFP_ASSERT(!BCD_IsZero(num));
  DFP_ASSERT(n >= 1 && n <= MAX_NUM_UNITS);
  BCDnumber t;
  BCD_SetZero(&t);
  uint32_t c = num->count;
  for (uint32_t k = 0; k < n; ++k) {
    // Unit n-1-k of the result is unit c-1-k of num (or zero below it).
    t.unit[n - 1 - k] = k < c ? num->unit[c - 1 - k] : 0;
  }
  // No recount is needed: the top unit of a normalised nonzero number is not zero, and it lands in
  // unit n - 1.
  t.count = n;
  *r = t;
}
