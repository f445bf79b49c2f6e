/* Load and store quadword with the validated two-doubleword load that lqarx
 * shares, and the string loads and stores (lswi, lswx, stswi, stswx). */
#include "exec/iop_pool.h"
#include "fixedpoint/fx_frame.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"
#include "processor/exception.h"

using namespace fx;

extern "C" {

// Checks shared by lq and stq. Returns 1 to go on and 0 when an interrupt was raised, and may
// change *reg, so the caller must use the register number it finds there afterwards.
int Start_Quadword_Access(IOPDesc* iop, int must_be_even, unsigned* reg) {
  if (!option(iop, PO_LQ_STQ_SUPPORTED)) {
    interrupt_IllegalInstruction(iop, iname(iop));
    return 0;
  }
  // From here on a refusal is noted rather than returned, so the odd-register test runs even after
  // a privilege failure.
  int result = 1;
  if (option(iop, PO_LQ_STQ_PRIVILEGED) && problem_state(iop)) {
    interrupt_PrivilegedInstruction(iop);
    result = 0;
  }
  if (*reg & 1) {
    if (must_be_even) {
      sim_do_warning(WARN_NORMAL, "RS is odd for lq/stq");
      interrupt_IllegalInstruction(iop, "RS is odd for lq/stq");
      result = 0;
    }
    // Rounds down to the even register of the pair, 5 to 4, whether or not the odd number was
    // refused above.
    if (option(iop, PO_LQ_STQ_BACKUP_ON_ODD)) (*reg)--;
  }
  return result;
}

void End_Quadword_Load(IOPDesc* iop) {
  Reg64& x = iop->T->_XER;
  // Clears three XER bits after a completed quadword load. The same mask goes to record_written,
  // so the record names just the bits changed.
  x.value = (x.value & Reg_Mask(x)) & ~0x700000ull;
  x.value_has_been_assigned = 1;
  record_written(x, 0x700000);
}

// The store counterpart has nothing to do, and semantic_stq ignores its result.
int End_Quadword_Store(IOPDesc*, AXD*) { return 0; }

}  // extern "C"

namespace {

/* A side-effect-free read of the doubleword at ea through a scratch record. */
bool probe(IOPDesc* iop, uint64_t ea, int16_t special, uint64_t* value, AXD* out) {
  // The access runs on a record of its own, so a failed translation leaves the instruction's
  // record and its exception untouched. The instruction's identity, word and access type are
  // copied, so the access is made as that instruction's.
  IOPDesc scratch;
  INITIAL_IOP(&scratch, iop->T);
  scratch.instinfo = iop->instinfo;
  scratch.instbody = iop->instbody;
  scratch.data_axd = INITIAL_AXD;
  AXD& d = scratch.data_axd;
  d.ea = ea;
  d.reported_ea = ea;
  d.actual_ea = ea;
  d.start_ea = ea;
  d.length = 8;
  d.total_length = 16;
  d.register_size = 8;
  d.special_alignment = special;
  d.func = MMU_LOAD;
  d.type = iop->data_axd.type;
  d.iop = &scratch;
  // The last argument turns side effects off; raise_access_interrupt passes 1 for the real access.
  bool ok = EA_Read_Memory_Reg(&scratch, value, 0) == 0;
  if (out) *out = d;
  return ok;
}

/* Reads the doubleword at ea through the instruction's own record with side
 * effects, so that the storage interrupt the access takes is raised; true
 * when it was (the read failed or an interrupt is attached). */
bool raise_access_interrupt(IOPDesc* iop, uint64_t ea, int16_t special) {
  AXD& d = iop->data_axd;
  d.ea = ea;
  d.reported_ea = ea;
  d.length = 8;
  d.special_alignment = special;
  d.func = MMU_LOAD;
  uint64_t v;
  // False means the access that failed a moment ago now goes through, which callers take as a
  // reason to try again.
  return EA_Read_Memory_Reg(iop, &v, 1) != 0 || iop->exception != nullptr;
}

// Does nothing for a thread without a memory client or on a machine whose reservations are not
// core based; a thread with no machine is treated as core based. Reserves the 8 bytes at the
// translated physical address of one probe.
void take_reservation(IOPDesc* iop, const AXD& from) {
  ThreadState* t = iop->T;
  if (!t->memclient || (t->M && !reservations_core_based(t->M))) return;
  create_reservation(t->memclient, from.pa, 8);
  t->memclient->reservation_created_at_instruction_number = t->Instruction_Number;
  AXD copy = from;
  fxenv_htm_record_reservation_taken_state(iop, &copy);
}

// Passes its result through, so each failing exit can return it directly. On the way an atomic
// load loses its reservation, unless the option says that it is kept across exceptions.
int quad_fail(IOPDesc* iop, int result) {
  ThreadState* t = iop->T;
  if (iop->data_axd.type == AXD_TYPE_ATOMIC &&
      !option(iop, PO_RESERVATION_KEPT_FOR_LOAD_RESERVE_W_EXCEPTION) && t->memclient &&
      (!t->M || reservations_core_based(t->M)))
    clear_reservation_bit(t->memclient);
  return result;
}

/* The word with its RT field replaced. */
uint32_t with_rt(uint32_t w, unsigned r) {
  using RT = OperandValues<IPR_rt_6_5>;
  // Encoding 31 sets all five bits of the field, which makes it the mask for clearing the old
  // number.
  return (w & ~Encode_Operands(RT{.rt = 31})) | Encode_Operands(RT{.rt = r});
}

}  // namespace

// Emulates one 16-byte load with two 8-byte loads. Both halves are probed, loaded into their
// registers and probed again, and the attempt counts when all three views agree. Returns 0 when an
// interrupt was taken, otherwise 1, with the physical address of the first half in *first_pa.
extern "C" int Actual_QuadWord_Load(IOPDesc* iop, unsigned rt, uint64_t offset, AXD* axd,
                                    uint64_t* first_pa) {
  (void)axd;
  *first_pa = 0;
  // The single-register loads below must be plain ones: no update of RA, no byte reversal and no
  // sign extension.
  iop->update = 0;
  iop->reverse = 0;
  iop->sign_ext = 0;
  AXD& d = iop->data_axd;
  uint32_t w = word(iop);
  d.register_size = 8;
  d.length = 16;
  d.total_length = 16;
  d.func = MMU_LOAD;
  Setup_Data_EA(iop, OperandsOf<II_lq>{w}.ra(), offset);
  uint64_t E = d.ea;
  // The address was set up for the full 16 bytes; from here each access covers one half.
  d.length = 8;
  d.special_alignment = 16;
  bool le = little_endian(iop, MMU_LOAD);
  // In little-endian mode the halves trade registers. With rt = 4 the doubleword at E goes to r5
  // and the one at E + 8 to r4; in big-endian mode it is r4 and then r5.
  uint32_t w_first = with_rt(w, le ? rt + 1 : rt);
  uint32_t w_second = with_rt(w, le ? rt : rt + 1);
  bool atomic = d.type == AXD_TYPE_ATOMIC;
  uint64_t x = 0, y = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  // Another writer may change memory between the probes, so the whole sequence is repeated, at
  // most 11 times.
  for (int attempt = 0; attempt < 11; attempt++) {
    AXD a1, a2, a3, a4;
    if (!probe(iop, E, 16, &p1, &a1)) {
      if (raise_access_interrupt(iop, E, 16)) return quad_fail(iop, 0);
      continue;
    }
    // Taken before the loads, so that a store made by others after this point can cancel it.
    if (atomic) take_reservation(iop, a1);
    if (iop->exception) return quad_fail(iop, 0);
    *first_pa = a1.pa;
    if (!probe(iop, E + 8, -1, &p2, &a2)) {
      raise_access_interrupt(iop, E, 16);
      return quad_fail(iop, 0);
    }
    // Set again on each attempt, because the previous one left the second half's address and
    // alignment in the record.
    d.ea = E;
    d.special_alignment = 16;
    d.length = 8;
    // load_single_register takes its target from the instruction word, so a word with the wanted
    // RT is put in place. Each way out from here must restore the original, as the failure branch
    // does.
    iop->instbody = w_first;
    int r = load_single_register(iop, 0, 0);
    if (!r) {
      iop->instbody = w;
      return quad_fail(iop, r);
    }
    x = iop->T->_gpr[OperandsOf<II_lwzx>{w_first}.rt()].value;
    d.ea = E + 8;
    d.special_alignment = -1;
    d.length = 8;
    iop->instbody = w_second;
    r = load_single_register(iop, 0, 0);
    iop->instbody = w;
    if (!r) return quad_fail(iop, r);
    y = iop->T->_gpr[OperandsOf<II_lwzx>{w_second}.rt()].value;
    if (atomic) take_reservation(iop, a2);
    /* A probe that fails after the loads succeeded means the mapping
     * changed under us: take the storage interrupt that access takes,
     * or try again when the access goes through after all. */
    if (!probe(iop, E, 16, &p3, &a3)) {
      if (raise_access_interrupt(iop, E, 16)) return quad_fail(iop, 0);
      continue;
    }
    if (!probe(iop, E + 8, -1, &p4, &a4)) {
      if (raise_access_interrupt(iop, E + 8, -1)) return quad_fail(iop, 0);
      continue;
    }
    // In little-endian mode the registers hold the bytes reversed against what the probes return,
    // so they are turned round before the comparison.
    uint64_t xm = le ? Reverse_RegValue(x, 8) : x;
    uint64_t ym = le ? Reverse_RegValue(y, 8) : y;
    // Each half must match its probe before and its probe after. A change to either half between
    // them makes this fail and starts a new attempt.
    if (xm == p1 && xm == p3 && ym == p2 && ym == p4) return 1;
  }
  sim_do_warning(WARN_NORMAL, "lq: unable to validate load atomicity");
  sim_do_warning(WARN_NORMAL, "lq: 1: 0x%016lX 0x%016lX", (unsigned long)p1, (unsigned long)p2);
  sim_do_warning(WARN_NORMAL, "lq: .: 0x%016lX 0x%016lX", (unsigned long)x, (unsigned long)y);
  sim_do_warning(WARN_NORMAL, "lq: 2: 0x%016lX 0x%016lX", (unsigned long)p3, (unsigned long)p4);
  // After the last attempt the load still counts as done, and the registers keep what the latest
  // loads put there.
  return 1;
}

extern "C" EXEStatus semantic_lq(IOPDesc* iop) {
  OperandsOf<II_lq> o{word(iop)};
  unsigned rt = o.rt(), ra = o.ra();
  bool failed = false;
  if (ra == rt) {
    sim_do_warning(WARN_NORMAL, "lq instruction with RA(%d) = RT(%d)", (int)ra, (int)rt);
    interrupt_IllegalInstruction(iop, "lq: RA=RT");
    // Noted, not returned, so the privilege and register checks below still run.
    failed = true;
  }
  if (option(iop, PO_NIVRA_FIX_LQ_STQ_PRIVILEGED) && problem_state(iop) &&
      (fxenv_get_PCR(iop) & PCR_206)) {
    interrupt_PrivilegedInstruction(iop);
    failed = true;
  }
  // Remembered because the next call may lower rt. It keeps a clash that was there from the start
  // from being reported twice.
  bool ra_was_rt = ra == rt;
  if (!Start_Quadword_Access(iop, option(iop, PO_LQ_MUST_BE_EVEN), &rt)) failed = true;
  // A clash made by the rounding: RT = 5 with RA = 4 becomes RT = 4 and is refused here.
  if (ra == rt && !ra_was_rt) {
    sim_do_warning(WARN_NORMAL, "lq instruction with RA(%d) = RT(%d) (after RT is adjusted)",
                   (int)ra, (int)rt);
    interrupt_IllegalInstruction(iop, "lq: RA=RT");
    return EXE_FAILURE;
  }
  if (failed) return EXE_FAILURE;
  iop->data_axd.type = AXD_TYPE_DATA;
  uint64_t first_pa;
  // The displacement is signed and counts units of 16 bytes: -1 becomes 0xFFFFFFFFFFFFFFF0, which
  // is -16.
  uint64_t dq = (uint64_t)(int64_t)o.dq() << 4;
  if (!Actual_QuadWord_Load(iop, rt, dq, &iop->data_axd, &first_pa)) return EXE_FAILURE;
  End_Quadword_Load(iop);
  return done(iop);
}

extern "C" EXEStatus semantic_stq(IOPDesc* iop) {
  OperandsOf<II_stq> o{word(iop)};
  unsigned rs = o.rs(), ra = o.ra();
  bool failed = false;
  if (option(iop, PO_NIVRA_FIX_LQ_STQ_PRIVILEGED) && problem_state(iop) &&
      (fxenv_get_PCR(iop) & PCR_206)) {
    interrupt_PrivilegedInstruction(iop);
    failed = true;
  }
  if (!Start_Quadword_Access(iop, option(iop, PO_STQ_MUST_BE_EVEN), &rs)) failed = true;
  if (failed) return EXE_FAILURE;
  AXD& d = iop->data_axd;
  d.type = AXD_TYPE_DATA;
  d.func = MMU_STORE;
  d.length = 16;
  d.total_length = 16;
  // Counts units of 4 bytes and is sign-extended first, so -1 gives -4.
  Setup_Data_EA(iop, ra, (uint64_t)(int64_t)o.ds() << 2);
  uint64_t E = d.ea;
  d.length = 8;
  d.special_alignment = 16;
  iop->update = 0;
  iop->reverse = 0;
  bool le = little_endian(iop, MMU_STORE);
  // The lower address takes RS in big-endian mode and RS + 1 in little-endian mode. The mask wraps
  // register 31 round to 0.
  unsigned first = le ? ((rs + 1) & 31) : rs, second = le ? rs : ((rs + 1) & 31);
  // The halves are stored one after the other. A failure here leaves the second unattempted; a
  // failure of the second comes after the first has been stored.
  if (!store_single_register(iop, gpr(iop, first))) return EXE_FAILURE;
  d.ea = E + 8;
  d.length = 8;
  d.special_alignment = -1;
  int ok = store_single_register(iop, gpr(iop, second));
  End_Quadword_Store(iop, &d);
  if (!ok) return EXE_FAILURE;
  return done(iop);
}

/* ----- strings ----- */

namespace {

// Register numbers wrap at 32: a range of 4 from register 30 covers 30, 31, 0 and 1.
bool in_range(unsigned reg, unsigned first, unsigned count) {
  for (unsigned i = 0; i < count; i++)
    if (((first + i) & 31) == reg) return true;
  return false;
}

/* The load-string body; rb < 0 for lswi. */
bool load_string(IOPDesc* iop, unsigned n, int rb) {
  OperandsOf<II_lswx> o{word(iop)};
  unsigned rt = o.rt(), ra = o.ra();
  bool lswx = rb >= 0;
  AXD& d = iop->data_axd;
  d.register_size = 4;
  if (((lswx && rt == (unsigned)rb) || (rt == ra && ra != 0)) &&
      !option(iop, PO_NO_INVALID_FORM_LSXXX_INST)) {
    // Invalid_Form decides whether the form is refused; when it returns false, the load goes on
    // with the overlapping registers.
    if (Invalid_Form(iop, lswx ? "lswx: RA==RT or RB==RT" : "lswi: RA==RT or RB==RT")) return false;
  }
  // Bytes are rounded up to whole registers, so 5 bytes need 2. Length 0 still counts RT for the
  // overlap test.
  unsigned nregs = n == 0 ? 1 : (n + 3) / 4;
  if (!lswx) {
    if (in_range(ra, rt, nregs) &&
        Invalid_Form(iop, "lswi: RA is in the range of registers to be loaded"))
      return false;
  } else if ((in_range(ra, rt, nregs) || in_range((unsigned)rb, rt, nregs)) &&
             Invalid_Form(iop, "lswx: RA or RB is in the range of registers to be loaded")) {
    return false;
  }
  if (option(iop, PO_LSWX_SHORTENED) && !(!lswx && ra == 0)) {
    /* The protected registers: RA and RB for lswx (RB twice when RA is 0), RA for lswi. */
    unsigned p1 = (lswx && ra == 0) ? (unsigned)rb : ra;
    unsigned p2 = lswx ? (unsigned)rb : ra;
    unsigned r2 = (n + 3) / 4;
    unsigned keep = r2;
    // Finds the first target register that is also an address register; loading has to stop before
    // it.
    for (unsigned i = 0; i < r2; i++) {
      unsigned reg = (rt + i) & 31;
      if (reg == p1 || reg == p2) {
        keep = i;
        break;
      }
    }
    if (keep < r2) {
      unsigned cut = r2 - keep;
      // Drops the clashing register and those after it. With rt = 5, RA = 7 and n = 16, four
      // registers are needed, two are kept and n becomes 8. With n = 14 it becomes 6, which the
      // next option fills up to 8. A clash at RT itself gives 0 and leads to the zero-length case.
      n = n > 4 * cut ? n - 4 * cut : 0;
      if (option(iop, PO_LSWX_FINISHS_REGISTERS)) n = (n + 3) & ~3u;
    }
  }
  d.func = MMU_LOAD;
  d.length = (int16_t)n;
  d.total_length = (int16_t)n;
  Setup_Data_EA(iop, ra, lswx ? gpr(iop, (unsigned)rb) : 0);
  // No memory is read. Depending on the options RT is left alone or set to zero, and an address
  // match can still refuse the instruction.
  if (n == 0) {
    if (option(iop, PO_DABR_AND_ZERO_LENGTH_STRING_MATCHES) && CheckDAWR(iop, d.ea, &d, 1) == 1)
      return false;
    if (option(iop, PO_NO_OUTPUT_FOR_ZERO_LENGTH_STRING_LOAD)) {
      d.length = 0;
      d.total_length = 0;
      return true;
    }
    if (option(iop, PO_ZERO_OUTPUT_FOR_ZERO_LENGTH_STRING_LOAD)) set_gpr(iop, rt, 0);
    return true;
  }
  // When set, the target is written after each byte, so a fault part way leaves the bytes read so
  // far in the register.
  bool as_you_go = option(iop, PO_PAGE_ALLOW_PARTIAL_LOADS_ON_PAGE_CROSSINGS) &&
                   !option(iop, PO_NIVRA_MARK_LOAD_STRING_POST_EXCEPTION_TARGETS_UNDEFINED);
  d.length = 1;
  iop->Partially_Executed = 0;
  d.reported_ea = d.ea;
  uint64_t value = 0;
  unsigned reg = rt;
  uint32_t prev_wimg = 0;
  for (unsigned i = 0; i < n; i++) {
    bool fail = false;
    // At each 4096-byte boundary after the first byte the new page is translated on a copy of the
    // record, and its storage attributes must equal those of the byte before.
    if (option(iop, PO_WIMG_CHECK_ON_PAGE_CROSSINGS) && i > 0 && (d.ea & 0xFFF) == 0) {
      AXD probe = d;
      MMUStatus s = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &probe);
      if (s != MMU_SUCCESS) return false;
      if (probe.wimg != prev_wimg) {
        interrupt_AlignmentException(iop, d.ea, 0, MMU_LOAD, EST_038);
        fail = true;
      }
    }
    uint64_t byte = 0;
    if (!fail && !Load_Memory_Value(iop, &byte)) fail = true;
    if (fail) {
      if (iop->Partially_Executed) {
        unsigned m = n - i;
        // Counts the registers not finished, starting with the current one. With 5 bytes left both
        // formulas give 2; they differ when the rest is a multiple of 4, where 4 bytes give 2 in
        // the option's mode and 1 otherwise.
        int k = (int)(option(iop, PO_HULVEK_MODE) ? (m + 4) / 4 : (m + 3) / 4);
        Clear_Unwritten_String_GPRs(iop, (int)reg, k);
      }
      return false;
    }
    unsigned k = i % 4;
    // Fills the low word from its top byte down: 0x11 and 0x22 as the last two bytes give
    // 0x11220000. The upper half of the register becomes zero.
    value |= (byte & 0xFF) << (24 - 8 * k);
    if (as_you_go || k == 3 || i == n - 1) set_gpr(iop, reg, value);
    if (k == 3) {
      reg = (reg + 1) & 31;
      value = 0;
    }
    iop->Partially_Executed = 1;
    prev_wimg = d.wimg;
    d.ea++;
    d.reported_ea++;
  }
  return true;
}

// Works on the address the caller has already set up in the record. Bytes stored before a failure
// stay in memory, and Partially_Executed then tells that there were some.
bool store_string(IOPDesc* iop, unsigned n) {
  uint32_t w = word(iop);
  AXD& d = iop->data_axd;
  if (n == 0) {
    if (option(iop, PO_DABR_AND_ZERO_LENGTH_STRING_MATCHES) && CheckDAWR(iop, d.ea, &d, 1) == 1)
      return false;
    d.length = 1;
    d.total_length = 0;
    return true;
  }
  unsigned reg = OperandsOf<II_stswx>{w}.rs();
  uint64_t src = gpr(iop, reg);
  uint32_t prev_wimg = 0;
  iop->Partially_Executed = 0;
  for (unsigned i = 0; i < n; i++) {
    unsigned k = i % 4;
    // Moves to the next register after each four bytes, wrapping from 31 to 0; register 0 of the
    // sequence was read before the loop.
    if (k == 0 && i > 0) {
      reg = (reg + 1) & 31;
      src = gpr(iop, reg);
    }
    if (option(iop, PO_WIMG_CHECK_ON_PAGE_CROSSINGS) && i > 0 && (d.ea & 0xFFF) == 0) {
      AXD probe = d;
      probe.func = MMU_STORE;
      MMUStatus s = PPC_MMU_AddressTranslate(ADRX_NORMAL, iop, &probe);
      if (s != MMU_SUCCESS) return false;
      if (probe.wimg != prev_wimg) {
        interrupt_AlignmentException(iop, d.ea, 0, MMU_STORE, EST_039);
        return false;
      }
    }
    d.length = 1;
    // Takes the low word from its top byte down: for 0x11223344 the second byte stored is 0x22.
    uint64_t byte = (src >> (24 - 8 * k)) & 0xFF;
    // The result 1 is the failure here, unlike Load_Memory_Value, where 0 is.
    if (Store_Memory_Value(iop, byte, 0, 0) == 1) return false;
    iop->Partially_Executed = 1;
    prev_wimg = d.wimg;
    d.ea++;
    d.reported_ea++;
  }
  return true;
}

}  // namespace

static EXEStatus string_load(IOPDesc* iop, bool indexed) {
  if (CHECK_FOR_UCODE(iop)) return EXE_FAILURE;
  if (!option(iop, PO_MOVE_ASSIST_INSTRUCTIONS_SUPPORTED)) {
    interrupt_UnimplementedInstruction(iop);
    return EXE_FAILURE;
  }
  iop->update = iop->reverse = iop->sign_ext = 0;
  iop->data_axd.type = AXD_TYPE_DATA;
  uint32_t w = word(iop);
  unsigned n;
  if (indexed) {
    Reg64& x = iop->T->_XER;
    record_read(x, 0x808FFFFF);
    // The low seven bits of XER give 0 to 127 bytes. A zero here stays zero, while in the
    // immediate form it stands for 32.
    n = (unsigned)(read(iop, x) & 0x7F);
  } else {
    n = OperandsOf<II_lswi>{w}.nb();
    if (n == 0) n = 32;
  }
  // A register number is not negative, so -1 is free to mark the immediate form.
  if (!load_string(iop, n, indexed ? (int)OperandsOf<II_lswx>{w}.rb() : -1)) return EXE_FAILURE;
  return done(iop);
}

static EXEStatus string_store(IOPDesc* iop, bool indexed) {
  if (CHECK_FOR_UCODE(iop)) return EXE_FAILURE;
  if (!option(iop, PO_MOVE_ASSIST_INSTRUCTIONS_SUPPORTED)) {
    interrupt_UnimplementedInstruction(iop);
    return EXE_FAILURE;
  }
  iop->update = iop->reverse = iop->sign_ext = 0;
  uint32_t w = word(iop);
  AXD& d = iop->data_axd;
  d.type = AXD_TYPE_DATA;
  d.func = MMU_STORE;
  d.register_size = 4;
  d.length = 4;
  unsigned n;
  if (indexed) {
    Reg64& x = iop->T->_XER;
    record_read(x, 0x808FFFFF);
    n = (unsigned)(read(iop, x) & 0x7F);
    Setup_Data_EA(iop, OperandsOf<II_stswx>{w}.ra(), gpr(iop, OperandsOf<II_stswx>{w}.rb()));
  } else {
    n = OperandsOf<II_stswi>{w}.nb();
    if (n == 0) n = 32;
    Setup_Data_EA(iop, OperandsOf<II_stswi>{w}.ra(), 0);
  }
  // Set once the length is known, before the bytes go out one at a time.
  d.total_length = (int16_t)n;
  if (!store_string(iop, n)) return EXE_FAILURE;
  return done(iop);
}

extern "C" EXEStatus semantic_lswi(IOPDesc* iop) { return string_load(iop, false); }
extern "C" EXEStatus semantic_lswx(IOPDesc* iop) { return string_load(iop, true); }
extern "C" EXEStatus semantic_stswi(IOPDesc* iop) { return string_store(iop, false); }
extern "C" EXEStatus semantic_stswx(IOPDesc* iop) { return string_store(iop, true); }
extern "C" EXEStatus semantic_stsdi(IOPDesc* iop) { return Unsupported_Instruction(iop, "stsdi"); }
extern "C" EXEStatus semantic_stsdx(IOPDesc* iop) { return Unsupported_Instruction(iop, "stsdx"); }
