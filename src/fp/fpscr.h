// The FPSCR model: bit names, the per-instruction view of the register (with its
// optional private copy, the FPSCR cache), the set/clear rules with their summary
// bits, CR1, and the soft-patch map of registers that hold single-precision
// denormals with its input checks.
#pragma once

#include <cstdint>

struct IOPDesc;

typedef uint64_t FPSCR_Value_type;

// Bit n counted from the most significant bit of the low word.
#define FPS_BIT_MASK(bit) (0x80000000u >> (bit))

#define FPS_FX 0x80000000u
#define FPS_FEX 0x40000000u
#define FPS_VX 0x20000000u
#define FPS_OX 0x10000000u
#define FPS_UX 0x08000000u
#define FPS_ZX 0x04000000u
#define FPS_XX 0x02000000u
#define FPS_VXSNAN 0x01000000u
#define FPS_VXISI 0x00800000u
#define FPS_VXIDI 0x00400000u
#define FPS_VXZDZ 0x00200000u
#define FPS_VXIMZ 0x00100000u
#define FPS_VXVC 0x00080000u
#define FPS_FR 0x00040000u
#define FPS_FI 0x00020000u
#define FPS_C 0x00010000u
#define FPS_FL 0x00008000u
#define FPS_FG 0x00004000u
#define FPS_FE 0x00002000u
#define FPS_FU 0x00001000u
#define FPS_VXSOFT 0x00000400u
#define FPS_VXSQRT 0x00000200u
#define FPS_VXCVI 0x00000100u
#define FPS_VE 0x00000080u
#define FPS_OE 0x00000040u
#define FPS_UE 0x00000020u
#define FPS_ZE 0x00000010u
#define FPS_XE 0x00000008u
#define FPS_NI 0x00000004u
#define FPS_RN 0x00000003u
#define FPS_RND_ZERO 1u
#define FPS_RND_PINF 2u
#define FPS_RND_NINF 3u

#define FPS_FPRF 0x0001F000u
#define FPS_FPCC 0x0000F000u
#define FPS_ANY_VX 0x01F80700u
#define FPS_EXCEPTIONS 0x1FF80700u
#define FPS_ENABLES 0x000000F8u
#define FPS_CONTROL 0x000000FFu
#define FPSCR_CONTROL 0x000000FFu
#define FPS_STATUS 0xFFFFFF00u
#define FPSCR_STICKY 0xFFF80700u
#define FPSCR_TRANSIENT 0x0007F800u
// Decimal rounding mode: value bits 32 to 34.
#define FPS_DRN 0x0000000700000000ull

// FPSCR[VX]: set while any invalid-operation cause is set, clear otherwise.
inline uint64_t fpscr_with_vx(uint64_t f) {
  return (f & FPS_ANY_VX) ? f | FPS_VX : f & ~(uint64_t)FPS_VX;
}
// Whether one of the five exceptions FEX summarises is set with its enable:
// VX, OX, UX, ZX and XX lie 22 bits above VE, OE, UE, ZE and XE.
static_assert(FPS_VX >> 22 == FPS_VE && FPS_OX >> 22 == FPS_OE && FPS_UX >> 22 == FPS_UE &&
              FPS_ZX >> 22 == FPS_ZE && FPS_XX >> 22 == FPS_XE);
inline bool fpscr_enabled_exception(uint64_t f) { return ((f >> 22) & f & FPS_ENABLES) != 0; }
// FPSCR[VX] and [FEX] recomputed from what they summarise.
inline uint64_t fpscr_summarised(uint64_t f) {
  f = fpscr_with_vx(f);
  return fpscr_enabled_exception(f) ? f | FPS_FEX : f & ~(uint64_t)FPS_FEX;
}

// The bits an instruction may record as sticky: FX and the exception bits.
#define FPS_STICKIES_RECORDABLE 0x9FF80700u

// The FPSCR as the instruction sees it (cached copy, or the register after its read triggers).
uint64_t iGET_FPSCR(IOPDesc* iop);
// Stores the FPSCR for the instruction; returns 1.
int32_t iSET_FPSCR(IOPDesc* iop, uint64_t value);
void FPSCR_SetBit(IOPDesc* iop, uint64_t bits, uint32_t set);
void FPSCR_SetMasked(IOPDesc* iop, uint64_t value, uint64_t mask);
void Update_FPSCR_Summary_Bits(IOPDesc* iop);
void Set_CR1_From_FPSCR(IOPDesc* iop);
void VSX_Cache_FPSCR(IOPDesc* iop);
void SET_FPSCR_FROM_CACHE(IOPDesc* iop);
// Invalid-conversion results of the integer conversions: 1 with *result written, 0 when VE
// withholds it.
uint32_t FloatConvertToSignedInteger_Invalid(IOPDesc* iop, uint64_t* result, uint32_t sign);
uint32_t FloatConvertToUnsignedInteger_Invalid(IOPDesc* iop, uint64_t* result, uint32_t sign);
// Writes FPRF (the code is the 5-bit class) with the sticky-bit bookkeeping.
void FPSCR_Set_FPRF(IOPDesc* iop, uint64_t code);

// ---------------------------------------------------------------------------
// Soft-patch map of single-precision denormals (FPR_INVALID_MAP, bit 63 - n for VSR n).

typedef uint64_t FPR_Invalid_Map;
constexpr int FPRIM_Bits = 64;

void Update_FPR_Invalid_Map(IOPDesc* iop, uint32_t reg, uint64_t value);
int Check_Dirty_FPR_Invalid_Map(IOPDesc* iop, int count, ...);
int DirtyAndExponentInRange(int flagged_a, int flagged_b, uint64_t a, uint64_t b);

// Input checks named by the instruction table (C linkage, as the table binds them).
extern "C" {
int spatchin__FRA(IOPDesc* iop);
int spatchin__Double_FRA(IOPDesc* iop);
int spatchin__FRA_FRB(IOPDesc* iop);
int spatchin__FRA_Double_FRB(IOPDesc* iop);
int spatchin__Double_FRA_FRB(IOPDesc* iop);
int spatchin__FRB(IOPDesc* iop);
int spatchin__Double_FRB(IOPDesc* iop);
int spatchin_drossel__FRB(IOPDesc* iop);
int spatchin__FRA_FRB_Scaler_Div(IOPDesc* iop);
int spatchin_lumet__FRA_FRB_Scaler_Div(IOPDesc* iop);
int spatchin__fcmp(IOPDesc* iop);
int spatchin__fcmp_partial_support(IOPDesc* iop);
int spatchin__VSA_VSB(IOPDesc* iop);
int spatchin__VSA_VSB_Scaler_Div(IOPDesc* iop);
int spatchin_lumet__VSA_VSB_Scaler_Div(IOPDesc* iop);
int spatchin__VSA_VSB_Vector_Div(IOPDesc* iop);
int spatchin_lumet__VSA_VSB_Vector_Div(IOPDesc* iop);
int spatchin__vcmp(IOPDesc* iop);
int spatchin__VSA_VSB_VSC(IOPDesc* iop);
int spatchin__VSB(IOPDesc* iop);
int spatchin__VSA_VSB_VST(IOPDesc* iop);
int spatchin__VRA_VRB(IOPDesc* iop);
int spatchin_drossel__VRA(IOPDesc* iop);
int spatchin_drossel__VRB(IOPDesc* iop);
int spatchin_drossel__VRA_VRB(IOPDesc* iop);
int spatchin_drossel__VRA_VRB_VRC(IOPDesc* iop);
int spatchin_drossel__VST(IOPDesc* iop);
int spatchin__FRS(IOPDesc* iop);
int spatchin__FRS_Word(IOPDesc* iop);
int spatchin__XS(IOPDesc* iop);
int spatchin__XS_Word(IOPDesc* iop);
int spatchin__XS_Q(IOPDesc* iop);
int spatchin__VRA(IOPDesc* iop);
int spatchin__VRB(IOPDesc* iop);
int spatchin__VRA_VRB_VRC(IOPDesc* iop);
int spatchin__VST(IOPDesc* iop);
int spatchin_drossel__VSB(IOPDesc* iop);
}  // extern "C"
