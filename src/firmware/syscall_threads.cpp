// Threads, waits and timers of a standalone program.
//
// The program's threads (clone and clone3 with CLONE_THREAD, as the C
// library's thread creation makes them) share the one simulated processor
// thread the program runs on: one thread runs, the others are ready or wait,
// and the registers of those that do not run are kept here. Threads change
// only at system calls: when the running thread waits (a futex, a sleep, a
// poll, a pause), yields, exits, or has made a slice of calls while others are
// ready. The next thread is the first ready one after the running one, so
// the order depends on the program alone: runs repeat exactly and every
// simulation mode runs the same threads in the same order. When every thread
// waits, simulated time passes to the first deadline (a timed wait or a
// timer); when none has one, the program could never go on, and the run stops
// with an error instead of hanging.
//
// Timers (alarm, setitimer, timer_create) run in simulated time and send
// their signal when the running thread makes a system call after the timer
// expired, or when every thread waits and time passes to it; a signal a
// waiting thread takes ends its wait with EINTR.
//
// New processes (fork, vfork, posix_spawn, system) cannot be made: the
// program is the machine's only process. Those calls fail with EAGAIN, as
// Linux answers when it cannot make a process; system(NULL) then tells the
// program that no shell is available.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exec/exec_env.h"
#include "firmware/syscall_internal.h"
#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "processor/iop_desc.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"
#include "registers/registers.h"

namespace syscalls {

Guest_Thread& running_thread(Call& c) { return c.p->threads[c.p->running]; }

namespace {

// Calls a thread makes before a ready thread gets its turn.
constexpr unsigned SLICE_CALLS = 64;
// Instructions a thread runs before a ready thread gets its turn, and the
// stop points of those slices: multiples of it in the processor thread's
// instruction count.
constexpr uint64_t SLICE_INSTRUCTIONS = 20000;
constexpr uint64_t NO_STOP = ~0ull;
// How long a poll that others could end waits before it looks again.
constexpr uint64_t POLL_STEP = 1000000;  // 1 ms
constexpr size_t MAX_THREADS = 4096;

constexpr uint64_t GUEST_CLONE_VM = 0x100, GUEST_CLONE_SIGHAND = 0x800, GUEST_CLONE_VFORK = 0x4000,
                   GUEST_CLONE_THREAD = 0x10000, GUEST_CLONE_SETTLS = 0x80000,
                   GUEST_CLONE_PARENT_SETTID = 0x100000, GUEST_CLONE_CHILD_CLEARTID = 0x200000,
                   GUEST_CLONE_CHILD_SETTID = 0x01000000;
constexpr uint32_t CR0_SO = 1u << 28;
constexpr uint32_t ALL_BITS = 0xffffffffu;

bool blocks(uint64_t mask, int signal) { return mask & (1ull << (signal - 1)); }

}  // namespace

void save_context(Call& c, Thread_Context& x) {
  ThreadState* T = c.T;
  for (int i = 0; i < 32; i++) x.gpr[i] = iGET_GPR(c.iop, i);
  x.lr = T->_LR.value;
  x.ctr = T->_CTR.value;
  x.xer = T->_XER.value;
  x.cr = T->_CR.value;
  x.tar = T->_TAR.value;
  x.fpscr = T->_FPSCR.value;
  x.vscr = T->_VSCR.value;
  x.vrsave = T->_VRSAVE.value;
  for (int i = 0; i < 64; i++) {
    x.vsr[i] = T->xx_vsxr[i].value;
    x.vsr_representation[i] = T->xx_vsxr[i].representation;
  }
  x.pc = c.resume_pc();
}

void load_context(Call& c, const Thread_Context& x) {
  ThreadState* T = c.T;
  for (int i = 0; i < 32; i++) SET_GPR(c.iop, i, x.gpr[i]);
  T->_LR.value = x.lr;
  T->_CTR.value = x.ctr;
  T->_XER.value = x.xer;
  T->_CR.value = x.cr;
  T->_TAR.value = x.tar;
  T->_FPSCR.value = x.fpscr;
  T->_VSCR.value = x.vscr;
  T->_VRSAVE.value = x.vrsave;
  for (int i = 0; i < 64; i++) {
    T->xx_vsxr[i].value = x.vsr[i];
    T->xx_vsxr[i].representation = x.vsr_representation[i];
  }
  c.pc_set = true;
  c.new_pc = x.pc;
}

namespace {

// A call's result in kept registers, as succeed and fail give it.
void set_result(Thread_Context& x, bool vectored, uint64_t value, int error) {
  if (vectored) {
    x.gpr[3] = error ? (uint64_t) - (int64_t)error : value;
    return;
  }
  x.gpr[3] = error ? (uint64_t)error : value;
  x.cr = error ? x.cr | CR0_SO : x.cr & ~CR0_SO;
}

// The running thread stops running: its registers (as they are after the
// call: result already set, or to be set when its wait ends), its signal
// mask and handlers' frames go to its record.
void park(Call& c, Guest_Thread::State state) {
  Process& p = *c.p;
  Guest_Thread& t = running_thread(c);
  save_context(c, t.context);
  t.blocked = p.blocked;
  t.handler_frames = std::move(p.handler_frames);
  p.handler_frames.clear();
  t.state = state;
  t.vectored = c.vectored;
  c.parked = true;
}

// Thread i runs from here on. The processor's reservation goes, as a
// kernel's switch clears it: a store-conditional of the thread that ran
// must not succeed on the reservation of another.
void unpark(Call& c, size_t i) {
  Process& p = *c.p;
  clear_reservation_bit(c.T->memclient);
  p.running = i;
  Guest_Thread& t = p.threads[i];
  load_context(c, t.context);
  p.blocked = t.blocked;
  p.handler_frames = std::move(t.handler_frames);
  t.handler_frames.clear();
  t.state = Guest_Thread::RUNNING;
  t.futex = 0;
  t.deadline = NO_DEADLINE;
  t.remaining_ea = 0;
  p.calls_in_slice = 0;
}

// The end of a wait: its result, and the thread is ready.
void end_wait(Guest_Thread& t, int error, uint64_t value = 0) {
  t.waited = 0;
  bool again = error == EINTR && t.again_after_signal;
  t.again_after_signal = false;
  if (again) {
    // Back to the call, its arguments as they were: it runs again after
    // the handler (the context a handler finds is at the call).
    t.context.pc -= 4;
  } else if (t.restarting && error == 0) {
    // The call runs again: its registers are as they were.
  } else {
    if (t.restarting) t.context.pc += 4;  // not again: it ends here
    if (error == EINTR && t.restarting && t.moved_before_signal()) {
      value = t.moved_before_signal();  // a write that moved bytes before the signal
      error = 0;
    }
    t.restarting = false;
    t.forget_progress();
    set_result(t.context, t.vectored, value, error);
  }
  t.state = Guest_Thread::READY;
  t.futex = 0;
  t.deadline = NO_DEADLINE;
}

// Whether a thread other than the running one could go on by itself: one is
// ready, one waits with a deadline, or a timer will fire.
bool others_can_run(Call& c) {
  Process& p = *c.p;
  for (size_t i = 0; i < p.threads.size(); i++) {
    const Guest_Thread& t = p.threads[i];
    if (i == p.running) continue;
    if (t.state == Guest_Thread::READY) return true;
    if (t.state == Guest_Thread::WAITING && t.deadline != NO_DEADLINE) return true;
  }
  for (const Guest_Timer& timer : p.timers)
    if (timer.used && timer.deadline && timer.signal && signal_acts(p, timer.signal) &&
        !blocks(p.blocked, timer.signal))
      return true;
  return false;
}

// Timers that expired by `now` send their signals (pending until taken).
void fire_timers(Call& c, uint64_t now) {
  Process& p = *c.p;
  for (Guest_Timer& timer : p.timers) {
    if (!timer.used || !timer.deadline || timer.deadline > now) continue;
    if (timer.interval) {
      uint64_t missed = (now - timer.deadline) / timer.interval;
      timer.overrun = missed;
      timer.deadline += (missed + 1) * timer.interval;
    } else {
      timer.deadline = 0;
    }
    // A blocked signal stays pending whatever its action: the action may
    // change before it is unblocked, and sigtimedwait or a signal-set
    // descriptor may take it.
    uint64_t b = timer.signal ? 1ull << (timer.signal - 1) : 0;
    if (!b) continue;
    // The timers of timer_create send SI_TIMER and their value; alarm and
    // the interval timers come from the kernel.
    Signal_Cause cause;
    if (&timer >= p.timers + ITIMERS) {
      cause.code = -2;  // SI_TIMER
      cause.value = timer.value;
    } else {
      cause.code = SI_KERNEL_CODE;
    }
    if (timer.tid) {
      for (Guest_Thread& t : p.threads) {
        if (t.tid != timer.tid) continue;
        if (t.state != Guest_Thread::RUNNING) {
          signal_other_thread(c, t, timer.signal, cause);
        } else if (signal_acts(p, timer.signal) || (p.blocked & b)) {
          t.pending |= b;
          t.pending_cause[timer.signal] = cause;
        }
      }
      continue;
    }
    if (signal_acts(p, timer.signal) || (p.blocked & b)) {
      p.pending |= b;
      p.pending_cause[timer.signal] = cause;
    }
  }
}

// Pending signals end the waits of the first waiting threads that take them.
void interrupt_waits(Call& c) {
  Process& p = *c.p;
  for (int s = 1; s <= SIGNALS; s++) {
    uint64_t b = 1ull << (s - 1);
    if (!(p.pending & b)) continue;
    // A thread waiting for it in sigtimedwait takes it: its call runs again.
    auto taker = std::find_if(p.threads.begin(), p.threads.end(), [&](const Guest_Thread& t) {
      return t.state == Guest_Thread::WAITING && (t.waited & b);
    });
    if (taker != p.threads.end()) {
      end_wait(*taker, 0);
      continue;
    }
    if (!signal_acts(p, s)) {
      if (!(p.blocked & b)) p.pending &= ~b;
      continue;
    }
    for (Guest_Thread& t : p.threads)
      if (t.state == Guest_Thread::WAITING && !(t.blocked & b)) {
        if (t.remaining_ea && t.deadline != NO_DEADLINE) {
          uint64_t now = simulated_ns(c), left = t.deadline > now ? t.deadline - now : 0;
          write_pair(c, t.remaining_ea, left / NS, left % NS);
        }
        end_wait(t, EINTR);
        break;
      }
  }
}

}  // namespace

void signal_other_thread(Call& c, Guest_Thread& t, int signal, const Signal_Cause& cause) {
  uint64_t b = 1ull << (signal - 1);
  bool wanted = t.state == Guest_Thread::WAITING && (t.waited & b);
  // Ignored and not blocked: it is dropped, as Linux drops it.
  if (!wanted && !(t.blocked & b) && !signal_acts(*c.p, signal)) return;
  t.pending |= b;
  t.pending_cause[signal] = cause;
  if (t.state != Guest_Thread::WAITING) return;
  if (wanted) {
    end_wait(t, 0);  // sigtimedwait takes it when its call runs again
  } else if (!(t.blocked & b)) {
    if (t.remaining_ea && t.deadline != NO_DEADLINE) {
      uint64_t now = simulated_ns(c), left = t.deadline > now ? t.deadline - now : 0;
      write_pair(c, t.remaining_ea, left / NS, left % NS);
    }
    end_wait(t, EINTR);
  }
}

namespace {

// Whether some thread that waits would take a signal `signal` now.
bool a_waiter_takes(Process& p, int signal) {
  uint64_t b = 1ull << (signal - 1);
  for (const Guest_Thread& t : p.threads)
    if (t.state == Guest_Thread::WAITING && (t.waited & b)) return true;
  if (!signal_acts(p, signal)) return false;
  for (const Guest_Thread& t : p.threads)
    if (t.state == Guest_Thread::WAITING && !(t.blocked & b)) return true;
  return false;
}

// Whether a timer of the program is armed.
bool timers_armed(const Process& p) {
  for (const Guest_Timer& timer : p.timers)
    if (timer.used && timer.deadline != 0) return true;
  return false;
}

// Asks the processor thread to stop when its instruction count reaches
// `count`; a stop point set by a command (a step) stays and is the run's.
void ask_stop(Process& p, uint64_t count) {
  uint64_t& desired = p.cpu->Desired_Instruction_Number;
  if (desired != NO_STOP && desired != p.slice_stop) return;
  p.slice_stop = desired = count;
}

// The running thread's slice ends at the next multiple of the slice.
void start_slice(Process& p) {
  p.slice_end = (p.cpu->Instruction_Number / SLICE_INSTRUCTIONS + 1) * SLICE_INSTRUCTIONS;
  ask_stop(p, p.slice_end);
}

// A thread whose wait ended, about to run its call again, takes a signal's
// handler first: the call ends with EINTR instead, as Linux ends it.
void end_restarted_call(Call& c, Guest_Thread& t) {
  Process& p = *c.p;
  if (!t.restarting) return;
  uint64_t arriving = pending_here(p) & ~p.blocked;
  bool handled = false;
  for (int s = 1; s <= SIGNALS; s++)
    handled |= (arriving & (1ull << (s - 1))) && p.actions[s].handler > 1;  // not SIG_DFL, SIG_IGN
  if (!handled) return;
  t.restarting = false;
  c.new_pc += 4;
  if (t.moved_before_signal()) {  // a write that moved bytes before the signal
    SET_GPR(c.iop, 3, t.moved_before_signal());
    if (!t.vectored) c.T->_CR.value &= ~CR0_SO;
    t.forget_progress();
  } else if (t.vectored) {
    SET_GPR(c.iop, 3, (uint64_t) - (int64_t)EINTR);
  } else {
    SET_GPR(c.iop, 3, (uint64_t)EINTR);
    c.T->_CR.value |= CR0_SO;
  }
}

// The running thread has been parked (or has exited): the next ready thread
// runs. While none is ready, simulated time passes to the first deadline.
void schedule(Call& c) {
  Process& p = *c.p;
  for (;;) {
    uint64_t now = simulated_ns(c);
    fire_timers(c, now);
    interrupt_waits(c);
    for (Guest_Thread& t : p.threads)
      if (t.state == Guest_Thread::WAITING && t.deadline <= now) end_wait(t, t.timeout_error);
    size_t n = p.threads.size();
    for (size_t k = 1; k <= n; k++) {
      size_t i = (p.running + k) % n;
      if (p.threads[i].state != Guest_Thread::READY) continue;
      unpark(c, i);
      Guest_Thread& t = p.threads[i];
      end_restarted_call(c, t);
      if (t.suspended) {
        // sigsuspend: the handler runs with the call's mask, then the mask
        // before the call is back.
        t.suspended = false;
        size_t frames = p.handler_frames.size();
        deliver_unblocked(c);
        if (p.handler_frames.size() > frames)
          set_frame_mask(c, p.handler_frames[frames], t.restore_mask);
        else
          p.blocked = t.restore_mask;
      } else {
        deliver_unblocked(c);
      }
      return;
    }
    uint64_t earliest = NO_DEADLINE;
    for (const Guest_Thread& t : p.threads)
      if (t.state == Guest_Thread::WAITING) earliest = std::min(earliest, t.deadline);
    for (const Guest_Timer& timer : p.timers)
      if (timer.used && timer.deadline && timer.signal && a_waiter_takes(p, timer.signal))
        earliest = std::min(earliest, timer.deadline);
    if (earliest == NO_DEADLINE) {
      const Guest_Thread& t = p.threads[std::min(p.running, n - 1)];
      if (t.futex)
        sim_do_error(__FILE__, __LINE__,
                     "SYSCALL: every thread of the program waits and none can end a wait "
                     "(thread %lu waits at futex 0x%016lX)",
                     (unsigned long)t.tid, (unsigned long)t.futex);
      else
        sim_do_error(__FILE__, __LINE__,
                     "SYSCALL: every thread of the program waits and none can end a wait");
      end_program(c, 128 + 9);  // nothing could go on: as if killed
      return;
    }
    uint64_t before = now;
    simulated_sleep(c, earliest - now);
    if (simulated_ns(c) <= before) {
      // Simulated time is at its end: the waits can never end.
      sim_do_error(__FILE__, __LINE__, "SYSCALL: simulated time ran out while every thread waits");
      end_program(c, 128 + 9);
      return;
    }
  }
}

uint32_t read_word(Call& c, uint64_t address, bool* ok) {
  uint8_t bytes[4];
  *ok = guest_read(c, address, bytes, 4);
  return *ok ? (uint32_t)from_guest(c, bytes, 4) : 0;
}

// Wakes up to `count` threads waiting at `address` whose bitsets meet
// `bitset`, first come first served; the number woken.
int wake(Call& c, uint64_t address, int64_t count, uint32_t bitset) {
  Process& p = *c.p;
  int woken = 0;
  while (woken < count) {
    Guest_Thread* first = nullptr;
    for (Guest_Thread& t : p.threads)
      if (t.state == Guest_Thread::WAITING && t.futex == address && (t.bitset & bitset) &&
          (!first || t.wait_order < first->wait_order))
        first = &t;
    if (!first) break;
    end_wait(*first, 0);
    woken++;
  }
  return woken;
}

// Moves up to `count` waiters from one futex word to another.
int requeue(Call& c, uint64_t from, uint64_t to, int64_t count) {
  int moved = 0;
  for (Guest_Thread& t : c.p->threads)
    if (moved < count && t.state == Guest_Thread::WAITING && t.futex == from) {
      t.futex = to;
      moved++;
    }
  return moved;
}

// The futex word's bits that robust and priority-inheriting locks use: the
// owner's tid, "someone waits in the kernel", and "the owner ended holding
// it".
constexpr uint32_t FUTEX_WAITERS = 0x80000000u, FUTEX_OWNER_DIED = 0x40000000u,
                   FUTEX_TID_MASK = 0x3fffffffu;

bool write_word(Call& c, uint64_t address, uint32_t value) {
  uint8_t bytes[4];
  to_guest(c, bytes, 4, value);
  return guest_write(c, address, bytes, 4);
}

// A thread waiting to take a priority-inheriting lock waits with no bitset,
// so that plain wakes pass it by; the first come of those at `address`.
Guest_Thread* first_lock_waiter(Call& c, uint64_t address, const Guest_Thread* besides = nullptr) {
  Guest_Thread* first = nullptr;
  for (Guest_Thread& t : c.p->threads)
    if (&t != besides && t.state == Guest_Thread::WAITING && t.futex == address && t.bitset == 0 &&
        (!first || t.wait_order < first->wait_order))
      first = &t;
  return first;
}

// A priority-inheriting lock is let go by its owner: the first waiter takes
// it (the word names it, with FUTEX_WAITERS, and its call succeeds), or with
// none waiting the word becomes `free_word`.
void hand_over_lock(Call& c, uint64_t address, uint32_t kept, uint32_t free_word) {
  Guest_Thread* next = first_lock_waiter(c, address);
  if (!next) {
    write_word(c, address, free_word);
    return;
  }
  if (!write_word(c, address, ((uint32_t)next->tid & FUTEX_TID_MASK) | kept | FUTEX_WAITERS))
    return;
  end_wait(*next, 0);
}

// A lock word a thread held when it ended: marked FUTEX_OWNER_DIED, and a
// waiter woken (a priority-inheriting lock goes to its first waiter), so
// that the next locker learns the owner died. A pending word (the lock the
// thread was taking or letting go) that is free only wakes a waiter.
void owner_died(Call& c, uint64_t address, uint64_t tid, bool pi, bool pending) {
  if (address & 3) return;
  bool ok;
  uint32_t word = read_word(c, address, &ok);
  if (!ok) return;
  if (pending && !pi && word == 0) {
    wake(c, address, 1, ALL_BITS);
    return;
  }
  if ((word & FUTEX_TID_MASK) != (tid & FUTEX_TID_MASK)) return;
  uint32_t died = (word & FUTEX_WAITERS) | FUTEX_OWNER_DIED;
  if (pi) {
    hand_over_lock(c, address, FUTEX_OWNER_DIED, died);
    return;
  }
  if (!write_word(c, address, died)) return;
  if (word & FUTEX_WAITERS) wake(c, address, 1, ALL_BITS);
}

// The robust list of an ending thread (set_robust_list: the head's first
// entry, the offset from an entry to its lock word, the entry being
// changed), walked as Linux walks it: entries carry the
// priority-inheritance flag in their low bit, the walk stops after 2048
// entries or at an entry it cannot read.
void release_robust_list(Call& c, const Guest_Thread& t) {
  if (!t.robust_list) return;
  const unsigned w = c.word();
  const uint64_t mask = c.sf ? ~0ull : 0xffffffffull;
  Guest_Block head(c, 3 * w);
  if (!read_block(c, t.robust_list, head)) return;
  auto entry_of = [&](uint64_t v, bool* pi) {
    *pi = v & 1;
    return v & ~1ull;
  };
  int64_t offset = c.sf ? (int64_t)head.get(w, w) : (int64_t)(int32_t)head.get(w, w);
  bool pi, pending_pi;
  uint64_t entry = entry_of(head.get(0, w), &pi);
  uint64_t pending = entry_of(head.get(2 * w, w), &pending_pi);
  for (unsigned n = 0; entry != t.robust_list && n < 2048; n++) {
    uint8_t bytes[8];
    if (!guest_read(c, entry, bytes, w)) break;
    bool next_pi;
    uint64_t next = entry_of(from_guest(c, bytes, w), &next_pi);
    if (entry != pending) owner_died(c, (entry + (uint64_t)offset) & mask, t.tid, pi, false);
    entry = next;
    pi = next_pi;
  }
  if (pending) owner_died(c, (pending + (uint64_t)offset) & mask, t.tid, pending_pi, true);
}

// The running thread waits; another runs meanwhile.
void wait_here(Call& c, uint64_t futex, uint32_t bitset, uint64_t deadline, int timeout_error,
               uint64_t remaining_ea = 0) {
  Process& p = *c.p;
  park(c, Guest_Thread::WAITING);
  Guest_Thread& t = running_thread(c);
  t.futex = futex;
  t.bitset = bitset;
  t.deadline = deadline;
  t.timeout_error = timeout_error;
  t.remaining_ea = remaining_ea;
  t.wait_order = ++p.wait_orders;
  schedule(c);
}

// The running thread lets the first ready thread after it run, if one is
// ready. Timed waits that are over end first: a thread that never waits
// (it spins, or yields in a loop) must not keep a sleeping one from waking.
void give_way(Call& c) {
  uint64_t now = simulated_ns(c);
  for (Guest_Thread& t : c.p->threads)
    if (t.state == Guest_Thread::WAITING && t.deadline <= now) end_wait(t, t.timeout_error);
  for (const Guest_Thread& t : c.p->threads)
    if (t.state == Guest_Thread::READY) {
      park(c, Guest_Thread::READY);
      schedule(c);
      return;
    }
}

void process_refused(Call& c) {
  static bool told;
  if (!told)
    sim_print_warning(WARN_NORMAL,
                      "1: A standalone program cannot start another process (system call %ld): "
                      "it fails with EAGAIN",
                      (long)c.number);
  told = true;
  fail(c, EAGAIN);
}

// A new thread of the program: the caller's registers, its own stack,
// thread pointer and tid; it returns 0 from the call when it first runs.
void new_thread(Call& c, uint64_t flags, uint64_t stack, uint64_t parent_tid, uint64_t tls,
                uint64_t child_tid) {
  Process& p = *c.p;
  if (!(flags & GUEST_CLONE_THREAD)) {
    process_refused(c);
    return;
  }
  if (!(flags & GUEST_CLONE_SIGHAND) || !(flags & GUEST_CLONE_VM)) {
    fail(c, EINVAL);
    return;
  }
  if (p.threads.size() >= MAX_THREADS) {
    fail(c, EAGAIN);
    return;
  }
  uint64_t tid = p.next_tid;
  uint8_t bytes[4];
  to_guest(c, bytes, 4, tid);
  if (((flags & GUEST_CLONE_PARENT_SETTID) && !guest_write(c, parent_tid, bytes, 4)) ||
      ((flags & GUEST_CLONE_CHILD_SETTID) && !guest_write(c, child_tid, bytes, 4))) {
    fail(c, EFAULT);
    return;
  }
  p.next_tid++;
  Guest_Thread t;
  t.tid = tid;
  t.state = Guest_Thread::READY;
  save_context(c, t.context);
  if (stack) t.context.gpr[1] = stack;
  if (flags & GUEST_CLONE_SETTLS) t.context.gpr[c.sf ? 13 : 2] = tls;
  set_result(t.context, c.vectored, 0, 0);
  t.blocked = p.blocked;
  if (flags & GUEST_CLONE_CHILD_CLEARTID) t.clear_tid = child_tid;
  p.threads.push_back(std::move(t));
  succeed(c, tid);
}

}  // namespace

uint64_t current_tid(Call& c) { return running_thread(c).tid; }

bool thread_exists(Call& c, int64_t tid) {
  for (const Guest_Thread& t : c.p->threads)
    if ((int64_t)t.tid == tid) return true;
  return false;
}

void start_threads(Process& p) {
  p.threads.assign(1, Guest_Thread{});
  p.threads[0].tid = PROGRAM_ID;
  p.running = 0;
}

bool wait_for_descriptors(Call& c, uint64_t deadline, bool outside_events) {
  Process& p = *c.p;
  Guest_Thread& t = running_thread(c);
  if (t.restarting) deadline = t.restart_deadline;
  uint64_t now = simulated_ns(c);
  if (deadline <= now) {
    t.restarting = false;
    return false;
  }
  bool others = others_can_run(c);
  // A timer descriptor's expiry ends the wait too: the call looks again.
  uint64_t timer = sources_deadline(p);
  if (!others && deadline == NO_DEADLINE && timer == NO_DEADLINE && outside_events) return true;
  // The call runs again when the wait ends, unless a signal ends it.
  uint64_t until = others ? std::min(deadline, now + POLL_STEP) : deadline;
  until = std::min(until, std::max(timer, now + 1));
  park(c, Guest_Thread::WAITING);
  Guest_Thread& w = running_thread(c);
  w.context.pc -= 4;
  w.restarting = true;
  w.restart_deadline = deadline;
  w.deadline = until;
  w.timeout_error = 0;
  w.wait_order = ++p.wait_orders;
  schedule(c);
  return false;
}

bool Wait_Mask::begin(uint64_t ea, uint64_t size) {
  if (!ea) return true;
  uint64_t mask;
  if (!guest_signal_set(c_, ea, size, &mask)) return false;
  Process& p = *c_.p;
  original_ = p.blocked;
  p.blocked = mask;
  thread_ = p.running;
  Guest_Thread& t = p.threads[thread_];
  t.suspended = true;
  t.restore_mask = original_;
  on_ = true;
  return true;
}

Wait_Mask::~Wait_Mask() {
  // A thread that waits takes its mask back when it runs again.
  if (!on_ || c_.parked) return;
  c_.p->threads[thread_].suspended = false;
  c_.p->blocked = original_;
}

void call_finished(Call& c) {
  Process& p = *c.p;
  if (c.M->program_exited) return;
  // A call run again has ended unless its thread waits once more.
  if (!c.parked) {
    running_thread(c).restarting = false;
    running_thread(c).forget_progress();
  }
  bool armed = timers_armed(p);
  if (armed) fire_timers(c, simulated_ns(c));
  if (pending_here(p) & ~p.blocked) deliver_unblocked(c);
  if (c.M->program_exited) return;
  // A program whose threads or timers need turns between system calls asks
  // for the stop at the end of the slice.
  if ((armed || p.threads.size() >= 2) && !p.slice_stop) {
    p.cpu = c.T;
    start_slice(p);
  }
  if (p.threads.size() < 2 || ++p.calls_in_slice < SLICE_CALLS) return;
  p.calls_in_slice = 0;
  give_way(c);
}

void slices_end(Process& p) {
  if (p.cpu && p.slice_stop && p.cpu->Desired_Instruction_Number == p.slice_stop)
    p.cpu->Desired_Instruction_Number = NO_STOP;
  p.slice_stop = p.slice_end = 0;
}

// exit: the calling thread ends; the program ends with its last thread.
// The robust locks it holds are marked as their owner's death leaves them.
// Its tid word (GUEST_CLONE_CHILD_CLEARTID, set_tid_address) is cleared and a
// waiter on it woken, as thread joins expect.
void sys_exit(Call& c) {
  Process& p = *c.p;
  if (c.number == 234 || p.threads.size() <= 1) {
    end_program(c, (int)c.arg(0));
    succeed(c, 0);
    return;
  }
  Guest_Thread& t = running_thread(c);
  release_robust_list(c, t);
  if (t.clear_tid) {
    uint8_t zero[4] = {};
    if (guest_write(c, t.clear_tid, zero, 4)) wake(c, t.clear_tid, 1, ALL_BITS);
  }
  // Its record goes; the first ready thread after it runs.
  c.parked = true;
  size_t gone = p.running;
  p.threads.erase(p.threads.begin() + (ptrdiff_t)gone);
  p.running = (gone + p.threads.size() - 1) % p.threads.size();
  schedule(c);
}

// clone: flags, stack, parent's tid word, thread pointer, child's tid word.
void sys_clone(Call& c) {
  if ((c.arg(0) & GUEST_CLONE_VFORK) && !(c.arg(0) & GUEST_CLONE_THREAD)) {
    process_refused(c);
    return;
  }
  new_thread(c, c.arg(0), c.arg(1), c.arg(2), c.arg(3), c.arg(4));
}

// clone3: struct clone_args (flags, pidfd, child_tid, parent_tid,
// exit_signal, stack, stack_size, tls, ...), at least its first 64 bytes.
void sys_clone3(Call& c) {
  uint64_t size = c.arg(1);
  if (size < 64) {
    fail(c, EINVAL);
    return;
  }
  if (size > PAGE) {
    fail(c, E2BIG);
    return;
  }
  Guest_Block args(c, 64);
  if (!read_block(c, c.arg(0), args)) {
    fail(c, EFAULT);
    return;
  }
  uint64_t flags = args.get(0, 8), stack = args.get(40, 8), stack_size = args.get(48, 8);
  if ((stack == 0) != (stack_size == 0)) {
    fail(c, EINVAL);
    return;
  }
  if ((flags & GUEST_CLONE_THREAD) && args.get(32, 8) != 0) {  // a thread sends no exit signal
    fail(c, EINVAL);
    return;
  }
  new_thread(c, flags, stack ? stack + stack_size : 0, args.get(24, 8), args.get(56, 8),
             args.get(16, 8));
}

// fork and vfork.
void sys_fork(Call& c) { process_refused(c); }

// The argument and environment lists of execve (each an array of string
// pointers in the caller's word size that ends with a null pointer; a null
// list is empty): 0, EFAULT for a pointer or string out of reach, or E2BIG
// when the pointers and strings together pass what Linux allows them (three
// quarters of its default 8 MiB stack), which bounds the walk.
static int check_exec_lists(Call& c, uint64_t argv, uint64_t envp) {
  constexpr uint64_t LIMIT = 6u << 20;
  const unsigned w = c.word();
  uint64_t used = 0;
  for (uint64_t list : {argv, envp}) {
    if (!list) continue;
    for (uint64_t at = list;; at += w) {
      uint8_t word[8];
      if (!guest_read(c, at, word, w)) return EFAULT;
      uint64_t string = from_guest(c, word, w);
      if (!string) break;
      used += w;
      // A page at a time: the rest of a page is readable when its first
      // byte is.
      for (;;) {
        uint8_t bytes[PAGE];
        uint64_t piece = PAGE - (string & (PAGE - 1));
        if (!guest_read(c, string, bytes, piece)) return EFAULT;
        const uint8_t* end = std::find(bytes, bytes + piece, 0);
        used += (uint64_t)(end - bytes);
        if (used > LIMIT) return E2BIG;
        if (end != bytes + piece) break;
        string += piece;
      }
      used++;
    }
  }
  return 0;
}

// execve, execveat: the program cannot be replaced by another; a file that
// is not there fails as on Linux.
void sys_execve(Call& c) {
  bool at = c.number == 362;
  char path[PATH_SIZE];
  if (!read_path(c, c.arg(at ? 1 : 0), path)) return;
  int dir;
  if (!host_dir(c, at ? c.iarg(0) : GUEST_AT_FDCWD, path, &dir)) {
    fail(c, EBADF);
    return;
  }
  if (faccessat(dir, host_path(path).c_str(), F_OK, 0) != 0) {
    fail(c, errno);
    return;
  }
  // Linux reads the arguments and the environment before it looks at what
  // the file holds: a list or string out of reach fails with EFAULT, lists
  // larger than a new program's stack could hold with E2BIG.
  if (int error = check_exec_lists(c, c.arg(at ? 2 : 1), c.arg(at ? 3 : 2))) {
    fail(c, error);
    return;
  }
  static bool told;
  if (!told)
    sim_print_warning(WARN_NORMAL,
                      "1: A standalone program cannot run another program (%s): execve fails "
                      "with ENOEXEC",
                      path);
  told = true;
  fail(c, ENOEXEC);
}

// wait4, waitid, waitpid: the program never has children, so a call that
// Linux takes fails with ECHILD; what Linux refuses before it looks for
// children (options it does not know, an id type or id out of range) fails
// as there, with EINVAL, ESRCH or EBADF.
void sys_wait(Call& c) {
  // The options' bits as Linux numbers them (the host's macros may differ).
  constexpr uint32_t NOHANG = 1, UNTRACED = 2, EXITED = 4, CONTINUED = 8, NOWAIT = 0x01000000,
                     NOTHREAD = 0x20000000, ALL = 0x40000000, CLONE = 0x80000000;
  constexpr uint32_t COMMON = NOHANG | CONTINUED | NOTHREAD | ALL | CLONE;
  if (c.number == 272) {  // waitid (type, id, information, options, usage)
    int type = c.iarg(0), id = c.iarg(1);
    uint32_t options = (uint32_t)c.iarg(3);
    if ((options & ~(COMMON | UNTRACED | EXITED | NOWAIT)) ||
        !(options & (EXITED | UNTRACED | CONTINUED))) {
      fail(c, EINVAL);
      return;
    }
    enum { ANY, PID, GROUP, PIDFD };  // the id's types
    if (type < ANY || type > PIDFD || (type == PID && id <= 0) || (type >= GROUP && id < 0)) {
      fail(c, EINVAL);
      return;
    }
    // The program has no descriptor of a process.
    fail(c, type == PIDFD ? EBADF : ECHILD);
    return;
  }
  // waitpid (pid, status, options), wait4 (..., usage)
  if ((uint32_t)c.iarg(2) & ~(COMMON | UNTRACED)) {
    fail(c, EINVAL);
    return;
  }
  fail(c, c.iarg(0) == INT32_MIN ? ESRCH : ECHILD);
}

void sys_sched_yield(Call& c) {
  succeed(c, 0);
  give_way(c);
}

void sys_set_tid_address(Call& c) {
  running_thread(c).clear_tid = c.arg(0);
  succeed(c, current_tid(c));
}

void sys_set_robust_list(Call& c) {
  if (c.arg(1) != 3ull * c.word()) {
    fail(c, EINVAL);
    return;
  }
  running_thread(c).robust_list = c.arg(0);
  succeed(c, 0);
}

// A sleep of the running thread: others run meanwhile; a signal it takes
// ends the sleep early with EINTR.
void sleep_until(Call& c, uint64_t deadline, uint64_t remaining_ea) {
  wait_here(c, 0, 0, deadline, 0, remaining_ea);
}

// A futex call's time-out (its fourth argument): none, a time from now
// (relative) or an absolute time. False, with the call failed, when it
// cannot be read.
bool futex_deadline(Call& c, bool relative, uint64_t* deadline) {
  *deadline = NO_DEADLINE;
  if (!c.arg(3)) return true;
  uint64_t ns;
  if (!read_timespec(c, c.arg(3), &ns)) return false;
  *deadline = relative ? deadline_after(c, ns) : std::min(ns, NO_DEADLINE - 1);
  return true;
}

// futex: the waits and wakes of the program's threads on a 32-bit word.
void sys_futex(Call& c) {
  uint64_t address = c.arg(0);
  uint32_t op = (uint32_t)c.arg(1) & 0x7f;  // less FUTEX_PRIVATE_FLAG and FUTEX_CLOCK_REALTIME
  uint32_t value = (uint32_t)c.arg(2);
  enum {
    WAIT = 0,
    WAKE = 1,
    REQUEUE = 3,
    CMP_REQUEUE = 4,
    WAKE_OP = 5,
    LOCK_PI = 6,
    UNLOCK_PI = 7,
    TRYLOCK_PI = 8,
    WAIT_BITSET = 9,
    WAKE_BITSET = 10,
    LOCK_PI2 = 13
  };
  if (address & 3) {
    fail(c, EINVAL);
    return;
  }
  bool ok;
  switch (op) {
    case WAKE:
      succeed(c, (uint64_t)wake(c, address, (int32_t)value, ALL_BITS));
      return;
    case WAKE_BITSET:
      if ((uint32_t)c.arg(5) == 0) {
        fail(c, EINVAL);
        return;
      }
      succeed(c, (uint64_t)wake(c, address, (int32_t)value, (uint32_t)c.arg(5)));
      return;
    case REQUEUE:
    case CMP_REQUEUE: {
      if (op == CMP_REQUEUE) {
        uint32_t now = read_word(c, address, &ok);
        if (!ok) {
          fail(c, EFAULT);
          return;
        }
        if (now != (uint32_t)c.arg(5)) {
          fail(c, EAGAIN);
          return;
        }
      }
      if ((int32_t)value < 0 || (int32_t)c.arg(3) < 0 || (c.arg(4) & 3)) {
        fail(c, EINVAL);
        return;
      }
      int woken = wake(c, address, (int32_t)value, ALL_BITS);
      int moved = requeue(c, address, c.arg(4), (int32_t)c.arg(3));
      succeed(c, (uint64_t)(op == CMP_REQUEUE ? woken + moved : woken));
      return;
    }
    case WAKE_OP: {
      uint64_t second = c.arg(4);
      uint32_t encoded = (uint32_t)c.arg(5);
      if (second & 3) {
        fail(c, EINVAL);
        return;
      }
      uint32_t old = read_word(c, second, &ok);
      if (!ok) {
        fail(c, EFAULT);
        return;
      }
      int32_t operand = (int32_t)(encoded << 8) >> 20;  // 12 bits, sign-extended
      int32_t compared = (int32_t)(encoded << 20) >> 20;
      if (encoded & (8u << 28)) {
        if ((uint32_t)operand > 31) {
          fail(c, EINVAL);
          return;
        }
        operand = (int32_t)(1u << operand);
      }
      uint32_t result;
      switch ((encoded >> 28) & 7) {
        case 0:
          result = (uint32_t)operand;
          break;
        case 1:
          result = old + (uint32_t)operand;
          break;
        case 2:
          result = old | (uint32_t)operand;
          break;
        case 3:
          result = old & ~(uint32_t)operand;
          break;
        case 4:
          result = old ^ (uint32_t)operand;
          break;
        default:
          fail(c, ENOSYS);
          return;
      }
      uint8_t bytes[4];
      to_guest(c, bytes, 4, result);
      if (!guest_write(c, second, bytes, 4)) {
        fail(c, EFAULT);
        return;
      }
      int woken = wake(c, address, (int32_t)value, ALL_BITS);
      bool condition;
      switch ((encoded >> 24) & 15) {
        case 0:
          condition = (int32_t)old == compared;
          break;
        case 1:
          condition = (int32_t)old != compared;
          break;
        case 2:
          condition = (int32_t)old < compared;
          break;
        case 3:
          condition = (int32_t)old <= compared;
          break;
        case 4:
          condition = (int32_t)old > compared;
          break;
        case 5:
          condition = (int32_t)old >= compared;
          break;
        default:
          fail(c, ENOSYS);
          return;
      }
      if (condition) woken += wake(c, second, (int32_t)c.arg(3), ALL_BITS);
      succeed(c, (uint64_t)woken);
      return;
    }
    case WAIT:
    case WAIT_BITSET: {
      uint32_t bitset = op == WAIT_BITSET ? (uint32_t)c.arg(5) : ALL_BITS;
      if (bitset == 0) {
        fail(c, EINVAL);
        return;
      }
      uint32_t now = read_word(c, address, &ok);
      if (!ok) {
        fail(c, EFAULT);
        return;
      }
      if (now != value) {
        fail(c, EAGAIN);
        return;
      }
      // FUTEX_WAIT's time is relative, FUTEX_WAIT_BITSET's absolute.
      uint64_t deadline;
      if (!futex_deadline(c, op == WAIT, &deadline)) return;
      wait_here(c, address, bitset, deadline, ETIMEDOUT);
      return;
    }
    case LOCK_PI:
    case LOCK_PI2:
    case TRYLOCK_PI: {
      // A free word is taken (a dead owner's mark stays, for the C library to
      // report); a held one is waited for, until its owner lets it go to this
      // thread or the absolute time-out passes.
      uint32_t now = read_word(c, address, &ok);
      if (!ok) {
        fail(c, EFAULT);
        return;
      }
      uint64_t tid = current_tid(c) & FUTEX_TID_MASK;
      uint32_t owner = now & FUTEX_TID_MASK;
      if (owner == 0) {
        uint32_t taken = (uint32_t)tid | (now & FUTEX_OWNER_DIED);
        if (first_lock_waiter(c, address)) taken |= FUTEX_WAITERS;
        if (!write_word(c, address, taken)) {
          fail(c, EFAULT);
          return;
        }
        succeed(c, 0);
        return;
      }
      if (owner == tid) {
        fail(c, EDEADLK);
        return;
      }
      if (!thread_exists(c, owner)) {
        fail(c, ESRCH);
        return;
      }
      if (op == TRYLOCK_PI) {
        fail(c, EAGAIN);
        return;
      }
      uint64_t deadline;
      if (!futex_deadline(c, false, &deadline)) return;
      if (!(now & FUTEX_WAITERS) && !write_word(c, address, now | FUTEX_WAITERS)) {
        fail(c, EFAULT);
        return;
      }
      running_thread(c).again_after_signal = true;
      wait_here(c, address, 0, deadline, ETIMEDOUT);
      return;
    }
    case UNLOCK_PI: {
      uint32_t now = read_word(c, address, &ok);
      if (!ok) {
        fail(c, EFAULT);
        return;
      }
      if ((now & FUTEX_TID_MASK) != (current_tid(c) & FUTEX_TID_MASK)) {
        fail(c, EPERM);
        return;
      }
      hand_over_lock(c, address, 0, 0);
      succeed(c, 0);
      return;
    }
    default:
      warn_once(c, "operation");
      fail(c, ENOSYS);
  }
}

// ---------------------------------------------------------------------------
// Signals awaited and timers.

// pause: waits for a signal that a handler takes or that ends the program.
void sys_pause(Call& c) { wait_here(c, 0, 0, NO_DEADLINE, 0); }

// rt_sigsuspend: waits with the given mask, which stays while the handler
// runs; then the mask before the call is back.
void sys_rt_sigsuspend(Call& c) {
  uint64_t mask;
  if (!guest_signal_set(c, c.arg(0), c.arg(1), &mask)) return;
  Process& p = *c.p;
  uint64_t old = p.blocked;
  p.blocked = mask;
  Guest_Thread& t = running_thread(c);
  t.suspended = true;
  t.restore_mask = old;
  wait_here(c, 0, 0, NO_DEADLINE, 0);
}

// rt_sigtimedwait (set, information block, time-out, set size): a pending
// signal of the set is taken (its information block written: the number,
// sent by the program itself) and its number answered. Otherwise the thread
// waits until one of the set is sent, EAGAIN at the time-out; a signal
// outside the set that it does not block ends the wait with EINTR.
void sys_rt_sigtimedwait(Call& c) {
  uint64_t set;
  if (!guest_signal_set(c, c.arg(0), c.arg(3), &set)) return;
  Process& p = *c.p;
  uint64_t deadline = NO_DEADLINE, ns;
  if (c.arg(2)) {
    if (!read_timespec(c, c.arg(2), &ns)) return;
    deadline = deadline_after(c, ns);
  }
  Guest_Thread& self = running_thread(c);
  if (uint64_t ready = pending_here(p) & set) {
    int signal = __builtin_ctzll(ready) + 1;
    uint64_t b = 1ull << (signal - 1);
    bool directed = self.pending & b;
    Signal_Cause& cause = directed ? self.pending_cause[signal] : p.pending_cause[signal];
    Guest_Block info(c, 128);
    info.put(0, 4, (uint64_t)signal);
    info.put(8, 4, (uint64_t)(int64_t)cause.code);
    // The union after si_code: at 16 in a 64-bit program's block, at 12 in
    // a 32-bit one's.
    uint64_t fields = c.sf ? 16 : 12;
    info.put(fields, 4, signal_sender(cause));      // si_pid
    info.put(fields + 4, 4, signal_sender(cause));  // si_uid
    info.put(fields + 8, c.word(), cause.value);    // si_value
    if (c.arg(1) && !guest_write(c, c.arg(1), info.bytes.data(), info.bytes.size())) {
      fail(c, EFAULT);
      return;
    }
    (directed ? self.pending : p.pending) &= ~b;
    cause = {};
    succeed(c, (uint64_t)signal);
    return;
  }
  self.waited = set;
  if (!wait_for_descriptors(c, deadline, false) && c.parked) return;
  running_thread(c).waited = 0;
  fail(c, EAGAIN);
}

namespace {

void put_time(Guest_Block& b, size_t offset, unsigned w, uint64_t ns, uint64_t unit) {
  b.put(offset, w, ns / NS);
  b.put(offset + w, w, (ns % NS) / unit);
}

// A timer's remaining time and interval, as itimerval (unit 1000) or
// itimerspec (unit 1), interval first.
bool write_timer(Call& c, uint64_t ea, const Guest_Timer& timer, uint64_t unit) {
  unsigned w = c.time_word();
  Guest_Block b(c, 4 * w);
  uint64_t now = simulated_ns(c);
  uint64_t left = timer.deadline ? (timer.deadline > now ? timer.deadline - now : 1) : 0;
  if (unit == 1000 && left % 1000) left += 1000 - left % 1000;  // whole microseconds, up
  put_time(b, 0, w, timer.interval, unit);
  put_time(b, 2 * w, w, left, unit);
  return guest_write(c, ea, b.bytes.data(), b.bytes.size());
}

// Arms or disarms a timer from an itimerval or itimerspec.
bool arm(Call& c, Guest_Timer& timer, uint64_t ea, uint64_t unit, bool absolute) {
  uint64_t interval, value;
  unsigned w = c.time_word();
  if (!read_time(c, ea, unit, NO_DEADLINE / 2, &interval) ||
      !read_time(c, ea + 2 * w, unit, NO_DEADLINE / 2, &value))
    return false;
  uint64_t now = simulated_ns(c);
  timer.interval = value ? interval : 0;
  timer.deadline = value == 0 ? 0 : absolute ? std::max(value, (uint64_t)1) : now + value;
  timer.overrun = 0;
  return true;
}

}  // namespace

void start_timers(Process& p) {
  for (Guest_Timer& t : p.timers) t = Guest_Timer{};
  const int signals[ITIMERS] = {14, 26, 27};  // SIGALRM, SIGVTALRM, SIGPROF
  for (int i = 0; i < ITIMERS; i++) {
    p.timers[i].used = true;
    p.timers[i].signal = signals[i];
  }
}

// alarm: SIGALRM after so many seconds; the answer is what was left of the
// alarm before, in seconds, rounded.
void sys_alarm(Call& c) {
  Guest_Timer& timer = c.p->timers[0];
  uint64_t now = simulated_ns(c);
  uint64_t left = timer.deadline > now ? timer.deadline - now : timer.deadline ? 1 : 0;
  uint64_t seconds = left / NS;
  if ((left && !seconds) || left % NS >= NS / 2) seconds++;
  uint32_t wanted = (uint32_t)c.arg(0);
  timer.interval = 0;
  timer.deadline = wanted ? now + wanted * NS : 0;
  succeed(c, seconds);
}

void sys_getitimer(Call& c) {
  int which = c.iarg(0);
  if (which < 0 || which >= ITIMERS) {
    fail(c, EINVAL);
    return;
  }
  if (!write_timer(c, c.arg(1), c.p->timers[which], 1000)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

void sys_setitimer(Call& c) {
  int which = c.iarg(0);
  if (which < 0 || which >= ITIMERS) {
    fail(c, EINVAL);
    return;
  }
  Guest_Timer& timer = c.p->timers[which];
  Guest_Timer before = timer;
  if (c.arg(1) && !arm(c, timer, c.arg(1), 1000, false)) return;
  if (!c.arg(1)) timer.deadline = 0;
  if (c.arg(2) && !write_timer(c, c.arg(2), before, 1000)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

namespace {

// The timer of timer_create's id, or null (EINVAL answered).
Guest_Timer* created_timer(Call& c) {
  int64_t id = (int32_t)c.arg(0);
  if (id < 0 || id >= MAX_TIMERS || !c.p->timers[ITIMERS + id].used) {
    fail(c, EINVAL);
    return nullptr;
  }
  return &c.p->timers[ITIMERS + id];
}

}  // namespace

// timer_create: a signal (SIGEV_SIGNAL, SIGEV_THREAD_ID: to the program) or
// nothing (SIGEV_NONE) when the timer expires; without an event, SIGALRM.
void sys_timer_create(Call& c) {
  if (!valid_clock(c.iarg(0))) {
    fail(c, EINVAL);
    return;
  }
  int signal = 14, notify = 0;
  uint64_t value = 0, tid = 0;
  if (c.arg(1)) {
    Guest_Block event(c, 20);
    if (!read_block(c, c.arg(1), event)) {
      fail(c, EFAULT);
      return;
    }
    value = event.get(0, c.word());
    signal = (int32_t)event.get(8, 4);
    notify = (int32_t)event.get(12, 4);
    if (notify == 1) {
      signal = 0;  // SIGEV_NONE
    } else if ((notify != 0 && notify != 4) || signal < 1 || signal > SIGNALS) {
      fail(c, EINVAL);
      return;
    }
    // SIGEV_THREAD_ID (the C library's helper thread of SIGEV_THREAD timers
    // waits there): the signal goes to that thread alone.
    if (notify == 4) {
      tid = event.get(16, 4);
      if (!thread_exists(c, (int64_t)tid)) {
        fail(c, EINVAL);
        return;
      }
    }
  }
  for (int id = 0; id < MAX_TIMERS; id++) {
    Guest_Timer& timer = c.p->timers[ITIMERS + id];
    if (timer.used) continue;
    uint8_t bytes[4];
    to_guest(c, bytes, 4, (uint64_t)id);
    if (!guest_write(c, c.arg(2), bytes, 4)) {
      fail(c, EFAULT);
      return;
    }
    timer = Guest_Timer{};
    timer.used = true;
    timer.signal = signal;
    timer.value = value;
    timer.tid = tid;
    succeed(c, 0);
    return;
  }
  fail(c, EAGAIN);
}

void sys_timer_settime(Call& c) {
  Guest_Timer* timer = created_timer(c);
  if (!timer) return;
  Guest_Timer before = *timer;
  if (c.arg(2) == 0) {
    fail(c, EINVAL);
    return;
  }
  if (!arm(c, *timer, c.arg(2), 1, c.arg(1) & 1)) return;
  if (c.arg(3) && !write_timer(c, c.arg(3), before, 1)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

void sys_timer_gettime(Call& c) {
  Guest_Timer* timer = created_timer(c);
  if (!timer) return;
  if (!write_timer(c, c.arg(1), *timer, 1)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

void sys_timer_getoverrun(Call& c) {
  Guest_Timer* timer = created_timer(c);
  if (!timer) return;
  succeed(c, std::min<uint64_t>(timer->overrun, 0x7fffffff));
}

void sys_timer_delete(Call& c) {
  Guest_Timer* timer = created_timer(c);
  if (!timer) return;
  *timer = Guest_Timer{};
  succeed(c, 0);
}

}  // namespace syscalls

using namespace syscalls;

// A run of the machine starts or stopped at an instruction count. At the
// start, a program with several threads or an armed timer asks for the stop
// at the end of the running thread's slice. At that stop the program is
// between two instructions: timers that expired send their signals, the
// next ready thread runs from here on when the slice is over (the running
// one is ready again, at the instruction it stopped before), a signal that
// is not blocked arrives, and the next slice's stop is asked for; nonzero
// then, as the run goes on. A stop a command asked for is left to the
// command.
int Syscall_Slice_Stop(GenericMachine* M, int starting) {
  Process* p = standalone_mode ? loaded_process(M) : nullptr;
  if (!p || !p->cpu || M->program_exited) return 0;
  ThreadState* T = p->cpu;
  bool wanted = p->threads.size() >= 2 || timers_armed(*p);
  if (starting) {
    if (wanted) start_slice(*p);
    return 0;
  }
  if (!p->slice_stop || T->Instruction_Number < p->slice_stop ||
      T->Desired_Instruction_Number != NO_STOP)
    return 0;
  p->slice_stop = 0;
  uint64_t msr = T->_MSR.value;
  Call c{T->curinst, T, M, Get_Console(M), p, 0, (msr & MSR_LE) != 0, (msr & MSR_SF) != 0, false};
  c.between = true;
  if (timers_armed(*p)) fire_timers(c, simulated_ns(c));
  if (T->Instruction_Number >= p->slice_end && p->threads.size() >= 2) {
    p->calls_in_slice = 0;
    give_way(c);
  }
  if (!M->program_exited && (pending_here(*p) & ~p->blocked)) deliver_unblocked(c);
  if (c.pc_set) {
    T->_PC.value = c.new_pc & Reg_Mask(T->_PC);
    T->_PC.value_has_been_assigned = 1;
  }
  if (M->program_exited) return 0;
  if (p->threads.size() >= 2 || timers_armed(*p)) start_slice(*p);
  return 1;
}

namespace {
// The execution loop asks at each run's start and stop.
[[maybe_unused]] const bool slice_stop_bound =
    (exec_env.standalone_slice_stop = Syscall_Slice_Stop, true);
}  // namespace
