// The address space of a standalone program: one plan for the heap and the
// mappings. The heap (brk) grows up from the end of the image; mappings are
// placed down from below the stack's 8 MiB and never overlap the heap, each
// other or the stack. A request the machine's memory cannot hold fails with
// ENOMEM. Memory handed out again (a heap that shrank and grows, a mapping
// where an earlier one was) reads as zeros, as a fresh Linux page does.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "firmware/syscall_internal.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"

namespace syscalls {

namespace {

constexpr uint64_t MAP_SHARED = 0x01, MAP_PRIVATE = 0x02, MAP_FIXED = 0x10, MAP_ANONYMOUS = 0x20,
                   MAP_FIXED_NOREPLACE = 0x100000;
constexpr uint64_t MREMAP_MAYMOVE = 1;
constexpr uint64_t MADV_DONTNEED = 4;

uint64_t page_up(uint64_t v) { return (v + PAGE - 1) & ~(uint64_t)(PAGE - 1); }
bool page_aligned(uint64_t v) { return (v & (PAGE - 1)) == 0; }

// Rounds a length up to whole pages; false when it does not fit.
bool whole_pages(uint64_t length, uint64_t* pages) {
  if (length > ~0ull - PAGE) return false;
  *pages = page_up(length);
  return true;
}

uint64_t current_break(Call& c) { return c.M->LoaderHighMem; }

// Zeroes the part of [start, end) that the program may have used before:
// below the highest break, or in the area mappings have reached.
void clear_reused(Call& c, uint64_t start, uint64_t end) {
  Process& p = *c.p;
  uint64_t heap_end = page_up(p.brk_high);
  if (start < heap_end) guest_zero(c, start, std::min(end, heap_end) - start);
  uint64_t from = std::max(start, std::max(p.map_used_low, heap_end));
  if (from < end) guest_zero(c, from, end - from);
}

// Forgets the mappings of [start, end), splitting those it cuts.
void unmap(Process& p, uint64_t start, uint64_t end) {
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
}

bool overlaps_mapping(const Process& p, uint64_t start, uint64_t end) {
  auto it = p.mappings.lower_bound(end);
  return it != p.mappings.begin() && std::prev(it)->second > start;
}

// The highest free range of `length` bytes between the heap and the top of
// the area of mappings, or 0.
uint64_t place(Call& c, uint64_t length) {
  Process& p = *c.p;
  uint64_t floor = page_up(current_break(c));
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

// Records a new mapping that the program may use at once.
void add_mapping(Call& c, uint64_t start, uint64_t end) {
  Process& p = *c.p;
  clear_reused(c, start, end);
  p.mappings[start] = end;
  if (start >= page_up(p.brk_high)) p.map_used_low = std::min(p.map_used_low, start);
}

// Copies a host file into a new mapping from `offset` on, until the mapping
// is full or the file ends.
int copy_file(Call& c, int host_fd, uint64_t address, uint64_t length, uint64_t offset) {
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
  return 0;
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
  if (page_up(address) > page_up(now)) clear_reused(c, page_up(now), page_up(address));
  c.M->LoaderHighMem = address;
  p.brk_high = std::max(p.brk_high, address);
  succeed(c, address);
}

// mmap: anonymous memory or a copy of a file (the protection is not
// modelled: a standalone program runs without memory protection).
void sys_mmap(Call& c) {
  Process& p = *c.p;
  uint64_t address = c.arg(0), flags = c.arg(3), offset = c.arg(5), length;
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
  if (flags & (MAP_FIXED | MAP_FIXED_NOREPLACE)) {
    if (!page_aligned(address)) {
      fail(c, EINVAL);
      return;
    }
    if (address + length < address || !guest_can(c, address, length)) {
      fail(c, ENOMEM);
      return;
    }
    if ((flags & MAP_FIXED_NOREPLACE) && !(flags & MAP_FIXED) &&
        overlaps_mapping(p, address, address + length)) {
      fail(c, EEXIST);
      return;
    }
    unmap(p, address, address + length);
    guest_zero(c, address, length);
    p.mappings[address] = address + length;
    if (address >= page_up(p.brk_high)) p.map_used_low = std::min(p.map_used_low, address);
  } else {
    address = place(c, length);
    if (address == 0) {
      fail(c, ENOMEM);
      return;
    }
    add_mapping(c, address, address + length);
  }
  if (!anonymous) {
    int error = copy_file(c, f->host, address, length, offset);
    if (error) {
      unmap(p, address, address + length);
      fail(c, error);
      return;
    }
  }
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
  if (new_length <= old_length) {
    unmap(p, old_address + new_length, old_end);
    succeed(c, old_address);
    return;
  }
  uint64_t new_end = old_address + new_length;
  // In place only in the area of mappings, into free pages below its top.
  bool room = old_address >= page_up(current_break(c)) && new_end > old_address &&
              new_end <= p.map_top && !overlaps_mapping(p, old_end, new_end);
  if (it->second == old_end && room) {
    clear_reused(c, old_end, new_end);
    it->second = new_end;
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
  std::vector<uint8_t> buffer(1u << 16);
  for (uint64_t done = 0; done < old_length; done += buffer.size()) {
    uint64_t piece = std::min<uint64_t>(old_length - done, buffer.size());
    guest_read(c, old_address + done, buffer.data(), piece);
    guest_write(c, target + done, buffer.data(), piece);
  }
  unmap(p, old_address, old_end);
  succeed(c, target);
}

// madvise: MADV_DONTNEED gives the pages back, so they read as zeros; other
// advice changes nothing here.
void sys_madvise(Call& c) {
  uint64_t address = c.arg(0), length;
  if (!page_aligned(address) || !whole_pages(c.arg(1), &length) || address + length < address) {
    fail(c, EINVAL);
    return;
  }
  if (c.arg(2) == MADV_DONTNEED) {
    for (const auto& m : c.p->mappings) {
      uint64_t from = std::max(m.first, address), to = std::min(m.second, address + length);
      if (from < to) guest_zero(c, from, to - from);
    }
  }
  succeed(c, 0);
}

void sys_mprotect(Call& c) {
  if (!page_aligned(c.arg(0))) {
    fail(c, EINVAL);
    return;
  }
  succeed(c, 0);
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
