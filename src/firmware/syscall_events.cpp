// Descriptors that report events of a standalone program: event sets
// (epoll), timers in simulated time (timerfd) and sets of signals read as
// records (signalfd).
//
// Each stands on a host descriptor that the host's own poll and epoll can
// watch: an event set on a host epoll instance over the host descriptors of
// the program's, a timer or a signal set on a host event counter. Before each
// call the counters are brought up to date: a timer that expired adds its
// expirations, and a signal set is readable while one of its signals is
// pending. poll, select and event sets then see them ready as Linux would,
// and a wait for descriptors ends at the first timer's expiry.
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "firmware/syscall_internal.h"

namespace syscalls {

Fd_Source::~Fd_Source() {
  if (host >= 0) close(host);
}

namespace {

constexpr uint64_t GUEST_O_CLOEXEC = 02000000, GUEST_O_NONBLOCK = 04000;
constexpr int GUEST_EPOLL_CTL_ADD = 1, GUEST_EPOLL_CTL_DEL = 2, GUEST_EPOLL_CTL_MOD = 3;
constexpr uint64_t GUEST_TFD_TIMER_ABSTIME = 1, GUEST_TFD_TIMER_CANCEL_ON_SET = 2;
constexpr size_t EPOLL_EVENT_SIZE = 16;  // events, padding, data: not packed on PowerPC
constexpr size_t SIGNALFD_RECORD = 128;
constexpr int MAX_EVENTS = 1024;

bool readable(int host) {
  struct pollfd h = {host, POLLIN, 0};
  return poll(&h, 1, 0) > 0;
}

void drain(int host) {
  uint64_t value;
  while (readable(host) && read(host, &value, 8) == 8) {
  }
}

// A new descriptor of the program for a source on host descriptor `host`.
void adopt_source(Call& c, int host, bool cloexec, Fd_Source::Kind kind, uint64_t mask = 0) {
  if (host < 0) {
    fail(c, errno);
    return;
  }
  auto source = std::make_shared<Fd_Source>();
  source->kind = kind;
  source->mask = mask;
  source->host = fcntl(host, F_DUPFD_CLOEXEC, 0);
  if (source->host < 0) {
    int error = errno;
    close(host);
    fail(c, error);
    return;
  }
  int fd = adopt_host(*c.p, host, cloexec);
  if (fd < 0) {
    fail(c, EMFILE);
    return;
  }
  Guest_Fd& f = c.p->fds[(size_t)fd];
  f.pipe = true;
  f.counter = kind == Fd_Source::TIMER;
  f.source = std::move(source);
  if (kind != Fd_Source::EVENTS) c.p->sources++;
  succeed(c, (uint64_t)fd);
}

// The source of descriptor `fd` when it is of `kind`; else the call fails
// (EBADF for no descriptor, EINVAL for another kind).
Fd_Source* source_arg(Call& c, int fd, Fd_Source::Kind kind) {
  Guest_Fd* f = guest_fd(c, fd);
  if (!f) {
    fail(c, EBADF);
    return nullptr;
  }
  if (!f->source || f->source->kind != kind) {
    fail(c, EINVAL);
    return nullptr;
  }
  return f->source.get();
}

// Writes a timer's setting as struct itimerspec: the interval, then the time
// left (zero when disarmed).
bool write_timer_setting(Call& c, uint64_t ea, const Fd_Source& t) {
  uint64_t now = simulated_ns(c);
  uint64_t left = t.deadline == 0 ? 0 : t.deadline > now ? t.deadline - now : 1;
  unsigned w = c.time_word();
  return write_pair(c, ea, t.interval / NS, t.interval % NS) &&
         write_pair(c, ea + 2 * w, left / NS, left % NS);
}

}  // namespace

void update_sources(Call& c) {
  Process& p = *c.p;
  if (p.sources == 0) return;
  uint64_t now = simulated_ns(c);
  for (Guest_Fd& f : p.fds) {
    Fd_Source* s = f.source.get();
    if (!s) continue;
    if (s->kind == Fd_Source::TIMER && s->deadline && s->deadline <= now) {
      uint64_t expired = 1;
      if (s->interval) {
        expired += (now - s->deadline) / s->interval;
        s->deadline += expired * s->interval;
      } else {
        s->deadline = 0;
      }
      if (write(s->host, &expired, 8) != 8) s->deadline = 0;
    } else if (s->kind == Fd_Source::SIGNALS) {
      bool pending = (pending_here(p) & s->mask) != 0;
      bool ready = readable(s->host);
      uint64_t one = 1;
      if (pending && !ready && write(s->host, &one, 8) != 8) continue;
      if (!pending && ready) drain(s->host);
    }
  }
}

uint64_t sources_deadline(const Process& p) {
  uint64_t first = NO_DEADLINE;
  if (p.sources == 0) return first;
  for (const Guest_Fd& f : p.fds)
    if (f.source && f.source->kind == Fd_Source::TIMER && f.source->deadline)
      first = std::min(first, f.source->deadline);
  return first;
}

// A read of a signal set: one record (struct signalfd_siginfo) for each
// pending signal of the set, lowest first, as many as fit; each read signal
// is no longer pending. With none pending the read waits, or fails with
// EAGAIN on a descriptor that does not block.
bool read_source(Call& c, Guest_Fd& f, const Read_Target& to) {
  Fd_Source* s = f.source.get();
  if (s && s->kind == Fd_Source::NOTIFY) return read_notices(c, f, to);
  if (!s || s->kind != Fd_Source::SIGNALS) return false;
  Process& p = *c.p;
  if (to.total < SIGNALFD_RECORD) {
    fail(c, EINVAL);
    return true;
  }
  Guest_Thread& self = p.threads[p.running];
  if ((pending_here(p) & s->mask) == 0) {
    int flags = fcntl(f.host, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) {
      fail(c, EAGAIN);
      return true;
    }
    wait_for_descriptors(c, NO_DEADLINE, false);
    if (!c.parked) fail(c, EINTR);
    return true;
  }
  // At most one record for each signal: a buffer of gigabytes costs no more.
  size_t room = (size_t)std::min<uint64_t>(to.total / SIGNALFD_RECORD, SIGNALS), count = 0;
  Guest_Block records(c, room * SIGNALFD_RECORD);
  for (int signal = 1; signal <= SIGNALS && count < room; signal++) {
    uint64_t bit = 1ull << (signal - 1);
    if (!(pending_here(p) & s->mask & bit)) continue;
    size_t at = count++ * SIGNALFD_RECORD;
    bool directed = self.pending & bit;
    records.put(at, 4, (uint64_t)signal);  // ssi_signo
    const Signal_Cause& cause = directed ? self.pending_cause[signal] : p.pending_cause[signal];
    records.put(at + 8, 4, (uint64_t)(int64_t)cause.code);
    records.put(at + 12, 4, signal_sender(cause));  // ssi_pid
    records.put(at + 16, 4, signal_sender(cause));  // ssi_uid
    records.put(at + 24, 4, current_tid(c));        // ssi_tid
    (directed ? self.pending : p.pending) &= ~bit;
    (directed ? self.pending_cause : p.pending_cause)[signal] = {};
  }
  if (!to.put(c, records.bytes.data(), count * SIGNALFD_RECORD)) {
    fail(c, EFAULT);
    return true;
  }
  if ((pending_here(p) & s->mask) == 0) drain(s->host);
  succeed(c, count * SIGNALFD_RECORD);
  return true;
}

// epoll_create (size) and epoll_create1 (flags).
void sys_epoll_create(Call& c) {
  uint64_t flags = 0;
  if (c.number == 236) {
    if (c.iarg(0) <= 0) {
      fail(c, EINVAL);
      return;
    }
  } else {
    flags = c.arg(0);
    if (flags & ~GUEST_O_CLOEXEC) {
      fail(c, EINVAL);
      return;
    }
  }
  adopt_source(c, epoll_create1(EPOLL_CLOEXEC), flags & GUEST_O_CLOEXEC, Fd_Source::EVENTS);
}

// Whether a host descriptor can be waited on in an event set (a regular
// file or /dev/zero cannot): asked of a set of its own, only where a call
// that fails must tell which of its errors comes first.
static bool host_can_poll(int host) {
  int probe = epoll_create1(EPOLL_CLOEXEC);
  if (probe < 0) return true;
  struct epoll_event event = {};
  bool can = epoll_ctl(probe, EPOLL_CTL_ADD, host, &event) == 0 || errno != EPERM;
  close(probe);
  return can;
}

// epoll_ctl (set, operation, descriptor, event): the event's bits are
// Linux's on every architecture; its data comes back as the program gave it.
// The checks come in Linux's order: the event read (EFAULT), the
// descriptors (EBADF), a target that cannot be waited on (EPERM), then the
// set and the operation (EINVAL).
void sys_epoll_ctl(Call& c) {
  int set_fd = c.iarg(0), op = c.iarg(1), fd = c.iarg(2);
  struct epoll_event event = {};
  if (op == GUEST_EPOLL_CTL_ADD || op == GUEST_EPOLL_CTL_MOD) {
    Guest_Block b(c, EPOLL_EVENT_SIZE);
    if (!read_block(c, c.arg(3), b)) {
      fail(c, EFAULT);
      return;
    }
    event.events = (uint32_t)b.get(0, 4);
    event.data.u64 = b.get(8, 8);
  }
  Guest_Fd* target = guest_fd(c, fd);
  if (!guest_fd(c, set_fd) || !target) {
    fail(c, EBADF);
    return;
  }
  if (target->kind != Guest_Fd::HOST) {
    fail(c, EPERM);
    return;
  }
  Fd_Source* set = guest_fd(c, set_fd)->source.get();
  if (!set || set->kind != Fd_Source::EVENTS || fd == set_fd ||
      (op != GUEST_EPOLL_CTL_ADD && op != GUEST_EPOLL_CTL_DEL && op != GUEST_EPOLL_CTL_MOD)) {
    fail(c, host_can_poll(target->host) ? EINVAL : EPERM);
    return;
  }
  int host_op = op == GUEST_EPOLL_CTL_ADD   ? EPOLL_CTL_ADD
                : op == GUEST_EPOLL_CTL_DEL ? EPOLL_CTL_DEL
                                            : EPOLL_CTL_MOD;
  if (epoll_ctl(set->host, host_op, target->host, &event) != 0) {
    fail(c, errno);
    return;
  }
  if (op == GUEST_EPOLL_CTL_DEL)
    set->watched.erase(fd);
  else
    set->watched[fd] = (uint64_t)target->host;
  succeed(c, 0);
}

// epoll_wait (set, events, most, milliseconds), epoll_pwait (..., signal
// mask, its size) and epoll_pwait2 (..., time value, signal mask, its size).
// With nothing ready the call waits as poll does.
void sys_epoll_wait(Call& c) {
  Fd_Source* set = source_arg(c, c.iarg(0), Fd_Source::EVENTS);
  if (!set) return;
  int most = c.iarg(2);
  if (most <= 0) {
    fail(c, EINVAL);
    return;
  }
  uint64_t deadline = NO_DEADLINE;
  if (c.number == 441) {
    uint64_t ns;
    if (c.arg(3)) {
      if (!read_timespec(c, c.arg(3), &ns)) return;
      deadline = deadline_after(c, ns);
    }
  } else if (c.iarg(3) >= 0) {
    deadline = deadline_after(c, (uint64_t)c.iarg(3) * 1000000);
  }
  if (!guest_can(c, c.arg(1), (uint64_t)most * EPOLL_EVENT_SIZE, true)) {
    fail(c, EFAULT);
    return;
  }
  // epoll_pwait and epoll_pwait2 wait with the mask given.
  Wait_Mask mask(c);
  if (c.number != 238 && !mask.begin(c.arg(4), c.arg(5))) return;
  std::vector<struct epoll_event> events((size_t)std::min(most, MAX_EVENTS));
  for (;;) {
    int n = epoll_wait(set->host, events.data(), (int)events.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail(c, errno);
      return;
    }
    if (n == 0) {
      bool outside = false;
      for (const auto& w : set->watched) outside |= from_outside(c, w.first);
      if (wait_for_descriptors(c, deadline, outside)) {
        wait_on_host_fds({{set->host, POLLIN}});
        continue;
      }
      if (c.parked) return;
    }
    Guest_Block out(c, (size_t)n * EPOLL_EVENT_SIZE);
    for (int i = 0; i < n; i++) {
      out.put((size_t)i * EPOLL_EVENT_SIZE, 4, events[(size_t)i].events);
      out.put((size_t)i * EPOLL_EVENT_SIZE + 8, 8, events[(size_t)i].data.u64);
    }
    guest_write(c, c.arg(1), out.bytes.data(), out.bytes.size());
    succeed(c, (uint64_t)n);
    return;
  }
}

// timerfd_create (clock, flags): the clocks all read simulated time.
void sys_timerfd_create(Call& c) {
  int clock = c.iarg(0);
  uint64_t flags = c.arg(1);
  if ((clock != 0 && clock != 1 && clock != 7 && clock != 8 && clock != 9) ||
      (flags & ~(GUEST_O_CLOEXEC | GUEST_O_NONBLOCK))) {
    fail(c, EINVAL);
    return;
  }
  int host = eventfd(0, EFD_CLOEXEC | ((flags & GUEST_O_NONBLOCK) ? EFD_NONBLOCK : 0));
  adopt_source(c, host, flags & GUEST_O_CLOEXEC, Fd_Source::TIMER);
}

// timerfd_settime (timer, flags, new setting, old setting): the count of
// expirations starts again from zero.
void sys_timerfd_settime(Call& c) {
  Fd_Source* t = source_arg(c, c.iarg(0), Fd_Source::TIMER);
  if (!t) return;
  uint64_t flags = c.arg(1);
  if (flags & ~(GUEST_TFD_TIMER_ABSTIME | GUEST_TFD_TIMER_CANCEL_ON_SET)) {
    fail(c, EINVAL);
    return;
  }
  unsigned w = c.time_word();
  uint64_t interval, value;
  if (!read_timespec(c, c.arg(2), &interval) || !read_timespec(c, c.arg(2) + 2 * w, &value)) return;
  if (c.arg(3) && !write_timer_setting(c, c.arg(3), *t)) {
    fail(c, EFAULT);
    return;
  }
  drain(t->host);
  t->interval = interval;
  if (value == 0)
    t->deadline = 0;
  else if (flags & GUEST_TFD_TIMER_ABSTIME)
    t->deadline = std::max<uint64_t>(value, 1);
  else
    t->deadline = deadline_after(c, value);
  update_sources(c);
  succeed(c, 0);
}

void sys_timerfd_gettime(Call& c) {
  Fd_Source* t = source_arg(c, c.iarg(0), Fd_Source::TIMER);
  if (!t) return;
  if (!write_timer_setting(c, c.arg(1), *t)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// signalfd (descriptor or -1, mask, its size) and signalfd4 (..., flags): a
// new set, or a new mask for a set made before. SIGKILL and SIGSTOP are never
// in a set.
void sys_signalfd(Call& c) {
  int fd = c.iarg(0);
  uint64_t flags = c.number == 313 ? c.arg(3) : 0;
  if (c.arg(2) != 8 || (flags & ~(GUEST_O_CLOEXEC | GUEST_O_NONBLOCK))) {
    fail(c, EINVAL);
    return;
  }
  uint64_t mask;
  if (!guest_signal_set(c, c.arg(1), c.arg(2), &mask)) return;
  if (fd != -1) {
    Fd_Source* s = source_arg(c, fd, Fd_Source::SIGNALS);
    if (!s) return;
    s->mask = mask;
    update_sources(c);
    succeed(c, (uint64_t)fd);
    return;
  }
  int host = eventfd(0, EFD_CLOEXEC | ((flags & GUEST_O_NONBLOCK) ? EFD_NONBLOCK : 0));
  adopt_source(c, host, flags & GUEST_O_CLOEXEC, Fd_Source::SIGNALS, mask);
  update_sources(c);
}

}  // namespace syscalls
