/* /proc/self/maps of a dynamically linked program names each region by the
   file it was read from: the program's, its dynamic linker's (AT_BASE) and
   a library's (printf); each named line's device and inode are its file's. */
#include <stdio.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

/* The file of the line that holds an address: its last path element. */
static const char* file_of(unsigned long address) {
  static char name[4096];
  FILE* maps = fopen("/proc/self/maps", "r");
  char line[4200];
  const char* found = "(none)";
  while (maps && fgets(line, sizeof line, maps)) {
    unsigned long start, end;
    char* path = strchr(line, '/');
    if (sscanf(line, "%lx-%lx", &start, &end) != 2 || address < start || address >= end) continue;
    if (!path) break;
    path[strcspn(path, "\n")] = 0;
    snprintf(name, sizeof name, "%s", strrchr(path, '/') + 1);
    found = name;
    break;
  }
  if (maps) fclose(maps);
  return found;
}

int main(void) {
  printf("main is in %s\n", file_of((unsigned long)main));
  printf("printf is in %s\n", file_of((unsigned long)printf));
  printf("AT_BASE is in %s\n", file_of(getauxval(AT_BASE)));
  FILE* maps = fopen("/proc/self/maps", "r");
  char line[4200];
  int named = 0, wrong = 0;
  while (maps && fgets(line, sizeof line, maps)) {
    unsigned major_id, minor_id;
    unsigned long inode;
    char* path = strchr(line, '/');
    if (!path || sscanf(line, "%*x-%*x %*s %*x %x:%x %lu", &major_id, &minor_id, &inode) != 3)
      continue;
    path[strcspn(path, "\n")] = 0;
    struct stat st;
    named++;
    if (stat(path, &st) != 0 || st.st_ino != inode || major(st.st_dev) != major_id ||
        minor(st.st_dev) != minor_id) {
      printf("not its file's: %s", line);
      wrong++;
    }
  }
  printf("%s named lines, %d not their files'\n", named > 3 ? "several" : "few", wrong);
  return 0;
}
