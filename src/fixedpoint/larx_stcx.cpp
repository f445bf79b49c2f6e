/* Load-and-reserve and store-conditional of every width, with the quadword
 * forms. The reservation model is reservation.cpp's; the store goes through
 * the data path's store-conditional gate. */
#include "fixedpoint/fx_frame.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"
#include "processor/exception.h"

using namespace fx;

namespace {

// Load-and-reserve translates the address, reads the bytes, records a reservation on the thread's
// memory client and only then writes the target register. Store-conditional hands its value to
// Store_Memory_Value, whose result code decides between a stop, a failed store and a completed
// one. The entries made by the macros run their gates, let setup_x fill the data descriptor and
// pass on to larx_body or stcx_body, while the quadword forms do this themselves. The descriptor
// is shared by all the steps: its type is atomic during the access and must be plain data again on
// return.
bool core_based(ThreadState* t) { return !t->M || reservations_core_based(t->M); }

// Ends a load that was translated but could not be completed. In the core-based model it also
// drops an earlier reservation of the thread, unless the option keeps it. A translation miss or
// exception returns from larx_body without coming here, so that path does not clear the
// reservation.
EXEStatus larx_fail(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (!option(iop, PO_RESERVATION_KEPT_FOR_LOAD_RESERVE_W_EXCEPTION) && core_based(t) &&
      t->memclient)
    clear_reservation_bit(t->memclient);
  iop->data_axd.type = AXD_TYPE_DATA;
  return EXE_FAILURE;
}

EXEStatus larx_body(IOPDesc* iop) {
  ThreadState* t = iop->T;
  AXD& d = iop->data_axd;
  d.type = AXD_TYPE_ATOMIC;
  if (d.func != MMU_LOAD_STORE) d.func = MMU_LOAD;
  MMUStatus s = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &d);
  // The record takes two doublewords, so room for both is checked before either is written. It is
  // appended before the attribute check and the read, and stays even if one of those fails.
  if (s == MMU_SUCCESS && machine_mode(t) == FX_MODE_TURBO_PERF && t->exec_record_ptr &&
      t->exec_record_ptr + 2 <= t->my_exec_record_limit) {
    t->exec_record_ptr[0] = 0xFF00000000000003ull;
    t->exec_record_ptr[1] = d.pa;
    t->exec_record_ptr += 2;
  }
  if (s == MMU_TRANSLATION_MISS || s == MMU_EXCEPTION) {
    d.type = AXD_TYPE_DATA;
    return EXE_FAILURE;
  }
  uint8_t buf[16] = {};
  uint32_t r;
  switch (s) {
    case MMU_SUCCESS:
      if (!Check_Atomic_Access_WIMG(iop)) return larx_fail(iop);
      r = PA_Read_Memory_BigEndian_Buffer(iop, buf, &d, 1);
      break;
    case MMU_CROSSES_PAGE:
      r = Read_Data_One_Byte_at_a_Time(iop, buf, 1);
      break;
    case MMU_UNALIGNED_LE:
      r = Read_LE_Data_One_Byte_at_a_Time(iop, buf, 1);
      break;
    default:
      sim_do_error("common/processor/semantics", __LINE__,
                   "Load_Memory_Value_Part2: Unexpected return status of address translation : %d",
                   (int)s);
      return larx_fail(iop);
  }
  if (r != 0) return larx_fail(iop);
  // The clamp to 1..8 keeps the loops below inside a 64-bit value: a length of 0 counts as 1.
  int len = d.length > 8 ? 8 : (d.length < 1 ? 1 : d.length);
  uint64_t v = 0;
  // Both loops leave v with the first byte in memory as the most significant. For two bytes 12 34
  // in memory the unaligned little-endian read gives buf = 34 12, and walking it from the end
  // yields 0x1234. The later little-endian reversal then makes 0x3412, whichever read was used.
  if (s == MMU_UNALIGNED_LE) {
    for (int i = len - 1; i >= 0; i--) v = (v << 8) | buf[i]; /* back to memory order */
  } else {
    for (int i = 0; i < len; i++) v = (v << 8) | buf[i];
  }
  // The reservation is made only after the read has succeeded, so a failed load never leaves a new
  // one behind.
  if (core_based(t) && t->memclient) {
    create_reservation(t->memclient, d.pa, len);
    t->memclient->reservation_created_at_instruction_number = t->Instruction_Number;
    fxenv_htm_record_reservation_taken_state(iop, &d);
  }
  if (little_endian(iop, d.func)) v = Reverse_RegValue(v, (unsigned)len);
  unsigned rt = OperandsOf<II_lwarx>{word(iop)}.rt();
  set_gpr(iop, rt, v);
  HTM_SmodeUndefTargetGpr(iop, &d, (int)rt);
  d.type = AXD_TYPE_DATA;
  return done(iop);
}

void setup_x(IOPDesc* iop, MMUFunction kind) {
  uint32_t w = word(iop);
  iop->update = iop->reverse = iop->sign_ext = 0;
  AXD& d = iop->data_axd;
  d.func = kind;
  int16_t len = iop->instinfo ? (int16_t)iop->instinfo->idata_length : 0;
  Setup_Data_EA(iop, OperandsOf<II_lwarx>{w}.ra(), gpr(iop, OperandsOf<II_lwarx>{w}.rb()));
  // The length is written after Setup_Data_EA, so it holds whatever that call leaves there. A
  // record without instruction information gives 0.
  d.length = len;
  d.total_length = len;
}

/* CR0, FXCC and the PC after a store-conditional. */
void stcx_part2(IOPDesc* iop, bool failed) {
  uint32_t so = xer_so(iop);
  AXD& d = iop->data_axd;
  d.type = AXD_TYPE_DATA;
  if (failed) d.length = 0;
  // CR0 gets EQ for success and a copy of XER[SO], with LT and GT zero. A failed store with SO set
  // therefore gives SO alone.
  uint32_t c = (failed ? 0 : fxops::CR_EQ) | so;
  SET_CR0_value(iop, c, 0);
  if (!failed) Record_a_successful_lock(iop->T, d.pa);
  SET_XER_FXCC(iop, failed ? 0 : fxops::CR_EQ);
  next_pc(iop);
}

/* The storage-attribute rules of a reservation access; they raise their
 * interrupt but do not stop the store-conditional. */
void stcx_attribute_rules(IOPDesc* iop) {
  // This must run before stcx_part2, which turns the type back to plain data.
  iop->data_axd.type = AXD_TYPE_ATOMIC;
  Check_Atomic_Access_WIMG(iop);
}

EXEStatus stcx_body(IOPDesc* iop) {
  uint32_t w = word(iop);
  uint64_t v = gpr(iop, OperandsOf<II_stwcx_dot>{w}.rs());
  AXD& d = iop->data_axd;
  d.type = AXD_TYPE_ATOMIC;
  // Result 1 stops the instruction with CR0 and the PC untouched here. Result 2 reports failure to
  // the caller, yet still sets CR0 and moves the PC. Result 3 is an ordinary lost reservation: CR0
  // shows it, and the instruction itself succeeds.
  int r = Store_Memory_Value(iop, v, 0, 0);
  if (r == 1) {
    d.type = AXD_TYPE_DATA;
    return EXE_FAILURE;
  }
  if (r == 2) {
    stcx_part2(iop, true);
    return EXE_FAILURE;
  }
  stcx_attribute_rules(iop);
  stcx_part2(iop, r == 3);
  return EXE_SUCCESS;
}

}  // namespace

#define LARX(name, gate206, wide)                            \
  extern "C" EXEStatus semantic_##name(IOPDesc* iop) {       \
    if (gate206 && !Check_PCR_V206(iop)) return EXE_FAILURE; \
    if (wide && !check_64bit_op_ok(iop)) return EXE_FAILURE; \
    setup_x(iop, MMU_LOAD);                                  \
    return larx_body(iop);                                   \
  }
LARX(lbarx, true, false)
LARX(lharx, true, false)
LARX(lwarx, false, false)
LARX(ldarx, false, true)

#define STCX(name, gate206, wide, text)                                                   \
  extern "C" EXEStatus semantic_##name##_dot(IOPDesc* iop) {                              \
    if (gate206 && !Check_PCR_V206(iop)) return EXE_FAILURE;                              \
    if (wide && !check_64bit_op_ok(iop)) return EXE_FAILURE;                              \
    setup_x(iop, MMU_STORE);                                                              \
    return stcx_body(iop);                                                                \
  }                                                                                       \
  extern "C" EXEStatus semantic_##name(IOPDesc* iop) {                                    \
    if (gate206 && !Check_PCR_V206(iop)) return EXE_FAILURE;                              \
    if (!option(iop, PO_STWCX_IGNORES_RC) && Invalid_Form(iop, text)) return EXE_FAILURE; \
    return semantic_##name##_dot(iop);                                                    \
  }
STCX(stbcx, true, false, "stwcx with Rc=0")
STCX(sthcx, true, false, "stwcx with Rc=0")
STCX(stwcx, false, false, "stwcx with Rc=0")
STCX(stdcx, false, true, "stdcx with Rc=0")

extern "C" EXEStatus semantic_lqarx(IOPDesc* iop) {
  if (!Check_PCR_V206(iop)) return EXE_FAILURE;
  OperandsOf<II_lqarx> o{word(iop)};
  unsigned rt = o.rt(), ra = o.ra(), rb = o.rb();
  int entry = Start_Quadword_Access(iop, option(iop, PO_LQ_MUST_BE_EVEN), &rt);
  // Start_Quadword_Access receives rt by address and may change it, so the overlap tests come
  // after it. They also come before the test of entry, so an overlap is reported even when the
  // start failed.
  if (ra == rt) {
    sim_do_warning(WARN_NORMAL, "lqarx instruction with RA(%d) = RT(%d)", (int)ra, (int)rt);
    return Unsupported_Instruction(iop, "lqarx: RA=RT");
  }
  if (rb == rt) {
    sim_do_warning(WARN_NORMAL, "lqarx instruction with RB(%d) = RT(%d)", (int)rb, (int)rt);
    return Unsupported_Instruction(iop, "lqarx: RB=RT");
  }
  if (!entry) return EXE_FAILURE;
  iop->data_axd.type = AXD_TYPE_ATOMIC;
  uint64_t first_pa;
  int ok = Actual_QuadWord_Load(iop, rt, gpr(iop, rb), &iop->data_axd, &first_pa);
  iop->data_axd.type = AXD_TYPE_DATA;
  if (!ok) return EXE_FAILURE;
  End_Quadword_Load(iop);
  return done(iop);
}

extern "C" EXEStatus semantic_stqcx_dot(IOPDesc* iop) {
  if (!Check_PCR_V206(iop)) return EXE_FAILURE;
  OperandsOf<II_stqcx_dot> o{word(iop)};
  unsigned rs = o.rs();
  if (!Start_Quadword_Access(iop, option(iop, PO_STQ_MUST_BE_EVEN), &rs)) return EXE_FAILURE;
  iop->update = iop->reverse = iop->sign_ext = 0;
  AXD& d = iop->data_axd;
  d.func = MMU_STORE;
  Setup_Data_EA(iop, o.ra(), gpr(iop, o.rb()));
  uint64_t E = d.ea;
  d.length = 8;
  d.total_length = 16;
  // The first half carries the 16-byte alignment rule for the whole operand. The second half
  // replaces it with -1, as E + 8 is not a multiple of 16 when E is.
  d.special_alignment = 16;
  d.type = AXD_TYPE_ATOMIC;
  bool le = little_endian(iop, MMU_STORE);
  // In little-endian mode the higher register goes to the lower address: with rs = 4, register 5
  // is stored at E and register 4 at E + 8.
  unsigned first = le ? ((rs + 1) & 31) : rs, second = le ? rs : ((rs + 1) & 31);
  int r = Store_Memory_Value(iop, gpr(iop, first), 0, 0);
  if (r == 1) {
    d.type = AXD_TYPE_DATA;
    return EXE_FAILURE;
  }
  if (r == 2) {
    stcx_part2(iop, true);
    return EXE_FAILURE;
  }
  // Once the first half loses the reservation, the second is not attempted.
  if (r == 3) {
    stcx_attribute_rules(iop);
    stcx_part2(iop, true);
    return EXE_SUCCESS;
  }
  d.ea = E + 8;
  d.length = 8;
  d.special_alignment = -1;
  r = Store_Memory_Value(iop, gpr(iop, second), 8, 0);
  if (r == 1) {
    d.type = AXD_TYPE_DATA;
    return EXE_FAILURE;
  }
  stcx_attribute_rules(iop);
  d.ea = E;
  stcx_part2(iop, r == 3);
  if (r != 3) End_Quadword_Store(iop, &d);
  return EXE_SUCCESS;
}

extern "C" EXEStatus semantic_stqcx(IOPDesc* iop) {
  if (!option(iop, PO_STWCX_IGNORES_RC) && Invalid_Form(iop, "stqcx with Rc=0")) return EXE_FAILURE;
  return semantic_stqcx_dot(iop);
}
