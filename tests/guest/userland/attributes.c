/* Extended attributes as cp -a, tar and rsync use them: set, read, list and
   remove, by path, by path without following a symbolic link and by
   descriptor, with sizes, flags and errors (a table of calls), then a
   relative path after chdir. With "namespaces", the trusted and security
   namespaces as an unprivileged user meets them. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "call_result.h"

enum op { SET, GET, LIST, REMOVE };
/* PATH follows a symbolic link to its target, LINK uses the l variants that act on the link
   itself, and FD uses the f variants on an open descriptor. */
enum how { PATH, LINK, FD };

struct call {
  const char* what;
  enum op op;
  enum how how;
  const char* file; /* FD: opened for the call; NULL: a closed descriptor */
  const char* name;
  const char* value; /* SET: the bytes given */
  long size;         /* SET: the value's length; else the buffer's (at most 128) */
  int flags;
};

/* Makes the one call that op and how select and returns its raw result, with errno as that call
   left it. For GET and LIST the buffer must hold at least k->size bytes. */
static long do_call(const struct call* k, char* buffer) {
  int fd = -1;
  /* Descriptor 99 stands for a closed one: the program opens only a few files and closes each
     again, so the call is expected to fail with EBADF. */
  if (k->how == FD) fd = k->file ? open(k->file, O_RDONLY) : 99;
  long r;
  int error;
  switch (k->op) {
    case SET:
      r = k->how == PATH   ? setxattr(k->file, k->name, k->value, k->size, k->flags)
          : k->how == LINK ? lsetxattr(k->file, k->name, k->value, k->size, k->flags)
                           : fsetxattr(fd, k->name, k->value, k->size, k->flags);
      break;
    case GET:
      r = k->how == PATH   ? getxattr(k->file, k->name, buffer, k->size)
          : k->how == LINK ? lgetxattr(k->file, k->name, buffer, k->size)
                           : fgetxattr(fd, k->name, buffer, k->size);
      break;
    case LIST:
      r = k->how == PATH   ? listxattr(k->file, buffer, k->size)
          : k->how == LINK ? llistxattr(k->file, buffer, k->size)
                           : flistxattr(fd, buffer, k->size);
      break;
    default:
      r = k->how == PATH   ? removexattr(k->file, k->name)
          : k->how == LINK ? lremovexattr(k->file, k->name)
                           : fremovexattr(fd, k->name);
  }
  /* The close below may change errno, so the value from the attribute call is kept across it. */
  error = errno;
  /* The test of k->file keeps the made-up descriptor 99 from being closed. */
  if (k->file && fd >= 0) close(fd);
  errno = error;
  return r;
}

/* qsort passes pointers to the array's elements, which are themselves char pointers, hence the
   double indirection. */
static int by_name(const void* a, const void* b) {
  return strcmp(*(const char* const*)a, *(const char* const*)b);
}

/* The bytes a call read: a value in hexadecimal, a list as its names in
   order (file systems list them in orders of their own). */
static void show(const struct call* k, const char* buffer, long n) {
  /* A size of 0 only asks for the length: the call returns a positive count but writes nothing, so
     there are no bytes to show. A negative n is a failed call. */
  if (n <= 0 || k->size == 0) return;
  if (k->op == GET) {
    printf("  value");
    /* The cast keeps a byte such as 0xff from being sign-extended to ffffffff where char is
       signed. */
    for (long i = 0; i < n; i++) printf(" %02x", (unsigned char)buffer[i]);
    printf("\n");
  } else if (k->op == LIST) {
    const char* names[64];
    size_t count = 0;
    /* The list is a run of names, each ended by a NUL. For user.colour followed by user.raw, at
       goes from 0 to 12 and then to 21, where the list ends. A name takes at least two bytes with
       its NUL, so a 128-byte buffer cannot hold more than 64. */
    for (long at = 0; at < n && count < 64; at += (long)strlen(buffer + at) + 1)
      names[count++] = buffer + at;
    qsort(names, count, sizeof names[0], by_name);
    for (size_t i = 0; i < count; i++) printf("  name %s\n", names[i]);
  }
}

/* Rows run in table order on the same files, so a row sees the attributes that earlier rows set or
   removed. */
static void run(const struct call* table, size_t count) {
  for (size_t i = 0; i < count; i++) {
    /* This size is the limit for the size field of the GET and LIST rows, which is passed on to
       the kernel unchecked. */
    char buffer[128];
    memset(buffer, 0, sizeof buffer);
    long n = do_call(&table[i], buffer);
    result(table[i].what, n);
    show(&table[i], buffer, n);
  }
}

/* Filled in by main before the table runs: "user." and 294 times n make 299 bytes, over Linux's
   limit of 255 for a name. The last byte stays 0 and ends the string. */
static char long_name[300];
/* One byte more than the 65536 that Linux accepts as a value; the contents do not matter, so it
   stays zero. */
static char big_value[65537];

/* The order of the rows matters. The first sets user.colour to blue, so XATTR_CREATE then finds it
   there and must fail, while XATTR_REPLACE changes it to green; the later get through the link
   thus reads the five bytes 67 72 65 65 6e. Inserting or moving a row can change the results of
   those after it. */
static const struct call calls[] = {
    {"set user.colour", SET, PATH, "file", "user.colour", "blue", 4, 0},
    {"get it", GET, PATH, "file", "user.colour", NULL, 64, 0},
    {"get its length", GET, PATH, "file", "user.colour", NULL, 0, 0},
    {"get into 2 bytes", GET, PATH, "file", "user.colour", NULL, 2, 0},
    {"set with XATTR_CREATE, there", SET, PATH, "file", "user.colour", "red", 3, XATTR_CREATE},
    {"set with XATTR_REPLACE, missing", SET, PATH, "file", "user.none", "x", 1, XATTR_REPLACE},
    {"set with XATTR_REPLACE", SET, PATH, "file", "user.colour", "green", 5, XATTR_REPLACE},
    {"set with an unknown flag", SET, PATH, "file", "user.colour", "x", 1, 4},
    {"set bytes with a NUL", SET, PATH, "file", "user.raw", "a\0\xff\x80", 4, 0},
    {"get them", GET, PATH, "file", "user.raw", NULL, 64, 0},
    {"set an empty value", SET, PATH, "file", "user.empty", "", 0, 0},
    {"get it", GET, PATH, "file", "user.empty", NULL, 64, 0},
    {"get a missing one", GET, PATH, "file", "user.none", NULL, 64, 0},
    {"get of a missing file", GET, PATH, "no-such-file", "user.colour", NULL, 64, 0},
    {"get with an empty name", GET, PATH, "file", "", NULL, 64, 0},
    {"set with a name of 299 bytes", SET, PATH, "file", long_name, "x", 1, 0},
    {"set a value of 65537 bytes", SET, PATH, "file", "user.big", big_value, 65537, 0},
    {"set without a namespace", SET, PATH, "file", "colour", "x", 1, 0},
    {"list", LIST, PATH, "file", NULL, NULL, 128, 0},
    {"list's length", LIST, PATH, "file", NULL, NULL, 0, 0},
    {"list into 4 bytes", LIST, PATH, "file", NULL, NULL, 4, 0},
    {"get through the link", GET, PATH, "link", "user.colour", NULL, 64, 0},
    {"lget of the link's own", GET, LINK, "link", "user.colour", NULL, 64, 0},
    {"lset on the link", SET, LINK, "link", "user.colour", "x", 1, 0},
    {"llist of the link", LIST, LINK, "link", NULL, NULL, 128, 0},
    {"lget of the file", GET, LINK, "file", "user.colour", NULL, 64, 0},
    {"fset", SET, FD, "file", "user.size", "10", 2, 0},
    {"fget", GET, FD, "file", "user.size", NULL, 64, 0},
    {"flist", LIST, FD, "file", NULL, NULL, 128, 0},
    {"fremove", REMOVE, FD, "file", "user.size", NULL, 0, 0},
    {"fget of a closed descriptor", GET, FD, NULL, "user.size", NULL, 64, 0},
    {"set on a directory", SET, PATH, "dir", "user.kind", "dir", 3, 0},
    {"get it", GET, PATH, "dir", "user.kind", NULL, 64, 0},
    {"remove", REMOVE, PATH, "file", "user.raw", NULL, 0, 0},
    {"remove again", REMOVE, PATH, "file", "user.raw", NULL, 0, 0},
    {"lremove on the link", REMOVE, LINK, "link", "user.colour", NULL, 0, 0},
    {"list after", LIST, PATH, "file", NULL, NULL, 128, 0},
};

/* As an unprivileged user: the trusted namespace is not there, the
   security namespace is not the user's to change. */
static const struct call namespaces[] = {
    {"set trusted.a", SET, PATH, "file", "trusted.a", "x", 1, 0},
    {"get trusted.a", GET, PATH, "file", "trusted.a", NULL, 64, 0},
    {"get trusted.a of a missing file", GET, PATH, "no-such-file", "trusted.a", NULL, 64, 0},
    {"remove trusted.a", REMOVE, PATH, "file", "trusted.a", NULL, 0, 0},
    {"set security.a", SET, PATH, "file", "security.a", "x", 1, 0},
    {"fset security.a", SET, FD, "file", "security.a", "x", 1, 0},
    {"remove security.a", REMOVE, PATH, "file", "security.a", NULL, 0, 0},
    {"list", LIST, PATH, "file", NULL, NULL, 128, 0},
};

/* Address 16 lies in the first page, which is normally not mapped. Being volatile, the pointer is
   loaded at each use, so the compiler cannot reason from its constant value. */
static char* volatile unmapped = (char*)16;

/* Relies on the calls table having left user.colour on the file: without the attribute, the first
   get would fail for that reason before it reached the bad buffer. */
static void faults(void) {
  result("get into an unmapped buffer", getxattr("file", "user.colour", unmapped, 64));
  /* With size 0 no buffer is needed, so the name is the only bad pointer here. */
  result("get with an unmapped name", getxattr("file", unmapped, NULL, 0));
  result("set from an unmapped value", setxattr("file", "user.colour", unmapped, 4, 0));
  result("list into an unmapped buffer", listxattr("file", unmapped, 64));
}

/* A relative path from a working directory the program changed to. */
static void relative(void) {
  mkdir("dir/inner", 0755);
  close(open("dir/inner/file", O_CREAT | O_WRONLY, 0644));
  symlink("file", "dir/inner/link");
  /* From here on "file" and "link" mean the ones in dir/inner, not those of the same names that
     main made. */
  chdir("dir/inner");
  result("set after chdir", setxattr("file", "user.here", "yes", 3, 0));
  /* The stored value is three bytes without a NUL; the zeroed buffer ends the string for the
     printf below. */
  char buffer[16] = {0};
  result("get through the link", getxattr("link", "user.here", buffer, sizeof buffer));
  printf("  %s\n", buffer);
  /* Linux keeps user attributes on regular files and directories only, so the link has none of its
     own even though its target does. */
  result("lget of the link's own", lgetxattr("link", "user.here", buffer, sizeof buffer));
  result("get from ../..", getxattr("../../file", "user.colour", buffer, sizeof buffer));
  /* Both the paths below and main's own clean-up are relative to the starting directory. The link
     and the file go first because rmdir needs an empty directory. */
  chdir("../..");
  unlink("dir/inner/link");
  unlink("dir/inner/file");
  rmdir("dir/inner");
}

int main(int argc, char** argv) {
  /* Line buffering sends out each finished line even when stdout is a pipe or a file, so the
     results so far survive if a later call kills the program. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  memset(long_name, 'n', sizeof long_name - 1);
  memcpy(long_name, "user.", 5);
  /* Only the file's existence matters, so the descriptor is closed at once; the FD rows open it
     again for themselves. */
  close(open("file", O_CREAT | O_WRONLY, 0644));
  symlink("file", "link");
  mkdir("dir", 0755);
  if (argc > 1 && strcmp(argv[1], "namespaces") == 0) {
    run(namespaces, sizeof namespaces / sizeof namespaces[0]);
  } else {
    run(calls, sizeof calls / sizeof calls[0]);
    faults();
    relative();
  }
  /* Removing the files also removes their attributes. A file left behind would be reused by the
     next run, since the open has no O_EXCL, and its old attributes would show up in the lists. */
  unlink("link");
  unlink("file");
  rmdir("dir");
  return 0;
}
