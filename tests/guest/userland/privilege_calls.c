/* Calls whose answers depend on privilege, as an unprivileged user meets
   them (libcap's capget and capset, setfsuid, chroot, the host name, the
   clock and its discipline, the kernel log), mlock2, and sched_getattr and
   sched_setattr; a table of calls with their answers. */
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/fsuid.h>
#include <sys/klog.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

#include "call_result.h"

// The header is read and also written: for a version it does not know, the kernel stores the one
// it prefers.
struct cap_header {
  uint32_t version;
  int pid;
};
// Version 3 uses two groups of three words (effective, permitted, inheritable), for the lower and
// the upper 32 capabilities. Version 1 uses the first group.
static uint32_t cap_data[6];

// Without data the kernel gets NULL, which makes capget a question about the version.
static long capability(long number, uint32_t version, int pid, int with_data) {
  struct cap_header h = {version, pid};
  long r = syscall(number, &h, with_data ? cap_data : NULL);
  if (h.version != version) printf("  version written back %#x\n", h.version);
  return r;
}
static long cap_get_v3(void) {
  // Words the kernel does not write would show as ffffffff, apart from the zeros of empty sets.
  memset(cap_data, 0xff, sizeof cap_data);
  long r = capability(SYS_capget, 0x20080522, 0, 1);
  printf("  sets %x %x %x %x %x %x\n", cap_data[0], cap_data[1], cap_data[2], cap_data[3],
         cap_data[4], cap_data[5]);
  return r;
}
static long cap_get_v1(void) { return capability(SYS_capget, 0x19980330, getpid(), 1); }
static long cap_get_probe(void) { return capability(SYS_capget, 0x20080522, 0, 0); }
// An unknown version with data is EINVAL; the same version without data, in the next case,
// succeeds. Both write the preferred version back.
static long cap_get_unknown(void) { return capability(SYS_capget, 0x12345678, 0, 1); }
static long cap_get_unknown_probe(void) { return capability(SYS_capget, 0x12345678, 0, 0); }
static long cap_get_negative(void) { return capability(SYS_capget, 0x20080522, -1, 1); }
// 99999 is taken to be no running process, which gives ESRCH.
static long cap_get_missing(void) { return capability(SYS_capget, 0x20080522, 99999, 1); }
static long cap_get_unmapped(void) { return syscall(SYS_capget, (void*)16, cap_data); }
// Giving up capabilities needs no privilege, so this is allowed.
static long cap_set_empty(void) {
  memset(cap_data, 0, sizeof cap_data);
  return capability(SYS_capset, 0x20080522, 0, 1);
}
// Sets the bit in the effective and the permitted word. A process cannot add to its permitted set,
// so it is EPERM.
static long cap_set_raise(void) {
  memset(cap_data, 0, sizeof cap_data);
  cap_data[0] = cap_data[1] = 1u << 21;  // CAP_SYS_ADMIN
  return capability(SYS_capset, 0x20080522, 0, 1);
}
static long cap_set_other(void) {
  memset(cap_data, 0, sizeof cap_data);
  return capability(SYS_capset, 0x20080522, 99999, 1);
}
static long cap_set_unknown(void) { return capability(SYS_capset, 0x12345678, 0, 1); }

/* setfsuid answers the id before: the user's own. */
static long fsuid(void) { return setfsuid(-1) == (int)getuid() ? 0 : 1; }
// setfsuid reports no failure, so a second call with -1, which is no valid id, reads back whether
// the 0 was taken.
static long fsuid_other(void) {
  setfsuid(0);
  return setfsuid(-1) == (int)getuid() ? 0 : -1;
}
static long fsgid(void) { return setfsgid(getgid()) == (int)getgid() ? 0 : 1; }
static long root_dir(void) { return chroot("/"); }
// The path is looked up before the privilege is checked, so this is ENOENT and the file below
// ENOTDIR, while / gets as far as EPERM.
static long root_missing(void) { return chroot("no-such-directory"); }
static long root_file(void) { return chroot("/proc/self/exe"); }
// The length is counted without a closing zero. With privilege the name would really change, so
// the table is meant for an ordinary user.
static long host_name(void) { return sethostname("simulated", 9); }
static long domain_name(void) { return setdomainname("simulated", 9); }
static long time_of_day(void) {
  struct timeval tv = {1000, 0};
  // Called directly because a C library may build settimeofday on clock_settime, and the kernel's
  // own call would go untested.
  return syscall(SYS_settimeofday, &tv, NULL);
}
static long time_of_day_bad(void) {
  // Microseconds end at 999999. The range is checked before the privilege, so this is EINVAL and
  // not EPERM.
  struct timeval tv = {1000, 1000000};
  return syscall(SYS_settimeofday, &tv, NULL);
}
static long time_of_day_unmapped(void) { return syscall(SYS_settimeofday, (void*)16, NULL); }
static long clock_set(void) {
  struct timespec ts = {1000, 0};
  return clock_settime(CLOCK_REALTIME, &ts);
}
// The monotonic clock cannot be set by anyone: EINVAL, whatever the privilege.
static long clock_set_monotonic(void) {
  struct timespec ts = {1000, 0};
  return clock_settime(CLOCK_MONOTONIC, &ts);
}
static long clock_set_bad(void) {
  struct timespec ts = {1000, 1000000000};
  return clock_settime(CLOCK_REALTIME, &ts);
}
// modes says which fields to change, and 0 just reads. Success is the clock's state, which may be
// above 0, so the test is for r >= 0.
static long adjust(unsigned modes) {
  struct timex t;
  memset(&t, 0, sizeof t);
  t.modes = modes;
  long r = adjtimex(&t);
  if (r >= 0)
    printf(
        "  status %#x maxerror %ld esterror %ld constant %ld precision %ld tolerance %ld tick "
        "%ld\n",
        t.status, (long)t.maxerror, (long)t.esterror, (long)t.constant, (long)t.precision,
        (long)t.tolerance, (long)t.tick);
  return r;
}
static long adjust_read(void) { return adjust(0); }
// The frequency asked for is 0, but asking to set it at all needs privilege.
static long adjust_frequency(void) { return adjust(ADJ_FREQUENCY); }
static long adjust_offset_read(void) { return adjust(ADJ_OFFSET_SS_READ); }
// This bit qualifies the single-shot adjustment and is EINVAL without it.
static long adjust_old_without_single_shot(void) { return adjust(0x8000); }
// The clock exists but has no adjustment, EOPNOTSUPP; an unknown clock, as in the next case, is
// EINVAL.
static long adjust_monotonic(void) {
  struct timex t;
  memset(&t, 0, sizeof t);
  return clock_adjtime(CLOCK_MONOTONIC, &t);
}
static long adjust_unknown_clock(void) {
  struct timex t;
  memset(&t, 0, sizeof t);
  return clock_adjtime(99, &t);
}
static long adjust_unmapped(void) { return syscall(SYS_adjtimex, (void*)16); }
// Asking for the size needs no buffer, hence NULL and 0.
static long kernel_log_size(void) { return klogctl(10, NULL, 0); }
static long hang_up(void) { return vhangup(); }
static long accounting(void) { return acct(NULL); }

static char lockable[4096];
// Flag 1 locks pages as they are first touched instead of loading them all now.
static long lock2(void) { return syscall(SYS_mlock2, lockable, sizeof lockable, 1); }
static long lock2_flag(void) { return syscall(SYS_mlock2, lockable, sizeof lockable, 2); }

// The kernel's sched_attr as 32-bit words: size, policy, two of flags, nice, priority, then from
// word 6 the three 64-bit times. Its 80 bytes leave room past the 56 that are asked for.
static uint32_t attr[20];
static long set_attr(uint32_t size, uint32_t policy, uint64_t flags, int32_t nice,
                     uint32_t priority) {
  memset(attr, 0, sizeof attr);
  attr[0] = size;
  attr[1] = policy;
  memcpy(&attr[2], &flags, 8);
  attr[4] = (uint32_t)nice;
  attr[5] = priority;
  long r = syscall(SYS_sched_setattr, 0, attr, 0);
  // For a size it does not accept, the kernel stores the size it knows in the first word.
  if (r < 0 && errno == E2BIG) printf("  size written back %u\n", attr[0]);
  return r;
}
static long get_attr_sized(uint32_t size) {
  // The filling shows where the kernel stopped: with a size of 56, word 14 must still be
  // 0xeeeeeeee.
  memset(attr, 0xee, sizeof attr);
  long r = syscall(SYS_sched_getattr, 0, attr, size, 0);
  if (r == 0)
    printf("  size %u policy %u nice %d priority %u, word after %#x\n", attr[0], attr[1],
           (int32_t)attr[4], attr[5], attr[size / 4]);
  return r;
}
static long get_attr(void) { return get_attr_sized(56); }
static long get_attr_first_version(void) { return get_attr_sized(48); }
// Less than the 48 bytes of the first version is EINVAL.
static long get_attr_small(void) { return get_attr_sized(40); }
static long get_attr_flag(void) { return syscall(SYS_sched_getattr, 0, attr, 56, 1); }
static long get_attr_missing(void) { return syscall(SYS_sched_getattr, 99999, attr, 56, 0); }
static long set_nice_up(void) { return set_attr(56, 0, 0, 5, 0); }
// Raising nice to 5 was free, but going back down to 1 needs privilege or a raised limit, so this
// depends on the case before.
static long set_nice_down(void) { return set_attr(56, 0, 0, 1, 0); }
// Most later cases ask for nice 6 as well, so that lowering nice is not what they are refused for.
static long set_batch(void) { return set_attr(48, 3, 0, 6, 0); }
// The flag asks to keep the present nice value. If the -20 were taken, the sched_getattr row that
// follows would show it.
static long set_keep_params(void) { return set_attr(56, 0, 0x10, -20, 0); }
static long set_fifo(void) { return set_attr(56, 1, 0, 0, 10); }
// A deadline policy with all times 0 is invalid before any privilege is looked at.
static long set_deadline(void) { return set_attr(56, 6, 0, 0, 0); }
static long set_deadline_valid(void) {
  // Called to fill attr; its failure is expected and ignored. The times then go in at word 6 and
  // the call is repeated.
  set_attr(56, 6, 0, 0, 0);
  // Runtime may not exceed the deadline, nor the deadline the period: 10, 30 and 30 ms pass, which
  // leaves privilege as the reason to refuse.
  uint64_t times[3] = {10000000, 30000000, 30000000};  // runtime, deadline, period
  memcpy(&attr[6], times, sizeof times);
  return syscall(SYS_sched_setattr, 0, attr, 0);
}
static long set_unknown_policy(void) { return set_attr(56, 7, 0, 0, 0); }
// SCHED_OTHER takes no priority but 0.
static long set_priority_other(void) { return set_attr(56, 0, 0, 6, 3); }
// The clamp values lie after the first 48 bytes, so a block of that size cannot carry them.
static long set_clamp_small(void) { return set_attr(48, 0, 0x20, 6, 0); }
static long set_unknown_flag(void) { return set_attr(56, 0, 0x100, 6, 0); }
// Too small for the first version: unlike sched_getattr this is E2BIG, with the known size written
// back.
static long set_small(void) { return set_attr(20, 0, 0, 6, 0); }
static long set_large_not_zero(void) {
  memset(attr, 0, sizeof attr);
  attr[0] = 64;
  attr[4] = 6;
  // The last word of the 64 bytes, past the 56 of the known block; a kernel that knows no more
  // than those must refuse it if not zero.
  attr[15] = 1;
  long r = syscall(SYS_sched_setattr, 0, attr, 0);
  if (r < 0 && errno == E2BIG) printf("  size written back %u\n", attr[0]);
  return r;
}
static long scheduler(void) { return sched_getscheduler(0); }

// The order matters: the scheduling rows change this process, and the repeated sched_getattr rows
// show what the ones before them left.
static const struct {
  const char* what;
  long (*call)(void);
} calls[] = {
    {"capget version 3", cap_get_v3},
    {"capget version 1 of the program", cap_get_v1},
    {"capget without data", cap_get_probe},
    {"capget of an unknown version", cap_get_unknown},
    {"capget of an unknown version without data", cap_get_unknown_probe},
    {"capget of process -1", cap_get_negative},
    {"capget of no process", cap_get_missing},
    {"capget of an unmapped header", cap_get_unmapped},
    {"capset of empty sets", cap_set_empty},
    {"capset raising a capability", cap_set_raise},
    {"capset of another process", cap_set_other},
    {"capset of an unknown version", cap_set_unknown},
    {"setfsuid -1, the user's id", fsuid},
    {"setfsuid 0 leaves it", fsuid_other},
    {"setfsgid, the group's id", fsgid},
    {"chroot /", root_dir},
    {"chroot of a missing directory", root_missing},
    {"chroot of a file", root_file},
    {"sethostname", host_name},
    {"setdomainname", domain_name},
    {"settimeofday", time_of_day},
    {"settimeofday of a million microseconds", time_of_day_bad},
    {"settimeofday from unmapped memory", time_of_day_unmapped},
    {"clock_settime CLOCK_REALTIME", clock_set},
    {"clock_settime CLOCK_MONOTONIC", clock_set_monotonic},
    {"clock_settime of a billion nanoseconds", clock_set_bad},
    {"adjtimex reading", adjust_read},
    {"adjtimex ADJ_FREQUENCY", adjust_frequency},
    {"adjtimex ADJ_OFFSET_SS_READ", adjust_offset_read},
    {"adjtimex ADJ_ADJTIME alone", adjust_old_without_single_shot},
    {"clock_adjtime CLOCK_MONOTONIC", adjust_monotonic},
    {"clock_adjtime of an unknown clock", adjust_unknown_clock},
    {"adjtimex of an unmapped block", adjust_unmapped},
    {"klogctl SYSLOG_ACTION_SIZE_BUFFER", kernel_log_size},
    {"vhangup", hang_up},
    {"acct", accounting},
    {"mlock2 MLOCK_ONFAULT", lock2},
    {"mlock2 with an unknown flag", lock2_flag},
    {"sched_getattr", get_attr},
    {"sched_getattr of the first version's size", get_attr_first_version},
    {"sched_getattr of 40 bytes", get_attr_small},
    {"sched_getattr with a flag", get_attr_flag},
    {"sched_getattr of no process", get_attr_missing},
    {"sched_setattr nice 5", set_nice_up},
    {"sched_setattr nice 1", set_nice_down},
    {"sched_setattr SCHED_BATCH nice 6", set_batch},
    {"sched_getattr", get_attr},
    {"sched_getscheduler", scheduler},
    {"sched_setattr SCHED_FLAG_KEEP_PARAMS", set_keep_params},
    {"sched_getattr", get_attr},
    {"sched_setattr SCHED_FIFO", set_fifo},
    {"sched_setattr SCHED_DEADLINE without times", set_deadline},
    {"sched_setattr SCHED_DEADLINE", set_deadline_valid},
    {"sched_setattr of an unknown policy", set_unknown_policy},
    {"sched_setattr SCHED_OTHER at priority 3", set_priority_other},
    {"sched_setattr clamping in a first-version block", set_clamp_small},
    {"sched_setattr with an unknown flag", set_unknown_flag},
    {"sched_setattr of 20 bytes", set_small},
    {"sched_setattr of 64 bytes, not zeros", set_large_not_zero},
};

int main(void) {
  // Keeps the detail lines of the cases and their results coming out line by line, also into a
  // pipe.
  setvbuf(stdout, NULL, _IOLBF, 0);
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; i++)
    result(calls[i].what, calls[i].call());
  return 0;
}
