// Conversions between integers held in floating-point registers and floating
// point (fcfid, fcfidu, fcfids, fcfidus, the fctid and fctiw families), rounding
// to single precision (frsp) and rounding to an integral value (frin, friz,
// frip, frim), with their instruction routines on the floating-point frame.
#include "fp/fp160.h"
#include "fp/fp_env.h"
#include "fp/fp_frame.h"
#include "fp/fp_micro.h"

using namespace fpi;

namespace {

// ---------------------------------------------------------------------------
// Integer to floating point.

enum class Source { Signed, Unsigned };
enum class Target { Double, Single };

// Takes FRB's 64 bits as an integer, widens them to FP160 and rounds to the target format in the
// final conversion. All ones is -1 for Signed and 2^64-1 for Unsigned, which round to nearest
// turns into 2^64 (0x43F0000000000000) as a double.
int from_integer(IOPDesc* iop, Source src, Target dst, const char* name) {
  uint32_t rn = FP_Rounding_Mode(iop);
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop));
  FP160 v;
  if (src == Source::Signed)
    FP160_ConvertFromSI64(&v, int64_t(b), name);
  else
    FP160_ConvertFromUI64(&v, b, name);
  uint64_t bits = 0;
  uint32_t ok = dst == Target::Double ? FP_Convert_ExceptionHandler64(iop, &v, &bits, 0, rn)
                                      : FP160_Convert_to_32_as_DW(iop, &v, &bits, 0, rn);
  // A zero answer from the conversion withholds the result and FRT keeps its old value. The
  // routine still returns 1, so the frame goes on to CR1 and the exception check.
  if (ok) FP_Set_FPR(iop, FP_FRT(iop), bits);
  return 1;
}

// ---------------------------------------------------------------------------
// Floating point to integer.

enum class Rounding { FromFPSCR, TowardZero };

// The 32-bit result's high word as the processor model writes it.
uint64_t word_result(IOPDesc* iop, uint64_t r) {
  // The first option that is on wins. For r = 5 the results are 0xFFF8000000000005,
  // 0x7FF8000000000005 and 0x0000000500000005 in turn; with none of the options on, r is stored as
  // converted.
  if (po(iop, PO_FCTIW_SETS_RT0_31)) return (r & 0xFFF80000FFFFFFFFull) | 0xFFF8000000000000ull;
  if (po(iop, PO_FCTIW_SETS_RT1_31)) return (r & 0x7FF80000FFFFFFFFull) | 0x7FF8000000000000ull;
  if (po(iop, PO_FCTIW_DOUBLES)) return (r << 32) | (r & 0xFFFFFFFFull);
  return r;
}

int to_integer(IOPDesc* iop, Source kind, int width, Rounding rounding, const char* name) {
  // The "z" instructions truncate whatever RN says; the others follow FP_Rounding_Mode.
  uint64_t mode = rounding == Rounding::TowardZero ? FP_RND_ZERO : FP_Rounding_Mode(iop);
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop));
  uint64_t r = 0;
  uint32_t ok = kind == Source::Signed
                    ? FloatConvertToSignedInteger(iop, &r, b, mode, width, name)
                    : FloatConvertToUnsignedInteger(iop, &r, b, mode, width, name);
  if (!ok) return 1;  // invalid conversion with VE set: nothing written, FPRF untouched
  // Only word conversions get the model's high word, and only when a result is to be written;
  // doubleword results go to FRT unchanged.
  if (width == 32) r = word_result(iop, r);
  FP_Set_FPR(iop, FP_FRT(iop), r);
  // Bits 15 to 19 are FPRF (0x1F000). Models without this option keep whatever the conversion left
  // there.
  if (po(iop, PO_FCTID_SETS_FPRF_ZERO)) FPSCR_SetField(iop, 15, 19, 0);
  return 1;
}

// ---------------------------------------------------------------------------
// Rounding to an integral value.

int round_integral(IOPDesc* iop, uint32_t mode, const char* name) {
  // The fixed mode of the instruction is applied while the value is still an FP160, so RN plays no
  // part. FRB is read before FRT is written, and the two may be the same register.
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop));
  FP160 v;
  FP160_ConvertFromDP(&v, &b, name);
  FP160_MakeIntegral(&v, mode, 0);
  uint64_t bits = 0;
  // Already integral: the conversion to double is exact.
  if (FP_Convert_ExceptionHandler64(iop, &v, &bits, 0, FP_RND_ZERO))
    FP_Set_FPR(iop, FP_FRT(iop), bits);
  // Clearing FR and FI after the conversion overrides anything it left in them, and happens even
  // when FRT was not written. VX and FEX are then derived from the final FPSCR.
  FPSCR_SetBit(iop, FPS_FR | FPS_FI, 0);
  Update_FPSCR_VX_FEX(iop);
  return 1;
}

}  // namespace

int core_fcfid_emul(IOPDesc* iop) {
  return from_integer(iop, Source::Signed, Target::Double, "fcfid::op_B");
}
int core_fcfidu_emul(IOPDesc* iop) {
  return from_integer(iop, Source::Unsigned, Target::Double, "fcfidu::op_B");
}
int core_fcfids_emul(IOPDesc* iop) {
  return from_integer(iop, Source::Signed, Target::Single, "fcfids::op_B");
}
int core_fcfidus_emul(IOPDesc* iop) {
  return from_integer(iop, Source::Unsigned, Target::Single, "fcfidus::op_B");
}

int core_fctid_emul(IOPDesc* iop) {
  return to_integer(iop, Source::Signed, 64, Rounding::FromFPSCR, "fctid::op_B");
}
// Truncation drops the fraction: 2.9 gives 2 and -2.9 gives -2, while fctid under round to nearest
// gives 3 and -3.
int core_fctidz_emul(IOPDesc* iop) {
  return to_integer(iop, Source::Signed, 64, Rounding::TowardZero, "fctidz::op_B");
}
int core_fctidu_emul(IOPDesc* iop) {
  return to_integer(iop, Source::Unsigned, 64, Rounding::FromFPSCR, "fctidu::op_B");
}
int core_fctiduz_emul(IOPDesc* iop) {
  return to_integer(iop, Source::Unsigned, 64, Rounding::TowardZero, "fctiduz::op_B");
}
// As a 32-bit conversion this passes through word_result, so the high half of FRT depends on the
// processor model.
int core_fctiw_emul(IOPDesc* iop) {
  return to_integer(iop, Source::Signed, 32, Rounding::FromFPSCR, "fctiw::op_B");
}
int core_fctiwz_emul(IOPDesc* iop) {
  return to_integer(iop, Source::Signed, 32, Rounding::TowardZero, "fctiwz::op_B");
}
int core_fctiwu_emul(IOPDesc* iop) {
  return to_integer(iop, Source::Unsigned, 32, Rounding::FromFPSCR, "fctiwu::op_B");
}
int core_fctiwuz_emul(IOPDesc* iop) {
  return to_integer(iop, Source::Unsigned, 32, Rounding::TowardZero, "fctiwuz::op_B");
}

int core_frsp_emul(IOPDesc* iop) {
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop));
  FP160 v;
  FP160_ConvertFromDP(&v, &b, "frsp::op_B");
  FP160_CheckNaN_Operand(&v, &v);  // flags SNaN or QNaN and quiets, so a signalling NaN sets VXSNAN
  uint64_t bits = 0;
  // The rounded single is kept in the FPR in double format: the double nearest 0.1,
  // 0x3FB999999999999A, becomes 0x3FB99999A0000000 under round to nearest. A zero answer leaves
  // FRT alone.
  if (FP160_Convert_to_32_as_DW(iop, &v, &bits, 0, FP_Rounding_Mode(iop)))
    FP_Set_FPR(iop, FP_FRT(iop), bits);
  return 1;
}

int core_frip_emul(IOPDesc* iop) { return round_integral(iop, FP_RND_PINF, "frip::op_B"); }
// Ties go away from zero: 2.5 gives 3.0 and -2.5 gives -3.0, where RN's round to nearest would
// give 2.0 and -2.0.
int core_frin_emul(IOPDesc* iop) { return round_integral(iop, FP_RND_NEAR_AWAY, "frin::op_B"); }
int core_friz_emul(IOPDesc* iop) { return round_integral(iop, FP_RND_ZERO, "friz::op_B"); }
int core_frim_emul(IOPDesc* iop) { return round_integral(iop, FP_RND_NINF, "frim::op_B"); }

// ---------------------------------------------------------------------------
// The instruction routines of the family.

namespace {
// The reason is spelled out, so fcfid and its record form report the same text; gates with a null
// reason report the mnemonic from the instruction table.
constexpr FP_Gate kBaseFcfid = {PO_BASE_FCFID_SUPPORTED, FP_NO_OPTION, "fcfid", nullptr, 0};
// Besides its option, this gate refuses the instruction in problem state when the PCR disables
// 2.05. The base gates have no such test.
constexpr FP_Gate kFcfidFamily = {PO_FCFID_SUPPORTED, FP_NO_OPTION, nullptr, nullptr,
                                  FP_GATE_PCR205};
constexpr FP_Gate kBaseFctid = {PO_BASE_FCTID_SUPPORTED, FP_NO_OPTION, nullptr, nullptr, 0};
constexpr FP_Gate kFctidFamily = {PO_FCTID_SUPPORTED, FP_NO_OPTION, nullptr, nullptr,
                                  FP_GATE_PCR205};
constexpr FP_Gate kFctiwFamily = {PO_FCTIW_SUPPORTED, FP_NO_OPTION, nullptr, nullptr,
                                  FP_GATE_PCR205};
constexpr FP_Gate kRoundIntegral = {PO_POWERPC_V203, FP_NO_OPTION, nullptr, nullptr, 0};
}  // namespace

// The second argument is the tag given to FRT: signed conversions to integer mark it ER_integer,
// unsigned ones ER_double_float, and the round-to-integral group leaves the old tag. The emulation
// routines above return 1 even when a result is withheld, and the record forms depend on that:
// FP_CR1_ON_RESULT would skip CR1 on 0.
FP_ARITH_PAIR(fcfid, ER_double_float, kBaseFcfid)
FP_ARITH_PAIR(fcfidu, ER_double_float, kFcfidFamily)
FP_ARITH_PAIR(fcfids, ER_single_float, kFcfidFamily)
FP_ARITH_PAIR(fcfidus, ER_single_float, kFcfidFamily)
FP_ARITH_PAIR(fctid, ER_integer, kBaseFctid)
FP_ARITH_PAIR(fctidz, ER_integer, kBaseFctid)
FP_ARITH_PAIR(fctidu, ER_double_float, kFctidFamily)
FP_ARITH_PAIR(fctiduz, ER_double_float, kFctidFamily)
FP_ARITH_PAIR(fctiw, ER_integer, FP_NO_GATE)
FP_ARITH_PAIR(fctiwz, ER_integer, FP_NO_GATE)
FP_ARITH_PAIR(fctiwu, ER_double_float, kFctiwFamily)
FP_ARITH_PAIR(fctiwuz, ER_double_float, kFctiwFamily)
FP_ARITH_PAIR(frsp, ER_single_float, FP_NO_GATE)
FP_ARITH_PAIR(frip, FP_TAG_KEEP, kRoundIntegral)
FP_ARITH_PAIR(frin, FP_TAG_KEEP, kRoundIntegral)
FP_ARITH_PAIR(friz, FP_TAG_KEEP, kRoundIntegral)
FP_ARITH_PAIR(frim, FP_TAG_KEEP, kRoundIntegral)
