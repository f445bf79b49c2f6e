// The frame of the decimal floating-point instructions: the prologue that
// decides whether a DFP instruction may run, the FPR and FPR-pair access, the
// change record of the FPSCR, and the driver that runs one instruction around
// exactly one entry point of the decimal library.
//
// Every DFP routine is a thin frame:
//   gates (dcffix, dtstsfi: architecture level) -> DFP_ENABLED_CHECK ->
//   (dcffixq: option gate) -> context set-up -> operand reads -> library call
//   -> target write when the library asks for it -> FPSCR_CHANGE and FPSCR
//   -> CR field BF (compares and tests) or CR1 (record forms)
//   -> floating-point enabled exception -> next PC.
//
// A decimal128 operand or result lives in an FPR pair: for a register field n
// the even register n & ~1 holds the high-order doubleword, the next register
// the low-order one. FPR n is doubleword 0 (q_uval64[1]) of VSR n.
#pragma once

#include <cstdint>

#include "decimal/dfp_lib.h"
#include "isa/instr_info.h"  // EXEStatus
#include "isa/operands.h"

struct IOPDesc;

// ---------------------------------------------------------------------------
// The three routines of the frame.

extern "C" {
// The prologue of every DFP routine: DFP configured, FP_ENABLED_CHECK, the
// soft-patch input check of the record. Nonzero when the instruction may run,
// zero when an interrupt was raised or one is already pending.
int DFP_ENABLED_CHECK(IOPDesc* iop);
}

// Writes FPSCR_CHANGE from the new FPSCR image and the bits the operation
// defined: the image's exception bits replaced by the ones this operation
// signalled, VX, FEX and FX recomputed from those.
void DFP_Update_FPSCR(IOPDesc* iop, uint64_t fpscr, uint64_t changed);

// FPR n := value[0], FPR n + 1 := value[1] (doubleword 1 of both VSRs := 0),
// with the FPR-invalid map; n is the even register. No access kinds, no triggers.
void SET_FPR_Pair(IOPDesc* iop, uint32_t n, const uint64_t value[2]);

// ---------------------------------------------------------------------------
// The driver.

// Where an operand comes from, or where the result goes.
enum DFP_Reg_Kind : uint8_t {
  DFP_REG_NONE = 0,  // no register (an immediate field, or a compare's CR field)
  DFP_REG_FPR = 1,   // one FPR
  DFP_REG_PAIR = 2,  // an FPR pair (decimal128)
};

// What a routine does beyond the frame as run for dadd.
enum : uint32_t {
  DFP_F_CR1 = 0x0001,             // record form: CR1 := FX FEX VX OX of the library's image
  DFP_F_CTX_RECORD = 0x0002,      // recordForm = 1 in the context (dadd., dsub., dmul., ddiv.)
  DFP_F_CR_BF = 0x0004,           // compare or test: CR field BF := FPCC of the new FPSCR
  DFP_F_NO_FPSCR = 0x0008,        // the FPSCR and FPSCR_CHANGE stay as they are
  DFP_F_GATE_PCR205 = 0x0010,     // problem state with PCR 0x2: illegal "2.0.5 is disabled"
  DFP_F_GATE_PCR207 = 0x0020,     // problem state with PCR 0x8: illegal "2.0.7  is disabled"
  DFP_F_GATE_V202 = 0x0040,       // needs PO_POWERPC_V202 (dcffixq)
  DFP_F_UNDEFINED_FRFI = 0x0080,  // undefinedFRFI from PO_DFP_DCTDP_DCFFIXQ_UNDEFINED_FR_FI
  DFP_F_CLEAR_FRFI = 0x0100,      // dctdp: FR and FI cleared in the image, set in the changed bits
  DFP_F_FRFI_OPTION =
      0x0200,  // dcffixq: the same after a written result, under PO_DFP_DCTFIX_LEAVES_FPRF_ZERO
  DFP_F_FPRF_OPTION = 0x0400,  // dctfix(q): FPRF likewise under PO_DFP_DCTFIX_LEAVES_FPRF_ZERO
};

// The library call of one instruction: w is the instruction word (for its
// immediate fields), a and b the operands read by the frame (word 0 the FPR
// or the even register of a pair), out the result words.
typedef void (*DFP_Call)(uint32_t w, const uint64_t* a, const uint64_t* b, uint64_t* out,
                         DFP_Context* context);

struct DFP_Shape {
  DFP_Reg_Kind a;       // FRA / FRAp
  DFP_Reg_Kind b;       // FRB / FRBp
  DFP_Reg_Kind target;  // FRT / FRTp, NONE for compares and tests
  uint32_t flags;       // DFP_F_*
};

// Runs one DFP instruction (every step of the frame) around `call`.
EXEStatus DFP_Execute(IOPDesc* iop, const DFP_Shape& shape, DFP_Call call);
