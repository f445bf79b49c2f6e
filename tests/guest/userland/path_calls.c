/* Newer file calls: openat2 with its open_how block and resolve flags,
   O_TMPFILE, fchmodat2, readahead and sync_file_range, in a table of calls
   with their answers. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "call_result.h"

#ifndef SYS_openat2
/* Headers older than the call lack its number, and the calls go through syscall(), so no C library
   wrapper is needed either. */
#define SYS_openat2 437
#endif
#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

/* The first three members are the 24 bytes of the kernel's first open_how. With the extra words
   the struct has 40 bytes, so a stated size of 32 still reads inside the object. */
struct how {
  uint64_t flags, mode, resolve;
  uint64_t more[2]; /* a larger block than the first version's */
};

/* The RESOLVE_ bits of the kernel's openat2 interface, given here so that its header is not
   needed. */
enum {
  NO_XDEV = 0x01,
  NO_MAGICLINKS = 0x02,
  NO_SYMLINKS = 0x04,
  BENEATH = 0x08,
  IN_ROOT = 0x10,
};

/* Both are opened by main before the table runs; the BENEATH and IN_ROOT cases resolve their paths
   from dir. */
static int dir, pipe_ends[2];

/* openat2 of a path from `from`; an opened file's first bytes are shown. */
static long open2(int from, const char* path, uint64_t flags, uint64_t mode, uint64_t resolve,
                  size_t size, uint64_t extra) {
  /* extra lands at byte 24, just past the first version's end: a size of 24 hides it from the
     kernel, a size of 32 shows it. */
  struct how h = {flags, mode, resolve, {extra, 0}};
  long fd = syscall(SYS_openat2, from, path, &h, size);
  if (fd >= 0) {
    /* The last byte stays zero, so whatever is read prints as a string. */
    char bytes[16] = {0};
    long n = read((int)fd, bytes, sizeof bytes - 1);
    printf("  read %ld \"%s\"\n", n, n > 0 ? bytes : "");
    close((int)fd);
    /* The descriptor's number would vary with what else is open, so success is answered as 0. */
    return 0;
  }
  return fd;
}

static long plain(void) { return open2(AT_FDCWD, "file", O_RDONLY, 0, 0, 24, 0); }
/* 16 bytes end before resolve. A block shorter than the first version is refused with EINVAL. */
static long small_block(void) { return open2(AT_FDCWD, "file", O_RDONLY, 0, 0, 16, 0); }
static long large_zeros(void) { return open2(AT_FDCWD, "file", O_RDONLY, 0, 0, 32, 0); }
/* A larger block is accepted while the part the kernel does not know is zero; the 1 at byte 24
   makes it E2BIG. */
static long large_not_zero(void) { return open2(AT_FDCWD, "file", O_RDONLY, 0, 0, 32, 1); }
/* One byte more than a page of 4096. The block is all zeros, so its size is the one reason for
   E2BIG. */
static long past_a_page(void) {
  static char block[4097];
  return syscall(SYS_openat2, AT_FDCWD, "file", block, sizeof block);
}
/* Address 16 lies in the first page, which is normally not mapped, so copying the block fails with
   EFAULT. */
static long unmapped_block(void) { return syscall(SYS_openat2, AT_FDCWD, "file", (void*)16, 24); }
/* The flags of open are an int and would lose bit 40; the 64-bit field carries it to the kernel,
   which must look at the upper half too. */
static long high_flag(void) {
  return open2(AT_FDCWD, "file", O_RDONLY | (1ull << 40), 0, 0, 24, 0);
}
static long unknown_flag(void) {
  /* Octal 040000000 is bit 23. open ignores flags it does not know, while openat2 answers EINVAL. */
  return open2(AT_FDCWD, "file", O_RDONLY | 040000000, 0, 0, 24, 0);
}
/* openat2 wants a mode of 0 unless the flags can create a file; open would ignore the 0644. */
static long mode_without_create(void) { return open2(AT_FDCWD, "file", O_RDONLY, 0644, 0, 24, 0); }
/* The file is new and empty, so the read shows 0 bytes. It stays until main unlinks it. */
static long create(void) { return open2(AT_FDCWD, "made", O_RDWR | O_CREAT, 0640, 0, 24, 0); }
/* 010644 has a bit above 07777. The mode is checked before the path, so it does not matter that
   "made" exists by now. */
static long create_bad_mode(void) {
  return open2(AT_FDCWD, "made", O_RDWR | O_CREAT, 010644, 0, 24, 0);
}
static long directory_flag(void) {
  return open2(AT_FDCWD, "file", O_RDONLY | O_DIRECTORY, 0, 0, 24, 0);
}
static long unknown_resolve(void) { return open2(AT_FDCWD, "file", O_RDONLY, 0, 0x100, 24, 0); }
/* The two flags give .. and absolute paths different meanings, so together they are EINVAL. */
static long beneath_and_root(void) {
  return open2(dir, "inner", O_RDONLY, 0, BENEATH | IN_ROOT, 24, 0);
}
static long beneath_inside(void) { return open2(dir, "inner", O_RDONLY, 0, BENEATH, 24, 0); }
/* The file above dir does exist, so the refusal (EXDEV) comes from leaving dir and not from a
   missing name. */
static long beneath_up(void) { return open2(dir, "../file", O_RDONLY, 0, BENEATH, 24, 0); }
static long beneath_absolute(void) {
  return open2(dir, "/etc/passwd", O_RDONLY, 0, BENEATH, 24, 0);
}
/* Refused for its leading slash like any absolute path, even though it names a /proc file. */
static long beneath_process_file(void) {
  return open2(dir, "/proc/self/comm", O_RDONLY, 0, BENEATH, 24, 0);
}
/* dir stands in for the root, so /inner is dir/inner. */
static long in_root_absolute(void) { return open2(dir, "/inner", O_RDONLY, 0, IN_ROOT, 24, 0); }
/* At the root .. stays where it is, so both steps up are absorbed and dir/inner is opened. */
static long in_root_up(void) { return open2(dir, "../../inner", O_RDONLY, 0, IN_ROOT, 24, 0); }
/* link points to a file that can be opened, so ELOOP comes from the flag alone. */
static long no_symlinks(void) { return open2(AT_FDCWD, "link", O_RDONLY, 0, NO_SYMLINKS, 24, 0); }
static long no_symlinks_plain(void) {
  return open2(AT_FDCWD, "file", O_RDONLY, 0, NO_SYMLINKS, 24, 0);
}
/* Descriptor 77 is taken to be unused. The path is relative, so the kernel has to look at it and
   answers EBADF. */
static long closed_directory(void) { return open2(77, "inner", O_RDONLY, 0, BENEATH, 24, 0); }

/* An unnamed file in a directory: written, read back, never linked. */
static long tmpfile_open(void) {
  /* The path names the directory whose file system holds the file, and O_TMPFILE needs write
     access. */
  int fd = open(".", O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return -1;
  write(fd, "unnamed", 7);
  struct stat st;
  fstat(fd, &st);
  /* Seven bytes and no links: the file has contents but no name, and is gone once fd is closed. */
  printf("  size %lld links %ld\n", (long long)st.st_size, (long)st.st_nlink);
  close(fd);
  return 0;
}
static long tmpfile_openat2(void) {
  return open2(AT_FDCWD, ".", O_TMPFILE | O_RDWR, 0600, 0, 24, 0);
}
/* Without write access an unnamed file could not be filled, so the kernel answers EINVAL. */
static long tmpfile_read_only(void) { return open(".", O_TMPFILE | O_RDONLY, 0600); }

/* lstat shows a link's own mode, and the mask drops the file type bits; -1 marks a failed lstat. */
static long mode_of(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 ? (long)(st.st_mode & 07777) : -1;
}
/* The mode is read back with a separate call, so a change that was answered with 0 but not made
   would show. */
static long chmod2(void) {
  long r = syscall(SYS_fchmodat2, AT_FDCWD, "file", 0600, 0);
  printf("  mode %lo\n", mode_of("file"));
  return r;
}
/* Linux does not change the mode of a symbolic link, so this is EOPNOTSUPP and must not reach the
   file behind it. */
static long chmod2_link(void) {
  return syscall(SYS_fchmodat2, AT_FDCWD, "link", 0600, AT_SYMLINK_NOFOLLOW);
}
/* On a regular file the flag makes no difference. 0640 differs from the 0600 set before, so the
   change can be seen. */
static long chmod2_file_nofollow(void) {
  long r = syscall(SYS_fchmodat2, AT_FDCWD, "file", 0640, AT_SYMLINK_NOFOLLOW);
  printf("  mode %lo\n", mode_of("file"));
  return r;
}
static long chmod2_empty_path(void) {
  int fd = open("file", O_RDONLY);
  /* With AT_EMPTY_PATH the empty path means fd itself, and a descriptor opened for reading is
     enough. */
  long r = syscall(SYS_fchmodat2, fd, "", 0604, AT_EMPTY_PATH);
  close(fd);
  printf("  mode %lo\n", mode_of("file"));
  return r;
}
static long chmod2_flag(void) { return syscall(SYS_fchmodat2, AT_FDCWD, "file", 0600, 0x200); }

static long ahead(void) {
  int fd = open("file", O_RDONLY);
  long r = readahead(fd, 0, 4096);
  close(fd);
  return r;
}
/* A pipe has no page cache to read ahead into, so the answer is EINVAL. */
static long ahead_pipe(void) { return readahead(pipe_ends[0], 0, 4096); }
static long ahead_closed(void) { return readahead(77, 0, 4096); }

static long sync_range(void) {
  int fd = open("file", O_RDWR);
  /* A length of 0 means up to the end of the file. */
  long r = sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE);
  close(fd);
  return r;
}
static long sync_range_flag(void) {
  int fd = open("file", O_RDWR);
  /* The call defines the bits 1, 2 and 4, so 8 is EINVAL. */
  long r = sync_file_range(fd, 0, 0, 8);
  close(fd);
  return r;
}
static long sync_range_negative(void) {
  int fd = open("file", O_RDWR);
  long r = sync_file_range(fd, -1, 0, SYNC_FILE_RANGE_WRITE);
  close(fd);
  return r;
}
/* A pipe has no offsets to write out, which gives ESPIPE. */
static long sync_range_pipe(void) {
  return sync_file_range(pipe_ends[1], 0, 0, SYNC_FILE_RANGE_WRITE);
}

/* The rows run from top to bottom and share the files. Each fchmodat2 row leaves the owner read
   and write access, which the later O_RDWR opens need. */
static const struct {
  const char* what;
  long (*call)(void);
} calls[] = {
    {"openat2", plain},
    {"openat2 with a block of 16 bytes", small_block},
    {"openat2 with a block of 32, zeros beyond", large_zeros},
    {"openat2 with a block of 32, not zeros", large_not_zero},
    {"openat2 with a block past a page", past_a_page},
    {"openat2 with an unmapped block", unmapped_block},
    {"openat2 with a flag above 32 bits", high_flag},
    {"openat2 with an unknown flag", unknown_flag},
    {"openat2 with a mode, not creating", mode_without_create},
    {"openat2 O_CREAT", create},
    {"openat2 O_CREAT with a mode past 07777", create_bad_mode},
    {"openat2 O_DIRECTORY of a file", directory_flag},
    {"openat2 with an unknown resolve flag", unknown_resolve},
    {"openat2 RESOLVE_BENEATH with RESOLVE_IN_ROOT", beneath_and_root},
    {"openat2 RESOLVE_BENEATH inside", beneath_inside},
    {"openat2 RESOLVE_BENEATH of ..", beneath_up},
    {"openat2 RESOLVE_BENEATH of an absolute path", beneath_absolute},
    {"openat2 RESOLVE_BENEATH of /proc/self/comm", beneath_process_file},
    {"openat2 RESOLVE_IN_ROOT of an absolute path", in_root_absolute},
    {"openat2 RESOLVE_IN_ROOT of ../..", in_root_up},
    {"openat2 RESOLVE_NO_SYMLINKS of a link", no_symlinks},
    {"openat2 RESOLVE_NO_SYMLINKS of a file", no_symlinks_plain},
    {"openat2 from a closed directory", closed_directory},
    {"open O_TMPFILE", tmpfile_open},
    {"openat2 O_TMPFILE", tmpfile_openat2},
    {"open O_TMPFILE read-only", tmpfile_read_only},
    {"fchmodat2", chmod2},
    {"fchmodat2 AT_SYMLINK_NOFOLLOW of a link", chmod2_link},
    {"fchmodat2 AT_SYMLINK_NOFOLLOW of a file", chmod2_file_nofollow},
    {"fchmodat2 AT_EMPTY_PATH", chmod2_empty_path},
    {"fchmodat2 with an unknown flag", chmod2_flag},
    {"readahead", ahead},
    {"readahead of a pipe", ahead_pipe},
    {"readahead of a closed descriptor", ahead_closed},
    {"sync_file_range", sync_range},
    {"sync_file_range with an unknown flag", sync_range_flag},
    {"sync_file_range at a negative offset", sync_range_negative},
    {"sync_file_range of a pipe", sync_range_pipe},
};

int main(void) {
  /* Line buffering lets finished lines out even when the output goes to a file or a pipe. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  /* A fixed umask makes the modes of created files the same whatever the caller's umask was. */
  umask(022);
  int fd = open("file", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  write(fd, "outer", 5);
  close(fd);
  symlink("file", "link");
  mkdir("dir", 0755);
  fd = open("dir/inner", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  write(fd, "inner", 5);
  close(fd);
  dir = open("dir", O_RDONLY | O_DIRECTORY);
  pipe(pipe_ends);
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; i++)
    result(calls[i].what, calls[i].call());
  /* The inner file goes first, since rmdir takes an empty directory only. */
  unlink("dir/inner");
  rmdir("dir");
  unlink("made");
  unlink("link");
  unlink("file");
  return 0;
}
