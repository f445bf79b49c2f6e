// Memory the program is sure to touch, backed at start in a few calls
// instead of a page fault at a time.
//
// Start-up builds some 2.5 MB of small heap objects (property lists, command
// tables, register tables, Tcl's interpreter), and the C library grows the
// heap 132 KB at a time, so every 4 KB page of it is touched first by a page
// fault. On a virtual machine a fault costs ten microseconds or more, and
// these faults were half of all the program's faults and a large part of an
// empty run's time. Here the heap grows once, by a few megabytes, and the
// kernel is asked to back that stretch with 2 MB pages (one fault each). The
// heap's objects start at the first 2 MB boundary: the part below it (up to
// 2 MB, wherever the break happened to start) is taken by one block that is
// never used, whose pages are never touched. A 2 MB page costs about as much
// at its first touch as a few dozen 4 KB pages do on a virtual machine with
// shadow page tables, where every 4 KB page costs an exit to the host at its
// first touch even when it was backed in advance; start-up touches some
// 450 of them. Blocks the grown heap can hold are carved from it, large ones
// too (the C library maps a block of its own only when the heap cannot hold
// it); the sparse tables that would fill 2 MB pages with nothing take
// mappings of their own (pelko_zalloc_table).
//
// Everything here is advice: on a kernel or C library without it the heap
// behaves as before. Sanitizer builds keep their own allocator untouched.
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/command.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUENDALOR_OWN_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define QUENDALOR_OWN_HEAP 0
#endif
#endif
#ifndef QUENDALOR_OWN_HEAP
#if defined(__GLIBC__) && defined(M_TOP_PAD)
#define QUENDALOR_OWN_HEAP 1
#else
#define QUENDALOR_OWN_HEAP 0
#endif
#endif

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace {
constexpr uintptr_t large_page = uintptr_t{2} << 20;
// How far the heap grows at a time: the start-up objects and those of a
// typical run fit in the first growth.
constexpr size_t heap_growth = size_t{8} << 20;
bool prepared = false;
#if QUENDALOR_OWN_HEAP
// The block that holds the heap's start below its first 2 MB boundary.
void* below_first_boundary = nullptr;

// Takes the heap's free space from its start (where the lowest probe was) up
// to the boundary with one block, so that the objects made next lie in 2 MB
// pages; false (and nothing taken) when the block did not come from there.
bool skip_to_boundary(uintptr_t free_start, uintptr_t boundary) {
  if (boundary <= free_start) return true;
  // Past the boundary by the block's header and the next block's size field,
  // so that nothing is written below the boundary but the block's own header.
  size_t size = boundary - free_start + 2 * sizeof(size_t);
  void* block = malloc(size);
  if ((uintptr_t)block == free_start) {
    below_first_boundary = block;
    return true;
  }
  free(block);
  return false;
}
#endif
}  // namespace

extern "C" void Prepare_Host_Heap(void) {
  if (prepared) return;
  prepared = true;
#if QUENDALOR_OWN_HEAP
  if (mallopt(M_TOP_PAD, (int)heap_growth) == 0) return;
  // Grow the heap now, while it is small: allocate until the break moves.
  // The free space at the top is at most the C library's first growth
  // (132 KB), so a few 64 KB blocks always suffice.
  char* old_top = static_cast<char*>(sbrk(0));
  void* probes[8] = {};
  // The lowest probe is where the free space at the top began: the pages from
  // there to the old break were never touched either. (When the heap did not
  // exist yet, the probes lie above the old break.)
  uintptr_t free_start = UINTPTR_MAX;
  // Past the header that malloc writes after the highest probe (the free
  // space's own): the bytes the probes touched end there.
  uintptr_t touched_end = 0;
  int n = 0;
  while (n < 8 && static_cast<char*>(sbrk(0)) == old_top) {
    probes[n] = malloc(64 << 10);
    if (!probes[n]) break;
    uintptr_t at = (uintptr_t)probes[n];
    if (at < free_start && at + (256 << 10) >= (uintptr_t)old_top) free_start = at;
    uintptr_t end = at + (64 << 10) + 4 * sizeof(size_t);
    if (end > touched_end) touched_end = end;
    n++;
  }
  while (n > 0) free(probes[--n]);
  char* new_top = static_cast<char*>(sbrk(0));
  if (old_top == reinterpret_cast<char*>(-1) || new_top <= old_top) return;
  uintptr_t first = ((uintptr_t)old_top + large_page - 1) & ~(large_page - 1);
  uintptr_t last = (uintptr_t)new_top & ~(large_page - 1);
  uintptr_t prefix_end = first < (uintptr_t)new_top ? first : (uintptr_t)new_top;
  uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  if (free_start == UINTPTR_MAX) free_start = (uintptr_t)old_top;
  uintptr_t prefix = free_start & ~(page - 1);
  if (last > first) {
    madvise((void*)first, last - first, MADV_HUGEPAGE);
    // When the old break lay just below a 2 MB boundary, the probes wrote past
    // it: that 4 KB page is backed already, so the first 2 MB would fault 4 KB
    // at a time (some 320 faults, 3 ms on a virtual machine; every run where
    // addresses are not randomised). Made one large page now instead, or
    // failing that filled in one call.
    if (touched_end > first && last - first >= large_page &&
        madvise((void*)first, large_page, MADV_COLLAPSE) != 0)
      madvise((void*)first, large_page, MADV_POPULATE_WRITE);
    if (skip_to_boundary(free_start, first)) return;
  }
  // The heap's start below the boundary holds objects after all: backed in
  // one call.
  if (prefix_end > prefix) madvise((void*)prefix, prefix_end - prefix, MADV_POPULATE_WRITE);
#endif
}

// The program's code and constant data fault in from the page cache 64 KB
// at a time, some forty faults in an empty run; one call per segment maps
// them all (a tenth of a millisecond). So does the part of its data that is
// read-only after relocation. Its zero-initialised data holds the small
// variables of every subsystem, most of whose pages an empty run touches one
// fault at a time: it is backed in one call too, up to a megabyte (some
// 350 KB today; large tables that stay sparse take mappings of their own,
// see pelko_zalloc_table). Of the shared libraries only the C library's code
// is mapped whole (below): most of the others' code is never used; of those,
// only the page that runs at exit is.
//
// Read-only segments that the link aligned to 2 MB (their alignment is 2 MB,
// as is the release program's: CMakeLists.txt, cmake/large_pages.ld) are
// mapped with large pages: each whole 2 MB of them is one fault and one exit
// to the hypervisor, where its 4 KB pages cost one exit each at their first
// touch (some 500 pages of the program in an empty run). The kernel maps a
// large page of a file only where the page cache holds that 2 MB in one
// folio, and it reads the file so on a miss in a mapping that asked for large
// pages. After a build or a copy the page cache holds the file as its writer
// left it, in small folios: then those 2 MB are dropped from the page cache
// and read again, once (a later run finds them whole). Where another process
// maps some of the same pages they stay, and the range keeps its 4 KB pages.
namespace {
constexpr uintptr_t dense_zero_data = uintptr_t{1} << 20;

// The page map's scan (Linux 6.7), declared here for older headers.
struct page_region_scan {
  uint64_t start, end, categories;
};
struct page_map_scan {
  uint64_t size, flags, start, end, walk_end, vec, vec_len, max_pages;
  uint64_t category_inverted, category_mask, category_anyof_mask, return_mask;
};
constexpr unsigned long page_map_scan_request = _IOWR('f', 16, page_map_scan);
constexpr uint64_t page_is_file = 1 << 2, page_is_present = 1 << 3, page_is_huge = 1 << 6;

struct large_range {
  uintptr_t start, end;
  off_t offset;
};
large_range large_ranges[4];
int large_range_count = 0;

enum class range_pages { large, small, leave };

// How the range is mapped now: all of it by large pages of the file, by
// small ones that may be read again, or to be left as it is (a private copy
// of a page, such as a debugger's breakpoint, or a kernel without the scan).
range_pages pages_of(int page_map, const large_range& r) {
  page_region_scan regions[16] = {};  // (cleared for checkers that do not know the scan)
  page_map_scan scan{};
  scan.size = sizeof scan;
  scan.start = r.start;
  scan.end = r.end;
  scan.vec = (uintptr_t)regions;
  scan.vec_len = sizeof regions / sizeof regions[0];
  scan.return_mask = page_is_file | page_is_present | page_is_huge;
  long n = ioctl(page_map, page_map_scan_request, &scan);
  if (n <= 0) return range_pages::leave;
  const uint64_t whole = page_is_file | page_is_present | page_is_huge;
  if (n == 1 && regions[0].start == r.start && regions[0].end == r.end &&
      regions[0].categories == whole)
    return range_pages::large;
  for (long i = 0; i < n; i++)
    if ((regions[i].categories & page_is_present) && !(regions[i].categories & page_is_file))
      return range_pages::leave;
  return scan.walk_end >= r.end ? range_pages::small : range_pages::leave;
}

// Takes the range's small folios out of the page cache (those that no other
// process maps) and maps it again: the miss reads each 2 MB as one folio.
// One call unmaps and drops them: the code running here is in the range, and
// the page it returns to is mapped again at once, from the small folio if it
// were still there.
void read_again_in_large_pages(int file, const large_range& r) {
  size_t length = r.end - r.start;
  // Folios not yet written back would stay.
  sync_file_range(file, r.offset, (off_t)length,
                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  if (madvise((void*)r.start, length, MADV_PAGEOUT) != 0) return;
  madvise((void*)r.start, length, MADV_POPULATE_READ);
}

// Whether the file's system reads a file into 2 MB folios where a mapping
// asks for large pages: ext4 does from Linux 6.16. Elsewhere the small folios
// would only be read again as small ones, at every start.
bool reads_large_folios(int file) {
  constexpr long ext4 = 0xEF53;
  struct statfs system;
  struct utsname kernel;
  int major = 0, minor = 0;
  if (fstatfs(file, &system) != 0 || system.f_type != ext4) return false;
  if (uname(&kernel) != 0 || sscanf(kernel.release, "%d.%d", &major, &minor) != 2) return false;
  return major > 6 || (major == 6 && minor >= 16);
}

void map_large_ranges() {
  if (large_range_count == 0) return;
  int page_map = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (page_map < 0) return;
  int file = -1;
  for (int i = 0; i < large_range_count; i++) {
    if (pages_of(page_map, large_ranges[i]) != range_pages::small) continue;
    if (file < 0) {
      file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
      if (file < 0) break;
      if (!reads_large_folios(file)) break;
    }
    read_again_in_large_pages(file, large_ranges[i]);
  }
  if (file >= 0) close(file);
  close(page_map);
}

// Asks for large pages on the whole 2 MB of a read-only segment aligned for
// them (before it is mapped in, so that a miss reads 2 MB folios); false
// where there are none.
bool ask_for_large_pages(struct dl_phdr_info* info, const ElfW(Phdr) & ph) {
  if (ph.p_align < large_page || (ph.p_vaddr - ph.p_offset) % large_page != 0) return false;
  if (large_range_count == sizeof large_ranges / sizeof large_ranges[0]) return false;
  uintptr_t at = info->dlpi_addr + ph.p_vaddr;
  uintptr_t start = (at + large_page - 1) & ~(large_page - 1);
  uintptr_t end = (at + ph.p_filesz) & ~(large_page - 1);
  if (end <= start || madvise((void*)start, end - start, MADV_HUGEPAGE) != 0) return false;
  large_ranges[large_range_count++] = {start, end, (off_t)(ph.p_offset + (start - at))};
  return true;
}

int map_program_segments(struct dl_phdr_info* info, size_t, void*) {
  uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  uintptr_t relro_start = 0, relro_end = 0;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_GNU_RELRO) continue;
    relro_start = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
    relro_end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) & ~(page - 1);
  }
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
    uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz + page - 1) & ~(page - 1);
    if (!(ph.p_flags & PF_W)) {
      // Of a segment with large pages only those are mapped now: the rest
      // is its tail of code that runs seldom, of which a run touches a page
      // or two (mapping in its 140 pages costs more than those touches).
      if (ask_for_large_pages(info, ph)) {
        const large_range& r = large_ranges[large_range_count - 1];
        start = r.start;
        end = r.end;
      }
      madvise((void*)start, end - start, MADV_POPULATE_READ);
      continue;
    }
    // Whole pages only: a page shared with writable data may still change.
    if (relro_end > relro_start && relro_start >= start && relro_end <= end)
      madvise((void*)relro_start, relro_end - relro_start, MADV_POPULATE_READ);
    // The zero-initialised data begins on the first page after the file's
    // bytes (the page holding both is backed by the file).
    uintptr_t zero_start = (info->dlpi_addr + ph.p_vaddr + ph.p_filesz + page - 1) & ~(page - 1);
    uintptr_t zero_end = zero_start + dense_zero_data < end ? zero_start + dense_zero_data : end;
    if (zero_end > zero_start)
      madvise((void*)zero_start, zero_end - zero_start, MADV_POPULATE_WRITE);
  }
  return 0;
}

// The C library's code: start-up and the run reach some fifteen stretches of
// it one fault at a time, and mapping it whole costs about as much as two.
void map_c_library_code(struct dl_phdr_info* info) {
  uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X) || (ph.p_flags & PF_W)) continue;
    uintptr_t start = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
    uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz + page - 1) & ~(page - 1);
    madvise((void*)start, end - start, MADV_POPULATE_READ);
  }
}

// The termination function of a library whose code is not mapped whole
// (the maths library's) runs at exit from a page nothing else touches: one
// fault of its own in every run's exit, where mapping the page now costs a
// tenth of that.
void map_termination_page(struct dl_phdr_info* info) {
  uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  const ElfW(Dyn)* dynamic = nullptr;
  for (int i = 0; i < info->dlpi_phnum; i++)
    if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
  if (!dynamic) return;
  uintptr_t fini = 0;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; d++)
    if (d->d_tag == DT_FINI) fini = info->dlpi_addr + d->d_un.d_ptr;
  if (!fini) return;
  // Only an address inside the library's own code is mapped.
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (fini >= start && fini < start + ph.p_memsz) {
      madvise((void*)(fini & ~(page - 1)), page, MADV_POPULATE_READ);
      return;
    }
  }
}

// The program comes first; the C library is found by its name, and comes
// after the libraries the program names before it (the maths library).
int map_segments(struct dl_phdr_info* info, size_t size, void* data) {
  int* seen = static_cast<int*>(data);
  if ((*seen)++ == 0) return map_program_segments(info, size, nullptr);
  const char* name = info->dlpi_name;
  const char* base = name ? strrchr(name, '/') : nullptr;
  if (base && strncmp(base, "/libc.so.", 9) == 0) {
    map_c_library_code(info);
    return 1;
  }
  if (base) map_termination_page(info);
  return 0;
}
}  // namespace

extern "C" void Map_Program_Text(void) {
  static bool mapped = false;
  if (mapped) return;
  mapped = true;
  int seen = 0;
  dl_iterate_phdr(map_segments, &seen);
  map_large_ranges();
}
