// What the fast-mode interpreters share: the handler numbers, the table of
// handler numbers by dispatch index, and the settings a run reads once.
#pragma once

#include <array>
#include <cstdint>

#include "fast/fast.h"

enum Fast_Op : uint8_t {
  FAST_FALLBACK = 0,
#define FAST_OP(name, form, primary, extended, record) FAST_##name,
#define FAST_OP_MORE(name, form, primary, extended, record)
#include "fast/fast_ops.def"
#undef FAST_OP
#undef FAST_OP_MORE
  FAST_OP_COUNT
};

// The handler number of every dispatch index, shared by the four
// interpreters (and their observing forms): constant data of the program.
extern const std::array<uint8_t, FAST_TABLE_ENTRIES> fast_op_table;
const uint8_t* Fast_Op_Table(void);
// Stores `op` into the 128 entries of the MD-form rotate with extended
// opcode `xo` and record bit `rc` (every mb, both sh[5] values).
void fast_fill_primary30(uint8_t* table, unsigned xo, unsigned rc, uint8_t op);

// Floating-point words inside a run (fast_fp.cpp). Whether the thread's
// floating-point facility is available with every check of the interpreter
// passing and nothing raised.
bool fast_fp_available(ThreadState* T);
// Runs a floating-point register word through the interpreter's routine on
// the thread's record, with CR and PC current in the thread; false, with
// nothing done, for a word that must run on the interpreter's full path.
bool fast_fp_call(ThreadState* T, uint32_t word);
