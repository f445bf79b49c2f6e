/* Atomic memory operations: lwat and ldat read a word or doubleword, combine
 * it with register operands by the function code, write the result back and
 * return the old value; stwat and stdat combine a register with memory. The
 * read and the write are two accesses of the same instruction. */
#include "fixedpoint/fx_frame.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "processor/exception.h"
#include "registers/sim_ctrl_bits.h"

using namespace fx;

namespace {

/* RT (RS of the stores), RA and FC of the atomic memory operations. */
using AtomicForm = OperandsOf<II_lwat>;
unsigned rt_field(IOPDesc* iop) { return AtomicForm{word(iop)}.rt(); }
unsigned ra_field(IOPDesc* iop) { return AtomicForm{word(iop)}.ra(); }
unsigned fc_field(IOPDesc* iop) { return AtomicForm{word(iop)}.fc(); }

u64 width_mask(int len) { return len >= 8 ? ~0ull : 0xFFFFFFFFull; }
u64 top_bit(int len) { return len >= 8 ? 0x8000000000000000ull : 0x80000000ull; }
int64_t as_signed(u64 v, int len) { return len >= 8 ? (int64_t)v : (int64_t)(int32_t)(u32)v; }

/* The entry gates; false when the instruction ends here with `*status`. */
bool amo_gates(IOPDesc* iop, const char* name, EXEStatus* status) {
  // These checks run before a register or memory operand is read. A false result leaves `*status`
  // set on each path, which the four entries rely on when they return it.
  if (!pcr_v207(iop)) {
    *status = EXE_FAILURE;
    return false;
  }
  if (read(iop, iop->T->_SIM_CTRL1) & SIM_CTRL1_AMO_DISABLE) {
    *status = Unsupported_Instruction(iop, name);
    return false;
  }
  if (HTM_Check_Unsupported(iop, name)) {
    *status = EXE_SUCCESS;
    return false;
  }
  return true;
}

/* Access set-up: (RA|0), the entry's length, kind load-and-store. */
int setup(IOPDesc* iop) {
  iop->update = iop->reverse = iop->sign_ext = 0;
  AXD& d = iop->data_axd;
  d.func = MMU_LOAD_STORE;
  int len = iop->instinfo ? (int)iop->instinfo->idata_length : 8;
  Setup_Data_EA(iop, ra_field(iop), 0);
  d.length = (int16_t)len;
  d.total_length = (int16_t)len;
  uint32_t status = 0;
  (void)Radix_Translate_Mode(3, iop, &d, &status);
  return len;
}

/* Points the descriptor at ea (same length and kind). */
void aim(IOPDesc* iop, u64 ea) {
  AXD& d = iop->data_axd;
  d.ea = ea;
  d.start_ea = ea;
  u64 r = sf(iop) ? ea : (ea & 0xFFFFFFFFull);
  d.reported_ea = r;
  d.actual_ea = r;
  d.func = MMU_LOAD_STORE;
}

/* Reads the value at ea in the access's byte order, cut to its width. */
bool read_value(IOPDesc* iop, u64 ea, int len, u64* out) {
  aim(iop, ea);
  u64 m = 0;
  if (!Load_Memory_Value(iop, &m)) return false;
  m &= width_mask(len);
  // The cut comes first so that the reversal sees just the operand's bytes: the word 0x11223344
  // becomes 0x44332211.
  if (little_endian(iop, iop->data_axd.func)) m = Reverse_RegValue(m, (unsigned)len);
  *out = m;
  return true;
}

/* Translates ea again so that the descriptor's real address is its own;
 * false when an interrupt was raised. */
bool retranslate(IOPDesc* iop, u64 ea) {
  // Needed after a neighbouring operand was read, since read_value leaves the descriptor on that
  // operand.
  aim(iop, ea);
  MMUStatus s = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &iop->data_axd);
  return s != MMU_EXCEPTION && s != MMU_TRANSLATION_MISS && !iop->exception;
}

bool store_value(IOPDesc* iop, u64 ea, u64 v) {
  aim(iop, ea);
  return Store_Memory_Value(iop, v, 0, 0) != 1;
}

// Codes outside these sets end in a data storage interrupt before memory is read. Swap, code 8,
// exists for the loads but not for the stores.
bool valid_load_fc(unsigned fc) { return fc <= 8 || fc == 16 || fc == 24 || fc == 25 || fc == 28; }
bool valid_store_fc(unsigned fc) { return fc <= 7 || fc == 24; }

/* The new memory value of function codes 0 to 8 of the loads and 0 to 7 of
 * the stores. */
u64 combine(unsigned fc, u64 m, u64 a, int len) {
  // Both operands must already be cut to len, or the unsigned comparisons would see stray high
  // bits. The result may carry past the width, so callers mask it. For words a = 0xFFFFFFFF and m
  // = 1, code 4 picks a, while code 5 sees a as -1 and picks m.
  switch (fc) {
    case 0:
      return m + a;
    case 1:
      return m ^ a;
    case 2:
      return m | a;
    case 3:
      return m & a;
    case 4:
      return a > m ? a : m;
    case 5:
      return as_signed(a, len) > as_signed(m, len) ? a : m;
    case 6:
      return a < m ? a : m;
    case 7:
      return as_signed(a, len) < as_signed(m, len) ? a : m;
    default:
      return a; /* 8: swap */
  }
}

const char* suspended_name(unsigned fc) {
  switch (fc) {
    case 16:
      return "Compare and Swap Not Equal";
    case 24:
      return "Fetch and Increment Bounded";
    case 25:
      return "Fetch and Increment Equal";
    default:
      return "Fetch and Decrement Bounded";
  }
}

EXEStatus amo_load(IOPDesc* iop) {
  ThreadState* t = iop->T;
  int len = setup(iop);
  AXD& d = iop->data_axd;
  u64 ea = d.ea;
  unsigned fc = fc_field(iop), rt = rt_field(iop);
  if (!valid_load_fc(fc)) {
    interrupt_DataStorageAMO(iop, &d, ea, MMU_LOAD_STORE);
    return EXE_FAILURE;
  }
  u64 wm = width_mask(len);
  // The operand registers wrap round: with RT = 31 they are r0 and r1. b serves compare and swap
  // alone.
  u64 a = gpr(iop, (rt + 1) & 31) & wm, b = gpr(iop, (rt + 2) & 31) & wm;
  u64 m = 0;
  // The bounded codes go on after a failed first read, so the second operand is also accessed
  // before the instruction fails at the later check.
  bool bounded = fc == 24 || fc == 25 || fc == 28;
  bool got = read_value(iop, ea, len, &m);
  if (!got && !bounded) return EXE_FAILURE;
  u64 result = m;
  if (fc <= 8) {
    if (!store_value(iop, ea, combine(fc, m, a, len) & wm)) return EXE_FAILURE;
  } else if (fc == 16) {
    if (!retranslate(iop, ea)) return EXE_FAILURE;
    uint64_t pa = d.pa;
    // The conflict check needs the real address of ea. On a conflict the instruction completes
    // here, ahead of the store and the write of RT.
    if (HTM_Suspended_AMO_Conflict(iop, &pa, suspended_name(fc))) return done(iop);
    // With a = 5, a memory value of 7 is replaced by b and a value of 5 is kept; RT receives the
    // old value in both cases.
    if (m != a && !store_value(iop, ea, b)) return EXE_FAILURE;
  } else {
    // For words at ea 0x1000 the bound is at 0x1004 for codes 24 and 25 and at 0x0FFC for code 28.
    u64 other_ea = fc == 28 ? ea - (u64)len : ea + (u64)len;
    u64 other = 0;
    bool got_other = read_value(iop, other_ea, len, &other);
    // retranslate stands first so that it runs even after a failed read, and it brings the
    // descriptor back from the bound to ea before d.pa is used.
    if (!retranslate(iop, ea) || !got || !got_other) return EXE_FAILURE;
    uint64_t pa = d.pa;
    if (HTM_Suspended_AMO_Conflict(iop, &pa, suspended_name(fc))) return done(iop);
    switch (fc) {
      case 24:
        // With m = 5 and bound 9, memory becomes 6 and RT gets 5; with both 9, memory stays and RT
        // gets the top bit, 0x80000000 for a word.
        if (m != other) {
          if (!store_value(iop, ea, (m + 1) & wm)) return EXE_FAILURE;
        } else {
          result = top_bit(len);
        }
        break;
      case 25:
        if (m == other) {
          if (!store_value(iop, ea, (m + 1) & wm)) return EXE_FAILURE;
        } else {
          result = top_bit(len);
        }
        break;
      default: /* 28 */
        if (m != other) {
          if (!store_value(iop, ea, (m - 1) & wm)) return EXE_FAILURE;
        } else {
          result = top_bit(len);
        }
        break;
    }
  }
  // RT is written last, so a failed read or store leaves it unchanged.
  set_gpr(iop, rt, result);
  HTM_SmodeUndefTargetGpr(iop, &d, (int)rt);
  (void)t;
  return done(iop);
}

EXEStatus amo_store(IOPDesc* iop) {
  ThreadState* t = iop->T;
  int len = setup(iop);
  AXD& d = iop->data_axd;
  u64 ea = d.ea;
  unsigned fc = fc_field(iop);
  if (!valid_store_fc(fc)) {
    interrupt_DataStorageAMO(iop, &d, ea, MMU_LOAD_STORE);
    return EXE_FAILURE;
  }
  bool translated = retranslate(iop, ea);
  u64 m = 0;
  bool got = translated && read_value(iop, ea, len, &m);
  if (fc != 24 && !got) return EXE_FAILURE;
  u64 wm = width_mask(len);
  u64 r = gpr(iop, rt_field(iop)) & wm;
  m &= wm;
  if (fc <= 7) {
    if (!store_value(iop, ea, combine(fc, m, r, len) & wm)) return EXE_FAILURE;
    return done(iop);
  }
  /* 24: store twin. */
  u64 other = 0;
  bool got_other = read_value(iop, ea + (u64)len, len, &other);
  // Both addresses are translated before either store, so a refusal of one leaves both operands
  // unwritten. The neighbour goes first so that the descriptor ends on ea, whose d.pa is used
  // below.
  bool ok = retranslate(iop, ea + (u64)len) && retranslate(iop, ea);
  if (!got || !got_other || !ok) return EXE_FAILURE;
  // Values 3 and 3 with RS = 9 both become 9; values 3 and 4 are left as they are.
  if (m == other) {
    if (!store_value(iop, ea, r)) return EXE_FAILURE;
    if (!store_value(iop, ea + (u64)len, r)) return EXE_FAILURE;
    return done(iop);
  }
  uint64_t pa = d.pa;
  u64 msr_now = msr(iop);
  // Reached when the twins differ: nothing is stored, yet in suspended state a footprint match on
  // ea still records a transaction failure. The instruction completes either way.
  if (in_suspended(msr_now) && fxenv_htm_pa_in_footprint(iop, pa, MMU_LOAD_STORE)) {
    if (DEBUG_ON(DEBUG_HTM) || DEBUG_ON(DEBUG_HTM_TRANSITION) || DEBUG_ON(DEBUG_HTM_FAILURE))
      sim_do_debug(DEBUG_NAME(DEBUG_HTM_FAILURE), t->processor, t,
                   "Thread %s, HTMTID_%08X. 'store twin' atomic  '%s' to store footprint in "
                   "Suspend mode kills Transaction.",
                   t->name, (unsigned)t->htm_transaction_number, iname(iop));
    fxenv_htm_record_failure(t, HTM_CAUSE_SELF_CONFLICT, t->_PC.value, 0, 0, msr_now);
  }
  return done(iop);
}

}  // namespace

extern "C" {

EXEStatus semantic_x_AMO_load(IOPDesc* iop) { return amo_load(iop); }
EXEStatus semantic_x_AMO_Store(IOPDesc* iop) { return amo_store(iop); }

EXEStatus semantic_lwat(IOPDesc* iop) {
  EXEStatus s;
  return amo_gates(iop, "lwat", &s) ? amo_load(iop) : s;
}

EXEStatus semantic_ldat(IOPDesc* iop) {
  EXEStatus s;
  return amo_gates(iop, "ldat", &s) ? amo_load(iop) : s;
}

EXEStatus semantic_stwat(IOPDesc* iop) {
  EXEStatus s;
  return amo_gates(iop, "stwat", &s) ? amo_store(iop) : s;
}

EXEStatus semantic_stdat(IOPDesc* iop) {
  EXEStatus s;
  return amo_gates(iop, "stdat", &s) ? amo_store(iop) : s;
}

}  // extern "C"
