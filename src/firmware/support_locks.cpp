// Guest synchronisation through the simulator: gates named by handles,
// user-level locks named by small numbers, kernel-level locks named by
// 32-bit keys hashed to slots, one two-record barrier and per-thread stall
// timers. A thread that has to wait is suspended as an event-kernel job, so
// other guest threads run meanwhile and simulated time passes as intended.
#include <cmath>
#include <map>
#include <type_traits>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/alloc.h"
#include "foundation/callbacks.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

extern "C" {
uint64_t total_lock_stall[SIM_STALL_THREADS];
uint64_t total_barrier_stall[SIM_STALL_THREADS];
}

namespace {

constexpr uint64_t MINUS_ONE = ~0ull;

struct User_Lock {
  gate_s gate;
  uint32_t valid;
};

struct Kernel_Lock {
  gate_s gate;
  uint32_t valid;
  uint64_t owner_pc;
  int owner;
};

struct Barrier_Record {
  uint32_t arrivals;
  counter_s counter;
};

// A slot for every lock number a guest may use, of which a run uses a few:
// the tables come from a mapping of their own, whose pages the system zeroes
// as slots are first used, instead of taking 8 MB of the program's
// zero-initialised data, whose small variables are backed at start-up.
struct Lock_Tables {
  User_Lock user_locks[SIM_MAX_LOCKS];
  Kernel_Lock kernel_locks[SIM_MAX_LOCKS];
  int32_t kernel_lock_keys[SIM_MAX_LOCKS];
};
static_assert(std::is_trivially_default_constructible_v<Lock_Tables>);
Lock_Tables& lock_tables = *static_cast<Lock_Tables*>(
    pelko_zalloc_table(sizeof(Lock_Tables), "Lock_Tables", __FILE__, __LINE__));
User_Lock (&user_locks)[SIM_MAX_LOCKS] = lock_tables.user_locks;
Kernel_Lock (&kernel_locks)[SIM_MAX_LOCKS] = lock_tables.kernel_locks;
int32_t (&kernel_lock_keys)[SIM_MAX_LOCKS] = lock_tables.kernel_lock_keys;
Barrier_Record barrier[2];
int barrier_index = 0;
bool barrier_ready = false;
uint64_t lock_stall_start[SIM_STALL_THREADS];
uint64_t barrier_stall_start[SIM_STALL_THREADS];

// Live gates of code 132 by handle; handles are small numbers, never host
// addresses. A guest that makes gates without end gets 0 once this many live.
std::map<uint64_t, gate_p> live_gates;
uint64_t next_gate_handle = 1;
constexpr size_t MAX_LIVE_GATES = 65536;

void result(IOPDesc* iop, uint64_t v) { SET_GPR(iop, 3, v); }

// The thread of a call that may wait is counted as waiting meanwhile: when
// all running threads wait, the activity monitor stops the run instead of
// letting it wait for ever (a self-held lock, a gate entered twice, a
// barrier for threads that do not run).
class Waiting {
 public:
  explicit Waiting(IOPDesc* iop) : M_(iop->T ? iop->T->M : nullptr) {
    GenericMachine__ThreadWaitBegins(M_);
  }
  ~Waiting() { GenericMachine__ThreadWaitEnds(M_); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  GenericMachine* M_;
};

void enter(IOPDesc* iop, gate_p g) {
  Waiting w(iop);
  gate_enter(g);
}

void sync(IOPDesc* iop, counter_p c) {
  Waiting w(iop);
  counter_sync(c);
}

tsim_p machine_tsim(IOPDesc* iop) { return iop->T && iop->T->M ? iop->T->M->sim : nullptr; }
int thread_number(IOPDesc* iop) { return iop->T ? iop->T->thread_id_in_machine : 0; }
uint64_t thread_pc(IOPDesc* iop) { return iop->T ? iop->T->_PC.value : 0; }

// The gates, locks and barrier live in the event kernel of the machine whose
// guest made them. When that machine quits they go with it: a later
// machine's guest starts afresh instead of waiting on records of a kernel
// that no longer exists.
void forget_machine(uint64_t, GenericMachine* M) {
  tsim_p sim = M ? M->sim : nullptr;
  if (!sim) return;
  for (auto it = live_gates.begin(); it != live_gates.end();) {
    if (it->second->tsim == sim) {
      gate_free(it->second);
      it = live_gates.erase(it);
    } else {
      ++it;
    }
  }
  for (User_Lock& l : user_locks)
    if (l.valid && l.gate.tsim == sim) l.valid = 0;
  for (int s = 0; s < SIM_MAX_LOCKS; s++) {
    if (kernel_locks[s].valid && kernel_locks[s].gate.tsim == sim) {
      kernel_locks[s].valid = 0;
      kernel_lock_keys[s] = 0;
    }
  }
  if (barrier_ready && barrier[0].counter.tsim == sim) barrier_ready = false;
}

// Registers forget_machine once, when a guest first makes one of the records.
void remember_quits() {
  static bool registered = false;
  if (!registered)
    Callback_register(CB_QUIT_MACHINE, 0, "guest locks", CALLBACK_FN(forget_machine), 0);
  registered = true;
}

// (Re)initialises a lock's gate with capacity 1. A gate that jobs hold or wait
// on is left as it is: starting it afresh would strand the waiting jobs.
void init_lock_gate(gate_s* g, uint32_t* valid, tsim_p sim) {
  if (*valid && (gate_count(g) != 0 || gate_waiting(g) != 0)) return;
  remember_quits();
  gate_init(g, sim, 1);
  *valid = 1;
}

uint32_t hash_slot(int32_t k) {
  double x = (double)k * 0.6180339887;
  double frac = x - std::floor(x);
  return (uint32_t)std::floor((double)SIM_MAX_LOCKS * frac) & (SIM_MAX_LOCKS - 1);
}

}  // namespace

int kernel_lock_slot(int32_t key) {
  int32_t k = key;
  for (int probe = 0; probe < SIM_MAX_LOCKS; probe++) {
    uint32_t s = hash_slot(k);
    if (kernel_lock_keys[s] == 0) {
      kernel_lock_keys[s] = k;
      return (int)s;
    }
    if (kernel_lock_keys[s] == k) return (int)s;
    k = (int32_t)((uint32_t)k + 5476u);
  }
  return SIM_MAX_LOCKS;  // every slot probed holds another key
}

// ----- kernel-level locks -----

uint32_t SimKernelLockInit(IOPDesc* iop) {
  int slot = kernel_lock_slot((int32_t)SimSupport_Arg(iop, 4));
  if (slot >= SIM_MAX_LOCKS) {
    sim_do_error(__FILE__, __LINE__,
                 "You have allocated too many kernel-level locks.  Maximum is %d\n", SIM_MAX_LOCKS);
    result(iop, MINUS_ONE);
    return 1;
  }
  Kernel_Lock& l = kernel_locks[slot];
  if (!l.valid) l.owner = -1;
  init_lock_gate(&l.gate, &l.valid, machine_tsim(iop));
  return 1;
}

namespace {
// Finds or creates the kernel lock of GPR4; null after the report.
Kernel_Lock* kernel_lock(IOPDesc* iop, const char* prefix, int* slot_out) {
  int slot = kernel_lock_slot((int32_t)SimSupport_Arg(iop, 4));
  *slot_out = slot;
  if (slot >= SIM_MAX_LOCKS) {
    sim_do_error(__FILE__, __LINE__, "%s: Access to an invalid kernel-level lock (%d)\n", prefix,
                 slot);
    result(iop, MINUS_ONE);
    return nullptr;
  }
  Kernel_Lock& l = kernel_locks[slot];
  if (!l.valid) {
    init_lock_gate(&l.gate, &l.valid, machine_tsim(iop));
    l.owner = -1;
  }
  return &l;
}
}  // namespace

uint32_t SimKernelLock(IOPDesc* iop) {
  int slot;
  Kernel_Lock* l = kernel_lock(iop, "1", &slot);
  if (!l) return 1;
  enter(iop, &l->gate);
  SIM_PRINT("LOCK: Entered lock %d, proc %d, PC 0x%016lX\n", slot, thread_number(iop),
            (unsigned long)thread_pc(iop));
  l->owner_pc = thread_pc(iop);
  l->owner = thread_number(iop);
  return 1;
}

uint32_t SimKernelTryLock(IOPDesc* iop) {
  int slot;
  Kernel_Lock* l = kernel_lock(iop, "2", &slot);
  if (!l) return 1;
  if (gate_try(&l->gate)) {
    SIM_PRINT("TRY LOCK: Entered lock %d, proc %d, PC 0x%016lX\n", slot, thread_number(iop),
              (unsigned long)thread_pc(iop));
    l->owner_pc = thread_pc(iop);
    l->owner = thread_number(iop);
    result(iop, 1);
  } else {
    SIM_PRINT("TRY LOCK: Failed to get lock %d, proc %d, PC 0x%016lX\n", slot, thread_number(iop),
              (unsigned long)thread_pc(iop));
    result(iop, 0);
  }
  return 1;
}

uint32_t SimKernelUnlock(IOPDesc* iop) {
  int slot = kernel_lock_slot((int32_t)SimSupport_Arg(iop, 4));
  if (slot >= SIM_MAX_LOCKS || !kernel_locks[slot].valid) {
    sim_do_error(__FILE__, __LINE__, "3: Access to an invalid kernel-level lock (%d)\n", slot);
    result(iop, MINUS_ONE);
    return 1;
  }
  Kernel_Lock& l = kernel_locks[slot];
  // Leaving a gate nobody holds would let two threads in later.
  if (gate_count(&l.gate) != 0) gate_leave(&l.gate);
  SIM_PRINT("UNLOCK: Exited lock %d, proc %d, PC 0x%016lX\n", slot, thread_number(iop),
            (unsigned long)thread_pc(iop));
  l.owner_pc = 0;
  l.owner = -1;
  return 1;
}

// ----- user-level locks -----

namespace {
bool user_number(IOPDesc* iop, int32_t* n) {
  *n = (int32_t)SimSupport_Arg(iop, 4);
  return *n >= 0 && *n < SIM_MAX_LOCKS;
}
}  // namespace

uint32_t SimUserLockInit(IOPDesc* iop) {
  int32_t n;
  if (!user_number(iop, &n)) {
    sim_do_error(__FILE__, __LINE__,
                 "You have allocated too many user-level locks.  Maximum is %d\n", SIM_MAX_LOCKS);
    result(iop, MINUS_ONE);
    return 1;
  }
  init_lock_gate(&user_locks[n].gate, &user_locks[n].valid, machine_tsim(iop));
  return 1;
}

uint32_t SimUserLock(IOPDesc* iop) {
  int32_t n;
  if (!user_number(iop, &n)) {
    sim_do_error(__FILE__, __LINE__, "1: Access to an invalid user-level lock (%d)\n", n);
    result(iop, MINUS_ONE);
    return 1;
  }
  User_Lock& l = user_locks[n];
  if (!l.valid) init_lock_gate(&l.gate, &l.valid, machine_tsim(iop));
  enter(iop, &l.gate);
  return 1;
}

uint32_t SimUserUnlock(IOPDesc* iop) {
  int32_t n;
  if (!user_number(iop, &n) || !user_locks[n].valid) {
    sim_do_error(__FILE__, __LINE__, "3: Access to an invalid user-level lock (%d)\n", n);
    result(iop, MINUS_ONE);
    return 1;
  }
  if (gate_count(&user_locks[n].gate) != 0) gate_leave(&user_locks[n].gate);
  return 1;
}

uint32_t SimUserTryLock(IOPDesc* iop) {
  int32_t n;
  if (!user_number(iop, &n)) {
    sim_do_error(__FILE__, __LINE__, "2: Access to an invalid user-level lock (%d)\n", n);
    result(iop, MINUS_ONE);
    return 1;
  }
  User_Lock& l = user_locks[n];
  if (!l.valid) init_lock_gate(&l.gate, &l.valid, machine_tsim(iop));
  result(iop, gate_try(&l.gate) ? 1 : 0);
  return 1;
}

// ----- gates -----

uint32_t SimGateNew(IOPDesc* iop) {
  uint32_t capacity = (uint32_t)SimSupport_Arg(iop, 4);
  tsim_p sim = machine_tsim(iop);
  remember_quits();
  gate_p g = sim && live_gates.size() < MAX_LIVE_GATES ? gate_new(sim, capacity) : nullptr;
  if (!g) {
    result(iop, 0);
    return 1;
  }
  uint64_t handle = next_gate_handle++;
  live_gates[handle] = g;
  result(iop, handle);
  return 1;
}

namespace {
gate_p live_gate(IOPDesc* iop) {
  auto it = live_gates.find(SimSupport_Arg(iop, 4));
  return it == live_gates.end() ? nullptr : it->second;
}
}  // namespace

uint32_t SimGateFree(IOPDesc* iop) {
  auto it = live_gates.find(SimSupport_Arg(iop, 4));
  if (it == live_gates.end()) return 1;
  // A gate that jobs wait on stays: freeing it would strand them.
  if (gate_waiting(it->second) != 0) return 1;
  gate_free(it->second);
  live_gates.erase(it);
  return 1;
}

uint32_t SimGateEnter(IOPDesc* iop) {
  if (gate_p g = live_gate(iop)) enter(iop, g);
  return 1;
}

uint32_t SimGateLeave(IOPDesc* iop) {
  gate_p g = live_gate(iop);
  if (g && gate_count(g) != 0) gate_leave(g);
  return 1;
}

// ----- the barrier -----

uint32_t SimBarrierInit(IOPDesc* iop) {
  if (barrier_ready) return 1;
  tsim_p sim = machine_tsim(iop);
  if (!sim) return 1;
  remember_quits();
  for (Barrier_Record& r : barrier) {
    counter_init(&r.counter, sim, "barrier");
    r.arrivals = 0;
  }
  barrier_index = 0;
  barrier_ready = true;
  return 1;
}

uint32_t SimBarrier(IOPDesc* iop) {
  uint32_t p = (uint32_t)SimSupport_Arg(iop, 4);
  // A barrier for more threads than the machine has could never open: its
  // first arrival would wait for ever, and the machine with it.
  GenericMachine* M = iop->T ? iop->T->M : nullptr;
  uint32_t threads = M ? M->mach_conf.top_config.num_of_threads : 0;
  if (threads != 0 && p > threads) {
    sim_do_error(__FILE__, __LINE__, "SimBarrier for %u threads: the machine has %u", p, threads);
    result(iop, MINUS_ONE);
    return 1;
  }
  // A barrier used before its set-up call is set up here.
  if (!barrier_ready) SimBarrierInit(iop);
  if (!barrier_ready) return 1;
  int index = barrier_index;
  Barrier_Record& r = barrier[index];
  if (++r.arrivals == 1) {
    counter_set(&r.counter, (int32_t)(p - 1));
    sync(iop, &r.counter);
    barrier_index = index ^ 1;
    r.arrivals = 0;
  } else {
    counter_down(&r.counter);
    sync(iop, &r.counter);
  }
  return 1;
}

// ----- stall accounting -----

namespace {
uint64_t now_tick(IOPDesc* iop) {
  tsim_p sim = machine_tsim(iop);
  if (!sim) {
    sim_do_error(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  return sim->now;
}
}  // namespace

uint32_t SimStallStart(IOPDesc* iop) {
  uint32_t kind = (uint32_t)SimSupport_Arg(iop, 4);
  uint64_t t = now_tick(iop);
  int n = thread_number(iop);
  if (n < 0 || n >= SIM_STALL_THREADS) return 1;
  (kind == 0 ? barrier_stall_start : lock_stall_start)[n] = t;
  return 1;
}

uint32_t SimStallEnd(IOPDesc* iop) {
  uint32_t kind = (uint32_t)SimSupport_Arg(iop, 4);
  uint64_t t = now_tick(iop);
  int n = thread_number(iop);
  if (n < 0 || n >= SIM_STALL_THREADS) return 1;
  if (kind == 0)
    total_barrier_stall[n] += t - barrier_stall_start[n];
  else
    total_lock_stall[n] += t - lock_stall_start[n];
  return 1;
}

void SimSupport_Clear_Stall_Totals(void) {
  for (int i = 0; i < SIM_STALL_THREADS; i++) total_lock_stall[i] = total_barrier_stall[i] = 0;
}
