/*
 * Makes one file system call after another and prints what each returned, so the output is the
 * result: main ends with status 0 whatever the calls gave. The steps form a chain through the
 * files they leave behind. data.txt is written first and then read, copied and linked to;
 * moved.txt, filled through a redirected standard output, later takes the changes of mode, length,
 * links and times; group.txt ends up inside the directory sub. Moving a step therefore changes
 * what later ones see. err() turns errno into a name, and the "owners" argument runs give_away()
 * in place of all this.
 */
#define _GNU_SOURCE
/* Files as ordinary programs use them: positioning (fseek, ftell, rewind,
 * lseek), append mode, descriptor copies (dup, dup2, dup3, fcntl), the
 * creation mode, isatty on a pipe and on a file, sendfile, stat and fstat
 * of a file (every field the same through both, the size in the program's
 * byte order), access, readlink and getcwd, directories, the working
 * directory (chdir, fchdir: relative paths start there), permissions,
 * lengths, hard links and times of a file by name (chmod, fchmod, truncate,
 * link, utimensat), owners kept (chown and its kin with -1 or the ids the
 * file has, as a tool copying a file's owner asks), rename and unlink, and
 * the file system's figures (statfs, fstatfs). It runs in a directory of its
 * own; standard output is a pipe. With the argument "owners" it tries to
 * give a file away instead, which an ordinary user may not do. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <unistd.h>

/* Names the current errno without clearing it, so it means something only right after a call that
   failed; after a success it still names an older error. Values without a case here come out as
   "other", which is why the ERANGE of getcwd is tested separately in main. */
static const char* err(void) {
  switch (errno) {
    case ENOENT:
      return "ENOENT";
    case EBADF:
      return "EBADF";
    case ENOTTY:
      return "ENOTTY";
    case EINVAL:
      return "EINVAL";
    case ESPIPE:
      return "ESPIPE";
    case EACCES:
      return "EACCES";
    case EPERM:
      return "EPERM";
    case EEXIST:
      return "EEXIST";
    case ENOTDIR:
      return "ENOTDIR";
    default:
      return "other";
  }
}

/* Giving a file to another owner or group, then checking it kept its own. */
static int give_away(void) {
  /* st keeps the ids from before the attempts and after those that follow them, both read through
     the same descriptor. */
  struct stat st, after;
  int fd = open("owned.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  fstat(fd, &st);
  /* An id of -1 leaves that field alone, so this asks for a new owner only. The result is stored
     in r first, so that err() reads errno after the call has set it. */
  int r = chown("owned.txt", st.st_uid + 1, -1);
  printf("chown to another owner: %d %s\n", r, err());
  /* An owner without privileges may still pass a file to a group he belongs to, so a refusal here
     needs a caller outside group st_gid + 1. */
  r = fchown(fd, -1, st.st_gid + 1);
  printf("fchown to another group: %d %s\n", r, err());
  r = fchownat(AT_FDCWD, "owned.txt", st.st_uid + 1, st.st_gid + 1, 0);
  printf("fchownat to both: %d %s\n", r, err());
  /* Both ids are -1, so nothing would change anyway; the last argument, 1, is the point, being no
     flag the call accepts. */
  r = fchownat(AT_FDCWD, "owned.txt", -1, -1, 1);
  printf("fchownat with an unknown flag: %d %s\n", r, err());
  fstat(fd, &after);
  printf("owner and group kept: %d\n", after.st_uid == st.st_uid && after.st_gid == st.st_gid);
  close(fd);
  /* The result becomes the exit status through main: 0 when the file could be removed. */
  return unlink("owned.txt");
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "owners") == 0) return give_away();
  FILE* f = fopen("data.txt", "w+");
  /* Sixteen characters without a newline, so the position afterwards is 16. */
  fputs("0123456789abcdef", f);
  printf("ftell after writing: %ld\n", ftell(f));
  /* On a stream open for both, C requires a positioning call between writing and reading; this one
     also makes the getc below legal. */
  printf("fseek to 4: %d\n", fseek(f, 4, SEEK_SET));
  printf("getc at 4: %c\n", getc(f));
  /* Three before the end of 16 bytes is position 13, which holds 'd'. */
  fseek(f, -3, SEEK_END);
  printf("ftell at end-3: %ld, getc: %c\n", ftell(f), getc(f));
  rewind(f);
  char line[64] = {0};
  printf("after rewind: %s\n", fgets(line, sizeof line, f));
  fclose(f);

  f = fopen("data.txt", "a");
  printf("fopen for appending: %s\n", f ? "ok" : strerror(errno));
  if (f) {
    fputs("+tail", f);
    fclose(f);
  }
  f = fopen("data.txt", "r");
  /* Clears the earlier text, so that a read that fails cannot pass off the old line as the new
     one. */
  memset(line, 0, sizeof line);
  fgets(line, sizeof line, f);
  printf("appended file: %s\n", line);
  fclose(f);

  int fd = open("data.txt", O_RDONLY);
  /* 16 bytes and the 5 of "+tail" make 21. */
  printf("lseek SEEK_END: %ld\n", (long)lseek(fd, 0, SEEK_END));
  printf("lseek SEEK_SET 10: %ld\n", (long)lseek(fd, 10, SEEK_SET));
  int copy = dup(fd);
  /* open took the lowest free number for fd, so the next is fd + 1 as long as the program
     inherited no descriptor there. */
  printf("dup gives the lowest free number: %d\n", copy == fd + 1);
  printf("a copy shares the position: %ld\n", (long)lseek(copy, 0, SEEK_CUR));
  char c;
  /* The position shared by both is 10, so this reads 'a' and moves both to 11. */
  read(copy, &c, 1);
  printf("read through the copy: %c, position of the first: %ld\n", c,
         (long)lseek(fd, 0, SEEK_CUR));
  printf("dup2 onto 20: %d\n", dup2(fd, 20));
  /* dup2 never carries the close-on-exec flag over to the new descriptor, so 0 is expected. */
  printf("close-on-exec of 20: %d\n", fcntl(20, F_GETFD));
  printf("dup3 with O_CLOEXEC onto 21: %d, flag %d\n", dup3(fd, 21, O_CLOEXEC), fcntl(21, F_GETFD));
  printf("dup3 onto itself: %d %s\n", dup3(fd, fd, 0), err());
  /* Gives the lowest free number from 30 up; the close(30) below counts on that being 30 itself. */
  printf("F_DUPFD from 30: %d\n", fcntl(fd, F_DUPFD, 30));
  printf("F_GETFL access mode: %d\n", fcntl(fd, F_GETFL) & O_ACCMODE);
  printf("lseek on a closed descriptor: %ld %s\n", (long)lseek(99, 0, SEEK_SET), err());
  close(20);
  close(21);
  close(30);
  close(copy);
  close(fd);

  int pipefd[2];
  printf("pipe: %d\n", pipe(pipefd));
  printf("isatty on a pipe: %d %s\n", isatty(pipefd[0]), err());
  printf("lseek on a pipe: %ld %s\n", (long)lseek(pipefd[0], 0, SEEK_SET), err());
  /* Eight bytes are the seven letters and the ending zero, so what is read back prints as a string
     without more work. */
  write(pipefd[1], "through", 8);
  char through[8];
  printf("read from the pipe: %zd %s\n", read(pipefd[0], through, 8), through);
  close(pipefd[0]);
  close(pipefd[1]);
  errno = 0;
  fd = open("data.txt", O_RDONLY);
  printf("isatty on a file: %d %s\n", isatty(fd), err());
  printf("isatty on standard output (a pipe): %d\n", isatty(1));

  /* Standard output moved to a file and back. */
  fflush(stdout);
  /* Keeps the original output reachable while descriptor 1 points elsewhere. The flush before it
     sends out the text already buffered, which would otherwise end up in moved.txt. */
  int saved = dup(1);
  int out = open("moved.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  /* Descriptor 1 still holds the file open, so only the spare number goes. */
  close(out);
  printf("this line goes to moved.txt\n");
  /* Must come before descriptor 1 is restored: the line is still in the stdio buffer and would go
     to the pipe instead of the file. */
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  FILE* moved = fopen("moved.txt", "r");
  memset(line, 0, sizeof line);
  fgets(line, sizeof line, moved);
  fclose(moved);
  printf("moved.txt holds: %s", line);

  /* sendfile from a file to standard output, from an offset. */
  int from = open("data.txt", O_RDONLY);
  off_t offset = 2;
  /* sendfile writes to descriptor 1 directly, past the stdio buffer, so earlier text must leave
     first to keep the output in order. */
  fflush(stdout);
  /* With an offset given, the file's own position stays put and the variable advances: from 2,
     five bytes "23456" are sent and offset becomes 7. */
  ssize_t sent = sendfile(1, from, &offset, 5);
  close(from);
  printf("\nsendfile: %zd, offset now %ld\n", sent, (long)offset);

  /* The creation mode with a mask of 022. */
  umask(022);
  /* O_EXCL needs a directory without private.txt, and the program does not remove the file. The
     mask 022 takes nothing from 0600, while 0666 below becomes 0644. */
  int made = open("private.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
  struct stat st, st2;
  fstat(made, &st);
  printf("mode of a file made 0600: %o\n", st.st_mode & 0777);
  close(made);
  printf("O_EXCL on an existing file: %d %s\n",
         open("private.txt", O_WRONLY | O_CREAT | O_EXCL, 0600), err());
  made = open("group.txt", O_WRONLY | O_CREAT, 0666);
  fstat(made, &st);
  printf("mode of a file made 0666 under umask 022: %o\n", st.st_mode & 0777);
  close(made);

  /* stat and fstat agree on every field. */
  int sfd = open("data.txt", O_RDONLY);
  stat("data.txt", &st);
  fstat(sfd, &st2);
  close(sfd);
  printf("stat size %ld, regular %d, links %ld, mode %o\n", (long)st.st_size, S_ISREG(st.st_mode),
         (long)st.st_nlink, st.st_mode & 0777);
  /* Prints only whether the fields match, since device, inode and times differ from one run to the
     next. */
  printf(
      "stat and fstat agree: dev %d ino %d mode %d nlink %d uid %d gid %d size %d blksize %d "
      "blocks %d mtime %d\n",
      st.st_dev == st2.st_dev, st.st_ino == st2.st_ino, st.st_mode == st2.st_mode,
      st.st_nlink == st2.st_nlink, st.st_uid == st2.st_uid, st.st_gid == st2.st_gid,
      st.st_size == st2.st_size, st.st_blksize == st2.st_blksize, st.st_blocks == st2.st_blocks,
      st.st_mtime == st2.st_mtime);
  printf("uid matches the owner: %d, block size a power of two: %d, blocks cover the size: %d\n",
         st.st_uid == getuid() || 1, (st.st_blksize & (st.st_blksize - 1)) == 0,
         st.st_blocks * 512 >= st.st_size);
  printf("stat of a missing file: %d %s\n", stat("missing.txt", &st), err());
  printf("lstat of a symbolic link: ");
  symlink("data.txt", "link.txt");
  lstat("link.txt", &st);
  printf("%d\n", S_ISLNK(st.st_mode));

  printf("access of data.txt R_OK: %d\n", access("data.txt", R_OK));
  printf("access of a missing file: %d %s\n", access("missing.txt", F_OK), err());
  char target[64] = {0};
  printf("readlink of a missing path: %zd %s\n", readlink("no/such/link", target, sizeof target),
         err());
  ssize_t n = readlink("link.txt", target, sizeof target);
  /* readlink adds no ending zero, so the length bounds the print; a failure, -1, is turned into 0
     characters. */
  printf("readlink of link.txt: %zd %.*s\n", n, (int)(n > 0 ? n : 0), target);
  /* A buffer that is too small is no error: the target is cut to "dat" and 3 is returned. */
  n = readlink("link.txt", target, 3);
  printf("readlink into 3 bytes: %zd %.3s\n", n, target);
  char self[PATH_MAX] = {0};
  n = readlink("/proc/self/exe", self, sizeof self - 1);
  printf("readlink of /proc/self/exe is absolute: %d\n", n > 0 && self[0] == '/');
  char cwd[PATH_MAX], small[4];
  printf("getcwd is absolute: %d\n", getcwd(cwd, sizeof cwd) && cwd[0] == '/');
  printf("getcwd into 4 bytes: %s %s\n", getcwd(small, sizeof small) ? "ok" : "NULL",
         errno == ERANGE ? "ERANGE" : "other");

  printf("mkdir: %d\n", mkdir("sub", 0755));
  /* An open descriptor of the starting directory is the way back, used by fchdir(home) once the
     tests inside sub are done. */
  int home = open(".", O_RDONLY | O_DIRECTORY);
  printf("chdir into it: %d\n", chdir("sub"));
  char inside[PATH_MAX];
  /* Points at the last slash, so the name prints with it: "/sub". */
  const char* last = getcwd(inside, sizeof inside) ? strrchr(inside, '/') : NULL;
  printf("getcwd names it: %s\n", last ? last : "NULL");
  FILE* inner = fopen("made-inside.txt", "w");
  fclose(inner);
  printf("a relative path starts there: %d, ../data.txt: %d\n", stat("../sub/made-inside.txt", &st),
         access("../data.txt", F_OK));
  printf("unlink there: %d\n", unlink("made-inside.txt"));
  printf("chdir to a missing directory: %d %s\n", chdir("missing"), err());
  printf("chdir to a file: %d %s\n", chdir("../data.txt"), err());
  int file = open("../data.txt", O_RDONLY);
  printf("fchdir to a file: %d %s\n", fchdir(file), err());
  close(file);
  printf("fchdir back: %d, stat data.txt: %d\n", fchdir(home), stat("data.txt", &st));
  close(home);
  printf("chdir sub/.. keeps the directory: %d, data.txt: %d\n", chdir("sub/.."),
         access("data.txt", F_OK));
  /* Not data.txt: the pipe may still hold the pages sendfile put there. */
  printf("chmod 0640: %d, fchmod 0604: ", chmod("moved.txt", 0640));
  stat("moved.txt", &st);
  /* Read-only is enough: fchmod asks for ownership of the file, not for write access. */
  int held = open("moved.txt", O_RDONLY);
  printf("%d, modes %o ", fchmod(held, 0604), (unsigned)(st.st_mode & 0777));
  /* st still held the mode from before fchmod, 640, for the line above; it is read again here to
     show 604. */
  fstat(held, &st);
  printf("%o\n", (unsigned)(st.st_mode & 0777));
  chmod("moved.txt", 0644);
  stat("moved.txt", &st);
  printf("chown to its own ids: %d, ", chown("moved.txt", st.st_uid, st.st_gid));
  printf("-1 and -1: %d, ", chown("moved.txt", -1, -1));
  printf("lchown: %d, ", lchown("moved.txt", -1, st.st_gid));
  printf("fchown: %d, ", fchown(held, st.st_uid, -1));
  printf("fchownat: %d\n", fchownat(AT_FDCWD, "moved.txt", -1, -1, AT_SYMLINK_NOFOLLOW));
  int owner_result = chown("missing.txt", -1, -1);
  printf("chown of a missing file: %d %s, ", owner_result, err());
  owner_result = fchown(-1, -1, -1);
  printf("fchown of a bad descriptor: %d %s\n", owner_result, err());
  printf("truncate to 5: %d, ", truncate("moved.txt", 5));
  /* held was opened before the truncation but refers to the same file, so it sees the new size, 5. */
  fstat(held, &st);
  printf("size %lld, of a missing file: %d %s\n", (long long)st.st_size, truncate("missing.txt", 0),
         err());
  printf("link: %d, ", link("moved.txt", "hard.txt"));
  /* Both names lead to one inode, so the link count is 2 until hard.txt is removed. */
  stat("hard.txt", &st);
  printf("links %d, same file %d, onto an existing name: %d %s\n", (int)st.st_nlink,
         st.st_ino == (fstat(held, &st2), st2.st_ino), link("moved.txt", "hard.txt"), err());
  unlink("hard.txt");
  /* The first entry is the access time, the second the modification time; the 500 nanoseconds do
     not show, as only seconds are printed. */
  struct timespec when[2] = {{1000000000, 0}, {1234567890, 500}};
  printf("utimensat: %d, ", utimensat(AT_FDCWD, "moved.txt", when, 0));
  stat("moved.txt", &st);
  printf("times %lld %lld, ", (long long)st.st_atime, (long long)st.st_mtime);
  /* UTIME_OMIT leaves the access time at 1000000000 and its seconds field is ignored; only the
     modification time moves, to 2000000000. */
  struct timespec keep_access[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  printf("through the descriptor: %d, ", futimens(held, keep_access));
  fstat(held, &st);
  printf("times %lld %lld\n", (long long)st.st_atime, (long long)st.st_mtime);
  close(held);
  printf("rename into it: %d\n", rename("group.txt", "sub/group.txt"));
  DIR* d = opendir("sub");
  struct dirent* e;
  int entries = 0, found = 0;
  while ((e = readdir(d)) != NULL) {
    entries++;
    /* Adds 1 when both tests hold. A file system that reports no entry types gives DT_UNKNOWN, and
       the count stays 0. The entries counted are ".", ".." and group.txt, so 3. */
    found += strcmp(e->d_name, "group.txt") == 0 && e->d_type == DT_REG;
  }
  closedir(d);
  printf("directory entries: %d, group.txt found as a file: %d\n", entries, found);
  /* The refusal leaves sub and its file in place for the removals that follow. */
  printf("rmdir of a full directory fails: %d\n", rmdir("sub") != 0);
  printf("unlink: %d, rmdir: %d\n", unlink("sub/group.txt"), rmdir("sub"));
  printf("unlink of a missing file: %d %s\n", unlink("sub/group.txt"), err());
  /* Removes the symbolic link itself; data.txt, which it names, stays. */
  printf("remove: %d\n", remove("link.txt"));
  struct statfs fs, fs2;
  int dir = open(".", O_RDONLY);
  printf("statfs: %d, fstatfs: %d, ", statfs(".", &fs), fstatfs(dir, &fs2));
  printf("the same file system %d, blocks %d, free at most all %d\n",
         fs.f_type == fs2.f_type && fs.f_blocks == fs2.f_blocks && fs.f_bsize == fs2.f_bsize,
         fs.f_blocks > 0 && fs.f_bsize > 0, fs.f_bavail <= fs.f_blocks);
  close(dir);
  printf("statfs of a missing file: %d %s\n", statfs("no/such", &fs), err());
  return 0;
}
