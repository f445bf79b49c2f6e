// What the fast-mode interpreters share: the handler numbers (one per
// FAST_OP row of fast/fast_ops.def), the table of handler numbers by
// dispatch index, and the floating-point calls.
#pragma once

#include <array>
#include <cstdint>

#include "fast/fast.h"

struct InstrInfo;

enum Fast_Op : uint8_t {
  FAST_FALLBACK = 0,
#define FAST_OP(record, ...) FAST_##record,
#define FAST_SAME(record, as)
#define FAST_ONLY(record, mask, value)
#include "fast/fast_ops.def"
#undef FAST_OP
#undef FAST_SAME
#undef FAST_ONLY
  FAST_OP_COUNT
};
static_assert((unsigned)FAST_OP_COUNT <= 256, "handler numbers are bytes");

// The handler number of every dispatch index, shared by the four
// interpreters (and their observing forms): constant data of the program.
extern const std::array<uint8_t, FAST_TABLE_ENTRIES> fast_op_table;
const uint8_t* Fast_Op_Table(void);
// The handler number of an instruction record's words (FAST_FALLBACK for a
// record no row names).
uint8_t Fast_Record_Op(int record);

// Floating-point words inside a run (fast_fp.cpp). Whether the thread's
// floating-point facility is available with every check of the interpreter
// passing and nothing raised.
bool fast_fp_available(ThreadState* T);
// Whether the VMX facility (vsx false) or the VSX facility is available
// with every check of the interpreter's quadword loads and stores passing.
bool fast_vector_available(ThreadState* T, bool vsx);
// Runs a floating-point or vector register word through the interpreter's
// routine on the thread's record, with CR and PC current in the thread;
// false, with nothing done, for a word that must run on the interpreter's
// full path or that decodes to a record the handler of its dispatch index
// does not serve.
bool fast_fp_call(ThreadState* T, uint32_t word);

// The double-precision arithmetic words fast mode computes on the host, and
// the conversion from a doubleword integer.
enum Fast_Fp_Op : uint8_t {
  FAST_FP_ADD,
  FAST_FP_SUB,
  FAST_FP_MUL,
  FAST_FP_DIV,
  FAST_FP_MADD,
  FAST_FP_MSUB,
  FAST_FP_NMADD,
  FAST_FP_NMSUB,
  FAST_FP_CFID,  // fcfid: FRB's signed integer (X form)
};
// Computes one such word (no record bit) with the host's arithmetic
// where operands and result lie well inside the normal range and FPSCR asks
// for round to nearest: the FPR, its access kind and representation, FPSCR
// (FI, FR, XX, FX, FPRF, VX, FEX) and the summary of what it changed, as the
// interpreter's routine of `record` leaves them. False, with nothing done,
// for any other case (the interpreter's routine then does it).
// force_fx: the processor sets FX on every exception, not only a new one.
bool fast_fp_native(ThreadState* T, const InstrInfo* record, uint32_t word, Fast_Fp_Op op,
                    bool force_fx);
