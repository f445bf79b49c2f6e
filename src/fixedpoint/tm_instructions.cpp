/* Transactional-memory instructions: tbegin., tend., tendouter., the tabort.
 * family, tcheck, tsuspend., tresume., treclaim. and trechkpt. Each applies
 * the facility's gates, sets CR0 from the transaction state before the
 * instruction, hands the work to the memory system's transactional-memory
 * model and advances the PC. */
#include "fixedpoint/fx_frame.h"
#include "processor/htm.h"
#include "processor/exception.h"

using namespace fx;

// Runs the transactional-memory instructions behind two sets of checks, tm_gates and
// privileged_tm_gates; a failed check has raised its interrupt, so the routine simply returns
// EXE_FAILURE. Where the MSR is kept across a call to the HTM model, it is read beforehand,
// because that call may change the very state CR0 must report. tend_common serves both tend forms,
// and conditional_abort serves the four conditional aborts, which differ in operand width and
// source. treclaim. and trechkpt. set CR0 only after the model reports success.
void tabort_condition(IOPDesc* iop, int64_t a, int64_t b);

namespace {

constexpr u64 SIM_CTRL_TM_OPS_IN_PROBLEM_STATE = 0x0100000000000000ull;

/* TO, RA, RB (SI in the immediate forms) of the tabort family. */
using TabortForm = OperandsOf<II_tabortwc_dot>;
unsigned ra_field(IOPDesc* iop) { return TabortForm{word(iop)}.ra(); }
unsigned rb_field(IOPDesc* iop) { return TabortForm{word(iop)}.rb(); }
unsigned to_field(IOPDesc* iop) { return TabortForm{word(iop)}.to(); }
int64_t si_field(IOPDesc* iop) { return OperandsOf<II_tabortwci_dot>{word(iop)}.si(); }

/* The gates of every TM instruction but treclaim. and trechkpt.; false when
 * an interrupt was raised. */
bool tm_gates(IOPDesc* iop) {
  ThreadState* t = iop->T;
  // The order decides which interrupt is seen: a facility switched off by SIM_CTRL or the PCR is
  // reported before HTM_ENABLED_CHECK is consulted.
  if (!Check_PCR_V206(iop)) return false;
  if (read(iop, t->_SIM_CTRL) & SIM_CTRL_TM_disable) {
    interrupt_IllegalInstruction(iop, "TM op is disabled by SIM_CTRL_TM_disable");
    return false;
  }
  if (!fx_pcr_gate(iop, PCR_TM, "TM is disabled")) return false;
  return HTM_ENABLED_CHECK(iop) != 0;
}

/* The gates of treclaim. and trechkpt. */
bool privileged_tm_gates(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u64 sim_ctrl = read(iop, t->_SIM_CTRL);
  if (sim_ctrl & SIM_CTRL_TM_disable) {
    interrupt_IllegalInstruction(iop, "TM op is disabled by SIM_CTRL_TM_disable");
    return false;
  }
  // A SIM_CTRL bit lifts the ban on problem state. The PCR checks of tm_gates are not applied
  // here.
  if (problem_state(iop) && !(sim_ctrl & SIM_CTRL_TM_OPS_IN_PROBLEM_STATE)) {
    interrupt_PrivilegedInstruction(iop);
    return false;
  }
  return HTM_ENABLED_CHECK(iop) != 0;
}

u32 abort_code(IOPDesc* iop) {
  unsigned ra = ra_field(iop);
  // RA 0 means no register rather than GPR 0, and gives code 0. Otherwise the low byte counts:
  // 0x1A5 gives 0xA5.
  return ra ? (u32)(gpr(iop, ra) & 0xFF) : 0;
}

EXEStatus tend_common(IOPDesc* iop, int all) {
  if (!tm_gates(iop)) return EXE_FAILURE;
  u64 m = msr(iop);
  // On a zero result CR0, the PC and the bloom filter are left alone here, yet the instruction
  // returns EXE_SUCCESS.
  if (!htm_tend(iop, m, all)) return EXE_SUCCESS;
  SET_TM_CR_From_MSR(iop, m, 0);
  next_pc(iop);
  htm_reset_bloom_filter(iop->T);
  return EXE_SUCCESS;
}

EXEStatus conditional_abort(IOPDesc* iop, int64_t a, int64_t b, bool doubleword) {
  if (!tm_gates(iop)) return EXE_FAILURE;
  // Comes before CR0 is written, so a refused doubleword form changes nothing.
  if (doubleword && !check_64bit_op_ok(iop)) return EXE_FAILURE;
  SET_TM_CR_From_MSR(iop, msr(iop), 0);
  tabort_condition(iop, a, b);
  return done(iop);
}

// Sign extension keeps both orders of the words intact, so tabort_condition can compare 64 bits
// for either width: 0xFFFFFFFF becomes -1, which is below 1 signed and above it unsigned.
int64_t low_word(u64 v) { return (int64_t)(int32_t)(u32)v; }

}  // namespace

/* Applies TO to a and b; a hit aborts the transaction with code 0. */
void tabort_condition(IOPDesc* iop, int64_t a, int64_t b) {
  unsigned to = to_field(iop);
  // Each TO bit enables one relation, and any enabled one that holds is a hit. With a -1 and b 1,
  // TO 0x10 (signed less) and 0x01 (unsigned greater) hit, while 0x08 and 0x02 do not. TO 0 never
  // hits.
  bool hit = ((to & 0x10) && a < b) || ((to & 0x08) && a > b) || ((to & 0x04) && a == b) ||
             ((to & 0x02) && (u64)a < (u64)b) || ((to & 0x01) && (u64)a > (u64)b);
  if (hit) htm_tabort(iop, 0);
}

extern "C" {

EXEStatus semantic_tbegin_dot(IOPDesc* iop) {
  if (!tm_gates(iop)) return EXE_FAILURE;
  u64 m = msr(iop);
  SET_TM_CR_From_MSR(iop, m, 0);
  htm_tbegin(iop, m);
  return done(iop);
}

EXEStatus semantic_tend_dot(IOPDesc* iop) { return tend_common(iop, 0); }
EXEStatus semantic_tendouter_dot(IOPDesc* iop) { return tend_common(iop, 1); }

EXEStatus semantic_tabort_dot(IOPDesc* iop) {
  if (!tm_gates(iop)) return EXE_FAILURE;
  SET_TM_CR_From_MSR(iop, msr(iop), 0);
  htm_tabort(iop, abort_code(iop));
  htm_reset_bloom_filter(iop->T);
  return done(iop);
}

EXEStatus semantic_tabortwc_dot(IOPDesc* iop) {
  return conditional_abort(iop, low_word(gpr(iop, ra_field(iop))),
                           low_word(gpr(iop, rb_field(iop))), false);
}

EXEStatus semantic_tabortwci_dot(IOPDesc* iop) {
  return conditional_abort(iop, low_word(gpr(iop, ra_field(iop))), si_field(iop), false);
}

EXEStatus semantic_tabortdc_dot(IOPDesc* iop) {
  return conditional_abort(iop, (int64_t)gpr(iop, ra_field(iop)), (int64_t)gpr(iop, rb_field(iop)),
                           true);
}

EXEStatus semantic_tabortdci_dot(IOPDesc* iop) {
  return conditional_abort(iop, (int64_t)gpr(iop, ra_field(iop)), si_field(iop), true);
}

EXEStatus semantic_tcheck(IOPDesc* iop) {
  if (!tm_gates(iop)) return EXE_FAILURE;
  // CR0 is not set from the MSR here; the target CR field goes to the model instead.
  htm_tcheck(iop, (int)OperandsOf<II_tcheck>{word(iop)}.bf());
  return done(iop);
}

EXEStatus semantic_tsuspend_dot(IOPDesc* iop) {
  if (!tm_gates(iop)) return EXE_FAILURE;
  u64 m = msr(iop);
  SET_TM_CR_From_MSR(iop, m, 0);
  htm_tsuspend(iop, m);
  return done(iop);
}

EXEStatus semantic_tresume_dot(IOPDesc* iop) {
  if (!tm_gates(iop)) return EXE_FAILURE;
  u64 m = msr(iop);
  SET_TM_CR_From_MSR(iop, m, 0);
  htm_tresume(iop, m);
  return done(iop);
}

EXEStatus semantic_treclaim_dot(IOPDesc* iop) {
  if (!privileged_tm_gates(iop)) return EXE_FAILURE;
  u64 m = msr(iop);
  int r = htm_treclaim_dot(iop, abort_code(iop), m);
  // A zero or negative result leaves CR0 and the PC untouched.
  if (r <= 0) return EXE_FAILURE;
  SET_TM_CR_From_MSR(iop, m, 0);
  return done(iop);
}

EXEStatus semantic_trechkpt_dot(IOPDesc* iop) {
  if (!privileged_tm_gates(iop)) return EXE_FAILURE;
  u64 m = msr(iop);
  int r = htm_trechkpt_dot(iop, m);
  if (r <= 0) return EXE_FAILURE;
  SET_TM_CR_From_MSR(iop, m, 0);
  return done(iop);
}

}  // extern "C"
