// The emulated system calls of standalone programs, shared between their
// files: one call being served, the process a standalone program is, and the
// guest-memory accesses of the handlers. Private to firmware/syscall*.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "registers/reg_cell.h"

struct ConsoleDevice;
struct GenericMachine;
struct IOPDesc;
struct ThreadState;

namespace syscalls {

// What stands behind a descriptor whose host descriptor only signals
// readiness: a timer in simulated time or a set of signals (a host event
// counter, readable while the timer has expired or a signal is pending), or
// an event set (a host epoll instance over the host descriptors of the
// program's); or a descriptor whose reads change on the way: an inotify
// instance (the descriptor's own host descriptor, whose events' words
// change byte order). Shared by the descriptor's copies.
struct Fd_Source {
  enum Kind : uint8_t { TIMER, SIGNALS, EVENTS, NOTIFY } kind = TIMER;
  int host = -1;          // the source's own host descriptor
  uint64_t deadline = 0;  // the timer's next expiry (simulated ns), 0: disarmed
  uint64_t interval = 0;
  uint64_t mask = 0;                // the signals read through the descriptor
  std::map<int, uint64_t> watched;  // an event set's descriptors: the program's -> host's
  Fd_Source() = default;
  Fd_Source(const Fd_Source&) = delete;
  Fd_Source& operator=(const Fd_Source&) = delete;
  ~Fd_Source();
};

// A descriptor of the program: the machine's console, or a host descriptor
// that the program opened (owned: closed with it) or inherited from the
// simulator (0 to 2, never closed on the host).
struct Guest_Fd {
  enum Kind : uint8_t { NONE = 0, HOST, CONSOLE } kind = NONE;
  bool owned = false;
  bool cloexec = false;
  bool pipe = false;  // a pipe, event counter or socket pair the program made: only it writes
                      // there
  int host = -1;
  // Reads and writes of eight-byte counts in the program's byte order (an
  // event counter or a timer): the host keeps them in its own.
  bool counter = false;
  bool socket = false;  // a socket the program made (socket, accept)
  // A process descriptor (pidfd_open): the program's id or a thread's
  // (0: not one), and whether it names the thread alone.
  uint64_t pid = 0;
  bool pid_thread = false;
  // /dev/urandom or /dev/random: reads come from the program's generator,
  // as getrandom's do, so that runs repeat.
  bool random = false;
  std::shared_ptr<Fd_Source> source;
};

constexpr int SIGNALS = 64;
constexpr uint64_t DEFAULT_TIMER_SLACK = 50000;  // ns, Linux's default
constexpr unsigned RESOURCE_LIMITS = 16;

// A signal's action as the program set it (handlers are not served).
struct Signal_Action {
  uint64_t handler = 0;  // SIG_DFL 0, SIG_IGN 1
  uint64_t flags = 0;
  uint64_t restorer = 0;
  uint64_t mask = 0;
};

struct Resource_Limit {
  uint64_t cur, max;
};

// The registers of a program thread that does not run, or that a signal
// handler interrupted: everything a thread keeps between two instructions.
struct Thread_Context {
  uint64_t gpr[32];
  uint64_t lr, ctr, xer, pc, tar, fpscr;
  uint32_t cr, vscr, vrsave;
  VRegValue vsr[64];
  representation_e vsr_representation[64];
};

// The state a running signal handler interrupted: rt_sigreturn (sigreturn
// for a 32-bit program's frame without information block) goes back to it.
struct Handler_Frame {
  // The frame's layout: a 64-bit program's, a 32-bit program's with the
  // information block (SA_SIGINFO), or a 32-bit program's plain one.
  enum Layout : uint8_t { WIDE, NARROW_INFO, NARROW_PLAIN } layout = WIDE;
  Thread_Context context;
  uint64_t blocked;
  // The frame's context block (ucontext, or a plain frame's sigcontext) in
  // the program's memory (0: none).
  uint64_t context_ea = 0;
};

// Why a signal came, as its information block tells: si_code, and for a
// fault the address (si_addr) and the interrupt's vector (the context's
// trap word); for a queued signal (sigqueue) the value it carries.
struct Signal_Cause {
  int code = 0;  // SI_USER
  uint64_t address = 0;
  bool fault = false;
  uint32_t trap = 0;
  uint64_t value = 0;  // si_value
};

constexpr uint64_t NS = 1000000000ull;  // nanoseconds in a second
constexpr uint64_t NO_DEADLINE = ~0ull;

// A thread of the program. The threads share the simulated processor
// thread: one runs (its registers are the processor's), the others are
// ready or wait, their registers kept here. Threads change at system calls
// and at the ends of slices (fixed instruction counts), in an order fixed by
// the program alone (round robin from the running one), so that runs repeat
// and every mode runs the same.
struct Guest_Thread {
  uint64_t tid = 0;
  enum State : uint8_t { RUNNING, READY, WAITING } state = RUNNING;
  Thread_Context context{};
  // Kept here while the thread does not run; the running thread's are the
  // process's.
  uint64_t blocked = 0;
  // Signals sent to this thread alone (tkill, tgkill): only it takes them.
  uint64_t pending = 0;
  Signal_Cause pending_cause[SIGNALS + 1];
  std::vector<Handler_Frame> handler_frames;
  uint64_t clear_tid = 0;  // set_tid_address, CLONE_CHILD_CLEARTID
  uint64_t robust_list = 0;
  uint64_t rseq_area = 0;  // rseq: each thread registers its own
  uint32_t rseq_length = 0;
  uint64_t alternate_stack = 0, alternate_size = 0;  // sigaltstack
  uint32_t alternate_flags = 2;                      // SS_DISABLE
  // A wait: on a futex word (futex != 0, matching wakes of bitset), or for
  // a signal or time alone; it ends at the deadline (simulated ns) with
  // timeout_error as its result (0: success), or with EINTR when a signal
  // arrives.
  uint64_t futex = 0;
  uint32_t bitset = 0;
  uint64_t deadline = NO_DEADLINE;
  int timeout_error = 0;
  bool vectored = false;   // the waiting call came by scv
  bool suspended = false;  // sigsuspend: the mask before it is restore_mask
  uint64_t waited = 0;     // sigtimedwait: the signals it waits for
  uint64_t restore_mask = 0;
  uint64_t wait_order = 0;    // futex wakes go first come, first served
  uint64_t remaining_ea = 0;  // a sleep's remaining time goes here when a signal ends it
  // A wait for a priority-inheriting lock (FUTEX_LOCK_PI): a signal that
  // ends it sends the thread back to the call, which runs again after the
  // signal's handler, as Linux restarts it.
  bool again_after_signal = false;
  // A wait for descriptors (poll, select) runs its call again when it ends,
  // until the call's own deadline.
  bool restarting = false;
  uint64_t restart_deadline = NO_DEADLINE;
  // A blocking write to a pipe or socket that waits for room, or a receive
  // that waits for its whole length (MSG_WAITALL): the bytes it has moved so
  // far; recvmmsg: the messages it has taken. A signal that ends the wait
  // makes them its result.
  uint64_t progress = 0;
  // sendmmsg waiting for room for a message: the messages it sent before
  // (`progress` holds the bytes of the one it sends). A signal that ends the
  // wait makes the count of messages that moved bytes its result.
  bool sending_messages = false;
  uint64_t messages_sent = 0;
  // What a call that moved something answers when a signal ends its wait.
  uint64_t moved_before_signal() const {
    return sending_messages ? messages_sent + (progress ? 1 : 0) : progress;
  }
  void forget_progress() {
    progress = 0;
    sending_messages = false;
    messages_sent = 0;
  }
  // recvmmsg's time-out as a deadline, counted from the call's first entry
  // and kept while the call runs again after waits.
  uint64_t call_deadline = NO_DEADLINE;
};

// An interval timer of the program in simulated time: ITIMER_REAL,
// ITIMER_VIRTUAL and ITIMER_PROF (alarm is the first), then the timers of
// timer_create.
struct Guest_Timer {
  bool used = false;
  int signal = 0;         // 0: none sent (SIGEV_NONE)
  uint64_t deadline = 0;  // 0: disarmed
  uint64_t interval = 0;
  uint64_t overrun = 0;
  uint64_t value = 0;  // sigev_value, handed to the handler
  uint64_t tid = 0;    // SIGEV_THREAD_ID: the thread the signal goes to (0: the program)
};
constexpr int ITIMERS = 3;
constexpr int MAX_TIMERS = 32;

// A shared mapping of a file: the program's stores reach the file and the
// file's writes reach the mapping. The mapping is guest memory; `shadow`
// holds the file's bytes as both sides last agreed on them, so that each
// side's changes can be told apart and carried to the other.
struct Shared_Mapping {
  uint64_t start = 0, end = 0;  // guest addresses, whole pages
  int host = -1;                // the simulator's own descriptor of the file
  uint64_t offset = 0;          // the file offset at start
  std::vector<uint8_t> shadow;  // the bytes of the file the mapping covers
};

// The file a mapping's pages were read from, as /proc/self/maps names it:
// its host path, the file offset at the mapping's start, its device and
// serial number.
struct Mapped_File {
  uint64_t end = 0;  // exclusive
  std::string path;
  uint64_t offset = 0;
  uint64_t device = 0, inode = 0;
};

// The process a loaded standalone program is: its descriptors, its address
// space plan, its signals and the small state of its identity calls. Made
// when the program makes its first call after a load.
struct Process {
  uint32_t serial = 0;  // the load it belongs to
  std::vector<Guest_Fd> fds;
  // The working directory the program changed to (chdir, fchdir): a host
  // descriptor its relative paths start from; -1 while it works in the
  // simulator's own working directory.
  int cwd = -1;

  // Address space: the heap (the break) grows up from the end of the image;
  // mappings are placed down from below the stack's reserve and never
  // overlap the heap, each other or the stack. Where the image ends inside
  // the stack's reserve or above the memory the stack is in (a small
  // memory_size), the heap cannot grow and the mappings take the memory
  // below both instead, down to `map_floor`.
  uint64_t image_start = 0;               // the lowest address of the image
  uint64_t brk_start = 0;                 // the first break (the end of the image)
  uint64_t brk_high = 0;                  // the highest break so far
  uint64_t map_top = 0;                   // the top of the area of mappings
  uint64_t map_floor = 0;                 // its fixed bottom, or 0: the heap's end
  bool told_no_room = false;              // the no-room warning was given
  uint64_t map_used_low = 0;              // the lowest address ever mapped
  uint64_t memory_top = 0;                // the end of the memory the stack is in
  std::map<uint64_t, uint64_t> mappings;  // start -> end (exclusive)
  uint64_t sigreturn_page = 0;            // the page of handlers' return trampoline (0: none)
  std::vector<Shared_Mapping> shared;     // the file mappings that are MAP_SHARED
  std::map<uint64_t, Mapped_File> files;  // start -> the file a mapping was read from

  uint64_t blocked = 0;  // signal mask (bit n-1 for signal n)
  uint64_t pending = 0;
  Signal_Cause pending_cause[SIGNALS + 1];  // how each pending signal was sent
  unsigned sources = 0;  // timer and signal-set descriptors made (update_sources runs once any is)
  Signal_Action actions[SIGNALS + 1];
  // The state each running signal handler of the running thread
  // interrupted, innermost last.
  using Handler_Frame = syscalls::Handler_Frame;
  std::vector<Handler_Frame> handler_frames;

  // The threads: the first is the program's first; `running` indexes the
  // one that runs.
  std::vector<Guest_Thread> threads;
  size_t running = 0;
  // The processor thread the program runs on, and the instruction counts
  // at which it stops for the threads' slices (0: no stop asked for): the
  // stop asked for, and the end of the running thread's slice.
  ThreadState* cpu = nullptr;
  uint64_t slice_stop = 0;
  uint64_t slice_end = 0;
  uint64_t next_tid = 2;
  uint64_t wait_orders = 0;
  unsigned calls_in_slice = 0;

  Guest_Timer timers[ITIMERS + MAX_TIMERS];

  uint32_t umask = 022;
  uint64_t random_state = 0;
  char name[16] = {};
  int parent_death_signal = 0;
  bool no_new_privs = false;
  uint64_t timer_slack = DEFAULT_TIMER_SLACK;  // ns, as prctl reads it
  int nice = 0;
  int sched_policy = 0;  // SCHED_OTHER, or SCHED_BATCH or SCHED_IDLE as set
  Resource_Limit limits[RESOURCE_LIMITS] = {};
  int32_t io_priority = 0;        // ioprio_set's value (0: none set)
  uint32_t membarrier_state = 0;  // membarrier's registrations
  uint32_t personality = 0;       // PER_LINUX
};

// One system call being served: the instruction, the caller's mode, the
// number and its arguments. Argument n is GPR3 + n, read when first asked for
// (reads fire the register's triggers).
struct Call {
  IOPDesc* iop;
  ThreadState* T;
  GenericMachine* M;
  ConsoleDevice* console;
  Process* p;
  uint64_t number;
  bool le;
  bool sf;
  bool vectored;  // scv: errors come back as negative numbers, CR0 untouched
  // A 32-bit program's call of the 64-bit time forms (clock_gettime64 and
  // the rest): its time values are two 64-bit words, as a 64-bit one's.
  bool time64 = false;
  uint64_t args[6] = {};
  unsigned read_mask = 0;
  bool pc_set = false;  // the program goes on at new_pc, not after the call
  uint64_t new_pc = 0;
  bool parked = false;  // the calling thread stopped running (it waits, yields or ended)
  // No system call: the program stopped between two instructions (its
  // thread's slice ended, or an instruction faulted), and goes on at PC.
  bool between = false;

  uint64_t arg(int n);
  int32_t iarg(int n) { return (int32_t)arg(n); }
  // A signed long (off_t of the calls without a 64-bit form): the word of a
  // 32-bit program sign-extended.
  int64_t sarg(int n) { return sf ? (int64_t)arg(n) : (int64_t)iarg(n); }
  // A 64-bit value (loff_t): one register of a 64-bit program, two of a
  // 32-bit one, the high word in the first.
  int64_t pair_arg(int n) { return sf ? (int64_t)arg(n) : (int64_t)(arg(n) << 32 | arg(n + 1)); }
  unsigned word() const { return sf ? 8 : 4; }                 // long and pointer size
  unsigned time_word() const { return sf || time64 ? 8 : 4; }  // a time value's words
  // Where the program goes on after the call: where the call already sent
  // it, or the next instruction.
  uint64_t resume_pc() const;
};

typedef void (*Syscall_Handler)(Call& c);

// Results as the Linux system-call interface gives them.
void succeed(Call& c, uint64_t value);
void fail(Call& c, int error);
// A host call's result: a negative result fails with the host's errno.
void host_result(Call& c, int64_t result);
// The first use of an unserved call or variant: a one-line warning.
void warn_once(Call& c, const char* variant);

// ---------------------------------------------------------------------------
// Guest memory. Every access is checked before anything is read or written:
// a range the program could not reach with its own loads and stores (outside
// the machine's memory, not mapped, or, for a write, without write
// permission) fails the call with EFAULT and moves no byte.

bool guest_can(Call& c, uint64_t ea, uint64_t length, bool write = false);
bool guest_read(Call& c, uint64_t ea, void* dst, uint64_t length);
bool guest_write(Call& c, uint64_t ea, const void* src, uint64_t length);
bool guest_zero(Call& c, uint64_t ea, uint64_t length);
// A NUL-terminated string of at most size-1 characters: 0, or EFAULT, or
// ENAMETOOLONG when it does not end within size bytes.
int guest_string(Call& c, uint64_t ea, char* dst, unsigned size);

// Values in the program's byte order.
uint64_t from_guest(const Call& c, const uint8_t* bytes, unsigned size);
void to_guest(const Call& c, uint8_t* bytes, unsigned size, uint64_t value);
// A 64-bit set of bits (a signal set, a processor mask) as the kernel keeps
// it in longs: one word for a 64-bit program, two 32-bit words, the low half
// first, for a 32-bit one.
uint64_t from_guest_set(const Call& c, const uint8_t* bytes);
void to_guest_set(const Call& c, uint8_t* bytes, uint64_t set);
// A signal set the program gives (size bytes at ea), without SIGKILL and
// SIGSTOP, which no mask or wait set holds: false when the call has failed
// (EINVAL for a size other than 8, EFAULT).
bool guest_signal_set(Call& c, uint64_t ea, uint64_t size, uint64_t* set);

// A block the program reads (a stat block, a time value): built on the host
// in the program's byte order, then written in one checked copy.
struct Guest_Block {
  std::vector<uint8_t> bytes;
  const Call& c;
  Guest_Block(const Call& call, size_t size) : bytes(size, 0), c(call) {}
  void put(size_t offset, unsigned size, uint64_t value) {
    to_guest(c, bytes.data() + offset, size, value);
  }
  uint64_t get(size_t offset, unsigned size) const {
    return from_guest(c, bytes.data() + offset, size);
  }
};

// Reads a block of `size` bytes from the program; false (EFAULT) when it
// cannot be read.
bool read_block(Call& c, uint64_t ea, Guest_Block& block);

// ---------------------------------------------------------------------------
// Shared by the handlers' files.

// The next `n` bytes of the program's random generator (fixed seed: runs
// repeat), as getrandom and reads of /dev/urandom give them.
void random_bytes(Process& p, uint8_t* out, size_t n);
// Simulated time since the start of the simulation, in nanoseconds.
uint64_t simulated_ns(Call& c);
// Lets `ns` nanoseconds of simulated time pass for the calling thread.
void simulated_sleep(Call& c, uint64_t ns);
// A time value (seconds, then nanoseconds, or microseconds with `unit` 1000)
// in the caller's word size, in nanoseconds and at most `ceiling`; false and
// EFAULT or EINVAL already answered when it cannot be read or is out of range.
bool read_time(Call& c, uint64_t ea, uint64_t unit, uint64_t ceiling, uint64_t* ns);
// The nanoseconds of a timespec read into `b`, at `at`, as Linux takes
// them: a 32-bit program's word, or (its 64-bit time forms) the low word of
// the doubleword.
int64_t guest_nanoseconds(const Call& c, const Guest_Block& b, size_t at);
// A timespec: read_time in nanoseconds with no ceiling.
bool read_timespec(Call& c, uint64_t ea, uint64_t* ns);
// Writes a time value of the caller's word size: seconds and nanoseconds (or
// microseconds) as two words; false when it cannot be written.
bool write_pair(Call& c, uint64_t ea, uint64_t seconds, uint64_t fraction);
// A timeout as a deadline in simulated time: `ns` from now, or NO_DEADLINE / 2
// (far beyond any run, as a kernel's clock saturates) for a longer one.
uint64_t deadline_after(Call& c, uint64_t ns);
// Whether a clock id names a clock the program may read.
bool valid_clock(int64_t id);

// The descriptor the program names, or null.
Guest_Fd* guest_fd(Call& c, int fd);

// Paths the program names (syscall_files.cpp).
constexpr unsigned PATH_SIZE = 4096;
constexpr int GUEST_AT_FDCWD = -100;
// Reads a path argument; false with the error answered.
bool read_path(Call& c, uint64_t ea, char* path);
// The host directory a relative path starts from: the working directory
// (GUEST_AT_FDCWD) or a host descriptor of the program's; false (EBADF) for
// anything else.
bool host_dir(Call& c, int dir, const char* path, int* host);
// A host path for the program's path.
std::string host_path(const char* path);
// The host file of a path that a call only looks up (an open for reading,
// stat, access, readlink): under a dynamically linked program's sysroot first.
std::string lookup_path(Call& c, const char* path);
// An open of one of the files of /proc that describe the program itself
// (its command line, environment, name, status and memory map), served
// from the program's state; false when the path is not one of them
// (syscall_proc.cpp).
bool open_process_file(Call& c, const char* path, uint64_t flags);
// Ends every descriptor of a process (its owned host descriptors closed).
void close_all(Process& p);

// The process of the program loaded now, or null before its first call.
Process* loaded_process(GenericMachine* M);

// Timers, signal sets and event sets behind descriptors
// (syscall_events.cpp): brought up to date before each call, so that the
// host descriptors behind them show what is ready; the first deadline of a
// timer descriptor (NO_DEADLINE: none), which a wait for descriptors ends at.
void update_sources(Call& c);
uint64_t sources_deadline(const Process& p);
// Where a read's bytes go in the program's memory: one buffer (read) or the
// pieces of a vector (readv), filled in order; every piece was checked.
struct Read_Target {
  std::vector<std::pair<uint64_t, uint64_t>> pieces;  // address, length
  uint64_t total = 0;
  Read_Target() = default;
  Read_Target(uint64_t ea, uint64_t length) : pieces{{ea, length}}, total(length) {}
  // Writes `n` bytes (at most `total`) from the first piece on.
  bool put(Call& c, const uint8_t* bytes, uint64_t n) const;
};
// Reads a vector of `count` entries of base and length (readv, writev,
// vmsplice) at `ea` in the program's word size and byte order into `to`:
// each length clipped so that the pieces hold at most `limit` bytes in all,
// each piece checked reachable (for writing when `written`: the call fills
// it). False with the call failed: EINVAL for a count outside 0..1024 or a
// negative length, EFAULT for an entry or piece out of reach.
bool read_vector(Call& c, uint64_t ea, int32_t count, bool written, uint64_t limit,
                 Read_Target& to);
// A read of an event counter, a timer, a signal set or an inotify instance,
// whose bytes change on the way (syscall_files.cpp): a counter's value, a
// timer's expirations and a signal set's records fill the pieces in order
// (readv takes as many as read would into one buffer of their total); an
// inotify instance reads each piece as read would, as Linux reads it. False
// when the descriptor is none of them (nothing was done).
bool read_converted(Call& c, Guest_Fd& f, const Read_Target& to);
// A read of a timer or signal-set descriptor; false when the descriptor is
// neither.
bool read_source(Call& c, Guest_Fd& f, const Read_Target& to);
// A read of an inotify instance's events (syscall_notify.cpp).
bool read_notices(Call& c, Guest_Fd& f, const Read_Target& to);

// Shared with the descriptor calls (syscall_files.cpp): a new descriptor of
// the program for a host descriptor it now owns (-1 and EMFILE when none is
// free; the host descriptor is closed then), and whether a descriptor brings
// what comes from outside the program.
int adopt_host(Process& p, int host, bool cloexec);
// The program's descriptor for what a host call answered: -1 with the call
// failed when the host call failed (its errno) or the program has no free
// descriptor (EMFILE; the host descriptor is closed).
int adopt_answer(Call& c, long host, bool cloexec);
bool from_outside(Call& c, int fd);
// Waits on the host, without a limit, until one of the host descriptors has
// something.
void wait_on_host_fds(const std::vector<std::pair<int, short>>& host);
// A write of `length` bytes in all to a pipe or socket of the program's:
// `put(done)` moves what it can of the bytes from `done` on without
// blocking (the count, or -1 with errno). On a blocking descriptor, while
// there is no room for the rest other threads run (a reader among them) and
// the call runs again for what is left; the call ends when all has gone.
// False when the call waits (it runs again later); else *result is the
// count moved, or minus the error when none moved. `dont_wait`
// (MSG_DONTWAIT) writes as on a non-blocking descriptor.
bool write_with_room(Call& c, Guest_Fd& f, uint64_t length,
                     const std::function<int64_t(uint64_t done)>& put, bool dont_wait,
                     int64_t* result);
// Answers a write with its result: EPIPE raises SIGPIPE unless `quiet`.
void answer_write(Call& c, int64_t result, bool quiet = false);
// Whether a descriptor of the program's is a host socket (made by socket,
// accept or socketpair, received, or inherited).
bool is_socket(const Guest_Fd& f);

// Shared file mappings (syscall_memory.cpp): the program's stores to them
// go to their files before a call that could read the files, and what a call
// wrote to a file shows in the mappings after it.
void shared_before_call(Call& c);
void shared_after_call(Call& c);
// Ends the shared mappings (their host descriptors closed), writing nothing.
void shared_forget(Process& p);
// The pages of a freshly started process (its image's segments with their
// permissions, the stack's reserve), which its loads, stores and fetches are
// checked against from now on.
void start_pages(Process& p, GenericMachine* M, ThreadState* T);
// The address a handler returns to: the trampoline page, made on first use
// (0: none), with rt_sigreturn's trampoline first and sigreturn's 8 bytes
// into it.
uint64_t sigreturn_trampoline(Call& c);

// Signals (syscall_process.cpp): whether a signal would do anything now (a
// handler, or a default action that ends the program), and the delivery of
// the pending signals the running thread does not block.
bool signal_acts(const Process& p, int signal);
void deliver_unblocked(Call& c);
// The signals pending for the running thread: the program's and its own.
uint64_t pending_here(const Process& p);
// Runs the program's handler for a signal now (the call's registers are
// the interrupted ones).
void run_handler(Call& c, int signal, const Signal_Cause& cause);
// The mask a handler's return restores, in its frame.
void set_frame_mask(Call& c, Handler_Frame& f, uint64_t mask);

// Threads, waits and timers (syscall_threads.cpp).
// The running thread's registers to a record, with the address it goes on
// at; and back (the program goes on at the record's address).
void save_context(Call& c, Thread_Context& x);
void load_context(Call& c, const Thread_Context& x);
void start_threads(Process& p);
void start_timers(Process& p);
Guest_Thread& running_thread(Call& c);
uint64_t current_tid(Call& c);
bool thread_exists(Call& c, int64_t tid);
// A signal sent to a thread that does not run: it stays pending for that
// thread, and ends the thread's wait when the thread would take it.
void signal_other_thread(Call& c, Guest_Thread& t, int signal, const Signal_Cause& cause);
// The running thread sleeps until the deadline (simulated ns); others run
// meanwhile. The call's result is already set; a signal ends the sleep with
// EINTR and writes the time left at remaining_ea (0: nowhere).
void sleep_until(Call& c, uint64_t deadline, uint64_t remaining_ea);
// Nothing the call waits for is ready (poll, select): the running thread
// waits until its deadline and the call runs again, or a signal ends it.
// Answers true when the program's only way on is an event from outside
// (outside_events: a descriptor the simulator's environment feeds), which
// the caller then waits for on the host; false when the call is answered or
// the thread waits.
bool wait_for_descriptors(Call& c, uint64_t deadline, bool outside_events);
// The signal mask a wait for descriptors runs with (ppoll, pselect6,
// epoll_pwait): in force from begin(); the thread's own mask comes back when
// the call ends or, when the thread waits, after the wait (and after the
// handler of a signal that ended it), as after sigsuspend.
class Wait_Mask {
 public:
  explicit Wait_Mask(Call& c) : c_(c) {}
  Wait_Mask(const Wait_Mask&) = delete;
  Wait_Mask& operator=(const Wait_Mask&) = delete;
  // The mask at `ea` (none at 0) of `size` bytes; false with the error
  // answered.
  bool begin(uint64_t ea, uint64_t size);
  ~Wait_Mask();

 private:
  Call& c_;
  bool on_ = false;
  uint64_t original_ = 0;
  size_t thread_ = 0;
};
// After every call: timers that expired send their signals, pending signals
// arrive, and a thread that had its slice lets the next one run.
void call_finished(Call& c);
// The program ended: the stop its slices asked for goes.
void slices_end(Process& p);

// The program ends: exit status as a parent would see it.
void end_program(Call& c, int status);
// After a write failed: EPIPE sends the program SIGPIPE, as Linux does.
void broken_pipe(Call& c, int error);

// Handlers (one per call or family), by file.
#define SYSCALL_HANDLER(name) void name(Call& c);
// syscall_memory.cpp
SYSCALL_HANDLER(sys_brk)
SYSCALL_HANDLER(sys_mmap)
SYSCALL_HANDLER(sys_munmap)
SYSCALL_HANDLER(sys_mremap)
SYSCALL_HANDLER(sys_madvise)
SYSCALL_HANDLER(sys_mprotect)
SYSCALL_HANDLER(sys_msync)
SYSCALL_HANDLER(sys_mincore)
SYSCALL_HANDLER(sys_pkey_mprotect)
SYSCALL_HANDLER(sys_sysinfo)
// syscall_files.cpp
SYSCALL_HANDLER(sys_read)
SYSCALL_HANDLER(sys_write)
SYSCALL_HANDLER(sys_readv)
SYSCALL_HANDLER(sys_writev)
SYSCALL_HANDLER(sys_vector_at)
SYSCALL_HANDLER(sys_flock)
SYSCALL_HANDLER(sys_fallocate)
SYSCALL_HANDLER(sys_fadvise)
SYSCALL_HANDLER(sys_copy_file_range)
SYSCALL_HANDLER(sys_sync)
SYSCALL_HANDLER(sys_pread)
SYSCALL_HANDLER(sys_pwrite)
SYSCALL_HANDLER(sys_open)
SYSCALL_HANDLER(sys_creat)
SYSCALL_HANDLER(sys_openat)
SYSCALL_HANDLER(sys_openat2)
SYSCALL_HANDLER(sys_readahead)
SYSCALL_HANDLER(sys_sync_file_range)
SYSCALL_HANDLER(sys_fchmodat2)
SYSCALL_HANDLER(sys_close)
SYSCALL_HANDLER(sys_close_range)
SYSCALL_HANDLER(sys_memfd_create)
SYSCALL_HANDLER(sys_mknod)
SYSCALL_HANDLER(sys_mknodat)
SYSCALL_HANDLER(sys_lseek)
SYSCALL_HANDLER(sys_llseek)
SYSCALL_HANDLER(sys_dup)
SYSCALL_HANDLER(sys_dup2)
SYSCALL_HANDLER(sys_dup3)
SYSCALL_HANDLER(sys_fcntl)
SYSCALL_HANDLER(sys_ioctl)
SYSCALL_HANDLER(sys_sendfile)
SYSCALL_HANDLER(sys_pipe)
SYSCALL_HANDLER(sys_pipe2)
SYSCALL_HANDLER(sys_eventfd)
SYSCALL_HANDLER(sys_socketpair)
SYSCALL_HANDLER(sys_socket)
SYSCALL_HANDLER(sys_bind)
SYSCALL_HANDLER(sys_listen)
SYSCALL_HANDLER(sys_accept)
SYSCALL_HANDLER(sys_socket_name)
SYSCALL_HANDLER(sys_send)
SYSCALL_HANDLER(sys_sendto)
SYSCALL_HANDLER(sys_recv)
SYSCALL_HANDLER(sys_recvfrom)
SYSCALL_HANDLER(sys_shutdown)
SYSCALL_HANDLER(sys_setsockopt)
SYSCALL_HANDLER(sys_getsockopt)
SYSCALL_HANDLER(sys_sendmsg)
SYSCALL_HANDLER(sys_recvmsg)
SYSCALL_HANDLER(sys_many_messages)
SYSCALL_HANDLER(sys_access)
SYSCALL_HANDLER(sys_faccessat)
SYSCALL_HANDLER(sys_readlink)
SYSCALL_HANDLER(sys_readlinkat)
SYSCALL_HANDLER(sys_getcwd)
SYSCALL_HANDLER(sys_chdir)
SYSCALL_HANDLER(sys_fchdir)
SYSCALL_HANDLER(sys_stat)
SYSCALL_HANDLER(sys_fstat)
SYSCALL_HANDLER(sys_newfstatat)
SYSCALL_HANDLER(sys_statx)
SYSCALL_HANDLER(sys_statfs)
SYSCALL_HANDLER(sys_getdents64)
SYSCALL_HANDLER(sys_unlink)
SYSCALL_HANDLER(sys_unlinkat)
SYSCALL_HANDLER(sys_rename)
SYSCALL_HANDLER(sys_renameat)
SYSCALL_HANDLER(sys_link)
SYSCALL_HANDLER(sys_linkat)
SYSCALL_HANDLER(sys_chmod)
SYSCALL_HANDLER(sys_fchmodat)
SYSCALL_HANDLER(sys_fchmod)
SYSCALL_HANDLER(sys_chown)
SYSCALL_HANDLER(sys_fchownat)
SYSCALL_HANDLER(sys_fchown)
SYSCALL_HANDLER(sys_truncate)
SYSCALL_HANDLER(sys_utimensat)
SYSCALL_HANDLER(sys_mkdir)
SYSCALL_HANDLER(sys_mkdirat)
SYSCALL_HANDLER(sys_rmdir)
SYSCALL_HANDLER(sys_symlink)
SYSCALL_HANDLER(sys_symlinkat)
SYSCALL_HANDLER(sys_ftruncate)
SYSCALL_HANDLER(sys_fsync)
SYSCALL_HANDLER(sys_umask)
SYSCALL_HANDLER(sys_poll)
SYSCALL_HANDLER(sys_select)
// syscall_events.cpp
SYSCALL_HANDLER(sys_epoll_create)
SYSCALL_HANDLER(sys_epoll_ctl)
SYSCALL_HANDLER(sys_epoll_wait)
SYSCALL_HANDLER(sys_timerfd_create)
SYSCALL_HANDLER(sys_timerfd_settime)
SYSCALL_HANDLER(sys_timerfd_gettime)
SYSCALL_HANDLER(sys_signalfd)
// syscall_notify.cpp
SYSCALL_HANDLER(sys_inotify_init)
SYSCALL_HANDLER(sys_inotify_add_watch)
SYSCALL_HANDLER(sys_inotify_rm_watch)
// syscall_queues.cpp
SYSCALL_HANDLER(sys_mq_open)
SYSCALL_HANDLER(sys_mq_unlink)
SYSCALL_HANDLER(sys_mq_timedsend)
SYSCALL_HANDLER(sys_mq_timedreceive)
SYSCALL_HANDLER(sys_mq_getsetattr)
// syscall_time.cpp
SYSCALL_HANDLER(sys_time)
SYSCALL_HANDLER(sys_gettimeofday)
SYSCALL_HANDLER(sys_clock_gettime)
SYSCALL_HANDLER(sys_clock_getres)
SYSCALL_HANDLER(sys_nanosleep)
SYSCALL_HANDLER(sys_clock_nanosleep)
SYSCALL_HANDLER(sys_times)
SYSCALL_HANDLER(sys_getrusage)
SYSCALL_HANDLER(sys_getrandom)
SYSCALL_HANDLER(sys_set_time)
SYSCALL_HANDLER(sys_adjtime)
// syscall_threads.cpp
SYSCALL_HANDLER(sys_clone)
SYSCALL_HANDLER(sys_clone3)
SYSCALL_HANDLER(sys_fork)
SYSCALL_HANDLER(sys_execve)
SYSCALL_HANDLER(sys_wait)
SYSCALL_HANDLER(sys_sched_yield)
SYSCALL_HANDLER(sys_futex)
SYSCALL_HANDLER(sys_pause)
SYSCALL_HANDLER(sys_rt_sigsuspend)
SYSCALL_HANDLER(sys_rt_sigtimedwait)
SYSCALL_HANDLER(sys_alarm)
SYSCALL_HANDLER(sys_getitimer)
SYSCALL_HANDLER(sys_setitimer)
SYSCALL_HANDLER(sys_timer_create)
SYSCALL_HANDLER(sys_timer_settime)
SYSCALL_HANDLER(sys_timer_gettime)
SYSCALL_HANDLER(sys_timer_getoverrun)
SYSCALL_HANDLER(sys_timer_delete)
// syscall_process.cpp
SYSCALL_HANDLER(sys_exit)
SYSCALL_HANDLER(sys_identity)
SYSCALL_HANDLER(sys_zero)
SYSCALL_HANDLER(sys_getppid)
SYSCALL_HANDLER(sys_setid)
SYSCALL_HANDLER(sys_setreid)
SYSCALL_HANDLER(sys_setresid)
SYSCALL_HANDLER(sys_getresid)
SYSCALL_HANDLER(sys_getgroups)
SYSCALL_HANDLER(sys_setgroups)
SYSCALL_HANDLER(sys_setsid)
SYSCALL_HANDLER(sys_setpgid)
SYSCALL_HANDLER(sys_uname)
SYSCALL_HANDLER(sys_set_tid_address)
SYSCALL_HANDLER(sys_set_robust_list)
SYSCALL_HANDLER(sys_rseq)
SYSCALL_HANDLER(sys_prlimit64)
SYSCALL_HANDLER(sys_getrlimit)
SYSCALL_HANDLER(sys_setrlimit)
SYSCALL_HANDLER(sys_prctl)
SYSCALL_HANDLER(sys_sched_getaffinity)
SYSCALL_HANDLER(sys_sched_setaffinity)
SYSCALL_HANDLER(sys_sched_policy)
SYSCALL_HANDLER(sys_sched_priority_range)
SYSCALL_HANDLER(sys_sched_rr_get_interval)
SYSCALL_HANDLER(sys_priority)
SYSCALL_HANDLER(sys_getcpu)
SYSCALL_HANDLER(sys_rt_sigreturn)
SYSCALL_HANDLER(sys_sigreturn)
SYSCALL_HANDLER(sys_rt_sigaction)
SYSCALL_HANDLER(sys_rt_sigprocmask)
SYSCALL_HANDLER(sys_rt_sigpending)
SYSCALL_HANDLER(sys_kill)
SYSCALL_HANDLER(sys_tkill)
SYSCALL_HANDLER(sys_tgkill)
SYSCALL_HANDLER(sys_rt_sigqueueinfo)
SYSCALL_HANDLER(sys_rt_tgsigqueueinfo)
SYSCALL_HANDLER(sys_sigaltstack)
SYSCALL_HANDLER(sys_pidfd_open)
SYSCALL_HANDLER(sys_pidfd_send_signal)
SYSCALL_HANDLER(sys_ioprio)
SYSCALL_HANDLER(sys_membarrier)
SYSCALL_HANDLER(sys_personality)
SYSCALL_HANDLER(sys_pkey)
SYSCALL_HANDLER(sys_setfsid)
SYSCALL_HANDLER(sys_capability)
SYSCALL_HANDLER(sys_privileged)
SYSCALL_HANDLER(sys_mlock2)
SYSCALL_HANDLER(sys_sched_getattr)
SYSCALL_HANDLER(sys_sched_setattr)
// syscall_attributes.cpp
SYSCALL_HANDLER(sys_getxattr)
SYSCALL_HANDLER(sys_listxattr)
SYSCALL_HANDLER(sys_setxattr)
SYSCALL_HANDLER(sys_removexattr)
// syscall_pipes.cpp
SYSCALL_HANDLER(sys_splice)
SYSCALL_HANDLER(sys_tee)
SYSCALL_HANDLER(sys_vmsplice)
#undef SYSCALL_HANDLER

// Process start values shared with the process calls.
constexpr uint64_t PROGRAM_ID = 1;  // pid, tid, uid, gid, process group, session
// si_code of the signals the kernel sends by itself (alarm, interval
// timers): they carry no sender, si_pid and si_uid 0.
constexpr int SI_KERNEL_CODE = 0x80;
inline uint64_t signal_sender(const Signal_Cause& cause) {
  return cause.code == SI_KERNEL_CODE ? 0 : PROGRAM_ID;
}
constexpr uint64_t STACK_RESERVE = 8ull << 20;
constexpr uint64_t LOW_RESERVE = 64ull << 10;  // never mapped without MAP_FIXED
constexpr unsigned PAGE = 4096;
// The first page boundary at or above v.
inline uint64_t page_up(uint64_t v) { return (v + PAGE - 1) & ~(uint64_t)(PAGE - 1); }
constexpr int MAX_DESCRIPTORS = 1024;

}  // namespace syscalls
