// SMT modes, thread enabling, thread priorities, TSRL, TST and the CTRL register.
#include <cstring>

#include "processor/iop_desc.h"
#include "isa/operands.h"
#include "foundation/messages.h"
#include "processor/processor_env.h"
#include "processor/processor_internal.h"
#include "registers/registers.h"
#include "registers/sim_ctrl_bits.h"

namespace {

// Keeps the SMT state of a core: which threads are enabled, the mode that follows from them, each
// thread's priority, and the TSRL, TST and CTRL registers that expose this state. Priority
// requests from instructions, TSRL writes and enabling go through smt_SetPriority, while exception
// boosts change the internal priority alone. CTRL has two forms: for Drossel or Nivra style it is
// a stored word shared by the core, otherwise it is assembled from thread flags on reads and
// starts or stops threads on writes. Register accessors without an instruction at hand build a
// temporary record for the CTRL code.
constexpr uint64_t TSRL_PRIORITY_FIELD = 0x001C000000000000ull;
// Lowest bit of the three-bit field: 7 << 50 equals the mask above, so the two constants must
// change together.
constexpr int TSRL_PRIORITY_SHIFT = 50;

bool drossel_style(const ProcessorState* P) { return PO(P, PO_DROSSEL_STYLE_CTRL); }
bool nivra_style(const ProcessorState* P) { return PO(P, PO_NIVRA_STYLE_CTRL); }
// When set, the Nivra code places the run latch bits from 0x800 downwards instead of from 0x8000.
bool sim_ctrl1_narrow_ctrl(const ThreadState* T) {
  return (T->_SIM_CTRL1.value & SIM_CTRL1_LPAR_PER_THREAD) != 0;
}

// On such machines both disable functions return 0 and leave the thread running.
bool ignores_power_save(ThreadState* T) { return T->M && T->M->mach_conf.ignore_power_save; }

// A temporary instruction record of a thread, for the CTRL paths that want one.
struct FreshIop {
  IOPDesc iop;
  explicit FreshIop(ThreadState* T) {
    // Clearing comes first so that fields not set below are zero. Both MSR copies come from the
    // thread's present MSR, so privilege checks on the record see its current state.
    memset(&iop, 0, sizeof iop);
    iop.T = T;
    iop.initial_msr = T->_MSR.value;
    iop.realInitial_msr = T->_MSR.value;
  }
};

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Modes.

SMT_Mode smt_InitialMode(ProcessorState* P) {
  // This option wins over the thread count, so even an eight-thread core starts in SMT1.
  if (PO(P, PO_DROSSEL_EN_4_LPAR_SYSTEM)) return SMT1;
  switch (P->num_threads) {
    case 1:
      return SMT1;
    case 2:
      return SMT2;
    case 4:
      return SMT4;
    case 8:
      return SMT8;
    default:
      sim_do_warning(WARN_SERIOUS, "Illegal SMT mode: number of threads = %d", (int)P->num_threads);
      return SMT4;
  }
}

const char* SMT_Mode_Name(int mode) {
  // Indexed by the enum value, so the order here must match SMT_Mode.
  static const char* const names[] = {"SMT0", "SMT1", "SMT2", "SMT4", "SMT8"};
  return (mode >= 0 && mode <= SMT8) ? names[mode] : "unknown SMT_mode";
}

// One-hot code in which a larger mode has a lower bit. SMT0 and unknown modes give 0, and
// BITS_2_SMT turns any value that is not one of the four codes, such as 3, back into SMT0.
uint32_t SMT_2_BITS(int mode) {
  switch (mode) {
    case SMT1:
      return 8;
    case SMT2:
      return 4;
    case SMT4:
      return 2;
    case SMT8:
      return 1;
    default:
      return 0;
  }
}

SMT_Mode BITS_2_SMT(uint32_t bits) {
  switch (bits) {
    case 8:
      return SMT1;
    case 4:
      return SMT2;
    case 2:
      return SMT4;
    case 1:
      return SMT8;
    default:
      return SMT0;
  }
}

void SMTA_Set_Thread_Enabled(ThreadState* T) { T->x_smt_enable = 1; }
void SMTA_Set_Thread_Disabled(ThreadState* T) { T->x_smt_enable = 0; }
int SMTA_Check_Thread_Enabled(ThreadState* T) { return T->x_smt_enable ? 1 : 0; }
void SMTA_Init_Thread_Data_Structures(ThreadState*) {}
void DefineThreadTimeQuantums_SMT_RoundRobin() {}
void DefineThreadTimeQuantums(ThreadState*) { DefineThreadTimeQuantums_SMT_RoundRobin(); }
int SMTA_Start_Thread_On_Interrupt(ThreadState*) { return 1; }

int smt_ThreadEnable(ThreadState* T) {
  // A manual disable takes precedence; nothing about the thread has changed when 0 is returned.
  if (T->manual_disable) {
    sim_do_warning(WARN_SERIOUS, "Ignoring attempt to turn on thread %s which is manually disabled",
                   T->name);
    return 0;
  }
  // Only a thread stalled by an instruction reports leaving power save, and the hook runs before
  // the enable flag and run state are updated.
  if (T->_stallReason == CPU_STALL_INST && processor_env.power_save_left)
    processor_env.power_save_left(T, T->t_power_mode);
  SMTA_Set_Thread_Enabled(T);
  ProcessorState* P = T->processor;
  if (P) {
    // This is the highest enabled index plus one, not a count: with only threads 0 and 5 enabled,
    // n is 6 and the mode becomes SMT8.
    unsigned n = 0;
    for (uint32_t i = 0; i < P->num_threads; ++i)
      if (P->smt_threads[i].x_smt_enable) n = i + 1;
    if (n <= 1)
      P->smt_mode = SMT1;
    else if (n == 2)
      P->smt_mode = SMT2;
    else if (n <= 4)
      P->smt_mode = SMT4;
    else if (n <= 8)
      P->smt_mode = SMT8;
  }
  Thread_RunState(T, "smt enable bit set 1");
  smt_SetPriority(T, 4);
  return 1;
}

int smt_ThreadDisable(ThreadState* T, IOPDesc* /*iop*/) {
  // Returns 0 for a thread that is already off, so the stall is not recorded twice. The mode is
  // not recomputed here as it is on enabling.
  if (!T->x_smt_enable || ignores_power_save(T)) return 0;
  SMTA_Set_Thread_Disabled(T);
  Thread_StallState(T, "smt enable bit set 0", CPU_STALL_SMT_CTRL);
  DefineThreadTimeQuantums(T);
  return 1;
}

int SMTA_Stop_Thread(ThreadState* T) {
  FreshIop f(T);
  return smt_ThreadDisable(T, &f.iop);
}

int smt_InstThreadDisable(IOPDesc* iop, CPU_Power_Mode level) {
  ThreadState* T = iop->T;
  if (!T->x_smt_enable || ignores_power_save(T)) return 0;
  SMTA_Set_Thread_Disabled(T);
  Thread_StallFromInst(T, "smt enable bit set 0", level);
  // The hook runs after the thread is disabled and stalled, and receives both the requested power
  // mode and the level derived from PSSCR.
  if (processor_env.power_save_entered)
    processor_env.power_save_entered(T, level, PSSCR_LEVEL_CHECK(T));
  DefineThreadTimeQuantums(T);
  return 1;
}

int SMTA_Inst_Stop_Thread(IOPDesc* iop, CPU_Power_Mode level) {
  return smt_InstThreadDisable(iop, level);
}

int PSSCR_LEVEL_CHECK(ThreadState* T) {
  // The level in bits 0 to 3 is capped by the one in bits 16 to 19: 0x50007 holds 7 and 5, so the
  // result is 5.
  int rl = (int)(T->_PSSCR.value & 0xF);
  int psll = (int)((T->_PSSCR.value >> 16) & 0xF);
  return rl < psll ? rl : psll;
}

ThreadState* OTHER_THREAD(ThreadState* T) {
  ProcessorState* P = T->processor;
  if (P->num_threads != 2)
    sim_do_warning(WARN_SERIOUS, "calling OTHER_THREAD when threads/cpu = %d", (int)P->num_threads);
  // Swaps 0 and 1. On a single-thread core the index 1 is out of range and the thread itself is
  // returned.
  uint32_t other = (T->thread_id_in_core + 1) & 1;
  return other < P->num_threads ? &P->smt_threads[other] : T;
}

uint64_t ReadTST(ProcessorState* P) { return P->_TST.value; }

void smt_WriteTST(IOPDesc* iop, uint64_t value) {
  ProcessorState* P = iop->T->processor;
  // TST holds 20 bits; higher bits are discarded.
  P->_TST.value = value & 0xFFFFF;
  P->_TST.value_has_been_assigned = 1;
}

void WriteTST(IOPDesc* iop, uint64_t value) { smt_WriteTST(iop, value); }

// ---------------------------------------------------------------------------
// Priorities.

void smt_SetPriority(ThreadState* T, int p) {
  // -1 means no change, matching the result of SMTA_CONVERT_OR_VALUE for registers without a
  // priority.
  if (p == -1) return;
  int old = T->x_smt_internal_priority;
  T->x_smt_internal_priority = (uint8_t)p;
  T->x_smt_priority = (uint8_t)p;
  DefineThreadTimeQuantums(T);
  // The hook fires only for a real drop that ends below 3: 4 to 2 calls it, 4 to 3 or 2 to 2 does
  // not.
  if (p < old && p < 3 && processor_env.priority_lowered) processor_env.priority_lowered(T);
}

void SMTA_Set_Power_On_Thread_Priority(ThreadState* T) {
  T->x_smt_internal_priority = 4;
  T->x_smt_priority = 4;
}

void smt_BoostPriority(ThreadState* T, int reason) {
  // A boost raises to 4 and never lowers. It leaves x_smt_priority alone, so the last explicitly
  // set value stays there.
  if (T->x_smt_internal_priority > 3) return;
  if (reason > 8) {
    sim_do_warning(WARN_SERIOUS, "Unknown boost reason %d.   Ignoring SMT boost.", reason);
    return;
  }
  ProcessorState* P = T->processor;
  // This TSCR bit gates reasons 1 to 7; reasons 0 and 8 do not depend on it. The MSR is read at
  // the time of the call, so calling after an interrupt has altered it can change the outcome.
  bool e = P && (P->_TSCR.value & 0x80000);
  uint64_t msr = T->_MSR.value;
  bool ee = msr & MSR_EE, not_hv_or_pr = !(msr & MSR_HV) || (msr & MSR_PR);
  bool boost;
  switch (reason) {
    case 0:
      boost = true;
      break;
    case 1:
    case 2:
    case 4:
      boost = e && ee;
      break;
    case 3:
    case 5:
    case 7:
      boost = e && (ee || not_hv_or_pr);
      break;
    case 6:
      boost = e && (msr & MSR_ME);
      break;
    default:  // 8
      boost = ee || not_hv_or_pr;
      break;
  }
  if (!boost) return;
  T->x_smt_internal_priority = 4;
  DefineThreadTimeQuantums(T);
}

void smt_BoostPriority_For_Exception(ThreadState* T, int type) {
  switch (type) {
    case EXCPT_SYSTEM_RESET:
      smt_BoostPriority(T, 0);
      break;
    case EXCPT_EXTERNAL:
      smt_BoostPriority(T, 1);
      break;
    case EXCPT_DECREMENTER:
      smt_BoostPriority(T, 2);
      break;
    case EXCPT_HV_DECREMENTER:
      smt_BoostPriority(T, 3);
      break;
    case EXCPT_PERF_MONITOR:
      smt_BoostPriority(T, 4);
      break;
    case EXCPT_MACHINE_CHECK:
      smt_BoostPriority(T, 6);
      break;
    case EXCPT_HMI:
      smt_BoostPriority(T, 7);
      break;
    case EXCPT_HV_VIRTUALIZATION:
      smt_BoostPriority(T, 8);
      break;
    default:
      break;
  }
}

// Returns the name of the privilege level that permits priority p, or null if it is refused;
// SMTA_Adjust_Priorities uses it as a yes or no. HV together with PR counts as user state, and a
// core with one thread refuses everything.
const char* SMTA_Check_Priority(IOPDesc* iop, int p) {
  ThreadState* T = iop->T;
  ProcessorState* P = T->processor;
  if (!P || P->num_threads < 2 || p <= 0) return nullptr;
  uint64_t msr = iGET_MSR(iop);
  bool hv = msr & MSR_HV, pr = msr & MSR_PR;
  if (hv && !pr) return "hypervisor";
  if (pr && p >= 2 && p <= 4 && (P->_TSCR.value & 0x8000)) return "user";
  if (!pr && p >= 1 && p <= 6 && (P->_TSCR.value & 0x10000)) return "supervisor";
  return nullptr;
}

void SMTA_Adjust_Priorities(IOPDesc* iop, int p) {
  if (SMTA_Check_Priority(iop, p)) smt_SetPriority(iop->T, p);
}

int SMTA_CONVERT_OR_VALUE(int r) {
  switch (r) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 3:
      return 6;
    case 5:
      return 5;
    case 6:
      return 3;
    case 7:
      return 7;
    case 31:
      return 1;
    default:
      return -1;
  }
}

void SMTA_Adjust_Priorities_for_NOP(IOPDesc* iop) {
  ThreadState* T = iop->T;
  if (!T->processor || T->processor->num_threads < 2) return;
  uint32_t w = iop->instbody;
  OperandsOf<II_or> o{w};
  int rs = (int)o.rs(), ra = (int)o.ra(), rb = (int)o.rb();
  // Only an "or" with three equal registers is a priority hint: or 2,2,2 asks for priority 4,
  // while or 0,0,0 maps to -1 and changes nothing.
  if (rs != ra || ra != rb) return;
  int p = SMTA_CONVERT_OR_VALUE(rs);
  if (p != -1) SMTA_Adjust_Priorities(iop, p);
}

void Drossel_Set_Thread_Priority(IOPDesc* iop, int r) {
  if (r >= 32) return;
  int p = SMTA_CONVERT_OR_VALUE(r);
  if (p == -1) return;
  ThreadState* T = iop->T;
  uint64_t tsrl = smt_ReadTSRL(T, 0, 0);
  // The value was computed directly from thread state, so read triggers on TSRL have to be invoked
  // by hand.
  if (T->_TSRL.trig && Reg_Has_Read_Triggers(T->_TSRL.trig))
    Invoke_Reg_Read_Triggers(iop, T->_TSRL.trig, tsrl);
  uint64_t msr = iGET_MSR(iop);
  bool pr = msr & MSR_PR, hv = msr & MSR_HV;
  uint64_t pcr = T->lpar_PS ? T->lpar_PS->_PCR.value : 0;
  // In problem state this PCR bit turns requests for 1 and 5 into no-ops.
  if (pr && (pcr & 0x4) && (p == 5 || p == 1)) return;
  uint32_t pspb = T->_PSPB.value;
  // Without PSPB budget, a problem-state request for 5 is reduced to 4 rather than rejected.
  if (pr && p == 5 && pspb == 0) p = 4;
  int limit = pspb != 0 ? 5 : 4;
  // Above the limit, hypervisor state may set anything and supervisor state anything but 7, while
  // problem state is refused. With PSPB 0, a supervisor request for 6 passes although the limit is
  // 4.
  if (p > limit) {
    bool allowed = (hv && !pr) || (!hv && !pr && p != 7);
    if (!allowed) return;
  }
  smt_WriteTSRL(T, (tsrl & ~TSRL_PRIORITY_FIELD) | ((uint64_t)p << TSRL_PRIORITY_SHIFT));
}

// ---------------------------------------------------------------------------
// TSRL.

uint64_t smt_ReadTSRL(ThreadState* T, int /*ignored*/, int always) {
  if (!T->x_smt_enable && !always) return 0;
  // Built from the internal priority, not the stored register, so a boost is visible here.
  // Priority 4 reads as 0x0010000000000000; a disabled thread reads 0 unless always is set.
  return (uint64_t)(T->x_smt_internal_priority & 7) << TSRL_PRIORITY_SHIFT;
}

void smt_WriteTSRL(ThreadState* T, uint64_t value) {
  int field = (int)((value >> TSRL_PRIORITY_SHIFT) & 7);
  // A zero priority field cancels the whole write, including the other bits.
  if (field == 0) return;
  smt_SetPriority(T, field);
  cell_set_masked(T->_TSRL, value);
}

uint64_t COOKED_GET_TSRL(ThreadState* T, Register_Access_Reason) { return smt_ReadTSRL(T, 0, 0); }

void COOKED_SET_TSRL(ThreadState* T, uint64_t value, Register_Access_Reason) {
  smt_WriteTSRL(T, value & Reg_Mask(T->_TSRL));
}

// ---------------------------------------------------------------------------
// CTRL.

uint64_t Read_CTRL(IOPDesc* iop) {
  ThreadState* T = iop->T;
  ProcessorState* P = T->processor;
  if (drossel_style(P) || nivra_style(P)) return P->x_CTRL.value;
  // Example: thread 0 reads on a two-thread core in SMT2, both enabled, only its own run latch on.
  // Enables give 0xC00000, the latch 0x8000 and bit 0, the reader's id 0x80000000 and the mode
  // 0x40, in total 0x80C08041.
  uint64_t v = 0;
  for (uint32_t i = 0; i < P->num_threads; ++i) {
    if (P->smt_threads[i].x_smt_run_latch) v |= 0x8000u >> i;
    if (P->smt_threads[i].x_smt_enable) v |= 0x800000u >> i;
  }
  if (T->x_smt_run_latch) v |= 1;
  v |= 0x80000000u >> T->thread_id_in_core;
  v |= (uint64_t)SMT_2_BITS(P->smt_mode) << 4;
  return v;
}

uint64_t CTRL_filter_on_mode(IOPDesc* iop, uint64_t value) {
  ThreadState* T = iop->T;
  ProcessorState* P = T->processor;
  uint32_t t = T->thread_id_in_core;
  uint64_t msr = T->_MSR.value;
  bool pr = msr & MSR_PR, hv = msr & MSR_HV;
  uint64_t result = value;
  if (drossel_style(P)) {
    // Bit 0 is rebuilt from the reader's own run latch bit, so whatever the input has there is
    // dropped.
    uint64_t w = value & ~1ull, own = 0x8000ull >> t;
    if (hv && !pr) {
      result = w | ((w & own) ? 1 : 0);
    } else if (pr) {
      // Problem state sees only its own latch, moved to the top position: for thread 2, 0x2000
      // becomes 0x8000 and the result is 0x8001.
      uint64_t r = (w & own) << t;
      result = r | (r ? 1 : 0);
    } else if (PO(P, PO_DROSSEL_EN_4_LPAR_SYSTEM)) {
      // A partition sees just its own pair of latch bits, shifted to the top: partition 1 has
      // 0x3000, which is presented as 0xC000.
      int s = 2 * T->partition;
      uint64_t r = (w & (0xC000ull >> s)) << s;
      result = r | ((r & (0x8000ull >> T->thread_id_in_partition)) ? 1 : 0);
    } else {
      result = w | ((w & own) ? 1 : 0);
    }
    return result;
  }
  if (nivra_style(P)) {
    uint64_t b = (sim_ctrl1_narrow_ctrl(T) ? 0x800ull : 0x8000ull) >> t;
    if (pr) {
      uint64_t r = ((value & ~1ull) & b) << t;
      result = r ? (r | 1) : 0;
    } else {
      result = (value & b) ? (value | 1) : (value & ~1ull);
    }
    // The stored word and the thread's latch flag describe the same state, so a mismatch means one
    // was updated without the other.
    if ((result & 1) != (uint64_t)(T->x_smt_run_latch ? 1 : 0))
      sim_do_panic(__FILE__, __LINE__,
                   "Thread %s: x_smt_run_latch %d doesn't match CTRL value 0x%08X!!!", T->name,
                   (int)T->x_smt_run_latch, (unsigned)result);
  }
  return result;
}

// Clears the mode field, so that Write_CTRL would find no mode request in the result.
uint64_t CTRL_filter_val_to_write(uint64_t value) { return value & ~0xF0ull; }

void Write_CTRL(IOPDesc* iop, uint64_t value) {
  ThreadState* T = iop->T;
  ProcessorState* P = T->processor;
  if (iGET_MSR(iop) & MSR_PR) return;
  T->x_smt_run_latch = (value & 1) ? 1 : 0;
  uint32_t t = T->thread_id_in_core;
  if (drossel_style(P) || nivra_style(P)) {
    uint64_t b = 0x8000ull >> t, keep = 0xFF00;
    if (nivra_style(P) && !drossel_style(P) && sim_ctrl1_narrow_ctrl(T)) {
      b = 0x800ull >> t;
      keep = 0x0F00;
    }
    // Setting merges the written value and the thread's own bit; clearing removes only that bit
    // from the latch field. For thread 1, writing 0 turns 0xC000 into 0x8000. Bit 0 is not stored,
    // since it depends on the reader.
    if (value & 1)
      P->x_CTRL.value = (uint32_t)((P->x_CTRL.value | value | b) & ~1ull);
    else
      P->x_CTRL.value = (uint32_t)((P->x_CTRL.value & keep) & ~b);
    P->x_CTRL.value_has_been_assigned = 1;
    return;
  }
  uint32_t enable_byte = (uint32_t)((value >> 16) & 0xFF);
  for (uint32_t i = 0; i < P->num_threads; ++i) {
    if (enable_byte == 0) break;
    ThreadState* ti = &P->smt_threads[i];
    bool bit = (enable_byte & (0x80u >> i)) != 0;
    if (bit && !ti->x_smt_enable) smt_ThreadStart(ti, 10, 0x100);
    // A clear bit stops only the writing thread, whereas a set bit can start any. Thread 0 writing
    // 0x400000 stops itself and starts thread 1; an enable byte of zero changes nothing.
    if (!bit && ti == T) smt_ThreadDisable(T, iop);
  }
  SMT_Mode m = BITS_2_SMT((uint32_t)((value >> 4) & 0xF));
  // A write can lower the mode but not raise it, unless it is still SMT0: a core in SMT4 ignores a
  // request for SMT8.
  if (m != SMT0 && (P->smt_mode == SMT0 || m < P->smt_mode)) P->smt_mode = m;
  DefineThreadTimeQuantums(T);
}

void cooked_set_CTRL(ThreadState* T, uint64_t value) {
  FreshIop f(T);
  Write_CTRL(&f.iop, value);
  ProcessorState* P = T->processor;
  // Must follow Write_CTRL, which sets this thread's latch from bit 0; here every thread's latch
  // is taken from its own bit instead, such as bit 13 for thread 2 in the wide layout.
  if (PO(P, PO_CTRL_HAS_RUN_LATCH_BITS)) {
    int s = (nivra_style(P) && sim_ctrl1_narrow_ctrl(T)) ? 11 : 15;
    for (uint32_t i = 0; i < P->num_threads; ++i) {
      ThreadState* ti = &P->smt_threads[i];
      int bit = s - (int)ti->thread_id_in_core;
      ti->x_smt_run_latch = bit >= 0 ? (int32_t)((value >> bit) & 1) : 0;
    }
  }
}

uint64_t cooked_get_CTRL(ThreadState* T) {
  FreshIop f(T);
  return Read_CTRL(&f.iop);
}

void FORCE_CTRL(ThreadState* T, uint64_t value, Register_Access_Reason) {
  cooked_set_CTRL(T, value);
}
uint64_t GUESS_CTRL(ThreadState* T, Register_Access_Reason) { return cooked_get_CTRL(T); }

int CTRL_Register_Read(reg_trace_info* entry, void* out) {
  uint64_t v = entry->T ? GUESS_CTRL(entry->T, RAR_TRACE) : 0;
  uint32_t v32 = (uint32_t)v;
  memcpy(out, &v32, sizeof v32);
  return 2;
}

int CTRL_Register_Write(reg_trace_info* entry, const void* in) {
  uint32_t v32;
  memcpy(&v32, in, sizeof v32);
  ThreadState* T = entry->T;
  if (!T) return 2;
  FORCE_CTRL(T, v32, RAR_TRACE);
  ProcessorState* P = T->processor;
  // Done last so that the stored word is exactly the masked input, replacing whatever Write_CTRL
  // merged with older contents.
  P->x_CTRL.value = (uint32_t)(v32 & Reg_Mask(P->x_CTRL));
  return 2;
}

void SMTA_InitState(ProcessorState* P, ThreadState* T) {
  if (drossel_style(P) || nivra_style(P)) return;
  FreshIop f(T);
  // The enable byte is 0x80: thread 0 is started if it is off, and T is disabled if it is another
  // thread. Bit 0 and the mode field are zero, so T's run latch goes off and no mode is requested.
  Write_CTRL(&f.iop, 0x80800000);
}

}  // extern "C"
