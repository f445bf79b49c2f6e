// The FP160 value: creation, exception flags, normalisation and its text forms.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/messages.h"
#include "fp/fp160.h"
#include "fp/fp_internal.h"

using namespace fpi;

// Creates blank FP160 values, keeps exponent and significand in step, and renders them as text. A
// new value is all zero bits, which already stands for positive zero, and conditions then gather
// as bits in its flags. The zero tests count the extension words only while those are in use, and
// normalising asks them first so that it never hunts for a leading one in a zero. The two NaN
// helpers serve binary operations: the first replaces the result with the operand, the second only
// adds flags, so the first has to run before the second.
void FP160_Init(FP160* fp, const char* name) {
  std::memset(fp, 0, sizeof *fp);
  fp->name = name;
}

// The function name and message describe the event for diagnostics only.
void FP160_Mark_Exception(FP160* fp, uint32_t raised, uint32_t causes, const char*, const char*,
                          ...) {
  fp->flags |= raised;
  // Causes are kept only when Invalid is among the raised flags; with other flags they are
  // dropped.
  if ((raised & FP160_INVALID) && causes) fp->invalid_causes |= causes;
}

void FP160_UnMark_Exception(FP160* fp, uint32_t cleared, const char*, const char*, ...) {
  fp->flags &= ~cleared;
}

// Tests the significand alone, ignoring the carry bit and the exponent, so callers that need a
// true zero also check for exponent 0.
int FP160_IsZero(const FP160* fp) {
  if ((fp->significand_hi & ~FP160_CARRY_BIT) != 0 || fp->significand_lo != 0) return 0;
  if (ext_in_use(fp) && (fp->extension_hi | fp->extension_lo) != 0) return 0;
  return 1;
}

// Ignores both the carry and the integer bit. With the special exponent, a zero fraction means
// infinity and anything else a NaN.
int FP160_IsFractionZero(const FP160* fp) {
  if ((fp->significand_hi & (FP160_QUIET_BIT | (FP160_QUIET_BIT - 1))) != 0 ||
      fp->significand_lo != 0)
    return 0;
  if (ext_in_use(fp) && (fp->extension_hi | fp->extension_lo) != 0) return 0;
  return 1;
}

void FP160_Normalize(FP160* fp) {
  if (fp->exponent == FP160_EXP_SPECIAL) return;
  // The carry bit is set aside so that it is not taken for the leading one, then put back at the
  // end.
  uint64_t carry = fp->significand_hi & FP160_CARRY_BIT;
  fp->significand_hi &= ~FP160_CARRY_BIT;
  if (FP160_IsZero(fp)) {
    fp->exponent = 0;
    fp->significand_hi |= carry;
    return;
  }
  bool ext = ext_in_use(fp);
  u128 hi = sig(fp), lo = ext ? fpi::ext(fp) : 0;
  // Leading zeros above the integer bit (bit 126 of the significand).
  int lz = hi ? clz128(hi) - 1 : 127 + (ext ? clz128(lo) : 128);
  if (lz > 0 && fp->exponent != 0) {
    int n = lz;
    // The shift stops when the exponent reaches 0, which leaves the value denormal: with 8 leading
    // zeros and exponent 5 it moves 5 places.
    if (uint32_t(n) > fp->exponent) n = int(fp->exponent);
    if (ext) {
      shl256(&hi, &lo, n);
      set_ext(fp, lo);
    } else {
      hi = n >= 128 ? 0 : hi << n;
    }
    set_sig(fp, hi);
    fp->exponent -= uint32_t(n);
  }
  fp->significand_hi = (fp->significand_hi & ~FP160_CARRY_BIT) | carry;
}

// Moves the exponent by n. Only a positive n shifts the significand right to match; a negative n
// leaves the significand alone.
void FP160_Denormalize(FP160* fp, int32_t n) {
  if (n == 0) return;
  uint64_t carry = fp->significand_hi & FP160_CARRY_BIT;
  u128 s = sig(fp) & ~(u128(FP160_CARRY_BIT) << 64);
  if (s == 0) {
    fp->exponent += uint32_t(n);
    return;
  }
  if (n > 0) {
    // Without the carry, the highest possible bit is 126, so a shift of 127 or more loses every
    // bit of a nonzero significand.
    bool lost = n >= 127 || (s & low_mask(n)) != 0;
    if (lost) {
      fp->denorm_lost_bits = 1;
      FP160_Mark_Exception(fp, FP160_INEXACT, 0, "FP160_Denormalize", "Right-shift loses %d bits",
                           n);
    }
    s = n >= 128 ? 0 : s >> n;
    set_sig(fp, s);
    fp->significand_hi |= carry;
  }
  fp->exponent += uint32_t(n);
}

// Places a raw fraction so that its top bit lands on bit 61: bit 22 moves up 39 for single, bit 51
// moves up 10 otherwise. The exponent is left to the caller.
void FP160_SetSignificand(FP160* fp, uint32_t format, uint64_t fraction) {
  fp->significand_lo = 0;
  fp->significand_hi =
      (FP160_INTEGER_BIT | (fraction << (format == FP160_FMT_SINGLE ? 39 : 10))) & ~FP160_CARRY_BIT;
}

static int nan_operand_flag(FP160* result, const FP160* operand) {
  if (operand->significand_hi & FP160_QUIET_BIT)
    FP160_Mark_Exception(result, FP160_QNAN, 0, "FP160_CheckNaN_Operand", "Operand is QNaN");
  else
    FP160_Mark_Exception(result, FP160_SNAN, 0, "FP160_CheckNaN_Operand", "Operand is SNaN");
  return 1;
}

int FP160_CheckNaN_Operand(FP160* result, const FP160* operand) {
  if (!is_nan(operand)) return 0;
  // Working from a copy lets result and operand be the same object, and keeps the original quiet
  // bit for choosing the flag after the result is quieted.
  FP160 op = *operand;
  *result = op;
  result->exponent = FP160_EXP_SPECIAL;
  result->significand_hi = (result->significand_hi & ~FP160_CARRY_BIT) | FP160_QUIET_BIT;
  return nan_operand_flag(result, &op);
}

// Marks QNaN or SNaN according to the operand and returns 1 for either kind; the result's value
// stays as it is.
int FP160_CheckSNaN_Operand(FP160* result, const FP160* operand) {
  if (!is_nan(operand)) return 0;
  return nan_operand_flag(result, operand);
}

void FP_Store(FP160* fp, int add, int subtract) {
  if (add) fp->exponent += 1536;
  if (subtract) fp->exponent -= 1536;
}

// Indexed by flag bit number. "Invalid(" is left open for the causes that Exceptions_To_String
// adds before closing it.
static const char* const flag_names[] = {"Overflow", "Underflow", "Inexact",
                                         "Round-Up", "Invalid(",  "Zero-Divide",
                                         "QNaN",     "SNaN",      "Inexact-RE"};
static const char* const cause_names[] = {nullptr,   "Inf-Inf",   "Inf/Inf",    "0/0",
                                          "0*Inf",   "SQRT(Neg)", "SQRT(-Inf)", "Compare",
                                          "Convert", "Software"};

// Flags 0x14 with causes 0x2 give "Inexact,Invalid(Inf-Inf)"; no named flag gives "None".
void Exceptions_To_String(char* buffer, size_t size, uint32_t flags, uint32_t causes) {
  if (!buffer || size == 0) return;
  std::string text;
  bool first = true;
  for (int i = 0; i < 9; i++) {
    if (!(flags & (1u << i))) continue;
    if (!first) text += ",";
    first = false;
    text += flag_names[i];
    if ((1u << i) == FP160_INVALID) {
      bool first_cause = true;
      for (int c = 1; c < 10; c++) {
        if (!(causes & (1u << c))) continue;
        if (!first_cause) text += ",";
        first_cause = false;
        text += cause_names[c];
      }
      text += ")";
    }
  }
  if (first) text = "None";
  // A cut can fall just after a separator, so trailing commas are trimmed: size 9 turns
  // "Inexact,Invalid(" into "Inexact".
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  while (n > 0 && text[n - 1] == ',') n--;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

uint32_t FP160_ToString(char* buffer, uint32_t size, const char* label, const FP160* fp) {
  if (!buffer || size == 0) return 0;
  // The conversion works in place and may change its operand, so it gets a copy.
  FP160 copy = *fp;
  uint64_t bits = 0;
  FP160_Convert64(&copy, FP_RND_NEAREST, &bits, 0);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  char dtext[64];
  Prepare_FPDouble(dtext, sizeof dtext, d);
  char sc = fp->sign ? '-' : '+';
  char cls[40];
  int64_t e = unbiased(fp);
  if (fp->exponent == FP160_EXP_SPECIAL) {
    const char* kind = FP160_IsFractionZero(fp)                 ? "%cInf"
                       : (fp->significand_hi & FP160_QUIET_BIT) ? "%cQNaN"
                                                                : "%cSNaN";
    std::snprintf(cls, sizeof cls, kind, sc);
  } else if (fp->exponent == 0 && FP160_IsZero(fp)) {
    std::snprintf(cls, sizeof cls, "%cZero", sc);
  } else {
    // The first match wins, so the limits must stay in descending order: exponent 200 is
    // "Norm(DP),Over(SP)", -130 is "Norm(DP),Denorm(SP)".
    const char* kind = fp->exponent == 0 ? "%cUnder(DP,SP)"
                       : e > 1023        ? "%cOver(DP,SP)"
                       : e >= 128        ? "%cNorm(DP),Over(SP)"
                       : e >= -126       ? "%cNorm(DP,SP)"
                       : e >= -150       ? "%cNorm(DP),Denorm(SP)"
                       : e >= -1022      ? "%cNorm(DP),Under(SP)"
                       : e >= -1075      ? "%cDenorm(DP),Under(SP)"
                                         : "%cUnder(DP,SP)";
    std::snprintf(cls, sizeof cls, kind, sc);
  }
  std::string lab = label ? std::string(label) + ":" : std::string();
  std::snprintf(buffer, size, "%s[s=%d(%c), e=0x%08X(%d), f=0x%016lX_%016lX]-> %s {%s}",
                lab.c_str(), int(fp->sign), sc, fp->exponent, int(e),
                (unsigned long)fp->significand_hi, (unsigned long)fp->significand_lo, dtext, cls);
  return size - 1;
}

void Error(int level, const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // Level 0 does not return; levels other than 0 and 1 print nothing.
  if (level == 0) {
    SIM_PRINT("FATAL ERROR : %s\n", text);
    std::exit(255);
  }
  if (level == 1) SIM_PRINT("WARNING : %s\n", text);
}
