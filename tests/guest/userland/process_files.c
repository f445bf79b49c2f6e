/* The files of /proc that describe the program itself (its command line,
   name, status and memory map) and the process settings of prctl that
   programs probe: they tell about the program, not about the simulator
   that runs it. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// The text is cut at size - 1 bytes and closed with a zero byte, so that callers can search it as
// a string. When the file can't be opened, buf keeps what it held before, which for a later call
// in main is the previous file's text.
static size_t slurp(const char* path, char* buf, size_t size) {
  FILE* f = fopen(path, "r");
  if (!f) {
    printf("%s: cannot open\n", path);
    return 0;
  }
  size_t n = fread(buf, 1, size - 1, f);
  buf[n] = 0;
  fclose(f);
  return n;
}

int main(int argc, char** argv) {
  static char buf[65536];
  size_t n = slurp("/proc/self/cmdline", buf, sizeof buf);
  printf("cmdline words:");
  // A zero byte ends each argument, so a step is the word's length plus one: for "a" and "bc" n is
  // 5 and i goes 0, 2, 5.
  for (size_t i = 0; i < n; i += strlen(buf + i) + 1)
    printf(" [%s]", i == 0 && strcmp(buf, argv[0]) == 0 ? "the program" : buf + i);
  printf("\n");
  prctl(PR_SET_NAME, "renamed");
  slurp("/proc/thread-self/comm", buf, sizeof buf);
  printf("comm %s", buf);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  sigprocmask(SIG_BLOCK, &set, NULL);
  signal(SIGUSR1, SIG_IGN);
  // Read after the mask and the ignored signal are set, so that SigBlk and SigIgn show them; bit n
  // - 1 of these masks stands for signal n.
  slurp("/proc/self/status", buf, sizeof buf);
  static const char* const keys[] = {
      "Name:", "Pid:", "PPid:", "TracerPid:", "Threads:", "SigBlk:", "SigIgn:"};
  for (unsigned k = 0; k < sizeof keys / sizeof keys[0]; k++) {
    // This takes the first match anywhere: "Pid:" also occurs inside "PPid:" and "TracerPid:", and
    // its own line is the one found because it comes before both.
    char* line = strstr(buf, keys[k]);
    printf("status %s", line ? "" : keys[k]);
    if (line) fwrite(line, 1, strcspn(line, "\n"), stdout);
    printf("\n");
  }
  printf("status has VmRSS %d\n", strstr(buf, "\nVmRSS:") != NULL);
  slurp("/proc/self/maps", buf, sizeof buf);
  int code = 0, stack = 0, heap = 0, simulator = 0;
  // The image's lines name its file: its device and serial number, and
  // where in the file each segment's pages start.
  struct stat image;
  stat(argv[0], &image);
  int image_lines = 0, same_inode = 0, later_offset = 0;
  // strtok writes a zero byte over each newline, so the searches below stay within one line.
  for (char* line = strtok(buf, "\n"); line; line = strtok(NULL, "\n")) {
    unsigned long long offset, inode;
    unsigned major_id, minor_id;
    if (strstr(line, argv[0]) &&
        sscanf(line, "%*x-%*x %*s %llx %x:%x %llu", &offset, &major_id, &minor_id, &inode) == 4) {
      image_lines++;
      same_inode +=
          inode == (unsigned long long)image.st_ino && makedev(major_id, minor_id) == image.st_dev;
      later_offset |= offset != 0 && offset % 4096 == 0;
    }
    if (strstr(line, " r-xp ") && strstr(line, argv[0])) code = 1;
    if (strstr(line, "[stack]") && strstr(line, " rw-p ")) stack = 1;
    if (strstr(line, "[heap]")) heap = 1;
    if (strstr(line, "quendalor") || strstr(line, "libc.so")) simulator = 1;
  }
  printf("maps: code %d stack %d heap %d others' %d\n", code, stack, heap, simulator);
  printf("maps: image lines of its file %d, a segment further in it %d\n",
         image_lines > 0 && same_inode == image_lines, later_offset);
  printf("write open of status: %s\n", fopen("/proc/self/status", "w") ? "opened" : "refused");
  printf("no_new_privs %d", prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0));
  // The query, the change and the second query are separate statements because the arguments of a
  // single printf have no fixed order of evaluation.
  printf(", set %d", prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0));
  printf(", now %d\n", prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0));
  printf("timer slack %d", prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
  prctl(PR_SET_TIMERSLACK, 1000, 0, 0, 0);
  printf(", set %d", prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
  // A value of 0 stands for the thread's default slack, not for no slack.
  prctl(PR_SET_TIMERSLACK, 0, 0, 0, 0);
  printf(", default again %d\n", prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
  return 0;
}
