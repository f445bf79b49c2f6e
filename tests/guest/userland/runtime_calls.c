/* Calls that runtimes and libraries make about the process itself:
   membarrier, personality, pidfd_open and pidfd_send_signal, ioprio_get
   and ioprio_set, the protection-key calls, and mincore, msync and madvise
   over the image, the heap, the stack and mappings; a table of calls with
   their answers. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/uio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "call_result.h"

#ifndef SYS_pidfd_open
/* For headers that do not define the number themselves. */
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

/* The commands below are the kernel's numbers, one bit each apart from the query, 0. The answer is
   passed on as it is: -1 with errno set when the kernel refuses. */
static long barrier(int command, unsigned flags) {
  return syscall(SYS_membarrier, command, flags, 0);
}
static long query(void) { return barrier(0, 0); }
static long query_flags(void) { return barrier(0, 1); }
static long global(void) { return barrier(1, 0); }
static long global_expedited(void) { return barrier(2, 0); }
/* Needs register_private to have run in this process. The table calls it three times: before any
   registration, after that of SYNC_CORE alone, which does not count for it, and after its own. */
static long private_expedited(void) { return barrier(8, 0); }
static long register_private(void) { return barrier(16, 0); }
static long sync_core(void) { return barrier(32, 0); }
static long register_sync_core(void) { return barrier(64, 0); }
static long rseq_barrier(void) { return barrier(128, 0); }
/* With flag 1 the third argument names a processor, here 0; without the flag the kernel ignores
   it. */
static long rseq_on_cpu(void) { return syscall(SYS_membarrier, 128, 1, 0); }
static long rseq_other_flag(void) { return barrier(128, 2); }
/* Answers with a mask of the registrations made so far, so its two places in the table, before and
   after the first one, give different views. */
static long registrations(void) { return barrier(512, 0); }
static long unknown_command(void) { return barrier(1024, 0); }

/* A successful call answers with the personality that was in force before it. The value 0xffffffff
   changes nothing, so it serves as a query; persona_back therefore returns the 0x0040000 set by
   persona_no_randomize, not the 0 it sets. */
static long persona(unsigned value) { return syscall(SYS_personality, value); }
static long persona_query(void) { return persona(0xffffffff); }
static long persona_no_randomize(void) { return persona(0x0040000); }
static long persona_back(void) { return persona(0); }

/* A running total that is not reset between calls: after one delivery from pid_signal and one from
   pid_signal_info it stands at 2. */
static volatile int usr1_seen;
static void on_usr1(int signal) {
  (void)signal;
  usr1_seen++;
}
/* Both stay -1 until pid_open and pid_open_thread_flag fill them, so those two must come in the
   table before the calls that use the descriptors. */
static int pidfd = -1, thread_pidfd = -1;
static pid_t worker_tid;

static long pid_open(void) {
  pidfd = (int)syscall(SYS_pidfd_open, getpid(), 0);
  /* Answers 0 instead of the descriptor, whose number depends on what else is open. */
  return pidfd < 0 ? -1 : 0;
}
static long pid_poll(void) {
  struct pollfd p = {pidfd, POLLIN, 0};
  /* A pidfd becomes readable when its process ends, so for the running program this finds nothing,
     and the time-out of 0 keeps it from waiting. */
  return poll(&p, 1, 0);
}
static long pid_signal(void) {
  long r = syscall(SYS_pidfd_send_signal, pidfd, SIGUSR1, NULL, 0);
  printf("  handler ran %d time(s)\n", usr1_seen);
  return r;
}
/* Signal 0 delivers nothing; the kernel just checks that the target exists and may be signalled. */
static long pid_signal_zero(void) { return syscall(SYS_pidfd_send_signal, pidfd, 0, NULL, 0); }
static long pid_signal_info(void) {
  siginfo_t info;
  memset(&info, 0, sizeof info);
  info.si_signo = SIGUSR1;
  info.si_code = SI_QUEUE;
  long r = syscall(SYS_pidfd_send_signal, pidfd, SIGUSR1, &info, 0);
  printf("  handler ran %d time(s)\n", usr1_seen);
  return r;
}
/* The block names SIGUSR2 while the call sends SIGUSR1. The kernel wants the two to agree and
   refuses with EINVAL, so the handler's count must not rise. */
static long pid_signal_wrong_signo(void) {
  siginfo_t info;
  memset(&info, 0, sizeof info);
  info.si_signo = SIGUSR2;
  info.si_code = SI_QUEUE;
  return syscall(SYS_pidfd_send_signal, pidfd, SIGUSR1, &info, 0);
}
static long pid_signal_flag(void) { return syscall(SYS_pidfd_send_signal, pidfd, 0, NULL, 8); }
/* Descriptor 1 is open but is no pidfd, which is a different case from a closed descriptor. */
static long pid_signal_not_pidfd(void) { return syscall(SYS_pidfd_send_signal, 1, 0, NULL, 0); }
static long pid_signal_bad_signal(void) {
  return syscall(SYS_pidfd_send_signal, pidfd, 65, NULL, 0);
}
static long pid_open_flag(void) { return syscall(SYS_pidfd_open, getpid(), 1); }
static long pid_open_zero(void) { return syscall(SYS_pidfd_open, 0, 0); }
/* Relies on no process having the id 99999, as does io_get_missing. */
static long pid_open_missing(void) { return syscall(SYS_pidfd_open, 99999, 0); }
/* worker_tid is a thread but not the leader of its process, so without the flag the kernel refuses
   it. */
static long pid_open_thread(void) { return syscall(SYS_pidfd_open, worker_tid, 0); }
static long pid_open_thread_flag(void) {
  /* PIDFD_THREAD has the same value as O_EXCL; kernels that know it accept the id of any thread. */
  thread_pidfd = (int)syscall(SYS_pidfd_open, worker_tid, O_EXCL);
  return thread_pidfd < 0 ? -1 : 0;
}
static long pid_signal_thread(void) {
  return syscall(SYS_pidfd_send_signal, thread_pidfd, 0, NULL, 0);
}

/* In these calls the first argument says what the second one names: 1 a process, 2 a process
   group. An id of 0 means the caller. */
static long io_get(void) { return syscall(SYS_ioprio_get, 1, 0); }
static long io_set(int value) { return syscall(SYS_ioprio_set, 1, 0, value); }
/* A priority is the class shifted left by 13 with the level in the low bits: class 2, level 3 is
   16384 + 3 = 16387. */
static long io_set_best_effort(void) { return io_set(2 << 13 | 3); }
static long io_set_idle(void) { return io_set(3 << 13); }
static long io_set_real_time(void) { return io_set(1 << 13 | 1); }
static long io_set_unknown_class(void) { return io_set(5 << 13); }
/* Class 0 means no class and allows no level but 0, so the value 1 is refused. */
static long io_set_none_with_level(void) { return io_set(1); }
static long io_get_which(void) { return syscall(SYS_ioprio_get, 7, 0); }
static long io_get_missing(void) { return syscall(SYS_ioprio_get, 1, 99999); }
static long io_get_group(void) { return syscall(SYS_ioprio_get, 2, 0); }

static char* page;
static long key_alloc(void) { return syscall(SYS_pkey_alloc, 0, 0); }
static long key_alloc_flags(void) { return syscall(SYS_pkey_alloc, 1, 0); }
static long key_alloc_rights(void) { return syscall(SYS_pkey_alloc, 0, 8); }
static long key_free(void) { return syscall(SYS_pkey_free, 1); }
/* Key -1 means no key: the call then acts as a plain mprotect. */
static long key_protect_none(void) {
  return syscall(SYS_pkey_mprotect, page, 4096, PROT_READ | PROT_WRITE, -1);
}
/* By the table's order this comes after key_free, so key 1 is not allocated at this point, whether
   or not pkey_alloc gave it out before. */
static long key_protect(void) { return syscall(SYS_pkey_mprotect, page, 4096, PROT_READ, 1); }

static char* three; /* three pages, the middle one unmapped */
/* Two pages long so that a whole aligned page lies inside it wherever it starts: rounding up skips
   at most 4095 bytes, and 4095 + 4096 is still below 8192. */
static char image_data[8192];
static unsigned char vector[4];
/* The vector is filled with 9, which mincore does not write here, to tell its answers from old
   contents. With a length of 0 the call succeeds without storing anything, so "first page 9" is
   printed. The comparison with vector keeps the bad address of core_unmapped_vector from being
   read here. */
static long core(void* at, size_t length, unsigned char* out) {
  memset(vector, 9, sizeof vector);
  long r = mincore(at, length, out);
  if (r == 0 && out == vector) printf("  first page %d\n", vector[0]);
  return r;
}
static long core_mapping(void) { return core(three, 4096, vector); }
/* A length counts in whole pages, so 100 bytes ask about one page and fill one byte of the vector. */
static long core_partial_length(void) { return core(three, 100, vector); }
static long core_unaligned(void) { return core(three + 1, 4096, vector); }
static long core_hole(void) { return core(three, 3 * 4096, vector); }
static long core_after_hole(void) { return core(three + 2 * 4096, 4096, vector); }
static long core_unmapped_vector(void) { return core(three, 4096, (unsigned char*)16); }
static long core_zero(void) { return core(three + 4096, 0, vector); }
static long core_stack(void) {
  char here;
  return core((void*)((uintptr_t)&here & ~(uintptr_t)4095), 4096, vector);
}
static long core_image(void) {
  /* Rounds up to a page boundary: an array at 0x5010 gives 0x6000. */
  return core((void*)(((uintptr_t)image_data + 4095) & ~(uintptr_t)4095), 4096, vector);
}

/* Rounds down to the start of the page, since msync refuses an address that is not page-aligned:
   0x5010 gives 0x5000. */
static void* page_of(void* p) { return (void*)((uintptr_t)p & ~(uintptr_t)4095); }
static long sync_stack(void) {
  char here;
  return msync(page_of(&here), 4096, MS_ASYNC);
}
static long sync_image(void) { return msync(page_of(image_data + 4096), 4096, MS_SYNC); }
static long sync_heap(void) {
  char* p = malloc(64);
  long r = msync(page_of(p), 4096, MS_ASYNC);
  free(p);
  return r;
}
static long sync_hole(void) { return msync(three + 4096, 4096, MS_ASYNC); }
static long sync_across_hole(void) { return msync(three, 3 * 4096, MS_ASYNC); }
static long sync_mapping(void) { return msync(three, 4096, MS_SYNC); }

static long advise_hole(void) {
  three[0] = 1;
  three[2 * 4096] = 2;
  /* Linux carries on past the unmapped page and reports ENOMEM at the end. Both outer pages are
     dropped all the same, so the 1 and the 2 written above read as 0 although the call fails. */
  long r = madvise(three, 3 * 4096, MADV_DONTNEED);
  printf("  bytes after %d %d\n", three[0], three[2 * 4096]);
  return r;
}
static long advise_unmapped(void) { return madvise(three + 4096, 4096, MADV_NORMAL); }
static long advise_unknown(void) { return madvise(three, 4096, 999); }
static long advise_five(void) { return madvise(three, 4096, 5); }
static long advise_free(void) { return madvise(three, 4096, MADV_FREE); }
/* MADV_REMOVE needs a shared mapping with something behind it, and this one is private and
   anonymous. */
static long advise_remove(void) { return madvise(three, 4096, MADV_REMOVE); }
static long advise_dontfork(void) { return madvise(three, 4096, MADV_DONTFORK); }
/* The address lies in the unmapped page, but a length of 0 covers no page, so there is nothing to
   refuse. */
static long advise_none(void) { return madvise(three + 4096, 0, MADV_NORMAL); }

/* Run from top to bottom, and the order is part of the test: registrations, the personality, the
   descriptors, the I/O priority and the keys carry over from one row to the next. Rows that occur
   again, such as "ioprio_get", show the state left by the row before them. Moving a row can change
   the answers of those after it. */
static const struct {
  const char* what;
  long (*call)(void);
} calls[] = {
    {"membarrier QUERY", query},
    {"membarrier QUERY with a flag", query_flags},
    {"membarrier GLOBAL", global},
    {"membarrier GLOBAL_EXPEDITED", global_expedited},
    {"membarrier PRIVATE_EXPEDITED, not registered", private_expedited},
    {"membarrier GET_REGISTRATIONS", registrations},
    {"membarrier REGISTER_PRIVATE_EXPEDITED_SYNC_CORE", register_sync_core},
    {"membarrier GET_REGISTRATIONS", registrations},
    {"membarrier PRIVATE_EXPEDITED_SYNC_CORE", sync_core},
    {"membarrier PRIVATE_EXPEDITED, still not ready", private_expedited},
    {"membarrier REGISTER_PRIVATE_EXPEDITED", register_private},
    {"membarrier PRIVATE_EXPEDITED", private_expedited},
    {"membarrier PRIVATE_EXPEDITED_RSEQ, not registered", rseq_barrier},
    {"membarrier PRIVATE_EXPEDITED_RSEQ on a processor", rseq_on_cpu},
    {"membarrier PRIVATE_EXPEDITED_RSEQ, another flag", rseq_other_flag},
    {"membarrier of an unknown command", unknown_command},
    {"personality query", persona_query},
    {"personality ADDR_NO_RANDOMIZE", persona_no_randomize},
    {"personality query", persona_query},
    {"personality back", persona_back},
    {"pidfd_open of the program", pid_open},
    {"poll of it", pid_poll},
    {"pidfd_send_signal SIGUSR1", pid_signal},
    {"pidfd_send_signal 0", pid_signal_zero},
    {"pidfd_send_signal with an information block", pid_signal_info},
    {"pidfd_send_signal with another signal's block", pid_signal_wrong_signo},
    {"pidfd_send_signal with an unknown flag", pid_signal_flag},
    {"pidfd_send_signal through stdout", pid_signal_not_pidfd},
    {"pidfd_send_signal of signal 65", pid_signal_bad_signal},
    {"pidfd_open with an unknown flag", pid_open_flag},
    {"pidfd_open of 0", pid_open_zero},
    {"pidfd_open of no process", pid_open_missing},
    {"pidfd_open of a thread", pid_open_thread},
    {"pidfd_open of a thread, PIDFD_THREAD", pid_open_thread_flag},
    {"pidfd_send_signal 0 to the thread", pid_signal_thread},
    {"ioprio_get", io_get},
    {"ioprio_set best effort 3", io_set_best_effort},
    {"ioprio_get", io_get},
    {"ioprio_get of the process group", io_get_group},
    {"ioprio_set idle", io_set_idle},
    {"ioprio_get", io_get},
    {"ioprio_set real time", io_set_real_time},
    {"ioprio_set of an unknown class", io_set_unknown_class},
    {"ioprio_set of no class with a level", io_set_none_with_level},
    {"ioprio_get of an unknown kind", io_get_which},
    {"ioprio_get of no process", io_get_missing},
    {"pkey_alloc", key_alloc},
    {"pkey_alloc with a flag", key_alloc_flags},
    {"pkey_alloc with unknown rights", key_alloc_rights},
    {"pkey_free", key_free},
    {"pkey_mprotect with key -1", key_protect_none},
    {"pkey_mprotect with key 1", key_protect},
    {"mincore of a mapping", core_mapping},
    {"mincore of part of a page", core_partial_length},
    {"mincore at an unaligned address", core_unaligned},
    {"mincore across an unmapped page", core_hole},
    {"mincore after it", core_after_hole},
    {"mincore into an unmapped vector", core_unmapped_vector},
    {"mincore of no bytes", core_zero},
    {"mincore of the stack", core_stack},
    {"mincore of the image", core_image},
    {"msync of the stack", sync_stack},
    {"msync of the image", sync_image},
    {"msync of the heap", sync_heap},
    {"msync of an unmapped page", sync_hole},
    {"msync across it", sync_across_hole},
    {"msync of a mapping", sync_mapping},
    {"madvise MADV_DONTNEED across an unmapped page", advise_hole},
    {"madvise of an unmapped page", advise_unmapped},
    {"madvise of unknown advice", advise_unknown},
    {"madvise of advice 5", advise_five},
    {"madvise MADV_FREE", advise_free},
    {"madvise MADV_REMOVE of private memory", advise_remove},
    {"madvise MADV_DONTFORK", advise_dontfork},
    {"madvise of no bytes", advise_none},
};

/* A second thread that lives while the calls run: it tells its id through
   one pipe and ends when the other brings it a byte. */
static int ready[2], quit[2];
static void* worker(void* unused) {
  (void)unused;
  /* Stored before the byte is written: main starts the table after reading that byte, so the calls
     that use worker_tid find it set. */
  worker_tid = (pid_t)syscall(SYS_gettid);
  write(ready[1], "r", 1);
  char byte;
  /* Blocks until main has finished the table, which keeps the thread's id valid for the calls that
     name it. */
  read(quit[0], &byte, 1);
  return NULL;
}

/* With "random": bytes of /dev/urandom and /dev/random, read, read again,
   read as a vector, at an offset and through a copy of the descriptor,
   and getrandom's: a run prints the same bytes every time. */
static void show_bytes(const char* what, const unsigned char* bytes, long n) {
  printf("%s: %ld", what, n);
  /* A failed read passes -1 as n, and then the loop prints no bytes. */
  for (long i = 0; i < n; i++) printf(" %02x", bytes[i]);
  printf("\n");
}

static void random_reads(void) {
  unsigned char a[8], b[8];
  int u = open("/dev/urandom", O_RDONLY), r = open("/dev/random", O_RDONLY);
  /* The read fills a before show_bytes starts, in whatever order the arguments are evaluated,
     because a is passed as a pointer. */
  show_bytes("urandom", a, read(u, a, 8));
  show_bytes("urandom again", b, read(u, b, 8));
  /* Must come before the readv below, which overwrites both buffers. */
  printf("  differ: %d\n", memcmp(a, b, 8) != 0);
  struct iovec v[2] = {{a, 3}, {b, 5}};
  long n = readv(r, v, 2);
  /* The vector fills a with 3 bytes before b gets any. A full read of 8 shows 3 and 5; a short one
     of 2 would show 2 and -1, with no bytes for the second piece. */
  show_bytes("random readv, first piece", a, n < 3 ? n : 3);
  show_bytes("random readv, second piece", b, n - 3);
  show_bytes("pread", a, pread(u, a, 8, 100));
  int copy = dup(u);
  show_bytes("through dup", a, read(copy, a, 8));
  show_bytes("getrandom", a, getrandom(a, 8, 0));
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (argc > 1 && strcmp(argv[1], "random") == 0) {
    random_reads();
    return 0;
  }
  /* Must precede the table: without a handler, the SIGUSR1 sent by pid_signal would end the
     program. */
  signal(SIGUSR1, on_usr1);
  page = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  three = mmap(NULL, 3 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  /* Writing to the outer pages brings them into memory, so that mincore has resident pages to
     report. */
  three[0] = 1;
  three[2 * 4096] = 1;
  /* The three pages are mapped as one and then split, which is what puts the outer two exactly
     8192 bytes apart with the hole between them. */
  munmap(three + 4096, 4096);
  /* Brings a page of the array into memory. For an array at 0x5010 it is the page at 0x6000, the
     one that core_image and sync_image ask about. */
  image_data[4096] = 1;
  pipe(ready);
  pipe(quit);
  pthread_t t;
  pthread_create(&t, NULL, worker, NULL);
  char byte;
  read(ready[0], &byte, 1);
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; i++)
    result(calls[i].what, calls[i].call());
  /* Without this byte the worker would stay in its read and the join would not return. */
  write(quit[1], "q", 1);
  pthread_join(t, NULL);
  return 0;
}
