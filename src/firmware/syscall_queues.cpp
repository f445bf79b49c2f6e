// POSIX message queues of a standalone program: host queues (the host's
// queue names) behind the program's descriptors. struct mq_attr is four
// longs (and four reserved) of the program's word size and byte order. A
// send to a full queue or a receive from an empty one that would block lets
// the program's other threads run meanwhile (a sender thread and a receiver
// thread of one program), waits on the host when none could change the
// queue (another process may), and ends at its absolute time-out in
// simulated time (CLOCK_REALTIME counts from the simulation's start).
// mq_notify is not served.
#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "firmware/syscall_internal.h"

namespace syscalls {

namespace {

// The open flags a queue takes, the same numbers on the program's
// processor as on the host's: the access mode, O_CREAT, O_EXCL,
// O_NONBLOCK and O_CLOEXEC.
constexpr uint64_t QUEUE_OPEN_FLAGS = 03 | 0100 | 0200 | 04000 | 02000000;
constexpr uint64_t GUEST_O_CLOEXEC = 02000000, GUEST_O_NONBLOCK = 04000;

// The program's struct mq_attr at ea as the host's; false with the call
// failed (EFAULT).
bool attributes_in(Call& c, uint64_t ea, struct mq_attr* a) {
  unsigned w = c.word();
  Guest_Block b(c, 4 * w);
  if (!read_block(c, ea, b)) {
    fail(c, EFAULT);
    return false;
  }
  auto word = [&](unsigned i) {
    uint64_t v = b.get(i * w, w);
    return w == 8 ? (long)v : (long)(int32_t)v;
  };
  *a = {};
  a->mq_flags = word(0);
  a->mq_maxmsg = word(1);
  a->mq_msgsize = word(2);
  a->mq_curmsgs = word(3);
  return true;
}

bool attributes_out(Call& c, uint64_t ea, const struct mq_attr& a) {
  unsigned w = c.word();
  Guest_Block b(c, 8 * w);  // with the four reserved longs, zero
  b.put(0, w, (uint64_t)a.mq_flags);
  b.put(w, w, (uint64_t)a.mq_maxmsg);
  b.put(2 * w, w, (uint64_t)a.mq_msgsize);
  b.put(3 * w, w, (uint64_t)a.mq_curmsgs);
  if (!guest_write(c, ea, b.bytes.data(), b.bytes.size())) {
    fail(c, EFAULT);
    return false;
  }
  return true;
}

// The queue descriptor of argument 0 (EBADF for none).
Guest_Fd* queue_arg(Call& c) {
  Guest_Fd* f = guest_fd(c, c.iarg(0));
  if (!f || f->kind != Guest_Fd::HOST) {
    fail(c, EBADF);
    return nullptr;
  }
  return f;
}

// The time-out of a send or receive (argument 4, an absolute time), read
// first as Linux reads it: false with the call failed.
bool queue_deadline(Call& c, uint64_t* deadline) {
  *deadline = NO_DEADLINE;
  if (!c.arg(4)) return true;
  uint64_t ns;
  if (!read_timespec(c, c.arg(4), &ns)) return false;
  *deadline = std::min(ns, NO_DEADLINE - 1);
  return true;
}

// A send to a full queue or a receive from an empty one: waits until the
// queue has room (POLLOUT) or a message (POLLIN), while other threads run;
// on the host when none could change the queue. False when the call is
// answered (ETIMEDOUT) or the thread waits (the call runs again).
bool wait_for_queue(Call& c, Guest_Fd& f, short events, uint64_t deadline) {
  struct pollfd h = {f.host, events, 0};
  if (poll(&h, 1, 0) != 0) return true;
  if (wait_for_descriptors(c, deadline, deadline == NO_DEADLINE)) {
    wait_on_host_fds({{f.host, events}});
    return true;
  }
  if (!c.parked) fail(c, ETIMEDOUT);
  return false;
}

// The host's calls never wait: their absolute time-out is long past, and a
// full or empty queue answers ETIMEDOUT (a descriptor that does not block:
// EAGAIN).
const struct timespec PAST = {0, 0};

}  // namespace

// mq_open (name without its leading slash, flags, mode, attributes).
void sys_mq_open(Call& c) {
  char name[PATH_SIZE];
  if (!read_path(c, c.arg(0), name)) return;
  uint64_t flags = c.arg(1);
  struct mq_attr a, *given = nullptr;
  if ((flags & 0100) && c.arg(3)) {  // O_CREAT with attributes
    if (!attributes_in(c, c.arg(3), &a)) return;
    given = &a;
  }
  long host = syscall(SYS_mq_open, name, (int)((flags & QUEUE_OPEN_FLAGS) | O_CLOEXEC),
                      (mode_t)(c.arg(2) & 07777), given);
  int fd = adopt_answer(c, host, flags & GUEST_O_CLOEXEC);
  if (fd < 0) return;
  succeed(c, (uint64_t)fd);
}

void sys_mq_unlink(Call& c) {
  char name[PATH_SIZE];
  if (read_path(c, c.arg(0), name)) host_result(c, syscall(SYS_mq_unlink, name));
}

// mq_timedsend (queue, message, length, priority, time-out).
void sys_mq_timedsend(Call& c) {
  uint64_t deadline;
  if (!queue_deadline(c, &deadline)) return;
  Guest_Fd* f = queue_arg(c);
  if (!f) return;
  uint64_t length = c.arg(2);
  unsigned priority = (unsigned)c.arg(3);
  struct mq_attr a;
  if (syscall(SYS_mq_getsetattr, f->host, nullptr, &a) != 0) {
    fail(c, errno);
    return;
  }
  // Longer than the queue's messages: the host's error (EMSGSIZE, or one
  // it finds first), without a buffer of the program's length.
  if (length > (uint64_t)a.mq_msgsize) {
    host_result(c, syscall(SYS_mq_timedsend, f->host, "", length, priority, &PAST));
    return;
  }
  std::vector<uint8_t> message(length);
  if (length && !guest_read(c, c.arg(1), message.data(), length)) {
    fail(c, EFAULT);
    return;
  }
  for (;;) {
    long r = syscall(SYS_mq_timedsend, f->host, message.data(), length, priority, &PAST);
    if (r == 0 || errno != ETIMEDOUT) {
      host_result(c, r);
      return;
    }
    if (!wait_for_queue(c, *f, POLLOUT, deadline)) return;
  }
}

// mq_timedreceive (queue, buffer, length, priority's place, time-out).
void sys_mq_timedreceive(Call& c) {
  uint64_t deadline;
  if (!queue_deadline(c, &deadline)) return;
  Guest_Fd* f = queue_arg(c);
  if (!f) return;
  struct mq_attr a;
  if (syscall(SYS_mq_getsetattr, f->host, nullptr, &a) != 0) {
    fail(c, errno);
    return;
  }
  // A buffer shorter than the queue's messages: the host answers EMSGSIZE.
  uint64_t length = std::min<uint64_t>(c.arg(2), (uint64_t)a.mq_msgsize);
  std::vector<uint8_t> message(length);
  unsigned priority = 0;
  long n;
  for (;;) {
    n = syscall(SYS_mq_timedreceive, f->host, message.data(), length, &priority, &PAST);
    if (n >= 0 || errno != ETIMEDOUT) break;
    if (!wait_for_queue(c, *f, POLLIN, deadline)) return;
  }
  if (n < 0) {
    fail(c, errno);
    return;
  }
  uint8_t word[4];
  to_guest(c, word, 4, priority);
  if ((n && !guest_write(c, c.arg(1), message.data(), (uint64_t)n)) ||
      (c.arg(3) && !guest_write(c, c.arg(3), word, 4))) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, (uint64_t)n);
}

// mq_getsetattr (queue, new attributes, old attributes): only O_NONBLOCK
// of mq_flags changes.
void sys_mq_getsetattr(Call& c) {
  Guest_Fd* f = queue_arg(c);
  if (!f) return;
  struct mq_attr wanted, old;
  if (c.arg(1) && !attributes_in(c, c.arg(1), &wanted)) return;
  if (c.arg(1) && (wanted.mq_flags & ~(long)GUEST_O_NONBLOCK)) {
    fail(c, EINVAL);
    return;
  }
  if (c.arg(1)) wanted.mq_flags = (wanted.mq_flags & GUEST_O_NONBLOCK) ? O_NONBLOCK : 0;
  if (syscall(SYS_mq_getsetattr, f->host, c.arg(1) ? &wanted : nullptr, &old) != 0) {
    fail(c, errno);
    return;
  }
  old.mq_flags = (old.mq_flags & O_NONBLOCK) ? (long)GUEST_O_NONBLOCK : 0;
  if (c.arg(2) && !attributes_out(c, c.arg(2), old)) return;
  succeed(c, 0);
}

}  // namespace syscalls
