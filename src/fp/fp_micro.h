// Floating-point micro-operations: one element of a vector or vector-scalar
// floating-point instruction, computed exactly on FP160 values and rounded once.
//
// Every arithmetic member converts its operands, handles NaN operands itself,
// computes the exact result and rounds it through the library's final step,
// which updates the FPSCR (through the instruction's FPSCR cache when it is
// open). It writes its element through the result pointer and returns the
// element's FP160 exception flags (FP160_OVERFLOW ... FP160_EXP_ADJUSTED); the
// instruction ORs the flags of its elements and decides whether the target
// register may be written. The micro-operations never write a register.
//
// Minimum and maximum work on bit patterns and return FP160_SNAN or 0; the
// divide and square-root tests return CR field bits (8 | fg << 2 | fe << 1).
// Neither rounds nor touches the FPSCR.
//
// Also declared here: the scalar single-precision, integer-conversion,
// rounding, compare and graphics-estimate emulation routines of the classic
// floating-point instructions, and the single-precision operand rules that the
// estimate and square-root routines share.
#pragma once

#include <cstdint>

#include "fp/fp160.h"

struct IOPDesc;
struct ThreadState;

// ---------------------------------------------------------------------------
// Small operations on FP160 values shared by the family.

// Exponent all ones, carry bit cleared, quiet bit set; the rest of the payload kept.
void FP160_MakeQuietNaN(FP160* fp);
// Exponent all ones, nonzero fraction, quiet bit clear.
int FP160_IsSNaN(const FP160* fp);
// Flips the sign of any value that is not a NaN.
void FP160_NegateUnlessNaN(FP160* fp);

// ---------------------------------------------------------------------------
// Single precision. Vector forms on binary32 words; the _dp forms take and give
// double-format words that hold single-precision values. Multiply-add forms take
// the two factors first and the addend last: a * c + b.

uint32_t vmicro_sp_add(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b, uint32_t mode);
uint32_t vmicro_sp_sub(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b, uint32_t mode);
uint32_t vmicro_sp_mul(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b, uint32_t mode);
uint32_t vmicro_sp_div(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b, uint32_t mode);
uint32_t vmicro_sp_sqrt(IOPDesc* iop, uint32_t* result, uint32_t b, uint32_t mode);
uint32_t vmicro_sp_madd(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t c, uint32_t b,
                        uint32_t mode);
uint32_t vmicro_sp_msub(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t c, uint32_t b,
                        uint32_t mode);
uint32_t vmicro_sp_nmadd(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t c, uint32_t b,
                         uint32_t mode);
uint32_t vmicro_sp_nmsub(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t c, uint32_t b,
                         uint32_t mode);

uint32_t vmicro_sp_add_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t b, uint32_t mode);
uint32_t vmicro_sp_sub_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t b, uint32_t mode);
uint32_t vmicro_sp_mul_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t b, uint32_t mode);
uint32_t vmicro_sp_div_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t b, uint32_t mode);
uint32_t vmicro_sp_sqrt_dp(IOPDesc* iop, uint64_t* result, uint64_t b, uint32_t mode);
uint32_t vmicro_sp_madd_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t c, uint64_t b,
                           uint32_t mode);
uint32_t vmicro_sp_msub_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t c, uint64_t b,
                           uint32_t mode);
uint32_t vmicro_sp_nmadd_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t c, uint64_t b,
                            uint32_t mode);
uint32_t vmicro_sp_nmsub_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t c, uint64_t b,
                            uint32_t mode);
// Rounds a double-format value to single precision; writes *result only when the
// final step allows it.
uint32_t vmicro_sp_rnd_dp(IOPDesc* iop, uint64_t* result, uint64_t b, uint32_t mode);

// ---------------------------------------------------------------------------
// Double precision (binary64 patterns by pointer) and quad precision (two
// words, the low-order word first: q[0] low, q[1] holds sign and exponent).
// The rounded pattern is stored in every case, also when an enabled exception
// forbids the target write.

uint32_t vmicro_dp_add(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode);
uint32_t vmicro_dp_sub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode);
uint32_t vmicro_dp_mul(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode);
uint32_t vmicro_dp_div(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode);
uint32_t vmicro_dp_sqrt(IOPDesc* iop, uint64_t* result, const uint64_t* b, uint32_t mode);
uint32_t vmicro_dp_madd(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                        const uint64_t* b, uint32_t mode);
uint32_t vmicro_dp_msub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                        const uint64_t* b, uint32_t mode);
uint32_t vmicro_dp_nmadd(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                         const uint64_t* b, uint32_t mode);
uint32_t vmicro_dp_nmsub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                         const uint64_t* b, uint32_t mode);

uint32_t vmicro_qp_add(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode);
uint32_t vmicro_qp_sub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode);
uint32_t vmicro_qp_mul(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode);
uint32_t vmicro_qp_div(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode);
uint32_t vmicro_qp_sqrt(IOPDesc* iop, uint64_t* result, const uint64_t* b, uint32_t mode);
uint32_t vmicro_qp_madd(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                        const uint64_t* b, uint32_t mode);
uint32_t vmicro_qp_msub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                        const uint64_t* b, uint32_t mode);
uint32_t vmicro_qp_nmadd(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                         const uint64_t* b, uint32_t mode);
uint32_t vmicro_qp_nmsub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                         const uint64_t* b, uint32_t mode);

// ---------------------------------------------------------------------------
// Minimum, maximum and the divide and square-root tests (the IOPDesc is ignored).

uint32_t vmicro_sp_min(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b);
uint32_t vmicro_sp_max(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b);
uint32_t vmicro_dp_min(IOPDesc* iop, uint64_t* result, uint64_t* a, uint64_t* b);
uint32_t vmicro_dp_max(IOPDesc* iop, uint64_t* result, uint64_t* a, uint64_t* b);
uint32_t vmicro_sp_div_test(IOPDesc* iop, uint32_t a, uint32_t b);
uint32_t vmicro_dp_div_test(IOPDesc* iop, const uint64_t* a, const uint64_t* b);
uint32_t vmicro_sp_sqrt_test(IOPDesc* iop, uint32_t b);
uint32_t vmicro_dp_sqrt_test(IOPDesc* iop, const uint64_t* b);

// ---------------------------------------------------------------------------
// Scalar single-precision operand rules.

// 1 when the double pattern may enter a single-precision operation (model rule
// chosen by the processor's options), else 0.
int Representable_As_Single_FP(ThreadState* thread, uint64_t bits);
// bits unchanged when representable, else squeezed into single format (sign,
// low 8 bits of the exponent field, top 23 fraction bits) and widened back.
uint64_t Adjust_to_SP(IOPDesc* iop, uint64_t bits);
// The result of a two-operand single-precision instruction whose operands may
// not enter: 1 when *result holds a value to write, else 0.
int OutSP_SpecialVal_Process(IOPDesc* iop, uint64_t a, uint64_t b, uint64_t* result,
                             const char* name);
extern "C" int Process_SP_Input(void);

// ---------------------------------------------------------------------------
// Emulation routines of the classic instructions (each returns 1 when it
// completed; emul_compare_fp returns 0 for a record that is not a compare).

int core_fadds_emul(IOPDesc* iop);
int core_fsubs_emul(IOPDesc* iop);
int core_fmuls_emul(IOPDesc* iop);
int core_fdivs_emul(IOPDesc* iop);
int core_fmadds_emul(IOPDesc* iop);
int core_fmsubs_emul(IOPDesc* iop);
int core_fnmadds_emul(IOPDesc* iop);
int core_fnmsubs_emul(IOPDesc* iop);

int core_fcfid_emul(IOPDesc* iop);
int core_fcfidu_emul(IOPDesc* iop);
int core_fcfids_emul(IOPDesc* iop);
int core_fcfidus_emul(IOPDesc* iop);
int core_fctid_emul(IOPDesc* iop);
int core_fctidz_emul(IOPDesc* iop);
int core_fctidu_emul(IOPDesc* iop);
int core_fctiduz_emul(IOPDesc* iop);
int core_fctiw_emul(IOPDesc* iop);
int core_fctiwz_emul(IOPDesc* iop);
int core_fctiwu_emul(IOPDesc* iop);
int core_fctiwuz_emul(IOPDesc* iop);
int core_frsp_emul(IOPDesc* iop);
int core_frip_emul(IOPDesc* iop);
int core_frin_emul(IOPDesc* iop);
int core_friz_emul(IOPDesc* iop);
int core_frim_emul(IOPDesc* iop);

int emul_compare_fp(IOPDesc* iop);
int core_fexptes_emul(IOPDesc* iop);
int core_floges_emul(IOPDesc* iop);
