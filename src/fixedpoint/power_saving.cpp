/* Power-saving instructions (stop and the older doze, nap, sleep, winkle)
 * and the simulator instructions (attn, breakpt, support, support_halt,
 * notrace and the core of icread, which also takes the old encoding of the
 * simulator call). */
#include <algorithm>

#include "fixedpoint/fx_frame.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "processor/exception.h"
#include "processor/processor_state.h"

using namespace fx;

namespace {

// The top four bits, where semantic_stop stores the level it settled on; the mask has to match the
// shift by 60 used there.
constexpr u64 PSSCR_PLS = 0xF000000000000000ull;
constexpr u64 PSSCR_ESL = 0x200000, PSSCR_EC = 0x100000;

// These three pick four-bit fields, so each yields 0 to 15. For a register value of 0x30032 they
// give 3, 3 and 2.
unsigned psscr_psll(u64 v) { return (unsigned)((v >> 16) & 0xF); }
unsigned psscr_mtl(u64 v) { return (unsigned)((v >> 4) & 0xF); }
unsigned psscr_rl(u64 v) { return (unsigned)(v & 0xF); }

// Null when the thread has no machine. The two helpers below then answer false, so power saving is
// not ignored and simulator support is off.
const machine_config* config(IOPDesc* iop) { return iop->T->M ? &iop->T->M->mach_conf : nullptr; }
bool ignore_power_save(IOPDesc* iop) { return config(iop) && config(iop)->ignore_power_save; }
bool sim_support_enabled(IOPDesc* iop) { return config(iop) && config(iop)->sim_support_enable; }

// Turns a stop level into the mode given to the stall. The mapping depends on the privilege state:
// level 1 is a doze outside hypervisor state and a nap in it.
CPU_Power_Mode stop_mode(bool hv, unsigned level) {
  if (!hv) {
    static const CPU_Power_Mode priv[4] = {
        POWER_MODE_LEVEL_STOP_NO_DISPATCH, POWER_MODE_LEVEL_STOP_DOZE,
        POWER_MODE_LEVEL_STOP_LIGHTER_FAST_SLEEP, POWER_MODE_LEVEL_STOP_LIGHTER_FAST_SLEEP_VMIN};
    // The mask keeps the index inside the four entries. semantic_stop has already refused a
    // requested level above 3 in this state.
    return priv[level & 3];
  }
  switch (level) {
    case 0:
      return POWER_MODE_LEVEL_STOP_THREAD_SWITCH;
    case 1:
      return POWER_MODE_LEVEL_STOP_NAP;
    case 2:
      return POWER_MODE_LEVEL_STOP_FAST_SLEEP;
    case 3:
      return POWER_MODE_LEVEL_STOP_FAST_SLEEP_LINUX;
    case 4:
      return POWER_MODE_LEVEL_STOP_DEEP_SLEEP;
    case 5:
    case 6:
    case 7:
      return POWER_MODE_LEVEL_STOP_DEEP_SLEEP_WOF;
    case 8:
    case 9:
    case 10:
      return POWER_MODE_LEVEL_STOP_HALFQUAD_DEEP_SLEEPPLUS;
    // Levels from 11 up; the register fields they come from cannot exceed 15.
    default:
      return POWER_MODE_LEVEL_STOP_QUAD_DEEP_WINKLE;
  }
}

/* In suspended transactional state a power-saving instruction is refused. */
bool refused_in_suspended(IOPDesc* iop, const char* name) {
  // True means the interrupt has been raised, so the caller must return failure without completing
  // the instruction.
  if (!in_suspended(msr(iop))) return false;
  interrupt_HTM_Bad_Thing(iop, nullptr, name);
  return true;
}

/* Stalls the thread; EXE_SUCCESS while it stays stalled, EXE_FAILURE when a
 * pending interrupt woke it at once. */
EXEStatus stall(IOPDesc* iop, CPU_Power_Mode mode) {
  ThreadState* t = iop->T;
  // The stop comes first so that the queue check can undo it. An interrupt already pending wakes
  // the thread there, and the enabled test then tells which way it went.
  SMTA_Inst_Stop_Thread(iop, mode);
  CheckExceptionQueueForWakeup(t);
  return SMTA_Check_Thread_Enabled(t) ? EXE_FAILURE : EXE_SUCCESS;
}

// Shared body of doze, nap, sleep and winkle, which differ just in name and mode. The privilege
// test precedes the transactional checks, and those apply even when power saving is configured to
// be ignored.
EXEStatus old_power_saving(IOPDesc* iop, const char* name, CPU_Power_Mode mode) {
  // Needs the option, MSR_HV set and MSR_PR clear. A failure of any of the three takes the same
  // branch, where another option picks the kind of interrupt.
  if (!option(iop, PO_POWERPC_V202) || !((msr(iop) & MSR_HV) && !(msr(iop) & MSR_PR))) {
    if (option(iop, PO_NAP_OPS_VALID_HV_MODE_ONLY)) {
      interrupt_PrivilegedInstruction(iop);
      return EXE_FAILURE;
    }
    return Unsupported_Instruction(iop, name);
  }
  if (HTM_Check_Unsupported(iop, name)) return EXE_SUCCESS;
  if (refused_in_suspended(iop, name)) return EXE_FAILURE;
  // The instruction completes like a no-op and the thread goes on running.
  if (ignore_power_save(iop)) return done(iop);
  return stall(iop, mode);
}

}  // namespace

extern "C" {

EXEStatus semantic_stop(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u64 m = msr(iop);
  if (m & MSR_PR) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  // In this configuration PSSCR is neither checked nor written, but the transactional refusals
  // still apply.
  if (ignore_power_save(iop)) {
    if (HTM_Check_Unsupported(iop, "stop")) return EXE_SUCCESS;
    if (refused_in_suspended(iop, "stop")) return EXE_FAILURE;
    return done(iop);
  }
  u64 psscr = read(iop, t->_PSSCR);
  bool hv = (m & MSR_HV) != 0;
  if (hv && (psscr & PSSCR_ESL) && !(psscr & PSSCR_EC))
    sim_do_error(__FILE__, __LINE__, "ESL = 1 and EC = 0 in HV Mode :Should NOT happen");
  if (!hv) {
    unsigned psll = psscr_psll(psscr), rl = psscr_rl(psscr);
    // Outside hypervisor state ESL and EC must be clear, and neither MTL nor RL may exceed PSLL.
    // With PSLL = 5, an RL of 3 passes but an RL of 4 fails the last test; with PSLL = 2, an RL of
    // 3 already fails.
    if ((psscr & PSSCR_ESL) || (psscr & PSSCR_EC) || psscr_mtl(psscr) > psll || rl > psll ||
        rl > 3) {
      interrupt_HyperFacilityUnavailable(iop, 9, iname(iop));
      return EXE_FAILURE;
    }
  }
  if (HTM_Check_Unsupported(iop, "stop")) return EXE_SUCCESS;
  if (refused_in_suspended(iop, "stop")) return EXE_FAILURE;
  // The limit matters in hypervisor state, where the check above is not made: RL = 7 with PSLL = 4
  // enters level 4.
  unsigned level = std::min(psscr_rl(psscr), psscr_psll(psscr));
  ProcessorState* P = t->processor;
  if (P && P->smt_threads) {
    // The threads of a processor can go no deeper than the shallowest of them. One running sibling
    // forces level 0 and ends the search; a stalled one can just lower the level. Starting from 5
    // with siblings stalled at 3 and 4, the result is 3.
    for (uint32_t i = 0; i < P->num_threads; i++) {
      ThreadState* o = &P->smt_threads[i];
      if (o == t) continue;
      if (o->x_threadState == CPU_RUNNING) {
        level = 0;
        break;
      }
      if (o->x_threadState == CPU_STALLED) {
        unsigned other = (unsigned)PSSCR_LEVEL_CHECK(o);
        if (other < level) level = other;
      }
    }
  }
  // The level reached is recorded before the stall, because a pending interrupt may wake the
  // thread inside that call.
  write_reg(iop, t->_PSSCR, (psscr & ~PSSCR_PLS) | ((u64)level << 60));
  return stall(iop, stop_mode(hv, level));
}

EXEStatus semantic_doze(IOPDesc* iop) {
  return old_power_saving(iop, "doze", POWER_MODE_LEVEL_DOZE);
}
EXEStatus semantic_nap(IOPDesc* iop) { return old_power_saving(iop, "nap", POWER_MODE_LEVEL_NAP); }
EXEStatus semantic_sleep(IOPDesc* iop) {
  return old_power_saving(iop, "sleep", POWER_MODE_LEVEL_SLEEP);
}
EXEStatus semantic_winkle(IOPDesc* iop) {
  return old_power_saving(iop, "winkle", POWER_MODE_LEVEL_WINKLE);
}

EXEStatus semantic_attn(IOPDesc* iop) {
  ThreadState* t = iop->T;
  ProcessorState* P = t->processor;
  // Without a processor the value is 0, which reads as attn being disabled.
  u64 hid = P ? read(iop, P->_HID) : 0;
  if (!(hid & 0x1000000000000000ull)) {
    sim_do_warning(
        WARN_NORMAL,
        "attn instruction is currently disabled.   Taking an illegal instruction interrupt...");
    return Unsupported_Instruction(iop, "attn");
  }
  u64 m = msr(iop);
  // Any transactional state, active or suspended, has its failure recorded. The attention itself
  // still goes ahead afterwards.
  if (m & MSR_TS) {
    if (DEBUG_ON(DEBUG_HTM) || DEBUG_ON(DEBUG_HTM_FAILURE))
      sim_do_debug(DEBUG_NAME(DEBUG_HTM_FAILURE), t->processor, t,
                   "Thread %s, HTMTID_%08X. Unsupported instruction: attn in Transactional or "
                   "Suspended mode.",
                   t->name, (unsigned)t->htm_transaction_number);
    fxenv_htm_record_failure(t, 0x01010000, t->_PC.value, 1, 0, m);
  }
  if (option(iop, PO_ATTN_ADVANCE_NIA)) next_pc(iop);
  /* The attention code: bits 6-20. */
  fxenv_event_attn(t, Operands<IPR_i_6_15>{word(iop)}.i());
  iop->have_trigger = IOP_ATTN;
  return EXE_SUCCESS;
}

EXEStatus semantic_breakpt(IOPDesc* iop) {
  // The enabled case prints its two warnings and completes at once; it does not wait.
  if (config(iop) && config(iop)->breakpt_inst_enable) {
    sim_do_warning(WARN_NORMAL, "Static breakpoint at 0x%016lX; waiting for gdb",
                   (unsigned long)iop->T->_PC.value);
    sim_do_warning(WARN_NORMAL, "GDB not enabled, cannot wait for debugger to attach");
    return done(iop);
  }
  sim_do_warning(WARN_NORMAL,
                 "1: breakpt instruction is disabled.  Taking an illegal instruction interrupt...");
  return Unsupported_Instruction(iop, "breakpt");
}

EXEStatus semantic_support(IOPDesc* iop) {
  if (!sim_support_enabled(iop)) return Unsupported_Instruction(iop, "support");
  uint32_t r = fxenv_support_call(iop);
  // Just a result of 1 moves on to the next instruction; any other result returns failure without
  // advancing here.
  if (r == 1) next_pc(iop);
  return r == 1 ? EXE_SUCCESS : EXE_FAILURE;
}

EXEStatus semantic_support_halt(IOPDesc* iop) {
  if (!sim_support_enabled(iop)) return Unsupported_Instruction(iop, "support_halt");
  // Advanced before the halt, so the thread's next instruction is the one after this.
  next_pc(iop);
  fxenv_bogus_halt(iop->T);
  return EXE_SUCCESS;
}

EXEStatus semantic_notrace(IOPDesc* iop) { return Unsupported_Instruction(iop, "notrace"); }

}  // extern "C"

/* The icread core, which the icread routine binds by its C name. */
extern "C" int core_icread(IOPDesc* iop) {
  /* The old support encoding: icread with RT, RA and RB all zero. */
  Operands<IPR_rt_6_5_ra_11_5_rb_16_5> o{word(iop)};
  // Tested before the icread option and the privilege check, so the old call is subject to
  // neither.
  if (option(iop, PO_ICREAD_IS_SIM_SUPPORT) && o.rt() == 0 && o.ra() == 0 && o.rb() == 0) {
    // Static, so the warning appears once for the whole process, not once per thread.
    static bool warned = false;
    if (!warned) {
      warned = true;
      sim_do_warning(WARN_NORMAL,
                     "OLD-SIM-SUPPORT encoding encountered (Conflicts with icread).   This should "
                     "be updated.");
    }
    return (int)fxenv_support_call(iop);
  }
  if (!option(iop, PO_ICREAD_SUPPORTED)) {
    interrupt_IllegalInstruction(iop, "icread");
    return 0;
  }
  if (problem_state(iop)) {
    interrupt_PrivilegedInstruction(iop);
    return 0;
  }
  iop->data_axd.func = MMU_LOAD;
  EA_gen_x_loads_stores(iop);
  AXD& d = iop->data_axd;
  // The address must be a multiple of 4. This is tested before rounding, which would hide the low
  // bits.
  if (d.ea & 3) {
    interrupt_AlignmentException(iop, d.ea, 0, d.func, EST_077);
    return 0;
  }
  uint32_t block = fxenv_cache_block_size(iop->T->M);
  // Rounds down to the start of the cache block, which relies on a size that is a power of two:
  // with 128, 0x1234 becomes 0x1200. A size of 0 leaves the address alone.
  if (block) d.ea &= ~(uint64_t)(block - 1);
  sim_do_warning(WARN_NORMAL, "ICREAD: without semantics!");
  return 1;
}
