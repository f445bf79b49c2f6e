// Time, waiting and random bytes for a standalone program. Every clock reads
// simulated time (the processor's cycles at its frequency, from 0 at the
// start of the simulation, so CLOCK_REALTIME starts at 1970-01-01): runs
// repeat exactly, and the clocks advance with the program. A sleep lets
// simulated time pass. Random bytes come from a generator with a fixed seed.
#include <algorithm>
#include <cerrno>

#include "exec/exec.h"
#include "firmware/syscall_internal.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/time_domain.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

namespace syscalls {

namespace {

time_domain* cpu_domain(Call& c) {
  return c.T->processor ? c.T->processor->cpu_time_domain : nullptr;
}

uint64_t frequency(Call& c) {
  time_domain* td = cpu_domain(c);
  uint64_t f = td && td->fs ? FreqSpec_Frequency(td->fs) : 0;
  return f ? f : 1;
}

// The simulated time can grow only so far before the event kernel's clock
// would overflow; sleeps are clipped to what is left.
constexpr uint64_t TICK_CEILING = 1ull << 62;

}  // namespace

uint64_t simulated_ns(Call& c) {
  uint64_t cycles = GenericMachine__Current_Cycles(c.M, cpu_domain(c));
  return (uint64_t)(((unsigned __int128)cycles * NS) / frequency(c));
}

void simulated_sleep(Call& c, uint64_t ns) {
  if (ns == 0) return;
  unsigned __int128 cycles = ((unsigned __int128)ns * frequency(c) + NS - 1) / NS;
  unsigned __int128 ticks = cycles * TD_scale(cpu_domain(c));
  uint64_t now = c.M->sim ? c.M->sim->now : 0;
  uint64_t room = now < TICK_CEILING ? TICK_CEILING - now : 0;
  Thread_delay_ticks(c.T, (uint64_t)std::min<unsigned __int128>(ticks, room));
}

int64_t guest_nanoseconds(const Call& c, const Guest_Block& b, size_t at) {
  if (c.sf) return (int64_t)b.get(at, 8);
  // A 32-bit program's 64-bit time form: Linux takes the low word alone.
  if (c.time64) return (int64_t)(b.get(at, 8) & 0xffffffffull);
  return (int32_t)b.get(at, 4);
}

bool read_time(Call& c, uint64_t ea, uint64_t unit, uint64_t ceiling, uint64_t* ns) {
  unsigned w = c.time_word();
  Guest_Block b(c, 2 * w);
  if (!read_block(c, ea, b)) {
    fail(c, EFAULT);
    return false;
  }
  int64_t seconds = w == 8 ? (int64_t)b.get(0, 8) : (int32_t)b.get(0, 4);
  int64_t part = unit == 1 ? guest_nanoseconds(c, b, w)
                 : w == 8  ? (int64_t)b.get(w, 8)
                           : (int32_t)b.get(w, 4);
  if (seconds < 0 || part < 0 || (uint64_t)part >= NS / unit) {
    fail(c, EINVAL);
    return false;
  }
  unsigned __int128 total = (unsigned __int128)seconds * NS + (uint64_t)part * unit;
  *ns = (uint64_t)std::min<unsigned __int128>(total, ceiling);
  return true;
}

bool read_timespec(Call& c, uint64_t ea, uint64_t* ns) { return read_time(c, ea, 1, ~0ull, ns); }

bool write_pair(Call& c, uint64_t ea, uint64_t seconds, uint64_t fraction) {
  unsigned w = c.time_word();
  Guest_Block b(c, 2 * w);
  b.put(0, w, seconds);
  b.put(w, w, fraction);
  return guest_write(c, ea, b.bytes.data(), b.bytes.size());
}

uint64_t deadline_after(Call& c, uint64_t ns) {
  uint64_t now = simulated_ns(c);
  return ns >= NO_DEADLINE / 2 ? NO_DEADLINE / 2 : now + ns;
}

bool valid_clock(int64_t id) { return id >= 0 && id <= 11 && id != 8 && id != 9 && id != 10; }

// clock_settime and settimeofday: setting the clock needs a privilege the
// program lacks (EPERM), once the time given is read and found valid; a
// clock that cannot be set is EINVAL.
void sys_set_time(Call& c) {
  uint64_t ns;
  if (c.number == 245) {  // clock_settime
    if (c.arg(0) != 0) {  // CLOCK_REALTIME is the only one a process may set
      fail(c, EINVAL);
      return;
    }
    if (!read_timespec(c, c.arg(1), &ns)) return;
  } else {  // settimeofday (time value, time zone)
    if (c.arg(0) && !read_time(c, c.arg(0), 1000, ~0ull, &ns)) return;
    uint8_t zone[8];
    if (c.arg(1) && !guest_read(c, c.arg(1), zone, sizeof zone)) {
      fail(c, EFAULT);
      return;
    }
  }
  fail(c, EPERM);
}

// adjtimex (timex) and clock_adjtime (clock, timex): the kernel clock's
// discipline, read: the clock is not synchronized (STA_UNSYNC, with the
// largest errors, and the answer TIME_ERROR), as a Linux clock no time
// service steers. Changing it needs a privilege the program lacks (EPERM);
// ADJ_OFFSET_SS_READ only reads. Only CLOCK_REALTIME is disciplined.
// struct timex holds ints and longs of the program's word size, a time
// value among them, and 44 bytes of padding after its last int.
void sys_adjtime(Call& c) {
  constexpr uint32_t SINGLE_SHOT = 0x0001, READ_ONLY = 0x2000, OLD_ADJTIME = 0x8000,
                     UNSYNCHRONIZED = 0x40;
  constexpr int64_t NOT_SYNCHRONIZED = 5, LARGEST_ERROR = 16000000, TOLERANCE = 500 << 16;
  const bool clock_form = c.number == 347;
  if (clock_form && c.iarg(0) != 0) {
    fail(c, valid_clock(c.iarg(0)) ? EOPNOTSUPP : EINVAL);
    return;
  }
  // The fields in order, ints ('i') and longs ('l'): modes, offset, freq,
  // maxerror, esterror, status, constant, precision, tolerance, time
  // (seconds, microseconds), tick, ppsfreq, jitter, shift, stabil, jitcnt,
  // calcnt, errcnt, stbcnt, tai.
  static const char fields[] = "illllillllllllillllli";
  const unsigned w = c.word();
  size_t at[sizeof fields] = {}, size = 0;
  for (size_t i = 0; fields[i]; i++) {
    unsigned width = fields[i] == 'i' ? 4 : w;
    size = (size + width - 1) / width * width;
    at[i] = size;
    size += width;
  }
  size = (size + 44 + w - 1) / w * w;
  uint64_t ea = c.arg(clock_form ? 1 : 0);
  Guest_Block b(c, size);
  if (!read_block(c, ea, b)) {
    fail(c, EFAULT);
    return;
  }
  uint32_t modes = (uint32_t)b.get(0, 4);
  if (modes & OLD_ADJTIME) {
    if (!(modes & SINGLE_SHOT)) {
      fail(c, EINVAL);
      return;
    }
    if (!(modes & READ_ONLY)) {
      fail(c, EPERM);
      return;
    }
  } else if (modes) {
    fail(c, EPERM);
    return;
  }
  uint64_t now = simulated_ns(c);
  const int64_t values[] = {modes,
                            0,
                            0,
                            LARGEST_ERROR,
                            LARGEST_ERROR,
                            UNSYNCHRONIZED,
                            2,
                            1,
                            TOLERANCE,
                            (int64_t)(now / NS),
                            (int64_t)(now % NS / 1000),
                            10000};
  Guest_Block out(c, size);
  for (size_t i = 0; fields[i]; i++) {
    int64_t v = i < sizeof values / sizeof values[0] ? values[i] : 0;
    out.put(at[i], fields[i] == 'i' ? 4 : w, (uint64_t)v);
  }
  if (!guest_write(c, ea, out.bytes.data(), out.bytes.size())) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, NOT_SYNCHRONIZED);
}

void sys_time(Call& c) {
  uint64_t seconds = simulated_ns(c) / NS;
  if (c.arg(0)) {
    uint8_t bytes[8];
    to_guest(c, bytes, c.word(), seconds);
    if (!guest_write(c, c.arg(0), bytes, c.word())) {
      fail(c, EFAULT);
      return;
    }
  }
  succeed(c, seconds);
}

// gettimeofday: seconds and microseconds; a time zone asked for is UTC.
void sys_gettimeofday(Call& c) {
  uint64_t now = simulated_ns(c);
  if (c.arg(0) && !write_pair(c, c.arg(0), now / NS, (now % NS) / 1000)) {
    fail(c, EFAULT);
    return;
  }
  if (c.arg(1)) {
    uint8_t zone[8] = {};
    if (!guest_write(c, c.arg(1), zone, sizeof zone)) {
      fail(c, EFAULT);
      return;
    }
  }
  succeed(c, 0);
}

// clock_gettime: every clock (real time, monotonic, boot time, the process's
// and thread's processor time) reads simulated time.
void sys_clock_gettime(Call& c) {
  if (!valid_clock((int64_t)(int32_t)c.arg(0))) {
    fail(c, EINVAL);
    return;
  }
  uint64_t now = simulated_ns(c);
  if (!write_pair(c, c.arg(1), now / NS, now % NS)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// clock_getres: one processor cycle, at least a nanosecond.
void sys_clock_getres(Call& c) {
  if (!valid_clock((int64_t)(int32_t)c.arg(0))) {
    fail(c, EINVAL);
    return;
  }
  uint64_t resolution = std::max<uint64_t>(1, NS / frequency(c));
  if (c.arg(1) && !write_pair(c, c.arg(1), 0, resolution)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// nanosleep: other threads run meanwhile; a signal ends the sleep early
// (EINTR, the time left written where asked).
void sys_nanosleep(Call& c) {
  uint64_t ns;
  if (!read_timespec(c, c.arg(0), &ns)) return;
  succeed(c, 0);
  sleep_until(c, deadline_after(c, ns), c.arg(1));
}

// clock_nanosleep answers its error number as the result (the C library
// passes it on); TIMER_ABSTIME (1) sleeps until the given time.
void sys_clock_nanosleep(Call& c) {
  if (!valid_clock((int64_t)(int32_t)c.arg(0))) {
    fail(c, EINVAL);
    return;
  }
  uint64_t ns;
  if (!read_timespec(c, c.arg(2), &ns)) return;
  succeed(c, 0);
  bool absolute = c.arg(1) & 1;
  sleep_until(c, absolute ? ns : deadline_after(c, ns), absolute ? 0 : c.arg(3));
}

// times: the process's time in clock ticks (100 a second) as user time.
void sys_times(Call& c) {
  uint64_t ticks = simulated_ns(c) / (NS / 100);
  if (c.arg(0)) {
    unsigned w = c.word();
    Guest_Block b(c, 4 * w);
    b.put(0, w, ticks);
    if (!guest_write(c, c.arg(0), b.bytes.data(), b.bytes.size())) {
      fail(c, EFAULT);
      return;
    }
  }
  succeed(c, ticks);
}

// getrusage: the user time is the simulated time; the rest is 0.
void sys_getrusage(Call& c) {
  int32_t who = (int32_t)c.arg(0);
  if (who != 0 && who != -1 && who != 1) {
    fail(c, EINVAL);
    return;
  }
  unsigned w = c.word();
  Guest_Block b(c, 18 * w);
  if (who != -1) {
    uint64_t now = simulated_ns(c);
    b.put(0, w, now / NS);
    b.put(w, w, (now % NS) / 1000);
  }
  if (!guest_write(c, c.arg(1), b.bytes.data(), b.bytes.size())) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// getrandom: bytes from a generator with a fixed seed (splitmix64), so that
// a program's run repeats exactly.
void random_bytes(Process& p, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    uint64_t z = (p.random_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    for (size_t j = 0; j < 8 && i + j < n; j++) out[i + j] = (uint8_t)(z >> (8 * j));
  }
}

void sys_getrandom(Call& c) {
  if (c.arg(2) & ~7ull) {
    fail(c, EINVAL);
    return;
  }
  uint64_t length = std::min<uint64_t>(c.arg(1), 33554431);
  if (!guest_can(c, c.arg(0), length, true)) {
    fail(c, EFAULT);
    return;
  }
  std::vector<uint8_t> bytes((size_t)length);
  random_bytes(*c.p, bytes.data(), bytes.size());
  guest_write(c, c.arg(0), bytes.data(), length);
  succeed(c, length);
}

}  // namespace syscalls
