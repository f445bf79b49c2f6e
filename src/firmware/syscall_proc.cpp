// The files of /proc that describe the program itself (/proc/self/...,
// /proc/thread-self/... and /proc/1/..., the program being process 1): made
// from the program's own state, as Linux makes them for a process, instead
// of the host's files, which describe the simulator.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/syscall_internal.h"
#include "machine/generic_machine.h"
#include "memory/process_pages.h"

extern char** environ;

namespace syscalls {

namespace {

// Words separated and ended by NUL bytes, as cmdline and environ hold them.
std::string nul_words(const std::vector<const char*>& words) {
  std::string s;
  for (const char* w : words) {
    s += w;
    s += '\0';
  }
  return s;
}

std::string command_line(GenericMachine* M) {
  std::vector<const char*> words;
  if (DynamicArgs* set = M->standalone_args)
    for (int i = 0; i < set->argc; i++) words.push_back(set->argv[i]);
  else
    words.push_back(M->standalone_image.path);
  return nul_words(words);
}

std::string environment(GenericMachine* M) {
  std::vector<const char*> words;
  if (DynamicArgs* set = M->standalone_env)
    for (int i = 0; i < set->argc; i++) words.push_back(set->argv[i]);
  else
    for (char** e = environ; e && *e; e++) words.push_back(*e);
  return nul_words(words);
}

struct Region {
  uint64_t start, end;
  std::string name;
  bool from_file = false;  // the named file's bytes from `offset` on
  uint64_t offset = 0;
  uint64_t device = 0, inode = 0;
};

// The program's memory as ranges with what they are: its image's segments
// and its dynamic linker's, each named by its own file (the pages that hold
// the file's bytes, then those past them, which are anonymous, as Linux maps
// them), the heap, its mappings (those read from a file named by it), the
// handlers' return page and the stack.
std::vector<Region> regions(Call& c) {
  const Process& p = *c.p;
  const Standalone_Image& image = c.M->standalone_image;
  std::vector<Region> r;
  // The device and serial number of a file, as the host tells them.
  auto named = [](uint64_t start, uint64_t end, const char* path, uint64_t offset) {
    struct stat st {};
    if (stat(path, &st) != 0) st = {};
    return Region{start, end, path, true, offset, (uint64_t)st.st_dev, (uint64_t)st.st_ino};
  };
  const Segment_Ranges& segments = image.segments;
  if (segments.known)
    for (uint32_t i = 0; i < segments.count && i < Segment_Ranges::kMax; i++) {
      const auto& s = segments.range[i];
      bool linker = image.program_segments && i >= image.program_segments && image.linker_path[0];
      uint64_t start = s.start & ~(uint64_t)(PAGE - 1), end = page_up(s.start + s.size);
      uint64_t file_end = std::min(end, page_up(s.start + s.file_size));
      if (file_end > start)
        r.push_back(named(start, file_end, linker ? image.linker_path : image.path,
                          s.file_offset - (s.start - start)));
      if (end > file_end) r.push_back({std::max(start, file_end), end, ""});
    }
  uint64_t heap = page_up(p.brk_start), brk = page_up(c.M->LoaderHighMem);
  if (brk > heap) r.push_back({heap, brk, "[heap]"});
  // Mappings, each cut where the files read into it begin and end.
  for (const auto& m : p.mappings) {
    uint64_t at = m.first;
    for (auto f = p.files.lower_bound(m.first); f != p.files.end() && f->first < m.second; ++f) {
      if (f->first > at) r.push_back({at, f->first, ""});
      uint64_t end = std::min(f->second.end, m.second);
      r.push_back({f->first, end, f->second.path, true, f->second.offset, f->second.device,
                   f->second.inode});
      at = end;
    }
    if (at < m.second) r.push_back({at, m.second, ""});
  }
  if (p.sigreturn_page) r.push_back({p.sigreturn_page, p.sigreturn_page + PAGE, "[vdso]"});
  if (p.memory_top > STACK_RESERVE)
    r.push_back({p.memory_top - STACK_RESERVE, p.memory_top, "[stack]"});
  std::sort(r.begin(), r.end(), [](const Region& a, const Region& b) { return a.start < b.start; });
  return r;
}

// /proc/self/maps: one line for each run of pages with the same permission,
// in Linux's layout (the name in the column Linux pads it to).
std::string maps(Call& c) {
  std::string s;
  const unsigned name_column = c.sf ? 73 : 49;
  uint64_t covered = 0;
  for (const Region& r : regions(c)) {
    uint64_t a = std::max(r.start, covered);
    while (a < r.end) {
      bool mapped = Process_Pages_Mapped(c.M, a, a + PAGE);
      unsigned perm = Process_Pages_Permission(c.M, a);
      uint64_t b = a + PAGE;
      while (b < r.end && Process_Pages_Mapped(c.M, b, b + PAGE) == mapped &&
             Process_Pages_Permission(c.M, b) == perm)
        b += PAGE;
      if (mapped) {
        char line[160];
        uint64_t offset = r.from_file ? r.offset + (a - r.start) : 0;
        unsigned major_id = r.from_file ? major(r.device) : 0,
                 minor_id = r.from_file ? minor(r.device) : 0;
        uint64_t inode = r.from_file ? r.inode : 0;
        int n = snprintf(line, sizeof line,
                         "%08" PRIx64 "-%08" PRIx64 " %c%c%cp %08" PRIx64 " %02x:%02x %" PRIu64, a,
                         b, (perm & PAGE_READ) ? 'r' : '-', (perm & PAGE_WRITE) ? 'w' : '-',
                         (perm & PAGE_EXEC) ? 'x' : '-', offset, major_id, minor_id, inode);
        s += line;
        if (!r.name.empty()) {
          s.append(n < (int)name_column ? name_column - (unsigned)n : 1, ' ');
          // A newline in a file's name is written as \012, as Linux writes
          // it, so that each region stays one line.
          for (char ch : r.name) s += ch == '\n' ? std::string("\\012") : std::string(1, ch);
        }
        s += '\n';
      }
      a = b;
    }
    covered = std::max(covered, r.end);
  }
  return s;
}

// The memory the program has mapped, in KiB.
uint64_t mapped_kib(Call& c) {
  uint64_t total = 0, covered = 0;
  for (const Region& r : regions(c)) {
    uint64_t a = std::max(r.start, covered);
    for (; a < r.end; a += PAGE)
      if (Process_Pages_Mapped(c.M, a, a + PAGE)) total += PAGE / 1024;
    covered = std::max(covered, r.end);
  }
  return total;
}

std::string status(Call& c) {
  const Process& p = *c.p;
  uint64_t ignored = 0, caught = 0;
  for (int s = 1; s <= SIGNALS; s++) {
    if (p.actions[s].handler == 1) ignored |= 1ull << (s - 1);
    if (p.actions[s].handler > 1) caught |= 1ull << (s - 1);
  }
  uint64_t kib = mapped_kib(c);
  char b[1024];
  snprintf(b, sizeof b,
           "Name:\t%s\nUmask:\t%04o\nState:\tR (running)\nTgid:\t1\nNgid:\t0\nPid:\t1\nPPid:\t0\n"
           "TracerPid:\t0\nUid:\t1\t1\t1\t1\nGid:\t1\t1\t1\t1\nFDSize:\t%u\nGroups:\t\n"
           "VmPeak:\t%8" PRIu64 " kB\nVmSize:\t%8" PRIu64 " kB\nVmHWM:\t%8" PRIu64
           " kB\nVmRSS:\t%8" PRIu64 " kB\nThreads:\t%zu\nSigPnd:\t%016" PRIx64
           "\nShdPnd:\t%016" PRIx64 "\nSigBlk:\t%016" PRIx64 "\nSigIgn:\t%016" PRIx64
           "\nSigCgt:\t%016" PRIx64 "\nCpus_allowed:\t1\nCpus_allowed_list:\t0\n",
           p.name, (unsigned)p.umask, (unsigned)std::max<size_t>(64, p.fds.size()), kib, kib, kib,
           kib, p.threads.size(), pending_here(p) & ~p.pending, p.pending, p.blocked, ignored,
           caught);
  return b;
}

}  // namespace

bool open_process_file(Call& c, const char* path, uint64_t flags) {
  static const char* const dirs[] = {"/proc/self/", "/proc/thread-self/", "/proc/1/"};
  const char* name = nullptr;
  for (const char* d : dirs)
    if (strncmp(path, d, strlen(d)) == 0) name = path + strlen(d);
  if (!name) return false;
  std::string text;
  if (strcmp(name, "cmdline") == 0)
    text = command_line(c.M);
  else if (strcmp(name, "environ") == 0)
    text = environment(c.M);
  else if (strcmp(name, "comm") == 0)
    text = std::string(c.p->name) + "\n";
  else if (strcmp(name, "status") == 0)
    text = status(c);
  else if (strcmp(name, "maps") == 0)
    text = maps(c);
  else
    return false;
  if ((flags & 3) != 0) {  // O_WRONLY, O_RDWR: these files are read only here
    fail(c, EACCES);
    return true;
  }
  // A read-only host descriptor of an unnamed file holding the text.
  int made = memfd_create("quendalor-proc", MFD_CLOEXEC);
  if (made < 0) {
    fail(c, errno);
    return true;
  }
  // A file cut short would mislead the program: a write the host refuses
  // fails the open with its error (ENOSPC when it writes nothing).
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(made, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : ENOSPC;
      close(made);
      fail(c, error);
      return true;
    }
    done += (size_t)n;
  }
  std::string self = "/proc/self/fd/" + std::to_string(made);
  int host = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  int error = errno;
  close(made);
  if (host < 0) {
    fail(c, error);
    return true;
  }
  host_result(c, adopt_host(*c.p, host, flags & 02000000));  // O_CLOEXEC
  return true;
}

}  // namespace syscalls
