// The frame of the VMX instruction routines (and of the later vector
// additions that work on vector registers): the prerequisite check, vector
// register access by the fields of the instruction word, bit fields and
// shifts of 128-bit values, VSCR[SAT] and CR field 6 bookkeeping, the
// single-precision denormal flush, and the rule that decides when a vector's
// 16 bytes are reversed between memory and register in little-endian mode.
//
// Register values are VRegValue (registers/reg_cell.h): two doublewords, the
// low-order one (ISA doubleword 1, bits 64-127) first, so q_uval64[1] is ISA
// doubleword 0, word element 0 is q_uval32[3] and byte element 0 is
// q_uval8[15]. Use the vmx_* element helpers below instead of indexing by
// hand. VR n is VSR 32 + n.
//
// A routine built on the frame runs, in this order: its family gates (for
// example Check_PCR_V206, declared in fixedpoint/semantics.h), then
// VMX_Available_Check (return EXE_FAILURE at once when a gate answers 0);
// Fetch_VRA/B/C; compute; SET_VR; VMX_Set_SAT / VMX_Set_CR6 where the
// instruction says so; iSET_NEXT_PC; return EXE_SUCCESS.
#pragma once

#include <cstdint>

#include "isa/instr_info.h"      // EXEStatus, InstrInfo
#include "processor/iop_desc.h"  // IOPDesc
#include "isa/operands.h"
#include "fixedpoint/semantics.h"  // Check_PCR_V206, HTM_SmodeUndefTargetVmx
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/reg_cell.h"
#include "registers/registers.h"  // iSET_NEXT_PC, iGET_MSR, SET_CR_Field

// VSCR bits.
constexpr uint32_t VSCR_SAT_BIT = 0x00000001u;
constexpr uint32_t VSCR_NONJAVA_BIT = 0x00010000u;

// The PCR bit that turns vector instructions off in problem state.
constexpr uint64_t VMX_PCR_VEC_DISABLE = 0x8000000000000000ull;

// ---------------------------------------------------------------------------
// Instruction fields (bit 0 the most significant bit of the word).

// The register fields of the VA form; the VX and VC forms have VRT (VRS),
// VRA and VRB in the same places. Other fields through isa/operands.h.
using VMX_VA_Form = OperandsOf<II_vperm>;  // vt, va, vb, vc
inline uint32_t VMX_VRT(uint32_t word) { return VMX_VA_Form{word}.vt(); }
inline uint32_t VMX_VRA(uint32_t word) { return VMX_VA_Form{word}.va(); }
inline uint32_t VMX_VRB(uint32_t word) { return VMX_VA_Form{word}.vb(); }
inline uint32_t VMX_VRC(uint32_t word) { return VMX_VA_Form{word}.vc(); }
// The record bit of the VC forms (Rc, bit 21), which is no operand field.
inline uint32_t VMX_Rc(uint32_t word) { return operand_field::Bits<21, 1>(word); }

// ---------------------------------------------------------------------------
// Elements of a value, numbered from the most significant end.

inline uint64_t vmx_dw(const VRegValue& v, unsigned i) { return v.q_uval64[1 - (i & 1)]; }
inline uint32_t vmx_word(const VRegValue& v, unsigned i) { return v.q_uval32[3 - (i & 3)]; }
inline uint16_t vmx_half(const VRegValue& v, unsigned i) { return v.q_uval16[7 - (i & 7)]; }
inline uint8_t vmx_byte(const VRegValue& v, unsigned i) { return v.q_uval8[15 - (i & 15)]; }
inline void vmx_set_dw(VRegValue& v, unsigned i, uint64_t x) { v.q_uval64[1 - (i & 1)] = x; }
inline void vmx_set_word(VRegValue& v, unsigned i, uint32_t x) { v.q_uval32[3 - (i & 3)] = x; }
inline void vmx_set_half(VRegValue& v, unsigned i, uint16_t x) { v.q_uval16[7 - (i & 7)] = x; }
inline void vmx_set_byte(VRegValue& v, unsigned i, uint8_t x) { v.q_uval8[15 - (i & 15)] = x; }
// Element i of width W bits (8, 16, 32 or 64).
template <unsigned W>
inline uint64_t vmx_element(const VRegValue& v, unsigned i) {
  if constexpr (W == 8)
    return vmx_byte(v, i);
  else if constexpr (W == 16)
    return vmx_half(v, i);
  else if constexpr (W == 32)
    return vmx_word(v, i);
  else
    return vmx_dw(v, i);
}
template <unsigned W>
inline void vmx_set_element(VRegValue& v, unsigned i, uint64_t x) {
  if constexpr (W == 8)
    vmx_set_byte(v, i, (uint8_t)x);
  else if constexpr (W == 16)
    vmx_set_half(v, i, (uint16_t)x);
  else if constexpr (W == 32)
    vmx_set_word(v, i, (uint32_t)x);
  else
    vmx_set_dw(v, i, x);
}
// A value from ISA doubleword 0 (high) and doubleword 1 (low).
inline VRegValue vmx_make(uint64_t high, uint64_t low) {
  VRegValue v;
  v.q_uval64[1] = high;
  v.q_uval64[0] = low;
  return v;
}
// Byte i exchanged with byte 15 - i.
inline VRegValue vmx_reverse_bytes(const VRegValue& v) {
  VRegValue r;
  for (int i = 0; i < 16; ++i) r.q_uval8[i] = v.q_uval8[15 - i];
  return r;
}

// ---------------------------------------------------------------------------
// Prerequisites.

// A processor option (PO_*) of the instruction's processor.
inline bool VMX_Option(IOPDesc* iop, int po) { return iop->T->processor->options[po] != 0; }

// 1 when the instruction may run; 0 when an interrupt was raised (hypervisor
// facility unavailable, PCR bit 0 in problem state, vector unavailable, or a
// soft-patch hit on an instruction that is neither a load nor a store).
int VMX_Available_Check(IOPDesc* iop);
// Check_PCR_V206 (iop): 1 when allowed, 0 after the illegal-instruction
// interrupt "2.0.6  is disabled" (PCR mask 0x4 in problem state). It is the
// fixed-point frame's gate, declared in fixedpoint/semantics.h; call it first
// and VMX_Available_Check second.

// The element-order rule: 1 when the 16 bytes of a vector are reversed end
// for end between memory and register for the access kind in data_axd.func.
int VMX_LE_Reverse_Needed(IOPDesc* iop);
// The same rule for a given access kind (MMU_LOAD, MMU_STORE).
int VMX_LE_Reverse_Needed_For(IOPDesc* iop, uint32_t func);

// ---------------------------------------------------------------------------
// Register access: direct, without register triggers.

inline VRegValue Fetch_VR(IOPDesc* iop, uint32_t n) { return iop->T->xx_vsxr[32 + (n & 31)].value; }
inline VRegValue Fetch_VRA(IOPDesc* iop) { return Fetch_VR(iop, VMX_VRA(iop->instbody)); }
inline VRegValue Fetch_VRB(IOPDesc* iop) { return Fetch_VR(iop, VMX_VRB(iop->instbody)); }
inline VRegValue Fetch_VRC(IOPDesc* iop) { return Fetch_VR(iop, VMX_VRC(iop->instbody)); }
// The current VRT (the old target of the insert forms, the source of a store).
inline VRegValue Fetch_VRT(IOPDesc* iop) { return Fetch_VR(iop, VMX_VRT(iop->instbody)); }

// Writes VR n (0-31) from its low-order (ISA doubleword 1) and high-order
// doublewords, then Update_FPR_Invalid_Map with 32 + n and the low
// doubleword. No write trigger fires; the value-assigned flag is untouched.
void SET_VR(IOPDesc* iop, uint32_t n, uint64_t low, uint64_t high);
inline void SET_VR(IOPDesc* iop, uint32_t n, const VRegValue& v) {
  SET_VR(iop, n, v.q_uval64[0], v.q_uval64[1]);
}
// VR[VRT] of the instruction word.
inline void SET_VRT(IOPDesc* iop, const VRegValue& v) { SET_VR(iop, VMX_VRT(iop->instbody), v); }

// ---------------------------------------------------------------------------
// 128-bit values: bit 0 the most significant. The uint64_t[2] forms take the
// value as two doublewords, low-order first (the layout of VRegValue).

// Bits first..last (0 <= first <= last <= 127, at most 64 bits), right-justified.
uint64_t Get_Bits128(const uint64_t v[2], int first, int last);
inline uint64_t Get_Bits128(const VRegValue& v, int first, int last) {
  return Get_Bits128(v.q_uval64, first, last);
}
// Bits first..last receive the low (last - first + 1) bits of x; other bits unchanged.
void Set_Bits128(uint64_t v[2], int first, int last, uint64_t x);
inline void Set_Bits128(VRegValue& v, int first, int last, uint64_t x) {
  Set_Bits128(v.q_uval64, first, last, x);
}
// Logical shifts in place; n <= 0 leaves the value unchanged, n >= 128 gives 0.
void Shift128_Left(uint64_t v[2], int n);
void Shift128_Right(uint64_t v[2], int n);
inline void Shift128_Left(VRegValue& v, int n) { Shift128_Left(v.q_uval64, n); }
inline void Shift128_Right(VRegValue& v, int n) { Shift128_Right(v.q_uval64, n); }

// ---------------------------------------------------------------------------
// Status.

// VSCR[SAT] and VSCR_CHANGE[SAT] set (sticky), under the cells' implemented bits.
void VMX_Set_SAT(IOPDesc* iop);
// CR field 6 = the low four bits of v, under the CR implemented bits; the
// field is added to the CR's written bits.
void VMX_Set_CR6(IOPDesc* iop, uint32_t v);
// A single-precision denormal becomes the zero of its sign; other values unchanged.
inline void VMX_Flush_SP_Denorm(uint32_t& v) {
  if ((v & 0x7F800000u) == 0 && (v & 0x007FFFFFu) != 0) v &= 0x80000000u;
}
inline void VMX_Flush_SP_Denorm(uint32_t* v) { VMX_Flush_SP_Denorm(*v); }
// VSCR[NJ] of the thread (no trigger).
inline bool VMX_NJ(IOPDesc* iop) { return (iop->T->_VSCR.value & VSCR_NONJAVA_BIT) != 0; }

// ---------------------------------------------------------------------------
// Memory.

// Store of data_axd.length bytes of value (low-order bytes, most significant
// first): translation for a store, then the write. 0 on success.
uint32_t EA_Write_Memory_Reg(IOPDesc* iop, uint64_t value);
// Places n bytes given in memory order into VR[VRT] (n = 16, or 1/2/4/8 as
// the element that data_axd.ea selects, the rest 0), applies the
// element-order rule for data_axd.func, writes with SET_VR and runs the
// transactional load hook for a load. No prerequisite check, no PC advance.
void VMX_Load_Data_To_Reg(IOPDesc* iop, const uint8_t* bytes, int n);
// Writes into bytes, in memory order, the store image of VR[VRS] (reversed
// under the element-order rule for data_axd.func): all 16 bytes (n = 16) or
// the n-byte element that data_axd.ea selects (n = 1, 2, 4, 8).
void VMX_Prepare_Store_Data(IOPDesc* iop, uint8_t* bytes, int n);
