/* POSIX message queues: made with attributes, messages taken highest
   priority first, attributes read and changed (O_NONBLOCK), a receive that
   waits for a sender thread, a send to a full queue that waits for a
   receiver thread, time-outs, and the errors of each call. Queue names
   are the host's, so each run names its queue after its own working
   directory (a fresh one). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <mqueue.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "call_result.h"

static char name[300];
static mqd_t q;

static void nap(long ms) {
  struct timespec t = {0, ms * 1000000};
  nanosleep(&t, NULL);
}

static void* late_sender(void* arg) {
  (void)arg;
  nap(20);
  mq_send(q, "late", 4, 7);
  return NULL;
}

// What the receiver took, printed by main after joining it: the send it
// unblocks returns at the same moment, so their lines would race.
static ssize_t receiver_took;
static unsigned receiver_prio;

static void* late_receiver(void* arg) {
  (void)arg;
  char buf[64];
  nap(20);
  receiver_took = mq_receive(q, buf, sizeof buf, &receiver_prio);
  return NULL;
}

static void show_attributes(const char* when) {
  struct mq_attr a;
  if (mq_getattr(q, &a) != 0) {
    printf("%s: getattr %s\n", when, strerrorname_np(errno));
    return;
  }
  printf("%s: flags %#lx, at most %ld of %ld bytes, %ld there\n", when, (long)a.mq_flags,
         (long)a.mq_maxmsg, (long)a.mq_msgsize, (long)a.mq_curmsgs);
}

int main(void) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  char cwd[256];
  if (!getcwd(cwd, sizeof cwd)) return 1;
  const char* last = strrchr(cwd, '/');
  snprintf(name, sizeof name, "/quendalor-test-%s", last ? last + 1 : cwd);

  struct mq_attr a = {.mq_maxmsg = 3, .mq_msgsize = 64};
  q = mq_open(name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600, &a);
  printf("opened %d, close on exec %d\n", q >= 0, (fcntl(q, F_GETFD) & FD_CLOEXEC) != 0);
  result("open again exclusively", mq_open(name, O_CREAT | O_EXCL | O_RDWR, 0600, &a));
  show_attributes("made");
  result("send priority 1", mq_send(q, "one", 3, 1));
  result("send priority 5", mq_send(q, "five!", 5, 5));
  result("send priority 3", mq_send(q, "three", 5, 3));
  show_attributes("three sent");
  char buf[64], small[8];
  unsigned prio;
  for (int i = 0; i < 3; i++) {
    memset(buf, 0, sizeof buf);
    ssize_t n = mq_receive(q, buf, sizeof buf, &prio);
    printf("received %zd \"%s\" priority %u\n", n, buf, prio);
  }
  result("send too long", mq_send(q, buf, 65, 0));
  result("receive into too small a buffer", mq_receive(q, small, sizeof small, &prio));
  result("send of too high a priority", mq_send(q, "x", 1, 1u << 20));

  // Time-outs: passed, and one that runs out in an empty queue.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_nsec += 30000000;
  if (now.tv_nsec >= 1000000000) {
    now.tv_sec++;
    now.tv_nsec -= 1000000000;
  }
  result("timed receive from an empty queue", mq_timedreceive(q, buf, sizeof buf, &prio, &now));
  struct timespec bad = {0, -1};
  result("time-out out of range", mq_timedreceive(q, buf, sizeof buf, &prio, &bad));

  // A receive that waits for a sender thread; a send that waits for room.
  pthread_t t;
  pthread_create(&t, NULL, late_sender, NULL);
  memset(buf, 0, sizeof buf);
  ssize_t n = mq_receive(q, buf, sizeof buf, &prio);
  printf("waited and received %zd \"%s\" priority %u\n", n, buf, prio);
  pthread_join(t, NULL);
  for (int i = 0; i < 3; i++) mq_send(q, "fill", 4, 2);
  show_attributes("full");
  pthread_create(&t, NULL, late_receiver, NULL);
  result("send to a full queue that waits", mq_send(q, "more", 4, 4));
  pthread_join(t, NULL);
  printf("receiver took %zd bytes of priority %u\n", receiver_took, receiver_prio);

  // O_NONBLOCK by mq_setattr.
  struct mq_attr set = {.mq_flags = O_NONBLOCK}, old;
  result("setattr", mq_setattr(q, &set, &old));
  printf("old flags %#lx\n", (long)old.mq_flags);
  result("send to a full queue without waiting", mq_send(q, "x", 1, 0));
  for (int i = 0; i < 3; i++) mq_receive(q, buf, sizeof buf, &prio);
  result("receive from an empty queue without waiting", mq_receive(q, buf, sizeof buf, &prio));
  show_attributes("emptied");

  result("close", mq_close(q));
  result("send on a closed queue", mq_send(q, "x", 1, 0));
  result("unlink", mq_unlink(name));
  result("unlink again", mq_unlink(name));
  result("open of no queue", mq_open(name, O_RDWR));
  a.mq_maxmsg = 0;
  result("made with no room", mq_open(name, O_CREAT | O_RDWR, 0600, &a));
  return 0;
}
