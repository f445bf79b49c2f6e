// The frame of the VSX instruction routines: vector-scalar register access by
// the register fields of the instruction word, the prerequisite check, the
// per-instruction FPSCR cache and its write-back, the rule that keeps a
// target unwritten after an enabled exception, the effective-address set-up
// of the loads and stores, and the data conversions of the loads and stores.
//
// Register values are VRegValue (registers/reg_cell.h): index 0 of every
// view is the least significant part, so ISA doubleword 0 is q_uval64[1],
// word element 0 is q_uval32[3] and byte element 0 is q_uval8[15]. Use the
// vsx_* element helpers below instead of indexing by hand.
//
// A VSX routine runs, in this order: its ISA-level gate (Check_PCR_V206 of
// fixedpoint/semantics.h or Check_PCR_V207 of processor/exception.h), reads
// its sources, VSX_Available_Check (or VMX_Available_Check of
// vector/vmx_frame.h), VSX_Cache_FPSCR, computes, writes the target (for a
// floating-point result only when Allow_Assignment allows it),
// VSX_Update_VX_FEX for floating-point arithmetic, VSX_Finish_FPSCR,
// iSET_NEXT_PC, and returns EXE_SUCCESS.
//
// VSX_Finish_FPSCR is the full end of the FPSCR cache of a VSX instruction:
// SET_FPSCR_FROM_CACHE (fp/fpscr.h: the merge under the instruction's
// fpscr_mask only), then Update_FPSCR_Summary_Bits (FPSCR_CHANGE) and the
// enabled-exception check (program interrupt when FEX and FE0/FE1). VSX
// floating-point routines end with VSX_Finish_FPSCR, never with
// SET_FPSCR_FROM_CACHE alone.
#pragma once

#include <cstdint>

#include "isa/instr_info.h"  // EXEStatus
#include "fp/fpscr.h"        // VSX_Cache_FPSCR, SET_FPSCR_FROM_CACHE, iGET_FPSCR, iSET_FPSCR
#include "registers/reg_cell.h"
#include "vector/vmx_frame.h"  // element helpers

struct IOPDesc;
struct ThreadState;

// ---------------------------------------------------------------------------
// Register numbers from the instruction word (bit 0 the most significant bit).

// XT (XS), XA, XB and XC of the XX forms: each extension bit (TX, AX, BX,
// CX) x 32 + the five-bit field; the XX1..XX3 forms have them where XX4 does.
using VSX_XX4_Form = OperandsOf<II_xxsel>;  // t, a, b, c
inline uint32_t VSX_XT_Number(uint32_t word) { return VSX_XX4_Form{word}.t(); }
inline uint32_t VSX_XA_Number(uint32_t word) { return VSX_XX4_Form{word}.a(); }
inline uint32_t VSX_XB_Number(uint32_t word) { return VSX_XX4_Form{word}.b(); }
inline uint32_t VSX_XC_Number(uint32_t word) { return VSX_XX4_Form{word}.c(); }
// XT/XS of the DQ forms (lxv, stxv): TX (bit 28) x 32 + T.
inline uint32_t VSX_XT_DQ_Number(uint32_t word) { return OperandsOf<II_lxv>{word}.vrt(); }
// VRT/VRS of the DS forms (lxsd, lxssp, stxsd, stxssp): always a VR, 32 + T.
inline uint32_t VSX_VRT_Number(uint32_t word) { return 32u + OperandsOf<II_lxsd>{word}.frt(); }

// Elements of a value, numbered from the most significant end: the vmx_*
// element helpers of vector/vmx_frame.h.

// ---------------------------------------------------------------------------
// Register access: direct, without register triggers.

// VSR n (0-63).
VRegValue GET_VSR(IOPDesc* iop, uint32_t n);
VRegValue GET_VSR_XA(IOPDesc* iop);
VRegValue GET_VSR_XB(IOPDesc* iop);
VRegValue GET_VSR_XC(IOPDesc* iop);
// XT, or XS of a store or move.
VRegValue GET_VSR_XT(IOPDesc* iop);

// Writes VSR n (low-order doubleword first), then the FPR-invalid map with
// dw1 and then dw0, then the transactional load hook when the instruction is
// a load. No register trigger fires; the value-assigned flag is untouched.
void SET_VSR(IOPDesc* iop, uint32_t n, uint64_t dw1, uint64_t dw0);
// The same for the VSR named by XT.
void SET_VSR_XT(IOPDesc* iop, uint64_t dw1, uint64_t dw0);
// The same for VR T (VSR 32 + T) of the DS forms.
void SET_VSR_VRT(IOPDesc* iop, uint64_t dw1, uint64_t dw0);

// ---------------------------------------------------------------------------
// Prerequisites.

// 1 when the instruction may go on; 0 after an interrupt was raised (the
// routine then returns EXE_FAILURE at once).
int VSX_Available_Check(IOPDesc* iop);
// The PCR_VSX test that the moves, xxspltib, xxperm and xxpermr make before
// their check: in problem state, unless the PCR is told not to disable
// VMX/VSX instructions, PCR_VSX set raises an illegal instruction. 1 / 0.
int VSX_PCR_VSX_Check(IOPDesc* iop);
// The option gate of the ISA 2.07 single-precision scalar instructions and
// of the word loads and stores: without PO_EXTENDED_VSX_INSTRUCTIONS_SUPPORTED
// it stops the run ("Stopping execution.") under PO_STOP_ON_ILLEGAL_INSTRUCTION
// or else raises an illegal instruction named after the mnemonic; returns 0
// then, else 1. Callers run Check_PCR_V206 first where their family needs it.
int VSX_Extended_Instructions_Check(IOPDesc* iop);

// ---------------------------------------------------------------------------
// FPSCR.

// FPSCR bits first..last (0-31 from the most significant bit of the 32-bit
// image) take the right-justified value; through the cache while it is open.
void iSET_FPSCR_Bits(IOPDesc* iop, int first, int last, uint64_t value);
// Recomputes FPSCR[VX] and FPSCR[FEX] after a floating-point operation.
void VSX_Update_VX_FEX(IOPDesc* iop);
// FPSCR[RN] through the cache: 0 nearest, 1 toward zero, 2 +inf, 3 -inf.
uint32_t VSX_Rounding_Mode(IOPDesc* iop);
// 1 when a result may be written: conditions selects which FP160 exception
// flags (0x01 overflow, 0x02 underflow, 0x04 inexact, 0x10 invalid, 0x20 zero
// divide, 0x80 SNaN) keep the target when their enable is set.
int Allow_Assignment(IOPDesc* iop, uint32_t conditions, uint32_t flags);
// Closes the FPSCR cache of a VSX instruction: merge, summary bits and
// FPSCR_CHANGE, enabled-exception interrupt. Nothing for instructions that
// do not use the cache.
void VSX_Finish_FPSCR(IOPDesc* iop);

// ---------------------------------------------------------------------------
// Loads and stores.

// Sets up data_axd for EA = (RA|0) + offset (GPR read with its triggers):
// ea, start_ea, reported_ea and actual_ea (32 bits when MSR[SF] = 0),
// register_size. The caller sets func and length first.
void EA_gen_vsx_loads_stores(IOPDesc* iop, uint32_t ra, uint64_t offset);
// Whether a data access of this kind (MMU_LOAD / MMU_STORE) byte-reverses
// register data: PO_LE_REVERSE_REG and a little-endian access.
int VSX_LE_Reverse(IOPDesc* iop, uint32_t func);
// Exported for code outside the instruction routines (C linkage).
extern "C" {
// 1 when ea is a multiple of 4 but not of 8.
int Is_EA_Odd_Word_Aligned(uint64_t ea);
// The register image of a big-endian memory image of N bytes, and back:
// 16 bytes for the lxvd2x/lxvw4x (stxvd2x/stxvw4x) records, the first 8
// bytes into both doublewords for lxvdsx, else 8 or 4 bytes in doubleword 0.
void VSX_Load_Data_To_Reg(IOPDesc* iop, const uint8_t* bytes, int n);
void VSX_Prepare_Store_Data(IOPDesc* iop, uint8_t* bytes, int n);
}

// Shared access routines (return EXEStatus).
EXEStatus SIM_load_scalar(IOPDesc* iop, int n);
EXEStatus SIM_store_scalar(IOPDesc* iop, int n);
EXEStatus SIM_load_vector(IOPDesc* iop, int n);
EXEStatus SIM_store_vector(IOPDesc* iop, int n);
EXEStatus SIM_load_vector_elements(IOPDesc* iop, int n);
EXEStatus SIM_store_vector_elements(IOPDesc* iop, int n);
EXEStatus SIM_load_scalar_DS(IOPDesc* iop, int n);
EXEStatus SIM_store_scalar_DS(IOPDesc* iop, int n);
EXEStatus SIM_load_scalar_integer(IOPDesc* iop, int n);
EXEStatus SIM_store_scalar_integer(IOPDesc* iop, int n);
