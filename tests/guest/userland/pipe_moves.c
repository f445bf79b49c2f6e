/* splice, tee and vmsplice: a file into a pipe and back (with and without
   an offset), a pipe copied to another, the program's memory into a pipe
   and a pipe into its memory, their errors (a table of calls that fail),
   and blocking calls that wait for another thread to fill or drain the
   pipe. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "call_result.h"

// Shared by all the cases: file is "source" at its current position, and each step relies on what
// the one before left in the pipes.
static int file, in[2], out[2];

static void show_pipe(const char* what, int fd) {
  char buffer[64] = {0};
  // This waits if the pipe is empty while a write end is open, so it is called after something was
  // put in.
  long n = read(fd, buffer, sizeof buffer - 1);
  printf("  %s: %ld \"%s\"\n", what, n, n > 0 ? buffer : "");
}

static void moves(void) {
  // Offset 6 is just past "first ", so five bytes from there are "secon".
  loff_t offset = 6;
  // With an offset given, splice reads there and moves the variable on to 11, while the file's own
  // position stays 0.
  result("splice file at offset 6 into a pipe", splice(file, &offset, in[1], NULL, 5, 0));
  printf("  offset now %lld, file position %lld\n", (long long)offset,
         (long long)lseek(file, 0, SEEK_CUR));
  // tee copies without consuming: the five bytes also stay in the first pipe for the splice below.
  result("tee to the second pipe", tee(in[0], out[0] == -1 ? -1 : out[1], 64, 0));
  show_pipe("second pipe", out[0]);
  int copy = open("copy", O_RDWR | O_CREAT | O_TRUNC, 0644);
  // Without an offset the file's position is used and moved, to 5 here. 64 is a limit, and splice
  // returns with what is there.
  result("splice the pipe into a file", splice(in[0], NULL, copy, NULL, 64, 0));
  printf("  copy position %lld\n", (long long)lseek(copy, 0, SEEK_CUR));
  // Position 2 of "secon" leaves "con", three bytes up to the end of the file.
  loff_t at = 2;
  result("splice the file at 2 into a pipe", splice(copy, &at, in[1], NULL, 64, 0));
  show_pipe("pipe", in[0]);
  close(copy);

  char first[] = "vector ", second[] = "pieces";
  // The lengths leave out the closing zeros, so 7 + 6 = 13 bytes go in.
  struct iovec put[2] = {{first, 7}, {second, 6}};
  result("vmsplice two pieces into a pipe", vmsplice(in[1], put, 2, 0));
  char a[5] = {0}, b[16] = {0};
  // The 13 bytes are divided anew: "vect" fills the first piece and "or pieces" goes to the
  // second. Each array keeps a zero at its end for printing.
  struct iovec take[2] = {{a, 4}, {b, 15}};
  result("vmsplice the pipe into two pieces", vmsplice(in[0], take, 2, 0));
  printf("  \"%s\" \"%s\"\n", a, b);
  result("vmsplice of no bytes", vmsplice(in[1], take, 0, 0));
}

struct failing {
  const char* what;
  long (*call)(void);
};

// One side of a splice must be a pipe, otherwise it is EINVAL.
static long two_files(void) { return splice(file, NULL, file, NULL, 4, 0); }
// A pipe has no offsets, so giving one is ESPIPE.
static long pipe_offset(void) {
  loff_t offset = 0;
  return splice(in[0], &offset, file, NULL, 4, 0);
}
static long closed(void) { return splice(77, NULL, in[1], NULL, 4, 0); }
static long unknown_flag(void) { return splice(file, NULL, in[1], NULL, 4, 0x100); }
// The pipe is empty but its write end is open, so without the flag this would wait for ever; with
// it the answer is EAGAIN.
static long empty_nonblocking(void) {
  return splice(in[0], NULL, out[1], NULL, 4, SPLICE_F_NONBLOCK);
}
// tee needs a pipe on both sides.
static long tee_file(void) { return tee(file, out[1], 4, 0); }
static long tee_empty(void) { return tee(in[0], out[1], 4, SPLICE_F_NONBLOCK); }
static long vmsplice_file(void) {
  struct iovec v = {"x", 1};
  return vmsplice(file, &v, 1, 0);
}
static long vmsplice_flag(void) {
  struct iovec v = {"x", 1};
  return vmsplice(in[1], &v, 1, 0x10);
}
// The iovec itself is readable; the memory it points to is not mapped, so the failure is EFAULT.
static long vmsplice_unmapped(void) {
  struct iovec v = {(void*)16, 4};
  return vmsplice(in[1], &v, 1, 0);
}

// Runs after moves, which leaves both pipes empty; the two SPLICE_F_NONBLOCK rows depend on that.
static const struct failing failures[] = {
    {"splice between two files", two_files},
    {"splice with an offset for a pipe", pipe_offset},
    {"splice from a closed descriptor", closed},
    {"splice with an unknown flag", unknown_flag},
    {"splice from an empty pipe, SPLICE_F_NONBLOCK", empty_nonblocking},
    {"tee from a file", tee_file},
    {"tee from an empty pipe, SPLICE_F_NONBLOCK", tee_empty},
    {"vmsplice of a file", vmsplice_file},
    {"vmsplice with an unknown flag", vmsplice_flag},
    {"vmsplice of unmapped memory", vmsplice_unmapped},
};

/* The other thread fills an empty pipe, or drains a full one, after the
   main thread has started waiting. */
static void* writer(void* unused) {
  (void)unused;
  // volatile keeps the compiler from dropping the empty loop, which gives the main thread time to
  // block. The result is the same if it has not.
  for (volatile int i = 0; i < 200000; i++) {
  }
  write(in[1], "late bytes", 10);
  return NULL;
}

static void* drainer(void* unused) {
  (void)unused;
  for (volatile int i = 0; i < 200000; i++) {
  }
  static char buffer[1 << 16];
  long n;
  // A short read ends the loop, as one more read could wait for ever with the write end open. On a
  // pipe of 65536 bytes the first read takes it all and the second gets the late 4096.
  while ((n = read(out[0], buffer, sizeof buffer)) > 0 && n == (long)sizeof buffer) {
  }
  return NULL;
}

static void waits(void) {
  pthread_t t;
  pthread_create(&t, NULL, writer, NULL);
  int sink = open("sink", O_RDWR | O_CREAT | O_TRUNC, 0644);
  // splice returns as soon as there is something, so the answer is the 10 bytes written and not
  // 64.
  result("splice from an empty pipe another thread fills", splice(in[0], NULL, sink, NULL, 64, 0));
  pthread_join(t, NULL);
  close(sink);

  // Fill the second pipe, then give it more than it has room for.
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  // Writes of up to 4096 bytes go into a pipe whole or not at all, so filled is a multiple of the
  // block.
  static char block[4096];
  long filled = 0, n;
  while ((n = write(out[1], block, sizeof block)) > 0) filled += n;
  // Back to blocking, or the vmsplice below would fail instead of waiting for the drainer.
  fcntl(out[1], F_SETFL, 0);
  printf("pipe filled with %ld bytes\n", filled);
  pthread_create(&t, NULL, drainer, NULL);
  struct iovec v = {block, sizeof block};
  result("vmsplice into a full pipe another thread drains", vmsplice(out[1], &v, 1, 0));
  pthread_join(t, NULL);
}

int main(void) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  file = open("source", O_RDWR | O_CREAT | O_TRUNC, 0644);
  write(file, "first second third", 18);
  // The write left the position at 18; moves expects to start from 0.
  lseek(file, 0, SEEK_SET);
  pipe(in);
  pipe(out);
  moves();
  for (size_t i = 0; i < sizeof failures / sizeof failures[0]; i++)
    result(failures[i].what, failures[i].call());
  waits();
  // With the last write end closed, the empty pipe means end of file, and splice answers 0 instead
  // of waiting.
  close(in[1]);
  result("splice from an empty pipe without a writer", splice(in[0], NULL, file, NULL, 4, 0));
  unlink("source");
  unlink("copy");
  unlink("sink");
  return 0;
}
