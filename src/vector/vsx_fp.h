// VSX binary floating point: the CR writes of the compares and tests and the
// per-lane steps the scalar and vector routines share.
//
// Lanes are numbered from the most significant end in every endian mode:
// doubleword 0 is bits 0-63, word 0 bits 0-31 (the vmx_dw / vmx_word helpers
// of vector/vsx_frame.h read them from a VRegValue).
#pragma once

#include <cstdint>

#include "isa/instr_info.h"
#include "registers/reg_cell.h"

struct IOPDesc;

extern "C" {

// CR field BF (instruction bits 6-8) = the low four bits of value, under the
// CR's implemented bits, with the field added to the CR's written bits.
void VSX_Set_CR_Field(IOPDesc* iop, uint32_t value);
// CR field 6 from a 128-bit compare result: 0b1000 when every bit is one,
// 0b0010 when every bit is zero, else 0b0000.
void VSX_Set_CR6(IOPDesc* iop, uint64_t dw0, uint64_t dw1);

}  // extern "C"

// ---------------------------------------------------------------------------
// Per-lane steps. Each takes the lane, the instruction, the low (ISA
// doubleword 1) and high (ISA doubleword 0) halves of VSR[XB] and the result
// value; it writes its own lane of the result, leaves the other lanes alone
// and returns the FP160 exception flags of the lane. A double source of lane n
// is doubleword n; a single source of a word lane n is word n, of a doubleword
// lane n word 2n.

// Double to signed/unsigned 64-bit integer, rounding toward zero.
uint32_t private_scvdpsxds(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result);
uint32_t private_scvdpuxds(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result);
// Double to signed/unsigned 32-bit integer, in both words of doubleword n.
uint32_t private_scvdpsxws(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result);
uint32_t private_scvdpuxws(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result);
// Single in word n to signed/unsigned 32-bit integer in word n.
uint32_t private_scvspsxws(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result);
uint32_t private_scvspuxws(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result);
// Single in word 2n to signed/unsigned 64-bit integer in doubleword n.
uint32_t private_scvspsxds(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result);
uint32_t private_scvspuxds(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result);
// Single in word 2n to double in doubleword n.
uint32_t private_scvspdp(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi, VRegValue* result);
// Double in doubleword n to single, in both words of doubleword n.
uint32_t private_scvdpsp(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi, VRegValue* result);

// Round the double of doubleword n (the single of word n) to an integral
// value under the mode (FP_RND_* code).
uint32_t private_srdpi(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi, uint32_t mode,
                       VRegValue* result);
uint32_t private_srspi(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi, uint32_t mode,
                       VRegValue* result);

// Ordered-compare predicates on IEEE values (+0 equals -0, NaNs compare false).
int dp_cmp_eq(uint64_t a, uint64_t b);
int dp_cmp_ge(uint64_t a, uint64_t b);
int dp_cmp_gt(uint64_t a, uint64_t b);
int sp_cmp_eq(uint32_t a, uint32_t b);
int sp_cmp_ge(uint32_t a, uint32_t b);
int sp_cmp_gt(uint32_t a, uint32_t b);

// Ordered compare of one lane: all ones or all zeros in the lane of the
// result; a NaN lane sets VXSNAN/VXVC as the ordered compares do.
typedef int (*VSX_DP_Predicate)(uint64_t a, uint64_t b);
typedef int (*VSX_SP_Predicate)(uint32_t a, uint32_t b);
uint32_t private_dp_cmp_ord(int lane, IOPDesc* iop, VSX_DP_Predicate pred, uint64_t xa_lo,
                            uint64_t xa_hi, VRegValue* result, uint64_t xb_lo, uint64_t xb_hi);
uint32_t private_sp_cmp_ord(int lane, IOPDesc* iop, VSX_SP_Predicate pred, uint64_t xa_lo,
                            uint64_t xa_hi, VRegValue* result, uint64_t xb_lo, uint64_t xb_hi);

// Vector fused multiply-add lanes: a x c (+/-) b per lane, dw0 before dw1 and
// word 0 before word 3; the OR of every lane's flags.
uint32_t VSX_Vector_DP_Madd(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                            const VRegValue& b, VRegValue* result);
uint32_t VSX_Vector_DP_Msub(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                            const VRegValue& b, VRegValue* result);
uint32_t VSX_Vector_DP_Nmadd(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                             const VRegValue& b, VRegValue* result);
uint32_t VSX_Vector_DP_Nmsub(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                             const VRegValue& b, VRegValue* result);
uint32_t VSX_Vector_SP_Madd(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                            const VRegValue& b, VRegValue* result);
uint32_t VSX_Vector_SP_Msub(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                            const VRegValue& b, VRegValue* result);
uint32_t VSX_Vector_SP_Nmadd(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                             const VRegValue& b, VRegValue* result);
uint32_t VSX_Vector_SP_Nmsub(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                             const VRegValue& b, VRegValue* result);
