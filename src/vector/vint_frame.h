// Shared frame of the vector integer routines (base VMX arithmetic, the
// doubleword and quadword operations, the ISA 2.07 and 3.0 integer additions):
// typed element access numbered from the most significant end, saturation,
// the per-family gates and the run frame that every routine goes through.
// Private to the vector folder.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "isa/instr_info.h"
#include "processor/iop_desc.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "processor/exception.h"
#include "vector/vmx_frame.h"

namespace vint {

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using s8 = int8_t;
using s16 = int16_t;
using s32 = int32_t;
using s64 = int64_t;
using u128 = unsigned __int128;

// ---------------------------------------------------------------------------
// Elements of type T (1, 2, 4 or 8 bytes, signed or not); element 0 is the
// most significant. The cell keeps the low-order bytes first, so element i
// lives at byte offset (lanes - 1 - i) * size.

template <typename T>
constexpr unsigned lanes = 16 / sizeof(T);

template <typename T>
inline T get(const VRegValue& v, unsigned i) {
  T x;
  std::memcpy(&x, reinterpret_cast<const unsigned char*>(&v) + (lanes<T> - 1 - i) * sizeof(T),
              sizeof(T));
  return x;
}

template <typename T>
inline void put(VRegValue& v, unsigned i, T x) {
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + (lanes<T> - 1 - i) * sizeof(T), &x, sizeof(T));
}

inline VRegValue zero() {
  VRegValue v;
  v.q_uval64[0] = 0;
  v.q_uval64[1] = 0;
  return v;
}

inline u128 as_u128(const VRegValue& v) { return ((u128)v.q_uval64[1] << 64) | v.q_uval64[0]; }
inline VRegValue from_u128(u128 x) { return vmx_make((u64)(x >> 64), (u64)x); }

// r[i] = f(a[i], b[i]) for every element of type T.
template <typename T, typename F>
inline VRegValue map2(const VRegValue& a, const VRegValue& b, F f) {
  VRegValue r;
  for (unsigned i = 0; i < lanes<T>; ++i) put<T>(r, i, (T)f(get<T>(a, i), get<T>(b, i)));
  return r;
}

// r[i] = f(b[i]).
template <typename T, typename F>
inline VRegValue map1(const VRegValue& b, F f) {
  VRegValue r;
  for (unsigned i = 0; i < lanes<T>; ++i) put<T>(r, i, (T)f(get<T>(b, i)));
  return r;
}

// The exact value x clamped to the range of T; sat is set when it was outside.
template <typename T>
inline T clamp(s64 x, bool& sat) {
  constexpr s64 lo = (s64)std::numeric_limits<T>::min();
  constexpr s64 hi = (s64)std::numeric_limits<T>::max();
  if (x < lo) {
    sat = true;
    return (T)lo;
  }
  if (x > hi) {
    sat = true;
    return (T)hi;
  }
  return (T)x;
}

// CR6 of a record form: 0b1000 when every bit of the result is set, 0b0010
// when none is, else 0.
inline u32 cr6_of(const VRegValue& r) {
  if ((r.q_uval64[0] & r.q_uval64[1]) == ~0ull) return 0x8;
  if ((r.q_uval64[0] | r.q_uval64[1]) == 0) return 0x2;
  return 0x0;
}

// ---------------------------------------------------------------------------
// Gates, run in this order before anything is read.

enum Gate : unsigned {
  GATE_VMX = 0,   // VMX_Available_Check only
  GATE_V206 = 1,  // Check_PCR_V206, then VMX_Available_Check
  GATE_V207 = 2,  // Check_PCR_V207, then VMX_Available_Check
};

inline bool gates(IOPDesc* iop, Gate g) {
  if (g == GATE_V206 && !Check_PCR_V206(iop)) return false;
  if (g == GATE_V207 && !Check_PCR_V207(iop)) return false;
  return VMX_Available_Check(iop) != 0;
}

inline bool option(IOPDesc* iop, int po) { return iop->T->processor->options[po] != 0; }

// Refuses an instruction that a simulator-control bit switches off: the
// fatal error "Stopping execution." when the processor stops on illegal
// instructions, else the illegal-instruction interrupt with the reason.
inline void refuse_switched_off(IOPDesc* iop, const char* reason) {
  if (option(iop, PO_STOP_ON_ILLEGAL_INSTRUCTION)) {
    sim_do_error(__FILE__, __LINE__, "Stopping execution.");
  } else {
    interrupt_IllegalInstruction(iop, reason);
  }
}

// Writes VRT, sets VSCR[SAT] when an element saturated, advances the PC.
inline EXEStatus finish(IOPDesc* iop, const VRegValue& r, bool sat = false) {
  SET_VRT(iop, r);
  if (sat) VMX_Set_SAT(iop);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// The run frame of a register-to-register routine: gates, then the three
// sources read in full (so VRT may name any of them), then
// f(a, b, c, sat) -> result, the write, SAT and the PC advance.
template <typename F>
inline EXEStatus run(IOPDesc* iop, Gate g, F f) {
  if (!gates(iop, g)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop);
  const VRegValue b = Fetch_VRB(iop);
  const VRegValue c = Fetch_VRC(iop);
  bool sat = false;
  const VRegValue r = f(a, b, c, sat);
  return finish(iop, r, sat);
}

}  // namespace vint
