/* File change notices (inotify) as build tools and editors use them: a
   directory watched for files made, written, renamed and removed (a
   rename's two events share a cookie), a file watched for its attributes,
   a watch removed (IN_IGNORED), watches named relative to a working
   directory the program changed to, a blocking read that waits for a
   thread's change, poll, and the errors of each call. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "call_result.h"

static const struct {
  unsigned bit;
  const char* name;
} names[] = {{IN_ACCESS, "access"},
             {IN_MODIFY, "modify"},
             {IN_ATTRIB, "attrib"},
             {IN_CLOSE_WRITE, "close_write"},
             {IN_CLOSE_NOWRITE, "close"},
             {IN_OPEN, "open"},
             {IN_MOVED_FROM, "moved_from"},
             {IN_MOVED_TO, "moved_to"},
             {IN_CREATE, "create"},
             {IN_DELETE, "delete"},
             {IN_DELETE_SELF, "delete_self"},
             {IN_IGNORED, "ignored"},
             {IN_ISDIR, "isdir"}};

// Reads what is there and prints each event: its watch (by the order the
// watches were made), its bits, its name, and whether a rename's cookie
// matches the one before.
static int watches[4];
static void show_events(int fd) {
  char buf[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  ssize_t n = read(fd, buf, sizeof buf);
  if (n < 0) {
    printf("read: %s\n", strerrorname_np(errno));
    return;
  }
  static uint32_t last_cookie;
  for (char* p = buf; p < buf + n;) {
    struct inotify_event* e = (struct inotify_event*)p;
    int which = -1;
    for (int i = 0; i < 4; i++)
      if (watches[i] == e->wd) which = i;
    printf("  watch %d:", which);
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; i++)
      if (e->mask & names[i].bit) printf(" %s", names[i].name);
    if (e->len) printf(" \"%s\"", e->name);
    if (e->cookie) printf(" cookie %s", e->cookie == last_cookie ? "same" : "new");
    last_cookie = e->cookie;
    printf("\n");
    p += sizeof *e + e->len;
  }
}

static void* maker(void* arg) {
  (void)arg;
  struct timespec t = {0, 20000000};
  nanosleep(&t, NULL);
  close(open("watched/late", O_CREAT | O_WRONLY, 0644));
  return NULL;
}

int main(void) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  mkdir("watched", 0755);
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  printf("descriptor made %d, close on exec %d\n", fd >= 0, (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  char small[8];
  result("read with nothing there", read(fd, small, sizeof small));
  watches[0] = inotify_add_watch(
      fd, "watched",
      IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY);
  printf("directory watch %d\n", watches[0]);
  int f = open("watched/one", O_CREAT | O_WRONLY, 0644);
  if (write(f, "text", 4) != 4) return 1;
  close(f);
  rename("watched/one", "watched/two");
  unlink("watched/two");
  mkdir("watched/sub", 0755);
  show_events(fd);

  // A file's attributes; the same file named again gives the same watch.
  close(open("plain", O_CREAT | O_WRONLY, 0644));
  watches[1] = inotify_add_watch(fd, "plain", IN_ATTRIB);
  printf("same watch again %d\n", inotify_add_watch(fd, "./plain", IN_ATTRIB) == watches[1]);
  chmod("plain", 0600);
  show_events(fd);
  result("read into too small a buffer", (chmod("plain", 0644), read(fd, small, sizeof small)));
  show_events(fd);
  result("rm_watch", inotify_rm_watch(fd, watches[1]));
  show_events(fd);

  // Relative to a working directory the program changed to.
  if (chdir("watched") != 0) return 1;
  watches[2] = inotify_add_watch(fd, "sub", IN_CREATE);
  close(open("sub/inner", O_CREAT | O_WRONLY, 0644));
  show_events(fd);
  result("file watched as a directory", inotify_add_watch(fd, "sub/inner", IN_ONLYDIR | IN_ATTRIB));
  result("missing file", inotify_add_watch(fd, "nowhere", IN_CREATE));
  if (chdir("..") != 0) return 1;

  // A blocking read waits for another thread's change; poll sees it.
  int blocking = inotify_init();
  watches[3] = inotify_add_watch(blocking, "watched", IN_CREATE);
  pthread_t t;
  pthread_create(&t, NULL, maker, NULL);
  show_events(blocking);
  pthread_join(t, NULL);
  close(open("watched/polled", O_CREAT | O_WRONLY, 0644));
  struct pollfd p = {blocking, POLLIN, 0};
  result("poll", poll(&p, 1, 1000));
  printf("revents %#x\n", p.revents);
  show_events(blocking);

  // Errors.
  result("empty mask", inotify_add_watch(fd, "watched", 0));
  result("not an instance", inotify_add_watch(0, "watched", IN_CREATE));
  result("no descriptor", inotify_add_watch(99, "watched", IN_CREATE));
  result("rm_watch of no watch", inotify_rm_watch(fd, 999));
  result("rm_watch of no instance", inotify_rm_watch(0, 1));
  result("init1 with unknown flags", inotify_init1(1));
  result("unreadable path", inotify_add_watch(fd, (const char*)8, IN_CREATE));
  return 0;
}
