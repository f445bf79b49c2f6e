// Process calls of a standalone program: its identity (one process,
// id 1, of user and group 1, leader of its group and session, whose parent
// is outside: id 0), its limits and name, and its signals: a program may
// set a signal's action (a handler, the default or ignore), block it, and
// send it to itself; a signal whose default action ends a process ends the
// program as Linux ends the process (status 128 + the signal's number, 134
// for abort's SIGABRT).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "firmware/firmware.h"
#include "firmware/syscall_internal.h"
#include "machine/console.h"
#include "fixedpoint/semantics.h"
#include "processor/iop_desc.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"
#include "registers/registers.h"
#include "registers/reg_env.h"

namespace syscalls {

namespace {

constexpr uint64_t GUEST_SIG_IGN = 1;
constexpr int GUEST_SIGILL = 4, GUEST_SIGKILL = 9, GUEST_SIGSEGV = 11, GUEST_SIGPIPE = 13,
              GUEST_SIGSTOP = 19;

const char* const signal_names[] = {
    nullptr,     "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT", "SIGBUS",
    "SIGFPE",    "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",  "SIGPIPE", "SIGALRM", "SIGTERM",
    "SIGSTKFLT", "SIGCHLD", "SIGCONT",   "SIGSTOP", "SIGTSTP",  "SIGTTIN", "SIGTTOU", "SIGURG",
    "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO",   "SIGPWR",  "SIGSYS"};

uint64_t bit(int signal) { return 1ull << (signal - 1); }

// What a signal's default action does to a process.
enum Default_Action { TERMINATE, IGNORE, STOP };
Default_Action default_action(int signal) {
  switch (signal) {
    case 17:  // SIGCHLD
    case 18:  // SIGCONT
    case 23:  // SIGURG
    case 28:  // SIGWINCH
      return IGNORE;
    case 19:  // SIGSTOP
    case 20:  // SIGTSTP
    case 21:  // SIGTTIN
    case 22:  // SIGTTOU
      return STOP;
    default:
      return TERMINATE;
  }
}

constexpr uint64_t GUEST_SA_NODEFER = 0x40000000, GUEST_SA_RESETHAND = 0x80000000,
                   GUEST_SA_ONSTACK = 0x08000000;
constexpr uint32_t GUEST_SS_ONSTACK = 1, GUEST_SS_DISABLE = 2, GUEST_SS_AUTODISARM = 1u << 31;
constexpr uint64_t GUEST_MINSIGSTKSZ = 2048;

// Whether a stack pointer lies on the thread's alternate signal stack. A
// stack set with SS_AUTODISARM never counts as in use, as Linux counts it:
// its handlers disarm it while they run.
bool on_alternate_stack(const Guest_Thread& t, uint64_t sp) {
  return !(t.alternate_flags & (GUEST_SS_DISABLE | GUEST_SS_AUTODISARM)) &&
         sp > t.alternate_stack && sp - t.alternate_stack <= t.alternate_size;
}

// Sets the thread's alternate signal stack (base, flags, size) as
// sigaltstack sets it, with `sp` the stack pointer it is set from: 0, or
// the error (EPERM while the thread runs on the stack, EINVAL for unknown
// flags, ENOMEM for a stack too small).
int set_alternate_stack(Guest_Thread& t, uint64_t sp, uint64_t base, uint32_t flags,
                        uint64_t size) {
  uint32_t mode = flags & ~GUEST_SS_AUTODISARM;
  if (on_alternate_stack(t, sp)) return EPERM;
  if (mode != 0 && mode != GUEST_SS_ONSTACK && mode != GUEST_SS_DISABLE) return EINVAL;
  if (mode == GUEST_SS_DISABLE) {
    t.alternate_stack = t.alternate_size = 0;
    t.alternate_flags = GUEST_SS_DISABLE;
    return 0;
  }
  if (size < GUEST_MINSIGSTKSZ) return ENOMEM;
  t.alternate_stack = base;
  t.alternate_size = size;
  t.alternate_flags = flags & GUEST_SS_AUTODISARM;
  return 0;
}

// The signal frame of a 64-bit program, as Linux builds it: the context
// block (ucontext) first, with the machine context (sigcontext) at 168: the
// general registers and the special ones after them at 232 (pt_regs order),
// the floating-point registers and FPSCR at 616, and a pointer at 880 to the
// vector area at 896 (32 vector registers, VSCR, VRSAVE, then the low
// doublewords of VSR 0 to 31 at 544 into it).
constexpr uint64_t UC_FLAGS = 0, UC_STACK = 16, UC_SIGMASK = 40, MC_SIGNAL = 168 + 32,
                   MC_HANDLER = 168 + 40, MC_OLDMASK = 168 + 48, MC_REGS = 168 + 56, MC_GPRS = 232,
                   MC_FPRS = 616, MC_VREGS = 880, MC_VMX = 896, CONTEXT = 1696;
// The registers after the general ones in the machine context.
enum {
  PT_NIP = 32,
  PT_MSR,
  PT_ORIG_R3,
  PT_CTR,
  PT_LNK,
  PT_XER,
  PT_CCR,
  PT_SOFTE,
  PT_TRAP,
  PT_DAR,
  PT_DSISR
};

// Where the registers lie in a machine context: general and special
// registers as words of `word` bytes from `gprs`, the floating-point
// registers and FPSCR from `fprs`, the vector registers from `vmx`, the
// VSRs' low halves from `vsx`, VRSAVE and VSCR at their own offsets.
struct Context_Layout {
  unsigned word;
  uint64_t gprs, fprs, vmx, vsx, vrsave, vscr;
};

// Writes the interrupted registers into a machine context laid out as `l`.
void put_registers(Call& c, Guest_Block& b, uint64_t at, const Thread_Context& x,
                   const Signal_Cause& cause, const Context_Layout& l, uint64_t msr) {
  auto special = [&](int n, uint64_t v) { b.put(at + l.gprs + l.word * n, l.word, v); };
  for (int i = 0; i < 32; i++) special(i, x.gpr[i]);
  special(PT_NIP, x.pc);
  special(PT_MSR, msr);
  special(PT_ORIG_R3, x.gpr[3]);
  special(PT_CTR, x.ctr);
  special(PT_LNK, x.lr);
  special(PT_XER, x.xer);
  special(PT_CCR, x.cr);
  special(PT_SOFTE, 1);
  special(PT_TRAP, cause.trap);
  special(PT_DAR, cause.address);
  for (int i = 0; i < 32; i++) b.put(at + l.fprs + 8 * i, 8, x.vsr[i].q_uval64[1]);
  b.put(at + l.fprs + 8 * 32, 8, x.fpscr);
  for (int i = 0; i < 32; i++) {
    // A vector register as its store (stvx) would write it.
    const VRegValue& v = x.vsr[32 + i];
    b.put(at + l.vmx + 16 * i + (c.le ? 8 : 0), 8, v.q_uval64[1]);
    b.put(at + l.vmx + 16 * i + (c.le ? 0 : 8), 8, v.q_uval64[0]);
    b.put(at + l.vsx + 8 * i, 8, x.vsr[i].q_uval64[0]);
  }
  b.put(at + l.vrsave, 4, x.vrsave);
  b.put(at + l.vscr, 4, x.vscr);
}

// The machine context of a 64-bit program: the interrupted registers.
void put_context(Call& c, Guest_Block& b, uint64_t at, const Thread_Context& x,
                 const Signal_Cause& cause) {
  Context_Layout l{8,
                   MC_GPRS,
                   MC_FPRS,
                   MC_VMX,
                   MC_VMX + 544,
                   MC_VMX + 16 * 33,
                   MC_VMX + 16 * 32 + (c.le ? 0u : 12u)};
  put_registers(c, b, at, x, cause, l, c.T->_MSR.value);
}

// What the handler may have changed in the machine context comes back:
// general registers, PC, CTR, LR, XER, CR, the floating-point registers and
// FPSCR, and (when the vector pointer still names the area) the vector
// registers.
void take_context(Call& c, const Guest_Block& b, uint64_t uc, Thread_Context& x) {
  for (int i = 0; i < 32; i++) x.gpr[i] = b.get(MC_GPRS + 8 * i, 8);
  auto special = [&](int n) { return b.get(MC_GPRS + 8 * n, 8); };
  x.pc = special(PT_NIP);
  x.ctr = special(PT_CTR);
  x.lr = special(PT_LNK);
  x.xer = special(PT_XER);
  x.cr = (uint32_t)special(PT_CCR);
  for (int i = 0; i < 32; i++) x.vsr[i].q_uval64[1] = b.get(MC_FPRS + 8 * i, 8);
  x.fpscr = b.get(MC_FPRS + 8 * 32, 8);
  if (b.get(MC_VREGS, 8) != uc + MC_VMX) return;
  for (int i = 0; i < 32; i++) {
    VRegValue& v = x.vsr[32 + i];
    v.q_uval64[1] = b.get(MC_VMX + 16 * i + (c.le ? 8 : 0), 8);
    v.q_uval64[0] = b.get(MC_VMX + 16 * i + (c.le ? 0 : 8), 8);
    x.vsr[i].q_uval64[0] = b.get(MC_VMX + 544 + 8 * i, 8);
  }
  x.vscr = (uint32_t)b.get(MC_VMX + 16 * 32 + (c.le ? 0 : 12), 4);
  x.vrsave = (uint32_t)b.get(MC_VMX + 16 * 33, 4);
}

// The machine context of a 32-bit program (struct mcontext), as Linux lays
// it out: 48 words of general registers (the 32 registers, then the
// special ones in pt_regs order), the floating-point registers and FPSCR
// (33 doublewords) at 192, two words where a frame without a trampoline
// page keeps one, the vector registers at 464 (VRSAVE in the first word of a
// 33rd, VSCR in its last) and the low doublewords of VSR 0 to 31 at 992.
// The MSR word says which of the vector areas hold registers.
constexpr uint64_t MC32_FPRS = 192, MC32_PAD = 456, MC32_VMX = 464, MC32_VSX = 992,
                   MC32_SIZE = 1248;
constexpr uint64_t MSR_VEC_BIT = 0x02000000, MSR_VSX_BIT = 0x00800000;
// A 32-bit program's ucontext: its stack at 8, the pointer to its machine
// context at 48, the mask (two words) at 52, the machine context at 192.
// A plain frame's sigcontext: the mask's high word at 12, the signal at 16,
// the handler at 20, the mask's low word at 24 and the pointer to the
// machine context at 28, which follows it.
constexpr uint64_t UC32_STACK = 8, UC32_REGS = 48, UC32_SIGMASK = 52, UC32_MCONTEXT = 192,
                   UC32_SIZE = UC32_MCONTEXT + MC32_SIZE, SC32_MASK_HIGH = 12, SC32_SIGNAL = 16,
                   SC32_HANDLER = 20, SC32_MASK = 24, SC32_REGS = 28, SC32_SIZE = 32;

void put_context32(Call& c, Guest_Block& b, uint64_t at, const Thread_Context& x,
                   const Signal_Cause& cause) {
  Context_Layout l{
      4, 0, MC32_FPRS, MC32_VMX, MC32_VSX, MC32_VMX + 16 * 32, MC32_VMX + 16 * 32 + 12};
  put_registers(c, b, at, x, cause, l,
                (c.T->_MSR.value | MSR_VEC_BIT | MSR_VSX_BIT) & 0xffffffffull);
}

// What a 32-bit program's handler may have changed comes back as Linux
// takes it: the general registers (zero-extended), PC, CTR, LR, XER, CR,
// the floating-point registers, FPSCR and VRSAVE, and the vector registers
// and the VSRs' low halves when the MSR word says they are there.
void take_context32(Call& c, const Guest_Block& b, Thread_Context& x) {
  for (int i = 0; i < 32; i++) x.gpr[i] = b.get(4 * i, 4);
  auto special = [&](int n) { return b.get(4 * n, 4); };
  x.pc = special(PT_NIP);
  x.ctr = special(PT_CTR);
  x.lr = special(PT_LNK);
  x.xer = special(PT_XER);
  x.cr = (uint32_t)special(PT_CCR);
  uint64_t msr = special(PT_MSR);
  for (int i = 0; i < 32; i++) x.vsr[i].q_uval64[1] = b.get(MC32_FPRS + 8 * i, 8);
  x.fpscr = b.get(MC32_FPRS + 8 * 32, 8);
  x.vrsave = (uint32_t)b.get(MC32_VMX + 16 * 32, 4);
  if (msr & MSR_VEC_BIT) {
    for (int i = 0; i < 32; i++) {
      VRegValue& v = x.vsr[32 + i];
      v.q_uval64[1] = b.get(MC32_VMX + 16 * i + (c.le ? 8 : 0), 8);
      v.q_uval64[0] = b.get(MC32_VMX + 16 * i + (c.le ? 0 : 8), 8);
    }
    x.vscr = (uint32_t)b.get(MC32_VMX + 16 * 32 + 12, 4);
  }
  if (msr & MSR_VSX_BIT)
    for (int i = 0; i < 32; i++) x.vsr[i].q_uval64[0] = b.get(MC32_VSX + 8 * i, 8);
}

}  // namespace

// Runs the program's handler for a signal, as Linux does on the way back to
// the program. A 64-bit program's frame lies below the stack pointer and its
// 288-byte protected zone: the context block (the interrupted registers and
// signal mask, as Linux lays them out for a 64-bit program), the return
// trampoline (li r0,rt_sigreturn; sc) and the signal's information block,
// under a minimal call frame whose back chain is the interrupted stack
// pointer; the handler gets the signal in GPR3, the information and context
// blocks in GPR4 and GPR5 (a handler set without SA_SIGINFO gets the
// machine context in GPR4), the frame in GPR6 and the trampoline as its
// return address. A 32-bit program's frame lies right below the stack
// pointer, under a 64-byte call frame: with SA_SIGINFO the information
// block, then the context block with its 32-bit machine context (GPR3 to
// GPR6 as for a 64-bit program, 16 more bytes of call frame), otherwise a
// signal context followed by the machine context (GPR4 points to the signal
// context) that sigreturn takes back. A handler set with SA_ONSTACK gets
// its frame on the thread's alternate signal stack unless it runs there
// already, with FPSCR cleared. The return calls take the registers and mask
// back from the frame, so that a handler may change them (skip a faulting
// instruction); the record kept on the simulator's side holds what the
// frame does not.
void run_handler(Call& c, int signal, const Signal_Cause& cause) {
  Process& p = *c.p;
  Signal_Action& action = p.actions[signal];
  Process::Handler_Frame f;
  save_context(c, f.context);
  f.blocked = p.blocked;
  const uint64_t* gpr = f.context.gpr;

  constexpr uint64_t GUEST_SA_SIGINFO = 4;
  unsigned w = c.word();
  Guest_Thread& t = running_thread(c);
  bool was_on = on_alternate_stack(t, gpr[1]);
  uint64_t top = c.sf ? gpr[1] - 288 : gpr[1] & 0xffffffffull;  // 64-bit: the protected zone
  if ((action.flags & GUEST_SA_ONSTACK) && !(t.alternate_flags & GUEST_SS_DISABLE) && !was_on)
    top = t.alternate_stack + t.alternate_size;
  uint32_t stack_flags = was_on ? GUEST_SS_ONSTACK : t.alternate_flags;
  // Kept: SA_RESETHAND clears the action before the handler's registers
  // are set.
  bool wants_info = (action.flags & GUEST_SA_SIGINFO) != 0;
  bool with_info = c.sf || wants_info;
  f.layout = c.sf        ? Handler_Frame::WIDE
             : with_info ? Handler_Frame::NARROW_INFO
                         : Handler_Frame::NARROW_PLAIN;
  uint64_t back = sigreturn_trampoline(c);
  // Offsets in the block written at the new stack pointer.
  uint64_t call_frame, size, uc, si = 0, mc, tramp;
  switch (f.layout) {
    case Handler_Frame::WIDE: {
      constexpr uint64_t TRAMPOLINE = 16, INFO = 128;
      call_frame = 128;
      size = CONTEXT + TRAMPOLINE + INFO;
      uc = call_frame;
      mc = uc + 168;
      tramp = uc + CONTEXT;
      si = tramp + TRAMPOLINE;
      break;
    }
    case Handler_Frame::NARROW_INFO:
      // The information block, the context block and a gap below the
      // interrupted stack that programs of the older ABI may use.
      call_frame = 64 + 16;
      size = 128 + UC32_SIZE + 224;
      si = call_frame;
      uc = si + 128;
      mc = uc + UC32_MCONTEXT;
      tramp = mc + MC32_PAD;
      break;
    default:
      call_frame = 64;
      size = SC32_SIZE + MC32_SIZE + 224;
      uc = call_frame;
      mc = uc + SC32_SIZE;
      tramp = mc + MC32_PAD;
      break;
  }
  uint64_t sp = ((top - size) & ~15ull) - call_frame;
  Guest_Block frame(c, call_frame + size);
  frame.put(0, w, gpr[1]);  // back chain
  f.context_ea = sp + uc;
  if (f.layout == Handler_Frame::WIDE) {
    frame.put(uc + UC_FLAGS, 8, 0);
    frame.put(uc + UC_STACK, 8, t.alternate_stack);
    frame.put(uc + UC_STACK + 8, 4, stack_flags);
    frame.put(uc + UC_STACK + 16, 8, t.alternate_size);
    frame.put(uc + UC_SIGMASK, 8, p.blocked);
    frame.put(uc + MC_SIGNAL, 4, (uint64_t)signal);
    frame.put(uc + MC_HANDLER, 8, action.handler);
    frame.put(uc + MC_OLDMASK, 8, p.blocked);
    frame.put(uc + MC_REGS, 8, sp + uc + MC_GPRS);
    frame.put(uc + MC_VREGS, 8, sp + uc + MC_VMX);
    put_context(c, frame, uc, f.context, cause);
  } else {
    if (f.layout == Handler_Frame::NARROW_INFO) {
      frame.put(uc + UC32_STACK, 4, t.alternate_stack);
      frame.put(uc + UC32_STACK + 4, 4, stack_flags);
      frame.put(uc + UC32_STACK + 8, 4, t.alternate_size);
      frame.put(uc + UC32_REGS, 4, sp + mc);
      to_guest_set(c, frame.bytes.data() + uc + UC32_SIGMASK, p.blocked);
    } else {
      frame.put(uc + SC32_MASK_HIGH, 4, p.blocked >> 32);
      frame.put(uc + SC32_SIGNAL, 4, (uint64_t)signal);
      frame.put(uc + SC32_HANDLER, 4, action.handler);
      frame.put(uc + SC32_MASK, 4, p.blocked & 0xffffffffull);
      frame.put(uc + SC32_REGS, 4, sp + mc);
    }
    put_context32(c, frame, mc, f.context, cause);
  }
  // The trampoline in the frame serves when there is no trampoline page.
  frame.put(tramp, 4, 0x38000000 | (with_info ? 172 : 119));  // li r0,(rt_)sigreturn
  frame.put(tramp + 4, 4, 0x44000002);                        // sc
  if (with_info) {
    // siginfo: the number and code, then the union (at 16 in a 64-bit
    // program's block, at 12 in a 32-bit one's).
    uint64_t fields = si + (c.sf ? 16 : 12);
    frame.put(si, 4, (uint64_t)signal);  // si_signo
    frame.put(si + 8, 4, (uint64_t)(int64_t)cause.code);
    if (cause.fault) {
      frame.put(fields, w, cause.address);  // si_addr
    } else {
      frame.put(fields, 4, signal_sender(cause));      // si_pid
      frame.put(fields + 4, 4, signal_sender(cause));  // si_uid
      frame.put(fields + 8, w, cause.value);           // si_value
    }
  }
  uint64_t entry = action.handler, toc = gpr[2];
  bool written = guest_write(c, sp, frame.bytes.data(), frame.bytes.size());
  // 64-bit big-endian programs use function descriptors (entry, TOC);
  // little-endian and 32-bit ones give the entry itself.
  if (written && !c.le && c.sf) {
    Guest_Block descriptor(c, 2 * w);
    written = read_block(c, action.handler, descriptor);
    entry = descriptor.get(0, w);
    toc = descriptor.get(w, w);
  }
  if (!written) {
    // The kernel cannot build the frame either: the program ends.
    sim_print_warning(WARN_NORMAL, "1: The program's handler of signal %d cannot be called",
                      signal);
    end_program(c, 128 + GUEST_SIGSEGV);
    return;
  }
  p.handler_frames.push_back(f);
  // SS_AUTODISARM: the stack is off while the handler runs (a signal in it
  // does not reuse the stack); the handler's return sets it back from its
  // frame.
  if (t.alternate_flags & GUEST_SS_AUTODISARM) {
    t.alternate_stack = t.alternate_size = 0;
    t.alternate_flags = GUEST_SS_DISABLE;
  }
  p.blocked |= action.mask;
  if (!(action.flags & GUEST_SA_NODEFER)) p.blocked |= bit(signal);
  p.blocked &= ~(bit(GUEST_SIGKILL) | bit(GUEST_SIGSTOP));
  if (action.flags & GUEST_SA_RESETHAND) action = {};
  // The handler starts with every floating-point exception off, as Linux
  // starts it (a handler of an enabled exception does not meet it again).
  c.T->_FPSCR.value = 0;
  SET_GPR(c.iop, 1, sp);
  SET_GPR(c.iop, 3, (uint64_t)signal);
  SET_GPR(c.iop, 2, toc);
  if (wants_info) {
    SET_GPR(c.iop, 4, sp + si);
    SET_GPR(c.iop, 5, sp + uc);
    SET_GPR(c.iop, 6, sp + call_frame);
  } else {
    // The signal context: a 64-bit program's in its context block.
    SET_GPR(c.iop, 4, c.sf ? sp + mc : sp + uc);
  }
  SET_GPR(c.iop, 12, entry);
  if (back && !with_info) back += 8;
  c.T->_LR.value = back ? back : sp + tramp;
  c.pc_set = true;
  c.new_pc = entry;
}

namespace {

// si_code of a signal a thread sent to one thread (tkill, tgkill).
constexpr int GUEST_SI_TKILL = -6;

// A signal reaches the program (or, `directed`, the running thread alone):
// it waits while blocked; otherwise its action applies now.
void deliver(Call& c, int signal, bool directed = false, const Signal_Cause& cause = {}) {
  Process& p = *c.p;
  Guest_Thread& t = running_thread(c);
  uint64_t& pending = directed ? t.pending : p.pending;
  Signal_Cause& kept = directed ? t.pending_cause[signal] : p.pending_cause[signal];
  if (signal != GUEST_SIGKILL && signal != GUEST_SIGSTOP && (p.blocked & bit(signal))) {
    pending |= bit(signal);
    kept = cause;
    return;
  }
  pending &= ~bit(signal);
  kept = {};
  if (p.actions[signal].handler > GUEST_SIG_IGN) {
    run_handler(c, signal, cause);
    return;
  }
  if (p.actions[signal].handler == GUEST_SIG_IGN || default_action(signal) == IGNORE) return;
  if (default_action(signal) == STOP) {
    // Nothing could continue a stopped program: it goes on at once.
    sim_print_warning(WARN_NORMAL, "1: the program's signal %d (%s) would stop it; it goes on",
                      signal, signal_names[signal]);
    return;
  }
  const char* name = signal < 32 ? signal_names[signal] : "a real-time signal";
  SIM_PRINT("The program was ended by signal %d (%s)\n", signal, name);
  end_program(c, 128 + signal);
}

// kill and its relatives: the program is the only process and thread.
void send(Call& c, int signal) {
  if (signal < 0 || signal > SIGNALS) {
    fail(c, EINVAL);
    return;
  }
  succeed(c, 0);
  if (signal != 0) deliver(c, signal);
}

bool is_self(int64_t id) { return id == (int64_t)PROGRAM_ID; }

// Ids that a call sets: -1 leaves one as it is; an unprivileged process may
// only set its own.
bool own_ids(Call& c, int count) {
  for (int i = 0; i < count; i++) {
    int32_t id = c.iarg(i);
    if (id != -1 && !is_self(id)) return false;
  }
  return true;
}

// Reads, then sets, a resource limit; the answer is given.
void limit_call(Call& c, uint64_t resource, uint64_t new_ea, uint64_t old_ea, bool wide) {
  if (resource >= RESOURCE_LIMITS) {
    fail(c, EINVAL);
    return;
  }
  Resource_Limit& l = c.p->limits[resource];
  Resource_Limit wanted = l;
  if (new_ea) {
    unsigned w = wide ? 8 : c.word();
    Guest_Block b(c, 2 * w);
    if (!read_block(c, new_ea, b)) {
      fail(c, EFAULT);
      return;
    }
    wanted = {b.get(0, w), b.get(w, w)};
    if (w == 4) {
      if (wanted.cur == 0xffffffffull) wanted.cur = ~0ull;
      if (wanted.max == 0xffffffffull) wanted.max = ~0ull;
    }
    if (wanted.cur > wanted.max) {
      fail(c, EINVAL);
      return;
    }
    if (wanted.max > l.max) {
      fail(c, EPERM);
      return;
    }
  }
  if (old_ea) {
    unsigned w = wide ? 8 : c.word();
    Guest_Block b(c, 2 * w);
    b.put(0, w, l.cur);
    b.put(w, w, l.max);
    if (!guest_write(c, old_ea, b.bytes.data(), b.bytes.size())) {
      fail(c, EFAULT);
      return;
    }
  }
  l = wanted;
  succeed(c, 0);
}

}  // namespace

// Delivers the pending signals that are no longer blocked, the running
// thread's own before the program's.
void deliver_unblocked(Call& c) {
  for (int s = 1; s <= SIGNALS && !c.M->program_exited; s++) {
    if (c.p->blocked & bit(s)) continue;
    Guest_Thread& t = running_thread(c);
    if (t.pending & bit(s))
      deliver(c, s, true, Signal_Cause{t.pending_cause[s]});
    else if (c.p->pending & bit(s))
      deliver(c, s, false, Signal_Cause{c.p->pending_cause[s]});
  }
}

uint64_t pending_here(const Process& p) { return p.pending | p.threads[p.running].pending; }

bool signal_acts(const Process& p, int signal) {
  uint64_t handler = p.actions[signal].handler;
  if (handler > GUEST_SIG_IGN) return true;
  return handler == 0 && default_action(signal) == TERMINATE;
}

// A write that failed with EPIPE (nobody reads the pipe): the program gets
// SIGPIPE as well, which ends it unless it ignores or blocks the signal.
void broken_pipe(Call& c, int error) {
  if (error == EPIPE) deliver(c, GUEST_SIGPIPE);
}

// getpid, gettid, getuid, geteuid, getgid, getegid, getpgrp, getpgid, getsid.
void sys_identity(Call& c) {
  if (c.number == 207) {
    succeed(c, current_tid(c));
    return;
  }
  if ((c.number == 132 || c.number == 147) && c.arg(0) != 0 && !is_self((int32_t)c.arg(0))) {
    fail(c, ESRCH);
    return;
  }
  succeed(c, PROGRAM_ID);
}

void sys_zero(Call& c) { succeed(c, 0); }
void sys_getppid(Call& c) { succeed(c, 0); }

// setuid and setgid.
void sys_setid(Call& c) {
  if (!is_self(c.iarg(0))) {
    fail(c, c.iarg(0) == -1 ? EINVAL : EPERM);
    return;
  }
  succeed(c, 0);
}

// setreuid and setregid.
void sys_setreid(Call& c) {
  if (!own_ids(c, 2)) {
    fail(c, EPERM);
    return;
  }
  succeed(c, 0);
}

// setresuid and setresgid.
void sys_setresid(Call& c) {
  if (!own_ids(c, 3)) {
    fail(c, EPERM);
    return;
  }
  succeed(c, 0);
}

// getresuid and getresgid: three ids, each a 32-bit word.
void sys_getresid(Call& c) {
  for (int i = 0; i < 3; i++) {
    uint8_t bytes[4];
    to_guest(c, bytes, 4, PROGRAM_ID);
    if (!guest_write(c, c.arg(i), bytes, 4)) {
      fail(c, EFAULT);
      return;
    }
  }
  succeed(c, 0);
}

// setfsuid and setfsgid: the file-system id is the program's own id,
// the only one it may set; the answer is the id before, as Linux gives it
// whether or not the call changed it.
void sys_setfsid(Call& c) { succeed(c, PROGRAM_ID); }

// capget and capset (header: a version and a process id; data: effective,
// permitted and inheritable sets, one 32-bit word each, in one block for
// the first version and two for the others). The program holds no
// capability: capget reads empty sets, capset may only keep them empty
// (EPERM otherwise). An unknown version is answered with the preferred one
// written back (EINVAL); capget with no data asks for it alone.
void sys_capability(Call& c) {
  constexpr uint32_t VERSION_1 = 0x19980330, VERSION_2 = 0x20071026, VERSION_3 = 0x20080522;
  const bool get = c.number == 183;
  uint64_t header = c.arg(0), data = c.arg(1);
  Guest_Block h(c, 8);
  if (!read_block(c, header, h)) {
    fail(c, EFAULT);
    return;
  }
  uint32_t version = (uint32_t)h.get(0, 4);
  int32_t pid = (int32_t)h.get(4, 4);
  unsigned blocks = version == VERSION_1 ? 1 : version == VERSION_2 || version == VERSION_3 ? 2 : 0;
  if (!blocks) {
    Guest_Block preferred(c, 4);
    preferred.put(0, 4, VERSION_3);
    if (!guest_write(c, header, preferred.bytes.data(), 4)) {
      fail(c, EFAULT);
      return;
    }
    if (get && !data)
      succeed(c, 0);
    else
      fail(c, EINVAL);
    return;
  }
  if (get && !data) {
    succeed(c, 0);
    return;
  }
  if (pid < 0 && get) {
    fail(c, EINVAL);
    return;
  }
  if (pid != 0 && !is_self(pid)) {
    fail(c, get ? ESRCH : EPERM);
    return;
  }
  std::vector<uint8_t> sets(blocks * 12, 0);
  if (get) {
    if (!guest_write(c, data, sets.data(), sets.size())) {
      fail(c, EFAULT);
      return;
    }
    succeed(c, 0);
    return;
  }
  if (!guest_read(c, data, sets.data(), sets.size())) {
    fail(c, EFAULT);
    return;
  }
  bool any = std::any_of(sets.begin(), sets.end(), [](uint8_t b) { return b != 0; });
  if (any)
    fail(c, EPERM);
  else
    succeed(c, 0);
}

// Calls that need a privilege the program lacks, as an unprivileged user
// meets them: chroot (after the directory is found), sethostname and
// setdomainname, vhangup, acct, and syslog (the kernel log is restricted
// to privileged users, as Debian's kernels set it).
void sys_privileged(Call& c) {
  if (c.number == 61) {  // chroot
    char path[PATH_SIZE];
    if (!read_path(c, c.arg(0), path)) return;
    int dir;
    if (!host_dir(c, GUEST_AT_FDCWD, path, &dir)) {
      fail(c, EBADF);
      return;
    }
    struct stat st;
    if (fstatat(dir, lookup_path(c, path).c_str(), &st, 0) != 0) {
      fail(c, errno);
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      fail(c, ENOTDIR);
      return;
    }
  }
  fail(c, EPERM);
}

// mlock2 (address, length, flags): as mlock, with MLOCK_ONFAULT the only
// flag.
void sys_mlock2(Call& c) {
  if (c.arg(2) & ~1ull) {
    fail(c, EINVAL);
    return;
  }
  succeed(c, 0);
}

// getgroups: the program has no supplementary groups; setgroups needs a
// privilege it lacks.
void sys_getgroups(Call& c) {
  if (c.iarg(0) < 0) {
    fail(c, EINVAL);
    return;
  }
  succeed(c, 0);
}

void sys_setgroups(Call& c) { fail(c, EPERM); }

// setsid: the program already leads its process group.
void sys_setsid(Call& c) { fail(c, EPERM); }

void sys_setpgid(Call& c) {
  int32_t pid = c.iarg(0), group = c.iarg(1);
  if (group < 0) {
    fail(c, EINVAL);
    return;
  }
  if ((pid != 0 && !is_self(pid)) || (group != 0 && !is_self(group))) {
    fail(c, pid != 0 && !is_self(pid) ? ESRCH : EPERM);
    return;
  }
  succeed(c, 0);
}

void sys_uname(Call& c) {
  static const char fields[5][65] = {"Linux", "localhost", "4.4.0", "Pelko-System", "ppc"};
  if (!guest_write(c, c.arg(0), fields, sizeof fields)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// rseq: each thread's area is registered and tells it that it runs on
// processor 0, where it always stays.
void sys_rseq(Call& c) {
  Guest_Thread& t = running_thread(c);
  uint64_t area = c.arg(0);
  uint32_t length = (uint32_t)c.arg(1), flags = (uint32_t)c.arg(2);
  if (flags & 1) {  // RSEQ_FLAG_UNREGISTER
    if (!t.rseq_area || area != t.rseq_area || length != t.rseq_length) {
      fail(c, EINVAL);
      return;
    }
    t.rseq_area = 0;
    succeed(c, 0);
    return;
  }
  if (flags || length < 32 || (area & 31)) {
    fail(c, EINVAL);
    return;
  }
  if (t.rseq_area) {
    fail(c, area == t.rseq_area ? EBUSY : EINVAL);
    return;
  }
  uint8_t ids[8];
  to_guest(c, ids, 4, 0);
  to_guest(c, ids + 4, 4, 0);
  if (!guest_write(c, area, ids, sizeof ids)) {
    fail(c, EFAULT);
    return;
  }
  t.rseq_area = area;
  t.rseq_length = length;
  succeed(c, 0);
}

void sys_prlimit64(Call& c) {
  int32_t pid = c.iarg(0);
  if (pid != 0 && !is_self(pid)) {
    fail(c, ESRCH);
    return;
  }
  limit_call(c, c.arg(1), c.arg(2), c.arg(3), true);
}

// getrlimit and ugetrlimit.
void sys_getrlimit(Call& c) { limit_call(c, c.arg(0), 0, c.arg(1), false); }
void sys_setrlimit(Call& c) { limit_call(c, c.arg(0), c.arg(1), 0, false); }

// prctl: the program's name, its parent-death signal and whether it dumps
// core; other options are refused as unknown.
void sys_prctl(Call& c) {
  Process& p = *c.p;
  switch (c.arg(0)) {
    case 1:  // PR_SET_PDEATHSIG
      if (c.arg(1) > (uint64_t)SIGNALS) {
        fail(c, EINVAL);
        return;
      }
      p.parent_death_signal = (int)c.arg(1);
      succeed(c, 0);
      return;
    case 2: {  // PR_GET_PDEATHSIG
      uint8_t bytes[4];
      to_guest(c, bytes, 4, (uint32_t)p.parent_death_signal);
      if (!guest_write(c, c.arg(1), bytes, 4)) {
        fail(c, EFAULT);
        return;
      }
      succeed(c, 0);
      return;
    }
    case 3:  // PR_GET_DUMPABLE
      succeed(c, 1);
      return;
    case 4:  // PR_SET_DUMPABLE
      if (c.arg(1) > 1) {
        fail(c, EINVAL);
        return;
      }
      succeed(c, 0);
      return;
    case 11: {  // PR_GET_FPEXC: the floating-point exception mode, from MSR[FE0,FE1]
      uint64_t msr = c.T->_MSR.value;
      uint32_t mode = (uint32_t)(((msr & MSR_FE0) >> 10) | ((msr & MSR_FE1) >> 8));
      uint8_t bytes[4];
      to_guest(c, bytes, 4, mode);
      if (!guest_write(c, c.arg(1), bytes, 4)) {
        fail(c, EFAULT);
        return;
      }
      succeed(c, 0);
      return;
    }
    case 12: {  // PR_SET_FPEXC: disabled, non-recoverable, asynchronous or precise
      uint64_t mode = c.arg(1);
      if (mode > 3) {  // the software-enable bits are for another kind of core
        fail(c, EINVAL);
        return;
      }
      uint64_t fe = ((mode << 10) & MSR_FE0) | ((mode << 8) & MSR_FE1);
      uint64_t msr = (c.T->_MSR.value & ~(MSR_FE0 | MSR_FE1)) | fe;
      succeed(c, 0);
      // With an enabled exception already recorded in the FPSCR the
      // interrupt comes at once, as it does when the kernel returns.
      _WriteMSR(c.T, msr, 0, c.T->_PC.value + 4, __FILE__, __LINE__);
      return;
    }
    case 15: {  // PR_SET_NAME
      char name[16] = {};
      for (unsigned i = 0; i < 15; i++) {
        uint8_t byte;
        if (!guest_read(c, c.arg(1) + i, &byte, 1)) {
          fail(c, EFAULT);
          return;
        }
        if (byte == 0) break;
        name[i] = (char)byte;
      }
      memcpy(p.name, name, sizeof name);
      succeed(c, 0);
      return;
    }
    case 16:  // PR_GET_NAME
      if (!guest_write(c, c.arg(1), p.name, sizeof p.name)) {
        fail(c, EFAULT);
        return;
      }
      succeed(c, 0);
      return;
    case 29:  // PR_SET_TIMERSLACK: 0 brings the default back
      p.timer_slack = c.arg(1) ? c.arg(1) : DEFAULT_TIMER_SLACK;
      succeed(c, 0);
      return;
    case 30:  // PR_GET_TIMERSLACK
      succeed(c, p.timer_slack);
      return;
    case 38:  // PR_SET_NO_NEW_PRIVS: only setting it, and for good
      if (c.arg(1) != 1 || c.arg(2) || c.arg(3) || c.arg(4)) {
        fail(c, EINVAL);
        return;
      }
      p.no_new_privs = true;
      succeed(c, 0);
      return;
    case 39:  // PR_GET_NO_NEW_PRIVS
      if (c.arg(1) || c.arg(2) || c.arg(3) || c.arg(4)) {
        fail(c, EINVAL);
        return;
      }
      succeed(c, p.no_new_privs);
      return;
    default:
      warn_once(c, "option");
      fail(c, EINVAL);
  }
}

namespace {

// The program or one of its threads, as the scheduling calls name them (0:
// the caller); false and ESRCH (or EINVAL for a negative id) answered.
bool scheduled_target(Call& c, int64_t id) {
  if (id == 0 || is_self(id) || thread_exists(c, id)) return true;
  fail(c, id < 0 ? EINVAL : ESRCH);
  return false;
}

// Policies: SCHED_OTHER 0, SCHED_FIFO 1, SCHED_RR 2, SCHED_BATCH 3,
// SCHED_IDLE 5.
bool real_time_policy(int64_t policy) { return policy == 1 || policy == 2; }
bool ordinary_policy(int64_t policy) { return policy == 0 || policy == 3 || policy == 5; }

}  // namespace

// sched_setaffinity: the one processor, 0, must be in the mask.
void sys_sched_setaffinity(Call& c) {
  if (!scheduled_target(c, c.iarg(0))) return;
  unsigned w = c.word();
  uint8_t bytes[8] = {};
  if (c.arg(1) < w) {
    fail(c, EINVAL);
    return;
  }
  if (!guest_read(c, c.arg(2), bytes, w)) {
    fail(c, EFAULT);
    return;
  }
  if (!(from_guest(c, bytes, w) & 1)) {
    fail(c, EINVAL);
    return;
  }
  succeed(c, 0);
}

// sched_getscheduler, sched_getparam, sched_setscheduler, sched_setparam:
// every thread runs under SCHED_OTHER at priority 0; a real-time policy
// needs a privilege the program lacks.
void sys_sched_policy(Call& c) {
  if (!scheduled_target(c, c.iarg(0))) return;
  uint64_t param = c.number == 156 ? c.arg(2) : c.arg(1);
  uint8_t bytes[4] = {};
  switch (c.number) {
    case 157:  // sched_getscheduler
      succeed(c, (uint64_t)c.p->sched_policy);
      return;
    case 155:  // sched_getparam
      if (!guest_write(c, param, bytes, 4)) {
        fail(c, EFAULT);
        return;
      }
      succeed(c, 0);
      return;
    default:  // sched_setscheduler (156), sched_setparam (154)
      if (!param || !guest_read(c, param, bytes, 4)) {
        fail(c, param ? EFAULT : EINVAL);
        return;
      }
      int64_t policy = c.number == 156 ? c.iarg(1) : 0;
      int32_t priority = (int32_t)from_guest(c, bytes, 4);
      if (real_time_policy(policy) && priority >= 1 && priority <= 99) {
        fail(c, EPERM);
        return;
      }
      if (!ordinary_policy(policy) || priority != 0) {
        fail(c, EINVAL);
        return;
      }
      if (c.number == 156) c.p->sched_policy = (int)policy;
      succeed(c, 0);
  }
}

namespace {

// struct sched_attr: size, policy, flags, nice, priority, then the
// deadline policy's runtime, deadline and period, then (its second
// version) the utilization clamps.
constexpr uint32_t ATTR_SIZE_0 = 48, ATTR_SIZE = 56;

}  // namespace

// sched_getattr (id, attributes, size, flags): the policy and the nice
// value, in as much of the block as the program gives (at least the first
// version's 48 bytes); nothing else is set.
void sys_sched_getattr(Call& c) {
  uint64_t ea = c.arg(1), size = c.arg(2) & 0xffffffffu;
  if (!ea || c.iarg(0) < 0 || size > PAGE || size < ATTR_SIZE_0 || c.arg(3)) {
    fail(c, EINVAL);
    return;
  }
  if (!scheduled_target(c, c.iarg(0))) return;
  Guest_Block b(c, std::min<uint64_t>(size, ATTR_SIZE));
  b.put(0, 4, b.bytes.size());
  b.put(4, 4, (uint32_t)c.p->sched_policy);
  b.put(16, 4, (uint32_t)c.p->nice);
  if (!guest_write(c, ea, b.bytes.data(), b.bytes.size())) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// sched_setattr (id, attributes, flags): an ordinary policy (SCHED_OTHER,
// SCHED_BATCH, SCHED_IDLE) at priority 0 and a nice value the program may
// take (it may only rise); the real-time and deadline policies need a
// privilege it lacks. The policy is the program's, not each thread's. A block of another size is
// answered with the size written back (E2BIG).
void sys_sched_setattr(Call& c) {
  constexpr uint64_t KEEP_POLICY = 0x08, KEEP_PARAMS = 0x10, UTIL_CLAMP = 0x60,
                     KNOWN_FLAGS = 0x7f | 0x10000000;
  uint64_t ea = c.arg(1);
  if (!ea || c.iarg(0) < 0 || c.arg(2)) {
    fail(c, EINVAL);
    return;
  }
  Guest_Block head(c, 4);
  if (!read_block(c, ea, head)) {
    fail(c, EFAULT);
    return;
  }
  uint64_t size = head.get(0, 4);
  if (!size) size = ATTR_SIZE_0;
  Guest_Block b(c, size >= ATTR_SIZE_0 && size <= PAGE ? size : 0);
  if (b.bytes.size() && !read_block(c, ea, b)) {
    fail(c, EFAULT);
    return;
  }
  if (!b.bytes.size() || std::any_of(b.bytes.begin() + std::min<uint64_t>(size, ATTR_SIZE),
                                     b.bytes.end(), [](uint8_t v) { return v != 0; })) {
    head.put(0, 4, ATTR_SIZE);
    if (!guest_write(c, ea, head.bytes.data(), 4)) {
      fail(c, EFAULT);
      return;
    }
    fail(c, E2BIG);
    return;
  }
  int64_t policy = (int32_t)b.get(4, 4);
  uint64_t flags = b.get(8, 8);
  int32_t nice = std::min(19, std::max(-20, (int32_t)b.get(16, 4)));
  uint32_t priority = (uint32_t)b.get(20, 4);
  if (((flags & UTIL_CLAMP) && size < ATTR_SIZE) || policy < 0) {
    fail(c, EINVAL);
    return;
  }
  if (flags & KEEP_POLICY) policy = c.p->sched_policy;
  if (!scheduled_target(c, c.iarg(0))) return;
  const bool deadline = policy == 6;
  // A deadline policy's runtime, deadline and period must make sense before
  // its privilege is asked for.
  uint64_t runtime = b.get(24, 8), due = b.get(32, 8), period = b.get(40, 8);
  bool bad_deadline =
      deadline && (due == 0 || runtime < 1024 || runtime > due || (period != 0 && period < due));
  if ((!ordinary_policy(policy) && !real_time_policy(policy) && !deadline) ||
      (flags & ~KNOWN_FLAGS) || priority > 99 || bad_deadline ||
      (!deadline && real_time_policy(policy) != (priority != 0))) {
    fail(c, EINVAL);
    return;
  }
  if (real_time_policy(policy) || deadline ||
      (!(flags & KEEP_PARAMS) && policy != 5 && nice < c.p->nice)) {
    fail(c, EPERM);
    return;
  }
  // SCHED_FLAG_KEEP_PARAMS keeps the policy too, as Linux leaves both.
  if (!(flags & KEEP_PARAMS)) {
    c.p->sched_policy = (int)policy;
    if (policy != 5) c.p->nice = nice;
  }
  succeed(c, 0);
}

// sched_get_priority_max and sched_get_priority_min.
void sys_sched_priority_range(Call& c) {
  int64_t policy = c.iarg(0);
  if (real_time_policy(policy))
    succeed(c, c.number == 159 ? 99 : 1);
  else if (ordinary_policy(policy))
    succeed(c, 0);
  else
    fail(c, EINVAL);
}

// sched_rr_get_interval: every thread runs under SCHED_OTHER, whose
// threads take turns without a fixed quantum: zero, as Linux answers for a
// fair-share thread whose slice is under one tick.
void sys_sched_rr_get_interval(Call& c) {
  if (!scheduled_target(c, c.iarg(0))) return;
  if (!write_pair(c, c.arg(1), 0, 0)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// getpriority and setpriority of the program (PRIO_PROCESS, PRIO_PGRP,
// PRIO_USER: each is the program): the nice value, which an unprivileged
// program may only raise. getpriority answers 20 less the nice value, as
// the kernel does.
void sys_priority(Call& c) {
  int64_t which = c.iarg(0), who = c.iarg(1);
  if (which < 0 || which > 2) {
    fail(c, EINVAL);
    return;
  }
  if (who != 0 && !is_self(who) && !(which == 0 && thread_exists(c, who))) {
    fail(c, ESRCH);
    return;
  }
  if (c.number == 96) {
    succeed(c, (uint64_t)(20 - c.p->nice));
    return;
  }
  int wanted = (int)std::min<int64_t>(19, std::max<int64_t>(-20, c.iarg(2)));
  if (wanted < c.p->nice) {
    fail(c, EACCES);
    return;
  }
  c.p->nice = wanted;
  succeed(c, 0);
}

// sched_getaffinity: one processor, 0. The answer is the size of the
// processor mask written (8 bytes, or 4 when a 32-bit program gives one long).
void sys_sched_getaffinity(Call& c) {
  int32_t pid = c.iarg(0);
  if (pid != 0 && !is_self(pid)) {
    fail(c, ESRCH);
    return;
  }
  // The size is whole longs of the caller's.
  unsigned w = c.word();
  if (c.arg(1) < w || (c.arg(1) & (w - 1))) {
    fail(c, EINVAL);
    return;
  }
  uint64_t size = std::min<uint64_t>(c.arg(1), 8);
  uint8_t mask[8];
  to_guest_set(c, mask, 1);
  if (!guest_write(c, c.arg(2), mask, size)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, size);
}

// getcpu: processor 0, node 0.
void sys_getcpu(Call& c) {
  uint8_t zero[4] = {};
  for (int i = 0; i < 2; i++)
    if (c.arg(i) && !guest_write(c, c.arg(i), zero, 4)) {
      fail(c, EFAULT);
      return;
    }
  succeed(c, 0);
}

void set_frame_mask(Call& c, Handler_Frame& f, uint64_t mask) {
  f.blocked = mask;
  if (!f.context_ea) return;
  uint8_t bytes[8];
  switch (f.layout) {
    case Handler_Frame::WIDE:
    case Handler_Frame::NARROW_INFO:
      to_guest_set(c, bytes, mask);
      guest_write(c, f.context_ea + (f.layout == Handler_Frame::WIDE ? UC_SIGMASK : UC32_SIGMASK),
                  bytes, 8);
      break;
    case Handler_Frame::NARROW_PLAIN:
      to_guest(c, bytes, 4, mask >> 32);
      guest_write(c, f.context_ea + SC32_MASK_HIGH, bytes, 4);
      to_guest(c, bytes, 4, mask & 0xffffffffull);
      guest_write(c, f.context_ea + SC32_MASK, bytes, 4);
      break;
  }
}

namespace {

// The return from a handler: the program goes on with the registers and
// signal mask of the frame whose context block is at `context`, and signals
// that the restored mask lets through arrive now. The simulator's records
// of frames above it are of handlers the program left by a long jump; a
// call that finds no frame of its kind there ends the program with SIGSEGV,
// as Linux ends it.
void handler_return(Call& c, uint64_t context, bool plain) {
  Process& p = *c.p;
  const char* name = plain ? "sigreturn" : "rt_sigreturn";
  size_t n = p.handler_frames.size();
  while (n > 0 && (p.handler_frames[n - 1].context_ea != context ||
                   (p.handler_frames[n - 1].layout == Handler_Frame::NARROW_PLAIN) != plain))
    n--;
  if (n == 0) {
    sim_print_warning(WARN_NORMAL, "1: %s without a signal handler running", name);
    end_program(c, 128 + GUEST_SIGSEGV);
    return;
  }
  Process::Handler_Frame f = p.handler_frames[n - 1];
  p.handler_frames.resize(n - 1);
  bool read = true;
  // The alternate signal stack the frame's context block names (base,
  // flags, size): a handler may change it there.
  uint64_t stack_base = 0, stack_size = 0;
  uint32_t stack_flags = 0;
  if (f.layout == Handler_Frame::WIDE) {
    Guest_Block b(c, MC_VMX + 16 * 34 + 8 * 32);
    read = read_block(c, context, b);
    if (read) {
      take_context(c, b, context, f.context);
      f.blocked = b.get(UC_SIGMASK, 8);
      stack_base = b.get(UC_STACK, 8);
      stack_flags = (uint32_t)b.get(UC_STACK + 8, 4);
      stack_size = b.get(UC_STACK + 16, 8);
    }
  } else {
    // The mask, and the machine context where the frame's pointer says.
    Guest_Block head(c, plain ? SC32_SIZE : UC32_SIGMASK + 8), mc(c, MC32_SIZE);
    read = read_block(c, context, head);
    if (read) {
      uint64_t regs = head.get(plain ? SC32_REGS : UC32_REGS, 4);
      f.blocked = plain ? head.get(SC32_MASK, 4) | head.get(SC32_MASK_HIGH, 4) << 32
                        : from_guest_set(c, head.bytes.data() + UC32_SIGMASK);
      if (!plain) {
        stack_base = head.get(UC32_STACK, 4);
        stack_flags = (uint32_t)head.get(UC32_STACK + 4, 4);
        stack_size = head.get(UC32_STACK + 8, 4);
      }
      read = read_block(c, regs, mc);
      if (read) take_context32(c, mc, f.context);
    }
  }
  if (!read) {
    sim_print_warning(WARN_NORMAL, "1: %s cannot read the signal frame", name);
    end_program(c, 128 + GUEST_SIGSEGV);
    return;
  }
  f.blocked &= ~(bit(GUEST_SIGKILL) | bit(GUEST_SIGSTOP));
  load_context(c, f.context);
  p.blocked = f.blocked;
  // The stack is set as sigaltstack would set it from the interrupted
  // stack pointer; as under Linux, a setting it refuses is left unsaid
  // (the plain frame of a 32-bit program has none).
  if (!plain)
    set_alternate_stack(running_thread(c), f.context.gpr[1], stack_base, stack_flags, stack_size);
  deliver_unblocked(c);
}

}  // namespace

// rt_sigreturn: a handler returned through its trampoline. The context
// block lies above the stack pointer: past the 128-byte call frame of a
// 64-bit program's frame, past the 80-byte call frame and the 128-byte
// information block of a 32-bit one's.
void sys_rt_sigreturn(Call& c) {
  handler_return(c, iGET_GPR(c.iop, 1) + (c.sf ? 128 : 80 + 128), false);
}

// sigreturn: a 32-bit program's handler set without SA_SIGINFO returned;
// its signal context lies past the 64-byte call frame. 64-bit programs do
// not have the call.
void sys_sigreturn(Call& c) {
  if (c.sf) {
    warn_once(c, nullptr);
    fail(c, ENOSYS);
    return;
  }
  handler_return(c, (iGET_GPR(c.iop, 1) & 0xffffffffull) + 64, true);
}

// rt_sigaction: struct sigaction as the kernel takes it (handler, flags and
// restorer, three words, then the 64-bit mask); a handler runs as
// run_handler says.
void sys_rt_sigaction(Call& c) {
  int signal = c.iarg(0);
  if (c.arg(3) != 8 || signal < 1 || signal > SIGNALS) {
    fail(c, EINVAL);
    return;
  }
  unsigned w = c.word();
  Guest_Block wanted(c, 3 * w + 8);
  if (c.arg(1)) {
    if (!read_block(c, c.arg(1), wanted)) {
      fail(c, EFAULT);
      return;
    }
    if (signal == GUEST_SIGKILL || signal == GUEST_SIGSTOP) {
      fail(c, EINVAL);
      return;
    }
  }
  Signal_Action& action = c.p->actions[signal];
  if (c.arg(2)) {
    Guest_Block old(c, 3 * w + 8);
    old.put(0, w, action.handler);
    old.put(w, w, action.flags);
    old.put(2 * w, w, action.restorer);
    to_guest_set(c, old.bytes.data() + 3 * w, action.mask);
    if (!guest_write(c, c.arg(2), old.bytes.data(), old.bytes.size())) {
      fail(c, EFAULT);
      return;
    }
  }
  if (c.arg(1)) {
    action = {wanted.get(0, w), wanted.get(w, w), wanted.get(2 * w, w),
              from_guest_set(c, wanted.bytes.data() + 3 * w)};
    // Ignoring a signal drops it when it is pending, for every thread.
    if (action.handler == GUEST_SIG_IGN) {
      c.p->pending &= ~bit(signal);
      for (Guest_Thread& t : c.p->threads) t.pending &= ~bit(signal);
    }
  }
  succeed(c, 0);
}

// rt_sigprocmask: SIG_BLOCK 0, SIG_UNBLOCK 1, SIG_SETMASK 2. GUEST_SIGKILL and
// GUEST_SIGSTOP cannot be blocked; signals that become unblocked are delivered.
void sys_rt_sigprocmask(Call& c) {
  Process& p = *c.p;
  int how = c.iarg(0);
  if (c.arg(3) != 8) {
    fail(c, EINVAL);
    return;
  }
  uint64_t set = 0;
  if (c.arg(1)) {
    uint8_t bytes[8];
    if (!guest_read(c, c.arg(1), bytes, 8)) {
      fail(c, EFAULT);
      return;
    }
    set = from_guest_set(c, bytes);
    if (how < 0 || how > 2) {
      fail(c, EINVAL);
      return;
    }
  }
  if (c.arg(2)) {
    uint8_t bytes[8];
    to_guest_set(c, bytes, p.blocked);
    if (!guest_write(c, c.arg(2), bytes, 8)) {
      fail(c, EFAULT);
      return;
    }
  }
  if (c.arg(1)) {
    uint64_t blocked = how == 0 ? p.blocked | set : how == 1 ? p.blocked & ~set : set;
    p.blocked = blocked & ~(bit(GUEST_SIGKILL) | bit(GUEST_SIGSTOP));
  }
  succeed(c, 0);
  deliver_unblocked(c);
}

void sys_rt_sigpending(Call& c) {
  if (c.arg(1) != 8) {
    fail(c, EINVAL);
    return;
  }
  uint8_t bytes[8];
  to_guest_set(c, bytes, pending_here(*c.p) & c.p->blocked);
  if (!guest_write(c, c.arg(0), bytes, 8)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// sigaltstack: stack_t is the stack's base, its flags (a 32-bit word) and
// its size, each in a word of the caller's size.
void sys_sigaltstack(Call& c) {
  Guest_Thread& t = running_thread(c);
  unsigned w = c.word();
  bool on = on_alternate_stack(t, iGET_GPR(c.iop, 1));
  Guest_Block wanted(c, 3 * w);
  if (c.arg(0) && !read_block(c, c.arg(0), wanted)) {
    fail(c, EFAULT);
    return;
  }
  if (c.arg(1)) {
    Guest_Block old(c, 3 * w);
    old.put(0, w, t.alternate_stack);
    old.put(w, 4, on ? GUEST_SS_ONSTACK : t.alternate_flags);
    old.put(2 * w, w, t.alternate_size);
    if (!guest_write(c, c.arg(1), old.bytes.data(), old.bytes.size())) {
      fail(c, EFAULT);
      return;
    }
  }
  if (c.arg(0)) {
    int error = set_alternate_stack(t, iGET_GPR(c.iop, 1), wanted.get(0, w),
                                    (uint32_t)wanted.get(w, 4), wanted.get(2 * w, w));
    if (error) {
      fail(c, error);
      return;
    }
  }
  succeed(c, 0);
}

// kill: the program itself (its id, its group 0, or every process -1).
void sys_kill(Call& c) {
  int32_t pid = c.iarg(0);
  if (pid != 0 && pid != -1 && !is_self(pid) && !is_self(-(int64_t)pid)) {
    fail(c, ESRCH);
    return;
  }
  send(c, c.iarg(1));
}

namespace {

// tkill and tgkill: the signal goes to the thread named, and only that
// thread takes it (thread cancellation and pthread_kill count on that).
// Stopping and killing signals act on the whole program.
void send_to_thread(Call& c, int64_t tid, int signal,
                    const Signal_Cause& cause = Signal_Cause{GUEST_SI_TKILL}) {
  if (signal < 0 || signal > SIGNALS) {
    fail(c, EINVAL);
    return;
  }
  succeed(c, 0);
  if (signal == 0) return;
  if (signal == GUEST_SIGKILL || signal == GUEST_SIGSTOP) {
    deliver(c, signal);
    return;
  }
  if ((int64_t)running_thread(c).tid == tid) {
    deliver(c, signal, true, cause);
    return;
  }
  for (Guest_Thread& t : c.p->threads)
    if ((int64_t)t.tid == tid) signal_other_thread(c, t, signal, cause);
}

// The information block rt_sigqueueinfo and rt_tgsigqueueinfo send: its
// si_code and si_value. A program may send itself any code; Linux refuses
// the codes of the kernel's own signals from another process, and there is
// no other process here.
bool queued_cause(Call& c, uint64_t ea, Signal_Cause* cause) {
  Guest_Block info(c, 32);
  if (!read_block(c, ea, info)) {
    fail(c, EFAULT);
    return false;
  }
  cause->code = (int32_t)info.get(8, 4);
  cause->value = info.get(c.sf ? 24 : 20, c.word());  // after si_pid and si_uid
  return true;
}

}  // namespace

void sys_tkill(Call& c) {
  if (!thread_exists(c, c.iarg(0))) {
    fail(c, c.iarg(0) <= 0 ? EINVAL : ESRCH);
    return;
  }
  send_to_thread(c, c.iarg(0), c.iarg(1));
}

// rt_sigqueueinfo: pid, signal, information block.
void sys_rt_sigqueueinfo(Call& c) {
  int32_t pid = c.iarg(0);
  Signal_Cause cause;
  if (!queued_cause(c, c.arg(2), &cause)) return;
  if (!is_self(pid)) {
    fail(c, ESRCH);
    return;
  }
  int signal = c.iarg(1);
  if (signal < 0 || signal > SIGNALS) {
    fail(c, EINVAL);
    return;
  }
  succeed(c, 0);
  if (signal != 0) deliver(c, signal, false, cause);
}

// rt_tgsigqueueinfo: pid, tid, signal, information block.
void sys_rt_tgsigqueueinfo(Call& c) {
  Signal_Cause cause;
  if (!queued_cause(c, c.arg(3), &cause)) return;
  if (!is_self(c.iarg(0)) || !thread_exists(c, c.iarg(1))) {
    fail(c, ESRCH);
    return;
  }
  send_to_thread(c, c.iarg(1), c.iarg(2), cause);
}

void sys_tgkill(Call& c) {
  if (c.iarg(0) <= 0 || c.iarg(1) <= 0) {
    fail(c, EINVAL);
    return;
  }
  if (!is_self(c.iarg(0)) || !thread_exists(c, c.iarg(1))) {
    fail(c, ESRCH);
    return;
  }
  send_to_thread(c, c.iarg(1), c.iarg(2));
}

// pidfd_open (pid, flags): a descriptor that names the program, or one of
// its threads with PIDFD_THREAD (a thread other than the first needs it),
// behind a host process descriptor of the simulator's own (it becomes
// readable only when the simulator ends). PIDFD_NONBLOCK is O_NONBLOCK.
void sys_pidfd_open(Call& c) {
  constexpr uint64_t PIDFD_NONBLOCK = 04000, PIDFD_THREAD = 0200;
  int32_t pid = c.iarg(0);
  uint64_t flags = c.arg(1) & 0xffffffffu;
  if ((flags & ~(PIDFD_NONBLOCK | PIDFD_THREAD)) || pid <= 0) {
    fail(c, EINVAL);
    return;
  }
  if (!is_self(pid) && !thread_exists(c, pid)) {
    fail(c, ESRCH);
    return;
  }
  if (!is_self(pid) && !(flags & PIDFD_THREAD)) {
    fail(c, ENOENT);
    return;
  }
  int host = (int)syscall(SYS_pidfd_open, getpid(), (flags & PIDFD_NONBLOCK) ? O_NONBLOCK : 0);
  int fd = adopt_answer(c, host, true);
  if (fd < 0) return;
  c.p->fds[(size_t)fd].pid = (uint64_t)pid;
  c.p->fds[(size_t)fd].pid_thread = flags & PIDFD_THREAD;
  succeed(c, (uint64_t)fd);
}

// pidfd_send_signal (descriptor, signal, information block or 0, flags): as
// kill of the process (or, for a thread's descriptor, tgkill of the
// thread) it names; PIDFD_SIGNAL_THREAD and PIDFD_SIGNAL_THREAD_GROUP
// choose the other, PIDFD_SIGNAL_PROCESS_GROUP is the program too.
void sys_pidfd_send_signal(Call& c) {
  constexpr uint64_t TO_THREAD = 1, TO_GROUP = 2, TO_PROCESS_GROUP = 4;
  uint64_t flags = c.arg(3) & 0xffffffffu;
  if ((flags & ~(TO_THREAD | TO_GROUP | TO_PROCESS_GROUP)) || (flags & (flags - 1))) {
    fail(c, EINVAL);
    return;
  }
  Guest_Fd* f = guest_fd(c, c.iarg(0));
  if (!f || !f->pid) {
    fail(c, EBADF);
    return;
  }
  int signal = c.iarg(1);
  if (signal < 0 || signal > SIGNALS) {
    fail(c, EINVAL);
    return;
  }
  Signal_Cause cause;
  if (c.arg(2)) {
    if (!queued_cause(c, c.arg(2), &cause)) return;
    Guest_Block info(c, 4);
    read_block(c, c.arg(2), info);
    if ((int32_t)info.get(0, 4) != signal) {  // si_signo
      fail(c, EINVAL);
      return;
    }
  }
  uint64_t tid = f->pid;
  bool to_thread = flags ? (flags & TO_THREAD) != 0 : f->pid_thread;
  if (to_thread) {
    if (!thread_exists(c, (int64_t)tid)) {
      fail(c, ESRCH);
      return;
    }
    if (c.arg(2))
      send_to_thread(c, (int64_t)tid, signal, cause);
    else
      send_to_thread(c, (int64_t)tid, signal);
    return;
  }
  succeed(c, 0);
  if (signal != 0) deliver(c, signal, false, cause);
}

// ioprio_get and ioprio_set (which: a process 1, a process group 2, a user
// 3; who: its id, 0 for the caller's own; the priority: a class in bits 13
// to 15 and a level in bits 0 to 2). The program is every process of each:
// the priority is its own, none (0) at first. The real-time class is
// refused to an unprivileged user.
void sys_ioprio(Call& c) {
  constexpr int CLASS_NONE = 0, CLASS_RT = 1, CLASS_BE = 2, CLASS_IDLE = 3;
  int32_t which = c.iarg(0), who = c.iarg(1);
  bool set = c.number == 273;
  if (set) {
    int32_t value = c.iarg(2);
    int kind = (value >> 13) & 7, level = value & 7;
    if (kind == CLASS_RT) {
      fail(c, EPERM);
      return;
    }
    if ((kind != CLASS_BE && kind != CLASS_IDLE && kind != CLASS_NONE) ||
        (kind == CLASS_NONE && level)) {
      fail(c, EINVAL);
      return;
    }
  }
  if (which < 1 || which > 3) {
    fail(c, EINVAL);
    return;
  }
  bool ours = who == 0 || is_self(who) || (which == 1 && thread_exists(c, who));
  if (!ours) {
    fail(c, ESRCH);
    return;
  }
  if (set) c.p->io_priority = c.iarg(2);
  succeed(c, set ? 0 : (uint64_t)(uint32_t)c.p->io_priority);
}

// membarrier (command, flags, processor): the program's threads share one
// simulated processor, whose accesses are in order between them, so every
// barrier is done once asked for. The commands a program must register for
// first fail (EPERM) until it has; QUERY and GET_REGISTRATIONS answer as
// Linux does.
void sys_membarrier(Call& c) {
  enum : uint32_t {
    QUERY = 0,
    GLOBAL = 1,
    GLOBAL_EXPEDITED = 2,
    REGISTER_GLOBAL_EXPEDITED = 4,
    PRIVATE_EXPEDITED = 8,
    REGISTER_PRIVATE_EXPEDITED = 16,
    PRIVATE_EXPEDITED_SYNC_CORE = 32,
    REGISTER_PRIVATE_EXPEDITED_SYNC_CORE = 64,
    PRIVATE_EXPEDITED_RSEQ = 128,
    REGISTER_PRIVATE_EXPEDITED_RSEQ = 256,
    GET_REGISTRATIONS = 512,
    FLAG_CPU = 1,
  };
  // The program's registrations, as Linux keeps them: registering for a
  // private flavour registers the private barrier's state too, without
  // making the plain private barrier ready.
  enum : uint32_t {
    GLOBAL_STATE = 1,
    PRIVATE_STATE = 2,
    SYNC_CORE_STATE = 4,
    RSEQ_STATE = 8,
    PRIVATE_READY = 16,
    SYNC_CORE_READY = 32,
    RSEQ_READY = 64,
  };
  uint32_t command = (uint32_t)c.arg(0), flags = (uint32_t)c.arg(1);
  uint32_t& state = c.p->membarrier_state;
  if (command == PRIVATE_EXPEDITED_RSEQ ? (flags & ~(uint32_t)FLAG_CPU) != 0 : flags != 0) {
    fail(c, EINVAL);
    return;
  }
  auto needs = [&](uint32_t ready) {
    if (state & ready)
      succeed(c, 0);
    else
      fail(c, EPERM);
  };
  switch (command) {
    case QUERY:
      succeed(c, GLOBAL | GLOBAL_EXPEDITED | REGISTER_GLOBAL_EXPEDITED | PRIVATE_EXPEDITED |
                     REGISTER_PRIVATE_EXPEDITED | PRIVATE_EXPEDITED_SYNC_CORE |
                     REGISTER_PRIVATE_EXPEDITED_SYNC_CORE | PRIVATE_EXPEDITED_RSEQ |
                     REGISTER_PRIVATE_EXPEDITED_RSEQ | GET_REGISTRATIONS);
      return;
    case GLOBAL:
    case GLOBAL_EXPEDITED:
      succeed(c, 0);
      return;
    case REGISTER_GLOBAL_EXPEDITED:
      state |= GLOBAL_STATE;
      succeed(c, 0);
      return;
    case PRIVATE_EXPEDITED:
      needs(PRIVATE_READY);
      return;
    case PRIVATE_EXPEDITED_SYNC_CORE:
      needs(SYNC_CORE_READY);
      return;
    case PRIVATE_EXPEDITED_RSEQ:
      needs(RSEQ_READY);
      return;
    case REGISTER_PRIVATE_EXPEDITED:
      state |= PRIVATE_STATE | PRIVATE_READY;
      succeed(c, 0);
      return;
    case REGISTER_PRIVATE_EXPEDITED_SYNC_CORE:
      state |= PRIVATE_STATE | SYNC_CORE_STATE | SYNC_CORE_READY;
      succeed(c, 0);
      return;
    case REGISTER_PRIVATE_EXPEDITED_RSEQ:
      state |= PRIVATE_STATE | RSEQ_STATE | RSEQ_READY;
      succeed(c, 0);
      return;
    case GET_REGISTRATIONS: {
      uint32_t registered = 0;
      if (state & GLOBAL_STATE) registered |= REGISTER_GLOBAL_EXPEDITED;
      if (state & (PRIVATE_STATE | PRIVATE_READY)) registered |= REGISTER_PRIVATE_EXPEDITED;
      if (state & (SYNC_CORE_STATE | SYNC_CORE_READY))
        registered |= REGISTER_PRIVATE_EXPEDITED_SYNC_CORE;
      if (state & (RSEQ_STATE | RSEQ_READY)) registered |= REGISTER_PRIVATE_EXPEDITED_RSEQ;
      succeed(c, registered);
      return;
    }
    default:
      fail(c, EINVAL);
  }
}

// personality (persona): the program's execution domain, which changes
// nothing here; 0xffffffff only reads it. The answer is the one before.
void sys_personality(Call& c) {
  uint32_t persona = (uint32_t)c.arg(0);
  uint32_t old = c.p->personality;
  if (persona != 0xffffffffu) c.p->personality = persona;
  succeed(c, old);
}

// pkey_alloc (flags, access rights) and pkey_free (key): the processor has
// no protection keys for programs, as a radix-translated Linux answers: no
// key to give (ENOSPC) and none to free.
void sys_pkey(Call& c) {
  constexpr uint64_t KEY_RIGHTS = 0x7;  // disable access, write, execute
  if (c.number == 384 && c.arg(0) == 0 && !(c.arg(1) & ~KEY_RIGHTS)) {
    fail(c, ENOSPC);
    return;
  }
  fail(c, EINVAL);
}

namespace {

// Whether `pc` lies outside the program's code: outside every executable
// segment the loader placed and every mapping the program made, where Linux
// would not have fetched the instruction. False whenever that cannot be told
// (the file gave no program headers, no system call made yet).
bool outside_code(GenericMachine* M, uint64_t pc) {
  const Process* p = loaded_process(M);
  const Standalone_Image& image = M->standalone_image;
  if (!p || !image.loaded || !image.code.known) return false;
  auto mapping = p->mappings.upper_bound(pc);
  if (mapping != p->mappings.begin() && std::prev(mapping)->second > pc) return false;
  for (uint32_t i = 0; i < image.code.count; i++)
    if (pc - image.code.range[i].start < image.code.range[i].size) return false;
  return true;
}

}  // namespace

}  // namespace syscalls

// An interrupt the program meets (an illegal instruction, a trap, an
// enabled floating-point exception, a storage or alignment fault) sends the
// signal Linux sends for it. When the program has a handler for it and does
// not block it, the handler runs now, with the faulting instruction's
// address as the interrupted PC, the fault's address in si_addr and the
// interrupt's vector as the context's trap word. Otherwise the signal is
// forced, as Linux forces it, whatever the program's mask and actions say,
// and ends the program. An illegal instruction met outside the program's
// code (a jump through a wild or null pointer, into data, the heap or the
// stack) is a fault of the fetch on Linux: SIGSEGV.
int Syscall_Program_Signalled(ThreadState* T, int signal, int code, uint64_t pc, uint64_t address,
                              uint32_t vector, const char* cause) {
  using namespace syscalls;
  if (!standalone_mode || !T || !T->M || signal <= 0 || signal > 31) return 0;
  const char* where = "";
  if (signal == GUEST_SIGILL && outside_code(T->M, pc)) {
    signal = GUEST_SIGSEGV;
    code = 1;  // SEGV_MAPERR
    address = pc;
    vector = 0x400;
    where = ", outside the program's code";
  }
  GenericMachine* M = T->M;
  Process* p = loaded_process(M);
  if (p && !M->program_exited && p->actions[signal].handler > GUEST_SIG_IGN &&
      !(p->blocked & bit(signal))) {
    uint64_t msr = T->_MSR.value;
    Call c{T->curinst, T, M, Get_Console(M), p, 0, (msr & MSR_LE) != 0, (msr & MSR_SF) != 0, false};
    c.between = true;
    c.pc_set = true;
    c.new_pc = pc;
    run_handler(c, signal, Signal_Cause{code, address, true, vector});
    if (M->program_exited) return 1;
    T->_PC.value = c.new_pc & Reg_Mask(T->_PC);
    T->_PC.value_has_been_assigned = 1;
    return 2;
  }
  // A warning, so that even a very quiet run says where the program failed.
  sim_print_warning(WARN_NORMAL, "1: The program was ended by signal %d (%s): %s%s", signal,
                    signal_names[signal], cause, where);
  if (p) slices_end(*p);
  Machine_Program_Exited(M, 128 + signal);
  return 1;
}

namespace {
// The processor ends a program through this slot when it meets such an
// interrupt.
[[maybe_unused]] const bool program_signalled_bound =
    (reg_env.program_signalled = Syscall_Program_Signalled, true);
}  // namespace
