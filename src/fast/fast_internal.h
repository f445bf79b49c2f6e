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

// The vector register words done outside the run's own code: lvsl, lvsr,
// vsldoi, the equality compares (vcmpequb, vcmpequh, vcmpequw and their
// record forms), vadduwm, the modulo packs vpkuhum and vpkuwum, vspltish
// and vspltisw, where `table` (the processor's instruction table) names the
// word's own routine. The run's conditions for vector words hold; GPRs are
// the thread's cells. 0 when not done (nothing changed); else
// FAST_VECTOR_DONE, with FAST_VECTOR_CR6 and the code for CR6 in the low
// four bits for a record form.
constexpr uint32_t FAST_VECTOR_DONE = 0x100, FAST_VECTOR_CR6 = 0x200;
uint32_t fast_vector_native(ThreadState* T, const InstrInfo* table, uint32_t word);

// The floating-point words fast mode computes on the host with the
// error-free arithmetic of fp/host_exact.h: a descriptor of the word's
// operation (an fpx::exact_op in the low byte), its form and the
// representation its target takes.
constexpr uint32_t FAST_FP_SINGLE = 1u << 8,  // rounded to single precision
    FAST_FP_SINGLE_INPUTS = 1u << 9,          // operands must be singles (the classic forms)
    FAST_FP_FMA = 1u << 10,                   // needs the host's FMA unit
    FAST_FP_INTEGER = 1u << 11,               // a conversion to integer (FPRF kept)
    FAST_FP_WORD = 1u << 12,                  // ... to a word
    FAST_FP_TRUNCATE = 1u << 13,              // ... rounded toward zero
    FAST_FP_UNSIGNED = 1u << 14;              // ... unsigned
constexpr int FAST_FP_TAG_SHIFT = 16;         // the target's representation_e
// The operands that take part, bit k for FRA (0), FRB (1) and FRC (2).
constexpr int FAST_FP_USES_SHIFT = 24;
// Settings of the run the computation reads (fast_fp_native's `run`):
// every exception sets FX (not only a new one); single-precision words take
// double operands as they are; the integer conversions write the bare
// integer (no processor option reshapes it, fpx::shape_integer); and they
// clear FPRF.
constexpr uint32_t FAST_FP_FORCE_FX = 1, FAST_FP_DP_INPUTS = 2, FAST_FP_PLAIN_INTEGER = 4,
                   FAST_FP_FPRF_ZERO = 8;
// Computes one such word (no record bit) on the host where operands and
// result allow it and FPSCR asks for round to nearest: the FPR, its access
// kind and representation, FPSCR (FI, FR, XX, FX, FPRF, VX, FEX) and the
// summary of what it changed, as the interpreter's routine of `record`
// leaves them. False, with nothing done, for any other case (the
// interpreter's routine then does it).
bool fast_fp_native(ThreadState* T, const InstrInfo* record, uint32_t word, uint32_t desc,
                    uint32_t run);
// The same for one word's descriptor fixed at build time (fast::Fp_Host),
// called through fast_fp_host: the run's own code makes one direct call, as
// to fast_fp_native, and its registers stay as they are.
using Fp_Host_Fn = bool (*)(ThreadState*, const InstrInfo*, uint32_t, uint32_t);
bool fast_fp_host(ThreadState* T, const InstrInfo* record, uint32_t word, Fp_Host_Fn compute,
                  uint32_t run);
// The FAST_FP_* settings of a run of T.
uint32_t fast_fp_settings(ThreadState* T);
