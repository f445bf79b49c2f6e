// The frame of the classic floating-point instructions on the 32 floating-point
// registers: instruction fields, FPR access, the availability checks, the
// option gates, and the core and semantic layers that run an emulation routine.
//
// Three layers per instruction:
//   semantic_<mn>    the option gate, then core_<mn>, then the step to the next
//                    instruction (EXE_SUCCESS) or EXE_FAILURE with the PC kept;
//   core_<mn>        FP_INSTRUCTION_CHECK (availability, fresh FPSCR record),
//                    the emulation routine, CR1 for record forms, the target's
//                    representation tag, Update_FPSCR_Summary_Bits and the
//                    enabled-exception interrupt;
//   core_<mn>_emul   the bit-accurate result and its FPSCR effects.
//
// A family of instructions defines its routines in its own file with the
// FP_ARITH_* macros below, e.g.
//
//   static constexpr FP_Gate kSqrtGate = {PO_FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED,
//   PO_FSQRT_SUPPORTED,
//                                         "fsqrt: no general purpose support", "fsqrt",
//                                         FP_GATE_UCODE};
//   FP_ARITH_PAIR(fsqrt, ER_double_float, kSqrtGate)
//
// which defines core_fsqrt, core_fsqrt_dot, semantic_fsqrt and semantic_fsqrt_dot
// around core_fsqrt_emul (declared before the macro is used).
//
// FPR n is doubleword 0 (the more significant half, q_uval64[1]) of VSR n.
#pragma once

#include <cstdint>

#include "isa/instr_info.h"                // EXEStatus
#include "foundation/processor_options.h"  // PO_* for gates
#include "fp/fpscr.h"
#include "registers/reg_cell.h"

struct IOPDesc;
struct ThreadState;

// ---------------------------------------------------------------------------
// Instruction fields: those of the A form (FRT, FRA, FRB, FRC), BF of the
// compares and the record bit, read through isa/operands.h.

uint32_t FP_Word(const IOPDesc* iop);
uint32_t FP_FRT(const IOPDesc* iop);
uint32_t FP_FRA(const IOPDesc* iop);
uint32_t FP_FRB(const IOPDesc* iop);
uint32_t FP_FRC(const IOPDesc* iop);
uint32_t FP_BF(const IOPDesc* iop);
uint32_t FP_Rc(const IOPDesc* iop);

// ---------------------------------------------------------------------------
// FPR access. No register triggers; each read and write marks the register's
// access kind AC_FP (unless it is AC_BLANK).

// The 64-bit pattern of FPR n.
uint64_t FP_Get_FPR(IOPDesc* iop, uint32_t n);
// FPR n := value, low doubleword of VSR n := 0, then Update_FPR_Invalid_Map.
void FP_Set_FPR(IOPDesc* iop, uint32_t n, uint64_t value);
// The representation tag of VSR n.
representation_e FP_Get_Representation(IOPDesc* iop, uint32_t n);
void FP_Set_Representation(IOPDesc* iop, uint32_t n, representation_e tag);
// The silent consistency test of a tag against the record's operand length.
void FP_Check_Representation(IOPDesc* iop, representation_e tag);

// The rounding-mode code of a scalar emulation routine: FPSCR[RN], or 0 for a
// record that carries IT_VMX32.
uint32_t FP_Rounding_Mode(IOPDesc* iop);

// FPSCR bits first..last (0 = 0x80000000 of the 32-bit image) := value,
// through the FPSCR cache when it is open; set bits within the record's
// stickies mask are recorded.
void FPSCR_SetField(IOPDesc* iop, uint32_t first, uint32_t last, uint64_t value);
// VX from the invalid-operation causes, then FEX from the enable pairs; FX untouched.
void Update_FPSCR_VX_FEX(IOPDesc* iop);

// ---------------------------------------------------------------------------
// Double-precision emulation routines (each returns 1, also when an enabled
// exception withholds the result).

int core_fadd_emul(IOPDesc* iop);
int core_fsub_emul(IOPDesc* iop);
int core_fmul_emul(IOPDesc* iop);
int core_fdiv_emul(IOPDesc* iop);
int core_fmadd_emul(IOPDesc* iop);
int core_fmsub_emul(IOPDesc* iop);
int core_fnmadd_emul(IOPDesc* iop);
int core_fnmsub_emul(IOPDesc* iop);
int core_ftdiv_emul(IOPDesc* iop);
// The divide test of two double patterns: 8 | fg << 2 | fe << 1.
uint32_t FP_DP_Divide_Test(uint64_t a, uint64_t b);

// ---------------------------------------------------------------------------
// Availability checks (C linkage: other subsystems bind them weakly).

extern "C" {
// 1 when the instruction may use floating point, 0 after a facility-unavailable,
// floating-point-unavailable or soft-patch interrupt was raised.
int FP_ENABLED_CHECK(IOPDesc* iop);
// The start of every core routine: floating point configured, FP_ENABLED_CHECK,
// the soft-patch check, then a fresh FPSCR record. 1 or 0.
int FP_INSTRUCTION_CHECK(IOPDesc* iop);
// Exported for completeness; always 0.
int Process_DP_Input(void);
}

// The instruction's soft-patch check under the frame's conditions (a routine
// named by the record, not standalone): raises the soft-patch interrupt and
// answers 1 when it fires.
int FP_SoftPatch_Check(IOPDesc* iop);
// Whether the record is a load or a store (0 without a table entry).
int FP_Is_Load_Or_Store(const IOPDesc* iop);

// ---------------------------------------------------------------------------
// Gates.

enum : uint32_t {
  FP_GATE_PCR205 = 0x1,  // problem state with PCR bit 0x2: illegal instruction "2.0.5 is disabled"
  FP_GATE_UCODE = 0x2,   // CHECK_FOR_UCODE first (fdiv, fsqrt and their single forms)
};
constexpr int FP_NO_OPTION = -1;

struct FP_Gate {
  int option1;          // processor option that must be on, or FP_NO_OPTION
  int option2;          // second option, or FP_NO_OPTION
  const char* reason1;  // reason when option1 is off (null: the mnemonic)
  const char* reason2;  // reason when option2 is off (null: the mnemonic)
  uint32_t flags;       // FP_GATE_*
};
constexpr FP_Gate FP_NO_GATE = {FP_NO_OPTION, FP_NO_OPTION, nullptr, nullptr, 0};

// An unconfigured instruction: the fatal error "Stopping execution." under
// PO_STOP_ON_ILLEGAL_INSTRUCTION, else the illegal-instruction interrupt. Returns 0.
int FP_Unconfigured(IOPDesc* iop, const char* reason);
// 1 when option is on; otherwise FP_Unconfigured and 0.
int FP_Option_Gate(IOPDesc* iop, int option, const char* reason);
// The PCR-2.05 gate: in problem state with PCR bit 0x2 the illegal-instruction
// interrupt "2.0.5 is disabled" and 0 (no stop alternative).
int FP_PCR205_Gate(IOPDesc* iop);
// Options, then the PCR gate, when asked for. 1 when the instruction may run.
int FP_Check_Gate(IOPDesc* iop, const FP_Gate& gate);

// ---------------------------------------------------------------------------
// The arithmetic frame.

// Whether the double-precision arithmetic words compute their common case
// (round to nearest, moderate operands, normal result) on the host's double
// unit; off, every case takes the exact path. On by default; the tests turn
// it off to hold the two paths against each other.
extern bool fp_host_arithmetic;

typedef int (*FP_Emul_Routine)(IOPDesc* iop);
typedef int (*FP_Core_Routine)(IOPDesc* iop);

enum FP_CR1_Rule : uint32_t {
  FP_CR1_NONE = 0,       // no record form
  FP_CR1_ON_RESULT = 1,  // the _dot routine: CR1 when the emulation returned nonzero
  FP_CR1_IF_RC = 2,      // shared routine (fre, fre.): CR1 whenever Rc is 1
};
// tag < 0 leaves the target's representation alone.
constexpr int FP_TAG_KEEP = -1;

// The core routine: FP_INSTRUCTION_CHECK, emul, CR1, tag of FRT, summary bits,
// enabled-exception check. Returns emul's result, or 0 when a check failed or
// the enabled-exception interrupt was raised.
int FP_Core_Frame(IOPDesc* iop, FP_Emul_Routine emul, FP_CR1_Rule cr1, int tag);
// The semantic routine: gate, core, next PC.
EXEStatus FP_Semantic_Frame(IOPDesc* iop, const FP_Gate& gate, FP_Core_Routine core);
// The end of a core routine that does not use FP_Core_Frame: summary bits and
// the enabled-exception check; 1 when no interrupt was raised.
int FP_Finish(IOPDesc* iop);

// The two routines of an instruction: core_<mn> runs `emul` in the core frame
// with the CR1 rule and tag; semantic_<mn> runs the gate, then the core.
#define FP_ROUTINES(mn, emul, cr1, tag, gate)                                                 \
  extern "C" int core_##mn(IOPDesc* iop) { return FP_Core_Frame(iop, (emul), (cr1), (tag)); } \
  extern "C" EXEStatus semantic_##mn(IOPDesc* iop) {                                          \
    return FP_Semantic_Frame(iop, (gate), core_##mn);                                         \
  }

// One instruction with a record form, each with its own routines over
// core_<mn>_emul: core_<mn>, core_<mn>_dot, semantic_<mn>, semantic_<mn>_dot.
#define FP_ARITH_PAIR(mn, tag, gate)                        \
  FP_ROUTINES(mn, core_##mn##_emul, FP_CR1_NONE, tag, gate) \
  FP_ROUTINES(mn##_dot, core_##mn##_emul, FP_CR1_ON_RESULT, tag, gate)

// One instruction without a record form: core_<mn>, semantic_<mn>.
#define FP_ARITH_SINGLE(mn, tag, gate) FP_ROUTINES(mn, core_##mn##_emul, FP_CR1_NONE, tag, gate)

// Both forms in one pair of routines whose core tests Rc (fre, fre.):
// core_<mn>, semantic_<mn>.
#define FP_ARITH_SHARED_RC(mn, tag, gate) FP_ROUTINES(mn, core_##mn##_emul, FP_CR1_IF_RC, tag, gate)

// ---------------------------------------------------------------------------
// Floating-point loads and stores.

struct AXD;
// Reads the data descriptor's operand (bytes in memory order, the first byte
// most significant): 0 and *value on success, nonzero when the access failed.
uint32_t EA_Read_Memory_FPReg(IOPDesc* iop, uint64_t* value);
// Loads FRT from the data descriptor's address with the update rule of RA:
// 1 when loaded, 0 when the access failed (its interrupt queued).
int load_fp(IOPDesc* iop, uint32_t frt, uint32_t ra);
// Stores FRS (rounded to single for 4-byte records): 1 stored, 0 failed.
int store_fp(IOPDesc* iop, uint32_t frs, uint32_t ra);
// Translates both doublewords of a pair access; 0 or the failing status.
uint32_t fdp_translate(IOPDesc* iop, AXD* d);
