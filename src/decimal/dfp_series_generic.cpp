// Entry points of the decimal library, one per instruction: each builds the
// environment, unpacks its operands, runs the operation, converts the status
// into the context and packs the result.
#include "decimal/dfp_internal.h"

namespace {

// The operand format of a double (false) or quad (true) instruction, its
// intermediate format and its result kind.
DFP_FormatId fmt_of(bool quad) { return quad ? DFP_FMT_QUAD : DFP_FMT_DOUBLE; }
DFP_FormatId wide_of(bool quad) { return quad ? DFP_FMT_QUAD_WIDE : DFP_FMT_DOUBLE_WIDE; }
// The kind goes to DFP_UpdateSystemStatus with each decimal result; encode_bcd() and reround()
// also compare it with the context afterwards to decide whether to pack.
uint32_t kind_of(bool quad) { return quad ? DFP_RESULT_QUAD : DFP_RESULT_DOUBLE; }

// Single and double read just words[0], so callers may pass the address of one scalar. Quad takes
// the whole pointer and needs two words, most significant first. The system argument matters for
// the single format alone. Any other format id, a wide one included, is treated as quad.
void unpack(DFP_FormatId f, const uint64_t* words, uint32_t system, DFP_Operand* op) {
  switch (f) {
    case DFP_FMT_SINGLE:
      DFP_Unpack_Single(words[0], system, op);
      break;
    case DFP_FMT_DOUBLE:
      DFP_Unpack_Double(words[0], op);
      break;
    default:
      DFP_Unpack_Quad(words, op);
      break;
  }
}

// Mirror of unpack(): the format chosen here, not the one stored in the operand, selects the
// packing routine. Quad output needs room for two words.
void pack(DFP_FormatId f, const DFP_Operand* op, uint32_t system, uint64_t* out) {
  switch (f) {
    case DFP_FMT_SINGLE:
      DFP_Pack_Single(op, system, out);
      break;
    case DFP_FMT_DOUBLE:
      DFP_Pack_Double(op, out);
      break;
    default:
      DFP_Pack_Quad(op, out);
      break;
  }
}

// A zero result operand of a format.
void zero_result(DFP_FormatId f, DFP_Operand* op) {
  // Sets the format first and then a positive zero with exponent 0, so the operand is fully
  // defined even if the operation that follows writes nothing to it.
  DFP_InitOperandFormat(f, op);
  DFP_OpSetZero(op, 0, 0);
}

// An intermediate of a wide format, type Undefined.
void init_intermediate(DFP_FormatId f, DFP_Intermediate* im) {
  DFP_InitOperandFormat(f, &im->decimalNumber);
  im->sticky = 0;
}

// The rounding case lives inside the coverage record of the context. Operations write to it in
// place, before DFP_UpdateCoverageMetrics is given the same record.
DFP_RoundingCase* rcase_of(DFP_Context* context) { return &context->coverage.roundingCase; }

// Sign bit and combination field 31 (a NaN) of the high word.
bool is_nan_word(uint64_t high) { return ((high >> 58) & 0x1F) == 0x1F; }

// ---------------------------------------------------------------------------
// Shared frames, for double and quad.
// ---------------------------------------------------------------------------
void operation(uint32_t op, bool quad, const uint64_t* a, const uint64_t* b, uint64_t* out,
               DFP_Context* ctx) {
  // Common path for add, multiply and divide. The order matters: the operation fills R and status,
  // the status update turns these into context state, the coverage update sees the final operands,
  // and R is packed last.
  DFP_Environment env;
  Build_Environment(DFP_OP_ARITHMETIC, ctx, &env);
  DFP_Operand A, B, R;
  DFP_Intermediate im;
  unpack(fmt_of(quad), a, ctx->system, &A);
  unpack(fmt_of(quad), b, ctx->system, &B);
  zero_result(fmt_of(quad), &R);
  init_intermediate(wide_of(quad), &im);
  uint32_t status = 0;
  uint32_t cov;
  // cov is the number under which the operation is reported in the coverage record. In the two-way
  // choices of this file the quad form usually has the number after the double form, here 1 and 2
  // for add.
  switch (op) {
    case 1:
      DFP_Add(&env, &A, &B, &R, &status, rcase_of(ctx), &im);
      cov = quad ? 2 : 1;
      break;
    case 2:
      DFP_Multiply(&env, &A, &B, &R, &status, rcase_of(ctx), &im);
      cov = quad ? 6 : 5;
      break;
    case 3:
      DFP_Divide(&env, &A, &B, &R, &status, rcase_of(ctx), &im);
      cov = quad ? 8 : 7;
      break;
    default:
      // Valid codes are 1, 2 and 3. cov has no value on this path, so the steps below rely on
      // DFP_FAIL not returning.
      DFP_FAIL("Undefined_arithmetic_operation");
  }
  // R is passed by non-const pointer and before packing, so what gets packed is R as it stands
  // after the status update.
  DFP_UpdateSystemStatus(&env, status, kind_of(quad), &R, ctx);
  DFP_UpdateCoverageMetrics(cov, &env, status, &A, &B, &R, &im, &ctx->coverage);
  pack(fmt_of(quad), &R, ctx->system, out);
}

// Addition plus a coverage refinement. Range 7 becomes 8 when the operand signs differ, judged
// from bit 63 of the raw high words. It must follow operation(), which updates the coverage
// record. Subtraction arrives here with b already negated, so 5 - 3 is seen as 5 + (-3) and counts
// as differing signs.
void add(bool quad, const uint64_t* a, const uint64_t* b, uint64_t* out, DFP_Context* ctx) {
  operation(1, quad, a, b, out, ctx);
  if (ctx->coverage.resultRange == 7 && ((a[0] ^ b[0]) >> 63) != 0) ctx->coverage.resultRange = 8;
}

// Computes a - b as a + (-b) by flipping the sign bit of a copy of b, then corrects the coverage
// record so that it describes a subtraction with the caller's b.
void subtract(bool quad, const uint64_t* a, const uint64_t* b, uint64_t* out, DFP_Context* ctx) {
  // b is const, so the flip is done on a copy. For double, b points at a single scalar and b[1]
  // must not be read.
  uint64_t nb[2] = {b[0], quad ? b[1] : 0};
  // A NaN keeps its sign, since negating it would change the NaN that the addition sees and may
  // hand on.
  bool inverted = !is_nan_word(b[0]);
  if (inverted) nb[0] ^= 1ull << 63;
  add(quad, a, nb, out, ctx);
  // add() reported the work under 1 or 2; subtraction has its own numbers, 3 and 4.
  ctx->coverage.operation = quad ? 4 : 3;
  // The class was taken from the negated b, so it is moved back to the sign the caller passed. A
  // negative class is one above its positive partner: for a positive b that add() saw as negative,
  // 6 goes back to 5, and for a negative b 5 becomes 6. Class 0 has no such partner and stays, as
  // does the class of a NaN, which was not flipped.
  uint32_t& cls = ctx->coverage.operand2Class;
  if (inverted && cls != 0) cls = (b[0] >> 63) ? cls + 1 : cls - 1;
}

// There is no result operand and nothing is packed. The outcome travels in status and reaches the
// caller through the context alone, hence DFP_RESULT_NONE and the null result.
void compare(uint32_t ordered, bool quad, const uint64_t* a, const uint64_t* b, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_COMPARE, ctx, &env);
  DFP_Operand A, B;
  DFP_Intermediate im;
  unpack(fmt_of(quad), a, ctx->system, &A);
  unpack(fmt_of(quad), b, ctx->system, &B);
  init_intermediate(wide_of(quad), &im);
  uint32_t status = 0;
  DFP_Compare(&env, ordered, &A, &B, &status, rcase_of(ctx), &im);
  DFP_UpdateSystemStatus(&env, status, DFP_RESULT_NONE, nullptr, ctx);
  // Any non-zero value of ordered selects the ordered numbers 11 and 12; zero selects 9 and 10.
  uint32_t cov = ordered ? (quad ? 12 : 11) : (quad ? 10 : 9);
  DFP_UpdateCoverageMetrics(cov, &env, status, &A, &B, nullptr, nullptr, &ctx->coverage);
}

// The source is a plain 64-bit integer, so nothing is unpacked and the coverage update gets no
// operands. Such an integer can have more digits than the 16 of a double, which is where rounding
// comes in; the 34 digits of a quad hold it exactly.
void convert_from_fixed(bool quad, uint64_t value, uint64_t* out, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_CONVERSION, ctx, &env);
  DFP_Operand R;
  DFP_Intermediate im;
  zero_result(fmt_of(quad), &R);
  init_intermediate(wide_of(quad), &im);
  uint32_t status = 0;
  DFP_ConvertFromFixed(&env, value, quad ? 0 : 1, &R, &status, rcase_of(ctx), &im);
  DFP_UpdateSystemStatus(&env, status, kind_of(quad), &R, ctx);
  DFP_UpdateCoverageMetrics(quad ? 14 : 13, &env, status, nullptr, nullptr, &R, &im,
                            &ctx->coverage);
  pack(fmt_of(quad), &R, ctx->system, out);
}

// The result is an integer, so DFP_ConvertToFixed stores it straight into out and pack() is not
// used. The kind is DFP_RESULT_INT64 for both formats.
void convert_to_fixed(bool quad, const uint64_t* b, uint64_t* out, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_CONVERSION, ctx, &env);
  DFP_Operand B;
  unpack(fmt_of(quad), b, ctx->system, &B);
  uint32_t status = 0;
  DFP_ConvertToFixed(&env, &B, out, &status, rcase_of(ctx));
  DFP_UpdateSystemStatus(&env, status, DFP_RESULT_INT64, nullptr, ctx);
  DFP_UpdateCoverageMetrics(quad ? 20 : 19, &env, status, &B, nullptr, nullptr, nullptr,
                            &ctx->coverage);
  // Records whether the stored integer is the smallest or largest signed 64-bit value. The test
  // looks at the value alone: a source that converts exactly to 2^63 - 1 gives 1 just like one
  // that was limited to it. It comes after the coverage update, which is given the whole record.
  ctx->coverage.specific32 =
      (*out == 0x8000000000000000ull || *out == 0x7FFFFFFFFFFFFFFFull) ? 1 : 0;
}

// Turns packed BCD digits into a decimal number with exponent 0. A non-zero s means that the
// lowest nibble is a sign code, which leaves 15 digits for double and 31 for quad instead of 16
// and 32.
void encode_bcd(uint32_t s, bool quad, const uint64_t* b, uint64_t* out, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_ENCODE_BCD, ctx, &env);
  // out is cleared before b is read, so a quad caller must pass two distinct arrays. The double
  // entry point passes the address of its own copy of b. The zeros are what remains in out when
  // the result is not packed below.
  out[0] = 0;
  if (quad) out[1] = 0;
  DFP_Operand R;
  zero_result(fmt_of(quad), &R);
  uint32_t digits = quad ? 32 : 16;
  // -1 tells DFP_PackedBCDToOperand that there is no sign nibble; real codes are 0 to 15.
  int32_t signCode = -1;
  if (s) {
    // The sign code is the lowest nibble of the last word, which is word 1 for quad.
    signCode = static_cast<int32_t>(b[quad ? 1 : 0] & 0xF);
    digits -= 1;
  }
  uint32_t status = 0;
  // No operation here receives the rounding case, so it is reset by hand. Without this the
  // coverage record would still carry the case of an earlier instruction.
  DFP_InitRoundingCase(rcase_of(ctx));
  // Zero means that the sign code and all digits were valid, and R then holds the number. Only
  // this branch asks for the result to be written.
  if (DFP_PackedBCDToOperand(signCode, digits, b, &R) == 0) {
    status |= DFP_ST_WRITE | DFP_ST_SET_FRFI;
    DFP_SetStatus(&env, 1, &R, &status);
  } else {
    // A failed conversion can leave R half filled, so its type is set to Undefined before the
    // invalid-operation handling uses it.
    R.type = Undefined;
    DFP_InvalidEncodeUpdateStatus(&env, &R, &status, ctx);
  }
  uint32_t kind = kind_of(quad);
  DFP_UpdateSystemStatus(&env, status, kind, &R, ctx);
  uint32_t cov = s ? (quad ? 16 : 15) : (quad ? 18 : 17);
  DFP_UpdateCoverageMetrics(cov, &env, status, nullptr, nullptr, &R, nullptr, &ctx->coverage);
  // Packs only if the context holds the kind requested above once the status update is done;
  // otherwise out keeps the zeros stored at the start.
  if (ctx->resultKind == kind) pack(fmt_of(quad), &R, ctx->system, out);
}

// Writes the low coefficient digits as packed BCD, optionally with a sign nibble. The exponent is
// not consulted. Example for double: a positive operand with coefficient 123 and sp = 2 gives
// 0x000000000000123C.
void decode_dpd(uint32_t sp, bool quad, const uint64_t* b, uint64_t* out, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_DECODE_DPD, ctx, &env);
  DFP_Operand B;
  unpack(fmt_of(quad), b, ctx->system, &B);
  // Nothing is rounded here and no operation receives the rounding case, so it is reset by hand as
  // in encode_bcd().
  DFP_InitRoundingCase(rcase_of(ctx));
  // The entry points pass sp unmasked. Of the two bits kept, the upper one asks for a sign nibble
  // and the lower one then picks the code for plus.
  sp &= 3;
  uint32_t total = quad ? 32 : 16;  // nibbles in the output
  // A sign nibble takes the place of one digit. With sp >= 2 a 16-digit double coefficient
  // therefore loses its most significant digit, and digits of a quad above the lowest 31 are not
  // output.
  uint32_t ndigits = sp >= 2 ? total - 1 : total;
  uint64_t w[2] = {0, 0};  // w[0] most significant
  // Nibble i counts from the least significant end of the output.
  auto put = [&](uint32_t i, uint64_t v) {
    // Nibbles are ORed in, which works because w starts at zero and each position is written once.
    // For quad, nibble 15 is the top of w[1] and nibble 16 the bottom of w[0].
    if (quad) {
      if (i < 16)
        w[1] |= v << (4 * i);
      else
        w[0] |= v << (4 * (i - 16));
    } else {
      w[0] |= v << (4 * i);
    }
  };
  // Position of the first digit; it moves up by one when a sign nibble occupies position 0.
  uint32_t first = 0;
  if (sp >= 2) {
    // Minus is always 0xD. Plus is 0xC for sp = 2 and 0xF for sp = 3. DFP_PackedBCDToOperand
    // accepts all three codes, so signed output can be encoded again.
    uint64_t code = B.sign ? 0xD : (sp == 2 ? 0xC : 0xF);
    put(0, code);
    first = 1;
  }
  // Digit k of the coefficient, counted from the least significant, goes to nibble first + k.
  // Shorter coefficients leave leading zero nibbles.
  for (uint32_t k = 0; k < ndigits; ++k) put(first + k, BCD_GetDigit(&B.coefficient.bcdnumber, k));
  // The status is fixed: the result is written and this routine raises no exception, whatever the
  // operand is.
  uint32_t status = DFP_ST_WRITE;
  uint32_t kind = quad ? DFP_RESULT_BCD_QUADWORD : DFP_RESULT_BCD_DOUBLEWORD;
  DFP_UpdateSystemStatus(&env, status, kind, nullptr, ctx);
  uint32_t cov = sp >= 2 ? (quad ? 22 : 21) : (quad ? 24 : 23);
  DFP_UpdateCoverageMetrics(cov, &env, status, &B, nullptr, nullptr, nullptr, &ctx->coverage);
  // A double caller supplies room for one word only, so out[1] is touched for quad alone.
  if (quad) {
    out[0] = w[0];
    out[1] = w[1];
  } else {
    out[0] = w[0];
  }
}

// The exponent comes back as a signed integer and is stored in out as its two's complement bits,
// so a caller has to read the word as int64_t. No decimal result exists, hence no pack().
void extract_exponent(bool quad, const uint64_t* b, uint64_t* out, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_EXTRACT_EXPONENT, ctx, &env);
  DFP_Operand B;
  unpack(fmt_of(quad), b, ctx->system, &B);
  uint32_t status = 0;
  int64_t value = 0;
  DFP_Extract_Biased_Exponent(&env, &B, &value, &status, rcase_of(ctx));
  DFP_UpdateSystemStatus(&env, status, DFP_RESULT_INT64, nullptr, ctx);
  DFP_UpdateCoverageMetrics(quad ? 26 : 25, &env, status, &B, nullptr, nullptr, nullptr,
                            &ctx->coverage);
  *out = static_cast<uint64_t>(value);
}

// Builds R from the number in b and the exponent in e. The register value e is taken as signed, so
// a word with its top bit set counts as a negative exponent.
void insert_exponent(uint64_t e, bool quad, const uint64_t* b, uint64_t* out, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_INSERT_EXPONENT, ctx, &env);
  DFP_Operand B, R;
  unpack(fmt_of(quad), b, ctx->system, &B);
  zero_result(fmt_of(quad), &R);
  uint32_t status = 0;
  int64_t E = static_cast<int64_t>(e);
  DFP_Insert_Biased_Exponent(&env, &E, &B, &R, &status, rcase_of(ctx));
  DFP_UpdateSystemStatus(&env, status, kind_of(quad), &R, ctx);
  DFP_UpdateCoverageMetrics(quad ? 28 : 27, &env, status, &B, nullptr, &R, nullptr, &ctx->coverage);
  // Keeps the requested exponent exactly as passed, beside the limit stored next. Both follow the
  // coverage update so that it cannot replace them.
  ctx->coverage.specific64 = e;
  // UxMax plus the bias puts the upper exponent bound of the result format on the same biased
  // scale as e, so the two recorded values can be compared directly.
  ctx->coverage.specific32 = static_cast<uint32_t>(R.format.UxMax + DFP_ExponentBias(&R.format));
  pack(fmt_of(quad), &R, ctx->system, out);
}

// Rounds to an integral value that stays in the decimal format. Here r and rmc come from the
// instruction rather than from the context, and just one bit of r and two bits of rmc count.
void round_fp_integer(bool quad, const uint64_t* b, uint32_t r, uint32_t rmc, uint32_t withInexact,
                      uint64_t* out, DFP_Context* ctx) {
  DFP_Environment env0, env;
  Build_Environment(DFP_OP_ROUND_FP_INTEGER, ctx, &env0);
  // env0 reflects the context; env is derived from it with the instruction's rounding choice. All
  // later steps must use env, or status and coverage would be based on a different environment
  // than the operation.
  DFP_UpdateEnvironmentFromInput(&env0, r & 1, rmc & 3, &env);
  DFP_Operand B, R;
  DFP_Intermediate im;
  unpack(fmt_of(quad), b, ctx->system, &B);
  zero_result(fmt_of(quad), &R);
  init_intermediate(wide_of(quad), &im);
  uint32_t status = 0;
  DFP_RoundFPInteger(&env, &B, withInexact, &R, &status, rcase_of(ctx), &im);
  DFP_UpdateSystemStatus(&env, status, kind_of(quad), &R, ctx);
  // The variant with inexact reporting has numbers 31 and 32, the one without has 33 and 34.
  uint32_t cov = withInexact ? (quad ? 32 : 31) : (quad ? 34 : 33);
  DFP_UpdateCoverageMetrics(cov, &env, status, &B, nullptr, &R, &im, &ctx->coverage);
  pack(fmt_of(quad), &R, ctx->system, out);
}

// Quantize: te < 0 takes a's exponent; otherwise te is the 5-bit TE field.
void quantize(int32_t te, bool quad, const uint64_t* a, const uint64_t* b, uint32_t rmc,
              uint64_t* out, DFP_Context* ctx) {
  // Both forms end in the same DFP_Quantize call. The immediate form builds a stand-alone zero for
  // A that carries just the wanted exponent, so a is read only when te is negative.
  DFP_Environment env;
  Build_Environment(DFP_OP_QUANTIZE, ctx, &env);
  DFP_Operand A, B, R;
  DFP_Intermediate im;
  unpack(fmt_of(quad), b, ctx->system, &B);
  if (te < 0) {
    unpack(fmt_of(quad), a, ctx->system, &A);
  } else {
    DFP_InitOperandFormat(fmt_of(quad), &A);
    // The five bits are a two's complement number from -16 to 15: 0x0F stays 15, 0x10 becomes -16
    // and 0x1E (30) becomes -2.
    int32_t exponent = static_cast<int32_t>(te & 0x1F);
    if (exponent >= 16) exponent -= 32;
    DFP_OpSetZero(&A, 0, exponent);
  }
  zero_result(fmt_of(quad), &R);
  init_intermediate(wide_of(quad), &im);
  uint32_t status = 0;
  DFP_Quantize(&env, &A, &B, rmc & 3, &R, &status, rcase_of(ctx), &im);
  DFP_UpdateSystemStatus(&env, status, kind_of(quad), &R, ctx);
  uint32_t cov = te < 0 ? (quad ? 40 : 39) : (quad ? 42 : 41);
  DFP_UpdateCoverageMetrics(cov, &env, status, &A, &B, &R, &im, &ctx->coverage);
  // Coverage detail on how the exponents relate: 0 if A's is smaller, 1 if equal, 2 if larger, 3
  // if either operand is not Normal. For example, te = 0x1E gives A the exponent -2; with -5 in B
  // the relation is 2, meaning that digits of B have to be dropped.
  uint32_t relation = 3;
  if (A.type == Normal && B.type == Normal)
    relation = A.exponent == B.exponent ? 1 : A.exponent > B.exponent ? 2 : 0;
  ctx->coverage.specific32 = relation;
  pack(fmt_of(quad), &R, ctx->system, out);
}

// Rounds b to the number of significant digits given in k. Only the low six bits of k count, so 67
// acts like 3.
void reround(uint64_t k, bool quad, const uint64_t* b, uint32_t rmc, uint64_t* out,
             DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_REROUND, ctx, &env);
  DFP_Operand B, R;
  DFP_Intermediate im;
  unpack(fmt_of(quad), b, ctx->system, &B);
  zero_result(fmt_of(quad), &R);
  init_intermediate(wide_of(quad), &im);
  uint32_t kk = static_cast<uint32_t>(k & 0x3F);
  uint32_t status = 0;
  DFP_Reround(&env, kk, &B, rmc & 3, &R, &status, rcase_of(ctx), &im);
  uint32_t kind = kind_of(quad);
  DFP_UpdateSystemStatus(&env, status, kind, &R, ctx);
  DFP_UpdateCoverageMetrics(quad ? 44 : 43, &env, status, &B, nullptr, &R, &im, &ctx->coverage);
  // Coverage detail comparing the requested precision with the digits present. Non-Normal operands
  // (4) and a request of zero (3) are sorted out first because the digit count says nothing for
  // them.
  uint32_t precCmp;
  if (B.type != Normal) {
    precCmp = 4;
  } else if (kk == 0) {
    precCmp = 3;
  } else {
    // With coefficient 12345, n is 5: kk = 3 gives 0 (digits must go), kk = 5 gives 1 and kk = 9
    // gives 2. A zero operand also counts as 2, whatever its digit count.
    uint32_t n = BCD_GetNumDigits(&B.coefficient.bcdnumber);
    precCmp = (DFP_OpIsZero(&B) || kk > n) ? 2 : kk == n ? 1 : 0;
  }
  ctx->coverage.specific32 = precCmp;
  // As in encode_bcd(), packing depends on the kind found in the context. Here out is not cleared
  // beforehand, so without packing it keeps the caller's previous contents.
  if (ctx->resultKind == kind) pack(fmt_of(quad), &R, ctx->system, out);
}

// One frame for both directions; left selects the routine and the coverage number. The shift count
// is cut to six bits, so it ranges from 0 to 63 and can exceed the digits of either format.
void shift_coefficient(bool left, uint32_t sh, bool quad, const uint64_t* b, uint64_t* out,
                       DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_SHIFT_COEFFICIENT, ctx, &env);
  DFP_Operand B, R;
  unpack(fmt_of(quad), b, ctx->system, &B);
  zero_result(fmt_of(quad), &R);
  uint32_t status = 0;
  if (left) {
    DFP_Shift_Coefficient_Left(&env, sh & 0x3F, &B, &R, &status, rcase_of(ctx));
  } else {
    DFP_Shift_Coefficient_Right(&env, sh & 0x3F, &B, &R, &status, rcase_of(ctx));
  }
  DFP_UpdateSystemStatus(&env, status, kind_of(quad), &R, ctx);
  uint32_t cov = left ? (quad ? 46 : 45) : (quad ? 48 : 47);
  DFP_UpdateCoverageMetrics(cov, &env, status, &B, nullptr, &R, nullptr, &ctx->coverage);
  pack(fmt_of(quad), &R, ctx->system, out);
}

// Takes the format itself instead of the quad flag because single is supported too. For the same
// reason the caller supplies the coverage number, as a choice between two would not do. The answer
// is left in the context.
void test_data_class(DFP_FormatId f, const uint64_t* a, uint32_t dcm, DFP_Context* ctx,
                     uint32_t cov) {
  DFP_Environment env;
  // The same operation id as in test_exponent(); the coverage number is what tells the two apart.
  Build_Environment(DFP_OP_TEST_EXPONENT_CLASS, ctx, &env);
  DFP_Operand A;
  unpack(f, a, ctx->system, &A);
  uint32_t status = 0;
  DFP_Test_Data_Class(&env, dcm, &A, &status, rcase_of(ctx));
  DFP_UpdateSystemStatus(&env, status, DFP_RESULT_NONE, nullptr, ctx);
  DFP_UpdateCoverageMetrics(cov, &env, status, &A, nullptr, nullptr, nullptr, &ctx->coverage);
}

// Built like test_data_class(), but the routine also reports which group matched.
void test_data_group(DFP_FormatId f, const uint64_t* a, uint32_t dgm, DFP_Context* ctx,
                     uint32_t cov) {
  DFP_Environment env;
  Build_Environment(DFP_OP_TEST_DATA_GROUP, ctx, &env);
  DFP_Operand A;
  unpack(f, a, ctx->system, &A);
  uint32_t status = 0, group = 0;
  DFP_Test_Data_Group(&env, dgm, &A, &status, &group, rcase_of(ctx));
  DFP_UpdateSystemStatus(&env, status, DFP_RESULT_NONE, nullptr, ctx);
  DFP_UpdateCoverageMetrics(cov, &env, status, &A, nullptr, nullptr, nullptr, &ctx->coverage);
  // Stored after the coverage update, which is given the same record. group starts at 0, so a
  // defined value is recorded even if the routine does not set it.
  ctx->coverage.specific32 = group;
}

// Takes two operands like compare(), but needs no intermediate. Nothing is packed and the answer
// is left in the context.
void test_exponent(bool quad, const uint64_t* a, const uint64_t* b, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_TEST_EXPONENT_CLASS, ctx, &env);
  DFP_Operand A, B;
  unpack(fmt_of(quad), a, ctx->system, &A);
  unpack(fmt_of(quad), b, ctx->system, &B);
  uint32_t status = 0;
  DFP_Test_Exponent(&env, &A, &B, &status, rcase_of(ctx));
  DFP_UpdateSystemStatus(&env, status, DFP_RESULT_NONE, nullptr, ctx);
  DFP_UpdateCoverageMetrics(quad ? 56 : 55, &env, status, &A, &B, nullptr, nullptr, &ctx->coverage);
}

// reference is a by-value copy, so passing its address further down cannot affect the caller.
void test_significance(uint64_t reference, bool quad, const uint64_t* b, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_TEST_SIGNIFICANCE, ctx, &env);
  DFP_Operand B;
  unpack(fmt_of(quad), b, ctx->system, &B);
  uint32_t status = 0;
  DFP_Test_Significance(&env, &reference, &B, &status, rcase_of(ctx));
  DFP_UpdateSystemStatus(&env, status, DFP_RESULT_NONE, nullptr, ctx);
  DFP_UpdateCoverageMetrics(quad ? 58 : 57, &env, status, &B, nullptr, nullptr, nullptr,
                            &ctx->coverage);
  // The full reference went to the test; the record keeps just its low six bits, so 0x45 (69) is
  // noted as 5.
  ctx->coverage.specific32 = static_cast<uint32_t>(reference & 0x3F);
}

// Round to a shorter format: double to single (quad false) or quad to double.
void round_to_shorter(bool fromQuad, const uint64_t* b, uint32_t useRMC, uint32_t rmc,
                      uint64_t* out, DFP_Context* ctx) {
  // The result is normally packed in the shorter format. If an enabled overflow or underflow
  // occurs, it is packed in the source format instead, which is why the packing format and result
  // kind are chosen after the operation.
  DFP_Environment env;
  Build_Environment(DFP_OP_ROUND_SHORTER, ctx, &env);
  DFP_FormatId src = fromQuad ? DFP_FMT_QUAD : DFP_FMT_DOUBLE;
  DFP_FormatId dst = fromQuad ? DFP_FMT_DOUBLE : DFP_FMT_SINGLE;
  DFP_Operand B, R;
  DFP_Intermediate im;
  unpack(src, b, ctx->system, &B);
  zero_result(dst, &R);
  // The intermediate follows the source format, since it has to hold the digits before they are
  // rounded away.
  init_intermediate(fromQuad ? DFP_FMT_QUAD_WIDE : DFP_FMT_DOUBLE_WIDE, &im);
  uint32_t status = 0;
  // Exactly one of the two flags is on: the first for double to single, the second for quad to
  // double. convert_to_longer() passes the same pairing for its two cases.
  uint32_t keepSNaN = fromQuad ? 0 : 1, exactInfinity = fromQuad ? 1 : 0;
  DFP_RoundTo_WithRM(&env, &B, useRMC, rmc & 3, keepSNaN, exactInfinity, &R, &status, rcase_of(ctx),
                     &im);
  // Needs both the enable bit and the matching status bit. An overflow with its enable bit off
  // leaves adjusted false, and the result stays in the shorter format.
  bool adjusted = ((env.enables & DFP_ENABLE_UE) && (status & DFP_ST_UX)) ||
                  ((env.enables & DFP_ENABLE_OE) && (status & DFP_ST_OX));
  DFP_FormatId packAs = adjusted ? src : dst;
  uint32_t kind = adjusted ? (fromQuad ? DFP_RESULT_QUAD : DFP_RESULT_DOUBLE)
                           : (fromQuad ? DFP_RESULT_DOUBLE : DFP_RESULT_SINGLE);
  DFP_UpdateSystemStatus(&env, status, kind, &R, ctx);
  // The numbers run opposite to the other double and quad pairs: 37 is quad to double and 38 is
  // double to single.
  DFP_UpdateCoverageMetrics(fromQuad ? 37 : 38, &env, status, &B, nullptr, &R, &im, &ctx->coverage);
  ctx->coverage.specific32 = adjusted ? 1 : 0;
  // Overrides the class found by the coverage update, so it has to come after it: 5 for a positive
  // and 6 for a negative adjusted result, provided a result is to be written.
  if (adjusted && (status & DFP_ST_WRITE)) ctx->coverage.resultClass = R.sign ? 6 : 5;
  // Quad to double has a two-word destination, so the unused second word is zeroed rather than
  // left with old data. An adjusted double source also packs as double but takes the other branch,
  // because its caller supplies one word.
  if (packAs == DFP_FMT_DOUBLE && fromQuad) {
    pack(DFP_FMT_DOUBLE, &R, ctx->system, out);
    out[1] = 0;
  } else {
    pack(packAs, &R, ctx->system, out);
  }
}

// Convert to a longer format: single to double (toQuad false) or double to quad.
void convert_to_longer(bool toQuad, uint64_t b, uint64_t* out, DFP_Context* ctx) {
  // The source is at most a double, so b arrives by value and its address serves as the word
  // array. Widening needs no intermediate.
  DFP_Environment env;
  Build_Environment(DFP_OP_CONVERSION, ctx, &env);
  DFP_FormatId src = toQuad ? DFP_FMT_DOUBLE : DFP_FMT_SINGLE;
  DFP_FormatId dst = toQuad ? DFP_FMT_QUAD : DFP_FMT_DOUBLE;
  DFP_Operand B, R;
  unpack(src, &b, ctx->system, &B);
  zero_result(dst, &R);
  uint32_t status = 0;
  DFP_ConvertTo(&env, &B, toQuad ? 0 : 1, toQuad ? 1 : 0, &R, &status, rcase_of(ctx));
  // Overrides what the conversion left in this bit: on for double to quad, off for single to
  // double. It must happen before DFP_UpdateSystemStatus, which carries status into the context.
  if (toQuad) {
    status |= DFP_ST_SET_FRFI;
  } else {
    status &= ~DFP_ST_SET_FRFI;
  }
  DFP_UpdateSystemStatus(&env, status, toQuad ? DFP_RESULT_QUAD : DFP_RESULT_DOUBLE, &R, ctx);
  DFP_UpdateCoverageMetrics(toQuad ? 36 : 35, &env, status, &B, nullptr, &R, nullptr,
                            &ctx->coverage);
  ctx->coverage.specific32 = toQuad ? 0 : 1;
  pack(dst, &R, ctx->system, out);
}

// Passes one operand through the arithmetic frame, so the result is a number in the same format
// and the status is updated as for an arithmetic instruction.
void load_and_test(bool quad, const uint64_t* b, uint64_t* out, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_ARITHMETIC, ctx, &env);
  // Underflow is handled as not enabled for this operation. Only the local environment changes,
  // and it must change before the operation and the status update use it.
  env.enables &= ~DFP_ENABLE_UE;
  DFP_Operand B, R;
  DFP_Intermediate im;
  unpack(fmt_of(quad), b, ctx->system, &B);
  zero_result(fmt_of(quad), &R);
  init_intermediate(wide_of(quad), &im);
  uint32_t status = 0;
  DFP_Load_And_Test(&env, &B, &R, &status, rcase_of(ctx), &im);
  DFP_UpdateSystemStatus(&env, status, kind_of(quad), &R, ctx);
  DFP_UpdateCoverageMetrics(quad ? 30 : 29, &env, status, &B, nullptr, &R, &im, &ctx->coverage);
  pack(fmt_of(quad), &R, ctx->system, out);
}

// Same shape as extract_exponent(): a signed count is returned in an integer word, and no decimal
// result is packed.
void extract_significance(bool quad, const uint64_t* b, uint64_t* out, DFP_Context* ctx) {
  DFP_Environment env;
  Build_Environment(DFP_OP_EXTRACT_SIGNIFICANCE, ctx, &env);
  DFP_Operand B;
  unpack(fmt_of(quad), b, ctx->system, &B);
  uint32_t status = 0;
  int64_t value = 0;
  DFP_Extract_Significance(&env, &B, &value, &status, rcase_of(ctx));
  DFP_UpdateSystemStatus(&env, status, DFP_RESULT_INT64, nullptr, ctx);
  DFP_UpdateCoverageMetrics(quad ? 60 : 59, &env, status, &B, nullptr, nullptr, nullptr,
                            &ctx->coverage);
  *out = static_cast<uint64_t>(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Packed BCD into an operand.
// ---------------------------------------------------------------------------
int DFP_PackedBCDToOperand(int32_t signCode, uint32_t digits, const uint64_t* words,
                           DFP_Operand* op) {
  // Returns 0 on success and -1 for an invalid sign code or digit. On -1 op may be partly filled
  // and must not be used as a number. The caller sets the format of op beforehand. Starting from
  // zero is required because the digits are added to the units below.
  DFP_OpSetZero(op, 0, 0);
  // Counts the sign nibble too, so the total shows whether the input spans one word or two: 15 + 1
  // and 16 mean one, 31 + 1 and 32 mean two.
  uint32_t nibbles = signCode >= 0 ? digits + 1 : digits;  // 16 or 32
  // A, C, E and F mean plus, B and D mean minus. The codes 0 to 9 are digits, not signs, and are
  // rejected.
  if (signCode >= 0) {
    switch (signCode) {
      case 0xA:
      case 0xC:
      case 0xE:
      case 0xF:
        op->sign = 0;
        break;
      case 0xB:
      case 0xD:
        op->sign = 1;
        break;
      default:
        return -1;
    }
  }
  // Each unit holds four decimal digits as a binary number from 0 to 9999, so a digit's weight
  // depends on its index modulo 4.
  static constexpr uint32_t kPow10[4] = {1, 10, 100, 1000};
  BCDnumber* c = &op->coefficient.bcdnumber;
  // Runs from the most significant nibble and stops after the digits, so a sign nibble at the low
  // end is never taken for a digit.
  for (uint32_t k = 0; k < digits; ++k) {
    // Nibble k from the most significant end is digit digits-1-k.
    uint32_t word = nibbles == 32 ? k / 16 : 0;
    // Position within the word, 0 being the top nibble: the shift is 60 for position 0 and 0 for
    // position 15.
    uint32_t pos = nibbles == 32 ? k % 16 : k;
    uint32_t code = static_cast<uint32_t>((words[word] >> (60 - 4 * pos)) & 0xF);
    // The input comes from a register and can hold any bits, so a nibble from A to F in a digit
    // position ends the conversion.
    if (code > 9) return -1;
    uint32_t i = digits - 1 - k;
    // For the double word 0x000000000000123C with 15 digits, k = 12, 13 and 14 give i = 2, 1 and
    // 0, adding 100, 20 and 3 to unit[0], which ends as 123. Each index occurs once, so a unit
    // cannot exceed 9999.
    c->unit[i / 4] += code * kPow10[i % 4];
  }
  BCD_PadWithZeroes(c, MAX_NUM_UNITS, MAX_NUM_UNITS - 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Named routines.
// ---------------------------------------------------------------------------
void DFP_Operation_Double(uint32_t op, uint64_t a, uint64_t b, uint64_t* result,
                          DFP_Context* context) {
  // Calls the shared frame directly with op 1 for add, 2 for multiply or 3 for divide. Unlike
  // DFP_Add_Double, op 1 here skips the sign-dependent range correction made by add().
  operation(op, false, &a, &b, result, context);
}
void DFP_Operation_Quad(uint32_t op, const uint64_t* a, const uint64_t* b, uint64_t* result,
                        DFP_Context* context) {
  operation(op, true, a, b, result, context);
}
void DFP_Add_Double(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context) {
  add(false, &a, &b, result, context);
}
void DFP_Add_Quad(const uint64_t* a, const uint64_t* b, uint64_t* result, DFP_Context* context) {
  add(true, a, b, result, context);
}
void DFP_Subtract_Double(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context) {
  // Subtraction has no code of its own in operation(), so this pair is the way to reach it.
  subtract(false, &a, &b, result, context);
}
void DFP_Subtract_Quad(const uint64_t* a, const uint64_t* b, uint64_t* result,
                       DFP_Context* context) {
  subtract(true, a, b, result, context);
}
void DFP_Multiply_Double(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context) {
  operation(2, false, &a, &b, result, context);
}
void DFP_Multiply_Quad(const uint64_t* a, const uint64_t* b, uint64_t* result,
                       DFP_Context* context) {
  operation(2, true, a, b, result, context);
}
void DFP_Divide_Double(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context) {
  operation(3, false, &a, &b, result, context);
}
void DFP_Divide_Quad(const uint64_t* a, const uint64_t* b, uint64_t* result, DFP_Context* context) {
  operation(3, true, a, b, result, context);
}
void DFP_Compare_Double(uint32_t ordered, uint64_t a, uint64_t b, DFP_Context* context) {
  compare(ordered, false, &a, &b, context);
}
void DFP_Compare_Quad(uint32_t ordered, const uint64_t* a, const uint64_t* b,
                      DFP_Context* context) {
  compare(ordered, true, a, b, context);
}
void DFP_Convert_From_Fixed_Double(uint64_t b, uint64_t* result, DFP_Context* context) {
  convert_from_fixed(false, b, result, context);
}
void DFP_Convert_From_Fixed_Quad(uint64_t b, uint64_t* result, DFP_Context* context) {
  convert_from_fixed(true, b, result, context);
}
void DFP_Convert_To_Fixed_Double(uint64_t b, uint64_t* result, DFP_Context* context) {
  convert_to_fixed(false, &b, result, context);
}
void DFP_Convert_To_Fixed_Quad(const uint64_t* b, uint64_t* result, DFP_Context* context) {
  convert_to_fixed(true, b, result, context);
}
void DFP_Encode_BCD_To_DPD_Double(uint32_t s, uint64_t b, uint64_t* result, DFP_Context* context) {
  // Just the lowest bit of s counts, while encode_bcd() itself treats any non-zero value as
  // signed. The mask therefore has to stay here.
  encode_bcd(s & 1, false, &b, result, context);
}
void DFP_Encode_BCD_To_DPD_Quad(uint32_t s, const uint64_t* b, uint64_t* result,
                                DFP_Context* context) {
  encode_bcd(s & 1, true, b, result, context);
}
void DFP_Decode_DPD_To_BCD_Double(uint32_t sp, uint64_t b, uint64_t* result, DFP_Context* context) {
  // sp is passed on as it is because decode_dpd() masks it.
  decode_dpd(sp, false, &b, result, context);
}
void DFP_Decode_DPD_To_BCD_Quad(uint32_t sp, const uint64_t* b, uint64_t* result,
                                DFP_Context* context) {
  decode_dpd(sp, true, b, result, context);
}
void DFP_Extract_Biased_Exponent_Double(uint64_t b, uint64_t* result, DFP_Context* context) {
  extract_exponent(false, &b, result, context);
}
void DFP_Extract_Biased_Exponent_Quad(const uint64_t* b, uint64_t* result, DFP_Context* context) {
  extract_exponent(true, b, result, context);
}
void DFP_Insert_Biased_Exponent_Double(uint64_t e, uint64_t b, uint64_t* result,
                                       DFP_Context* context) {
  // The two operands are of different types: e is an integer and b a decimal number whose exponent
  // is to be replaced.
  insert_exponent(e, false, &b, result, context);
}
void DFP_Insert_Biased_Exponent_Quad(uint64_t e, const uint64_t* b, uint64_t* result,
                                     DFP_Context* context) {
  insert_exponent(e, true, b, result, context);
}
void DFP_RoundFPIntegerDouble(uint64_t b, uint32_t r, uint32_t rmc, uint32_t withInexact,
                              uint64_t* result, DFP_Context* context) {
  round_fp_integer(false, &b, r, rmc, withInexact, result, context);
}
void DFP_RoundFPIntegerQuad(const uint64_t* b, uint32_t r, uint32_t rmc, uint32_t withInexact,
                            uint64_t* result, DFP_Context* context) {
  round_fp_integer(true, b, r, rmc, withInexact, result, context);
}
void DFP_RoundFPInteger_With_Inexact_Double(uint64_t b, uint32_t r, uint32_t rmc, uint64_t* result,
                                            DFP_Context* context) {
  // The With and Without pairs differ only in the constant passed here, 1 or 0, which selects the
  // operation's behaviour and the coverage number.
  DFP_RoundFPIntegerDouble(b, r, rmc, 1, result, context);
}
void DFP_RoundFPInteger_With_Inexact_Quad(const uint64_t* b, uint32_t r, uint32_t rmc,
                                          uint64_t* result, DFP_Context* context) {
  DFP_RoundFPIntegerQuad(b, r, rmc, 1, result, context);
}
void DFP_RoundFPInteger_Without_Inexact_Double(uint64_t b, uint32_t r, uint32_t rmc,
                                               uint64_t* result, DFP_Context* context) {
  DFP_RoundFPIntegerDouble(b, r, rmc, 0, result, context);
}
void DFP_RoundFPInteger_Without_Inexact_Quad(const uint64_t* b, uint32_t r, uint32_t rmc,
                                             uint64_t* result, DFP_Context* context) {
  DFP_RoundFPIntegerQuad(b, r, rmc, 0, result, context);
}
// m is accepted for the signature and has no effect on the result or the context.
void DFP_Convert_Single_To_Double(uint64_t b, uint32_t m, uint64_t* result, DFP_Context* context) {
  (void)m;
  convert_to_longer(false, b, result, context);
}
void DFP_Convert_Double_To_Quad(uint64_t b, uint32_t m, uint64_t* result, DFP_Context* context) {
  (void)m;
  convert_to_longer(true, b, result, context);
}
void DFP_Convert_No_M_Single_To_Double(uint64_t b, uint64_t* result, DFP_Context* context) {
  // The 2 fills the unused m parameter; changing it would make no difference.
  DFP_Convert_Single_To_Double(b, 2, result, context);
}
void DFP_Convert_No_M_Double_To_Quad(uint64_t b, uint64_t* result, DFP_Context* context) {
  DFP_Convert_Double_To_Quad(b, 2, result, context);
}
void DFP_Round_Double_To_Single(uint64_t b, uint32_t useRMC, uint32_t rmc, uint32_t m,
                                uint64_t* result, DFP_Context* context) {
  (void)m;
  round_to_shorter(false, &b, useRMC, rmc, result, context);
}
// result needs room for two words. Both are written in either case: a full quad when an enabled
// overflow or underflow occurred, otherwise a double followed by a zero word.
void DFP_Round_Quad_To_Double(const uint64_t* b, uint32_t useRMC, uint32_t rmc, uint32_t m,
                              uint64_t* result, DFP_Context* context) {
  (void)m;
  round_to_shorter(true, b, useRMC, rmc, result, context);
}
void DFP_Round_No_M_Double_To_Single(uint64_t b, uint64_t* result, DFP_Context* context) {
  // useRMC is 0, so the rmc value beside it is only a filler and the instruction supplies no
  // rounding mode of its own.
  DFP_Round_Double_To_Single(b, 0, 0, 2, result, context);
}
void DFP_Round_No_M_Quad_To_Double(const uint64_t* b, uint64_t* result, DFP_Context* context) {
  DFP_Round_Quad_To_Double(b, 0, 0, 2, result, context);
}
void DFP_Round_With_M_With_RM_Double_To_Single(uint64_t b, uint32_t rmc, uint32_t m,
                                               uint64_t* result, DFP_Context* context) {
  // useRMC is 1 here, so the low two bits of rmc choose the rounding for this instruction.
  DFP_Round_Double_To_Single(b, 1, rmc, m, result, context);
}
void DFP_Round_With_M_With_RM_Quad_To_Double(const uint64_t* b, uint32_t rmc, uint32_t m,
                                             uint64_t* result, DFP_Context* context) {
  DFP_Round_Quad_To_Double(b, 1, rmc, m, result, context);
}
void DFP_QuantizeDouble(int32_t te, uint64_t a, uint64_t b, uint32_t rmc, uint64_t* result,
                        DFP_Context* context) {
  // For te >= 0 the value of a is ignored, which lets the immediate form pass 0.
  quantize(te, false, &a, &b, rmc, result, context);
}
void DFP_QuantizeQuad(int32_t te, const uint64_t* a, const uint64_t* b, uint32_t rmc,
                      uint64_t* result, DFP_Context* context) {
  // Lets the immediate form pass a null a. quantize() does not read a for te >= 0, so these words
  // serve only as a valid address.
  static const uint64_t kNone[2] = {0, 0};
  quantize(te, true, a != nullptr ? a : kNone, b, rmc, result, context);
}
void DFP_Quantize_Double(uint64_t a, uint64_t b, uint32_t rmc, uint64_t* result,
                         DFP_Context* context) {
  // A negative te selects the form that takes the exponent from a.
  DFP_QuantizeDouble(-1, a, b, rmc, result, context);
}
void DFP_Quantize_Quad(const uint64_t* a, const uint64_t* b, uint32_t rmc, uint64_t* result,
                       DFP_Context* context) {
  DFP_QuantizeQuad(-1, a, b, rmc, result, context);
}
void DFP_Quantize_Immediate_Double(uint32_t te, uint64_t b, uint32_t rmc, uint64_t* result,
                                   DFP_Context* context) {
  // The mask gives 0 to 31, never a negative number, so the call cannot fall into the form that
  // reads a. Even 0xFFFFFFFF becomes 31, which quantize() turns into the exponent -1.
  DFP_QuantizeDouble(static_cast<int32_t>(te & 0x1F), 0, b, rmc, result, context);
}
void DFP_Quantize_Immediate_Quad(uint32_t te, const uint64_t* b, uint32_t rmc, uint64_t* result,
                                 DFP_Context* context) {
  DFP_QuantizeQuad(static_cast<int32_t>(te & 0x1F), nullptr, b, rmc, result, context);
}
void DFP_Reround_Double(uint64_t k, uint64_t b, uint32_t rmc, uint64_t* result,
                        DFP_Context* context) {
  // k is passed at full width; reround() keeps its low six bits.
  reround(k, false, &b, rmc, result, context);
}
void DFP_Reround_Quad(uint64_t k, const uint64_t* b, uint32_t rmc, uint64_t* result,
                      DFP_Context* context) {
  reround(k, true, b, rmc, result, context);
}
void DFP_Shift_Coefficient_Left_Double(uint32_t sh, uint64_t b, uint64_t* result,
                                       DFP_Context* context) {
  shift_coefficient(true, sh, false, &b, result, context);
}
void DFP_Shift_Coefficient_Left_Quad(uint32_t sh, const uint64_t* b, uint64_t* result,
                                     DFP_Context* context) {
  shift_coefficient(true, sh, true, b, result, context);
}
void DFP_Shift_Coefficient_Right_Double(uint32_t sh, uint64_t b, uint64_t* result,
                                        DFP_Context* context) {
  shift_coefficient(false, sh, false, &b, result, context);
}
void DFP_Shift_Coefficient_Right_Quad(uint32_t sh, const uint64_t* b, uint64_t* result,
                                      DFP_Context* context) {
  shift_coefficient(false, sh, true, b, result, context);
}
void DFP_Test_Data_Class_Single(uint64_t a, uint32_t dcm, DFP_Context* context) {
  // 49 to 51 are the coverage numbers for single, double and quad. They are fixed by the entry
  // point, so a new format needs a number that no other frame uses.
  test_data_class(DFP_FMT_SINGLE, &a, dcm, context, 49);
}
void DFP_Test_Data_Class_Double(uint64_t a, uint32_t dcm, DFP_Context* context) {
  test_data_class(DFP_FMT_DOUBLE, &a, dcm, context, 50);
}
void DFP_Test_Data_Class_Quad(const uint64_t* a, uint32_t dcm, DFP_Context* context) {
  test_data_class(DFP_FMT_QUAD, a, dcm, context, 51);
}
void DFP_Test_Data_Group_Single(uint64_t a, uint32_t dgm, DFP_Context* context) {
  // The group tests continue the numbering with 52 to 54, in the same format order.
  test_data_group(DFP_FMT_SINGLE, &a, dgm, context, 52);
}
void DFP_Test_Data_Group_Double(uint64_t a, uint32_t dgm, DFP_Context* context) {
  test_data_group(DFP_FMT_DOUBLE, &a, dgm, context, 53);
}
void DFP_Test_Data_Group_Quad(const uint64_t* a, uint32_t dgm, DFP_Context* context) {
  test_data_group(DFP_FMT_QUAD, a, dgm, context, 54);
}
void DFP_Test_Exponent_Double(uint64_t a, uint64_t b, DFP_Context* context) {
  test_exponent(false, &a, &b, context);
}
void DFP_Test_Exponent_Quad(const uint64_t* a, const uint64_t* b, DFP_Context* context) {
  test_exponent(true, a, b, context);
}
void DFP_Test_Significance_Double(uint64_t reference, uint64_t b, DFP_Context* context) {
  test_significance(reference, false, &b, context);
}
void DFP_Test_Significance_Quad(uint64_t reference, const uint64_t* b, DFP_Context* context) {
  test_significance(reference, true, b, context);
}
void DFP_Load_And_Test_Double(uint64_t b, uint64_t* result, DFP_Context* context) {
  load_and_test(false, &b, result, context);
}
void DFP_Load_And_Test_Quad(const uint64_t* b, uint64_t* result, DFP_Context* context) {
  load_and_test(true, b, result, context);
}
void DFP_Extract_Significance_Double(uint64_t b, uint64_t* result, DFP_Context* context) {
  extract_significance(false, &b, result, context);
}
void DFP_Extract_Significance_Quad(const uint64_t* b, uint64_t* result, DFP_Context* context) {
  extract_significance(true, b, result, context);
}

// ---------------------------------------------------------------------------
// Entry points named after the mnemonics.
// ---------------------------------------------------------------------------
void dadd(uint64_t a, uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Add_Double(a, b, r, c); }
void daddq(const uint64_t* a, const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Add_Quad(a, b, r, c);
}
void dsub(uint64_t a, uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Subtract_Double(a, b, r, c); }
void dsubq(const uint64_t* a, const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Subtract_Quad(a, b, r, c);
}
void dmul(uint64_t a, uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Multiply_Double(a, b, r, c); }
void dmulq(const uint64_t* a, const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Multiply_Quad(a, b, r, c);
}
void ddiv(uint64_t a, uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Divide_Double(a, b, r, c); }
void ddivq(const uint64_t* a, const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Divide_Quad(a, b, r, c);
}
// The dcmpu pair passes 0 for the unordered comparison; the dcmpo pair below passes 1 for the
// ordered one.
void dcmpu(uint64_t a, uint64_t b, DFP_Context* c) { DFP_Compare_Double(0, a, b, c); }
void dcmpuq(const uint64_t* a, const uint64_t* b, DFP_Context* c) { DFP_Compare_Quad(0, a, b, c); }
void dcmpo(uint64_t a, uint64_t b, DFP_Context* c) { DFP_Compare_Double(1, a, b, c); }
void dcmpoq(const uint64_t* a, const uint64_t* b, DFP_Context* c) { DFP_Compare_Quad(1, a, b, c); }
void dtstdc(uint64_t a, uint32_t m, DFP_Context* c) { DFP_Test_Data_Class_Double(a, m, c); }
void dtstdcq(const uint64_t* a, uint32_t m, DFP_Context* c) { DFP_Test_Data_Class_Quad(a, m, c); }
void dtstdg(uint64_t a, uint32_t m, DFP_Context* c) { DFP_Test_Data_Group_Double(a, m, c); }
void dtstdgq(const uint64_t* a, uint32_t m, DFP_Context* c) { DFP_Test_Data_Group_Quad(a, m, c); }
void dtstex(uint64_t a, uint64_t b, DFP_Context* c) { DFP_Test_Exponent_Double(a, b, c); }
void dtstexq(const uint64_t* a, const uint64_t* b, DFP_Context* c) {
  DFP_Test_Exponent_Quad(a, b, c);
}
void dtstsf(uint64_t k, uint64_t b, DFP_Context* c) { DFP_Test_Significance_Double(k, b, c); }
void dtstsfq(uint64_t k, const uint64_t* b, DFP_Context* c) { DFP_Test_Significance_Quad(k, b, c); }
void dqua(uint64_t a, uint64_t b, uint32_t rmc, uint64_t* r, DFP_Context* c) {
  DFP_Quantize_Double(a, b, rmc, r, c);
}
void dquaq(const uint64_t* a, const uint64_t* b, uint32_t rmc, uint64_t* r, DFP_Context* c) {
  DFP_Quantize_Quad(a, b, rmc, r, c);
}
// Only the low five bits of te count, read as a signed exponent from -16 to 15.
void dquai(uint32_t te, uint64_t b, uint32_t rmc, uint64_t* r, DFP_Context* c) {
  DFP_Quantize_Immediate_Double(te, b, rmc, r, c);
}
void dquaiq(uint32_t te, const uint64_t* b, uint32_t rmc, uint64_t* r, DFP_Context* c) {
  DFP_Quantize_Immediate_Quad(te, b, rmc, r, c);
}
void drrnd(uint64_t k, uint64_t b, uint32_t rmc, uint64_t* r, DFP_Context* c) {
  DFP_Reround_Double(k, b, rmc, r, c);
}
void drrndq(uint64_t k, const uint64_t* b, uint32_t rmc, uint64_t* r, DFP_Context* c) {
  DFP_Reround_Quad(k, b, rmc, r, c);
}
// R is reduced to its lowest bit and rmc to two bits before they select the rounding.
void drintx(uint64_t b, uint32_t R, uint32_t rmc, uint64_t* r, DFP_Context* c) {
  DFP_RoundFPInteger_With_Inexact_Double(b, R, rmc, r, c);
}
void drintxq(const uint64_t* b, uint32_t R, uint32_t rmc, uint64_t* r, DFP_Context* c) {
  DFP_RoundFPInteger_With_Inexact_Quad(b, R, rmc, r, c);
}
void drintn(uint64_t b, uint32_t R, uint32_t rmc, uint64_t* r, DFP_Context* c) {
  DFP_RoundFPInteger_Without_Inexact_Double(b, R, rmc, r, c);
}
void drintnq(const uint64_t* b, uint32_t R, uint32_t rmc, uint64_t* r, DFP_Context* c) {
  DFP_RoundFPInteger_Without_Inexact_Quad(b, R, rmc, r, c);
}
// b holds a number in single format inside a 64-bit word, and r receives a double.
void dctdp(uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Convert_No_M_Single_To_Double(b, r, c); }
void dctqpq(uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Convert_No_M_Double_To_Quad(b, r, c); }
void drsp(uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Round_No_M_Double_To_Single(b, r, c); }
// r must have two words even though the result is normally a double.
void drdpq(const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Round_No_M_Quad_To_Double(b, r, c);
}
void dcffix(uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Convert_From_Fixed_Double(b, r, c); }
// The integer source is one word, while r receives a two-word quad.
void dcffixq(uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Convert_From_Fixed_Quad(b, r, c); }
void dctfix(uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Convert_To_Fixed_Double(b, r, c); }
// b is a two-word quad, while r receives a single integer word.
void dctfixq(const uint64_t* b, uint64_t* r, DFP_Context* c) { DFP_Convert_To_Fixed_Quad(b, r, c); }
void ddedpd(uint32_t sp, uint64_t b, uint64_t* r, DFP_Context* c) {
  DFP_Decode_DPD_To_BCD_Double(sp, b, r, c);
}
void ddedpdq(uint32_t sp, const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Decode_DPD_To_BCD_Quad(sp, b, r, c);
}
void denbcd(uint32_t s, uint64_t b, uint64_t* r, DFP_Context* c) {
  DFP_Encode_BCD_To_DPD_Double(s, b, r, c);
}
void denbcdq(uint32_t s, const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Encode_BCD_To_DPD_Quad(s, b, r, c);
}
// r receives a signed integer, not a decimal number; the quad form also writes just one word.
void dxex(uint64_t b, uint64_t* r, DFP_Context* c) { DFP_Extract_Biased_Exponent_Double(b, r, c); }
void dxexq(const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Extract_Biased_Exponent_Quad(b, r, c);
}
void diex(uint64_t e, uint64_t b, uint64_t* r, DFP_Context* c) {
  DFP_Insert_Biased_Exponent_Double(e, b, r, c);
}
void diexq(uint64_t e, const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Insert_Biased_Exponent_Quad(e, b, r, c);
}
// The low six bits of sh are used, so 64 acts as a shift by 0. The same holds for the right shifts
// below.
void dscli(uint32_t sh, uint64_t b, uint64_t* r, DFP_Context* c) {
  DFP_Shift_Coefficient_Left_Double(sh, b, r, c);
}
void dscliq(uint32_t sh, const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Shift_Coefficient_Left_Quad(sh, b, r, c);
}
void dscri(uint32_t sh, uint64_t b, uint64_t* r, DFP_Context* c) {
  DFP_Shift_Coefficient_Right_Double(sh, b, r, c);
}
void dscriq(uint32_t sh, const uint64_t* b, uint64_t* r, DFP_Context* c) {
  DFP_Shift_Coefficient_Right_Quad(sh, b, r, c);
}
