// The address space of a standalone program: one plan for the heap and the
// mappings. The heap (brk) grows up from the end of the image; mappings are
// placed down from below the stack's 8 MiB and never overlap the heap, each
// other or the stack. A request the machine's memory cannot hold fails with
// ENOMEM. Memory handed out again (a heap that shrank and grows, a mapping
// where an earlier one was) reads as zeros, as a fresh Linux page does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <cerrno>
#include <vector>

#include "firmware/syscall_internal.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "memory/process_pages.h"

namespace syscalls {

namespace {

constexpr uint64_t MAP_SHARED = 0x01, MAP_PRIVATE = 0x02, MAP_FIXED = 0x10, MAP_ANONYMOUS = 0x20,
                   MAP_FIXED_NOREPLACE = 0x100000;
constexpr uint64_t MREMAP_MAYMOVE = 1;
constexpr uint64_t MADV_DONTNEED = 4;
constexpr uint64_t PROT_READ = 0x1, PROT_WRITE = 0x2, PROT_EXEC = 0x4, PROT_SAO = 0x10,
                   PROT_GROWSDOWN = 0x01000000, PROT_GROWSUP = 0x02000000;
constexpr unsigned READ_WRITE = PAGE_READ | PAGE_WRITE;
constexpr uint64_t MS_ASYNC = 1, MS_INVALIDATE = 2, MS_SYNC = 4;

bool page_aligned(uint64_t v) { return (v & (PAGE - 1)) == 0; }

// Rounds a length up to whole pages; false when it does not fit.
bool whole_pages(uint64_t length, uint64_t* pages) {
  if (length > ~0ull - PAGE) return false;
  *pages = page_up(length);
  return true;
}

uint64_t current_break(Call& c) { return c.M->LoaderHighMem; }

// The bottom of the area of mappings: the heap's end, or the fixed floor
// where the mappings lie below the image.
uint64_t map_floor(Call& c) { return c.p->map_floor ? c.p->map_floor : page_up(current_break(c)); }

// The pages' permission for a protection the program names (the bits are
// the same).
unsigned permission(uint64_t prot) {
  return (unsigned)(prot & (PROT_READ | PROT_WRITE | PROT_EXEC));
}

// Whether the range lies in memory the program could map, mapped now or not.
bool mappable(Call& c, uint64_t start, uint64_t length) {
  Kernel_Pages all(c.M);
  return guest_can(c, start, length);
}

// Zeroes the part of [start, end) that the program may have used before:
// below the highest break, or in the area mappings have reached.
void clear_reused(Call& c, uint64_t start, uint64_t end) {
  Process& p = *c.p;
  uint64_t heap_end = page_up(p.brk_high);
  uint64_t used_from = p.map_floor ? page_up(p.brk_start) : 0;
  uint64_t from = std::max(start, used_from), to = std::min(end, heap_end);
  if (from < to) guest_zero(c, from, to - from);
  from = std::max(start, p.map_floor ? p.map_used_low : std::max(p.map_used_low, heap_end));
  if (from < end) guest_zero(c, from, end - from);
}

// Whether a mapping at `start` lies in the area of mappings (not in the
// heap or the image), so that it moves the lowest address ever mapped.
bool in_map_area(Call& c, uint64_t start) {
  return c.p->map_floor ? start >= c.p->map_floor && start < c.p->map_top
                        : start >= page_up(c.p->brk_high);
}

// Forgets the shared file mappings of [start, end): the pieces outside it
// stay, each with its own host descriptor.
void unshare(Process& p, uint64_t start, uint64_t end) {
  std::vector<Shared_Mapping> kept;
  for (Shared_Mapping& m : p.shared) {
    if (m.end <= start || m.start >= end) {
      kept.push_back(std::move(m));
      continue;
    }
    auto piece = [&](uint64_t from, uint64_t to) {
      Shared_Mapping n;
      n.start = from;
      n.end = to;
      n.offset = m.offset + (from - m.start);
      n.host = fcntl(m.host, F_DUPFD_CLOEXEC, 0);
      size_t skip = (size_t)(from - m.start);
      if (skip < m.shadow.size())
        n.shadow.assign(
            m.shadow.begin() + (ptrdiff_t)skip,
            m.shadow.begin() + (ptrdiff_t)std::min<size_t>(m.shadow.size(), skip + (to - from)));
      if (n.host >= 0) kept.push_back(std::move(n));
    };
    if (m.start < start) piece(m.start, start);
    if (m.end > end) piece(end, m.end);
    close(m.host);
  }
  p.shared = std::move(kept);
}

// Forgets the mappings of [start, end), splitting those it cuts.
void unmap(Process& p, uint64_t start, uint64_t end) {
  if (!p.shared.empty()) unshare(p, start, end);
  std::vector<std::pair<uint64_t, uint64_t>> keep;
  for (auto it = p.mappings.begin(); it != p.mappings.end();) {
    if (it->second <= start || it->first >= end) {
      ++it;
      continue;
    }
    if (it->first < start) keep.emplace_back(it->first, start);
    if (it->second > end) keep.emplace_back(end, it->second);
    it = p.mappings.erase(it);
  }
  for (auto& k : keep) p.mappings[k.first] = k.second;
  std::vector<std::pair<uint64_t, Mapped_File>> files;
  for (auto it = p.files.begin(); it != p.files.end();) {
    if (it->second.end <= start || it->first >= end) {
      ++it;
      continue;
    }
    if (it->first < start) {
      files.emplace_back(it->first, it->second);
      files.back().second.end = start;
    }
    if (it->second.end > end) {
      files.emplace_back(end, it->second);
      files.back().second.offset += end - it->first;
    }
    it = p.files.erase(it);
  }
  for (auto& f : files) p.files[f.first] = std::move(f.second);
}

// Remembers the file a new mapping was read from, for /proc/self/maps.
void name_mapping(Process& p, int host, uint64_t start, uint64_t end, uint64_t offset) {
  struct stat st;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", host);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0 || fstat(host, &st) != 0) return;
  path[n] = 0;
  p.files[start] = {end, path, offset, (uint64_t)st.st_dev, (uint64_t)st.st_ino};
}

bool overlaps_mapping(const Process& p, uint64_t start, uint64_t end) {
  auto it = p.mappings.lower_bound(end);
  return it != p.mappings.begin() && std::prev(it)->second > start;
}

// The highest free range of `length` bytes between the heap and the top of
// the area of mappings, or 0.
uint64_t place(Call& c, uint64_t length) {
  Process& p = *c.p;
  uint64_t floor = map_floor(c);
  uint64_t gap_end = p.map_top;
  for (auto it = p.mappings.rbegin(); it != p.mappings.rend(); ++it) {
    if (it->first >= gap_end) continue;
    if (it->second <= floor) break;
    if (it->second < gap_end && gap_end - it->second >= length) return gap_end - length;
    gap_end = it->first;
  }
  if (gap_end > floor && gap_end - floor >= length) return gap_end - length;
  return 0;
}

// The address a program names without MAP_FIXED, taken as Linux takes it: a
// hint below the first 64 KiB moves up to them, and the hint (rounded up to
// a page) is used when the memory is there, below the stack's reserve, and
// none of its pages is mapped (the image, the heap, the linker, another
// mapping); 0 when it cannot be used.
uint64_t hinted(Call& c, uint64_t hint, uint64_t length) {
  Process& p = *c.p;
  if (hint == 0 || hint > ~0ull - PAGE) return 0;
  uint64_t start = std::max(page_up(hint), LOW_RESERVE);
  if (start < map_floor(c) && p.map_floor) return 0;
  if (start > p.map_top || p.map_top - start < length) return 0;
  if (!mappable(c, start, length) || !Process_Pages_Free(c.M, start, start + length)) return 0;
  return start;
}

// Says once per program why its memory ran out, when the machine's memory
// is what limits it (a program that asks for more than any memory holds
// gets ENOMEM as on Linux, without a word).
void tell_no_room(Call& c, uint64_t length) {
  Process& p = *c.p;
  if (p.told_no_room || length > p.memory_top) return;
  p.told_no_room = true;
  uint64_t floor = map_floor(c);
  if (floor >= p.map_top)
    sim_print_warning(WARN_NORMAL,
                      "the program found no room for a mapping of 0x%lX bytes: the machine's "
                      "memory ends at 0x%016lX and leaves none below the stack's 8 MiB; a "
                      "larger memory_size may help",
                      (unsigned long)length, (unsigned long)p.memory_top);
  else
    sim_print_warning(WARN_NORMAL,
                      "the program found no room for a mapping of 0x%lX bytes: its mappings "
                      "take 0x%016lX to 0x%016lX, below the stack's 8 MiB, and the machine's "
                      "memory ends at 0x%016lX; a larger memory_size may help",
                      (unsigned long)length, (unsigned long)floor, (unsigned long)p.map_top,
                      (unsigned long)p.memory_top);
}

// Records a new mapping that the program may use at once.
void add_mapping(Call& c, uint64_t start, uint64_t end) {
  Process& p = *c.p;
  Process_Pages_Map(c.M, start, end, READ_WRITE);
  clear_reused(c, start, end);
  p.mappings[start] = end;
  if (in_map_area(c, start)) p.map_used_low = std::min(p.map_used_low, start);
}

// Copies a host file into a new mapping from `offset` on, until the mapping
// is full or the file ends; `copied` is the number of bytes the file gave.
int copy_file(Call& c, int host_fd, uint64_t address, uint64_t length, uint64_t offset,
              uint64_t* copied) {
  std::vector<uint8_t> buffer(1u << 16);
  uint64_t mapped = 0;
  while (mapped < length) {
    size_t want = (size_t)std::min<uint64_t>(length - mapped, buffer.size());
    ssize_t got = pread(host_fd, buffer.data(), want, (off_t)(offset + mapped));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) {
      sim_do_warning(WARN_NORMAL, "Reached end of file. size_mapped = 0x%016lX ",
                     (unsigned long)(length - mapped));
      break;
    }
    if (!guest_write(c, address + mapped, buffer.data(), (uint64_t)got)) return EFAULT;
    mapped += (uint64_t)got;
  }
  *copied = mapped;
  return 0;
}

// A new shared mapping of the file behind `host_fd`: the bytes copied into it
// are what both sides agree on.
int share_file(Call& c, int host_fd, uint64_t address, uint64_t length, uint64_t offset,
               uint64_t copied) {
  Shared_Mapping m;
  m.start = address;
  m.end = address + length;
  m.offset = offset;
  m.host = fcntl(host_fd, F_DUPFD_CLOEXEC, 0);
  if (m.host < 0) return errno;
  m.shadow.resize((size_t)copied);
  if (!guest_read(c, address, m.shadow.data(), copied)) {
    close(m.host);
    return EFAULT;
  }
  c.p->shared.push_back(std::move(m));
  return 0;
}

// The system calls before which a shared mapping's stores must be in its
// file (they read, copy, size, write or end files, or change mappings), and
// those after which a file's new contents must show in its mappings. By
// number: read, write, open, close, execve, lseek, mmap, munmap, truncate,
// ftruncate, stat, lstat, fstat, fsync, _llseek, msync, readv, writev,
// fdatasync, mremap, pread64, pwrite64, sendfile, the stat64 forms,
// openat, newfstatat, fallocate, preadv, pwritev, execveat,
// copy_file_range, preadv2, pwritev2, and exit and exit_group.
constexpr uint16_t calls_reading_files[] = {
    1,   3,   4,   5,   6,   11,  19,  90,  91,  92,  93,  106, 107, 108, 118, 140, 144, 145, 146,
    148, 163, 179, 180, 186, 195, 196, 197, 234, 286, 291, 309, 320, 321, 362, 379, 380, 381};
// By number: write, open, truncate, ftruncate, writev, pwrite64, sendfile,
// openat, fallocate, pwritev, copy_file_range, pwritev2.
constexpr uint16_t calls_writing_files[] = {4, 5, 92, 93, 146, 180, 186, 286, 309, 321, 379, 381};

bool reads_files(uint64_t number) {
  return std::find(std::begin(calls_reading_files), std::end(calls_reading_files), number) !=
         std::end(calls_reading_files);
}
bool writes_files(uint64_t number) {
  return std::find(std::begin(calls_writing_files), std::end(calls_writing_files), number) !=
         std::end(calls_writing_files);
}

}  // namespace

// brk: 0 (or an address below the first break) asks for the break; another
// address moves it when the heap can reach it without meeting a mapping or
// the stack's reserve. A refused move answers the current break, as Linux
// does.
void sys_brk(Call& c) {
  Process& p = *c.p;
  uint64_t address = c.arg(0), now = current_break(c);
  uint64_t limit = p.map_top;
  auto above = p.mappings.lower_bound(p.brk_start);
  if (above != p.mappings.end()) limit = std::min(limit, above->first);
  if (address < p.brk_start || page_up(address) > limit || address > ~0ull - PAGE) {
    succeed(c, now);
    return;
  }
  if (page_up(address) > page_up(now)) {
    Process_Pages_Map(c.M, page_up(now), page_up(address), READ_WRITE);
    clear_reused(c, page_up(now), page_up(address));
  } else if (page_up(address) < page_up(now)) {
    Process_Pages_Unmap(c.M, page_up(address), page_up(now));
  }
  c.M->LoaderHighMem = address;
  p.brk_high = std::max(p.brk_high, address);
  succeed(c, address);
}

// mmap: anonymous memory, a copy of a file, or a shared mapping of a file
// (its stores reach the file), with the protection asked for. The pages are
// filled while writable, then get their protection. mmap2 (of 32-bit
// programs) gives the file offset in pages.
void sys_mmap(Call& c) {
  Process& p = *c.p;
  uint64_t address = c.arg(0), flags = c.arg(3), offset = c.arg(5), length;
  if (c.number == 192) offset = (uint64_t)(uint32_t)offset * PAGE;
  int fd = (int32_t)c.arg(4);
  uint64_t kind = flags & 3;
  if (c.arg(1) == 0 || !page_aligned(offset) ||
      (kind != MAP_SHARED && kind != MAP_PRIVATE && kind != 3)) {
    fail(c, EINVAL);
    return;
  }
  if (!whole_pages(c.arg(1), &length)) {
    fail(c, ENOMEM);
    return;
  }
  bool anonymous = flags & MAP_ANONYMOUS;
  Guest_Fd* f = anonymous ? nullptr : guest_fd(c, fd);
  if (!anonymous && (!f || f->kind != Guest_Fd::HOST)) {
    fail(c, f ? ENODEV : EBADF);
    return;
  }
  // A shared mapping the program may write needs a descriptor open for
  // writing and reading, as Linux asks.
  bool shared = !anonymous && kind == MAP_SHARED;
  if (shared && (c.arg(2) & PROT_WRITE) && (fcntl(f->host, F_GETFL) & O_ACCMODE) != O_RDWR) {
    fail(c, EACCES);
    return;
  }
  if (flags & (MAP_FIXED | MAP_FIXED_NOREPLACE)) {
    if (!page_aligned(address)) {
      fail(c, EINVAL);
      return;
    }
    if (address + length < address || !mappable(c, address, length)) {
      fail(c, ENOMEM);
      return;
    }
    if ((flags & MAP_FIXED_NOREPLACE) && !(flags & MAP_FIXED) &&
        overlaps_mapping(p, address, address + length)) {
      fail(c, EEXIST);
      return;
    }
    unmap(p, address, address + length);
    Process_Pages_Map(c.M, address, address + length, READ_WRITE);
    guest_zero(c, address, length);
    p.mappings[address] = address + length;
    if (in_map_area(c, address)) p.map_used_low = std::min(p.map_used_low, address);
  } else if (uint64_t at = hinted(c, address, length)) {
    address = at;
    add_mapping(c, address, address + length);
    // Pages outside the area of mappings (below the image) may hold what an
    // earlier program of the machine stored there.
    guest_zero(c, address, length);
  } else {
    address = place(c, length);
    if (address == 0) {
      tell_no_room(c, length);
      fail(c, ENOMEM);
      return;
    }
    add_mapping(c, address, address + length);
  }
  if (!anonymous) {
    uint64_t copied = 0;
    int error = copy_file(c, f->host, address, length, offset, &copied);
    if (!error && shared) error = share_file(c, f->host, address, length, offset, copied);
    if (error) {
      unmap(p, address, address + length);
      Process_Pages_Unmap(c.M, address, address + length);
      fail(c, error);
      return;
    }
    name_mapping(p, f->host, address, address + length, offset);
  }
  Process_Pages_Map(c.M, address, address + length, permission(c.arg(2)));
  succeed(c, address);
}

void sys_munmap(Call& c) {
  uint64_t address = c.arg(0), length;
  if (!page_aligned(address) || c.arg(1) == 0 || !whole_pages(c.arg(1), &length) ||
      address + length < address) {
    fail(c, EINVAL);
    return;
  }
  unmap(*c.p, address, address + length);
  Process_Pages_Unmap(c.M, address, address + length);
  succeed(c, 0);
}

// mremap: shrinks in place, grows in place when the pages after the mapping
// are free, else (with MREMAP_MAYMOVE) moves the contents to a new place.
void sys_mremap(Call& c) {
  Process& p = *c.p;
  uint64_t old_address = c.arg(0), flags = c.arg(3), old_length, new_length;
  if (!page_aligned(old_address) || (flags & ~MREMAP_MAYMOVE) || c.arg(2) == 0 ||
      !whole_pages(c.arg(1), &old_length) || !whole_pages(c.arg(2), &new_length)) {
    fail(c, EINVAL);
    return;
  }
  auto it = p.mappings.upper_bound(old_address);
  if (it == p.mappings.begin() || std::prev(it)->second < old_address + old_length ||
      old_length == 0) {
    fail(c, EFAULT);
    return;
  }
  --it;
  uint64_t old_end = old_address + old_length;
  unsigned prot = Process_Pages_Permission(c.M, old_address);
  if (new_length <= old_length) {
    unmap(p, old_address + new_length, old_end);
    Process_Pages_Unmap(c.M, old_address + new_length, old_end);
    succeed(c, old_address);
    return;
  }
  uint64_t new_end = old_address + new_length;
  // In place only in the area of mappings, into free pages below its top.
  bool room = old_address >= map_floor(c) && new_end > old_address && new_end <= p.map_top &&
              !overlaps_mapping(p, old_end, new_end);
  if (it->second == old_end && room) {
    Process_Pages_Map(c.M, old_end, new_end, READ_WRITE);
    clear_reused(c, old_end, new_end);
    Process_Pages_Map(c.M, old_end, new_end, prot);
    it->second = new_end;
    // A file's mapping stays the file's as it grows.
    auto file = p.files.upper_bound(old_end - 1);
    if (file != p.files.begin() && std::prev(file)->second.end == old_end)
      std::prev(file)->second.end = new_end;
    succeed(c, old_address);
    return;
  }
  if (!(flags & MREMAP_MAYMOVE)) {
    fail(c, ENOMEM);
    return;
  }
  uint64_t target = place(c, new_length);
  if (target == 0) {
    fail(c, ENOMEM);
    return;
  }
  add_mapping(c, target, target + new_length);
  {
    Kernel_Pages all(c.M);
    std::vector<uint8_t> buffer(1u << 16);
    for (uint64_t done = 0; done < old_length; done += buffer.size()) {
      uint64_t piece = std::min<uint64_t>(old_length - done, buffer.size());
      guest_read(c, old_address + done, buffer.data(), piece);
      guest_write(c, target + done, buffer.data(), piece);
    }
  }
  Process_Pages_Map(c.M, target, target + new_length, prot);
  // The files of the moved pages move with them.
  std::vector<std::pair<uint64_t, Mapped_File>> moved;
  for (const auto& f : p.files) {
    if (f.second.end <= old_address || f.first >= old_end) continue;
    uint64_t from = std::max(f.first, old_address);
    Mapped_File m = f.second;
    m.offset += from - f.first;
    m.end = m.end >= old_end ? target + new_length : target + (m.end - old_address);
    moved.emplace_back(target + (from - old_address), m);
  }
  unmap(p, old_address, old_end);
  for (auto& m : moved) p.files[m.first] = std::move(m.second);
  Process_Pages_Unmap(c.M, old_address, old_end);
  succeed(c, target);
}

// Whether Linux knows the advice: MADV_NORMAL to MADV_DONTNEED (0 to 4),
// MADV_FREE to MADV_COLLAPSE (8 to 25), the guard pages (26, 27), and the
// memory-failure tests (100, 101).
bool known_advice(uint64_t advice) {
  return advice <= 4 || (advice >= 8 && advice <= 27) || advice == 100 || advice == 101;
}

// madvise: MADV_DONTNEED gives the pages back, so they read as zeros; other
// advice changes nothing here. The advice applies to the mapped pages of
// the range; a page that is not mapped makes the answer ENOMEM, as on Linux.
// MADV_REMOVE takes only shared mappings of files; the memory-failure
// tests need a privilege the program lacks.
void sys_madvise(Call& c) {
  constexpr uint64_t MADV_REMOVE = 9, MADV_HWPOISON = 100;
  uint64_t address = c.arg(0), length, advice = c.arg(2) & 0xffffffffu;
  if (!known_advice(advice) || !page_aligned(address) || !whole_pages(c.arg(1), &length) ||
      address + length < address) {
    fail(c, EINVAL);
    return;
  }
  if (!length) {
    succeed(c, 0);
    return;
  }
  if (advice >= MADV_HWPOISON) {
    fail(c, EPERM);
    return;
  }
  if (advice == MADV_REMOVE) {
    bool shared = false;
    for (const Shared_Mapping& m : c.p->shared)
      shared |= m.start <= address && m.end >= address + length;
    if (!shared) {
      fail(c, EINVAL);
      return;
    }
  }
  if (advice == MADV_DONTNEED) {
    Kernel_Pages all(c.M);
    for (const auto& m : c.p->mappings) {
      uint64_t from = std::max(m.first, address), to = std::min(m.second, address + length);
      if (from < to) guest_zero(c, from, to - from);
    }
  }
  if (!Process_Pages_Mapped(c.M, address, address + length))
    fail(c, ENOMEM);
  else
    succeed(c, 0);
}

// msync: the mapping's stores are in its file already (they go before every
// call that could read it); MS_SYNC also asks the host to write the file out.
void sys_msync(Call& c) {
  uint64_t address = c.arg(0), flags = c.arg(2), length;
  if (!page_aligned(address) || (flags & ~(MS_ASYNC | MS_INVALIDATE | MS_SYNC)) ||
      ((flags & MS_ASYNC) && (flags & MS_SYNC)) || !whole_pages(c.arg(1), &length) ||
      address + length < address) {
    fail(c, EINVAL);
    return;
  }
  // Every page of the range must be mapped: by the program, or as its
  // image, heap or stack.
  const Process& p = *c.p;
  if (!Process_Pages_Mapped(c.M, address, address + length)) {
    fail(c, ENOMEM);
    return;
  }
  if (flags & MS_SYNC)
    for (const Shared_Mapping& m : p.shared)
      if (m.start < address + length && m.end > address) fsync(m.host);
  succeed(c, 0);
}

// mincore (address, length, vector): a byte for each page of the range,
// 1 for a page in memory, which every mapped page of the program is; the
// range must be mapped from its start (ENOMEM at the first page that is
// not, after the bytes of the pages before it).
void sys_mincore(Call& c) {
  uint64_t address = c.arg(0), length = c.arg(1), vector = c.arg(2);
  if (!page_aligned(address)) {
    fail(c, EINVAL);
    return;
  }
  uint64_t pages = length / PAGE + (length % PAGE != 0);
  if (address + pages * PAGE < address) {
    fail(c, ENOMEM);
    return;
  }
  // While the pages are not tracked, the memory the program can reach is
  // what is mapped.
  const bool tracked = Process_Pages_On(c.M);
  uint64_t mapped = 0;
  while (mapped < pages) {
    uint64_t page = address + mapped * PAGE;
    if (tracked ? !Process_Pages_Mapped(c.M, page, page + PAGE) : !guest_can(c, page, PAGE)) break;
    mapped++;
  }
  std::vector<uint8_t> resident((size_t)mapped, 1);
  if (mapped && !guest_write(c, vector, resident.data(), mapped)) {
    fail(c, EFAULT);
    return;
  }
  if (mapped < pages)
    fail(c, ENOMEM);
  else
    succeed(c, 0);
}

// pkey_mprotect (address, length, protection, key): mprotect for key -1;
// there are no other keys (see pkey_alloc).
void sys_pkey_mprotect(Call& c) {
  if (c.iarg(3) != -1) {
    fail(c, EINVAL);
    return;
  }
  sys_mprotect(c);
}

// Carries the files' bytes into every shared mapping whose shadow they
// differ from: what the program wrote to a file, or stored through another
// mapping of it.
static void shared_refresh(Call& c) {
  Kernel_Pages all(c.M);
  std::vector<uint8_t> file;
  for (Shared_Mapping& m : c.p->shared) {
    // The file's bytes over the whole mapping: it may have grown into it.
    file.assign((size_t)(m.end - m.start), 0);
    ssize_t got = pread(m.host, file.data(), file.size(), (off_t)m.offset);
    if (got < 0) continue;
    file.resize((size_t)got);
    size_t common = std::min(file.size(), m.shadow.size());
    for (size_t at = 0; at < common; at += PAGE) {
      size_t n = std::min<size_t>(PAGE, common - at);
      if (memcmp(file.data() + at, m.shadow.data() + at, n) != 0)
        guest_write(c, m.start + at, file.data() + at, n);
    }
    if (file.size() > common)
      guest_write(c, m.start + common, file.data() + common, file.size() - common);
    m.shadow = std::move(file);
  }
}

void shared_before_call(Call& c) {
  if (!reads_files(c.number)) return;
  std::vector<uint8_t> now;
  bool stored = false;
  for (Shared_Mapping& m : c.p->shared) {
    now.resize(m.shadow.size());
    if (!guest_read(c, m.start, now.data(), now.size())) continue;
    for (size_t at = 0; at < now.size(); at += PAGE) {
      size_t n = std::min<size_t>(PAGE, now.size() - at);
      if (memcmp(now.data() + at, m.shadow.data() + at, n) == 0) continue;
      // Only the bytes that changed, each run of them: another mapping of
      // the same page may have stored elsewhere in it.
      for (size_t i = at; i < at + n;) {
        if (now[i] == m.shadow[i]) {
          i++;
          continue;
        }
        size_t j = i;
        while (j < at + n && now[j] != m.shadow[j]) j++;
        if (pwrite(m.host, now.data() + i, j - i, (off_t)(m.offset + i)) == (ssize_t)(j - i)) {
          memcpy(m.shadow.data() + i, now.data() + i, j - i);
          stored = true;
        }
        i = j;
      }
    }
  }
  // Two mappings of one file are separate memory here: the stores just
  // written through one show in the others before the call runs.
  if (stored && c.p->shared.size() > 1) shared_refresh(c);
}

void shared_after_call(Call& c) {
  if (!writes_files(c.number)) return;
  if (c.p->shared.empty()) return;
  shared_refresh(c);
}

void shared_forget(Process& p) {
  for (Shared_Mapping& m : p.shared) close(m.host);
  p.shared.clear();
}

// mprotect: every page of the range must be mapped (ENOMEM otherwise); a
// page that loses a permission has its cached translations dropped.
void sys_mprotect(Call& c) {
  uint64_t address = c.arg(0), prot = c.arg(2), length;
  if (!page_aligned(address) || !whole_pages(c.arg(1), &length) || address + length < address ||
      (prot & ~(PROT_READ | PROT_WRITE | PROT_EXEC | PROT_SAO | PROT_GROWSDOWN | PROT_GROWSUP)) ||
      ((prot & PROT_GROWSDOWN) && (prot & PROT_GROWSUP))) {
    fail(c, EINVAL);
    return;
  }
  if (!Process_Pages_Mapped(c.M, address, address + length)) {
    fail(c, ENOMEM);
    return;
  }
  Process_Pages_Map(c.M, address, address + length, permission(prot));
  succeed(c, 0);
}

void start_pages(Process& p, GenericMachine* M, ThreadState* T) {
  const Segment_Ranges& segments = M->standalone_image.segments;
  // Without program headers nothing tells the image's pages: nothing is
  // checked.
  if (!segments.known) {
    Process_Pages_Off(M, T);
    return;
  }
  Process_Pages_Start(M, T);
  // Segment flags: PF_X 1, PF_W 2, PF_R 4.
  auto from_flags = [](uint32_t flags) {
    return ((flags & 4) ? (unsigned)PAGE_READ : 0u) | ((flags & 2) ? (unsigned)PAGE_WRITE : 0u) |
           ((flags & 1) ? (unsigned)PAGE_EXEC : 0u);
  };
  // The stack's reserve first: in a small memory it can reach into the
  // image, whose own pages keep their segments' permissions.
  uint64_t stack_floor = p.memory_top > STACK_RESERVE ? p.memory_top - STACK_RESERVE : 0;
  Process_Pages_Map(M, stack_floor, p.memory_top, from_flags(segments.stack_flags) | READ_WRITE);
  for (uint32_t i = 0; i < segments.count; i++) {
    uint64_t start = segments.range[i].start & ~(uint64_t)(PAGE - 1);
    Process_Pages_Map(M, start, page_up(segments.range[i].start + segments.range[i].size),
                      from_flags(segments.range[i].flags));
  }
  // The page of the handlers' return trampoline, at the top of the area of
  // mappings, as Linux gives programs one of their own.
  const uint64_t floor = p.map_floor ? p.map_floor : page_up(p.brk_start);
  if (p.map_top >= floor + PAGE) {
    p.map_top -= PAGE;
    p.map_used_low = std::min(p.map_used_low, p.map_top);
    p.sigreturn_page = p.map_top;
  }
}

uint64_t sigreturn_trampoline(Call& c) {
  Process& p = *c.p;
  if (!p.sigreturn_page) return 0;
  if (Process_Pages_Permission(c.M, p.sigreturn_page) != (PAGE_READ | PAGE_EXEC)) {
    // rt_sigreturn's trampoline, then sigreturn's (a 32-bit program's
    // plain frames).
    uint8_t code[16];
    to_guest(c, code, 4, 0x38000000 | 172);      // li r0,rt_sigreturn
    to_guest(c, code + 4, 4, 0x44000002);        // sc
    to_guest(c, code + 8, 4, 0x38000000 | 119);  // li r0,sigreturn
    to_guest(c, code + 12, 4, 0x44000002);       // sc
    Process_Pages_Map(c.M, p.sigreturn_page, p.sigreturn_page + PAGE, READ_WRITE);
    if (!guest_write(c, p.sigreturn_page, code, sizeof code)) return 0;
    Process_Pages_Map(c.M, p.sigreturn_page, p.sigreturn_page + PAGE, PAGE_READ | PAGE_EXEC);
  }
  return p.sigreturn_page;
}

// sysinfo: the machine's memory is the RAM, and what the image, the heap,
// the mappings and the stack's reserve leave of it is free; one process, no
// swap, no load, up for the simulated time so far. (sysconf's physical page
// counts and the C library's sort come here.)
void sys_sysinfo(Call& c) {
  Process& p = *c.p;
  const machine_config& m = c.M->mach_conf;
  uint64_t total = 0;
  for (uint32_t r = 0; r < m.num_of_memory_regions && r < MAX_NUMBER_OF_MEMORY_REGIONS; r++)
    total += m.memory_regions[r].end - m.memory_regions[r].start + 1;
  uint64_t used = page_up(current_break(c)) - p.image_start + STACK_RESERVE;
  for (const auto& mapping : p.mappings) used += mapping.second - mapping.first;
  uint64_t available = total > used ? total - used : 0;
  unsigned w = c.word();
  // uptime, three loads, six memory counts, then the process count, two
  // high-memory counts and the unit, as struct sysinfo lays them out.
  Guest_Block b(c, w == 8 ? 112 : 64);
  b.put(0, w, simulated_ns(c) / 1000000000ull);
  b.put(4 * w, w, total);
  b.put(5 * w, w, available);
  b.put(10 * w, 2, 1);
  b.put(w == 8 ? 104 : 52, 4, 1);
  if (!guest_write(c, c.arg(0), b.bytes.data(), b.bytes.size())) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

}  // namespace syscalls
