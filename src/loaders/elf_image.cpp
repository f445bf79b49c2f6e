// Reading and checking ELF files: every offset, size and count of the headers
// and tables is checked against the file before anything uses it.
#include "loaders/elf_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// errno says why a file could not be read.
std::string ElfFile_Read(const char* path, ElfFile& f) {
  struct stat st;
  // errno is set by hand where no system call failed, because callers turn it into their message;
  // "type" has its own wording and needs none.
  if (!path) {
    errno = EINVAL;
    return "stat";
  }
  if (stat(path, &st) != 0) return "stat";
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return "open";
  }
  // A device, pipe or socket has no size to read up to.
  if (!S_ISREG(st.st_mode)) return "type";
  // The file is read whole into the host's memory: one larger than half of
  // that memory is refused rather than taking it all (a sparse file can
  // claim any size).
  uint64_t host_memory = (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGESIZE);
  if (host_memory && (uint64_t)st.st_size > host_memory / 2) {
    errno = EFBIG;
    return "read";
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open";
  f.bytes.assign((size_t)st.st_size, 0);
  size_t done = 0;
  // read may return fewer bytes than asked, so it is repeated from done; a file that shrank since
  // stat ends the loop early and fails the size test below.
  while (done < f.bytes.size()) {
    ssize_t n = read(fd, f.bytes.data() + done, f.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  // Saved first because close may change errno.
  int error = errno;
  close(fd);
  if (done != f.bytes.size()) {
    errno = error ? error : EIO;
    return "read";
  }
  return "";
}

// Each format takes name first; a and b are cast to match %lu and %lX, and arguments a format does
// not use are ignored. Text past 511 characters is cut.
static std::string fmt(const char* format, const char* name, uint64_t a = 0, uint64_t b = 0) {
  char buf[512];
  snprintf(buf, sizeof buf, format, name, (unsigned long)a, (unsigned long)b);
  return buf;
}

// Fills f as it goes, and the order matters: little must be set before the first multi-byte get,
// and is64 before a table entry is read. An empty result also covers encodings and machines left
// to the caller, which must test bytes[5] and machine before using the tables.
std::string ElfFile_Parse(ElfFile& f, const char* name) {
  if (f.size() < 16 || f.bytes[0] != 0x7F || f.bytes[1] != 'E' || f.bytes[2] != 'L' ||
      f.bytes[3] != 'F')
    return fmt("%s is not an elf file", name);
  uint8_t enc = f.bytes[5];
  if (enc != 1 && enc != 2) return "";  // the caller reports the encoding
  f.little = enc == 1;
  if (f.size() < 20) return fmt("%s is not an elf file: the header is cut short", name);
  f.machine = (uint16_t)f.get(18, 2);
  if (f.machine != 20 && f.machine != 21) return "";  // the caller reports the machine
  if (f.little && f.machine == 20) return "";  // the caller refuses 32-bit little-endian images
  f.is64 = f.machine == 21;
  uint64_t hsize = f.is64 ? 64 : 52;
  if (f.size() < hsize)
    return fmt("%s is not an elf file: the header is cut short (%lu bytes)", name, f.size());
  if (f.is64) {
    f.entry = f.get(24, 8);
    f.phoff = f.get(32, 8);
    f.shoff = f.get(40, 8);
    f.flags = (uint32_t)f.get(48, 4);
    f.phentsize = (uint32_t)f.get(54, 2);
    f.phnum = (uint32_t)f.get(56, 2);
    f.shentsize = (uint32_t)f.get(58, 2);
    f.shnum = (uint32_t)f.get(60, 2);
    f.shstrndx = (uint32_t)f.get(62, 2);
  } else {
    f.entry = f.get(24, 4);
    f.phoff = f.get(28, 4);
    f.shoff = f.get(32, 4);
    f.flags = (uint32_t)f.get(36, 4);
    f.phentsize = (uint32_t)f.get(42, 2);
    f.phnum = (uint32_t)f.get(44, 2);
    f.shentsize = (uint32_t)f.get(46, 2);
    f.shnum = (uint32_t)f.get(48, 2);
    f.shstrndx = (uint32_t)f.get(50, 2);
  }
  // Entries larger than these minimums are accepted, since the readers step by the size the header
  // gives.
  uint64_t min_ph = f.is64 ? 56 : 32, min_sh = f.is64 ? 64 : 40;
  if (f.phnum) {
    if (f.phentsize < min_ph)
      return fmt("%s: program header size %lu is too small", name, f.phentsize);
    if (!f.holds(f.phoff, (uint64_t)f.phentsize * f.phnum))
      return fmt("%s: program header table (offset 0x%lX) lies outside the file", name, f.phoff);
  }
  if (f.shoff) {
    if (f.shentsize < min_sh)
      return fmt("%s: section header size %lu is too small", name, f.shentsize);
    // Section 0 must be readable before the next test, which may take the real section count from
    // its size field when the header's count is 0.
    if (!f.holds(f.shoff, f.shentsize))
      return fmt("%s: section header table (offset 0x%lX) lies outside the file", name, f.shoff);
    if (f.shnum == 0 && f.is64) {
      uint64_t n = ElfFile_Section(f, 0).size & 0xFFFFFFFFull;
      f.shnum = (uint32_t)n;
      f.extended_sections = true;
    }
    // The factors are below 2^16 and 2^32, so the 64-bit product cannot overflow.
    if (!f.holds(f.shoff, (uint64_t)f.shentsize * f.shnum))
      return fmt("%s: section header table (offset 0x%lX, %lu entries) lies outside the file", name,
                 f.shoff, f.shnum);
  } else {
    f.shnum = 0;
  }
  for (uint32_t i = 0; i < f.phnum; i++) {
    ElfProgramHeader p = ElfFile_Program(f, i);
    // A segment's file bytes must be in the file; the 32-bit reader zero-fills
    // load segments that run past its end.
    if (p.filesz && !f.holds(p.offset, p.filesz) &&
        (f.is64 || p.type != PT_LOAD_ || p.offset > f.size()))
      return fmt("%s: program header %lu reaches past the end of the file", name, i);
    // Testing the last byte lets a range end exactly at the top: vaddr 0xFFFFFFFFFFFFF000 with
    // filesz 0x1000 passes, while 0x1001 wraps to 0 and is refused.
    if (p.filesz && p.vaddr + p.filesz - 1 < p.vaddr)
      return fmt("%s: program header %lu wraps the address space", name, i);
  }
  // Section 0 is skipped when its size is the section count, not a length.
  for (uint32_t i = f.extended_sections ? 1 : 0; i < f.shnum; i++) {
    ElfSection s = ElfFile_Section(f, i);
    if (s.type != SHT_NOBITS_ && s.size && !f.holds(s.offset, s.size))
      return fmt("%s: section %lu (offset 0x%lX) reaches past the end of the file", name, i,
                 s.offset);
    if (s.size && s.addr + s.size - 1 < s.addr)
      return fmt("%s: section %lu wraps the address space", name, i);
  }
  return "";
}

// i is not checked here: callers keep it below phnum, after ElfFile_Parse has filled the geometry.
// With phoff 64 and phentsize 56, entry 2 is read at 176.
ElfProgramHeader ElfFile_Program(const ElfFile& f, uint32_t i) {
  ElfProgramHeader p{};
  uint64_t o = f.phoff + (uint64_t)i * f.phentsize;
  if (f.is64) {
    p.type = (uint32_t)f.get(o, 4);
    p.flags = (uint32_t)f.get(o + 4, 4);
    p.offset = f.get(o + 8, 8);
    p.vaddr = f.get(o + 16, 8);
    p.filesz = f.get(o + 32, 8);
    p.memsz = f.get(o + 40, 8);
  } else {
    // The 32-bit layout keeps flags near the end, at offset 24, where the 64-bit one has them
    // right after the type.
    p.type = (uint32_t)f.get(o, 4);
    p.offset = f.get(o + 4, 4);
    p.vaddr = f.get(o + 8, 4);
    p.filesz = f.get(o + 16, 4);
    p.memsz = f.get(o + 20, 4);
    p.flags = (uint32_t)f.get(o + 24, 4);
  }
  return p;
}

// ElfFile_Parse calls this for section 0 before the whole table is checked, so it may rely only on
// little, is64, shoff and shentsize being set.
ElfSection ElfFile_Section(const ElfFile& f, uint32_t i) {
  ElfSection s{};
  uint64_t o = f.shoff + (uint64_t)i * f.shentsize;
  if (f.is64) {
    s.name = (uint32_t)f.get(o, 4);
    s.type = (uint32_t)f.get(o + 4, 4);
    s.flags = f.get(o + 8, 8);
    s.addr = f.get(o + 16, 8);
    s.offset = f.get(o + 24, 8);
    s.size = f.get(o + 32, 8);
    s.link = (uint32_t)f.get(o + 40, 4);
    s.entsize = f.get(o + 56, 8);
  } else {
    s.name = (uint32_t)f.get(o, 4);
    s.type = (uint32_t)f.get(o + 4, 4);
    s.flags = f.get(o + 8, 4);
    s.addr = f.get(o + 12, 4);
    s.offset = f.get(o + 16, 4);
    s.size = f.get(o + 20, 4);
    s.link = (uint32_t)f.get(o + 24, 4);
    s.entsize = f.get(o + 36, 4);
  }
  return s;
}
